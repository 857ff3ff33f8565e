// A stand-in atom table for the filter tests until the support layer's
// atom table is part of this tree; it compiles to nothing once it is.
#if !__has_include("qs_atom.h")
#include <map>
#include <string>
#include <vector>

#include "format_atoms.h"

namespace {
std::map<std::string, QSAtom> &Atoms() {
  static std::map<std::string, QSAtom> m;
  return m;
}
std::vector<std::string> &Texts() {
  static std::vector<std::string> v;
  return v;
}
}  // namespace

extern "C" QSAtom QSCALL QSAtomFromString(const char *text) {
  auto it = Atoms().find(text);
  if (it != Atoms().end()) return it->second;
  QSAtom a = (QSAtom)Texts().size();
  Texts().push_back(text);
  Atoms()[text] = a;
  return a;
}

extern "C" QSBool QSCALL QSAtomExistsForString(const char *text, QSAtom *atom) {
  auto it = Atoms().find(text);
  if (atom) *atom = it == Atoms().end() ? QSAtomNull : it->second;
  return it != Atoms().end();
}

extern "C" const char *QSCALL QSAtomGetString(QSAtom atom) {
  if (atom >= Texts().size()) return "";
  return Texts()[atom].c_str();
}
#endif
