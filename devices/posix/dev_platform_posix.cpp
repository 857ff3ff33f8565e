// The graphics library's platform calls off Windows: memory blocks and a fixed screen.
#include "dev_platform_priv.h"

#include <sys/mman.h>

#include "memdev_priv.h"

#include <cstdint>
#include <cstring>

// Stand-in for global memory: an anonymous mapping whose first page records
// its length; the handle is the mapping itself.
void *DevGlobalAlloc(size_t size, void **handle) {
  constexpr size_t kPage = 4096;
  if (size > SIZE_MAX - kPage) return nullptr;
  size_t total = size + kPage;
  void *m = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  std::memcpy(m, &total, sizeof total);
  *handle = m;
  return static_cast<char *>(m) + kPage;
}

void DevGlobalFree(void *handle) {
  size_t total;
  std::memcpy(&total, handle, sizeof total);
  munmap(handle, total);
}

bool DevPlatformScreenFormat(int *, int *, int *, int *) { return false; }

bool DevPlatformScreenPaletteStart() { return true; }
void DevPlatformScreenPaletteEnd() {}
bool DevPlatformScreenPalette(QSInt32 *, const uint8_t **) { return false; }

// Without Windows the device-context kinds open as memory devices on the
// frame they are given; only open and close are answered.
DevBool DevPlatformDCMessage(DevRecord *dev, QSInt32 msg, void *arg1, void *arg2, bool hiRes, bool) {
  if (msg != DevMsgOpen && msg != DevMsgClose) return 0;
  return MemDevMessage(dev, msg, arg1, arg2, hiRes);
}
