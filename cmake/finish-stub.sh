#!/bin/sh
# Lays down the stub as the archive builder expects it: the linked image with
# the image mark "LHA's SFX " at DOS-header bytes 0x24-0x2D, padded with zero
# bytes to exactly the configuration offset. Fails when the image does not
# fit under that offset. The resources and the import tables sit inside the
# code section (one section less to pad), where the linker does not look for
# them: their directory entries are written here from the bounds in the
# link map.
#   finish-stub.sh IMAGE MAP OUT OFFSET
set -eu
image=$1
map=$2
out=$3
offset=$4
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
# Prints the value of a symbol the linker script set (an address relative to
# the image base).
symbol() {
  value=$(sed -n "s/^ *0x\([0-9a-f]*\) *$1 = .*/\1/p" "$map")
  if [ -z "$value" ]; then
    echo "tovisfx-stub: $1 is missing from $map" >&2
    exit 1
  fi
  echo $((0x$value))
}
# Writes a 32-bit little-endian value at a file offset.
put32() {
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($2 & 255)) $(($2 >> 8 & 255)) $(($2 >> 16 & 255)) $(($2 >> 24 & 255)))" |
    dd of="$tmp" bs=1 seek="$1" conv=notrunc status=none
}
pe=$(od -An -tu4 -j 60 -N 4 "$image" | tr -d ' ')
# The PE signature, the file header and the PE32 optional header's fixed
# fields come before the data directories (8 bytes each).
directories=$((pe + 4 + 20 + 96))
tmp="$out.tmp"
cp "$image" "$tmp"
# directory INDEX START-SYMBOL END-SYMBOL
directory() {
  start=$(symbol "$2")
  end=$(symbol "$3")
  put32 $((directories + $1 * 8)) "$start"
  put32 $((directories + $1 * 8 + 4)) $((end - start))
}
directory 1 __import_start__ __import_end__
directory 2 __rsrc_start__ __rsrc_end__
directory 10 __load_config_start__ __load_config_end__
directory 12 __iat_start__ __iat_end__
printf "LHA's SFX " | dd of="$tmp" bs=1 seek=36 conv=notrunc status=none
truncate -s "$offset" "$tmp"
mv "$tmp" "$out"
echo "tovisfx-stub.exe: linked image $size bytes, padded to $offset bytes ($((offset - size)) bytes to spare)"
