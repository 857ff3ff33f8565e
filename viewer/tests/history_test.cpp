// The view history: a full list drops its oldest view, stepping back and
// forward restores views across documents, a closed document's file is
// opened again and a file that is gone is told and skipped; view states
// read and applied.
#include <cstdio>

#include "app_priv.h"
#include "pageview_fixture.h"
#include "qv_history.h"
#include "qv_startup.h"

namespace {

class History : public PageViewTest {
 protected:
  static History *current;
  int reopened = 0;
  void SetUp() override {
    PageViewTest::SetUp();
    current = this;
    QVAppDocProcs procs{};
    procs.reopen = Reopen;
    QVAppSetDocProcs(&procs);
  }
  void TearDown() override {
    QVAppSetDocProcs(nullptr);
    current = nullptr;
    PageViewTest::TearDown();
  }
  // What the document code does: an open document of the file comes back,
  // another is opened and shown.
  static QVDoc Reopen(QSPathName path, QSFileSys fileSys, const char *, QVDoc) {
    for (auto &d : current->shown)
      if (QSFileRefersToPath(PDDocGetFile(d->doc.pdDoc), fileSys, path)) return &d->doc;
    PDDoc pd = PDDocOpen(path, fileSys, nullptr, 0);
    ShownDoc *d = current->Show(pd, 400, 300);
    d->doc.justOpened = 1;
    current->reopened++;
    return &d->doc;
  }
  ShownDoc *At(ShownDoc *d, QSInt32 page, QSInt16 x, QSInt16 y) {
    QVPageViewGoTo(d->pv, page);
    QVPageViewScrollTo(d->pv, x, y);
    return d;
  }
  ShownDoc *Newest() { return shown.back().get(); }
  int Alerts() { return (int)fake.CallsTo("Alert.AlertBox").size(); }
};
History *History::current = nullptr;

TEST_F(History, TheSixtyFifthViewDropsTheOldest) {
  ShownDoc *d = Show(Write("many.pdf", BlankPages(70, 100, 100)), 400, 300);
  QVViewHistory h = QVViewHistoryNew(QVAppViewHistoryLimit);
  for (QSInt32 page = 0; page < 65; page++) {
    QVPageViewGoTo(d->pv, page);
    QVViewHistoryRecord(h, &d->doc);
    QVViewHistoryRecord(h, &d->doc);  // the same view again: nothing
  }
  EXPECT_EQ(QVViewHistoryGetCount(h), 64);
  EXPECT_FALSE(QVViewHistoryCanGoForward(h));
  for (int i = 0; i < 63; i++) ASSERT_NE(QVViewHistoryGoBack(h), nullptr);
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 1);  // page 0's view went
  EXPECT_FALSE(QVViewHistoryCanGoBack(h));
  EXPECT_EQ(QVViewHistoryGoBack(h), nullptr);
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 1);
  // Forward, then a new view: the newer views go.
  QVViewHistoryGoForward(h);
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 2);
  QVPageViewGoTo(d->pv, 40);
  QVViewHistoryRecord(h, &d->doc);
  EXPECT_FALSE(QVViewHistoryCanGoForward(h));
  EXPECT_EQ(QVViewHistoryGetCount(h), 3);
  EXPECT_EQ(reopened, 0);
  QVViewHistoryDestroy(h);
}

TEST_F(History, AScrollThatIsTrackedRecordsOneViewAndAResizeNone) {
  ShownDoc *d = Show(Write("scroll.pdf", BlankPages(2, 600, 800)), 400, 300);
  QVViewHistory h = QVViewHistoryNew(QVDocViewHistoryLimit);
  QVViewHistoryRecord(h, &d->doc);
  QVViewHistorySetScrollTracking(1);
  for (QSInt16 y = 16; y <= 160; y += 16) {
    QVPageViewScrollTo(d->pv, 0, y);
    QVViewHistoryRecord(h, &d->doc);
  }
  QVViewHistorySetScrollTracking(0);
  EXPECT_EQ(QVViewHistoryGetCount(h), 2);
  EXPECT_EQ(QVViewHistoryEntryGetState(QVViewHistoryGetCurrent(h))->y, 160);
  QVViewHistorySetResizing(1);
  QVPageViewZoomTo(d->pv, QVZoomFitWidth, 0);
  QVViewHistoryRecord(h, &d->doc);
  QVViewHistorySetResizing(0);
  EXPECT_EQ(QVViewHistoryGetCount(h), 2);
  QVViewHistoryDestroy(h);
}

TEST_F(History, GoingBackOpensAClosedFileAgainAndSkipsOneThatIsGone) {
  QVAppBuiltInProcs builtIns{};
  builtIns.size = sizeof builtIns;
  builtIns.newViewHistory = QVViewHistoryNew;
  builtIns.destroyViewHistory = QVViewHistoryDestroy;
  builtIns.recordView = QVViewHistoryRecord;
  builtIns.pushView = QVViewHistoryPush;
  builtIns.goBack = QVViewHistoryGoBack;
  builtIns.goForward = QVViewHistoryGoForward;
  builtIns.canGoBack = QVViewHistoryCanGoBack;
  builtIns.canGoForward = QVViewHistoryCanGoForward;
  QVAppSetBuiltInProcs(&builtIns);
  QVAppNew();
  const std::string gone = Write("c.pdf", BlankPages(2, 300, 300));
  ShownDoc *a = At(Show(Write("a.pdf", BlankPages(3, 600, 800)), 400, 300), 2, 10, 20);
  QVAppHistoryRecord(&a->doc);
  ShownDoc *c = At(Show(gone, 400, 300), 1, 0, 0);
  QVAppHistoryRecord(&c->doc);
  ShownDoc *b = Show(Write("b.pdf", BlankPages(1, 300, 300)), 400, 300);
  QVAppHistoryRecord(&b->doc);
  Close(a);
  Close(c);
  ASSERT_EQ(std::remove(gone.c_str()), 0);

  QVPageViewGoBack(b->pv);
  EXPECT_EQ(Alerts(), 1);  // c.pdf: told once, then skipped
  ASSERT_EQ(reopened, 1);
  ShownDoc *again = Newest();
  QVViewHistoryEntry now = QVViewHistoryGetCurrent(QVAppGetViewHistory());
  EXPECT_EQ(QVViewHistoryEntryGetDoc(now), &again->doc);
  EXPECT_EQ(QVPageViewGetPageNum(again->pv), 2);
  EXPECT_EQ(QVPageViewGetZoom(again->pv), QSFixedOne);
  EXPECT_EQ(Origin(again->pv), std::make_pair(10, 20));
  EXPECT_FALSE(QVAppCanGoBack());
  EXPECT_TRUE(QVAppCanGoForward());

  // Forward passes the gone file without a word and finds b open.
  QVPageViewGoForward(again->pv);
  EXPECT_EQ(Alerts(), 1);
  EXPECT_EQ(reopened, 1);
  EXPECT_EQ(QVViewHistoryEntryGetDoc(QVViewHistoryGetCurrent(QVAppGetViewHistory())), &b->doc);
  EXPECT_FALSE(QVAppCanGoForward());

  // When nothing older can be shown, the history stays where it is.
  Close(again);
  std::remove(folder.Path("a.pdf").c_str());
  QVPageViewGoBack(b->pv);
  EXPECT_EQ(Alerts(), 2);
  EXPECT_EQ(QVViewHistoryEntryGetDoc(QVViewHistoryGetCurrent(QVAppGetViewHistory())), &b->doc);
  QVAppDestroy();
  QVAppSetBuiltInProcs(nullptr);
}

TEST_F(History, TheLastDocumentsCloseMarkIsReusedOrDroppedGoingBack) {
  ShownDoc *d = Show(Write("mark.pdf", BlankPages(3, 300, 300)), 400, 300);
  QVViewHistory h = QVViewHistoryNew(QVAppViewHistoryLimit);
  QVViewHistoryRecord(h, &d->doc);
  QVViewHistoryPush(h, nullptr);
  EXPECT_EQ(QVViewHistoryGetCount(h), 2);
  QVViewHistoryGoBack(h);
  EXPECT_EQ(QVViewHistoryGetCount(h), 1);
  EXPECT_FALSE(QVViewHistoryCanGoForward(h));
  QVViewHistoryPush(h, nullptr);
  QVPageViewGoTo(d->pv, 2);
  QVViewHistoryRecord(h, &d->doc);  // takes the mark's place
  EXPECT_EQ(QVViewHistoryGetCount(h), 2);
  EXPECT_EQ(QVViewHistoryEntryGetState(QVViewHistoryGetCurrent(h))->pageNum, 2);
  QVViewHistoryDestroy(h);
}

TEST_F(History, AViewStateReadIsAppliedBack) {
  ShownDoc *d = Show(Write("state.pdf", BlankPages(4, 600, 800)), 400, 300);
  QVPageViewSetLayoutMode(d->pv, QVLayoutOneColumn);
  At(d, 3, 30, 40);
  QVPageViewZoomTo(d->pv, QVZoomNoVary, 2 * QSFixedOne);
  QVViewState state;
  QVDocGetViewState(&d->doc, &state);
  EXPECT_TRUE(state.hasPageView);
  EXPECT_FALSE(state.hasFrame);
  EXPECT_EQ(state.articleThread, -1);
  QVPageViewSetLayoutMode(d->pv, QVLayoutSinglePage);
  QVPageViewGoTo(d->pv, 0);
  QVPageViewZoomTo(d->pv, QVZoomFitPage, 0);
  QVDocSetViewState(&d->doc, &state);
  EXPECT_EQ(QVPageViewGetLayoutMode(d->pv), QVLayoutOneColumn);
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 3);
  EXPECT_EQ(QVPageViewGetZoom(d->pv), 2 * QSFixedOne);
  EXPECT_EQ(Origin(d->pv), std::make_pair((QSInt32)state.x, (QSInt32)state.y));
}

}  // namespace
