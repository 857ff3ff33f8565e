// Mouse tracking on a page view (dragging out, moving and resizing a
// rectangle with an exclusive-or outline, zoom rectangles, lines) and the
// drawing primitives over device rectangles. Coordinates are 16-bit device
// space of the current page.
#ifndef QV_PAGEVIEW_TRACK_H
#define QV_PAGEVIEW_TRACK_H

#include "lym_obj.h"
#include "qs_fixed.h"
#include "qv_types.h"

// Called on each new point of a line or a drag across pages.
typedef void(QSCALL *QVPageViewTrackProc)(QVPageView pageView, QSInt32 startX, QSInt32 startY, QSInt32 x, QSInt32 y,
                                          void *clientData);
// Draws or erases (exclusive-or) the outline of the tracked rectangle.
typedef void (*QVPageViewOutlineProc)(QVPageView pageView, const QSDevRect *rect);

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The mouse ---- */
// The mouse in device space, kept 1 pixel inside the aperture, without
// scrolling.
void QSCALL QVPageViewGetMousePosition(QVPageView pageView, QSInt16 *x, QSInt16 *y);
void QVPageViewGetMouseUnclamped(QVPageView pageView, QSInt16 *x, QSInt16 *y);
// With auto-scrolling; a scroll is reported with bit 1.
void QVPageViewGetMouseAutoScroll(QVPageView pageView, QSInt16 *x, QSInt16 *y);

/* ---- Tracking: each loop runs while the button is down ---- */
// The rectangle spanned by the start and the mouse, inside the current
// page's cell.
void QSCALL QVPageViewDragOutNewRect(QVPageView pageView, QSInt16 x, QSInt16 y, QSDevRect *out);
void QVPageViewTrackHandlesRect(QVPageView pageView, QSInt16 x, QSInt16 y, QSDevRect *out);
// Moves (handle 0) or resizes by corner handle 1 to 4; limits are sizes
// (minimum width, minimum height, maximum width, maximum height) or none.
// Shift locks a move to one axis and keeps a resize's aspect.
void QSCALL QVPageViewDragRect(QVPageView pageView, QSInt16 x, QSInt16 y, const QSDevRect *rect, QSDevRect *out,
                               QSInt32 handle, const QSDevRect *limits);
void QVPageViewTrackRect(QVPageView pageView, QSInt16 x, QSInt16 y, const QSDevRect *rect, QSDevRect *out,
                         QSInt32 handle, const QSDevRect *limits);
// The loop behind both: with limitsAreSizes clear the limits are the
// allowed offsets of the dragged corner from the anchor; with autoScroll
// clear the mouse stays inside the aperture.
void QVPageViewTrackRectCore(QVPageView pageView, QSInt16 x, QSInt16 y, const QSDevRect *rect, QSDevRect *out,
                             QSInt32 handle, const QSDevRect *limits, QVPageViewOutlineProc outline,
                             QSInt16 limitsAreSizes, QSInt16 autoScroll);
// The zoom ratio of the rectangle dragged out (its larger side against the
// view's); 0 for a rectangle under 6 pixels either way.
QSFixed QVPageViewTrackZoomRect(QVPageView pageView, QSInt16 x, QSInt16 y, QSDevRect *out);
// The procedure on each new point; the page under the mouse is current
// while it runs, the first page again afterwards.
void QVPageViewTrackAcrossPages(QVPageView pageView, QSInt16 x, QSInt16 y, QVPageViewTrackProc proc, void *clientData);
// The rectangle spanned by the start and the last point.
void QVPageViewTrackLine(QVPageView pageView, QSInt16 x, QSInt16 y, QSDevRect *out, QVPageViewTrackProc proc,
                         void *clientData);
// 1 to 4 for the corner handle holding the point (edges included), else 0.
QSInt32 QVRectHitCornerHandle(const QSDevRect *rect, QSInt32 x, QSInt32 y);
// The four 6 x 6 corner squares: top-left, top-right, bottom-right,
// bottom-left.
void QVRectGetCornerHandles(const QSDevRect *rect, QSDevRect handles[4]);

/* ---- Drawing primitives (device rectangles; nothing without a port) ---- */
void QSCALL QVPageViewInvertRect(QVPageView pageView, const QSDevRect *rect, QSBool highlight);
void QSCALL QVPageViewInvertRectOutline(QVPageView pageView, const QSDevRect *rect);
// Width nested frames, or dashes (16.16 lengths) walked clockwise from the
// top-left corner. A negative dash or all zero raises bad parameter.
void QSCALL QVPageViewDrawRectBorder(QVPageView pageView, const QSDevRect *rect, QSInt32 width, const QSFixed *dashes,
                                     QSInt32 dashCount);
void QSCALL QVPageViewDrawRect(QVPageView pageView, const QSDevRect *rect);
void QVPageViewXorRectOutline(QVPageView pageView, const QSDevRect *rect);
void QVPageViewDrawCornerHandles(QVPageView pageView, const QSDevRect *rect);
// Filled in exclusive-or mode: with highlight, in colour 0 of the viewer's
// colour table, else black.
void QVPageViewFillRegion(QVPageView pageView, QVRegion region, QSBool highlight);
void QVPageViewXorFillRect(QVPageView pageView, const QSDevRect *rect);
// A black polygon of device points, exclusive-or when asked.
void QVPageViewDrawPolygon(QVPageView pageView, const QSInt16 *x, const QSInt16 *y, QSInt32 count, QSBool xorMode);
// The four corner handles, or the four strips of that thickness inside the
// rectangle's edges, invalidated, one pending redraw each.
void QVPageViewInvalidateCornerHandles(QVPageView pageView, const QSDevRect *rect);
void QVPageViewInvalidateRectFrame(QVPageView pageView, const QSDevRect *rect, QSInt32 thickness);
// The platform's interrupt poll: the drawing was interrupted, and whether
// all of it is to be drawn again.
void QVPageViewNoteInterrupted(QVPageView pageView, QSBool redrawAll);
// A form object (an appearance) scaled into the rectangle, turned as the
// current page; raises what drawing it raised.
void QSCALL QVPageViewDrawLymObj(QVPageView pageView, LymObj form, const QSDevRect *rect);
// The rectangle redrawn from the page, pushed in when pressed.
void QSCALL QVPageViewDrawInsetRect(QVPageView pageView, const QSDevRect *rect, QSBool pressed);
// Icon styles in view space: 400 a note, 402 a help mark, others a black
// frame.
enum { QVRectStyleNote = 400, QVRectStyleHelp = 402 };
void QVPageViewDrawRectStyled(QVPageView pageView, QSInt32 style, const QVLongRect *rect, QSBool pressed);
// Font kinds of the text boxes: 0 the system font, 1 the note font, 3 the
// note title (its box 5 pixels deeper); 0x80 added: no host code page.
enum { QVTextFontSystem = 0, QVTextFontNote = 1, QVTextFontNoteTitle = 3, QVTextFontNoCodePage = 0x80 };
void QVPageViewMeasureText(QVPageView pageView, QSInt32 fontKind, const char *text, QSInt32 length, QSInt32 *width,
                           QSInt32 *height);
// The text wrapped into the device rectangle in the page view's colour.
void QVPageViewDrawTextBox(QVPageView pageView, QSInt32 fontKind, const char *text, QSInt32 length,
                           const QSDevRect *rect);
// The current page's crop box less the rectangles of the listed
// annotations whose handler's flags share a bit with the mask. A null page
// view or region raises bad parameter.
void QVPageViewGetPageRegionMinusAnnots(QVPageView pageView, QVRegion region, QSUns32 mask);

#ifdef __cplusplus
}
#endif

#endif
