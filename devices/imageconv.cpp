// Per-image colour conversion on memory devices: the row converter chosen
// for an image's colour kind and the device's, with the tables it needs
// prepared once per colour-space copy (stamp check), and the copy of
// unscaled images that already have the frame's format.
#include "memdev_priv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dev_colour.h"
#include "raster/dev_fixed.h"

namespace {

// About 0.01. prepareRGB applies it to each matrix entry and to the product of the gammas, so
// rounding in the parameters does not force a needless conversion.
constexpr double kNear = 656 / 65536.0;  // how close counts as equal

// Tables prepared for the images drawn on one device. The device
// calibration's three stamps say for which copy the gray (0), RGB (1) and
// CMYK or Lab (2) tables were made; recalibrating clears them.
struct MemImageTables {
  // CMYK and Lab share the third stamp, so this records which of them it stands for.
  QSInt32 kindOfSlot2;
  uint8_t grayBytes[256];
  QSUns32 grayWords[256];  // 0x00RRGGBB
  // 0 means that the space and the device cancel out and the pixels need no conversion.
  int rgbMode;             // 1: byte tables per channel; 2: product tables
  uint8_t rgbBytes[3][256];
  // On RGB devices row 3 * k + j holds what source channel j adds to device channel k.
  QSFixed rgbWords[9][256];  // gray devices: YR, YG, YB terms in the first three
  // The luminance of each cube corner, for gray devices; cornerRGB holds the device channels for
  // the others.
  double cornerGray[8];
  double cornerRGB[8][3];
  uint8_t labGray[256];
  QSInt32 labFy[256], labA[256], labB[256];  // 16.16 in units of table entries
  // There are 257 entries because a full value of 1.0 falls on index 256.
  QSFixed labTerm[3][3][257];                // [X, Y, Z][channel][entry]
};

MemDevState *st(DevRecord *d) { return static_cast<MemDevState *>(d->state); }
MemImageTables *tables(DevRecord *d) { return static_cast<MemImageTables *>(st(d)->imageTables); }
double F(QSFixed v) { return v / 65536.0; }
double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
// Rounds to the nearest 16.16 value, so 0.5 gives 32768, and holds at the 32-bit limits. The
// comparison is made in double, since casting a value out of range is undefined.
QSFixed Fixed(double v) {
  const double r = std::floor(v * 65536.0 + 0.5);
  return r > 2147483647.0 ? INT32_MAX : r < -2147483648.0 ? INT32_MIN : static_cast<QSFixed>(r);
}

// A fraction as the byte the single-colour conversion gives.
uint8_t ByteOf(double v) {
  // 0.5 gives 32768 >> 8 = 128. 1.0 gives 256, which would wrap to 0 in a byte, hence the limit of
  // 255.
  const int q = static_cast<int>(clamp01(v) * 65536.0 + 0.5);
  return static_cast<uint8_t>(std::min(255, q >> 8));
}

// Through a device table: 1.0 and above give 255.
uint8_t DevByte(const uint8_t *table, double v) {
  if (v >= 1.0) return 255;
  if (v <= 0) return 0;
  // Below 1.0 the fixed value is at most 65535, so the index stays within 255.
  return table[static_cast<QSFixed>(v * 65536.0) >> 8];
}
// Takes 64 bits because the callers add three 16.16 terms, whose sum may not fit in 32.
uint8_t DevByteFixed(const uint8_t *table, int64_t v) {
  if (v >= 0x10000) return 255;
  if (v <= 0) return 0;
  return table[v >> 8];
}

// Linear interpolation between the 257 table entries. The early return for 1 keeps i + 1 from
// passing the last entry; 0.5 falls exactly on entry 128.
double InverseLab(double t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  const QSFixed *table = DevInverseLabTable();
  const double x = t * 256;
  const int i = static_cast<int>(x);
  return F(table[i]) * (1 - (x - i)) + F(table[i + 1]) * (x - i);
}

// The frame's colour kind decides which of these two casts is right: kind 0 has a gray
// calibration, the others an RGB one. The calibration must be present.
const DevCalGray *grayCal(DevRecord *dev) { return static_cast<const DevCalGray *>(dev->calibration); }
const DevCalRGB *rgbCal(DevRecord *dev) { return static_cast<const DevCalRGB *>(dev->calibration); }

// XYZ in a space with the given white to device R, G, B before the tables.
void XYZToDevice(const DevCalRGB *dc, const QSFixed *spaceWhite, const double in[3], double out[3]) {
  double xyz[3] = {in[0], in[1], in[2]};
  const QSFixed *dw = dc->params.white;
  // X and Z are scaled so that the white of the space lands on the white of the device; Y is left
  // as it is. A zero in the space's white is skipped, as it would divide by zero.
  if (spaceWhite[0] != dw[0] && spaceWhite[0] != 0) xyz[0] *= F(dw[0]) / F(spaceWhite[0]);
  if (spaceWhite[2] != dw[2] && spaceWhite[2] != 0) xyz[2] *= F(dw[2]) / F(spaceWhite[2]);
  const QSFixed *m = dc->params.matrix;
  for (int k = 0; k < 3; ++k) out[k] = xyz[0] * F(m[k]) + xyz[1] * F(m[3 + k]) + xyz[2] * F(m[6 + k]);
}

const GPortCalCMYK &cmykParams(const void *copy) {
  return copy ? static_cast<const CalCMYKCopy *>(copy)->params : *GPortDefaultCalCMYKSpace();
}
// Six words come before the corners, and each corner takes six, of which the first three are its
// X, Y and Z. Corner 2 with k = 1 is words[6 + 12 + 1], word 19.
double Corner(const GPortCalCMYK &p, int corner, int k) { return F(p.words[6 + 6 * corner + k]); }

// Trilinear over the cube corners (none, Y, M, M+Y, C, C+Y, C+M, C+M+Y):
// in Y, then M, then C.
double CubeAt(const double *v, double c, double m, double y) {
  double e[4];
  // Leaves the values for none, M, C and C+M at the given yellow. With c = m = 1 and y = 0 the
  // result is v[6], the C+M corner.
  for (int cm = 0; cm < 4; ++cm) e[cm] = v[2 * cm] * (1 - y) + v[2 * cm + 1] * y;
  return (e[0] * (1 - m) + e[1] * m) * (1 - c) + (e[2] * (1 - m) + e[3] * m) * c;
}

// ---- Converters ----

void grayTable(DevRecord *dev, const void *, const uint8_t *in, uint8_t *out, QSInt32 n) {
  const uint8_t *t = tables(dev)->grayBytes;
  for (QSInt32 i = 0; i < n; ++i) out[i] = t[in[i]];
}

void grayToRGB(DevRecord *, const void *, const uint8_t *in, uint8_t *out, QSInt32 n) {
  for (QSInt32 i = n - 1; i >= 0; --i) {  // in and out may share the buffer
    const uint8_t g = in[i];
    // Going down from the last pixel, the writes start at byte 4 * i and so spare the gray bytes
    // below i that are still to be read. Pixel 0 is read into g before its bytes are overwritten.
    out[4 * i] = 0, out[4 * i + 1] = out[4 * i + 2] = out[4 * i + 3] = g;
  }
}

void grayToRGBCal(DevRecord *dev, const void *, const uint8_t *in, uint8_t *out, QSInt32 n) {
  const QSUns32 *w = tables(dev)->grayWords;
  for (QSInt32 i = n - 1; i >= 0; --i) {
    const QSUns32 v = w[in[i]];
    out[4 * i] = 0, out[4 * i + 1] = static_cast<uint8_t>(v >> 16), out[4 * i + 2] = static_cast<uint8_t>(v >> 8),
            out[4 * i + 3] = static_cast<uint8_t>(v);
  }
}

// Pixels are four bytes with the first unused. The weights add up to 256, so white stays white:
// 255 * 256 >> 8 = 255.
void rgbToGray(DevRecord *, const void *, const uint8_t *in, uint8_t *out, QSInt32 n) {
  for (QSInt32 i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>((77 * in[4 * i + 1] + 151 * in[4 * i + 2] + 28 * in[4 * i + 3]) >> 8);
}

void rgbToGrayCal(DevRecord *dev, const void *, const uint8_t *in, uint8_t *out, QSInt32 n) {
  const MemImageTables *t = tables(dev);
  const uint8_t *dt = grayCal(dev)->table;
  for (QSInt32 i = 0; i < n; ++i) {
    // The terms already hold the luminance share of each channel, so a pixel costs three lookups
    // and a sum.
    const int64_t y = static_cast<int64_t>(t->rgbWords[0][in[4 * i + 1]]) + t->rgbWords[1][in[4 * i + 2]] +
                      t->rgbWords[2][in[4 * i + 3]];
    out[i] = DevByteFixed(dt, y);
  }
}

// Enough when the matrices cancel out, as each output channel then depends on its own input
// channel alone.
void rgbChannelTables(DevRecord *dev, const void *, const uint8_t *in, uint8_t *out, QSInt32 n) {
  const MemImageTables *t = tables(dev);
  for (QSInt32 i = 0; i < n; ++i) {
    out[4 * i] = 0;
    for (int k = 0; k < 3; ++k) out[4 * i + 1 + k] = t->rgbBytes[k][in[4 * i + 1 + k]];
  }
}

void rgbProducts(DevRecord *dev, const void *, const uint8_t *in, uint8_t *out, QSInt32 n) {
  const MemImageTables *t = tables(dev);
  const DevCalRGB *dc = rgbCal(dev);
  for (QSInt32 i = 0; i < n; ++i) {
    const uint8_t r = in[4 * i + 1], g = in[4 * i + 2], b = in[4 * i + 3];
    out[4 * i] = 0;
    for (int k = 0; k < 3; ++k) {
      // One row of the combined matrix times the linear source colour, with the products looked
      // up. The device table then applies the device's own curve.
      const int64_t v =
          static_cast<int64_t>(t->rgbWords[3 * k][r]) + t->rgbWords[3 * k + 1][g] + t->rgbWords[3 * k + 2][b];
      out[4 * i + 1 + k] = DevByteFixed(dc->tables[k], v);
    }
  }
}

// Black is added to each ink up to full. Adding 255 before the division makes both ends exact: no
// ink gives 255 - 255 / 256 = 255, full ink gives 255 - 65535 / 256 = 0.
void cmykToGray(DevRecord *, const void *, const uint8_t *in, uint8_t *out, QSInt32 n) {
  for (QSInt32 i = 0; i < n; ++i) {
    const int k = in[4 * i + 3];
    const int c = std::min(255, in[4 * i] + k), m = std::min(255, in[4 * i + 1] + k),
              y = std::min(255, in[4 * i + 2] + k);
    out[i] = static_cast<uint8_t>(255 - (77 * c + 151 * m + 28 * y + 255) / 256);
  }
}

void cmykToGrayCal(DevRecord *dev, const void *, const uint8_t *in, uint8_t *out, QSInt32 n) {
  const MemImageTables *t = tables(dev);
  const uint8_t *dt = grayCal(dev)->table;
  for (QSInt32 i = 0; i < n; ++i) {
    const uint8_t *p = in + 4 * i;
    // Full black scales any colour to 0, so the interpolation can be skipped with the same result.
    if (p[3] == 255) {
      out[i] = 0;
      continue;
    }
    const double y = CubeAt(t->cornerGray, p[0] / 255.0, p[1] / 255.0, p[2] / 255.0) * (1 - p[3] / 255.0);
    out[i] = DevByte(dt, clamp01(y));
  }
}

void cmykToRGB(DevRecord *, const void *, const uint8_t *in, uint8_t *out, QSInt32 n) {
  for (QSInt32 i = 0; i < n; ++i) {
    const uint8_t *p = in + 4 * i;
    const int k = p[3];
    // All three are worked out before the first byte is written, so the row may be converted in
    // place. Cyan 100 with black 200 is held at 255 and gives red 0.
    const uint8_t r = static_cast<uint8_t>(255 - std::min(255, p[0] + k)),
                  g = static_cast<uint8_t>(255 - std::min(255, p[1] + k)),
                  b = static_cast<uint8_t>(255 - std::min(255, p[2] + k));
    out[4 * i] = 0, out[4 * i + 1] = r, out[4 * i + 2] = g, out[4 * i + 3] = b;
  }
}

// Remembers the last pixel, because the interpolation is costly and images often have runs of one
// colour.
void cmykToRGBCal(DevRecord *dev, const void *, const uint8_t *in, uint8_t *out, QSInt32 n) {
  const MemImageTables *t = tables(dev);
  QSUns32 prevIn = 0, prevOut = 0;
  bool havePrev = false;
  for (QSInt32 i = 0; i < n; ++i) {
    QSUns32 px;
    // The four bytes are just compared as a whole, so the byte order of the machine does not
    // matter.
    std::memcpy(&px, in + 4 * i, 4);
    QSUns32 res;
    if (havePrev && px == prevIn) {
      res = prevOut;
    } else {
      const uint8_t *p = in + 4 * i;
      res = 0;
      if (p[3] != 255) {
        const double c = p[0] / 255.0, m = p[1] / 255.0, y = p[2] / 255.0, k = 1 - p[3] / 255.0;
        for (int ch = 0; ch < 3; ++ch) {
          double v[8];
          for (int corner = 0; corner < 8; ++corner) v[corner] = t->cornerRGB[corner][ch];
          // Packs red into bits 16 to 23, green into 8 to 15 and blue into 0 to 7, as the
          // unpacking below expects.
          res |= static_cast<QSUns32>(ByteOf(CubeAt(v, c, m, y) * k)) << (16 - 8 * ch);
        }
      }
      prevIn = px, prevOut = res, havePrev = true;
    }
    out[4 * i] = 0, out[4 * i + 1] = static_cast<uint8_t>(res >> 16), out[4 * i + 2] = static_cast<uint8_t>(res >> 8),
            out[4 * i + 3] = static_cast<uint8_t>(res);
  }
}

// Luminance depends on L alone, so a and b are not read. The first byte of a Lab pixel is unused
// and L is the second.
void labToGray(DevRecord *dev, const void *, const uint8_t *in, uint8_t *out, QSInt32 n) {
  const uint8_t *t = tables(dev)->labGray;
  for (QSInt32 i = 0; i < n; ++i) out[i] = t[in[4 * i + 1]];
}

void labLightness(DevRecord *, const void *, const uint8_t *in, uint8_t *out, QSInt32 n) {
  for (QSInt32 i = 0; i < n; ++i) out[i] = in[4 * i + 1];
}

void labLightnessRGB(DevRecord *, const void *, const uint8_t *in, uint8_t *out, QSInt32 n) {
  for (QSInt32 i = 0; i < n; ++i) {
    const uint8_t l = in[4 * i + 1];
    out[4 * i] = 0, out[4 * i + 1] = out[4 * i + 2] = out[4 * i + 3] = l;
  }
}

void labToRGBCal(DevRecord *dev, const void *, const uint8_t *in, uint8_t *out, QSInt32 n) {
  const MemImageTables *t = tables(dev);
  const DevCalRGB *dc = rgbCal(dev);
  // Turns a 16.16 position into a table index from 0 to 256; strong a or b values can push it past
  // either end.
  auto entry = [](int64_t v) { return static_cast<int>(v <= 0 ? 0 : (v >> 16) > 256 ? 256 : v >> 16); };
  for (QSInt32 i = 0; i < n; ++i) {
    const uint8_t *p = in + 4 * i;
    const int64_t fy = t->labFy[p[1]];
    // By the Lab definition f(X) is f(Y) + a / 500 and f(Z) is f(Y) - b / 200. The tables are
    // already scaled to entries, so adding is enough.
    const int ix = entry(fy + t->labA[p[2]]), iy = entry(fy), iz = entry(fy - t->labB[p[3]]);
    out[4 * i] = 0;
    for (int k = 0; k < 3; ++k) {
      const int64_t v = static_cast<int64_t>(t->labTerm[0][k][ix]) + t->labTerm[1][k][iy] + t->labTerm[2][k][iz];
      out[4 * i + 1 + k] = DevByteFixed(dc->tables[k], v);
    }
  }
}

// ---- Preparing the tables ----

void prepareGray(DevRecord *dev, MemImageTables *t, const CalGrayCopy *s) {
  if (dev->frame->colourKind == 0) {
    for (int g = 0; g < 256; ++g) t->grayBytes[g] = DevByte(grayCal(dev)->table, F(s->table[g]));
    return;
  }
  const DevCalRGB *dc = rgbCal(dev);
  for (int g = 0; g < 256; ++g) {
    const double y = F(s->table[g]);
    // A gray level is the white of the space dimmed to its luminance, so the white adjustment in
    // XYZToDevice keeps it neutral.
    const double xyz[3] = {F(s->params.white[0]) * y, y, F(s->params.white[2]) * y};
    double rgb[3];
    XYZToDevice(dc, s->params.white, xyz, rgb);
    QSUns32 w = 0;
    for (int k = 0; k < 3; ++k) w = (w << 8) | DevByte(dc->tables[k], clamp01(rgb[k]));
    t->grayWords[g] = w;
  }
}

// False when the space and the device compose to the identity.
bool prepareRGB(DevRecord *dev, MemImageTables *t, const CalRGBCopy *s) {
  const QSFixed *sm = s->params.matrix;
  if (dev->frame->colourKind == 0) {
    // Entry 1 of each matrix row is the Y of that source channel, which is all a gray device
    // needs.
    for (int k = 0; k < 3; ++k)
      for (int v = 0; v < 256; ++v) t->rgbWords[k][v] = Fixed(F(sm[3 * k + 1]) * F(s->tables[k][v]));
    return true;
  }
  const DevCalRGB *dc = rgbCal(dev);
  const QSFixed *dm = dc->params.matrix, *dw = dc->params.white, *sw = s->params.white;
  // The same white scaling as in XYZToDevice, folded into the matrix so that it costs nothing per
  // pixel.
  double adjust[3] = {1, 1, 1};
  if (sw[0] != dw[0] && sw[0] != 0) adjust[0] = F(dw[0]) / F(sw[0]);
  if (sw[2] != dw[2] && sw[2] != 0) adjust[2] = F(dw[2]) / F(sw[2]);
  double combined[3][3];  // [device channel][source channel]
  bool identity = true, gammasCancel = true;
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < 3; ++j) {
      double v = 0;
      // Goes from source channel j through X, Y and Z to device channel k. If the matrices undo
      // each other, the result is 1 where j equals k and 0 elsewhere.
      for (int c = 0; c < 3; ++c) v += F(dm[3 * c + k]) * adjust[c] * F(sm[3 * j + c]);
      combined[k][j] = v;
      if (std::fabs(v - (j == k ? 1.0 : 0.0)) > kNear) identity = false;
    }
    // The device gamma undoes the one of the space if their product is about 1, as with 2.2 and
    // 0.4545.
    if (std::fabs(F(s->params.gamma[k]) * F(dc->params.gamma[k]) - 1.0) > kNear) gammasCancel = false;
  }
  if (identity && gammasCancel) return false;
  // The channels do not mix but their curves differ, so one byte table per channel does the whole
  // work.
  if (identity) {
    t->rgbMode = 1;
    for (int k = 0; k < 3; ++k)
      for (int v = 0; v < 256; ++v) t->rgbBytes[k][v] = DevByte(dc->tables[k], F(s->tables[k][v]));
    return true;
  }
  t->rgbMode = 2;
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      for (int v = 0; v < 256; ++v) t->rgbWords[3 * k + j][v] = Fixed(combined[k][j] * F(s->tables[j][v]));
  return true;
}

// Converts just the eight corners; the row converters interpolate between them. A null copy means
// the library's default space.
void prepareCMYK(DevRecord *dev, MemImageTables *t, const void *copy) {
  const GPortCalCMYK &p = cmykParams(copy);
  if (dev->frame->colourKind == 0) {
    for (int corner = 0; corner < 8; ++corner) t->cornerGray[corner] = Corner(p, corner, 1);
    return;
  }
  for (int corner = 0; corner < 8; ++corner) {
    const double xyz[3] = {Corner(p, corner, 0), Corner(p, corner, 1), Corner(p, corner, 2)};
    // The record begins with its white point, so the words can be passed as the space's white.
    XYZToDevice(rgbCal(dev), reinterpret_cast<const QSFixed *>(p.words), xyz, t->cornerRGB[corner]);
  }
}

void prepareLab(DevRecord *dev, MemImageTables *t, const LabCopy *s) {
  const GPortLabSpace &p = s ? s->params : *GPortDefaultLabSpace();
  for (int v = 0; v < 256; ++v) {
    // The bytes spread evenly over the ranges: L from 0 to 100, and a and b from the space's
    // minimum at 0 to its maximum at 255.
    const double L = v * 100.0 / 255;
    const double a = F(p.aMin) + v * (F(p.aMax) - F(p.aMin)) / 255, b = F(p.bMin) + v * (F(p.bMax) - F(p.bMin)) / 255;
    // For L = 100 this is 116 / 116 * 256, entry 256, the top of the inverse table.
    t->labFy[v] = Fixed((L + 16) / 116 * 256);
    t->labA[v] = Fixed(a / 500 * 256);
    t->labB[v] = Fixed(b / 200 * 256);
    t->labGray[v] = v == 255 ? 255 : 0;
  }
  if (dev->frame->colourKind == 0) {
    // Stops at 254 so that full lightness keeps the exact 255 set above.
    for (int v = 0; v < 255; ++v)
      t->labGray[v] = DevByte(grayCal(dev)->table, InverseLab((v * 100.0 / 255 + 16) / 116));
    return;
  }
  const DevCalRGB *dc = rgbCal(dev);
  const QSFixed *dm = dc->params.matrix;
  const double white[3] = {F(dc->params.white[0]), 1.0, F(dc->params.white[2])};
  const QSFixed *inv = DevInverseLabTable();
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k)
      for (int e = 0; e <= 256; ++e) t->labTerm[c][k][e] = Fixed(white[c] * F(dm[3 * c + k]) * F(inv[e]));
}

}  // namespace

// Picks the row converter for an image and readies its tables; call it before converting the rows
// of each image, as the device's tables are shared and a later choice may refill them. A null
// spaceCopy means uncalibrated. Null as the answer means no converter: either none applies, or the
// tables could not be allocated, which imageTablesFailed tells.
MemRowConverter MemChooseImageConverter(DevRecord *dev, const GPortImage *image, const void *spaceCopy) {
  MemDevState *s = st(dev);
  const bool grayDevice = dev->frame->colourKind == 0;
  const bool calibrated = spaceCopy != nullptr;
  const int kind = image->colorKind;
  // Cleared on each call, so that an earlier failure is not taken for this image's.
  s->imageTablesFailed = 0;
  // Converters without tables.
  if (!calibrated || kind == GPortLab) {
    switch (kind) {
      case GPortGray: return grayDevice ? nullptr : grayToRGB;
      case GPortRGB: return grayDevice ? rgbToGray : nullptr;
      case GPortCMYK: return grayDevice ? cmykToGray : cmykToRGB;
      case GPortLab:
        if (!calibrated && !grayDevice) return labLightnessRGB;
        if (!calibrated) return labLightness;
        // Calibrated Lab needs tables and goes on to the part below.
        break;
      default: return nullptr;
    }
  }
  if (kind == GPortGray && grayDevice && !DevGrayImageNeedsTable(dev, static_cast<const CalGrayCopy *>(spaceCopy)))
    return nullptr;
  if (dev->calibration == nullptr) return nullptr;
  if (s->imageTables == nullptr) {
    s->imageTables = GPortAlloc(&dev->alloc, sizeof(MemImageTables));
    if (s->imageTables == nullptr) {
      s->imageTablesFailed = 1;
      return nullptr;
    }
    // Zeroed, so that rgbMode and kindOfSlot2 start with known values.
    std::memset(s->imageTables, 0, sizeof(MemImageTables));
  }
  MemImageTables *t = tables(dev);
  QSUns32 *stamps = grayDevice ? static_cast<DevCalGray *>(dev->calibration)->stamps
                               : static_cast<DevCalRGB *>(dev->calibration)->stamps;
  const int slot = kind == GPortGray ? 0 : kind == GPortRGB ? 1 : 2;
  // Copies of the CMYK and Lab spaces start with their parameters too, and
  // stamps are unique across all copies.
  QSUns32 stamp = 0;
  switch (kind) {
    case GPortGray: stamp = static_cast<const CalGrayCopy *>(spaceCopy)->stamp; break;
    case GPortRGB: stamp = static_cast<const CalRGBCopy *>(spaceCopy)->stamp; break;
    case GPortCMYK: stamp = static_cast<const CalCMYKCopy *>(spaceCopy)->stamp; break;
    case GPortLab: stamp = static_cast<const LabCopy *>(spaceCopy)->stamp; break;
    default: return nullptr;
  }
  // Tables are reused while the copy's stamp is the one they were made for. A stamp of 0 never
  // matches, and the third slot must also have been filled for the same kind.
  const bool fresh = stamps[slot] == stamp && stamp != 0 && (slot != 2 || t->kindOfSlot2 == kind);
  bool converts = true;
  if (!fresh) {
    switch (kind) {
      case GPortGray: prepareGray(dev, t, static_cast<const CalGrayCopy *>(spaceCopy)); break;
      case GPortRGB: converts = prepareRGB(dev, t, static_cast<const CalRGBCopy *>(spaceCopy)); break;
      case GPortCMYK: prepareCMYK(dev, t, spaceCopy); break;
      default: prepareLab(dev, t, static_cast<const LabCopy *>(spaceCopy)); break;
    }
    // Keeps the finding that the pixels need no conversion, so the next image with this stamp gets
    // null without the matrices being compared again.
    if (!converts) t->rgbMode = 0;
    if (slot == 2) t->kindOfSlot2 = kind;
    // Recorded after the tables are filled, for the stamp stands for their contents.
    stamps[slot] = stamp;
  }
  switch (kind) {
    case GPortGray: return grayDevice ? grayTable : grayToRGBCal;
    case GPortRGB:
      if (grayDevice) return rgbToGrayCal;
      return t->rgbMode == 1 ? rgbChannelTables : t->rgbMode == 2 ? rgbProducts : nullptr;
    case GPortCMYK: return grayDevice ? cmykToGrayCal : cmykToRGBCal;
    default: return grayDevice ? labToGray : labToRGBCal;
  }
}

void MemImageTablesFree(DevRecord *dev) {
  MemDevState *s = st(dev);
  if (s == nullptr) return;
  GPortFree(&dev->alloc, s->imageTables);
  s->imageTables = nullptr;
}

// ---- Copying unscaled images ----

namespace {

// Copies nbits bits, most significant first, between any bit offsets.
void copyBits(const uint8_t *src, int64_t srcBit, uint8_t *dst, int64_t dstBit, int64_t nbits) {
  // With both offsets and the length on whole bytes a plain memory copy does; this covers depths
  // of 8 bits and more.
  if (((srcBit | dstBit | nbits) & 7) == 0) {
    std::memcpy(dst + (dstBit >> 3), src + (srcBit >> 3), static_cast<size_t>(nbits >> 3));
    return;
  }
  while (nbits > 0) {
    const int doff = static_cast<int>(dstBit & 7), soff = static_cast<int>(srcBit & 7);
    // Each pass fills at most the rest of one target byte. From source bit 3 to target bit 6 with
    // 10 bits, the first pass takes 2 and the second a full 8.
    const int take = static_cast<int>(std::min<int64_t>(8 - doff, nbits));
    QSUns32 w = static_cast<QSUns32>(src[srcBit >> 3]) << 8;
    // The second source byte is read only when the wanted bits run into it, so the copy does not
    // touch memory past the end of the row.
    if (soff + take > 8) w |= src[(srcBit >> 3) + 1];
    const QSUns32 v = (w >> (16 - soff - take)) & ((1u << take) - 1);
    const int shift = 8 - doff - take;
    // Confines the write to the taken bits; the pixels beside them in the same byte keep their
    // values.
    const uint8_t mask = static_cast<uint8_t>(((1u << take) - 1) << shift);
    uint8_t &d = dst[dstBit >> 3];
    d = static_cast<uint8_t>((d & ~mask) | ((v << shift) & mask));
    dstBit += take, srcBit += take, nbits -= take;
  }
}

bool decodeIsDefault(const QSFixed *d) { return d == nullptr || (d[0] == 0 && d[1] == 0x10000); }

}  // namespace

// Copies an image straight into the frame when both have the same pixel format. 0 means that
// nothing was drawn and the caller must use the general way; 1 means done, even if nothing was
// visible. The checks come first, so a refusal leaves the frame as it was.
DevBool MemImageBlit(DevRecord *dev, const GPortImage *image, QSInt32 x, QSInt32 y, const QSDevRect *clip,
                     const DevMatrix *matrix) {
  const DevFrame *f = dev->frame;
  if (image->rowBytes % 4 != 0 || image->maskSamples != nullptr || image->samples == nullptr) return 0;
  double m[6];
  DevMatrixGetDouble(matrix, m);
  // Only scale and rotation are tested, exactly against 1 and 0; the position comes from x and y,
  // not from the matrix.
  if (m[0] != 1.0 || m[3] != 1.0 || m[1] != 0 || m[2] != 0) return 0;
  if (image->colorKind != f->colourKind || image->bitsPerPixel != f->depth) return 0;
  if (f->depth >= 16 && (image->formatFlags & 1) != (f->formatFlags & 1)) return 0;
  const bool imagePalette = image->paletteCount > 0 && image->palette != nullptr;
  const bool framePalette = f->paletteCount > 0 && f->palette != nullptr;
  if (imagePalette != framePalette) return 0;
  // Indexes can be copied only if both palettes give them the same colours; an entry takes 4
  // bytes.
  if (imagePalette && (image->paletteCount != f->paletteCount ||
                       std::memcmp(image->palette, f->palette, static_cast<size_t>(f->paletteCount) * 4) != 0))
    return 0;
  if (f->colourKind == 0) {
    // Gray samples may be copied under any decode range that image and frame have in common;
    // colour images must use the default one.
    const QSFixed *a = image->decode, *b = f->decode;
    const bool same = (decodeIsDefault(a) && decodeIsDefault(b)) || (a && b && a[0] == b[0] && a[1] == b[1]);
    if (!same) return 0;
  } else if (!decodeIsDefault(image->decode)) {
    return 0;
  }
  // Where the image lands, cut by the clip and the frame.
  const int64_t left = std::max<int64_t>({static_cast<int64_t>(image->x0) + x, clip->left, f->left});
  const int64_t top = std::max<int64_t>({static_cast<int64_t>(image->y0) + y, clip->top, f->top});
  const int64_t right = std::min<int64_t>({static_cast<int64_t>(image->x1) + x, clip->right, f->right});
  const int64_t bottom = std::min<int64_t>({static_cast<int64_t>(image->y1) + y, clip->bottom, f->bottom});
  // Being clipped away entirely, or a frame without pixel memory, counts as done.
  if (left >= right || top >= bottom || f->base == nullptr) return 1;
  const int d = f->depth;
  for (int64_t row = top; row < bottom; ++row) {
    // Undoes the placement: with y = 10 and y0 = 0, frame row 12 is image row 2.
    const uint8_t *src = image->samples + (row - y - image->y0) * static_cast<int64_t>(image->rowBytes);
    uint8_t *dst = f->base + (row - f->top) * static_cast<int64_t>(f->rowBytes);
    // Offsets and length are in bits, so depths below a byte work too: at depth 1, a clip cutting
    // three pixels off the left starts at source bit 3.
    copyBits(src, (left - x - image->x0) * d, dst, (left - f->left) * d, (right - left) * d);
  }
  return 1;
}
