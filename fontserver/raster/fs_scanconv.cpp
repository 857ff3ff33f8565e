// The crossing scan converter. Every crossing of a row centre and every
// turning point is kept in contour order in one caller pool; rows link their
// crossings in x order; pairs of crossings become spans and then runs.
#include "fs_scanconv_state.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "qs_fixed.h"

// The one state that all functions here share through g, so one conversion must end before the
// next begins.
ScanConvState ScanConvG;

namespace {

// Coordinates are 16.16 fixed point: 0x10000 is one pixel and a row centre has the fraction
// 0x8000.
constexpr QSFixed kOne = 0x10000;
constexpr QSFixed kMinFixed = (QSFixed)0x80000000;
constexpr QSFixed kMaxFixed = 0x7FFFFFFF;
// Edge shifts indexed by slope class. They are negative, and are subtracted from left edges and
// added to right ones, so spans get narrower: class 5 moves a left edge at 2.0 to 2.5.
constexpr QSFixed kSlopeThinning[6] = {0, -4096, -19195, -23988, -28454, -32768};

enum { kHNone, kHLeft, kHRight, kHVertical };
enum { kVNone, kVRising, kVFalling, kVLevel };

ScanConvState &g = ScanConvG;

QSFixed Clamp(int64_t v) { return (QSFixed)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }
QSInt16 Pixel(int64_t v) { return (QSInt16)std::clamp<int64_t>(v, -32768, 32767); }

QSInt32 Push(QSUns16 flags, QSFixed x, QSFixed y) { return ScanConvPush(flags, x, y); }

void ExtendBounds(QSFixed x, QSFixed y) {
  if (x < g.xMin) g.xMin = x;
  if (x > g.xMax) g.xMax = x;
  if (y < g.yMin) g.yMin = y;
  if (y > g.yMax) g.yMax = y;
}

// Moves a vertex off a row centre by the smallest step, 2.5 becoming 0x28001. Two segments meeting
// there then cannot both cross that centre.
QSFixed NudgeY(QSFixed y) { return ((y & 0xFFFF) == 0x8000) ? y + 1 : y; }

// Takes u, the change of x per row, and ignores its sign. Steep edges get class 1 and nearly level
// ones class 5, which is thinned most. The lowest value has no positive counterpart, hence the
// special case.
QSInt32 SlopeClass(QSFixed u) {
  QSFixed a = u < 0 ? (u == kMinFixed ? kMaxFixed : -u) : u;
  if (a < 8629) return 1;
  if (a < 85408) return 2;
  if (a < 158218) return 3;
  if (a < 497795) return 4;
  return 5;
}

// The neighbour flags between a crossing and the one after it along the
// contour.
void LinkNeighbours(QSInt32 prev, QSInt32 next) {
  // Each record learns where its neighbour lies. If p is on row 3 and n on row 4, p gets SCHigher
  // and n gets SCPrevLower.
  ScanConvRecord &p = g.pool[prev], &n = g.pool[next];
  if (n.y < p.y) {
    p.flags |= SCNextLower;
    n.flags |= SCHigher;
  } else if (n.y > p.y) {
    p.flags |= SCHigher;
    n.flags |= SCPrevLower;
  } else if (p.x < n.x || (p.x == n.x && prev < next)) {
    // Both crossings are on one row, so the contour turned between row centres. Only the left one
    // is marked, and pool order decides when x is equal.
    p.flags |= SCNextSameLeft;
  } else {
    n.flags |= SCPrevSameLeft;
  }
}

void Crossing(QSFixed x, QSFixed y, QSFixed u) {
  QSUns16 flags = 0;
  // The slope class sits above the low four flag bits; ScanConvFinish takes it out again with
  // SCSlopeMask.
  if (g.thinning) flags = (QSUns16)(SlopeClass(u) << 4);
  QSInt32 r = Push(flags, x, y);
  if (g.lastCrossing >= 0)
    LinkNeighbours(g.lastCrossing, r);
  else
    g.firstCrossing = r;
  g.lastCrossing = r;
  g.madeCrossing = true;
}

// Carries the contour on from g.cur through n more points, pushing vertices and crossings in
// contour order. It can be called repeatedly for one contour, as direction and position stay in g.
void MakeCrossings(const QSFixed (*pts)[2], QSInt32 n) {
  QSFixed lo = kMinFixed, hi = kMaxFixed;
  if (g.haveBand) {
    // Clipping leaves one extra row on each side of the band. The limits -32768 and 32767 mean
    // that side is open.
    if (g.band.yMin != -32768) lo = Clamp(((int64_t)g.band.yMin - 1) * kOne);
    if (g.band.yMax != 32767) hi = Clamp(((int64_t)g.band.yMax + 1) * kOne);
  }
  g.cur[1] = NudgeY(g.cur[1]);
  for (QSInt32 i = 0; i < n; ++i) {
    QSFixed x0 = g.cur[0], y0 = g.cur[1];
    QSFixed x1 = pts[i][0], y1 = NudgeY(pts[i][1]);
    // The unclipped end is saved before x1 and y1 are cut to the band, so the next segment starts
    // from the real vertex.
    g.cur[0] = x1;
    g.cur[1] = y1;
    ExtendBounds(x0, y0);
    // u is the change of x for one row upward. A level segment makes no crossings, so its u is not
    // used.
    QSFixed u = QSFixedDivide(Clamp((int64_t)x1 - x0), Clamp((int64_t)y1 - y0));
    bool startAbove = y0 > hi, startBelow = y0 < lo;
    if (y1 > hi) {
      // Both ends are beyond the same limit, so the segment adds no records; its start has still
      // been counted in the bounds.
      if (startAbove) continue;
      x1 = Clamp((int64_t)x0 + QSFixedMultiply(u, Clamp((int64_t)hi - y0)));
      y1 = hi;
    } else if (y1 < lo) {
      if (startBelow) continue;
      x1 = Clamp((int64_t)x0 + QSFixedMultiply(u, Clamp((int64_t)lo - y0)));
      y1 = lo;
    }
    if (startAbove) {
      x0 = Clamp((int64_t)x0 + QSFixedMultiply(u, Clamp((int64_t)hi - y0)));
      y0 = hi;
    } else if (startBelow) {
      x0 = Clamp((int64_t)x0 + QSFixedMultiply(u, Clamp((int64_t)lo - y0)));
      y0 = lo;
    }
    bool vertexHere = false;
    if (g.vertexEverySegment) {
      Push(SCVertex, x0, y0);
      vertexHere = true;
    }
    QSInt32 h = x1 > x0 ? kHRight : x1 < x0 ? kHLeft : kHVertical;
    // A change of horizontal direction makes the start of this segment a turning point in x. It is
    // a minimum if the contour now goes right, or goes vertical after going left.
    if (h != g.hState) {
      if (g.hState != kHNone) {
        if (!vertexHere) {
          Push(SCVertex, x0, y0);
          vertexHere = true;
        }
        // The vertex for this point is the newest record, pushed just above or by the
        // vertexEverySegment branch.
        QSInt32 v = g.free - 1;
        bool toMin = h == kHRight || (h == kHVertical && g.hState == kHLeft);
        QSInt32 &list = toMin ? g.pendingMin : g.pendingMax;
        // Turning points wait in the pending lists, since CloseContour keeps them only if the
        // contour made a crossing.
        g.pool[v].link = list;
        list = v;
      } else {
        // The first vertex cannot be judged until the last direction is known, so CloseContour
        // compares the two.
        g.firstHState = h;
      }
      g.hState = h;
    }
    if (y1 < y0) {
      // vState is kVNone at the start of a contour, so its first segment pushes a vertex before
      // any crossing.
      if (g.vState != kVFalling && !vertexHere) Push(SCVertex, x0, y0);
      g.vState = kVFalling;
      // Starting at 3.75 gives row centre 3.5, and starting at 3.25 gives 2.5.
      QSFixed c = (QSFixed)((((int64_t)y0 - 0x8000) & ~(int64_t)0x7FFF) | 0x8000);
      if (c > y0) c -= kOne;  // the highest row centre not above y0
      int64_t x = (int64_t)x0 + QSFixedMultiply(u, Clamp((int64_t)c - y0));
      // Counting in 64 bits lets cc step below the lowest fixed value without overflow.
      for (int64_t cc = c; cc >= y1; cc -= kOne) {
        Crossing(Clamp(x), (QSFixed)cc, u);
        x -= u;
      }
    } else if (y1 == y0) {
      if (g.vState != kVLevel && !vertexHere) Push(SCVertex, x0, y0);
      g.vState = kVLevel;
    } else {
      if (g.vState != kVRising && !vertexHere) Push(SCVertex, x0, y0);
      g.vState = kVRising;
      // Starting at 3.25 gives row centre 3.5, and starting at 3.75 gives 4.5.
      int64_t c = ((((int64_t)y0 + 0x8000) & ~(int64_t)0xFFFF) | 0x8000);
      if (c <= y0) c += kOne;  // the lowest row centre above y0
      int64_t x = (int64_t)x0 + QSFixedMultiply(u, Clamp(c - y0));
      for (; c <= y1; c += kOne) {
        Crossing(Clamp(x), (QSFixed)c, u);
        x += u;
      }
    }
  }
}

// Clears what belongs to one contour. The pool, the bounds and the finished minList and maxList
// carry over to the next.
void ResetContour() {
  g.lastCrossing = -1;
  g.firstCrossing = -1;
  g.hState = kHNone;
  g.firstHState = kHNone;
  g.vState = kVNone;
  g.pendingMin = g.pendingMax = -1;
  g.madeCrossing = false;
}

// Puts the contour between two link records so that it can be walked as a ring. With the start
// link at 0 and records 1 to 9, the start link gets y = 9, the end link at 10 gets x = -9, and the
// next start link is 11.
void CloseContour() {
  QSInt32 first = g.contourStartLink + 1;
  if (g.free > first) {
    QSInt32 last = g.free - 1;
    g.pool[g.contourStartLink].y = last - g.contourStartLink;  // backward jump
    QSInt32 end = Push(SCLink | SCVertex, 0, 0);
    g.pool[end].x = first - end;  // forward jump
    g.contourStartLink = Push(SCLink | SCVertex, 0, 0);
    ExtendBounds(g.pool[last].x, g.pool[last].y);
  }
  // Without a crossing the pending turning points are dropped, as the next ResetContour clears
  // both lists.
  if (g.madeCrossing) {
    // Joins the last crossing to the first to close the ring; a lone crossing has no neighbour to
    // be joined to.
    if (g.lastCrossing != g.firstCrossing) LinkNeighbours(g.lastCrossing, g.firstCrossing);
    // The contour's first record is a vertex: a horizontal turning point
    // when the contour ends moving the other way.
    QSInt32 v = first;
    QSInt32 *list = nullptr;
    if (g.firstHState == kHRight && g.hState != kHRight)
      list = &g.minList;
    else if (g.firstHState == kHLeft && g.hState != kHLeft)
      list = &g.maxList;
    else if (g.firstHState == kHVertical && g.hState == kHLeft)
      list = &g.minList;
    else if (g.firstHState == kHVertical && g.hState == kHRight)
      list = &g.maxList;
    if (list && (g.pool[v].flags & (SCVertex | SCLink)) == SCVertex) {
      g.pool[v].link = *list;
      *list = v;
    }
    auto splice = [](QSInt32 pending, QSInt32 *finished) {
      if (pending < 0) return;
      // Finds the end of the pending chain and hangs the finished list there, so the whole pending
      // list goes in front.
      QSInt32 tail = pending;
      while (g.pool[tail].link >= 0) tail = g.pool[tail].link;
      g.pool[tail].link = *finished;
      *finished = pending;
    };
    splice(g.pendingMin, &g.minList);
    splice(g.pendingMax, &g.maxList);
  }
  FSScanPointBuffer.count = 0;
  g.atStart = true;
  g.flushed = false;
}

void AddPointsThunk(const QSFixed (*points)[2], QSInt32 count, QSInt32 closing, void *) {
  ScanConvAddPoints(points, count, closing);
}

void PathMove(const QSFixed *p, void *) { ScanConvPointReplace(p); }
void PathLine(const QSFixed *p, void *) { ScanConvPointAppend(p); }
// Flattening tolerance for curves, a quarter pixel by default. ScanConvBegin and ScanConvPathProcs
// both set it, and the later call wins.
QSFixed gTolerance = 0x4000;
void PathCurve(const QSFixed *p0, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3, void *) {
  FSLineSink sink{gTolerance, PathLine, nullptr};
  FSCurveFlatten(p0, p1, p2, p3, &sink);
}
void PathClose(void *) { ScanConvClose(nullptr); }

// The table of row heads lies inside the pool, from record rowTable on, which ScanConvFinish sets.
// Its entries are copied with memcpy because the storage is typed as records.
QSInt32 *RowHeads() { return reinterpret_cast<QSInt32 *>(g.pool + g.rowTable); }
QSInt32 RowHead(QSInt32 row) { return ScanConvRowHead(row); }

// Stable merge sort of a crossing list by x (bottom-up, in place).
QSInt32 SortRow(QSInt32 head) {
  for (QSInt32 width = 1;; width *= 2) {
    QSInt32 p = head, tail = -1, merges = 0;
    head = -1;
    while (p >= 0) {
      ++merges;
      QSInt32 q = p, psize = 0;
      for (QSInt32 i = 0; i < width && q >= 0; ++i) {
        ++psize;
        q = g.pool[q].link;
      }
      QSInt32 qsize = width;
      while (psize > 0 || (qsize > 0 && q >= 0)) {
        QSInt32 e;
        if (psize == 0) {
          e = q;
          q = g.pool[q].link;
          --qsize;
        } else if (qsize == 0 || q < 0 || g.pool[p].x <= g.pool[q].x) {
          // Taking from p when x is equal is what keeps the sort stable.
          e = p;
          p = g.pool[p].link;
          --psize;
        } else {
          e = q;
          q = g.pool[q].link;
          --qsize;
        }
        if (tail >= 0)
          g.pool[tail].link = e;
        else
          head = e;
        tail = e;
      }
      p = q;
    }
    g.pool[tail].link = -1;
    if (merges <= 1 || width > INT32_MAX / 2) return head;
  }
}

void ClearImage(GlyphRunImage *image, QSFixed *bbox) {
  if (bbox) bbox[0] = bbox[1] = bbox[2] = bbox[3] = 0;
  if (image) {
    image->xMin = image->xMax = image->yMin = image->yMax = 0;
    image->wordCount = 0;
    image->cleared = 0;
  }
}

}  // namespace

// Returns the index of the new record, and records refer to each other by index. A link of -1
// marks the end of a list.
QSInt32 ScanConvPush(QSUns16 flags, QSFixed x, QSFixed y) {
  if (g.free >= g.poolRecords) FSRaise(FSRaiseNoMemory, "crossing pool exhausted");
  ScanConvRecord &r = g.pool[g.free];
  r.flags = flags;
  r.pixel = 0;
  r.link = -1;
  r.x = x;
  r.y = y;
  return g.free++;
}

// A row outside the table gives -1, just like an empty row, so a caller may ask about rows past
// the edge.
QSInt32 ScanConvRowHead(QSInt32 row) {
  int64_t i = (int64_t)row - g.rowBase;
  if (i < 0 || i >= g.rowCount) return -1;
  QSInt32 h;
  std::memcpy(&h, RowHeads() + i, sizeof h);
  return h;
}

void ScanConvSetRowHead(QSInt32 row, QSInt32 head) {
  int64_t i = (int64_t)row - g.rowBase;
  if (i < 0 || i >= g.rowCount) return;
  std::memcpy(RowHeads() + i, &head, sizeof head);
}

void ScanConvSetDropout(bool on) { g.dropout = on; }
void ScanConvSetJunctionAllowed(bool on) { g.junctionAllowed = on; }

// colMax and top are exclusive, hence the added one.
void ScanConvWidenBounds(QSInt32 column, QSInt32 row) {
  g.colMin = std::min(g.colMin, column);
  g.colMax = std::max(g.colMax, column + 1);
  g.bottom = std::min(g.bottom, row);
  g.top = std::max(g.top, row + 1);
}

// The size is in bytes and a partial record at the end is not used. A missing pool has zero
// records, so the first push raises FSRaiseNoMemory.
void ScanConvSetPool(FSBuffer *pool) {
  g.pool = pool ? static_cast<ScanConvRecord *>(pool->data) : nullptr;
  g.poolRecords = (pool && pool->data && pool->size > 0) ? pool->size / (QSInt32)sizeof(ScanConvRecord) : 0;
}

// The pool must be set first, because this already pushes the start link of the first contour.
void ScanConvBegin(const ScanConvBeginRecord *b) {
  g.free = 0;
  // Minimum above maximum means that no point has been seen; ScanConvAddPoints tests for this.
  g.xMin = g.yMin = kMaxFixed;
  g.xMax = g.yMax = kMinFixed;
  g.minList = g.maxList = -1;
  ResetContour();
  g.contourStartLink = Push(SCLink | SCVertex, 0, 0);
  FSScanPointBuffer.count = 0;
  FSScanPointBuffer.addPoints = AddPointsThunk;
  FSScanPointBuffer.data = nullptr;
  g.atStart = true;
  g.flushed = false;
  g.haveBand = b && b->band;
  if (g.haveBand) g.band = *b->band;
  g.vertexEverySegment = b && b->pixelSize < 0x220000;
  g.thinning = b && b->thinning;
  if (g.thinning) {
    QSFixed f = b->thinningFactor;
    for (int i = 0; i < 6; ++i) {
      QSFixed v = kSlopeThinning[i];
      // Factors above 1.0 deepen the thinning, up to a full pixel. A factor of 1.25 scales by 1.5,
      // so class 5 goes from -0.5 to -0.75.
      if (i > 0 && f >= 65537) v = std::max<QSFixed>(QSFixedMultiply(v, Clamp(2 * (int64_t)f - kOne)), -kOne);
      g.slope[i] = v;
    }
  }
  if (b) gTolerance = b->tolerance > 0 ? b->tolerance : 0x4000;
  // Junction repair only at text sizes, just above 6.5 to just below 17.5
  // pixels, with both of its switches set.
  g.junction = b && b->junctionA && b->junctionB && b->pixelSize >= 0x68001 && b->pixelSize <= 0x117FFF;
}

void ScanConvPointAppend(const QSFixed *p) {
  FSPointBuffer &b = FSScanPointBuffer;
  // A full buffer is handed over with closing 0, which leaves the contour open for the points that
  // follow.
  if (b.count >= FSPointBufferSize) {
    ScanConvAddPoints(b.points, b.count, 0);
    b.count = 0;
  }
  b.points[b.count][0] = p[0];
  b.points[b.count][1] = p[1];
  ++b.count;
}

void ScanConvPointReplace(const QSFixed *p) {
  FSPointBuffer &b = FSScanPointBuffer;
  // A move straight after another move replaces it, so the contour starts at the later point.
  if (b.count == 1 || b.count == 2) {
    b.points[b.count - 1][0] = p[0];
    b.points[b.count - 1][1] = p[1];
    return;
  }
  ScanConvPointAppend(p);
}

void ScanConvClose(const ScanConvBeginRecord *) {
  FSPointBuffer &b = FSScanPointBuffer;
  // Once part of a contour has been flushed it must be closed, even if a single point is left in
  // the buffer.
  if (b.count > 1 || g.flushed) ScanConvAddPoints(b.points, b.count, 1);
  b.count = 0;
}

// Takes a contour in one or more pieces. The first piece supplies the start point, and the one
// with closing set adds the segment back to it if needed.
void ScanConvAddPoints(const QSFixed (*pts)[2], QSInt32 n, QSInt32 closing) {
  if (n < 0) n = 0;
  if (g.atStart) {
    if (n == 0 || (n < 3 && closing)) {
      FSScanPointBuffer.count = 0;
      return;
    }
    ResetContour();
    if (g.xMin > g.xMax) {
      g.xMin = g.xMax = pts[0][0];
      g.yMin = g.yMax = pts[0][1];
    }
    ExtendBounds(pts[0][0], pts[0][1]);
    g.start[0] = g.cur[0] = pts[0][0];
    g.start[1] = g.cur[1] = pts[0][1];
    ++pts;
    --n;
  }
  if (!closing) {
    MakeCrossings(pts, n);
    g.atStart = false;
    g.flushed = true;
    return;
  }
  QSFixed lastX = n ? pts[n - 1][0] : g.cur[0], lastY = n ? pts[n - 1][1] : g.cur[1];
  bool closingSegment = lastX != g.start[0] || lastY != g.start[1];
  // A contour given whole needs at least three segments. Start, A and back to start has two and is
  // dropped; start, A and B has three with the closing one.
  if (g.atStart && n + (closingSegment ? 1 : 0) < 3) {
    FSScanPointBuffer.count = 0;
    return;
  }
  MakeCrossings(pts, n);
  if (closingSegment) MakeCrossings(&g.start, 1);
  CloseContour();
}

FSBuildPathProcs ScanConvPathProcs(QSFixed tolerance) {
  gTolerance = tolerance > 0 ? tolerance : 0x4000;
  return FSBuildPathProcs{nullptr, PathMove, PathLine, PathCurve, PathClose, nullptr, nullptr};
}

// Reads the pixel columns that ScanConvFinish stores, so it has meaning only once the spans are
// built. A pair with columns 3 and 5 lights columns 3 and 4.
bool ScanConvPixelLit(QSInt32 column, QSInt32 row) {
  if (row < g.bottom || row >= g.top) return false;
  for (QSInt32 c = RowHead(row); c >= 0; c = g.pool[c].link) {
    const ScanConvRecord &l = g.pool[c];
    QSInt32 r = l.link;
    if (r < 0) break;
    if (column >= l.pixel && column < g.pool[r].pixel) return true;
    c = r;
  }
  return false;
}

// Sorts the crossings by row and x, pairs them into spans, runs the optional repairs, then writes
// the runs. Without an image it still fills bbox. A band may limit rows but not columns.
QSInt32 ScanConvFinish(GlyphRunImage *image, QSFixed *bbox, const FSBuilderClientProcs *procs, void *cd) {
  if (g.haveBand && (g.band.xMin != -32768 || g.band.xMax != 32767)) return -2;
  // The start link that the last close pushed for a further contour.
  if (g.free > 0 && g.free - 1 == g.contourStartLink) --g.free;
  QSInt32 crossings = 0;
  for (QSInt32 i = 0; i < g.free; ++i)
    if (!(g.pool[i].flags & SCVertex)) ++crossings;
  g.bottom = g.top = 0;
  if (g.yMax == kMinFixed || crossings == 0) {
    ClearImage(image, bbox);
    return 0;
  }
  // Row table: heads for the rows from three below the lowest vertex row
  // up to three above the highest.
  g.rowBase = (g.yMin >> 16) - 3;
  QSInt32 topRow = g.yMax >> 16;
  g.rowCount = topRow - g.rowBase + 4;
  // The table is taken from the free end of the pool, so the pool needs room for it beyond the
  // contour records.
  QSInt32 tableRecords = g.RowTableRecords();
  if (tableRecords > g.poolRecords - g.free) FSRaise(FSRaiseNoMemory, "crossing pool exhausted");
  g.rowTable = g.free;
  QSInt32 contourEnd = g.free;
  g.free += tableRecords;
  {
    QSInt32 *heads = RowHeads();
    for (QSInt32 i = 0; i < g.rowCount; ++i) {
      QSInt32 none = -1;
      std::memcpy(heads + i, &none, sizeof none);
    }
  }
  auto setHead = ScanConvSetRowHead;
  // Each row's crossings in pool order, then a stable sort by x: equal x
  // keeps pool order. Merge sort on the lists needs no memory and stays
  // n log n however many crossings share a row.
  for (QSInt32 i = contourEnd - 1; i >= 0; --i) {
    ScanConvRecord &r = g.pool[i];
    if (r.flags & SCVertex) continue;
    QSInt32 row = r.y >> 16;
    if (row < g.rowBase || row >= g.rowBase + g.rowCount) continue;
    // Adding at the head while walking the pool backwards leaves each list in pool order.
    r.link = RowHead(row);
    setHead(row, i);
  }
  for (QSInt32 row = g.rowBase; row < g.rowBase + g.rowCount; ++row) {
    QSInt32 h = RowHead(row);
    if (h >= 0) setHead(row, SortRow(h));
  }
  QSInt32 top = std::min(topRow + 2, g.rowBase + g.rowCount - 1);
  while (top > g.rowBase && RowHead(top) < 0) --top;
  QSInt32 bottom = g.rowBase + 1;
  while (bottom < top && RowHead(bottom) < 0) ++bottom;
  // Spans.
  QSInt32 colMin = INT32_MAX, colMax = INT32_MIN;
  for (QSInt32 row = bottom; row <= top; ++row) {
    // m holds the furthest right edge so far in the row.
    int64_t m = INT32_MIN;
    bool firstSpan = true;
    QSInt32 lastEnd = INT32_MIN;
    for (QSInt32 li = RowHead(row); li >= 0;) {
      ScanConvRecord &l = g.pool[li];
      // Crossings pair up in x order, first with second and third with fourth, and the pixels
      // between the two are lit.
      QSInt32 ri = l.link;
      if (ri < 0) break;  // an unpaired crossing lights nothing
      ScanConvRecord &r = g.pool[ri];
      l.flags |= SCLeft;
      int64_t lx = l.x, rx = r.x;
      if (g.thinning) {
        int64_t mid = (lx + rx) >> 1;
        lx -= g.slope[(l.flags & SCSlopeMask) >> 4];
        rx += g.slope[(r.flags & SCSlopeMask) >> 4];
        // Thinning has pushed the edges past each other, so the span shrinks to the smallest width
        // at its old middle.
        if (lx >= rx) {
          lx = mid;
          rx = lx + 1;
        }
      }
      // A span starts beyond the ones before it and stays at least one unit wide.
      if (lx <= m) {
        lx = m + 1;
        if (rx <= lx) rx = lx + 1;
      }
      // Lights the pixels whose centres lie in the span: from 2.3 to 4.6 gives a = 2 and b = 5, so
      // columns 2, 3 and 4.
      int64_t a = (lx + 0x8000) >> 16, b = (rx + 0x8000) >> 16;
      if (a == b) {
        // No centre was covered, so the pixel under the middle is lit. From 2.6 to 3.3 both ends
        // round to 3, the middle is 2.95, and column 2 is chosen.
        a = (lx + rx) >> 17;
        b = a + 1;
      }
      l.pixel = Pixel(a);
      r.pixel = Pixel(b);
      l.x = Clamp(lx);
      r.x = Clamp(rx);
      m = std::max(m, rx);
      if (firstSpan) colMin = std::min<QSInt32>(colMin, l.pixel);
      firstSpan = false;
      lastEnd = r.pixel;
      li = r.link;
    }
    if (!firstSpan) colMax = std::max(colMax, lastEnd - 1);
  }
  // The bounds go into g before the repair passes, as ScanConvWidenBounds works on them there, and
  // are read back afterwards.
  g.bottom = bottom;
  g.top = top + 1;
  g.colMin = colMin;
  // With no span at all colMax stays at INT32_MIN, so the test for an empty result below catches
  // it.
  g.colMax = colMax == INT32_MIN ? colMax : colMax + 1;
  if (g.dropout) ScanConvDropout();
  if (g.junction && g.junctionAllowed) ScanConvJunctionRepair();
  bottom = g.bottom;
  top = g.top;
  colMin = g.colMin;
  colMax = g.colMax;
  // The band is applied after the repairs, so they run while its neighbouring rows are still
  // inside the bounds.
  if (g.haveBand) {
    bottom = std::max<QSInt32>(bottom, g.band.yMin);
    top = std::min<QSInt32>(top, g.band.yMax);
  }
  g.bottom = bottom;
  g.top = top;
  if (colMin >= colMax || bottom >= top) {
    ClearImage(image, bbox);
    return 0;
  }
  if (bbox) {
    bbox[0] = Clamp((int64_t)colMin * kOne);
    bbox[1] = Clamp((int64_t)bottom * kOne);
    bbox[2] = Clamp((int64_t)colMax * kOne);
    bbox[3] = Clamp((int64_t)top * kOne);
  }
  if (!image) return 0;
  image->xMin = Pixel(colMin);
  image->xMax = Pixel(colMax);
  image->yMin = Pixel(bottom);
  image->yMax = Pixel(top);
  image->cleared = 0;
  // Every row takes a count word and each pair at most two words.
  int64_t need = ((int64_t)g.free + top - bottom) * 2 + 4;
  if (need > INT32_MAX) need = INT32_MAX;
  if (image->capacity < need) {
    if (!procs || !procs->GrowRunImage ||
        !procs->GrowRunImage((QSInt32)(need - std::max<QSInt32>(image->capacity, 0)), image, 0, cd) ||
        image->capacity < need || !image->data) {
      // The bounds are already set here, so a zero wordCount is what marks the image as empty.
      image->wordCount = 0;
      return RunImageNoRoom;
    }
  }
  QSInt16 *out = image->data;
  QSInt32 w = 0;
  for (QSInt32 row = bottom; row < top; ++row) {
    QSInt32 countAt = w++;
    QSInt32 runs = 0;
    for (QSInt32 li = RowHead(row); li >= 0;) {
      const ScanConvRecord &l = g.pool[li];
      QSInt32 ri = l.link;
      if (ri < 0) break;
      const ScanConvRecord &r = g.pool[ri];
      li = r.link;
      QSInt16 s = l.pixel, e = r.pixel;
      if (s >= e) continue;
      // Only a gap of at least one column starts a new run; touching pairs are joined to the last
      // one.
      if (runs == 0 || out[w - 1] < s) {
        out[w++] = s;
        out[w++] = e;
        ++runs;
        continue;
      }
      out[w - 2] = std::min(out[w - 2], s);
      out[w - 1] = std::max(out[w - 1], e);
      // Lowering a start can make the last run reach the one before. With runs 1 to 3 and 6 to 8,
      // a pair 2 to 7 first gives 2 to 8, which then joins into 1 to 8.
      while (runs >= 2 && out[w - 3] >= out[w - 2]) {
        out[w - 4] = std::min(out[w - 4], out[w - 2]);
        out[w - 3] = std::max(out[w - 3], out[w - 1]);
        w -= 2;
        --runs;
      }
    }
    out[countAt] = (QSInt16)runs;
  }
  image->wordCount = w;
  return 0;
}
