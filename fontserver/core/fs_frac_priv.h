// The engine's fixed-point helpers: 16.16 (QSFixed) and 2.30 fractions
// (FSFrac, 0x40000000 is 1.0). Results that do not fit are 0x7FFFFFFF or
// 0x80000000; callers test for both.
//
// Beside support's kit (qs_fixed.h), on purpose: products and quotients
// round half away from zero (support's products round toward minus
// infinity, its quotients truncate); 2.30 fractions keep the precision of
// outline arithmetic; a float NaN becomes a marker by its sign bit rather
// than 0. Fixed to float is support's.
#ifndef FS_FRAC_PRIV_H
#define FS_FRAC_PRIV_H
#include "qs_types.h"

typedef QSInt32 FSFrac;
constexpr FSFrac FSFracOne = 0x40000000;
constexpr QSInt32 FSMarkerMax = 0x7FFFFFFF;
constexpr QSInt32 FSMarkerMin = (QSInt32)0x80000000;
inline bool FSIsMarker(QSInt32 v) { return v == FSMarkerMax || v == FSMarkerMin; }

QSFixed FSFixedMulRound(QSFixed a, QSFixed b);
// a * b / 2^30 rounded half away from zero: 2.30 x 2.30 gives 2.30, and
// 16.16 x 2.30 gives 16.16.
QSInt32 FSFracMul(QSInt32 a, QSInt32 b);
// a / b as 2.30, rounded half away from zero.
FSFrac FSFracDiv(QSInt32 a, QSInt32 b);
FSFrac FSFracQuotient(QSInt32 a, QSInt32 b);
FSFrac FSFracSqrt(FSFrac a);
void FSFixedToFloat(QSFixed v, float *out);
QSFixed FSFloatToFixed(const float *f);
// Matrices are a, b, c, d, tx, ty with x' = a x + c y + tx.
int FSMatrixInvert2x2(const QSFixed *in, QSFixed *out);
int FSMatrixInvert(const QSFixed *in, QSFixed *out);
#endif
