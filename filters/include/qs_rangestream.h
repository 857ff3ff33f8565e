// Read streams over a byte range of a shared seekable stream, and a wrapper
// that lets a filter chain read through a shared stream at its own position.
// Neither closes the shared stream.
#ifndef QS_RANGESTREAM_H
#define QS_RANGESTREAM_H

#include "qs_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

// length < 0: no limit; start < 0: read sequentially without seeking.
QSStream FilterRangeStreamOpen(QSInt32 length, QSStream shared, QSInt32 start);
QSStream FilterSharedStreamOpen(QSStream inner, QSStream shared, QSInt32 position);

#ifdef __cplusplus
}
#endif

#endif
