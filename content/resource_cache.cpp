// The resource cache: decoded records keyed by (document serial, hash key,
// object), use counts, purges; and the lookups of named resources.
#include "resource_cache_priv.h"

#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

// Keeps decoded resources so that users of the same object share one record. Kinds are registered
// with their size and procedures; PDResCacheAcquire then finds or decodes a record and counts its
// user, and PDResCacheRelease only lowers that count. Records are freed by the memory purge, by
// PDResCacheFreeDocument or at shutdown. The table and the list of kinds are shared by everything
// here. The lookups at the end search resource dictionaries and use the cache to check default
// colour spaces.
constexpr QSUns16 kBuckets = 101;

struct Kind {
  QSAtom atom;
  // The size covers the whole record, which must begin with a PDResCacheEntry, since
  // PDResCacheAcquire allocates this many bytes and uses them as an entry.
  QSInt32 size;
  PDResDecodeProc decode;
  PDResFreeProc free;
};

// The kind is part of the key: one object asked for as two kinds (a form
// stream named as a pattern, say) must never meet the other kind's record.
struct Key {
  QSInt32 serial;
  QSUns32 hashKey;
  LymObj object;
  QSUns32 kind;
};

QSHashTable gTable = nullptr;
QSPtrList gKinds = nullptr;

QSUns16 HashKey(const void *key, QSUns16, QSUns16 buckets) {
  // Only the object's hash picks the bucket. Equal hashes from different documents or kinds share
  // a bucket, and SameKey tells them apart.
  return (QSUns16)(static_cast<const Key *>(key)->hashKey % buckets);
}

QSInt16 SameKey(const void *a, const void *b, QSUns16) {
  auto *x = static_cast<const Key *>(a), *y = static_cast<const Key *>(b);
  if (x->serial != y->serial || x->hashKey != y->hashKey || x->kind != y->kind) return 0;
  QSBool same = 0;
  // The cheap fields are compared first. If comparing the objects raises, they count as different.
  QSTryIgnore([&] { same = LymObjEqual(x->object, y->object); });
  return same;
}

Key KeyOf(LymObj object, QSAtom kind) {
  // A serial of -1 stands for no document. Names keep it, so equal names share one record across
  // documents; an object whose document cannot be found keeps it too.
  Key k{-1, 0, object, kind};
  QSTryIgnore([&] { k.hashKey = LymObjHashKey(object); });
  if (LymObjGetType(object) != LymTypeName) QSTryIgnore([&] { k.serial = LymDocGetSerial(LymObjGetDoc(object)); });
  return k;
}

// Uses the values saved when the entry was added and does not hash the object again, so the entry
// can be found even if the object can no longer be read.
Key KeyOfEntry(const PDResCacheEntry *e) { return Key{e->serial, e->hashKey, e->object, e->kind}; }

void FreeEntry(PDResCacheEntry *e) {
  // An error in the free procedure is dropped so that the entry's own memory is still returned.
  // That procedure must release only what the record holds, not the record.
  if (e->free) QSTryIgnore([&] { e->free(e); });
  QSMemFree(e);
}

const Kind *FindKind(QSAtom atom) {
  // Searched from the end, so the latest registration of a kind wins. Entries already made keep
  // the procedures copied into them.
  for (QSInt32 i = gKinds ? QSPtrListCount(gKinds) - 1 : -1; i >= 0; --i) {
    auto *k = static_cast<const Kind *>(QSPtrListGet(gKinds, i));
    if (k->atom == atom) return k;
  }
  return nullptr;
}

// Decodes under a frame: false or a raise frees what the decode made.
bool Decode(PDResCacheEntry *e, PDContentMachine client) {
  QSBool ok = 0;
  QSErrorCode err = QSTry([&] { ok = e->decode(e, client); });
  QSRaiseIfError(err);
  return ok != 0;
}

struct Collect {
  LymDoc doc;
  bool unusedOnly;
  std::vector<PDResCacheEntry *> *out;
};

}  // namespace

extern "C" void PDResCacheInit(void) {
  // Repeated calls do nothing, so the other entry points can call this first and the purge
  // procedure is registered once.
  if (gTable) return;
  gTable = QSHashTableNew(kBuckets, sizeof(Key), sizeof(PDResCacheEntry *), HashKey, SameKey);
  if (!gKinds) gKinds = QSPtrListNew(5);
  QSMemRegisterPurgeProc(PDResCachePurge, nullptr, 110);
}

extern "C" void PDResCacheRegisterKind(QSAtom kind, QSInt32 recordSize, PDResDecodeProc decode, PDResFreeProc free) {
  PDResCacheInit();
  auto *k = static_cast<Kind *>(QSMemAllocChecked(sizeof(Kind)));
  *k = Kind{kind, recordSize, decode, free};
  // The list owns the record from here on, and PDResCacheShutDown frees it.
  QSPtrListAppendOrFree(gKinds, k);
}

extern "C" PDResCacheEntry *PDResCacheAcquire(QSAtom kind, LymObj object, PDContentMachine client) {
  PDResCacheInit();
  if (LymObjGetType(object) == LymTypeNull) return nullptr;
  Key key = KeyOf(object, kind);
  if (auto **found = static_cast<PDResCacheEntry **>(QSHashTableFind(gTable, &key))) {
    PDResCacheEntry *e = *found;
    // A stale entry still in use is handed out as it is, because its holders point into its data.
    // Decoding again has to wait for an acquire that finds the count at 0.
    if (e->stale && e->useCount == 0) {
      if (e->free) e->free(e);
      bool ok = false;
      QSErrorCode err = QSTry([&] { ok = Decode(e, client); });
      if (err || !ok) {
        // Its data are gone: never hand it out again.
        QSHashTableRemove(gTable, &key);
        QSMemFree(e);
        QSRaiseIfError(err);
        return nullptr;
      }
    }
    ++e->useCount;
    return e;
  }
  const Kind *k = FindKind(kind);
  // An unregistered kind raises, whereas a null result means a null object or a decode that
  // answered false.
  if (!k) QSRaiseNoReturn(QSErrBadParm);
  auto *e = static_cast<PDResCacheEntry *>(QSMemCallocChecked(1, (QSUns32)k->size));
  e->serial = key.serial;
  e->hashKey = key.hashKey;
  e->object = object;
  e->kind = kind;
  e->decode = k->decode;
  e->free = k->free;
  bool ok = false;
  // The entry joins the table only after decoding. A half-made record can therefore not be found,
  // and a failure has nothing to take out of the table.
  QSErrorCode err = QSTry([&] { ok = Decode(e, client); });
  if (err || !ok) {
    QSMemFree(e);
    QSRaiseIfError(err);
    return nullptr;
  }
  // Adding may raise too; the record is complete by now, so FreeEntry releases its data as well.
  QS_DURING
    QSHashTableAdd(gTable, &key, &e);
    QS_HANDLER
    FreeEntry(e);
    QS_RERAISE();
  QS_END_HANDLER
  e->useCount = 1;
  // The caller holds one use and must give it back with PDResCacheRelease.
  return e;
}

extern "C" void PDResCacheRelease(PDResCacheEntry *entry) {
  // Nothing is freed here: a record with no users stays for the next acquire until a purge takes
  // it. Null is accepted, and the count does not go below 0.
  if (entry && entry->useCount > 0) --entry->useCount;
}

namespace {
QSInt32 CollectProc(void *clientData, const void *, void *value) {
  auto *c = static_cast<Collect *>(clientData);
  PDResCacheEntry *e = *static_cast<PDResCacheEntry **>(value);
  // A null document matches every entry. If the document's serial cannot be read, nothing matches.
  bool mine = !c->doc;
  if (c->doc) QSTryIgnore([&] { mine = e->serial == LymDocGetSerial(c->doc); });
  if (mine && (!c->unusedOnly || e->useCount == 0)) c->out->push_back(e);
  return 1;
}

// Takes a snapshot of the pointers, so callers can remove entries without changing the table while
// it is being enumerated.
std::vector<PDResCacheEntry *> Entries(LymDoc doc, bool unusedOnly) {
  std::vector<PDResCacheEntry *> out;
  Collect c{doc, unusedOnly, &out};
  if (gTable) QSHashTableEnum(gTable, CollectProc, &c);
  return out;
}

void Remove(PDResCacheEntry *e) {
  // The key is copied out and the table entry removed before the memory goes, since the key's
  // values live in the entry.
  Key key = KeyOfEntry(e);
  QSHashTableRemove(gTable, &key);
  FreeEntry(e);
}
}  // namespace

extern "C" QSBool QSCALL PDResCachePurge(QSInt32, void *) {
  std::vector<PDResCacheEntry *> unused = Entries(nullptr, true);
  if (unused.empty()) return 0;
  // Frees one record per call, the first in table order and not the oldest. The result is 1 if
  // something was freed and 0 if every record is in use.
  Remove(unused.front());
  return 1;
}

extern "C" void PDResCacheFreeDocument(LymDoc doc) {
  if (!doc) return;
  // Records still in use are kept, to be freed by a later purge or at shutdown.
  for (PDResCacheEntry *e : Entries(doc, true)) Remove(e);
}

extern "C" void PDResCacheMarkStale(LymDoc doc) {
  if (!doc) return;
  // Marks records in use as well, but frees nothing; the mark is acted on in PDResCacheAcquire.
  for (PDResCacheEntry *e : Entries(doc, false)) e->stale = 1;
}

extern "C" QSInt32 PDResCacheCount(void) { return (QSInt32)Entries(nullptr, false).size(); }

extern "C" void PDResCacheShutDown(void) {
  if (gTable) {
    // Use counts are ignored, so no one may hold a record any longer. FreeEntry is enough without
    // Remove, as the whole table goes next.
    for (PDResCacheEntry *e : Entries(nullptr, false)) FreeEntry(e);
    QSHashTableDestroy(gTable);
    gTable = nullptr;
    QSMemUnregisterPurgeProc(PDResCachePurge, nullptr);
  }
  if (gKinds) {
    for (QSInt32 i = 0; i < QSPtrListCount(gKinds); ++i) QSMemFree(QSPtrListGet(gKinds, i));
    QSPtrListDestroy(gKinds);
    gKinds = nullptr;
  }
}

// ---- Lookups ----

extern "C" LymObj PDContentMachineFindResource(PDContentMachine m, QSAtom category, QSAtom name) {
  if (LymObjGetType(m->resources) != LymTypeDict) return LymObjGetNull();
  LymObj cat = LymDictGetValue(m->resources, category);
  if (LymObjGetType(cat) != LymTypeDict) return LymObjGetNull();
  return LymDictGetValue(cat, name);
}

extern "C" LymObj PDResourcesFindInherited(LymObj dict, QSAtom category, QSAtom name) {
  // Parent chains of damaged files may loop: climb a bounded number of levels.
  for (int depth = 0; depth < 64 && LymObjGetType(dict) == LymTypeDict; ++depth) {
    LymObj r = LymDictGetValue(dict, QSAtom_Resources);
    if (LymObjGetType(r) == LymTypeDict) {
      LymObj cat = LymDictGetValue(r, category);
      // The nearest Resources dictionary decides alone. If it lacks the category or the name, the
      // parents are not asked.
      return LymObjGetType(cat) == LymTypeDict ? LymDictGetValue(cat, name) : LymObjGetNull();
    }
    dict = LymDictGetValue(dict, QSAtom_Parent);
  }
  return LymObjGetNull();
}

extern "C" void PDContentMachineGetDefaultSpace(PDContentMachine m, QSAtom family, LymObj *object, QSAtom *outFamily) {
  *outFamily = family;
  // Other families have no default to look up: they come back unchanged with an empty object.
  if (family != QSAtom_DeviceGray && family != QSAtom_DeviceRGB) {
    *object = LymObj{0, 0};
    return;
  }
  bool gray = family == QSAtom_DeviceGray;
  LymObj def = gray ? m->defaultGray : m->defaultRGB;
  *object = PDContentCachedName(gray ? 0 : 1);
  // Up to here the answer is the device space's own name, and it stands if there is no default or
  // if decoding gives no record.
  if (LymObjGetType(def) == LymTypeNull) return;
  PDResCacheEntry *e = PDResCacheAcquire(QSAtom_ColorSpace, def, m);
  if (!e) return;
  *object = def;
  *outFamily = reinterpret_cast<PDColorSpaceRecord *>(e)->family;
  // Released only after the family has been read, because an unused record may be purged.
  PDResCacheRelease(e);
}

extern "C" void PDContentMachineLookUpDefaultSpaces(PDContentMachine m) {
  // Cleared first, so that defaults from earlier resources do not stay when the present ones
  // define none.
  m->defaultGray = m->defaultRGB = LymObjGetNull();
  struct Want {
    QSAtom name;
    QSAtom a, b;
    LymObj *slot;
  } wants[] = {{QSAtom_DefaultGray, QSAtom_DeviceGray, QSAtom_CalGray, &m->defaultGray},
               {QSAtom_DefaultRGB, QSAtom_DeviceRGB, QSAtom_CalRGB, &m->defaultRGB}};
  for (const Want &w : wants) {
    LymObj obj = PDContentMachineFindResource(m, QSAtom_ColorSpace, w.name);
    if (LymObjGetType(obj) == LymTypeNull) continue;
    PDResCacheEntry *e = nullptr;
    // A default that cannot be decoded is passed over, and its slot stays null.
    QSTryIgnore([&] { e = PDResCacheAcquire(QSAtom_ColorSpace, obj, m); });
    if (!e) continue;
    QSAtom fam = reinterpret_cast<PDColorSpaceRecord *>(e)->family;
    // The default must have the same kind of components as the space it replaces: a DefaultGray
    // that turns out to be CalRGB is ignored.
    if (fam == w.a || fam == w.b) *w.slot = obj;
    PDResCacheRelease(e);
  }
  // The resource context gets the same values, null ones included, so the two agree.
  if (m->resourceContext) {
    m->resourceContext->defaultGray = m->defaultGray;
    m->resourceContext->defaultRGB = m->defaultRGB;
  }
}
