// Typing: a batch of keys resolved into the characters to insert and the
// counts to delete before and after the caret, and the replacement of a
// range of a line element's characters by new codes with the look of the
// text around them.
#ifndef GL_TYPING_H
#define GL_TYPING_H

#include "gl_host.h"

enum GLKey { kGLKeyBackspace = 8, kGLKeyDelete = 127 };

// keys[0..*count) is shortened in place to the characters to insert.
// Every Delete removes one character of the line after the caret, whether
// characters follow it in the batch or not: typed characters go in before
// the caret. False (nothing changed) for a null buffer or a negative count.
bool KeyBufferResolve(unsigned char *keys, QSInt32 *count, QSInt32 *before, QSInt32 *after, bool *firstIsBackspace,
                      bool *firstIsDelete);

// Replaces characters [b, c) of the line's text by n codes in `font`
// (null: the look of the text around them) and, with reflow, re-lays the
// line. An emptied line keeps the look of its last text for the next
// typing. False for a non-line, or for typing into an empty line that
// kept no look.
bool LineReplaceChars(PDEContainer line, QSInt32 b, QSInt32 c, QSInt32 n, const unsigned char *codes, PDEFont font,
                      bool reflow, QSFixedRect *area);

#endif
