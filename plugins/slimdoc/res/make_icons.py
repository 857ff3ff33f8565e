#!/usr/bin/env python3
"""Writes slimdoc32's icons, 32x32, 32 bits with a mask: 121 (credits: a
blue disc), 251 (legal: a grey page with lines), 278 and 279 (a page
pressed smaller, in two shades)."""
import struct
import sys


def write(path, paint):
    size = 32
    pixels = bytearray()
    mask = bytearray()
    for y in range(size - 1, -1, -1):  # bottom-up rows
        row_mask = 0
        for x in range(size):
            colour = paint(x, y)
            inside = colour is not None
            r, g, b = colour if inside else (0, 0, 0)
            pixels += bytes((b, g, r, 255 if inside else 0))
            row_mask = (row_mask << 1) | (0 if inside else 1)
        mask += struct.pack(">I", row_mask)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + pixels + mask
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, 1))
        f.write(struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16))
        f.write(image)


def disc(x, y):
    dx, dy = x - 15.5, y - 15.5
    return (30, 80, 200) if dx * dx + dy * dy <= 14.5 * 14.5 else None


def page(left, right, shade):
    def paint(x, y):
        if not (left <= x <= right and 2 <= y <= 29):
            return None
        if x in (left, right) or y in (2, 29):
            return (60, 60, 60)
        if y % 4 == 0 and left + 3 <= x <= right - 3:
            return (90, 90, 90)
        return shade
    return paint


out = sys.argv[1]
write(out + "/credits.ico", disc)
write(out + "/legal.ico", page(5, 26, (235, 235, 235)))
write(out + "/slim.ico", page(9, 22, (200, 230, 200)))
write(out + "/slim2.ico", page(9, 22, (230, 230, 180)))
