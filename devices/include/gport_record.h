// Display lists of port calls. A recording port (kind 3) draws nothing:
// every call becomes a record (a 32-bit opcode and its operand words) in a
// byte stream that its owner supplies, and a player issues the same calls,
// in the same order, on any other port. A pattern cell (kind 5) is a
// recording port that keeps its list in its own memory and carries the
// geometry of a tiling pattern.
//
// Lists hold no addresses: pointer words are written as 0 (null) or 1, and
// the procedures a list needs at playing time (readers of paint-procedure
// objects, producers of glyph masks) are registered in tables here and
// recorded by their index. A list that names an index nobody registered,
// an opcode of 44 or more, or a record cut short stops playing and sets
// the target port's error flag.
#ifndef GPORT_RECORD_H
#define GPORT_RECORD_H

#include "gport.h"

// ---- sinks ----

enum GPortRecordSinkOp { GPortSinkRead = 0, GPortSinkWrite = 1, GPortSinkSeek = 2, GPortSinkTell = 3 };

typedef struct GPortRecordSink GPortRecordSink;
// Read copies *count bytes to data and leaves *count alone, or sets it to
// 0 when the stream ends first; Write appends; Seek moves to *count; Tell
// stores the position into *count.
typedef void (*GPortRecordSinkProc)(GPortRecordSink *sink, QSInt32 op, void *data, QSInt32 *count);
struct GPortRecordSink {
  GPortRecordSinkProc proc;  // the rest of the record belongs to its owner
};

// ---- the record format ----

enum GPortRecordOp {
  GPortOpAddComment = 0,
  GPortOpNewPath,
  GPortOpMoveTo,
  GPortOpMoveToRelative,
  GPortOpLineTo,
  GPortOpCurveTo,
  GPortOpCurveToV,
  GPortOpClosePath,
  GPortOpClip,
  GPortOpEOClip,
  GPortOpClipStroke,
  GPortOpGSave,
  GPortOpGRestore,
  GPortOpConcatMatrix,
  GPortOpTranslate,
  GPortOpScale,
  GPortOpSetLineWidth,
  GPortOpSetDash,
  GPortOpSetLineCap,
  GPortOpSetLineJoin,
  GPortOpSetMiterLimit,
  GPortOpSetColor,
  GPortOpSetColorFull,
  GPortOpSetColorExtra,
  GPortOpSetGray,
  GPortOpSetRGBColor,
  GPortOpSetCMYKColor,
  GPortOpSetCalGray,
  GPortOpSetCalRGB,
  GPortOpSetCalCMYK,
  GPortOpSetLab,
  GPortOpSetCalGraySpace,
  GPortOpSetCalRGBSpace,
  GPortOpSetCalCMYKSpace,
  GPortOpSetLabSpace,
  GPortOpSetOverprint,
  GPortOpFill,
  GPortOpEOFill,
  GPortOpStroke,
  GPortOpDrawImage,
  GPortOpFillMasks,
  GPortOpSetPattern,
  GPortOpSetPatternRef,
  GPortOpSetColorProc,
  GPortOpCount  // 44: this and above stop playing
};

// Sizes of the fixed records in the list.
enum {
  GPortRecordImageBytes = 48,
  GPortRecordColorBytes = 32,
  GPortRecordMaskNodeBytes = 68,
  GPortRecordPatternHeaderBytes = 64
};

// ---- glyph mask chains (FillMasks) ----

typedef struct GPortMaskNode GPortMaskNode;

// A produced mask: row width in bytes and height, then height rows of
// width bytes each (1, 4 or 8 bits a pixel by the producer's answer).
typedef struct GPortMaskHeader {
  QSInt16 width, height;
} GPortMaskHeader;
typedef struct GPortMaskEntry {
  QSInt16 x, y;  // device position of the mask's top-left pixel
  const GPortMaskHeader *mask;
} GPortMaskEntry;
typedef struct GPortMaskEntryList {
  QSInt32 count, capacity;
  GPortMaskEntry *entries;
  QSInt32 wanted;  // set by a producer that answers GPortMaskListTooSmall
} GPortMaskEntryList;

enum {
  GPortMaskOneBit = 1,
  GPortMaskFourBit = 2,
  GPortMaskEightBit = 3,
  GPortMaskListTooSmall = 4,
  GPortMaskNoMasks = 6  // draw the nodes as outlines instead
};

typedef struct GPortMaskProducer {
  // Fills list with the node's masks placed at origin (device space).
  QSInt32 (*produce)(GPortMaskNode *node, const DevMatrix *matrix, const GPortPoint *origin, GPortMaskEntryList *list,
                     QSInt32 request, QSInt32 factor);
  // Frees what produce handed out for the node.
  void (*release)(GPortMaskNode *node, GPortMaskEntryList *list);
  // Optional: appends the node's outline to port's path at device (x, y).
  void (*outline)(GPortMaskNode *node, GPort *port, QSFixed x, QSFixed y);
} GPortMaskProducer;

enum { GPortMaskNodeAbsolute = 1, GPortMaskNodeAdvance = 2 };

// Seventeen words in the list; pointer words are rebuilt by the player.
struct GPortMaskNode {
  GPortMaskNode *next;                // word 1
  QSInt32 producerWords1[2];          // words 2, 3: the producer's
  const GPortMaskProducer *producer;  // word 4: recorded by its index
  const uint8_t *data;                // word 5
  QSInt32 dataLength;                 // word 6
  QSInt32 producerWords2[6];          // words 7 to 12: the producer's
  const QSInt32 *words;               // word 13
  QSInt32 wordCount;                  // word 14
  QSInt32 flags;                      // word 15: GPortMaskNodeAbsolute, GPortMaskNodeAdvance
  QSFixed x, y;                       // words 16, 17: origin or advance
};

// FillMasks modes.
enum { GPortMasksPaint = 1, GPortMasksStroke = 2, GPortMasksClip = 4, GPortMasksMoreFollow = 8 };

// ---- pattern cells ----

enum { GPortPatternUncoloured = 0x20 };

typedef struct GPortPatternCell GPortPatternCell;

#ifdef __cplusplus
extern "C" {
#endif

// Registration tables. Registering the same procedure again answers its
// first index; -1 when the table is full.
typedef DevBool (*GPortPaintReader)(GPortRecordSink *sink, GPortPaintProcRec **object, void **data);
QSInt32 GPortRegisterPaintReader(GPortPaintReader reader);
QSInt32 GPortRegisterMaskProducer(const GPortMaskProducer *producer);

// A recording port writing into sink (which stays its owner's). Null when
// memory ran out.
GPort *GPortRecorderCreate(const GPortAllocator *alloc, GPortRecordSink *sink);
GPortRecordSink *GPortRecorderSink(GPort *recorder);  // null for other kinds

// Comments of the list (opcode 0) go here instead of to the target.
typedef void (*GPortRecordCommentProc)(GPort *target, QSInt32 kind, const void *data, QSInt32 length);
// Plays the recorder's list from its start onto target (null: everything
// is read, nothing drawn). True when the list ended at a record boundary;
// false when it stopped on a bad or cut record, and then the target's
// error flag is set.
DevBool GPortRecorderPlay(GPort *recorder, GPort *target, GPortRecordCommentProc comment);

// Pattern cells. bbox: x0, y0, x1, y1; step: x, y (16.16, pattern space).
GPort *GPortPatternCellCreate(const GPortAllocator *alloc, const QSFixed *bbox, const QSFixed *step, QSInt32 flags);
GPort *GPortPatternCellCopy(const GPortAllocator *alloc, GPort *source);
void GPortPatternCellRetain(GPort *cell);
void GPortPatternCellRelease(GPort *cell);  // the last release destroys it
const QSFixed *GPortPatternCellGetBBox(GPort *cell);
const QSFixed *GPortPatternCellGetStep(GPort *cell);
QSInt32 GPortPatternCellGetFlags(GPort *cell);
QSInt32 GPortPatternCellLength(GPort *cell);  // bytes of its display list
// Appends bytes at the stream's position; false when memory ran out.
DevBool GPortPatternCellAppend(GPort *cell, const void *data, QSInt32 length);
// Whether p is a pattern cell.
DevBool GPortIsPatternCell(GPort *p);

// The rendering port's FillMasks: mode bits GPortMasks*. With a test
// rectangle nothing is painted and *hit becomes 0 (masks miss it), 1
// (inside it) or 255 (they meet the clip inside it).
void GPortRenderFillMasks(GPort *port, GPortMaskNode *first, QSInt32 mode, const QSDevRect *testRect, uint8_t *hit);

#ifdef __cplusplus
}
#endif

#endif
