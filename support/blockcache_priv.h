// The byte-range block cache that holds the bytes pushed for byte-range
// files. The file layer calls these; until the scratch-file cache is
// built, the cache comes from procedures installed with
// QSBlockCacheSetProcs (none installed: no cache can be made, so no file
// opens as a byte-range file).
#ifndef QS_BLOCKCACHE_PRIV_H
#define QS_BLOCKCACHE_PRIV_H

#include "qs_byterange.h"
#include "qs_types.h"

typedef struct QSBlockCacheRec *QSBlockCache;

typedef struct QSBlockCacheProcs {
  QSBlockCache (*create)(void);
  void (*destroy)(QSBlockCache cache);
  QSBool (*hasRange)(QSBlockCache cache, QSInt32 offset, QSInt32 length);
  QSBool (*read)(QSBlockCache cache, QSInt32 offset, QSInt32 length, void *destination);
  QSByteRangeList (*missing)(QSBlockCache cache, QSByteRangeList ranges);
  QSBool (*store)(QSBlockCache cache, QSInt32 offset, QSInt32 length, const void *bytes, QSInt32 fileLength);
} QSBlockCacheProcs;

// Answers the procedures that were installed.
const QSBlockCacheProcs *QSBlockCacheSetProcs(const QSBlockCacheProcs *procs);

// Null when no cache can be made.
QSBlockCache QSBlockCacheNew(void);
// Nothing for null.
void QSBlockCacheDestroy(QSBlockCache cache);
// True when no byte of the range is missing; false for a null cache.
QSBool QSBlockCacheHasRange(QSBlockCache cache, QSInt32 offset, QSInt32 length);
// Copies a present range out; false when any byte could not be delivered.
QSBool QSBlockCacheRead(QSBlockCache cache, QSInt32 offset, QSInt32 length, void *destination);
// A new list of the parts of the ranges that are missing, in order.
QSByteRangeList QSBlockCacheMissing(QSBlockCache cache, QSByteRangeList ranges);
QSBool QSBlockCacheStore(QSBlockCache cache, QSInt32 offset, QSInt32 length, const void *bytes,
                         QSInt32 fileLength);

#endif
