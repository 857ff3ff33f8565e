// Page view navigation: deferred page changes on a slow file, the fit types
// of destinations against the page's geometry, the span rule, and every
// conversion between the spaces at each rotation and zoom.
#include <algorithm>

#include "pageview_fixture.h"
#include "pageview_priv.h"
#include "pd_dest.h"
#include "pd_thread.h"
#include "qs_atom.h"
#include "qs_test_remote.h"
#include "qv_pageview_input.h"

namespace {

constexpr QSFixed kNull = PDDestUnspecified;

class Navigation : public PageViewTest {
 protected:
  static LymObj Dest(PDDoc doc, QSInt32 page, const char *fit, const std::vector<QSFixed> &numbers) {
    LymDoc lym = PDDocGetLymDoc(doc);
    LymObj a = LymArrayNew(lym, 0, 6);
    LymArrayInsertElem(a, 0, LymIntegerNew(lym, 0, page));
    LymArrayInsertElem(a, 1, LymNameNew(lym, 0, QSAtomFromString(fit)));
    for (QSFixed v : numbers)
      LymArrayInsertElem(a, LymArrayGetLength(a), v == kNull ? LymObjGetNull() : LymFixedNew(lym, 0, v));
    return a;
  }
};

QSFixed F(int v) { return QSIntToFixed(v); }

// The pages the view showed, one entry for each change seen.
struct PagesSeen {
  QVPageView pv;
  std::vector<QSInt32> pages{QVPageViewGetPageNum(pv)};
  void Look() {
    if (QVPageViewGetPageNum(pv) != pages.back()) pages.push_back(QVPageViewGetPageNum(pv));
  }
};

TEST_F(Navigation, QuickPageRequestsOnASlowFileGiveOnePageChangeForTheLast) {
  // A remote file whose bytes are all there.
  qstest::RemoteFile remote;
  const std::string bytes = Build(BlankPages(10, 300, 400));
  ASSERT_TRUE(remote.Load(bytes));
  QSFilePushData(remote.file(), bytes.data(), 0, (QSInt32)bytes.size());
  PDDoc pdDoc = nullptr;
  ASSERT_EQ(QSTry([&] { pdDoc = PDDocOpenFromFile(remote.file(), nullptr, 0); }), 0u);
  ShownDoc *d = Show(pdDoc, 400, 500);
  PagesSeen seen{d->pv};
  for (int i = 0; i < 5; i++) {
    QVPageViewDeferNextPage(d->pv);
    EXPECT_TRUE(QVPageViewIsDeferring(d->pv));  // the background is painted meanwhile
    Ticks(2);
    QVAppRunIdleProcs();
    seen.Look();
  }
  EXPECT_EQ(QVPageViewGetTargetPage(d->pv), 5);
  Ticks(3);  // 5 ticks of quiet since the last request: not yet
  QVAppRunIdleProcs();
  seen.Look();
  EXPECT_TRUE(QVPageViewIsDeferring(d->pv));
  Ticks(3);  // the idle entry's next turn, with 6 ticks of quiet behind
  QVAppRunIdleProcs();
  seen.Look();
  EXPECT_FALSE(QVPageViewIsDeferring(d->pv));
  // Nothing more happens later.
  Ticks(20);
  QVAppRunIdleProcs();
  seen.Look();
  EXPECT_EQ(seen.pages, (std::vector<QSInt32>{0, 5}));

  // There and back before the pause: the page is drawn again, not left as
  // background.
  QVPageViewDeferNextPage(d->pv);
  QVPageViewDeferPrevPage(d->pv);
  EXPECT_TRUE(QVPageViewIsDeferring(d->pv));
  Ticks(7);
  QVAppRunIdleProcs();
  seen.Look();
  EXPECT_FALSE(QVPageViewIsDeferring(d->pv));
  EXPECT_TRUE(QVPageViewIsBusy(d->pv));  // a redraw is due
  EXPECT_EQ(seen.pages, (std::vector<QSInt32>{0, 5}));

  // Requests past the end stop at the last page, with a beep.
  for (int i = 0; i < 8; i++) QVPageViewDeferNextPage(d->pv);
  EXPECT_EQ(QVPageViewGetTargetPage(d->pv), 9);
  EXPECT_FALSE(fake.CallsTo("Sys.Beep(5)").empty());
  Ticks(7);
  QVAppRunIdleProcs();
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 9);
  // Closing the page view with a change waiting leaves no idle entry.
  QVPageViewDeferFirstPage(d->pv);
  Close(d);
  Ticks(7);
  QVAppRunIdleProcs();
}

TEST_F(Navigation, OnALocalFileEachRequestChangesThePage) {
  ShownDoc *d = Show(Write("local.pdf", BlankPages(10, 300, 400)), 400, 500);
  PagesSeen seen{d->pv};
  for (int i = 0; i < 5; i++) {
    QVPageViewDeferNextPage(d->pv);
    EXPECT_FALSE(QVPageViewIsDeferring(d->pv));
    seen.Look();
  }
  EXPECT_EQ(seen.pages, (std::vector<QSInt32>{0, 1, 2, 3, 4, 5}));
  QVPageViewDeferLastPage(d->pv);
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 9);
  QVPageViewGoNextPage(d->pv);
  EXPECT_EQ(fake.CallsTo("Sys.Beep(5)").size(), 1u);
  QVPageViewGoTo(d->pv, 500);
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 9);
  QVPageViewGoPrevPage(d->pv);
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 8);
}

TEST_F(Navigation, TwoColumnsStepByTwoWhenTheNextPageIsInView) {
  // Rows of 110 in a view 250 high: the first two rows are in view whole;
  // after the step the page with most in view stays page 2.
  ShownDoc *d = Show(Write("two.pdf", BlankPages(6, 100, 100)), 400, 250);
  QVPageViewSetLayoutMode(d->pv, QVLayoutTwoColumns);
  QVPageViewZoomTo(d->pv, QVZoomNoVary, QSFixedOne);
  QVPageViewGoNextPage(d->pv);
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 2);
}

// Page 0: 1200 x 1600 with content from (100, 400) to (500, 1000); page 1:
// 1600 x 600. The view is 610 x 410 (5 of margin); each case starts on
// page 0 at 100 % with the aperture's corner at (50, 60).
TEST_F(Navigation, DestinationsFitTheirTypesToThePage) {
  ShownDoc *d =
      Show(Write("fits.pdf", {{1200, 1600, 0, "100 400 m 500 400 l 500 1000 l 100 1000 l f"}, {1600, 600, 0, ""}}), 610,
           410);
  fake.uiStrings[61] = "No fit %s.";
  PDDoc doc = d->doc.pdDoc;
  struct Case {
    const char *name;
    QSInt32 page;
    const char *fit;
    std::vector<QSFixed> numbers;
    QSFixed inherited;
    QVZoomType type;
    QSFixed zoom;
    QSInt32 x, y;
  } cases[] = {
      {"XYZ", 0, "XYZ", {F(100), F(700), F(2)}, 0, QVZoomNoVary, F(2), 200, 1800},
      // Nulls keep the corner's page point; zoom null takes the inherited.
      {"XYZ nulls", 0, "XYZ", {kNull, kNull, kNull}, F(3) / 2, QVZoomNoVary, F(3) / 2, 75, 90},
      {"XYZ zoom 0", 0, "XYZ", {F(40), kNull, 0}, F(1), QVZoomNoVary, F(1), 40, 60},
      // A quarter fits the page: the page is centred across.
      {"Fit", 0, "Fit", {}, 0, QVZoomFitPage, F(1) / 4, -155, -5},
      {"FitH", 0, "FitH", {F(1200)}, 0, QVZoomFitWidth, F(1) / 2, -5, 200},
      {"FitV", 1, "FitV", {F(300)}, 0, QVZoomFitHeight, QSFixedDivide(F(400), F(600)), 200, -5},
      // 410 / 400 of the view over the rectangle's height.
      {"FitR", 0, "FitR", {F(80), F(200), F(380), F(600)}, 0, QVZoomNoVary, QSFixedDivide(F(410), F(400)), 82, 1025},
      // The bounding box is the content's with a point around it: from
      // (99, 399) to (501, 1001).
      {"FitB", 0, "FitB", {}, 0, QVZoomNoVary, QSFixedDivide(F(410), F(602)), 67, 408},
      // 600 / 402 = 149 % goes down to 145 %; the content is then narrower
      // than the view, and centred.
      {"FitBH", 0, "FitBH", {F(1000)}, 0, QVZoomFitVisibleWidth, 29 * 0x50000 / 100, 130, 870},
      // The box's top 5 pixels down.
      {"FitBV", 0, "FitBV", {F(100)}, 0, QVZoomNoVary, QSFixedDivide(F(410), F(602)), 67, 408 - 5},
      // Unknown: told, and the view stays where it was.
      {"FitQ", 0, "FitQ", {}, 0, QVZoomNoVary, F(1), 50, 60},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QVPageViewGoTo(d->pv, 0);
    QVPageViewZoomTo(d->pv, QVZoomNoVary, QSFixedOne);
    QVPageViewScrollTo(d->pv, 50, 60);
    ASSERT_EQ(Origin(d->pv), std::make_pair(50, 60));
    fake.calls.clear();
    QVPageViewGoToDest(d->pv, Dest(doc, c.page, c.fit, c.numbers), c.inherited);
    EXPECT_EQ(QVPageViewGetPageNum(d->pv), c.page);
    EXPECT_EQ(QVPageViewGetZoomType(d->pv), c.type);
    EXPECT_EQ(QVPageViewGetZoom(d->pv), c.zoom);
    EXPECT_EQ(Origin(d->pv), std::make_pair(c.x, c.y));
    EXPECT_EQ(fake.CallsTo("Alert.AlertBox").size(), std::string(c.fit) == "FitQ" ? 1u : 0u);
  }
  EXPECT_NE(fake.CallsTo("Alert.AlertBox")[0].find("No fit FitQ."), std::string::npos);
  // Not a destination, or a page that is not there: nothing moves.
  QVPageViewGoToDest(d->pv, LymIntegerNew(PDDocGetLymDoc(doc), 0, 1), 0);
  QVPageViewGoToDest(d->pv, Dest(doc, 7, "Fit", {}), 0);
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 0);
  EXPECT_EQ(Origin(d->pv), std::make_pair(50, 60));
}

TEST_F(Navigation, TheSpanRuleShowsASpanWithItsMarginCentredOrByThePreferredEnd) {
  struct Case {
    QSInt16 S, E, a, b, g;
    QSBool prefer;
    QSInt16 start;
  } cases[] = {
      {0, 100, 20, 50, 5, 0, 0},       // seen with its margins: no move
      {0, 100, 200, 400, 5, 1, 195},   // too large: its start g in
      {0, 100, 200, 400, 5, 0, 305},   // too large: its end g in
      {0, 100, 200, 240, 5, 0, 170},   // room: centred, (60 + 1) / 2 each side
      {0, 100, 200, 240, 5, 1, 170},   // 60 / 2
      {300, 400, 100, 120, 5, 0, 60},  // above the view: centred there
      {0, 100, 150, 192, 30, 0, 122},  // not room for more than the margin
      {100, 200, 95, 150, 10, 1, 73},  // cut at the start: 45 / 2 each side
      {0, 100, 100, 100, 0, 0, 0},     // an empty span at the very end
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.S << ".." << c.E << " " << c.a << ".." << c.b);
    EXPECT_EQ(QVPageViewSpanRule(c.S, c.E, c.a, c.b, c.g, c.prefer), c.start);
  }
  // Through the page view: a rectangle larger than the aperture, left
  // preferred, shows its left edge 8 pixels in.
  ShownDoc *d = Show(Write("span.pdf", BlankPages(1, 2000, 2000)), 400, 300);
  const QSDevRect r = {900, 1000, 1500, 1100};
  QVPageViewScrollToRect(d->pv, &r, 1, 0, 8);
  EXPECT_EQ(Origin(d->pv), std::make_pair(892, 900));  // centred: 100 above and below
}

// Device rectangles go to page space and back unchanged, at every rotation
// and zoom; page rectangles come back inside their enclosing device
// rectangle; view space is device space moved by the page origin.
TEST_F(Navigation, EveryConversionRoundTripsAtFourRotationsAndThreeZooms) {
  std::vector<PageSpec> pages;
  for (int rotate : {0, 90, 180, 270}) pages.push_back({600, 400, rotate, ""});
  ShownDoc *d = Show(Write("turns.pdf", pages), 500, 500);
  QVPageViewSetLayoutMode(d->pv, QVLayoutOneColumn);
  const QSDevRect device = {13, 27, 161, 95};
  for (QSInt32 page = 0; page < 4; page++)
    for (QSFixed zoom : {QSFixedOne / 2, QSFixedOne, 2 * QSFixedOne}) {
      SCOPED_TRACE(::testing::Message() << "page " << page << " zoom " << zoom);
      // The zoom's report makes the page most in view current; the page
      // set afterwards stays.
      QVPageViewZoomTo(d->pv, QVZoomNoVary, zoom);
      QVPageViewSetPageNum(d->pv, page);
      QSFixedRect inPage;
      QVPageViewDeviceRectToPage(d->pv, &device, &inPage);
      EXPECT_GE(inPage.top, inPage.bottom);
      QSDevRect back;
      QVPageViewRectToDevice(d->pv, &inPage, &back);
      EXPECT_EQ(std::vector<int>({back.left, back.top, back.right, back.bottom}),
                std::vector<int>({device.left, device.top, device.right, device.bottom}));
      QVPageViewPageToDevRect(d->pv, &inPage, &back);
      EXPECT_EQ(std::vector<int>({back.left, back.top, back.right, back.bottom}),
                std::vector<int>({device.left, device.top, device.right, device.bottom}));
      QVPageViewDevToPageRect(d->pv, &device, &back);
      EXPECT_EQ(std::vector<int>({back.left, back.top, back.right, back.bottom}),
                std::vector<int>({device.left, device.top, device.right, device.bottom}));
      // A page rectangle off the pixel grid: its enclosing rectangle holds
      // the rounded one, and snapping is stable.
      QSFixedRect odd = {F(10) + 0x5000, F(300) + 0x9000, F(200) + 0x3000, F(100) + 0xC000};
      QSDevRect rounded, enclosing, snapped, again;
      QVPageViewRectToDevice(d->pv, &odd, &rounded);
      QVPageViewPageToDevRect(d->pv, &odd, &enclosing);
      EXPECT_LE(enclosing.left, rounded.left);
      EXPECT_LE(enclosing.top, rounded.top);
      EXPECT_GE(enclosing.right, rounded.right);
      EXPECT_GE(enclosing.bottom, rounded.bottom);
      QVPageViewDevToPageRect(d->pv, &enclosing, &snapped);
      QVPageViewDevToPageRect(d->pv, &snapped, &again);
      EXPECT_EQ(std::vector<int>({snapped.left, snapped.top, snapped.right, snapped.bottom}),
                std::vector<int>({again.left, again.top, again.right, again.bottom}));
      // Points and quads.
      QSFixedPoint corners[4];
      QSInt16 xs[4], ys[4];
      const QSInt16 px[4] = {13, 161, 161, 13}, py[4] = {27, 27, 95, 95};
      for (int i = 0; i < 4; i++) QVPageViewDevicePointToPage(d->pv, px[i], py[i], &corners[i]);
      QVPageViewPageToDevQuad(d->pv, corners, xs, ys);
      for (int i = 0; i < 4; i++) {
        EXPECT_EQ(xs[i], px[i]);
        EXPECT_EQ(ys[i], py[i]);
      }
      // View space.
      QVLongRect view;
      QVPageViewDeviceRect(d->pv, &device, &view);
      EXPECT_EQ(view.left, device.left + QVPageViewGetPageX(d->pv));
      EXPECT_EQ(view.top, device.top + QVPageViewGetPageY(d->pv));
      QVPageViewViewRectToDevice(d->pv, &view, &back);
      EXPECT_EQ(std::vector<int>({back.left, back.top, back.right, back.bottom}),
                std::vector<int>({device.left, device.top, device.right, device.bottom}));
      // The crop box fills the device rectangle from the origin.
      QSInt32 w = 0, h = 0;
      QVPageViewGetPageDeviceRect(d->pv, nullptr, &w, &h);
      bool turned = page % 2 == 1;
      EXPECT_EQ(w, (turned ? 400 : 600) * zoom / QSFixedOne);
      EXPECT_EQ(h, (turned ? 600 : 400) * zoom / QSFixedOne);
    }
}

// Reading an article: every move of the view ends it (the article layer
// is told), except the moves of a reading step, made with the article
// held. Going to the next page while reading returns to the default zoom.
TEST_F(Navigation, MovesEndArticleReadingUnlessAReadingStepHoldsIt) {
  ShownDoc *d = Show(folder.Write("read.pdf", BuildArticles()), 400, 300);
  static std::vector<QSInt32> told;
  told.clear();
  QVPageViewArticleProcs procs{};
  procs.indexChanged = [](QVPageView, QSInt32 old) { told.push_back(old); };
  QVPageViewSetArticleProcs(&procs);
  const LymObj bead = PDThreadGetFirstBead(PDDocGetThread(d->doc.pdDoc, 0));
  auto read = [&] {
    QVPageViewSetArticleIndex(d->pv, 0);
    QVPageViewSetCurrentBead(d->pv, bead);
  };
  read();
  EXPECT_EQ(told, std::vector<QSInt32>{-1});
  EXPECT_TRUE(LymObjEqual(QVPageViewGetCurrentBead(d->pv), bead));
  // A reading step's moves keep the article; so does a reading line scroll.
  QVPageViewHoldArticle(d->pv);
  QVPageViewScrollByDelta(d->pv, 0, 40);
  QVPageViewZoomTo(d->pv, QVZoomNoVary, 2 * QSFixedOne);
  QVPageViewSetArticleIndex(d->pv, -1);
  QVPageViewReleaseArticle(d->pv);
  EXPECT_EQ(QVPageViewGetArticleIndex(d->pv), 0);
  const auto before = Origin(d->pv);
  QVPageViewScrollByCommand(d->pv, QVScrollLineDown, 0);
  EXPECT_EQ(Origin(d->pv).second, before.second + 16);
  EXPECT_EQ(QVPageViewGetArticleIndex(d->pv), 0);
  EXPECT_EQ(told.size(), 1u);
  struct Case {
    const char *what;
    void (*move)(QVPageView);
  };
  const Case cases[] = {
      {"scroll by a distance", [](QVPageView pv) { QVPageViewScrollByDelta(pv, 0, -30); }},
      {"scroll to a point", [](QVPageView pv) { QVPageViewScrollTo(pv, 0, 100); }},
      {"zoom", [](QVPageView pv) { QVPageViewZoomTo(pv, QVZoomFitWidth, 0); }},
      {"go to a page", [](QVPageView pv) { QVPageViewGoTo(pv, 2); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    read();
    told.clear();
    c.move(d->pv);
    EXPECT_EQ(QVPageViewGetArticleIndex(d->pv), -1);
    EXPECT_EQ(LymObjGetType(QVPageViewGetCurrentBead(d->pv)), LymTypeNull);
    EXPECT_EQ(told, std::vector<QSInt32>{0});
  }
  QVPageViewGoTo(d->pv, 0);
  QVPageViewZoomTo(d->pv, QVZoomNoVary, 3 * QSFixedOne);
  read();
  QVPageViewGoNextPage(d->pv);
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 1);
  EXPECT_EQ(QVPageViewGetArticleIndex(d->pv), -1);
  EXPECT_EQ(QVPageViewGetZoomType(d->pv), (QVZoomType)QVAppGetPreference(qvpDefaultZoomType));
  EXPECT_EQ(QVPageViewGetZoom(d->pv),
            QVPageViewComputeZoom(d->pv, QVPageViewGetPage(d->pv), QVAppGetPreference(qvpDefaultZoomType),
                                  (QSFixed)QVAppGetPreference(qvpDefaultZoomScale)));
  // A page view without a document takes no article.
  QVDoc doc = d->pv->doc;
  d->pv->doc = nullptr;
  QVPageViewSetArticleIndex(d->pv, 1);
  d->pv->doc = doc;
  EXPECT_EQ(QVPageViewGetArticleIndex(d->pv), -1);
  QVPageViewSetArticleProcs(nullptr);
}

TEST_F(Navigation, TheRecordsSmallOperations) {
  ShownDoc *d = Show(Write("small.pdf", BlankPages(2, 300, 300)), 200, 100);
  // Only RGB colours are taken; a null output raises.
  QVColor red = {QVColorRGB, {QSFixedOne, 0, 0, 0}}, gray = {QVColorGray, {QSFixedOne / 2, 0, 0, 0}}, seen;
  QVPageViewSetColor(d->pv, &gray);
  QVPageViewGetColor(d->pv, &seen);
  EXPECT_EQ(seen.value[0], QVBlack.value[0]);
  QVPageViewSetColor(d->pv, &red);
  QVPageViewGetColor(d->pv, &seen);
  EXPECT_EQ(seen.value[0], QSFixedOne);
  EXPECT_EQ(QSTry([&] { QVPageViewGetColor(d->pv, nullptr); }), QSErrBadParm);
  // The platform context is asked for once and handed back at the last
  // release.
  fake.answers["PageView.AcquireDrawContext"] = 0x1234;
  EXPECT_EQ(QVPageViewAcquirePlatformPort(d->pv), (QVPlatContext)0x1234);
  EXPECT_EQ(QVPageViewAcquirePlatformPort(d->pv), (QVPlatContext)0x1234);
  QVPageViewReleasePlatformPort(d->pv);
  EXPECT_TRUE(fake.CallsTo("PageView.ReleaseDrawContext").empty());
  QVPageViewReleasePlatformPort(d->pv);
  QVPageViewReleasePlatformPort(d->pv);  // one too many: nothing
  EXPECT_EQ(fake.CallsTo("PageView.AcquireDrawContext").size(), 1u);
  EXPECT_EQ(fake.CallsTo("PageView.ReleaseDrawContext").size(), 1u);
  // Busy while an operation is open; ending too many stays at 0.
  QVPageViewDrawNow(d->pv);
  QVPageViewBeginOperation(d->pv);
  QVPageViewEndOperation(d->pv);
  QVPageViewEndOperation(d->pv);
  QVPageViewBeginOperation(d->pv);
  EXPECT_TRUE(QVPageViewIsBusy(d->pv));
  QVPageViewEndOperation(d->pv);
  QSDevRect a;
  QVPageViewGetApertureRect(d->pv, &a);
  EXPECT_EQ(std::vector<int>({a.left, a.top, a.right, a.bottom}), std::vector<int>({0, 0, 200, 100}));
  QVPageViewCopySelection(d->pv);
  EXPECT_EQ(fake.CallsTo("PageView.CopyTextSelection").size(), 1u);
}

// A page made before the current one keeps the same page in view under its
// new number; deleting the current page lets it go.
TEST_F(Navigation, ThePageViewFollowsPagesMadeAndDeleted) {
  ShownDoc *d = Show(Write("edit.pdf", BlankPages(4, 300, 400)), 400, 500);
  QVPageViewRegisterNotifications(d->pv);
  PDDoc doc = d->doc.pdDoc;
  QVPageViewGoTo(d->pv, 2);
  QSFixedRect box = {0, F(100), F(100), 0};
  PDPageRelease(PDDocCreatePage(doc, 0, box));  // after page 0
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 3);
  EXPECT_EQ(PDPageGetNumber(QVPageViewGetPage(d->pv)), 3);
  PDDocDeletePages(doc, 3, 3, nullptr, nullptr);
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 3);  // the next page moved up
  EXPECT_EQ(PDDocGetNumPages(doc), 4);
  PDDocDeletePages(doc, 1, 3, nullptr, nullptr);
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 0);  // clamped to what is left
  // A closing document forgets its page.
  QVPageViewDeferNextPage(d->pv);
  QVPageViewDocWillClose(&d->doc, d->pv);
  EXPECT_FALSE(QVPageViewIsDeferring(d->pv));
}

}  // namespace

namespace {

struct Selection {
  QSAtom type = 0;
  void *data = nullptr;
  int clears = 0;
};
Selection gSelection;

TEST_F(Navigation, TheTextSelectionIsBroughtIntoViewAndAnAnnotationsLetGo) {
  const std::string font = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  std::vector<PageSpec> pages = BlankPages(3, 600, 800);
  pages[2] = {600, 800, 0, "BT /F1 12 Tf 450 400 Td (Hello there) Tj ET", font};
  ShownDoc *d = Show(Write("text.pdf", pages), 400, 300);
  gSelection = {};
  QVAppDocProcs procs{};
  procs.getSelectionType = [](QVDoc) { return gSelection.type; };
  procs.getSelection = [](QVDoc) { return gSelection.data; };
  procs.clearSelection = [](QVDoc) { gSelection = {0, nullptr, gSelection.clears + 1}; };
  QVAppSetDocProcs(&procs);
  QSFixedRect all = {0, F(800), F(600), 0};
  PDTextSelect text = PDDocCreateTextSelect(d->doc.pdDoc, 2, &all);
  ASSERT_NE(text, nullptr);
  gSelection.type = QSAtom_Text;
  gSelection.data = text;
  EXPECT_EQ(QVPageViewGetTextSelection(d->pv), text);
  QVPageViewShowTextSelection(d->pv);
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 2);
  QSFixedRect box;
  PDTextSelectGetBoundingRect(text, &box);
  QSDevRect r, a;
  QVPageViewPageToDevRect(d->pv, &box, &r);
  QVPageViewGetAperture(d->pv, &a);
  EXPECT_GE(r.left, a.left);
  EXPECT_LE(r.right, a.right);
  // Centred: as much room above as below, give or take a pixel.
  EXPECT_LE(std::abs((r.top - a.top) - (a.bottom - r.bottom)), 1);
  EXPECT_EQ(gSelection.clears, 0);
  // Going to a page lets an annotation selection go, not a text one.
  QVPageViewGoTo(d->pv, 0);
  EXPECT_EQ(gSelection.clears, 0);
  gSelection.type = QSAtom_Annotation;
  QVPageViewGoTo(d->pv, 1);
  EXPECT_EQ(gSelection.clears, 1);
  EXPECT_EQ(QVPageViewGetTextSelection(d->pv), nullptr);
  PDTextSelectDestroy(text);
  QVAppSetDocProcs(nullptr);
}

}  // namespace
