// The core's regions on GDI: a heap cell per region holding its handle,
// replaced by copies, combinations and quadrilaterals. Failures raise:
// 2 for a cell that cannot be had, 0x40000003 for a missing region,
// 0x40000002 when GDI fails.
#include <utility>

#include "qs_error.h"
#include "qs_mem.h"
#include "qv_port.h"
#include "qv_rect.h"
#include "shell_ports.h"

namespace {

// Keeps each core region as a heap cell that owns one GDI handle and does the region arithmetic on
// those handles. Core code reaches the entries through gWinRegionProcs, while Windows code borrows
// the raw handle through WinRegionHandle. The cell stays the same for the region's life but its
// handle may be exchanged, so a borrowed handle must not be deleted or kept across a change.
// Entries that alter a region raise when it is null, whereas DestroyRegion and GetRegionBounds
// accept null.
WinRegionCell *Cell(QVRegion region) {
  return region ? static_cast<WinRegionCell *>(QVRegionGetPlatHandle(region)) : nullptr;
}

WinRegionCell *CellOrRaise(QVRegion region) {
  WinRegionCell *cell = Cell(region);
  if (!cell) QSRaise(QSErrBadParm);
  return cell;
}

HRGN NewEmpty() { return CreateRectRgn(0, 0, 0, 0); }

// The cell's handle replaced by a new empty region.
void Renew(WinRegionCell *cell) {
  if (cell->handle) DeleteObject(cell->handle);
  cell->handle = NewEmpty();
  if (!cell->handle) QSRaise(QSErrSystemCall);
}

HRGN CopyOf(HRGN source) {
  HRGN copy = NewEmpty();
  if (copy && CombineRgn(copy, source, nullptr, RGN_COPY) == ERROR) {
    DeleteObject(copy);
    copy = nullptr;
  }
  if (!copy) QSRaise(QSErrSystemCall);
  return copy;
}

// result = a (mode) b; the result may be a or b, or both.
int Combine(QVRegion a, QVRegion b, QVRegion result, int mode) {
  if (!a || !b || !result) QSRaise(QSErrBadParm);
  // All three cells are looked up before any handle is made, so a raise here leaves nothing to
  // free.
  WinRegionCell *ca = CellOrRaise(a), *cb = CellOrRaise(b), *cr = CellOrRaise(result);
  HRGN temporary = nullptr;
  HRGN left = ca->handle, right = cb->handle;
  if (result == a || result == b) {
    // The operand that the result replaces is read from a copy.
    temporary = CopyOf(result == a ? ca->handle : cb->handle);
    if (result == a) left = temporary;
    // When result, a and b are one region, both sides read the same copy.
    if (result == b) right = temporary;
  }
  int answer = ERROR;
  HRGN fresh = NewEmpty();
  if (fresh) answer = CombineRgn(fresh, left, right, mode);
  if (temporary) DeleteObject(temporary);
  if (cr->handle) DeleteObject(cr->handle);
  // The new handle goes into the cell before the answer is checked, so it has an owner even when
  // combining failed. The result's old contents are gone in that case.
  cr->handle = fresh;
  if (answer == ERROR) QSRaise(QSErrSystemCall);
  return answer;
}

/* ---- The entries ---- */

QVPlatRegion QSCALL NewRegion(QVView) {
  auto *cell = static_cast<WinRegionCell *>(QSMemAlloc(sizeof(WinRegionCell)));
  if (!cell) QSRaise(QSErrNoMemory);
  cell->handle = NewEmpty();
  if (!cell->handle) {
    QSMemFree(cell);
    QSRaise(QSErrSystemCall);
  }
  return cell;
}

void QSCALL DestroyRegion(QVRegion region) {
  WinRegionCell *cell = Cell(region);
  if (!cell) return;
  if (cell->handle) DeleteObject(cell->handle);
  QSMemFree(cell);
}

QSBool QSCALL IntersectRegion(QVRegion a, QVRegion b, QVRegion result) {
  // GDI leaves out the right and bottom edges, so 0,0,10,10 and 10,0,20,10 only touch: the result
  // is NULLREGION and the answer 0.
  return Combine(a, b, result, RGN_AND) != NULLREGION ? 1 : 0;
}

void QSCALL CopyRegion(QVRegion source, QVRegion destination) {
  WinRegionCell *from = CellOrRaise(source), *to = CellOrRaise(destination);
  // For one and the same cell, Renew would delete the source before it is copied.
  if (from == to) return;
  Renew(to);
  if (CombineRgn(to->handle, from->handle, nullptr, RGN_COPY) == ERROR) QSRaise(QSErrSystemCall);
}

void QSCALL OffsetRegion(QVRegion region, QSInt16 dx, QSInt16 dy) {
  WinRegionCell *cell = CellOrRaise(region);
  if (OffsetRgn(cell->handle, dx, dy) == ERROR) QSRaise(QSErrSystemCall);
}

void QSCALL UnionRegion(QVRegion a, QVRegion b, QVRegion result) { (void)Combine(a, b, result, RGN_OR); }

void QSCALL SubtractRegion(QVRegion a, QVRegion b, QVRegion result) { (void)Combine(a, b, result, RGN_DIFF); }

void QSCALL SetRegionRect(QVRegion region, const QSDevRect *rect) {
  WinRegionCell *cell = CellOrRaise(region);
  if (!rect) QSRaise(QSErrBadParm);
  QSDevRect r = *rect;
  QVRectNormalize(&r);
  // A failed SetRegionQuad leaves a cell without a handle; such a cell becomes usable again here.
  if (!cell->handle) Renew(cell);
  if (!SetRectRgn(cell->handle, r.left, r.top, r.right, r.bottom)) QSRaise(QSErrSystemCall);
}

void QSCALL SetRegionQuad(QVRegion region, QSInt16 x1, QSInt16 y1, QSInt16 x2, QSInt16 y2, QSInt16 x3, QSInt16 y3,
                          QSInt16 x4, QSInt16 y4) {
  WinRegionCell *cell = CellOrRaise(region);
  if (cell->handle) DeleteObject(cell->handle);
  // Cleared first, so that a failed creation leaves null and not a deleted handle that a later
  // call would delete again.
  cell->handle = nullptr;
  // Corners 3 and 4 change places to walk round the outline. With 0,0 then 10,0 then 0,10 then
  // 10,10 the path is 0,0 to 10,0 to 10,10 to 0,10 and back; in the given order the sides would
  // cross.
  const POINT corners[5] = {{x1, y1}, {x2, y2}, {x4, y4}, {x3, y3}, {x1, y1}};
  cell->handle = CreatePolygonRgn(corners, 5, WINDING);
  if (!cell->handle) QSRaise(QSErrSystemCall);
}

QSInt32 QSCALL GetDragRepeatStart() { return 160; }

void QSCALL GetRegionBounds(QVRegion region, QSDevRect *bounds) {
  if (!bounds) return;
  *bounds = QSDevRect{};
  WinRegionCell *cell = Cell(region);
  RECT box{};
  if (!cell || !cell->handle || GetRgnBox(cell->handle, &box) == ERROR) return;
  *bounds = QSDevRect{(QSInt16)box.left, (QSInt16)box.top, (QSInt16)box.right, (QSInt16)box.bottom};
}

QVRegionProcs MakeRegionProcs() {
  QVRegionProcs p{};
  p.size = sizeof p;
  p.NewRegion = NewRegion;
  p.DestroyRegion = DestroyRegion;
  p.IntersectRegion = IntersectRegion;
  p.CopyRegion = CopyRegion;
  p.OffsetRegion = OffsetRegion;
  p.UnionRegion = UnionRegion;
  p.SubtractRegion = SubtractRegion;
  p.SetRegionRect = SetRegionRect;
  p.SetRegionQuad = SetRegionQuad;
  p.GetDragRepeatStart = GetDragRepeatStart;
  p.GetRegionBounds = GetRegionBounds;
  return p;
}

}  // namespace

const QVRegionProcs gWinRegionProcs = MakeRegionProcs();

HRGN WinRegionHandle(QVRegion region) {
  WinRegionCell *cell = Cell(region);
  return cell ? cell->handle : nullptr;
}
