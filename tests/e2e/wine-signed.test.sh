#!/usr/bin/env bash
# A signed SFX: osslsigncode appends the signature behind the archive and
# grows the certificate table; the signature verifies, and the file still
# lists, tests and extracts, in the tool and under Wine.
source "$(dirname "$0")/lib-wine.sh"
source "$(dirname "$0")/lib-need.sh"
need osslsigncode osslsigncode
need openssl openssl

echo "== making and signing"
src=$WORK/src
mkdir -p "$src/app/署名"
text "$src/app/署名/読んでね.txt" 100000
text "$src/app/one.txt" 3000
(cd "$src" && "$TOVI_TOOL" make "$WORK/app.exe" --stub "$STUB" app >/dev/null)
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Tovi SFX test" \
  -keyout "$WORK/key.pem" -out "$WORK/cert.pem" >/dev/null 2>&1
osslsigncode sign -certs "$WORK/cert.pem" -key "$WORK/key.pem" -n "Tovi SFX test" \
  -in "$WORK/app.exe" -out "$WORK/signed.exe" >/dev/null
check "the signature grew the file" test "$(stat -c %s "$WORK/signed.exe")" -gt "$(stat -c %s "$WORK/app.exe")"
check "the signature verifies" osslsigncode verify -CAfile "$WORK/cert.pem" -in "$WORK/signed.exe"
check "tovisfx test on the signed file" "$TOVI_TOOL" test "$WORK/signed.exe"
mkdir -p "$WORK/tool-out"
check "tovisfx extract from the signed file" "$TOVI_TOOL" extract -C "$WORK/tool-out" "$WORK/signed.exe"
check "the tool's extraction is whole" diff -r "$src/app" "$WORK/tool-out/app"

echo "== the signed file under Wine"
run=$WORK/run
mkdir -p "$run"
run_sfx "$run" "$WORK/signed.exe"
wait_sfx
check "exit status 0" test "$SFX_STATUS" = 0
check "the stub's extraction is whole" diff -r "$src/app" "$run/app"
finish
