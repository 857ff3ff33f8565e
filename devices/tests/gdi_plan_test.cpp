// The GDI port's decisions, tested on every platform.
#include "gdi_plan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "counting_heap.h"
#include "gport.h"
#include "gport_alloc.h"
#include "gport_gdi.h"

namespace {

constexpr QSFixed kOne = 0x10000;
const GPortAllocator *const kAlloc = GPortLibraryAllocator();

// Copies a list into a std::vector with the standard allocator, so that it can be compared with a
// literal list.
template <class T>
std::vector<T> plain(const DevVector<T> &v) {
  return std::vector<T>(v.begin(), v.end());
}

// Builds a path point from user units. In these tests kind 0 is a move, 1 a line, 2 one of the
// three points of a curve and 3 a closepath. The cast cuts towards zero, so 1.9 is stored as
// 124518 / 65536.
GPortPathPoint P(double x, double y, QSInt32 kind) {
  return {static_cast<QSFixed>(x * kOne), static_cast<QSFixed>(y * kOne), kind};
}

// Spells a plan as letters: m for move, l for line, c for a curve point. The close bit is masked
// off before the kind is compared, because it is combined with the kind of a figure's last point;
// it shows up as an h after that letter.
std::string types(const GdiPathPlan &plan) {
  std::string s;
  for (uint8_t t : plan.types) {
    s += (t & ~GdiPtClose) == GdiPtMove ? 'm' : (t & ~GdiPtClose) == GdiPtLine ? 'l' : 'c';
    if (t & GdiPtClose) s += 'h';
  }
  return s;
}

TEST(GdiPlan, ColourBytesClampAndShift) {
  EXPECT_EQ(GdiColorByte(-5), 0);
  EXPECT_EQ(GdiColorByte(0), 0);
  EXPECT_EQ(GdiColorByte(0x8000), 0x80);
  EXPECT_EQ(GdiColorByte(0xFFFF), 0xFF);
  // 1.0 shifted right by 8 would be 256, one too many for a byte, so it has to be clamped.
  EXPECT_EQ(GdiColorByte(kOne), 255);
  EXPECT_EQ(GdiColorByte(3 * kOne), 255);
}

TEST(GdiPlan, RoutesPolygonsOnlyForStraightFillsOffNT) {
  const GPortPathPoint straight[] = {P(0, 0, 0), P(5, 0, 1), P(5, 5, 1), P(0, 0, 3)};
  const GPortPathPoint curved[] = {P(0, 0, 0), P(1, 1, 2), P(2, 1, 2), P(3, 0, 2)};
  const GPortPathPoint lone[] = {P(0, 0, 0)};
  // The polygon route needs all of these together: a platform other than NT, operation code 2 or
  // 3, no curve points and more than a single move. Each row that expects GdiRoutePath breaks one
  // of them.
  struct Case {
    QSInt32 platform, code;
    const GPortPathPoint *pts;
    QSInt32 n;
    GdiRoute want;
  } cases[] = {
      {GPortGdiNT, 2, straight, 4, GdiRoutePath},       {GPortGdiWin95, 2, straight, 4, GdiRoutePolygon},
      {GPortGdiWin95, 3, straight, 4, GdiRoutePolygon}, {GPortGdiWin32s, 2, straight, 4, GdiRoutePolygon},
      {GPortGdiWin95, 4, straight, 4, GdiRoutePath},    {GPortGdiWin95, 2, curved, 4, GdiRoutePath},
      {GPortGdiWin95, 2, lone, 1, GdiRoutePath},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.platform) + " " + std::to_string(c.code) + " " + std::to_string(c.n));
    EXPECT_EQ(GdiChooseRoute(c.platform, c.code, c.pts, c.n), c.want);
  }
}

TEST(GdiPlan, PenUsabilityFollowsWidthDashesAndAxisRatio) {
  const GPortPathPoint line[] = {P(0, 0, 0), P(50, 0, 1)};
  const GPortPathPoint bend[] = {P(0, 0, 0), P(50, 0, 1), P(50, 50, 1)};
  const double unit[4] = {1, 0, 0, 1}, big[4] = {4, 0, 0, 4}, squashed[4] = {4, 0, 0, 2}, turned[4] = {0, 3, 3, 0};
  struct Case {
    const char *name;
    QSInt32 platform;
    const double *m;
    double width;
    QSInt32 dashes;
    const GPortPathPoint *pts;
    QSInt32 n;
    bool want;
    // The expected factor from user to device units is the larger axis: 4 for the 4 by 2 matrix,
    // and 3 for the quarter turn, whose entries lie off the diagonal. On NT it stays 1 whatever
    // the matrix.
    double scale;
  } cases[] = {
      {"NT takes everything", GPortGdiNT, squashed, 9, 3, line, 2, true, 1},
      {"thin solid", GPortGdiWin95, unit, 1, 0, bend, 3, true, 1},
      {"dashes wider than one", GPortGdiWin95, unit, 1.5, 2, bend, 3, false, 1},
      {"thick under uneven axes", GPortGdiWin95, squashed, 1, 0, bend, 3, false, 4},
      {"thin under uneven axes", GPortGdiWin95, squashed, 0.25, 0, bend, 3, true, 4},
      {"device width two with dashes", GPortGdiWin95, big, 0.5, 2, bend, 3, false, 4},
      {"device width six on one segment", GPortGdiWin95, big, 1.5, 0, line, 2, false, 4},
      {"device width six on a bend", GPortGdiWin95, big, 1.5, 0, bend, 3, true, 4},
      {"turned by ninety degrees", GPortGdiWin95, turned, 1, 0, bend, 3, true, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at a value no row expects, so the check below also proves that the scale is written
    // when the pen is refused.
    double scale = 0;
    EXPECT_EQ(GdiPenUsable(c.platform, c.m, static_cast<QSFixed>(c.width * kOne), c.dashes, c.pts, c.n, &scale),
              c.want);
    EXPECT_EQ(scale, c.scale);
  }
}

TEST(GdiPlan, PensTakeEndsJoinsWidthsAndDashStyles) {
  const QSFixed one[] = {3 * kOne};
  const QSFixed equal[] = {3 * kOne, 3 * kOne};
  const QSFixed unequal[] = {3 * kOne, 5 * kOne};
  const QSFixed shortFirst[] = {kOne, 5 * kOne};
  const QSFixed three[] = {3 * kOne, 2 * kOne, 4 * kOne};
  const QSFixed five[] = {3 * kOne, 2 * kOne, 4 * kOne, 2 * kOne, 2 * kOne};
  const QSFixed withZero[] = {0, 4 * kOne};
  // Widths are scaled and then cut to whole units, with a minimum of 1: 3.7 gives 3, 1.4 * 3 = 4.2
  // gives 4, and 0.5 gives 1. Off NT, dashed pens of width 1 become one of the stock styles,
  // chosen by the number and lengths of the dashes, while the wide one keeps its own lengths as
  // GdiPenUser.
  struct Case {
    const char *name;
    QSInt32 platform;
    double width;
    QSInt32 cap, join;
    const QSFixed *dashes;
    QSInt32 count;
    double scale;
    bool geometric;
    GdiPenStyle style;
    QSInt32 penWidth;
    GdiEnd end;
    GdiJoin penJoin;
  } cases[] = {
      {"butt miter", GPortGdiNT, 3.7, 0, 0, nullptr, 0, 1, true, GdiPenSolid, 3, GdiEndFlat, GdiJoinMiter},
      {"round round", GPortGdiNT, 2, 1, 1, nullptr, 0, 1, true, GdiPenSolid, 2, GdiEndRound, GdiJoinRound},
      {"square bevel", GPortGdiNT, 2, 2, 2, nullptr, 0, 1, true, GdiPenSolid, 2, GdiEndSquare, GdiJoinBevel},
      {"odd values round", GPortGdiNT, 2, 7, 9, nullptr, 0, 1, true, GdiPenSolid, 2, GdiEndRound, GdiJoinRound},
      {"hairline", GPortGdiNT, 0, 0, 0, nullptr, 0, 1, false, GdiPenSolid, 1, GdiEndFlat, GdiJoinMiter},
      {"dashes on NT", GPortGdiNT, 0.5, 0, 0, equal, 2, 1, true, GdiPenUser, 1, GdiEndFlat, GdiJoinMiter},
      {"scaled off NT", GPortGdiWin95, 1.4, 0, 0, nullptr, 0, 3, true, GdiPenSolid, 4, GdiEndFlat, GdiJoinMiter},
      {"one dash", GPortGdiWin95, 1, 0, 0, one, 1, 1, false, GdiPenDot, 1, GdiEndFlat, GdiJoinMiter},
      {"equal pair", GPortGdiWin95, 1, 0, 0, equal, 2, 1, false, GdiPenDot, 1, GdiEndFlat, GdiJoinMiter},
      {"unequal pair", GPortGdiWin95, 1, 0, 0, unequal, 2, 1, false, GdiPenDash, 1, GdiEndFlat, GdiJoinMiter},
      {"short first", GPortGdiWin95, 1, 0, 0, shortFirst, 2, 1, false, GdiPenDot, 1, GdiEndFlat, GdiJoinMiter},
      {"three", GPortGdiWin95, 1, 0, 0, three, 3, 1, false, GdiPenDashDot, 1, GdiEndFlat, GdiJoinMiter},
      {"five", GPortGdiWin95, 1, 0, 0, five, 5, 1, false, GdiPenDashDotDot, 1, GdiEndFlat, GdiJoinMiter},
      {"zero dash off NT", GPortGdiWin95, 3, 0, 0, withZero, 2, 1, true, GdiPenUser, 3, GdiEndFlat, GdiJoinMiter},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const GdiPenPlan pen = GdiPlanPen(kAlloc, c.platform, static_cast<QSFixed>(c.width * kOne), c.cap, c.join,
                                      60 * kOne, c.dashes, c.count, c.scale, 1.0);
    EXPECT_EQ(pen.geometric, c.geometric);
    EXPECT_EQ(pen.style, c.style);
    EXPECT_EQ(pen.width, c.penWidth);
    // Ends and joins are compared for geometric pens only; the values that the other rows carry in
    // those columns are not checked.
    if (pen.geometric) {
      EXPECT_EQ(pen.end, c.end);
      EXPECT_EQ(pen.join, c.penJoin);
    }
  }
  // Dash lengths keep their integer part, and a zero becomes 1.
  EXPECT_EQ(plain(GdiPlanPen(kAlloc, GPortGdiWin95, 3 * kOne, 0, 0, kOne, withZero, 2, 1, 1).dashes),
            (std::vector<uint32_t>{1, 4}));
  // Pen units finer than user units keep fractions.
  const GdiPenPlan fine = GdiPlanPen(kAlloc, GPortGdiNT, kOne + kOne / 2, 0, 0, kOne, unequal, 2, 1, 16);
  // The last argument gives 16 pen units per user unit: the width 1.5 becomes 24, and the dashes 3
  // and 5 become 48 and 80.
  EXPECT_EQ(fine.width, 24);
  EXPECT_EQ(plain(fine.dashes), (std::vector<uint32_t>{48, 80}));
  // The miter limit is capped at 50 off NT only.
  EXPECT_EQ(GdiPlanPen(kAlloc, GPortGdiNT, 2 * kOne, 0, 0, 60 * kOne, nullptr, 0, 1, 1).miterLimit, 60.0);
  EXPECT_EQ(GdiPlanPen(kAlloc, GPortGdiWin95, 2 * kOne, 0, 0, 60 * kOne, nullptr, 0, 1, 1).miterLimit, 50.0);
  // A join of 1 is round, so no miter limit has to be set.
  EXPECT_FALSE(GdiPlanPen(kAlloc, GPortGdiNT, 2 * kOne, 0, 1, 60 * kOne, nullptr, 0, 1, 1).setMiter);
}

TEST(GdiPlan, PathsBecomeGdiPointsClosedAndDotted) {
  const GPortPathPoint open[] = {P(1.9, 2.2, 0), P(10, 2, 1),  P(10, 10, 1), P(20, 20, 0),
                                 P(21, 21, 2),   P(22, 21, 2), P(23, 20, 2), P(40, 40, 0)};
  GdiPathPlan plan(kAlloc);
  GdiPlanPath(open, 8, false, false, &plan);
  // Eight points give seven letters, because the lone move at the end draws nothing and is
  // dropped.
  EXPECT_EQ(types(plan), "mllmccc");
  EXPECT_EQ(plan.points[0].x, 2);  // nearest
  EXPECT_EQ(plan.points[0].y, 2);
  // The plan is reused, so GdiPlanPath has to replace its earlier contents instead of appending.
  // The third argument closes each subpath that the path itself left open.
  GdiPlanPath(open, 8, true, false, &plan);
  EXPECT_EQ(types(plan), "mllhmccch");

  // A segment after a closepath starts at the subpath's start again.
  const GPortPathPoint reopened[] = {P(0, 0, 0), P(5, 0, 1), P(5, 5, 1), P(0, 0, 3), P(0, 5, 1)};
  GdiPlanPath(reopened, 5, false, false, &plan);
  // The closepath adds no point of its own but marks the last line. The line that follows it then
  // needs an inserted move back to (0, 0), which is points[3].
  EXPECT_EQ(types(plan), "mllhml");
  EXPECT_EQ(plan.points[3].x, 0);
  EXPECT_EQ(plan.points[3].y, 0);

  // Zero-length subpaths become dots when asked for.
  const GPortPathPoint dots[] = {P(3, 3, 0), P(3, 3, 1), P(9, 9, 0), P(9, 9, 3), P(0, 0, 0), P(4, 0, 1)};
  GdiPlanPath(dots, 6, false, true, &plan);
  // The subpaths at (3, 3) and (9, 9) have no length, one through a line to itself and the other
  // through a bare closepath. Both go to the dot list, which leaves only the real line in the
  // plan.
  EXPECT_EQ(types(plan), "ml");
  ASSERT_EQ(plan.dots.size(), 2u);
  EXPECT_EQ(plan.dots[1].x, 9);
  GdiPlanPath(dots, 6, false, false, &plan);
  // Without dots the zero-length line is kept, and the closed move at (9, 9) stays as a single m
  // with no close mark.
  EXPECT_EQ(types(plan), "mlmml");
  // Each piece is a range of point indexes for one subpath, with the end excluded: the lone move
  // is {2, 3}.
  EXPECT_EQ(plain(GdiPieces(plan)), (std::vector<std::pair<size_t, size_t>>{{0, 2}, {2, 3}, {3, 5}}));
}

TEST(GdiPlan, PolygonsSkipCurvesAndLoneMoves) {
  const GPortPathPoint pts[] = {P(0, 0, 0), P(5, 0, 1), P(5, 5, 1), P(0, 0, 3), P(0, 5, 1), P(1, 6, 1),
                                P(7, 7, 0), P(8, 8, 2), P(9, 8, 2), P(9, 9, 2), P(9, 7, 1), P(30, 30, 0)};
  DevVector<GdiPoint> points{DevAllocator<GdiPoint>(kAlloc)};
  DevVector<QSInt32> counts{DevAllocator<QSInt32>(kAlloc)};
  GdiPlanPolygons(pts, 12, &points, &counts);
  // The three polygons are the triangle before the closepath, the reopened figure (0, 0), (0, 5),
  // (1, 6), and the pair (7, 7), (9, 7), from which the curve points between were left out. The
  // final move yields no polygon.
  EXPECT_EQ(plain(counts), (std::vector<QSInt32>{3, 3, 2}));
  ASSERT_EQ(points.size(), 8u);
  EXPECT_EQ(points[3].x, 0);  // the reopened subpath starts at its first point
  EXPECT_EQ(points[3].y, 0);
  EXPECT_EQ(points[7].y, 7);
}

TEST(GdiPlan, ClassifiesRectanglesAgainstTheClipBox) {
  const QSDevRect clip = {10, 10, 50, 50};
  const QSDevRect inside = {12, 12, 20, 20}, across = {0, 0, 20, 20}, outside = {60, 0, 70, 5},
                  touching = {50, 10, 60, 20};
  // The answers are 1 for wholly inside, 0 for partly inside and 255 for wholly outside. A
  // rectangle that starts at x = 50, the clip's exclusive right edge, counts as outside.
  EXPECT_EQ(GdiClassify(inside, clip), 1);
  EXPECT_EQ(GdiClassify(across, clip), 0);
  EXPECT_EQ(GdiClassify(outside, clip), 255);
  EXPECT_EQ(GdiClassify(touching, clip), 255);
}

TEST(GdiPlan, MasksBecomeRowRectanglesThatMergeDownwards) {
  // Two rows of 16 pixels: 0x0F 0xF0 twice, then one row 0x80 0x01.
  const uint8_t rows[] = {0x0F, 0xF0, 0, 0, 0x0F, 0xF0, 0, 0, 0x80, 0x01, 0, 0};
  // The mask is 16 pixels wide, so only the first two bytes of each 4-byte row hold pixels. The
  // highest bit is the leftmost pixel: 0x0F 0xF0 sets pixels 4 to 11, which become 104 to 112 with
  // the right edge excluded.
  const QSDevRect rect = {100, 200, 116, 203};
  DevVector<GdiRect> rects{DevAllocator<GdiRect>(kAlloc)};
  GdiMaskRects(rows, 4, rect, &rects);
  ASSERT_EQ(rects.size(), 4u);
  EXPECT_EQ(rects[0].left, 104);
  EXPECT_EQ(rects[0].right, 112);
  EXPECT_EQ(rects[3].left, 115);
  EXPECT_EQ(rects[3].top, 202);
  GdiMergeRects(&rects);
  ASSERT_EQ(rects.size(), 3u);
  // Merging joins the two equal rows and leaves the list ordered by left edge, so a piece of the
  // bottom row now comes before the block from the top rows.
  EXPECT_EQ(rects[0].left, 100);
  EXPECT_EQ(rects[1].left, 104);
  EXPECT_EQ(rects[1].top, 200);
  EXPECT_EQ(rects[1].bottom, 202);
  // With slack, rows whose edges wander a little become one rectangle.
  DevVector<GdiRect> ragged({{10, 0, 20, 1}, {11, 1, 20, 2}, {10, 2, 21, 3}, {40, 0, 50, 1}},
                            DevAllocator<GdiRect>(kAlloc));
  GdiMergeRects(&ragged, 0);
  EXPECT_EQ(ragged.size(), 4u);
  // With a slack of 1 the left edges 10, 11, 10 and the right edges 20, 20, 21 count as the same,
  // and the result is the box around all three rows. The rectangle at 40 is too far away to join.
  GdiMergeRects(&ragged, 1);
  ASSERT_EQ(ragged.size(), 2u);
  EXPECT_EQ(ragged[0].left, 10);
  EXPECT_EQ(ragged[0].right, 21);
  EXPECT_EQ(ragged[0].bottom, 3);
}

TEST(GdiPlan, PlanningTakesItsMemoryFromThePortAndAnswersFailureThroughDevTry) {
  const GPortPathPoint pts[] = {P(0, 0, 0), P(5, 0, 1), P(5, 5, 1), P(0, 0, 3), P(0, 5, 1), P(3, 3, 0),
                                P(3, 3, 1), P(7, 7, 0), P(8, 8, 2), P(9, 8, 2), P(9, 9, 2)};
  const QSFixed dashes[] = {3 * kOne, kOne};
  const uint8_t rows[] = {0x0F, 0xF0, 0x0F, 0xF0, 0x81, 0x01};
  const QSDevRect rect = {0, 0, 16, 3};
  // Runs each planning step once with the given allocator and reports whether it succeeded. The
  // lists live inside the inner function, so their memory is back with the allocator before the
  // live count is read.
  auto plan = [&](const GPortAllocator *alloc) {
    return DevTry([&] {
      GdiPathPlan path(alloc);
      GdiPlanPath(pts, 11, true, true, &path);
      const GdiPieceList pieces = GdiPieces(path);
      DevVector<GdiPoint> points{DevAllocator<GdiPoint>(alloc)};
      DevVector<QSInt32> counts{DevAllocator<QSInt32>(alloc)};
      GdiPlanPolygons(pts, 11, &points, &counts);
      DevVector<GdiRect> rects{DevAllocator<GdiRect>(alloc)};
      GdiMaskRects(rows, 2, rect, &rects);
      GdiMergeRects(&rects, 1);
      const GdiPenPlan pen = GdiPlanPen(alloc, GPortGdiNT, 2 * kOne, 0, 0, kOne, dashes, 2, 1, 1);
      // Requiring filled lists makes sure the steps really had to ask for memory.
      return !pieces.empty() && !counts.empty() && !rects.empty() && pen.dashes.size() == 2;
    });
  };
  CountingHeap counting;
  const GPortAllocator all = counting.allocator();
  // This run must succeed, because its number of requests sets the range of the loop below; a run
  // that stopped early would leave later requests untested.
  ASSERT_TRUE(plan(&all));
  const size_t requests = counting.count;
  EXPECT_GT(requests, 5u);  // every list came from the port's allocator
  EXPECT_EQ(counting.live, 0);
  // Makes the first request fail, then the second, and so on, so that each point of failure is
  // reached once. A new heap per round restarts the count, and a live count of 0 shows that
  // whatever was allocated before the failure was released.
  for (size_t n = 1; n <= requests; ++n) {
    SCOPED_TRACE(n);
    CountingHeap b;
    b.failAt = n;
    const GPortAllocator failing = b.allocator();
    EXPECT_FALSE(plan(&failing));
    EXPECT_EQ(b.live, 0);
  }
}

TEST(GdiPlan, ImagesGoStraightToGdiOnlyUnturnedAndUncalibrated) {
  // The local array named plain hides the helper template of that name within this test. The
  // direct route needs positive scales on the diagonal and zeros elsewhere, so both the mirrored
  // and the turned matrix are refused.
  const double plain[4] = {2, 0, 0, 3}, flipped[4] = {2, 0, 0, -3}, turned[4] = {0, 2, 3, 0};
  EXPECT_TRUE(GdiImageFastPath(plain, 0, GPortGray));
  EXPECT_TRUE(GdiImageFastPath(plain, GPortImageMask, GPortRGB));
  EXPECT_FALSE(GdiImageFastPath(plain, GPortImageCalibrated, GPortRGB));
  EXPECT_FALSE(GdiImageFastPath(plain, 0, GPortCMYK));
  EXPECT_FALSE(GdiImageFastPath(flipped, 0, GPortGray));
  EXPECT_FALSE(GdiImageFastPath(turned, 0, GPortGray));
}

}  // namespace
