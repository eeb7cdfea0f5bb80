#!/usr/bin/env python3
"""Writes a small PE image to stand for a stub in layout tests: 512 bytes of
headers and one section of code bytes (not runnable), so that its image ends
at 512 + CODE bytes.

    craft-stub.py OUT CODE
"""
import struct
import sys


def main():
    out, code = sys.argv[1], int(sys.argv[2])
    pe = 0x40
    headers = bytearray(512)
    headers[0:2] = b"MZ"
    struct.pack_into("<I", headers, 0x3C, pe)
    headers[pe:pe + 4] = b"PE\0\0"
    optional_size = 224
    # i386, one section, no symbols, the PE32 optional header; executable.
    struct.pack_into("<HHIIIHH", headers, pe + 4, 0x14C, 1, 0, 0, 0, optional_size, 0x0102)
    optional = pe + 24
    struct.pack_into("<H", headers, optional, 0x10B)
    struct.pack_into("<II", headers, optional + 32, 0x1000, 0x200)  # section and file alignment
    struct.pack_into("<II", headers, optional + 56, 0x1000 + (code + 0xFFF) // 0x1000 * 0x1000, 512)
    struct.pack_into("<I", headers, optional + 92, 16)  # data directories
    section = optional + optional_size
    headers[section:section + 8] = b".text\0\0\0"
    struct.pack_into("<IIII", headers, section + 8, code, 0x1000, code, 512)
    struct.pack_into("<I", headers, section + 36, 0x60000020)
    with open(out, "wb") as f:
        f.write(bytes(headers) + bytes((i * 7 + 1) % 251 for i in range(code)))


main()
