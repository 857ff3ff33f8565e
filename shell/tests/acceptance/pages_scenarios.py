"""Pages as the program draws them from files made on this machine: a
cairo page whose cross-reference line for the page tree is garbled or
points into the header opens repaired; text a cairo page turns a quarter
in an embedded TrueType subset (drawn by GDI) runs along its line, letter
after letter. Each page is judged against pdftoppm's drawing."""

import math
import os
import re

import judge
import xscreen
from session import dos_path

SCENARIOS = {}


def scenario(function):
    SCENARIOS[function.__name__] = function
    return function


def cairo_page(path, draw, width=300, height=400):
    """A one-page PDF drawn by cairo (python3-cairo), classic cross-reference
    table and TrueType subsets as cairo writes them."""
    import cairo  # noqa: PLC0415 (only the scenarios of this file need it)

    surface = cairo.PDFSurface(path, width, height)
    draw(cairo.Context(surface))
    surface.finish()
    return path


def lines_page(c):
    c.select_font_face("Liberation Sans")
    c.set_font_size(22)
    for i, text in enumerate(["The harbour master counted", "forty-two vessels at anchor", "during the first week."]):
        c.move_to(24, 60 + 34 * i)
        c.show_text(text)
    c.rectangle(24, 200, 250, 120)
    c.fill()


def turned_page(c):
    c.select_font_face("Liberation Sans")
    c.set_font_size(28)
    c.move_to(120, 380)
    c.rotate(-math.pi / 2)
    c.show_text("Harbour report")
    c.identity_matrix()
    c.move_to(180, 20)
    c.rotate(math.pi / 2)
    c.show_text("Quarterly figures")


def show(s, path, reference, label):
    """Starts the program on path (opens it by File > Open when the program
    runs), answers what it says on the way as a user does, and judges the
    page shown against pdftoppm's drawing of reference."""
    if s.running():
        s.key("ctrl+o")
        d = s.wait_dialog(20)
        if d is None:
            s.fail("Ctrl+O showed no Open dialog")
        s.type(dos_path(path))
        s.key("Return")
        xscreen.wait(lambda: all(w.id != d.id for w in s.dialogs()), 10)
    else:
        s.start(path)
    s.answer_alerts()
    s.settle()
    if not xscreen.wait(lambda: s.pages() is not None, 20):
        s.fail(f"{label}: the program shows no page (alerts answered: {s.alerts_seen})")
    picture = s.shot()
    view, pages = s.pages(picture)
    page = max(pages, key=lambda p: p.height)
    verdict = judge.best_match(picture, page, reference, [1])
    if not verdict.ok():
        compared = os.path.join(s.paths.shots, f"{s.name}-compared.png")
        os.makedirs(s.paths.shots, exist_ok=True)
        judge.side_by_side(picture, page, verdict, reference, compared)
        s.fail(f"{label}: the page does not look as pdftoppm draws it: {verdict}", picture,
               [("the page beside pdftoppm's drawing", compared)])
    print(f"{label}: {verdict}")


def pages_object(data):
    found = re.search(rb"(\d+) 0 obj\s*<<(?:(?!endobj).)*?/Type\s*/Pages\b", data, re.S)
    if not found:
        raise RuntimeError("cairo's file has no page tree object")
    return int(found.group(1))


def damage_entry(data, number, line):
    """The file with object number's cross-reference line replaced."""
    table = data.rindex(b"\nxref\n") + 1  # not the one of "startxref"
    header = re.match(rb"xref\n(\d+) (\d+)\s*\n", data[table:])
    first = int(header.group(1))
    at = table + header.end() + 20 * (number - first)
    assert len(line) == 20 and data[at + 18:at + 20] in (b" \n", b"\r\n")
    return data[:at] + line + data[at + 20:]


@scenario
def damaged_page_tree_entry_opens(s):
    """A file whose cross-reference line for the page tree is garbled, and
    one where it points into the header, open repaired and show their page
    as pdftoppm draws the sound file."""
    sound = cairo_page(os.path.join(s.work, "sound.pdf"), lines_page)
    with open(sound, "rb") as f:
        data = f.read()
    number = pages_object(data)
    for name, line in (("garbled", b"xx0000001x 00000 n \n"), ("into-header", b"0000000003 00000 n \n")):
        damaged = os.path.join(s.work, f"{name}.pdf")
        with open(damaged, "wb") as f:
            f.write(damage_entry(data, number, line))
        show(s, damaged, sound, f"the page tree's entry {name}")


@scenario
def quarter_turned_truetype_text(s):
    """Text turned a quarter either way in an embedded TrueType subset runs
    along its line as pdftoppm draws it (no letters stacked on the
    second)."""
    path = cairo_page(os.path.join(s.work, "turned.pdf"), turned_page)
    show(s, path, path, "turned text")
