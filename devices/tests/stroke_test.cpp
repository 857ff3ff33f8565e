#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "raster/dev_fixed.h"
#include "raster/dev_stroke.h"
#include "region_art.h"

namespace {

using Art = std::vector<std::string>;
QSFixed F(double v) { return static_cast<QSFixed>(std::lround(v * 65536)); }

struct Poly {
  std::vector<GPortPathPoint> pts;
  Poly &M(double x, double y) { return add(x, y, GPortPathMove); }
  Poly &L(double x, double y) { return add(x, y, GPortPathLine); }
  Poly &Z() {
    for (size_t i = pts.size(); i-- > 0;)
      if (pts[i].kind == GPortPathMove) return add(pts[i].x / 65536.0, pts[i].y / 65536.0, GPortPathClose);
    return *this;
  }
  Poly &add(double x, double y, QSInt32 k) {
    pts.push_back({F(x), F(y), k});
    return *this;
  }
};

StrokeStyle style(double width, int cap = StrokeCapButt, int join = StrokeJoinMiter, double miter = 10) {
  StrokeStyle s = {};
  s.lineWidth = F(width);
  s.lineCap = cap;
  s.lineJoin = join;
  s.miterLimit = F(miter);
  return s;
}

const QSDevRect kBox = {-50, -50, 100, 100};

RegionBox stroke(const StrokeStyle &st, const Poly &p, const DevMatrix *m = DevMatrixIdentity()) {
  RegionBox r;
  EXPECT_TRUE(
      DevStrokeRegion(&st, m, p.pts.data(), static_cast<QSInt32>(p.pts.size()), &kBox, r.out(), LoggingPortHeap()));
  return r;
}

TEST(Stroke, ThickLineCoversItsRectangleWithButtCaps) {
  RegionBox r = stroke(style(4), Poly().M(2, 10).L(12, 10));
  EXPECT_EQ(RegionArt(r.r, 0, 7, 14, 13), (Art{
                                              "..............",
                                              "..##########..",
                                              "..##########..",
                                              "..##########..",
                                              "..##########..",
                                              "..............",
                                          }));
}

TEST(Stroke, CapsExtendTheEnds) {
  struct Case {
    int cap;
    int left, right;
  } cases[] = {{StrokeCapButt, 10, 20}, {StrokeCapSquare, 8, 22}, {StrokeCapRound, 8, 22}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cap);
    RegionBox r = stroke(style(4, c.cap), Poly().M(10, 10).L(20, 10));
    EXPECT_EQ(r->box.left, c.left);
    EXPECT_EQ(r->box.right, c.right);
  }
}

TEST(Stroke, MiterLimitDecidesBetweenMiterAndBevel) {
  // A right angle at (20, 20): the miter corner reaches (24, 16) for width 8.
  const Poly corner = Poly().M(0, 20).L(20, 20).L(20, 40);
  struct Case {
    double limit;
    int join;
    bool cornerPixel;
  } cases[] = {
      {10, StrokeJoinMiter, true},   {1.5, StrokeJoinMiter, true}, {1.4, StrokeJoinMiter, false},
      {1.0, StrokeJoinMiter, false}, {10, StrokeJoinBevel, false}, {10, StrokeJoinRound, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.limit << " join " << c.join);
    RegionBox r = stroke(style(8, StrokeCapButt, c.join, c.limit), corner);
    const Art a = RegionArt(r.r, 23, 16, 24, 17);
    EXPECT_EQ(a[0] == "#", c.cornerPixel);
    EXPECT_EQ(RegionArt(r.r, 21, 17, 22, 18)[0], "#");  // covered by every join
  }
}

TEST(Stroke, StrokeAdjustRoundsTheDeviceWidthDownByOnePixel) {
  struct Case {
    double width, want;
  } cases[] = {{1.4, 0}, {2.6, 2}, {3.5, 3}, {0.4, 0}};
  for (const Case &c : cases) {
    StrokeParams p = {};
    p.lineWidth = F(c.width);
    p.strokeAdjust = 1;
    p.userToDevice = *DevMatrixIdentity();
    p.deviceToUser = *DevMatrixIdentity();
    EXPECT_EQ(StrokerAdjustedWidth(&p), F(c.want)) << c.width;
  }
}

TEST(Stroke, DashSetUpReplacesSubPixelLengths) {
  struct Case {
    std::vector<double> dashes;
    double phase;
    bool floatMatrix;
    std::vector<double> want;
    double wantPhase;
  } cases[] = {
      {{0.1, 3}, 0, false, {0.5, 2.6}, 0}, {{0.1, 3}, 0, true, {0.1, 3}, 0}, {{3, 2}, -1, false, {3, 2}, 4},
      {{3, 2}, 12, false, {3, 2}, 2},      {{3}, 4, false, {3}, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dashes[0]);
    std::vector<QSFixed> d;
    for (double v : c.dashes) d.push_back(F(v));
    StrokeStyle st = style(1);
    st.dashCount = static_cast<QSInt32>(d.size());
    st.dashes = d.data();
    st.dashPhase = F(c.phase);
    DevMatrix m = *DevMatrixIdentity();
    if (c.floatMatrix) {
      const float f[6] = {1, 0, 0, 1, 40000, 0};
      DevMatrixSetFloat(&m, f);
      ASSERT_TRUE(DevMatrixIsFloat(&m));
    }
    double out[8], phase = -1;
    ASSERT_EQ(DevDashLengths(&st, &m, out, 8, &phase), static_cast<QSInt32>(c.want.size()));
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_NEAR(out[i], c.want[i], 1e-4);
    EXPECT_NEAR(phase, c.wantPhase, 1e-4);
  }
}

TEST(Stroke, DashingIsSkippedWhereItCannotShow) {
  const QSFixed tiny[1] = {F(0.1)}, two[2] = {F(2), F(2)}, zeros[2] = {0, 0};
  struct Case {
    const QSFixed *d;
    int n, cap;
    double width;
    bool dashed;
  } cases[] = {
      {tiny, 1, StrokeCapButt, 1, false},   // no length reaches a device pixel
      {two, 2, StrokeCapSquare, 3, false},  // square caps close every gap
      {two, 2, StrokeCapSquare, 1, true},  {two, 2, StrokeCapButt, 3, true}, {zeros, 2, StrokeCapButt, 1, false},
  };
  for (const Case &c : cases) {
    StrokeStyle st = style(c.width, c.cap);
    st.dashCount = c.n;
    st.dashes = c.d;
    EXPECT_EQ(DevStrokeNeedsDash(&st, DevMatrixIdentity()) != 0, c.dashed);
  }
  // A pattern that cannot be dashed (all zeros) strokes solid.
  StrokeStyle st = style(1);
  st.dashCount = 2;
  st.dashes = zeros;
  RegionBox r = stroke(st, Poly().M(0.5, 0.5).L(10.5, 0.5));
  EXPECT_EQ(RegionArea(r.r), 10);
}

TEST(Stroke, DashesCutThinAndThickLines) {
  const QSFixed d[2] = {F(3), F(2)};
  StrokeStyle thin = style(1);
  thin.dashCount = 2;
  thin.dashes = d;
  RegionBox a = stroke(thin, Poly().M(0, 1.5).L(20, 1.5));
  EXPECT_EQ(RegionArt(a.r, 0, 1, 20, 2)[0], "###..###..###..###..");
  thin.dashPhase = F(-1);  // starts 4 units in: one unit of gap first
  RegionBox b = stroke(thin, Poly().M(0, 1.5).L(20, 1.5));
  EXPECT_EQ(RegionArt(b.r, 0, 1, 20, 2)[0], ".###..###..###..###.");
  StrokeStyle thick = style(2);
  thick.dashCount = 2;
  thick.dashes = d;
  RegionBox c = stroke(thick, Poly().M(0, 2).L(20, 2));
  EXPECT_EQ(RegionArt(c.r, 0, 1, 20, 3), (Art{"###..###..###..###..", "###..###..###..###.."}));
}

// A thin dashed line ends where its path ends: a dash boundary exactly at
// the end leaves no dash of length 0 to light the pixel past it, while a
// dash that begins exactly at a corner still runs on along the next side.
TEST(Stroke, ThinDashesStopAtTheEndOfTheirPath) {
  const QSFixed fours[2] = {F(4), F(4)};
  struct Case {
    const char *name;
    Poly p;
    Art want;
  } cases[] = {
      {"boundary at the end", Poly().M(0, 1.5).L(8, 1.5), {"............", "####........", "............"}},
      {"boundary at a corner", Poly().M(0, 1.5).L(8, 1.5).L(8, 3.0), {"............", "####....#...", "........#..."}},
      {"straight on", Poly().M(0, 1.5).L(8, 1.5).L(12, 1.5), {"............", "####....####", "............"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StrokeStyle st = style(1);
    st.dashCount = 2;
    st.dashes = fours;
    RegionBox r = stroke(st, c.p);
    EXPECT_EQ(RegionArt(r.r, 0, 0, 12, 3), c.want);
  }
}

TEST(Stroke, ClosedSubpathsJoinAndOpenOnesGetCaps) {
  // A square stroked closed has its corner mitred; left open, the first
  // corner shows the butt ends instead.
  RegionBox closed = stroke(style(2), Poly().M(5, 5).L(15, 5).L(15, 15).L(5, 15).Z());
  RegionBox open = stroke(style(2), Poly().M(5, 5).L(15, 5).L(15, 15).L(5, 15).L(5, 5));
  EXPECT_EQ(RegionArt(closed.r, 4, 4, 5, 5)[0], "#");
  EXPECT_EQ(RegionArt(open.r, 4, 4, 5, 5)[0], ".");
  // A closed dashed square whose pattern runs through its start joins the
  // last dash to the first without caps there.
  const QSFixed d[2] = {F(30), F(5)};
  StrokeStyle dashed = style(2, StrokeCapRound);
  dashed.dashCount = 2;
  dashed.dashes = d;
  dashed.dashPhase = F(25);  // on at the start, with 5 units left
  RegionBox ring = stroke(dashed, Poly().M(5, 5).L(15, 5).L(15, 15).L(5, 15).Z());
  EXPECT_EQ(RegionArt(ring.r, 4, 4, 5, 5)[0], "#");
}

TEST(Stroke, ZeroLengthSubpathIsADotOnlyWithRoundCaps) {
  struct Case {
    int cap;
    long area;
  } cases[] = {{StrokeCapRound, 16}, {StrokeCapButt, 0}, {StrokeCapSquare, 0}};
  for (const Case &c : cases) {
    RegionBox r = stroke(style(4, c.cap), Poly().M(10, 10).L(10, 10));
    EXPECT_EQ(RegionArea(r.r), c.area) << c.cap;
  }
}

TEST(Stroke, CurvesAreOffsetAsCurves) {
  // A quarter circle of radius 20 stroked 4 wide: every pixel of the ring
  // between radii 18.5 and 21.5 is covered, nothing beyond 23.
  const double k = 20 * 0.5523;
  Poly p;
  p.M(20, 0);
  p.add(20, k, GPortPathCurve).add(k, 20, GPortPathCurve).add(0, 20, GPortPathCurve);
  RegionBox r = stroke(style(4), p);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      const double d = std::hypot(x + 0.5, y + 0.5);
      const bool in = RegionArt(r.r, x, y, x + 1, y + 1)[0] == "#";
      if (d > 18.6 && d < 21.4 && x > 0 && y > 0) {
        EXPECT_TRUE(in) << x << "," << y;
      }
      if (d > 23.5) {
        EXPECT_FALSE(in) << x << "," << y;
      }
    }
}

// Independent check: random polylines; every pixel whose samples fall in a
// segment's rectangle is covered, and nothing lies farther than the miter
// reach plus one pixel.
// Under 1.5 device pixels a stroke is a thin line, one pixel a row however
// steep; from 1.5 on it is an outline filled by the touched rule, which
// takes every pixel the band reaches into (up to five a row on a diagonal
// of width 1.6). Rasterizers that fill the band already from one pixel on
// draw a diagonal of width 1 three pixels wide where this draws one.
TEST(Stroke, StrokesUnderOneAndAHalfPixelsAreThinLines) {
  struct Case {
    double width;
    Art want;
  } cases[] = {
      {1.0, {"#......", ".#.....", "..#....", "...#...", "....#..", ".....#.", "......#"}},
      {1.49, {"#......", ".#.....", "..#....", "...#...", "....#..", ".....#.", "......#"}},
      {1.6, {"###....", "####...", "#####..", ".#####.", "..#####", "...####", "....###"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    RegionBox r = stroke(style(c.width), Poly().M(0.5, 0.5).L(6.5, 6.5));
    EXPECT_EQ(RegionArt(r.r, 0, 0, 7, 7), c.want);
  }
}

TEST(Stroke, RandomPolylinesAgreeWithASegmentSampler) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> coord(5.0, 45.0), width(1.6, 7.0);
  for (int trial = 0; trial < 150; ++trial) {
    const int n = 2 + trial % 5;
    Poly p;
    std::vector<std::pair<double, double>> v;
    for (int i = 0; i < n; ++i) {
      const double x = coord(rng), y = coord(rng);
      v.push_back({x, y});
      i ? p.L(x, y) : p.M(x, y);
    }
    const double w = width(rng), limit = 4;
    const int join = trial % 3;
    RegionBox r = stroke(style(w, StrokeCapButt, join, limit), p);
    const Art art = RegionArt(r.r, 0, 0, 50, 50);
    for (int py = 0; py < 50; ++py)
      for (int px = 0; px < 50; ++px) {
        bool inRect = false;
        double dist = 1e9;
        for (int s = 0; s < 16; ++s) {
          const double x = px + (s % 4 + 0.5) / 4, y = py + (s / 4 + 0.5) / 4;
          for (int i = 0; i + 1 < n; ++i) {
            const double ax = v[i].first, ay = v[i].second, vx = v[i + 1].first - ax, vy = v[i + 1].second - ay;
            const double len2 = vx * vx + vy * vy;
            const double t = ((x - ax) * vx + (y - ay) * vy) / len2;
            const double off = std::fabs((x - ax) * vy - (y - ay) * vx) / std::sqrt(len2);
            if (t > 0.001 && t < 0.999 && off < w / 2 - 0.01) inRect = true;
            const double tc = std::clamp(t, 0.0, 1.0);
            dist = std::min(dist, std::hypot(ax + tc * vx - x, ay + tc * vy - y));
          }
        }
        const bool covered = art[py][px] == '#';
        if (inRect) {
          ASSERT_TRUE(covered) << "trial " << trial << " pixel " << px << "," << py;
        }
        if (covered) {
          ASSERT_LE(dist, w / 2 * limit + 1.5) << "trial " << trial << " pixel " << px << "," << py;
        }
      }
  }
}

}  // namespace
