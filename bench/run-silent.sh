#!/usr/bin/env bash
# An unattended run under Wine: our SFX started with /S beside NSIS 3
# installers of the same files started with /S (makensis, zlib and LZMA),
# each extracting the 24 MB corpus of bench/corpus.sh into a fresh folder
# given with /D=. Wall-clock seconds from the start of `wine` to its end, the
# programs taking turns; the best of REPEAT rounds counts (Wine's own start
# is in every figure alike). `tovisfx.exe extract` of our SFX is timed too.
# Sizes of the files are printed with the times.
#   bench/run-silent.sh
# Environment: TOVI_BENCH_BUILD (native build dir), TOVI_WIN32_BUILD (the
# win32 preset's build dir), TOVI_BENCH_WORK (corpus, installers and Wine
# prefix, kept between runs), TOVI_BENCH_SEED, REPEAT (default 5).
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$root/build/bench}
win32=${TOVI_WIN32_BUILD:-$root/build/win32}
work=${TOVI_BENCH_WORK:-$build/corpus}
repeat=${REPEAT:-5}
for tool in wine makensis Xvfb; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTOVI_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target tovisfx >/dev/null
[ -f "$win32/CMakeCache.txt" ] || (cd "$root" && cmake --preset win32 >/dev/null)
cmake --build "$win32" -j2 --target tovisfx-stub-image tovisfx >/dev/null
tool=$build/tovisfx

. "$root/bench/corpus.sh"
reference_encoder "$build"
make_corpus "$work"

run=$work/silent
mkdir -p "$run"
(cd "$work" && "$tool" make "$run/tovi.exe" --stub "$win32/tovisfx-stub.exe" text.txt code.bin >/dev/null)
for compressor in zlib lzma; do
  cat >"$run/$compressor.nsi" <<NSI
Unicode true
Name "bench"
OutFile "$run/nsis-$compressor.exe"
SetCompressor /SOLID $compressor
RequestExecutionLevel user
InstallDir "\$EXEDIR\\out"
Section
  SetOutPath "\$INSTDIR"
  File "$work/text.txt"
  File "$work/code.bin"
SectionEnd
NSI
  makensis -V1 "$run/$compressor.nsi" >/dev/null
done

# A Wine prefix of its own, kept; a display for Wine, although no program
# here opens a window.
export WINEPREFIX=$work/wineprefix WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
xvfb=
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  display=$((90 + $$ % 100))
  while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=":$display"
fi
[ -d "$WINEPREFIX/drive_c" ] || wineboot -i >/dev/null 2>&1
# One server for every run, not a start in each. It fails when a server is up
# already (wineboot's, just after the prefix was made), which serves as well.
wineserver -p || true
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | sed 's|/|\\|g')"; }

# time_run DEST COMMAND...: seconds of one run into the fresh folder DEST,
# which must then hold the corpus.
time_run() {
  local dest=$1 start end
  shift
  rm -rf "$dest"
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  cmp -s "$work/text.txt" "$dest/text.txt" && cmp -s "$work/code.bin" "$dest/code.bin" ||
    { echo "wrong output: $*" >&2; exit 1; }
  echo "$end - $start" | bc -l
}

names=(tovi nsis-zlib nsis-lzma tool)
declare -A best
for name in "${names[@]}"; do best[$name]=999; done
for _ in $(seq "$repeat"); do
  for name in "${names[@]}"; do
    dest=$run/out-$name
    if [ "$name" = tool ]; then
      t=$(time_run "$dest" wine "$win32/tovisfx.exe" extract -C "$(winpath "$dest")" "$(winpath "$run/tovi.exe")")
    else
      t=$(time_run "$dest" wine "$run/$name.exe" /S "/D=$(winpath "$dest")")
    fi
    if (($(echo "$t < ${best[$name]}" | bc -l))); then best[$name]=$t; fi
  done
done

echo "silent extraction of the corpus under Wine (best of $repeat, wall clock):"
printf '  %-34s %8s %12s\n' program seconds "file bytes"
printf '  %-34s %8.3f %12s\n' "Tovi SFX /S (lh7)" "${best[tovi]}" "$(stat -c %s "$run/tovi.exe")"
printf '  %-34s %8.3f %12s\n' "NSIS 3 zlib /S" "${best[nsis-zlib]}" "$(stat -c %s "$run/nsis-zlib.exe")"
printf '  %-34s %8.3f %12s\n' "NSIS 3 LZMA /S" "${best[nsis-lzma]}" "$(stat -c %s "$run/nsis-lzma.exe")"
printf '  %-34s %8.3f %12s\n' "tovisfx.exe extract (same SFX)" "${best[tool]}" ""
