#!/usr/bin/env python3
"""Writes the configuration dialog's two icons: goodIcon (a green disc)
and badIcon (a red disc with a white bar), 32x32, 32 bits with a mask."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "cmake"))
from qs_pictures import write_icon  # noqa: E402


def icon(path, colour, bar):
    def paint(x, y):
        dx, dy = x - 15.5, y - 15.5
        if dx * dx + dy * dy > 14.5 * 14.5:
            return None
        return (255, 255, 255) if bar and abs(dy) <= 2.5 and abs(dx) <= 9 else colour
    write_icon(path, paint)


out = sys.argv[1]
icon(out + "/good.ico", (0, 160, 0), False)
icon(out + "/bad.ico", (200, 0, 0), True)
