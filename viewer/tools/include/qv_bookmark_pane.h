// The bookmark pane: the outline of a document as rows in the navigation
// pane ("QVBookmarkView"), its selection ("Bookmark" and "EditBookmark"
// servers), clicks, in-place title editing, new bookmarks and dragging.
//
// Rows are the visible bookmarks in display order (row 0 the root's first
// child); row r lies from y = r * row height + 4 in content coordinates.
// A bookmark is selected when its object carries the object layer's mark;
// a marked bookmark covers its whole subtree.
#ifndef QV_BOOKMARK_PANE_H
#define QV_BOOKMARK_PANE_H

#include "pd_bookmark.h"
#include "qv_link_records.h"
#include "qv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The pane's record: the view's class data, made zeroed, freed with the
// view (or by QVBookmarkViewDestroy).
typedef struct QVBookmarkPaneRec {
  QVDoc doc;  // none while detached
  PDBookmark root;
  QSInt32 editRow;  // -1 when no title is edited
  PDBookmark editedBookmark;
  QSInt16 editing;
  QSInt16 markerShown;
  QSInt32 selectedCount;
  QSInt32 busyCount;  // above 0 while the pane itself changes the outline
  QSInt32 anchorRow;  // -1 when unset; never below the first selected row
  PDBookmark anchorBookmark;
  QVView view;
  QVView titleEdit;  // the in-place editor, open or hidden; none
  QSInt32 nextRowToDraw;
  QSInt32 lastRowToDraw;
  QSInt32 fontGeneration;  // 0 until the metrics are computed
  char fontFace[64];
  QSInt32 fontSize;
  QSInt32 fontStyle;
  QSInt32 rowHeight;
  QSInt32 ascent;
  QSInt32 iconWidth;
  QSInt32 emSize;
  QSInt32 bottomMargin;
} QVBookmarkPaneRec, *QVBookmarkPane;

// Row flags of the selection queries: 1 marked rows, 2 the edit row.
enum { QVBookmarkRowsMarked = 1, QVBookmarkRowsEdit = 2 };

// Registers "QVBookmarkView" and the "Bookmark" and "EditBookmark"
// selection servers.
void QVBookmarkViewRegisterClass(void);

// The pane of a document's bookmark view; none.
QVBookmarkPane QVDocGetBookmarkPaneRec(QVDoc doc);

/* ---- Rows, layout and drawing ---- */
// Attaches (or with none detaches) the pane, ending a bookmark selection of
// the old document and any title edit.
void QVBookmarkPaneSetDoc(QVBookmarkPane pane, QVDoc doc);
QVDoc QVBookmarkViewGetDoc(QVBookmarkPane pane);
QVView QVBookmarkPaneGetView(QVBookmarkPane pane);
void QVBookmarkViewDrawNow(QVBookmarkPane pane);
void QVBookmarkViewDestroy(QVBookmarkPane pane);
// The bookmark of a row; the null bookmark past the last row. Raises what
// the outline walk raised.
PDBookmark QVBookmarkPaneGetRowBookmark(QVBookmarkPane pane, QSInt32 row);
// The triangle (empty without children), icon and text boxes of a row; any
// out pointer may be none.
void QVBookmarkPaneGetRowRects(QVBookmarkPane pane, PDBookmark bookmark, QSInt32 row, QVLongRect *triangle,
                               QVLongRect *icon, QVLongRect *text);
void QVBookmarkPaneUpdateMetrics(QVBookmarkPane pane);
// 0 after a failure, which is reported for the document.
QSInt32 QVBookmarkPaneCountRows(QVBookmarkPane pane);
// Content, bottom margin and scroll steps from the row count and view size.
void QVBookmarkPaneLayout(QVBookmarkPane pane);
void QVBookmarkPaneDrawRows(QVBookmarkPane pane, const QVLongRect *update, QSBool drawAll);
void QVBookmarkPaneDrawRow(QVBookmarkPane pane, PDBookmark bookmark, QSInt32 row, QVPort port);
void QVBookmarkPaneAdjustCursor(QVBookmarkPane pane, QSInt32 x, QSInt32 y);

/* ---- Selection and clicks ---- */
void QVBookmarkPaneSelectRow(QVBookmarkPane pane, QSInt32 row);
void QVBookmarkPaneDeselectRow(QVBookmarkPane pane, QSInt32 row);
QSBool QVBookmarkPaneDeselectDescendants(QVBookmarkPane pane, QSInt32 row, PDBookmark bookmark);
QSInt32 QVBookmarkPaneFirstSelectedRow(QVBookmarkPane pane, QSInt32 flags);  // -1 for none
QSInt32 QVBookmarkPaneLastSelectedRow(QVBookmarkPane pane, QSInt32 flags);
QSBool QVBookmarkPaneIsRowSelected(QVBookmarkPane pane, QSInt32 row, QSInt32 flags);
QSInt32 QVBookmarkPaneSelectedRowSpan(QVBookmarkPane pane, QSInt32 flags);
void QVBookmarkPaneMouseDown(QVBookmarkPane pane, QSInt32 x, QSInt32 y, QSBool shift, QSInt16 clicks);
void QVBookmarkPaneClickIcon(QVBookmarkPane pane, QSInt32 x, QSInt32 y, QSBool shift, QSInt16 clicks,
                             PDBookmark bookmark, QSInt32 row, const QVLongRect *icon);
// Press feedback on the rectangle widened to x 10000; true when let go
// inside.
QSBool QVBookmarkPaneTrackPress(QVBookmarkPane pane, const QVLongRect *rect);
void QVBookmarkPaneInvertRow(QVBookmarkPane pane, const QVLongRect *rect, QSBool withColour);

/* ---- Title editing and new bookmarks ---- */
void QVBookmarkPaneBeginTitleEdit(QVBookmarkPane pane, QSInt32 row, PDBookmark bookmark, const QVLongRect *text);
// The editor's change procedure (attribute 6 of the edit view, the pane as
// attribute 7): the bookmark's title becomes the editor's text.
void QSCALL QVBookmarkPaneCommitTitle(QVView edit, void *pane);
// A new bookmark after the first selected one (or the last row, or as the
// first in an empty outline), its title opened for editing; the null
// object on failure, which is reported.
PDBookmark QVBookmarkPaneInsertBookmark(QVBookmarkPane pane, const char *title, LymObj action);

// A new bookmark titled so with an action of the remembered type (a go-to
// of the document's current view for go-to types and types without a
// choosable handler, none for "null"), inserted as by InsertBookmark.
void QVBookmarkPaneNewBookmark(QVBookmarkPane pane, const char *title);
// The New Bookmark command: shows the document's bookmarks and makes a new
// bookmark in its pane titled with string 282, or with the selected text
// when there is some to copy and paste into the title.
void QVDocNewBookmarkCmd(QVDoc doc);
// The first selected bookmark (or the edited one) gets a go-to action to
// the page view's current view; a destination that cannot be made leaves
// its action as it was. Failures are reported.
void QVBookmarkPaneSetDestination(QVBookmarkPane pane, QVPageView pageView);

// The record of the bookmark-properties dialog: the request first (the
// dialog sees the record as its request), then the document and the
// bookmark whose action is edited.
typedef struct QVBookmarkPropsEdit {
  QVActionRequest request;
  QVDoc doc;
  PDBookmark bookmark;
} QVBookmarkPropsEdit;

// The dialog closed: the edit is over, an accepted one is applied, and the
// record with its chained requests is freed. 0 when accepted, 1 when
// cancelled.
QSInt16 QVBookmarkEndPropertiesEdit(QVDoc doc, QVBookmarkPropsEdit *record, QSBool accepted);
// The same for the platform dialog's end procedure, which hands the record
// back as its request.
void QSCALL QVBookmarkEndPropertiesEditProc(QVDoc doc, QVActionRequest *request, QSInt16 accepted);
// Applies the dialog's edited action to the bookmark when the request was
// changed.
void QVBookmarkPaneApplyEditedAction(PDBookmark bookmark, QVBookmarkPropsEdit *record);

// An accepted edit of the bookmark's action in the properties dialog: the
// bookmark gets the action, and new bookmarks get its type from now on
// (12 "null" for none); a go-to action's fit type becomes preference 33
// and, for "XYZ", whether it inherits the zoom preference 34. Without a
// pane for the document (closed while the dialog was open) nothing
// changes. Failures are reported.
void QVBookmarkPaneApplyAction(QVDoc doc, PDBookmark bookmark, LymObj action);
// The action type new bookmarks get; "GoTo" (280) at start.
QSAtom QVBookmarkGetRememberedActionType(void);

/* ---- Dragging ---- */
// Follows the mouse until it is let go, then moves the selected bookmarks
// below the marked row at the marked level. A move that fails puts every
// bookmark back where it was.
void QVBookmarkPaneDragBookmarks(QVBookmarkPane pane, QSInt32 row, PDBookmark bookmark, QSInt32 x, QSInt32 y);

// Whether a bookmark properties edit is in progress (no title edit starts
// and icon clicks do not change the selection meanwhile).
QSBool QVBookmarkPropertiesEditInProgress(void);
void QVBookmarkSetPropertiesEdit(QSBool open, PDBookmark bookmark);

#ifdef __cplusplus
}
#endif

#endif
