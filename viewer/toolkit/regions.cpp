// Viewer regions: platform regions of a view in window-local coordinates,
// stamped with the origin they were valid for and moved to the view's
// current origin before every use.
#include "qs_mem.h"
#include "qv_port.h"
#include "view_priv.h"

namespace {

const QVRegionProcs *Procs() { return QVRegionGetPlatProcs(); }
#define QV_REGION_PROC(field) QV_PLAT_ENTRY(Procs(), QVRegionProcs, field)

// A region without a view keeps the zero stamp from its calloc, and QVRegionRebase leaves it
// alone.
void Stamp(QVRegion region) {
  if (!region->view) return;
  region->stampX = region->view->originX;
  region->stampY = region->view->originY;
}

// Runs a platform region operation on rebased operands; the result takes
// a's stamp.
template <class Op>
void Combine(Op op, QVRegion a, QVRegion b, QVRegion result) {
  if (!a || !b || !result) return;
  // Both operands must be relative to the current origin before they are combined, or shapes set
  // at different scroll positions would be compared out of place.
  QVRegionRebase(a);
  QVRegionRebase(b);
  if (op) (void)qvtk::Guarded([&] { op(a, b, result); });
  result->stampX = a->stampX;
  result->stampY = a->stampY;
}

}  // namespace

QVRegion QVRegionNew(QVView view) {
  auto *region = (QVRegion)QSMemCalloc(1, sizeof(QVRegionRec));
  if (!region) return nullptr;
  region->view = view;
  Stamp(region);
  auto newRegion = QV_REGION_PROC(NewRegion);
  // A true result from Guarded is taken as failure; the record is then freed, so callers get
  // either a usable region or null.
  if (!newRegion || qvtk::Guarded([&] { region->handle = newRegion(view); })) {
    QSMemFree(region);
    return nullptr;
  }
  return region;
}

void QVRegionDestroy(QVRegion region) {
  if (!region) return;
  // The platform entry receives the record itself, so it has to run before the memory is freed.
  if (auto destroy = QV_REGION_PROC(DestroyRegion)) (void)qvtk::Guarded([&] { destroy(region); });
  QSMemFree(region);
}

QVPlatRegion QVRegionGetPlatHandle(QVRegion region) { return region ? region->handle : nullptr; }
QVView QVRegionGetView(QVRegion region) { return region ? region->view : nullptr; }

// Shifts the shape by old stamp minus current origin. A region stamped at 0 whose view has
// scrolled to 30 moves by -30, since local coordinates are view coordinates less the origin.
void QVRegionRebase(QVRegion region) {
  if (!region || !region->view) return;
  QSInt32 x = region->view->originX, y = region->view->originY;
  if (x == region->stampX && y == region->stampY) return;
  if (auto offset = QV_REGION_PROC(OffsetRegion)) {
    // Subtracting as unsigned wraps where signed subtraction would overflow, which is undefined.
    QSInt16 dx = qvtk::Low16((QSInt32)((QSUns32)region->stampX - (QSUns32)x));
    QSInt16 dy = qvtk::Low16((QSInt32)((QSUns32)region->stampY - (QSUns32)y));
    (void)qvtk::Guarded([&] { offset(region, dx, dy); });
  }
  region->stampX = x;
  region->stampY = y;
}

void QVRegionIntersect(QVRegion a, QVRegion b, QVRegion result) {
  Combine(QV_REGION_PROC(IntersectRegion), a, b, result);
}
void QVRegionUnion(QVRegion a, QVRegion b, QVRegion result) { Combine(QV_REGION_PROC(UnionRegion), a, b, result); }
void QVRegionSubtract(QVRegion a, QVRegion b, QVRegion result) {
  Combine(QV_REGION_PROC(SubtractRegion), a, b, result);
}

void QVRegionCopy(QVRegion source, QVRegion destination) {
  if (!source || !destination) return;
  if (auto copy = QV_REGION_PROC(CopyRegion)) (void)qvtk::Guarded([&] { copy(source, destination); });
  // The copied shape is relative to the source's stamp, so the stamp travels with it; the
  // destination keeps its own view, and its next rebase measures against that view's origin.
  destination->stampX = source->stampX;
  destination->stampY = source->stampY;
}

void QVRegionSetRect(QVRegion region, const QVLongRect *rect) {
  if (!region || !rect) return;
  // Stamping comes first because the conversion below subtracts the stamp: with the origin at 100,
  // a left edge of 130 is stored as 30.
  Stamp(region);
  QSDevRect local{
      qvtk::Clamp16((long long)rect->left - region->stampX), qvtk::Clamp16((long long)rect->top - region->stampY),
      qvtk::Clamp16((long long)rect->right - region->stampX), qvtk::Clamp16((long long)rect->bottom - region->stampY)};
  if (auto set = QV_REGION_PROC(SetRegionRect)) (void)qvtk::Guarded([&] { set(region, &local); });
}

void QVRegionSetQuad(QVRegion region, const QSInt16 points[8]) {
  if (!region || !points) return;
  Stamp(region);
  QSInt16 p[8];
  // Even indices are x and odd ones y, so each takes the matching half of the stamp.
  for (int i = 0; i < 8; i++) p[i] = qvtk::Clamp16((long long)points[i] - (i % 2 ? region->stampY : region->stampX));
  if (auto set = QV_REGION_PROC(SetRegionQuad))
    (void)qvtk::Guarded([&] { set(region, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]); });
}

// Adds the stamp back, undoing the subtraction in QVRegionSetRect. No rebase is needed: shape and
// stamp belong together, so their sum is in view coordinates wherever the view has scrolled since.
void QVRegionGetBounds(QVRegion region, QVLongRect *bounds) {
  if (!region || !bounds) return;
  QSDevRect r{};
  // A failed call may have filled part of r, so it is zeroed again and the caller gets an empty
  // rectangle at the stamp.
  if (auto get = QV_REGION_PROC(GetRegionBounds))
    if (qvtk::Guarded([&] { get(region, &r); })) r = QSDevRect{};
  *bounds = QVLongRect{
      (QSInt32)((QSUns32)r.left + (QSUns32)region->stampX), (QSInt32)((QSUns32)r.top + (QSUns32)region->stampY),
      (QSInt32)((QSUns32)r.right + (QSUns32)region->stampX), (QSInt32)((QSUns32)r.bottom + (QSUns32)region->stampY)};
}
