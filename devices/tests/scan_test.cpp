#include <gtest/gtest.h>

#include <random>

#include "raster/dev_fixed.h"
#include "raster/dev_scan.h"
#include "region_art.h"

namespace {

using Art = std::vector<std::string>;

QSFixed F(double v) { return static_cast<QSFixed>(v * 65536); }

// Path text: "M x y", "L x y", "C x1 y1 x2 y2 x y", "Z".
std::vector<GPortPathPoint> path(const std::vector<std::vector<double>> &cmds) {
  std::vector<GPortPathPoint> p;
  double sx = 0, sy = 0;
  for (const auto &c : cmds) {
    if (c.size() == 2 && p.empty()) {
      p.push_back({F(c[0]), F(c[1]), GPortPathMove});
      sx = c[0], sy = c[1];
    } else if (c.size() == 3) {  // move with a marker
      p.push_back({F(c[0]), F(c[1]), GPortPathMove});
      sx = c[0], sy = c[1];
    } else if (c.size() == 2) {
      p.push_back({F(c[0]), F(c[1]), GPortPathLine});
    } else if (c.size() == 6) {
      for (int i = 0; i < 3; ++i) p.push_back({F(c[2 * i]), F(c[2 * i + 1]), GPortPathCurve});
    } else {
      p.push_back({F(sx), F(sy), GPortPathClose});
    }
  }
  return p;
}
const std::vector<double> Z = {};
std::vector<double> M(double x, double y) { return {x, y, 0}; }

const QSDevRect kBig = {-100, -100, 100, 100};

RegionBox fill(const std::vector<GPortPathPoint> &p, bool evenOdd, bool thin = false, const QSDevRect &box = kBig) {
  RegionBox r;
  EXPECT_TRUE(
      DevScanConvert(p.data(), static_cast<QSInt32>(p.size()), evenOdd, thin, &box, r.out(), LoggingPortHeap()));
  return r;
}

TEST(ScanConvert, RectanglesAndSingleSegmentsGivePlainRectangles) {
  struct Case {
    std::vector<GPortPathPoint> p;
    QSDevRect want;
  } cases[] = {
      {path({M(0.5, 0.5), {2.5, 0.5}, {2.5, 1.0}, {0.5, 1.0}, Z}), {0, 0, 3, 1}},
      {path({M(5, 0), {5, 10}}), {5, 0, 6, 10}},  // zero width still covers a column
      {path({M(1, 3), {1, 8}, {7, 8}, {7, 3}}), {1, 3, 7, 8}},
      {path({M(1, 3), {1, 300}, {7, 300}, {7, 3}}), {1, 3, 7, 100}},  // clipped to the box
  };
  for (const Case &c : cases) {
    RegionBox r = fill(c.p, false);
    EXPECT_EQ(r->size, 16);
    EXPECT_TRUE(QSDevRectEqual(&r->box, &c.want))
        << r->box.left << " " << r->box.top << " " << r->box.right << " " << r->box.bottom;
  }
}

TEST(ScanConvert, TouchedRuleWithoutAnExtraRowAtAnExactBottom) {
  // Apex at (4, 2), bottom edge exactly on y = 10.
  RegionBox tri = fill(path({M(4, 2), {8, 10}, {0, 10}, Z}), false);
  EXPECT_EQ(tri->box.bottom, 10);
  EXPECT_EQ(RegionArt(tri.r, 0, 2, 8, 10), (Art{
                                               "...##...",  // 3.5 .. 4.5
                                               "...##...",
                                               "..####..",
                                               "..####..",
                                               ".######.",
                                               ".######.",
                                               "########",
                                               "########",
                                           }));
}

TEST(ScanConvert, WindingRulesDifferOnOverlaps) {
  // Two squares drawn the same way round, overlapping in [4, 6] x [4, 6].
  const auto p = path({M(0, 0), {6, 0}, {6, 6}, {0, 6}, Z, M(4, 4), {10, 4}, {10, 10}, {4, 10}, Z});
  RegionBox nz = fill(p, false), eo = fill(p, true);
  EXPECT_EQ(RegionArt(nz.r, 0, 0, 10, 10)[5], "##########");
  EXPECT_EQ(RegionArt(eo.r, 0, 0, 10, 10)[5], "####..####");  // edges at 4 and 6 are touched
  // A five-pointed star: its centre is wound twice.
  const auto star = path({M(10, 0), {16, 19}, {0, 7}, {20, 7}, {4, 19}, Z});
  RegionBox snz = fill(star, false), seo = fill(star, true);
  EXPECT_EQ(RegionArt(snz.r, 0, 10, 20, 11), (Art{"....############...."}));  // 4.67 .. 15.33
  EXPECT_EQ(RegionArt(seo.r, 0, 10, 20, 11), (Art{"....###......###...."}));
}

TEST(ScanConvert, ThinLinesCoverOnePixelWide) {
  struct Case {
    std::vector<GPortPathPoint> p;
    Art want;
  } cases[] = {
      {path({M(0.5, 2.5), {4.5, 2.5}}), {"......", "......", "####..", "......"}},
      {path({M(1.0, 0.0), {1.0, 4.0}}), {".#....", ".#....", ".#....", ".#...."}},
      {path({M(0.5, 0.5), {3.5, 3.5}}), {"#.....", ".#....", "..#...", "...#.."}},
      // Along a row boundary, then up or down: drawn in the row below
      // either way (a side of a 1-unit frame stroked at whole coordinates).
      {path({M(1.0, 3.0), {4.0, 3.0}, {4.0, 1.0}}), {"......", "....#.", "....#.", ".###.."}},
      {path({M(1.0, 1.0), {4.0, 1.0}, {4.0, 3.0}}), {"......", ".###..", "....#.", "......"}},
      {path({M(1.0, 3.0), {4.0, 3.0}, {4.0, 1.0}, {1.0, 1.0}, Z}), {"......", ".####.", ".#..#.", ".###.."}},
  };
  for (const Case &c : cases) {
    RegionBox r = fill(c.p, false, true);
    EXPECT_EQ(RegionArt(r.r, 0, 0, 6, 4), c.want);
  }
}

// A third of a pixel per point is 0x5555 in 16.16, a little short: the
// box 12..60 (y up, 24 pixels high) lands at x 3.99994..19.99969, y
// 4.00031..20.00006, and a line from x = 3 at 0.99998. Edges that reach
// 1/16384 of a pixel past a boundary take the pixel beyond (the touched
// rule; a thin line keeps the pixel its start reaches into and drops its
// partly covered right end), so against the exact coordinates the box
// grows by a column on the left and a row at the bottom and the line
// starts a pixel to the left. Rasterizers working in double land on the
// boundaries.
TEST(ScanConvert, EdgesAHairPastAPixelBoundaryTakeThePixelBeyond) {
  const QSFixed third = 0x5555;
  auto at = [&](int points) { return static_cast<QSFixed>(points * third); };
  auto up = [&](int points) { return static_cast<QSFixed>((24 << 16) - points * third); };
  auto box = [](QSFixed x0, QSFixed y0, QSFixed x1, QSFixed y1) {
    return std::vector<GPortPathPoint>{{x0, y0, GPortPathMove},
                                       {x1, y0, GPortPathLine},
                                       {x1, y1, GPortPathLine},
                                       {x0, y1, GPortPathLine},
                                       {x0, y0, GPortPathClose}};
  };
  RegionBox scaled = fill(box(at(12), up(12), at(60), up(60)), false);
  RegionBox exact = fill(box(4 << 16, 20 << 16, 20 << 16, 4 << 16), false);
  const QSDevRect grown = {3, 4, 20, 21}, onBoundaries = {4, 4, 20, 20};
  EXPECT_TRUE(QSDevRectEqual(&scaled->box, &grown));
  EXPECT_TRUE(QSDevRectEqual(&exact->box, &onBoundaries));
  EXPECT_EQ(scaled->size, 16);

  auto line = [](QSFixed x0, QSFixed x1, QSFixed y) {
    return std::vector<GPortPathPoint>{{x0, y, GPortPathMove}, {x1, y, GPortPathLine}};
  };
  RegionBox shifted = fill(line(at(3), at(9), up(66)), false, true);
  RegionBox onGrid = fill(line(1 << 16, 3 << 16, 0x28000), false, true);
  EXPECT_EQ(RegionArt(shifted.r, 0, 2, 5, 3)[0], "##...");
  EXPECT_EQ(RegionArt(onGrid.r, 0, 2, 5, 3)[0], ".##..");
}

TEST(ScanConvert, PathsOutsideTheBoxOrTooShortGiveTheEmptyRegion) {
  const QSDevRect box = {0, 50, 100, 60};
  RegionBox above = fill(path({M(0, 0), {10, 0}, {5, 20}, Z}), false, false, box);
  EXPECT_EQ(above->box.left, -32767);
  RegionBox single = fill(path({M(3, 3)}), false);
  EXPECT_EQ(single->box.left, -32767);
}

TEST(ScanConvert, CurvesFillTheirHull) {
  // A circle of radius 10 around (20, 20) from four cubic quarters.
  const double k = 5.5228;
  const auto circle = path({M(30, 20),
                            {30, 20 + k, 20 + k, 30, 20, 30},
                            {20 - k, 30, 10, 20 + k, 10, 20},
                            {10, 20 - k, 20 - k, 10, 20, 10},
                            {20 + k, 10, 30, 20 - k, 30, 20},
                            Z});
  RegionBox r = fill(circle, false);
  EXPECT_EQ(r->box.left, 10);
  EXPECT_EQ(r->box.right, 30);
  EXPECT_EQ(r->box.top, 10);
  EXPECT_EQ(r->box.bottom, 30);
  const long area = RegionArea(r.r);
  EXPECT_GT(area, 314);        // the exact area, touched pixels add to it
  EXPECT_LT(area, 314 + 130);  // but no more than one pixel around the rim
}

// Independent check: pixel samples by winding number.
int winding(const std::vector<std::pair<double, double>> &poly, double x, double y) {
  int w = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    auto [x0, y0] = poly[i];
    auto [x1, y1] = poly[(i + 1) % poly.size()];
    if (y0 <= y && y1 > y && (x1 - x0) * (y - y0) - (x - x0) * (y1 - y0) > 0) ++w;
    if (y1 <= y && y0 > y && (x1 - x0) * (y - y0) - (x - x0) * (y1 - y0) < 0) --w;
  }
  return w;
}

TEST(ScanConvert, RandomPolygonsAgreeWithAPixelSampler) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> coord(0.0, 40.0);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 3 + trial % 7;
    std::vector<std::pair<double, double>> poly;
    std::vector<GPortPathPoint> pts;
    for (int i = 0; i < n; ++i) {
      const double x = std::round(coord(rng) * 256) / 256, y = std::round(coord(rng) * 256) / 256;
      poly.push_back({x, y});
      pts.push_back({F(x), F(y), i == 0 ? GPortPathMove : GPortPathLine});
    }
    const bool evenOdd = trial % 2;
    RegionBox r = fill(pts, evenOdd);
    const Art art = RegionArt(r.r, -2, -2, 43, 43);
    for (int py = -2; py < 43; ++py)
      for (int px = -2; px < 43; ++px) {
        bool anyIn = false, nearIn = false;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) {
            const double x = px + (sx + 0.5) / 4, y = py + (sy + 0.5) / 4;
            const int w = winding(poly, x, y);
            if (evenOdd ? (w & 1) : w != 0) anyIn = true;
          }
        const bool covered = art[py + 2][px + 2] == '#';
        if (anyIn) {
          ASSERT_TRUE(covered) << "trial " << trial << " pixel " << px << "," << py;
        }
        if (covered) {  // within one pixel of the shape
          for (int dy = -1; dy <= 1 && !nearIn; ++dy)
            for (int dx = -1; dx <= 1 && !nearIn; ++dx)
              for (int s = 0; s < 16 && !nearIn; ++s) {
                const double x = px + dx + (s % 4 + 0.5) / 4, y = py + dy + (s / 4 + 0.5) / 4;
                const int w = winding(poly, x, y);
                nearIn = evenOdd ? (w & 1) : w != 0;
              }
          // Thin slivers may hold no sample at all; they still lie near an edge.
          if (!nearIn) {
            double best = 1e9;
            for (size_t i = 0; i < poly.size(); ++i) {
              auto [x0, y0] = poly[i];
              auto [x1, y1] = poly[(i + 1) % poly.size()];
              const double cx = px + 0.5, cy = py + 0.5, vx = x1 - x0, vy = y1 - y0;
              double t = ((cx - x0) * vx + (cy - y0) * vy) / std::max(vx * vx + vy * vy, 1e-12);
              t = std::clamp(t, 0.0, 1.0);
              best = std::min(best, std::hypot(x0 + t * vx - cx, y0 + t * vy - cy));
            }
            nearIn = best <= 1.5;
          }
          ASSERT_TRUE(nearIn) << "trial " << trial << " pixel " << px << "," << py;
        }
      }
  }
}

}  // namespace
