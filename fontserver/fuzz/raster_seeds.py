#!/usr/bin/env python3
"""Seeds of the raster fuzz target: polygons for the scan converter and the
coverage fill, and charstrings that the glyph builder draws into run images
(see raster_fuzz.cpp for the input layout). Usage: raster_seeds.py OUTDIR"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from glyph_seeds import t1  # noqa: E402


def poly(flags, *contours):
    out = bytearray([flags])
    for c in contours:
        for x, y in c:
            out += struct.pack("<ii", int(x * 65536), int(y * 65536))
        out += struct.pack("<ii", 0x7FFFFFFF, 0)
    return bytes(out)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    square = ("rmoveto", 160, 0, "rlineto", 0, 160, "rlineto", -160, 0, "rlineto", "closepath")
    seeds = {
        "poly_square": poly(0, [(1, 1), (5, 1), (5, 4), (1, 4)]),
        "poly_band_thin": poly(3, [(0.2, 0.2), (30, 0.3), (30, 0.35)], [(2, -9), (9, 50), (3, 60)]),
        # Squares meeting at corners and a thin diagonal touching a stem:
        # junction repair.
        "poly_junctions": poly(0x20, [(2, 2), (5, 2), (5, 5), (2, 5)], [(5, 5), (8, 5), (8, 8), (5, 8)],
                               [(8, 2), (10, 2), (10, 5), (8, 5)], [(10, 10), (11, 10), (14.6, 2), (13.6, 2)]),
        "build_square": bytes([0x10, 0]) + t1(0, 500, "hsbw", 16, 16, *square, "endchar"),
        "build_curve_375": bytes([0x10, 1]) + t1(0, 500, "hsbw", 0, 0, "rmoveto", 160, 0, 0, 160, -160, 0,
                                                  "rrcurveto", "closepath", "endchar"),
        "build_accent": bytes([0x10, 8]) + t1(0, 500, "hsbw", 0, 96, 64, 66, 194, "seac"),
        "build_far": bytes([0x10, 6]) + t1(0, 500, "hsbw", 30000, -30000, "rmoveto", -60000, 1, "rlineto",
                                           2, 60000, "rlineto", "closepath", "endchar"),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
