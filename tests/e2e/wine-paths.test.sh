#!/usr/bin/env bash
# The path checks as Windows sees the path: tovisfx.exe under Wine extracts
# entries whose names put a byte outside code page 932's lead ranges (0x80)
# or a real lead byte before "/", "\" and ":", into a destination that holds
# a link named x<U+0080> (how Windows converts "x" 0x80). Nothing is written
# through the link, no data stream is made, and a real two-byte character
# keeps its trail byte 0x5C.
source "$(dirname "$0")/lib-wine.sh"
TOOL_EXE=$WIN32_BUILD/tovisfx.exe
[ -f "$TOOL_EXE" ] || { echo "missing $TOOL_EXE: build the win32 preset first" >&2; exit 1; }

craft=$TOVI_SOURCE/tests/e2e/craft-lzh.py
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
# Rows: name bytes (as printf takes them), what comes of them.
rows=(
  'x\x80/f|through'    # 0x80 alone, then a separator: through the link unless refused
  'x\x80\\f|through'   # the same with a backslash
  'y\x80:stream|stream' # a colon Windows sees: a data stream unless refused
  '\x95\\g.txt|kept' # 表 (0x95 0x5C) then a file: one name, written
)
args=()
for row in "${rows[@]}"; do
  name=${row%|*}
  args+=("$(hex "$(printf "$name")"):written")
done
python3 "$craft" "$WORK/paths.lzh" "${args[@]}"

run=$WORK/run
outside=$WORK/outside
mkdir -p "$run" "$outside"
ln -s "$outside" "$run/x$(printf '\xc2\x80')"
status=0
(cd "$run" && timeout 120 wine "$TOOL_EXE" extract -C . "$(winpath "$WORK/paths.lzh")") >"$WORK/out.txt" 2>&1 ||
  status=$?
sed 's/^/  /' "$WORK/out.txt"
check "nothing is written through the link" test -z "$(ls -A "$outside")"
check "no file or stream is made from y<0x80>:stream" test -z "$(find "$run" -name 'y*')"
check "a two-byte character with trail byte 0x5C names one file" test -f "$run/表g.txt"
check "the refused entries make the exit status 1 (got $status)" test "$status" = 1
finish
