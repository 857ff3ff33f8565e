#!/usr/bin/env python3
"""Writes slimdoc32's icons, 32x32, 32 bits with a mask: 121 (credits: a
blue disc), 251 (legal: a grey page with lines), 278 and 279 (a page
pressed smaller, in two shades)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "cmake"))
from qs_pictures import write_icon  # noqa: E402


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
write_icon(out + "/credits.ico", disc)
write_icon(out + "/legal.ico", page(5, 26, (235, 235, 235)))
write_icon(out + "/slim.ico", page(9, 22, (200, 230, 200)))
write_icon(out + "/slim2.ico", page(9, 22, (230, 230, 180)))
