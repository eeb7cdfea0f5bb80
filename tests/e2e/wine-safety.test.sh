#!/usr/bin/env bash
# The stub under Wine against a hostile destination and damaged data: a link
# inside the destination (Wine shows a POSIX symlink to a folder as a
# reparse point, as Windows shows a junction) is never written through, a
# damaged entry never replaces a file that was there, a name Windows
# forbids is refused with a message, and the exit status tells each ending.
source "$(dirname "$0")/lib-wine.sh"

echo "== making the archives (our own packer, stored data)"
src=$WORK/src
mkdir -p "$src/links/link/newdir" "$src/damaged" "$src/names" "$src/launch"
echo "written through the link" >"$src/links/link/pwned.txt"
echo "after" >"$src/links/after.txt"
text "$src/damaged/keep.txt" 3000
text "$src/damaged/fresh.txt" 3000
echo "device name" >"$src/names/aux.txt"
echo "fine" >"$src/names/fine.txt"
echo "launch me" >"$src/launch/readme.txt"
pack() {  # pack OUT DIR PATH...
  local out=$1 dir=$2
  shift 2
  (cd "$dir" && "$TOVI_TOOL" pack "$out" --method lh0 "$@" >/dev/null)
}
pack "$WORK/links.lzh" "$src/links" link after.txt
pack "$WORK/damaged.lzh" "$src/damaged" keep.txt fresh.txt
pack "$WORK/names.lzh" "$src/names" aux.txt fine.txt
pack "$WORK/launch.lzh" "$src/launch" readme.txt
# Damage both stored files: their CRCs no longer hold.
python3 - "$WORK/damaged.lzh" "$src/damaged/keep.txt" "$src/damaged/fresh.txt" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
for name in sys.argv[2:]:
    at = data.index(open(name, "rb").read()[:64]) + 10
    data[at] ^= 0x20
open(sys.argv[1], "wb").write(data)
PY
make_sfx "$WORK/links.exe" "$WORK/links.lzh"
make_sfx "$WORK/damaged.exe" "$WORK/damaged.lzh"
make_sfx "$WORK/names.exe" "$WORK/names.lzh"
make_sfx "$WORK/launch.exe" "$WORK/launch.lzh" --run missing.exe

echo "== a link inside the destination is never written through"
run=$WORK/run-links
outside=$WORK/outside
mkdir -p "$run" "$outside"
echo "keep me" >"$outside/target.txt"
ln -s "$outside" "$run/link"
run_sfx "$run" "$WORK/links.exe"
# The folder entries link/ and link/newdir/ and the file link/pwned.txt:
# each refused with its box.
: >"$WORK/links.out"
for _ in 1 2 3; do
  drive "$WORK/box.out" msgbox 30 || true
  value "$WORK/box.out" text >>"$WORK/links.out"
done
wait_sfx
sed 's/^/  box: /' "$WORK/links.out"
for name in link/ link/newdir/ link/pwned.txt; do
  check "refused with a message: $name" contains "$WORK/links.out" "ファイル $name はリンクの先に書くことになるため展開しません。"
done
check "nothing written outside" test "$(cd "$outside" && find . | sort | tr '\n' ' ')" = ". ./target.txt "
check "the link is still a link" test -L "$run/link"
check "the other entry is extracted" cmp -s "$src/links/after.txt" "$run/after.txt"
check "exit status 1 (an entry not extracted)" test "$SFX_STATUS" = 1

echo "== a damaged entry never replaces a file that was there"
run=$WORK/run-damaged
mkdir -p "$run"
echo "the good old file" >"$run/keep.txt"
run_sfx "$run" "$WORK/damaged.exe"
drive "$WORK/damaged.out" msgbox 30 || true
wait_sfx
check "message names the file" test "$(value "$WORK/damaged.out" text)" = "ファイル keep.txt が壊れています。"
check "the older file stays as it was" test "$(cat "$run/keep.txt")" = "the good old file"
check "no temporary file left" test "$(ls -A "$run")" = keep.txt
check "exit status 1 (damaged)" test "$SFX_STATUS" = 1

echo "== a damaged entry into a free place stays there"
run=$WORK/run-damaged-free
mkdir -p "$run"
rm -f "$WORK/damaged-free.out"
run_sfx "$run" "$WORK/damaged.exe"
drive "$WORK/damaged-free.out" msgbox 30 || true
wait_sfx
check "the damaged file is at its place" test -s "$run/keep.txt"
check "nothing else" test "$(ls -A "$run")" = keep.txt
check "exit status 1 (damaged)" test "$SFX_STATUS" = 1

echo "== a name Windows forbids is refused with a message"
run=$WORK/run-names
mkdir -p "$run"
run_sfx "$run" "$WORK/names.exe"
drive "$WORK/names.out" msgbox 30 || true
wait_sfx
check "message: aux.txt" test "$(value "$WORK/names.out" text)" = "ファイル aux.txt の名前は Windows では使えません。"
check "the other entry is extracted" cmp -s "$src/names/fine.txt" "$run/fine.txt"
check "exit status 1 (an entry not extracted)" test "$SFX_STATUS" = 1

echo "== a launch that cannot be started"
run=$WORK/run-launch
mkdir -p "$run"
run_sfx "$run" "$WORK/launch.exe"
drive /dev/null dialog 30 || true
drive /dev/null dialog-click 1
# The shell may say itself that the file is missing.
drive /dev/null msgbox 10 || true
wait_sfx
check "extracted" cmp -s "$src/launch/readme.txt" "$run/readme.txt"
check "exit status 5 (launch not started)" test "$SFX_STATUS" = 5

finish
