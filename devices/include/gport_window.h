// Ports that draw into a window or into a device context the caller holds.
//
// A window port is a rendering port on every device the library has open
// (the screen device), optionally with an off-screen bitmap of the window's
// size as a device of its own. It borrows the window's device context for
// each pass (from a provider set with GPortSetClient, else GetDC and
// ReleaseDC) and gives it back at the end of the pass; a suspended batch
// hands a provider's DC back and asks for it again on resume.
//
// A DC port never owns its DC: the caller keeps it alive until it destroys
// the port. Displays and display-compatible memory DCs get a rendering port
// on a device-context device; other raster DCs (printers) get the GDI port.
//
// Handles are passed as void * so that the declarations compile on every
// platform; elsewhere than on Windows both creators answer null. Nothing
// here raises: a creation that fails undoes its steps and answers null.
#ifndef GPORT_WINDOW_H
#define GPORT_WINDOW_H

#include "gport.h"

// The device-context provider of a window port: code 0 stores a device
// context for `window` into *dcSlot, code 1 takes back the one in *dcSlot.
// `data` is the word given to GPortSetClient.
typedef void (*GPortDCProvider)(QSInt32 code, void *window, void **dcSlot, void *data);

// Flags of GPortCreateForWindow.
enum {
  GPortWindowDoubleBuffer = 1,  // an off-screen bitmap of the window's size as a second device
  GPortWindowCreationWord = 8   // passed on as the creation word of the rendering port
};

// How GPortCreateForDC serves a device context, from its RASTERCAPS and
// TECHNOLOGY (GetDeviceCaps values).
enum { GPortDCRouteGdi = 0, GPortDCRouteRendering = 1, GPortDCRouteNone = 2 };

#ifdef __cplusplus
extern "C" {
#endif

// Ownership of the port goes to the caller (GPortDestroy). The allocator is
// copied; the device library must be started (DevLibraryStart).
GPort *GPortCreateForWindow(void *window, const GPortAllocator *alloc, QSInt32 flags);
GPort *GPortCreateForDC(void *dc, const GPortAllocator *alloc, QSInt32 creationWord);

// Destroy hooks: GPortDestroy calls them with the port's client data (null
// is allowed and does nothing).
void WinPortEnd(void *record);
void DCPortEnd(void *record);

// The rules GPortCreateForDC and the window band follow, as pure functions.
// A raster DC that is not a display gets the GDI port; a DC without
// RC_BITBLT gets none; the rest a rendering port.
QSInt32 GPortDCRoute(QSInt32 rasterCaps, QSInt32 technology);
// "ORVANE_WinHiResDCDevice" from 200 dpi in either direction, else
// "ORVANE_WinDCDevice".
const char *GPortDCDeviceKind(QSInt32 logPixelsX, QSInt32 logPixelsY);
// A screen coordinate of the DC's origin as a pattern phase: 0 .. 7, also
// for coordinates left of or above the screen's origin.
QSInt32 GPortPatternPhase(QSInt32 screenCoordinate);

#ifdef __cplusplus
}
#endif

#endif
