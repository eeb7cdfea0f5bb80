#!/usr/bin/env bash
# The stub's image as Windows and a security review read it
# (tests/tools/pe-check.py): ASLR with relocations for every import jump,
# NX, Terminal Server aware, no SEH, no writable code, KnownDLL imports, the
# DLL search kept in System32, and an honest manifest; for the stub as built
# (asInvoker) and as `make --admin` and `--program-files` lay it down
# (requireAdministrator). Each fault the check exists for, put into a copy,
# makes it fail.
source "$(dirname "$0")/lib-native.sh"
need python3 python3
: "${TOVI_SOURCE:?}"
STUB=${TOVI_WIN32_BUILD:-$TOVI_SOURCE/build/win32}/tovisfx-stub.exe
if [ ! -f "$STUB" ]; then
  echo "missing $STUB: build the win32 preset first (cmake --preset win32 && cmake --build --preset win32)" >&2
  exit 1
fi
CHECK=$TOVI_SOURCE/tests/tools/pe-check.py
passes() { python3 "$CHECK" "$1" "$2" >"$work/check.out" 2>&1 || { sed 's/^/  /' "$work/check.out"; return 1; }; }
# fails IMAGE LEVEL TEXT: the check fails, naming TEXT
fails() { ! python3 "$CHECK" "$1" "$2" >"$work/check.out" 2>&1 && grep -q "FAIL: .*$3" "$work/check.out"; }

echo "x" >"$work/a.txt"
"$tool" make "$work/admin.exe" --stub "$STUB" --admin "$work/a.txt" >/dev/null 2>&1
"$tool" make "$work/program-files.exe" --stub "$STUB" --program-files --dest App "$work/a.txt" >/dev/null 2>&1
check "the stub as built (asInvoker)" passes "$STUB" asInvoker
check "make --admin (requireAdministrator)" passes "$work/admin.exe" requireAdministrator
check "make --program-files (requireAdministrator)" passes "$work/program-files.exe" requireAdministrator
check "the stub as built does not ask for administrator rights" fails "$STUB" requireAdministrator "execution level"

# Each row: what is broken, the text the check must name, and a Python
# statement on `d` (the image's bytes), `pe` (offset of the PE signature),
# `opt` (of the optional header) and `sections` (of the section table).
while IFS='|' read -r what expect change; do
  python3 - "$STUB" "$work/broken.exe" "$change" <<'PY'
import struct, sys
d = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", d, 0x3C)[0]
opt = pe + 24
sections = opt + struct.unpack_from("<H", d, pe + 20)[0]
exec(sys.argv[3])
open(sys.argv[2], "wb").write(d)
PY
  check "caught: $what" fails "$work/broken.exe" asInvoker "$expect"
done <<'ROWS'
no ASLR|DYNAMIC_BASE|struct.pack_into("<H", d, opt + 70, struct.unpack_from("<H", d, opt + 70)[0] & ~0x40)
no NX|NX_COMPAT|struct.pack_into("<H", d, opt + 70, struct.unpack_from("<H", d, opt + 70)[0] & ~0x100)
SEH allowed|NO_SEH|struct.pack_into("<H", d, opt + 70, struct.unpack_from("<H", d, opt + 70)[0] & ~0x400)
not Terminal Server aware|TERMINAL_SERVER_AWARE|struct.pack_into("<H", d, opt + 70, struct.unpack_from("<H", d, opt + 70)[0] & ~0x8000)
relocations stripped|no base relocation table|struct.pack_into("<II", d, opt + 96 + 5 * 8, 0, 0)
code writable|both writable and executable|t = next(sections + 40 * i for i in range(16) if d[sections + 40 * i:sections + 40 * i + 6] == b".text\0"); struct.pack_into("<I", d, t + 36, struct.unpack_from("<I", d, t + 36)[0] | 0x80000000)
no load configuration|no load configuration|struct.pack_into("<II", d, opt + 96 + 10 * 8, 0, 0)
a DLL that is not a KnownDLL|not a KnownDLL|i = d.index(b"GDI32.dll"); d[i:i + 9] = b"GDI64.dll"
no execution level|execution level|i = d.index(b"requestedExecutionLevel"); d[i:i + 9] = b"requested"[::-1]
no Windows 10 entry|Windows 10|i = d.index(b"8e0f7a12"); d[i:i + 8] = b"00000000"
no PerMonitorV2|PerMonitorV2|i = d.index(b"PerMonitorV2"); d[i:i + 12] = b"PerMonitorXX"
not longPathAware|longPathAware|i = d.index(b">true</longPathAware"); d[i + 1:i + 5] = b"fals"
ROWS

# The fault a linker script once made: relocations for the code's own
# addresses but none for the import jumps (Wine, which loads the image at
# its preferred base, runs it anyway; Windows under ASLR would not).
python3 - "$CHECK" "$STUB" "$work/broken.exe" <<'PY'
import importlib.util, struct, sys
loader_spec = importlib.util.spec_from_file_location("pe_check", sys.argv[1])
pe_check = importlib.util.module_from_spec(loader_spec)
loader_spec.loader.exec_module(pe_check)
d = bytearray(open(sys.argv[2], "rb").read())
image = pe_check.Image(bytes(d))
jumps = set(pe_check.jump_operands(image))
rva, size = image.directory(5)
end = rva + size
while rva < end:
    page, block = struct.unpack_from("<II", d, image.offset(rva))
    for i in range((block - 8) // 2):
        at = image.offset(rva + 8 + 2 * i)
        if page + (struct.unpack_from("<H", d, at)[0] & 0xFFF) in jumps:
            struct.pack_into("<H", d, at, 0)  # IMAGE_REL_BASED_ABSOLUTE: skipped
    rva += block
open(sys.argv[3], "wb").write(bytes(d))
PY
check "caught: import jumps without relocations" fails "$work/broken.exe" asInvoker "import jumps have no relocation"

finish
