// Stand-ins for the suspect review until it is built:
// weak, so that their own definitions take the place of these.
#include "gl_review.h"

__attribute__((weak)) void FindNextSuspect(QVDoc, QVPageView, bool) {}
__attribute__((weak)) bool ClickSuspect(QVDoc, QVPageView, const QSFixedPoint &, EditLine *) { return false; }
__attribute__((weak)) void CloseReview(bool) {}
