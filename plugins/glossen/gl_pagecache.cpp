// The page content cache, the write-back and the suspect list.
#include "gl_pagecache.h"

#include <cstring>

#include "gl_discover.h"
#include "gl_editline.h"
#include "gl_errors.h"
#include "gl_lines.h"
#include "pde_image.h"
#include "pde_tostream.h"

QSInt16 gGLYesAll = 0;

namespace {

constexpr QSInt32 kCacheGrowth = 2;
constexpr QSInt32 kWaitCursor = 1112;
constexpr QSUns32 kFullSave = 0x01;

// The first gCount of gCapacity slots are in use; a slot whose build failed stays among them as an
// all-zero entry. Removing an entry shifts the later ones down and growing moves the whole array,
// so an index or entry pointer must not be kept across a call that can add or drop entries.
PageContentEntry *gEntries = nullptr;
QSInt32 gCount = 0;
QSInt32 gCapacity = 0;
QSInt32 gUse = 0;
QSAtom gContents = QSAtomNull;
QSAtom gResources = QSAtomNull;
QSAtom gFilter = QSAtomNull;
QSAtom gParent = QSAtomNull;

struct Registered {
  QSInt32 kind;
  void *procedure;
  void *callable;
};
Registered gNotifications[5];
QSInt32 gRegistered = 0;

// Two handles can stand for one page, so an equal document and page number count as the same page
// too. A null handle matches nothing, which keeps emptied slots out of the search.
bool SamePage(PDPage a, PDPage b) {
  return a && b &&
         (a == b || (GL_MODEL(PDPageGetDoc)(a) == GL_MODEL(PDPageGetDoc)(b) &&
                     GL_MODEL(PDPageGetNumber)(a) == GL_MODEL(PDPageGetNumber)(b)));
}

QSInt32 Find(PDPage page) {
  for (QSInt32 i = 0; i < gCount; ++i)
    if (SamePage(gEntries[i].page, page)) return i;
  return -1;
}

void DropAndClose(QSInt32 index) {
  PageContentDrop(index);
  // PageContentDrop has only emptied the slot; this closes the gap. The vacated last slot is then
  // zeroed so that no second copy of the moved pointers remains.
  std::memmove(gEntries + index, gEntries + index + 1, (size_t)(gCount - index - 1) * sizeof *gEntries);
  --gCount;
  std::memset(gEntries + gCount, 0, sizeof *gEntries);
}

void DropDoc(PDDoc doc) {
  for (QSInt32 i = 0; i < gCount;) {
    if (gEntries[i].page && GL_MODEL(PDPageGetDoc)(gEntries[i].page) == doc) {
      DropAndClose(i);
    } else {
      ++i;
    }
  }
}

// Acts on pages first to last, both included. A marked entry keeps its content until
// PageContentGet is next asked for the page and rebuilds it; a dropped one is released now, and i
// then stays put because the next entry has slid into its place.
void MarkStaleRange(PDDoc doc, QSInt32 first, QSInt32 last, bool drop) {
  for (QSInt32 i = 0; i < gCount;) {
    PDPage p = gEntries[i].page;
    if (p && GL_MODEL(PDPageGetDoc)(p) == doc) {
      const QSInt32 n = GL_MODEL(PDPageGetNumber)(p);
      if (n >= first && n <= last) {
        if (drop) {
          DropAndClose(i);
          continue;
        }
        gEntries[i].stale = 1;
      }
    }
    ++i;
  }
}

void QSCALL OnPageContentsChanged(void *page, void *) {
  const QSInt32 i = Find(static_cast<PDPage>(page));
  if (i >= 0) gEntries[i].stale = 1;
}

void QSCALL OnDocClosing(void *qvDoc, void *) {
  if (PDDoc doc = GL_VIEW_AS(QVDocGetPDDoc, GLQVDocGetPDDocProc)(static_cast<QVDoc>(qvDoc))) DropDoc(doc);
}

void QSCALL OnPagesChanged(void *doc, QSInt32, QSInt32 first, QSInt32 last, QSErrorCode, void *) {
  MarkStaleRange(static_cast<PDDoc>(doc), first, last, false);
}

// Runs before the deletion, while the cached pages still have their old numbers.
void QSCALL OnPagesDeleting(void *doc, QSInt32 first, QSInt32 last, void *) {
  MarkStaleRange(static_cast<PDDoc>(doc), first, last, true);
}

void QSCALL OnDocSaving(void *doc, void *params, void *) {
  const auto *p = static_cast<const PDSaveParamsRec *>(params);
  if (p && (p->flags & kFullSave)) DropDoc(static_cast<PDDoc>(doc));
}

void Register(QSInt32 kind, void *procedure) {
  void *callable = GLCallable(procedure);
  GL_VIEW(QSNotifierRegister)(kind, gGLSelf, callable, nullptr);
  // The callable is kept because unregistering has to name the same one; PageContentStop destroys
  // it after that.
  gNotifications[gRegistered++] = {kind, procedure, callable};
}

// Takes a free slot, else the least recently used unlocked one, else grows the array. With
// capacity 2 and both pages locked, a third page raises the capacity to 4, and from then on four
// pages are cached before one is evicted. Returns -1 when there is no memory, with the old array
// untouched.
QSInt32 TakeSlot(QSInt32 lru) {
  if (gCount < gCapacity) return gCount++;
  if (lru >= 0) {
    PageContentDrop(lru);
    return lru;
  }
  const QSInt32 grown = gCapacity + kCacheGrowth;
  auto *fresh = static_cast<PageContentEntry *>(GLAlloc((QSUns32)(grown * sizeof(PageContentEntry))));
  if (!fresh) return -1;
  std::memset(fresh, 0, grown * sizeof(PageContentEntry));
  if (gEntries) std::memcpy(fresh, gEntries, (size_t)gCount * sizeof *gEntries);
  GLFree(gEntries);
  gEntries = fresh;
  gCapacity = grown;
  return gCount++;
}

// The filters of the page's first content stream.
void ReadFilters(PageContentEntry &e, LymObj contents) {
  // Kept for PageContentWriteBack, which encodes the new stream with them. At most two are read,
  // the room that function sets aside, and reading stops at the first array element that is no
  // name.
  e.filterCount = 0;
  LymObj first = contents;
  if (GL_LYM(LymObjGetType)(contents) == LymTypeArray)
    first = GL_LYM(LymArrayGetLength)(contents) > 0 ? GL_LYM(LymArrayGetElem)(contents, 0) : GL_LYM(LymObjGetNull)();
  if (GL_LYM(LymObjGetType)(first) != LymTypeStream) return;
  LymObj filter = GL_LYM(LymDictGetValue)(GL_LYM(LymStreamGetDict)(first), gFilter);
  if (GL_LYM(LymObjGetType)(filter) == LymTypeName) {
    e.filters[0] = GL_LYM(LymNameGetAtom)(filter);
    e.filterCount = 1;
  } else if (GL_LYM(LymObjGetType)(filter) == LymTypeArray) {
    const QSInt32 n = GL_LYM(LymArrayGetLength)(filter);
    for (QSInt32 i = 0; i < n && i < 2; ++i) {
      LymObj name = GL_LYM(LymArrayGetElem)(filter, i);
      if (GL_LYM(LymObjGetType)(name) != LymTypeName) break;
      e.filters[e.filterCount++] = GL_LYM(LymNameGetAtom)(name);
    }
  }
}

// The page's resources, or those it inherits from the page tree: groff
// and others put them on the Pages node, and a page parsed without them
// finds none of its fonts. The walk up is bounded against a Parent loop.
LymObj PageResources(LymObj dict) {
  LymObj node = dict;
  for (int depth = 0; depth < 64 && GL_LYM(LymObjGetType)(node) == LymTypeDict; ++depth) {
    LymObj value = GL_LYM(LymDictGetValue)(node, gResources);
    if (GL_LYM(LymObjGetType)(value) != LymTypeNull) return value;
    node = GL_LYM(LymDictGetValue)(node, gParent);
  }
  return GL_LYM(LymObjGetNull)();
}

// Fills a slot already taken; what it held must be released before, as the entry is zeroed first.
// Returns null when parsing raises, which leaves the slot empty, and when the lines cannot be
// prepared, which leaves an entry without content.
PDEContent Build(QSInt32 slot, PDPage page, bool lock) {
  PageContentEntry &e = gEntries[slot];
  QVCursor before = GL_VIEW(QVSysGetCursor)();
  GL_VIEW(QVSysSetCursor)(GL_VIEW(QVSysGetStandardCursor)(kWaitCursor));
  std::memset(&e, 0, sizeof e);
  const QSErrorCode code = QSPlugInTry([&] {
    // The entry takes its own hold on the page, given back in PageContentDrop, so it does not
    // depend on the caller's handle.
    e.page = GL_MODEL(PDDocAcquirePage)(GL_MODEL(PDPageGetDoc)(page), GL_MODEL(PDPageGetNumber)(page));
    LymObj dict = GL_MODEL(PDPageGetLymObj)(page);
    LymObj contents = GL_LYM(LymDictGetValue)(dict, gContents);
    LymObj resources = PageResources(dict);
    e.content = GL_READ(PDEContentCreateFromLymObj)(&contents, &resources);
    ReadFilters(e, contents);
    bool prepared = false;
    const QSErrorCode failed = QSPlugInTry([&] { prepared = LinesPrepare(e.content, e.page, true); });
    if (failed || !prepared) {
      PDEContent content = e.content;
      e.content = nullptr;
      GL_READ(PDERelease)(content);
      // The entry stays without content, and this lock keeps it from eviction. Later calls for the
      // page return null at once instead of parsing it again, until the entry goes stale or is
      // dropped.
      e.lockCount = 1;
    }
  });
  if (code) {
    PDPage held = e.page;
    PDEContent content = e.content;
    // A zeroed slot has no page, so no search finds it, and with no lock and lastUse 0 it is an
    // early choice for reuse.
    std::memset(&e, 0, sizeof e);
    QSPlugInTry([&] { GL_READ(PDERelease)(content); });
    if (held) QSPlugInTry([&] { GL_MODEL(PDPageRelease)(held); });
    GL_VIEW(QVSysSetCursor)(before);
    return nullptr;
  }
  // An error while detecting suspects does not cost the page its content; it is served with an
  // empty list.
  QSPlugInTry([&] { e.suspectCount = SuspectsDetect(e.content, &e.suspects, &e.suspectCapacity); });
  if (!e.suspects) e.suspectCount = 0;
  e.stale = 0;
  if (lock) ++e.lockCount;
  e.lastUse = gUse++;
  GL_VIEW(QVSysSetCursor)(before);
  return e.content;
}

}  // namespace

bool PageContentStart() {
  GLFree(gEntries);
  gEntries = nullptr;
  gCount = gCapacity = 0;
  gContents = GLAtom("Contents");
  gResources = GLAtom("Resources");
  gFilter = GLAtom("Filter");
  gParent = GLAtom("Parent");
  gRegistered = 0;
  Register(QSNotifPDPageContentsDidChange, reinterpret_cast<void *>(OnPageContentsChanged));
  Register(QSNotifQVDocBeforeClose, reinterpret_cast<void *>(OnDocClosing));
  Register(QSNotifPDDocAfterPagesChange, reinterpret_cast<void *>(OnPagesChanged));
  Register(QSNotifPDDocBeforeDeletePages, reinterpret_cast<void *>(OnPagesDeleting));
  Register(QSNotifPDDocBeforeSaveEx, reinterpret_cast<void *>(OnDocSaving));
  return true;
}

// Unloading lets go of every page and content the cache holds.
void PageContentStop() {
  while (gCount > 0) DropAndClose(gCount - 1);
  GLFree(gEntries);
  gEntries = nullptr;
  gCapacity = 0;
  for (QSInt32 i = 0; i < gRegistered; ++i) {
    GL_VIEW(QSNotifierUnregister)(gNotifications[i].kind, gGLSelf, gNotifications[i].callable, nullptr);
    GL_CORE(CallbackDestroy, void(QSCALL *)(void *))(gNotifications[i].callable);
  }
  gRegistered = 0;
  gGLYesAll = 0;
}

// Serves the page from the cache or builds it. With lock set the entry's lock count goes up by
// one, which bars eviction until PageContentUnlock takes it off; without it the content may go at
// the next call for another page.
PDEContent PageContentGet(PDPage page, bool lock) {
  if (!page) return nullptr;
  QSInt32 lru = -1;
  for (QSInt32 i = 0; i < gCount; ++i) {
    PageContentEntry &e = gEntries[i];
    if (SamePage(e.page, page)) {
      if (e.stale) {
        if (e.lockCount > 0) {  // the line records on the page go first; the page is held meanwhile
          PDPage held = GL_MODEL(PDDocAcquirePage)(GL_MODEL(PDPageGetDoc)(e.page), GL_MODEL(PDPageGetNumber)(e.page));
          EditLinePageGoingStale(held);
          PageContentDrop(i);
          // The entry starts afresh, so locks taken on the old content do not carry over.
          PDEContent content = Build(i, held, lock);
          GL_MODEL(PDPageRelease)(held);
          return content;
        }
        PageContentDrop(i);
        return Build(i, page, lock);
      }
      if (lock) ++e.lockCount;
      e.lastUse = gUse++;
      return e.content;
    }
    if (e.lockCount == 0 && (lru < 0 || e.lastUse < gEntries[lru].lastUse)) lru = i;
  }
  const QSInt32 slot = TakeSlot(lru);
  return slot < 0 ? nullptr : Build(slot, page, lock);
}

// Returns the locks left, and 0 also for a page that is not cached. The count does not go below 0.
QSInt32 PageContentUnlock(PDPage page) {
  const QSInt32 i = Find(page);
  if (i < 0) return 0;
  if (gEntries[i].lockCount > 0) --gEntries[i].lockCount;
  return gEntries[i].lockCount;
}

bool PageContentWriteBack(PDPage page) {
  const QSInt32 i = Find(page);
  if (i < 0 || !gEntries[i].content) return false;
  PageContentEntry &e = gEntries[i];
  // PDEFilterArray ends in a run of specs of variable length; the byte array gives the union room
  // for two.
  union {
    PDEFilterArray head;
    unsigned char bytes[PDEFilterArraySize(2)];
  } filters;
  filters.head.numFilters = e.filterCount;
  for (QSInt32 f = 0; f < e.filterCount; ++f) {
    filters.head.spec[f].decodeParms = filters.head.spec[f].encodeParms = GL_LYM(LymObjGetNull)();
    filters.head.spec[f].filterName = e.filters[f];
  }
  const QSErrorCode code = QSPlugInTry([&] {
    LymObj dict = GL_MODEL(PDPageGetLymObj)(e.page);
    LymObj contents, resources;
    GL_WRITE(PDEContentToLymObj)
    (e.content, 1, nullptr, 0, GL_MODEL(PDDocGetLymDoc)(GL_MODEL(PDPageGetDoc)(e.page)), &filters.head, &contents,
     &resources);
    GL_LYM(LymDictPutValue)(dict, gContents, contents);
    GL_LYM(LymDictPutValue)(dict, gResources, resources);
    GL_MODEL(PDPageNotifyContentsDidChangeEx)(e.page, 0);
    // The notice above comes back through OnPageContentsChanged, which marks this entry stale
    // although it holds just what was written. Clearing the mark has to follow it, or the next
    // PageContentGet would rebuild the page for nothing.
    e.stale = 0;
    e.lastUse = gUse++;
  });
  return code == 0;
}

// Releases what the slot holds and zeroes it but leaves it in the array. TakeSlot and
// PageContentGet have it refilled, while DropAndClose removes it.
void PageContentDrop(QSInt32 index) {
  if (index < 0 || index >= gCount) return;
  PageContentEntry &e = gEntries[index];
  if (e.content) {
    // The attributes stored for line elements have to go while the content still holds those
    // elements, so before its release.
    QSPlugInTry([&] {
      const QSInt32 n = GL_READ(PDEContentGetNumElems)(e.content);
      for (QSInt32 i = 0; i < n; ++i) {
        PDEElement el = GL_READ(PDEContentGetElem)(e.content, i);
        if (LineIsLine(el)) CharAttrsDropStored(el);
      }
    });
  }
  PDPage page = e.page;
  PDEContent content = e.content;
  if (page) QSPlugInTry([&] { GL_MODEL(PDPageRelease)(page); });
  if (content) QSPlugInTry([&] { GL_READ(PDERelease)(content); });
  GLFree(e.suspects);
  std::memset(&e, 0, sizeof e);
}

QSInt32 PageContentCount() { return gCount; }

const PageContentEntry *PageContentEntryAt(QSInt32 index) {
  return index >= 0 && index < gCount ? &gEntries[index] : nullptr;
}

// The list stays the cache's: callers must not free it, and it is gone once the entry is dropped
// or its last suspect removed.
QSInt32 SuspectList(PDPage page, SuspectRec **list) {
  const QSInt32 i = Find(page);
  if (i < 0 || !gEntries[i].content) {
    if (list) *list = nullptr;
    return 0;
  }
  if (list) *list = gEntries[i].suspects;
  return gEntries[i].suspectCount;
}

QSInt32 SuspectFind(PDPage page, PDEImage image, SuspectRec *copy) {
  SuspectRec *list = nullptr;
  const QSInt32 n = SuspectList(page, &list);
  for (QSInt32 k = 0; k < n; ++k) {
    if (list[k].image == image) {
      if (copy) *copy = list[k];
      return k;
    }
  }
  return -1;
}

bool SuspectRemove(PDPage page, QSInt32 index) {
  const QSInt32 i = Find(page);
  if (i < 0) return false;
  PageContentEntry &e = gEntries[i];
  if (index < 0 || index >= e.suspectCount) return false;
  if (e.content && e.suspects[index].marker) {
    const QSInt32 n = GL_READ(PDEContentGetNumElems)(e.content);
    for (QSInt32 k = 0; k < n; ++k) {
      if (GL_READ(PDEContentGetElem)(e.content, k) == e.suspects[index].marker) {
        GL_WRITE(PDEContentRemoveElem)(e.content, k);
        break;
      }
    }
  }
  std::memmove(e.suspects + index, e.suspects + index + 1, (size_t)(e.suspectCount - index - 1) * sizeof(SuspectRec));
  if (--e.suspectCount == 0) {
    GLFree(e.suspects);
    e.suspects = nullptr;
    e.suspectCapacity = 0;
  }
  return true;
}

// Keeps the suspects' ranges in step with a change at position p, an insertion of d when positive
// and a removal of -d when negative. The suspect at index k differs in two cases: it grows when
// the insertion is at its very start, and it stays, with length 0, when all of it is removed.
void SuspectsAdjust(PDPage page, QSInt32 p, QSInt32 d, QSInt32 k) {
  const QSInt32 i = Find(page);
  if (i < 0 || d == 0) return;
  PageContentEntry &e = gEntries[i];
  for (QSInt32 s = 0; s < e.suspectCount;) {
    SuspectRec &r = e.suspects[s];
    const QSInt32 b = r.position, len = r.length;
    if (d < 0) {
      // The first position after the removed run. With p = 10 and d = -5, q is 15: a suspect at 20
      // moves to 15, one at 8 of length 10 shrinks to 5, one at 8 of length 4 shrinks to 2, and
      // one at 12 of length 6 ends up at 10 with length 3.
      const QSInt32 q = p - d;
      if (b >= q) {
        r.position = b + d;
      } else if (b + len <= p) {
      } else if (b < p) {
        r.length = q < b + len ? len + d : p - b;
      } else if (q < b + len) {
        r.length = b + len - q;
        r.position = p;
      } else if (s == k) {
        r.length = 0;
      } else {
        // The next record slides into index s, so s is not advanced.
        SuspectRemove(page, s);
        continue;
      }
    } else {
      // Inserting 3 at position 10 moves a suspect that starts there to 13, unless its index is k,
      // when it stays and grows by 3. An insertion right at a suspect's end counts as inside it.
      if (p < b || (p == b && s != k)) {
        r.position = b + d;
      } else if (b + len >= p && (p != b || s == k)) {
        r.length = len + d;
      }
    }
    ++s;
  }
}
