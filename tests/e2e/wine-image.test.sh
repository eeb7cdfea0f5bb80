#!/usr/bin/env bash
# The stub's hardening as far as Wine shows it: the first calls the program
# makes (a relay trace) look up SetDefaultDllDirectories and limit the DLL
# search to System32 (0x800) before anything else; and the image moved to
# another base (its relocations applied, as Windows does under ASLR) still
# extracts, so no absolute address was left without a relocation.
source "$(dirname "$0")/lib-wine.sh"
CHECK=$TOVI_SOURCE/tests/tools/pe-check.py

echo "== making the SFX"
src=$WORK/src
mkdir -p "$src"
text "$src/one.txt" 30000
echo "two" >"$src/two.txt"
(cd "$src" && "$TOVI_TOOL" pack "$WORK/a.lzh" --method lh5 one.txt two.txt >/dev/null)
make_sfx "$WORK/a.exe" "$WORK/a.lzh"

echo "== the DLL search is limited first thing (relay trace)"
run=$WORK/run-relay
mkdir -p "$run"
(cd "$run" && WINEDEBUG=+relay timeout 180 wine "$WORK/a.exe") >/dev/null 2>"$WORK/relay.log" || true
# The program's main thread is the one that registers its window class
# (the other processes of the prefix load their images at the same base);
# its calls from the image itself have their return address inside it.
python3 - "$WORK/a.exe" "$WORK/relay.log" >"$WORK/first.txt" <<'PY'
import re, struct, sys
d = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", d, 0x3C)[0]
base, size = struct.unpack_from("<I", d, pe + 24 + 28)[0], struct.unpack_from("<I", d, pe + 24 + 56)[0]
calls = []
main = None
for line in open(sys.argv[2], errors="replace"):
    m = re.match(r"([0-9a-f]+):Call ([\w.]+)\((.*)\) ret=([0-9a-f]+)", line)
    if not m:
        continue
    if base <= int(m.group(4), 16) < base + size:
        calls.append((m.group(1), m.group(2), m.group(3)))
    if main is None and 'L"TOVISFXCLASS"' in line:
        main = m.group(1)
        break
for thread, name, args in [c for c in calls if c[0] == main][:3]:
    print(name, args)
PY
sed 's/^/  /' "$WORK/first.txt"
check "the trace shows the program's calls" test -s "$WORK/first.txt"
check "first: kernel32's handle" bash -c "sed -n 1p '$WORK/first.txt' | grep -q '^KERNEL32.GetModuleHandleW.*kernel32.dll'"
check "then the lookup of SetDefaultDllDirectories" \
  bash -c "sed -n 2p '$WORK/first.txt' | grep -q '^KERNEL32.GetProcAddress.*SetDefaultDllDirectories'"
check "then SetDefaultDllDirectories(0x800)" \
  bash -c "sed -n 3p '$WORK/first.txt' | grep -qi '^KERNEL\(32\|BASE\).SetDefaultDllDirectories 0*800$'"
check "and the run extracted" cmp -s "$src/one.txt" "$run/one.txt"

echo "== the image moved to another base still runs"
python3 "$CHECK" --rebase "$WORK/a.exe" "$WORK/moved.exe" 0x10000000
check "the moved image differs (its addresses were fixed)" bash -c "! cmp -s '$WORK/a.exe' '$WORK/moved.exe'"
run=$WORK/run-moved
mkdir -p "$run"
run_sfx "$run" "$WORK/moved.exe"
wait_sfx
check "exit status 0" test "$SFX_STATUS" = 0
check "extracted" cmp -s "$src/one.txt" "$run/one.txt"
check "extracted" cmp -s "$src/two.txt" "$run/two.txt"

echo "== on a screen of 192 dots per inch the progress window is twice as large"
# The manifest declares the program DPI aware: it lays its window out for
# the screen itself rather than being stretched.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >/dev/null 2>&1
wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' /v LogPixels \
  /t REG_DWORD /d 192 /f >/dev/null 2>&1
wineserver -w
run=$WORK/run-dpi
mkdir -p "$run"
watch "$WORK/dpi.out" "$WORK/dpi.events"
run_sfx "$run" "$WORK/a.exe"
wait_sfx
wait_watch
check "exit status 0" test "$SFX_STATUS" = 0
check "label at (14,10) 400x30" contains "$WORK/dpi.out" "child0.rect=14,10,400,30"
check "bar at (14,46) 400x40" contains "$WORK/dpi.out" "child1.rect=14,46,400,40"
check "abort button at (130,100) 176x38" contains "$WORK/dpi.out" "child2.rect=130,100,176,38"
check "window 440x200" bash -c "grep -q '^window.rect=.*,440,200$' '$WORK/dpi.out'"

finish
