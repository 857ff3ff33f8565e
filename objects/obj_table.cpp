// Object tables: lookup, cross-reference lines read on demand, new and
// free numbers, change marking, containment and loading.
#include "obj_priv.h"

#include <cstring>

#include "qs_mem.h"

static void GrowTable(LymDoc doc, LymTable *t, QSInt32 newCount) {
  if (newCount <= t->count) return;
  if (newCount - 1 > LymObjMaxNumber) QSRaiseNoReturn(LymErrBadIndex);
  QSInt32 per = doc->entriesPerPage;
  QSInt32 pages = (newCount + per - 1) / per;
  if (pages > t->pageCount) {
    auto *p = static_cast<LymTablePage *>(QSMemReallocChecked(t->pages, (QSUns32)pages * sizeof(LymTablePage)));
    for (QSInt32 i = t->pageCount; i < pages; ++i) {
      std::memset(&p[i], 0, sizeof p[i]);
      p[i].scratchPos = -2;
    }
    doc->tableBytes += (QSUns32)(pages - t->pageCount) * 16;
    t->pages = p;
    t->pageCount = pages;
  }
  t->count = newCount;
}

void LymDocGrowIndirect(LymDoc doc, QSInt32 number) {
  if (number < 0 || number > LymObjMaxNumber) QSRaiseNoReturn(LymErrBadIndex);
  GrowTable(doc, &doc->indirect, number + 1);
}

void LymDocSetXrefStart(LymDoc doc, QSInt32 size, QSInt32 firstEntryPos, QSInt32 headerOffset) {
  if (size < 1 || size - 1 > LymObjMaxNumber) QSRaiseNoReturn(LymErrBadXrefEntry);
  GrowTable(doc, &doc->indirect, size);
  doc->xrefSize = size;
  doc->firstEntryPos = firstEntryPos;
  doc->headerOffset = headerOffset;
}

static void MarkPageModified(LymTablePage *page) {
  if (page->scratchPos == -2) page->scratchPos = -1;
}

// Reads the 20-byte line of `number` from the window; false when malformed.
static bool ParseXrefLine(LymDoc doc, QSInt32 number, LymEntry *e) {
  LymGlobals *g = LymGetGlobals();
  int64_t pos = (int64_t)doc->firstEntryPos + (int64_t)number * 20;
  if (pos < g->windowFirst || pos >= g->windowLast) return false;
  const unsigned char *p = g->window + (pos - g->windowFirst);
  const unsigned char *end = g->window + (g->windowLast - g->windowFirst);
  for (int i = 0; i < 2 && p < end && *p < '!'; ++i) ++p;
  if (end - p < 19) return false;
  int64_t offset = 0;
  for (int i = 0; i < 10; ++i, ++p) {
    if (*p < '0' || *p > '9') return false;
    offset = offset * 10 + (*p - '0');
  }
  ++p;
  QSInt32 gen = 0;
  for (int i = 0; i < 5; ++i, ++p) {
    if (*p < '0' || *p > '9') return false;
    gen = gen * 10 + (*p - '0');
  }
  ++p;
  unsigned char kind = p[0];
  if ((kind != 'f' && kind != 'n') || p[1] >= '!') return false;
  // Offsets that do not fit the table's field are refused rather than cut;
  // a generation past the last one marks a number that can never be used
  // again, so the entry is free.
  if (offset > 0x7FFFFFFF) return false;
  if (gen > 0xFFFF) {
    gen = 0xFFFF;
    kind = 'f';
    offset = 0;
  }
  e->typeMarks &= 0xF0;
  e->flags &= LymEntryLocked;
  e->value.i = 0;
  if (number == 0) {
    // Number 0 heads the free list and is never an object.
    e->gen = kind == 'f' ? (QSUns16)gen : 0xFFFF;
    e->value.i = kind == 'f' ? (QSInt32)offset : 0;
    e->location = LymLocFree;
  } else if (kind == 'f') {
    e->gen = (QSUns16)gen;
    e->value.i = (QSInt32)offset;
    e->location = LymLocFree;
  } else if (offset == 0) {
    e->gen = 0xFFFF;
    e->location = LymLocFree;
  } else {
    e->gen = (QSUns16)gen;
    e->location = (QSInt32)offset;
  }
  return true;
}

// Reads the cross-reference lines of a page's unread entries. Only the line
// asked for must be well formed: a bad neighbour stays unread and fails when
// it is asked for itself.
static void ReadXrefPage(LymDoc doc, QSInt32 pageIndex, QSInt32 wanted) {
  LymGlobals *g = LymGetGlobals();
  QSInt32 per = doc->entriesPerPage;
  LymEntry *entries = doc->indirect.pages[pageIndex].entries;
  QSInt32 first = pageIndex * per;
  QSInt32 last = first + per;
  if (last > doc->indirect.count) last = doc->indirect.count;
  bool fromFile = doc->firstEntryPos >= 0 && doc->readStream && wanted < doc->xrefSize;
  if (fromFile) {
    int64_t start = (int64_t)doc->firstEntryPos + (int64_t)first * 20;
    int64_t need = (int64_t)doc->firstEntryPos + (int64_t)wanted * 20 + 20;
    bool have = g->windowStream == doc->readStream && start >= g->windowFirst && need <= g->windowLast;
    if (!have) {
      if (start > 0x7FFFFFFF - doc->pageSize) QSRaiseNoReturn(LymErrBadXrefEntry);
      QSStream s = doc->readStream;
      g->windowStream = nullptr;
      QSInt32 saved = QSStreamTell(s);
      QSInt32 got = 0;
      QSErrorCode err = QSTry([&] {
        QSStreamSeek(s, (QSInt32)start, 0);
        got = QSStreamRead(g->window, 1, doc->pageSize, s);
      });
      QSTryIgnore([&] { QSStreamSeek(s, saved, 0); });
      QSRaiseIfError(err);
      if (got < 21) QSRaiseNoReturn(LymErrBadXrefEntry);
      g->windowStream = s;
      g->windowFirst = (QSInt32)start;
      g->windowLast = (QSInt32)start + got;
    }
  }
  for (QSInt32 n = first; n < last; ++n) {
    LymEntry *e = &entries[n - first];
    if (e->location != LymLocUnread) continue;
    if (n >= doc->xrefSize || doc->firstEntryPos < 0 || !doc->readStream) {
      // Beyond the file's cross-reference data (new numbers, references past
      // Size) the number is simply free; in a file without entry lines
      // (rebuilt) a number never found is free for good.
      e->gen = n < doc->xrefSize ? 0xFFFF : 0;
      e->value.i = 0;
      e->location = LymLocFree;
      continue;
    }
    if (!fromFile) continue;
    LymEntryLock lock(e);
    if (!ParseXrefLine(doc, n, e) && n == wanted) QSRaiseNoReturn(LymErrBadXrefEntry);
  }
}

void LymTablePageMakeEntries(LymDoc doc, LymTablePage *page) {
  QSInt32 per = doc->entriesPerPage;
  auto *entries = static_cast<LymEntry *>(QSMemCallocChecked((QSUns32)per, sizeof(LymEntry)));
  for (QSInt32 i = 0; i < per; ++i) {
    entries[i].location = LymLocUnread;
    entries[i].scratchCopy = LymLocMemory;
  }
  page->entries = entries;
  doc->tableBytes += (QSUns32)per * sizeof(LymEntry);
}

LymEntry *LymDocGetEntry(LymDoc doc, QSInt32 number, QSBool indirect) {
  LymGlobals *g = LymGetGlobals();
  LymTable *t = indirect ? &doc->indirect : &doc->direct;
  if (number < 0 || number >= t->count) QSRaiseNoReturn(LymErrBadIndex);
  QSInt32 per = doc->entriesPerPage;
  QSInt32 pageIndex = number / per;
  if (pageIndex >= t->pageCount) QSRaiseNoReturn(LymErrBadIndex);
  LymTablePage *page = &t->pages[pageIndex];
  if (g->pagingDepth == 0) {
    if (++g->useClock < 0) {
      g->useClock = 1;
      for (int k = 0; k < 2; ++k) {
        LymTable *tt = k ? &doc->indirect : &doc->direct;
        for (QSInt32 p = 0; p < tt->pageCount; ++p) tt->pages[p].useStamp = 0;
      }
      for (QSInt32 &c : doc->cursors) c = 0;
    }
    doc->useStamp = page->useStamp = g->useClock;
  }
  if (!page->entries && page->scratchPos >= 0) LymPageIn(doc, page, indirect != 0);
  if (!page->entries) LymTablePageMakeEntries(doc, page);
  LymEntry *e = &page->entries[number % per];
  if (e->location == LymLocUnread) {
    if (indirect) {
      ReadXrefPage(doc, pageIndex, number);
    } else {
      e->location = LymLocFree;
      e->value.i = 0;
    }
  }
  return e;
}

LymEntry *LymDocGetEntryForSave(LymDoc doc, QSInt32 number) {
  LymEntry *e = nullptr;
  QSErrorCode err = QSTry([&] { e = LymDocGetEntry(doc, number, 1); });
  if (!err) return e;
  LymTablePage *page =
      number >= 0 && number < doc->indirect.count ? &doc->indirect.pages[number / doc->entriesPerPage] : nullptr;
  if (err != LymErrBadXrefEntry || !page || !page->entries) QSRaiseNoReturn(err);
  // A line that cannot be read: the object reads as nothing, so it is saved
  // as a free number that is never used again.
  e = &page->entries[number % doc->entriesPerPage];
  LymDocForgetEntry(doc, number, e);
  return e;
}

void LymDocMarkPageModified(LymDoc doc, QSInt32 number) {
  MarkPageModified(&doc->indirect.pages[number / doc->entriesPerPage]);
}

void LymDocForgetEntry(LymDoc doc, QSInt32 number, LymEntry *e) {
  e->typeMarks &= 0xF0;
  e->flags = (uint8_t)((e->flags & LymEntryLocked) | LymEntryChangedSinceOpen);
  e->gen = 0xFFFF;
  e->value.i = 0;
  e->location = LymLocFree;
  MarkPageModified(&doc->indirect.pages[number / doc->entriesPerPage]);
}

LymEntry *LymDocNewEntry(LymDoc doc, QSBool indirect, QSUns32 *id, QSBool countsAsLoaded) {
  LymTable *t = indirect ? &doc->indirect : &doc->direct;
  if (t->count == 0) {
    GrowTable(doc, t, 1);
    LymEntry *head = LymDocGetEntry(doc, 0, indirect);
    head->location = LymLocFree;
    head->gen = 0;
    head->value.i = 0;
  }
  LymEntry *head = LymDocGetEntry(doc, 0, indirect);
  if (indirect) MarkPageModified(&t->pages[0]);
  QSInt32 number = 0;
  // The free list may come from a stranger's file: every link is checked
  // and a broken list is dropped instead of followed.
  for (QSInt32 steps = 0; head->value.i != 0; ++steps) {
    QSInt32 n = head->value.i;
    if (steps > t->count || n <= 0 || n >= t->count) {
      head->value.i = 0;
      break;
    }
    LymEntry *e = LymDocGetEntry(doc, n, indirect);
    if (e->location != LymLocFree || (e->flags & LymEntryLocked)) {
      head->value.i = 0;
      break;
    }
    head->value.i = e->value.i;
    if (e->gen == 0xFFFF) continue;  // never reused
    number = n;
    break;
  }
  if (number == 0) {
    number = t->count;
    GrowTable(doc, t, number + 1);
  }
  LymEntry *e = LymDocGetEntry(doc, number, indirect);
  QSUns16 gen = e->gen;
  std::memset(e, 0, sizeof *e);
  e->gen = gen;
  e->location = LymLocMemory;
  e->scratchCopy = LymLocMemory;
  LymTablePage *page = &t->pages[number / doc->entriesPerPage];
  if (indirect) {
    MarkPageModified(page);
    doc->dirty = 1;
  }
  if (countsAsLoaded) page->loadedEntries++;
  *id = LymIdOf(doc, indirect != 0, number);
  return e;
}

LymEntry *LymObjFindEntry(LymObj obj, LymDoc *docOut) {
  if (LymObjIsDirectScalar(obj)) return nullptr;
  LymDoc doc = LymDocFromId(obj.id);
  if (docOut) *docOut = doc;
  if (!doc) return nullptr;
  bool indirect = (obj.head & LymObjIndirectFlag) != 0;
  if (indirect != ((obj.id & LymObjIdIndirect) != 0)) return nullptr;
  QSInt32 number = (QSInt32)(obj.id & LymObjNumberMask);
  LymEntry *e = LymDocGetEntry(doc, number, indirect);
  if (number == 0 || e->location == LymLocFree || e->location == LymLocUnread) return nullptr;
  if (e->gen != LymObjHeadGen(obj.head)) return nullptr;
  return e;
}

LymEntry *LymObjLoad(LymObj obj) {
  LymDoc doc = nullptr;
  LymEntry *e = LymObjFindEntry(obj, &doc);
  if (!e) QSRaiseNoReturn(LymObjIsDirectScalar(obj) ? LymErrNotStored : LymErrFreeObject);
  if ((e->flags & LymEntryTypeKnown) && (e->flags & LymEntryDataPresent)) return e;
  bool indirect = (obj.head & LymObjIndirectFlag) != 0;
  // An entry being read already means the object refers to itself.
  if ((e->flags & LymEntryLocked) || doc->loadDepth >= LymMaxLoadDepth) QSRaiseNoReturn(LymErrIncomplete);
  QSUns32 holder = indirect ? 0 : e->container;
  if (holder && (holder >> 24) == (obj.id >> 24)) {
    // A paged-out part comes back with its holder, which finds it again by
    // its position.
    bool holderIndirect = (holder & LymObjIdIndirect) != 0;
    LymEntry *he = LymDocGetEntry(doc, (QSInt32)(holder & LymObjNumberMask), holderIndirect);
    LymObj holderObj = LymObjMake(LymObjMakeHead(LymTypeUnknown, holderIndirect, he->gen), holder);
    doc->loadDepth++;
    QSErrorCode herr = QSTry([&] { LymObjLoad(holderObj); });
    doc->loadDepth--;
    QSRaiseIfError(herr);
    e = LymObjFindEntry(obj, nullptr);
    if (!e) QSRaiseNoReturn(LymErrIncomplete);
    if (e->flags & LymEntryDataPresent) return e;
  }
  if (!indirect && !(e->flags & LymEntryTypeKnown)) QSRaiseNoReturn(LymErrIncomplete);
  // A locked entry keeps its table page in memory: from here on an
  // allocation that purges cannot page it out under us.
  LymEntryLock lock(e);
  bool scratch = LymIsScratchLoc(e->location);
  if ((e->location < 0 && !scratch) || (!scratch && !doc->readStream) || (scratch && !doc->scratchRead))
    QSRaiseNoReturn(indirect ? LymErrBadObjHeader : LymErrIncomplete);
  if (scratch) QSStreamFlush(doc->scratchWrite);
  // Direct objects keep the stream position of their text; indirect ones
  // the file offset of their header.
  int64_t where =
      scratch ? (int64_t)LymScratchPos(e->location) : (int64_t)e->location + (indirect ? doc->headerOffset : 0);
  if (where > 0x7FFFFFFF) QSRaiseNoReturn(LymErrBadObjHeader);
  QSStream s = scratch ? doc->scratchRead : doc->readStream;
  QSInt32 number = (QSInt32)(obj.id & LymObjNumberMask);
  QSInt32 expected = (e->flags & LymEntryTypeKnown) ? (e->typeMarks & 0x0F) : LymTypeUnknown;
  LymParseWithToken(doc, s, (QSInt32)where, [&](LymToken *tok) {
    // Counts the objects being read inside each other, until this one is
    // read or fails.
    struct Depth {
      LymDoc doc;
      explicit Depth(LymDoc d) : doc(d) { doc->loadDepth++; }
      ~Depth() { doc->loadDepth--; }
    } depth(doc);
    LymParseObj(doc, s, expected, e->location, indirect, e->gen, number, e, tok);
  });
  return e;
}

void LymObjMarkChanged(QSUns32 id) {
  for (QSInt32 steps = 0; steps <= LymObjMaxNumber; ++steps) {
    LymDoc doc = LymDocFromId(id);
    if (!doc) return;
    bool indirect = (id & LymObjIdIndirect) != 0;
    QSInt32 number = (QSInt32)(id & LymObjNumberMask);
    LymEntry *e = LymDocGetEntry(doc, number, indirect);
    if (e->location == LymLocFree) return;
    // An object paged out is read back first: once marked it lives only
    // in memory.
    if (!(e->flags & LymEntryDataPresent) && (indirect || (e->flags & LymEntryTypeKnown)))
      e = LymObjLoad(LymObjMake(LymObjMakeHead(indirect ? LymTypeUnknown : e->typeMarks & 0x0F, indirect, e->gen), id));
    e->flags |= LymEntryChanged | LymEntryChangedSinceOpen;
    e->location = LymLocMemory;
    LymTable *t = indirect ? &doc->indirect : &doc->direct;
    MarkPageModified(&t->pages[number / doc->entriesPerPage]);
    if (indirect) {
      doc->dirty = 1;
      return;
    }
    if (!e->container) return;
    id = e->container;
  }
}

void LymObjSetContainer(LymObj obj, QSUns32 container, QSBool attach) {
  if (!LymObjIsDirectComposite(obj)) return;
  if ((container >> 24) != (obj.id >> 24)) QSRaiseNoReturn(LymErrContained);
  LymDoc doc = nullptr;
  LymEntry *e = LymObjFindEntry(obj, &doc);
  if (!e) return;
  if (!attach) {
    if (e->container != container) QSRaiseNoReturn(LymErrContained);
    e->container = 0;
    return;
  }
  if (e->container) QSRaiseNoReturn(LymErrContained);
  // A direct object may not end up inside itself.
  QSUns32 cur = container;
  for (QSInt32 steps = 0; cur && !(cur & LymObjIdIndirect); ++steps) {
    if (cur == obj.id || steps > doc->direct.count) QSRaiseNoReturn(LymErrContained);
    QSInt32 n = (QSInt32)(cur & LymObjNumberMask);
    if (n >= doc->direct.count) break;
    cur = LymDocGetEntry(doc, n, 0)->container;
  }
  e->container = container;
}
