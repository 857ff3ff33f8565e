// Page-view input: the order in which clicks reach procedures, the tool and
// the annotations; grids hold the clicked page only for the event; the
// tool calls and their defaults; the key table and the scroll commands.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "pageview_fixture.h"
#include "pageview_priv.h"
#include "qs_error.h"
#include "qv_app.h"
#include "qv_handlers.h"
#include "qv_pageview_input.h"
#include "qs_notify.h"
#include "qv_menu.h"
#include "qv_startup.h"
#include "qv_tool.h"

namespace {

std::vector<std::string> &Seen() {
  static std::vector<std::string> seen;
  return seen;
}

// Answers of the procedures and the tool for one case.
struct Answers {
  QSBool first, second, tool;
  bool firstRaises;
};
Answers gAnswers;

QSBool QSCALL FirstProc(QVPageView pv, QSInt32 x, QSInt32 y, QSInt32, QSInt32, void *) {
  Seen().push_back("first " + std::to_string(QVPageViewGetPageNum(pv)) + " " + std::to_string(x) + "," +
                   std::to_string(y) + (pv->clickPageHeld ? " held" : ""));
  if (gAnswers.firstRaises) QSRaise(QSErrBadParm);
  return gAnswers.first;
}
QSBool QSCALL SecondProc(QVPageView, QSInt32, QSInt32, QSInt32, QSInt32, void *) {
  Seen().push_back("second");
  return gAnswers.second;
}
QSBool QSCALL ToolClick(QVTool, QVPageView, QSInt32, QSInt32, QSInt32, QSInt32) {
  Seen().push_back("tool");
  return gAnswers.tool;
}
QSBool QSCALL ToolKey(QVTool, QSInt32 key, QSInt32) { return key == 'k'; }
void QSCALL ToolLeave(QVTool, QVPageView) { Seen().push_back("leave"); }
QSAtom QSCALL ToolType(QVTool) { return (QSAtom)77; }
QSAtom QSCALL RaisingType(QVTool) {
  QSRaise(QSErrBadParm);
  return 0;
}
QSBool QSCALL RaisingPersistent(QVTool) {
  QSRaise(QSErrBadParm);
  return 1;
}
QSBool AnnotClick(QVPageView, QSInt32, QSInt32, QSInt32, QSInt32) {
  Seen().push_back("annots");
  return 1;
}

class PageViewInput : public PageViewTest {
 protected:
  QVToolRec tool{};
  void SetUp() override {
    PageViewTest::SetUp();
    Seen().clear();
    tool.size = sizeof(QVToolRec);
    tool.GetType = ToolType;
    tool.DoClick = ToolClick;
    tool.DoKeyDown = ToolKey;
    QVAppSetActiveTool(&tool, 1);
    QVPageViewInputProcs procs{};
    procs.offerClickToAnnots = AnnotClick;
    QVPageViewSetInputProcs(&procs);
  }
  void TearDown() override {
    QVAppSetActiveTool(nullptr, 1);
    QVPageViewInputResetState();
    PageViewTest::TearDown();
  }
  ShownDoc *ShowInView(int pages, int width, int height, int viewWidth, int viewHeight) {
    ShownDoc *d = Show(Write("input.pdf", BlankPages(pages, width, height)), viewWidth, viewHeight);
    QVViewSetClientData(d->view, d->pv);
    return d;
  }
};

TEST_F(PageViewInput, ClicksGoToProceduresThenTheToolThenTheAnnotations) {
  struct Case {
    Answers answers;
    std::vector<std::string> seen;
  };
  // clang-format off
  const Case cases[] = {
      {{1, 0, 0, false}, {"first 0 30,40"}},
      {{0, 1, 0, false}, {"first 0 30,40", "second"}},
      {{0, 0, 1, false}, {"first 0 30,40", "second", "tool"}},
      {{0, 0, 0, false}, {"first 0 30,40", "second", "tool", "annots"}},
      // A procedure that raises does not stop the others.
      {{1, 1, 1, true}, {"first 0 30,40", "second"}},
  };
  // clang-format on
  ShownDoc *d = ShowInView(3, 200, 200, 300, 300);
  QVPageViewRegisterClickProc(FirstProc, nullptr);
  QVPageViewRegisterClickProc(SecondProc, nullptr);
  for (const Case &c : cases) {
    Seen().clear();
    gAnswers = c.answers;
    EXPECT_EQ(QVPageViewMouseDown(d->view, 30, 40, 1, 0), 1);
    EXPECT_EQ(Seen(), c.seen);
  }
  // Unregistering removes the procedure; a second time changes nothing.
  QVPageViewUnregisterClickProc(FirstProc);
  QVPageViewUnregisterClickProc(FirstProc);
  Seen().clear();
  gAnswers = {0, 1, 0, false};
  QVPageViewMouseDown(d->view, 30, 40, 1, 0);
  EXPECT_EQ(Seen(), std::vector<std::string>{"second"});
}

TEST_F(PageViewInput, AGridClickHoldsThePageUnderItOnlyForTheEvent) {
  ShownDoc *d = ShowInView(5, 100, 100, 400, 400);
  QVPageViewSetLayoutMode(d->pv, QVLayoutTwoColumnsFirstAlone);
  QVPageViewZoomTo(d->pv, QVZoomNoVary, QSFixedOne);
  QVPageViewSetPageNum(d->pv, 0);
  QVPageViewRegisterClickProc(FirstProc, nullptr);
  gAnswers = {1, 0, 0, false};
  // The empty first cell reaches nobody.
  QVLongRect cell;
  QVPageViewGetCellRect(d->pv, 0, &cell);
  const QSInt32 w = cell.right - cell.left;
  QVPageViewMouseDown(d->view, cell.left - w / 2, cell.top + 10, 1, 0);
  EXPECT_TRUE(Seen().empty());
  // Page 2 sits under the empty cell; the click arrives in its device space.
  QVPageViewGetCellRect(d->pv, 2, &cell);
  QVPageViewSetPageNum(d->pv, 2);
  const QSInt32 px = QVPageViewGetPageX(d->pv), py = QVPageViewGetPageY(d->pv);
  QVPageViewSetPageNum(d->pv, 0);
  QVPageViewMouseDown(d->view, px + 7, py + 9, 1, 0);
  EXPECT_EQ(Seen(), std::vector<std::string>{"first 2 7,9 held"});
  EXPECT_EQ(QVPageViewGetPageNum(d->pv), 0);
  EXPECT_EQ(d->pv->clickPageHeld, 0);
  // Beyond the last page (the cell after page 4's): nothing.
  Seen().clear();
  QVPageViewGetCellRect(d->pv, 3, &cell);
  QVPageViewMouseDown(d->view, cell.left + 5, cell.bottom + cell.bottom - cell.top + 5, 1, 0);
  EXPECT_TRUE(Seen().empty());
}

TEST_F(PageViewInput, ToolCallsKeepTheirDefaultsAndReadOnlyWhatTheRecordHolds) {
  ShownDoc *d = ShowInView(2, 100, 100, 300, 300);
  tool.DoLeave = ToolLeave;
  tool.size = offsetof(QVToolRec, DoLeave);  // 48 bytes on 32-bit Windows
  QVPageViewMouseExited(d->view);
  EXPECT_TRUE(Seen().empty());
  tool.size = sizeof(QVToolRec);
  QVPageViewMouseExited(d->view);
  EXPECT_EQ(Seen(), std::vector<std::string>{"leave"});

  EXPECT_EQ(QVToolGetType(&tool), 77);
  EXPECT_EQ(QVToolIsPersistent(&tool), 1);  // none: persistent
  QVToolRec raising = tool;
  raising.GetType = RaisingType;
  raising.IsPersistent = RaisingPersistent;
  EXPECT_EQ(QVToolGetType(&raising), -1);
  EXPECT_EQ(QVToolIsPersistent(&raising), 0);
  EXPECT_EQ(QVToolDispatchKeyDown(&tool, 'k', 0), 1);
  tool.DoKeyDown = nullptr;
  EXPECT_EQ(QVToolDispatchKeyDown(&tool, 'k', 0), 0);
  tool.DoClick = nullptr;
  EXPECT_EQ(QVToolDispatchClick(&tool, d->pv, 1, 1, 0, 1), 0);
}

// Pages of 1000 x 1000 in a view of 300 x 200, on page 2 with the aperture
// at (100, 300) unless the case starts elsewhere.
struct Start {
  QSInt32 page, x, y;
};
constexpr Start kMiddle = {2, 100, 300};

class PageViewKeys : public PageViewInput {
 protected:
  ShownDoc *d = nullptr;
  void SetUp() override {
    PageViewInput::SetUp();
    d = ShowInView(5, 1000, 1000, 300, 200);
  }
  void StartAt(const Start &s) {
    QVPageViewGoTo(d->pv, s.page);
    QVPageViewScrollTo(d->pv, (QSInt16)s.x, (QSInt16)s.y);
  }
  std::vector<QSInt32> Where() {
    QSDevRect a;
    QVPageViewGetAperture(d->pv, &a);
    return {QVPageViewGetPageNum(d->pv), a.left, a.top};
  }
};

TEST_F(PageViewKeys, TheKeyTable) {
  struct Case {
    QSInt32 key, flags;
    QSInt16 handled;
    std::vector<QSInt32> where;
  };
  // clang-format off
  const Case cases[] = {
      {1, 0, 1, {4, 100, -5}},           // End
      {4, QVModShift, 1, {0, 100, -5}},  // Home
      {11, 0, 1, {2, 100, 300 - 184}},  // Page Up: a screen less a line
      {12, 0, 1, {2, 100, 300 + 184}},  // Page Down
      {13, 0, 1, {2, 100, 300 + 184}},  // Return reads on
      {13, QVModShift, 1, {2, 100, 300 - 184}},
      {28, 0, 1, {1, 100, -5}},          // Left: previous page
      {30, 0, 1, {2, 100, 284}},         // Up: a line up
      {29, 0, 1, {3, 100, -5}},          // Right: next page
      {31, 0, 1, {2, 100, 316}},         // Down: a line down
      {28, QVModShift, 1, {2, 84, 300}},   // a line left
      {30, QVModShift, 1, {2, 100, 284}},  // a line up
      {29, QVModShift, 1, {2, 116, 300}},
      {31, QVModShift, 1, {2, 100, 316}},
      {27, 0, 1, {2, 100, 300}},        // Escape without an article
      {'a', 0, 0, {2, 100, 300}},
      {'k', 0, 1, {2, 100, 300}},       // the tool took it
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "key " << c.key << " flags " << c.flags);
    StartAt(kMiddle);
    EXPECT_EQ(QVPageViewKeyDown(d->pv, c.key, c.flags), c.handled);
    EXPECT_EQ(Where(), c.where);
  }
  // Down and Up turn the page only at its bottom and top.
  StartAt({2, 100, 805});
  EXPECT_EQ(QVPageViewKeyDown(d->pv, 31, 0), 1);
  EXPECT_EQ(Where(), (std::vector<QSInt32>{3, 100, -5}));
  EXPECT_EQ(QVPageViewKeyDown(d->pv, 30, 0), 1);
  EXPECT_EQ(Where(), (std::vector<QSInt32>{2, 100, 805}));
}

TEST_F(PageViewKeys, TheScrollCommands) {
  struct Case {
    Start start;
    QSInt16 command;
    QSInt32 value;
    QSInt16 result;
    std::vector<QSInt32> where;
  };
  const Start top0 = {0, 100, -5}, bottom2 = {2, 100, 805}, top2 = {2, 100, -5}, bottom4 = {4, 100, 805};
  // clang-format off
  const Case cases[] = {
      {kMiddle, -1, 0, 0, {2, 100, 316}},
      {kMiddle, -2, 0, 0, {2, 100, 284}},
      {kMiddle, -3, 0, 0, {2, 100, 484}},
      {kMiddle, -4, 0, 0, {2, 100, 116}},
      {kMiddle, -5, 0, 0, {2, 116, 300}},
      {kMiddle, -6, 0, 0, {2, 84, 300}},
      {kMiddle, -7, 0, 0, {2, 384, 300}},
      {kMiddle, -8, 0, 0, {2, -5, 300}},
      // The bottom in view goes on to the next page; the last page stays.
      {bottom2, -1, 0, 0, {3, 100, -5}},
      {bottom2, -3, 0, 0, {3, 100, -5}},
      {bottom4, -1, 0, 0, {4, 100, 805}},
      // The top in view goes back to the previous page's bottom; page 0 stays.
      {top2, -2, 0, 0, {1, 100, 805}},
      {top2, -4, 0, 0, {1, 100, 805}},
      {top0, -2, 0, 0, {0, 100, -5}},
      {top0, -4, 0, 0, {0, 100, -5}},
      // 32000 is the last page's end; a value on another page's part of
      // the bar goes to that page, one on this page's part scrolls there.
      {{4, 100, 300}, -10, 32000, 0, {4, 100, 805}},
      {kMiddle, -10, 32000, 0, {4, 100, -5}},
      {kMiddle, -10, 2 * 6400, 0, {2, 100, -5}},
      {kMiddle, -10, 3 * 6400 - 2, 0, {2, 100, 805}},
      {kMiddle, -11, 0, -1, {2, 100, 300}},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "command " << c.command << " from page " << c.start.page << " y "
                                      << c.start.y);
    StartAt(c.start);
    EXPECT_EQ(QVPageViewScrollByCommand(d->pv, c.command, c.value), c.result);
    EXPECT_EQ(Where(), c.where);
  }
}

}  // namespace

namespace {

// A zoom button held for some ticks: the clock moves a tick each time the
// button is polled.
class ZoomButton : public PageViewInput {
 protected:
  static QSUns32 &HeldFor() {
    static QSUns32 ticks;
    return ticks;
  }
  static QSUns32 &Polled() {
    static QSUns32 ticks;
    return ticks;
  }
  static QSBool QSCALL StillDown(void) {
    Ticks(1);
    return ++Polled() <= HeldFor();
  }
  static QVMenu BuildMenu(QVDoc) { return QVMenuNew("Zoom", "Zoom", nullptr); }
  static QSInt32 Popup(QVMenu, QSInt32, QSInt32, QSInt16, QSInt32 index) {
    Seen().push_back("menu " + std::to_string(index));
    return 0;
  }
};

TEST_F(ZoomButton, ShowsTheDialogBelowFifteenTicksAndTheMenuAbove) {
  ShownDoc *d = ShowInView(2, 100, 100, 300, 300);
  QVPageViewInputProcs procs{};
  procs.buildZoomMenu = BuildMenu;
  QVPageViewSetInputProcs(&procs);
  QVAppBuiltInProcs builtIns{};
  builtIns.size = sizeof builtIns;
  builtIns.menuDoPopup = Popup;
  QVAppSetBuiltInProcs(&builtIns);
  fake.sys.MouseStillDown = StillDown;
  struct Case {
    QSUns32 held;
    bool dialog;
    std::vector<std::string> seen;
  };
  // The double-click time is 30 ticks when the platform gives none.
  fake.sys.GetDoubleClickTicks = nullptr;
  // clang-format off
  const Case cases[] = {
      {0, true, {}},
      {14, true, {}},
      {15, false, {"menu -1"}},  // an empty menu: no item to put under the mouse
      {40, false, {"menu -1"}},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.held);
    Seen().clear();
    fake.calls.clear();
    HeldFor() = c.held;
    Polled() = 0;
    QVPageViewZoomButtonPress(nullptr, d->pv);
    EXPECT_EQ(fake.CallsTo("Dialog.ZoomTo").size(), c.dialog ? 1u : 0u);
    EXPECT_EQ(Seen(), c.seen);
  }
  QVAppSetBuiltInProcs(nullptr);
}

// The change report: held back while an operation is open, then sent once
// with every bit collected; in a grid the page seen most becomes current.
class ChangeReports : public PageViewInput {
 protected:
  std::vector<QSInt32> changes;
  static void QSCALL OnChange(void *, QSInt32 flags, void *changes) {
    static_cast<std::vector<QSInt32> *>(changes)->push_back(flags);
  }
  void SetUp() override {
    PageViewInput::SetUp();
    QSNotifierRegister(QSNotifQVPageViewAfterChange, nullptr, (void *)OnChange, &changes);
  }
  void TearDown() override {
    QSNotifierUnregister(QSNotifQVPageViewAfterChange, nullptr, (void *)OnChange, &changes);
    PageViewInput::TearDown();
  }
};

TEST_F(ChangeReports, AReportDuringAnOperationWaitsForTheDrawAndMergesItsBits) {
  ShownDoc *d = ShowInView(3, 100, 100, 300, 300);
  changes.clear();
  QVPageViewBeginOperation(d->pv);
  QVPageViewReportChange(d->pv, QVPageViewChangedScroll);
  QVPageViewReportChange(d->pv, QVPageViewChangedZoom);
  EXPECT_TRUE(changes.empty());
  QVPageViewEndOperation(d->pv);
  QSNotifyQVPageViewAfterDraw(d->pv);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0] & (QVPageViewChangedScroll | QVPageViewChangedZoom),
            QVPageViewChangedScroll | QVPageViewChangedZoom);
  // Sent once: a later draw sends nothing more.
  QSNotifyQVPageViewAfterDraw(d->pv);
  EXPECT_EQ(changes.size(), 1u);
}

TEST_F(ChangeReports, ThePageSeenMostBecomesCurrentAndTheEarlierWinsATie) {
  ShownDoc *d = ShowInView(5, 100, 100, 300, 300);
  QVPageViewSetLayoutMode(d->pv, QVLayoutOneColumn);
  QVPageViewZoomTo(d->pv, QVZoomNoVary, QSFixedOne);
  QVLongRect cell;
  QVPageViewGetCellRect(d->pv, 1, &cell);
  const QSInt32 h = cell.bottom - cell.top;
  QVViewSetSize(d->view, 300, (QSInt16)h);
  struct Case {
    QSInt32 y, page;
  };
  // clang-format off
  const Case cases[] = {
      {cell.top + h / 4, 1},      // three quarters of page 1
      {cell.top + 3 * h / 4, 2},  // three quarters of page 2
      {cell.top + h / 2, 1},      // half of each: the earlier
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.y);
    QVPageViewSetPageNum(d->pv, 4);
    changes.clear();
    QVPageViewScrollViewTo(d->pv, 0, c.y);
    QVPageViewReportChange(d->pv, 0);
    EXPECT_EQ(QVPageViewGetPageNum(d->pv), c.page);
    ASSERT_FALSE(changes.empty());
    EXPECT_NE(changes.back() & QVPageViewChangedPage, 0);
  }
}

}  // namespace

namespace {

TEST_F(PageViewInput, TheViewClassMakesAPageViewTakesClicksAndAttachesAnotherDocument) {
  ShownDoc *other = ShowInView(2, 100, 100, 300, 300);
  QVPageViewRegisterViewClass();
  QVDocRec doc{};
  doc.defaultKind = 1;
  doc.pdDoc = QVPageViewGetPDDoc(other->pv);
  const QVLongRect frame{0, 0, 300, 300};
  QVView view = QVViewNewByClassName("QVPageView", &doc, &frame, nullptr);
  ASSERT_NE(view, nullptr);
  auto *pv = static_cast<QVPageView>(QVViewGetClientData(view));
  ASSERT_NE(pv, nullptr);
  EXPECT_EQ(doc.pageView, pv);
  EXPECT_EQ(QVPageViewGetPageNum(pv), -1);
  // Without a current page a click reaches nobody.
  QVPageViewRegisterClickProc(FirstProc, nullptr);
  gAnswers = {1, 0, 0, false};
  QVViewDispatchMouseDown(view, 30, 40, 1, 0);
  EXPECT_TRUE(Seen().empty());
  QVPageViewSetPageNum(pv, 0);
  QVViewDispatchMouseDown(view, 30, 40, 1, 0);
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Seen()[0].rfind("first 0 ", 0), 0u);
  // Another document: the first one lets go, the page view starts afresh.
  QVDocRec second{};
  second.defaultKind = 1;
  second.pdDoc = doc.pdDoc;
  QVViewSetAttribute(view, 1000, (QVAttrValue)&second);
  EXPECT_EQ(doc.pageView, nullptr);
  EXPECT_EQ(second.pageView, pv);
  EXPECT_EQ(QVPageViewGetQVDoc(pv), &second);
  EXPECT_EQ(QVPageViewGetPageNum(pv), -1);
  QVViewDestroy(view);
  EXPECT_EQ(second.pageView, nullptr);
}

}  // namespace

namespace {

QSBool gCursorConsumes;
QSBool gButtonDown;
QSBool QSCALL CursorProc(QVPageView, QSInt32, QSInt32, void *) {
  Seen().push_back("cursor proc");
  return gCursorConsumes;
}
QSBool QSCALL ToolCursor(QVTool, QVPageView, QSInt32, QSInt32) {
  Seen().push_back("tool cursor");
  return 1;
}
QSBool QSCALL ButtonDown(void) { return gButtonDown; }

TEST_F(PageViewInput, TheCursorGoesToProceduresThenTheToolButNotWhileTheButtonIsDown) {
  ShownDoc *d = ShowInView(2, 100, 100, 300, 300);
  QVViewSetClientData(d->view, d->pv);
  tool.AdjustCursor = ToolCursor;
  QVPageViewRegisterCursorProc(CursorProc, nullptr);
  fake.sys.MouseStillDown = ButtonDown;
  struct Case {
    QSBool consumes, down;
    std::vector<std::string> seen;
  };
  // clang-format off
  const Case cases[] = {
      {1, 0, {"cursor proc"}},
      {0, 0, {"cursor proc", "tool cursor"}},
      {0, 1, {}},
  };
  // clang-format on
  for (const Case &c : cases) {
    Seen().clear();
    gCursorConsumes = c.consumes;
    gButtonDown = c.down;
    EXPECT_EQ(QVPageViewAdjustCursor(d->view, 10, 10), 1);
    EXPECT_EQ(Seen(), c.seen);
  }
}

TEST_F(PageViewInput, AClickTurnsThePageAndShiftTurnsBackWrappingOnlyWhenAsked) {
  ShownDoc *d = ShowInView(3, 100, 100, 300, 300);
  static QSUns16 modifiers;
  fake.sys.GetModifiers = [](void) -> QSUns16 { return modifiers; };
  struct Case {
    QSInt32 from;
    QSUns16 modifiers;
    bool wrap;
    QSInt32 to;
  };
  // clang-format off
  const Case cases[] = {
      {0, 0, false, 1}, {2, 0, false, 2}, {2, 0, true, 0},
      {1, QVModShift, false, 0}, {0, QVModShift, false, 0}, {0, QVModShift, true, 2},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " " << c.modifiers << " " << c.wrap);
    QVAppSetPreference(qvpWrapSlideShowPages, c.wrap);
    modifiers = c.modifiers;
    QVPageViewGoTo(d->pv, c.from);
    QVPageViewTurnPageByClick(d->pv);
    EXPECT_EQ(QVPageViewGetPageNum(d->pv), c.to);
  }
}

}  // namespace

namespace {

TEST_F(PageViewKeys, TheVerticalBarScrollsBySinglePageCommands) {
  struct Case {
    QSInt16 part;
    QSInt32 value;
    std::vector<QSInt32> where;
  };
  // clang-format off
  const Case cases[] = {
      {0, 0, {2, 100, 284}},          // line up
      {1, 0, {2, 100, 316}},          // line down
      {2, 0, {2, 100, 116}},          // page up
      {3, 0, {2, 100, 484}},          // page down
      {4, 2 * 6400, {2, 100, -5}},    // released at page 2's start
      {4, 4 * 6400, {4, 100, -5}},    // released on page 4's part
      {5, 4 * 6400, {2, 100, 300}},   // moving: nothing yet
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.part);
    StartAt(kMiddle);
    QVPageViewVScrollProc(nullptr, d->pv, c.part, c.value);
    EXPECT_EQ(Where(), c.where);
  }
}

}  // namespace

namespace {

QSInt32 gActivatedPersistent = -1;
void QSCALL Activate(QVTool, QSBool persistent) { gActivatedPersistent = persistent; }

TEST_F(PageViewInput, AToolButtonWithCtrlHeldSelectsItsToolForOneUse) {
  static QSUns16 modifiers;
  fake.sys.GetModifiers = [](void) -> QSUns16 { return modifiers; };
  QVToolRec other = tool;
  other.Activate = Activate;
  for (QSUns16 m : {(QSUns16)0, (QSUns16)(QVModCtrl | QVModCtrlBit)}) {
    SCOPED_TRACE(m);
    modifiers = m;
    QVAppSetActiveTool(&tool, 1);
    QVToolButtonSelectTool(&other);
    EXPECT_EQ(QVAppGetActiveTool(), &other);
    EXPECT_EQ(gActivatedPersistent, m ? 0 : 1);
  }
  // Marked only with a document active.
  EXPECT_FALSE(QVToolButtonIsToolActive(&other));
  // The record goes with this test.
  QVAppSetActiveTool(&tool, 1);
}

}  // namespace

namespace {

// Stand-ins for the scroll view, buttons and bars: each keeps the
// attributes it was given (labels as text).
std::map<QVView, std::map<QSInt32, QVAttrValue>> &Attrs() {
  static std::map<QVView, std::map<QSInt32, QVAttrValue>> attrs;
  return attrs;
}
std::map<QVView, std::string> &Labels() {
  static std::map<QVView, std::string> labels;
  return labels;
}
std::vector<QVView> &StatusRow() {
  static std::vector<QVView> row;
  return row;
}
void *QSCALL StubCreate(QVView, void *data) { return data ? data : (void *)1; }
void QSCALL StubSet(QVView view, QSInt32 attribute, QVAttrValue value) {
  if (attribute == 7) Labels()[view] = reinterpret_cast<const char *>(value);
  Attrs()[view][attribute] = value;
}
void QSCALL ScrollSet(QVView view, QSInt32 attribute, QVAttrValue value) {
  if (attribute == 5) StatusRow().push_back((QVView)value);
  Attrs()[view][attribute] = value;
}
QVAttrValue QSCALL StubGet(QVView view, QSInt32 attribute) { return Attrs()[view][attribute]; }
void QSCALL OldBarProc(QVView, void *, QSInt16, QSInt32) {}

TEST_F(PageViewInput, InAScrollViewThePageViewBuildsItsStatusRowAndTakesOverTheBars) {
  ShownDoc *other = ShowInView(3, 100, 100, 300, 300);
  Attrs().clear(), Labels().clear(), StatusRow().clear();
  static QVViewClass scroll{}, button{}, bar{};
  scroll.name = "QVScrollView", scroll.Create = StubCreate, scroll.SetAttribute = ScrollSet;
  scroll.GetAttribute = StubGet;
  button.name = "QVButton", button.Create = StubCreate, button.SetAttribute = StubSet, button.GetAttribute = StubGet;
  bar.name = "QVScrollBarStub", bar.Create = StubCreate, bar.SetAttribute = StubSet, bar.GetAttribute = StubGet;
  for (const QVViewClass *c : {&scroll, &button, &bar}) QVViewRegisterClass(c);
  QVPageViewRegisterViewClass();
  fake.uiStrings[183] = "%d of %d";
  fake.uiStrings[78] = "%d%%";
  const QVLongRect frame{0, 0, 300, 300};
  QVView scrollView = QVViewNewByClassName("QVScrollView", nullptr, &frame, nullptr);
  QVView vBar = QVViewNewByClassName("QVScrollBarStub", nullptr, &frame, scrollView);
  QVViewSetAttribute(scrollView, 12, (QVAttrValue)vBar);
  QVViewSetAttribute(vBar, 3, (QVAttrValue)OldBarProc);
  QVDocRec doc{};
  doc.defaultKind = 1;
  doc.pdDoc = QVPageViewGetPDDoc(other->pv);
  QVView view = QVViewNewByClassName("QVPageView", &doc, &frame, scrollView);
  auto *pv = static_cast<QVPageView>(QVViewGetClientData(view));
  ASSERT_NE(pv, nullptr);
  // The row in order: splitter drag square, page number (click), zoom and
  // layout (press); the progress view apart.
  ASSERT_EQ(StatusRow().size(), 4u);
  EXPECT_EQ(StatusRow()[0], pv->status.splitterDrag);
  EXPECT_EQ(StatusRow()[1], pv->status.pageButton);
  EXPECT_EQ(StatusRow()[2], pv->status.zoomButton);
  EXPECT_EQ(StatusRow()[3], pv->status.layoutButton);
  EXPECT_EQ(Attrs()[scrollView][13], (QVAttrValue)pv->status.progressView);
  EXPECT_EQ(Attrs()[pv->status.pageButton][0], (QVAttrValue)QVPageViewPageButtonClick);
  EXPECT_EQ(Attrs()[pv->status.zoomButton][5], (QVAttrValue)QVPageViewZoomButtonPress);
  EXPECT_EQ(Attrs()[pv->status.zoomButton][6], (QVAttrValue)pv);
  EXPECT_EQ(Attrs()[pv->status.layoutButton][11], 7);
  // The vertical bar reports to the page view; its old procedure is kept.
  EXPECT_EQ(Attrs()[vBar][3], (QVAttrValue)QVPageViewVScrollProc);
  EXPECT_EQ(Attrs()[vBar][4], (QVAttrValue)pv);
  EXPECT_EQ(pv->status.vScrollBarProc, (QVAttrValue)OldBarProc);
  EXPECT_EQ(pv->status.hScrollBar, nullptr);
  // Labels follow the page and the zoom, the percentage rounded half up.
  QVPageViewSetPageNum(pv, 1);
  QVPageViewReportChange(pv, QVPageViewChangedPage);
  EXPECT_EQ(Labels()[pv->status.pageButton], "2 of 3");
  // The bar gets the single-page model: shown, 0 to 32000, at page 1's
  // part, a thumb of a page's part when a page fits.
  EXPECT_EQ(Attrs()[vBar][5], 1);
  EXPECT_EQ(Attrs()[vBar][0], 0);
  EXPECT_EQ(Attrs()[vBar][1], 32000);
  EXPECT_EQ(Attrs()[vBar][2], 10667);
  EXPECT_EQ(Attrs()[vBar][6], 32000 / 3);
  struct Case {
    QSFixed zoom;
    const char *label;
  };
  const Case cases[] = {{QVMinZoom, "12%"}, {QVMaxZoom, "800%"}, {0x18000 + 0x148, "151%"}, {0x18000 + 0x147, "150%"}};
  for (const Case &c : cases) {
    QVPageViewZoomTo(pv, QVZoomNoVary, c.zoom);
    QSNotifyQVPageViewAfterDraw(pv);  // the report waits for the draw
    EXPECT_EQ(Labels()[pv->status.zoomButton], c.label);
  }
  // A page taller than the view: the thumb is the view's part of all pages,
  // (300 - 16) x 32000 / ((800 + 10) x 3).
  QVPageViewZoomTo(pv, QVZoomNoVary, QVMaxZoom);
  QSNotifyQVPageViewAfterDraw(pv);
  EXPECT_EQ(Attrs()[vBar][6], 284 * 32000 / (810 * 3));
  QVViewDestroy(view);
  QVViewDestroy(scrollView);
}

// The guarded calls into an annotation handler: entries that are set get
// the handler and the arguments as given; an empty entry, one the record's
// size does not cover and no handler at all are skipped, and properties
// then answer 0.
struct HandlerCall {
  std::string entry;
  QVAnnotHandler h;
  LymObj annot;
  void *target;
};
std::vector<HandlerCall> &HandlerCalls() {
  static std::vector<HandlerCall> calls;
  return calls;
}
void QSCALL RemovedFromSelection(QVAnnotHandler h, LymObj annot, QVPageView pv) {
  HandlerCalls().push_back({"removed", h, annot, pv});
}
void QSCALL AddedToSelection(QVAnnotHandler h, LymObj annot, QVPageView pv) {
  HandlerCalls().push_back({"added", h, annot, pv});
}
QSInt16 QSCALL Properties(QVAnnotHandler h, LymObj annot, QVDoc doc) {
  HandlerCalls().push_back({"properties", h, annot, doc});
  return -517;
}

TEST(AnnotHandlerCalls, SetEntriesGetTheArgumentsEmptyOrUncoveredOnesAreSkipped) {
  QVAnnotHandlerRec full{};
  full.size = sizeof full;
  full.NotifyAnnotRemovedFromSelection = RemovedFromSelection;
  full.NotifyAnnotAddedToSelection = AddedToSelection;
  full.DoProperties = Properties;
  QVAnnotHandlerRec empty{};
  empty.size = sizeof empty;
  // Covers both notifications but ends before the properties entry.
  QVAnnotHandlerRec shortened = full;
  shortened.size = offsetof(QVAnnotHandlerRec, DoProperties);
  QVAnnotHandlerRec tiny = full;
  tiny.size = offsetof(QVAnnotHandlerRec, NotifyAnnotRemovedFromSelection);
  struct Case {
    const char *what;
    QVAnnotHandler h;
    std::vector<std::string> entries;
    QSInt16 properties;
  };
  // clang-format off
  const Case cases[] = {
      {"every entry set",         &full,      {"removed", "added", "properties"}, -517},
      {"every entry empty",       &empty,     {},                                 0},
      {"properties past the end", &shortened, {"removed", "added"},               0},
      {"only the first entries",  &tiny,      {},                                 0},
      {"no handler",              nullptr,    {},                                 0},
  };
  // clang-format on
  const LymObj annot{0x12345678u, 0x9ABCDEF0u};
  auto *pv = reinterpret_cast<QVPageView>(0x1000);
  auto *doc = reinterpret_cast<QVDoc>(0x2000);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HandlerCalls().clear();
    QVAnnotHandlerNotifyRemovedFromSelection(c.h, annot, pv);
    QVAnnotHandlerNotifyAddedToSelection(c.h, annot, pv);
    EXPECT_EQ(QVAnnotHandlerDoProperties(c.h, annot, doc), c.properties);
    ASSERT_EQ(HandlerCalls().size(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); i++) {
      const HandlerCall &call = HandlerCalls()[i];
      EXPECT_EQ(call.entry, c.entries[i]);
      EXPECT_EQ(call.h, c.h);
      EXPECT_EQ(call.annot.head, annot.head);
      EXPECT_EQ(call.annot.id, annot.id);
      EXPECT_EQ(call.target, call.entry == "properties" ? (void *)doc : (void *)pv);
    }
  }
}

}  // namespace
