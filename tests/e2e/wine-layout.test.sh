#!/usr/bin/env bash
# The stub finds its configuration block behind its own image, wherever the
# build laid it: this build's stub as built and grown to end at 32,768 bytes
# shows its configured title and extracts under Wine. The Windows tool lists,
# tests and extracts those and files laid as earlier builds did (23,552- and
# 29,184-byte layouts: an image followed by zeros its headers leave out).
source "$(dirname "$0")/lib-wine.sh"
TOOL_EXE=$WIN32_BUILD/tovisfx.exe
[ -f "$TOOL_EXE" ] || { echo "missing $TOOL_EXE: build the win32 preset first" >&2; exit 1; }

src=$WORK/src
mkdir -p "$src/app/層"
text "$src/app/層/読んでね.txt" 60000
text "$src/app/one.txt" 3000

for length in "$(stat -c %s "$STUB")" 32768; do
  echo "== the stub grown to $length bytes"
  python3 "$TOVI_SOURCE/cmake/finish-stub.py" --grow "$STUB" "$WORK/stub-$length.exe" "$length"
  (cd "$src" && "$TOVI_TOOL" make "$WORK/grown-$length.exe" --stub "$WORK/stub-$length.exe" --title "grown-$length" \
    app >/dev/null)
  run=$WORK/run-$length
  mkdir -p "$run"
  run_sfx "$run" "$WORK/grown-$length.exe"
  drive "$WORK/dialog.out" dialog 30 || true
  check "$length: the dialog has the configured title" test "$(value "$WORK/dialog.out" title)" = "grown-$length"
  drive /dev/null dialog-click 1
  wait_sfx
  check "$length: exit status 0" test "$SFX_STATUS" = 0
  check "$length: the stub's extraction is whole" diff -r "$src/app" "$run/app"
done

echo "== earlier builds' layouts: an image padded with zeros to 23552 and 29184 bytes"
python3 "$TOVI_SOURCE/tests/e2e/craft-stub.py" "$WORK/image.exe" 3000
for length in 23552 29184; do
  (cd "$src" && "$TOVI_TOOL" make "$WORK/plain.exe" --stub "$WORK/image.exe" --title "padded-$length" app >/dev/null)
  { head -c 3584 "$WORK/plain.exe"; head -c "$((length - 3584))" /dev/zero; tail -c +3585 "$WORK/plain.exe"; } \
    >"$WORK/padded-$length.exe"
done

echo "== the Windows tool"
for name in padded-23552 padded-29184 grown-32768; do
  sfx=$(winpath "$WORK/$name.exe")
  wine "$TOOL_EXE" list "$sfx" 2>/dev/null | tr -d '\r' >"$WORK/list.out" || true
  check "$name: listed with its configuration" contains "$WORK/list.out" "  title           : $name"
  check "$name: tested" bash -c "wine '$TOOL_EXE' test '$sfx' >/dev/null 2>&1"
  mkdir -p "$WORK/out-$name"
  check "$name: extracted" bash -c "wine '$TOOL_EXE' extract -C '$(winpath "$WORK/out-$name")' '$sfx' >/dev/null 2>&1"
  check "$name: whole" diff -r "$src/app" "$WORK/out-$name/app"
done
finish
