"""Builds LZH entries with the header forms past the plain level-0 to
level-2 ones, for the fuzz seeds and the end-to-end tests: a level-3 header,
extended headers given as (type, body) pairs (0x42 sizes, 0x54 Unix time)
in level-1 to level-3 headers. Each entry's data is stored (-lh0-)."""
import struct


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def chain(ext, width):
    out = b""
    for i, (kind, body) in enumerate(ext):
        nxt = len(ext[i + 1][1]) + 1 + width if i + 1 < len(ext) else 0
        out += bytes([kind]) + body + nxt.to_bytes(width, "little")
    return (len(ext[0][1]) + 1 + width).to_bytes(width, "little") + out


def fixed(level, data, packed=None, original=None, stamp=1700000000):
    return (b"-lh0-" + struct.pack("<III", len(data) if packed is None else packed,
                                    len(data) if original is None else original, stamp) + bytes([0x20, level]))


def level2(name, data, extras=(), packed=None, original=None):
    h = fixed(2, data, packed, original) + struct.pack("<H", crc16(data)) + b"M" + chain([(1, name)] + list(extras), 2)
    return struct.pack("<H", len(h) + 2) + h + data


def level3(name, data, extras=()):
    body = struct.pack("<H", crc16(data)) + b"U" + chain([(1, name)] + list(extras), 4)
    h = struct.pack("<H", 4) + fixed(3, data) + body[:3]
    return h + struct.pack("<I", len(h) + 4 + len(body) - 3) + body[3:] + data


def level1(name, data, extras):
    ext = chain(list(extras), 2)
    base = fixed(1, data, packed=len(data) + len(ext) - 2, stamp=0x5A8C6000) + bytes([len(name)]) + name
    base += struct.pack("<H", crc16(data)) + b"U" + ext[:2]
    return bytes([len(base), sum(base) & 0xFF]) + base + ext[2:] + data
