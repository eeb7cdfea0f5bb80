#!/usr/bin/env python3
"""Reads a finished stub image and fails when a hardening measure is missing.

    pe-check.py STUB.exe asInvoker|requireAdministrator   check; print what was found
    pe-check.py --rebase STUB.exe OUT.exe BASE             the same image moved to BASE

The check: ASLR (DYNAMIC_BASE with a relocation table that covers every
absolute address in the import jumps), NX_COMPAT, TERMINAL_SERVER_AWARE,
NO_SEH; no section both writable and executable; every imported DLL a
KnownDLL (comctl32 only through the manifest's side-by-side dependency) and
no LoadLibrary import; a load configuration whose DependentLoadFlags keep
the DLL search in System32; a manifest with the execution level asked for,
every supportedOS from Vista to Windows 10/11, PerMonitorV2 DPI awareness
with the dpiAware fallback, longPathAware and common controls 6.

--rebase applies the base relocations for another image base and sets
ImageBase accordingly, as a loader does when the preferred base is taken:
an address the table misses still points into the old place.
"""
import re
import struct
import sys

# KnownDLLs of Windows 10 and 11 (HKLM\System\CurrentControlSet\Control\
# Session Manager\KnownDLLs) that a 32-bit GUI program may import; ntdll and
# kernelbase are loaded before any search.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "gdi32.dll", "gdiplus.dll",
    "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll", "nsi.dll",
    "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll",
}
SUPPORTED_OS = {
    "e2011457-1546-43c5-a5fe-008deee3d3f0": "Vista",
    "35138b9a-5d96-4fbd-8e2d-a2440225f93a": "7",
    "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38": "8",
    "1f676c76-80e1-4239-95bb-83d0f6d0da78": "8.1",
    "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a": "10/11",
}
DYNAMIC_BASE, NX_COMPAT, NO_SEH, TERMINAL_SERVER_AWARE = 0x40, 0x100, 0x400, 0x8000
RELOCS_STRIPPED = 0x1
SCN_EXECUTE, SCN_WRITE = 0x20000000, 0x80000000
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800
HIGHLOW = 3


class Image:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        self.pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[self.pe:self.pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        fh = self.pe + 4
        _, nsections, _, _, _, optsize, self.characteristics = struct.unpack_from("<HHIIIHH", data, fh)
        self.opt = fh + 20
        if struct.unpack_from("<H", data, self.opt)[0] != 0x10B:
            raise ValueError("not a PE32 image")
        self.image_base = struct.unpack_from("<I", data, self.opt + 28)[0]
        self.dll_characteristics = struct.unpack_from("<H", data, self.opt + 70)[0]
        ndirs = struct.unpack_from("<I", data, self.opt + 92)[0]
        self.dirs = [struct.unpack_from("<II", data, self.opt + 96 + 8 * i) for i in range(min(ndirs, 16))]
        self.sections = []
        at = self.opt + optsize
        for i in range(nsections):
            name, vsize, va, rawsize, rawptr = struct.unpack_from("<8sIIII", data, at + 40 * i)
            flags = struct.unpack_from("<I", data, at + 40 * i + 36)[0]
            self.sections.append((name.rstrip(b"\0").decode(errors="replace"), va, vsize, rawptr, rawsize, flags))

    def offset(self, rva):
        for _, va, vsize, rawptr, rawsize, _ in self.sections:
            if va <= rva < va + max(vsize, rawsize):
                if rva - va >= rawsize:
                    raise ValueError(f"RVA {rva:#x} lies in zero-filled memory")
                return rawptr + rva - va
        raise ValueError(f"RVA {rva:#x} outside every section")

    def u32(self, rva):
        return struct.unpack_from("<I", self.data, self.offset(rva))[0]

    def cstr(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("latin-1")

    def directory(self, index):
        return self.dirs[index] if index < len(self.dirs) else (0, 0)

    def imports(self):
        """{dll name: [function names]}"""
        rva, size = self.directory(1)
        found = {}
        while size:
            lookup, _, _, name, iat = struct.unpack_from("<IIIII", self.data, self.offset(rva))
            if name == 0:
                break
            names = []
            entry = lookup or iat
            while True:
                value = self.u32(entry)
                if value == 0:
                    break
                names.append(f"#{value & 0xFFFF}" if value & 0x80000000 else self.cstr(value + 2))
                entry += 4
            found[self.cstr(name).lower()] = names
            rva += 20
        return found

    def relocations(self):
        """RVAs of every HIGHLOW relocation."""
        rva, size = self.directory(5)
        found = []
        end = rva + size
        while size and rva < end:
            page, block = struct.unpack_from("<II", self.data, self.offset(rva))
            if block < 8:
                raise ValueError("a relocation block shorter than its header")
            for i in range((block - 8) // 2):
                entry = struct.unpack_from("<H", self.data, self.offset(rva + 8 + 2 * i))[0]
                kind = entry >> 12
                if kind == HIGHLOW:
                    found.append(page + (entry & 0xFFF))
                elif kind != 0:
                    raise ValueError(f"relocation type {kind} in a 32-bit image")
            rva += block
        return found

    def resource(self, type_id, name_id):
        """The bytes of the first language of resource type/name, or None."""
        root, size = self.directory(2)
        if not size:
            return None

        def child(dir_rva, wanted):
            named, ids = struct.unpack_from("<HH", self.data, self.offset(dir_rva + 12))
            for i in range(named + ids):
                ident, target = struct.unpack_from("<II", self.data, self.offset(dir_rva + 16 + 8 * i))
                if wanted is None or ident == wanted:
                    return target
            return None

        level = root
        for wanted in (type_id, name_id, None):
            target = child(level, wanted)
            if target is None or not target & 0x80000000 and wanted is not None:
                return None
            level = root + (target & 0x7FFFFFFF)
        data_rva, data_size = struct.unpack_from("<II", self.data, self.offset(level))
        at = self.offset(data_rva)
        return self.data[at:at + data_size]

    def load_config_flags(self):
        """DependentLoadFlags of the load configuration, or None without one."""
        rva, size = self.directory(10)
        if not size:
            return None
        struct_size = self.u32(rva)
        if struct_size < 0x38:  # the PE32 field sits at 0x36, two bytes
            return None
        return struct.unpack_from("<H", self.data, self.offset(rva) + 0x36)[0]


def jump_operands(image):
    """RVAs of the address operand of every `jmp [abs32]` into the import
    address table: the absolute addresses a moved image must have fixed."""
    iat_rva, iat_size = image.directory(12)
    if not iat_size:  # the import directory's address tables instead
        iat = set()
        for rva in iat_rvas(image):
            iat.add(rva)
    else:
        iat = set(range(iat_rva, iat_rva + iat_size, 4))
    found = []
    for name, va, vsize, rawptr, rawsize, flags in image.sections:
        if not flags & SCN_EXECUTE:
            continue
        body = image.data[rawptr:rawptr + min(vsize, rawsize)]
        for m in re.finditer(rb"\xff\x25", body):
            target = struct.unpack_from("<I", body, m.end())[0] if m.end() + 4 <= len(body) else 0
            if target - image.image_base in iat:
                found.append(va + m.end())
    return found


def iat_rvas(image):
    rva, size = image.directory(1)
    while size:
        _, _, _, name, iat = struct.unpack_from("<IIIII", image.data, image.offset(rva))
        if name == 0:
            break
        entry = iat
        while image.u32(entry):
            yield entry
            entry += 4
        rva += 20


def check(path, level):
    image = Image(open(path, "rb").read())
    problems = []
    flags = image.dll_characteristics
    for bit, name in ((DYNAMIC_BASE, "DYNAMIC_BASE"), (NX_COMPAT, "NX_COMPAT"), (NO_SEH, "NO_SEH"),
                      (TERMINAL_SERVER_AWARE, "TERMINAL_SERVER_AWARE")):
        if not flags & bit:
            problems.append(f"DllCharacteristics lacks {name}")
    if image.characteristics & RELOCS_STRIPPED:
        problems.append("the relocations are stripped (RELOCS_STRIPPED)")
    relocations = set(image.relocations())
    if not relocations:
        problems.append("no base relocation table")
    jumps = jump_operands(image)
    if not jumps:
        problems.append("no import jumps found (the check would prove nothing)")
    missed = [rva for rva in jumps if rva not in relocations]
    if missed:
        problems.append(f"{len(missed)} of {len(jumps)} import jumps have no relocation (first at RVA {missed[0]:#x})")
    for name, _, _, _, _, sflags in image.sections:
        if sflags & SCN_EXECUTE and sflags & SCN_WRITE:
            problems.append(f"section {name} is both writable and executable")

    manifest_bytes = image.resource(24, 1)
    manifest = manifest_bytes.decode("utf-8", errors="replace") if manifest_bytes else ""
    if not manifest:
        problems.append("no manifest (resource type 24, id 1)")
    side_by_side = re.search(r'name="Microsoft\.Windows\.Common-Controls"[^>]*version="6\.', manifest) is not None
    if not side_by_side:
        problems.append("the manifest does not ask for common controls 6")
    imports = image.imports()
    for dll, functions in sorted(imports.items()):
        if dll not in KNOWN_DLLS and not (dll == "comctl32.dll" and side_by_side):
            problems.append(f"imports {dll}, which is not a KnownDLL")
        for function in functions:
            if function.startswith("LoadLibrary"):
                problems.append(f"imports {function} from {dll}")
    dependent = image.load_config_flags()
    if dependent is None:
        problems.append("no load configuration (DependentLoadFlags)")
    elif dependent != LOAD_LIBRARY_SEARCH_SYSTEM32:
        problems.append(f"DependentLoadFlags is {dependent:#x}, not LOAD_LIBRARY_SEARCH_SYSTEM32")

    levels = re.findall(r'<requestedExecutionLevel\s+level="([A-Za-z]+)"\s+uiAccess="false"', manifest)
    if levels != [level]:
        problems.append(f"execution level {levels or 'missing'}, expected {level}")
    ids = set(re.findall(r'<supportedOS\s+Id="\{([0-9a-fA-F-]+)\}"', manifest))
    for guid, name in SUPPORTED_OS.items():
        if guid not in {i.lower() for i in ids}:
            problems.append(f"supportedOS lacks Windows {name}")
    if not re.search(r"<dpiAware[^>]*>\s*true(/pm)?\s*</dpiAware>", manifest):
        problems.append("no dpiAware fallback")
    if not re.search(r"<dpiAwareness[^>]*>\s*PerMonitorV2\b", manifest):
        problems.append("no dpiAwareness PerMonitorV2")
    if not re.search(r"<longPathAware[^>]*>\s*true\s*</longPathAware>", manifest):
        problems.append("not longPathAware")

    print(f"{path}: DllCharacteristics {flags:#06x}, {len(relocations)} relocations "
          f"({len(jumps)} import jumps), imports {', '.join(sorted(imports))}, execution level {levels}")
    for name, va, vsize, _, rawsize, sflags in image.sections:
        print(f"  section {name:8} RVA {va:#07x} size {vsize:6} (file {rawsize:6}) flags {sflags:#010x}")
    for problem in problems:
        print(f"FAIL: {problem}")
    return 1 if problems else 0


def rebase(path, out, new_base):
    data = bytearray(open(path, "rb").read())
    image = Image(bytes(data))
    if image.characteristics & RELOCS_STRIPPED:
        raise SystemExit(f"{path}: relocations stripped, cannot move")
    delta = (new_base - image.image_base) & 0xFFFFFFFF
    for rva in image.relocations():
        at = image.offset(rva)
        value = struct.unpack_from("<I", data, at)[0]
        struct.pack_into("<I", data, at, (value + delta) & 0xFFFFFFFF)
    struct.pack_into("<I", data, image.opt + 28, new_base)
    open(out, "wb").write(data)


def main(argv):
    if len(argv) == 5 and argv[1] == "--rebase":
        rebase(argv[2], argv[3], int(argv[4], 0))
        return 0
    if len(argv) == 3 and argv[2] in ("asInvoker", "requireAdministrator"):
        return check(argv[1], argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
