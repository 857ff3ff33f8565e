// Glyphs of the URW Type 1 fonts scan-converted at 8 to 100 pixels per em
// against FreeType's unhinted monochrome rendering, in two pairings: our
// plain centre sampling against FreeType's default rendering, and our
// dropout control against FreeType's smart dropout control with stubs. The
// two sample differently, so the share of pixels that differ is held under
// a bound instead of demanding equality.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "builder/fs_builder_priv.h"
#include "fs_builder_util.h"
#include "fs_parse_util.h"
#include "fs_raster_util.h"
#include "fs_t1_client.h"
#include "t1_tool_util.h"

namespace {

using namespace rastertest;

struct Tally {
  long differing = 0, lit = 0;
  long ours = 0, theirs = 0;  // pixels each lit
};

// A one-bit bitmap and where its rows lie: row j holds device row top - 1 - j.
struct Mono {
  const unsigned char *bits;
  int left, top, width, rows, pitch;
  bool Lit(int x, int y) const {
    int i = x - left, j = top - 1 - y;
    if (i < 0 || j < 0 || i >= width || j >= rows) return false;
    return ((bits[j * pitch + (i >> 3)] >> (7 - (i & 7))) & 1) != 0;
  }
};

void Compare(const Image &img, const Mono &theirs, Tally *t) {
  Bits bits;
  if (img.im.wordCount > 0) {
    ASSERT_EQ(RunImageToBitmap(&img.im, &bits.bm, GrowBits, 1, nullptr), 0);
  }
  int x0 = std::min<int>(img.im.xMin, theirs.left), x1 = std::max<int>(img.im.xMax, theirs.left + theirs.width);
  int y0 = std::min<int>(img.im.yMin, theirs.top - theirs.rows), y1 = std::max<int>(img.im.yMax, theirs.top);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      bool a = img.im.wordCount > 0 && bits.Lit(x, y), b = theirs.Lit(x, y);
      t->lit += a || b;
      t->differing += a != b;
      t->ours += a;
      t->theirs += b;
    }
}

// The two roads to a run image: the outline fed to the converter by hand
// (kept, and converted again without dropout control), and the glyph
// builder's run-image build, which draws into the converter from the
// charstring with the instance's flattening and thinning.
enum class Road { ByHand, Builder };

// One road at one size, with the bounds of the share of pixels that differ
// from FreeType's plain and dropout-controlled renderings; each is a test of
// its own, so that no one process runs long.
struct RasterCase {
  Road road;
  int size;
  double plainBound, dropoutBound;
};

class RasterOracle : public testing::TestWithParam<RasterCase> {};

// Builds through the builder with dropout control on or off.
QSInt32 BuilderImage(bool dropout, FSBuilderInstance *inst, const FSBuilderClientProcs *procs, FSCharstringSource *src,
                     FSGlyphRequest *req, Image *img, void *client) {
  ScanConvSetDropout(dropout);
  // Unhinted, as FreeType draws here; the hinted glyphs are compared with
  // FreeType's hinted ones in the hint oracle.
  const QSUns32 flags = inst->flags;
  inst->flags &= ~(FSInstHintX | FSInstHintY);
  QSInt32 r = FSBuilderBitmap(inst, procs, src, req, nullptr, &img->im, client);
  if (r == FSBuildPending) r = FSBuilderResult(inst);
  inst->flags = flags;
  ScanConvSetDropout(true);
  return r;
}

TEST_P(RasterOracle, URWGlyphsStayCloseToFreeTypeMonochrome) {
  const bool builder = GetParam().road == Road::Builder;
  const int size = GetParam().size;
  std::vector<std::string> paths = URWFontPaths();
  ASSERT_GE(paths.size(), 30u) << "fonts-urw-base35 is required";
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  Tally plain, dropout;
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    std::string bytes = ReadFileBytes(path);
    LoadedFont font(bytes);
    ASSERT_EQ(font.result, 0);
    T1Client client(&font);
    FT_Face face;
    ASSERT_EQ(FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte *>(bytes.data()), (FT_Long)bytes.size(), 0, &face),
              0);
    FSCharstringSource src = T1LocalSource(font);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, (FT_UInt)size), 0);
    T1Sized sized(font, &client, size);
    ASSERT_EQ(sized.result, 0);
    FSBuilderInstance *inst = sized.inst;
    FSBuilderClientProcs &procs = sized.procs;
    procs.GrowRunImage = GrowImage;
    FSBuffer *buffers = sized.buffers;
    Converter conv;
    conv.begin.pixelSize = size * kOne;
    for (long ft = 0; ft < face->num_glyphs; ++ft) {
      char name[128] = {};
      FT_Get_Glyph_Name(face, (FT_UInt)ft, name, sizeof name);
      QSInt32 g = FSGlyphNameFind(&font.font->names, name, -1);
      ASSERT_GE(g, 0) << name;
      // The glyph with dropout control; the flattened outline is kept and
      // converted again without.
      src.requestedIndex = g;
      FSGlyphMetrics m{};
      QSFixed bbox[4] = {};
      FSGlyphRequest req{buffers, &m, bbox, {0, 0}};
      Image withDropout, without;
      if (builder) {
        ASSERT_EQ(BuilderImage(true, inst, &procs, &src, &req, &withDropout, &client), 0) << name;
        ASSERT_EQ(BuilderImage(false, inst, &procs, &src, &req, &without, &client), 0) << name;
      } else {
        Tee tee;
        FSBuildPathProcs pp = tee.Procs();
        conv.dropout = true;
        conv.Start();
        QSInt32 r = FSBuilderOutline(inst, &procs, &src, &req, &pp, 0, &client);
        if (r == FSBuildPending) r = FSBuilderResult(inst);
        ASSERT_EQ(r, 0) << name;
        QSFixed box[4];
        ASSERT_EQ(ScanConvFinish(&withDropout.im, box, &procs, nullptr), 0) << name;
        conv.dropout = false;
        ASSERT_EQ(conv.Run(tee.poly, &without), 0) << name;
      }
      for (bool smart : {false, true}) {
        ASSERT_EQ(FT_Load_Glyph(face, (FT_UInt)ft, FT_LOAD_NO_HINTING | FT_LOAD_TARGET_MONO), 0);
        if (smart) face->glyph->outline.flags |= FT_OUTLINE_SMART_DROPOUTS | FT_OUTLINE_INCLUDE_STUBS;
        ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO), 0);
        const FT_Bitmap &fb = face->glyph->bitmap;
        ASSERT_EQ(fb.pixel_mode, FT_PIXEL_MODE_MONO);
        Mono theirs{fb.buffer, face->glyph->bitmap_left, face->glyph->bitmap_top, (int)fb.width, (int)fb.rows,
                    fb.pitch};
        Compare(smart ? withDropout : without, theirs, smart ? &dropout : &plain);
      }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  auto share = [](const Tally &t) { return t.lit ? (double)t.differing / (double)t.lit : 1.0; };
  std::printf("%3d pixels per em: %.4f of %ld pixels differ plain, %.4f of %ld with dropout control\n", size,
              share(plain), plain.lit, share(dropout), dropout.lit);
  EXPECT_GT(plain.lit, 1000);
  EXPECT_LT(share(plain), GetParam().plainBound);
  EXPECT_LT(share(dropout), GetParam().dropoutBound);
}

// Per size: the pixels that differ, as a share of the pixels that either
// renderer lit, over all glyphs of all fonts. Measured by hand:
//   plain sampling / FreeType default:  .223 .103 .021 .011 .0063
//   dropout control / FreeType smart:   .102 .050 .017 .011 .0064
// (at 8 and 12 pixels, plain sampling differs from FreeType's smart
// rendering by .179 and .095); through the builder, which thins stems of
// a pixel or less at small sizes and flattens curves with the instance's
// size factor (chords up to about 0.15 pixel inside):
//   plain sampling / FreeType default:  .289 .176 .041 .022 .009
//   dropout control / FreeType smart:   .143 .103 .035 .022 .0092
// Small sizes differ most: the two place the pixel of a stem narrower
// than a pixel differently.
// clang-format off
const RasterCase kRasterCases[] = {
    {Road::ByHand, 8, 0.27, 0.12},
    {Road::ByHand, 12, 0.13, 0.06},
    {Road::ByHand, 24, 0.03, 0.02},
    {Road::ByHand, 50, 0.015, 0.013},
    {Road::ByHand, 100, 0.01, 0.008},
    {Road::Builder, 8, 0.32, 0.17},
    {Road::Builder, 12, 0.2, 0.12},
    {Road::Builder, 24, 0.05, 0.042},
    {Road::Builder, 50, 0.026, 0.026},
    {Road::Builder, 100, 0.011, 0.011},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Roads, RasterOracle, testing::ValuesIn(kRasterCases),
                         [](const testing::TestParamInfo<RasterCase> &i) {
                           return std::string(i.param.road == Road::Builder ? "Builder_" : "ByHand_") +
                                  std::to_string(i.param.size) + "px";
                         });

// Hinted glyphs against FreeType's hinted monochrome rendering. FreeType
// has its own hinter, so the two differ where they place an edge a pixel
// apart; the share of differing pixels is bounded, and no letter may lose a
// stem that FreeType draws: every run FreeType lights, along rows and along
// columns, meets a lit pixel of ours less than three pixels across from it
// (the two may put an edge of a zone two pixels apart, but a stem that is
// gone leaves a wider gap).
bool LosesAStem(const Bits &ours, bool any, const Mono &theirs) {
  auto lit = [&](int x, int y) { return any && ours.Lit(x, y); };
  const int x0 = theirs.left, x1 = theirs.left + theirs.width, y0 = theirs.top - theirs.rows, y1 = theirs.top;
  for (int vertical = 0; vertical < 2; ++vertical) {
    const int across0 = vertical ? x0 : y0, across1 = vertical ? x1 : y1;
    const int along0 = vertical ? y0 : x0, along1 = vertical ? y1 : x1;
    for (int c = across0; c < across1; ++c) {
      auto at = [&](int k) { return vertical ? theirs.Lit(c, k) : theirs.Lit(k, c); };
      for (int i = along0; i < along1;) {
        if (!at(i)) {
          ++i;
          continue;
        }
        int end = i;
        while (end < along1 && at(end)) ++end;
        bool met = false;
        for (int d = -2; d <= 2 && !met; ++d)
          for (int k = i - 1; k <= end && !met; ++k) met = vertical ? lit(c + d, k) : lit(k, c + d);
        if (!met) return true;
        i = end;
      }
    }
  }
  return false;
}

// One size, with the bound of the share of pixels that differ, the
// number of letters that may lose a stem and the most our lit pixels may
// be of FreeType's hinted ones; each a test of its own.
struct HintCase {
  int size;
  double bound;
  int losing;
  double weight;
};

class HintOracle : public testing::TestWithParam<HintCase> {};

TEST_P(HintOracle, URWHintedGlyphsStayCloseToFreeTypeHinted) {
  const int size = GetParam().size;
  std::vector<std::string> paths = URWFontPaths();
  ASSERT_GE(paths.size(), 30u) << "fonts-urw-base35 is required";
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  Tally tally, unhinted;
  int dropped = 0;
  std::string first;
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    std::string bytes = ReadFileBytes(path);
    LoadedFont font(bytes);
    ASSERT_EQ(font.result, 0);
    T1Client client(&font);
    FT_Face face;
    ASSERT_EQ(FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte *>(bytes.data()), (FT_Long)bytes.size(), 0, &face),
              0);
    FSCharstringSource src = T1LocalSource(font);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, (FT_UInt)size), 0);
    T1Sized sized(font, &client, size);
    ASSERT_EQ(sized.result, 0);
    sized.procs.GrowRunImage = GrowImage;
    for (long ft = 0; ft < face->num_glyphs; ++ft) {
      char name[128] = {};
      FT_Get_Glyph_Name(face, (FT_UInt)ft, name, sizeof name);
      QSInt32 g = FSGlyphNameFind(&font.font->names, name, -1);
      ASSERT_GE(g, 0) << name;
      src.requestedIndex = g;
      FSGlyphMetrics m{};
      QSFixed bbox[4] = {};
      FSGlyphRequest req{sized.buffers, &m, bbox, {0, 0}};
      Image ours;
      QSInt32 r = FSBuilderBitmap(sized.inst, &sized.procs, &src, &req, nullptr, &ours.im, &client);
      if (r == FSBuildPending) r = FSBuilderResult(sized.inst);
      ASSERT_EQ(r, 0) << name;
      // FreeType's unhinted rendering (as pdftoppm draws Type 1 text) for
      // the weight alone.
      ASSERT_EQ(FT_Load_Glyph(face, (FT_UInt)ft, FT_LOAD_NO_HINTING | FT_LOAD_TARGET_MONO), 0);
      ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO), 0);
      {
        const FT_Bitmap &ub = face->glyph->bitmap;
        Compare(
            ours,
            Mono{ub.buffer, face->glyph->bitmap_left, face->glyph->bitmap_top, (int)ub.width, (int)ub.rows, ub.pitch},
            &unhinted);
      }
      ASSERT_EQ(FT_Load_Glyph(face, (FT_UInt)ft, FT_LOAD_TARGET_MONO), 0);
      ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO), 0);
      const FT_Bitmap &fb = face->glyph->bitmap;
      Mono theirs{fb.buffer, face->glyph->bitmap_left, face->glyph->bitmap_top, (int)fb.width, (int)fb.rows, fb.pitch};
      Compare(ours, theirs, &tally);
      Bits bits;
      const bool any = ours.im.wordCount > 0;
      if (any) {
        ASSERT_EQ(RunImageToBitmap(&ours.im, &bits.bm, GrowBits, 1, nullptr), 0);
      }
      const bool letter = name[0] && !name[1] && std::isalpha((unsigned char)name[0]);
      if (letter && LosesAStem(bits, any, theirs)) {
        if (!dropped++) first = path + " " + name;
      }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  const double share = tally.lit ? (double)tally.differing / (double)tally.lit : 1.0;
  const double weight = tally.theirs ? (double)tally.ours / (double)tally.theirs : 0;
  const double unhintedWeight = unhinted.theirs ? (double)unhinted.ours / (double)unhinted.theirs : 0;
  std::printf(
      "%3d pixels per em: %.4f of %ld pixels differ from FreeType hinted; lit pixels %.3f times its hinted ones, "
      "%.3f times its unhinted ones; %d letters lose a stem (%s)\n",
      size, share, tally.lit, weight, unhintedWeight, dropped, first.c_str());
  EXPECT_GT(tally.lit, 1000);
  EXPECT_LT(share, GetParam().bound);
  EXPECT_LE(dropped, GetParam().losing) << first;
  EXPECT_LE(weight, GetParam().weight);
}

// Per size: the pixels that differ, as a share of the pixels that either
// renderer lit, over all glyphs of all fonts. Measured by hand:
//   10: .383  11: .348  12: .313  13: .276  14: .290  24: .181
// From 7 to 17 pixels per em stems closer than 1.5 pixels are moved a
// pixel apart (the ring of Aring lifted off the apex, the bars of AE),
// which FreeType's hinter leaves merged: that added about .02 at 10 and
// 11 pixels per em, and the bound at 10 went from .38 to .39.
// Most of it is diagonals and curves, which the two scan converters
// sample differently even unhinted (see above), and zone tops that the
// two hinters round to neighbouring rows. Letters that lose a stem by the
// test above: none, but for a thin diagonal of P052-Bold X at 12 and the
// arm of C059-Bold r at 13, where the arm sits three rows from
// FreeType's.
// From 7 to 17 pixels per em the junction repair deletes or moves one
// pixel where two stretches of outline meet at a corner (mostly an
// accent touching its letter), which FreeType keeps: measured with it
//   10: .388  11: .352  12: .316  13: .279  14: .293  24: .181
// so the bound at 11 went from .35 to .36.
// Weight, as our lit pixels over FreeType's hinted (and unhinted, as
// pdftoppm draws Type 1 text) ones, measured:
//    6: 1.171 (1.246)   7: 1.127 (1.172)   8: 1.071 (1.099)   9: 1.022 (1.056)
//   10: .996 (1.018)   11: .999 (1.019)   12: .996 (1.012)   13: .974 (.992)
//   14: .963 (.979)    24: .972 (.985)
// From 10 pixels per em on the two weigh the same; below, stems under a
// pixel are drawn a pixel wide, and dropout control keeps thin joins that
// FreeType's hinter lets go. At 6 to 9 pixels per em the shares that differ
// are .475, .494, .445 and .399; the letters that lose a stem the dot of
// URWBookman-Demi i at 6 and the diagonal of P052-Bold X at 9.
// clang-format off
const HintCase kHintCases[] = {
    {6, 0.49, 1, 1.19},
    {7, 0.51, 0, 1.14},
    {8, 0.46, 0, 1.09},
    {9, 0.41, 1, 1.04},
    {10, 0.39, 0, 1.01},
    {11, 0.36, 0, 1.01},
    {12, 0.33, 1, 1.01},
    {13, 0.29, 1, 1.0},
    {14, 0.3, 0, 1.0},
    {24, 0.2, 0, 1.0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Sizes, HintOracle, testing::ValuesIn(kHintCases),
                         [](const testing::TestParamInfo<HintCase> &i) { return std::to_string(i.param.size) + "px"; });

}  // namespace
