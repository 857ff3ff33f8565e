// The thumbnail pane ("QVThumbView"): one small picture per page in a grid
// with the page number under it, the page box on the current page's
// picture, incremental drawing in passes, and the mouse: going to pages,
// zooming and panning through the page box, selecting and dragging pages,
// and files dropped onto it.
#ifndef QV_THUMB_PANE_H
#define QV_THUMB_PANE_H

#include "pd_page.h"
#include "pd_thumb.h"
#include "qv_thumb_select.h"

#ifdef __cplusplus
extern "C" {
#endif

// Picture kinds: the stored thumbnail, the page drawn on the fly, a grey
// picture of the page's size, a grey placeholder while data is to come.
enum { QVThumbKindNone = 0, QVThumbKindStored = 1, QVThumbKindDrawn = 2, QVThumbKindGrey = 3, QVThumbKindWaiting = 4 };

// Point classes of the pane.
enum { QVThumbHitPicture = 1, QVThumbHitPageBox = 2, QVThumbHitGrab = 3, QVThumbHitLabel = 4, QVThumbHitElsewhere = 5 };

// The pane's record, the view's class data; the part the page selection
// uses comes first.
typedef struct QVThumbPaneState {
  QVThumbPaneRec core;
  QSInt32 placeholderWidth, placeholderHeight;  // 0 until known
  QSInt32 currentPage;                          // -1 when not yet known
  QSFixed pageBoxScale;                         // pixels per point of the current picture
  QSInt32 currentKind;
  QVLongRect currentPicture, currentLabel;
  QVLongRect pageBox;
  QSInt16 pageBoxShown;  // drawn (by exclusive-or)
  QSInt16 pending;
  QSInt32 pendingFirst, pendingLast;
  QSInt32 nextPage, lastPage;  // the range of the drawing pass
} QVThumbPaneState;

// Before start-up: the thumbnail scale follows its preference and the
// documents' panes are found through their views. Uninstall forgets both
// and puts the default scale back (tests).
void QVThumbPaneInstall(void);
void QVThumbPaneUninstall(void);
// Registers the "QVThumbView" class, the "Thumbnail" selection server and
// the pane services of the page selection.
void QVThumbViewRegisterClass(void);

// The scale (16.16 pixels per point) of pages drawn as thumbnails, from
// 1638 to 1.0; sets the cell size and lays out every pane again.
void QVThumbSetScale(QSFixed scale);
QSFixed QVThumbGetScale(void);
void QVThumbGetCellSize(QSInt32 *width, QSInt32 *height);

void QVThumbAddNotifyProc(QVThumbNotifyProc proc, void *clientData);
void QVThumbRemoveNotifyProc(QVThumbNotifyProc proc, void *clientData);

void QVThumbPaneSetDoc(QVThumbPane pane, QVDoc doc);
QVDoc QVThumbViewGetDoc(QVThumbPane pane);
QVView QVThumbPaneGetView(QVThumbPane pane);
// The pane of a document, or none.
QVThumbPane QVThumbPaneOfDoc(QVDoc doc);
void QVThumbViewDrawNow(QVThumbPane pane);
// What the view's destruction does: the pane lets go of its document and
// its record is freed (the view keeps no class data).
void QVThumbViewDestroy(QVThumbPane pane);

// The picture kind of a page with its rectangles, the page-box scale, the
// thumbnail and page (handed out acquired; none asked: released) and the
// drawing scale. Raises QSErrFileNotYet while the page's data is still to
// come, for the caller to try again later.
QSInt32 QVThumbViewGetThumbInfo(QVThumbPane pane, QSInt32 page, QVLongRect *picture, QVLongRect *label,
                                QSFixed *pageBoxScale, PDThumb *thumb, PDPage *pdPage, QSFixed *drawScale);

QSInt32 QVThumbViewPageAtPoint(QVThumbPane pane, QSInt32 x, QSInt32 y);
QSInt32 QVThumbViewLastVisiblePage(QVThumbPane pane);
// The label of page number n (1-based): " 7 " below 1000, "1,234" from
// then on.
void QVThumbFormatLabel(QSInt32 pageNumber, char *buffer, QSInt32 size);

void QVThumbViewAddPendingRange(QVThumbPane pane, QSInt32 first, QSInt32 last);
void QVThumbViewInvalidatePending(QVThumbPane pane);
void QVThumbViewDrawLabel(QVThumbPane pane, const QVLongRect *label, QSInt32 page, QSBool highlighted);
void QVThumbViewDrawCell(QVThumbPane pane, QSInt32 page, QVPort port);

void QVThumbViewComputePageBox(QVThumbPane pane);
void QVThumbViewDrawPageBox(QVThumbPane pane);
void QVThumbViewShowPageBox(QVThumbPane pane);
void QVThumbViewHidePageBox(QVThumbPane pane);
void QVThumbViewTrackCurrentPage(QVThumbPane pane);
void QVThumbViewScrollToPage(QVThumbPane pane, QSInt32 page);
// The cancel test of pages drawn on the fly: Esc, or the time is up.
QSBool QVThumbDrawCancelTest(void);

/* ---- The mouse ---- */
QSInt32 QVThumbViewHitTest(QVThumbPane pane, const QVLongRect *picture, const QVLongRect *label, QSInt32 x, QSInt32 y);
void QVThumbViewTrackPageBox(QVThumbPane pane, QSInt32 x, QSInt32 y, const QVLongRect *picture, QSBool resize);
void QVThumbViewDragPageBox(QVThumbPane pane, QSInt32 x, QSInt32 y, const QVLongRect *picture);
void QVThumbViewClickThumb(QVThumbPane pane, QSInt32 x, QSInt32 y, const QVLongRect *picture, QSInt32 page);
// The zoom at which the page box fills the page view.
QSFixed QVThumbViewZoomForPageBox(QVThumbPane pane);
// At most 1 pixel wide and 1 high.
QSBool QVThumbBoxIsDot(const QVLongRect *box);

#ifdef __cplusplus
}
#endif

#endif
