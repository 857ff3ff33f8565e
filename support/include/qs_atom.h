// Hashed tables of texts and the global atom table.
//
// A QSNameTable stores each text once, numbers texts in order of addition
// and never moves a stored text until the table is destroyed. The atom table
// is one such table, filled at start-up with the predefined names so that
// their atoms are constants.
#ifndef QS_ATOM_H
#define QS_ATOM_H

#include "qs_containers.h"
#include "qs_types.h"

// Registry part of the five CID character-collection names (atoms 159-163).
#define QS_CID_REGISTRY "Std"
// The registry the predefined Identity CMaps name in their CIDSystemInfo; a
// CIDFont shown through one of them must name it too. Spelled as its bytes.
#define QS_IDENTITY_CMAP_REGISTRY "\x41\x64\x6F\x62\x65"

// Atoms 0-637 are the predefined names; later texts get 638, 639, ...
#define QSAtomPredefinedCount 638

// The predefined atoms as constants: QSAtom_Kids, QSAtom_Type, ... Compare
// and look up with these; QSAtomFromString is for names not in the list.
enum QSPredefinedAtom {
#define QS_ATOM(id, text) QSAtom_##id,
#include "qs_atom_names.def"
#undef QS_ATOM
  QSAtomPredefinedEnd
};
// Never names a text that callers intern: the annotation model uses it as a
// key that no dictionary holds.
#define QSAtomReservedKey ((QSAtom)641)

// The table head is its bucket-cell array; see qs_containers.h.
typedef QSArray QSNameTable;

#ifdef __cplusplus
extern "C" {
#endif

// bucketCount below 1 (or above 0xFFFF) raises QSErrBadParm; zero or negative
// sizes take 64 entries, 2176 and 2176 bytes. Raises 2 or the array errors
// when memory is short, having freed what it made.
QSNameTable QSNameTableNew(QSInt32 bucketCount, QSInt32 entryCapacity, QSInt32 firstChunkBytes,
                           QSInt32 laterChunkBytes);
// Answers the entry index or 0xFFFF; writes the text's bucket in both cases.
QSUns16 QSNameTableLookup(QSNameTable t, const char *text, QSUns16 *bucket);
// Adds a copy of the text, right after a failed lookup with its bucket.
// Raises 2 or QSErrArrayNoMemory / QSErrArrayTooBig at the size limits; the table is then
// unchanged and the text stays absent.
QSUns16 QSNameTableAdd(QSNameTable t, const char *text, QSUns16 bucket);
// The stored text (owned by the table); "" for an index never issued.
const char *QSNameTableGetString(QSNameTable t, QSUns16 index);
void QSNameTableDestroy(QSNameTable t);

// Creates the atom table with the predefined names; nothing when it exists.
void QSAtomTableInit(void);
void QSAtomTableDestroy(void);

// The atom of the text, added when new. Raises 1 before QSAtomTableInit.
QSAtom QSCALL QSAtomFromString(const char *text);
// True when the text has an atom; never adds. atom (optional) receives the
// atom or 0xFFFF.
QSBool QSCALL QSAtomExistsForString(const char *text, QSAtom *atom);
// The atom's text, owned by the table; "" for 0xFFFF.
const char *QSCALL QSAtomGetString(QSAtom atom);

#ifdef __cplusplus
}
#endif

#endif
