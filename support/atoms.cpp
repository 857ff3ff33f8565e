// The global atom table and the predefined names.
#include "qs_atom.h"

#include <cstring>

#include "nametable_priv.h"
#include "qs_error.h"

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

QSNameTable gAtoms = nullptr;

}  // namespace

extern "C" void QSAtomTableInit(void) {
  if (gAtoms) return;
  QSNameTable t = QSNameTableNew(kBuckets, kEntries, kFirstChunk, kLaterChunk);
  QSErrorCode err = QSTry([&] {
    for (const char *name : kPredefinedNames) {
      QSUns16 bucket = 0;
      if (QSNameTableLookup(t, name, &bucket) == QSAtomNull) QSNameTableAdd(t, name, bucket);
    }
  });
  if (err) {
    QSNameTableDestroy(t);
    QSRaiseNoReturn(err);
  }
  gAtoms = t;
}

extern "C" void QSAtomTableDestroy(void) {
  QSNameTableDestroy(gAtoms);
  gAtoms = nullptr;
}

extern "C" QSAtom QSCALL QSAtomFromString(const char *text) {
  if (!gAtoms) QSRaiseNoReturn(QSErrFailed);
  QSUns16 bucket = 0;
  QSUns16 atom = QSNameTableLookup(gAtoms, text, &bucket);
  if (atom != QSAtomNull) return atom;
  // The reserved key is spent on a text that no lookup finds.
  if (QSNameTableFieldsOf(gAtoms)->entries->count == QSAtomReservedKey) QSNameTableAddHidden(gAtoms, "");
  return QSNameTableAdd(gAtoms, text, bucket);
}

extern "C" QSBool QSCALL QSAtomExistsForString(const char *text, QSAtom *atom) {
  QSUns16 found = gAtoms ? QSNameTableLookup(gAtoms, text, nullptr) : QSAtomNull;
  if (atom) *atom = found;
  return found != QSAtomNull;
}

extern "C" const char *QSCALL QSAtomGetString(QSAtom atom) {
  if (atom == QSAtomNull || !gAtoms) return "";
  return QSNameTableGetString(gAtoms, atom);
}
