"""The program's dialogs as a user sees them, opened by keys on the libtasn1
manual (36 pages): every field of Crop Pages, Delete Pages, Rotate Pages
and General Preferences has its label on its left on the same row, Crop's
spin arrows stand against their fields, a page range reads on one line,
the Print dialog names its printer, and Document Info > Fonts shows each
font's name (as pdffonts lists it, without the subset tag) in its own
column left of its type. Fields are found by their white boxes in the
dialog's picture; texts are the ones the program draws (Wine's font
trace)."""

import re
import subprocess

import numpy

import xscreen
from session import Failure

SCENARIOS = {}


def scenario(function):
    SCENARIOS[function.__name__] = function
    return function


# What the program draws: x, y (in the drawing control) and the text.
# (the clip rectangle, when there is one, is written "(l,t)-(r,b)").
DRAWN = re.compile(r'trace:font:NtGdiExtTextOutW [^,]+, (-?\d+), (-?\d+), [0-9a-f]+, '
                   r'(?:\(-?\d+,-?\d+\)-\(-?\d+,-?\d+\)|[^,]+), L"((?:[^"\\]|\\.)*)"')


def drawn(s):
    s.log.flush()
    with open(s.log.name, "rb") as f:
        log = f.read().decode("latin-1")
    return [(int(x), int(y), text) for x, y, text in DRAWN.findall(log)]


def white_boxes(picture):
    """The fields of a dialog's picture: white rectangles at least 16
    pixels wide and 12 to 30 high (a check box's or a radio button's white
    mark is smaller), as (left, top, right, bottom)."""
    rgb = numpy.asarray(picture.convert("RGB")).astype(int)
    white = (rgb >= 250).all(axis=2)
    height, width = white.shape
    seen = numpy.zeros_like(white)
    boxes = []
    for y0, x0 in zip(*numpy.nonzero(white)):
        if seen[y0, x0]:
            continue
        stack, area = [(y0, x0)], 0
        seen[y0, x0] = True
        top, left, bottom, right = y0, x0, y0, x0
        while stack:
            y, x = stack.pop()
            area += 1
            top, bottom, left, right = min(top, y), max(bottom, y), min(left, x), max(right, x)
            for ny, nx in ((y - 1, x), (y + 1, x), (y, x - 1), (y, x + 1)):
                if 0 <= ny < height and 0 <= nx < width and white[ny, nx] and not seen[ny, nx]:
                    seen[ny, nx] = True
                    stack.append((ny, nx))
        w, h = right - left + 1, bottom - top + 1
        if w >= 16 and 12 <= h <= 30 and area >= 0.6 * w * h:
            boxes.append((int(left), int(top), int(right) + 1, int(bottom) + 1))
    # Row by row (tops within 3 pixels), left to right.
    rows = []
    for box in sorted(boxes, key=lambda b: b[1]):
        if rows and box[1] - rows[-1][0][1] <= 3:
            rows[-1].append(box)
        else:
            rows.append([box])
    return [box for row in rows for box in sorted(row)]


def dark(picture, box):
    part = numpy.asarray(picture.crop(box).convert("L"))
    return int((part < 96).sum())


def same_row(a, b):
    return abs(a[1] - b[1]) <= 3


def against(picture, where):
    """Whether a control stands against a field's right edge: past the
    field's border (two pixels), the next four columns differ from the
    dialog's face over most of the field's height (a label stands a few
    pixels off, on the face)."""
    x, top, bottom = where
    grey = numpy.asarray(picture.convert("L")).astype(int)
    face = numpy.bincount(grey.ravel()).argmax()
    block = grey[top:bottom, x + 3:x + 7]
    return int((abs(block - face) > 8).sum()) * 2 > block.size


def unlabelled(picture, boxes):
    """The fields without text on their left on their row (between the
    nearest field on that row, and its spin arrows, and the field)."""
    out = []
    for box in boxes:
        before = [b[2] for b in boxes if b is not box and same_row(b, box) and b[2] <= box[0]]
        start = max(before) + 2 if before else 0
        if before and against(picture, (start - 2, box[1], box[3])):
            start += 18  # past the spin arrows
        if box[0] - 2 <= start or dark(picture, (start, box[1], box[0] - 2, box[3])) < 8:
            out.append(box)
    return out


def open_dialog(s, keys, title, timeout=15):
    s.key(*keys)
    d = s.wait_dialog(timeout)
    if d is None:
        s.fail(f"{' then '.join(keys)} showed no {title} dialog")
    s.settle()
    if d.title != title:
        s.fail(f"{' then '.join(keys)} showed {d.title!r}, not {title!r}")
    picture = s.screen.grab(d)
    s.save(title.replace(" ", "-"), picture)
    return d, picture


def close_dialog(s, d):
    s.key("Escape")
    if not xscreen.wait(lambda: all(w.id != d.id for w in s.dialogs()), 10):
        s.fail(f"the {d.title} dialog stayed after Escape")
    s.settle()


def expect_labelled(s, picture, boxes, title, want):
    if len(boxes) < want:
        s.fail(f"{title}: {len(boxes)} fields seen, not {want}: {boxes}", picture)
    missing = unlabelled(picture, boxes)
    if missing:
        s.fail(f"{title}: the fields at {missing} have no label on their left on their row", picture)


def expect_range(s, picture, boxes, title, count):
    """The last two fields are the page range: on one row, and the page
    count drawn right of the second."""
    first, last = boxes[-2], boxes[-1]
    if not same_row(first, last) or last[0] <= first[2]:
        s.fail(f"{title}: the range's fields {first} and {last} are not on one row", picture)
    texts = [t for _, _, t in drawn(s)]
    if count not in texts:
        s.fail(f"{title}: the page count {count} is not drawn", picture)
    if dark(picture, (last[2] + 2, last[1], picture.width, last[3])) < 8:
        s.fail(f"{title}: nothing stands right of the range's last field", picture)


@scenario
def dialogs_read_as_laid_out(s):
    """Crop Pages, Delete Pages, Rotate Pages, General Preferences, Print
    and Document Info > Fonts, each opened by its keys and judged as it
    shows."""
    s.env["WINEDEBUG"] = "trace+font"
    manual = s.paths.file("manual.pdf")
    s.start(manual)
    s.answer_alerts()
    s.settle()
    count = re.search(r"Pages: +(\d+)", subprocess.run(["pdfinfo", manual], check=True, capture_output=True,
                                                       text=True).stdout).group(1)

    d, picture = open_dialog(s, ("alt+d", "c"), "Crop Pages")
    boxes = white_boxes(picture)
    expect_labelled(s, picture, boxes, "Crop Pages", 6)
    margins = boxes[:4]
    rows = [margins[:2], margins[2:]]
    for a, b in rows:
        if not same_row(a, b):
            s.fail(f"Crop Pages: the margin fields {a} and {b} are not two to a row", picture)
    for box in margins:
        arrows = numpy.asarray(picture.crop((box[2], box[1], box[2] + 16, box[3])).convert("L")) < 128
        if not against(picture, (box[2], box[1], box[3])) or int(arrows.sum()) < 4:
            s.fail(f"Crop Pages: the field at {box} has no spin arrows against it", picture)
    expect_range(s, picture, boxes, "Crop Pages", count)
    close_dialog(s, d)

    d, picture = open_dialog(s, ("alt+d", "d"), "Delete Pages")
    boxes = white_boxes(picture)
    expect_labelled(s, picture, boxes, "Delete Pages", 2)
    expect_range(s, picture, boxes, "Delete Pages", count)
    close_dialog(s, d)

    d, picture = open_dialog(s, ("alt+d", "r"), "Rotate Pages")
    boxes = white_boxes(picture)
    expect_labelled(s, picture, boxes, "Rotate Pages", 2)
    expect_range(s, picture, boxes, "Rotate Pages", count)
    close_dialog(s, d)

    d, picture = open_dialog(s, ("ctrl+k",), "General Preferences")
    expect_labelled(s, picture, white_boxes(picture), "General Preferences", 4)
    close_dialog(s, d)

    # Fonts of page 1, as pdffonts lists them, without the subset tag.
    listed = subprocess.run(["pdffonts", "-f", "1", "-l", "1", manual], check=True, capture_output=True,
                            text=True).stdout.splitlines()
    columns = [m.span() for m in re.finditer(r"-+", listed[1])]
    names = {}
    for line in listed[2:]:
        name, kind = (line[a:b].strip() for a, b in columns[:2])
        names[re.sub(r"^[A-Z]{6}\+", "", name)] = kind
    before = len(drawn(s))
    d, picture = open_dialog(s, ("alt+f", "d", "f"), "Fonts", 60)
    cells = drawn(s)[before:]
    shown = {}
    for x, y, text in cells:
        if text in names:
            shown[text] = (x, y)
    if set(shown) != set(names):
        s.fail(f"the Fonts dialog shows the names {sorted(shown)}, not {sorted(names)} as pdffonts lists them",
               picture)
    for name, (x, y) in shown.items():
        kind = names[name]
        beside = [cx for cx, cy, t in cells if cy == y and t == kind]
        if not any(cx > x for cx in beside):
            s.fail(f"the Fonts dialog's row of {name} does not show its type {kind!r} right of its name", picture)
    close_dialog(s, d)
    before = len(drawn(s))
    d, picture = open_dialog(s, ("ctrl+p",), "Print")
    texts = [t for _, _, t in drawn(s)[before:]]
    if "File Printer" not in texts:
        s.fail(f"the Print dialog does not show its printer's name (it draws {texts})", picture)
    close_dialog(s, d)

    if not s.running():
        raise Failure("the program ended while its dialogs were shown")
    print(f"labels, ranges, spins, the printer's name and {len(names)} font names shown")
