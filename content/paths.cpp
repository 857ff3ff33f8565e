// Painting of recorded paths: the "%path" action measures the path's box,
// culls what misses the clip, sets the paint colour and replays the
// segments into the port for filling, stroking and clipping.
#include "resource_cache_priv.h"

#include <cstdint>

#include "gport.h"
#include "qs_error.h"

namespace {

// Sums of recorded values that may pass the 16.16 range saturate.
QSFixed Sat(int64_t v) { return v > 0x7FFFFFFF ? 0x7FFFFFFF : v < INT32_MIN ? INT32_MIN : (QSFixed)v; }

// Both pointers lead into the machine's own item storage. The header is writable because ActPath
// stores the measured box back into its first 8 bytes; flags sit at byte 8, the length at byte 10
// and the segments from byte 12.
struct PathRecord {
  unsigned char *header;  // box (4 x 16 bits), flags, segment length
  const unsigned char *segments;
  QSUns16 flags;
  QSUns16 length;
};

bool ReadRecord(PDContentMachine m, QSUns16 offset, PathRecord *r) {
  auto *h = static_cast<unsigned char *>(PDContentMachineItemAt(m, offset, 12));
  if (!h) return false;
  std::memcpy(&r->flags, h + 8, 2);
  std::memcpy(&r->length, h + 10, 2);
  auto *seg = static_cast<const unsigned char *>(PDContentMachineItemAt(m, (QSUns16)(offset + 12), r->length));
  // A path without segments is valid, so a null pointer is a failure only when the length says
  // there should be data.
  if (!seg && r->length) return false;
  r->header = h;
  r->segments = seg;
  return true;
}

// Gives the box as last stored, which is current only if ActPath has measured the path under
// PDPlayStoreBoxes.
QSDevRect BoxOf(const PathRecord &r) {
  QSDevRect b;
  std::memcpy(&b, r.header, 8);
  return b;
}

// Calls f(row, operands) for each recorded segment.
template <class F>
void EachSegment(const PathRecord &r, F &&f) {
  // Each segment is a 2-byte row followed by 4 bytes per operand, so one with two operands moves
  // the position on by 10. The values are copied out with memcpy because they need not be aligned.
  for (QSUns32 at = 0; at + 2 <= r.length;) {
    QSInt16 row;
    std::memcpy(&row, r.segments + at, 2);
    const PDContentOperator *op = PDContentOperatorRow(row);
    if (!op) return;
    QSFixed v[6] = {};
    // A segment whose operands would run past the record ends the walk. Those before it have
    // already been passed to f, so callers see a shortened path and no error.
    if (at + 2 + 4u * (QSUns32)op->count > r.length || op->count > 6) return;
    std::memcpy(v, r.segments + at + 2, 4 * (size_t)op->count);
    f(row, v);
    at += 2u + 4u * (QSUns32)op->count;
  }
}

// The device box of the path, grown for the line width.
QSDevRect MeasureBox(PDContentMachine m, const PathRecord &r) {
  // The box starts inside out, so the first point replaces all four sides. If left is still
  // greater than right afterwards, no point was added.
  QSFixedRect box{0x7FFFFFFE, -0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFE};
  auto add = [&](QSFixed x, QSFixed y) {
    if (x < box.left) box.left = x;
    if (x > box.right) box.right = x;
    if (y > box.top) box.top = y;
    if (y < box.bottom) box.bottom = y;
  };
  EachSegment(r, [&](QSInt16 row, const QSFixed *v) {
    if (row == PDOp_re) {
      add(v[0], v[1]);
      add(Sat((int64_t)v[0] + v[2]), Sat((int64_t)v[1] + v[3]));
      return;
    }
    const PDContentOperator *op = PDContentOperatorRow(row);
    // Operands are taken as x, y pairs, so the control points of curves count too. The box may be
    // larger than the curve but does not cut it.
    for (QSInt32 i = 0; i + 1 < op->count; i += 2) add(v[i], v[i + 1]);
  });
  if (box.left > box.right) return QSDevRect{0, 0, 0, 0};
  QSFixed w = m->gstate->lineWidth;
  // 92682 is the square root of 2 in 16.16, so the box grows by half the line width times 1.414: a
  // width of 2.0 gives about 1.414 units on each side. A width of zero or less still gets 0.25.
  // The growth is made in user space, before the matrix, and applies to fills and clips as well as
  // strokes.
  QSFixed d = w <= 0 ? 0x4000 : QSFixedMultiply(w / 2, 92682);
  box.left = Sat((int64_t)box.left - d), box.bottom = Sat((int64_t)box.bottom - d);
  box.right = Sat((int64_t)box.right + d), box.top = Sat((int64_t)box.top + d);
  if (!QSFixedMatrixIsIdentity(&m->gstate->ctm)) QSFixedMatrixTransformRect(&box, &m->gstate->ctm, &box);
  QSDevRect dev;
  QSFixedRectToDevRect(&box, &dev);
  return dev;
}

// Only the part of the box inside the update rectangle joins the damage; a box wholly outside
// leaves it unchanged.
void AddDamage(PDContentMachine m, const QSDevRect &box) {
  QSDevRect hit;
  if (QSDevRectIntersect(&box, &m->gstate->update, &hit)) QSDevRectUnion(&m->damage, &hit, &m->damage);
}

// Builds the port's current path from nothing. ActPath calls it again before each fill, stroke or
// clip, so none of them depends on what the one before left in the port.
void Replay(PDContentMachine m, const PathRecord &r) {
  GPort *port = static_cast<GPort *>(m->port);
  GPortNewPath(port);
  EachSegment(r, [&](QSInt16 row, const QSFixed *v) {
    GPortPoint p[3] = {{v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}};
    switch (row) {
      case PDOp_m: GPortMoveTo(port, &p[0]); break;
      case PDOp_l: GPortLineTo(port, &p[0]); break;
      case PDOp_c: GPortCurveTo(port, &p[0], &p[1], &p[2]); break;
      case PDOp_v: GPortCurveToV(port, &p[0], &p[1]); break;
      // The y operator's second control point is its end point, so p[1] is passed twice. For v the
      // first control point is the current point, which the port supplies.
      case PDOp_y: GPortCurveTo(port, &p[0], &p[1], &p[1]); break;
      case PDOp_h: GPortClosePath(port); break;
      case PDOp_re: {
        // The corners follow the order of the re operator: 10 20 30 40 gives (10,20), (40,20),
        // (40,60), (10,60). A negative width or height is kept as it is, which preserves the
        // direction that winding fills depend on.
        QSFixed x1 = Sat((int64_t)v[0] + v[2]), y1 = Sat((int64_t)v[1] + v[3]);
        GPortPoint c[3] = {{x1, v[1]}, {x1, y1}, {v[0], y1}};
        GPortMoveTo(port, &p[0]);
        for (const GPortPoint &q : c) GPortLineTo(port, &q);
        GPortClosePath(port);
        break;
      }
      default: break;
    }
  });
  if (r.flags & PDPathClose) GPortClosePath(port);
}

// ---- Rectangles, fast paths and the background erase ----

struct Segment {
  QSInt16 row;
  QSFixed v[4];
};

// The segments as painted: the record's close flag counts as a final h.
// False when there are more than `max`.
bool SegmentsOf(const PathRecord &r, Segment *out, int max, int *count) {
  int n = 0;
  EachSegment(r, [&](QSInt16 row, const QSFixed *v) {
    if (n < max) {
      out[n].row = row;
      std::memcpy(out[n].v, v, sizeof out[n].v);
    }
    // Counting goes on past max, so *count is the full number while out holds only the first max
    // segments. Only four operands are kept, enough for m, l and re but not for a whole curve.
    ++n;
  });
  if (r.flags & PDPathClose) {
    if (n < max) out[n].row = PDOp_h;
    ++n;
  }
  *count = n;
  return n <= max;
}

// An axis-parallel rectangle drawn as re, or as m and three or four l
// closed; its user-space bounds.
bool RectangleOf(const PathRecord &r, QSFixedRect *out) {
  // Six entries hold the longest accepted form, m l l l l h; a longer path makes SegmentsOf return
  // false.
  Segment s[6];
  int n = 0;
  if (!SegmentsOf(r, s, 6, &n) || n == 0) return false;
  if (s[0].row == PDOp_re) {
    if (n > 2 || (n == 2 && s[1].row != PDOp_h)) return false;
    // Negative sizes are put in order: 10 10 -5 20 gives left 5, right 10, bottom 10 and top 30.
    QSFixed x0 = s[0].v[0], y0 = s[0].v[1], x1 = Sat((int64_t)x0 + s[0].v[2]), y1 = Sat((int64_t)y0 + s[0].v[3]);
    *out = QSFixedRect{x0 < x1 ? x0 : x1, y0 > y1 ? y0 : y1, x0 > x1 ? x0 : x1, y0 < y1 ? y0 : y1};
    return true;
  }
  // At least five segments are needed, which also ensures that the entries read below have been
  // filled in.
  if (s[0].row != PDOp_m || n < 5) return false;
  for (int i = 1; i < 4; ++i)
    if (s[i].row != PDOp_l) return false;
  // m l l l h; m l l l l; m l l l l h. The fourth l returns to the start.
  if (n == 5 && s[4].row != PDOp_h && s[4].row != PDOp_l) return false;
  if (n == 6 && (s[4].row != PDOp_l || s[5].row != PDOp_h)) return false;
  if (s[4].row == PDOp_l && (s[4].v[0] != s[0].v[0] || s[4].v[1] != s[0].v[1])) return false;
  QSFixed x[4], y[4];
  for (int i = 0; i < 4; ++i) x[i] = s[i].v[0], y[i] = s[i].v[1];
  // The first edge decides the direction, and the other corners must then turn in step: (0,0),
  // (10,0), (10,5), (0,5) passes as horizontal. A first edge of no length is neither and is
  // refused.
  bool horizontal = y[1] == y[0] && x[1] != x[0], vertical = x[1] == x[0] && y[1] != y[0];
  if (horizontal) {
    if (x[2] != x[1] || y[2] == y[1] || y[3] != y[2] || x[3] != x[0]) return false;
  } else if (vertical) {
    if (y[2] != y[1] || x[2] == x[1] || x[3] != x[2] || y[3] != y[0]) return false;
  } else {
    return false;
  }
  // Corners 0 and 2 are opposite each other, so they alone give all four sides.
  QSFixed l = x[0] < x[2] ? x[0] : x[2], rr = x[0] < x[2] ? x[2] : x[0];
  QSFixed b = y[0] < y[2] ? y[0] : y[2], t = y[0] < y[2] ? y[2] : y[0];
  *out = QSFixedRect{l, t, rr, b};
  return true;
}

// The port's current transformation in the form it holds it.
struct PortMatrix {
  DevBool form;  // 0 none, 1 16.16, 2 float
  QSFixedMatrix fx;
  GPortFloatMatrix fl;
};

PortMatrix PortMatrixOf(GPort *port) {
  PortMatrix pm{};
  GPortMatrix f{};
  // The form says which matrix may be used: fx only for 1, fl only for 2. fx is set in any case,
  // but from zeros if the port did not fill f.
  pm.form = GPortGetMatrix(port, &f, &pm.fl);
  QSFixedMatrixSet(&pm.fx, f.a, f.b, f.c, f.d, f.tx, f.ty);
  return pm;
}

// The bounds of a rectangle's corners through the port's matrix.
QSFixedRect ThroughPort(const PortMatrix &pm, const QSFixedRect &r) {
  if (pm.form == 1) {
    QSFixedRect out;
    QSFixedMatrixTransformRect(&out, &pm.fx, &r);
    return out;
  }
  // Without a matrix the rectangle passes through unchanged.
  if (pm.form != 2) return r;
  const GPortFloatMatrix &f = pm.fl;
  double xs[2] = {QSFixedToDouble(r.left), QSFixedToDouble(r.right)};
  double ys[2] = {QSFixedToDouble(r.bottom), QSFixedToDouble(r.top)};
  // All four corners are tried, since a turn or a flip can make any one of them the extreme. The
  // larger y becomes the top.
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  for (double x : xs)
    for (double y : ys) {
      double dx = f.a * x + f.c * y + f.tx, dy = f.b * x + f.d * y + f.ty;
      lo[0] = dx < lo[0] ? dx : lo[0], hi[0] = dx > hi[0] ? dx : hi[0];
      lo[1] = dy < lo[1] ? dy : lo[1], hi[1] = dy > hi[1] ? dy : hi[1];
    }
  return QSFixedRect{QSDoubleToFixed(lo[0]), QSDoubleToFixed(hi[1]), QSDoubleToFixed(hi[0]), QSDoubleToFixed(lo[1])};
}

// A 16.16 coordinate to its pixel: + 0.5, then down to a whole number.
int64_t Pixel(QSFixed v) { return ((int64_t)v + 0x8000) >> 16; }
// Values beyond 16 bits are held at the limit instead of wrapping: 40000 becomes 32767, not a
// negative side.
QSInt16 Side16(int64_t v) { return (QSInt16)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// An empty side grows to one pixel; at the end of the 16-bit range it
// grows the other way.
void AtLeastOnePixel(QSDevRect *r) {
  if (r->right <= r->left) {
    if (r->left < 32767)
      r->right = (QSInt16)(r->left + 1);
    else
      r->left = (QSInt16)(r->right - 1);
  }
  if (r->bottom <= r->top) {
    if (r->top < 32767)
      r->bottom = (QSInt16)(r->top + 1);
    else
      r->top = (QSInt16)(r->bottom - 1);
  }
}

void FillDeviceRect(GPort *port, const QSDevRect &r) {
  GPortPlacedRegion placed{};
  placed.x = -32768;  // the rectangle is already in device space
  GPortRegionSetRect(&placed.region, &r);
  GPortFillRegion(port, &placed);
}

// The fast paths and the background erase both depend on this, so a port of another kind gets its
// paths only through Replay.
bool IsRenderingPort(PDContentMachine m) {
  return m->port && GPortGetKind(static_cast<GPort *>(m->port)) == GPortKindRendering;
}

// Shared conditions of both fast paths.
bool FastPathsApply(PDContentMachine m) {
  const PDGState *g = m->gstate;
  const QSFixedMatrix &c = g->ctm;
  // The matrix may scale, flip or make quarter turns. Under any other turn the image of a
  // rectangle is no longer axis-parallel, and filling its bounds would paint too much.
  return IsRenderingPort(m) && g->lineCap == 0 && g->dashCount == 0 &&
         ((c.b == 0 && c.c == 0) || (c.a == 0 && c.d == 0));
}

// A non-zero fill of an axis-parallel rectangle as a device rectangle.
bool FastRectFill(PDContentMachine m, const PathRecord &r) {
  QSFixedRect user;
  if (!FastPathsApply(m) || !RectangleOf(r, &user)) return false;
  GPort *port = static_cast<GPort *>(m->port);
  PortMatrix pm = PortMatrixOf(port);
  // Returning false means that nothing has been painted, and ActPath then replays the path and
  // fills it the ordinary way.
  if (!pm.form) return false;
  QSFixedRect d = ThroughPort(pm, user);
  // Left and lower edges to whole pixels, width and height kept.
  int64_t w = (int64_t)d.right - d.left, h = (int64_t)d.top - d.bottom;
  // Only the start is rounded; the size is added back afterwards. A left edge of 10.6 with a width
  // of 5.2 moves to 11.0 and ends at 16.2, so rectangles of equal size are not widened or narrowed
  // by where they begin.
  int64_t l = Pixel(d.left) * 65536, b = Pixel(d.bottom) * 65536;
  d = QSFixedRect{Sat(l), Sat(b + h), Sat(l + w), Sat(b)};
  QSDevRect dev;
  QSFixedRectToDevRect(&d, &dev);
  AtLeastOnePixel(&dev);
  FillDeviceRect(port, dev);
  return true;
}

// A stroke of one horizontal or vertical segment as a device rectangle.
bool FastThinLine(PDContentMachine m, const PathRecord &r) {
  Segment s[3];
  int n = 0;
  // The path must be exactly m l h, where the h may come from the record's close flag. An open
  // line of m l goes through Replay.
  if (!FastPathsApply(m) || !SegmentsOf(r, s, 3, &n) || n != 3) return false;
  if (s[0].row != PDOp_m || s[1].row != PDOp_l || s[2].row != PDOp_h) return false;
  GPort *port = static_cast<GPort *>(m->port);
  PortMatrix pm = PortMatrixOf(port);
  if (pm.form != 1) return false;
  QSFixedPoint a{s[0].v[0], s[0].v[1]}, b{s[1].v[0], s[1].v[1]},
      half{m->gstate->lineWidth / 2, m->gstate->lineWidth / 2};
  QSFixedPoint da, db, dv;
  QSFixedMatrixTransform(&da, &pm.fx, &a);
  QSFixedMatrixTransform(&db, &pm.fx, &b);
  // The half width is transformed as a vector, so the matrix's translation does not enter into it.
  QSFixedMatrixTransformVector(&dv, &pm.fx, &half);
  // Widening to 64 bits comes before the negation, because the lowest 32-bit value has no positive
  // counterpart.
  auto absv = [](QSFixed v) { return v < 0 ? -(int64_t)v : (int64_t)v; };
  int64_t x0, x1, y0, y1;
  if (da.h == db.h) {
    x0 = da.h - absv(dv.v), x1 = da.h + absv(dv.v);
    y0 = da.v < db.v ? da.v : db.v, y1 = da.v < db.v ? db.v : da.v;
  } else if (da.v == db.v) {
    x0 = da.h < db.h ? da.h : db.h, x1 = da.h < db.h ? db.h : da.h;
    y0 = da.v - absv(dv.h), y1 = da.v + absv(dv.h);
  } else {
    return false;
  }
  // Rounds as Pixel does and clamps to 16 bits. Sides at 10.25 and 10.4 both become 10, and
  // AtLeastOnePixel then makes the line one pixel wide so that it does not vanish.
  auto pixel = [](int64_t v) { return Side16((v + 0x8000) >> 16); };
  QSDevRect dev{pixel(x0), pixel(y0), pixel(x1), pixel(y1)};
  AtLeastOnePixel(&dev);
  FillDeviceRect(port, dev);
  return true;
}

// The machine's update rectangle in the user space of the current state.
QSFixedRect UpdateInUserSpace(PDContentMachine m) {
  QSFixedRect r;
  // The rectangle read is m->crop, not the update box in the graphics state. It is taken back
  // through the inverse matrix, and under a turn the result is the bounds of the turned crop,
  // larger than the crop itself.
  QSDevRectToFixedRect(&m->crop, &r);
  const QSFixedMatrix &ctm = m->gstate->ctm;
  if (!QSFixedMatrixIsIdentity(&ctm)) {
    QSFixedMatrix inv;
    QSFixedMatrixInvert(&inv, &ctm);
    QSFixedMatrixTransformRect(&r, &inv, &r);
  }
  return r;
}

// Shared edges count as contained. Both rectangles must have left <= right and bottom <= top.
bool Contains(const QSFixedRect &outer, const QSFixedRect &inner) {
  return outer.left <= inner.left && outer.right >= inner.right && outer.bottom <= inner.bottom &&
         outer.top >= inner.top;
}

void EraseBackground(PDContentMachine m) {
  GPort *port = static_cast<GPort *>(m->port);
  // The save and restore keep the white paint (0x10000 is 1.0) from becoming the colour of
  // whatever is drawn next.
  GPortGSave(port);
  GPortSetGray(port, 0x10000);
  QSFixedRect r = ThroughPort(PortMatrixOf(port), UpdateInUserSpace(m));
  QSDevRect dev;
  QSFixedRectToDevRect(&r, &dev);
  // One extra pixel on each side covers what rounding may have cut off. The sums are made in 64
  // bits and clamped, so a side already at the limit stays there.
  dev = QSDevRect{Side16((int64_t)dev.left - 1), Side16((int64_t)dev.top - 1), Side16((int64_t)dev.right + 1),
                  Side16((int64_t)dev.bottom + 1)};
  FillDeviceRect(port, dev);
  GPortGRestore(port);
}

void ActPath(PDContentMachine m) {
  QSUns16 offset = (QSUns16)PDContentMachineRead16(m);
  PathRecord r;
  if (!ReadRecord(m, offset, &r)) return;
  PDGState *g = m->gstate;
  // As the tests below show, the 0x0C bits ask for a fill and the 0x03 bits for a clip. A path
  // with neither paint nor clip bits keeps the box it already had.
  bool paints = (r.flags & 0x1C) != 0;
  // Clipping paths are measured too: their box narrows the clip box.
  if ((m->playSwitches & PDPlayStoreBoxes) && (paints || (r.flags & 0x03))) {
    QSDevRect box = MeasureBox(m, r);
    std::memcpy(r.header, &box, 8);
    // White paint does not count as damage, except at a textDepth of 2 or more, where the path is
    // taken as visible whatever its colour.
    bool visible = g->textDepth >= 2 || ((r.flags & 0x0C) && !PDColorIsWhite(&g->fillColor)) ||
                   ((r.flags & PDPathStroke) && !PDColorIsWhite(&g->strokeColor));
    if ((m->playSwitches & PDPlayDamage) && visible) AddDamage(m, box);
  }
  // A zero answer from the procedure only sets the stop mark; this path still goes on to be drawn
  // if drawing is switched on.
  if ((m->playSwitches & PDPlayElements) && m->elementProc && !m->elementProc(m, 3, offset, 0, m->procData))
    m->stopped = 1;
  if (!(m->playSwitches & PDPlayDraw) || !m->port) return;
  if (g->textClipPending) QSRaiseNoReturn(PDErrContentTextClipPending);
  // The box is read back from the record, so a run that draws without storing boxes culls with the
  // one stored earlier.
  QSDevRect box = BoxOf(r), hit;
  bool clips = (r.flags & 0x03) != 0;
  // A clipping path is never skipped, because it limits what is drawn later even when it lies
  // outside the present clip. Inside a form this test is left out.
  if (g->formDepth == 0 && !clips && !QSDevRectIntersect(&box, &g->clip, &hit)) return;
  if (m->runMode == PDRunModeUpdates && !clips && !PDContentHitsUpdateList(m, box)) return;
  GPort *port = static_cast<GPort *>(m->port);
  if (r.flags & 0x0C) {
    if (m->eraseState == PDErasePending) {
      // A first fill that covers the whole update rectangle makes the erase needless.
      QSFixedRect user;
      if (!RectangleOf(r, &user) || !Contains(user, UpdateInUserSpace(m))) PDContentEraseIfPending(m);
      // Set before painting and in both cases. If it stayed pending after a covering fill, the
      // next stroke or clip would erase that fill.
      m->eraseState = PDEraseDone;
    }
    PDContentSetFillPaint(m);
    if (r.flags & PDPathFillEvenOdd) {
      Replay(m, r);
      GPortEOFill(port);
    } else if (!FastRectFill(m, r)) {
      Replay(m, r);
      GPortFill(port);
    }
  }
  if (r.flags & PDPathStroke) {
    // The erase has to come before the stroke, or it would wipe the stroke out again.
    PDContentEraseIfPending(m);
    PDContentSetStrokePaint(m);
    if (!FastThinLine(m, r)) {
      Replay(m, r);
      GPortStroke(port);
    }
  }
  if (clips) {
    // The erase must also precede the clip, since afterwards it could reach only the clipped area.
    PDContentEraseIfPending(m);
    ++g->clipSerial;
    Replay(m, r);
    if (r.flags & PDPathClipWinding)
      GPortClip(port);
    else
      GPortEOClip(port);
    QSDevRect clipped;
    // The boxes narrow by the path's bounds, not its exact shape: a clip from 0 to 100 met by a
    // box from 50 to 200 becomes 50 to 100. No overlap leaves an all-zero box.
    g->clip = QSDevRectIntersect(&g->clip, &box, &clipped) ? clipped : QSDevRect{0, 0, 0, 0};
    g->update = QSDevRectIntersect(&g->update, &box, &clipped) ? clipped : QSDevRect{0, 0, 0, 0};
  }
}

}  // namespace

// One overlapping rectangle is enough. Without a list the answer is false, so an update run then
// draws no path except those that clip.
bool PDContentHitsUpdateList(PDContentMachine m, const QSDevRect &box) {
  if (!m->updateList) return false;
  QSDevRect hit;
  for (QSUns16 i = 0; i < m->updateList->count; ++i)
    if (QSDevRectIntersect(&box, static_cast<QSDevRect *>(QSArrayElemPtr(m->updateList, i)), &hit)) return true;
  return false;
}

void PDContentEraseIfPending(PDContentMachine m) {
  // When drawing is off or the port is not a rendering one, the state stays pending and a later
  // call can still erase.
  if (m->eraseState != PDErasePending || !(m->playSwitches & PDPlayDraw) || !IsRenderingPort(m)) return;
  EraseBackground(m);
  m->eraseState = PDEraseDone;
}

PDContentActionProc PDContentPathAction(QSInt16 row) { return row == PDOp_Path ? ActPath : nullptr; }

bool PDPathItemRead(PDContentMachine m, QSUns16 offset, QSUns16 *flags, QSDevRect *box) {
  PathRecord r;
  // When the record cannot be read, flags and box are left untouched. Either pointer may be null.
  if (!ReadRecord(m, offset, &r)) return false;
  if (flags) *flags = r.flags;
  if (box) *box = BoxOf(r);
  return true;
}

bool PDPathItemEachSegment(PDContentMachine m, QSUns16 offset, bool (*f)(QSInt16 row, const QSFixed *v, void *data),
                           void *data) {
  PathRecord r;
  if (!ReadRecord(m, offset, &r)) return false;
  bool going = true;
  EachSegment(r, [&](QSInt16 row, const QSFixed *v) {
    // Once f returns false it is not called again, but the walk itself runs to its end. The result
    // is still true, as false means only that the record could not be read.
    if (going) going = f(row, v, data);
  });
  return true;
}
