// The atom calls the formatted writers use.
#ifndef FORMAT_ATOMS_H
#define FORMAT_ATOMS_H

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

// The atom's text; empty for none.
inline const char *FormatAtomText(QSAtom atom) {
  const char *t = QSAtomGetString(atom);
  return t ? t : "";
}

#endif
