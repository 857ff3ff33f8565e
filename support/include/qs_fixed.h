// 16.16 fixed-point numbers, fixed and device rectangles, matrices and
// the conversion of fixed numbers to and from decimal text.
//
// Arithmetic never traps: results that do not fit saturate at 0x7FFFFFFF
// (positive) or 0x80000000 (negative). Out parameters may be the same
// record as an input.
//
// The devices (dev_fixed.h) and the font engine (fs_frac_priv.h) build on
// this kit and keep apart only what differs on purpose, said at each.
#ifndef QS_FIXED_H
#define QS_FIXED_H

#include "qs_types.h"

#define QSFixedOne ((QSFixed)0x00010000)
#define QSFixedHalf ((QSFixed)0x00008000)
#define QSIntToFixed(i) ((QSFixed)((QSInt32)(i)*0x10000))

typedef struct QSFixedPoint {
  QSFixed h, v;
} QSFixedPoint;

// y grows upward: a normal rectangle has left <= right and bottom <= top.
typedef struct QSFixedRect {
  QSFixed left, top, right, bottom;
} QSFixedRect;

// y grows downward: normal when left <= right and top <= bottom.
typedef struct QSDevRect {
  QSInt16 left, top, right, bottom;
} QSDevRect;

// (x, y) maps to (a x + c y + h, b x + d y + v).
typedef struct QSFixedMatrix {
  QSFixed a, b, c, d, h, v;
} QSFixedMatrix;

#ifdef __cplusplus
extern "C" {
#endif

// Arithmetic.
QSFixed QSCALL QSFixedMultiply(QSFixed a, QSFixed b);  // rounds toward minus infinity
QSFixed QSCALL QSFixedDivide(QSFixed a, QSFixed b);    // truncates; b = 0 saturates
float QSCALL QSFixedToFloat(QSFixed f);
double QSCALL QSFixedToDouble(QSFixed f);  // exact
// x * 65536 truncated toward zero; out of range saturates, NaN gives 0.
QSFixed QSCALL QSFloatToFixed(float x);
QSFixed QSCALL QSDoubleToFixed(double x);

// Fixed rectangles. Sums saturate.
QSBool QSCALL QSFixedRectEqual(const QSFixedRect *a, const QSFixedRect *b);
void QSCALL QSFixedRectInset(QSFixedRect *r, QSFixed dx, QSFixed dy);
void QSCALL QSFixedRectUnion(QSFixedRect *out, const QSFixedRect *a, const QSFixedRect *b);
void QSCALL QSFixedRectAddPoint(QSFixedRect *out, const QSFixedPoint *point, const QSFixedRect *r);
void QSCALL QSFixedRectNormalize(QSFixedRect *r);
QSBool QSCALL QSFixedRectIsEmpty(const QSFixedRect *r);
// True when the intersection written to out is not empty.
QSBool QSCALL QSFixedRectIntersect(QSFixedRect *out, const QSFixedRect *a, const QSFixedRect *b);
QSBool QSCALL QSFixedRectsOverlap(const QSFixedRect *a, const QSFixedRect *b);  // touching counts
QSBool QSCALL QSFixedPointInRect(QSFixed h, QSFixed v, const QSFixedRect *r);   // edges included

// Device rectangles.
QSBool QSCALL QSDevRectIsEmpty(const QSDevRect *r);
// Empty when not (left < right and top < bottom); an empty intersection
// answers false and is written as all sides -32767.
QSBool QSCALL QSDevRectIntersect(const QSDevRect *a, const QSDevRect *b, QSDevRect *out);
void QSCALL QSDevRectUnion(const QSDevRect *a, const QSDevRect *b, QSDevRect *out);
QSBool QSCALL QSDevRectEqual(const QSDevRect *a, const QSDevRect *b);
// The device top becomes the fixed bottom and the device bottom the fixed top.
void QSCALL QSDevRectToFixedRect(const QSDevRect *dev, QSFixedRect *out);
// Enclosing rectangle: left and fixed bottom rounded down, right and fixed
// top rounded up. Sides beyond the 16-bit range are clamped to it.
void QSCALL QSFixedRectToDevRect(const QSFixedRect *r, QSDevRect *out);
// Every side rounded to nearest, halves upward; clamped like the above.
void QSCALL QSFixedRectToDevRectRound(const QSFixedRect *r, QSDevRect *out);

// Matrices; every product goes through QSFixedMultiply.
void QSCALL QSFixedMatrixSet(QSFixedMatrix *m, QSFixed a, QSFixed b, QSFixed c, QSFixed d, QSFixed h, QSFixed v);
void QSCALL QSFixedMatrixSetIdentity(QSFixedMatrix *m);
QSBool QSCALL QSFixedMatrixIsIdentity(const QSFixedMatrix *m);
// out = m2 followed by m1.
void QSCALL QSFixedMatrixConcat(QSFixedMatrix *out, const QSFixedMatrix *m1, const QSFixedMatrix *m2);
// Computed in single precision; a determinant of exactly 0 gives the identity.
void QSCALL QSFixedMatrixInvert(QSFixedMatrix *out, const QSFixedMatrix *m);
// Moves the origin by (dx, dy) of the matrix's own input space.
void QSCALL QSFixedMatrixTranslate(QSFixedMatrix *m, QSFixed dx, QSFixed dy);
void QSCALL QSFixedMatrixOffset(QSFixedMatrix *m, QSFixed dx, QSFixed dy);
void QSCALL QSFixedMatrixScale(QSFixedMatrix *m, QSFixed sx, QSFixed sy);
void QSCALL QSFixedMatrixTransformVector(QSFixedPoint *out, const QSFixedMatrix *m, const QSFixedPoint *p);
void QSCALL QSFixedMatrixTransform(QSFixedPoint *out, const QSFixedMatrix *m, const QSFixedPoint *p);
// The normal bounding rectangle of the four transformed corners.
void QSCALL QSFixedMatrixTransformRect(QSFixedRect *out, const QSFixedMatrix *m, const QSFixedRect *r);
// out and points are four points each.
void QSCALL QSFixedMatrixTransformQuad(QSFixedPoint *out, const QSFixedMatrix *m, const QSFixedPoint *points);

// Number text.
// Writes at most size - 1 characters and a terminating zero (nothing for a
// null buffer or size <= 0): the value rounded to at most `decimals` (0..9)
// decimals, without trailing zeros or an exponent. A character that does
// not fit is dropped with everything after it.
void QSCALL QSFixedToDecimal(QSFixed value, char *buffer, QSInt32 size, QSInt32 decimals);
// Reads [space][sign]digits[.digits] from zero-terminated text; an integer
// part above 32767 saturates; at most 8 fraction digits count. Reading
// stops at the first byte that does not fit that form. Null text gives 0.
QSFixed QSCALL QSDecimalToFixed(const char *text);
// Skips white space, takes an optional sign and decimal digits and answers
// the position after them. The value saturates at 0x7FFFFFFF or 0x80000000
// once it would pass 2147483646; remaining digits are skipped. Null text
// answers null with value 0. value may be null.
const char *QSCALL QSParseDecimalInt(const char *text, QSInt32 *value);

// 256 entries: entry i holds in its low byte the number of set bits in the
// high nibble of i, in its high byte the number in the low nibble.
const QSUns16 *QSNibbleBitCounts(void);

#ifdef __cplusplus
}
#endif

#endif
