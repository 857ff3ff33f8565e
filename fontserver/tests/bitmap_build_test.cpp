// Run-image builds through the glyph builder: charstrings drawn straight
// into the crossing scan converter, the crossing pool grown and the glyph
// rebuilt, accented characters united, runs drawn into bitmaps; and whole
// URW glyphs, which must come out exactly as their replayed outlines do
// when fed to the converter by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fs_builder_util.h"
#include "fs_charstring_util.h"
#include "fs_parse_util.h"
#include "fs_raster_util.h"
#include "fs_t1_client.h"
#include "t1_tool_util.h"

namespace {

using namespace cstest;
using namespace rastertest;

// 1/16: a character unit is 1/16 pixel, one em 62.5 pixels.
const QSFixed kSixteenth[6] = {0x1000, 0, 0, 0x1000, 0, 0};

std::string Box(int x, int y, int w, int h) {
  return std::to_string(x) + " " + std::to_string(y) + " rmoveto " + std::to_string(w) + " 0 rlineto 0 " +
         std::to_string(h) + " rlineto " + std::to_string(-w) + " 0 rlineto closepath ";
}

// Counts the growth asked of each work buffer.
struct GrowCount {
  static inline FSBuffer *buffers = nullptr;
  static inline int calls[5] = {};
  static QSInt32 Grow(FSBuffer *b, QSInt32 n, QSInt32 flag, void *cd) {
    for (int i = 0; i < 5; ++i)
      if (buffers && b == &buffers[i]) ++calls[i];
    return TestGrow(b, n, flag, cd);
  }
};

struct Build {
  Font font;
  Image img;
  explicit Build(const QSFixed *matrix = kSixteenth, QSInt32 supersample = 1) {
    font.procs.GrowRunImage = GrowImage;
    EXPECT_EQ(font.Make(matrix, supersample), 0);
  }
  QSInt32 Run(const std::string &cs) {
    FSCharstringSource src = font.Source(Asm(cs));
    FSGlyphRequest req{font.buffers, &font.metrics, font.bbox, {0, 0}};
    QSInt32 r = FSBuilderBitmap(font.inst, &font.procs, &src, &req, nullptr, &img.im, &font);
    if (r != FSBuildPending) return r;
    return FSBuilderResult(font.inst);
  }
};

TEST(BitmapBuild, CharstringsBecomeRunImages) {
  Build b;
  ASSERT_EQ(b.Run("0 500 hsbw " + Box(16, 32, 160, 96) + "endchar"), 0);
  b.img.ExpectShape(1, 11, 2, 8, Runs(6, {{1, 11}}));
  EXPECT_EQ(b.font.bbox[0], 1 * kOne);
  EXPECT_EQ(b.font.bbox[1], 2 * kOne);
  EXPECT_EQ(b.font.bbox[2], 11 * kOne);
  EXPECT_EQ(b.font.bbox[3], 8 * kOne);
  EXPECT_EQ(b.font.inst->state, FSBuildReady);
  // A curve is flattened on the way; a glyph drawing nothing is empty.
  ASSERT_EQ(b.Run("0 500 hsbw 0 0 rmoveto 160 0 0 160 -160 0 rrcurveto closepath endchar"), 0);
  EXPECT_EQ(b.img.im.yMin, 0);
  EXPECT_EQ(b.img.im.yMax, 10);
  EXPECT_EQ(b.img.im.xMax, 7);  // the bulge reaches 7.5 pixels
  ASSERT_EQ(b.Run("0 500 hsbw endchar"), 0);
  EXPECT_EQ(b.img.im.wordCount, 0);
  EXPECT_EQ(b.font.bbox[2], 0);
  // Charstring errors still come back as the builder's codes.
  EXPECT_EQ(b.Run("0 500 hsbw 10 0 rlineto"), FSBuildBad);
  EXPECT_EQ(b.Run("0 500 hsbw 1 callsubr endchar"), FSBuildBad);
  EXPECT_EQ(b.font.inst->state, FSBuildReady);
  // Mirrored and swapped matrices reach the converter through the
  // orientation emitters: the same square, mirrored.
  const QSFixed mirrored[6] = {-0x1000, 0, 0, 0x1000, 0, 0};
  Build m(mirrored);
  ASSERT_EQ(m.Run("0 500 hsbw " + Box(16, 32, 160, 96) + "endchar"), 0);
  m.img.ExpectShape(-11, -1, 2, 8, Runs(6, {{-11, -1}}));
  const QSFixed swapped[6] = {0, 0x1000, 0x1000, 0, 0, 0};
  Build s(swapped);
  ASSERT_EQ(s.Run("0 500 hsbw " + Box(16, 32, 160, 96) + "endchar"), 0);
  s.img.ExpectShape(2, 8, 1, 11, Runs(10, {{2, 8}}));
}

TEST(BitmapBuild, GlyphsOfFourHundredPixelsAreRefused) {
  const QSFixed under[6] = {0x6000, 0, 0, 0x6000, 0, 0};  // 375 pixels per em
  Build ok(under);
  EXPECT_EQ(ok.Run("0 500 hsbw " + Box(16, 32, 160, 96) + "endchar"), 0);
  const QSFixed over[6] = {0x6800, 0, 0, 0x6800, 0, 0};  // 406
  Build big(over);
  // Refused before the charstring runs: even a broken one gives -9.
  EXPECT_EQ(big.Run("#0"), FSBuildTooLarge);
  EXPECT_EQ(big.font.inst->state, FSBuildReady);
}

TEST(BitmapBuild, CrossingPoolGrowsByAtMost8KAndStopsAt64K) {
  // Tall bars at 375 pixels per em: each makes about 290 crossings.
  const QSFixed large[6] = {0x6000, 0, 0, 0x6000, 0, 0};
  auto bars = [](int n) {
    std::string cs = "0 500 hsbw ";
    for (int i = 0; i < n; ++i) cs += Box(i == 0 ? 0 : 10, i == 0 ? 0 : -390, 5, 390);
    return cs + "endchar";
  };
  struct Case {
    const char *name;
    int bars;
    QSInt32 presized;  // bytes of the pool before the build
    QSInt32 result;
    int growths;
    QSInt32 poolAfter;
  };
  const Case cases[] = {
      {"an empty pool grows three times", 4, 0, 0, 3, 3 * 8192},
      {"growth stops at 64 KB", 16, 0, FSBuildNoMemory, 6, 6 * 8192},
      {"the last growth only reaches 64 KB", 16, 60000, FSBuildNoMemory, 1, 0x10000},
      {"a pool of 64 KB is not grown", 16, 0x10000, FSBuildNoMemory, 0, 0x10000},
      {"a large pool is used as it is", 16, 0x20000, 0, 0, 0x20000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Build b(large);
    GrowCount::buffers = b.font.buffers;
    for (int &n : GrowCount::calls) n = 0;
    b.font.procs.GrowBuffer = GrowCount::Grow;
    if (c.presized) {
      ASSERT_TRUE(TestGrow(&b.font.buffers[0], c.presized, 0, nullptr));
    }
    EXPECT_EQ(b.Run(bars(c.bars)), c.result);
    EXPECT_EQ(GrowCount::calls[0], c.growths);
    EXPECT_EQ(b.font.buffers[0].size, c.poolAfter);
    if (c.result == 0) {
      EXPECT_EQ(b.img.RowRuns()[100].size(), (size_t)c.bars);
    }
    GrowCount::buffers = nullptr;
  }
  // Far-flung points: thousands of rows of crossings run the pool out; with
  // a pool large enough the image is drawn, wherever it lies.
  const std::string far = "0 500 hsbw 30000 -30000 rmoveto -30000 1 rlineto 2 30000 rlineto closepath endchar";
  Build small;
  EXPECT_EQ(small.Run(far), FSBuildNoMemory);
  Build roomy;
  ASSERT_TRUE(TestGrow(&roomy.font.buffers[0], 1 << 20, 0, nullptr));
  ASSERT_EQ(roomy.Run(far), 0);
  EXPECT_EQ(roomy.img.im.yMin, -1875);
  EXPECT_EQ(roomy.img.im.yMax, 0);
}

TEST(BitmapBuild, AccentedCharactersAreUnitedNotCancelled) {
  // The accent overlaps the base's right half: even-odd pairing in one pass
  // would leave the overlap unlit.
  auto setUp = [](Font &f) {
    f.components[65] = Asm("0 500 hsbw " + Box(16, 16, 160, 160) + "endchar");
    f.components[194] = Asm("0 300 hsbw " + Box(0, 0, 80, 240) + "endchar");
  };
  const std::string seac = "0 500 hsbw 0 96 64 65 194 seac";
  Runs want(2, {{1, 11}});
  want.resize(10, {{1, 11}});
  want.resize(18, {{6, 11}});
  Build b;
  setUp(b.font);
  ASSERT_EQ(b.Run(seac), 0);
  b.img.ExpectShape(1, 11, 1, 19, want);
  EXPECT_EQ(b.font.metrics.widthX, 500 * kOne);
  // An empty accent leaves the base as it is.
  b.font.components[194] = Asm("0 300 hsbw endchar");
  ASSERT_EQ(b.Run(seac), 0);
  b.img.ExpectShape(1, 11, 1, 11, Runs(10, {{1, 11}}));
  // A missing component has no data.
  b.font.components.erase(194);
  EXPECT_EQ(b.Run(seac), FSBuildNoData);

  // Through the caller's procedures into a bitmap: the runs live in the
  // fourth work buffer; supersampling by 2 rounds the box outward.
  Font f;
  setUp(f);
  f.procs.passThrough = reinterpret_cast<void *>(GrowBits);
  ASSERT_EQ(f.Make(kSixteenth, 2), 0);
  FSCharstringSource src = f.Source(Asm(seac));
  FSGlyphRequest req{f.buffers, &f.metrics, f.bbox, {0, 0}};
  FSCallerProcs caller{&f, &f.procs};
  Bits bits;
  ASSERT_EQ(FSBuilderBitmapWithProcs(f.inst, &caller, &src, &req, nullptr, &bits.bm, nullptr), FSBuildPending);
  ASSERT_EQ(FSBuilderResult(f.inst), 0);
  EXPECT_EQ(f.bbox[0], 0);
  EXPECT_EQ(f.bbox[1], 0);
  EXPECT_EQ(f.bbox[2], 12 * kOne);
  EXPECT_EQ(f.bbox[3], 20 * kOne);
  EXPECT_GT(f.buffers[3].size, 0);
  EXPECT_EQ(bits.bm.width, 12);
  EXPECT_EQ(bits.bm.height, 20);
  std::string lit;
  for (int y = -1; y <= 20; ++y)
    for (int x = -1; x <= 12; ++x) {
      bool in = x >= 1 && x < 11 && y >= 1 && (y < 11 || (y < 19 && x >= 6));
      if (bits.Lit(x, y) != in) lit += std::to_string(x) + "," + std::to_string(y) + " ";
    }
  EXPECT_EQ(lit, "");
  // A bitmap that cannot grow.
  f.procs.passThrough = nullptr;
  GlyphBitmap none{};
  EXPECT_EQ(FSBuilderBitmapWithProcs(f.inst, &caller, &src, &req, nullptr, &none, nullptr), -6);
}

// --- URW glyphs -----------------------------------------------------------

// Feeds the converter by hand from a replayed outline.
struct Feed {
  QSFixed tolerance;
  static void Move(const QSFixed *p, void *) { ScanConvPointReplace(p); }
  static void Line(const QSFixed *p, void *) { ScanConvPointAppend(p); }
  static void Curve(const QSFixed *p0, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3, void *d) {
    FSLineSink sink{static_cast<Feed *>(d)->tolerance, Line, d};
    FSCurveFlatten(p0, p1, p2, p3, &sink);
  }
  static void Close(void *) { ScanConvClose(nullptr); }
  FSBuildPathProcs Procs() { return FSBuildPathProcs{nullptr, Move, Line, Curve, Close, nullptr, this}; }
};

TEST(BitmapBuild, URWGlyphsComeOutAsTheirOutlinesDo) {
  const char *names[] = {"NimbusSans-Regular.t1", "NimbusRoman-Italic.t1", "URWBookman-Demi.t1", "P052-Bold.t1"};
  for (const char *name : names) {
    auto urw = LoadURW(name);
    ASSERT_TRUE(urw);
    auto &[font, client, src] = *urw;
    for (int size : {8, 17, 50, 120}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(size));
      T1Sized sized(font, &client, size);
      ASSERT_EQ(sized.result, 0);
      sized.procs.GrowRunImage = GrowImage;
      // Stems too close together move apart at medium sizes in run images
      // only; outlines keep them.
      sized.inst->flags &= ~(QSUns32)FSInstMidSize;
      const FSBuilderInstance &inst = *sized.inst;
      // The begin record the builder fills.
      ScanConvBeginRecord begin{};
      begin.pixelSize = std::max(inst.extentX, inst.extentY);
      begin.thinningFactor = inst.stdWidthFigure;
      begin.tolerance = inst.sizeFactor;
      begin.junctionA = (inst.flags & FSInstMidSize) ? 1 : 0;
      begin.junctionB = (inst.flags & (FSInstHintX | FSInstHintY)) ? 1 : 0;
      begin.thinning = (inst.flags & FSInstThinStems) ? 1 : 0;
      std::vector<ScanConvRecord> pool(1 << 16);
      FSBuffer poolBuf{pool.data(), (QSInt32)(pool.size() * sizeof(ScanConvRecord))};
      long drawn = 0;
      for (QSInt32 g = 0; g < font.font->glyphCount; ++g) {
        src.requestedIndex = g;
        FSGlyphMetrics m{};
        QSFixed bbox[4] = {};
        FSGlyphRequest req{sized.buffers, &m, bbox, {0, 0}};
        Image built;
        QSInt32 r = FSBuilderBitmap(sized.inst, &sized.procs, &src, &req, nullptr, &built.im, &client);
        if (r == FSBuildPending) r = FSBuilderResult(sized.inst);
        ASSERT_EQ(r, 0) << "glyph " << g;
        Feed feed{inst.sizeFactor};
        FSBuildPathProcs pp = feed.Procs();
        ScanConvSetPool(&poolBuf);
        ScanConvBegin(&begin);
        QSFixed outlineBox[4] = {};
        req.bbox = outlineBox;
        // Hinted like the run-image build.
        r = FSBuilderOutline(sized.inst, &sized.procs, &src, &req, &pp, FSReqHint, &client);
        if (r == FSBuildPending) r = FSBuilderResult(sized.inst);
        ASSERT_EQ(r, 0) << "glyph " << g;
        Image byHand;
        QSFixed box[4];
        ASSERT_EQ(ScanConvFinish(&byHand.im, box, &sized.procs, nullptr), 0);
        if (built.im.wordCount > 0) ++drawn;
        EXPECT_EQ(built.RowRuns(), byHand.RowRuns()) << "glyph " << g;
        EXPECT_EQ(built.im.xMin, byHand.im.xMin) << "glyph " << g;
        EXPECT_EQ(built.im.yMin, byHand.im.yMin) << "glyph " << g;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(bbox[i], box[i]) << "glyph " << g;
      }
      EXPECT_GT(drawn, 100);
    }
  }
}

}  // namespace
