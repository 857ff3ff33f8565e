// The charstring cache: decrypted charstrings by (owner, word), their bytes
// in a heap of the cache's own. A block in use never moves; the bytes stay
// valid until the entry is purged.
#include "fs_caches_priv.h"

#include <cstdint>
#include <cstring>

namespace {

// An entry owns one block of gHeap. Its data pointer stands 4 bytes into that block, so the block
// is reached as data - 4 when it is measured or freed.
struct Entry {
  void *link;
  const void *owner;
  QSInt32 word2;
  unsigned char *data;  // behind the 4-byte block header
  QSInt32 length;
};

struct Key {
  const void *owner;
  QSInt32 word2;
};

// A byte quota shared with Release: amount runs down towards 0 and may pass below it with the last
// block, while freed adds up what really went.
struct Counter {
  QSInt32 amount;
  QSInt32 freed;
};

FSCacheTable gT;
FSHeap *gHeap = nullptr;
QSInt32 gAverage = 200;
bool gPagesGuard = false;
constexpr QSInt32 kDepth = 7, kStep = 10, kBytesPerEntry = 116, kEntryBytes = 16;

// The shift leaves only the low 16 bits of the owner's address, placed above the word. Different
// owners can therefore collide, which costs chain length but no correctness, because Match
// compares both fields in full.
QSUns32 Hash(const void *key) {
  const auto *k = static_cast<const Key *>(key);
  return (QSUns32)k->word2 + ((QSUns32)(uintptr_t)k->owner << 16);
}

QSInt32 Match(const void *entry, const void *key) {
  const auto *e = static_cast<const Entry *>(entry);
  const auto *k = static_cast<const Key *>(key);
  return e->owner == k->owner && e->word2 == k->word2;
}

// Never refuses. The size must be read before the block is freed, and the null data pointer keeps
// a second call from freeing it again. Without a Counter nothing is tallied.
QSInt32 Release(void *entry, void *user) {
  auto *e = static_cast<Entry *>(entry);
  if (e->data) {
    QSInt32 bytes = FSHeapBlockSize(e->data - 4);
    FSHeapFree(gHeap, e->data - 4);
    e->data = nullptr;
    if (auto *c = static_cast<Counter *>(user)) {
      c->amount -= bytes;
      c->freed += bytes;
    }
  }
  return 0;
}

QSInt32 AgeFor(QSInt32 n) {
  // The same Counter goes in twice: the scan watches amount to know when to stop, and Release
  // lowers it through the user pointer. The target is at least n, so one call may free more than
  // was asked for.
  Counter c{FSPurgeTarget(n, gAverage, FSPurgePercent, gT.entryCount), 0};
  FSCacheAgeBytes(&gT, &c.amount, &c);
  return c.freed;
}

// While PagesAlloc is fetching memory the answer is 0 to every message, so an allocation that
// leads back here cannot age entries in the middle of heap growth. The purge messages answer 1
// only when some bytes were really freed.
QSInt32 Client(QSInt32 message, void *a, void *b, QSInt32 n, void *) {
  if (gPagesGuard) return 0;
  switch (message) {
    case FSHeapMayMove: return static_cast<unsigned char *>(a)[0] != FSGlyphBlockFixed;
    case FSHeapMove: std::memmove(a, b, (size_t)n); return 0;
    case FSHeapPurgeHard:
    case FSHeapShrink: return AgeFor(n) > 0 ? 1 : 0;
    default: return 0;
  }
}

void *PagesAlloc(QSInt32 pages, void *) {
  gPagesGuard = true;
  void *p = FSAlloc((QSUns32)pages * (QSUns32)FSHeapPage);
  gPagesGuard = false;
  return p;
}
void PagesFree(void *p, QSInt32, void *) { FSFree(p); }

unsigned char *AllocBlock(QSInt32 n) {
  // A running mean with weight one eighth for the new length; the 4 rounds to nearest. From 200, a
  // charstring of 1000 bytes gives (1400 + 1000 + 4) / 8 = 300.
  gAverage = (QSInt32)(((int64_t)gAverage * 7 + n + 4) / 8);
  // Enough freed bytes need not lie together, and these blocks are marked fixed, so the allocation
  // is tried again after each aging. The loop ends early once aging yields less than the block
  // needs.
  for (int round = 0; round < 64; ++round) {
    if (auto *p = static_cast<unsigned char *>(FSHeapAlloc(gHeap, n + 4))) {
      p[0] = FSGlyphBlockFixed;
      p[1] = 0;
      p[2] = p[3] = 0xFF;
      return p + 4;
    }
    if (AgeFor(n + 4) < n + 4) break;
  }
  return nullptr;
}

// A null user matches every owner. The block is freed first, since FSCacheUnlinkAt gives the entry
// itself back; 2 then keeps the walk on the link, which already leads to the next entry.
QSInt32 VisitRemove(FSCacheBucket *b, bool, void **link, void *user) {
  const auto *e = static_cast<Entry *>(*link);
  if (user && e->owner != user) return 0;
  Release(*link, nullptr);
  FSCacheUnlinkAt(&gT, b, link);
  return 2;
}

void TableBytes(QSInt32 *used, QSInt32 *possible) {
  QSInt32 base = FSCacheTableReady(&gT) ? gT.bucketCount * 8 + 52 : 0;
  QSInt32 capacity = gT.maxEntries;
  if (gT.pool) {
    QSPoolStats s{};
    QSPoolGetStats(gT.pool, &s);
    // The pool may have made more blocks than the configured maximum, so the larger number counts
    // as capacity.
    if (s.blocksMade > capacity) capacity = s.blocksMade;
  }
  if (used) *used = base ? base + gT.entryCount * kEntryBytes : 0;
  if (possible) *possible = base ? base + capacity * kEntryBytes : 0;
}

}  // namespace

QSInt32 FSCharstringCacheSetUp(QSInt32 bytes) {
  if (bytes < 0) return -1;
  // Zero shuts the cache down. Entries go before the heap, because Release frees their blocks
  // through gHeap; with gHeap null, later additions answer null.
  if (bytes == 0) {
    FSCharstringCachePurgeAll();
    if (FSCacheEmpty(&gT) == 0) FSCacheDestroyPool(&gT);
    FSHeapDestroy(gHeap);
    gHeap = nullptr;
    return 0;
  }
  QSInt32 max = bytes / kBytesPerEntry;
  if (max > 0xFFFF) max = 0xFFFF;
  gT.hash = Hash;
  gT.match = Match;
  gT.release = Release;
  gT.flush = nullptr;
  QSInt32 r = FSCacheOwnerSetUp(&gT, (QSInt32)sizeof(Entry), max, kStep, kDepth, kDepth);
  if (r != 0) return -1;
  QSInt32 used = 0, tables = 0;
  TableBytes(&used, &tables);
  // The table's possible growth may claim at most half the budget, unless it already uses more.
  // With 11600 bytes and a possible 7000, 5800 is set aside when 1000 are in use, but 6000 when
  // 6000 are.
  if (tables > bytes / 2) tables = used > bytes / 2 ? used : bytes / 2;
  // A budget that cannot hold the table itself leaves no heap: an
  // unlimited one would be the only other answer.
  if (tables >= bytes) return -1;
  QSInt32 heapBytes = bytes - tables;
  if (gHeap) {
    FSHeapSetLimit(gHeap, heapBytes);
  } else {
    FSHeapSegmentProcs pages{PagesAlloc, PagesFree, nullptr};
    gHeap =
        FSHeapCreate(Client, nullptr, heapBytes, heapBytes >= 32 * FSHeapPage ? 4 * FSHeapPage : FSHeapPage, &pages);
    if (!gHeap) return -1;
  }
  return 0;
}

const unsigned char *FSCharstringCacheAdd(const void *owner, QSInt32 word2, const unsigned char *bytes,
                                          QSInt32 length) {
  if (!gHeap || !FSCacheTableReady(&gT) || length < 0 || length > 0xFFFF || (length && !bytes)) return nullptr;
  Key k{owner, word2};
  FSCacheBucket *b = nullptr;
  // Bytes already cached for this key win; the new ones are not compared or copied.
  if (auto *have = static_cast<Entry *>(FSCacheLookup(&gT, &k, &b))) return have->data;
  // The block is not in the table yet, so the aging that the next steps may cause cannot free it.
  unsigned char *data = AllocBlock(length);
  if (!data) return nullptr;
  if (length) std::memcpy(data, bytes, (size_t)length);
  void *p = FSCacheNewEntry(&gT, nullptr, 0);
  if (!p) p = FSCacheNewEntry(&gT, nullptr, 1);
  auto *e = static_cast<Entry *>(p);
  if (e) *e = Entry{nullptr, owner, word2, data, length};
  if (!e || !FSCacheLink(&gT, b, e, nullptr)) {
    // No linked entry refers to this block, so no later purge would find it and it has to be freed
    // here.
    FSHeapFree(gHeap, data - 4);
    FSCacheReturnEntry(&gT, e);
    return nullptr;
  }
  return data;
}

const unsigned char *FSCharstringCacheFind(const void *owner, QSInt32 word2, QSInt32 *length) {
  Key k{owner, word2};
  auto *e = static_cast<Entry *>(FSCacheLookup(&gT, &k, nullptr));
  if (!e) return nullptr;
  if (length) *length = e->length;
  return e->data;
}

void FSCharstringCacheRemoveOwner(const void *owner) {
  // A null owner is turned away because VisitRemove would take it to mean every owner.
  if (owner) FSCacheForAll(&gT, VisitRemove, const_cast<void *>(owner));
}

void FSCharstringCachePurgeAll() { FSCacheForAll(&gT, VisitRemove, nullptr); }

void FSCharstringCacheBytes(QSInt32 *used, QSInt32 *possible) {
  QSInt32 u = 0, p = 0;
  TableBytes(&u, &p);
  FSHeapFigures f = FSHeapGetFigures(gHeap);
  if (used) *used = u + f.inUse;
  if (possible) *possible = p + (gHeap ? f.maximum : 0);
}

FSCacheTable *FSCharstringCacheTable() { return &gT; }
FSHeap *FSCharstringCacheHeap() { return gHeap; }
