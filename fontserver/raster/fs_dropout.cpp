// Dropout control. Sampling at pixel centres loses features that pass
// between them; this pass walks the contours through their crossing records
// and lights the missing pixels, so that everything the sampling touched
// stays 8-connected. A pixel is lit by widening a span by one at an end, or
// by splicing a tiny spike (a detour) into the contour that crosses the row
// centre twice at the pixel's column and so makes a new one-pixel span.
//
// Detours are appended to the pool and joined through link records, so the
// contour stays a closed, walkable ring: a record that gets a detour after
// it is copied to the end of the pool and turned into a link whose forward
// jump reaches the copy and whose backward jump reaches the detour's last
// record. Walks that skip records marked SCDetour see the contour as drawn.
#include <algorithm>
#include <cstdint>

#include "fs_scanconv_state.h"
#include "qs_fixed.h"

namespace {

ScanConvState &g = ScanConvG;

constexpr QSFixed kHalf = 0x8000;

// Work is bounded: an outline with millions of crossings in a row keeps the
// pixels found before the budget ran out.
int64_t gBudget = 0;

ScanConvRecord &R(QSInt32 i) { return g.pool[i]; }
bool IsLink(QSInt32 i) { return (R(i).flags & SCLink) != 0; }
bool IsCrossing(QSInt32 i) { return (R(i).flags & SCVertex) == 0; }
bool InDetour(QSInt32 i) { return (R(i).flags & SCDetour) != 0; }
QSInt32 RowOf(QSInt32 i) { return R(i).y >> 16; }
QSFixed Clamp(int64_t v) { return (QSFixed)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }
QSInt16 Pixel(int64_t v) { return (QSInt16)std::clamp<int64_t>(v, -32768, 32767); }

void Spend() {
  if (--gBudget < 0) FSRaise(FSRaiseDropoutSpent);
}

// A link's jump, kept inside the pool whatever the record says.
QSInt32 Jump(QSInt32 link, bool forward) {
  int64_t j = (int64_t)link + (forward ? R(link).x : R(link).y);
  if (j < 0 || j >= g.free) FSRaise(FSRaiseDropoutSpent);  // cannot happen: rings are built here
  return (QSInt32)j;
}

QSInt32 Step(QSInt32 i, int dir) {
  QSInt32 j = i + dir;
  for (int n = 0; IsLink(j); ++n) {
    if (n > 64) FSRaise(FSRaiseDropoutSpent);
    j = Jump(j, dir > 0);
  }
  Spend();
  return j;
}

QSInt32 StepSkip(QSInt32 i, int dir) {
  QSInt32 j = Step(i, dir);
  while (InDetour(j) && j != i) j = Step(j, dir);
  return j;
}

QSInt32 NextCrossing(QSInt32 i, int dir) {
  QSInt32 j = Step(i, dir);
  while (!IsCrossing(j) && j != i) j = Step(j, dir);
  return j;
}

QSInt32 NextCrossingSkip(QSInt32 i, int dir) {
  QSInt32 j = StepSkip(i, dir);
  while (!IsCrossing(j) && j != i) j = StepSkip(j, dir);
  return j;
}

// A record that an insertion turned into a link stands for its copy.
QSInt32 Resolve(QSInt32 i) {
  if (i < 0 || !IsLink(i)) return i;
  for (int n = 0; IsLink(i); ++n) {
    if (n > 64) FSRaise(FSRaiseDropoutSpent);
    i = Jump(i, true);
  }
  while (InDetour(i)) i = Step(i, 1);
  return i;
}

QSInt32 LowerNeighbour(QSInt32 x) {
  QSUns16 f = R(x).flags;
  if (f & SCPrevLower) return NextCrossing(x, -1);
  if (f & SCNextLower) return NextCrossing(x, 1);
  return -1;
}
int LowerDir(QSInt32 x) { return (R(x).flags & SCPrevLower) ? -1 : 1; }

QSInt32 HigherNeighbour(QSInt32 x) {
  if (!(R(x).flags & SCHigher)) return -1;
  QSInt32 n = NextCrossing(x, 1);
  if (R(n).y > R(x).y) return n;
  QSInt32 p = NextCrossing(x, -1);
  return R(p).y > R(x).y ? p : -1;
}

// The crossing before x in its row list, or -1.
QSInt32 RowPrev(QSInt32 x) {
  QSInt32 prev = -1;
  for (QSInt32 c = ScanConvRowHead(RowOf(x)); c >= 0 && c != x; c = R(c).link) {
    Spend();
    prev = c;
  }
  return prev;
}

QSInt32 SpanLeft(QSInt32 x) { return (R(x).flags & SCLeft) ? x : RowPrev(x); }
QSInt32 SpanRight(QSInt32 left) { return R(left).link; }
QSInt32 SpanStart(QSInt32 left) { return R(left).pixel; }
QSInt32 SpanEnd(QSInt32 left) { return R(SpanRight(left)).pixel; }
bool SpanValid(QSInt32 left) { return left >= 0 && SpanRight(left) >= 0; }

// The neighbour flags of one crossing from its two contour neighbours.
void RecomputeFlags(QSInt32 x) {
  ScanConvRecord &r = R(x);
  r.flags &= (QSUns16) ~(SCNextLower | SCPrevLower | SCNextSameLeft | SCPrevSameLeft | SCHigher);
  QSInt32 n = NextCrossing(x, 1), p = NextCrossing(x, -1);
  auto leftOf = [&](QSInt32 o) { return r.x < R(o).x || (r.x == R(o).x && x < o); };
  if (R(n).y < r.y)
    r.flags |= SCNextLower;
  else if (R(n).y > r.y)
    r.flags |= SCHigher;
  else if (n != x && leftOf(n))
    r.flags |= SCNextSameLeft;
  if (R(p).y < r.y)
    r.flags |= SCPrevLower;
  else if (R(p).y > r.y)
    r.flags |= SCHigher;
  else if (p != x && leftOf(p))
    r.flags |= SCPrevSameLeft;
}

// Where a segment meets the vertical line x = c (an end exactly on the line
// counts on the side it lies).
bool Meets(QSInt32 a, QSInt32 b, QSFixed c, QSFixed *y) {
  const ScanConvRecord &p = R(a), &q = R(b);
  if ((p.x < c) == (q.x < c)) return false;
  QSFixed slope = QSFixedDivide(Clamp((int64_t)q.y - p.y), Clamp((int64_t)q.x - p.x));
  *y = Clamp((int64_t)p.y + QSFixedMultiply(Clamp((int64_t)c - p.x), slope));
  return true;
}

// A point where a stretch meets a column's centre line: the y, the record
// that starts the segment in the walk's direction, and that direction.
struct Hit {
  QSFixed y;
  QSInt32 rec;
  int dir;
};

// Meeting points of the stretch from x in direction dir (detours skipped)
// up to and including the next crossing.
template <class F>
void WalkStretch(QSInt32 x, int dir, QSFixed c, F &&each) {
  QSInt32 a = x;
  for (int n = 0;; ++n) {
    QSInt32 b = StepSkip(a, dir);
    QSFixed y;
    if (Meets(a, b, c, &y)) each(Hit{y, a, dir});
    if (IsCrossing(b) || b == x || n > g.free) return;
    a = b;
  }
}

// The span of a stretch's end crossing grows by one pixel to cover column
// a, when it ends next to it on row k.
bool WidenToward(QSInt32 a, QSInt32 k, const Hit &s) {
  QSInt32 far = NextCrossing(s.rec, s.dir);
  QSInt32 near = IsCrossing(s.rec) ? s.rec : NextCrossing(s.rec, -s.dir);
  for (QSInt32 x : {far, near}) {
    if (RowOf(x) != k) continue;
    QSInt32 l = SpanLeft(x);
    if (!SpanValid(l)) continue;
    if (SpanStart(l) == a + 1) {
      R(l).pixel = Pixel(a);
    } else if (SpanEnd(l) == a) {
      R(SpanRight(l)).pixel = Pixel(a + 1);
    } else {
      continue;
    }
    ScanConvWidenBounds(a, k);
    return true;
  }
  return false;
}

bool Covers(QSInt32 x, QSInt32 a) {
  QSInt32 l = SpanLeft(x);
  return SpanValid(l) && SpanStart(l) <= a && a < SpanEnd(l);
}

void InsertDetour(QSInt32 a, QSInt32 k, const Hit &s) {
  QSInt32 x = s.dir > 0 ? s.rec : StepSkip(s.rec, -1);
  QSInt32 y = StepSkip(x, 1);
  if (R(x).x == R(y).x) return;
  QSInt32 ends[2] = {IsCrossing(x) ? x : NextCrossing(x, -1), NextCrossing(x, 1)};
  for (QSInt32 e : ends)
    if (RowOf(e) == k && Covers(e, a)) return;
  if ((int64_t)k < g.rowBase || (int64_t)k >= (int64_t)g.rowBase + g.rowCount) return;
  // The x of the new pair in row k: at the column's centre when that lies
  // in a gap or inside a span, else moved right to the first free place.
  int64_t c = (int64_t)a * 0x10000 + kHalf;
  QSInt32 after = -1;  // the row record the pair follows (-1: the head)
  bool inside = false;
  for (QSInt32 l = ScanConvRowHead(k), prev = -1; l >= 0;) {
    Spend();
    QSInt32 r = R(l).link;
    if (r < 0) break;
    if (R(l).x > c + 1) break;
    if (R(l).x < c - 1 && R(r).x > c + 1) {
      after = l;
      inside = true;
      break;
    }
    if (R(r).x >= c - 1) {
      QSInt32 nl = R(r).link;
      if (nl < 0 || (int64_t)R(nl).x - R(r).x > 4) {
        c = (int64_t)R(r).x + 2;
        after = r;
        break;
      }
      QSInt32 nr = R(nl).link;
      if (nr >= 0 && (int64_t)R(nr).x - R(nl).x > 4) {
        c = (int64_t)R(nl).x + 2;
        after = nl;
        inside = true;
        break;
      }
      c = (int64_t)(nr >= 0 ? R(nr).x : R(nl).x) + 2;
      prev = nr >= 0 ? nr : nl;
      after = prev;
      l = nr >= 0 ? R(nr).link : -1;
      continue;
    }
    prev = r;
    after = r;
    l = R(r).link;
  }
  if (c > INT32_MAX - 2 || c < INT32_MIN + 2) return;
  ScanConvWidenBounds(a, k);
  const QSFixed yc = (QSFixed)((int64_t)k * 0x10000 + kHalf);
  const QSFixed cx = (QSFixed)c;
  const QSFixed d = cx < R(x).x ? 1 : -1;
  const QSFixed e = (yc < R(x).y || yc < R(y).y) ? -1 : 1;
  const bool xCrossing = IsCrossing(x), yCrossing = IsCrossing(y);
  QSInt32 xRowPrev = xCrossing ? RowPrev(x) : -1;
  // Everything below only writes.
  int64_t frozen = gBudget;
  gBudget = INT64_MAX;
  QSInt32 next = x + 1;
  QSInt32 l1 = ScanConvPush(SCLink | SCVertex | SCDetour, 0, 0);
  QSInt32 copy = -1;
  if (!IsLink(next)) {
    copy = ScanConvPush(0, 0, 0);
    R(copy) = R(x);
  }
  QSUns16 mark = SCDetour;
  if (xCrossing) ScanConvPush(SCVertex | mark, cx + d, yc - e);
  QSInt32 first = ScanConvPush(mark, cx + d, yc);
  ScanConvPush(SCVertex | mark, cx, yc + e);
  QSInt32 second = ScanConvPush(mark, cx - d, yc);
  if (yCrossing) ScanConvPush(SCVertex | mark, cx - d, yc - e);
  QSInt32 l2 = ScanConvPush(SCLink | SCVertex | SCDetour, 0, 0);
  if (copy >= 0) {
    QSInt32 pred = Step(x, -1);
    // x becomes a link: forward to its copy, backward to the detour's end.
    if (xCrossing) {
      if (after == x) after = copy;
      if (xRowPrev >= 0)
        R(xRowPrev).link = copy;
      else
        ScanConvSetRowHead(RowOf(x), copy);
    }
    R(x).flags = SCLink | SCVertex;
    R(x).x = copy - x;
    R(x).y = (l2 - 1) - x;
    R(l1).y = pred - l1;
    R(l2).x = next - l2;
  } else {
    // x was spliced before (or ends its contour): its link now leads into
    // the detour, and the detour to the link's old target.
    QSInt32 target = Jump(next, true);
    QSInt32 landing = target;
    for (int n = 0; IsLink(landing) && n < 64; ++n) landing = Jump(landing, true);
    if (landing < 1 || !IsLink(landing - 1)) FSRaise(FSRaiseDropoutSpent);  // cannot happen
    R(next).x = (l1 + 1) - next;
    R(l2).x = target - l2;
    R(l1).y = x - l1;
    R(landing - 1).y = (l2 - 1) - (landing - 1);
  }
  // The pair joins row k's list in x order.
  QSInt32 lo = std::min(first, second, [](QSInt32 p, QSInt32 q) { return R(p).x < R(q).x; });
  QSInt32 hi = lo == first ? second : first;
  QSInt32 follow = after < 0 ? ScanConvRowHead(k) : R(after).link;
  R(hi).link = follow;
  R(lo).link = hi;
  if (after < 0)
    ScanConvSetRowHead(k, lo);
  else
    R(after).link = lo;
  R(inside ? hi : lo).flags |= SCLeft;
  R(lo).pixel = Pixel(a);
  R(hi).pixel = Pixel(inside ? a : a + 1);
  gBudget = frozen;
  QSInt32 before = NextCrossing(first, -1), beyond = NextCrossing(second, 1);
  for (QSInt32 f : {before, first, second, beyond}) RecomputeFlags(f);
}

// Lights the pixel of column a in the row that holds the midpoint of two
// meeting points.
bool LightPixel(QSInt32 a, const Hit &A, const Hit &B, bool mayInsert) {
  QSInt32 k = (QSInt32)(((int64_t)A.y + B.y) >> 17);
  if (WidenToward(a, k, A)) return true;
  if (!mayInsert) return false;
  if (WidenToward(a, k, B)) return true;
  const int64_t yc = (int64_t)k * 0x10000 + kHalf;
  bool useB = (A.y < yc && B.y > A.y) || (A.y >= yc && B.y < A.y);
  InsertDetour(a, k, useB ? B : A);
  return true;
}

// The direction of the stretch that leaves the band between row centres g-1
// and g from crossing y on one of those rows, or 0.
int BandDir(QSInt32 y, bool upperRow) {
  if (upperRow && LowerNeighbour(y) >= 0) return LowerDir(y);
  int dirs[2], n = 0;
  for (int dir : {1, -1})
    if (RowOf(NextCrossing(y, dir)) == RowOf(y)) dirs[n++] = dir;
  if (n == 0) return 0;
  int dir = dirs[0];
  if (n == 2) {
    QSFixed y0 = R(Step(y, dirs[0])).y, y1 = R(Step(y, dirs[1])).y;
    if (upperRow ? y1 < y0 : y1 > y0) dir = dirs[1];
  }
  QSFixed ny = R(Step(y, dir)).y;
  if (upperRow ? ny < R(y).y : ny > R(y).y) return dir;
  return 0;
}

// The dropout pixel of column a next to the stretch from crossing x in
// direction dir; upwards when the inside lies above the stretch. False when
// the pixel could not be lit without a detour that was not allowed.
bool ColumnGap(QSInt32 x, int dir, QSInt32 a, bool upwards, bool mayInsert) {
  const QSFixed c = Clamp((int64_t)a * 0x10000 + kHalf);
  bool haveP = false, haveP2 = false;
  Hit P{}, P2{};
  auto better = [&](QSFixed u, QSFixed v) { return upwards ? u > v : u < v; };
  WalkStretch(x, dir, c, [&](const Hit &h) {
    if (!haveP || better(h.y, P.y)) {
      if (haveP) P2 = P, haveP2 = true;
      P = h;
      haveP = true;
    } else if (!haveP2 || better(h.y, P2.y)) {
      P2 = h;
      haveP2 = true;
    }
  });
  if (!haveP) return true;
  // The other stretches between the same two row centres.
  QSInt32 far = NextCrossingSkip(x, dir);
  QSInt32 band = RowOf(x) + (R(far).y > R(x).y ? 1 : 0);
  bool haveQ = false;
  Hit Q{};
  for (QSInt32 row : {band, band - 1}) {
    for (QSInt32 y = ScanConvRowHead(row); y >= 0; y = R(y).link) {
      Spend();
      if (y == x) continue;
      int ydir = BandDir(y, row == band);
      if (ydir == 0) continue;
      QSInt32 from = y;
      if (InDetour(y)) {
        from = NextCrossingSkip(y, ydir);
        ydir = -ydir;
      }
      if (from == x || (from == far && NextCrossingSkip(from, ydir) == x)) continue;  // this stretch
      WalkStretch(from, ydir, c, [&](const Hit &h) {
        // Only the side where the inside lies; an edge that coincides with
        // this one (overlapping contours) encloses nothing.
        if (upwards ? h.y <= P.y : h.y >= P.y) return;
        if (!haveQ || (upwards ? h.y < Q.y : h.y > Q.y)) Q = h, haveQ = true;
      });
    }
  }
  if (haveQ) return LightPixel(a, P, Q, mayInsert);
  if (haveP2) return LightPixel(a, P, P2, mayInsert);
  return true;
}

// Columns first to last: widening only from the first side while it works,
// then the rest from the last side with detours allowed.
void FillColumns(QSInt32 x, int dir, QSInt32 first, QSInt32 last, bool upwards) {
  int step = last >= first ? 1 : -1;
  QSInt32 a = first;
  for (;; a += step) {
    if (!ColumnGap(Resolve(x), dir, a, upwards, false)) break;
    if (a == last) return;
  }
  for (QSInt32 b = last;; b -= step) {
    ColumnGap(Resolve(x), dir, b, upwards, true);
    if (b == a) return;
  }
}

// Crossing x of span S on row k, whose stretch towards its lower neighbour
// ends in span T on the row below.
void Connect(QSInt32 x) {
  x = Resolve(x);
  QSInt32 lower = LowerNeighbour(x);
  if (lower < 0) return;
  QSInt32 s = SpanLeft(x), t = SpanLeft(lower);
  if (!SpanValid(s) || !SpanValid(t)) return;
  QSInt32 sStart = SpanStart(s), sEnd = SpanEnd(s), tStart = SpanStart(t), tEnd = SpanEnd(t);
  if (sStart >= sEnd || tStart >= tEnd) return;
  if (!(tEnd < sStart || sEnd < tStart)) return;
  bool tRight = tStart >= sEnd;
  bool isLeft = (R(x).flags & SCLeft) != 0;
  bool upwards = isLeft == tRight;
  int dir = LowerDir(x);
  if (tRight)
    FillColumns(x, dir, sEnd, tStart - 1, upwards);
  else
    FillColumns(x, dir, sStart - 1, tEnd, upwards);
}

// The span on the arch's side that holds the vertical neighbour of a span's
// outer crossing, as a column range (empty when none).
void NeighbourRange(QSInt32 outer, bool down, QSInt32 *lo, QSInt32 *hi) {
  *lo = 0, *hi = -1;
  QSInt32 n = down ? LowerNeighbour(outer) : HigherNeighbour(outer);
  if (n < 0) return;
  QSInt32 l = SpanLeft(n);
  if (!SpanValid(l) || SpanStart(l) >= SpanEnd(l)) return;
  *lo = SpanStart(l), *hi = SpanEnd(l) - 1;
}

QSInt32 Partner(QSInt32 x) {
  QSInt32 l = SpanLeft(x);
  if (!SpanValid(l)) return -1;
  return l == x ? SpanRight(l) : l;
}

// An arch: crossing x and its same-row neighbour z (x left of z) with the
// contour between them staying between two row centres.
void Arch(QSInt32 x, int dir) {
  x = Resolve(x);
  QSInt32 z = NextCrossing(x, dir);
  if (RowOf(z) != RowOf(x) || z == x) return;
  if ((R(x).flags & SCLeft) && !(R(z).flags & SCLeft)) return;
  QSInt32 sx = SpanLeft(x), sz = SpanLeft(z);
  if (!SpanValid(sx) || !SpanValid(sz)) return;
  QSInt32 g0 = SpanEnd(sx), g1 = SpanStart(sz) - 1;
  if (g0 > g1) return;
  bool down = R(Step(x, dir)).y < R(x).y;
  QSInt32 ranges[2][2];
  QSInt32 px = Partner(x), pz = Partner(z);
  NeighbourRange(px >= 0 ? px : x, down, &ranges[0][0], &ranges[0][1]);
  NeighbourRange(pz >= 0 ? pz : z, down, &ranges[1][0], &ranges[1][1]);
  if (ranges[1][0] < ranges[0][0]) std::swap(ranges[0], ranges[1]);
  QSInt32 from = g0;
  for (auto &skip : ranges) {
    if (skip[0] > skip[1]) continue;
    QSInt32 to = std::min(g1, skip[0] - 1);
    if (from <= to) FillColumns(x, dir, from, to, !down);
    from = std::max(from, skip[1] + 1);
  }
  if (from <= g1) FillColumns(x, dir, from, g1, !down);
}

void Arches(QSInt32 x) {
  x = Resolve(x);
  QSUns16 f = R(x).flags;
  if (f & SCNextSameLeft) Arch(x, 1);
  if (f & SCPrevSameLeft) Arch(x, -1);
}

// The pixel of column a that a horizontal tip passes: between the first two
// segments that meet the column's centre line, walking on from crossing p.
void TipPixel(QSInt32 p, QSInt32 a) {
  const QSFixed c = Clamp((int64_t)a * 0x10000 + kHalf);
  Hit hits[2];
  int n = 0;
  QSInt32 r = p;
  for (int guard = 0; n < 2 && guard <= g.free; ++guard) {
    QSInt32 s = StepSkip(r, 1);
    QSFixed y;
    if (Meets(r, s, c, &y)) hits[n++] = Hit{y, r, 1};
    r = s;
    if (r == p) break;
  }
  if (n == 2) LightPixel(a, hits[0], hits[1], true);
}

void Tips(QSInt32 list, bool minimum) {
  for (QSInt32 node = list; node >= 0; node = R(node).link) {
    Spend();
    QSInt32 v = Resolve(node);
    ScanConvRecord &vr = R(v);
    if ((vr.x & 0xFFFF) == kHalf) vr.x += minimum ? 1 : -1;
    QSInt32 n = NextCrossing(v, 1), p = NextCrossing(v, -1);
    if (!IsCrossing(n) || !IsCrossing(p)) continue;
    QSInt32 sn = SpanLeft(n), sp = SpanLeft(p);
    if (!SpanValid(sn) || !SpanValid(sp)) continue;
    QSInt32 tipCol = (QSInt32)(((int64_t)R(v).x + kHalf) >> 16);
    if (minimum) {
      for (QSInt32 a = std::min(SpanStart(sn), SpanStart(sp)) - 1; a >= tipCol; --a) TipPixel(Resolve(p), a);
    } else {
      for (QSInt32 a = std::max(SpanEnd(sn), SpanEnd(sp)); a <= tipCol - 1; ++a) TipPixel(Resolve(p), a);
    }
  }
}

void Run() {
  for (QSInt32 row = g.top - 1; row >= g.bottom; --row) {
    for (QSInt32 l = ScanConvRowHead(row); l >= 0;) {
      Spend();
      QSInt32 r = R(l).link;
      if (r < 0) break;
      QSInt32 lowL = LowerNeighbour(l), lowR = LowerNeighbour(r);
      if (lowL >= 0) {
        bool sameSpan = (R(lowL).flags & SCLeft) && R(lowL).link == lowR;
        if (!sameSpan) {
          Connect(l);
          if (lowR >= 0) Connect(r);
        } else {
          Connect(l);
        }
      } else if (lowR >= 0) {
        Connect(r);
      }
      l = Resolve(l);
      if (R(l).flags & (SCNextSameLeft | SCPrevSameLeft)) Arches(l);
      r = Resolve(r);
      if (R(r).flags & (SCNextSameLeft | SCPrevSameLeft)) Arches(r);
      l = R(Resolve(r)).link;
    }
  }
  Tips(g.minList, true);
  Tips(g.maxList, false);
}

}  // namespace

void ScanConvDropout() {
  gBudget = ((int64_t)1 << 22) + (int64_t)g.free * 64;
  QSInt32 raised = FSTry([] { Run(); });
  // Spent: keep what was lit so far.
  if (raised && raised != FSRaiseDropoutSpent) FSRaise(raised);
}
