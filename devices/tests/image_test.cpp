/*
 * Draws small images into a 24-bit memory frame through the device's image procedure and compares
 * single pixels with values worked out by hand. Helpers pack sample bits and describe 4 x 4
 * images, and a frame opens the device, supplies an open clip and reads pixels back. The tests
 * cover sample formats, mirrored and slanted matrices, soft masks, 1-bit masks and matrices
 * without area. Image descriptions point at their sample bytes without owning them, so those bytes
 * must stay alive until the drawing is done.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "dev_device.h"
#include "raster/dev_fixed.h"
#include "logging_port.h"

namespace {

using Bytes = std::vector<uint8_t>;
using RGB = std::array<int, 3>;

// A black frame with a device opened on it. The device and `f.base` refer to memory inside this
// object, so it must stay in place and `px` must not be resized while the device is open.
struct Frame24 {
  DevFrame f = {};
  Bytes px;
  DevRecord dev = {};
  Frame24(int w, int h) {
    f.right = static_cast<QSInt16>(w), f.bottom = static_cast<QSInt16>(h);
    // Rows are padded to four bytes: 4 pixels give (96 + 31) / 32 = 3, times 4, or 12 bytes.
    f.rowBytes = ((w * 24 + 31) / 32) * 4;
    px.assign(static_cast<size_t>(f.rowBytes) * h, 0);
    f.base = px.data();
    f.colourKind = 1;
    f.depth = 24;
    EXPECT_TRUE(DevLibraryStart());
    EXPECT_TRUE(DevOpenByName(&dev, "ORVANE_LowResMemDevice", LoggingPortHeap(), &f, nullptr));
  }
  // The device has to be closed while the library is still running.
  ~Frame24() {
    DevClose(&dev);
    DevLibraryEnd();
  }
  RGB at(int x, int y) const {
    const uint8_t *p = px.data() + y * f.rowBytes + 3 * x;
    // Pixels are stored here as red, green, blue, so no bytes are exchanged.
    return {p[0], p[1], p[2]};
  }
  // Passes the whole frame as both bounds and clip, so neither cuts anything from the image. The
  // result is the device's own, and false means it refused the image.
  bool draw(const GPortImage &im, const DevMatrix &m, bool mask = false, const GPortColorFull *colour = nullptr) {
    const QSDevRect bounds = {0, 0, f.right, f.bottom};
    GPortRegion clip;
    GPortRegionSetRect(&clip, &bounds);
    return dev.drawImage(&dev, &im, &m, nullptr, &bounds, &clip, nullptr, 0, 0, mask, colour, 0) != 0;
  }
};

// Packs values of `bits` bits, most significant first, into bytes.
Bytes pack(const std::vector<int> &values, int bits) {
  // Rounded up to whole bytes; the unused low bits of the last one stay 0.
  Bytes out((values.size() * bits + 7) / 8, 0);
  size_t at = 0;
  // Values run on across byte borders. Packing 0, 15, 8, 1 at 4 bits gives 0x0F, 0x81.
  for (int v : values)
    for (int b = bits - 1; b >= 0; --b, ++at)
      if ((v >> b) & 1) out[at / 8] |= static_cast<uint8_t>(0x80 >> (at % 8));
  return out;
}

// Describes a 4 x 4 image whose samples stay in `row`. A step of 0 makes all four rows read the
// same bytes, so a case needs to spell out one row.
GPortImage image(int kind, int bpp, const Bytes &row, int flags = 0) {
  GPortImage im = {};
  im.x1 = 4, im.y1 = 4;
  im.samples = row.data();
  im.rowBytes = 0;  // every row the same
  im.colorKind = static_cast<uint8_t>(kind);
  im.formatFlags = static_cast<uint8_t>(flags);
  im.bitsPerPixel = static_cast<QSInt16>(bpp);
  return im;
}

TEST(ImageDraw, FourByFourImagesOfEveryFormatLandExactly) {
  // Four entries of four bytes. The expected colours come from the last three bytes of an entry,
  // so index 1 gives 40, 50, 60.
  const uint8_t palette[16] = {0, 10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0, 255, 0, 255};
  // Each case has one row of samples and the four pixels it must give. Gray and most RGB samples
  // are stretched to the full range: 1 of 3 becomes 85, and 8 of 15 becomes 136. The 16-bit format
  // instead shifts its 5-bit parts left by 3, so 31 gives 248 and 1 gives 8. CMYK is turned round:
  // cyan 1 of 3 leaves 255 - 85 = 170 red.
  struct Case {
    const char *name;
    int kind, bpp, flags;
    Bytes row;
    RGB want[4];
    bool usePalette = false;
  } cases[] = {
      {"gray 1", GPortGray, 1, 0, pack({1, 0, 1, 0}, 1), {{255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {0, 0, 0}}},
      {"gray 2", GPortGray, 2, 0, pack({0, 1, 2, 3}, 2), {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}}},
      {"gray 4", GPortGray, 4, 0, pack({0, 15, 8, 1}, 4), {{0, 0, 0}, {255, 255, 255}, {136, 136, 136}, {17, 17, 17}}},
      {"gray 8", GPortGray, 8, 0, {0, 64, 128, 255}, {{0, 0, 0}, {64, 64, 64}, {128, 128, 128}, {255, 255, 255}}},
      {"rgb 3",
       GPortRGB,
       3,
       0,
       pack({1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}, 1),
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}},
      {"rgb 6",
       GPortRGB,
       6,
       0,
       pack({3, 0, 0, 0, 3, 0, 0, 0, 3, 1, 2, 3}, 2),
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {85, 170, 255}}},
      {"rgb 12",
       GPortRGB,
       12,
       0,
       pack({15, 0, 0, 0, 15, 0, 0, 0, 15, 1, 2, 3}, 4),
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {17, 34, 51}}},
      {"rgb 16",
       GPortRGB,
       16,
       0,
       {0x7C, 0x00, 0x03, 0xE0, 0x00, 0x1F, 0x04, 0x21},
       {{248, 0, 0}, {0, 248, 0}, {0, 0, 248}, {8, 8, 8}}},
      {"rgb 16 little-endian",
       GPortRGB,
       16,
       1,
       {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x21, 0x04},
       {{248, 0, 0}, {0, 248, 0}, {0, 0, 248}, {8, 8, 8}}},
      {"rgb 24",
       GPortRGB,
       24,
       0,
       {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30},
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}}},
      {"rgb 24 little-endian",
       GPortRGB,
       24,
       1,
       {0, 0, 255, 0, 255, 0, 255, 0, 0, 30, 20, 10},
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}}},
      {"rgb 32",
       GPortRGB,
       32,
       0,
       {0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 10, 20, 30},
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}}},
      {"cmyk 4",
       GPortCMYK,
       4,
       0,
       pack({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1),
       {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0}}},
      {"cmyk 8",
       GPortCMYK,
       8,
       0,
       pack({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 1, 0, 0, 0}, 2),
       {{0, 255, 255}, {255, 255, 255}, {0, 0, 0}, {170, 255, 255}}},
      {"cmyk 32",
       GPortCMYK,
       32,
       0,
       {255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0},
       {{0, 255, 255}, {255, 255, 255}, {0, 0, 0}, {255, 0, 255}}},
      {"palette 2",
       GPortRGB,
       2,
       0,
       pack({0, 1, 2, 3}, 2),
       {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {255, 0, 255}},
       true},
      {"lab 24",
       GPortLab,
       24,
       0,
       {255, 128, 128, 0, 128, 128, 255, 0, 0, 0, 0, 0},
       {{255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {0, 0, 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new frame for each case, so pixels from an earlier format cannot satisfy a later one.
    Frame24 fr(4, 4);
    GPortImage im = image(c.kind, c.bpp, c.row, c.flags);
    if (c.usePalette) im.paletteCount = 4, im.palette = palette;
    // With the identity matrix each sample covers exactly one pixel, so the expected values need
    // no tolerance.
    DevMatrix id;
    DevMatrixSetIdentity(&id);
    ASSERT_TRUE(fr.draw(im, id));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(fr.at(x, y), c.want[x]) << x << "," << y;
  }
}

// Gives the 16 samples distinct values, 16 times their index, so a pixel tells which sample it
// came from. The vector is sized before its address is taken, and the caller keeps it.
GPortImage ramp(Bytes &data) {
  data.resize(16);
  for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(i * 16);
  GPortImage im = image(GPortGray, 8, data);
  // Replaces the repeated row with four different ones.
  im.rowBytes = 4;
  return im;
}

TEST(ImageDraw, AHalfTurnMirrorsBothWays) {
  Bytes data;
  GPortImage im = ramp(data);
  Frame24 fr(4, 4);
  DevMatrix m;
  // Maps (x, y) to (4 - x, 4 - y), so pixel (0, 0) shows sample (3, 3), the value 240.
  DevMatrixSetFixed(&m, -0x10000, 0, 0, -0x10000, 4 * 0x10000, 4 * 0x10000);
  ASSERT_TRUE(fr.draw(im, m));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(fr.at(x, y)[0], data[(3 - y) * 4 + (3 - x)]) << x << "," << y;
}

TEST(ImageDraw, ATinyStepTakesOneSamplePerRow) {
  Bytes data;
  GPortImage im = ramp(data);
  Frame24 fr(4, 4);
  // Each device pixel to the right moves 0.2 samples down: 0.8 over the
  // whole width, so the row keeps the sample row of its first pixel.
  DevMatrix m;
  // The coefficient is about -0.2, so device y is sample y less 0.2 x. The centre of pixel (3, 0)
  // goes back to 0.5 + 0.2 * 3.5 = 1.2, in sample row 1, while the first pixel of the row gives
  // 0.6, in row 0, and that row is kept.
  DevMatrixSetFixed(&m, 0x10000, -0x3333, 0, 0x10000, 0, 0);
  ASSERT_TRUE(fr.draw(im, m));
  EXPECT_EQ(fr.at(3, 0)[0], data[3]);  // the exact centre would be in sample row 1
  EXPECT_EQ(fr.at(3, 1)[0], data[7]);
}

TEST(ImageDraw, SoftMasksAndImageMasks) {
  Bytes data;
  GPortImage im = ramp(data);
  DevMatrix id;
  DevMatrixSetIdentity(&id);
  const Bytes opaque(16, 255), clear(16, 0);
  {
    Frame24 fr(4, 4);
    // 77 is no multiple of 16, so a pixel that was kept cannot be mistaken for one from the ramp.
    std::fill(fr.px.begin(), fr.px.end(), 77);
    im.maskSamples = opaque.data(), im.maskRowBytes = 4, im.maskBits = 8;
    ASSERT_TRUE(fr.draw(im, id));
    EXPECT_EQ(fr.at(2, 2), (RGB{77, 77, 77}));  // 255 keeps the device pixel
    im.maskSamples = clear.data();
    // Draws over the same frame, so the pixel that has just been kept must now change.
    ASSERT_TRUE(fr.draw(im, id));
    EXPECT_EQ(fr.at(2, 2)[0], data[10]);  // 0 gives the image
    // `im` is used again in the next block, where a soft mask would blur what is being tested.
    im.maskSamples = nullptr;
  }
  {
    Frame24 fr(4, 4);
    const GPortColorFull red = {{nullptr, 0x10000, GPortRGB, 0, {0x10000, 0, 0}}, 0};
    EXPECT_FALSE(fr.draw(im, id, true, &red));  // an 8-bit image is no mask
    // Samples 0, 1, 0, 1 alternate painted and open pixels; the open ones keep the black of the
    // new frame.
    const Bytes bits = pack({0, 1, 0, 1}, 1);
    GPortImage mask = image(GPortGray, 1, bits);
    ASSERT_TRUE(fr.draw(mask, id, true, &red));
    EXPECT_EQ(fr.at(0, 0), (RGB{255, 0, 0}));  // sample 0 paints
    EXPECT_EQ(fr.at(1, 0), (RGB{0, 0, 0}));
  }
}

TEST(ImageDraw, DegenerateMatricesDrawNothing) {
  Bytes data;
  GPortImage im = ramp(data);
  Frame24 fr(4, 4);
  DevMatrix flat;
  // The determinant is 1 * 1 - 1 * 1 = 0, so the image collapses to a line and the matrix has no
  // inverse. The call must still report success and leave every byte as it was.
  DevMatrixSetFixed(&flat, 0x10000, 0x10000, 0x10000, 0x10000, 0, 0);
  EXPECT_TRUE(fr.draw(im, flat));
  EXPECT_EQ(fr.px, Bytes(fr.px.size(), 0));
}

}  // namespace
