// The global atom table and the predefined names.
#include "qs_atom.h"

#include <cstring>

#include "nametable_priv.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

// Registered in this order at start-up, so that each text gets the number
// of its constant.
constexpr const char *kPredefinedNames[] = {
#define QS_ATOM(id, text) text,
#include "qs_atom_names.def"
#undef QS_ATOM
};
static_assert(sizeof kPredefinedNames / sizeof kPredefinedNames[0] == QSAtomPredefinedCount,
              "every predefined name has its number");
static_assert(QSAtomPredefinedEnd == QSAtomPredefinedCount, "the constants cover the predefined names");

constexpr QSInt32 kBuckets = 523;
constexpr QSInt32 kEntries = 1024;
constexpr QSInt32 kFirstChunk = 8192;
constexpr QSInt32 kLaterChunk = 4096;

// The table keeps its 523 chains, but past a few thousand names each chain
// is long and every look-up (each name of every dictionary read) walks
// one. So the atoms are also found through an index of their own: open
// slots holding atom numbers, probed in turn from the text's hash, at most
// half full and doubled when it would be more. Growing re-places the
// numbers only; atoms and their texts never change. The table holds at
// most 16,320 texts, so the index stops at 32,768 slots (64 KB).
struct AtomIndex {
  QSUns16 *slots = nullptr;  // atom numbers; QSAtomNull for a free slot
  QSUns32 size = 0;          // a power of two
  QSUns32 used = 0;
};

constexpr QSUns32 kFirstSlots = 2048;
constexpr QSUns32 kMostSlots = 0x10000;

QSNameTable gAtoms = nullptr;
AtomIndex gIndex;

QSUns32 TextHash(const char *text) {
  QSUns32 h = 2166136261u;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) h = (h ^ *p) * 16777619u;
  return h;
}

// The slot that holds the text's atom, or the free slot where it would go.
QSUns32 SlotOf(QSNameTable t, const AtomIndex &index, const char *text, QSUns32 hash) {
  const QSUns32 mask = index.size - 1;
  QSUns32 at = hash & mask;
  while (index.slots[at] != QSAtomNull && std::strcmp(QSNameTableGetString(t, index.slots[at]), text) != 0)
    at = (at + 1) & mask;
  return at;
}

// Makes room for one more atom: a new index twice the size when this one
// would be more than half full. Raises with both left as they were.
void MakeRoom(QSNameTable t, AtomIndex &index) {
  if (index.size && (index.used + 1) * 2 <= index.size) return;
  const QSUns32 size = index.size ? index.size * 2 : kFirstSlots;
  if (size > kMostSlots) QSRaiseNoReturn(QSErrArrayTooBig);
  AtomIndex grown;
  grown.slots = static_cast<QSUns16 *>(QSMemAllocChecked(size * (QSUns32)sizeof(QSUns16)));
  grown.size = size;
  std::memset(grown.slots, 0xFF, size * sizeof(QSUns16));
  for (QSUns32 i = 0; i < index.size; ++i) {
    const QSUns16 atom = index.slots[i];
    if (atom == QSAtomNull) continue;
    const char *text = QSNameTableGetString(t, atom);
    grown.slots[SlotOf(t, grown, text, TextHash(text))] = atom;
    ++grown.used;
  }
  QSMemFree(index.slots);
  index = grown;
}

// The text's atom, added when new: numbered by the table, then placed in
// the index. Raises with nothing added.
QSAtom Intern(QSNameTable t, AtomIndex &index, const char *text) {
  if (!text) text = "";
  const QSUns32 hash = TextHash(text);
  if (index.size) {
    const QSUns16 found = index.slots[SlotOf(t, index, text, hash)];
    if (found != QSAtomNull) return found;
  }
  MakeRoom(t, index);
  // The reserved key is spent on a text that no lookup finds.
  if (QSNameTableFieldsOf(t)->entries->count == QSAtomReservedKey) QSNameTableAddHidden(t, "");
  const QSUns16 atom = QSNameTableAdd(t, text, QSNameTableBucketOf(t, text));
  index.slots[SlotOf(t, index, text, hash)] = atom;
  ++index.used;
  return atom;
}

void DropIndex(AtomIndex &index) {
  QSMemFree(index.slots);
  index = AtomIndex();
}

}  // namespace

extern "C" void QSAtomTableInit(void) {
  if (gAtoms) return;
  QSNameTable t = QSNameTableNew(kBuckets, kEntries, kFirstChunk, kLaterChunk);
  AtomIndex index;
  QSErrorCode err = QSTry([&] {
    for (const char *name : kPredefinedNames) Intern(t, index, name);
  });
  if (err) {
    DropIndex(index);
    QSNameTableDestroy(t);
    QSRaiseNoReturn(err);
  }
  gAtoms = t;
  gIndex = index;
}

extern "C" void QSAtomTableDestroy(void) {
  DropIndex(gIndex);
  QSNameTableDestroy(gAtoms);
  gAtoms = nullptr;
}

extern "C" QSAtom QSCALL QSAtomFromString(const char *text) {
  if (!gAtoms) QSRaiseNoReturn(QSErrFailed);
  return Intern(gAtoms, gIndex, text);
}

extern "C" QSBool QSCALL QSAtomExistsForString(const char *text, QSAtom *atom) {
  QSUns16 found = QSAtomNull;
  if (gAtoms) {
    if (!text) text = "";
    found = gIndex.slots[SlotOf(gAtoms, gIndex, text, TextHash(text))];
  }
  if (atom) *atom = found;
  return found != QSAtomNull;
}

extern "C" const char *QSCALL QSAtomGetString(QSAtom atom) {
  if (atom == QSAtomNull || !gAtoms) return "";
  return QSNameTableGetString(gAtoms, atom);
}
