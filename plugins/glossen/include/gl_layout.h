// Line layout: runs moved along the line, reflow after a change of width by
// the line's justification, full justification between two x positions,
// a fixed range fitted into fixed bounds, and a line's margins. Every
// operation unites into `area` (may be null) the boxes of the runs it
// moves or respaces, before and after.
#ifndef GL_LAYOUT_H
#define GL_LAYOUT_H

#include "gl_host.h"

constexpr QSFixed kGLNoEdge = (QSFixed)0x80000000;

// Runs at or right of threshold move by dx; runs first..last of text
// (a null text or -1, -1: none) stay.
void RunsShiftRight(PDEContainer line, QSFixed dx, QSFixed threshold, PDEText text, QSInt32 first, QSInt32 last,
                    QSFixedRect *area);
// Runs left of threshold, and runs first..last of text, move by dx.
void RunsShiftLeft(PDEContainer line, QSFixed dx, QSFixed threshold, PDEText text, QSInt32 first, QSInt32 last,
                   QSFixedRect *area);
void LineReflow(PDEContainer line, QSFixed delta, QSFixed x, PDEText text, QSInt32 first, QSInt32 last, QSFixed left,
                QSFixed right, QSFixedRect *area);
// left or right kGLNoEdge: the line's present edge.
bool LineJustify(PDEContainer line, QSFixed left, QSFixed right, QSFixedRect *area);
// Characters [start, end) of the line respaced to fill bounds' width.
bool LineFitRange(PDEContainer line, QSInt32 start, QSInt32 end, const QSFixedRect &bounds, QSFixedRect *area);
bool LineSetMargins(PDEContainer line, QSFixed left, QSFixed right, QSFixedRect *area);

#endif
