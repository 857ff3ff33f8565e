/*
 * Checks how a colour becomes a solid or dithered brush for a screen of few colours, how the
 * screen palettes are laid out and searched, and how rows of spans merge into rectangles. The
 * dither tests compare the 8 x 8 cells of a brush with a threshold matrix, so the matrix test at
 * the top underlies them. Palette builds the entries and lookup handed to the 8-bit screen
 * brushes; Recorder stands behind the span merger and keeps what it paints.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dc_priv.h"

namespace {

const GPortAllocator *heap() { return GPortLibraryAllocator(); }

// The screen palette of a depth with its lookup built.
struct Palette {
  std::vector<uint8_t> entries = std::vector<uint8_t>(256 * 4);
  DevScreenPalette p = {};
  explicit Palette(int depth) {
    p.count = DevScreenPaletteEntries(depth, entries.data());
    p.entries = entries.data();
    EXPECT_TRUE(DevScreenPaletteLookupBuild(&p, heap()));
  }
  ~Palette() { DevScreenPaletteLookupFree(&p, heap()); }
  // Entries take four bytes, with red, green and blue in the last three.
  std::vector<int> rgb(int i) const { return {entries[4 * i + 1], entries[4 * i + 2], entries[4 * i + 3]}; }
};

int countPixels(const DevDCBrush &b, int value) {
  int n = 0;
  for (auto &row : b.pixel)
    for (uint8_t v : row) n += v == value;
  return n;
}

// A cell is scale x B / 64 rounded to nearest, with B its rank from 0 to 63. Scale 255 and B = 61
// give 243.05, so 243. A scale without a matrix, such as 16, gives null.
TEST(DCHalftone, MatricesAreTheScaledOrderedDither) {
  const uint8_t(*h255)[8] = DevDCHalftone(255);
  const uint8_t(*h17)[8] = DevDCHalftone(17);
  ASSERT_NE(h255, nullptr);
  ASSERT_NE(h17, nullptr);
  EXPECT_EQ(DevDCHalftone(16), nullptr);
  EXPECT_EQ(h255[0][0], 0);
  EXPECT_EQ(h255[0][1], 128);  // B = 32: 127.5 rounds up
  EXPECT_EQ(h255[7][4], 243);  // B = 61
  EXPECT_EQ(h17[7][0], 17);    // B = 63: 16.73
  EXPECT_EQ(h17[1][0], 13);    // B = 48: 12.75
}

// Solid values put red in the low byte. On four bits (85, 85, 0) comes out as 0x008080, since
// level 85 is shown as 128. On eight bits the top byte is 2, as in a PALETTERGB value, and a solid
// colour has to be in the palette: gray 34 is there, gray 40 is not and dithers.
TEST(DCHalftone, BrushesOfTheEdgeColours) {
  Palette p8(8);
  struct Case {
    const char *name;
    int depth, r, g, b;
    uint8_t kind;
    QSUns32 solid;
  } cases[] = {
      {"1-bit black", 1, 0, 0, 0, DevDCBrush::kSolid, 0},
      {"1-bit white", 1, 255, 255, 255, DevDCBrush::kSolid, 0xFFFFFF},
      {"1-bit mid gray", 1, 128, 128, 128, DevDCBrush::kMono, 0},
      {"4-bit dark yellow", 4, 85, 85, 0, DevDCBrush::kSolid, 0x008080},
      {"4-bit light gray", 4, 170, 170, 170, DevDCBrush::kSolid, 0xC0C0C0},
      {"4-bit pure cyan", 4, 0, 255, 255, DevDCBrush::kSolid, 0xFFFF00},
      {"4-bit bright red", 4, 200, 0, 0, DevDCBrush::kRGBTable, 0},
      {"8-bit gray 34", 8, 34, 34, 34, DevDCBrush::kSolid, 0x02222222},
      {"8-bit gray 40", 8, 40, 40, 40, DevDCBrush::kIndexed, 0},
      {"8-bit cube colour", 8, 51, 102, 204, DevDCBrush::kSolid, 0x02CC6633},
      {"24-bit any", 24, 1, 2, 3, DevDCBrush::kSolid, 0x030201},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DevDCBrush b;
    DevDCBrushFor(c.depth, true, c.r, c.g, c.b, 0, 0, &p8.p, &b);
    EXPECT_EQ(b.kind, c.kind);
    if (c.kind == DevDCBrush::kSolid) {
      EXPECT_EQ(b.solid, c.solid);
      EXPECT_FALSE(b.phased);
    }
  }
}

// Rank 31 gives the threshold 124 and rank 32 gives 128, so the 32 ranks from 0 to 31 lie below
// 128.
TEST(DCHalftone, MidGrayOnOneBitSetsTheCellsBelowIt) {
  DevDCBrush b;
  DevDCBrushFor(1, true, 128, 128, 128, 3, 5, nullptr, &b);
  ASSERT_EQ(b.kind, DevDCBrush::kMono);
  EXPECT_EQ(countPixels(b, 1), 32);
  const uint8_t(*h)[8] = DevDCHalftone(255);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) EXPECT_EQ(b.pixel[i][j], h[i][j] < 128 ? 1 : 0);  // not shifted by the phase
}

// Red 200 lies between level 85, shown as 128, and 255. That gap is 170, the scale of the matrix,
// and 200 - 85 = 115 is the limit below which a cell takes the brighter red.
TEST(DCHalftone, BrightRedOnFourBitsDithersBetweenTheTwoReds) {
  DevDCBrush b;
  DevDCBrushFor(4, true, 200, 0, 0, 0, 0, nullptr, &b);
  ASSERT_EQ(b.kind, DevDCBrush::kRGBTable);
  EXPECT_EQ(std::vector<int>(b.table[0], b.table[0] + 3), (std::vector<int>{128, 0, 0}));
  EXPECT_EQ(std::vector<int>(b.table[1], b.table[1] + 3), (std::vector<int>{255, 0, 0}));
  const uint8_t(*h)[8] = DevDCHalftone(170);
  int full = 0;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      ASSERT_LE(b.pixel[i][j], 1);
      EXPECT_EQ(b.pixel[i][j], h[i][j] < 115 ? 1 : 0);
      full += b.pixel[i][j];
    }
  EXPECT_GT(full, 0);
  EXPECT_LT(full, 64);
}

// 40 is 6 above gray 34, and the next gray, 51, is 17 above it: hence scale 17 and limit 6.
TEST(DCHalftone, GrayFortyOnEightBitsUsesFiftyOneBelowSix) {
  Palette p8(8);
  DevDCBrush b;
  DevDCBrushFor(8, true, 40, 40, 40, 0, 0, &p8.p, &b);
  ASSERT_EQ(b.kind, DevDCBrush::kIndexed);
  EXPECT_EQ(p8.rgb(b.index[0]), (std::vector<int>{34, 34, 34}));
  EXPECT_EQ(p8.rgb(b.index[1]), (std::vector<int>{51, 51, 51}));
  for (int k = 2; k < 8; ++k) EXPECT_EQ(b.index[k], b.index[0]);
  const uint8_t(*h)[8] = DevDCHalftone(17);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) EXPECT_EQ(b.pixel[i][j], h[i][j] < 6 ? 1 : 0);
}

TEST(DCHalftone, EightColourDitherNamesPaletteEntriesAndFollowsThePhase) {
  Palette p8(8);
  DevDCBrush at0, at3;
  DevDCBrushFor(8, true, 60, 120, 250, 0, 0, &p8.p, &at0);
  DevDCBrushFor(8, true, 60, 120, 250, 3, 2, &p8.p, &at3);
  ASSERT_EQ(at0.kind, DevDCBrush::kIndexed);
  // Bits 0, 1 and 2 of the slot add the step to red, green and blue: slot 5 is (102, 102, 255).
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    // base 51, 102, 204; steps 51, 51, 51.
    EXPECT_EQ(p8.rgb(at0.index[k]),
              (std::vector<int>{51 + ((k & 1) ? 51 : 0), 102 + ((k & 2) ? 51 : 0), 204 + ((k & 4) ? 51 : 0)}));
  }
  // Phase (3, 2) moves columns by 3 and rows by 2, wrapping at 8: cell [7][6] equals the unphased
  // [1][1].
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) EXPECT_EQ(at3.pixel[i][j], at0.pixel[(i + 2) % 8][(j + 3) % 8]);
}

// With the second argument false nothing is dithered, no palette is needed, and the top byte stays
// 0 even at eight bits.
TEST(DCHalftone, OtherDCsGetSolidExactColours) {
  DevDCBrush b;
  DevDCBrushFor(8, false, 40, 40, 40, 0, 0, nullptr, &b);
  EXPECT_EQ(b.kind, DevDCBrush::kSolid);
  EXPECT_EQ(b.solid, 0x282828u);
}

TEST(DCScreenPalette, TablesInTheirOrder) {
  uint8_t e[256 * 4];
  EXPECT_EQ(DevScreenPaletteEntries(1, e), 2);
  EXPECT_EQ(e[5], 255);
  EXPECT_EQ(DevScreenPaletteEntries(16, e), 0);
  ASSERT_EQ(DevScreenPaletteEntries(4, e), 16);
  auto at = [&](int i) { return std::vector<int>{e[4 * i + 1], e[4 * i + 2], e[4 * i + 3]}; };
  EXPECT_EQ(at(1), (std::vector<int>{128, 0, 0}));
  EXPECT_EQ(at(6), (std::vector<int>{0, 128, 128}));
  EXPECT_EQ(at(8), (std::vector<int>{192, 192, 192}));
  EXPECT_EQ(at(12), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(at(15), (std::vector<int>{255, 255, 255}));
  // 208 cube colours, 15 primaries (five levels each of red, green and blue), 10 grays that the
  // cube lacks and 8 corners make 241.
  ASSERT_EQ(DevScreenPaletteEntries(8, e), 241);
  EXPECT_EQ(at(0), (std::vector<int>{0, 0, 51}));  // the cube without its corners
  EXPECT_EQ(at(207), (std::vector<int>{255, 255, 204}));
  EXPECT_EQ(at(208), (std::vector<int>{26, 0, 0}));
  EXPECT_EQ(at(210), (std::vector<int>{0, 0, 26}));
  EXPECT_EQ(at(222), (std::vector<int>{0, 0, 230}));
  EXPECT_EQ(at(223), (std::vector<int>{17, 17, 17}));
  EXPECT_EQ(at(232), (std::vector<int>{238, 238, 238}));
  EXPECT_EQ(at(233), (std::vector<int>{0, 0, 0}));  // the corners last
  EXPECT_EQ(at(234), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(at(240), (std::vector<int>{255, 255, 255}));
  // Entries must differ, or a search by colour could not give back each index as the next test
  // expects.
  for (int i = 0; i < 241; ++i)
    for (int j = i + 1; j < 241; ++j) ASSERT_NE(at(i), at(j)) << i << " " << j;
}

TEST(DCScreenPalette, LookupFindsEveryEntryAndNothingElse) {
  for (int depth : {1, 4, 8}) {
    SCOPED_TRACE(depth);
    Palette p(depth);
    for (int i = 0; i < p.p.count; ++i) {
      const std::vector<int> c = p.rgb(i);
      EXPECT_EQ(DevScreenPaletteFind(&p.p, c[0], c[1], c[2]), i);
    }
    EXPECT_EQ(DevScreenPaletteFind(&p.p, 1, 2, 3), -1);
  }
}

// Paints are recorded as rectangles.
struct Recorder {
  std::vector<std::vector<int>> rects;
  DevDCSpanMerger merger;
  // The merger keeps the address of this object, so a Recorder must stay where it was built.
  Recorder() {
    merger.data = this;
    merger.paint = [](void *d, QSInt32 x, QSInt32 y, QSInt32 w, QSInt32 h) {
      static_cast<Recorder *>(d)->rects.push_back({x, y, w, h});
      return true;
    };
  }
};

// A span row is a count and then start and end pairs, the end exclusive. Thirty single lines from
// 10 and a row of height 5 at 40 share the span 4 to 20, so they grow one rectangle of 16 x 35,
// painted only at the flush.
TEST(DCSpans, EqualOneSpanRowsBecomeOneRectangle) {
  Recorder r;
  const QSInt16 span[3] = {1, 4, 20};
  for (int y = 10; y < 40; ++y) ASSERT_TRUE(r.merger.Row(span, y, 1, 0, 100));
  ASSERT_TRUE(r.merger.Row(span, 40, 5, 0, 100));
  EXPECT_TRUE(r.rects.empty());
  ASSERT_TRUE(r.merger.Flush());
  EXPECT_EQ(r.rects, (std::vector<std::vector<int>>{{4, 10, 16, 35}}));
}

// The two-span row is cut to 0..100, so 8..200 becomes x 8, width 92. The last row has the ends of
// an earlier one but starts afresh, and only the final flush paints it.
TEST(DCSpans, OtherRowsFlushThePendingRectangleFirst) {
  Recorder r;
  const QSInt16 a[3] = {1, 0, 10}, b[3] = {1, 2, 10}, two[5] = {2, -5, 3, 8, 200};
  r.merger.Row(a, 0, 2, 0, 100);
  r.merger.Row(b, 2, 1, 0, 100);    // other ends: a new pending rectangle
  r.merger.Row(two, 3, 1, 0, 100);  // two spans: flush, then paint each, cut to the frame
  r.merger.Row(b, 5, 1, 0, 100);    // not adjoining row 3
  r.merger.Flush();
  EXPECT_EQ(r.rects,
            (std::vector<std::vector<int>>{{0, 0, 10, 2}, {2, 2, 8, 1}, {0, 3, 3, 1}, {8, 3, 92, 1}, {2, 5, 8, 1}}));
}

}  // namespace
