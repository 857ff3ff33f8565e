// Device matrices held as 16.16 or as floats: setting, combining, inverting and point transforms.
#include "dev_fixed.h"

#include <cmath>
#include <cstdint>

namespace {

// Builds and combines 2x3 transforms for row vectors, x' = a·x + c·y + h and y' = b·x + d·y + v,
// and carries points through them. The setters finish in choose, which picks a point routine from
// the shape of the entries and stores it in the record; DevMatrixTransform then calls that
// routine. Entries or isFloat must therefore not change without choose running again.
// Concatenation stays in 16.16 while the checked operations succeed; results computed in doubles
// go through setDoubles, which takes 16.16 when all six entries fit and floats otherwise.
enum { A, B, C, D, H, V };

bool inRange(QSFixed v) { return v >= DevCoordMin && v <= DevCoordMax; }

DevBool store(GPortPoint *pt, QSFixed x, QSFixed y, bool ok) {
  // The range test comes before any write, so pt keeps both old coordinates when either new one is
  // out of range. When only ok is false the point is still written, though the answer is 0.
  if (!inRange(x) || !inRange(y)) return 0;
  pt->x = x;
  pt->y = y;
  return ok ? 1 : 0;
}

DevBool xfIdentity(const DevMatrix *, GPortPoint *pt, DevBool) { return store(pt, pt->x, pt->y, true); }

DevBool xfTranslate(const DevMatrix *m, GPortPoint *pt, DevBool vector) {
  if (vector) return store(pt, pt->x, pt->y, true);
  QSFixed x, y;
  bool ok = DevFixedAddChecked(pt->x, m->v.fx[H], &x);
  // The checked add stands left of && ok so that it runs even after x overflowed; otherwise y
  // would reach store unset.
  ok = DevFixedAddChecked(pt->y, m->v.fx[V], &y) && ok;
  return store(pt, x, y, ok);
}

// x' = p·px + q·py (+ t); every step checked.
bool term(QSFixed p, QSFixed px, QSFixed q, QSFixed py, QSFixed t, bool vector, QSFixed *out) {
  QSFixed u = 0, w = 0;
  bool ok = true;
  // A zero coefficient skips its product and leaves 0. With p = 2.0, px = 1.5, q = 0 and t = 0.5,
  // u becomes 0x30000 and then 0x38000, which is 3.5.
  if (p != 0) ok = DevFixedMulChecked(p, px, &u);
  if (q != 0) ok = DevFixedMulChecked(q, py, &w) && ok;
  ok = DevFixedAddChecked(u, w, &u) && ok;
  if (!vector) ok = DevFixedAddChecked(u, t, &u) && ok;
  *out = u;
  return ok;
}

DevBool xfScale(const DevMatrix *m, GPortPoint *pt, DevBool vector) {
  const QSFixed *f = m->v.fx;
  QSFixed x, y;
  bool ok = term(f[A], pt->x, 0, 0, f[H], vector, &x);
  ok = term(f[D], pt->y, 0, 0, f[V], vector, &y) && ok;
  return store(pt, x, y, ok);
}

DevBool xfSwap(const DevMatrix *m, GPortPoint *pt, DevBool vector) {
  const QSFixed *f = m->v.fx;
  QSFixed x, y;
  bool ok = term(f[C], pt->y, 0, 0, f[H], vector, &x);
  ok = term(f[B], pt->x, 0, 0, f[V], vector, &y) && ok;
  return store(pt, x, y, ok);
}

DevBool xfGeneral(const DevMatrix *m, GPortPoint *pt, DevBool vector) {
  const QSFixed *f = m->v.fx;
  QSFixed x, y;
  bool ok = term(f[A], pt->x, f[C], pt->y, f[H], vector, &x);
  ok = term(f[B], pt->x, f[D], pt->y, f[V], vector, &y) && ok;
  return store(pt, x, y, ok);
}

DevBool xfFloat(const DevMatrix *m, GPortPoint *pt, DevBool vector) {
  double x = pt->x / 65536.0, y = pt->y / 65536.0;
  DevMatrixTransformDouble(m, &x, &y, vector);
  // Written as negated comparisons so that a NaN is refused too. The bound also keeps the casts
  // below within 32 bits; they truncate toward zero.
  if (!(std::fabs(x) <= 16383.0) || !(std::fabs(y) <= 16383.0)) return 0;
  pt->x = static_cast<QSFixed>(x * 65536.0);
  pt->y = static_cast<QSFixed>(y * 65536.0);
  return 1;
}

void choose(DevMatrix *m) {
  if (m->isFloat) {
    m->transform = xfFloat;
    return;
  }
  const QSFixed *f = m->v.fx;
  // The order of the tests matters: what reaches the last case has b = c = 0, including the
  // all-zero matrix. A quarter turn (0, 1, -1, 0) gets xfSwap, a 45 degree turn xfGeneral.
  if (f[A] == 0x10000 && f[D] == 0x10000 && f[B] == 0 && f[C] == 0)
    m->transform = (f[H] == 0 && f[V] == 0) ? xfIdentity : xfTranslate;
  else if (f[B] != 0 || f[C] != 0)
    m->transform = (f[A] != 0 || f[D] != 0) ? xfGeneral : xfSwap;
  else
    m->transform = xfScale;
}

// Stores six doubles as floats, or as 16.16 when all fit.
void setDoubles(DevMatrix *m, const double v[6]) {
  bool fits = true;
  for (int i = 0; i < 6; ++i)
    if (!(v[i] > -32768.0 && v[i] < 32768.0)) fits = false;
  // The six entries share one form: a single 40000.0, or a NaN, turns them all into floats. The
  // strict bounds keep each product by 65536 inside 32 bits.
  if (fits) {
    for (int i = 0; i < 6; ++i) m->v.fx[i] = static_cast<QSFixed>(v[i] * 65536.0);
    m->isFloat = 0;
  } else {
    for (int i = 0; i < 6; ++i) m->v.fl[i] = static_cast<float>(v[i]);
    m->isFloat = 1;
  }
  choose(m);
}

void concatDouble(DevMatrix *m, const double n[6]) {
  double a[6];
  DevMatrixGetDouble(m, a);
  // The product n x m, computed from the copy in a. With n scaling by 2 and m moving x by 10, r[A]
  // is 2 and r[H] is 10, so x goes to 2x + 10.
  const double r[6] = {n[A] * a[A] + n[B] * a[C], n[A] * a[B] + n[B] * a[D],        n[C] * a[A] + n[D] * a[C],
                       n[C] * a[B] + n[D] * a[D], n[H] * a[A] + n[V] * a[C] + a[H], n[H] * a[B] + n[V] * a[D] + a[V]};
  setDoubles(m, r);
}

// p·q + r·s (+ t), checked.
bool sum(QSFixed p, QSFixed q, QSFixed r, QSFixed s, QSFixed *out) {
  QSFixed u, w;
  bool ok = DevFixedMulChecked(p, q, &u);
  ok = DevFixedMulChecked(r, s, &w) && ok;
  return DevFixedAddChecked(u, w, out) && ok;
}

DevMatrix identityMatrix = [] {
  DevMatrix m{};
  DevMatrixSetIdentity(&m);
  return m;
}();

}  // namespace

void DevMatrixSetIdentity(DevMatrix *m) { DevMatrixSetFixed(m, 0x10000, 0, 0, 0x10000, 0, 0); }

const DevMatrix *DevMatrixIdentity(void) { return &identityMatrix; }

void DevMatrixSetFixed(DevMatrix *m, QSFixed a, QSFixed b, QSFixed c, QSFixed d, QSFixed h, QSFixed v) {
  QSFixed *f = m->v.fx;
  f[A] = a, f[B] = b, f[C] = c, f[D] = d, f[H] = h, f[V] = v;
  m->isFloat = 0;
  choose(m);
}

void DevMatrixSetFloat(DevMatrix *m, const float six[6]) {
  double d[6];
  for (int i = 0; i < 6; ++i) d[i] = six[i];
  setDoubles(m, d);
}

void DevMatrixSetForm(DevMatrix *m, const void *six, QSInt32 form) {
  if (form) {
    DevMatrixSetFloat(m, static_cast<const float *>(six));
  } else {
    const QSFixed *v = static_cast<const QSFixed *>(six);
    DevMatrixSetFixed(m, v[0], v[1], v[2], v[3], v[4], v[5]);
  }
}

DevBool DevMatrixGetFixed(const DevMatrix *m, QSFixed out[6]) {
  if (m->isFloat) return 0;
  for (int i = 0; i < 6; ++i) out[i] = m->v.fx[i];
  return 1;
}

void DevMatrixGetDouble(const DevMatrix *m, double out[6]) {
  for (int i = 0; i < 6; ++i) out[i] = m->isFloat ? static_cast<double>(m->v.fl[i]) : m->v.fx[i] / 65536.0;
}

DevBool DevMatrixIsFloat(const DevMatrix *m) { return m->isFloat ? 1 : 0; }

double DevMatrixMaxScale(const DevMatrix *m) {
  double d[6], s = 0;
  DevMatrixGetDouble(m, d);
  for (int i = 0; i < 4; ++i) s = std::fmax(s, std::fabs(d[i]));
  return s;
}

void DevMatrixConcat(DevMatrix *m, const DevMatrix *n) {
  if (!m->isFloat && !n->isFloat) {
    const QSFixed *a = m->v.fx, *b = n->v.fx;
    // Results collect in r, so m is untouched until every step has succeeded. After an overflow
    // the double path below starts again from the original entries, and m and n may be the same
    // record.
    QSFixed r[6], t;
    bool ok = sum(b[A], a[A], b[B], a[C], &r[A]);
    ok = sum(b[A], a[B], b[B], a[D], &r[B]) && ok;
    ok = sum(b[C], a[A], b[D], a[C], &r[C]) && ok;
    ok = sum(b[C], a[B], b[D], a[D], &r[D]) && ok;
    ok = sum(b[H], a[A], b[V], a[C], &t) && ok;
    ok = DevFixedAddChecked(t, a[H], &r[H]) && ok;
    ok = sum(b[H], a[B], b[V], a[D], &t) && ok;
    ok = DevFixedAddChecked(t, a[V], &r[V]) && ok;
    if (ok) {
      DevMatrixSetFixed(m, r[A], r[B], r[C], r[D], r[H], r[V]);
      return;
    }
  }
  double nd[6];
  DevMatrixGetDouble(n, nd);
  concatDouble(m, nd);
}

void DevMatrixTranslate(DevMatrix *m, QSFixed tx, QSFixed ty) {
  DevMatrix t;
  // The move is applied before m, so tx and ty are in m's input space: under a scale of 2, tx = 5
  // adds 10 to h.
  DevMatrixSetFixed(&t, 0x10000, 0, 0, 0x10000, tx, ty);
  DevMatrixConcat(m, &t);
}

DevBool DevMatrixInvert(DevMatrix *m) {
  double v[6];
  DevMatrixGetDouble(m, v);
  const double det = v[A] * v[D] - v[B] * v[C];
  double s = 0;
  for (int i = 0; i < 4; ++i) s = std::fmax(s, std::fabs(v[i]));
  // Relative test: the determinant against the square of the largest entry,
  // so that a matrix of tiny but independent entries still inverts.
  if (!(s > 0) || !(std::fabs(det) > 1e-7 * s * s) || !std::isfinite(det)) return 0;
  double r[6];
  r[A] = v[D] / det;
  r[B] = -v[B] / det;
  r[C] = -v[C] / det;
  r[D] = v[A] / det;
  // The inverse offset is the old one sent through the inverted linear part, so r[A] to r[D] must
  // be ready. For scale 2 and h = 10, r[A] is 0.5 and r[H] is -5: 20 maps back to 5.
  r[H] = -(v[H] * r[A] + v[V] * r[C]);
  r[V] = -(v[H] * r[B] + v[V] * r[D]);
  // Checked before setDoubles, so a refusal leaves m as it was. The limit lies just under the
  // largest float, which keeps the narrowing there finite.
  for (double x : r)
    if (!std::isfinite(x) || std::fabs(x) > 3.0e38) return 0;
  setDoubles(m, r);
  return 1;
}

DevBool DevMatrixTransform(const DevMatrix *m, GPortPoint *pt, DevBool vector) {
  if (m->transform == nullptr) {  // a record filled in by hand
    // m is const, so the routine is chosen on a copy and m's own transform stays null; each later
    // call chooses again.
    DevMatrix copy = *m;
    choose(&copy);
    return copy.transform(&copy, pt, vector);
  }
  return m->transform(m, pt, vector);
}

void DevMatrixTransformDouble(const DevMatrix *m, double *x, double *y, DevBool vector) {
  double v[6];
  DevMatrixGetDouble(m, v);
  // Both results are computed before either is stored, since the old x also feeds ny. A vector
  // skips the offset.
  const double nx = v[A] * *x + v[C] * *y + (vector ? 0 : v[H]);
  const double ny = v[B] * *x + v[D] * *y + (vector ? 0 : v[V]);
  *x = nx;
  *y = ny;
}
