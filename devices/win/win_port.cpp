// Window ports and DC ports on Windows.
#include "gport_window.h"

#include <windows.h>

#include <cstring>

#include "dev_dc.h"
#include "dev_render.h"
#include "gport_gdi.h"

namespace {

using WinPortRecord = GPortWindowRecord;
using DCPortRecord = GPortDCRecord;

HWND windowOf(const WinPortRecord *r) { return static_cast<HWND>(r->window); }
HDC lentDCOf(const WinPortRecord *r) { return static_cast<HDC>(r->lentDC); }

void *setClient(GPort *port, void *proc, void *data) {
  WinPortRecord *r = static_cast<WinPortRecord *>(GPortGetClientData(port));
  if (r == nullptr) return nullptr;
  // takeDC and giveDC look at the provider when they are called, so change it only while no DC is
  // lent. Otherwise a DC from GetDC would be handed back to the provider, or the reverse.
  r->provider = reinterpret_cast<GPortDCProvider>(proc);
  r->providerData = data;
  return r;
}

// ---- Window ports ----

HDC takeDC(WinPortRecord *r) {
  if (r->provider != nullptr) {
    // The slot starts out null, so a provider that leaves it untouched counts as having no DC.
    void *slot = nullptr;
    r->provider(0, r->window, &slot, r->providerData);
    return static_cast<HDC>(slot);
  }
  return GetDC(windowOf(r));
}

void giveDC(WinPortRecord *r, HDC dc) {
  // A failed take is not reported back to the provider. The test also lets the end of a pass call
  // this after code 2 has already returned the DC.
  if (dc == nullptr) return;
  if (r->provider != nullptr) {
    void *slot = dc;
    r->provider(1, r->window, &slot, r->providerData);
  } else {
    ReleaseDC(windowOf(r), dc);
  }
}

// The window's client rectangle cut to the client rectangle of every
// ancestor it is a child of, in the window's client coordinates.
RECT visibleRect(HWND window) {
  RECT vis = {0, 0, 0, 0};
  if (!GetClientRect(window, &vis)) return vis;
  // The rectangle is mapped as two points into screen coordinates, where it can be compared with
  // every ancestor's.
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT *>(&vis), 2);
  // The style is tested before GetParent because that call returns the owner of a top-level
  // window, and an owner must not cut the area. For example, a child spanning 250 to 450 on screen
  // in a parent spanning 100 to 400 keeps 250 to 400, which is 0 to 150 in its own coordinates.
  for (HWND w = window; GetWindowLongPtrA(w, GWL_STYLE) & WS_CHILD;) {
    HWND parent = GetParent(w);
    if (parent == nullptr) break;
    RECT pr;
    if (!GetClientRect(parent, &pr)) break;
    MapWindowPoints(parent, nullptr, reinterpret_cast<POINT *>(&pr), 2);
    if (!IntersectRect(&vis, &vis, &pr)) SetRectEmpty(&vis);
    w = parent;
  }
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&vis), 2);
  return vis;
}

// The range is symmetric: 40000 becomes 32767 and -40000 becomes -32767, so -32768 does not come
// out.
QSInt16 clamp16(LONG v) { return static_cast<QSInt16>(v < -32767 ? -32767 : v > 32767 ? 32767 : v); }

// Steps of a pass on the device the window's DC is lent to, once the DC
// is there: pattern phase, visible area, palette, frame bounds, colours.
void preparePass(WinPortRecord *r, DevRecord *dev, HDC dc) {
  POINT origin = {0, 0};
  LPtoDP(dc, &origin, 1);
  // The device position of the DC's origin is kept before ClientToScreen overwrites it. The
  // pattern phase needs the screen position, while the visible area below needs this one.
  const POINT deviceOrigin = origin;
  ClientToScreen(windowOf(r), &origin);
  DevDCSetPatternPhase(dev, GPortPatternPhase(origin.x), GPortPatternPhase(origin.y));
  SetBrushOrgEx(dc, 0, 0, nullptr);
  RECT vis = visibleRect(windowOf(r));
  // The client rectangle is shifted by the DC's device origin: with an origin of 5, an area from 0
  // to 100 becomes -5 to 95.
  OffsetRect(&vis, -deviceOrigin.x, -deviceOrigin.y);
  DevDCSelectPalette(dev);
  QSDevRect box = {clamp16(vis.left), clamp16(vis.top), clamp16(vis.right), clamp16(vis.bottom)};
  if (box.right < box.left) box.right = box.left;
  if (box.bottom < box.top) box.bottom = box.top;
  if (dev->frame != nullptr) {
    // The original bounds are saved once per pass. Code 3 brings the device here again while its
    // bounds are still cut, and saving those would lose the real ones.
    if (r->boundsDevice == nullptr) {
      r->boundsDevice = dev;
      r->savedBounds[0] = dev->frame->left, r->savedBounds[1] = dev->frame->top;
      r->savedBounds[2] = dev->frame->right, r->savedBounds[3] = dev->frame->bottom;
    }
    dev->frame->left = box.left, dev->frame->top = box.top;
    dev->frame->right = box.right, dev->frame->bottom = box.bottom;
  }
  GPortRegion region;
  GPortRegionSetRect(&region, &box);
  GPortSetVisibleRegion(r->port, &region);
  DevDCSetTextColours(dev);
}

void restoreBounds(WinPortRecord *r, DevRecord *dev) {
  // Bounds go back only to the device they were taken from. Clearing boundsDevice lets the next
  // pass save afresh.
  if (r->boundsDevice != dev || dev->frame == nullptr) return;
  dev->frame->left = r->savedBounds[0], dev->frame->top = r->savedBounds[1];
  dev->frame->right = r->savedBounds[2], dev->frame->bottom = r->savedBounds[3];
  r->boundsDevice = nullptr;
}

void lendDC(WinPortRecord *r, DevRecord *dev) {
  // A DC already lent is reused. If none can be had, the device is still given null so that it
  // does not keep an earlier DC, and the preparation is skipped.
  if (r->lentDC == nullptr) r->lentDC = takeDC(r);
  DevDCSetDC(dev, lentDCOf(r));
  if (r->lentDC != nullptr) preparePass(r, dev, lentDCOf(r));
}

// Code 0 lends the window's DC to the device and code 1 takes it back at the end. Codes 2 and 3
// give it back and fetch it again in between, and they act only when a provider supplies it.
void WinPortBand(QSInt32 code, DevRecord *dev, void *clientData) {
  WinPortRecord *r = static_cast<WinPortRecord *>(clientData);
  if (r == nullptr || dev == nullptr) return;
  // The off-screen device keeps its own memory DC for its whole life, so nothing is lent or
  // returned for it.
  if (dev == r->offDevice) {
    if (code == 0) DevDCSetTextColours(dev);
    if (code == 1) DevDCDeleteBandDC(dev);
    return;
  }
  switch (code) {
    case 0: lendDC(r, dev); break;
    case 1:
      DevDCDeleteBandDC(dev);
      DevDCDeleteReadBackDC(dev);
      restoreBounds(r, dev);
      // DevDCRestoreDC has to run while the device still holds the DC, and the DC is released only
      // after the device has let go of it. lentDC is null here if code 2 was not followed by code
      // 3.
      if (r->lentDC != nullptr) DevDCRestoreDC(dev);
      DevDCSetDC(dev, nullptr);
      giveDC(r, lentDCOf(r));
      r->lentDC = nullptr;
      break;
    case 2:
      if (r->provider == nullptr || r->lentDC == nullptr) break;
      DevDCRestoreDC(dev);
      DevDCSetDC(dev, nullptr);
      giveDC(r, lentDCOf(r));
      r->lentDC = nullptr;
      break;
    case 3:
      // Lending again repeats preparePass, so the phase and visible area follow a window that
      // moved or was resized in the meantime.
      if (r->provider == nullptr || r->lentDC != nullptr) break;
      lendDC(r, dev);
      break;
    default: break;
  }
}

void freeOffScreen(WinPortRecord *r) {
  // Each part is tested on its own because makeOffScreen also calls this for a half-built buffer.
  // The device goes before the frame it was opened on, and the frame before the bitmap it
  // describes.
  if (r->offDevice != nullptr) {
    DevDCDeleteBandDC(r->offDevice);
    DevDCDeleteReadBackDC(r->offDevice);
    DevClose(r->offDevice);
    GPortFree(&r->alloc, r->offDevice);
    r->offDevice = nullptr;
  }
  if (r->offFrame != nullptr) {
    DevFrameFree(r->offFrame, 1);  // its palette is the screen palette's
    GPortFree(&r->alloc, r->offFrame);
    r->offFrame = nullptr;
  }
  if (r->offDC != nullptr) {
    HDC offDC = static_cast<HDC>(r->offDC);
    // GDI does not delete a bitmap that is selected into a DC, so the original one goes back in
    // first.
    SelectObject(offDC, static_cast<HGDIOBJ>(r->savedBitmap));
    DeleteObject(static_cast<HGDIOBJ>(r->offBitmap));
    DeleteDC(offDC);
    r->offDC = nullptr, r->offBitmap = nullptr, r->savedBitmap = nullptr;
  }
}

// The double buffer; on any failure the port stays without it.
void makeOffScreen(WinPortRecord *r) {
  HDC windowDC = GetDC(windowOf(r));
  if (windowDC == nullptr) return;
  RECT wr = {0, 0, 0, 0};
  GetWindowRect(windowOf(r), &wr);
  // The size comes from the window rectangle, so it includes borders and title bar. An empty
  // window gets no bitmap and so no buffer.
  const int width = wr.right - wr.left, height = wr.bottom - wr.top;
  HDC offDC = CreateCompatibleDC(windowDC);
  // The bitmap is made from the window's DC because a new memory DC holds a monochrome bitmap, and
  // one compatible with it would be monochrome too.
  HBITMAP bitmap =
      offDC != nullptr && width > 0 && height > 0 ? CreateCompatibleBitmap(windowDC, width, height) : nullptr;
  ReleaseDC(windowOf(r), windowDC);
  if (bitmap == nullptr) {
    if (offDC != nullptr) DeleteDC(offDC);
    return;
  }
  r->offDC = offDC;
  r->offBitmap = bitmap;
  r->savedBitmap = SelectObject(offDC, bitmap);
  PatBlt(offDC, 0, 0, width, height, WHITENESS);
  r->offFrame = static_cast<DevFrame *>(GPortAlloc(&r->alloc, sizeof(DevFrame)));
  if (r->offFrame != nullptr) std::memset(r->offFrame, 0, sizeof(DevFrame));
  if (r->offFrame == nullptr || !DevFrameFromDC(r->offFrame, offDC, bitmap)) {
    // The frame was not filled, so its memory is freed here and the pointer cleared; freeOffScreen
    // would otherwise pass it to DevFrameFree.
    GPortFree(&r->alloc, r->offFrame);
    r->offFrame = nullptr;
    freeOffScreen(r);
    return;
  }
  DevRecord *dev = static_cast<DevRecord *>(GPortAlloc(&r->alloc, sizeof(DevRecord)));
  if (dev != nullptr) std::memset(dev, 0, sizeof(DevRecord));
  if (dev == nullptr || !DevOpenByName(dev, "ORVANE_WinDCDevice", &r->alloc, r->offFrame, nullptr)) {
    // The device is not in the record yet, so freeOffScreen would not find it. From the assignment
    // to offDevice onwards, freeOffScreen closes and frees it.
    GPortFree(&r->alloc, dev);
    freeOffScreen(r);
    return;
  }
  r->offDevice = dev;
  DevDCSetDC(dev, offDC);
  DevDCSetPatternPhase(dev, 0, 0);
  DevDCSetTextColours(dev);
  DevDCSelectPalette(dev);
  if (!GPortAddDevice(r->port, dev)) freeOffScreen(r);
}

// ---- DC ports ----

// The GDI port's access to a DC port's device context: always the same DC.
void sameDC(QSInt32, void *, void **dcSlot, void *data) { *dcSlot = data; }

void freeDCRecord(DCPortRecord *r) {
  // The allocator is stored inside the record being freed, so a copy is used for the call.
  const GPortAllocator a = r->alloc;
  GPortFree(&a, r);
}

}  // namespace

GPort *GPortCreateForWindow(void *window, const GPortAllocator *alloc, QSInt32 flags) {
  if (alloc == nullptr) return nullptr;
  GPort *port = GPortCreateForAllDevices(alloc, flags & GPortWindowCreationWord, WinPortEnd);
  if (port == nullptr) return nullptr;
  WinPortRecord *r = static_cast<WinPortRecord *>(GPortAlloc(alloc, sizeof(WinPortRecord)));
  if (r == nullptr) {
    GPortDestroy(port);
    return nullptr;
  }
  std::memset(r, 0, sizeof *r);
  r->window = window;
  r->alloc = *alloc;
  r->port = port;
  r->flags = flags;
  // The port gets its own copy of the table, so replacing setClient does not affect other ports
  // that share the original.
  if (port->kindProcs != nullptr) r->kindProcs = *port->kindProcs;
  r->kindProcs.setClient = setClient;
  port->kindProcs = &r->kindProcs;
  GPortSetClientData(port, r);
  if (flags & GPortWindowDoubleBuffer) makeOffScreen(r);
  GPortSetBandProc(port, WinPortBand);
  return port;
}

void WinPortEnd(void *record) {
  WinPortRecord *r = static_cast<WinPortRecord *>(record);
  if (r == nullptr) return;
  // The port is being destroyed: its device list goes with it.
  freeOffScreen(r);
  const GPortAllocator a = r->alloc;
  GPortFree(&a, r);
}

GPort *GPortCreateForDC(void *dcHandle, const GPortAllocator *alloc, QSInt32 creationWord) {
  HDC dc = static_cast<HDC>(dcHandle);
  if (dc == nullptr || alloc == nullptr) return nullptr;
  const QSInt32 technology = GetDeviceCaps(dc, TECHNOLOGY);
  const QSInt32 route = GPortDCRoute(GetDeviceCaps(dc, RASTERCAPS), technology);
  if (route == GPortDCRouteNone) return nullptr;
  if (route == GPortDCRouteGdi) {
    GPort *gdi = GPortGdiCreate(dc, alloc);
    // The hook hands out the caller's DC for every bracket. Without it GdiDCBracket would treat
    // the handle as a window and call GetDC on it.
    if (gdi != nullptr) GPortGdiSetDCAccess(gdi, sameDC, dc);
    return gdi;
  }
  DCPortRecord *r = static_cast<DCPortRecord *>(GPortAlloc(alloc, sizeof(DCPortRecord)));
  if (r == nullptr) return nullptr;
  std::memset(r, 0, sizeof *r);
  r->alloc = *alloc;
  r->display = technology == DT_RASDISPLAY ? 1 : 0;
  HBITMAP bitmap = nullptr;
  // A metafile DC has no bitmap to swap out. On a DC that is not a memory DC, SelectObject returns
  // null and the frame is built without a bitmap.
  if (technology != DT_METAFILE) {
    // The bitmap selected into the DC comes out when another goes in.
    HBITMAP one = CreateCompatibleBitmap(dc, 1, 1);
    if (one != nullptr) {
      bitmap = static_cast<HBITMAP>(SelectObject(dc, one));
      if (bitmap != nullptr) SelectObject(dc, bitmap);
      DeleteObject(one);
    }
  }
  if (!DevFrameFromDC(&r->frame, dc, bitmap)) {
    freeDCRecord(r);
    return nullptr;
  }
  const char *kind = GPortDCDeviceKind(GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY));
  if (!DevOpenByName(&r->device, kind, alloc, &r->frame, nullptr)) {
    DevFrameFree(&r->frame, r->display);
    freeDCRecord(r);
    return nullptr;
  }
  GPort *port = GPortCreate(alloc, creationWord, DCPortEnd, &r->device);
  if (port == nullptr) {
    // Failure undoes the steps in reverse: the device, then the frame it was opened on, then the
    // record that holds both.
    DevClose(&r->device);
    DevFrameFree(&r->frame, r->display);
    freeDCRecord(r);
    return nullptr;
  }
  DevDCSetDC(&r->device, dc);
  DevDCSetPatternPhase(&r->device, 0, 0);
  DevDCSetTechnology(&r->device, technology);
  DevDCSetTextColours(&r->device);
  DevDCSelectPalette(&r->device);
  GPortSetClientData(port, r);
  return port;
}

void DCPortEnd(void *record) {
  DCPortRecord *r = static_cast<DCPortRecord *>(record);
  if (r == nullptr) return;
  // The helper DCs go first, and the device closes before its frame is freed. The DC itself is not
  // deleted because it belongs to the caller.
  DevDCDeleteBandDC(&r->device);
  DevDCDeleteReadBackDC(&r->device);
  // The caller's DC gets back its palette, brush and colours.
  DevDCRestoreDC(&r->device);
  DevDCSetDC(&r->device, nullptr);
  DevClose(&r->device);
  DevFrameFree(&r->frame, r->display);
  freeDCRecord(r);
}
