// The page view's layout and zoom: the zoom clamp and fit types,
// fit-visible-width's 36-point rule and 5 % steps, grids of cells with the
// first page alone, the single-page scroll model, zooming about the
// aperture's corner, an empty document, and pages of mixed sizes and
// rotations.
#include <string>
#include <vector>

#include "doc_priv.h"
#include "pd_content_register.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "pd_services.h"
#include "qs_filesys.h"
#include "qs_notify.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "toolkit_test_util.h"

namespace {

struct PageSpec {
  int width, height, rotate;
  std::string content;
};

class PageViews : public ToolkitTest {
 protected:
  qstest::TempFolder folder{"qvpageview"};
  QVDocRec doc{};
  QVView view = nullptr;
  QVPageView pv = nullptr;
  void SetUp() override {
    ToolkitTest::SetUp();
    fake.answers["Alert.AlertBox"] = 1;
    QVAppLoadPreferences();
    PDContentRegister();
    PDStartup();
  }
  void TearDown() override {
    QVPageViewDestroy(pv);
    if (view) QVViewDestroy(view);
    if (doc.pdDoc) PDDocRelease(doc.pdDoc);
    PDShutdown();
    PDSetContentProcs(nullptr);
    ToolkitTest::TearDown();
  }
  // A document of those pages (none: no document at all) shown in a view of
  // W x H.
  void Make(const std::vector<PageSpec> &pages, QSInt32 width, QSInt32 height) {
    doc.defaultKind = 1;
    const QVLongRect frame{0, 0, width, height};
    view = QVViewNewByClassName("Plain", nullptr, &frame, nullptr);
    if (!pages.empty()) Open(pages);
    pv = QVPageViewNew(view, &doc);
  }
  void Open(const std::vector<PageSpec> &pages) {
    qstest::PdfBuilder b;
    b.root = 1;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    int number = 3;
    for (const PageSpec &p : pages) {
      kids += std::to_string(number) + " 0 R ";
      b.Add(number, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(p.width) + " " +
                        std::to_string(p.height) + "] /Rotate " + std::to_string(p.rotate) + " /Contents " +
                        std::to_string(number + 1) + " 0 R >>");
      b.Add(number + 1, "<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" + p.content + "\nendstream");
      number += 2;
    }
    b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    QSPathName name = QSPathFromCString(folder.Write("pages.pdf", b.Build()).c_str());
    QSErrorCode err = QSTry([&] { doc.pdDoc = PDDocOpen(name, nullptr, nullptr, 0); });
    QSFileSysReleasePath(nullptr, name);
    ASSERT_EQ(err, 0);
  }
  void Origin(QSInt32 *x, QSInt32 *y) { QVViewGetOrigin(view, x, y); }
};

std::vector<PageSpec> Pages(int count, int width, int height) {
  return std::vector<PageSpec>((size_t)count, PageSpec{width, height, 0, ""});
}

TEST_F(PageViews, ZoomsAreComputedPerTypeAndClamped) {
  // 600 x 400 inside the margins; the page is 600 x 800.
  Make(Pages(1, 600, 800), 610, 410);
  QVPageViewSetPageNum(pv, 0);
  PDPage page = QVPageViewGetPage(pv);
  struct Case {
    QVZoomType type;
    QSFixed scale, zoom;
  } cases[] = {
      {QVZoomNoVary, 10 * QSFixedOne, QVMaxZoom},
      {QVZoomNoVary, QSFixedOne / 20, 7864},
      {QVZoomNoVary, QSFixedOne, QSFixedOne},
      {QVZoomFitPage, 0, QSFixedOne / 2},
      {QVZoomFitWidth, 0, QSFixedOne},
      {QVZoomFitHeight, 0, QSFixedOne / 2},
      {9, 0, QSFixedOne},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(QVPageViewComputeZoom(pv, page, c.type, c.scale), c.zoom);
  }
}

TEST_F(PageViews, FitVisibleWidthFitsContentOnlyWith36PointsToSpareInStepsOf5Percent) {
  // Content 570 and 510 points wide on pages 600 wide; the view leaves 600.
  Make({{600, 800, 0, "0 0 m 570 0 l 570 10 l f"}, {600, 800, 0, "0 0 m 510 0 l 510 10 l f"}}, 610, 410);
  QVPageViewSetPageNum(pv, 0);
  EXPECT_EQ(QVPageViewComputeZoom(pv, QVPageViewGetPage(pv), QVZoomFitVisibleWidth, 0), QSFixedOne);
  QVPageViewSetPageNum(pv, 1);
  // 600 / 510 = 117.6 % goes down to 115 %.
  EXPECT_EQ(QVPageViewComputeZoom(pv, QVPageViewGetPage(pv), QVZoomFitVisibleWidth, 0), 0x50000 * 23 / 100);
  QVAppSetPreference(qvpDefaultMaxThreadZoom, QSFixedOne);
  EXPECT_EQ(QVPageViewComputeZoom(pv, QVPageViewGetPage(pv), QVZoomFitVisibleWidth, 0), QSFixedOne);
}

TEST_F(PageViews, TwoColumnsPutTheFirstPageAloneOnTheRightAndWidenCells) {
  // Pages 290 wide: cells of 300 in a view of 1000 become 500 wide.
  Make(Pages(5, 290, 400), 1000, 600);
  QVPageViewSetLayoutMode(pv, QVLayoutTwoColumnsFirstAlone);
  QVPageViewSetPageNum(pv, 0);
  QVPageViewZoomTo(pv, QVZoomNoVary, QSFixedOne);
  QVLongRect bounds;
  QVPageViewComputeContentBounds(pv, &bounds);
  EXPECT_EQ(bounds.right, 1000);
  EXPECT_EQ(bounds.bottom, 3 * 410);  // 6 slots, 3 rows of 400 + 2 x 5
  struct Case {
    QSInt32 page;
    QVLongRect cell;
    QSInt32 pageX;
  } cases[] = {
      {0, {500, 0, 1000, 410}, 505},           // right column: the margin
      {1, {0, 410, 500, 820}, 500 - 5 - 290},  // left column: against the gutter
      {2, {500, 410, 1000, 820}, 505},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.page);
    QVLongRect cell;
    QVPageViewGetCellRect(pv, c.page, &cell);
    EXPECT_EQ(cell.left, c.cell.left);
    EXPECT_EQ(cell.top, c.cell.top);
    EXPECT_EQ(cell.right, c.cell.right);
    EXPECT_EQ(cell.bottom, c.cell.bottom);
    QVPageViewSetPageNum(pv, c.page);
    EXPECT_EQ(QVPageViewGetPageX(pv), c.pageX);
    EXPECT_EQ(QVPageViewGetPageY(pv), c.cell.top + 5);
    EXPECT_EQ(QVPageViewPageAtPoint(pv, c.cell.left + 10, c.cell.top + 10), c.page);
  }
  // The empty slot before page 0 and points past the end clamp.
  EXPECT_EQ(QVPageViewPageAtPoint(pv, 10, 10), 0);
  EXPECT_EQ(QVPageViewPageAtPoint(pv, 900, 5000), 4);
  // Two pages keep the first page on the left.
  QVPageViewSetLayoutMode(pv, QVLayoutTwoColumns);
  QVLongRect cell;
  QVPageViewGetCellRect(pv, 0, &cell);
  EXPECT_EQ(cell.left, 0);
}

TEST_F(PageViews, TheSinglePageScrollModelGivesEachPageAnEqualPart) {
  Make(Pages(10, 600, 800), 610, 410);
  QVPageViewSetPageNum(pv, 3);
  QVPageViewZoomTo(pv, QVZoomNoVary, QSFixedOne);
  QVPageViewScrollViewTo(pv, -5, -5);  // the top of the page with its margin
  QSInt16 hMin, hValue, hMax, vMin, vValue, vMax;
  QVPageViewComputeScrollModel(pv, &hMin, &hValue, &hMax, &vMin, &vValue, &vMax);
  EXPECT_EQ(vValue, 9600);
  EXPECT_EQ(vMax, 32000);
  EXPECT_EQ(hValue, -1);  // the page fits across
  EXPECT_EQ(QVPageViewPageFromScrollValue(pv, 9600), 3);
  EXPECT_EQ(QVPageViewPageFromScrollValue(pv, 31999), 9);
  // The last page with its bottom in view is at the end of the range.
  QVPageViewSetPageNum(pv, 9);
  QVPageViewScrollViewTo(pv, 0, 800);
  QVPageViewComputeScrollModel(pv, &hMin, &hValue, &hMax, &vMin, &vValue, &vMax);
  EXPECT_EQ(vValue, 32000);
}

TEST_F(PageViews, AOnePageDocumentThatFitsHasNoVerticalScrolling) {
  Make(Pages(1, 200, 200), 610, 410);
  QVPageViewSetPageNum(pv, 0);
  QVPageViewZoomTo(pv, QVZoomNoVary, QSFixedOne);
  QSInt16 hMin, hValue, hMax, vMin, vValue, vMax;
  QVPageViewComputeScrollModel(pv, &hMin, &hValue, &hMax, &vMin, &vValue, &vMax);
  EXPECT_EQ(vValue, -1);
  // The page is centred: the content extends by the slack on each side.
  QVLongRect bounds;
  QVPageViewComputeContentBounds(pv, &bounds);
  EXPECT_EQ(bounds.left, -205);
  EXPECT_EQ(bounds.top, -105);
}

void QSCALL RecordReport(void *, QSInt32 bits, void *reports) {
  static_cast<std::vector<QSInt32> *>(reports)->push_back(bits);
}

TEST_F(PageViews, ZoomingKeepsThePointAtTheAperturesCorner) {
  Make(Pages(1, 600, 800), 300, 300);
  QVPageViewSetPageNum(pv, 0);
  QVPageViewZoomTo(pv, QVZoomNoVary, QSFixedOne);
  QVPageViewScrollViewTo(pv, 100, 200);
  QSFixedPoint before;
  QVPageViewDevicePointToPage(pv, 100, 200, &before);
  std::vector<QSInt32> reports;
  QSNotifierRegister(QSNotifQVPageViewAfterChange, nullptr, (void *)RecordReport, &reports);
  QVPageViewZoomTo(pv, QVZoomNoVary, 2 * QSFixedOne);
  QSNotifierUnregister(QSNotifQVPageViewAfterChange, nullptr, (void *)RecordReport, &reports);
  QSInt32 x, y;
  Origin(&x, &y);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 400);
  QSInt16 dx, dy;
  QVPageViewPointToDevice(pv, &before, &dx, &dy);
  EXPECT_EQ(dx, 200);
  EXPECT_EQ(dy, 400);
  // One report with both bits, sent when the zoom's operation ended.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0] & (QVPageViewChangedZoom | QVPageViewChangedScroll),
            QVPageViewChangedZoom | QVPageViewChangedScroll);
}

TEST_F(PageViews, NoPagesIsSafe) {
  Make({}, 300, 300);
  QVPageViewSetPageNum(pv, 0);  // reported, nothing current
  EXPECT_EQ(QVPageViewGetPageNum(pv), -1);
  EXPECT_NO_FATAL_FAILURE(QVPageViewZoomTo(pv, QVZoomFitPage, 0));
  QVPageViewSetLayoutMode(pv, QVLayoutTwoColumnsFirstAlone);
  QVPageViewZoomTo(pv, QVZoomFitWidth, 0);
  QSInt16 hMin, hValue, hMax, vMin, vValue, vMax;
  QVPageViewSetLayoutMode(pv, QVLayoutSinglePage);
  QVPageViewComputeScrollModel(pv, &hMin, &hValue, &hMax, &vMin, &vValue, &vMax);
  EXPECT_EQ(QVPageViewPageAtPoint(pv, 50, 50), 0);
  EXPECT_EQ(QVPageViewPageFromScrollValue(pv, 100), 0);
  EXPECT_FALSE(QVPageViewIsPageVisible(pv, 0));
}

// Destroying through the slot that holds a page view empties the slot and
// the document's link; an empty slot is left alone.
TEST_F(PageViews, DestroyByRefEmptiesTheSlotAndTheDocumentsLink) {
  Make(Pages(2, 612, 792), 300, 300);
  ASSERT_EQ(doc.pageView, pv);
  QVPageViewDestroyByRef(&pv);
  EXPECT_EQ(pv, nullptr);
  EXPECT_EQ(doc.pageView, nullptr);
  QVPageViewDestroyByRef(&pv);
  QVPageViewDestroyByRef(nullptr);
}

TEST_F(PageViews, MixedSizesAndRotationsMapTheirCropBoxToDevicePixels) {
  Make({{600, 800, 0, ""}, {800, 600, 90, ""}, {1000, 400, 180, ""}, {300, 500, 270, ""}}, 500, 500);
  QVPageViewSetLayoutMode(pv, QVLayoutOneColumn);
  struct Case {
    QSInt32 page;
    QSInt16 width, height;  // at 50 %
  } cases[] = {{0, 300, 400}, {1, 300, 400}, {2, 500, 200}, {3, 250, 150}};
  QVPageViewSetPageNum(pv, 0);
  QVPageViewZoomTo(pv, QVZoomNoVary, QSFixedOne / 2);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.page);
    QVPageViewSetPageNum(pv, c.page);
    QSFixedRect crop;
    PDPageGetCropBox(QVPageViewGetPage(pv), &crop);
    QSDevRect device;
    QVPageViewRectToDevice(pv, &crop, &device);
    EXPECT_EQ(device.left, 0);
    EXPECT_EQ(device.top, 0);
    EXPECT_EQ(device.right, c.width);
    EXPECT_EQ(device.bottom, c.height);
    // A device point goes to page space and back unchanged.
    QSFixedPoint p;
    QVPageViewDevicePointToPage(pv, 17, 29, &p);
    QSInt16 x, y;
    QVPageViewPointToDevice(pv, &p, &x, &y);
    EXPECT_EQ(x, 17);
    EXPECT_EQ(y, 29);
  }
  // The widest page seen sets the cells: 1000 at 50 % plus the margins.
  QVLongRect bounds;
  QVPageViewComputeContentBounds(pv, &bounds);
  EXPECT_EQ(bounds.right, 510);
  EXPECT_EQ(bounds.bottom, 4 * (400 + 10));
}

}  // namespace
