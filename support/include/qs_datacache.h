// Purgeable data cache: data blocks keyed by 16 bytes under a byte limit,
// most recently used first. Blocks nobody uses are given back when memory
// runs short (purge priority 200), least recently used first.
#ifndef QS_DATACACHE_H
#define QS_DATACACHE_H

#include "qs_types.h"

#define QS_DATA_CACHE_KEY_SIZE 16

typedef struct QSDataCacheItem {
  unsigned char key[QS_DATA_CACHE_KEY_SIZE];
  QSUns32 size;
  void *block;
  QSInt32 useCount;  // holders of the block now; 0 = free to purge
  struct QSDataCacheItem *next;
} QSDataCacheItem;

typedef struct QSDataCache {
  QSUns32 limit;
  void *secondWord;  // what the creator passed
  QSUns32 total;     // bytes of the blocks held
  QSDataCacheItem *items;
} QSDataCache;

#ifdef __cplusplus
extern "C" {
#endif

// Null when out of memory.
QSDataCache *QSCALL QSDataCacheNew(QSUns32 limit, void *secondWord);
// Frees the free items and their blocks (blocks in use stay valid for their
// holders), unregisters the purge procedure and frees the cache; null is
// ignored.
void QSCALL QSDataCacheDestroy(QSDataCache *cache);
// A new block of size bytes under the key, held once (use count 1), or
// none: when the size is above the limit, the limit cannot be met by
// purging free items, memory runs out, or the key's present block is in use.
// A free block under the same key is dropped first.
void *QSCALL QSDataCacheAdd(QSDataCache *cache, const unsigned char key[QS_DATA_CACHE_KEY_SIZE], QSUns32 size);
// The key's block, moved to the front and held once more; none when absent.
void *QSCALL QSDataCacheFind(QSDataCache *cache, const unsigned char key[QS_DATA_CACHE_KEY_SIZE]);
// Lets go of the key's block once.
void QSCALL QSDataCacheRelease(QSDataCache *cache, const unsigned char key[QS_DATA_CACHE_KEY_SIZE]);
// Frees the least recently used free item; answers whether one was freed.
QSBool QSCALL QSDataCachePurgeStep(QSInt32 amount, QSDataCache *cache);

#ifdef __cplusplus
}
#endif

#endif
