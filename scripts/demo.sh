#!/usr/bin/env bash
# The main job, end to end: install what is needed, build the tool and the
# Windows stub, make a self-extracting archive from examples/hello with a
# Japanese title, run it headless under Wine (confirming the destination
# dialog as a user would), and show what was extracted and where the
# screenshots are.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh

echo "== building the tool (native) and the stub (win32)"
cmake --preset native >/dev/null
cmake --build --preset native --target tovisfx
cmake --preset win32 >/dev/null
cmake --build --preset win32

demo=$root/build/demo
rm -rf "$demo"
mkdir -p "$demo/run"

echo "== packing examples/hello"
(cd examples/hello && find . -mindepth 1 -maxdepth 1 | sed 's|^\./||' | sort) >"$demo/entries"
mapfile -t entries <"$demo/entries"
(cd examples/hello && "$root/build/native/tovisfx" make "$demo/hello.exe" "${entries[@]}" \
  --title "Tovi SFX デモへようこそ" --dest "展開されたファイル" --desktop ask --shortcut-target readme.txt)
build/native/tovisfx list "$demo/hello.exe"

echo "== running hello.exe under Wine (headless)"
# The reference encoder that the native build names (the Wine helpers expect it).
oracle=$(sed -n 's/^TOVI_ORACLE:FILEPATH=//p' build/native/CMakeCache.txt)
export TOVI_SOURCE=$root TOVI_TOOL=$root/build/native/tovisfx TOVI_ORACLE=$oracle TOVI_BUILD=$root/build/native
export TOVI_REF_BUILD=$root/build/native/lzh-ref
source tests/e2e/lib-wine.sh
run_sfx "$demo/run" "$demo/hello.exe"
drive "$WORK/dialog.out" dialog 60
screenshot demo-dialog
echo "dialog title: $(value "$WORK/dialog.out" title)"
echo "destination : $(value "$WORK/dialog.out" dest)"
drive /dev/null dialog-click 1
wait_sfx
echo "hello.exe ended with status $SFX_STATUS"

echo "== extracted into $demo/run/展開されたファイル:"
(cd "$demo/run/展開されたファイル" && find . -type f | sed 's|^\./||' | sort | while read -r f; do
  printf '  %-28s %6s bytes  %s\n' "$f" "$(wc -c <"$f")" "$(cmp -s "$f" "$root/examples/hello/$f" && echo same as examples/hello || echo DIFFERENT)"
done)
echo "screenshot: $SHOTS/demo-dialog.png"
[ "$SFX_STATUS" = 0 ] && diff -r examples/hello "$demo/run/展開されたファイル" >/dev/null && echo "demo: OK"
