/*
 * Checks the conversion of images to 8-bit gray or 24-bit RGB bitmap rows, and the OR-ing of glyph
 * bitmaps into mask regions. The converter hands rows one at a time to a callback: collect copies
 * them into Rows for comparison, and GPortDIBRowWriter stores them in a bitmap. The glyph tests
 * build a Glyph and a cleared Mask by hand in the memory layout the merge functions read, merge
 * them, and read the mask back by device row.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "raster/dev_dibrows.h"
#include "dev_device.h"
#include "logging_port.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Rows {
  GPortDIBRowInfo info = {};
  std::vector<Bytes> rows;
  // The number of rows after which collect asks for a stop; a negative value lets all rows
  // through.
  int stopAfter = -1;
};

// Rows must come in order from 0, so index equals the count so far. The bytes are copied, and
// returning false ends the conversion.
DevBool collect(const GPortDIBRowInfo *info, const uint8_t *row, QSInt32 index, void *data) {
  Rows *r = static_cast<Rows *>(data);
  r->info = *info;
  EXPECT_EQ(index, static_cast<QSInt32>(r->rows.size()));
  r->rows.emplace_back(row, row + info->rowLength);
  return r->stopAfter < 0 || static_cast<int>(r->rows.size()) < r->stopAfter;
}

// The image keeps a pointer into samples, so the caller's bytes must outlive it. Fields not set
// here stay zero: no palette and no decode.
GPortImage image(int kind, int bpp, int width, int height, const Bytes &samples, int rowBytes) {
  GPortImage im = {};
  im.x1 = static_cast<QSInt16>(width), im.y1 = static_cast<QSInt16>(height);
  im.samples = samples.data();
  im.rowBytes = rowBytes;
  im.colorKind = static_cast<uint8_t>(kind);
  im.bitsPerPixel = static_cast<QSInt16>(bpp);
  return im;
}

// A width and height of -1 ask for the whole image.
Rows convert(const GPortImage &im, DevBool decodeOrder = 0, int width = -1, int height = -1) {
  Rows r;
  EXPECT_TRUE(GPortImageToDIBRows(LoggingPortHeap(), 0, &im, width, height, collect, &r, decodeOrder));
  return r;
}

TEST(DIBRows, EveryServedFormatGivesTheExpectedFirstPixel) {
  // RGB entries are a skipped byte and then red, green, blue; CMYK entries use all four bytes.
  const uint8_t palette[8] = {0, 1, 2, 3, 9, 10, 20, 30};
  const uint8_t cmykPalette[8] = {0, 0, 0, 0, 255, 0, 0, 0};
  // Samples are packed from the high bit and widened to 0..255: 0x6C on six bits is 01 10 11, so
  // 85, 170, 255. CMYK subtracts ink and black from 255: (100, 0, 50, 20) gives 255 - 100 - 20 =
  // 135, then 235 and 185.
  const struct Case {
    const char *name;
    int kind, bpp;
    Bytes sample;
    Bytes want;  // the first pixel's bytes in the row (gray 1, RGB 3)
    const uint8_t *palette = nullptr;
  } cases[] = {
      {"gray 1", GPortGray, 1, {0x80}, {255}},
      {"gray 2", GPortGray, 2, {0x40}, {85}},
      {"gray 4", GPortGray, 4, {0xB0}, {187}},
      {"gray 8", GPortGray, 8, {77}, {77}},
      {"rgb palette 1", GPortRGB, 1, {0x80}, {10, 20, 30}, palette},
      {"rgb palette 4", GPortRGB, 4, {0x10}, {10, 20, 30}, palette},
      {"rgb palette index past the end", GPortRGB, 8, {7}, {0, 0, 0}, palette},
      {"rgb 3", GPortRGB, 3, {0xA0}, {255, 0, 255}},
      {"rgb 6", GPortRGB, 6, {0x6C}, {85, 170, 255}},
      {"rgb 12", GPortRGB, 12, {0x1F, 0x80}, {17, 255, 136}},
      {"rgb 15", GPortRGB, 15, {0x7C, 0x1F}, {255, 0, 255}},
      {"rgb 24", GPortRGB, 24, {10, 20, 30}, {10, 20, 30}},
      {"rgb 32", GPortRGB, 32, {99, 10, 20, 30}, {10, 20, 30}},
      {"cmyk 4", GPortCMYK, 4, {0x80}, {0, 255, 255}},
      {"cmyk palette 8", GPortCMYK, 8, {1}, {0, 255, 255}, cmykPalette},
      {"cmyk 8", GPortCMYK, 8, {0x41}, {85, 170, 170}},
      {"cmyk 16", GPortCMYK, 16, {0x00, 0x0F}, {0, 0, 0}},
      {"cmyk 32", GPortCMYK, 32, {100, 0, 50, 20}, {135, 235, 185}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GPortImage im = image(c.kind, c.bpp, 1, 1, c.sample, static_cast<int>(c.sample.size()));
    // With two entries, index 7 lies past the end and must come out black.
    if (c.palette != nullptr) im.palette = c.palette, im.paletteCount = 2;
    const Rows r = convert(im);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(Bytes(r.rows[0].begin(), r.rows[0].begin() + static_cast<long>(c.want.size())), c.want);
    EXPECT_EQ(r.info.bitsPerPixel, c.kind == GPortGray ? 8 : 24);
  }
  // 16-bit gray and Lab are not served.
  const Bytes two = {1, 2};
  Rows r;
  GPortImage im = image(GPortGray, 16, 1, 1, two, 2);
  EXPECT_FALSE(GPortImageToDIBRows(LoggingPortHeap(), 0, &im, -1, -1, collect, &r, 0));
  im = image(GPortLab, 24, 1, 1, two, 2);
  EXPECT_FALSE(GPortImageToDIBRows(LoggingPortHeap(), 0, &im, -1, -1, collect, &r, 0));
}

// Decode is a 16.16 pair, for sample 0 and for the full sample. From 0x8000 to 0x10000 a 0 bit
// gives 128 and a 1 bit 255. The flag swaps the pair, so the falling ramp then converts like the
// rising one.
TEST(DIBRows, DecodeRampsAndTheDecodeOrderFlag) {
  const Bytes bits = {0xA0};  // 1 0 1 0
  GPortImage im = image(GPortGray, 1, 4, 1, bits, 1);
  const QSFixed up[2] = {0, 0x10000}, down[2] = {0x10000, 0}, half[2] = {0x8000, 0x10000};
  im.decode = up;
  const Bytes plain = convert(im).rows[0];
  EXPECT_EQ(plain, (Bytes{255, 0, 255, 0}));
  im.decode = down;
  EXPECT_EQ(convert(im, 1).rows[0], plain);  // swapped back by the flag
  // The ramp steps by (d1 - d0) / 256, so a falling ramp ends at 1.
  EXPECT_EQ(convert(im, 0).rows[0], (Bytes{1, 255, 1, 255}));
  im.decode = half;
  EXPECT_EQ(convert(im).rows[0], (Bytes{255, 128, 255, 128}));
}

// Three RGB pixels take 9 bytes and are padded to 12; three gray ones are padded to 4, with a
// zero.
TEST(DIBRows, RowLengthsAreFourByteAlignedAndCutToTheImage) {
  const Bytes rgb(3 * 3 * 2, 7), gray(3 * 2, 7);
  Rows r = convert(image(GPortRGB, 24, 3, 2, rgb, 9));
  EXPECT_EQ(r.info.rowLength, 12);
  EXPECT_EQ(r.rows.size(), 2u);
  r = convert(image(GPortGray, 8, 3, 2, gray, 3));
  EXPECT_EQ(r.info.rowLength, 4);
  EXPECT_EQ(r.rows[0], (Bytes{7, 7, 7, 0}));
  // Asking for more than the image holds gives the image.
  r = convert(image(GPortGray, 8, 3, 2, gray, 3), 0, 1000, 1000);
  EXPECT_EQ(r.info.width, 3);
  EXPECT_EQ(r.rows.size(), 2u);
}

TEST(DIBRows, PassThroughHandsSourceRowsAndTheWriterCanStop) {
  const Bytes src = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  GPortImage im = image(GPortGray, 8, 2, 3, src, 3);
  Rows r;
  // With pass-through on, rows are 2 bytes long, not padded to four, and the spare third byte of
  // each source row is left out.
  ASSERT_TRUE(GPortImageToDIBRows(LoggingPortHeap(), 1, &im, -1, -1, collect, &r, 0));
  EXPECT_EQ(r.rows, (std::vector<Bytes>{{1, 2}, {4, 5}, {7, 8}}));
  EXPECT_EQ(r.info.bitsPerPixel, 8);
  Rows stopped;
  stopped.stopAfter = 1;
  // A stop asked for by the callback still counts as success.
  ASSERT_TRUE(GPortImageToDIBRows(LoggingPortHeap(), 0, &im, -1, -1, collect, &stopped, 0));
  EXPECT_EQ(stopped.rows.size(), 1u);
  Rows none;
  // An empty image succeeds too, without a call of the callback.
  im.y1 = 0;
  ASSERT_TRUE(GPortImageToDIBRows(LoggingPortHeap(), 1, &im, -1, -1, collect, &none, 0));
  EXPECT_TRUE(none.rows.empty());
}

// With a stride of 4 and 10 rows, source row i goes to offset 4 x (9 - i), so row 0 lands at 36.
// Red and blue change places on the way.
TEST(DIBRows, TheWriterStoresBottomUpWithBytesReversed) {
  // 10 rows of one RGB pixel each: row i holds (10 i, 20, 30).
  Bytes src;
  for (int i = 0; i < 10; ++i) src.insert(src.end(), {static_cast<uint8_t>(10 * i), 20, 30});
  GPortImage im = image(GPortRGB, 24, 1, 10, src, 3);
  Bytes bitmap(4 * 10, 0xEE);
  GPortDIBTarget target = {bitmap.data(), 4, 10};
  ASSERT_TRUE(GPortImageToDIBRows(LoggingPortHeap(), 0, &im, -1, -1, GPortDIBRowWriter, &target, 0));
  EXPECT_EQ(Bytes(bitmap.begin() + 36, bitmap.begin() + 39), (Bytes{30, 20, 0}));  // row 0 last
  EXPECT_EQ(Bytes(bitmap.begin(), bitmap.begin() + 3), (Bytes{30, 20, 90}));
  // Rows outside the bitmap or longer than its stride are refused.
  GPortDIBRowInfo info = {8, 8, 10, 4, 8, 1};
  const Bytes row(8, 1);
  EXPECT_FALSE(GPortDIBRowWriter(&info, row.data(), 0, &target));
  // From here the row fits the stride, so the next refusals come from the index, and the last one
  // from the depth.
  info.rowLength = 4;
  EXPECT_FALSE(GPortDIBRowWriter(&info, row.data(), 10, &target));
  EXPECT_FALSE(GPortDIBRowWriter(&info, row.data(), -1, &target));
  info.bitsPerPixel = 16;
  EXPECT_FALSE(GPortDIBRowWriter(&info, row.data(), 0, &target));
}

// A glyph bitmap with its rows right behind the head.
struct Glyph {
  std::vector<uint8_t> storage;
  Glyph(int widthBytes, const Bytes &rows) : storage(sizeof(GPortGlyphBitmap) + rows.size()) {
    GPortGlyphBitmap head = {static_cast<QSInt16>(widthBytes), static_cast<QSInt16>(rows.size() / widthBytes)};
    std::memcpy(storage.data(), &head, sizeof head);
    std::memcpy(storage.data() + sizeof head, rows.data(), rows.size());
  }
  const GPortGlyphBitmap *bitmap() const { return reinterpret_cast<const GPortGlyphBitmap *>(storage.data()); }
};

// A mask region of the given kind over a box, cleared.
struct Mask {
  GPortRegion *r = nullptr;
  // Coverage regions hold one byte per pixel behind the head. Bit regions first hold their row
  // length as a 4-byte number and then the packed rows, hence the extra 4 in the size.
  Mask(int kind, QSDevRect box) {
    const QSInt32 w = box.right - box.left, h = box.bottom - box.top;
    const size_t rowBytes = kind == GPortRegionBits ? static_cast<size_t>(GPortRegionBitRowBytes(w)) : w;
    const size_t size = GPortRegionHeadSize + (kind == GPortRegionBits ? 4 : 0) + rowBytes * h;
    r = GPortRegionNew(LoggingPortHeap(), size);
    std::memset(r, 0, size);
    r->kind = kind;
    r->box = box;
    r->size = static_cast<QSInt32>(size);
    if (kind == GPortRegionBits) {
      const QSInt32 rb = static_cast<QSInt32>(rowBytes);
      std::memcpy(reinterpret_cast<uint8_t *>(r) + GPortRegionHeadSize, &rb, 4);
    }
  }
  ~Mask() { GPortRegionFree(LoggingPortHeap(), r); }
  // y is a device row, in the same coordinates as the box.
  Bytes row(int y, int n) const {
    const uint8_t *p = GPortRegionMaskRow(r, y);
    return Bytes(p, p + n);
  }
};

// One-bit samples become 0 or 255 and four-bit ones are multiplied by 17: 0xA5 gives 170 and 85.
TEST(GlyphMerging, GlyphBytesExpandByDepthAndAreOredIn) {
  ASSERT_TRUE(DevLibraryStart());
  const struct Case {
    const char *name;
    int code;
    uint8_t byte;
    Bytes want;
  } cases[] = {
      {"one bit 0x81", GPortGlyphDepth1, 0x81, {255, 0, 0, 0, 0, 0, 0, 255}},
      {"one bit 0xA0", GPortGlyphDepth1, 0xA0, {255, 0, 255, 0, 0, 0, 0, 0}},
      {"four bits 0xA5", GPortGlyphDepth4, 0xA5, {170, 85}},
      {"eight bits", GPortGlyphDepth8, 0x42, {0x42}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Mask m(GPortRegionCoverage, {10, 20, 30, 22});
    const Glyph g(1, {c.byte});
    const GPortGlyphPlace place = {12, 21, g.bitmap()};
    ASSERT_TRUE(GPortMergeGlyphCoverage(&place, c.code, m.r));
    // The glyph starts 2 pixels right of the box's left side, so its bytes begin at index 2.
    const Bytes row = m.row(21, 20);
    EXPECT_EQ(Bytes(row.begin() + 2, row.begin() + 2 + static_cast<long>(c.want.size())), c.want);
    EXPECT_EQ(m.row(20, 20), Bytes(20, 0));
  }
  // OR-ed, not stored; a glyph reaching past the box is cut.
  Mask m(GPortRegionCoverage, {0, 0, 4, 1});
  const Glyph a(1, {0x12}), b(1, {0x21});
  GPortGlyphPlace place = {0, 0, a.bitmap()};
  ASSERT_TRUE(GPortMergeGlyphCoverage(&place, GPortGlyphDepth8, m.r));
  // 0x12 and then 0x21 leave 0x33, where a plain store would leave 0x21.
  place.bitmap = b.bitmap();
  ASSERT_TRUE(GPortMergeGlyphCoverage(&place, GPortGlyphDepth8, m.r));
  EXPECT_EQ(m.row(0, 1), Bytes{0x33});
  const Glyph wide(1, {0xFF});
  // Eight pixels from -3 end at 4, and the box keeps the four from 0 to 3.
  place = {-3, 0, wide.bitmap()};
  ASSERT_TRUE(GPortMergeGlyphCoverage(&place, GPortGlyphDepth1, m.r));
  EXPECT_EQ(m.row(0, 4), (Bytes{255, 255, 255, 255}));
  // A glyph wholly below the box draws nothing and is no failure.
  place = {0, 5, wide.bitmap()};
  ASSERT_TRUE(GPortMergeGlyphCoverage(&place, GPortGlyphDepth1, m.r));
  EXPECT_FALSE(GPortMergeGlyphCoverage(&place, 4, m.r));
  EXPECT_FALSE(GPortMergeGlyphBits(&place, m.r));  // a coverage region
  DevLibraryEnd();
}

// Shifted right by 3, each glyph byte spreads over two mask bytes: 0xFF becomes 0x1F and 0xE0, and
// 0x81 becomes 0x10 and 0x20.
TEST(GlyphMerging, OneBitGlyphsShiftAcrossBytesOfABitMask) {
  Mask m(GPortRegionBits, {8, 0, 40, 2});
  const Glyph g(1, {0xFF, 0x81});
  const GPortGlyphPlace place = {11, 0, g.bitmap()};  // 3 bits into the mask's first byte
  ASSERT_TRUE(GPortMergeGlyphBits(&place, m.r));
  EXPECT_EQ(m.row(0, 3), (Bytes{0x1F, 0xE0, 0x00}));
  EXPECT_EQ(m.row(1, 3), (Bytes{0x10, 0x20, 0x00}));
  // 36 is 28 bits into the mask row, the middle of its fourth byte. The glyph's first row fills
  // the low half of that byte, and its second row falls below the box.
  const GPortGlyphPlace edge = {36, 1, g.bitmap()};  // half of it past the right side
  ASSERT_TRUE(GPortMergeGlyphBits(&edge, m.r));
  EXPECT_EQ(m.row(1, 4)[3], 0x0F);
}

}  // namespace
