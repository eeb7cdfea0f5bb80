#!/usr/bin/env bash
# Every name survives: a tree whose names code page 932 holds only in part
# (Japanese, half-width katakana, the NEC row-13 ①, the fullwidth tilde,
# accented Latin, Korean, an emoji) in a Japanese-named folder goes through
# tovisfx pack and extract with its exact names; lhasa, which skips the
# exact-name headers, lists and extracts it under the Shift_JIS names with
# "_" for each missing character. Configuration texts stay Shift_JIS: make
# refuses others, naming the option.
source "$(dirname "$0")/lib-native.sh"
export LC_ALL=C.UTF-8
need lhasa lhasa
need python3 python3
need iconv libc-bin

top=展開テスト
# name (UTF-8) | the Shift_JIS fallback name as lhasa shows it (in UTF-8)
names=(
  "日本語.txt|日本語.txt"
  "ｶﾀｶﾅ.txt|ｶﾀｶﾅ.txt"
  "①番.txt|①番.txt"
  "波～線.txt|波～線.txt"
  "café.txt|caf_.txt"
  "한국어.txt|___.txt"
  "emoji😀.txt|emoji_.txt"
  "Ελλάδα/naïve.txt|Ελλ_δα/na_ve.txt"
)
mkdir -p "$work/src/$top/Ελλάδα"
for row in "${names[@]}"; do
  printf 'the file %s\n' "${row%%|*}" >"$work/src/$top/${row%%|*}"
done
(cd "$work/src" && "$tool" pack "$work/names.lzh" "$top" >/dev/null) || say "pack refused the names"

mkdir "$work/ours"
"$tool" extract -C "$work/ours" "$work/names.lzh" >/dev/null || say "our extraction failed"
diff -r "$work/src/$top" "$work/ours/$top" >/dev/null || say "our extraction differs from the source tree"
"$tool" test "$work/names.lzh" >/dev/null || say "tovisfx test"
listed=$("$tool" list --json "$work/names.lzh" | python3 -c '
import json, sys
for e in json.load(sys.stdin)["entries"]: print(e["path"])')
for row in "${names[@]}"; do
  grep -qxF "$top/${row%%|*}" <<<"$listed" || say "list lacks the exact name ${row%%|*}"
done

# lhasa: the fallback names, listed (it shows each byte outside ASCII as
# "?") and extracted (its names are the stored Shift_JIS bytes).
lhasa_list=$(lhasa l "$work/names.lzh")
shown() { python3 -c 'import sys; print("".join(c if ord(c) < 128 else "?" for c in sys.argv[1].encode("cp932").decode("latin-1")))' "$1"; }
mkdir "$work/lhasa"
(cd "$work/lhasa" && lhasa xq "$work/names.lzh") || say "lhasa could not extract"
for row in "${names[@]}"; do
  fallback=${row#*|}
  grep -qF -- " $(shown "$top/$fallback")" <<<"$lhasa_list" || say "lhasa does not list $top/$fallback"
  there=$work/lhasa/$(printf '%s' "$top/$fallback" | iconv -f UTF-8 -t CP932)
  [[ -f $there ]] && cmp -s "$there" "$work/src/$top/${row%%|*}" || say "lhasa's $fallback differs"
done

# Configuration texts: plain Shift_JIS only, the option named.
status=0
"$tool" make "$work/x.exe" --archive "$work/names.lzh" --stub /dev/null --title "Grüße😀" 2>"$work/err" || status=$?
[[ $status == 2 ]] || say "a title outside Shift_JIS: status $status, expected 2"
grep -q -- '--title' "$work/err" || say "the refusal does not name --title: $(cat "$work/err")"
status=0
"$tool" make "$work/x.exe" --archive "$work/names.lzh" --stub /dev/null --dest "café" 2>"$work/err" || status=$?
[[ $status == 2 ]] && grep -q -- '--dest' "$work/err" || say "a destination outside Shift_JIS: $(cat "$work/err")"
[[ -e $work/x.exe ]] && say "a refused make left its output"

finish
