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

// Called for each font a font enumeration finds; false stops it.
typedef QSBool(QSCALL *PDFontEnumProc)(PDFont font, const char *text, void *clientData);

#ifdef __cplusplus
extern "C" {
#endif

LymObj QSCALL PDFontGetLymObj(PDFont font);
// Type 3 fonts only (else QSErrBadParm): FontMatrix as a, b, c, d, h, v.
void QSCALL PDFontGetFontMatrix(PDFont font, QSFixed matrix[6]);
// Writes the metrics into the cached record and the FontDescriptor (made
// when absent). A record shorter than 48 bytes or a Type 3 font raises
// QSErrBadParm.
void QSCALL PDFontSetMetrics(PDFont font, const PDFontMetrics *metrics, QSInt32 length);

// The document's loaded fonts in the order they were loaded, the descendant
// fonts of composite fonts left out, until proc answers false; text is null.
// Raises QSErrBadParm for a document that is not open or a null proc.
void QSCALL PDDocEnumLoadedFonts(PDDoc doc, PDFontEnumProc proc, void *clientData);
// Each distinct font the pages first..last use, once, Type 3 fonts never,
// until proc answers false; text is the page walk's (empty). A font counts
// as reported only when proc answered true for it. first -3 asks for all
// pages, last -2 for the last page; a range outside the document, a
// document that is not open or a null proc raise QSErrBadParm. With a monitor
// and more than one page: begin, duration (pages), value (pages done)
// before each page, end after the walk. An error of one page stops the
// walk and is raised after the monitor was ended.
void QSCALL PDDocEnumPageRangeFonts(PDDoc doc, QSInt32 first, QSInt32 last, PDFontEnumProc proc, void *clientData,
                                    PDProgressMonitor monitor, void *monitorData);

#ifdef __cplusplus
}
#endif

#endif
