// The file reader: opens an object document over a PDF file through its
// header, cross-reference chain and trailer, and rebuilds the object table
// by scanning the file when that data is damaged.
#ifndef LYM_READER_H
#define LYM_READER_H

#include "lym_doc.h"
#include "qs_error.h"

// The DSC 3.0 header comment that opens wrapped PostScript files, spelled
// as its bytes: a file that starts with it may hold the PDF header further on.
static const char LymDscHeaderComment[] = {'%',  '!',  'P', 'S', '-', 0x41, 0x64, 0x6F,
                                           0x62, 0x65, '-', '3', '.', '0',  0};

#ifdef __cplusplus
extern "C" {
#endif

// Flag of LymDocOpenParams: rebuild a damaged file instead of failing.
#define LymDocOpenRebuild 0x1

// Parameters of LymDocOpen; size is the record's size in bytes.
typedef struct LymDocOpenParams {
  QSUns32 size;
  QSUns32 flags;
  void *fileSys;       // QSFileSys; null for the default file system
  void *path;          // QSPathName; required
  const char *header;  // header text to look for; null for "%PDF-"
} LymDocOpenParams;

// Opens the file at params->path for reading and reads it. The document
// owns the file: LymDocClose closes it. Raises QSErrBadParm for a bad record,
// the file system's error when the file does not open, and the reader's
// errors.
LymDoc QSCALL LymDocOpen(const LymDocOpenParams *params);

// Reads a set-up document from `stream`, which the document borrows (the
// caller keeps it open while the document lives). header: the text to look
// for, or null for the default search. newestXref / firstEntryPos: given
// offsets (0 to find them). Raises the reader's errors; when rebuild is
// allowed, a damaged file is rebuilt instead (LymDocWasRepaired answers
// true). On failure the document is left set up and empty.
// keepSecurity: the document's encryption key stays as it is.
void LymDocRead(LymDoc doc, QSStream stream, const char *header, QSBool rebuild, QSInt32 newestXref,
                QSInt32 firstEntryPos, QSBool keepSecurity);

// Reads a document again from its (longer) file after an update was
// appended: everything but its encryption key is dropped and read anew from
// the given newest section (and first entry position, when not 0), without
// rebuilding. A failure leaves the document empty and passes the error on.
void LymDocReread(LymDoc doc, QSInt32 newestXref, QSInt32 firstEntryPos);

// Reads (store) or skips one cross-reference section at the stream
// position `offset`, up to and including "trailer".
void LymDocReadXrefSection(LymDoc doc, QSInt32 offset, QSBool store);

// Scans the trailer dictionary that follows for Size (-1 when absent:
// raises) and Prev (stream position, header offset added).
void LymDocReadTrailerKeys(LymDoc doc, QSBool *hasPrev, QSInt32 *prev, QSInt32 *size);

// Rebuilds the object table by scanning the whole file.
void LymDocRebuild(LymDoc doc, QSBool firstTrailerWins);

// The header offset of a read document.
QSInt32 LymDocGetHeaderOffset(LymDoc doc);

#ifdef __cplusplus
}
#endif

#endif
