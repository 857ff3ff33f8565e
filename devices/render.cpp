// The rendering port: paths into clipped regions handed, with images, to its devices.
#include "dev_render.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "raster/dev_fixed.h"
#include "dev_gstate.h"
#include "raster/dev_memory.h"
#include "raster/dev_scan.h"
#include "gstate_ops.h"
#include "patternpaint_priv.h"

namespace {

// base comes first so that rp can turn a GPort pointer into this type. Two clips are in use:
// effective limits the library's devices, and the current state's clip limits the port's own.
// savedClip and savedEffective hold both as they were before a batch, and savedClip.valid tells
// whether there is something to put back.
struct RenderPort {
  GPort base;
  GPortStateStack stack;
  GPortRegion *placed;  // shifted copies of placed regions
  uint8_t allDevices;
  QSInt32 devCount, devCap;
  // devs points here until a fifth device is added; from then on it points to an allocated list.
  DevRecord *inlineDevs[4];
  DevRecord **devs;
  GPortRegionHolder visible, effective, savedClip, savedEffective;
  uint8_t holdersMade;
  // Nesting count of batches. A pass is opened when it goes from 0 to 1 and closed when it returns
  // to 0.
  QSInt32 batchDepth;
  GPortBandProc band;
  // maskFactor is 1 except in mode 2, where it is greater than 1.
  QSInt32 maskMode, maskFactor;
  DevRecord *firstDevice;
  uint8_t deep;
  uint8_t error, clipValid;
  GPortPatternCache pattern;
};

RenderPort *rp(GPort *p) { return reinterpret_cast<RenderPort *>(p); }
GPortState *cur(GPort *p) { return rp(p)->stack.current; }
void fail(RenderPort *p) { p->error = 1; }

const QSDevRect kInfinite = {-32767, -32767, 32767, 32767};

// Every device of a pass in order: the library's (all-devices ports), then
// the port's own, each with the clip that limits it.
template <class F>
void forEachDevice(RenderPort *p, F &&f) {
  if (p->allDevices) {
    void *it = DevIterBegin();
    if (it != nullptr) {
      while (DevRecord *d = DevIterNext(it)) f(d, p->effective.region);
      DevIterEnd(it);
    }
  }
  GPortState *g = p->stack.current;
  // Without a current state the effective clip stands in. The clip handed to f can be null, so the
  // painting callbacks test for it.
  const GPortRegion *own = g != nullptr ? g->clip.region : p->effective.region;
  for (QSInt32 i = 0; i < p->devCount; ++i) f(p->devs[i], own);
}

// A device without a frame meets nothing and is therefore skipped by the painting and the device
// iterator.
bool frameMeets(const DevRecord *d, const QSDevRect &box) {
  if (d->frame == nullptr) return false;
  const QSDevRect fr = {d->frame->left, d->frame->top, d->frame->right, d->frame->bottom};
  QSDevRect out;
  return QSDevRectIntersect(&fr, &box, &out) != 0;
}

// Tells each device's band procedure that a pass starts (code 0) and works out firstDevice and
// deep afresh. Both describe this pass only, since devices can be added or removed between passes.
void openPass(RenderPort *p) {
  p->deep = 0;
  p->firstDevice = nullptr;
  bool anyDevice = false, allBlend = true;
  forEachDevice(p, [&](DevRecord *d, const GPortRegion *) {
    if (p->band) p->band(0, d, p->base.clientData);
    if (p->firstDevice == nullptr) p->firstDevice = d;
    anyDevice = true;
    // The depth needed is 5 for colourKind 1 and 2 for the others; one such device is enough to
    // set deep.
    if (d->frame != nullptr && d->frame->depth >= (d->frame->colourKind == 1 ? 5 : 2)) p->deep = 1;
    if (!(d->flags & DevFlagCoverageBlend)) allBlend = false;
  });
  // One device without the coverage flag clears deep for the whole pass, because the choice is
  // made once for all devices.
  if (!anyDevice || !allBlend) p->deep = 0;
}

// Sends code 1 to the devices that openPass announced. The port's own list cannot change during a
// batch, since adding and removing are refused then.
void closePass(RenderPort *p) {
  forEachDevice(p, [&](DevRecord *d, const GPortRegion *) {
    if (p->band) p->band(1, d, p->base.clientData);
  });
}

// Opens a pass for one operation when no batch is open; the guard closes it.
struct PassGuard {
  RenderPort *p;
  bool opened;
  // The decision is kept in opened, so the destructor closes exactly what this guard opened and
  // leaves a surrounding batch's pass alone.
  explicit PassGuard(RenderPort *port) : p(port), opened(port->batchDepth == 0) {
    if (opened) openPass(p);
  }
  ~PassGuard() {
    if (opened) closePass(p);
  }
};

// After a clip change the effective clip is a view of the state's clip.
void refreshEffective(RenderPort *p) {
  // Has to follow each change of the clip or of the current state; otherwise effective would go on
  // describing the earlier clip. With no state or no clip region, effective is left as it is.
  GPortState *g = p->stack.current;
  if (g != nullptr && g->clip.region != nullptr) GPortRegionHolderAssign(&p->effective, &g->clip, 1);
}

QSDevRect drawingBox(RenderPort *p) {
  GPortState *g = p->stack.current;
  // With devices of its own the port draws within the state's clip, which must have a current
  // state; callers make sure of that through clipUsable.
  const GPortRegion *r = p->devCount > 0 ? g->clip.region : p->effective.region;
  return r != nullptr ? r->box : kInfinite;
}

// The state's rendering copy of the space of a model (null: none).
const void *spaceCopy(RenderPort *, GPortState *g, QSInt32 model) { return GPortStateSpace(g, model); }

const void *spaceOf(RenderPort *p, GPortState *g) { return spaceCopy(p, g, g->colour.color.model); }

// Makes the pattern cache hold G's pattern; false (error set) on failure.
bool preparePattern(RenderPort *p, GPortState *g) {
  // The cache is built from the pattern, its matrix and the current colour together, so it has to
  // be asked again for each operation.
  if (GPortPatternCacheBuild(&p->pattern, &p->base.alloc, static_cast<GPort *>(g->pattern), &g->patternToDevice,
                             &g->colour))
    return true;
  fail(p);
  return false;
}

// Paints `region` on every device of the pass that it reaches.
void paintRegion(RenderPort *p, const GPortRegion *region, const QSDevRect &box) {
  GPortState *g = p->stack.current;
  QSDevRect area;
  if (!QSDevRectIntersect(&region->box, &box, &area)) return;
  // A paint procedure is handed the matrix itself, and a floating-point one is refused with the
  // error set.
  if (g->paintProc != nullptr && g->path.matrix.isFloat) {
    fail(p);
    return;
  }
  // A paint procedure takes precedence over a pattern when the state holds both.
  const bool pattern = g->pattern != nullptr && g->paintProc == nullptr;
  // Prepared once, before the devices are walked, so that all of them paint from the same cache.
  // An empty pattern paints nothing and is no error.
  if (pattern && !preparePattern(p, g)) return;
  if (pattern && p->pattern.empty) return;
  const QSInt16 origin[4] = {0, 0, 0, 0};
  forEachDevice(p, [&](DevRecord *d, const GPortRegion *clip) {
    // A device out of reach is passed over silently; only a paint call that fails sets the error.
    if (!frameMeets(d, area) || clip == nullptr) return;
    DevBool ok;
    if (g->paintProc != nullptr)
      ok = g->paintProc->paint(g->paintProc, g->paintData, &g->path.matrix, d, region, clip,
                               reinterpret_cast<const GPortPoint *>(origin), g->overprint ? 1 : 0);
    else if (pattern)
      ok = GPortPatternPaint(&p->pattern, d, clip, region, spaceCopy(p, g, GPortRGB));
    else
      ok = d->fillRegion != nullptr &&
           d->fillRegion(d, clip, region, origin[0], origin[1], &g->colour, spaceOf(p, g), g->overprint ? 1 : 0);
    // The walk goes on after a failure, so one device that cannot paint does not keep the rest
    // from being painted.
    if (!ok) fail(p);
  });
}

// Both flags count: the state's tells whether its own clip could be made, the port's whether the
// visible region could be applied. When either is clear, drawing does nothing.
bool clipUsable(RenderPort *p) {
  GPortState *g = p->stack.current;
  return g->clipValid && p->clipValid && g->clip.region != nullptr && p->effective.region != nullptr;
}

// Stroking when the stroke's whole region cannot be had (memory): each
// closed subpath of the outline is scan-converted and filled on its own.
struct Pieces {
  RenderPort *p;
  GPortState *g;
  QSDevRect box;
  // The subpath being gathered; flush empties it for the next one.
  DevVector<GPortPathPoint> points;
  bool ok = true;

  void flush() {
    if (points.empty() || !ok) return;
    GPortRegion *region = nullptr;
    const GPortAllocator *alloc = &g->alloc;
    // The subpath is scan-converted within box, so the region stays limited to the drawing area.
    if (!DevScanConvert(points.data(), static_cast<QSInt32>(points.size()), 0, 0, &box, &region, alloc)) ok = false;
    QSDevRect area;
    if (ok && !GPortRegionIsEmpty(region) && QSDevRectIntersect(&region->box, &box, &area)) {
      const QSInt16 origin[2] = {0, 0};
      forEachDevice(p, [&](DevRecord *d, const GPortRegion *clip) {
        if (!frameMeets(d, area) || clip == nullptr) return;
        if (d->fillRegion == nullptr ||
            !d->fillRegion(d, clip, region, origin[0], origin[1], &g->colour, spaceOf(p, g), g->overprint ? 1 : 0))
          ok = false;
      });
    }
    // Released after success and failure alike, and the points are dropped so the next subpath
    // starts from nothing.
    GPortRegionFree(alloc, region);
    points.clear();
  }
  // Receives the outline point by point. A move begins a new subpath, so the one gathered so far
  // is painted before the point is stored. Returning 0 reports that a step has failed, memory for
  // the points included.
  static DevBool take(void *data, const GPortPathPoint *q) {
    auto *self = static_cast<Pieces *>(data);
    if (q->kind == GPortPathMove) self->flush();
    if (!DevTry([&] {
          self->points.push_back(*q);
          return true;
        }))
      self->ok = false;
    return self->ok ? 1 : 0;
  }
};

void strokeInPieces(RenderPort *p, GPortState *g, const QSDevRect &box) {
  Pieces pieces{p, g, box, DevVector<GPortPathPoint>(DevAllocator<GPortPathPoint>(&g->alloc))};
  const bool stroked = GPortStateStrokeOutline(g, &box, Pieces::take, &pieces) != 0;
  // No move follows the last subpath, so it is still waiting in points and has to be flushed here.
  pieces.flush();
  if (!stroked || !pieces.ok) fail(p);
}

// 0 non-zero fill, 1 even-odd fill, 2 stroke.
void paintPath(GPort *port, int how) {
  RenderPort *p = rp(port);
  GPortState *g = cur(port);
  if (g == nullptr) return;
  {
    // The inner block ends the guard, and with it the pass, before the path is discarded below.
    PassGuard pass(p);
    if (clipUsable(p)) {
      const QSDevRect box = drawingBox(p);
      const GPortRegion *region =
          how == 2 ? GPortStateStrokeRegion(g, &box, 0, 0) : GPortStateFillRegion(g, how == 0 ? 1 : 0, &box, 0);
      // Null and empty differ for a stroke: empty means there is nothing to paint, while null with
      // a valid path and dash means the whole region could not be had, and the stroke is painted
      // piece by piece.
      if (region != nullptr && !GPortRegionIsEmpty(region))
        paintRegion(p, region, box);
      else if (how == 2 && region == nullptr && g->pathValid && g->dashValid)
        strokeInPieces(p, g, box);
    }
  }
  // The path is used up whether or not anything was painted, also when the clip was unusable.
  GPortStateNewPath(g);
}

// Called after the path was added to. The cached fill and stroke regions belong to the earlier
// path and are dropped in either case; a failure also marks the path invalid and raises the port's
// error through its table.
void pathResult(GPortState *g, DevBool ok) {
  g->fillCacheValid = g->strokeCacheValid = 0;
  if (!ok) {
    g->pathValid = 0;
    g->port->procs->SetError(g->port);
  }
}

// ---- the operations ----

void clipWith(GPort *port, QSInt32 nonZero, bool stroke) {
  GPortState *g = cur(port);
  if (g == nullptr) return;
  GPortStateClipByPath(g, nonZero, stroke);
  // Only the stroke variant uses up the path; after the other two it can still be painted.
  if (stroke) GPortStateNewPath(g);
  refreshEffective(rp(port));
}
void rClip(GPort *port) { clipWith(port, 1, false); }
void rEOClip(GPort *port) { clipWith(port, 0, false); }
void rClipStroke(GPort *port) { clipWith(port, 1, true); }

void rGSave(GPort *port) { GPortStatePush(&rp(port)->stack); }
void rGRestore(GPort *port) {
  // Popping brings back another state with its own clip, so the effective clip has to be refreshed
  // before anything is drawn.
  GPortStatePop(&rp(port)->stack);
  refreshEffective(rp(port));
}

void rSetColor(GPort *port, const GPortColor *c) {
  GPortColorFull full = {*c, 0};
  if (GPortState *g = cur(port)) GPortStateSetColor(g, &full);
}
void rSetColorExtra(GPort *port, const QSInt32 *extra) {
  if (GPortState *g = cur(port)) GPortStateSetColorExtra(g, extra != nullptr ? *extra : 0);
}
void rSetColorProc(GPort *port, GPortPaintProcRec *proc, void *data) {
  if (GPortState *g = cur(port)) GPortStateSetColorProc(g, proc, data);
}
void rSetPattern(GPort *port, void *cell, const void *matrix, QSInt32 form) {
  GPortState *g = cur(port);
  if (g == nullptr) return;
  GPort *copy = nullptr;
  if (cell != nullptr) {
    // The state keeps its own copy: the caller may go on recording into
    // the cell or release it.
    copy = GPortIsPatternCell(static_cast<GPort *>(cell))
               ? GPortPatternCellCopy(&port->alloc, static_cast<GPort *>(cell))
               : nullptr;
    // Reached both for a port that is not a pattern cell and for a copy that failed. The state
    // keeps the pattern it had and the error is set.
    if (copy == nullptr) {
      fail(rp(port));
      return;
    }
  }
  // 0x10000 is 1.0 in 16.16. Without a matrix this one is used, and form is passed as 0 to match
  // its fixed values, whatever the caller gave.
  static const QSFixed identity[6] = {0x10000, 0, 0, 0x10000, 0, 0};
  GPortMatrix m;
  std::memcpy(&m, matrix != nullptr ? matrix : identity, sizeof m);
  GPortStateSetPattern(g, copy, &m, matrix != nullptr ? form : 0);
}
void rFill(GPort *port) { paintPath(port, 0); }
void rEOFill(GPort *port) { paintPath(port, 1); }
void rStroke(GPort *port) { paintPath(port, 2); }

}  // namespace

// Adjusts r in place so that an image too thin to meet a pixel centre still covers one pixel on
// that axis; returns 1 when something changed. Device x is r[0]*x + r[2]*y + r[4] and device y is
// r[1]*x + r[3]*y + r[5]. Only upright and quarter-turned matrices are adjusted.
DevBool DevImageAtLeastOnePixel(double r[6], const QSDevRect *samples) {
  bool widened = false;
  // Device coordinate r[scale] * s + r[shift] over the samples s0 to s1.
  auto widen = [r, &widened](int scale, int shift, double s0, double s1) {
    // A zero scale or an empty sample range has no side to widen, and the division by s1 - s0
    // below needs a range above zero.
    if (r[scale] == 0 || !(s1 > s0)) return;
    const double a = r[scale] * s0 + r[shift], b = r[scale] * s1 + r[shift];
    const double lo = std::fmin(a, b), hi = std::fmax(a, b);
    if (!std::isfinite(lo) || !std::isfinite(hi)) return;
    // Drawn as it is when it covers a pixel centre (as the drawing samples
    // them); otherwise over the pixel a rectangle's side rounds to.
    if (std::ceil(lo - 0.5) + 0.5 < hi) return;
    // For a side from 10.6 to 10.9 the next pixel centre is 11.5, so none is covered and pixel
    // becomes 11. With samples 0 to 4 the scale becomes 0.25 and the shift 11, which puts the side
    // at 11 to 12.
    const double pixel = std::floor(lo + 0.5);
    const double k = (r[scale] > 0 ? 1.0 : -1.0) / (s1 - s0);
    r[scale] = k;
    // The sign of the scale is kept, so a mirrored image stays mirrored: with k -0.25 and samples
    // 0 to 4 the shift is 12, sample 4 lands on 11 and sample 0 on 12.
    r[shift] = pixel - k * (k > 0 ? s0 : s1);
    widened = true;
  };
  const double x0 = samples->left, x1 = samples->right, y0 = samples->top, y1 = samples->bottom;
  if (r[1] == 0 && r[2] == 0) {
    widen(0, 4, x0, x1);
    widen(3, 5, y0, y1);
  } else if (r[0] == 0 && r[3] == 0) {
    // In a quarter turn the sample rows run along device x and the sample columns along device y,
    // so the two ranges change places.
    widen(2, 4, y0, y1);
    widen(1, 5, x0, x1);
  }
  return widened ? 1 : 0;
}

namespace {

// The image matrix (1/width, -1/height: far from whole 16.16 values) is
// multiplied in double and the product rounded once to 16.16, so the image
// covers the whole area its matrix gives; a 16.16 image matrix would be
// short by up to a sample unit's rounding times the image's size.
bool imageToDevice(const DevMatrix &ctm, const void *matrix, bool isFloat, const QSDevRect &samples, DevMatrix *m) {
  double a[6], n[6];
  DevMatrixGetDouble(&ctm, a);
  for (int i = 0; i < 6; ++i)
    n[i] = isFloat ? static_cast<const float *>(matrix)[i] : static_cast<const QSFixed *>(matrix)[i] / 65536.0;
  // The product applies the image matrix first and the current matrix second; the translation of
  // the latter enters only the last two entries.
  double r[6] = {n[0] * a[0] + n[1] * a[2], n[0] * a[1] + n[1] * a[3],        n[2] * a[0] + n[3] * a[2],
                 n[2] * a[1] + n[3] * a[3], n[4] * a[0] + n[5] * a[2] + a[4], n[4] * a[1] + n[5] * a[3] + a[5]};
  // Done on the doubles, before the rounding, so the widened side is rounded together with the
  // rest.
  DevImageAtLeastOnePixel(r, &samples);
  QSFixed f[6];
  for (int i = 0; i < 6; ++i) {
    // The negated test also refuses NaN. Below 32767 the value times 65536 still fits in 32 bits;
    // anything larger makes the caller draw nothing.
    if (!(std::fabs(r[i]) < 32767.0)) return false;
    f[i] = static_cast<QSFixed>(std::lround(r[i] * 65536.0));
  }
  DevMatrixSetFixed(m, f[0], f[1], f[2], f[3], f[4], f[5]);
  return true;
}

void rDrawImage(GPort *port, const GPortImage *image, const void *matrix, QSInt32 flags) {
  RenderPort *p = rp(port);
  GPortState *g = cur(port);
  if (g == nullptr || image == nullptr || matrix == nullptr) return;
  // Taken before the tests that follow, so the pass is closed by the guard on each of the early
  // returns.
  PassGuard pass(p);
  if (!clipUsable(p)) return;
  const QSDevRect samples = {image->x0, image->y0, image->x1, image->y1};
  DevMatrix m;
  if (!imageToDevice(g->path.matrix, matrix, (flags & GPortImageFloatMatrix) != 0, samples, &m)) return;
  DevMatrix inv = m;
  // Devices receive the matrix both ways. One that has no inverse, or none in fixed point, draws
  // nothing and sets no error.
  if (m.isFloat || !DevMatrixInvert(&inv) || inv.isFloat) return;
  QSDevRect box;
  if (!DevRectTransformBounds(&samples, &m, &box)) return;
  const QSDevRect clipBox = drawingBox(p);
  if (!QSDevRectIntersect(&box, &clipBox, &box)) return;
  const bool mask = (flags & GPortImageMask) != 0;
  // A mask is painted in the current colour and uses that colour's space; a calibrated image uses
  // the space of its own kind; other images go without one.
  const void *space = mask                             ? spaceOf(p, g)
                      : (flags & GPortImageCalibrated) ? spaceCopy(p, g, image->colorKind)
                                                       : nullptr;
  // Only masks take on the pattern, since an image brings its own colours.
  const bool pattern = mask && g->pattern != nullptr && g->paintProc == nullptr;
  if (pattern && !preparePattern(p, g)) return;
  if (pattern && p->pattern.empty) return;
  forEachDevice(p, [&](DevRecord *d, const GPortRegion *clip) {
    if (!frameMeets(d, box) || clip == nullptr) return;
    const QSDevRect fr = {d->frame->left, d->frame->top, d->frame->right, d->frame->bottom};
    QSDevRect bounds;
    // The result needs no test: frameMeets has just found that this frame and box overlap.
    QSDevRectIntersect(&box, &fr, &bounds);
    if (pattern) {
      // The request is filled from the prepared cache with no fill region, because the mask image
      // supplies the shape.
      PatternFillRequest q;
      GPortPatternRequest(&p->pattern, d, clip, nullptr, spaceCopy(p, g, GPortRGB), &q);
      if (!MaskedPatternFill(&q, image, &m, &inv, &bounds, &p->pattern.colour)) fail(p);
      return;
    }
    // A device without drawImage counts as a failure, but the remaining devices are still drawn.
    if (d->drawImage == nullptr ||
        !d->drawImage(d, image, &m, &inv, &bounds, clip, space, 0, 0, mask ? 1 : 0, &g->colour, g->overprint))
      fail(p);
  });
}

void rFillMasks(GPort *port, void *chain, QSInt32 mode) {
  GPortRenderFillMasks(port, static_cast<GPortMaskNode *>(chain), mode, nullptr, nullptr);
}

void rBeginBatch(GPort *port) {
  RenderPort *p = rp(port);
  // Nested calls only raise the count; the outermost one opens the pass and swaps the clips.
  if (++p->batchDepth == 1) openPass(p);
  GPortState *g = cur(port);
  // With an unusable clip nothing is saved. savedClip.valid then stays 0 and the end of the batch
  // leaves the clips alone.
  if (p->batchDepth == 1 && g != nullptr && clipUsable(p)) {
    // Both clips are saved before the state's clip is overwritten below; in the other order the
    // earlier clip would be lost.
    GPortRegionHolderAssign(&p->savedClip, &g->clip, 0);
    GPortRegionHolderAssign(&p->savedEffective, &p->effective, 0);
    // Drawing inside the batch stays inside the visible region too.
    if (!GPortRegionHolderAssign(&g->clip, &p->effective, 0)) fail(p);
    refreshEffective(p);
  }
}

void endBatchAtZero(RenderPort *p) {
  closePass(p);
  GPortState *g = p->stack.current;
  // Puts the clips back only when the start of the batch saved them, and clears valid afterwards
  // so they are restored once.
  if (g != nullptr && p->savedClip.valid && p->savedClip.region != nullptr) {
    GPortRegionHolderAssign(&g->clip, &p->savedClip, 0);
    GPortRegionHolderAssign(&p->effective, &p->savedEffective, 0);
    // Regions cached during the batch were computed within its narrower clip and would cut off
    // later drawing.
    g->fillCacheValid = g->strokeCacheValid = 0;
    p->savedClip.valid = 0;
  }
}

void rEndBatch(GPort *port) {
  RenderPort *p = rp(port);
  // An end without a matching begin is ignored, and the depth never goes below zero.
  if (p->batchDepth <= 0) {
    p->batchDepth = 0;
    return;
  }
  if (--p->batchDepth == 0) endBatchAtZero(p);
}
void rSuspendBatch(GPort *port) {
  RenderPort *p = rp(port);
  // Codes 2 and 3 only inform the band procedure that drawing pauses or goes on. The batch depth
  // and the clips stay as they are.
  forEachDevice(p, [&](DevRecord *d, const GPortRegion *) {
    if (p->band) p->band(2, d, p->base.clientData);
  });
}
DevBool rResumeBatch(GPort *port) {
  RenderPort *p = rp(port);
  forEachDevice(p, [&](DevRecord *d, const GPortRegion *) {
    if (p->band) p->band(3, d, p->base.clientData);
  });
  return 1;
}
DevBool rCheckError(GPort *port) {
  // Reading the error clears it, so one failure is reported to one caller only.
  const DevBool e = rp(port)->error;
  rp(port)->error = 0;
  return e;
}
void rSetError(GPort *port) { rp(port)->error = 1; }

GPort *rDestroy(GPort *port, QSInt32 flags) {
  RenderPort *p = rp(port);
  // The saved states go first, while the devices, the allocator and the clips are still in place.
  GPortStatePopAll(&p->stack);
  refreshEffective(p);
  // However deep the nesting, the open batch is ended once, while the device list still exists for
  // closing the pass.
  if (p->batchDepth > 0) {
    p->batchDepth = 0;
    endBatchAtZero(p);
  }
  GPortRegionFree(&port->alloc, p->placed);
  p->placed = nullptr;
  // Only a list that was allocated is freed; the inline one is part of the port.
  if (p->devs != p->inlineDevs) GPortFree(&port->alloc, p->devs);
  p->devs = p->inlineDevs;
  p->devCount = 0;
  if (p->holdersMade) {
    // effective may be a view of the state's clip, so the holders are released before the state
    // stack below is destroyed.
    GPortRegionHolderRelease(&p->effective);
    GPortRegionHolderRelease(&p->visible);
    GPortRegionHolderRelease(&p->savedClip);
    GPortRegionHolderRelease(&p->savedEffective);
    p->holdersMade = 0;
  }
  GPortStateStackDestroy(&p->stack);
  GPortPatternCacheFree(&p->pattern, &port->alloc);
  // Comes last, because the steps above still use the port's allocator.
  return GPortBaseDestroy(port, flags);
}

// Turns each entry of the operation list into a null pointer, so an operation that is not assigned
// below stays null in the table.
#define RENDER_ENTRY(name, ret, params, args) nullptr,
const GPortProcs renderProcs = [] {
  GPortProcs t = {GPORT_OPERATIONS(RENDER_ENTRY)};
  t.Destroy = rDestroy;
  // Installs the operations shared by ports with a graphics state, with cur as their way to reach
  // it. The assignments after it replace whatever it set for the same entries, so it has to come
  // first.
  GPortStateOps<cur>::Install(&t);
  t.Clip = rClip;
  t.EOClip = rEOClip;
  t.ClipStroke = rClipStroke;
  t.GSave = rGSave;
  t.GRestore = rGRestore;
  t.SetColor = rSetColor;
  t.SetColorExtra = rSetColorExtra;
  t.SetColorProc = rSetColorProc;
  t.SetPattern = rSetPattern;
  t.Fill = rFill;
  t.EOFill = rEOFill;
  t.Stroke = rStroke;
  t.DrawImage = rDrawImage;
  t.FillMasks = rFillMasks;
  t.AddComment = GPortBaseProcs()->AddComment;
  t.BeginBatch = rBeginBatch;
  t.SuspendBatch = rSuspendBatch;
  t.ResumeBatch = rResumeBatch;
  t.EndBatch = rEndBatch;
  t.CheckError = rCheckError;
  t.SetError = rSetError;
  return t;
}();
#undef RENDER_ENTRY

// ---- operations beyond the table ----

// Moves a placed region to where it is used; false when it cannot be.
const GPortRegion *placeRegion(RenderPort *p, const GPortPlacedRegion *r) {
  GPortState *g = p->stack.current;
  if (r == nullptr || r->format >= 256 || g == nullptr) return nullptr;
  // An x of -32768 marks a region that is already in place, so it is used without a shift.
  if (r->x == -32768) return &r->region;
  QSFixed m[6];
  if (!DevMatrixGetFixed(&g->path.matrix, m)) return nullptr;
  // The shift takes the whole part of the matrix's translation: 37.5 in 16.16 gives 37, and with
  // r->x at 30 the region moves 7 to the right.
  const QSInt32 dx = (m[4] >> 16) - r->x, dy = (m[5] >> 16) - r->y;
  if (dx == 0 && dy == 0) return &r->region;
  const size_t size = static_cast<size_t>(r->region.size);
  // Each region has at least a head, so a smaller size is refused before anything is copied.
  if (r->region.size < GPortRegionHeadSize) return nullptr;
  // The port keeps one block for shifted copies and replaces it only when it is too small. The
  // returned region therefore lasts until the next call and must not be freed by the caller.
  if (p->placed == nullptr || GPortBlockSize(p->placed) < size) {
    GPortRegionFree(&p->base.alloc, p->placed);
    p->placed = GPortRegionNew(&p->base.alloc, size < GPortRegionMinBlock ? GPortRegionMinBlock : size);
    if (p->placed == nullptr) return nullptr;
  }
  // The copy is shifted, never the caller's region, which can then be placed again elsewhere.
  std::memcpy(p->placed, &r->region, size);
  if (!GPortRegionOffset(p->placed, dx, dy)) return nullptr;
  return p->placed;
}

DevBool kClipToRegion(GPort *port, const GPortPlacedRegion *r) {
  RenderPort *p = rp(port);
  GPortState *g = cur(port);
  if (g == nullptr) return 0;
  const GPortRegion *placed = placeRegion(p, r);
  if (placed == nullptr) {
    // A clip that could not be applied makes the state's clip invalid, so later drawing paints
    // nothing instead of painting outside the intended area.
    g->clipValid = 0;
    fail(p);
    return 0;
  }
  GPortStateClipByRegion(g, placed);
  refreshEffective(p);
  return 0;
}

QSInt32 kFillRegion(GPort *port, const GPortPlacedRegion *r) {
  RenderPort *p = rp(port);
  GPortState *g = cur(port);
  // An absent region or a format of 256 and above is ignored quietly, whereas a region that cannot
  // be moved sets the error below.
  if (g == nullptr || r == nullptr || r->format >= 256) return 0;
  PassGuard pass(p);
  if (!clipUsable(p)) return 0;
  const GPortRegion *placed = placeRegion(p, r);
  if (placed == nullptr) {
    fail(p);
    return 0;
  }
  if (!GPortRegionIsEmpty(placed)) paintRegion(p, placed, drawingBox(p));
  return 0;
}

DevBool kGetMatrix(GPort *port, GPortMatrix *fx, GPortFloatMatrix *fl) {
  GPortState *g = cur(port);
  return g != nullptr ? GPortStateGetMatrix(g, fx, fl) : 0;
}

QSInt32 kGetSaveDepth(GPort *port) { return rp(port)->stack.count; }

void kSetMatrix(GPort *port, const void *matrix, QSInt32 form) {
  GPortState *g = cur(port);
  if (g != nullptr && matrix != nullptr) GPortStateSetMatrix(g, matrix, form);
}

QSInt32 kGRestoreAll(GPort *port) {
  // Several states may go at once, and afterwards the effective clip must follow the one that
  // remains.
  GPortStatePopAll(&rp(port)->stack);
  refreshEffective(rp(port));
  return 0;
}

// Answers 255 when the rectangle is outside the clip or there is no valid clip, 1 when it is
// wholly inside, and 0 when it is partly inside or the intersection could not be made.
DevBool kClassifyRect(GPort *port, const QSDevRect *rect) {
  GPortState *g = cur(port);
  if (g == nullptr || rect == nullptr || !g->clipValid || g->clip.region == nullptr) return 255;
  const GPortRegion *clip = g->clip.region;
  QSDevRect inter;
  if (!QSDevRectIntersect(rect, &clip->box, &inter)) return 255;
  // For a rectangular clip the boxes settle it: a rectangle from 0 to 10 against a clip from 5 to
  // 20 meets it in 5 to 10, which is not the whole, so the answer is 0.
  if (GPortRegionIsRect(clip)) return QSDevRectEqual(&inter, rect) ? 1 : 0;
  GPortRegion r;
  GPortRegionSetRect(&r, rect);
  GPortRegion *cut = nullptr;
  DevBool answer = 0;
  if (GPortRegionIntersect(clip, &r, &cut, &port->alloc)) {
    if (GPortRegionIsEmpty(cut)) {
      answer = 255;
    } else if (cut->kind == GPortRegionRuns) {
      // A run list can describe a plain rectangle row by row. Normalizing first lets the test
      // below recognise it.
      GPortRegionNormalize(cut);
      answer = GPortRegionIsRect(cut) && QSDevRectEqual(&cut->box, rect) ? 1 : 0;
    } else if (cut->kind == GPortRegionBits) {
      // For a bit mask only the presence of a set bit is looked for, so the answer here is 0 or
      // 255 and never 1.
      bool any = false;
      const QSInt32 w = cut->box.right - cut->box.left;
      for (QSInt32 y = cut->box.top; y < cut->box.bottom && !any; ++y) {
        const uint8_t *row = GPortRegionMaskRow(cut, y);
        for (QSInt32 x = 0; x < w && !any; ++x) any = (row[x >> 3] & (0x80 >> (x & 7))) != 0;
      }
      answer = any ? 0 : 255;
    }
  }
  GPortRegionFree(&port->alloc, cut);
  return answer;
}

// Exchanges the settings: the new values are read through the pointers and the earlier ones are
// written back through them, so a caller can restore them by a second call.
void kSetMaskMode(GPort *port, QSInt32 *mode, QSInt32 *factor) {
  RenderPort *p = rp(port);
  const QSInt32 oldMode = p->maskMode, oldFactor = p->maskFactor;
  // Null pointers stand for mode 0 and factor 1, which brings back the default.
  const QSInt32 want = mode != nullptr ? *mode : 0, f = factor != nullptr ? *factor : 1;
  if (want == 1) {
    p->maskMode = 1, p->maskFactor = 1;
  } else if (want == 2 && f > 1) {
    // Mode 2 needs a factor above 1; with 1 or less the call falls through to mode 0.
    p->maskMode = 2, p->maskFactor = f;
  } else {
    p->maskMode = 0, p->maskFactor = 1;
  }
  if (mode != nullptr) *mode = oldMode;
  if (factor != nullptr) *factor = oldFactor;
}

template <class T>
T procOf(void *p) {
  return reinterpret_cast<T>(p);
}

// Draws or clips by the caller's mask procedures. A single device is first offered to directDraw;
// if that does not take the work, bounds gives a rectangle, render fills a mask of that size, and
// the mask becomes the clip, is painted, or both.
QSInt32 kDrawCallback(GPort *port, const GPortMaskProcs *procs, void *client, QSInt32 flags) {
  RenderPort *p = rp(port);
  GPortState *g = cur(port);
  if (g == nullptr || procs == nullptr) return 0;
  const bool wantsClip = (flags & GPortMaskClip) != 0;
  const bool pattern = g->pattern != nullptr && g->paintProc == nullptr;
  if (pattern && (!preparePattern(p, g) || p->pattern.empty)) return 0;
  PassGuard pass(p);
  if (!clipUsable(p)) return 0;
  if (g->path.matrix.isFloat) {
    // The clip that was asked for cannot be made, so the state's clip is marked invalid before the
    // error is set.
    if (wantsClip) g->clipValid = 0;
    fail(p);
    return 0;
  }
  QSInt32 f = flags;
  if (GPortRegionIsRect(g->clip.region)) f |= GPortMaskRectClip;
  if (p->maskMode == 1 && p->deep) f |= GPortMaskNoPatternDeep;
  const QSInt32 factor = p->maskMode == 2 ? p->maskFactor : 1;
  QSInt32 x = 0, y = 0;
  if (p->firstDevice != nullptr && p->firstDevice->frame != nullptr)
    x = p->firstDevice->frame->left, y = p->firstDevice->frame->top;
  const DevMatrix *m = &g->path.matrix;
  const QSDevRect clipBox = drawingBox(p);

  // The port's sole device when the library's are not in use, or the pass's first device when the
  // port has none of its own. Otherwise null, and the mask route is taken.
  DevRecord *only = p->devCount == 1 && !p->allDevices ? p->devs[0] : p->devCount == 0 ? p->firstDevice : nullptr;
  if (only != nullptr && procs->directDraw != nullptr) {
    QSInt32 df = f;
    // The components start at full value, so they do not pass for black before a conversion has
    // filled them in.
    QSFixed comps[4] = {0x10000, 0x10000, 0x10000, 0x10000};
    if (only->frame != nullptr && only->frame->colourKind <= 1 && only->convertColour != nullptr &&
        only->convertColour(only, &g->colour, spaceOf(p, g), comps)) {
      const int n = only->frame->colourKind == 1 ? 3 : 1;
      bool black = true;
      // Black allows for rounding: each component must be below 256, where 65536 is full. Three
      // components are looked at for colourKind 1 and one for kind 0.
      for (int i = 0; i < n; ++i) black = black && comps[i] < 256;
      if (black) df |= GPortMaskBlack;
    }
    // A non-zero answer means the work is done; zero goes on to the mask below.
    if (procOf<GPortMaskDirectProc>(procs->directDraw)(procs, client, df, port, &clipBox, m, factor, x, y)) return 0;
  }
  if (procs->bounds == nullptr || procs->render == nullptr) return 0;
  QSDevRect rect;
  DevBool eightBit = 0;
  if (!procOf<GPortMaskBoundsProc>(procs->bounds)(procs, client, f, m, &clipBox, &rect, &eightBit) ||
      QSDevRectIsEmpty(&rect) || rect.right <= rect.left || rect.bottom <= rect.top)
    return 0;
  if (pattern) eightBit = 0;  // patterns paint through 1-bit masks
  const int64_t w = static_cast<int64_t>(rect.right) - rect.left;
  // Rows are padded to 4 bytes: a width of 33 takes 36 bytes with 8-bit coverage, or 8 bytes with
  // 1 bit per pixel.
  const int64_t rowBytes = eightBit ? (w + 3) & ~int64_t{3} : ((w + 31) >> 3) & ~int64_t{3};
  // The box is widened to the padding, so that its width matches the row length: 33 one-bit pixels
  // become 64.
  const int64_t right = rect.left + (eightBit ? rowBytes : rowBytes * 8);
  uint8_t *rows = nullptr;
  GPortRegion *mask = nullptr;
  // Box coordinates have 16 bits. A mask that would end beyond 32767 is not made and is treated
  // like a failed allocation.
  if (right <= 32767) {
    rect.right = static_cast<QSInt16>(right);
    mask = DevMaskRegionNew(&port->alloc, &rect, eightBit, rowBytes, INT64_MAX, &rows);
  }
  if (mask == nullptr) {
    if (wantsClip) g->clipValid = 0;
    fail(p);
    return 0;
  }
  procOf<GPortMaskRenderProc>(procs->render)(procs, client, m, eightBit, rows, &rect, static_cast<QSInt32>(rowBytes),
                                             factor, x, y);
  // The clip is applied before the painting, so a call that asks for both paints inside the new
  // clip.
  if (wantsClip) {
    GPortStateClipByRegion(g, mask);
    refreshEffective(p);
  }
  if (flags & GPortMaskPaint) paintRegion(p, mask, drawingBox(p));
  GPortRegionFree(&port->alloc, mask);
  return 0;
}

const GPortKindProcs renderKindProcs = {kClipToRegion, kFillRegion,   kGetMatrix,    kGetSaveDepth, kSetMatrix,
                                        kGRestoreAll,  kDrawCallback, kClassifyRect, kSetMaskMode,  nullptr};

DevBool construct(GPort *port, const GPortAllocator *alloc, GPortDestroyHook hook, void *device) {
  RenderPort *p = rp(port);
  // Only fields that need a value other than zero are set after this; the code counts on the
  // others, placed and batchDepth among them, being zero already.
  GPortConstruct(port, &renderProcs, alloc, GPortKindRendering, hook);
  port->kindProcs = &renderKindProcs;
  p->devs = p->inlineDevs;
  p->devCap = 4;
  p->maskFactor = 1;
  p->clipValid = 1;
  DevRecord *dev = static_cast<DevRecord *>(device);
  DevRecord *first = dev;
  // Without a device of its own the port takes its starting matrix from the library's first
  // device, or the identity when there is none.
  if (first == nullptr) {
    void *it = DevIterBegin();
    if (it != nullptr) {
      first = DevIterNext(it);
      DevIterEnd(it);
    }
  }
  DevMatrix m;
  if (first != nullptr) {
    const QSFixed *v = first->defaultMatrix;
    DevMatrixSetFixed(&m, v[0], v[1], v[2], v[3], v[4], v[5]);
  } else {
    DevMatrixSetIdentity(&m);
  }
  bool ok = GPortStateStackInit(&p->stack, port, alloc, &m) != 0;
  p->holdersMade = 1;
  // The call stands to the left of ok so that each holder is initialised even after an earlier
  // failure, since rDestroy releases all four.
  ok = GPortRegionHolderInit(&p->visible, alloc, &kInfinite) && ok;
  ok = GPortRegionHolderInit(&p->effective, alloc, &kInfinite) && ok;
  ok = GPortRegionHolderInit(&p->savedClip, alloc, &kInfinite) && ok;
  ok = GPortRegionHolderInit(&p->savedEffective, alloc, &kInfinite) && ok;
  // Nothing is saved yet, so ending a batch must not restore from this holder.
  p->savedClip.valid = 0;
  GPortState *g = p->stack.current;
  if (g == nullptr || !g->spacesReady || !g->clipValid || g->fillCache.region == nullptr) ok = false;
  if (dev != nullptr) {
    p->devs[0] = dev;
    p->devCount = 1;
  } else {
    p->allDevices = 1;
  }
  // A failed setup is reported through the port's error, not through the return value, which is 1
  // in either case.
  if (!ok) p->error = 1;
  return 1;
}

}  // namespace

extern "C" {

void GPortRenderingPortRegister(void) { GPortRegisterRenderingPort(construct, sizeof(RenderPort)); }

// The operation table identifies a rendering port. For another kind of port the result is null,
// and the functions below do nothing or report failure.
static RenderPort *asRender(GPort *port) { return port != nullptr && port->procs == &renderProcs ? rp(port) : nullptr; }

void GPortSetBandProc(GPort *port, GPortBandProc proc) {
  if (RenderPort *p = asRender(port)) p->band = proc;
}

DevBool GPortAddDevice(GPort *port, DevRecord *device) {
  RenderPort *p = asRender(port);
  // Refused during a batch, since the pass that is open would otherwise be closed for a device it
  // was never opened for.
  if (p == nullptr || device == nullptr || p->batchDepth > 0) return 0;
  if (p->devCount == p->devCap) {
    const QSInt32 cap = p->devCap + 4;
    DevRecord **grown =
        static_cast<DevRecord **>(GPortAlloc(&port->alloc, static_cast<size_t>(cap) * sizeof(DevRecord *)));
    // On failure the old list is still in use and complete; it is replaced only after the pointers
    // have been copied.
    if (grown == nullptr) return 0;
    std::memcpy(grown, p->devs, static_cast<size_t>(p->devCount) * sizeof(DevRecord *));
    if (p->devs != p->inlineDevs) GPortFree(&port->alloc, p->devs);
    p->devs = grown;
    p->devCap = cap;
  }
  p->devs[p->devCount++] = device;
  return 1;
}

DevBool GPortRemoveDevice(GPort *port, DevRecord *device) {
  RenderPort *p = asRender(port);
  if (p == nullptr || p->batchDepth > 0) return 0;
  for (QSInt32 i = 0; i < p->devCount; ++i) {
    if (p->devs[i] != device) continue;
    // The ranges overlap, hence memmove. The others keep their order: removing index 1 of 4 moves
    // two pointers down. Only the first match is removed.
    std::memmove(p->devs + i, p->devs + i + 1, static_cast<size_t>(p->devCount - i - 1) * sizeof(DevRecord *));
    --p->devCount;
    return 1;
  }
  return 0;
}

void GPortSetVisibleRegion(GPort *port, const GPortRegion *region) {
  RenderPort *p = asRender(port);
  if (p == nullptr || region == nullptr) return;
  // The visible region replaces the effective one as a whole, and the state's clip is then cut
  // into it again below.
  const bool ok = GPortRegionHolderSet(&p->visible, region) && GPortRegionHolderSet(&p->effective, region);
  p->clipValid = ok ? 1 : 0;
  GPortState *g = p->stack.current;
  if (ok && g != nullptr && g->clip.region != nullptr && !GPortRegionHolderIntersect(&p->effective, g->clip.region))
    p->clipValid = 0;
}

// Answers 0 when the painted area does not meet the rectangle, 1 when it lies wholly inside, and
// 255 when it also reaches out of it.
QSInt32 GPortClassifyPathRect(GPort *port, const QSDevRect *rect, DevBool stroke, DevBool nonZero) {
  RenderPort *p = asRender(port);
  GPortState *g = p != nullptr ? p->stack.current : nullptr;
  if (g == nullptr || rect == nullptr) return 0;
  // One pixel around the rectangle tells whether the area reaches out of it.
  QSDevRect wide = *rect;
  DevRectInset(&wide, 1, 1);
  const GPortRegion *area =
      stroke ? GPortStateStrokeRegion(g, &wide, 1, 1) : GPortStateFillRegion(g, nonZero, &wide, 1);
  // With a rectangle from 10 to 20 and an area from 9 to 15, the common part starts at 10, differs
  // from the area's box, and gives 255.
  QSInt32 answer = 0;
  QSDevRect inter;
  if (area != nullptr && !GPortRegionIsEmpty(area) && QSDevRectIntersect(&area->box, rect, &inter))
    answer = QSDevRectEqual(&inter, &area->box) ? 1 : 255;
  // The region was limited to the rectangle: it cannot serve drawing.
  g->fillCacheValid = g->strokeCacheValid = 0;
  return answer;
}

DevBool GPortCurrentDevicePoint(GPort *port, GPortPoint *out) {
  RenderPort *p = asRender(port);
  GPortState *g = p != nullptr ? p->stack.current : nullptr;
  GPortPathPoint last;
  // Returns 0 and leaves out untouched when the path has no last point.
  if (g == nullptr || out == nullptr || !GPortPathLastPoint(&g->path, &last)) return 0;
  out->x = last.x;
  out->y = last.y;
  return 1;
}

struct GPortDeviceIter {
  RenderPort *port;
  QSDevRect box;
  void *library;  // the library's cursor while its devices are walked
  QSInt32 index;
  // opened records that this iterator opened the pass and must close it; libraryDone starts at 1
  // when the port does not use the library's devices.
  uint8_t opened, libraryDone;
};

GPortDeviceIter *GPortDeviceIterBegin(GPort *port, const QSDevRect *box) {
  RenderPort *p = asRender(port);
  if (p == nullptr || box == nullptr) return nullptr;
  // Taken from the port's allocator, so each iterator has to be given back through
  // GPortDeviceIterEnd, which also closes its pass.
  GPortDeviceIter *it = static_cast<GPortDeviceIter *>(GPortAlloc(&port->alloc, sizeof(GPortDeviceIter)));
  if (it == nullptr) {
    fail(p);
    return nullptr;
  }
  *it = GPortDeviceIter{
      p, *box, nullptr, 0, static_cast<uint8_t>(p->batchDepth == 0), static_cast<uint8_t>(!p->allDevices)};
  if (it->opened) openPass(p);
  return it;
}

DevRecord *GPortDeviceIterNext(GPortDeviceIter *it) {
  if (it == nullptr) return nullptr;
  while (!it->libraryDone) {
    // The library's cursor is made at the first request. Once it runs out it is ended and
    // libraryDone set, so further calls do not start the walk again.
    if (it->library == nullptr) it->library = DevIterBegin();
    DevRecord *d = it->library != nullptr ? DevIterNext(it->library) : nullptr;
    if (d == nullptr) {
      if (it->library != nullptr) DevIterEnd(it->library);
      it->library = nullptr;
      it->libraryDone = 1;
    } else if (frameMeets(d, it->box)) {
      return d;
    }
  }
  // The port's own devices come after the library's, in the order of forEachDevice. index moves on
  // before the test, so a device that is passed over is not looked at again.
  while (it->index < it->port->devCount) {
    DevRecord *d = it->port->devs[it->index++];
    if (frameMeets(d, it->box)) return d;
  }
  return nullptr;
}

void GPortDeviceIterEnd(GPortDeviceIter *it) {
  if (it == nullptr) return;
  // Still open when the caller stops before the library's devices are used up.
  if (it->library != nullptr) DevIterEnd(it->library);
  if (it->opened) closePass(it->port);
  // Freed last, because the port is reached through it until then.
  GPortFree(&it->port->base.alloc, it);
}

void GPortMoveToDevice(GPort *port, const GPortPoint *pt) {
  RenderPort *p = asRender(port);
  GPortState *g = p != nullptr ? p->stack.current : nullptr;
  if (g == nullptr || pt == nullptr) return;
  // A path already marked invalid takes no more points. The result goes through pathResult, which
  // drops the cached regions or marks the path invalid.
  if (g->pathValid) pathResult(g, GPortPathAddDevicePoint(&g->path, pt->x, pt->y));
}

}  // extern "C"
