// The engine's current character transform with its inverse, and the
// point procedures chosen for the shape of each matrix.
#ifndef FS_TRANSFORM_PRIV_H
#define FS_TRANSFORM_PRIV_H
#include "fs_frac_priv.h"

typedef void (*FSPointProc)(const QSFixed *m, QSFixed x, QSFixed y, QSFixed *out);

// Kind 1 scale only, 2 axes swapped (a = d = 0), 3 general.
struct FSTransform {
  int kind, inverseKind;
  QSFixed m[6], inverse[6];
  FSPointProc forwardDelta, forwardPoint, inverseDelta, inversePoint;
};

// Orientation bits of the rasterizer flags word.
constexpr QSUns32 FSOrientNegateX = 0x80000;
constexpr QSUns32 FSOrientNegateY = 0x400000;
constexpr QSUns32 FSOrientSwap = 0x2010000;

const FSTransform &FSCurrentTransform();
int FSMatrixKind(const QSFixed *m);
// 0 success (also for a null matrix), 2 when the matrix cannot be inverted
// (the forward matrix is copied all the same).
int FSTransformSetup(const QSFixed *m);
int FSTransformSetupSwapped(const QSFixed *values, bool swap);
void FSTransformForward(QSFixed x, QSFixed y, QSFixed *out);
void FSTransformForwardDelta(QSFixed x, QSFixed y, QSFixed *out);
void FSTransformInverse(QSFixed x, QSFixed y, QSFixed *out);
void FSTransformInverseDelta(QSFixed x, QSFixed y, QSFixed *out);
// The forward delta of the pair, made absolute (written back), and the
// approximate length max + min * 0.3364.
QSFixed FSVectorLength(QSFixed *pair);
void FSUnitLengths(QSFixed v, QSFixed *xLength, QSFixed *yLength);
// Character-space units per unit of the smallest scale of a 2.30 matrix.
QSFixed FSMatrixMinScaleInverse(const FSFrac *fontMatrix);
// font matrix (2.30) followed by device matrix (16.16); out in 16.16.
void FSMatrixConcatFrac(const FSFrac *f, const QSFixed *d, QSFixed *out);
QSFixed FSApplyOrientation(QSFixed x, QSFixed y, QSFixed *out, QSUns32 flags);
void FSTransformPointOriented(const QSFixed *m, QSUns32 flags, QSFixed x, QSFixed y, QSFixed *out);
#endif
