// Page-view input: the order in which clicks reach procedures, the tool and
// the annotations; grids hold the clicked page only for the event; the
// tool calls and their defaults; the key table and the scroll commands.
#include <cstddef>
#include <string>
#include <vector>

#include "pageview_fixture.h"
#include "pageview_priv.h"
#include "qs_error.h"
#include "qv_app.h"
#include "qv_pageview_input.h"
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
      {30, 0, 1, {1, 100, -5}},          // Up
      {29, 0, 1, {3, 100, -5}},          // Right: next page
      {31, 0, 1, {3, 100, -5}},          // Down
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
