// The drawing-port and region tables of the core on GDI.
//
// A port's platform context wraps a device context with the pen, brush and
// font the port's settings need; a platform region is a heap cell holding
// a GDI region handle, replaced by copies and combinations and freed with
// the region. Coordinates from the core are device pixels of the context:
// every drawing entry works with the context's window origin at (0, 0) and
// puts it back afterwards.
#ifndef SHELL_PORTS_H
#define SHELL_PORTS_H

#ifndef _WIN32
#error "shell_ports.h is for Windows builds"
#endif

#include <windows.h>

#include "qv_platform.h"
#include "qv_trans.h"

// The platform context of a port (opaque to the core).
struct WinPortContext {
  HDC dc;
  HFONT initialFont;    // what the first SetFont replaced; none before
  HPEN pen;             // one pixel, the port's colour; none before SetColor
  HBRUSH brush;         // the port's colour; none before SetColor or SetDrawMode
  HBITMAP savedBitmap;  // offscreen contexts: what the memory DC held before
};

// The record of BeginRectDrawing: the core writes the port and the
// rectangle in content coordinates; the platform adds its DC and the
// device rectangle (zeros without a context).
struct WinRectDrawing {
  QVPort port;
  QVLongRect rect;
  HDC dc;
  QSInt32 left, top, right, bottom;
};

// The platform region: a cell of one handle.
struct WinRegionCell {
  HRGN handle;
};

extern const QVPortProcs gWinPortProcs;
extern const QVRegionProcs gWinRegionProcs;

// Transition effects' copies between device contexts (GDI bit-block
// copies with the window origins at (0, 0)).
extern const QVTransContextProcs gWinTransContextProcs;

// The GDI handle of a core region (none when it has none).
HRGN WinRegionHandle(QVRegion region);

#endif
