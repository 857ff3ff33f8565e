// The loaded-font cache: the fonts the servers have parsed, by font key
// number. The entry holds one use of its font; a purge takes that use
// away, and the font goes only when no user holds it any more.
#include "fs_caches_priv.h"

#include "servers/fs_keys_priv.h"

namespace {

FSCacheTable gT;

QSUns32 Hash(const void *key) { return *static_cast<const QSUns32 *>(key); }
QSInt32 Match(const void *e, const void *key) {
  return static_cast<const FSFontCacheEntry *>(e)->key == *static_cast<const QSUns32 *>(key);
}

// Without a user argument respect is assumed. With respect, a kept entry stays, and so does a font
// with a use count above 1, since one of those uses is the cache's own. Without respect the entry
// goes regardless, yet FSFontDataDone frees the font only if no other use is left.
QSInt32 Release(void *entry, void *user) {
  auto *e = static_cast<FSFontCacheEntry *>(entry);
  bool respect = !user || static_cast<FSRespect *>(user)->respect;
  if (respect && e->keep) return 1;
  if (respect && e->font && e->font->useCount > 1) return 1;
  FSFontDataDone(e->font);
  e->font = nullptr;
  FSKeyReleaseUse(e->key);
  return 0;
}

// Empty, but its presence matters: with a flush procedure set, the table puts freed entries on its
// deferred list until FSCacheFlush instead of returning them to the pool at once.
void Flush(void *) {}

void UseProcs() {
  gT.hash = Hash;
  gT.match = Match;
  gT.release = Release;
  gT.flush = Flush;
}

struct OwnerQuery {
  QSUns32 client, owner, key;
  FSFontData *font;
};

// Stops at the first entry where both numbers agree, so with several matches the walk order
// decides.
QSInt32 VisitOwner(FSCacheBucket *, bool, void **link, void *user) {
  auto *q = static_cast<OwnerQuery *>(user);
  auto *e = static_cast<FSFontCacheEntry *>(*link);
  if (e->client != q->client || e->owner != q->owner) return 0;
  q->font = e->font;
  q->key = e->key;
  return 1;
}

struct RemoveQuery {
  QSUns32 key;
  bool removed;
};

// A key has at most one entry, since insertion looks it up first. The walk can therefore stop with
// 1 whether the font was let go or is still in use.
QSInt32 VisitRemove(FSCacheBucket *b, bool, void **link, void *user) {
  auto *q = static_cast<RemoveQuery *>(user);
  auto *e = static_cast<FSFontCacheEntry *>(*link);
  if (e->key != q->key || e->keep) return 0;
  FSRespect respect{1};
  if (Release(e, &respect)) return 1;
  FSCacheUnlinkAt(&gT, b, link);
  q->removed = true;
  return 1;
}

}  // namespace

// Clears only its own copy of the pointer, so the caller must drop its own. A font whose count is
// already 0 is released too, because FSFontDataUnuse stays at 0.
void FSFontDataDone(FSFontData *font) {
  if (font && FSFontDataUnuse(font) == 0) FSFontDataRelease(&font);
}

QSInt32 FSFontCacheSetUp(QSInt32 maxEntries, QSInt32 purgeStep, QSInt32 depth) {
  // The procedures must be in place first, as the set-up may purge entries the table already
  // holds.
  UseProcs();
  return FSCacheOwnerSetUp(&gT, (QSInt32)sizeof(FSFontCacheEntry), maxEntries, purgeStep, depth, 7);
}

FSFontCacheEntry *FSFontCacheInsert(FSFontData *font, QSUns32 client, QSUns32 owner, QSUns32 key, QSInt32 keep) {
  if (!font) return nullptr;
  FSCacheBucket *b = nullptr;
  // An existing entry is returned unchanged: the font passed in is ignored and gains no use.
  if (void *have = FSCacheLookup(&gT, &key, &b)) return static_cast<FSFontCacheEntry *>(have);
  if (!b) return nullptr;
  FSRespect respect{1}, ignore{0};
  // The first try spares kept and used fonts; only when it yields nothing may the forced one evict
  // them.
  void *p = FSCacheNewEntry(&gT, &respect, 0);
  if (!p) p = FSCacheNewEntry(&gT, &ignore, 1);
  if (!p) return nullptr;
  auto *e = static_cast<FSFontCacheEntry *>(p);
  *e = FSFontCacheEntry{nullptr, owner, key, client, font, keep};
  if (!FSCacheLink(&gT, b, e, &respect)) {
    FSCacheReturnEntry(&gT, e);
    return nullptr;
  }
  // Both uses are taken only after the link succeeded, so the failure path above has none to give
  // back.
  FSFontDataUse(font);
  FSKeyAddUse(key);
  return e;
}

// Adds no use. A caller that holds the font across a possible purge needs its own FSFontDataUse.
FSFontData *FSFontCacheFind(QSUns32 key) {
  auto *e = static_cast<FSFontCacheEntry *>(FSCacheLookup(&gT, &key, nullptr));
  return e ? e->font : nullptr;
}

FSFontData *FSFontCacheFindByOwner(QSUns32 client, QSUns32 owner, QSUns32 *key) {
  OwnerQuery q{client, owner, 0, nullptr};
  FSCacheForAll(&gT, VisitOwner, &q);
  if (q.font && key) *key = q.key;
  return q.font;
}

void FSFontCacheRemove(QSUns32 key) {
  RemoveQuery q{key, false};
  FSCacheForAll(&gT, VisitRemove, &q);
  // The unlinked entry waits on the deferred list until this flush hands it to the pool.
  if (q.removed) FSCacheFlush(&gT, nullptr);
}

void FSFontCachePurge(QSInt32 respect) {
  FSRespect r{respect};
  FSCacheReleaseAll(&gT, &r);
}

void FSFontCacheShutdown() {
  FSRespect ignore{0};
  FSCacheShutdown(&gT, &ignore);
}

void FSFontCacheBytes(QSInt32 *used, QSInt32 *possible) {
  QSInt32 capacity = gT.maxEntries;
  if (gT.pool) {
    QSPoolStats s{};
    QSPoolGetStats(gT.pool, &s);
    if (s.blocksMade > 0) capacity = s.blocksMade;
  }
  QSInt32 base = FSCacheTableReady(&gT) ? gT.bucketCount * 8 + 52 : 0;
  if (used) *used = base + gT.entryCount * 24;
  if (possible) *possible = base + (base ? capacity * 24 : 0);
}

FSCacheTable *FSFontCacheTable() { return &gT; }
