// The select tools on real pages: the graphic selection's rules, a dragged
// rectangle becoming the "Bitmap" selection, Select All by the marks, the
// copy through an offscreen picture, the Select tool's modes and cursors,
// its text drag with the extension rule and its rectangle of words.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "pd_text_select.h"
#include "qs_error.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"
#include "qv_builtin_tools.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_select_tools.h"
#include "qv_selection.h"
#include "qv_sys.h"
#include "qv_tool.h"
#include "tools_app_fixture.h"

namespace {

using qvtools_test::ToolsApp;

// Positions of the mouse in the view's visible area while the button is
// down.
struct Script {
  // The moves of one drag. Each reading of the mouse takes the next point, and the button counts
  // as held while points are left, so a tool's tracking loop ends after the last one.
  std::vector<std::pair<int, int>> points;
  size_t next = 0;
};
Script gScript;

QSBool QSCALL StillDown(void) { return gScript.next < gScript.points.size(); }
void QSCALL MousePosition(QVView, QSInt16 *x, QSInt16 *y) {
  // Past the end the last point is given again, so a tool that reads the position once more after
  // the button is up still gets the end of the drag. There must be at least one point when this is
  // called.
  const size_t i = gScript.next < gScript.points.size() ? gScript.next++ : gScript.points.size() - 1;
  *x = (QSInt16)gScript.points[i].first;
  *y = (QSInt16)gScript.points[i].second;
}

// 200 x 200 pages with a grey box from (40, 50) to (100, 80) and, when
// asked, a line of words at 12 units in a font 600 thousandths wide.
std::string PageFile(bool words, int pages = 1) {
  std::string content = "0.5 g 40 50 60 30 re f\n";
  // 16 characters at 12 x 0.6 = 7.2 units are 115.2 wide, so the line runs from x = 20 to 135.2.
  if (words) content += "BT /F1 12 Tf 20 150 Td (alpha beta gamma) Tj ET\n";
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids, widths;
  for (int i = 0; i < pages; i++) {
    // Page objects are numbered from 10 up, clear of the fixed objects 1, 2, 4 and 5; all pages
    // share one content stream and one font.
    kids += std::to_string(10 + i) + " 0 R ";
    b.Add(10 + i,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
          "/Resources << /Font << /F1 5 0 R >> >> >>");
  }
  for (int c = 32; c <= 126; c++) widths += "600 ";
  b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  b.Add(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  b.Add(5,
        "<< /Type /Font /Subtype /Type1 /BaseFont /PlainMono /FirstChar 32 /LastChar 126 /Widths [" + widths + "] >>");
  return b.Build();
}

// The "Text" server of the text layer, as far as these tests need it.
QSAtom QSCALL TextType(void) { return QSAtomFromString("Text"); }
// Frees the selection's data when the document gives the selection up, which is why the tests
// don't destroy the text selections they look up.
void QSCALL TextLosing(QVDoc, void *data, QSBool) { PDTextSelectDestroy(static_cast<PDTextSelect>(data)); }

// The offscreen table: what it was asked, in order.
std::vector<std::string> gOffscreen;
// Only its address matters: NewOff gives it out as the picture, and DrawOff logs "draw?" if it
// gets another one.
int gOffscreenObject;
std::string RectText(const QSDevRect *r) {
  return "(" + std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
         std::to_string(r->bottom) + ")";
}
QVPlatOffscreen QSCALL NewOff(QVPageView, const QSDevRect *rect, QSInt32 zero) {
  gOffscreen.push_back("new" + RectText(rect) + std::to_string(zero));
  return &gOffscreenObject;
}
void QSCALL DrawOff(QVPlatOffscreen o, const QSDevRect *rect, QSFixed zoom) {
  gOffscreen.push_back(std::string(o == &gOffscreenObject ? "draw" : "draw?") + RectText(rect) + std::to_string(zoom));
}
void QSCALL FlushOff(QVPlatOffscreen) { gOffscreen.push_back("flush"); }
void QSCALL FlushOffRaises(QVPlatOffscreen) { QSRaiseNoReturn(QSErrNoMemory); }
void QSCALL DeleteOff(QVPlatOffscreen) { gOffscreen.push_back("delete"); }

// The text layer's drag: what it was given; answers the words of the page.
struct TrackCall {
  QSInt32 x, y;
  PDTextSelect existing;
};
std::vector<TrackCall> gTracks;
// Answers with the words of the whole 200 x 200 page, whatever the drag was, and doesn't read the
// mouse. The rectangle is in 16.16 fixed point, in the order left, top, right, bottom. The
// existing selection is just noted, neither used nor freed.
PDTextSelect QSCALL Track(QVPageView pv, QSInt32 x, QSInt32 y, PDTextSelect existing) {
  gTracks.push_back({x, y, existing});
  const QSFixedRect all{0, 200 << 16, 200 << 16, 0};
  return PDDocCreateTextSelect(QVPageViewGetPDDoc(pv), QVPageViewGetPageNum(pv), &all);
}

// The text comes in pieces with a length, so it is appended by that length and not as a
// zero-terminated string. The lambda captures nothing, to pass as a plain function pointer; the
// string travels through the void pointer.
std::string WordsOf(PDTextSelect s) {
  std::string text;
  PDTextSelectEnumText(
      s,
      [](void *out, PDFont, QSFixed, const PDColorValueRec *, const char *t, QSInt32 n) -> QSBool {
        static_cast<std::string *>(out)->append(t, (size_t)n);
        return 1;
      },
      &text);
  return text;
}

class SelectTools : public ToolsApp {
 protected:
  QVDoc doc = nullptr;
  QVPageView pv = nullptr;
  // Static, since the viewer is given its address and the fixture object is gone after each test.
  static inline QVSelectionServerRec text{};

  // The document fonts give the words their widths.
  SelectTools() { docFonts = true; }
  void SetUp() override {
    ToolsApp::SetUp();
    gScript = {};
    fake.sys.MouseStillDown = StillDown;
    fake.viewKinds[0].GetMousePosition = MousePosition;
    text.size = sizeof text;
    text.GetType = TextType;
    text.LosingSelection = TextLosing;
    QVDocRegisterSelectionServer(&text);
    gOffscreen.clear();
    gTracks.clear();
  }
  void TearDown() override {
    // Cleared while the application still runs, so that TextLosing can free the data. The tracker
    // is reset next, because it is set outside the fixture.
    if (doc) QVDocClearSelection(doc, 0);
    QVSelectToolSetTextTracker(nullptr);
    ToolsApp::TearDown();
  }
  void Show(const std::string &bytes) {
    doc = Open("select.pdf", bytes);
    ASSERT_NE(doc, nullptr);
    pv = QVDocGetPageView(doc);
    ASSERT_NE(pv, nullptr);
    // 0x10000 is 1.0, so one device unit is one page unit and the tests can read drag offsets as
    // page units. A failed ASSERT above ends Show but not the test.
    QVPageViewZoomTo(pv, QVZoomNoVary, 0x10000);
  }
  // Turns a device point into the mouse's coordinates by adding the page's place and taking off
  // the view's origin: x = 30 on a page at 10 with the origin at 4 gives 36.
  std::pair<int, int> Screen(QSInt32 x, QSInt32 y) {
    QSInt32 ox = 0, oy = 0;
    QVPageViewGetOrigin(pv, &ox, &oy);
    return {x + QVPageViewGetPageX(pv) - ox, y + QVPageViewGetPageY(pv) - oy};
  }
  // The device point of a page point.
  std::pair<QSInt16, QSInt16> Device(int px, int py) {
    const QSFixedPoint p{px << 16, py << 16};
    QSInt16 x = 0, y = 0;
    QVPageViewPointToDevice(pv, &p, &x, &y);
    return {x, y};
  }
  // A press of the tool at the device point, the mouse then passing
  // through the offsets from it.
  void Press(QVTool tool, QSInt32 x, QSInt32 y, std::vector<std::pair<int, int>> moves, QSUns16 modifiers = 0,
             QSInt32 flags = 0) {
    const auto at = Screen(x, y);
    gScript.points.clear();
    for (auto [dx, dy] : moves) gScript.points.push_back({at.first + dx, at.second + dy});
    gScript.next = 0;
    // The modifiers have to be set before the cursor call, which is where the Select tool picks
    // its mode; the click then follows. They go back to 0 so that later calls see no keys.
    fake.answers["Sys.GetModifiers"] = modifiers;
    QVToolDispatchAdjustCursor(tool, pv, x, y);
    QVToolDispatchClick(tool, pv, x, y, flags, 1);
    fake.answers["Sys.GetModifiers"] = 0;
  }
  QVGraphicSelect Graphic() {
    return static_cast<QVGraphicSelect>(QVDocGetSelectionIfType(doc, QSAtomFromString("Bitmap")));
  }
  QSInt32 LastCursor() {
    // Takes the number after the bracket in the last recorded call. There must be one since
    // fake.calls was last cleared, as back() needs a list that isn't empty.
    const std::string last = fake.CallsTo("Sys.GetStandardCursor").back();
    return std::atoi(last.c_str() + last.find('(') + 1);
  }
};

TEST_F(SelectTools, TheGraphicSelectionChecksItsArguments) {
  Show(PageFile(false));
  EXPECT_EQ(QSTry([] { (void)QVGraphicSelectCreate(nullptr, nullptr); }), QSErrBadParm);
  EXPECT_EQ(QSTry([] { QVGraphicSelectDestroy(nullptr); }), QSErrBadParm);
  EXPECT_EQ(QSTry([] { QVGraphicSelectGetBoundingRect(nullptr, nullptr); }), QSErrBadParm);
  EXPECT_EQ(QSTry([] { QVGraphicSelectDrawFrame(nullptr); }), QSErrBadParm);
  QSFixedRect r{};
  QVGraphicSelectGetBoundingRect(nullptr, &r);
  // A null selection is accepted as long as there is a place for the answer. It gives a rectangle
  // turned inside out, left far beyond right, which is empty by the rule below.
  EXPECT_EQ(r.left, 0x7FFFFFFE);
  EXPECT_EQ(r.top, -0x7FFFFFFF);
  EXPECT_EQ(r.right, -0x7FFFFFFF);
  EXPECT_EQ(r.bottom, 0x7FFFFFFE);
  // Empty when left >= right or bottom >= top.
  const QSFixedRect empties[] = {{10, 20, 10, 5}, {10, 20, 30, 20}, {30, 20, 10, 5}};
  EXPECT_EQ(QVGraphicSelectCreate(pv, nullptr), nullptr);
  for (const QSFixedRect &e : empties) EXPECT_EQ(QVGraphicSelectCreate(pv, &e), nullptr);
  const QSFixedRect some{10 << 16, 90 << 16, 60 << 16, 20 << 16};
  QVGraphicSelect s = QVGraphicSelectCreate(pv, &some);
  ASSERT_NE(s, nullptr);
  QVGraphicSelectGetBoundingRect(s, &r);
  EXPECT_TRUE(r.left == some.left && r.top == some.top && r.right == some.right && r.bottom == some.bottom);
  EXPECT_EQ(QVGraphicSelectGetPageNum(s), 0);
  // This selection was not given to the document, so the test has to destroy it.
  QVGraphicSelectDestroy(s);
}

TEST_F(SelectTools, ADraggedRectangleBecomesTheBitmapSelection) {
  Show(PageFile(false));
  QVTool tool = QVSelectGraphicsToolGet();
  QVAppSetActiveTool(tool, 1);
  EXPECT_TRUE(Marked("SelectGraphics"));
  // Device y runs down and page y up, so the drag by (50, 40) from page point (30, 170) ends at
  // (80, 130).
  const auto [x, y] = Device(30, 170);
  Press(tool, x, y, {{10, 10}, {50, 40}});
  QVGraphicSelect s = Graphic();
  ASSERT_NE(s, nullptr);
  QSFixedRect r{};
  QVGraphicSelectGetBoundingRect(s, &r);
  // 100%: the device rectangle is the page rectangle turned upright.
  EXPECT_EQ(r.left, 30 << 16);
  EXPECT_EQ(r.top, 170 << 16);
  EXPECT_EQ(r.right, 80 << 16);
  EXPECT_EQ(r.bottom, 130 << 16);
  EXPECT_EQ(LastCursor(), 1000);
  // The frame: dashes of 2 units, 1 thick, around the 50 x 40 rectangle.
  fake.calls.clear();
  QVGraphicSelectDrawFrame(s);
  const std::regex piece("Port.FillRect\\([^,]+,\\((-?\\d+),(-?\\d+),(-?\\d+),(-?\\d+)\\)\\)");
  int left = 1 << 20, top = 1 << 20, right = -(1 << 20), bottom = -(1 << 20), pieces = 0;
  for (const std::string &call : fake.CallsTo("Port.FillRect")) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(call, m, piece)) << call;
    const int l = std::stoi(m[1]), t = std::stoi(m[2]), r = std::stoi(m[3]), b = std::stoi(m[4]);
    // A piece is one unit thick and at most two long, either upright or lying.
    EXPECT_TRUE((r - l == 1 && b - t <= 2) || (b - t == 1 && r - l <= 2)) << call;
    left = std::min(left, l), top = std::min(top, t), right = std::max(right, r), bottom = std::max(bottom, b);
    pieces++;
  }
  EXPECT_EQ(right - left, 50);
  EXPECT_EQ(bottom - top, 40);
  // About half of the 180 units of border are drawn.
  EXPECT_GE(pieces, 40);
  // A rectangle of no width selects nothing, and the old selection is gone.
  Press(tool, x, y, {{0, 20}, {0, 40}});
  // -1 is the type reported when there is no selection.
  EXPECT_EQ(QVDocGetSelectionType(doc), (QSAtom)-1);
}

TEST_F(SelectTools, SelectAllTakesTheMarksAndCopyDrawsThemOffscreen) {
  Show(PageFile(false));
  QVAppSetActiveTool(QVSelectGraphicsToolGet(), 1);
  ASSERT_TRUE(QVDocCanSelectAll(doc));
  QVDocSelectAll(doc);
  QVGraphicSelect s = Graphic();
  ASSERT_NE(s, nullptr);
  QSFixedRect r{}, box{};
  QVGraphicSelectGetBoundingRect(s, &r);
  PDPageGetBBox(QVPageViewGetPage(pv), &box);
  // Select All takes the box of the page's marks exactly as PDPageGetBBox gives it; the checks
  // after this one show that it is the grey rectangle.
  EXPECT_TRUE(r.left == box.left && r.top == box.top && r.right == box.right && r.bottom == box.bottom);
  // The grey box (give or take a unit), not the page.
  EXPECT_NEAR(r.left, 40 << 16, 1 << 16);
  EXPECT_NEAR(r.right, 100 << 16, 1 << 16);
  EXPECT_NEAR(r.top, 80 << 16, 1 << 16);

  QVOffscreenProcs procs{sizeof procs, NewOff, DrawOff, FlushOff, DeleteOff};
  QVOffscreenSetPlatProcs(&procs);
  QSDevRect d{};
  // The picture is to be made and drawn for this device rectangle. The 65536 in the expected log
  // is 1.0 in 16.16, the 100% zoom.
  QVPageViewRectToDevice(pv, &r, &d);
  QVSelectionServer server = QVDocGetSelectionServerByType(QSAtomFromString("Bitmap"));
  ASSERT_TRUE(server->CanCopy(doc, s));
  EXPECT_TRUE(server->Copy(doc, s));
  EXPECT_EQ(gOffscreen,
            (std::vector<std::string>{"new" + RectText(&d) + "0", "draw" + RectText(&d) + "65536", "flush", "delete"}));
  // A failing picture is reported for copying and deleted all the same.
  gOffscreen.clear();
  fake.calls.clear();
  procs.FlushOffscreen = FlushOffRaises;
  // The table is handed over again after each change, so the test doesn't depend on whether the
  // viewer keeps the pointer or a copy.
  QVOffscreenSetPlatProcs(&procs);
  EXPECT_FALSE(server->Copy(doc, s));
  // The flush raised and the deletion still ran, so the picture isn't leaked when copying fails.
  EXPECT_EQ(gOffscreen.back(), "delete");
  EXPECT_FALSE(fake.CallsTo("Sys.GetErrorTextByNumber(16,").empty());
  // Without a way to make a picture nothing is copied.
  procs.NewOffscreen = nullptr;
  QVOffscreenSetPlatProcs(&procs);
  EXPECT_FALSE(server->Copy(doc, s));
  EXPECT_FALSE(server->Copy(doc, nullptr));
  // Puts the fixture's table back, as procs is a local that ends with the test.
  QVOffscreenSetPlatProcs(&fake.offscreen);
}

TEST_F(SelectTools, TheSelectToolsModeFollowsTheKeysAndTheLanguage) {
  Show(PageFile(false));
  QVTool tool = QVSelectToolGet();
  QVAppSetActiveTool(tool, 1);
  EXPECT_TRUE(Marked("SelectText"));
  EXPECT_EQ(QVSelectToolGetMode(), QVSelectModeText);
  struct Case {
    // Ctrl makes the drag a rectangle. Alt matters in one case, together with Ctrl under the
    // language JPN, where the mode becomes the marked rectangle; with ENU the same keys give the
    // plain one, and Alt alone under JPN stays with text.
    QSUns16 keys;
    const char *language;
    QSInt32 mode, cursor;
  };
  const Case cases[] = {
      {0, "JPN", QVSelectModeText, 1011},
      {QVModCtrl, "ENU", QVSelectModeRect, 1001},
      {QVModCtrl | QVModAlt, "ENU", QVSelectModeRect, 1001},
      {QVModCtrl | QVModAlt, "JPN", QVSelectModeMarkedRect, 1213},
      {QVModAlt, "JPN", QVSelectModeText, 1011},
  };
  // Static, so that the lambda can read it without a capture and still be a plain function
  // pointer.
  static std::string language;
  fake.shell.GetLanguageCode = [](char *buffer, QSInt32 size) {
    std::snprintf(buffer, (size_t)size, "%s", language.c_str());
  };
  const auto [x, y] = Device(100, 100);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.keys) + c.language);
    language = c.language;
    fake.calls.clear();
    fake.answers["Sys.GetModifiers"] = c.keys;
    QVToolDispatchAdjustCursor(tool, pv, x, y);
    fake.answers["Sys.GetModifiers"] = 0;
    EXPECT_EQ(QVSelectToolGetMode(), c.mode);
    EXPECT_EQ(LastCursor(), c.cursor);
  }
  // Outside the page: the arrow.
  const auto [ox, oy] = Device(-5, 100);
  QVToolDispatchAdjustCursor(tool, pv, ox, oy);
  EXPECT_EQ(LastCursor(), 0);
  // Activating goes back to the text mode.
  QVAppSetActiveTool(QVHandToolGet(), 1);
  QVAppSetActiveTool(tool, 1);
  EXPECT_EQ(QVSelectToolGetMode(), QVSelectModeText);
}

TEST_F(SelectTools, ATextDragExtendsOnlyOnItsPageInTheSinglePageLayout) {
  Show(PageFile(true, 2));
  QVSelectToolSetTextTracker(Track);
  QVTool tool = QVSelectToolGet();
  QVAppSetActiveTool(tool, 1);
  const auto [x, y] = Device(25, 145);
  Press(tool, x, y, {{5, 0}});
  ASSERT_EQ(gTracks.size(), 1u);
  EXPECT_EQ(gTracks[0].x, x);
  EXPECT_EQ(gTracks[0].existing, nullptr);
  auto *first = static_cast<PDTextSelect>(QVDocGetSelectionIfType(doc, TextType()));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(WordsOf(first), "alpha beta gamma");
  struct Case {
    QSInt32 flags, layout;
    bool extends;
  };
  // Bit 1 of the click flags asks for extending; the case with 3 shows that the bit counts and not
  // the whole value. In the one-column layout the same flag starts a new selection.
  const Case cases[] = {{1, QVLayoutSinglePage, true},
                        {0, QVLayoutSinglePage, false},
                        {1, QVLayoutOneColumn, false},
                        {3, QVLayoutSinglePage, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + " " + std::to_string(c.layout));
    QVPageViewSetLayoutMode(pv, c.layout);
    QVPageViewApplyLayout(pv, c.layout == QVLayoutSinglePage ? 0 : 1);
    ASSERT_EQ(QVPageViewGetLayoutMode(pv), c.layout);
    // Looked up in each round, since the press before has put a new selection in place.
    auto *before = static_cast<PDTextSelect>(QVDocGetSelectionIfType(doc, TextType()));
    ASSERT_NE(before, nullptr);
    gTracks.clear();
    Press(tool, x, y, {{5, 0}}, 0, c.flags);
    ASSERT_EQ(gTracks.size(), 1u);
    // Compared as an address only: the press may have replaced that selection, and TextLosing
    // freed it, by now.
    EXPECT_EQ(gTracks[0].existing, c.extends ? before : nullptr);
    EXPECT_NE(QVDocGetSelectionIfType(doc, TextType()), nullptr);
  }
}

// Each word's box as pdftotext gives it: a Ctrl rectangle inside it
// selects that word alone, in both rectangle modes.
TEST_F(SelectTools, ACtrlRectangleSelectsTheWordsPdftotextFindsThere) {
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("pdftotext");
  const std::string ps =
      folder.Write("words.ps",
                   "%!PS\n<< /PageSize [200 200] >> setpagedevice\n/Courier findfont 12 scalefont setfont\n"
                   "20 150 moveto (alpha beta gamma) show 20 120 moveto (delta epsilon) show showpage\n");
  const std::string pdf = folder / "words.pdf";
  ASSERT_EQ(qstest::RunCommand("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" +
                               qstest::ShellQuote(pdf) + " " + qstest::ShellQuote(ps)),
            0);
  const std::string boxes = qstest::CommandOutput("pdftotext -bbox " + qstest::ShellQuote(pdf) + " -");
  const std::regex word("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]+)<");
  // The matches point into boxes, so boxes must stay alive and unchanged as long as words is used.
  std::vector<std::smatch> words(std::sregex_iterator(boxes.begin(), boxes.end(), word), std::sregex_iterator());
  ASSERT_EQ(words.size(), 5u) << boxes;
  Show(folder.Read("words.pdf"));
  QVTool tool = QVSelectToolGet();
  QVAppSetActiveTool(tool, 1);
  for (const std::smatch &m : words) {
    SCOPED_TRACE(m[5].str());
    // pdftotext measures down from the top of the 200-unit page.
    const double left = std::stod(m[1]), top = 200 - std::stod(m[2]), right = std::stod(m[3]),
                 bottom = 200 - std::stod(m[4]);
    // Two units inside the word's box on each side, to stay clear of its neighbours after
    // rounding. In 12-point Courier "alpha" is 5 x 7.2 = 36 wide from x = 20, so its rectangle
    // runs from about 22 to 54.
    const auto [x, y] = Device((int)left + 2, (int)top - 2);
    const auto [x2, y2] = Device((int)right - 2, (int)bottom + 2);
    for (QSUns16 keys : {(QSUns16)QVModCtrl, (QSUns16)(QVModCtrl | QVModAlt)}) {
      Press(tool, x, y, {{2, 2}, {x2 - x, y2 - y}}, keys);
      auto *s = static_cast<PDTextSelect>(QVDocGetSelectionIfType(doc, TextType()));
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(WordsOf(s), m[5].str());
      EXPECT_EQ(LastCursor(), 1001);
    }
  }
  // Nothing under the rectangle: no selection.
  const auto [ex, ey] = Device(150, 30);
  Press(tool, ex, ey, {{5, 5}, {10, 10}}, QVModCtrl);
  EXPECT_EQ(QVDocGetSelectionType(doc), (QSAtom)-1);
}

TEST_F(SelectTools, WithoutTheCopyRightBothToolsShowTheArrowAndSelectNothing) {
  QS_REQUIRE_TOOL("qpdf");
  const std::string plain = folder.Write("plain.pdf", PageFile(true));
  const std::string locked = folder / "locked.pdf";
  // The user password is empty, so the file opens without a prompt, and --extract=n withholds the
  // copy right, the 16 asked for below.
  ASSERT_EQ(qstest::RunCommand("qpdf --allow-weak-crypto --encrypt '' owner 40 --extract=n -- " +
                               qstest::ShellQuote(plain) + " " + qstest::ShellQuote(locked)),
            0);
  Show(folder.Read("locked.pdf"));
  ASSERT_FALSE(QVDocHasPermission(doc, 16));
  // The tracker is set on purpose: an empty gTracks then means that the tool didn't call it.
  QVSelectToolSetTextTracker(Track);
  const auto [x, y] = Device(25, 145);
  for (QVTool tool : {QVSelectToolGet(), QVSelectGraphicsToolGet()}) {
    QVAppSetActiveTool(tool, 1);
    fake.calls.clear();
    QVToolDispatchAdjustCursor(tool, pv, x, y);
    EXPECT_EQ(LastCursor(), 0);
    gTracks.clear();
    const auto at = Screen(x, y);
    gScript.points = {{at.first + 30, at.second + 30}};
    gScript.next = 0;
    // The press is spelled out here instead of using Press, because its result is checked: the
    // click counts as handled although it selects nothing.
    EXPECT_TRUE(QVToolDispatchClick(tool, pv, x, y, 0, 1));
    EXPECT_TRUE(gTracks.empty());
    EXPECT_EQ(QVDocGetSelectionType(doc), (QSAtom)-1);
  }
}

}  // namespace
