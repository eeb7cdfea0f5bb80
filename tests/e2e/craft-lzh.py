#!/usr/bin/env python3
"""Crafts small LZH archives for the hostile-case tests: level-0 headers
with any raw name bytes and method id, stored data, and a CRC that holds,
is wrong, or is left out.

    craft-lzh.py OUT ENTRY...
    ENTRY: NAME_HEX:DATA[:METHOD_HEX[:CRC]]   CRC: ok (default), bad, none
    ENTRY: zeros:NAME:COUNT               COUNT zero bytes, stored, no CRC
"""
import sys

from lzh_headers import crc16


def header(method, name, packed, original, crc):
    body = method + packed.to_bytes(4, "little") + original.to_bytes(4, "little")
    body += (0x5A8C6000).to_bytes(4, "little") + bytes([0x20, 0, len(name)]) + name
    if crc is not None:
        body += crc.to_bytes(2, "little")
    return bytes([len(body), sum(body) & 0xFF]) + body


def main():
    out = open(sys.argv[1], "wb")
    for entry in sys.argv[2:]:
        parts = entry.split(":")
        if parts[0] == "zeros":
            count = int(parts[2])
            out.write(header(b"-lh0-", parts[1].encode(), count, count, None))
            chunk = bytes(1 << 20)
            while count > 0:
                out.write(chunk[: min(count, len(chunk))])
                count -= len(chunk)
            continue
        name = bytes.fromhex(parts[0])
        data = parts[1].encode()
        method = bytes.fromhex(parts[2]) if len(parts) > 2 and parts[2] else b"-lh0-"
        how = parts[3] if len(parts) > 3 else "ok"
        crc = None if how == "none" else crc16(data) ^ (0x5555 if how == "bad" else 0)
        out.write(header(method, name, len(data), len(data), crc) + data)
    out.write(b"\0")


main()
