// Colour conversion of memory devices: calibrated spaces, gamma tables and device components.
#include "dev_colour.h"

#include <cmath>
#include <cstring>

#include "raster/dev_fixed.h"

namespace {

constexpr QSFixed kOne = 0x10000;

const GPortCalGray kGray = {{62292, 65536, 71369}, {0, 0, 0}, 117965};
const GPortCalRGB kRGB = {{62292, 65536, 71369},
                          {0, 0, 0},
                          {117965, 117965, 117965},
                          {29472, 16030, 1650, 20729, 44040, 9254, 12091, 5462, 60470}};
const GPortLabSpace kLab = {{62292, 65536, 71369}, {0, 0, 0}, -6553600, 6553600, -6553600, 6553600};
// Gammas are 16.16: 36409 is about 0.5556, the reciprocal of the 1.8 (117965) in kGray, so the
// default space and the default device cancel out.
const GPortCalGray kDevGray = {{62292, 65536, 71369}, {0, 0, 0}, 36409};
const GPortCalRGB kDevRGB = {{62292, 65536, 71369},
                             {0, 0, 0},
                             {36409, 36409, 36409},
                             {193462, -71107, 5601, -84541, 130482, -17655, -31058, 2438, 71500}};

GPortCalCMYK makeCMYK() {
  GPortCalCMYK c = {};
  const QSInt32 head[6] = {62292, 65536, 71369, 0, 0, 0};
  std::memcpy(c.words, head, sizeof head);
  const QSInt32 corners[8][3] = {
      {62292, 65529, 71375}, {50501, 60070, 10905}, {33966, 16769, 31706}, {29472, 16031, 1653},
      {22580, 31938, 52703}, {13696, 24614, 18050}, {8243, 4130, 29704},   {0, 0, 0}};
  // Each corner takes six words after the six-word head, and its XYZ fills the first three; the
  // other three stay zero from the initialiser.
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) c.words[6 + 6 * i + k] = corners[i][k];
  return c;
}
const GPortCalCMYK &defaultCMYK() {
  static const GPortCalCMYK c = makeCMYK();
  return c;
}

// Cube above t = 6/29, straight line below it. Entry 128 is 0.5 cubed, or 8192; entry 32 would
// come out negative, since 0.125 is less than 4/29, and is held at 0.
QSFixed inverseLabEntry(int i) {
  const double t = i / 256.0;
  double v = t >= 6.0 / 29 ? t * t * t : (t - 4.0 / 29) * 3 * (6.0 / 29) * (6.0 / 29);
  if (v < 0) v = 0;
  return static_cast<QSFixed>(std::lround(v * 65536.0));
}
struct InverseLab {
  // The extra entry at 257 lets inverseLab read t[i + 1] when i is 255.
  QSFixed t[257];
  InverseLab() {
    for (int i = 0; i < 257; ++i) t[i] = inverseLabEntry(i);
  }
};
const InverseLab &inverseLabTable() {
  static const InverseLab table;
  return table;
}

// Counting starts at 1, so the zeroes that the device builds write into their stamps equal no
// copy's stamp until the counter wraps.
QSUns32 nextStamp = 1;

void gammaTable(QSFixed gamma, QSFixed *out) {
  // Entry i stands for i/256. Entry 255 is already pinned to full scale, so the top step of the
  // input reaches exactly 1.0.
  for (int i = 0; i <= 256; ++i) out[i] = i >= 255 ? kOne : DevFixedPow(i << 8, gamma);
}

void deviceTable(QSFixed gamma, uint8_t *out) {
  // Devices open once per drawing and almost always with the same gamma:
  // the last table made is kept.
  thread_local struct {
    bool made = false;
    QSFixed gamma = 0;
    uint8_t table[257];
  } last;
  if (!last.made || last.gamma != gamma) {
    for (int i = 0; i <= 256; ++i) {
      const QSFixed p = DevFixedPow(i << 8, gamma);
      last.table[i] = p >= kOne ? 255 : static_cast<uint8_t>((p >> 8) > 255 ? 255 : (p < 0 ? 0 : p >> 8));
    }
    last.made = true, last.gamma = gamma;
  }
  std::memcpy(out, last.table, sizeof last.table);
}

double f(QSFixed v) { return v / 65536.0; }
double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Through a device table: v -> table[v >> 8] x 256; 1.0 and above give 1.0.
double throughTable(const uint8_t *table, double v) {
  // The largest byte, 255, would give only 255/256, so full scale is returned before the lookup.
  // This also keeps the index within the table.
  if (v >= 1.0) return 1.0;
  if (v <= 0) return 0;
  const QSFixed fx = static_cast<QSFixed>(v * 65536.0);
  return table[fx >> 8] * 256 / 65536.0;
}

// A copy's gamma table at a 16.16 component.
double gammaAt(const QSFixed *table, double c) {
  // Values outside 0 to 1 take the end entries. In between the index is truncated, not
  // interpolated: 0.5 reads entry 128, and so does anything below 129/256.
  if (c <= 0) return f(table[0]);
  if (c >= 1) return f(table[256]);
  return f(table[static_cast<QSFixed>(c * 65536.0) >> 8]);
}

double inverseLab(double t) {
  // The early returns keep i between 0 and 255, so i + 1 stays inside the table. The rest blends
  // two neighbours by the fraction.
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  const double x = t * 256;
  const int i = static_cast<int>(x);
  const double fr = x - i;
  return (f(inverseLabTable().t[i]) * (1 - fr) + f(inverseLabTable().t[i + 1]) * fr);
}

// XYZ of the CMYK cube corners, interpolated in Y, then M, then C.
void cmykXYZ(const GPortCalCMYK &p, double c, double m, double y, double out[3]) {
  for (int k = 0; k < 3; ++k) {
    auto corner = [&](int i) { return f(p.words[6 + 6 * i + k]); };
    double v[4];
    // The corner index is 4C + 2M + Y, so each pair 2cm and 2cm + 1 differs in yellow alone. Full
    // magenta with no other ink is corner 2, whose XYZ starts at word 18.
    for (int cm = 0; cm < 4; ++cm) v[cm] = corner(2 * cm) * (1 - y) + corner(2 * cm + 1) * y;
    const double c0 = v[0] * (1 - m) + v[1] * m, c1 = v[2] * (1 - m) + v[3] * m;
    out[k] = c0 * (1 - c) + c1 * c;
  }
}

bool whiteYIsOne(const QSFixed *white) { return white[1] == kOne; }

}  // namespace

extern "C" {

const GPortCalGray *DevDefaultCalGray(void) { return &kGray; }
const GPortCalRGB *DevDefaultCalRGB(void) { return &kRGB; }
const GPortCalCMYK *DevDefaultCalCMYK(void) { return &defaultCMYK(); }
const GPortLabSpace *DevDefaultLab(void) { return &kLab; }
const GPortCalGray *DevDefaultDeviceGray(void) { return &kDevGray; }
const GPortCalRGB *DevDefaultDeviceRGB(void) { return &kDevRGB; }
const QSFixed *DevInverseLabTable(void) { return inverseLabTable().t; }

// A null p selects the default space. Each call takes a new stamp, even for equal parameters, so a
// remade copy is never mistaken for the earlier one.
void CalGrayCopyMake(const GPortCalGray *p, CalGrayCopy *out) {
  out->params = p ? *p : *GPortDefaultCalGraySpace();
  gammaTable(out->params.gamma, out->table);
  out->device = nullptr;
  out->stamp = nextStamp++;
}

void CalRGBCopyMake(const GPortCalRGB *p, CalRGBCopy *out) {
  out->params = p ? *p : *GPortDefaultCalRGBSpace();
  for (int k = 0; k < 3; ++k) {
    // Equal neighbouring gammas share one computation: with the default space, the power table is
    // worked out once and copied twice.
    if (k > 0 && out->params.gamma[k] == out->params.gamma[k - 1])
      std::memcpy(out->tables[k], out->tables[k - 1], sizeof out->tables[k]);
    else
      gammaTable(out->params.gamma[k], out->tables[k]);
  }
  out->device = nullptr;
  out->stamp = nextStamp++;
}

void CalCMYKCopyMake(const GPortCalCMYK *p, CalCMYKCopy *out) {
  out->params = p ? *p : *GPortDefaultCalCMYKSpace();
  out->device = nullptr;
  out->stamp = nextStamp++;
}

void LabCopyMake(const GPortLabSpace *p, LabCopy *out) {
  out->params = p ? *p : *GPortDefaultLabSpace();
  // Borrowed from the static table, which every Lab copy shares; it must not be freed with the
  // copy.
  out->inverseLab = inverseLabTable().t;
  out->device = nullptr;
  out->stamp = nextStamp++;
}

DevBool DevCalGrayBuild(const GPortCalGray *p, DevRecord *dev) {
  if (p == nullptr) p = &kDevGray;
  // Y of the white must be exactly 1.0, because DevConvertColour rescales only X and Z between
  // whites. A refusal leaves the present calibration untouched.
  if (!whiteYIsOne(p->white) || dev->calibration == nullptr) return 0;
  DevCalGray *cal = static_cast<DevCalGray *>(dev->calibration);
  cal->params = *p;
  deviceTable(p->gamma, cal->table);
  // The tables have just changed, so stamps noted against the former calibration are dropped.
  std::memset(cal->stamps, 0, sizeof cal->stamps);
  return 1;
}

DevBool DevCalRGBBuild(const GPortCalRGB *p, DevRecord *dev) {
  if (p == nullptr) p = &kDevRGB;
  if (!whiteYIsOne(p->white) || dev->calibration == nullptr) return 0;
  DevCalRGB *cal = static_cast<DevCalRGB *>(dev->calibration);
  cal->params = *p;
  for (int k = 0; k < 3; ++k) deviceTable(p->gamma[k], cal->tables[k]);
  std::memset(cal->stamps, 0, sizeof cal->stamps);
  return 1;
}

DevBool DevSetCalGray(DevRecord *dev, const GPortCalGray *p) {
  if (dev->frame == nullptr || dev->frame->colourKind != 0) return 0;
  if (dev->calibration == nullptr) {
    dev->calibration = GPortAlloc(&dev->alloc, sizeof(DevCalGray));
    if (dev->calibration == nullptr) return 0;
    // The new block is uninitialised, so it gets the device default first. If p is then refused,
    // the call returns 0 but the device still holds a complete calibration.
    if (!DevCalGrayBuild(nullptr, dev)) return 0;
  }
  return DevCalGrayBuild(p, dev);
}

DevBool DevSetCalRGB(DevRecord *dev, const GPortCalRGB *p) {
  if (dev->frame == nullptr || dev->frame->colourKind != 1) return 0;
  if (dev->calibration == nullptr) {
    dev->calibration = GPortAlloc(&dev->alloc, sizeof(DevCalRGB));
    if (dev->calibration == nullptr) return 0;
    if (!DevCalRGBBuild(nullptr, dev)) return 0;
  }
  return DevCalRGBBuild(p, dev);
}

DevBool DevGrayImageNeedsTable(const DevRecord *dev, const CalGrayCopy *space) {
  const DevCalGray *cal = static_cast<const DevCalGray *>(dev->calibration);
  const QSFixed devGamma = cal ? cal->params.gamma : kDevGray.gamma;
  // The two gammas act one after the other, so their product is the net curve. Within 656/65536,
  // about 1%, of 1.0 it counts as straight; the default pair gives about 65536 and needs no table.
  const QSFixed product = DevFixedMul(space->params.gamma, devGamma);
  return (product - kOne > 656 || kOne - product > 656) ? 1 : 0;
}

DevBool DevConvertColour(DevRecord *dev, const GPortColorFull *colour, const void *spaceCopy, QSFixed out[4]) {
  const GPortColor &col = colour->color;
  double c[4];
  for (int i = 0; i < 4; ++i) c[i] = f(col.c[i]);
  const double t = f(col.tint);
  // Tint scales CMYK inks towards none and moves gray or RGB towards 1: a component of 0.2 at tint
  // 0.5 becomes 0.6. Lab components are left alone.
  if (col.tint != kOne) {
    if (col.model == GPortCMYK)
      for (double &v : c) v *= t;
    else if (col.model != GPortLab)
      for (int i = 0; i < 3; ++i) c[i] = 1 - t * (1 - c[i]);
  }
  const bool gray = dev->frame->colourKind == 0;
  const bool cal = col.calibrated != 0;
  double rgb[3] = {0, 0, 0};
  out[3] = 0;
  if (!cal) {
    switch (col.model) {
      case GPortGray: rgb[0] = rgb[1] = rgb[2] = c[0]; break;
      case GPortRGB:
        // The weights add up to 65535, so full white on a gray device comes out as 65535, not
        // 65536.
        if (gray)
          rgb[0] = (19660 * c[0] + 38666 * c[1] + 7209 * c[2]) / 65536.0;
        else
          rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
        break;
      case GPortCMYK:
        // The gray sum can fall below zero, as with C, M and Y at 0.5 and K at 0.7, which gives
        // -0.2; the clamp at the end turns that into 0.
        if (gray)
          rgb[0] = 1 - (0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]) - c[3];
        else
          for (int k = 0; k < 3; ++k) rgb[k] = 1 - std::fmin(1.0, c[k] + c[3]);
        break;
      // Uncalibrated Lab uses L alone, scaled from 0-100 to 0-1; a and b are ignored.
      default: rgb[0] = rgb[1] = rgb[2] = c[0] / 100.0; break;
    }
    if (gray) rgb[1] = rgb[2] = rgb[0];
    for (int k = 0; k < 3; ++k)
      out[k] = static_cast<QSFixed>(clamp01(rgb[k]) * 65536.0 + 0.5) > kOne
                   ? kOne
                   : static_cast<QSFixed>(clamp01(rgb[k]) * 65536.0 + 0.5);
    return 1;
  }
  // Calibrated: to XYZ in the space's terms.
  double xyz[3] = {0, 0, 0};
  const QSFixed *spaceWhite = nullptr;
  bool cmyk = false;
  // Defaults made here when the caller has no copy; they outlive the switch.
  CalGrayCopy grayDefault;
  CalRGBCopy rgbDefault;
  // spaceCopy is untyped, so the caller must pass the copy type that belongs to col.model; each
  // case casts without a check.
  switch (col.model) {
    case GPortGray: {
      const CalGrayCopy *s = static_cast<const CalGrayCopy *>(spaceCopy);
      if (s == nullptr) CalGrayCopyMake(nullptr, &grayDefault), s = &grayDefault;
      const double y = gammaAt(s->table, c[0]);
      spaceWhite = s->params.white;
      xyz[0] = f(spaceWhite[0]) * y, xyz[1] = y, xyz[2] = f(spaceWhite[2]) * y;
      break;
    }
    case GPortRGB: {
      const CalRGBCopy *s = static_cast<const CalRGBCopy *>(spaceCopy);
      if (s == nullptr) CalRGBCopyMake(nullptr, &rgbDefault), s = &rgbDefault;
      const double lin[3] = {gammaAt(s->tables[0], c[0]), gammaAt(s->tables[1], c[1]), gammaAt(s->tables[2], c[2])};
      const QSFixed *m = s->params.matrix;
      // The matrix holds one XYZ triple per component: words 0 to 2 for the first, 3 to 5 for the
      // second, 6 to 8 for the third.
      for (int k = 0; k < 3; ++k) xyz[k] = f(m[k]) * lin[0] + f(m[3 + k]) * lin[1] + f(m[6 + k]) * lin[2];
      spaceWhite = s->params.white;
      break;
    }
    case GPortCMYK: {
      const CalCMYKCopy *s = static_cast<const CalCMYKCopy *>(spaceCopy);
      const GPortCalCMYK &p = s ? s->params : *GPortDefaultCalCMYKSpace();
      cmykXYZ(p, clamp01(c[0]), clamp01(c[1]), clamp01(c[2]), xyz);
      // K is not part of the cube; it scales the result evenly down to zero at K = 1.
      for (double &v : xyz) v *= 1 - clamp01(c[3]);
      spaceWhite = reinterpret_cast<const QSFixed *>(p.words);
      cmyk = true;
      break;
    }
    default: {
      const LabCopy *s = static_cast<const LabCopy *>(spaceCopy);
      const GPortLabSpace &p = s ? s->params : *GPortDefaultLabSpace();
      spaceWhite = p.white;
      // L = 100 is white on gray devices whatever a and b; colour devices
      // keep the hue that a and b give.
      if (c[0] >= 100.0 && gray) {
        xyz[0] = f(p.white[0]), xyz[1] = 1.0, xyz[2] = f(p.white[2]);
      } else {
        // L = 50 gives 66/116, about 0.569, and inverseLab turns that into a Y of about 0.184. The
        // a and b terms shift the same value for X and Z.
        const double fy = (c[0] + 16) / 116;
        xyz[1] = inverseLab(fy);
        xyz[0] = f(p.white[0]) * inverseLab(fy + c[1] / 500);
        xyz[2] = f(p.white[2]) * inverseLab(fy - c[2] / 200);
        if (fy + c[1] / 500 >= 1) xyz[0] = f(p.white[0]);
        if (fy - c[2] / 200 >= 1) xyz[2] = f(p.white[2]);
      }
      break;
    }
  }
  if (gray) {
    // A gray device needs Y alone, so the white scaling further down does not apply to it.
    const DevCalGray *dc = static_cast<const DevCalGray *>(dev->calibration);
    double y = xyz[1];
    if (col.model == GPortCMYK) {  // the corners' Y, times 1 - K: no device table beyond
      y = clamp01(y);
    }
    const double v = dc ? throughTable(dc->table, y) : clamp01(y);
    out[0] = out[1] = out[2] =
        static_cast<QSFixed>(v * 65536.0 + 0.5) > kOne ? kOne : static_cast<QSFixed>(v * 65536.0 + 0.5);
    return 1;
  }
  const DevCalRGB *dc = static_cast<const DevCalRGB *>(dev->calibration);
  const GPortCalRGB &dp = dc ? dc->params : kDevRGB;
  if (spaceWhite != nullptr) {
    // Scaling by the ratio of whites puts the space's white on the device's white. A zero
    // component is skipped to avoid dividing by it.
    if (spaceWhite[0] != dp.white[0] && spaceWhite[0] != 0) xyz[0] *= f(dp.white[0]) / f(spaceWhite[0]);
    if (spaceWhite[2] != dp.white[2] && spaceWhite[2] != 0) xyz[2] *= f(dp.white[2]) / f(spaceWhite[2]);
  }
  const QSFixed *m = dp.matrix;
  for (int k = 0; k < 3; ++k) {
    // Colours the device cannot show may come out below 0 or above 1, so each component is clamped
    // before the table lookup.
    double v = clamp01(xyz[0] * f(m[k]) + xyz[1] * f(m[3 + k]) + xyz[2] * f(m[6 + k]));
    // CMYK results skip the device gamma table, and so does a device without a calibration, which
    // uses the default matrix alone.
    if (!cmyk && dc != nullptr) v = throughTable(dc->tables[k], v);
    const QSFixed q = static_cast<QSFixed>(v * 65536.0 + 0.5);
    out[k] = q > kOne ? kOne : q;
  }
  return 1;
}

}  // extern "C"
