// Device arithmetic: 16.16 products and quotients with explicit overflow
// answers, a square root, 16-bit device rectangles, matrices held either
// as 16.16 or as floats with the point transform suited to their form, and
// the cubic utilities of flattening and stroking.
//
// Nothing here raises or traps: overflow is answered, never undefined.
//
// Beside support's kit (qs_fixed.h), on purpose: DevFixedMul wraps where
// QSFixedMultiply saturates; the checked forms saturate like support but also answer
// whether they did; a zero divisor answers 0x7FFFFFFF whatever the
// dividend's sign. Rectangles are support's, with DevEmptySide for empty.
#ifndef DEV_FIXED_H
#define DEV_FIXED_H

#include "gport_types.h"

// Device coordinates stay within +-16383.0.
#define DevCoordMax ((QSFixed)0x3FFF0000)
#define DevCoordMin ((QSFixed)-0x3FFF0000)
#define DevEmptySide ((QSInt16)-32767)

#ifdef __cplusplus
extern "C" {
#endif

QSFixed DevFixedMul(QSFixed a, QSFixed b);  // 64-bit product >> 16, wraps
// Overflow (also for b = 0): 0x7FFFFFFF, or 0x80000000 when the divisor,
// carrying the dividend's sign, is negative.
QSFixed DevFixedDiv(QSFixed a, QSFixed b);
DevBool DevFixedMulChecked(QSFixed a, QSFixed b, QSFixed *out);  // saturates on false
DevBool DevFixedAddChecked(QSFixed a, QSFixed b, QSFixed *out);  // saturates on false
QSFixed DevFixedSqrt(QSFixed a);                                 // a <= 0 answers a
QSFixed DevFixedPow(QSFixed a, QSFixed b);

// Rectangles: the sets and tests are those of support (QSDevRectIntersect
// writes an empty intersection as all sides DevEmptySide).
void DevRectSetEmpty(QSDevRect *r);
// Grows r by d on every side, clamping at the 16-bit limits.
void DevRectInset(QSDevRect *r, QSInt32 dx, QSInt32 dy);
DevBool DevRectTransformBounds(const QSDevRect *rect, const DevMatrix *m, QSDevRect *out);

// Matrices.
void DevMatrixSetIdentity(DevMatrix *m);
const DevMatrix *DevMatrixIdentity(void);
void DevMatrixSetFixed(DevMatrix *m, QSFixed a, QSFixed b, QSFixed c, QSFixed d, QSFixed h, QSFixed v);
// Converted to 16.16 when all six lie strictly within +-32768.
void DevMatrixSetFloat(DevMatrix *m, const float six[6]);
// Six words as the port operations hand them: floats when form is nonzero, else 16.16.
void DevMatrixSetForm(DevMatrix *m, const void *six, QSInt32 form);
DevBool DevMatrixGetFixed(const DevMatrix *m, QSFixed out[6]);  // false when m holds floats
void DevMatrixGetDouble(const DevMatrix *m, double out[6]);
// m = n followed by m.
void DevMatrixConcat(DevMatrix *m, const DevMatrix *n);
void DevMatrixTranslate(DevMatrix *m, QSFixed tx, QSFixed ty);
// A (nearly) singular matrix is left unchanged and answers false. Nearness
// is judged relative to the size of the entries, so strongly scaled
// matrices still invert.
DevBool DevMatrixInvert(DevMatrix *m);
DevBool DevMatrixTransform(const DevMatrix *m, GPortPoint *pt, DevBool vector);
// Doubles through the matrix; no range check.
void DevMatrixTransformDouble(const DevMatrix *m, double *x, double *y, DevBool vector);
DevBool DevMatrixIsFloat(const DevMatrix *m);
// Largest of |a|, |b|, |c|, |d| as a double.
double DevMatrixMaxScale(const DevMatrix *m);

// Cubics: eight 16.16 words x0 y0 x1 y1 x2 y2 x3 y3.
typedef struct DevBezier {
  QSFixed p[8];
} DevBezier;
// Splits *top at t = 1/2: the first half goes to top + 1, the second
// replaces *top. Answers the new top (top + 1); the caller keeps room.
DevBezier *BezierSplitHalf(DevBezier *top);
// Largest leg of the control polygon; *tooLarge when any leg exceeds 0x7FFFF.
QSFixed BezierExtent(const DevBezier *c, DevBool *tooLarge);
QSInt32 BezierSegmentCount(QSFixed p0, QSFixed p3, QSFixed extent);  // 2..25
// One coordinate at n + 1 evenly spaced t into out[0..n] (out[0] = a,
// out[n] = d, no value below min(a, b, c, d)).
void BezierForwardDiff(QSFixed a, QSFixed b, QSFixed c, QSFixed d, QSInt32 n, QSFixed *out);

#ifdef __cplusplus
}
#endif

#endif
