// Dictionaries: lookup, put, remove. A stream stands for its attributes.
#include "obj_priv.h"

#include <cstddef>
#include <cstring>

#include "qs_mem.h"

// Keeps a dictionary as a block of slots in which keys and values alternate, and finds a key by
// walking the pairs. The public calls first go through DictOf, so a stream is handled as its
// attributes, and FindKey then gives the even index of the pair. A value that is replaced or
// dropped is detached from the dictionary, which is then marked changed. The order of pairs
// doesn't survive a removal.
QSAtom LymKeyAtom(LymObj key) {
  if (!(key.head & LymObjIndirectFlag) && LymObjHeadType(key.head) == LymTypeName) return (QSAtom)key.id;
  if (LymObjGetType(key) != LymTypeName) QSRaiseNoReturn(LymErrNeedName);
  return LymNameGetAtom(key);
}

// The dictionary that operations on `obj` work on (a stream's attributes).
static LymObj DictOf(LymObj obj) {
  if (LymObjGetType(obj) == LymTypeStream)
    return static_cast<LymStreamData *>(LymObjGetData(obj, LymTypeStream, nullptr))->dict;
  return obj;
}

static LymArrayData *DictData(LymObj dict, LymEntry **entry) {
  return static_cast<LymArrayData *>(LymObjGetData(dict, LymTypeDict, entry));
}

// Index of the key's pair, or -1.
static QSInt32 FindKey(LymObj dict, QSAtom key) {
  // The block is fetched again on each turn, since LymKeyAtom may have to look up an indirect key
  // and a pointer held across that could go stale.
  for (QSInt32 i = 0;; i += 2) {
    LymArrayData *a = DictData(dict, nullptr);
    if (i + 1 >= a->count) return -1;
    if (LymKeyAtom(a->slots[i]) == key) return i;
  }
}

LymObj QSCALL LymDictGetValue(LymObj obj, QSAtom key) {
  LymObj dict = DictOf(obj);
  QSInt32 i = FindKey(dict, key);
  return i < 0 ? LymObjGetNull() : DictData(dict, nullptr)->slots[i + 1];
}

QSBool QSCALL LymDictHasKey(LymObj obj, QSAtom key) {
  LymObj dict = DictOf(obj);
  QSInt32 i = FindKey(dict, key);
  // A key whose value is null counts as absent.
  return i >= 0 && LymObjGetType(DictData(dict, nullptr)->slots[i + 1]) != LymTypeNull;
}

static bool SameValue(LymObj a, LymObj b) { return a.head == b.head && a.id == b.id; }

void QSCALL LymDictPutValue(LymObj obj, QSAtom key, LymObj value) {
  LymObj dict = DictOf(obj);
  LymEntry *e = nullptr;
  DictData(dict, &e);
  // Holds the entry until return, because a is used across calls that reserve memory.
  LymEntryLock lock(e);
  QSInt32 i = FindKey(dict, key);
  LymArrayData *a = DictData(dict, nullptr);
  if (i >= 0 && SameValue(a->slots[i + 1], value)) {
    LymObjMarkChanged(dict.id);
    return;
  }
  if (i < 0 && a->capacity < a->count + 2) {
    // Room grows by two pairs, 4 slots to 8, and is cut to LymObjMaxValues near the limit.
    QSInt32 cap = a->capacity + 4;
    if (cap > LymObjMaxValues) cap = LymObjMaxValues;
    if (cap < a->count + 2) QSRaiseNoReturn(LymErrTooManyValues);
    LymDoc doc = LymObjGetDoc(dict);
    QSUns32 grow = 8u * (QSUns32)(cap - a->capacity);
    LymDocReserve(doc, grow);
    void *p = QSMemRealloc(a, (QSUns32)offsetof(LymArrayData, slots) + 8u * (QSUns32)cap);
    if (!p) {
      LymDocUncharge(doc, grow);
      QSRaiseNoReturn(QSErrNoMemory);
    }
    a = static_cast<LymArrayData *>(p);
    std::memset(&a->slots[a->capacity], 0, grow);
    a->capacity = (QSUns16)cap;
    // The realloc may have moved the block, so the entry gets the new address before anything
    // below can raise.
    e->value.block = a;
  }
  // Attach first, so that a refused value leaves the dictionary as it was.
  LymObjSetContainer(value, dict.id, 1);
  if (i >= 0) {
    LymObj old = a->slots[i + 1];
    a->slots[i + 1] = value;
    LymObjDetach(old, dict.id);
  } else {
    a->slots[a->count] = LymObjMake(LymTypeName, key);
    a->slots[a->count + 1] = value;
    a->count = (QSUns16)(a->count + 2);
  }
  LymObjMarkChanged(dict.id);
}

void QSCALL LymDictRemoveKey(LymObj obj, QSAtom key) {
  LymObj dict = DictOf(obj);
  QSInt32 i = FindKey(dict, key);
  if (i < 0) return;
  LymArrayData *a = DictData(dict, nullptr);
  LymObj old = a->slots[i + 1];
  // The last pair fills the gap: with three pairs, removing index 0 moves the pair at 4 there and
  // count drops from 6 to 4.
  QSInt32 last = a->count - 2;
  a->slots[i] = a->slots[last];
  a->slots[i + 1] = a->slots[last + 1];
  a->slots[last] = a->slots[last + 1] = LymObjGetNull();
  a->count = (QSUns16)last;
  LymObjDetach(old, dict.id);
  LymObjMarkChanged(dict.id);
}

// Keeps the pair with a null value, so the other pairs hold their indexes.
void LymDictClearValue(LymObj obj, QSAtom key) {
  LymObj dict = DictOf(obj);
  QSInt32 i = FindKey(dict, key);
  if (i < 0) return;
  LymArrayData *a = DictData(dict, nullptr);
  LymObj old = a->slots[i + 1];
  a->slots[i + 1] = LymObjGetNull();
  LymObjDetach(old, dict.id);
  LymObjMarkChanged(dict.id);
}
