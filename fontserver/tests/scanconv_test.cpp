// The crossing scan converter, run images to bitmaps and the run-image
// merge. Polygons give exact run images; with dropout control off, random
// polygons and the outlines of the URW fonts agree with a brute-force
// even-odd sampler of pixel centres written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fs_builder_util.h"
#include "fs_parse_util.h"
#include "fs_raster_util.h"
#include "fs_t1_client.h"
#include "t1_tool_util.h"

namespace {

using namespace rastertest;

// The brute-force sampler: for each row centre every edge crossing,
// computed on its own in doubles, paired even-odd. A vertex on a row centre
// counts 1/65536 higher; a span that covers no pixel centre lights the pixel
// of its midpoint. Pixels whose decision hangs on less than 1/500 pixel are
// marked uncertain (the converter steps x in 16.16 from row to row).
struct Sampled {
  int x0 = 0, y0 = 0, w = 0, h = 0;
  std::vector<char> lit, unsure;
  bool At(const std::vector<char> &v, int x, int y) const {
    return x >= x0 && x < x0 + w && y >= y0 && y < y0 + h && v[(size_t)((y - y0) * w + (x - x0))];
  }
};

Sampled Sample(const Poly &poly) {
  double ymin = 1e9, ymax = -1e9, xmin = 1e9, xmax = -1e9;
  std::vector<std::vector<std::pair<double, double>>> cs;
  for (const auto &c : poly) {
    std::vector<std::pair<double, double>> v;
    for (const P &p : c) {
      QSFixed y = (p.y & 0xFFFF) == 0x8000 ? p.y + 1 : p.y;
      v.emplace_back(p.x / 65536.0, y / 65536.0);
    }
    while (v.size() > 1 && v.back() == v.front()) v.pop_back();
    if (v.size() < 3) continue;  // fewer than three segments: dropped
    for (auto &q : v) {
      ymin = std::min(ymin, q.second), ymax = std::max(ymax, q.second);
      xmin = std::min(xmin, q.first), xmax = std::max(xmax, q.first);
    }
    cs.push_back(std::move(v));
  }
  Sampled s;
  if (cs.empty()) return s;
  s.x0 = (int)std::floor(xmin) - 2, s.y0 = (int)std::floor(ymin) - 1;
  s.w = (int)std::floor(xmax) + 3 - s.x0, s.h = (int)std::floor(ymax) + 2 - s.y0;
  s.lit.assign((size_t)(s.w * s.h), 0);
  s.unsure = s.lit;
  const double eps = 1.0 / 500;
  for (int row = s.y0; row < s.y0 + s.h; ++row) {
    double yc = row + 0.5;
    std::vector<double> xs;
    for (const auto &c : cs)
      for (size_t i = 0; i < c.size(); ++i) {
        auto a = c[i], b = c[(i + 1) % c.size()];
        if ((a.second < yc) != (b.second < yc))
          xs.push_back(a.first + (yc - a.second) * (b.first - a.first) / (b.second - a.second));
      }
    std::sort(xs.begin(), xs.end());
    auto mark = [&](std::vector<char> &v, long x) {
      if (x >= s.x0 && x < s.x0 + s.w) v[(size_t)((row - s.y0) * s.w + (x - s.x0))] = 1;
    };
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      double l = xs[i], r = xs[i + 1];
      long a = std::lround(std::floor(l + 0.5)), b = std::lround(std::floor(r + 0.5));
      if (a == b) {
        a = std::lround(std::floor((l + r) / 2));
        b = a + 1;
      }
      for (long x = a; x < b; ++x) mark(s.lit, x);
      // Span ends decide against pixel centres, the midpoint against pixel
      // edges.
      for (double e : {l + 0.5, r + 0.5, (l + r) / 2}) {
        double f = e - std::floor(e);
        if (f < eps || f > 1 - eps || std::fabs(r - l) < eps)
          for (long x = std::lround(std::floor(e)) - 2; x <= std::lround(std::floor(e)) + 1; ++x) mark(s.unsure, x);
      }
    }
  }
  return s;
}

// Differences between a run image (drawn through RunImageToBitmap) and the
// sampler, uncertain pixels aside; each listed as "x,y" and + or -.
std::string DiffWithSampler(const GlyphRunImage &im, const Poly &poly) {
  Bits bits;
  if (im.wordCount > 0 && RunImageToBitmap(&im, &bits.bm, GrowBits, 1, nullptr) != 0) return "bitmap";
  Sampled s = Sample(poly);
  std::string diff;
  int x0 = std::min<int>(s.x0, im.xMin), x1 = std::max<int>(s.x0 + s.w, im.xMax);
  int y0 = std::min<int>(s.y0, im.yMin), y1 = std::max<int>(s.y0 + s.h, im.yMax);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      bool mine = im.wordCount > 0 && bits.Lit(x, y);
      if (mine != s.At(s.lit, x, y) && !s.At(s.unsure, x, y))
        diff += std::to_string(x) + "," + std::to_string(y) + (mine ? "+ " : "- ");
    }
  return diff;
}

std::string CompareWithSampler(const Poly &poly, Converter *conv) {
  Image img;
  QSInt32 r = conv->Run(poly, &img);
  if (r != 0) return "result " + std::to_string(r);
  return DiffWithSampler(img.im, poly);
}

TEST(ScanConv, PolygonsGiveExactRunImages) {
  struct Case {
    const char *name;
    Poly poly;
    int xMin, xMax, yMin, yMax;
    Runs runs;
  };
  Poly sliver = Rect(2.2, 0, 2.4, 2);
  Poly apexOnCentre = {{{0, 0}, {Fx(4), 0}, {Fx(2), Fx(2.5)}}};
  Poly twoSegments = {{{0, 0}, {Fx(5), Fx(5)}}};
  std::vector<P> many;  // a 200-sided polygon close to a circle of radius 6 around (8, 8)
  for (int i = 0; i < 200; ++i)
    many.push_back(
        {Fx(8 + 6 * std::cos(i * 2 * std::numbers::pi / 200)), Fx(8 + 6 * std::sin(i * 2 * std::numbers::pi / 200))});
  const Case cases[] = {
      {"square on pixel boundaries", Rect(1, 1, 4, 3), 1, 4, 1, 3, {{{1, 4}}, {{1, 4}}}},
      {"triangle", {{{0, 0}, {Fx(4), 0}, {0, Fx(4)}}}, 0, 4, 0, 4, {{{0, 4}}, {{0, 3}}, {{0, 2}}, {{0, 1}}}},
      {"sliver lights its midpoint pixel", sliver, 2, 3, 0, 2, {{{2, 3}}, {{2, 3}}}},
      {"overlapping contours pair even-odd",
       Join(Rect(0, 0, 4, 2), Rect(2, 0, 6, 2)),
       0,
       6,
       0,
       2,
       {{{0, 2}, {4, 6}}, {{0, 2}, {4, 6}}}},
      {"apex on a row centre counts as above it", apexOnCentre, 0, 4, 0, 3, {{{0, 4}}, {{1, 3}}, {{2, 3}}}},
      {"two-segment contour dropped, next one kept", Join(twoSegments, Rect(1, 1, 3, 2)), 1, 3, 1, 2, {{{1, 3}}}},
      {"contour between row centres lights nothing", Rect(0, 0.6, 4, 1.4), 0, 0, 0, 0, {}},
      {"clockwise square",
       {{{Fx(1), Fx(1)}, {Fx(1), Fx(3)}, {Fx(4), Fx(3)}, {Fx(4), Fx(1)}}},
       1,
       4,
       1,
       3,
       {{{1, 4}}, {{1, 4}}}},
      {"negative coordinates", Rect(-5, -3, -2, -1), -5, -2, -3, -1, {{{-5, -2}}, {{-5, -2}}}},
  };
  Converter conv;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Image img;
    QSFixed bbox[4] = {1, 1, 1, 1};
    ASSERT_EQ(conv.Run(c.poly, &img, bbox), 0);
    img.ExpectShape(c.xMin, c.xMax, c.yMin, c.yMax, c.runs);
    EXPECT_EQ(bbox[0], c.xMin * kOne);
    EXPECT_EQ(bbox[3], c.yMax * kOne);
  }
  // More than 70 points go through in batches without a lost segment.
  EXPECT_EQ(CompareWithSampler({many}, &conv), "");
}

TEST(ScanConv, RandomPolygonsMatchTheSampler) {
  Converter conv;
  conv.dropout = false;
  RandomPolys rnd{12345};
  for (int t = 0; t < 300; ++t) {
    // Large shapes and small ones with many sub-pixel spans.
    Poly poly = rnd.Make(1 + t % 3, t % 2 ? 40.0 : 6.0, -3, 3, 12);
    if (t % 5 == 0)
      for (auto &c : poly) c.push_back({c[1].x, Fx(2.5)});  // a vertex on a row centre
    SCOPED_TRACE(t);
    EXPECT_EQ(CompareWithSampler(poly, &conv), "");
  }
}

TEST(ScanConv, BandAndPoolLimits) {
  Converter conv;
  // A band that limits x is refused.
  ScanConvBand xb{0, -32768, 10, 32767};
  conv.begin.band = &xb;
  Image img;
  EXPECT_EQ(conv.Run(Rect(0, 0, 4, 4), &img), -2);
  // A band in y: rows outside are neither sampled nor emitted.
  ScanConvBand yb{-32768, 2, 32767, 4};
  conv.begin.band = &yb;
  Image banded;
  ASSERT_EQ(conv.Run(Rect(0, 0, 3, 10), &banded), 0);
  EXPECT_EQ(banded.im.yMin, 2);
  EXPECT_EQ(banded.im.yMax, 4);
  EXPECT_EQ(banded.RowRuns(), (Runs{{{0, 3}}, {{0, 3}}}));
  // A pool too small for the crossings raises FSRaiseNoMemory; so does one too small
  // for the row table of a tall outline.
  struct Case {
    const char *name;
    size_t records;
    Poly poly;
  } cases[] = {
      {"crossings", 8, Rect(0, 0, 3, 10)},
      {"absurd height", 4096, {{{0, (QSFixed)0x80000000}, {kOne, (QSFixed)0x80000000}, {kOne, 0x7FFFFFFF}}}},
      {"absurd everything",
       4096,
       {{{(QSFixed)0x80000000, (QSFixed)0x80000000}, {0x7FFFFFFF, 0x7FFFFFFF}, {(QSFixed)0x80000000, 0x7FFFFFFF}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Converter small(c.records);
    Image out;
    EXPECT_EQ(FSTry([&] { small.Run(c.poly, &out); }), FSRaiseNoMemory);
  }
  // The same absurd outline in a pool large enough ends in a bounded image.
  Converter big(1 << 19);
  Image huge;
  ASSERT_EQ(big.Run(cases[2].poly, &huge), 0);
  EXPECT_LE(huge.im.yMax - huge.im.yMin, 65536);
  EXPECT_LE((size_t)huge.im.wordCount * 2, (size_t)huge.im.capacity);
  // A run image that cannot grow answers -5.
  Converter noGrow;
  noGrow.procs.GrowRunImage = nullptr;
  Image none;
  EXPECT_EQ(noGrow.Run(Rect(0, 0, 4, 4), &none), -5);
  EXPECT_EQ(none.im.wordCount, 0);
}

TEST(RunImage, BitmapsAndMasks) {
  struct Case {
    const char *name;
    int start, end, factor;
    int width, bytesPerRow, xOffset;
    std::vector<unsigned char> row;
  } cases[] = {
      {"run inside one byte", 2, 5, 1, 3, 2, -2, {0xE0, 0}},
      {"17 pixels take 4 bytes", 0, 17, 1, 17, 4, 0, {0xFF, 0xFF, 0x80, 0}},
      {"16 pixels from column 8", 8, 24, 1, 16, 2, -8, {0xFF, 0xFF}},
      {"factor 4 rounds outward", 5, 10, 4, 8, 2, -4, {0x7C, 0}},
      {"factor 2", 5, 10, 2, 6, 2, -4, {0x7C, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QSInt16 words[] = {1, (QSInt16)c.start, (QSInt16)c.end};
    GlyphRunImage im{(QSInt16)c.start, (QSInt16)c.end, 0, 1, 3, words, 0, {0, 0}, sizeof words};
    Bits b;
    ASSERT_EQ(RunImageToBitmap(&im, &b.bm, GrowBits, c.factor, nullptr), 0);
    EXPECT_EQ(b.bm.width, c.width);
    EXPECT_EQ(b.bm.bytesPerRow, c.bytesPerRow);
    EXPECT_EQ(b.bm.xOffset, c.xOffset);
    EXPECT_EQ(std::vector<unsigned char>(b.bm.data, b.bm.data + b.bm.bytesPerRow), c.row);
  }
  // A bitmap set up for one image clips another: -7, the inside drawn.
  QSInt16 a[] = {1, 0, 8};
  GlyphRunImage first{0, 8, 0, 1, 3, a, 0, {0, 0}, sizeof a};
  Bits b;
  ASSERT_EQ(RunImageToBitmap(&first, &b.bm, GrowBits, 1, nullptr), 0);
  QSInt16 w[] = {1, -3, 4, 0, 1, 2};
  GlyphRunImage wide{-3, 4, 0, 2, 6, w, 0, {0, 0}, sizeof w};
  EXPECT_EQ(RunImageToBitmap(&wide, &b.bm, GrowBits, 1, nullptr), -7);
  EXPECT_EQ(b.bm.data[0], 0xFF);
  // No memory for the bits: -6.
  Bits none;
  EXPECT_EQ(RunImageToBitmap(&first, &none.bm, nullptr, 1, nullptr), -6);
}

TEST(RunImage, MergeUnitesRuns) {
  FSBuilderClientProcs procs{};
  procs.GrowRunImage = GrowImage;
  // Base: rows 0 and 1; accent: one row, shifted by (3, 1) onto row 1 and 2.
  QSInt16 baseWords[] = {1, 0, 4, 1, 0, 2};
  GlyphRunImage base{0, 4, 0, 2, 6, baseWords, 0, {0, 0}, sizeof baseWords};
  QSInt16 accentWords[] = {2, 0, 1, 3, 5, 1, 0, 2};
  GlyphRunImage accent{0, 5, 0, 2, 8, accentWords, 0, {0, 0}, sizeof accentWords};
  struct Case {
    const char *name;
    const GlyphRunImage *a, *b;
    int dx, dy;
    int xMin, xMax, yMin, yMax;
    Runs runs;
  };
  GlyphRunImage empty{};
  const Case cases[] = {
      {"overlap lit, touching runs joined into one",
       &base,
       &accent,
       -1,
       1,
       -1,
       4,
       0,
       3,
       {{{0, 4}}, {{-1, 4}}, {{-1, 1}}}},
      {"touching runs of one row become one", &base, &accent, 2, 1, 0, 7, 0, 3, {{{0, 4}}, {{0, 3}, {5, 7}}, {{2, 4}}}},
      {"empty accent gives the base", &base, &empty, 5, 5, 0, 4, 0, 2, {{{0, 4}}, {{0, 2}}}},
      {"empty base gives the accent shifted", &empty, &accent, 2, -3, 2, 7, -3, -1, {{{2, 3}, {5, 7}}, {{2, 4}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Image dest;
    ASSERT_EQ(RunImageMerge(c.a, c.b, c.dx, c.dy, &dest.im, &procs, nullptr), 0);
    dest.ExpectShape(c.xMin, c.xMax, c.yMin, c.yMax, c.runs);
  }
  GlyphRunImage same = base;
  EXPECT_EQ(RunImageMerge(&base, &accent, 0, 0, &same, &procs, nullptr), -2);
  Image noRoom;
  FSBuilderClientProcs noGrow{};
  EXPECT_EQ(RunImageMerge(&base, &accent, 0, 0, &noRoom.im, &noGrow, nullptr), -5);
}

// --- URW glyph outlines against the sampler --------------------------------

TEST(ScanConv, URWGlyphsMatchTheSamplerAndOnlyGainWithDropout) {
  const char *names[] = {"NimbusSans-Regular.t1", "NimbusRoman-Italic.t1", "URWBookman-Demi.t1"};
  for (const char *name : names) {
    auto urw = LoadURW(name);
    ASSERT_TRUE(urw);
    auto &[font, client, src] = *urw;
    for (int size : {8, 17, 50}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(size));
      T1Sized sized(font, &client, size);
      ASSERT_EQ(sized.result, 0);
      FSBuilderInstance *inst = sized.inst;
      FSBuilderClientProcs &procs = sized.procs;
      FSBuffer *buffers = sized.buffers;
      Converter conv;
      conv.dropout = false;
      long drawn = 0;
      for (QSInt32 g = 0; g < font.font->glyphCount; ++g) {
        src.requestedIndex = g;
        Tee tee;
        FSBuildPathProcs pp = tee.Procs();
        FSGlyphMetrics m{};
        QSFixed bbox[4] = {};
        FSGlyphRequest req{buffers, &m, bbox, {0, 0}};
        conv.Start();
        QSInt32 r = FSBuilderOutline(inst, &procs, &src, &req, &pp, 0, &client);
        if (r == FSBuildPending) r = FSBuilderResult(inst);
        ASSERT_EQ(r, 0) << "glyph " << g;
        Image img;
        QSFixed box[4];
        ASSERT_EQ(ScanConvFinish(&img.im, box, &conv.procs, nullptr), 0);
        if (img.im.wordCount > 0) ++drawn;
        EXPECT_EQ(DiffWithSampler(img.im, tee.poly), "") << "glyph " << g;
        // With dropout control the glyph only gains pixels, each touching
        // the outline.
        Tee again;
        FSBuildPathProcs pp2 = again.Procs();
        conv.dropout = true;
        conv.Start();
        r = FSBuilderOutline(inst, &procs, &src, &req, &pp2, 0, &client);
        if (r == FSBuildPending) r = FSBuilderResult(inst);
        ASSERT_EQ(r, 0) << "glyph " << g;
        Image withDropout;
        ASSERT_EQ(ScanConvFinish(&withDropout.im, box, &conv.procs, nullptr), 0);
        conv.dropout = false;
        EXPECT_EQ(CheckAdded(tee.poly, PixelsOf(withDropout), PixelsOf(img)), "") << "glyph " << g;
      }
      EXPECT_GT(drawn, 100);
    }
  }
}

}  // namespace
