// Input of a page view: the click and cursor procedures of tools and
// plug-ins, the mouse, cursor and key handling, and the scroll commands
// that keys, scroll bars and outside requests share.
#ifndef QV_PAGEVIEW_INPUT_H
#define QV_PAGEVIEW_INPUT_H

#include "qv_handlers.h"
#include "qv_types.h"

// A click procedure runs before the active tool on every mouse-down (device
// space of the page clicked); true consumes the click. A cursor procedure
// runs before the tool when the cursor is set; true consumes.
typedef QSBool(QSCALL *QVPageViewClickProc)(QVPageView pageView, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32 clicks,
                                            void *clientData);
typedef QSBool(QSCALL *QVPageViewCursorProc)(QVPageView pageView, QSInt32 x, QSInt32 y, void *clientData);
// One annotation of the current page's list with its device rectangle.
typedef void (*QVPageViewAnnotEnumProc)(QVAnnotHandler handler, LymObj annot, const QSDevRect *rect, void *clientData);

// What the annotation and article layers do for the page view's input;
// registered by those layers, empty entries do nothing (and answer 0).
typedef struct QVPageViewInputProcs {
  QSBool (*offerClickToAnnots)(QVPageView pageView, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32 clicks);
  QSBool (*adjustCursorForAnnots)(QVPageView pageView, QSInt32 x, QSInt32 y);
  void (*endAnnotHover)(QVPageView pageView);
  // One step of article reading; its result.
  QSInt16 (*readArticleStep)(QVPageView pageView, QSBool forward);
  void (*checkArticleEnd)(QVPageView pageView);
  // -1 ends reading.
  void (*setArticleIndex)(QVPageView pageView, QSInt32 index);
  // The zoom pop-up menu for the document (the caller releases it), or
  // none.
  QVMenu (*buildZoomMenu)(QVDoc doc);
  QVMenu (*buildLayoutMenu)(QVDoc doc);
  // Whether the device point lies on a word of the text selection.
  QSBool (*isPointInTextSelection)(QVPageView pageView, QSInt32 x, QSInt32 y, void *selection);
  // The annotations listed for the current page, in list order.
  void (*enumAnnots)(QVPageView pageView, QVPageViewAnnotEnumProc proc, void *clientData);
  // The draw procedures of the annotations and of the article indicator,
  // run over each drawn page (see QVPageViewRegisterBuiltIns).
  void (*drawAnnots)(QVPageView pageView, QSDevRect *rect);
  void (*drawThreadIndicator)(QVPageView pageView);
  // Registers the annotation and text selection servers.
  void (*registerSelectionServers)(void);
  // Moves the open note's edit view to the note's rectangle (the note's
  // page made current for the computation); run by the change report while
  // an open note is selected.
  void (*followOpenNote)(QVPageView pageView, LymObj note);
} QVPageViewInputProcs;

// The zoom dialog's request: whether to offer fitting the visible width,
// the zoom type and scale (both in and out).
typedef struct QVZoomToRequest {
  QSInt16 offerFitVisible;
  QSInt32 zoomType;
  QSFixed scale;
} QVZoomToRequest;

// The go-to-page dialog's request: the page (0-based in, chosen out) and
// the page count.
typedef struct QVGoToPageRequest {
  QSInt32 pageNum;
  QSInt32 pageCount;
} QVGoToPageRequest;

// Scroll commands.
enum {
  QVScrollLineDown = -1,
  QVScrollLineUp = -2,
  QVScrollScreenDown = -3,
  QVScrollScreenUp = -4,
  QVScrollLineRight = -5,
  QVScrollLineLeft = -6,
  QVScrollScreenRight = -7,
  QVScrollScreenLeft = -8,
  QVScrollHPosition = -9,
  QVScrollVPosition = -10
};

#ifdef __cplusplus
extern "C" {
#endif

// Copied; none empties every entry.
void QVPageViewSetInputProcs(const QVPageViewInputProcs *procs);

// Run in the order registered; unregistering removes the first entry of
// the procedure (client data not compared).
void QSCALL QVPageViewRegisterClickProc(QVPageViewClickProc proc, void *clientData);
void QSCALL QVPageViewUnregisterClickProc(QVPageViewClickProc proc);
void QSCALL QVPageViewRegisterCursorProc(QVPageViewCursorProc proc, void *clientData);
void QSCALL QVPageViewUnregisterCursorProc(QVPageViewCursorProc proc);

// The annotation layer's answers (0 without it).
QSBool QVPageViewOfferClickToAnnots(QVPageView pageView, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32 clicks);
QSBool QVPageViewAdjustCursorForAnnots(QVPageView pageView, QSInt32 x, QSInt32 y);
void QVPageViewEndAnnotHover(QVPageView pageView);

// The view class's handlers (view space; the view's class data is the page
// view). Mouse-down answers 1; errors of procedures, tools and annotations
// are dropped, and a page made current for the event is given back.
QSBool QSCALL QVPageViewMouseDown(QVView view, QSInt32 x, QSInt32 y, QSInt16 clicks, QSUns16 flags);
QSBool QSCALL QVPageViewAdjustCursor(QVView view, QSInt32 x, QSInt32 y);
void QSCALL QVPageViewMouseExited(QVView view);
// The page under a point of view space in a grid, or -1 for none (the
// empty first cell, beyond the last page).
QSInt32 QVPageViewHitPage(QVPageView pageView, QSInt32 x, QSInt32 y);

// The key with the modifiers; answers handled. Errors of the commands are
// shown (class 18) and count as handled.
QSInt16 QVPageViewKeyDown(QVPageView pageView, QSInt32 key, QSInt32 flags);
// A scroll command with its value; an unknown command answers command + 10.
QSInt16 QVPageViewScrollByCommand(QVPageView pageView, QSInt16 command, QSInt32 value);
// A screen up or down, or a step of the article being read.
QSInt16 QSCALL QVPageViewReadPageUp(QVPageView pageView);
QSInt16 QSCALL QVPageViewReadPageDown(QVPageView pageView);
// The full-screen page turn: Shift goes back; the ends wrap with the
// slide-show preference.
void QVPageViewTurnPageByClick(QVPageView pageView);

// Status buttons (client data: the page view). The page-number button asks
// for a page and goes there. The zoom button shows the zoom pop-up menu
// when held for half the double-click time, else the zoom dialog.
void QSCALL QVPageViewPageButtonClick(QVView button, void *pageView);
void QSCALL QVPageViewZoomButtonPress(QVView button, void *pageView);
void QSCALL QVPageViewLayoutButtonPress(QVView button, void *pageView);
// The page-number button's label: UI string 183 with the page (0-based
// here) and the page count; drawn at once when asked.
void QVPageViewShowPageLabel(QVPageView pageView, QSInt32 pageNum, QSBool updateNow);
// The zoom button's label: UI string 78 with the zoom in percent.
void QVPageViewShowZoomLabel(QVPageView pageView);
// The single-page layout's model sent to the vertical bar (shown, minimum,
// maximum, position, thumb size), then the view's thumbs updated; nothing
// without a page or while an operation is open.
void QVPageViewUpdateVScrollBar(QVPageView pageView);
// The zoom dialog; a confirmed change zooms.
void QVPageViewZoomToCommand(QVPageView pageView);

// The procedures of the scroll view's bars (client data: the page view;
// parts 0 to 3 a line or a page up or down, 4 the thumb released at the
// value, 5 the thumb moving). The single-page layout scrolls by command,
// a grid by the toolkit's scrolling or to the page of a released thumb.
// Errors are raised again.
void QSCALL QVPageViewVScrollProc(QVView scrollBar, void *pageView, QSInt16 part, QSInt32 value);
void QSCALL QVPageViewHScrollProc(QVView scrollBar, void *pageView, QSInt16 part, QSInt32 value);

// Registers the view class "QVPageView" (class data: the document).
void QVPageViewRegisterViewClass(void);
// At start-up: the view class, the annotations' draw procedure (first of
// all), the selection servers, the article indicator's draw procedure.
void QVPageViewRegisterBuiltIns(void);

// A right click: the edit pop-up over a text selection, else the page
// view's context menu; 0 (not handled) without a page or in another
// program's window, 1 without effect full screen.
QSBool QSCALL QVPageViewRightMouseDown(QVView view, QSInt32 x, QSInt32 y, QSInt16 clicks, QSUns16 flags);
// Files dropped on the page view go in after the current page.
void QSCALL QVPageViewDropFiles(QVView view, QVDropHandle drop, QSInt32 x, QSInt32 y);
// The context menu's properties item (client data: the document).
QSBool QSCALL QVPageViewPropertiesEnabled(void *doc);
void QSCALL QVPageViewDoProperties(void *doc);
// The cursor set again at the last mouse position.
void QVPageViewReadjustCursor(void);

// The status item (the layout button): its label and icon; a nonzero
// first value makes a click call the document's status-click procedure,
// otherwise a press shows the layout pop-up. The second value is not read.
void QVPageViewSetStatus(QVPageView pageView, const char *text, QSInt32 first, QSInt32 second, void *icon);
void QSCALL QVPageViewStatusClick(QVView button, void *pageView);

// The count of scrolls made by article reading (those keep the article);
// the article layer raises it around its own scrolls.
void QVPageViewAdjustArticleSteps(QVPageView pageView, QSInt32 delta);
QSInt32 QVPageViewGetArticleSteps(QVPageView pageView);
// Resets the page view for the document (or none): no current page, the
// zoom preferences, no layout applied yet. Errors are reported for the
// document.
void QVPageViewAttachDoc(QVPageView pageView, QVDoc doc);

void QVPageViewInputResetState(void);

#ifdef __cplusplus
}
#endif

#endif
