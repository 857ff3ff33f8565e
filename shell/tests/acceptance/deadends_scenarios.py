"""Dead ends a new user met: the Help menu's documents, printing without a
printer, page recognition without its server, alerts at open (one at a
time, each naming what it is about; a repaired file says so) and the
thumbnails pane."""

import json
import os
import re
import subprocess

from PIL import ImageChops

import xscreen
from session import WINE

SCENARIOS = {}


def scenario(function):
    SCENARIOS[function.__name__] = function
    return function


def alert_text(s, d):
    """The text of an alert, read from its controls by a small program in
    the session's prefix: the program's own words, exactly."""
    exe = os.path.join(s.paths.build, "shell", "tests", "acceptance", "acceptance_alert_text.exe")
    if not os.path.exists(exe):
        s.fail(f"{exe} is not built")
    out = subprocess.run([WINE, exe], env=s.env, capture_output=True, timeout=60).stdout.decode("latin-1")
    for line in out.splitlines():
        title, _, texts = line.partition("\t")
        if title == d.title and texts.strip():
            return " ".join(t.strip() for t in texts.split("\t") if t.strip())
    s.fail(f"the alert {d.title!r} shows no text ({out!r})", s.screen.grab(d))


def answer(s, d, key="Return"):
    s.key(key)
    if not xscreen.wait(lambda: all(w.id != d.id for w in s.dialogs()), 10):
        s.fail(f"the alert {d.title!r} stayed after {key}")
    s.settle()


def alerts_one_at_a_time(s, limit=8):
    """Reads and answers every alert the program shows, checking that only
    one is on the screen at a time; returns their texts in order."""
    texts = []
    while len(texts) < limit:
        d = s.wait_dialog(8)
        if d is None:
            return texts
        shown = s.dialogs()
        if len(shown) > 1:
            s.fail(f"{len(shown)} alerts are on the screen at once: {[w.title for w in shown]}", s.shot())
        texts.append(alert_text(s, d))
        print(f"alert {len(texts)}: {texts[-1]!r}")
        answer(s, d)
    s.fail(f"alerts keep coming: {texts}")


# ---- 1: the Help menu opens its documents ----

# The Help menu's items by their underlined letters, and the documents the
# language module names for them.
HELP_ITEMS = [("g", "Start.pdf"), ("u", "Guide.pdf"), ("w", "News.pdf"), ("v", "Viewer.pdf"), ("k", "Keys.pdf"),
              ("t", "Tools.pdf"), ("c", "Create.pdf"), ("p", "Maker.pdf"), ("r", "Printer.pdf"), ("f", "Fonts.pdf")]


@scenario
def help_documents_open(s):
    """Each of the Help menu's ten document items opens its document from
    the installed Help folder (its first page shows as pdftoppm draws
    it), with no alert."""
    import scenarios
    s.start()
    for letter, name in HELP_ITEMS:
        path = os.path.join(s.paths.layout, "Help", name)
        if not os.path.exists(path):
            s.fail(f"the installed layout has no Help\\{name}")
        s.key("alt+h")
        if not s.popups():
            s.fail("the Help menu did not open")
        s.key(letter)
        label = f"Help item {letter!r}"
        if not xscreen.wait(lambda: s.pages() or s.dialogs(), 20):
            s.fail(f"{label} opened nothing")
        s.settle()
        if s.dialogs():
            d = s.dialogs()[-1]
            s.fail(f"{label} shows an alert {d.title!r} instead of {name}", s.screen.grab(d))
        scenarios.expect_page(s, path, [1], f"{label} ({name})", want=1)
        s.key(scenarios.KEYS["close"])
        if not xscreen.wait(lambda: s.pages() is None, 10):
            s.fail(f"{name} did not close")


# ---- 2: Print on a machine without a printer ----


@scenario
def print_without_printer_redraws(s):
    """On a machine without a printer, Ctrl+P says that none is installed;
    once the alert is answered the page and the thumbnails show again
    exactly as before it."""
    import scenarios
    s.remove_printer()
    scenarios.open_document(s, "gs.pdf")
    s.key("alt+v")
    if not s.popups():
        s.fail("the View menu did not open")
    s.key("h")
    s.settle()
    before = s.shot()
    view, _ = scenarios.shown_pages(s, before)
    pane = thumbnail_pane(s, before)
    if pane[2] - pane[0] < 60 or inked_thumbnails(before, pane) < 1000:
        s.fail(f"no thumbnails show beside the page ({pane})", before)
    s.press(scenarios.KEYS["print"])
    d = s.wait_dialog(20)
    if d is None:
        s.fail("Ctrl+P without a printer shows nothing")
    text = alert_text(s, d)
    if "No printer is installed" not in text:
        s.fail(f"Ctrl+P without a printer says {text!r}", s.shot())
    s.save("no-printer-alert")
    answer(s, d)
    if s.dialogs():
        s.fail(f"after the alert another window came: {s.dialogs()[-1].title!r}", s.shot())
    after = s.shot()
    for label, box in (("page", view), ("thumbnails", pane)):
        changed = ImageChops.difference(before.crop(box), after.crop(box)).getbbox()
        if changed:
            s.fail(f"after the alert the {label} is not drawn as before (it differs in {changed} of {box})", after,
                   [("before the alert", s.save("before-alert", before))])
    print("the page and the thumbnails are drawn again after the alert")


# ---- 3: Recognize Pages without the recognition server ----


@scenario
def recognize_without_server_says_missing(s):
    """Document > Recognize Pages... on a machine without the recognition
    server: the plug-in says that the server is missing (its string 2),
    not that the registry is corrupt."""
    s.start(s.paths.file("gs.pdf"))
    s.answer_alerts()
    s.settle()
    s.key("alt+d")
    if not s.popups():
        s.fail("the Document menu did not open")
    s.key("z")
    d = s.wait_dialog(30, title="Quillon Scribant Plug-in")
    if d is None:
        s.fail("Recognize Pages... did not open the page-range dialog")
    s.settle()
    s.key("Return")
    texts = alerts_one_at_a_time(s, limit=3)
    want = "Scribant Server missing, please reinstall."
    if want not in texts:
        s.fail(f"the alerts read {texts}, not {want!r}")
    s.check_running("after the alert")


# ---- 13, 13b: alerts at open ----


def pdf_with(objects, version="1.4"):
    """A PDF file of the given objects (numbered from 1), with its
    cross-reference table computed."""
    out = bytearray(f"%PDF-{version}\n%\xe2\xe3\xcf\xd3\n".encode("latin-1"))
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{n} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for o in offsets:
        out += f"{o:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    return bytes(out)


def stream(data):
    return b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


@scenario
def open_alerts_one_at_a_time(s):
    """A 1.7 file with a JavaScript open action and a page that uses a font
    its resources do not define: the alerts come one at a time (never two
    on the screen), the font's alert names the font, and none calls a 1.7
    file one of a newer version."""
    path = os.path.join(s.work, "three-alerts.pdf")
    content = b"BT /F1 24 Tf 72 700 Td (Hello) Tj /F9 24 Tf 72 650 Td (world) Tj ET"
    with open(path, "wb") as f:
        f.write(pdf_with([
            b"<< /Type /Catalog /Pages 2 0 R /OpenAction << /S /JavaScript /JS (app.alert\\(1\\);) >> >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            b"/Resources << /Font << /F1 5 0 R >> >> >>",
            stream(content),
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        ], version="1.7"))
    s.start(path, wait_page=False)
    texts = alerts_one_at_a_time(s)
    if not texts:
        s.fail("the file opened with no alert at all")
    font = [t for t in texts if t.startswith("Font not found")]
    if not font or "F9" not in font[0]:
        s.fail(f"no alert names the missing font F9: {texts}")
    newer = [t for t in texts if "newer version" in t]
    if newer:
        s.fail(f"a 1.7 file is called one of a newer version: {newer[0]!r}")
    s.check_running("after the alerts")


@scenario
def repaired_file_says_so(s):
    """A file whose cross-reference offset points nowhere opens repaired:
    an alert says that the file was damaged and repaired; no alert calls
    it a file of a newer version."""
    import scenarios
    source = s.paths.file("gs.pdf")
    data = open(source, "rb").read()
    at = data.rfind(b"startxref")
    damaged = os.path.join(s.work, "damaged-xref.pdf")
    with open(damaged, "wb") as f:
        f.write(data[:at] + b"startxref\n999999999\n%%EOF\n")
    s.start(damaged, wait_page=False)
    texts = alerts_one_at_a_time(s)
    if not any("damaged" in t and "repaired" in t for t in texts):
        s.fail(f"no alert says the file was damaged and repaired: {texts}")
    newer = [t for t in texts if "newer version" in t]
    if newer:
        s.fail(f"the repaired file is called one of a newer version: {newer[0]!r}")
    scenarios.expect_page(s, source, [1], "the repaired file", want=1)


# ---- 15: thumbnails ----


def thumbnail_pane(s, picture):
    """The part of the document window left of the page shown: where the
    thumbnails pane shows."""
    import scenarios
    _, pages = scenarios.shown_pages(s, picture)
    page = max(pages, key=lambda p: p.height)
    main = s.main_window()
    return (main.x + 2, page.top, page.left - 30, page.bottom)


def inked_thumbnails(picture, box):
    """Dark pixels in the pane that are not on a long straight line: the
    text of pages drawn small; the frames of light grey boxes (pages not
    drawn) are long lines and do not count."""
    import numpy
    dark = numpy.asarray(picture.crop(box).convert("L")) < 100
    keep = dark.copy()
    for axis, longest in ((1, 70), (0, 90)):
        lines = dark if axis == 1 else dark.T
        mask = keep if axis == 1 else keep.T
        for i, row in enumerate(lines):
            x = 0
            while x < len(row):
                if not row[x]:
                    x += 1
                    continue
                end = x
                while end < len(row) and row[end]:
                    end += 1
                if end - x > longest:
                    mask[i, x:end] = False
                x = end
    return int(keep.sum())


@scenario
def thumbnails_show_pages(s):
    """View > Thumbnails and Page on a manual: the thumbnails show the
    pages with their text at once, and so do those Create All Thumbnails
    stores."""
    import scenarios
    scenarios.open_document(s, "gs.pdf")
    s.key("alt+v")
    if not s.popups():
        s.fail("the View menu did not open")
    s.key("h")
    s.settle()
    picture = s.shot()
    box = thumbnail_pane(s, picture)
    if box[2] - box[0] < 60:
        s.fail(f"no thumbnails pane beside the page ({box})", picture)
    inked = inked_thumbnails(picture, box)
    print(f"thumbnails drawn on the fly: {inked} dark pixels")
    if inked < 1000:
        s.fail(f"the thumbnails show no pages ({inked} dark pixels in the pane)", picture)
    s.key("alt+d")
    if not s.popups():
        s.fail("the Document menu did not open")
    s.key("t")
    s.answer_alerts()
    s.settle()
    picture = s.shot()
    stored = inked_thumbnails(picture, thumbnail_pane(s, picture))
    print(f"stored thumbnails: {stored} dark pixels")
    if stored < inked // 2:
        s.fail(f"the stored thumbnails show no text ({stored} dark pixels, {inked} before)", picture)
    # The stored thumbnail of page 1 (all text) as qpdf decodes it.
    out = os.path.join(s.work, "thumbs.pdf")
    s.save_as(out)
    pages = json.loads(subprocess.run(["qpdf", "--json", "--json-key=pages", out], capture_output=True,
                                      check=True).stdout)["pages"]
    page = pages[0]["object"].split()[0]
    shown = subprocess.run(["qpdf", f"--show-object={page}", out], capture_output=True, text=True).stdout
    found = re.search(r"/Thumb (\d+) 0 R", shown)
    if not found:
        s.fail(f"page 1 of the saved file has no thumbnail: {shown[:300]!r}")
    samples = subprocess.run(["qpdf", f"--show-object={found.group(1)}", "--filtered-stream-data",
                              "--decode-level=all", out], capture_output=True, check=True).stdout
    dark = sum(1 for v in samples if v < 128)
    print(f"page 1's stored thumbnail: {dark} dark samples of {len(samples)}")
    if dark < len(samples) // 50:
        s.fail(f"page 1's stored thumbnail shows no text ({dark} dark samples of {len(samples)})")


# ---- 5: the text tool on a groff page ----


@scenario
def text_tool_on_groff_page(s):
    """Tools > Glossen Text on a groff -ms page (Times, not embedded; its
    fonts given on the Pages node): a click before a word places the
    caret with no alert, typed letters change the line, and the saved
    file reads the new text."""
    import glossen_scenarios
    doc = os.path.join(s.work, "groff-ms.pdf")
    ms = b".TL\nA Title\n.PP\nGroff sets this paragraph in Times Roman.\n"
    with open(doc, "wb") as f:
        f.write(subprocess.run(["groff", "-ms", "-Tpdf"], input=ms, check=True, capture_output=True).stdout)
    s.start(doc)
    s.check_running("after opening the groff page")
    glossen_scenarios.choose_text_tool(s)
    x, y = glossen_scenarios.word_on_screen(s, doc, "paragraph")
    s.click(x, y)
    d = s.wait_dialog(3)
    if d is not None:
        s.fail(f"a click on the groff page's line shows an alert: {alert_text(s, d)!r}", s.screen.grab(d))
    s.type("new ")
    s.settle()
    out = os.path.join(s.work, "edited.pdf")
    s.save_as(out)
    text = " ".join(glossen_scenarios.page_text(out, 1).split())
    if "this new paragraph" not in text:
        s.fail(f"the saved page reads {text!r}, not the typed text")
    print(f"saved: {text!r}")
