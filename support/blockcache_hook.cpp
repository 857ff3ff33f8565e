// Dispatch to the installed block-cache procedures.
#include "blockcache_priv.h"

#include "qs_error.h"

namespace {
// Forwards each block-cache call to a procedure table held in one process-wide pointer. When no
// table is installed, or the cache is null, every call still gives a harmless answer: null, false,
// or all ranges reported missing.
const QSBlockCacheProcs *gProcs = nullptr;
}

// Keeps the pointer itself, so the table must outlive its installation. The old pointer comes back
// so that a caller can restore it later; null uninstalls.
const QSBlockCacheProcs *QSBlockCacheSetProcs(const QSBlockCacheProcs *procs) {
  const QSBlockCacheProcs *old = gProcs;
  gProcs = procs;
  return old;
}

QSBlockCache QSBlockCacheNew(void) { return gProcs ? gProcs->create() : nullptr; }

void QSBlockCacheDestroy(QSBlockCache cache) {
  if (cache && gProcs) gProcs->destroy(cache);
}

QSBool QSBlockCacheHasRange(QSBlockCache cache, QSInt32 offset, QSInt32 length) {
  return cache && gProcs ? gProcs->hasRange(cache, offset, length) : 0;
}

QSBool QSBlockCacheRead(QSBlockCache cache, QSInt32 offset, QSInt32 length, void *destination) {
  return cache && gProcs ? gProcs->read(cache, offset, length, destination) : 0;
}

QSByteRangeList QSBlockCacheMissing(QSBlockCache cache, QSByteRangeList ranges) {
  if (cache && gProcs) return gProcs->missing(cache, ranges);
  // Without a cache every byte is missing.
  QSByteRangeList all = QSByteRangeListNew();
  // An append can raise part way, and the half-built list must be freed before the error goes on.
  QS_DURING
    QSInt32 start, length;
    // The index runs until the getter answers false, so null ranges give an empty list.
    for (QSInt32 i = 0; QSByteRangeListGetRange(ranges, i, &start, &length); ++i)
      QSByteRangeListAppend(all, start, length);
  QS_HANDLER
    QSByteRangeListDestroy(all);
    QS_RERAISE();
  QS_END_HANDLER
  return all;
}

QSBool QSBlockCacheStore(QSBlockCache cache, QSInt32 offset, QSInt32 length, const void *bytes,
                         QSInt32 fileLength) {
  return cache && gProcs ? gProcs->store(cache, offset, length, bytes, fileLength) : 0;
}
