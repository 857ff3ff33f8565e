// The glyph cache (one entry per glyph of an instance, owning its bitmap
// handle) and the scratch buffers of a glyph build.
#include "fs_caches_priv.h"

#include <cstdint>
#include <cstring>

namespace {

FSCacheTable gT;
QSInt32 gPercent = FSPurgePercent;

// Code and variant are held in 16 bits, and callers' wider values are cut to that.
struct GlyphKey {
  const FSInstanceEntry *instance;
  QSUns16 code, variant;
};

// What a release walk counts: bytes still wanted (mode 2), bytes freed.
struct Counter {
  QSInt32 amount;
  QSInt32 mode;
  QSInt32 freed;
};
enum { kModeDiscarded = 0, kModeCode = 1, kModeBytes = 2 };

// With an instance address ending in 0x00123450, code 0x41 and variant 2, the exclusive-or gives
// 0x00533450 and the sum 0x00533452.
QSUns32 Hash(const void *key) {
  const auto *k = static_cast<const GlyphKey *>(key);
  return k->variant + ((QSUns32)(uintptr_t)k->instance ^ ((QSUns32)k->code << 16));
}

QSInt32 Match(const void *entry, const void *key) {
  const auto *e = static_cast<const FSGlyphEntry *>(entry);
  const auto *k = static_cast<const GlyphKey *>(key);
  return e->instance == k->instance && e->code == k->code && e->variant == k->variant;
}

QSInt32 Release(void *entry, void *user) {
  auto *e = static_cast<FSGlyphEntry *>(entry);
  auto *c = static_cast<Counter *>(user);
  QSInt32 bytes = 0;
  if (e->bitmap) {
    // A refusal must come before anything else changes, so that an entry that stays keeps its
    // bitmap and remains counted in its instance.
    bytes = FSGlyphMemRelease(e->bitmap, c && c->mode == kModeBytes ? 2 : 0);
    if (bytes < 0) return 1;
  }
  if (FSInstanceEntry *inst = e->instance) {
    if (inst->glyphCount) --inst->glyphCount;
    // The last glyph of an instance that is already gone also clears that instance's font key;
    // until then the entry's instance pointer is still followed.
    if (inst->glyphCount == 0 && FSInstanceGone(inst)) inst->key.fontKey = 0;
  }
  e->bitmap = nullptr;
  if (c) {
    if (c->mode == kModeBytes) c->amount -= bytes;
    c->freed += bytes;
  }
  return 0;
}

void UseProcs() {
  gT.hash = Hash;
  gT.match = Match;
  gT.release = Release;
  gT.flush = nullptr;
}

// The arguments and results of one removal walk. When all is set, the code and count filters are
// skipped and every glyph goes.
struct Walk {
  Counter counter;
  QSInt32 code;   // kModeCode
  QSInt32 count;  // kModeDiscarded: glyphs still to remove
  QSInt32 removed;
  bool all;
};

QSInt32 VisitRemove(FSCacheBucket *b, bool, void **link, void *user) {
  auto *w = static_cast<Walk *>(user);
  auto *e = static_cast<FSGlyphEntry *>(*link);
  if (!w->all) {
    if (w->counter.mode == kModeDiscarded && !(e->instance && FSInstanceGone(e->instance))) return 0;
    if (w->counter.mode == kModeCode && e->code != w->code) return 0;
  }
  // Removal walks do not use the byte mode, and a bitmap that refuses to go here is reported as an
  // impossible case rather than skipped.
  if (Release(e, &w->counter)) FSReportCantHappen(__FILE__, __LINE__);
  FSCacheUnlinkAt(&gT, b, link);
  ++w->removed;
  // The count is tested after the removal, so a count of 1 ends the walk at the first discarded
  // glyph.
  if (!w->all && w->counter.mode == kModeDiscarded && --w->count <= 0) return 1;
  return 2;
}

QSInt32 RemoveWalk(Walk w) {
  FSCacheForAll(&gT, VisitRemove, &w);
  return w.counter.freed;
}

}  // namespace

// Aims at a percentage of the estimated cache size, but never below the request. An average of
// 500, 10 percent and 40 entries give 2000 for a request of 500; with 5 entries the estimate is
// 250, so 500 is used. The 64-bit product and the final clamp prevent overflow.
QSInt32 FSPurgeTarget(QSInt32 wanted, QSInt32 average, QSInt32 percent, QSInt32 entries) {
  int64_t t = (int64_t)average * percent * entries / 100;
  if (t < wanted) t = wanted;
  return t > 0x7FFFFFFF ? 0x7FFFFFFF : (QSInt32)t;
}

QSInt32 FSGlyphCacheSetUp(QSInt32 maxEntries, QSInt32 purgePercent, QSInt32 depth) {
  if (maxEntries < 2 || depth > 4 || depth < 1 || purgePercent <= 0 || purgePercent > 100) return FSCacheErrArgs;
  if (FSCacheTableHolds(&gT) && purgePercent == gPercent && depth == gT.depth) {
    QSPoolStats s{};
    QSPoolGetStats(gT.pool, &s);
    QSInt32 diff = maxEntries > gT.maxEntries ? maxEntries - gT.maxEntries : gT.maxEntries - maxEntries;
    // A change smaller than one pool chunk is not worth losing every glyph. With 50 blocks per
    // chunk, going from 500 to 530 keeps the table as it is, while 550 rebuilds it.
    if (diff < s.blocksPerChunk) return 0;
  }
  FSGlyphCachePurgeAll();
  UseProcs();
  gPercent = purgePercent;
  // The purge step of this table is a percentage; the table keeps it
  // within its own bounds.
  return FSCacheInit(&gT, (QSInt32)sizeof(FSGlyphEntry), maxEntries,
                     purgePercent < maxEntries ? purgePercent : maxEntries, depth);
}

FSGlyphEntry *FSGlyphCacheFind(FSInstanceEntry *instance, QSInt32 code, QSInt32 variant) {
  GlyphKey k{instance, (QSUns16)code, (QSUns16)variant};
  return static_cast<FSGlyphEntry *>(FSCacheLookup(&gT, &k, nullptr));
}

// Takes over the bitmap only on success. On null, which is also the answer when the glyph is
// already cached, the bitmap still belongs to the caller.
FSGlyphEntry *FSGlyphCacheAdd(FSInstanceEntry *instance, QSInt32 code, QSInt32 variant, FSGlyphHandle *bitmap,
                              const FSGlyphMetricsRec *metrics, const QSInt32 *second) {
  if (!instance || !bitmap || FSInstanceGone(instance) || instance->glyphCount == 0xFFFF) return nullptr;
  GlyphKey k{instance, (QSUns16)code, (QSUns16)variant};
  FSCacheBucket *b = nullptr;
  if (FSCacheLookup(&gT, &k, &b) || !b) return nullptr;
  void *p = FSCacheTakeEntry(&gT);
  // FSCacheTakeEntry does not age, so room is made here by purging at least 500 bytes a round. A
  // round that removes no entry ends the attempt, since repeating it would not help.
  for (int round = 0; !p && round < 8 && FSCacheTableHolds(&gT); ++round) {
    QSInt32 before = gT.entryCount;
    FSGlyphCachePurgeClient(500, 500);
    if (gT.entryCount == before) break;
    p = FSCacheTakeEntry(&gT);
  }
  if (!p) return nullptr;
  auto *e = static_cast<FSGlyphEntry *>(p);
  // Pool blocks may hold old contents; clearing leaves the metrics and second at zero when the
  // caller passes none.
  std::memset(e, 0, sizeof *e);
  e->bitmap = bitmap;
  if (metrics) {
    e->advanceX = metrics->advanceX;
    e->advanceY = metrics->advanceY;
    e->originX = metrics->originX;
    e->originY = metrics->originY;
  }
  if (second) std::memcpy(e->second, second, sizeof e->second);
  e->instance = instance;
  e->code = (QSUns16)code;
  e->variant = (QSUns16)variant;
  if (!FSCacheLink(&gT, b, e, nullptr)) {
    FSCacheReturnEntry(&gT, e);
    return nullptr;
  }
  // Counted only once linked, matching the decrement in Release; an entry returned unlinked never
  // passes through Release.
  ++instance->glyphCount;
  FSInstanceTrackGlyph(instance, e->advanceX, e->advanceY, bitmap->width, bitmap->height, e->originX, e->originY);
  return e;
}

void FSGlyphCachePurgeAll() {
  Walk w{};
  w.all = true;
  RemoveWalk(w);
}

// Runs the walk itself because it answers the number of glyphs removed, where RemoveWalk answers
// bytes.
QSInt32 FSGlyphCacheRemoveDiscarded(QSInt32 count) {
  Walk w{};
  w.counter.mode = kModeDiscarded;
  w.count = count;
  FSCacheForAll(&gT, VisitRemove, &w);
  return w.removed;
}

void FSGlyphCacheRemoveCode(QSInt32 code) {
  Walk w{};
  w.counter.mode = kModeCode;
  w.code = code;
  RemoveWalk(w);
}

void FSGlyphCacheShutdown() {
  FSGlyphCachePurgeAll();
  if (FSCacheEmpty(&gT) == 0) FSCacheDestroyPool(&gT);
}

// Forgets the table without freeing anything, so any earlier contents must already have gone
// through FSGlyphCacheShutdown. It also registers the purge procedure with the glyph memory.
void FSGlyphCacheClear() {
  gT = FSCacheTable{};
  gPercent = FSPurgePercent;
  FSGlyphMemAddPurgeClient(FSGlyphCachePurgeClient);
}

QSInt32 FSGlyphCachePurgeClient(QSInt32 averageRequest, QSInt32 wanted) {
  if (!FSCacheTableHolds(&gT)) return 0;
  // The largest request means everything: all glyphs are removed without an aging scan. Smaller
  // requests age entries until the target is met or the scan gives up.
  if (wanted == 0x7FFFFFFF) {
    Walk w{};
    w.all = true;
    return RemoveWalk(w);
  }
  Counter c{FSPurgeTarget(wanted, averageRequest, gPercent, gT.entryCount), kModeBytes, 0};
  FSCacheAgeBytes(&gT, &c.amount, &c);
  return c.freed;
}

void FSGlyphCacheFigures(QSInt32 *entries, QSInt32 *capacity) { FSCacheFigures(&gT, entries, capacity); }

void FSGlyphCacheBytes(QSInt32 *used, QSInt32 *possible) {
  // The peak can exceed the maximum, so the larger one keeps the possible figure from falling
  // below the used one.
  QSInt32 capacity = gT.maxEntries > gT.peak ? gT.maxEntries : gT.peak;
  QSInt32 base = FSCacheTableReady(&gT) ? gT.bucketCount * 8 + 52 : 0;
  if (used) *used = base ? base + gT.entryCount * 48 : 0;
  if (possible) *possible = base ? base + capacity * 48 : 0;
}

FSCacheTable *FSGlyphCacheTable() { return &gT; }

// ---- Scratch buffers ----

namespace {
constexpr QSInt32 kScratchRequest = 8100;

QSInt32 SpareSize() {
  const FSMemSettings *s = FSGetMemSettings();
  return s ? s->scratchSize : 0;
}

// Without a handle, data is null and size 0, so the three fields agree. Otherwise size is what was
// obtained, which may differ from the request.
void Take(FSGlyphBuffer *buffer, QSInt32 size) {
  QSInt32 got = 0;
  buffer->handle = FSGlyphMemTakeBuffer(size, SpareSize(), &got);
  buffer->data = buffer->handle ? buffer->handle->data : nullptr;
  buffer->size = buffer->handle ? got : 0;
}
}  // namespace

void FSGlyphBufferBegin(FSGlyphBuffer *buffer) {
  if (!buffer) return;
  Take(buffer, kScratchRequest);
}

// The old buffer is freed before the new one is taken, so its contents are lost and pointers into
// it are dead even when 0 is returned. A smaller buffer than asked for also answers 0 but stays in
// place for FSGlyphBufferEnd.
QSInt32 FSGlyphBufferGrow(FSGlyphBuffer *buffer, QSInt32 size) {
  if (!buffer || size < 0) return 0;
  if (buffer->handle) FSGlyphMemFreeHandle(buffer->handle);
  Take(buffer, size);
  return buffer->handle && buffer->size >= size ? 1 : 0;
}

FSGlyphEntry *FSGlyphBufferKeep(FSGlyphBuffer *buffer, FSInstanceEntry *instance, QSInt32 code, QSInt32 variant,
                                const FSGlyphMetricsRec *metrics, const FSGlyphBuildResult *result,
                                FSGlyphHandle **bitmap) {
  if (bitmap) *bitmap = nullptr;
  if (!buffer || !buffer->handle || !result) return nullptr;
  FSGlyphHandle *scratch = buffer->handle;
  // The handle leaves the buffer at once, so FSGlyphBufferEnd cannot free it again; from here each
  // path must free it or pass it on.
  buffer->handle = nullptr;
  buffer->data = nullptr;
  QSInt32 w = result->width, h = result->height;
  // Rows are padded to 16 bits: a width of 17 takes 2 words, or 4 bytes, so 10 rows need 40 bytes.
  int64_t bytes = w > 0 && h > 0 ? (int64_t)h * ((w + 15) / 16) * 2 : 0;
  FSGlyphHandle *kept = nullptr;
  if (w < 0 || h < 0 || w > 0xFFFF || h > 0xFFFF || bytes > buffer->size) {
    // The build claims more than its buffer holds.
    FSGlyphMemFreeHandle(scratch);
    return nullptr;
  }
  if (bytes == 0) {
    FSGlyphMemFreeHandle(scratch);
    // A blank glyph still gets a handle of size 0, because FSGlyphCacheAdd refuses a null bitmap.
    kept = FSGlyphMemNewHandle(0);
    if (!kept) return nullptr;
  } else if ((kept = FSGlyphMemNewHandle((QSInt32)bytes)) != nullptr) {
    std::memcpy(kept->data, scratch->data, (size_t)bytes);
    FSGlyphMemFreeHandle(scratch);
  } else {
    // With no memory for an exact copy, the scratch block itself becomes the bitmap, larger than
    // needed but already filled.
    kept = scratch;
  }
  kept->width = (QSUns16)w;
  kept->height = (QSUns16)h;
  kept->extra = result->extra;
  buffer->size = 0;
  // If the cache does not take the glyph, the bitmap goes to the caller, who then owns it, or is
  // freed when no place for it was given.
  if (FSGlyphEntry *e = FSGlyphCacheAdd(instance, code, variant, kept, metrics, nullptr)) return e;
  if (bitmap)
    *bitmap = kept;
  else
    FSGlyphMemFreeHandle(kept);
  return nullptr;
}

void FSGlyphBufferEnd(FSGlyphBuffer *buffer) {
  if (!buffer) return;
  if (buffer->handle) FSGlyphMemFreeHandle(buffer->handle);
  *buffer = FSGlyphBuffer{};
}
