// The core's view classes: scroll view and portable scroll bar, button,
// progress view, the document view's splitter, and the geometry they share
// with their tests.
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

// The most views a scroll view's status row or stack holds; more are refused.
enum { QVScrollViewMaxListViews = 10 };

// The thumb's offset from the track's start for a value; at the maximum it
// ends exactly at the track's end.
QSInt32 QVScrollBarThumbOffset(QSInt32 value, QSInt32 minimum, QSInt32 maximum, QSInt32 trackLength,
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
