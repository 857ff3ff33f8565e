// The image sample cache: decoded samples of image XObjects kept across
// redraws, bounded in bytes, least recently used unused entries first out.
// An entry is seen by other readers only once its filler commits it, and an
// entry someone holds is freed only when the last holder lets it go.
#include "pd_image.h"

#include <cstring>

#include "qs_error.h"
#include "qs_mem.h"

struct PDImageCacheEntryRec {
  PDImageCacheKey key;
  QSUns32 size;
  unsigned char *data;
  QSInt32 useCount;
  PDImageCacheEntryRec *next;
  bool complete;
  bool removed;  // out of the list, waiting for its last release
};

struct PDImageCacheRec {
  QSUns32 capacity;
  QSInt32 second;
  QSUns32 inUse;
  PDImageCacheEntryRec *first;
};

namespace {

bool SameKey(const PDImageCacheKey &a, const PDImageCacheKey &b) {
  if (a.word1 != b.word1 || a.word2 != b.word2) return false;
  QSBool same = 0;
  QSTryIgnore([&] { same = LymObjEqual(a.object, b.object); });
  return same != 0;
}

void FreeEntry(PDImageCacheEntryRec *e) {
  QSMemFree(e->data);
  QSMemFree(e);
}

// Unlinks the entry and takes its bytes from the count.
void Unlink(PDImageCache c, PDImageCacheEntryRec *e) {
  for (PDImageCacheEntryRec **p = &c->first; *p; p = &(*p)->next) {
    if (*p == e) {
      *p = e->next;
      e->next = nullptr;
      c->inUse -= e->size;
      return;
    }
  }
}

void MoveToFront(PDImageCache c, PDImageCacheEntryRec *e) {
  for (PDImageCacheEntryRec **p = &c->first; *p; p = &(*p)->next) {
    if (*p == e) {
      *p = e->next;
      e->next = c->first;
      c->first = e;
      return;
    }
  }
}

PDImageCache gShared = nullptr;

}  // namespace

extern "C" PDImageCache PDImageCacheNew(QSUns32 capacity, QSInt32 second) {
  auto *c = static_cast<PDImageCacheRec *>(QSMemCalloc(1, sizeof(PDImageCacheRec)));
  if (!c) return nullptr;
  c->capacity = capacity;
  c->second = second;
  QSErrorCode e = QSTry([&] { QSMemRegisterPurgeProc(PDImageCacheEvictOne, c, 200); });
  if (e) {
    QSMemFree(c);
    return nullptr;
  }
  return c;
}

extern "C" void PDImageCacheDestroy(PDImageCache c) {
  if (!c) return;
  QSMemUnregisterPurgeProc(PDImageCacheEvictOne, c);
  PDImageCacheEntryRec *e = c->first;
  c->first = nullptr;
  while (e) {
    PDImageCacheEntryRec *next = e->next;
    e->next = nullptr;
    if (e->useCount > 0)
      e->removed = true;  // its holder frees it
    else
      FreeEntry(e);
    e = next;
  }
  QSMemFree(c);
}

extern "C" PDImageCacheEntry PDImageCacheGet(PDImageCache c, const PDImageCacheKey *key) {
  if (!c || !key) return nullptr;
  for (PDImageCacheEntryRec *e = c->first; e; e = e->next) {
    if (!e->complete || !SameKey(e->key, *key)) continue;
    MoveToFront(c, e);
    ++e->useCount;
    return e;
  }
  return nullptr;
}

extern "C" PDImageCacheEntry PDImageCachePut(PDImageCache c, const PDImageCacheKey *key, QSUns32 size) {
  if (!c || !key || size == 0 || size > c->capacity) return nullptr;
  // An earlier entry of the key goes (its holders keep it until they let go).
  for (PDImageCacheEntryRec *e = c->first; e;) {
    PDImageCacheEntryRec *next = e->next;
    if (SameKey(e->key, *key)) PDImageCacheRemove(c, e);
    e = next;
  }
  while (c->inUse + (uint64_t)size > c->capacity)
    if (!PDImageCacheEvictOne(0, c)) return nullptr;
  auto *e = static_cast<PDImageCacheEntryRec *>(QSMemCalloc(1, sizeof(PDImageCacheEntryRec)));
  if (!e) return nullptr;
  e->data = static_cast<unsigned char *>(QSMemAlloc(size));
  if (!e->data) {
    QSMemFree(e);
    return nullptr;
  }
  // Allocation may have purged entries; there is room for this one still.
  e->key = *key;
  e->size = size;
  e->useCount = 1;
  e->next = c->first;
  c->first = e;
  c->inUse += size;
  return e;
}

extern "C" void PDImageCacheCommit(PDImageCache, PDImageCacheEntry e) {
  if (e && !e->removed) e->complete = true;
}

extern "C" void PDImageCacheRelease(PDImageCache, PDImageCacheEntry e) {
  if (!e || e->useCount <= 0) return;
  if (--e->useCount == 0 && e->removed) FreeEntry(e);
}

extern "C" void PDImageCacheRemove(PDImageCache c, PDImageCacheEntry e) {
  if (!e || e->removed) return;
  if (c) Unlink(c, e);
  e->removed = true;
  e->complete = false;
  if (e->useCount == 0) FreeEntry(e);
}

extern "C" QSInt32 PDImageCacheRemoveDoc(PDImageCache c, LymDoc doc) {
  if (!c || !doc) return 0;
  QSInt32 removed = 0;
  for (PDImageCacheEntryRec *e = c->first; e;) {
    PDImageCacheEntryRec *next = e->next;
    LymDoc owner = nullptr;
    QSTryIgnore([&] { owner = LymObjGetDoc(e->key.object); });
    if (owner == doc) {
      PDImageCacheRemove(c, e);
      ++removed;
    }
    e = next;
  }
  return removed;
}

extern "C" QSBool QSCALL PDImageCacheEvictOne(QSInt32, void *cache) {
  auto *c = static_cast<PDImageCache>(cache);
  if (!c) return 0;
  PDImageCacheEntryRec *last = nullptr;
  for (PDImageCacheEntryRec *e = c->first; e; e = e->next)
    if (e->useCount == 0) last = e;
  if (!last) return 0;
  PDImageCacheRemove(c, last);
  return 1;
}

extern "C" unsigned char *PDImageCacheEntryData(PDImageCacheEntry e) { return e ? e->data : nullptr; }
extern "C" QSUns32 PDImageCacheEntrySize(PDImageCacheEntry e) { return e ? e->size : 0; }
extern "C" QSUns32 PDImageCacheBytesInUse(PDImageCache c) { return c ? c->inUse : 0; }

extern "C" QSInt32 PDImageCacheCount(PDImageCache c) {
  QSInt32 n = 0;
  for (PDImageCacheEntryRec *e = c ? c->first : nullptr; e; e = e->next) ++n;
  return n;
}

extern "C" void PDImageCacheStart(QSUns32 capacity) {
  if (gShared) return;
  gShared = PDImageCacheNew(capacity ? capacity : 8u << 20, 0);
}

extern "C" void PDImageCacheStop(void) {
  PDImageCacheDestroy(gShared);
  gShared = nullptr;
}

extern "C" PDImageCache PDImageCacheGetShared(void) { return gShared; }
