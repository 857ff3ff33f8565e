// Document fonts as far as the model's font-descriptor accessors read
// them. The font layer owns the record and completes it; the accessors
// below use only these leading fields.
#ifndef PD_FONT_H
#define PD_FONT_H

#include "lym_obj.h"
#include "pd_model.h"

// The public metrics record: 48 bytes on 32-bit Windows.
typedef struct PDFontMetrics {
  QSInt32 flags;
  QSFixed bbox[4];  // left, bottom, right, top; never written by PDFontSetMetrics
  QSInt16 missingWidth;
  QSInt16 stemV;
  QSInt16 stemH;
  QSInt16 capHeight;
  QSInt16 xHeight;
  QSInt16 ascent;
  QSInt16 descent;
  QSInt16 leading;
  QSInt16 maxWidth;
  QSInt16 avgWidth;
  QSInt16 italicAngle;
  QSInt16 unused[3];
} PDFontMetrics;

// The font's own cached metrics: a leading word, then the same values.
typedef struct PDFontCachedMetrics {
  QSInt32 head;
  PDFontMetrics metrics;
} PDFontCachedMetrics;

typedef struct PDFontRec {
  QSAtom subtype;
  PDFontCachedMetrics *metrics;  // null when the font caches none
  LymObj dict;
  PDDoc doc;
} PDFontRec, *PDFont;

#ifdef __cplusplus
extern "C" {
#endif

LymObj QSCALL PDFontGetLymObj(PDFont font);
// Type 3 fonts only (else 0x40000003): FontMatrix as a, b, c, d, h, v.
void QSCALL PDFontGetFontMatrix(PDFont font, QSFixed matrix[6]);
// Writes the metrics into the cached record and the FontDescriptor (made
// when absent). A record shorter than 48 bytes or a Type 3 font raises
// 0x40000003.
void QSCALL PDFontSetMetrics(PDFont font, const PDFontMetrics *metrics, QSInt32 length);

#ifdef __cplusplus
}
#endif

#endif
