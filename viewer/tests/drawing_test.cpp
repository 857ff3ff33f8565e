// Invalidation and incremental drawing: the priority queue and its turns,
// paints that arrive during a draw, what a step reports finished, turning
// incremental drawing off, regions across scrolling and counted devices.
#include <map>

#include "qv_prefs.h"
#include "toolkit_test_util.h"

using qvtest::Log;
using qvtest::LoggingClass;
using qvtest::TestHooks;
using Strings = std::vector<std::string>;

namespace {

// These tests send paint requests to views of a logging class, run idle turns by hand and compare
// the resulting Draw calls with an expected order. Painting an incremental view takes the first
// step at once and leaves unfinished work in a queue that RunIdle advances; other views draw whole
// within the paint. A test sets TestHooks().draw to decide what a step does and whether it reports
// the drawing finished. The log, the hooks and the recorded platform calls are shared state, so
// tests clear what earlier steps left before they count.
class Drawing : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    qvtest::InstallRectRegions(fake);
    // MakeView looks the class up by this name, so it has to be registered before a test creates a
    // view.
    QVViewRegisterClass(LoggingClass("Logging"));
  }

  static QVView MakeView(const char *label, bool incremental, QSInt32 priority = 0) {
    const QVLongRect frame{0, 0, 100, 100};
    QVView view = QVViewNewByClassName("Logging", (void *)label, &frame, nullptr);
    QVViewSetIncrementalDrawing(view, incremental);
    QVViewSetDrawingPriority(view, priority);
    // Entries from creating and configuring the view would otherwise show up in the test's
    // expected log. Views are therefore made before the paints whose log is to be kept.
    Log().clear();
    return view;
  }

  // What the platform's paint does: a port on its context clipped to the
  // area, installed around the paint request.
  static void Paint(QVView view, const QSDevRect &area) {
    QVPort port = QVPortNewForContext(view, nullptr);
    qvtest::SetPortClip(port, area);
    // The previous port is kept and put back because Paint also runs inside a Draw, where the
    // outer paint still needs its own port.
    QVPort previous = QVViewSetExternalPort(view, port);
    QVViewPaint(view, &area);
    QVViewSetExternalPort(view, previous);
    QVPortDestroy(port);
  }

  // The labels of the Draw calls in the log, in order.
  static std::string Turns() {
    std::string turns;
    for (const std::string &entry : Log())
      if (entry.rfind("Draw(", 0) == 0) turns += entry.substr(5, entry.find(',') - 5);
    return turns;
  }
};

// Each view is done on its third step.
std::map<std::string, int> gSteps;
// Steps are counted by label: calls one and two return 0, the third and later ones 1, until a test
// clears gSteps.
QSBool QSCALL DoneOnThird(QVView view, const QVLongRect *, QSInt32) { return ++gSteps[qvtest::Label(view)] >= 3; }

int gRenderAhead;
void RenderAhead() { gRenderAhead++; }

}  // namespace

TEST_F(Drawing, HigherPriorityDrawsFirstAndEqualOnesTakeTurns) {
  gSteps.clear();
  TestHooks().draw = DoneOnThird;
  QVView low = MakeView("L", true, 2), high = MakeView("H", true, 12);
  Paint(low, {0, 0, 10, 10});
  Paint(high, {0, 0, 10, 10});
  EXPECT_FALSE(QVViewIsDrawingIdle());
  for (int i = 0; i < 6; i++) RunIdle();
  // The paints themselves draw the first L and H. Idle turns then give H its two remaining steps
  // before L gets its own; the last two of the six turns find nothing to do.
  EXPECT_EQ(Turns(), "LHHHLL");
  EXPECT_TRUE(QVViewIsDrawingIdle());
  EXPECT_TRUE(QVViewIsFullyDrawn(low));

  gSteps.clear();
  Log().clear();
  QVView a = MakeView("A", true, 1), b = MakeView("B", true, 1), c = MakeView("C", true, 1);
  for (QVView v : {a, b, c}) Paint(v, {0, 0, 10, 10});
  for (int i = 0; i < 8; i++) RunIdle();
  // Three paints and six idle steps: after a step a view goes behind those of equal priority, so
  // none takes two turns running.
  EXPECT_EQ(Turns(), "ABCABCABC");
  for (QVView v : {low, high, a, b, c}) QVViewDestroy(v);
}

TEST_F(Drawing, PriorityChangesReorderOnlyQueuedViews) {
  // A draw that never finishes keeps both painted views in the queue for the whole test.
  TestHooks().draw = [](QVView, const QVLongRect *, QSInt32) -> QSBool { return 0; };
  QVView a = MakeView("A", true, 1), b = MakeView("B", true, 1), idle = MakeView("I", true, 12);
  Paint(a, {0, 0, 10, 10});
  Paint(b, {0, 0, 10, 10});
  QVViewSetDrawingPriority(idle, 30);  // not queued: only stored
  EXPECT_EQ(QVViewGetDrawingPriority(idle), 30);
  QVViewSetDrawingPriority(b, 5);
  Log().clear();
  RunIdle();
  RunIdle();
  // At 5 against 1, b overtakes a, which was queued first, and keeps the turn as long as it is
  // unfinished.
  EXPECT_EQ(Turns(), "BB");
  QVViewAgeDrawingPriorities();
  EXPECT_EQ(QVViewGetDrawingPriority(idle), 20);
  // Ageing takes the idle view from 30 to 20, 10 and 0 in steps of 10, while the queued b keeps
  // its 5.
  EXPECT_EQ(QVViewGetDrawingPriority(b), 5);
  QVViewAgeDrawingPriorities();
  EXPECT_EQ(QVViewGetDrawingPriority(idle), 10);
  QVViewAgeDrawingPriorities();
  EXPECT_EQ(QVViewGetDrawingPriority(idle), 0);
  // Destroying the queued views empties the queue.
  QVViewDestroy(b);
  EXPECT_FALSE(QVViewIsDrawingIdle());
  QVViewDestroy(a);
  EXPECT_TRUE(QVViewIsDrawingIdle());
  QVViewDestroy(idle);
}

TEST_F(Drawing, PaintDuringDrawRepeatsThePass) {
  QVView view = MakeView("V", true);
  int calls = 0;
  TestHooks().draw = [&](QVView v, const QVLongRect *, QSInt32) -> QSBool {
    // Only the first call paints again; without that condition every pass would ask for another.
    if (++calls == 1) Paint(v, {60, 60, 80, 80});
    return 1;
  };
  Paint(view, {0, 0, 50, 50});
  EXPECT_FALSE(QVViewIsFullyDrawn(view));
  RunIdle();
  // The nested paint does not draw at once. Its area joins the first one, and the bounds of both,
  // (0,0,80,80), are drawn in a new pass. The last argument is 1 again because the pass starts
  // over, although the first step reported itself finished.
  EXPECT_EQ(Log(), (Strings{"Draw(V,(0,0,50,50),1)", "Draw(V,(0,0,80,80),1)"}));
  EXPECT_TRUE(QVViewIsFullyDrawn(view));
  EXPECT_TRUE(QVViewIsDrawingIdle());
  QVViewDestroy(view);
}

TEST_F(Drawing, FinishedPartsAreDroppedAndThePassContinues) {
  QVView view = MakeView("V", true);
  TestHooks().draw = [](QVView v, const QVLongRect *update, QSInt32) -> QSBool {
    // Each step marks the top 20 rows, so the update shrinks from 60 rows to 40 and then 20, where
    // the draw reports that it is done.
    QVLongRect top{update->left, update->top, update->right, update->top + 20};
    QVViewMarkDrawn(v, &top);
    return update->bottom - update->top <= 20;
  };
  Paint(view, {0, 0, 50, 60});
  RunIdle();
  RunIdle();
  // The last argument is 1 for the first step of a pass and 2 for those that continue it.
  EXPECT_EQ(Log(), (Strings{"Draw(V,(0,0,50,60),1)", "Draw(V,(0,20,50,60),2)", "Draw(V,(0,40,50,60),2)"}));
  EXPECT_TRUE(QVViewIsDrawingIdle());
  // Marks outside a running draw are ignored.
  const QVLongRect any{0, 0, 1, 1};
  QVViewMarkDrawn(view, &any);
  QVViewDestroy(view);
}

TEST_F(Drawing, NestedPaintOfAWholeDrawIsInvalidatedAgain) {
  QVView view = MakeView("V", false);
  TestHooks().draw = [](QVView v, const QVLongRect *, QSInt32) -> QSBool {
    Paint(v, {5, 5, 15, 15});
    return 1;
  };
  Paint(view, {0, 0, 50, 50});
  // A view that draws whole passes 0 as the last argument. The inner paint must not enter Draw
  // again, as this hook would then recurse without end; its area goes back to the platform as one
  // invalidation, and nothing is queued.
  EXPECT_EQ(Log(), (Strings{"Draw(V,(0,0,50,50),0)"}));
  EXPECT_EQ(fake.CallsTo("View.InvalidateRegion").size(), 1u);
  EXPECT_TRUE(QVViewIsFullyDrawn(view));
  EXPECT_TRUE(QVViewIsDrawingIdle());
  QVViewDestroy(view);
}

TEST_F(Drawing, TurningIncrementalOffFinishesTheQueuedDrawing) {
  gSteps.clear();
  gRenderAhead = 0;
  QVViewSetRenderAheadProc(RenderAhead);
  QVAppSetPreference(qvpUsePageCache, 1);
  QVView view = MakeView("V", true);
  TestHooks().draw = [](QVView v, const QVLongRect *update, QSInt32 state) -> QSBool {
    // Marking the update makes each step count as progress, in contrast to the next test, where
    // the draw marks nothing.
    QVViewMarkDrawn(v, update);
    return DoneOnThird(v, update, state);
  };
  Paint(view, {0, 0, 50, 50});
  EXPECT_FALSE(QVViewIsDrawingIdle());
  QVViewSetIncrementalDrawing(view, 0);
  // One step came from the paint; the other two run inside QVViewSetIncrementalDrawing, without
  // any idle turn.
  EXPECT_EQ(gSteps["V"], 3);
  EXPECT_TRUE(QVViewIsDrawingIdle());
  EXPECT_EQ(gRenderAhead, 1);
  QVViewDestroy(view);
  QVAppSetPreference(qvpUsePageCache, 0);
}

TEST_F(Drawing, TurningOffADrawThatNeverFinishesHandsTheRestBack) {
  QVView view = MakeView("V", true);
  TestHooks().draw = [](QVView, const QVLongRect *, QSInt32) -> QSBool { return 0; };
  Paint(view, {0, 0, 50, 50});
  // Drops the calls made by the paint, so that the count below covers only the switch.
  fake.calls.clear();
  QVViewSetIncrementalDrawing(view, 0);
  // The paint made one step and the switch one more. As that neither finished nor marked anything,
  // the loop is given up and the area is invalidated once; the view then counts as drawn and the
  // queue is empty.
  EXPECT_EQ(Log().size(), 2u);
  EXPECT_EQ(fake.CallsTo("View.InvalidateRegion").size(), 1u);
  EXPECT_TRUE(QVViewIsDrawingIdle());
  EXPECT_TRUE(QVViewIsFullyDrawn(view));
  QVViewDestroy(view);
}

TEST_F(Drawing, RegionsFollowTheOriginAcrossScrolling) {
  QVView view = MakeView("V", false);
  const QVLongRect content{0, 0, 100, 1000};
  QVViewSetContentRect(view, &content);
  QVRegion before = QVRegionNew(view);
  const QVLongRect rect{10, 100, 40, 150};
  QVRegionSetRect(before, &rect);
  EXPECT_EQ(qvtest::Area(qvtest::RegionRects(before)), 30 * 50);
  // The first region was built at origin 0 and the second will be built at 80, so their
  // coordinates must be reconciled before they can be combined.
  QVViewSetOrigin(view, 0, 80, 0);
  QVRegion after = QVRegionNew(view);
  const QVLongRect lower{0, 120, 100, 200};
  QVRegionSetRect(after, &lower);
  // The first region is source and destination at once. Rows 100 to 150 and 120 to 200 share 120
  // to 150, and columns 10 to 40 lie within 0 to 100.
  QVRegionIntersect(before, after, before);
  QVLongRect bounds;
  QVRegionGetBounds(before, &bounds);
  EXPECT_EQ(qvtest::Text(bounds), "(10,120,40,150)");
  QVRegionDestroy(before);
  QVRegionDestroy(after);
  QVViewDestroy(view);
}

TEST_F(Drawing, DevicesAndRenderersAreSharedByCounting) {
  // Non-zero answers stand for handles; they are compared and passed back, never dereferenced
  // here.
  fake.answers["View.AcquireDevice"] = 0x60;
  fake.answers["View.AcquireGlyphRenderer"] = 0x70;
  QVView view = MakeView("V", false);
  GPort *d1 = QVViewAcquireWindowDevice(view), *d2 = QVViewAcquireWindowDevice(view);
  QVGlyphRenderer r = QVViewAcquireGlyphRenderer(view);
  EXPECT_EQ(d1, d2);
  EXPECT_EQ(fake.CallsTo("View.AcquireDevice").size(), 1u);
  // Two acquisitions made one platform call, so the first release only lowers the count and the
  // second gives the device back.
  QVViewReleaseWindowDevice(view, d1);
  EXPECT_TRUE(fake.CallsTo("View.ReleaseDevice").empty());
  QVViewReleaseWindowDevice(view, d2);
  QVViewReleaseGlyphRenderer(view, r);
  EXPECT_EQ(fake.CallsTo("View.ReleaseDevice").size(), 1u);
  EXPECT_EQ(fake.CallsTo("View.ReleaseGlyphRenderer").size(), 1u);
  QVViewReleaseWindowDevice(view, d1);  // no longer held: ignored
  EXPECT_EQ(fake.CallsTo("View.ReleaseDevice").size(), 1u);
  QVViewDestroy(view);
}
