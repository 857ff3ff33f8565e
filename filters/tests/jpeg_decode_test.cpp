#include <gtest/gtest.h>

#include "jpeg_test_util.h"

using namespace jpegtest;

namespace {

#define SKIP_WITHOUT_TOOLS()  \
  do {                        \
    QS_REQUIRE_TOOL("cjpeg"); \
    QS_REQUIRE_TOOL("djpeg"); \
  } while (0)

// Compresses the image with cjpeg and the given options.
Bytes CJpeg(const Image &img, const std::string &options, const std::string &tag) {
  const auto in = TempDir() / (tag + (img.comps == 1 ? ".pgm" : ".ppm"));
  const auto out = TempDir() / (tag + ".jpg");
  WritePnm(in, img);
  if (!RunTool("cjpeg " + options + " -outfile " + out.string() + " " + in.string())) return {};
  return ReadFile(out);
}

// The reference decoding: replicating upsampling, accurate integer transform.
bool DJpeg(const Bytes &jpeg, const std::string &tag, Image *img) {
  const auto in = TempDir() / (tag + "_ref.jpg");
  const auto out = TempDir() / (tag + "_ref.pnm");
  WriteFile(in, jpeg);
  if (!RunTool("djpeg -nosmooth -dct int -pnm -outfile " + out.string() + " " + in.string())) return false;
  return ReadPnm(out, img);
}

struct ToolCase {
  const char *tag;
  int width, height, comps;
  const char *options;
};

const ToolCase kToolCases[] = {
    {"gray", 64, 48, 1, "-grayscale"},
    {"grayodd", 37, 21, 1, "-grayscale -quality 90"},
    {"rgb444", 67, 45, 3, "-sample 1x1"},
    {"rgb422", 61, 37, 3, "-sample 2x1"},
    {"rgb420", 53, 29, 3, "-sample 2x2"},
    {"rgb12", 40, 35, 3, "-sample 1x2"},
    {"rst420rows", 70, 50, 3, "-sample 2x2 -restart 1"},
    {"rstblocks", 45, 33, 3, "-sample 2x1 -restart 3B"},
    {"grayrst", 50, 17, 1, "-grayscale -restart 1B"},
    {"width1", 1, 9, 3, "-sample 2x2"},
    {"height1", 23, 1, 3, "-sample 2x2"},
    {"optimized", 90, 70, 3, "-sample 2x2 -optimize -quality 95"},
    {"lowq", 48, 40, 3, "-quality 10"},
};

TEST(JpegDecode, MatchesReferenceDecoderOnToolFiles) {
  SKIP_WITHOUT_TOOLS();
  for (const ToolCase &tc : kToolCases) {
    SCOPED_TRACE(tc.tag);
    const Image src = MakeImage(tc.width, tc.height, tc.comps);
    const Bytes jpeg = CJpeg(src, tc.options, tc.tag);
    ASSERT_FALSE(jpeg.empty());
    Image ref;
    ASSERT_TRUE(DJpeg(jpeg, tc.tag, &ref));
    const DecodeResult got = Decode(jpeg);
    ASSERT_EQ(got.code, 0u);
    EXPECT_EQ(got.rows, tc.height);
    EXPECT_EQ(got.rowBytes, tc.width * tc.comps);
    EXPECT_LE(MaxDiff(got.image, ref), 2);
    // A source that hands out odd-sized blocks decodes alike.
    const DecodeResult blocks = Decode(jpeg, DCTTransformNotGiven, 7);
    ASSERT_EQ(blocks.code, 0u);
    EXPECT_EQ(blocks.image.pixels, got.image.pixels);
  }
}

// With replicated chroma and the accurate integer transform our samples are
// the reference decoder's, exactly: wide images run the vector paths over
// many blocks and pixel groups, and every sampling the fast row paths take.
TEST(JpegDecode, EqualsReferenceDecoderExactly) {
  SKIP_WITHOUT_TOOLS();
  const ToolCase cases[] = {
      {"xgray", 203, 41, 1, "-grayscale -quality 97"},
      {"x444", 203, 41, 3, "-sample 1x1 -quality 97"},
      {"x422", 211, 37, 3, "-sample 2x1"},
      {"x420", 230, 45, 3, "-sample 2x2 -quality 100"},
      {"x420low", 197, 33, 3, "-sample 2x2 -quality 5"},
  };
  for (const ToolCase &tc : cases) {
    SCOPED_TRACE(tc.tag);
    const Bytes jpeg = CJpeg(MakeImage(tc.width, tc.height, tc.comps), tc.options, tc.tag);
    ASSERT_FALSE(jpeg.empty());
    Image ref;
    ASSERT_TRUE(DJpeg(jpeg, tc.tag, &ref));
    const DecodeResult got = Decode(jpeg);
    ASSERT_EQ(got.code, 0u);
    EXPECT_EQ(MaxDiff(got.image, ref), 0);
  }
}

TEST(JpegDecode, RefusesProgressiveAndTwelveBitFiles) {
  SKIP_WITHOUT_TOOLS();
  const Image src = MakeImage(32, 32, 3);
  const Bytes progressive = CJpeg(src, "-progressive", "prog");
  ASSERT_FALSE(progressive.empty());
  DecodeResult r = Decode(progressive);
  EXPECT_EQ(r.code, QSErrDCTCodec);
  EXPECT_EQ(r.rows, 0);

  // A 12-bit frame: the precision byte of an otherwise good file.
  Bytes twelve = CJpeg(src, "", "twelve");
  for (size_t i = 0; i + 4 < twelve.size(); i++)
    if (twelve[i] == 0xFF && twelve[i + 1] == 0xC0) {
      twelve[i + 4] = 12;
      break;
    }
  r = Decode(twelve);
  EXPECT_EQ(r.code, QSErrDCTCodec);
  EXPECT_EQ(r.rows, 0);
}

TEST(JpegDecode, TruncatedDataGivesCompleteRowsThenError) {
  SKIP_WITHOUT_TOOLS();
  const Image src = MakeImage(64, 64, 3);
  const Bytes jpeg = CJpeg(src, "-sample 2x2", "trunc");
  Image ref;
  ASSERT_TRUE(DJpeg(jpeg, "trunc", &ref));
  const DecodeResult full = Decode(jpeg);
  ASSERT_EQ(full.code, 0u);
  // Cut inside the entropy data of the last MCU row (16 lines each).
  const Bytes cut(jpeg.begin(), jpeg.begin() + (long)(jpeg.size() - 200));
  const DecodeResult r = Decode(cut);
  EXPECT_EQ(r.code, QSErrDCTCodec);
  EXPECT_EQ(r.rows % 16, 0);
  EXPECT_GE(r.rows, 16);
  EXPECT_LT(r.rows, 64);
  for (int y = 0; y < r.rows; y++)
    for (int x = 0; x < 64; x++)
      for (int c = 0; c < 3; c++) ASSERT_LE(std::abs(r.image.at(x, y, c) - ref.at(x, y, c)), 2);
}

// ---- hand-made files ----

// A tiny baseline file builder: segments are spelled out by the test.
struct JpegBuilder {
  Bytes b;
  void Marker(int m) {
    b.push_back(0xFF);
    b.push_back((uint8_t)m);
  }
  void Segment(int m, const Bytes &body) {
    Marker(m);
    const size_t len = body.size() + 2;
    b.push_back((uint8_t)(len >> 8));
    b.push_back((uint8_t)len);
    b.insert(b.end(), body.begin(), body.end());
  }
  void Raw(const Bytes &data) { b.insert(b.end(), data.begin(), data.end()); }
};

// One 8x8 gray block: every DC and AC symbol is 0 with a 1-bit code.
// DHT: one code of length 1 for the value 0.
Bytes OneCodeTable(int classNumber) {
  Bytes t = {(uint8_t)classNumber, 1};
  t.resize(1 + 16, 0);
  t.push_back(0);
  return t;
}

Bytes GrayFile(int width, int height, const Bytes &entropy, int restart = 0) {
  JpegBuilder j;
  j.Marker(0xD8);
  Bytes dqt = {0};
  dqt.resize(65, 1);
  j.Segment(0xDB, dqt);
  j.Segment(0xC0, {8, (uint8_t)(height >> 8), (uint8_t)height, (uint8_t)(width >> 8), (uint8_t)width, 1, 1, 0x11, 0});
  Bytes dht = OneCodeTable(0x00);
  const Bytes ac = OneCodeTable(0x10);
  dht.insert(dht.end(), ac.begin(), ac.end());
  j.Segment(0xC4, dht);
  if (restart) j.Segment(0xDD, {(uint8_t)(restart >> 8), (uint8_t)restart});
  j.Segment(0xDA, {1, 1, 0x00, 0, 63, 0});
  j.Raw(entropy);
  j.Marker(0xD9);
  return j.b;
}

TEST(JpegDecode, HandMadeGrayFileDecodesToMidGray) {
  // Two blocks: DC 0 (bit 0) and EOB (bit 0) each, padded with ones.
  const DecodeResult r = Decode(GrayFile(16, 8, {0x0F}));
  ASSERT_EQ(r.code, 0u);
  EXPECT_EQ(r.rows, 8);
  for (uint8_t v : r.image.pixels) EXPECT_EQ(v, 128);
}

TEST(JpegDecode, RestartMarkersMustComeInOrder) {
  struct Case {
    const char *what;
    Bytes entropy;
    QSErrorCode code;
  };
  const Case cases[] = {
      {"in order", {0x3F, 0xFF, 0xD0, 0x3F, 0xFF, 0xD1, 0x3F}, 0},
      {"junk before a marker", {0x3F, 0x12, 0x34, 0xFF, 0xD0, 0x3F, 0xFF, 0xD1, 0x3F}, 0},
      {"out of order", {0x3F, 0xFF, 0xD1, 0x3F, 0xFF, 0xD0, 0x3F}, QSErrDCTCodec},
      {"other marker", {0x3F, 0xFF, 0xD9, 0x3F, 0xFF, 0xD1, 0x3F}, QSErrDCTCodec},
      {"missing", {0x3F, 0x3F, 0x3F}, QSErrDCTCodec},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Decode(GrayFile(24, 8, c.entropy, 1)).code, c.code);
  }
}

TEST(JpegDecode, HostileHeadersRaiseTheCodecError) {
  const Bytes good = GrayFile(16, 8, {0x0F});
  ASSERT_EQ(Decode(good).code, 0u);
  struct Case {
    const char *what;
    Bytes file;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"no SOI", Bytes(good.begin() + 2, good.end())});
  {
    JpegBuilder j;
    j.Marker(0xD8);
    j.Raw({0xFF, 0xE0, 0x00, 0x01});  // length below 2
    cases.push_back({"segment length 1", j.b});
  }
  {
    JpegBuilder j;
    j.Marker(0xD8);
    j.Raw({0xFF, 0xFE, 0xFF, 0xFF, 1, 2, 3});  // runs past the data
    cases.push_back({"segment past the end", j.b});
  }
  {
    // Two codes of length 1 use the all-ones code.
    JpegBuilder j;
    j.Marker(0xD8);
    Bytes dht = {0x00, 2};
    dht.resize(17, 0);
    dht.push_back(0);
    dht.push_back(1);
    j.Segment(0xC4, dht);
    cases.push_back({"full Huffman table", j.b});
  }
  {
    JpegBuilder j;
    j.Marker(0xD8);
    Bytes dht = {0x10, 0, 0, 0, 0, 0, 0, 0, 200};  // 200 values of length 8
    dht.resize(17, 0);
    dht.resize(17 + 200, 1);
    j.Segment(0xC4, dht);
    cases.push_back({"Huffman table too long", j.b});
  }
  {
    JpegBuilder j;
    j.Marker(0xD8);
    j.Segment(0xC4, OneCodeTable(0x05));
    cases.push_back({"Huffman table number 5", j.b});
  }
  {
    JpegBuilder j;
    j.Marker(0xD8);
    Bytes dqt = {0};
    dqt.resize(65, 1);
    dqt[10] = 0;
    j.Segment(0xDB, dqt);
    cases.push_back({"zero quantizer", j.b});
  }
  {
    JpegBuilder j;
    j.Marker(0xD8);
    j.Segment(0xC0, {8, 0, 8, 0, 0, 1, 1, 0x11, 0});
    cases.push_back({"zero width", j.b});
  }
  {
    JpegBuilder j;
    j.Marker(0xD8);
    j.Segment(0xC0, {8, 0, 8, 0, 8, 5, 1, 0x11, 0});
    cases.push_back({"five components", j.b});
  }
  {
    JpegBuilder j;
    j.Marker(0xD8);
    j.Segment(0xC0, {8, 0, 8, 0, 8, 3, 1, 0x11, 0});
    cases.push_back({"frame shorter than its components", j.b});
  }
  // The small gray file with bytes from `at` on after its first `marker`
  // replaced.
  const auto patched = [](uint8_t marker, size_t at, const Bytes &with) {
    Bytes f = GrayFile(16, 8, {0x0F});
    for (size_t i = 0; i + at + with.size() <= f.size(); i++)
      if (f[i] == 0xFF && f[i + 1] == marker) {
        std::copy(with.begin(), with.end(), f.begin() + static_cast<long>(i + at));
        break;
      }
    return f;
  };
  // 65535 x 65535 gray: far beyond a row the filter can hand out.
  cases.push_back({"absurd size", patched(0xC0, 5, {0xFF, 0xFF, 0xFF, 0xFF})});
  cases.push_back({"sampling 0", patched(0xC0, 11, {0x00})});
  cases.push_back({"unknown scan component", patched(0xDA, 5, {7})});  // a component the frame lacks
  {
    JpegBuilder j;
    j.Marker(0xD8);
    j.Segment(0xC0, {8, 0, 8, 0, 8, 1, 1, 0x11, 0});
    j.Segment(0xDA, {1, 1, 0x00, 0, 63, 0});
    cases.push_back({"scan before tables", j.b});
  }
  {
    Bytes f = GrayFile(16, 8, {0x0F});
    f.resize(f.size() - 3);  // entropy data end inside the first row
    cases.push_back({"data end inside the image", f});
  }
  {
    JpegBuilder j;
    j.Marker(0xD8);
    j.Marker(0xCC);  // arithmetic conditioning
    cases.push_back({"DAC", j.b});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const DecodeResult r = Decode(c.file);
    EXPECT_EQ(r.code, QSErrDCTCodec);
    EXPECT_EQ(r.rows, 0);
  }
}

TEST(JpegDecode, DamagedFilesNeverCrash) {
  // Byte damage at many places of a real file must end in rows or the
  // codec error; the sanitizers watch the buffers.
  Bytes base;
  const Image src = MakeImage(40, 24, 3);
  DCTParams p = Params(40, 24, 3);
  p.hSamples[0] = 2;
  p.vSamples[0] = 2;
  ASSERT_EQ(Encode(p, src, &base), 0u);
  uint32_t seed = 12345;
  auto rnd = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 400; round++) {
    Bytes f = base;
    const int hits = 1 + (int)(rnd() % 4);
    for (int h = 0; h < hits; h++) f[rnd() % f.size()] = (uint8_t)rnd();
    if (round % 5 == 0) f.resize(rnd() % f.size());
    const DecodeResult r = Decode(f);
    EXPECT_TRUE(r.code == 0 || r.code == QSErrDCTCodec) << std::hex << r.code;
    EXPECT_LE(r.rows, 65535);
    // Reading the source ahead in blocks changes nothing.
    const DecodeResult blocks = Decode(f, DCTTransformNotGiven, 1 + rnd() % 64);
    EXPECT_EQ(blocks.code, r.code);
    EXPECT_EQ(blocks.rows, r.rows);
    EXPECT_EQ(blocks.image.pixels, r.image.pixels);
  }
}

}  // namespace
