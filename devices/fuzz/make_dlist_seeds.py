#!/usr/bin/env python3
"""Starting inputs for dlist_fuzz: cell geometry, then display lists that
use every kind of record (opcodes as in gport_record.h)."""
import os
import struct
import sys


def words(*ws):
    return b"".join(struct.pack("<i", w) for w in ws)


F = 65536


def rec(op, *ws):
    return words(op, *ws)


def colour(op, name=None, extra=None):
    body = words(1 if name else 0, F, 1, 0, F // 2, F // 4, 0, 0)
    if extra is not None:
        body += words(extra)
    out = words(op) + body
    if name:
        raw = name.encode() + b"\0"
        out += words(len(raw)) + raw
    return out


def image(kind, bpp, w, h, palette=0, decode=False):
    row = (w * bpp + 7) // 8
    head = struct.pack("<hhhh", 0, 0, w, h) + words(1, row) + struct.pack("<BBh", kind, 0, bpp)
    head += words(1 if decode else 0, palette, 1 if palette else 0, 0, 0, 0, 0)
    out = words(39) + head + words(4 * F, 0, 0, 4 * F, 2 * F, 2 * F) + words(0)
    if decode:
        out += words(*([F, 0] * {0: 1, 1: 3, 2: 4, 3: 3}[kind]))
    if palette:
        out += bytes(range(4 * palette))
    return out + bytes((i * 37) & 255 for i in range(row * h))


def masks(n):
    out = words(40, 1, n)
    for i in range(n):
        data = bytes([0xF0, 0x90, 0xF0, 0xFF])
        out += words(0, 1, 3, 0, 1, len(data), 1 + (i % 3), 0, 0, 0, 0, 0, 0, 0, 1 if i == 0 else 2, 3 * F, 4 * F)
        out += data
    return out


def square(x, y, s):
    return (rec(1) + rec(2, x * F, y * F) + rec(4, (x + s) * F, y * F) + rec(4, (x + s) * F, (y + s) * F) +
            rec(4, x * F, (y + s) * F) + rec(7))


def pattern(inner, bbox, step, flags=0):
    header = words(0, len(inner), 2 * F, 0, 0, 2 * F, F, 0, 0, *[v * F for v in bbox], *[v * F for v in step], flags)
    return words(41) + header + inner


def geometry(x0, y0, x1, y1, sx, sy, flags, scale):
    return bytes([x0 & 255, y0 & 255, x1 & 255, y1 & 255, sx & 255, sy & 255, flags, scale, 0, 0, 0, 0])


def main(folder):
    os.makedirs(folder, exist_ok=True)
    cell = rec(25, F, 0, 0) + square(0, 0, 2) + rec(36)
    seeds = {
        "paths": geometry(0, 0, 16, 16, 16, 16, 0, 8) + square(2, 2, 10) + rec(25, F, 0, 0) + rec(36) +
        rec(16, 2 * F) + rec(17, 0, 2, 2 * F, F) + rec(5, 0, 0, 10 * F, 20 * F, 20 * F, 0) + rec(38),
        "clips": geometry(0, 0, 8, 8, 12, 12, 0x20, 16) + rec(11) + square(4, 4, 8) + rec(8) + rec(24, F // 2) +
        square(0, 0, 20) + rec(36) + rec(12) + rec(10) + rec(13, F, 0, 0, F, 0, 0, 0),
        "colours": geometry(0, 0, 4, 4, 4, 4, 0, 4) + colour(21, "Spot") + colour(22, None, 3) + rec(23, 5) +
        rec(26, 0, 0, 0, F) + rec(30, 50 * F, 0, 0) + words(31) + bytes(28) + words(34) + bytes(40) + rec(35, 1) +
        rec(0, 1, 3) + b"abc" + square(1, 1, 5) + rec(37),
        "images": geometry(0, 0, 8, 8, 8, 8, 0, 8) + image(1, 24, 3, 2) + image(0, 1, 9, 3) +
        image(1, 8, 4, 4, palette=3) + image(2, 32, 2, 2, decode=True),
        "masks": geometry(0, 0, 8, 8, 8, 8, 0, 8) + square(0, 0, 1) + masks(3) + rec(43, 0) + words(9) + rec(36),
        "nested": geometry(0, 0, 6, 6, 6, 6, 0, 12) + pattern(cell, (0, 0, 3, 3), (3, 3)) + square(0, 0, 20) +
        rec(36) + words(42, 4, F, 0, 0, F, 0, 0, 0) + rec(38),
        "large cell": geometry(0, 0, 127, 127, 127, 127, 0, 63) + square(0, 0, 30) + rec(36),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name.replace(" ", "-")), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
