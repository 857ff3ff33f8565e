// The plug-in's menu items (the About item and the Edit menu's group), the
// permission tests and the viewer documents of a document.
#ifndef GL_MENUS_H
#define GL_MENUS_H

#include "gl_host.h"

// Once at init; without an Edit menu only the About item is added.
void MenusBuild();
// At unload: the held item and the callables made for the menus.
void MenusRelease();

// The enabled rule of most commands and of the text tool: an active
// document with a page view that may be copied from.
QSBool QSCALL MenusCommonEnabled(void *);
// An active document that grants 0x08 (modify) or 0x10 (copy).
bool MayModify();
bool MayCopy();

// The first open viewer document showing the document; null when none or
// on an error.
QVDoc ViewerDocOfPDDoc(PDDoc doc);
QVDoc ViewerDocOfLymDoc(LymDoc doc);

#endif
