// The recognition-suspect review as the text tool and the selection server
// call it.
#ifndef GL_REVIEW_H
#define GL_REVIEW_H

#include "gl_editline.h"

// Tab in the text tool (skip with Shift): the next suspect of the document.
void FindNextSuspect(QVDoc doc, QVPageView pageView, bool skip);
// A click on a suspect makes it the selection; false when none is there.
bool ClickSuspect(QVDoc doc, QVPageView pageView, const QSFixedPoint &point, EditLine *current);
// Closes the review window; with clearSelection the selection goes too.
void CloseReview(bool clearSelection);

#endif
