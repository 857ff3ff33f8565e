// Cubic curves in device space: halving, extent, segment count and forward differences.
#include "dev_fixed.h"

#include <cstdint>
#include <cstdlib>

namespace {
// Splits cubic curves and steps along them in 16.16, widening to 64 bits so that sums and
// differences cannot overflow. BezierExtent tells whether a curve still needs halving, and its
// result also feeds BezierSegmentCount, whose count is the n for BezierForwardDiff. The last two
// work on one coordinate at a time.
QSFixed half(QSFixed a, QSFixed b) { return static_cast<QSFixed>((static_cast<int64_t>(a) + b) >> 1); }
int64_t absDiff(QSFixed a, QSFixed b) { return std::llabs(static_cast<int64_t>(a) - b); }
}  // namespace

// Works on a stack of curves: top[1] must be writable and receives the first half, while the
// second half replaces *top. Both halves share the point s, so no gap opens between them.
DevBezier *BezierSplitHalf(DevBezier *top) {
  QSFixed *c = top->p;
  DevBezier *first = top + 1;
  for (int k = 0; k < 2; ++k) {  // x, then y
    const QSFixed p0 = c[k], p1 = c[2 + k], p2 = c[4 + k], p3 = c[6 + k];
    const QSFixed q0 = half(p0, p1), q1 = half(p1, p2), q2 = half(p2, p3);
    const QSFixed r0 = half(q0, q1), r1 = half(q1, q2), s = half(r0, r1);
    first->p[k] = p0, first->p[2 + k] = q0, first->p[4 + k] = r0, first->p[6 + k] = s;
    c[k] = s, c[2 + k] = r1, c[4 + k] = q2, c[6 + k] = p3;
  }
  return first;
}

QSFixed BezierExtent(const DevBezier *c, DevBool *tooLarge) {
  int64_t m = 0;
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 3; ++i) {
      int64_t d = absDiff(c->p[2 * i + k], c->p[2 * i + 2 + k]);
      if (d > m) m = d;
    }
  // The limit is 8 pixels (0x80000) in x or y between neighbouring control points; exactly 8.0 is
  // already too large.
  if (tooLarge) *tooLarge = m > 0x7FFFF;
  return m > INT32_MAX ? INT32_MAX : static_cast<QSFixed>(m);
}

QSInt32 BezierSegmentCount(QSFixed p0, QSFixed p3, QSFixed extent) {
  int64_t n = std::llabs(static_cast<int64_t>(p3 >> 16) - (p0 >> 16));
  // For ends 0 and 5.0 with extent 2.5, the distance gives 5 and the extent 3 * 2 = 6, so 6
  // segments are used.
  const int64_t e = 3 * static_cast<int64_t>(extent >> 16);
  if (e > n) n = e;
  if (n < 2) n = 2;
  if (n > 25) n = 25;
  return static_cast<QSInt32>(n);
}

// out needs room for n + 1 values, or 2 when n is below 2.
void BezierForwardDiff(QSFixed a, QSFixed b, QSFixed c, QSFixed d, QSInt32 n, QSFixed *out) {
  if (n < 2) {
    out[0] = a;
    out[1] = d;
    return;
  }
  QSFixed lo = a;
  if (b < lo) lo = b;
  if (c < lo) lo = c;
  if (d < lo) lo = d;
  // Differences in 64 bits: the legs are small (callers split to 8 pixels),
  // but a direct call must not overflow either.
  const int64_t A = static_cast<int64_t>(d) + 3 * static_cast<int64_t>(b) - 3 * static_cast<int64_t>(c) - a;
  const int64_t B = 3 * (static_cast<int64_t>(a) + c - 2 * static_cast<int64_t>(b));
  const int64_t C = 3 * (static_cast<int64_t>(b) - a);
  // The step is cut to 16 bits, so sums fall slightly short: for 0, 1, 2, 3 pixels and n = 3, f is
  // 21845 and the values are 0, 65535, 131070. The end point is therefore stored from d itself.
  const int64_t f = 0x10000 / n, f2 = (f * f) >> 16, f3 = (f2 * f) >> 16;
  int64_t d1 = ((A * f3) >> 16) + ((B * f2) >> 16) + ((C * f) >> 16);
  int64_t d2 = ((6 * A * f3) >> 16) + ((2 * B * f2) >> 16);
  const int64_t d3 = (6 * A * f3) >> 16;
  int64_t v = a;
  out[0] = a;
  for (QSInt32 i = 1; i < n; ++i) {
    // Each difference is added before it is itself advanced; another order would shift the curve
    // by a step.
    v += d1;
    d1 += d2;
    d2 += d3;
    int64_t w = v < lo ? lo : v;
    if (w > INT32_MAX) w = INT32_MAX;
    out[i] = static_cast<QSFixed>(w);
  }
  out[n] = d;
}
