#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "raster/dev_rows.h"
#include "gport_alloc.h"
#include "logging_port.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(DevPackers, LevelsAreQuantizedAndPackedFirstPixelFirst) {
  uint8_t identity[256];
  for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i >> 6);  // 2-bit levels
  struct Case {
    Bytes in;
    QSUns32 threshold;
    int perWord, log2, depth;
    Bytes want;
  } cases[] = {
      // 2 bits, 16 per word; 5 pixels: the rest of the word is zero.
      {{0x00, 0x40, 0x80, 0xC0, 0xFF}, 0, 16, 4, 2, {0x1B, 0xC0, 0x00, 0x00}},
      // 8 bits per pixel: 4 per word, 6 pixels -> two words.
      {{0xFF, 0x80, 0x40, 0x00, 0xC0, 0xC0}, 0, 4, 2, 8, {3, 2, 1, 0, 3, 3, 0, 0}},
      // Threshold bytes 0x40, 0, 0x60, 0x7F: (b >> 1) + t, clamped.
      {{0x80, 0x80, 0x80, 0xFF}, 0x7F600040u, 4, 2, 8, {2, 1, 2, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in.size());
    Bytes in = c.in, out(c.want.size() + 4, 0xEE);
    DevPackLevels(in.data(), out.data(), static_cast<QSInt32>(in.size()), c.threshold, identity, c.perWord, c.log2,
                  c.depth);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + c.want.size()), c.want);
    EXPECT_EQ(out[c.want.size()], 0xEE);  // nothing past the last word
  }
  Bytes in = {1, 2, 3}, copy = in, out(4);
  uint8_t keep[256];
  for (int i = 0; i < 256; ++i) keep[i] = static_cast<uint8_t>(i);
  DevPackLevels(in.data(), out.data(), 3, 0, keep, 4, 2, 8);
  EXPECT_EQ(in, copy);  // threshold 0 leaves the input bytes as they are
}

TEST(DevPackers, IndexedPixelsSumTheirChannelMaps) {
  std::vector<uint8_t> maps(768, 0), index(256);
  for (int i = 0; i < 256; ++i) {
    maps[i] = static_cast<uint8_t>(i >= 128 ? 1 : 0);        // red
    maps[256 + i] = static_cast<uint8_t>(i >= 128 ? 2 : 0);  // green
    maps[512 + i] = static_cast<uint8_t>(i >= 128 ? 4 : 0);  // blue
    index[i] = static_cast<uint8_t>(15 - (i & 15));
  }
  const QSUns32 none[4] = {0, 0, 0, 0};
  Bytes px = {0, 255, 0, 0, 0, 0, 255, 255, 0, 255, 255, 255};
  Bytes out(4);
  DevPackIndexed(none, maps.data(), index.data(), px.data(), out.data(), 3, 8, 3, 4);
  // Every channel is halved first: 255 becomes 127, below the maps' step.
  EXPECT_EQ(out, (Bytes{0xFF, 0xF0, 0x00, 0x00}));
  const QSUns32 up[4] = {0x40404000u, 0x40404000u, 0x40404000u, 0x40404000u};
  px = {0, 255, 0, 0, 0, 0, 255, 255, 0, 255, 255, 255};
  DevPackIndexed(up, maps.data(), index.data(), px.data(), out.data(), 3, 8, 3, 4);
  EXPECT_EQ(out, (Bytes{0xE9, 0x80, 0x00, 0x00}));  // 15 - 1, 15 - 6, 15 - 7
}

TEST(DevPackers, DirectColourOrders) {
  const Bytes in = {0, 0xF8, 0x80, 0x08, 0, 0x10, 0x20, 0x30};
  struct Case {
    const char *name;
    void (*pack)(const uint8_t *, uint8_t *, QSInt32);
    Bytes want;
  } cases[] = {
      {"555", DevPack555, {0x01, 0x7E, 0x86, 0x08}},  // 0x7E01, 0x0886
      {"555 swapped", DevPack555Swapped, {0x7E, 0x01, 0x08, 0x86}},
      {"RGB24", DevPackRGB24, {0xF8, 0x80, 0x08, 0x10, 0x20, 0x30}},
      {"BGR24", DevPackBGR24, {0x08, 0x80, 0xF8, 0x30, 0x20, 0x10}},
      {"32 reversed", DevPack32Reversed, {0x08, 0x80, 0xF8, 0, 0x30, 0x20, 0x10, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(c.want.size());
    c.pack(in.data(), out.data(), 2);
    EXPECT_EQ(out, c.want);
  }
}

TEST(DevConverters, RowsConvertInPlace) {
  struct Case {
    const char *name;
    void (*conv)(const uint8_t *, uint8_t *, QSInt32);
    int count;
    Bytes in, want;
  } cases[] = {
      {"swap RB", DevSwapRB24, 2, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
      {"reverse 32", DevReverse32, 1, {1, 2, 3, 4}, {4, 3, 2, 1}},
      {"swap 16", DevSwap16, 2, {1, 2, 3, 4}, {2, 1, 4, 3}},
      // 0xFFFF (5-6-5 white) -> 0x7FFF; 0x07E0 (green) -> 0x03E0.
      {"565 to 555", Dev565To555, 2, {0xFF, 0xFF, 0xE0, 0x07}, {0xFF, 0x7F, 0xE0, 0x03}},
      {"555 to 565", Dev555To565, 2, {0xFF, 0x7F, 0xE0, 0x03}, {0xFF, 0xFF, 0xE0, 0x07}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes buf = c.in;
    c.conv(buf.data(), buf.data(), c.count);
    EXPECT_EQ(buf, c.want);
  }
  // Every 5-5-5 value survives the way to 5-6-5 and back.
  std::vector<uint8_t> all(2 * 32768), back(2 * 32768);
  for (int v = 0; v < 32768; ++v) all[2 * v] = static_cast<uint8_t>(v), all[2 * v + 1] = static_cast<uint8_t>(v >> 8);
  Dev555To565(all.data(), back.data(), 32768);
  Dev565To555(back.data(), back.data(), 32768);
  EXPECT_EQ(back, all);
  // Widening in place: 0x7C1F (red 31, blue 31) -> B, G, R = FF 00 FF.
  Bytes wide = {0x1F, 0x7C, 0x00, 0x02, 0, 0};
  DevWiden555To24(wide.data(), wide.data(), 2);
  EXPECT_EQ(wide, (Bytes{0xFF, 0x00, 0xFF, 0x00, 0x84, 0x00}));
}

TEST(DevConverters, ChunkyPixelsSplitIntoFourPlanes) {
  // 10 pixels: 0x1 0x2 0x4 0x8 0xF 0 0 0 0x3 0x5
  const Bytes src = {0x12, 0x48, 0xF0, 0x00, 0x35};
  Bytes out(4 * 2);
  DevChunkyToPlanes(src.data(), out.data(), 1, 10, 2, 5);
  EXPECT_EQ(out, (Bytes{0x88, 0xC0, 0x48, 0x80, 0x28, 0x40, 0x18, 0x00}));
}

TEST(DevFetchers, StepsFractionsAndCarriesBytes) {
  // Half a sample per pixel over bytes: each byte is fetched twice.
  const Bytes src = {10, 20, 30, 40};
  DevSampleStep step = {1, 0, 0, 0, 0x4000, 0, 0x8000};
  DevSamplePos pos = {src.data(), 0, 0, 0};
  Bytes out(7);
  DevFetchBytes(&step, &pos, 7, out.data());
  EXPECT_EQ(out, (Bytes{10, 10, 20, 20, 30, 30, 40}));
  // One bit per pixel: 0xA5 then 0xFF, 12 pixels after 4 leading positions.
  const Bytes bits = {0xA5, 0xFF};
  DevSampleStep bstep = {1, 0, 0, 0, 0x1000, 0, 0x10000};  // 1/8 byte per pixel
  DevSamplePos bpos = {bits.data(), 0, 0, 0};
  Bytes packed(4);
  DevFetchBitsInverted(&bstep, &bpos, 12, packed.data(), 4);
  EXPECT_EQ(packed, (Bytes{0x05, 0xA0, 0x00, 0x00}));
  const QSUns32 table[4] = {100, 200, 300, 400};
  const Bytes two = {0x1B};  // 0, 1, 2, 3
  DevSampleStep s2 = {1, 0, 0, 0, 0x2000, 0, 0x10000};
  DevSamplePos p2 = {two.data(), 0, 0, 0};
  QSUns32 got[4];
  DevFetch2Lookup(&s2, &p2, 4, got, table);
  EXPECT_EQ(got[0], 100u);
  EXPECT_EQ(got[3], 400u);
  EXPECT_EQ(p2.addr, two.data() + 1);
}

TEST(GPortAllocators, BlocksRecordTheirSizeAndGrowKeepsTheContents) {
  const GPortAllocator *heap = LoggingPortHeap();
  GPortFree(heap, nullptr);
  void *b = GPortAlloc(heap, 10);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GPortBlockSize(b), 10u);
  std::memcpy(b, "abcdefghij", 10);
  ASSERT_TRUE(GPortGrow(heap, &b, 100));
  EXPECT_EQ(GPortBlockSize(b), 100u);
  EXPECT_EQ(0, std::memcmp(b, "abcdefghij", 10));
  GPortFree(heap, b);
  EXPECT_EQ(GPortAlloc(heap, size_t{0xFFFFFFFF}), nullptr);  // does not fit the size word
  EXPECT_EQ(GPortLargeFree(nullptr), 0);
  void *large = GPortLargeAlloc(1000, nullptr);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(GPortLargeFree(large), 1);
  // The library's own record frees what it allocates.
  const GPortAllocator *lib = GPortLibraryAllocator();
  void *o = GPortObjectNew(64, lib);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(static_cast<GPortObjectHeader *>(o)->alloc.data, nullptr);
  GPortObjectFree(o);
}

}  // namespace
