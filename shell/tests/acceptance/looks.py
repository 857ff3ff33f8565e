"""What the program's own controls show: the highlighted menu title or
item, and the tool bar's buttons with whether each is greyed."""

import numpy

HIGHLIGHT = (48, 150, 250)  # the prefix's colour of a chosen menu title or item


class Highlight:
    """A highlighted menu title or item: its box and how much writing it holds."""

    def __init__(self, box, ink, ink_width):
        self.box, self.ink, self.ink_width = box, ink, ink_width

    @property
    def has_title(self):
        # A word of the menu's font is some dozens of pixels, several wide.
        return self.ink >= 12 and self.ink_width >= 6

    def __repr__(self):
        return f"<highlight {self.box} ink {self.ink} over {self.ink_width} px>"


def highlight(picture, box):
    """The highlighted title or item inside box, or None."""
    rgb = numpy.asarray(picture.crop(box).convert("RGB")).astype(numpy.int16)
    lit = numpy.all(rgb == HIGHLIGHT, axis=2)
    if lit.sum() < 20:
        return None
    ys, xs = numpy.nonzero(lit)
    x0, x1, y0, y1 = xs.min(), xs.max() + 1, ys.min(), ys.max() + 1
    inside = rgb[y0:y1, x0:x1]
    # Writing: pixels far from the highlight's colour (white or grey letters).
    far = numpy.abs(inside - numpy.array(HIGHLIGHT)).sum(axis=2) > 150
    cols = numpy.flatnonzero(far.any(axis=0))
    width = int(cols[-1] - cols[0] + 1) if len(cols) else 0
    return Highlight((int(x0 + box[0]), int(y0 + box[1]), int(x1 + box[0]), int(y1 + box[1])), int(far.sum()), width)


def tool_buttons(picture, main_box):
    """The tool bar's buttons, in groups, as boxes: under the menu bar,
    black frame lines as tall as a button stand a button's width apart."""
    x0, y0, x1, y1 = main_box
    rgb = numpy.asarray(picture.crop((x0, y0, x1, min(y1, y0 + 150))).convert("RGB")).astype(numpy.int16)
    black = numpy.all(rgb == 0, axis=2)
    lines = {}
    for x in range(black.shape[1]):
        padded = numpy.concatenate(([False], black[:, x], [False]))
        edges = numpy.flatnonzero(padded[1:] != padded[:-1])
        for a, b in zip(edges[0::2], edges[1::2]):
            if 16 <= b - a <= 40:
                lines.setdefault((int(a), int(b)), []).append(x)
    # The frames: the tallest lines that stand in many places (pictures on
    # the buttons have shorter lines of their own).
    many = [item for item in lines.items() if len(item[1]) >= 6]
    if not many:
        return []
    (top, bottom), xs = max(many, key=lambda item: item[0][1] - item[0][0])
    groups, group = [], []
    for a, b in zip(xs, xs[1:]):
        if 15 <= b - a <= 40:
            group.append((a + x0, top + y0, b + x0, bottom + y0))
        elif b - a > 1 and group:
            groups.append(group)
            group = []
    if group:
        groups.append(group)
    return groups


def menu_row_close_box(picture, main_box, toolbar_top):
    """The maximized document's close box: the rightmost of the small
    boxes at the right end of the menu row (between the caption and the
    tool bar), as its box, or None."""
    x0, y0, x1, _ = main_box
    rgb = numpy.asarray(picture.crop((x0, y0, x1, toolbar_top)).convert("RGB")).astype(numpy.int16)
    # The caption: rows mostly of one saturated colour; the menu row starts below it.
    spread = rgb.max(axis=2) - rgb.min(axis=2)
    caption = numpy.flatnonzero((spread > 60).mean(axis=1) > 0.5)
    if not len(caption):
        return None
    row = rgb[caption[-1] + 1:]
    drawn = row.max(axis=2) < 200
    used = drawn[:, : drawn.shape[1] - 2].any(axis=0)
    cols = numpy.flatnonzero(used)
    if not len(cols):
        return None
    # The boxes stand a few columns apart; one box has no wider gap.
    right = left = int(cols[-1])
    while left >= 2 and (used[left - 1] or used[left - 2]):
        left -= 1
    rows = numpy.flatnonzero(drawn[:, left:right + 1].any(axis=1))
    if right - left < 8 or not len(rows):
        return None
    top = caption[-1] + 1 + rows[0]
    return (int(x0 + left), int(y0 + top), int(x0 + right + 1), int(y0 + caption[-1] + 1 + rows[-1] + 1))


def greyed(picture, box):
    """Whether a button is disabled: inside its black frame its picture is
    drawn embossed, in the light and the mid grey only, so it holds neither
    dark ink nor a coloured pixel."""
    x0, y0, x1, y1 = box
    rgb = numpy.asarray(picture.crop((x0 + 1, y0 + 1, x1, y1 - 1)).convert("RGB")).astype(numpy.int16)
    dark = rgb.max(axis=2) < 80
    coloured = rgb.max(axis=2) - rgb.min(axis=2) > 40
    return int(dark.sum()) < 4 and int(coloured.sum()) < 4


def check_boxes(picture, box):
    """The check boxes inside box, top first: squares of 13 pixels whose
    inside is white, framed by a darker line."""
    rgb = numpy.asarray(picture.crop(box).convert("L")).astype(numpy.int16)
    h, w = rgb.shape
    if h < 13 or w < 13:
        return []
    white = rgb >= 250
    ok = numpy.ones((h - 12, w - 12), dtype=bool)
    for i in range(2, 11):  # the inside, a pixel in from the frame
        for j in range(2, 11):
            ok &= white[i:h - 12 + i, j:w - 12 + j]
    frame = rgb < 250
    for i in range(12):  # the frame's top and left lines (the bottom right is light)
        ok &= frame[0:h - 12, i:w - 12 + i]
        ok &= frame[i:h - 12 + i, 0:w - 12]
    ys, xs = numpy.nonzero(ok)
    found = []
    for y, x in sorted(zip(ys.tolist(), xs.tolist())):
        if all(abs(y - fy) > 6 or abs(x - fx) > 6 for fy, fx in found):
            found.append((y, x))
    return [(box[0] + x, box[1] + y, box[0] + x + 13, box[1] + y + 13) for y, x in found]
