// Layout changes of a page view: what keeps a document to the single page,
// the return to the page, zoom and page point shown before, layouts that
// change nothing, layouts stored before the first draw, and the vertical
// bar that only a grid hands to the view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pageview_fixture.h"
#include "pageview_priv.h"
#include "qs_notify.h"
#include "qv_startup.h"
#include "view_priv.h"

namespace {

bool gAppFullScreen = false;

class PageViewLayouts : public PageViewTest {
 protected:
  std::vector<QSInt32> changes;
  QVAppBuiltInProcs builtIns{};

  static void QSCALL OnChange(void *, QSInt32 flags, void *changes) {
    static_cast<std::vector<QSInt32> *>(changes)->push_back(flags);
  }
  void SetUp() override {
    PageViewTest::SetUp();
    gAppFullScreen = false;
    builtIns.size = sizeof builtIns;
    builtIns.isFullScreen = []() -> QSBool { return gAppFullScreen; };
    QVAppSetBuiltInProcs(&builtIns);
    QSNotifierRegister(QSNotifQVPageViewAfterChange, nullptr, (void *)OnChange, &changes);
  }
  void TearDown() override {
    QSNotifierUnregister(QSNotifQVPageViewAfterChange, nullptr, (void *)OnChange, &changes);
    QVAppSetBuiltInProcs(nullptr);
    PageViewTest::TearDown();
  }
  // A document past its first draw: layouts are applied in full.
  ShownDoc *Drawn(const std::string &name, const std::vector<PageSpec> &pages, const std::string &catalog = "") {
    ShownDoc *d = Show(Write(name, pages, catalog), 400, 300);
    d->pv->layoutPending = 0;
    return d;
  }
  // The change reports a layout sent, once the page view has drawn.
  std::vector<QSInt32> Reports(QVPageView pv) {
    QSNotifyQVPageViewAfterDraw(pv);
    std::vector<QSInt32> sent;
    sent.swap(changes);
    return sent;
  }
};

TEST_F(PageViewLayouts, FullScreenFixedBoundsAndSinglePagesKeepTheSinglePage) {
  struct Case {
    const char *what;
    int pages;
    const char *catalog;
    bool fixedBounds, appFullScreen, external;
    QSInt32 mode, got, firstColumn;
  };
  // clang-format off
  const Case cases[] = {
      {"two columns",                        5, "",                     false, false, false, 3, 3, 0},
      {"first page alone",                   5, "",                     false, false, false, 4, 4, 1},
      {"first page alone of two pages",      2, "",                     false, false, false, 4, 3, 0},
      {"one page",                           1, "",                     false, false, false, 2, 1, 0},
      {"fixed bounds",                       5, "",                     true,  false, false, 2, 1, 0},
      {"full screen",                        5, "",                     false, true,  false, 3, 1, 0},
      {"full screen, another window type",   5, "",                     false, true,  true,  3, 3, 0},
      {"full-screen page mode, own window",  5, "/PageMode /FullScreen", false, false, false, 2, 2, 0},
      {"full-screen page mode, other type",  5, "/PageMode /FullScreen", false, false, true,  2, 1, 0},
  };
  // clang-format on
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ShownDoc *d = Drawn("forced" + std::to_string(n++) + ".pdf", BlankPages(c.pages, 100, 100), c.catalog);
    if (c.external) {
      d->doc.type = &fake.docWindowTypes[1];
      d->doc.defaultKind = 0;
    }
    d->pv->fixedBounds = c.fixedBounds;
    gAppFullScreen = c.appFullScreen;
    QVPageViewSetLayoutMode(d->pv, c.mode);
    EXPECT_EQ(QVPageViewGetLayoutMode(d->pv), c.got);
    EXPECT_EQ(d->pv->continuous, c.got != QVLayoutSinglePage);
    EXPECT_EQ(d->pv->columns, c.got >= QVLayoutTwoColumns ? 2 : 1);
    EXPECT_EQ(d->pv->firstColumn, c.firstColumn);
    gAppFullScreen = false;
    Close(d);
  }
}

// Page 2 of five at 150 % with the aperture's corner at (40, 60) of the
// page: every layout shows that point there again.
TEST_F(PageViewLayouts, AChangedLayoutReturnsToThePageZoomAndPointItShowed) {
  ShownDoc *d = Drawn("back.pdf", BlankPages(5, 600, 800));
  QVPageViewGoTo(d->pv, 2);
  QVPageViewZoomTo(d->pv, QVZoomNoVary, 3 * QSFixedOne / 2);
  QVPageViewScrollTo(d->pv, 40, 60);
  ASSERT_EQ(Origin(d->pv), std::make_pair(40, 60));
  for (QSInt32 mode : {QVLayoutOneColumn, QVLayoutTwoColumns, QVLayoutTwoColumnsFirstAlone, QVLayoutSinglePage}) {
    SCOPED_TRACE(mode);
    changes.clear();
    QVPageViewSetLayoutMode(d->pv, mode);
    EXPECT_EQ(QVPageViewGetLayoutMode(d->pv), mode);
    EXPECT_EQ(QVPageViewGetPageNum(d->pv), 2);
    EXPECT_EQ(QVPageViewGetZoom(d->pv), 3 * QSFixedOne / 2);
    EXPECT_EQ(Origin(d->pv), std::make_pair(40, 60));
    // The cells were sized again for the grid.
    if (mode != QVLayoutSinglePage) {
      EXPECT_EQ(d->pv->cellHeight, 1200 + 10);
    }
    const std::vector<QSInt32> sent = Reports(d->pv);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0] & QVPageViewChangedPage, 0);
  }
}

TEST_F(PageViewLayouts, AGridTurnsFitVisibleWidthIntoFitWidth) {
  ShownDoc *d = Drawn("visible.pdf", BlankPages(3, 600, 800));
  QVPageViewZoomTo(d->pv, QVZoomFitVisibleWidth, 0);
  QVPageViewSetLayoutMode(d->pv, QVLayoutOneColumn);
  EXPECT_EQ(QVPageViewGetZoomType(d->pv), QVZoomFitWidth);
  // 400 - 2 x 5 across 600.
  EXPECT_EQ(QVPageViewGetZoom(d->pv), QSFixedDivide(QSIntToFixed(390), QSIntToFixed(600)));
}

// A layout that changes nothing leaves the page, the cells and the
// scroll position alone and sends no report; so does one asked of a page
// view without a current page, which only stores it.
TEST_F(PageViewLayouts, AnUnchangedLayoutDoesNothing) {
  ShownDoc *d = Drawn("same.pdf", BlankPages(5, 600, 800));
  QVPageViewSetLayoutMode(d->pv, QVLayoutTwoColumns);
  QVPageViewScrollTo(d->pv, 30, 50);
  Reports(d->pv);
  const PDPage page = QVPageViewGetPage(d->pv);
  const QSInt32 cellWidth = d->pv->cellWidth, cellHeight = d->pv->cellHeight;
  const auto origin = Origin(d->pv);
  struct Case {
    const char *what;
    void (*apply)(QVPageView);
  };
  // clang-format off
  const Case cases[] = {
      {"the current mode",      [](QVPageView pv) { QVPageViewSetLayoutMode(pv, QVLayoutTwoColumns); }},
      {"the same column count", [](QVPageView pv) { QVPageViewApplyLayout(pv, 2); }},
      {"no mode",               [](QVPageView pv) { QVPageViewSetLayoutMode(pv, 5); }},
      {"no column count",       [](QVPageView pv) { QVPageViewApplyLayout(pv, 3); }},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.apply(d->pv);
    EXPECT_EQ(QVPageViewGetLayoutMode(d->pv), QVLayoutTwoColumns);
    EXPECT_EQ(QVPageViewGetPage(d->pv), page);
    EXPECT_EQ(d->pv->cellWidth, cellWidth);
    EXPECT_EQ(d->pv->cellHeight, cellHeight);
    EXPECT_EQ(Origin(d->pv), origin);
    EXPECT_TRUE(Reports(d->pv).empty());
  }
  // A one-page document asked for a grid stays as it is.
  ShownDoc *one = Drawn("one.pdf", BlankPages(1, 600, 800));
  const PDPage onePage = QVPageViewGetPage(one->pv);
  Reports(one->pv);
  QVPageViewSetLayoutMode(one->pv, QVLayoutTwoColumns);
  EXPECT_EQ(QVPageViewGetPage(one->pv), onePage);
  EXPECT_TRUE(Reports(one->pv).empty());
  // Two pages have no first page alone: mode 4 is the two columns shown.
  ShownDoc *two = Drawn("two.pdf", BlankPages(2, 600, 800));
  QVPageViewSetLayoutMode(two->pv, QVLayoutTwoColumns);
  Reports(two->pv);
  const QSInt32 twoCellWidth = two->pv->cellWidth;
  QVPageViewSetLayoutMode(two->pv, QVLayoutTwoColumnsFirstAlone);
  EXPECT_EQ(QVPageViewGetLayoutMode(two->pv), QVLayoutTwoColumns);
  EXPECT_EQ(two->pv->cellWidth, twoCellWidth);
  EXPECT_TRUE(Reports(two->pv).empty());
  // Without a current page the layout is stored for the page to come.
  QVPageView none = QVPageViewNew(d->view, &d->doc);
  none->layoutPending = 0;
  QVPageViewSetLayoutMode(none, QVLayoutOneColumn);
  EXPECT_EQ(QVPageViewGetLayoutMode(none), QVLayoutOneColumn);
  EXPECT_EQ(QVPageViewGetPageNum(none), -1);
  QVPageViewDestroy(none);
  d->doc.pageView = d->pv;
}

// Before the first draw a layout is stored, even the current one, and
// nothing moves.
TEST_F(PageViewLayouts, BeforeTheFirstDrawALayoutIsOnlyStored) {
  ShownDoc *d = Show(Write("pending.pdf", BlankPages(4, 600, 800)), 400, 300);
  ASSERT_TRUE(d->pv->layoutPending);
  QVPageViewGoTo(d->pv, 1);
  QVPageViewScrollTo(d->pv, 30, 50);
  Reports(d->pv);
  const PDPage page = QVPageViewGetPage(d->pv);
  QVPageViewSetLayoutMode(d->pv, QVLayoutTwoColumnsFirstAlone);
  EXPECT_EQ(QVPageViewGetLayoutMode(d->pv), QVLayoutTwoColumnsFirstAlone);
  EXPECT_EQ(QVPageViewGetPage(d->pv), page);
  EXPECT_TRUE(Reports(d->pv).empty());
  // The first draw applies the mode it finds, the switch of mode 4 with it.
  QVPageViewSetLayoutMode(d->pv, QVPageViewGetLayoutMode(d->pv));
  EXPECT_EQ(d->pv->firstColumn, 1);
  EXPECT_EQ(QVPageViewGetPage(d->pv), page);
}

TEST_F(PageViewLayouts, OnlyAGridHandsTheVerticalBarToTheView) {
  ShownDoc *d = Drawn("bar.pdf", BlankPages(3, 600, 800));
  const QVLongRect frame{0, 0, 16, 300};
  QVView bar = QVViewNewByClassName("Plain", nullptr, &frame, nullptr);
  d->pv->status.vScrollBar = bar;
  QVPageViewSetLayoutMode(d->pv, QVLayoutOneColumn);
  EXPECT_EQ(d->view->vBar, bar);
  QVPageViewSetLayoutMode(d->pv, QVLayoutSinglePage);
  EXPECT_EQ(d->view->vBar, nullptr);
  d->pv->status.vScrollBar = nullptr;
  QVViewDestroy(bar);
}

}  // namespace
