// Dropout control of the crossing scan converter: thin strokes stay
// 8-connected, gaps between spans get one pixel per column, bar ends and
// pointed tips appear, and every pixel it adds touches the outline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fs_raster_util.h"

namespace {

using namespace rastertest;

Pixels Render(const Poly &poly, bool dropout) {
  static Converter conv;
  conv.dropout = dropout;
  Image img;
  EXPECT_EQ(conv.Run(poly, &img), 0);
  return PixelsOf(img);
}

int Components(const Pixels &px) {
  Pixels left = px;
  int n = 0;
  while (!left.empty()) {
    ++n;
    std::vector<std::pair<int, int>> todo{*left.begin()};
    left.erase(left.begin());
    while (!todo.empty()) {
      auto [x, y] = todo.back();
      todo.pop_back();
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          auto it = left.find({x + dx, y + dy});
          if (it == left.end()) continue;
          todo.push_back(*it);
          left.erase(it);
        }
    }
  }
  return n;
}

// A straight stroke of the given width between two points, square ends.
Poly Stroke(double x0, double y0, double x1, double y1, double width) {
  double len = std::hypot(x1 - x0, y1 - y0), nx = -(y1 - y0) / len * width / 2, ny = (x1 - x0) / len * width / 2;
  return {
      {{Fx(x0 - nx), Fx(y0 - ny)}, {Fx(x1 - nx), Fx(y1 - ny)}, {Fx(x1 + nx), Fx(y1 + ny)}, {Fx(x0 + nx), Fx(y0 + ny)}}};
}

TEST(Dropout, FortyFiveDegreeHairlinesAreEightConnected) {
  for (double width : {0.2, 0.45, 0.7, 1.0})
    for (double shift : {0.0, 0.2, 0.5, 0.77}) {
      for (bool rising : {true, false}) {
        Poly poly = rising ? Stroke(2 + shift, 2, 14 + shift, 14, width) : Stroke(2 + shift, 14, 14 + shift, 2, width);
        Pixels on = Render(poly, true), off = Render(poly, false);
        SCOPED_TRACE("width " + std::to_string(width) + " shift " + std::to_string(shift) + Picture(on, off));
        EXPECT_EQ(Components(on), 1);
        EXPECT_EQ(CheckAdded(poly, on, off), "");
        // Where the sampled pixels already touch at corners nothing is
        // added along the stroke.
        if (Components(off) == 1) {
          for (auto [x, y] : on)
            if (x >= 4 && x <= 12 && !off.count({x, y})) ADD_FAILURE() << "added " << x << "," << y;
        }
      }
    }
}

TEST(Dropout, ShallowHairlineGetsOnePixelPerGapColumn) {
  // Lines of slope 1/3 to 1/9 and thickness below a pixel: between their
  // ends, every column holds exactly one pixel, in the row of the midpoint
  // between the two edges.
  struct Case {
    double slope, thickness, y;
  } cases[] = {
      {1.0 / 3, 0.3, 2.1}, {1.0 / 5, 0.45, 2.6}, {1.0 / 9, 0.2, 3.3}, {-1.0 / 4, 0.35, 9.2}, {-1.0 / 7, 0.6, 8.9}};
  for (const Case &c : cases) {
    const double xa = 1.3, xb = 25.6;
    auto lower = [&](double x) { return c.y + c.slope * (x - xa); };
    Poly poly = {{{Fx(xa), Fx(lower(xa))},
                  {Fx(xb), Fx(lower(xb))},
                  {Fx(xb), Fx(lower(xb) + c.thickness)},
                  {Fx(xa), Fx(lower(xa) + c.thickness)}}};
    Pixels on = Render(poly, true), off = Render(poly, false);
    SCOPED_TRACE("slope " + std::to_string(c.slope) + Picture(on, off));
    EXPECT_EQ(Components(on), 1);
    EXPECT_EQ(CheckAdded(poly, on, off), "");
    std::map<int, std::vector<int>> rows;
    for (auto [x, y] : on) rows[x].push_back(y);
    for (int x = 2; x <= 24; ++x) {
      double mid = lower(x + 0.5) + c.thickness / 2;
      EXPECT_EQ(rows[x], std::vector<int>{(int)std::floor(mid)}) << "column " << x;
    }
  }
}

TEST(Dropout, BarEndsAndTipsAppear) {
  // An H whose crossbar lies between two row centres: lit through arches.
  Poly hOutline = {{{Fx(1), 0},
                    {Fx(3), 0},
                    {Fx(3), Fx(3.6)},
                    {Fx(11), Fx(3.6)},
                    {Fx(11), 0},
                    {Fx(13), 0},
                    {Fx(13), Fx(8)},
                    {Fx(11), Fx(8)},
                    {Fx(11), Fx(3.9)},
                    {Fx(3), Fx(3.9)},
                    {Fx(3), Fx(8)},
                    {Fx(1), Fx(8)}}};
  {
    Pixels on = Render(hOutline, true), off = Render(hOutline, false);
    SCOPED_TRACE(Picture(on, off));
    for (int x = 3; x < 11; ++x) {
      EXPECT_TRUE(on.count({x, 3})) << x;
      EXPECT_FALSE(off.count({x, 3})) << x;
    }
    EXPECT_EQ(Components(on), 1);
    EXPECT_EQ(CheckAdded(hOutline, on, off), "");
  }
  // A slightly tilted bar thinner than a pixel: crossings only in its
  // middle; its ends are tips. One pixel per column from end to end.
  Poly bar = {{{Fx(2.2), Fx(3.3)}, {Fx(12.7), Fx(3.62)}, {Fx(12.7), Fx(3.8)}, {Fx(2.2), Fx(3.48)}}};
  // A wedge pointing left, like the end of a serif: one pixel per column up
  // to the column whose centre the tip passes.
  Poly wedge = {{{Fx(2.3), Fx(5.1)}, {Fx(12), Fx(4.3)}, {Fx(12), Fx(5.8)}}};
  Poly wedgeRight = {{{Fx(2), Fx(4.3)}, {Fx(11.7), Fx(5.1)}, {Fx(2), Fx(5.8)}}};
  struct Case {
    const char *name;
    const Poly *poly;
    int first, last;
  } cases[] = {{"tilted bar", &bar, 2, 12}, {"left tip", &wedge, 2, 11}, {"right tip", &wedgeRight, 2, 11}};
  for (const Case &c : cases) {
    Pixels on = Render(*c.poly, true), off = Render(*c.poly, false);
    SCOPED_TRACE(std::string(c.name) + Picture(on, off));
    std::set<int> columns;
    for (auto [x, y] : on) columns.insert(x);
    std::set<int> want;
    for (int x = c.first; x <= c.last; ++x) want.insert(x);
    EXPECT_EQ(columns, want);
    EXPECT_EQ(Components(on), 1);
    EXPECT_EQ(CheckAdded(*c.poly, on, off), "");
  }
  // A bar between row centres that makes no crossing lights nothing.
  EXPECT_TRUE(Render(Rect(2, 3.55, 12, 4.45), true).empty());
}

TEST(Dropout, RandomPolygonsOnlyGainPixelsThatTouchTheOutline) {
  RandomPolys rnd{777};
  for (int t = 0; t < 400; ++t) {
    Poly poly = rnd.Make(1 + t % 3, t % 2 ? 30.0 : 5.0, 0, 3, 12);
    Pixels on = Render(poly, true), off = Render(poly, false);
    SCOPED_TRACE(std::to_string(t) + Picture(on, off));
    EXPECT_EQ(CheckAdded(poly, on, off), "");
  }
}

// The records a conversion needs: the smallest pool that does not raise
// FSRaiseNoMemory.
size_t PoolNeed(const Poly &poly, bool dropout) {
  size_t lo = 1, hi = 1 << 16;  // lo fails, hi works
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    Converter conv(mid);
    conv.dropout = dropout;
    Image img;
    QSInt32 code = FSTry([&] { conv.Run(poly, &img); });
    if (code == 0) {
      hi = mid;
    } else {
      EXPECT_EQ(code, FSRaiseNoMemory);
      lo = mid;
    }
  }
  return hi;
}

TEST(Dropout, DetoursComeFromThePoolAndARetryInALargerOneGivesTheSameImage) {
  // Detours take pool records: a pool that holds the plain conversion but
  // not the detours raises FSRaiseNoMemory, and the glyph rebuilt in a pool just large
  // enough comes out as in a large one.
  int withDetours = 0;
  RandomPolys rnd{4242};
  for (int t = 0; t < 40; ++t) {
    Poly poly = rnd.Make(1 + t % 2, 6, 0, 4, 10);
    SCOPED_TRACE(t);
    size_t plain = PoolNeed(poly, false), full = PoolNeed(poly, true);
    ASSERT_GE(full, plain);
    if (full == plain) continue;
    ++withDetours;
    Converter tight(full - 1), exact(full);
    Image a, b;
    EXPECT_EQ(FSTry([&] { tight.Run(poly, &a); }), FSRaiseNoMemory);
    ASSERT_EQ(exact.Run(poly, &b), 0);
    EXPECT_EQ(PixelsOf(b), Render(poly, true));
  }
  EXPECT_GT(withDetours, 3);
}

TEST(Dropout, ManyCrossingsInOneRowEndInABoundedResult) {
  // A comb of 20000 teeth thinner than a pixel across one row centre: the
  // pass stops when its work runs out and keeps what it lit; nothing of
  // the plain image is lost.
  std::vector<P> comb{{0, Fx(0.2)}};
  for (int i = 0; i < 20000; ++i) {
    double x = i * 0.1 + 0.05;
    comb.push_back({Fx(x), Fx(0.2)});
    comb.push_back({Fx(x), Fx(0.8)});
    comb.push_back({Fx(x + 0.04), Fx(0.8)});
    comb.push_back({Fx(x + 0.04), Fx(0.2)});
  }
  comb.push_back({Fx(2001), Fx(0.2)});
  comb.push_back({Fx(2001), 0});
  comb.push_back({0, 0});
  Poly poly{comb};
  Converter conv(1 << 17);
  Image on, off;
  ASSERT_EQ(conv.Run(poly, &on), 0);
  conv.dropout = false;
  ASSERT_EQ(conv.Run(poly, &off), 0);
  Pixels a = PixelsOf(on), b = PixelsOf(off);
  EXPECT_TRUE(std::includes(a.begin(), a.end(), b.begin(), b.end()));
  EXPECT_GT(b.size(), 1000u);
}

TEST(Dropout, AbsurdCoordinatesEndInTheErrorOrABoundedImage) {
  struct Case {
    const char *name;
    Poly poly;
  } cases[] = {
      {"hairline at the far corner", Stroke(32740, 32740, 32766.9, 32750, 0.3)},
      {"hairline at the near corner", Stroke(-32766.9, -32760, -32740, -32755, 0.2)},
      {"shallow hairline across every column", Stroke(-32000, 10, 32000, 14, 0.3)},
      {"tip far out", {{{Fx(-32700), Fx(5.1)}, {Fx(30000), Fx(4.3)}, {Fx(30000), Fx(5.8)}}}},
      {"beyond the pixel range", {{{(QSFixed)0x80000001, Fx(5.1)}, {0x7FFFFFFF, Fx(4.3)}, {0x7FFFFFFF, Fx(5.8)}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Converter conv(1 << 18);
    Image on;
    QSInt32 code = 0;
    if (QSInt32 raised = FSTry([&] { code = conv.Run(c.poly, &on); })) code = raised;
    ASSERT_TRUE(code == 0 || code == FSRaiseNoMemory) << code;
    if (code != 0) continue;
    EXPECT_LE(on.im.xMin, on.im.xMax);
    EXPECT_LE(on.im.yMin, on.im.yMax);
    EXPECT_LE((size_t)on.im.wordCount * 2, (size_t)on.im.capacity);
    Image off;
    conv.dropout = false;
    ASSERT_EQ(conv.Run(c.poly, &off), 0);
    Pixels a = PixelsOf(on), b = PixelsOf(off);
    EXPECT_TRUE(std::includes(a.begin(), a.end(), b.begin(), b.end()));
  }
}

}  // namespace
