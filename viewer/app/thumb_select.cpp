// The page selection of thumbnail panes: the "Thumbnail" selection server,
// selection frames, the rubber band, and dragging selected thumbnails to
// move, copy or replace pages.
#include <algorithm>
#include <vector>

#include "doc_priv.h"
#include "pd_annot.h"
#include "pd_insert.h"
#include "pd_page.h"
#include "pd_save.h"
#include "pd_security.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_port.h"
#include "qv_prefs.h"
#include "qv_selection.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_thumb_select.h"
#include "qv_try.h"
#include "qv_view.h"

namespace {

// Standard cursors of a drag.
enum {
  kMoveOne = 1111,
  kBusy = 1112,
  kCopyOne = 1113,
  kMoveSeveral = 1114,
  kCopySeveral = 1115,
  kReplaceOne = 1116,
  kReplaceSeveral = 1117,
  kNoDrop = 1118
};
constexpr QSInt32 kDeleteAlert = QV_STR_DELETE_PAGES_ASK;
constexpr QSInt32 kErrorClass = QV_ERR_CONTEXT_NONE;

const QVThumbPaneServices *gServices;

template <class R, class F>
F Entry(const R *rec, F R::*field) {
  // The record may be shorter than the one declared here, so a field is read only if it lies
  // wholly within `size`. A pointer of 8 bytes at offset 16 needs a size of at least 24.
  if (!rec || rec->size < (QSUns32)((const char *)&(rec->*field) - (const char *)rec) + sizeof(F)) return nullptr;
  return rec->*field;
}
#define PANE_PROC(pane, field) Entry((pane)->procs, &QVThumbPaneProcs::field)

// Null until the pane services are set, which makes the selection server's callbacks do nothing
// before then.
QVThumbPane PaneOf(QVDoc doc) {
  auto get = Entry(gServices, &QVThumbPaneServices::PaneOfDoc);
  return get && doc ? get(doc) : nullptr;
}

PDDoc PdOf(QVThumbPane pane) { return pane && pane->doc ? pane->doc->pdDoc : nullptr; }
// A missing document and a failing count both give 0, which callers treat as having no pages.
QSInt32 PageCount(QVThumbPane pane) {
  QSInt32 n = 0;
  if (PDDoc d = PdOf(pane)) QVTryOptional([&] { n = PDDocGetNumPages(d); });
  return n;
}
bool Grants(PDDoc doc, PDPerms perm) {
  bool ok = false;
  // One bit in common with `perm` is enough, and a query that raises counts as not granted.
  if (doc) QVTryOptional([&] { ok = (PDDocGetPermissions(doc) & perm) != 0; });
  return ok;
}
QSInt32 LastVisible(QVThumbPane pane) {
  // Without the pane's own answer the last page of the document stands in, which is -1 for an
  // empty one.
  if (auto last = PANE_PROC(pane, LastVisiblePage)) return last(pane);
  return PageCount(pane) - 1;
}
void AddPending(QVThumbPane pane, QSInt32 first, QSInt32 last) {
  if (auto add = PANE_PROC(pane, AddPendingRange)) QVTryOptional([&] { add(pane, first, last); });
}
void RedrawPending(QVThumbPane pane) {
  if (auto redraw = PANE_PROC(pane, InvalidatePending)) QVTryOptional([&] { redraw(pane); });
}
void TrackCurrent(QVThumbPane pane) {
  if (auto track = PANE_PROC(pane, TrackCurrentPage)) QVTryOptional([&] { track(pane); });
}
void SetCursor(QSInt32 cursor) { QVSysSetCursor(QVSysGetStandardCursor(cursor)); }

QVColor Grey(QSFixed level) {
  QVColor c{};
  c.value[0] = level;
  return c;
}

// Runs body on the pane's port; nothing without one.
template <class Body>
void OnPort(QVThumbPane pane, Body &&body) {
  if (!pane || !pane->view) return;
  QVPort port = QVViewAcquirePort(pane->view);
  if (!port) return;
  // Errors from drawing end here, so that the port acquired above is given back in every case.
  QSTryIgnore([&] { body(port); });
  QVViewReleasePort(pane->view, port);
}

void UnframeRange(QVThumbPane pane, QSInt32 lo, QSInt32 hi) {
  // An empty selection gives -1 for `lo`, and the test p >= 0 then ends the loop before anything
  // is drawn.
  for (QSInt32 p = lo; p >= 0 && p <= hi; ++p) QVThumbViewFramePage(pane, p, 0);
}

// A hold on the pane's thumbnail updates for the life of the object.
struct Hold {
  QVThumbPane pane;
  explicit Hold(QVThumbPane p) : pane(p) {
    if (pane) ++pane->holdCount;
  }
  ~Hold() {
    if (pane) --pane->holdCount;
  }
};

// ---- The "Thumbnail" selection server ----

QSAtom QSCALL GetType(void) { return QVThumbSelectionType(); }

// The selection's data is the page last added or removed; the pages
// themselves are kept in the pane's list.
void QSCALL GettingSelection(QVDoc doc, void *item, QSBool highlight) {
  QVThumbPane pane = PaneOf(doc);
  if (!pane || !pane->selection) return;
  const QSInt32 page = (QSInt32)(intptr_t)item;
  QVThumbSelAdd(pane->selection, page);
  if (highlight) QVThumbViewFramePage(pane, page, 1);
}

void *QSCALL AddToSelection(QVDoc doc, void *, void *item, QSBool highlight) {
  QVThumbPane pane = PaneOf(doc);
  if (!pane) return item;
  const QSInt32 page = (QSInt32)(intptr_t)item;
  // Only a page that was not yet in the list is framed; adding a selected page again changes
  // nothing.
  if (QVThumbSelAdd(pane->selection, page) && highlight) QVThumbViewFramePage(pane, page, 1);
  return item;
}

void QSCALL LosingSelection(QVDoc doc, void *, QSBool highlight) {
  QVThumbPane pane = PaneOf(doc);
  if (!pane) return;
  // The frames are left alone while thumbnails are held; the list always
  // goes, or the next selection would start with stale pages.
  if (highlight && pane->holdCount <= 0)
    for (QSInt32 k = 0, p; (p = QVThumbSelGet(pane->selection, k)) >= 0; ++k) QVThumbViewFramePage(pane, p, 0);
  QVThumbSelClear(pane->selection);
}

void *QSCALL RemoveFromSelection(QVDoc doc, void *, void *item, QSBool) {
  QVThumbPane pane = PaneOf(doc);
  if (!pane) return item;
  const QSInt32 page = (QSInt32)(intptr_t)item;
  // The frame goes whatever the caller's highlight flag says, but only if the page really was in
  // the list.
  if (QVThumbSelRemove(pane->selection, page)) QVThumbViewFramePage(pane, page, 0);
  return item;
}

bool HasThumbSelection(QVDoc doc) { return QVDocGetSelectionType(doc) == QVThumbSelectionType(); }

void QSCALL SelectAll(QVDoc doc, void *) {
  QVThumbPane pane = PaneOf(doc);
  const QSInt32 n = PageCount(pane);
  const QSAtom type = QVThumbSelectionType();
  for (QSInt32 p = 0; p < n; ++p) {
    void *item = (void *)(intptr_t)p;
    // Starting from another kind of selection, the first page sets the new one and the rest are
    // added to it. With thumbnails already selected every page is added, and the list ignores
    // those it has.
    if (!HasThumbSelection(doc))
      QVDocSetSelection(doc, type, item, 1);
    else
      QVDocAddToSelection(doc, type, item, 1);
  }
}

QSBool QSCALL CanDelete(QVDoc doc, void *) {
  QVThumbPane pane = PaneOf(doc);
  if (!pane || !Grants(PdOf(pane), PDPermEdit) || !HasThumbSelection(doc)) return 0;
  return QVThumbCanDelete(pane->selection, PageCount(pane));
}

QSBool QSCALL Delete(QVDoc doc, void *) {
  QVThumbPane pane = PaneOf(doc);
  if (!pane || !pane->selection) return 0;
  const QSInt32 n = PageCount(pane), count = QVThumbSelCount(pane->selection);
  // Checked here again, apart from CanDelete, because at least one page must remain in the
  // document.
  if (count == 0 || count >= n) return 0;
  if (!QVAppGetPreference(qvpSkipDeleteWarnings) && !QVAlertConfirmById(kDeleteAlert)) return 0;
  // Must be read before the deletion, which empties the selection. Every page from the lowest
  // deleted one on changes its number, so that is where the pending range starts.
  const QSInt32 lo = QVThumbSelSmallest(pane->selection);
  {
    Hold hold(pane);
    SetCursor(kBusy);
    AddPending(pane, lo, LastVisible(pane));
    // Caught here so that a failure is reported to the user while the hold, the cursor and the
    // redraw below are still put right.
    QSErrorCode code = QSTry([&] { QVThumbDeletePages(PdOf(pane), pane->selection); });
    if (code) QVDocReportError(pane->doc, code, kErrorClass);
  }
  QVDocClearSelection(doc, 0);
  RedrawPending(pane);
  TrackCurrent(pane);
  SetCursor(0);
  return 1;
}

void QSCALL EnumSelection(QVDoc doc, void *, QVSelectionEnumProc proc, void *clientData) {
  QVThumbPane pane = PaneOf(doc);
  if (!pane || !proc) return;
  for (QSInt32 k = 0, p; (p = QVThumbSelGet(pane->selection, k)) >= 0; ++k) proc(doc, clientData, (void *)(intptr_t)p);
}

const QVSelectionServerRec gServer = [] {
  // Zeroing the record first leaves callbacks that are not assigned below as null.
  QVSelectionServerRec s{};
  s.size = sizeof s;
  s.GetType = GetType;
  s.GettingSelection = GettingSelection;
  s.AddToSelection = AddToSelection;
  s.LosingSelection = LosingSelection;
  s.RemoveFromSelection = RemoveFromSelection;
  s.SelectAll = SelectAll;
  s.CanDelete = CanDelete;
  s.Delete = Delete;
  s.EnumSelection = EnumSelection;
  return s;
}();

// ---- Selecting ----

bool Selected(QVThumbPane pane, QSInt32 page) { return QVThumbSelContains(pane->selection, page); }

void Add(QVThumbPane pane, QSInt32 page) {
  const QSAtom type = QVThumbSelectionType();
  void *item = (void *)(intptr_t)page;
  // An empty list needs a fresh selection even when the document's selection type is already the
  // thumbnail one.
  if (!HasThumbSelection(pane->doc) || QVThumbSelCount(pane->selection) == 0)
    QVDocSetSelection(pane->doc, type, item, 1);
  else
    QVDocAddToSelection(pane->doc, type, item, 1);
}

// The Shift-click rule: a selected page leaves (the selection goes when it
// was the only one); another page joins.
void Toggle(QVThumbPane pane, QSInt32 page) {
  if (Selected(pane, page)) {
    if (QVThumbSelCount(pane->selection) <= 1)
      QVDocClearSelection(pane->doc, 1);
    else
      QVDocRemoveFromSelection(pane->doc, QVThumbSelectionType(), (void *)(intptr_t)page, 1);
  } else {
    Add(pane, page);
  }
}

// Page operations are offered only in an editable document of its own
// window that grants editing.
bool MayChangePages(QVThumbPane pane) {
  return pane && pane->doc && !pane->doc->dead && pane->doc->defaultKind && Grants(PdOf(pane), PDPermEdit);
}

bool Meets(const QVLongRect &a, const QVLongRect &b) {
  // The comparisons are strict, so rectangles that only touch do not meet: 0 to 10 and 10 to 20
  // share nothing.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// ---- The drop grid of a pane ----

QSInt32 QSCALL GridPageAt(void *data, QSInt32 x, QSInt32 y) {
  auto pane = static_cast<QVThumbPane>(data);
  auto at = PANE_PROC(pane, PageAtPoint);
  // QVThumbDropTarget makes this call inside its optional block, so the raise leaves it with index
  // -1 and the "after" kind.
  if (!at) QSRaiseNoReturn(QSErrBadParm);
  return at(pane, x, y);
}
QSBool QSCALL GridHitsLabel(void *data, QSInt32 page, QSInt32 x, QSInt32 y) {
  auto pane = static_cast<QVThumbPane>(data);
  auto rects = PANE_PROC(pane, GetThumbRects);
  if (!rects) return 0;
  QVLongRect thumb{}, label{};
  rects(pane, page, &thumb, &label);
  // The label is the part of a cell that means "replace this page". Its right and bottom edges are
  // outside, so neighbouring labels cannot both claim a point.
  return x >= label.left && x < label.right && y >= label.top && y < label.bottom;
}

// ---- Drop marks ----

void Bar(QVPort port, const QVLongRect &r, bool show) {
  // A bar is erased by painting it over in middle grey, the same grey that removes a page frame.
  // The marks of a replacement work differently and are undone by a second drawing.
  const QVColor color = Grey(show ? 0 : QSFixedOne / 2);
  QVPortSetColor(port, &color);
  QVPortFillRect(port, &r);
}

// The redraw of a pane's mark after thumbnails were made. The mark keeps
// the number of pages dragged: a pane marked from another document has a
// selection of its own.
void QSCALL RedrawDropMark(QVThumbPane pane, void *) {
  if (pane && pane->markShown) QVThumbViewDrawDropMark(pane, pane->markPage, pane->markCount, pane->markKind, 1);
}

void EraseMark(QVThumbPane pane) {
  // Works from what the pane recorded at the last drawing, so the mark goes from the place where
  // it was drawn even if the drag has moved on.
  if (pane && pane->markShown) QVThumbViewDrawDropMark(pane, pane->markPage, pane->markCount, pane->markKind, 0);
}

void Notify(bool add, QVThumbNotifyProc proc, void *data) {
  auto call = add ? Entry(gServices, &QVThumbPaneServices::AddNotifyProc)
                  : Entry(gServices, &QVThumbPaneServices::RemoveNotifyProc);
  if (call) QVTryOptional([&] { call(proc, data); });
}

// ---- The rubber band ----

struct Band {
  QVThumbPane pane;
  // Left and top hold the point where the drag began, right and bottom the mouse, so the sides may
  // be the wrong way round.
  QVLongRect rect;
  bool shown;
};

void FrameBand(Band *band) {
  // The corners are put in order on a copy; swapping them in the band itself would lose the
  // starting point.
  QVLongRect r = band->rect;
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  OnPort(band->pane, [&](QVPort port) {
    const QVColor black = Grey(0);
    // Callers rely on a second drawing of the same rectangle to take the first away, so the old
    // frame has to be drawn again before the rectangle changes.
    QVPortSetDrawMode(port, 1);
    QVPortSetColor(port, &black);
    QVPortFrameRect(port, &r);
    QVPortSetDrawMode(port, 0);
  });
}

void QSCALL RedrawBand(QVThumbPane pane, void *data) {
  auto *band = static_cast<Band *>(data);
  // The notification can come for another pane or after the band has gone; neither may draw it.
  if (band->pane == pane && band->shown) FrameBand(band);
}

// ---- Drags ----

struct Target {
  QVThumbPane pane = nullptr;
  // -2 means that no target has been looked for yet. It has to differ from -1, which is a real
  // drop position at the front of the document.
  QSInt32 index = -2;
  QSInt16 kind = 0;
  bool move = false;
  // Every field counts, so a change of Ctrl alone also renews the cursor and the mark.
  bool operator!=(const Target &o) const {
    return pane != o.pane || index != o.index || kind != o.kind || move != o.move;
  }
};

// The thumbnail pane under the mouse that may take pages from the pane.
QVThumbPane PaneUnderMouse(QVThumbPane from) {
  QSInt32 kind = 0;
  QVDoc doc = QVAppGetFocusDocInfo(&kind);
  if (kind != 1 || !doc || !doc->defaultKind) return nullptr;
  QVThumbPane pane = PaneOf(doc);
  // A drag within its own pane needs no further test here, as MayChangePages was checked when it
  // began. The tests below are for pages going to another document.
  if (!pane || pane == from) return pane;
  PDDoc source = PdOf(from);
  if (!Grants(PdOf(pane), PDPermEdit)) return nullptr;
  QSAtom handler = PDNoCryptHandler;
  QVTryOptional([&] { handler = PDDocGetNewCryptHandler(source); });
  // Pages leave a source that has an encryption handler only if full access to it is granted.
  if (handler != PDNoCryptHandler && !Grants(source, PDPermFullAccess)) return nullptr;
  return pane;
}

}  // namespace

QSAtom QVThumbSelectionType(void) { return QSAtomFromString("Thumbnail"); }
// Only the pointer is kept, so the record must live as long as the panes are in use.
void QVThumbSetPaneServices(const QVThumbPaneServices *services) { gServices = services; }
void QVThumbRegisterSelectionServer(void) { QVDocRegisterSelectionServer(const_cast<QVSelectionServer>(&gServer)); }

void QVThumbViewGetCellOrigin(QVThumbPane pane, QSInt32 page, QSInt32 *x, QSInt32 *y) {
  // A missing or zero column count becomes 1, which keeps the divisions below valid.
  const QSInt32 columns = pane && pane->columns > 0 ? pane->columns : 1;
  const QSInt32 w = pane ? pane->thumbWidth : 0, h = pane ? pane->thumbHeight : 0;
  // Cells are 10 wider and 25 higher than the thumbnail. With 3 columns and thumbnails of 80 by
  // 100, page 5 is in column 2 of row 1 and starts at x 2 * 90 + 3 = 183, y 125.
  if (x) *x = (page % columns) * (w + 10) + 3;
  if (y) *y = (page / columns) * (h + 25);
}

void QVThumbViewFramePage(QVThumbPane pane, QSInt32 page, QSBool selected) {
  if (!pane || page < 0) return;
  QSInt32 x = 0, y = 0;
  QVThumbViewGetCellOrigin(pane, page, &x, &y);
  // The frame stays inside its cell, so framing one page never paints over the next. For a cell at
  // x 183 with a thumbnail width of 80 it ends at 272, and the next cell starts at 273.
  const QVLongRect r{x + 2, y + 1, x + pane->thumbWidth + 9, y + pane->thumbHeight + 23};
  OnPort(pane, [&](QVPort port) {
    const QVColor color = Grey(selected ? 0 : QSFixedOne / 2);
    QVPortSetColor(port, &color);
    QVPortFrameRect(port, &r);
  });
}

void QVThumbViewDrawDropMark(QVThumbPane pane, QSInt32 page, QSInt32 count, QSInt16 kind, QSBool show) {
  if (!pane) return;
  const QSInt32 w = pane->thumbWidth, h = pane->thumbHeight;
  QSInt32 x = 0, y = 0;
  if (kind == QVThumbDropReplace) {
    const QSInt32 last = page + count - 1;
    // Pages that do not fit draw nothing and leave the recorded mark as it is, so there is nothing
    // to erase later.
    if (page < 0 || count < 1 || last >= PageCount(pane)) return;
    const QSInt32 visible = std::min(last, LastVisible(pane));
    auto rects = PANE_PROC(pane, GetThumbRects);
    OnPort(pane, [&](QVPort port) {
      const QVColor black = Grey(0);
      // `show` plays no part in this drawing: the second call with the same pages takes the blocks
      // away.
      QVPortSetDrawMode(port, 1);
      QVPortSetColor(port, &black);
      for (QSInt32 p = page; p <= visible; ++p) {
        QVLongRect thumb{}, label{};
        if (rects) {
          rects(pane, p, &thumb, &label);
        } else {
          QVThumbViewGetCellOrigin(pane, p, &x, &y);
          thumb = {x + 5, y + 3, x + 5 + w, y + 3 + h};
        }
        QVPortFillRect(port, &thumb);
      }
      QVPortSetDrawMode(port, 0);
    });
  } else {
    QVLongRect r{};
    if (kind == QVThumbDropBefore) {
      // `page` is the page in front of the gap, so the bar belongs to the left edge of the page
      // after it. For -1 that is page 0.
      QVThumbViewGetCellOrigin(pane, page + 1, &x, &y);
      // The bar covers the middle two thirds of the thumbnail's height: with h = 120 it runs from
      // y + 24 to y + 104.
      r = {x - 1, y + h / 6 + 4, x + 2, y + 5 * h / 6 + 4};
    } else if (kind == QVThumbDropBelow) {
      QVThumbViewGetCellOrigin(pane, page, &x, &y);
      // Also right for page -1 in a single column. The cell then starts at -(h + 25), so the bar
      // runs from -2 to 1, at the top edge of the pane.
      r = {x + w / 6 + 5, y + h + 23, x + 5 * w / 6 + 5, y + h + 26};
    } else {
      QVThumbViewGetCellOrigin(pane, page, &x, &y);
      // This is the same place as the "before" bar of the next cell in the row, since that cell
      // starts at x + w + 10.
      r = {x + w + 9, y + h / 6 + 4, x + w + 12, y + 5 * h / 6 + 4};
    }
    OnPort(pane, [&](QVPort port) { Bar(port, r, show); });
  }
  // RedrawDropMark and EraseMark repeat the drawing from these four fields.
  pane->markShown = show ? 1 : 0;
  pane->markPage = page;
  pane->markKind = kind;
  pane->markCount = count;
}

QSInt32 QVThumbViewDropTarget(QVThumbPane pane, QSInt32 x, QSInt32 y, QSInt16 *kind) {
  QVThumbGrid grid{};
  if (pane) {
    grid.thumbWidth = pane->thumbWidth;
    grid.thumbHeight = pane->thumbHeight;
    grid.columns = pane->columns;
    grid.pageAtPoint = GridPageAt;
    grid.hitsPage = GridHitsLabel;
    grid.data = pane;
  }
  return QVThumbDropTarget(pane ? &grid : nullptr, x, y, kind);
}

void QVThumbViewSelectInRect(QVThumbPane pane, const QVLongRect *rect, QSBool extend) {
  if (!pane || !rect) return;
  auto at = PANE_PROC(pane, PageAtPoint);
  auto rects = PANE_PROC(pane, GetThumbRects);
  const QSInt32 n = PageCount(pane);
  if (!at || !rects || n <= 0) return;
  QSInt32 first = at(pane, rect->left, rect->top), last = at(pane, rect->right, rect->bottom);
  // The corners may lie off the pages, so both are brought into the range 0 to n - 1.
  first = std::max<QSInt32>(first, 0);
  last = std::min(last, n - 1);
  const QSInt32 columns = pane->columns > 0 ? pane->columns : 1;
  const QSInt32 c0 = first % columns, c1 = last % columns;
  for (QSInt32 p = first; p <= last; ++p) {
    const QSInt32 c = p % columns;
    // Skips the pages outside the columns of the two corners. With 4 columns and corners on pages
    // 1 and 6, pages 3 and 4 drop out. If the last page had to be clamped its column may lie left
    // of the first; then only the rectangles decide.
    if (c0 <= c1 && (c < c0 || c > c1)) continue;
    QVLongRect thumb{}, label{};
    rects(pane, p, &thumb, &label);
    // A page counts as hit if either its thumbnail or its label touches the band.
    if (!Meets(thumb, *rect) && !Meets(label, *rect)) continue;
    if (extend)
      Toggle(pane, p);
    else
      Add(pane, p);
  }
}

void QVThumbViewRubberBand(QVThumbPane pane, QSInt32 x0, QSInt32 y0, QSBool extend) {
  if (!MayChangePages(pane)) return;
  if (!extend) QVDocClearSelection(pane->doc, 1);
  Band band{pane, {x0, y0, x0, y0}, true};
  FrameBand(&band);
  // The callback holds the address of a local variable, so it must be removed again before this
  // function ends. That is why errors from the loop are caught and raised only after the removal.
  Notify(true, RedrawBand, &band);
  QSErrorCode code = QSTry([&] {
    while (QVSysMouseIsStillDown()) {
      QSInt32 x = x0, y = y0;
      QVViewGetMouseWithAutoScroll(pane->view, &x, &y);
      // Redrawing at an unchanged position would only make the band flicker.
      if (x == band.rect.right && y == band.rect.bottom) continue;
      FrameBand(&band);
      band.rect.right = x;
      band.rect.bottom = y;
      FrameBand(&band);
    }
  });
  Notify(false, RedrawBand, &band);
  FrameBand(&band);
  band.shown = false;
  QSRaiseIfError(code);
  QVLongRect r = band.rect;
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  // A band of 4 units or less in either direction counts as a click and selects nothing.
  if (r.right - r.left > 4 && r.bottom - r.top > 4) QVThumbViewSelectInRect(pane, &r, extend);
}

void QVThumbViewMovePages(QVThumbPane pane, QSInt32 index, QSBool move) {
  if (!pane || !pane->selection) return;
  // Read now, because QVThumbMovePages empties the selection and the frames still have to be
  // removed afterwards.
  const QSInt32 lo = QVThumbSelSmallest(pane->selection), hi = QVThumbSelLargest(pane->selection);
  {
    Hold hold(pane);
    // A move renumbers only the pages between the old and the new place: pages 3 to 5 dropped
    // behind 8 touch 3 to 8. A copy shifts everything behind the drop point.
    if (move)
      AddPending(pane, std::min(index + 1, lo), std::max(index, hi));
    else
      AddPending(pane, index + 1, LastVisible(pane));
    QSErrorCode code = QSTry([&] { QVThumbMovePages(PdOf(pane), pane->selection, index, move); });
    if (code) QVDocReportError(pane->doc, code, kErrorClass);
  }
  UnframeRange(pane, lo, hi);
  QVDocClearSelection(pane->doc, 0);
  RedrawPending(pane);
  TrackCurrent(pane);
}

QSBool QVThumbReplacePages(PDDoc source, QVThumbSelection *sel, PDDoc target, QSInt32 at, PDProgressMonitor monitor,
                           void *monitorData) {
  const QSInt32 n = QVThumbSelCount(sel);
  // The sum is taken in 64 bits so that a large index cannot overflow. A refused call also empties
  // the selection, but changes no page.
  if (!source || !target || n == 0 || at < 0 || (int64_t)at + n > PDDocGetNumPages(target)) {
    QVThumbSelClear(sel);
    return 0;
  }
  // The pages to be replaced are kept aside first, with how many
  // annotations each had (replacing merges the source's notes in).
  PDDoc backup = PDDocCreate();
  auto closeBackup = QSScopeExit([&] { PDDocClose(backup); });
  std::vector<QSInt32> annots(n, 0);
  QSErrorCode kept = QSTry([&] {
    PDDocInsertPages(backup, -2, target, at, n, 0, nullptr, nullptr);
    for (QSInt32 k = 0; k < n; ++k) {
      PDPage page = PDDocAcquirePage(target, at + k);
      auto release = QSScopeExit([&] { PDPageRelease(page); });
      annots[k] = PDPageGetNumAnnots(page);
    }
  });
  // The target has not been touched at this point, so there is nothing to undo.
  if (kept) {
    QVThumbSelClear(sel);
    QSRaiseNoReturn(kept);
  }
  QSInt32 i = at, first = 0, last = 0, run = 0;
  QSErrorCode code = QSTry([&] {
    // Lowest run first, so the source pages fill the target from `at` upwards in their own order.
    // Pages 2, 3 and 7 dropped at 4 replace 4 and 5, then 6.
    while ((run = QVThumbSelTakeLowestRun(sel, &first, &last)) > 0) {
      PDDocReplacePages(target, i, source, first, run, 1, monitor, monitorData);
      i += run;
    }
  });
  QVThumbSelClear(sel);
  if (!code) return 1;
  // Every page back as it was: its own contents, resources, thumbnail and
  // boxes, without the notes merged in.
  QVTryOptional([&] { PDDocReplacePages(target, at, backup, 0, n, 0, nullptr, nullptr); });
  // Each page is tried by itself, so one that fails does not stop the others from being put right.
  for (QSInt32 k = 0; k < n; ++k)
    QVTryOptional([&] {
      PDPage page = PDDocAcquirePage(target, at + k);
      auto release = QSScopeExit([&] { PDPageRelease(page); });
      // Removing from the end keeps the remaining indices valid. A page that had 2 annotations and
      // now has 5 loses numbers 4, 3 and 2.
      for (QSInt32 a = PDPageGetNumAnnots(page); a > annots[k]; --a) PDPageRemoveAnnot(page, a - 1);
    });
  QSRaiseNoReturn(code);
}

void QVThumbViewSelectAndDrag(QVThumbPane pane, QSBool extend, QSInt32 page) {
  if (!MayChangePages(pane)) return;
  if (extend) {
    Toggle(pane, page);
    return;
  }
  // Pressing on a page that is already selected keeps the whole selection, so that several pages
  // can be dragged together.
  if (!Selected(pane, page)) {
    QVDocClearSelection(pane->doc, 1);
    Add(pane, page);
  }
  const QSInt32 n = QVThumbSelCount(pane->selection);
  if (n == 0) return;
  // Kept for removing the frames at the end, when the page operations have already emptied the
  // list.
  const QSInt32 lo = QVThumbSelSmallest(pane->selection), hi = QVThumbSelLargest(pane->selection);
  Notify(true, RedrawDropMark, nullptr);
  Target cur;
  bool noOp = false;
  QSErrorCode code = QSTry([&] {
    while (QVSysMouseIsStillDown()) {
      Target next;
      next.pane = PaneUnderMouse(pane);
      const bool ctrl = (QVSysGetModifiers() & 2) != 0;
      // Within one pane a drag moves and Ctrl makes it copy; into another pane it copies and Ctrl
      // makes it move.
      next.move = (next.pane == pane) != ctrl;
      if (!next.pane) {
        // Leaving a target (or starting off one): no drop here.
        if (cur.pane || cur.index == -2) {
          EraseMark(cur.pane);
          SetCursor(kNoDrop);
        }
        cur = next;
        // Replaces the starting value -2, so the "no drop" cursor is set once and not on every
        // pass while the mouse is off any target.
        cur.index = -1;
        continue;
      }
      QSInt32 x = 0, y = 0;
      QVViewGetMouseWithAutoScroll(next.pane->view, &x, &y);
      next.index = QVThumbViewDropTarget(next.pane, x, y, &next.kind);
      // A pane does not replace its own pages.
      if (next.pane == pane && next.kind == QVThumbDropReplace)
        next.index = QVThumbViewDropTarget(next.pane, x, y - 17, &next.kind);
      if (!(next != cur)) continue;
      if (next.kind == QVThumbDropReplace && next.pane != pane)
        SetCursor(n == 1 ? kReplaceOne : kReplaceSeveral);
      else if (n == 1)
        SetCursor(next.move ? kMoveOne : kCopyOne);
      else
        SetCursor(next.move ? kMoveSeveral : kCopySeveral);
      // A pane records one mark only, so the old one must go before a new one is drawn over its
      // fields.
      EraseMark(cur.pane);
      // A drop that would change nothing shows no mark, and the same flag cancels it when the
      // button is released.
      noOp = next.pane == pane && QVThumbDropIsNoOp(pane->selection, next.index, 1, next.move);
      if (!noOp) QVThumbViewDrawDropMark(next.pane, next.index, n, next.kind, 1);
      cur = next;
    }
  });
  // The callback, cursor and mark are cleaned up before any error from the loop is passed on.
  Notify(false, RedrawDropMark, nullptr);
  SetCursor(0);
  EraseMark(cur.pane);
  if (code) QSRaiseNoReturn(code);
  QVThumbPane target = cur.pane;
  // A drag that still reads as a replacement in its own pane ends here, like one without a target.
  if (!target || (target == pane && (cur.kind == QVThumbDropReplace || noOp))) return;
  SetCursor(kBusy);
  if (auto hide = PANE_PROC(pane, HidePageBox)) QVTryOptional([&] { hide(pane); });
  PDDoc source = PdOf(pane), dest = PdOf(target);
  if (cur.kind == QVThumbDropReplace) {
    // A replacement never lengthens the target: 3 pages dropped on index 8 of 10 would need 11, so
    // nothing happens.
    if ((int64_t)cur.index + n <= PageCount(target)) {
      QVDocClearSelection(target->doc, 1);
      {
        Hold hold(target);
        PDProgressMonitor monitor = nullptr;
        QVPageView monitorData = nullptr;
        if (auto get = QVAppGetDocProcs()->getProgressMonitor) monitor = get(pane->doc, &monitorData);
        QSErrorCode err = QSTry([&] {
          // Only a replacement that went through marks thumbnails for renewal; its page numbers do
          // not shift, so the range is exactly the n pages.
          if (QVThumbReplacePages(source, pane->selection, dest, cur.index, monitor, monitorData))
            AddPending(target, cur.index, cur.index + n - 1);
        });
        if (err) QVDocReportError(pane->doc, err, kErrorClass);
      }
      UnframeRange(pane, lo, hi);
      QVDocClearSelection(pane->doc, 0);
      RedrawPending(target);
    }
  } else if (target == pane) {
    QVThumbViewMovePages(pane, cur.index, cur.move);
  } else {
    {
      // Both panes are held, since a move changes the pages of both documents.
      Hold holdSource(pane), holdTarget(target);
      AddPending(target, cur.index + 1, LastVisible(target));
      // The same limit as in QVThumbDropPages: when every page is dragged, the source keeps them
      // and its thumbnails stay valid.
      if (cur.move && n < PageCount(pane)) AddPending(pane, lo, LastVisible(pane));
      QSErrorCode err = QSTry([&] { QVThumbDropPages(source, pane->selection, dest, cur.index, cur.move); });
      if (err) QVDocReportError(pane->doc, err, kErrorClass);
    }
    UnframeRange(pane, lo, hi);
    QVDocClearSelection(pane->doc, 0);
    RedrawPending(target);
    RedrawPending(pane);
    TrackCurrent(pane);
  }
  TrackCurrent(target);
  if (auto show = PANE_PROC(pane, ShowPageBox)) QVTryOptional([&] { show(pane); });
  SetCursor(0);
}
