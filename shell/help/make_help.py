#!/usr/bin/python3
"""Makes the help documents the Help menu opens (the folder Help beside
quiltess32.exe) from the texts below: one PDF file per document, set in
the standard Helvetica faces, one page or more each.

    make_help.py FOLDER      writes FOLDER/ReadMe.pdf, FOLDER/Start.pdf, ...

The file names are the ones the language module gives the Help menu's
items; a test of the installed program opens each of them."""

import os
import sys

# A document: its file name, its title and its sections (a heading and
# paragraphs; a paragraph starting with "- " is a list row).
DOCUMENTS = [
    ("ReadMe.pdf", "Read Me", [
        ("About this program", [
            "Quillon opens, displays, navigates, searches, prints, edits and saves PDF documents. "
            "Plug-ins in the folder plug_ins beside the program add text touch-up, image import, "
            "scanning, page recognition and the document optimizer.",
            "The Help menu opens these documents: Getting Started, User Guide, What's New, Viewer Help, "
            "Keyboard Help, Tools Help, Creating PDF Files, PDF Maker Help, Printer Help and Fonts Help.",
        ]),
        ("What the program needs", [
            "- Printing needs a printer installed in Windows; Print Setup and Print name the printers Windows has.",
            "- Page recognition needs the recognition server \"QuilScribant.Server\", which is not part of "
            "this program; without it Recognize Pages says that the server is missing.",
            "- Scanning needs a scanner with its driver.",
        ]),
    ]),
    ("Start.pdf", "Getting Started", [
        ("Opening a document", [
            "Choose File > Open (Ctrl+O), pick a PDF file and press Open. A file named on the command line, "
            "or dropped on the program's window, opens the same way. Files opened before are listed at the "
            "end of the File menu.",
        ]),
        ("Reading", [
            "Page Down and Page Up turn the pages; Home and End go to the first and the last page. The "
            "buttons of the tool bar do the same, and the status row under the page shows the page number, "
            "the number of pages and the zoom.",
            "View > Fit Page (Ctrl+0), Actual Size (Ctrl+1) and Fit Width (Ctrl+2) choose the zoom; "
            "View > Zoom To (Ctrl+M) takes a percentage.",
            "View > Bookmarks and Page and Thumbnails and Page show a pane beside the page: click a bookmark "
            "or a thumbnail to go there.",
        ]),
        ("Finding, copying and printing", [
            "Tools > Find (Ctrl+F) looks for a word; Find Again looks further. With the Select Text tool "
            "drag over words, or choose Edit > Select All (Ctrl+A), then Edit > Copy (Ctrl+C).",
            "File > Print (Ctrl+P) prints the document; the Print dialog also prints to a file.",
        ]),
        ("Saving and closing", [
            "File > Save (Ctrl+S) keeps your changes; Save As (Ctrl+Shift+S) writes a new file. "
            "File > Close (Ctrl+W) closes the document and asks before changes are lost; File > Exit "
            "quits the program.",
        ]),
    ]),
    ("Guide.pdf", "User Guide", [
        ("The window", [
            "The main window holds the menu bar, the tool bar, the document windows and the status row. "
            "Each open document has a window of its own; the Window menu arranges them (Cascade, Tile "
            "Horizontally, Tile Vertically) and closes them all (Close All, Ctrl+Shift+W).",
        ]),
        ("File menu", [
            "- Open, Close, Save, Save As: documents and their files.",
            "- Import and Export: notes to and from a notes file; with the plug-ins, Image (a picture file "
            "made into a document) and Scan.",
            "- Document Info: General (title, author, producer, sizes), Open Info (how the document opens), "
            "Fonts (the fonts the pages use) and Security.",
            "- Print, Print Setup: the printer, the pages and the paper.",
            "- Preferences: General (Ctrl+K), Notes and Full Screen.",
        ]),
        ("Edit menu", [
            "Undo, Cut, Copy, Paste, Clear and Select All act on the selection of the current tool: text, "
            "a picture of an area, a note or a link. Properties changes the selected note or link.",
        ]),
        ("View menu", [
            "The zoom (Actual Size, Fit Page, Fit Width, Fit Visible, Zoom To), full screen (Ctrl+L; Esc "
            "leaves it), the page layout (Single Page, Continuous, Continuous - Facing), the pages (First, "
            "Previous, Next, Last, Go To Page with Ctrl+Shift+N), Go Back and Go Forward through the views "
            "seen, articles, and the panes (Page Only, Bookmarks and Page, Thumbnails and Page).",
        ]),
        ("Document menu", [
            "Pages are cropped, rotated, inserted from another file, extracted, replaced and deleted here. "
            "New Bookmark (Ctrl+B) marks the view shown; Create All Thumbnails stores small pictures of the "
            "pages in the document. With the plug-ins: Recognize Pages and the optimizer.",
        ]),
        ("Tools menu", [
            "Find and Find Again search the text of the document; Find Next Note goes to the next note. "
            "The tools themselves are described in Tools Help.",
        ]),
    ]),
    ("News.pdf", "What's New", [
        ("In this version", [
            "- Help documents for every item of the Help menu.",
            "- The thumbnails pane shows the pages, text included, before any thumbnail is stored.",
            "- Text touch-up reads pages whose fonts are given for the whole document.",
            "- Damaged files open repaired, and the program says so.",
            "- Alerts come one at a time and name what they are about.",
        ]),
    ]),
    ("Viewer.pdf", "Viewer Help", [
        ("Pages and views", [
            "The page view shows one page (Single Page), the pages one under the other (Continuous), or two "
            "side by side (Continuous - Facing). Scroll bars, the wheel and the keys move the view; the "
            "status row shows the page and the zoom, and a click on its page number asks for another page.",
        ]),
        ("Panes", [
            "Bookmarks and Page shows the document's outline beside the page: a click goes to a bookmark's "
            "view, the small box beside it opens or closes its children. Thumbnails and Page shows a "
            "small picture of each page; the frame on the thumbnail of the page shown can be dragged.",
        ]),
        ("Links, notes and articles", [
            "A click on a link follows it; Go Back returns. A note opens with a double click. Articles "
            "read a column at a time: View > Articles lists them.",
        ]),
        ("Full screen", [
            "View > Full Screen (Ctrl+L) shows the pages on the whole screen; Esc returns. File > "
            "Preferences > Full Screen sets how pages advance there.",
        ]),
    ]),
    ("Keys.pdf", "Keyboard Help", [
        ("Pages", [
            "- Page Down, Page Up: the next and the previous screen or page.",
            "- Home, End: the first and the last page.",
            "- Arrow keys: scroll the view; Left and Right turn the page when the page fits.",
            "- Ctrl+Shift+N: Go To Page.",
        ]),
        ("Zoom and view", [
            "- Ctrl+0 Fit Page, Ctrl+1 Actual Size, Ctrl+2 Fit Width, Ctrl+3 Fit Visible.",
            "- Ctrl+M Zoom To; Ctrl+L Full Screen (Esc leaves it).",
            "- Ctrl+Shift+M hides or shows the menu bar.",
        ]),
        ("Documents", [
            "- Ctrl+O Open, Ctrl+W Close, Ctrl+Shift+W Close All, Ctrl+S Save, Ctrl+Shift+S Save As.",
            "- Ctrl+P Print, Ctrl+K General Preferences, Ctrl+B New Bookmark.",
            "- Alt+F4 quits the program.",
        ]),
        ("Text", [
            "- Ctrl+F Find; F3 Find Again.",
            "- Ctrl+A Select All, Ctrl+C Copy, Ctrl+X Cut, Ctrl+V Paste, Ctrl+Z Undo.",
        ]),
        ("Menus and dialogs", [
            "Alt and the underlined letter opens a menu; the underlined letter of an item chooses it. In "
            "dialogs Enter presses the default button, Esc cancels and Tab moves between the fields.",
        ]),
    ]),
    ("Tools.pdf", "Tools Help", [
        ("The tools of the tool bar", [
            "- Hand: drag to move the page; a click on a link follows it.",
            "- Zoom In: click to enlarge, or drag out an area to fill the window with it.",
            "- Zoom Out: click to reduce.",
            "- Select Text: drag over the words to select them; Copy puts them on the clipboard.",
            "- Select Graphics: drag out an area; Copy puts its picture on the clipboard.",
            "- Note: click or drag to add a note; double-click a note to open it.",
            "- Link: drag out a link's area, or hold Ctrl and drag over text; the link's dialog sets "
            "where it leads.",
            "- Article: drag out the boxes of an article in reading order.",
        ]),
        ("Text touch-up", [
            "With the text touch-up plug-in, its Text tool selects a line of text on the page and lets "
            "you type into it; Text Attributes changes its font, size and colour. The plug-in warns when "
            "the line's font cannot take new letters.",
        ]),
    ]),
    ("Create.pdf", "Creating PDF Files", [
        ("From pictures and scans", [
            "File > Import > Image makes a document of a picture file (TIFF, BMP, PCX, GIF, JPEG and others "
            "the image import plug-in reads), one page for each picture; many-page TIFF files give many "
            "pages. File > Import > Scan makes pages of what the scanner reads.",
        ]),
        ("From pages of other documents", [
            "Document > Insert Pages, Extract Pages and Replace Pages put pages of one PDF file into another "
            "or make a new file of some pages. Save As writes the result.",
        ]),
        ("From other programs", [
            "Documents of other programs become PDF files through those programs' own export or through "
            "a PDF printer; this program then opens, changes and prints them.",
        ]),
    ]),
    ("Maker.pdf", "PDF Maker Help", [
        ("Pages that are pictures", [
            "Scanned and imported pages are pictures. Document > Recognize Pages sends such pages to the "
            "recognition server, which returns the page with its text, so that it can be found and copied. "
            "The server is a separate program; without it the command says that it is missing.",
        ]),
        ("Smaller files", [
            "The document optimizer plug-in shares images, forms and contents that are the same, so "
            "that the saved file is smaller; it can treat a folder of files at once.",
        ]),
    ]),
    ("Printer.pdf", "Printer Help", [
        ("Printing", [
            "File > Print (Ctrl+P) shows the printers Windows has, the pages to print (all, the current "
            "page or a range) and the number of copies. Print to file writes what the printer would get into "
            "a file you name; with a PostScript printer that file is PostScript.",
            "File > Print Setup chooses the printer, the paper and its orientation.",
        ]),
        ("No printer", [
            "When Windows has no printer, printing says so: install a printer in Windows (a PostScript "
            "printer writing to a file serves), then print again.",
        ]),
    ]),
    ("Fonts.pdf", "Fonts Help", [
        ("Fonts in documents", [
            "A document either carries its fonts or names them. Carried fonts are drawn from the document; "
            "the standard fonts (Times, Helvetica, Courier, Symbol and Dingbats) come with the program in "
            "its FONTS folder; other named fonts are drawn with a font of the machine or with a substitute "
            "of the same widths.",
            "File > Document Info > Fonts lists the fonts of the pages seen: their names, their kind and "
            "whether the document carries them.",
        ]),
        ("Fonts when text is changed", [
            "Text touch-up needs a font that holds the letters typed: a font the document carries only in "
            "part may lack them, and the plug-in says so when such a line is selected.",
        ]),
    ]),
]

PAGE_W, PAGE_H, MARGIN = 612, 792, 72


def widths(afm_name, fallback):
    """Character widths of a standard face from the URW AFM file on the
    machine, or an even width where it is missing."""
    table = {}
    for folder in ("/usr/share/fonts/type1/urw-base35", "/usr/share/fonts/urw-base35"):
        path = os.path.join(folder, afm_name)
        if os.path.exists(path):
            for line in open(path, encoding="latin-1"):
                if line.startswith("C "):
                    fields = dict(p.strip().split(" ", 1) for p in line.split(";") if p.strip().count(" "))
                    code = int(fields["C"])
                    if 32 <= code < 127:
                        table[chr(code)] = int(fields["WX"])
            break
    return lambda text: sum(table.get(c, fallback) for c in text) / 1000.0


REGULAR = widths("NimbusSans-Regular.afm", 600)
BOLD = widths("NimbusSans-Bold.afm", 640)


def wrap(text, size, measure, width):
    lines, line = [], ""
    for word in text.split():
        trial = f"{line} {word}" if line else word
        if line and measure(trial) * size > width:
            lines.append(line)
            line = word
        else:
            line = trial
    if line:
        lines.append(line)
    return lines


def escape(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def layout(title, sections):
    """Lines placed on pages: a list of pages, each a list of (font,
    size, x, y, text)."""
    pages, page, y = [], [], PAGE_H - MARGIN

    def put(size, pieces, before, after):
        nonlocal page, y
        if y - before - size < MARGIN:
            pages.append(page)
            page, y = [], PAGE_H - MARGIN
        y -= before + size
        page.extend((font, size, x, y, text) for font, x, text in pieces)
        y -= after

    put(20, [("F2", MARGIN, title)], 0, 10)
    width = PAGE_W - 2 * MARGIN
    for heading, paragraphs in sections:
        put(13, [("F2", MARGIN, heading)], 10, 4)
        for paragraph in paragraphs:
            row = paragraph.startswith("- ")
            text = paragraph[2:] if row else paragraph
            indent = 14 if row else 0
            for i, line in enumerate(wrap(text, 10.5, REGULAR, width - indent)):
                pieces = [("F1", MARGIN + indent, line)]
                if row and i == 0:
                    pieces.append(("F1", MARGIN, "\u2022"))
                put(10.5, pieces, 3 if i == 0 else 1.5, 0)
            y -= 3
    pages.append(page)
    return pages


def pdf(title, sections):
    pages = layout(title, sections)
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
               4: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
               5: f"<< /Title ({escape(title)}) /Producer (Quillon help) >>".encode("latin-1")}
    kids = []
    number = 6
    for page in pages:
        ops = []
        for font, size, x, y, text in page:
            shown = escape(text).encode("cp1252")
            ops.append(b"BT /%s %g Tf %g %g Td (%s) Tj ET" % (font.encode(), size, x, y, shown))
        content = b"\n".join(ops) + b"\n"
        objects[number] = b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content)
        objects[number + 1] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R "
                               b"/Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> >>" % (PAGE_W, PAGE_H, number))
        kids.append(number + 1)
        number += 2
    objects[2] = b"<< /Type /Pages /Count %d /Kids [%s] >>" % (len(kids), b" ".join(b"%d 0 R" % k for k in kids))
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for n in sorted(objects):
        offsets[n] = len(out)
        out += b"%d 0 obj\n%s\nendobj\n" % (n, objects[n])
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (number)
    for n in range(1, number):
        out += b"%010d 00000 n \n" % offsets[n]
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info 5 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (number, xref)
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit("make_help.py FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, title, sections in DOCUMENTS:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(pdf(title, sections))


if __name__ == "__main__":
    main()
