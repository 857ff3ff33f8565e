// 16.16 matrices: [a b c d h v] maps (x, y) to (a x + c y + h, b x + d y + v).
#include "qs_fixed.h"

#include "fixed_priv.h"

using qsfixed::Sum;

namespace {

inline QSFixed Mul(QSFixed a, QSFixed b) { return QSFixedMultiply(a, b); }

// With b and c zero, x and y do not mix; the offsets h and v may still be nonzero.
inline bool IsDiagonal(const QSFixedMatrix *m) { return m->b == 0 && m->c == 0; }

}  // namespace

extern "C" void QSCALL QSFixedMatrixSet(QSFixedMatrix *m, QSFixed a, QSFixed b, QSFixed c, QSFixed d, QSFixed h,
                                        QSFixed v) {
  m->a = a;
  m->b = b;
  m->c = c;
  m->d = d;
  m->h = h;
  m->v = v;
}

extern "C" void QSCALL QSFixedMatrixSetIdentity(QSFixedMatrix *m) {
  QSFixedMatrixSet(m, QSFixedOne, 0, 0, QSFixedOne, 0, 0);
}

// The comparison is exact: an entry off by 1/65536 already makes the matrix a non-identity.
extern "C" QSBool QSCALL QSFixedMatrixIsIdentity(const QSFixedMatrix *m) {
  return m->a == QSFixedOne && m->b == 0 && m->c == 0 && m->d == QSFixedOne && m->h == 0 && m->v == 0;
}

// The result applies m2 first and m1 second. If m2 moves by h = 3 and m1 scales by 2, the combined
// h is 3 * 2 plus m1's own h. The work is done in a local, so out may be m1 or m2 itself.
extern "C" void QSCALL QSFixedMatrixConcat(QSFixedMatrix *out, const QSFixedMatrix *m1, const QSFixedMatrix *m2) {
  QSFixedMatrix r;
  if (IsDiagonal(m1) && IsDiagonal(m2)) {
    // Multiplying by exactly 1.0 is the identity of QSFixedMultiply, so the
    // shortcut gives what the full formula gives.
    r.a = m1->a == QSFixedOne ? m2->a : Mul(m2->a, m1->a);
    r.d = m1->d == QSFixedOne ? m2->d : Mul(m2->d, m1->d);
    r.b = 0;
    r.c = 0;
    r.h = Sum(m1->a == QSFixedOne ? m2->h : Mul(m2->h, m1->a), m1->h);
    r.v = Sum(m1->d == QSFixedOne ? m2->v : Mul(m2->v, m1->d), m1->v);
  } else {
    r.a = Sum(Mul(m2->a, m1->a), Mul(m2->b, m1->c));
    r.b = Sum(Mul(m2->a, m1->b), Mul(m2->b, m1->d));
    r.c = Sum(Mul(m2->c, m1->a), Mul(m2->d, m1->c));
    r.d = Sum(Mul(m2->c, m1->b), Mul(m2->d, m1->d));
    r.h = Sum(Mul(m2->h, m1->a), Mul(m2->v, m1->c), m1->h);
    r.v = Sum(Mul(m2->h, m1->b), Mul(m2->v, m1->d), m1->v);
  }
  *out = r;
}

// Works in float from the determinant, so low bits of large entries can be lost. Scaling by 2 with
// h = 10 has det 4 and inverts to a = 2 / 4 = 0.5 and h = (0 - 2 * 10) / 4 = -5.
extern "C" void QSCALL QSFixedMatrixInvert(QSFixedMatrix *out, const QSFixedMatrix *m) {
  float a = QSFixedToFloat(m->a), b = QSFixedToFloat(m->b);
  float c = QSFixedToFloat(m->c), d = QSFixedToFloat(m->d);
  float h = QSFixedToFloat(m->h), v = QSFixedToFloat(m->v);
  float det = a * d - b * c;
  // A singular matrix yields the identity and no error; a caller that must tell the cases apart
  // has to test for it beforehand.
  if (det == 0.0f) {
    QSFixedMatrixSetIdentity(out);
    return;
  }
  // A nearly singular matrix has entries far beyond 16.16; QSFloatToFixed
  // saturates them.
  QSFixedMatrix r;
  r.a = QSFloatToFixed(d / det);
  r.b = QSFloatToFixed(-b / det);
  r.c = QSFloatToFixed(-c / det);
  r.d = QSFloatToFixed(a / det);
  // The new offset is the old one sent through the inverted a, b, c, d and negated, so that the
  // old offset maps back to the origin.
  r.h = QSFloatToFixed((c * v - d * h) / det);
  r.v = QSFloatToFixed((b * h - a * v) / det);
  *out = r;
}

// The move happens before the matrix, in source coordinates: with a = 2, a dx of 3 adds 6 to h.
extern "C" void QSCALL QSFixedMatrixTranslate(QSFixedMatrix *m, QSFixed dx, QSFixed dy) {
  QSFixed h = Sum(m->h, Mul(m->a, dx), Mul(m->c, dy));
  QSFixed v = Sum(m->v, Mul(m->b, dx), Mul(m->d, dy));
  m->h = h;
  m->v = v;
}

// The move happens after the matrix, in result coordinates: a dx of 3 adds 3 to h whatever a is.
extern "C" void QSCALL QSFixedMatrixOffset(QSFixedMatrix *m, QSFixed dx, QSFixed dy) {
  m->h = Sum(m->h, dx);
  m->v = Sum(m->v, dy);
}

// Scales after the matrix, so the offsets scale too: h = 5 with sx = 2 becomes 10.
extern "C" void QSCALL QSFixedMatrixScale(QSFixedMatrix *m, QSFixed sx, QSFixed sy) {
  m->a = Mul(m->a, sx);
  m->c = Mul(m->c, sx);
  m->h = Mul(m->h, sx);
  m->b = Mul(m->b, sy);
  m->d = Mul(m->d, sy);
  m->v = Mul(m->v, sy);
}

namespace {

// The offset comes as arguments and not from m, so that vectors can pass zero and points can pass
// m's h and v.
QSFixedPoint Apply(const QSFixedMatrix *m, QSFixed x, QSFixed y, QSFixed h, QSFixed v) {
  QSFixedPoint p;
  if (IsDiagonal(m)) {
    // Zero terms and products with a zero coordinate contribute nothing.
    p.h = Sum(x ? Mul(m->a, x) : 0, h);
    p.v = Sum(y ? Mul(m->d, y) : 0, v);
  } else {
    p.h = Sum(Mul(m->a, x), Mul(m->c, y), h);
    p.v = Sum(Mul(m->b, x), Mul(m->d, y), v);
  }
  return p;
}

}  // namespace

extern "C" void QSCALL QSFixedMatrixTransformVector(QSFixedPoint *out, const QSFixedMatrix *m, const QSFixedPoint *p) {
  *out = Apply(m, p->h, p->v, 0, 0);
}

extern "C" void QSCALL QSFixedMatrixTransform(QSFixedPoint *out, const QSFixedMatrix *m, const QSFixedPoint *p) {
  *out = Apply(m, p->h, p->v, m->h, m->v);
}

extern "C" void QSCALL QSFixedMatrixTransformRect(QSFixedRect *out, const QSFixedMatrix *m, const QSFixedRect *r) {
  QSFixedPoint corner[4] = {
      Apply(m, r->left, r->top, m->h, m->v),
      Apply(m, r->right, r->top, m->h, m->v),
      Apply(m, r->left, r->bottom, m->h, m->v),
      Apply(m, r->right, r->bottom, m->h, m->v),
  };
  // The box starts at the first corner, since starting from zeros would pull the origin into it.
  // All four corners are needed because a rotation or a negative scale can make any of them the
  // extreme one.
  QSFixedRect box = {corner[0].h, corner[0].v, corner[0].h, corner[0].v};
  for (int i = 1; i < 4; ++i) QSFixedRectAddPoint(&box, &corner[i], &box);
  *out = box;
}

extern "C" void QSCALL QSFixedMatrixTransformQuad(QSFixedPoint *out, const QSFixedMatrix *m,
                                                  const QSFixedPoint *points) {
  QSFixedPoint q[4];
  // All points are transformed before the first is stored, so out may be the same array as points
  // or overlap it.
  for (int i = 0; i < 4; ++i) q[i] = Apply(m, points[i].h, points[i].v, m->h, m->v);
  for (int i = 0; i < 4; ++i) out[i] = q[i];
}
