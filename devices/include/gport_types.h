// Basic types of the graphics library's public records: its 8-bit boolean,
// device points and transformation matrices.
#ifndef GPORT_TYPES_H
#define GPORT_TYPES_H

#include "qs_fixed.h"
#include "qs_types.h"

typedef uint8_t DevBool;  // the graphics library's 8-bit boolean

typedef struct GPortPoint {
  QSFixed x, y;
} GPortPoint;

struct DevMatrix;
// Transforms *pt in place (without the translation when vector is set);
// false, with *pt unchanged, when a result would leave +-16383.0 or a
// product overflowed.
typedef DevBool (*DevTransformProc)(const struct DevMatrix *m, GPortPoint *pt, DevBool vector);

// x' = a x + c y + h, y' = b x + d y + v. isFloat 0: the six values are
// 16.16 in fx; 1: they are floats in fl.
typedef struct DevMatrix {
  union {
    QSFixed fx[6];
    float fl[6];
  } v;
  QSInt32 isFloat;
  DevTransformProc transform;
} DevMatrix;

#endif
