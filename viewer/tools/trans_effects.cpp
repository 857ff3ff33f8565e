// The animated transition effects: each reveals the source rectangle on
// the destination piece by piece, one piece (or one set of pieces) a step,
// on the common step schedule.
#include <algorithm>
#include <cstring>

#include "qs_mem.h"
#include "qs_text.h"
#include "qs_time.h"
#include "trans_priv.h"

namespace qvtrans {
namespace {

// The integer part of x + 0.5.
QSInt32 Round(double x) { return (QSInt32)(x + 0.5); }
// Keeps counts usable as divisors: a width of 3 gives Round(3 / 8.0) = 0 strips, which becomes 1,
// so Part never divides by zero.
QSInt32 AtLeast1(QSInt32 v) { return v < 1 ? 1 : v; }
// a + k * len / n, multiplying first.
QSInt32 Part(QSInt32 a, long long k, long long len, long long n) { return a + (QSInt32)(k * len / n); }

// The state an effect carries through its steps. The surface pointers are borrowed, and start is
// read once, so the steps are timed against one common start instead of against each other.
struct Run {
  const QVTransSurface *from;
  const QVTransSurface *to;
  QSFixed duration;
  QSUns32 start;
  QVLongRect r;
  QSInt32 W() const { return r.right - r.left; }
  QSInt32 H() const { return r.bottom - r.top; }
  void Copy(QSInt32 left, QSInt32 top, QSInt32 right, QSInt32 bottom) const {
    QVLongRect piece{left, top, right, bottom};
    QVTransCopyRect(from, to, &piece);
  }
  // `step` counts the steps already drawn, so callers pass k + 1 after copying; the last call has
  // step == steps.
  void Wait(QSInt32 step, QSInt32 steps) const { QVTransWaitUntil(start, step, steps, duration); }
};

// Starts the clock as well as collecting the arguments. The rectangle is the source's, and Copy
// uses the same coordinates on both surfaces.
Run Begin(const QVTransSurface *from, const QVTransSurface *to, QSFixed duration) {
  return Run{from, to, duration, QSGetTicks(), SurfaceRect(from)};
}

struct Cell {
  QSInt32 column, row;
};

// Draws an index below n: the next random number masked to the smallest
// power of two not below n, halved while it is too large.
QSInt32 RandomIndex(QSInt32 n, QSUns32 mask) {
  // Needs n of at least 1, or the halving would never end. With n = 5 the mask is 7, and the draws
  // 5, 6 and 7 become 2, 3 and 3, so some indices come up more often than others.
  QSUns32 v = (QSUns32)QSRandom() & mask;
  while (v >= (QSUns32)n) v >>= 1;
  return (QSInt32)v;
}

// Shuffles the list with that many swaps, then copies its cells one a step.
void PlayCells(const Run &run, Cell *cells, QSInt32 n, QSInt32 columns, QSInt32 rows, long long swaps) {
  // Grows through 1, 3, 7 and so on until mask + 1 reaches n: 1200 cells give 2047, and a single
  // cell leaves 0. The comparison is in 64 bits so that mask + 1 cannot wrap.
  QSUns32 mask = 0;
  while ((long long)mask + 1 < n) mask = mask * 2 + 1;
  // Swapping only reorders the list, so each cell still occurs once and the steps together cover
  // the whole rectangle. Drawing the same index twice does no harm.
  for (long long i = 0; i < swaps; i++) {
    QSInt32 a = RandomIndex(n, mask), b = RandomIndex(n, mask);
    std::swap(cells[a], cells[b]);
  }
  const QVLongRect &r = run.r;
  for (QSInt32 i = 0; i < n; i++) {
    const Cell c = cells[i];
    // A cell ends where the next one begins, since both edges come from the same Part formula;
    // uneven sizes leave neither gaps nor overlaps. With more cells than pixels some pieces are
    // empty but still take their step.
    run.Copy(Part(r.left, c.column, run.W(), columns), Part(r.top, c.row, run.H(), rows),
             Part(r.left, c.column + 1, run.W(), columns), Part(r.top, c.row + 1, run.H(), rows));
    run.Wait(i + 1, n);
  }
}

// The grid of a cell effect: the longer side cut into `longCells` cells.
void Grid(const Run &run, QSInt32 longCells, QSInt32 divisor, QSInt32 *columns, QSInt32 *rows) {
  // Cells come out roughly square. For 800 x 600 with 40 and 40, the cell side s is 20 pixels,
  // giving 40 columns and Round(600 / 20) = 30 rows. A square rectangle counts as tall.
  const bool tall = run.H() >= run.W();
  const QSInt32 longer = tall ? run.H() : run.W(), shorter = tall ? run.W() : run.H();
  const QSInt32 s = AtLeast1(Round((double)longer / divisor));
  const QSInt32 across = AtLeast1(Round((double)shorter / s));
  *rows = tall ? longCells : across;
  *columns = tall ? across : longCells;
}

// The caller must check for null, fill all n cells before PlayCells reads them, and release the
// list with QSMemFree.
Cell *NewCells(QSInt32 n) { return static_cast<Cell *>(QSMemAlloc((QSUns32)n * (QSUns32)sizeof(Cell))); }

// The effects test this first: an empty or inverted rectangle returns at once, with nothing copied
// and no waiting.
bool Empty(const Run &run) { return run.W() <= 0 || run.H() <= 0; }

}  // namespace

// 90 runs from the bottom up, 270 from the top down, 180 from right to left; any other value, 0
// included, runs from left to right.
void Wipe(const QVTransSurface *from, const QVTransSurface *to, QSInt32 di, QSFixed duration) {
  Run run = Begin(from, to, duration);
  if (Empty(run)) return;
  const QVLongRect &r = run.r;
  const bool across = di != 90 && di != 270;
  const QSInt32 len = across ? run.W() : run.H();
  // Strips are about 8 pixels wide. A length of 100 gives 13 strips, with edges at 0, 7, 15 and so
  // on, the last running from 92 to exactly 100.
  const QSInt32 n = AtLeast1(Round(len / 8.0));
  for (QSInt32 step = 0; step < n; step++) {
    const QSInt32 k = di == 180 || di == 90 ? n - 1 - step : step;
    if (across)
      run.Copy(Part(r.left, k, len, n), r.top, Part(r.left, k + 1, len, n), r.bottom);
    else
      run.Copy(r.left, Part(r.top, k, len, n), r.right, Part(r.top, k + 1, len, n));
    run.Wait(step + 1, n);
  }
}

void Split(const QVTransSurface *from, const QVTransSurface *to, const Params &p, QSFixed duration) {
  Run run = Begin(from, to, duration);
  if (Empty(run)) return;
  const QVLongRect &r = run.r;
  // With dmKnown false both choices fall back to false: horizontal bands moving inward, whatever
  // the other fields say.
  const bool vertical = p.dmKnown && p.vertical, outward = p.dmKnown && p.outward;
  const QSInt32 first = vertical ? r.left : r.top, last = vertical ? r.right : r.bottom;
  // An odd size gives the first half the extra pixel: 101 splits into 51 and 50. Each half is then
  // cut into n parts of its own length, so both finish on the same step.
  const QSInt32 half = AtLeast1(Round((vertical ? run.W() : run.H()) / 2.0));
  const QSInt32 mid = first + half;
  const QSInt32 n = AtLeast1(Round(half / 8.0));
  auto band = [&](QSInt32 a, QSInt32 b) {
    if (vertical)
      run.Copy(a, r.top, b, r.bottom);
    else
      run.Copy(r.left, a, r.right, b);
  };
  for (QSInt32 k = 0; k < n; k++) {
    // Inward, the upper band moves down from the first edge while the lower moves up from the
    // last, meeting at mid. Outward reverses both, starting at mid.
    const QSInt32 upper = outward ? n - k - 1 : k, lower = outward ? k : n - k - 1;
    band(Part(first, upper, mid - first, n), Part(first, upper + 1, mid - first, n));
    band(Part(mid, lower, last - mid, n), Part(mid, lower + 1, last - mid, n));
    run.Wait(k + 1, n);
  }
}

void Blinds(const QVTransSurface *from, const QVTransSurface *to, bool vertical, QSFixed duration) {
  Run run = Begin(from, to, duration);
  if (Empty(run)) return;
  const QVLongRect &r = run.r;
  const QSInt32 blinds = vertical ? 10 : 8, steps = vertical ? 16 : 10;
  const QSInt32 first = vertical ? r.left : r.top, size = vertical ? run.W() : run.H();
  for (QSInt32 k = 0; k < steps; k++) {
    for (QSInt32 j = 0; j < blinds; j++) {
      // Slats can differ by a pixel, so each length is measured: 100 pixels in 8 slats gives edges
      // 0, 12, 25, 37. All slats advance together within a step.
      const QSInt32 start = Part(first, j, size, blinds), len = Part(first, j + 1, size, blinds) - start;
      const QSInt32 a = Part(start, k, len, steps), b = Part(start, k + 1, len, steps);
      if (vertical)
        run.Copy(a, r.top, b, r.bottom);
      else
        run.Copy(r.left, a, r.right, b);
    }
    run.Wait(k + 1, steps);
  }
}

void Box(const QVTransSurface *from, const QVTransSurface *to, bool outward, QSFixed duration) {
  Run run = Begin(from, to, duration);
  if (Empty(run)) return;
  const QVLongRect &r = run.r;
  const QSInt32 cx = AtLeast1(Round(((double)r.left + r.right) / 2.0));
  const QSInt32 cy = AtLeast1(Round(((double)r.top + r.bottom) / 2.0));
  // The side needing more steps sets the count for both. For 800 x 600 the halves of 400 and 300
  // give 50 and 38, so n is 50 and the shorter side moves in smaller steps.
  const QSInt32 nw = AtLeast1(Round(AtLeast1(Round(run.W() / 2.0)) / 8.0));
  const QSInt32 nh = AtLeast1(Round(AtLeast1(Round(run.H() / 2.0)) / 8.0));
  const QSInt32 n = std::max(nw, nh);
  // Fraction 0 is the full rectangle and fraction n has shrunk to the centre point; in between,
  // each edge moves in proportion to its own distance from the centre.
  auto box = [&](QSInt32 a) {
    return QVLongRect{Part(r.left, a, cx - r.left, n), Part(r.top, a, cy - r.top, n), Part(cx, n - a, r.right - cx, n),
                      Part(cy, n - a, r.bottom - cy, n)};
  };
  for (QSInt32 k = 0; k < n; k++) {
    // The larger box has the smaller fraction.
    const QSInt32 outerA = outward ? n - k - 1 : k;
    // A step copies just the ring between two successive boxes. The side strips take the full
    // height, the top and bottom ones only the width between them, so no pixel is copied twice.
    const QVLongRect outer = box(outerA), inner = box(outerA + 1);
    run.Copy(outer.left, outer.top, inner.left, outer.bottom);
    run.Copy(inner.right, outer.top, outer.right, outer.bottom);
    run.Copy(inner.left, outer.top, inner.right, inner.top);
    run.Copy(inner.left, inner.bottom, inner.right, outer.bottom);
    run.Wait(k + 1, n);
  }
}

void Glitter(const QVTransSurface *from, const QVTransSurface *to, QSInt32 di, QSFixed duration) {
  Run run = Begin(from, to, duration);
  if (Empty(run)) return;
  QSInt32 columns = 0, rows = 0;
  Grid(run, 40, 40, &columns, &rows);
  const QSInt32 n = columns * rows;
  Cell *cells = NewCells(n);
  // Without memory for the list the source is still revealed in full, by a plain wipe that reads
  // its own start time.
  if (!cells) {
    Wipe(from, to, 0, duration);
    return;
  }
  QSInt32 i = 0;
  if (di == 270) {
    for (QSInt32 row = 0; row < rows; row++)
      for (QSInt32 c = 0; c < columns; c++) cells[i++] = Cell{c, row};
  } else if (di == 315) {
    // Walks the diagonals on which column + row is constant, from the top-left to the bottom-right
    // corner. With 3 columns and 2 rows the order is (0,0), (1,0), (0,1), (2,0), (1,1), (2,1).
    for (QSInt32 sum = 0; sum <= columns + rows - 2; sum++)
      for (QSInt32 c = std::min(sum, columns - 1); c >= 0 && sum - c < rows; c--) cells[i++] = Cell{c, sum - c};
  } else {
    for (QSInt32 c = 0; c < columns; c++)
      for (QSInt32 row = 0; row < rows; row++) cells[i++] = Cell{c, row};
  }
  // Few swaps, so the sweep stays visible with some cells out of turn: 1200 cells get 240 swaps,
  // which move at most 480 of them. Fewer than 5 cells get none.
  PlayCells(run, cells, n, columns, rows, (long long)(0.2 * n));
  QSMemFree(cells);
}

void Dissolve(const QVTransSurface *from, const QVTransSurface *to, QSFixed duration) {
  Run run = Begin(from, to, duration);
  if (Empty(run)) return;
  const QSInt32 longer = std::max(run.W(), run.H());
  QSInt32 columns = 0, rows = 0;
  // Capped at the longer side's pixels, so a small rectangle gets no more cells along that side
  // than it has pixels.
  Grid(run, std::min(longer, (QSInt32)60), 60, &columns, &rows);
  const QSInt32 n = columns * rows;
  Cell *cells = NewCells(n);
  if (!cells) {
    Wipe(from, to, 270, duration);
    return;
  }
  QSInt32 i = 0;
  for (QSInt32 c = 0; c < columns; c++)
    for (QSInt32 row = 0; row < rows; row++) cells[i++] = Cell{c, row};
  // Two swaps per cell break up the column order in which the list was filled.
  PlayCells(run, cells, n, columns, rows, 2LL * n);
  QSMemFree(cells);
}

}  // namespace qvtrans
