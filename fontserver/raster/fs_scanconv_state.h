// The crossing scan converter's module state, shared by the converter and
// its dropout control. One glyph is converted at a time.
#ifndef FS_SCANCONV_STATE_H
#define FS_SCANCONV_STATE_H
#include "fs_scanconv_priv.h"

struct ScanConvState {
  ScanConvRecord *pool = nullptr;
  QSInt32 poolRecords = 0;  // whole records of the buffer
  QSInt32 free = 0;         // next free record
  QSFixed xMin, xMax, yMin, yMax;
  QSFixed cur[2], start[2];
  QSInt32 lastCrossing;  // -1: none yet in this contour
  QSInt32 hState, vState;
  bool madeCrossing;
  QSInt32 contourStartLink;  // index of the start link of the open contour
  QSInt32 firstCrossing;
  QSInt32 firstHState;
  QSInt32 pendingMin, pendingMax, minList, maxList;
  bool atStart = true;
  bool flushed = false;
  bool haveBand = false;
  ScanConvBand band{};
  bool thinning = false;
  QSFixed slope[6] = {};
  bool vertexEverySegment = false;
  bool dropout = true;
  bool junction = false;  // junction pixel repair in this glyph
  bool junctionAllowed = true;
  // After rows are built: the row table holds one int32 head per row, four
  // to a record, from record rowTable on.
  QSInt32 rowBase = 0, rowCount = 0, rowTable = 0;
  QSInt32 RowTableRecords() const { return (rowCount + 3) / 4; }
  // Lit pixel bounds, max exclusive.
  QSInt32 bottom = 0, top = 0, colMin = 0, colMax = 0;
};
extern ScanConvState ScanConvG;

// Appends a record; an exhausted pool raises FSRaiseNoMemory.
QSInt32 ScanConvPush(QSUns16 flags, QSFixed x, QSFixed y);
// The first crossing of a row in x order, or -1 (also outside the table).
QSInt32 ScanConvRowHead(QSInt32 row);
void ScanConvSetRowHead(QSInt32 row, QSInt32 head);
// Lights the missing pixels after spans are assigned.
void ScanConvDropout();
// Junction pixel repair, after dropout control.
void ScanConvJunctionRepair();
// The neighbourhood pattern of a pixel of the span that starts at a left
// crossing: bit d set when the neighbour in direction d (0 up-left, then
// clockwise: up, up-right, right, down-right, down, down-left, left) is
// lit; 255 leaves the pixel alone. Sampled: as before any repair. Both
// read the repair's memo: outside the repair they leave every pixel alone.
QSUns32 ScanConvPattern(QSInt32 left, QSInt32 column, bool sampled);
// Resolves the junction of two pixels of spans given by their left
// crossings: one is deleted or moved, or neither.
void ScanConvJunction(QSInt32 spanA, QSInt32 columnA, QSInt32 spanB, QSInt32 columnB);
#endif
