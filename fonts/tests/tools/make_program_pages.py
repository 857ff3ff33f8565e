#!/usr/bin/python3
"""Makes the pages that the font system started from the program's own
folder draws under Windows, and pdftoppm's aliased drawing of each page at
72 and 150 dpi (the tools do not run under Wine):

  groff-man.pdf   groff's PDF output of a manual page: the standard Times
                  fonts, not embedded
  lo-writer.pdf   LibreOffice Writer: embedded TrueType subsets
                  (Liberation Serif and Sans)
  cairo-ja.pdf    cairo with IPAGothic and IPAMincho: CID-keyed TrueType
                  subsets (Identity-H) and a simple subset
  ja-plain.pdf    Japanese lines in fonts the file names but does not
                  embed (HeiseiMin-W3, HeiseiKakuGo-W5 by 90ms-RKSJ-H), as
                  older producers write them, and Helvetica and Arial lines
  manual.pdf      the first pages of a manual Debian ships, written again by
                  qpdf with a plain cross-reference table

  OUTDIR/<file>.pdf and OUTDIR/<file>-<page>-<dpi>.ppm

Usage: make_program_pages.py SOURCE_DIR OUTDIR. Exits non-zero when a tool
or a font is missing.
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

src, out = sys.argv[1], os.path.abspath(sys.argv[2])
sys.path.insert(0, os.path.join(src, "content", "tests", "fixtures"))
from pdf_bytes import stream, write_pdf  # noqa: E402

os.makedirs(out, exist_ok=True)
MANUAL = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"
# The registry real producers name the Japanese collection by, spelled as
# its bytes: pdftoppm finds the collection's tables only under that name.
REGISTRY = bytes([0x41, 0x64, 0x6F, 0x62, 0x65])


def path(name):
    return os.path.join(out, name)


def run(*args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


MAN_PAGE = r""".TH QUILL 1 "2024" "quill 1.0" "User Commands"
.SH NAME
quill \- sew pages of documents together
.SH SYNOPSIS
.B quill
[\fIOPTION\fR]... [\fIFILE\fR]...
.SH DESCRIPTION
Sew the pages of each FILE into one document, in the order given, and
write it to standard output.
.TP
\fB\-a\fR, \fB\-\-all\fR
take every page, including the empty ones
.TP
\fB\-o\fR \fIFILE\fR
write to FILE instead of standard output
.SH AUTHOR
Written by somebody.
"""

# Flat OpenDocument text in Writer's own default fonts.
WRITER_FODT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
<style:style style:name="H" style:family="paragraph"><style:text-properties fo:font-family="Liberation Sans"
 fo:font-size="18pt" fo:font-weight="bold"/></style:style>
<style:style style:name="P" style:family="paragraph"><style:text-properties fo:font-family="Liberation Serif"
 fo:font-size="12pt"/></style:style>
<style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
<style:style style:name="I" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
</office:automatic-styles>
<office:body><office:text>
<text:p text:style-name="H">A Writer document</text:p>
<text:p text:style-name="P">A paragraph of <text:span text:style-name="B">bold</text:span>,
<text:span text:style-name="I">italic</text:span> and plain text, long enough to wrap across the page more
than once, so that the layout makes several lines of text.</text:p>
</office:text></office:body></office:document>
"""


def make_groff():
    with open(path("groff-man.pdf"), "wb") as f:
        subprocess.run(["groff", "-man", "-Tpdf", "-P-pa4"], input=MAN_PAGE.encode(), stdout=f, check=True,
                       stderr=subprocess.DEVNULL)


def make_writer():
    with tempfile.TemporaryDirectory() as work:
        fodt = os.path.join(work, "lo-writer.fodt")
        with open(fodt, "w") as f:
            f.write(WRITER_FODT)
        # A profile of its own, so that runs beside each other do not meet.
        run("soffice", "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--headless",
            "--convert-to", "pdf:writer_pdf_Export", "--outdir", work, fodt, env=dict(os.environ, HOME=work))
        shutil.copyfile(os.path.join(work, "lo-writer.pdf"), path("lo-writer.pdf"))


def make_cairo_ja():
    import cairo
    surface = cairo.PDFSurface(path("cairo-ja.pdf"), 360, 160)
    surface.set_metadata(cairo.PDFMetadata.CREATE_DATE, "")
    c = cairo.Context(surface)
    c.select_font_face("IPAGothic")
    c.set_font_size(20)
    c.move_to(20, 50)
    c.show_text("日本語のページです。")
    c.select_font_face("IPAMincho")
    c.move_to(20, 110)
    c.show_text("漢字とかなの文章。Hello")
    surface.finish()


def sjis(text):
    return b"<" + text.encode("cp932").hex().encode() + b">"


def arial_widths():
    """The widths of codes 32 to 126 in Liberation Sans, whose metrics are
    Arial's."""
    from fontTools.ttLib import TTFont
    font = TTFont("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf")
    upem, cmap, hmtx = font["head"].unitsPerEm, font.getBestCmap(), font["hmtx"]
    return [round(hmtx[cmap[c]][0] * 1000 / upem) for c in range(32, 127)]


def make_ja_plain():
    content = (b"BT /F1 24 Tf 30 160 Td " + sjis("日本語のページです。") + b" Tj ET\n"
               b"BT /F2 24 Tf 30 110 Td " + sjis("漢字とかなの文章。") + b" Tj ET\n"
               b"BT /F3 16 Tf 30 60 Td (Helvetica, not embedded) Tj ET\n"
               b"BT /F4 16 Tf 30 25 Td (Arial, not embedded) Tj ET\n")
    widths = b" ".join(b"%d" % w for w in arial_widths())

    def cid_font(name, descriptor):
        return (b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /" + name +
                b" /CIDSystemInfo << /Registry (" + REGISTRY + b") /Ordering (Japan1) /Supplement 2 >> /FontDescriptor %d 0 R"
                b" /DW 1000 /W [1 [250 333 408 500] 231 632 500] >>" % descriptor)

    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 360 200] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R /F2 7 0 R /F3 9 0 R /F4 10 0 R >> >> >>",
        stream(content),
        b"<< /Type /Font /Subtype /Type0 /BaseFont /HeiseiMin-W3-90ms-RKSJ-H /Encoding /90ms-RKSJ-H"
        b" /DescendantFonts [6 0 R] >>",
        cid_font(b"HeiseiMin-W3", 11),
        b"<< /Type /Font /Subtype /Type0 /BaseFont /HeiseiKakuGo-W5-90ms-RKSJ-H /Encoding /90ms-RKSJ-H"
        b" /DescendantFonts [8 0 R] >>",
        cid_font(b"HeiseiKakuGo-W5", 12),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding /FirstChar 32"
        b" /LastChar 126 /Widths [" + widths + b"] /FontDescriptor 13 0 R >>",
        b"<< /Type /FontDescriptor /FontName /HeiseiMin-W3 /Flags 6 /FontBBox [-123 -257 1001 910]"
        b" /ItalicAngle 0 /Ascent 857 /Descent -143 /CapHeight 718 /StemV 69 >>",
        b"<< /Type /FontDescriptor /FontName /HeiseiKakuGo-W5 /Flags 4 /FontBBox [-92 -250 1010 922]"
        b" /ItalicAngle 0 /Ascent 752 /Descent -221 /CapHeight 737 /StemV 114 >>",
        b"<< /Type /FontDescriptor /FontName /Arial /Flags 32 /FontBBox [-665 -325 2000 1006]"
        b" /ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 >>",
    ]
    write_pdf(path("ja-plain.pdf"), objects)


def make_manual():
    if not os.path.exists(MANUAL):
        sys.exit("make_program_pages.py: the manual %s (shared-mime-info) is missing" % MANUAL)
    run("qpdf", "--object-streams=disable", "--empty", "--pages", MANUAL, "1-2", "--", path("manual.pdf"))


make_groff()
make_writer()
make_cairo_ja()
make_ja_plain()
make_manual()
# pdftoppm's fontconfig asks for the Type0 font's name; it is told the
# Mincho face the program chooses for HeiseiMin (else it takes a Gothic).
FONTS_CONF = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <alias binding="strong"><family>HeiseiMin W3 90ms RKSJ H</family><prefer><family>IPAMincho</family></prefer></alias>
</fontconfig>
"""
with open(path("fonts.conf"), "w") as f:
    f.write(FONTS_CONF)
os.environ["FONTCONFIG_FILE"] = path("fonts.conf")
for pdf in sorted(glob.glob(path("*.pdf"))):
    stem = os.path.splitext(pdf)[0]
    pages = int(subprocess.run(["pdfinfo", pdf], check=True, capture_output=True, text=True).stdout.split(
        "Pages:")[1].split()[0])
    for page in range(1, pages + 1):
        for dpi in (72, 150):
            run("pdftoppm", "-cropbox", "-aa", "no", "-aaVector", "no", "-r", str(dpi), "-f", str(page), "-l",
                str(page), "-singlefile", pdf, "%s-%d-%d" % (stem, page, dpi))
