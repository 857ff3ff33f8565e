// Rectangles in page space (y grows upwards) and the boxes of runs and
// characters of a text element.
#ifndef GL_GEOMETRY_H
#define GL_GEOMETRY_H

#include "gl_host.h"

QSFixedRect RectEmpty();
bool RectIsEmpty(const QSFixedRect &r);
// When one is empty the other; both empty: the second.
QSFixedRect RectUnion(const QSFixedRect &a, const QSFixedRect &b);
// Closed tests: touching edges count.
bool RectOverlap(const QSFixedRect &a, const QSFixedRect &b);
bool RectContains(const QSFixedRect &r, const QSFixedPoint &p);
// Left and right move in by dx, bottom and top by dy.
QSFixedRect RectInset(const QSFixedRect &r, QSFixed dx, QSFixed dy);
// a lies inside b without touching its edges.
bool RectStrictlyInside(const QSFixedRect &a, const QSFixedRect &b);
// Unites b into *area; nothing for a null area.
void RectAddTo(QSFixedRect *area, const QSFixedRect &b);

// The bounding box of the quad of a run (flags 1) or character (flags 2).
QSFixedRect TextQuadBox(PDEText text, QSUns32 flags, QSInt32 index);
// Splits the runs of text so that characters [b, c) are whole runs; the
// run of b and the run of c - 1 (run 0 for c = 0).
void TextRunsForRange(PDEText text, QSInt32 b, QSInt32 c, QSInt32 *firstRun, QSInt32 *lastRun);

// The page-space advances of characters [index, index + n) of text.
QSFixed TextAdvances(PDEText t, QSInt32 index, QSInt32 n);
// Fixed arithmetic through "QuilSupport".
QSFixed FxMul(QSFixed a, QSFixed b);
QSFixed FxDiv(QSFixed a, QSFixed b);

#endif
