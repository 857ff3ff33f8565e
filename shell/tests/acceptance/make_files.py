"""Makes the files the acceptance scenarios open, with the real tools of
this machine: a PDF manual Debian ships, rewritten by qpdf with a classic
cross-reference table; a groff manual page (the standard fonts, not
embedded) and the same page through PostScript and Ghostscript (compact
fonts); LibreOffice exports of a Latin and a Japanese text (embedded
TrueType); a cairo page (TrueType, shapes) and a busy one (thousands of
strokes, drawn in steps); a Japanese page from
Ghostscript (a composite TrueType font with a Japanese CMap); and files the
program refuses or reads in part (the manual as shipped, with
cross-reference streams; AES and RC4 encryptions of it; a file with nothing
to repair; a newer version cut in half).

    make_files.py FOLDER
"""

import gzip
import os
import shutil
import subprocess
import sys
import tempfile

MANUALS = {
    # name: (path, package)
    "manual.pdf": ("/usr/share/doc/libtasn1-doc/libtasn1.pdf", "libtasn1-doc"),
    "spec.pdf": ("/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf", "shared-mime-info"),
}
MAN_PAGE = "/usr/share/man/man7/groff_man.7.gz"

WRITER = [
    ("Liberation Sans", 20, "Quarterly harbour report"),
    ("Liberation Serif", 12, "The harbour master counted forty-two vessels at anchor during the first week of the "
     "quarter. Fishing boats returned early because of the northern gale, and the ferry kept its timetable."),
    ("Liberation Sans", 12, "Cargo handled: timber, grain, machinery and salted fish. The new crane on the eastern "
     "quay lifted twice the tonnage of the old one."),
    ("Liberation Mono", 11, "Berth 7: closed for dredging until further notice."),
]
JAPANESE = [
    ("IPAGothic", 20, "港の四半期報告"),
    ("IPAMincho", 14, "第一週には四十二隻の船が港に停泊していました。北からの強風のため漁船は早く戻りましたが、"
     "フェリーは時刻表どおりに運航しました。"),
    ("IPAGothic", 14, "取扱貨物：木材、穀物、機械、塩漬けの魚。東の岸壁の新しいクレーンは古いものの二倍の量を持ち上げました。"),
]
IPA_MINCHO = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf"
IPA_GOTHIC = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"


def run(*command, **kw):
    subprocess.run(command, check=True, **kw)


def flat_odt(path, paragraphs, language, country):
    """A flat OpenDocument text: one paragraph style per paragraph."""
    fonts = sorted({f for f, _, _ in paragraphs})
    decls = "".join(f'<style:font-face style:name="{f}" svg:font-family="&apos;{f}&apos;"/>' for f in fonts)
    styles, body = [], []
    for i, (font, size, text) in enumerate(paragraphs):
        styles.append(
            f'<style:style style:name="P{i}" style:family="paragraph">'
            f'<style:paragraph-properties fo:margin-bottom="0.3cm"/>'
            f'<style:text-properties style:font-name="{font}" fo:font-size="{size}pt" '
            f'style:font-name-asian="{font}" style:font-size-asian="{size}pt" fo:language="{language}" '
            f'fo:country="{country}" style:language-asian="ja" style:country-asian="JP"/></style:style>')
        body.append(f'<text:p text:style-name="P{i}">{text}</text:p>')
    with open(path, "w", encoding="utf-8") as out:
        out.write(
            '<?xml version="1.0" encoding="UTF-8"?>\n'
            '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
            'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
            'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.text">'
            f'<office:font-face-decls>{decls}</office:font-face-decls>'
            f'<office:automatic-styles>{"".join(styles)}</office:automatic-styles>'
            f'<office:body><office:text>{"".join(body)}</office:text></office:body></office:document>\n')


def libreoffice(folder, work, sources):
    profile = os.path.join(work, "profile")
    run("soffice", "--headless", f"-env:UserInstallation=file://{profile}", "--convert-to", "pdf:writer_pdf_Export",
        "--outdir", folder, *sources, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def cairo_page(path):
    import cairo
    surface = cairo.PDFSurface(path, 595, 842)
    c = cairo.Context(surface)
    y = 90
    for face, slant, weight, size, text in [
            ("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD, 22, "Tide tables for the outer harbour"),
            ("DejaVu Serif", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL, 13,
             "High water at the northern pier arrives forty minutes"),
            ("DejaVu Serif", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL, 13,
             "after the southern breakwater on spring tides."),
            ("Liberation Sans", cairo.FONT_SLANT_ITALIC, cairo.FONT_WEIGHT_NORMAL, 13,
             "Pilots board vessels two miles beyond the lighthouse.")]:
        c.set_source_rgb(0, 0, 0)
        c.select_font_face(face, slant, weight)
        c.set_font_size(size)
        c.move_to(72, y)
        c.show_text(text)
        y += size * 2
    c.set_line_width(2)
    c.rectangle(72, y, 450, 120)
    c.stroke()
    c.set_source_rgb(0.2, 0.4, 0.8)
    c.rectangle(90, y + 20, 120, 80)
    c.fill()
    surface.finish()


def cairo_busy_page(path):
    """A page the page view draws in steps: thousands of coloured strokes
    under lines of text."""
    import random

    import cairo
    rng = random.Random(7)
    surface = cairo.PDFSurface(path, 612, 792)
    c = cairo.Context(surface)
    for _ in range(6000):
        x, y = rng.uniform(20, 590), rng.uniform(20, 770)
        c.set_source_rgb(rng.random(), rng.random(), rng.random())
        c.move_to(x, y)
        c.line_to(x + rng.uniform(-30, 30), y + rng.uniform(-30, 30))
        c.set_line_width(rng.uniform(0.3, 2))
        c.stroke()
    c.set_source_rgb(0, 0, 0)
    c.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
    c.set_font_size(9)
    for row in range(60):
        c.move_to(30, 20 + row * 12.5)
        c.show_text(f"Harbour tide tables, row {row}: pilots, cranes, timber, grain and salted fish")
    surface.finish()


def japanese_gs(path, work):
    """Ghostscript's PDF of a PostScript page in two Japanese CIDFonts
    (the IPA fonts under the names Japanese PostScript uses)."""
    cidfmap = os.path.join(work, "cidfmap")
    with open(cidfmap, "w") as out:
        out.write(f"/Ryumin-Light << /FileType /TrueType /Path ({IPA_MINCHO}) /SubfontID 0 /CSI [(Japan1) 6] >> ;\n"
                  f"/GothicBBB-Medium << /FileType /TrueType /Path ({IPA_GOTHIC}) /SubfontID 0 "
                  f"/CSI [(Japan1) 6] >> ;\n")
    lines = ["%!PS", "<< /PageSize [595 842] >> setpagedevice"]
    y = 740
    for font, size, text in JAPANESE:
        name = "GothicBBB-Medium" if font == "IPAGothic" else "Ryumin-Light"
        # Lines of at most 30 characters.
        for start in range(0, len(text), 30):
            chunk = text[start:start + 30].encode("utf-16-be").hex()
            lines.append(f"/{name}-UniJIS-UTF16-H findfont {size} scalefont setfont 60 {y} moveto <{chunk}> show")
            y -= size * 1.6
        y -= size
    lines.append("showpage")
    source = os.path.join(work, "japanese.ps")
    with open(source, "w") as out:
        out.write("\n".join(lines) + "\n")
    run("gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", f"-sCIDFMAP={cidfmap}",
        f"-sOutputFile={path}", source, stdout=subprocess.DEVNULL)


def refused(folder):
    """Files the program refuses or reads in part: a manual as Debian ships
    it (cross-reference streams), AES and 128-bit RC4 encryptions of one by
    qpdf, a file with nothing to repair and one of a newer version cut in
    half."""
    shutil.copy(MANUALS["manual.pdf"][0], os.path.join(folder, "xref-stream.pdf"))
    manual = os.path.join(folder, "manual.pdf")
    run("qpdf", "--encrypt", "u", "o", "256", "--", manual, os.path.join(folder, "aes.pdf"))
    run("qpdf", "--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--", manual,
        os.path.join(folder, "rc4-128.pdf"))
    with open(os.path.join(folder, "damaged.pdf"), "wb") as out:
        out.write(b"%PDF-1.4\n" + b"0 0 obj garbage\n" * 100 + b"%%EOF\n")
    with open(manual, "rb") as f:
        data = f.read()
    with open(os.path.join(folder, "half-newer.pdf"), "wb") as out:
        out.write(b"%PDF-1.9" + data[8:len(data) // 2])


def make(folder):
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for name, (source, package) in MANUALS.items():
            if not os.path.exists(source):
                sys.exit(f"make_files: {source} is missing (Debian package {package})")
            run("qpdf", "--object-streams=disable", source, os.path.join(folder, name))
        with gzip.open(MAN_PAGE, "rb") as page:
            man = page.read()
        groff = subprocess.run(["groff", "-Tpdf", "-man", "-dpaper=letter", "-P-pletter"], input=man, check=True,
                               capture_output=True).stdout
        with open(os.path.join(folder, "groff.pdf"), "wb") as out:
            out.write(groff)
        ps = subprocess.run(["groff", "-Tps", "-man", "-dpaper=letter", "-P-pletter"], input=man, check=True,
                            capture_output=True).stdout
        subprocess.run(["ps2pdf", "-sPAPERSIZE=letter", "-", os.path.join(folder, "gs.pdf")], input=ps, check=True)
        flat_odt(os.path.join(work, "writer.fodt"), WRITER, "en", "US")
        flat_odt(os.path.join(work, "japanese.fodt"), JAPANESE, "ja", "JP")
        libreoffice(folder, work, [os.path.join(work, "writer.fodt"), os.path.join(work, "japanese.fodt")])
        cairo_page(os.path.join(folder, "cairo.pdf"))
        cairo_busy_page(os.path.join(folder, "busy.pdf"))
        japanese_gs(os.path.join(folder, "japanese-gs.pdf"), work)
    refused(folder)
    for name in list(MANUALS) + ["groff.pdf", "gs.pdf", "writer.pdf", "japanese.pdf", "cairo.pdf", "busy.pdf",
                                            "japanese-gs.pdf"]:
        path = os.path.join(folder, name)
        if not os.path.exists(path) or os.path.getsize(path) == 0:
            sys.exit(f"make_files: {name} was not made")
        run("qpdf", "--check", path, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    make(sys.argv[1])
