// Multiple-master instance math: weights, design-vector programs and the
// two-axis fit of blended measurements.
#include "fs_mminstance_priv.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/fs_pfloat_priv.h"
#include "qs_fixed.h"

namespace {

constexpr QSFixed kOne = 0x10000;
// The two ends of the 32-bit range double as overflow marks. Sat produces them and Over recognises
// them, so a true result that lands on either is also treated as overflow.
constexpr QSFixed kOverHigh = 0x7FFFFFFF;
constexpr QSFixed kOverLow = (QSFixed)0x80000000;

bool Over(QSFixed v) { return v == kOverHigh || v == kOverLow; }
QSFixed Mul(QSFixed a, QSFixed b) { return QSFixedMultiply(a, b); }
QSFixed Sat(int64_t v) { return v > INT32_MAX ? kOverHigh : v < INT32_MIN ? kOverLow : (QSFixed)v; }
QSFixed Add(QSFixed a, QSFixed b) { return Sat((int64_t)a + b); }
QSFixed Sub(QSFixed a, QSFixed b) { return Sat((int64_t)a - b); }

// The map holds the axis count, the master count and then, from index 2, one master index per
// corner. Bit j of the corner number tells whether axis j is at its upper end.
QSInt32 MapAxes(const FSCornerMap *map) { return map[0]; }
QSInt32 MapMasters(const FSCornerMap *map) { return map[1]; }

// ---- Pseudo-float helpers ----
using PF = FSPFloat;
// Solver terms multiply several 16.16 values together, which would exceed fixed point. They are
// computed in this wider form and converted back at the end, where Over is tested.
PF F(QSFixed v) { return FSPFloatFromFixed(v); }
PF operator+(PF a, PF b) { return FSPFloatAdd(a, b); }
PF operator-(PF a, PF b) { return FSPFloatSub(a, b); }
PF operator*(PF a, PF b) { return FSPFloatMul(a, b); }
PF operator/(PF a, PF b) { return FSPFloatDiv(a, b); }
bool Zero(PF a) { return a.m == 0; }
bool Negative(PF a) { return a.m < 0; }

// The roots of qa u^2 + qb u + qc = 0: their count (0 to 2); -1 when every
// u solves it, -2 when none does because it is contradictory.
QSInt32 Quadratic(PF qa, PF qb, PF qc, PF *roots) {
  // Without a square term the equation is linear, and without a linear term the constant alone
  // decides between -1 and -2. Callers loop up to the count, so -2 simply yields no solution.
  if (Zero(qa)) {
    if (Zero(qb)) return Zero(qc) ? -1 : -2;
    roots[0] = FSPFloatSub(F(0), qc) / qb;
    return 1;
  }
  PF disc = qb * qb - F(4 * kOne) * qa * qc;
  if (Negative(disc)) return 0;
  PF root = FSPFloatSqrt(disc);
  PF twoA = F(2 * kOne) * qa;
  PF minusB = F(0) - qb;
  // Both places are written even when the count is 1, so the caller must supply room for two. The
  // roots are not sorted, since a negative qa puts the larger one second.
  roots[0] = (minusB + root) / twoA;
  roots[1] = (minusB - root) / twoA;
  return Zero(disc) ? 1 : 2;
}

// Coefficients of a bilinear value f = c0 + c1 s + c2 t + c3 s t from its
// four corners.
struct Bilin {
  QSFixed c0, c1, c2, c3;
};
// Corners are ordered (0,0), (1,0), (0,1), (1,1) in (s,t). {10, 20, 30, 50} gives c0 = 10, c1 =
// 10, c2 = 20 and c3 = 10, which add up to 50 at (1,1).
Bilin Coefficients(const QSFixed *k) {
  return Bilin{k[0], Sub(k[1], k[0]), Sub(k[2], k[0]), Sat((int64_t)k[0] - k[1] - k[2] + k[3])};
}
// True when the s t term vanishes. Comparing 64-bit sums keeps saturation from distorting the
// test.
bool Planar(const QSFixed *k) { return (int64_t)k[0] + k[3] == (int64_t)k[1] + k[2]; }

struct Point {
  QSFixed s, t;
};

// Sum of the distances along both axes, not the straight-line length.
QSFixed Distance(Point p, const QSFixed *start) {
  return Sat(std::llabs((int64_t)p.s - start[0]) + std::llabs((int64_t)p.t - start[1]));
}

bool InBox(const FSMMFitContext *fit, Point p) {
  return p.s >= fit->low[0] && p.s <= fit->high[0] && p.t >= fit->low[1] && p.t <= fit->high[1];
}

// The single-constraint analysis of constraint i in two free axes.
void Analyze(FSMMFitContext *fit, QSInt32 i) {
  // Fills the candidate points at which this constraint meets the edge of the box. The target is
  // held by reference, so an unreachable one is replaced in the context and later solving aims at
  // the replacement.
  const QSFixed *A = fit->corner[i];
  QSFixed &a = fit->target[i];
  const QSFixed x0 = fit->low[0], x1 = fit->high[0], y0 = fit->low[1], y1 = fit->high[1];
  QSInt32 &n = fit->candidates[i];
  n = 0;
  // The candidate list has room for four points, and further ones are dropped. A solution on a
  // corner of the box can appear twice, once for each edge that ends there.
  auto add = [&](QSFixed s, QSFixed t) {
    if (n < 4) fit->candidate[i][n][0] = s, fit->candidate[i][n][1] = t, ++n;
  };
  // A saturated bound gives no usable box, so the constraint is left without candidates.
  if (Over(x0) || Over(x1) || Over(y0) || Over(y1)) return;
  // The value does not depend on s. If it does not depend on t either, the target becomes that
  // constant and there are no candidates. Otherwise t follows directly: corners {100, 100, 200,
  // 200} with target 150 give t = 0.5, entered at both ends of the s range.
  if (A[0] == A[1] && A[2] == A[3]) {
    if (A[0] == A[2]) {
      a = A[0];
      return;
    }
    QSFixed t = QSFixedDivide(Sub(a, A[0]), Sub(A[2], A[0]));
    if (t < y0) {
      t = y0;
      a = A[0];
    } else if (t > y1) {
      t = y1;
      a = A[2];
    }
    add(x0, t);
    add(x1, t);
    return;
  }
  // The same case with the axes exchanged: the value depends on s alone.
  if (A[0] == A[2] && A[1] == A[3]) {
    QSFixed s = QSFixedDivide(Sub(a, A[0]), Sub(A[1], A[0]));
    if (s < x0) {
      s = x0;
      a = A[0];
    } else if (s > x1) {
      s = x1;
      a = A[1];
    }
    add(s, y0);
    add(s, y1);
    return;
  }
  // On each edge of the box the value is linear: s = x0, s = x1, t = y0,
  // t = y1, bounds included.
  struct Edge {
    Point p0, p1;
  };
  const Edge edges[4] = {{{x0, y0}, {x0, y1}}, {{x1, y0}, {x1, y1}}, {{x0, y0}, {x1, y0}}, {{x0, y1}, {x1, y1}}};
  for (const Edge &e : edges) {
    const QSFixed f0 = FSMMBilinear(e.p0.s, e.p0.t, A), f1 = FSMMBilinear(e.p1.s, e.p1.t, A);
    // A constant edge has no single crossing, and dividing by f1 - f0 would divide by zero. If its
    // value is the target, its starting point stands for the whole edge.
    if (f0 == f1) {
      if (f0 == a) add(e.p0.s, e.p0.t);
      continue;
    }
    // u is the fraction of the way along the edge: from 100 to 200, a target of 125 gives 0.25.
    // Values outside 0 to 1 cross beyond the ends and are skipped.
    const QSFixed u = QSFixedDivide(Sub(a, f0), Sub(f1, f0));
    if (Over(u) || u < 0 || u > kOne) continue;
    add(Add(e.p0.s, Mul(u, Sub(e.p1.s, e.p0.s))), Add(e.p0.t, Mul(u, Sub(e.p1.t, e.p0.t))));
  }
  if (n > 0) return;
  // Unreachable: the nearest value a corner of the box reaches.
  const Point corners[4] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
  QSFixed v[4];
  bool above = false, below = false;
  QSFixed best = 0;
  // Over a box, a bilinear value has its extremes at the corners, so checking four points is
  // enough. The smallest corner value above the target is preferred, and the largest below it is
  // used if none is above.
  for (int c = 0; c < 4; ++c) {
    v[c] = FSMMBilinear(corners[c].s, corners[c].t, A);
    if (v[c] > a && (!above || v[c] < best)) best = v[c], above = true;
  }
  if (!above)
    for (int c = 0; c < 4; ++c)
      if (v[c] < a && (!below || v[c] > best)) best = v[c], below = true;
  if (!above && !below) return;
  a = best;
  // Several corners may share the chosen value, and each becomes a candidate for the second
  // constraint to decide between.
  for (int c = 0; c < 4; ++c)
    if (v[c] == best) add(corners[c].s, corners[c].t);
}

// The general solver: f = a and g = b, both bilinear.
QSInt32 General(const Bilin &f, QSFixed a, const Bilin &g, QSFixed b, QSFixed startS, Point *out) {
  // f = a gives s = (p - a2 t) / (a1 + a3 t). Putting that into g = b and multiplying by the
  // denominator leaves the quadratic in t formed here. Note the opposite signs: p is the target
  // minus the constant, q the constant minus the target.
  const PF a1 = F(f.c1), a2 = F(f.c2), a3 = F(f.c3);
  const PF b1 = F(g.c1), b2 = F(g.c2), b3 = F(g.c3);
  const PF p = F(Sub(a, f.c0)), q = F(Sub(g.c0, b));
  const PF qa = b2 * a3 - b3 * a2;
  const PF qb = q * a3 + b2 * a1 - b1 * a2 + b3 * p;
  const PF qc = q * a1 + b1 * p;
  PF roots[2];
  const QSInt32 r = Quadratic(qa, qb, qc, roots);
  QSInt32 n = 0;
  if (r == -1) {
    // Dependent: s stays where it starts, t from f alone.
    const PF s = F(startS);
    const PF den = a2 + a3 * s;
    // With a zero denominator f does not depend on t at this s, so no t can be derived from it.
    if (Zero(den)) return 0;
    const QSFixed t = FSPFloatToFixed((p - a1 * s) / den);
    if (!Over(t)) out[n++] = Point{startS, t};
    return n;
  }
  for (QSInt32 i = 0; i < r; ++i) {
    // The roots are values of t, and s is recovered from f. A zero denominator means that f does
    // not determine s at this t, so the root is skipped.
    const PF den = a1 + a3 * roots[i];
    if (Zero(den)) continue;
    const QSFixed s = FSPFloatToFixed((p - a2 * roots[i]) / den), t = FSPFloatToFixed(roots[i]);
    if (!Over(s) && !Over(t)) out[n++] = Point{s, t};
  }
  return n;
}

// One axis follows from a constraint that depends on it alone; the other
// from the second constraint along it. first: the one-axis constraint.
QSInt32 OneAxisThenOther(const Bilin &f, QSFixed a, const Bilin &g, QSFixed b, Point *out) {
  // With f = 100 + 50 s and a = 125, s is 0.5. Fixing s makes g linear in t, and one division
  // finishes the work. If that slope is zero, g cannot determine t and there is no solution.
  if (f.c2 == 0 && f.c1 != 0) {
    const QSFixed s = FSPFloatToFixed(F(Sub(a, f.c0)) / F(f.c1));
    const PF den = F(g.c2) + F(g.c3) * F(s);
    if (Over(s) || Zero(den)) return 0;
    const QSFixed t = FSPFloatToFixed((F(Sub(b, g.c0)) - F(g.c1) * F(s)) / den);
    if (Over(t)) return 0;
    out[0] = Point{s, t};
    return 1;
  }
  // The callers test OneAxis first, so when c1 is zero c2 is not, and the division is defined.
  const QSFixed t = FSPFloatToFixed(F(Sub(a, f.c0)) / F(f.c2));
  const PF den = F(g.c1) + F(g.c3) * F(t);
  if (Over(t) || Zero(den)) return 0;
  const QSFixed s = FSPFloatToFixed((F(Sub(b, g.c0)) - F(g.c2) * F(t)) / den);
  if (Over(s)) return 0;
  out[0] = Point{s, t};
  return 1;
}

// A constant constraint is excluded as well, since it has no slope to divide by.
bool OneAxis(const Bilin &f) { return f.c3 == 0 && ((f.c1 == 0) != (f.c2 == 0)); }

// The region: the box with its corners cut. Cut c runs from ca to cb.
struct Region {
  Point vertex[8];
  bool cut[4];
};
// r holds a pair of insets per corner, first along s and then along t, in the order (x0,y0),
// (x1,y0), (x1,y1), (x0,y1). In a box from 0 to 1, r[0] = 0.25 and r[1] = 0.5 cut the first corner
// along the line from (0, 0.5) to (0.25, 0). The vertices run round the outline in order, which
// BoundarySearch relies on.
Region MakeRegion(const FSMMFitContext *fit, const QSFixed *r) {
  const QSFixed x0 = fit->low[0], x1 = fit->high[0], y0 = fit->low[1], y1 = fit->high[1];
  Region g{};
  g.vertex[0] = {Add(x0, r[0]), y0};
  g.vertex[1] = {Sub(x1, r[2]), y0};
  g.vertex[2] = {x1, Add(y0, r[3])};
  g.vertex[3] = {x1, Sub(y1, r[5])};
  g.vertex[4] = {Sub(x1, r[4]), y1};
  g.vertex[5] = {Add(x0, r[6]), y1};
  g.vertex[6] = {x0, Sub(y1, r[7])};
  g.vertex[7] = {x0, Add(y0, r[1])};
  // With one inset zero the line would run along a side of the box and cut nothing off.
  for (int c = 0; c < 4; ++c) g.cut[c] = r[2 * c] != 0 && r[2 * c + 1] != 0;
  return g;
}

// Which side of the line from a to b the point lies on: -1, 0 or 1.
int Side(Point a, Point b, Point p) {
  // Compares the two products of the cross product instead of subtracting them. Both are rounded
  // to 16.16, so a point extremely close to the line may count as lying on it.
  const int64_t l = Mul(Sub(b.s, a.s), Sub(p.t, a.t)), r = Mul(Sub(p.s, a.s), Sub(b.t, a.t));
  return l < r ? -1 : l > r ? 1 : 0;
}

bool InRegion(const FSMMFitContext *fit, const Region &g, Point p) {
  if (!InBox(fit, p)) return false;
  // The centre serves as the reference for which side of a cut is kept, so the insets must leave
  // it inside the region. The sum is made in 64 bits because two bounds can exceed 32.
  const Point centre{(QSFixed)(((int64_t)fit->low[0] + fit->high[0]) / 2),
                     (QSFixed)(((int64_t)fit->low[1] + fit->high[1]) / 2)};
  // Cut c joins the vertices around box corner c.
  static const int kEnds[4][2] = {{7, 0}, {1, 2}, {3, 4}, {5, 6}};
  for (int c = 0; c < 4; ++c) {
    if (!g.cut[c]) continue;
    const Point a = g.vertex[kEnds[c][0]], b = g.vertex[kEnds[c][1]];
    const int inner = Side(a, b, centre), side = Side(a, b, p);
    // A point exactly on a cut belongs to the region, just as InBox includes its bounds.
    if (side != 0 && side != inner) return false;
  }
  return true;
}

QSFixed Miss(const QSFixed *corners, QSFixed target, Point p) {
  return Sat(std::llabs((int64_t)FSMMBilinear(p.s, p.t, corners) - target));
}

// The point of the region's boundary where f = a with the smallest |g - b|.
bool BoundarySearch(const FSMMFitContext *fit, const Region &g, Point *best) {
  // The two constraints are not equal here: the first is met exactly on the outline, and the
  // second is merely brought as close as possible.
  const Bilin f = Coefficients(fit->corner[0]);
  const QSFixed a = fit->target[0];
  bool found = false;
  QSFixed bestMiss = 0;
  for (int e = 0; e < 8; ++e) {
    // Box sides and cuts alternate round the eight edges. Where a corner has no insets the edge
    // shrinks to a point, and the quadratic below then becomes constant.
    const Point p0 = g.vertex[e], p1 = g.vertex[(e + 1) % 8];
    const PF px = F(p0.s), py = F(p0.t), dx = F(Sub(p1.s, p0.s)), dy = F(Sub(p1.t, p0.t));
    const PF c1 = F(f.c1), c2 = F(f.c2), c3 = F(f.c3);
    // Putting p0 + u (p1 - p0) into f gives a quadratic in u. Its square term vanishes on the box
    // sides, where dx or dy is zero.
    const PF qc = F(f.c0) + c1 * px + c2 * py + c3 * px * py - F(a);
    const PF qb = c1 * dx + c2 * dy + c3 * (px * dy + py * dx);
    const PF qa = c3 * dx * dy;
    PF roots[2];
    QSInt32 r = Quadratic(qa, qb, qc, roots);
    // f equals the target along the whole edge, so the start of the edge is tried. The far end is
    // the start of the next edge.
    if (r == -1) {
      roots[0] = F(0);
      r = 1;
    }
    for (QSInt32 i = 0; i < r; ++i) {
      const QSFixed u = FSPFloatToFixed(roots[i]);
      if (Over(u) || u < 0 || u > kOne) continue;
      const Point p{Add(p0.s, Mul(u, Sub(p1.s, p0.s))), Add(p0.t, Mul(u, Sub(p1.t, p0.t)))};
      const QSFixed m = Miss(fit->corner[1], fit->target[1], p);
      if (!found || m < bestMiss) *best = p, bestMiss = m, found = true;
    }
  }
  return found;
}

// On equal distances the second point is chosen.
Point Nearer(Point first, Point second, const QSFixed *start) {
  return Distance(first, start) < Distance(second, start) ? first : second;
}

}  // namespace

QSInt32 FSMMMapValid(const FSCornerMap *map) {
  if (!map) return 0;
  const QSInt32 axes = MapAxes(map), masters = MapMasters(map);
  // The axis count is checked before it is used as a shift. Two axes allow at most four masters,
  // one per corner.
  if (axes < 1 || axes > FSMaxAxes || masters < 1 || masters > FSMaxMasters || masters > (1 << axes)) return 0;
  for (QSInt32 c = 0; c < masters; ++c)
    if (map[2 + c] >= masters) return 0;
  return 1;
}

QSInt32 FSMMWeightsFromNormalized(const FSCornerMap *map, QSFixed *weights, const QSFixed *t) {
  const QSInt32 axes = MapAxes(map), masters = MapMasters(map);
  for (QSInt32 m = 0; m < masters; ++m) weights[m] = 0;
  // When each coordinate is exactly 0 or 1 the design sits on a corner, and that corner's master
  // gets the full weight without any products.
  bool corner = true;
  QSInt32 bits = 0;
  for (QSInt32 j = 0; j < axes; ++j) {
    if (t[j] == kOne)
      bits |= 1 << j;
    else if (t[j] != 0)
      corner = false;
  }
  if (corner) {
    const unsigned char m = map[2 + bits];
    // FSMMMapValid checks as many entries as there are masters, and a corner number can lie beyond
    // those. The index is therefore tested before it is used.
    if (m < masters) weights[m] = kOne;
    return 1;
  }
  // A corner's weight is the product over the axes of t or 1 - t. With t = (0.25, 0.5) and four
  // masters, the corners get 0.375, 0.125, 0.375 and 0.125, which add up to 1.
  for (QSInt32 i = 0; i < masters; ++i) {
    QSFixed w = kOne;
    for (QSInt32 j = 0; j < axes; ++j) w = Mul(w, (i >> j) & 1 ? t[j] : kOne - t[j]);
    const unsigned char m = map[2 + i];
    if (m < masters) weights[m] = w;
  }
  return 1;
}

QSInt32 FSMMWeightVector(const FSCornerMap *map, QSFixed *weights, QSFixed *vector, QSInt32 axes,
                         const FSMMPrograms *programs) {
  if (!map || !vector || axes < 1 || axes > FSMaxAxes) return 0;
  const QSInt32 masters = MapMasters(map);
  QSFixed counts[2] = {axes, masters};
  // Gives the programs' frame a valid weight array when the caller wants no weights.
  QSFixed scratch[FSMaxMasters] = {};
  QSFixed *out = weights ? weights : scratch;
  const FSRegistryItem frame[3] = {{masters, out}, {axes, vector}, {2, counts}};
  // Normalizing comes before conversion, because the later steps take the vector as normalized. A
  // nonzero result from the program ends the call with 0.
  if (programs && programs->normalize &&
      FSBuildMetricsPrivate(programs->procs, programs->normalize, nullptr, frame, programs->transientSize,
                            programs->client) != 0)
    return 0;
  // A convert program replaces the built-in corner weights entirely, so the map is not validated
  // on this path.
  if (programs && programs->convert)
    return FSBuildMetricsPrivate(programs->procs, programs->convert, nullptr, frame, programs->transientSize,
                                 programs->client) == 0
               ? 1
               : 0;
  // Without a weight array there is nothing left to compute, and the call still succeeds.
  if (!weights) return 1;
  if (!FSMMMapValid(map) || MapAxes(map) != axes) return 0;
  return FSMMWeightsFromNormalized(map, weights, vector);
}

// Corner order is as in Coefficients. {100, 200, 300, 400} at s = 0.5, t = 0.25 gives 37.5 + 75 +
// 37.5 + 50 = 200. Coordinates outside 0 to 1 extrapolate.
QSFixed FSMMBilinear(QSFixed s, QSFixed t, const QSFixed *c) {
  const QSFixed is = kOne - s, it = kOne - t;
  const int64_t v =
      (int64_t)Mul(c[0], Mul(is, it)) + Mul(c[1], Mul(s, it)) + Mul(c[2], Mul(is, t)) + Mul(c[3], Mul(s, t));
  return Sat(v);
}

QSInt32 FSMMSolveLinear(QSFixed *coordinate, QSFixed target, QSFixed e0, QSFixed e1, QSFixed low, QSFixed high) {
  // On a flat line any coordinate fits or none does. On success the coordinate is left untouched,
  // so the caller must have set it beforehand.
  if (e0 == e1) return target == e0 ? 1 : 0;
  // The result is clamped to the interval and still counts as success: from 100 to 200, a target
  // of 250 gives 1.5, which becomes 1.0 when high is 1.0. The target is then not met exactly.
  const QSFixed u = QSFixedDivide(Sub(target, e0), Sub(e1, e0));
  if (Over(u)) return 0;
  *coordinate = u < low ? low : u > high ? high : u;
  return 1;
}

QSFixed FSMMCornerValue(const FSCornerMap *map, QSInt32 k, const QSInt32 *freeAxes, QSInt32 corner,
                        const QSFixed *values, const QSFixed *design) {
  const QSInt32 axes = MapAxes(map), masters = MapMasters(map);
  // Corners that match on the free axes are summed, weighted by the design on the remaining axes.
  // With two axes, axis 1 free and corner 1, both masks are 2, so corners 2 and 3 count with
  // weights 1 - design[0] and design[0].
  QSInt32 freeMask = 0, want = 0;
  for (QSInt32 i = 0; i < k; ++i) {
    freeMask |= 1 << freeAxes[i];
    if ((corner >> i) & 1) want |= 1 << freeAxes[i];
  }
  int64_t sum = 0;
  for (QSInt32 c = 0; c < (1 << axes); ++c) {
    if ((c & freeMask) != want) continue;
    const unsigned char m = map[2 + c];
    if (m >= masters) continue;
    QSFixed w = kOne;
    for (QSInt32 j = 0; j < axes; ++j)
      if (!((freeMask >> j) & 1)) w = Mul(w, (c >> j) & 1 ? design[j] : kOne - design[j]);
    sum += Mul(values[m], w);
  }
  return Sat(sum);
}

QSInt32 FSMMFitSetup(FSMMFitContext *fit, const FSCornerMap *map, const QSFixed *design, QSInt32 k,
                     const QSInt32 *freeAxes, const QSFixed *intervals, QSInt32 m, const QSFixed *targets,
                     const QSFixed *masterValues) {
  if (!fit || !FSMMMapValid(map) || !design || !freeAxes || k < 1) return 0;
  std::memset(fit, 0, sizeof *fit);
  // At most two axes are solved for; further entries in freeAxes are ignored.
  if (k > 2) k = 2;
  // At least one constraint must be left for the solving call, so m has to be smaller than k.
  if (m < 0 || m >= k || (m > 0 && (!targets || !masterValues))) return 0;
  fit->axes = MapAxes(map);
  fit->masters = MapMasters(map);
  fit->k = k;
  fit->given = m;
  std::memcpy(fit->design, design, sizeof(QSFixed) * (size_t)fit->axes);
  for (QSInt32 i = 0; i < k; ++i) {
    // Two equal free axes would make the two-axis solution meaningless. A failure from here on
    // leaves the context partly filled, so it must not be used after a return of 0.
    if (freeAxes[i] < 0 || freeAxes[i] >= fit->axes || (i == 1 && freeAxes[1] == freeAxes[0])) return 0;
    fit->freeAxis[i] = freeAxes[i];
    fit->low[i] = intervals ? intervals[2 * i] : 0;
    fit->high[i] = intervals ? intervals[2 * i + 1] : kOne;
    if (fit->high[i] < fit->low[i]) return 0;
  }
  for (QSInt32 c = 0; c < m; ++c) {
    for (QSInt32 i = 0; i < (1 << k); ++i)
      fit->corner[c][i] = FSMMCornerValue(map, k, fit->freeAxis, i, masterValues + c * fit->masters, design);
    fit->target[c] = targets[c];
    // A single free axis needs no candidates, since FSMMSolveLinear clamps to the interval by
    // itself.
    if (k == 2) Analyze(fit, c);
  }
  return 1;
}

QSInt32 FSMMFitSolveCorners(FSMMFitContext *fit, const FSCornerMap *map, QSFixed *outDesign, QSFixed *outWeights,
                            const QSFixed *start, const QSFixed *targets, const QSFixed *cornerValues,
                            const QSFixed *region) {
  if (!fit || !FSMMMapValid(map) || fit->k < 1 || fit->k > 2) return 0;
  const QSInt32 k = fit->k, n = 1 << k;
  if (fit->given < k && (!targets || !cornerValues)) return 0;
  // Solving works on a copy, so the design stored in the context remains the base for further
  // solves.
  QSFixed design[FSMaxAxes];
  std::memcpy(design, fit->design, sizeof design);
  // Adds the constraints that set-up did not receive. The given count stays unchanged, so the same
  // context can be solved again with other targets.
  for (QSInt32 c = fit->given; c < k; ++c) {
    for (QSInt32 i = 0; i < n; ++i) fit->corner[c][i] = cornerValues[(c - fit->given) * n + i];
    fit->target[c] = targets[c - fit->given];
    if (k == 2) Analyze(fit, c);
  }
  const QSFixed from[2] = {start ? start[0] : design[fit->freeAxis[0]], start    ? start[1]
                                                                        : k == 2 ? design[fit->freeAxis[1]]
                                                                                 : 0};
  if (k == 1) {
    // Starting from the current design value matters when the constraint is flat, because the
    // coordinate is then kept.
    QSFixed s = design[fit->freeAxis[0]];
    if (!FSMMSolveLinear(&s, fit->target[0], fit->corner[0][0], fit->corner[0][1], fit->low[0], fit->high[0])) return 0;
    design[fit->freeAxis[0]] = s;
  } else {
    const QSFixed *A = fit->corner[0], *B = fit->corner[1];
    const Bilin f = Coefficients(A), g = Coefficients(B);
    // Read after Analyze has run for both constraints, so these are the targets as already
    // adjusted to what the box can reach.
    const QSFixed a = fit->target[0], b = fit->target[1];
    Point sol[2];
    QSInt32 count = 0;
    const bool pa = Planar(A), pb = Planar(B);
    if (pa && pb) {
      // Cramer's rule for two linear equations. With slopes (100, 50) and (0, 100) and remainders
      // 75 and 50, det is 10000 and both s and t come to 0.5. A zero det means parallel
      // constraints and leaves the choice to the fallback below.
      const PF det = F(f.c1) * F(g.c2) - F(f.c2) * F(g.c1);
      if (!Zero(det)) {
        const PF ra = F(Sub(a, f.c0)), rb = F(Sub(b, g.c0));
        const QSFixed s = FSPFloatToFixed((ra * F(g.c2) - F(f.c2) * rb) / det);
        const QSFixed t = FSPFloatToFixed((F(f.c1) * rb - F(g.c1) * ra) / det);
        if (!Over(s) && !Over(t)) sol[count++] = Point{s, t};
      }
    } else if (pa && OneAxis(f)) {
      count = OneAxisThenOther(f, a, g, b, sol);
    } else if (pb && OneAxis(g)) {
      // Arguments are exchanged so that the one-axis constraint comes first. The point still comes
      // back as (s, t).
      count = OneAxisThenOther(g, b, f, a, sol);
    } else {
      count = General(f, a, g, b, from[0], sol);
    }
    Point chosen{};
    bool have = false;
    Point inside[2];
    QSInt32 in = 0;
    // Exact solutions inside the box take precedence. If there are two, the one nearer to the
    // start is used, which limits the change in the design.
    for (QSInt32 i = 0; i < count; ++i)
      if (InBox(fit, sol[i])) inside[in++] = sol[i];
    if (in == 1) {
      chosen = inside[0], have = true;
    } else if (in == 2) {
      chosen = Nearer(inside[0], inside[1], from), have = true;
    } else if (region) {
      const Region g2 = MakeRegion(fit, region);
      Point kept[2];
      QSInt32 nk = 0;
      for (QSInt32 i = 0; i < count; ++i)
        if (InRegion(fit, g2, sol[i])) kept[nk++] = sol[i];
      if (nk == 2)
        chosen = Nearer(kept[0], kept[1], from), have = true;
      else if (nk == 1)
        chosen = kept[0], have = true;
      else
        have = BoundarySearch(fit, g2, &chosen);
    } else {
      QSFixed best = 0;
      // No exact solution lies in the box, so the first constraint is kept through its candidates
      // and the one that misses the second target least is taken. Without candidates the fit
      // fails.
      for (QSInt32 i = 0; i < fit->candidates[0]; ++i) {
        const Point p{fit->candidate[0][i][0], fit->candidate[0][i][1]};
        const QSFixed m = Miss(B, b, p);
        if (!have || m < best) chosen = p, best = m, have = true;
      }
    }
    if (!have) return 0;
    design[fit->freeAxis[0]] = chosen.s;
    design[fit->freeAxis[1]] = chosen.t;
  }
  if (outDesign) std::memcpy(outDesign, design, sizeof(QSFixed) * (size_t)fit->axes);
  if (outWeights) FSMMWeightsFromNormalized(map, outWeights, design);
  return 1;
}

QSInt32 FSMMFitSolve(FSMMFitContext *fit, const FSCornerMap *map, QSFixed *outDesign, QSFixed *outWeights,
                     const QSFixed *start, const QSFixed *targets, const QSFixed *masterValues, const QSFixed *region) {
  if (!fit || !FSMMMapValid(map) || fit->k < 1 || fit->k > 2) return 0;
  const QSInt32 rest = fit->k - fit->given, n = 1 << fit->k;
  if (rest > 0 && (!targets || !masterValues)) return 0;
  // Room for two constraints of four corners each. With one free axis, n is 2 and the values are
  // packed closer together, in the layout that FSMMFitSolveCorners reads.
  QSFixed corners[2 * 4];
  for (QSInt32 c = 0; c < rest; ++c)
    for (QSInt32 i = 0; i < n; ++i)
      corners[c * n + i] = FSMMCornerValue(map, fit->k, fit->freeAxis, i, masterValues + c * fit->masters, fit->design);
  return FSMMFitSolveCorners(fit, map, outDesign, outWeights, start, targets, corners, region);
}

// Does set-up and solving in one call: no constraint is given in advance, so all of them reach the
// solver together. The design itself serves as the start, and no corners are cut from the box.
QSInt32 FSMMFit(const FSCornerMap *map, const QSFixed *design, QSInt32 k, const QSInt32 *freeAxes,
                const QSFixed *intervals, const QSFixed *targets, const QSFixed *masterValues, QSFixed *outDesign,
                QSFixed *outWeights) {
  FSMMFitContext fit;
  if (!FSMMFitSetup(&fit, map, design, k, freeAxes, intervals, 0, nullptr, nullptr)) return 0;
  return FSMMFitSolve(&fit, map, outDesign, outWeights, nullptr, targets, masterValues, nullptr);
}
