// Painting of recorded paths: the "%path" action measures the path's box,
// culls what misses the clip, sets the paint colour and replays the
// segments into the port for filling, stroking and clipping.
#include <cstdint>

#include "gport.h"
#include "qs_error.h"
#include "resource_cache_priv.h"

namespace {

// Sums of recorded values that may pass the 16.16 range saturate.
QSFixed Sat(int64_t v) { return v > 0x7FFFFFFF ? 0x7FFFFFFF : v < INT32_MIN ? INT32_MIN : (QSFixed)v; }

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
  if (!seg && r->length) return false;
  r->header = h;
  r->segments = seg;
  return true;
}

QSDevRect BoxOf(const PathRecord &r) {
  QSDevRect b;
  std::memcpy(&b, r.header, 8);
  return b;
}

// Calls f(row, operands) for each recorded segment.
template <class F>
void EachSegment(const PathRecord &r, F &&f) {
  for (QSUns32 at = 0; at + 2 <= r.length;) {
    QSInt16 row;
    std::memcpy(&row, r.segments + at, 2);
    const PDContentOperator *op = PDContentOperatorRow(row);
    if (!op) return;
    QSFixed v[6] = {};
    if (at + 2 + 4u * (QSUns32)op->count > r.length || op->count > 6) return;
    std::memcpy(v, r.segments + at + 2, 4 * (size_t)op->count);
    f(row, v);
    at += 2u + 4u * (QSUns32)op->count;
  }
}

// The device box of the path, grown for the line width.
QSDevRect MeasureBox(PDContentMachine m, const PathRecord &r) {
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
    for (QSInt32 i = 0; i + 1 < op->count; i += 2) add(v[i], v[i + 1]);
  });
  if (box.left > box.right) return QSDevRect{0, 0, 0, 0};
  QSFixed w = m->gstate->lineWidth;
  QSFixed d = w <= 0 ? 0x4000 : QSFixedMultiply(w / 2, 92682);
  box.left = Sat((int64_t)box.left - d), box.bottom = Sat((int64_t)box.bottom - d);
  box.right = Sat((int64_t)box.right + d), box.top = Sat((int64_t)box.top + d);
  if (!QSFixedMatrixIsIdentity(&m->gstate->ctm)) QSFixedMatrixTransformRect(&box, &m->gstate->ctm, &box);
  QSDevRect dev;
  QSFixedRectToDevRect(&box, &dev);
  return dev;
}

void AddDamage(PDContentMachine m, const QSDevRect &box) {
  QSDevRect hit;
  if (QSDevRectIntersect(&box, &m->gstate->update, &hit)) QSDevRectUnion(&m->damage, &hit, &m->damage);
}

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
      case PDOp_y: GPortCurveTo(port, &p[0], &p[1], &p[1]); break;
      case PDOp_h: GPortClosePath(port); break;
      case PDOp_re: {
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

bool HitsUpdateList(PDContentMachine m, const QSDevRect &box) {
  if (!m->updateList) return false;
  QSDevRect hit;
  for (QSUns16 i = 0; i < m->updateList->count; ++i)
    if (QSDevRectIntersect(&box, static_cast<QSDevRect *>(QSArrayElemPtr(m->updateList, i)), &hit)) return true;
  return false;
}

void ActPath(PDContentMachine m) {
  QSUns16 offset = (QSUns16)PDContentMachineRead16(m);
  PathRecord r;
  if (!ReadRecord(m, offset, &r)) return;
  PDGState *g = m->gstate;
  bool paints = (r.flags & 0x1C) != 0;
  // Clipping paths are measured too: their box narrows the clip box.
  if ((m->playSwitches & PDPlayStoreBoxes) && (paints || (r.flags & 0x03))) {
    QSDevRect box = MeasureBox(m, r);
    std::memcpy(r.header, &box, 8);
    bool visible = g->textDepth >= 2 ||
                   ((r.flags & 0x0C) && !PDColorIsWhite(&g->fillColor)) ||
                   ((r.flags & PDPathStroke) && !PDColorIsWhite(&g->strokeColor));
    if ((m->playSwitches & PDPlayDamage) && visible) AddDamage(m, box);
  }
  if ((m->playSwitches & PDPlayElements) && m->elementProc && !m->elementProc(m, 3, offset, 0, m->procData))
    m->stopped = 1;
  if (!(m->playSwitches & PDPlayDraw) || !m->port) return;
  if (g->textClipPending) QSRaiseNoReturn(PDErrContentTextClipPending);
  QSDevRect box = BoxOf(r), hit;
  bool clips = (r.flags & 0x03) != 0;
  if (g->formDepth == 0 && !clips && !QSDevRectIntersect(&box, &g->clip, &hit)) return;
  if (m->runMode == 2 && !clips && !HitsUpdateList(m, box)) return;
  GPort *port = static_cast<GPort *>(m->port);
  if (r.flags & 0x0C) {
    PDContentSetFillPaint(m);
    Replay(m, r);
    if (r.flags & PDPathFillEvenOdd)
      GPortEOFill(port);
    else
      GPortFill(port);
  }
  if (r.flags & PDPathStroke) {
    PDContentSetStrokePaint(m);
    Replay(m, r);
    GPortStroke(port);
  }
  if (clips) {
    ++g->clipSerial;
    Replay(m, r);
    if (r.flags & PDPathClipWinding)
      GPortClip(port);
    else
      GPortEOClip(port);
    QSDevRect clipped;
    g->clip = QSDevRectIntersect(&g->clip, &box, &clipped) ? clipped : QSDevRect{0, 0, 0, 0};
    g->update = QSDevRectIntersect(&g->update, &box, &clipped) ? clipped : QSDevRect{0, 0, 0, 0};
  }
}

}  // namespace

PDContentActionProc PDContentPathAction(QSInt16 row) { return row == PDOp_Path ? ActPath : nullptr; }
