// Images through the table-driven stages against the per-pixel reference,
// the converters' choices and prepared tables, and the copy of unscaled
// images of the frame's format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "dev_colour.h"
#include "raster/dev_fixed.h"
#include "logging_port.h"
#include "memdev_priv.h"
#include "scene.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The cast cuts toward zero, so half a unit is added away from zero first to round to the nearest
// 16.16 value. F(0.9505) is 62291.968 + 0.5, cut to 62292; F(-2) is -131072.5, cut to -131072.
QSFixed F(double v) { return static_cast<QSFixed>(v * 65536 + (v < 0 ? -0.5 : 0.5)); }

// An open device on memory this struct owns. The device is opened on f, and f.base points into px,
// so a Frame has to stay where it was built; a copy would also run the closing calls of the
// destructor a second time.
struct Frame {
  DevFrame f = {};
  Bytes px;
  DevRecord dev = {};
  Frame(int kind, int depth, int w, int h, const uint8_t *palette = nullptr, int paletteCount = 0) {
    f.right = static_cast<QSInt16>(w), f.bottom = static_cast<QSInt16>(h);
    // Rows are padded to whole 32-bit words: 9 pixels of 1 bit take 4 bytes, 8 pixels of 24 bits
    // take 24.
    f.rowBytes = ((w * depth + 31) / 32) * 4;
    // Every frame starts with the same non-zero pattern, so a pixel that two frames both leave
    // alone compares equal, and one that only a single path painted stands out.
    px.assign(static_cast<size_t>(f.rowBytes) * h, 0x5A);
    f.base = px.data();
    f.colourKind = static_cast<uint8_t>(kind);
    f.depth = static_cast<QSInt16>(depth);
    f.palette = palette, f.paletteCount = paletteCount;
    // Starts are counted by the library and paired with the end in the destructor, which lets
    // several frames live at once. The checks are EXPECT because gtest's ASSERT cannot return from
    // a constructor.
    EXPECT_TRUE(DevLibraryStart());
    EXPECT_TRUE(DevOpenByName(&dev, "ORVANE_LowResMemDevice", LoggingPortHeap(), &f, nullptr));
  }
  ~Frame() {
    // The device closes before the library use it relies on is given up, and before px is freed,
    // since members go only after this body.
    DevClose(&dev);
    DevLibraryEnd();
  }
  // Reads the stored bits one at a time, highest bit of each byte first, so one loop serves every
  // depth. At 4 bits, pixel 1 begins at bit 4 and yields the low half of byte 0. Formats with the
  // low byte first come out in memory order, so values compare only between frames of one format.
  QSUns32 pixel(int x, int y) const {
    QSUns32 v = 0;
    const int64_t at = static_cast<int64_t>(y) * f.rowBytes * 8 + static_cast<int64_t>(x) * f.depth;
    for (int b = 0; b < f.depth; ++b) v = (v << 1) | ((px[(at + b) >> 3] >> (7 - ((at + b) & 7))) & 1);
    return v;
  }
  // Largest difference of one channel between two frames of this format.
  int channelDistance(const Frame &o) const {
    // Compares the three low bytes of a pixel. At 8 bits the upper two are zero in both frames and
    // only the gray counts; at 32 bits the top byte is left out.
    int worst = 0;
    for (int y = 0; y < f.bottom; ++y)
      for (int x = 0; x < f.right; ++x) {
        const QSUns32 a = pixel(x, y), b = o.pixel(x, y);
        const int shifts[3] = {16, 8, 0};
        for (int s : shifts)
          worst = std::max(worst, std::abs(static_cast<int>((a >> s) & 255) - static_cast<int>((b >> s) & 255)));
      }
    return worst;
  }
};

// Bits of each 4 x 4 sample row, filled with a fixed pseudo-random pattern.
Bytes samples(int bpp, int rowBytes, unsigned seed) {
  // Room for four rows. The generator's state is the by-value seed itself, advanced in unsigned
  // arithmetic, where overflow wraps, so equal arguments give equal bytes on each run.
  Bytes out(static_cast<size_t>(rowBytes) * 4);
  for (uint8_t &b : out) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  (void)bpp;
  return out;
}

// bpp is the size of a whole pixel with all its channels, so "rgb 12" has 4 bits per channel.
// flags is passed on as the image's formatFlags, and palette asks Draw to attach kPalette.
struct Format {
  const char *name;
  int kind, bpp, flags;
  bool palette;
};

// Each line is drawn to three targets, with and without a calibrated space and with and without a
// mask. The kind also picks the space through Spaces::of, so a line with a new kind needs a case
// there.
const Format kFormats[] = {
    {"gray 1", GPortGray, 1, 0, false},        {"gray 2", GPortGray, 2, 0, false},
    {"gray 4", GPortGray, 4, 0, false},        {"gray 8", GPortGray, 8, 0, false},
    {"rgb 3", GPortRGB, 3, 0, false},          {"rgb 6", GPortRGB, 6, 0, false},
    {"rgb 12", GPortRGB, 12, 0, false},        {"rgb 16", GPortRGB, 16, 0, false},
    {"rgb 16 le", GPortRGB, 16, 1, false},     {"rgb 24", GPortRGB, 24, 0, false},
    {"rgb 24 le", GPortRGB, 24, 1, false},     {"rgb 32", GPortRGB, 32, 0, false},
    {"rgb 32 le", GPortRGB, 32, 1, false},     {"cmyk 4", GPortCMYK, 4, 0, false},
    {"cmyk 8", GPortCMYK, 8, 0, false},        {"cmyk 16", GPortCMYK, 16, 0, false},
    {"cmyk 32", GPortCMYK, 32, 0, false},      {"lab 3", GPortLab, 3, 0, false},
    {"lab 12", GPortLab, 12, 0, false},        {"lab 24", GPortLab, 24, 0, false},
    {"palette rgb 2", GPortRGB, 2, 0, true},   {"palette rgb 8", GPortRGB, 8, 0, true},
    {"palette cmyk 4", GPortCMYK, 4, 0, true}, {"palette lab 1", GPortLab, 1, 0, true},
};

// One prepared space for each colour kind, built once and shared by all draws of a test. The
// drawing calls take them as untyped pointers, so nothing but the kind passed to of() ties an
// image to the right struct.
struct Spaces {
  CalGrayCopy gray;
  CalRGBCopy rgb;
  CalCMYKCopy cmyk;
  LabCopy lab;
  Spaces() {
    const GPortCalGray g = {{F(0.9505), F(1), F(1.089)}, {0, 0, 0}, F(2.2)};
    // The matrix holds the XYZ of red, green and blue in turn, and they add up to the white above
    // it: 0.4124 + 0.3576 + 0.1805 = 0.9505 for X, and likewise 1 and 1.089 for Y and Z.
    const GPortCalRGB r = {
        {F(0.9505), F(1), F(1.089)},
        {0, 0, 0},
        {F(2.2), F(2.2), F(2.2)},
        {F(0.4124), F(0.2126), F(0.0193), F(0.3576), F(0.7152), F(0.1192), F(0.1805), F(0.0722), F(0.9505)}};
    const GPortLabSpace l = {{F(0.9642), F(1), F(0.8249)}, {0, 0, 0}, F(-128), F(127), F(-128), F(127)};
    CalGrayCopyMake(&g, &gray);
    CalRGBCopyMake(&r, &rgb);
    CalCMYKCopyMake(nullptr, &cmyk);
    LabCopyMake(&l, &lab);
  }
  // Lab is the fallback, so a kind without a case of its own would get the Lab copy.
  const void *of(int kind) const {
    switch (kind) {
      case GPortGray: return &gray;
      case GPortRGB: return &rgb;
      case GPortCMYK: return &cmyk;
      default: return &lab;
    }
  }
};

// Sixteen entries of four bytes. The same bytes are read as RGB, CMYK or Lab, depending on the
// kind of the image that uses them.
const uint8_t kPalette[16 * 4] = {10, 20,  30, 40,  200, 150, 100, 50,  0,  0,   0,   0,   255, 255, 255, 255,
                                  90, 180, 45, 0,   5,   250, 125, 60,  33, 66,  99,  132, 17,  34,  51,  68,
                                  0,  255, 0,  255, 128, 128, 128, 128, 70, 140, 210, 20,  240, 16,  32,  64,
                                  1,  2,   3,  4,   99,  88,  77,  66,  12, 200, 44,  180, 250, 5,   9,   200};

// An image with its samples and optional soft mask. im points into data and maskData, so a Draw
// must outlive the draws made with it, and a copy would still point at the first one's bytes.
struct Draw {
  Bytes data, maskData;
  GPortImage im = {};
  DevMatrix m;
  Draw(const Format &fmt, unsigned seed, int maskBits = 0) {
    const int rowBytes = (4 * fmt.bpp + 7) / 8 + 1;  // not a multiple of 4: never copied whole
    data = samples(fmt.bpp, rowBytes, seed);
    im.x1 = 4, im.y1 = 4;
    im.samples = data.data();
    im.rowBytes = rowBytes;
    im.colorKind = static_cast<uint8_t>(fmt.kind);
    im.formatFlags = static_cast<uint8_t>(fmt.flags);
    im.bitsPerPixel = static_cast<QSInt16>(fmt.bpp);
    // Two-bit images get 4 entries and 8-bit ones only 16, though their samples can reach 255.
    // Both paths therefore have to agree on indices past the end of the palette too.
    if (fmt.palette) im.paletteCount = 1 << std::min(fmt.bpp, 4), im.palette = kPalette;
    if (maskBits) {
      // Another seed keeps the mask from repeating the sample bytes. Four mask samples of 4 bits
      // fill 2 of the 4 bytes in a row.
      maskData = samples(maskBits, 4, seed + 7);
      im.maskSamples = maskData.data(), im.maskRowBytes = 4, im.maskBits = maskBits;
    }
    // Twice the size and turned by 180 degrees: every device pixel is sampled.
    DevMatrixSetFixed(&m, F(-2), 0, 0, F(-2), F(8), F(8));
  }
};

// Draws through the device's own entry, which chooses the path. drawPerPixel below calls the
// reference directly; the two argument lists have to stay the same, or a difference in pixels
// would no longer come from the path alone.
DevBool drawStaged(Frame &fr, const Draw &d, const void *space) {
  const QSDevRect bounds = {0, 0, fr.f.right, fr.f.bottom};
  GPortRegion clip;
  GPortRegionSetRect(&clip, &bounds);
  return fr.dev.drawImage(&fr.dev, &d.im, &d.m, nullptr, &bounds, &clip, space, 0, 0, 0, nullptr, 0);
}

DevBool drawPerPixel(Frame &fr, const Draw &d, const void *space) {
  const QSDevRect bounds = {0, 0, fr.f.right, fr.f.bottom};
  GPortRegion clip;
  GPortRegionSetRect(&clip, &bounds);
  return MemImageDrawPerPixel(&fr.dev, &d.im, &d.m, nullptr, &bounds, &clip, space, 0, 0, 0, nullptr, 0);
}

// Draws the same image into two fresh frames, once by each path, and bounds the largest channel
// difference. Three targets, 24 formats, two calibrations and two masks make 288 combinations, of
// which the 10 with uncalibrated CMYK on gray are passed over.
TEST(ImageStages, EverySourceFormatDrawsAsThePerPixelReferenceDoes) {
  const Spaces spaces;
  struct Target {
    const char *name;
    // Here kind is the frame's colour kind, 0 for gray and 1 for colour; the images use the GPort
    // kinds.
    int kind, depth;
    int uncalibrated, calibrated;  // largest channel difference allowed
  } targets[] = {
      // Uncalibrated conversions are exact on direct colour; gray frames
      // round the weighted sum once more in the reference.
      {"rgb 24", 1, 24, 0, 2},
      {"rgb 32", 1, 32, 0, 2},
      {"gray 8", 0, 8, 1, 2},
  };
  for (const Target &t : targets) {
    for (const Format &fmt : kFormats) {
      for (int calibrated = 0; calibrated < 2; ++calibrated) {
        for (int maskBits : {0, 4}) {
          SCOPED_TRACE(std::string(t.name) + " <- " + fmt.name + (calibrated ? " calibrated" : "") +
                       (maskBits ? " soft mask" : ""));
          // The gray of a CMYK image and of a CMYK colour are defined apart
          // and part where C + K passes 1.
          if (t.kind == 0 && fmt.kind == GPortCMYK && !calibrated) continue;
          const Draw d(fmt, 1234u + static_cast<unsigned>(fmt.bpp), maskBits);
          Frame staged(t.kind, t.depth, 8, 8), reference(t.kind, t.depth, 8, 8);
          const void *space = calibrated ? spaces.of(fmt.kind) : nullptr;
          // A refused draw has to stop the test: two untouched frames hold the same fill and would
          // pass the comparison with a difference of 0.
          ASSERT_TRUE(drawStaged(staged, d, space));
          ASSERT_TRUE(drawPerPixel(reference, d, space));
          // Lab on colour frames takes the inverse-Lab entry below the
          // argument where the reference interpolates.
          const int allowed = !calibrated ? t.uncalibrated : fmt.kind == GPortLab && t.kind == 1 ? 6 : t.calibrated;
          // With a space, Lab may be off by 6 on the colour frames and by 2 on gray 8. Without one
          // the limits are 0 and 1 for every kind that is drawn.
          EXPECT_LE(staged.channelDistance(reference), allowed);
        }
      }
    }
  }
}

// A null converter means that the samples already suit the frame. The cases pair each null answer
// with a neighbour that differs in one respect, such as the gamma, and must get a converter.
TEST(ImageStages, ConvertersAreChosenByKindsAndCalibration) {
  Frame gray(0, 8, 4, 4), rgb(1, 24, 4, 4);
  // The image has no samples and no size, so the choice can rest only on its format, the space and
  // the device.
  GPortImage im = {};
  im.bitsPerPixel = 8;
  // A calibrated gray whose exponent undoes the device's (1.8 x 0.5556)
  // needs no table; 2.2 does.
  CalGrayCopy g18, g22;
  // g18 is made before the gamma changes, so order matters here. 1.8 x 0.5556 is 1.0001, as good
  // as no change, while 2.2 x 0.5556 is 1.22.
  GPortCalGray p = *DevDefaultCalGray();
  CalGrayCopyMake(&p, &g18);
  p.gamma = F(2.2);
  CalGrayCopyMake(&p, &g22);
  // An RGB space that is the device's inverse with reciprocal gammas
  // composes to the identity.
  const DevCalRGB *dc = static_cast<const DevCalRGB *>(rgb.dev.calibration);
  QSFixed inverse[9];
  {
    double a[9], inv[9];
    // The inversion runs in doubles and returns to 16.16 only at the end, so that the product with
    // the device's matrix stays close enough to the identity to be recognised.
    for (int i = 0; i < 9; ++i) a[i] = dc->params.matrix[i] / 65536.0;
    const double det =
        a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) + a[2] * (a[3] * a[7] - a[4] * a[6]);
    // Cofactors over the determinant. The formula holds whether the nine numbers are taken by rows
    // or by columns, as long as the result is read the same way.
    inv[0] = (a[4] * a[8] - a[5] * a[7]) / det, inv[1] = (a[2] * a[7] - a[1] * a[8]) / det;
    inv[2] = (a[1] * a[5] - a[2] * a[4]) / det, inv[3] = (a[5] * a[6] - a[3] * a[8]) / det;
    inv[4] = (a[0] * a[8] - a[2] * a[6]) / det, inv[5] = (a[2] * a[3] - a[0] * a[5]) / det;
    inv[6] = (a[3] * a[7] - a[4] * a[6]) / det, inv[7] = (a[1] * a[6] - a[0] * a[7]) / det;
    inv[8] = (a[0] * a[4] - a[1] * a[3]) / det;
    for (int i = 0; i < 9; ++i) inverse[i] = F(inv[i]);
  }
  // Takes the device's own white, so no white adaptation can spoil the identity. The empty matrix
  // is filled by the copy that follows.
  GPortCalRGB r = {
      {dc->params.white[0], dc->params.white[1], dc->params.white[2]}, {0, 0, 0}, {F(1.8), F(1.8), F(1.8)}, {}};
  std::copy(inverse, inverse + 9, r.matrix);
  CalRGBCopy identity, gammasOnly;
  CalRGBCopyMake(&r, &identity);
  // One differing gamma out of three is enough to need a converter. The identity space has to be
  // made before this line.
  r.gamma[1] = F(2.2);
  CalRGBCopyMake(&r, &gammasOnly);
  // The frame is held by pointer because a copied Frame would close the device again when the
  // table goes away.
  struct Case {
    const char *name;
    Frame *frame;
    int kind;
    const void *space;
    bool converts;
  } cases[] = {
      {"gray on gray", &gray, GPortGray, nullptr, false},
      {"gray 1.8 on gray", &gray, GPortGray, &g18, false},
      {"gray 2.2 on gray", &gray, GPortGray, &g22, true},
      {"gray on rgb", &rgb, GPortGray, nullptr, true},
      {"rgb on rgb", &rgb, GPortRGB, nullptr, false},
      {"rgb composing to identity", &rgb, GPortRGB, &identity, false},
      {"rgb with other gammas", &rgb, GPortRGB, &gammasOnly, true},
      {"rgb on gray", &gray, GPortRGB, nullptr, true},
      {"cmyk on rgb", &rgb, GPortCMYK, nullptr, true},
      {"lab on gray", &gray, GPortLab, nullptr, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    im.colorKind = static_cast<uint8_t>(c.kind);
    EXPECT_EQ(MemChooseImageConverter(&c.frame->dev, &im, c.space) != nullptr, c.converts);
  }
}

// Draws one image repeatedly on one device while the space, and then the device calibration,
// changes in between. Tables kept from an earlier draw would show up as unchanged pixels.
TEST(ImageStages, PreparedTablesFollowTheSpaceAndTheDeviceCalibration) {
  Bytes ramp(16);
  // Steps of 17 run evenly from 0 to 15 x 17 = 255, so a different curve has the whole range in
  // which to show.
  for (int i = 0; i < 16; ++i) ramp[i] = static_cast<uint8_t>(i * 17);
  GPortImage im = {};
  im.x1 = 16, im.y1 = 1, im.samples = ramp.data(), im.rowBytes = 16, im.colorKind = GPortGray, im.bitsPerPixel = 8;
  DevMatrix m;
  // Mirrored in x: x goes to 16 - x, so sample 0 lands in the last pixel. This is not the plain
  // unit placement that the copy test below uses.
  DevMatrixSetFixed(&m, F(-1), 0, 0, F(1), F(16), 0);
  CalGrayCopy a, b;
  GPortCalGray p = *DevDefaultCalGray();
  p.gamma = F(2.2);
  CalGrayCopyMake(&p, &a);
  p.gamma = F(1.0);
  CalGrayCopyMake(&p, &b);
  Frame fr(0, 8, 16, 1);
  const QSDevRect bounds = {0, 0, 16, 1};
  GPortRegion clip;
  GPortRegionSetRect(&clip, &bounds);
  // Returns a copy of the pixels, so later draws leave earlier results alone. The image covers the
  // whole 16 x 1 frame, and nothing has to be cleared in between.
  auto draw = [&](const CalGrayCopy &space) {
    EXPECT_TRUE(fr.dev.drawImage(&fr.dev, &im, &m, nullptr, &bounds, &clip, &space, 0, 0, 0, nullptr, 0));
    return fr.px;
  };
  // The draws run from left to right, a before b. Drawing a once more then has to give the first
  // result, which tables left over from b would not.
  const Bytes withA = draw(a), withB = draw(b);
  EXPECT_NE(withA, withB);
  EXPECT_EQ(draw(a), withA);
  // A new device calibration makes the tables again.
  GPortCalGray device = *DevDefaultDeviceGray();
  device.gamma = F(1.0);
  // Space and image stay the same here, so tables looked up by the space alone would give the old
  // pixels. Putting the default back must restore them, which also requires that the frame was
  // opened with an equal calibration.
  ASSERT_TRUE(DevSetCalGray(&fr.dev, &device));
  EXPECT_NE(draw(a), withA);
  ASSERT_TRUE(DevSetCalGray(&fr.dev, DevDefaultDeviceGray()));
  EXPECT_EQ(draw(a), withA);
}

// Checks the accepted copy pixel by pixel, then changes one property at a time and expects a
// refusal. A refusal is not an error: it means that the image has to be drawn in the ordinary way.
TEST(ImageStages, UnscaledImagesOfTheFramesFormatAreCopied) {
  // Image and frame share this palette, so an index means the same colour in both. The samples
  // also hold indices past its four entries, and these have to arrive unchanged.
  const uint8_t palette[4 * 4] = {0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255};
  const QSFixed inverted[2] = {F(1), 0};
  struct Case {
    const char *name;
    int kind, depth, flags;
    bool palette;
  } cases[] = {
      {"gray 1", 0, 1, 0, false},   {"gray 2", 0, 2, 0, false},  {"gray 4", 0, 4, 0, false},
      {"gray 8", 0, 8, 0, false},   {"rgb 16", 1, 16, 0, false}, {"rgb 16 le", 1, 16, 1, false},
      {"rgb 24", 1, 24, 0, false},  {"rgb 32", 1, 32, 0, false}, {"indexed 4", 1, 4, 0, true},
      {"indexed 8", 1, 8, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // At 1, 2 and 4 bits an offset of 3 puts samples and frame pixels at different places within a
    // byte, so the copy has to shift bits and not just move bytes.
    const int w = 9, h = 5, tx = 3, ty = 2;
    const int rowBytes = ((w * c.depth + 31) / 32) * 4;
    const Bytes data = samples(c.depth, rowBytes, 99u + static_cast<unsigned>(c.depth));
    Bytes data5(data);
    // samples() makes four rows; the fifth gets a plain fill so that the buffer covers the height
    // the image declares.
    data5.resize(static_cast<size_t>(rowBytes) * h, 0x3C);
    GPortImage im = {};
    im.x1 = static_cast<QSInt16>(w), im.y1 = static_cast<QSInt16>(h);
    im.samples = data5.data(), im.rowBytes = rowBytes;
    im.colorKind = static_cast<uint8_t>(c.kind), im.bitsPerPixel = static_cast<QSInt16>(c.depth);
    im.formatFlags = static_cast<uint8_t>(c.flags);
    if (c.palette) im.paletteCount = 4, im.palette = palette;
    Frame fr(c.kind, c.depth, 16, 8, c.palette ? palette : nullptr, c.palette ? 4 : 0);
    // Set by hand because the constructor takes no flags. The frame in before goes without them,
    // as nothing is drawn there and only its fill is read.
    fr.f.formatFlags = static_cast<uint8_t>(c.flags);
    const Frame before(c.kind, c.depth, 16, 8, c.palette ? palette : nullptr, c.palette ? 4 : 0);
    DevMatrix m;
    DevMatrixSetFixed(&m, F(1), 0, 0, F(1), F(tx), F(ty));
    // Together with the image this leaves x 4 to 9 and y 2 to 5, which are sample columns 1 to 6
    // and rows 0 to 3. The clip cuts the image on the left, on the right and at the bottom.
    const QSDevRect clip = {4, 0, 10, 6};
    ASSERT_TRUE(MemImageBlit(&fr.dev, &im, tx, ty, &clip, &m));
    // Pixels inside the image and the clip are the samples; the rest stay.
    auto sample = [&](int sx, int sy) {
      QSUns32 v = 0;
      const int64_t at = static_cast<int64_t>(sy) * rowBytes * 8 + static_cast<int64_t>(sx) * c.depth;
      for (int b = 0; b < c.depth; ++b) v = (v << 1) | ((data5[(at + b) >> 3] >> (7 - ((at + b) & 7))) & 1);
      return v;
    };
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) {
        const bool inside = x >= 4 && x < 10 && y >= ty && y < 6 && x - tx < w;
        EXPECT_EQ(fr.pixel(x, y), inside ? sample(x - tx, y - ty) : before.pixel(x, y)) << x << "," << y;
      }
    // What does not qualify is left to the drawing.
    GPortImage other = im;
    other.rowBytes = rowBytes + 2;
    EXPECT_FALSE(MemImageBlit(&fr.dev, &other, tx, ty, &clip, &m));
    if (c.kind == 0) {
      // The inverted decode turns 0 into full and full into 0, so raw samples would show as a
      // negative.
      other = im, other.decode = inverted;
      EXPECT_FALSE(MemImageBlit(&fr.dev, &other, tx, ty, &clip, &m));
    }
    if (c.palette) {
      // Entries 0 and 1 change places. The indices still fit the frame's depth but name other
      // colours, so equal counts are not enough for a copy.
      const uint8_t swapped[4 * 4] = {0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255};
      other = im, other.palette = swapped;
      EXPECT_FALSE(MemImageBlit(&fr.dev, &other, tx, ty, &clip, &m));
    }
    DevMatrix scaled;
    // Only the x scale differs while tx and ty stay valid, so the matrix itself has to be looked
    // at.
    DevMatrixSetFixed(&scaled, F(2), 0, 0, F(1), F(tx), F(ty));
    EXPECT_FALSE(MemImageBlit(&fr.dev, &im, tx, ty, &clip, &scaled));
  }
}

// Computes the expected colour with DevConvertColour and compares it with a pixel painted through
// the port, which received the parameters of the same space.
TEST(CalibratedPainting, TheRenderingPortConvertsThroughTheSpaceItWasGiven) {
  const Spaces spaces;
  struct Case {
    const char *name;
    int model;
    std::vector<double> c;
  } cases[] = {
      {"default gray", -1, {}},
      {"cal gray", GPortGray, {0.5}},
      {"cal rgb", GPortRGB, {0.2, 0.5, 0.8}},
      {"lab", GPortLab, {50, 20, -30}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SceneCanvas canvas(8, 8, 1.0);
    // Starts as gray with all components zero and no space, which is also what a port is expected
    // to paint with when no colour was set.
    GPortColorFull want = {{nullptr, 0x10000, GPortGray, 1, {}}, 0};
    const void *copy = nullptr;
    // Each case hands the port the parameters inside a prepared copy and passes that very copy to
    // the conversion, so both sides start from equal numbers. The space is set before the colour
    // that is meant in it.
    switch (c.model) {
      case GPortGray:
        GPortSetCalGraySpace(canvas.port, &spaces.gray.params);
        GPortSetCalGray(canvas.port, F(c.c[0]));
        copy = &spaces.gray;
        break;
      case GPortRGB:
        GPortSetCalRGBSpace(canvas.port, &spaces.rgb.params);
        GPortSetCalRGB(canvas.port, F(c.c[0]), F(c.c[1]), F(c.c[2]));
        copy = &spaces.rgb;
        break;
      case GPortLab:
        GPortSetLabSpace(canvas.port, &spaces.lab.params);
        GPortSetLab(canvas.port, F(c.c[0]), F(c.c[1]), F(c.c[2]));
        copy = &spaces.lab;
        break;
      default: break;
    }
    if (c.model >= 0) want.color.model = c.model;
    for (size_t i = 0; i < c.c.size(); ++i) want.color.c[i] = F(c.c[i]);
    QSFixed rgb[4];
    ASSERT_TRUE(DevConvertColour(&canvas.dev, &want, copy, rgb));
    // The rectangle reaches well past the canvas on all sides, so pixel (1, 1) lies inside it and
    // no edge can blend into the result.
    ASSERT_TRUE(PlayScene(canvas.port, "-10 -10 64 64 re f"));
    EXPECT_FALSE(GPortCheckError(canvas.port));
    const uint8_t *p = canvas.at(1, 1);
    // Shifting by 8 turns 16.16 into a byte scale: 0x8000 gives 128, but 0x10000 gives 256 and has
    // to be capped at 255.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], std::min(255, rgb[k] >> 8), 1) << k;
  }
}

}  // namespace
