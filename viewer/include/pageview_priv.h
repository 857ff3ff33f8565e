// The page view record, shared by the page view's files.
#ifndef QV_PAGEVIEW_PRIV_H
#define QV_PAGEVIEW_PRIV_H

#include <cstdint>

#include "pd_page_cache.h"
#include "pd_page_content.h"
#include "qv_history.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_platform.h"

// The status area a page view builds in its parent scroll view, and the
// scroll view's bars with the change procedures they had.
struct QVPageViewStatus {
  QVView splitterDrag, pageButton, zoomButton, layoutButton, progressView;
  QVView hScrollBar, vScrollBar;
  intptr_t hScrollBarProc, hScrollBarData, vScrollBarProc, vScrollBarData;
  // The page number shown beside the vertical thumb while it is dragged.
  QVView pagePopup;
  QSInt16 pagePopupShown;
};

// The article layer's reading state: the current bead's device rectangle,
// whether the article's end and start are in view, the reading arrow (its
// position, page, and whether it is still to be shown) and the view saved
// when reading began.
struct QVPageViewArticleState {
  QSDevRect beadRect;
  QSInt16 endInView, startInView;
  QSInt16 indicatorX, indicatorY;
  QSInt32 indicatorPage;
  QSInt16 indicatorPending;
  QVViewState savedView;
};

struct QVPageViewRec {
  QVView view;
  QVDoc doc;
  const QVPageViewPlatProcs *platProcs;
  QSInt16 layoutPending;
  // The single-page scroll-bar model.
  QSFixed scrollTotal, pageSpan, vStepUnit, vScrollPos;
  QSInt16 vOverflow;
  QSFixed hStepUnit, hScrollPos;
  QSInt16 hOverflow;
  QSFixedMatrix pageToDevice, deviceToPage;
  QVPlatContext platContext;
  QVPort platPort;  // the port held while platContext is lent
  QSInt16 platContextUses;
  QSInt16 opNesting;
  QSInt16 changeFlags;
  QSInt16 clickPageHeld, changesHeld;
  QSInt32 articleThread;
  // The bead being read (null when none) and the hold on the article
  // index: while above 0 a move of the view does not end reading.
  LymObj currentBead;
  QSInt32 articleHold;
  QVPageViewArticleState article;
  QSInt16 reportDeferred;  // registered for the next after-draw
  QSDevRect drawRect;
  QSInt16 zoomRectTracking;  // set while a zoom rectangle is dragged
  QVPageViewStatus status;
  QSInt32 pageNum;
  PDPage page;
  QSInt32 zoomType;
  QSFixed zoom;
  QSFixed pageWidth, pageHeight;
  QSInt32 targetPage;
  QSUns32 deferTicks;
  QSInt16 deferIdleOn;
  QSInt16 tallBottom;
  QSInt16 continuous;
  QSInt32 columns, firstColumn;
  QSFixed maxPageWidth, maxPageHeight;
  QSInt32 cellWidth, cellHeight;
  QSInt16 fixedBounds;
  QSInt16 pendingRedraws;
  // Drawing.
  QVColor color;
  QSInt16 drawInterrupted, redrawAll, deferPending, cacheOnly;
  QSInt32 drawFirst, drawLast;
  QSInt16 drawFirstDone;
  QSInt32 loadingPage;
  QSInt16 loadingFirst;
  // The progressive draw of one page.
  QSInt16 inProgressiveDraw, restartProgressive;
  PDContent progContent;
  PDOffscreenDraw progOffscreen;
  QSDevRect progOffscreenRect;  // what the offscreen drawing covers
  GPort *progPort;
  QSUns32 drawTicks;
  QSInt32 progStage;
  QSInt16 imagesCounted, progFailed;
  QSInt32 imageCount, imageIndex;
  QSInt32 fontCount, fontIndex;
  PDFont *fonts;
  QSInt32 boxCount, boxIndex;
  QSFixedRect boxes[4];
  QSInt32 lastShownPage, lastOpenedPage;
  QSInt16 drawPostponed;  // a draw came while drawing was held
  // The view editing the selected open note (the note window), or none;
  // owned by the page view's view tree.
  QVView annotEditView;
};

namespace qvpv {

// (v + 0x8000) >> 16.
inline QSInt32 Round(QSFixed v) { return (QSInt32)(((int64_t)v + 0x8000) >> 16); }
PDDoc DocOf(QVPageView pv);
QSInt32 PageCount(QVPageView pv);
// Rebuilds both matrices from the current page and zoom; errors as for a
// page change.
void RebuildMatrices(QVPageView pv);
// Raises the errors of data still to come again, reports other errors not
// of severity 3.
void ReportPageError(QVPageView pv, QSErrorCode code);
// The visible pages of a grid, a page at a time; answers whether the pass
// finished.
QSBool DrawGrid(QVPageView pv, const QVLongRect *rect, QSInt32 state);
// The draw procedures over the device rectangle, then the selection's
// highlight when asked; drawRect is set while they run.
void RunDrawProcs(QVPageView pv, const QSDevRect *rect, bool highlight);
// The document's status line recomputed, when the page view has its
// status item; errors dropped.
void UpdateDocStatus(QVPageView pv);
// The input procedures set now (empty entries where none are set).
const QVPageViewInputProcs &InputProcs();
// Drops a change report waiting for the next draw or the view's drawing.
void ForgetDeferredReport(QVPageView pv);
// Forgets a deferred page change (its idle procedure goes).
void CancelDeferredPage(QVPageView pv);
// Whether drawing is held; a page view that skipped a draw for it is
// drawn again when the hold ends.
bool DrawingHeld();
void PostponeDraw(QVPageView pv);
// The article layer starts reading the thread (nothing without one).
void ReadThread(QVPageView pv, LymObj thread);
// QVPageViewDrawPageProgressive with the margin strips already made.
QSBool DrawPageProgressive(QVPageView pv, const QSDevRect *rect, const QSDevRect *pageRect, const QSDevRect strips[4],
                           QSInt32 state);

// One slice of an image's offscreen drawing; once it is finished, its bitmap
// is painted into the rectangle moved by (x, y). Answers finished.
QSBool ContinueOffscreenImage(PDOffscreenDraw offscreen, PDContent content, QSInt32 index, GPort *port, QSInt32 x,
                              QSInt32 y, const QSDevRect *rect, QSUns32 ticks);

// The progress of the offscreen passes, the owner's fields: the image
// pass, then the text of each embedded font of the page (fonts) run by
// run (boxes, page space, four at most).
struct OffscreenPasses {
  PDContent content;
  PDOffscreenDraw &offscreen;
  QSDevRect &offscreenRect;  // what the offscreen drawing covers
  QSInt16 &imagesCounted, &failed;
  QSInt32 &imageCount, &imageIndex;
  QSInt32 &fontCount, &fontIndex;
  PDFont *&fonts;
  QSInt32 &boxCount, &boxIndex;
  QSFixedRect *boxes;
};

// Where a step of the passes draws: the port with the matrix's device
// space starting at (x, y), the update rectangle in device and in page
// space, the content's scale, the largest pixels per page unit, the
// slice of an offscreen drawing and its cancel procedure.
struct PassTarget {
  GPort *port;
  QSInt32 x, y;
  const QSFixedMatrix *toDevice;
  const QSDevRect *rect;
  const QSFixedRect *update;
  QSFixed scale, unit;
  QSUns32 slice;
  PDContentQueryProc cancel;
  void *cancelData;
};

// A step of the image pass, with reads of bytes still to come raising:
// images counted first, then each one that meets the update rectangle
// drawn offscreen and painted. *done when every image is. Another error
// fails the pass (the content rewound): answers false, and the caller
// draws the images in one go.
bool ImagePass(OffscreenPasses &p, const PassTarget &t, QSFile file, QSBool *done);
// A step of the embedded-font pass, with reads of bytes still to come
// raising; another error ends the pass. Answers done.
QSBool FontPass(OffscreenPasses &p, const PassTarget &t, QSFile file);
// The page's fonts with an embedded program, in a new[] list (null when
// none).
PDFont *CollectEmbeddedFonts(PDPage page, QSInt32 *count);
// The pass an embedded page drawing of the view is in (0 none).
QSInt32 EmbeddedDrawStage(QVView view);

}  // namespace qvpv

#endif
