// What a document read through byte ranges keeps of a linearized file: the
// numbers of its linearization dictionary, read at open, and the page and
// shared-object tables of its hint stream, read when first needed.
#ifndef LIN_HINTS_PRIV_H
#define LIN_HINTS_PRIV_H

#include <string>
#include <vector>

#include "pd_doc.h"
#include "qs_file.h"

// The linearization dictionary and the first-page cross-reference section,
// as found in the first 1024 bytes of a file.
struct PDLinParams {
  QSInt32 L = 0, N = 0, E = 0, P = 0, O = 0, T = 0;
  QSInt32 hintOffset = 0, hintLength = 0;
  QSInt32 firstXref = 0;  // position of the first-page cross-reference section
};

// Reads the linearization dictionary from the head of a file of
// `fileLength` bytes; false when the file is not linearized (a missing,
// zero or out-of-range item, Linearized other than 1, L not the length).
// A dictionary without E raises 0x20010022.
bool PDLinParamsParse(const char *head, QSInt32 size, QSInt32 fileLength, PDLinParams *out);

// The hint tables, checked against the file and the page count.
struct PDLinTables {
  struct Page {
    QSInt32 firstObj = 0;  // number of its first object (its page object)
    QSInt32 objects = 0;
    QSInt32 offset = 0;  // of its section in the file
    QSInt32 length = 0;
    std::vector<std::pair<QSInt32, QSInt32>> refs;  // (shared entry, numerator)
  };
  std::vector<Page> pages;
  struct Shared {
    QSInt32 offset = 0, length = 0, number = 0;
  };
  std::vector<Shared> shared;
  QSInt32 firstPageShared = 0;  // entries of the first page's section
  QSInt32 numeratorWidth = 0;
  // A document-level group (outline items, thread information, the form,
  // named destinations): its objects lie one after the other.
  struct Group {
    bool present = false;
    QSInt32 firstObj = 0, count = 0, offset = 0, length = 0;
    std::vector<QSInt32> shared;  // the form's shared-object entries
  };
  Group outlines, threads, form, names;
  // Thumbnails of the pages that have one, in page order, and the
  // thumbnail objects several pages use.
  struct Thumb {
    QSInt32 page = 0, firstObj = 0, objects = 0, offset = 0, length = 0;
  };
  std::vector<Thumb> thumbs;
  Group sharedThumbs;
};

// Where the tables stand in the hint data (the stream dictionary's S, T,
// O, A, V and E); -1 for a table that is not there.
struct PDLinTableOffsets {
  QSInt32 S = -1, T = -1, O = -1, A = -1, V = -1, E = -1;
};

// Unpacks the decoded hint data: the page offset table at 0 and the shared
// object table at `sharedAt`. Every count, width, offset and length is
// checked against the data, the file length and the page count; false
// (tables left empty) when one does not hold.
bool PDLinTablesParse(const std::string &data, QSInt32 sharedAt, const PDLinParams &lin, PDLinTables *out);
// As above, with the thumbnail and document-level tables the offsets name.
bool PDLinTablesParse(const std::string &data, const PDLinTableOffsets &at, const PDLinParams &lin, PDLinTables *out);

struct PDLinHintsRec;

// At open, for a file read through a byte-range file system: reads the
// linearization data, asks for the first page's bytes (or, for a file that
// is not linearized, for the ranges its cross-reference data need) and
// answers whether the file is linearized, with the offsets the reader opens
// it with. A record is kept in *hints only for a linearized file. Raises
// 0x400a0007 when nothing could be read, the file's not-yet error while the
// head has not arrived.
bool PDDocReadLinearization(PDLinHintsRec **hints, QSFile file, QSInt32 bufferSize, QSInt32 *firstXref,
                            QSInt32 *firstEntryPos);
void PDLinHintsFree(PDLinHintsRec *hints);
// The page count of the linearization dictionary, -1 without valid hints.
QSInt32 PDHintsGetNumPages(PDDoc doc);
// Page n's dictionary read where the hints put it, after asking for the
// page's bytes; null when the hints do not serve (the caller walks the page
// tree). Raises only the file's not-yet errors.
LymObj PDHintsGetPageObj(PDDoc doc, QSInt32 n);
// The number of the page whose section holds the page dictionary, after
// asking for that page's bytes; -1 when the hints do not know it.
QSInt32 PDHintsGetPageNum(PDDoc doc, LymObj page);
// Asks for the bytes of the page whose section holds the object.
void PDHintsRequestPageOfObject(PDDoc doc, QSInt32 number);
// Ask for the bytes of the outline items and of the named destinations.
void PDHintsRequestOutlines(PDDoc doc);
void PDHintsRequestNamedDests(PDDoc doc);
// Asks for the thumbnails of pages first..first+count-1.
void PDHintsRequestThumbs(PDDoc doc, QSInt32 first, QSInt32 count);
// Whether the hints list thumbnails, whether page n has one, and page n's
// thumbnail image read where the hints put it (null when none).
bool PDHintsHasThumbs(PDDoc doc);
bool PDHintsPageHasThumb(PDDoc doc, QSInt32 n);
LymObj PDHintsGetThumbObj(PDDoc doc, QSInt32 n);

#endif
