// Text elements: runs of single-byte codes, each with its font, graphics
// state, text state and matrix; measured, split and edited by run or by
// character.
#ifndef PDE_TEXT_H
#define PDE_TEXT_H

#include "pde_element.h"
#include "qs_fixed.h"
#include "qs_types.h"

// How an operation addresses the text.
enum PDETextFlag {
  kPDETextRun = 1,        // the index is a run's
  kPDETextChar = 2,       // the index is a character's over the element
  kPDETextPageSpace = 4,  // an advance transformed by the run's matrix
  kPDETextFontBox = 8     // quad edges from the font's box
};

// Which values a text state sets.
enum PDETextStateFlag { kPDETextCharSpacingSet = 1, kPDETextWordSpacingSet = 2, kPDETextRenderModeSet = 4 };

typedef struct PDETextState {
  QSUns32 flags;
  QSFixed charSpacing;  // after every code
  QSFixed wordSpacing;  // after every code 32
  QSInt32 renderMode;   // 0-7
} PDETextState;

typedef struct PDETextRec {
  PDEElementRec elem;  // matrix and graphics state unused: they are the runs'
  PDEPtrList runs;     // owned run records
} PDETextRec;

#ifdef __cplusplus
extern "C" {
#endif

// Served through "PageCraftRead".
QSInt32 QSCALL PDETextGetNumChars(PDEText text);
QSInt32 QSCALL PDETextGetNumRuns(PDEText text);
QSInt32 QSCALL PDETextRunGetCharOffset(PDEText text, QSInt32 run);
QSInt32 QSCALL PDETextGetRunForChar(PDEText text, QSInt32 ch);
QSInt32 QSCALL PDETextRunGetNumChars(PDEText text, QSInt32 run);
void QSCALL PDETextGetBBox(PDEText text, QSUns32 flags, QSInt32 index, QSFixedRect *box);
void QSCALL PDETextGetGState(PDEText text, QSUns32 flags, QSInt32 index, void *buffer, QSInt32 size);
void QSCALL PDETextGetTextState(PDEText text, QSUns32 flags, QSInt32 index, void *buffer, QSInt32 size);
PDEFont QSCALL PDETextGetFont(PDEText text, QSUns32 flags, QSInt32 index);  // not acquired
void QSCALL PDETextGetMatrix(PDEText text, QSUns32 flags, QSInt32 index, QSFixedMatrix *matrix);
void QSCALL PDETextGetStrokeMatrix(PDEText text, QSUns32 flags, QSInt32 index, QSFixedMatrix *matrix);
void QSCALL PDETextGetAdvanceWidth(PDEText text, QSUns32 flags, QSInt32 index, QSFixedPoint *advance);
QSInt32 QSCALL PDETextGetText(PDEText text, QSUns32 flags, QSInt32 index, unsigned char *buffer);
void QSCALL PDETextGetQuad(PDEText text, QSUns32 flags, QSInt32 index, QSFixedPoint quad[4]);

// Served through "PageCraftWrite".
void QSCALL PDETextRunSetGState(PDEText text, QSInt32 run, const void *gstate, QSInt32 size);
void QSCALL PDETextRunSetTextState(PDEText text, QSInt32 run, const void *state, QSInt32 size);
void QSCALL PDETextRunSetFont(PDEText text, QSInt32 run, PDEFont font);
void QSCALL PDETextRunSetMatrix(PDEText text, QSInt32 run, const QSFixedMatrix *matrix);
void QSCALL PDETextRunSetStrokeMatrix(PDEText text, QSInt32 run, const QSFixedMatrix *matrix);
void QSCALL PDETextAdd(PDEText text, QSUns32 flags, QSInt32 index, const unsigned char *codes, QSInt32 count,
                       PDEFont font, const void *gstate, QSInt32 gstateSize, const void *state, QSInt32 stateSize,
                       const QSFixedMatrix *textMatrix, const QSFixedMatrix *strokeMatrix);
void QSCALL PDETextRemove(PDEText text, QSUns32 flags, QSInt32 index, QSInt32 count);
PDEText QSCALL PDETextCreate(void);
void QSCALL PDETextSplitRunAt(PDEText text, QSInt32 ch);
void QSCALL PDETextReplaceChars(PDEText text, QSUns32 flags, QSInt32 index, const unsigned char *codes, QSInt32 count);

#ifdef __cplusplus
}
#endif

// The ExtGState of the run's graphics state, not acquired; null when none.
PDEExtGState PDETextGetExtGState(PDEText text, QSUns32 flags, QSInt32 index);

#endif
