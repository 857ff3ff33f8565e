#!/usr/bin/env python3
"""Draws the text tool's button picture as a 16-colour BMP file.

    draw_tool_bitmap.py OUTFILE

A 16 x 16 picture on the button face grey: a letter T with an I-beam
caret beside it, drawn here.
"""

import struct
import sys

PALETTE16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
K, NAVY, SILVER = 0, 4, 7
SIZE = 16

PICTURE = [
    "................",
    "................",
    ".#########...KKK",
    ".#########....K.",
    ".##..#..##....K.",
    ".....#........K.",
    ".....#........K.",
    ".....#........K.",
    ".....#........K.",
    ".....#........K.",
    ".....#........K.",
    ".....#........K.",
    "....###.......K.",
    "...#####.....KKK",
    "................",
    "................",
]


def bmp_file(rows, width, height):
    """Bottom-up rows of 4-bit pixels, each padded to 4 bytes."""
    stride = ((width * 4 + 31) // 32) * 4
    bits = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for x in range(0, width, 2):
            line.append((row[x] << 4) | row[x + 1])
        line.extend(b"\0" * (stride - len(line)))
        bits += line
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(bits), 2835, 2835, 16, 0)
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE16)
    offset = 14 + len(header) + len(colours)
    return b"BM" + struct.pack("<IHHI", offset + len(bits), 0, 0, offset) + header + colours + bytes(bits)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    colour = {".": SILVER, "#": NAVY, "K": K}
    rows = [[colour[c] for c in line] for line in PICTURE]
    assert len(rows) == SIZE and all(len(r) == SIZE for r in rows)
    with open(sys.argv[1], "wb") as f:
        f.write(bmp_file(rows, SIZE, SIZE))


if __name__ == "__main__":
    main()
