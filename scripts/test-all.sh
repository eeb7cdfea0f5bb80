#!/usr/bin/env bash
# Runs every test: set-up, the native build with its unit and end-to-end
# tests (the stub under Wine included), the sanitizer build, and a short run
# of each fuzz target. Writes only below build/.
#
# No test skips unless asked to by name: TOVI_SKIP_WINE=1 skips the tests
# under Wine. The sanitizer run asks for it: the stub under Wine is the same
# Windows program in both runs, and the native run has tested it. The summary
# at the end lists every skipped test; a skip nobody asked for fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

logs=build/test-all
mkdir -p "$logs"
skipped=()
unasked=0
summary() {
  local status=$?
  echo "== summary"
  if [ ${#skipped[@]} -eq 0 ]; then
    echo "no test skipped"
  else
    printf 'skipped: %s\n' "${skipped[@]}"
  fi
  if [ "$unasked" -ne 0 ]; then
    echo "FAILED: a test skipped that nobody asked to skip"
    exit 1
  fi
  if [ "$status" -eq 0 ]; then echo "== all tests passed"; else echo "== FAILED (status $status)"; fi
}
trap summary EXIT

# run_ctest PRESET: ctest, noting each skipped test and whether TOVI_SKIP_WINE=1
# asked for it.
run_ctest() {
  local preset=$1 status=0 name
  ctest --preset "$preset" 2>&1 | tee "$logs/ctest-$preset.log" || status=$?
  while read -r name; do
    if [[ $name == e2e.*wine* && ${TOVI_SKIP_WINE:-0} == 1 ]]; then
      skipped+=("$preset: $name (TOVI_SKIP_WINE=1)")
    else
      skipped+=("$preset: $name (NOT ASKED FOR)")
      unasked=1
    fi
  done < <(sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*Skipped.*$/\1/p' "$logs/ctest-$preset.log")
  return "$status"
}

echo "== win32 cross build (stub, tool, test driver)"
cmake --preset win32 >/dev/null
cmake --build --preset win32

echo "== native build and tests"
cmake --preset native >/dev/null
cmake --build --preset native
run_ctest native

echo "== sanitizer build and tests"
cmake --preset asan >/dev/null
cmake --build --preset asan
TOVI_SKIP_WINE=1 run_ctest asan

echo "== fuzz targets (short runs, inputs kept in build/fuzz)"
bash scripts/fuzz.sh 30
