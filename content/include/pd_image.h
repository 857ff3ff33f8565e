// Images of page content: the program-wide cache of decoded image samples
// and the Decode-array rewrite that PostScript output shares.
#ifndef PD_IMAGE_H
#define PD_IMAGE_H

#include "qs_error.h"
#include "lym_obj.h"

typedef struct PDImageCacheKey {
  LymObj object;
  QSUns32 word1, word2;  // chosen by the image reader
} PDImageCacheKey;

typedef struct PDImageCacheRec *PDImageCache;
typedef struct PDImageCacheEntryRec *PDImageCacheEntry;

#ifdef __cplusplus
extern "C" {
#endif

// Registers the eviction of one entry as a purge procedure (priority 200).
// Null when it cannot be made.
PDImageCache PDImageCacheNew(QSUns32 capacity, QSInt32 second);
// Frees every unused entry; entries still held are freed by their last
// release.
void PDImageCacheDestroy(PDImageCache cache);
// A complete entry of that key, moved to the front and held (use count
// raised); null when there is none.
PDImageCacheEntry PDImageCacheGet(PDImageCache cache, const PDImageCacheKey *key);
// A new entry of `size` bytes, held by the caller, which fills it and then
// commits it; until then other readers do not see it. Null when it does
// not fit the capacity or memory is short.
PDImageCacheEntry PDImageCachePut(PDImageCache cache, const PDImageCacheKey *key, QSUns32 size);
void PDImageCacheCommit(PDImageCache cache, PDImageCacheEntry entry);
// Lets the entry go; a removed entry is freed by its last release.
void PDImageCacheRelease(PDImageCache cache, PDImageCacheEntry entry);
// Takes the entry out of the cache: freed now when nobody holds it, else
// at its last release.
void PDImageCacheRemove(PDImageCache cache, PDImageCacheEntry entry);
// Takes out every entry whose image belongs to the document (entries held
// go at their last release); answers how many. Samples of a document that
// goes would otherwise stay until evicted.
QSInt32 PDImageCacheRemoveDoc(PDImageCache cache, LymDoc doc);
// The purge procedure: frees the least recently used unused entry.
QSBool QSCALL PDImageCacheEvictOne(QSInt32 amount, void *cache);
unsigned char *PDImageCacheEntryData(PDImageCacheEntry entry);
QSUns32 PDImageCacheEntrySize(PDImageCacheEntry entry);
QSUns32 PDImageCacheBytesInUse(PDImageCache cache);
QSInt32 PDImageCacheCount(PDImageCache cache);

// The program's cache and shared sample buffer: made by the content
// module's start-up (capacity 0: the default), freed at shut-down.
void PDImageCacheStart(QSUns32 capacity);
void PDImageCacheStop(void);
PDImageCache PDImageCacheGetShared(void);
// The shared scratch buffer of streamed images (0: 0xC000 bytes).
void PDImageScratchAllocate(QSUns32 size);
void PDImageScratchFree(void);

#ifdef __cplusplus
}
#endif

#endif
