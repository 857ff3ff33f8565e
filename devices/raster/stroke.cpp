// The stroker: path elements into outline pieces (segments, joins, caps, offset curves).
#include "dev_stroke.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "dev_fixed.h"

namespace {

struct Vec {
  double x = 0, y = 0;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }

// A corner of an outline piece, or a Bezier control point when ctrl is set. Controls come in pairs
// between two corners.
struct Node {
  Vec p;
  bool ctrl;
};

constexpr double kQuarter = 0.25;  // device pixels
// Allows at most 2^10 = 1024 pieces for one curve; at this depth the fit is taken whatever its
// error.
constexpr int kMaxFitDepth = 10;

}  // namespace

// Turns each path element into closed pieces that overlap, rather than tracing one outline.
// StrokerBegin sets the parameters, StrokerElement feeds the elements in path order, and
// StrokerEnd draws the caps still owed. An error sticks until the next StrokerBegin.
struct Stroker {
  GPortAllocator alloc;
  StrokeParams prm;
  double u2d[6], d2u[6];
  double r = 0;            // half width, user space
  double miterBound2 = 0;  // (width / (2 miterLimit))^2
  Vec circle[13];          // around the origin, device space
  bool cullOn = false;
  double cullL = 0, cullT = 0, cullR = 0, cullB = 0;
  bool error = false;
  // The current subpath or dash.
  int mode = 0;  // 0 none, 1 subpath begun by a move, 2 dash
  bool afterClose = false;
  Vec S, P;
  bool haveSeg = false;
  Vec firstPt, firstDir, firstOff, lastDir, lastOff;
  GPortPathPoint curve[3];
  int curveCount = 0;
  // The first dash of a closed subpath, whose start cap waits for a
  // possible join with the last dash.
  bool firstDashOpen = false, firstDashHasSeg = false, firstDashSuppressed = false, inFirstDash = false;
  Vec fdPt, fdDir, fdOff;
  bool sawKind0 = false;

  // Both conversions leave out the translation, so they suit directions and offsets but not
  // positions.
  Vec dev(Vec u) const { return {u2d[0] * u.x + u2d[2] * u.y, u2d[1] * u.x + u2d[3] * u.y}; }
  Vec user(Vec d) const { return {d2u[0] * d.x + d2u[2] * d.y, d2u[1] * d.x + d2u[3] * d.y}; }

  // Device offset of the user-space normal of length r for a device direction.
  Vec offset(Vec d) const {
    const Vec u = user(d);
    const double len = std::hypot(u.x, u.y);
    if (!(len > 0) || !std::isfinite(len)) return {};
    return dev(Vec{-u.y, u.x} * (r / len));
  }

  bool emitPoint(Vec p, QSInt32 code) {
    if (error) return false;
    // Tested before the conversion, because turning a NaN into an integer is undefined.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      error = true;
      return false;
    }
    // Keeps the scaled value inside 32 bits: 16383 * 65536 is just under 2^30.
    const double lim = 16383.0;
    const GPortPoint q = {static_cast<QSFixed>(std::clamp(p.x, -lim, lim) * 65536.0),
                          static_cast<QSFixed>(std::clamp(p.y, -lim, lim) * 65536.0)};
    if (!prm.sink(prm.sinkData, &q, code)) error = true;
    return !error;
  }

  // A closed piece, emitted with positive orientation so that the union of
  // all pieces fills under the non-zero rule without cancelling.
  bool piece(Node *n, int count) {
    if (count < 3) return true;
    if (cullOn) {
      bool l = true, rr = true, t = true, b = true;
      for (int i = 0; i < count; ++i) {
        l = l && n[i].p.x < cullL, rr = rr && n[i].p.x > cullR;
        t = t && n[i].p.y < cullT, b = b && n[i].p.y > cullB;
      }
      // Dropped only if all nodes lie beyond the same side. Curves stay within the hull of their
      // control points, so testing the nodes is enough.
      if (l || rr || t || b) return true;
    }
    double area = 0;
    for (int i = 0; i < count; ++i) {
      const Vec a = n[i].p, c = n[(i + 1) % count].p;
      area += a.x * c.y - c.x * a.y;
    }
    // The first node stays in place, so the piece still starts on a corner. The caller's array is
    // changed.
    if (area < 0) std::reverse(n + 1, n + count);
    if (!emitPoint(n[0].p, 0)) return false;
    int pendingCtrl = 0;
    for (int i = 1; i < count; ++i) {
      if (n[i].ctrl) {
        ++pendingCtrl;
        if (!emitPoint(n[i].p, 2)) return false;
      } else {
        // The corner after two controls is the curve's third point and carries code 2 as they do;
        // otherwise it ends a line.
        if (!emitPoint(n[i].p, pendingCtrl ? 2 : 1)) return false;
        pendingCtrl = 0;
      }
    }
    // A piece can end on controls, as the circle does, and so does a curve piece once reversed.
    // Its last curve then needs the first node as end point.
    if (pendingCtrl && !emitPoint(n[0].p, 2)) return false;
    if (prm.closePieces && !emitPoint(n[0].p, 3)) return false;
    return true;
  }

  bool circleAt(Vec v) {
    Node n[12];
    for (int i = 0; i < 12; ++i) n[i] = {v + circle[i], (i % 3) != 0};
    return piece(n, 12);
  }

  bool quad(Vec a, Vec b, Vec c, Vec d) {
    Node n[4] = {{a, false}, {b, false}, {c, false}, {d, false}};
    return piece(n, 4);
  }

  bool tri(Vec a, Vec b, Vec c) {
    Node n[3] = {{a, false}, {b, false}, {c, false}};
    return piece(n, 3);
  }

  // Fills the wedge on both sides of the corner. The inner one falls on the stroke itself, so
  // there is no need to find out which side is open.
  bool bevel(Vec v, Vec o1, Vec o2) { return tri(v, v + o1, v + o2) && tri(v, v - o1, v - o2); }

  bool join(Vec v, Vec d1, Vec o1, Vec d2, Vec o2) {
    if (std::fabs(o1.x - o2.x) < 1e-9 && std::fabs(o1.y - o2.y) < 1e-9) return true;  // straight on
    switch (prm.lineJoin) {
      case StrokeJoinRound: return circleAt(v);
      case StrokeJoinBevel: return bevel(v, o1, o2);
      default: {
        const Vec m = (o1 + o2) * 0.5;
        const Vec mu = user(m);
        const double l2 = dot(mu, mu);
        // The midpoint of the two offsets gets shorter as the turn gets sharper. At a right angle
        // with r = 1, l2 is 0.5; limit 10 gives the bound 0.01 and a miter, limit 1.4 gives 0.51
        // and a bevel. Zero means the path doubles back and has no tip.
        if (l2 == 0 || l2 < miterBound2) return bevel(v, o1, o2);
        // The outer side is the one whose offset points away from where the
        // path goes on.
        const double side = dot(o1, d2) < 0 ? 1.0 : -1.0;
        (void)d1;
        // Stretches the midpoint to the crossing of the outer edges. Going right and then up with
        // r = 1, m is (-0.5, 0.5), side is -1 and the tip is (1, -1).
        const Vec tip = m * (side * r * r / l2);
        if (!std::isfinite(tip.x) || !std::isfinite(tip.y)) return bevel(v, o1, o2);
        Node n[4] = {{v + o1 * side, false}, {v + tip, false}, {v + o2 * side, false}, {v, false}};
        // Keep the bevel triangles too, so that the inner corner is covered.
        return piece(n, 4) && bevel(v, o1, o2);
      }
    }
  }

  // Cap at p for a line leaving in direction d (outward) with offset o.
  bool cap(Vec p, Vec d, Vec o) {
    switch (prm.lineCap) {
      // A full circle will do, as its inner half lies on the stroke.
      case StrokeCapRound: return circleAt(p);
      case StrokeCapSquare: {
        const Vec ou = user(o);
        // A quarter turn of the offset in user space gives an extension of half the line width. It
        // may come out pointing inwards, hence the flip against d.
        Vec e = dev(Vec{ou.y, -ou.x});
        if (dot(e, d) < 0) e = e * -1.0;
        return quad(p + o, p + o + e, p - o + e, p - o);
      }
      default: return true;
    }
  }

  // Bookkeeping when a segment begins at P with direction d and offset o.
  bool segmentStart(Vec d, Vec o) {
    if (haveSeg) return join(P, lastDir, lastOff, d, o);
    haveSeg = true;
    firstPt = P, firstDir = d, firstOff = o;
    if (mode == 2) {
      if (inFirstDash) {
        fdPt = P, fdDir = d, fdOff = o, firstDashHasSeg = true;
        return true;
      }
      return cap(P, d * -1.0, o);
    }
    return true;
  }

  bool lineTo(Vec q) {
    const Vec d = q - P;
    // A segment without length has no direction. It leaves the state alone, so the next real
    // segment still counts as the first.
    if (std::fabs(d.x) < 1e-12 && std::fabs(d.y) < 1e-12) return true;
    const Vec o = offset(d);
    if (!segmentStart(d, o)) return false;
    if (!quad(P + o, q + o, q - o, P - o)) return false;
    lastDir = d, lastOff = o;
    P = q;
    return true;
  }

  static Vec bez(const Vec c[4], double t) {
    const double u = 1 - t;
    return c[0] * (u * u * u) + c[1] * (3 * u * u * t) + c[2] * (3 * u * t * t) + c[3] * (t * t * t);
  }
  // Control points less than a quarter pixel from the start in both axes give an unreliable
  // direction, so the next one is tried, and finally the chord.
  static Vec startDir(const Vec c[4]) {
    for (int i = 1; i < 4; ++i) {
      const Vec d = c[i] - c[0];
      if (std::fabs(d.x) >= kQuarter || std::fabs(d.y) >= kQuarter) return d;
    }
    return c[3] - c[0];
  }
  static Vec endDir(const Vec c[4]) {
    for (int i = 2; i >= 0; --i) {
      const Vec d = c[3] - c[i];
      if (std::fabs(d.x) >= kQuarter || std::fabs(d.y) >= kQuarter) return d;
    }
    return c[3] - c[0];
  }

  // Fits both offset sides of a cubic and emits the piece, splitting at
  // t = 1/2 where the fit strays beyond the tolerance.
  bool fit(const Vec c[4], int depth) {
    const Vec d0 = startDir(c), d3 = endDir(c);
    // The curve's derivatives at t = 1/3 and t = 2/3, used for the offset directions there.
    Vec d1 = c[2] + c[3] * (1.0 / 3) - c[0] * (4.0 / 3);
    Vec d2 = c[3] * (4.0 / 3) - c[1] - c[0] * (1.0 / 3);
    if (std::fabs(d1.x) < kQuarter && std::fabs(d1.y) < kQuarter) d1 = d0;
    if (std::fabs(d2.x) < kQuarter && std::fabs(d2.y) < kQuarter) d2 = d3;
    const Vec o0 = offset(d0), o1 = offset(d1), o2 = offset(d2), o3 = offset(d3);
    const Vec b1 = bez(c, 1.0 / 3), b2 = bez(c, 2.0 / 3);
    // Finds the cubic that passes through the offset points at t = 0, 1/3, 2/3 and 1, with s
    // choosing the side. l and m are its linear and quadratic coefficients.
    auto controls = [&](double s, Vec *c1, Vec *c2) {
      const Vec q0 = c[0] + o0 * s, q1 = b1 + o1 * s, q2 = b2 + o2 * s, q3 = c[3] + o3 * s;
      const Vec l = q1 * 9 - q2 * 4.5 - q0 * 5.5 + q3;
      const Vec m = q0 * 9 - q3 * 4.5 + (q2 * 0.8 - q1) * 22.5;
      *c1 = q0 + l * (1.0 / 3);
      *c2 = *c1 + (l + m) * (1.0 / 3);
    };
    Vec c1, c2, e1, e2;
    controls(1, &c1, &c2);
    controls(-1, &e1, &e2);
    if (depth < kMaxFitDepth) {
      // Compares the fitted curve at t = 1/2 with the true offset point. Where the derivative
      // almost vanishes, as at a cusp, the offset has no clear direction and the curve is split
      // regardless.
      const Vec dm = (c[2] + c[3] - c[0] - c[1]) * 0.75;
      const Vec om = offset(dm);
      const Vec want = bez(c, 0.5) + om;
      const Vec got = (c[0] + o0 + c1 * 3 + c2 * 3 + c[3] + o3) * 0.125;
      const double tol = prm.tolerance / 65536.0;
      const bool degenerate = std::fabs(dm.x) < 4.0 / 65536 && std::fabs(dm.y) < 4.0 / 65536;
      if (degenerate || std::fabs(got.x - want.x) > tol || std::fabs(got.y - want.y) > tol) {
        // Splits at the midpoint by repeated averaging. Both halves share mid exactly, so their
        // pieces meet.
        const Vec ab = (c[0] + c[1]) * 0.5, bc = (c[1] + c[2]) * 0.5, cd = (c[2] + c[3]) * 0.5;
        const Vec abc = (ab + bc) * 0.5, bcd = (bc + cd) * 0.5, mid = (abc + bcd) * 0.5;
        const Vec left[4] = {c[0], ab, abc, mid}, right[4] = {mid, bcd, cd, c[3]};
        return fit(left, depth + 1) && fit(right, depth + 1);
      }
    }
    // Runs out along one side and back along the other, which is why the second side's controls
    // appear in reverse.
    Node n[8] = {{c[0] + o0, false}, {c1, true}, {c2, true}, {c[3] + o3, false},
                 {c[3] - o3, false}, {e2, true}, {e1, true}, {c[0] - o0, false}};
    return piece(n, 8);
  }

  bool curveTo(const Vec c[4]) {
    bool small = true;
    for (int i = 1; i < 4; ++i)
      if (std::fabs(c[i].x - c[0].x) >= kQuarter || std::fabs(c[i].y - c[0].y) >= kQuarter) small = false;
    // A curve this small is drawn as a line to its end point.
    if (small) return lineTo(c[3]);
    const Vec d0 = startDir(c), d3 = endDir(c);
    if (!segmentStart(d0, offset(d0))) return false;
    if (!fit(c, 0)) return false;
    lastDir = d3, lastOff = offset(d3);
    P = c[3];
    return true;
  }

  // Caps of the subpath or dash that ends here.
  bool endPiece() {
    bool ok = true;
    if (mode == 1 && !afterClose) {
      if (haveSeg) {
        ok = cap(firstPt, firstDir * -1.0, firstOff) && cap(P, lastDir, lastOff);
      } else if (prm.lineCap == StrokeCapRound) {
        ok = circleAt(S);
      }
    } else if (mode == 1 && haveSeg) {
      ok = cap(firstPt, firstDir * -1.0, firstOff) && cap(P, lastDir, lastOff);
    } else if (mode == 2 && haveSeg) {
      ok = cap(P, lastDir, lastOff);
    }
    mode = 0;
    haveSeg = false;
    curveCount = 0;
    inFirstDash = false;
    return ok;
  }

  // Draws the start cap held back for the first dash, unless a dash join has already connected
  // that start.
  bool flushFirstDash() {
    bool ok = true;
    if (firstDashOpen && firstDashHasSeg && !firstDashSuppressed) ok = cap(fdPt, fdDir * -1.0, fdOff);
    firstDashOpen = firstDashHasSeg = firstDashSuppressed = false;
    return ok;
  }
};

extern "C" {

Stroker *StrokerCreate(const GPortAllocator *alloc) {
  void *mem = GPortAlloc(alloc, sizeof(Stroker));
  if (mem == nullptr) return nullptr;
  Stroker *s = new (mem) Stroker();
  // The allocator is kept inside the object so that StrokerDestroy can release the block with it.
  s->alloc = *alloc;
  return s;
}

void StrokerDestroy(Stroker *s) {
  if (s == nullptr) return;
  // Copied out first, since the original lies in the memory about to be freed.
  const GPortAllocator a = s->alloc;
  s->~Stroker();
  GPortFree(&a, s);
}

// Rounds the width in device space to whole pixels less one, then converts back and averages both
// axes. With identity matrices 2.6 becomes 2 and 0.4 becomes 0. The test for w > 0 also turns a
// NaN into 0.
QSFixed StrokerAdjustedWidth(const StrokeParams *p) {
  if (!p->strokeAdjust) return p->lineWidth;
  double x = p->lineWidth / 65536.0, y = x;
  DevMatrixTransformDouble(&p->userToDevice, &x, &y, 1);
  auto adjust = [](double v) {
    const double s = v < 0 ? -1 : 1;
    const double a = std::floor(std::fabs(v) + 0.5) - 1;
    return a < 0 ? 0.0 : s * a;
  };
  x = adjust(x), y = adjust(y);
  DevMatrixTransformDouble(&p->deviceToUser, &x, &y, 1);
  double w = (x + y) / 2;
  if (!(w > 0)) return 0;
  if (w > 32767) w = 32767;
  return static_cast<QSFixed>(w * 65536.0);
}

DevBool StrokerBegin(Stroker *s, const StrokeParams *params) {
  s->prm = *params;
  DevMatrixGetDouble(&params->userToDevice, s->u2d);
  DevMatrixGetDouble(&params->deviceToUser, s->d2u);
  const double width = StrokerAdjustedWidth(params) / 65536.0;
  s->r = width / 2;
  const double ml = std::max(params->miterLimit / 65536.0, 1.0);
  s->miterBound2 = (width / (2 * ml)) * (width / (2 * ml));
  // Four quarter arcs, control distance 0.5523 r, in the path's orientation.
  const double det = s->u2d[0] * s->u2d[3] - s->u2d[1] * s->u2d[2];
  const double k = width * 18097.0 / 65536.0, r = s->r, turn = det < 0 ? -1 : 1;
  const Vec user[12] = {{r, 0},  {r, k},   {k, r},   {0, r},  {-k, r}, {-r, k},
                        {-r, 0}, {-r, -k}, {-k, -r}, {0, -r}, {k, -r}, {r, -k}};
  for (int i = 0; i < 12; ++i) s->circle[i] = s->dev(Vec{user[i].x, user[i].y * turn});
  s->circle[12] = s->circle[0];
  s->cullOn = params->cull != 0;
  if (s->cullOn) {
    // Widens the clip by line width times miter limit, carried through the matrix. Width 2 and
    // limit 10 under an identity matrix add 20 pixels on each side.
    const double grow = width * ml;
    const double gx = (std::fabs(s->u2d[0]) + std::fabs(s->u2d[2])) * grow;
    const double gy = (std::fabs(s->u2d[1]) + std::fabs(s->u2d[3])) * grow;
    s->cullL = params->clipBounds.left - gx, s->cullR = params->clipBounds.right + gx;
    s->cullT = params->clipBounds.top - gy, s->cullB = params->clipBounds.bottom + gy;
    if (!std::isfinite(gx) || !std::isfinite(gy)) s->cullOn = false;
  }
  s->error = false;
  s->mode = 0;
  s->haveSeg = s->afterClose = s->sawKind0 = false;
  s->curveCount = 0;
  s->firstDashOpen = s->firstDashHasSeg = s->firstDashSuppressed = s->inFirstDash = false;
  return 1;
}

DevBool StrokerElement(Stroker *s, const GPortPathPoint *e) {
  if (s->error) return 0;
  const Vec p = {e->x / 65536.0, e->y / 65536.0};
  bool ok = true;
  // Curve points arrive one per call, and any other element discards an incomplete set.
  if (e->kind != GPortPathCurve) s->curveCount = 0;
  switch (e->kind) {
    case GPortPathMove:
      s->sawKind0 = true;
      // The old subpath is finished first, because its caps still need the old S and P.
      ok = s->endPiece() && s->flushFirstDash();
      s->mode = 1, s->S = s->P = p, s->afterClose = false;
      break;
    case GPortPathDashStart:
    case 6: {  // 6: a dash that begins a subpath
      ok = s->endPiece();
      if (e->kind == 6) {
        ok = ok && s->flushFirstDash();
        s->firstDashOpen = true;
        // Set after endPiece, which clears it.
        s->inFirstDash = true;
        s->S = p;
      }
      s->mode = 2, s->P = p;
      break;
    }
    case GPortPathLine:
      if (s->mode == 0) s->mode = 1, s->S = s->P;
      ok = s->lineTo(p);
      break;
    case GPortPathCurve:
      s->curve[s->curveCount++] = *e;
      if (s->curveCount == 3) {
        if (s->mode == 0) s->mode = 1, s->S = s->P;
        const Vec c[4] = {s->P,
                          {s->curve[0].x / 65536.0, s->curve[0].y / 65536.0},
                          {s->curve[1].x / 65536.0, s->curve[1].y / 65536.0},
                          {s->curve[2].x / 65536.0, s->curve[2].y / 65536.0}};
        s->curveCount = 0;
        ok = s->curveTo(c);
      }
      break;
    case GPortPathClose:
      if (s->mode == 0) break;
      // The line back to S is skipped when the path is already there. The join then connects the
      // last segment to the first, in place of two caps.
      ok = s->lineTo(s->S);
      if (ok && s->haveSeg) ok = s->join(s->S, s->lastDir, s->lastOff, s->firstDir, s->firstOff);
      // Closed: no caps; later segments start afresh at the start point.
      s->mode = 1, s->haveSeg = false, s->afterClose = true, s->P = s->S;
      break;
    case GPortPathDashJoin:
      if (s->mode != 2) break;
      ok = s->lineTo(p);
      if (ok && s->firstDashOpen && s->firstDashHasSeg && s->haveSeg)
        ok = s->join(p, s->lastDir, s->lastOff, s->fdDir, s->fdOff);
      // Without this, flushFirstDash would later put a cap on the start that was just joined.
      s->firstDashSuppressed = true;
      s->haveSeg = false;  // this dash's end meets the first dash: no cap
      s->mode = 0;
      break;
    default: break;
  }
  if (!ok) s->error = true;
  return s->error ? 0 : 1;
}

DevBool StrokerEnd(Stroker *s) {
  if (s->error) return 0;
  // The final subpath has no following move to finish it, so its caps are drawn here.
  const bool ok = s->endPiece() && s->flushFirstDash();
  if (!ok) s->error = true;
  return ok ? 1 : 0;
}

}  // extern "C"
