#!/usr/bin/env bash
# tovisfx make, folder form: the file is the stub, the configuration block
# and exactly the archive that tovisfx pack writes for the same paths; it
# tests and extracts as an SFX; bad input leaves no file behind.
source "$(dirname "$0")/lib-native.sh"
standin_stub "$work/stub.exe"
mkdir -p "$work/src/app/data"

cd "$work/src"
seq 1 30000 >app/data/numbers.txt
printf 'readme\n' >app/読んでね.txt
head -c 5000 /dev/urandom >app/data/noise.bin
touch -d '2022-02-02 02:02:02 UTC' app/data/numbers.txt

for m in lh5 lh7; do
  "$tool" make "$work/$m.exe" --stub "$work/stub.exe" --title "インストール" --method "$m" app >/dev/null ||
    say "$m: make failed"
  "$tool" pack "$work/$m.lzh" --method "$m" app >/dev/null
  "$tool" make "$work/$m-ref.exe" --stub "$work/stub.exe" --title "インストール" --archive "$work/$m.lzh" >/dev/null
  cmp -s "$work/$m.exe" "$work/$m-ref.exe" || say "$m: the SFX is not stub + block + the packed archive"
  "$tool" test "$work/$m.exe" >/dev/null || say "$m: tovisfx test on the SFX"
  "$tool" extract -C "$work/out-$m" "$work/$m.exe" >/dev/null || say "$m: extract from the SFX"
  diff -r app "$work/out-$m/app" >/dev/null || say "$m: extracted tree differs"
  [[ $(stat -c %Y "$work/out-$m/app/data/numbers.txt") == $(stat -c %Y app/data/numbers.txt) ]] ||
    say "$m: time of numbers.txt"
done

status=0
mkdir -p bad && echo x >"bad/$(printf 'not-utf8-\xff')"
"$tool" make "$work/bad.exe" --stub "$work/stub.exe" bad >/dev/null 2>&1 || status=$?
[[ $status == 2 ]] || say "a name that is not UTF-8: status $status, expected 2"
[[ -e "$work/bad.exe" ]] && say "a refused make left its output"
ls "$work" | grep -q '\.tmp' && say "a temporary file was left behind"
status=0
"$tool" make "$work/m.exe" --stub "$work/stub.exe" --method lh9 app >/dev/null 2>&1 || status=$?
[[ $status == 2 ]] || say "an unknown method: status $status, expected 2"
finish
