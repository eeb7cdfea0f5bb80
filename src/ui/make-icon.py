#!/usr/bin/env python3
"""Draws the stub's icon: a 32 x 32 parcel with a down arrow.

Writes an .ico file holding one PNG image (4-bit palette of the colours used,
index 0 transparent), which Windows reads since Vista and which takes a
fraction of the bytes of a bitmap with its AND mask. Run it again after
changing the picture: python3 src/ui/make-icon.py src/ui/sfx.ico
"""
import struct
import sys
import zlib

# The 16 colours of the standard VGA palette (index: B, G, R).
PALETTE = [
    (0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128), (128, 0, 0), (128, 0, 128), (128, 128, 0),
    (192, 192, 192), (128, 128, 128), (0, 0, 255), (0, 255, 0), (0, 255, 255), (255, 0, 0),
    (255, 0, 255), (255, 255, 0), (255, 255, 255),
]
BLACK, DARK_GREY, LIGHT_GREY, WHITE, RED, YELLOW, DARK_YELLOW, BLUE = 0, 8, 7, 15, 9, 11, 3, 12

# Each row: 32 characters, one per pixel. "." is transparent.
KEY = {".": None, "k": BLACK, "g": DARK_GREY, "l": LIGHT_GREY, "w": WHITE, "r": RED,
       "y": YELLOW, "d": DARK_YELLOW, "b": BLUE}


def picture():
    rows = [["."] * 32 for _ in range(32)]

    def fill(x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                rows[y][x] = c

    # The parcel: an outlined yellow box with a darker lid and a red band.
    fill(3, 12, 28, 29, "k")
    fill(4, 13, 27, 28, "y")
    fill(4, 13, 27, 16, "d")
    fill(3, 17, 28, 17, "k")
    fill(14, 13, 17, 28, "r")
    # The arrow above it, pointing down into the box.
    fill(13, 1, 18, 7, "k")
    fill(14, 1, 17, 7, "b")
    for i in range(7):
        fill(8 + i, 8 + i, 23 - i, 8 + i, "k")
        if i < 6:
            fill(9 + i, 8 + i, 22 - i, 8 + i, "b")
    return rows


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(rows):
    width = height = 32
    colours = [None] + sorted({KEY[c] for row in rows for c in row if KEY[c] is not None})
    index = {c: colours.index(KEY[c]) for c in KEY if KEY[c] in colours}
    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter: the rows are short runs of a few indices
        for x in range(0, width, 2):
            raw.append((index[row[x]] << 4) | index[row[x + 1]])
    palette = b"".join(bytes(reversed(PALETTE[c or 0])) for c in colours)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 4, 3, 0, 0, 0))
            + chunk(b"PLTE", palette)
            + chunk(b"tRNS", b"\x00")
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def ico(rows):
    image = png(rows)
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 4, len(image), 6 + 16)
    return header + entry + image


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "sfx.ico"
    with open(out, "wb") as f:
        f.write(ico(picture()))
