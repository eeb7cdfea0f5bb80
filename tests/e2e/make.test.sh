#!/usr/bin/env bash
# tovisfx make --archive: the layout of the SFX file (stub, configuration
# block, archive), the configuration options as stored, and the refusals
# that must leave no output behind.
source "$(dirname "$0")/lib-native.sh"

# The configuration offset of this build, from the refusal of a 1-byte stub.
printf 'M' >"$work/tiny.exe"
printf '\0' >"$work/empty.lzh"
run status "$tool" make "$work/x.exe" --archive "$work/empty.lzh" --stub "$work/tiny.exe" 2>"$work/err"
offset=$(sed -n 's/.*lays the configuration at \([0-9]*\).*/\1/p' "$work/err")
check "a stub of the wrong length is refused with status 2" test "$status" = 2
check "no output for a refused stub" test ! -e "$work/x.exe"
check "offset reported ($offset)" test -n "$offset"

# A stand-in stub of the right length (MZ and zeros) and a small archive.
head -c "$offset" /dev/zero >"$work/stub.exe"
printf 'MZ' | dd of="$work/stub.exe" conv=notrunc status=none
# The manifest's execution level, with room for requireAdministrator.
printf '<requestedExecutionLevel level="asInvoker"            uiAccess="false"/>' |
  dd of="$work/stub.exe" bs=1 seek=512 conv=notrunc status=none
printf 'archive bytes \x00\xff' >"$work/a.lzh"
mk() { "$tool" make "$work/out.exe" --archive "$work/a.lzh" --stub "$work/stub.exe" "$@" >/dev/null; }
# bytes FILE FROM COUNT: hex of COUNT bytes from FROM
bytes() { od -An -tx1 -v -j "$2" -N "$3" "$1" | tr -d ' \n'; }

mk
check "stub, absent block (one 0 byte), archive" \
  test "$(bytes "$work/out.exe" "$offset" 100)" = "00$(bytes "$work/a.lzh" 0 100)"
check "the stub is laid down unchanged" cmp -s -n "$offset" "$work/stub.exe" "$work/out.exe"

# Each row: options, then the block's expected hex.
# Block: present, title, useProgramFiles, destination, target, three option
# bytes, run, name (lengths as single bytes, texts in Shift_JIS).
while IFS='|' read -r opts expected; do
  eval "set -- $opts"
  mk "$@"
  got=$(bytes "$work/out.exe" "$offset" $((${#expected} / 2)))
  check "block for: $opts" test "$got" = "$expected"
  check "archive behind the block: $opts" \
    test "$(bytes "$work/out.exe" $((offset + ${#expected} / 2)) 20)" = "$(bytes "$work/a.lzh" 0 20)"
done <<'ROWS'
--confirm|01000000000000000000
--title "展開" --dest App --program-files|010493578a4a0103417070000000000000
--start-menu ask --desktop yes --send-to force|01000000000103020000
--start-menu 0 --desktop 3 --send-to 2 --run 'bin\a.exe' --shortcut-target b.exe --shortcut-name 'N'|0100000005622e6578650003020962696e5c612e657865014e
--overwrite always|00
--overwrite skip|a2
--overwrite newer|a4
--overwrite newer --confirm|a5000000000000000000
--overwrite skip --title T|a301540000000000000000
ROWS

# The execution level the SFX asks for: the user's own rights unless the
# destination needs an administrator's.
level() { grep -ao '<requestedExecutionLevel level="[A-Za-z]*" *uiAccess' "$work/out.exe"; }
while IFS='|' read -r want opts; do
  eval "set -- $opts"
  mk "$@"
  check "execution level $want: $opts" test "$(level)" = "<requestedExecutionLevel level=\"$want\" uiAccess"
  check "the stub keeps its length: $opts" test "$(bytes "$work/out.exe" "$offset" 1)" = 01
done <<'ROWS'
requireAdministrator|--admin --confirm
requireAdministrator|--program-files --dest App
ROWS
mk --confirm
check "execution level asInvoker by default" test "$(level)" = '<requestedExecutionLevel level="asInvoker"            uiAccess'

echo "previous" >"$work/keep.exe"
# A stub without an execution level to raise.
head -c "$offset" /dev/zero >"$work/plain.exe"
while IFS='|' read -r want opts; do
  eval "set -- $opts"
  run status "$tool" make "$work/keep.exe" --archive "$work/a.lzh" --stub "$work/stub.exe" "$@" >/dev/null 2>"$work/err"
  check "refused with $want: $opts ($(head -n 1 "$work/err" | cut -c 1-70))" test "$status" = "$want"
  check "earlier output kept: $opts" test "$(cat "$work/keep.exe")" = previous
  check "no temporary left: $opts" test ! -e "$work/keep.exe.tmp"
done <<ROWS
2|--title "😀 no Shift_JIS form"
2|--dest "$(printf 'x%.0s' $(seq 256))"
2|--title "$(printf '展%.0s' $(seq 128))"
2|--start-menu sometimes
2|--desktop 4
2|--overwrite sometimes
2|--bogus
1|--archive "$work/missing.lzh"
1|--admin --stub "$work/plain.exe"
ROWS
check "255 bytes of Shift_JIS fit" mk --title "$(printf 'x%.0s' $(seq 255))"

finish
