// What the system font list asks of the platform: the TrueType faces of
// every family, a face's text metrics and character widths at an em of
// 1000 units, the hidden window that hears of font changes, and the font
// manager's module and the contexts its calls take.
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

// The font manager's module under a name without extension ("QFM",
// "QFM32", "QFM16"), loaded by full path from the program's folder; null
// when it is not there or does not load.
void *PDESysPlatQFMLoad(const char *name);
// An entry of the module by name; null when it has none.
void *PDESysPlatQFMResolve(void *module, const char *entry);
void PDESysPlatQFMUnload(void *module);

// A font made from a face and a device context of the main window, for the
// manager to select the font into.
typedef struct PDESysFontContext {
  void *dc, *font;
  PDELogFontA face;
} PDESysFontContext;
// False (nothing held) when either cannot be had.
QSBool PDESysPlatContextOpen(const PDELogFontA *face, PDESysFontContext *context);
// Selects the object the manager handed back into the context.
void PDESysPlatContextSelect(PDESysFontContext *context, void *object);
// Deletes the font and releases the context.
void PDESysPlatContextClose(PDESysFontContext *context);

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

// The font manager's stand-in in native builds: its fonts, each with the
// records it hands out (kept, not copied).
typedef struct PDESysScriptQFMFont {
  PDELogFontA face;  // as enumerated; selecting a font of this face name
  const char *name;
  QSUns32 typeWord;
  QSInt32 selectAnswer;  // what QFMSelectObject answers for it
  const unsigned char *metrics;
  QSUns16 metricsSize;
  const unsigned char *widths;
  QSUns16 widthsSize;
} PDESysScriptQFMFont;
// The module is found under the name (null: none), its manager running or
// not, with these fonts.
void PDESysPlatScriptQFM(const char *moduleName, QSBool running, const PDESysScriptQFMFont *fonts, QSInt32 count);
// Whether a module of the manager is loaded now.
QSBool PDESysPlatQFMLoaded(void);
#endif

#endif
