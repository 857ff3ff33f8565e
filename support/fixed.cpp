// 16.16 arithmetic, conversions and rectangles.
#include "fixed_priv.h"

#include "qs_fixed.h"

#include <math.h>

using qsfixed::Clamp;
using qsfixed::kMax;
using qsfixed::kMin;
using qsfixed::Sum;

// Does arithmetic on 32-bit numbers with 16 fraction bits, converts them to and from floating
// point, and combines rectangles held in that form or in device units. Results beyond the format
// are clamped to its ends rather than wrapped. A normalized fixed rectangle has bottom below top
// in value, while a device rectangle has top below bottom, so the conversions pair one's bottom
// with the other's top. Functions that write a separate output rectangle build it in a local
// first, so the output may be one of the inputs.
extern "C" QSFixed QSCALL QSFixedMultiply(QSFixed a, QSFixed b) {
  // >> on a negative int64 is arithmetic: rounds toward minus infinity.
  return Clamp(((int64_t)a * b) >> 16);
}

// Divides magnitudes and puts the sign back, so the quotient is cut toward zero, unlike the
// product above. For example 1.0 / 3.0 is (0x10000 << 16) / 0x30000 = 21845. Division by zero
// gives the largest value, or the smallest when the dividend is negative.
extern "C" QSFixed QSCALL QSFixedDivide(QSFixed a, QSFixed b) {
  bool negative = (a < 0) != (b < 0);
  // Unsigned negation also works for the smallest value, whose magnitude 0x80000000 has no signed
  // 32-bit form.
  uint32_t ma = a < 0 ? 0u - (uint32_t)a : (uint32_t)a;
  uint32_t mb = b < 0 ? 0u - (uint32_t)b : (uint32_t)b;
  // A zero divisor fails this test as well, so the division below can't be reached with it.
  if (ma / 0x8000u < mb) {
    // The test above keeps the quotient below 2^31.
    int64_t q = (int64_t)(((uint64_t)ma << 16) / mb);
    return (QSFixed)(negative ? -q : q);
  }
  return negative ? kMin : kMax;
}

// A float holds 24 significant bits, so values that need more are rounded; the double version
// below is exact.
extern "C" float QSCALL QSFixedToFloat(QSFixed f) { return (float)f / 65536.0f; }

extern "C" double QSCALL QSFixedToDouble(QSFixed f) { return (double)f / 65536.0; }

extern "C" QSFixed QSCALL QSFloatToFixed(float x) {
  float scaled = x * 65536.0f;
  if (scaled != scaled) return 0;  // NaN
  // Both limits are tested before the cast, since casting an out-of-range float to an integer is
  // undefined.
  if (scaled >= 2147483648.0f) return kMax;
  if (scaled <= -2147483648.0f) return kMin;
  return (QSFixed)scaled;  // truncates toward zero
}

extern "C" QSFixed QSCALL QSDoubleToFixed(double x) {
  if (x != x) return 0;
  double m = fabs(x);
  // This catches infinities and huge values before the integer casts. Magnitudes from 32768 up to
  // 32769 pass and are left to Clamp, which also lets exactly -32768.0 come out as the smallest
  // value.
  if (m >= 32769.0) return x < 0 ? kMin : kMax;
  double whole = floor(m);
  // The whole and fraction parts are scaled separately and cut toward zero: -1.25 gives 65536 +
  // 16384 = 81920, negated at the end.
  int64_t fixed = (int64_t)whole * 65536 + (int64_t)((m - whole) * 65536.0);
  return Clamp(x < 0 ? -fixed : fixed);
}

// Fixed rectangles.

extern "C" QSBool QSCALL QSFixedRectEqual(const QSFixedRect *a, const QSFixedRect *b) {
  return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

// Positive amounts shrink the rectangle and negative ones grow it. The edges aren't reordered, so
// a large inset can make them cross.
extern "C" void QSCALL QSFixedRectInset(QSFixedRect *r, QSFixed dx, QSFixed dy) {
  r->left = Sum(r->left, dx);
  r->right = Clamp((int64_t)r->right - dx);
  r->bottom = Sum(r->bottom, dy);
  r->top = Clamp((int64_t)r->top - dy);
}

extern "C" void QSCALL QSFixedRectUnion(QSFixedRect *out, const QSFixedRect *a, const QSFixedRect *b) {
  QSFixedRect u;
  u.left = a->left < b->left ? a->left : b->left;
  u.bottom = a->bottom < b->bottom ? a->bottom : b->bottom;
  u.right = a->right > b->right ? a->right : b->right;
  u.top = a->top > b->top ? a->top : b->top;
  *out = u;
}

extern "C" void QSCALL QSFixedRectAddPoint(QSFixedRect *out, const QSFixedPoint *point, const QSFixedRect *r) {
  QSFixedRect u = *r;
  if (point->h < u.left) u.left = point->h;
  if (point->h > u.right) u.right = point->h;
  if (point->v < u.bottom) u.bottom = point->v;
  if (point->v > u.top) u.top = point->v;
  *out = u;
}

extern "C" void QSCALL QSFixedRectNormalize(QSFixedRect *r) {
  if (r->right < r->left) {
    QSFixed t = r->left;
    r->left = r->right;
    r->right = t;
  }
  if (r->top < r->bottom) {
    QSFixed t = r->top;
    r->top = r->bottom;
    r->bottom = t;
  }
}

extern "C" QSBool QSCALL QSFixedRectIsEmpty(const QSFixedRect *r) { return r->left >= r->right || r->bottom >= r->top; }

// The output is written even when the result is empty, and its edges may then be crossed; the
// return value tells whether there is an area.
extern "C" QSBool QSCALL QSFixedRectIntersect(QSFixedRect *out, const QSFixedRect *a, const QSFixedRect *b) {
  QSFixedRect s;
  s.left = a->left > b->left ? a->left : b->left;
  s.bottom = a->bottom > b->bottom ? a->bottom : b->bottom;
  s.right = a->right < b->right ? a->right : b->right;
  s.top = a->top < b->top ? a->top : b->top;
  *out = s;
  return s.left < s.right && s.bottom < s.top;
}

// Edges count as inside here, so rectangles that merely touch overlap, although
// QSFixedRectIntersect returns 0 for them.
extern "C" QSBool QSCALL QSFixedRectsOverlap(const QSFixedRect *a, const QSFixedRect *b) {
  return a->left <= b->right && b->left <= a->right && a->bottom <= b->top && b->bottom <= a->top;
}

extern "C" QSBool QSCALL QSFixedPointInRect(QSFixed h, QSFixed v, const QSFixedRect *r) {
  return r->left <= h && h <= r->right && r->bottom <= v && v <= r->top;
}

// Device rectangles.

extern "C" QSBool QSCALL QSDevRectIsEmpty(const QSDevRect *r) { return !(r->left < r->right && r->top < r->bottom); }

extern "C" QSBool QSCALL QSDevRectIntersect(const QSDevRect *a, const QSDevRect *b, QSDevRect *out) {
  QSDevRect s;
  s.left = a->left > b->left ? a->left : b->left;
  s.top = a->top > b->top ? a->top : b->top;
  s.right = a->right < b->right ? a->right : b->right;
  s.bottom = a->bottom < b->bottom ? a->bottom : b->bottom;
  if (QSDevRectIsEmpty(&s)) {
    // One empty rectangle for every caller: all sides -32767, as the devices keep it.
    s.left = s.top = s.right = s.bottom = -32767;
    *out = s;
    return 0;
  }
  *out = s;
  return 1;
}

extern "C" void QSCALL QSDevRectUnion(const QSDevRect *a, const QSDevRect *b, QSDevRect *out) {
  QSDevRect u;
  u.left = a->left < b->left ? a->left : b->left;
  u.top = a->top < b->top ? a->top : b->top;
  u.right = a->right > b->right ? a->right : b->right;
  u.bottom = a->bottom > b->bottom ? a->bottom : b->bottom;
  *out = u;
}

extern "C" QSBool QSCALL QSDevRectEqual(const QSDevRect *a, const QSDevRect *b) {
  return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

extern "C" void QSCALL QSDevRectToFixedRect(const QSDevRect *dev, QSFixedRect *out) {
  QSFixedRect r;
  r.left = (QSFixed)dev->left * 0x10000;
  r.right = (QSFixed)dev->right * 0x10000;
  // The smaller vertical edge stays the smaller one: device top becomes fixed bottom, with no
  // change of sign.
  r.bottom = (QSFixed)dev->top * 0x10000;
  r.top = (QSFixed)dev->bottom * 0x10000;
  *out = r;
}

namespace {

// Rounding up or to nearest can reach 32768, one past the 16-bit range.
QSInt16 ToDev(int64_t shifted) { return (QSInt16)(shifted > 32767 ? 32767 : shifted); }
QSInt16 Floor16(QSFixed f) { return ToDev((int64_t)f >> 16); }
// Adding just under one unit leaves whole numbers alone: 65536 stays 1, while 65537 becomes 2. The
// sum is taken in 64 bits so that it can't overflow near the maximum.
QSInt16 Ceil16(QSFixed f) { return ToDev(((int64_t)f + 0xFFFF) >> 16); }
// Halves go up, toward plus infinity: 1.5 becomes 2 and -1.5 becomes -1.
QSInt16 Round16(QSFixed f) { return ToDev(((int64_t)f + 0x8000) >> 16); }

}  // namespace

// Low edges round down and high edges round up, so that partly covered device units are included.
extern "C" void QSCALL QSFixedRectToDevRect(const QSFixedRect *r, QSDevRect *out) {
  QSDevRect d;
  d.left = Floor16(r->left);
  d.top = Floor16(r->bottom);
  d.right = Ceil16(r->right);
  d.bottom = Ceil16(r->top);
  *out = d;
}

// Each edge goes to its nearest unit on its own, so rectangles sharing an edge still share it, but
// a thin one can become empty: 0.25 to 0.375 gives 0 to 0.
extern "C" void QSCALL QSFixedRectToDevRectRound(const QSFixedRect *r, QSDevRect *out) {
  QSDevRect d;
  d.left = Round16(r->left);
  d.top = Round16(r->bottom);
  d.right = Round16(r->right);
  d.bottom = Round16(r->top);
  *out = d;
}

namespace {

constexpr QSUns16 NibbleBits(unsigned n) {
  return (QSUns16)((n & 1) + ((n >> 1) & 1) + ((n >> 2) & 1) + ((n >> 3) & 1));
}

struct NibbleTable {
  QSUns16 entry[256];
  constexpr NibbleTable() : entry() {
    // The low byte holds the bit count of the high nibble and the high byte that of the low
    // nibble. Index 0xF1 gives 4 | (1 << 8) = 0x0104.
    for (unsigned i = 0; i < 256; ++i) entry[i] = (QSUns16)(NibbleBits(i >> 4) | (NibbleBits(i & 15) << 8));
  }
};

constexpr NibbleTable kNibbleTable;

}  // namespace

// The table is static: the pointer stays valid, covers 256 entries and must not be freed.
extern "C" const QSUns16 *QSNibbleBitCounts(void) { return kNibbleTable.entry; }
