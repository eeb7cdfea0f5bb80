#!/usr/bin/env bash
# Exact times: an entry that carries its Unix time (extended header 0x54)
# gets that time, whatever the base header's time says and whatever the
# extracting machine's time zone, from our tool and from lhasa alike: a
# level-1 entry (whose base time is a local MS-DOS time) and a level-3 entry
# (whose base time is another Unix time). Our own archives, packed in one
# time zone and extracted in another, keep their times too.
source "$(dirname "$0")/lib-native.sh"
need lhasa lhasa
need python3 python3

stamp=1714979290  # 2024-05-06 07:08:10 UTC
python3 - "$TOVI_SOURCE/tests/e2e" "$work/unix.lzh" "$stamp" <<'PY'
import struct, sys
sys.path.insert(0, sys.argv[1])
from lzh_headers import level1, level3
unix = [(0x54, struct.pack("<I", int(sys.argv[3])))]
open(sys.argv[2], "wb").write(level1(b"one.txt", b"level one\n", unix) +
                              level3(b"three.txt", b"level three\n", unix) + b"\0")
PY
mkdir -p "$work/src/sub"
printf 'top\n' >"$work/src/top.txt"
printf 'below\n' >"$work/src/sub/below.txt"
touch -d "@$stamp" "$work/src/top.txt" "$work/src/sub/below.txt"
(cd "$work/src" && TZ=Asia/Tokyo "$tool" pack "$work/ours.lzh" top.txt sub >/dev/null)

for archive in unix ours; do
  mkdir -p "$work/$archive-tool" "$work/$archive-lhasa"
  TZ=America/New_York "$tool" extract -C "$work/$archive-tool" "$work/$archive.lzh" >/dev/null ||
    say "$archive: extract exit status $?"
  (cd "$work/$archive-lhasa" && TZ=America/New_York lhasa xq "$work/$archive.lzh") || say "$archive: lhasa exit status $?"
done
for dir in unix-tool unix-lhasa; do
  for f in one.txt three.txt; do
    got=$(stat -c %Y "$work/$dir/$f" 2>/dev/null || echo missing)
    check "$dir: $f at $stamp (got $got)" test "$got" = "$stamp"
  done
done
for dir in ours-tool ours-lhasa; do
  for f in top.txt sub/below.txt; do
    got=$(stat -c %Y "$work/$dir/$f" 2>/dev/null || echo missing)
    check "$dir: $f at $stamp (got $got)" test "$got" = "$stamp"
  done
done
finish
