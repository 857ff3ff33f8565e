// Scan conversion of device-space paths into run-list regions by the touched rule.
#include "dev_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dev_fixed.h"
#include "dev_memory.h"

namespace {

// The horizontal extent that one chain covers within one pixel row, in 16.16 fixed point.
struct Entry {
  QSFixed minX, maxX;
  bool touch;  // the edge only touches the row at its top boundary
};

// A run of path segments that all go down or all go up, with one entry per row and no gaps, since
// at() turns a row into an index by subtraction. An upward chain from row 10 with four entries
// ends at row 7, and at(8) is entries[2]. The row methods mean nothing while entries is empty.
struct Chain {
  int dir = 0;           // +1 down, -1 up
  bool flat = false;     // a subpath within one row
  QSInt32 startRow = 0;  // row of entries[0]; rows advance by dir
  DevVector<Entry> entries;
  explicit Chain(const GPortAllocator *alloc) : entries(DevAllocator<Entry>(alloc)) {}
  QSInt32 lastRow() const { return startRow + dir * (static_cast<QSInt32>(entries.size()) - 1); }
  QSInt32 topRow() const { return dir > 0 ? startRow : lastRow(); }
  QSInt32 bottomRow() const { return dir > 0 ? lastRow() : startRow; }
  const Entry &at(QSInt32 row) const { return entries[static_cast<size_t>((row - startRow) * dir)]; }
};

struct Seg {
  QSFixed x0, y0, x1, y1;
};

// The shift rounds towards minus infinity, so y = -0.5 lies in row -1, not row 0.
QSInt32 rowOf(QSFixed y) { return y >> 16; }
QSInt32 floorPx(QSFixed x) { return x >> 16; }
QSInt32 ceilPx(QSFixed x) { return static_cast<QSInt32>((static_cast<int64_t>(x) + 0xFFFF) >> 16); }

// Collects the chains of all subpaths. The entry count runs over all of them, and overflow, once
// set, makes the whole conversion fail.
struct Builder {
  QSInt32 lo, hi;  // rows kept: lo .. hi - 1
  bool thin;
  size_t entries = 0;
  bool overflow = false;
  // Must stay declared before chains, whose initializer reads it.
  const GPortAllocator *alloc;
  DevVector<Chain> chains{DevAllocator<Chain>(alloc)};

  // Adds row r's entry to the chain, merging with its last entry when the
  // row is the same (a vertex inside the row).
  void put(Chain &c, QSInt32 r, QSFixed a, QSFixed b, bool touch) {
    // Dropping rows here is what clips the path vertically. The rows that remain are still
    // consecutive, as a chain runs in one direction.
    if (r < lo || r >= hi) return;
    const QSFixed mn = std::min(a, b), mx = std::max(a, b);
    if (!c.entries.empty() && c.lastRow() == r) {
      Entry &e = c.entries.back();
      e.minX = std::min(e.minX, mn);
      e.maxX = std::max(e.maxX, mx);
      // One real crossing of the row outweighs any number of touches.
      e.touch = e.touch && touch;
      return;
    }
    if (c.entries.empty()) c.startRow = r;
    if (++entries > DevScanMaxEntries) {
      overflow = true;
      return;
    }
    c.entries.push_back({mn, mx, touch});
  }

  // Entries of a segment, rows in the order the segment runs.
  void segment(Chain &c, const Seg &s) {
    const QSFixed ylo = std::min(s.y0, s.y1), yhi = std::max(s.y0, s.y1);
    const int dir = s.y1 >= s.y0 ? 1 : -1;
    QSInt32 r0 = rowOf(s.y0), r1 = rowOf(s.y1);
    // Only the part of the segment inside the kept rows matters.
    const int64_t dy = static_cast<int64_t>(s.y1) - s.y0, dx = static_cast<int64_t>(s.x1) - s.x0;
    // Interpolates from the segment's ends for each y rather than stepping, so no rounding error
    // builds up over long segments. The 64-bit product relies on the coordinates having been
    // clamped by scan.
    auto xAt = [&](QSFixed y) -> QSFixed {
      if (dy == 0) return s.x0;
      return static_cast<QSFixed>(s.x0 + dx * (static_cast<int64_t>(y) - s.y0) / dy);
    };
    if (dir > 0) {
      // Cuts the walk to one row beyond the kept range on either side, so that a very long segment
      // costs no more than the box height. put discards the extra rows.
      r0 = std::max(r0, lo - 1);
      r1 = std::min(r1, hi);
    } else {
      r0 = std::min(r0, hi);
      r1 = std::max(r1, lo - 1);
    }
    if ((dir > 0 && r0 > r1) || (dir < 0 && r0 < r1)) return;  // wholly outside the kept rows
    for (QSInt32 r = r0;; r += dir) {
      const int64_t top = static_cast<int64_t>(r) << 16;
      const QSFixed ya = static_cast<QSFixed>(std::max<int64_t>(ylo, top));
      const QSFixed yb = static_cast<QSFixed>(std::min<int64_t>(yhi, top + 0x10000));
      if (ya <= yb) put(c, r, xAt(ya), xAt(yb), ya == yb);
      if (r == r1 || overflow) break;
    }
  }

  // One subpath as a list of segments; closed for fills.
  void subpath(const DevVector<Seg> &segs) {
    if (segs.empty()) return;
    const size_t first = chains.size();
    bool pending = false, pTouch = true;
    QSFixed pMin = 0, pMax = 0;
    QSInt32 pRow = 0;
    Chain *cur = nullptr;
    for (const Seg &s : segs) {
      const bool multi = rowOf(s.y0) != rowOf(s.y1);
      if (!multi) {
        const QSFixed mn = std::min(s.x0, s.x1), mx = std::max(s.x0, s.x1);
        // A segment lying on the row's top boundary only touches the row
        // when filling; a thin line along it is drawn in that row, whatever
        // way its neighbours run.
        const bool onTop = !thin && s.y0 == s.y1 && (s.y0 & 0xFFFF) == 0;
        if (cur != nullptr) {
          put(*cur, rowOf(s.y0), mn, mx, onTop);
        } else if (!pending) {
          pending = true, pMin = mn, pMax = mx, pRow = rowOf(s.y0), pTouch = onTop;
        } else {
          pMin = std::min(pMin, mn), pMax = std::max(pMax, mx), pTouch = pTouch && onTop;
        }
        continue;
      }
      const int dir = s.y1 > s.y0 ? 1 : -1;
      if (cur == nullptr || cur->dir != dir) {
        chains.emplace_back(alloc);
        // Taken again after each insertion, since growing the vector can move the chains.
        cur = &chains.back();
        cur->dir = dir;
      }
      segment(*cur, s);
      if (overflow) return;
    }
    if (chains.size() == first) {
      // The whole subpath stays within one row.
      Chain c(alloc);
      c.dir = 1;
      c.flat = true;
      put(c, pRow, pMin, pMax, false);
      if (c.entries.empty()) return;
      // A fill needs edges in pairs. The upward twin brings the winding sum back to zero and
      // toggles the even-odd state a second time, so the row closes as one span.
      if (!thin) {
        Chain up = c;
        up.dir = -1;
        chains.push_back(up);
      }
      chains.push_back(c);
      return;
    }
    Chain &head = chains[first];
    if (pending) {  // widen the row where the subpath starts
      if (!head.entries.empty() && head.startRow == pRow) {
        head.entries.front().minX = std::min(head.entries.front().minX, pMin);
        head.entries.front().maxX = std::max(head.entries.front().maxX, pMax);
        head.entries.front().touch = head.entries.front().touch && pTouch;
      } else if (!thin && chains.size() - first >= 1) {
        put(chains.back(), pRow, pMin, pMax, pTouch);
      }
    }
    // Join the seam when the last chain runs on into the first.
    if (!thin && chains.size() - first >= 2 && chains.back().dir == head.dir) {
      Chain &tail = chains.back();
      for (const Entry &e : head.entries) {
        const QSInt32 r = head.startRow + head.dir * static_cast<QSInt32>(&e - head.entries.data());
        // The tail can be empty when all its rows were clipped away; it then starts where the head
        // does.
        if (tail.entries.empty()) {
          tail.startRow = r;
          tail.entries.push_back(e);
        } else if (tail.lastRow() == r) {
          Entry &t = tail.entries.back();
          t.minX = std::min(t.minX, e.minX), t.maxX = std::max(t.maxX, e.maxX), t.touch = t.touch && e.touch;
        } else {
          tail.entries.push_back(e);
        }
      }
      // The joined chain takes the first slot, so that only the last one has to be removed.
      head = std::move(tail);
      chains.pop_back();
    }
  }
};

// Curves become chords: split until every leg spans at most 0x7FFFF, then
// evaluated by forward differences.
void flattenCurve(QSFixed x0, QSFixed y0, const GPortPathPoint *c, DevVector<Seg> *out, QSFixed *cx, QSFixed *cy) {
  // An explicit stack replaces recursion. Splitting stops at slot 38 even if the piece is still
  // too large, which bounds the depth.
  DevBezier stack[40];
  stack[0] = {{x0, y0, c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y}};
  DevBezier *top = &stack[0];
  QSFixed px = x0, py = y0;
  while (top >= &stack[0]) {
    DevBool tooLarge;
    const QSFixed extent = BezierExtent(top, &tooLarge);
    if (tooLarge && top < &stack[38]) {
      top = BezierSplitHalf(top);
      continue;
    }
    const QSFixed *p = top->p;
    const QSInt32 n = BezierSegmentCount(p[1], p[7], extent);
    // Points 0 to n are stored, so the segment count may be at most 25.
    QSFixed xs[26], ys[26];
    BezierForwardDiff(p[0], p[2], p[4], p[6], n, xs);
    BezierForwardDiff(p[1], p[3], p[5], p[7], n, ys);
    for (QSInt32 i = 1; i <= n; ++i) {
      // Each chord starts at the previous chord's end, carried over from one piece to the next, so
      // the outline has no gaps.
      out->push_back({px, py, xs[i], ys[i]});
      px = xs[i], py = ys[i];
    }
    --top;
  }
  *cx = px, *cy = py;
}

// Recognizes paths that are one box or one straight horizontal or vertical line. Coordinates are
// compared by whole pixel, so an edge from x = 3.1 to x = 3.8 still counts as vertical: both lie
// in column 3.
bool rectangleTest(const GPortPathPoint *p, QSInt32 n, QSDevRect *out) {
  auto ix = [&](int i) { return p[i].x >> 16; };
  auto iy = [&](int i) { return p[i].y >> 16; };
  // Whatever follows the corners must be a line or close that lands exactly on the first point.
  auto back = [&](int from) {
    for (int i = from; i < n; ++i)
      if (p[i].kind != GPortPathLine && p[i].kind != GPortPathClose) return false;
    for (int i = from; i < n; ++i)
      if (p[i].x != p[0].x || p[i].y != p[0].y) return false;
    return true;
  };
  if (p[0].kind != GPortPathMove) return false;
  bool ok = false;
  if (n >= 2 && n <= 3 && p[1].kind == GPortPathLine && back(2)) ok = ix(0) == ix(1) || iy(0) == iy(1);
  if (!ok && n >= 4 && n <= 6) {
    for (int i = 1; i < 4; ++i)
      if (p[i].kind != GPortPathLine && p[i].kind != GPortPathClose) return false;
    if (!back(4)) return false;
    ok = (ix(0) == ix(1) && iy(1) == iy(2) && ix(2) == ix(3) && iy(3) == iy(0)) ||
         (iy(0) == iy(1) && ix(1) == ix(2) && iy(2) == iy(3) && ix(3) == ix(0));
    n = 4;
  }
  if (!ok) return false;
  const int m = n >= 4 ? 4 : 2;
  QSFixed x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (int i = 1; i < m; ++i) {
    x0 = std::min(x0, p[i].x), x1 = std::max(x1, p[i].x);
    y0 = std::min(y0, p[i].y), y1 = std::max(y1, p[i].y);
  }
  QSInt32 l = floorPx(x0), r = ceilPx(x1), t = floorPx(y0), b = ceilPx(y1);
  // A box without width or height still covers one pixel: x0 = x1 = 3.0 gives columns 3 to 4.
  if (r == l) ++r;
  if (b == t) ++b;
  *out = {static_cast<QSInt16>(l), static_cast<QSInt16>(t), static_cast<QSInt16>(r), static_cast<QSInt16>(b)};
  return true;
}

// Pixels x0 up to but not including x1.
struct Run {
  QSInt32 x0, x1;
};

// Segments become chains, chains are swept row by row into runs, and the runs are written as a
// region. Only the top and bottom of the box clip the result; runs may reach past its left and
// right. A false return means a limit was exceeded or memory ran out.
bool scan(const GPortPathPoint *pts, QSInt32 count, bool evenOdd, bool thin, const QSDevRect &box, GPortRegion **target,
          const GPortAllocator *alloc) {
  // Success leaves a region in *target even when nothing is drawn, so one is allocated if the
  // caller passed none.
  auto emptyResult = [&]() {
    GPortRegion *r = *target;
    if (r == nullptr && (r = GPortRegionNew(alloc, GPortRegionMinBlock)) == nullptr) return false;
    *target = r;
    GPortRegionSetEmpty(r);
    return true;
  };
  // A trailing move starts a subpath without segments and would add nothing.
  if (count > 0 && pts[count - 1].kind == GPortPathMove) --count;
  if (count < 2 || QSDevRectIsEmpty(&box)) return emptyResult();

  QSDevRect rect;
  // Thin lines skip this shortcut, as their pixels follow a different rule in the row loop.
  if (!thin && rectangleTest(pts, count, &rect)) {
    if (rect.top < box.top) rect.top = box.top;
    if (rect.bottom > box.bottom) rect.bottom = box.bottom;
    if (QSDevRectIsEmpty(&rect)) return emptyResult();
    if (*target == nullptr && (*target = GPortRegionNew(alloc, GPortRegionMinBlock)) == nullptr) return false;
    GPortRegionSetRect(*target, &rect);
    return true;
  }

  Builder b{box.top, box.bottom, thin, 0, false, alloc};
  DevVector<Seg> segs{DevAllocator<Seg>(alloc)};
  QSFixed sx = 0, sy = 0, cx = 0, cy = 0;
  bool open = false, closed = false;
  auto finish = [&]() {
    if (!open) return;
    // Fills are closed back to the starting point; without that the winding in some rows would not
    // return to zero. Thin lines stay open.
    if (!thin && !closed && (cx != sx || cy != sy)) segs.push_back({cx, cy, sx, sy});  // implicit close
    b.subpath(segs);
    segs.clear();
    open = false;
  };
  // Moves a thin point lying exactly on a pixel edge one unit right: 3.0 then has floor 3 and
  // ceiling 4, so it spans column 3.
  auto shift = [thin](QSFixed x) { return thin && (x & 0xFFFF) == 0 ? x + 1 : x; };
  // Points from outside the path builder are held to the device range, so
  // that products of differences stay within 64 bits.
  DevVector<GPortPathPoint> held(pts, pts + count, DevAllocator<GPortPathPoint>(alloc));
  for (GPortPathPoint &p : held) {
    p.x = std::clamp(p.x, DevCoordMin, DevCoordMax);
    p.y = std::clamp(p.y, DevCoordMin, DevCoordMax);
  }
  pts = held.data();
  for (QSInt32 i = 0; i < count && !b.overflow; ++i) {
    const GPortPathPoint &p = pts[i];
    switch (p.kind) {
      case GPortPathMove:
      case GPortPathDashStart:
        finish();
        sx = cx = shift(p.x), sy = cy = p.y;
        open = true, closed = false;
        break;
      case GPortPathCurve:
        // A curve is three elements in a row. If fewer are left, each is treated as a line.
        if (i + 2 < count && pts[i + 1].kind == GPortPathCurve && pts[i + 2].kind == GPortPathCurve) {
          if (!open) sx = cx, sy = cy, open = true;
          flattenCurve(cx, cy, &pts[i], &segs, &cx, &cy);
          i += 2;
          closed = false;
          break;
        }
        [[fallthrough]];
      default: {  // lines, closes and dash joins
        if (!open) sx = cx, sy = cy, open = true, closed = false;
        const QSFixed x = shift(p.x);
        segs.push_back({cx, cy, x, p.y});
        cx = x, cy = p.y;
        if (p.kind == GPortPathClose) {
          closed = true;
          finish();
          // A segment after a close starts again at the subpath's start.
          cx = sx, cy = sy;
        }
        break;
      }
    }
    // Stops a subpath with too many segments before chains are built from it.
    if (segs.size() > DevScanMaxEntries) b.overflow = true;
  }
  finish();
  if (b.overflow) return false;

  // Row loop.
  DevVector<Chain *> order{DevAllocator<Chain *>(alloc)};
  // Empty chains have no valid top row, so they must not reach the sort. The pointers stay good
  // because no chain is added from here on.
  for (Chain &c : b.chains)
    if (!c.entries.empty()) order.push_back(&c);
  // Ordered by top row, so the sweep can take new chains from the front and never look back.
  std::sort(order.begin(), order.end(), [](const Chain *a, const Chain *c) { return a->topRow() < c->topRow(); });
  QSInt32 firstRow = box.bottom, lastRow = box.top - 1;
  for (const Chain *c : order) firstRow = std::min(firstRow, c->topRow()), lastRow = std::max(lastRow, c->bottomRow());
  firstRow = std::max<QSInt32>(firstRow, box.top);
  lastRow = std::min<QSInt32>(lastRow, box.bottom - 1);
  if (firstRow > lastRow) return emptyResult();

  struct Item {
    QSFixed minX, maxX;
    int dir;
    bool touch, flat;
  };
  DevVector<Chain *> active{DevAllocator<Chain *>(alloc)};
  DevVector<Item> items{DevAllocator<Item>(alloc)};
  const DevAllocator<Run> runAlloc(alloc);
  DevVector<DevVector<Run>> rows(static_cast<size_t>(lastRow - firstRow + 1), DevVector<Run>(runAlloc),
                                 DevAllocator<DevVector<Run>>(alloc));
  size_t next = 0, totalRuns = 0;
  for (QSInt32 y = firstRow; y <= lastRow; ++y) {
    while (next < order.size() && order[next]->topRow() <= y) active.push_back(order[next++]);
    active.erase(std::remove_if(active.begin(), active.end(), [y](const Chain *c) { return c->bottomRow() < y; }),
                 active.end());
    items.clear();
    for (const Chain *c : active) {
      if (c->topRow() > y) continue;
      const Entry &e = c->at(y);
      // A thin line ending exactly on a row boundary does not light up the row below. A chain with
      // just this one entry keeps it, or the line would vanish.
      if (thin && e.touch && c->entries.size() > 1) continue;
      items.push_back({e.minX, e.maxX, c->dir, e.touch, c->flat});
    }
    std::sort(items.begin(), items.end(),
              [](const Item &a, const Item &c) { return a.minX != c.minX ? a.minX < c.minX : a.maxX < c.maxX; });
    DevVector<Run> &runs = rows[static_cast<size_t>(y - firstRow)];
    const DevVector<Run> *prev = y > firstRow ? &rows[static_cast<size_t>(y - firstRow - 1)] : nullptr;
    // Merges overlapping and abutting runs: [2,5) and [5,7) become [2,7). It looks only at the
    // last run, so runs must arrive in ascending x0.
    auto addRun = [&runs](QSInt32 x0, QSInt32 x1) {
      if (!runs.empty() && x0 <= runs.back().x1)
        runs.back().x1 = std::max(runs.back().x1, x1);
      else
        runs.push_back({x0, x1});
    };
    if (thin) {
      DevVector<Run> pieces(runAlloc);
      for (size_t k = 0; k < items.size(); ++k) {
        const Item &it = items[k];
        QSInt32 a = floorPx(it.minX), c = ceilPx(it.maxX);
        if (c <= a) c = a + 1;
        if (c - a > 1 && !it.touch) {
          // 1st, 3rd, ... edge of the row; a piece lying within the row
          // stands alone and is treated as a first edge.
          const bool odd = it.flat || (k % 2) == 0;
          // Gives up a partly covered end pixel. For 2.5 to 5.25 the piece starts as [2,6); an odd
          // edge becomes [2,5), an even one [3,6).
          if (odd) {
            if (it.maxX & 0xFFFF)
              --c;
            else if (it.minX & 0xFFFF)
              ++a;
          } else if (it.minX & 0xFFFF) {
            ++a;
          }
        }
        pieces.push_back({a, c});
      }
      // Trimming can move a start past its neighbour's, so the order from the item sort no longer
      // holds.
      std::sort(pieces.begin(), pieces.end(), [](const Run &p, const Run &q) { return p.x0 < q.x0; });
      for (const Run &p : pieces) addRun(p.x0, p.x1);
    } else {
      // A span opens at the first edge and closes when the winding sum, or the even-odd toggle, is
      // back at zero. It covers every pixel touched in between: edges at 2.3 to 2.6 and 7.1 to 7.4
      // give [2,8).
      int sum = 0;
      QSInt32 s0 = 0, s1 = 0;
      bool allTouch = true, inSpan = false;
      auto close = [&]() {
        if (s1 <= s0) s1 = s0 + 1;
        bool skip = false;
        // A span made up only of touches is dropped if one run in the row above already covers it,
        // so a shape ending at y = 4.0 does not spill into row 4. Where nothing above covers it,
        // it stays visible.
        if (allTouch && prev != nullptr)
          for (const Run &r : *prev)
            if (r.x0 <= s0 && s1 <= r.x1) skip = true;
        if (!skip) addRun(s0, s1);
        inSpan = false;
      };
      for (const Item &it : items) {
        if (!inSpan) {
          s0 = floorPx(it.minX), s1 = ceilPx(it.maxX), allTouch = it.touch, inSpan = true;
        } else {
          s1 = std::max(s1, ceilPx(it.maxX));
          allTouch = allTouch && it.touch;
        }
        sum = evenOdd ? (sum ^ 1) : sum + it.dir;
        if (sum == 0) close();
      }
      // Edges left unbalanced at the end of the row still produce their span.
      if (inSpan) close();
    }
    totalRuns += runs.size();
  }

  // Trim empty rows at both ends; the box is the runs' extent.
  QSInt32 top = firstRow, bottom = lastRow + 1;
  while (top < bottom && rows[static_cast<size_t>(top - firstRow)].empty()) ++top;
  while (bottom > top && rows[static_cast<size_t>(bottom - 1 - firstRow)].empty()) --bottom;
  if (top >= bottom) return emptyResult();
  QSInt32 left = INT32_MAX, right = INT32_MIN, maxRuns = 0;
  for (QSInt32 y = top; y < bottom; ++y) {
    const DevVector<Run> &r = rows[static_cast<size_t>(y - firstRow)];
    // Rows between the first and last filled ones can be empty, and front() and back() need at
    // least one run.
    if (r.empty()) continue;
    left = std::min(left, r.front().x0), right = std::max(right, r.back().x1);
    maxRuns = std::max(maxRuns, static_cast<QSInt32>(r.size()));
  }
  // After the head comes a 16-bit run maximum, then for each row a 16-bit count and two 16-bit
  // values per run. Three rows with one run each take 2 + 6 + 12 = 20 bytes.
  const size_t size = GPortRegionHeadSize + 2 + 2 * static_cast<size_t>(bottom - top) + 4 * totalRuns;
  if (size > INT32_MAX || maxRuns > 32767) return false;
  // A large enough block is reused. Otherwise the new one is obtained before the old one is
  // released, so a failed allocation leaves *target usable.
  if (*target == nullptr || GPortBlockSize(*target) < size) {
    GPortRegion *fresh = GPortRegionNew(alloc, size);
    if (fresh == nullptr) return false;
    GPortRegionFree(alloc, *target);
    *target = fresh;
  }
  GPortRegion *out = *target;
  out->kind = GPortRegionRuns;
  out->box = {static_cast<QSInt16>(left), static_cast<QSInt16>(top), static_cast<QSInt16>(right),
              static_cast<QSInt16>(bottom)};
  QSInt16 *w = reinterpret_cast<QSInt16 *>(reinterpret_cast<uint8_t *>(out) + GPortRegionHeadSize);
  *w++ = static_cast<QSInt16>(maxRuns);
  for (QSInt32 y = top; y < bottom; ++y) {
    const DevVector<Run> &r = rows[static_cast<size_t>(y - firstRow)];
    *w++ = static_cast<QSInt16>(r.size());
    for (const Run &run : r) *w++ = static_cast<QSInt16>(run.x0), *w++ = static_cast<QSInt16>(run.x1);
  }
  out->size = static_cast<QSInt32>(size);
  GPortRegionNormalize(out);
  return true;
}

}  // namespace

DevBool DevScanConvert(const GPortPathPoint *points, QSInt32 count, DevBool evenOdd, DevBool thin, const QSDevRect *box,
                       GPortRegion **target, const GPortAllocator *alloc) {
  const bool ok = DevTry([&] { return scan(points, count, evenOdd != 0, thin != 0, *box, target, alloc); });
  // A failed conversion leaves no half-written or stale shape behind, only an empty region.
  if (!ok && *target != nullptr) GPortRegionSetEmpty(*target);
  return ok ? 1 : 0;
}

DevBool DevScanConvertInto(const GPortPathPoint *points, QSInt32 count, DevBool evenOdd, DevBool thin,
                           const QSDevRect *box, GPortRegionHolder *holder) {
  // Without a region of its own the holder cannot receive the result, so it is marked invalid at
  // once. Otherwise valid mirrors the outcome of the conversion.
  if (!GPortRegionHolderResetToOwn(holder)) {
    holder->valid = 0;
    return 0;
  }
  const DevBool ok = DevScanConvert(points, count, evenOdd, thin, box, &holder->region, &holder->alloc);
  holder->valid = ok;
  return ok;
}
