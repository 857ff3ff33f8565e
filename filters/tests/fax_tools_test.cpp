// Fax data judged by outside tools: netpbm's pbmtog3/g3topbm and libtiff's
// tiffcp/tifftopnm code and decode the same images as the codec.
#include <gtest/gtest.h>

#include "fax_test_util.h"

using namespace faxtest;

namespace {

struct Shape {
  int width, height;
  uint32_t seed;
};
const Shape kShapes[] = {{37, 23, 101}, {1728, 40, 102}, {2600, 9, 103}, {5200, 5, 104}};

#ifndef _WIN32
std::vector<uint8_t> Bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The strip of a one-strip TIFF, bits most significant first.
bool TiffStrip(const std::string &file, std::vector<uint8_t> *strip) {
  TiffInfo info;
  if (!ReadTiff(file, &info)) return false;
  strip->assign(file.begin() + info.stripOffsets[0], file.begin() + info.stripOffsets[0] + info.stripCounts[0]);
  if (info.fillOrder == 2)
    for (uint8_t &b : *strip) {
      uint8_t r = 0;
      for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
      b = r;
    }
  return true;
}
#endif

}  // namespace

TEST(FaxTools, DecodesWhatNetpbmAndLibtiffCoded) {
  for (const char *tool : {"pbmtog3", "pamtotiff", "tiffcp"}) QS_REQUIRE_TOOL(tool);
#ifndef _WIN32
  TempFolder dir("qs_fax");
  struct Coding {
    const char *name;
    bool tiff;            // else pbmtog3
    const char *options;  // pbmtog3 options, or tiffcp's -c value
    int k;
    bool eol, align, rows;
  } codings[] = {
      {"pbmtog3", false, "", 0, false, false, false},
      {"pbmtog3 eol", false, "", 0, true, false, false},
      {"pbmtog3 align8", false, "-align8", 0, true, true, false},
      {"tiff g3", true, "g3", 0, true, false, true},
      {"tiff g3 2d", true, "g3:2d", 2, true, false, true},
      {"tiff g3 2d fill", true, "g3:2d:fill", 4, true, true, true},
      {"tiff g4", true, "g4", -1, false, false, true},
  };
  for (const Shape &s : kShapes) {
    const Bitmap bm = MakeBitmap(s.width, s.height, s.seed);
    ASSERT_TRUE(qstest::WriteWholeFile(dir.Path("in.pbm"), ToPBM(bm)));
    ASSERT_EQ(RunTool("pamtotiff -miniswhite -none '" + dir.Path("in.pbm") + "' > '" + dir.Path("in.tif") + "'"), 0);
    for (const Coding &c : codings) {
      SCOPED_TRACE(testing::Message() << c.name << " " << s.width << "x" << s.height);
      std::vector<uint8_t> coded;
      if (c.tiff) {
        ASSERT_EQ(RunTool(std::string("tiffcp -c ") + c.options + " -r 1000000 '" + dir.Path("in.tif") + "' '" +
                          dir.Path("out.tif") + "'"),
                  0);
        ASSERT_TRUE(TiffStrip(dir.Read("out.tif"), &coded));
      } else {
        ASSERT_EQ(RunTool(std::string("pbmtog3 -nofixedwidth ") + c.options + " '" + dir.Path("in.pbm") + "' > '" +
                          dir.Path("out.g3") + "'"),
                  0);
        coded = Bytes(dir.Read("out.g3"));
      }
      CCITTParams p = Params(c.k, s.width, c.rows ? s.height : 0);
      p.EndOfLine = c.eol;
      p.EncodedByteAlign = c.align;
      p.BlackIs1 = 1;
      const Decoded d = DecodeCore(p, coded, 64);
      EXPECT_FALSE(d.damaged);
      ASSERT_EQ(d.rows.size(), static_cast<size_t>(s.height));
      EXPECT_EQ(Join(d.rows), bm.bits);
    }
  }
#endif
}

TEST(FaxTools, LibtiffAndNetpbmDecodeWhatTheEncoderWrote) {
  for (const char *tool : {"tifftopnm", "g3topbm"}) QS_REQUIRE_TOOL(tool);
#ifndef _WIN32
  TempFolder dir("qs_fax");
  struct Coding {
    const char *name;
    int k;
    bool eol, align, eob;
    int compression;  // TIFF compression; 0: a raw G3 file for g3topbm
    uint32_t t4options;
  } codings[] = {
      {"K 0 raw G3", 0, true, false, true, 0, 0},
      {"K 0", 0, true, false, true, 3, 0},
      {"K 0 aligned", 0, true, true, true, 3, 4},
      {"K 0 aligned rows", 0, false, true, false, 2, 0},
      {"K 4", 4, true, false, true, 3, 1},
      {"K 4 aligned", 4, true, true, false, 3, 5},
      {"K 1", 1, true, false, false, 3, 1},
      {"K -1", -1, false, false, true, 4, 0},
      {"K -1 without EOFB", -1, false, false, false, 4, 0},
  };
  for (const Shape &s : kShapes) {
    const Bitmap bm = MakeBitmap(s.width, s.height, s.seed);
    for (const Coding &c : codings) {
      SCOPED_TRACE(testing::Message() << c.name << " " << s.width << "x" << s.height);
      CCITTParams p = Params(c.k, s.width);
      p.EndOfLine = c.eol;
      p.EncodedByteAlign = c.align;
      p.EndOfBlock = c.eob;
      const std::vector<uint8_t> coded = EncodeCore(p, CodecRows(bm, false));
      std::string pbm;
      if (c.compression == 0) {
        ASSERT_TRUE(qstest::WriteWholeFile(dir.Path("out.g3"), std::string(coded.begin(), coded.end())));
        ASSERT_EQ(RunTool("g3topbm '" + dir.Path("out.g3") + "' > '" + dir.Path("out.pbm") + "'"), 0);
      } else {
        ASSERT_TRUE(qstest::WriteWholeFile(dir.Path("out.tif"),
                                           MakeTiff(s.width, s.height, c.compression, c.t4options, coded)));
        ASSERT_EQ(RunTool("tifftopnm '" + dir.Path("out.tif") + "' > '" + dir.Path("out.pbm") + "'"), 0);
      }
      Bitmap back;
      ASSERT_TRUE(FromPBM(dir.Read("out.pbm"), &back));
      EXPECT_EQ(back, bm);
    }
  }
#endif
}
