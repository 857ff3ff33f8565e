// Built-in metrics of the 14 standard fonts and the glyph lists of the
// predefined encodings, for font dictionaries that name a standard font
// without Widths or FontDescriptor.
#ifndef PDE_STDFONTS_H
#define PDE_STDFONTS_H

#include "lym_obj.h"
#include "qs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The module's built-in data: blocks found by type and name. The metric
// blocks have type "RCDATA" and the standard names, the glyph lists type
// "GLYPHDATA" ("glyphMacRomanString", "glyphMacExpertString",
// "glyphEncodeString"). The table is made at build time from the AFM files
// of fonts-urw-base35 (data/make_stdfonts_data.py).
typedef struct PDEBuiltinBlock {
  const char *type;
  const char *name;
  const unsigned char *data;
  QSUns32 size;
} PDEBuiltinBlock;
extern const PDEBuiltinBlock kPDEBuiltinBlocks[];
extern const QSInt32 kPDEBuiltinBlockCount;

// Loads the block of that type and name (the name without regard to case)
// into a new buffer of its size plus one NUL byte, from QSMemAlloc; sets
// *size to the block's size. Null when the block is missing or empty or
// memory is short. The caller frees the buffer with QSMemFree.
char *PDELoadBuiltinData(const char *type, const char *name, QSInt32 *size);

// Whether the atom is one of the 14 standard font names, or with
// `withAliases` one of the 26 names that include their aliases
// ("Arial,Bold", "TimesNewRoman", ...). Case matters.
QSBool QSCALL PDEFontIsStandard(QSAtom name, QSBool withAliases);

// The hash of a glyph name: h = h * 3 + byte, modulo 65536.
QSUns16 PDEGlyphNameHash(const char *name);

// A standard font's descriptor values as its metric block holds them.
typedef struct PDEStdFontMetrics {
  QSUns32 flags;     // font descriptor flags; bit 0 fixed pitch
  QSInt32 box[4];    // left, top, right, bottom, in font units
  QSInt16 more[11];  // MissingWidth, StemV, StemH, CapHeight, XHeight, Ascent,
                     // Descent, Leading, MaxWidth, AvgWidth, ItalicAngle
} PDEStdFontMetrics;

// Fills *metrics for a standard name or alias and answers true; answers
// false and leaves *metrics alone for any other name. Raises
// QSErrNoResource when the block cannot be loaded and
// PDErrBadStdFontMetrics when it is too short.
QSBool PDEStdFontGetMetrics(QSAtom name, PDEStdFontMetrics *metrics);

// The glyph names an Encoding value (null, a name, or a dictionary with
// BaseEncoding and Differences) gives the codes 0-255: 256 pointers, null
// where no name is given, to atom texts (valid for the program's life).
// The base encoding may be MacRomanEncoding, MacExpertEncoding or
// WinAnsiEncoding, whose names are those that differ from
// StandardEncoding. The table comes from QSMemAlloc; the caller frees it
// with QSMemFree. Raises QSErrBadParm for an Encoding of another type or
// another base encoding name, QSErrNoResource when a glyph list cannot be
// loaded, QSErrNoMemory.
const char **PDEStdFontGlyphNames(LymObj encoding);

// The 256 widths (font units) of a standard font or alias under an
// Encoding value. Raises QSErrBadParm for another name and what
// PDEStdFontGlyphNames raises; QSErrNoResource when the metric block
// cannot be loaded, PDErrBadStdFontMetrics when it is damaged.
void PDEStdFontGetWidths(QSAtom name, LymObj encoding, QSInt16 widths[256]);

#ifdef __cplusplus
}
#endif

#endif
