// Without Windows there are no windows or device contexts to draw into.
#include "gport_window.h"

GPort *GPortCreateForWindow(void *, const GPortAllocator *, QSInt32) { return nullptr; }
GPort *GPortCreateForDC(void *, const GPortAllocator *, QSInt32) { return nullptr; }
void WinPortEnd(void *) {}
void DCPortEnd(void *) {}
