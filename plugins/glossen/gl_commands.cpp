// The commands' work that waits for the text tool, the selection server,
// the palette and the suspect review: the flags are kept here.
#include "gl_commands.h"

#include "gl_editline.h"
#include "gl_selection.h"
#include "gl_ui.h"

namespace {

QSInt16 gShowSuspects = 0;

}  // namespace

void GLCommandTextAttributes() {}

void GLCommandFitText(QVDoc doc) {
  EditLine *r = EditLineForSelection(doc, (QSAtom)-1);
  EditLine *copy = r ? EditLineCopy(r) : nullptr;
  EditLineRelease(r);  // a shown record stays
  if (!copy) return;
  EditLineFixBounds(copy);
  InstallSelection(doc, nullptr, nullptr, copy);
  EditLineRelease(copy);
}

void GLCommandShowLineMarkers(QVDoc doc) {
  EditLine *copy = nullptr;
  if (doc && GL_VIEW(QVDocGetSelectionType)(doc) == EditLineSelectionType())
    copy = EditLineCopy(static_cast<EditLine *>(GL_VIEW(QVDocGetSelection)(doc)));
  if (gGLUI) gGLUI->showLineMarkers = gGLUI->showLineMarkers ? 0 : 1;
  if (copy) {  // installed again: the markers drawn as the switch says
    InstallSelection(doc, nullptr, nullptr, copy);
    EditLineRelease(copy);
  }
}

QSInt16 GLGetShowSuspects() { return gShowSuspects; }

void GLSetShowSuspects(QSInt16 on) { gShowSuspects = on ? 1 : 0; }

void GLCommandFindSuspect(QVDoc, QVPageView) {}

bool GLSelectionHasSelectedChars(void *selection) {
  return selection && static_cast<const EditLine *>(selection)->selCount > 0;
}
