// Internals of page content: the machine record, the display list's chunks
// and positions, and the operator table rows.
#ifndef CONTENT_PRIV_H
#define CONTENT_PRIV_H

#include <cstring>

#include "lym_parse.h"
#include "pd_content.h"
#include "pd_resource_context.h"
#include "qs_bytearray.h"
#include "qs_containers.h"

// ---- Operator table ----
typedef void (*PDContentCheckProc)(PDContentMachine m);

// clang-format off
#define PD_CHECK_FAMILIES(X) \
  X(Generic) X(PathSegment) X(Paint) X(Clip) X(Colour) X(PatternColour) X(TextShow) X(TextArray) \
  X(ArrayOpen) X(ArrayClose) X(Dash) X(Flatness) X(MiterLimit) X(LineWidth) X(String) X(CompatOpen) \
  X(CompatClose) X(Ignored) X(InlineImage) X(None)
// clang-format on
#define PD_FAMILY_ENUM(f) PDFamily##f,
enum PDCheckFamily { PD_CHECK_FAMILIES(PD_FAMILY_ENUM) };
#undef PD_FAMILY_ENUM

struct PDContentOperator {
  const char *name;
  const char *signature;  // null for none
  QSInt32 count;
  PDContentCheckProc check;
  PDContentActionProc action;
  QSInt16 index;
  QSInt16 next;
  QSUns16 paintFlags;
  QSUns16 family;
};

// The row, or none for 0 and rows past the table.
const PDContentOperator *PDContentOperatorRow(QSInt16 row);
// The length of the longest operand signature (6).
QSInt32 PDContentLongestSignature();
QSUns16 PDContentNameHash(const char *name, QSInt32 length);

// ---- Display list ----
enum { PDChunkCode = 1, PDChunkString = 2, PDChunkItem = 3, PDChunkRecord = 4 };
enum { PDStreamCode = 0, PDStreamString = 1, PDStreamItem = 2, PDStreamRecord = 3 };

struct PDChunk {
  QSArray bytes;
  QSUns16 kind;
  QSUns16 id;  // byte offset of its pointer in the chunk table
};

// Chunk identity in the high 16 bits, byte offset in the low 16.
typedef QSUns32 PDDLPosition;
#define PDDLPositionNone 0xFFFFFFFFu
inline PDDLPosition PDDisplayListPosition(QSUns16 id, QSUns16 offset) { return ((QSUns32)id << 16) | offset; }

struct PDDLPositions {
  PDDLPosition p[4];
};

// The path record of the path item at offset: its paint flags and device
// box; and its segments in order, each to f(row, operands, data) until f
// answers false. False when the record cannot be read.
bool PDPathItemRead(PDContentMachine m, QSUns16 offset, QSUns16 *flags, QSDevRect *box);
bool PDPathItemEachSegment(PDContentMachine m, QSUns16 offset, bool (*f)(QSInt16 row, const QSFixed *v, void *data),
                           void *data);

// ---- Graphics-state stack ----
// The colour of a state as the port takes it (eight words).
struct PDStateColor {
  const char *colorant;
  QSFixed tint;
  QSInt32 model;
  QSInt32 calibrated;
  QSFixed c[4];
};

struct PDGState {
  QSFixedMatrix ctm;
  QSDevRect clip;
  QSDevRect update;
  QSInt16 formDepth;
  QSFixedMatrix textLineMatrix;
  QSFixedMatrix textMatrix;
  QSInt16 textMatrixStale;
  QSFixed leading, charSpacing, wordSpacing, horizScale, rise;
  QSInt16 renderMode, textDepth, textClipPending;
  QSFixed pointX, pointY;
  QSInt16 pointMoved;
  LymObj fillSpace;
  QSAtom fillFamily;
  PDStateColor fillColor;
  QSAtom fillPattern;
  LymObj strokeSpace;
  QSAtom strokeFamily;
  PDStateColor strokeColor;
  QSAtom strokePattern;
  QSAtom intent;
  QSInt16 font;
  QSFixed fontSize;
  QSFixed lineWidth;
  QSFixed flatness;
  QSInt16 lineJoin, lineCap;
  QSFixed miterLimit;
  QSFixed dashPhase;
  QSInt16 dashCount;
  QSFixed dash[11];
  QSInt16 clipSerial;
  QSInt16 glyphBoxDeclared;
  QSInt16 strokeAdjust;
  QSInt16 overprint;
};

// Run modes, from the run options: the first draws no XObjects, the
// second only what meets the boxes of the XObjects drawn so far in the run
// (the update list).
enum { PDRunModeAll = 0, PDRunModeNoXObjects = 1, PDRunModeUpdates = 2 };
// The background erase of a drawing run: none asked, pending until the
// first thing is drawn, done.
enum { PDEraseNone = 0, PDErasePending = 1, PDEraseDone = 2 };

// Runs of machines nested inside each other's replays stop here, well
// before the native stack would.
#define PDContentMaxNesting 28

struct PDContentMachineRec {
  LymDoc doc;
  LymObj content;
  void *fontTable;
  QSFile file;
  PDContentQueryProc cancelProc;
  void *cancelData;
  PDContentQueryProc yieldProc;
  void *yieldData;
  PDContentErrorProc errorProc;
  void *errorData;
  void *port;
  void *renderer;
  QSInt32 runValue;
  QSDevRect media, crop;
  QSFixedMatrix matrix;
  QSFixed scale;

  QSInt16 copy;
  QSInt16 skipBadOperators;  // an operand error with an error proc loses its operator only
  QSInt16 cancelled, stopped, fontUsage, keepList, blackOnly, portError, eraseState;
  QSInt16 calibratedColour;  // cached at run start: calibrated spaces go to the port
  QSUns16 options;
  QSInt32 docValue;
  QSUns32 timeSlice;
  QSUns32 deadline;
  QSInt16 slowFile;
  PDTextRunProc textRunProc;
  PDContentElementProc elementProc;
  void *procData;

  LymObj resources;
  PDResourceContext resourceContext;  // in force: the own one, or the parent's while borrowed
  PDResourceContext ownContext;       // made by each binding to own Resources
  QSInt16 resourcesBorrowed;
  // The device-space defaults of the resource context (null objects: none).
  LymObj defaultGray, defaultRGB;

  // Content cursor.
  LymObj contents;
  LymObj stream;
  QSInt32 nextStream;
  QSInt32 streamCount;
  QSStream open;
  QSInt32 tokensRead;
  QSInt16 restart;
  QSInt16 row;

  QSArray operands;
  QSInt32 pathPos;       // -1: no open path
  QSInt32 firstSegment;  // -1: none
  QSInt16 compatDepth;
  QSInt16 contentState;
  QSInt16 complete;
  QSInt16 interruptible;
  QSInt16 playSwitches;
  uint8_t errorBits;
  QSUns16 unknownCount;
  QSInt16 runMode;
  QSInt16 imageCount;
  QSArray updateList;
  QSInt16 stopAtElement;
  QSInt32 stopIndex;
  QSInt16 elementCounters[2];
  QSInt32 xobjectCount;  // XObjects met while a stop element is set
  QSArray xobjectIndex;  // XObject names resolved into the record stream
  QSInt32 clientValue;

  PDContentContinuationProc contProc;
  QSInt32 contId;
  void *contData;
  PDContentContinuationProc contCleanup;
  // The continuation holds a save open on the port; a run that ends
  // cancelled or failed restores it, and the continuation saves again
  // when it resumes.
  QSInt16 contSaveOpen;

  QSDevRect damage;
  QSByteStore byteStore;
  QSPtrList ownedBlocks;

  PDGState *gstate;
  QSArray gstack;  // shared with the parent while nested
  QSArray ownStack;
  QSInt32 savedDepth;
  QSInt32 nesting;  // depth of machines nested inside this one's parent chain

  QSInt16 runState;
  QSInt16 completedRuns;
  QSInt16 replayGuard;
  QSInt16 purged;

  // Display list.
  QSArray chunkTable;  // of PDChunk *
  PDDLPositions start, recordedEnd, replay;
  PDDLPosition codePos;
  const unsigned char *cursor;
  PDChunk *current[4];
  QSInt16 purgeRegistered;

  // Text: the display thresholds cached at run start (16.16 pixels; 0
  // off), the characters shown, and the clip runs waiting for ET.
  QSFixed greekThreshold;
  QSFixed antialias;
  QSInt32 shownChars;
  QSArray textClipRuns;  // of PDTextClipRun (text_draw.cpp)
  QSInt32 textClipBytes;
  QSFixed glyphMetrics[6];  // the operands of the last d0 or d1, for the element procedure

  // Long strings collected from the tokenizer's pieces.
  unsigned char *longString;
  QSInt32 longLength;
};

// Operand stack entries.
struct PDOperand {
  QSInt32 value;
  QSUns16 tag;
  QSUns16 spare;
};

inline QSInt32 PDOperandCount(PDContentMachine m) { return m->operands->count / 8; }
inline PDOperand *PDOperandAt(PDContentMachine m, QSInt32 i) {
  return reinterpret_cast<PDOperand *>(static_cast<char *>(m->operands->data) + (size_t)i * 8);
}
void PDOperandPush(PDContentMachine m, QSInt32 value, QSUns16 tag);
inline void PDOperandsClear(PDContentMachine m) { m->operands->count = 0; }
inline void PDOperandsCut(PDContentMachine m, QSInt32 n) { m->operands->count = (QSUns16)(n * 8); }

// Display list steps.
QSArray PDChunkBytes(PDContentMachine m, int stream);
void PDDisplayListCreate(PDContentMachine m, bool setReplay);
void PDDisplayListDiscard(PDContentMachine m, bool full);
void PDDisplayListDestroyChunks(PDContentMachine m);
void PDDisplayListLoadPositions(PDContentMachine m, PDDLPositions *positions);
void PDDisplayListStorePositions(PDContentMachine m, PDDLPositions *out);
bool PDDisplayListNeedsSwitch(PDContentMachine m);
void PDDisplayListSwitchChunks(PDContentMachine m);
void PDDisplayListReplay(PDContentMachine m, PDDLPositions *positions, QSInt16 playSwitches, bool interruptible);
void PDDisplayListCompact(PDContentMachine m);
PDChunk *PDChunkByIdentity(PDContentMachine m, QSUns16 id);
// The recorded size of the operands of a row whose bytes start at p;
// avail is the number of bytes readable there. -1 when they do not fit.
QSInt32 PDRecordedOperandSize(QSInt16 row, const unsigned char *p, QSInt32 avail);

// Recording helpers used by the checks.
inline QSArray PDCode(PDContentMachine m) { return m->current[PDStreamCode]->bytes; }
inline QSArray PDItems(PDContentMachine m) { return m->current[PDStreamItem]->bytes; }
inline QSArray PDStrings(PDContentMachine m) { return m->current[PDStreamString]->bytes; }
void PDRecord16(PDContentMachine m, QSInt32 value);
void PDRecord32(PDContentMachine m, QSInt32 value);

// Checks and machine steps.
void PDContentCheckPaintWith(PDContentMachine m, QSUns16 flags);
void PDContentMachineFinishRecording(PDContentMachine m, bool discard, bool compact);
QSErrorCode PDContentMachineRecordBatch(PDContentMachine m, bool compact);
// Opens the content's first stream (none for an empty content).
void PDContentMachineOpenContent(PDContentMachine m);
void PDGStateTruncate(PDContentMachine m);
// At the end of a run: restores the port for each state left open, then truncates.
void PDGStateEndRun(PDContentMachine m);
void PDGStateStartRun(PDContentMachine m, const QSDevRect *update);
// Fills the current entry with the reset values.
void PDGStateReset(PDContentMachine m);
PDGState *PDGStateTop(QSArray stack);
// Pushes a copy of the top state; a stack already holding the limit raises
// 0x40000004 (the same depth on every build, whatever a state's size).
constexpr QSUns16 PDGStateStackLimit = 168;
void PDGStatePush(QSArray stack);
// The default action of a row (the state operators), or none.
PDContentActionProc PDContentDefaultAction(QSInt16 row);
void PDContentMachineResetContinuation(PDContentMachine m);
// Ends what a run left (its graphics states, element counts, the stop at an
// element and the continuation), the recording kept.
void PDContentMachineResetRun(PDContentMachine m);
void PDContentMachineCloseStream(PDContentMachine m);
// Opens a content stream decoded; tests replace it to feed data piecemeal.
typedef QSStream (*PDContentStreamOpener)(LymObj stream);
PDContentStreamOpener PDContentSetStreamOpener(PDContentStreamOpener opener);
QSStream PDContentOpenStream(LymObj stream);

// Inline images: reads the dictionary after BI, the data and EI. With a
// chunk procedure the data go to it in pieces of at most 512 bytes.
struct PDInlineImageInfo {
  LymObj dict;
  QSInt32 width, height, bpc, components;
  QSInt32 dataStart, dataEnd;
  QSUns32 length;  // expected bytes of data
  QSUns32 got;
};
void PDInlineImageRead(QSStream s, LymDoc doc, LymObj resources, PDContentChunkProc proc, void *clientData,
                       PDInlineImageInfo *info, PDContentMachine warnTo);

// Whether the device box meets a box of the run's update list (false
// without a list).
bool PDContentHitsUpdateList(PDContentMachine m, const QSDevRect &box);
// Background erase: paints the update rectangle white when the erase is
// still pending on a drawing run into a rendering port.
void PDContentEraseIfPending(PDContentMachine m);
// The display-list purge of a running machine (client data: the machine).
QSBool QSCALL PDContentMachinePurgeChunks(QSInt32 amount, void *clientData);

// ---- Nested runs: forms and Type 3 glyphs ----
// The nested machine shares the parent's state stack while this lives
// (PDContentMachineBeginNested). End() ends the nesting (0x2007000B when
// the run left the stack unbalanced); left otherwise, as by a raise, it
// takes the parent's states back to where they were.
class PDNestedStates {
 public:
  PDNestedStates(PDContentMachine nested, PDContentMachine parent);
  ~PDNestedStates();
  void End();
  PDNestedStates(const PDNestedStates &) = delete;
  PDNestedStates &operator=(const PDNestedStates &) = delete;

 private:
  PDContentMachine nested_, parent_;
  bool open_ = false;
};

// A save on the port around a nested run (nothing without a port). The
// port goes back to where it was however the run ends: to its save depth
// where the port keeps one, else once for the save and once for each
// state the nested machine left open. Declare it after the run's
// PDNestedStates, so that it is undone first, while the run is nested.
// Close() first raises 0x2007000B when the run restored more than it saved.
class PDNestedSave {
 public:
  PDNestedSave(struct GPort *port, PDContentMachine nested);
  ~PDNestedSave() { Restore(); }
  void Close();
  PDNestedSave(const PDNestedSave &) = delete;
  PDNestedSave &operator=(const PDNestedSave &) = delete;

 private:
  void Restore();
  struct GPort *port_;
  PDContentMachine nested_;
  QSInt32 depth_ = 0;
  bool saved_ = false;
};

// ---- Errors met while drawing one thing ----
// An error that drawing one thing of a content raised (an image, a form, a
// font, a colour, a glyph) follows PDContentErrorGoesOn (pd_content.h):
// the thing's own errors are drawn past, reported as a warning, the thing
// skipped or replaced, the page going on.
// Raises err when it goes on; otherwise reports `warning` (err itself when
// 0) with text through PDContentMachineReportError, which raises it when
// the machine has no error procedure, and returns.
void PDContentDrawPast(PDContentMachine m, QSErrorCode err, QSErrorCode warning = 0, const char *text = nullptr);

// Nesting depth of runs in progress (all machines).
extern QSInt32 gPDContentRunDepth;
// The renderer of runs drawn without one: paths and images, no text.
extern int gPDNoGlyphRenderer;
// Module state.
LymObj PDContentCachedName(int which);
extern QSUns32 gPDLastCancelTick;

#endif
