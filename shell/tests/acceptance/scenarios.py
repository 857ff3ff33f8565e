#!/usr/bin/python3
"""The acceptance scenarios: the real quiltess32.exe from its installed
folder, under Wine on a virtual screen, on files made on this machine,
driven only by keys and clicks.

    scenarios.py --build BUILD setup [--printer EXE]   installs the program, makes the files and the Wine prefix
    scenarios.py --build BUILD run NAME                runs one scenario
    scenarios.py --list                                names the scenarios
    scenarios.py --build BUILD show --layout DIR --shot PNG [FILE]
        starts the program of the folder DIR (on FILE), answers its alerts
        and saves a picture of the screen (scripts/run without a display)
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy  # noqa: E402
from PIL import Image, ImageChops  # noqa: E402

import judge  # noqa: E402
import looks  # noqa: E402
import make_files  # noqa: E402
import xscreen  # noqa: E402
from session import Failure, Paths, Session, dos_path, file_settled, make_template  # noqa: E402

SCENARIOS = {}


def scenario(function):
    SCENARIOS[function.__name__] = function
    return function


# ---- helpers shared by the scenarios ----

# The keys of the commands, as the menus show them.
KEYS = {
    "open": "ctrl+o", "close": "ctrl+w", "save_as": "ctrl+shift+s", "print": "ctrl+p", "copy": "ctrl+c",
    "select_all": "ctrl+a", "find": "ctrl+f", "actual_size": "ctrl+1", "fit_page": "ctrl+0", "fit_width": "ctrl+2",
    "zoom_to": "ctrl+m", "quit": "alt+F4",
}


def open_document(s, name, answer=True):
    """Starts the program on a file (of the files folder unless a path);
    answers the alerts that opening shows."""
    path = name if os.path.isabs(name) else s.paths.file(name)
    s.start(path)
    if answer:
        s.answer_alerts()
        s.settle()
    return path


def page_count(pdf):
    out = subprocess.run(["pdfinfo", pdf], check=True, capture_output=True, text=True).stdout
    return int(re.search(r"Pages: +(\d+)", out).group(1))


def shown_pages(s, picture=None):
    s.check_running("before its page was looked at")
    picture = picture or s.shot()
    found = s.pages(picture)
    if not found:
        s.fail("the program shows no page", picture)
    return found


def expect_page(s, pdf, numbers, label, want=None, picture=None):
    """The page view shows one of the pages numbers of pdf (want, when
    named) as pdftoppm draws it; returns the verdict of the largest page
    shown and that page."""
    picture = picture or s.shot()
    view, pages = shown_pages(s, picture)
    page = max(pages, key=lambda p: p.height)
    verdict = judge.best_match(picture, page, pdf, list(numbers))
    if not verdict.ok():
        compared = os.path.join(s.paths.shots, f"{s.name}-compared.png")
        judge.side_by_side(picture, page, verdict, pdf, compared)
        s.fail(f"{label}: the page does not look as pdftoppm draws it: {verdict}", picture,
               [("the page beside pdftoppm's drawing", compared)])
    if want is not None and verdict.number != want:
        s.fail(f"{label}: the view shows page {verdict.number}, not page {want}", picture)
    print(f"{label}: {verdict}")
    return verdict, page


def place(s, pdf, numbers, label):
    """Where the view is: (page number, pixels from the page's top)."""
    verdict, _ = expect_page(s, pdf, numbers, label)
    return verdict.number, verdict.offset


def wait_dialog(s, what, timeout=15):
    d = s.wait_dialog(timeout)
    if d is None:
        s.fail(f"no {what} came")
    return d


def wait_gone(s, d, what, timeout=15):
    if not xscreen.wait(lambda: all(w.id != d.id for w in s.dialogs()), timeout):
        s.fail(f"the {what} stayed")
    s.settle()


def words_of(text):
    return re.findall(r"[A-Za-z][A-Za-z0-9]{3,}", text)


def pdf_text(pdf, first=None, last=None):
    command = ["pdftotext", "-layout"]
    if first:
        command += ["-f", str(first), "-l", str(last or first)]
    return subprocess.run(command + [pdf, "-"], check=True, capture_output=True, text=True).stdout


def unchanged_view(s, before, after, label):
    """The page view shows again exactly what it showed before a window
    covered part of it."""
    view, _ = shown_pages(s, after)
    box = (view[0], view[1], view[2], view[3])
    diff = ImageChops.difference(before.crop(box), after.crop(box)).convert("L").point(lambda v: 255 if v > 40 else 0)
    changed = diff.getbbox()
    count = sum(1 for v in diff.getdata() if v)
    if count > 50:
        s.fail(f"{label}: {count} pixels of the page view differ from before, within "
               f"{tuple(c + o for c, o in zip(changed, box[:2] * 2))} (not drawn again)", after)
    print(f"{label}: the page view is as before ({count} pixels differ)")


# ---- the scenarios: each file's first page ----


def _show(name):
    def run(s):
        pdf = open_document(s, name)
        expect_page(s, pdf, [1], f"{name} opened", want=1)
    run.__doc__ = f"Opens {name}: its first page shows as pdftoppm draws it, text included."
    return run


for _name, _file in [
        ("open_page1", "manual.pdf"),  # a Debian manual (pdfTeX, embedded Type 1), classic cross-references
        ("open_spec", "spec.pdf"),  # another (pdfTeX, embedded Type 1 with their own encodings)
        ("text_standard_fonts", "groff.pdf"),  # groff: Times and Courier not embedded
        ("text_compact_fonts", "gs.pdf"),  # the same page through Ghostscript: compact fonts
        ("text_truetype", "writer.pdf"),  # LibreOffice: embedded TrueType
        ("text_truetype_cairo", "cairo.pdf"),  # cairo: embedded TrueType, shapes
        ("text_japanese", "japanese.pdf"),  # LibreOffice with the IPA fonts
        ("text_japanese_cmap", "japanese-gs.pdf")]:  # Ghostscript: a Japanese CMap over TrueType
    SCENARIOS[_name] = _show(_file)


# ---- moving through the document ----


@scenario
def page_down_up(s):
    """Page Down and Page Up in the page view: a page on, another, and back."""
    pdf = open_document(s, "manual.pdf")
    expect_page(s, pdf, [1], "opened", want=1)
    for key, want in [("Next", 2), ("Next", 3), ("Prior", 2), ("Prior", 1)]:
        s.key(key)
        expect_page(s, pdf, range(1, 6), f"after {key}", want=want)


def scroll_bar(s):
    """The vertical scroll bar beside the page view: its x, the up arrow's
    and the down arrow's middles' y."""
    view, _ = shown_pages(s)
    return view[2] + 8, view[1] + 8, view[3] - 8


@scenario
def scroll_arrows(s):
    """Clicks on the vertical scroll bar's arrows: each click on the down
    arrow moves the view on, one on the up arrow back; the program stays."""
    pdf = open_document(s, "manual.pdf")
    x, up, down = scroll_bar(s)
    at = place(s, pdf, [1], "opened")
    for n in (1, 2):
        s.click(x, down)
        now = place(s, pdf, range(1, 6), f"after click {n} on the down arrow")
        if now <= at:
            s.fail(f"click {n} on the down arrow did not move the view on ({at} then {now})")
        if now[0] > at[0] + 1:
            s.fail(f"click {n} on the down arrow went from page {at[0]} to page {now[0]}")
        at = now
    s.click(x, up)
    now = place(s, pdf, range(1, 6), "after a click on the up arrow")
    if now >= at:
        s.fail(f"the click on the up arrow did not move the view back ({at} then {now})")


@scenario
def scroll_thumb(s):
    """Dragging the scroll bar's thumb from the top to the middle shows a
    page from the middle of the document."""
    pdf = open_document(s, "manual.pdf")
    n = page_count(pdf)
    x, up, down = scroll_bar(s)
    place(s, pdf, [1], "opened")
    # On page 1 the thumb sits right under the up arrow.
    s.drag(x, up + 14, x, (up + down) // 2)
    middle = range(max(1, n // 2 - 5), min(n, n // 2 + 5) + 1)
    expect_page(s, pdf, middle, f"after dragging the thumb to the middle (pages {middle[0]} to {middle[-1]})")


@scenario
def wheel(s):
    """A notch of the mouse wheel over the page moves the view on (as a few
    clicks on the scroll bar's down arrow), a notch back brings it back."""
    pdf = open_document(s, "manual.pdf")
    view, pages = shown_pages(s)
    p = pages[0]
    x, y = (p.left + p.right) // 2, (p.top + p.bottom) // 2
    at = place(s, pdf, [1], "opened")
    s.wheel(x, y, 1)
    now = place(s, pdf, range(1, 9), "after a notch towards the user")
    if now <= at:
        s.fail(f"the wheel did not move the view on ({at} then {now})")
    s.wheel(x, y, -1)
    back = place(s, pdf, range(1, 9), "after a notch away from the user")
    if back != at:
        s.fail(f"the wheel did not bring the view back ({at}, {now}, then {back})")


# ---- menus and commands ----


def menu_bar_item(s):
    """The highlighted title of the menu bar, or None."""
    main = s.main_window()
    return looks.highlight(s.shot(), (main.x, main.y, main.x + main.width, main.y + 60))


def moved(s, popup, previous):
    """The highlighted item of an open menu once it is not the one before."""
    picture = s.screen.grab(popup)
    lit = looks.highlight(picture, (0, 0, popup.width, popup.height)) if picture is not None else None
    return lit if lit is not None and lit.box != previous else None


@scenario
def menus_keyboard(s):
    """F10 and the arrow keys walk every menu: each menu's title and each of
    its items has its text. A menu opens by its letter (Alt+V) and an item
    by its letter; a command runs by its shortcut."""
    pdf = open_document(s, "manual.pdf")
    main = s.main_window()
    s.key("F10")
    first = menu_bar_item(s)
    if first is None:
        s.fail("F10 highlights no menu title")
    s.key("Down")
    menus, missing = [], []
    for _ in range(12):
        title = menu_bar_item(s)
        popups = s.popups()
        if title is None or not popups:
            s.fail(f"after {len(menus)} menus the menu bar shows no open menu")
        popup = popups[-1]
        # The document window's own menu (its icon at the bar's left end)
        # has no title: its items are checked all the same.
        icon = title.box[0] - main.x < 30 and title.box[2] - title.box[0] < 30
        name = f"menu {len(menus) + 1}"
        if not icon and not title.has_title:
            missing.append(f"{name}'s title")
        items, seen = 0, set()
        lit = looks.highlight(s.screen.grab(popup) or s.shot(), (0, 0, popup.width, popup.height))
        while lit is not None and lit.box[1] not in seen and items < 40:
            seen.add(lit.box[1])
            items += 1
            if not lit.has_title:
                missing.append(f"{name}, item {items}")
            s.press("Down")
            previous = lit.box
            lit = xscreen.wait(lambda: moved(s, popup, previous), 5, interval=0.05)
            if lit is None:
                s.check_running("while its menus were walked")
                break
        if items == 0:
            missing.append(f"{name} shows no item")
        menus.append((title.box, items))
        s.key("Right", quiet=0.3)
        again = menu_bar_item(s)
        if again is not None and again.box == menus[0][0]:
            break
    s.key("Escape", "Escape", "Escape")
    print(f"menus walked: {len(menus)}, items: {[n for _, n in menus]}")
    if missing:
        s.fail("menus and items without text: " + ", ".join(missing[:20]) + (" ..." if len(missing) > 20 else ""))
    if len(menus) < 8:
        s.fail(f"the menu bar holds {len(menus)} menus (the document's own, File, Edit, Document, View, Tools, "
               "Window, Help expected)")
    # A menu by its letter, an item by its letter: View > Fit Page.
    s.key("alt+v")
    if not s.popups():
        s.fail("Alt+V opens no menu")
    s.key("p")
    verdict, _ = expect_page(s, pdf, [1], "after View > Fit Page", want=1)
    view, pages = shown_pages(s)
    if not (pages[0].top_shown and pages[0].bottom_shown and verdict.zoom < 100):
        s.fail(f"View > Fit Page shows the page at {verdict.zoom:.0f}%, not whole")
    # A shortcut: Actual Size.
    s.key(KEYS["actual_size"])
    verdict, _ = expect_page(s, pdf, [1], "after Ctrl+1", want=1)
    if abs(verdict.zoom - 100) > 1:
        s.fail(f"Actual Size shows the page at {verdict.zoom:.0f}%")


@scenario
def commands_after_open(s):
    """After one file is opened its commands are there: the page buttons of
    the tool bar are not grey and the Next Page button goes to page 2; the
    View menu's zoom commands work by their keys."""
    pdf = open_document(s, "manual.pdf")
    main = s.main_window()
    picture = s.shot()
    groups = looks.tool_buttons(picture, main.box)
    pages_group = [g for g in groups if len(g) == 4]
    if not pages_group:
        s.fail(f"the tool bar shows no group of four page buttons (groups of {[len(g) for g in groups]})", picture)
    first, previous, next_page, last = pages_group[0]
    grey = [name for name, box in [("Next Page", next_page), ("Last Page", last)] if looks.greyed(picture, box)]
    all_grey = all(looks.greyed(picture, b) for g in groups for b in g)
    if grey:
        s.fail(f"after opening one file the {' and '.join(grey)} buttons are grey"
               + (" (every tool button is grey)" if all_grey else ""), picture)
    s.click((next_page[0] + next_page[2]) // 2, (next_page[1] + next_page[3]) // 2)
    # The pointer leaves the tool bar, and the button's tip goes with it.
    view, _ = shown_pages(s)
    s.move((view[0] + view[2]) // 2, (view[1] + view[3]) // 2)
    s.settle()
    expect_page(s, pdf, range(1, 5), "after the Next Page button", want=2)
    s.key(KEYS["fit_width"])
    verdict, _ = expect_page(s, pdf, [2], "after Fit Width", want=2)
    if verdict.zoom <= 105:
        s.fail(f"Fit Width left the page at {verdict.zoom:.0f}%")


@scenario
def zoom_in_out(s):
    """Zoom To 150% and 50%, then Fit Page and Actual Size: each shows the
    page at that size as pdftoppm draws it."""
    pdf = open_document(s, "manual.pdf")
    for text in ("150", "50"):
        s.key(KEYS["zoom_to"])
        d = wait_dialog(s, "Zoom To dialog")
        s.key("End", "shift+Home")
        s.type(text)
        s.key("Return")
        wait_gone(s, d, "Zoom To dialog")
        verdict, _ = expect_page(s, pdf, [1], f"at {text}%", want=1)
        if abs(verdict.zoom - int(text)) > 1.5:
            s.fail(f"Zoom To {text}% shows the page at {verdict.zoom:.1f}%")
    s.key(KEYS["actual_size"])
    verdict, _ = expect_page(s, pdf, [1], "at actual size", want=1)
    if abs(verdict.zoom - 100) > 1:
        s.fail(f"Actual Size shows the page at {verdict.zoom:.1f}%")


def word_first_on(pdf, number):
    """A word of page number that no earlier page holds."""
    earlier = {w.lower() for w in words_of(pdf_text(pdf, 1, number - 1))}
    for w in words_of(pdf_text(pdf, number)):
        if len(w) >= 7 and w.isalpha() and w.lower() not in earlier:
            return w
    return None


def marked(picture, page, verdict, pdf, box):
    """The share of a word's box that the screen shows marked: not white
    where pdftoppm's page is white."""
    pw, ph = judge.page_size(pdf, verdict.number)
    scale = page.width / pw
    x0, y0 = int(box[0] * scale), int(box[1] * scale) - verdict.offset
    x1, y1 = int(box[2] * scale + 1), int(box[3] * scale + 1) - verdict.offset
    if y0 < 0 or y1 > page.height:
        return 0.0
    ref = judge.reference(pdf, verdict.number, page.width, round(ph * scale)).crop(
        (x0, y0 + verdict.offset, x1, y1 + verdict.offset))
    mine = picture.crop((page.left + x0, page.top + y0, page.left + x1, page.top + y1)).convert("RGB")
    white = [i for i, v in enumerate(ref.getdata()) if v > 240]
    if not white:
        return 0.0
    pixels = list(mine.getdata())
    return sum(1 for i in white if min(pixels[i]) < 225) / len(white)


@scenario
def find_page3(s):
    """Tools > Find of a word that first stands on page 3: the view goes to
    page 3 and marks the word."""
    pdf = open_document(s, "manual.pdf")
    word = word_first_on(pdf, 3)
    if not word:
        s.fail("the manual has no word of its own on page 3")
    s.key(KEYS["find"])
    d = wait_dialog(s, "Find dialog")
    s.type(word)
    s.key("Return")
    if any(w.id == d.id for w in s.dialogs()):
        s.key("Escape")
        wait_gone(s, d, "Find dialog")
    s.answer_alerts()
    picture = s.shot()
    verdict, page = expect_page(s, pdf, range(1, 8), f"after finding {word!r}", want=3, picture=picture)
    boxes = [b for b in judge.words(pdf, 3) if b[4].strip(".,;:()") == word]
    share = max((marked(picture, page, verdict, pdf, b) for b in boxes), default=0.0)
    if share < 0.4:
        s.fail(f"page 3 shows {word!r} unmarked ({share:.0%} of its box marked)", picture)
    print(f"{word!r} is marked ({share:.0%} of its box)")


@scenario
def select_copy(s):
    """Edit > Select All and Edit > Copy: the clipboard holds the page's
    text as pdftotext reads it."""
    pdf = open_document(s, "manual.pdf")
    s.key(KEYS["select_all"])
    s.key(KEYS["copy"])
    text = s.clipboard()
    expected = words_of(pdf_text(pdf, 1))
    got = set(words_of(text))
    found = [w for w in expected if w in got]
    if len(found) < 0.9 * len(expected):
        s.fail(f"the clipboard holds {len(found)} of page 1's {len(expected)} words: {text[:300]!r}")
    print(f"the clipboard holds {len(found)} of page 1's {len(expected)} words")


def qpdf_check(s, path):
    out = subprocess.run(["qpdf", "--check", path], capture_output=True, text=True)
    if out.returncode != 0:
        s.fail(f"qpdf --check {os.path.basename(path)} failed ({out.returncode}): {(out.stdout + out.stderr)[-800:]}")


@scenario
def save_as(s):
    """File > Save As to a new name: the file written passes qpdf --check and
    holds the same text."""
    pdf = open_document(s, "manual.pdf")
    out = os.path.join(s.work, "saved copy.pdf")
    s.key(KEYS["save_as"])
    d = wait_dialog(s, "Save As dialog")
    s.type(dos_path(out))
    s.key("Return")
    wait_gone(s, d, "Save As dialog")
    s.answer_alerts()
    if not file_settled(out):
        s.fail(f"no file was written at {out}")
    s.settle()
    qpdf_check(s, out)
    if words_of(pdf_text(out)) != words_of(pdf_text(pdf)):
        s.fail("the saved file's text differs from the original's")
    main = s.main_window()
    if "saved copy.pdf" not in main.title:
        s.fail(f"the window is titled {main.title!r} after the save, not with the new name")


def check_printed(s, pdf, printed):
    """PostScript printed from a document holds every page, the last one
    too, and ends with its trailer: gs draws as many pages as the document
    has, and its first and last pages hold their words. Answers the page
    count."""
    converted = os.path.join(os.path.dirname(printed), "printed.pdf")
    run = subprocess.run(["ps2pdf", printed, converted], capture_output=True, text=True)
    if run.returncode != 0:
        s.fail(f"gs cannot read what was printed: {run.stderr[-500:]}")
    pages, expected_pages = page_count(converted), page_count(pdf)
    if pages != expected_pages:
        s.fail(f"gs draws {pages} pages of what was printed, of the document's {expected_pages}")
    for page in (1, pages):
        got = set(words_of(pdf_text(converted, page)))
        expected = words_of(pdf_text(pdf, page))
        found = [w for w in expected if w in got]
        if len(found) < 0.9 * len(expected):
            s.fail(f"the printed page {page} holds {len(found)} of its {len(expected)} words")
    with open(printed, "rb") as f:
        tail = f.read()[-4096:]
    if b"%%Trailer" not in tail or not tail.rstrip().endswith(b"%%EOF"):
        s.fail(f"what was printed ends without its trailer: {tail[-200:]!r}")
    return pages


@scenario
def print_to_file(s):
    """File > Print with Print to file ticked: the file named when it is
    asked for (nothing more is asked: choosing it is the consent) holds
    every page with its text, the last one too (gs and pdftotext read
    it)."""
    pdf = open_document(s, "manual.pdf")
    out = os.path.join(s.work, "printed.ps")
    s.key(KEYS["print"])
    d = wait_dialog(s, "Print dialog")
    # Print to file: the dialog's first check box.
    boxes = looks.check_boxes(s.shot(), d.box)
    if not boxes:
        s.fail("the Print dialog shows no check box to print to a file")
    s.click((boxes[0][0] + boxes[0][2]) // 2, (boxes[0][1] + boxes[0][3]) // 2)
    s.key("Return")
    wait_gone(s, d, "Print dialog")
    asked = wait_dialog(s, "question for the file to print to", timeout=30)
    s.type(dos_path(out))
    s.key("Return")
    wait_gone(s, asked, "question for the file to print to")
    # The file chosen is not asked about again (the Printing window, which
    # goes by itself, may show meanwhile).
    again = s.wait_dialog(5)
    if again is not None and again.title != "Printing":
        s.fail(f"after the file was chosen {again.title!r} asks again")
    s.answer_alerts()
    if not file_settled(out, 60):
        s.fail(f"nothing was printed to {out}")
    check_printed(s, pdf, out)


@scenario
def close_unchanged(s):
    """File > Close of a document without changes asks nothing; the program
    then ends by Alt+F4."""
    open_document(s, "manual.pdf")
    s.key(KEYS["close"])
    asked = s.wait_dialog(3)
    if asked is not None:
        s.fail(f"closing an unchanged document shows {asked.title!r}")
    if not xscreen.wait(lambda: s.pages() is None, 10):
        s.fail("the document's page stays after File > Close")
    s.press(KEYS["quit"])
    if not xscreen.wait(lambda: not s.running(), 20):
        s.fail("the program did not end after Alt+F4")
    s.ended = True
    s.process.wait()
    if s.process.returncode != 0:
        s.fail(f"the program ended with code {s.process.returncode}")


def rotate_all(s):
    """Document > Rotate Pages, all pages a quarter turn clockwise."""
    s.key("alt+d")
    s.key("r")
    d = wait_dialog(s, "Rotate Pages dialog")
    s.key("Return")
    wait_gone(s, d, "Rotate Pages dialog")
    s.answer_alerts()


@scenario
def close_changed(s):
    """A changed document asks whether to save when it is closed: No closes
    it unchanged; opened again, changed and closed, Yes saves it."""
    original = s.paths.file("writer.pdf")
    path = os.path.join(s.work, "changed.pdf")
    shutil.copy(original, path)
    before = open(path, "rb").read()
    open_document(s, path)
    rotate_all(s)
    view, pages = shown_pages(s)
    if pages[0].width <= pages[0].height:
        s.fail("the page shows upright after Rotate Pages")
    s.key(KEYS["close"])
    d = wait_dialog(s, "question whether to save")
    s.save("save-question")
    s.key("n")
    wait_gone(s, d, "question whether to save")
    if open(path, "rb").read() != before:
        s.fail("answering No changed the file")
    s.key(KEYS["open"])
    d = wait_dialog(s, "Open dialog")
    s.type(dos_path(path))
    s.key("Return")
    s.answer_alerts()
    rotate_all(s)
    s.key(KEYS["close"])
    d = wait_dialog(s, "question whether to save")
    s.key("y")
    wait_gone(s, d, "question whether to save")
    s.answer_alerts()
    if not xscreen.wait(lambda: open(path, "rb").read() != before, 20):
        s.fail("answering Yes did not save the file")
    file_settled(path)
    qpdf_check(s, path)
    info = subprocess.run(["pdfinfo", "-f", "1", "-l", "1", path], capture_output=True, text=True).stdout
    if not re.search(r"Page +1 rot: +90", info):
        s.fail(f"the saved page is not turned a quarter: {info[-300:]}")


@scenario
def repaint_after_menu_and_dialog(s):
    """What a menu, an alert or a dialog covered is drawn again when it
    goes: a menu over a page still being drawn (in steps), then the about
    box and an alert and a dialog over the finished page."""
    pdf = s.paths.file("busy.pdf")
    s.start(pdf, settle=False)
    view, pages = shown_pages(s)
    p = pages[0]
    # The page view's own menu, over the middle of the page, at once.
    s.click((p.left + p.right) // 2, (p.top + p.bottom) // 2, button=3, settle=False)
    if not xscreen.wait(s.popups, 10):
        s.fail("a right click on the page shows no menu")
    s.key("Escape")
    s.answer_alerts()
    expect_page(s, pdf, [1], "after the page's menu over a page drawn in steps", want=1)
    before = s.shot()
    # Help > About by the keyboard (its mnemonic: the plug-ins' About
    # Extensions comes after it): the about box over the view's left part.
    s.key("F10", "Left", "Left", "Down", "a")
    d = wait_dialog(s, "about box")
    s.key("Return")
    wait_gone(s, d, "about box")
    unchanged_view(s, before, s.shot(), "after the about box")
    # File > Print Setup: an alert (no printer) and the dialog, over the page.
    s.key("alt+f")
    s.key("u")
    wait_dialog(s, "Print Setup")
    while s.dialogs():
        shown = s.dialogs()[-1]
        s.key("Escape" if shown.title == "Print Setup" else "Return")
        wait_gone(s, shown, shown.title or "dialog")
    unchanged_view(s, before, s.shot(), "after the Print Setup alert and dialog")


__import__("command_line_print").register(sys.modules[__name__])


# ---- running ----


# ---- what users meet II: pictures and tool tips, alerts, refused files, dialogs ----


def dark_pixels(picture, box=None):
    """How many pixels of the picture (or of a box of it) are dark: text and lines."""
    part = picture.crop(box) if box else picture
    return sum(1 for v in part.convert("L").getdata() if v < 96)


def open_by_dialog(s, name):
    """File > Open, the file's name typed, Enter."""
    s.key(KEYS["open"])
    d = wait_dialog(s, "Open dialog")
    s.type(dos_path(s.paths.file(name)))
    s.key("Return")
    wait_gone(s, d, "Open dialog")


def refusal(s, name):
    """Opens a file the program refuses; the picture of the alert that says
    so, answered once looked at."""
    open_by_dialog(s, name)
    d = wait_dialog(s, f"alert refusing {name}")
    picture = s.screen.grab(d)
    s.save(f"refused-{name}", picture)
    if dark_pixels(picture) < 200:
        s.fail(f"the alert refusing {name} shows no text", picture)
    s.key("Return")
    wait_gone(s, d, f"alert refusing {name}")
    return picture


@scenario
def toolbar_pictures_tips(s):
    """The tool bar's buttons show pictures that tell them apart, and
    resting the pointer on a button shows its tool tip."""
    open_document(s, "manual.pdf")
    main = s.main_window()
    x, tip_y = main.x + 4 + 12 + 4, None
    for y in range(main.y + 30, main.y + 110, 4):
        s.move(main.x + main.width // 2, main.y + main.height // 2)
        s.move(x, y)
        if xscreen.wait(lambda: s.popups(), 3):
            tip_y = y
            break
    if tip_y is None:
        s.fail("resting the pointer on the tool bar's first button showed no tool tip")
    picture = s.shot()
    cells = {picture.crop((left + 3, tip_y - 8, left + 20, tip_y + 8)).tobytes()
             for left in range(main.x + 4, main.x + 4 + 23 * 16, 23)}
    if len(cells) < 12:
        s.fail(f"the tool bar's buttons show only {len(cells)} different pictures", picture)


@scenario
def refused_files_say_why(s):
    """A manual as Debian ships it (a compressed cross-reference table) and
    an AES file are refused with texts of their own: not a damaged file's,
    not an unknown encryption's."""
    s.start()
    damaged = refusal(s, "damaged.pdf")
    if refusal(s, "xref-stream.pdf").tobytes() == damaged.tobytes():
        s.fail("the manual with a compressed cross-reference table is called damaged")
    rc4 = refusal(s, "rc4-128.pdf")
    if refusal(s, "aes.pdf").tobytes() == rc4.tobytes():
        s.fail("the AES file is refused as an unknown encryption version")


@scenario
def alerts_once_with_their_buttons(s):
    """A newer file cut in half: every alert shows text, none comes twice in
    a row, and the question whether to stop warning has a No button (N
    answers it)."""
    s.start(s.paths.file("half-newer.pdf"), wait_page=False)
    last, said_no = None, False
    while len(s.alerts_seen) < 10:
        d = s.wait_dialog(10)
        if d is None:
            break
        picture = s.screen.grab(d)
        s.save("alert", picture)
        s.alerts_seen.append(d.title)
        if dark_pixels(picture) < 200:
            s.fail("an alert shows no text", picture)
        if picture.tobytes() == last:
            s.fail("the same alert came twice", picture)
        last = picture.tobytes()
        s.key("n")
        if xscreen.wait(lambda: all(w.id != d.id for w in s.dialogs()), 2):
            said_no = True
            continue
        s.key("Return")
        wait_gone(s, d, "alert")
    if not said_no:
        s.fail("no alert asked a question that N (No) answers")


@scenario
def dialogs_show_labels(s):
    """Document Info shows a label beside each value, Save As has its title
    and Find a label beside its field."""
    open_document(s, "manual.pdf")
    s.key("alt+f", "d", "g")
    d = wait_dialog(s, "Document Info dialog")
    if d.title != "Document Info":
        s.fail(f"the Document Info dialog is titled {d.title!r}")
    picture = s.screen.grab(d)
    column = (0, 0, picture.width // 4, picture.height)
    rows = sum(1 for y in range(30, picture.height, 21) if dark_pixels(picture, (0, y, column[2], y + 21)) > 10)
    if rows < 10:
        s.fail(f"the Document Info dialog shows labels on {rows} rows, not beside each of its eleven values", picture)
    s.key("Escape")
    wait_gone(s, d, "Document Info dialog")
    s.key(KEYS["save_as"])
    d = wait_dialog(s, "Save As dialog")
    if d.title != "Save As":
        s.fail(f"the Save As dialog is titled {d.title!r}")
    s.key("Escape")
    wait_gone(s, d, "Save As dialog")
    s.key(KEYS["find"])
    d = wait_dialog(s, "Find dialog")
    picture = s.screen.grab(d)
    if dark_pixels(picture, (0, 25, picture.width // 4, 55)) < 10:
        s.fail("the Find dialog's field has no label", picture)


# The texts the program draws, as Wine's font trace gives each one
# (WINEDEBUG=trace+font): the program's own text, read exactly.
DRAWN_TEXT = re.compile(r'trace:font:NtGdiExtTextOutW [^,]+, -?\d+, -?\d+, [0-9a-f]+, [^,]+, L"((?:[^"\\]|\\.)*)"')


def drawn_texts(s):
    """Every text the program has drawn so far, in order (the session
    started with the font trace on)."""
    s.log.flush()
    with open(os.path.join(s.work, "program.log"), "rb") as f:
        log = f.read().decode("latin-1")
    return DRAWN_TEXT.findall(log)


def expect_status(s, page, count, zoom, label):
    """The status row under the page view shows "page of count" and the
    zoom in percent: the last such texts the program drew, and the row is
    not blank."""
    picture = s.shot()
    view, _ = shown_pages(s, picture)
    row = numpy.asarray(picture.crop((view[0], view[3], view[2], view[3] + 18)).convert("L"))
    if (row < 110).sum() < 20:
        s.fail(f"{label}: the status row shows nothing", picture)
    texts = drawn_texts(s)
    pages = [t for t in texts if re.fullmatch(r"\d+ of \d+", t)]
    zooms = [t for t in texts if re.fullmatch(r"\d+%", t)]
    wanted = (f"{page} of {count}", f"{zoom}%")
    shown = (pages[-1] if pages else None, zooms[-1] if zooms else None)
    if shown != wanted:
        s.fail(f"{label}: the status row shows {shown!r}, not {wanted!r}", picture)
    print(f"{label}: the status row shows {shown[0]!r} and {shown[1]!r}")


@scenario
def status_row(s):
    """The status row shows the page as "1 of N" and the zoom, and follows
    a turned page and a new zoom."""
    s.env["WINEDEBUG"] = "trace+font"
    pdf = open_document(s, "manual.pdf")
    n = page_count(pdf)
    expect_page(s, pdf, [1], "opened", want=1)
    expect_status(s, 1, n, 100, "opened")
    s.key("Right")
    expect_page(s, pdf, [2], "after Right", want=2)
    expect_status(s, 2, n, 100, "after Right")
    s.key(KEYS["zoom_to"])
    d = wait_dialog(s, "Zoom To dialog")
    s.key("End", "shift+Home")
    s.type("150")
    s.key("Return")
    wait_gone(s, d, "Zoom To dialog")
    expect_status(s, 2, n, 150, "at 150%")


def words_with_spaces(text):
    """The words of a text as its spaces and line ends part them (groff's
    soft hyphens read as the hyphens pdftotext gives for them)."""
    return text.replace("\u00ad", "-").split()


@scenario
def copy_spacing(s):
    """Select All and Copy on page 1 of a LibreOffice export and of a groff
    manual page: the clipboard parts the words where pdftotext -raw does
    (a space after a comma or a full stop, none inside a word)."""
    for name in ("writer.pdf", "groff.pdf"):
        if s.process is None:
            pdf = open_document(s, name)
        else:
            s.key(KEYS["close"])
            open_by_dialog(s, name)
            s.answer_alerts()
            s.settle()
            pdf = s.paths.file(name)
        expect_page(s, pdf, [1], f"{name} opened", want=1)
        s.key(KEYS["select_all"])
        s.key(KEYS["copy"])
        got = words_with_spaces(s.clipboard())
        ref = subprocess.run(["pdftotext", "-raw", "-f", "1", "-l", "1", pdf, "-"], check=True, capture_output=True,
                             text=True).stdout
        want = words_with_spaces(ref)
        if got != want:
            at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
            s.fail(f"{name}: the copied text parts its words otherwise than pdftotext -raw from word {at}: "
                   f"{' '.join(got[max(0, at - 3):at + 4])!r} where pdftotext reads "
                   f"{' '.join(want[max(0, at - 3):at + 4])!r} ({len(got)} and {len(want)} words)")
        print(f"{name}: the clipboard holds page 1's {len(want)} words as pdftotext -raw parts them")


@scenario
def close_box(s):
    """The maximized document's close box at the right end of the menu row
    closes the document; the program stays."""
    open_document(s, "manual.pdf")
    main = s.main_window()
    picture = s.shot()
    groups = looks.tool_buttons(picture, main.box)
    if not groups:
        s.fail("the tool bar is not found", picture)
    box = looks.menu_row_close_box(picture, main.box, groups[0][0][1])
    if box is None:
        s.fail("the menu row shows no close box for the document", picture)
    s.click((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)
    asked = s.wait_dialog(3)
    if asked is not None:
        s.fail(f"closing an unchanged document by its close box shows {asked.title!r}")
    if not xscreen.wait(lambda: s.pages() is None, 10):
        s.fail("the document's page stays after a click on its close box")
    s.check_running("after the close box")


import scan_scenarios  # noqa: E402

SCENARIOS.update(scan_scenarios.SCENARIOS)
import import_scenarios  # noqa: E402

SCENARIOS.update(import_scenarios.SCENARIOS)
import recognize_scenarios  # noqa: E402

SCENARIOS.update(recognize_scenarios.SCENARIOS)
import glossen_scenarios  # noqa: E402

SCENARIOS.update(glossen_scenarios.SCENARIOS)
import pages_scenarios  # noqa: E402

SCENARIOS.update(pages_scenarios.SCENARIOS)
import keys_scenarios  # noqa: E402

SCENARIOS.update(keys_scenarios.SCENARIOS)
import dialogs_scenarios  # noqa: E402

SCENARIOS.update(dialogs_scenarios.SCENARIOS)
import deadends_scenarios  # noqa: E402

SCENARIOS.update(deadends_scenarios.SCENARIOS)


def setup(paths, printer=None):
    """The fixture of every scenario: the installed program, the files and
    the Wine prefix that sessions copy (with a printer when its installer
    is named)."""
    shutil.rmtree(paths.layout, ignore_errors=True)
    subprocess.run(["cmake", "--install", paths.build, "--prefix", paths.layout], check=True,
                   stdout=subprocess.DEVNULL)
    if not os.path.exists(os.path.join(paths.layout, "quiltess32.exe")):
        sys.exit("setup: the installed folder has no quiltess32.exe")
    make_files.make(paths.files)
    make_template(paths.template, printer)
    shutil.rmtree(paths.runs, ignore_errors=True)
    for name in os.listdir(paths.shots) if os.path.isdir(paths.shots) else []:
        if name.endswith(".png"):
            os.unlink(os.path.join(paths.shots, name))


def run(paths, name):
    s = Session(paths, name)
    try:
        SCENARIOS[name](s)
        if not s.ended:
            s.check_running("by itself")
        print(f"{name}: passed")
        return 0
    except Failure as e:
        print(f"{name}: FAILED\n{e}")
        return 1
    except Exception:
        traceback.print_exc()
        try:
            s.fail(f"{name}: the scenario broke")
        except Failure as e:
            print(e)
        return 1
    finally:
        s.stop()


def show(paths, layout, document, shot, printer=None):
    """Starts the program of layout (on document), answers the alerts it
    shows as a user does (Enter), waits until its window settles and
    saves a picture of the screen (in a prefix with a printer when its
    installer is named)."""
    paths.layout = os.path.abspath(layout)
    make_template(paths.template, printer)
    s = Session(paths, "show")
    try:
        # As a user who installed it: the acquisition server registered once.
        scan_scenarios.register_installed(s)
        s.start(os.path.abspath(document) if document else None)
        s.answer_alerts()
        s.settle()
        s.check_running("before its picture was taken")
        s.shot().save(shot)
        print(f"scripts/run: the screen is saved in {shot}")
        if s.alerts_seen:
            print(f"scripts/run: alerts answered: {s.alerts_seen} (pictures in {s.work})")
        return 0
    except Failure as e:
        s.shot().save(shot)
        print(f"scripts/run: {e}\nscripts/run: the screen is saved in {shot}")
        return 1
    finally:
        s.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--printer", help="the program that installs a printer in the prefix")
    parser.add_argument("--layout", help="the installed program's folder (show)")
    parser.add_argument("--shot", help="where the picture of the screen goes (show)")
    parser.add_argument("action", nargs="?")
    parser.add_argument("name", nargs="?")
    args = parser.parse_intermixed_args()
    if args.list:
        for name in SCENARIOS:
            print(name)
        return 0
    paths = Paths(args.build)
    if args.action == "setup":
        setup(paths, args.printer)
        return 0
    if args.action == "run" and args.name in SCENARIOS:
        return run(paths, args.name)
    if args.action == "show" and args.layout and args.shot:
        return show(paths, args.layout, args.name, args.shot, args.printer)
    parser.error("say setup, or run and a scenario's name")


if __name__ == "__main__":
    sys.exit(main())
