#!/usr/bin/env python3
"""Draws glossen32's about box icons, 32x32, 32 bits with a mask, into the
folder named: gl_credits.ico (101: three figures side by side) and
gl_about.ico (102: a text line with a caret over a page)."""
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


def figures(x, y):
    for cx, shade in ((7, (200, 60, 60)), (16, (60, 150, 60)), (25, (60, 80, 200))):
        dx, dy = x - cx, y - 9
        if dx * dx + dy * dy <= 12:
            return shade
        if abs(x - cx) <= 3 and 14 <= y <= 28:
            return shade
    return None


def page(x, y):
    if not (4 <= x <= 27 and 1 <= y <= 30):
        return None
    if x in (4, 27) or y in (1, 30):
        return (60, 60, 60)
    if x == 19 and 11 <= y <= 20:
        return (200, 30, 30)  # the caret
    if y in (14, 15, 16) and 8 <= x <= 18 and x % 3 != 0:
        return (20, 20, 20)  # the line being edited
    if y % 5 == 0 and 8 <= x <= 23:
        return (150, 150, 150)
    return (250, 250, 250)


out = sys.argv[1]
write(out + "/gl_credits.ico", figures)
write(out + "/gl_about.ico", page)
