// What the interface asks of the platform: the module's strings and
// resources, the 3-D controls library, fonts and the about box.
#ifndef GL_UI_PLAT_H
#define GL_UI_PLAT_H

#include "gl_ui.h"
#include "qs_types.h"

// String id of the module; false when it has none (buffer then "").
bool GLUIPlatLoadString(int id, char *buffer, QSInt32 size);
bool GLUIPlatHasResource(int id, GLResourceType type);

// Fills the binding; false (all null) when the library is missing or lacks
// one of the four procedures.
bool GLUIPlatBind3D(GLUIState *state);
void GLUIPlatUnbind3D(GLUIState *state);
void GLUIPlatMakeFonts(GLUIState *state);
void GLUIPlatDeleteFonts(GLUIState *state);

#endif
