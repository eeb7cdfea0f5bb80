#!/usr/bin/env bash
# Runs every test: set-up, the native build with its unit and end-to-end
# tests (the stub under Wine included), the sanitizer build, and a short run
# of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

echo "== win32 cross build (stub, tool, test driver)"
cmake --preset win32 >/dev/null
cmake --build --preset win32

echo "== native build and tests"
cmake --preset native >/dev/null
cmake --build --preset native
ctest --preset native

echo "== sanitizer build and tests"
cmake --preset asan >/dev/null
cmake --build --preset asan
TOVI_SKIP_WINE=1 ctest --preset asan

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz targets (short runs)"
  bash scripts/fuzz.sh 30
fi
echo "== all tests passed"
