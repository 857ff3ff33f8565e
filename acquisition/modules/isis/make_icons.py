#!/usr/bin/env python3
"""Writes the configuration dialog's two icons: goodIcon (a green disc)
and badIcon (a red disc with a white bar), 32x32, 32 bits with a mask."""
import struct
import sys


def icon(path, colour, bar):
    size = 32
    pixels = bytearray()
    mask = bytearray()
    for y in range(size - 1, -1, -1):  # bottom-up rows
        row_mask = 0
        for x in range(size):
            dx, dy = x - 15.5, y - 15.5
            inside = dx * dx + dy * dy <= 14.5 * 14.5
            r, g, b = colour
            if bar and abs(dy) <= 2.5 and abs(dx) <= 9:
                r, g, b = 255, 255, 255
            pixels += bytes((b, g, r, 255 if inside else 0))
            row_mask = (row_mask << 1) | (0 if inside else 1)
        mask += struct.pack(">I", row_mask)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + pixels + mask
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, 1))
        f.write(struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16))
        f.write(image)


out = sys.argv[1]
icon(out + "/good.ico", (0, 160, 0), False)
icon(out + "/bad.ico", (200, 0, 0), True)
