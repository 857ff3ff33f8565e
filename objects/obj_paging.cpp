// The memory budget: object data charged per document, and paging passes
// that unload objects (changed ones written as text to the document's
// scratch file first) and write emptied table pages out, least recently
// used first. Direct composites keep their ids across a round trip through
// the scratch map.
#include "obj_priv.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lym_security.h"
#include "obj_write_priv.h"
#include "qs_atom.h"
#include "qs_mem.h"
#include "qs_stream_kinds.h"
#include "qs_text.h"

namespace {

constexpr QSInt32 kMinBudget = 100000;
constexpr QSUns32 kMapBuckets = 1024;
constexpr QSInt32 kFirstBlockCells = 256;
constexpr QSInt32 kMaxPurgeDepth = 2;
constexpr QSUns16 kScratchBuffer = 4096;

}  // namespace

// Scratch map: position -> id of a paged-out direct composite. Cells live in
// blocks; a link is the block number in its high 16 bits and the cell
// number in its low 16 bits; cell 0 of block 0 is never used, so link 0
// ends a chain.
struct LymScratchCell {
  QSUns32 next;
  QSInt32 key;
  QSUns32 id;
};

struct LymScratchMapRec {
  // The chains by bucket: a power of two of them, at least one for every
  // two cells, so that a look-up stays short however many parts are out.
  QSUns32 *heads = nullptr;
  QSUns32 bucketCount = 0;
  std::vector<LymScratchCell *> blocks;
  std::vector<QSInt32> blockCells;
  QSUns32 freeList;
  QSInt32 freeCount;
};

namespace {

LymScratchCell *Cell(LymScratchMapRec *m, QSUns32 link) {
  QSUns32 block = link >> 16, cell = link & 0xFFFF;
  if (block >= m->blocks.size() || (QSInt32)cell >= m->blockCells[block]) return nullptr;
  return &m->blocks[block][cell];
}

QSUns32 Bucket(const LymScratchMapRec *m, QSInt32 key) {
  QSUns32 k = (QSUns32)key;
  if (k & 0x80000000u) k += 256;
  return k & (m->bucketCount - 1);
}

// Spreads the chains over `count` buckets, each chain keeping its order.
void Rehash(LymScratchMapRec *m, QSUns32 count) {
  auto *heads = static_cast<QSUns32 *>(QSMemCallocChecked(count, sizeof(QSUns32)));
  LymScratchCell **tails = nullptr;
  const QSErrorCode err =
      QSTry([&] { tails = static_cast<LymScratchCell **>(QSMemCallocChecked(count, sizeof(LymScratchCell *))); });
  if (err) {
    QSMemFree(heads);
    QSRaiseNoReturn(err);
  }
  const QSUns32 old = m->bucketCount;
  QSUns32 *oldHeads = m->heads;
  m->heads = heads;
  m->bucketCount = count;
  for (QSUns32 b = 0; b < old; ++b) {
    for (QSUns32 link = oldHeads[b]; link;) {
      LymScratchCell *c = Cell(m, link);
      if (!c) break;
      const QSUns32 next = c->next;
      const QSUns32 nb = Bucket(m, c->key);
      c->next = 0;
      if (tails[nb])
        tails[nb]->next = link;
      else
        heads[nb] = link;
      tails[nb] = c;
      link = next;
    }
  }
  QSMemFree(tails);
  QSMemFree(oldHeads);
}

void AddBlock(LymScratchMapRec *m, QSInt32 cells) {
  QSUns32 blockNo = (QSUns32)m->blocks.size();
  if (blockNo > 0xFFFF) QSRaiseNoReturn(QSErrArrayNoMemory);
  auto *b = static_cast<LymScratchCell *>(QSMemCallocChecked((QSUns32)cells, sizeof(LymScratchCell)));
  auto undo = QSOnRaise([&] {
    QSMemFree(b);
    if (m->blocks.size() > blockNo) m->blocks.pop_back();
  });
  QSRaiseIfError(QSTry([&] {
    m->blocks.push_back(b);
    m->blockCells.push_back(cells);
  }));
  undo.Dismiss();
  for (QSInt32 i = cells - 1; i >= (blockNo == 0 ? 1 : 0); --i) {
    b[i].next = m->freeList;
    m->freeList = (blockNo << 16) | (QSUns32)i;
    m->freeCount++;
  }
}

// Grows the map: the last block is doubled while it holds 512 cells or
// fewer, else a block of 256 is added. Links name a block and a cell, so
// doubling in place keeps every link valid.
void GrowMap(LymScratchMapRec *m) {
  if (m->blocks.empty()) {
    AddBlock(m, kFirstBlockCells);
    return;
  }
  QSUns32 total = 0;
  for (QSInt32 n : m->blockCells) total += (QSUns32)n;
  if (total > 2 * m->bucketCount && m->bucketCount < 0x1000000u) Rehash(m, 2 * m->bucketCount);
  size_t b = m->blocks.size() - 1;
  QSInt32 cells = m->blockCells[b];
  if (cells > 512) {
    AddBlock(m, kFirstBlockCells);
    return;
  }
  auto *grown = static_cast<LymScratchCell *>(
      QSMemReallocChecked(m->blocks[b], (QSUns32)(2 * cells) * (QSUns32)sizeof(LymScratchCell)));
  m->blocks[b] = grown;
  m->blockCells[b] = 2 * cells;
  for (QSInt32 i = 2 * cells - 1; i >= cells; --i) {
    grown[i].next = m->freeList;
    m->freeList = ((QSUns32)b << 16) | (QSUns32)i;
    m->freeCount++;
  }
}

LymScratchMapRec *NewMap() {
  auto *m = new (std::nothrow) LymScratchMapRec();
  if (!m) QSRaiseNoReturn(QSErrNoMemory);
  QSErrorCode err = QSTry([&] {
    m->heads = static_cast<QSUns32 *>(QSMemCallocChecked(kMapBuckets, sizeof(QSUns32)));
    m->bucketCount = kMapBuckets;
    AddBlock(m, kFirstBlockCells);
  });
  if (err) {
    QSMemFree(m->heads);
    delete m;
    QSRaiseNoReturn(err);
  }
  return m;
}

void FreeMap(LymScratchMapRec *m) {
  if (!m) return;
  for (auto *b : m->blocks) QSMemFree(b);
  QSMemFree(m->heads);
  delete m;
}

void MapEmpty(LymScratchMapRec *m) {
  if (!m) return;
  std::memset(m->heads, 0, m->bucketCount * sizeof(QSUns32));
  m->freeList = 0;
  m->freeCount = 0;
  for (size_t b = m->blocks.size(); b-- > 0;)
    for (QSInt32 i = m->blockCells[b] - 1; i >= (b == 0 ? 1 : 0); --i) {
      m->blocks[b][i].next = m->freeList;
      m->freeList = ((QSUns32)b << 16) | (QSUns32)i;
      m->freeCount++;
    }
}

void MapPut(LymScratchMapRec *m, QSInt32 key, QSUns32 id) {
  if (!m->freeList) GrowMap(m);
  QSUns32 link = m->freeList;
  LymScratchCell *c = Cell(m, link);
  m->freeList = c->next;
  m->freeCount--;
  QSUns32 b = Bucket(m, key);
  c->key = key;
  c->id = id;
  c->next = m->heads[b];
  m->heads[b] = link;
}

// Makes room for `cells` more entries; while more than one pass runs the
// map may not grow.
void MapReserve(LymScratchMapRec *m, QSInt32 cells, bool mayGrow) {
  while (m->freeCount < cells) {
    if (!mayGrow) QSRaiseNoReturn(QSErrArrayNoMemory);
    GrowMap(m);
  }
}

QSUns32 Charged(LymDoc doc) { return doc->dataBytes + doc->tableBytes; }

bool IsComposite(QSInt32 type) { return type >= LymTypeString && type <= LymTypeStream; }

LymEntry *EntryOfId(LymDoc doc, QSUns32 id) {
  bool indirect = (id & LymObjIdIndirect) != 0;
  QSInt32 n = (QSInt32)(id & LymObjNumberMask);
  LymTable *t = indirect ? &doc->indirect : &doc->direct;
  if (n >= t->count) return nullptr;
  LymTablePage *page = &t->pages[n / doc->entriesPerPage];
  if (!page->entries) return nullptr;
  return &page->entries[n % doc->entriesPerPage];
}

LymTablePage *PageOfId(LymDoc doc, QSUns32 id) {
  bool indirect = (id & LymObjIdIndirect) != 0;
  QSInt32 n = (QSInt32)(id & LymObjNumberMask);
  LymTable *t = indirect ? &doc->indirect : &doc->direct;
  return &t->pages[n / doc->entriesPerPage];
}

// ---- Object text in the scratch file ----

struct ChildPos {
  QSUns32 id;
  QSInt32 pos;
};

class ScratchWriter {
 public:
  ScratchWriter(LymDoc doc, QSStream s) : doc_(doc), s_(s) {}
  std::vector<ChildPos> children;

  void Text(const char *t) { Put(t, (QSInt32)std::strlen(t)); }
  void Put(const void *p, QSInt32 n) {
    if (n > 0 && QSStreamWrite(p, 1, n, s_) != n) QSRaiseNoReturn(QSErrShortWrite);
  }
  void Int(QSInt32 v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%ld ", (long)v);
    Text(buf);
  }
  // A real as a save would write it: it reads back with its value and
  // its decimal.
  void Real(QSFixed v, QSUns32 tag) { Text((LymRealText(v, tag) + " ").c_str()); }
  void Name(QSAtom atom) {
    const char *t = QSAtomGetString(atom);
    std::string out = "/";
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(t ? t : ""); *p; ++p) {
      bool regular = *p > ' ' && *p <= '~' && !std::strchr("()<>[]{}/%#", *p);
      if (regular) {
        out += (char)*p;
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "#%02X", *p);
        out += hex;
      }
    }
    out += ' ';
    Text(out.c_str());
  }

  void Value(LymObj v) {
    if (v.head & LymObjIndirectFlag) {
      Int((QSInt32)(v.id & LymObjNumberMask));
      Int(LymObjHeadGen(v.head));
      Text("R ");
      return;
    }
    switch (LymObjHeadType(v.head)) {
      case LymTypeNull: Text("null "); return;
      case LymTypeInteger: Int((QSInt32)v.id); return;
      case LymTypeFixed: Real((QSFixed)v.id, LymRealTagOf(v)); return;
      case LymTypeBoolean: Text(v.id ? "true " : "false "); return;
      case LymTypeName: Name((QSAtom)v.id); return;
      default: Composite(v.id, false); return;
    }
  }

  // A stored composite: its data must be in memory.
  void Composite(QSUns32 id, bool top) {
    LymEntry *e = EntryOfId(doc_, id);
    if (!e || !(e->flags & LymEntryDataPresent) || !IsComposite(e->typeMarks & 0x0F)) QSRaiseNoReturn(LymErrIncomplete);
    QSInt32 type = e->typeMarks & 0x0F;
    void *block = e->value.block;
    if (type == LymTypeStream) QSRaiseNoReturn(LymErrIncomplete);
    if (type == LymTypeString) {
      QSInt32 pos = QSStreamTell(s_);
      if (!top) children.push_back({id, pos});
      auto *sd = static_cast<LymStringData *>(block);
      // Strings of an encrypted document never reach the disk in the clear.
      unsigned char key[LymObjKeyMax];
      QSInt32 keyLength = LymScratchKeyFor(doc_, pos, key, (QSInt32)sizeof key);
      std::vector<unsigned char> bytes(sd->bytes, sd->bytes + sd->count);
      if (keyLength > 0) {
        QSErrorCode err =
            QSTry([&] { LymCryptBytes(bytes.data(), (QSInt32)bytes.size(), bytes.data(), key, keyLength); });
        QSMemSecureClear(key, sizeof key);
        if (err) {
          QSMemSecureClear(bytes.data(), (QSUns32)bytes.size());
          QSRaiseNoReturn(err);
        }
      }
      static const char kHex[] = "0123456789ABCDEF";
      Text("<");
      for (unsigned char b : bytes) {
        char pair[2] = {kHex[b >> 4], kHex[b & 15]};
        Put(pair, 2);
      }
      Text("> ");
      QSMemSecureClear(bytes.data(), (QSUns32)bytes.size());
      return;
    }
    auto *a = static_cast<LymArrayData *>(block);
    Text(type == LymTypeDict ? "<<" : "[");
    if (!top) children.push_back({id, QSStreamTell(s_)});
    Text(" ");
    for (QSUns16 i = 0; i < a->count; ++i) {
      Value(a->slots[i]);
      if ((i & 7) == 7) Text("\r");
    }
    Text(type == LymTypeDict ? ">> " : "] ");
  }

 private:
  LymDoc doc_;
  QSStream s_;
};

// Writes a changed object to the end of the scratch file; on success its
// location and those of its direct composite parts become their positions
// there and their changed-since-scratch marks are cleared. On failure
// nothing changes.
void WriteToScratch(LymDoc doc, LymEntry *e, QSUns32 id) {
  QSStream ws = doc->scratchWrite;
  if (!ws) QSRaiseNoReturn(LymErrScratchOpen);
  bool indirect = (id & LymObjIdIndirect) != 0;
  LymEntryLock lock(e);
  doc->scratchWriteDepth++;
  ScratchWriter w(doc, ws);
  QSInt32 start = -1;
  QSErrorCode err = QSTry([&] {
    QSStreamSeek(ws, 0, 2);
    start = QSStreamTell(ws);
    if (start < 0 || start > 0x7FFF0000) QSRaiseNoReturn(LymErrScratchOpen);
    if (indirect) {
      w.Int((QSInt32)(id & LymObjNumberMask));
      w.Int(e->gen);
      w.Text("obj\r");
    }
    // A direct object is found by the position of its own text, as its
    // parts are.
    w.Composite(id, indirect);
    if (indirect) w.Text("\rendobj\r");
    QSStreamFlush(ws);
  });
  doc->scratchWriteDepth--;
  if (err) {
    QSTryIgnore([&] { QSStreamSeek(ws, 0, 2); });
    QSRaiseNoReturn(err);
  }
  if (indirect) e->location = LymScratchLoc(start);
  e->flags &= (uint8_t)~LymEntryChanged;
  for (const ChildPos &c : w.children) {
    LymEntry *ce = EntryOfId(doc, c.id);
    if (!ce) continue;
    ce->location = LymScratchLoc(c.pos);
    ce->flags &= (uint8_t)~LymEntryChanged;
  }
}

// The direct composite parts of a loaded composite, to any depth.
bool CollectParts(LymDoc doc, LymEntry *e, std::vector<QSUns32> &out, QSInt32 depth) {
  if (depth > LymMaxNesting) return false;
  QSInt32 type = e->typeMarks & 0x0F;
  if (type == LymTypeString) return true;
  auto visit = [&](LymObj v) -> bool {
    if (!LymObjIsDirectComposite(v)) return true;
    LymEntry *ce = EntryOfId(doc, v.id);
    if (!ce || ce->location == LymLocFree || ce->gen != LymObjHeadGen(v.head)) return true;
    if (ce->flags & LymEntryLocked) return false;
    if (!(ce->flags & LymEntryDataPresent)) return true;
    out.push_back(v.id);
    return CollectParts(doc, ce, out, depth + 1);
  };
  if (type == LymTypeStream) {
    auto *sd = static_cast<LymStreamData *>(e->value.block);
    return visit(sd->dict) && visit(sd->encodeParms);
  }
  auto *a = static_cast<LymArrayData *>(e->value.block);
  for (QSUns16 i = 0; i < a->count; ++i)
    if (!visit(a->slots[i])) return false;
  return true;
}

void FreeData(LymDoc doc, LymEntry *e, QSUns32 id) {
  LymEntryFreeBlock(doc, e);
  LymTablePage *page = PageOfId(doc, id);
  if (page->loadedEntries > 0) page->loadedEntries--;
}

// Whether an object may be unloaded at all: one that can be read back.
bool Unloadable(LymDoc doc, LymEntry *e, bool cleanOnly) {
  if ((e->flags & (LymEntryLocked | LymEntryDataPresent | LymEntryTypeKnown)) !=
      (LymEntryDataPresent | LymEntryTypeKnown))
    return false;
  QSInt32 type = e->typeMarks & 0x0F;
  if (!IsComposite(type)) return false;
  bool changed = (e->flags & LymEntryChanged) != 0 || (e->location < 0 && !LymIsScratchLoc(e->location));
  if (changed && (cleanOnly || !doc->scratchWrite)) return false;
  if (type == LymTypeStream) {
    // Stream data are not written to the scratch file: only a stream that
    // is read again from the document's file goes.
    auto *sd = static_cast<LymStreamData *>(e->value.block);
    if (changed || sd->held || sd->source != doc->readStream || e->location < 0) return false;
  }
  return true;
}

// Unloads one object with its direct composite parts; false when it stays.
bool Unload(LymDoc doc, LymEntry *e, QSUns32 id, bool cleanOnly) {
  if (!Unloadable(doc, e, cleanOnly)) return false;
  std::vector<QSUns32> parts;
  {
    LymEntryLock lock(e);
    if (!CollectParts(doc, e, parts, 0)) return false;
  }
  bool changed = (e->flags & LymEntryChanged) != 0 || (e->location < 0 && !LymIsScratchLoc(e->location));
  if (!changed)
    for (QSUns32 p : parts) {
      LymEntry *pe = EntryOfId(doc, p);
      if (pe && (pe->flags & LymEntryChanged)) changed = true;
    }
  if (changed) {
    if (cleanOnly) return false;
    WriteToScratch(doc, e, id);
  }
  // A part is found again by its position when its holder is read back.
  for (QSUns32 p : parts) {
    LymEntry *pe = EntryOfId(doc, p);
    if (pe && pe->location < 0 && !LymIsScratchLoc(pe->location)) return false;
  }
  bool direct = !(id & LymObjIdIndirect);
  if (direct && e->location < 0 && !LymIsScratchLoc(e->location)) return false;
  LymGlobals *g = LymGetGlobals();
  QSInt32 cells = (QSInt32)parts.size() + (direct ? 1 : 0);
  MapReserve(doc->scratchMap, cells + (g->pagingDepth <= 1 ? 128 : 0), g->pagingDepth <= 1);
  for (QSUns32 p : parts) {
    LymEntry *pe = EntryOfId(doc, p);
    if (!pe || !(pe->flags & LymEntryDataPresent)) continue;
    FreeData(doc, pe, p);
    MapPut(doc->scratchMap, pe->location, p);
  }
  FreeData(doc, e, id);
  if (direct) MapPut(doc->scratchMap, e->location, id);
  return true;
}

bool PageHoldsData(LymTablePage *page, QSInt32 per) {
  for (QSInt32 i = 0; i < per; ++i) {
    const LymEntry &e = page->entries[i];
    if (e.flags & LymEntryLocked) return true;
    if ((e.flags & LymEntryDataPresent) && IsComposite(e.typeMarks & 0x0F)) return true;
  }
  return false;
}

// Writes an emptied table page out (a pristine indirect page is dropped);
// false when it stays in memory.
bool PageOut(LymDoc doc, LymTablePage *page, bool indirect) {
  QSInt32 per = doc->entriesPerPage;
  if (!page->entries || PageHoldsData(page, per)) return false;
  QSUns32 bytes = (QSUns32)per * sizeof(LymEntry);
  if (!(indirect && page->scratchPos == -2)) {
    if (!doc->scratchFile) return false;
    QSErrorCode err = QSTry([&] {
      QSStreamFlush(doc->scratchWrite);
      QSInt32 pos = page->scratchPos >= 0 ? page->scratchPos : QSFileGetEOF(doc->scratchFile);
      if (pos < 0 || pos > 0x7FFF0000) QSRaiseNoReturn(LymErrScratchOpen);
      QSFileSetPos(doc->scratchFile, pos);
      if (QSFileWrite(doc->scratchFile, page->entries, (QSInt32)bytes) != (QSInt32)bytes)
        QSRaiseNoReturn(QSErrShortWrite);
      page->scratchPos = pos;
    });
    if (err) return false;
  }
  QSMemFree(page->entries);
  page->entries = nullptr;
  page->loadedEntries = 0;
  doc->tableBytes = doc->tableBytes > bytes ? doc->tableBytes - bytes : 0;
  return true;
}

QSInt32 &Cursor(LymDoc doc, bool indirect, bool dirty) { return doc->cursors[(indirect ? 2 : 0) + (dirty ? 1 : 0)]; }

// One table: unloads the objects of the least recently used page that can
// give something and pages it out; the bytes freed.
QSUns32 PassTable(LymDoc doc, bool indirect, bool cleanOnly) {
  LymGlobals *g = LymGetGlobals();
  LymTable *t = indirect ? &doc->indirect : &doc->direct;
  QSInt32 per = doc->entriesPerPage;
  QSInt32 &cursor = Cursor(doc, indirect, !cleanOnly);
  QSUns32 before = Charged(doc);
  for (;;) {
    QSInt32 best = -1;
    for (QSInt32 p = 0; p < t->pageCount; ++p) {
      LymTablePage *page = &t->pages[p];
      if (!page->entries || page->useStamp <= cursor) continue;
      if (best < 0 || page->useStamp < t->pages[best].useStamp) best = p;
    }
    if (best < 0) {
      cursor = g->useClock;
      return 0;
    }
    LymTablePage *page = &t->pages[best];
    cursor = page->useStamp;
    bool stop = false;
    QSInt32 first = best * per;
    for (QSInt32 i = 0; i < per && first + i < t->count && !stop; ++i) {
      if (!page->entries) break;
      LymEntry *e = &page->entries[i];
      if (e->location == LymLocFree || e->location == LymLocUnread) continue;
      if (!indirect && e->container) {
        // A part goes with its holder; alone only when an indirect holder
        // is out already.
        if (!(e->container & LymObjIdIndirect)) continue;
        LymEntry *holder = EntryOfId(doc, e->container);
        if (holder && (holder->flags & LymEntryDataPresent)) continue;
      }
      QSUns32 id = LymIdOf(doc, indirect, first + i);
      QSErrorCode err = QSTry([&] { Unload(doc, e, id, cleanOnly); });
      if (err) stop = true;
      if (doc->scratchWrite && doc->scratchWrite->error) stop = true;
    }
    PageOut(doc, page, indirect);
    QSUns32 after = Charged(doc);
    if (after < before) return before - after;
    if (stop) return 0;
  }
}

bool MayPage(LymDoc doc) {
  LymGlobals *g = LymGetGlobals();
  if (doc->lockCount > 0 || doc->scratchWriteDepth > 0) return false;
  if (g->pagingDepth > 0 && doc->scratchMap->freeCount <= 4) return false;
  if (doc->scratchWrite && doc->scratchWrite->error) return false;
  return true;
}

QSUns32 Pass(LymDoc doc, bool cleanOnly) {
  if (!MayPage(doc)) return 0;
  LymGlobals *g = LymGetGlobals();
  g->pagingDepth++;
  QSUns32 freed = 0;
  QSTryIgnore([&] {
    freed = PassTable(doc, true, cleanOnly);
    if (!freed) freed = PassTable(doc, false, cleanOnly);
  });
  g->pagingDepth--;
  return freed;
}

}  // namespace

extern "C" void LymSetCacheSize(QSInt32 bytes) {
  LymGlobals *g = LymGetGlobals();
  if (g) g->budget = bytes <= kMinBudget ? kMinBudget : bytes;
}

void LymDocReserve(LymDoc doc, QSUns32 bytes) {
  doc->dataBytes += bytes;
  LymGlobals *g = LymGetGlobals();
  if (!g || g->pagingDepth > 0 || !doc->scratchMap) return;
  QSUns32 budget = (QSUns32)g->budget;
  QSUns32 slack = budget / 2 < 100000u ? budget / 2 : 100000u;
  QSUns32 threshold = budget + slack / 2;
  if (Charged(doc) < threshold) return;
  // Nothing could be paged out at a lower charge: each pass walks the
  // whole table, so wait for more to be held before trying again.
  if (doc->idleBelow && Charged(doc) < doc->idleBelow) return;
  QSUns32 amount = Charged(doc) - threshold + slack;
  // The bytes just charged are about to be allocated; they count as held.
  QSUns32 freed = 0;
  while (freed < amount) {
    QSUns32 f = Pass(doc, false);
    if (!f) break;
    freed += f;
  }
  doc->idleBelow = freed ? 0 : Charged(doc) + slack / 2 + 1;
}

void LymDocUncharge(LymDoc doc, QSUns32 bytes) { doc->dataBytes = bytes > doc->dataBytes ? 0 : doc->dataBytes - bytes; }

extern "C" LymDoc LymDocPickLeastRecent(QSInt32 stamp) {
  LymGlobals *g = LymGetGlobals();
  if (!g) return nullptr;
  LymDoc best = nullptr;
  for (int i = 0; i < LymMaxDocs; ++i) {
    LymDoc d = g->docs[i];
    if (!d || d->useStamp <= stamp) continue;
    if (!best || d->useStamp < best->useStamp) best = d;
  }
  return best;
}

QSBool QSCALL LymPurgeProc(QSInt32 amount, void *) {
  LymGlobals *g = LymGetGlobals();
  if (!g || g->pagingDepth >= kMaxPurgeDepth) return 0;
  QSUns32 wanted = amount > 0 ? (QSUns32)amount : 1;
  QSUns32 freed = 0;
  QSInt32 stamp = -1;
  for (LymDoc doc = LymDocPickLeastRecent(stamp); doc && freed < wanted; doc = LymDocPickLeastRecent(stamp)) {
    stamp = doc->useStamp;
    for (;;) {
      QSUns32 f = doc->scratchMap ? Pass(doc, true) : 0;
      if (!f) break;
      freed += f;
      if (freed >= wanted) break;
    }
  }
  return freed >= wanted ? 1 : 0;
}

extern "C" void LymObjUnload(LymObj obj) {
  QSTryIgnore([&] {
    LymDoc doc = nullptr;
    LymEntry *e = LymObjFindEntry(obj, &doc);
    if (!e || !doc || !(obj.head & LymObjIndirectFlag) || !MayPage(doc)) return;
    LymGlobals *g = LymGetGlobals();
    g->pagingDepth++;
    QSTryIgnore([&] { Unload(doc, e, obj.id, false); });
    g->pagingDepth--;
  });
}

extern "C" void LymDocDropAllData(LymDoc doc) {
  for (int indirect = 0; indirect < 2; ++indirect) {
    LymTable *t = indirect ? &doc->indirect : &doc->direct;
    for (QSInt32 p = 0; p < t->pageCount; ++p) {
      LymTablePage *page = &t->pages[p];
      if (!page->entries) continue;
      for (QSInt32 i = 0; i < doc->entriesPerPage; ++i) {
        LymEntry *e = &page->entries[i];
        if (!(e->flags & LymEntryDataPresent) || !IsComposite(e->typeMarks & 0x0F) || !e->value.block) continue;
        // What lives only in memory (a dictionary written in the trailer)
        // cannot be read again: it stays.
        if (e->location < 0 && !LymIsScratchLoc(e->location)) continue;
        FreeData(doc, e, LymIdOf(doc, indirect != 0, p * doc->entriesPerPage + i));
      }
    }
  }
  MapEmpty(doc->scratchMap);
}

QSUns32 LymScratchMapTake(LymDoc doc, QSInt32 key, QSInt32 type) {
  LymScratchMapRec *m = doc->scratchMap;
  if (!m) return 0;
  QSUns32 *link = &m->heads[Bucket(m, key)];
  for (QSInt32 steps = 0; *link && steps < 0x100000; ++steps) {
    LymScratchCell *c = Cell(m, *link);
    if (!c) return 0;
    if (c->key == key) {
      LymEntry *e = EntryOfId(doc, c->id);
      if (!e) {
        // Its table page is out: read it back to look.
        QSInt32 n = (QSInt32)(c->id & LymObjNumberMask);
        if (n < doc->direct.count) e = LymDocGetEntry(doc, n, 0);
      }
      if (e && (e->typeMarks & 0x0F) == type && e->location == key) {
        QSUns32 id = c->id;
        QSUns32 self = *link;
        *link = c->next;
        c->next = m->freeList;
        m->freeList = self;
        m->freeCount++;
        return id;
      }
    }
    link = &c->next;
  }
  return 0;
}

namespace {

// Opens a new scratch file from the provider. The provider made the file
// itself, exclusively; it is opened as it is, never created again over
// whatever might stand there by then.
QSFile OpenProvidedScratch() {
  LymGlobals *g = LymGetGlobals();
  void *fs = nullptr, *path = nullptr;
  g->scratchProvider(&fs, &path);
  if (!path) QSRaiseNoReturn(LymErrScratchOpen);
  auto fileSys = static_cast<QSFileSys>(fs);
  auto release = QSScopeExit([&] { QSFileSysReleasePath(fileSys, path); });
  auto remove = QSOnRaise([&] { QSFileSysRemoveFile(fileSys, path); });
  QSFile file = nullptr;
  QSErrorCode err = QSFileSysOpenFile(fileSys, path, QSFileModeReadWrite, &file);
  if (err) QSRaiseNoReturn(QSErrorIsNoMemory(err) ? err : LymErrScratchOpen);
  remove.Dismiss();
  return file;
}

}  // namespace

QSFile LymScratchNewFile(void) {
  if (!LymGetGlobals()->scratchProvider) QSRaiseNoReturn(LymErrScratchOpen);
  return OpenProvidedScratch();
}

void LymScratchOpen(LymDoc doc) {
  doc->scratchMap = NewMap();
  if (!LymGetGlobals()->scratchProvider) return;
  QSFile file = OpenProvidedScratch();
  doc->scratchFile = file;
  doc->scratchFileCount++;
  QSErrorCode err = QSTry([&] {
    doc->scratchRead = QSFileStreamOpen(file, kScratchBuffer);
    doc->scratchWrite = QSFileWriteStreamOpen(file, kScratchBuffer);
  });
  if (err) {
    LymScratchClose(doc);
    QSRaiseNoReturn(QSErrorIsNoMemory(err) ? err : LymErrScratchOpen);
  }
}

void LymScratchMapReset(LymDoc doc) { MapEmpty(doc->scratchMap); }

void LymScratchMapReserve(LymDoc doc, QSInt32 cells) {
  if (doc->scratchMap) MapReserve(doc->scratchMap, cells, true);
}

void LymScratchMapRegister(LymDoc doc, QSInt32 key, QSUns32 id) {
  if (doc->scratchMap) MapPut(doc->scratchMap, key, id);
}

void LymScratchReplace(LymDoc doc) {
  LymGlobals *g = LymGetGlobals();
  if (!doc->scratchFile || !g->scratchProvider) return;
  QSUns32 bytes = (QSUns32)doc->entriesPerPage * sizeof(LymEntry);
  if (doc->scratchWrite) QSStreamFlush(doc->scratchWrite);
  QSFile file = OpenProvidedScratch();
  QSStream read = nullptr, write = nullptr;
  auto dropNew = QSOnRaise([&] {
    if (write) QSStreamCloseNoFinish(write);
    if (read) QSStreamClose(read);
    QSFileCloseAndRemove(file);
  });
  // Pages still out are copied over; the old file keeps them until the
  // new one holds every one.
  std::vector<std::pair<LymTablePage *, QSInt32>> moved;
  // The old file's streams expect its position where they left it.
  QSInt32 oldPos = QSFileGetPos(doc->scratchFile);
  auto restore = QSScopeExit([&] { QSFileSetPos(doc->scratchFile, oldPos); });
  auto *buffer = static_cast<unsigned char *>(QSMemAllocChecked(bytes));
  auto freeBuffer = QSScopeExit([&] { QSMemFree(buffer); });
  QSInt32 at = 0;
  for (LymTable *t : {&doc->direct, &doc->indirect})
    for (QSInt32 p = 0; p < t->pageCount; ++p) {
      LymTablePage *page = &t->pages[p];
      if (page->entries || page->scratchPos < 0) continue;
      QSFileSetPos(doc->scratchFile, page->scratchPos);
      if (QSFileRead(doc->scratchFile, buffer, (QSInt32)bytes) != (QSInt32)bytes) QSRaiseNoReturn(LymErrScratchRead);
      if (at > 0x7FFF0000 - (QSInt32)bytes) QSRaiseNoReturn(LymErrScratchOpen);
      QSFileSetPos(file, at);
      if (QSFileWrite(file, buffer, (QSInt32)bytes) != (QSInt32)bytes) QSRaiseNoReturn(QSErrShortWrite);
      moved.push_back({page, at});
      at += (QSInt32)bytes;
    }
  QSFileFlush(file);
  read = QSFileStreamOpen(file, kScratchBuffer);
  write = QSFileWriteStreamOpen(file, kScratchBuffer);
  dropNew.Dismiss();
  restore.Dismiss();
  // Nothing below raises.
  for (LymTable *t : {&doc->direct, &doc->indirect})
    for (QSInt32 p = 0; p < t->pageCount; ++p) {
      LymTablePage *page = &t->pages[p];
      // A page in memory is written anew when it goes out again.
      if (page->entries && page->scratchPos >= 0) page->scratchPos = -1;
    }
  for (auto [page, pos] : moved) page->scratchPos = pos;
  // The document takes the new file before the old one goes: closing may
  // allocate, and a purge then pages through the new streams.
  QSFile oldFile = doc->scratchFile;
  QSStream oldRead = doc->scratchRead, oldWrite = doc->scratchWrite;
  doc->scratchFile = file;
  doc->scratchRead = read;
  doc->scratchWrite = write;
  doc->scratchFileCount++;
  if (oldWrite) QSTryIgnore([&] { QSStreamCloseNoFinish(oldWrite); });
  if (oldRead) QSTryIgnore([&] { QSStreamClose(oldRead); });
  (void)QSFileCloseAndRemove(oldFile);
}

void LymScratchClose(LymDoc doc) {
  if (doc->scratchWrite) QSTryIgnore([&] { QSStreamCloseNoFinish(doc->scratchWrite); });
  if (doc->scratchRead) QSTryIgnore([&] { QSStreamClose(doc->scratchRead); });
  doc->scratchWrite = doc->scratchRead = nullptr;
  if (doc->scratchFile) QSFileCloseAndRemove(doc->scratchFile);
  doc->scratchFile = nullptr;
  FreeMap(doc->scratchMap);
  doc->scratchMap = nullptr;
}

void LymPageIn(LymDoc doc, LymTablePage *page, bool indirect) {
  (void)indirect;
  QSInt32 per = doc->entriesPerPage;
  QSUns32 bytes = (QSUns32)per * sizeof(LymEntry);
  auto *entries = static_cast<LymEntry *>(QSMemAllocChecked(bytes));
  QSInt32 got = 0;
  QSErrorCode err = QSTry([&] {
    if (doc->scratchWrite) QSStreamFlush(doc->scratchWrite);
    if (!doc->scratchFile) QSRaiseNoReturn(LymErrScratchRead);
    QSFileSetPos(doc->scratchFile, page->scratchPos);
    got = QSFileRead(doc->scratchFile, entries, (QSInt32)bytes);
  });
  if (err || got != (QSInt32)bytes) {
    QSMemFree(entries);
    QSRaiseNoReturn(LymErrScratchRead);
  }
  for (QSInt32 i = 0; i < per; ++i) {
    // Nothing paged out kept data or a lock; the bytes are checked anyway.
    entries[i].flags &= (uint8_t)~LymEntryLocked;
    if (IsComposite(entries[i].typeMarks & 0x0F)) entries[i].flags &= (uint8_t)~LymEntryDataPresent;
  }
  page->entries = entries;
  page->loadedEntries = 0;
  doc->tableBytes += bytes;
}
