// Until the selection server lands: the fresh record becomes the document's
// selection, swapped into a shown current record or set as a copy.
#include "gl_editline.h"

void InstallSelection(QVDoc doc, QVPageView, EditLine *current, EditLine *fresh) {
  if (!doc || !fresh) return;
  if (!current && GL_VIEW(QVDocGetSelectionType)(doc) == EditLineSelectionType())
    current = static_cast<EditLine *>(GL_VIEW(QVDocGetSelection)(doc));
  if (current && current->shown) {
    const EditLine old = *current;
    *current = *fresh;
    *fresh = old;
    current->shown = 1;
    fresh->shown = 0;
    return;
  }
  EditLine *copy = EditLineCopy(fresh);
  if (copy && !GL_VIEW(QVDocSetSelection)(doc, EditLineSelectionType(), copy, 1)) EditLineRelease(copy);
}
