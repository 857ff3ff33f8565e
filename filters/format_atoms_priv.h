// The atom calls the formatted writers use.
#ifndef FORMAT_ATOMS_PRIV_H
#define FORMAT_ATOMS_PRIV_H

#include "qs_atom.h"

// The atom's text; empty for none.
inline const char *FormatAtomText(QSAtom atom) {
  const char *t = QSAtomGetString(atom);
  return t ? t : "";
}

#endif
