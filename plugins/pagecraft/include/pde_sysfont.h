// The system font list: the font manager's Type 1 fonts (when it is there
// and running) and the TrueType fonts the machine can render, each an edit
// object with its attributes and the LOGFONTA it was found with, served
// through "PDSysFont".
#ifndef PDE_SYSFONT_H
#define PDE_SYSFONT_H

#include "pde_font.h"
#include "pde_object.h"
#include "pde_sysfont_plat.h"
#include "qs_types.h"

typedef struct PDESysFontRec {
  PDEObjectRec head;
  PDEFontAttrs attrs;
  PDELogFontA logFont;
  QSBool identified;  // char set and encoding are known
} PDESysFontRec;

#ifdef __cplusplus
extern "C" {
#endif

typedef QSBool(QSCALL *PDEEnumSysFontsProc)(PDESysFont font, void *clientData);

// Served through "PDSysFont".
void QSCALL PDEEnumSysFonts(PDEEnumSysFontsProc proc, void *clientData);
PDESysFont QSCALL PDEFindSysFont(const PDEFontAttrs *attrs, QSInt32 size, QSUns32 flags);
PDESysFont QSCALL PDEFindSysFontForFont(PDEFont font, QSUns32 flags);
void QSCALL PDESysFontGetAttrs(PDESysFont font, void *buffer, QSInt32 size);
void QSCALL PDESysFontGetWidths(PDESysFont font, QSInt16 widths[256]);
QSInt32 QSCALL PDESysFontGetEncoding(PDESysFont font, QSAtom *encoding);
void QSCALL PDESysFontGetInfo(PDESysFont font, void *buffer, QSInt32 size);
QSAtom QSCALL PDESysFontGetName(PDESysFont font);

#ifdef __cplusplus
}
#endif

// Connects to the font manager, builds the list and makes the hidden window
// that hears of font changes; raises 1 when the window cannot be made.
void PDESysFontListInit(void);
// Frees the list, destroys the hidden window and disconnects from the font
// manager; twice does nothing.
void PDESysFontListFree(void);
// Frees the list and builds it again (a font was added or removed).
void PDESysFontListRebuild(void);
// Entries listed now.
QSInt32 PDESysFontCount(void);
// Whether the font manager was connected at init.
QSBool PDESysFontManagerConnected(void);

#endif
