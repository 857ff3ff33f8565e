// Images, client drawing and rectangle classification of the GDI port.
#include "gdi_port_priv.h"

void GPortGdiDrawImage(GdiPort *, const GPortImage *, const void *, QSInt32) {}
QSInt32 GPortGdiDrawClient(GdiPort *, const GPortMaskProcs *, void *, QSInt32) { return 0; }
DevBool GPortGdiClassifyRect(GdiPort *, const QSDevRect *) { return 255; }
