// The thumbnail pane in a document window: the scale and the grid, labels,
// the picture kinds, drawing passes that resume, the page box, clicks and
// drags, the cursor, dropped files, and a real file's thumbnail beside
// pdftoppm.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "doc_priv.h"
#include "pd_insert.h"
#include "qs_notify.h"
#include "qs_test_raster.h"
#include "qs_test_tools.h"
#include "qs_time.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_rect.h"
#include "qv_selection.h"
#include "qv_sys.h"
#include "qv_thumb_pane.h"
#include "tools_app_fixture.h"

namespace {

using qvtools_test::ToolsApp;

using qvtools_test::gMouse;
using qvtools_test::MousePosition;
using qvtools_test::StillDown;
// Six pixels a character, eleven high.
void QSCALL Measure(QVPort, const char *, QSInt32 length, QSInt32 *width, QSInt32 *height) {
  if (width) *width = 6 * length;
  if (height) *height = 11;
}

QSUns32 gMs = 16000;
QSUns32 gStep;  // added on every reading of the clock
QSUns32 QSCALL Clock(void) { return gMs += gStep; }

// Pages of the given sizes; a page with a thumbnail gets a 5 x 4 RGB one.
std::string SizedPages(const std::vector<std::pair<int, int>> &sizes, int thumbPage = -1) {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  int next = 3;
  for (size_t i = 0; i < sizes.size(); i++) {
    const int number = next++;
    kids += std::to_string(number) + " 0 R ";
    std::string thumb;
    if ((int)i == thumbPage) {
      const int t = 1000;
      b.Add(t, "<< /Width 5 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length 60 >>\nstream\n" +
                   std::string(60, '\x40') + "\nendstream");
      thumb = " /Thumb 1000 0 R";
    }
    b.Add(number, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(sizes[i].first) + " " +
                      std::to_string(sizes[i].second) + "]" + thumb + " >>");
  }
  b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(sizes.size()) + " >>");
  return b.Build();
}

std::vector<std::pair<int, int>> Squares(int count, int side) {
  return std::vector<std::pair<int, int>>(count, {side, side});
}

class ThumbPane : public ToolsApp {
 protected:
  QVDoc doc = nullptr;
  QVPageView pv = nullptr;
  QVThumbPane pane = nullptr;
  QVThumbPaneState *st = nullptr;
  QSMillisecondProc oldClock = nullptr;

  void SetUp() override {
    ToolsApp::SetUp();
    // Pages without thumbnails show grey unless a test turns drawing them on.
    QVAppSetPreference(qvpDrawMissingThumbs, 0);
    gMouse.points.clear();
    gMouse.next = 0;
    gStep = 0;
    oldClock = QSSetMillisecondProc(Clock);
    fake.sys.MouseStillDown = StillDown;
    fake.viewKinds[0].GetMousePosition = MousePosition;
    fake.port.MeasureText = Measure;
  }
  void TearDown() override {
    if (doc) QVDocClearSelection(doc, 0);
    QVAppSetPreference(qvpDrawMissingThumbs, 0);
    QVAppSetPreference(qvpThumbViewScale, 0x2000);
    ToolsApp::TearDown();
    QSSetMillisecondProc(oldClock);
  }

  // The document in its window with the thumbnail pane shown, width pixels
  // wide.
  void Show(const std::string &bytes, int width = 230, int height = 400) {
    const std::string path = folder.Write("thumbs.pdf", bytes);
    QVDocOpenParams params{};
    params.size = sizeof params;
    QSPathName name = QSPathFromCString(path.c_str());
    doc = QVDocOpenFromFileWithParams(name, nullptr, nullptr, &params);
    QSFileSysReleasePath(nullptr, name);
    ASSERT_NE(doc, nullptr);
    QVAppSetFrontDoc(doc);
    pv = QVDocGetPageView(doc);
    ASSERT_NE(pv, nullptr);
    QVDocSetViewMode(doc, 2);
    pane = QVThumbPaneOfDoc(doc);
    ASSERT_NE(pane, nullptr);
    st = reinterpret_cast<QVThumbPaneState *>(pane);
    Resize(width, height);
  }
  void Resize(int width, int height) {
    QVLongRect frame{0, 0, width, height};
    QVViewSetBounds(pane->view, &frame);
    QVViewSetSize(pane->view, (QSInt16)width, (QSInt16)height);
    ASSERT_EQ(pane->columns, std::max(1, width / (st->core.thumbWidth + 10)));
  }
  // One whole draw of the visible part.
  void DrawAll() {
    QVLongRect r{};
    QVViewGetBounds(pane->view, &r);
    QVViewCallDraw(pane->view, &r, nullptr, 0);
  }
  QSInt32 Kind(QSInt32 page, QVLongRect *picture = nullptr, QSFixed *boxScale = nullptr, QSFixed *drawScale = nullptr) {
    return QVThumbViewGetThumbInfo(pane, page, picture, nullptr, boxScale, nullptr, nullptr, drawScale);
  }
  QVLongRect Picture(QSInt32 page) {
    QVLongRect r{};
    Kind(page, &r);
    return r;
  }
  // Presses at a content point of the pane, the mouse passing through the
  // content offsets from it.
  void Press(QSInt32 x, QSInt32 y, const std::vector<std::pair<int, int>> &moves, QSUns16 flags = 0) {
    QSInt32 ox = 0, oy = 0;
    QVViewGetOrigin(pane->view, &ox, &oy);
    gMouse.points.clear();
    for (auto [dx, dy] : moves) gMouse.points.push_back({x + dx - ox, y + dy - oy});
    gMouse.next = 0;
    const QVViewClass *c = QVViewFindClass("QVThumbView");
    c->MouseDown(pane->view, x, y, 1, flags);
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const std::string &call : fake.CallsTo("Port.DrawText(")) {
      const size_t a = call.find('"'), b = call.find('"', a + 1);
      texts.push_back(call.substr(a + 1, b - a - 1));
    }
    return texts;
  }
};

TEST_F(ThumbPane, TheScaleIsClampedAndSetsTheCellSize) {
  struct Case {
    QSFixed scale;
    QSInt32 w, h;
  } const cases[] = {{1000, 20, 21},    {1638, 20, 21},    {0x2000, 100, 106},     {0x4000, 200, 212},
                     {65535, 800, 848}, {65536, 800, 848}, {0x7FFFFFFF, 800, 848}, {-5, 20, 21}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.scale);
    QVThumbSetScale(c.scale);
    QSInt32 w = 0, h = 0;
    QVThumbGetCellSize(&w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
  // The preference sets it, and open panes take the new cells.
  Show(SizedPages(Squares(6, 200)));
  QVAppSetPreference(qvpThumbViewScale, 0x1000);
  EXPECT_EQ(QVThumbGetScale(), 0x1000);
  EXPECT_EQ(pane->thumbWidth, 50);
  EXPECT_EQ(pane->thumbHeight, 53);
  EXPECT_EQ(pane->columns, 230 / 60);
  QVAppSetPreference(qvpThumbViewScale, 0x2000);
  EXPECT_EQ(pane->columns, 2);
  // With the columns unchanged, the current picture and its box still
  // follow the new scale.
  DrawAll();
  ASSERT_EQ(st->currentPage, 0);
  QVAppSetPreference(qvpThumbViewScale, 0x1C00);
  EXPECT_EQ(pane->columns, 2);
  EXPECT_EQ(qvtest::Text(st->currentPicture), qvtest::Text(Picture(0)));
  EXPECT_TRUE(QVLongRectIntersect(&st->pageBox, &st->currentPicture, nullptr));
  EXPECT_EQ(st->pageBoxScale, 0x1C00);
}

TEST_F(ThumbPane, TheGridPlacesCellsAndFindsPagesAtPoints) {
  Show(SizedPages(Squares(9, 200)));
  ASSERT_EQ(pane->columns, 2);
  QSInt32 x = 0, y = 0;
  QVThumbViewGetCellOrigin(pane, 5, &x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(113, 262));
  // Content grows with the rows: 5 rows of 131 and 10 more.
  QVLongRect content{};
  QVViewGetContentRect(pane->view, &content);
  EXPECT_EQ(content.bottom - content.top, 5 * 131 + 10);
  struct Case {
    QSInt32 x, y, page;
  } const cases[] = {
      {0, 0, 0},     {3, 10, 0},   {4, 10, 0},   {112, 10, 0},  {113, 10, 1},  {222, 10, 1},   {224, 10, 1},
      {5000, 10, 1}, {50, 131, 2}, {50, 130, 0}, {150, 262, 5}, {-20, -20, 0}, {150, 5000, 8},  // at most the last page
  };
  for (const Case &c : cases) EXPECT_EQ(QVThumbViewPageAtPoint(pane, c.x, c.y), c.page) << c.x << "," << c.y;
  // A 200-point page at 1/8 is a 25 x 25 picture centred in its cell,
  // the label 4 below it.
  QVLongRect pic{}, label{};
  EXPECT_EQ(QVThumbViewGetThumbInfo(pane, 5, &pic, &label, nullptr, nullptr, nullptr, nullptr), QVThumbKindGrey);
  const QVLongRect want{113 + 37 + 5, 262 + 40 + 4, 113 + 37 + 5 + 25, 262 + 40 + 4 + 25};
  EXPECT_EQ(qvtest::Text(pic), qvtest::Text(want));
  // " 6 " is 18 wide, the label 26.
  EXPECT_EQ(label.right - label.left, 26);
  EXPECT_EQ(label.top, pic.bottom + 4);
  EXPECT_EQ(label.bottom - label.top, 13);
  EXPECT_EQ(label.left, (pic.left + pic.right) / 2 - 13);
}

TEST_F(ThumbPane, LabelsHaveSpacesBelowAThousandAndACommaFromThen) {
  struct Case {
    QSInt32 n;
    const char *text;
  } const cases[] = {{1, " 1 "}, {7, " 7 "}, {999, " 999 "}, {1000, "1,000"}, {1234, "1,234"}, {20005, "20,005"}};
  for (const Case &c : cases) {
    char buffer[32];
    QVThumbFormatLabel(c.n, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.text);
  }
  // Drawn: page 998 (0-based) shows " 999 ", page 999 "1,000".
  Show(SizedPages(Squares(2, 200)));
  fake.calls.clear();
  const QVLongRect r{10, 10, 60, 23};
  QVThumbViewDrawLabel(pane, &r, 998, 0);
  QVThumbViewDrawLabel(pane, &r, 999, 1);
  EXPECT_EQ(Texts(), (std::vector<std::string>{" 999 ", "1,000"}));
  // Only the highlighted one is inverted, and copy mode comes back.
  auto modes = fake.CallsTo("Port.SetDrawMode");
  ASSERT_FALSE(modes.empty());
  EXPECT_NE(std::find_if(modes.begin(), modes.end(), [](auto &m) { return m.find(",2)") != std::string::npos; }),
            modes.end());
  EXPECT_NE(modes.back().find(",0)"), std::string::npos);
}

TEST_F(ThumbPane, EachPageGetsItsPictureKindAndFitsInTheCell) {
  // Page 1 has a stored thumbnail; 0 is square; 2 is wider than a cell at
  // 1/8 (125 x 62), so it shrinks by 100/125.
  Show(SizedPages({{200, 200}, {200, 200}, {1000, 500}}, 1));
  QVLongRect pic{};
  QSFixed box = 0, draw = 0;
  EXPECT_EQ(Kind(1, &pic, &box, &draw), QVThumbKindStored);
  EXPECT_EQ(pic.right - pic.left, 5);
  EXPECT_EQ(pic.bottom - pic.top, 4);
  EXPECT_EQ(draw, 0x10000);
  EXPECT_EQ(box, 0x2000);
  // Shown in the page view, its box scale is the thumbnail's width over
  // the page's.
  QVPageViewGoTo(pv, 1);
  EXPECT_EQ(Kind(1, &pic, &box, &draw), QVThumbKindStored);
  EXPECT_EQ(box, (QSFixed)((5LL << 32) / (200 << 16)));
  QVPageViewGoTo(pv, 0);

  EXPECT_EQ(Kind(0, &pic, &box, &draw), QVThumbKindGrey);
  EXPECT_EQ(pic.right - pic.left, 25);
  EXPECT_EQ(box, 0x2000);
  EXPECT_EQ(draw, 0x2000);
  EXPECT_EQ(Kind(2, &pic, &box, &draw), QVThumbKindGrey);
  EXPECT_EQ(pic.right - pic.left, 99);
  EXPECT_EQ(pic.bottom - pic.top, 49);
  EXPECT_EQ(box, QSFixedMultiply(0x2000, 0xCCCC));
  EXPECT_EQ(draw, box);

  // The stored thumbnail is drawn into its picture: its grey samples.
  DrawAll();
  const QVLongRect thumb = Picture(1);
  QSInt32 ox = 0, oy = 0;
  QVViewGetOrigin(pane->view, &ox, &oy);
  EXPECT_EQ(screen->Pixel(thumb.left + 2 - ox, thumb.top + 2 - oy), 0x404040u);
  EXPECT_EQ(screen->Pixel(thumb.left - 1 - ox, thumb.top + 2 - oy), 0u);

  QVAppSetPreference(qvpDrawMissingThumbs, 1);
  EXPECT_EQ(Kind(0), QVThumbKindDrawn);
  EXPECT_EQ(Kind(1), QVThumbKindStored);

  // While the file arrives a page without a thumbnail waits, shown at
  // the size of the page view's page at thumbnail scale.
  doc->loadState = 1;
  EXPECT_EQ(Kind(2, &pic, &box, &draw), QVThumbKindWaiting);
  EXPECT_EQ(pic.right - pic.left, 25);
  EXPECT_EQ(draw, 0x10000);
  EXPECT_EQ(box, 0x2000);
  // A page out of view while the page view is disabled is not read now.
  QVViewSetShown(QVPageViewGetView(pv), 0);
  Resize(230, 120);
  EXPECT_EQ(QSTry([&] { Kind(2); }), QSErrFileNotYet);
  EXPECT_EQ(QSTry([&] { Kind(0); }), 0);
  // Nor is the page view's page taken up while the pane is hidden: it
  // waits for a later pass, its cell marked for drawing.
  st->currentPage = 0;
  QVViewSetShown(QVPageViewGetView(pv), 1);
  QVViewSetShown(pane->view, 0);
  fake.calls.clear();
  QVPageViewGoTo(pv, 2);
  QVThumbViewTrackCurrentPage(pane);
  EXPECT_EQ(st->currentPage, -1);
  QSInt32 cx = 0, cy = 0;
  QVThumbViewGetCellOrigin(pane, 2, &cx, &cy);
  QVViewGetOrigin(pane->view, &ox, &oy);
  const std::string cell = "(" + std::to_string(cx - ox) + "," + std::to_string(cy - oy) + ",";
  const auto invalid = fake.CallsTo("View.InvalidateRect");
  ASSERT_FALSE(invalid.empty());
  EXPECT_NE(invalid.back().find(cell), std::string::npos) << invalid.back();
  QVViewSetShown(pane->view, 1);
  QVViewSetShown(QVPageViewGetView(pv), 1);
  doc->loadState = 0;
  EXPECT_TRUE(fake.CallsTo("Alert.").empty());
}

TEST_F(ThumbPane, WhileHeldInvalidationsAreOnlyCollected) {
  Show(SizedPages(Squares(6, 200)));
  fake.calls.clear();
  pane->holdCount = 1;
  QVThumbViewAddPendingRange(pane, 3, 4);
  QVThumbViewAddPendingRange(pane, 1, 1);
  QVThumbViewInvalidatePending(pane);
  EXPECT_TRUE(fake.CallsTo("View.InvalidateRect").empty());
  EXPECT_EQ(std::make_pair(st->pendingFirst, st->pendingLast), std::make_pair(1, 4));
  pane->holdCount = 0;
  QVThumbViewInvalidatePending(pane);
  // Cells 1 to 4, each its own rectangle (content minus the origin).
  std::vector<std::string> want;
  for (QSInt32 p = 1; p <= 4; p++) {
    QSInt32 x = 0, y = 0;
    QVThumbViewGetCellOrigin(pane, p, &x, &y);
    want.push_back("View.InvalidateRect(" + qvtest::Arg((const void *)pane->view) + ",(" + std::to_string(x) + "," +
                   std::to_string(y) + "," + std::to_string(x + 110) + "," + std::to_string(y + 131) + "))");
  }
  EXPECT_EQ(fake.CallsTo("View.InvalidateRect"), want);
  EXPECT_FALSE(st->pending);
  QVThumbViewInvalidatePending(pane);
  EXPECT_EQ(fake.CallsTo("View.InvalidateRect").size(), 4u);
}

TEST_F(ThumbPane, CellsAreDrawnWithFramesShadowsAndTheCurrentLabelHighlighted) {
  Show(SizedPages(Squares(3, 200)));
  ASSERT_NE(screen, nullptr);
  DrawAll();
  EXPECT_EQ(st->currentPage, 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{" 1 ", " 1 ", " 2 ", " 3 "}));
  const QVLongRect pic = Picture(1);
  QSInt32 ox = 0, oy = 0;
  QVViewGetOrigin(pane->view, &ox, &oy);
  // Light grey inside, the black frame round it, the shadow at the
  // bottom right, grey background beyond.
  const int l = pic.left - ox, t = pic.top - oy, r = pic.right - ox, b = pic.bottom - oy;
  EXPECT_EQ(screen->Pixel(l + 3, t + 3), 0xC0C0C0u);
  EXPECT_EQ(screen->Pixel(l - 1, t + 3), 0u);
  EXPECT_EQ(screen->Pixel(r, t + 3), 0u);
  EXPECT_EQ(screen->Pixel(r + 1, t + 3), 0u);
  EXPECT_EQ(screen->Pixel(l + 3, b + 1), 0u);
  EXPECT_EQ(screen->Pixel(l - 5, t + 3), 0x808080u);
}

TEST_F(ThumbPane, PassesResumeAndAPageOutOfTimeIsDrawnAgain) {
  // Pages with enough content for the cancel test to be asked.
  std::string ops;
  for (int i = 0; i < 3000; i++) ops += std::to_string(i % 190) + " " + std::to_string(i % 170) + " 5 5 re f\n";
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  for (int p = 3; p <= 5; p++) b.Add(p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>");
  b.Add(6, "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "endstream");
  Show(b.Build());
  QVAppSetPreference(qvpDrawMissingThumbs, 1);
  QVAppSetPreference(qvpThumbViewTimeout, 0);
  QVLongRect r{};
  QVViewGetBounds(pane->view, &r);
  EXPECT_FALSE(QVViewCallDraw(pane->view, &r, nullptr, 1));
  EXPECT_EQ(std::make_pair(st->nextPage, st->lastPage), std::make_pair(0, 2));
  // The clock runs a second at every reading: the page drawn on the fly
  // runs out of time and stays next, whatever the mode.
  gStep = 1000;
  for (int mode : {0, 0}) {
    EXPECT_FALSE(QVViewCallDraw(pane->view, &r, nullptr, mode));
    EXPECT_EQ(st->nextPage, 0);
  }
  // A pass stops at its own twelve ticks before drawing more.
  st->nextPage = 0;
  EXPECT_FALSE(QVViewCallDraw(pane->view, &r, nullptr, 2));
  EXPECT_EQ(st->nextPage, 0);
  EXPECT_TRUE(fake.CallsTo("Alert.").empty());
  // Given time, the pass finishes and the pass-complete procedures hear it.
  gStep = 0;
  QVAppSetPreference(qvpThumbViewTimeout, 120);
  static int told;
  told = 0;
  auto tell = [](QVThumbPane, void *data) { told += (int)(intptr_t)data; };
  QVThumbAddNotifyProc(tell, (void *)5);
  EXPECT_TRUE(QVViewCallDraw(pane->view, &r, nullptr, 2));
  EXPECT_EQ(told, 5);
  QVThumbRemoveNotifyProc(tell, (void *)5);
  // Any other failure skips its page: here a label that cannot be drawn.
  QVAppSetPreference(qvpDrawMissingThumbs, 0);
  fake.port.DrawText = [](QVPort, const char *text, QSInt32, QSInt16, QSInt16) {
    if (std::strncmp(text, " 2 ", 3) == 0) QSRaiseNoReturn(QSErrBadParm);
  };
  EXPECT_FALSE(QVViewCallDraw(pane->view, &r, nullptr, 1));
  EXPECT_FALSE(QVViewCallDraw(pane->view, &r, nullptr, 0));
  EXPECT_EQ(st->nextPage, 2);
  EXPECT_TRUE(QVViewCallDraw(pane->view, &r, nullptr, 2));
}

TEST_F(ThumbPane, ScrollingToAPageShowsItsRowFromAboveOrAsTheLowestRow) {
  Show(SizedPages(Squares(30, 200)), 120, 300);
  auto originY = [&] {
    QSInt32 x = 0, y = 0;
    QVViewGetOrigin(pane->view, &x, &y);
    return y;
  };
  struct Case {
    QSInt32 page, y;
  } const cases[] = {
      {0, 0},            // in view: stays
      {10, 1310 - 131},  // below: its row the lowest wholly seen
      {11, 1441 - 131},  // one more row down
      {10, 1310},        // in view: stays
      {2, 262},          // above
      {3, 262},          // in view: stays
  };
  for (const Case &c : cases) {
    QVThumbViewScrollToPage(pane, c.page);
    EXPECT_EQ(originY(), c.y) << c.page;
  }
}

TEST_F(ThumbPane, TheWidenedPaneKeepsTheTopPageAndDeletingTheCurrentPageRetakesIt) {
  Show(SizedPages(Squares(30, 200)), 120, 300);
  ASSERT_EQ(pane->columns, 1);
  QVViewScrollTo(pane->view, 0, 7 * 131);
  Resize(350, 300);
  QSInt32 ox = 0, oy = 0;
  QVViewGetOrigin(pane->view, &ox, &oy);
  EXPECT_EQ(oy, (7 / 3) * 131);
  EXPECT_EQ(QVThumbViewPageAtPoint(pane, 4, oy), 6);
  // Inserting pages makes room for them; deleting the current page makes
  // the next pass take the page view's page again.
  DrawAll();
  ASSERT_EQ(st->currentPage, 0);
  PDDocInsertPages(doc->pdDoc, 29, doc->pdDoc, 0, 6, 0, nullptr, nullptr);
  QVLongRect content{};
  QVViewGetContentRect(pane->view, &content);
  EXPECT_EQ(content.bottom, 12 * 131 + 10);
  PDDocDeletePages(doc->pdDoc, 0, 0, nullptr, nullptr);
  EXPECT_EQ(st->currentPage, -1);
  DrawAll();
  EXPECT_EQ(st->currentPage, QVPageViewGetPageNum(pv));
}

TEST_F(ThumbPane, ThePageBoxShowsTheApertureAndFollowsThePageView) {
  Show(SizedPages(Squares(3, 800)));
  QVPageViewZoomTo(pv, QVZoomNoVary, 0x10000);
  DrawAll();
  ASSERT_EQ(st->currentPage, 0);
  ASSERT_TRUE(st->pageBoxShown);
  // 800 points at 1/8 is the whole 100-pixel picture; the aperture at
  // 100 % is one eighth of its size.
  QSDevRect ap{};
  QVPageViewGetAperture(pv, &ap);
  const QVLongRect pic = st->currentPicture;
  EXPECT_EQ(st->pageBox.left, pic.left + (ap.left + 4) / 8);
  EXPECT_EQ(st->pageBox.right - st->pageBox.left, std::min<QSInt32>(100, (ap.right + 4) / 8 - (ap.left + 4) / 8));
  EXPECT_EQ(st->pageBox.bottom - st->pageBox.top, std::min<QSInt32>(100, (ap.bottom + 4) / 8 - (ap.top + 4) / 8));
  // Going to page 2 moves the highlight and the box.
  QVPageViewGoTo(pv, 2);
  QVPageViewReportChange(pv, QVPageViewChangedPage);
  EXPECT_EQ(st->currentPage, 2);
  EXPECT_EQ(qvtest::Text(st->currentPicture), qvtest::Text(Picture(2)));
  EXPECT_TRUE(QVLongRectContainsPoint(st->pageBox.left, st->pageBox.top, &st->currentPicture));
}

TEST_F(ThumbPane, ClicksGoToPagesCentreZoomAndDragTheBox) {
  Show(SizedPages(Squares(3, 800)));
  QVPageViewZoomTo(pv, QVZoomNoVary, 0x10000);
  DrawAll();
  const QVLongRect pic1 = Picture(1);
  // A plain click on page 1's picture goes there and centres the clicked
  // point at the same zoom.
  const QSInt32 cx = pic1.left + 50, cy = pic1.top + 40;
  Press(cx, cy, {{0, 0}});
  EXPECT_EQ(QVPageViewGetPageNum(pv), 1);
  EXPECT_EQ(QVPageViewGetZoom(pv), 0x10000);
  QSDevRect ap{};
  QVPageViewGetAperture(pv, &ap);
  EXPECT_NEAR((ap.left + ap.right) / 2, 50 * 8, 8);
  EXPECT_NEAR((ap.top + ap.bottom) / 2, 40 * 8, 8);
  // Dragging out a box zooms so that it fills the page view and scrolls to
  // its corner; the box keeps the aperture's proportions.
  QSDevRect whole{};
  QVPageViewGetApertureRect(pv, &whole);
  Press(pic1.left + 10, pic1.top + 10, {{2, 2}, {20, 20}, {30, 30}});
  const QSFixed zoom = QVPageViewGetZoom(pv);
  EXPECT_GT(zoom, 0x10000);
  QVPageViewGetAperture(pv, &ap);
  EXPECT_NEAR(ap.left, (10 * (int64_t)zoom * 8) >> 16, 8);
  EXPECT_NEAR(ap.top, (10 * (int64_t)zoom * 8) >> 16, 8);
  // The box at the new zoom, anchored at the press, moved inside.
  EXPECT_EQ(st->pageBox.left, pic1.left + 10);
  EXPECT_EQ(st->pageBox.top, pic1.top + 10);
  // Dragging the box pans the page view by the box's movement.
  const QVLongRect before = st->pageBox;
  const QSDevRect apBefore = ap;
  Press(before.left + 2, before.top + 2, {{5, 0}, {5, 5}});
  EXPECT_EQ(st->pageBox.left, before.left + 5);
  EXPECT_EQ(st->pageBox.top, before.top + 5);
  QVPageViewGetAperture(pv, &ap);
  EXPECT_GT(ap.left, apBefore.left);
  EXPECT_GT(ap.top, apBefore.top);
}

TEST_F(ThumbPane, WithoutAShownBoxAPictureClickOnlyGoesToThePage) {
  Show(SizedPages(Squares(3, 800)));
  QVPageViewZoomTo(pv, QVZoomNoVary, 0x10000);
  DrawAll();
  QVThumbViewHidePageBox(pane);
  ASSERT_FALSE(st->pageBoxShown);
  const QVLongRect pic = Picture(2);
  Press(pic.left + 10, pic.top + 10, {{20, 20}, {40, 40}});
  EXPECT_EQ(QVPageViewGetPageNum(pv), 2);
  EXPECT_EQ(QVPageViewGetZoom(pv), 0x10000);
  // The pane follows the page view to page 2 and shows the box there.
  EXPECT_EQ(st->currentPage, 2);
  EXPECT_TRUE(st->pageBoxShown);
}

TEST_F(ThumbPane, TheBoxMovesOnlyDownInFitVisibleWidthAndNotAtAllWhenItFills) {
  Show(SizedPages(Squares(2, 800)));
  QVPageViewZoomTo(pv, QVZoomFitVisibleWidth, 0);
  DrawAll();
  const QVLongRect start = st->pageBox;
  ASSERT_TRUE(st->pageBoxShown);
  Press(start.left + 2, start.top + 2, {{-3, 0}, {-3, 6}});
  EXPECT_EQ(st->pageBox.left, start.left);
  EXPECT_EQ(st->pageBox.top, std::min(start.top + 6, st->currentPicture.bottom - (start.bottom - start.top)));
  // A box as large as the picture stays put.
  QVPageViewZoomTo(pv, QVZoomFitPage, 0);
  QVThumbViewTrackCurrentPage(pane);
  const QVLongRect full = st->pageBox;
  ASSERT_EQ(qvtest::Text(full), qvtest::Text(st->currentPicture));
  Press(full.left + 20, full.top + 20, {{5, 5}, {10, 10}});
  EXPECT_EQ(qvtest::Text(st->pageBox), qvtest::Text(full));
}

TEST_F(ThumbPane, TheGrabSquareResizesNoSmallerThanFiveAndZooms) {
  Show(SizedPages(Squares(2, 800)));
  QVPageViewZoomTo(pv, QVZoomNoVary, 0x20000);
  DrawAll();
  const QVLongRect box = st->pageBox;
  ASSERT_GT(box.right - box.left, 10);
  fake.calls.clear();
  const QVViewClass *c = QVViewFindClass("QVThumbView");
  c->AdjustCursor(pane->view, box.right - 2, box.bottom - 2);
  c->AdjustCursor(pane->view, box.left + 2, box.top + 2);
  EXPECT_EQ(fake.CallsTo("Sys.GetStandardCursor"),
            (std::vector<std::string>{"Sys.GetStandardCursor(1008)", "Sys.GetStandardCursor(1002)"}));
  // Pulled far up and left, the corner stops 5 pixels from the top-left
  // and the box keeps the aperture's proportions.
  QSDevRect ap{};
  QVPageViewGetApertureRect(pv, &ap);
  gMouse.points = {{box.right - 2 - 200, box.bottom - 2 - 200}};
  gMouse.next = 0;
  QVThumbViewTrackPageBox(pane, box.right - 2, box.bottom - 2, &st->currentPicture, 1);
  EXPECT_EQ(st->pageBox.left, box.left);
  EXPECT_EQ(st->pageBox.top, box.top);
  const QSInt32 w = st->pageBox.right - st->pageBox.left, h = st->pageBox.bottom - st->pageBox.top;
  // 5 pixels of pointer travel; the box's side is truncated from it.
  EXPECT_GE(std::max(w, h), 4);
  EXPECT_LE(std::max(w, h), 5);
  EXPECT_NEAR(w * (ap.bottom - ap.top), h * (ap.right - ap.left), ap.right - ap.left);
  // Released through the mouse, a resized box zooms the page view.
  DrawAll();
  const QVLongRect now = st->pageBox;
  Press(now.right - 2, now.bottom - 2, {{-10, -10}});
  EXPECT_GT(QVPageViewGetZoom(pv), 0x20000);
}

TEST_F(ThumbPane, PictureClicksClearAThumbnailSelectionLabelAndBackgroundClicksLeaveItToTheSelection) {
  Show(SizedPages(Squares(4, 200)));
  DrawAll();
  const QSAtom thumbs = QVThumbSelectionType();
  ASSERT_TRUE(QVDocSetSelection(doc, thumbs, (void *)2, 1));
  const QVLongRect pic = Picture(3);
  // A Shift-click on page 3's label joins it to the selection.
  QVLongRect label{};
  QVThumbViewGetThumbInfo(pane, 3, nullptr, &label, nullptr, nullptr, nullptr, nullptr);
  Press(label.left + 2, label.top + 2, {}, 1);
  EXPECT_EQ(QVDocGetSelectionType(doc), thumbs);
  EXPECT_TRUE(QVThumbSelContains(pane->selection, 3));
  EXPECT_TRUE(QVThumbSelContains(pane->selection, 2));
  // A click on a picture clears it and goes to the page.
  Press(pic.left + 2, pic.top + 2, {});
  EXPECT_EQ(QVDocGetSelectionType(doc), (QSAtom)-1);
  EXPECT_EQ(QVPageViewGetPageNum(pv), 3);
  // The cursor is the arrow over labels and the background.
  fake.calls.clear();
  QVViewFindClass("QVThumbView")->AdjustCursor(pane->view, 1, 1);
  EXPECT_TRUE(fake.CallsTo("Sys.GetStandardCursor").empty());
  EXPECT_EQ(fake.CallsTo("Sys.SetCursor").size(), 1u);
}

TEST_F(ThumbPane, FilesDroppedAreInsertedAfterThePageUnderThem) {
  Show(SizedPages(Squares(2, 200)));
  const std::string other = folder.Write("other.pdf", SizedPages(Squares(3, 300)));
  static std::string gPath;
  gPath = other;
  fake.viewKinds[0].GetDroppedFileName = [](QVView, QVDropHandle, QSInt32 index, char *buffer,
                                            QSInt32 size) -> QSInt32 {
    if (index < 0) return 1;
    std::snprintf(buffer, size, "%s", gPath.c_str());
    return (QSInt32)gPath.size();
  };
  fake.answers["Sys.IsCtrlKeyDown"] = 1;
  const QVLongRect pic = Picture(0);
  QVViewFindClass("QVThumbView")->DropFiles(pane->view, (QVDropHandle)1, pic.right + 4, pic.top + 5);
  EXPECT_EQ(PDDocGetNumPages(doc->pdDoc), 5);
  // Page 1 is the first of the other file's 300-point pages.
  PDPage page = PDDocAcquirePage(doc->pdDoc, 1);
  QSFixed w = 0, h = 0;
  PDPageGetSize(page, &w, &h);
  PDPageRelease(page);
  EXPECT_EQ(w, 300 << 16);
}

TEST_F(ThumbPane, ARealPageDrawnOnTheFlyMatchesPdftoppmAtThumbnailScale) {
  QS_NATIVE_ONLY("gs and pdftoppm");
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("pdftoppm");
  // 560 x 800 points: 70 x 100 pixels at 1/8, so 9 dpi, with large shapes.
  const std::string ps = folder.Write("page.ps",
                                      "%!PS\n<< /PageSize [560 800] >> setpagedevice\n"
                                      "0 0 1 setrgbcolor 80 480 400 240 rectfill\n"
                                      "1 0 0 setrgbcolor 280 240 160 0 360 arc fill\n"
                                      "0 0.6 0 setrgbcolor 0 0 200 160 rectfill showpage showpage\n");
  const std::string pdf = folder.Path("page.pdf");
  ASSERT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o " + qstest::ShellQuote(pdf) + " " +
                               qstest::ShellQuote(ps)),
            0);
  ASSERT_EQ(qstest::RunCommand("pdftoppm -r 9 -aa no -aaVector no -f 1 -l 1 -singlefile " + qstest::ShellQuote(pdf) +
                               " " + qstest::ShellQuote(folder.Path("ref"))),
            0);
  qstest::Raster ref;
  ASSERT_TRUE(qstest::ParsePpm(folder.Read("ref.ppm"), &ref));
  ASSERT_EQ(std::make_pair(ref.width, ref.height), std::make_pair(70, 100));
  Show(folder.Read("page.pdf"));
  QVAppSetPreference(qvpDrawMissingThumbs, 1);
  // The page box sits on the page view's page 1, not on the picture.
  QVPageViewGoTo(pv, 1);
  DrawAll();
  ASSERT_EQ(st->currentPage, 1);
  QVLongRect pic{};
  ASSERT_EQ(Kind(0, &pic), QVThumbKindDrawn);
  ASSERT_EQ(std::make_pair(pic.right - pic.left, pic.bottom - pic.top), std::make_pair(70, 100));
  QSInt32 ox = 0, oy = 0;
  QVViewGetOrigin(pane->view, &ox, &oy);
  const qstest::Raster ours = screen->Crop(pic.left - ox, pic.top - oy, pic.right - ox, pic.bottom - oy);
  if (const char *dir = std::getenv("QS_KEEP_PICTURES")) screen->SavePng(std::string(dir) + "/thumbpane.png");
  const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, 8);
  EXPECT_LE(d.share, 0.05);
  EXPECT_LE(d.unmatched, 20);
}

TEST_F(ThumbPane, UnreadableThumbnailsShowTheGreyPicture) {
  // A thumbnail whose samples fall short, and one that is not a stream.
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Thumb 5 0 R >>");
  b.Add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Thumb 6 0 R >>");
  b.Add(5, "<< /Width 50 /Height 40 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length 10 >>\nstream\n" +
               std::string(10, '\x40') + "\nendstream");
  b.Add(6, "(not a picture)");
  Show(b.Build());
  QVLongRect r{};
  QVViewGetBounds(pane->view, &r);
  EXPECT_TRUE(QVViewCallDraw(pane->view, &r, nullptr, 0));
  EXPECT_EQ(st->nextPage, 2);
  // Neither can be read: both pages show the grey picture of their size.
  for (QSInt32 page : {0, 1}) EXPECT_EQ(Kind(page), QVThumbKindGrey) << page;
  EXPECT_TRUE(fake.CallsTo("Alert.").empty());
}

TEST_F(ThumbPane, ACutFileOfGsIsDrawnInThePaneAfterItsRepair) {
  QS_NATIVE_ONLY("gs");
  QS_REQUIRE_TOOL("gs");
  const std::string ps =
      folder.Write("cut.ps", "%!PS\n1 1 3 { pop 0 0 1 setrgbcolor 100 100 300 300 rectfill showpage } for\n");
  const std::string pdf = folder.Path("cut.pdf");
  ASSERT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -dCompressPages=false -sDEVICE=pdfwrite -o " +
                               qstest::ShellQuote(pdf) + " " + qstest::ShellQuote(ps)),
            0);
  std::string bytes = folder.Read("cut.pdf");
  bytes.resize(bytes.size() * 2 / 3);
  const std::string path = folder.Write("cut-short.pdf", bytes);
  QVDocOpenParams params{};
  params.size = sizeof params;
  QSPathName name = QSPathFromCString(path.c_str());
  doc = QVDocOpenFromFileWithParams(name, nullptr, nullptr, &params);
  QSFileSysReleasePath(nullptr, name);
  ASSERT_NE(doc, nullptr);
  EXPECT_GE(PDDocGetNumPages(doc->pdDoc), 1);
  QVDocSetViewMode(doc, 2);
  pane = QVThumbPaneOfDoc(doc);
  ASSERT_NE(pane, nullptr);
  st = reinterpret_cast<QVThumbPaneState *>(pane);
  Resize(230, 400);
  QVAppSetPreference(qvpDrawMissingThumbs, 1);
  QVLongRect r{};
  QVViewGetBounds(pane->view, &r);
  EXPECT_TRUE(QVViewCallDraw(pane->view, &r, nullptr, 0));
  EXPECT_GT(st->nextPage, st->lastPage);
}

}  // namespace
