// The engine's current character transform, its inverse and the point procedures.
#include "fs_transform_priv.h"

#include <cstdint>

#include "qs_fixed.h"

namespace {

// Maps points through one module-wide transform and its inverse, and offers matrix helpers that
// take their matrix as an argument. FSTransformSetup classifies the matrix and picks procedures
// that skip the products known to be zero; later point calls go through those pointers. Until the
// first setup the transform is the identity. FSVectorLength and FSUnitLengths read the same state,
// so their results depend on the last setup.
QSFixed Mul(QSFixed a, QSFixed b) { return QSFixedMultiply(a, b); }
QSFixed Add(QSFixed a, QSFixed b) { return (QSFixed)((QSUns32)a + (QSUns32)b); }

void Delta1(const QSFixed *m, QSFixed x, QSFixed y, QSFixed *o) {
  o[0] = Mul(x, m[0]);
  o[1] = Mul(y, m[3]);
}
void Point1(const QSFixed *m, QSFixed x, QSFixed y, QSFixed *o) {
  o[0] = Add(Mul(x, m[0]), m[4]);
  o[1] = Add(Mul(y, m[3]), m[5]);
}
void Delta2(const QSFixed *m, QSFixed x, QSFixed y, QSFixed *o) {
  o[0] = Mul(y, m[2]);
  o[1] = Mul(x, m[1]);
}
void Point2(const QSFixed *m, QSFixed x, QSFixed y, QSFixed *o) {
  o[0] = Add(Mul(y, m[2]), m[4]);
  o[1] = Add(Mul(x, m[1]), m[5]);
}
void Delta3(const QSFixed *m, QSFixed x, QSFixed y, QSFixed *o) {
  QSFixed rx = Add(Mul(x, m[0]), Mul(y, m[2]));
  o[1] = Add(Mul(x, m[1]), Mul(y, m[3]));
  o[0] = rx;
}
void Point3(const QSFixed *m, QSFixed x, QSFixed y, QSFixed *o) {
  QSFixed rx = Add(Add(Mul(x, m[0]), Mul(y, m[2])), m[4]);
  o[1] = Add(Add(Mul(x, m[1]), Mul(y, m[3])), m[5]);
  o[0] = rx;
}

// kind must be 1 to 3, as it indexes the tables. Without a translation the delta procedure serves
// for points too, saving two additions.
void Select(int kind, const QSFixed *m, FSPointProc *delta, FSPointProc *point) {
  static const FSPointProc deltas[] = {Delta1, Delta2, Delta3};
  static const FSPointProc points[] = {Point1, Point2, Point3};
  *delta = deltas[kind - 1];
  *point = (m[4] == 0 && m[5] == 0) ? *delta : points[kind - 1];
}

FSTransform Identity() {
  FSTransform t{};
  const QSFixed id[6] = {QSFixedOne, 0, 0, QSFixedOne, 0, 0};
  for (int i = 0; i < 6; ++i) t.m[i] = t.inverse[i] = id[i];
  t.kind = t.inverseKind = 1;
  t.forwardDelta = t.forwardPoint = t.inverseDelta = t.inversePoint = Delta1;
  return t;
}

FSTransform gTransform = Identity();

// Negates in unsigned arithmetic to avoid signed overflow; 0x80000000 comes back unchanged and
// still negative.
QSFixed Abs(QSFixed v) { return v < 0 ? (QSFixed)(0u - (QSUns32)v) : v; }

}  // namespace

const FSTransform &FSCurrentTransform() { return gTransform; }

int FSMatrixKind(const QSFixed *m) {
  // Tested first, so an all-zero matrix counts as kind 2.
  if (m[0] == 0 && m[3] == 0) return 2;
  if (m[1] == 0 && m[2] == 0) return 1;
  return 3;
}

int FSTransformSetup(const QSFixed *m) {
  if (!m) return 0;
  for (int i = 0; i < 6; ++i) gTransform.m[i] = m[i];
  gTransform.kind = FSMatrixKind(m);
  Select(gTransform.kind, gTransform.m, &gTransform.forwardDelta, &gTransform.forwardPoint);
  // On failure the inverse, its kind and its procedures stay those of the last invertible matrix,
  // while the forward side is already new; callers must heed the 2 before using the inverse.
  if (!FSMatrixInvert(gTransform.m, gTransform.inverse)) return 2;
  gTransform.inverseKind = FSMatrixKind(gTransform.inverse);
  Select(gTransform.inverseKind, gTransform.inverse, &gTransform.inverseDelta, &gTransform.inversePoint);
  return 0;
}

int FSTransformSetupSwapped(const QSFixed *v, bool swap) {
  QSFixed m[6];
  if (swap) {
    // Exchanges the x and y outputs of the matrix by swapping within each pair.
    const QSFixed s[6] = {v[1], v[0], v[3], v[2], v[5], v[4]};
    for (int i = 0; i < 6; ++i) m[i] = s[i];
  } else {
    for (int i = 0; i < 6; ++i) m[i] = v[i];
  }
  FSTransformSetup(m);
  return 0;
}

void FSTransformForward(QSFixed x, QSFixed y, QSFixed *out) { gTransform.forwardPoint(gTransform.m, x, y, out); }
void FSTransformForwardDelta(QSFixed x, QSFixed y, QSFixed *out) { gTransform.forwardDelta(gTransform.m, x, y, out); }
void FSTransformInverse(QSFixed x, QSFixed y, QSFixed *out) { gTransform.inversePoint(gTransform.inverse, x, y, out); }
void FSTransformInverseDelta(QSFixed x, QSFixed y, QSFixed *out) {
  gTransform.inverseDelta(gTransform.inverse, x, y, out);
}

QSFixed FSVectorLength(QSFixed *pair) {
  QSFixed o[2];
  FSTransformForwardDelta(pair[0], pair[1], o);
  pair[0] = Abs(o[0]);
  pair[1] = Abs(o[1]);
  QSFixed hi = pair[0] > pair[1] ? pair[0] : pair[1];
  QSFixed lo = pair[0] > pair[1] ? pair[1] : pair[0];
  // 22046 is 0.3364 in 16.16. Under the identity the pair 3.0, 4.0 gives 4 + 3 * 0.3364, about
  // 5.01, against a true length of 5.
  return Add(hi, QSFixedMultiply(lo, 22046));
}

void FSUnitLengths(QSFixed v, QSFixed *xLength, QSFixed *yLength) {
  QSFixed px[2] = {v, 0}, py[2] = {0, v};
  *xLength = FSVectorLength(px);
  *yLength = FSVectorLength(py);
}

QSFixed FSMatrixMinScaleInverse(const FSFrac *f) {
  QSFixed a = Abs(f[0]), b = Abs(f[1]), c = Abs(f[2]), d = Abs(f[3]);
  FSFrac h;
  if (f[0] && f[1] && f[2] && f[3]) {
    // Past this test the entries are below 1.0, so their products fit 2.30 easily; an entry of 1.0
    // or more gives the fixed answer 1000.0.
    if (a >= FSFracOne || b >= FSFracOne || c >= FSFracOne || d >= FSFracOne) return 0x3E80000;
    FSFrac p = FSFracMul(a, d), q = FSFracMul(b, c);
    h = FSFracSqrt(p > q ? p - q : q - p);
  } else if (f[1] && f[2]) {
    h = b < c ? b : c;
  } else {
    h = a < d ? a : d;
  }
  // Both operands are 2.30, so their quotient comes out as plain 16.16: a scale of 0.001 gives
  // about 1000.0. A zero scale answers 0 instead of dividing.
  return h ? QSFixedDivide(FSFracOne, h) : 0;
}

void FSMatrixConcatFrac(const FSFrac *F, const QSFixed *D, QSFixed *R) {
  // Results are gathered in a local array, so R may be the same array as D or F.
  QSFixed r[6];
  if (F[1] || F[2] || D[1] || D[2]) {
    r[0] = Add(FSFracMul(D[0], F[0]), FSFracMul(D[2], F[1]));
    r[1] = Add(FSFracMul(D[1], F[0]), FSFracMul(D[3], F[1]));
    r[2] = Add(FSFracMul(D[0], F[2]), FSFracMul(D[2], F[3]));
    r[3] = Add(FSFracMul(D[1], F[2]), FSFracMul(D[3], F[3]));
    // The font matrix applies first, so its translation is carried through D before D's own is
    // added.
    r[4] = Add(Add(FSFracMul(D[2], F[5]), FSFracMul(D[0], F[4])), D[4]);
    r[5] = Add(Add(FSFracMul(D[3], F[5]), FSFracMul(D[1], F[4])), D[5]);
  } else {
    r[0] = FSFracMul(D[0], F[0]);
    r[3] = FSFracMul(D[3], F[3]);
    r[1] = r[2] = 0;
    if (F[4] || F[5]) {
      r[4] = Add(FSFracMul(D[0], F[4]), D[4]);
      r[5] = Add(FSFracMul(D[3], F[5]), D[5]);
    } else {
      r[4] = D[4];
      r[5] = D[5];
    }
  }
  for (int i = 0; i < 6; ++i) R[i] = r[i];
}

QSFixed FSApplyOrientation(QSFixed x, QSFixed y, QSFixed *out, QSUns32 flags) {
  // Negation comes before the swap, so the flags name the axes as they were on entry: (3, 5) with
  // FSOrientNegateX and a swap gives (5, -3).
  if (flags & FSOrientNegateX) x = (QSFixed)(0u - (QSUns32)x);
  if (flags & FSOrientNegateY) y = (QSFixed)(0u - (QSUns32)y);
  // FSOrientSwap holds two bits, and either one alone causes the swap.
  if (flags & FSOrientSwap) {
    QSFixed t = x;
    x = y;
    y = t;
  }
  out[0] = x;
  out[1] = y;
  return x;
}

void FSTransformPointOriented(const QSFixed *m, QSUns32 flags, QSFixed x, QSFixed y, QSFixed *out) {
  // Works from the matrix passed in, not the current transform, and orients the point after its
  // translation, so the translation is negated and swapped as well.
  QSFixed rx = Add(Add(Mul(x, m[0]), Mul(y, m[2])), m[4]);
  QSFixed ry = Add(Add(Mul(x, m[1]), Mul(y, m[3])), m[5]);
  FSApplyOrientation(rx, ry, out, flags);
}
