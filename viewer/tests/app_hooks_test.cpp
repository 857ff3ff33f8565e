// The application's handlers of active-document changes, document
// activation, page-view changes and closes, the view-history commands, the
// progress monitor and the edit pop-up, with the later parts (view history,
// full-screen mode, the document's preferences, panes and menus) faked
// through their registered procedures.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "menu_test_util.h"
#include "qs_notify.h"
#include "qv_app.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_startup.h"
#include "qv_toolbar.h"
#include "toolkit_test_util.h"

using Strings = std::vector<std::string>;

namespace {

Strings gLog;
std::map<std::string, bool> gViewerPrefs;  // of every document
QVDoc gOpening;
QVView gThumbs, gBookmarks;  // the panes of document a
bool gFullScreen;
bool gCanStep;
int gHistoryList;
LymObj gPending;

QVDocRec a, x;  // a lives in its own window, x elsewhere
int gPDDocs[2];
std::string Name(QVDoc doc) { return doc == &a ? "a" : doc == &x ? "x" : doc ? "?" : "none"; }

QVAppBuiltInProcs MakeBuiltIns() {
  QVAppBuiltInProcs p{};
  p.size = sizeof p;
  p.newViewHistory = [](QSInt32 limit) {
    gLog.push_back("new history " + std::to_string(limit));
    return reinterpret_cast<QVViewHistory>(&gHistoryList);
  };
  p.destroyViewHistory = [](QVViewHistory) { gLog.push_back("destroy history"); };
  p.recordView = [](QVViewHistory h, QVDoc doc) {
    if (h == reinterpret_cast<QVViewHistory>(&gHistoryList)) gLog.push_back("record " + Name(doc));
  };
  p.pushView = [](QVViewHistory, QVDoc doc) { gLog.push_back("push " + Name(doc)); };
  p.goBack = [](QVViewHistory) -> QVViewHistoryEntry {
    gLog.push_back("back");
    return nullptr;
  };
  p.goForward = [](QVViewHistory) -> QVViewHistoryEntry {
    gLog.push_back("forward");
    return nullptr;
  };
  p.canGoBack = [](QVViewHistory) -> QSBool { return gCanStep; };
  p.canGoForward = [](QVViewHistory) -> QSBool { return gCanStep; };
  p.isFullScreen = []() -> QSBool { return gFullScreen; };
  p.takePendingTransition = [] {
    LymObj taken = gPending;
    gPending = LymObj{};
    return taken;
  };
  p.menubarShow = [](QVMenubar) { gLog.push_back("menubar show"); };
  p.menubarHide = [](QVMenubar) { gLog.push_back("menubar hide"); };
  return p;
}

QVAppDocProcs MakeDocProcs() {
  QVAppDocProcs p{};
  p.getViewerPref = [](QVDoc, QSAtom key) -> QSBool { return gViewerPrefs[QSAtomGetString(key)]; };
  p.getDocBeingOpened = [] { return gOpening; };
  p.getThumbPaneView = [](QVDoc doc) { return doc == &a ? gThumbs : nullptr; };
  p.getBookmarkPaneView = [](QVDoc doc) { return doc == &a ? gBookmarks : nullptr; };
  return p;
}

class AppHooks : public ToolkitTest {
 protected:
  QVAppBuiltInProcs builtIns = MakeBuiltIns();
  QVAppDocProcs docProcs = MakeDocProcs();
  QVView pageViewView = nullptr;
  QVPageView pageView = nullptr;

  void SetUp() override {
    ToolkitTest::SetUp();
    QVViewRegisterClass(qvtest::LoggingClass("Logging"));
    QVAppLoadPreferences();
    gLog.clear();
    gViewerPrefs.clear();
    gOpening = nullptr;
    gFullScreen = gCanStep = false;
    gPending = LymObj{};
    QVAppSetBuiltInProcs(&builtIns);
    QVAppNew();
    QVDocRec *all[] = {&a, &x};
    for (int i = 0; i < 2; ++i) {
      *all[i] = QVDocRec{};
      all[i]->pdDoc = reinterpret_cast<PDDoc>(&gPDDocs[i]);
      all[i]->defaultKind = all[i] == &a;
      QVAppAddDoc(all[i]);
    }
    gThumbs = MakeView("thumbs");
    gBookmarks = MakeView("bookmarks");
    pageViewView = MakeView("page");
    pageView = QVPageViewNew(pageViewView, &a);
    a.pageView = pageView;
    QVAppSetDocProcs(&docProcs);
    gLog.clear();
  }
  void TearDown() override {
    QVAppSetDocProcs(nullptr);
    QVPageViewDestroy(pageView);
    for (QVView v : views) QVViewDestroy(v);
    QVAppDestroy();
    QVAppStartUpResetState();
    QVDocsResetState();
    ToolkitTest::TearDown();
  }
  std::vector<QVView> views;
  QVView MakeView(const char *label, const char *className = "Logging") {
    const QVLongRect frame{0, 0, 100, 100};
    views.push_back(QVViewNewByClassName(className, (void *)label, &frame, nullptr));
    return views.back();
  }
};

// Steps 3 and 4 of an active-document change: the document's viewer
// preferences decide the bars, unless there is no document, the mode is
// full screen, the document lives elsewhere or is still being opened.
TEST_F(AppHooks, AnActiveDocumentBringsTheBarsItsPreferencesAskFor) {
  struct Case {
    const char *what;
    QVDoc doc;
    bool hideMenubar, hideToolbar, menubarPref, toolbarPref, fullScreen, opening;
    Strings log;
    const char *toolBar;  // what happens to the tool bar
  };
  const Case cases[] = {
      {"plain", &a, false, false, true, true, false, false, {"menubar show"}, "Show"},
      {"hides both", &a, true, true, true, true, false, false, {"menubar hide"}, "Hide"},
      {"preferences off", &a, false, false, false, false, false, false, {}, ""},
      {"full screen", &a, true, true, true, true, true, false, {}, ""},
      {"being opened", &a, true, true, true, true, false, true, {}, ""},
      {"other kind", &x, true, true, true, true, false, false, {}, ""},
      {"no document", nullptr, true, true, true, true, false, false, {}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gViewerPrefs["HideMenubar"] = c.hideMenubar;
    gViewerPrefs["HideToolbar"] = c.hideToolbar;
    QVAppSetPreference(qvpMenubarVisible, c.menubarPref);
    QVAppSetPreference(qvpShowToolbar, c.toolbarPref);
    gFullScreen = c.fullScreen;
    gOpening = c.opening ? c.doc : nullptr;
    gLog.clear();
    fake.calls.clear();
    QSNotifyQVAppAfterActiveDocChange(c.doc);
    EXPECT_EQ(gLog, c.log);
    Strings shown;
    for (const char *step : {"Show", "Hide"})
      if (!fake.CallsTo(std::string("ToolBar.") + step + "ToolBar").empty()) shown.push_back(step);
    EXPECT_EQ(shown, *c.toolBar ? Strings{c.toolBar} : Strings{});
  }
}

// Activation ranks the page view first and the panes next, and records the
// view in the history only for the active document of its own window.
TEST_F(AppHooks, ActivationRanksTheDocumentsViewsAndRecordsItsView) {
  QVView other = MakeView("other");
  QVViewSetDrawingPriority(other, 30);
  QVAppSetFrontDoc(&a);
  EXPECT_EQ(QVViewGetDrawingPriority(pageViewView), 12);
  EXPECT_EQ(QVViewGetDrawingPriority(gThumbs), 11);
  EXPECT_EQ(QVViewGetDrawingPriority(gBookmarks), 11);
  EXPECT_LT(QVViewGetDrawingPriority(other), 30);  // aged
  EXPECT_EQ(gLog, (Strings{"record a", "menubar show"}));

  // Not the active document (a modal one is on top), or not of its own
  // window: nothing is recorded.
  gLog.clear();
  QVAppPushModalDoc(&x);
  QSNotifyQVDocAfterActivate(&a);
  QSNotifyQVDocAfterActivate(&x);
  EXPECT_EQ(gLog, Strings{});
  (void)QVAppPopModalDoc();
}

TEST_F(AppHooks, PageViewChangesOfTheActiveDocumentGoIntoTheHistory) {
  QSNotifyQVPageViewAfterChange(pageView, 0);  // a is not active yet
  EXPECT_EQ(gLog, Strings{});
  QVAppSetFrontDoc(&a);
  gLog.clear();
  QSNotifyQVPageViewAfterChange(pageView, 2);
  EXPECT_EQ(gLog, Strings{"record a"});
  // A document of another kind records nothing.
  QVPageView elsewhere = QVPageViewNew(MakeView("x page"), &x);
  QVAppSetFrontDoc(&x);
  gLog.clear();
  QSNotifyQVPageViewAfterChange(elsewhere, 0);
  EXPECT_EQ(gLog, Strings{});
  QVPageViewDestroy(elsewhere);
}

// The last document of its own window closing leaves the closed mark.
TEST_F(AppHooks, TheLastDocumentClosingMarksTheHistory) {
  QVAppRemoveDoc(&x);
  QSNotifyQVDocAfterClose(&x);  // a is still open
  EXPECT_EQ(gLog, Strings{});
  QVAppRemoveDoc(&a);
  QSNotifyQVDocAfterClose(&a);
  EXPECT_EQ(gLog, Strings{"push none"});
}

TEST_F(AppHooks, HistoryCommandsForwardWhileTheHistoryExists) {
  QVAppGoBack();
  QVAppGoForward();
  EXPECT_FALSE(QVAppCanGoBack());
  gCanStep = true;
  EXPECT_TRUE(QVAppCanGoBack());
  EXPECT_TRUE(QVAppCanGoForward());
  EXPECT_EQ(gLog, (Strings{"back", "forward"}));
  // Without a history (none made) they do nothing and answer false.
  QVAppDestroy();
  EXPECT_EQ(gLog.back(), "destroy history");
  builtIns.newViewHistory = [](QSInt32) -> QVViewHistory { return nullptr; };
  QVAppNew();
  gLog.clear();
  QVAppGoBack();
  QVAppGoForward();
  EXPECT_FALSE(QVAppCanGoBack());
  EXPECT_FALSE(QVAppCanGoForward());
  QVAppSetFrontDoc(&a);
  EXPECT_EQ(gLog, Strings{"menubar show"});
}

TEST_F(AppHooks, TheProgressMonitorIsTheActiveDocumentsWithItsPageView) {
  static PDProgressMonitorRec monitor{sizeof(PDProgressMonitorRec), nullptr, nullptr, nullptr, nullptr};
  void *data = &monitor;
  EXPECT_EQ(QVAppGetDocProgressMonitor(&data), nullptr);  // no procedure
  EXPECT_EQ(data, nullptr);
  docProcs.getProgressMonitor = [](QVDoc doc, QVPageView *pv) -> PDProgressMonitor {
    *pv = doc->pageView;
    return &monitor;
  };
  QVAppSetDocProcs(&docProcs);
  EXPECT_EQ(QVAppGetDocProgressMonitor(&data), nullptr);  // no active document
  QVAppSetFrontDoc(&a);
  EXPECT_EQ(QVAppGetDocProgressMonitor(&data), &monitor);
  EXPECT_EQ(data, pageView);
}

// The view under the mouse names its document: a thumbnail pane 1, a
// bookmark pane 2, a page view 3.
TEST_F(AppHooks, TheFocusDocumentComesFromThePaneUnderTheMouse) {
  QVViewRegisterClass(qvtest::LoggingClass("QVThumbView"));
  QVViewRegisterClass(qvtest::LoggingClass("QVBookmarkView"));
  gThumbs = MakeView("thumbs", "QVThumbView");
  gBookmarks = MakeView("bookmarks", "QVBookmarkView");
  QVView stray = MakeView("stray", "QVThumbView");
  struct Case {
    QVView view;
    QVDoc doc;
    QSInt32 kind;
  } cases[] = {{gThumbs, &a, 1}, {gBookmarks, &a, 2}, {stray, nullptr, 0}};
  for (const Case &c : cases) {
    fake.answers["View.GetViewUnderMouse"] = reinterpret_cast<std::intptr_t>(c.view);
    QSInt32 kind = -1;
    EXPECT_EQ(QVAppGetFocusDocInfo(&kind), c.doc);
    EXPECT_EQ(kind, c.kind);
  }
}

// Every document's page view is invalidated and its panes drawn again at
// once.
TEST_F(AppHooks, UpdatingAllViewsRedrawsThePanesAtOnce) {
  fake.calls.clear();
  QVAppUpdateAllDocViews();
  EXPECT_EQ(fake.CallsTo("View.InvalidateAll").size(), 3u);
  EXPECT_EQ(fake.CallsTo("View.UpdateNow").size(), 2u);
}

QSInt32 gPopups;
void QSCALL Undo(void *) {}

// The edit pop-up: undo, cut to select all, properties, with the Edit
// menu's procedures, shown with the right-button flag.
TEST_F(AppHooks, TheEditPopupCarriesTheEditCommands) {
  QVMenuSetItemProcs(&qvtest::kItemProcs);
  for (QSInt32 n = 120; n <= 127; n++) fake.uiStrings[n] = "s" + std::to_string(n);
  fake.uiStrings[124] = "Paste|c-V";
  static int undoData;
  static QVMenuCommand commands[7] = {};
  commands[0].execute = Undo;
  commands[0].executeData = &undoData;
  builtIns.editCommands = commands;
  QVViewShowPopupMenu(pageViewView);  // no pop-up procedure: nothing
  EXPECT_TRUE(qvtest::Items().empty());
  builtIns.menuDoPopup = [](QVMenu menu, QSInt32, QSInt32, QSInt16 right, QSInt32 index) -> QSInt32 {
    gPopups++;
    EXPECT_EQ(right, 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(qvtest::Titles(menu), (Strings{"s121", "-", "s122", "s123", "Paste", "s125", "s126", "-", "s127"}));
    return 0;
  };
  gPopups = 0;
  QVViewShowPopupMenu(pageViewView);
  EXPECT_EQ(gPopups, 1);
  ASSERT_EQ(qvtest::Items().size(), 9u);
  EXPECT_EQ(qvtest::Items()[0]->executeData, &undoData);
  EXPECT_EQ(qvtest::Items()[4]->flags, 1u);                                    // paste
  EXPECT_EQ(qvtest::Items()[4]->key, 0);                                       // pop-up items have no shortcut
  for (auto &item : qvtest::Items()) EXPECT_EQ(item->refs, 0) << item->title;  // released with the menu
  qvtest::ResetMenuFake();
  QVMenuSetItemProcs(nullptr);
}

}  // namespace
