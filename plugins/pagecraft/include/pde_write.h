// The content-stream writer: a content's elements back into the operators
// of a content stream. It remembers per q/Q level what it has written
// (graphics state, text state, font, line matrix, clip) and writes an
// operator only when an element's value differs.
#ifndef PDE_WRITE_H
#define PDE_WRITE_H

#include "lym_obj.h"
#include "pde_gstate.h"
#include "pde_kit.h"
#include "pde_object.h"
#include "pde_text.h"
#include "qs_fixed.h"
#include "qs_types.h"

// Where the bytes go: answers how many of `count` it took.
typedef QSInt32 (*PDEWriteProc)(const void *data, QSInt32 count, void *clientData);
typedef struct PDEWriteOut {
  PDEWriteProc write;
  void *clientData;
} PDEWriteOut;

// A text line matrix as a reader computes it from the numbers written.
typedef struct PDEWriteMatrix {
  double a, b, c, d, h, v;
} PDEWriteMatrix;

// What one q/Q level has written.
typedef struct PDEWriteLevel {
  PDEGraphicState gstate;
  PDETextState textState;
  PDEFont font;
  QSFixedMatrix lineMatrix;
  PDEWriteMatrix lineRead;  // where the written moves put the line
  PDEPtrList clip;          // the clip elements in force, not acquired; or null
} PDEWriteLevel;

typedef struct PDEWriteContext {
  PDEContent current;
  PDEContent top;  // its procedure sets and names are used
  LymDoc doc;
  PDEArray levels;  // PDEWriteLevel records; the top level last
  PDEWriteLevel *level;
  QSInt16 inText;
  QSInt16 hasExtGState;
  PDEExtGState defaultExtGState;
  PDEColorSpace defaultRGB;
  PDEColorSpace defaultGray;
  PDEColorSpace baseGray;  // the default state's one reference
} PDEWriteContext;

// A memory block the writer's output grows into.
typedef struct PDEWriteBuffer {
  QSInt32 used;
  QSInt32 capacity;
  char *data;
} PDEWriteBuffer;
// The buffer's procedure for PDEWriteOut: grows by the request and 1,024
// bytes (2 when memory runs out).
QSInt32 PDEWriteBufferProc(const void *data, QSInt32 count, void *buffer);

// Makes the level array with its base level (the default graphics state,
// which holds one reference to DeviceGray).
void PDEWriteContextOpen(PDEWriteContext *context);
// Frees the levels and the base level's reference; safe after a failed
// open and twice.
void PDEWriteContextClose(PDEWriteContext *context);

void PDEWriteContentElems(const PDEWriteOut *out, PDEContent content, PDEWriteContext *context, QSBool nested);
// d1 with the six cache-device values when flag 1 is set, else d0.
void PDEWriteCharProcHeader(const PDEWriteOut *out, QSUns32 flags, const QSFixed *values);
// A number as the writer writes it: at most four decimals.
void PDEWriteFormatNumber(QSFixed value, char buffer[40]);
// Gives back the callables the writer made and kept (shut-down).
void PDEWriteFreeCallables(void);

#endif
