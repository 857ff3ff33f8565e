#!/usr/bin/env python3
"""Lays the font manager stand-in's metrics beside the program's fonts.

    make_qfm_metrics.py FOLDER

FOLDER/FONTS/AFM gets, for each standard font of FOLDER/FONTS, the AFM
file of fonts-urw-base35 for the URW font that its PFB file holds, under
the PFB file's stem: the Type 1 fonts the stand-in lists. The URW files
give Ascender and Descender as 0; those take the tops of "d" and the foot
of "p" (the font box's for fonts without them), as a font manager reports.
"""
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def glyph_box(lines, name):
    for line in lines:
        if line.startswith("C ") and (" N %s ;" % name) in line and " B " in line:
            return [int(v) for v in line.split(" B ", 1)[1].split(";", 1)[0].split()]
    return None


def with_heights(text):
    lines = text.split("\n")
    font_box = next(([int(v) for v in l.split()[1:5]] for l in lines if l.startswith("FontBBox ")), [0, 0, 0, 0])
    d, p = glyph_box(lines, "d"), glyph_box(lines, "p")
    heights = {"Ascender": d[3] if d else font_box[3], "Descender": p[1] if p else font_box[1]}
    for i, line in enumerate(lines):
        key = line.split(" ", 1)[0]
        if key in heights and line.split()[1:] == ["0"]:
            lines[i] = "%s %d" % (key, heights[key])
    return "\n".join(lines)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = load("make_program_fonts", os.path.join(HERE, "..", "tools", "make_program_fonts.py"))
    urw_dir = program.folder.URW_DIR
    out = os.path.join(sys.argv[1], "FONTS", "AFM")
    os.makedirs(out, exist_ok=True)
    for std, urw in program.folder.standard_fonts():
        src = os.path.join(urw_dir, urw + ".afm")
        if not os.path.isfile(src):
            sys.exit("%s is missing: the font manager's stand-in needs fonts-urw-base35" % src)
        with open(src, encoding="latin-1") as f:
            text = f.read()
        with open(os.path.join(out, program.STEMS[std] + ".afm"), "w", encoding="latin-1", newline="") as f:
            f.write(with_heights(text))


if __name__ == "__main__":
    main()
