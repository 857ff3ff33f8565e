#!/usr/bin/env python3
"""Draws the text tool's button picture as a 16-colour BMP file.

    draw_tool_bitmap.py OUTFILE

A 16 x 16 picture on the button face grey: a letter T with an I-beam
caret beside it, drawn here.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "cmake"))
from qs_pictures import bmp16  # noqa: E402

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


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    colour = {".": SILVER, "#": NAVY, "K": K}
    rows = [[colour[c] for c in line] for line in PICTURE]
    assert len(rows) == SIZE and all(len(r) == SIZE for r in rows)
    with open(sys.argv[1], "wb") as f:
        f.write(bmp16(rows, SIZE, SIZE))


if __name__ == "__main__":
    main()
