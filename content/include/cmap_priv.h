// Inside CMaps: the range builder, the compiled tables and the lookup.
#ifndef PD_CMAP_PRIV_H
#define PD_CMAP_PRIV_H

#include <cstddef>

#include "pd_code_map.h"
#include "qs_atom.h"

// A growable array in the support layer's memory; raises 2 when it cannot
// grow. Elements are plain data.
template <class T>
struct PDMemVector {
  T *data = nullptr;
  QSUns32 count = 0;
  QSUns32 capacity = 0;
  void Push(const T &v) {
    if (count == capacity) Grow(count + 1);
    data[count++] = v;
  }
  void Grow(QSUns32 need);
  void Free();
  void Take(PDMemVector &other) {
    Free();
    *this = other;
    other = PDMemVector();
  }
};

// One mapping: the high code left-aligned in 32 bits (bytes beyond the
// code's length 0xFF); the low code is the high code with its last byte
// lowered by width.
struct PDCMapRange {
  QSUns32 high;
  QSUns32 value;  // first CID or destination code; for strings their offset in the store
  unsigned char width;
  unsigned char font;
  unsigned char codeLength;
  unsigned char valueLength;
  unsigned char kind;
  QSUns32 order;  // when it was added: the later range wins an overlap
};

// A code-space range, right-aligned.
struct PDCMapSpace {
  QSUns32 low;
  QSUns32 high;
  unsigned char length;
};

// The three tables and the destination strings (a length byte, then the
// bytes) of a CMap, while it is built and once compiled.
struct PDCMapTables {
  PDMemVector<PDCMapRange> map;     // kinds 0, 1, 3
  PDMemVector<PDCMapRange> notdef;  // kind 2
  PDMemVector<PDCMapSpace> space;
  PDMemVector<unsigned char> strings;
  QSUns32 added = 0;
  unsigned char shortest = 0, longest = 4;
  void Free();
};

struct PDCMapRec {
  PDCodeMapRec base;
  QSInt32 useCount;
  QSAtom name;  // 0 for a CMap parsed from a stream
  PDCMapTables tables;
  PDCMapRec *next;  // in the cache of named CMaps
};

// Adds a range given by its right-aligned low and high codes; raises
// 0x2003003C for a range it cannot take (a high byte below its low byte,
// more leading-byte combinations than a CMap can sensibly hold).
void PDCMapAddRange(PDCMapTables *t, QSUns32 low, QSUns32 high, QSInt32 codeLength, QSUns32 value, QSInt32 valueLength,
                    QSInt32 kind, QSInt32 font);
// Adds a destination string of 1 to PDCodeMaxValueBytes bytes for one code.
void PDCMapAddString(PDCMapTables *t, QSUns32 code, QSInt32 codeLength, const unsigned char *bytes, QSInt32 n,
                     QSInt32 font);
// Copies every range of from into t, as if added now.
void PDCMapAddTables(PDCMapTables *t, const PDCMapTables &from);
// Sorts each table by high code; where ranges overlap the later one wins.
void PDCMapCompile(PDCMapTables *t);
// Looks the next code up (left > 0); the code length is between 1 and left.
void PDCMapLookup(const PDCMapTables &t, const unsigned char *p, QSInt32 left, bool notdefOnly, PDDecodedCode *out);

// The most pieces one range may split into by its leading bytes.
constexpr QSUns32 kPDCMapMaxPieces = 65536;
// The most ranges one CMap may hold (the largest known CMaps hold a few
// tens of thousands).
constexpr QSUns32 kPDCMapMaxRanges = 1u << 20;
// How deep usecmap may chain.
constexpr QSInt32 kPDCMapMaxUseDepth = 8;

// Where named CMaps come from: the resource library unless a test gives
// another source. The text is a QSFreeResourceData copy; null: missing.
typedef void *(*PDCMapTextLoader)(const char *name, QSInt32 *size);
PDCMapTextLoader PDCMapSetTextLoader(PDCMapTextLoader loader);
// The value bytes of a decoded code (PDCodeMaxValueBytes at most).
QSInt32 PDCodeValueBytes(const PDDecodedCode &code, unsigned char *out);
// Fills 256 names from glyph-name list text (PDGlyphNamesLoad's format).
void PDGlyphNamesParse(const char *text, QSInt32 size, const char **names);

#endif
