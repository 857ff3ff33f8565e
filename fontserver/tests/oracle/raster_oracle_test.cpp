// Glyphs of the URW Type 1 fonts scan-converted at 8 to 100 pixels per em
// against FreeType's unhinted monochrome rendering. The two sample
// differently (FreeType has its own dropout rules), so the share of
// pixels that differ is held under a bound instead of demanding equality.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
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
};

// The two roads to a run image: the replayed outline fed to the converter
// by hand, and the glyph builder's run-image build, which draws into the
// converter from the charstring with the instance's flattening and
// thinning.
enum class Road { ByHand, Builder };

class RasterOracle : public testing::TestWithParam<Road> {};

TEST_P(RasterOracle, URWGlyphsStayCloseToFreeTypeMonochrome) {
  // Per size: the pixels that differ, as a share of the pixels that either
  // renderer lit, over all glyphs of all fonts. Measured without our
  // dropout control: 0.223, 0.104, 0.021, 0.011, 0.006 by hand (small
  // sizes differ most, where FreeType's dropout rules light pixels between
  // centres); 0.289, 0.176, 0.041, 0.022, 0.009 through the builder, which
  // thins stems of a pixel or less at small sizes and flattens curves with
  // the instance's size factor (chords up to about 0.15 pixel inside).
  const bool builder = GetParam() == Road::Builder;
  const struct {
    int size;
    double bound;
  } sizes[] = {{8, builder ? 0.32 : 0.27},
               {12, builder ? 0.2 : 0.13},
               {24, builder ? 0.05 : 0.03},
               {50, builder ? 0.026 : 0.015},
               {100, builder ? 0.011 : 0.01}};
  std::vector<std::string> paths = URWFontPaths();
  ASSERT_GE(paths.size(), 30u) << "fonts-urw-base35 is required";
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  std::vector<Tally> tally(std::size(sizes));
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    std::string bytes = ReadFileBytes(path);
    LoadedFont font(bytes);
    ASSERT_EQ(font.result, 0);
    T1Client client(&font);
    FT_Face face;
    ASSERT_EQ(FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte *>(bytes.data()), (FT_Long)bytes.size(), 0,
                                 &face),
              0);
    FSCharstringSource src = T1LocalSource(font);
    for (size_t si = 0; si < std::size(sizes); ++si) {
      int size = sizes[si].size;
      ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, (FT_UInt)size), 0);
      FSBuilderClientProcs procs{};
      procs.GrowBuffer = TestGrow;
      procs.Alloc = TestAlloc;
      procs.Free = TestFree;
      procs.FetchCharstring = T1Fetch;
      procs.GrowRunImage = GrowImage;
      const QSFixed matrix[6] = {size * kOne / 1000, 0, 0, size * kOne / 1000, 0, 0};
      FSTransformInfo info{kOne, kOne, 1, 1};
      FSBuilderInstance *inst = nullptr;
      ASSERT_EQ(FSBuilderNewInstance(font.font->privateData, matrix, nullptr, &info, &procs, &inst, &client), 0);
      FSBuffer buffers[5] = {};
      std::vector<ScanConvRecord> pool(1 << 16);
      FSBuffer poolBuf{pool.data(), (QSInt32)(pool.size() * sizeof(ScanConvRecord))};
      ScanConvBeginRecord begin{};
      begin.pixelSize = size * kOne;
      FSBuildPathProcs pp = ScanConvPathProcs(0x2000);
      for (long ft = 0; ft < face->num_glyphs; ++ft) {
        char name[128] = {};
        FT_Get_Glyph_Name(face, (FT_UInt)ft, name, sizeof name);
        QSInt32 g = FSGlyphNameFind(&font.font->names, name, -1);
        ASSERT_GE(g, 0) << name;
        ASSERT_EQ(FT_Load_Glyph(face, (FT_UInt)ft, FT_LOAD_NO_HINTING | FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
        const FT_Bitmap &fb = face->glyph->bitmap;
        ASSERT_EQ(fb.pixel_mode, FT_PIXEL_MODE_MONO);
        src.requestedIndex = g;
        FSGlyphMetrics m{};
        QSFixed bbox[4] = {};
        FSGlyphRequest req{buffers, &m, bbox, {0, 0}};
        Image img;
        if (builder) {
          QSInt32 r = FSBuilderBitmap(inst, &procs, &src, &req, nullptr, &img.im, &client);
          if (r == FSBuildPending) r = FSBuilderResult(inst);
          ASSERT_EQ(r, 0) << name;
        } else {
          ScanConvSetPool(&poolBuf);
          ScanConvBegin(&begin);
          QSInt32 r = FSBuilderOutline(inst, &procs, &src, &req, &pp, 0, &client);
          if (r == FSBuildPending) r = FSBuilderResult(inst);
          ASSERT_EQ(r, 0) << name;
          QSFixed box[4];
          ASSERT_EQ(ScanConvFinish(&img.im, box, &procs, nullptr), 0) << name;
        }
        Bits bits;
        if (img.im.wordCount > 0) {
          ASSERT_EQ(RunImageToBitmap(&img.im, &bits.bm, GrowBits, 1, nullptr), 0);
        }
        // FreeType row j holds device row top - 1 - j.
        auto theirs = [&](int x, int y) {
          int i = x - face->glyph->bitmap_left, j = face->glyph->bitmap_top - 1 - y;
          if (i < 0 || j < 0 || i >= (int)fb.width || j >= (int)fb.rows) return false;
          return ((fb.buffer[j * fb.pitch + (i >> 3)] >> (7 - (i & 7))) & 1) != 0;
        };
        int x0 = std::min<int>(img.im.xMin, face->glyph->bitmap_left);
        int x1 = std::max<int>(img.im.xMax, face->glyph->bitmap_left + (int)fb.width);
        int y0 = std::min<int>(img.im.yMin, face->glyph->bitmap_top - (int)fb.rows);
        int y1 = std::max<int>(img.im.yMax, face->glyph->bitmap_top);
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) {
            bool a = img.im.wordCount > 0 && bits.Lit(x, y), b = theirs(x, y);
            tally[si].lit += a || b;
            tally[si].differing += a != b;
          }
      }
      for (FSBuffer &b : buffers) std::free(b.data);
      FSBuilderDisposeInstance(inst, &procs, &client);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  for (size_t si = 0; si < std::size(sizes); ++si) {
    double share = tally[si].lit ? (double)tally[si].differing / (double)tally[si].lit : 1.0;
    SCOPED_TRACE(sizes[si].size);
    std::printf("%3d pixels per em: %.4f of %ld pixels differ\n", sizes[si].size, share, tally[si].lit);
    EXPECT_GT(tally[si].lit, 1000);
    EXPECT_LT(share, sizes[si].bound);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, RasterOracle, testing::Values(Road::ByHand, Road::Builder),
                         [](const testing::TestParamInfo<Road> &i) {
                           return std::string(i.param == Road::Builder ? "Builder" : "ByHand");
                         });

}  // namespace
