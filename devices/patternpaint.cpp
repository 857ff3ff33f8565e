// Painting with a pattern cell: the cached cell tiled by the device, or replayed tile by tile.
#include "patternpaint_priv.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "raster/dev_fixed.h"
#include "dev_render.h"
#include "memdev_priv.h"
#include "record_priv.h"

namespace {

// How deep cells inside cells are being played right now.
thread_local int nesting = 0;

// Entering a level counts only when it is below the limit, and the destructor takes back only what
// this guard added. With a limit of 3, the counts 0, 1 and 2 let a guard in and a fourth nested
// guard gets ok false, so callers must test ok before playing.
struct NestGuard {
  bool ok;
  NestGuard() : ok(nesting < GPortPatternMaxNesting) {
    if (ok) ++nesting;
  }
  ~NestGuard() {
    if (ok) --nesting;
  }
};

// A matrix from doubles: 16.16 when every entry fits, floats otherwise.
void setMatrix(GPort *port, const double m[6]) {
  QSFixed fx[6];
  bool fits = true;
  for (int i = 0; i < 6; ++i) {
    // Rounds to the nearest 16.16 value, so 1.5 becomes 98304. The range test below is negated so
    // that NaN fails it too, and a value that does not fit is not cast, as that conversion would
    // be undefined.
    const double v = std::floor(m[i] * 65536.0 + 0.5);
    if (!(v > -2147483647.0 && v < 2147483647.0)) fits = false;
    fx[i] = fits ? static_cast<QSFixed>(v) : 0;
  }
  if (fits) {
    GPortSetMatrix(port, fx, 0);
    return;
  }
  float fl[6];
  for (int i = 0; i < 6; ++i) fl[i] = static_cast<float>(m[i]);
  GPortSetMatrix(port, fl, 1);
}

// Uses the rounding and range of setMatrix for a device matrix. One entry that does not fit sends
// all six to floats, so the two forms are not mixed within a matrix.
void toDevMatrix(const double m[6], DevMatrix *out) {
  QSFixed fx[6];
  for (int i = 0; i < 6; ++i) {
    const double v = std::floor(m[i] * 65536.0 + 0.5);
    if (!(v > -2147483647.0 && v < 2147483647.0)) {
      float fl[6];
      for (int k = 0; k < 6; ++k) fl[k] = static_cast<float>(m[k]);
      DevMatrixSetFloat(out, fl);
      return;
    }
    fx[i] = static_cast<QSFixed>(v);
  }
  DevMatrixSetFixed(out, fx[0], fx[1], fx[2], fx[3], fx[4], fx[5]);
}

// Installed on the 1-bit mask devices in place of their colour conversion. Every colour comes out
// as 1.0 in all four components, so black and white paint leave the same mark and the bits record
// where something was painted, not how dark it was.
DevBool fullIntensity(DevRecord *, const GPortColorFull *, const void *, QSFixed out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0x10000;
  return 1;
}

// On the cell's coverage device every image covers its whole parallelogram:
// it is drawn as an image mask whose samples all paint (one row, repeated).
DevBool fullCoverageImage(DevRecord *dev, const GPortImage *im, const DevMatrix *matrix, const DevMatrix *inverse,
                          const QSDevRect *bounds, const GPortRegion *clip, const void *space, QSInt16 x0, QSInt16 y0,
                          DevBool imageMask, const GPortColorFull *colour, QSInt32 flags) {
  // An image mask already says which of its samples paint, so it is drawn as it stands. Other
  // images are replaced by the mask built below.
  if (imageMask) return MemImageDraw(dev, im, matrix, inverse, bounds, clip, space, x0, y0, 1, colour, flags);
  if (im->x1 <= im->x0 || im->y1 <= im->y0) return 1;
  const size_t rowBytes = (static_cast<size_t>(im->x1 - im->x0) + 7) / 8;
  uint8_t *zeros = static_cast<uint8_t *>(GPortAlloc(&dev->alloc, rowBytes));
  if (zeros == nullptr) return 0;
  std::memset(zeros, 0, rowBytes);
  GPortImage mask = {};
  mask.x0 = im->x0, mask.y0 = im->y0, mask.x1 = im->x1, mask.y1 = im->y1;
  mask.samples = zeros;
  // With a row stride of 0 each row starts at the same address, so one row of samples serves an
  // image of any height. For a width of 10 that buffer is 2 bytes.
  mask.rowBytes = 0;
  mask.colorKind = GPortGray;
  mask.bitsPerPixel = 1;
  const DevBool ok = MemImageDraw(dev, &mask, matrix, inverse, bounds, clip, space, x0, y0, 1, colour, flags);
  GPortFree(&dev->alloc, zeros);
  return ok;
}

bool anyBit(const uint8_t *bits, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (bits[i]) return true;
  return false;
}

// Renders the cell into the cache's pixels and coverage bits.
bool renderCell(GPortPatternCache *c, const GPortAllocator *alloc, QSInt32 w, QSInt32 h, uint8_t *bits,
                QSInt32 bitRowBytes) {
  // The cell is played twice at the same size: into 32-bit pixels for its colours and into a 1-bit
  // frame for its coverage. Pixels alone could not tell black paint from untouched background,
  // since both start out and may end up as zero.
  DevFrame cf = {}, mf = {};
  cf.right = static_cast<QSInt16>(w), cf.bottom = static_cast<QSInt16>(h);
  cf.base = c->pixels, cf.rowBytes = c->rowBytes, cf.colourKind = 1, cf.depth = 32;
  mf.right = cf.right, mf.bottom = cf.bottom;
  mf.base = bits, mf.rowBytes = bitRowBytes, mf.colourKind = 0, mf.depth = 1;
  // The records start zeroed so that message can tell at the end whether a device was opened.
  // Either open may fail without the other device being left unclosed.
  DevRecord cdev = {}, mdev = {};
  bool ok = DevOpenByName(&cdev, "ORVANE_LowResMemDevice", alloc, &cf, nullptr) != 0;
  const bool maskOpen = DevOpenByName(&mdev, "ORVANE_LowResMemDevice", alloc, &mf, nullptr) != 0;
  ok = ok && maskOpen;
  GPort *cport = nullptr, *mport = nullptr;
  if (ok) {
    mdev.convertColour = fullIntensity;
    mdev.drawImage = fullCoverageImage;
    cport = GPortCreate(alloc, 0, nullptr, &cdev);
    mport = GPortCreate(alloc, 0, nullptr, &mdev);
    ok = cport != nullptr && mport != nullptr;
  }
  if (ok) {
    double m[6];
    DevMatrixGetDouble(&c->cellToDevice, m);
    // Moves the top left of the device box to pixel 0,0 of the frames. For a box starting at x 40,
    // a point at device x 43 lands in column 3.
    m[4] -= c->deviceBox.left;
    m[5] -= c->deviceBox.top;
    setMatrix(cport, m);
    setMatrix(mport, m);
    if (GPortPatternCellGetFlags(c->cell) & GPortPatternUncoloured) {
      GPortSetColorFull(cport, &c->colour);
      GPortSetColorFull(mport, &c->colour);
    }
    // One guard covers both plays, as they run one after the other at the same depth. A cell
    // nested in this one meets the raised count when it is rendered in turn.
    NestGuard nest;
    ok = nest.ok && GPortRecorderPlay(c->cell, cport, nullptr) && GPortRecorderPlay(c->cell, mport, nullptr);
  }
  // The ports go before the devices they draw on are closed.
  GPortDestroy(cport);
  GPortDestroy(mport);
  if (cdev.message != nullptr) DevClose(&cdev);
  if (mdev.message != nullptr) DevClose(&mdev);
  return ok;
}

// Corners of the cell box in device space, rounded to the nearest pixel.
bool deviceBoxOf(GPort *cell, const DevMatrix *m, QSDevRect *out, int64_t *w, int64_t *h) {
  const QSFixed *b = GPortPatternCellGetBBox(cell);
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  // The two low bits of i choose the x and y edges, which gives the four corners. All four are
  // transformed because a rotation or skew can put the extremes at any of them.
  for (int i = 0; i < 4; ++i) {
    double x = b[(i & 1) ? 2 : 0] / 65536.0, y = b[(i & 2) ? 3 : 1] / 65536.0;
    DevMatrixTransformDouble(m, &x, &y, 0);
    lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
    lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
  }
  for (int k = 0; k < 2; ++k) {
    // Edges at 10.4 and 20.5 become 10 and 21, a box 11 pixels wide. The range check that follows
    // keeps the casts to 16 bits within bounds.
    lo[k] = std::floor(lo[k] + 0.5), hi[k] = std::floor(hi[k] + 0.5);
    // NaN corners leave the bounds at their infinite start values.
    if (!(lo[k] >= -32767 && lo[k] <= hi[k] && hi[k] <= 32767)) return false;
  }
  out->left = static_cast<QSInt16>(lo[0]), out->top = static_cast<QSInt16>(lo[1]);
  out->right = static_cast<QSInt16>(hi[0]), out->bottom = static_cast<QSInt16>(hi[1]);
  *w = static_cast<int64_t>(hi[0] - lo[0]);
  *h = static_cast<int64_t>(hi[1] - lo[1]);
  return true;
}

// Tiles that overlap heavily (a step far below the cell's size) multiply
// the work of a fill: tiles x rows of a tile x the cell rows walked. Fills
// above this budget are refused.
constexpr double kTileWorkBudget = 32.0 * 1024 * 1024;

bool withinTileBudget(const GPortPatternCache *c, const PatternFillRequest *q) {
  double m[6];
  DevMatrixGetDouble(&q->patternMatrix, m);
  // In a cached request one unit of the matrix is one step, so the determinant is the area in
  // device pixels that each tile adds to the lattice.
  const double perTile = std::fabs(m[0] * m[3] - m[1] * m[2]);
  const double cw = c->deviceBox.right - c->deviceBox.left, ch = c->deviceBox.bottom - c->deviceBox.top;
  QSDevRect box;
  if (!QSDevRectIntersect(&q->clip->box, &q->fill->box, &box)) return true;
  const double bw = box.right - box.left, bh = box.bottom - box.top;
  if (!(perTile >= 1e-9)) return true;  // a degenerate lattice paints nothing
  // The area is grown by a cell on each side for tiles that only reach into it. For an 8 by 8 cell
  // with equal steps over 100 by 100 pixels, 118 x 118 / 64 is about 218 tiles, and times 8 x 8
  // that is 13924, far below the budget.
  const double tiles = (bw + 2 * cw + 2) * (bh + 2 * ch + 2) / perTile;
  return tiles * std::min(ch, bh) * ch <= kTileWorkBudget;
}

// Compares bits, not values: the same matrix stored once as fixed and once as float counts as
// different. The cost of such a mismatch is a rebuilt cache, not a wrong picture.
bool sameMatrix(const DevMatrix &a, const DevMatrix &b) {
  return a.isFloat == b.isFloat && std::memcmp(&a.v, &b.v, sizeof a.v) == 0;
}

// A request without pixels is replayed through a port, and otherwise the device's own procedure
// tiles the cached cell. The colour matters for the replay alone, since cached pixels already
// contain it.
bool fillThrough(const PatternFillRequest *q, const GPortColorFull *colour) {
  if (q->cellPixels.base == nullptr)
    return q->cellPort != nullptr && PatternTileFillByPort(q, &q->patternMatrix, colour);
  return q->device->fillPattern != nullptr && q->device->fillPattern(q);
}

}  // namespace

GPortRegion *DevMaskRegionNew(const GPortAllocator *alloc, const QSDevRect *box, bool gray, int64_t rowBytes,
                              int64_t maxBytes, uint8_t **rows) {
  const int64_t h = static_cast<int64_t>(box->bottom) - box->top;
  // A bit mask stores its row stride in 4 bytes between the head and the rows, and a coverage
  // region does not. Ten rows of 4 bytes thus need the head plus 44 bytes for a bit mask, or plus
  // 40 for coverage.
  const int64_t size = GPortRegionHeadSize + (gray ? 0 : 4) + rowBytes * h;
  if (h <= 0 || rowBytes <= 0 || size > maxBytes || size > 0x7FFFFFF0) return nullptr;
  // Small regions still get a block of the minimum size, but the size field records the bytes in
  // use and only those are cleared.
  GPortRegion *r = GPortRegionNew(alloc, static_cast<size_t>(size < GPortRegionMinBlock ? GPortRegionMinBlock : size));
  if (r == nullptr) return nullptr;
  std::memset(r, 0, static_cast<size_t>(size));
  r->kind = gray ? GPortRegionCoverage : GPortRegionBits;
  r->box = *box;
  r->size = static_cast<QSInt32>(size);
  uint8_t *p = reinterpret_cast<uint8_t *>(r) + GPortRegionHeadSize;
  if (!gray) {
    const QSInt32 rb = static_cast<QSInt32>(rowBytes);
    std::memcpy(p, &rb, sizeof rb);
    p += sizeof rb;
  }
  *rows = p;
  return r;
}

void GPortPatternCacheFree(GPortPatternCache *c, const GPortAllocator *alloc) {
  GPortFree(alloc, c->pixels);
  GPortRegionFree(alloc, c->region);
  if (c->cell != nullptr) GPortPatternCellRelease(c->cell);
  // Zeroing drops the valid flag and the freed pointers together, so the structure can go straight
  // into another build.
  std::memset(c, 0, sizeof *c);
}

DevBool GPortPatternCacheBuild(GPortPatternCache *c, const GPortAllocator *alloc, GPort *cell,
                               const DevMatrix *cellToDevice, const GPortColorFull *colour) {
  const bool uncoloured = (GPortPatternCellGetFlags(cell) & GPortPatternUncoloured) != 0;
  // A cell of the same content is as good as the same cell: lists played
  // tile by tile make a fresh copy of their nested cells every time.
  if (c->valid && GPortPatternCellSame(c->cell, cell) && sameMatrix(c->cellToDevice, *cellToDevice) &&
      (!uncoloured || (std::memcmp(&c->colour.color.c, &colour->color.c, sizeof colour->color.c) == 0 &&
                       c->colour.color.model == colour->color.model)))
    return 1;
  // The old contents go before the new cell is retained, so the caller must hold its own reference
  // in case both are the same cell. The matrix and colour arguments must not point into the cache,
  // because this call clears it.
  GPortPatternCacheFree(c, alloc);
  GPortPatternCellRetain(cell);
  c->cell = cell;
  c->cellToDevice = *cellToDevice;
  c->colour = *colour;
  c->colour.color.colorant = nullptr;  // the name is not kept
  int64_t w = 0, h = 0;
  if (!deviceBoxOf(cell, cellToDevice, &c->deviceBox, &w, &h)) {
    // A cache can be valid without pixels: tooLarge sends painting to the replay, and empty makes
    // it a successful no-op. Setting valid here also spares the next build with the same cell from
    // repeating the test.
    c->tooLarge = c->valid = 1;
    return 1;
  }
  if (w <= 0 || h <= 0) {
    c->empty = c->valid = 1;
    return 1;
  }
  // The product is formed in 64 bits, so the largest box cannot overflow it. At 4 bytes a pixel,
  // 724 by 724 is still cached and 725 by 725 is replayed.
  if (w * h * 4 > GPortPatternCacheMaxBytes) {
    c->tooLarge = c->valid = 1;
    return 1;
  }
  c->rowBytes = static_cast<QSInt32>(w * 4);
  c->pixels = static_cast<uint8_t *>(GPortAlloc(alloc, static_cast<size_t>(w * h * 4)));
  // Rows of the bit mask are padded to whole 32-bit words, so a width of 33 takes 8 bytes.
  const QSInt32 bitRowBytes = static_cast<QSInt32>(((w + 31) / 32) * 4);
  const size_t bitBytes = static_cast<size_t>(bitRowBytes * h);
  uint8_t *bits = static_cast<uint8_t *>(GPortAlloc(alloc, bitBytes));
  if (c->pixels == nullptr || bits == nullptr) {
    GPortFree(alloc, bits);
    GPortFree(alloc, c->pixels);
    c->pixels = nullptr;
    c->tooLarge = c->valid = 1;  // replayed tile by tile instead
    return 1;
  }
  std::memset(c->pixels, 0, static_cast<size_t>(w * h * 4));
  std::memset(bits, 0, bitBytes);
  bool ok = renderCell(c, alloc, static_cast<QSInt32>(w), static_cast<QSInt32>(h), bits, bitRowBytes);
  if (ok && !anyBit(bits, bitBytes)) {
    c->empty = 1;
  } else if (ok) {
    // The region starts at 0,0 like the pixels, so both are placed by the same lattice origin. A
    // cell that set no bit has no region and is marked empty instead.
    c->region = MaskToRunList(alloc, 0, 0, static_cast<QSInt16>(w), static_cast<QSInt16>(h), bitRowBytes, bits);
    ok = c->region != nullptr;
  }
  GPortFree(alloc, bits);
  if (!ok) {
    // A failed rendering leaves nothing valid behind, so a later build starts afresh.
    GPortPatternCacheFree(c, alloc);
    return 0;
  }
  c->valid = 1;
  return 1;
}

void GPortPatternRequest(const GPortPatternCache *c, DevRecord *device, const GPortRegion *clip,
                         const GPortRegion *fill, const void *rgbSpace, PatternFillRequest *q) {
  // The request borrows everything it points to: the cell, pixels and region from the cache, and
  // the clip and fill from the caller. It must be used before any of them is freed.
  std::memset(q, 0, sizeof *q);
  q->device = device;
  q->clip = clip;
  q->fill = fill;
  q->colourSpace = rgbSpace;
  q->cellPort = c->cell;
  const QSFixed *bbox = GPortPatternCellGetBBox(c->cell);
  const QSFixed *step = GPortPatternCellGetStep(c->cell);
  if (c->tooLarge) {
    // Replayed: the request speaks pattern space.
    q->cellX0 = bbox[0], q->cellY0 = bbox[1], q->cellX1 = bbox[2], q->cellY1 = bbox[3];
    // The gap is what the step leaves beyond the cell's width. A box from 0 to 10 with a step of
    // 12 has a gap of 2, and a step of 8 gives -2, where neighbours overlap.
    q->gapX = static_cast<QSFixed>(static_cast<int64_t>(step[0]) - (static_cast<int64_t>(bbox[2]) - bbox[0]));
    q->gapY = static_cast<QSFixed>(static_cast<int64_t>(step[1]) - (static_cast<int64_t>(bbox[3]) - bbox[1]));
    q->patternMatrix = c->cellToDevice;
    return;
  }
  // Cached: one lattice unit is one step, so that fractional steps stay
  // exact; half a unit of cell and half of gap keep memory devices on the
  // general path, which honours the cell's own coverage.
  q->cellX1 = q->cellY1 = 0x8000;
  q->gapX = q->gapY = 0x8000;
  double m[6];
  DevMatrixGetDouble(&c->cellToDevice, m);
  const double sx = step[0] / 65536.0, sy = step[1] / 65536.0;
  // Each axis is scaled by its step, so a step of 10 under a scale of 2 moves a tile by 20 pixels.
  // The origin is the rounded corner of the device box, which puts the tile with index 0,0 exactly
  // where the cell was rendered.
  const double lattice[6] = {m[0] * sx,
                             m[1] * sx,
                             m[2] * sy,
                             m[3] * sy,
                             static_cast<double>(c->deviceBox.left),
                             static_cast<double>(c->deviceBox.top)};
  toDevMatrix(lattice, &q->patternMatrix);
  q->cellPixels.right = static_cast<QSInt16>(c->deviceBox.right - c->deviceBox.left);
  q->cellPixels.bottom = static_cast<QSInt16>(c->deviceBox.bottom - c->deviceBox.top);
  q->cellPixels.base = c->pixels;
  q->cellPixels.rowBytes = c->rowBytes;
  q->cellRegion = c->region;
}

DevBool GPortPatternPaint(const GPortPatternCache *c, DevRecord *device, const GPortRegion *clip,
                          const GPortRegion *fill, const void *rgbSpace) {
  if (c->empty) return 1;
  if (fill->kind == GPortRegionCoverage) return 1;  // patterns paint through 1-bit masks only
  GPortRegion *runs = nullptr;
  // Fills by the device get a bit mask as runs. The replay skips this, because it intersects the
  // fill with the clip itself. The runs must outlive the fill, since the request points to them.
  if (fill->kind == GPortRegionBits && !c->tooLarge) {
    runs = MaskRegionToRunList(&device->alloc, fill);
    if (runs == nullptr) return 0;
    fill = runs;
  }
  PatternFillRequest q;
  GPortPatternRequest(c, device, clip, fill, rgbSpace, &q);
  // This budget concerns cached cells. Replayed ones are held to a tile count in
  // PatternTileFillByPort.
  if (!c->tooLarge && !withinTileBudget(c, &q)) {
    GPortRegionFree(&device->alloc, runs);
    return 0;
  }
  const bool ok = fillThrough(&q, &c->colour);
  GPortRegionFree(&device->alloc, runs);
  return ok ? 1 : 0;
}

DevBool PatternTileFillByPort(const PatternFillRequest *q, const DevMatrix *cellToDevice,
                              const GPortColorFull *colour) {
  DevRecord *dev = q->device;
  const GPortAllocator *alloc = &dev->alloc;
  GPortRegion *area = nullptr;
  if (!GPortRegionIntersect(q->clip, q->fill, &area, alloc)) {
    GPortRegionFree(alloc, area);
    return 0;
  }
  const QSDevRect box = area->box;
  if (QSDevRectIsEmpty(&box)) {
    GPortRegionFree(alloc, area);
    return 1;
  }
  // The tiles that can reach the area, from its corners in pattern space.
  DevMatrix inv = *cellToDevice;
  const double bx0 = q->cellX0 / 65536.0, by0 = q->cellY0 / 65536.0, bx1 = q->cellX1 / 65536.0,
               by1 = q->cellY1 / 65536.0;
  const double sx = (static_cast<double>(q->cellX1) - q->cellX0 + q->gapX) / 65536.0;
  const double sy = (static_cast<double>(q->cellY1) - q->cellY0 + q->gapY) / 65536.0;
  if (!DevMatrixInvert(&inv) || sx == 0 || sy == 0) {
    GPortRegionFree(alloc, area);
    return 1;  // a degenerate lattice paints nothing
  }
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  for (int i = 0; i < 4; ++i) {
    double x = (i & 1) ? box.right : box.left, y = (i & 2) ? box.bottom : box.top;
    DevMatrixTransformDouble(&inv, &x, &y, 0);
    lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
    lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
  }
  // Tile k spans b0 + k*s to b1 + k*s, and solving for k gives the tiles touching lo to hi, with
  // one more on each side against rounding. For a cell from 0 to 10, a step of 12 and an area from
  // 30 to 50, the quotients 1.67 and 4.17 give tiles 0 to 6. The inner min and max keep this right
  // for a negative step.
  auto range = [](double lo, double hi, double b0, double b1, double s, double *first, double *last) {
    const double a = (lo - std::max(b0, b1)) / s, b = (hi - std::min(b0, b1)) / s;
    *first = std::floor(std::min(a, b)) - 1;
    *last = std::ceil(std::max(a, b)) + 1;
  };
  double i0, i1, j0, j1;
  range(lo[0], hi[0], bx0, bx1, sx, &i0, &i1);
  range(lo[1], hi[1], by0, by1, sy, &j0, &j1);
  // One infinite or NaN bound spoils the sum, so a single test covers all four before they are
  // turned into counts. A grid of 64 by 64 tiles just passes, and 64 by 65 fails the fill.
  if (!std::isfinite(i0 + i1 + j0 + j1) || (i1 - i0 + 1) * (j1 - j0 + 1) > GPortPatternMaxReplayTiles) {
    GPortRegionFree(alloc, area);
    return 0;
  }
  // Tiles are replayed only for a cell of the page itself: inside a cell
  // being played, replaying would multiply the tile counts of every level.
  if (nesting > 0) {
    GPortRegionFree(alloc, area);
    return 0;
  }
  NestGuard nest;
  GPort *port = nest.ok ? GPortCreate(alloc, 0, nullptr, dev) : nullptr;
  // A region has variable length, so the block is sized by the region's own size field and not by
  // the structure.
  const size_t placedSize = offsetof(GPortPlacedRegion, region) + static_cast<size_t>(area->size);
  GPortPlacedRegion *placed = static_cast<GPortPlacedRegion *>(GPortAlloc(alloc, placedSize));
  bool ok = port != nullptr && placed != nullptr;
  if (ok) {
    placed->format = 0;
    placed->x = -32768;
    placed->y = 0;
    std::memcpy(&placed->region, area, static_cast<size_t>(area->size));
    GPortClipToRegion(port, placed);
    double m[6];
    DevMatrixGetDouble(cellToDevice, m);
    const bool uncoloured = (GPortPatternCellGetFlags(q->cellPort) & GPortPatternUncoloured) != 0;
    // Counted, not stepped: far from the origin a tile index plus one can
    // round back to itself.
    const int64_t ni = static_cast<int64_t>(i1 - i0) + 1, nj = static_cast<int64_t>(j1 - j0) + 1;
    for (int64_t b = 0; b < nj && ok; ++b)
      for (int64_t a = 0; a < ni && ok; ++a) {
        const double dx = (i0 + static_cast<double>(a)) * sx, dy = (j0 + static_cast<double>(b)) * sy;
        // The tile's offset is in pattern space, so it passes through the linear part of the
        // matrix before it joins the translation.
        const double t[6] = {m[0], m[1], m[2], m[3], m[4] + dx * m[0] + dy * m[2], m[5] + dx * m[1] + dy * m[3]};
        // The save and restore keep one tile's matrix, clip and colour from reaching the next. The
        // clip to the painted area was set outside the pair and holds for every tile.
        GPortGSave(port);
        setMatrix(port, t);
        const GPortPoint c[4] = {
            {q->cellX0, q->cellY0}, {q->cellX1, q->cellY0}, {q->cellX1, q->cellY1}, {q->cellX0, q->cellY1}};
        GPortNewPath(port);
        GPortMoveTo(port, &c[0]);
        for (int k = 1; k < 4; ++k) GPortLineTo(port, &c[k]);
        GPortClosePath(port);
        GPortClip(port);
        // Clears the outline used for clipping, so that the cell starts drawing with an empty
        // path.
        GPortNewPath(port);
        if (uncoloured && colour != nullptr) GPortSetColorFull(port, colour);
        ok = GPortRecorderPlay(q->cellPort, port, nullptr) != 0;
        GPortGRestore(port);
      }
    // Most calls on the port return nothing, so an error raised inside them is picked up here.
    if (GPortCheckError(port)) ok = false;
  }
  GPortFree(alloc, placed);
  GPortDestroy(port);
  GPortRegionFree(alloc, area);
  return ok ? 1 : 0;
}

DevBool MaskedPatternFill(const PatternFillRequest *request, const GPortImage *image, const DevMatrix *matrix,
                          const DevMatrix *inverse, const QSDevRect *bounds, const GPortColorFull *colour) {
  DevRecord *dev = request->device;
  const GPortAllocator *alloc = &dev->alloc;
  if (request->clip->kind != GPortRegionBits && request->clip->kind != GPortRegionRuns) return 0;
  const int64_t w = static_cast<int64_t>(bounds->right) - bounds->left,
                h = static_cast<int64_t>(bounds->bottom) - bounds->top;
  if (w <= 0 || h <= 0) return 1;
  const QSInt32 rb = GPortRegionBitRowBytes(static_cast<QSInt32>(w));
  uint8_t *rows = nullptr;
  GPortRegion *mask = DevMaskRegionNew(alloc, bounds, false, rb, INT64_MAX, &rows);
  if (mask == nullptr) return 0;
  DevFrame mf = {};
  // The frame keeps the coordinates of the bounds, so the image is drawn with its own matrix and
  // needs no shift as in renderCell.
  mf.left = bounds->left, mf.top = bounds->top, mf.right = bounds->right, mf.bottom = bounds->bottom;
  mf.base = rows;
  mf.rowBytes = rb, mf.colourKind = 0, mf.depth = 1;
  DevRecord mdev = {};
  bool ok = DevOpenByName(&mdev, "ORVANE_LowResMemDevice", alloc, &mf, nullptr) != 0;
  if (ok) {
    mdev.convertColour = fullIntensity;
    GPortRegion rect;
    GPortRegionSetRect(&rect, bounds);
    const GPortColorFull white = {{nullptr, 0x10000, GPortGray, 0, {0x10000, 0, 0, 0}}, 0};
    ok = MemImageDraw(&mdev, image, matrix, inverse, bounds, &rect, nullptr, 0, 0, 1, &white, 0) != 0;
    DevClose(&mdev);
  }
  // The mask goes in as the clip, which fillPattern turns into runs; a
  // bit-mask clip of the caller's is turned into runs here.
  GPortRegion *clipRuns = nullptr;
  const GPortRegion *clip = request->clip;
  if (ok && clip->kind == GPortRegionBits) {
    clipRuns = MaskRegionToRunList(alloc, clip);
    ok = clipRuns != nullptr;
    clip = clipRuns;
  }
  if (ok) {
    PatternFillRequest q = *request;
    // The mask and the clip trade places, which is harmless because the pattern is painted where
    // both allow it. The request is copied first, so the caller's stays unchanged.
    q.clip = mask;
    q.fill = clip;
    if (q.cellPixels.base == nullptr) {
      GPortRegion *runs = MaskRegionToRunList(alloc, mask);
      q.clip = runs;
      ok = runs != nullptr && fillThrough(&q, colour);
      GPortRegionFree(alloc, runs);
    } else {
      ok = fillThrough(&q, colour);
    }
  }
  GPortRegionFree(alloc, clipRuns);
  GPortRegionFree(alloc, mask);
  return ok ? 1 : 0;
}
