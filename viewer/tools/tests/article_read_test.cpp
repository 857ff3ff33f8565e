// Reading articles in the page view: the zoom that fits a bead across, the
// screen steps with their arrow, the jumps between beads and pages, the
// view given back at either end, the Hand tool's bead clicks and cursors,
// the arrow's blinks and the displayed titles.
#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "doc_priv.h"
#include "pd_action.h"
#include "pd_doc.h"
#include "pd_thread.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_test_tools.h"
#include "qs_time.h"
#include "qv_app.h"
#include "qv_article_read.h"
#include "qv_builtin_tools.h"
#include "qv_edit_records.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_prefs.h"
#include "qv_tool.h"
#include "tools_app_fixture.h"

namespace {

using qvtools_test::ToolsApp;

// Two pages: "Columns" runs down two columns of page 1 and across the top
// of page 2; two untitled threads follow, one whose beads have no page and
// one whose ring loops without coming back to its first bead.
std::string ArticlesFile() {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R /Threads [10 0 R 11 0 R 12 0 R 13 0 R] >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /B [20 0 R 21 0 R] >>");
  b.Add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /B [22 0 R 23 0 R] >>");
  b.Add(10, "<< /Type /Thread /F 20 0 R /I << /Title (Columns) >> >>");
  b.Add(11, "<< /Type /Thread /F 23 0 R >>");
  b.Add(12, "<< /Type /Thread /F 24 0 R /I << >> >>");
  b.Add(13, "<< /Type /Thread /F 26 0 R >>");
  b.Add(20, "<< /Type /Bead /T 10 0 R /N 21 0 R /V 22 0 R /P 3 0 R /R [72 100 300 720] >>");
  b.Add(21, "<< /Type /Bead /T 10 0 R /N 22 0 R /V 20 0 R /P 3 0 R /R [310 100 540 720] >>");
  b.Add(22, "<< /Type /Bead /T 10 0 R /N 20 0 R /V 21 0 R /P 4 0 R /R [72 400 540 720] >>");
  b.Add(23, "<< /Type /Bead /T 11 0 R /N 23 0 R /V 23 0 R /P 4 0 R /R [72 100 540 380] >>");
  b.Add(24, "<< /Type /Bead /T 12 0 R /N 25 0 R /V 25 0 R /R [72 100 540 380] >>");
  b.Add(25, "<< /Type /Bead /T 12 0 R /N 24 0 R /V 24 0 R /R [72 100 540 380] >>");
  b.Add(26, "<< /Type /Bead /T 13 0 R /N 27 0 R /V 28 0 R /R [72 100 540 380] >>");
  b.Add(27, "<< /Type /Bead /T 13 0 R /N 28 0 R /V 26 0 R /R [72 100 540 380] >>");
  b.Add(28, "<< /Type /Bead /T 13 0 R /N 27 0 R /V 27 0 R /R [72 100 540 380] >>");
  return b.Build();
}

// The same columns as pdfmark makes them, through Ghostscript.
const char *const kArticlesPs =
    "%!PS\n/Times-Roman findfont 12 scalefont setfont\n"
    "72 700 moveto (Columns) show\n"
    "[ /Title (Columns) /Page 1 /Rect [72 100 300 720] /ARTICLE pdfmark\n"
    "[ /Title (Columns) /Page 1 /Rect [310 100 540 720] /ARTICLE pdfmark\nshowpage\n"
    "72 700 moveto (Page two) show\n"
    "[ /Title (Columns) /Page 2 /Rect [72 400 540 720] /ARTICLE pdfmark\n"
    "[ /Title (Notes) /Page 2 /Rect [72 100 540 380] /ARTICLE pdfmark\nshowpage\n";

struct Polygon {
  std::vector<int> x, y;
};
std::vector<Polygon> gPolygons;
void QSCALL CapturePolygon(QVPort, const QSInt16 *x, const QSInt16 *y, QSInt32 count) {
  Polygon p;
  for (QSInt32 i = 0; i < count; i++) p.x.push_back(x[i]), p.y.push_back(y[i]);
  gPolygons.push_back(p);
}
// Positions of the mouse in the view's visible area while the button is
// down.
std::vector<std::pair<int, int>> gMoves;
size_t gNextMove;
QSBool QSCALL StillDown(void) { return gNextMove < gMoves.size(); }
void QSCALL MousePosition(QVView, QSInt16 *x, QSInt16 *y) {
  const size_t i = gNextMove < gMoves.size() ? gNextMove++ : gMoves.size() - 1;
  *x = (QSInt16)gMoves[i].first;
  *y = (QSInt16)gMoves[i].second;
}

// A clock that moves one tick on every reading.
QSUns32 gMs;
QSUns32 QSCALL FakeClock(void) { return gMs += 16; }

class Articles : public ToolsApp {
 protected:
  QVDoc doc = nullptr;
  QVPageView pv = nullptr;

  void SetUp() override {
    ToolsApp::SetUp();
    fake.uiStrings[199] = "Article %d";
  }
  void TearDown() override {
    QVAppSetPreference(qvpThreadIndicator, 180);
    ToolsApp::TearDown();
  }
  void Show(const std::string &bytes) {
    doc = Open("articles.pdf", bytes);
    ASSERT_NE(doc, nullptr);
    pv = QVDocGetPageView(doc);
    ASSERT_NE(pv, nullptr);
    QVPageViewZoomTo(pv, QVZoomNoVary, 0x10000);
    QVPageViewScrollTo(pv, 0, 0);
  }
  PDDoc Pd() { return QVDocGetPDDoc(doc); }
  QSDevRect Aperture() {
    QSDevRect a{};
    QVPageViewGetAperture(pv, &a);
    return a;
  }
  QSDevRect Bead() {
    QSDevRect r{};
    QVPageViewGetBeadRect(pv, QVPageViewGetCurrentBead(pv), &r);
    return r;
  }
  QSInt32 BeadIndex() { return PDBeadGetIndex(QVPageViewGetCurrentBead(pv)); }
  void Keyed(QSUns16 modifiers, bool down) {
    fake.answers["Sys.GetModifiers"] = modifiers;
    down ? QVPageViewReadPageDown(pv) : QVPageViewReadPageUp(pv);
    fake.answers["Sys.GetModifiers"] = 0;
  }
  QSInt32 Cursor(QSInt32 x, QSInt32 y, QSUns16 modifiers) {
    fake.calls.clear();
    fake.answers["Sys.GetModifiers"] = modifiers;
    QVToolDispatchAdjustCursor(QVHandToolGet(), pv, x, y);
    fake.answers["Sys.GetModifiers"] = 0;
    const std::string last = fake.CallsTo("Sys.GetStandardCursor").back();
    return std::atoi(last.c_str() + last.find('(') + 1);
  }
  // A Hand click without movement at a device point.
  void Click(QSInt32 x, QSInt32 y, QSUns16 modifiers = 0) {
    fake.answers["Sys.GetModifiers"] = modifiers;
    QVToolDispatchClick(QVHandToolGet(), pv, x, y, 0, 1);
    fake.answers["Sys.GetModifiers"] = 0;
  }

  // Reads "Columns" from its start to its end with Page Down: each step
  // either scrolls by the window less 16 with the arrow 5 below the old
  // bottom, or shows the next bead from its top; at the end the view of
  // before comes back.
  void ReadColumnsThrough() {
    QSInt32 x0 = 0, y0 = 0;
    QVPageViewGetOrigin(pv, &x0, &y0);
    const QSInt32 index = QVDocFindArticleByTitle(doc, "Columns");
    ASSERT_GE(index, 0);
    QVDocReadArticleByTitle(doc, "Columns");
    ASSERT_EQ(QVPageViewGetArticleIndex(pv), index);
    EXPECT_EQ(BeadIndex(), 0);
    std::vector<QSInt32> pagesOfBeads = {QVPageViewGetPageNum(pv)};
    for (int step = 0; step < 200 && QVPageViewGetArticleIndex(pv) != -1; step++) {
      const QSDevRect a = Aperture(), bead = Bead();
      // The bead fits across at most, and starts at the top.
      EXPECT_LE(bead.right - bead.left, a.right - a.left + 1);
      const QSInt32 before = BeadIndex();
      QSInt32 ox = 0, oy = 0;
      QVPageViewGetOrigin(pv, &ox, &oy);
      Keyed(0, true);
      if (QVPageViewGetArticleIndex(pv) == -1) break;
      QSInt16 ax = 0, ay = 0;
      ASSERT_TRUE(QVPageViewGetThreadIndicator(pv, &ax, &ay));
      if (BeadIndex() == before) {
        ASSERT_LT(a.bottom, bead.bottom) << "a step inside a bead whose end was in view";
        QSInt32 nx = 0, ny = 0;
        QVPageViewGetOrigin(pv, &nx, &ny);
        EXPECT_EQ(nx, ox);
        // Scrolled by the window less 16, or up to the end of the page.
        EXPECT_TRUE(ny - oy == (a.bottom - a.top) - 16 || Aperture().bottom >= bead.bottom) << ny - oy;
        EXPECT_EQ(ax, bead.left);
        EXPECT_EQ(ay, a.bottom + 5);
      } else {
        ASSERT_EQ(BeadIndex(), before + 1);
        const QSDevRect shown = Bead(), now = Aperture();
        EXPECT_EQ(now.top, shown.top);
        EXPECT_LE(std::abs((now.left + now.right) - (shown.left + shown.right)), 2);
        EXPECT_EQ(ax, shown.left);
        EXPECT_EQ(ay, shown.top + 5);
        pagesOfBeads.push_back(QVPageViewGetPageNum(pv));
      }
    }
    EXPECT_EQ(QVPageViewGetArticleIndex(pv), -1);
    EXPECT_EQ(pagesOfBeads, (std::vector<QSInt32>{0, 0, 1}));
    QSInt32 x1 = 0, y1 = 0;
    QVPageViewGetOrigin(pv, &x1, &y1);
    EXPECT_EQ(QVPageViewGetPageNum(pv), 0);
    EXPECT_EQ(QVPageViewGetZoom(pv), 0x10000);
    EXPECT_EQ(x1, x0);
    EXPECT_EQ(y1, y0);
  }
};

TEST_F(Articles, PageDownReadsTheColumnsThroughAndGivesTheViewBack) {
  Show(ArticlesFile());
  ReadColumnsThrough();
}

TEST_F(Articles, PdfmarkArticlesFromGhostscriptReadTheSameWay) {
  QS_REQUIRE_TOOL("gs");
  const std::string ps = folder.Write("columns.ps", kArticlesPs);
  const std::string pdf = folder / "gs-columns.pdf";
  ASSERT_EQ(qstest::RunCommand("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" +
                               qstest::ShellQuote(pdf) + " " + qstest::ShellQuote(ps)),
            0);
  ASSERT_TRUE(qstest::QpdfAccepts(pdf));
  Show(folder.Read("gs-columns.pdf"));
  // The titled articles only: Ghostscript names each.
  std::vector<std::string> titles;
  QVDocEnumArticles(
      doc,
      [](PDThread, QSInt32, const char *title, void *out) -> QSBool {
        static_cast<std::vector<std::string> *>(out)->push_back(title);
        return 1;
      },
      &titles);
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Columns", "Notes"}));
  ReadColumnsThrough();
}

TEST_F(Articles, AWideBeadLowersTheThreadZoomToFitExactly) {
  Show(ArticlesFile());
  QVDocReadArticleByTitle(doc, "Columns");
  const QSDevRect a = Aperture(), bead = Bead();
  const QSInt32 aw = a.right - a.left;
  // 228 units at 800% do not fit: the zoom becomes 8 x aw / 1824.
  const QSFixed expected = QSFixedDivide(QSFixedMultiply(0x80000, aw << 16), (228 * 8) << 16);
  EXPECT_EQ(QVPageViewGetZoom(pv), expected);
  EXPECT_LE(std::abs((bead.right - bead.left) - aw), 1);
  // A narrow preference keeps its zoom.
  QVAppSetPreference(qvpDefaultMaxThreadZoom, 0x8000);
  QVPageViewSetArticleIndex(pv, -1);
  QVDocReadArticleByTitle(doc, "Columns");
  EXPECT_EQ(QVPageViewGetZoom(pv), 0x8000);
  QVAppSetPreference(qvpDefaultMaxThreadZoom, 0x80000);
}

TEST_F(Articles, PageUpStepsBackAndCtrlRestartsOrLeaves) {
  Show(ArticlesFile());
  const QSInt32 index = QVDocFindArticleByTitle(doc, "Columns");
  // Page Up at the first bead's top: the view of before.
  QVDocReadArticleByTitle(doc, "Columns");
  Keyed(0, false);
  EXPECT_EQ(QVPageViewGetArticleIndex(pv), -1);
  EXPECT_EQ(QVPageViewGetZoom(pv), 0x10000);

  // To the second bead, then back: the first bead's end is shown.
  QVDocReadArticleByTitle(doc, "Columns");
  for (int i = 0; i < 50 && BeadIndex() == 0; i++) Keyed(0, true);
  ASSERT_EQ(BeadIndex(), 1);
  Keyed(0, false);
  EXPECT_EQ(BeadIndex(), 0);
  EXPECT_EQ(Aperture().bottom, Bead().bottom);
  // Page Up inside a bead scrolls up by the window less 16.
  QSInt32 ox = 0, oy = 0, nx = 0, ny = 0;
  QVPageViewGetOrigin(pv, &ox, &oy);
  const QSDevRect a = Aperture();
  Keyed(0, false);
  QVPageViewGetOrigin(pv, &nx, &ny);
  EXPECT_EQ(oy - ny, (a.bottom - a.top) - 16);

  // Ctrl with Page Down starts over at the first bead; Ctrl with Page Up
  // leaves the article.
  for (int i = 0; i < 50 && BeadIndex() == 0; i++) Keyed(0, true);
  ASSERT_EQ(BeadIndex(), 1);
  Keyed(QVModCtrl, true);
  EXPECT_EQ(QVPageViewGetArticleIndex(pv), index);
  EXPECT_EQ(BeadIndex(), 0);
  EXPECT_EQ(Aperture().top, Bead().top);
  Keyed(QVModCtrl, false);
  EXPECT_EQ(QVPageViewGetArticleIndex(pv), -1);
  EXPECT_EQ(QVPageViewGetZoom(pv), 0x10000);
}

TEST_F(Articles, TheHandClicksBeadsAndItsCursorTellsWhatAClickDoes) {
  Show(ArticlesFile());
  const QSInt32 index = QVDocFindArticleByTitle(doc, "Columns");
  // The second column's middle at 100%, and the margin outside the beads.
  const QSFixedPoint inSecond{420 << 16, 400 << 16}, margin{20 << 16, 400 << 16};
  QSInt16 bx = 0, by = 0, mx = 0, my = 0;
  QVPageViewPointToDevice(pv, &inSecond, &bx, &by);
  QVPageViewPointToDevice(pv, &margin, &mx, &my);
  PDBead found = LymObjGetNull();
  ASSERT_TRUE(QVPageViewFindBeadAtPoint(pv, bx, by, &found));
  EXPECT_EQ(PDBeadGetIndex(found), 1);
  EXPECT_FALSE(QVPageViewFindBeadAtPoint(pv, mx, my, &found));
  EXPECT_EQ(Cursor(mx, my, 0), 1002);
  EXPECT_EQ(Cursor(bx, by, 0), 1210);

  // A click on the bead reads from it.
  Click(bx, by);
  ASSERT_EQ(QVPageViewGetArticleIndex(pv), index);
  EXPECT_EQ(BeadIndex(), 1);
  EXPECT_EQ(Aperture().top, Bead().top);
  // While reading, any click reads on: here a screen down.
  QSInt32 ox = 0, oy = 0, nx = 0, ny = 0;
  QVPageViewGetOrigin(pv, &ox, &oy);
  const QSDevRect a = Aperture();
  EXPECT_EQ(Cursor(a.left + 1, a.top + 1, 0), 1202);
  EXPECT_EQ(Cursor(a.left + 1, a.top + 1, QVModShift), 1207);
  EXPECT_EQ(Cursor(a.left + 1, a.top + 1, QVModCtrl), 1209);
  Click(a.left + 1, a.top + 1);
  QVPageViewGetOrigin(pv, &nx, &ny);
  EXPECT_EQ(ny - oy, (a.bottom - a.top) - 16);
  EXPECT_EQ(BeadIndex(), 1);
  // Shift goes a step back; Ctrl starts the article over at its first bead
  Click(a.left + 1, a.top + 1, QVModShift);
  QVPageViewGetOrigin(pv, &nx, &ny);
  EXPECT_EQ(ny, oy);
  // (the view is saved anew, in the second bead) and Ctrl and Shift give
  // that view back.
  Click(a.left + 1, a.top + 1, QVModCtrl);
  EXPECT_EQ(BeadIndex(), 0);
  EXPECT_TRUE(QVPageViewArticleStartInView(pv));
  EXPECT_EQ(Cursor(a.left + 1, a.top + 1, QVModShift), 1209);
  Click(a.left + 1, a.top + 1, QVModCtrl | QVModShift);
  EXPECT_EQ(QVPageViewGetArticleIndex(pv), index);
  EXPECT_EQ(BeadIndex(), 1);
  QVPageViewGetOrigin(pv, &nx, &ny);
  EXPECT_EQ(ny, oy);
}

TEST_F(Articles, DraggingWhileReadingKeepsTheBeadInTheWindow) {
  Show(ArticlesFile());
  fake.sys.MouseStillDown = StillDown;
  fake.viewKinds[0].GetMousePosition = MousePosition;
  // A bead a little taller than the window: a drag (at most the way from
  // the press to the window's edge) can reach either end of it.
  QVAppSetPreference(qvpDefaultMaxThreadZoom, 0xD000);
  QVDocReadArticleByTitle(doc, "Columns");
  const QSDevRect bead = Bead();
  ASSERT_GT(bead.bottom - bead.top, Aperture().bottom - Aperture().top);
  ASSERT_LT(bead.bottom - bead.top, (Aperture().bottom - Aperture().top) * 3 / 2);
  struct Case {
    int dx, dy;
    bool toEnd;  // the bead's end comes to the window's bottom
  };
  // Up far: the page scrolls down until the bead's bottom is at the
  // window's bottom; down far: back until its top is at the window's top.
  // Sideways movement is dropped.
  const Case cases[] = {{40, -3000, true}, {-40, 3000, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dy);
    const QSDevRect a = Aperture();
    const QSInt32 x = (a.left + a.right) / 2, y = (a.top + a.bottom) / 2;
    QSInt32 ox = 0, oy = 0, nx = 0, ny = 0;
    QVPageViewGetOrigin(pv, &ox, &oy);
    const int sx = x + QVPageViewGetPageX(pv) - ox, sy = y + QVPageViewGetPageY(pv) - oy;
    // Past the slop first, then each move from the press point again.
    gMoves.clear();
    for (int i = 1; i <= 40; i++) gMoves.push_back({sx + c.dx * i / 40, sy + c.dy * i / 40});
    gNextMove = 0;
    QVToolDispatchClick(QVHandToolGet(), pv, x, y, 0, 1);
    QVPageViewGetOrigin(pv, &nx, &ny);
    EXPECT_EQ(nx, ox);
    const QSDevRect after = Aperture();
    if (c.toEnd)
      EXPECT_EQ(after.bottom, bead.bottom);
    else
      EXPECT_EQ(after.top, bead.top);
    // A drag is no click: the article is still read where it was.
    EXPECT_EQ(BeadIndex(), 0);
    EXPECT_EQ(QVPageViewGetArticleIndex(pv), 0);
  }
  QVAppSetPreference(qvpDefaultMaxThreadZoom, 0x80000);
}

TEST_F(Articles, AWholeArticleInViewHasBothEndsMarked) {
  Show(ArticlesFile());
  // The one-bead article of page 2 fits the window at 50%.
  QVAppSetPreference(qvpDefaultMaxThreadZoom, 0x8000);
  QVPageViewReadThread(pv, PDDocGetThread(Pd(), 1));
  ASSERT_EQ(QVPageViewGetArticleIndex(pv), 1);
  EXPECT_TRUE(QVPageViewArticleEndInView(pv));
  EXPECT_TRUE(QVPageViewArticleStartInView(pv));
  const QSDevRect a = Aperture();
  EXPECT_EQ(Cursor(a.left + 1, a.top + 1, 0), 1208);
  // Reading on ends it.
  Keyed(0, true);
  EXPECT_EQ(QVPageViewGetArticleIndex(pv), -1);
  EXPECT_FALSE(QVPageViewArticleEndInView(pv));
  QVAppSetPreference(qvpDefaultMaxThreadZoom, 0x80000);
}

TEST_F(Articles, PageDownPassesOverTheBeadsAlreadyInView) {
  Show(ArticlesFile());
  // At 50% both columns of page 1 are in the window: the next step goes to
  // the bead of page 2.
  QVAppSetPreference(qvpDefaultMaxThreadZoom, 0x8000);
  QVDocReadArticleByTitle(doc, "Columns");
  ASSERT_EQ(BeadIndex(), 0);
  QSDevRect second{};
  QVPageViewGetBeadRect(pv, PDBeadGetNext(QVPageViewGetCurrentBead(pv)), &second);
  const QSDevRect a = Aperture();
  ASSERT_TRUE(second.left >= a.left && second.right <= a.right && second.top >= a.top && second.bottom <= a.bottom);
  // The marks follow the beads in view to the second: not the end, and
  // the last bead looked at is not the first.
  EXPECT_FALSE(QVPageViewArticleEndInView(pv));
  EXPECT_FALSE(QVPageViewArticleStartInView(pv));
  Keyed(0, true);
  EXPECT_EQ(BeadIndex(), 2);
  EXPECT_EQ(QVPageViewGetPageNum(pv), 1);
  EXPECT_TRUE(QVPageViewArticleEndInView(pv));
  QVAppSetPreference(qvpDefaultMaxThreadZoom, 0x80000);
}

TEST_F(Articles, BeadsWithoutPagesAreReportedAndEndReading) {
  Show(ArticlesFile());
  // The second ring comes back to its start; the third loops elsewhere.
  // Each report is the article context's ("Sys.GetErrorTextByNumber(11");
  // a report may offer to silence warnings: they are let through again.
  for (QSInt32 thread : {2, 3}) {
    SCOPED_TRACE(thread);
    PDDocClearFlags(Pd(), PDDocSuppressErrors);
    fake.calls.clear();
    QVPageViewReadThread(pv, PDDocGetThread(Pd(), thread));
    EXPECT_EQ(QVPageViewGetArticleIndex(pv), -1);
    EXPECT_FALSE(fake.CallsTo("Sys.GetErrorTextByNumber(11,").empty());
    EXPECT_FALSE(fake.CallsTo("Alert.AlertBox").empty());
    EXPECT_EQ(QVPageViewGetPageNum(pv), 0);
  }
  // A bead of a thread the document does not list.
  PDDocClearFlags(Pd(), PDDocSuppressErrors);
  fake.calls.clear();
  QVPageViewReadFromBead(pv, LymObjGetNull());
  EXPECT_EQ(QVPageViewGetArticleIndex(pv), -1);
  EXPECT_FALSE(fake.CallsTo("Sys.GetErrorTextByNumber(11,").empty());
}

TEST_F(Articles, UntitledArticlesAreNumberedTwoWays) {
  Show(ArticlesFile());
  std::vector<std::string> titles;
  QVDocEnumArticles(
      doc,
      [](PDThread, QSInt32, const char *title, void *out) -> QSBool {
        static_cast<std::vector<std::string> *>(out)->push_back(title);
        return 1;
      },
      &titles);
  EXPECT_EQ(titles, (std::vector<std::string>{"Columns", "Article 2", "Article 3", "Article 4"}));
  EXPECT_EQ(QVDocFindArticleByTitle(doc, "Article 3"), 2);
  EXPECT_EQ(QVDocFindArticleByTitle(doc, "Article 1"), -1);
  EXPECT_EQ(QVDocFindArticleByTitle(doc, "columns"), -1);
  struct Case {
    QSInt32 thread;
    std::string title;
  };
  const Case cases[] = {{0, "Columns"}, {1, "Article 1"}, {2, "Article 2"}, {3, "Article 3"}};
  for (const Case &c : cases) {
    char buffer[100] = {0};
    EXPECT_EQ(QVDocGetArticleTitle(doc, PDDocGetThread(Pd(), c.thread), buffer, sizeof buffer),
              (QSInt32)c.title.size());
    EXPECT_EQ(std::string(buffer), c.title);
  }
  char small[4] = {0};
  EXPECT_EQ(QVDocGetArticleTitle(doc, PDDocGetThread(Pd(), 0), small, sizeof small), 3);
  EXPECT_STREQ(small, "Col");
  EXPECT_EQ(QVDocGetArticleTitle(doc, LymObjGetNull(), small, sizeof small), 0);
  // Reading by a title that no article has does nothing.
  QVDocReadArticleByTitle(doc, "Nothing");
  EXPECT_EQ(QVPageViewGetArticleIndex(pv), -1);
}

TEST_F(Articles, TheArrowBlinksAsThePreferenceSays) {
  Show(ArticlesFile());
  fake.port.FillPolygon = CapturePolygon;
  QSMillisecondProc old = QSSetMillisecondProc(FakeClock);
  auto back = QSScopeExit([&] { QSSetMillisecondProc(old); });
  struct Case {
    QSInt32 pref;
    size_t polygons;
    QSUns32 ticks;  // at least this many ticks spent
  };
  // 180: four drawings of style 1, 6 ticks apart. 2 | 3 << 3 | 2 << 7: two
  // drawings of the arrow and its inside. Style 0 draws nothing but waits.
  const Case cases[] = {{180, 4, 4 * 6}, {2 | 3 << 3 | 2 << 7, 4, 2 * 3}, {3 | 5 << 3, 0, 3 * 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pref);
    QVAppSetPreference(qvpThreadIndicator, c.pref);
    QVDocReadArticleByTitle(doc, "Columns");
    QSInt16 x = 0, y = 0;
    ASSERT_TRUE(QVPageViewGetThreadIndicator(pv, &x, &y));
    gPolygons.clear();
    const QSUns32 start = QSGetTicks();
    QVPageViewDrawThreadIndicator(pv);
    EXPECT_GE(QSGetTicks() - start, c.ticks);
    EXPECT_FALSE(QVPageViewGetThreadIndicator(pv, nullptr, nullptr));
    ASSERT_EQ(gPolygons.size(), c.polygons);
    // The arrow's corners from (x, y): (6, 6), (0, 12), (0, 0); inside it
    // (5, 6), (1, 11), (1, 2). The port closes each shape.
    auto from = [](const Polygon &p, const Polygon &origin) {
      std::vector<int> d;
      for (size_t i = 0; i < 3 && i < p.x.size(); i++)
        d.push_back(p.x[i] - origin.x[2]), d.push_back(p.y[i] - origin.y[2]);
      return d;
    };
    for (size_t i = 0; i < gPolygons.size(); i++) {
      const bool inner = (c.pref >> 7) == 2 && i % 2 == 1;
      const Polygon &outer = gPolygons[inner ? i - 1 : i];
      EXPECT_EQ(from(gPolygons[i], outer),
                inner ? (std::vector<int>{5, 6, 1, 11, 1, 2}) : (std::vector<int>{6, 6, 0, 12, 0, 0}));
    }
    // Shown once: the next drawing leaves it.
    gPolygons.clear();
    QVPageViewDrawThreadIndicator(pv);
    EXPECT_TRUE(gPolygons.empty());
    QVPageViewSetArticleIndex(pv, -1);
  }
}

// Threads in the catalog: a titled one and an untitled one; /Acts holds a
// Thread action on the untitled one and one with a B count.
std::string ThreadsFile(bool withThreads) {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, std::string("<< /Type /Catalog /Pages 2 0 R ") + (withThreads ? "/Threads [20 0 R 21 0 R] " : "") +
               "/Acts [<< /S /Thread /D 21 0 R /B 1 >>] >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /B [30 0 R 31 0 R] >>");
  b.Add(20, "<< /Type /Thread /F 30 0 R /I << /Title (Main story) >> >>");
  b.Add(21, "<< /Type /Thread /F 31 0 R >>");
  b.Add(30, "<< /Type /Bead /T 20 0 R /N 30 0 R /V 30 0 R /P 3 0 R /R [10 10 90 190] >>");
  b.Add(31, "<< /Type /Bead /T 21 0 R /N 31 0 R /V 31 0 R /P 3 0 R /R [110 10 190 190] >>");
  return b.Build();
}

struct Chooser {
  std::vector<std::string> entries;
  std::string title, preselected;
  const char *answer = nullptr;
  int calls = 0;
} gChooser;

QSInt16 QSCALL ChooseArticle(void *data) {
  auto *r = static_cast<QVListRequest *>(data);
  gChooser.calls++;
  gChooser.title = r->title ? r->title : "";
  gChooser.preselected = r->chosen ? r->chosen : "";
  EXPECT_EQ(r->fillMode, 1);
  r->enumerate(
      r->clientData,
      [](const char *text, void *list) -> QSBool {
        static_cast<std::vector<std::string> *>(list)->push_back(text);
        return 1;
      },
      &gChooser.entries);
  if (!gChooser.answer) return 1;
  if (r->chosen) QSMemFree(r->chosen);
  r->chosen = static_cast<char *>(QSMemAlloc(std::strlen(gChooser.answer) + 1));
  std::strcpy(r->chosen, gChooser.answer);
  return 0;
}

class ThreadAction : public ToolsApp {
 protected:
  QVDoc doc = nullptr;
  LymObj Act(QSInt32 i) {
    LymObj acts = LymDictGetValue(PDDocGetCatalog(QVDocGetPDDoc(doc)), QSAtomFromString("Acts"));
    return LymArrayGetElem(acts, i);
  }
  std::string Summary(LymObj action) {
    char text[64] = "";
    QVActionHandlerGetProcs(QVAppGetActionHandlerByType(QSAtomFromString("Thread")))
        ->GetSummary(nullptr, action, text, sizeof text, doc);
    return text;
  }
};

TEST_F(ThreadAction, PropertiesChooseAnArticleByItsDisplayedTitle) {
  fake.uiStrings[199] = "Article %d";
  fake.uiStrings[340] = "Article: ";
  fake.uiStrings[357] = "Choose article";
  fake.uiStrings[359] = "No articles";
  fake.dialog.ArticleTool = ChooseArticle;
  doc = Open("threads.pdf", ThreadsFile(true));
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(QVAppGetActiveDoc(), doc);
  PDDoc pd = QVDocGetPDDoc(doc);
  QVActionHandler thread = QVAppGetActionHandlerByType(QSAtomFromString("Thread"));
  QVActionHandlerProcs procs = QVActionHandlerGetProcs(thread);
  ASSERT_NE(procs->DoProperties, nullptr);
  LymObj action = Act(0);
  // The untitled article is shown by its number among the untitled ones.
  EXPECT_EQ(Summary(action), "Article: Article 1");

  // Cancelled: the list shows the displayed titles, the current one
  // preselected, and nothing changes.
  gChooser = {};
  procs->DoProperties(nullptr, action, doc);
  EXPECT_EQ(gChooser.calls, 1);
  EXPECT_EQ(gChooser.title, "Choose article");
  // The list numbers by position, the current title among the untitled.
  EXPECT_EQ(gChooser.entries, (std::vector<std::string>{"Main story", "Article 2"}));
  EXPECT_EQ(gChooser.preselected, "Article 1");
  EXPECT_TRUE(PDThreadEqual(PDThreadActionGetThread(action, pd), PDDocGetThread(pd, 1)));

  // Chosen: D becomes that thread and the bead count goes.
  gChooser = {};
  gChooser.answer = "Article 2";
  procs->DoProperties(nullptr, action, doc);
  EXPECT_TRUE(PDThreadEqual(PDThreadActionGetThread(action, pd), PDDocGetThread(pd, 1)));
  EXPECT_FALSE(LymDictHasKey(action, QSAtomFromString("B")));
  gChooser = {};
  gChooser.answer = "Main story";
  procs->DoProperties(nullptr, action, doc);
  EXPECT_TRUE(PDThreadEqual(PDThreadActionGetThread(action, pd), PDDocGetThread(pd, 0)));
  EXPECT_FALSE(LymDictHasKey(action, QSAtomFromString("B")));
  EXPECT_FALSE(LymDictHasKey(action, QSAtomFromString("F")));
  EXPECT_EQ(Summary(action), "Article: Main story");

  // A title no article has changes nothing.
  gChooser = {};
  gChooser.answer = "Article 7";
  procs->DoProperties(nullptr, action, doc);
  EXPECT_TRUE(PDThreadEqual(PDThreadActionGetThread(action, pd), PDDocGetThread(pd, 0)));
  EXPECT_TRUE(fake.CallsTo("Alert.").empty());
}

TEST_F(ThreadAction, PropertiesWithoutArticlesOnlyAlert) {
  fake.uiStrings[359] = "No articles";
  fake.dialog.ArticleTool = ChooseArticle;
  gChooser = {};
  doc = Open("bare.pdf", ThreadsFile(false));
  ASSERT_NE(doc, nullptr);
  LymObj action = Act(0);
  QVActionHandler thread = QVAppGetActionHandlerByType(QSAtomFromString("Thread"));
  QVActionHandlerGetProcs(thread)->DoProperties(nullptr, action, doc);
  EXPECT_EQ(gChooser.calls, 0);
  EXPECT_EQ(fake.CallsTo("Alert.").size(), 1u);
  EXPECT_TRUE(LymDictHasKey(action, QSAtomFromString("B")));
}

}  // namespace
