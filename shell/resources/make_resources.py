#!/usr/bin/env python3
"""Writes the resource scripts of the language module (language.rc) and of
the program itself (program.rc), and draws every picture they name (icons,
cursors, bitmaps and the about pictures) into the output folder.

    make_resources.py OUTDIR

The pictures are simple geometric drawings made here; nothing is copied.
"""

import os
import re
import struct
import sys

# ---------------------------------------------------------------- pictures

PALETTE16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def pack4(rows, width):
    """Bottom-up rows of 4-bit pixels, each row padded to 4 bytes."""
    out = bytearray()
    stride = ((width * 4 + 31) // 32) * 4
    for row in reversed(rows):
        line = bytearray()
        for x in range(0, width, 2):
            hi = row[x] & 15
            lo = row[x + 1] & 15 if x + 1 < width else 0
            line.append((hi << 4) | lo)
        line.extend(b"\0" * (stride - len(line)))
        out += line
    return bytes(out)


def pack1(rows, width):
    out = bytearray()
    stride = ((width + 31) // 32) * 4
    for row in reversed(rows):
        line = bytearray(stride)
        for x in range(width):
            if row[x]:
                line[x // 8] |= 0x80 >> (x % 8)
        out += line
    return bytes(out)


def info_header(width, height, bits, colours, image_size):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, image_size, 2835, 2835, colours, 0)


def palette_bytes(palette):
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)


def bmp_file(rows, width, height):
    """A 16-colour BMP file: 14-byte file header, then the packed DIB."""
    bits = pack4(rows, width)
    dib = info_header(width, height, 4, 16, len(bits)) + palette_bytes(PALETTE16)
    offset = 14 + len(dib)
    return b"BM" + struct.pack("<IHHI", offset + len(bits), 0, 0, offset) + dib + bits


def picture(seed, width, height):
    """A framed tile with a diagonal and a pattern that depends on seed."""
    fg = 1 + seed % 14
    accent = 1 + (seed * 7 + 3) % 14
    if accent == fg:
        accent = 15 - fg
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            if x in (0, width - 1) or y in (0, height - 1):
                c = 0
            elif (x - y) % max(3, seed % 5 + 3) == 0:
                c = fg
            elif ((x // 3) ^ (y // 3) ^ seed) & 1:
                c = accent
            else:
                c = 7
            row.append(c)
        rows.append(row)
    return rows


# Colours of PALETTE16 by name; light grey is the button face (and clear
# where the viewer draws a picture), black the button text.
K, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, FACE, GREY, RED, LIME, YELLOW, BLUE, MAGENTA, CYAN, W = range(16)


class Canvas:
    """A small picture of palette indexes on the button face."""

    def __init__(self, size):
        self.size = size
        self.rows = [[FACE] * size for _ in range(size)]

    def dot(self, x, y, c):
        if 0 <= x < self.size and 0 <= y < self.size:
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

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.dot(x0, y0, c)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def polygon(self, points, c):
        """Fills the pixels whose centres lie inside the polygon."""
        n = len(points)
        for y in range(self.size):
            for x in range(self.size):
                px, py, inside = x + 0.5, y + 0.5, False
                for i in range(n):
                    (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
                    if (ay > py) != (by > py) and px < ax + (py - ay) * (bx - ax) / (by - ay):
                        inside = not inside
                if inside:
                    self.dot(x, y, c)

    def disc(self, cx, cy, r, c, ring=None):
        for y in range(self.size):
            for x in range(self.size):
                d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
                if d <= r:
                    self.dot(x, y, c)
                if ring is not None and r - 1 < d <= r:
                    self.dot(x, y, ring)

    def page(self, x0, y0, x1, y1, fold=3, lines=True):
        """A sheet with a folded corner and lines of text."""
        self.polygon([(x0, y0), (x1 - fold + 1, y0), (x1 + 1, y0 + fold), (x1 + 1, y1 + 1), (x0, y1 + 1)], W)
        self.line(x0, y0, x1 - fold, y0, K)
        self.line(x1 - fold, y0, x1, y0 + fold, K)
        self.line(x1, y0 + fold, x1, y1, K)
        self.line(x0, y1, x1, y1, K)
        self.line(x0, y0, x0, y1, K)
        self.line(x1 - fold, y0, x1 - fold, y0 + fold, K)
        self.line(x1 - fold, y0 + fold, x1, y0 + fold, K)
        if lines:
            for y in range(y0 + fold + 2, y1 - 1, 2):
                self.line(x0 + 2, y, x1 - 2, y, GREY)

    def magnifier(self, s, sign):
        r = s * 0.3
        cx = cy = s * 0.4
        self.disc(cx, cy, r, W, ring=K)
        for k in range(3):
            self.line(int(cx + r * 0.7) + k, int(cy + r * 0.7), int(s - 2), int(s - 3) + k - 1, K)
        mid, arm = int(cx), max(2, int(r * 0.55))
        if sign:
            self.line(mid - arm, int(cy), mid + arm, int(cy), K)
        if sign == "+":
            self.line(mid, int(cy) - arm, mid, int(cy) + arm, K)

    def hand(self):
        s = self.size
        k = s / 16.0
        fingers = [(3, 5), (5, 3), (7, 2), (9, 3)]
        for x, top in fingers:
            self.fill(int(x * k), int(top * k), int(x * k + k * 1.6), int(10 * k), W)
            self.frame(int(x * k), int(top * k), int(x * k + k * 1.6), int(10 * k), K)
        self.polygon([(3 * k, 9 * k), (11.5 * k, 9 * k), (14.5 * k, 6 * k), (15.5 * k, 7 * k), (12 * k, 12 * k),
                      (11 * k, 15 * k), (5 * k, 15 * k), (3 * k, 12 * k)], W)
        self.line(int(3 * k), int(9 * k), int(3 * k), int(12 * k), K)
        self.line(int(3 * k), int(12 * k), int(5 * k), int(15 * k), K)
        self.line(int(5 * k), int(15 * k), int(11 * k), int(15 * k), K)
        self.line(int(11 * k), int(15 * k), int(12 * k), int(12 * k), K)
        self.line(int(12 * k), int(12 * k), int(15 * k), int(7 * k), K)
        self.line(int(15 * k), int(7 * k), int(14 * k), int(6 * k), K)
        self.line(int(14 * k), int(6 * k), int(11 * k), int(9 * k), K)

    def ibeam(self, x, y0, y1):
        self.line(x, y0 + 1, x, y1 - 1, K)
        self.line(x - 2, y0, x - 1, y0, K)
        self.line(x + 1, y0, x + 2, y0, K)
        self.line(x - 2, y1, x - 1, y1, K)
        self.line(x + 1, y1, x + 2, y1, K)

    def triangle(self, cx, cy, r, direction, c=K):
        pts = {"left": [(cx - r, cy), (cx + r, cy - 2 * r), (cx + r, cy + 2 * r)],
               "right": [(cx + r, cy), (cx - r, cy - 2 * r), (cx - r, cy + 2 * r)],
               "up": [(cx, cy - r), (cx - 2 * r, cy + r), (cx + 2 * r, cy + r)],
               "down": [(cx, cy + r), (cx - 2 * r, cy - r), (cx + 2 * r, cy - r)]}[direction]
        self.polygon(pts, c)

    def arrow(self, x0, x1, y, c, head=3):
        """A horizontal arrow from x0 to x1 (its head at x1)."""
        step = 1 if x1 > x0 else -1
        self.fill(min(x0, x1 - step * head), y - 1, max(x0, x1 - step * head), y, c)
        self.polygon([(x1 + (1 if step > 0 else 0), y), (x1 - step * (head + 1) + (1 if step > 0 else 0), y - head - 1),
                      (x1 - step * (head + 1) + (1 if step > 0 else 0), y + head + 1)], c)


def draw(size, *steps):
    canvas = Canvas(size)
    for step in steps:
        step(canvas)
    return canvas.rows


def note(c):
    s = c.size
    c.fill(2, 2, s - 3, s - 3, YELLOW)
    c.frame(2, 2, s - 3, s - 3, K)
    for y in range(5, s - 4, 3):
        c.line(4, y, s - 5, y, OLIVE)


def link(c):
    s = c.size
    for ox in (0, s // 3):
        c.disc(s * 0.33 + ox, s * 0.5, s * 0.22, FACE, ring=K)
        c.disc(s * 0.33 + ox, s * 0.5, s * 0.22 - 1.2, FACE, ring=BLUE)
    c.line(int(s * 0.33), int(s * 0.5), int(s * 0.66), int(s * 0.5), BLUE)


def column_thread(c):
    s = c.size
    c.page(2, 1, s - 6, s - 2, fold=2)
    c.line(s - 3, 3, s - 3, s - 4, BLUE)
    c.triangle(s - 3, s - 4, 2, "down", BLUE)


def marquee(c):
    s = c.size
    for i in range(2, s - 2):
        if (i // 2) % 2 == 0:
            for x, y in ((i, 2), (i, s - 3), (2, i), (s - 3, i)):
                c.dot(x, y, K)


def binoculars(c):
    s = c.size
    k = s / 18.0
    for cx in (5 * k, 12.5 * k):
        c.fill(int(cx - 2 * k), int(3 * k), int(cx + 1 * k), int(9 * k), K)
        c.disc(cx, 12 * k, 3.6 * k, K)
        c.disc(cx, 12 * k, 2 * k, BLUE)
    c.fill(int(7 * k), int(7 * k), int(10.5 * k), int(10 * k), K)


def printer(c):
    s = c.size
    c.page(5, 1, s - 6, 8, fold=2, lines=False)
    c.fill(2, 8, s - 3, s - 5, GREY)
    c.frame(2, 8, s - 3, s - 5, K)
    c.fill(4, s - 7, s - 5, s - 2, W)
    c.frame(4, s - 7, s - 5, s - 2, K)
    c.dot(s - 5, 10, LIME)


def thumbs(c):
    s = c.size
    c.fill(1, 2, 6, s - 3, W)
    c.frame(1, 2, 6, s - 3, K)
    for y in (4, 8, 12):
        if y + 2 < s - 3:
            c.frame(2, y, 5, y + 2, GREY)
    c.page(8, 2, s - 2, s - 3)


def bookmarks(c):
    s = c.size
    c.fill(1, 2, 6, s - 3, W)
    c.frame(1, 2, 6, s - 3, K)
    for y in (4, 7, 10, 13):
        if y < s - 3:
            c.line(2, y, 5, y, BLUE)
    c.page(8, 2, s - 2, s - 3)


def nav(kind):
    def paint(c):
        s = c.size
        m = s // 2
        if kind in ("first", "last"):
            x = 4 if kind == "first" else s - 5
            c.fill(x, m - 5, x + 1, m + 4, K)
        cx = {"first": 10, "prev": 8, "next": 9, "last": 7}[kind] * s / 18.0
        c.triangle(cx, m, 2.5, "left" if kind in ("first", "prev") else "right")
    return paint


def history(direction):
    def paint(c):
        s = c.size
        c.page(3, 1, s - 4, s - 2, lines=False)
        y = s // 2 + 1
        if direction == "back":
            c.arrow(s - 5, 4, y, GREEN)
        else:
            c.arrow(4, s - 5, y, GREEN)
    return paint


def actual_size(c):
    s = c.size
    c.page(2, 1, s - 3, s - 2, lines=False)
    # "1:1"
    for x in (5, 11):
        c.line(x, 6, x, 12, K)
        c.dot(x - 1, 7, K)
    c.dot(8, 8, K)
    c.dot(8, 11, K)


def fit_page(c):
    s = c.size
    c.frame(1, 1, s - 2, s - 2, GREY)
    c.page(5, 3, s - 6, s - 4, fold=2)


def fit_width(c):
    s = c.size
    c.page(4, 1, s - 5, s - 2, fold=2, lines=False)
    m = s // 2
    c.arrow(s // 2, 1, m, BLUE, head=2)
    c.arrow(s // 2 - 1, s - 2, m, BLUE, head=2)


def pages_layout(kind):
    def paint(c):
        s = c.size
        if kind == "single":
            c.page(3, 1, s - 4, s - 2, fold=2, lines=False)
        elif kind == "column":
            h = (s - 3) // 2
            c.page(3, 0, s - 4, h, fold=2, lines=False)
            c.page(3, h + 2, s - 4, s - 1, fold=2, lines=False)
        elif kind == "two":
            w = (s - 3) // 2
            c.page(0, 2, w, s - 3, fold=2, lines=False)
            c.page(w + 2, 2, s - 1, s - 3, fold=2, lines=False)
        else:  # no layout marked: a page drawn in outline
            for i in range(2, s - 2, 2):
                for x, y in ((i, 1), (i, s - 2), (3, i), (s - 4, i)):
                    c.dot(x, y, GREY)
    return paint


def splitter(c):
    s = c.size
    m = s // 2
    c.fill(m - 1, 1, m, s - 2, K)
    c.triangle(m - 4, m, 1.5, "left")
    c.triangle(m + 3, m, 1.5, "right")


def arrow_only(direction):
    def paint(c):
        s = c.size
        c.triangle(s / 2.0, s / 2.0, s / 6.0, direction)
    return paint


def page_number(c):
    s = c.size
    c.page(2, 0, s - 3, s - 1, fold=max(2, s // 5))


def leave_window(c):
    s = c.size
    c.frame(1, 3, s - 7, s - 4, K)
    c.fill(2, 4, s - 8, s - 5, W)
    c.arrow(s // 2 - 2, s - 2, s // 2, RED)


def button_face(c):
    s = c.size
    c.frame(3, 3, s - 4, s - 4, GREY)
    c.fill(s // 2 - 1, s // 2 - 1, s // 2, s // 2, K)


def page_arrow(direction):
    def paint(c):
        s = c.size
        c.page(2, 1, s - 6, s - 2, fold=2, lines=False)
        c.line(s - 3, 3, s - 3, s - 4, TEAL)
        c.triangle(s - 3, 4 if direction == "up" else s - 5, 2, direction, TEAL)
    return paint


def folder(c):
    s = c.size
    c.polygon([(1, 4), (6, 4), (8, 6), (s - 2, 6), (s - 2, s - 3), (1, s - 3)], YELLOW)
    c.frame(1, 6, s - 2, s - 3, K)
    c.line(1, 4, 6, 4, K)
    c.line(6, 4, 8, 6, K)
    c.line(1, 4, 1, 6, K)


def disk(c):
    s = c.size
    c.fill(2, 2, s - 3, s - 3, NAVY)
    c.fill(5, 2, s - 6, 7, W)
    c.fill(4, s - 8, s - 5, s - 3, GREY)
    c.frame(2, 2, s - 3, s - 3, K)


def envelope(c):
    s = c.size
    c.fill(1, 4, s - 2, s - 4, W)
    c.frame(1, 4, s - 2, s - 4, K)
    c.line(1, 4, s // 2, s // 2 + 1, K)
    c.line(s - 2, 4, s // 2, s // 2 + 1, K)


def question(c):
    s = c.size
    c.disc(s / 2.0, s / 2.0, s / 2.0 - 1, W, ring=K)
    m = s // 2
    c.line(m - 2, 5, m - 1, 4, NAVY)
    c.line(m - 1, 4, m + 1, 4, NAVY)
    c.line(m + 2, 5, m + 2, 6, NAVY)
    c.line(m + 1, 7, m, 8, NAVY)
    c.line(m, 9, m, 10, NAVY)
    c.dot(m, 12, NAVY)


def rotate(c):
    s = c.size
    c.page(3, 3, s - 4, s - 2, fold=2, lines=False)
    c.line(4, 1, s - 5, 1, MAROON)
    c.triangle(s - 5, 1.5, 1.5, "right", MAROON)


def trash(c):
    s = c.size
    c.fill(4, 5, s - 5, s - 2, GREY)
    c.frame(4, 5, s - 5, s - 2, K)
    c.line(2, 3, s - 3, 3, K)
    c.fill(s // 2 - 2, 1, s // 2 + 1, 2, K)
    for x in range(6, s - 6, 2):
        c.line(x, 7, x, s - 4, K)


# What each of the 59 standard images (by its number) shows, at its size:
# tool-bar pictures are 18 x 18, menu pictures 16 x 16, the status row's
# 14 x 14 when it is large (thick scroll bars) and 10 x 10 when small, and
# the scroll arrows 16 x 16.
STANDARD_PICTURES = {
    0: (16, Canvas.hand), 1: (16, lambda c: c.magnifier(16, "+")), 2: (16, lambda c: c.magnifier(16, "-")),
    3: (16, lambda c: c.ibeam(8, 2, 13)), 4: (16, marquee), 5: (16, note), 6: (16, link), 7: (16, column_thread),
    8: (18, history("back")), 9: (18, history("forward")), 10: (18, pages_layout("single")), 11: (18, bookmarks),
    12: (18, thumbs), 13: (18, nav("first")), 14: (18, nav("prev")), 15: (18, nav("next")), 16: (18, nav("last")),
    17: (18, actual_size), 18: (18, fit_page), 19: (18, fit_width), 20: (18, binoculars), 21: (18, Canvas.hand),
    22: (18, lambda c: c.magnifier(18, "+")), 23: (18, lambda c: c.magnifier(18, "-")),
    24: (18, lambda c: (c.ibeam(6, 2, 15), [c.line(10, y, 15, y, GREY) for y in (5, 8, 11, 14)])),
    25: (18, note), 26: (18, link), 27: (18, column_thread), 28: (14, page_number),
    29: (14, lambda c: c.magnifier(14, None)), 30: (14, pages_layout("none")), 31: (18, page_arrow("up")),
    32: (18, page_arrow("down")), 33: (18, rotate), 34: (16, arrow_only("down")), 35: (16, arrow_only("up")),
    36: (16, arrow_only("left")), 37: (16, arrow_only("right")), 38: (14, pages_layout("column")),
    39: (14, splitter), 40: (10, page_number), 41: (10, lambda c: c.magnifier(10, None)),
    42: (10, pages_layout("none")), 43: (10, splitter), 44: (18, leave_window), 45: (10, pages_layout("column")),
    46: (10, pages_layout("single")), 47: (10, pages_layout("two")), 48: (18, folder), 49: (18, disk),
    50: (18, envelope), 51: (18, question), 52: (18, printer), 53: (18, trash), 54: (18, marquee),
    55: (18, lambda c: c.magnifier(18, None)), 56: (14, pages_layout("single")), 57: (14, pages_layout("two")),
    58: (18, button_face),
}


def standard_picture(index):
    size, paint = STANDARD_PICTURES[index]
    return bmp_file(draw(size, paint), size, size)


def icon_file(seed, size=32):
    rows = picture(seed, size, size)
    xor = pack4(rows, size)
    mask = pack1([[0] * size for _ in range(size)], size)
    dib = info_header(size, size * 2, 4, 16, len(xor) + len(mask)) + palette_bytes(PALETTE16) + xor + mask
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(dib), 6 + 16)
    return header + entry + dib


def cursor_file(seed, size=32):
    """A monochrome cursor: an arrow-like wedge with a mark per seed."""
    shape = [[0] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            inside = x <= y // 2 + 1 and y < 20
            mark = 20 <= y < 28 and 4 <= x < 28 and ((x - 4) // 3) < 8 and (seed >> ((x - 4) // 3)) & 1
            shape[y][x] = 1 if inside or mark else 0
    # AND mask: 0 where drawn; XOR: 0 (black) inside, white outline.
    and_rows = [[0 if shape[y][x] else 1 for x in range(size)] for y in range(size)]
    xor_rows = [[0] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            if shape[y][x] and (x == 0 or y == 0 or not shape[y][x - 1] or not shape[y - 1][x]):
                xor_rows[y][x] = 1
    xor = pack1(xor_rows, size)
    andm = pack1(and_rows, size)
    dib = info_header(size, size * 2, 1, 2, len(xor) + len(andm)) + palette_bytes([(0, 0, 0), (255, 255, 255)])
    dib += xor + andm
    header = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 1, len(dib), 6 + 16)  # hotspot 1,1
    return header + entry + dib


def about_picture(width, height, credits):
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            if credits:
                c = 15 if ((x // 20) + (y // 20)) % 2 else 11
            else:
                band = (y * 6) // height
                c = [15, 7, 14, 6, 7, 15][band]
                if (x - 2 * y) % 97 == 0:
                    c = 4
            row.append(c)
        rows.append(row)
    return bmp_file(rows, width, height)


# ---------------------------------------------------------------- contents

FRAMEWORK_IDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "framework", "include",
                             "fw_ids.h")


def numbered_names(path, prefix):
    """The numbers a list of the code names ("#define PREFIXKEY NUMBER"), by key."""
    ids = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            m = re.match(r"#define %s(\w+) (\d+)\s*$" % prefix, line)
            if m:
                ids[m.group(1)] = int(m.group(2))
    if not ids:
        sys.exit("make_resources.py: no numbers in %s" % path)
    return ids


FW = numbered_names(FRAMEWORK_IDS, "FW_")

# The frames' resource sets (QS_FRAME_ and the key in qs_resource_ids.h): the
# main frame's and the document frames' menu, accelerators, icon and
# string; and the program's own icon.
FRAME_IDS = {
    "MAIN": 1,
    "DOC": 2,
}
FRAME = FRAME_IDS
PROGRAM_ICON = 3

# The menu commands, by the names the code and the tests know them by
# (QS_CMD_ and the key in qs_resource_ids.h); the framework's own commands
# come from its list.
COMMANDS = {
    "FIND_AGAIN": 32667,
    "HELP": 32668,
    "CASCADE": 32669,
    "TILE_HORIZONTAL": 32670,
    "TILE_VERTICAL": 32671,
    # The about box's own command: its picture shows the credits and back.
    "ABOUT_CREDITS": 232,
    "COPY": FW["CMD_COPY"],
    "CUT": FW["CMD_CUT"],
    "PASTE": FW["CMD_PASTE"],
    "UNDO": FW["CMD_UNDO"],
    "EXIT": FW["CMD_EXIT"],
    "HELP_INDEX": FW["CMD_HELP_INDEX"],
}
CMD = COMMANDS

# Program's own resources: the strings the code names (QS_PROGRAM_STR_ and
# the key in qs_resource_ids.h), then their texts.
PROGRAM_STRING_IDS = {
    "OEM_SECTION": 4,
    "OEM_KEY": 5,
    "ABOUT_PICTURE": 6,
    "PICTURE_TYPE": 7,
    "BAD_MODULE": 31,
    "PROGRAM_TITLE": 32,
}
PSTR = PROGRAM_STRING_IDS
PROGRAM_STRINGS = {
    PSTR["OEM_SECTION"]: "Oem",
    PSTR["OEM_KEY"]: "oem%d",
    PSTR["ABOUT_PICTURE"]: "AboutDIB",
    PSTR["PICTURE_TYPE"]: "DIB",
    PSTR["BAD_MODULE"]: "An Quillon DLL could not be loaded or is the wrong version.",
    PSTR["PROGRAM_TITLE"]: "Quillon",
}

# Cursor resources of the program: the standard cursor's number that the
# system procedures are asked for, and its resource.
PROGRAM_CURSORS = [(1, 296), (33, 255), (34, 18330), (35, 18331), (1000, 18308), (1001, 286), (1002, 200),
                   (1003, 202), (1004, 203), (1005, 201), (1008, 249), (1011, 18315), (1012, 204), (1100, 245),
                   (1111, 266), (1113, 267), (1114, 269), (1115, 268), (1116, 282), (1117, 281), (1118, 280),
                   (1119, 288), (1201, 287), (1202, 18310), (1203, 18311), (1204, 18312), (1205, 18313),
                   (1206, 18314), (1207, 18316), (1208, 18328), (1209, 18327), (1210, 18326), (1211, 18325),
                   (1212, 18329), (1213, 18332)]

# The 59 standard images, in the order of their numbers 0..58.
PROGRAM_BITMAPS = [204, 205, 206, 207, 292, 208, 209, 254, 239, 240, 232, 233, 234, 235, 236, 237, 238, 241, 242,
                   243, 244, 223, 225, 226, 227, 228, 229, 18342, 218, 217, 252, 18350, 18349, 18348, 18322, 18323,
                   103, 18321, 18360, 18324, 18339, 18338, 18340, 18341, 18343, 18344, 18345, 18346, 18347, 18351,
                   18355, 18352, 18354, 18353, 18357, 18356, 18361, 18362, 18318]

MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
          "November", "December"]
DAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"]

# The language module's strings come in three sets that must not meet: the
# shell's own strings, read by their numbers; the viewer core's strings n,
# which its string loader reads at UI_BASE + n; and the error texts.
UI_BASE = 13250
ERROR_TEXT_BASE = 13750

# The shell's strings the code and the tests name (QS_STR_ and the key in
# qs_resource_ids.h); the texts are in LANGUAGE_STRINGS.
STRING_IDS = {
    "TITLE": FRAME["MAIN"],
    "VERSION": 8,
    "OUT_OF_MEMORY": 11,
    "NO": 14,
    "PRODUCT": 15,
    "LANGUAGE_CODE": 27,
    "LEFT_MARGIN_RANGE": 39,
    "TOP_MARGIN_RANGE": 40,
    "RIGHT_MARGIN_RANGE": 41,
    "BOTTOM_MARGIN_RANGE": 42,
    "OF": 43,
    "NO_CLIPBOARD_VIEWER": 44,
    "REPLACE_PAST_END": 46,
    "RESTART": 54,
    "FONT_MANAGER_NOTE": 55,
    "LAST_BEFORE_FIRST": 64,
    "FIRST_PAGE_RANGE": 65,
    "LAST_PAGE_RANGE": 66,
    "YES": 70,
    "ALLOWED": 91,
    "NOT_ALLOWED": 92,
    "NUMBER": 16384,
    "VALUE_RANGE": 16385,
    "GREEK_RANGE": 16388,
    "ZOOM_RANGE": 16389,
    "PAGE_RANGE": 16392,
    "MAGNIFICATION_RANGE": 16393,
    "KEEP_ONE_PAGE": 16400,
    "ARTICLE_ZOOM_RANGE": 16415,
    "PDF_FILTER": 16657,
    "MARGINS_IN": 16661,
    "REPLACE_PAGES_OF": 16663,
    "PDF_ALL_FILTER": 16664,
    "WITH_PAGES_FROM": 16665,
    "ABOUT_GRAPHICS": 16705,
    "ABOUT_FONT_MANAGER": 16706,
    "ABOUT_PRODUCT": 16707,
    "PLEASE_WAIT": 16710,
    "ABOUT_FONT_SERVER": 16712,
    "ABOUT_MODEL": 16727,
    "PLUG_IN_FOLDER": 16729,
    "PLUG_IN_EXTENSION": 16730,
    "PASSWORD_PROMPT": 18200,
    "NO_SECURITY": 18201,
    "SECURITY_CHANGE": 18202,
    "PERMISSIONS_PROMPT": 18203,
    "FIND_AGAIN": 18206,
    "FIND": 18207,
    "PRINTER_SETUP": 18250,
    "PRINTER_DRIVER": 18251,
    "NO_PRINTER": 18252,
    "PRINTER_START": 18253,
    "PRINTER_REFUSED": 18254,
    "PRINTER_NAME": 18255,
    "PRINTER_DRAWING": 18257,
    "PRINTER_ERROR": 18258,
    "PRINTER_NOT_FOUND": 18259,
    "PRINTER_INFO": 18260,
    "MAKER_NAME": 18261,
    "PRINTER_FONT": 18262,
    "PRINTER_CHANGED": 18263,
    "PRINTER_CJK_IMAGE": 18264,
    "MONTH_NAMES": 20000,
    "SHORT_MONTH_NAMES": 20012,
    "DAY_NAMES": 20024,
    "SHORT_DAY_NAMES": 20031,
    "ABOUT_TEXT": 20038,
    "OLD_WINDOWS": 20039,
    "END_SESSION_MODAL": 20043,
    "END_SESSION_BUSY": 20044,
    "END_SESSION_DOCUMENT": 20045,
    "HELP_GUIDE": 61204,
    "HELP_START": 61205,
    "HELP_KEYS": 61206,
    "HELP_FONTS": 61207,
    "HELP_MAKER": 61208,
    "HELP_NEWS": 61209,
    "HELP_VIEWER": 61210,
    "HELP_CREATE": 61211,
    "HELP_TOOLS": 61212,
    "HELP_PRINTER": 61213,
    "HELP_README": 61214,
    "PRINT_ON": 61504,
    "PRINT_PAGE": 61507,
    "PRINT_FILE_CAPTION": 61509,
    "PRINT_FILE_FILTER": 61510,
    "PRINT_FAILED": 61702,
}
STR = STRING_IDS

# The shell's own strings (its messages, dialogs, about box, print job and
# the framework's command prompts), read by their numbers.
LANGUAGE_STRINGS = {
    STR["TITLE"]: "Quillon",
    FRAME["DOC"]: "\nDocument",
    STR["VERSION"]: "2.2",
    STR["OUT_OF_MEMORY"]: "There is not enough memory to complete the operation.",
    STR["NO"]: "No",
    STR["PRODUCT"]: "Quillon Viewer",
    STR["LANGUAGE_CODE"]: "ENU",
    # Number messages: the message, then the range of 16385 after it.
    STR["LEFT_MARGIN_RANGE"]: "The left margin is out of range. ",
    STR["TOP_MARGIN_RANGE"]: "The top margin is out of range. ",
    STR["RIGHT_MARGIN_RANGE"]: "The right margin is out of range. ",
    STR["BOTTOM_MARGIN_RANGE"]: "The bottom margin is out of range. ",
    STR["OF"]: "of",
    STR["NO_CLIPBOARD_VIEWER"]: "The clipboard viewer could not be started.",
    STR["REPLACE_PAST_END"]: "The pages to replace run past the end of the document.",
    STR["RESTART"]: "The change takes effect when the program is started again.",
    STR["FONT_MANAGER_NOTE"]: "The font manager changed its fonts. Documents show them when they are opened again.",
    STR["LAST_BEFORE_FIRST"]: "The last page comes before the first page.",
    STR["FIRST_PAGE_RANGE"]: "The first page must lie between 1 and the number of pages.",
    STR["LAST_PAGE_RANGE"]: "The last page must lie between 1 and the number of pages.",
    STR["YES"]: "Yes",
    STR["ALLOWED"]: "Allowed",
    STR["NOT_ALLOWED"]: "Not allowed",
    STR["NUMBER"]: "%1",
    STR["VALUE_RANGE"]: "Enter a value from %1 to %2.",
    STR["GREEK_RANGE"]: "The greeking threshold is out of range. ",
    STR["ZOOM_RANGE"]: "The default magnification is out of range. ",
    STR["PAGE_RANGE"]: "The page number is out of range. ",
    STR["MAGNIFICATION_RANGE"]: "The magnification is out of range. ",
    STR["KEEP_ONE_PAGE"]: "A document must keep at least one page.",
    STR["ARTICLE_ZOOM_RANGE"]: "The maximum article magnification is out of range. ",
    STR["PDF_FILTER"]: "PDF Files (*.pdf)|*.pdf|",
    STR["MARGINS_IN"]: "Margins in %s",
    STR["REPLACE_PAGES_OF"]: "Replace pages of",
    STR["PDF_ALL_FILTER"]: "PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*|",
    STR["WITH_PAGES_FROM"]: "With pages from",
    STR["ABOUT_GRAPHICS"]: "Graphics library %d.%d",
    STR["ABOUT_FONT_MANAGER"]: "Font manager %1",
    STR["ABOUT_PRODUCT"]: "%1",
    STR["PLEASE_WAIT"]: "Please wait...",
    STR["ABOUT_FONT_SERVER"]: "Font server %1",
    STR["ABOUT_MODEL"]: "Document model %d.%d",
    STR["PLUG_IN_FOLDER"]: "plug_ins",
    STR["PLUG_IN_EXTENSION"]: "qpi",
    STR["PASSWORD_PROMPT"]: "is protected. Enter the password to open it:",
    STR["NO_SECURITY"]: "No Security",
    STR["SECURITY_CHANGE"]: "Changing the security method removes the current security settings. Go on?",
    STR["PERMISSIONS_PROMPT"]: "Enter the permissions password:",
    STR["FIND_AGAIN"]: "Find Again",
    STR["FIND"]: "Find",
    STR["PRINTER_SETUP"]: "The printer could not be set up.",
    STR["PRINTER_DRIVER"]: "The printer driver could not be loaded.",
    STR["NO_PRINTER"]: "No printer is installed. Install a printer first.",
    STR["PRINTER_START"]: "The printer could not be started.",
    STR["PRINTER_REFUSED"]: "Quillon does not print to this printer. Choose another printer.",
    STR["PRINTER_NAME"]: "Quillon PDF Printer",
    STR["PRINTER_DRAWING"]: "The printer could not be drawn on.",
    STR["PRINTER_ERROR"]: "A printer error occurred.",
    STR["PRINTER_NOT_FOUND"]: "The printer was not found.",
    STR["PRINTER_INFO"]: "The printer could not be asked for its information.",
    STR["MAKER_NAME"]: "Quillon PDF Maker",
    STR["PRINTER_FONT"]: "A font could not be sent to the printer. The pages are printed with a substitute font.",
    STR["PRINTER_CHANGED"]: "The default printer changed after Quillon started. Start Quillon again to set up that printer.",
    STR["PRINTER_CJK_IMAGE"]: "Pages with composite fonts cannot be printed as an image above 1200 dpi. Choose a lower resolution.",
    STR["ABOUT_TEXT"]: "Drawn, written and built by the Quillon team.",
    STR["OLD_WINDOWS"]: "Quillon needs a newer version of Windows.",
    STR["END_SESSION_MODAL"]: "Close the open dialog box before ending the session.",
    STR["END_SESSION_BUSY"]: "Quillon is busy and cannot quit now.",
    STR["END_SESSION_DOCUMENT"]: "A document could not be closed.",
    # The help documents, beside the program: kind 0 to 10.
    STR["HELP_README"]: "Help\\ReadMe.pdf",
    STR["HELP_START"]: "Help\\Start.pdf",
    STR["HELP_GUIDE"]: "Help\\Guide.pdf",
    STR["HELP_NEWS"]: "Help\\News.pdf",
    STR["HELP_VIEWER"]: "Help\\Viewer.pdf",
    STR["HELP_KEYS"]: "Help\\Keys.pdf",
    STR["HELP_TOOLS"]: "Help\\Tools.pdf",
    STR["HELP_CREATE"]: "Help\\Create.pdf",
    STR["HELP_MAKER"]: "Help\\Maker.pdf",
    STR["HELP_PRINTER"]: "Help\\Printer.pdf",
    STR["HELP_FONTS"]: "Help\\Fonts.pdf",
    STR["PRINT_ON"]: "on %1",
    STR["PRINT_PAGE"]: "Page %1",
    # Printing to a file: the file dialog's caption and filter.
    STR["PRINT_FILE_CAPTION"]: "Print to File",
    STR["PRINT_FILE_FILTER"]: "Printer Files (*.prn)|*.prn|All Files (*.*)|*.*|",
    STR["PRINT_FAILED"]: "The document could not be printed.",
    # Framework command prompts: prompt, newline, tool tip.
    CMD["FIND_AGAIN"]: "Repeats the last search\nFind Again",
    CMD["HELP"]: "Opens the help document\nHelp",
    CMD["CASCADE"]: "Arranges the windows overlapping\nCascade",
    CMD["TILE_HORIZONTAL"]: "Arranges the windows one above another\nTile Horizontally",
    CMD["TILE_VERTICAL"]: "Arranges the windows side by side\nTile Vertically",
    FW["STR_IDLE_MESSAGE"]: "Ready",
    CMD["COPY"]: "Copies the selection\nCopy",
    CMD["CUT"]: "Cuts the selection\nCut",
    CMD["PASTE"]: "Pastes the clipboard\nPaste",
    CMD["UNDO"]: "Undoes the last change\nUndo",
    CMD["EXIT"]: "Quits the program\nExit",
    CMD["HELP_INDEX"]: "Opens the help document\nHelp",
}
for i, name in enumerate(MONTHS):
    LANGUAGE_STRINGS[STR["MONTH_NAMES"] + i] = name
    LANGUAGE_STRINGS[STR["SHORT_MONTH_NAMES"] + i] = name[:3]
for i, name in enumerate(DAYS):
    LANGUAGE_STRINGS[STR["DAY_NAMES"] + i] = name
    LANGUAGE_STRINGS[STR["SHORT_DAY_NAMES"] + i] = name[:3]

VIEWER_STRING_IDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "viewer", "include",
                                 "qv_string_ids.h")

# The viewer core's strings that the viewer and the shell name (QV_STR_ and
# the key in the viewer's list: the number n, read at UI_BASE + n).
UI = numbered_names(VIEWER_STRING_IDS, "QV_STR_")

# The viewer core's strings n (read at UI_BASE + n). Plain menu items hold
# their title, then optionally "|", modifier letters (c Control, s Shift),
# "-" and the key; menus and submenus use their whole string.
UI_STRINGS = {
    # Help texts of the menu items and tool buttons: status-bar prompts and
    # tool tips.
    UI["TIP_PRINT"]: "Print the document",
    UI["TIP_PAGE_ONLY"]: "Show the page only",
    UI["TIP_SHOW_BOOKMARKS"]: "Show the bookmarks and the page",
    UI["TIP_SHOW_THUMBS"]: "Show the thumbnails and the page",
    UI["TIP_FIRST_PAGE"]: "Go to the first page",
    UI["TIP_PREV_PAGE"]: "Go to the previous page",
    UI["TIP_NEXT_PAGE"]: "Go to the next page",
    UI["TIP_LAST_PAGE"]: "Go to the last page",
    UI["TIP_GO_BACK"]: "Go back to the previous view",
    UI["TIP_GO_FORWARD"]: "Go forward to the next view",
    UI["TIP_ACTUAL_SIZE"]: "Show the page at its actual size",
    UI["TIP_FIT_PAGE"]: "Fit the page in the window",
    UI["TIP_FIT_WIDTH"]: "Fit the page's width in the window (Ctrl: its visible width)",
    UI["TIP_FIND"]: "Find text in the document",
    UI["TIP_HAND"]: "Hand: drag to move the page",
    UI["TIP_NOTE"]: "Note: click or drag to add a note",
    UI["TIP_LINK"]: "Link: drag to make a link, with Ctrl over text",
    UI["TIP_ZOOM_IN"]: "Zoom in: click or drag out an area",
    UI["TIP_ZOOM_OUT"]: "Zoom out: click to reduce",
    UI["TIP_SELECT_TEXT"]: "Select text: drag over the words",
    UI["TIP_SELECT_GRAPHICS"]: "Select graphics: drag out an area",
    UI["TIP_ARTICLE"]: "Article: drag out the boxes of an article",
    UI["TIP_SAVE"]: "Save the changes to the document",
    UI["TIP_SAVE_AS"]: "Save the document under a new name",
    UI["TIP_CLOSE"]: "Close the document",
    UI["TIP_QUIT"]: "Quit the program",
    UI["TIP_CLOSE_ALL"]: "Close all documents",
    UI["TIP_ARTICLES"]: "Read the articles of the document",
    UI["TIP_FULL_SCREEN"]: "Show the pages on the whole screen",
    # Alert buttons and messages.
    UI["OK"]: "OK",
    UI["CANCEL"]: "Cancel",
    UI["YES"]: "Yes",
    UI["NO"]: "No",
    34: "An internal error occurred (%s).",
    UI["WRONG_PASSWORD"]: "The password is not correct.",
    UI["NEWER_FORMAT"]: "This document was made for a newer version of the format. Some of it may not show correctly.",
    UI["NEWER_VERSION"]: "This document was made for a newer version of the format; its pages cannot be taken.",
    UI["SECURED"]: "This document is secured against this change.",
    UI["NEWER_FORMAT_SILENCE"]: ("This document was made for a newer version of the format, and some of it may not show. "
         "Stop warning about it for this document?"),
    UI["WARNINGS_SILENCE"]: "Some of this document may not show correctly. Stop warning about it for this document?",
    UI["REPAIRED"]: ("This file is damaged and has been repaired: some of it may be missing. "
                     "Saving writes the repaired file."),
    UI["SECURITY_HANDLER_NAME"]: "Standard Security",
    # The Window menu's retitled items.
    UI["RETITLE_HIDE_TOOL_BAR"]: "Hide &Tool Bar",
    UI["RETITLE_SHOW_TOOL_BAR"]: "Show &Tool Bar",
    UI["RETITLE_SHOW_CLIPBOARD"]: "Show C&lipboard",
    UI["RETITLE_HIDE_CLIPBOARD"]: "Hide C&lipboard",
    UI["SAME_DOC"]: "The pages cannot come from the document itself. Choose another file.",
    # Plug-ins at start-up: formats with the plug-in's name.
    UI["PHASE_ERROR"]: "The plug-in %s failed and was unloaded: ",
    49: "Starting %s...",
    50: "Connecting %s...",
    51: "Publishing the tables of %s...",
    52: "Loading %s...",
    UI["PLUG_INS_SKIPPED"]: "The Shift key is down: no plug-ins are loaded.",
    UI["NO_ANNOT_HANDLER"]: "This annotation is of type %s, which this program cannot show or change.",
    # The tools' Tools-menu items (at most 24 characters).
    UI["TOOL_HAND"]: "&Hand",
    UI["TOOL_ZOOM_IN"]: "Zoom &In",
    UI["TOOL_ZOOM_OUT"]: "Zoom &Out",
    UI["TOOL_SELECT_TEXT"]: "&Select Text",
    UI["TOOL_SELECT_GRAPHICS"]: "Select &Graphics",
    UI["CANNOT_OPEN"]: "The file %s could not be opened.",
    61: "The view type %s is not known.",
    UI["NO_ACTION_HANDLER"]: "No handler is registered for actions of type %s.",
    # The zoom pop-up.
    UI["ZOOM_25"]: "25%",
    UI["ZOOM_50"]: "50%",
    UI["ZOOM_75"]: "75%",
    UI["ZOOM_100"]: "100%",
    UI["ZOOM_125"]: "125%",
    UI["ZOOM_150"]: "150%",
    UI["ZOOM_200"]: "200%",
    UI["ZOOM_400"]: "400%",
    UI["ZOOM_800"]: "800%",
    78: "%d%%",
    UI["PASSWORDS_DIFFER"]: "The passwords do not match. Type the password again.",
    UI["PASSWORD_NOT_CONFIRMED"]: "The password was not confirmed. The settings dialog stays open.",
    # Finding text and notes.
    UI["NO_NEXT_NOTE"]: "There are no more notes in this document.",
    UI["NO_NOTE_AFTER_NOTE"]: "There are no more notes after the selected note.",
    UI["WRAP_FORWARD"]: "The end of the document was reached. Go on from the beginning?",
    UI["WRAP_BACKWARD"]: "The beginning of the document was reached. Go on from the end?",
    UI["TEXT_NOT_FOUND"]: "The text \"%s\" was not found.",
    UI["NO_MORE_TEXT"]: "No more of \"%s\" was found.",
    # The fonts dialog: unknown values, encodings, font types.
    UI["FONT_UNKNOWN"]: "Not given",
    UI["FONT_ENCODINGS"]: "Built-in",
    95: "MacRoman",
    96: "MacExpert",
    97: "WinAnsi",
    98: "Standard",
    UI["UNKNOWN_TYPE"]: "Unknown",
    UI["FONT_TYPES"]: "Type 1",
    101: "Multiple Master",
    102: "Type 3",
    103: "TrueType",
    104: "Type 0",
    105: "CID Type 0",
    UI["NO_ITEM"]: "(unknown)",
    UI["FONT_EMBEDDED"]: "Embedded",
    UI["FONT_SUBSET"]: "Subset",
    # The File menu.
    UI["MENU_FILE"]: "&File",
    UI["ITEM_OPEN"]: "&Open...|c-O",
    UI["ITEM_CLOSE"]: "&Close|c-W",
    UI["MENU_DOC_INFO"]: "&Document Info",
    UI["ITEM_GENERAL_INFO"]: "&General...",
    UI["ITEM_FONTS_INFO"]: "&Fonts...",
    UI["ITEM_OPEN_INFO"]: "&Open Info...",
    UI["ITEM_SECURITY_INFO"]: "&Security...",
    UI["ITEM_PRINT"]: "&Print...|c-P",
    UI["ITEM_PAGE_SETUP"]: "Print Set&up...",
    UI["ITEM_QUIT"]: "E&xit",
    # The Edit menu, the edit pop-up and the page view's context menu.
    UI["MENU_EDIT"]: "&Edit",
    UI["ITEM_UNDO"]: "&Undo|c-Z",
    UI["ITEM_CUT"]: "Cu&t|c-X",
    UI["ITEM_COPY"]: "&Copy|c-C",
    UI["ITEM_PASTE"]: "&Paste|c-V",
    UI["ITEM_CLEAR"]: "Cle&ar",
    UI["ITEM_SELECT_ALL"]: "Select A&ll|c-A",
    UI["ITEM_PROPERTIES"]: "P&roperties...",
    UI["MENU_PREFS"]: "P&references",
    UI["ITEM_GENERAL_PREFS"]: "&General...|c-K",
    UI["ITEM_NOTE_PREFS"]: "&Notes...",
    UI["ITEM_FULL_SCREEN_PREFS"]: "&Full Screen...",
    # The View menu.
    UI["MENU_VIEW"]: "&View",
    UI["ITEM_ACTUAL_SIZE"]: "&Actual Size|c-1",
    UI["ITEM_FIT_PAGE"]: "Fit &Page|c-048",
    UI["ITEM_FIT_WIDTH"]: "Fit &Width|c-2",
    UI["ITEM_FIT_VISIBLE"]: "Fit &Visible|c-3",
    UI["ITEM_FULL_SCREEN"]: "F&ull Screen|c-L",
    UI["ITEM_ZOOM_TO"]: "&Zoom To...|c-M",
    UI["ITEM_FIRST_PAGE"]: "&First Page",
    UI["ITEM_PREV_PAGE"]: "P&revious Page",
    UI["ITEM_NEXT_PAGE"]: "&Next Page",
    UI["ITEM_LAST_PAGE"]: "&Last Page",
    UI["ITEM_GO_TO_PAGE"]: "&Go To Page...|cs-N",
    UI["ITEM_ARTICLE_THREADS"]: "Art&icles...",
    UI["ITEM_GO_BACK"]: "Go &Back",
    UI["ITEM_GO_FORWARD"]: "Go Forwar&d",
    UI["ITEM_PAGE_ONLY"]: "Page &Only",
    UI["ITEM_SHOW_BOOKMARKS"]: "Boo&kmarks and Page",
    UI["ITEM_SHOW_THUMBS"]: "T&humbnails and Page",
    # The Tools, Extensions, Window and Help menus.
    UI["MENU_TOOLS"]: "&Tools",
    UI["ITEM_FIND"]: "&Find...|c-F",
    UI["ITEM_FIND_AGAIN"]: "Find &Again",
    UI["ITEM_FIND_NEXT_NOTE"]: "Find Ne&xt Note",
    UI["MENU_EXTENSIONS"]: "E&xtensions",
    UI["MENU_WINDOW"]: "&Window",
    UI["ITEM_SHOW_HIDE_TOOL_BAR"]: "Hide &Tool Bar",
    UI["ITEM_SHOW_HIDE_CLIPBOARD"]: "Show C&lipboard",
    UI["ITEM_CASCADE"]: "&Cascade",
    UI["ITEM_TILE_HORIZONTAL"]: "Tile &Horizontally",
    UI["ITEM_TILE_VERTICAL"]: "Tile &Vertically",
    UI["ITEM_CLOSE_ALL"]: "Close &All|cs-W",
    UI["MENU_HELP"]: "&Help",
    UI["MENU_USING_EXTENSIONS"]: "Using &Extensions",
    UI["ITEM_ABOUT"]: "&About Quillon...",
    UI["MENU_ABOUT_EXTENSIONS"]: "About E&xtensions",
    # Units: short (status line), long and titled (dialogs).
    UI["UNIT_ABBREVIATIONS"]: "pt",
    170: "in",
    171: "mm",
    172: "points",
    173: "inches",
    174: "millimetres",
    UI["UNIT_NAMES"]: "Points",
    176: "Inches",
    177: "Millimetres",
    # The recent-file placeholder, retitled as files are opened.
    UI["ITEM_RECENT_FILE1"]: "Recent File",
    UI["PAGE_LABEL"]: "%d of %d",
    # Shortcut texts of the menus.
    UI["KEY_CTRL"]: "Ctrl+",
    UI["KEY_SHIFT"]: "Shift+",
    UI["KEY_ALT"]: "Alt+",
    UI["KEY_ENTER"]: "Enter",
    UI["KEY_TAB"]: "Tab",
    UI["KEY_ESC"]: "Esc",
    UI["KEY_DELETE"]: "Del",
    UI["HELP_MISSING"]: "The help file could not be found. Do you want to look for it?",
    # Page layouts.
    UI["SINGLE_PAGE"]: "Single Page",
    UI["CONTINUOUS"]: "Continuous",
    UI["CONTINUOUS_FACING"]: "Continuous - Facing",
    UI["NOTE_CAPTION"]: "Note Properties",
    UI["OTHER_CAPTION"]: "Annotation Properties",
    UI["NO_ACTION"]: "None",
    UI["ARTICLE_NUMBERED"]: "Article %d",
    UI["OPEN_TITLE"]: "Open",
    # Preferences.
    UI["ALWAYS_VISIBLE"]: "Always visible",
    UI["HIDDEN_AFTER_DELAY"]: "Hidden after a delay",
    UI["ALWAYS_HIDDEN"]: "Always hidden",
    208: ("This document is optimized for fast web view. Saving changes to it in place removes the optimization. "
          "Save anyway?"),
    UI["USE_SYSTEM_FONTS"]: "Use system fonts",
    UI["USE_FONT_SERVER"]: "Use the font server",
    UI["FONTS_AUTOMATIC"]: "Automatic",
    UI["NO_HANDLER"]: "This action type has no handler.",
    # Action types.
    UI["GO_TO_VIEW"]: "Go to View",
    219: "Show or Hide a Field",
    220: "Open File",
    221: "Read Article",
    # Magnifications.
    UI["FIXED"]: "Fixed",
    UI["FIT_RECT"]: "Fit Rectangle",
    UI["FIT_PAGE"]: "Fit Page",
    UI["FIT_HEIGHT"]: "Fit Height",
    UI["FIT_WIDTH"]: "Fit Width",
    UI["FIT_VISIBLE"]: "Fit Visible",
    UI["INHERIT_ZOOM"]: "Inherit Zoom",
    UI["ZOOM_DEFAULT"]: "Default",
    # Colours.
    UI["BLACK"]: "Black",
    UI["WHITE"]: "White",
    UI["RED"]: "Red",
    UI["GREEN"]: "Green",
    UI["BLUE"]: "Blue",
    UI["CYAN"]: "Cyan",
    UI["MAGENTA"]: "Magenta",
    UI["YELLOW"]: "Yellow",
    UI["OTHER_COLOR"]: "Other Color...",
    UI["EXTRACT_NUMBER"]: " - ",
    UI["DESTINATION"]: "Destination: ",
    # Questions before deleting and changing.
    UI["DELETE_PAGES_ASK"]: "Delete the selected pages?",
    242: "Delete the selected bookmarks?",
    243: "Delete the selected note?",
    244: "Delete the selected link?",
    245: "Delete the selected annotation?",
    246: "Set the selected bookmark's destination to the current view?",
    UI["DELETE_THUMBS"]: "Delete all thumbnails of this document?",
    # The notes file: its title and the labels of its pages and notes.
    248: "Notes from ",
    249: " (summary)",
    250: "Page %d",
    251: "Note %d",
    252: " by %s",
    253: ", %s",
    254: "Notes",
    # Extracting, inserting and replacing pages.
    UI["EXTRACT_PREFIX"]: "Pages from ",
    UI["EXTRACT_SUFFIX"]: " (extract)",
    UI["NO_NOTES"]: "This document has no notes to export.",
    258: "This document has been changed and saved many times. Save it with Save As to make it smaller.",
    UI["CHOOSE_FILE"]: "Choose the file to open",
    UI["REPLACE_TITLE"]: "Replace Pages With",
    UI["REPLACE_BUTTON"]: "Replace",
    UI["INSERT_TITLE"]: "Insert Pages From",
    UI["INSERT_BUTTON"]: "Select",
    265: "Export",
    # The Article tool.
    UI["BEAD_DELETE_ASK"]: "Delete only the selected bead, or the whole article?",
    UI["ARTICLE_TOO_SMALL"]: "The article box is too small. Drag out a larger rectangle.",
    UI["ARTICLE"]: "Article",
    UI["BEAD"]: "Bead",
    # Actions.
    271: "Edit Destination",
    272: "Select File...",
    273: "Choose the file this action opens.",
    UI["CONFIRM_CUSTOM"]: "The open action is of type %s. Changing the page or magnification here replaces it. Go on?",
    UI["OPEN_BUTTON"]: "Open",
    UI["EXTRACT_SECURED"]: "The extracted pages do not keep this document's security. Go on?",
    280: "Export Notes",
    281: "Import Notes",
    UI["UNTITLED"]: "Untitled",
    283: "Save a Copy",
    284: "Save As",
    # What each magnification does.
    286: "Keeps the magnification of the current view",
    287: "Shows the rectangle of the current view",
    288: "Fits the whole page in the window",
    289: "Fits the page's height in the window",
    290: "Fits the page's width in the window",
    291: "Fits the visible part of the page's width in the window",
    292: "Keeps the magnification the reader has",
    UI["SET_ACTION"]: "Set Action",
    UI["SET_LINK"]: "Set Link",
    UI["SAME_VIEW"]: "The view has not changed. Make the link go to the view where it is?",
    # The File menu's save items and the Document menu.
    UI["ITEM_SAVE"]: "&Save|c-S",
    UI["ITEM_SAVE_AS"]: "Save &As...|cs-S",
    UI["ITEM_CROP_PAGES"]: "&Crop Pages...",
    UI["ITEM_ROTATE_PAGES"]: "&Rotate Pages...",
    UI["ITEM_INSERT_PAGES"]: "&Insert Pages...",
    UI["ITEM_EXTRACT_PAGES"]: "&Extract Pages...",
    UI["ITEM_REPLACE_PAGES"]: "Re&place Pages...",
    UI["ITEM_DELETE_PAGES"]: "&Delete Pages...",
    UI["ITEM_NEW_BOOKMARK"]: "&New Bookmark|c-B",
    UI["ITEM_SET_BOOKMARK_DEST"]: "&Set Bookmark Destination",
    UI["ITEM_CREATE_ALL_THUMBS"]: "Create All &Thumbnails",
    UI["ITEM_DELETE_ALL_THUMBS"]: "De&lete All Thumbnails",
    UI["ITEM_IMPORT_NOTES"]: "&Notes...",
    UI["ITEM_EXPORT_NOTES"]: "&Notes...",
    UI["ITEM_CREATE_NOTES_FILE"]: "&Create Notes File...",
    # Links.
    UI["THIN"]: "Thin",
    UI["MEDIUM"]: "Medium",
    UI["THICK"]: "Thick",
    UI["CUSTOM_WIDTH"]: "Custom",
    UI["SOLID"]: "Solid",
    UI["DASHED"]: "Dashed",
    UI["CUSTOM_STYLE"]: "Custom",
    UI["CREATE_LINK"]: "Create Link",
    UI["SAVE_CHANGES"]: "Save changes to \"%s\" before closing?",
    # Confirming page changes: one page, a range, all pages.
    UI["CROP_PAGE"]: "Crop page %d?",
    328: "Crop pages %d to %d?",
    329: "Crop all pages?",
    UI["ROTATE_PAGE"]: "Rotate page %d?",
    331: "Rotate pages %d to %d?",
    332: "Rotate all pages?",
    UI["DELETE_PAGE"]: "Delete page %d?",
    334: "Delete pages %d to %d?",
    335: "Delete all pages?",
    UI["DROP_FILES"]: "Dropped files",
    339: "Select Article...",
    UI["THREAD_HERE"]: "Article: ",
    UI["THREAD_FILE"]: "Article in file: ",
    UI["INVISIBLE_RECT"]: "Invisible Rectangle",
    UI["VISIBLE_RECT"]: "Visible Rectangle",
    UI["HIGHLIGHT_NONE"]: "None",
    UI["INVERT"]: "Invert",
    UI["OUTLINE"]: "Outline",
    UI["INSET"]: "Inset",
    UI["TOOL_LINK"]: "&Link",
    UI["TOOL_ARTICLE"]: "A&rticle",
    UI["TOOL_NOTE"]: "&Note",
    UI["LAYOUT"]: "The view shows the pages in another layout than the document's own. ",
    356: "Choose the article this action reads.",
    357: "Select Article",
    358: "Articles",
    359: "This document has no articles.",
    360: "Read the chosen article",
    UI["NO_TRANSITION"]: "None",
    UI["MENU_IMPORT"]: "&Import",
    UI["MENU_EXPORT"]: "&Export",
    UI["NAMED_PREFIX"]: "Menu item: ",
    368: "Execute Menu Item",
    UI["NONE_IMPORTED"]: "No notes were imported.",
    # Page transitions.
    370: "Wipe Left",
    371: "Wipe Right",
    372: "Wipe Up",
    373: "Wipe Down",
    374: "Split Horizontal In",
    375: "Split Horizontal Out",
    376: "Split Vertical In",
    377: "Split Vertical Out",
    378: "Blinds Vertical",
    379: "Blinds Horizontal",
    380: "Box In",
    381: "Box Out",
    382: "Glitter Right",
    383: "Glitter Down",
    384: "Glitter Right-Down",
    385: "Dissolve",
    386: "Random Transition",
    UI["REPLACE_TRANSITION"]: "Replace",
    UI["MENU_DOCUMENT"]: "&Document",
    UI["ADDING_BEADS"]: "Adding beads: Enter ends the article",
    UI["LOOP_ERROR"]: "An unexpected error occurred. The program goes on.",
    UI["ITEM_SHOW_HIDE_MENU_BAR"]: "Hide &Menu Bar|cs-M",
    UI["LAYOUT_ASK"]: "Make the link anyway?",
    UI["TARGET"]: "Destination: %s",
    UI["ITEM_SINGLE_PAGE"]: "&Single Page",
    UI["ITEM_ONE_COLUMN"]: "&Continuous",
    UI["ITEM_TWO_COLUMNS"]: "Con&tinuous - Facing",
    UI["SET_LINK_BUTTON"]: "Go to the view the link shows, with the scroll bars and zoom, then press Set Link.",
    # The Help menu's documents, kinds 1 to 10.
    UI["ITEM_HELP_DOC1"]: "&Getting Started",
    UI["ITEM_HELP_DOC2"]: "&User Guide",
    UI["ITEM_HELP_DOC3"]: "&What's New",
    UI["ITEM_HELP_DOC4"]: "&Viewer Help",
    UI["ITEM_HELP_DOC5"]: "&Keyboard Help",
    UI["ITEM_HELP_DOC6"]: "&Tools Help",
    UI["ITEM_HELP_DOC7"]: "&Creating PDF Files",
    UI["ITEM_HELP_DOC8"]: "&PDF Maker Help",
    UI["ITEM_HELP_DOC9"]: "P&rinter Help",
    UI["ITEM_HELP_DOC10"]: "&Fonts Help",
    # The shell's question before a launch action starts a program.
    UI["LAUNCH_ASK"]: "The document asks to %s the file %s with the parameters \"%s\". Do you want to go on?",
    # The question before a print writes a file.
    UI["PRINT_FILE_ASK"]: "Printing asks to write the file %s. Do you want to go on?",
}

# Error texts: the prefix of each error context (ERROR_TEXT_BASE + context,
# QV_ERR_CONTEXT_ and the key in the viewer's list; NONE and ALONE have
# none), then the texts of error codes at the first number of their raising
# system's range plus the code's number.
CONTEXT = numbered_names(VIEWER_STRING_IDS, "QV_ERR_CONTEXT_")
ERROR_CONTEXTS = {
    CONTEXT["OPEN"]: "The document could not be opened. ",
    CONTEXT["SAVE"]: "The document could not be saved. ",
    CONTEXT["DRAW"]: "The page could not be drawn completely. ",
    CONTEXT["ANNOT"]: "The annotation could not be changed. ",
    CONTEXT["NOTE"]: "The note could not be changed. ",
    CONTEXT["LINK"]: "The link could not be changed. ",
    CONTEXT["BOOKMARKS"]: "The bookmarks could not be changed. ",
    CONTEXT["ARTICLE"]: "The article could not be read. ",
    CONTEXT["OPEN_INFO"]: "The open information could not be used. ",
    CONTEXT["FILE_SPEC"]: "The file specification could not be read. ",
    CONTEXT["ACTION"]: "The action could not be carried out. ",
    CONTEXT["PICTURE"]: "The picture could not be copied. ",
    CONTEXT["THUMBS"]: "The thumbnails could not be changed. ",
}
# The first number of each raising system's range, by the system's number
# (system 12 has none).
ERROR_STRING_BASES = [11000, 10500, 10750, 11750, 12250, 12000, 10250, 11500, 11250, 12500, 10000, 12750, None,
                      13000]
ERROR_STRINGS = {base: "An error occurred." for base in sorted(b for b in ERROR_STRING_BASES if b is not None)}
ERROR_STRINGS[ERROR_STRING_BASES[0] + 1] = "An error occurred."
ERROR_STRINGS[ERROR_STRING_BASES[1] + 5] = "The file is damaged and could not be read."


def string_table():
    """Every string of the language module by its number; the sets never
    share a number, and every string the code names has its text."""
    for prefix, names, strings in (("QS_STR_", STRING_IDS, LANGUAGE_STRINGS), ("QV_STR_", UI, UI_STRINGS)):
        for name, number in names.items():
            if number not in strings:
                sys.exit("make_resources.py: string %s%s (%d) has no text" % (prefix, name, number))
    table = {}
    for name, strings in (("shell", LANGUAGE_STRINGS), ("core", {UI_BASE + n: t for n, t in UI_STRINGS.items()}),
                          ("error context", {ERROR_TEXT_BASE + n: t for n, t in ERROR_CONTEXTS.items()}),
                          ("error", ERROR_STRINGS)):
        for number, text in strings.items():
            if not 0 <= number <= 65535:
                sys.exit("make_resources.py: %s string %d is out of range" % (name, number))
            if number in table:
                sys.exit("make_resources.py: %s string %d takes a number already used" % (name, number))
            if not text:
                sys.exit("make_resources.py: %s string %d is empty" % (name, number))
            table[number] = text
    return table

# The dialogs, by the names the code and the tests know them by (QS_DLG_ and
# the key in qs_resource_ids.h).
DIALOG_IDS = {
    "ABOUT": 100,
    "GENERAL_PREFS": 102,
    "GO_TO_PAGE": 103,
    "ZOOM_TO": 104,
    "ROTATE_PAGES": 212,
    "DELETE_PAGES": 213,
    "INSERT_PAGES": 214,
    "DOC_INFO": 215,
    "FONTS_INFO": 216,
    "CROP_PAGES": 222,
    "FIND": 257,
    "THUMBNAILS": 259,
    "NOTE_PREFS": 260,
    "SECURITY_INFO": 267,
    "CONFIRM_OPEN_PASSWORD": 271,
    "EXTRACT_PAGES": 272,
    "PASSWORD": 274,
    "REPLACE_PAGES": 276,
    "SECURITY_SETTINGS": 277,
    "SECURITY_METHOD": 278,
    "PRINT": 282,
    "FULL_SCREEN_PREFS": 289,
    "SAVE_AS_OLD": 290,
    "NOTE_PROPS": 1540,
    "ACTION": 1541,
    "LINK_PROPS": 1542,
    "CONFIRM_PERMS_PASSWORD": 1543,
    "ALERT": 18312,
    "ARTICLE_PROPS": 18313,
    "OPEN_INFO": 18314,
    "ARTICLES": 18319,
    "CHOOSE": 18320,
    "SAVE_AS_EXTRA": 18341,
    "PRINTING": 18365,
}
DLG = DIALOG_IDS

# The controls the code and the tests name (QS_CTL_ and the key in
# qs_resource_ids.h): the alert dialog's icon, message and buttons 1 to 3
# (left to right), then the other dialogs' controls; dialogs that share a
# control's meaning share its name.
CONTROL_IDS = {
    "ALERT_BUTTON3": 365,
    "ALERT_BUTTON2": 366,
    "ALERT_BUTTON1": 367,
    "ALERT_MESSAGE": 368,
    "ALERT_ICON": 371,
    # The other dialogs' controls the code and the tests name.
    "ABOUT_PICTURE": 1,
    "ABOUT_VERSION_BUTTON": 240,
    "ABOUT_VERSION_LINE": 254,
    "ABOUT_LABEL": 231,
    "ABOUT_STATUS": 233,
    "ABOUT_OEM_LINE1": 228,
    "ABOUT_OEM_LINE2": 229,
    "ABOUT_OEM_LINE3": 230,
    "ABOUT_TEXT": 403,
    "PREFS_DOWNLOAD": 435,
    "PREFS_OPEN_IN_PLACE": 434,
    "PREFS_GREEK": 220,
    "PREFS_GREEK_THRESHOLD": 221,
    "PREFS_SMOOTH_TEXT": 226,
    "PREFS_LARGE_IMAGES": 218,
    "PREFS_SKIP_DELETE": 222,
    "PREFS_SHOW_ABOUT": 223,
    "PREFS_DICTIONARY": 353,
    "PREFS_PAGE_CACHE": 134,
    "PREFS_SHOW_OPEN": 224,
    "PREFS_FONTS": 216,
    "PREFS_UNITS": 241,
    "PREFS_DEFAULT_ZOOM": 217,
    "PREFS_LAYOUT": 219,
    "PREFS_MAX_ZOOM": 133,
    "GO_TO_PAGE": 222,
    "GO_TO_COUNT": 223,
    "ZOOM_TO": 224,
    "PAGES_ALL": 24,
    "PAGES_RANGE": 23,
    "PAGES_FROM": 25,
    "PAGES_TO": 26,
    "ROTATE_COUNT": 239,
    "ROTATE_CLOCKWISE": 20,
    "ROTATE_COUNTERCLOCKWISE": 22,
    "DELETE_FROM": 15,
    "DELETE_TO": 16,
    "DELETE_COUNT": 17,
    "INSERT_SOURCE": 18,
    "INSERT_COUNT": 28,
    "INSERT_FIRST": 29,
    "INSERT_LAST": 24,
    "INSERT_AT_PAGE": 23,
    "INSERT_AFTER": 20,
    "INSERT_BEFORE": 22,
    "INSERT_PAGE": 25,
    "FILE_PATH": 101,
    "DESC_TITLE": 245,
    "DESC_SUBJECT": 246,
    "DESC_AUTHOR": 116,
    "DESC_KEYWORDS": 250,
    "INFO_CREATOR": 114,
    "INFO_PRODUCER": 115,
    "INFO_CREATED": 117,
    "INFO_MODIFIED": 118,
    "INFO_FILE_SIZE": 119,
    "INFO_FAST_WEB_VIEW": 120,
    "FONTS_LIST": 118,
    "FONTS_NAME": 108,
    "FONTS_TYPE": 109,
    "FONTS_ENCODING": 111,
    "FONTS_USED": 249,
    "FONTS_EMBEDDED": 110,
    "FONTS_LIST_ALL": 305,
    "CROP_LEFT": 29,
    "CROP_LEFT_SPIN": 246,
    "CROP_RIGHT": 30,
    "CROP_RIGHT_SPIN": 247,
    "CROP_TOP": 31,
    "CROP_TOP_SPIN": 244,
    "CROP_BOTTOM": 32,
    "CROP_BOTTOM_SPIN": 245,
    "CROP_COUNT": 28,
    "CROP_HEADING": 242,
    "FIND_TEXT": 255,
    "FIND_CASE": 258,
    "FIND_WORDS": 256,
    "FIND_BACKWARDS": 374,
    "FIND_DOUBLE_BYTE": 136,
    "THUMBS_FRAME": 363,
    "THUMBS_PAGE": 259,
    "NOTE_LABEL": 261,
    "NOTE_COLOUR": 266,
    "NOTE_FONT": 267,
    "NOTE_SIZE": 268,
    "SECINFO_METHOD": 297,
    "SECINFO_OPEN_PASSWORD": 298,
    "SECINFO_PERMS_PASSWORD": 299,
    "SECINFO_PRINTING": 128,
    "SECINFO_CHANGING": 291,
    "SECINFO_COPYING": 292,
    "SECINFO_NOTES": 293,
    "PASSWORD_EDIT": 124,
    "EXTRACT_FROM": 105,
    "EXTRACT_TO": 106,
    "EXTRACT_COUNT": 108,
    "EXTRACT_DELETE": 107,
    "PASSWORD_PROMPT": 123,
    "REPLACE_SOURCE": 116,
    "REPLACE_TARGET": 115,
    "REPLACE_SOURCE_FROM": 111,
    "REPLACE_SOURCE_TO": 112,
    "REPLACE_TARGET_FROM": 109,
    "REPLACE_SOURCE_COUNT": 114,
    "REPLACE_TARGET_TO": 113,
    "SECURITY_OPEN_PASSWORD": 125,
    "SECURITY_PERMS_PASSWORD": 124,
    "SECURITY_NO_PRINTING": 128,
    "SECURITY_NO_CHANGING": 129,
    "SECURITY_NO_COPYING": 130,
    "SECURITY_NO_NOTES": 350,
    "SECURITY_METHOD": 132,
    "FULL_USE_TIMER": 339,
    "FULL_TIMER": 342,
    "FULL_ADVANCE_ON_CLICK": 421,
    "FULL_ESCAPE_ENDS": 426,
    "FULL_LOOP": 348,
    "FULL_BACKGROUND": 324,
    "FULL_TRANSITION": 428,
    "FULL_CURSOR": 429,
    "NOTE_DATE": 305,
    "ACTION_TYPE": 311,
    "ACTION_MAGNIFICATION": 313,
    "ACTION_PROPERTIES": 319,
    "ACTION_USE_VIEW": 336,
    "ACTION_MAG_LABEL": 316,
    "ACTION_SUMMARY": 402,
    "ACTION_DETAILS": 401,
    "ACTION_BUTTON_TEXT": 329,
    "LINK_BORDER": 331,
    "LINK_COLOUR": 324,
    "LINK_WIDTH": 323,
    "LINK_STYLE": 325,
    "LINK_HIGHLIGHT": 333,
    "LINK_TEXT": 400,
    "LINK_WIDTH_LABEL": 320,
    "LINK_COLOUR_LABEL": 321,
    "LINK_STYLE_LABEL": 322,
    "LINK_HIGHLIGHT_LABEL": 409,
    "CONFIRM_PERMS_PASSWORD": 352,
    "OPEN_PAGE": 369,
    "OPEN_COUNT": 108,
    "OPEN_MAGNIFICATION": 370,
    "OPEN_LAYOUT": 371,
    "OPEN_PAGE_ONLY": 298,
    "OPEN_BOOKMARKS": 299,
    "OPEN_THUMBNAILS": 300,
    "OPEN_HIDE_TOOLBAR": 346,
    "OPEN_HIDE_MENUBAR": 441,
    "OPEN_HIDE_WINDOW_UI": 437,
    "OPEN_FULL_SCREEN": 301,
    "OPEN_FIT_WINDOW": 440,
    "OPEN_CENTER_WINDOW": 442,
    "ARTICLES_HEADING": 400,
    "ARTICLES_LIST": 397,
    "ARTICLES_HIDE": 372,
    "ARTICLES_INFO": 399,
    "CHOOSE_LIST": 451,
    "PRINT_PRINTER": 1088,
    "PRINT_SETUP": 1024,
    "PRINT_ALL_PAGES": 1056,
    "PRINT_CURRENT_PAGE": 363,
    "PRINT_PAGE_RANGE": 1058,
    "PRINT_FROM": 1152,
    "PRINT_TO": 1153,
    "PRINT_COPIES_LABEL": 1092,
    "PRINT_COPIES": 1154,
    "PRINT_COPIES_EXTRA": 9999,
    "PRINT_SHRINK": 1042,
    "PRINT_PS_GROUP": 1073,
    "PRINT_LEVEL1": 1061,
    "PRINT_LEVEL2": 1062,
    "PRINT_NO_HALFTONES": 455,
    "PRINT_AS_IMAGE": 454,
    "PRINTING_TITLE": 201,
    "PRINTING_PRINTER": 202,
    "PRINTING_PORT": 203,
    "PRINTING_PAGE": 204,
    "SAVE_LINEARIZE": 434,
    "SAVE_SECURITY": 349,
}
CTL = CONTROL_IDS

# Dialogs: number, title, width, controls (kind, id, text).
# Kinds: static, edit, number (read-only edit), check, radio (starts a
# group with "group" in the text's place: radio+), button, combo (drop
# down), droplist, list, ownerlist, spin, frame, ownerbutton.
DIALOGS = [
    (DLG["ABOUT"], "About", 320,
     [("ownerbutton", CTL["ABOUT_PICTURE"], ""), ("button", CTL["ABOUT_VERSION_BUTTON"], ""),
      ("static", CTL["ABOUT_VERSION_LINE"], ""), ("static", CTL["ABOUT_LABEL"], "Version"),
      ("static", CTL["ABOUT_STATUS"], ""), ("static", CTL["ABOUT_OEM_LINE1"], ""),
      ("static", CTL["ABOUT_OEM_LINE2"], ""), ("static", CTL["ABOUT_OEM_LINE3"], ""),
      ("static", CTL["ABOUT_TEXT"], "")]),
    (DLG["GENERAL_PREFS"], "General Preferences", 300,
     [("check", CTL["PREFS_DOWNLOAD"], "Download the entire file"),
      ("check", CTL["PREFS_OPEN_IN_PLACE"], "Open documents in place"),
      [("check", CTL["PREFS_GREEK"], "Greek text below"), ("edit", CTL["PREFS_GREEK_THRESHOLD"], "", None, 0, 24),
       ("label", -1, "pixels")],
      ("check", CTL["PREFS_SMOOTH_TEXT"], "Smooth text"), ("check", CTL["PREFS_LARGE_IMAGES"], "Show large images"),
      ("check", CTL["PREFS_SKIP_DELETE"], "Skip delete warnings"),
      ("check", CTL["PREFS_SHOW_ABOUT"], "Show the about dialog at start"),
      ("check", CTL["PREFS_DICTIONARY"], "Use the dictionary"),
      ("check", CTL["PREFS_PAGE_CACHE"], "Use the page cache"),
      ("check", CTL["PREFS_SHOW_OPEN"], "Show the open dialog at start"),
      ("droplist", CTL["PREFS_FONTS"], "", "Fonts:"), ("droplist", CTL["PREFS_UNITS"], "", "Page units:"),
      ("combo", CTL["PREFS_DEFAULT_ZOOM"], "", "Default zoom:"),
      ("combo", CTL["PREFS_LAYOUT"], "", "Page layout:"),
      ("combo", CTL["PREFS_MAX_ZOOM"], "", "Article zoom limit:")]),
    (DLG["GO_TO_PAGE"], "Go To Page", 200,
     [("edit", CTL["GO_TO_PAGE"], "", "Page:"), ("static", CTL["GO_TO_COUNT"], "", "Pages:")]),
    (DLG["ZOOM_TO"], "Zoom To", 200,
     [("combo", CTL["ZOOM_TO"], "", "Magnification:")]),
    (DLG["ROTATE_PAGES"], "Rotate Pages", 270,
     [("radio+", CTL["PAGES_ALL"], "All pages"),
      [("radio", CTL["PAGES_RANGE"], "Pages from"), ("edit", CTL["PAGES_FROM"], ""), ("label", -1, "to"),
       ("edit", CTL["PAGES_TO"], ""), ("label", -1, "of"), ("static", CTL["ROTATE_COUNT"], "")],
      ("radio+", CTL["ROTATE_CLOCKWISE"], "90 degrees clockwise"),
      ("radio", CTL["ROTATE_COUNTERCLOCKWISE"], "90 degrees counterclockwise")]),
    (DLG["DELETE_PAGES"], "Delete Pages", 260,
     [[("edit", CTL["DELETE_FROM"], "", "Pages from"), ("label", -1, "to"), ("edit", CTL["DELETE_TO"], ""),
       ("label", -1, "of"), ("static", CTL["DELETE_COUNT"], "")]]),
    (DLG["INSERT_PAGES"], "Insert Pages", 260,
     [("static", CTL["INSERT_SOURCE"], "", "Insert pages from:"), ("static", CTL["INSERT_COUNT"], "", "Pages:"),
      ("label", -1, "Place:"), ("radio+", CTL["INSERT_FIRST"], "First page"), ("radio", CTL["INSERT_LAST"], "Last page"),
      [("radio", CTL["INSERT_AT_PAGE"], "Page"), ("edit", CTL["INSERT_PAGE"], "")],
      ("radio+", CTL["INSERT_AFTER"], "After"), ("radio", CTL["INSERT_BEFORE"], "Before")]),
    (DLG["DOC_INFO"], "Document Info", 340,
     [("static", CTL["FILE_PATH"], "", "File:"), ("edit", CTL["DESC_TITLE"], "", "Title:"),
      ("edit", CTL["DESC_SUBJECT"], "", "Subject:"), ("edit", CTL["DESC_AUTHOR"], "", "Author:"),
      ("edit", CTL["DESC_KEYWORDS"], "", "Keywords:"), ("static", CTL["INFO_CREATOR"], "", "Creator:"),
      ("static", CTL["INFO_PRODUCER"], "", "Producer:"), ("static", CTL["INFO_CREATED"], "", "Created:"),
      ("static", CTL["INFO_MODIFIED"], "", "Modified:"), ("number", CTL["INFO_FILE_SIZE"], "", "File size (bytes):"),
      ("static", CTL["INFO_FAST_WEB_VIEW"], "", "Fast web view:")]),
    # The list draws its columns at the headings' left edges.
    (DLG["FONTS_INFO"], "Fonts", 420,
     [("static", CTL["FILE_PATH"], "", "File:"),
      [("static", CTL["FONTS_NAME"], "Name", None, 0, 120), ("static", CTL["FONTS_TYPE"], "Type", None, 0, 56),
       ("static", CTL["FONTS_ENCODING"], "Encoding", None, 0, 56),
       ("static", CTL["FONTS_USED"], "Actual Font", None, 0, 60), ("static", CTL["FONTS_EMBEDDED"], "Actual Type")],
      ("ownerlist", CTL["FONTS_LIST"], "", None, 3, 349),
      ("button", CTL["FONTS_LIST_ALL"], "List All Fonts", None, 0, 70)]),
    (DLG["CROP_PAGES"], "Crop Pages", 280,
     [("static", CTL["CROP_HEADING"], ""),
      [("label", -1, "Left:", None, 0, 30), ("edit", CTL["CROP_LEFT"], "", None, 0, 40),
       ("spin", CTL["CROP_LEFT_SPIN"], ""), ("label", -1, "Right:", None, 0, 36),
       ("edit", CTL["CROP_RIGHT"], "", None, 0, 40), ("spin", CTL["CROP_RIGHT_SPIN"], "")],
      [("label", -1, "Top:", None, 0, 30), ("edit", CTL["CROP_TOP"], "", None, 0, 40),
       ("spin", CTL["CROP_TOP_SPIN"], ""), ("label", -1, "Bottom:", None, 0, 36),
       ("edit", CTL["CROP_BOTTOM"], "", None, 0, 40), ("spin", CTL["CROP_BOTTOM_SPIN"], "")],
      ("radio+", CTL["PAGES_ALL"], "All pages"),
      [("radio", CTL["PAGES_RANGE"], "Pages from"), ("edit", CTL["PAGES_FROM"], ""), ("label", -1, "to"),
       ("edit", CTL["PAGES_TO"], ""), ("label", -1, "of"), ("number", CTL["CROP_COUNT"], "")]]),
    (DLG["FIND"], "Find", 260,
     [("edit", CTL["FIND_TEXT"], "", "Find what:"), ("check", CTL["FIND_CASE"], "Match case"),
      ("check", CTL["FIND_WORDS"], "Whole words only"), ("check", CTL["FIND_BACKWARDS"], "Find backwards"),
      ("check", CTL["FIND_DOUBLE_BYTE"], "Match half and full width")]),
    (DLG["THUMBNAILS"], "Creating Thumbnails", 200,
     [("frame", CTL["THUMBS_FRAME"], ""), ("static", CTL["THUMBS_PAGE"], "")]),
    (DLG["NOTE_PREFS"], "Note Preferences", 260,
     [("edit", CTL["NOTE_LABEL"], "", "Label:"), ("combo", CTL["NOTE_COLOUR"], "", "Color:"),
      ("combo", CTL["NOTE_FONT"], "", "Font:"), ("combo", CTL["NOTE_SIZE"], "", "Font size:")]),
    (DLG["SECURITY_INFO"], "Security Info", 300,
     [("static", CTL["SECINFO_METHOD"], "", "Security method:"),
      ("static", CTL["SECINFO_OPEN_PASSWORD"], "", "Open password:"),
      ("static", CTL["SECINFO_PERMS_PASSWORD"], "", "Permissions password:"),
      ("static", CTL["SECINFO_PRINTING"], "", "Printing:"),
      ("static", CTL["SECINFO_CHANGING"], "", "Changing the document:"),
      ("static", CTL["SECINFO_COPYING"], "", "Copying text and graphics:"),
      ("static", CTL["SECINFO_NOTES"], "", "Adding and changing notes:")]),
    (DLG["CONFIRM_OPEN_PASSWORD"], "Confirm Open Password", 240,
     [("password", CTL["PASSWORD_EDIT"], "", "Open password again:")]),
    (DLG["EXTRACT_PAGES"], "Extract Pages", 260,
     [[("edit", CTL["EXTRACT_FROM"], "", "Pages from"), ("label", -1, "to"), ("edit", CTL["EXTRACT_TO"], ""),
       ("label", -1, "of"), ("number", CTL["EXTRACT_COUNT"], "")],
      ("check", CTL["EXTRACT_DELETE"], "Delete the pages after extracting")]),
    (DLG["PASSWORD"], "Password", 260,
     [("static", CTL["PASSWORD_PROMPT"], "", None, 3), ("password", CTL["PASSWORD_EDIT"], "", "Password:")]),
    (DLG["REPLACE_PAGES"], "Replace Pages", 280,
     [("static", CTL["REPLACE_SOURCE"], ""),
      [("edit", CTL["REPLACE_SOURCE_FROM"], "", "Pages from"), ("label", -1, "to"),
       ("edit", CTL["REPLACE_SOURCE_TO"], ""), ("label", -1, "of"), ("number", CTL["REPLACE_SOURCE_COUNT"], "")],
      ("static", CTL["REPLACE_TARGET"], ""),
      [("edit", CTL["REPLACE_TARGET_FROM"], "", "Pages from"), ("label", -1, "to"),
       ("static", CTL["REPLACE_TARGET_TO"], "")]]),
    (DLG["SECURITY_SETTINGS"], "Security Settings", 260,
     [("password", CTL["SECURITY_OPEN_PASSWORD"], "", "Open password:"),
      ("password", CTL["SECURITY_PERMS_PASSWORD"], "", "Permissions password:"),
      ("check", CTL["SECURITY_NO_PRINTING"], "No printing"),
      ("check", CTL["SECURITY_NO_CHANGING"], "No changing the document"),
      ("check", CTL["SECURITY_NO_COPYING"], "No copying of text and graphics"),
      ("check", CTL["SECURITY_NO_NOTES"], "No adding or changing notes")]),
    (DLG["SECURITY_METHOD"], "Security Method", 220,
     [("droplist", CTL["SECURITY_METHOD"], "", "Security method:")]),
    (DLG["FULL_SCREEN_PREFS"], "Full Screen Preferences", 280,
     [[("check", CTL["FULL_USE_TIMER"], "Advance every"), ("edit", CTL["FULL_TIMER"], "", None, 0, 24),
       ("label", -1, "seconds")],
      ("check", CTL["FULL_ADVANCE_ON_CLICK"], "Advance on mouse click"),
      ("check", CTL["FULL_ESCAPE_ENDS"], "Escape key ends full screen"),
      ("check", CTL["FULL_LOOP"], "Loop after the last page"), ("combo", CTL["FULL_BACKGROUND"], "", "Background:"),
      ("combo", CTL["FULL_TRANSITION"], "", "Transition:"), ("combo", CTL["FULL_CURSOR"], "", "Mouse cursor:")]),
    (DLG["NOTE_PROPS"], "Note Properties", 240,
     [("static", CTL["NOTE_DATE"], "", "Date:"), ("edit", CTL["NOTE_LABEL"], "", "Label:"),
      ("combo", CTL["NOTE_COLOUR"], "", "Color:")]),
    (DLG["ACTION"], "Action", 300,
     [("droplist", CTL["ACTION_TYPE"], ""), ("combo", CTL["ACTION_MAGNIFICATION"], ""),
      ("button", CTL["ACTION_PROPERTIES"], "Properties..."), ("button", CTL["ACTION_USE_VIEW"], "Use Current View"),
      ("static", CTL["ACTION_MAG_LABEL"], "Magnification"), ("static", CTL["ACTION_SUMMARY"], ""),
      ("static", CTL["ACTION_DETAILS"], ""), ("static", CTL["ACTION_BUTTON_TEXT"], "")]),
    (DLG["LINK_PROPS"], "Link Properties", 300,
     [("droplist", CTL["LINK_BORDER"], ""), ("combo", CTL["LINK_COLOUR"], ""), ("droplist", CTL["LINK_WIDTH"], ""),
      ("droplist", CTL["LINK_STYLE"], ""), ("droplist", CTL["LINK_HIGHLIGHT"], ""), ("edit", CTL["LINK_TEXT"], ""),
      ("static", CTL["LINK_WIDTH_LABEL"], "Width"), ("static", CTL["LINK_COLOUR_LABEL"], "Color"),
      ("static", CTL["LINK_STYLE_LABEL"], "Style"), ("static", CTL["LINK_HIGHLIGHT_LABEL"], "Highlight"),
      ("droplist", CTL["ACTION_TYPE"], ""), ("combo", CTL["ACTION_MAGNIFICATION"], ""),
      ("button", CTL["ACTION_PROPERTIES"], "Properties..."), ("button", CTL["ACTION_USE_VIEW"], "Use Current View"),
      ("static", CTL["ACTION_MAG_LABEL"], "Magnification"), ("static", CTL["ACTION_SUMMARY"], ""),
      ("static", CTL["ACTION_DETAILS"], ""), ("static", CTL["ACTION_BUTTON_TEXT"], "")]),
    (DLG["CONFIRM_PERMS_PASSWORD"], "Confirm Permissions Password", 240,
     [("password", CTL["CONFIRM_PERMS_PASSWORD"], "", "Permissions password again:")]),
    (DLG["ARTICLE_PROPS"], "Article Properties", 280,
     [("edit", CTL["DESC_TITLE"], "", "Title:"), ("edit", CTL["DESC_SUBJECT"], "", "Subject:"),
      ("edit", CTL["DESC_AUTHOR"], "", "Author:"), ("edit", CTL["DESC_KEYWORDS"], "", "Keywords:")]),
    (DLG["OPEN_INFO"], "Open Info", 300,
     [[("edit", CTL["OPEN_PAGE"], "", "Page number:"), ("label", -1, "of"), ("static", CTL["OPEN_COUNT"], "")],
      ("combo", CTL["OPEN_MAGNIFICATION"], "", "Magnification:"), ("combo", CTL["OPEN_LAYOUT"], "", "Page layout:"),
      ("radio+", CTL["OPEN_PAGE_ONLY"], "Page only"),
      ("radio", CTL["OPEN_BOOKMARKS"], "Bookmarks and page"), ("radio", CTL["OPEN_THUMBNAILS"], "Thumbnails and page"),
      ("check", CTL["OPEN_HIDE_TOOLBAR"], "Hide tool bar"), ("check", CTL["OPEN_HIDE_MENUBAR"], "Hide menu bar"),
      ("check", CTL["OPEN_HIDE_WINDOW_UI"], "Hide window controls"),
      ("check", CTL["OPEN_FULL_SCREEN"], "Open in full screen"),
      ("check", CTL["OPEN_FIT_WINDOW"], "Fit the window to the page"),
      ("check", CTL["OPEN_CENTER_WINDOW"], "Centre the window on the screen")]),
    (DLG["ARTICLES"], "Articles", 240,
     [("static", CTL["ARTICLES_HEADING"], "Articles"), ("list", CTL["ARTICLES_LIST"], ""),
      ("check", CTL["ARTICLES_HIDE"], "Hide after reading"), ("button", CTL["ARTICLES_INFO"], "Info...")]),
    (DLG["CHOOSE"], "Choose", 220,
     [("list", CTL["CHOOSE_LIST"], "")]),
    # The print dialog's template (the common dialog's controls and ours)
    # and the cancel dialog.
    (DLG["PRINT"], "Print", 300,
     [[("label", -1, "Printer:", None, 0, 36), ("static", CTL["PRINT_PRINTER"], "", None, 0, 130),
       ("button", CTL["PRINT_SETUP"], "Setup...")],
      ("radio+", CTL["PRINT_ALL_PAGES"], "All pages"), ("radio", CTL["PRINT_CURRENT_PAGE"], "Current page"),
      [("radio", CTL["PRINT_PAGE_RANGE"], "Pages", None, 0, 40), ("static", 1089, "From:", None, 0, 22),
       ("edit", CTL["PRINT_FROM"], ""), ("static", 1090, "To:", None, 0, 14),
       ("edit", CTL["PRINT_TO"], "", None, 0, 28)],
      ("radio", 1057, "Selection"),
      [("static", 1091, "Print quality:", None, 0, 60), ("droplist", 1136, "")],
      [("static", CTL["PRINT_COPIES_LABEL"], "Copies:", None, 0, 30), ("edit", CTL["PRINT_COPIES"], "", None, 0, 24),
       ("static", CTL["PRINT_COPIES_EXTRA"], "", None, 0, 20), ("check", 1041, "Collate copies")],
      ("check", 1040, "Print to file"), ("check", CTL["PRINT_SHRINK"], "Shrink to fit"),
      ("group", CTL["PRINT_PS_GROUP"], "PostScript",
       [("radio+", CTL["PRINT_LEVEL1"], "PostScript level 1"), ("radio", CTL["PRINT_LEVEL2"], "PostScript level 2"),
        ("check", CTL["PRINT_NO_HALFTONES"], "Do not write halftone screens")]),
      ("check", CTL["PRINT_AS_IMAGE"], "Print as image")]),
    (DLG["PRINTING"], "Printing", 240,
     [("static", CTL["PRINTING_TITLE"], ""), ("static", CTL["PRINTING_PRINTER"], ""),
      ("static", CTL["PRINTING_PORT"], ""), ("static", CTL["PRINTING_PAGE"], "")]),
    # The save-as additions: an Explorer-style child template and a
    # complete template for the older dialog.
    (DLG["SAVE_AS_EXTRA"], None, 240,
     [("check", CTL["SAVE_LINEARIZE"], "Optimize for fast web view"), ("button", CTL["SAVE_SECURITY"], "Security...")]),
    (DLG["SAVE_AS_OLD"], "Save As", 280,
     [("static", 1090, "File name:"), ("edit", 1152, ""), ("list", 1120, ""), ("static", 1091, "Folders:"),
      ("static", 1088, ""), ("list", 1121, ""), ("static", 1089, "Save as type:"), ("droplist", 1136, ""),
      ("static", 1092, "Drives:"), ("droplist", 1137, ""), ("check", 1040, "Read only"), ("button", 1038, "Help"),
      ("check", CTL["SAVE_LINEARIZE"], "Optimize for fast web view"), ("button", CTL["SAVE_SECURITY"], "Security...")]),
]

# Dialogs that are not plain OK/Cancel dialogs.
NO_BUTTONS = {DLG["ABOUT"], DLG["SAVE_AS_EXTRA"]}  # the about box's picture is its OK button
CANCEL_ONLY = {DLG["THUMBNAILS"], DLG["PRINTING"]}

MENUS = {
    FRAME["MAIN"]: [("&File", [("E&xit", CMD["EXIT"])]),
        ("&Window", [("&Cascade", CMD["CASCADE"]), ("Tile &Horizontally", CMD["TILE_HORIZONTAL"]),
                     ("Tile &Vertically", CMD["TILE_VERTICAL"])]),
        ("&Help", [("&Help", CMD["HELP"])])],
    FRAME["DOC"]: [("&File", [("E&xit", CMD["EXIT"])]),
        ("&Edit", [("&Undo\tCtrl+Z", CMD["UNDO"]), ("Cu&t\tCtrl+X", CMD["CUT"]), ("&Copy\tCtrl+C", CMD["COPY"]),
                   ("&Paste\tCtrl+V", CMD["PASTE"]), ("Find &Again\tF3", CMD["FIND_AGAIN"])]),
        ("&Window", [("&Cascade", CMD["CASCADE"]), ("Tile &Horizontally", CMD["TILE_HORIZONTAL"]),
                     ("Tile &Vertically", CMD["TILE_VERTICAL"])]),
        ("&Help", [("&Help\tF1", CMD["HELP_INDEX"])])],
}

# The Window menu shows Shift+F5, Shift+F4 and Shift+F3 beside its arranging
# commands: the keys are these.
ARRANGE_KEYS = [("VK_F5", CMD["CASCADE"], "VIRTKEY", "SHIFT"), ("VK_F4", CMD["TILE_HORIZONTAL"], "VIRTKEY", "SHIFT"),
                ("VK_F3", CMD["TILE_VERTICAL"], "VIRTKEY", "SHIFT")]

ACCELERATORS = {
    FRAME["MAIN"]: [('"^Z"', CMD["UNDO"]), ('"^X"', CMD["CUT"]), ('"^C"', CMD["COPY"]), ('"^V"', CMD["PASTE"]),
        ("VK_F1", CMD["HELP_INDEX"], "VIRTKEY")] + ARRANGE_KEYS,
    FRAME["DOC"]: [('"^Z"', CMD["UNDO"]), ('"^X"', CMD["CUT"]), ('"^C"', CMD["COPY"]), ('"^V"', CMD["PASTE"]),
        ("VK_F3", CMD["FIND_AGAIN"], "VIRTKEY"), ("VK_F1", CMD["HELP_INDEX"], "VIRTKEY")] + ARRANGE_KEYS,
}


def rc_string(text):
    out = text.replace("\\", "\\\\").replace('"', '""').replace("\n", "\\n").replace("\t", "\\t")
    return '"' + out + '"'


def write_strings(out, strings):
    out.append("STRINGTABLE")
    out.append("BEGIN")
    for number in sorted(strings):
        out.append("  %d, %s" % (number, rc_string(strings[number])))
    out.append("END")
    out.append("")


CONTROL_STYLE = {
    "static": ('"Static"', "SS_LEFT | WS_CHILD | WS_VISIBLE"),
    "frame": ('"Static"', "SS_BLACKFRAME | WS_CHILD | WS_VISIBLE"),
    "group": ('"Button"', "BS_GROUPBOX | WS_CHILD | WS_VISIBLE"),
    "edit": ('"Edit"', "ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_CHILD | WS_VISIBLE"),
    "password": ('"Edit"', "ES_LEFT | ES_AUTOHSCROLL | ES_PASSWORD | WS_BORDER | WS_TABSTOP | WS_CHILD | WS_VISIBLE"),
    "number": ('"Edit"', "ES_LEFT | ES_READONLY | WS_CHILD | WS_VISIBLE"),
    "check": ('"Button"', "BS_AUTOCHECKBOX | WS_TABSTOP | WS_CHILD | WS_VISIBLE"),
    "radio": ('"Button"', "BS_AUTORADIOBUTTON | WS_CHILD | WS_VISIBLE"),
    "radio+": ('"Button"', "BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_CHILD | WS_VISIBLE"),
    "button": ('"Button"', "BS_PUSHBUTTON | WS_TABSTOP | WS_CHILD | WS_VISIBLE"),
    "ownerbutton": ('"Button"', "BS_OWNERDRAW | WS_CHILD | WS_VISIBLE"),
    "combo": ('"ComboBox"', "CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP | WS_CHILD | WS_VISIBLE"),
    "droplist": ('"ComboBox"', "CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_CHILD | WS_VISIBLE"),
    "list": ('"ListBox"', "LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP | WS_CHILD | WS_VISIBLE"),
    "ownerlist": ('"ListBox"', "LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | "
                               "WS_TABSTOP | WS_CHILD | WS_VISIBLE"),
    "spin": ('"msctls_updown32"', "UDS_ARROWKEYS | WS_CHILD | WS_VISIBLE"),
}


LABEL_WIDTH = 95


def text_width(text, box=0):
    """A width in dialog units that holds text in the dialog font (about
    four units a character, wider letters allowed for), plus a box's room
    (a check box's or a radio button's mark)."""
    return 5 * len(text) + 4 + box


def control_width(kind, text, width):
    """The width of a control placed beside others on a row."""
    if width:
        return width
    if kind == "label":
        return text_width(text)
    if kind in ("check", "radio", "radio+"):
        return text_width(text, 12)
    if kind == "spin":
        return 10
    if kind == "button":
        return max(50, text_width(text))
    return 28


def lay_rows(body, rows, left, y, right):
    """Writes the controls of rows from left to right (the right edge of
    the widest) starting at y, and gives the y below the last row."""
    for row in rows:
        if isinstance(row, tuple) and row[0] == "group":
            # A group box around rows of its own.
            _, cid, text, inner = row
            at = len(body)
            bottom = lay_rows(body, inner, left + 6, y + 11, right - 6)
            body.insert(at, "  CONTROL %s, %d, %s, %s, %d, %d, %d, %d" % (
                rc_string(text), cid, *CONTROL_STYLE["group"], left, y, right - left, bottom - y + 3))
            y = bottom + 7
            continue
        row = row if isinstance(row, list) else [row]
        x, tallest = left, 0
        for at, control in enumerate(row):
            kind, cid, text = control[:3]
            label = control[3] if len(control) > 3 else None
            lines = control[4] if len(control) > 4 and control[4] else 1
            asked = control[5] if len(control) > 5 else None
            if label:
                w = LABEL_WIDTH - 4 if len(row) == 1 else text_width(label)
                body.append("  LTEXT %s, -1, %d, %d, %d, 10" % (rc_string(label), x, y + 2, w))
                x += w + 4
            if kind == "label":
                w = control_width(kind, text, asked)
                body.append("  LTEXT %s, -1, %d, %d, %d, 10" % (rc_string(text), x, y + 2, w))
                x += w + 4
                tallest = max(tallest, 14)
                continue
            cls, style = CONTROL_STYLE[kind]
            if asked or at + 1 < len(row) or kind in ("spin", "button"):
                w = control_width(kind, text, asked)
            else:
                w = max(right - x, 10)
            h = {"combo": 60, "droplist": 60, "list": 40 * lines, "ownerlist": 40 * lines}.get(kind, 12 * lines)
            dy = 2 if kind in ("static", "number") and lines == 1 else 0
            body.append("  CONTROL %s, %d, %s, %s, %d, %d, %d, %d" % (rc_string(text), cid, cls, style, x, y + dy, w, h))
            # A spin control stands against its field.
            x += w + (1 if kind == "edit" and at + 1 < len(row) and row[at + 1][0] == "spin" else 4)
            tallest = max(tallest, h + 2 if kind in ("list", "ownerlist") else 14 * lines)
        y += tallest
    return y


def write_dialog(out, number, title, width, rows):
    """Each entry of rows is a control, on a row of its own, or a list of
    controls placed left to right on one row, or a group box ("group", id,
    text, rows) around rows of its own. A control is (kind, id, text[,
    label[, lines[, width]]]): a label stands on its left; a "label" kind
    is a static text of its own (id -1); a static or a list may ask for
    more lines; a control beside others may ask for a width. The last
    control of a row without a width takes the rest of the row."""
    body = []
    y = lay_rows(body, rows, 7, 7, width - 64)  # the OK and Cancel buttons stand on the right
    height = max(y + 7, 50 if number not in NO_BUTTONS else 0)
    if title is None:
        out.append("%d DIALOGEX 0, 0, %d, %d" % (number, width, height))
        out.append("STYLE WS_CHILD | WS_CLIPSIBLINGS | DS_CONTROL | DS_3DLOOK")
    else:
        out.append("%d DIALOGEX 0, 0, %d, %d" % (number, width, height))
        out.append("STYLE DS_MODALFRAME | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU")
        out.append("CAPTION %s" % rc_string(title))
    out.append('FONT 8, "MS Shell Dlg"')
    out.append("BEGIN")
    out.extend(body)
    if number not in NO_BUTTONS:
        if number not in CANCEL_ONLY:
            out.append('  DEFPUSHBUTTON "OK", IDOK, %d, 7, 50, 14' % (width - 57))
        out.append('  PUSHBUTTON "Cancel", IDCANCEL, %d, 24, 50, 14' % (width - 57))
    out.append("END")
    out.append("")


def write_alert_dialog(out):
    """The alert dialog: the kind's icon, the message and three buttons
    (365 to 367, right to left), whose titles the alert sets."""
    out.append("%d DIALOGEX 0, 0, 280, 92" % DLG["ALERT"])
    out.append("STYLE DS_MODALFRAME | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU")
    out.append('CAPTION ""')
    out.append('FONT 8, "MS Shell Dlg"')
    out.append("BEGIN")
    out.append('  CONTROL "", %d, "Static", SS_ICON | WS_CHILD | WS_VISIBLE, 10, 10, 21, 20' % CTL["ALERT_ICON"])
    out.append('  CONTROL "", %d, "Static", SS_LEFT | WS_CHILD | WS_VISIBLE, 40, 10, 230, 50' % CTL["ALERT_MESSAGE"])
    out.append('  CONTROL "", %d, "Button", BS_PUSHBUTTON | WS_TABSTOP | WS_CHILD, 58, 70, 66, 14' % CTL["ALERT_BUTTON1"])
    out.append('  CONTROL "", %d, "Button", BS_PUSHBUTTON | WS_TABSTOP | WS_CHILD, 131, 70, 66, 14' % CTL["ALERT_BUTTON2"])
    out.append('  CONTROL "", %d, "Button", BS_PUSHBUTTON | WS_TABSTOP | WS_CHILD, 204, 70, 66, 14' % CTL["ALERT_BUTTON3"])
    out.append("END")
    out.append("")


def write_menu(out, number, popups):
    out.append("%d MENU" % number)
    out.append("BEGIN")
    for title, items in popups:
        out.append("  POPUP %s" % rc_string(title))
        out.append("  BEGIN")
        for text, cid in items:
            out.append("    MENUITEM %s, %d" % (rc_string(text), cid))
        out.append("  END")
    out.append("END")
    out.append("")


def write_accelerators(out, number, keys):
    out.append("%d ACCELERATORS" % number)
    out.append("BEGIN")
    for key, cid, *options in keys:
        out.append("  %s" % ", ".join([key, str(cid)] + options))
    out.append("END")
    out.append("")


def header_lines():
    """qs_resource_ids.h: a name for each number the code and the tests use."""
    out = ["// Made by make_resources.py: the numbers of the program's resources.", "#pragma once", ""]
    for prefix, table in (("QS_FRAME_", FRAME_IDS), ("QS_CMD_", COMMANDS), ("QS_DLG_", DIALOG_IDS), ("QS_CTL_", CONTROL_IDS),
                          ("QS_STR_", STRING_IDS), ("QS_PROGRAM_STR_", PROGRAM_STRING_IDS)):
        names = sorted(table.items(), key=lambda item: (item[1], item[0]))
        for name, number in names:
            out.append("#define %s%s %d" % (prefix, name, number))
        out.append("")
    out.append("#define QS_ICON_PROGRAM %d" % PROGRAM_ICON)
    out.append("")
    out.append("// The core's strings n stand at QS_UI_BASE + n, the error contexts' at")
    out.append("// QS_ERROR_TEXT_BASE + context.")
    out.append("#define QS_UI_BASE %d" % UI_BASE)
    out.append("#define QS_ERROR_TEXT_BASE %d" % ERROR_TEXT_BASE)
    out.append("// The first error text of each raising system, by its number (-1: none).")
    out.append("#define QS_ERROR_STRING_BASES %s" % ", ".join(str(-1 if b is None else b) for b in ERROR_STRING_BASES))
    out.append("// The standard cursors: {number asked for, cursor resource}.")
    out.append("#define QS_STANDARD_CURSORS %s" % ", ".join("{%d, %d}" % pair for pair in PROGRAM_CURSORS))
    out.append("// The bitmap resources of the standard images 0 to %d." % (len(PROGRAM_BITMAPS) - 1))
    out.append("#define QS_STANDARD_IMAGE_COUNT %d" % len(PROGRAM_BITMAPS))
    out.append("#define QS_STANDARD_IMAGES %s" % ", ".join(str(n) for n in PROGRAM_BITMAPS))
    out.append("")
    return out


def rc_path(path):
    return '"' + path.replace("\\", "/") + '"'


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_resources.py OUTDIR")
    outdir = os.path.abspath(sys.argv[1])
    pics = os.path.join(outdir, "pictures")
    os.makedirs(pics, exist_ok=True)

    def save(name, data):
        path = os.path.join(pics, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    # Language module.
    lang = ["// Made by make_resources.py: the language module's resources.", "#include <windows.h>",
            "#include <commctrl.h>", ""]
    for number in (FRAME["MAIN"], FRAME["DOC"]):
        lang.append("%d ICON %s" % (number, rc_path(save("frame%d.ico" % number, icon_file(number)))))
    lang.append("AboutDIB DIB %s" % rc_path(save("about.bmp", about_picture(400, 380, False))))
    lang.append("CreditsDIB DIB %s" % rc_path(save("credits.bmp", about_picture(400, 380, True))))
    lang.append("")
    write_strings(lang, string_table())
    for number, popups in MENUS.items():
        write_menu(lang, number, popups)
    for number, keys in ACCELERATORS.items():
        write_accelerators(lang, number, keys)
    for number, title, width, controls in DIALOGS:
        write_dialog(lang, number, title, width, controls)
    write_alert_dialog(lang)

    # Program.
    prog = ["// Made by make_resources.py: the program's own resources.", "#include <windows.h>", ""]
    prog.append("%d ICON %s" % (PROGRAM_ICON, rc_path(save("program%d.ico" % PROGRAM_ICON, icon_file(PROGRAM_ICON)))))
    for _, number in PROGRAM_CURSORS:
        prog.append("%d CURSOR %s" % (number, rc_path(save("cursor%d.cur" % number, cursor_file(number)))))
    for index, number in enumerate(PROGRAM_BITMAPS):
        prog.append("%d BITMAP %s" % (number, rc_path(save("image%d.bmp" % number, standard_picture(index)))))
    prog.append("")
    for name, number in PROGRAM_STRING_IDS.items():
        if number not in PROGRAM_STRINGS:
            sys.exit("make_resources.py: string QS_PROGRAM_STR_%s (%d) has no text" % (name, number))
    write_strings(prog, PROGRAM_STRINGS)

    for name, lines in (("language.rc", lang), ("program.rc", prog), ("qs_resource_ids.h", header_lines())):
        with open(os.path.join(outdir, name), "w", encoding="ascii") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
