// The content-stream parser: tokens of a page's or form's content streams
// through the host's reader, an operand stack, operators found by atom,
// inline dictionaries and images, and the graphics and text state tracked
// through q and Q. Element building hooks in through PDEParseBuildProcs.
#ifndef PDE_PARSE_H
#define PDE_PARSE_H

#include "lym_obj.h"
#include "pde_element.h"
#include "pde_gstate.h"
#include "pde_kit.h"
#include "pde_object.h"
#include "pde_text.h"  // text-state flags
#include "qs_fixed.h"
#include "qs_stream.h"

// Operand types.
enum PDEOperandType {
  kPDEOperandInt = 1,
  kPDEOperandReal = 2,  // 16.16
  kPDEOperandBool = 3,
  kPDEOperandName = 4,  // names with their "/", and the marks "[" and "]"
  kPDEOperandString = 5,
  kPDEOperandDict = 6,
  kPDEOperandNull = 7
};

#define PDEOperandInlineSize 20

// A matrix at double precision, [a b c d h v] as QSFixedMatrix.
typedef struct PDEParseMatrix {
  double a, b, c, d, h, v;
} PDEParseMatrix;

typedef struct PDEOperand {
  QSInt32 type;
  QSInt32 value;  // integer, 16.16 or boolean (0 or 1)
  char *data;     // name text (zero-terminated), mark text or string bytes; null for numbers
  char inlineBuf[PDEOperandInlineSize];
  QSInt32 length;  // string bytes, or name length without the terminator
  QSInt32 owned;   // data is a heap block of the stack
  LymObj object;   // type 6: the dictionary (a direct object of the scratch document)
  double number;   // types 1 and 2: the number as written
} PDEOperand;

typedef struct PDEOperandStack {
  QSInt32 count;
  QSInt32 capacity;
  PDEOperand *items;
} PDEOperandStack;

// Pending clip of the current path.
enum { kPDEClipNone = 0, kPDEClipNonZero = 2, kPDEClipEvenOdd = 4 };

typedef struct PDEParseGState {
  QSFixedMatrix ctm;
  PDEGraphicState gs;
  PDEClip clip;         // counted reference
  PDEObject clipText;   // counted reference or null: text shown in a clipping mode since BT
  QSInt32 pendingClip;  // kPDEClip*
  QSInt16 clipOwned;    // the clip is this record's alone
  QSFixedMatrix lineMatrix;
  QSFixedMatrix renderCache;  // linear part of the rendering matrix, without the CTM
  QSFixed textX, textY;
  QSFixed horizScale;  // 1.0 = 100 %
  QSFixed rise;
  QSFixed leading;  // negated: what T* adds to y
  QSFixed wordSpacing;
  QSFixed charSpacing;
  QSFixed fontSize;
  QSInt32 renderMode;
  QSUns32 textFlags;
  QSInt16 positionMoved;
  QSInt16 matrixStale;
  QSInt32 fontName;  // atom of the Tf name; -1 none
  // The matrices and the numbers they are made of, composed from the
  // operands as written; the 16.16 fields above are these rounded.
  PDEParseMatrix exactCtm, exactLine, exactRender;
  double exactX, exactY, exactHorizScale, exactRise, exactLeading, exactFontSize;
} PDEParseGState;

typedef struct PDEParseFont {
  LymObj dict;
  QSAtom name;
} PDEParseFont;

typedef struct PDEContentParser PDEContentParser;

// What element building does with the operators that make elements. The
// parser checks and pops their operands first; a null procedure leaves
// the operator without effect. The current state is parser->gstate.
typedef struct PDEParseBuildProcs {
  // Tj, ', ": the string; TJ: the items between its marks (strings and
  // numbers) in operand order. " has set word and character spacing.
  void (*showText)(PDEContentParser *parser, const char *op, const PDEOperand *items, QSInt32 count);
  // m l c v y re h with their numbers in operand order.
  void (*pathOp)(PDEContentParser *parser, const char *op, const QSFixed *values, QSInt32 count);
  // S s f F f* B B* b b* n; clip is the pending clip, cleared after.
  void (*paint)(PDEContentParser *parser, const char *op, QSInt32 clip);
  // Do with the name's atom (its "/" skipped).
  void (*xobject)(PDEContentParser *parser, QSAtom name);
  // BMC, BDC, EMC, MP, DP: the tag's atom (QSAtomNull for EMC) and, for
  // BDC and DP, the properties operand (a name or a dictionary).
  void (*marked)(PDEContentParser *parser, const char *op, QSAtom tag, const PDEOperand *properties);
  // d0 (2 numbers) and d1 (6).
  void (*glyphMetrics)(PDEContentParser *parser, const char *op, const QSFixed *values, QSInt32 count);
  // An inline image: its dictionary (a direct object of the contents'
  // document, destroyed after the call) and its data.
  void (*inlineImage)(PDEContentParser *parser, LymObj dict, const unsigned char *data, QSInt32 length);
  // Operators the parser does not know (sh, anything else), with their
  // operands still on the stack.
  void (*other)(PDEContentParser *parser, const char *op);
  // Every operator (and BI) as it is read, before it runs.
  void (*trace)(PDEContentParser *parser, const char *op);
  void *clientData;
} PDEParseBuildProcs;

struct PDEContentParser {
  PDEContent content;  // receives new elements
  QSStream stream;     // open stream or null
  QSInt32 streamIndex;
  QSInt32 streamCount;  // -1 a single stream, else the array's length
  LymObj contents;
  LymObj resources;  // the null object when none
  PDEPtrList contentStack;
  PDEOperandStack operands;
  PDEPtrList gstateStack;  // PDEParseGState records; current on top
  PDEParseGState *gstate;
  QSInt32 pathLength, pathCapacity;
  void *pathData;
  PDEArray fonts;  // PDEParseFont
  PDEObject currentText;
  PDEObject currentFont;
  QSInt32 lastKind;  // 0 other, 1 clip added, 3 text shown
  const PDEParseBuildProcs *build;
  // The operands of the path operator being handed over, as written; and
  // the current path's operands as written, beside pathData (element
  // building keeps them to tell whether 16.16 holds the path).
  double pathOperands[6];
  double *pathExact;
  QSInt32 pathExactCount, pathExactCapacity;
};

// Limits against hostile streams.
#define PDEParseMaxOperands 65536
#define PDEParseMaxSaveDepth 4096
// Marked-content sequences open at once. Writing, releasing and walking a
// content recurse into each container, taking a handler frame (of the
// host's fixed stack) and some machine stack a level: a depth every walk
// can take at once, with room left for the host and the plug-ins calling
// from on top of it. Deeper content raises PDEErrLimit.
#define PDEParseMaxMarkedDepth 64

// Parses the contents object (a stream, an array of streams, or anything
// else: nothing) into the content. Errors end the parse and are raised.
void PDEParseContent(PDEContent content, LymObj contents, LymObj resources);
// The same with the element-building procedures given (null: none).
void PDEParseContentWith(PDEContent content, LymObj contents, LymObj resources, const PDEParseBuildProcs *build);
// Installs the parser as the content object's and the building procedures
// that PDEParseContent uses (null: none).
void PDEParseInstall(const PDEParseBuildProcs *build);
// Builds the operator table when it does not exist (start-up).
void PDEParseBuildOperators(void);
// Frees the operator table and the host callbacks (shut-down).
void PDEParseDestroyOperators(void);
// Whether the operator table exists.
QSBool PDEParseHasOperators(void);

// Operand access for handlers (an empty stack raises 0x40000003).
QSFixed PDEParsePopNumber(PDEContentParser *parser);
QSInt32 PDEParsePopInt(PDEContentParser *parser);
QSAtom PDEParsePopName(PDEContentParser *parser, QSBool stripSlash);
void PDEParsePopNumbers(PDEContentParser *parser, QSFixed *values, QSInt32 count);  // operand order
void PDEParsePopMatrix(PDEContentParser *parser, QSFixedMatrix *m);
// The same as written.
double PDEParsePopReal(PDEContentParser *parser);
void PDEParsePopRealMatrix(PDEContentParser *parser, PDEParseMatrix *m);
PDEOperand *PDEParseOperandAt(PDEContentParser *parser, QSInt32 index);  // from the bottom
// Drops the top item.
void PDEParsePop(PDEContentParser *parser);

// Graphics and text state.
PDEParseGState *PDEParseGStateNew(void);      // the initial record
void PDEParseGStateFree(PDEParseGState *gs);  // releases what it holds
PDEParseGState *PDEParseGStateCopy(const PDEParseGState *gs);
// The clip made this record's own (copied when shared).
void PDEParseMakeClipPrivate(PDEParseGState *gs);
// The text rendering matrix, without the CTM.
void PDEParseRenderMatrix(PDEParseGState *gs, QSFixedMatrix *out);
void PDEParseRenderMatrixExact(PDEParseGState *gs, PDEParseMatrix *out);

// Double matrices: the nearest 16.16 (saturated), identity, and
// out := inner applied first, then outer.
QSFixed PDEParseFixedOf(double v);
void PDEParseMatrixToFixed(const PDEParseMatrix *m, QSFixedMatrix *out);
void PDEParseMatrixSetIdentity(PDEParseMatrix *m);
void PDEParseMatrixConcat(PDEParseMatrix *out, const PDEParseMatrix *outer, const PDEParseMatrix *inner);

// An operator's handler and the table rows of the state operators.
typedef void (*PDEParseOpProc)(PDEContentParser *parser, const char *op);
typedef struct PDEParseOpEntry {
  const char *text;
  PDEParseOpProc proc;
} PDEParseOpEntry;
extern const PDEParseOpEntry kPDEParseStateOps[];
extern const QSInt32 kPDEParseStateOpCount;

#endif
