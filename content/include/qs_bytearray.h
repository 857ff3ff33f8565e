// Appends to byte arrays: QSArray instances of 1-byte elements addressed by
// 16-bit offsets. Each operation grows the array (QSArrayGrow) until the
// bytes fit, then writes them and answers their offset. Growth past the
// array limit raises QSErrArrayTooBig (QSErrNoMemory when the heap refuses); the array is then
// unchanged. Aligned forms first round the count up to a multiple of 4.
#ifndef QS_BYTEARRAY_H
#define QS_BYTEARRAY_H

#include "qs_containers.h"

#ifdef __cplusplus
extern "C" {
#endif

// Aligned: n as 16 bits, then n bytes (left as they are for a null source),
// then a zero byte. Answers the offset of the n bytes.
QSUns16 QSByteArrayAppendCounted(QSArray a, const void *src, QSUns16 n);
QSUns16 QSByteArrayAppend16(QSArray a, const void *src);
QSUns16 QSByteArrayAppend32Aligned(QSArray a, const void *src);
QSUns16 QSByteArrayAppend32(QSArray a, const void *src);
// Aligned: n bytes, or zeros for a null source.
QSUns16 QSByteArrayAppendAligned(QSArray a, const void *src, QSUns16 n);

#ifdef __cplusplus
}
#endif

#endif
