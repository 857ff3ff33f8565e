// The graphics library's platform calls on Windows: global memory, the screen and its palette.
#include "dev_platform_priv.h"

#include <windows.h>

#include "win/dc_win_priv.h"

// Gives the graphics library its Windows services: global memory, the desktop's pixel format, and
// the screen palette and DC messages, which are passed on to the device-context code. A global
// block stays locked from DevGlobalAlloc to DevGlobalFree, so its pointer holds in between, and it
// is given back by its handle rather than by the pointer.
void *DevGlobalAlloc(size_t size, void **handle) {
  HGLOBAL h = GlobalAlloc(GMEM_DDESHARE | GMEM_MOVEABLE, size);
  if (h == nullptr) return nullptr;
  void *p = GlobalLock(h);
  if (p == nullptr) {
    GlobalFree(h);
    return nullptr;
  }
  *handle = h;
  return p;
}

void DevGlobalFree(void *handle) {
  GlobalUnlock(static_cast<HGLOBAL>(handle));
  GlobalFree(static_cast<HGLOBAL>(handle));
}

bool DevPlatformScreenFormat(int *colourKind, int *depth, int *width, int *height) {
  HDC dc = GetDC(nullptr);
  if (dc == nullptr) return false;
  const int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
  *width = GetDeviceCaps(dc, HORZRES);
  *height = GetDeviceCaps(dc, VERTRES);
  ReleaseDC(nullptr, dc);
  // A 1-bit desktop is refused here too. Width and height are already written by then, but colour
  // kind and depth are not.
  if (bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  *colourKind = 1;
  *depth = bits;
  return *width > 0 && *height > 0;
}

bool DevPlatformScreenPaletteStart() { return DevScreenPaletteStart(); }
void DevPlatformScreenPaletteEnd() { DevScreenPaletteEnd(); }
bool DevPlatformScreenPalette(QSInt32 *count, const uint8_t **entries) {
  const DevScreenPalette *p = DevGetScreenPalette();
  // Without a palette both outputs stay untouched, so the caller must look at the result first.
  if (p->count <= 0) return false;
  *count = p->count, *entries = p->entries;
  return true;
}

DevBool DevPlatformDCMessage(DevRecord *dev, QSInt32 msg, void *arg1, void *arg2, bool hiRes, bool printer) {
  return DCDeviceMessage(dev, msg, arg1, arg2, hiRes, printer);
}
