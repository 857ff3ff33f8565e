// The byte-range block cache over one process-wide scratch file.
//
// Every cache keeps a map of its file: intervals that cover offsets
// 0 .. 0xFFFFFFFE without gaps, each missing or present. A present
// interval's bytes live in extents of the scratch file (its chunk list, in
// order). The extents cover the scratch file without gaps and are free or
// owned by one interval.
#include "blockcache_priv.h"

#include <stdint.h>
#include <string.h>

#include <vector>

#include "qs_error.h"
#include "qs_file.h"
#include "qs_time.h"

namespace {

constexpr QSUns32 kGrowth = 2048000;      // the first length's cap and each growth
constexpr QSUns32 kMaxScratch = 4196000;  // growth stops before passing this
constexpr QSUns32 kWholeFile = 0xFFFFFFFFu;

struct Interval;
struct FileMap;

struct Extent {
  Extent *prev = nullptr, *next = nullptr;
  QSUns32 offset = 0, length = 0;
  Interval *owner = nullptr;  // none: free
  QSUns32 stored = 0;         // ticks when its bytes were written
  QSUns32 Last() const { return offset + length - 1; }
};

struct Interval {
  Interval *prev = nullptr, *next = nullptr;
  FileMap *map = nullptr;
  QSUns32 start = 0, length = 0;
  QSUns16 missing = 1;
  std::vector<Extent *> chunks;  // present intervals only
  QSUns32 Last() const { return start + length - 1; }
};

struct FileMap {
  FileMap *prevMap = nullptr, *nextMap = nullptr;  // the process-wide list
  Interval *first = nullptr;
};

}  // namespace

struct QSBlockCacheRec {
  FileMap map;
  QSByteRangeList query = nullptr;  // scratch lists of HasRange
  QSByteRangeList answer = nullptr;
};

namespace {

struct Scratch {
  bool exists = false;
  QSFile file = nullptr;
  QSPathName path = nullptr;  // the default file system's
  QSUns32 length = 0;
  Extent *extents = nullptr;
  FileMap *maps = nullptr;
} gScratch;

// No room, or a present interval without bytes.
[[noreturn]] void Fail() { QSRaiseNoReturn(QSErrFileFailed); }
// No scratch file can be made, or the lists are out of shape.
[[noreturn]] void Bad() { QSRaiseNoReturn(QSErrFailed); }

// ---- Lists

Interval *NewMissing(FileMap *map, QSUns32 start, QSUns32 length) {
  auto *iv = new Interval;
  iv->map = map;
  iv->start = start;
  iv->length = length;
  return iv;
}

void Unlink(Interval *iv) {
  if (iv->prev)
    iv->prev->next = iv->next;
  else
    iv->map->first = iv->next;
  if (iv->next) iv->next->prev = iv->prev;
}

void InsertAfter(Interval *at, Interval *iv) {
  iv->prev = at;
  iv->next = at->next;
  if (at->next) at->next->prev = iv;
  at->next = iv;
}

void InsertAfter(Extent *at, Extent *e) {
  e->prev = at;
  e->next = at->next;
  if (at->next) at->next->prev = e;
  at->next = e;
}

void UnlinkExtent(Extent *e) {
  if (e->prev)
    e->prev->next = e->next;
  else
    gScratch.extents = e->next;
  if (e->next) e->next->prev = e->prev;
}

// Merges a free extent with its free neighbours; answers the survivor.
Extent *MergeFree(Extent *e) {
  while (e->prev && !e->prev->owner) {
    Extent *p = e->prev;
    p->length += e->length;
    UnlinkExtent(e);
    delete e;
    e = p;
  }
  while (e->next && !e->next->owner) {
    Extent *n = e->next;
    e->length += n->length;
    UnlinkExtent(n);
    delete n;
  }
  return e;
}

void MergeAllFree() {
  for (Extent *e = gScratch.extents; e; e = e->next)
    if (!e->owner) e = MergeFree(e);
}

void FreeChunks(Interval *iv) {
  for (Extent *e : iv->chunks) {
    e->owner = nullptr;
    e->stored = 0;
  }
  iv->chunks.clear();
}

// Raises 1 when either list is out of shape.
void Check(FileMap *map) {
  QSUns32 expect = 0;
  for (Interval *iv = map ? map->first : nullptr; iv; iv = iv->next) {
    if (iv->length == 0 || iv->start != expect || (uint64_t)iv->start + iv->length > kWholeFile) Bad();
    if (!iv->missing) {
      uint64_t sum = 0;
      for (Extent *e : iv->chunks) sum += e->length;
      if (sum != iv->length) Bad();
    }
    expect = iv->start + iv->length;
  }
  expect = 0;
  for (Extent *e = gScratch.extents; e; e = e->next) {
    if (e->length == 0 || e->offset != expect) Bad();
    expect = e->offset + e->length;
  }
  if (gScratch.exists && expect != gScratch.length) Bad();
}

Interval *Find(FileMap *map, QSUns32 offset) {
  for (Interval *iv = map->first; iv; iv = iv->next)
    if (offset >= iv->start && offset - iv->start < iv->length) return iv;
  return nullptr;
}

// Splits iv so that a new interval starts at `at` (inside iv, not at its
// start); answers the new second part. A present interval's extents go
// with the bytes they hold; an extent across the cut is split in two.
Interval *Split(Interval *iv, QSUns32 at) {
  QSUns32 head = at - iv->start;
  Interval *second = NewMissing(iv->map, at, iv->length - head);
  second->missing = iv->missing;
  if (!iv->missing) {
    // Find the chunk holding the cut, and make every allocation before
    // anything changes.
    size_t k = 0;
    QSUns32 before = 0;
    while (k < iv->chunks.size() && before + iv->chunks[k]->length <= head) before += iv->chunks[k++]->length;
    Extent *tail = nullptr;
    try {
      if (k < iv->chunks.size() && before < head) tail = new Extent;
      second->chunks.reserve(iv->chunks.size() - k + 1);
    } catch (...) {
      delete tail;
      delete second;
      throw;
    }
    if (tail) {
      Extent *e = iv->chunks[k];
      QSUns32 keep = head - before;
      tail->offset = e->offset + keep;
      tail->length = e->length - keep;
      tail->stored = e->stored;
      e->length = keep;
      InsertAfter(e, tail);
      second->chunks.push_back(tail);
      ++k;
    }
    for (size_t j = k; j < iv->chunks.size(); ++j) second->chunks.push_back(iv->chunks[j]);
    iv->chunks.resize(k);
    for (Extent *e : second->chunks) e->owner = second;
  }
  iv->length = head;
  InsertAfter(iv, second);
  return second;
}

// Merges iv into the interval before it (same flag, adjacent); answers the
// survivor.
Interval *MergeIntoPrev(Interval *iv) {
  Interval *p = iv->prev;
  if (!iv->missing) {
    if (iv->chunks.empty() || p->chunks.empty()) Fail();
    p->chunks.reserve(p->chunks.size() + iv->chunks.size());
    for (Extent *e : iv->chunks) {
      e->owner = p;
      p->chunks.push_back(e);
    }
  }
  p->length += iv->length;
  Unlink(iv);
  delete iv;
  return p;
}

bool Mergeable(Interval *a, Interval *b) {
  return a && b && a->missing == b->missing && a->start + a->length == b->start;
}

// ---- The scratch file

void WriteZeros(QSUns32 from) {
  static const char zeros[256] = {};
  QSFileSetPos(gScratch.file, (QSInt32)from);
  for (int i = 0; i < 8000; ++i) QSFileWrite(gScratch.file, zeros, sizeof zeros);
}

bool Grow() {
  if ((uint64_t)gScratch.length + kGrowth > kMaxScratch) return false;
  Extent *last = gScratch.extents;
  while (last && last->next) last = last->next;
  if (!last) return false;
  Extent *e = nullptr;
  QSInt32 position = 0;
  QSErrorCode err = QSTry([&] {
    e = new Extent;
    e->offset = gScratch.length;
    e->length = kGrowth;
    position = QSFileGetPos(gScratch.file);
    QSFileSetEOF(gScratch.file, (QSInt32)(gScratch.length + kGrowth));
    WriteZeros(gScratch.length);
    QSFileSetPos(gScratch.file, position);
  });
  if (err) {
    delete e;
    QSTryIgnore([&] {
      QSFileSetEOF(gScratch.file, (QSInt32)gScratch.length);
      QSFileSetPos(gScratch.file, position);
    });
    return false;
  }
  InsertAfter(last, e);
  gScratch.length += kGrowth;
  return true;
}

// The first free extent of at least n bytes, cut to n (the rest stays
// free); null when none.
Extent *FirstFit(QSUns32 n) {
  for (Extent *e = gScratch.extents; e; e = e->next) {
    if (e->owner || e->length < n) continue;
    if (e->length > n) {
      auto *rest = new Extent;
      rest->offset = e->offset + n;
      rest->length = e->length - n;
      e->length = n;
      InsertAfter(e, rest);
    }
    return e;
  }
  return nullptr;
}

// Makes the extent's bytes missing again in the interval that owns it.
void Evict(Extent *e, Interval *pinned) {
  Interval *iv = e->owner;
  QSUns32 at = 0;
  for (Extent *c : iv->chunks) {
    if (c == e) break;
    at += c->length;
  }
  if (at > 0) iv = Split(iv, iv->start + at);
  if (e->length < iv->length) Split(iv, iv->start + e->length);
  // iv now holds exactly e.
  iv->missing = 1;
  iv->chunks.clear();
  e->owner = nullptr;
  e->stored = 0;
  // The interval being filled stays apart: its extent is still coming.
  if (iv->next && iv->next != pinned && Mergeable(iv, iv->next)) MergeIntoPrev(iv->next);
  if (iv != pinned && iv->prev != pinned && Mergeable(iv->prev, iv)) MergeIntoPrev(iv);
  MergeFree(e);
}

// An extent of exactly n bytes for the interval `pinned`, whose bytes are
// to be written into it; raises 0x400a0001 when none can be had.
Extent *Obtain(QSUns32 n, Interval *pinned) {
  if (Extent *e = FirstFit(n)) return e;
  if (Grow())
    if (Extent *e = FirstFit(n)) return e;
  MergeAllFree();
  if (Extent *e = FirstFit(n)) return e;
  if (n > kGrowth) Fail();
  QSUns32 now = QSGetTicks();
  for (;;) {
    Extent *oldest = nullptr;
    for (Extent *e = gScratch.extents; e; e = e->next)
      if (e->owner && (QSInt32)(e->stored - now) < 0 && (!oldest || (QSInt32)(e->stored - oldest->stored) < 0))
        oldest = e;
    if (!oldest) Fail();
    Evict(oldest, pinned);
    if (Extent *e = FirstFit(n)) return e;
  }
}

void DropScratchFile() {
  while (Extent *e = gScratch.extents) {
    gScratch.extents = e->next;
    delete e;
  }
  if (gScratch.file) (void)QSFileClose(gScratch.file);
  if (gScratch.path) {
    (void)QSFileSysRemoveFile(nullptr, gScratch.path);
    QSFileSysReleasePath(nullptr, gScratch.path);
  }
  gScratch.file = nullptr;
  gScratch.path = nullptr;
  gScratch.length = 0;
  gScratch.exists = false;
}

void MakeScratchFile() {
  QSPathName path = QSFileSysGetTempPathName(nullptr, nullptr);
  if (!path) Bad();
  gScratch.path = path;
  auto onRaise = QSOnRaise([] { DropScratchFile(); });
  QSInt32 free = QSFileSysGetFreeSpace(nullptr, path);
  // -1: the volume cannot tell; the cap is taken then.
  QSUns32 length = free < 0 ? kGrowth : (QSUns32)free / 2;
  if (length == 0) Bad();
  if (length > kGrowth) length = kGrowth;
  QSRaiseIfError(QSFileSysOpenFile(nullptr, path, QSFileModeCreate, &gScratch.file));
  QSFileSetEOF(gScratch.file, (QSInt32)length);
  auto *whole = new Extent;
  whole->length = length;
  gScratch.extents = whole;
  gScratch.length = length;
  gScratch.exists = true;
  onRaise.Dismiss();
}

void FreeMap(FileMap *map) {
  while (Interval *iv = map->first) {
    map->first = iv->next;
    FreeChunks(iv);
    delete iv;
  }
}

bool ValidRange(QSInt32 offset, QSInt32 length) { return offset >= 0 && length >= 0; }

// Appends to `out` the missing parts of [offset, offset + length).
void CollectMissing(FileMap *map, QSUns32 offset, QSUns32 length, QSByteRangeList out) {
  uint64_t end = (uint64_t)offset + length;
  for (Interval *iv = Find(map, offset); iv && iv->start < end; iv = iv->next) {
    if (!iv->missing) continue;
    uint64_t from = iv->start > offset ? iv->start : offset;
    uint64_t to = (uint64_t)iv->start + iv->length < end ? (uint64_t)iv->start + iv->length : end;
    if (!QSByteRangeListAppend(out, (QSInt32)from, (QSInt32)(to - from))) QSRaiseNoReturn(QSErrNoMemory);
  }
}

}  // namespace

QSBool QSBlockCacheStartup(void) { return 1; }

void QSBlockCacheShutdown(void) {
  // Caches still open forget their bytes: everything is missing again.
  for (FileMap *map = gScratch.maps; map; map = map->nextMap) {
    FreeMap(map);
    QSTryIgnore([&] { map->first = NewMissing(map, 0, kWholeFile); });
  }
  DropScratchFile();
}

QSBlockCache QSBlockCacheNew(void) {
  QSBlockCache cache = nullptr;
  QSErrorCode err = QSTry([&] {
    if (!gScratch.exists) MakeScratchFile();
    cache = new QSBlockCacheRec;
    cache->map.first = NewMissing(&cache->map, 0, kWholeFile);
    cache->query = QSByteRangeListNew();
    cache->answer = QSByteRangeListNew();
  });
  if (err) {
    if (cache) {
      FreeMap(&cache->map);
      QSByteRangeListDestroy(cache->query);
      QSByteRangeListDestroy(cache->answer);
      delete cache;
    }
    return nullptr;
  }
  FileMap *map = &cache->map;
  map->nextMap = gScratch.maps;
  if (gScratch.maps) gScratch.maps->prevMap = map;
  gScratch.maps = map;
  return cache;
}

void QSBlockCacheDestroy(QSBlockCache cache) {
  if (!cache) return;
  QSByteRangeListDestroy(cache->query);
  QSByteRangeListDestroy(cache->answer);
  FileMap *map = &cache->map;
  FreeMap(map);
  if (map->prevMap)
    map->prevMap->nextMap = map->nextMap;
  else
    gScratch.maps = map->nextMap;
  if (map->nextMap) map->nextMap->prevMap = map->prevMap;
  delete cache;
  MergeAllFree();
}

QSBool QSBlockCacheHasRange(QSBlockCache cache, QSInt32 offset, QSInt32 length) {
  if (!cache || !ValidRange(offset, length)) return 0;
  if (length == 0) return 1;
  Check(&cache->map);
  QSByteRangeListClear(cache->query);
  QSByteRangeListClear(cache->answer);
  if (!QSByteRangeListAppend(cache->query, offset, length)) return 0;
  CollectMissing(&cache->map, (QSUns32)offset, (QSUns32)length, cache->answer);
  // Past the end of a file whose last byte is known nothing is present.
  Interval *last = cache->map.first;
  while (last && last->next) last = last->next;
  if (!last || (uint64_t)offset + length > (uint64_t)last->start + last->length) return 0;
  return QSByteRangeListGetCount(cache->answer) == 0;
}

QSByteRangeList QSBlockCacheMissing(QSBlockCache cache, QSByteRangeList ranges) {
  QSByteRangeList out = QSByteRangeListNew();
  auto onRaise = QSOnRaise([&] { QSByteRangeListDestroy(out); });
  QSInt32 start, length;
  for (QSInt32 i = 0; QSByteRangeListGetRange(ranges, i, &start, &length); ++i) {
    if (!ValidRange(start, length) || length == 0) continue;
    if (cache) {
      Check(&cache->map);
      CollectMissing(&cache->map, (QSUns32)start, (QSUns32)length, out);
    } else if (!QSByteRangeListAppend(out, start, length)) {
      QSRaiseNoReturn(QSErrNoMemory);
    }
  }
  onRaise.Dismiss();
  return out;
}

QSBool QSBlockCacheRead(QSBlockCache cache, QSInt32 offset, QSInt32 length, void *destination) {
  if (!cache || !ValidRange(offset, length) || (length > 0 && !destination)) return 0;
  auto *out = static_cast<char *>(destination);
  QSUns32 at = (QSUns32)offset, left = (QSUns32)length;
  if (QSTry([&] { Check(&cache->map); })) return 0;
  Interval *iv = Find(&cache->map, at);
  while (left > 0) {
    if (!iv || iv->missing || !gScratch.file) return 0;
    QSUns32 inside = at - iv->start, before = 0;
    for (Extent *e : iv->chunks) {
      if (left == 0) break;
      if (before + e->length <= inside) {
        before += e->length;
        continue;
      }
      QSUns32 skip = inside - before;
      QSUns32 n = e->length - skip < left ? e->length - skip : left;
      QSErrorCode err = QSTry([&] {
        QSFileSetPos(gScratch.file, (QSInt32)(e->offset + skip));
        if ((QSUns32)QSFileRead(gScratch.file, out, (QSInt32)n) != n) Fail();
      });
      if (err) return 0;
      out += n;
      at += n;
      left -= n;
      inside += n;
      before += e->length;
    }
    iv = iv->next;
  }
  return 1;
}

QSBool QSBlockCacheStore(QSBlockCache cache, QSInt32 offset, QSInt32 length, const void *bytes, QSInt32 fileLength) {
  if (!cache || !ValidRange(offset, length) || (length > 0 && !bytes)) return 0;
  if (length == 0) return 1;
  FileMap *map = &cache->map;
  Check(map);
  // After a shutdown left this cache open, a new scratch file is made.
  if (!gScratch.exists) MakeScratchFile();
  const char *src = static_cast<const char *>(bytes);
  QSUns32 at = (QSUns32)offset;
  const QSUns32 end = (QSUns32)offset + (QSUns32)length;  // at most 0xFFFFFFFE
  while (at < end) {
    Interval *iv = Find(map, at);
    if (!iv) break;
    if (iv->start < at) iv = Split(iv, at);
    if ((uint64_t)iv->start + iv->length > end) Split(iv, end);
    QSUns32 n = iv->length;
    if (iv->missing) {
      iv->chunks.reserve(1);
      Extent *e = Obtain(n, iv);
      e->owner = iv;  // kept from eviction while the bytes go in
      e->stored = QSGetTicks();
      QSErrorCode err = QSTry([&] {
        QSFileSetPos(gScratch.file, (QSInt32)e->offset);
        QSFileWrite(gScratch.file, src, (QSInt32)n);
      });
      if (err) {
        e->owner = nullptr;
        MergeFree(e);
        QSRaiseNoReturn(err);
      }
      iv->chunks.push_back(e);
      iv->missing = 0;
    }
    if (Mergeable(iv->prev, iv)) iv = MergeIntoPrev(iv);
    at += n;
    src += n;
    if (at >= end) {
      if (fileLength <= 0 || end < (QSUns32)fileLength) {
        if (Mergeable(iv, iv->next)) MergeIntoPrev(iv->next);
      } else {
        // The file ends here.
        while (Interval *after = iv->next) {
          Unlink(after);
          FreeChunks(after);
          delete after;
        }
        MergeAllFree();
      }
      break;
    }
  }
  Check(map);
  return 1;
}

QSPathName QSBlockCacheGetScratchPath(void) { return gScratch.path; }
QSInt32 QSBlockCacheGetScratchLength(void) { return (QSInt32)gScratch.length; }
