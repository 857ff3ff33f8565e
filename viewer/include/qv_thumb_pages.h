// Thumbnail page selection and the page operations of a thumbnail drop:
// the selection list, the drop target of a point, and moving, copying and
// deleting the selected pages of a document.
#ifndef QV_THUMB_PAGES_H
#define QV_THUMB_PAGES_H

#include "pd_doc.h"
#include "qv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Page numbers, each at most once, most recently added first.
typedef struct QVThumbSelection QVThumbSelection;
QVThumbSelection *QVThumbSelNew(void);
void QVThumbSelFree(QVThumbSelection *sel);
void QVThumbSelClear(QVThumbSelection *sel);
// False when the page was already there.
QSBool QVThumbSelAdd(QVThumbSelection *sel, QSInt32 page);
QSBool QVThumbSelRemove(QVThumbSelection *sel, QSInt32 page);
QSBool QVThumbSelContains(const QVThumbSelection *sel, QSInt32 page);
QSInt32 QVThumbSelCount(const QVThumbSelection *sel);
QSInt32 QVThumbSelSmallest(const QVThumbSelection *sel);  // -1 when empty
QSInt32 QVThumbSelLargest(const QVThumbSelection *sel);   // -1 when empty
// The page at an index in list order (most recent first); -1 past the end.
QSInt32 QVThumbSelGet(const QVThumbSelection *sel, QSInt32 index);
// Removes the largest page and each next page exactly one below; answers
// the run's length (0 when empty) and its first and last page.
QSInt32 QVThumbSelTakeHighestRun(QVThumbSelection *sel, QSInt32 *first, QSInt32 *last);
// The same upwards from the smallest page.
QSInt32 QVThumbSelTakeLowestRun(QVThumbSelection *sel, QSInt32 *first, QSInt32 *last);

// Drop kinds: insert after (right of) a page, insert after a page shown at
// the left of the next, replace pages from a page, insert after (below) a
// page in a one-column pane.
enum { QVThumbDropAfter = 1, QVThumbDropBefore = 2, QVThumbDropReplace = 3, QVThumbDropBelow = 4 };

// The pane's cell geometry and its hit tests.
typedef struct QVThumbGrid {
  QSInt32 thumbWidth, thumbHeight;  // W and H
  QSInt32 columns;
  // The page at a point; raising leaves the last index and kind 1.
  QSInt32(QSCALL *pageAtPoint)(void *data, QSInt32 x, QSInt32 y);
  // True when the point is on the page's thumbnail or its label.
  QSBool(QSCALL *hitsPage)(void *data, QSInt32 page, QSInt32 x, QSInt32 y);
  void *data;
} QVThumbGrid;
QSInt32 QVThumbDropTarget(const QVThumbGrid *grid, QSInt32 x, QSInt32 y, QSInt16 *kind);

// Dropping a contiguous block of the pane's own pages onto itself.
QSBool QVThumbDropIsNoOp(const QVThumbSelection *sel, QSInt32 index, QSBool samePane, QSBool move);
// Some pages selected, but not all of them (none selected: the document has
// pages).
QSBool QVThumbCanDelete(const QVThumbSelection *sel, QSInt32 pageCount);

// The selected pages moved (or copied) behind page `after` of the same
// document; the selection is emptied. A failing step puts the document
// back as it was and raises.
void QVThumbMovePages(PDDoc doc, QVThumbSelection *sel, QSInt32 after, QSBool move);
// The selected pages of one document copied behind page `after` of another,
// and with move then deleted from the source (unless they are all of it).
// A failing insertion takes out what was inserted and deletes nothing.
void QVThumbDropPages(PDDoc source, QVThumbSelection *sel, PDDoc target, QSInt32 after, QSBool move);
// Deletes the selected pages run by run; refused (answers 0) with every
// page selected.
QSBool QVThumbDeletePages(PDDoc doc, QVThumbSelection *sel);

#ifdef __cplusplus
}
#endif

#endif
