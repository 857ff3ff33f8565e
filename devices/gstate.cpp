// The rendering port's graphics-state stack, whose states share their parent's parts until changed.
#include "dev_gstate.h"

#include <cmath>
#include <cstring>
#include <new>

#include "dev_colour.h"
#include "raster/dev_fixed.h"
#include "raster/dev_scan.h"
#include "gport_record.h"

namespace {

// A state holds the rendering copy of each space (parameters first, then
// the tables made from them).
const size_t kSpaceSize[4] = {sizeof(GPortCalGray), sizeof(GPortCalRGB), sizeof(GPortCalCMYK), sizeof(GPortLabSpace)};
// Sizes to allocate, indexed by model like kSpaceSize. The two differ on purpose: kSpaceSize
// covers just the leading parameters, which GPortStateSetSpace compares, while this covers the
// tables behind them too. A new model needs an entry in both arrays and a case in makeCopy.
const size_t kCopySize[4] = {sizeof(CalGrayCopy), sizeof(CalRGBCopy), sizeof(CalCMYKCopy), sizeof(LabCopy)};

// Null parameters: the library's current default.
void makeCopy(int model, const void *params, void *out) {
  // out must have room for kCopySize[model] bytes. Model 3 takes the default branch, and so would
  // a number out of range, so callers keep model within 0 to 3.
  switch (model) {
    case 0: CalGrayCopyMake(static_cast<const GPortCalGray *>(params), static_cast<CalGrayCopy *>(out)); break;
    case 1: CalRGBCopyMake(static_cast<const GPortCalRGB *>(params), static_cast<CalRGBCopy *>(out)); break;
    case 2: CalCMYKCopyMake(static_cast<const GPortCalCMYK *>(params), static_cast<CalCMYKCopy *>(out)); break;
    default: LabCopyMake(static_cast<const GPortLabSpace *>(params), static_cast<LabCopy *>(out)); break;
  }
}

// Without a port the error goes unreported here, but the valid flags and return values of the
// callers still carry it.
void setError(GPortState *g) {
  if (g->port != nullptr) g->port->procs->SetError(g->port);
}

// The values are given by position, so they must follow the field order of StrokeStyle. The dash
// pointer is borrowed from the state: use the result before the next GPortStateSetDash or release.
StrokeStyle strokeStyle(const GPortState *g) {
  return {g->lineWidth, g->lineCap, g->lineJoin, g->miterLimit, static_cast<uint8_t>(g->strokeAdjust != 0),
          g->dashCount, g->dashes,  g->dashPhase};
}

// Marks both regions stale but keeps their blocks for the next build. Needed after a change of
// path, matrix or clip; the line setters clear the stroke flag alone, since a fill does not depend
// on them.
void dropCaches(GPortState *g) { g->fillCacheValid = g->strokeCacheValid = 0; }

// Calls the release hook only in the state that was given the procedure. Children made by
// copyState have paintOwned 0, so popping one leaves the parent's paint alive. Clearing the fields
// makes a second call do nothing.
void releasePaint(GPortState *g) {
  if (g->paintOwned && g->paintProc != nullptr && g->paintProc->release != nullptr)
    g->paintProc->release(g->paintProc, g->paintData);
  g->paintProc = nullptr;
  g->paintData = nullptr;
  g->paintOwned = 0;
}

// A state holds one reference to its pattern cell.
void dropPattern(GPortState *g) {
  if (g->pattern != nullptr) GPortPatternCellRelease(static_cast<GPort *>(g->pattern));
  g->pattern = nullptr;
}

// Gives the state its own copy of a colorant name: in the inline buffer when it fits, else in a
// block. The old name is freed and cleared first, so the argument must not point into this state's
// own storage. A null or empty name, or a failed allocation, leaves the name empty.
void setName(GPortState *g, const char *name) {
  GPortFree(&g->alloc, g->nameOwned);
  g->nameOwned = nullptr;
  g->nameInline[0] = 0;
  // Pointing at the emptied inline buffer before anything can fail keeps colorant from dangling at
  // the block just freed or at the parent's name.
  g->colour.color.colorant = g->nameInline;
  if (name == nullptr || *name == 0) return;
  const size_t len = std::strlen(name);
  // Strictly less, so the terminator fits as well: a buffer of N bytes takes at most N - 1
  // characters.
  if (len < sizeof g->nameInline) {
    std::memcpy(g->nameInline, name, len + 1);
    return;
  }
  g->nameOwned = static_cast<char *>(GPortAlloc(&g->alloc, len + 1));
  if (g->nameOwned == nullptr) {
    setError(g);
    return;
  }
  std::memcpy(g->nameOwned, name, len + 1);
  g->colour.color.colorant = g->nameOwned;
}

// Frees what this state owns and merely forgets what it borrows, so the parent stays whole when a
// child is popped. The ownership marks set by copyState and by the setters decide which is which.
void releaseState(GPortState *g) {
  GPortFree(&g->alloc, g->nameOwned);
  g->nameOwned = nullptr;
  releasePaint(g);
  dropPattern(g);
  for (GPortSpaceHolder &h : g->spaces) {
    if (!h.shared) GPortFree(&g->alloc, h.data);
    h.data = nullptr;
  }
  // Two kinds of array must not be freed: one borrowed from the parent, and the inline one, which
  // is part of the state itself.
  if (!g->dashShared && g->dashes != g->dashInline) GPortFree(&g->alloc, g->dashes);
  g->dashes = nullptr;
  GPortRegionHolderRelease(&g->clip);
  GPortRegionHolderRelease(&g->fillCache);
  GPortRegionHolderRelease(&g->strokeCache);
  GPortPathBuilderRelease(&g->path);
  // Of the states on a stack just the base one has a point buffer, as copyState clears the
  // pointer. It goes after the path builder that was attached to it.
  if (g->ownBuffer != nullptr) {
    GPortPointBufferRelease(g->ownBuffer);
    GPortFree(&g->alloc, g->ownBuffer);
    g->ownBuffer = nullptr;
  }
}

// Sets up the bottom state of a stack with the default line, colour and spaces. False means that
// the point buffer could not be made; a failed colour space shows in spacesReady and a failed clip
// in clipValid instead.
bool initBase(GPortState *g, GPort *port, const GPortAllocator *alloc, const DevMatrix *m) {
  // Zeroing first leaves the shared, owned and cache-valid marks off, which the code below relies
  // on instead of setting them one by one.
  std::memset(static_cast<void *>(g), 0, sizeof *g);
  g->alloc = *alloc;
  g->port = port;
  bool ok = true;
  g->ownBuffer = static_cast<GPortPointBuffer *>(GPortAlloc(alloc, sizeof(GPortPointBuffer)));
  if (g->ownBuffer == nullptr || !GPortPointBufferInit(g->ownBuffer, alloc)) {
    if (g->ownBuffer) GPortFree(alloc, g->ownBuffer);
    g->ownBuffer = nullptr;
    return false;
  }
  GPortPathBuilderAttach(&g->path, g->ownBuffer);
  GPortPathBuilderSetMatrix(&g->path, m);
  // Lengths and ratios are 16.16 fixed point, so 0x10000 is 1.0: width 1, miter limit 10, full
  // tint.
  g->lineWidth = 0x10000;
  g->miterLimit = 10 * 0x10000;
  g->strokeAdjust = 1;
  g->dashCapacity = 10;
  // This points into the state itself, so a plain byte copy of a state still refers to the
  // original's array; copyState marks it as shared for that reason.
  g->dashes = g->dashInline;
  g->colour.color.tint = 0x10000;
  g->colour.color.calibrated = 1;
  g->colour.color.colorant = g->nameInline;
  for (int i = 0; i < 4; ++i) {
    g->spaces[i].data = GPortAlloc(alloc, kCopySize[i]);
    if (g->spaces[i].data == nullptr)
      ok = false;
    else
      makeCopy(i, nullptr, g->spaces[i].data);
  }
  g->spacesReady = ok;
  // The caches begin with empty regions, but their valid flags are still 0, so the first request
  // builds a real one.
  const QSDevRect empty = {DevEmptySide, DevEmptySide, DevEmptySide, DevEmptySide};
  g->clipValid = GPortRegionHolderInit(&g->clip, alloc, nullptr);
  GPortRegionHolderInit(&g->fillCache, alloc, &empty);
  GPortRegionHolderInit(&g->strokeCache, alloc, &empty);
  g->pathValid = g->dashValid = g->fillRegionOk = g->strokeRegionOk = 1;
  return true;
}

// Copies the whole state byte by byte, then corrects each part that would otherwise have two
// owners: it is marked as borrowed, cleared, or given a reference of its own. The parent must
// outlive the child, which the stack order ensures.
void copyState(GPortState *child, GPortState *parent) {
  std::memcpy(static_cast<void *>(child), parent, sizeof *child);
  child->parent = parent;
  child->ownBuffer = nullptr;
  GPortPathBuilderCopy(&child->path, &parent->path);
  // The pointer may lead into the parent's dashInline. It stays good because blocks are linked and
  // not reallocated, so states do not move.
  child->dashShared = 1;
  child->nameOwned = nullptr;  // the name is borrowed from the parent
  child->paintOwned = 0;
  // The copied pointer needs its own reference, because the child's release gives one back.
  if (child->pattern != nullptr) GPortPatternCellRetain(static_cast<GPort *>(child->pattern));
  for (GPortSpaceHolder &h : child->spaces) h.shared = 1;
  // The cache-valid flags came over with the memcpy, so a child with an unchanged path can answer
  // a region its parent has already computed.
  GPortRegionHolderInitShared(&child->clip, &parent->clip);
  GPortRegionHolderInitShared(&child->fillCache, &parent->fillCache);
  GPortRegionHolderInitShared(&child->strokeCache, &parent->strokeCache);
  child->clipChanged = 0;
  // Sharing may leave no region behind; the child's clip then counts as invalid even though the
  // parent's was good.
  child->clipValid = parent->clipValid && child->clip.region != nullptr;
  child->fillRegionOk = parent->fillRegionOk && child->fillCache.region != nullptr;
}

// Works only for an index within the newest block, as the block itself is not searched for. Index
// 5 is states[1] of the second block, so that block must be on top.
GPortState *slot(GPortStateStack *s, QSInt32 index) { return &s->block->states[index % 4]; }

QSFixed clampFixed(QSFixed v, QSFixed lo, QSFixed hi) { return v < lo ? lo : v > hi ? hi : v; }

// Ends each path operation. One failure closes the path: later operations are skipped and regions
// refused until GPortStateNewPath, so a path with a missing segment is not drawn as if complete.
bool pathOp(GPortState *g, DevBool ok) {
  dropCaches(g);
  if (!ok) {
    g->pathValid = 0;
    setError(g);
  }
  return ok;
}

}  // namespace

extern "C" {

// Starts with one state in the block embedded in the stack. As current and block point into the
// stack itself, it must not be moved or copied afterwards. Returns 0 if the base state could not
// be set up.
DevBool GPortStateStackInit(GPortStateStack *s, GPort *port, const GPortAllocator *alloc, const DevMatrix *m) {
  std::memset(static_cast<void *>(s), 0, sizeof *s);
  s->port = port;
  s->alloc = *alloc;
  s->block = &s->first;
  s->count = 1;
  s->current = &s->first.states[0];
  return initBase(s->current, port, alloc, m) ? 1 : 0;
}

// Popping first frees the added blocks and brings back a parked state, so that current is the base
// state here. The first block is embedded and not freed. Calling this twice does nothing more.
void GPortStateStackDestroy(GPortStateStack *s) {
  GPortStatePopAll(s);
  if (s->current != nullptr) releaseState(s->current);
  s->current = nullptr;
}

// Counts the embedded block too: one to four states give 1, the fifth gives 2, and popping it
// gives 1 again.
QSInt32 GPortStateBlockCount(const GPortStateStack *s) {
  QSInt32 n = 0;
  for (const GPortStateBlock *b = s->block; b != nullptr; b = b->prev) ++n;
  return n;
}

// Adds a child of the current state, taking a new block for every fourth one. If the block cannot
// be had, the stack is parked: current becomes null and later pushes are only counted, so that the
// matching pops still balance.
void GPortStatePush(GPortStateStack *s) {
  if (s->current == nullptr) {  // parked: only count
    ++s->count;
    return;
  }
  GPortState *parent = s->current;
  // count is also the index of the new state. At 4 the index is 4 % 4 = 0, the first slot of a
  // block not yet made.
  if (s->count % 4 == 0) {
    GPortStateBlock *b = static_cast<GPortStateBlock *>(GPortAlloc(&s->alloc, sizeof(GPortStateBlock)));
    if (b == nullptr) {
      s->parked = parent;
      // The count before the failed push, which tells the pop when to resume. Failing at 4 leaves
      // count 5; one more push gives 6, and two pops return to 4, where the parked state comes
      // back.
      s->failedCount = s->count;
      s->current = nullptr;
      ++s->count;
      if (s->port) s->port->procs->SetError(s->port);
      return;
    }
    b->prev = s->block;
    s->block = b;
  }
  GPortState *child = slot(s, s->count);
  copyState(child, parent);
  s->current = child;
  ++s->count;
}

// Drops the newest state and returns to its parent; the base state is kept however often this is
// called. In a parked stack it just counts down until the failed push is undone.
void GPortStatePop(GPortStateStack *s) {
  if (s->count <= 1) return;
  if (s->current == nullptr) {
    --s->count;
    if (s->count == s->failedCount) {
      s->current = s->parked;
      s->parked = nullptr;
    }
    return;
  }
  releaseState(s->current);
  const QSInt32 popped = s->count - 1;
  --s->count;
  // popped is the index of the released state. If it was the first in its block, the block is
  // empty: from count 5, index 4 goes and its block with it, and slot(3) then finds states[3] of
  // the block before. The block must therefore be unlinked before slot is called.
  if (popped % 4 == 0) {
    GPortStateBlock *b = s->block;
    s->block = b->prev;
    GPortFree(&s->alloc, b);
  }
  s->current = slot(s, s->count - 1);
}

void GPortStatePopAll(GPortStateStack *s) {
  while (s->count > 1) GPortStatePop(s);
}

// Also ends the failed condition left by pathOp, so path operations work again.
void GPortStateNewPath(GPortState *g) {
  GPortPathBuilderNewPath(&g->path);
  g->pathValid = 1;
  dropCaches(g);
  g->fillRegionOk = g->strokeRegionOk = 1;
}
void GPortStateMoveTo(GPortState *g, const GPortPoint *p) {
  if (g->pathValid) pathOp(g, GPortPathMoveTo(&g->path, p));
}
void GPortStateMoveToRelative(GPortState *g, const GPortPoint *delta) {
  if (g->pathValid) pathOp(g, GPortPathMoveToRelative(&g->path, delta));
}
void GPortStateCurveToV(GPortState *g, const GPortPoint *c2, const GPortPoint *end) {
  if (g->pathValid) pathOp(g, GPortPathCurveToV(&g->path, c2, end));
}
void GPortStateLineTo(GPortState *g, const GPortPoint *p) {
  if (g->pathValid) pathOp(g, GPortPathLineTo(&g->path, p));
}
void GPortStateCurveTo(GPortState *g, const GPortPoint *c1, const GPortPoint *c2, const GPortPoint *end) {
  if (g->pathValid) pathOp(g, GPortPathCurveTo(&g->path, c1, c2, end));
}
void GPortStateClosePath(GPortState *g) {
  if (g->pathValid) pathOp(g, GPortPathClosePath(&g->path));
}

// A non-zero form means that matrix points at six floats, otherwise at fixed-point values. A
// refused matrix leaves the old one in force.
void GPortStateConcat(GPortState *g, const void *matrix, QSInt32 form) {
  DevMatrix m;
  if (form) {
    const float *f = static_cast<const float *>(matrix);
    // Fixed-point values are finite by nature, but one NaN or infinity among floats would spoil
    // each point transformed after it.
    for (int i = 0; i < 6; ++i)
      if (!std::isfinite(f[i])) {
        setError(g);
        return;
      }
  }
  DevMatrixSetForm(&m, matrix, form);
  GPortPathBuilderConcat(&g->path, &m);
  dropCaches(g);
}

void GPortStateSetMatrix(GPortState *g, const void *matrix, QSInt32 form) {
  DevMatrix m;
  DevMatrixSetForm(&m, matrix, form);
  GPortPathBuilderSetMatrix(&g->path, &m);
  dropCaches(g);
}

// The result tells which record was filled: 1 for fixed, 2 for float. The other is left untouched,
// and either pointer may be null.
DevBool GPortStateGetMatrix(const GPortState *g, GPortMatrix *fx, GPortFloatMatrix *fl) {
  const DevMatrix &m = g->path.matrix;
  if (!m.isFloat) {
    if (fx != nullptr) std::memcpy(fx, m.v.fx, sizeof *fx);
    return 1;
  }
  if (fl != nullptr) std::memcpy(fl, m.v.fl, sizeof *fl);
  return 2;
}

// The line setters bring odd values into range without an error: a negative width becomes 0, an
// unknown cap or join 0, a miter limit below 1.0 becomes 1.0.
void GPortStateSetLineWidth(GPortState *g, QSFixed w) {
  g->lineWidth = w < 0 ? 0 : w;
  g->strokeCacheValid = 0;
}
void GPortStateSetLineCap(GPortState *g, QSInt32 v) {
  g->lineCap = (v == 1 || v == 2) ? v : 0;
  g->strokeCacheValid = 0;
}
void GPortStateSetLineJoin(GPortState *g, QSInt32 v) {
  g->lineJoin = (v == 1 || v == 2) ? v : 0;
  g->strokeCacheValid = 0;
}
void GPortStateSetMiterLimit(GPortState *g, QSFixed v) {
  g->miterLimit = v < 0x10000 ? 0x10000 : v;
  g->strokeCacheValid = 0;
}
void GPortStateSetStrokeAdjust(GPortState *g, QSInt32 v) {
  g->strokeAdjust = v;
  g->strokeCacheValid = 0;
}

// Copies the array, leaving out negative entries but keeping zeros: {3, -1, 2} is stored as {3, 2}
// with count 2. If memory runs out, strokes are refused until a later call succeeds.
DevBool GPortStateSetDash(GPortState *g, QSFixed phase, QSInt32 count, const QSFixed *array) {
  g->strokeCacheValid = 0;
  if (count < 0 || (count > 0 && array == nullptr)) count = 0;
  if (g->dashShared) {  // the parent's array stays the parent's
    g->dashes = g->dashInline;
    g->dashCapacity = 10;
    g->dashShared = 0;
  }
  if (count > g->dashCapacity) {
    // Going back to the inline array before allocating keeps pointer and capacity in step if the
    // allocation fails. The old entries are not needed, as all are replaced.
    if (g->dashes != g->dashInline) GPortFree(&g->alloc, g->dashes);
    g->dashes = g->dashInline;
    g->dashCapacity = 10;
    QSFixed *fresh = static_cast<QSFixed *>(GPortAlloc(&g->alloc, static_cast<size_t>(count) * sizeof(QSFixed)));
    if (fresh == nullptr) {
      g->dashCount = 0;
      g->dashValid = 0;
      setError(g);
      return 0;
    }
    g->dashes = fresh;
    g->dashCapacity = count;
  }
  QSInt32 n = 0;
  for (QSInt32 i = 0; i < count; ++i)
    if (array[i] >= 0) g->dashes[n++] = array[i];
  g->dashCount = n;
  g->dashPhase = phase;
  g->dashValid = 1;
  return 1;
}

// Makes a plain colour current, dropping any paint procedure, pattern and colorant name. c needs
// just as many entries as the model has components; the rest are set to 0.
void GPortStateSetComponents(GPortState *g, QSInt32 model, QSInt32 calibrated, const QSFixed *c) {
  releasePaint(g);
  dropPattern(g);
  setName(g, nullptr);
  GPortColor &col = g->colour.color;
  col.model = model;
  col.calibrated = calibrated;
  col.tint = 0x10000;
  const int n = model == GPortGray ? 1 : model == GPortCMYK ? 4 : 3;
  for (int i = 0; i < 4; ++i) col.c[i] = i < n ? c[i] : 0;
  // Lab has its own ranges: L from 0 to 100, a and b as the current Lab space says. Without a
  // space copy a and b are taken as they come.
  if (model == GPortLab) {
    const LabCopy *labCopy = static_cast<const LabCopy *>(GPortStateSpace(g, GPortLab));
    const GPortLabSpace *lab = labCopy ? &labCopy->params : nullptr;
    col.c[0] = clampFixed(col.c[0], 0, 100 * 0x10000);
    if (lab != nullptr) {
      col.c[1] = clampFixed(col.c[1], lab->aMin, lab->aMax);
      col.c[2] = clampFixed(col.c[2], lab->bMin, lab->bMax);
    }
  } else {
    for (int i = 0; i < n; ++i) col.c[i] = clampFixed(col.c[i], 0, 0x10000);
  }
}

// The structure copy brings in the caller's name pointer, so setName runs last and replaces it
// with the state's own copy.
void GPortStateSetColor(GPortState *g, const GPortColorFull *c) {
  releasePaint(g);
  dropPattern(g);
  const char *name = c->color.colorant;
  g->colour = *c;
  setName(g, name);
}

void GPortStateSetColorExtra(GPortState *g, QSInt32 extra) {
  releasePaint(g);
  dropPattern(g);
  g->colour.extra = extra;
}

// Takes over a reference to the cell: nothing is retained here, yet dropPattern will release it.
// patternMatrix keeps the raw bytes, and patternForm says whether they are floats or fixed.
void GPortStateSetPattern(GPortState *g, void *cell, const GPortMatrix *matrix, QSInt32 form) {
  releasePaint(g);
  dropPattern(g);
  g->pattern = cell;
  g->patternForm = form;
  DevMatrix pm;
  if (form) {
    float f[6];
    std::memcpy(f, matrix, sizeof f);
    DevMatrixSetFloat(&pm, f);
  } else
    DevMatrixSetFixed(&pm, matrix->a, matrix->b, matrix->c, matrix->d, matrix->tx, matrix->ty);
  std::memcpy(&g->patternMatrix, matrix, sizeof g->patternMatrix);
  // Fixed at this moment from the current matrix, so later matrix changes do not move the pattern.
  g->patternToDevice = g->path.matrix;
  DevMatrixConcat(&g->patternToDevice, &pm);
}

// The state becomes the owner of a non-null procedure and releases it when it is replaced or the
// state is popped.
void GPortStateSetColorProc(GPortState *g, GPortPaintProcRec *proc, void *data) {
  releasePaint(g);
  g->paintProc = proc;
  g->paintData = data;
  g->paintOwned = proc != nullptr;
}

// Copy on write: a state that still shares its parent's copy gets one of its own before it is
// changed. A model out of range or a null record is ignored; if memory runs out, the old copy
// stays in use.
void GPortStateSetSpace(GPortState *g, QSInt32 model, const void *record) {
  if (model < 0 || model > 3 || record == nullptr) return;
  GPortSpaceHolder &h = g->spaces[model];
  h.setExplicitly = 1;
  // The parameters lead each copy, so they can be compared directly. Equal ones keep the existing
  // copy with its tables and spare making them again.
  if (h.data != nullptr && std::memcmp(h.data, record, kSpaceSize[model]) == 0) return;
  if (h.shared || h.data == nullptr) {
    void *own = GPortAlloc(&g->alloc, kCopySize[model]);
    if (own == nullptr) {
      setError(g);
      return;
    }
    h.data = own;
    h.shared = 0;
  }
  makeCopy(model, record, h.data);
}

const void *GPortStateSpace(const GPortState *g, QSInt32 model) {
  return model >= 0 && model <= 3 ? g->spaces[model].data : nullptr;
}

// The region belongs to the cache and holds until the next change or request, so callers must not
// free it. Only the bounding box of the clip cuts it, so it may reach beyond a clip that is not a
// rectangle. Null means failure, while an empty area still gives a region.
const GPortRegion *GPortStateFillRegion(GPortState *g, QSInt32 nonZero, const QSDevRect *box, DevBool unclipped) {
  if (!g->pathValid || !g->clipValid) {
    g->fillRegionOk = 0;
    return nullptr;
  }
  QSDevRect area = *box;
  if (!unclipped && !QSDevRectIntersect(&g->clip.region->box, box, &area)) DevRectSetEmpty(&area);
  // The key is the rule, the unclipped mark and the final area. Path, matrix and clip are not
  // compared, so whatever changes them must call dropCaches.
  if (g->fillCacheValid && g->fillCacheRule == (nonZero ? 1 : 0) && g->fillCacheUnclipped == (unclipped ? 1 : 0) &&
      QSDevRectEqual(&g->fillCacheBox, &area))
    return g->fillCache.region;
  if (!DevScanConvertInto(GPortPathPoints(&g->path), GPortPathCount(&g->path), nonZero ? 0 : 1, 0, &area,
                          &g->fillCache)) {
    g->fillRegionOk = 0;
    g->fillCacheValid = 0;
    setError(g);
    return nullptr;
  }
  g->fillCacheValid = 1;
  g->fillCacheRule = nonZero ? 1 : 0;
  g->fillCacheUnclipped = unclipped ? 1 : 0;
  g->fillCacheBox = area;
  g->fillRegionOk = 1;
  return g->fillCache.region;
}

// Hands the outline to sink without caching it and without applying the clip; only box limits it.
DevBool GPortStateStrokeOutline(GPortState *g, const QSDevRect *box, GPortPathConsumer sink, void *data) {
  if (!g->pathValid || !g->dashValid) return 0;
  const StrokeStyle st = strokeStyle(g);
  if (DevStrokeIsThin(&st, &g->path.matrix)) return 0;  // no outline draws a one-pixel line
  return DevStrokeOutline(&st, &g->path.matrix, GPortPathPoints(&g->path), GPortPathCount(&g->path), box, &g->alloc,
                          sink, data);
}

// Follows GPortStateFillRegion, with the line style in place of the fill rule; the line setters
// clear the cache flag for that reason. With report 0 a failed build is left to the caller to
// announce.
const GPortRegion *GPortStateStrokeRegion(GPortState *g, const QSDevRect *box, DevBool unclipped, DevBool report) {
  if (!g->pathValid || !g->clipValid || !g->dashValid) {
    g->strokeRegionOk = 0;
    return nullptr;
  }
  QSDevRect area = *box;
  if (!unclipped && !QSDevRectIntersect(&g->clip.region->box, box, &area)) DevRectSetEmpty(&area);
  if (g->strokeCacheValid && g->strokeCacheUnclipped == (unclipped ? 1 : 0) &&
      QSDevRectEqual(&g->strokeCacheBox, &area))
    return g->strokeCache.region;
  const StrokeStyle st = strokeStyle(g);
  // The cache may still be the parent's region, and the stroker writes into it, so the state must
  // have its own block first. A failed reset skips the stroking.
  bool ok = GPortRegionHolderResetToOwn(&g->strokeCache) &&
            DevStrokeRegion(&st, &g->path.matrix, GPortPathPoints(&g->path), GPortPathCount(&g->path), &area,
                            &g->strokeCache.region, &g->strokeCache.alloc);
  g->strokeCache.valid = ok;
  if (!ok) {
    g->strokeRegionOk = 0;
    g->strokeCacheValid = 0;
    if (report) setError(g);
    return nullptr;
  }
  g->strokeCacheValid = 1;
  g->strokeCacheUnclipped = unclipped ? 1 : 0;
  g->strokeCacheBox = area;
  g->strokeRegionOk = 1;
  return g->strokeCache.region;
}

// Intersects, so the clip can only shrink; a wider one comes back by popping the state. The cached
// regions go, as their areas were cut by the old clip box.
DevBool GPortStateClipByRegion(GPortState *g, const GPortRegion *r) {
  if (r == nullptr || !GPortRegionHolderIntersect(&g->clip, r)) {
    g->clipValid = 0;
    setError(g);
    return 0;
  }
  g->clipChanged = 1;
  g->clipValid = 1;
  dropCaches(g);
  return 1;
}

DevBool GPortStateClipByPath(GPortState *g, QSInt32 nonZero, DevBool stroke) {
  const QSDevRect all = {-32767, -32767, 32767, 32767};
  const GPortRegion *r = stroke ? GPortStateStrokeRegion(g, &all, 0, 1) : GPortStateFillRegion(g, nonZero, &all, 0);
  if (r == nullptr) {
    g->clipValid = 0;
    setError(g);
    return 0;
  }
  // The cache block is handed to the clip: copy it first.
  GPortRegion *copy = GPortRegionNew(&g->alloc, static_cast<size_t>(r->size));
  if (copy == nullptr) {
    g->clipValid = 0;
    setError(g);
    return 0;
  }
  std::memcpy(copy, r, static_cast<size_t>(r->size));
  const DevBool ok = GPortStateClipByRegion(g, copy);
  GPortRegionFree(&g->alloc, copy);
  return ok;
}

}  // extern "C"
