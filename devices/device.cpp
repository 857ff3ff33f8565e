// Devices: opening by kind name, the message protocol, frames and the library's screen device.
#include "dev_device.h"

#include <cstring>

#include "dev_render.h"
#include "dev_platform_priv.h"
#include "memdev_priv.h"

namespace {

// Opens devices by kind name and keeps the tables and the screen device that the whole library
// shares. A kind name selects a message procedure, and opening, reconfiguring and closing then all
// go through it. The first DevLibraryStart builds the lookup tables, the screen palette and the
// screen device in that order; later starts just raise a use count, and the DevLibraryEnd that
// brings it to zero frees everything. The table getters hand out the library's own memory, so
// their pointers are good only between those two points.
struct Kind {
  const char *name;
  DevBool (*message)(DevRecord *, QSInt32, void *, void *);
};

// Device-context kinds: the platform's devices (memory stand-ins where
// there is no Windows).
DevBool winDC(DevRecord *d, QSInt32 m, void *a, void *b) { return DevPlatformDCMessage(d, m, a, b, false, false); }
DevBool winHiResDC(DevRecord *d, QSInt32 m, void *a, void *b) { return DevPlatformDCMessage(d, m, a, b, true, false); }
DevBool winPrinter(DevRecord *d, QSInt32 m, void *a, void *b) { return DevPlatformDCMessage(d, m, a, b, true, true); }
DevBool lowResMem(DevRecord *d, QSInt32 m, void *a, void *b) { return MemDevMessage(d, m, a, b, false); }
DevBool hiResMem(DevRecord *d, QSInt32 m, void *a, void *b) { return MemDevMessage(d, m, a, b, true); }

const Kind kKinds[] = {
    {"ORVANE_WinDCDevice", winDC},         {"ORVANE_WinHiResDCDevice", winHiResDC}, {"ORVANE_WinPrinter", winPrinter},
    {"ORVANE_LowResMemDevice", lowResMem}, {"ORVANE_HiResMemDevice", hiResMem},
};

// While the use count is 0 the pointers are null. A failed start returns to that state as well, so
// the next one begins afresh.
struct Library {
  QSInt32 useCount = 0;
  uint8_t *channel2 = nullptr, *channel6 = nullptr;
  QSUns16 *expand2 = nullptr;
  QSUns32 *expand4 = nullptr;
  uint8_t *expand8 = nullptr, *blend = nullptr;
  QSUns16 *nibbles = nullptr;
  // The device list: the screen device on its stand-in frame.
  DevRecord *screen = nullptr;
  DevFrame *screenFrame = nullptr;
  uint8_t *screenPixels = nullptr;
  QSInt32 standInKind = 1, standInDepth = 32, standInWidth = 64, standInHeight = 64;
  bool standInChosen = false;  // a test asked for the stand-in
};
Library lib;

const GPortAllocator *large() { return GPortLibraryAllocator(); }

template <class T>
T *allocTable(size_t count) {
  return static_cast<T *>(GPortAlloc(large(), count * sizeof(T)));
}
template <class T>
void freeTable(T *&p) {
  GPortFree(large(), p);
  p = nullptr;
}

// Each table has three parts of 256, one per channel, whose values are weighted so that adding one
// from each gives a colour index: 4 + 2 + 1 for two levels (0 to 7), and 36, 6 and 1 times the
// level for six levels (0 to 215). A first channel of 100 is level 3 and adds 108.
bool makeChannelTables() {
  lib.channel2 = allocTable<uint8_t>(768);
  lib.channel6 = allocTable<uint8_t>(768);
  if (!lib.channel2 || !lib.channel6) return false;
  for (int v = 0; v < 256; ++v) {
    const int on = v >= 127;
    lib.channel2[v] = static_cast<uint8_t>(on * 4);
    lib.channel2[256 + v] = static_cast<uint8_t>(on * 2);
    lib.channel2[512 + v] = static_cast<uint8_t>(on);
    const int level = v <= 24 ? 0 : v <= 50 ? 1 : v <= 75 ? 2 : v <= 101 ? 3 : v <= 126 ? 4 : 5;
    lib.channel6[v] = static_cast<uint8_t>(36 * level);
    lib.channel6[256 + v] = static_cast<uint8_t>(6 * level);
    lib.channel6[512 + v] = static_cast<uint8_t>(level);
  }
  return true;
}

// Widens eight mask pixels, highest bit first, to 2, 4 or 8 bits each, with all bits set for a set
// pixel. Mask 0xA0 becomes the bytes CC 00, then F0 F0 00 00, then FF 00 FF followed by five
// zeros.
bool makeExpansionTables() {
  lib.expand2 = allocTable<QSUns16>(256);
  lib.expand4 = allocTable<QSUns32>(256);
  lib.expand8 = allocTable<uint8_t>(256 * 8);
  lib.blend = allocTable<uint8_t>(64 * 64);
  if (!lib.expand2 || !lib.expand4 || !lib.expand8 || !lib.blend) return false;
  for (int m = 0; m < 256; ++m) {
    uint8_t b2[2] = {0, 0}, b4[4] = {0, 0, 0, 0};
    for (int bit = 0; bit < 8; ++bit) {
      if (!(m & (0x80 >> bit))) continue;
      b2[bit / 4] |= static_cast<uint8_t>(0xC0 >> (2 * (bit % 4)));
      b4[bit / 2] |= static_cast<uint8_t>((bit % 2) ? 0x0F : 0xF0);
      lib.expand8[8 * m + bit] = 0xFF;
    }
    // The loop above skips clear bits, so their bytes must be written here; the table is not
    // cleared beforehand.
    for (int bit = 0; bit < 8; ++bit)
      if (!(m & (0x80 >> bit))) lib.expand8[8 * m + bit] = 0;
    std::memcpy(&lib.expand2[m], b2, 2);  // memory byte order, first pixel first
    std::memcpy(&lib.expand4[m], b4, 4);
  }
  // The product of two levels from 0 to 63, scaled to 0 to 255 and rounded down: 63 by 63 gives
  // 255, 32 by 32 gives 65.
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) lib.blend[64 * r + c] = static_cast<uint8_t>(255 * r * c / 3969);
  return true;
}

// Multiplying by 17 repeats a nibble in both halves of a byte, so 0x3C becomes the bytes 0x33 and
// 0xCC, high nibble first in memory.
bool makeNibbles() {
  lib.nibbles = allocTable<QSUns16>(256);
  if (!lib.nibbles) return false;
  for (int b = 0; b < 256; ++b) {
    const uint8_t bytes[2] = {static_cast<uint8_t>((b >> 4) * 17), static_cast<uint8_t>((b & 15) * 17)};
    std::memcpy(&lib.nibbles[b], bytes, 2);
  }
  return true;
}

// The device is closed before its frame and pixels are freed, because its record still points to
// them while it handles the close message.
void freeScreen() {
  if (lib.screen) {
    DevClose(lib.screen);
    GPortFree(large(), lib.screen);
  }
  GPortFree(large(), lib.screenFrame);
  GPortFree(large(), lib.screenPixels);
  lib.screen = nullptr, lib.screenFrame = nullptr, lib.screenPixels = nullptr;
}

// The screen device: a memory frame at the chosen depth stands in for the
// desktop's device context.
bool startScreen() {
  lib.screen = static_cast<DevRecord *>(GPortAlloc(large(), sizeof(DevRecord)));
  lib.screenFrame = static_cast<DevFrame *>(GPortAlloc(large(), sizeof(DevFrame)));
  if (!lib.screen || !lib.screenFrame) return false;
  int kind = 0, depth = 0, width = 0, height = 0;
  const bool desktop = !lib.standInChosen && DevPlatformScreenFormat(&kind, &depth, &width, &height);
  if (!desktop) kind = lib.standInKind, depth = lib.standInDepth, width = lib.standInWidth, height = lib.standInHeight;
  // The desktop's frame has no pixels of its own: window ports lend theirs.
  const int64_t rowBytes = desktop ? 0 : MemDevMinRowBytes(width, depth);
  // Computed in 64 bits so that a large frame is caught by the check below instead of overflowing.
  // The 32767 limit comes from the 16-bit frame edges.
  const int64_t size = rowBytes * height;
  if (size > 0x7FFFFFFF || width > 32767 || height > 32767) return false;
  if (!desktop) {
    lib.screenPixels = static_cast<uint8_t *>(GPortAlloc(large(), static_cast<size_t>(size ? size : 1)));
    if (!lib.screenPixels) return false;
  }
  std::memset(lib.screen, 0, sizeof(DevRecord));
  std::memset(lib.screenFrame, 0, sizeof(DevFrame));
  // Sixteen entries of 0, R, G, B: dark colours, light gray, dark gray and bright colours. It is
  // static because the frame keeps a pointer to it.
  static const uint8_t gray16[16 * 4] = {0, 0,   0,   0,   0, 128, 0, 0,   0, 0, 128, 0,   0, 128, 128, 0,
                                         0, 0,   0,   128, 0, 128, 0, 128, 0, 0, 128, 128, 0, 192, 192, 192,
                                         0, 128, 128, 128, 0, 255, 0, 0,   0, 0, 255, 0,   0, 255, 255, 0,
                                         0, 0,   0,   255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 255, 255, 255};
  DevFrame &f = *lib.screenFrame;
  f.right = static_cast<QSInt16>(width);
  f.bottom = static_cast<QSInt16>(height);
  f.base = lib.screenPixels;
  f.rowBytes = static_cast<QSInt32>(rowBytes);
  f.colourKind = static_cast<uint8_t>(kind);
  f.formatFlags = 1;
  f.depth = static_cast<QSInt16>(depth);
  if (f.colourKind == 1 && f.depth <= 8) f.paletteCount = 16, f.palette = gray16;
  // For a shallow desktop the platform's palette may replace the fixed one. It must have been made
  // by then, which is why DevLibraryStart calls DevPlatformScreenPaletteStart before startScreen.
  if (desktop && f.depth <= 8) DevPlatformScreenPalette(&f.paletteCount, &f.palette);
  // A stand-in frame has pixels of its own and draws as a memory device.
  return DevOpenByName(lib.screen, desktop ? "ORVANE_WinDCDevice" : "ORVANE_LowResMemDevice", large(), lib.screenFrame,
                       nullptr) != 0;
}

// Serves both the last end and a start that failed halfway. The screen goes before the palette
// because its frame may point to the palette's entries.
void freeAll() {
  freeScreen();
  DevPlatformScreenPaletteEnd();
  freeTable(lib.nibbles);
  freeTable(lib.expand2);
  freeTable(lib.expand4);
  freeTable(lib.expand8);
  freeTable(lib.blend);
  freeTable(lib.channel2);
  freeTable(lib.channel6);
}

}  // namespace

DevBool DevLibraryStart(void) {
  GPortRenderingPortRegister();
  // A repeated start shares the existing tables and screen, and needs its own matching
  // DevLibraryEnd.
  if (lib.useCount > 0) {
    ++lib.useCount;
    return 1;
  }
  // The steps stop at the first failure, and what was already made is freed before answering 0.
  // The use count is then still 0.
  if (!makeChannelTables() || !makeExpansionTables() || !makeNibbles() || !DevPlatformScreenPaletteStart() ||
      !startScreen()) {
    freeAll();
    return 0;
  }
  lib.useCount = 1;
  return 1;
}

void DevLibraryEnd(void) {
  // An end without a matching start does nothing, so the count cannot go below zero and spoil a
  // later start.
  if (lib.useCount <= 0) {
    lib.useCount = 0;
    return;
  }
  if (--lib.useCount == 0) freeAll();
}

QSUns32 DevLibraryVersion(void) { return 0x00010020; }
QSInt32 DevLibraryUseCount(void) { return lib.useCount; }

DevBool DevOpenByName(DevRecord *dev, const char *kind, const GPortAllocator *alloc, DevFrame *frame,
                      void (*closeHook)(DevRecord *)) {
  // Cleared first, so that after an unknown kind or a null allocator DevReconfigure answers 0
  // instead of calling through an old pointer.
  dev->message = nullptr;
  const Kind *found = nullptr;
  for (const Kind &k : kKinds)
    if (kind != nullptr && std::strcmp(kind, k.name) == 0) found = &k;
  if (found == nullptr || alloc == nullptr) return 0;
  dev->message = found->message;
  // The allocator is copied, but the frame is kept by pointer and must outlive the device. All
  // fields are set before the open message, since the procedure receives nothing but the record.
  dev->alloc = *alloc;
  dev->frame = frame;
  dev->closeHook = closeHook;
  dev->openMark = 1;
  return dev->message(dev, DevMsgOpen, nullptr, nullptr);
}

DevBool DevReconfigure(DevRecord *dev, const QSInt16 *rect, uint8_t *base, QSInt32 rowBytes) {
  if (dev->message == nullptr) return 0;
  // The change record lives on the stack, so a message procedure must take what it needs from it
  // before returning.
  DevFrameChange c = {rect, base, rowBytes};
  return dev->message(dev, DevMsgReconfigure, &c, nullptr);
}

DevBool DevClose(DevRecord *dev) {
  // The hook runs before the close message, while the device is still open, and also when the
  // record has no message procedure. The record itself is not freed; freeScreen does that for the
  // screen.
  if (dev->closeHook) dev->closeHook(dev);
  if (dev->message == nullptr) return 0;
  return dev->message(dev, DevMsgClose, dev, nullptr);
}

// The cursor is an allocated counter, to be released with DevIterEnd. If the allocation fails it
// is null, which DevIterNext treats as the end of the list.
void *DevIterBegin(void) {
  QSInt32 *cursor = static_cast<QSInt32 *>(GPortAlloc(large(), sizeof(QSInt32)));
  if (cursor) *cursor = 0;
  return cursor;
}
DevRecord *DevIterNext(void *cursor) {
  if (cursor == nullptr || lib.useCount == 0) return nullptr;
  QSInt32 *c = static_cast<QSInt32 *>(cursor);
  // The list holds the screen device alone: the first call answers it and later calls answer null.
  // Devices opened by callers do not appear.
  return (*c)++ == 0 ? lib.screen : nullptr;
}
void DevIterEnd(void *cursor) { GPortFree(large(), cursor); }

const uint8_t *DevChannelTable2(void) { return lib.channel2; }
const uint8_t *DevChannelTable6(void) { return lib.channel6; }
const QSUns16 *DevExpand1To2(void) { return lib.expand2; }
const QSUns32 *DevExpand1To4(void) { return lib.expand4; }
const uint8_t *DevExpand1To8(void) { return lib.expand8; }
const uint8_t *DevBlendTable(void) { return lib.blend; }
const QSUns16 *DevNibbleToBytes(void) { return lib.nibbles; }

// Takes effect when the screen is next created, so call it before the first DevLibraryStart. From
// then on the desktop is no longer asked for its format. Sizes are held to 0 to 32767 to fit the
// frame's 16-bit edges; a width of 40000 becomes 32767.
void DevSetScreenStandIn(QSInt32 colourKind, QSInt32 depth, QSInt32 width, QSInt32 height) {
  lib.standInKind = colourKind, lib.standInDepth = depth, lib.standInChosen = true;
  lib.standInWidth = width < 0 ? 0 : width > 32767 ? 32767 : width;
  lib.standInHeight = height < 0 ? 0 : height > 32767 ? 32767 : height;
}
