// The bookmark pane's selection (marks on the outline's objects), clicks in
// a row and the "Bookmark" and "EditBookmark" selection servers.
#include "bookmark_pane_priv.h"
#include "qs_mem.h"
#include "qv_action_handlers.h"
#include "qv_app.h"
#include "qv_port.h"
#include "qv_prefs.h"
#include "qv_rect.h"
#include "qv_selection.h"
#include "qv_shell.h"
#include "qv_sys.h"
#include "qv_try.h"
#include "qv_view.h"

using namespace qvbm;

namespace {

// The document hands the servers back the pointer QVBookmarkPaneSelectRow gave it with the
// selection, which is the pane.
QVBookmarkPane PaneOf(void *data) { return static_cast<QVBookmarkPane>(data); }

// Both edges of the box count.
bool Inside(QSInt32 x, QSInt32 y, const QVLongRect &r) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// A raise during the lookup leaves the null bookmark, so callers test Valid instead of catching
// errors.
PDBookmark RowBookmarkOrNull(QVBookmarkPane pane, QSInt32 row) {
  PDBookmark b = NullBookmark();
  QVTryOptional([&] { b = QVBookmarkPaneGetRowBookmark(pane, row); });
  return b;
}

// The anchor lies at or above the first marked row, so walks may start there; -1 means unknown and
// starts them at row 0.
QSInt32 AnchorStart(QVBookmarkPane pane) { return pane->anchorRow == -1 ? 0 : pane->anchorRow; }

// Walks the visible rows from the anchor: fn(row, bookmark) answers the row
// to continue at (or -1 to stop); the bookmark follows the row.
template <class Fn>
void WalkFromAnchor(QVBookmarkPane pane, Fn &&fn) {
  const QSInt32 limit = RowLimit(pane);
  QSInt32 r = AnchorStart(pane);
  PDBookmark b = QVBookmarkPaneGetRowBookmark(pane, r);
  while (Valid(b) && r < limit) {
    // fn must answer a row greater than r or a negative one: the limit ends the walk only because
    // r grows.
    const QSInt32 next = fn(r, b);
    if (next < 0) return;
    // A whole subtree is skipped in one step: at row 4 with 3 visible descendants fn answers 8,
    // and the walk moves on by 4.
    b = next == r + 1 ? PDBookmarkGetNextVisible(b) : PDBookmarkWalkVisible(b, next - r);
    r = next;
  }
}

QSAtom QSCALL BookmarkType(void) { return kBookmarkAtom; }
QSAtom QSCALL EditBookmarkType(void) { return kEditBookmarkAtom; }

void QSCALL LosingBookmarks(QVDoc, void *data, QSBool highlight) {
  QVBookmarkPane pane = PaneOf(data);
  if (!pane) return;
  Reported(pane, [&] {
    WalkFromAnchor(pane, [&](QSInt32 r, PDBookmark b) -> QSInt32 {
      if (pane->selectedCount <= 0) return -1;
      if (!Marked(b)) return r + 1;
      const QSInt32 n = PDBookmarkGetCount(b);
      SetMarked(b, false);
      // Inverting a second time restores the rows that were highlighted on selection: the
      // bookmark's own and its visible descendants'.
      if (highlight) InvertRows(pane, r, r + n);
      pane->selectedCount--;
      // Descendants of a marked bookmark carry no marks of their own: selecting refuses covered
      // rows, and QVBookmarkPaneClickIcon unmarks a subtree before selecting its top.
      return r + n + 1;
    });
  });
  // Also reached when the walk raised, so that the next selected row counts as the first and sets
  // the document's selection.
  pane->selectedCount = 0;
}

void QSCALL LosingEdit(QVDoc doc, void *data, QSBool) {
  QVBookmarkPane pane = PaneOf(data);
  if (!pane) return;
  if (pane->editRow != -1) EndTitleEdit(pane);
  (void)doc;
  // The count matters for title edits too: QVBookmarkPaneFirstSelectedRow answers -1 at zero even
  // when editRow is set.
  pane->selectedCount = 0;
}

QSBool QSCALL DeleteBookmarks(QVDoc doc, void *data) {
  QVBookmarkPane pane = PaneOf(data);
  if (!pane) return 0;
  // Refusing the alert answers 0 before anything has changed, so the marks and the selection stay.
  if (!QVAppGetPreference(qvpSkipDeleteWarnings) && !QVDocAlertById(doc, 242)) return 0;
  {
    Busy busy(pane);
    Reported(pane, [&] {
      QSInt32 steps = RowLimit(pane);
      PDBookmark b = QVBookmarkPaneGetRowBookmark(pane, AnchorStart(pane));
      while (Valid(b) && pane->selectedCount >= 1 && steps-- > 0) {
        if (Marked(b)) {
          // The successor is found before b is destroyed, as b cannot be walked from afterwards.
          // The count plus one steps over the subtree that goes with it.
          PDBookmark after = PDBookmarkWalkVisible(b, PDBookmarkGetCount(b) + 1);
          PDBookmarkDestroy(b);
          pane->selectedCount--;
          b = after;
        } else {
          b = PDBookmarkGetNextVisible(b);
        }
      }
    });
  }
  pane->selectedCount = 0;
  // Rows have moved up, so the old anchor no longer names a known row.
  pane->anchorRow = -1;
  QVBookmarkPaneLayout(pane);
  QVViewInvalidate(pane->view);
  return 1;
}

void QSCALL EnumBookmarks(QVDoc doc, void *data, QVSelectionEnumProc proc, void *clientData) {
  QVBookmarkPane pane = PaneOf(data);
  if (!pane || !proc) return;
  // Counts down on a copy, because enumerating must leave the pane's selection as it is.
  QSInt32 left = pane->selectedCount;
  Reported(pane, [&] {
    WalkFromAnchor(pane, [&](QSInt32 r, PDBookmark b) -> QSInt32 {
      if (left <= 0) return -1;
      if (!Marked(b)) return r + 1;
      left--;
      // The callback gets the address of a copy, so writing through it cannot divert the walk,
      // which still needs b.
      PDBookmark item = b;
      proc(doc, clientData, &item);
      return r + PDBookmarkGetCount(b) + 1;
    });
  });
}

QSBool QSCALL CanProperties(QVDoc, void *data) {
  if (QVAppGetModelessEditWindow()) return 0;
  // The span counts visible descendants as well, so 1 means a single bookmark with no visible
  // children.
  return QVBookmarkPaneSelectedRowSpan(PaneOf(data), 3) == 1;
}

void QSCALL BookmarkProperties(QVDoc doc, void *data);

QVSelectionServerRec gBookmarkServer = [] {
  QVSelectionServerRec s{};
  s.size = sizeof s;
  s.GetType = BookmarkType;
  s.LosingSelection = LosingBookmarks;
  s.CanProperties = CanProperties;
  s.Properties = BookmarkProperties;
  s.Delete = DeleteBookmarks;
  s.EnumSelection = EnumBookmarks;
  return s;
}();

// The Delete and EnumSelection slots stay null here; a title edit offers neither through this
// server.
QVSelectionServerRec gEditServer = [] {
  QVSelectionServerRec s{};
  s.size = sizeof s;
  s.GetType = EditBookmarkType;
  s.LosingSelection = LosingEdit;
  s.CanProperties = CanProperties;
  s.Properties = BookmarkProperties;
  return s;
}();

// Shift-click on a row outside the selection, and a plain click: an open
// title edit becomes a selected bookmark first.
void EditRowToSelection(QVBookmarkPane pane) {
  // Copied first, because clearing the selection ends the edit through LosingEdit.
  const QSInt32 e = pane->editRow;
  if (e == -1) return;
  QVDocClearSelection(pane->doc, 1);
  // QVBookmarkPaneSelectRow inverts just the rows below the selected one, so the row itself is
  // inverted here.
  InvertRowHighlight(pane, e);
  QVBookmarkPaneSelectRow(pane, e);
}

// Opens the properties dialog on the first selected bookmark; an open
// title edit becomes a selected bookmark first.
void QSCALL BookmarkProperties(QVDoc doc, void *data) {
  QVBookmarkPane pane = PaneOf(data);
  if (!pane || !pane->doc) return;
  if (QVBookmarkPaneFirstSelectedRow(pane, 2) != -1) EditRowToSelection(pane);
  const QSInt32 r = QVBookmarkPaneFirstSelectedRow(pane, 1);
  if (r == -1) return;
  PDBookmark b = RowBookmarkOrNull(pane, r);
  if (!Valid(b)) return;
  // Zeroed, so request.next is null and not garbage if the code below raises before filling it.
  auto *record = static_cast<QVBookmarkPropsEdit *>(QSMemCalloc(1, sizeof(QVBookmarkPropsEdit)));
  if (!record) return QVDocReportError(doc, QSErrNoMemory, kErrorContext);
  bool open = false;
  const QSErrorCode code = QSTry([&] {
    (void)QVActionRequestNew(doc, PDBookmarkGetAction(b), &record->request);
    record->doc = doc;
    record->bookmark = b;
    // Bookmark and title selections in other documents are cleared, leaving this document's as the
    // one the dialog refers to.
    QVAppEnumDocs(
        [](QVDoc other, void *self) -> QSBool {
          const QSAtom type = QVDocGetSelectionType(other);
          if (other != self && (type == kBookmarkAtom || type == kEditBookmarkAtom)) QVDocClearSelection(other, 1);
          return 1;
        },
        doc);
    open = QVDialogBookmarkProperties(doc, record) == 0;
  });
  // An open dialog goes on using the record, so it is freed only on the path below.
  if (open) {
    QVBookmarkSetPropertiesEdit(1, b);
    return;
  }
  // No dialog (or none could open): the record is not kept.
  QVActionRequestFreeChain(record->request.next);
  QSMemFree(record);
  if (code) QVDocReportError(doc, code, kErrorContext);
}

// Press feedback on the widened box; performs the action when let go
// inside. Errors are reported when asked.
void PressAndPerform(QVBookmarkPane pane, const QVLongRect &box, PDBookmark b, bool report) {
  if (!QVBookmarkPaneTrackPress(pane, &box)) return;
  if (report) {
    LymObj action = LymObjGetNull();
    // Reading the action has its own frame: if that fails, the error is reported once and nothing
    // is performed.
    if (!Reported(pane, [&] { action = PDBookmarkGetAction(b); })) return;
    Reported(pane, [&] { QVDocPerformAction(pane->doc, action); });
  } else {
    QVDocPerformAction(pane->doc, PDBookmarkGetAction(b));
  }
}

void Drag(QVBookmarkPane pane, QSInt32 row, PDBookmark b, QSInt32 x, QSInt32 y, bool plain) {
  if (!QVSysMouseIsStillDown()) return;
  // Only a plain drag switches to auto-scrolling without incremental drawing; a shift drag leaves
  // the view's settings alone.
  if (plain) {
    QVViewSetIncrementalDrawing(pane->view, 0);
    QVViewSetAutoScroll(pane->view, 1, 10);
  }
  QVBookmarkPaneDragBookmarks(pane, row, b, x, y);
  if (plain) {
    QVViewSetAutoScroll(pane->view, 0, 10);
    QVViewSetIncrementalDrawing(pane->view, 1);
  }
}

}  // namespace

void qvbm::RegisterServers() {
  QVDocRegisterSelectionServer(&gBookmarkServer);
  QVDocRegisterSelectionServer(&gEditServer);
}

void QVBookmarkPaneInvertRow(QVBookmarkPane pane, const QVLongRect *rect, QSBool withColour) {
  if (!pane || !rect) return;
  QVPort port = QVViewAcquirePort(pane->view);
  if (!port) return;
  QVLongRect r = *rect;
  r.right = kRight;
  QVPortSetDrawMode(port, kDrawInvert);
  if (withColour)
    if (QVColor *c = QVSysGetColor(0)) QVPortSetColor(port, c);
  QVPortFillRect(port, &r);
  // The copy mode is put back before the port is released, so later drawing does not invert.
  QVPortSetDrawMode(port, kDrawCopy);
  QVViewReleasePort(pane->view, port);
}

void QVBookmarkPaneSelectRow(QVBookmarkPane pane, QSInt32 row) {
  PDBookmark b = NullBookmark();
  bool done = false;
  if (!Reported(pane,
                [&] {
                  b = QVBookmarkPaneGetRowBookmark(pane, row);
                  // A row already covered by its own or an ancestor's mark is refused; marking it
                  // again would count it twice.
                  if (!Valid(b) || Covered(b)) {
                    done = true;
                    return;
                  }
                  SetMarked(b, true);
                  // Keeps the anchor at the topmost selected row: after rows 7 and 3 it is 3, and
                  // adding 5 leaves it there.
                  if (row < pane->anchorRow || pane->selectedCount == 0) {
                    pane->anchorRow = row;
                    pane->anchorBookmark = b;
                  }
                }) ||
      done)
    return;
  QSInt32 n = 0;
  QVTryOptional([&] { n = PDBookmarkGetCount(b); });
  if (n >= 1) InvertRows(pane, row + 1, row + n);
  // Only the first row sets the document's selection; later ones just raise the count.
  if (++pane->selectedCount == 1) QVDocSetSelection(pane->doc, kBookmarkAtom, pane, 0);
}

void QVBookmarkPaneDeselectRow(QVBookmarkPane pane, QSInt32 row) {
  PDBookmark b = NullBookmark();
  QSInt32 n = 0;
  bool unmarked = false;
  Reported(pane, [&] {
    b = QVBookmarkPaneGetRowBookmark(pane, row);
    // A row selected merely through an ancestor has no mark to remove and is left alone.
    if (!Valid(b) || !Marked(b)) return;
    SetMarked(b, false);
    unmarked = true;
    n = PDBookmarkGetCount(b);
  });
  if (!unmarked) return;
  InvertRows(pane, row, row + n);
  // At the last row the count is already 0 when LosingBookmarks runs, so its walk stops at once.
  // Highlight is off because the rows were inverted above.
  if (pane->selectedCount-- == 1) QVDocClearSelection(pane->doc, 0);
}

// Unmarks selected rows inside the subtree but not the bookmark itself. The document's selection
// is left to the caller, even when the count drops to zero.
QSBool QVBookmarkPaneDeselectDescendants(QVBookmarkPane pane, QSInt32 row, PDBookmark bookmark) {
  bool found = false;
  QSErrorCode code = QSTry([&] {
    const QSInt32 end = row + PDBookmarkGetCount(bookmark);
    for (QSInt32 r = row + 1; r <= end;) {
      PDBookmark b = QVBookmarkPaneGetRowBookmark(pane, r);
      if (!Valid(b)) break;
      const QSInt32 n = PDBookmarkGetCount(b);
      if (Marked(b)) {
        SetMarked(b, false);
        pane->selectedCount--;
        InvertRows(pane, r, r + n);
        found = true;
        r += n + 1;
      } else {
        r++;
      }
    }
  });
  // The highlight may no longer match the marks after a partial run, so the whole view is redrawn.
  if (code) {
    QVDocReportError(pane->doc, code, kErrorContext);
    QVViewInvalidate(pane->view);
  }
  return found;
}

QSInt32 QVBookmarkPaneFirstSelectedRow(QVBookmarkPane pane, QSInt32 flags) {
  if (!pane || pane->selectedCount == 0) return -1;
  QSInt32 i = -1;
  QVTryOptional([&] {
    WalkFromAnchor(pane, [&](QSInt32 r, PDBookmark b) -> QSInt32 {
      if (!Marked(b)) return r + 1;
      i = r;
      return -1;
    });
  });
  // With both flags the upper of the two rows wins: a mark at row 2 and an edit at row 5 give 2.
  if ((flags & QVBookmarkRowsEdit) && pane->editRow != -1)
    return (flags & QVBookmarkRowsMarked) && i != -1 && i < pane->editRow ? i : pane->editRow;
  return (flags & QVBookmarkRowsMarked) ? i : -1;
}

QSInt32 QVBookmarkPaneLastSelectedRow(QVBookmarkPane pane, QSInt32 flags) {
  if (!pane) return -1;
  QSInt32 i = -1;
  Reported(pane, [&] {
    // The root has no row of its own, so its count less one is the last visible row.
    QSInt32 r = PDBookmarkGetCount(pane->root) - 1;
    if (r < 0) return;
    for (PDBookmark b = QVBookmarkPaneGetRowBookmark(pane, r); Valid(b) && r >= 0; b = PDBookmarkGetPrevVisible(b), r--)
      if (Marked(b)) {
        i = r;
        return;
      }
  });
  if ((flags & QVBookmarkRowsEdit) && pane->editRow != -1)
    return (flags & QVBookmarkRowsMarked) && i > pane->editRow ? i : pane->editRow;
  return (flags & QVBookmarkRowsMarked) ? i : -1;
}

QSBool QVBookmarkPaneIsRowSelected(QVBookmarkPane pane, QSInt32 row, QSInt32 flags) {
  // The test for -1 keeps a missing row from matching an editRow that says no edit is open.
  if ((flags & QVBookmarkRowsEdit) && row == pane->editRow && row != -1) return 1;
  if (!(flags & QVBookmarkRowsMarked)) return 0;
  bool covered = false;
  QVTryOptional([&] {
    PDBookmark b = QVBookmarkPaneGetRowBookmark(pane, row);
    covered = Valid(b) && Covered(b);
  });
  return covered;
}

QSInt32 QVBookmarkPaneSelectedRowSpan(QVBookmarkPane pane, QSInt32 flags) {
  if (!pane || pane->selectedCount == 0) return 0;
  if (flags & QVBookmarkRowsMarked) {
    if (QVDocGetSelectionType(pane->doc) != kBookmarkAtom) return 0;
    QSInt32 span = 0, left = pane->selectedCount;
    QVTryOptional([&] {
      WalkFromAnchor(pane, [&](QSInt32 r, PDBookmark b) -> QSInt32 {
        if (left <= 0) return -1;
        if (!Marked(b)) return r + 1;
        const QSInt32 n = PDBookmarkGetCount(b);
        // Marked bookmarks with 3 and 0 visible descendants give 4 + 1 = 5.
        span += n + 1;
        left--;
        return r + n + 1;
      });
    });
    return span;
  }
  return (flags & QVBookmarkRowsEdit) && pane->editRow != -1 ? 1 : 0;
}

void QVBookmarkPaneMouseDown(QVBookmarkPane pane, QSInt32 x, QSInt32 y, QSBool shift, QSInt16 clicks) {
  QVBookmarkPaneUpdateMetrics(pane);
  const QSInt32 row = RowAt(pane, y);
  // Rows begin at y 4; a click above them counts as a click on no row.
  PDBookmark b = y >= 4 ? RowBookmarkOrNull(pane, row) : NullBookmark();
  if (!Valid(b)) {
    QVDocClearSelection(pane->doc, 1);
    return;
  }
  QVLongRect tri{}, icon{}, text{};
  // If this raises, the boxes stay zero. No point with y of 4 or more lies in them, so the click
  // ends in the final clearing.
  QVTryOptional([&] { QVBookmarkPaneGetRowRects(pane, b, row, &tri, &icon, &text); });
  if (tri.right > tri.left && Inside(x, y, tri)) {
    {
      Busy busy(pane);
      Reported(pane, [&] {
        const QSAtom type = QVDocGetSelectionType(pane->doc);
        // Closing an open bookmark would hide selected descendants, so they are unmarked first.
        // Under a covered bookmark there are none to look for.
        if (type == kEditBookmarkAtom || (type == kBookmarkAtom && PDBookmarkIsOpen(b) && !Covered(b) &&
                                          QVBookmarkPaneDeselectDescendants(pane, row, b)))
          QVDocClearSelection(pane->doc, 1);
        PDBookmarkSetOpen(b, !PDBookmarkIsOpen(b));
      });
    }
    pane->anchorRow = -1;
    QVBookmarkPaneLayout(pane);
    // Everything from this row down shifts: with a row height of 16, row 3 redraws from y 52.
    const QVLongRect below{0, pane->rowHeight * row + 4, 9999, 32000};
    QVViewInvalidateRect(pane->view, &below);
    return;
  }
  if (Inside(x, y, text)) {
    // A click on the text of an already selected row starts editing its title; otherwise the text
    // acts as a button for the bookmark's action.
    if (QVDocIsEditable(pane->doc) && !QVBookmarkPropertiesEditInProgress() &&
        QVBookmarkPaneIsRowSelected(pane, row, QVBookmarkRowsMarked)) {
      QVDocClearSelection(pane->doc, 1);
      QVBookmarkPaneBeginTitleEdit(pane, row, b, &text);
    } else {
      PressAndPerform(pane, icon, b, true);
    }
    return;
  }
  if (Inside(x, y, icon)) {
    QVBookmarkPaneClickIcon(pane, x, y, shift, clicks, b, row, &icon);
    return;
  }
  QVDocClearSelection(pane->doc, 1);
}

QSBool QVBookmarkPaneTrackPress(QVBookmarkPane pane, const QVLongRect *rect) {
  QVLongRect r = *rect;
  r.right = kRight;
  QVBookmarkPaneInvertRow(pane, &r, 1);
  bool pressed = true;
  while (QVSysMouseIsStillDown()) {
    QSInt32 x = 0, y = 0;
    (void)QVViewGetMouseWithAutoScroll(pane->view, &x, &y);
    const bool inside = QVLongRectContainsPoint(x, y, &r) != 0;
    // The highlight is toggled only when the pointer crosses the edge, so pressed always tells
    // whether it is on.
    if (inside == pressed) continue;
    QVBookmarkPaneInvertRow(pane, &r, 1);
    pressed = inside;
    QVSysSetCursorByKind(inside ? 1100 : 0, 0);
  }
  if (pressed) QVBookmarkPaneInvertRow(pane, &r, 1);
  return pressed;
}

void QVBookmarkPaneClickIcon(QVBookmarkPane pane, QSInt32 x, QSInt32 y, QSBool shift, QSInt16 clicks, PDBookmark b,
                             QSInt32 row, const QVLongRect *icon) {
  const bool editable = Editable(pane);
  // Selecting and dragging need a single click and change permission; other clicks fall through
  // and perform the action.
  if (clicks == 1 && QVDocHasPermission(pane->doc, kPermChange)) {
    if (!editable) return;
    const bool selected = QVBookmarkPaneIsRowSelected(pane, row, QVBookmarkRowsMarked) != 0;
    if (!shift) {
      // A row already selected keeps the selection as it is, so several bookmarks can be dragged
      // together.
      if (!selected || QVDocGetSelectionType(pane->doc) == kEditBookmarkAtom) {
        QVDocClearSelection(pane->doc, 1);
        InvertRowHighlight(pane, row);
        QVBookmarkPaneSelectRow(pane, row);
      }
      Drag(pane, row, b, x, y, true);
    } else if (!selected) {
      EditRowToSelection(pane);
      // Marks below the row go first, or the subtree would be both covered and marked, and its
      // rows inverted twice.
      QVBookmarkPaneDeselectDescendants(pane, row, b);
      InvertRowHighlight(pane, row);
      QVBookmarkPaneSelectRow(pane, row);
      Drag(pane, row, b, x, y, false);
    } else {
      QVBookmarkPaneDeselectRow(pane, row);
    }
    return;
  }
  QVDocClearSelection(pane->doc, 1);
  PressAndPerform(pane, *icon, b, false);
}
