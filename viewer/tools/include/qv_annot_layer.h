// The annotation layer of the page view: the list of the current page's
// annotations in drawing order, drawing, hit tests, clicks, the cursor and
// the hovered annotation, the geometry the handlers and tools use, and the
// "Annotation" selection server (data: a QSMemAlloc block holding one
// annotation, freed by the server).
#ifndef QV_ANNOT_LAYER_H
#define QV_ANNOT_LAYER_H

#include "lym_obj.h"
#include "qv_handlers.h"
#include "qv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Called by the page view's change rules, handler registration and the
// selection: the list is made again from the page before its next use.
void QVPageViewBuildAnnotList(QVPageView pageView);
// The listed annotations, first (bottom) to last (top).
void QVPageViewEnumAnnotList(QVPageView pageView,
                             void (*proc)(QVAnnotHandler handler, LymObj annot, const QSDevRect *rect,
                                          void *clientData),
                             void *clientData);
// DrawAnnot of every listed annotation meeting the rectangle, bottom first;
// errors dropped.
void QVPageViewDrawAnnots(QVPageView pageView, QSDevRect *rect);
// The top-most annotation whose rectangle holds the point (right and
// bottom edges excluded) and whose handler agrees.
QSBool QSCALL QVPageViewFindAnnotAtPoint(QVPageView pageView, QSInt32 x, QSInt32 y, LymObj *annot);
// No annotation gets a click, or sets the cursor, while Shift is held.
QSBool QVPageViewOfferAnnotsClick(QVPageView pageView, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32 clicks);
QSBool QVPageViewAnnotsAdjustCursor(QVPageView pageView, QSInt32 x, QSInt32 y);
void QVAnnotEndHover(void);
void QVPageViewAnnotsEndHover(QVPageView pageView);

// The annotation's device rectangle; the empty rectangle (32767, 32767,
// -32768, -32768) when anything fails.
void QSCALL QVPageViewGetAnnotRect(QVPageView pageView, LymObj annot, QSDevRect *rect);
QSBool QVPageViewGetAnnotVisibleRect(QVPageView pageView, LymObj annot, QSDevRect *rect);
// Store a device rectangle (or a moved one) as the annotation's Rect;
// errors are reported for the document (contexts 7 and 5).
void QVPageViewSetAnnotRectFromDevice(QVPageView pageView, LymObj annot, const QSDevRect *rect);
void QSCALL QVPageViewMoveAnnot(LymObj annot, QVPageView pageView, QSInt32 x, QSInt32 y);
// Every annotation of that subtype (-1: all) on the visible pages.
void QVPageViewInvalidateAnnots(QVPageView pageView, QSAtom subtype);
QSInt32 QVPageViewFindAnnotPageVisible(QVPageView pageView, LymObj annot);  // -1 none
// Every page once, from the start page on and then from page 0; -1 none.
QSInt32 QVDocFindAnnotPage(QVDoc doc, LymObj annot, QSInt32 startPage);
QSInt32 QSCALL QVPageViewGetSelectedAnnotPage(QVPageView pageView);  // -1 none

// At start-up: the page view's annotation entries and the selection
// server; withdrawn again (tests).
void QVAnnotLayerRegister(void);
void QVAnnotLayerRegisterSelectionServer(void);
void QVAnnotLayerUnregister(void);
// Stops following the documents' annotation changes (shut-down).
void QVAnnotLayerStopWatching(void);

#ifdef __cplusplus
}
#endif

#endif
