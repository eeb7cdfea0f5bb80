#!/usr/bin/env python3
"""Lays down the stub as the builder expects it and keeps its byte budget.

  finish-stub.py IMAGE MAP AREAS-MAP OUT MIN-OFFSET BUDGET
  finish-stub.py --grow STUB OUT LENGTH

IMAGE is the linked stub, MAP its link map, AREAS-MAP the map of the same
program linked with one section per function (for the code areas only; the
shipped image keeps the functions in one section, which saves their
padding). The finished stub OUT gets:
- the image mark "LHA's SFX " at DOS-header bytes 0x24-0x2D;
- the directory entries of the imports, the resources, the load
  configuration and the import address table: they sit inside the code
  section (one 512-byte-padded section less), where the linker does not look
  for them, so they are written from the bounds the linker script records in
  the map;
- the base relocations at the end of the code section (where the linker
  cannot put them), so that the image has no section of its own for them;
- its last section in the file grown with zero bytes so that the file ends at
  MIN-OFFSET while the image fits under it: the configuration block goes
  where the last section ends (rounded up to 512 bytes), and builds that read
  it at that constant find it there too.
Prints the stub's bytes by section, imports and code area, and fails when the
image is larger than BUDGET bytes.
"""
import re
import struct
import subprocess
import sys

ALIGNMENT = 512  # the layout's alignment, as in src/sfx/layout.h


def fail(message):
    sys.stderr.write("tovisfx-stub: %s\n" % message)
    sys.exit(1)


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def align(value, to):
    return (value + to - 1) // to * to


class Image:
    def __init__(self, data):
        self.data = data
        self.pe = u32(data, 0x3C)
        if data[:2] != b"MZ" or data[self.pe:self.pe + 4] != b"PE\0\0":
            fail("the linked image has no PE headers")
        self.sections_count = u16(data, self.pe + 6)
        self.optional = self.pe + 24
        self.table = self.optional + u16(data, self.pe + 20)
        self.section_alignment = u32(data, self.optional + 32)

    def sections(self):
        for i in range(self.sections_count):
            at = self.table + 40 * i
            name = self.data[at:at + 8].rstrip(b"\0").decode()
            vsize, va, raw_size, raw_start = struct.unpack_from("<IIII", self.data, at + 8)
            yield at, name, vsize, va, raw_size, raw_start

    def directory(self, index):
        return struct.unpack_from("<II", self.data, self.optional + 96 + 8 * index)

    def at_rva(self, rva):
        for _, _, vsize, va, raw_size, raw_start in self.sections():
            if va <= rva < va + max(vsize, raw_size):
                return raw_start + rva - va
        fail("address %#x lies in no section" % rva)

    def imports(self):
        """(DLL count, function count, bytes of DLL and function names)."""
        rva, _ = self.directory(1)
        dlls = functions = name_bytes = 0
        at = self.at_rva(rva)
        while any(self.data[at:at + 20]):
            lookup, name = u32(self.data, at), u32(self.data, at + 12)
            dlls += 1
            name_bytes += align(self.data.index(b"\0", self.at_rva(name)) - self.at_rva(name) + 1, 2)
            thunk = self.at_rva(lookup)
            while u32(self.data, thunk):
                entry = u32(self.data, thunk)
                if not entry & 0x80000000:
                    start = self.at_rva(entry) + 2
                    name_bytes += 2 + align(self.data.index(b"\0", start) - start + 1, 2)
                functions += 1
                thunk += 4
            at += 20
        return dlls, functions, name_bytes


def checksum(data, field):
    """The PE checksum of `data`, whose checksum field is at `field`."""
    padded = bytes(data[:field]) + bytes(4) + bytes(data[field + 4:]) + bytes(len(data) % 2)
    total = 0
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)


def grow(data, image, length):
    """Grows the image's last section in the file with zero bytes so that the
    file ends at `length` (a multiple of ALIGNMENT): the section's data, and
    its size in memory where the data would pass it."""
    sections = [s for s in image.sections() if s[4]]
    at, name, vsize, va, raw_size, raw_start = max(sections, key=lambda s: s[5])
    if raw_start + raw_size > length:
        fail("the image ends at %d, past %d" % (raw_start + raw_size, length))
    grown = length - raw_start
    last = not any(s[3] > va for s in image.sections())
    if not last and grown > align(vsize, image.section_alignment):
        fail("%s cannot grow to end at %d: it is not the last section in memory" % (name, length))
    struct.pack_into("<I", data, at + 16, grown)
    if vsize < grown:
        struct.pack_into("<I", data, at + 8, grown)
        if last:
            struct.pack_into("<I", data, image.optional + 56, align(va + grown, image.section_alignment))
    data += bytes(length - len(data))
    if u32(data, image.optional + 64):
        struct.pack_into("<I", data, image.optional + 64, checksum(data, image.optional + 64))


def fold_relocations(data, image):
    """Moves the base relocations from their own section, the last, to the end
    of the code section before it, and returns their size. The loader finds
    them through the data directory alone, and a section of their own would
    cost its padding to the next 512-byte boundary. The linker cannot place
    them so itself: it makes them only once every other section is laid out."""
    sections = sorted(image.sections(), key=lambda s: s[3])
    if len(sections) < 2 or sections[-1][1] != ".reloc":
        fail("the image's last section is not .reloc")
    r_at, _, r_vsize, r_va, r_raw, r_start = sections[-1]
    t_at, t_name, t_vsize, t_va, t_raw, t_start = sections[-2]
    rva, size = image.directory(5)
    if rva != r_va or not 0 < size <= r_vsize:
        fail("the base relocations do not fill .reloc")
    if r_at != image.table + 40 * (image.sections_count - 1) or t_start + t_raw != r_start \
            or r_start + r_raw != len(data):
        fail(".reloc is not the last section in the file, right behind %s" % t_name)
    blocks = bytes(data[r_start:r_start + size])
    place = align(t_vsize, 4)
    vsize = place + size
    raw = align(vsize, ALIGNMENT)
    del data[t_start + t_vsize:]
    data += bytes(t_start + raw - len(data))
    data[t_start + place:t_start + vsize] = blocks
    struct.pack_into("<II", data, t_at + 8, vsize, t_va)
    struct.pack_into("<I", data, t_at + 16, raw)
    data[r_at:r_at + 40] = bytes(40)
    struct.pack_into("<H", data, image.pe + 6, image.sections_count - 1)
    struct.pack_into("<II", data, image.optional + 96 + 8 * 5, t_va + place, size)
    struct.pack_into("<I", data, image.optional + 56, align(t_va + vsize, image.section_alignment))
    if u32(data, image.optional + 4) == t_raw:  # SizeOfCode
        struct.pack_into("<I", data, image.optional + 4, raw)
    struct.pack_into("<I", data, image.optional + 8, max(u32(data, image.optional + 8) - r_raw, 0))
    return size


def map_symbols(path):
    """The values of the symbols the linker script sets (image-relative)."""
    symbols = {}
    for line in open(path, encoding="latin-1"):
        m = re.match(r"\s+0x([0-9a-f]+)\s+(\S+) = ", line)
        if m:
            symbols[m.group(2)] = int(m.group(1), 16)
    return symbols


# Code areas by function name (demangled, first match wins); what no pattern
# names is listed as "other".
AREAS = [
    ("listing (/L, /T)", r"Listing|listEntries|[Ee]scapeCodePoint|::(print|text|divide|digits|hexDigits|put|flush|nth)\("),
    ("decoders and CRC", r"Family|Tree|Node|Bits|[Dd]ecode|Crc|readBlockHead|readPositionLengths|readTableCode|"
                         r"copyStored|takePackedByte|refillInputBuffer|fillTable|markDamaged|OldStatic|"
                         r"runSymbolLoop|handOutGroup|countPosition|readFile|writeFile"),
    ("header parsing", r"parseEntryHeader|nextEntry|EntryHeader|readU64"),
    ("configuration", r"readText|readByte|readCountedText|CurrentDirectory|DefaultConfig|Config|"
                      r"destroySession|resolveDestination|openSfx"),
    ("extraction and path safety", r"extraction|Destination|Directories|EntryPath|ContainedPath|Separators|"
                                   r"Progress|FileMessage|skipped|PathLeadByte|ExtractionHost|runArchive|extractEntries|EntryList|"
                                   r"ForbidsName|workerThread|RunMessage|entrySizesSound|findMethodIndex"),
    ("shortcuts", r"shell::|notifyShell"),
    ("UI", r"ui::|stubEntry|WinMain"),
    ("Win32 layer", r"platform::"),
    ("text helpers", r"appendText|copyText|duplicateText|appendBackslash|Text|Sjis|escapedByte"),
]


def code_areas(path):
    """Bytes of code by area, and the functions, from a map with one section
    per function."""
    functions = []
    lines = open(path, encoding="latin-1").read().split("\n")
    for i, line in enumerate(lines):
        m = re.match(r" \.text\$(\S+)$", line)
        if m and i + 1 < len(lines):
            fields = lines[i + 1].split()
            if len(fields) >= 2:
                functions.append((int(fields[1], 16), m.group(1)))
    try:
        names = subprocess.run(["c++filt"], input="\n".join(n for _, n in functions), capture_output=True,
                               text=True, check=True).stdout.split("\n")
    except (OSError, subprocess.CalledProcessError):
        names = [n for _, n in functions]
    areas = {}
    for (size, _), name in zip(functions, names):
        area = next((a for a, pattern in AREAS if re.search(pattern, name)), "other")
        areas[area] = areas.get(area, 0) + size
    return areas, sorted(zip((s for s, _ in functions), names), reverse=True)


def main():
    if sys.argv[1] == "--grow":
        # finish-stub.py --grow STUB OUT LENGTH: the stub laid for a block at
        # LENGTH (for tests of other builds' layouts).
        data = bytearray(open(sys.argv[2], "rb").read())
        grow(data, Image(data), int(sys.argv[4]))
        with open(sys.argv[3], "wb") as f:
            f.write(data)
        return
    image_path, map_path, areas_map, out, min_offset, budget = sys.argv[1:7]
    min_offset, budget = int(min_offset), int(budget)
    data = bytearray(open(image_path, "rb").read())
    linked = len(data)
    image = Image(data)
    symbols = map_symbols(map_path)
    def bounds(name):
        for edge in ("start", "end"):
            if "__%s_%s__" % (name, edge) not in symbols:
                fail("__%s_%s__ is missing from %s" % (name, edge, map_path))
        return symbols["__%s_start__" % name], symbols["__%s_end__" % name] - symbols["__%s_start__" % name]

    if "__rdata_start__" not in symbols:
        fail("__rdata_start__ is missing from %s" % map_path)
    if any(data[0x24:0x2E]):
        fail("DOS-header bytes 0x24-0x2D of %s are in use" % image_path)
    data[0x24:0x2E] = b"LHA's SFX "
    for index, name in ((1, "import"), (2, "rsrc"), (10, "load_config"), (12, "iat")):
        struct.pack_into("<II", data, image.optional + 96 + 8 * index, *bounds(name))
    resources = bounds("rsrc")

    end = max(s[5] + s[4] for s in image.sections() if s[4])
    if end != linked:
        fail("the image has %d bytes past its last section" % (linked - end))
    relocations = fold_relocations(data, image)
    image = Image(data)
    sections = list(image.sections())
    size = len(data)
    offset = max(size, min_offset)
    grow(data, image, offset)
    with open(out, "wb") as f:
        f.write(data)

    print("tovisfx-stub.exe: image %d bytes (budget %d, %d to spare; %d as linked); configuration block at %d"
          % (size, budget, budget - size, linked, offset))
    print("  %-8s %8s %8s %8s" % ("section", "memory", "file", "padded"))
    print("  %-8s %8s %8d" % ("headers", "", u32(data, image.optional + 60)))
    for (_, name, vsize, _, raw_size, _), padded in zip(sections, Image(data).sections()):
        print("  %-8s %8d %8d %8d" % (name, vsize, raw_size, padded[4]))
    text = next(s for s in sections if s[1] == ".text")
    dlls, functions, name_bytes = image.imports()
    parts = [("code", symbols["__rdata_start__"] - text[3]),
             ("read-only data", symbols["__import_start__"] - symbols["__rdata_start__"]),
             ("imports", symbols["__rsrc_start__"] - symbols["__import_start__"]),
             ("resources", resources[1]),
             ("load configuration", bounds("load_config")[1]),
             ("base relocations", relocations)]
    print("  .text: " + ", ".join("%s %d" % p for p in parts)
          + " (imports: %d DLLs, %d functions, names %d)" % (dlls, functions, name_bytes))
    areas, largest = code_areas(areas_map)
    print("  code by area (linked with a section per function, %d bytes):" % sum(areas.values()))
    for area, size in sorted(areas.items(), key=lambda a: -a[1]):
        print("    %-28s %6d" % (area, size))
    shown = [(re.sub(r"\(anonymous namespace\)::", "", n).split("(")[0], s) for s, n in largest[:8]]
    print("  largest functions: " + ", ".join("%s %d" % f for f in shown))
    if size > budget:
        fail("the image is %d bytes, over the budget of %d (TOVI_STUB_BUDGET)" % (size, budget))


main()
