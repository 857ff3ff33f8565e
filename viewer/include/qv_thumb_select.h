// The page selection of a thumbnail pane, the "Thumbnail" selection server,
// the rubber band and the drag of selected thumbnails with its drops.
#ifndef QV_THUMB_SELECT_H
#define QV_THUMB_SELECT_H

#include "pd_model.h"
#include "qv_thumb_pages.h"
#include "qv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QVThumbPaneRec *QVThumbPane;

// What the pane answers about its cells; any entry may be empty.
typedef struct QVThumbPaneProcs {
  QSUns32 size;
  // The page of the cell at a point (content coordinates), at most the last.
  QSInt32(QSCALL *PageAtPoint)(QVThumbPane pane, QSInt32 x, QSInt32 y);
  // The page's thumbnail and page-number label rectangles.
  void(QSCALL *GetThumbRects)(QVThumbPane pane, QSInt32 page, QVLongRect *thumb, QVLongRect *label);
  QSInt32(QSCALL *LastVisiblePage)(QVThumbPane pane);
  void(QSCALL *AddPendingRange)(QVThumbPane pane, QSInt32 first, QSInt32 last);
  // Redraws the thumbnails marked pending.
  void(QSCALL *InvalidatePending)(QVThumbPane pane);
  void(QSCALL *TrackCurrentPage)(QVThumbPane pane);
  void(QSCALL *HidePageBox)(QVThumbPane pane);
  // Recomputes and shows the box of the current page.
  void(QSCALL *ShowPageBox)(QVThumbPane pane);
} QVThumbPaneProcs;

// The fields of a thumbnail pane used here; the pane owns the record.
typedef struct QVThumbPaneRec {
  QVDoc doc;
  QVView view;
  QSInt16 columns;
  QSInt32 holdCount;  // thumbnails are not redrawn while above 0
  QVThumbSelection *selection;
  QSInt16 markShown;
  QSInt32 markPage;
  QSInt16 markKind;
  QSInt32 markCount;                // pages the mark stands for
  QSInt32 thumbWidth, thumbHeight;  // W and H
  const QVThumbPaneProcs *procs;
} QVThumbPaneRec;

// Told (pane, client data) when thumbnails of the pane have been made.
typedef void(QSCALL *QVThumbNotifyProc)(QVThumbPane pane, void *clientData);

// Served by the thumbnail panes; without them no pane is found.
typedef struct QVThumbPaneServices {
  QSUns32 size;
  QVThumbPane(QSCALL *PaneOfDoc)(QVDoc doc);
  void(QSCALL *AddNotifyProc)(QVThumbNotifyProc proc, void *clientData);
  void(QSCALL *RemoveNotifyProc)(QVThumbNotifyProc proc, void *clientData);
} QVThumbPaneServices;
// The record is kept, not copied; none forgets it.
void QVThumbSetPaneServices(const QVThumbPaneServices *services);

// Registers the "Thumbnail" selection server.
void QVThumbRegisterSelectionServer(void);
QSAtom QVThumbSelectionType(void);

void QVThumbViewGetCellOrigin(QVThumbPane pane, QSInt32 page, QSInt32 *x, QSInt32 *y);
// Frames the page black when selected, grey when not.
void QVThumbViewFramePage(QVThumbPane pane, QSInt32 page, QSBool selected);
void QVThumbViewDrawDropMark(QVThumbPane pane, QSInt32 page, QSInt32 count, QSInt16 kind, QSBool show);
QSInt32 QVThumbViewDropTarget(QVThumbPane pane, QSInt32 x, QSInt32 y, QSInt16 *kind);
// The click on a thumbnail (extend: Shift held) and the drag that follows.
void QVThumbViewSelectAndDrag(QVThumbPane pane, QSBool extend, QSInt32 page);
// The click on the pane's background.
void QVThumbViewRubberBand(QVThumbPane pane, QSInt32 x, QSInt32 y, QSBool extend);
// The pages of the rectangle (content coordinates) toggled (extend) or
// added.
void QVThumbViewSelectInRect(QVThumbPane pane, const QVLongRect *rect, QSBool extend);
void QVThumbViewMovePages(QVThumbPane pane, QSInt32 index, QSBool move);

// Target pages at, at + 1, ... take the selected pages of the source, lowest
// run first; the selection is emptied. Nothing happens (answers 0) when not
// enough target pages follow. A failing step puts every target page back as
// it was and raises.
QSBool QVThumbReplacePages(PDDoc source, QVThumbSelection *sel, PDDoc target, QSInt32 at, PDProgressMonitor monitor,
                           void *monitorData);

#ifdef __cplusplus
}
#endif

#endif
