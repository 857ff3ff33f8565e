// Dashes and the stroke region: paths cut into dashes, outlined and filled with the non-zero rule.
#include "dev_stroke.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dev_fixed.h"
#include "dev_memory.h"
#include "dev_scan.h"

namespace {

// Cuts a device-space path into dashes measured in user space and turns the result into outline
// pieces or a region. setup prepares the pattern and Dasher walks the path with it. strokeOutline
// then sends the pieces through a Stroker to the caller's consumer, or, for thin dashed lines,
// straight to that consumer. strokeRegion collects the pieces and scan-converts them, while a thin
// undashed path is scanned as it stands. A consumer that answers 0 stops the walk, and the failure
// is passed back up.
constexpr QSInt32 kDashStartsSubpath = 6;  // internal kind between dasher and stroker
// Cuts are counted over the whole path, not per subpath, so a tiny pattern on a very long path
// fails instead of running on.
constexpr long kMaxCuts = 16 * 1024 * 1024;

// The pattern together with a position in it: entry is the current length, remaining the
// user-space part of it still to go, and on tells whether it is drawn. Copying the struct copies
// the position too.
struct DashSetup {
  DevVector<double> lengths;
  double period = 0;
  size_t entry = 0;
  double remaining = 0;
  bool on = true;
  explicit DashSetup(const GPortAllocator *alloc) : lengths(DevAllocator<double>(alloc)) {}
};

// Lengths in user space; under a 16.16 matrix a length shorter than half a
// device pixel is replaced by half a pixel, the difference carried on.
bool setup(const StrokeStyle *st, const DevMatrix *m, DashSetup *d) {
  if (st->dashCount <= 0 || st->dashes == nullptr) return false;
  d->lengths.clear();
  const double s = DevMatrixMaxScale(m);
  double carry = 0;
  for (QSInt32 i = 0; i < st->dashCount; ++i) {
    double len = st->dashes[i] / 65536.0;
    if (len < 0) len = 0;
    if (!DevMatrixIsFloat(m) && s > 0) {
      // At scale 1, lengths 0.25 and 3 become 0.5 and 2.75: the first is raised by 0.25 and the
      // second gives it back, so the sum stays 3.25.
      if ((len - carry) * s * 65536.0 > 0x7FFF) {
        len -= carry;
        carry = 0;
      } else {
        const double half = 0x8000 / (s * 65536.0);
        carry = half - len;
        len = half;
      }
    }
    d->lengths.push_back(len);
  }
  double period = 0;
  for (double l : d->lengths) period += l;
  // An odd list needs two passes before on and off repeat: a single length 3 means 3 on, 3 off, so
  // the period is 6.
  if (d->lengths.size() % 2) period *= 2;
  // The negated test also catches NaN. A pattern of zero lengths must fail here, since it would
  // use up no length in Dasher::line and fmod could not take it as a divisor.
  if (!(period > 0) || !std::isfinite(period)) return false;
  d->period = period;
  const size_t n = d->lengths.size();
  double p = st->dashPhase / 65536.0;
  // A negative phase counts back from the end of the period: with period 5, -1 starts at 4. A
  // phase of -5 gives 5, which the next line brings back to 0.
  p = p >= 0 ? std::fmod(p, period) : period - std::fmod(-p, period);
  if (p >= period) p = 0;
  size_t entry = 0;
  bool on = true;
  double at = 0;
  // An odd count repeats the pattern with on and off swapped.
  for (size_t k = 0; k < 2 * n; ++k) {
    const double len = d->lengths[entry];
    if (at + len > p) break;
    at += len;
    entry = (entry + 1) % n;
    on = !on;
  }
  d->entry = entry;
  d->on = on;
  // With the single length 3 and phase 4, one entry is passed, so at is 3, the pattern is off and
  // 2 units of the gap remain.
  d->remaining = d->lengths[entry] - (p - at);
  return true;
}

// init is filled once and cur is the running position, so dashes run on across the corners of a
// subpath but start afresh at the next move. Points are in device space and lengths in user space,
// so inv must be set before the first line is measured.
struct Dasher {
  DashSetup init;
  DashSetup cur;
  double inv[6], fwd[6];
  GPortPathConsumer out = nullptr;
  void *outData = nullptr;
  bool toStroker = false;
  // Start of the subpath and last point reached. They stay doubles so that the truncation in
  // toFixed does not add up from cut to cut.
  double sx = 0, sy = 0, px = 0, py = 0;  // device
  bool startedOn = false, open = false;
  // Thin lines: a dash that begins at a cut waits for its first length, so
  // that one cut exactly at the end of a subpath leaves no dash of length
  // 0 (which a thin line would still draw as a pixel past the end).
  bool pending = false;
  double qx = 0, qy = 0;
  long cuts = 0;

  explicit Dasher(const GPortAllocator *alloc) : init(alloc), cur(alloc) {}

  static QSFixed toFixed(double v) { return static_cast<QSFixed>(v * 65536.0); }
  bool emit(double x, double y, QSInt32 kind) {
    const GPortPathPoint p = {toFixed(x), toFixed(y), kind};
    return out(outData, &p) != 0;
  }
  // keepEmpty: a dash of the pattern that is cut to nothing is still drawn
  // (a dot); only the piece at the end of a segment waits.
  bool emitLine(double x, double y, bool keepEmpty) {
    if (pending) {
      // Compared after conversion, because two points that differ only below 1/65536 reach the
      // consumer as the same point.
      if (!keepEmpty && toFixed(x) == toFixed(qx) && toFixed(y) == toFixed(qy)) return true;
      pending = false;
      if (!emit(qx, qy, GPortPathMove)) return false;
    }
    return emit(x, y, GPortPathLine);
  }
  // Takes a difference of two points, so the translation in inv[4] and inv[5] is left out. Under a
  // scale of 2, 10 device pixels measure 5 user units.
  double userLength(double dx, double dy) const {
    const double ux = inv[0] * dx + inv[2] * dy, uy = inv[1] * dx + inv[3] * dy;
    return std::hypot(ux, uy);
  }
  bool move(double x, double y) {
    cur = init;
    pending = false;
    sx = px = x, sy = py = y;
    startedOn = cur.on;
    open = true;
    // If the pattern starts in a gap nothing is emitted here; the first cut in line() begins the
    // first dash.
    if (cur.on) return emit(x, y, toStroker ? kDashStartsSubpath : GPortPathMove);
    return true;
  }
  bool line(double x, double y) {
    if (!open) return move(x, y);
    double len = userLength(x - px, y - py);
    if (!std::isfinite(len)) return false;
    const size_t n = cur.lengths.size();
    // With 3 on, 2 off, a line of 10 units is cut at 3, 5, 8 and 10. Because of the >=, the cut at
    // 10 belongs to this line and switches the pattern on with no length left; the next line then
    // starts with a full 3.
    while (len >= cur.remaining) {
      if (++cuts > kMaxCuts) return false;
      // Length and remaining can both be 0 when the pattern holds a zero entry; t = 1 avoids
      // dividing 0 by 0.
      const double t = len > 0 ? cur.remaining / len : 1;
      const double cx = px + (x - px) * t, cy = py + (y - py) * t;
      if (cur.on) {
        if (!emitLine(cx, cy, true)) return false;
      } else if (toStroker) {
        if (!emit(cx, cy, GPortPathDashStart)) return false;
      } else {
        pending = true, qx = cx, qy = cy;
      }
      cur.on = !cur.on;
      len -= cur.remaining;
      px = cx, py = cy;
      cur.entry = (cur.entry + 1) % n;
      cur.remaining = cur.lengths[cur.entry];
    }
    cur.remaining -= len;
    px = x, py = y;
    if (cur.on) return emitLine(x, y, false);
    return true;
  }
  bool close() {
    if (!open) return true;
    if (!line(sx, sy)) return false;
    // The loop is drawn on both sides of its start point, so the stroker is told that the last
    // dash meets the first. If either side is a gap, the ends stay apart.
    if (toStroker && startedOn && cur.on && !emit(sx, sy, GPortPathDashJoin)) return false;
    return true;
  }
  // Curves are measured as flat pieces.
  bool curve(const double c[8], int depth) {
    // Each cross product is a control point's distance from the chord times the chord's length, so
    // the test below asks that the two distances add up to at most 0.1 pixel.
    const double d1 = std::fabs((c[2] - c[0]) * (c[7] - c[1]) - (c[3] - c[1]) * (c[6] - c[0]));
    const double d2 = std::fabs((c[4] - c[0]) * (c[7] - c[1]) - (c[5] - c[1]) * (c[6] - c[0]));
    const double chord = std::hypot(c[6] - c[0], c[7] - c[1]);
    // The depth limit holds one curve to 4096 lines at most.
    if (depth >= 12 || (d1 + d2) <= 0.1 * std::max(chord, 1e-9)) return line(c[6], c[7]);
    double l[8], r[8];
    for (int k = 0; k < 2; ++k) {
      const double ab = (c[k] + c[2 + k]) / 2, bc = (c[2 + k] + c[4 + k]) / 2, cd = (c[4 + k] + c[6 + k]) / 2;
      const double abc = (ab + bc) / 2, bcd = (bc + cd) / 2, m = (abc + bcd) / 2;
      l[k] = c[k], l[2 + k] = ab, l[4 + k] = abc, l[6 + k] = m;
      r[k] = m, r[2 + k] = bcd, r[4 + k] = cd, r[6 + k] = c[6 + k];
    }
    // The left half must go first, since line() continues from the point the previous piece
    // reached.
    return curve(l, depth + 1) && curve(r, depth + 1);
  }
};

bool dashPath(Dasher *d, const GPortPathPoint *pts, QSInt32 count) {
  for (QSInt32 i = 0; i < count; ++i) {
    const GPortPathPoint &p = pts[i];
    const double x = p.x / 65536.0, y = p.y / 65536.0;
    bool ok = true;
    switch (p.kind) {
      case GPortPathMove: ok = d->move(x, y); break;
      case GPortPathCurve:
        // A curve is three points in a row of the curve kind, starting from the current point. A
        // curve point without its two followers is taken as a line.
        if (i + 2 < count && pts[i + 1].kind == GPortPathCurve && pts[i + 2].kind == GPortPathCurve) {
          const double c[8] = {d->px,
                               d->py,
                               x,
                               y,
                               pts[i + 1].x / 65536.0,
                               pts[i + 1].y / 65536.0,
                               pts[i + 2].x / 65536.0,
                               pts[i + 2].y / 65536.0};
          ok = d->curve(c, 0);
          i += 2;
          break;
        }
        ok = d->line(x, y);
        break;
      case GPortPathClose: ok = d->close(); break;
      default: ok = d->line(x, y); break;
    }
    if (!ok) return false;
  }
  return true;
}

struct Collector {
  DevVector<GPortPathPoint> pts;
  bool full = false;
};

// Answering 0 at the size limit makes the whole stroke fail rather than yield a cut-off outline.
DevBool collect(void *data, const GPortPathPoint *p) {
  Collector *c = static_cast<Collector *>(data);
  if (c->pts.size() >= GPortPointBufferMax) {
    c->full = true;
    return 0;
  }
  c->pts.push_back(*p);
  return 1;
}

// The stroker's sink gets point and code separately; this carries the consumer that wants them as
// one path point.
struct SinkTarget {
  GPortPathConsumer out;
  void *data;
};

DevBool sinkToConsumer(void *data, const GPortPoint *p, QSInt32 code) {
  const SinkTarget *t = static_cast<const SinkTarget *>(data);
  const GPortPathPoint q = {p->x, p->y, code};
  return t->out(t->data, &q);
}

DevBool feedStroker(void *data, const GPortPathPoint *p) { return StrokerElement(static_cast<Stroker *>(data), p); }

// The outline pieces of the stroke handed to `out`; thin dashed lines give
// their dashes' centre lines instead, for a one-pixel drawing.
bool strokeOutline(const StrokeStyle *st, const DevMatrix *m, const GPortPathPoint *pts, QSInt32 count,
                   const QSDevRect *box, bool thin, const GPortAllocator *alloc, GPortPathConsumer out, void *outData) {
  const bool dashed = DevStrokeNeedsDash(st, m) != 0;
  DevMatrix inv = *m;
  if (!DevMatrixInvert(&inv)) return false;
  SinkTarget target = {out, outData};
  Stroker *stroker = nullptr;
  // Holds a reference to the pointer, not its value, so it destroys the stroker created further
  // down on whichever return is taken.
  struct Guard {
    Stroker *&s;
    ~Guard() { StrokerDestroy(s); }
  } guard{stroker};
  if (!thin) {
    stroker = StrokerCreate(alloc);
    if (stroker == nullptr) return false;
    StrokeParams prm = {};
    prm.lineWidth = st->lineWidth;
    prm.lineCap = st->lineCap;
    prm.lineJoin = st->lineJoin;
    prm.miterLimit = st->miterLimit;
    prm.userToDevice = *m;
    prm.deviceToUser = inv;
    prm.strokeAdjust = st->strokeAdjust;
    prm.cull = 1;
    prm.clipBounds = *box;
    prm.tolerance = 0x4000;
    prm.sink = sinkToConsumer;
    prm.sinkData = &target;
    StrokerBegin(stroker, &prm);
  }
  bool ok;
  if (dashed) {
    Dasher d(alloc);
    // Can fail although dashing was asked for: under a float matrix DevStrokeNeedsDash accepts
    // lengths that are all zero.
    if (!setup(st, m, &d.init)) return false;
    DevMatrixGetDouble(&inv, d.inv);
    DevMatrixGetDouble(m, d.fwd);
    d.toStroker = !thin;
    d.out = thin ? out : feedStroker;
    d.outData = thin ? outData : static_cast<void *>(stroker);
    ok = dashPath(&d, pts, count);
  } else {
    ok = true;
    // The stroker exists here: strokeRegion handles thin undashed paths itself, and
    // DevStrokeOutline passes thin as false.
    for (QSInt32 i = 0; i < count && ok; ++i) ok = StrokerElement(stroker, &pts[i]) != 0;
  }
  if (ok && stroker) ok = StrokerEnd(stroker) != 0;
  return ok;
}

bool strokeRegion(const StrokeStyle *st, const DevMatrix *m, const GPortPathPoint *pts, QSInt32 count,
                  const QSDevRect *box, GPortRegion **target, const GPortAllocator *alloc) {
  // A move at the very end starts a subpath with nothing in it, so it is dropped.
  if (count > 0 && pts[count - 1].kind == GPortPathMove) --count;
  const bool thin = DevStrokeIsThin(st, m) != 0;
  if (thin && !DevStrokeNeedsDash(st, m)) return DevScanConvert(pts, count, 0, 1, box, target, alloc) != 0;
  Collector outline{DevVector<GPortPathPoint>(DevAllocator<GPortPathPoint>(alloc))};
  if (!strokeOutline(st, m, pts, count, box, thin, alloc, collect, &outline)) return false;
  return DevScanConvert(outline.pts.data(), static_cast<QSInt32>(outline.pts.size()), 0, thin ? 1 : 0, box, target,
                        alloc) != 0;
}

}  // namespace

extern "C" {

// Thin means that both transformed components stay below 1.5 pixels (98304 in 16.16). At scale 1 a
// width of 1 is thin and 1.5 is not; a negative width counts as 0.
DevBool DevStrokeIsThin(const StrokeStyle *st, const DevMatrix *m) {
  double wx = std::max<QSFixed>(st->lineWidth, 0) / 65536.0, wy = wx;
  DevMatrixTransformDouble(m, &wx, &wy, 1);
  return std::fabs(wx) * 65536.0 <= 98303 && std::fabs(wy) * 65536.0 <= 98303;
}

DevBool DevStrokeNeedsDash(const StrokeStyle *st, const DevMatrix *m) {
  if (st->dashCount <= 0 || st->dashes == nullptr) return 0;
  if (DevMatrixIsFloat(m)) return 1;
  // Square caps lengthen each dash by half the line width at both ends, so gaps no longer than the
  // width close up. With width 4 and dashes 3 3, the caps cover 4 units of a 3-unit gap, and a
  // solid line looks the same.
  if (st->lineCap == StrokeCapSquare) {
    bool allShort = true;
    for (QSInt32 i = 0; i < st->dashCount; ++i)
      if (st->dashes[i] > st->lineWidth) allShort = false;
    if (allShort) return 0;
  }
  // If no length reaches one device pixel, the line is drawn solid: 0.5 at scale 1 is not dashed,
  // but at scale 3 it is.
  const double s = DevMatrixMaxScale(m);
  for (QSInt32 i = 0; i < st->dashCount; ++i)
    if (st->dashes[i] / 65536.0 * s >= 1.0) return 1;
  return 0;
}

// Writes at most max lengths but returns the full count, so a result above max means the list was
// cut. Returns 0 when setup finds no usable pattern, and then writes nothing.
QSInt32 DevDashLengths(const StrokeStyle *style, const DevMatrix *matrix, double *out, QSInt32 max, double *phaseOut) {
  QSInt32 n = 0;
  DevTry([&] {
    DashSetup d(GPortLibraryAllocator());
    if (!setup(style, matrix, &d)) return false;
    for (size_t i = 0; i < d.lengths.size() && static_cast<QSInt32>(i) < max; ++i) out[i] = d.lengths[i];
    if (phaseOut) {
      // How far into the period the pattern starts.
      double at = 0;
      for (size_t i = 0; i < d.entry; ++i) at += d.lengths[i];
      if (!d.on && d.lengths.size() % 2) at += d.period / 2;
      *phaseOut = at + d.lengths[d.entry] - d.remaining;
    }
    n = static_cast<QSInt32>(d.lengths.size());
    return true;
  });
  return n;
}

DevBool DevStrokeOutline(const StrokeStyle *style, const DevMatrix *matrix, const GPortPathPoint *points, QSInt32 count,
                         const QSDevRect *box, const GPortAllocator *alloc, GPortPathConsumer sink, void *data) {
  if (count > 0 && points[count - 1].kind == GPortPathMove) --count;
  // The sink may already have received pieces when this answers 0, so the caller has to discard
  // them.
  return DevTry([&] { return strokeOutline(style, matrix, points, count, box, false, alloc, sink, data); }) ? 1 : 0;
}

DevBool DevStrokeRegion(const StrokeStyle *style, const DevMatrix *matrix, const GPortPathPoint *points, QSInt32 count,
                        const QSDevRect *box, GPortRegion **target, const GPortAllocator *alloc) {
  const bool ok = DevTry([&] { return strokeRegion(style, matrix, points, count, box, target, alloc); });
  // After a failure the caller finds an empty region instead of a stale or partial one; *target
  // stays null only if a new region cannot be had.
  if (!ok) {
    if (*target == nullptr) *target = GPortRegionNew(alloc, GPortRegionMinBlock);
    if (*target != nullptr) GPortRegionSetEmpty(*target);
  }
  return ok ? 1 : 0;
}

}  // extern "C"
