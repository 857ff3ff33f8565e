#!/usr/bin/env python3
"""Makes the fonts that come with the program, from fonts-urw-base35.

    make_program_fonts.py FOLDER

FOLDER/FONTS gets the 14 standard fonts (the URW fonts that stand in for
them) as PFB files under their file stems, with their metrics files in
FONTS/PFM, and the two multiple-master fonts of the substitution
(fontserver/tools/make_mm_fonts.py) under theirs, with their .mmm metrics
files in FONTS/PFM: the folder the font system finds beside the program.

The metrics files are PFM files with the fields the font system reads: the
header and its extension, the device name, the face name and the driver
information (the PostScript name).
"""
import importlib.util
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
STEMS = {
    "Courier": "com_____", "Courier-Bold": "cob_____", "Courier-BoldOblique": "cobo____",
    "Courier-Oblique": "coo_____", "Helvetica": "hv______", "Helvetica-Bold": "hvb_____",
    "Helvetica-BoldOblique": "hvbo____", "Helvetica-Oblique": "hvo_____", "Symbol": "sy______",
    "Times-Roman": "tir_____", "Times-Bold": "tib_____", "Times-BoldItalic": "tibi____",
    "Times-Italic": "tii_____", "ZapfDingbats": "zd______",
}
MM_STEMS = ["zx______", "zy______"]  # OrvaneSansMM, OrvaneSerifMM


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


folder = load("make_fonts_folder", os.path.join(HERE, "..", "..", "fontserver", "tests", "make_fonts_folder.py"))
mm = load("make_mm_fonts", os.path.join(HERE, "..", "..", "fontserver", "tools", "make_mm_fonts.py"))


def pfm(ps_name, face):
    device, face_b, driver = b"PostScript\0", face.encode("latin-1") + b"\0", ps_name.encode("latin-1") + b"\0"
    header_size = 117 + 30
    device_at = header_size
    face_at = device_at + len(device)
    driver_at = face_at + len(face_b)
    size = driver_at + len(driver)
    header = struct.pack(
        "<HI60sHHHHHHHBBBHBHHBHHBBBBHIIII",
        0x0100, size, b"fonts-urw-base35", 0x0081, 10, 300, 300, 800, 0, 196, 0, 0, 0, 400, 0, 0, 0,
        0x21, 500, 1000, 32, 255, 149 - 32, 0, 0, device_at, face_at, 0, 0)
    assert len(header) == 117
    extension = struct.pack("<HIIIIIII", 30, 0, 0, 0, 0, 0, driver_at, 0)
    return header + extension + device + face_b + driver


def write_font(src, directory, stem, ps_name, face):
    """Writes src as directory/stem.pfb and its metrics file, in
    directory/PFM for a FONTS folder, else beside it."""
    with open(src, "rb") as f:
        data = f.read()
    with open(os.path.join(directory, stem + ".pfb"), "wb") as f:
        f.write(folder.pfb(data))
    metrics_dir = os.path.join(directory, "PFM") if directory.endswith("FONTS") else directory
    os.makedirs(metrics_dir, exist_ok=True)
    metrics = os.path.join(metrics_dir, stem + ".pfm")
    with open(metrics, "wb") as f:
        f.write(pfm(ps_name, face))
    return metrics, os.path.join(directory, stem + ".pfb")


def urw_fonts():
    """The URW Type 1 fonts by their font names."""
    by_name = {}
    for entry in sorted(os.listdir(folder.URW_DIR)):
        if entry.endswith(".t1"):
            by_name[folder.font_name(os.path.join(folder.URW_DIR, entry))] = os.path.join(folder.URW_DIR, entry)
    return by_name


def write_program_fonts(fonts):
    """Writes the FONTS folder; answers the standard fonts' URW names."""
    os.makedirs(fonts, exist_ok=True)
    by_name = urw_fonts()
    standard = dict(folder.standard_fonts())
    for std, urw in standard.items():
        if urw not in by_name:
            sys.exit("the URW font %s that stands in for %s is missing (fonts-urw-base35)" % (urw, std))
        write_font(by_name[urw], fonts, STEMS[std], std, std)
    mm.write_fonts(fonts, MM_STEMS)
    return standard


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    standard = write_program_fonts(os.path.join(sys.argv[1], "FONTS"))
    print(len(standard) + len(MM_STEMS))


if __name__ == "__main__":
    main()
