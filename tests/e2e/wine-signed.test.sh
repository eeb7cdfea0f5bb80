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

echo "== bytes injected into the certificate table's padding are never extracted"
# A whole archive of its own grows the signature's WIN_CERTIFICATE and the
# security directory (the signed hash leaves both out): the stub reads its
# archive where the layout puts it, up to the end mark, and nothing behind.
mkdir -p "$src/evil"
echo "not in the signed archive" >"$src/evil/injected.txt"
(cd "$src/evil" && "$TOVI_TOOL" pack "$WORK/evil.lzh" --method lh0 injected.txt >/dev/null)
python3 - "$WORK/signed.exe" "$WORK/evil.lzh" "$WORK/injected.exe" <<'PY'
import struct, sys
d = bytearray(open(sys.argv[1], "rb").read())
extra = open(sys.argv[2], "rb").read()
extra += b"\0" * (-len(extra) % 8)
pe = struct.unpack_from("<I", d, 0x3C)[0]
security = pe + 24 + 96 + 4 * 8  # a file offset and a size, not an RVA
at, size = struct.unpack_from("<II", d, security)
assert at + size == len(d), "the certificate table is not the file's end"
length = struct.unpack_from("<I", d, at)[0]
struct.pack_into("<I", d, at, length + len(extra))
struct.pack_into("<I", d, security + 4, size + len(extra))
d[at + length:at + length] = extra
open(sys.argv[3], "wb").write(bytes(d))
PY
check "the injected bytes are in the file" grep -q "not in the signed archive" "$WORK/injected.exe"
"$TOVI_TOOL" list "$WORK/injected.exe" >"$WORK/injected.list" 2>&1 || true
check "tovisfx lists only the signed archive" bash -c "! grep -q injected.txt '$WORK/injected.list' && grep -q one.txt '$WORK/injected.list'"
run=$WORK/run-injected
mkdir -p "$run"
run_sfx "$run" "$WORK/injected.exe"
wait_sfx
check "exit status 0" test "$SFX_STATUS" = 0
check "the signed archive extracted whole" diff -r "$src/app" "$run/app"
check "nothing of the injected bytes extracted" test "$(ls -A "$run")" = app
finish
