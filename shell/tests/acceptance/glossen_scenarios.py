"""Text touch-up: the real program loads glossen32 (and pagecraft32) from
its plug-in folder; with the Text tool (Tools > Glossen Text) a click in a
line places the caret, typed text changes the line, and the saved file
holds the edit. The selection's highlight, box and markers are drawn by
exclusive-or and leave the pixels as they were when taken away; the caret
blinks in the active window only; a selection brought back into the view
comes 10 pixels from its edge when wider than the view."""

import os
import subprocess
import time

import numpy
from PIL import Image

import judge
import xscreen
from session import dos_path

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


def word_box(s, picture, page, pdf, word):
    """The screen box (left, top, right, bottom) of the word on page 1 of
    pdf as the page on the screen shows it."""
    verdict = judge.compare(picture, page, pdf, 1)
    if not verdict.ok():
        s.fail(f"page 1 is not drawn as pdftoppm draws it: {verdict}", picture)
    scale = verdict.zoom / 100
    for x0, y0, x1, y1, text in judge.words(pdf, 1):
        if text == word:
            box = (page.left + round(x0 * scale), page.top + round(y0 * scale) - verdict.offset,
                   page.left + round(x1 * scale), page.top + round(y1 * scale) - verdict.offset)
            if not (page.top <= (box[1] + box[3]) // 2 < page.bottom):
                s.fail(f"the word {word!r} is not on the screen", picture)
            return box
    s.fail(f"pdftotext finds no word {word!r} on page 1")


def word_on_screen(s, pdf, word):
    """The screen point just left of the word on page 1, halfway up its box."""
    picture = s.shot()
    found = s.pages(picture)
    if not found:
        s.fail("the program shows no page", picture)
    page = max(found[1], key=lambda p: p.width * p.height)
    box = word_box(s, picture, page, pdf, word)
    return box[0] + 1, (box[1] + box[3]) // 2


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
    edit_and_check(s, document(s))


def document_with_indexed_image(s):
    """The gs document with an inline image in an indexed colour space (a
    red and a blue pixel, 2 by 1 inches) below the lines of page 1."""
    qdf = os.path.join(s.work, "lines.qdf")
    subprocess.run(["qpdf", "--qdf", "--object-streams=disable", document(s), qdf], check=True)
    with open(qdf, "rb") as f:
        data = f.read()
    end = data.index(b"\nendstream", data.index(b"%% Contents for page 1\n"))
    image = b"\nq 144 0 0 72 300 400 cm BI /W 2 /H 1 /BPC 8 /CS [/I /RGB 1 <FF00000000FF>] ID \x00\x01 EI Q"
    fixed = subprocess.run(["fix-qdf"], input=data[:end] + image + data[end:], capture_output=True, check=True).stdout
    doc = os.path.join(s.work, "lines-image.pdf")
    with open(doc, "wb") as f:
        f.write(fixed)
    return doc


@scenario
def edit_text_beside_indexed_image(s):
    """As edit_text_line, on a page that also draws an inline image in an
    indexed colour space: the line is edited and saved, and the image draws
    as before."""
    doc = document_with_indexed_image(s)
    page = drawing(doc, 1, os.path.join(s.work, "image-1"))
    if page[page.shape[0] - 470:page.shape[0] - 402, 302:442].max() > 200:
        s.fail("the made page draws no image")
    edit_and_check(s, doc)


def edit_and_check(s, doc):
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


def grey(picture, box=None):
    return numpy.asarray((picture.crop(box) if box else picture).convert("L")).astype(numpy.int16)


@scenario
def text_selection_xor(s):
    """A selection in a line made with the Text tool, by a drag and by
    Shift+Right after a click, shows its highlight and the line's box by
    exclusive-or; a click on the empty page takes it away and the page view
    shows exactly the pixels it showed before (drawn twice by exclusive-or,
    the pixels come back)."""
    doc = document(s)
    s.start(doc)
    s.check_running("after opening the gs file")
    choose_text_tool(s)
    picture = s.shot()
    found = s.pages(picture)
    if not found:
        s.fail("the program shows no page", picture)
    view = found[0]
    page = max(found[1], key=lambda p: p.width * p.height)
    first = word_box(s, picture, page, doc, "Glossen")
    last = word_box(s, picture, page, doc, "this")
    end = word_box(s, picture, page, doc, "line")
    line = (first[0], min(first[1], last[1]), end[2], max(first[3], last[3]))
    middle = (line[1] + line[3]) // 2
    # The empty page: below the last line, well away from both lines.
    other = word_box(s, picture, page, doc, "second")
    empty = (page.left + page.width // 2, min(page.bottom - 10, other[3] + 5 * (other[3] - other[1])))

    def select_by_drag():
        s.drag(first[0] + 1, middle, last[2] - 1, middle)

    def select_by_keys():
        s.click(first[0] + 1, middle)
        s.key(*["shift+Right"] * 8)

    for label, select in [("drag", select_by_drag), ("keys", select_by_keys)]:
        s.settle()
        before = s.shot()
        s.save(f"{label}-before", before)
        select()
        s.settle()
        shown = s.shot()
        s.save(f"{label}-selected", shown)
        changed = numpy.abs(grey(shown, view) - grey(before, view)) > 0
        rows = numpy.flatnonzero(changed.any(axis=1)) + view[1]
        cols = numpy.flatnonzero(changed.any(axis=0)) + view[0]
        if len(rows) == 0:
            s.fail(f"{label}: the selection shows nothing", shown)
        # The highlight inverts the selected characters: most pixels of a
        # stretch of the line's middle row change.
        inside = changed[middle - view[1], first[0] + 3 - view[0]:first[2] - 3 - view[0]]
        if inside.mean() < 0.5:
            s.fail(f"{label}: the selection's highlight is not over the first word "
                   f"({inside.mean():.0%} of its pixels changed)", shown)
        # The line's box is drawn around the line: changes above and below
        # the words' ink, not only on it.
        # The line's box and its marker are drawn around the whole line:
        # changes above and below the words' ink and right of the last
        # word, which is not selected.
        if rows.min() > line[1] - 2 or rows.max() < line[3] + 1 or cols.max() < line[2]:
            s.fail(f"{label}: no box around the line (changed rows {rows.min()}-{rows.max()}, columns "
                   f"{cols.min()}-{cols.max()}; words {line[1]}-{line[3]}, up to column {line[2]})", shown)
        if cols.max() > page.right or rows.max() > line[3] + 20 or rows.min() < line[1] - 20:
            s.fail(f"{label}: pixels changed away from the line: rows {rows.min()}-{rows.max()}, "
                   f"columns {cols.min()}-{cols.max()}", shown)
        s.click(*empty)
        s.settle()
        after = s.shot()
        s.save(f"{label}-removed", after)
        s.check_running(f"after the {label} selection was removed")
        differ = numpy.abs(grey(after, view) - grey(before, view)) > 0
        if differ.any():
            ys, xs = numpy.nonzero(differ)
            s.fail(f"{label}: after the selection went, {int(differ.sum())} pixels of the page view differ from "
                   f"before, in x {xs.min() + view[0]}-{xs.max() + view[0]}, "
                   f"y {ys.min() + view[1]}-{ys.max() + view[1]}", after)
        print(f"{label}: the selection changed rows {rows.min()}-{rows.max()}, columns {cols.min()}-{cols.max()} "
              f"(words {line}); removed, the view is as before")


def other_document(s):
    """A second file of one line, of other words than the first."""
    doc = os.path.join(s.work, "other.pdf")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-dEmbedAllFonts=false", "-o", doc, "-c",
                    "/Helvetica 24 selectfont 72 700 moveto (Another file blinks here) show showpage"], check=True)
    return doc


def caret_states(s, boxes, seconds=3.0):
    """How many times each box of the screen changed while the screen was
    looked at every tenth of a second for the seconds given."""
    changes = [0] * len(boxes)
    last = [None] * len(boxes)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        picture = s.shot()
        for i, box in enumerate(boxes):
            now = grey(picture, box)
            if last[i] is not None and (now != last[i]).any():
                changes[i] += 1
            last[i] = now
        time.sleep(0.1)
    return changes


@scenario
def caret_blink_follows_window(s):
    """Two documents side by side (Window > Tile Vertically by keys),
    a caret placed with the Text tool in each: only the active document's
    caret blinks; Ctrl+F6 makes the other window active and the blinking
    goes with it, the caret left behind staying still."""
    first, second = document(s), other_document(s)
    s.start(first)
    s.check_running("after opening the first file")
    s.key("ctrl+o")
    dialog = s.wait_dialog(20)
    if dialog is None:
        s.fail("no Open dialog came")
    s.type(dos_path(second))
    s.key("Return")
    if not xscreen.wait(lambda: all(d.id != dialog.id for d in s.dialogs()), 20):
        s.fail("the Open dialog stayed")
    s.settle()
    s.key("alt+w")
    if not s.popups():
        s.fail("the Window menu did not open")
    s.key("v")
    # Each window shows its whole page (Fit Page), the other made active
    # by Ctrl+F6 and back.
    s.key("ctrl+0", "ctrl+F6", "ctrl+0", "ctrl+F6")
    s.save("tiled")
    choose_text_tool(s)
    picture = s.shot()
    found = s.pages(picture)
    if not found or len(found[1]) < 2:
        s.fail(f"two pages side by side expected, found {found[1] if found else None}", picture)
    shown = {}
    for page in found[1]:
        for name, pdf in (("first", first), ("second", second)):
            if judge.compare(picture, page, pdf, 1).ok() and name not in shown:
                shown[name] = (page, pdf)
                break
    if len(shown) != 2:
        s.fail(f"the two documents are not both shown: {sorted(shown)} among {found[1]}", picture)
    carets = {}
    for name, word in (("first", "edits"), ("second", "blinks")):
        page, pdf = shown[name]
        box = word_box(s, picture, page, pdf, word)
        x, y = box[0] + 1, (box[1] + box[3]) // 2
        carets[name] = (x, y, (box[0] - 8, box[1] - 1, box[0] + 9, box[3] + 1))
    names = ["first", "second"]
    boxes = [carets[n][2] for n in names]
    # A click in each window places a caret there and makes it active.
    for name in names:
        x, y, _ = carets[name]
        s.click(x, y, settle=False)
        time.sleep(1)
    s.save("two-carets")
    s.check_running("after the clicks")
    active = "second"
    for step in range(3):
        changes = dict(zip(names, caret_states(s, boxes)))
        other = "first" if active == "second" else "second"
        print(f"step {step}: {active} active, changes {changes}")
        if changes[active] < 2:
            s.fail(f"step {step}: the caret of the active ({active}) document does not blink: {changes}")
        if changes[other] != 0:
            s.fail(f"step {step}: the caret of the other ({other}) document changes too: {changes}")
        if step < 2:
            s.press("ctrl+F6")
            time.sleep(0.5)
            s.check_running("after Ctrl+F6")
            active = other
    s.save("blinking")


@scenario
def show_selection_scrolls(s):
    """The whole first line selected with the Text tool, the view zoomed to
    800% (View > Zoom To) and turned to the last page (View > Last Page):
    Shift+Right brings the selection back (the tool asks the server to show
    it); wider than the view, it comes 10 pixels from the view's left edge,
    and, lower than the view, centred up and down."""
    doc = document(s)
    s.start(doc)
    s.check_running("after opening the gs file")
    choose_text_tool(s)
    picture = s.shot()
    found = s.pages(picture)
    if not found:
        s.fail("the program shows no page", picture)
    view = found[0]
    page = max(found[1], key=lambda p: p.width * p.height)
    first = word_box(s, picture, page, doc, "Glossen")
    last = word_box(s, picture, page, doc, "line")
    middle = (first[1] + first[3]) // 2
    s.drag(first[0] + 1, middle, last[2] + 2, middle)
    s.save("selected")
    s.key("ctrl+m")
    dialog = s.wait_dialog(20)
    if dialog is None:
        s.fail("no Zoom To dialog came")
    s.key("End", "shift+Home")
    s.type("800")
    s.key("Return")
    if not xscreen.wait(lambda: all(d.id != dialog.id for d in s.dialogs()), 20):
        s.fail("the Zoom To dialog stayed")
    s.settle()
    s.key("alt+v")
    if not s.popups():
        s.fail("the View menu did not open")
    s.key("l")
    s.save("last-page")
    away = grey(s.shot(), view)
    s.key("shift+Right")
    s.settle()
    shown = s.shot()
    s.save("shown")
    s.check_running("after Shift+Right")
    inside = grey(shown, view)
    if (inside == away).all():
        s.fail("Shift+Right did not bring the selection back", shown)
    # The highlight: rows of the view that are mostly black (the selected
    # text inverted), from the left edge of the highlight to the view's end.
    black = inside < 40
    rows = numpy.flatnonzero(black.mean(axis=1) > 0.5)
    if len(rows) == 0:
        s.fail("no highlight is seen after Shift+Right", shown)
    band = black[rows]
    left = int(numpy.flatnonzero(band.mean(axis=0) > 0.9)[0])
    width, height = view[2] - view[0], view[3] - view[1]
    top, bottom = int(rows.min()), int(rows.max()) + 1
    print(f"highlight from column {left} of the view ({width} wide), rows {top}-{bottom} of {height}")
    if abs(left - 10) > 2:
        s.fail(f"the selection's left edge is {left} pixels from the view's left edge, not 10", shown)
    if abs(top - (height - bottom)) > 4:
        s.fail(f"the selection is not centred up and down: rows {top}-{bottom} of {height}", shown)
