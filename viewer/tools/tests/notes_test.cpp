// Notes on real pages: their icon and window rectangles at every zoom,
// layers and the title colour, clicks that select, move and open them, the
// properties dialog's record, the Note tool's new notes and its return to
// the earlier tool, and a note added to a file made by an outside tool,
// saved and read back.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "doc_priv.h"
#include "pd_annot.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "pd_page.h"
#include "pd_save.h"
#include "qs_ext.h"
#include "qs_mem.h"
#include "qs_test_tools.h"
#include "qs_text.h"
#include "qv_annot_layer.h"
#include "qv_doc_commands.h"
#include "qv_edit_records.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_prefs.h"
#include "qv_selection.h"
#include "qv_text_note.h"
#include "qv_tool_buttons.h"
#include "qv_tool.h"
#include "tools_app_fixture.h"

namespace {

using qvtools_test::ToolsApp;

using qvtools_test::gMouse;
using qvtools_test::MousePosition;
using qvtools_test::StillDown;

// Gives the same text for any date, so the dialog test can compare the record's date exactly. A
// note without a date must leave that field empty, which shows the text is not put in regardless.
char *QSCALL FormatDate(const QSTimeRec *) { return QSStrDup("1 January 2026"); }

// What the note-properties dialog was given, and what it answers with.
struct Dialog {
  // Stays true once the stub has run; a test assigns a fresh Dialog to gDialog to clear it.
  bool called = false;
  // Copied before the stub writes anything, so it holds what the viewer put in the record and not
  // the answer.
  QVNotePropsRec seen{};
  // A string of its own, so that it can be read after the call whatever becomes of the record's
  // pointer. A null caption is kept as empty.
  std::string caption;
  // In these tests 0 has the record applied to the note and 1 leaves the note as it was.
  QSInt16 answer = 0;
  const char *author = nullptr;  // written into the record
  bool fillAuthor = false;       // every byte of the author written, none zero
  QVColor color{};               // written when its space is RGB
};
// Global because the callback gets only the document and the record. SetUp resets it, and tests
// that call the dialog several times set it anew themselves.
Dialog gDialog;
// Stands in for the dialog: first it saves the incoming record, then it overwrites the fields a
// test asked for, then it answers. The order matters, as saving later would show the test its own
// values.
QSInt16 QSCALL NoteProperties(QVDoc, void *request) {
  auto *r = static_cast<QVNotePropsRec *>(request);
  gDialog.called = true;
  gDialog.seen = *r;
  gDialog.caption = r->caption ? r->caption : "";
  if (gDialog.author) QSStrLCopy(r->author, gDialog.author, sizeof r->author);
  // Runs after the copy above, so it wins if both are set. It leaves no terminator anywhere in the
  // field.
  if (gDialog.fillAuthor) std::memset(r->author, 'C', sizeof r->author);
  if (gDialog.color.space == QVColorRGB) r->color = gDialog.color;
  return gDialog.answer;
}

// A 612 x 792 page: a closed yellow note by Ann with a date, an open grey
// note of 300 x 200 points by Bob, an open note of 600 x 50 points and a
// square without an appearance.
std::string NotesFile() {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  // The order of Annots fixes the indices used with Annot(): 0 is Ann's closed note, 1 Bob's open
  // one, 2 the wide open one and 3 the square.
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 11 0 R 12 0 R 13 0 R] >>");
  b.Add(10,
        "<< /Type /Annot /Subtype /Text /Rect [100 650 120 670] /C [1 1 0] /T (Ann) /Contents (hello) "
        "/M (D:20260101120000) >>");
  // It has no M entry on purpose: the dialog test uses it as the note without a date.
  b.Add(11, "<< /Type /Annot /Subtype /Text /Rect [300 300 600 500] /Open true /C [0.5 0.5 0.5] /T (Bob) >>");
  // Too wide and too low for a note window at once, so one note tests both limits: 600 is cut to
  // 432 and 50 raised to 72.
  b.Add(12, "<< /Type /Annot /Subtype /Text /Rect [6 100 606 150] /Open true >>");
  b.Add(13, "<< /Type /Annot /Subtype /Square /Rect [400 700 450 750] >>");
  return b.Build();
}

// The same page with just Ann's closed note, index 0, and the square, index 1. A note added by the
// tool is then index 2, the last.
std::string ToolFile() {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 13 0 R] >>");
  b.Add(10, "<< /Type /Annot /Subtype /Text /Rect [100 650 120 670] /C [1 1 0] /T (Ann) >>");
  b.Add(13, "<< /Type /Annot /Subtype /Square /Rect [400 700 450 750] >>");
  return b.Build();
}

// The host text of a text string of the note.
std::string Host(const char *bytes, QSInt32 n) {
  QSUns32 codePage = 0;
  const auto *src = reinterpret_cast<const unsigned char *>(bytes);
  // The first call has no buffer and serves to get a length. The string is made at least as long
  // as the source, plus one, and cut to the converted length by the next step.
  std::string out((size_t)std::max(PDTextToHost(src, n, &codePage, nullptr, 0), n) + 1, '\0');
  out.resize((size_t)PDTextToHost(src, n, &codePage, out.data(), (QSInt32)out.size()));
  return out;
}
// Reads the title's raw bytes and converts them, so that a Unicode title and a plain one compare
// alike. A note without a title gives the empty string.
std::string Author(LymObj annot) {
  char raw[256] = "";
  return Host(raw, PDAnnotGetTitle(annot, raw, sizeof raw));
}

// Components are 16.16 fixed point, with 0x10000 as full strength. The grey's 0x8000 is therefore
// 0.5, the same colour Bob's note has in the file.
const QVColor kGrey = {QVColorRGB, {0x8000, 0x8000, 0x8000, 0}};
const QVColor kBlue = {QVColorRGB, {0, 0, 0x10000, 0}};
const QVColor kGreen = {QVColorRGB, {0, 0x10000, 0, 0}};

// Keeps one open document with its page view and the handler for Text annotations. ShowFile sets
// all three again, so after a reopening any annotation fetched earlier must be fetched anew.
class Notes : public ToolsApp {
 protected:
  QVDoc doc = nullptr;
  QVPageView pv = nullptr;
  QVAnnotHandler h = nullptr;

  void SetUp() override {
    // Read by the Note tool's registration at start-up.
    fake.uiStrings[350] = "&Note";
    fake.uiStrings[16] = "Adds a note";
    ToolsApp::SetUp();
    // The mouse script is global, so points left over from an earlier test would otherwise be
    // played into this one's first drag.
    gMouse.points.clear();
    gMouse.next = 0;
    gDialog = Dialog{};
    fake.sys.MouseStillDown = StillDown;
    fake.sys.FormatDate = FormatDate;
    fake.dialog.NoteProperties = NoteProperties;
    fake.viewKinds[0].GetMousePosition = MousePosition;
    fake.uiStrings[196] = "Note Properties";
    fake.uiStrings[197] = "Annotation Properties";
    ShowFile(NotesFile());
  }
  void TearDown() override {
    // The document can be null here: the last damaged copy of a real file may not have opened.
    if (doc) QVDocClearSelection(doc, 0);
    // The active tool and the note label belong to the application and not to the document, so
    // both are put back by hand.
    QVAppSetActiveTool(QVAppGetDefaultTool(), 1);
    QVAppSetPreference(qvpNoteLabel, 0);
    ToolsApp::TearDown();
  }
  // Opens the bytes and brings the fixture to a known state. With noChanges the document opens
  // under another name and without the right to be changed. It does not close the earlier
  // document; callers do that first.
  void ShowFile(const std::string &bytes, bool noChanges = false) {
    doc = Open(noChanges ? "locked.pdf" : "notes.pdf", bytes, noChanges);
    ASSERT_NE(doc, nullptr);
    pv = QVDocGetPageView(doc);
    ASSERT_NE(pv, nullptr);
    // Zoom 0x10000 is 1.0, where one point of the page is one device pixel. Tests that need
    // another zoom set it afterwards.
    QVPageViewZoomTo(pv, QVZoomNoVary, 0x10000);
    h = QVAppGetAnnotHandlerByType(QSAtomFromString("Text"));
    ASSERT_NE(h, nullptr);
  }
  // The index follows the page's Annots array. The page is released before the annotation is
  // returned, so callers hold only the annotation and need release nothing.
  LymObj Annot(QSInt32 i) {
    PDPage p = PDDocAcquirePage(QVDocGetPDDoc(doc), 0);
    LymObj a = PDPageGetAnnot(p, i);
    PDPageRelease(p);
    return a;
  }
  QSInt32 Count() {
    PDPage p = PDDocAcquirePage(QVDocGetPDDoc(doc), 0);
    const QSInt32 n = PDPageGetNumAnnots(p);
    PDPageRelease(p);
    return n;
  }
  // Asks the handler, so it gives the icon for a closed note and the window for an open one.
  QSDevRect Box(LymObj annot) {
    QSDevRect r{};
    h->GetAnnotViewBBox(h, pv, annot, &r);
    return r;
  }
  // Converts the stored Rect as it stands, so unlike Box its size grows with the zoom. At zoom 2
  // Bob's 300-point Rect is 600 pixels wide here and 300 in Box; only the top-left corners agree.
  QSDevRect RectOnScreen(LymObj annot) {
    QSFixedRect page{};
    PDAnnotGetRect(annot, &page);
    QSDevRect r{};
    QVPageViewRectToDevice(pv, &page, &r);
    return r;
  }
  // The Rect in page space, in 16.16 points. Here y grows upwards, so a height is top minus
  // bottom, the reverse of a device rectangle.
  static QSFixedRect Points(LymObj annot) {
    QSFixedRect r{};
    PDAnnotGetRect(annot, &r);
    return r;
  }
  // A press at the device point, the mouse then at these device points.
  void Press(QVTool tool, QSInt32 x, QSInt32 y, const std::vector<std::pair<int, int>> &moves, QSInt32 clicks = 1) {
    // The moves must be loaded before the click is sent, because the drag is tracked inside that
    // call. An empty list means the button is already up.
    qvtools_test::PlayMoves(pv, moves);
    // With a tool the click takes the tool's full route, which may still hand it to an annotation.
    // Without one it is offered to the annotations alone.
    if (tool)
      QVToolDispatchClick(tool, pv, x, y, 0, clicks);
    else
      (void)QVPageViewOfferClickToAnnots(pv, x, y, 0, clicks);
  }
};

TEST_F(Notes, ClosedNotesAreIconsAndOpenOnesKeepTheirPixelSizeAtEveryZoom) {
  struct Case {
    QSInt32 annot;
    QSInt32 width, height;
  };
  // Closed: the icon; 300 x 200 points: as they are; 600 x 50: clamped.
  const Case cases[] = {{0, 22, 26}, {1, 300, 200}, {2, 432, 72}};
  // Half, normal, double and triple size. The expected pixel sizes are the same for all four, as
  // only the top-left corner follows the page.
  for (QSFixed zoom : {0x8000, 0x10000, 0x20000, 0x30000}) {
    QVPageViewZoomTo(pv, QVZoomNoVary, zoom);
    for (const Case &c : cases) {
      SCOPED_TRACE(::testing::Message() << "zoom " << zoom << " annot " << c.annot);
      const QSDevRect box = Box(Annot(c.annot)), screen = RectOnScreen(Annot(c.annot));
      EXPECT_EQ(box.left, screen.left);
      EXPECT_EQ(box.top, screen.top);
      EXPECT_EQ(box.right - box.left, c.width);
      EXPECT_EQ(box.bottom - box.top, c.height);
    }
    // Asked for closed, an open note is the icon too.
    QSDevRect icon{};
    // The last argument asks for the open or the closed form whatever the note itself stores; 0
    // gives Bob's open note as an icon.
    QVTextAnnotGetDeviceRect(Annot(1), pv, &icon, 0);
    EXPECT_EQ(icon.right - icon.left, 22);
    EXPECT_EQ(icon.bottom - icon.top, 26);
  }
  // A Rect that cannot be read gives the empty rectangle.
  QSDevRect none{1, 1, 1, 1};
  // The rectangle starts as all ones, so the zeros checked next must have been written by the
  // call.
  QVTextAnnotGetDeviceRect(LymObjGetNull(), pv, &none, 1);
  EXPECT_TRUE(none.left == 0 && none.top == 0 && none.right == 0 && none.bottom == 0);
}

TEST_F(Notes, AStoredWindowRectangleComesBackClampedAtEveryZoom) {
  struct Case {
    QSInt32 width, height, expectWidth, expectHeight;
  };
  // Sizes within the limits, below both, above both and exactly at the upper ones. A window is
  // held between 72 x 72 and 432 x 288.
  const Case cases[] = {{216, 144, 216, 144}, {50, 20, 72, 72}, {600, 400, 432, 288}, {432, 288, 432, 288}};
  LymObj note = Annot(1);
  for (QSFixed zoom : {0x8000, 0x10000, 0x20000}) {
    QVPageViewZoomTo(pv, QVZoomNoVary, zoom);
    for (const Case &c : cases) {
      SCOPED_TRACE(::testing::Message() << "zoom " << zoom << " window " << c.width << "x" << c.height);
      // The casts are needed because the fields are narrower than the sums, and a braced list
      // refuses a narrowing conversion.
      const QSDevRect window{40, 60, (QSInt16)(40 + c.width), (QSInt16)(60 + c.height)};
      // Stores the window as a Rect, which Box then turns back into pixels. At zoom 2 a window 216
      // pixels wide covers 108 points of the page, yet 216 points are stored, so it comes back 216
      // wide.
      QVTextAnnotSetRectFromWindow(note, pv, &window);
      const QSDevRect back = Box(note);
      EXPECT_EQ(back.left, 40);
      EXPECT_EQ(back.top, 60);
      EXPECT_EQ(back.right - back.left, c.expectWidth);
      EXPECT_EQ(back.bottom - back.top, c.expectHeight);
      // In the file the window is as many points as pixels.
      const QSFixedRect points = Points(note);
      // The clamped size is what gets stored: a window of 50 x 20 is written as 72 x 72 points.
      // The division turns 16.16 into points, and one point is allowed for rounding.
      EXPECT_NEAR((points.right - points.left) / 65536.0, c.expectWidth, 1.0);
      EXPECT_NEAR((points.top - points.bottom) / 65536.0, c.expectHeight, 1.0);
    }
  }
}

TEST_F(Notes, OpenNotesLieOneUnitAboveClosedOnesAndDarkColoursGetAWhiteTitle) {
  EXPECT_EQ(h->GetLayer(h, Annot(0)), 0x30000);
  EXPECT_EQ(h->GetLayer(h, Annot(1)), 0x30001);
  // A null annotation counts as closed.
  EXPECT_EQ(h->GetLayer(h, LymObjGetNull()), 0x30000);
  EXPECT_EQ(h->flags, 1u);
  EXPECT_EQ(h->GetType(h), QSAtomFromString("Text"));
  struct Case {
    QVColor color;
    bool dark;
  };
  // A colour is judged by the sum of its squared components. The two close greys hold the limit
  // between 1.47, still dark, and roughly 1.56, already light. With a single component even full
  // strength reaches just 1 and stays dark.
  const Case cases[] = {
      {kGrey, true},                                          // squares sum to 0.75
      {{QVColorRGB, {0x10000, 0x10000, 0x10000, 0}}, false},  // white
      {{QVColorRGB, {0xB333, 0xB333, 0xB333, 0}}, true},      // 0.7: 1.47
      {{QVColorRGB, {0xB8F5, 0xB8F5, 0xB8F5, 0}}, false},     // 0.72: 1.555
      {{QVColorRGB, {0x10000, 0x10000, 0, 0}}, false},        // yellow: 2
      {{QVColorGray, {0x10000, 0, 0, 0}}, true},              // one component counts 1
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.color.value[0] << " " << c.color.value[1] << " " << c.color.value[2]);
    EXPECT_EQ(QVColorIsDark(&c.color) != 0, c.dark);
  }
}

// An open note that is not selected is drawn as a still picture of its
// window, laid out as the live one and as many pixels as the Rect has
// points at every zoom: white ground, the text in the text area, the title
// bar in the note's colour framed in black one pixel wider, the title
// centred in it (white on a dark bar, black on a light one), and a black
// frame round it all. The page view's colour comes back as it was.
TEST_F(Notes, AnOpenUnselectedNoteIsDrawnAsAStillPictureOfItsWindow) {
  // A made-up font of 6 pixels a character and 11 high, so text positions can be worked out by
  // hand: "Bob" is 18 pixels wide.
  fake.port.MeasureText = [](QVPort, const char *, QSInt32 length, QSInt32 *width, QSInt32 *height) {
    *width = 6 * length;
    *height = 11;
  };
  LymObj note = Annot(1);
  // Still 300 x 200 points, which lies within the limits, so nothing is clamped and the pixel
  // checks can use these numbers directly.
  const QSFixedRect place{50 << 16, 580 << 16, 350 << 16, 780 << 16};
  PDAnnotSetRect(note, &place);
  PDTextAnnotSetContents(note, "Hi", 2);
  struct Case {
    QSFixed zoom;
    QVColor color;
    unsigned bar;  // the title bar's pixels
    bool whiteTitle;
  };
  const Case cases[] = {{0x10000, kGrey, 0x808080, true},
                        {0x10000, {QVColorRGB, {0x10000, 0x10000, 0, 0}}, 0xFFFF00, false},
                        {0x20000, kGrey, 0x808080, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << " bar " << std::hex << c.bar);
    QVPageViewZoomTo(pv, QVZoomNoVary, c.zoom);
    PDAnnotSetColor(note, &c.color);
    const QSDevRect r = Box(note);
    ASSERT_EQ(r.right - r.left, 300);
    ASSERT_EQ(r.bottom - r.top, 200);
    QVColor before{}, after{};
    QVPageViewGetColor(pv, &before);
    // Leaves only this drawing's calls in the list. The fills, texts and colours read below all
    // depend on that.
    fake.calls.clear();
    h->DrawAnnot(h, note, pv);
    QVPageViewGetColor(pv, &after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // The first fill is the white ground over the whole window; the
    // screen's offset from device space is read from it.
    const std::vector<QSDevRect> fills = qvtools_test::FilledRects(fake.calls);
    ASSERT_FALSE(fills.empty());
    // Device coordinates of the page view and of the screen differ by a fixed shift. Every later
    // pixel, fill and text position adds it.
    const QSInt32 ox = fills[0].left - r.left, oy = fills[0].top - r.top;
    EXPECT_EQ(fills[0].right - fills[0].left, 300);
    EXPECT_EQ(fills[0].bottom - fills[0].top, 200);
    // Takes a position counted from the note's own top-left corner, so the table below holds at
    // any zoom.
    auto pixel = [&](QSInt32 x, QSInt32 y) { return screen->Pixel(r.left + x + ox, r.top + y + oy); };
    const unsigned kWhitePixel = 0xFFFFFF, kBlackPixel = 0;
    struct Spot {
      const char *what;
      QSInt32 x, y;
      unsigned want;
    };
    // Rows 1 to 13 belong to the title bar, row 14 is its black line and row 15 starts the text
    // area. Rectangles end before their right and bottom edges, so the outer frame of a 300 x 200
    // window is column 299 and row 199.
    const Spot spots[] = {{"title bar", 150, 7, c.bar},
                          {"title bar's left end", 1, 1, c.bar},
                          {"title bar's right end", 298, 7, c.bar},
                          {"title bar's frame", 150, 14, kBlackPixel},
                          {"text area's top", 150, 15, kWhitePixel},
                          {"text area", 150, 100, kWhitePixel},
                          {"left of the text area", 3, 100, kWhitePixel},
                          {"frame, left", 0, 100, kBlackPixel},
                          {"frame, right", 299, 100, kBlackPixel},
                          {"frame, bottom", 150, 199, kBlackPixel},
                          {"frame, top", 150, 0, kBlackPixel}};
    for (const Spot &s : spots) EXPECT_EQ(pixel(s.x, s.y), s.want) << s.what;
    // The title bar's frame: one pixel wider than the bar on the right.
    bool barFrame = false;
    // Looks for one fill across the full width and a single row high, from row 14 to row 15. The
    // pixel checks alone would not show how far that line reaches.
    for (const QSDevRect &f : fills)
      barFrame = barFrame || (f.left == r.left + ox && f.right == r.right + ox && f.top == r.top + 14 + oy &&
                              f.bottom == r.top + 15 + oy);
    EXPECT_TRUE(barFrame);
    // The text from the text area's top-left; the 18-pixel title centred
    // between the bar's 20-pixel margins, its 11 pixels centred in 15.
    auto drawnAt = [&](const char *text, QSInt32 x, QSInt32 y) {
      // Builds the tail of the recorded call: the text, its length and its screen position.
      // Matching from the opening quote to the closing bracket keeps x 14 from passing for x 140.
      const std::string call = "\"" + std::string(text) + "\"," + std::to_string(std::strlen(text)) + "," +
                               std::to_string(r.left + x + ox) + "," + std::to_string(r.top + y + oy) + ")";
      for (const std::string &made : fake.calls)
        if (made.rfind("Port.DrawText(", 0) == 0 && made.find(call) != std::string::npos) return true;
      return false;
    };
    EXPECT_TRUE(drawnAt("Hi", 5, 15));
    // The row is (15 - 11) / 2 = 2.
    EXPECT_TRUE(drawnAt("Bob", 140, 2));
    // The title's colour: the last one set before it.
    std::string titleColor;
    // Walks the calls in order and stops at the title, so the colour left over is the one in force
    // when it was drawn. If the title were never drawn this would be the last colour of all, but
    // the check above has failed by then.
    for (const std::string &call : fake.calls) {
      if (call.rfind("Port.SetColor(", 0) == 0) titleColor = call;
      if (call.rfind("Port.DrawText(", 0) == 0 && call.find("\"Bob\"") != std::string::npos) break;
    }
    EXPECT_NE(titleColor.find(c.whiteTitle ? "color1:65536:65536:65536:0)" : "color1:0:0:0:0)"), std::string::npos)
        << titleColor;
  }
}

TEST_F(Notes, AClickSelectsADragMovesAndADoubleClickOpens) {
  LymObj note = Annot(0);
  const QSDevRect start = Box(note);
  // Five pixels in from the corner is well inside the 22 x 26 icon.
  const QSInt32 x = start.left + 5, y = start.top + 5;
  // The button already up: selected, not moved.
  Press(nullptr, x, y, {});
  EXPECT_TRUE(QVDocIsAnnotSelected(doc, note));
  QSDevRect now = Box(note);
  EXPECT_TRUE(now.left == start.left && now.top == start.top);
  // Dragged and brought back: nothing changes.
  const QSFixedRect points = Points(note);
  Press(nullptr, x, y, {{x + 10, y + 4}, {x, y}, {x, y}});
  const QSFixedRect same = Points(note);
  // Compared bit for bit: bringing the note back to its start must not shift the Rect even by one
  // rounding step.
  EXPECT_EQ(std::memcmp(&points, &same, sizeof points), 0);
  // Dragged: moved by the mouse's offset, still an icon.
  Press(nullptr, x, y, {{x + 30, y + 40}, {x + 30, y + 40}});
  now = Box(note);
  EXPECT_EQ(now.left, start.left + 30);
  EXPECT_EQ(now.top, start.top + 40);
  EXPECT_EQ(now.right - now.left, 22);
  EXPECT_FALSE(PDTextAnnotIsOpen(note));
  // A double click stores Open.
  Press(nullptr, now.left + 5, now.top + 5, {}, 2);
  EXPECT_TRUE(PDTextAnnotIsOpen(note));
  EXPECT_TRUE(QVDocIsAnnotSelected(doc, note));
  // Open now: its 20 x 20 points make the smallest window, hit all over.
  EXPECT_EQ(Box(note).right - Box(note).left, 72);
  LymObj found{};
  // The point lies 60 pixels in, outside the 22 x 26 icon but inside the 72 x 72 window, so it is
  // hit only if the search uses the open form.
  ASSERT_TRUE(QVPageViewFindAnnotAtPoint(pv, now.left + 60, now.top + 60, &found));
  EXPECT_EQ(found.id, note.id);
}

TEST_F(Notes, ADocumentThatMayNotChangeTakesTheClickAndDoesNothing) {
  static QVAppDocProcs locked;
  // The whole table is copied and one entry replaced, so whatever differs in this test comes from
  // isEditable alone.
  locked = *QVAppGetDocProcs();
  const QVAppDocProcs saved = locked;
  locked.isEditable = [](QVDoc) -> QSBool { return 0; };
  QVAppSetDocProcs(&locked);
  auto restore = QSScopeExit([&] { QVAppSetDocProcs(&saved); });
  LymObj note = Annot(0);
  const QSDevRect start = Box(note);
  // The drag goes 35 pixels each way and would move the note if changes were allowed. Not even the
  // selection may follow from it.
  Press(nullptr, start.left + 5, start.top + 5, {{start.left + 40, start.top + 40}, {start.left + 40, start.top + 40}});
  EXPECT_FALSE(QVDocIsAnnotSelected(doc, note));
  Press(nullptr, start.left + 5, start.top + 5, {}, 2);
  EXPECT_FALSE(PDTextAnnotIsOpen(note));
  const QSDevRect now = Box(note);
  EXPECT_TRUE(now.left == start.left && now.top == start.top);
}

// A milder lock than a document that is not editable: here the same drag selects the note but
// leaves it in place, and a double click still stores Open.
TEST_F(Notes, WithoutTheRightToChangeNotesANoteIsSelectedAndOpenedButNotMoved) {
  (void)QVDocClose(doc, 1);
  ShowFile(NotesFile(), true);
  LymObj note = Annot(0);
  const QSDevRect start = Box(note);
  Press(nullptr, start.left + 5, start.top + 5, {{start.left + 40, start.top + 40}, {start.left + 40, start.top + 40}});
  EXPECT_TRUE(QVDocIsAnnotSelected(doc, note));
  const QSDevRect now = Box(note);
  EXPECT_TRUE(now.left == start.left && now.top == start.top);
  Press(nullptr, start.left + 5, start.top + 5, {}, 2);
  EXPECT_TRUE(PDTextAnnotIsOpen(note));
}

TEST_F(Notes, ThePropertiesDialogGetsTheNoteAndItsAnswerIsApplied) {
  struct Case {
    bool noChanges;
    QSInt16 answer;
    bool readOnly, applied;
  };
  // The third case shows that readOnly is only passed on to the dialog: an answer of 0 is applied
  // to the note all the same.
  const Case cases[] = {{false, 0, false, true}, {false, 1, false, false}, {true, 0, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.noChanges ? "read-only " : "") << "answer " << c.answer);
    (void)QVDocClose(doc, 1);
    // Opened afresh for each case, so a name and colour applied by one case are not there for the
    // next.
    ShowFile(NotesFile(), c.noChanges);
    gDialog = Dialog{};
    gDialog.answer = c.answer;
    gDialog.author = "Zed";
    gDialog.color = kBlue;
    LymObj note = Annot(0);
    h->DoProperties(h, note, doc);
    ASSERT_TRUE(gDialog.called);
    EXPECT_STREQ(gDialog.seen.date, "1 January 2026");
    // Still the old author, although the stub has written "Zed" by now, because the record was
    // saved before that.
    EXPECT_STREQ(gDialog.seen.author, "Ann");
    EXPECT_EQ(gDialog.seen.color.value[0], 0x10000);
    EXPECT_EQ(gDialog.seen.color.value[1], 0x10000);
    EXPECT_EQ(gDialog.seen.color.value[2], 0);
    EXPECT_EQ(gDialog.seen.annot.id, note.id);
    EXPECT_EQ(gDialog.caption, "Note Properties");
    EXPECT_EQ(gDialog.seen.readOnly != 0, c.readOnly);
    QVColor color{};
    PDAnnotGetColor(note, &color);
    EXPECT_EQ(Author(note), c.applied ? "Zed" : "Ann");
    // The note starts yellow and the answer is blue, so red and blue swap between full and zero.
    // Checking both tells an applied colour from a kept one.
    EXPECT_EQ(color.value[2], c.applied ? 0x10000 : 0);
    EXPECT_EQ(color.value[0], c.applied ? 0 : 0x10000);
  }
  // Another subtype gets the other caption; a note without a date none.
  gDialog = Dialog{};
  // The answer 1 keeps the calls below from changing the notes they are given.
  gDialog.answer = 1;
  // The square is given to the Text handler directly, which must choose the caption by the
  // annotation's subtype.
  h->DoProperties(h, Annot(3), doc);
  EXPECT_EQ(gDialog.caption, "Annotation Properties");
  h->DoProperties(h, Annot(1), doc);
  EXPECT_STREQ(gDialog.seen.date, "");
  // Without a dialog nothing changes.
  fake.dialog.NoteProperties = nullptr;
  const std::string title = Author(Annot(1));
  h->DoProperties(h, Annot(1), doc);
  EXPECT_EQ(Author(Annot(1)), title);
}

TEST_F(Notes, AnAuthorOverItsLimitIsCutAtTheLimit) {
  LymObj note = Annot(0);
  // 100 bytes of T: the record gets 32 and its terminator.
  const std::string longName(100, 'A');
  PDAnnotSetTitle(note, longName.data(), (QSInt32)longName.size());
  // Nothing is written back, so the long title stays in the file and only the way into the record
  // is tested.
  gDialog.answer = 1;
  h->DoProperties(h, note, doc);
  EXPECT_EQ(std::string(gDialog.seen.author), std::string(32, 'A'));
  // A Unicode T of 40 characters: whole characters, at most 32 bytes.
  std::string unicode = "\xFE\xFF";
  // The length must be given, or the string would end at the zero byte that starts each big-endian
  // character. With the two-byte mark in front, the title is 82 bytes long.
  for (int i = 0; i < 40; i++) unicode += std::string("\0B", 2);
  PDAnnotSetTitle(note, unicode.data(), (QSInt32)unicode.size());
  h->DoProperties(h, note, doc);
  const std::string cut = gDialog.seen.author;
  EXPECT_FALSE(cut.empty());
  EXPECT_LE(cut.size(), 32u);
  // Half a character at the cut would show up as something other than B.
  EXPECT_EQ(cut, std::string(cut.size(), 'B'));
  // A dialog that fills every byte of the author: T is cut, never read
  // past the record.
  gDialog = Dialog{};
  gDialog.answer = 0;
  gDialog.fillAuthor = true;
  h->DoProperties(h, note, doc);
  const std::string stored = Author(note);
  // The field is 33 bytes, and the test leaves open whether its last byte is kept or gives way to
  // a terminator. More than 33 would mean bytes read from beyond it.
  EXPECT_GE(stored.size(), 32u);
  EXPECT_LE(stored.size(), 33u);
  EXPECT_EQ(stored, std::string(stored.size(), 'C'));
}

// Adds the Note tool, already active and persistent, and the part of the page in view. Tests click
// at places counted from the aperture, so it has to be read again after a zoom or a reopening.
class NoteTool : public Notes {
 protected:
  QVTool tool = nullptr;
  QSDevRect aperture{};
  void SetUp() override {
    Notes::SetUp();
    // Only the closed note and the square: the open notes' windows would
    // take clicks.
    (void)QVDocClose(doc, 1);
    ShowFile(ToolFile());
    tool = QVNoteToolGet();
    // The tool found by name must be the very same object, since later checks compare the active
    // tool with this pointer.
    ASSERT_EQ(QVAppGetToolByName(QSAtomFromString("Note")), tool);
    QVAppSetActiveTool(tool, 1);
    QVPageViewGetAperture(pv, &aperture);
  }
  // The note the last click made: the page's last annotation.
  LymObj Made() { return Annot(Count() - 1); }
  // Takes it away again, so that the next click finds empty page.
  void RemoveMade() {
    // The new note is selected when it is made, so the selection is dropped before the annotation
    // it refers to leaves the page.
    QVDocClearSelection(doc, 0);
    PDPage p = PDDocAcquirePage(QVDocGetPDDoc(doc), 0);
    PDPageRemoveAnnot(p, PDPageGetNumAnnots(p) - 1);
    PDPageRelease(p);
  }
};

TEST_F(NoteTool, ItsButtonAndMenuItemChooseItForGoodOrWithCtrlForOneNote) {
  QVMenuItem item = Item("Note");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(Title(item), "&Note");
  QSInt16 key = 0, modifiers = 0;
  ASSERT_TRUE(QVMenuItemGetShortcut(item, &key, &modifiers));
  EXPECT_EQ(key, '6');
  EXPECT_TRUE(QVMenuItemGetLongOnly(item));
  EXPECT_EQ(QVMenuItemGetOwner(item), QSExtGetHost());
  EXPECT_STREQ(QVMenuItemGetHelpText(item), "Adds a note");
  QVToolButton button = QVToolBarGetButtonByName(QVAppGetToolBar(), QSAtomFromString("Note"));
  ASSERT_NE(button, nullptr);
  EXPECT_STREQ(QVToolButtonGetHelpText(button), "Adds a note");
  EXPECT_TRUE(QVToolButtonGetLongOnly(button));
  EXPECT_EQ(QVToolButtonGetFlags(button), 1u);
  EXPECT_TRUE(QVToolButtonIsEnabled(button));
  // Marked because SetUp has already made the tool active.
  EXPECT_TRUE(QVToolButtonIsMarked(button));
  struct Case {
    QSUns16 modifiers;
    bool persistent;
  };
  // Chosen plainly the tool stays active; chosen with Ctrl held it is not persistent and serves
  // for one note.
  for (const Case c : {Case{0, true}, Case{QVModCtrl, false}}) {
    SCOPED_TRACE(c.modifiers);
    // Leaves the tool first, so that finding it active afterwards proves that Choose did it.
    QVAppSetActiveTool(QVAppGetDefaultTool(), 1);
    EXPECT_FALSE(Marked("Note"));
    fake.answers["Sys.GetModifiers"] = c.modifiers;
    Choose("Note");
    // Lets go of Ctrl again, or the calls that follow would see it held.
    fake.answers["Sys.GetModifiers"] = 0;
    EXPECT_EQ(QVAppGetActiveTool(), tool);
    EXPECT_EQ(QVToolIsPersistent(tool) != 0, c.persistent);
  }
  // A document without the right to change notes cannot choose it.
  static QVAppDocProcs denying;
  denying = *QVAppGetDocProcs();
  const QVAppDocProcs saved = denying;
  // Refuses any request that includes the right to edit notes and grants all others, so the item
  // is disabled by that one permission.
  denying.hasPermission = [](QVDoc, QSUns32 mask) -> QSBool { return (mask & PDPermEditNotes) == 0; };
  QVAppSetDocProcs(&denying);
  auto restore = QSScopeExit([&] { QVAppSetDocProcs(&saved); });
  EXPECT_FALSE(Enabled("Note"));
  EXPECT_FALSE(QVToolButtonIsEnabled(button));
}

TEST_F(NoteTool, ADocumentOpenedWithoutChangesCannotChooseTheEditingTools) {
  // The plain document comes first, so the second round shows tools that were enabled being turned
  // off for the new document.
  for (const bool noChanges : {false, true}) {
    SCOPED_TRACE(noChanges ? "without changes" : "plain");
    (void)QVDocClose(doc, 1);
    ShowFile(ToolFile(), noChanges);
    for (const char *name : {"Note", "Link"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(Enabled(name), !noChanges);
      QVToolButton button = QVToolBarGetButtonByName(QVAppGetToolBar(), QSAtomFromString(name));
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(QVToolButtonIsEnabled(button) != 0, !noChanges);
    }
  }
}

TEST_F(NoteTool, AClickOrADragMakesAnOpenNoteOfTheRightSize) {
  struct Case {
    QSFixed zoom;
    QSInt32 dx, dy;  // the drag; 0, 0: a plain click
    QSInt32 width, height;
  };
  // A plain click gives 216 x 144. A drag gives its own size with each side raised to at least 72:
  // 5 x 100 becomes 72 x 100, and 100 x 3 becomes 100 x 72. The zoom does not change the pixel
  // size.
  const Case cases[] = {{0x10000, 0, 0, 216, 144},  {0x10000, 50, 20, 72, 72},  {0x10000, 300, 100, 300, 100},
                        {0x10000, 5, 100, 72, 100}, {0x10000, 100, 3, 100, 72}, {0x20000, 0, 0, 216, 144},
                        {0x8000, 0, 0, 216, 144}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << " drag " << c.dx << "x" << c.dy);
    QVPageViewZoomTo(pv, QVZoomNoVary, c.zoom);
    // The zoom has changed what is in view, so the click point is worked out from a new aperture.
    QVPageViewGetAperture(pv, &aperture);
    const QSInt32 x = aperture.left + 20, y = aperture.top + 20;
    const QSInt32 before = Count();
    if (c.dx || c.dy)
      Press(tool, x, y, {{x + c.dx, y + c.dy}, {x + c.dx, y + c.dy}});
    else
      Press(tool, x, y, {});
    // Must hold before going on: without a new note, Made would return the square and RemoveMade
    // would delete it.
    ASSERT_EQ(Count(), before + 1);
    LymObj note = Made();
    EXPECT_EQ(PDAnnotGetSubtype(note), QSAtomFromString("Text"));
    EXPECT_TRUE(PDTextAnnotIsOpen(note));
    EXPECT_TRUE(QVDocIsAnnotSelected(doc, note));
    char contents[8] = "x";
    EXPECT_EQ(PDTextAnnotGetContents(note, contents, sizeof contents), 0);
    // Its window at the click point, as many pixels as the Rect has points.
    const QSDevRect box = Box(note);
    // Page space takes half pixels at zoom 2: within one.
    EXPECT_NEAR(box.left, x, 1);
    EXPECT_NEAR(box.top, y, 1);
    EXPECT_EQ(box.right - box.left, c.width);
    EXPECT_EQ(box.bottom - box.top, c.height);
    const QSFixedRect points = Points(note);
    EXPECT_NEAR((points.right - points.left) / 65536.0, c.width, 1.0);
    EXPECT_NEAR((points.top - points.bottom) / 65536.0, c.height, 1.0);
    RemoveMade();
  }
}

TEST_F(NoteTool, AClickNearTheBottomRightMovesTheNoteIntoView) {
  // A window of 216 x 144 opened here would reach 206 pixels past the right edge and 134 past the
  // bottom. It is pushed back until it touches both edges and keeps its full size.
  const QSInt32 x = aperture.right - 10, y = aperture.bottom - 10;
  Press(tool, x, y, {});
  const QSDevRect box = Box(Made());
  EXPECT_EQ(box.right, aperture.right);
  EXPECT_EQ(box.bottom, aperture.bottom);
  EXPECT_EQ(box.right - box.left, 216);
  EXPECT_EQ(box.bottom - box.top, 144);
}

TEST_F(NoteTool, NewNotesTakeThePreferredColourAndAuthor) {
  // This preference is passed as a pointer to the colour. The constant lives as long as the
  // program, so the pointer stays valid.
  QVAppSetPreference(qvpNoteColor, (QVPrefValue)&kGreen);
  const std::pair<const char *, const char *> labels[] = {{"", ""}, {"Ann Lee", "Ann Lee"}};
  for (auto [label, title] : labels) {
    SCOPED_TRACE(label);
    QVAppSetPreference(qvpNoteLabel, (QVPrefValue)label);
    Press(tool, aperture.left + 30, aperture.top + 30, {});
    LymObj note = Made();
    EXPECT_EQ(Author(note), title);
    char raw[8] = "";
    if (!*label) {
      // Looks at the stored bytes too: with an empty label the title itself must have no length,
      // not merely convert to nothing.
      EXPECT_EQ(PDAnnotGetTitle(note, raw, sizeof raw), 0);
    }
    QVColor color{};
    ASSERT_TRUE(PDAnnotGetColor(note, &color));
    EXPECT_EQ(color.value[0], 0);
    EXPECT_EQ(color.value[1], 0x10000);
    EXPECT_EQ(color.value[2], 0);
    RemoveMade();
  }
}

TEST_F(NoteTool, ChosenForOneNoteItGivesTheMouseBackToThePersistentToolOrTheDefault) {
  QVTool hand = QVAppGetDefaultTool(), zoom = QVAppGetToolByName(QSAtomFromString("Zoom"));
  QVTool link = QVAppGetToolByName(QSAtomFromString("Link"));
  ASSERT_TRUE(hand && zoom && link);
  struct Case {
    const char *name;
    QVTool before;
    QSBool beforePersistent, notePersistent;
    QVTool after;
  };
  // The tool before matters only when the note tool is for one use. A persistent tool gets the
  // mouse back, while a tool that was itself for one use is passed over in favour of the default.
  const Case cases[] = {{"stays", hand, 1, 1, tool},
                        {"back to a persistent tool", zoom, 1, 0, zoom},
                        {"past a one-use tool to the default", link, 0, 0, hand}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The order sets up the history: the earlier tool is made active first and the note tool then
    // takes over from it.
    QVAppSetActiveTool(c.before, c.beforePersistent);
    QVAppSetActiveTool(tool, c.notePersistent);
    const QSInt32 before = Count();
    Press(tool, aperture.left + 30, aperture.top + 30, {});
    EXPECT_EQ(Count(), before + 1);
    EXPECT_EQ(QVAppGetActiveTool(), c.after);
    RemoveMade();
  }
}

TEST_F(NoteTool, AClickOverAnAnnotationGoesToItAndNotToTheTool) {
  const QSDevRect icon = Box(Annot(0));
  const QSInt32 before = Count();
  // Sent through the tool's dispatch and not straight to the annotations, so it proves that the
  // annotation under the mouse is asked first.
  Press(tool, icon.left + 3, icon.top + 3, {});
  EXPECT_EQ(Count(), before);
  EXPECT_TRUE(QVDocIsAnnotSelected(doc, Annot(0)));
}

TEST_F(NoteTool, WithoutPermissionTheCursorIsStandardAndClicksMakeNothing) {
  const QSInt32 x = aperture.left + 30, y = aperture.top + 30;
  fake.calls.clear();
  EXPECT_TRUE(tool->AdjustCursor(tool, pv, x, y));
  // The tool asks for cursor 1000 where it can make a note and for cursor 0 where it cannot. The
  // calls are cleared before each try so that the counts do not mix.
  EXPECT_EQ(fake.CallsTo("Sys.GetStandardCursor(1000)").size(), 1u);
  (void)QVDocClose(doc, 1);
  ShowFile(NotesFile(), true);
  QVPageViewGetAperture(pv, &aperture);
  fake.calls.clear();
  EXPECT_TRUE(tool->AdjustCursor(tool, pv, x, y));
  EXPECT_EQ(fake.CallsTo("Sys.GetStandardCursor(0)").size(), 1u);
  EXPECT_TRUE(fake.CallsTo("Sys.GetStandardCursor(1000)").empty());
  const QSInt32 before = Count();
  // A drag, which would otherwise make a note of 100 x 100.
  Press(tool, x, y, {{x + 100, y + 100}, {x + 100, y + 100}});
  EXPECT_EQ(Count(), before);
}

// A note added by the tool to a page made by an outside tool, saved and
// read back by us and by qpdf; damaged copies take notes without a fault.
struct Maker {
  const char *name;
  // Names parted by spaces; the test requires each of them before it runs the command.
  const char *tools;
  const char *command;  // run in the folder on in.ps, makes out.pdf
};
class NotesOnRealFiles : public NoteTool, public ::testing::WithParamInterface<Maker> {};

TEST_P(NotesOnRealFiles, ANoteAddedAndSavedIsReadBackWithItsTextAuthorAndRect) {
  const Maker &m = GetParam();
  QS_NATIVE_ONLY("files made by outside tools");
  // qpdf is added for every maker, because the saved file is checked with it.
  std::istringstream tools(std::string(m.tools) + " qpdf");
  for (std::string name; tools >> name;) QS_REQUIRE_TOOL(name);
  folder.Write("in.ps",
               "%!PS\n/Helvetica findfont 14 scalefont setfont 72 700 moveto (A page to annotate) show "
               "showpage\n");
  std::string log;
  // The output is kept so that a failing command shows its own messages.
  ASSERT_EQ(qstest::RunCommand("cd " + qstest::ShellQuote(folder.dir()) + " && (" + m.command + ")", &log), 0) << log;
  const std::string bytes = folder.Read("out.pdf");
  QVDocClearSelection(doc, 0);
  (void)QVDocClose(doc, 1);
  ShowFile(bytes);
  QVAppSetActiveTool(tool, 1);
  QVAppSetPreference(qvpNoteLabel, (QVPrefValue) "Ann Lee");
  QVPageViewGetAperture(pv, &aperture);
  const QSInt32 before = Count();
  Press(tool, aperture.left + 40, aperture.top + 40, {});
  ASSERT_EQ(Count(), before + 1);
  LymObj note = Made();
  // The count is the text's length without a terminator.
  PDTextAnnotSetContents(note, "Hello from a note", 17);
  // Taken before saving, as the measure for both readings of the saved file.
  const QSFixedRect rect = Points(note);

  const std::string path = folder.Path("saved.pdf");
  QSPathName name = QSPathFromCString(path.c_str());
  // The result is judged by reading the file back, first with qpdf and then with a fresh document.
  PDDocSave(QVDocGetPDDoc(doc), PDSaveFull, name, nullptr, nullptr, nullptr);
  QSFileSysReleasePath(nullptr, name);
  EXPECT_TRUE(qstest::QpdfAccepts(path));
  // qpdf's view of the note's dictionary: text, author, subtype, Rect.
  const std::string json = qstest::CommandOutput("qpdf --json=2 --json-key=qpdf " + qstest::ShellQuote(path));
  // The note is found by its text because its object number is not known beforehand. qpdf writes
  // text strings with "u:" in front.
  const size_t at = json.find("\"/Contents\": \"u:Hello from a note\"");
  ASSERT_NE(at, std::string::npos) << json.substr(0, 3000);
  // Cuts out the one object around that text, from the heading before it to the next one. The last
  // object has no next heading and runs to the end. Without the cut, a match in another object
  // could pass for the note's.
  const size_t begin = json.rfind("\"obj:", at), end = json.find("\"obj:", at);
  const std::string object = json.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  EXPECT_NE(object.find("\"/Subtype\": \"/Text\""), std::string::npos) << object;
  EXPECT_NE(object.find("\"/T\": \"u:Ann Lee\""), std::string::npos) << object;
  const size_t rectAt = object.find("\"/Rect\": [");
  ASSERT_NE(rectAt, std::string::npos) << object;
  // The 10 is the length of the searched text up to and including the bracket, so what remains is
  // just the four numbers. Their commas then become spaces for the stream to read them.
  std::string numbers = object.substr(rectAt + 10, object.find(']', rectAt) - rectAt - 10);
  for (char &ch : numbers)
    if (ch == ',') ch = ' ';
  std::istringstream in(numbers);
  double r[4] = {};
  for (double &v : r) in >> v;
  EXPECT_NEAR(r[0], rect.left / 65536.0, 0.01);
  // The plain click made a note of the standard size, 216 x 144.
  EXPECT_NEAR(r[2] - r[0], 216, 1.0);
  EXPECT_NEAR(r[3] - r[1], 144, 1.0);

  // Made again because the earlier path name was released after saving.
  name = QSPathFromCString(path.c_str());
  PDDoc back = PDDocOpen(name, nullptr, nullptr, 0);
  QSFileSysReleasePath(nullptr, name);
  ASSERT_NE(back, nullptr);
  PDPage page = PDDocAcquirePage(back, 0);
  ASSERT_EQ(PDPageGetNumAnnots(page), before + 1);
  // The new note comes last, so its index is the old count.
  LymObj read = PDPageGetAnnot(page, before);
  char contents[64] = "";
  const QSInt32 n = PDTextAnnotGetContents(read, contents, sizeof contents);
  EXPECT_EQ(Host(contents, n), "Hello from a note");
  EXPECT_EQ(Author(read), "Ann Lee");
  EXPECT_TRUE(PDTextAnnotIsOpen(read));
  const QSFixedRect readRect = Points(read);
  EXPECT_NEAR(readRect.left / 65536.0, rect.left / 65536.0, 0.01);
  EXPECT_NEAR(readRect.top / 65536.0, rect.top / 65536.0, 0.01);
  EXPECT_NEAR((readRect.right - readRect.left) / 65536.0, 216, 1.0);
  EXPECT_NEAR((readRect.top - readRect.bottom) / 65536.0, 144, 1.0);
  // The page goes back before its document is closed.
  PDPageRelease(page);
  PDDocClose(back);

  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    QVDocClearSelection(doc, 0);
    (void)QVDocClose(doc, 1);
    // Opened directly and not with ShowFile, which would fail the test when there is no document.
    doc = Open("damaged.pdf", qstest::DamagedCopy(bytes, seed));
    // Refusing a damaged file is a fair outcome. A document without a page view or a page is
    // passed over in the same way.
    if (!doc) continue;
    pv = QVDocGetPageView(doc);
    if (!pv || !QVPageViewGetPage(pv)) continue;
    QVAppSetActiveTool(tool, 1);
    QVPageViewGetAperture(pv, &aperture);
    Press(tool, aperture.left + 40, aperture.top + 40, {{aperture.left + 140, aperture.top + 90}});
    fake.calls.clear();
    // Draws at once, so a fault in drawing falls inside this seed's round. The test expects no
    // particular picture or number of notes, just that the calls return.
    QVPageViewDrawNow(pv);
  }
}

// The second file goes through Ghostscript and then pdftocairo, so the page is also tried as a
// different PDF writer lays it out.
const Maker kMakers[] = {
    {"gs", "gs", "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o out.pdf in.ps"},
    {"cairo", "gs pdftocairo",
     "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o in.pdf in.ps && pdftocairo -pdf in.pdf out.pdf"},
};
// The maker's name ends the test's name, so it has to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Tools, NotesOnRealFiles, ::testing::ValuesIn(kMakers),
                         [](const ::testing::TestParamInfo<Maker> &info) { return std::string(info.param.name); });

}  // namespace
