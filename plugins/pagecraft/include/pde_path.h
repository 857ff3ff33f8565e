// Path elements: one path of a content stream as a list of construction
// operators with their operands, and how it is painted.
#ifndef PDE_PATH_H
#define PDE_PATH_H

#include "pde_element.h"

// The path data: 32-bit operator codes, each followed by its operands as
// 16.16 numbers.
typedef QSInt32 PDEPathOp;
enum {
  kPDEMoveTo = 0,     // x y
  kPDELineTo = 1,     // x y
  kPDECurveTo = 2,    // x1 y1 x2 y2 x3 y3
  kPDECurveToV = 3,   // x2 y2 x3 y3; the first control point is the current point
  kPDECurveToY = 4,   // x1 y1 x3 y3; the second control point is the end point
  kPDERect = 5,       // x y width height
  kPDEClosePath = 6,  // none
  kPDEPathOpCount = 7
};

// How the path is painted; fill and stroke combine.
typedef QSInt32 PDEPaintOp;
enum { kPDEInvisible = 0, kPDEStroke = 1, kPDEFill = 2, kPDEEoFill = 4 };

#ifdef __cplusplus
extern "C" {
#endif

// Served through "PageCraftRead".
// With a buffer: min(length, size) bytes copied, the rest of the buffer
// zeroed. Answers the data length in bytes either way.
QSInt32 QSCALL PDEPathGetData(PDEPath path, void *buffer, QSInt32 size);
PDEPaintOp QSCALL PDEPathGetPaintOp(PDEPath path);

// Served through "PageCraftWrite".
// No data, not painted, identity matrix, the empty box, no graphics state
// and no clip.
PDEPath QSCALL PDEPathCreate(void);
// Copies the bytes in place of the old data and computes the box. Null or
// empty data raises 0x40000003 and keeps the old data; short memory raises
// 2 and keeps it too. An unknown operator code (0x40000003) or data that
// end inside an operator (too few operands) raise after the data are
// stored, and leave the empty box.
void QSCALL PDEPathSetData(PDEPath path, const void *data, QSInt32 length);
// A path that was stroked has its box computed again unless it is stroked
// only.
void QSCALL PDEPathSetPaintOp(PDEPath path, PDEPaintOp op);

#ifdef __cplusplus
}
#endif

#endif
