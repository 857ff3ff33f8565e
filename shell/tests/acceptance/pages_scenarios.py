"""Pages as the program draws them from files made on this machine: a
cairo page whose cross-reference line for the page tree is garbled or
points into the header opens repaired; text a cairo page turns a quarter
in an embedded TrueType subset (drawn by GDI) runs along its line, letter
after letter; a composite font over an embedded CID TrueType program named
as an installed font (DejaVuSans) shows its own glyphs. Each page is
judged against pdftoppm's drawing."""

import io
import math
import os
import re
import zlib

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


def pdf_file(objects, root=1):
    """A PDF of the numbered objects (bytes each, "stream" data as given),
    with a classic cross-reference table."""
    out = io.BytesIO()
    out.write(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = out.tell()
        out.write(b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n")
    table = out.tell()
    size = max(objects) + 1
    out.write(b"xref\n0 %d\n0000000000 65535 f \n" % size)
    for number in range(1, size):
        out.write(b"%010d 00000 n \n" % offsets[number] if number in offsets else b"0000000000 65535 f \n")
    out.write(b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, root, table))
    return out.getvalue()


def stream(dictionary, data, compress=True):
    if compress:
        data = zlib.compress(data)
        dictionary += b" /Filter /FlateDecode"
    return b"<< %s /Length %d >>\nstream\n" % (dictionary, len(data)) + data + b"\nendstream"


DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
LINES = ["Harbour report", "forty-two vessels"]


def cid_truetype_named_as_installed(path):
    """One page: a Type 0 font /DejaVuSans (no subset tag), Identity-H,
    over an embedded CIDFontType2 subset of DejaVu Sans whose glyphs are
    renumbered (fonttools), shown by glyph number, with a ToUnicode map."""
    from fontTools import subset  # noqa: PLC0415
    from fontTools.ttLib import TTFont  # noqa: PLC0415

    if not os.path.exists(DEJAVU):
        raise RuntimeError(f"{DEJAVU} (Debian package fonts-dejavu-core) is missing")
    font = TTFont(DEJAVU)
    options = subset.Options()
    options.retain_gids = False
    options.notdef_outline = True
    options.drop_tables += ["FFTM"]
    cutter = subset.Subsetter(options)
    cutter.populate(text="".join(LINES))
    cutter.subset(font)
    order, cmap = font.getGlyphOrder(), font.getBestCmap()
    gid = {ch: order.index(cmap[ord(ch)]) for ch in set("".join(LINES))}
    scale = 1000 / font["head"].unitsPerEm
    widths = b" ".join(b"%d [%d]" % (g, round(font["hmtx"][order[g]][0] * scale)) for g in sorted(gid.values()))
    program = io.BytesIO()
    font.save(program)
    program = program.getvalue()
    content = b"BT /F1 28 Tf 30 300 Td"
    for i, line in enumerate(LINES):
        content += b" <%s> Tj 0 -40 Td" % "".join(f"{gid[ch]:04X}" for ch in line).encode()
    content += b" ET"
    tounicode = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Q-UCS def /CMapType 2 def "
                 b"1 begincodespacerange <0000> <FFFF> endcodespacerange %d beginbfchar\n" % len(gid))
    for ch, g in sorted(gid.items(), key=lambda item: item[1]):
        tounicode += b"<%04X> <%04X>\n" % (g, ord(ch))
    tounicode += b"endbfchar endcmap CMapName currentdict /CMap defineresource pop end end"
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
           b"/Resources << /Font << /F1 5 0 R >> >> >>",
        4: stream(b"", content),
        5: b"<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H "
           b"/DescendantFonts [6 0 R] /ToUnicode 9 0 R >>",
        6: b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans "
           b"/CIDSystemInfo << /Registry (Quiltess) /Ordering (Identity) /Supplement 0 >> "
           b"/FontDescriptor 7 0 R /CIDToGIDMap /Identity /DW 600 /W [" + widths + b"] >>",
        7: b"<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
           b"/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 8 0 R >>",
        8: stream(b"/Length1 %d" % len(program), program),
        9: stream(b"", tounicode),
    }
    with open(path, "wb") as f:
        f.write(pdf_file(objects))
    return path


@scenario
def cid_truetype_named_as_installed_font(s):
    """A composite font named as an installed font (DejaVuSans) over an
    embedded CID TrueType program with renumbered glyphs draws its text
    from its own program, as pdftoppm does (not boxes of the installed
    font)."""
    path = cid_truetype_named_as_installed(os.path.join(s.work, "cid-dejavu.pdf"))
    show(s, path, path, "composite DejaVuSans")


GEORGIAN = "ქართული ენა და დამწერლობა"


@scenario
def georgian_truetype_subset(s):
    """A line of Georgian that LibreOffice writes in a symbolic simple
    TrueType subset of DejaVu Sans (codes 1 to 15, no encoding) draws as
    pdftoppm draws it, with nothing to answer on the way."""
    import make_files  # noqa: PLC0415

    source = os.path.join(s.work, "georgian.fodt")
    make_files.flat_odt(source, [("DejaVu Sans", 24, GEORGIAN)], "ka", "GE")
    make_files.libreoffice(s.work, os.path.join(s.work, "lo"), [source])
    path = os.path.join(s.work, "georgian.pdf")
    show(s, path, path, "Georgian")
    if s.alerts_seen:
        s.fail(f"opening the Georgian page showed alerts: {s.alerts_seen}")


def named_truetype_subset(path, text):
    """One line in a non-symbolic simple TrueType subset of DejaVu Sans
    (fonttools) whose codes from 128 are named by Differences (uniXXXX),
    the glyphs found through the program's Unicode cmap."""
    from fontTools import subset  # noqa: PLC0415
    from fontTools.ttLib import TTFont  # noqa: PLC0415

    font = TTFont(DEJAVU)
    options = subset.Options()
    options.notdef_outline = True
    options.drop_tables += ["FFTM"]
    cutter = subset.Subsetter(options)
    cutter.populate(text=text)
    cutter.subset(font)
    letters = sorted(set(text) - {" "})
    code = {ch: 128 + i for i, ch in enumerate(letters)}
    code[" "] = 32
    scale = 1000 / font["head"].unitsPerEm
    cmap = font.getBestCmap()
    widths = [round(font["hmtx"][cmap[ord(ch)]][0] * scale) for ch in [" "] + letters]
    program = io.BytesIO()
    font.save(program)
    program = program.getvalue()
    shown = "".join(f"{code[ch]:02X}" for ch in text).encode()
    differences = b" ".join(b"/uni%04X" % ord(ch) for ch in letters)
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 200] /Contents 4 0 R "
           b"/Resources << /Font << /F1 5 0 R >> >> >>",
        4: stream(b"", b"BT /F1 24 Tf 20 100 Td <" + shown + b"> Tj ET"),
        5: b"<< /Type /Font /Subtype /TrueType /BaseFont /QKAAAA+DejaVuSans /FirstChar 32 /LastChar %d "
           b"/Widths [%d %s %s] /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [128 %s] >> "
           b"/FontDescriptor 6 0 R >>" % (127 + len(letters), widths[0], b" ".join([b"0"] * 95),
                                          b" ".join(b"%d" % w for w in widths[1:]), differences),
        6: b"<< /Type /FontDescriptor /FontName /QKAAAA+DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
           b"/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 7 0 R >>",
        7: stream(b"/Length1 %d" % len(program), program),
    }
    with open(path, "wb") as f:
        f.write(pdf_file(objects))
    return path


@scenario
def georgian_named_truetype_subset(s):
    """A line of Georgian in a simple TrueType subset whose codes name
    their glyphs (Differences, uniXXXX) draws as pdftoppm draws it, with
    nothing to answer on the way."""
    path = named_truetype_subset(os.path.join(s.work, "georgian-named.pdf"), GEORGIAN)
    show(s, path, path, "Georgian by glyph names")
    if s.alerts_seen:
        s.fail(f"opening the Georgian page showed alerts: {s.alerts_seen}")
