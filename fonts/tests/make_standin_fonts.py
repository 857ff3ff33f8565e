#!/usr/bin/env python3
"""Makes the fonts the font system finds at start-up in the tests, from
fonts-urw-base35.

    make_standin_fonts.py OUT

OUT/program/FONTS gets the fonts that come with the program, as the
program's build makes them (fonts/tools/make_program_fonts.py). OUT/psfonts
gets the other URW fonts, outline and metrics file side by side, and
OUT/psfonts/list.txt names them as the outside font manager's qfm.ini does,
one "menu name=file stem" line each; the tests write the qfm.ini of their
folders from it.
"""
import importlib.util
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


program = load("make_program_fonts", os.path.join(HERE, "..", "tools", "make_program_fonts.py"))


def full_name(path):
    with open(path, "rb") as f:
        head = f.read(4096).decode("latin-1")
    m = re.search(r"/FullName\s*\(([^)]*)\)", head)
    return m.group(1) if m else None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    standard = program.write_program_fonts(os.path.join(sys.argv[1], "program", "FONTS"))
    others = os.path.join(sys.argv[1], "psfonts")
    os.makedirs(others, exist_ok=True)
    lines = []
    for name, src in sorted(program.urw_fonts().items()):
        if name in standard.values():
            continue
        stem = "ps%06d" % len(lines)
        menu = full_name(src) or name
        program.write_font(src, others, stem, name, menu)
        lines.append("%s=%s" % (menu, stem))
    with open(os.path.join(others, "list.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print(len(standard), len(lines))


if __name__ == "__main__":
    main()
