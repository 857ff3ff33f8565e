#include <gtest/gtest.h>

#include "raster/dev_fixed.h"
#include "raster/dev_path.h"
#include "logging_port.h"

namespace {

GPortPoint P(double x, double y) { return {static_cast<QSFixed>(x * 65536), static_cast<QSFixed>(y * 65536)}; }

struct PathFixture : testing::Test {
  GPortPointBuffer buf;
  GPortPathBuilder pb;
  void SetUp() override {
    ASSERT_TRUE(GPortPointBufferInit(&buf, LoggingPortHeap()));
    GPortPathBuilderAttach(&pb, &buf);
  }
  void TearDown() override { GPortPointBufferRelease(&buf); }
  std::string text() {
    std::string s;
    const char *kinds = "MLCZ";
    for (QSInt32 i = 0; i < GPortPathCount(&pb); ++i) {
      const GPortPathPoint &p = GPortPathPoints(&pb)[i];
      char b[64];
      std::snprintf(b, sizeof b, "%s%c %g %g", s.empty() ? "" : " ", kinds[p.kind & 3], p.x / 65536.0, p.y / 65536.0);
      s += b;
    }
    return s;
  }
};

TEST_F(PathFixture, PointsFollowTheAddingRules) {
  GPortPoint a = P(1, 1), b = P(2, 2), c = P(3, 1);
  EXPECT_FALSE(GPortPathLineTo(&pb, &a));  // empty path: fails and stops
  EXPECT_FALSE(GPortPathMoveTo(&pb, &a));
  GPortPathBuilderNewPath(&pb);
  ASSERT_TRUE(GPortPathMoveTo(&pb, &a));
  ASSERT_TRUE(GPortPathMoveTo(&pb, &b));  // the second move replaces the first
  ASSERT_TRUE(GPortPathLineTo(&pb, &b));  // kept right after a move
  ASSERT_TRUE(GPortPathLineTo(&pb, &b));  // dropped
  ASSERT_TRUE(GPortPathLineTo(&pb, &c));
  ASSERT_TRUE(GPortPathClosePath(&pb));
  ASSERT_TRUE(GPortPathClosePath(&pb));  // a second close is dropped
  EXPECT_EQ(text(), "M 2 2 L 2 2 L 3 1 Z 2 2");
}

TEST_F(PathFixture, CurvesWithinOneDeviceUnitOfTheirEndsBecomeLines) {
  GPortPoint a = P(0, 0), c1 = P(0.5, 0.5), c2 = P(9.5, 0.25), e = P(10, 0);
  ASSERT_TRUE(GPortPathMoveTo(&pb, &a));
  ASSERT_TRUE(GPortPathCurveTo(&pb, &c1, &c2, &e));
  EXPECT_EQ(text(), "M 0 0 L 10 0");
  GPortPoint f = P(20, 10), g = P(30, 0);
  ASSERT_TRUE(GPortPathCurveTo(&pb, &f, &f, &g));
  EXPECT_EQ(text(), "M 0 0 L 10 0 C 20 10 C 20 10 C 30 0");
}

TEST_F(PathFixture, CoordinatesBeyondTheDeviceRangeAreClippedToIt) {
  struct Case {
    GPortPoint from, to;
    const char *want;
  } cases[] = {
      {P(0, 0), P(20000, 0), "M 0 0 L 16383 0"},
      {P(-20000, 0), P(20000, 100), "M -16383 0 L -16383 9.0425 L 16383 90.9575 L 16383 100"},
      {P(0, 0), P(0, -30000), "M 0 0 L 0 -16383"},
  };
  DevMatrix twice;  // (0, 0) to (20000, 0) lands at 40000
  DevMatrixSetFixed(&twice, 0x20000, 0, 0, 0x20000, 0, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    GPortPathBuilderSetMatrix(&pb, c.to.x == P(20000, 0).x && c.from.x == 0 ? &twice : DevMatrixIdentity());
    GPortPathBuilderNewPath(&pb);
    ASSERT_TRUE(GPortPathMoveTo(&pb, &c.from));
    ASSERT_TRUE(GPortPathLineTo(&pb, &c.to));
    EXPECT_EQ(text(), c.want);
  }
  // A matrix that scales beyond 16.16: points come through the float path.
  DevMatrix m;
  DevMatrixSetFixed(&m, 0x10000 * 1000, 0, 0, 0x10000 * 1000, 0, 0);
  GPortPathBuilderSetMatrix(&pb, &m);
  GPortPathBuilderNewPath(&pb);
  GPortPoint a = P(1, 1), b = P(40, 1), c = P(1, 2);
  ASSERT_TRUE(GPortPathMoveTo(&pb, &a));
  ASSERT_TRUE(GPortPathLineTo(&pb, &b));
  ASSERT_TRUE(GPortPathLineTo(&pb, &c));
  ASSERT_TRUE(GPortPathClosePath(&pb));
  EXPECT_EQ(text(), "M 1000 1000 L 16383 1000 L 16383 1605.56 L 1000 2000 Z 1000 1000");
}

// A curve reaching past the range is split: the parts inside stay curves,
// the part outside runs along the limit.
TEST_F(PathFixture, CurvesBeyondTheDeviceRangeAreSplitIntoCurves) {
  // From (0, 0) over x = 30000 and back to (0, 1000) in device space,
  // symmetric in y.
  GPortPoint a = P(0, 0), c1 = P(20000, 0), c2 = P(20000, 500), e = P(0, 500);
  DevMatrix twice;
  DevMatrixSetFixed(&twice, 0x20000, 0, 0, 0x20000, 0, 0);
  GPortPathBuilderSetMatrix(&pb, &twice);
  GPortPathBuilderNewPath(&pb);
  ASSERT_TRUE(GPortPathMoveTo(&pb, &a));
  ASSERT_TRUE(GPortPathCurveTo(&pb, &c1, &c2, &e));
  int curves = 0, lines = 0;
  for (QSInt32 i = 0; i < GPortPathCount(&pb); ++i) {
    const GPortPathPoint &p = GPortPathPoints(&pb)[i];
    EXPECT_LE(p.x, 16383 * 65536);
    if (p.kind == GPortPathCurve) ++curves;
    if (p.kind == GPortPathLine) ++lines;
  }
  EXPECT_EQ(curves, 6) << text();  // two curves of three points
  EXPECT_LE(lines, 4) << text();
  const GPortPathPoint &end = GPortPathPoints(&pb)[GPortPathCount(&pb) - 1];
  EXPECT_EQ(end.x, 0);
  EXPECT_EQ(end.y, 1000 * 65536);
  // The first part ends where the curve meets the limit, within 0.1.
  const GPortPathPoint &meet = GPortPathPoints(&pb)[3];
  EXPECT_NEAR(meet.x / 65536.0, 16383, 0.1) << text();
  // Points at the curve's own parameters lie on it: at t = 0.5, (30000, 500)
  // is clamped to the limit.
  bool middle = false;
  for (QSInt32 i = 0; i < GPortPathCount(&pb); ++i) {
    const GPortPathPoint &p = GPortPathPoints(&pb)[i];
    if (p.kind == GPortPathLine && p.x == 16383 * 65536 && p.y == 500 * 65536) middle = true;
  }
  EXPECT_TRUE(middle) << text();
}

TEST_F(PathFixture, ACopiedBuilderSharesTheBufferAndGivesItBack) {
  GPortPoint a = P(1, 1), b = P(5, 1), c = P(5, 5);
  ASSERT_TRUE(GPortPathMoveTo(&pb, &a));
  ASSERT_TRUE(GPortPathLineTo(&pb, &b));
  GPortPathBuilder child;
  GPortPathBuilderCopy(&child, &pb);
  ASSERT_TRUE(GPortPathLineTo(&child, &c));
  EXPECT_EQ(GPortPathCount(&child), 3);
  GPortPathBuilderRelease(&child);
  EXPECT_EQ(text(), "M 1 1 L 5 1");
  // A relative move adds the delta in user space.
  DevMatrix m;
  DevMatrixSetFixed(&m, 0x20000, 0, 0, 0x20000, 0, 0);
  GPortPathBuilderSetMatrix(&pb, &m);
  GPortPoint d = P(1, 2);
  ASSERT_TRUE(GPortPathMoveToRelative(&pb, &d));
  EXPECT_EQ(text(), "M 1 1 L 5 1 M 7 5");
}

TEST_F(PathFixture, TheBufferStopsGrowingAtItsLimit) {
  GPortPoint a = P(1, 1);
  ASSERT_TRUE(GPortPathMoveTo(&pb, &a));
  bool failed = false;
  for (int i = 0; i < GPortPointBufferMax + 10 && !failed; ++i) {
    GPortPoint q = P(i & 1, 0);
    failed = !GPortPathLineTo(&pb, &q);
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(buf.count, GPortPointBufferMax);
  GPortPathBuilderNewPath(&pb);
  EXPECT_EQ(buf.capacity, 50);  // truncating a large buffer gives memory back
}

}  // namespace
