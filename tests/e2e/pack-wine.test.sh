#!/usr/bin/env bash
# An SFX made from a folder by our own encoder (tovisfx make OUT PATH...),
# run under Wine: every method extracts the tree byte-exact with its times,
# Shift_JIS names, nested and empty folders included.
source "$(dirname "$0")/lib-wine.sh"

echo "== making the SFX files from a folder"
src=$WORK/src
mkdir -p "$src/app/docs/深い/more" "$src/app/empty"
text "$src/app/readme.txt" 200000
text "$src/app/表示.txt" 300000          # 表 is 0x95 0x5C in Shift_JIS
text "$src/app/docs/深い/more/notes.txt" 90000
head -c 70000 /dev/urandom >"$src/app/docs/noise.bin"   # stored as -lh0-
: >"$src/app/docs/empty.txt"
find "$src/app" -exec touch -d '2021-03-04 05:06:07 UTC' {} +
for m in lh5 lh6 lh7; do
  (cd "$src" && "$TOVI_TOOL" make "$WORK/$m.exe" --stub "$STUB" --method "$m" app >/dev/null)
done

for m in lh5 lh6 lh7; do
  echo "== $m"
  run=$WORK/run-$m
  mkdir -p "$run"
  run_sfx "$run" "$WORK/$m.exe"
  wait_sfx
  check "$m: exit status 0 (got $SFX_STATUS)" test "$SFX_STATUS" = 0
  check "$m: the tree is extracted exactly" diff -r "$src/app" "$run/app"
  for f in readme.txt 表示.txt docs/深い/more/notes.txt docs/noise.bin docs/empty.txt; do
    check "$m: time of $f" test "$(stat -c %Y "$run/app/$f")" = "$(stat -c %Y "$src/app/$f")"
  done
done
finish
