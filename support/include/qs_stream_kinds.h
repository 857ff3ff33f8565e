// The bottoms of stream chains: buffered streams over an open file or a
// memory block, streams fed or drained by a caller's procedure, a null
// stream and a counting sink. All open operations raise QSErrNoMemory when out of
// memory; the streams are closed with QSStreamClose.
#ifndef QS_STREAM_KINDS_H
#define QS_STREAM_KINDS_H

#include "qs_file.h"
#include "qs_stream.h"

// Delivers at most size bytes into buffer; 0 means end of data.
typedef QSInt32(QSCALL *QSStreamReadProc)(void *buffer, QSInt32 size, void *clientData);
// Takes up to length bytes; answers how many it took.
typedef QSInt32(QSCALL *QSStreamWriteProc)(const void *buffer, QSInt32 length, void *clientData);

#ifdef __cplusplus
extern "C" {
#endif

// Read stream over an open file; bufferSize 0 means 4096 (sizes above
// 32767 are cut to 32767). The file stays open when the stream closes.
QSStream QSCALL QSFileStreamOpen(QSFile file, QSUns16 bufferSize);
// The same, but closing the stream closes the file (QSFileClose).
QSStream QSFileStreamOpenOwning(QSFile file, QSUns16 bufferSize);
// Write stream whose first byte goes to the file's end as it is now.
QSStream QSFileWriteStreamOpen(QSFile file, QSUns16 bufferSize);
// Read stream over the caller's block, which must outlive the stream;
// nothing is copied. QSStreamUngetc stores its byte back into the block,
// so only a writable block may be read with it.
QSStream QSCALL QSMemStreamOpen(const void *block, QSInt32 length);
QSStream QSCALL QSProcStreamOpen(QSStreamReadProc proc, void *clientData);
// Raises QSErrShortWrite when the procedure takes fewer bytes than given.
QSStream QSProcWriteStreamOpen(QSStreamWriteProc proc, void *clientData);
// Reads give zero bytes without end; writes vanish.
QSStream QSNullStreamOpen(void);
// Counts what is written; QSStreamTell answers the count, which includes
// every byte only after QSStreamFlush.
QSStream QSCountStreamOpen(void);
// The file under a file or memory stream (null for a memory stream and
// for other kinds).
QSFile QSFileStreamGetFile(QSStream stream);

#ifdef __cplusplus
}
#endif

#endif
