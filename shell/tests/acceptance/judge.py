"""Judges what the program's window shows against pdftoppm's drawing of
the same page at the zoom shown.

The page view shows pages on a grey ground, each in a black frame with a
shadow. A picture of the screen gives the pages' places, and the width of
a page gives the zoom; pdftoppm draws the page at exactly that size, and
the two are compared with a tolerance: ink in 6-pixel cells, one cell of
slack either way, and every word pdftotext finds on the visible part must
show ink where pdftoppm puts it.
"""

import functools
import os
import re
import subprocess

import numpy
from PIL import Image

GROUND = (128, 128, 128)  # the page view's ground around the pages
CELL = 6
DARK = 150  # a pixel darker than this is ink


class Page:
    """A page on the screen: the box of its visible inside (the frame
    left out) and whether its top and bottom edges are visible."""

    def __init__(self, left, top, right, bottom, top_shown, bottom_shown):
        self.left, self.top, self.right, self.bottom = left, top, right, bottom
        self.top_shown, self.bottom_shown = top_shown, bottom_shown

    @property
    def width(self):
        return self.right - self.left

    @property
    def height(self):
        return self.bottom - self.top

    def __repr__(self):
        return (f"<page {self.left},{self.top}-{self.right},{self.bottom}"
                f"{' top' if self.top_shown else ''}{' bottom' if self.bottom_shown else ''}>")


def runs(mask):
    """(start, end) of the runs of True in a 1-D boolean array."""
    padded = numpy.concatenate(([False], mask, [False]))
    edges = numpy.flatnonzero(padded[1:] != padded[:-1])
    return list(zip(edges[0::2], edges[1::2]))


def view_and_pages(shot, box):
    """The page view's ground box and the pages shown in it, inside box
    (the main window): (ground box or None, [Page])."""
    rgb = numpy.asarray(shot.crop(box).convert("RGB")).astype(numpy.int16)
    ground = numpy.all(rgb == GROUND, axis=2)
    if ground.sum() < 1000:
        return None, []
    # The ground's box: columns where the ground is common (beside the
    # pages it runs the view's height), and the longest run of rows where
    # some stands (a page as wide as the view leaves a few pixels of it
    # either side); pictures in the rows around the view may hold pixels of
    # the ground's grey, but never beside the view's own rows.
    cols = numpy.flatnonzero(ground.sum(axis=0) > 20)
    if not len(cols):
        return None, []
    row_runs = runs(ground[:, cols].sum(axis=1) >= 2)
    if not row_runs:
        return None, []
    vy0, vy1 = max(row_runs, key=lambda r: r[1] - r[0])
    vx0, vx1 = cols[0], cols[-1] + 1
    dark = rgb.max(axis=2) < 60
    # Page columns: in rows of the view, spans of non-ground between ground
    # that begin with the black frame.
    spans = {}
    for y in range(vy0, vy1, 3):
        for a, b in runs(~ground[y, vx0:vx1]):
            a, b = a + vx0, b + vx0
            if a > vx0 and b < vx1 and b - a > 40 and dark[y, a]:
                spans[(a, b)] = spans.get((a, b), 0) + 1
    pages = []
    for (a, b), count in spans.items():
        if count < 5:
            continue
        # The frame is one pixel on the left, one plus a two-pixel shadow on
        # the right.
        left, right = a + 1, b - 3
        middle = (left + right) // 2
        column = ground[vy0:vy1, middle]
        for top, bottom in runs(~column):
            top, bottom = top + vy0, bottom + vy0
            top_shown = top > vy0 and dark[top, middle]
            bottom_shown = bottom < vy1 and dark[bottom - 1, middle]
            inner_top = top + 1 if top_shown else top
            inner_bottom = bottom - 3 if bottom_shown else bottom
            if inner_bottom - inner_top > 10:
                pages.append(Page(left + box[0], inner_top + box[1], right + box[0], inner_bottom + box[1], top_shown,
                                  bottom_shown))
    pages.sort(key=lambda p: (p.top, p.left))
    return (vx0 + box[0], vy0 + box[1], vx1 + box[0], vy1 + box[1]), pages


@functools.lru_cache(maxsize=None)
def page_size(pdf, number):
    """The page's width and height in points as shown (rotation applied)."""
    out = subprocess.run(["pdfinfo", "-f", str(number), "-l", str(number), pdf], check=True, capture_output=True,
                         text=True).stdout
    m = re.search(rf"Page +{number} size: *([\d.]+) x ([\d.]+)", out)
    rot = re.search(rf"Page +{number} rot: *(\d+)", out)
    w, h = float(m.group(1)), float(m.group(2))
    if rot and int(rot.group(1)) % 180 == 90:
        w, h = h, w
    return w, h


@functools.lru_cache(maxsize=64)
def reference(pdf, number, width, height):
    """pdftoppm's drawing of the page at width x height pixels (grey)."""
    out = subprocess.run(["pdftoppm", "-f", str(number), "-l", str(number), "-scale-to-x", str(width), "-scale-to-y",
                          str(height), "-gray", pdf], check=True, capture_output=True).stdout
    import io
    return Image.open(io.BytesIO(out)).convert("L")


@functools.lru_cache(maxsize=None)
def words(pdf, number):
    """The words of the page: (xmin, ymin, xmax, ymax, text) in points from the top left."""
    out = subprocess.run(["pdftotext", "-bbox", "-f", str(number), "-l", str(number), pdf, "-"], check=True,
                         capture_output=True, text=True).stdout
    found = []
    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', out):
        found.append((float(m.group(1)), float(m.group(2)), float(m.group(3)), float(m.group(4)), m.group(5)))
    return found


def _cells(ink):
    """Which 6-pixel cells of a boolean ink array hold ink."""
    h, w = ink.shape
    h, w = h - h % CELL, w - w % CELL
    return ink[:h, :w].reshape(h // CELL, CELL, w // CELL, CELL).any(axis=(1, 3))


def _grow(cells):
    grown = cells.copy()
    grown[1:, :] |= cells[:-1, :]
    grown[:-1, :] |= cells[1:, :]
    g2 = grown.copy()
    g2[:, 1:] |= grown[:, :-1]
    g2[:, :-1] |= grown[:, 1:]
    return g2


class Verdict:
    """How a page on the screen compares with pdftoppm's drawing."""

    def __init__(self, number, zoom, offset, recall, precision, shown_words, missing, reference_box):
        self.number, self.zoom, self.offset = number, zoom, offset
        self.recall, self.precision = recall, precision
        self.shown_words, self.missing = shown_words, missing
        self.reference_box = reference_box

    @property
    def words_found(self):
        return 1.0 if not self.shown_words else 1 - len(self.missing) / self.shown_words

    def ok(self, recall=0.9, precision=0.85, words=0.95):
        return self.recall >= recall and self.precision >= precision and self.words_found >= words

    def __str__(self):
        text = (f"page {self.number} at {self.zoom:.0f}% (from {self.offset} px down): pdftoppm's ink shown "
                f"{self.recall:.0%}, shown ink where pdftoppm has ink {self.precision:.0%}, words visible "
                f"{self.shown_words - len(self.missing)} of {self.shown_words}")
        if self.missing:
            text += " (missing: " + " ".join(w for w in self.missing[:12]) + (" ..." if len(self.missing) > 12 else "") + ")"
        return text


def compare(shot, page, pdf, number):
    """Compares a page on the screen with page number of pdf."""
    pw, ph = page_size(pdf, number)
    scale = page.width / pw
    full_h = round(ph * scale)
    ref = reference(pdf, number, page.width, full_h)
    screen = numpy.asarray(shot.crop((page.left, page.top, page.right, page.bottom)).convert("L"))
    refa = numpy.asarray(ref)
    h = min(page.height, refa.shape[0])
    screen = screen[:h]
    if page.top_shown:
        offset = 0
    elif page.bottom_shown:
        offset = max(0, refa.shape[0] - h)
    else:
        offset = _find_offset(screen, refa)
    part = refa[offset:offset + h]
    h = min(h, part.shape[0])
    screen, part = screen[:h], part[:h]
    s_ink, r_ink = screen < DARK, part < DARK
    s_cells, r_cells = _cells(s_ink), _cells(r_ink)
    recall = (r_cells & _grow(s_cells)).sum() / max(1, r_cells.sum())
    precision = (s_cells & _grow(r_cells)).sum() / max(1, s_cells.sum())
    if not s_cells.any():
        precision = 1.0  # nothing shown: nothing shown wrongly
    if not r_cells.any():
        recall = 1.0
    shown, missing = 0, []
    for x0, y0, x1, y1, text in words(pdf, number):
        bx0, bx1 = int(x0 * scale), int(x1 * scale + 1)
        by0, by1 = int(y0 * scale) - offset, int(y1 * scale + 1) - offset
        if bx0 < 0 or by0 < 0 or bx1 > screen.shape[1] or by1 > h:
            continue
        expected = r_ink[by0:by1, bx0:bx1].sum()
        if expected < 3:
            continue
        shown += 1
        got = s_ink[max(0, by0 - 2):by1 + 2, max(0, bx0 - 2):bx1 + 2].sum()
        if got < 0.3 * expected:
            missing.append(text)
    return Verdict(number, scale * 100, offset, recall, precision, shown, missing,
                   (0, offset, page.width, offset + h))


def _find_offset(screen, ref):
    """Where in the page the shown rows begin: the offset whose rows' ink
    matches best."""
    s_rows = (screen < DARK).sum(axis=1).astype(numpy.int64)
    r_rows = (ref < DARK).sum(axis=1).astype(numpy.int64)
    h = len(s_rows)
    if len(r_rows) <= h:
        return 0
    best, best_cost = 0, None
    for off in range(0, len(r_rows) - h + 1):
        cost = numpy.abs(r_rows[off:off + h] - s_rows).sum()
        if best_cost is None or cost < best_cost:
            best, best_cost = off, cost
    return best


def best_match(shot, page, pdf, numbers):
    """The verdict of the page number among numbers that the page on the screen matches best."""
    verdicts = [compare(shot, page, pdf, n) for n in numbers]
    return max(verdicts, key=lambda v: (v.ok(), v.recall + v.precision + v.words_found))


def side_by_side(shot, page, verdict, pdf, path):
    """Saves the screen's page beside pdftoppm's drawing of the same part."""
    pw, ph = page_size(pdf, verdict.number)
    ref = reference(pdf, verdict.number, page.width, round(ph * page.width / pw)).crop(verdict.reference_box)
    mine = shot.crop((page.left, page.top, page.right, page.top + ref.height))
    both = Image.new("RGB", (mine.width * 2 + 10, max(mine.height, ref.height)), (255, 0, 255))
    both.paste(mine, (0, 0))
    both.paste(ref.convert("RGB"), (mine.width + 10, 0))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    both.save(path)
