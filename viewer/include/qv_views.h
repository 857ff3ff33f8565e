// The core's view classes: scroll view and portable scroll bar, button,
// progress view, the document view with its splitter, navigation pane and
// splitter drag square, and the geometry they share with their tests.
#ifndef QV_VIEWS_H
#define QV_VIEWS_H

#include "qs_fixed.h"
#include "qv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// "QVScrollView" and "QVScrollBar".
void QVScrollViewRegisterClasses(void);
// "QVButton" and "QVProgressView".
void QVControlsRegisterClasses(void);
// "QVSplitterView".
void QVSplitterRegisterClass(void);
// "QVSplitterDrag".
void QVSplitterDragRegisterClass(void);
// "QVDocView".
void QVDocViewRegisterClass(void);
// "QVOverView".
void QVOverViewRegisterClass(void);

// The newer widget look of buttons and the splitter drag square; on until
// start-up says otherwise.
QSBool QVAppGetNewLook(void);
void QVAppSetNewLook(QSBool on);

// Page drawing held while a document view builds its views: the panes'
// layer registers these; with none registered nothing is held.
typedef struct QVDrawingHoldProcs {
  void (*suspend)(void);
  void (*resume)(QVDoc doc);  // at zero, redraws the document's page view
} QVDrawingHoldProcs;
void QVDocViewSetDrawingHoldProcs(const QVDrawingHoldProcs *procs);  // copied; none clears

// The document's link to its document view: the splitter (setting one makes
// the remembered position DefaultSplitterPos again) and the navigation pane.
// None for none.
QVView QVDocGetSplitter(QVDoc doc);
void QVDocSetSplitter(QVDoc doc, QVView splitter);
QSBool QVDocIsSplitterVertical(QVDoc doc);
QVView QVDocGetNavigationPane(QVDoc doc);
void QVDocSetNavigationPane(QVDoc doc, QVView pane);
// Plain accessors the page-view, pane and external-view classes use as
// their views are made and destroyed. None for none.
QVView QVDocGetExternalView(QVDoc doc);
void QVDocSetExternalView(QVDoc doc, QVView view);
QVView QVDocGetBookmarkPane(QVDoc doc);
void QVDocSetBookmarkPane(QVDoc doc, QVView pane);
QVView QVDocGetThumbPane(QVDoc doc);
void QVDocSetThumbPane(QVDoc doc, QVView pane);
void QVDocSetPageView(QVDoc doc, QVPageView pageView);

// Procedures called at every layout of a splitter, each inside its own
// frame. Adding one twice calls it twice; removing takes out one.
typedef void(QSCALL *QVSplitterLayoutProc)(QVView splitter, void *clientData);
void QVSplitterAddLayoutProc(QVView splitter, QVSplitterLayoutProc proc, void *clientData);
void QVSplitterRemoveLayoutProc(QVView splitter, QVSplitterLayoutProc proc, void *clientData);
// Drags the bar of a "QVSplitterView" from the point (its content
// coordinates) while the mouse is down, then sets the position where it
// was let go. Nothing for a view of another class.
void QVSplitterTrackBar(QVView splitter, QSInt32 x, QSInt32 y);

// Button faces, also drawn by the tool bar view: pressed or raised, with the
// icon and label centred (gap 4). Nothing without a port.
void QVButtonDrawFace(QVView view, const QVLongRect *rect, QSBool pressed, QVBitmap icon, const char *label,
                      const char *face, QSInt32 size, QSInt32 style, QSBool enabled);
// Follows the mouse until it is let go, showing the look opposite to *state
// while inside; *state becomes the look shown (1 pressed). True when let go
// inside.
QSBool QVButtonTrackFace(QVView view, const QVLongRect *rect, QSInt16 *state, QVBitmap icon, const char *label,
                         const char *face, QSInt32 size, QSInt32 style);

// The most views a scroll view's status row or stack holds; more are refused.
enum { QVScrollViewMaxListViews = 10 };

// The thumb's offset from the track's start for a value; at the maximum it
// ends exactly at the track's end.
QSInt32 QVScrollBarThumbOffset(QSInt32 value, QSInt32 minimum, QSInt32 maximum, QSInt32 trackLength,
                               QSInt32 thumbLength);
// The value of a thumb placed at an offset from the track's start, within
// minimum and maximum.
QSInt32 QVScrollBarValueAtOffset(QSInt32 offset, QSInt32 minimum, QSInt32 maximum, QSInt32 trackLength,
                                 QSInt32 thumbLength);

// The font size of a button whose font follows its height.
QSInt32 QVButtonFontSizeForHeight(QSInt32 height);

// The filled part of a progress bar of that width: none without a maximum,
// all of it at or past the maximum.
QSInt32 QVProgressFilledWidth(QSInt32 current, QSInt32 maximum, QSInt32 width);

// The bar's place for a requested position q between start s and end e.
QSInt32 QVSplitterEffectivePosition(QSInt32 requested, QSInt32 start, QSInt32 end, QSInt32 minimum);
// The requested position chosen where a bar drag ends at p: 0 shut, 32767 all.
QSInt32 QVSplitterDropPosition(QSInt32 p, QSInt32 start, QSInt32 end, QSInt32 minimum);

#ifdef __cplusplus
}
#endif

#endif
