// The view history: a full list drops its oldest view, stepping back and
// forward restores views across documents, a closed document's file is
// opened again and a file that is gone is told and skipped; view states
// read and applied.
#include <cstdio>
#include <cstring>

#include "app_priv.h"
#include "pageview_fixture.h"
#include "pd_thread.h"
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

// Without a document the four flags read clear; without a record nothing
// is touched.
TEST_F(History, AViewStateOfNoDocumentHasItsFlagsCleared) {
  QVViewState state;
  std::memset(&state, 0x5A, sizeof state);
  QVDocGetViewState(nullptr, &state);
  EXPECT_EQ(state.isFront, 0);
  EXPECT_EQ(state.hasPageView, 0);
  EXPECT_EQ(state.hasPanes, 0);
  EXPECT_EQ(state.hasFrame, 0);
  EXPECT_EQ(state.pageNum, 0x5A5A5A5A);
  QVDocGetViewState(nullptr, nullptr);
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

// A document shown inside another program's window keeps its own list: its
// page view's changes go in, the 33rd view drops the oldest, and steps
// show the views in that document, not in another one of the same file.
TEST_F(History, ADocumentsOwnListKeepsThirtyTwoViewsShownInItself) {
  const std::string path = Write("own.pdf", BlankPages(40, 300, 300));
  ShownDoc *other = Show(path, 400, 300);  // what reopening the file finds
  ShownDoc *d = Show(path, 400, 300);
  d->doc.defaultKind = 0;
  QVViewHistory own = QVDocMakeOwnHistory(&d->doc);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(QVDocMakeOwnHistory(&d->doc), own);
  EXPECT_FALSE(QVDocCanGoBack(&d->doc));
  for (QSInt32 page = 1; page <= 33; page++) QVPageViewGoTo(d->pv, page);
  QVPageViewGoTo(other->pv, 20);  // not this document's
  EXPECT_EQ(QVViewHistoryGetCount(own), QVDocViewHistoryLimit);
  for (int i = 0; i < 31; i++) QVDocGoBack(&d->doc);
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 2);  // page 1's view went
  EXPECT_FALSE(QVDocCanGoBack(&d->doc));
  EXPECT_TRUE(QVDocCanGoForward(&d->doc));
  QVDocGoForward(&d->doc);
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 3);
  EXPECT_EQ(QVPageViewGetPageNum(other->pv), 20);
  EXPECT_EQ(reopened, 0);
  // The steps themselves recorded nothing; a new view drops the newer ones.
  EXPECT_EQ(QVViewHistoryGetCount(own), QVDocViewHistoryLimit);
  QVPageViewGoTo(d->pv, 39);
  EXPECT_FALSE(QVDocCanGoForward(&d->doc));
  EXPECT_EQ(QVViewHistoryGetCount(own), 3);
  // A dead document does not step.
  d->doc.dead = 1;
  EXPECT_FALSE(QVDocCanGoBack(&d->doc));
  QVDocGoBack(&d->doc);
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 39);
  d->doc.dead = 0;
  // Without its list the document records and steps nothing.
  QVDocDestroyOwnHistory(&d->doc);
  EXPECT_EQ(QVDocGetOwnHistory(&d->doc), nullptr);
  QVPageViewGoTo(d->pv, 5);
  EXPECT_FALSE(QVDocCanGoBack(&d->doc));
  QVDocGoBack(&d->doc);
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 5);
}

// Pages inserted before a page renumber the current entry only when that
// entry is a view of the page's document.
TEST_F(History, ARenumberedPageChangesOnlyItsOwnDocumentsEntry) {
  ShownDoc *a = Show(Write("ra.pdf", BlankPages(3, 300, 300)), 400, 300);
  ShownDoc *b = Show(Write("rb.pdf", BlankPages(3, 300, 300)), 400, 300);
  QVViewHistory h = QVViewHistoryNew(QVAppViewHistoryLimit);
  QVViewHistoryRecord(h, &a->doc);
  QVPageViewGoTo(b->pv, 1);
  QVViewHistoryRecord(h, &b->doc);
  QVViewHistorySetCurrentPageNum(h, &a->doc, 7);
  EXPECT_EQ(QVViewHistoryEntryGetState(QVViewHistoryGetCurrent(h))->pageNum, 1);
  QVViewHistorySetCurrentPageNum(h, &b->doc, 7);
  EXPECT_EQ(QVViewHistoryEntryGetState(QVViewHistoryGetCurrent(h))->pageNum, 7);
  QVViewHistoryDestroy(h);
}

class ArticleState : public History {
 protected:
  static std::vector<LymObj> readThreads;
  static void ReadThread(QVPageView, LymObj thread) { readThreads.push_back(thread); }
  void SetUp() override {
    History::SetUp();
    readThreads.clear();
    QVPageViewArticleProcs procs{};
    procs.readThread = ReadThread;
    QVPageViewSetArticleProcs(&procs);
  }
  void TearDown() override {
    QVPageViewSetArticleProcs(nullptr);
    History::TearDown();
  }
  static LymObj FirstBead(ShownDoc *d, QSInt32 thread) {
    return PDThreadGetFirstBead(PDDocGetThread(d->doc.pdDoc, thread));
  }
};
std::vector<LymObj> ArticleState::readThreads;

// A view read while an article is read carries the article and its bead;
// applied, it reads on there. An article that is gone, a bead of another
// article or of another document end reading; a view that asks to read
// starts the article again at its first bead.
TEST_F(ArticleState, AViewCarriesTheArticleBeingReadAndOnlyAValidOneComesBack) {
  const std::string path = folder.Write("articles.pdf", BuildArticles());
  ShownDoc *d = Show(path, 400, 300);
  ShownDoc *twin = Show(folder.Write("twin.pdf", BuildArticles()), 400, 300);
  QVPageViewGoTo(d->pv, 2);
  QVPageViewSetArticleIndex(d->pv, 1);
  QVPageViewSetCurrentBead(d->pv, FirstBead(d, 1));
  QVViewState state;
  QVDocGetViewState(&d->doc, &state);
  EXPECT_EQ(state.articleThread, 1);
  EXPECT_TRUE(LymObjEqual(state.bead, FirstBead(d, 1)));
  EXPECT_EQ(state.readBead, 0);
  QVPageViewGoTo(d->pv, 0);  // another move ends reading
  EXPECT_EQ(QVPageViewGetArticleIndex(d->pv), -1);
  EXPECT_EQ(LymObjGetType(QVPageViewGetCurrentBead(d->pv)), LymTypeNull);
  QVDocSetViewState(&d->doc, &state);
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 2);
  EXPECT_EQ(QVPageViewGetArticleIndex(d->pv), 1);
  EXPECT_TRUE(LymObjEqual(QVPageViewGetCurrentBead(d->pv), FirstBead(d, 1)));

  struct Case {
    const char *what;
    QSInt32 thread;
    LymObj bead;
    QSInt16 readBead;
    QSInt32 index;  // afterwards
    size_t reads;
  };
  const Case cases[] = {
      {"no such article", 5, FirstBead(d, 1), 0, -1, 0},
      {"a bead of the other article", 0, FirstBead(d, 1), 0, -1, 0},
      {"a bead of another document", 1, FirstBead(twin, 1), 0, -1, 0},
      {"no bead", 1, LymObjGetNull(), 0, -1, 0},
      {"the first article's second bead", 0, PDBeadGetNext(FirstBead(d, 0)), 0, 0, 0},
      {"read the article again", 1, LymObjGetNull(), 1, -1, 1},
      {"read an article that is gone", 7, LymObjGetNull(), 1, -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    readThreads.clear();
    QVViewState s = state;
    s.articleThread = c.thread;
    s.bead = c.bead;
    s.readBead = c.readBead;
    QVDocSetViewState(&d->doc, &s);
    EXPECT_EQ(QVPageViewGetArticleIndex(d->pv), c.index);
    ASSERT_EQ(readThreads.size(), c.reads);
    if (c.reads) {
      EXPECT_TRUE(LymObjEqual(readThreads[0], PDDocGetThread(d->doc.pdDoc, c.thread)));
    }
  }
}

// Going back to a view recorded while reading: in the same document the
// reading goes on; once the document was closed and opened again, its old
// bead names nothing there and reading does not resume.
TEST_F(ArticleState, ABeadOfAClosedDocumentIsNotAppliedToItsSuccessor) {
  const std::string path = folder.Write("reread.pdf", BuildArticles());
  ShownDoc *d = Show(path, 400, 300);
  ShownDoc *other = Show(Write("plain.pdf", BlankPages(1, 300, 300)), 400, 300);
  QVViewHistory h = QVViewHistoryNew(QVAppViewHistoryLimit);
  QVPageViewGoTo(d->pv, 1);
  QVPageViewSetArticleIndex(d->pv, 0);
  QVPageViewSetCurrentBead(d->pv, PDBeadGetNext(FirstBead(d, 0)));
  QVViewHistoryRecord(h, &d->doc);
  QVViewHistoryRecord(h, &other->doc);
  QVViewHistoryGoBack(h);
  EXPECT_EQ(QVPageViewGetArticleIndex(d->pv), 0);
  QVViewHistoryGoForward(h);
  Close(d);
  QVViewHistoryGoBack(h);
  ASSERT_EQ(reopened, 1);
  ShownDoc *again = Newest();
  EXPECT_EQ(QVPageViewGetPageNum(again->pv), 1);
  EXPECT_EQ(QVPageViewGetArticleIndex(again->pv), -1);
  QVViewHistoryDestroy(h);
}

}  // namespace
