/*
 * Opens memory devices on frames the tests own and checks the bytes that fills leave there. A test
 * builds a Frame, may alter it, opens it, sets a colour for one kind of fill and a rectangle, and
 * then calls the matching fill; the colour has to come before the fill that uses it. Pixels are
 * read back by a separate reader, so a mistake in the library's own layout cannot hide itself.
 * Most tests run between a library start and end made by the fixture, while the last one counts
 * the starts itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dev_device.h"
#include "logging_port.h"

namespace {

// A palette holding the eight corners of the colour cube first (4-bit
// frames), or the 6 x 6 x 6 cube (8-bit frames).
std::vector<uint8_t> cubePalette(int depth) {
  // Entries are four bytes, a zero and then red, green and blue. At 4 bits the index bits 4, 2 and
  // 1 switch the three channels, at 255 for entries 0 to 7 and at 128 for the rest.
  std::vector<uint8_t> p;
  if (depth == 4) {
    for (int i = 0; i < 16; ++i) {
      const int v = i < 8 ? 255 : 128;
      p.insert(p.end(), {0, static_cast<uint8_t>((i & 4) ? v : 0), static_cast<uint8_t>((i & 2) ? v : 0),
                         static_cast<uint8_t>((i & 1) ? v : 0)});
    }
  } else {
    for (int i = 0; i < 256; ++i) {
      // The cube has 216 entries; those above repeat entry 0, black. Index 180 gives 180 / 36 = 5,
      // so 255 of red, and no green or blue.
      const int k = i < 216 ? i : 0;
      p.insert(p.end(), {0, static_cast<uint8_t>(51 * (k / 36)), static_cast<uint8_t>(51 * (k / 6 % 6)),
                         static_cast<uint8_t>(51 * (k % 6))});
    }
  }
  return p;
}

// Frames are locals of a test body, so they close before TearDown ends the library, even when an
// ASSERT leaves the body early.
struct Library : testing::Test {
  void SetUp() override { ASSERT_TRUE(DevLibraryStart()); }
  void TearDown() override { DevLibraryEnd(); }
};

// A 37 x 9 frame at (100, 50) with its own pixels, for one format.
struct Frame {
  DevFrame f = {};
  std::vector<uint8_t> pixels, palette;
  DevRecord dev = {};
  Frame(int kind, int depth, int flags) {
    // The corner is away from (0, 0) so that mixing up device and buffer coordinates shows, and 37
    // pixels do not fill whole bytes at the small depths.
    f.left = 100, f.top = 50, f.right = 137, f.bottom = 59;
    f.rowBytes = static_cast<QSInt32>(((37 * depth + 31) / 32) * 4);
    // The 8 extra bytes lie past the last row and stay zero unless a fill runs over the end.
    pixels.assign(static_cast<size_t>(f.rowBytes) * 9 + 8, 0);
    f.base = pixels.data();
    f.colourKind = static_cast<uint8_t>(kind);
    f.formatFlags = static_cast<uint8_t>(flags);
    f.depth = static_cast<QSInt16>(depth);
    // Colour frames of up to 8 bits store indices and need a palette; deeper ones store the
    // channels themselves.
    if (kind == 1 && depth <= 8) {
      palette = cubePalette(depth);
      f.palette = palette.data();
      f.paletteCount = static_cast<QSInt32>(palette.size() / 4);
    }
  }
  // Kept apart from the constructor so that a test can change the size, decode or row bytes first.
  bool open(const char *kind = "ORVANE_LowResMemDevice") {
    return DevOpenByName(&dev, kind, LoggingPortHeap(), &f, nullptr);
  }
  ~Frame() {
    // A refused open leaves message null, and then there is nothing to close.
    if (dev.message) DevClose(&dev);
  }
  // The device pixel at (x, y), read independently of the library.
  uint32_t pixel(int x, int y) const {
    const uint8_t *row = pixels.data() + (y - 50) * f.rowBytes;
    const int xr = x - 100, d = f.depth;
    const bool le = f.formatFlags & 1;
    // Shifts the pixel down to the low bits: at 4 bits, pixel 1 lies in byte 0 and is shifted by 8
    // - 4 - 4 = 0.
    if (d <= 8) return (row[xr * d / 8] >> (8 - d - (xr * d) % 8)) & ((1u << d) - 1);
    const uint8_t *p = row + xr * d / 8;
    if (d == 16) return le ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
    if (d == 24) return le ? p[2] << 16 | p[1] << 8 | p[0] : p[0] << 16 | p[1] << 8 | p[2];
    // Both byte orders end up with the colour in the low 24 bits and the pad byte on top, so one
    // expected value serves both.
    return le ? (p[2] << 16 | p[1] << 8 | p[0]) | (p[3] << 24) : (p[1] << 16 | p[2] << 8 | p[3]) | (p[0] << 24);
  }
  // A failed ASSERT in here leaves only this helper; the test goes on with its fill. The last two
  // arguments of the call are the frame's corner, from which the dither tests also count their
  // cell.
  void colour(const GPortColor &c, int target, const QSDevRect &rect, int flags = 0) {
    const GPortColorFull full = {c, 0};
    ASSERT_TRUE(dev.setColour(&dev, target, 0, &full, nullptr, flags, &rect, 100, 50));
  }
};

struct FormatCase {
  const char *name;
  int kind, depth, flags;
  GPortColor colour;
  uint32_t want;  // the colour's device pixel (no dither for these colours)
};

const GPortColor kWhite = {nullptr, 0x10000, GPortGray, 0, {0x10000}};
const GPortColor kMid = {nullptr, 0x10000, GPortGray, 0, {0x8000}};
const GPortColor kRed = {nullptr, 0x10000, GPortRGB, 0, {0x10000, 0, 0}};
const GPortColor kTeal = {nullptr, 0x10000, GPortRGB, 0, {0, 0x8000, 0x10000}};

// 16-bit pixels have 5 bits per channel, so half of 31 rounds to 16 and teal is 16 x 32 + 31 =
// 0x021F. The expected value is the same for both byte orders because pixel() undoes them.
const FormatCase kFormats[] = {
    {"gray 1", 0, 1, 0, kWhite, 1},
    {"gray 2", 0, 2, 0, kWhite, 3},
    {"gray 4", 0, 4, 0, kWhite, 15},
    {"gray 8", 0, 8, 0, kMid, 128},
    {"indexed 4", 1, 4, 0, kRed, 4},
    {"indexed 8", 1, 8, 0, kRed, 180},  // 36 x 5
    {"rgb 16 high first", 1, 16, 0, kTeal, (0 << 10) | (16 << 5) | 31},
    {"rgb 16 low first", 1, 16, 1, kTeal, (0 << 10) | (16 << 5) | 31},
    {"rgb 24", 1, 24, 0, kTeal, 0x0080FF},
    {"rgb 24 bgr", 1, 24, 1, kTeal, 0x0080FF},
    {"rgb 32", 1, 32, 0, kTeal, 0x0080FF},
    {"rgb 32 bgr", 1, 32, 1, kTeal, 0x0080FF},
};

TEST_F(Library, SpanMaskAndCoverageFillsOfEveryFormat) {
  for (const FormatCase &c : kFormats) {
    SCOPED_TRACE(c.name);
    // Spans: columns 102..134 (one span reaching past the right edge is cut).
    {
      Frame fr(c.kind, c.depth, c.flags);
      ASSERT_TRUE(fr.open());
      const QSDevRect rect = {100, 51, 137, 58};
      fr.colour(c.colour, DevFillRuns, rect);
      // A count, then pairs of start and end with the end left out: columns 102 to 109 and 120 to
      // 199, the latter cut at 137. The 7 rows start at the top of the rectangle, 51.
      const QSInt16 row[] = {2, 102, 110, 120, 200};
      ASSERT_TRUE(fr.dev.fillSpans(&fr.dev, row, 7));
      for (int y = 50; y < 59; ++y)
        for (int x = 100; x < 137; ++x) {
          const bool in = y >= 51 && y < 58 && ((x >= 102 && x < 110) || x >= 120);
          ASSERT_EQ(fr.pixel(x, y), in ? c.want : 0u) << x << "," << y;
        }
      EXPECT_EQ(fr.pixels[fr.pixels.size() - 1], 0);  // nothing past the frame
    }
    // A mask whose box starts 3 pixels left of the frame: its fourth bit
    // lands on the frame's first column.
    {
      Frame fr(c.kind, c.depth, c.flags);
      ASSERT_TRUE(fr.open());
      const QSDevRect rect = {97, 52, 140, 54};  // 43 wide, past both edges
      fr.colour(c.colour, DevFillMask, rect);
      // Six bytes are 48 bits for a box of 43. Bit 3 of the first byte falls on column 100; of the
      // last byte only bit 42 is in the box, at column 139, which is already outside the frame.
      // Neither it nor the bits beyond may leave a trace.
      const uint8_t mask[2][6] = {{0x10, 0xFF, 0, 0, 0, 0x3F}, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}};
      ASSERT_TRUE(fr.dev.fillMaskRows(&fr.dev, 52, 2, &mask[0][0], 6));
      for (int y = 50; y < 59; ++y)
        for (int x = 100; x < 137; ++x) {
          const int bx = x - 97;
          const bool in = (y == 52 || y == 53) && (mask[y - 52][bx >> 3] & (0x80 >> (bx & 7)));
          ASSERT_EQ(fr.pixel(x, y), in ? c.want : 0u) << x << "," << y;
        }
    }
    // Coverage: 255 paints like a fill, 0 leaves the pixel.
    {
      Frame fr(c.kind, c.depth, c.flags);
      ASSERT_TRUE(fr.open());
      const QSDevRect rect = {96, 55, 137, 56};
      fr.colour(c.colour, DevFillCoverage, rect);
      // One value for each of the 41 columns from 96 on, so indices 10 to 29 cover columns 106 to
      // 125. The first four lie left of the frame.
      std::vector<uint8_t> cov(41, 0);
      for (int i = 10; i < 30; ++i) cov[i] = 255;
      ASSERT_TRUE(fr.dev.fillCoverageRows(&fr.dev, 1, cov.data(), 41));
      for (int x = 100; x < 137; ++x) ASSERT_EQ(fr.pixel(x, 55), (x >= 106 && x < 126) ? c.want : 0u) << x;
      for (int x = 100; x < 137; ++x) ASSERT_EQ(fr.pixel(x, 54), 0u);
    }
  }
}

TEST_F(Library, FormatsStoreTheirBytesInTheirOrder) {
  struct Case {
    int depth, flags;
    std::vector<uint8_t> firstBytes;
  } cases[] = {
      {16, 0, {0x02, 0x1F}},  // 0x021F high byte first
      {16, 1, {0x1F, 0x02}},
      {24, 0, {0x00, 0x80, 0xFF}},
      {24, 1, {0xFF, 0x80, 0x00}},
      {32, 0, {0x00, 0x00, 0x80, 0xFF}},
      {32, 1, {0xFF, 0x80, 0x00, 0x00}},
  };
  for (const Case &c : cases) {
    Frame fr(1, c.depth, c.flags);
    ASSERT_TRUE(fr.open());
    const QSDevRect rect = {100, 50, 137, 51};
    fr.colour(kTeal, DevFillRuns, rect);
    const QSInt16 row[] = {1, 100, 101};
    fr.dev.fillSpans(&fr.dev, row, 1);
    // Compares raw memory and not pixel(), which would hide a swapped order by undoing it.
    EXPECT_EQ(std::vector<uint8_t>(fr.pixels.begin(), fr.pixels.begin() + c.firstBytes.size()), c.firstBytes)
        << c.depth << " " << c.flags;
  }
  // 1-bit pixels: the leftmost pixel in the top bit.
  Frame one(0, 1, 0);
  ASSERT_TRUE(one.open());
  const QSDevRect rect = {100, 50, 137, 51};
  one.colour(kWhite, DevFillRuns, rect);
  const QSInt16 row[] = {1, 101, 104};
  one.dev.fillSpans(&one.dev, row, 1);
  // Columns 101 to 103 are the second to fourth bits from the top: 0x40 + 0x20 + 0x10.
  EXPECT_EQ(one.pixels[0], 0x70);
}

TEST_F(Library, MidGrayOnOneBitSetsHalfTheCellByT1) {
  Frame fr(0, 1, 0);
  // Narrowed before the open, while the row size stays as it was, which is more than enough.
  fr.f.right = 104;  // 4 x 8: one cell
  fr.f.bottom = 58;
  ASSERT_TRUE(fr.open());
  const QSDevRect rect = {100, 50, 104, 58};
  fr.colour(kMid, DevFillRuns, rect);
  const QSInt16 row[] = {1, 100, 104};
  fr.dev.fillSpans(&fr.dev, row, 8);
  int set = 0;
  const uint8_t *t1 = DevThresholdTable(1);
  for (int y = 50; y < 58; ++y)
    for (int x = 100; x < 104; ++x) {
      set += fr.pixel(x, y);
      // The table is read as 8 rows of 4, starting at the frame's corner. Each pixel is checked on
      // its own, and the sum then shows that 16 of the 32 are set.
      EXPECT_EQ(fr.pixel(x, y), t1[4 * (y - 50) + (x - 100)] >= 62 ? 1u : 0u) << x << "," << y;
    }
  EXPECT_EQ(set, 16);
}

TEST_F(Library, XorTwiceRestoresTheFrame) {
  for (const FormatCase &c : kFormats) {
    SCOPED_TRACE(c.name);
    Frame fr(c.kind, c.depth, c.flags);
    ASSERT_TRUE(fr.open());
    // An uneven pattern, so that xor meets set and clear bits. The 8 bytes past the frame are left
    // at zero.
    for (size_t i = 0; i < fr.pixels.size() - 8; ++i) fr.pixels[i] = static_cast<uint8_t>(i * 37);
    if (c.depth == 32) {  // the pad byte of 32-bit pixels stays 0
      for (size_t i = (c.flags & 1) ? 3 : 0; i < fr.pixels.size() - 8; i += 4) fr.pixels[i] = 0;
    }
    const std::vector<uint8_t> before = fr.pixels;
    const QSDevRect rect = {100, 50, 137, 59};
    // Reaches past the frame on both sides. The comparison of the whole buffer would also catch a
    // write into the bytes behind it.
    const QSInt16 row[] = {1, 95, 140};
    fr.colour(c.colour, DevFillRuns, rect, DevColourXor);
    fr.dev.fillSpans(&fr.dev, row, 9);
    EXPECT_NE(fr.pixels, before);
    // The colour is set again before the second fill. The check in between makes sure that the
    // first one changed something, without which two idle fills would pass.
    fr.colour(c.colour, DevFillRuns, rect, DevColourXor);
    fr.dev.fillSpans(&fr.dev, row, 9);
    EXPECT_EQ(fr.pixels, before);
  }
}

TEST_F(Library, InvertedOneBitDecodeSwapsLevelsAndPicksT3WhenHighResolution) {
  const QSFixed inverted[2] = {0x10000, 0};
  Frame fr(0, 1, 0);
  fr.f.decode = inverted;
  ASSERT_TRUE(fr.open());
  const QSDevRect rect = {100, 50, 137, 51};
  fr.colour(kWhite, DevFillRuns, rect);  // white is level 0 now
  const QSInt16 row[] = {1, 100, 137};
  fr.dev.fillSpans(&fr.dev, row, 1);
  EXPECT_EQ(fr.pixel(100, 50), 0u);
  // The frame starts out as zeros, so the white fill above changes no pixel; black, now level 1,
  // is what proves that painting took place.
  const GPortColor black = {nullptr, 0x10000, GPortGray, 0, {0}};
  fr.colour(black, DevFillRuns, rect);
  fr.dev.fillSpans(&fr.dev, row, 1);
  EXPECT_EQ(fr.pixel(100, 50), 1u);
  // The high-resolution device dithers such a frame with T3.
  Frame hi(0, 1, 0);
  hi.f.decode = inverted;
  ASSERT_TRUE(hi.open("ORVANE_HiResMemDevice"));
  const QSDevRect cell = {100, 50, 104, 58};
  hi.colour(kMid, DevFillRuns, cell);
  const QSInt16 four[] = {1, 100, 104};
  hi.dev.fillSpans(&hi.dev, four, 8);
  // The same comparison as for T1, with the two levels exchanged by the decode: an entry of 62 or
  // more gives 0.
  const uint8_t *t3 = DevThresholdTable(3);
  for (int y = 50; y < 58; ++y)
    for (int x = 100; x < 104; ++x) EXPECT_EQ(hi.pixel(x, y), t3[4 * (y - 50) + (x - 100)] >= 62 ? 0u : 1u);
}

TEST_F(Library, DevicesOpenOnlyByTheirExactNames) {
  struct Case {
    const char *name;
    bool opens;
  } cases[] = {{"ORVANE_LowResMemDevice", true},   {"ORVANE_HiResMemDevice", true},  {"", false}, {"ORVANE_", false},
               {"ORVANE_LowResMemDeviceX", false}, {"orvane_lowresmemdevice", false}};
  for (const Case &c : cases) {
    Frame fr(0, 8, 0);
    EXPECT_EQ(fr.open(c.name) != 0, c.opens) << c.name;
    EXPECT_EQ(fr.dev.message != nullptr, c.opens) << c.name;
  }
  // Static, because a lambda passed as a plain function pointer cannot capture. It is set to zero
  // here so that a repeated run starts afresh.
  static int hookCalls;
  hookCalls = 0;
  DevRecord unknown = {};
  DevFrame f = {};
  EXPECT_FALSE(DevOpenByName(&unknown, "ORVANE_Plotter", LoggingPortHeap(), &f, [](DevRecord *) { ++hookCalls; }));
  unknown.closeHook = [](DevRecord *) { ++hookCalls; };
  EXPECT_FALSE(DevClose(&unknown));
  // The total covers both calls: the hook given to the failed open and the one set by hand before
  // the close may together run only once.
  EXPECT_EQ(hookCalls, 1);
}

TEST_F(Library, FramesThatCannotHoldTheirRowsAreRefused) {
  Frame fr(0, 8, 0);
  fr.f.rowBytes = 36;  // 37 pixels need 37 bytes
  EXPECT_FALSE(fr.open());
  Frame cmyk(2, 32, 0);
  EXPECT_FALSE(cmyk.open());
  Frame ok(1, 24, 0);
  ASSERT_TRUE(ok.open());
  // Row size and pixels are still valid for 37 gray bytes, so only the change of kind and depth
  // can be the reason to refuse. The device must keep its old frame.
  DevFrame gray = ok.f;
  gray.colourKind = 0;
  gray.depth = 8;
  EXPECT_FALSE(ok.dev.message(&ok.dev, DevMsgSetFrame, &gray, nullptr));
  EXPECT_EQ(ok.dev.frame, &ok.f);
  // 400 pixels of 24 bits need 1200 bytes, and a row has 112. The refusal must leave the old
  // bounds in place and not apply half of the change.
  const QSInt16 bigger[4] = {0, 0, 400, 9};  // the rows are too short for 400 pixels
  EXPECT_FALSE(DevReconfigure(&ok.dev, bigger, ok.f.base, ok.f.rowBytes));
  EXPECT_EQ(ok.f.right, 137);
}

TEST_F(Library, SkipWhiteMakesWhiteFillsDoNothing) {
  Frame fr(0, 8, 0);
  ASSERT_TRUE(fr.open());
  // The message carries its on value in the pointer argument itself.
  EXPECT_TRUE(fr.dev.message(&fr.dev, DevMsgSkipWhite, reinterpret_cast<void *>(1), nullptr));
  std::fill(fr.pixels.begin(), fr.pixels.end(), 7);
  const QSDevRect rect = {100, 50, 137, 59};
  fr.colour(kWhite, DevFillRuns, rect, DevColourSkipWhite);
  const QSInt16 row[] = {1, 100, 137};
  fr.dev.fillSpans(&fr.dev, row, 9);
  EXPECT_EQ(fr.pixel(110, 55), 7u);
  // The device still has the setting switched on, but this colour is set without the flag, so
  // white is painted. The fill with 7 tells the two outcomes apart.
  fr.colour(kWhite, DevFillRuns, rect, 0);
  fr.dev.fillSpans(&fr.dev, row, 9);
  EXPECT_EQ(fr.pixel(110, 55), 255u);
}

// Does without the fixture, because it checks the use count down to zero and a start made
// elsewhere would spoil that.
TEST(DevLibrary, StartingTwiceAndEndingOnceKeepsTheTables) {
  ASSERT_TRUE(DevLibraryStart());
  ASSERT_TRUE(DevLibraryStart());
  const uint8_t *blend = DevBlendTable();
  ASSERT_NE(blend, nullptr);
  DevLibraryEnd();
  EXPECT_EQ(DevBlendTable(), blend);
  EXPECT_EQ(blend[64 * 63 + 63], 255);
  // The table has 64 columns, and entry (a, b) is 255 x a x b / 63 squared, cut to a whole number:
  // 255 x 1024 / 3969 gives 65.
  EXPECT_EQ(blend[64 * 32 + 32], 255 * 32 * 32 / 3969);
  EXPECT_EQ(DevChannelTable6()[127], 180);
  void *it = DevIterBegin();
  DevRecord *screen = DevIterNext(it);
  ASSERT_NE(screen, nullptr);
  // One device is listed while the library is in use, then null ends the walk. The iterator is
  // closed before the last end takes the tables away.
  EXPECT_EQ(DevIterNext(it), nullptr);
  DevIterEnd(it);
  DevLibraryEnd();
  EXPECT_EQ(DevBlendTable(), nullptr);
  EXPECT_EQ(DevLibraryUseCount(), 0);
  DevLibraryEnd();  // below zero stays at zero
  EXPECT_EQ(DevLibraryUseCount(), 0);
}

}  // namespace
