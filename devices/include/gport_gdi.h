// The GDI port (port kind 6): keeps the library's graphics state and turns
// painting into GDI calls on a device context that is not a raster
// display (printers). It borrows its DC for each operation that touches it
// through a DC-access procedure, or GetDC/ReleaseDC on the handle word.
//
// Built on Windows only; the declarations compile everywhere. Nothing
// raises: failures set the port's sticky error flag, after which every
// operation does nothing (GPortCheckError reports it and does not clear it).
#ifndef GPORT_GDI_H
#define GPORT_GDI_H

#include "gport.h"

// code 0: store a device context for `handle` into *dcSlot; code 1: take
// back the one in *dcSlot. `data` is the word given to GPortGdiSetDCAccess.
typedef void (*GPortGdiDCAccessProc)(QSInt32 code, void *handle, void **dcSlot, void *data);

// The platform as GetVersionExA reports it, read once.
enum { GPortGdiWin32s = 0, GPortGdiWin95 = 1, GPortGdiNT = 2 };

#ifdef __cplusplus
extern "C" {
#endif

// A GDI port on a window or DC handle word, allocated through alloc (copied).
// Null only when the port itself cannot be allocated; a port whose first
// graphics state or colour-conversion devices could not be made exists
// with its error flag set. The library must be started (DevLibraryStart).
GPort *GPortGdiCreate(void *handle, const GPortAllocator *alloc);
// Sets the DC-access procedure and its data (null procedure: GetDC and
// ReleaseDC on the handle word). No effect on other kinds of port.
void GPortGdiSetDCAccess(GPort *port, GPortGdiDCAccessProc proc, void *data);

QSInt32 GPortGdiPlatform(void);
// Tests: behave as on another platform (GPortGdiWin32s .. GPortGdiNT);
// a negative value goes back to the platform read from the system.
void GPortGdiForcePlatform(QSInt32 platform);

#ifdef __cplusplus
}
#endif

#endif
