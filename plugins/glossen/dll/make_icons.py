#!/usr/bin/env python3
"""Draws glossen32's about box icons, 32x32, 32 bits with a mask, into the
folder named: gl_credits.ico (101: three figures side by side) and
gl_about.ico (102: a text line with a caret over a page)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "cmake"))
from qs_pictures import write_icon  # noqa: E402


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
write_icon(out + "/gl_credits.ico", figures)
write_icon(out + "/gl_about.ico", page)
