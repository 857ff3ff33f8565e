// Until the selection server is built: a new line becomes the document's
// selection as a copy.
#include "gl_editline.h"

void InstallSelection(QVDoc doc, QVPageView pageView, EditLine *current, EditLine *fresh);

void InstallSelection(QVDoc doc, QVPageView, EditLine *, EditLine *fresh) {
  if (!doc || !fresh) return;
  EditLine *copy = EditLineCopy(fresh);
  if (copy && !GL_VIEW(QVDocSetSelection)(doc, EditLineSelectionType(), copy, 1)) EditLineRelease(copy);
}
