"""Keys, the wheel, the view history, the print dialog and where dialogs
open, as a user meets them in the installed program: a wheel notch turns
one page at most, keypad keys with Ctrl run nothing, Go Back returns from
a link's jump, the Window menu's keys arrange the windows, the print
range is one button, printing to a chosen file asks nothing more, and
dialogs and the attributes palette open beside the menus, not over them,
and the palette leaves the menus' keys to the document; a double click
with the Text tool selects a word of a line that TeX would write, without
space characters."""

import os
import subprocess

import numpy

import glossen_scenarios
import judge
import looks
import xscreen
from session import Session, dos_path

SCENARIOS = {}


def scenario(function):
    SCENARIOS[function.__name__] = function
    return function


# ---- helpers ----


def open_file(s, path):
    s.start(path)
    s.answer_alerts()
    s.settle()


def shown(s, pdf, numbers, label, picture=None):
    """The page the view shows, among numbers, as pdftoppm draws it: its
    verdict and its place on the screen."""
    s.check_running(f"before the page was looked at ({label})")
    picture = picture or s.shot()
    found = s.pages(picture)
    if not found:
        s.fail(f"{label}: the program shows no page", picture)
    page = max(found[1], key=lambda p: p.height)
    verdict = judge.best_match(picture, page, pdf, list(numbers))
    if not verdict.ok():
        s.fail(f"{label}: the page does not look as pdftoppm draws it: {verdict}", picture)
    print(f"{label}: {verdict}")
    return verdict, page


def expect_number(s, pdf, numbers, want, label):
    verdict, _ = shown(s, pdf, numbers, label)
    if verdict.number != want:
        s.fail(f"{label}: the view shows page {verdict.number}, not page {want}")
    return verdict


def no_dialog(s, label, timeout=3):
    d = s.wait_dialog(timeout)
    if d is not None:
        s.fail(f"{label} opened {d.title!r}")


def wait_dialog(s, what, timeout=20, title=None):
    d = s.wait_dialog(timeout, title=title)
    if d is None:
        s.fail(f"no {what} came")
    return d


def wait_gone(s, d, what, timeout=15):
    if not xscreen.wait(lambda: all(w.id != d.id for w in s.dialogs()), timeout):
        s.fail(f"the {what} stayed")
    s.settle()


def linked_document(s):
    """Three pages of Ghostscript text; on page 1 a link (pdfmark) over the
    line "Jump to the third page" goes to page 3."""
    path = os.path.join(s.work, "linked.pdf")
    lines = {1: ["Contents of this little document", "Jump to the third page"],
             2: ["Second page holds other words", "Nothing links from here"],
             3: ["Third page is where the link goes", "Reached by following it"]}
    program = []
    for n in (1, 2, 3):
        program.append("/Helvetica 24 selectfont")
        for i, text in enumerate(lines[n]):
            program.append(f"72 {700 - 60 * i} moveto ({text}) show")
        if n == 1:
            program.append("[ /Rect [66 632 420 670] /Border [0 0 0] /Page 3 /View [/XYZ null null null] "
                           "/Subtype /Link /ANN pdfmark")
        program.append("showpage")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-o", path, "-c", " ".join(program)],
                   check=True)
    return path


def word_centre(s, pdf, number, word, verdict, page):
    """The screen point in the middle of a word of the page shown."""
    scale = verdict.zoom / 100
    for x0, y0, x1, y1, text in judge.words(pdf, number):
        if text == word:
            return (page.left + round((x0 + x1) / 2 * scale),
                    page.top + round((y0 + y1) / 2 * scale) - verdict.offset)
    s.fail(f"pdftotext finds no word {word!r} on page {number}")


def centred_over(s, d, main, what):
    """The dialog stands over the middle of the main window, below its
    menu bar (not at its corner over the menus)."""
    dx = abs((d.x + d.width // 2) - (main.x + main.width // 2))
    dy = abs((d.y + d.height // 2) - (main.y + main.height // 2))
    if d.y < main.y + 40 or dx > 40 or dy > 40:
        s.fail(f"the {what} opens at {d.x},{d.y} ({d.width}x{d.height}), not over the middle of the window "
               f"at {main.x},{main.y} ({main.width}x{main.height})")
    print(f"the {what} opens at {d.x},{d.y}, over the window's middle")


# ---- the wheel ----


@scenario
def wheel_notch_turns_one_page(s):
    """Single Page view at Fit Page: a notch of the wheel towards the user
    turns one page (page 1 to 2, then 3), a notch away turns one back."""
    pdf = s.paths.file("manual.pdf")
    open_file(s, pdf)
    s.key("ctrl+0")
    verdict, page = shown(s, pdf, [1], "at Fit Page")
    if not (page.top_shown and page.bottom_shown):
        s.fail("Fit Page does not show the whole page")
    x, y = (page.left + page.right) // 2, (page.top + page.bottom) // 2
    for notches, want in [(1, 2), (1, 3), (-1, 2)]:
        s.wheel(x, y, notches)
        expect_number(s, pdf, range(1, 9), want, f"after a notch {'towards' if notches > 0 else 'away from'} the user")


# ---- keypad keys ----


@scenario
def keypad_keys_run_nothing(s):
    """Ctrl with the keypad's +, - and / opens no dialog (they are no
    Ctrl+K, Ctrl+M, Ctrl+O); the view stays as it was. Ctrl+K still opens
    the preferences, so the keys did reach the program."""
    pdf = s.paths.file("manual.pdf")
    open_file(s, pdf)
    before = expect_number(s, pdf, [1], 1, "opened")
    for key in ("ctrl+KP_Add", "ctrl+KP_Subtract", "ctrl+KP_Divide"):
        s.key(key)
        no_dialog(s, key)
        now = expect_number(s, pdf, [1], 1, f"after {key}")
        if abs(now.zoom - before.zoom) > 1:
            s.fail(f"{key} changed the zoom from {before.zoom:.0f}% to {now.zoom:.0f}%")
    s.key("ctrl+k")
    d = wait_dialog(s, "preferences dialog after Ctrl+K")
    s.key("Escape")
    wait_gone(s, d, "preferences dialog")


# ---- the view history ----


@scenario
def go_back_after_link(s):
    """A click on a link of page 1 jumps to page 3; Go Back (Ctrl+minus)
    returns to page 1 and Go Forward (Ctrl+=) to page 3 again. After the
    jump the tool bar's Go Back button is not grey."""
    pdf = linked_document(s)
    open_file(s, pdf)
    verdict, page = shown(s, pdf, [1, 2, 3], "opened")
    if verdict.number != 1:
        s.fail(f"the document opens on page {verdict.number}")
    main = s.main_window()
    x, y = word_centre(s, pdf, 1, "third", verdict, page)
    s.click(x, y)
    s.move(main.x + main.width - 40, main.y + main.height - 40)
    s.settle()
    expect_number(s, pdf, [1, 2, 3], 3, "after the click on the link")
    # Go Back and Go Forward: the two buttons after the four page buttons.
    picture = s.shot()
    groups = looks.tool_buttons(picture, main.box)
    pages_at = [i for i, g in enumerate(groups) if len(g) == 4]
    if not pages_at or pages_at[0] + 1 >= len(groups) or len(groups[pages_at[0] + 1]) != 2:
        s.fail(f"the tool bar shows no Go Back and Go Forward after its page buttons (groups of "
               f"{[len(g) for g in groups]})", picture)
    back, forward = groups[pages_at[0] + 1]
    if looks.greyed(picture, back):
        s.fail("after the link's jump the Go Back button is grey", picture)
    s.key("ctrl+minus")
    expect_number(s, pdf, [1, 2, 3], 1, "after Go Back")
    s.key("ctrl+equal")
    expect_number(s, pdf, [1, 2, 3], 3, "after Go Forward")
    s.key("ctrl+minus")
    expect_number(s, pdf, [1, 2, 3], 1, "after Go Back again")


# ---- the Window menu's keys ----


def second_document(s, path):
    s.key("ctrl+o")
    d = wait_dialog(s, "Open dialog")
    s.type(dos_path(path))
    s.key("Return")
    wait_gone(s, d, "Open dialog")
    s.answer_alerts()
    s.settle()


def differing(a, b):
    return int(numpy.any(numpy.asarray(a.convert("RGB")) != numpy.asarray(b.convert("RGB")), axis=2).sum())


@scenario
def window_keys_arrange(s):
    """Two documents: Shift+F3, Shift+F4 and Shift+F5, the keys the Window
    menu shows, each arrange the windows (the picture changes) exactly as
    Window > Tile Vertically, Tile Horizontally and Cascade do."""
    first, second = s.paths.file("manual.pdf"), s.paths.file("writer.pdf")
    open_file(s, first)
    second_document(s, second)
    for key, letter, name in [("shift+F3", "v", "Tile Vertically"), ("shift+F4", "h", "Tile Horizontally"),
                              ("shift+F5", "c", "Cascade")]:
        before = s.shot()
        s.key(key)
        by_key = s.shot()
        if differing(before, by_key) < 1000:
            s.fail(f"{key} leaves the windows as they were", by_key)
        s.key("alt+w")
        if not s.popups():
            s.fail("the Window menu did not open")
        s.key(letter)
        by_menu = s.shot()
        changed = differing(by_key, by_menu)
        if changed > 50:
            s.save(f"{name}-by-key", by_key)
            s.fail(f"{key} arranges the windows otherwise than Window > {name} ({changed} pixels differ)", by_menu)
        print(f"{key} arranges the windows as Window > {name}")


def ink_at_right(picture, box):
    """How much writing the right half of a highlighted menu row holds
    (where the shortcut stands)."""
    x0, y0, x1, y1 = box
    rgb = numpy.asarray(picture.crop((x0 + (x1 - x0) // 2, y0, x1, y1)).convert("RGB")).astype(numpy.int16)
    far = numpy.abs(rgb - numpy.array(looks.HIGHLIGHT)).sum(axis=2) > 150
    return int(far.sum())


def lit_row(s, popup):
    picture = s.screen.grab(popup)
    lit = looks.highlight(picture, (0, 0, popup.width, popup.height)) if picture is not None else None
    return lit.box if lit is not None else None


@scenario
def find_again_shows_its_key(s):
    """The Tools menu shows a key beside Find Again (F3, the key that runs
    it), as it shows Ctrl+F beside Find: the second group of the menu's
    items (after the tools) is Find and Find Again."""
    open_file(s, s.paths.file("manual.pdf"))
    s.key("alt+t")
    popups = s.popups()
    if not popups:
        s.fail("the Tools menu did not open")
    popup = popups[-1]
    rows = []
    for _ in range(30):
        picture = s.screen.grab(popup)
        lit = looks.highlight(picture, (0, 0, popup.width, popup.height)) if picture is not None else None
        if lit is None or any(lit.box == r[0] for r in rows):
            break
        rows.append((lit.box, ink_at_right(picture, lit.box)))
        s.save(f"tools-row-{len(rows)}", picture)
        s.press("Down")
        xscreen.wait(lambda: lit_row(s, popup) not in (None, lit.box), 5, interval=0.05)
    s.key("Escape", "Escape")
    rows.sort(key=lambda r: r[0][1])
    groups, group = [], []
    for row in rows:
        if group and row[0][1] - group[-1][0][3] > 4:
            groups.append(group)
            group = []
        group.append(row)
    if group:
        groups.append(group)
    print(f"Tools menu groups: {[[ink for _, ink in g] for g in groups]}")
    if len(groups) < 2 or len(groups[1]) != 2:
        s.fail(f"the Tools menu's second group is not Find and Find Again: {[len(g) for g in groups]}")
    find, again = groups[1]
    if find[1] < 12:
        s.fail("the Tools menu shows no key beside Find")
    if again[1] < 12:
        s.fail("the Tools menu shows no key beside Find Again")


# ---- the print dialog ----


def radio_dots(picture, box):
    """The chosen radio buttons inside box: small dark dots with white
    around them, as their centres (top first)."""
    grey = numpy.asarray(picture.crop(box).convert("L")).astype(numpy.int16)
    dark = grey < 80
    h, w = dark.shape
    seen = numpy.zeros_like(dark)
    dots = []
    for y in range(h):
        for x in range(w):
            if not dark[y, x] or seen[y, x]:
                continue
            stack, pixels = [(y, x)], []
            seen[y, x] = True
            while stack:
                cy, cx = stack.pop()
                pixels.append((cy, cx))
                for ny, nx in ((cy + 1, cx), (cy - 1, cx), (cy, cx + 1), (cy, cx - 1)):
                    if 0 <= ny < h and 0 <= nx < w and dark[ny, nx] and not seen[ny, nx]:
                        seen[ny, nx] = True
                        stack.append((ny, nx))
            ys, xs = [p[0] for p in pixels], [p[1] for p in pixels]
            y0, y1, x0, x1 = min(ys), max(ys) + 1, min(xs), max(xs) + 1
            if not (3 <= y1 - y0 <= 6 and 3 <= x1 - x0 <= 6 and len(pixels) >= 6):
                continue
            if y0 < 2 or x0 < 2 or y1 + 2 > h or x1 + 2 > w:
                continue
            ring = numpy.concatenate([grey[y0 - 2, x0:x1], grey[y1 + 1, x0:x1], grey[y0:y1, x0 - 2],
                                      grey[y0:y1, x1 + 1]])
            if ring.min() >= 245:
                dots.append((box[0] + (x0 + x1) // 2, box[1] + (y0 + y1) // 2))
    return dots


@scenario
def print_range_one_button(s):
    """In the Print dialog, moving the range's choice from All pages to
    Current page (Down on the range buttons) leaves one range button on:
    as many buttons are chosen as before, the top one no longer."""
    open_file(s, s.paths.file("manual.pdf"))
    s.key("ctrl+p")
    d = wait_dialog(s, "Print dialog")
    picture = s.shot()
    before = radio_dots(picture, d.box)
    print(f"chosen buttons when the dialog opens: {before}")
    if len(before) < 1:
        s.fail("the Print dialog shows no chosen range button", picture)
    all_pages = min(before, key=lambda p: p[1])
    s.click(*all_pages)
    s.key("Down")
    picture = s.shot()
    after = radio_dots(picture, d.box)
    print(f"chosen buttons after Current page: {after}")
    if all_pages in after:
        s.fail("All pages stays chosen after Down on the range buttons", picture)
    if len(after) != len(before):
        s.fail(f"{len(after)} buttons are chosen after Current page, where {len(before)} were before "
               "(Current page and Pages both on)", picture)
    s.key("Escape")
    wait_gone(s, d, "Print dialog")


# ---- where dialogs open ----


@scenario
def dialogs_over_the_window(s):
    """The question for the file to print to, Import Image and Batch
    Optimize's Select Folder open over the middle of the window (or
    screen); the text attributes palette opens beside the page, under the
    menus and tool bar."""
    pdf = s.paths.file("manual.pdf")
    open_file(s, pdf)
    main = s.main_window()
    # File > Print, Print to file: the question for the file.
    s.key("ctrl+p")
    d = wait_dialog(s, "Print dialog")
    boxes = looks.check_boxes(s.shot(), d.box)
    if not boxes:
        s.fail("the Print dialog shows no check box to print to a file")
    s.click((boxes[0][0] + boxes[0][2]) // 2, (boxes[0][1] + boxes[0][3]) // 2)
    s.key("Return")
    wait_gone(s, d, "Print dialog")
    asked = wait_dialog(s, "question for the file to print to", timeout=30)
    centred_over(s, asked, main, "question for the file to print to")
    s.key("Escape")
    wait_gone(s, asked, "question for the file to print to")
    s.answer_alerts()
    # File > Import > Image...
    s.key("alt+f")
    s.key("i")
    s.key("i")
    d = wait_dialog(s, "Import image dialog", timeout=30, title="Import image")
    centred_over(s, d, main, "Import image dialog")
    s.key("Escape")
    wait_gone(s, d, "Import image dialog")
    s.answer_alerts()
    # File > Batch Optimize...
    s.key("alt+f")
    s.key("z")
    d = wait_dialog(s, "Select Folder dialog", timeout=30, title="Select Folder")
    dx = abs((d.x + d.width // 2) - 1600 // 2)
    dy = abs((d.y + d.height // 2) - 1200 // 2)
    if d.y < main.y + 40 or dx > 40 or dy > 40:
        s.fail(f"the Select Folder dialog opens at {d.x},{d.y}, not over the middle of the screen")
    s.key("Escape")
    wait_gone(s, d, "Select Folder dialog")
    s.answer_alerts()
    # Edit > Text Attributes...
    s.key("alt+e")
    if not s.popups():
        s.fail("the Edit menu did not open")
    s.key("x")
    palette = wait_dialog(s, "text attributes palette", timeout=20)
    picture = s.shot()
    groups = looks.tool_buttons(picture, main.box)
    below = groups[0][0][3] if groups else main.y + 60
    if palette.y < below:
        s.fail(f"the text attributes palette opens at {palette.x},{palette.y}, over the menus and tool bar "
               f"(which end at {below})", picture)
    print(f"the palette opens at {palette.x},{palette.y}, below the tool bar ({below})")


@scenario
def palette_leaves_menu_keys(s):
    """With the Text tool chosen and the text attributes palette opened
    from the Edit menu, the menus' keys still reach the document: Ctrl+W
    closes it, at once and after a click into the palette."""
    second = Session(s.paths, s.name + "-clicked")
    try:
        for run, clicked in ((s, False), (second, True)):
            open_file(run, glossen_scenarios.document(run))
            glossen_scenarios.choose_text_tool(run)
            run.key("alt+e")
            if not run.popups():
                run.fail("the Edit menu did not open")
            run.key("x")
            palette = wait_dialog(run, "text attributes palette", timeout=20)
            if clicked:
                # The palette's empty strip below its controls.
                run.click(palette.x + palette.width // 2, palette.y + palette.height - 6)
            run.press("ctrl+w")
            if not xscreen.wait(lambda: run.pages() is None, 10):
                run.fail("Ctrl+W does not close the document beside the text attributes palette"
                         + (" clicked" if clicked else ""), run.shot())
            run.check_running("after Ctrl+W")
            print("Ctrl+W closes the document beside the palette" + (" clicked" if clicked else ""))
    finally:
        second.stop()


# ---- the Text tool ----


def pdf_of_objects(objects):
    """A PDF file's bytes from its objects (numbered from 1), with its
    cross-reference table."""
    out, offsets = bytearray(b"%PDF-1.4\n"), []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{i} 0 obj\n".encode() + body + b"\nendobj\n"
    start = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for at in offsets:
        out += f"{at:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{start}\n%%EOF\n".encode()
    return bytes(out)


def spaceless_document(s):
    """One line as TeX writes it: the words parted by moves in TJ, no space
    characters; Helvetica, not embedded."""
    content = b"BT /F1 28 Tf 72 650 Td [(Double)-333(clicking)-333(selects)-333(words)] TJ ET"
    path = os.path.join(s.work, "spaceless.pdf")
    with open(path, "wb") as f:
        f.write(pdf_of_objects([
            b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
            b" /Resources << /Font << /F1 5 0 R >> >> >>",
            b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]))
    subprocess.run(["qpdf", "--check", path], check=True, stdout=subprocess.DEVNULL)
    return path


@scenario
def text_tool_double_click_word(s):
    """Tools > Glossen Text, a double click on "clicking" in a line whose
    words are parted by moves (no space characters), Ctrl+C: the clipboard
    holds that word, not the whole line."""
    pdf = spaceless_document(s)
    open_file(s, pdf)
    glossen_scenarios.choose_text_tool(s)
    picture = s.shot()
    found = s.pages(picture)
    if not found:
        s.fail("the program shows no page", picture)
    page = max(found[1], key=lambda p: p.width * p.height)
    box = glossen_scenarios.word_box(s, picture, page, pdf, "clicking")
    x, y = (box[0] + box[2]) // 2, (box[1] + box[3]) // 2
    s.click(x, y, repeat=2, settle=False)
    s.settle()
    s.save("double-clicked")
    s.key("ctrl+c")
    text = s.clipboard().strip()
    if text != "clicking":
        s.fail(f"after a double click on 'clicking' the clipboard holds {text!r}, not the word")
    print(f"the double click selected {text!r}")
