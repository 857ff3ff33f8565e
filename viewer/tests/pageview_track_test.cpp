// Mouse tracking on a page view with a scripted mouse: drags clamp to the
// page's cell, Shift locks a move's axis and keeps a resize's proportions,
// small zoom rectangles give no zoom, outlines are gone afterwards; dashed
// borders refuse bad dashes and end on dashes of no pixel.
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pageview_fixture.h"
#include "pageview_priv.h"
#include "qs_error.h"
#include "qv_pageview_track.h"

namespace {

// Device points the mouse passes through while the button is down.
struct Script {
  QVPageView pv = nullptr;
  std::vector<std::pair<int, int>> points;
  size_t next = 0;
  QSUns16 modifiers = 0;
};
Script gScript;

QSBool QSCALL StillDown(void) { return gScript.next < gScript.points.size(); }
QSUns16 QSCALL Modifiers(void) { return gScript.modifiers; }
// Answers in the view's visible area: device space less the origin.
void QSCALL MousePosition(QVView, QSInt16 *x, QSInt16 *y) {
  size_t i = gScript.next < gScript.points.size() ? gScript.next++ : gScript.points.size() - 1;
  QSInt32 ox = 0, oy = 0;
  QVPageViewGetOrigin(gScript.pv, &ox, &oy);
  *x = (QSInt16)(gScript.points[i].first + QVPageViewGetPageX(gScript.pv) - ox);
  *y = (QSInt16)(gScript.points[i].second + QVPageViewGetPageY(gScript.pv) - oy);
}

std::vector<int> V(const QSDevRect &r) { return {r.left, r.top, r.right, r.bottom}; }

// The filled rectangles the port was asked for, in the platform's space.
std::vector<std::vector<int>> Fills(const std::vector<std::string> &calls) {
  std::vector<std::vector<int>> fills;
  for (const std::string &c : calls) {
    size_t at = c.rfind('(');
    int l, t, r, b;
    if (std::sscanf(c.c_str() + at, "(%d,%d,%d,%d)", &l, &t, &r, &b) == 4) fills.push_back({l, t, r, b});
  }
  return fills;
}

class PageViewTracking : public PageViewTest {
 protected:
  ShownDoc *d = nullptr;
  QSDevRect cell{};
  void SetUp() override {
    PageViewTest::SetUp();
    d = Show(Write("track.pdf", BlankPages(3, 300, 300)), 400, 400);
    gScript = {};
    gScript.pv = d->pv;
    fake.sys.MouseStillDown = StillDown;
    fake.sys.GetModifiers = Modifiers;
    fake.viewKinds[0].GetMousePosition = MousePosition;
    QVPageViewGetPageCellBounds(d->pv, &cell);
  }
  void Mouse(std::vector<std::pair<int, int>> points, QSUns16 modifiers = 0) {
    gScript.points = std::move(points);
    gScript.next = 0;
    gScript.modifiers = modifiers;
  }
};

TEST_F(PageViewTracking, DraggingOutStopsAtThePageCellAndLeavesNoOutline) {
  Mouse({{80, 90}, {600, 20}});
  fake.calls.clear();
  QSDevRect out;
  QVPageViewDragOutNewRect(d->pv, 50, 50, &out);
  EXPECT_EQ(V(out), std::vector<int>({50, 20, cell.right, 50}));
  // Every outline drawn was drawn again (exclusive-or): none is left.
  auto fills = Fills(fake.CallsTo("Port.FillRect"));
  EXPECT_FALSE(fills.empty());
  std::map<std::vector<int>, int> times;
  for (const auto &f : fills) times[f]++;
  for (const auto &[rect, n] : times) EXPECT_EQ(n % 2, 0);
  // The outline's draw procedure is gone with the drag.
  fake.calls.clear();
  QSDevRect all = {-32768, -32768, 32767, 32767};
  qvpv::RunDrawProcs(d->pv, &all, false);
  EXPECT_TRUE(fake.CallsTo("Port.FillRect").empty());
}

TEST_F(PageViewTracking, MovingAndResizingFollowTheMouseWithinTheirLimits) {
  struct Case {
    const char *what;
    QSDevRect rect;
    std::pair<int, int> start, to;
    QSInt32 handle;
    QSUns16 modifiers;
    bool sizeLimits;
    std::vector<int> result;
  };
  const QSDevRect box = {10, 10, 110, 60};  // twice as wide as high
  // clang-format off
  const Case cases[] = {
      {"move", box, {20, 20}, {50, 25}, 0, 0, false, {40, 15, 140, 65}},
      {"move, Shift keeps the row", box, {20, 20}, {50, 25}, 0, QVModShift, false, {40, 10, 140, 60}},
      {"move, Shift keeps the column", box, {20, 20}, {22, 60}, 0, QVModShift, false, {10, 50, 110, 100}},
      {"move past the cell", box, {20, 20}, {2000, 2000}, 0, 0, false, {cell.right - 100, cell.bottom - 50, cell.right, cell.bottom}},
      {"move before the cell", box, {20, 20}, {-2000, 15}, 0, 0, false, {cell.left, 5, cell.left + 100, 55}},
      {"bottom-right corner", box, {110, 60}, {150, 200}, 3, 0, false, {10, 10, 150, 200}},
      {"bottom-right, Shift keeps 2:1", box, {110, 60}, {150, 200}, 3, QVModShift, false, {10, 10, 150, 80}},
      {"top-left past the anchor", box, {10, 10}, {200, 100}, 1, 0, false, {110, 60, 200, 100}},
      {"top-right with sizes 20..50", box, {110, 10}, {300, -100}, 2, 0, true, {10, 10, 60, 60}},
      {"bottom-left with sizes 20..50", box, {10, 60}, {105, 65}, 4, 0, true, {90, 10, 110, 60}},
  };
  // clang-format on
  const QSDevRect sizes = {20, 20, 50, 50};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Mouse({c.to}, c.modifiers);
    QSDevRect out;
    QVPageViewDragRect(d->pv, (QSInt16)c.start.first, (QSInt16)c.start.second, &c.rect, &out, c.handle,
                       c.sizeLimits ? &sizes : nullptr);
    EXPECT_EQ(V(out), c.result);
  }
}

TEST_F(PageViewTracking, ZoomRectanglesTooSmallGiveNoZoom) {
  struct Case {
    std::pair<int, int> to;
    QSFixed ratio;
  };
  // The view is 400 x 400: the larger side against it.
  // clang-format off
  const Case cases[] = {
      {{55, 90}, 0},            // 5 x 40
      {{90, 53}, 0},            // 40 x 3
      {{150, 100}, 0x4000},     // 100 x 50: a quarter
      {{250, 70}, 0x8000},      // 200 x 20: a half
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.to.first);
    Mouse({{60, 60}, c.to});
    QSDevRect out;
    EXPECT_EQ(QVPageViewTrackZoomRect(d->pv, 50, 50, &out), c.ratio);
    EXPECT_EQ(d->pv->zoomRectTracking, 0);
  }
  // The button already up: the start point alone.
  Mouse({});
  QSDevRect out;
  EXPECT_EQ(QVPageViewTrackZoomRect(d->pv, 50, 50, &out), 0);
}

TEST_F(PageViewTracking, CornerHandlesIncludeTheirEdges) {
  const QSDevRect r = {10, 20, 110, 220};
  // clang-format off
  const struct { int x, y, handle; } cases[] = {
      {10, 20, 1}, {16, 26, 1}, {17, 26, 0}, {104, 20, 2}, {110, 26, 2},
      {110, 220, 3}, {104, 214, 3}, {10, 220, 4}, {60, 120, 0},
  };
  // clang-format on
  for (const auto &c : cases) EXPECT_EQ(QVRectHitCornerHandle(&r, c.x, c.y), c.handle) << c.x << "," << c.y;
}

TEST_F(PageViewTracking, DashedBordersRefuseBadDashesAndEndOnDashesOfNoPixel) {
  const QSDevRect r = {10, 10, 50, 30};
  auto area = [&](const QSFixed *dashes, QSInt32 count, QSInt32 width) {
    fake.calls.clear();
    QVPageViewDrawRectBorder(d->pv, &r, width, dashes, count);
    long long pixels = 0;
    for (const auto &f : Fills(fake.CallsTo("Port.FillRect"))) pixels += (long long)(f[2] - f[0]) * (f[3] - f[1]);
    return pixels;
  };
  const QSFixed zeros[] = {0, 0}, negative[] = {QSFixedOne, -1}, solid[] = {3 * QSFixedOne, 0},
                tiny[] = {0x4000, 0x4000}, even[] = {4 * QSFixedOne, 4 * QSFixedOne};
  EXPECT_EQ(QSTry([&] { area(zeros, 2, 1); }), QSErrBadParm);
  EXPECT_EQ(QSTry([&] { area(negative, 2, 1); }), QSErrBadParm);
  // A 40 x 20 border 2 pixels wide holds 2 x (40 + 20) x 2 - 16 pixels.
  const long long border = 2 * (40 + 20) * 2 - 16;
  EXPECT_EQ(area(nullptr, 0, 2), border);
  EXPECT_EQ(area(solid, 2, 2), border);
  // Dashes of a quarter pixel round to nothing: nothing is drawn, and the
  // call returns.
  EXPECT_EQ(area(tiny, 2, 1), 0);
  // 4 on, 4 off along a walk of 2 x (39 + 19) = 116 pixels: 15 dashes
  // drawn, continuing around the corners.
  EXPECT_EQ(area(even, 2, 1), 60);
}

}  // namespace

namespace {

TEST_F(PageViewTracking, AnInsetRectangleIsThePageRedrawnAndPushedInWhenPressed) {
  const QSDevRect r = {20, 30, 80, 50};
  for (QSBool pressed : {0, 1}) {
    SCOPED_TRACE(pressed);
    fake.calls.clear();
    QVPageViewDrawInsetRect(d->pv, &r, pressed);
    // Shadow and light edge: six lines, only when pressed.
    EXPECT_EQ(fake.CallsTo("Port.DrawLine").size(), pressed ? 6u : 0u);
    // Moved within the offscreen port when pressed, then to the screen.
    EXPECT_EQ(fake.CallsTo("Port.CopyBits").size(), pressed ? 2u : 1u);
  }
}

}  // namespace

namespace {

TEST_F(PageViewTracking, InvalidatedFramesAndHandlesCountARedrawEach) {
  const QSDevRect r = {20, 30, 80, 50};
  const QSInt16 before = d->pv->pendingRedraws;
  QVPageViewInvalidateRectFrame(d->pv, &r, 3);
  EXPECT_EQ(d->pv->pendingRedraws, before + 4);
  QVPageViewInvalidateCornerHandles(d->pv, &r);
  EXPECT_EQ(d->pv->pendingRedraws, before + 8);
  QVPageViewInvalidateRectFrame(d->pv, &r, 0);  // no strips
  EXPECT_EQ(d->pv->pendingRedraws, before + 8);
}

}  // namespace
