// The row-at-a-time fills and image drawing of memory devices against the
// per-pixel reference, byte for byte, over frame formats, colours and
// dither phases, xor, clipped spans, masks, coverage and its blends,
// stored rows, pattern tiles, sample formats, placements, clips, soft masks
// and image masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dev_device.h"
#include "raster/dev_fixed.h"
#include "dev_pattern.h"
#include "logging_port.h"
#include "memdev_priv.h"
#include "region_art.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Rounds to the nearest 16.16 value. The cast cuts toward zero, so the half takes the sign of v:
// -2.6 is -170393.6 and becomes -170394.
QSFixed F(double v) { return static_cast<QSFixed>(v * 65536 + (v < 0 ? -0.5 : 0.5)); }

// A linear congruential generator in wrapping unsigned arithmetic. The byte is taken from bit 16
// up, as the low bits of such a generator repeat quickly. The same seed gives the same bytes,
// which lets two frames start out equal.
Bytes noise(size_t n, unsigned seed) {
  Bytes out(n);
  for (uint8_t &b : out) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  return out;
}

// Palettes for indexed frames: the eight cube corners and grays (4 bits),
// the 6 x 6 x 6 cube and a gray ramp (8 bits).
Bytes framePalette(int depth) {
  Bytes p;
  const int n = 1 << depth;
  for (int i = 0; i < n; ++i) {
    int r, g, b;
    // Below 8, bits 2, 1 and 0 of the index switch red, green and blue to 255. From 8 on all three
    // are 17 x i, so 8 is gray 136 and 15 repeats the white of 7.
    if (depth == 4) {
      const int v = i < 8 ? 255 : 17 * i;
      r = (i < 8 && (i & 4)) || i >= 8 ? v : 0, g = (i < 8 && (i & 2)) || i >= 8 ? v : 0,
      b = (i < 8 && (i & 1)) || i >= 8 ? v : 0;
    } else if (i < 216) {
      // Blue runs fastest: index 100 has the cube steps 2, 4, 4 and so is (102, 204, 204).
      r = 51 * (i / 36), g = 51 * (i / 6 % 6), b = 51 * (i % 6);
    } else {
      r = g = b = 6 * (i - 216);
    }
    p.insert(p.end(), {0, static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
  }
  return p;
}

struct FrameFormat {
  const char *name;
  // kind is 0 for gray and 1 for RGB, which is indexed at up to 8 bits. flags 1 marks the swapped
  // layouts: little endian at 16 bits, blue first at 24 and 32.
  int kind, depth, flags;
  bool inverted;  // gray decode (1, 0)
};

const FrameFormat kFrames[] = {
    {"gray 1", 0, 1, 0, false},     {"gray 1 inverted", 0, 1, 0, true}, {"gray 2", 0, 2, 0, false},
    {"gray 4", 0, 4, 0, false},     {"gray 8", 0, 8, 0, false},         {"gray 8 inverted", 0, 8, 0, true},
    {"indexed 4", 1, 4, 0, false},  {"indexed 8", 1, 8, 0, false},      {"rgb 16", 1, 16, 0, false},
    {"rgb 16 le", 1, 16, 1, false}, {"rgb 24", 1, 24, 0, false},        {"rgb 24 bgr", 1, 24, 1, false},
    {"rgb 32", 1, 32, 0, false},    {"rgb 32 bgr", 1, 32, 1, false},
};

// A 61 x 13 frame at (5, 2) over a noisy background, with its device.
struct Frame {
  // 61 pixels end inside a byte at one, two and four bits, so the right edge needs partial bytes.
  // Left and top are unequal and not zero, so mixing up x and y, or device and frame coordinates,
  // shows.
  static constexpr int kLeft = 5, kTop = 2, kWidth = 61, kHeight = 13;
  DevFrame f = {};
  Bytes pixels, palette;
  // Used only by the inverted formats, where sample 0 means one and the full sample zero.
  QSFixed decode[2] = {0x10000, 0};
  DevRecord dev = {};
  explicit Frame(const FrameFormat &fmt) {
    f.left = kLeft, f.top = kTop, f.right = kLeft + kWidth, f.bottom = kTop + kHeight;
    f.rowBytes = static_cast<QSInt32>(MemDevMinRowBytes(kWidth, fmt.depth));
    // The seed is fixed, so two frames of one format start with the same noise, and a stray write
    // in either shows up in the comparison.
    pixels = noise(static_cast<size_t>(f.rowBytes) * kHeight, 77);
    f.base = pixels.data();
    f.colourKind = static_cast<uint8_t>(fmt.kind);
    f.formatFlags = static_cast<uint8_t>(fmt.flags);
    f.depth = static_cast<QSInt16>(fmt.depth);
    if (fmt.inverted) f.decode = decode;
    if (fmt.kind == 1 && fmt.depth <= 8) {
      palette = framePalette(fmt.depth);
      f.palette = palette.data();
      f.paletteCount = static_cast<QSInt32>(palette.size() / 4);
    }
    EXPECT_TRUE(DevOpenByName(&dev, "ORVANE_LowResMemDevice", LoggingPortHeap(), &f, nullptr));
  }
  ~Frame() {
    // dev starts zeroed, so if the open left message unset there is no device to close.
    if (dev.message) DevClose(&dev);
  }
  // f points at pixels, palette and decode of this very object; a copy would still point into the
  // original.
  Frame(const Frame &) = delete;
  Frame &operator=(const Frame &) = delete;
};

// Where the two frames first differ, or "" when they are the same.
std::string firstDifference(const Frame &a, const Frame &b) {
  // Whole rows are compared, spare bits at the right edge included, so a write past the last pixel
  // counts as a difference. Both frames must have one format, as the size and row length of a
  // serve for both.
  for (size_t i = 0; i < a.pixels.size(); ++i)
    if (a.pixels[i] != b.pixels[i])
      return "row " + std::to_string(i / a.f.rowBytes) + " byte " + std::to_string(i % a.f.rowBytes) + ": " +
             std::to_string(a.pixels[i]) + " against " + std::to_string(b.pixels[i]);
  return "";
}

// Each op picks a branch of runCase; the last two share the code at its end.
enum Op { Spans, Mask, Coverage, CoverageBlend, WriteRow, Pattern, Image, ImageMask };
enum Place { Enlarged, Reduced, Mirrored, Turned, Skewed, OneColumn, Moved };
enum Clip { Rect, Runs, Bits };

const GPortColor kGray = {nullptr, 0x10000, GPortGray, 0, {0x6A00}};
const GPortColor kTeal = {nullptr, 0x10000, GPortRGB, 0, {0x2000, 0x9000, 0xC800}};
const GPortColor kWhite = {nullptr, 0x10000, GPortRGB, 0, {0x10000, 0x10000, 0x10000}};

// One drawing operation and its settings. The entries of kCases are written by position, so a new
// field belongs at the end, with a default. The fields from kind on matter only to Image and
// ImageMask; colour is null where the op brings its own pixels.
struct Case {
  const char *name;
  Op op;
  const GPortColor *colour;  // fills
  bool xorMode;
  int x0, y0;  // dither phase
  // Images.
  int kind = 0, bpp = 0, flags = 0;
  bool palette = false;
  Place place = Enlarged;
  Clip clip = Rect;
  // Bits per soft mask sample; 0 draws without a soft mask.
  int maskBits = 0;
  bool decodeOneZero = false;  // decode (1, 0)
};

const Case kCases[] = {
    {"spans gray", Spans, &kGray, false, 0, 0},
    {"spans teal, phase (3, 5)", Spans, &kTeal, false, 3, 5},
    {"spans white, phase (-7, 2)", Spans, &kWhite, false, -7, 2},
    {"spans xor", Spans, &kTeal, true, 1, 1},
    {"mask teal", Mask, &kTeal, false, 2, 6},
    {"mask xor", Mask, &kGray, true, 0, 0},
    {"coverage teal", Coverage, &kTeal, false, 5, 3},
    {"coverage white", Coverage, &kWhite, false, 0, 0},
    {"coverage blend teal, phase (3, 6)", CoverageBlend, &kTeal, false, 3, 6},
    {"coverage blend gray, phase (-5, 1)", CoverageBlend, &kGray, false, -5, 1},
    {"coverage blend white, xor asked", CoverageBlend, &kWhite, true, 0, 0},
    {"write rows", WriteRow, nullptr, false, 0, 0},
    {"pattern", Pattern, nullptr, false, 0, 0},
    {"pattern, phase (2, 7)", Pattern, nullptr, false, 2, 7},
    {"image gray 1 enlarged", Image, nullptr, false, 0, 0, GPortGray, 1, 0, false, Enlarged},
    {"image gray 2 reduced", Image, nullptr, false, 1, 2, GPortGray, 2, 0, false, Reduced},
    {"image gray 4 mirrored", Image, nullptr, false, 0, 0, GPortGray, 4, 0, false, Mirrored},
    {"image gray 8 enlarged", Image, nullptr, false, 3, 1, GPortGray, 8, 0, false, Enlarged},
    {"image gray 8 reduced, run clip", Image, nullptr, false, 0, 0, GPortGray, 8, 0, false, Reduced, Runs},
    {"image gray 8 turned", Image, nullptr, false, 0, 0, GPortGray, 8, 0, false, Turned},
    {"image gray 8 skewed, bit clip", Image, nullptr, false, 0, 0, GPortGray, 8, 0, false, Skewed, Bits},
    {"image gray 8 one column", Image, nullptr, false, 0, 0, GPortGray, 8, 0, false, OneColumn},
    {"image gray 8 moved, run clip", Image, nullptr, false, 0, 0, GPortGray, 8, 0, false, Moved, Runs},
    {"image gray 8 soft mask 8", Image, nullptr, false, 0, 0, GPortGray, 8, 0, false, Enlarged, Rect, 8},
    {"image palette 1", Image, nullptr, false, 0, 0, GPortRGB, 1, 0, true, Enlarged},
    {"image palette 2 reduced", Image, nullptr, false, 0, 0, GPortRGB, 2, 0, true, Reduced},
    {"image palette 4 turned", Image, nullptr, false, 2, 2, GPortRGB, 4, 0, true, Turned},
    {"image palette 8 enlarged, bit clip", Image, nullptr, false, 0, 0, GPortRGB, 8, 0, true, Enlarged, Bits},
    {"image rgb 24 enlarged", Image, nullptr, false, 0, 0, GPortRGB, 24, 0, false, Enlarged},
    {"image rgb 24 bgr reduced", Image, nullptr, false, 0, 0, GPortRGB, 24, 1, false, Reduced},
    {"image rgb 24 mirrored, run clip", Image, nullptr, false, 0, 0, GPortRGB, 24, 0, false, Mirrored, Runs},
    {"image rgb 24 skewed", Image, nullptr, false, 0, 0, GPortRGB, 24, 0, false, Skewed},
    {"image rgb 24 moved", Image, nullptr, false, 0, 0, GPortRGB, 24, 0, false, Moved},
    {"image rgb 24 soft mask 4", Image, nullptr, false, 0, 0, GPortRGB, 24, 0, false, Enlarged, Rect, 4},
    {"image rgb 24 soft mask 1 turned", Image, nullptr, false, 0, 0, GPortRGB, 24, 0, false, Turned, Rect, 1},
    {"image rgb 16 le", Image, nullptr, false, 0, 0, GPortRGB, 16, 1, false, Enlarged},
    {"image rgb 12 reduced", Image, nullptr, false, 0, 0, GPortRGB, 12, 0, false, Reduced},
    {"image rgb 32 enlarged", Image, nullptr, false, 0, 0, GPortRGB, 32, 0, false, Enlarged},
    {"image cmyk 32 enlarged", Image, nullptr, false, 0, 0, GPortCMYK, 32, 0, false, Enlarged},
    {"image cmyk 8 mirrored", Image, nullptr, false, 0, 0, GPortCMYK, 8, 0, false, Mirrored},
    {"image lab 24 reduced", Image, nullptr, false, 0, 0, GPortLab, 24, 0, false, Reduced},
    {"image gray 1 moved, run clip", Image, nullptr, false, 0, 0, GPortGray, 1, 0, false, Moved, Runs},
    {"image gray 4 enlarged, run clip", Image, nullptr, false, 2, 5, GPortGray, 4, 0, false, Enlarged, Runs},
    {"image gray 2 moved, bit clip", Image, nullptr, false, 0, 0, GPortGray, 2, 0, false, Moved, Bits},
    {"image palette 4 enlarged, run clip", Image, nullptr, false, 1, 0, GPortRGB, 4, 0, true, Enlarged, Runs},
    {"image palette 1 moved", Image, nullptr, false, 3, 3, GPortRGB, 1, 0, true, Moved},
    {"image gray 2 turned, run clip", Image, nullptr, false, 0, 0, GPortGray, 2, 0, false, Turned, Runs},
    {"image gray 1 skewed", Image, nullptr, false, 1, 3, GPortGray, 1, 0, false, Skewed},
    {"image rgb 24 bgr turned, bit clip", Image, nullptr, false, 0, 0, GPortRGB, 24, 1, false, Turned, Bits},
    {"image cmyk 32 skewed", Image, nullptr, false, 0, 0, GPortCMYK, 32, 0, false, Skewed},
    {"image rgb 6 turned", Image, nullptr, false, 0, 0, GPortRGB, 6, 0, false, Turned},
    {"image gray 8 soft mask 2 skewed, run clip", Image, nullptr, false, 0, 0, GPortGray, 8, 0, false, Skewed, Runs, 2},
    {"image palette 2 soft mask 8 reduced", Image, nullptr, false, 0, 0, GPortRGB, 2, 0, true, Reduced, Rect, 8},
    {"image mask teal enlarged", ImageMask, &kTeal, false, 1, 2, GPortGray, 1, 0, false, Enlarged},
    {"image mask gray reduced, run clip, xor", ImageMask, &kGray, true, 0, 0, GPortGray, 1, 0, false, Reduced, Runs},
    {"image mask teal turned, bit clip", ImageMask, &kTeal, false, 3, 5, GPortGray, 1, 0, false, Turned, Bits},
    {"image mask white skewed", ImageMask, &kWhite, false, 0, 0, GPortGray, 1, 0, false, Skewed},
    {"image mask decoded (1, 0) mirrored", ImageMask, &kTeal, false, 0, 0, GPortGray, 1, 0, false, Mirrored, Rect, 0,
     true},
    {"image mask one column, xor", ImageMask, &kTeal, true, 2, 1, GPortGray, 1, 0, false, OneColumn},
};

// Image sizes and image-to-device matrices of the placements.
struct Placement {
  // m holds a, b, c, d, tx, ty, with x' = a x + c y + tx and y' = b x + d y + ty.
  int w, h;
  double m[6];
};
// Turned sends the 23 image rows across the frame: x runs from 63.1 down to 63.1 - 23 x 2.6 = 3.3,
// just past the left edge at 5. OneColumn stretches its single column of samples from -11 to 79,
// over the full frame width. Moved falls to the default and maps one image pixel to one device
// pixel.
Placement placementOf(Place p) {
  switch (p) {
    case Enlarged: return {13, 7, {3.4, 0, 0, 1.7, 4.3, 1.2}};
    case Reduced: return {150, 40, {0.37, 0, 0, 0.29, 6.6, 2.5}};
    case Mirrored: return {21, 9, {-2.5, 0, 0, -1.3, 70.2, 14.9}};
    case Turned: return {9, 23, {0, 1.4, -2.6, 0, 63.1, 0.4}};
    case Skewed: return {17, 11, {2.3, 0.4, 0.9, 1.1, 1.5, -2.2}};
    case OneColumn: return {1, 6, {90, 0, 0, 2.1, -11, 3}};
    default: return {30, 8, {1, 0, 0, 1, 9, 4}};
  }
}

// Rect encloses the whole frame and so cuts nothing. Runs and Bits have the same shape and differ
// only in how the region stores it. The caller gets the region to keep; runCase hands it to a
// RegionBox.
GPortRegion *clipOf(Clip c) {
  if (c == Rect) return RegionRect(-20, -20, 120, 40);
  std::vector<std::string> art;
  for (int y = 0; y < 15; ++y) {
    std::string row(66, '.');
    // Seven of every 11 pixels are set, shifted by two from row to row, so clip edges fall at
    // changing places within a byte. Beyond x 50 the row is solid, which adds a longer run.
    for (int x = 0; x < 66; ++x)
      if ((x + 2 * y) % 11 < 7 || x > 50) row[x] = '#';
    art.push_back(row);
  }
  return RegionFromArt(c == Runs ? GPortRegionRuns : GPortRegionBits, 2, 1, art);
}

// Runs one case on two frames of a format, the fast way and through the
// per-pixel reference.
void runCase(const Case &c, Frame &fast, Frame &ref) {
  // The fast frame is drawn through the device's own function pointers, the other through the
  // reference functions. An ASSERT leaves only this function, so the caller still compares the
  // frames after a failure here.
  const QSInt32 flags = c.xorMode ? DevColourXor : 0;
  // Gray is a filler for cases without a colour; their branches never pass it on.
  const GPortColorFull colour = {c.colour ? *c.colour : kGray, 0};
  const int L = Frame::kLeft, R = L + Frame::kWidth;
  if (c.op == Spans) {
    const QSDevRect rect = {0, 0, 100, 20};
    // Spans past both edges, one empty, short ones inside a byte.
    const QSInt16 row[] = {6,
                           static_cast<QSInt16>(L - 9),
                           static_cast<QSInt16>(L + 3),
                           static_cast<QSInt16>(L + 5),
                           static_cast<QSInt16>(L + 6),
                           static_cast<QSInt16>(L + 9),
                           static_cast<QSInt16>(L + 9),
                           static_cast<QSInt16>(L + 11),
                           static_cast<QSInt16>(L + 14),
                           static_cast<QSInt16>(L + 17),
                           static_cast<QSInt16>(L + 50),
                           static_cast<QSInt16>(R - 2),
                           static_cast<QSInt16>(R + 30)};
    for (Frame *fr : {&fast, &ref}) {
      // The box starts one row above the frame and the fill runs for kHeight + 2 rows, so the
      // first and last rows fall outside and must leave no trace. The fill calls take no y; the
      // rows are placed by the box given here.
      const QSDevRect r = {rect.left, static_cast<QSInt16>(Frame::kTop - 1), rect.right, rect.bottom};
      ASSERT_TRUE(fr->dev.setColour(&fr->dev, DevFillRuns, 0, &colour, nullptr, flags, &r, c.x0, c.y0));
    }
    // One span list serves for all the rows.
    ASSERT_TRUE(fast.dev.fillSpans(&fast.dev, row, Frame::kHeight + 2));
    ASSERT_TRUE(MemDevFillSpansPerPixel(&ref.dev, row, Frame::kHeight + 2));
    return;
  }
  if (c.op == WriteRow) {
    // Runs from left of the frame, inside one word, and past the right edge.
    const Bytes words = noise(512, 13);
    // Each run is a start, a width and a row, counted from the frame's corner. The last one, from
    // -40 to -10, misses the frame altogether. No two runs share a row, so the row named in a
    // difference also names the run.
    const int runs[][3] = {{-3, 20, 0}, {0, Frame::kWidth, 1}, {7, 1, 2},   {13, 30, 3},
                           {9, 2, 4},   {40, 40, 5},           {-40, 30, 6}};
    for (const auto &r : runs) {
      // writeRow takes the address of the frame row itself, so it is worked out for each frame.
      // Steps of 8 bytes into the noise give each run other source words.
      uint8_t *fastRow = fast.pixels.data() + static_cast<size_t>(fast.f.rowBytes) * r[2];
      uint8_t *refRow = ref.pixels.data() + static_cast<size_t>(ref.f.rowBytes) * r[2];
      ASSERT_TRUE(fast.dev.writeRow(&fast.dev, words.data() + 8 * r[2], r[0], r[1], 0, fastRow));
      ASSERT_TRUE(MemDevWriteRowPerPixel(&ref.dev, words.data() + 8 * r[2], r[0], r[1], 0, refRow));
    }
    return;
  }
  if (c.op == CoverageBlend) {
    // Coverage from a mask box 3 left of the frame to past its right edge:
    // runs of none and full, values next to them and blends.
    const QSDevRect rect = {static_cast<QSInt16>(L - 3), static_cast<QSInt16>(Frame::kTop + 1),
                            static_cast<QSInt16>(R + 6), static_cast<QSInt16>(Frame::kTop + 12)};
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    Bytes cov = noise(static_cast<size_t>(w) * h, 8);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t &v = cov[y * w + x];
        // Bands six pixels wide, shifted by one band per row: 0, 255, values from 0 to 3, values
        // from 252 to 255, and two bands where the noise is kept for real blends.
        const int band = (x / 6 + y) % 6;
        if (band < 4) v = static_cast<uint8_t>(band == 0 ? 0 : band == 1 ? 255 : band == 2 ? v & 3 : 252 + (v & 3));
      }
    // The box reaches the device along with the colour, and the fill gets only a row count, so
    // setColour has to come first.
    for (Frame *fr : {&fast, &ref})
      ASSERT_TRUE(fr->dev.setColour(&fr->dev, DevFillCoverage, 0, &colour, nullptr, flags, &rect, c.x0, c.y0));
    ASSERT_TRUE(fast.dev.fillCoverageRows(&fast.dev, h, cov.data(), w));
    ASSERT_TRUE(MemDevFillCoverageRowsPerPixel(&ref.dev, h, cov.data(), w));
    return;
  }
  if (c.op == Mask || c.op == Coverage) {
    // A mask box from 3 left of the frame to past its right edge, then one
    // inside the frame whose right edge falls within a byte, in another
    // colour (the row patterns of the first must not stay).
    const QSDevRect boxes[] = {{static_cast<QSInt16>(L - 3), static_cast<QSInt16>(Frame::kTop + 1),
                                static_cast<QSInt16>(R + 6), static_cast<QSInt16>(Frame::kTop + 12)},
                               {static_cast<QSInt16>(L + 6), static_cast<QSInt16>(Frame::kTop + 2),
                                static_cast<QSInt16>(R - 5), static_cast<QSInt16>(Frame::kTop + 9)}};
    // The loop has to go by reference: the address of rect tells the first box from the second.
    for (const QSDevRect &rect : boxes) {
      const GPortColorFull boxColour = &rect == boxes ? colour : GPortColorFull{c.colour == &kTeal ? kGray : kTeal, 0};
      const int w = rect.right - rect.left, h = rect.bottom - rect.top;
      const bool direct = fast.f.colourKind == 1 && fast.f.depth >= 16;
      Bytes bits = noise(static_cast<size_t>(w) * h, 5);
      // The shape both frames receive: packed into mask bits or coverage bytes for the fast way,
      // cut into spans for the reference.
      std::vector<std::vector<bool>> on(h, std::vector<bool>(w));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Runs of whole bytes clear and set, and scattered bits.
          const int band = (x / 8 + y) % 4;
          on[y][x] = band == 0 ? false : band == 1 ? true : (bits[y * w + x] & 1) != 0;
        }
      if (c.op == Mask) {
        // Two bytes more than the box needs, so stepping by the box width instead of the row
        // length would show.
        const int rowBytes = (w + 7) / 8 + 2;
        Bytes mask(static_cast<size_t>(rowBytes) * h, 0);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            if (on[y][x]) mask[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
        // Bits past the box are set: the fill stops at its right edge.
        for (int y = 0; y < h; ++y)
          for (int x = w; x < rowBytes * 8; ++x) mask[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
        ASSERT_TRUE(fast.dev.setColour(&fast.dev, DevFillMask, 0, &boxColour, nullptr, flags, &rect, c.x0, c.y0));
        ASSERT_TRUE(fast.dev.fillMaskRows(&fast.dev, rect.top, h, mask.data(), rowBytes));
      } else {
        // Values the blend treats as none or full (0-3 and 252-255 on
        // direct frames); the blended ones in between are not touched here.
        Bytes cov(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            // Bit 0 of the noise chose on or off in the scattered bands, so the top two bits are
            // free to vary the value. On a direct frame 0xC1 there is on with n = 3, giving 255,
            // and 0x40 is off with n = 1, giving 1.
            const uint8_t n = bits[y * w + x] >> 6;
            const int v = on[y][x] ? (direct ? 252 + n : 255) : (direct ? n : 0);
            cov[y * w + x] = static_cast<uint8_t>(v);
          }
        ASSERT_TRUE(fast.dev.setColour(&fast.dev, DevFillCoverage, 0, &boxColour, nullptr, flags, &rect, c.x0, c.y0));
        ASSERT_TRUE(fast.dev.fillCoverageRows(&fast.dev, h, cov.data(), w));
      }
      // The reference paints the shape as spans, so its colour is set for runs even when the fast
      // frame fills a mask or coverage.
      ASSERT_TRUE(ref.dev.setColour(&ref.dev, DevFillRuns, 0, &boxColour, nullptr, flags, &rect, c.x0, c.y0));
      for (int y = 0; y < h; ++y) {
        // A row without spans is passed on too, with the count 0. The call takes no y, so each
        // call has to stand for the next row of the box.
        std::vector<QSInt16> row = {0};
        for (int x = 0; x < w; ++x)
          if (on[y][x] && (x == 0 || !on[y][x - 1])) {
            // A run starts where the pixel before is off or x is 0, so each run is taken once
            // though x goes on one by one. e stops at the first pixel that is off, or at the box's
            // right side.
            int e = x;
            while (e < w && on[y][e]) ++e;
            row.push_back(static_cast<QSInt16>(rect.left + x)), row.push_back(static_cast<QSInt16>(rect.left + e));
            ++row[0];
          }
        ASSERT_TRUE(MemDevFillSpansPerPixel(&ref.dev, row.data(), 1));
      }
    }
    return;
  }
  if (c.op == Pattern) {
    // A 5 x 3 cell of noise tiled over a run list; the general lattice
    // walk paints pixel by pixel.
    const Bytes cellPixels = noise(5 * 3 * 4, 21);
    RegionBox fill(clipOf(Runs)), clip(clipOf(Rect));
    // One request serves both calls and only its device is exchanged, so the two cannot differ in
    // their input. The cell size is 16.16, and 20 is the row length of five 4-byte pixels.
    PatternFillRequest q = {};
    q.clip = clip.r, q.fill = fill.r;
    q.cellX1 = 5 * 0x10000, q.cellY1 = 3 * 0x10000;
    DevMatrixSetIdentity(&q.patternMatrix);
    q.cellPixels = {0, 0, 5, 3, cellPixels.data(), 20};
    q.x0 = static_cast<QSInt16>(c.x0), q.y0 = static_cast<QSInt16>(c.y0);
    q.device = &fast.dev;
    ASSERT_TRUE(MemDevFillPattern(&q));
    q.device = &ref.dev;
    ASSERT_TRUE(MemDevFillPatternGeneral(&q));
    return;
  }
  const Placement p = placementOf(c.place);
  GPortImage im = {};
  im.x1 = p.w, im.y1 = p.h;
  // Three bytes of padding, so a row length worked out from the width would go wrong: 13 one-bit
  // pixels need 2 bytes, while a row takes 5.
  im.rowBytes = (p.w * c.bpp + 7) / 8 + 3;
  const Bytes samples = noise(static_cast<size_t>(im.rowBytes) * p.h, 1000u + static_cast<unsigned>(c.bpp));
  im.samples = samples.data();
  im.colorKind = static_cast<uint8_t>(c.kind);
  im.formatFlags = static_cast<uint8_t>(c.flags);
  im.bitsPerPixel = static_cast<QSInt16>(c.bpp);
  const Bytes palette = noise(256 * 4, 9);
  // There is one entry for each possible index, so noisy samples cannot point past the palette.
  if (c.palette) im.palette = palette.data(), im.paletteCount = 1 << c.bpp;
  // Declared at this level because im holds only a pointer, which must stay good until both draws
  // are done. The same goes for mask below.
  const QSFixed oneZero[2] = {0x10000, 0};
  if (c.decodeOneZero) im.decode = oneZero;
  Bytes mask;
  if (c.maskBits) {
    // One byte of padding, where the samples have three, so the two row lengths cannot simply be
    // derived from each other.
    im.maskRowBytes = (p.w * c.maskBits + 7) / 8 + 1;
    mask = noise(static_cast<size_t>(im.maskRowBytes) * p.h, 31);
    im.maskSamples = mask.data(), im.maskBits = c.maskBits;
  }
  DevMatrix m;
  DevMatrixSetFixed(&m, F(p.m[0]), F(p.m[1]), F(p.m[2]), F(p.m[3]), F(p.m[4]), F(p.m[5]));
  // The device box of the image.
  double lx = 1e9, ly = 1e9, hx = -1e9, hy = -1e9;
  // Bit 0 of corner picks the right side and bit 1 the bottom. All four corners are needed, since
  // a mirrored, turned or skewed image can have its extremes at others than the first and last.
  for (int corner = 0; corner < 4; ++corner) {
    double x = (corner & 1) ? p.w : 0, y = (corner & 2) ? p.h : 0;
    DevMatrixTransformDouble(&m, &x, &y, 0);
    lx = std::min(lx, x), ly = std::min(ly, y), hx = std::max(hx, x), hy = std::max(hy, y);
  }
  // Rounded outward so the box holds the whole image: Enlarged reaches from (4.3, 1.2) to (48.5,
  // 13.1), which gives 4, 1, 49, 14.
  const QSDevRect bounds = {static_cast<QSInt16>(std::floor(lx)), static_cast<QSInt16>(std::floor(ly)),
                            static_cast<QSInt16>(std::ceil(hx)), static_cast<QSInt16>(std::ceil(hy))};
  RegionBox clip(clipOf(c.clip));
  const DevBool imageMask = c.op == ImageMask;
  // A plain image brings its own colours and gets null here.
  const GPortColorFull *maskColour = imageMask ? &colour : nullptr;
  ASSERT_TRUE(fast.dev.drawImage(&fast.dev, &im, &m, nullptr, &bounds, clip.r, nullptr, static_cast<QSInt16>(c.x0),
                                 static_cast<QSInt16>(c.y0), imageMask, maskColour, flags));
  ASSERT_TRUE(MemImageDrawPerPixel(&ref.dev, &im, &m, nullptr, &bounds, clip.r, nullptr, static_cast<QSInt16>(c.x0),
                                   static_cast<QSInt16>(c.y0), imageMask, maskColour, flags));
}

struct FastPaths : testing::Test {
  void SetUp() override { ASSERT_TRUE(DevLibraryStart()); }
  void TearDown() override { DevLibraryEnd(); }
};

TEST_F(FastPaths, DrawAsThePerPixelReferenceByteForByte) {
  for (const Case &c : kCases)
    for (const FrameFormat &ff : kFrames) {
      // Gray frames take colour images through a conversion of their own
      // (a weighted sum in bytes) that the reference does not share.
      if (c.op == Image && ff.kind == 0 && (c.kind != GPortGray || c.palette)) continue;
      SCOPED_TRACE(std::string(c.name) + " on " + ff.name);
      // New frames for each pair of case and format, so what one pair draws cannot reach the next.
      Frame fast(ff), ref(ff);
      runCase(c, fast, ref);
      EXPECT_EQ(firstDifference(fast, ref), "");
    }
}

}  // namespace
