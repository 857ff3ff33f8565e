// The commands' work that waits for the text tool, the selection server,
// the palette and the suspect review: the flags are kept here.
#include "gl_commands.h"

#include "gl_ui.h"

namespace {

QSInt16 gShowSuspects = 0;

}  // namespace

void GLCommandTextAttributes() {}

void GLCommandFitText(QVDoc) {}

void GLCommandShowLineMarkers(QVDoc) {
  if (gGLUI) gGLUI->showLineMarkers = gGLUI->showLineMarkers ? 0 : 1;
}

QSInt16 GLGetShowSuspects() { return gShowSuspects; }

void GLSetShowSuspects(QSInt16 on) { gShowSuspects = on ? 1 : 0; }

void GLCommandFindSuspect(QVDoc, QVPageView) {}

bool GLSelectionHasSelectedChars(void *) { return false; }
