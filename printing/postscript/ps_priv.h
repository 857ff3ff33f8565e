// Internals shared by the PostScript writers.
#ifndef PS_PRIV_H
#define PS_PRIV_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ps_print.h"

struct PSResourceEntry {
  LymObj object;
  QSAtom kind = QSAtomNull;
  uint64_t ownSize = 0;
  uint64_t totalSize = 0;
  QSInt32 firstPage = 0;
  QSInt16 singlePage = 1;
  std::vector<PSResourceEntry *> children;  // most recently linked first
  QSUns32 passMark = 0;
  std::string name;
  char refName[20] = "";
};

struct PSResCollectorRec {
  PSResourceEntry root;
  // Entries by object hash; the entries themselves in the order made.
  std::unordered_multimap<QSUns32, PSResourceEntry *> table;
  std::vector<std::unique_ptr<PSResourceEntry>> entries;
  PDPage page = nullptr;  // the page being collected
};

// Custom colour: kind 4 << 16 CMYK, 3 << 16 RGB; four 16.16 values.
struct PSCustomColour {
  QSInt32 kind;
  QSFixed values[4];
};

namespace psw {

// Adds a, b without passing the largest value.
inline uint64_t SatAdd(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

using ColourTable = std::map<QSAtom, PSCustomColour>;
using FontTable = std::map<PDFont, QSUns16>;
inline ColourTable &Colours(PSWriterState *s) { return *static_cast<ColourTable *>(s->colourTable); }
inline FontTable &Fonts(PSWriterState *s) { return *static_cast<FontTable *>(s->fontTable); }

// The value of a dictionary or of a stream's dictionary; null otherwise.
LymObj DictOf(LymObj obj);
LymObj Get(LymObj dictOrStream, QSAtom key);
bool IsName(LymObj obj, QSAtom atom);
QSAtom NameOf(LymObj obj);  // QSAtomNull when not a name
// "N12" (or "/N12" with the slash) for an indirect object.
std::string RefName(LymObj obj, bool slash);
// The XObject's subtype: Subtype2 when present, else Subtype.
QSAtom XObjectSubtype(LymObj xobject);
// The name a font is shown under: its base name with the fontNames option,
// else the name of the program in use; at most 99 bytes.
std::string PSFontNameInUse(PDFont font, PSPrintJob *job);
// The name with every byte that cannot stand in a PostScript name token
// (white space, delimiters, controls, non-ASCII) replaced by '_'.
std::string PSPlainName(std::string name);
// The operators of a glyph procedure's content (a CharProcs stream) with
// the resources given; at level 1 in parts of bounded size, run one after
// another ("} exec {" between them).
void WriteGlyphContent(QSStream stream, PDDoc doc, LymObj charProc, LymObj resources, bool level1);
// A Type 3 font of the document, defined under its resource key.
void WriteType3Font(LymObj fontDict, PDDoc doc, QSStream stream, PSPrintOptions *options);
// Atoms of the names the writers use that are not predefined.
QSAtom Atom(const char *text);

}  // namespace psw

#endif
