// The linearized save: the preparation that orders every object of a
// document for page-at-a-time reading, the hint tables, and the record the
// file writer (LymDocWrite with a record) consumes.
#ifndef LYM_LIN_H
#define LYM_LIN_H

#include "lym_doc.h"
#include "lym_save.h"
#include "qs_error.h"
#include "qs_stream.h"

typedef struct LymLinRecordRec *LymLinRecord;
// Whether a font dictionary is non-symbolic (the font layer's class); may
// not raise.
typedef QSBool (*LymFontClassProc)(LymObj fontDict);

// Errors of the linearized save (qs_error_codes.def): LymErrLinNoMemory,
// LymErrLinNoDisk, LymErrHintShort, LymErrHintRange, LymErrTempReadShort,
// PDErrReloadFailed.

#ifdef __cplusplus
extern "C" {
#endif

// Prepares the document for a linearized save and hands the caller a
// record (free it with LymLinRecordFree). Checks memory and the free space
// of the scratch file's volume against fileLength (the document file's
// length, 0 for none), moves inherited page attributes down to the pages,
// drops destinations that point outside the page tree, cuts a large first
// page content into parts, orders the objects and adds the linearization
// dictionary. Where each page's content first needs the fonts, images and
// colour spaces it shares is measured; fontIsNonsymbolic (may be null:
// every font counts as symbolic) keeps the measure out of a plain font's
// descriptor. Raises LymErrLinNoMemory, LymErrLinNoDisk, PDErrSaveCancelled
// (the cancel procedure asked to stop) and the object layer's errors; the
// changes made so far stay.
LymLinRecord LymDocLinearizePrepare(LymDoc doc, QSInt32 fileLength, LymProgressMonitor monitor, void *monitorData,
                                    LymCancelProc cancel, void *cancelData, LymFontClassProc fontIsNonsymbolic);
// Frees the record; null does nothing. Unless the document was read again
// from the written file, the objects the save added (the linearization
// dictionary, the hint stream and its length) are destroyed.
void LymLinRecordFree(LymLinRecord rec);
// After a written save: the offsets the document is read again with
// (LymDocReread), the first-page cross-reference section and the first
// entry line of the main one. Marks the record's objects as gone with the
// old tables.
void LymLinRecordTakeRereadOffsets(LymLinRecord rec, QSInt32 *newestXref, QSInt32 *firstEntryPos);

// A reference to indirect object `number` of a read document (its data are
// read when used); QSErrBadParm for a number outside the table.
LymObj LymLinObjRef(LymDoc doc, QSInt32 number);

// Hint data reading: big-endian integers and bit-packed columns. A stream
// that delivers fewer bytes than asked raises LymErrHintShort.
QSUns32 LymHintReadU32(QSStream s);
QSUns16 LymHintReadU16(QSStream s);
// Reads byteCount bytes and unpacks count values of `width` bits, most
// significant bit first, into values (room for count). A byte count too
// small for the values raises QSErrBadParm.
void LymHintReadColumn(QSStream s, QSInt32 width, QSInt32 byteCount, QSInt32 count, QSUns32 *values);
// Bytes that hold `bits` bits.
QSInt32 LymHintByteCount(QSInt32 bits);

#ifdef __cplusplus
}
#endif

#endif
