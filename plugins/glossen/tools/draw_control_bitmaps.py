#!/usr/bin/env python3
"""Draws the bitmaps of glossen32's palette controls as 16-colour BMP files.

    draw_control_bitmaps.py OUTDIR

Cyan is the background the controls turn into the button face and purple
the shadow they turn into the button shadow, so the pictures follow the
user's system colours. Each picture is a simple drawing made here.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "cmake"))
from qs_pictures import bmp16  # noqa: E402

K, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER, GREY, RED, LIME, YELLOW, BLUE, MAGENTA, CYAN, W = range(16)


# Letters of five rows, '#' drawn.
GLYPHS = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#.."],
    "A": [".###.", "#...#", "#####", "#...#", "#...#"],
    "V": ["#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "t": [".#.", "###", ".#.", ".#.", ".##"],
}


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.rows = [[CYAN] * width for _ in range(height)]

    def dot(self, x, y, c):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][x] = c

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.dot(x, y0, c)
            self.dot(x, y1, c)
        for y in range(y0, y1 + 1):
            self.dot(x0, y, c)
            self.dot(x1, y, c)

    def hline(self, x0, x1, y, c):
        self.fill(x0, y, x1, y, c)

    def vline(self, x, y0, y1, c):
        self.fill(x, y0, x, y1, c)

    def letter(self, ch, x, y, c, scale=1):
        for j, row in enumerate(GLYPHS[ch]):
            for i, p in enumerate(row):
                if p == "#":
                    self.fill(x + i * scale, y + j * scale, x + i * scale + scale - 1, y + j * scale + scale - 1, c)

    def arrow(self, x, y, direction, c, size=2):
        """A filled triangle with its tip at (x, y)."""
        for k in range(size + 1):
            if direction == "right":
                self.vline(x - k, y - k, y + k, c)
            elif direction == "left":
                self.vline(x + k, y - k, y + k, c)
            elif direction == "up":
                self.hline(x - k, x + k, y + k, c)
            else:
                self.hline(x - k, x + k, y - k, c)

    def double_arrow(self, x0, x1, y, c):
        self.hline(x0, x1, y, c)
        self.arrow(x0, y, "left", c)
        self.arrow(x1, y, "right", c)

    def bmp(self):
        return bmp16(self.rows, self.width, self.height)


# ---------------------------------------------------------------- pictures


def size_icon():
    c = Canvas(24, 20)
    c.letter("T", 1, 4, K, 2)
    c.letter("T", 13, 10, K)
    c.hline(1, 22, 15, PURPLE)
    return c


def indent_icon(side):
    c = Canvas(20, 16)
    bar = 1 if side == "left" else 18
    c.vline(bar, 1, 14, K)
    for i, y in enumerate((3, 6, 9, 12)):
        if side == "left":
            c.hline(8, 17 - (i % 2) * 3, y, K)
        else:
            c.hline(2 + (i % 2) * 3, 11, y, K)
    if side == "left":
        c.arrow(6, 7, "right", PURPLE)
        c.hline(3, 5, 7, PURPLE)
    else:
        c.arrow(13, 7, "left", PURPLE)
        c.hline(14, 16, 7, PURPLE)
    return c


def word_spacing_icon():
    c = Canvas(30, 16)
    for x0 in (1, 19):
        for y in (2, 4, 6):
            c.hline(x0, x0 + 9, y, K)
    c.double_arrow(5, 24, 12, K)
    c.hline(1, 28, 14, PURPLE)
    return c


def char_spacing_icon():
    c = Canvas(20, 16)
    c.letter("A", 1, 1, K)
    c.letter("V", 13, 1, K)
    c.double_arrow(3, 16, 10, K)
    c.hline(1, 18, 13, PURPLE)
    return c


def baseline_icon():
    c = Canvas(20, 16)
    c.letter("A", 2, 8, K)
    c.letter("t", 10, 2, K)
    c.hline(0, 19, 13, PURPLE)
    c.arrow(16, 2, "up", K)
    c.vline(16, 3, 11, K)
    return c


def scaling_icon():
    c = Canvas(20, 16)
    c.fill(2, 1, 17, 2, K)
    c.fill(9, 3, 10, 9, K)
    c.double_arrow(2, 17, 12, K)
    c.hline(1, 18, 14, PURPLE)
    return c


def paint_icon(filled):
    c = Canvas(20, 20)
    c.fill(5, 5, 17, 17, PURPLE)
    if filled:
        c.fill(2, 2, 14, 14, K)
    else:
        c.fill(2, 2, 14, 14, W)
        c.frame(2, 2, 14, 14, K)
        c.frame(3, 3, 13, 13, K)
    return c


def menu_button(state):
    """A small downward triangle: up, pressed (moved by a pixel) or disabled."""
    c = Canvas(9, 6)
    shift = 1 if state == "down" else 0
    colour = PURPLE if state == "disabled" else K
    if state == "disabled":
        c.arrow(5, 5, "down", W, 3)
    c.arrow(4 + shift, 4 + shift, "down", colour, 3)
    return c


ALIGN_LENGTHS = (12, 8, 12, 6)


def align_button(kind, state):
    """Four lines of text set left, centre, right or justified."""
    c = Canvas(16, 10)
    shift = 1 if state == "down" else 0
    colour = PURPLE if state == "disabled" else K
    for i, n in enumerate(ALIGN_LENGTHS):
        if kind == "justified":
            n = 12 if i < 3 else 6
            x0 = 2
        elif kind == "left":
            x0 = 2
        elif kind == "right":
            x0 = 14 - n
        else:
            x0 = 8 - n // 2
        y = 1 + i * 2 + shift
        if state == "disabled":
            c.hline(x0 + shift + 1, x0 + shift + n, y + 1, W)
        c.hline(x0 + shift, x0 + shift + n - 1, y, colour)
    return c


def pictures():
    out = {
        2100: size_icon(), 2101: indent_icon("left"), 2102: indent_icon("right"), 2103: word_spacing_icon(),
        2104: char_spacing_icon(), 2105: baseline_icon(), 2106: scaling_icon(), 2107: paint_icon(True),
        2108: paint_icon(False),
    }
    for base in (2050, 2055):
        for k, state in enumerate(("up", "down", "disabled")):
            out[base + k] = menu_button(state)
    for base, kind in ((2200, "left"), (2210, "centre"), (2220, "right"), (2230, "justified")):
        for k, state in enumerate(("up", "down", "disabled")):
            out[base + k] = align_button(kind, state)
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for number, canvas in sorted(pictures().items()):
        data = canvas.bmp()
        with open(os.path.join(outdir, "glctl%d.bmp" % number), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
