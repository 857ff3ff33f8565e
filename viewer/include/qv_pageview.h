// The page view: the pages of one viewer document in a scrollable view,
// with its current page, zoom and layout, and the four coordinate spaces:
// page space (the page's flipped default space, 16.16), device space
// (16-bit pixels from the top-left of the current page's crop box), view
// space (32-bit content pixels of the view) and the aperture (the visible
// part, in device space).
#ifndef QV_PAGEVIEW_H
#define QV_PAGEVIEW_H

#include "gport.h"
#include "lym_obj.h"
#include "pd_dest.h"
#include "pd_page.h"
#include "pd_page_cache.h"
#include "pd_text_select.h"
#include "qs_fixed.h"
#include "qv_types.h"

// Zoom types; any other value zooms to 100 %.
typedef QSInt32 QVZoomType;
enum { QVZoomNoVary = 0, QVZoomFitPage = 1, QVZoomFitWidth = 2, QVZoomFitHeight = 3, QVZoomFitVisibleWidth = 4 };

// Layout modes: single page, one column, two columns, two columns with the
// first page alone on the right.
enum { QVLayoutSinglePage = 1, QVLayoutOneColumn = 2, QVLayoutTwoColumns = 3, QVLayoutTwoColumnsFirstAlone = 4 };

// Zoom limits: 12 % and 800 %.
#define QVMinZoom ((QSFixed)0x1EB8)
#define QVMaxZoom ((QSFixed)0x80000)

// Bits of the page view's change report.
enum { QVPageViewChangedScroll = 1, QVPageViewChangedPage = 2, QVPageViewChangedZoom = 8 };

// A page-view draw procedure: runs after each page is drawn, with the
// device rectangle being drawn.
typedef void(QSCALL *QVPageViewDrawProc)(QVPageView pageView, QSDevRect *rect, void *clientData);

#ifdef __cplusplus
extern "C" {
#endif

// Named colours (RGB).
extern const QVColor QVBlack, QVWhite, QVLightGrey, QVMidGrey, QVRed;

// A page view over the view for the document, with no current page, the
// default zoom type, zoom and full-scrolling setting of the preferences and
// the single-page layout. Raises out of memory.
QVPageView QVPageViewNew(QVView view, QVDoc doc);
// Releases the current page. None does nothing.
void QVPageViewDestroy(QVPageView pageView);
// Destroys the page view a slot holds and empties the slot.
void QVPageViewDestroyByRef(QVPageView *slot);

/* ---- The record ---- */
QVDoc QSCALL QVPageViewGetQVDoc(QVPageView pageView);
QVView QVPageViewGetView(QVPageView pageView);
PDPage QSCALL QVPageViewGetPage(QVPageView pageView);
QSFixed QSCALL QVPageViewGetZoom(QVPageView pageView);
QVZoomType QSCALL QVPageViewGetZoomType(QVPageView pageView);
// -1 when no page is current.
QSInt32 QSCALL QVPageViewGetPageNum(QVPageView pageView);
// Makes page n current without scrolling or drawing; answers the previous
// page number. -1 changes nothing. Raises the errors of data still to come
// (the page stays as it was); other errors are reported for the document.
QSInt32 QSCALL QVPageViewSetPageNum(QVPageView pageView, QSInt32 pageNum);
void QVPageViewReleasePage(QVPageView pageView);
// Operations hold back pixel-moving scrolls and hold drawing; ending more
// than begun is harmless.
void QSCALL QVPageViewBeginOperation(QVPageView pageView);
void QSCALL QVPageViewEndOperation(QVPageView pageView);
// The drawing hold of all page views: while it is above 0 they draw
// nothing. Resuming more than suspended leaves it at 0; at 0 the
// document's page view (none: no page view) is brought up to date, and
// every page view that skipped a draw draws again.
void QVSuspendDrawing(void);
void QVResumeDrawing(QVDoc doc);
QSInt16 QVGetDrawingHoldCount(void);

/* ---- Article reading ---- */
// The article being read (-1 none) and its current bead (the null object
// when none is read). Setting the index is ignored while the article hold
// is raised or the page view has no document; -1 ends reading and forgets
// the bead. The article layer is told of every change it takes.
QSInt32 QSCALL QVPageViewGetArticleIndex(QVPageView pageView);
void QSCALL QVPageViewSetArticleIndex(QVPageView pageView, QSInt32 index);
LymObj QSCALL QVPageViewGetCurrentBead(QVPageView pageView);
void QSCALL QVPageViewSetCurrentBead(QVPageView pageView, LymObj bead);
// The hold of a reading step: the moves it makes keep the article.
void QVPageViewHoldArticle(QVPageView pageView);
void QVPageViewReleaseArticle(QVPageView pageView);
// What the article layer does for the page view; empty entries do nothing.
typedef struct QVPageViewArticleProcs {
  // Starts reading the thread at its first bead.
  void (*readThread)(QVPageView pageView, LymObj thread);
  // The article index changed from the old one (the layer drops its arrow
  // when reading ended and recomputes its marks).
  void (*indexChanged)(QVPageView pageView, QSInt32 oldIndex);
} QVPageViewArticleProcs;
// Copied; none empties every entry.
void QVPageViewSetArticleProcs(const QVPageViewArticleProcs *procs);
QSInt16 QVPageViewGetChangeFlags(QVPageView pageView);
PDDoc QVPageViewGetPDDoc(QVPageView pageView);
QSBool QVPageViewHasPage(QVPageView pageView);
// Stores the zoom type without recomputing anything.
void QVPageViewSetZoomType(QVPageView pageView, QVZoomType type);
// True while an operation is open or a redraw is still to come.
QSBool QVPageViewIsBusy(QVPageView pageView);
// The drawing colour of the fill and frame primitives: a null output
// raises bad parameter; only an RGB colour is taken.
void QSCALL QVPageViewGetColor(QVPageView pageView, QVColor *color);
void QSCALL QVPageViewSetColor(QVPageView pageView, const QVColor *color);
// The platform's drawing context of the view's port, lent while the uses
// are counted; the last release hands it back.
QVPlatContext QSCALL QVPageViewAcquirePlatformPort(QVPageView pageView);
void QSCALL QVPageViewReleasePlatformPort(QVPageView pageView);
// The clip region of the view's port.
void QVPageViewGetClipRegion(QVPageView pageView, QVRegion region);
void QVPageViewSetClipRegion(QVPageView pageView, QVRegion region);
// The region set to a device rectangle or four-point shape, moved into
// view space.
void QVPageViewSetRegionRect(QVPageView pageView, QVRegion region, const QSDevRect *rect);
void QVPageViewSetRegionQuad(QVPageView pageView, QVRegion region, const QSInt16 points[8]);
// The document's selection when it is text, or none; a text selection
// made the document's selection, highlighted.
PDTextSelect QVPageViewGetTextSelection(QVPageView pageView);
void QVPageViewSetTextSelection(QVPageView pageView, PDTextSelect selection);
// Goes to the text selection's page and scrolls it into view, centred
// where it fits. Raises what failed, after the operation ended.
void QVPageViewShowTextSelection(QVPageView pageView);
// The platform copies the text selection.
void QVPageViewCopySelection(QVPageView pageView);
// The parent's progress area shown (drawn at once) or hidden; the
// progress view.
void QVPageViewShowProgress(QVPageView pageView);
void QVPageViewHideProgress(QVPageView pageView);
// Adds the bits to the change report and sends it: to the platform's
// change entry and as the after-change notification. While an operation is
// open it waits for the page view's next draw; in a grid the page with the
// largest visible part becomes current first.
void QVPageViewReportChange(QVPageView pageView, QSInt16 bits);
// A tool holds change reports back; releasing sends what was collected.
void QVPageViewHoldChanges(QVPageView pageView);
void QVPageViewReleaseChanges(QVPageView pageView);

/* ---- Hooks ---- */
// Draw procedures run in the order registered after each drawn page;
// unregistering removes the first entry of that procedure.
void QSCALL QVPageViewRegisterDrawProc(QVPageViewDrawProc proc, void *clientData);
void QSCALL QVPageViewUnregisterDrawProc(QVPageViewDrawProc proc);
// The device rectangle being redrawn while draw procedures run; the whole
// device space outside. Setting none restores that.
void QVPageViewGetDrawRect(QVPageView pageView, QSDevRect *rect);
void QVPageViewSetDrawRect(QVPageView pageView, const QSDevRect *rect);

/* ---- Coordinate spaces ---- */
void QSCALL QVPageViewGetPageToDeviceMatrix(QVPageView pageView, QSFixedMatrix *matrix);
void QSCALL QVPageViewGetDeviceToPageMatrix(QVPageView pageView, QSFixedMatrix *matrix);
void QSCALL QVPageViewPointToDevice(QVPageView pageView, const QSFixedPoint *point, QSInt16 *x, QSInt16 *y);
void QSCALL QVPageViewDevicePointToPage(QVPageView pageView, QSInt16 x, QSInt16 y, QSFixedPoint *point);
void QSCALL QVPageViewRectToDevice(QVPageView pageView, const QSFixedRect *rect, QSDevRect *out);
void QSCALL QVPageViewDeviceRectToPage(QVPageView pageView, const QSDevRect *rect, QSFixedRect *out);
void QSCALL QVPageViewGetAperture(QVPageView pageView, QSDevRect *aperture);
void QVPageViewGetOrigin(QVPageView pageView, QSInt32 *x, QSInt32 *y);
QSInt32 QVPageViewGetWidth(QVPageView pageView);
QSInt32 QVPageViewGetHeight(QVPageView pageView);
// The current page's origin in view space.
QSInt32 QVPageViewGetPageX(QVPageView pageView);
QSInt32 QVPageViewGetPageY(QVPageView pageView);
// The enclosing device rectangle of a page-space rectangle.
void QVPageViewPageToDevRect(QVPageView pageView, const QSFixedRect *rect, QSDevRect *out);
// Four page-space points to four device points.
void QVPageViewPageToDevQuad(QVPageView pageView, const QSFixedPoint quad[4], QSInt16 x[4], QSInt16 y[4]);
// The device rectangle snapped to what page space gives back: a rectangle
// that went through it once comes out unchanged.
void QVPageViewDevToPageRect(QVPageView pageView, const QSDevRect *rect, QSDevRect *out);
// (0, 0, width, height).
void QVPageViewGetApertureRect(QVPageView pageView, QSDevRect *rect);
// The crop box in device space and its size; each output may be none.
void QVPageViewGetPageDeviceRect(QVPageView pageView, QSDevRect *rect, QSInt32 *width, QSInt32 *height);
void QVPageViewDeviceRect(QVPageView pageView, const QSDevRect *rect, QVLongRect *out);
void QVPageViewViewRectToDevice(QVPageView pageView, const QVLongRect *rect, QSDevRect *out);

/* ---- Layout and zoom ---- */
// Layout modes 1 to 4; any other does nothing, and so does the current
// mode once the first draw has applied the layout.
void QVPageViewSetLayoutMode(QVPageView pageView, QSInt32 mode);
// The mode the fields give; 0 for a column count no mode has.
QSInt32 QVPageViewGetLayoutMode(QVPageView pageView);
// Columns 0: single page; 1 or 2: a continuous grid (others do nothing).
// Full screen, fixed bounds and documents of fewer than 2 pages get the
// single page. A changed layout goes back to the page, zoom and page point
// at the aperture's corner it had; nothing is re-laid out before the first
// draw or without a current page. Raises what failed, after the operation
// ended.
void QVPageViewApplyLayout(QVPageView pageView, QSInt32 columns);
QSInt32 QVPageViewGetMargin(QVPageView pageView);
// The zoom of that type for the page, clamped to 12 % .. 800 %.
QSFixed QVPageViewComputeZoom(QVPageView pageView, PDPage page, QVZoomType type, QSFixed scale);
// Re-lays out at the zoom and keeps the page point at the aperture's
// top-left corner there. Raises what failed, with the old zoom restored.
void QSCALL QVPageViewZoomTo(QVPageView pageView, QVZoomType type, QSFixed scale);
void QVPageViewComputeContentBounds(QVPageView pageView, QVLongRect *bounds);
void QVPageViewGetCellRect(QVPageView pageView, QSInt32 pageNum, QVLongRect *cell);
// Clamped to the pages (0 for none).
QSInt32 QVPageViewPageAtPoint(QVPageView pageView, QSInt32 x, QSInt32 y);
void QVPageViewGetPageBounds(QVPageView pageView, QSDevRect *bounds);
QSInt32 QSCALL QVPageViewGetFirstVisiblePageNum(QVPageView pageView);
QSInt32 QSCALL QVPageViewGetLastVisiblePageNum(QVPageView pageView);
QSBool QSCALL QVPageViewIsPageVisible(QVPageView pageView, QSInt32 pageNum);
// The single-page scroll bars: value -1 turns a bar off.
void QVPageViewComputeScrollModel(QVPageView pageView, QSInt16 *hMin, QSInt16 *hValue, QSInt16 *hMax, QSInt16 *vMin,
                                  QSInt16 *vValue, QSInt16 *vMax);
QSInt32 QVPageViewPageFromScrollValue(QVPageView pageView, QSInt32 value);
// Scrolls the view to (x, y) in view space, clamped to the content.
void QVPageViewScrollViewTo(QVPageView pageView, QSInt32 x, QSInt32 y);

/* ---- Navigation ---- */
// Goes to page n (clamped to the pages) at the same zoom type; nothing when
// it is current already. Raises what failed, after the operation ended.
void QSCALL QVPageViewGoTo(QVPageView pageView, QSInt32 pageNum);
// Scrolls so that the device point is the aperture's top-left.
void QSCALL QVPageViewScrollTo(QVPageView pageView, QSInt16 x, QSInt16 y);
// Scrolls so that the device rectangle is seen with the margin around it,
// centred when there is room, by its start or its end as preferred when
// it does not fit.
void QSCALL QVPageViewScrollToRect(QVPageView pageView, const QSDevRect *rect, QSInt16 preferLeft, QSInt16 preferTop,
                                   QSInt16 margin);
// The new view start that shows the span [a, b] in the view [start, end]
// with the margin (16-bit arithmetic).
QSInt16 QVPageViewSpanRule(QSInt16 start, QSInt16 end, QSInt16 a, QSInt16 b, QSInt16 margin, QSBool preferStart);
void QVPageViewScrollByDelta(QVPageView pageView, QSInt16 dx, QSInt16 dy);
// The application's view history steps back or forward; the page view is
// not used.
void QSCALL QVPageViewGoBack(QVPageView pageView);
void QSCALL QVPageViewGoForward(QVPageView pageView);
// A view destination of the current page with the aperture in page space.
PDViewDestination QSCALL QVPageViewToViewDest(QVPageView pageView, QSAtom fitType, PDDoc doc);
// As QVPageViewToViewDest with the fit type of the zoom type.
PDViewDestination QVPageViewMakeViewDest(QVPageView pageView, PDDoc doc);
// Goes to the destination's page and view; a zoom of 0 keeps the zoom
// type, with the inherited zoom. Errors are told for the document.
void QSCALL QVPageViewGoToDest(QVPageView pageView, LymObj dest, QSFixed inheritedZoom);
// The displayed width, height and top-left corner of a page-space
// rectangle on a page turned by the rotation.
void QVPageViewGetRotatedBox(QSInt32 rotate, const QSFixedRect *rect, QSFixed *width, QSFixed *height,
                             QSFixedPoint *corner);
// Invalidates the device rectangle (none: the whole view) and counts a
// redraw still to come.
void QSCALL QVPageViewInvalidateRect(QVPageView pageView, const QSDevRect *rect);
void QVPageViewInvalidate(QVPageView pageView);
// Finishes the pending incremental drawing at once; the platform draws
// what is pending now.
void QSCALL QVPageViewDrawNow(QVPageView pageView);
void QVPageViewUpdateNow(QVPageView pageView);
// One page on (two in two columns when the next one is in view or the
// zoom fits the width) or back, at once; beeps at the ends.
void QVPageViewGoNextPage(QVPageView pageView);
void QVPageViewGoPrevPage(QVPageView pageView);
// The same, deferred on a slow or remote file: the page view goes to the
// target page once no new request has come for 6 ticks, and paints the
// background meanwhile.
void QVPageViewDeferNextPage(QVPageView pageView);
void QVPageViewDeferPrevPage(QVPageView pageView);
void QVPageViewDeferFirstPage(QVPageView pageView);
void QVPageViewDeferLastPage(QVPageView pageView);
void QVPageViewRequestDeferredPage(QVPageView pageView);
void QSCALL QVPageViewDeferredPageIdle(void *pageView);
QSInt32 QVPageViewGetTargetPage(QVPageView pageView);
// What keeps a page view right when its document changes (client data:
// the page view): the document closes; pages are about to be deleted;
// pages were inserted, deleted or changed (the current page keeps its
// place under its new number); a page's contents changed.
void QSCALL QVPageViewDocWillClose(void *doc, void *pageView);
void QSCALL QVPageViewPagesWillBeDeleted(void *pdDoc, QSInt32 first, QSInt32 last, void *pageView);
void QSCALL QVPageViewPagesChanged(void *pdDoc, QSInt32 kind, QSInt32 first, QSInt32 last, QSErrorCode error,
                                   void *pageView);
void QSCALL QVPageViewPageContentsChanged(void *page, QSInt32 flag, void *pageView);
// Registers the four for the page view (its view class does this);
// destroying the page view unregisters them.
void QVPageViewRegisterNotifications(QVPageView pageView);
void QVPageViewUnregisterNotifications(QVPageView pageView);
QSBool QVPageViewIsDeferring(QVPageView pageView);

/* ---- Drawing ---- */
// The Draw of the view class: the view's class data is the page view;
// state 0 draws whole, 1 starts an incremental pass, 2 continues it.
// Answers done.
QSBool QSCALL QVPageViewDraw(QVView view, const QVLongRect *rect, QSInt32 state);
// The current page into the rectangle (view space): the frame and
// background, then the page directly, from the page cache or (incremental)
// progressively.
QSBool QVPageViewDrawPage(QVPageView pageView, const QVLongRect *rect, QSInt32 state, QSBool backgroundOnly,
                          QSBool incremental);
// Background colour in the strips (each may be empty; none for no
// strips), the page white when fill is set, its frame and shadow unless
// the document is embedded. Device space.
void QVPageViewDrawPageFrame(QVPageView pageView, const QSDevRect *pageRect, const QSDevRect strips[4], QSBool fill);
// The crop box in device space and the four strips around it within the
// aperture (each output may be none). Nothing without a current page.
void QVPageViewGetPageMargins(QVPageView pageView, QSDevRect *page, QSDevRect *top, QSDevRect *left, QSDevRect *bottom,
                              QSDevRect *right);
// The current page's cell in device space.
void QVPageViewGetPageCellBounds(QVPageView pageView, QSDevRect *bounds);
// Mid grey, or the full-screen colour while the document is shown full
// screen.
QVColor QVPageViewBackgroundColor(QVPageView pageView);
// One step of the progressive draw (device space); answers done.
QSBool QVPageViewDrawPageProgressive(QVPageView pageView, const QSDevRect *rect, const QSDevRect *pageRect,
                                     QSInt32 state);
// One slice of the offscreen drawing of an image (index, or -1 for the
// whole content) over the device rectangle; once it finished (and stopped
// at the image, or index is -1) the bitmap is painted over the rectangle
// shifted by (x, y), clipped to it, unless the content's run is
// incomplete. Answers whether the image is complete.
QSBool QVPageViewContinueImage(PDOffscreenDraw offscreen, PDContent content, QSInt32 index, GPort *port, QSInt32 x,
                               QSInt32 y, const QSDevRect *rect);
// Forgets the progressive draw and gives its device back.
void QVPageViewEndProgressiveDraw(QVPageView pageView, QSBool inBatch);
// The page drawn into the offscreen port (installed as the view's external
// port for the call); raises what drawing raised.
QSBool QVPageViewDrawPageOffscreen(QVPageView pageView, const QVLongRect *rect, QVPort offscreen);
QSBool QVPageViewCopyToScreen(QVPageView pageView, const QVLongRect *rect, QVPort offscreen);
// Runs the transition handler of the transition's style from the screen to
// the offscreen port; false when there is none.
QSBool QVPageViewRunTransition(QVPageView pageView, const QVLongRect *rect, QVPort offscreen, LymObj transition);
// The page to render ahead (the next one) at its zoom; false for none.
QSBool QSCALL QVPageViewGetPageToPrefetch(QVPageView pageView, PDDoc *doc, QSInt32 *pageNum, QSFixed *zoom);
// Performs the close action of the page shown last when another page is
// current (single-page layout, viewing rules not ignored).
void QVPageViewRunPageCloseAction(QVPageView pageView);
// A page's contents and annotation appearances into a device at a zoom.
void QVDrawPageToPort(PDPage page, GPort *device, QVGlyphRenderer renderer, QSFixed zoom, const QSDevRect *rect,
                      QVPollProc cancel, void *cancelData);
// A red cross with a black edge over the rectangle (view space).
void QVViewDrawHiddenPageCross(QVView view, const QVLongRect *rect);
void QVPortDrawCross(GPort *device, const QSDevRect *rect, QSInt32 inset);

#ifdef __cplusplus
}
#endif

#endif
