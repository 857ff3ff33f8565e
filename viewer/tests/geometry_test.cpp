// View geometry and scrolling: 16-bit scroll-bar scaling over 32-bit
// content, scroll commands, blitting against invalidating, resize and move
// rules, origin pinning and auto-scroll.
#include "toolkit_test_util.h"

using qvtest::Log;
using qvtest::LoggingClass;
using Geometry = ToolkitTest;
using Strings = std::vector<std::string>;

namespace {

// The frame starts at 0,0, so width and height double as its right and bottom edges. The label
// travels as the view's data and turns up in the log, as the H in SetAttribute(H,5,1). A test must
// register the Logging class before calling this, and destroys the view itself.
QVView MakeView(QSInt32 width, QSInt32 height, const char *label = "V") {
  const QVLongRect frame{0, 0, width, height};
  return QVViewNewByClassName("Logging", (void *)label, &frame, nullptr);
}

// Page steps stay at 100 on both axes and line is the line step for both. The line step is also
// the unit of the scroll-bar values, so it decides the numbers a test expects.
void SetContent(QVView view, QSInt32 width, QSInt32 height, QSInt32 line) {
  const QVLongRect content{0, 0, width, height};
  QVViewSetContentRect(view, &content);
  QVViewSetScrollSteps(view, 100, 100, line, line);
}

}  // namespace

TEST_F(Geometry, ScrollBarsScaleLongContentInto16Bits) {
  QVViewRegisterClass(LoggingClass("Logging"));
  struct Case {
    QSInt32 contentW, contentH, viewW, viewH, line;
    QSInt16 hShift, hMax, vShift, vMax;
  } cases[] = {
      {1000, 10, 200, 100, 10, 0, 80, 0, 0},
      {10, 2000000, 100, 500, 1, 0, 0, 6, 31242},
      {40000, 10, 200, 100, 1, 1, 19900, 0, 0},
      // The horizontal limit is 32767, the vertical one 32000.
      {32700, 32700, 200, 200, 1, 0, 32500, 1, 16250},
      // Narrower and shorter than the view: nothing to scroll.
      {50, 50, 200, 100, 1, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.contentW) + "x" + std::to_string(c.contentH));
    QVView view = MakeView(c.viewW, c.viewH);
    SetContent(view, c.contentW, c.contentH, c.line);
    // No case expects -1, so an output left unwritten fails the comparison.
    QSInt16 hShift = -1, hMax = -1, vShift = -1, vMax = -1;
    QVViewGetScrollScale(view, &hShift, &hMax, &vShift, &vMax);
    EXPECT_EQ(hShift, c.hShift);
    EXPECT_EQ(hMax, c.hMax);
    EXPECT_EQ(vShift, c.vShift);
    EXPECT_EQ(vMax, c.vMax);
    QVViewDestroy(view);
  }
}

TEST_F(Geometry, BarsGetRangePageAndPositionInOrder) {
  QVViewRegisterClass(LoggingClass("Logging"));
  QVView view = MakeView(200, 100);
  QVView bar = MakeView(16, 100, "H");
  SetContent(view, 1000, 10, 10);
  QVViewSetHScrollBar(view, bar);
  Log().clear();
  // 1000 - 200 = 800 is the furthest origin, 80 lines of 10. The bar is enabled first, then gets
  // range 0 to 80, page 20 (200 / 10) and position 80 in a single call.
  QVViewSetOrigin(view, 800, 0, 0);
  EXPECT_EQ(QVViewGetHScrollValue(view), 80);  // the end shows the maximum
  EXPECT_EQ(Log(),
            (Strings{"SetAttribute(H,5,1)", "SetAttributes(H,(0,0),(1,80),(6,20),(2,80))", "SetAttribute(H,2,80)"}));
  // 795 / 10 is cut down to 79, so a view five pixels short of the end does not show the maximum.
  QVViewSetOrigin(view, 795, 0, 0);
  EXPECT_EQ(QVViewGetHScrollValue(view), 79);
  // A content rectangle narrower than the view pins the origin and
  // disables the bar.
  const QVLongRect narrow{0, 0, 150, 10};
  Log().clear();
  // The origin is still 795 here, so the 0 read back comes from the new content rectangle.
  QVViewSetContentRect(view, &narrow);
  QSInt32 x = -1, y = -1;
  QVViewGetOrigin(view, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(Log(), (Strings{"SetAttribute(H,5,0)", "SetAttributes(H,(0,0),(1,0),(6,1),(2,0))"}));
  QVViewDestroy(bar);
  QVViewDestroy(view);
}

TEST_F(Geometry, ThumbPositionMapsBackThroughTheShift) {
  QVViewRegisterClass(LoggingClass("Logging"));
  QVView view = MakeView(100, 500);
  SetContent(view, 10, 2000000, 1);
  QSInt32 x, y;
  // Tracking leaves the origin alone; the same value sent as a final thumb position moves it. With
  // shift 6 and a line step of 1, 100 becomes 100 * 64 = 6400.
  QVViewScrollVCommand(view, QVScrollThumbTracking, 100);
  QVViewGetOrigin(view, &x, &y);
  EXPECT_EQ(y, 0);
  QVViewScrollVCommand(view, QVScrollThumbPosition, 100);
  QVViewGetOrigin(view, &x, &y);
  EXPECT_EQ(y, 6400);
  struct Case {
    QSInt16 command;
    QSInt32 origin;
  } cases[] = {{QVScrollLineForward, 6401}, {QVScrollPageForward, 6501}, {QVScrollLineBack, 6500},
               {QVScrollPageBack, 6400},    {QVScrollToEnd, 1999500},    {QVScrollLineForward, 1999500},
               {QVScrollToStart, 0},        {QVScrollLineBack, 0},       {9, 0}};
  // The cases form one sequence, each starting from the origin the previous one left, so their
  // order matters. From 6400 a line adds 1 and a page 100. The end is 2000000 - 500 = 1999500,
  // steps past either end stay put, and the unknown command 9 changes nothing.
  for (const Case &c : cases) {
    QVViewScrollVCommand(view, c.command, 0);
    QVViewGetOrigin(view, &x, &y);
    EXPECT_EQ(y, c.origin) << "command " << c.command;
  }
  QVViewDestroy(view);
}

TEST_F(Geometry, ScrollingBlitsUnlessSuspended) {
  QVViewRegisterClass(LoggingClass("Logging"));
  QVView view = MakeView(100, 100);
  SetContent(view, 100, 1000, 1);
  // Clears the recorded calls first, so the pair counts the blits and full invalidations of this
  // one scroll.
  auto scroll = [&](QSInt32 y) {
    fake.calls.clear();
    QVViewScrollTo(view, 0, y);
    return std::make_pair(fake.CallsTo("View.ScrollPixels").size(), fake.CallsTo("View.InvalidateAll").size());
  };
  EXPECT_EQ(scroll(0), std::make_pair(size_t{0}, size_t{0}));
  EXPECT_TRUE(fake.calls.empty());  // the current origin: nothing at all
  // Suspensions nest: after two of them, one resume still leaves scrolling to invalidate, and the
  // second brings blitting back.
  QVViewSuspendBlitScroll(view);
  QVViewSuspendBlitScroll(view);
  EXPECT_EQ(scroll(10), std::make_pair(size_t{0}, size_t{1}));
  QVViewResumeBlitScroll(view);
  EXPECT_EQ(scroll(20), std::make_pair(size_t{0}, size_t{1}));
  QVViewResumeBlitScroll(view);
  EXPECT_EQ(scroll(30), std::make_pair(size_t{1}, size_t{0}));
  // The last six characters hold the distances: 0 across and 10 down, from origin 20 to 30.
  EXPECT_EQ(fake.CallsTo("View.ScrollPixels")[0].substr(fake.CallsTo("View.ScrollPixels")[0].size() - 6), ",0,10)");
  QVViewResumeBlitScroll(view);  // stays at 0
  // If the surplus resume had taken the count below zero, this single suspension would only bring
  // it back to zero and the next scroll would blit.
  QVViewSuspendBlitScroll(view);
  EXPECT_EQ(scroll(40), std::make_pair(size_t{0}, size_t{1}));
  QVViewDestroy(view);
}

TEST_F(Geometry, ResizeAndMoveRules) {
  QVViewRegisterClass(LoggingClass("Logging"));
  QVView view = MakeView(100, 50);
  Log().clear();
  fake.calls.clear();
  QVViewResize(view, 100, 50, 0);  // same size: the class hears, nothing else
  EXPECT_EQ(Log(), (Strings{"DidResize(V,100,50)"}));
  EXPECT_TRUE(fake.CallsTo("View.OriginChanged").empty());
  QVViewSetSize(view, 120, 50);
  EXPECT_EQ(fake.CallsTo("View.OriginChanged").size(), 1u);
  QVLongRect frame;
  QVViewGetFrameRect(view, &frame);
  EXPECT_EQ(qvtest::Text(frame), "(0,0,120,50)");

  fake.calls.clear();
  // The frame just read back is passed in, so this also shows that reading and setting use the
  // same coordinates.
  QVViewSetBounds(view, &frame);  // unchanged: nothing
  EXPECT_TRUE(fake.calls.empty());
  // The rectangle holds edges, not a size: 60 - 10 = 50 wide and 40 - 20 = 20 high.
  const QVLongRect moved{10, 20, 60, 40};
  QVViewSetBounds(view, &moved);
  EXPECT_EQ(fake.CallsTo("View.WillMove").size(), 1u);
  EXPECT_EQ(fake.CallsTo("View.DidMove").size(), 1u);
  QSInt32 w, h;
  QVViewGetSize(view, &w, &h);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 20);
  // A forced relayout goes through even when nothing changed.
  fake.calls.clear();
  Log().clear();
  QVViewUpdateLayout(view);
  EXPECT_EQ(Log(), (Strings{"DidResize(V,50,20)"}));
  EXPECT_EQ(fake.CallsTo("View.OriginChanged").size(), 1u);
  QVViewDestroy(view);
}

namespace {

// MouseAt is installed as a plain function pointer and cannot capture anything, so the test hands
// it the height through this variable.
QSInt16 gMouseY;
void QSCALL MouseAt(QVView, QSInt16 *x, QSInt16 *y) {
  *x = 50;
  *y = gMouseY;
}

}  // namespace

// The margin is 16, so in a view 300 high a mouse at 290 or at 10 is near an edge and 100 is not.
// x stays at 50, the middle of a view as wide as its content, so nothing moves sideways.
TEST_F(Geometry, AutoScrollMovesOneLineNearAnEdge) {
  fake.viewKinds[0].GetMousePosition = MouseAt;
  QVViewRegisterClass(LoggingClass("Logging"));
  QVView view = MakeView(100, 300);
  SetContent(view, 100, 1000, 25);
  QVViewSetAutoScroll(view, 1, 16);
  struct Case {
    QSInt16 mouseY;
    QSBool scrolled;
    QSInt32 originY, contentY;
  } cases[] = {{290, 1, 25, 315}, {290, 1, 50, 340}, {100, 0, 50, 150},
               {10, 1, 25, 35},   {10, 1, 0, 10},    {10, 0, 0, 10}};
  // The origin carries over between cases. The content position is taken after the scroll: mouse
  // 290 plus new origin 25 gives 315. In the last case the origin is already 0, so being near the
  // top reports no scroll.
  for (const Case &c : cases) {
    gMouseY = c.mouseY;
    QSInt32 x, y, ox, oy;
    EXPECT_EQ(QVViewGetMouseWithAutoScroll(view, &x, &y), c.scrolled);
    QVViewGetOrigin(view, &ox, &oy);
    EXPECT_EQ(oy, c.originY);
    EXPECT_EQ(y, c.contentY);
    EXPECT_EQ(x, 50);
  }
  QVViewDestroy(view);
}
