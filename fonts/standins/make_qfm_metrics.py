#!/usr/bin/env python3
"""Lays the font manager stand-in's metrics beside the program's fonts.

    make_qfm_metrics.py FOLDER

FOLDER/FONTS/AFM gets, for each standard font of FOLDER/FONTS, the AFM
file of fonts-urw-base35 for the URW font that its PFB file holds, under
the PFB file's stem: the Type 1 fonts the stand-in lists.
"""
import importlib.util
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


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
        shutil.copyfile(src, os.path.join(out, program.STEMS[std] + ".afm"))


if __name__ == "__main__":
    main()
