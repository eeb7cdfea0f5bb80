#!/usr/bin/env bash
# SFX files of any build's layout are read without --offset. A stub is as
# long as its build made it: the configuration block starts where its PE
# headers say its last section ends (rounded up to 512 bytes). Stubs of three
# lengths (23,552, 29,184 and 32,768 bytes) laid by `make`, and files laid as
# earlier builds did, their image followed by zeros that the headers do not
# count, are listed, tested and extracted.
source "$(dirname "$0")/lib-native.sh"
need python3 python3
src=${TOVI_SOURCE:?}

quiet() { "$@" >/dev/null; }

mkdir -p "$work/src/app/sub"
seq 1 20000 >"$work/src/app/numbers.txt"
printf 'layout\n' >"$work/src/app/sub/one.txt"
python3 "$src/tests/e2e/craft-stub.py" "$work/image.exe" 3000  # the image ends at 3,512 bytes

# lay NAME: lists, tests and extracts $work/NAME.exe, whose title is NAME.
lay() {
  local name=$1 sfx=$work/$1.exe
  check "$name: listed with its configuration" grep -qx "  title           : $name" <("$tool" list "$sfx")
  check "$name: tested" quiet "$tool" test "$sfx"
  mkdir -p "$work/out-$name"
  check "$name: extracted" quiet "$tool" extract -C "$work/out-$name" "$sfx"
  check "$name: whole" diff -r "$work/src/app" "$work/out-$name/app"
}

for length in 23552 29184 32768; do
  python3 "$src/cmake/finish-stub.py" --grow "$work/image.exe" "$work/stub-$length.exe" "$length"
  (cd "$work/src" && "$tool" make "$work/grown-$length.exe" --stub "$work/stub-$length.exe" --title "grown-$length" \
    app >/dev/null)
  check "grown-$length: the block follows the stub" \
    test "$(head -c "$((length + 1))" "$work/grown-$length.exe" | tail -c 1 | od -An -tu1 | tr -d ' ')" != 0
  lay "grown-$length"
  # As earlier builds laid their files: the same block and archive behind
  # the image padded with zeros that its headers leave out.
  (cd "$work/src" && "$tool" make "$work/plain.exe" --stub "$work/image.exe" --title "padded-$length" app >/dev/null)
  { head -c 3584 "$work/plain.exe"; head -c "$((length - 3584))" /dev/zero; tail -c +3585 "$work/plain.exe"; } \
    >"$work/padded-$length.exe"
  lay "padded-$length"
done

# A stub whose file does not end where its headers say is refused.
{ cat "$work/stub-23552.exe"; printf 'x'; } >"$work/long.exe"
run status "$tool" make "$work/bad.exe" --stub "$work/long.exe" --archive /dev/null 2>"$work/err"
check "a stub longer than its image is refused with status 2" test "$status" = 2
check "no output for it" test ! -e "$work/bad.exe"

finish
