// Full-screen mode after a full start-up on the fake platform, over a
// document of three pages: the slide timer (the default of 5 seconds is
// 300 ticks, a page duration of 0 turns at once, the last page wraps only
// when asked), cursor hiding 180 ticks after the first movement and at
// once near the edges, the click strip along the right and bottom edges,
// and leaving the mode.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "fake_platform.h"
#include "memory_screen.h"
#include "qs_atom.h"
#include "qs_filesys.h"
#include "qs_notify.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_time.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_fullscreen.h"
#include "qv_idle.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_prefs.h"
#include "qv_startup.h"
#include "qv_view.h"
#include "qv_window.h"
#include "toolkit_test_util.h"

namespace {

using qvtest::FakePlatform;

// Three pages; the first one's /Dur is the given text (none when empty).
std::string SlidesFile(const std::string &firstDur) {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  const std::string dur = firstDur.empty() ? "" : " /Dur " + firstDur;
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]" + dur + " >>");
  b.Add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  b.Add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  return b.Build();
}

class FullScreen : public ::testing::Test {
 protected:
  qstest::TempFolder folder{"qvfullscreen"};
  FakePlatform fake;
  std::unique_ptr<qvtest::MemoryScreen> screen;
  QVAppBuiltInProcs builtIns{};
  bool started = false;
  QSMillisecondProc oldClock = nullptr;
  QVDoc doc = nullptr;
  QVPageView pv = nullptr;

  void SetUp() override {
    fake.answers["Alert.AlertBox"] = 1;
    fake.docWindowTypes[0].name = "fake default";
    fake.docWindowTypes[1].name = "fake external";
    fake.windowClasses[0].NewRootView = qvtest::NewDocRoot;
    fake.shell.BeginFullScreen = [] {
      FakePlatform::Current()->Record("Shell.BeginFullScreen", {});
      QVAppHideMenuAndToolBars();
      return (QSBool)1;
    };
    fake.shell.EndFullScreen = [] {
      FakePlatform::Current()->Record("Shell.EndFullScreen", {});
      QVAppRestoreMenuAndToolBars();
    };
    qvtest::InstallRectRegions(fake);
    screen = std::make_unique<qvtest::MemoryScreen>(fake, qvtest::kDocWidth, qvtest::kDocHeight);
    QVAppSetPlatProcs(&fake.shell);
    QVSysSetPlatProcs(&fake.sys);
    QVAlertSetPlatProcs(&fake.alert);
    builtIns.size = sizeof builtIns;
    builtIns.serveViewerTable = QVAppServeFullScreenSlots;
    builtIns.menubarShow = [](QVMenubar) { QVAppSetPreference(qvpMenubarVisible, 1); };
    builtIns.menubarHide = [](QVMenubar) { QVAppSetPreference(qvpMenubarVisible, 0); };
    QVAppFillFullScreenBuiltIns(&builtIns);
    QVAppSetBuiltInProcs(&builtIns);
    Clock() = 16000;
    oldClock = QSSetMillisecondProc(ClockProc);
    ASSERT_EQ(QVAppStartUp(nullptr, 0, 1 << 24, nullptr, 0, qvtest::InstallCurrentFake, nullptr), 1);
    started = true;
    ASSERT_NE(HFTFindByName(QSAtomFromString("QuilView"), QVViewerTableVersion), nullptr);
  }
  void TearDown() override {
    if (started) QVAppShutDown();
    QVAppFullScreenResetState();
    QVAppSetBuiltInProcs(nullptr);
    screen.reset();
    QSSetMillisecondProc(oldClock);
  }

  void Open(const std::string &firstDur = "") {
    const std::string path = folder.Write("slides.pdf", SlidesFile(firstDur));
    QVDocOpenParams params{};
    params.size = sizeof params;
    params.viewClassGiven = 1;
    params.viewClass = "QVPageView";
    QSPathName name = QSPathFromCString(path.c_str());
    doc = QVDocOpenFromFileWithParams(name, nullptr, nullptr, &params);
    QSFileSysReleasePath(nullptr, name);
    ASSERT_NE(doc, nullptr);
    pv = QVDocGetPageView(doc);
    ASSERT_NE(pv, nullptr);
    // Its window came to the front: the active document.
    QVAppSetFrontDoc(doc);
    Settle();
  }
  // Idle steps one tick apart until no view waits to be drawn.
  void Settle() {
    for (int i = 0; i < 50 && QVAppViewsPending(); i++) Ticks(1);
  }
  // The clock moves on by n ticks, and the idle procedures run.
  void Ticks(QSUns32 n) {
    Clock() += 16 * n;
    QVAppRunIdleProcs();
  }
  // The page view has drawn its page.
  void Drawn() { QSNotifyQVPageViewAfterDraw(pv); }
  static QSUns32 &Clock() {
    static QSUns32 ms;
    return ms;
  }
  static QSUns32 QSCALL ClockProc(void) { return Clock(); }
  size_t HiddenCursors() const { return fake.CallsTo("Sys.GetStandardCursor(1203)").size(); }
  QSDevRect Aperture() {
    QSDevRect r{};
    QVPageViewGetAperture(pv, &r);
    return r;
  }
  void Cursor(QSInt32 x, QSInt32 y) { (void)QVPageViewAdjustCursor(QVPageViewGetView(pv), x, y); }
  void Click(QSInt32 x, QSInt32 y, QSUns16 flags = 0) {
    (void)QVPageViewMouseDown(QVPageViewGetView(pv), x, y, 1, flags);
  }
};

TEST_F(FullScreen, BeginsOnlyWithADocumentAndPreparesIt) {
  EXPECT_FALSE(QVAppBeginFullScreen(nullptr));
  EXPECT_TRUE(fake.CallsTo("Shell.BeginFullScreen").empty());
  Open();
  QVPageViewSetLayoutMode(pv, 2);
  const QVColor blue{QVColorRGB, {0, 0, 0x10000, 0}};
  ASSERT_TRUE(QVAppBeginFullScreen(&blue));
  EXPECT_EQ(fake.CallsTo("Shell.BeginFullScreen").size(), 1u);
  EXPECT_TRUE(QVAppIsFullScreen());
  EXPECT_TRUE(QVAppIsFullScreenNow());
  EXPECT_TRUE(QVDocIsFullScreen(doc));
  EXPECT_EQ(QVAppGetFullScreenColor()->value[2], 0x10000);
  // The page view fills the window: one page, fitted, no menu bar.
  EXPECT_EQ(QVPageViewGetLayoutMode(pv), 1);
  EXPECT_EQ(QVPageViewGetZoomType(pv), QVZoomFitPage);
  EXPECT_EQ(QVAppGetPreference(qvpMenubarVisible), 0);
  // Once on, a second begin answers false and asks the shell nothing.
  EXPECT_FALSE(QVAppBeginFullScreen(nullptr));
  EXPECT_EQ(fake.CallsTo("Shell.BeginFullScreen").size(), 1u);

  QVAppEndFullScreen();
  EXPECT_FALSE(QVAppIsFullScreen());
  EXPECT_EQ(fake.CallsTo("Shell.EndFullScreen").size(), 1u);
  EXPECT_EQ(QVAppGetPreference(qvpMenubarVisible), 1);
  // Nothing of the mode is left running: a draw starts no timer.
  QVAppSetPreference(qvpUseSlideTimer, 1);
  Drawn();
  Ticks(400);
  EXPECT_EQ(QVPageViewGetPageNum(pv), 0);
}

TEST_F(FullScreen, TheTransitionOfThePreferencesIsMadeUnlessItIsTheNoTransitionEntry) {
  Open();
  fake.uiStrings[363] = "No Transition";
  QVAppSetFullScreenTransitionProc([](LymObj dict, const char *name) {
    LymDictPutValue(dict, QSAtomFromString("S"), LymNameNew(LymObjGetDoc(dict), 0, QSAtomFromString(name)));
    return dict;
  });
  struct Case {
    const char *option;
    bool on;
  };
  for (const Case &c : {Case{"Dissolve", true}, Case{"No Transition", false}, Case{"", false}}) {
    SCOPED_TRACE(c.option);
    QVAppSetPreference(qvpFullScreenTransitionType, (QVPrefValue)c.option);
    ASSERT_TRUE(QVAppBeginFullScreen(nullptr));
    EXPECT_EQ(QVAppTransitionsOn(), c.on);
    EXPECT_EQ(QVAppCallTransitionsOn(), c.on);
    const LymObj trans = QVAppGetFullScreenTransition();
    if (c.on)
      EXPECT_EQ(LymNameGetAtom(LymDictGetValue(trans, QSAtomFromString("S"))), QSAtomFromString("Dissolve"));
    else
      EXPECT_EQ(LymObjGetType(trans), LymTypeNull);
    QVAppEndFullScreen();
    EXPECT_FALSE(QVAppTransitionsOn());
  }
  QVAppSetFullScreenTransitionProc(nullptr);
}

TEST_F(FullScreen, TheDefaultSlideTimerOfFiveSecondsTurnsAfterThreeHundredTicks) {
  Open();
  QVAppSetPreference(qvpUseSlideTimer, 1);
  QVAppSetPreference(qvpDefaultSlideTimer, 5);
  ASSERT_TRUE(QVAppBeginFullScreen(nullptr));
  Settle();
  Drawn();
  Ticks(299);
  EXPECT_EQ(QVPageViewGetPageNum(pv), 0);
  Ticks(1);
  EXPECT_EQ(QVPageViewGetPageNum(pv), 1);
  // A new draw starts the timer again from there.
  Settle();
  Drawn();
  Ticks(150);
  Drawn();  // drawn again half-way: the count starts again
  Ticks(299);
  EXPECT_EQ(QVPageViewGetPageNum(pv), 1);
  Ticks(1);
  EXPECT_EQ(QVPageViewGetPageNum(pv), 2);
}

TEST_F(FullScreen, TheLastPageTurnsToTheFirstOnlyWhenWrapping) {
  Open();
  QVAppSetPreference(qvpUseSlideTimer, 1);
  QVAppSetPreference(qvpDefaultSlideTimer, 1);
  ASSERT_TRUE(QVAppBeginFullScreen(nullptr));
  for (bool wrap : {false, true}) {
    SCOPED_TRACE(wrap);
    QVAppSetPreference(qvpWrapSlideShowPages, wrap);
    QVPageViewGoTo(pv, 2);
    Settle();
    Drawn();
    Ticks(60);
    EXPECT_EQ(QVPageViewGetPageNum(pv), wrap ? 0 : 2);
  }
}

TEST_F(FullScreen, PageDurationsDecideWhenHonoured) {
  struct Case {
    const char *dur;
    bool useDurations;
    QSUns32 ticksBeforeTurn;  // 0: at once; -1: never
  };
  // clang-format off
  const Case cases[] = {
      {"0", true, 0},
      {"2.5", true, 150},
      {"0.01", true, 1},     // 0.6 ticks, rounded
      {"2.5", false, ~0u},   // durations off and no slide timer
      {"", true, ~0u},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dur);
    SCOPED_TRACE(c.useDurations);
    Open(c.dur);
    QVAppSetPreference(qvpUsePageDurations, c.useDurations);
    ASSERT_TRUE(QVAppBeginFullScreen(nullptr));
    Settle();
    QVPageViewGoTo(pv, 0);
    Drawn();
    if (c.ticksBeforeTurn == 0) {
      EXPECT_EQ(QVPageViewGetPageNum(pv), 1);
    } else if (c.ticksBeforeTurn == ~0u) {
      Ticks(1000);
      EXPECT_EQ(QVPageViewGetPageNum(pv), 0);
    } else {
      Ticks(c.ticksBeforeTurn - 1);
      EXPECT_EQ(QVPageViewGetPageNum(pv), 0);
      Ticks(1);
      EXPECT_EQ(QVPageViewGetPageNum(pv), 1);
    }
    QVAppEndFullScreen();
    ASSERT_TRUE(QVDocClose(doc, 1));
  }
}

TEST_F(FullScreen, TheCursorHidesOneHundredEightyTicksAfterTheFirstMoveAndAtOnceNearTheEdges) {
  Open();
  QVAppSetPreference(qvpFullScreenCursor, 2);
  ASSERT_TRUE(QVAppBeginFullScreen(nullptr));
  Settle();
  fake.calls.clear();
  const QSDevRect r = Aperture();
  const QSInt32 x = r.left + 40, y = r.top + 40;
  Cursor(x, y);
  // The mouse keeps moving: the hide stays due 180 ticks after the first.
  for (int i = 1; i <= 5; i++) {
    Ticks(30);
    Cursor(x + 10 * i, y + 5 * i);
  }
  EXPECT_EQ(HiddenCursors(), 0u);
  Ticks(29);
  EXPECT_EQ(HiddenCursors(), 0u);
  Ticks(1);
  EXPECT_EQ(HiddenCursors(), 1u);
  // Hidden: a move of less than 3 pixels leaves it so and schedules nothing.
  Cursor(x + 51, y + 26);
  Ticks(400);
  EXPECT_EQ(HiddenCursors(), 1u);
  // Near the right or bottom edge it hides at once.
  Cursor(r.right - 5, y);
  EXPECT_EQ(HiddenCursors(), 2u);
  Cursor(x, r.bottom - 3);
  EXPECT_EQ(HiddenCursors(), 3u);

  // Hidden always with 1; never hidden with 0.
  QVAppSetPreference(qvpFullScreenCursor, 1);
  Cursor(x, y);
  EXPECT_EQ(HiddenCursors(), 4u);
  QVAppSetPreference(qvpFullScreenCursor, 0);
  Cursor(x + 100, y + 100);
  Ticks(400);
  EXPECT_EQ(HiddenCursors(), 4u);
}

TEST_F(FullScreen, AClickInTheEdgeStripTurnsThePage) {
  Open();
  QVAppSetPreference(qvpFullScreenClick, 0);
  ASSERT_TRUE(QVAppBeginFullScreen(nullptr));
  Settle();
  const QSDevRect r = Aperture();
  Click(r.left + 50, r.top + 50);
  EXPECT_EQ(QVPageViewGetPageNum(pv), 0);
  Click(r.right - 4, r.top + 50);
  EXPECT_EQ(QVPageViewGetPageNum(pv), 1);
  Click(r.left + 50, r.bottom - 9);
  EXPECT_EQ(QVPageViewGetPageNum(pv), 2);
  Click(r.right - 4, r.top + 50, 1);  // Shift: back
  EXPECT_EQ(QVPageViewGetPageNum(pv), 1);
  QVAppEndFullScreen();
  Click(r.right - 4, r.top + 50);
  EXPECT_EQ(QVPageViewGetPageNum(pv), 1);
}

}  // namespace
