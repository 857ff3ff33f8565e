// Pseudo-floats: a 2.30 mantissa whose magnitude has bit 30 set (or 0) and
// a binary exponent; the value is (m / 2^30) * 2^e.
#ifndef FS_PFLOAT_PRIV_H
#define FS_PFLOAT_PRIV_H
#include "qs_types.h"

struct FSPFloat {
  QSInt32 m;
  QSInt32 e;
};

FSPFloat FSPFloatNormalize(QSInt32 m, QSInt32 e);
FSPFloat FSPFloatFromFixed(QSFixed v);
FSPFloat FSPFloatFromFrac(QSInt32 v);
FSPFloat FSPFloatAdd(FSPFloat a, FSPFloat b);
FSPFloat FSPFloatSub(FSPFloat a, FSPFloat b);
FSPFloat FSPFloatMul(FSPFloat a, FSPFloat b);
FSPFloat FSPFloatDiv(FSPFloat a, FSPFloat b);
FSPFloat FSPFloatSqrt(FSPFloat a);
QSFixed FSPFloatToFixed(FSPFloat a);
QSInt32 FSPFloatToFrac(FSPFloat a);
#endif
