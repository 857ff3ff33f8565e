// The drawing contexts that text and glyphs are drawn through with GDI, and
// the cache of GDI fonts they select. A font's use count is the number of
// contexts that have it selected; such a font is never deleted.
#include "gdi_priv.h"

#include <cstring>
#include <new>
#include <vector>

#include "qs_time.h"

namespace {

// Keeps drawing contexts in records and the fonts selected in them in one shared cache, both held
// in gPool. A claim finds a record by its HDC, GDIPoolNeedsFont tells whether its selected font
// still fits, and if not a font found in or added to the cache goes to GDIPoolSelectFont.
// Selecting raises the cache entry's use count and dropping the font lowers it; eviction and
// purging pass over entries whose count is above zero. GDIPoolInit must succeed before contexts
// can be made or claimed, and each successful call is balanced by a GDIPoolShutdown.
struct CacheEntry {
  QSUns32 lastUse;
  LOGFONTA lf;
  HFONT font;
  QSInt32 value;
  QSInt32 useCount;
};

struct Pool {
  // Successful GDIPoolInit calls not yet matched by a shutdown; the records are freed when it
  // falls back to zero.
  QSInt32 starts = 0;
  std::vector<GDIContextRec *> records;
  std::vector<CacheEntry> cache;
};
Pool gPool;

// Compares whole structures, so fonts that differ only in the bytes after the face name's
// terminator count as different. A LOGFONTA used as a key should have those bytes zeroed.
bool SameFont(const LOGFONTA &a, const LOGFONTA &b) { return std::memcmp(&a, &b, sizeof(LOGFONTA)) == 0; }

GDIContextRec *Rec(QSInt32 index) {
  if (index < 0 || (size_t)index >= gPool.records.size()) return nullptr;
  return gPool.records[(size_t)index];
}

// The mark is cleared even when there is no procedure or context, so one GDIPoolSetFlush leads to
// at most one flush.
void RunFlush(GDIContextRec *r) {
  if (r->flushPending && r->flush && r->dc) r->flush(r->dc);
  r->flushPending = 0;
}

// Selects the system font in place of the record's font and lets the
// cache know the record no longer uses it.
void DropFont(GDIContextRec *r) {
  if (r->selectedFont) {
    if (r->dc) SelectObject(r->dc, GetStockObject(SYSTEM_FONT));
    GDIFontCacheRelease(-1, r->selectedFont);
    r->selectedFont = nullptr;
  }
  r->keyID = -1;
  r->key2 = r->keyHeight = r->key4 = 0;
  std::memset(&r->keyFont, 0, sizeof r->keyFont);
}

void SetUp(GDIContextRec *r, HDC dc, QSInt32 kind) {
  r->kind = kind;
  // A caller's context is only borrowed: ownsDC stays zero and FreeRecord leaves it alone. A
  // memory context is created once and reused by later set-ups of the same record.
  if (kind == 0) {
    r->dc = dc;
  } else if (!r->dc) {
    r->dc = CreateCompatibleDC(nullptr);
    r->ownsDC = 1;
  }
  std::memset(&r->keyFont, 0, sizeof r->keyFont);
  r->firstBrush = nullptr;
  if (r->dc) {
    // SelectObject returns the object it replaces, so selecting a stock brush and putting the old
    // one straight back reads the context's brush, which Reset selects again later.
    r->firstBrush = SelectObject(r->dc, GetStockObject(WHITE_BRUSH));
    if (r->firstBrush) SelectObject(r->dc, r->firstBrush);
  }
  r->keyID = -1;
  r->key2 = r->keyHeight = r->key4 = 0;
  r->inUse = 1;
  r->notRasterDisplay = r->dc && GetDeviceCaps(r->dc, TECHNOLOGY) != DT_RASDISPLAY ? 1 : 0;
}

// The flush runs before the font is dropped, so its procedure still finds the record's font
// selected.
void Reset(GDIContextRec *r) {
  RunFlush(r);
  DropFont(r);
  if (r->dc && r->firstBrush) SelectObject(r->dc, r->firstBrush);
}

void FreeRecord(GDIContextRec *r) {
  if (r->ownsDC && r->dc) DeleteDC(r->dc);
  delete r;
}

}  // namespace

extern "C" QSInt32 GDIPoolInit(void) {
  if (gPool.starts > 0) {
    ++gPool.starts;
    return 1;
  }
  GDIContextRec *caller = new (std::nothrow) GDIContextRec{};
  GDIContextRec *memory = new (std::nothrow) GDIContextRec{};
  try {
    if (!caller || !memory) throw std::bad_alloc();
    gPool.cache.reserve(GDIFontCacheSize);
    // With room reserved here, the two push_backs below cannot throw.
    gPool.records.reserve(4);
    caller->keyID = memory->keyID = -1;
    gPool.records.push_back(caller);
    gPool.records.push_back(memory);
  } catch (const std::bad_alloc &) {
    delete caller;
    delete memory;
    gPool.records.clear();
    return 0;
  }
  gPool.starts = 1;
  return 1;
}

extern "C" QSInt32 GDIPoolShutdown(void) {
  if (gPool.starts <= 0) return 0;
  // Runs at every shutdown, even when other users keep the pool alive; fonts in use survive it.
  GDIFontCachePurge();
  if (--gPool.starts > 0) return 1;
  for (GDIContextRec *r : gPool.records) {
    Reset(r);
    FreeRecord(r);
  }
  gPool.records.clear();
  gPool.records.shrink_to_fit();
  // Fonts still selected in a caller's context stay; the rest go.
  GDIFontCachePurge();
  if (gPool.cache.empty()) gPool.cache.shrink_to_fit();
  return 1;
}

extern "C" void *PDFontPlatContextNew(void *deviceContext, QSBool bitmapOnly) {
  if (gPool.starts <= 0) return nullptr;
  const QSInt32 kind = bitmapOnly ? 1 : 0;
  // The kind doubles as the index of the permanent record. When that record is busy, an extra one
  // is appended at index 2 or above.
  GDIContextRec *r = Rec(kind);
  if (!r || r->inUse) {
    r = new (std::nothrow) GDIContextRec{};
    if (!r) return nullptr;
    try {
      gPool.records.push_back(r);
    } catch (const std::bad_alloc &) {
      delete r;
      return nullptr;
    }
  }
  SetUp(r, static_cast<HDC>(deviceContext), kind);
  return r;
}

extern "C" void PDFontPlatContextReset(void *record) {
  if (record) Reset(static_cast<GDIContextRec *>(record));
}

extern "C" void PDFontPlatContextFree(void *record) {
  if (!record) return;
  auto *r = static_cast<GDIContextRec *>(record);
  Reset(r);
  r->inUse = 0;
  // Only extra records are erased; the permanent two must keep indexes 0 and 1 and are just marked
  // free. The memory record keeps its context for the next set-up.
  for (size_t i = 2; i < gPool.records.size(); ++i) {
    if (gPool.records[i] != r) continue;
    gPool.records.erase(gPool.records.begin() + (ptrdiff_t)i);
    FreeRecord(r);
    return;
  }
  if (r->kind == 0) r->dc = nullptr;
}

QSInt32 GDIPoolClaim(HDC dc, QSBool memory) {
  if (gPool.starts <= 0) return -1;
  if (memory) {
    GDIContextRec *r = Rec(GDIPoolMemoryRecord);
    if (!r || r->claimCount > 0) return -1;
    // The record's own memory context comes back at the unclaim.
    r->ownDC = r->dc;
    if (r->dc != dc) {
      // Done while r->dc is still the record's own context, so the system font goes into that one
      // and not into the lent one.
      DropFont(r);
      r->dc = dc;
    }
    r->claimedAsMemory = 1;
    r->claimCount = 1;
    return GDIPoolMemoryRecord;
  }
  // Searches from the newest record, so when two records hold the same handle the later one is
  // claimed.
  for (QSInt32 i = (QSInt32)gPool.records.size() - 1; i >= 0; --i) {
    GDIContextRec *r = gPool.records[(size_t)i];
    if (r->dc != dc || !r->inUse || r->claimedAsMemory) continue;
    if (r->claimCount > 0) return -1;
    r->claimCount = 1;
    return i;
  }
  return -1;
}

void GDIPoolUnclaim(QSInt32 index) {
  GDIContextRec *r = Rec(index);
  if (!r || r->claimCount <= 0) return;
  --r->claimCount;
  // Other records keep their font selected between claims, which is what lets GDIPoolNeedsFont
  // answer 0 next time. The memory record must give up the lent context with none of the cache's
  // fonts left in it.
  if (index != GDIPoolMemoryRecord) return;
  RunFlush(r);
  DropFont(r);
  if (r->dc) SelectObject(r->dc, GetStockObject(SYSTEM_FONT));
  r->dc = r->ownDC;
  r->ownDC = nullptr;
  r->claimedAsMemory = 0;
}

// Answers 0 only when the record has a font and all five key values match. A bad index or a null
// lf answers 1.
QSInt32 GDIPoolNeedsFont(QSInt32 index, QSInt32 fontID, QSInt32 key2, const LOGFONTA *lf, QSInt32 height,
                         QSInt32 key4) {
  GDIContextRec *r = Rec(index);
  if (!r || !lf) return 1;
  if (r->selectedFont && r->dc && GetCurrentObject(r->dc, OBJ_FONT) != r->selectedFont) {
    // Someone else selected a font here: ours is not in use any more.
    DropFont(r);
    return 1;
  }
  if (r->selectedFont && r->keyID == fontID && r->key2 == key2 && r->keyHeight == height && r->key4 == key4 &&
      SameFont(r->keyFont, *lf))
    return 0;
  return 1;
}

void GDIPoolSelectFont(QSInt32 index, QSInt32 fontID, HFONT font, QSInt32 key2, const LOGFONTA *lf, QSInt32 height,
                       QSInt32 cacheIndex, QSInt32 key4, GDISelectProc select) {
  GDIContextRec *r = Rec(index);
  if (!r || !font || !lf) return;
  RunFlush(r);
  if (r->dc) {
    if (select)
      select(r->dc, font);
    else
      SelectObject(r->dc, font);
  }
  // The old font is released after the new one is selected, so its count cannot reach zero while
  // the context still holds it.
  if (r->selectedFont) GDIFontCacheRelease(-1, r->selectedFont);
  r->selectedFont = font;
  QSInt32 i = cacheIndex;
  // The index is only a hint, because purging moves entries and eviction replaces them; the font
  // handle decides. A font that is not cached is selected all the same but not counted.
  if (i < 0 || (size_t)i >= gPool.cache.size() || gPool.cache[(size_t)i].font != font) {
    i = -1;
    for (size_t k = 0; k < gPool.cache.size(); ++k)
      if (gPool.cache[k].font == font) i = (QSInt32)k;
  }
  if (i >= 0) ++gPool.cache[(size_t)i].useCount;
  r->keyID = fontID;
  r->key2 = key2;
  r->keyFont = *lf;
  r->keyHeight = height;
  r->key4 = key4;
}

void GDIPoolSetFlush(QSInt32 index, GDIFlushProc flush) {
  if (GDIContextRec *r = Rec(index)) {
    r->flush = flush;
    r->flushPending = 1;
  }
}

QSInt32 GDIPoolFlushPending(QSInt32 index) {
  GDIContextRec *r = Rec(index);
  return r ? r->flushPending : 0;
}

void GDIPoolFlushAll(void) {
  for (size_t i = gPool.records.size(); i-- > 0;) RunFlush(gPool.records[i]);
}

QSInt32 GDIPoolSharedKey(void) {
  // Compares each pair of records once; keyID -1 marks a record without a font and never matches.
  for (size_t i = 0; i < gPool.records.size(); ++i)
    for (size_t k = i + 1; k < gPool.records.size(); ++k)
      if (gPool.records[i]->keyID != -1 && gPool.records[i]->keyID == gPool.records[k]->keyID) return 1;
  return 0;
}

QSInt32 GDIPoolIsPrinter(QSInt32 index) {
  GDIContextRec *r = Rec(index);
  return r ? r->notRasterDisplay : 0;
}

HDC GDIPoolContext(QSInt32 index) {
  GDIContextRec *r = Rec(index);
  return r ? r->dc : nullptr;
}
GDIContextRec *GDIPoolRecord(QSInt32 index) { return Rec(index); }
QSInt32 GDIPoolCount(void) { return (QSInt32)gPool.records.size(); }

// ---- Font cache ----

HFONT GDIFontCacheFind(const LOGFONTA *lf, QSInt32 *outIndex) {
  if (outIndex) *outIndex = -1;
  if (!lf) return nullptr;
  for (size_t i = 0; i < gPool.cache.size(); ++i) {
    CacheEntry &e = gPool.cache[i];
    if (!SameFont(e.lf, *lf)) continue;
    // A hit renews the time by which GDIFontCacheAdd picks its victim. The use count is not
    // raised, so select the font before the next add or purge.
    e.lastUse = QSGetTicks();
    if (outIndex) *outIndex = (QSInt32)i;
    return e.font;
  }
  return nullptr;
}

QSInt32 GDIFontCacheAdd(HFONT font, const LOGFONTA *lf, QSInt32 value, QSInt32 *outEvicted) {
  if (outEvicted) *outEvicted = -1;
  if (!font || !lf) return -1;
  const QSUns32 now = QSGetTicks();
  // A slot equal to the size means that no entry was chosen for eviction; the new entry is then
  // appended at that very index.
  size_t slot = gPool.cache.size();
  if (gPool.cache.size() >= GDIFontCacheSize) {
    QSUns32 oldest = 0;
    for (size_t i = 0; i < gPool.cache.size(); ++i) {
      const CacheEntry &e = gPool.cache[i];
      if (e.useCount > 0) continue;
      // Unsigned subtraction stays right when the tick counter wraps: lastUse 0xFFFFFFF0 and now
      // 0x10 give an age of 0x20.
      const QSUns32 age = now - e.lastUse;
      if (slot == gPool.cache.size() || age > oldest) {
        slot = i;
        oldest = age;
      }
    }
  }
  const CacheEntry entry{now, *lf, font, value, 0};
  if (slot < gPool.cache.size()) {
    CacheEntry &e = gPool.cache[slot];
    DeleteObject(e.font);
    if (outEvicted) *outEvicted = e.value;
    e = entry;
    return (QSInt32)slot;
  }
  // Every entry is selected somewhere (or there is room): the cache grows.
  try {
    gPool.cache.push_back(entry);
  } catch (const std::bad_alloc &) {
    return -1;
  }
  return (QSInt32)slot;
}

void GDIFontCacheRelease(QSInt32 index, HFONT font) {
  // An index of -1, as DropFont passes, or one that no longer holds this font leads to a search by
  // handle. A font without an entry is ignored.
  if (index < 0 || (size_t)index >= gPool.cache.size() || gPool.cache[(size_t)index].font != font) {
    index = -1;
    for (size_t i = 0; i < gPool.cache.size(); ++i)
      if (gPool.cache[i].font == font) index = (QSInt32)i;
  }
  if (index < 0) return;
  CacheEntry &e = gPool.cache[(size_t)index];
  if (e.useCount > 0) --e.useCount;
}

void GDIFontCachePurge(void) {
  std::vector<CacheEntry> &c = gPool.cache;
  size_t kept = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    // Kept entries slide down over the deleted ones. With use counts 0, 1, 0, 2 the second entry
    // moves to index 0 and the fourth to index 1, so indexes held from before can be out of date.
    if (c[i].useCount == 0) {
      DeleteObject(c[i].font);
      continue;
    }
    c[kept++] = c[i];
  }
  c.resize(kept);
}

void GDIFontCacheRemoveFace(const LOGFONTA *lf) {
  if (!lf) return;
  std::vector<CacheEntry> &c = gPool.cache;
  size_t kept = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    // Only the face name is compared, so the face's fonts go in every cached size and style,
    // whatever their use count.
    if (std::memcmp(c[i].lf.lfFaceName, lf->lfFaceName, LF_FACESIZE) != 0) {
      c[kept++] = c[i];
      continue;
    }
    // GDI does not delete a font that is selected in a context, so each record holding it gets the
    // system font first. No release is needed, as the entry itself goes.
    for (GDIContextRec *r : gPool.records)
      if (r->selectedFont == c[i].font) {
        if (r->dc) SelectObject(r->dc, GetStockObject(SYSTEM_FONT));
        r->selectedFont = nullptr;
        r->keyID = -1;
      }
    DeleteObject(c[i].font);
  }
  c.resize(kept);
}

QSInt32 GDIFontCacheCount(void) { return (QSInt32)gPool.cache.size(); }
QSInt32 GDIFontCacheUseCount(QSInt32 index) {
  if (index < 0 || (size_t)index >= gPool.cache.size()) return -1;
  return gPool.cache[(size_t)index].useCount;
}
