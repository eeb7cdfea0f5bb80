#!/bin/sh
# Lays down the stub as the archive builder expects it: the linked image with
# the image mark "LHA's SFX " at DOS-header bytes 0x24-0x2D, padded with zero
# bytes to exactly the configuration offset. Fails when the image does not
# fit under that offset.
#   finish-stub.sh IMAGE OUT OFFSET
set -eu
image=$1
out=$2
offset=$3
size=$(wc -c < "$image" | tr -d ' ')
if [ "$size" -gt "$offset" ]; then
  echo "tovisfx-stub: the linked image is $size bytes, larger than the configuration offset $offset" >&2
  echo "tovisfx-stub: shrink the stub or raise TOVI_CONFIG_OFFSET (a multiple of 512)" >&2
  exit 1
fi
# The mark goes into reserved DOS-header words, which must be unused.
reserved=$(od -An -tx1 -j 36 -N 10 "$image" | tr -d ' \n')
if [ "$reserved" != "00000000000000000000" ]; then
  echo "tovisfx-stub: DOS-header bytes 0x24-0x2D of $image are in use ($reserved)" >&2
  exit 1
fi
tmp="$out.tmp"
cp "$image" "$tmp"
printf "LHA's SFX " | dd of="$tmp" bs=1 seek=36 conv=notrunc status=none
truncate -s "$offset" "$tmp"
mv "$tmp" "$out"
echo "tovisfx-stub.exe: linked image $size bytes, padded to $offset bytes ($((offset - size)) bytes to spare)"
