// Purgeable data cache.
#include "qs_datacache.h"

#include <stdint.h>
#include <string.h>

#include "qs_mem.h"

namespace {

// Keeps keyed memory blocks in a linked list, most recently used first, with their total size held
// to a limit. QSDataCacheAdd and QSDataCacheFind each count one use for the caller, and
// QSDataCacheRelease gives it back. Only blocks without uses may be purged, either to make room
// for an add or when the memory manager calls the registered purge procedure.
constexpr QSUns32 kPurgePriority = 200;

QSBool QSCALL PurgeProc(QSInt32 amount, void *clientData) {
  return QSDataCachePurgeStep(amount, static_cast<QSDataCache *>(clientData));
}

QSDataCacheItem **Link(QSDataCache *cache, const unsigned char *key) {
  // Yields the address of the pointer that leads to the item, so a caller can unlink it without
  // knowing the item before it. For an absent key, that pointer is null.
  QSDataCacheItem **link = &cache->items;
  while (*link && memcmp((*link)->key, key, QS_DATA_CACHE_KEY_SIZE) != 0) link = &(*link)->next;
  return link;
}

void Unlink(QSDataCache *cache, QSDataCacheItem **link) {
  // Frees nothing, and changes what the link points to, so callers must save the item first.
  QSDataCacheItem *item = *link;
  *link = item->next;
  cache->total -= item->size;
}

}  // namespace

extern "C" QSDataCache *QSCALL QSDataCacheNew(QSUns32 limit, void *secondWord) {
  auto *cache = static_cast<QSDataCache *>(QSMemCalloc(1, sizeof(QSDataCache)));
  if (!cache) return nullptr;
  cache->limit = limit;
  cache->secondWord = secondWord;
  QSMemRegisterPurgeProc(PurgeProc, cache, kPurgePriority);
  return cache;
}

extern "C" void QSCALL QSDataCacheDestroy(QSDataCache *cache) {
  if (!cache) return;
  // Comes first, so that no purge can walk the list while it is being freed.
  QSMemUnregisterPurgeProc(PurgeProc, cache);
  for (QSDataCacheItem *item = cache->items; item;) {
    QSDataCacheItem *next = item->next;
    if (item->useCount == 0) QSMemFree(item->block);  // blocks in use stay with their holders
    QSMemFree(item);
    item = next;
  }
  QSMemFree(cache);
}

extern "C" QSBool QSCALL QSDataCachePurgeStep(QSInt32, QSDataCache *cache) {
  if (!cache) return 0;
  QSDataCacheItem **last = nullptr;
  // Recent items sit at the front, so the last unused one has waited longest. For A unused, B
  // unused, C in use, B goes.
  for (QSDataCacheItem **link = &cache->items; *link; link = &(*link)->next)
    if ((*link)->useCount == 0) last = link;
  if (!last) return 0;
  QSDataCacheItem *item = *last;
  Unlink(cache, last);
  QSMemFree(item->block);
  QSMemFree(item);
  return 1;
}

extern "C" void *QSCALL QSDataCacheAdd(QSDataCache *cache, const unsigned char key[QS_DATA_CACHE_KEY_SIZE],
                                       QSUns32 size) {
  if (!cache || !key) return nullptr;
  QSDataCacheItem **same = Link(cache, key);
  if (*same) {
    // A block in use under the key stays: dropping it would free it under
    // its holders.
    if ((*same)->useCount > 0) return nullptr;
    QSDataCacheItem *item = *same;
    Unlink(cache, same);
    QSMemFree(item->block);
    QSMemFree(item);
  }
  // Refused before the purge loop, which would otherwise empty the cache for a block that can
  // never fit.
  if (size > cache->limit) return nullptr;
  // With a limit of 100 and a size of 30, items go one at a time until the total is at most 70. If
  // the rest are in use the add fails, and what was purged stays gone. The 64-bit sum cannot wrap.
  while ((uint64_t)cache->total + size > cache->limit)
    if (!QSDataCachePurgeStep(0, cache)) return nullptr;
  // Allocation may run the purge procedures, this cache's among them; the
  // new item joins the list only afterwards.
  auto *item = static_cast<QSDataCacheItem *>(QSMemCalloc(1, sizeof(QSDataCacheItem)));
  if (!item) return nullptr;
  // An empty block still gets one byte, so a null answer means failure alone.
  item->block = QSMemAlloc(size ? size : 1);
  if (!item->block) {
    QSMemFree(item);
    return nullptr;
  }
  memcpy(item->key, key, QS_DATA_CACHE_KEY_SIZE);
  item->size = size;
  // The caller already holds the block and owes one release.
  item->useCount = 1;
  item->next = cache->items;
  cache->items = item;
  cache->total += size;
  return item->block;
}

extern "C" void *QSCALL QSDataCacheFind(QSDataCache *cache, const unsigned char key[QS_DATA_CACHE_KEY_SIZE]) {
  if (!cache || !key) return nullptr;
  QSDataCacheItem **link = Link(cache, key);
  QSDataCacheItem *item = *link;
  if (!item) return nullptr;
  *link = item->next;
  // Moving the item to the front protects it from early purging. This also works when it is
  // already first, since the link is then the list head itself.
  item->next = cache->items;
  cache->items = item;
  item->useCount++;
  return item->block;
}

extern "C" void QSCALL QSDataCacheRelease(QSDataCache *cache, const unsigned char key[QS_DATA_CACHE_KEY_SIZE]) {
  if (!cache || !key) return;
  QSDataCacheItem *item = *Link(cache, key);
  // Extra releases stop at zero. The block stays cached for later finds until it is purged or
  // replaced.
  if (item && item->useCount > 0) item->useCount--;
}
