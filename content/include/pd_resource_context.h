// The resource context of a content machine's binding to its Resources:
// the fonts already found there, which codes of which Type 3 fonts were
// shown, and which classes of Japanese characters its Type0 fonts showed
// (what PostScript output downloads).
#ifndef PD_RESOURCE_CONTEXT_H
#define PD_RESOURCE_CONTEXT_H

#include "lym_obj.h"
#include "pd_font.h"
#include "qs_containers.h"

// A Type 3 font's usage: flag n is 1 once code n was shown.
typedef struct PDType3Usage {
  QSInt16 font;
  unsigned char shown[256];
} PDType3Usage;

typedef struct PDResourceContextRec {
  QSArray fonts;          // 32-bit entries: name atom (low 16 bits), font index (high 16 bits)
  QSItemArray type3;      // PDType3Usage items
  QSUns16 classes;        // OR of the classes met
  QSUns16 classesMore;    // cleared with the classes
  QSInt16 specialGlyphs;  // 1 once a class with 0x40 or 0x80 was met
  LymObj defaultGray;
  LymObj defaultRGB;
} PDResourceContextRec, *PDResourceContext;

#ifdef __cplusplus
extern "C" {
#endif

// Raises 2 without memory; nothing is left allocated then.
PDResourceContext PDResourceContextNew(void);
// Null is allowed.
void PDResourceContextFree(PDResourceContext context);
// Marks every byte of the string as shown in that Type 3 font; answers the
// bytes not marked (0).
QSInt32 PDResourceContextMarkType3(PDResourceContext context, QSInt16 font, const unsigned char *text, QSInt32 length);
// The font's usage, or null.
PDType3Usage *PDResourceContextFindType3(PDResourceContext context, QSInt16 font);
void PDResourceContextClearType3(PDResourceContext context);
void PDResourceContextClearClasses(PDResourceContext context);
// ORs the classes of the Japanese characters of a Type0 string into the
// context; other collections and CMaps leave it as it is.
void PDResourceContextClassify(LymObj resources, PDResourceContext context, PDFont font, const unsigned char *text,
                               QSInt32 length);

#ifdef __cplusplus
}
#endif

#endif
