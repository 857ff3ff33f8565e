// Decode and encode filters: streams over a source (decode) or a sink
// (encode). Decoders never raise on bad data: they deliver the good bytes,
// then set the stream's error flag. Out of memory at open raises 2.
#ifndef QS_FILTERS_H
#define QS_FILTERS_H

#include "qs_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

QSStream FilterASCIIHexDecodeOpen(QSStream source);
QSStream FilterASCIIHexEncodeOpen(QSStream sink);
// As FilterASCIIHexEncodeOpen, but finish writes no closing '>'.
QSStream FilterHexEncodeOpenNoEOD(QSStream sink);
QSStream FilterASCII85DecodeOpen(QSStream source);
QSStream FilterASCII85EncodeOpen(QSStream sink);

#ifdef __cplusplus
}
#endif

#endif
