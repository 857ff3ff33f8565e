// The atom calls the object layer uses.
#ifndef OBJ_ATOMS_H
#define OBJ_ATOMS_H

#include "qs_types.h"

#if __has_include("qs_atom.h")
#include "qs_atom.h"
#else
extern "C" {
QSAtom QSCALL QSAtomFromString(const char *text);
QSBool QSCALL QSAtomExistsForString(const char *text, QSAtom *atom);
const char *QSCALL QSAtomGetString(QSAtom atom);
}
#endif

#endif
