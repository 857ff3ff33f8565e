// Notes ("Text" annotations): the annotation handler with the note's
// geometry, the note window (view class "QVTextAnnot") the page view keeps
// for the selected open note, and the Note tool.
#ifndef QV_TEXT_NOTE_H
#define QV_TEXT_NOTE_H

#include "lym_obj.h"
#include "qv_handlers.h"
#include "qv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The handler and the note geometry.
void QVAnnotRegisterTextHandler(void);
// The note's device rectangle: closed, the 22 x 26 icon at the top-left of
// its Rect; open, the Rect's size in pixels at any zoom, clamped to
// 72..432 x 72..288. The empty rectangle when the Rect cannot be read.
void QVTextAnnotGetDeviceRect(LymObj annot, QVPageView pageView, QSDevRect *rect, QSBool open);
// Stores a note window's device rectangle as the note's Rect (errors are
// reported for the document, context 6).
void QVTextAnnotSetRectFromWindow(LymObj annot, QVPageView pageView, const QSDevRect *rect);
// Sum of the squares of the first three components below 1.5.
QSBool QVColorIsDark(const QVColor *color);
// Frees the handler's record at shut-down (after its registration ends).
void QVAnnotReleaseTextHandler(void);

// The note window.
typedef struct QVNoteLayout {
  QVLongRect titleBar, titleArea, closeBox, scrollBar, resizeBox, textArea;
} QVNoteLayout;
void QVNoteWindowLayout(const QVLongRect *bounds, QVNoteLayout *layout);
// The title text's rectangle in the title bar.
void QVNoteCenterTitle(const QVLongRect *titleBar, QSInt32 width, QSInt32 height, QVLongRect *out);
void QVNoteWindowRegisterClass(void);
QVView QVPageViewGetAnnotEditView(QVPageView pageView);
void QVPageViewSetAnnotEditView(QVPageView pageView, QVView view);
void QVPageViewOpenNoteWindow(QVPageView pageView, LymObj annot);
void QVPageViewCloseNoteWindow(QVPageView pageView);
void QVPageViewLoadNoteText(QVPageView pageView, LymObj annot);
void QVPageViewMoveAnnotEditView(QVPageView pageView, const QSDevRect *rect);
// The bounds a note window at that device rectangle may be moved within on
// a page of that device rectangle: the page, widened to the window on the
// side where it already sticks out.
void QVNoteWindowMoveLimits(const QSDevRect *window, const QSDevRect *page, QSDevRect *limits);
// The sizes it may be resized to (minimum width and height, maximum width
// and height): 72 x 72 up to 432 x 288, and not past the page's right or
// bottom edge unless it already ends beyond it.
void QVNoteWindowResizeLimits(const QSDevRect *window, const QSDevRect *page, QSDevRect *limits);

// The Note tool.
void QVNoteToolRegister(void);
QVTool QVNoteToolGet(void);

#ifdef __cplusplus
}
#endif

#endif
