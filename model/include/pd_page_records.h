// The page records of a document as page content sees them: the parsed
// content each record caches, its marks, its drawn area, and the walks over
// a document's records that the content purges make.
//
// None of these check the page handle: they are for page content, which
// holds the records it passes.
#ifndef PD_PAGE_RECORDS_H
#define PD_PAGE_RECORDS_H

#include "pd_page.h"

// Page flag bits that page content keeps in the record's flags.
#define PDPageContentUnreadable 0x01u  // shares the bit with a bad box
#define PDPageReportedUnknownOps 0x04u
#define PDPageReported1A 0x02u
#define PDPageReportedQInText 0x08u
// Set with 0x01 when the Contents could not be read (a bad box alone
// leaves it clear, so such a page still draws).
#define PDPageContentBad 0x100u

typedef struct PDPageContentState {
  void *content;        // the cached parsed content, or null
  QSInt32 clientValue;  // handed to the content at each acquire
  QSInt16 holdMark;     // set: purges leave the record alone
  QSInt16 secondMark;   // cleared by every content release
  QSInt16 lastDrawCancelled;
} PDPageContentState;

#ifdef __cplusplus
extern "C" {
#endif

PDPageContentState *PDPageGetContentState(PDPage page);
// Also for records of a document being torn down.
PDDoc PDPageRecordGetDoc(PDPage page);
QSUns32 PDPageRecordGetFlags(PDPage page);
QSInt32 PDPageRecordGetUseCount(PDPage page);
void PDPageSetFlags(PDPage page, QSUns32 flags);
// The marks box (the drawn area of the last complete draw, in default user
// space); null forgets it. Get answers false while it is not known.
void PDPageSetMarksBox(PDPage page, const QSFixedRect *box);
QSBool PDPageGetMarksBox(PDPage page, QSFixedRect *box);
// Raises or lowers the use count without touching the document's
// reference: keeps a purge from emptying a record being worked on.
void PDPageAdjustUseCount(PDPage page, QSInt32 delta);
// The record gives up its page (number -1, no dictionary) so that it can
// be reused; its content must have been released.
void PDPageEmptyRecord(PDPage page);

// Every page record of the document, in the document's order; records
// holding no page included.
QSInt32 PDDocGetNumPageRecords(PDDoc doc);
PDPage PDDocGetPageRecord(PDDoc doc, QSInt32 index);
// Remembers flags for a page number (added to those remembered before);
// a record read again for that number starts with them.
void PDDocMemoPageFlags(PDDoc doc, QSInt32 pageNum, QSUns32 flags);
// The document's once-only marks of content errors (bits 0x02, 0x04, 0x40).
QSUns32 *PDDocGetContentErrorMarks(PDDoc doc);
// The document's font table, or null.
void *PDDocGetFontTable(PDDoc doc);
// The document's cached word finder, or null.
void *PDDocGetWordFinderRecord(PDDoc doc);
// The document's object document, or null for none; also while the
// document is being torn down (its flush of decoded data comes after it
// has left the list of open documents).
LymDoc PDDocRecordGetLymDoc(PDDoc doc);

#ifdef __cplusplus
}
#endif

#endif
