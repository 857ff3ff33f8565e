#!/usr/bin/env python3
"""Writes the resource scripts of the language module (language.rc) and of
the program itself (program.rc), and draws every picture they name (icons,
cursors, bitmaps and the about pictures) into the output folder.

    make_resources.py OUTDIR

The pictures are simple geometric drawings made here; nothing is copied.
"""

import os
import struct
import sys

# ---------------------------------------------------------------- pictures

PALETTE16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def pack4(rows, width):
    """Bottom-up rows of 4-bit pixels, each row padded to 4 bytes."""
    out = bytearray()
    stride = ((width * 4 + 31) // 32) * 4
    for row in reversed(rows):
        line = bytearray()
        for x in range(0, width, 2):
            hi = row[x] & 15
            lo = row[x + 1] & 15 if x + 1 < width else 0
            line.append((hi << 4) | lo)
        line.extend(b"\0" * (stride - len(line)))
        out += line
    return bytes(out)


def pack1(rows, width):
    out = bytearray()
    stride = ((width + 31) // 32) * 4
    for row in reversed(rows):
        line = bytearray(stride)
        for x in range(width):
            if row[x]:
                line[x // 8] |= 0x80 >> (x % 8)
        out += line
    return bytes(out)


def info_header(width, height, bits, colours, image_size):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, image_size, 2835, 2835, colours, 0)


def palette_bytes(palette):
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)


def bmp_file(rows, width, height):
    """A 16-colour BMP file: 14-byte file header, then the packed DIB."""
    bits = pack4(rows, width)
    dib = info_header(width, height, 4, 16, len(bits)) + palette_bytes(PALETTE16)
    offset = 14 + len(dib)
    return b"BM" + struct.pack("<IHHI", offset + len(bits), 0, 0, offset) + dib + bits


def picture(seed, width, height):
    """A framed tile with a diagonal and a pattern that depends on seed."""
    fg = 1 + seed % 14
    accent = 1 + (seed * 7 + 3) % 14
    if accent == fg:
        accent = 15 - fg
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            if x in (0, width - 1) or y in (0, height - 1):
                c = 0
            elif (x - y) % max(3, seed % 5 + 3) == 0:
                c = fg
            elif ((x // 3) ^ (y // 3) ^ seed) & 1:
                c = accent
            else:
                c = 7
            row.append(c)
        rows.append(row)
    return rows


def icon_file(seed, size=32):
    rows = picture(seed, size, size)
    xor = pack4(rows, size)
    mask = pack1([[0] * size for _ in range(size)], size)
    dib = info_header(size, size * 2, 4, 16, len(xor) + len(mask)) + palette_bytes(PALETTE16) + xor + mask
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(dib), 6 + 16)
    return header + entry + dib


def cursor_file(seed, size=32):
    """A monochrome cursor: an arrow-like wedge with a mark per seed."""
    shape = [[0] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            inside = x <= y // 2 + 1 and y < 20
            mark = 20 <= y < 28 and 4 <= x < 28 and ((x - 4) // 3) < 8 and (seed >> ((x - 4) // 3)) & 1
            shape[y][x] = 1 if inside or mark else 0
    # AND mask: 0 where drawn; XOR: 0 (black) inside, white outline.
    and_rows = [[0 if shape[y][x] else 1 for x in range(size)] for y in range(size)]
    xor_rows = [[0] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            if shape[y][x] and (x == 0 or y == 0 or not shape[y][x - 1] or not shape[y - 1][x]):
                xor_rows[y][x] = 1
    xor = pack1(xor_rows, size)
    andm = pack1(and_rows, size)
    dib = info_header(size, size * 2, 1, 2, len(xor) + len(andm)) + palette_bytes([(0, 0, 0), (255, 255, 255)])
    dib += xor + andm
    header = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 1, len(dib), 6 + 16)  # hotspot 1,1
    return header + entry + dib


def about_picture(width, height, credits):
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            if credits:
                c = 15 if ((x // 20) + (y // 20)) % 2 else 11
            else:
                band = (y * 6) // height
                c = [15, 7, 14, 6, 7, 15][band]
                if (x - 2 * y) % 97 == 0:
                    c = 4
            row.append(c)
        rows.append(row)
    return bmp_file(rows, width, height)


# ---------------------------------------------------------------- contents

# Program's own resources.
PROGRAM_STRINGS = {
    4: "Oem",
    5: "oem%d",
    6: "AboutDIB",
    7: "DIB",
    31: "An Quillon DLL could not be loaded or is the wrong version.",
    32: "Quillon",
}

# Cursor resources of the program (numbers the system procedures map to).
PROGRAM_CURSORS = [296, 255, 18330, 18331, 18308, 286, 200, 202, 203, 201, 249, 18315, 204, 245, 266, 267, 269,
                   268, 282, 281, 280, 288, 287, 18310, 18311, 18312, 18313, 18314, 18316, 18328, 18327, 18326,
                   18325, 18329, 18332]

# The 59 standard images, in the order of their numbers 0..58.
PROGRAM_BITMAPS = [204, 205, 206, 207, 292, 208, 209, 254, 239, 240, 232, 233, 234, 235, 236, 237, 238, 241, 242,
                   243, 244, 223, 225, 226, 227, 228, 229, 18342, 218, 217, 252, 18350, 18349, 18348, 18322, 18323,
                   103, 18321, 18360, 18324, 18339, 18338, 18340, 18341, 18343, 18344, 18345, 18346, 18347, 18351,
                   18355, 18352, 18354, 18353, 18357, 18356, 18361, 18362, 18318]

MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
          "November", "December"]
DAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"]

LANGUAGE_STRINGS = {
    1: "Quillon",
    2: "\nDocument",
    8: "2.2",
    11: "There is not enough memory to complete the operation.",
    14: "No",
    15: "Quillon Viewer",
    27: "ENU",
    30: "OK",
    31: "Cancel",
    32: "Yes",
    33: "No",
    35: "The password is not correct.",
    39: "The left margin must lie between %1 and %2.",
    40: "The top margin must lie between %1 and %2.",
    41: "The right margin must lie between %1 and %2.",
    42: "The bottom margin must lie between %1 and %2.",
    43: "of",
    44: "The clipboard viewer could not be started.",
    46: "The pages to replace run past the end of the document.",
    54: "The change takes effect when the program is started again.",
    55: "The font manager changed its fonts. Documents show them when they are opened again.",
    60: "The file %s could not be opened.",
    64: "The last page comes before the first page.",
    65: "The first page must lie between 1 and the number of pages.",
    66: "The last page must lie between 1 and the number of pages.",
    70: "Yes",
    81: "The passwords do not match. Type the password again.",
    82: "The password was not confirmed. The settings dialog stays open.",
    91: "Allowed",
    92: "Not allowed",
    99: "Unknown",
    169: "pt",
    170: "in",
    171: "mm",
    172: "points",
    173: "inches",
    174: "millimetres",
    175: "Points",
    176: "Inches",
    177: "Millimetres",
    184: "Ctrl+",
    185: "Shift+",
    186: "Alt+",
    187: "Enter",
    188: "Tab",
    189: "Esc",
    190: "Del",
    191: "The file could not be found. Do you want to look for it?",
    192: "Single Page",
    193: "Continuous",
    194: "Continuous - Facing",
    198: "None",
    205: "Always visible",
    206: "Hidden after a delay",
    207: "Always hidden",
    209: "Use system fonts",
    210: "Use the font server",
    211: "Automatic",
    212: "This action type has no handler.",
    218: "Go to View",
    219: "Show or Hide a Field",
    220: "Open File",
    221: "Read Article",
    106: "(no such menu item)",
    199: "Article %d",
    259: "Choose the file to open",
    271: "Edit Destination",
    272: "Select File...",
    273: "Choose the file this action opens.",
    278: "Open",
    339: "Select Article...",
    340: "Article: ",
    341: "Article in file: ",
    356: "Choose the article this action reads.",
    357: "Select Article",
    358: "Articles",
    359: "This document has no articles.",
    360: "Read the chosen article",
    367: "Menu item: ",
    # The Article tool.
    22: "Creates and edits articles",
    267: "Delete only the selected bead, or the whole article?",
    268: "The article box is too small. Drag out a larger rectangle.",
    269: "Article",
    270: "Bead",
    349: "&Article",
    397: "Adding beads: Enter ends the article",
    368: "Execute Menu Item",
    222: "Fixed",
    223: "Fit Rectangle",
    224: "Fit Page",
    225: "Fit Height",
    226: "Fit Width",
    227: "Fit Visible",
    228: "Inherit Zoom",
    229: "Default",
    230: "Black",
    231: "White",
    232: "Red",
    233: "Green",
    234: "Blue",
    235: "Cyan",
    236: "Magenta",
    237: "Yellow",
    238: "Other Color...",
    240: "Destination:",
    294: "Set Action",
    295: "Set Link",
    317: "Thin",
    318: "Medium",
    319: "Thick",
    320: "Custom",
    321: "Solid",
    322: "Dashed",
    323: "Custom",
    324: "Create Link",
    326: "Save changes to the document before closing?",
    342: "Invisible Rectangle",
    343: "Visible Rectangle",
    344: "None",
    345: "Invert",
    346: "Outline",
    347: "Inset",
    363: "None",
    370: "Wipe Left",
    371: "Wipe Right",
    372: "Wipe Up",
    373: "Wipe Down",
    374: "Split Horizontal In",
    375: "Split Horizontal Out",
    376: "Split Vertical In",
    377: "Split Vertical Out",
    378: "Blinds Vertical",
    379: "Blinds Horizontal",
    380: "Box In",
    381: "Box Out",
    382: "Glitter Right",
    383: "Glitter Down",
    384: "Glitter Right-Down",
    385: "Dissolve",
    386: "Random Transition",
    387: "Replace",
    399: "An error occurred.",
    412: "Destination: %s",
    416: "Set Link",
    16384: "%1",
    16385: "Enter a value from %1 to %2.",
    16388: "The greeking threshold is out of range.",
    16389: "The default magnification is out of range.",
    16392: "The page number is out of range.",
    16393: "The magnification is out of range.",
    16400: "A document must keep at least one page.",
    16415: "The maximum article magnification is out of range.",
    16657: "PDF Files (*.pdf)|*.pdf|",
    16661: "Margins in %s",
    16663: "Replace pages of",
    16664: "PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*|",
    16665: "With pages from",
    16705: "Graphics library %d.%d",
    16706: "Font manager %1",
    16707: "%1",
    16710: "Please wait...",
    16712: "Font server %1",
    16727: "Document model %d.%d",
    16729: "plug_ins",
    16730: "qpi",
    16740: "The document asks to %s the file %s with the parameters \"%s\". Do you want to go on?",
    16741: "Printing asks to write the file %s. Do you want to go on?",
    18200: "is protected. Enter the password to open it:",
    18201: "No Security",
    18202: "Changing the security method removes the current security settings. Go on?",
    18203: "Enter the permissions password:",
    18206: "Find Again",
    18207: "Find",
    18250: "The printer could not be set up.",
    18251: "The printer driver could not be loaded.",
    18253: "The printer could not be started.",
    18258: "A printer error occurred.",
    18259: "The printer was not found.",
    18260: "The printer could not be asked for its information.",
    18252: "No printer is installed. Install a printer first.",
    18254: "Quillon does not print to this printer. Choose another printer.",
    18255: "Quillon PDF Printer",
    18257: "The printer could not be drawn on.",
    18261: "Quillon PDF Maker",
    18263: "The default printer changed after Quillon started. Start Quillon again to set up that printer.",
    18264: "Pages with composite fonts cannot be printed as an image above 1200 dpi. Choose a lower resolution.",
    61504: "on %1",
    61507: "Page %1",
    61702: "The document could not be printed.",
    20038: "Drawn, written and built by the Quillon team.",
    20039: "Quillon needs a newer version of Windows.",
    20043: "Close the open dialog box before ending the session.",
    20044: "Quillon is busy and cannot quit now.",
    20045: "A document could not be closed.",
    # Framework command prompts: prompt, newline, tool tip.
    32667: "Repeats the last search\nFind Again",
    32668: "Opens the help document\nHelp",
    32669: "Arranges the windows overlapping\nCascade",
    32670: "Arranges the windows one above another\nTile Horizontally",
    32671: "Arranges the windows side by side\nTile Vertically",
    57345: "Ready",
    57634: "Copies the selection\nCopy",
    57635: "Cuts the selection\nCut",
    57637: "Pastes the clipboard\nPaste",
    57643: "Undoes the last change\nUndo",
    57665: "Quits the program\nExit",
    57669: "Opens the help document\nHelp",
}
for i, name in enumerate(MONTHS):
    LANGUAGE_STRINGS[20000 + i] = name
    LANGUAGE_STRINGS[20012 + i] = name[:3]
for i, name in enumerate(DAYS):
    LANGUAGE_STRINGS[20024 + i] = name
    LANGUAGE_STRINGS[20031 + i] = name[:3]
# Error texts: the first number of each raising system's range.
for base in (10000, 10250, 10500, 10750, 11000, 11250, 11500, 11750, 12000, 12250, 12500, 12750, 13000):
    LANGUAGE_STRINGS[base] = "An error occurred."
LANGUAGE_STRINGS[10505] = "The file is damaged and could not be read."
# User-interface strings n of the core's loader live at 13250 + n.
for n in [k for k in LANGUAGE_STRINGS if k < 1000]:
    LANGUAGE_STRINGS[13250 + n] = LANGUAGE_STRINGS[n]
# Those whose numbers the shell's own messages use for other texts.
LANGUAGE_STRINGS[13250 + 39] = ("This file was made for a newer version of the format, and some of it may not show. "
                                "Stop warning about it for this document?")
LANGUAGE_STRINGS[13250 + 40] = "Standard Security"
# The tools' menu titles and help texts, the annotation captions and the
# delete questions.
LANGUAGE_STRINGS.update({13250 + n: text for n, text in {
    15: "Hand: drag to move the page",
    16: "Note: click or drag to add a note",
    17: "Link: drag to make a link, with Ctrl over text",
    18: "Zoom in: click or drag out an area",
    19: "Zoom out: click to reduce",
    20: "Select text: drag over the words",
    21: "Select graphics: drag out an area",
    54: "This annotation is of type %s, which this program cannot show or change.",
    55: "&Hand",
    56: "Zoom &In",
    57: "Zoom &Out",
    58: "&Select Text",
    59: "Select &Graphics",
    196: "Note Properties",
    197: "Annotation Properties",
    242: "Delete the selected bookmarks?",
    243: "Delete the selected note?",
    244: "Delete the selected link?",
    245: "Delete the selected annotation?",
    348: "&Link",
    350: "&Note",
}.items()})

# Dialogs: number, title, width, controls (kind, id, text).
# Kinds: static, edit, number (read-only edit), check, radio (starts a
# group with "group" in the text's place: radio+), button, combo (drop
# down), droplist, list, ownerlist, spin, frame, ownerbutton.
DIALOGS = [
    (100, "About", 320, [("ownerbutton", 1, ""), ("button", 240, ""), ("static", 254, ""), ("static", 231, "Version"),
                         ("static", 233, ""), ("static", 228, ""), ("static", 229, ""), ("static", 230, ""),
                         ("static", 403, "")]),
    (102, "General Preferences", 300,
     [("check", 435, "Download the entire file"), ("check", 434, "Open documents in place"),
      ("check", 220, "Greek text below"), ("edit", 221, ""), ("check", 226, "Smooth text"),
      ("check", 218, "Show large images"), ("check", 222, "Skip delete warnings"),
      ("check", 223, "Show the about dialog at start"), ("check", 353, "Use the dictionary"),
      ("check", 134, "Use the page cache"), ("check", 224, "Show the open dialog at start"),
      ("droplist", 216, ""), ("droplist", 241, ""), ("combo", 217, ""), ("combo", 219, ""), ("combo", 133, "")]),
    (103, "Go To Page", 200, [("edit", 222, ""), ("static", 223, "")]),
    (104, "Zoom To", 200, [("combo", 224, "")]),
    (212, "Rotate Pages", 240, [("radio+", 24, "All pages"), ("radio", 23, "Pages from"), ("edit", 25, ""),
                                ("edit", 26, ""), ("static", 239, ""), ("radio+", 20, "90 degrees clockwise"),
                                ("radio", 22, "90 degrees counterclockwise")]),
    (213, "Delete Pages", 220, [("edit", 15, ""), ("edit", 16, ""), ("static", 17, "")]),
    (214, "Insert Pages", 260, [("static", 18, ""), ("static", 28, ""), ("radio+", 29, "First page"),
                                ("radio", 24, "Last page"), ("radio", 23, "Page"), ("radio+", 20, "After"),
                                ("radio", 22, "Before"), ("edit", 25, "")]),
    (215, "Document Info", 300, [("static", 101, ""), ("edit", 245, ""), ("edit", 246, ""), ("edit", 116, ""),
                                 ("edit", 250, ""), ("static", 114, ""), ("static", 115, ""), ("static", 117, ""),
                                 ("static", 118, ""), ("number", 119, ""), ("static", 120, "")]),
    (216, "Fonts", 320, [("static", 101, ""), ("ownerlist", 118, ""), ("static", 108, "Name"),
                         ("static", 109, "Type"), ("static", 111, "Encoding"), ("static", 249, "Used"),
                         ("static", 110, "Embedded"), ("button", 305, "List All Fonts")]),
    (222, "Crop Pages", 280, [("edit", 29, ""), ("spin", 246, ""), ("edit", 30, ""), ("spin", 247, ""),
                              ("edit", 31, ""), ("spin", 244, ""), ("edit", 32, ""), ("spin", 245, ""),
                              ("radio+", 24, "All pages"), ("radio", 23, "Pages from"), ("edit", 25, ""),
                              ("edit", 26, ""), ("number", 28, ""), ("static", 242, "")]),
    (257, "Find", 260, [("edit", 255, ""), ("check", 258, "Match case"), ("check", 256, "Whole words only"),
                        ("check", 374, "Find backwards"), ("check", 136, "Match half and full width")]),
    (259, "Creating Thumbnails", 200, [("frame", 363, ""), ("static", 259, "")]),
    (260, "Note Preferences", 240, [("edit", 261, ""), ("combo", 266, ""), ("combo", 267, ""), ("combo", 268, "")]),
    (267, "Security Info", 260, [("static", 297, ""), ("static", 298, ""), ("static", 299, ""), ("static", 128, ""),
                                 ("static", 291, ""), ("static", 292, ""), ("static", 293, "")]),
    (271, "Confirm Open Password", 240, [("password", 124, "")]),
    (272, "Extract Pages", 240, [("edit", 105, ""), ("edit", 106, ""), ("number", 108, ""),
                                 ("check", 107, "Delete the pages after extracting")]),
    (274, "Password", 260, [("static", 123, ""), ("password", 124, "")]),
    (276, "Replace Pages", 280, [("static", 116, ""), ("static", 115, ""), ("edit", 111, ""), ("edit", 112, ""),
                                 ("edit", 109, ""), ("number", 114, ""), ("static", 113, "")]),
    (277, "Security Settings", 260, [("password", 125, ""), ("password", 124, ""),
                                     ("check", 128, "No printing"), ("check", 129, "No changing the document"),
                                     ("check", 130, "No copying of text and graphics"),
                                     ("check", 350, "No adding or changing notes")]),
    (278, "Security Method", 220, [("droplist", 132, "")]),
    (289, "Full Screen Preferences", 280,
     [("check", 339, "Advance every"), ("edit", 342, ""), ("check", 421, "Advance on mouse click"),
      ("check", 426, "Escape key ends full screen"), ("check", 348, "Loop after the last page"),
      ("combo", 324, ""), ("combo", 428, ""), ("combo", 429, "")]),
    (1540, "Note Properties", 240, [("static", 305, ""), ("edit", 261, ""), ("combo", 266, "")]),
    (1541, "Action", 300, [("droplist", 311, ""), ("combo", 313, ""), ("button", 319, "Properties..."),
                           ("button", 336, "Use Current View"), ("static", 316, "Magnification"),
                           ("static", 402, ""), ("static", 401, ""), ("static", 329, "")]),
    (1542, "Link Properties", 300, [("droplist", 331, ""), ("combo", 324, ""), ("droplist", 323, ""),
                                    ("droplist", 325, ""), ("droplist", 333, ""), ("edit", 400, ""),
                                    ("static", 320, "Width"), ("static", 321, "Color"), ("static", 322, "Style"),
                                    ("static", 409, "Highlight"), ("droplist", 311, ""), ("combo", 313, ""),
                                    ("button", 319, "Properties..."), ("button", 336, "Use Current View"),
                                    ("static", 316, "Magnification"), ("static", 402, ""), ("static", 401, ""),
                                    ("static", 329, "")]),
    (1543, "Confirm Permissions Password", 240, [("password", 352, "")]),
    (18313, "Article Properties", 280, [("edit", 245, ""), ("edit", 246, ""), ("edit", 116, ""),
                                        ("edit", 250, "")]),
    (18314, "Open Info", 300, [("edit", 369, ""), ("static", 108, ""), ("combo", 370, ""), ("combo", 371, ""),
                               ("radio+", 298, "Page only"), ("radio", 299, "Bookmarks and page"),
                               ("radio", 300, "Thumbnails and page"), ("check", 346, "Hide tool bar"),
                               ("check", 441, "Hide menu bar"), ("check", 437, "Hide window controls"),
                               ("check", 301, "Open in full screen"), ("check", 440, "Fit the window to the page"),
                               ("check", 442, "Centre the window on the screen")]),
    (18319, "Articles", 240, [("static", 400, "Articles"), ("list", 397, ""), ("check", 372, "Hide after reading"),
                              ("button", 399, "Info...")]),
    (18320, "Choose", 220, [("list", 451, "")]),
    # The print dialog's template (the common dialog's controls and ours)
    # and the cancel dialog.
    (282, "Print", 300, [("static", 1088, ""), ("button", 1024, "Setup..."), ("radio+", 1056, "All pages"),
                         ("radio", 363, "Current page"), ("radio", 1058, "Pages"), ("radio", 1057, "Selection"),
                         ("static", 1089, "From:"), ("edit", 1152, ""), ("static", 1090, "To:"), ("edit", 1153, ""),
                         ("static", 1091, "Print quality:"), ("droplist", 1136, ""), ("check", 1040, "Print to file"),
                         ("static", 1092, "Copies:"), ("edit", 1154, ""), ("check", 1041, "Collate copies"),
                         ("static", 9999, ""), ("check", 1042, "Shrink to fit"), ("frame", 1073, ""),
                         ("radio+", 1061, "PostScript level 1"), ("radio", 1062, "PostScript level 2"),
                         ("check", 455, "Do not write halftone screens"), ("check", 454, "Print as image")]),
    (18365, "Printing", 240, [("static", 201, ""), ("static", 202, ""), ("static", 203, ""), ("static", 204, "")]),
    # The save-as additions: an Explorer-style child template and a
    # complete template for the older dialog.
    (18341, None, 240, [("check", 434, "Optimize for fast web view"), ("button", 349, "Security...")]),
    (290, "Save As", 280, [("static", 1090, "File name:"), ("edit", 1152, ""), ("list", 1120, ""),
                           ("static", 1091, "Folders:"), ("static", 1088, ""), ("list", 1121, ""),
                           ("static", 1089, "Save as type:"), ("droplist", 1136, ""), ("static", 1092, "Drives:"),
                           ("droplist", 1137, ""), ("check", 1040, "Read only"), ("button", 1038, "Help"),
                           ("check", 434, "Optimize for fast web view"), ("button", 349, "Security...")]),
]

# Dialogs that are not plain OK/Cancel dialogs.
NO_BUTTONS = {100, 18341}  # the about box's picture is its OK button
CANCEL_ONLY = {259, 18365}

MENUS = {
    1: [("&File", [("E&xit", 57665)]),
        ("&Window", [("&Cascade", 32669), ("Tile &Horizontally", 32670), ("Tile &Vertically", 32671)]),
        ("&Help", [("&Help", 32668)])],
    2: [("&File", [("E&xit", 57665)]),
        ("&Edit", [("&Undo\tCtrl+Z", 57643), ("Cu&t\tCtrl+X", 57635), ("&Copy\tCtrl+C", 57634),
                   ("&Paste\tCtrl+V", 57637), ("Find &Again\tF3", 32667)]),
        ("&Window", [("&Cascade", 32669), ("Tile &Horizontally", 32670), ("Tile &Vertically", 32671)]),
        ("&Help", [("&Help\tF1", 57669)])],
}

ACCELERATORS = {
    1: [('"^Z"', 57643), ('"^X"', 57635), ('"^C"', 57634), ('"^V"', 57637), ("VK_F1", 57669, "VIRTKEY")],
    2: [('"^Z"', 57643), ('"^X"', 57635), ('"^C"', 57634), ('"^V"', 57637), ("VK_F3", 32667, "VIRTKEY"),
        ("VK_F1", 57669, "VIRTKEY")],
}


def rc_string(text):
    out = text.replace("\\", "\\\\").replace('"', '""').replace("\n", "\\n").replace("\t", "\\t")
    return '"' + out + '"'


def write_strings(out, strings):
    out.append("STRINGTABLE")
    out.append("BEGIN")
    for number in sorted(strings):
        out.append("  %d, %s" % (number, rc_string(strings[number])))
    out.append("END")
    out.append("")


CONTROL_STYLE = {
    "static": ('"Static"', "SS_LEFT | WS_CHILD | WS_VISIBLE"),
    "frame": ('"Static"', "SS_BLACKFRAME | WS_CHILD | WS_VISIBLE"),
    "edit": ('"Edit"', "ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_CHILD | WS_VISIBLE"),
    "password": ('"Edit"', "ES_LEFT | ES_AUTOHSCROLL | ES_PASSWORD | WS_BORDER | WS_TABSTOP | WS_CHILD | WS_VISIBLE"),
    "number": ('"Edit"', "ES_LEFT | ES_READONLY | WS_CHILD | WS_VISIBLE"),
    "check": ('"Button"', "BS_AUTOCHECKBOX | WS_TABSTOP | WS_CHILD | WS_VISIBLE"),
    "radio": ('"Button"', "BS_AUTORADIOBUTTON | WS_CHILD | WS_VISIBLE"),
    "radio+": ('"Button"', "BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_CHILD | WS_VISIBLE"),
    "button": ('"Button"', "BS_PUSHBUTTON | WS_TABSTOP | WS_CHILD | WS_VISIBLE"),
    "ownerbutton": ('"Button"', "BS_OWNERDRAW | WS_CHILD | WS_VISIBLE"),
    "combo": ('"ComboBox"', "CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP | WS_CHILD | WS_VISIBLE"),
    "droplist": ('"ComboBox"', "CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_CHILD | WS_VISIBLE"),
    "list": ('"ListBox"', "LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP | WS_CHILD | WS_VISIBLE"),
    "ownerlist": ('"ListBox"', "LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | "
                               "WS_TABSTOP | WS_CHILD | WS_VISIBLE"),
    "spin": ('"msctls_updown32"', "UDS_ARROWKEYS | WS_CHILD | WS_VISIBLE"),
}


def write_dialog(out, number, title, width, controls):
    row = 14
    height = 14 * len(controls) + 40
    if title is None:
        out.append("%d DIALOGEX 0, 0, %d, %d" % (number, width, height))
        out.append("STYLE WS_CHILD | WS_CLIPSIBLINGS | DS_CONTROL | DS_3DLOOK")
    else:
        out.append("%d DIALOGEX 0, 0, %d, %d" % (number, width, height))
        out.append("STYLE DS_MODALFRAME | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU")
        out.append("CAPTION %s" % rc_string(title))
    out.append('FONT 8, "MS Shell Dlg"')
    out.append("BEGIN")
    y = 7
    for kind, cid, text in controls:
        cls, style = CONTROL_STYLE[kind]
        h = 60 if kind in ("combo", "droplist") else (40 if kind in ("list", "ownerlist") else 12)
        out.append("  CONTROL %s, %d, %s, %s, 7, %d, %d, %d" % (rc_string(text), cid, cls, style, y, width - 70, h))
        y += row if kind not in ("list", "ownerlist") else 42
    if number not in NO_BUTTONS:
        if number not in CANCEL_ONLY:
            out.append('  DEFPUSHBUTTON "OK", IDOK, %d, 7, 50, 14' % (width - 57))
        out.append('  PUSHBUTTON "Cancel", IDCANCEL, %d, 24, 50, 14' % (width - 57))
    out.append("END")
    out.append("")


def write_menu(out, number, popups):
    out.append("%d MENU" % number)
    out.append("BEGIN")
    for title, items in popups:
        out.append("  POPUP %s" % rc_string(title))
        out.append("  BEGIN")
        for text, cid in items:
            out.append("    MENUITEM %s, %d" % (rc_string(text), cid))
        out.append("  END")
    out.append("END")
    out.append("")


def write_accelerators(out, number, keys):
    out.append("%d ACCELERATORS" % number)
    out.append("BEGIN")
    for key, cid, *options in keys:
        out.append("  %s" % ", ".join([key, str(cid)] + options))
    out.append("END")
    out.append("")


def rc_path(path):
    return '"' + path.replace("\\", "/") + '"'


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_resources.py OUTDIR")
    outdir = os.path.abspath(sys.argv[1])
    pics = os.path.join(outdir, "pictures")
    os.makedirs(pics, exist_ok=True)

    def save(name, data):
        path = os.path.join(pics, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    # Language module.
    lang = ["// Made by make_resources.py: the language module's resources.", "#include <windows.h>",
            "#include <commctrl.h>", ""]
    lang.append("1 ICON %s" % rc_path(save("frame1.ico", icon_file(1))))
    lang.append("2 ICON %s" % rc_path(save("frame2.ico", icon_file(2))))
    lang.append("AboutDIB DIB %s" % rc_path(save("about.bmp", about_picture(400, 380, False))))
    lang.append("CreditsDIB DIB %s" % rc_path(save("credits.bmp", about_picture(400, 380, True))))
    lang.append("")
    write_strings(lang, LANGUAGE_STRINGS)
    for number, popups in MENUS.items():
        write_menu(lang, number, popups)
    for number, keys in ACCELERATORS.items():
        write_accelerators(lang, number, keys)
    for number, title, width, controls in DIALOGS:
        write_dialog(lang, number, title, width, controls)

    # Program.
    prog = ["// Made by make_resources.py: the program's own resources.", "#include <windows.h>", ""]
    prog.append("3 ICON %s" % rc_path(save("program3.ico", icon_file(3))))
    for number in PROGRAM_CURSORS:
        prog.append("%d CURSOR %s" % (number, rc_path(save("cursor%d.cur" % number, cursor_file(number)))))
    for index, number in enumerate(PROGRAM_BITMAPS):
        prog.append("%d BITMAP %s" % (number, rc_path(save("image%d.bmp" % number,
                                                             bmp_file(picture(index, 16, 16), 16, 16)))))
    prog.append("")
    write_strings(prog, PROGRAM_STRINGS)

    for name, lines in (("language.rc", lang), ("program.rc", prog)):
        with open(os.path.join(outdir, name), "w", encoding="ascii") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
