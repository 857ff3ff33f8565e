// Stand-ins for the suspect review and the palette until they are built:
// weak, so that their own definitions take the place of these.
#include "gl_palette_hooks.h"
#include "gl_review.h"

__attribute__((weak)) void FindNextSuspect(QVDoc, QVPageView, bool) {}
__attribute__((weak)) bool ClickSuspect(QVDoc, QVPageView, const QSFixedPoint &, EditLine *) { return false; }
__attribute__((weak)) void CloseReview(bool) {}
__attribute__((weak)) bool UpdateFromSelection() { return false; }
