// The text tool: a click picks the line under the pointer and places the
// caret, a drag selects characters, a double click a word, a triple click
// the line; arrows move the caret; typed keys are batched in a buffer and
// applied to the line as one edit. A drag on a line marker moves the
// line's margins.
#ifndef GL_TOOL_H
#define GL_TOOL_H

#include "gl_editline.h"

constexpr QSInt32 kGLTypingBufferKeys = 64;

// The selection server, then the tool with its button and Tools menu item;
// false when the server or the tool record cannot be made.
bool TextToolRegister();
// Unload: the idle procedure gone, the record freed.
void TextToolStop();

// The registered tool; null before registration.
QVTool TextTool();
// Applies the buffered keys (the idle procedure; also called directly).
void FlushTypedKeys();
// For the tests: the keys waiting.
QSInt32 TypedKeyCount();

#endif
