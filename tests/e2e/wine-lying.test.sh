#!/usr/bin/env bash
# The stub under Wine on archives that lie: an -lh5- entry whose header
# claims almost 4 GiB ends promptly with the damage message and leaves no
# more than its data holds; a packed size that runs past the end of the file
# is reported as a damaged archive, not taken as its end.
source "$(dirname "$0")/lib-wine.sh"

echo "== making the archives"
src=$WORK/src
mkdir -p "$src"
text "$src/big.txt" 300000
text "$src/next.txt" 3000
oracle "$WORK/lying.lzh" lh5 2 "$src" big.txt next.txt
cp "$WORK/lying.lzh" "$WORK/cut.lzh"
python3 - "$WORK/lying.lzh" "$WORK/cut.lzh" <<'PY'
import struct, sys
# The first header: its original size (offset 11) becomes 0xFFFFFFF0.
data = bytearray(open(sys.argv[1], "rb").read())
data[11:15] = struct.pack("<I", 0xFFFFFFF0)
open(sys.argv[1], "wb").write(data)
# The first header: its packed size (offset 7) runs past the end of the file.
data = bytearray(open(sys.argv[2], "rb").read())
packed = struct.unpack_from("<I", data, 7)[0]
struct.pack_into("<I", data, 7, packed | 0x01000000)
open(sys.argv[2], "wb").write(data)
PY
make_sfx "$WORK/lying.exe" "$WORK/lying.lzh"
make_sfx "$WORK/cut.exe" "$WORK/cut.lzh"

echo "== a claim of almost 4 GiB from 300 kB of text"
run=$WORK/run-lying
mkdir -p "$run"
started=$(date +%s)
run_sfx "$run" "$WORK/lying.exe"
drive "$WORK/lying.out" msgbox 60 || true
seconds=$(($(date +%s) - started))
wait_sfx
echo "the message came after ${seconds}s"
check "message names the file" test "$(value "$WORK/lying.out" text)" = "ファイル big.txt が壊れています。"
check "exit status 1 (damaged)" test "$SFX_STATUS" = 1
size=$(stat -c %s "$run/big.txt" 2>/dev/null || echo 0)
echo "big.txt left with $size bytes"
check "no more written than the data holds" test "$size" -le 400000
check "the next entry is not extracted" test ! -e "$run/next.txt"

echo "== packed data past the end of the file"
run=$WORK/run-cut
mkdir -p "$run"
run_sfx "$run" "$WORK/cut.exe"
drive "$WORK/cut.out" msgbox 60 || true
wait_sfx
check "message: the archive is damaged" test "$(value "$WORK/cut.out" text)" = "アーカイブが壊れています。"
check "exit status 1 (damaged)" test "$SFX_STATUS" = 1
check "nothing extracted" test -z "$(ls -A "$run")"

finish
