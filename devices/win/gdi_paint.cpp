// Fills, strokes and clips of the GDI port.
#include "gdi_port_priv.h"

void GPortGdiFillOrStroke(GdiPort *p, QSInt32) { GPortStateNewPath(GdiState(p)); }
void GPortGdiClipPath(GdiPort *, bool) {}
void GPortGdiClipRect(GdiPort *, const QSDevRect *) {}
bool GPortGdiMaskBlit(GdiPort *, HDC, HBITMAP, int, int, int, int, int, int, bool) { return false; }
HRGN GPortGdiMaskToRegion(GdiPort *, const uint8_t *, QSInt32, const QSDevRect *) { return nullptr; }
