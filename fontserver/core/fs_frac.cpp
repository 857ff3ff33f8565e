// The engine's 16.16 and 2.30 fixed-point helpers.
#include "fs_frac_priv.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "qs_fixed.h"

namespace {

// Does saturating fixed-point arithmetic by widening to 64 bits or to double, and inverts matrices
// on top of it. Out-of-range results become the markers, which the matrix code tests after steps
// that can overflow and answers with 0. Nothing is kept between calls, and a failed inversion
// leaves the output untouched.
QSInt32 Clamp(int64_t v) {
  if (v >= INT32_MAX) return FSMarkerMax;
  if (v <= INT32_MIN) return FSMarkerMin;
  return (QSInt32)v;
}

// p / 2^shift rounded half away from zero, saturated.
QSInt32 ShiftRound(int64_t p, int shift) {
  int64_t half = (int64_t)1 << (shift - 1);
  if (p >= 0) return Clamp((p + half) >> shift);
  // Shifting the magnitude makes ties leave zero on both sides: -3 with shift 1 gives -2, where
  // shifting -3 + 1 directly would give -1.
  return Clamp(-((-p + half) >> shift));
}

int64_t Abs64(QSInt32 v) { return v < 0 ? -(int64_t)v : v; }

// Double, then back to a saturated 32-bit value (no rounding).
QSInt32 FromDouble(double v) {
  if (v >= 2147483647.0) return FSMarkerMax;
  if (v <= -2147483648.0) return FSMarkerMin;
  return (QSInt32)v;
}

}  // namespace

QSFixed FSFixedMulRound(QSFixed a, QSFixed b) { return ShiftRound((int64_t)a * b, 16); }

QSInt32 FSFracMul(QSInt32 a, QSInt32 b) { return ShiftRound((int64_t)a * b, 30); }

FSFrac FSFracDiv(QSInt32 a, QSInt32 b) {
  if (b == 0) return a >= 0 ? FSMarkerMax : FSMarkerMin;
  int64_t n = Abs64(a) << 30, d = Abs64(b);
  // Adds half a divisor before truncating; 1 / 3 gives 0x15555555.
  int64_t q = (2 * n + d) / (2 * d);
  return Clamp(((a < 0) != (b < 0)) ? -q : q);
}

FSFrac FSFracQuotient(QSInt32 a, QSInt32 b) {
  if (b == 0) return a >= 0 ? FSMarkerMax : FSMarkerMin;
  double q = (double)a / (double)b;
  // Adds half a 2.30 unit away from zero, because FromDouble truncates.
  q += q >= 0 ? std::ldexp(1.0, -31) : -std::ldexp(1.0, -31);
  if (q < -2.0) return FSMarkerMin;
  if (q >= 2.0) return FSMarkerMax;
  return FromDouble(q * 1073741824.0);
}

FSFrac FSFracSqrt(FSFrac a) {
  if (a <= 0) return 0;
  return FromDouble(std::sqrt((double)a / 1073741824.0) * 1073741824.0 + 0.5);
}

void FSFixedToFloat(QSFixed v, float *out) {
  if (out) *out = QSFixedToFloat(v);
}

QSFixed FSFloatToFixed(const float *f) {
  QSUns32 bits;
  std::memcpy(&bits, f, sizeof bits);
  // Compares bit patterns: 0x47000000 is 32768.0, the first value too large for 16.16. The signed
  // test lets negative floats through to the next line.
  if ((QSInt32)bits >= 0x47000000) return FSMarkerMax;
  if (bits >= 0xC7000000u) return FSMarkerMin;
  return FromDouble((double)*f * 65536.0);
}

int FSMatrixInvert2x2(const QSFixed *in, QSFixed *out) {
  QSFixed a = in[0], b = in[1], c = in[2], d = in[3];
  // Pivots on the larger of a and c, so c / a stays within 1.0 and fits 2.30. If both are zero the
  // quotient is a marker and the inversion fails.
  bool swapped = Abs64(a) < Abs64(c);
  if (swapped) {
    a = in[2];
    b = in[3];
    c = in[0];
    d = in[1];
  }
  FSFrac r = FSFracDiv(c, a);
  if (FSIsMarker(r)) return 0;
  QSFixed e = Clamp((int64_t)d - FSFracMul(b, r));
  QSFixed a2, b2, c2, d2;
  if (Abs64(e) < QSFixedOne) {
    d2 = QSFixedDivide(QSFixedOne, e);
    if (FSIsMarker(d2)) return 0;
    c2 = Clamp(-(int64_t)FSFracMul(r, d2));
  } else {
    // With |e| at least 1.0 the reciprocal fits 2.30, so c2 is formed from the finer value and
    // rounded to 16.16 only at the end.
    FSFrac f = FSFracDiv(QSFixedOne, e);
    if (FSIsMarker(f)) return 0;
    d2 = (QSFixed)(((int64_t)f + 8192) >> 14);
    FSFrac g = FSFracMul(r, f);
    c2 = (QSFixed)((8192 - (int64_t)g) >> 14);
  }
  // Divides whichever factor is smaller than a, so that the quotient fits 2.30; otherwise falls
  // back to 16.16 and checks for overflow.
  if (Abs64(b) < Abs64(a)) {
    b2 = FSFracMul(d2, FSFracDiv(b, a));
  } else if (Abs64(d2) < Abs64(a)) {
    b2 = FSFracMul(b, FSFracDiv(d2, a));
  } else {
    b2 = QSFixedMultiply(d2, QSFixedDivide(b, a));
    if (FSIsMarker(b2)) return 0;
  }
  b2 = Clamp(-(int64_t)b2);
  QSFixed l = QSFixedMultiply(b, c2);
  if (!FSIsMarker(l)) {
    a2 = QSFixedDivide(Clamp((int64_t)QSFixedOne - l), a);
    if (FSIsMarker(a2)) return 0;
  } else {
    // The product b * c2 overflowed, so the 1.0 is negligible beside it; dividing the larger
    // factor by a first brings it back into range.
    bool bLarger = Abs64(b) > Abs64(c2);
    QSFixed u = bLarger ? b : c2, v = bLarger ? c2 : b;
    QSFixed p = QSFixedMultiply(QSFixedDivide(u, a), v);
    if (FSIsMarker(p)) return 0;
    a2 = -p;
  }
  if (swapped) {
    // Exchanging the rows of the input exchanges the columns of its inverse.
    out[0] = b2;
    out[1] = a2;
    out[2] = d2;
    out[3] = c2;
  } else {
    out[0] = a2;
    out[1] = b2;
    out[2] = c2;
    out[3] = d2;
  }
  return 1;
}

int FSMatrixInvert(const QSFixed *in, QSFixed *out) {
  QSFixed m[4];
  QSFixed tx = in[4], ty = in[5];
  if (!FSMatrixInvert2x2(in, m)) return 0;
  QSFixed p[4] = {QSFixedMultiply(tx, m[0]), QSFixedMultiply(ty, m[2]), QSFixedMultiply(tx, m[1]),
                  QSFixedMultiply(ty, m[3])};
  // Testing -v as well rejects 0x80000001, whose negation is a marker.
  for (QSFixed v : p)
    if (FSIsMarker(v) || FSIsMarker(-v)) return 0;
  QSInt32 sx = Clamp((int64_t)p[0] + p[1]), sy = Clamp((int64_t)p[2] + p[3]);
  if (FSIsMarker(sx) || FSIsMarker(sy)) return 0;
  out[0] = m[0];
  out[1] = m[1];
  out[2] = m[2];
  out[3] = m[3];
  out[4] = -sx;
  out[5] = -sy;
  return 1;
}
