#!/usr/bin/env bash
# tovisfx extract against the reference encoder's archives: every method at
# every header level lands byte-exact, with the stored times and Shift_JIS
# names as UTF-8; plus the command's exit statuses. The stored (-lh0-)
# archive unpacked by lhasa is the reference tree.
source "$(dirname "$0")/lib-native.sh"
fixtures=${TOVI_SOURCE:?}/tests/fixtures/oracle
export TZ=UTC  # the fixtures' DOS times are UTC read as local time
need lha lhasa
need python3 python3

# The reference tree. lhasa shows the Shift_JIS name in another code page;
# that file is checked by its known content below and left out here.
mkdir "$work/ref"
(cd "$work/ref" && lha xq "$fixtures/lh0-l2.lzh")
find "$work/ref" -maxdepth 1 -name '*.txt' ! -name 'hello.txt' ! -name 'empty.txt' -delete
japanese=$(printf 'テキスト\n%.0s' $(seq 20))
stamp=1714979290  # 2024-05-06 07:08:10 UTC

for archive in "$fixtures"/*.lzh; do
  name=$(basename "$archive" .lzh)
  out=$work/out/$name
  status=0
  "$tool" extract -C "$out" "$archive" >"$work/$name.log" 2>&1 || status=$?
  if [[ $status != 0 ]]; then
    say "$name: exit status $status: $(cat "$work/$name.log")"
    continue
  fi
  [[ $(wc -l <"$work/$name.log") -eq 7 ]] || say "$name: expected one line per entry"
  [[ -f "$out/日本語.txt" && $(cat "$out/日本語.txt") == "$japanese" ]] || say "$name: the Shift_JIS name or its content"
  mv "$out/日本語.txt" "$work/$name.jp"
  diff -r "$work/ref" "$out" >/dev/null || say "$name: content differs from the reference"
  while IFS= read -r f; do
    [[ $(stat -c %Y "$f") == "$stamp" ]] || say "$name: time of ${f#"$out"/}"
  done < <(find "$out" -type f)
  [[ $(stat -c %Y "$work/$name.jp") == "$stamp" ]] || say "$name: time of the Shift_JIS file"
done

# Raw names keep the stored bytes.
"$tool" extract --raw-names -C "$work/raw" "$fixtures/lh5-l1.lzh" >/dev/null
[[ -f "$work/raw/"$'\x93\xfa\x96\x7b\x8c\xea.txt' ]] || say "--raw-names: the name was converted"

# An SFX file: stub image, an absent configuration block, the archive.
{ printf 'MZ'; head -c 15870 /dev/zero; printf '\0'; cat "$fixtures/lh6-l2.lzh"; } >"$work/sfx.exe"
"$tool" extract -C "$work/sfx" --offset 15872 "$work/sfx.exe" >/dev/null || say "SFX file: exit status $?"
rm -f "$work/sfx/日本語.txt"
diff -r "$work/ref" "$work/sfx" >/dev/null || say "SFX file: content differs"

# Exit statuses: 1 for a damaged entry or archive and for a destination that
# cannot be made, 2 for usage. The messages follow the user's locale.
expect_status() {
  local want=$1
  shift
  local got=0
  "$@" >/dev/null 2>"$work/err" || got=$?
  [[ $got == "$want" ]] || say "$* -> $got, want $want ($(cat "$work/err"))"
}
size=$(stat -c %s "$fixtures/lh5-l2.lzh")
python3 - "$fixtures/lh5-l2.lzh" "$work/bad.lzh" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
hs = data[0] | data[1] << 8  # first header (level 2), hello.txt's data behind it
data[hs + 40] ^= 0x55
open(sys.argv[2], "wb").write(data)
PY
head -c $((size - 20)) "$fixtures/lh5-l2.lzh" >"$work/cut.lzh"
touch "$work/file"
LC_ALL=ja_JP.UTF-8 expect_status 1 "$tool" extract -C "$work/bad-ja" "$work/bad.lzh"
grep -q 'hello.txt が壊れています' "$work/err" || say "the damaged entry's message in Japanese"
LC_ALL=C expect_status 1 "$tool" extract -C "$work/bad" "$work/bad.lzh"
grep -q 'hello.txt is damaged' "$work/err" || say "the damaged entry's message in English"
[[ -f "$work/bad/hello.txt" && ! -e "$work/bad/data.bin" ]] || say "the run stops at a damaged entry, which stays"
expect_status 1 "$tool" extract -C "$work/cut" "$work/cut.lzh"
expect_status 1 "$tool" extract -C "$work/none" "$work/missing.lzh"
expect_status 1 "$tool" extract -C "$work/file/sub" "$fixtures/lh5-l2.lzh"
expect_status 2 "$tool" extract
expect_status 2 "$tool" extract --bogus "$fixtures/lh5-l2.lzh"
expect_status 2 "$tool" extract -C

finish
