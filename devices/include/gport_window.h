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

#include "dev_device.h"

// The device-context provider of a window port: code 0 stores a device
// context for `window` into *dcSlot, code 1 takes back the one in *dcSlot.
// `data` is the word given to GPortSetClient.
typedef void (*GPortDCProvider)(QSInt32 code, void *window, void **dcSlot, void *data);

// The client data of a window port (GPortGetClientData; GPortSetClient
// answers it too). Handles are the window's HWND and HDCs, HBITMAP, HGDIOBJ.
typedef struct GPortWindowRecord {
  void *window;
  GPortAllocator alloc;
  GPort *port;
  QSInt32 flags;
  // The double buffer: a memory DC holding a bitmap of the window's size,
  // drawn on by a device-context device of its own; all null without it.
  void *offDC;
  DevFrame *offFrame;
  DevRecord *offDevice;
  void *savedBitmap;  // what the off-screen DC held before
  void *offBitmap;
  GPortDCProvider provider;  // null: GetDC and ReleaseDC on the window
  void *providerData;
  void *lentDC;  // the DC lent for the current pass; null outside passes
  // The frame bounds of the device the window's DC is lent to, kept while
  // a pass has set them to the window's visible rectangle.
  DevRecord *boundsDevice;
  QSInt16 savedBounds[4];
  GPortKindProcs kindProcs;  // the rendering port's, with this record's setClient
} GPortWindowRecord;

// The client data of a rendering port made for a device context.
typedef struct GPortDCRecord {
  DevFrame frame;    // read from the DC and the bitmap selected into it
  DevRecord device;  // "ORVANE_WinDCDevice" or "ORVANE_WinHiResDCDevice"
  GPortAllocator alloc;
  QSInt32 display;  // the DC is a raster display: the frame's palette is the screen palette's
} GPortDCRecord;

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
