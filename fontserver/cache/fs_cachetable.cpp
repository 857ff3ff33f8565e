// The aging hash table under every cache of the font server.
#include "fs_cachetable_priv.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/fs_shims_priv.h"

namespace {

// Keeps cache entries in a hash table whose chains are ordered by use, and drops those that have
// gone unused. A lookup moves its hit to the chain's front and can widen a protected prefix; aging
// passes walk the buckets from a saved cursor, free entries behind that prefix and let protection
// lapse. The table's release callback decides whether an entry may go, nonzero meaning keep.
// Callers look up a key, take an entry, fill it and link it into the bucket the lookup gave. Freed
// entries wait on a deferred list while a flush callback is set.
constexpr QSInt32 kPrimes[] = {3, 5, 11, 17, 37, 67, 131, 257, 521, 1031, 2053, 4099, 8209, 16411, 32771};

void *&NextOf(void *entry) { return *static_cast<void **>(entry); }

// The link word is reused for the deferred list, so the entry must already be out of its chain.
void FreeEntry(FSCacheTable *t, void *e) {
  if (t->flush) {
    NextOf(e) = t->deferred;
    t->deferred = e;
  } else {
    QSPoolFree(t->pool, e);
  }
}

void ReturnDeferred(FSCacheTable *t) {
  while (void *e = t->deferred) {
    t->deferred = NextOf(e);
    QSPoolFree(t->pool, e);
  }
}

// Tries every entry behind the protected front of the chain.
QSInt32 Reclaim(FSCacheTable *t, FSCacheBucket *b, void *user) {
  QSInt32 freed = 0;
  if (b->count > b->protectedCount) {
    void **link = &b->head;
    for (QSInt32 i = 0; i < b->protectedCount && *link != b; ++i) link = &NextOf(*link);
    while (*link != b) {
      void *e = *link;
      if (t->release(e, user)) {
        link = &NextOf(e);
      } else {
        *link = NextOf(e);
        FreeEntry(t, e);
        ++freed;
      }
    }
  }
  b->protectedCount = 0;
  b->count = (uint8_t)(b->count - freed);
  t->entryCount -= freed;
  return freed;
}

FSCacheBucket *After(const FSCacheTable *t, FSCacheBucket *b) { return b == t->last ? t->first : b + 1; }

// One bucket of an aging pass.
QSInt32 Age(FSCacheTable *t, FSCacheBucket *b, void *user) {
  // With depth 4, a fully protected chain of 6 is cut to 4 and its last two entries are tried. A
  // fully protected chain of 3 only loses its protection, and is tried on the next pass unless
  // lookups renew it.
  if (b->protectedCount >= b->count && b->count > t->depth) b->protectedCount = (uint8_t)t->depth;
  if (b->protectedCount < b->count) return Reclaim(t, b, user);
  b->protectedCount = 0;
  return 0;
}

}  // namespace

QSInt32 FSCachePrime(QSInt32 n, QSInt32 per) {
  // Rounds n / per up and takes the first prime not below it: 100 entries at 3 per chain need 34,
  // giving 37. Past the list's end the largest prime serves.
  int64_t need = per > 0 ? ((int64_t)n + per - 1) / per : n;
  for (QSInt32 p : kPrimes)
    if (p >= need) return p;
  return kPrimes[sizeof kPrimes / sizeof kPrimes[0] - 1];
}

bool FSCacheTableReady(const FSCacheTable *t) {
  return t && t->first && t->bucketCount > 0 && t->first + t->bucketCount - 1 == t->last;
}

bool FSCacheTableHolds(const FSCacheTable *t) { return FSCacheTableReady(t) && t->entryCount > 0; }

QSInt32 FSCacheInit(FSCacheTable *t, QSInt32 entrySize, QSInt32 maxEntries, QSInt32 purgeStep, QSInt32 depth) {
  if (maxEntries < depth || purgeStep > maxEntries || depth * 6 > 255 || depth < 1 || maxEntries > 0xFFFF ||
      purgeStep < 0 || entrySize < (QSInt32)sizeof(void *))
    return FSCacheErrArgs;
  if (FSCacheEmpty(t)) return FSCacheErrRemain;
  // The pool outlives FSCacheEmpty, so a later set-up reuses it.
  if (!t->pool) {
    QSPool pool = nullptr;
    if (QSTry([&] { pool = QSPoolNew(entrySize, 0, maxEntries, 0, 0); }) != 0 || !pool) return FSCacheErrPool;
    t->pool = pool;
  }
  QSPoolStats stats{};
  QSPoolGetStats(t->pool, &stats);
  QSInt32 per = stats.blocksPerChunk > 0 ? stats.blocksPerChunk : 1;
  // Capacity is rounded up to whole pool chunks: 100 entries at 32 per chunk become 128, and depth
  // 4 then needs 32 buckets and gets 37.
  QSInt32 max = (QSInt32)(((int64_t)maxEntries + per - 1) / per * per);
  QSInt32 count = FSCachePrime(max, depth);
  auto *buckets = static_cast<FSCacheBucket *>(FSCalloc((QSUns32)count, sizeof(FSCacheBucket)));
  if (!buckets) return FSCacheErrBuckets;
  // An empty chain points at its own bucket, the end mark that chain walks test for.
  for (QSInt32 i = 0; i < count; ++i) buckets[i].head = &buckets[i];
  t->first = t->cursor = buckets;
  t->last = buckets + count - 1;
  t->bucketCount = count;
  t->maxEntries = max;
  t->purgeStep = purgeStep;
  t->depth = depth;
  t->entrySize = entrySize;
  return 0;
}

QSInt32 FSCacheEmpty(FSCacheTable *t) {
  if (FSCacheTableReady(t)) {
    // Entries taken but not linked are counted too; no chain leads to them, so they make this
    // answer 1.
    FSCachePurgeOldest(t, t->entryCount, nullptr);
    if (t->entryCount > 0) return 1;
    FSFree(t->first);
  }
  if (t->pool) ReturnDeferred(t);
  t->deferred = nullptr;
  t->first = t->last = t->cursor = nullptr;
  t->bucketCount = t->maxEntries = t->entryCount = t->peak = t->purgeStep = t->depth = t->entrySize = 0;
  return 0;
}

void FSCacheDestroyPool(FSCacheTable *t) {
  QSPoolDestroy(t->pool);
  t->pool = nullptr;
}

// The buckets are not rebuilt, so a larger limit means longer chains; a smaller one is acted on at
// the next FSCacheNewEntry.
QSInt32 FSCacheSetLimits(FSCacheTable *t, QSInt32 maxEntries, QSInt32 depth) {
  if (!FSCacheTableReady(t)) FSReportCantHappen(__FILE__, __LINE__);
  if (maxEntries < depth || depth * 6 > 255 || depth < 1 || maxEntries > 0xFFFF) return FSCacheErrArgs;
  t->maxEntries = maxEntries;
  t->depth = depth;
  return 0;
}

void FSCacheSetPurgeStep(FSCacheTable *t, QSInt32 purgeStep) {
  if (purgeStep >= 0) t->purgeStep = purgeStep;
}

void *FSCacheLookup(FSCacheTable *t, const void *key, FSCacheBucket **bucket) {
  if (bucket) *bucket = nullptr;
  if (!FSCacheTableReady(t)) return nullptr;
  FSCacheBucket *b = &t->first[t->hash(key) % (QSUns32)t->bucketCount];
  // Set on a miss as well, so that the caller can hand it to FSCacheLink.
  if (bucket) *bucket = b;
  void **link = &b->head;
  for (QSInt32 i = 1; *link != b && i <= b->count; ++i) {
    void *e = *link;
    if (t->match(e, key)) {
      if (i == 1) {
        if (b->protectedCount < 1) b->protectedCount = 1;
      } else {
        *link = NextOf(e);
        NextOf(e) = b->head;
        b->head = e;
        // With 2 protected, a hit at position 4 joins the prefix and makes it 3, while a hit at
        // position 2 only reorders it.
        if (b->protectedCount < i) ++b->protectedCount;
      }
      return e;
    }
    link = &NextOf(e);
  }
  return nullptr;
}

// Ignores the limit. The entry counts from here on, so the caller must link, discard or return it.
void *FSCacheTakeEntry(FSCacheTable *t) {
  if (!FSCacheTableReady(t)) return nullptr;
  void *e = QSPoolAlloc(t->pool);
  if (e && ++t->entryCount > t->peak) t->peak = t->entryCount;
  return e;
}

void *FSCacheNewEntry(FSCacheTable *t, void *user, QSInt32 force) {
  if (!FSCacheTableReady(t)) return nullptr;
  QSInt32 step = t->purgeStep;
  if (t->entryCount >= t->maxEntries) FSCacheAgePass(t, step, user);
  // The limit is soft: a table of 50 may keep allocating until its count exceeds 150. Beyond that,
  // or when the pool gives nothing, something must be freed first unless force is set.
  int64_t room = (int64_t)t->maxEntries * (t->maxEntries < 10 ? 6 : t->maxEntries < 100 ? 3 : 2);
  void *e = t->entryCount <= room ? QSPoolAlloc(t->pool) : nullptr;
  if (!e) {
    QSInt32 freed = FSCacheAgePass(t, step, user);
    if (!freed) freed = FSCachePurgeOldest(t, step, user);
    if (freed || force) e = QSPoolAlloc(t->pool);
  }
  if (e && ++t->entryCount > t->peak) t->peak = t->entryCount;
  return e;
}

QSInt32 FSCacheLink(FSCacheTable *t, FSCacheBucket *b, void *entry, void *user) {
  if (!b || !entry) return 0;
  if (b->count >= FSCacheChainMax) {
    // Only the chain's oldest entries are tried.
    b->protectedCount = (uint8_t)(b->count / 2);
    if (Reclaim(t, b, user)) FSCacheFlush(t, user);
    // On 0 the entry still belongs to the caller.
    if (b->count >= FSCacheChainMax) return 0;
  }
  if (b->count >= 255) FSReportCantHappen(__FILE__, __LINE__);
  NextOf(entry) = b->head;
  b->head = entry;
  ++b->count;
  // The new entry joins the protected prefix, so the next aging pass does not free it.
  if (b->protectedCount < b->count) ++b->protectedCount;
  return 1;
}

// For entries in no chain: nothing is unlinked, and the answer of release is ignored.
void FSCacheDiscardEntry(FSCacheTable *t, void *entry, void *user) {
  if (!entry) return;
  t->release(entry, user);
  QSPoolFree(t->pool, entry);
  --t->entryCount;
}

// Skips release, so the entry must not own anything yet.
void FSCacheReturnEntry(FSCacheTable *t, void *entry) {
  if (!entry) return;
  QSPoolFree(t->pool, entry);
  --t->entryCount;
}

QSInt32 FSCacheForAll(FSCacheTable *t, FSCacheVisitProc proc, void *user) {
  if (!FSCacheTableReady(t)) return 0;
  for (FSCacheBucket *b = t->first; b <= t->last; ++b) {
    QSInt32 n = b->count;
    void **link = &b->head;
    for (QSInt32 i = 1; i <= n && *link != b; ++i) {
      QSInt32 r = proc(b, b->protectedCount >= i, link, user);
      // 0 moves on; 2 says the visitor unlinked the entry, so link already leads to its successor;
      // other answers end the walk and are passed back.
      if (r == 0)
        link = &NextOf(*link);
      else if (r != 2)
        return r;
    }
  }
  return 0;
}

// Does not call release; the caller does that first, and FSCacheFlush afterwards to get deferred
// entries back into the pool.
void FSCacheUnlinkAt(FSCacheTable *t, FSCacheBucket *b, void **link) {
  void *e = *link;
  *link = NextOf(e);
  --b->count;
  if (b->protectedCount > b->count) b->protectedCount = b->count;
  --t->entryCount;
  FreeEntry(t, e);
}

void FSCacheFlush(FSCacheTable *t, void *user) {
  if (t->flush) t->flush(user);
  ReturnDeferred(t);
}

QSInt32 FSCacheAgePass(FSCacheTable *t, QSInt32 want, void *user) {
  if (!FSCacheTableReady(t)) return 0;
  // At least one bucket is aged, even for want 0, and at most one full circle is made. The next
  // pass carries on where this one stopped.
  FSCacheBucket *start = t->cursor, *b = start;
  QSInt32 freed = 0;
  do {
    freed += Age(t, b, user);
    b = After(t, b);
  } while (freed < want && b != start);
  t->cursor = b;
  if (freed) FSCacheFlush(t, user);
  return freed;
}

QSInt32 FSCacheAgeBytes(FSCacheTable *t, const QSInt32 *remaining, void *user) {
  if (!FSCacheTableReady(t)) return 0;
  FSCacheBucket *b = t->cursor;
  QSInt32 freed = 0;
  // remaining is read anew each time, so the callbacks must lower it for an early stop. Two rounds
  // are allowed because the first may only clear protection.
  for (int64_t visits = 0; *remaining > 0 && visits < 2 * (int64_t)t->bucketCount; ++visits) {
    freed += Age(t, b, user);
    b = After(t, b);
  }
  t->cursor = b;
  if (freed) FSCacheFlush(t, user);
  return freed;
}

QSInt32 FSCachePurgeOldest(FSCacheTable *t, QSInt32 want, void *user) {
  if (!FSCacheTableReady(t)) return 0;
  if (want > t->entryCount) want = t->entryCount;
  QSInt32 total = 0;
  while (want > 0 && total < want) {
    QSInt32 pass = 0;
    for (FSCacheBucket *b = t->first; b <= t->last && total < want; ++b) {
      if (!b->count) continue;
      // Opens only the chain's tail, the entry longest without a hit, so one pass takes at most
      // one entry per bucket. Passes repeat until want is met or a pass frees nothing.
      b->protectedCount = (uint8_t)(b->count - 1);
      QSInt32 n = Reclaim(t, b, user);
      pass += n;
      total += n;
    }
    if (!pass) break;
  }
  // Entries freed here go back to the pool at once.
  if (total) FSCacheFlush(t, user);
  return total;
}

namespace {
QSInt32 VisitRelease(FSCacheBucket *b, bool, void **link, void *user) {
  auto *w = static_cast<std::pair<FSCacheTable *, void *> *>(user);
  if (w->first->release(*link, w->second)) return 0;
  FSCacheUnlinkAt(w->first, b, link);
  return 2;
}
}  // namespace

QSInt32 FSCacheReleaseAll(FSCacheTable *t, void *user) {
  QSInt32 before = t->entryCount;
  std::pair<FSCacheTable *, void *> walk{t, user};
  FSCacheForAll(t, VisitRelease, &walk);
  QSInt32 gone = before - t->entryCount;
  if (gone) FSCacheFlush(t, user);
  return gone;
}

void FSCacheShutdown(FSCacheTable *t, void *user) {
  FSCacheReleaseAll(t, user);
  // While entries remain in use, the table and its pool stay as they are.
  if (FSCacheEmpty(t) == 0) FSCacheDestroyPool(t);
}

void FSCacheFigures(const FSCacheTable *t, QSInt32 *entries, QSInt32 *capacity) {
  if (entries) *entries = t->entryCount;
  // FSCacheNewEntry can pass the limit, so the peak may be the larger figure.
  if (capacity) *capacity = t->maxEntries > t->peak ? t->maxEntries : t->peak;
}

QSInt32 FSCacheOwnerSetUp(FSCacheTable *t, QSInt32 entrySize, QSInt32 maxEntries, QSInt32 purgeStep, QSInt32 depth,
                          QSInt32 depthLimit) {
  if (depth > depthLimit) return FSCacheErrArgs;
  // Raises the figures to meet the checks of FSCacheInit: depth 4, step 2 and maximum 3 become
  // step 4 and maximum 4.
  if (purgeStep < depth) purgeStep = depth;
  if (maxEntries < purgeStep) maxEntries = purgeStep;
  // Runs release and flush with a null user, which they must accept.
  if (FSCacheTableHolds(t)) FSCacheReleaseAll(t, nullptr);
  // Entries still held keep the old buckets in place, so only the limits change.
  if (FSCacheTableHolds(t)) {
    FSCacheSetPurgeStep(t, purgeStep);
    return FSCacheSetLimits(t, maxEntries, depth);
  }
  return FSCacheInit(t, entrySize, maxEntries, purgeStep, depth);
}
