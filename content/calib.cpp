// The process-wide monitor calibration and the calibrated-RGB space made from it.
#include "pd_calib.h"

#include <cmath>
#include <cstring>

#include "dev_colour.h"
#include "qs_fixed.h"

namespace {

// Keeps one calibration in two matching forms, both in 16.16: the space that devices take, and the
// record of white point, primaries and gammas that callers exchange. Installing checks a record
// and derives the space from it; resetting starts from a built-in space and works the record out.
// Either way both forms are replaced together. Devices hear of a change only when the space is
// handed to them afterwards, singly or by the walk over the device list.
constexpr QSFixed kOne = 0x10000;

// Rounds rather than truncates: 0.95050 * 65536 = 62291.97 becomes 62292.
QSFixed nearest(double v) { return static_cast<QSFixed>(std::lround(v * 65536.0)); }

GPortCalRGB makeDefault() {
  GPortCalRGB s = {};
  s.white[0] = nearest(0.95050), s.white[1] = kOne, s.white[2] = nearest(1.08900);
  // The space holds reciprocal gammas; 0.55556 is a record's 1.8.
  for (QSFixed &g : s.gamma) g = nearest(0.55556);
  const double m[9] = {2.95200, -1.08501, 0.08546, -1.28999, 1.99100, -0.26939, -0.47391, 0.03720, 1.09100};
  for (int i = 0; i < 9; ++i) s.matrix[i] = nearest(m[i]);
  return s;
}

struct Calibration {
  GPortCalRGB space = {};  // all zero until the first install or reset
  PDCalibValues record = {};
};
Calibration current;

// y is later a divisor, so it must be above zero, and x + y may not pass 1 or the third
// coordinate, 1 - x - y, would be negative. (0.64, 0.33) passes; (0.70, 0.40) does not.
bool pairOk(QSFixed x, QSFixed y) {
  return x >= 0 && x < kOne && y > 0 && y <= kOne && static_cast<int64_t>(x) + y <= kOne;
}

bool saturated(QSFixed v) { return v == INT32_MAX || v == INT32_MIN; }

void chromaticity(QSFixed X, QSFixed Y, QSFixed Z, QSFixed *x, QSFixed *y) {
  const double sum = X / 65536.0 + Y / 65536.0 + Z / 65536.0;
  *x = sum != 0 ? nearest(X / 65536.0 / sum) : 0;
  *y = sum != 0 ? nearest(Y / 65536.0 / sum) : 0;
}

}  // namespace

extern "C" {

// Inverts in place, but writes m only on success; a refused matrix is left as it was.
QSBool PDCalibInvert3x3(QSFixed m[9]) {
  auto mul = QSFixedMultiply;
  const QSFixed a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
  const QSFixed cof[9] = {mul(e, i) - mul(f, h),    -(mul(d, i) - mul(f, g)), mul(d, h) - mul(e, g),
                          -(mul(b, i) - mul(c, h)), mul(a, i) - mul(c, g),    -(mul(a, h) - mul(b, g)),
                          mul(b, f) - mul(c, e),    -(mul(a, f) - mul(c, d)), mul(a, e) - mul(b, d)};
  const QSFixed det = mul(a, cof[0]) + mul(b, cof[1]) + mul(c, cof[2]);
  if (det == 0) return 0;
  QSFixed inv[9];
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col) {
      inv[3 * r + col] = QSFixedDivide(cof[3 * col + r], det);  // the adjugate is the cofactors transposed
      if (saturated(inv[3 * r + col])) return 0;  // a nearly singular matrix: refused, not divided through
    }
  std::memcpy(m, inv, sizeof inv);
  return 1;
}

QSBool PDCalibInstall(const PDColorCalibration *record) {
  PDCalibValues v;
  std::memcpy(&v, record, sizeof v);
  if (!pairOk(v.whiteX, v.whiteY) || !pairOk(v.redX, v.redY) || !pairOk(v.greenX, v.greenY) ||
      !pairOk(v.blueX, v.blueY) || v.gammaR <= 0 || v.gammaG <= 0 || v.gammaB <= 0)
    return 0;
  // Work goes on in a copy, so every refusal below leaves the current calibration whole.
  GPortCalRGB space = current.space;
  // Scales the white point to Y = 1: (0.3127, 0.3290) gives X = 0.9505 and Z = 0.3583 / 0.3290 =
  // 1.089.
  const QSFixed wX = QSFixedDivide(v.whiteX, v.whiteY), wZ = QSFixedDivide(kOne - v.whiteX - v.whiteY, v.whiteY);
  space.white[0] = wX, space.white[1] = kOne, space.white[2] = wZ;
  space.gamma[0] = QSFixedDivide(kOne, v.gammaR);
  space.gamma[1] = QSFixedDivide(kOne, v.gammaG);
  space.gamma[2] = QSFixedDivide(kOne, v.gammaB);
  const QSFixed xs[3] = {v.redX, v.greenX, v.blueX}, ys[3] = {v.redY, v.greenY, v.blueY};
  QSFixed P[9];
  for (int r = 0; r < 3; ++r) {
    P[3 * r] = QSFixedDivide(xs[r], ys[r]);
    P[3 * r + 1] = kOne;
    P[3 * r + 2] = QSFixedDivide(kOne - xs[r] - ys[r], ys[r]);
  }
  QSFixed Pinv[9];
  std::memcpy(Pinv, P, sizeof P);
  // Primaries that lie on one line have no inverse and are refused.
  if (!PDCalibInvert3x3(Pinv)) return 0;
  const QSFixed W[3] = {wX, kOne, wZ};
  // S holds how much of each primary is needed for the three to add up to white.
  QSFixed S[3];
  for (int j = 0; j < 3; ++j)
    S[j] = QSFixedMultiply(W[0], Pinv[j]) + QSFixedMultiply(W[1], Pinv[3 + j]) + QSFixedMultiply(W[2], Pinv[6 + j]);
  QSFixed M[9];
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) M[3 * r + k] = QSFixedMultiply(S[r], P[3 * r + k]);
  // M turned RGB into XYZ, one primary a row; its inverse, which the space keeps, turns XYZ into
  // RGB.
  if (!PDCalibInvert3x3(M)) return 0;
  std::memcpy(space.matrix, M, sizeof M);
  current.space = space;
  current.record = v;
  return 1;
}

void PDCalibGet(PDColorCalibration *record) { std::memcpy(record, &current.record, sizeof current.record); }

void PDCalibRecompute(void) {
  current.space = makeDefault();
  const GPortCalRGB &s = current.space;
  PDCalibValues v = {};
  chromaticity(s.white[0], s.white[1], s.white[2], &v.whiteX, &v.whiteY);
  QSFixed toXYZ[9];
  std::memcpy(toXYZ, s.matrix, sizeof toXYZ);
  // If the inversion fails, the primaries stay zero.
  if (PDCalibInvert3x3(toXYZ)) {
    chromaticity(toXYZ[0], toXYZ[1], toXYZ[2], &v.redX, &v.redY);
    chromaticity(toXYZ[3], toXYZ[4], toXYZ[5], &v.greenX, &v.greenY);
    chromaticity(toXYZ[6], toXYZ[7], toXYZ[8], &v.blueX, &v.blueY);
  }
  v.gammaR = QSFixedDivide(kOne, s.gamma[0]);
  v.gammaG = QSFixedDivide(kOne, s.gamma[1]);
  v.gammaB = QSFixedDivide(kOne, s.gamma[2]);
  current.record = v;
}

void PDCalibRecomputeOff(void) { PDCalibRecompute(); }

const GPortCalRGB *PDCalibCurrentSpace(void) { return &current.space; }

QSBool PDCalibGiveToDevice(DevRecord *dev) {
  if (dev == nullptr || dev->frame == nullptr) return 0;
  // A gray device gets the white point and the middle gamma, green's; other kinds than 0 and 1 are
  // refused.
  switch (dev->frame->colourKind) {
    case 0: {
      GPortCalGray g = {};
      std::memcpy(g.white, current.space.white, sizeof g.white);
      g.gamma = current.space.gamma[1];
      return DevSetCalGray(dev, &g) ? 1 : 0;
    }
    case 1: return DevSetCalRGB(dev, &current.space) ? 1 : 0;
    default: return 0;
  }
}

QSBool PDCalibUpdateAllDevices(void) {
  void *it = DevIterBegin();
  if (it == nullptr) return 0;
  QSBool ok = 1;
  while (DevRecord *d = DevIterNext(it))
    if (!PDCalibGiveToDevice(d)) {
      // The first refusal ends the walk: earlier devices keep the new space and later ones are not
      // reached, but the iterator is still closed.
      ok = 0;
      break;
    }
  DevIterEnd(it);
  return ok;
}

}  // extern "C"
