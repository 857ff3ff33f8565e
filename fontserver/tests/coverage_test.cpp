// The coverage fill: exact squares, and every pixel that the outline's
// inside overlaps with positive area lit, checked against the area of the
// outline clipped to each pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fs_builder_util.h"
#include "fs_parse_util.h"
#include "fs_raster_util.h"
#include "fs_t1_client.h"
#include "raster/fs_coverage_priv.h"
#include "t1_tool_util.h"

namespace {

using namespace rastertest;

// One fill over its own pools.
struct Filler {
  // The pools start empty and grow through TestGrow. The destructor hands them to std::free, so a
  // growth callback used here must allocate to match.
  FSBuffer edges{nullptr, 0}, headers{nullptr, 0};
  FSBuilderClientProcs procs{};
  FSBuildPathProcs path{};
  Filler() {
    procs.GrowBuffer = TestGrow;
    procs.GrowRunImage = GrowImage;
    CoverageMakeProcs(&path, 0x2000);
  }
  ~Filler() {
    std::free(edges.data);
    std::free(headers.data);
  }
  // The path calls and CoverageFill get no pointer to this object: the fill keeps the pools set
  // here as its own state. Start must therefore come before the first contour, and two Fillers
  // cannot be drawn into in turns.
  void Start() {
    CoverageSetPools(&edges, &headers, &procs, nullptr);
    path.begin(nullptr);
  }
  // The first point moves and the rest draw lines. With close false the contour is left open for
  // the next call, or for the fill, to deal with.
  void Contour(const std::vector<P> &c, bool close = true) {
    for (size_t i = 0; i < c.size(); ++i) {
      QSFixed p[2] = {c[i].x, c[i].y};
      (i == 0 ? path.moveTo : path.lineTo)(p, nullptr);
    }
    if (close) path.close(nullptr);
  }
  // Gives the fill's code, 0 when it worked. An edge pool that cannot grow raises instead of
  // returning, so a test of that has to call this inside FSTry. The box is required by the call
  // but not looked at.
  QSInt32 Run(const Poly &poly, Image *out) {
    Start();
    for (const auto &c : poly) Contour(c);
    QSFixed box[4];
    return CoverageFill(&out->im, box, nullptr);
  }
};

// Signed area of a contour clipped to the unit pixel (x, y).
double ClippedArea(const std::vector<P> &c, int x, int y) {
  // The contour is cut by the pixel's four sides in turn, and the area of what is left is summed
  // from cross products. For the square from (1.5, 1.5) to (3.25, 2.75), pixel (1, 1) keeps 0.5 by
  // 0.5, or 0.25, and pixel (3, 2) keeps 0.25 by 0.75, or 0.1875.
  std::vector<std::pair<double, double>> pts;
  for (const P &p : c) pts.emplace_back(p.x / 65536.0, p.y / 65536.0);
  // Keeps the points on the inner side and adds one wherever an edge changes sides. A concave
  // contour may come out with edges running back and forth along the border; they cancel in the
  // area. An empty list stays empty.
  auto clip = [&](auto inside, auto cut) {
    std::vector<std::pair<double, double>> out;
    for (size_t i = 0; i < pts.size(); ++i) {
      auto a = pts[i], b = pts[(i + 1) % pts.size()];
      bool ia = inside(a), ib = inside(b);
      if (ia) out.push_back(a);
      if (ia != ib) out.push_back(cut(a, b));
    }
    pts = out;
  };
  // The divisions here and in atY cannot be by zero: a cut is made only between two points on
  // different sides of the line, so their coordinates across it differ.
  auto atX = [](double v) {
    return [v](auto a, auto b) {
      return std::make_pair(v, a.second + (b.second - a.second) * (v - a.first) / (b.first - a.first));
    };
  };
  auto atY = [](double v) {
    return [v](auto a, auto b) {
      return std::make_pair(a.first + (b.first - a.first) * (v - a.second) / (b.second - a.second), v);
    };
  };
  clip([&](auto p) { return p.first >= x; }, atX(x));
  clip([&](auto p) { return p.first <= x + 1; }, atX(x + 1));
  clip([&](auto p) { return p.second >= y; }, atY(y));
  clip([&](auto p) { return p.second <= y + 1; }, atY(y + 1));
  double a = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    auto p = pts[i], q = pts[(i + 1) % pts.size()];
    a += p.first * q.second - q.first * p.second;
  }
  // The sign tells the direction, positive for counterclockwise with y going up. The caller needs
  // it to add up contours.
  return a / 2;
}

// Pixels where the fill and the area oracle disagree; pixels whose area
// lies within 1e-7 of zero are left out. Valid for outlines whose winding
// is 0 or of one sign everywhere.
std::string DiffWithArea(const GlyphRunImage &im, const Poly &poly) {
  // With no points at all these limits stay crossed, the loops below run zero times and the answer
  // is an empty string.
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (const auto &c : poly)
    for (const P &p : c) {
      x0 = std::min(x0, p.x / 65536.0), x1 = std::max(x1, p.x / 65536.0);
      y0 = std::min(y0, p.y / 65536.0), y1 = std::max(y1, p.y / 65536.0);
    }
  Bits bits;
  // An image without words counts as wholly unlit. A failed conversion gives a text that is not
  // empty, so the caller's comparison fails.
  if (im.wordCount > 0 && RunImageToBitmap(&im, &bits.bm, GrowBits, 1, nullptr) != 0) return "bitmap";
  std::string diff;
  // One pixel more on each side, so that pixels lit outside the outline are found too.
  for (int y = (int)std::floor(y0) - 1; y <= (int)std::floor(y1) + 1; ++y)
    for (int x = (int)std::floor(x0) - 1; x <= (int)std::floor(x1) + 1; ++x) {
      double a = 0;
      for (const auto &c : poly) a += ClippedArea(c, x, y);
      // Only the band between 1e-12 and 1e-7 is skipped. Below it the area is rounding noise
      // around zero, and the pixel must be unlit.
      if (std::fabs(a) > 1e-12 && std::fabs(a) < 1e-7) continue;
      bool want = std::fabs(a) >= 1e-7, mine = im.wordCount > 0 && bits.Lit(x, y);
      // A plus marks a pixel that the fill lit without need, a minus one that it missed.
      if (want != mine) diff += std::to_string(x) + "," + std::to_string(y) + (mine ? "+ " : "- ");
    }
  return diff;
}

// Runs are half open and listed from the lowest row up. In the overlapping squares row 0 spans
// both, {0, 6}, and row 1 only the first, {0, 3}. The expected shapes are checked by hand-written
// runs and again by the area oracle.
TEST(Coverage, FillsExactlyWhatTheOutlineTouches) {
  struct Case {
    const char *name;
    Poly poly;
    int xMin, xMax, yMin, yMax;
    Runs runs;
  };
  // Two squares drawn the same way round: the overlap stays lit.
  const Case cases[] = {
      {"square on pixel boundaries", Rect(1, 1, 4, 3), 1, 4, 1, 3, {{{1, 4}}, {{1, 4}}}},
      {"clockwise square",
       {{{Fx(1), Fx(1)}, {Fx(1), Fx(3)}, {Fx(4), Fx(3)}, {Fx(4), Fx(1)}}},
       1,
       4,
       1,
       3,
       {{{1, 4}}, {{1, 4}}}},
      {"square off the grid touches its border pixels", Rect(1.5, 1.5, 3.25, 2.75), 1, 4, 1, 3, {{{1, 4}}, {{1, 4}}}},
      {"overlapping squares give their union",
       Join(Rect(0, 0, 3, 2), Rect(2, 0, 6, 1)),
       0,
       6,
       0,
       2,
       {{{0, 6}}, {{0, 3}}}},
      {"hairline lights every pixel it passes",
       {{{Fx(0.5), Fx(0.5)}, {Fx(3.5), Fx(0.5)}, {Fx(3.5), Fx(0.501)}}},
       0,
       4,
       0,
       1,
       {{{0, 4}}}},
      {"nothing", {}, 0, 0, 0, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Filler f;
    Image img;
    ASSERT_EQ(f.Run(c.poly, &img), 0);
    img.ExpectShape(c.xMin, c.xMax, c.yMin, c.yMax, c.runs);
    EXPECT_EQ(DiffWithArea(img.im, c.poly), "");
  }
}

TEST(Coverage, OpenAndJoinedContours) {
  Filler f;
  // Never closed: the winding does not return to 0.
  f.Start();
  // The edge from (4, 0) to (4, 4) rises through four rows and no falling edge answers it.
  f.Contour({{0, 0}, {Fx(4), 0}, {Fx(4), Fx(4)}}, false);
  Image open;
  QSFixed box[4];
  EXPECT_EQ(CoverageFill(&open.im, box, nullptr), -2);
  // Open inside one pixel row: no row's winding is left over, still broken.
  f.Start();
  f.Contour({{0, Fx(0.1)}, {Fx(5), Fx(0.4)}, {Fx(10), Fx(0.1)}}, false);
  EXPECT_EQ(CoverageFill(&open.im, box, nullptr), -2);
  // Closed, with two rising edges in one row and one falling: fills.
  Poly rising{{{0, Fx(0.2)}, {Fx(1), Fx(0.4)}, {Fx(2), Fx(1.5)}, {Fx(3), Fx(0.2)}}};
  Image closed;
  ASSERT_EQ(f.Run(rising, &closed), 0);
  EXPECT_EQ(DiffWithArea(closed.im, rising), "");
  // A contour left open while another starts is joined to it by a line.
  f.Start();
  // The join runs from (2, 1) to (0, 1), which completes a rectangle two pixels wide and one high.
  f.Contour({{0, 0}, {Fx(2), 0}, {Fx(2), Fx(1)}}, false);
  f.Contour({{0, Fx(1)}, {0, 0}});
  Image joined;
  ASSERT_EQ(CoverageFill(&joined.im, box, nullptr), 0);
  EXPECT_EQ(joined.RowRuns(), (Runs{{{0, 2}}}));
  // No growth for the edge pool: FSRaiseNoMemory; none for the image: RunImageNoRoom.
  Filler stuck;
  // The pool is still empty, so the first edge already needs the missing callback.
  stuck.procs.GrowBuffer = nullptr;
  Image img;
  EXPECT_EQ(FSTry([&] { stuck.Run(Rect(0, 0, 1, 1), &img); }), FSRaiseNoMemory);
  Filler noImage;
  noImage.procs.GrowRunImage = nullptr;
  Image none;
  EXPECT_EQ(noImage.Run(Rect(0, 0, 1, 1), &none), -5);
  // Absurd coordinates end in a bounded image.
  Filler huge;
  // The corners lie at the ends of the 16.16 range, which spans 65536 pixels; the image may have
  // no more rows than that.
  Image big;
  ASSERT_EQ(huge.Run({{{(QSFixed)0x80000000, (QSFixed)0x80000000}, {0x7FFFFFFF, 0}, {0, 0x7FFFFFFF}}}, &big), 0);
  EXPECT_LE(big.im.yMax - big.im.yMin, 65536);
}

TEST(Coverage, RandomStarsMatchTheAreaOracle) {
  unsigned seed = 777;
  // Numbers from 0 up to but not including 1, from a fixed seed, so that star t is the same in
  // each run.
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 8) & 0xFFFF) / 65536.0;
  };
  for (int t = 0; t < 200; ++t) {
    // A star around a centre never crosses itself: winding 0 or 1.
    double cx = 5 + 10 * next(), cy = 5 + 10 * next(), r = t % 2 ? 6.0 : 0.8;
    // From 3 to 11 points. Odd stars are several pixels wide and even ones about a pixel, where
    // most of the lit pixels are only partly covered.
    int n = 3 + t % 9;
    std::vector<P> c;
    for (int i = 0; i < n; ++i) {
      // Each point stays in the first nine tenths of its own sector, so the angles keep
      // increasing; the distance lies between 0.1 and 1.1 of the radius.
      double a = (i + next() * 0.9) * 2 * std::numbers::pi / n, d = r * (0.1 + next());
      c.push_back({Fx(cx + d * std::cos(a)), Fx(cy + d * std::sin(a))});
    }
    // Reversed stars wind the other way, which must not change the pixels.
    if (t % 4 == 0) std::reverse(c.begin(), c.end());
    SCOPED_TRACE(t);
    Filler f;
    Image img;
    ASSERT_EQ(f.Run({c}, &img), 0);
    EXPECT_EQ(DiffWithArea(img.im, {c}), "");
  }
}

// --- whole glyphs through the builder --------------------------------------

// The outline the builder replays, flattened as the fill flattens it.
struct Collector {
  // Starts with one empty contour so that back() is always valid. Close appends another and Move
  // reuses an empty one; the empty contour left after the last Close adds no area.
  Poly poly{{}};
  QSFixed tolerance;
  explicit Collector(QSFixed t) : tolerance(t) {}
  static Collector *Of(void *d) { return static_cast<Collector *>(d); }
  static void Move(const QSFixed *p, void *d) {
    if (!Of(d)->poly.back().empty()) Of(d)->poly.emplace_back();
    Line(p, d);
  }
  static void Line(const QSFixed *p, void *d) { Of(d)->poly.back().push_back({p[0], p[1]}); }
  // The fill flattens curves with the same function, so the tolerance must be the one it uses,
  // here the instance's sizeFactor. Otherwise the two outlines would differ in pixels that a curve
  // barely touches.
  static void Curve(const QSFixed *p0, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3, void *d) {
    FSLineSink sink{Of(d)->tolerance, Line, d};
    FSCurveFlatten(p0, p1, p2, p3, &sink);
  }
  static void Close(void *d) { Of(d)->poly.emplace_back(); }
  // The callbacks carry this object's address, so it must outlive the build and stay in place.
  FSBuildPathProcs Procs() { return FSBuildPathProcs{nullptr, Move, Line, Curve, Close, nullptr, this}; }
};

TEST(Coverage, URWGlyphsThroughTheBuilderMatchTheAreaOracle) {
  const char *fonts[] = {"NimbusSans-Regular.t1", "URWBookman-Demi.t1", "Z003-MediumItalic.t1"};
  const char *glyphs[] = {"a", "g", "B", "ampersand", "at", "eight", "S", "W", "period", "bar"};
  FSBuilderProcs builder;
  FSBuilderProcsInit(&builder);
  for (const char *name : fonts) {
    auto urw = LoadURW(name);
    ASSERT_TRUE(urw);
    auto &[font, client, src] = *urw;
    for (int size : {9, 31}) {
      T1Sized sized(font, &client, size);
      ASSERT_EQ(sized.result, 0);
      // The renderer grows its run image through this callback; without it the glyph ends with -5,
      // as the next test shows.
      sized.procs.GrowRunImage = GrowImage;
      for (const char *glyph : glyphs) {
        SCOPED_TRACE(std::string(name) + " " + glyph + " at " + std::to_string(size));
        src.requestedIndex = FSGlyphNameFind(&font.font->names, glyph, -1);
        ASSERT_GE(src.requestedIndex, 0);
        FSGlyphMetrics m{};
        QSFixed bbox[4] = {};
        FSGlyphRequest req{sized.buffers, &m, bbox, {0, 0}};
        Collector outline(sized.inst->sizeFactor);
        FSBuildPathProcs pp = outline.Procs();
        // The glyph is built twice from the same source. This first build only records the
        // outline, and its result has to be collected with FSBuilderResult before the instance is
        // used again for the rendering.
        ASSERT_EQ(FSBuilderOutline(sized.inst, &sized.procs, &src, &req, &pp, 0, &client), FSBuildPending);
        ASSERT_EQ(FSBuilderResult(sized.inst), 0);
        Image img;
        ASSERT_EQ(CoverageRenderGlyph(sized.inst, &sized.procs, &src, &req, &img.im, &client, &builder), 0);
        ASSERT_GT(img.im.wordCount, 0);
        EXPECT_EQ(DiffWithArea(img.im, outline.poly), "");
        // The box is in 16.16 pixels and the image's limits are whole pixels, hence the factor.
        EXPECT_EQ(bbox[0], img.im.xMin * kOne);
        EXPECT_EQ(bbox[3], img.im.yMax * kOne);
        EXPECT_EQ(sized.inst->state, FSBuildReady);  // the result was collected
      }
    }
  }
}

TEST(Coverage, GlyphErrorsComeBackAsBuilderCodes) {
  std::string path = std::string(kURWDir) + "NimbusSans-Regular.t1";
  ASSERT_TRUE(HaveFile(path)) << path << " (fonts-urw-base35) is required";
  LoadedFont font(ReadFileBytes(path));
  ASSERT_EQ(font.result, 0);
  T1Client client(&font);
  FSBuilderProcs builder;
  FSBuilderProcsInit(&builder);
  T1Sized sized(font, &client, 20);
  ASSERT_EQ(sized.result, 0);
  sized.procs.GrowRunImage = GrowImage;
  FSGlyphMetrics m{};
  QSFixed bbox[4] = {};
  FSGlyphRequest req{sized.buffers, &m, bbox, {0, 0}};
  Image img;
  // A charstring that breaks off: -1.
  const unsigned char broken[] = {139, 139 + 50, 13, 139, 139, 21, 139 + 10};
  FSCharstringSource bad{};
  bad.direct = broken;
  bad.directLength = sizeof broken;
  EXPECT_EQ(CoverageRenderGlyph(sized.inst, &sized.procs, &bad, &req, &img.im, &client, &builder), FSBuildBad);
  // An edge pool that cannot grow: out of memory.
  FSCharstringSource src = T1LocalSource(font);
  src.requestedIndex = FSGlyphNameFind(&font.font->names, "O", -1);
  ASSERT_TRUE(TestGrow(&sized.buffers[4], 6168, 0, nullptr));
  sized.procs.GrowBuffer = nullptr;
  // The bare fill raises when its edge pool cannot grow; here the shortage comes back as a code.
  EXPECT_EQ(CoverageRenderGlyph(sized.inst, &sized.procs, &src, &req, &img.im, &client, &builder), FSBuildNoMemory);
  // No run image to grow into: the fill's -5.
  sized.procs.GrowBuffer = TestGrow;
  sized.procs.GrowRunImage = nullptr;
  EXPECT_EQ(CoverageRenderGlyph(sized.inst, &sized.procs, &src, &req, &img.im, &client, &builder), -5);
  // Even after a failed fill the instance is ready for another glyph. The last call passes no
  // request, which is refused with FSBuildBad.
  EXPECT_EQ(sized.inst->state, FSBuildReady);
  EXPECT_EQ(CoverageRenderGlyph(sized.inst, &sized.procs, &src, nullptr, &img.im, &client, &builder), FSBuildBad);
}

}  // namespace
