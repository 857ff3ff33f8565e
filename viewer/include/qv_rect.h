// Rectangle arithmetic of the view toolkit on device rectangles (16-bit)
// and long rectangles (32-bit), y downward, right and bottom exclusive.
// Results that do not fit the type are clamped to its range.
#ifndef QV_RECT_H
#define QV_RECT_H

#include "qv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

void QVRectSet(QSDevRect *rect, QSInt16 left, QSInt16 top, QSInt16 right, QSInt16 bottom);
void QVRectOffset(QSDevRect *rect, QSInt32 dx, QSInt32 dy);
// Left and top move in by dx and dy, right and bottom back by them.
void QVRectInset(QSDevRect *rect, QSInt32 dx, QSInt32 dy);
// Swaps the sides that are the wrong way round.
void QVRectNormalize(QSDevRect *rect);
QSBool QVRectIsEmpty(const QSDevRect *rect);
QSBool QVRectEqual(const QSDevRect *a, const QSDevRect *b);
QSBool QVRectContainsPoint(QSInt32 x, QSInt32 y, const QSDevRect *rect);
// Whether the areas overlap.
QSBool QVRectsIntersect(const QSDevRect *a, const QSDevRect *b);
// The intersection clamped into b (on b's edge when they are disjoint),
// written when out is given; true when it is not empty.
QSBool QVRectIntersect(const QSDevRect *a, const QSDevRect *b, QSDevRect *out);
void QVRectUnion(const QSDevRect *a, const QSDevRect *b, QSDevRect *out);
// The bounds of four points given as x1, y1 ... x4, y4.
void QVQuadBounds(const QSInt16 points[8], QSDevRect *out);

void QVLongRectSet(QVLongRect *rect, QSInt32 left, QSInt32 top, QSInt32 right, QSInt32 bottom);
void QVLongRectOffset(QVLongRect *rect, QSInt32 dx, QSInt32 dy);
void QVLongRectNormalize(QVLongRect *rect);
QSBool QVLongRectEqual(const QVLongRect *a, const QVLongRect *b);
QSBool QVLongRectContainsPoint(QSInt32 x, QSInt32 y, const QVLongRect *rect);
QSBool QVLongRectIntersect(const QVLongRect *a, const QVLongRect *b, QVLongRect *out);

#ifdef __cplusplus
}
#endif

#endif
