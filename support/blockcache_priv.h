// The byte-range block cache: which ranges of each byte-range file have
// arrived, with their bytes kept in one process-wide scratch file in the
// temporary folder (made when the first cache is made, removed at
// shutdown). Memory holds only the lists; when the scratch file is full it
// grows, and then the bytes stored longest ago are evicted, which makes
// their ranges missing again.
#ifndef QS_BLOCKCACHE_PRIV_H
#define QS_BLOCKCACHE_PRIV_H

#include "qs_byterange.h"
#include "qs_filesys.h"
#include "qs_types.h"

typedef struct QSBlockCacheRec *QSBlockCache;

// Start-up: nothing to do until the first cache is made; answers true.
QSBool QSBlockCacheStartup(void);
// Frees the lists and closes and removes the scratch file (errors
// ignored). Caches still open stay valid and hold nothing.
void QSBlockCacheShutdown(void);

// Null when no cache can be made (no scratch file, out of memory).
QSBlockCache QSBlockCacheNew(void);
// Nothing for null.
void QSBlockCacheDestroy(QSBlockCache cache);
// True when no byte of the range is missing; false for a null cache or a
// range outside 0 .. 0x7FFFFFFF.
QSBool QSBlockCacheHasRange(QSBlockCache cache, QSInt32 offset, QSInt32 length);
// Copies a present range out; false when any byte could not be delivered.
QSBool QSBlockCacheRead(QSBlockCache cache, QSInt32 offset, QSInt32 length, void *destination);
// A new list of the parts of the ranges that are missing, in order.
// Raises when out of memory.
QSByteRangeList QSBlockCacheMissing(QSBlockCache cache, QSByteRangeList ranges);
// Stores pushed bytes; a file length of 0 or less means not known yet.
// Raises QSErrFileFailed when no room can be found, and the scratch file's
// errors; false for a refused range.
QSBool QSBlockCacheStore(QSBlockCache cache, QSInt32 offset, QSInt32 length, const void *bytes, QSInt32 fileLength);

// For tests: the scratch file's path (borrowed; null when none) and length.
QSPathName QSBlockCacheGetScratchPath(void);
QSInt32 QSBlockCacheGetScratchLength(void);

#endif
