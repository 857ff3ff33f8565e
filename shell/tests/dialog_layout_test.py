"""The dialogs of the language module's resource script (language.rc, as
the build writes it) as a user sees them: each dialog holds the controls
its code and its callers know, of the kinds they know, and each field has
its label on its left on the same row, spin arrows stand against their
fields, a page range reads on one line, the fonts list's headings stand
left to right over its columns, and no two controls cover each other.

Usage: dialog_layout_test.py language.rc"""

import re
import sys
import unittest

RC = None

CONTROL = re.compile(r'^\s*CONTROL\s+"((?:[^"]|"")*)",\s*(-?\d+),\s*"(\w+)",\s*([^,]+),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)')
TEXT = re.compile(r'^\s*LTEXT\s+"((?:[^"]|"")*)",\s*(-?\d+),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)')
BUTTON = re.compile(r'^\s*(?:DEF)?PUSHBUTTON\s+"((?:[^"]|"")*)",\s*(\w+),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)')


class Control:
    def __init__(self, text, cid, kind, x, y, w, h):
        self.text, self.id, self.kind = text, cid, kind
        # A drop-down's height holds its list; closed it is one line.
        self.x, self.y, self.w, self.h = x, y, w, (12 if kind in ("combo", "droplist") else h)

    def __repr__(self):
        return f"{self.kind} {self.id} {self.text!r} at {self.x},{self.y} {self.w}x{self.h}"

    def same_row(self, other):
        return self.y < other.y + other.h and other.y < self.y + self.h


def kind_of(cls, style):
    if cls == "Edit":
        return "edit"
    if cls == "Static":
        return "static"
    if cls == "msctls_updown32":
        return "spin"
    if cls == "ListBox":
        return "list"
    if cls == "ComboBox":
        return "droplist" if "CBS_DROPDOWNLIST" in style else "combo"
    if cls == "Button":
        for flag, kind in (("BS_AUTOCHECKBOX", "check"), ("BS_AUTORADIOBUTTON", "radio"), ("BS_GROUPBOX", "group")):
            if flag in style:
                return kind
        return "button"
    return cls


def dialogs(path):
    """{number: (width, height, [Control])} of the script."""
    out, current = {}, None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            head = re.match(r"^(\d+) DIALOGEX 0, 0, (\d+), (\d+)", line)
            if head:
                current = []
                out[int(head.group(1))] = (int(head.group(2)), int(head.group(3)), current)
                continue
            if current is None:
                continue
            if line.startswith("END"):
                current = None
                continue
            m = CONTROL.match(line)
            if m:
                text, cid, cls, style = m.group(1), int(m.group(2)), m.group(3), m.group(4)
                current.append(Control(text, cid, kind_of(cls, style), *map(int, m.groups()[4:])))
                continue
            m = TEXT.match(line)
            if m:
                current.append(Control(m.group(1), int(m.group(2)), "static", *map(int, m.groups()[2:])))
                continue
            m = BUTTON.match(line)
            if m:
                current.append(Control(m.group(1), m.group(2), "button", *map(int, m.groups()[2:])))
    return out


# Each dialog's controls (number: kind) as its code and callers know them.
EXPECTED = {
    222: {29: "edit", 30: "edit", 31: "edit", 32: "edit", 244: "spin", 245: "spin", 246: "spin", 247: "spin",
          24: "radio", 23: "radio", 25: "edit", 26: "edit", 28: "edit", 242: "static"},
    213: {15: "edit", 16: "edit", 17: "static"},
    212: {24: "radio", 23: "radio", 25: "edit", 26: "edit", 239: "static", 20: "radio", 22: "radio"},
    102: {435: "check", 434: "check", 220: "check", 221: "edit", 226: "check", 218: "check", 222: "check",
          223: "check", 353: "check", 134: "check", 224: "check", 216: "droplist", 241: "droplist", 217: "combo",
          219: "combo", 133: "combo"},
    282: {1024: "button", 1042: "check", 1056: "radio", 1058: "radio", 363: "radio", 1152: "edit", 1153: "edit",
          1061: "radio", 1062: "radio", 1073: "group", 455: "check", 454: "check", 1092: "static", 1154: "edit",
          9999: "static", 1088: "static", 1057: "radio", 1089: "static", 1090: "static", 1091: "static",
          1136: "droplist", 1040: "check", 1041: "check"},
    216: {101: "static", 118: "list", 108: "static", 109: "static", 111: "static", 249: "static", 110: "static",
          305: "button"},
    272: {105: "edit", 106: "edit", 108: "edit", 107: "check"},
    276: {116: "static", 115: "static", 111: "edit", 112: "edit", 109: "edit", 114: "edit", 113: "static"},
    214: {18: "static", 28: "static", 29: "radio", 24: "radio", 23: "radio", 20: "radio", 22: "radio", 25: "edit"},
}

# Fields whose value a user types or picks: each has a label on its left.
FIELDS = {
    222: [29, 30, 31, 32, 25, 26],
    213: [15, 16],
    212: [25, 26],
    102: [221, 216, 241, 217, 219, 133],
    282: [1088, 1152, 1153, 1154, 1136],
    272: [105, 106],
    276: [111, 112, 109],
    214: [25],
    260: [261, 266, 267, 268],
    289: [342, 324, 428, 429],
    18314: [369, 370, 371],
}

# Page ranges: from, to and the page count (when shown) on one line.
RANGES = {222: (25, 26, 28), 213: (15, 16, 17), 212: (25, 26, 239), 282: (1152, 1153, None),
          272: (105, 106, 108), 276: (111, 112, 114)}

# Crop's spin controls and their fields.
SPINS = {244: 31, 245: 32, 246: 29, 247: 30}


class DialogLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dialogs = dialogs(RC)

    def controls(self, number):
        self.assertIn(number, self.dialogs, f"dialog {number} is missing")
        return self.dialogs[number][2]

    def by_id(self, number, cid):
        found = [c for c in self.controls(number) if c.id == cid]
        self.assertEqual(len(found), 1, f"dialog {number}: control {cid} appears {len(found)} times")
        return found[0]

    def test_controls_and_kinds(self):
        for number, expected in EXPECTED.items():
            with self.subTest(dialog=number):
                have = {c.id: c.kind for c in self.controls(number) if isinstance(c.id, int) and c.id != -1}
                self.assertEqual(have, expected)

    def test_fields_have_labels_on_their_left(self):
        for number, fields in FIELDS.items():
            for cid in fields:
                with self.subTest(dialog=number, field=cid):
                    field = self.by_id(number, cid)
                    left = [c for c in self.controls(number)
                            if c is not field and c.same_row(field) and c.x + c.w <= field.x and c.text.strip()
                            and c.kind in ("static", "check", "radio")]
                    self.assertTrue(left, f"{field} has no label on its left")
                    nearest = max(left, key=lambda c: c.x + c.w)
                    self.assertLessEqual(field.x - (nearest.x + nearest.w), 8, f"{field}: its label {nearest} is far")

    def test_spins_stand_against_their_fields(self):
        for spin_id, field_id in SPINS.items():
            with self.subTest(spin=spin_id):
                spin, field = self.by_id(222, spin_id), self.by_id(222, field_id)
                self.assertEqual(spin.y, field.y, f"{spin} is not on the row of {field}")
                self.assertTrue(0 <= spin.x - (field.x + field.w) <= 2, f"{spin} is not against {field}")

    def test_ranges_read_on_one_line(self):
        for number, (first, last, count) in RANGES.items():
            with self.subTest(dialog=number):
                row = [self.by_id(number, first), self.by_id(number, last)]
                if count is not None:
                    row.append(self.by_id(number, count))
                for a, b in zip(row, row[1:]):
                    self.assertTrue(a.same_row(b), f"{a} and {b} are not on one row")
                    self.assertLess(a.x + a.w, b.x, f"{b} is not right of {a}")

    def test_font_headings_stand_over_their_columns(self):
        headings = [self.by_id(216, cid) for cid in (108, 109, 111, 249, 110)]
        listing = self.by_id(216, 118)
        self.assertEqual(headings[0].x, listing.x)
        for a, b in zip(headings, headings[1:]):
            self.assertTrue(a.same_row(b), f"{a} and {b} are not on one row")
            self.assertLessEqual(a.x + a.w, b.x, f"{b} does not stand right of {a}")
        self.assertLessEqual(headings[-1].x + headings[-1].w, listing.x + listing.w)
        self.assertLessEqual(headings[0].y + headings[0].h, listing.y)

    def test_no_control_covers_another(self):
        for number, (width, height, controls) in self.dialogs.items():
            shown = [c for c in controls if c.kind != "group"]
            for c in controls:
                with self.subTest(dialog=number, control=repr(c)):
                    self.assertLessEqual(c.x + c.w, width)
                    self.assertLessEqual(c.y + c.h, height)
            for i, a in enumerate(shown):
                for b in shown[i + 1:]:
                    if a.x < b.x + b.w and b.x < a.x + a.w and a.same_row(b):
                        self.fail(f"dialog {number}: {a} covers {b}")


if __name__ == "__main__":
    RC = sys.argv.pop(1)
    unittest.main()
