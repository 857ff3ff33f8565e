// Font objects: one edit object per font dictionary, its attributes and
// widths (with a small cache of width tables), and new fonts made from an
// attribute record.
#ifndef PDE_FONT_H
#define PDE_FONT_H

#include "lym_obj.h"
#include "pde_object.h"
#include "qs_plugin.h"
#include "qs_types.h"

typedef struct PDEFontRec {
  PDEObjectRec head;
  LymObj dict;
  LymDoc doc;  // where the object is entered in the map, or null
} PDEFontRec;

// The attribute record (52 bytes), shared with system fonts. The box holds
// plain font units when read from a font, 16.16 values when given to
// PDEFontCreate.
typedef struct PDEFontAttrs {
  QSAtom name;
  QSAtom type;
  QSAtom charSet;   // "Roman", or QSAtomNull
  QSAtom encoding;  // the Encoding name, or QSAtomNull
  QSUns32 flags;
  QSInt32 left, top, right, bottom;
  QSInt16 missingWidth, stemV, stemH, capHeight, xHeight, ascent, descent, leading, maxWidth, avgWidth, italicAngle;
} PDEFontAttrs;

#ifdef __cplusplus
extern "C" {
#endif

// Served through "PageCraftRead".
void QSCALL PDEFontGetAttrs(PDEFont font, void *buffer, QSInt32 size);
void QSCALL PDEFontGetWidths(PDEFont font, QSInt16 widths[256]);
void QSCALL PDEFontGetLymObj(PDEFont font, LymObj *dict);

// Served through "PageCraftWrite".
PDEFont QSCALL PDEFontCreate(const void *attrs, QSInt32 size, QSInt32 firstCode, QSInt32 lastCode,
                             const QSInt16 *widths, const char *const *glyphNames, QSAtom baseEncoding,
                             QSStream fontFile, QSInt32 length1, QSInt32 length2, QSInt32 length3);
PDEFont QSCALL PDEFontCreateFromLymObj(const LymObj *dict);
PDEFont QSCALL PDEFontCreateFromSysFont(PDESysFont sysFont, QSUns32 flags);

#ifdef __cplusplus
}
#endif

// Forgets the cached width tables of fonts of `doc` (its dictionaries'
// numbers may be used again by the next document); null forgets them all.
void PDEFontForgetWidths(LymDoc doc);
// Width tables cached now (tests).
QSInt32 PDEFontCachedWidths(void);

#endif
