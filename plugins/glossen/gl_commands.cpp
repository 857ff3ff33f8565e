// The commands' work that waits for the text tool, the selection server,
// the palette and the suspect review: the flags are kept here.
#include "gl_commands.h"

#include "gl_palette.h"
#include "gl_review.h"
#include "gl_ui.h"

void GLCommandTextAttributes() { OpenPalette(); }

void GLCommandFitText(QVDoc) {}

void GLCommandShowLineMarkers(QVDoc) {
  if (gGLUI) gGLUI->showLineMarkers = gGLUI->showLineMarkers ? 0 : 1;
}

QSInt16 GLGetShowSuspects() { return GetShowSuspects() ? 1 : 0; }

void GLSetShowSuspects(QSInt16 on) { SetShowSuspects(on != 0); }

void GLCommandFindSuspect(QVDoc doc, QVPageView view) { FindNextSuspect(doc, view, true); }

bool GLSelectionHasSelectedChars(void *) { return false; }
