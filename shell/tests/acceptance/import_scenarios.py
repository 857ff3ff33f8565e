"""Image import: the real program loads snapload32 from its plug-in folder,
with the image toolkit beside it and the conversion drivers in the
toolkit's PIXTRAN folder, as installed; File > Import > Image... turns a
picture file into a document of its own."""

import os
import subprocess
import sys

import xscreen

from session import dos_path

SCENARIOS = {}


def scenario(function):
    SCENARIOS[function.__name__] = function
    return function


PICTURE = "/usr/lib/libreoffice/share/gallery/flower.gif"
HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "..", "..", "plugins", "kit", "Import", "tests", "check_imported.py")


def three_page_tiff(s):
    """A 3-page TIFF made by ImageMagick from a real picture (turned and
    mirrored, so that the pages differ) and img2pdf's PDF of it."""
    if not os.path.exists(PICTURE):
        s.fail(f"{PICTURE} (LibreOffice's gallery) is missing")
    tiff, reference = os.path.join(s.work, "three.tif"), os.path.join(s.work, "reference.pdf")
    subprocess.run(["convert", PICTURE + "[0]", "(", "+clone", "-rotate", "90", ")", "(", "-clone", "0", "-flop", ")",
                    "-type", "TrueColor", "-compress", "None", tiff], check=True)
    subprocess.run(["img2pdf", tiff, "-o", reference], check=True)
    return tiff, reference


def import_image(s, path):
    """File > Import > Image... by its keys; the file's full name typed
    into the dialog."""
    s.key("alt+f")
    if not s.popups():
        s.fail("the File menu did not open")
    s.key("i")
    s.key("i")
    d = s.wait_dialog(30, title="Import image")
    if d is None:
        s.fail('File > Import > Image... did not open the "Import image" dialog')
    s.settle()
    s.type(dos_path(path))
    s.key("Return")


@scenario
def import_three_page_tiff(s):
    """A 3-page TIFF imported into a new document "three.pdf" of 3 pages;
    saved, it is sound (qpdf --check) and each page draws as img2pdf's
    page of the same picture."""
    tiff, reference = three_page_tiff(s)
    s.start()
    import_image(s, tiff)
    if not xscreen.wait(lambda: not s.dialogs() and s.pages(), 60):
        shown = [w.title for w in s.dialogs()]
        s.fail(f"the import did not end with a document shown (windows: {shown})")
    s.settle()
    title = s.main_window().title
    if "three.pdf" not in title:
        s.fail(f"the imported pages went to a window titled {title!r}, not three.pdf")
    out = os.path.join(s.work, "imported.pdf")
    s.save_as(out)
    s.check_saved(out, 3, "imported")
    judged = subprocess.run([sys.executable, CHECK, out, reference], capture_output=True, text=True)
    if judged.returncode != 0:
        s.fail(f"the pages do not draw as img2pdf's: {(judged.stdout + judged.stderr)[-800:]}")


def scanner_tiffs(s):
    """A fax T.6 TIFF and an LZW TIFF with the predictor, coded by
    libtiff's tiffcp as scanners code them, from a real picture; and
    img2pdf's PDF of their uncompressed sources."""
    if not os.path.exists(PICTURE):
        s.fail(f"{PICTURE} (LibreOffice's gallery) is missing")
    made = []
    for name, options, coding in (("fax", ["-monochrome", "-depth", "1"], "g4"),
                                  ("lzw", ["-flip", "-type", "TrueColor", "-depth", "8"], "lzw:2")):
        source, coded = os.path.join(s.work, name + "source.tif"), os.path.join(s.work, name + ".tif")
        subprocess.run(["convert", PICTURE + "[0]", *options, "-compress", "None", source], check=True)
        subprocess.run(["tiffcp", "-c", coding, source, coded], check=True)
        made += [source, coded]
    reference = os.path.join(s.work, "scans.pdf")
    subprocess.run(["img2pdf", made[0], made[2], "-o", reference], check=True)
    return made[1], made[3], reference


def wait_import(s, what):
    """Waits until an import has ended with no window but the main one and
    a page shown; fails with the windows left (an alert) otherwise."""
    if not xscreen.wait(lambda: not s.dialogs() and s.pages(), 60):
        shown = [w.title for w in s.dialogs()]
        s.fail(f"the import of {what} did not end with its pages shown (windows: {shown})")
    s.settle()
    if s.dialogs():
        s.fail(f"the import of {what} left windows: {[w.title for w in s.dialogs()]}")


@scenario
def import_scanner_tiffs(s):
    """A fax T.6 TIFF imported into a new document "fax.pdf", then an LZW
    TIFF appended to it (the append-or-new question answered with Enter:
    append is ticked). Saved, the file is sound (qpdf --check), holds the
    two pages, stores them with fax T.6 and LZW, and each draws as
    img2pdf's page of the uncompressed picture."""
    fax, lzw, reference = scanner_tiffs(s)
    s.start()
    import_image(s, fax)
    wait_import(s, "fax.tif")
    title = s.main_window().title
    if "fax.pdf" not in title:
        s.fail(f"the imported pages went to a window titled {title!r}, not fax.pdf")
    import_image(s, lzw)
    if s.wait_dialog(30, title="Quillon Import Image Plug-in") is None:
        s.fail(f"no append-or-new question came (windows: {[w.title for w in s.dialogs()]})")
    s.key("Return")
    wait_import(s, "lzw.tif")
    out = os.path.join(s.work, "scans-imported.pdf")
    s.save_as(out)
    s.check_saved(out, 2, "imported")
    judged = subprocess.run([sys.executable, CHECK, out, reference], capture_output=True, text=True)
    if judged.returncode != 0:
        s.fail(f"the pages are not as imported pages should be: {(judged.stdout + judged.stderr)[-800:]}")
