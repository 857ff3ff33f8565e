// The file writer: a document written as a complete new file, as an
// update appended to the file it was read from, or as a trailer-only
// update, with garbage collection, progress and cancelling.
#ifndef LYM_SAVE_H
#define LYM_SAVE_H

#include "lym_doc.h"
#include "lym_write.h"
#include "qs_error.h"
#include "qs_file.h"

// LymSaveFlags (LymSaveRawStrings is in lym_write.h).
#define LymSaveCollectGarbage 0x01
#define LymSaveFull 0x02
#define LymSaveBindToFile 0x04
#define LymSaveNoXref 0x10

typedef QSUns32 LymSaveFlags;

// Non-zero stops the save.
typedef QSInt16(QSCALL *LymCancelProc)(void *clientData);

// The monitor record as the writer uses it: a first word it does not read,
// then begin, end, set duration and set current value; any may be null.
typedef struct LymProgressMonitorRec {
  QSUns32 size;
  void(QSCALL *begin)(void *data);
  void(QSCALL *end)(void *data);
  void(QSCALL *setDuration)(QSInt32 total, void *data);
  void(QSCALL *setValue)(QSInt32 value, void *data);
} LymProgressMonitorRec, *LymProgressMonitor;

// An order procedure passes objects to writeObj, which writes each at once
// (once only); the rest follow in number order.
typedef void(QSCALL *LymWriteObjProc)(LymObj obj, void *writeContext);
typedef void(QSCALL *LymWriteOrderProc)(void *orderData, LymWriteObjProc writeObj, void *writeContext);

typedef struct LymDocSaveParams {
  QSInt32 size;
  const char *header;
  const unsigned char *key;
  QSInt32 keyLength;
  LymProgressMonitor monitor;
  void *monitorData;
} LymDocSaveParams;

#ifdef __cplusplus
extern "C" {
#endif

// Writes the document to the stream, which stands where the output begins
// (an empty file for a full save; the end of the document's own file for
// an incremental one). The key (length cut to 5; 0 for none) is the
// encryption to apply in a full save. A linearization record (LymLinRecord
// of lym_lin.h, with LymSaveFull) writes the linearized file in its order;
// the caller then reads the document again from it. Raises on failure;
// the document is then as before the save, except for objects destroyed
// as orphans or garbage, and the stream holds a partial file.
void LymDocWrite(LymDoc doc, QSStream stream, LymSaveFlags flags, const char *header, const unsigned char *key,
                 QSInt32 keyLength, LymWriteOrderProc order, void *orderData, LymProgressMonitor monitor,
                 void *monitorData, void *linRecord, LymCancelProc cancel, void *cancelData);
// A trailer-only update written at the file's current position.
void QSCALL LymDocSaveToFile(LymDoc doc, QSFile file, LymSaveFlags flags, const LymDocSaveParams *params);

// The key of the save in progress (a buffer of length + 5 bytes), for the
// per-object keys of the encryption being applied; null outside a full
// save with a key.
const unsigned char *LymDocGetSaveKey(LymDoc doc, QSInt32 *length);

#ifdef __cplusplus
}
#endif

#endif
