/*
 * Encodes generated images and judges the JPEG stream from several sides. Round trips go through
 * the project's own decoder and, where the tool is present, through djpeg, with PSNR and largest
 * sample difference as measures. Parse splits the stream's header into segments, from which the
 * small readers take quantizers and Huffman counts to show which tables the encoder picked.
 * Further tests feed bad parameters, too few rows or a sink that refuses data, and the last ones
 * call the Huffman code builder directly.
 */
#include <gtest/gtest.h>

#include "jpeg_test_util.h"

using namespace jpegtest;

namespace {

// Segments of a JPEG stream up to SOS, by marker.
struct Parsed {
  // Marker code and body in stream order, the body without the two length bytes.
  std::vector<std::pair<int, Bytes>> segments;
  bool endsWithEOI = false;
  // Gives the first match only, or null. The pointer leads into `segments`, so it is valid only
  // while this object lives unchanged.
  const Bytes *Find(int marker) const {
    for (const auto &s : segments)
      if (s.first == marker) return &s.second;
    return nullptr;
  }
};

// Starts behind the two SOI bytes. A segment's length counts its own two bytes but not the marker,
// so a 67-byte DQT yields a 65-byte body and the next marker lies 2 + 67 bytes on.
Parsed Parse(const Bytes &b) {
  Parsed p;
  size_t i = 2;
  while (i + 4 <= b.size() && b[i] == 0xFF) {
    const int m = b[i + 1];
    const size_t len = (size_t)b[i + 2] << 8 | b[i + 3];
    p.segments.push_back({m, Bytes(b.begin() + (long)i + 4, b.begin() + (long)(i + 2 + len))});
    i += 2 + len;
    // Entropy-coded data follows the SOS header and has no segment structure, so the walk ends
    // here.
    if (m == 0xDA) break;
  }
  p.endsWithEOI = b.size() >= 2 && b[b.size() - 2] == 0xFF && b[b.size() - 1] == 0xD9;
  return p;
}

// The file names come from the tag, so cases need distinct tags to keep their files apart.
// Smoothing is off so that djpeg replicates chroma samples, which makes its output comparable
// sample by sample.
bool DJpegFile(const Bytes &jpeg, const std::string &tag, Image *img) {
  const auto in = TempDir() / (tag + "_enc.jpg");
  const auto out = TempDir() / (tag + "_enc.pnm");
  WriteFile(in, jpeg);
  if (!RunTool("djpeg -nosmooth -dct int -pnm -outfile " + out.string() + " " + in.string())) return false;
  return ReadPnm(out, img);
}

struct EncodeCase {
  const char *tag;
  int width, height, colors;
  int h[3], v[3];  // sampling of the first three components
  // 16.16 fixed point: 0x0CCC is about 0.05 and 0x20000 is 2.0.
  QSFixed q;
  // Lowest accepted PSNR in dB against the source; the floors drop as chroma is sampled more
  // coarsely.
  double minPsnr;
  bool judge;  // djpeg decodes it (whole sampling ratios only)
};

const EncodeCase kEncodeCases[] = {
    {"gray", 64, 48, 1, {1}, {1}, DCTDefaultQFactor, 33, true},
    {"rgb", 96, 64, 3, {1, 1, 1}, {1, 1, 1}, DCTDefaultQFactor, 30, true},
    {"rgb420odd", 53, 37, 3, {2, 1, 1}, {2, 1, 1}, DCTDefaultQFactor, 24, true},
    {"rgb422", 41, 19, 3, {2, 1, 1}, {1, 1, 1}, DCTDefaultQFactor, 24, true},
    {"rgb12", 33, 27, 3, {1, 1, 1}, {2, 1, 1}, DCTDefaultQFactor, 24, true},
    {"rgb41", 70, 20, 3, {4, 1, 1}, {1, 1, 1}, DCTDefaultQFactor, 21, true},
    {"rgb14", 20, 70, 3, {1, 1, 1}, {4, 1, 1}, DCTDefaultQFactor, 21, true},
    {"rgb31", 50, 20, 3, {3, 1, 1}, {1, 1, 1}, DCTDefaultQFactor, 21, true},
    {"rgb13", 20, 50, 3, {1, 1, 1}, {3, 1, 1}, DCTDefaultQFactor, 21, true},
    {"mixed", 45, 35, 3, {2, 2, 1}, {2, 1, 1}, DCTDefaultQFactor, 24, true},
    {"thirds", 47, 29, 3, {3, 2, 1}, {1, 1, 1}, DCTDefaultQFactor, 21, false},
    {"verticalthirds", 29, 47, 3, {1, 1, 1}, {3, 2, 1}, DCTDefaultQFactor, 21, false},
    {"quarters", 29, 47, 3, {1, 1, 1}, {4, 3, 1}, DCTDefaultQFactor, 21, false},
    {"finest", 40, 40, 3, {1, 1, 1}, {1, 1, 1}, 0x0CCC, 34, true},
    {"coarsest", 40, 40, 3, {1, 1, 1}, {1, 1, 1}, 0x20000, 20, true},
    {"tiny", 1, 1, 3, {2, 1, 1}, {2, 1, 1}, DCTDefaultQFactor, 30, true},
    {"twocolors", 30, 30, 2, {1, 1}, {1, 1}, DCTDefaultQFactor, 24, false},
};

TEST(JpegEncode, OutputDecodesWithOurDecoderAndDjpeg) {
  // Without djpeg the cases still run against the project's own decoder; only the cross-check is
  // skipped.
  const bool tools = qstest::RequireTool("djpeg");
  for (const EncodeCase &ec : kEncodeCases) {
    SCOPED_TRACE(ec.tag);
    const Image src = MakeImage(ec.width, ec.height, ec.colors);
    DCTParams p = Params(ec.width, ec.height, ec.colors, ec.q);
    for (int i = 0; i < ec.colors && i < 3; i++) {
      p.hSamples[i] = (QSInt16)ec.h[i];
      p.vSamples[i] = (QSInt16)ec.v[i];
    }
    Bytes jpeg;
    ASSERT_EQ(Encode(p, src, &jpeg), 0u);
    EXPECT_TRUE(Parse(jpeg).endsWithEOI);
    const DecodeResult ours = Decode(jpeg);
    ASSERT_EQ(ours.code, 0u);
    ASSERT_EQ(ours.rows, ec.height);
    const double psnr = Psnr(ours.image, src);
    // This bounds the loss against the source, while the djpeg comparison below sets two decoders
    // of the same stream side by side and so leaves room for rounding only.
    EXPECT_GE(psnr, ec.minPsnr);
    if (!tools || !ec.judge) continue;
    Image ref;
    ASSERT_TRUE(DJpegFile(jpeg, ec.tag, &ref));
    EXPECT_LE(MaxDiff(ours.image, ref), 2);
  }
}

TEST(JpegEncode, NaturalImageAtDefaultQuality) {
  // The figure worth knowing: a 256 x 192 gradient with shapes.
  const Image src = MakeImage(256, 192, 3, 7);
  Bytes jpeg;
  ASSERT_EQ(Encode(Params(256, 192, 3), src, &jpeg), 0u);
  const DecodeResult ours = Decode(jpeg);
  ASSERT_EQ(ours.code, 0u);
  const double psnr = Psnr(ours.image, src);
  printf("  default QFactor on 256x192 RGB: PSNR %.2f dB, %zu bytes (%.2f bits/pixel)\n", psnr, jpeg.size(),
         jpeg.size() * 8.0 / (256 * 192));
  EXPECT_GE(psnr, 34.0);
}

// Reads a DQT body as 65-byte entries, a table number and 64 one-byte values, with k counting in
// written (zigzag) order. Only the first DQT segment is searched; a missing table gives -1, which
// no expected quantizer equals.
int Quantizer(const Parsed &p, int table, int k) {
  const Bytes *dqt = p.Find(0xDB);
  for (size_t i = 0; dqt && i + 65 <= dqt->size(); i += 65)
    if ((*dqt)[i] == table) return (*dqt)[i + 1 + k];
  return -1;
}

int QuantTableCount(const Parsed &p) {
  const Bytes *dqt = p.Find(0xDB);
  return dqt ? (int)dqt->size() / 65 : 0;
}

// The 16 counts of the Huffman table with the given class/number byte.
Bytes HuffmanCounts(const Parsed &p, int classNumber) {
  // Entries vary in size: a class/number byte, 16 counts, then as many values as the counts add up
  // to. A DC table with 12 values thus takes 17 + 12 = 29 bytes, and the sum is needed to find the
  // next entry.
  const Bytes *dht = p.Find(0xC4);
  for (size_t i = 0; dht && i + 17 <= dht->size();) {
    int total = 0;
    for (int l = 0; l < 16; l++) total += (*dht)[i + 1 + l];
    if ((*dht)[i] == classNumber) return Bytes(dht->begin() + (long)i + 1, dht->begin() + (long)i + 17);
    i += 17 + total;
  }
  return {};
}

Bytes BuiltinCounts(bool dc, int number) {
  const uint8_t *c = dc ? DCTBuiltinDCCounts(number) : DCTBuiltinACCounts(number);
  return Bytes(c, c + 16);
}

TEST(JpegEncode, QualityFactorChoosesTables) {
  struct Case {
    const char *what;
    int width, height, colors;
    QSFixed q;
    // Number of the built-in Huffman set for luminance; chrominance uses the next one, so 4 here
    // means 4 and 5.
    int huffSet;
    int quantTables;
    int lum0, lum1;  // first two written luminance quantizers
    int largest;     // largest written quantizer (softened where the limit is low)
  };
  const Case cases[] = {
      // 16 x 0.38 = 6.08 and 11 x 0.38 = 4.2
      // 103 x 0.38 = 39, softened to 39 x 0.75 = 29
      {"default colour", 16, 16, 3, DCTDefaultQFactor, 4, 2, 6, 4, 29},
      {"default gray", 16, 16, 1, DCTDefaultQFactor, 4, 1, 6, 4, 29},
      // 0.05 is raised to 0.0966: 16 -> 2, 11 -> 1
      {"finest", 16, 16, 3, 0x0CCC, 6, 2, 2, 1, 10},
      // 2.0 is lowered to 1.4; DC 16 + (16 x 0.4 + 1) / 2 = 19; the largest
      // quantizer 93 softened to 70.
      {"coarsest", 16, 16, 3, 0x20000, 2, 2, 19, 15, 70},
      {"large", 1300, 10, 1, DCTDefaultQFactor, 4, 1, 6, 4, 29},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Image src = MakeImage(c.width, c.height, c.colors);
    Bytes jpeg;
    ASSERT_EQ(Encode(Params(c.width, c.height, c.colors, c.q), src, &jpeg), 0u);
    const Parsed p = Parse(jpeg);
    EXPECT_EQ(QuantTableCount(p), c.quantTables);
    EXPECT_EQ(Quantizer(p, 0, 0), c.lum0);
    EXPECT_EQ(Quantizer(p, 0, 1), c.lum1);
    // Runs over both tables where there are two. A missing table would read as -1 and leave the
    // maximum alone, which is why the table count is checked separately.
    int largest = 0;
    for (int t = 0; t < c.quantTables; t++)
      for (int k = 0; k < 64; k++) largest = std::max(largest, Quantizer(p, t, k));
    EXPECT_EQ(largest, c.largest);
    EXPECT_EQ(HuffmanCounts(p, 0x00), BuiltinCounts(true, c.huffSet));
    EXPECT_EQ(HuffmanCounts(p, 0x10), BuiltinCounts(false, c.huffSet));
    // Class/number bytes 0x01 and 0x11 are the DC and AC tables of the second pair, which a gray
    // image must not carry.
    if (c.quantTables == 2) {
      EXPECT_EQ(HuffmanCounts(p, 0x01), BuiltinCounts(true, c.huffSet + 1));
      EXPECT_EQ(HuffmanCounts(p, 0x11), BuiltinCounts(false, c.huffSet + 1));
    } else {
      EXPECT_TRUE(HuffmanCounts(p, 0x01).empty());
    }
  }
  // Large images use the large luminance table: its fourth entry is 17.
  const Image wide = MakeImage(1300, 10, 1);
  Bytes a, b;
  // A factor of 0x10000 is 1.0, so the table entries show unscaled. Widths 1300 and 1299 pin the
  // boundary: the first gets the large table, the second does not.
  ASSERT_EQ(Encode(Params(1300, 10, 1, 0x10000), wide, &a), 0u);
  ASSERT_EQ(Encode(Params(1299, 10, 1, 0x10000), MakeImage(1299, 10, 1), &b), 0u);
  EXPECT_EQ(Quantizer(Parse(a), 0, 3), 17);
  EXPECT_EQ(Quantizer(Parse(b), 0, 3), 11);
}

TEST(JpegEncode, SubsampledColourUsesOneRestartPerMcuRow) {
  const Image src = MakeImage(50, 40, 3);
  DCTParams p = Params(50, 40, 3);
  p.hSamples[0] = 2;
  p.vSamples[0] = 2;
  Bytes jpeg;
  ASSERT_EQ(Encode(p, src, &jpeg), 0u);
  const Parsed parsed = Parse(jpeg);
  const Bytes *dri = parsed.Find(0xDD);
  ASSERT_NE(dri, nullptr);
  // Luminance sampled 2x2 makes an MCU 16 x 16 pixels, so 50 columns need 4 MCUs and the restart
  // interval spans one MCU row.
  EXPECT_EQ(((*dri)[0] << 8) | (*dri)[1], 4);  // ceil(50 / 16)
  EXPECT_EQ(QuantTableCount(parsed), 2);
  const Bytes *sof = parsed.Find(0xC0);
  ASSERT_NE(sof, nullptr);
  // The frame body holds 6 bytes (precision, height, width, component count) and then 3 per
  // component, with the sampling byte second: index 7 for the first component, 10 for the second.
  EXPECT_EQ((*sof)[7], 0x22);
  EXPECT_EQ((*sof)[10], 0x11);
  // Chrominance of a subsampled image: the subsampled table, 17,15,15,...
  EXPECT_EQ(Quantizer(parsed, 1, 1), (15 * DCTDefaultQFactor + 0x8000) >> 16);
  // Three MCU rows: RST0 and RST1 between them.
  int restarts = 0;
  // Inside entropy data an 0xFF byte is followed by a stuffed zero, so these pairs there are real
  // restart markers. The 40 rows make three MCU rows, and no marker follows the last.
  for (size_t i = 0; i + 1 < jpeg.size(); i++)
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) restarts++;
  EXPECT_EQ(restarts, 2);
}

TEST(JpegEncode, RefusesBadParameters) {
  struct Case {
    const char *what;
    // Sampling of the first component, then the horizontal sampling of the second. The 3 x 3 case
    // totals 9 + 1 + 1 = 11 blocks, above the 10 that baseline JPEG allows in an MCU.
    int width, height, colors, h0, v0, h1;
  };
  const Case cases[] = {
      {"no columns", 0, 8, 3, 1, 1, 1},    {"no rows", 8, 0, 3, 1, 1, 1},          {"five colours", 8, 8, 5, 1, 1, 1},
      {"no colours", 8, 8, 0, 1, 1, 1},    {"sampling 0", 8, 8, 3, 0, 1, 1},       {"sampling 5", 8, 8, 3, 5, 1, 1},
      {"eleven blocks", 8, 8, 3, 3, 3, 1}, {"row too long", 11000, 8, 3, 1, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DCTParams p = Params(c.width, c.height, c.colors);
    p.hSamples[0] = (QSInt16)c.h0;
    p.vSamples[0] = (QSInt16)c.v0;
    p.hSamples[1] = (QSInt16)c.h1;
    Image none;
    Bytes out;
    // No rows are passed, so the error must come from the parameters, and it must come before a
    // byte is written.
    EXPECT_EQ(Encode(p, none, &out, 0), QSErrDCTCodec);
    EXPECT_TRUE(out.empty());
  }
}

TEST(JpegEncode, FewerRowsLeaveTheImageWithoutEnd) {
  const Image src = MakeImage(24, 24, 1);
  Bytes jpeg;
  // Only 20 of the 24 rows are supplied, so the image stays incomplete and its decoding has to
  // fail as well.
  ASSERT_EQ(Encode(Params(24, 24, 1), src, &jpeg, 20), 0u);
  EXPECT_FALSE(Parse(jpeg).endsWithEOI);
  EXPECT_EQ(Decode(jpeg).code, QSErrDCTCodec);
}

TEST(JpegEncode, RefusedWritesBelowRaiseTheCodecError) {
  const Image src = MakeImage(64, 64, 3);
  MemorySink sink;
  // Less than the two quantizer tables of a colour file (2 x 65 = 130 bytes), so the refusal
  // doesn't depend on the picture.
  sink.limit = 100;
  auto *codec = static_cast<DCTCodecState *>(calloc(1, sizeof(DCTCodecState)));
  const DCTParams p = Params(64, 64, 3);
  const QSErrorCode code = QSTry([&] {
    DCTEncoderInit(codec, &p, DCTSink{MemorySink::Write, &sink});
    for (int y = 0; y < 64; y++) DCTEncodeRow(codec, src.pixels.data() + (size_t)y * 64 * 3);
  });
  // Allocated before QSTry and released after it, so the codec is freed even though the raise
  // leaves the block early.
  DCTCodecRelease(codec);
  free(codec);
  EXPECT_EQ(code, QSErrDCTCodec);
}

TEST(JpegEncode, BuiltinHuffmanTablesAreComplete) {
  for (int n = 2; n <= 7; n++) {
    SCOPED_TRACE(n);
    uint8_t values[162];
    const int count = DCTBuiltinACValues(n, values);
    int total = 0;
    for (int l = 0; l < 16; l++) total += DCTBuiltinACCounts(n)[l];
    EXPECT_EQ(total, count);
    // Sets 2 and 3 hold fewer symbols; the others have the full 162, which is 16 zero runs x 10
    // sizes plus the two special symbols.
    EXPECT_EQ(count, n == 2 ? 114 : n == 3 ? 111 : 162);
    DCTCodecState codec{};
    uint8_t lengths[256];
    uint16_t codes[256];
    EXPECT_EQ(QSTry([&] { DCTBuildHuffmanCodes(&codec, DCTBuiltinACCounts(n), lengths, codes, 162); }), 0u);
    EXPECT_EQ(QSTry([&] { DCTBuildHuffmanCodes(&codec, DCTBuiltinDCCounts(n), lengths, codes, 12); }), 0u);
    bool seen[256] = {};
    for (int i = 0; i < count; i++) {
      EXPECT_FALSE(seen[values[i]]);
      seen[values[i]] = true;
    }
    // End of block and the run of 16 zeros must have codes in the shortened sets too, or some
    // blocks could not be written.
    EXPECT_TRUE(seen[0x00] && seen[0xF0]);
  }
}

TEST(JpegHuffman, BuildsCanonicalCodesAndRefusesBadCounts) {
  DCTCodecState codec{};
  uint8_t lengths[256];
  uint16_t codes[256];
  // Codes count up within a length and shift left by one for the next: after 01 comes (1 + 1) x 2
  // = 100 in binary. 111 stays unused, as JPEG reserves the all-ones code.
  const uint8_t counts[16] = {0, 2, 3};  // 00 01 | 100 101 110
  ASSERT_EQ(QSTry([&] { DCTBuildHuffmanCodes(&codec, counts, lengths, codes, 12); }), 0u);
  const uint16_t want[5] = {0, 1, 4, 5, 6};
  for (int i = 0; i < 5; i++) EXPECT_EQ(codes[i], want[i]);
  EXPECT_EQ(lengths[4], 3);

  const uint8_t allOnes[16] = {0, 4};        // uses 11
  const uint8_t overCommitted[16] = {1, 3};  // 0 | 10 11 and one more
  const uint8_t tooMany[16] = {0, 0, 7, 6};  // 13 values, DC limit is 12
  // Each array breaks one rule: the reserved all-ones code, more codes than the length has room
  // for, or more values than the limit passed in.
  for (const uint8_t *bad : {allOnes, overCommitted, tooMany})
    EXPECT_EQ(QSTry([&] { DCTBuildHuffmanCodes(&codec, bad, lengths, codes, 12); }), QSErrDCTCodec);
}

}  // namespace
