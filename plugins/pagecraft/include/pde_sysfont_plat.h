// What the system font list asks of the platform: the TrueType faces of
// every family, a face's text metrics and character widths at an em of
// 1000 units, and the hidden window that hears of font changes.
#ifndef PDE_SYSFONT_PLAT_H
#define PDE_SYSFONT_PLAT_H

#include <stdint.h>

#include "qs_types.h"

// The layout of LOGFONTA.
typedef struct PDELogFontA {
  QSInt32 height, width, escapement, orientation, weight;
  uint8_t italic, underline, strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily;
  char faceName[32];
} PDELogFontA;

enum { kPDETrueTypeFontType = 4 };

// One face: its font type and how many TrueType faces its family has;
// false ends the family.
typedef QSBool (*PDESysFaceProc)(const PDELogFontA *face, QSUns32 fontType, QSInt32 trueTypeFaces, void *clientData);

// Text metrics of a face made at height -1000.
typedef struct PDESysTextMetrics {
  QSInt32 height, internalLeading, ascent, descent, externalLeading, aveCharWidth, maxCharWidth, weight;
  QSInt32 outline;  // 1: outlineRight holds the font box right; 0: no outline metrics; -1: no room for them
  QSInt32 outlineRight;
} PDESysTextMetrics;

// Every face of every family in the platform's order; false when there is
// no device context of the main window.
QSBool PDESysPlatEnumFaces(PDESysFaceProc proc, void *clientData);
// False when the face's metrics could not be had.
QSBool PDESysPlatMeasure(const PDELogFontA *face, PDESysTextMetrics *metrics);
// Widths of codes 0-255 in the face's units and its em; false on failure.
QSBool PDESysPlatCharWidths(const PDELogFontA *face, QSInt32 widths[256], QSInt32 *em);
// The hidden window; false when it cannot be made. Its font-change message
// calls PDESysFontListRebuild.
QSBool PDESysPlatWindowCreate(void);
void PDESysPlatWindowDestroy(void);
// The hidden window or null (tests).
void *PDESysPlatWindow(void);

#ifndef _WIN32
// The stand-in of the platform in native builds: a scripted list of faces
// in family order, each with its metrics and widths.
typedef struct PDESysScriptFace {
  PDELogFontA face;
  QSUns32 fontType;
  QSInt32 family;  // faces of one family share the number and stand together
  PDESysTextMetrics metrics;
  QSBool measurable;
  QSInt32 widths[256];
  QSInt32 em;  // 0: widths fail
} PDESysScriptFace;
// Uses the faces (kept, not copied); null or 0 faces: none.
void PDESysPlatScript(const PDESysScriptFace *faces, QSInt32 count);
// Makes window creation fail from now on (or work again).
void PDESysPlatFailWindow(QSBool fail);
// Delivers a font change to the hidden window; false when there is none.
QSBool PDESysPlatSendFontChange(void);
#endif

#endif
