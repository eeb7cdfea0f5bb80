#!/usr/bin/env bash
# An SFX file past 2 GiB (slow: about 2.2 GB written and read three times):
# `make` lays it down, the tool lists and extracts it, and the stub under
# Wine extracts it, the entry behind the 2 GiB mark included. The payload is
# a sparse file of zeros stored as -lh0-, quick to read and to check. Past
# 4 GiB `make` refuses, naming why.
source "$(dirname "$0")/lib-wine.sh"

echo "== making an SFX past 2 GiB"
src=$WORK/src
mkdir -p "$src"
truncate -s 2200000000 "$src/zeros.bin"
echo "behind the 2 GiB mark" >"$src/z-last.txt"
(cd "$src" && "$TOVI_TOOL" make "$WORK/large.exe" --stub "$STUB" --method lh0 zeros.bin z-last.txt >/dev/null) ||
  say "make could not lay down an SFX past 2 GiB"
size=$(stat -c %s "$WORK/large.exe")
check "the SFX lies between 2 and 4 GiB" test "$size" -gt 2147483648 -a "$size" -lt 4294967296

echo "== the tool lists and extracts it"
"$TOVI_TOOL" list --json "$WORK/large.exe" >"$WORK/list.json" || say "list failed"
check "the last entry's data lie past 2 GiB" python3 -c '
import json, sys
entries = json.load(open(sys.argv[1]))["entries"]
assert [e["path"] for e in entries] == ["zeros.bin", "z-last.txt"]
assert entries[1]["data_offset"] > 2**31 and entries[0]["original_size"] == 2200000000' "$WORK/list.json"
mkdir -p "$WORK/tool"
"$TOVI_TOOL" extract -C "$WORK/tool" "$WORK/large.exe" >/dev/null || say "the tool could not extract it"
check "the tool: the entry behind the mark" cmp -s "$src/z-last.txt" "$WORK/tool/z-last.txt"
check "the tool: the zeros" cmp -s "$src/zeros.bin" "$WORK/tool/zeros.bin"
rm -rf "$WORK/tool"

echo "== the stub extracts it under Wine"
run=$WORK/run
mkdir -p "$run"
run_sfx "$run" "$WORK/large.exe"
wait_sfx
check "exit status 0" test "$SFX_STATUS" = 0
check "the stub: the entry behind the mark" cmp -s "$src/z-last.txt" "$run/z-last.txt"
check "the stub: the zeros" cmp -s "$src/zeros.bin" "$run/zeros.bin"
rm -rf "$run" "$WORK/large.exe"

echo "== past 4 GiB make refuses"
truncate -s 4294967296 "$WORK/huge.lzh"
status=0
"$TOVI_TOOL" make "$WORK/huge.exe" --archive "$WORK/huge.lzh" --stub "$STUB" >/dev/null 2>"$WORK/err" || status=$?
check "exit status 2" test "$status" = 2
check "the message says why" grep -q "does not start an executable file of 4 GiB" "$WORK/err"
check "no SFX is left" test ! -e "$WORK/huge.exe"
finish
