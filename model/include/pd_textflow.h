// The text-flow converter: plain-text paragraphs, with optional style and
// layout records between them, laid out line by line in fixed text styles
// and written as a new PDF file through the sequential writer.
//
// Input: paragraphs each ended by the line end (its first character; a
// second character right after it is skipped). With more than one style a
// paragraph of more than 4 bytes whose first byte is 0 is a control record:
// the 32-bit kind and its 32-bit operands follow, least significant byte
// first (PDTextFlowControl).
//
// Every bad argument or record, and every failure of the sequential writer,
// raises QSErrFailed; the cancel procedure answering true raises
// PDErrCancelled. The file written so far is then incomplete and the caller
// removes it.
#ifndef PD_TEXTFLOW_H
#define PD_TEXTFLOW_H

#include "pd_seqwriter.h"

// Kinds of control records, with their operands.
enum {
  PDTextFlowStyle = 0,  // style index, double-byte flag
  PDTextFlowSpace = 1,  // amount (16.16, not negative)
  PDTextFlowRule = 2    // line width (16.16, not negative), vertical offset (16.16)
};

// Answers the bytes read, 0 at the end of the input.
typedef QSInt32(QSCALL *PDTextFlowReadProc)(void *clientData, void *buffer, QSInt32 count);

typedef struct PDTextFlowRec *PDTextFlow;

#ifdef __cplusplus
extern "C" {
#endif

// Each per-style argument is an array of styleCount entries. Margins, font
// sizes and leadings are 16.16: the left margin is the x of a line's start,
// the bottom margin the lowest baseline, the right margin is added to the
// width (a line's end), the top margin to the height (the start y). Widths
// tables hold 256 widths in units of 1/16384 em; glyph-name tables 256
// names with their leading slash (null or empty: none); code-to-variant
// tables 256 bytes; base-font tables one name for each variant. The tables
// are read while the converter is made; lineEnd and tabText are kept and
// must outlive it. Opens the sequential writer and writes the fonts.
PDTextFlow PDTextFlowNew(const char *lineEnd, void *readData, PDTextFlowReadProc read, void *writeData,
                         PDSeqWriteProc write, QSFixed width, QSFixed height, QSInt32 styleCount,
                         const QSFixed *leftMargins, const QSFixed *bottomMargins, const QSFixed *rightMargins,
                         const QSFixed *topMargins, const char *tabText, const QSUns16 *const *widths,
                         const char *const *const *glyphNames, const uint8_t *const *variantOf,
                         const QSInt32 *variantCounts, const char *const *const *baseFonts, const QSFixed *fontSizes,
                         const QSFixed *leadings, const char *creator, const char *author, const char *creationDate,
                         PDCancelProc cancel, void *cancelData);
// Reads all input and writes all pages.
void PDTextFlowRun(PDTextFlow flow);
// Closes the sequential writer (page tree, Catalog, cross-reference,
// trailer) and frees the converter, also when writing raises. Null is
// ignored.
void PDTextFlowDestroy(PDTextFlow flow);
// Frees the converter without finishing the file.
void PDTextFlowAbandon(PDTextFlow flow);

#ifdef __cplusplus
}
#endif

#endif
