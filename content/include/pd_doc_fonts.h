// The document font table, and what page content asks of the font layer.
//
// Every open document owns one font table (made and destroyed through the
// model's content procedures). Its fonts array holds the document's PDFont
// records; a font's index in that array is its font index everywhere
// (graphics states, resource contexts, font runs).
//
// Finding fonts, their indices and the table's own arrays belong to the
// font layer, which registers PDContentFontProcs at its start-up. While it
// has registered none (or a slot is null or past the record's size) page
// content answers with the least of its own: a font record that carries
// only the leading PDFontRec fields and its index, found again by its
// dictionary; no loading, metrics or encodings.
#ifndef PD_DOC_FONTS_H
#define PD_DOC_FONTS_H

#include "lym_obj.h"
#include "pd_font.h"
#include "pd_model.h"
#include "qs_containers.h"
#include "qs_fixed.h"

typedef struct PDDocFontTableRec {
  PDDoc doc;
  QSItemArray fonts;  // PDFont records, made by the font layer's fill
  void *layer;        // the font layer's own state, made by its fill
} PDDocFontTableRec, *PDDocFontTable;

struct PDType3Record;

typedef struct PDContentFontProcs {
  QSUns32 size;
  // Makes the table's arrays (at least fonts); may raise. The table code
  // destroys what it made whatever happens next.
  void (*fillTable)(PDDocFontTable table);
  // Gives back what each font holds, before the arrays are destroyed; a
  // failure for one font must not stop the others. Never raises.
  void (*releaseTable)(PDDocFontTable table);
  // The index of the font of that dictionary, added when new (the same
  // dictionary object answers the same index). A null dictionary names the
  // standard font fallback (one record per name). A dictionary that is not
  // a font, or neither given, raises PDErrBadFont.
  QSInt16 (*findFont)(PDDocFontTable table, LymObj dict, const char *fallback);
  QSInt16 (*fontGetIndex)(PDFont font);
  // Null for an index the table does not hold.
  PDFont (*fontFromIndex)(PDDocFontTable table, QSInt16 index);
  // The mark a document's font enumeration sets on the fonts it reported.
  QSBool (*fontGetEnumerated)(PDFont font);
  void (*fontSetEnumerated)(PDFont font, QSBool on);
  // A Type0 font's CMap name (null when its Encoding is not a name), and
  // its character collection ("Registry-Ordering"; 0 for none).
  const char *(*fontGetEncodingName)(PDFont font);
  QSAtom (*fontGetCharCollection)(PDFont font);
  // A Type 3 font's record (pd_type3.h), kept by the font table and added
  // on the first request when create is set; null for another font, or
  // with create clear for a font that has none yet.
  struct PDType3Record *(*getType3Record)(PDFont font, QSBool create);
  // The font's 256 glyph names by code (null where none), held until
  // released; null for a font without its own encoding.
  const char *const *(*acquireGlyphNames)(PDFont font);
  void (*releaseGlyphNames)(const char *const *names);
  // A Type 3 font whose glyph boxes are learned from its glyphs.
  QSBool (*needsGlyphBoxes)(PDFont font);
  // The font's box in text space; left 0x7FFFFFFE while unknown.
  void (*getTextSpaceBBox)(PDFont font, QSFixedRect *box);
  void (*setTextSpaceBBox)(PDFont font, const QSFixedRect *box);
  // Text showing: the font's code metrics, held until released (null when
  // the font has none: every byte is then a code of no width). Widths are
  // in text space (1.0 = the font size); each call steps past one code.
  void *(*acquireCodeMetrics)(PDFont font);
  QSFixed (*nextCodeWidth)(void *metrics, const unsigned char **cursor, QSInt32 *left);
  // Vertical fonts: the code's vertical advance w and position vector v.
  void (*nextCodeDisplacement)(void *metrics, const unsigned char **cursor, QSInt32 *left, QSFixed *w, QSFixed v[2]);
  void (*releaseCodeMetrics)(void *metrics);
  // The font's flag word (the PDFontNoGlyph... bits of the font layer).
  QSUns32 (*getFlags)(PDFont font);
  QSInt16 (*isVertical)(PDFont font);
  // Non-zero when single-byte code 32 is the font's word space.
  QSUns32 (*code32IsSpace)(PDFont font);
  // A simple font shown through its built-in encoding: its program's 256
  // glyph names by code, kept with the font (null for other fonts and when
  // the program names none); *standardSet: the font's character set is
  // the standard Latin one.
  const char *const *(*builtInGlyphNames)(PDFont font, QSBool *standardSet);
} PDContentFontProcs;

// The least font record page content makes while no font layer is
// registered: the leading fields, then its index and, for a standard font
// found by name, that name.
typedef struct PDLeastFontRec {
  PDFontRec head;
  QSInt16 index;
  QSAtom stdName;  // 0 for a font with a dictionary
  QSBool enumerated;
} PDLeastFontRec;

#ifdef __cplusplus
extern "C" {
#endif

// Raises QSErrNoMemory when memory is short; nothing is left allocated on failure.
PDDocFontTable PDDocFontTableCreate(PDDoc doc);
// Null is allowed.
void PDDocFontTableDestroy(PDDocFontTable table);
// Copies the record (the fonts array's item size) into the fonts array;
// answers its font index.
QSInt16 PDDocFontTableAddFont(PDDocFontTable table, const void *font);
// The table's fonts by index, empty slots left out, until proc answers
// false (text null). Fonts proc loads meanwhile are reached too. Nothing
// for a null table.
void PDDocFontTableEnumFonts(PDDocFontTable table, PDFontEnumProc proc, void *clientData);

// Answers the record registered before (none at first). Null withdraws.
// The record is kept by pointer and must outlive its registration.
const PDContentFontProcs *PDSetContentFontProcs(const PDContentFontProcs *procs);
// The procedures in force: the registered slots, the least answers elsewhere.
const PDContentFontProcs *PDGetContentFontProcs(void);

#ifdef __cplusplus
}
#endif

#endif
