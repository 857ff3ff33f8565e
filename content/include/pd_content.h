// Page content: the content machine that records a content's streams into
// its display list and replays it to the operator actions, the operator
// table whose action slots later layers (and tests) fill, and the token
// readers published to plug-ins.
//
// Errors are raised through the support layer's handler frames. Warnings
// found in a content go to the machine's error procedure, or are raised
// when it has none.
#ifndef PD_CONTENT_H
#define PD_CONTENT_H

#include "lym_obj.h"
#include "pd_content_ops.h"
#include "pd_model_slots.h"
#include "qs_error.h"
#include "qs_file.h"
#include "qs_fixed.h"

// Run options.
enum {
  PDRunKeepList = 0x01,
  PDRunMode1 = 0x02,
  PDRunMode2 = 0x04,
  PDRunBlackOnly = 0x08,
  PDRunEraseBackground = 0x10,
  PDRunForPageCache = 0x20,
  PDRunFontUsage = 0x40,
  PDRunInterruptible = 0x80,
  PDRunResetFontUsage = 0x100
};

// Play switches of a replay.
enum {
  PDPlayStoreBoxes = 0x01,
  PDPlayDraw2 = 0x02,
  PDPlayDraw = 0x04,
  PDPlayDamage = 0x08,
  PDPlayTextRuns = 0x10,
  PDPlayElements = 0x20,
  PDPlayFontUsage = 0x40
};

// Operand type tags on the operand stack.
enum {
  PDOperandInteger = 30004,
  PDOperandFixed = 30005,
  PDOperandString = 30006,
  PDOperandName = 30007,
  PDOperandMark = 30008,
  PDOperandArray = 30009,
  PDOperandClip = 30010
};

// Paint flags of a recorded path.
enum {
  PDPathClipWinding = 0x01,
  PDPathClipEvenOdd = 0x02,
  PDPathFillWinding = 0x04,
  PDPathFillEvenOdd = 0x08,
  PDPathStroke = 0x10,
  PDPathClose = 0x40,
  PDPathNoPaint = 0x80,
  // The power of two the recorded coordinates were divided by.
  PDPathScaleMask = 0x1F00,
  PDPathScaleShift = 8,
  PDPathScaleMost = 16
};

typedef struct PDContentMachineRec PDContentMachineRec, *PDContentMachine;

typedef void(QSCALL *PDContentErrorProc)(void *clientData, QSErrorCode code, const char *text);
// Cancel and yield procedures: true asks the run to stop (cancel) or pause.
typedef QSBool(QSCALL *PDContentQueryProc)(void *clientData);
// Action of an operator: reads the recorded operands at the replay cursor
// (PDContentMachineRead16/32). The replay steps past them afterwards
// whatever the action read.
typedef void (*PDContentActionProc)(PDContentMachine machine);
// A long operation that could not finish in its slice; the next run calls
// it before anything else. It clears itself (PDContentMachineSetContinuation
// with a null procedure) when done.
typedef void(QSCALL *PDContentContinuationProc)(PDContentMachine machine, QSInt32 id, void *clientData);
// One shown string handed to the text-run procedure: the whole string of
// a Tj, ' or " (fromArray 0, offsets 0), or each non-empty string of a TJ
// array with the offset of its first character among the array's
// characters and its origin's offset (user space) from the item's start
// point. length is the full length; in TJ strings tabs and line ends the
// font cannot show are blanked. bytes live only during the call.
struct PDFontRec;
typedef struct PDTextRun {
  struct PDFontRec *font;
  QSInt16 fromArray;
  QSUns16 item;  // the text item's position in the item store
  const unsigned char *bytes;
  QSInt16 length;
  QSInt16 charOffset;
  QSFixed offsetX, offsetY;
} PDTextRun;
// False stops the run's text (the machine's stopped flag).
typedef QSBool(QSCALL *PDTextRunProc)(PDContentMachine machine, const PDTextRun *run, void *clientData);
// Called with an element key (6 q, 7 Q, ...); false stops the run.
typedef QSBool(QSCALL *PDContentElementProc)(PDContentMachine machine, QSInt32 key, QSInt32 a, QSInt32 b,
                                             void *clientData);

#ifdef __cplusplus
extern "C" {
#endif

// Module start-up and shut-down: the operator table and the cached colour
// space names. Start-up does nothing when the module is up.
void PDContentModuleInit(void);
void PDContentModuleTerm(void);

// The action slot of an operator row (1-80); answers the previous action.
// A row without an action is stepped over at replay. Rows outside 1-80
// raise QSErrBadParm.
PDContentActionProc PDContentSetAction(QSInt16 row, PDContentActionProc action);
PDContentActionProc PDContentGetAction(QSInt16 row);
// The row of an operator name, 0 when none.
QSInt16 PDContentOperatorLookup(const char *name, QSInt32 length);
const char *PDContentOperatorName(QSInt16 row);

// ---- Machines ----
// With a graphics-state stack of one entry when withStack is set.
PDContentMachine PDContentMachineCreate(QSBool withStack);
PDContentMachine PDContentMachineNew(LymDoc doc, QSInt32 docValue, void *fontTable, LymObj content, LymObj resources,
                                     QSBool withStack);
// Resources null and content a dictionary: looked up in it, then up Parent.
void PDContentMachineBind(PDContentMachine m, LymDoc doc, QSInt32 docValue, void *fontTable, LymObj content,
                          LymObj resources);
void PDContentMachineRebind(PDContentMachine m, LymDoc doc, QSInt32 docValue, void *fontTable, LymObj content,
                            LymObj resources);
// port and renderer may be null (the run does not draw); null rectangles
// and matrix take their defaults. timeSlice in ticks, 0 for none.
void PDContentMachineSetup(PDContentMachine m, QSFile file, PDContentQueryProc cancel, void *cancelData,
                           PDContentQueryProc yield, void *yieldData, void *port, void *renderer, QSInt32 value,
                           const QSDevRect *media, const QSDevRect *crop, const QSFixedMatrix *matrix, QSFixed scale,
                           QSUns32 timeSlice, QSUns16 options);
void PDContentMachineSetErrorProc(PDContentMachine m, PDContentErrorProc proc, void *clientData);
void PDContentMachineSetStopElement(PDContentMachine m, QSInt32 index, QSInt32 clientValue);
// Records and replays; see the run states. Raises the run's first error
// after cleaning up.
void PDContentMachineRun(PDContentMachine m, const QSFixedRect *update);
void PDContentMachineReset(PDContentMachine m);
PDContentMachine PDContentMachineCopy(PDContentMachine source, QSBool shareResources);
void PDContentMachineCopyState(PDContentMachine dest, PDContentMachine source, QSBool shareResources);
void PDContentMachineBeginNested(PDContentMachine nested, PDContentMachine parent);
void PDContentMachineEndNested(PDContentMachine nested, PDContentMachine parent);
void PDContentMachineFree(PDContentMachine m);
void PDContentMachineReportError(PDContentMachine m, QSErrorCode code, const char *text);
QSBool PDContentMachineCheckCancel(PDContentMachine m, QSBool force);
QSBool PDContentMachineCheckYield(PDContentMachine m);
QSBool PDContentMachineIsSlowFile(PDContentMachine m);
void PDContentMachineSetContinuation(PDContentMachine m, PDContentContinuationProc proc, QSInt32 id, void *clientData,
                                     PDContentContinuationProc cleanup);

// Run states: new (or reset), running, the replay caught up with the
// complete recording, done (nothing runs until a reset).
enum { PDRunStateNew = 0, PDRunStateRunning = 1, PDRunStateCaughtUp = 2, PDRunStateDone = 3 };
QSInt16 PDContentMachineGetRunState(PDContentMachine m);
// Content states: not opened, recording, recording complete.
enum { PDContentNotOpened = 0, PDContentRecording = 1, PDContentRecorded = 2 };
QSInt16 PDContentMachineGetContentState(PDContentMachine m);
QSInt16 PDContentMachineGetPlaySwitches(PDContentMachine m);
QSBool PDContentMachineWasCancelled(PDContentMachine m);

// ---- Reading recorded operands inside an action ----
QSInt16 PDContentMachineRead16(PDContentMachine m);
QSInt32 PDContentMachineRead32(PDContentMachine m);
// An entry of the current item or string chunk by its recorded offset;
// null when the offset lies outside the chunk.
void *PDContentMachineItemAt(PDContentMachine m, QSUns16 offset, QSUns16 size);
// A recorded string: its bytes and length; null when outside the chunk.
const unsigned char *PDContentMachineStringAt(PDContentMachine m, QSUns16 offset, QSUns16 *length);

// ---- Token reading for plug-ins (slots of the "PDModel" table) ----
typedef struct PDContentToken {
  QSInt32 first;     // not touched
  QSInt32 type;      // 0 end, 1 integer, 2 number, 4 name or keyword, 5 string
  QSInt32 reserved;  // set to 0
  QSInt32 value;     // integer, or the 16.16 number
  char text[256];    // zero-terminated, cut to 255 bytes
  QSInt32 length;    // full length of the text
} PDContentToken;

// Receives pieces of a long string or of inline-image data; false stops
// the delivery of image data.
typedef QSBool(QSCALL *PDContentChunkProc)(const void *piece, QSInt32 length, void *clientData);

// Answers the stream bytes consumed. flags bit 0: skip comments.
QSInt32 QSCALL PDContentStmReadToken(QSStream stream, QSInt32 flags, PDContentChunkProc proc, void *clientData,
                                     PDContentToken *token);
// stream stands after BI. Answers the stream bytes consumed.
QSInt32 QSCALL PDContentStmReadInlineImage(QSStream stream, QSInt32 reserved, LymDoc doc, LymObj resources,
                                           PDContentChunkProc proc, void *clientData, QSInt32 *dataStart,
                                           QSInt32 *dataEnd, LymObj *dict);

#ifdef __cplusplus
}

// The one rule for an error met while doing one thing of many (drawing an
// image, a form, a font; in the viewer, a step it can do without): it goes
// on to the caller when passing the thing over cannot leave the result
// right (memory could not be had, the file failed or its data have not
// come, the content machine was entered again); any other error is the
// thing's own and may be passed over.
bool PDContentErrorGoesOn(QSErrorCode err);
#endif

#endif
