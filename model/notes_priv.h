// The note summary's text layout, shared with the tests of the converter.
#ifndef NOTES_PRIV_H
#define NOTES_PRIV_H

#include "pd_textflow.h"

// The summary's line end: a carriage return.
inline constexpr char kSummaryEol[] = "\r";

// A text-flow converter with the summary's layout: three styles (0
// Helvetica, 1 Helvetica-Bold, 2 Helvetica-Oblique) at 10 points on 12,
// margins 90 left and 72 on the other sides, a tab written as two spaces,
// the codes of PDFDocEncoding. Null texts are written empty.
PDTextFlow PDNoteSummaryFlowNew(void *readData, PDTextFlowReadProc read, void *writeData, PDSeqWriteProc write,
                                QSFixed width, QSFixed height, const char *creator, const char *author,
                                const char *creationDate, PDCancelProc cancel, void *cancelData);

#endif
