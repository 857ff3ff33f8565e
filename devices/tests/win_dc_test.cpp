// Device-context devices on memory DCs holding DIB sections: no display
// is needed, and the DIB's pixels can be compared with a memory device's.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dev_render.h"
#include "logging_port.h"
#include "scene.h"
#include "win/dc_win_priv.h"

namespace {

// Runs the device-context devices on memory DCs and judges them by the bytes of the DIB they draw
// into. DibCanvas builds the DC, bitmap, frame and device in the order the device needs and takes
// them down in its destructor. Some tests call the device record directly, with setColour first,
// then the fill calls, then endFill; others draw through a rendering port on the device, and one
// of these compares a whole scene with a SceneCanvas. GdiFlush stands between drawing and reading
// where GDI may still hold queued calls that the bits do not show yet.
QSFixed F(double v) { return static_cast<QSFixed>(std::lround(v * 65536.0)); }

// A memory DC with a top-down DIB section of a depth (4 bits: the 16
// colours of the 4-bit screen palette) and a DC device drawing into it,
// prepared as a port prepares it for a pass.
struct DibCanvas {
  int width, height, depth;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  // Points into the bitmap's own memory, so it is valid only until DeleteObject frees the bitmap.
  uint8_t *bits = nullptr;
  int stride = 0;
  DevFrame frame = {};
  DevRecord dev = {};
  GPort *port = nullptr;
  // Becomes true only after DevOpenByName succeeds. The destructor closes the device on this
  // condition, and tests assert it before they draw.
  bool open = false;

  // A failed step returns early and leaves open false. The handles made so far stay in their
  // members, and the destructor checks each of them before releasing it.
  DibCanvas(int w, int h, int d, const char *kind = "ORVANE_WinDCDevice", int technology = DT_RASDISPLAY)
      : width(w), height(h), depth(d) {
    DevLibraryStart();
    struct {
      BITMAPINFOHEADER h;
      RGBQUAD table[16];
    } info = {};
    // The negative height puts the top row first in memory, so rgb can find row y at y * stride.
    info.h = {sizeof(BITMAPINFOHEADER), w, -h, 1, static_cast<WORD>(d), BI_RGB, 0, 0, 0, 0, 0};
    if (d == 4) {
      uint8_t e[256 * 4];
      const int n = DevScreenPaletteEntries(4, e);
      // An entry has four bytes with red, green and blue in bytes 1 to 3, while RGBQUAD starts
      // with blue, hence the reversed order.
      for (int i = 0; i < n; ++i) info.table[i] = {e[4 * i + 3], e[4 * i + 2], e[4 * i + 1], 0};
      info.h.biClrUsed = 16;
    }
    dc = CreateCompatibleDC(nullptr);
    void *p = nullptr;
    bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS, &p, nullptr, 0);
    if (bitmap == nullptr) return;
    bits = static_cast<uint8_t *>(p);
    // DIB rows are padded to 32 bits: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
    // words, so 32 bytes rather than 30.
    stride = ((w * d + 31) / 32) * 4;
    std::memset(bits, 0xFF, static_cast<size_t>(stride) * h);
    old = SelectObject(dc, bitmap);
    // The device is opened on this frame and looks at its depth while opening, so the frame has to
    // be filled in first.
    if (!DevFrameFromDC(&frame, dc, bitmap)) return;
    if (!DevOpenByName(&dev, kind, LoggingPortHeap(), &frame, nullptr)) return;
    open = true;
    // The DC goes in first because the text colour and palette calls do nothing without one. The
    // technology precedes the palette call because any value but DT_RASDISPLAY drops the palette
    // that would be selected.
    DevDCSetDC(&dev, dc);
    DevDCSetTechnology(&dev, technology);
    DevDCSetPatternPhase(&dev, 0, 0);
    DevDCSetTextColours(&dev);
    DevDCSelectPalette(&dev);
  }
  // The port draws on the device, so it goes first. The DC gets its own brush back before DevClose
  // deletes the cached ones, and the bitmap is deselected before DeleteObject, since GDI does not
  // delete an object that is selected in a DC.
  ~DibCanvas() {
    if (port) GPortDestroy(port);
    if (open) {
      DevDCRestoreDC(&dev);
      DevDCDeleteBandDC(&dev);
      DevDCDeleteReadBackDC(&dev);
      DevClose(&dev);
    }
    DevFrameFree(&frame, technology() == DT_RASDISPLAY);
    if (old) SelectObject(dc, old);
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
    DevLibraryEnd();
  }
  int technology() const { return DCOf(&dev) ? DCOf(&dev)->technology : DT_RASDISPLAY; }
  // A rendering port on the device, drawing a page of w x h points.
  GPort *makePort(int pageH, double scale) {
    // The canvas keeps the port and destroys it, so callers use the result only to check for null.
    port = GPortCreate(LoggingPortHeap(), 0, nullptr, &dev);
    if (port == nullptr) return nullptr;
    // Page y runs upwards and DIB rows run downwards, so y is negated and shifted by the page
    // height: with pageH 96 and scale 1, page y 90 lands at 96 - 90 = 6.
    const QSFixed m[6] = {F(scale), 0, 0, F(-scale), 0, F(pageH * scale)};
    GPortSetMatrix(port, m, 0);
    GPortSetStrokeAdjust(port, 0);
    return port;
  }
  // At 4 bits the answer is a single palette index, with even x in the high half of the byte: x =
  // 5 is the low half of row[2]. At 24 and 32 bits memory holds blue, green, red, which is turned
  // round here.
  std::vector<int> rgb(int x, int y) const {
    const uint8_t *row = bits + static_cast<size_t>(y) * stride;
    if (depth == 4) return {(row[x / 2] >> ((x & 1) ? 0 : 4)) & 15};
    const uint8_t *p = row + x * (depth / 8);
    return {p[2], p[1], p[0]};
  }
};

// Components are 16.16 values with full tint. The device brings them back to bytes by dropping 8
// bits: 200 / 255 becomes 51401, and 51401 >> 8 is 200 again.
GPortColorFull rgbColour(double r, double g, double b) {
  GPortColorFull c = {};
  c.color.tint = 0x10000;
  c.color.model = GPortRGB;
  c.color.c[0] = F(r), c.color.c[1] = F(g), c.color.c[2] = F(b);
  return c;
}

int patBlts = 0;
// Has PatBlt's signature so that it fits DevDCPatBlt, and passes each call on, so the pixels still
// appear while the calls are counted.
BOOL WINAPI countingPatBlt(HDC dc, int x, int y, int w, int h, DWORD rop) {
  ++patBlts;
  return PatBlt(dc, x, y, w, h, rop);
}

// Swaps the process-wide pointer for one scope. Restoring it in the destructor also covers a test
// that a failed ASSERT leaves early, which would otherwise leave the counter in place for later
// tests.
struct CountPatBlt {
  CountPatBlt() {
    patBlts = 0;
    DevDCPatBlt = countingPatBlt;
  }
  ~CountPatBlt() { DevDCPatBlt = PatBlt; }
};

TEST(DCFrame, AMemoryDCTakesItsSizeFromTheSelectedBitmap) {
  DibCanvas c(37, 23, 32);
  ASSERT_TRUE(c.open);
  EXPECT_EQ(c.frame.left, 0);
  EXPECT_EQ(c.frame.right, 37);
  EXPECT_EQ(c.frame.bottom, 23);
  EXPECT_EQ(c.frame.depth, 32);
  EXPECT_EQ(c.frame.colourKind, 1);
  EXPECT_EQ(c.frame.formatFlags & 1, 1);
  // The frame has no pixel address even though the bitmap is a DIB section, so a device on it
  // cannot write to memory by way of the frame.
  EXPECT_EQ(c.frame.base, nullptr);
  DevFrame screen;
  ASSERT_TRUE(DevFrameFromDC(&screen, c.dc, nullptr));
  EXPECT_EQ(screen.right, GetDeviceCaps(c.dc, HORZRES));
  DevFrameFree(&screen, 1);
  // The window origin is the logical coordinate of the DC's upper left corner, so the frame moves
  // with it: left 5 and right 5 + 37 = 42.
  SetWindowOrgEx(c.dc, 5, 7, nullptr);
  ASSERT_TRUE(DevFrameFromDC(&screen, c.dc, c.bitmap));
  EXPECT_EQ(screen.left, 5);
  EXPECT_EQ(screen.top, 7);
  EXPECT_EQ(screen.right, 42);
  SetWindowOrgEx(c.dc, 0, 0, nullptr);
}

TEST(DCFrame, AFourBitBitmapGetsThePaletteItCanShow) {
  DibCanvas c(8, 8, 4);
  ASSERT_TRUE(c.open);
  EXPECT_EQ(c.frame.depth, 4);
  ASSERT_EQ(c.frame.paletteCount, 16);
  // Byte 1 of an entry is red, so this is the red of entry 8.
  EXPECT_EQ(c.frame.palette[4 * 8 + 1], 192);
}

// A page-like scene: fills, strokes with joins and dashes, nested clips,
// an RGB image placed 1:1, scaled and rotated images and a gray image.
const char *kScene =
    "0.9 0.9 0.6 rg 0 0 96 96 re f "
    "1 0 0 rg 48 90 m 70 20 l 10 66 l 86 66 l 26 20 l h f* "
    "0 0.5 0 rg 20 30 m 40 30 50 16 50 6 c 30 4 16 10 20 30 c h f "
    "0 G 4 w 1 J 1 j 8 8 m 30 40 l 60 12 l S "
    "0 0 1 RG 2 w [5 3] 0 d 10 80 m 88 80 l S [] 0 d "
    "q 30 30 40 40 re W n q 50 50 m 90 60 l 60 90 l h W* n 0.2 0.4 0.8 rg 0 0 96 96 re f Q "
    "0.5 0.5 0.5 rg 30 30 12 40 re f Q "
    "q 4 0 0 3 60 40 cm BI /W 4 /H 3 /CS /RGB /BPC 8 /F /AHx ID ff0000 00ff00 0000ff 000000 ffff00 00ffff "
    "ff00ff 808080 000000 ffffff ff0000 00ff00> EI Q "
    "q 30 10 -10 20 10 40 cm BI /W 2 /H 2 /CS /G /BPC 8 /F /AHx ID 00 ff c0 40> EI Q "
    "q 24 0 0 18 66 4 cm BI /W 3 /H 2 /CS /RGB /BPC 8 /F /AHx ID 102030 405060 708090 a0b0c0 d0e0f0 ffffff> EI Q";

TEST(DCDevice, APageSceneMatchesTheMemoryDevice) {
  // The technology is set on the device and not taken from the DC, so the printer case needs no
  // printer.
  struct Case {
    const char *kind;
    int depth, technology;
  } cases[] = {
      {"ORVANE_WinDCDevice", 32, DT_RASDISPLAY},
      {"ORVANE_WinDCDevice", 24, DT_RASDISPLAY},
      {"ORVANE_WinHiResDCDevice", 32, DT_RASDISPLAY},
      {"ORVANE_WinPrinter", 24, DT_RASPRINTER},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.kind) + " " + std::to_string(k.depth));
    SceneCanvas ref(96, 96, 1.0);
    ASSERT_NE(ref.port, nullptr);
    ASSERT_TRUE(PlayScene(ref.port, kScene));
    DibCanvas c(96, 96, k.depth, k.kind, k.technology);
    ASSERT_TRUE(c.open);
    ASSERT_NE(c.makePort(96, 1.0), nullptr);
    ASSERT_TRUE(PlayScene(c.port, kScene));
    EXPECT_FALSE(GPortCheckError(c.port));
    GdiFlush();
    int differ = 0;
    std::string first;
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 96; ++x) {
        const uint8_t *p = ref.at(x, y);
        const std::vector<int> want = {p[0], p[1], p[2]};
        if (c.rgb(x, y) != want) {
          // Only the first differing pixel is noted, so a broken scene gives one message with a
          // count instead of up to 9216 failures.
          if (differ++ == 0) first = std::to_string(x) + "," + std::to_string(y);
        }
      }
    EXPECT_EQ(differ, 0) << "first at " << first;
  }
}

TEST(DCDevice, OneSpanRowsOfAFillBecomeOnePatBlt) {
  DibCanvas c(40, 40, 32);
  ASSERT_TRUE(c.open);
  CountPatBlt count;
  const GPortColorFull red = rgbColour(1, 0, 0);
  const QSDevRect rect = {5, 3, 25, 33};
  ASSERT_TRUE(c.dev.setColour(&c.dev, DevFillRuns, 1, &red, nullptr, 0, &rect, 0, 0));
  // A row is the number of spans followed by left and right pairs. Right is exclusive, so x = 24
  // is painted and x = 25 stays white.
  const QSInt16 span[3] = {1, 5, 25};
  // No y is passed: the device counts rows from the top of the rectangle given to setColour. These
  // thirty calls cover rows 3 to 32.
  for (int y = 3; y < 33; ++y) ASSERT_TRUE(c.dev.fillSpans(&c.dev, span, 1));
  c.dev.endFill(&c.dev);
  GdiFlush();
  // Equal rows have to be held back and joined for this to be 1, which is why endFill comes before
  // the check.
  EXPECT_EQ(patBlts, 1);
  EXPECT_EQ(c.rgb(5, 3), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(c.rgb(24, 32), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(c.rgb(25, 32), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(c.rgb(5, 33), (std::vector<int>{255, 255, 255}));
}

// A mask of a diagonal band, painted in a mid colour, in XOR and black.
TEST(DCDevice, MaskRowsPaintWhereTheMaskIsSet) {
  struct Case {
    const char *name;
    int technology;
    double r, g, b;
    QSInt32 flags;
  } cases[] = {
      {"display, mid colour", DT_RASDISPLAY, 0.2, 0.4, 0.6, 0},
      {"printer, mid colour", DT_RASPRINTER, 0.2, 0.4, 0.6, 0},
      {"display, black", DT_RASDISPLAY, 0, 0, 0, 0},
      {"printer, white", DT_RASPRINTER, 1, 1, 1, 0},
      {"display, xor", DT_RASDISPLAY, 0, 0, 0, DevColourXor},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    DibCanvas c(48, 20, 32, "ORVANE_WinDCDevice", k.technology);
    ASSERT_TRUE(c.open);
    // A gray background shows both what is painted and what is kept.
    HBRUSH gray = CreateSolidBrush(RGB(100, 100, 100));
    RECT all = {0, 0, 48, 20};
    FillRect(c.dc, &all, gray);
    DeleteObject(gray);
    const QSDevRect rect = {3, 2, 43, 18};
    const QSInt32 rowBytes = GPortRegionBitRowBytes(40);
    std::vector<uint8_t> mask(static_cast<size_t>(rowBytes) * 16, 0);
    // A band ten pixels wide that moves right by one per row: row 0 covers x 0 to 9, row 15 covers
    // 15 to 24. Its edges therefore fall on varying bit positions within the mask bytes.
    auto set = [&](int x, int y) { return x >= y && x < y + 10; };
    // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1 of its row.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 40; ++x)
        if (set(x, y)) mask[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    const GPortColorFull colour = rgbColour(k.r, k.g, k.b);
    ASSERT_TRUE(c.dev.setColour(&c.dev, DevFillMask, 0, &colour, nullptr, k.flags, &rect, 0, 0));
    // Mask row 0 belongs to device row 2 and mask column 0 to the rectangle's left edge 3, so the
    // check below asks for set(x - 3, y - 2).
    ASSERT_TRUE(c.dev.fillMaskRows(&c.dev, 2, 16, mask.data(), rowBytes));
    c.dev.endFill(&c.dev);
    GdiFlush();
    // XOR inverts what is there, so the gray 100 becomes 255 - 100 = 155. The other cases expect
    // the colour itself: 0.2, 0.4, 0.6 give 51, 102, 153.
    const std::vector<int> painted =
        k.flags ? std::vector<int>{155, 155, 155}
                : std::vector<int>{static_cast<int>(std::lround(k.r * 255)), static_cast<int>(std::lround(k.g * 255)),
                                   static_cast<int>(std::lround(k.b * 255))};
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 48; ++x) {
        const bool in = x >= 3 && x < 43 && y >= 2 && y < 18 && set(x - 3, y - 2);
        ASSERT_EQ(c.rgb(x, y), in ? painted : (std::vector<int>{100, 100, 100})) << x << "," << y;
      }
  }
}

// Coverage blends over what the DC holds: read back, blended as a memory
// device blends, written back.
TEST(DCDevice, CoverageRowsBlendLikeTheMemoryDevice) {
  SceneCanvas ref(32, 16, 1.0);
  ASSERT_NE(ref.port, nullptr);
  ASSERT_TRUE(PlayScene(ref.port, "0 0 1 rg 0 0 16 16 re f"));
  DibCanvas c(32, 16, 24);
  ASSERT_TRUE(c.open);
  ASSERT_NE(c.makePort(16, 1.0), nullptr);
  ASSERT_TRUE(PlayScene(c.port, "0 0 1 rg 0 0 16 16 re f"));
  const QSDevRect rect = {4, 2, 28, 14};
  std::vector<uint8_t> coverage(24 * 12);
  // The values vary along both axes: row 0 climbs from 0 to 253 in steps of 11, and each row
  // starts 7 higher, wrapping at 256.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 24; ++x) coverage[y * 24 + x] = static_cast<uint8_t>((x * 11 + y * 7) % 256);
  const GPortColorFull colour = rgbColour(0.9, 0.5, 0.1);
  for (DevRecord *dev : {&ref.dev, &c.dev}) {
    ASSERT_TRUE(dev->setColour(dev, DevFillCoverage, 0, &colour, nullptr, 0, &rect, 0, 0));
    // The twelve rows arrive as batches of 5 and 7. The second call names no position, so the
    // device must carry its row on from the first.
    ASSERT_TRUE(dev->fillCoverageRows(dev, 5, coverage.data(), 24));
    ASSERT_TRUE(dev->fillCoverageRows(dev, 7, coverage.data() + 5 * 24, 24));
    dev->endFill(dev);
  }
  GdiFlush();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint8_t *p = ref.at(x, y);
      ASSERT_EQ(c.rgb(x, y), (std::vector<int>{p[0], p[1], p[2]})) << x << "," << y;
    }
  // Guards against an empty match: two devices that painted nothing would agree as well. Here the
  // coverage is 6 * 11 + 6 * 7 = 108, so the blue must have changed.
  EXPECT_NE(c.rgb(10, 8), (std::vector<int>{0, 0, 255}));
}

TEST(DCDevice, ANewDCDropsTheHelperDCsOfTheOldOne) {
  DibCanvas c(16, 16, 32);
  ASSERT_TRUE(c.open);
  const GPortColorFull colour = rgbColour(0.5, 0.5, 0.5);
  const QSDevRect rect = {0, 0, 16, 16};
  // Each row takes 4 bytes for its 16 pixels. Only the first four pixels of row 0 are set; the
  // rest is zero.
  const uint8_t mask[16 * 4] = {0xF0};
  ASSERT_TRUE(c.dev.setColour(&c.dev, DevFillMask, 0, &colour, nullptr, 0, &rect, 0, 0));
  ASSERT_TRUE(c.dev.fillMaskRows(&c.dev, 0, 16, mask, 4));
  c.dev.endFill(&c.dev);
  // The mask fill has to create the band DC first, or the null check after the change of DC would
  // prove nothing.
  ASSERT_NE(DCOf(&c.dev)->bandDC, nullptr);
  HDC other = CreateCompatibleDC(nullptr);
  DevDCSetDC(&c.dev, other);
  EXPECT_EQ(DCOf(&c.dev)->bandDC, nullptr);
  EXPECT_EQ(DevDCGetDC(&c.dev), other);
  // The first DC returns before the other is deleted, so the device does not keep a dead handle
  // and the canvas restores the DC it drew on.
  DevDCSetDC(&c.dev, c.dc);
  DeleteDC(other);
  EXPECT_EQ(c.rgb(0, 0), (std::vector<int>{128, 128, 128}));
  EXPECT_EQ(c.rgb(4, 0), (std::vector<int>{255, 255, 255}));
}

TEST(DCDevice, HalftoneBrushOnAFourBitBitmapFollowsTheMatrix) {
  DibCanvas c(16, 16, 4);
  ASSERT_TRUE(c.open);
  const GPortColorFull red = rgbColour(200 / 255.0, 0, 0);
  const QSDevRect rect = {0, 0, 16, 16};
  ASSERT_TRUE(c.dev.setColour(&c.dev, DevFillRuns, 1, &red, nullptr, 0, &rect, 0, 0));
  const QSInt16 span[3] = {1, 0, 16};
  // One call can repeat the same spans over many rows, here 16.
  ASSERT_TRUE(c.dev.fillSpans(&c.dev, span, 16));
  c.dev.endFill(&c.dev);
  GdiFlush();
  const uint8_t(*h)[8] = DevDCHalftone(170);
  // Both the port phase and the fill origin are 0, so the 8 by 8 matrix starts at the corner and
  // repeats. Cells below 115 show palette entry 9, the others entry 1.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(c.rgb(x, y)[0], h[y % 8][x % 8] < 115 ? 9 : 1) << x << "," << y;  // red 255 or red 128
}

TEST(DCDevice, ImageRowsArriveAsDIBBatches) {
  DibCanvas c(20, 12, 24);
  ASSERT_TRUE(c.open);
  const QSDevRect rect = {2, 1, 12, 11};
  // The record stores these two procedures under another type, so they are cast to the signature
  // they are called with.
  auto begin = reinterpret_cast<DevBool (*)(DevRecord *, const QSDevRect *)>(c.dev.beginImageRows);
  auto end = reinterpret_cast<void (*)(DevRecord *)>(c.dev.endImageRows);
  ASSERT_TRUE(begin(&c.dev, &rect));
  for (int y = 1; y < 11; ++y) {
    uint8_t row[30];
    for (int x = 0; x < 10; ++x)
      row[3 * x] = static_cast<uint8_t>(10 * y), row[3 * x + 1] = 0, row[3 * x + 2] = static_cast<uint8_t>(20 * x);
    // The last row starts elsewhere: a new batch.
    ASSERT_TRUE(c.dev.writeRow(&c.dev, row, y == 10 ? 4 : 2, y == 10 ? 5 : 10, y, nullptr));
  }
  end(&c.dev);
  GdiFlush();
  EXPECT_EQ(c.rgb(2, 1), (std::vector<int>{0, 0, 10}));  // B, G, R in the row
  EXPECT_EQ(c.rgb(11, 9), (std::vector<int>{180, 0, 90}));
  // The row pointer is the first pixel written, wherever the row starts: x = 4 shows source pixel
  // 0. Five pixels from 4 end at 8, so 3 and 9 stay white.
  EXPECT_EQ(c.rgb(4, 10), (std::vector<int>{0, 0, 100}));
  EXPECT_EQ(c.rgb(3, 10), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(c.rgb(9, 10), (std::vector<int>{255, 255, 255}));
}

TEST(DCDevice, TheBrushCacheKeepsSixteenAndSelectsTheNewest) {
  DibCanvas c(8, 8, 32);
  ASSERT_TRUE(c.open);
  const QSDevRect rect = {0, 0, 1, 1};
  // Twenty colours overflow the sixteen entries by four, so colours 0 to 3 drop out. Colour i then
  // sits at index 19 - i, which puts colour 10 at cache[9].
  for (int i = 0; i < 20; ++i) {
    const GPortColorFull colour = rgbColour(i / 40.0, 0, 0);
    ASSERT_TRUE(c.dev.setColour(&c.dev, DevFillRuns, 1, &colour, nullptr, 0, &rect, 0, 0));
    c.dev.endFill(&c.dev);
  }
  const DCState *s = DCOf(&c.dev);
  ASSERT_EQ(s->cacheCount, 16);
  EXPECT_EQ(GetCurrentObject(c.dc, OBJ_BRUSH), s->cache[0].brush);
  // An older colour moves to the front.
  const GPortColorFull again = rgbColour(10 / 40.0, 0, 0);
  const HBRUSH brush = s->cache[9].brush;
  ASSERT_TRUE(c.dev.setColour(&c.dev, DevFillRuns, 1, &again, nullptr, 0, &rect, 0, 0));
  c.dev.endFill(&c.dev);
  // The same handle at the front shows that the entry was moved and no second brush was made.
  EXPECT_EQ(s->cache[0].brush, brush);
  EXPECT_EQ(GetCurrentObject(c.dc, OBJ_BRUSH), brush);
}

TEST(DCScreenPalette, TheLibraryPaletteFitsTheDesktop) {
  DevLibraryStart();
  HDC screen = GetDC(nullptr);
  // Bits per pixel and planes are multiplied because a planar display spreads a pixel over several
  // planes.
  const int depth = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(nullptr, screen);
  const DevScreenPalette *p = DevGetScreenPalette();
  DevScreenPaletteCopy copy;
  DevCopyScreenPalette(&copy);
  EXPECT_EQ(copy.count, p->count);
  if (depth > 8) {
    EXPECT_EQ(p->count, 0);
    EXPECT_EQ(p->handle, nullptr);
  } else {
    EXPECT_GT(p->count, 0);
    EXPECT_NE(p->handle, nullptr);
  }
  DevLibraryEnd();
  // The accessor still answers after the library has ended, with an empty palette.
  EXPECT_EQ(DevGetScreenPalette()->count, 0);
}

}  // namespace

#endif
