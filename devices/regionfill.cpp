// Region and tiled pattern fills on memory devices, and 1-bit bitmaps into run-list regions.
#include "dev_pattern.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "raster/dev_fixed.h"
#include "raster/dev_memory.h"
#include "memdev_priv.h"
#include "patternpaint_priv.h"

namespace {

// Frees r through alloc when the scope ends, so the early returns of the fills below release
// whatever they had built. r starts null and is filled through its address by the region calls.
struct Owned {
  const GPortAllocator *alloc;
  GPortRegion *r = nullptr;
  ~Owned() { GPortRegionFree(alloc, r); }
};

const uint8_t *maskRowAt(const GPortRegion *r, QSInt32 y) { return GPortRegionMaskRow(r, y); }

// The spans of row y of a run list (a plain rectangle gives its box).
void rowSpans(const GPortRegion *r, QSInt32 y, DevVector<QSInt16> *out) {
  // Cleared before the tests, so a row outside the box, or one without stored data, leaves no
  // spans and the callers' loops simply do nothing.
  out->clear();
  if (y < r->box.top || y >= r->box.bottom) return;
  if (GPortRegionIsRect(r)) {
    out->push_back(r->box.left);
    out->push_back(r->box.right);
    return;
  }
  const QSInt16 *row = GPortRegionRow(r, y);
  if (row == nullptr) return;
  // row[0] counts the runs and left/right pairs follow, right exclusive: {2, 3, 7, 10, 12} gives
  // 3, 7, 10, 12, which is pixels 3 to 6 and 10 to 11.
  for (QSInt32 i = 0; i < row[0]; ++i) out->push_back(row[1 + 2 * i]), out->push_back(row[2 + 2 * i]);
}

// Reduces clip and fill to one region, sets the colour once for it, then feeds the device rows in
// the layout of that region's kind. Nothing to paint counts as success; false means an
// intersection or a device call failed.
bool fillRegion(DevRecord *dev, const GPortRegion *clip, const GPortRegion *fill, QSInt16 x0, QSInt16 y0,
                const GPortColorFull *colour, const void *space, QSInt32 flags) {
  const DevFrame *f = dev->frame;
  const QSDevRect frame = {f->left, f->top, f->right, f->bottom};
  QSDevRect out;
  if (!QSDevRectIntersect(&clip->box, &fill->box, &out) || !QSDevRectIntersect(&out, &frame, &out)) return true;
  Owned tmp{&dev->alloc}, cut{&dev->alloc};
  const GPortRegion *painted;
  // A rectangle spanning out adds no shape of its own, so the other region can be painted as it
  // stands and no intersection has to be built.
  auto coversOut = [&](const GPortRegion *r) {
    return GPortRegionIsRect(r) && r->box.left <= out.left && r->box.right >= out.right;
  };
  if (coversOut(fill)) {
    // painted may still be wider than out: with a clip box from 0 to 100 and a fill rectangle from
    // 20 to 40, it reaches from 0 to 100 until the cut below brings it to 20 to 40.
    painted = clip;
  } else if (coversOut(clip)) {
    painted = fill;
  } else {
    // Both have a shape, so a new region is needed. painted only borrows it; tmp owns it until the
    // fill returns.
    if (!GPortRegionIntersect(clip, fill, &tmp.r, &dev->alloc)) return false;
    painted = tmp.r;
  }
  // Never paint outside out: a region reaching beyond it is cut to it.
  if (painted->box.left < out.left || painted->box.right > out.right || painted->box.top < out.top ||
      painted->box.bottom > out.bottom) {
    // A rectangle is described by its box alone, so a region on the stack without row data is
    // enough here.
    GPortRegion rect;
    GPortRegionSetRect(&rect, &out);
    if (!GPortRegionIntersect(painted, &rect, &cut.r, &dev->alloc)) return false;
    painted = cut.r;
  }
  if (QSDevRectIsEmpty(&painted->box)) return true;
  const QSDevRect &b = painted->box;
  // setColour is told beforehand which kind of rows will follow, so target must agree with the
  // branch taken below.
  const QSInt32 target = painted->kind == GPortRegionBits       ? DevFillMask
                         : painted->kind == GPortRegionCoverage ? DevFillCoverage
                                                                : DevFillRuns;
  // A refusal returns before any rows are sent and without endFill. Once this succeeds, endFill is
  // reached even when a row call fails.
  if (!dev->setColour(dev, target, GPortRegionIsRect(painted), colour, space, flags, &b, x0, y0)) return false;
  bool ok = true;
  const QSInt32 rows = b.bottom - b.top;
  if (painted->kind == GPortRegionBits) {
    const QSInt32 rowBytes = GPortRegionBitRowBytes(b.right - b.left);
    ok = dev->fillMaskRows(dev, b.top, rows, maskRowAt(painted, b.top), rowBytes);
  } else if (painted->kind == GPortRegionCoverage) {
    ok = dev->fillCoverageRows(dev, rows, maskRowAt(painted, b.top), b.right - b.left);
  } else if (GPortRegionIsRect(painted)) {
    // One span repeated over all rows: {1, 5, 9} with 3 rows paints columns 5 to 8 three times in
    // a single call.
    const QSInt16 span[3] = {1, b.left, b.right};
    ok = dev->fillSpans(dev, span, rows);
  } else {
    // Rows follow one another: step from one to the next rather than
    // looking each up from the top (quadratic in tall regions).
    const QSInt16 *row = GPortRegionRow(painted, b.top);
    // A row takes 1 + 2n values, so one with two runs is stepped over by 5. A failing call ends
    // the loop through ok.
    for (QSInt32 y = b.top; y < b.bottom && ok && row != nullptr; ++y, row += 1 + 2 * row[0])
      ok = dev->fillSpans(dev, row, 1);
  }
  if (dev->endFill) dev->endFill(dev);
  return ok;
}

// The device pixel of cell pixel (cx, cy).
QSUns32 cellPixel(const PatternFillRequest *q, QSInt32 cx, QSInt32 cy, QSInt32 x, QSInt32 y) {
  // A cell pixel has 4 bytes, of which the last three are passed on as the colour. cx and cy are
  // cell coordinates and must be inside the cell's bounds; x and y are the device position. The
  // 64-bit product keeps large offsets from overflowing.
  const DevCellPixels &c = q->cellPixels;
  const uint8_t *p = c.base + static_cast<int64_t>(cy - c.top) * c.rowBytes + 4 * static_cast<int64_t>(cx - c.left);
  return MemDevPackRGB(q->device, p[1], p[2], p[3], x, y);
}

// Right and bottom are exclusive. Spans from a cell region may reach past the stored pixels, and
// this test keeps cellPixel from reading there.
bool cellHas(const DevCellPixels &c, QSInt32 cx, QSInt32 cy) {
  return cx >= c.left && cx < c.right && cy >= c.top && cy < c.bottom;
}

// Paints the clipped fill with the repeated cell, either by copying whole rows (allowFast and a
// simple layout) or by placing each tile through the matrix. False means a region could not be
// built or there are too many tiles; an empty area or cell is success.
bool fillPattern(const PatternFillRequest *q, bool allowFast) {
  DevRecord *dev = q->device;
  const DevFrame *f = dev->frame;
  const QSDevRect frame = {f->left, f->top, f->right, f->bottom};
  QSDevRect out;
  if (!QSDevRectIntersect(&q->clip->box, &q->fill->box, &out) || !QSDevRectIntersect(&out, &frame, &out)) return true;
  Owned clipRuns{&dev->alloc}, region{&dev->alloc};
  const GPortRegion *clip = q->clip;
  // rowSpans cannot read bit rows, so a 1-bit clip is turned into a run list first; clipRuns owns
  // the copy.
  if (clip->kind == GPortRegionBits) {
    clipRuns.r = MaskRegionToRunList(&dev->alloc, clip);
    if (clipRuns.r == nullptr) return false;
    clip = clipRuns.r;
  }
  if (!GPortRegionIntersect(clip, q->fill, &region.r, &dev->alloc)) return false;
  const GPortRegion *r = region.r;
  if (r->kind != GPortRegionRuns || QSDevRectIsEmpty(&r->box)) return true;
  MemDevSetPhase(dev, q->x0, q->y0);
  const DevCellPixels &cell = q->cellPixels;
  const QSInt32 cw = cell.right - cell.left, ch = cell.bottom - cell.top;
  // cw and ch are divisors in the row copy below, so an empty cell has to leave here.
  if (cw <= 0 || ch <= 0 || cell.base == nullptr) return true;
  const DevAllocator<QSInt16> spanAlloc(&dev->alloc);
  DevVector<QSInt16> spans(spanAlloc), cellSpans(spanAlloc);
  QSFixed m[6];
  const bool fixedMatrix = DevMatrixGetFixed(&q->patternMatrix, m);
  const bool cellWordZero = q->cellRegion == nullptr || (q->cellRegion->box.left == 0 && q->cellRegion->box.top == 0);
  // No skew or rotation and no gaps: the cells meet edge to edge, and each device row reads a
  // single cell row, wrapped at the cell's width. Other layouts, and plain rectangles, go to the
  // general path.
  if (allowFast && fixedMatrix && m[1] == 0 && m[2] == 0 && cellWordZero && f->colourKind == 1 &&
      !GPortRegionIsRect(r) && q->gapX == 0 && q->gapY == 0) {
    // Each span's cell pixels gathered and stored as one row.
    DevVector<uint8_t> row(4 * static_cast<size_t>(out.right - out.left), DevAllocator<uint8_t>(&dev->alloc));
    for (QSInt32 y = std::max<QSInt32>(r->box.top, out.top); y < std::min<QSInt32>(r->box.bottom, out.bottom); ++y) {
      rowSpans(r, y, &spans);
      // The remainder of a negative number is negative in C++, hence the added ch: with ch 8 and y
      // -3, -3 becomes 5, so the pattern runs on unbroken across zero.
      const QSInt32 cy = cell.top + ((y % ch) + ch) % ch;
      const uint8_t *cellRow = cell.base + static_cast<int64_t>(cy - cell.top) * cell.rowBytes;
      for (size_t k = 0; k < spans.size(); k += 2) {
        const QSInt32 b = std::max<QSInt32>(spans[k], out.left), e = std::min<QSInt32>(spans[k + 1], out.right);
        if (b >= e) continue;
        QSInt32 cx = (((b - f->left) % cw) + cw) % cw;
        for (QSInt32 x = b; x < e; ++x) {
          // Pixels are gathered from the start of row for each span; row is as wide as out, which
          // no clipped span exceeds.
          std::memcpy(&row[4 * static_cast<size_t>(x - b)], cellRow + 4 * static_cast<int64_t>(cx), 4);
          if (++cx == cw) cx = 0;
        }
        MemDevStoreRow(dev, b, y, row.data(), 4, e - b);
      }
    }
    return true;
  }
  // General path: the lattice of tiles over the region's bounds.
  QSInt32 w = (q->cellX1 - q->cellX0 + q->gapX) >> 16, h = (q->cellY1 - q->cellY0 + q->gapY) >> 16;
  if (w < 1) w = 1;  // a step under one pattern unit would never advance
  if (h < 1) h = 1;
  // The inverse takes the region's corners into pattern space, where tile steps are whole
  // multiples of w and h.
  DevMatrix inv = q->patternMatrix;
  if (!DevMatrixInvert(&inv)) return true;  // a degenerate lattice paints nothing
  double lx = r->box.left, ly = r->box.top, hx = lx, hy = ly;
  const double cornersX[2] = {static_cast<double>(r->box.left), static_cast<double>(r->box.right)};
  const double cornersY[2] = {static_cast<double>(r->box.top), static_cast<double>(r->box.bottom)};
  bool first = true;
  // Under a rotation any corner can be the extreme one, so all four are transformed.
  for (double cx : cornersX)
    for (double cy : cornersY) {
      double px = cx, py = cy;
      DevMatrixTransformDouble(&inv, &px, &py, 0);
      if (first) lx = hx = px, ly = hy = py, first = false;
      lx = std::min(lx, px), hx = std::max(hx, px), ly = std::min(ly, py), hy = std::max(hy, py);
    }
  // One tile of margin on each side: with w 10, lx 23 and hx 47, the indices run from 1 to 5.
  const double i0 = std::floor(lx / w) - 1, i1 = std::floor(hx / w) + 1;
  const double j0 = std::floor(ly / h) - 1, j1 = std::floor(hy / h) + 1;
  // Tested before the conversions to integers, which are undefined for infinite or NaN values. The
  // limit also bounds the work of the loops.
  if (!std::isfinite(i0 + i1 + j0 + j1) || (i1 - i0 + 1) * (j1 - j0 + 1) > DevPatternMaxTiles) return false;
  // Counted, not stepped: far from the origin a tile index plus one can
  // round back to itself.
  const int64_t ni = static_cast<int64_t>(i1 - i0) + 1, nj = static_cast<int64_t>(j1 - j0) + 1;
  for (int64_t b = 0; b < nj; ++b)
    for (int64_t a = 0; a < ni; ++a) {
      double ox = (i0 + static_cast<double>(a)) * w, oy = (j0 + static_cast<double>(b)) * h;
      DevMatrixTransformDouble(&q->patternMatrix, &ox, &oy, 0);
      // Written as a negated test so that NaN is skipped too. The limit makes the conversion to 32
      // bits valid and leaves room to add the cell's bounds.
      if (!(std::fabs(ox) < 0x40000000 && std::fabs(oy) < 0x40000000)) continue;  // cannot reach the page
      // Each origin is rounded to the nearest pixel, 12.4 to 12 and 12.5 to 13, so a tile moves as
      // a whole and keeps its pixels unscaled.
      const QSInt32 tx = static_cast<QSInt32>(std::floor(ox + 0.5)), ty = static_cast<QSInt32>(std::floor(oy + 0.5));
      const QSInt32 top = std::max<QSInt32>({r->box.top, out.top, ty + cell.top});
      const QSInt32 bottom = std::min<QSInt32>({r->box.bottom, out.bottom, ty + cell.bottom});
      for (QSInt32 y = top; y < bottom; ++y) {
        const QSInt32 cy = y - ty;
        rowSpans(r, y, &spans);
        if (q->cellRegion != nullptr) {
          rowSpans(q->cellRegion, cy, &cellSpans);
        } else {
          cellSpans = {cell.left, cell.right};
        }
        for (size_t a = 0; a < cellSpans.size(); a += 2)
          for (size_t k = 0; k < spans.size(); k += 2) {
            // Overlap of the cell's span, moved to the tile, with the region's span: 0 to 8 at tx
            // 20 against 24 to 40 leaves 24 to 28.
            const QSInt32 s0 = std::max<QSInt32>({cellSpans[a] + tx, spans[k], out.left});
            const QSInt32 s1 = std::min<QSInt32>({cellSpans[a + 1] + tx, spans[k + 1], out.right});
            for (QSInt32 x = s0; x < s1; ++x)
              if (cellHas(cell, x - tx, cy)) MemDevPutPixel(dev, x, y, cellPixel(q, x - tx, cy, x, y));
          }
      }
    }
  return true;
}

// A 1-bit mask as a run list; raises std::bad_alloc when memory ran out.
GPortRegion *maskToRunList(const GPortAllocator *alloc, QSInt16 left, QSInt16 top, QSInt16 right, QSInt16 bottom,
                           QSInt32 rowBytes, const uint8_t *bits) {
  DevVector<QSInt16> data{DevAllocator<QSInt16>(alloc)};  // per row: count, then pairs
  const QSInt32 w = right - left, h = bottom - top;
  // An empty box gives an empty region, not null, so callers can tell it from running out of
  // memory.
  if (w <= 0 || h <= 0) {
    GPortRegion *r = GPortRegionNew(alloc, GPortRegionMinBlock);
    if (r) GPortRegionSetEmpty(r);
    return r;
  }
  QSInt32 maxRuns = 0;
  bool full = true;
  for (QSInt32 y = 0; y < h; ++y) {
    const uint8_t *row = bits + static_cast<int64_t>(y) * rowBytes;
    // An index, not a pointer, since later push_backs may move the data. The count is filled in
    // when the row is done.
    const size_t countAt = data.size();
    data.push_back(0);
    QSInt32 x = 0, n = 0;
    while (x < w) {
      // Find a set bit, skipping whole 0x00 bytes.
      while (x < w && (x & 7) == 0 && row[x >> 3] == 0) x += 8;
      while (x < w && !(row[x >> 3] & (0x80 >> (x & 7)))) ++x;
      if (x >= w) break;
      QSInt32 e = x;
      while (e < w && (e & 7) == 0 && row[e >> 3] == 0xFF) e += 8;
      while (e < w && (row[e >> 3] & (0x80 >> (e & 7)))) {
        ++e;
        while (e < w && (e & 7) == 0 && row[e >> 3] == 0xFF) e += 8;
      }
      // The steps of 8 can run past the edge: with w 12 and a full second byte, e goes from 8 to
      // 16 and is brought back to 12.
      if (e > w) e = w;
      data.push_back(static_cast<QSInt16>(left + x));
      data.push_back(static_cast<QSInt16>(left + e));
      ++n;
      // The mask stays a full rectangle only while each row is one run from 0 to w.
      if (x != 0 || e != w) full = false;
      x = e;
    }
    if (n != 1) full = false;
    data[countAt] = static_cast<QSInt16>(n);
    maxRuns = std::max(maxRuns, n);
  }
  // The head, 2 bytes for the largest run count, then 2 bytes for each value gathered.
  const size_t size = GPortRegionHeadSize + 2 + 2 * data.size();
  GPortRegion *r = GPortRegionNew(alloc, size);
  if (r == nullptr) return nullptr;
  const QSDevRect box = {left, top, right, bottom};
  if (full) {
    GPortRegionSetRect(r, &box);
    return r;
  }
  r->kind = GPortRegionRuns;
  r->box = box;
  r->size = static_cast<QSInt32>(size);
  QSInt16 *p = reinterpret_cast<QSInt16 *>(reinterpret_cast<uint8_t *>(r) + GPortRegionHeadSize);
  p[0] = static_cast<QSInt16>(maxRuns);
  std::memcpy(p + 1, data.data(), 2 * data.size());
  return r;
}

}  // namespace

DevBool MemDevFillRegion(DevRecord *dev, const GPortRegion *clip, const GPortRegion *fill, QSInt16 x0, QSInt16 y0,
                         const GPortColorFull *colour, const void *space, QSInt32 flags) {
  return DevTry([&] { return fillRegion(dev, clip, fill, x0, y0, colour, space, flags); }) ? 1 : 0;
}

extern "C" {

GPortRegion *MaskToRunList(const GPortAllocator *alloc, QSInt16 left, QSInt16 top, QSInt16 right, QSInt16 bottom,
                           QSInt32 rowBytes, const uint8_t *bits) {
  // Stays null when the conversion is cut short, which is how callers learn of the failure.
  // Otherwise the caller owns the region.
  GPortRegion *made = nullptr;
  DevTry([&] {
    made = maskToRunList(alloc, left, top, right, bottom, rowBytes, bits);
    return made != nullptr;
  });
  return made;
}

// Accepts 1-bit regions only and gives null for other kinds. The result is a new region for the
// caller to free; mask is left as it was.
GPortRegion *MaskRegionToRunList(const GPortAllocator *alloc, const GPortRegion *mask) {
  if (mask->kind != GPortRegionBits) return nullptr;
  return MaskToRunList(alloc, mask->box.left, mask->box.top, mask->box.right, mask->box.bottom,
                       GPortRegionBitRowBytes(mask->box.right - mask->box.left),
                       GPortRegionMaskRow(mask, mask->box.top));
}

DevBool MemDevFillPattern(const PatternFillRequest *q) {
  // No pixels: the cell's recording is replayed for every tile.
  if (q->cellPixels.base == nullptr && q->cellPort != nullptr)
    return PatternTileFillByPort(q, &q->patternMatrix, nullptr);
  return DevTry([&] { return fillPattern(q, true); }) ? 1 : 0;
}

// The same fill with the row copy switched off, so each tile is placed through the matrix.
DevBool MemDevFillPatternGeneral(const PatternFillRequest *q) {
  return DevTry([&] { return fillPattern(q, false); }) ? 1 : 0;
}

}  // extern "C"
