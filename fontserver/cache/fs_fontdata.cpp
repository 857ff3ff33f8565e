/*
 * Creates, counts and destroys font records, and provides the glyph name table and a charstring
 * store that go with them. FSFontDataCreate installs a release procedure in the record;
 * FSFontDataRelease runs it and then frees the record itself. Use counting is separate:
 * FSFontDataUnuse only reports the remaining count, and the caller decides on release. Charstrings
 * live in the shared buckets of gCache, keyed by owner address and glyph, and stay there until
 * their owner is dropped.
 */
#include "fs_fontdata.h"

#include <cstdint>
#include <cstring>

#include "fs_server.h"

namespace {

void ReleaseType1(FSFontData *d) {
  FSFree(d->privateData);
  FSFree(d->encoding);
  FSFree(d->encList);
  FSFree(d->charStrings);
  FSFree(d->subrData);
  FSFree(d->subrOffsets);
  FSFree(d->notice);
  FSFree(d->version);
  FSFree(d->cornerMap);
  FSGlyphNameTableFree(&d->names);
  FSArenaFree(d->strings);
  // The cache is keyed by the record's address. Entries left behind would be found by a later font
  // allocated at the same address.
  FSCharstringCacheDrop(d);
}

}  // namespace

// The remainder is taken at every step, so the result always indexes a head slot. For "ab" it is
// (97 * 32 + 98) = 3202 modulo the number of heads; a null or empty name gives 0.
QSInt32 FSGlyphNameHash(const char *name) {
  QSUns32 h = 0;
  for (const unsigned char *s = reinterpret_cast<const unsigned char *>(name); s && *s; ++s)
    h = (h * 32 + *s) % FSGlyphNameHeads;
  return (QSInt32)h;
}

QSInt32 FSGlyphNameTableCreate(FSGlyphNameTable *t) {
  t->entries = static_cast<FSGlyphNameEntry *>(FSCalloc(2 * FSGlyphNameHeads, sizeof(FSGlyphNameEntry)));
  if (!t->entries) return 0;
  t->capacity = 2 * FSGlyphNameHeads;
  // The first FSGlyphNameHeads slots are chain heads, so overflow entries are numbered from there.
  // Slot 0 is thus never a chained entry, which lets a next of 0 mean the end.
  t->count = FSGlyphNameHeads;
  return 1;
}

void FSGlyphNameTableFree(FSGlyphNameTable *t) {
  FSFree(t->entries);
  t->entries = nullptr;
  t->capacity = t->count = 0;
}

// Stores the pointer, not a copy, so the name must outlive the table. Duplicates are not detected:
// a second one goes to the end of the chain and FSGlyphNameFind keeps answering the first.
QSInt32 FSGlyphNameAdd(FSGlyphNameTable *t, const char *name, QSUns16 index) {
  if (!t->entries || !name) return 0;
  QSInt32 h = FSGlyphNameHash(name);
  FSGlyphNameEntry *e = &t->entries[h];
  if (!e->name) {
    e->name = name;
    e->index = index;
    e->next = 0;
    return 1;
  }
  if (t->count >= t->capacity) {
    // Entry numbers are 16-bit.
    if (t->capacity + FSGlyphNameHeads > 0xFFFF) return 0;
    // The old array is released only after the copy, so a failed allocation leaves the table
    // intact. Growth moves the entries, which is why the code below works by index and no longer
    // through e.
    auto *grown = static_cast<FSGlyphNameEntry *>(
        FSCalloc((QSUns32)(t->capacity + FSGlyphNameHeads), sizeof(FSGlyphNameEntry)));
    if (!grown) return 0;
    std::memcpy(grown, t->entries, sizeof(FSGlyphNameEntry) * (size_t)t->capacity);
    FSFree(t->entries);
    t->entries = grown;
    t->capacity += FSGlyphNameHeads;
  }
  QSInt32 i = h;
  while (t->entries[i].next) i = t->entries[i].next;
  t->entries[i].next = (QSUns16)t->count;
  FSGlyphNameEntry &n = t->entries[t->count++];
  n.name = name;
  n.index = index;
  n.next = 0;
  return 1;
}

QSInt32 FSGlyphNameFind(const FSGlyphNameTable *t, const char *name, QSInt32 defaultIndex) {
  if (!t || !t->entries || !name) return defaultIndex;
  for (QSInt32 i = FSGlyphNameHash(name);;) {
    const FSGlyphNameEntry &e = t->entries[i];
    if (!e.name) return defaultIndex;
    if (FSStrCompare(e.name, name) == 0) return e.index;
    if (!e.next) return defaultIndex;
    i = e.next;
  }
}

// The index is not hashed, so this scans every slot, heads before overflow. If several names share
// an index, the lowest slot wins.
const char *FSGlyphNameOf(const FSGlyphNameTable *t, QSInt32 index) {
  if (!t || !t->entries) return nullptr;
  for (QSInt32 i = 0; i < t->count; ++i)
    if (t->entries[i].name && t->entries[i].index == index) return t->entries[i].name;
  return nullptr;
}

QSInt32 FSFontDataCreate(FSFontData **out) {
  *out = nullptr;
  auto *d = static_cast<FSFontData *>(FSCalloc(1, sizeof(FSFontData)));
  if (!d) return -1;
  // Set before the other allocations, so that a failure below can tear down the partly built
  // record through the same procedure.
  d->release = ReleaseType1;
  d->encoding = static_cast<QSInt16 *>(FSCalloc(256, sizeof(QSInt16)));
  d->strings = FSArenaNew(4096);
  if (!d->encoding || !d->strings || !FSGlyphNameTableCreate(&d->names)) {
    FSFontDataRelease(&d);
    return -1;
  }
  *out = d;
  return 0;
}

void FSFontDataRelease(FSFontData **data) {
  if (!data || !*data) return;
  if ((*data)->release) (*data)->release(*data);
  FSFree(*data);
  *data = nullptr;
}

void FSFontDataUse(FSFontData *data) {
  if (!data) FSReportCantHappen(__FILE__, __LINE__);
  ++data->useCount;
}

// Stops at 0 rather than going negative, and answers -1 for null so that it cannot be mistaken for
// a last use.
QSInt32 FSFontDataUnuse(FSFontData *data) {
  if (!data) return -1;
  if (data->useCount > 0) --data->useCount;
  return data->useCount;
}

// ---- Charstring cache ----

namespace {

struct CacheEntry {
  CacheEntry *next;
  const void *owner;
  QSInt32 glyph;
  QSInt32 length;
  // the bytes follow
};

constexpr int kCacheBuckets = 64;
CacheEntry *gCache[kCacheBuckets];

// The shift drops low address bits, which alignment tends to make equal. Owner 0x1000 with glyph 5
// gives (256 + 5) % 64 = 5.
int Bucket(const void *owner, QSInt32 glyph) {
  return (int)(((reinterpret_cast<uintptr_t>(owner) >> 4) + (QSUns32)glyph) % kCacheBuckets);
}

}  // namespace

const unsigned char *FSCharstringCacheFind(const void *owner, QSInt32 glyph, QSInt32 *length) {
  for (CacheEntry *e = gCache[Bucket(owner, glyph)]; e; e = e->next)
    if (e->owner == owner && e->glyph == glyph) {
      if (length) *length = e->length;
      return reinterpret_cast<const unsigned char *>(e + 1);
    }
  return nullptr;
}

const unsigned char *FSCharstringCacheAdd(const void *owner, QSInt32 glyph, const unsigned char *bytes,
                                          QSInt32 length) {
  if (const unsigned char *have = FSCharstringCacheFind(owner, glyph, nullptr)) return have;
  if (length < 0 || length > 0xFFFF) return nullptr;
  // Header and bytes share one allocation, so e + 1 is the data and a single free removes both.
  auto *e = static_cast<CacheEntry *>(FSAlloc((QSUns32)(sizeof(CacheEntry) + (QSUns32)length)));
  if (!e) return nullptr;
  e->owner = owner;
  e->glyph = glyph;
  e->length = length;
  std::memcpy(e + 1, bytes, (size_t)length);
  int b = Bucket(owner, glyph);
  e->next = gCache[b];
  gCache[b] = e;
  return reinterpret_cast<const unsigned char *>(e + 1);
}

// An owner's glyphs are spread over the buckets, so all chains are walked. After a removal pe
// stays put, because its link already holds the next entry, which may belong to the same owner.
void FSCharstringCacheDrop(const void *owner) {
  for (auto &head : gCache)
    for (CacheEntry **pe = &head; *pe;) {
      if ((*pe)->owner == owner) {
        CacheEntry *dead = *pe;
        *pe = dead->next;
        FSFree(dead);
      } else {
        pe = &(*pe)->next;
      }
    }
}
