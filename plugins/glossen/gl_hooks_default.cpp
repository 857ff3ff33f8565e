// Stand-ins for the suspect review until it is built: no suspect is found
// and there is no review window to close. Whoever builds the review
// removes this file.
#include "gl_review.h"

void FindNextSuspect(QVDoc, QVPageView, bool) {}
bool ClickSuspect(QVDoc, QVPageView, const QSFixedPoint &, EditLine *) { return false; }
void CloseReview(bool) {}
