"""Text touch-up: the real program loads glossen32 (and pagecraft32) from
its plug-in folder; with the Text tool (Tools > Glossen Text) a click in a
line places the caret, typed text changes the line, and the saved file
holds the edit."""

import os
import subprocess

import numpy
from PIL import Image

import judge

SCENARIOS = {}


def scenario(function):
    SCENARIOS[function.__name__] = function
    return function


LINE = "Glossen edits this line"
OTHER = "A second line stays"
PAGE2 = "The second page stays as it was"


def document(s):
    """Two pages of ghostscript in Helvetica (not embedded, as a font a
    user's system has)."""
    doc = os.path.join(s.work, "lines.pdf")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-dEmbedAllFonts=false", "-o", doc, "-c",
                    f"/Helvetica 24 selectfont 72 700 moveto ({LINE}) show 72 600 moveto ({OTHER}) show showpage "
                    f"/Helvetica 24 selectfont 72 700 moveto ({PAGE2}) show showpage"], check=True)
    return doc


def page_text(pdf, page):
    return subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), pdf, "-"], capture_output=True,
                          text=True, check=True).stdout


def drawing(pdf, page, path):
    """pdftoppm's drawing of the page at 72 dpi, grey."""
    subprocess.run(["pdftoppm", "-f", str(page), "-l", str(page), "-r", "72", "-gray", "-singlefile", pdf,
                    path], check=True)
    return numpy.asarray(Image.open(path + ".pgm")).astype(numpy.int16)


def word_on_screen(s, pdf, word):
    """The screen point just left of the word on page 1, halfway up its box."""
    picture = s.shot()
    found = s.pages(picture)
    if not found:
        s.fail("the program shows no page", picture)
    page = max(found[1], key=lambda p: p.width * p.height)
    verdict = judge.compare(picture, page, pdf, 1)
    if not verdict.ok():
        s.fail(f"page 1 is not drawn as pdftoppm draws it: {verdict}", picture)
    scale = verdict.zoom / 100
    for x0, y0, x1, y1, text in judge.words(pdf, 1):
        if text == word:
            x = page.left + round(x0 * scale) + 1
            y = page.top + round((y0 + y1) / 2 * scale) - verdict.offset
            if not (page.top <= y < page.bottom):
                s.fail(f"the word {word!r} is not on the screen", picture)
            return x, y
    s.fail(f"pdftotext finds no word {word!r} on page 1")


def choose_text_tool(s):
    """Tools > Glossen Text by keys: the menu opens on the first of the
    program's eight tools (Hand to Article); the plug-in's item follows
    them, before the first separator."""
    s.key("alt+t")
    if not s.popups():
        s.fail("the Tools menu did not open")
    s.save("tools-menu")
    s.key(*["Down"] * 8)
    s.save("glossen-text-item")
    s.key("Return")
    if s.popups():
        s.fail("the Tools menu stayed open")


@scenario
def edit_text_line(s):
    """Tools > Glossen Text, a click before "edits" in a line of a gs page
    and "newx", Backspace, " " typed: the line changes on the screen; File > Save As
    writes a file that passes qpdf --check, whose first line reads
    "Glossen new edits this line" and whose other line and page draw as
    before."""
    doc = document(s)
    s.start(doc)
    s.check_running("after opening the gs file")
    choose_text_tool(s)
    x, y = word_on_screen(s, doc, "edits")
    s.click(x, y)
    s.save("caret")
    s.type("newx")
    s.key("BackSpace")
    s.type(" ")
    # The typed keys reach the line at the next idle periods.
    s.settle()
    s.save("typed")
    s.check_running("after typing")
    out = os.path.join(s.work, "edited.pdf")
    s.save_as(out)
    s.check_running("after saving")
    checked = subprocess.run(["qpdf", "--check", out], capture_output=True, text=True)
    if checked.returncode != 0:
        s.fail(f"qpdf --check failed: {(checked.stdout + checked.stderr)[-800:]}")
    first = page_text(out, 1)
    want = LINE.replace("edits", "new edits")
    if want not in first:
        s.fail(f"page 1 of the saved file reads {first!r}, not {want!r}")
    if OTHER not in first:
        s.fail(f"the other line of page 1 changed: {first!r}")
    if PAGE2 not in page_text(out, 2):
        s.fail(f"page 2 of the saved file reads {page_text(out, 2)!r}")
    # Page 2 draws as before; on page 1 only the edited line's band differs.
    before = drawing(doc, 2, os.path.join(s.work, "before-2"))
    after = drawing(out, 2, os.path.join(s.work, "after-2"))
    if before.shape != after.shape or numpy.abs(before - after).max() > 64:
        s.fail("page 2 of the saved file draws otherwise than before")
    before = drawing(doc, 1, os.path.join(s.work, "before-1"))
    after = drawing(out, 1, os.path.join(s.work, "after-1"))
    if before.shape != after.shape:
        s.fail("page 1 changed its size")
    rows = numpy.flatnonzero(numpy.abs(before - after).max(axis=1) > 64)
    boxes = [w for w in judge.words(doc, 1) if w[4] in LINE.split()]
    line_top, line_bottom = min(w[1] for w in boxes) - 2, max(w[3] for w in boxes) + 2
    if len(rows) == 0:
        s.fail("page 1 draws as before: the edit is not in the saved file")
    if rows.min() < line_top or rows.max() > line_bottom:
        s.fail(f"page 1 differs outside the edited line: rows {rows.min()} to {rows.max()}")
    print(f"saved: {want!r}; page 1 differs in rows {rows.min()}-{rows.max()} only; page 2 as before")
