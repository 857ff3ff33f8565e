// Junction pixel repair: where two stretches of outline meet at a corner the
// rule table deletes or moves one of the two pixels, only between 6.5 and
// 17.5 pixels and never onto a lit pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fs_raster_util.h"
#include "fs_t1_client.h"
#include "core/fs_transform_priv.h"
#include "raster/fs_scanconv_state.h"

namespace {

using namespace rastertest;

// Repair switched off for the life of the guard.
struct NoJunction {
  NoJunction() { ScanConvSetJunctionAllowed(false); }
  ~NoJunction() { ScanConvSetJunctionAllowed(true); }
};

// The current transform for the life of the guard (identity afterwards).
struct TransformGuard {
  explicit TransformGuard(const QSFixed *m) { FSTransformSetup(m); }
  ~TransformGuard() {
    const QSFixed id[6] = {kOne, 0, 0, kOne, 0, 0};
    FSTransformSetup(id);
  }
};

Pixels Render(const Poly &poly, QSFixed size, bool a = true, bool b = true) {
  Converter conv;
  conv.begin.pixelSize = size;
  conv.begin.junctionA = a;
  conv.begin.junctionB = b;
  Image img;
  EXPECT_EQ(conv.Run(poly, &img), 0);
  return PixelsOf(img);
}

// What the repair may do: every pixel it lights was unlit and takes the
// place of a pixel next to it (up, down, left or right) that it took away,
// and it never lights more pixels than it removes.
std::string CheckRepair(const Pixels &after, const Pixels &before) {
  std::string bad;
  int added = 0, removed = 0;
  for (auto p : before)
    if (!after.count(p)) ++removed;
  for (auto [x, y] : after) {
    if (before.count({x, y})) continue;
    ++added;
    bool source = false;
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
      source |= before.count({x + dx, y + dy}) && !after.count({x + dx, y + dy});
    if (!source) bad += "unsourced " + std::to_string(x) + "," + std::to_string(y) + " ";
  }
  if (added > removed) bad += "more lit than taken away";
  return bad;
}

// Two squares that meet at one corner: pixels (4, 4) and (5, 5) touch
// diagonally, each with the same rule (0x0E, other pixel at a corner:
// delete, weight 18); the one that lies lower in character space wins.
TEST(JunctionRepair, CornerPixelOfTheLowerSquareGoes) {
  const Poly squares = Join(Rect(2, 2, 5, 5), Rect(5, 5, 8, 8));
  Pixels before;
  {
    NoJunction off;
    before = Render(squares, 12 * kOne);
  }
  ASSERT_TRUE(before.count({4, 4}) && before.count({5, 5}));
  const QSFixed upright[6] = {kOne, 0, 0, kOne, 0, 0}, flipped[6] = {kOne, 0, 0, -kOne, 0, 0};
  struct Case {
    const char *what;
    const QSFixed *matrix;
    std::pair<int, int> gone;
  } cases[] = {{"upright", upright, {4, 4}}, {"device rows run down", flipped, {5, 5}}};
  for (const Case &c : cases) {
    TransformGuard t(c.matrix);
    Pixels after = Render(squares, 12 * kOne), expect = before;
    expect.erase(c.gone);
    EXPECT_EQ(after, expect) << c.what << Picture(after, before);
  }
}

TEST(JunctionRepair, OnlyBetweenSixAndAHalfAndSeventeenAndAHalfPixelsWithBothSwitches) {
  const Poly squares = Join(Rect(2, 2, 5, 5), Rect(5, 5, 8, 8));
  Pixels plain;
  {
    NoJunction off;
    plain = Render(squares, 12 * kOne);
  }
  struct Case {
    QSFixed size;
    bool a, b, repaired;
    // clang-format off
  } cases[] = {
      {0x68000, true, true, false},  {0x68001, true, true, true},     {0x117FFF, true, true, true},
      {0x118000, true, true, false}, {12 * kOne, false, true, false}, {12 * kOne, true, false, false},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.size / 65536.0) + (c.a ? " A" : "") + (c.b ? " B" : ""));
    Pixels px = Render(squares, c.size, c.a, c.b);
    EXPECT_EQ(px != plain, c.repaired) << Picture(px, plain);
  }
}

// A move's target and the three cells beyond it were unlit, and every lit
// pixel the repair adds replaces one it took away next to it (of several
// such, one whose move leaves those cells clear).
std::string CheckMoves(const Pixels &after, const Pixels &before) {
  std::string bad = CheckRepair(after, before);
  for (auto [x, y] : after) {
    if (before.count({x, y})) continue;
    bool sourced = false, clear = false;
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      if (!before.count({x - dx, y - dy}) || after.count({x - dx, y - dy})) continue;
      sourced = true;
      // Moved by (dx, dy): the cells one further on.
      bool crowded = false;
      for (int s = -1; s <= 1; ++s) {
        const int bx = x + dx + (dy ? s : 0), by = y + dy + (dx ? s : 0);
        crowded |= before.count({bx, by}) && after.count({bx, by});
      }
      clear |= !crowded;
    }
    if (sourced && !clear) bad += "crowded " + std::to_string(x) + "," + std::to_string(y) + " ";
  }
  return bad;
}

// The 8-connected parts of before of which after keeps no pixel, counting
// one moved next door.
int Vanished(const Pixels &after, const Pixels &before) {
  Pixels left = before;
  int gone = 0;
  while (!left.empty()) {
    std::vector<std::pair<int, int>> todo{*left.begin()};
    left.erase(left.begin());
    bool kept = false;
    while (!todo.empty()) {
      auto [x, y] = todo.back();
      todo.pop_back();
      kept |= after.count({x, y}) != 0;
      for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
        kept |= !before.count({x + dx, y + dy}) && after.count({x + dx, y + dy});
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          auto it = left.find({x + dx, y + dy});
          if (it == left.end()) continue;
          todo.push_back(*it);
          left.erase(it);
        }
    }
    gone += !kept;
  }
  return gone;
}

TEST(JunctionRepair, RandomPolygonsOnlyLoseOrMovePixelsIntoTheClear) {
  RandomPolys gen{7};
  int changed = 0;
  for (int i = 0; i < 300; ++i) {
    Poly poly = gen.Make(1 + i % 3, 12, 1, 4, 8);
    Pixels before;
    {
      NoJunction off;
      before = Render(poly, 12 * kOne);
    }
    Pixels after = Render(poly, 12 * kOne);
    changed += after != before;
    EXPECT_EQ(CheckMoves(after, before), "") << i << Picture(after, before);
    EXPECT_EQ(Vanished(after, before), 0) << i << Picture(after, before);
  }
  EXPECT_GT(changed, 10);
}

// Builds the font's requested glyph at the size into img; the builder's
// answer (0 when built).
QSInt32 BuildGlyph(T1Sized &sized, URWFont &urw, Image *img) {
  FSGlyphMetrics m{};
  QSFixed bbox[4] = {};
  FSGlyphRequest req{sized.buffers, &m, bbox, {0, 0}};
  const QSInt32 r = FSBuilderBitmap(sized.inst, &sized.procs, &urw.src, &req, nullptr, &img->im, &urw.client);
  return r == FSBuildPending ? FSBuilderResult(sized.inst) : r;
}

TEST(JunctionRepair, URWGlyphsAtTwelvePixels) {
  // Where it acts (mostly an accent's foot on its letter) it takes away or
  // moves single pixels; no part of a glyph vanishes.
  for (const char *font : {"NimbusSans-Regular.t1", "NimbusRoman-Bold.t1"}) {
    SCOPED_TRACE(font);
    auto urw = LoadURW(font);
    ASSERT_TRUE(urw);
    T1Sized sized(urw->font, &urw->client, 12);
    ASSERT_EQ(sized.result, 0);
    sized.procs.GrowRunImage = GrowImage;
    int changed = 0;
    for (QSInt32 g = 0; g < urw->font.font->glyphCount; ++g) {
      urw->src.requestedIndex = g;
      Pixels px[2];
      for (int on = 0; on < 2; ++on) {
        ScanConvSetJunctionAllowed(on != 0);
        Image img;
        const QSInt32 r = BuildGlyph(sized, *urw, &img);
        ScanConvSetJunctionAllowed(true);
        ASSERT_EQ(r, 0) << g;
        px[on] = PixelsOf(img);
      }
      if (px[0] == px[1]) continue;
      ++changed;
      EXPECT_EQ(CheckMoves(px[1], px[0]), "") << g << Picture(px[1], px[0]);
      EXPECT_EQ(Vanished(px[1], px[0]), 0) << g << Picture(px[1], px[0]);
    }
    EXPECT_GT(changed, 0);
  }
}

// The repaired bitmaps of every glyph of two fonts at three sizes, hashed:
// the repair's speed-ups must leave every pixel where it was.
TEST(JunctionRepair, URWGlyphsKeepTheirRepairedPixels) {
  struct Case {
    const char *font;
    int size;
    uint64_t hash;
    // clang-format off
  } cases[] = {
      {"NimbusSans-Regular.t1", 10, 17389013885167790150ull},
      {"NimbusSans-Regular.t1", 12, 407821948326684728ull},
      {"NimbusSans-Regular.t1", 17, 6728369998733979849ull},
      {"NimbusRoman-Italic.t1", 10, 10113237014514676370ull},
      {"NimbusRoman-Italic.t1", 12, 4969826287820297218ull},
      {"NimbusRoman-Italic.t1", 17, 12347292599325700996ull},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.font) + " " + std::to_string(c.size));
    auto urw = LoadURW(c.font);
    ASSERT_TRUE(urw);
    T1Sized sized(urw->font, &urw->client, c.size);
    ASSERT_EQ(sized.result, 0);
    sized.procs.GrowRunImage = GrowImage;
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](int64_t v) {
      for (int i = 0; i < 8; ++i) h = (h ^ (uint64_t)((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
    };
    for (QSInt32 g = 0; g < urw->font.font->glyphCount; ++g) {
      urw->src.requestedIndex = g;
      Image img;
      ASSERT_EQ(BuildGlyph(sized, *urw, &img), 0) << g;
      mix(-1 - g);
      for (auto [x, y] : PixelsOf(img)) mix(x), mix(y);
    }
    EXPECT_EQ(h, c.hash) << std::hex << h;
  }
}

}  // namespace
