#include <windows.h>

#include "dev_platform.h"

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
