// The scaled-font instance cache: one entry per (font key, matrix, two key
// words), holding the builder's master records and the count of glyphs
// cached for it. A released entry is marked discarded and waits on the
// deferred list until the flush has taken its glyphs out of the glyph
// cache.
#include "fs_caches_priv.h"

#include <cstdint>
#include <cstring>

namespace {

// Caches scaled-font instances in a shared table whose hash, match, release and flush steps are
// supplied here. FSInstanceAcquire finds or builds an entry and raises its use count, and
// FSInstanceDone lowers it again. Releasing an entry frees its arrays at once but only adds its
// glyphs and incoming references to two pending counts; Flush then clears those from the glyph
// cache and the other entries, and both counts must come out at exactly zero.
FSCacheTable gT;
QSInt32 gPendingGlyphs = 0;
// Pointers in descendants arrays that still lead to discarded entries.
QSInt32 gPendingRefs = 0;

constexpr QSInt32 kMatrixTolerance = 64;  // 1/1024

QSUns32 Scaled(QSFixed v) { return (QSUns32)v * 1024u + 0x8000u; }

QSInt32 Release(void *entry, void *user) {
  auto *e = static_cast<FSInstanceEntry *>(entry);
  bool respect = !user || static_cast<FSRespect *>(user)->respect;
  // Answers 1 to refuse. An entry in use is refused whatever the caller wants; one with three or
  // more glyphs only while respect is set, which is also the case when user is null.
  if (e->useCount != 0 || (respect && e->glyphCount >= 3)) return 1;
  if (e->releaseMaster) {
    for (QSInt32 i = 0; i < e->masterCount; ++i)
      if (e->masters && e->masters[i]) e->releaseMaster(e->masters[i], e->context);
  }
  FSFree(e->masters);
  e->masters = nullptr;
  gPendingGlyphs += e->glyphCount;
  gPendingRefs += e->referencedBy;
  for (QSInt32 i = 0; i < e->descendantCount; ++i) {
    FSInstanceEntry *d = e->descendants ? e->descendants[i] : nullptr;
    if (!d) continue;
    // A descendant already gone added its references to gPendingRefs when it was released, so this
    // one is taken off there; a live one still keeps its own count.
    if (FSInstanceGone(d)) {
      if (--gPendingRefs < 0) FSReportCantHappen(__FILE__, __LINE__);
    } else if (d->referencedBy) {
      --d->referencedBy;
    }
  }
  FSFree(e->descendants);
  e->descendants = nullptr;
  e->descendantCount = 0;
  if (e->glyphCount == 0) e->key.fontKey = 0;
  e->flags |= FSInstanceDiscarded;
  return 0;
}

QSInt32 VisitClearRefs(FSCacheBucket *, bool, void **link, void *) {
  auto *e = static_cast<FSInstanceEntry *>(*link);
  for (QSInt32 i = 0; i < e->descendantCount && gPendingRefs > 0; ++i)
    if (e->descendants[i] && FSInstanceGone(e->descendants[i])) {
      e->descendants[i] = nullptr;
      --gPendingRefs;
    }
  return gPendingRefs > 0 ? 0 : 1;
}

void Flush(void *) {
  if (gPendingGlyphs > 0) gPendingGlyphs -= FSGlyphCacheRemoveDiscarded(gPendingGlyphs);
  if (gPendingRefs > 0) FSCacheForAll(&gT, VisitClearRefs, nullptr);
  // Anything left over means the counts and the real links have drifted apart. For example, an
  // entry released with 2 glyphs and 1 reference needs both glyphs removed and one pointer
  // cleared.
  if (gPendingGlyphs != 0 || gPendingRefs != 0) FSReportCantHappen(__FILE__, __LINE__);
}

QSInt32 Match(const void *entry, const void *key) {
  const auto *e = static_cast<const FSInstanceEntry *>(entry);
  const auto *k = static_cast<const FSInstanceKey *>(key);
  if (FSInstanceGone(e) || e->key.fontKey != k->fontKey || e->key.word1 != k->word1 || e->key.word2 != k->word2)
    return 0;
  const QSFixed a[4] = {e->key.a, e->key.b, e->key.c, e->key.d}, b[4] = {k->a, k->b, k->c, k->d};
  for (int i = 0; i < 4; ++i) {
    // Widened because the difference of two 32-bit values can overflow. Against 65536, a value of
    // 65600 still matches and 65601 does not.
    int64_t d = (int64_t)a[i] - b[i];
    if (d > kMatrixTolerance || d < -kMatrixTolerance) return 0;
  }
  return 1;
}

QSUns32 Hash(const void *key) { return FSInstanceHash(static_cast<const FSInstanceKey *>(key)); }

void UseProcs() {
  // FSInstanceCacheClear wipes these along with the table, so each set-up puts them back.
  gT.hash = Hash;
  gT.match = Match;
  gT.release = Release;
  gT.flush = Flush;
}

QSInt32 VisitArrays(FSCacheBucket *, bool, void **link, void *user) {
  const auto *e = static_cast<const FSInstanceEntry *>(*link);
  // A master array counts only from two masters on, at 4 bytes a slot: 3 masters and 2 descendants
  // add 20.
  QSInt32 slots = (e->masterCount >= 2 ? e->masterCount : 0) + e->descendantCount;
  *static_cast<QSInt32 *>(user) += slots * 4;
  return 0;
}

}  // namespace

QSUns32 FSInstanceHash(const FSInstanceKey *k) {
  // Scaled rounds each matrix value to the nearest multiple of 64, so 65504 to 65567 hash alike.
  // The four 16-bit results are shifted by 16, 12, 8 and 4 bits, so that swapped values tend to
  // differ. Bits lost to wrapping do no harm, since Match compares the full values.
  QSUns32 ra = Scaled(k->a) & 0xFFFF0000u;
  QSUns32 rb = (Scaled(k->b) >> 4) & ~0xFFFu;
  QSUns32 rc = (Scaled(k->c) >> 8) & ~0xFFu;
  QSUns32 rd = (Scaled(k->d) >> 16) << 4;
  return k->word2 + k->word1 * 4u + (k->fontKey ^ ra ^ rb ^ rc ^ rd) * 1103515245u;
}

QSInt32 FSInstanceCacheSetUp(QSInt32 maxEntries, QSInt32 purgeStep, QSInt32 depth) {
  UseProcs();
  return FSCacheOwnerSetUp(&gT, (QSInt32)sizeof(FSInstanceEntry), maxEntries, purgeStep, depth, 7);
}

FSInstanceEntry *FSInstanceAcquire(QSInt32 masterCount, const QSFixed *matrix, QSUns32 fontKey, QSUns32 word1,
                                   QSUns32 word2, void *context) {
  if (!matrix || masterCount < 0 || masterCount > 0xFFFF) return nullptr;
  FSInstanceKey key{matrix[0], matrix[1], matrix[2], matrix[3], fontKey, word1, word2};
  FSCacheBucket *b = nullptr;
  // A hit keeps the entry's own masterCount and context; the arguments passed here are used only
  // for a new entry.
  auto *e = static_cast<FSInstanceEntry *>(FSCacheLookup(&gT, &key, &b));
  if (!e) {
    if (!b) return nullptr;
    FSRespect respect{1}, ignore{0};
    // The first try spares entries with three or more glyphs, and the second gives them up too.
    // Entries in use survive both.
    void *p = FSCacheNewEntry(&gT, &respect, 0);
    if (!p) p = FSCacheNewEntry(&gT, &ignore, 1);
    // Every instance in use: the caller shows nothing rather than the
    // engine stopping.
    if (!p) return nullptr;
    e = static_cast<FSInstanceEntry *>(p);
    std::memset(e, 0, sizeof *e);
    e->masterCount = (QSUns16)masterCount;
    e->context = context;
    if (masterCount > 0) {
      // Slots start out null and Release skips null ones, so an entry can be released with its
      // masters only partly filled in.
      e->masters = static_cast<void **>(FSCalloc((QSUns32)masterCount, sizeof(void *)));
      if (!e->masters) {
        FSCacheDiscardEntry(&gT, e, &ignore);
        return nullptr;
      }
    }
    e->key = key;
    e->flags = FSInstanceTracking;
    if (!FSCacheLink(&gT, b, e, &respect)) {
      FSCacheDiscardEntry(&gT, e, &ignore);
      return nullptr;
    }
  }
  // The count must not wrap to 0, or Release would take an entry in use for an idle one.
  if (e->useCount == 0xFFFF) return nullptr;
  ++e->useCount;
  return e;
}

// The entry stays cached at count 0; it merely becomes open to release.
void FSInstanceDone(FSInstanceEntry *e) {
  if (e && e->useCount) --e->useCount;
}

void FSInstanceCachePurge(QSInt32 respect) {
  FSRespect r{respect};
  FSCacheReleaseAll(&gT, &r);
}

void FSInstanceCacheShutdown() {
  FSRespect ignore{0};
  FSCacheShutdown(&gT, &ignore);
}

void FSInstanceCacheClear() {
  gT = FSCacheTable{};
  // Only resets the variables: neither Release nor Flush runs here.
  gPendingGlyphs = gPendingRefs = 0;
}

void FSInstanceCacheBytes(QSInt32 *used, QSInt32 *possible) {
  QSInt32 arrays = 0;
  FSCacheForAll(&gT, VisitArrays, &arrays);
  QSInt32 capacity = gT.maxEntries;
  if (gT.pool) {
    QSPoolStats s{};
    QSPoolGetStats(gT.pool, &s);
    // The pool may have made more blocks than maxEntries, and the larger figure counts.
    if (s.blocksMade > capacity) capacity = s.blocksMade;
  }
  QSInt32 base = FSCacheTableReady(&gT) ? gT.bucketCount * 8 + 52 : 0;
  if (used) *used = base + gT.entryCount * 84 + arrays;
  if (possible)
    *possible =
        base ? base + capacity * 84 + (gT.entryCount ? (QSInt32)((int64_t)arrays * capacity / gT.entryCount) : 0) : 0;
}

FSCacheTable *FSInstanceCacheTable() { return &gT; }

void FSInstanceTrackGlyph(FSInstanceEntry *e, QSFixed advX, QSFixed advY, QSInt32 w, QSInt32 h, QSFixed ox,
                          QSFixed oy) {
  if (!e || !(e->flags & FSInstanceTracking)) return;
  auto track = [](QSFixed v, QSInt32 *m) {
    if (v > 0) {
      if (*m < 0) return false;
      // Rounds away from zero: 1.5 gives 2, and so does exactly 1.0. On the negative side the
      // shift rounds down, so -1.5 gives -2.
      QSInt32 up = (v >> 16) + 1;
      if (up > *m) *m = up;
    } else if (v < 0) {
      if (*m > 0) return false;
      QSInt32 down = v >> 16;
      if (down < *m) *m = down;
    }
    return true;
  };
  if (!track(advX, &e->maxAdvanceX) || !track(advY, &e->maxAdvanceY)) {
    // Advances of both signs along one axis end tracking for this entry; the extents gathered so
    // far stay as they are.
    e->flags &= ~FSInstanceTracking;
    return;
  }
  // An empty glyph counts for its advance but not for the bounds.
  if (w <= 0 || h <= 0) return;
  QSInt32 left = ox >> 16, bottom = oy >> 16;
  if (left < e->minLeft) e->minLeft = left;
  if (bottom < e->minBottom) e->minBottom = bottom;
  auto reach = [](QSInt32 from, QSInt32 n) {
    // Adds a margin of 2 and caps the sum: from -1, a width of 10 reaches 11.
    int64_t v = (int64_t)from + n + 2;
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : (QSInt32)v;
  };
  if (reach(left, w) > e->maxRight) e->maxRight = reach(left, w);
  if (reach(bottom, h) > e->maxTop) e->maxTop = reach(bottom, h);
}
