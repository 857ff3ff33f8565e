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
#include "qs_text.h"
#include "qv_pageview_input.h"
#include "qv_pageview_track.h"
#include "qv_prefs.h"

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

namespace {

// The port's colour at the nth call of the entry ("none" when it was never
// set): the port sends a colour only when it changes, and a new context
// starts black.
std::string ColorAt(const std::string &entry, size_t nth = 0) {
  std::string color = qvtest::Arg(&QVBlack);
  for (const std::string &call : qvtest::FakePlatform::Current()->calls) {
    if (call.rfind("Port.AcquireContext", 0) == 0) color = qvtest::Arg(&QVBlack);
    if (call.rfind("Port.SetColor(", 0) == 0) color = call.substr(call.find(',') + 1, call.size() - call.find(',') - 2);
    if (call.rfind(entry + "(", 0) == 0 && nth-- == 0) return color;
  }
  return "none";
}

TEST_F(PageViewTracking, StyledRectanglesDrawNotesHelpMarksAndFrames) {
  const QVLongRect r{10, 10, 40, 30};
  struct Case {
    QVColor pageViewColor;
    QSBool pressed;
    QVColor fill, lines;
  };
  // clang-format off
  const Case notes[] = {
      {QVBlack, 0, QVBlack,   QVMidGrey},
      {QVBlack, 1, QVMidGrey, QVBlack},
      {QVRed,   0, QVRed,     QVBlack},
      {QVRed,   1, QVBlack,   QVRed},
  };
  // clang-format on
  for (const Case &c : notes) {
    SCOPED_TRACE(::testing::Message() << qvtest::Arg(&c.pageViewColor) << " pressed " << c.pressed);
    d->pv->color = c.pageViewColor;
    fake.calls.clear();
    QVPageViewDrawRectStyled(d->pv, QVRectStyleNote, &r, c.pressed);
    EXPECT_EQ(ColorAt("Port.FillPolygon"), qvtest::Arg(&c.fill));
    EXPECT_EQ(ColorAt("Port.DrawLine"), qvtest::Arg(&c.lines));
    EXPECT_EQ(fake.CallsTo("Port.FillPolygon").size(), 1u);
    // Three text lines, the outline, the fold and two shadows of four.
    EXPECT_EQ(fake.CallsTo("Port.DrawLine").size(), 18u);
  }
  // The help mark: "?" centred in a Helvetica of the height less 6, grey
  // 2 pixels off, then red.
  fake.port.MeasureText = [](QVPort, const char *, QSInt32, QSInt32 *w, QSInt32 *h) {
    if (w) *w = 8;
    if (h) *h = 12;
  };
  fake.calls.clear();
  QVPageViewDrawRectStyled(d->pv, QVRectStyleHelp, &r, 0);
  ASSERT_EQ(fake.CallsTo("Port.SetFont").size(), 1u);
  EXPECT_NE(fake.CallsTo("Port.SetFont")[0].find("\"Helvetica\",14,2)"), std::string::npos);
  QSInt32 ox = 0, oy = 0;
  QVViewGetOrigin(d->view, &ox, &oy);
  const QSInt32 x = 10 - 1 + (30 - 8) / 2 - ox, y = 10 - 1 + (20 - 12) / 2 - oy;
  const auto texts = fake.CallsTo("Port.DrawText");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("," + std::to_string(x + 2) + "," + std::to_string(y + 2) + ")"), std::string::npos);
  EXPECT_NE(texts[1].find("," + std::to_string(x) + "," + std::to_string(y) + ")"), std::string::npos);
  EXPECT_EQ(ColorAt("Port.DrawText", 0), qvtest::Arg(&QVMidGrey));
  EXPECT_EQ(ColorAt("Port.DrawText", 1), qvtest::Arg(&QVRed));
  // Any other style: a black frame.
  fake.calls.clear();
  QVPageViewDrawRectStyled(d->pv, 7, &r, 1);
  EXPECT_EQ(fake.CallsTo("Port.FrameRect").size(), 1u);
  EXPECT_EQ(ColorAt("Port.FrameRect"), qvtest::Arg(&QVBlack));
}

TEST_F(PageViewTracking, TextBoxesTakeTheFontOfTheirKind) {
  fake.port.MeasureText = [](QVPort, const char *, QSInt32 n, QSInt32 *w, QSInt32 *h) {
    if (w) *w = 6 * n;
    if (h) *h = 12;
  };
  // The user-interface fonts come bold, so that the style taken shows.
  fake.sys.GetUIFont = [](QSAtom, QSInt32, char *face, QSInt32 size, QSInt32 *points, QSInt16 *style) {
    QSStrLCopy(face, "Arial", size);
    *points = 9;
    *style = 2;
  };
  QVAppSetPreference(qvpNoteFontName, reinterpret_cast<QVPrefValue>("Times"));
  QVAppSetPreference(qvpNotePointSize, 12);
  struct Case {
    QSInt32 kind;
    QSInt32 charSet;  // of the note font's face
    const char *measureFont, *drawFont;
    size_t linesIn10;  // lines drawn into a box 10 pixels high
  };
  // clang-format off
  const Case cases[] = {
      {0,    0, "\"Arial\",9,2",  "\"Arial\",9,2",  0},
      {1,    0, "\"Times\",12,0", "\"Times\",12,0", 0},
      // A face of another character set: the system font.
      {1,    2, "\"Arial\",9,0",  "\"Arial\",9,2",  0},
      {3,    0, "\"Arial\",9,2",  "\"Arial\",9,2",  1},  // 5 pixels deeper
      {0x81, 0, "\"Times\",12,0", "\"Times\",12,0", 0},
      {9,    0, "\"Arial\",9,2",  "\"Arial\",9,2",  0},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    fake.answers["Sys.GetFontCharSet"] = c.charSet;
    fake.calls.clear();
    QSInt32 w = 0, h = 0;
    QVPageViewMeasureText(d->pv, c.kind, "note", 4, &w, &h);
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 12);
    ASSERT_EQ(fake.CallsTo("Port.SetFont").size(), 1u);
    EXPECT_NE(fake.CallsTo("Port.SetFont")[0].find(c.measureFont), std::string::npos);
    fake.calls.clear();
    const QSDevRect box{10, 10, 200, 20};
    QVPageViewDrawTextBox(d->pv, c.kind, "note", 4, &box);
    ASSERT_EQ(fake.CallsTo("Port.SetFont").size(), 1u);
    EXPECT_NE(fake.CallsTo("Port.SetFont")[0].find(c.drawFont), std::string::npos);
    EXPECT_EQ(fake.CallsTo("Port.DrawText").size(), c.linesIn10);
  }
}

QVAnnotHandlerRec Handler(QSUns32 size, QSUns32 flags) {
  QVAnnotHandlerRec h{};
  h.size = size;
  h.flags = flags;
  return h;
}
QVAnnotHandlerRec gNoteHandler = Handler(sizeof(QVAnnotHandlerRec), 1);
QVAnnotHandlerRec gLinkHandler = Handler(sizeof(QVAnnotHandlerRec), 2);
// A record too short to hold its flags word.
QVAnnotHandlerRec gShortHandler = Handler(4, 1);

void EnumAnnots(QVPageView, QVPageViewAnnotEnumProc proc, void *data) {
  const QSDevRect note{10, 10, 30, 30}, link{40, 40, 60, 60}, other{70, 70, 90, 90};
  proc(&gNoteHandler, LymObj{}, &note, data);
  proc(&gLinkHandler, LymObj{}, &link, data);
  proc(&gShortHandler, LymObj{}, &other, data);
}

TEST_F(PageViewTracking, ThePageRegionLeavesOutTheAnnotationsOfTheMask) {
  qvtest::InstallRectRegions(fake);
  QVPageViewInputProcs input{};
  input.enumAnnots = EnumAnnots;
  QVPageViewSetInputProcs(&input);
  QVRegion region = QVRegionNew(d->view);
  ASSERT_NE(region, nullptr);
  struct Case {
    QSUns32 mask;
    long long area;
  };
  const Case cases[] = {{0, 90000}, {1, 90000 - 400}, {2, 90000 - 400}, {3, 90000 - 800}, {4, 90000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mask);
    QVPageViewGetPageRegionMinusAnnots(d->pv, region, c.mask);
    EXPECT_EQ(qvtest::Area(qvtest::RegionRects(region)), c.area);
  }
  EXPECT_EQ(QSTry([&] { QVPageViewGetPageRegionMinusAnnots(d->pv, nullptr, 1); }), QSErrBadParm);
  EXPECT_EQ(QSTry([&] { QVPageViewGetPageRegionMinusAnnots(nullptr, region, 1); }), QSErrBadParm);
  QVRegionDestroy(region);
  QVPageViewSetInputProcs(nullptr);
}

}  // namespace
