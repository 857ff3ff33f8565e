// Colour transforms chosen by the colour-transform marker (APP14) and by
// the caller, and the extended-syntax forms of the tables.
#include <gtest/gtest.h>

#include "jpeg_test_util.h"

using namespace jpegtest;

namespace {

// Offset of the transform byte of the colour-transform marker, or 0.
size_t TransformByteAt(const Bytes &f) {
  // Starts after SOI and checks two bytes of the identifier as well as the marker. The transform
  // byte lies 15 bytes in: marker 2, length 2, then 11 of the body. A hit is at least 17, so 0 is
  // free to mean not found.
  for (size_t i = 2; i + 16 < f.size(); i++)
    if (f[i] == 0xFF && f[i + 1] == 0xEE && f[i + 4] == 0x41 && f[i + 5] == 0x64) return i + 15;
  return 0;
}

// Cuts out the first APP14 segment and returns the file unchanged if there is none.
Bytes WithoutTransformMarker(const Bytes &f) {
  for (size_t i = 2; i + 4 < f.size(); i++)
    if (f[i] == 0xFF && f[i + 1] == 0xEE) {
      const size_t len = (size_t)f[i + 2] << 8 | f[i + 3];
      Bytes out(f.begin(), f.begin() + (long)i);
      // The length counts its own two bytes but not the marker, so a length of 14 removes 16
      // bytes.
      out.insert(out.end(), f.begin() + (long)(i + 2 + len), f.end());
      return out;
    }
  return f;
}

Bytes EncodeCmyk(const Image &src, bool transform) {
  DCTParams p = Params(src.width, src.height, 4);
  // Replaces what Params resolved, so the caller decides whether the samples are stored as YCCK or
  // as plain CMYK.
  p.colorTransform = transform ? 1 : 0;
  Bytes out;
  EXPECT_EQ(Encode(p, src, &out), 0u);
  return out;
}

// The range is tested before rounding, so the cast gets a value from 0 to 255.
uint8_t Clamp(double v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

TEST(JpegTransform, YcckWithMarkerBecomesCmyk) {
  const Image src = MakeImage(40, 24, 4);
  const Bytes ycck = EncodeCmyk(src, true);
  const size_t at = TransformByteAt(ycck);
  ASSERT_NE(at, 0u);
  EXPECT_EQ(ycck[at], 2);
  const DecodeResult cmyk = Decode(ycck);
  ASSERT_EQ(cmyk.code, 0u);
  ASSERT_EQ(cmyk.image.comps, 4);
  EXPECT_GE(Psnr(cmyk.image, src), 28.0);

  // The same data read without conversion, converted here by the formula.
  Bytes raw = ycck;
  // Only the marker byte changes. The coded data stays the same, so both decodes start from
  // identical samples.
  raw[at] = 0;
  const DecodeResult ycc = Decode(raw);
  ASSERT_EQ(ycc.code, 0u);
  int worst = 0;
  for (int y = 0; y < 24; y++)
    for (int x = 0; x < 40; x++) {
      const double Y = ycc.image.at(x, y, 0), cb = ycc.image.at(x, y, 1) - 128.0, cr = ycc.image.at(x, y, 2) - 128.0;
      // The conversion yields RGB, and CMY is its complement: Y = 100 with neutral chroma gives
      // 155 for each of the three. K is passed through untouched.
      const uint8_t want[4] = {(uint8_t)(255 - Clamp(Y + 1.402 * cr)),
                               (uint8_t)(255 - Clamp(Y - 0.34414 * cb - 0.71414 * cr)),
                               (uint8_t)(255 - Clamp(Y + 1.772 * cb)), ycc.image.at(x, y, 3)};
      for (int c = 0; c < 4; c++) worst = std::max(worst, std::abs(cmyk.image.at(x, y, c) - want[c]));
    }
  // Leaves room for the decoder's rounding to differ from the double formula.
  EXPECT_LE(worst, 1);
}

// The two references come from marked files, one with the byte at 2 and one at 0. Each case must
// then match one of them exactly, which shows whether the marker or the preset decided.
TEST(JpegTransform, CallerTransformAppliesOnlyWithoutMarker) {
  const Image src = MakeImage(24, 16, 4);
  const Bytes ycck = EncodeCmyk(src, true);
  const DecodeResult converted = Decode(ycck);
  Bytes markedRaw = ycck;
  markedRaw[TransformByteAt(markedRaw)] = 0;
  const DecodeResult raw = Decode(markedRaw);
  const Bytes bare = WithoutTransformMarker(ycck);
  // Makes sure the marker is really gone; otherwise the first two cases would prove nothing about
  // the preset.
  ASSERT_EQ(TransformByteAt(bare), 0u);

  struct Case {
    const char *what;
    const Bytes *file;
    int16_t preset;
    const DecodeResult *want;
  };
  const Case cases[] = {
      {"no marker, nothing asked: as stored", &bare, DCTTransformNotGiven, &raw},
      {"no marker, transform asked: CMYK", &bare, DCTTransformYCbCr, &converted},
      {"marker 0 wins over the caller", &markedRaw, DCTTransformYCbCr, &raw},
      {"marker 2 wins over nothing asked", &ycck, DCTTransformNotGiven, &converted},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const DecodeResult r = Decode(*c.file, c.preset);
    ASSERT_EQ(r.code, 0u);
    EXPECT_EQ(r.image.pixels, c.want->image.pixels);
  }
}

TEST(JpegTransform, PlainCmykRoundTrips) {
  const Image src = MakeImage(32, 32, 4);
  const Bytes cmyk = EncodeCmyk(src, false);
  ASSERT_NE(TransformByteAt(cmyk), 0u);
  // The encoder writes the marker even when nothing was converted, with 0 to say so.
  EXPECT_EQ(cmyk[TransformByteAt(cmyk)], 0);
  const DecodeResult r = Decode(cmyk);
  ASSERT_EQ(r.code, 0u);
  EXPECT_GE(Psnr(r.image, src), 28.0);
}

TEST(JpegTransform, UnusableTransformIsRefused) {
  const Image src = MakeImage(16, 16, 3);
  Bytes rgb;
  ASSERT_EQ(Encode(Params(16, 16, 3), src, &rgb), 0u);
  const size_t at = TransformByteAt(rgb);
  ASSERT_NE(at, 0u);
  // The value 2 belongs to four-component data, as in the YCCK test, and this image has three.
  for (uint8_t bad : {2, 3, 255}) {
    SCOPED_TRACE(bad);
    Bytes f = rgb;
    f[at] = bad;
    EXPECT_EQ(Decode(f).code, QSErrDCTCodec);
  }
}

TEST(JpegTransform, RgbFileFromCjpegIsNotConverted) {
  QS_REQUIRE_TOOL("cjpeg");
  QS_REQUIRE_TOOL("djpeg");
  const Image src = MakeImage(35, 22, 3);
  const auto in = TempDir() / "rgbmark.ppm", out = TempDir() / "rgbmark.jpg", ref = TempDir() / "rgbmark_ref.ppm";
  WritePnm(in, src);
  ASSERT_TRUE(RunTool("cjpeg -rgb -outfile " + out.string() + " " + in.string()));
  // Plain upsampling and the accurate integer transform keep the reference close to this decoder,
  // so a tolerance of 2 is enough.
  ASSERT_TRUE(RunTool("djpeg -nosmooth -dct int -pnm -outfile " + ref.string() + " " + out.string()));
  const Bytes jpeg = ReadFile(out);
  const size_t at = TransformByteAt(jpeg);
  ASSERT_NE(at, 0u);
  EXPECT_EQ(jpeg[at], 0);
  Image want;
  ASSERT_TRUE(ReadPnm(ref, &want));
  const DecodeResult r = Decode(jpeg);
  ASSERT_EQ(r.code, 0u);
  EXPECT_LE(MaxDiff(r.image, want), 2);
}

// ---- extended syntax ----

struct Seg {
  // One marker segment; body leaves out the length field, which Join works out again.
  int marker;
  Bytes body;
};

// Splits a file into its segments before the scan data and the rest.
void Split(const Bytes &f, std::vector<Seg> *segs, Bytes *rest) {
  // Skips SOI. Each step relies on the segment having a length field, which holds up to the scan
  // header.
  size_t i = 2;
  while (i + 4 <= f.size()) {
    const int m = f[i + 1];
    const size_t len = (size_t)f[i + 2] << 8 | f[i + 3];
    segs->push_back({m, Bytes(f.begin() + (long)i + 4, f.begin() + (long)(i + 2 + len))});
    i += 2 + len;
    // The scan header is kept as the last segment, so rest begins with the entropy-coded data.
    if (m == 0xDA) break;
  }
  rest->assign(f.begin() + (long)i, f.end());
}

Bytes Join(const std::vector<Seg> &segs, const Bytes &rest) {
  Bytes f = {0xFF, 0xD8};
  for (const Seg &s : segs) {
    f.push_back(0xFF);
    f.push_back((uint8_t)s.marker);
    // The length is taken from the body plus its own two bytes, so a test may resize a body
    // freely.
    f.push_back((uint8_t)((s.body.size() + 2) >> 8));
    f.push_back((uint8_t)(s.body.size() + 2));
    f.insert(f.end(), s.body.begin(), s.body.end());
  }
  f.insert(f.end(), rest.begin(), rest.end());
  return f;
}

TEST(JpegTransform, ExtendedSyntaxTablesDecodeAlike) {
  const Image src = MakeImage(30, 20, 3);
  Bytes base;
  ASSERT_EQ(Encode(Params(30, 20, 3), src, &base), 0u);
  const DecodeResult want = Decode(base);
  ASSERT_EQ(want.code, 0u);
  std::vector<Seg> segs;
  Bytes rest;
  Split(base, &segs, &rest);

  // SOF1 with a 16-bit table 0 followed by the 8-bit table 1 in one DQT.
  std::vector<Seg> wide = segs;
  for (Seg &s : wide) {
    // Baseline frames allow only 8-bit quantization tables, so the frame becomes extended
    // sequential.
    if (s.marker == 0xC0) s.marker = 0xC1;
    if (s.marker == 0xDB) {
      // The high nibble 1 means 16-bit entries and the low nibble is table 0. Each value gets a
      // zero high byte, so the table grows from 65 to 129 bytes with the same values.
      Bytes body = {0x10};
      for (int k = 0; k < 64; k++) {
        body.push_back(0);
        body.push_back(s.body[1 + k]);
      }
      // Table 0 took one header byte and 64 values, so the next table starts at offset 65.
      body.insert(body.end(), s.body.begin() + 65, s.body.end());
      s.body = body;
    }
  }
  DecodeResult r = Decode(Join(wide, rest));
  ASSERT_EQ(r.code, 0u);
  EXPECT_EQ(r.image.pixels, want.image.pixels);

  // The luminance AC table renumbered 2 and chosen by the scan's low nibble,
  // with DC table 0.
  std::vector<Seg> renumbered = segs;
  for (Seg &s : renumbered) {
    if (s.marker == 0xC4) {
      // One segment may hold several Huffman tables: a class and number byte, 16 counts, then as
      // many symbols as the counts add up to. Counts adding up to 12 make a table of 29 bytes.
      for (size_t i = 0; i + 17 <= s.body.size();) {
        int total = 0;
        for (int l = 0; l < 16; l++) total += s.body[i + 1 + l];
        // Class 1 is AC, so 0x10 is AC table 0 and becomes AC table 2.
        if (s.body[i] == 0x10) s.body[i] = 0x12;
        i += 17 + total;
      }
    }
    // Byte 2 holds the table choice of the first scan component, DC in the high nibble and AC in
    // the low one. Without this change the scan would ask for a table that is no longer defined.
    if (s.marker == 0xDA) s.body[2] = 0x02;
  }
  r = Decode(Join(renumbered, rest));
  ASSERT_EQ(r.code, 0u);
  EXPECT_EQ(r.image.pixels, want.image.pixels);
}

}  // namespace
