// The Edit menu commands' work: Fit Text to Selection, the line-marker
// switch, and the switch and search of the suspect review.
#include "gl_commands.h"

#include "gl_palette.h"
#include "gl_review.h"
#include "gl_editline.h"
#include "gl_selection.h"
#include "gl_ui.h"

void GLCommandTextAttributes() { OpenPalette(); }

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

QSInt16 GLGetShowSuspects() { return GetShowSuspects() ? 1 : 0; }

void GLSetShowSuspects(QSInt16 on) { SetShowSuspects(on != 0); }

void GLCommandFindSuspect(QVDoc doc, QVPageView view) { FindNextSuspect(doc, view, true); }

bool GLSelectionHasSelectedChars(void *selection) {
  return selection && static_cast<const EditLine *>(selection)->selCount > 0;
}
