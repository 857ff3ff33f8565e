// Device-space paths: the shared point buffer and the path builder.
#include "dev_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dev_fixed.h"

namespace {

// Turns move, line, curve and close calls into 16.16 fixed-point device points, appended to a
// growable buffer that several builders can share. User points go through the matrix in fixed
// point first; if that fails, or the current point is out of range, the work is done in doubles
// and segments are cut at a square of ±16383 units. A builder sees the buffer from its start index
// on, and release or a new path cuts it back to the attach mark, so builders sharing a buffer are
// released in reverse order. A failed append or a segment without a current point clears the valid
// flag until a new path begins.
constexpr double kLimit = 16383.0;

// Written as a negated test so that a NaN coordinate, for which both comparisons are false, counts
// as outside.
bool outside(double x, double y) { return !(std::fabs(x) <= kLimit && std::fabs(y) <= kLimit); }
// Clamping before scaling keeps the product below 2^31: 16383 * 65536 = 1073676288. An x of 20000
// is therefore stored as 16383.
QSFixed toFixed(double v) {
  if (v > kLimit) v = kLimit;
  if (v < -kLimit) v = -kLimit;
  return static_cast<QSFixed>(v * 65536.0);
}
double toDouble(QSFixed v) { return v / 65536.0; }

// Points before start belong to earlier users of the shared buffer, so the count is compared with
// start and not with zero.
bool empty(const GPortPathBuilder *pb) { return pb->buffer->count <= pb->start; }
GPortPathPoint *last(const GPortPathBuilder *pb) { return &pb->buffer->points[pb->buffer->count - 1]; }

// A segment needs a valid builder and a current point; one without a
// current point stops path building until NewPath.
bool segmentAllowed(GPortPathBuilder *pb) {
  if (!pb->valid) return false;
  if (empty(pb)) pb->valid = 0;
  return pb->valid != 0;
}

// The common way into the buffer for this builder. It folds redundant points into the last one,
// and a failed append makes the whole path invalid, so callers only pass the false result on.
bool add(GPortPathBuilder *pb, QSFixed x, QSFixed y, QSInt32 kind) {
  if (!empty(pb)) {
    GPortPathPoint *l = last(pb);
    if (kind == GPortPathMove && l->kind == GPortPathMove) {
      l->x = x, l->y = y;
      return true;
    }
    // A line to the point already reached adds nothing, except directly after a move: there it is
    // kept, so that the subpath has a segment.
    if (kind == GPortPathLine && l->kind != GPortPathMove && l->x == x && l->y == y) return true;
    if (kind == GPortPathClose && l->kind == GPortPathClose) return true;
  }
  if (!GPortPointBufferAppend(pb->buffer, x, y, kind)) {
    pb->valid = 0;
    return false;
  }
  return true;
}

// The current point is kept in doubles and unclamped, so the next segment starts from its true
// position even when the stored point was clamped. floatMode goes back off as soon as the point is
// in range again.
void setCurrent(GPortPathBuilder *pb, double x, double y) {
  pb->curX = x, pb->curY = y;
  pb->floatMode = outside(x, y);
}

void transformDouble(const GPortPathBuilder *pb, const GPortPoint *p, double *x, double *y) {
  *x = toDouble(p->x), *y = toDouble(p->y);
  DevMatrixTransformDouble(&pb->matrix, x, y, 0);
}

// A segment from the current point to (nx, ny), either end possibly
// outside: the crossings with the four limit lines that lie inside the
// range are added as lines, then the clamped end point.
bool floatLine(GPortPathBuilder *pb, double nx, double ny) {
  if (!std::isfinite(nx) || !std::isfinite(ny)) {
    pb->valid = 0;
    return false;
  }
  const double px = pb->curX, py = pb->curY, dx = nx - px, dy = ny - py;
  if (outside(px, py) || outside(nx, ny)) {
    struct Cross {
      double t, x, y;
    } cs[4];
    int n = 0;
    for (double c : {-kLimit, kLimit}) {
      // Solves for the line parameter at each limit. From (0, 0) to (20000, 10000) the limit x =
      // 16383 gives t = 0.819 and y = 8191.5, so (16383, 8191.5) is added before the clamped end
      // (16383, 10000). A tiny dx or dy is skipped to avoid dividing by almost zero.
      if (std::fabs(dx) >= 1e-5) {
        const double t = (c - px) / dx, y = py + t * dy;
        if (t > 0 && t < 1 && std::fabs(y) <= kLimit) cs[n++] = {t, c, y};
      }
      if (std::fabs(dy) >= 1e-5) {
        const double t = (c - py) / dy, x = px + t * dx;
        if (t > 0 && t < 1 && std::fabs(x) <= kLimit) cs[n++] = {t, x, c};
      }
    }
    // The crossings were found limit by limit; sorting by t puts them in the direction of travel.
    std::sort(cs, cs + n, [](const Cross &a, const Cross &b) { return a.t < b.t; });
    for (int i = 0; i < n && i < 2; ++i)
      if (!add(pb, toFixed(cs[i].x), toFixed(cs[i].y), GPortPathLine)) return false;
  }
  if (!add(pb, toFixed(nx), toFixed(ny), GPortPathLine)) return false;
  setCurrent(pb, nx, ny);
  return true;
}

bool moveDevice(GPortPathBuilder *pb, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) {
    pb->valid = 0;
    return false;
  }
  if (!add(pb, toFixed(x), toFixed(y), GPortPathMove)) return false;
  setCurrent(pb, x, y);
  // Kept unclamped, because closing the path draws back to this point and has to find the true
  // crossings with the limits.
  pb->startX = x, pb->startY = y;
  return true;
}

// The cubic through c (four points) in polynomial form, per coordinate:
// ((p[0] t + p[1]) t + p[2]) t + p[3].
struct Cubic {
  double x[4], y[4];
  explicit Cubic(const double c[8]) {
    double *q[2] = {x, y};
    for (int k = 0; k < 2; ++k) {
      double *p = q[k];
      const double p0 = c[k], p1 = c[2 + k], p2 = c[4 + k], p3 = c[6 + k];
      p[0] = p3 - 3 * p2 + 3 * p1 - p0;
      p[1] = 3 * p2 - 6 * p1 + 3 * p0;
      p[2] = 3 * p1 - 3 * p0;
      p[3] = p0;
    }
  }
  static double at(const double *p, double t) { return ((p[0] * t + p[1]) * t + p[2]) * t + p[3]; }
  static double slope(const double *p, double t) { return (3 * p[0] * t + 2 * p[1]) * t + p[2]; }
  // The control points of the part from t0 to t1.
  void part(double t0, double t1, double out[8]) const {
    // The slopes at both ends, scaled by a third of the parameter length, give the inner control
    // points. For the whole range 0 to 1 this returns the original ones: p0 + (3 * p1 - 3 * p0) /
    // 3 = p1.
    const double h = t1 - t0;
    const double *q[2] = {x, y};
    for (int k = 0; k < 2; ++k) {
      const double a = at(q[k], t0), b = at(q[k], t1);
      out[k] = a;
      out[2 + k] = a + slope(q[k], t0) * h / 3;
      out[4 + k] = b - slope(q[k], t1) * h / 3;
      out[6 + k] = b;
    }
  }
};

// Parameters in (0, 1) where the coordinate's slope is zero.
int extrema(const double *p, double out[2]) {
  // Coefficients of the derivative, a quadratic in t. Control values 0, 3, 3, 0 give a = 0, b =
  // -18, c = 9, so the linear case below finds t = 0.5.
  const double a = 3 * p[0], b = 2 * p[1], c = p[2];
  int n = 0;
  auto take = [&](double t) {
    if (t > 0 && t < 1 && std::isfinite(t)) out[n++] = t;
  };
  if (std::fabs(a) < 1e-12) {
    if (std::fabs(b) > 1e-12) take(-c / b);
    return n;
  }
  const double disc = b * b - 4 * a * c;
  // No real root means that the coordinate is monotonic, so no split is needed.
  if (disc < 0) return 0;
  const double r = std::sqrt(disc);
  take((-b - r) / (2 * a));
  take((-b + r) / (2 * a));
  return n;
}

// A curve with a point outside the range: split at its extrema and where
// it crosses a limit line; parts that lie inside stay curves, the others
// become lines through the limit-crossing logic.
bool floatCurve(GPortPathBuilder *pb, const double c[8]) {
  // Checked before anything is added, so a curve with a non-finite coordinate leaves no partial
  // segment behind. The caller passes the current point as the first of the four points.
  for (int i = 0; i < 8; ++i)
    if (!std::isfinite(c[i])) {
      pb->valid = 0;
      return false;
    }
  const Cubic cubic(c);
  double ts[24] = {0, 1};
  int n = 2;
  n += extrema(cubic.x, ts + n);
  n += extrema(cubic.y, ts + n);
  std::sort(ts, ts + n);
  // Within each monotonic piece a coordinate crosses a limit at most once:
  // bisect until it is within 0.1 of the limit, on the inside.
  const int pieces = n;
  // Crossings are appended behind the sorted split points, so the loop runs over the piece count
  // taken beforehand and does not treat the new entries as piece borders.
  for (int i = 0; i + 1 < pieces; ++i)
    for (const double *p : {cubic.x, cubic.y})
      for (double limit : {-kLimit, kLimit}) {
        double lo = ts[i], hi = ts[i + 1];
        const double flo = Cubic::at(p, lo) - limit, fhi = Cubic::at(p, hi) - limit;
        // Only a strict change of sign is a crossing; a piece that merely ends on the limit is not
        // split. The second test keeps the writes within the array.
        if (!(flo * fhi < 0) || n >= 24) continue;
        // Inside means below the upper limit or above the lower one. This picks the end of the
        // bracket that the bisection reports, so that the split point itself lies within this
        // limit.
        const bool insideAtLo = (limit > 0) == (flo < 0);
        for (int guard = 0; guard < 200; ++guard) {
          const double mid = (lo + hi) / 2, f = Cubic::at(p, mid) - limit;
          if ((f < 0) == (flo < 0))
            lo = mid;
          else
            hi = mid;
          const double inner = insideAtLo ? lo : hi;
          if (std::fabs(Cubic::at(p, inner) - limit) < 0.1) break;
        }
        ts[n++] = insideAtLo ? lo : hi;
      }
  std::sort(ts, ts + n);
  for (int i = 0; i + 1 < n; ++i) {
    if (!(ts[i + 1] > ts[i])) continue;
    double q[8];
    cubic.part(ts[i], ts[i + 1], q);
    if (i + 2 == n) q[6] = c[6], q[7] = c[7];  // the end exactly as given
    // The start is taken from the builder, not from q, because the previous part has already moved
    // it. The control points must be in range too, since they are stored as they are and clamping
    // them would bend the curve.
    const bool inside =
        !outside(pb->curX, pb->curY) && !outside(q[2], q[3]) && !outside(q[4], q[5]) && !outside(q[6], q[7]);
    if (!inside) {
      if (!floatLine(pb, q[6], q[7])) return false;
      continue;
    }
    for (int k = 1; k <= 3; ++k)
      if (!add(pb, toFixed(q[2 * k]), toFixed(q[2 * k + 1]), GPortPathCurve)) return false;
    setCurrent(pb, q[6], q[7]);
  }
  return true;
}

}  // namespace

DevBool GPortPointBufferInit(GPortPointBuffer *b, const GPortAllocator *alloc) {
  b->alloc = *alloc;
  b->count = 0;
  b->points = static_cast<GPortPathPoint *>(GPortAlloc(alloc, 40 * sizeof(GPortPathPoint)));
  // After a failed allocation the capacity is 0, and a later append then tries again with 40
  // points.
  b->capacity = b->points ? 40 : 0;
  return b->points != nullptr;
}

void GPortPointBufferRelease(GPortPointBuffer *b) {
  GPortFree(&b->alloc, b->points);
  b->points = nullptr;
  b->count = b->capacity = 0;
}

DevBool GPortPointBufferAppend(GPortPointBuffer *b, QSFixed x, QSFixed y, QSInt32 kind) {
  if (b->count >= b->capacity) {
    if (b->capacity >= GPortPointBufferMax) return 0;
    QSInt32 cap = b->capacity ? 2 * b->capacity : 40;
    if (cap > GPortPointBufferMax) cap = GPortPointBufferMax;
    // The new array is filled before the old one is freed, so a failure leaves the stored points
    // intact. After growth, pointers previously obtained into the array are stale.
    void *fresh = GPortAlloc(&b->alloc, static_cast<size_t>(cap) * sizeof(GPortPathPoint));
    if (fresh == nullptr) return 0;
    if (b->count) std::memcpy(fresh, b->points, static_cast<size_t>(b->count) * sizeof(GPortPathPoint));
    GPortFree(&b->alloc, b->points);
    b->points = static_cast<GPortPathPoint *>(fresh);
    b->capacity = cap;
  }
  b->points[b->count++] = {x, y, kind};
  return 1;
}

void GPortPointBufferTruncate(GPortPointBuffer *b, QSInt32 count) {
  if (count < 0 || count > b->count) return;
  b->count = count;
  // Gives memory back after a large path: a capacity of 320 with 30 points left shrinks to 50,
  // while 160 is kept. The gap between the two thresholds avoids reallocating on each small path.
  if (b->capacity > 200 && count <= 50) {
    void *small = GPortAlloc(&b->alloc, 50 * sizeof(GPortPathPoint));
    if (small == nullptr) return;  // keep the large array
    if (count) std::memcpy(small, b->points, static_cast<size_t>(count) * sizeof(GPortPathPoint));
    GPortFree(&b->alloc, b->points);
    b->points = static_cast<GPortPathPoint *>(small);
    b->capacity = 50;
  }
}

void GPortPathBuilderAttach(GPortPathBuilder *pb, GPortPointBuffer *buffer) {
  std::memset(pb, 0, sizeof *pb);
  DevMatrixSetIdentity(&pb->matrix);
  pb->buffer = buffer;
  // The builder begins at the current end of the buffer, so points that are already there stay out
  // of its path.
  pb->attachCount = pb->start = buffer->count;
  pb->valid = 1;
  // One step less than a full device unit in 16.16; the curve code uses it to recognise straight
  // curves.
  pb->tolerance = 0xFFFF;
}

void GPortPathBuilderCopy(GPortPathBuilder *child, const GPortPathBuilder *parent) {
  *child = *parent;
  // The child keeps the parent's start and so sees the parent's path as its own beginning, but its
  // cut-back mark is the current end. Release the child before the parent appends again, or those
  // points are cut off with the child's.
  child->attachCount = parent->buffer->count;
  child->parent = const_cast<GPortPathBuilder *>(parent);
}

void GPortPathBuilderRelease(GPortPathBuilder *pb) {
  if (pb->buffer) GPortPointBufferTruncate(pb->buffer, pb->attachCount);
}

void GPortPathBuilderNewPath(GPortPathBuilder *pb) {
  // Cuts to the attach mark rather than to start, so a copied builder leaves its parent's points
  // in place.
  GPortPointBufferTruncate(pb->buffer, pb->attachCount);
  pb->start = pb->attachCount;
  pb->floatMode = 0;
  pb->valid = 1;
}

// Points already added are in device space and do not move; only the cached inverse has to be
// dropped.
void GPortPathBuilderSetMatrix(GPortPathBuilder *pb, const DevMatrix *m) {
  pb->matrix = *m;
  pb->inverseValid = 0;
}

void GPortPathBuilderConcat(GPortPathBuilder *pb, const DevMatrix *m) {
  DevMatrix r = *m;
  // m x current: a point goes through m first, then the current matrix.
  DevMatrix cur = pb->matrix;
  DevMatrixConcat(&cur, &r);
  pb->matrix = cur;
  pb->inverseValid = 0;
}

// Computed on first use and kept until the matrix changes. A matrix that cannot be inverted gives
// null and is tried again on the next call.
const DevMatrix *GPortPathBuilderInverse(GPortPathBuilder *pb) {
  if (!pb->inverseValid) {
    pb->inverse = pb->matrix;
    if (!DevMatrixInvert(&pb->inverse)) return nullptr;
    pb->inverseValid = 1;
  }
  return &pb->inverse;
}

DevBool GPortPathMoveTo(GPortPathBuilder *pb, const GPortPoint *p) {
  // A move needs no current point, so it checks only the flag and can start an empty path.
  if (!pb->valid) return 0;
  GPortPoint t = *p;
  if (DevMatrixTransform(&pb->matrix, &t, 0)) return moveDevice(pb, toDouble(t.x), toDouble(t.y));
  double x, y;
  transformDouble(pb, p, &x, &y);
  return moveDevice(pb, x, y);
}

DevBool GPortPathMoveToRelative(GPortPathBuilder *pb, const GPortPoint *delta) {
  if (!segmentAllowed(pb)) return 0;
  GPortPoint v = *delta;
  // The delta is transformed as a vector (last argument 1) and added to the current device point.
  // This shortcut is used only when the sum stays in range.
  if (!pb->floatMode && DevMatrixTransform(&pb->matrix, &v, 1)) {
    const double x = pb->curX + toDouble(v.x), y = pb->curY + toDouble(v.y);
    if (!outside(x, y)) return moveDevice(pb, x, y);
  }
  // Back to user space, add the delta there, and transform the sum.
  const DevMatrix *inv = GPortPathBuilderInverse(pb);
  if (inv == nullptr) {
    pb->valid = 0;
    return 0;
  }
  double ux = pb->curX, uy = pb->curY;
  DevMatrixTransformDouble(inv, &ux, &uy, 0);
  ux += toDouble(delta->x), uy += toDouble(delta->y);
  DevMatrixTransformDouble(&pb->matrix, &ux, &uy, 0);
  return moveDevice(pb, ux, uy);
}

DevBool GPortPathLineTo(GPortPathBuilder *pb, const GPortPoint *p) {
  if (!segmentAllowed(pb)) return 0;
  GPortPoint t = *p;
  if (!pb->floatMode && DevMatrixTransform(&pb->matrix, &t, 0)) {
    if (!add(pb, t.x, t.y, GPortPathLine)) return 0;
    setCurrent(pb, toDouble(t.x), toDouble(t.y));
    return 1;
  }
  double x, y;
  transformDouble(pb, p, &x, &y);
  return floatLine(pb, x, y);
}

DevBool GPortPathCurveTo(GPortPathBuilder *pb, const GPortPoint *c1, const GPortPoint *c2, const GPortPoint *end) {
  if (!segmentAllowed(pb)) return 0;
  GPortPoint t[3] = {*c1, *c2, *end};
  const bool fits = !pb->floatMode && DevMatrixTransform(&pb->matrix, &t[0], 0) &&
                    DevMatrixTransform(&pb->matrix, &t[1], 0) && DevMatrixTransform(&pb->matrix, &t[2], 0);
  if (fits) {
    const QSFixed x0 = toFixed(pb->curX), y0 = toFixed(pb->curY), tol = pb->tolerance;
    // A curve whose control points lie within the tolerance of their end points is stored as one
    // line. An offset of 0.5 is 32768 and passes; a full unit, 65536, does not. The difference is
    // taken in 64 bits so that it cannot overflow.
    auto near = [tol](QSFixed a, QSFixed b) { return std::llabs(static_cast<long long>(a) - b) <= tol; };
    if (near(x0, t[0].x) && near(y0, t[0].y) && near(t[1].x, t[2].x) && near(t[1].y, t[2].y)) {
      if (!add(pb, t[2].x, t[2].y, GPortPathLine)) return 0;
    } else {
      for (const GPortPoint &q : t)
        if (!add(pb, q.x, q.y, GPortPathCurve)) return 0;
    }
    setCurrent(pb, toDouble(t[2].x), toDouble(t[2].y));
    return 1;
  }
  // Starts again from the untouched arguments, because t may be only partly transformed when one
  // of the fixed-point steps failed.
  double c[8] = {pb->curX, pb->curY};
  transformDouble(pb, c1, &c[2], &c[3]);
  transformDouble(pb, c2, &c[4], &c[5]);
  transformDouble(pb, end, &c[6], &c[7]);
  return floatCurve(pb, c);
}

DevBool GPortPathCurveToV(GPortPathBuilder *pb, const GPortPoint *c2, const GPortPoint *end) {
  if (!segmentAllowed(pb)) return 0;
  // The first control point is the current point, taken back to user space.
  const DevMatrix *inv = GPortPathBuilderInverse(pb);
  if (inv == nullptr) return GPortPathLineTo(pb, end);
  double ux = pb->curX, uy = pb->curY;
  DevMatrixTransformDouble(inv, &ux, &uy, 0);
  const GPortPoint c1 = {toFixed(ux), toFixed(uy)};
  // User coordinates may exceed the device limit that toFixed clamps to. With a scale of 0.5,
  // device x = 10000 is user x = 20000, which would become 16383; below 32767 the value still fits
  // in 16.16 and is converted unclamped.
  if (std::fabs(ux) < 32767 && std::fabs(uy) < 32767) {
    const GPortPoint exact = {static_cast<QSFixed>(ux * 65536.0), static_cast<QSFixed>(uy * 65536.0)};
    return GPortPathCurveTo(pb, &exact, c2, end);
  }
  return GPortPathCurveTo(pb, &c1, c2, end);
}

DevBool GPortPathClosePath(GPortPathBuilder *pb) {
  if (!pb->valid) return 0;
  if (empty(pb)) return 1;
  // The closing edge may cross the limits, so it is first added as an explicit line with its
  // crossings; the close point then follows at the clamped start.
  if (pb->floatMode || outside(pb->startX, pb->startY)) {
    if (!floatLine(pb, pb->startX, pb->startY)) return 0;
  }
  if (!add(pb, toFixed(pb->startX), toFixed(pb->startY), GPortPathClose)) return 0;
  setCurrent(pb, pb->startX, pb->startY);
  return 1;
}

// Takes a point that is already in device space, past the matrix, and starts a subpath there;
// consecutive calls collapse into the last point.
DevBool GPortPathAddDevicePoint(GPortPathBuilder *pb, QSFixed x, QSFixed y) {
  if (!pb->valid) return 0;
  return moveDevice(pb, toDouble(x), toDouble(y));
}

QSInt32 GPortPathCount(const GPortPathBuilder *pb) { return pb->buffer->count - pb->start; }
// Points into the shared array, so the result holds only until a builder on this buffer appends or
// cuts back.
const GPortPathPoint *GPortPathPoints(const GPortPathBuilder *pb) { return pb->buffer->points + pb->start; }

DevBool GPortPathLastPoint(const GPortPathBuilder *pb, GPortPathPoint *out) {
  if (empty(pb)) return 0;
  *out = *last(pb);
  return 1;
}
