// 16.16 device arithmetic with overflow answers, the square root and device rectangles.
#include "dev_fixed.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Does 16.16 arithmetic in 64 bits and handles results that do not fit in the way each caller
// needs: wrapped, saturated, or saturated with a 0 answer. The square root and power work on the
// same format. The rectangle functions keep whole-pixel sides in 16 bits, clamping them when a
// rectangle is resized and rounding outward when one is transformed.
QSFixed saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<QSFixed>(v);
}

// The lower limit is -32767, so -32768 never comes out.
QSInt16 clamp16(int64_t v) {
  if (v > 32767) return 32767;
  if (v < -32767) return -32767;
  return static_cast<QSInt16>(v);
}

}  // namespace

// Rounds down and keeps the low 32 bits, so an overflow wraps: 256.0 * 256.0 gives 0. Use
// DevFixedMulChecked where the product may be too large.
QSFixed DevFixedMul(QSFixed a, QSFixed b) {
  int64_t p = static_cast<int64_t>(a) * b;
  return static_cast<QSFixed>(static_cast<uint32_t>(static_cast<uint64_t>(p >> 16)));
}

// Support's quotient, but a zero divisor has no sign: 0x7FFFFFFF.
QSFixed DevFixedDiv(QSFixed a, QSFixed b) { return b == 0 ? INT32_MAX : QSFixedDivide(a, b); }

// Support's saturating product (rounded toward minus infinity), with the
// overflow answered.
DevBool DevFixedMulChecked(QSFixed a, QSFixed b, QSFixed *out) {
  int64_t p = (static_cast<int64_t>(a) * b) >> 16;
  *out = QSFixedMultiply(a, b);
  return p >= INT32_MIN && p <= INT32_MAX;
}

// *out is written in both cases; on overflow it holds the nearest limit and the answer is 0.
DevBool DevFixedAddChecked(QSFixed a, QSFixed b, QSFixed *out) {
  int64_t s = static_cast<int64_t>(a) + b;
  *out = saturate(s);
  return s >= INT32_MIN && s <= INT32_MAX;
}

QSFixed DevFixedSqrt(QSFixed a) {
  if (a <= 0) return a;
  // Bit-pair extraction of sqrt(a * 2^16): 16 fraction bits.
  uint64_t x = static_cast<uint64_t>(a) << 16, root = 0, bit = uint64_t{1} << 62;
  while (bit > x) bit >>= 2;
  // x is what remains of the number and root the bits found so far, shifted down one place per
  // round. The result is rounded down: 2.0 gives 92681, about 1.41420.
  while (bit != 0) {
    if (x >= root + bit) {
      x -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return static_cast<QSFixed>(root);
}

QSFixed DevFixedPow(QSFixed a, QSFixed b) {
  if (b == 0x10000) return a;
  double r = std::pow(a / 65536.0, b / 65536.0) * 65536.0;
  // Only NaN differs from itself; it arises for a negative base with a fractional exponent, such
  // as -2 to the power 0.5.
  if (!(r == r)) return 0;
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return static_cast<QSFixed>(r);
}

void DevRectSetEmpty(QSDevRect *r) { r->left = r->top = r->right = r->bottom = DevEmptySide; }

// Positive amounts move the sides outward: 10..20 with dx 2 becomes 8..22, and negative amounts
// shrink it.
void DevRectInset(QSDevRect *r, QSInt32 dx, QSInt32 dy) {
  r->left = clamp16(static_cast<int64_t>(r->left) - dx);
  r->right = clamp16(static_cast<int64_t>(r->right) + dx);
  r->top = clamp16(static_cast<int64_t>(r->top) - dy);
  r->bottom = clamp16(static_cast<int64_t>(r->bottom) + dy);
}

DevBool DevRectTransformBounds(const QSDevRect *rect, const DevMatrix *m, QSDevRect *out) {
  // The sides are copied first, so out may be the same rectangle as rect. All four corners are
  // needed because a rotation can make any of them the extreme one.
  const QSInt16 xs[2] = {rect->left, rect->right}, ys[2] = {rect->top, rect->bottom};
  QSFixed minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
  for (QSInt16 x : xs) {
    for (QSInt16 y : ys) {
      // Shifted as unsigned because a left shift of a negative value is not defined in older C++;
      // -1 still becomes -65536.
      GPortPoint p{static_cast<QSFixed>(static_cast<uint32_t>(x) << 16),
                   static_cast<QSFixed>(static_cast<uint32_t>(y) << 16)};
      if (!DevMatrixTransform(m, &p, 0)) return 0;
      if (p.x < minX) minX = p.x;
      if (p.x > maxX) maxX = p.x;
      if (p.y < minY) minY = p.y;
      if (p.y > maxY) maxY = p.y;
    }
  }
  // Within +-16383.0, so the ceilings cannot overflow.
  out->left = static_cast<QSInt16>(minX >> 16);
  out->top = static_cast<QSInt16>(minY >> 16);
  // Adding 0xFFFF rounds up: 3.25 becomes 4, while an exact 4.0 stays 4.
  out->right = static_cast<QSInt16>((maxX + 0xFFFF) >> 16);
  out->bottom = static_cast<QSInt16>((maxY + 0xFFFF) >> 16);
  return 1;
}
