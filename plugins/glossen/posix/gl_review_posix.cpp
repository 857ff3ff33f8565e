// Without Windows the review window is a token that opens and closes with
// the review; nothing is drawn.
#include "gl_review.h"

namespace {
int gToken = 0;
bool gMade = false;
}  // namespace

void *ReviewWindowCreate() {
  gMade = true;
  return &gToken;
}

void ReviewWindowRefresh(void *) {}

void ReviewWindowDestroy(void *window) {
  if (window != &gToken || !gMade) return;
  gMade = false;
  ReviewWindowGone();
}
