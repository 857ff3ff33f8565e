// The page-bitmap cache's platform procedures: bitmaps are frames of the
// low-resolution memory device at the depth of the screen they will be
// shown on, drawn through a rendering port; and the cache's start-up.
#include "pd_page_cache.h"

#include <cstring>

#include "page_content_priv.h"
#include "qs_error.h"

namespace {

// The screen depth rounded up to one the memory device keeps per pixel.
QSInt16 BitmapDepth(QSInt16 screen) {
  // Depths 1 to 8 give 8, 15 gives 16, 24 stays and 30 gives 32.
  if (screen <= 8) return 8;
  if (screen == 24) return 24;
  if (screen <= 16) return 16;
  return 32;
}

// The deepest open device whose frame meets the rectangle (the first of
// equal depths); the first device when none meets it.
DevRecord *ScreenFor(const QSDevRect &want) {
  void *cursor = DevIterBegin();
  if (!cursor) QSRaiseNoReturn(QSErrNoMemory);
  DevRecord *first = nullptr, *chosen = nullptr;
  while (DevRecord *d = DevIterNext(cursor)) {
    // Kept even when the device has no frame, so the caller has to check the frame of what it
    // gets.
    if (!first) first = d;
    const DevFrame *f = d->frame;
    if (!f) continue;
    const QSDevRect bounds{f->left, f->top, f->right, f->bottom};
    QSDevRect hit;
    if (!QSDevRectIntersect(&bounds, &want, &hit) || QSDevRectIsEmpty(&hit)) continue;
    // Only a greater depth replaces the choice, which keeps the first of equal ones.
    if (!chosen || f->depth > chosen->frame->depth) chosen = d;
  }
  DevIterEnd(cursor);
  return chosen ? chosen : first;
}

// Holds a coordinate to the 16 bits of a device rectangle: 33000 becomes 32767 instead of wrapping
// to a negative number.
QSInt16 Clamp16(QSInt32 v) { return static_cast<QSInt16>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

}  // namespace

// Allocates frame, pixels and device record from alloc, then opens the device and makes the port
// on it. On success the caller owns them all and gives them back through PageBitmapPortFree with
// the same allocator. x and y only help to choose the screen; the bitmap's own bounds start at 0,
// 0.
extern "C" GPort *PageBitmapPortCreate(void *, QSInt32, QSInt32 x, QSInt32 y, QSInt32 width, QSInt32 height,
                                       DevRecord **device, void **, const GPortAllocator *alloc) {
  DevFrame *frame = nullptr;
  uint8_t *pixels = nullptr;
  DevRecord *dev = nullptr;
  bool opened = false;
  GPort *port = nullptr;
  // Takes down whatever exists when a step raises: the port before its device, and the device
  // closed before its record, frame and pixels are freed.
  auto undo = QSOnRaise([&] {
    GPortDestroy(port);
    if (opened) {
      if (!pixels && dev->frame) pixels = dev->frame->base;
      DevClose(dev);
    }
    if (dev) alloc->free(dev, alloc->data);
    if (frame) alloc->free(frame, alloc->data);
    if (pixels) alloc->free(pixels, alloc->data);
  });
  // Frames are addressed in 16 bits.
  if (width < 0 || height < 0 || width > 32767 || height > 32767) QSRaiseNoReturn(QSErrNoMemory);
  frame = static_cast<DevFrame *>(alloc->allocate(sizeof(DevFrame), alloc->data));
  if (!frame) QSRaiseNoReturn(QSErrNoMemory);
  std::memset(frame, 0, sizeof *frame);

  const QSDevRect want{Clamp16(x), Clamp16(y), Clamp16(x + width), Clamp16(y + height)};
  DevRecord *screen = ScreenFor(want);
  if (!screen || !screen->frame) QSRaiseNoReturn(QSErrNoMemory);
  *frame = *screen->frame;
  // The frame starts as a copy of the screen's, so fields not set below, such as the palette, are
  // the screen's.
  frame->depth = BitmapDepth(frame->depth);
  frame->left = frame->top = 0;
  frame->right = static_cast<QSInt16>(width);
  frame->bottom = static_cast<QSInt16>(height);
  // Rows are padded to whole 32-bit words: 101 pixels at 24 bits are 2424 bits, which make 76
  // words or 304 bytes. The 64-bit product lets the size check below see sizes over 2 GB.
  const int64_t rowBytes = ((static_cast<int64_t>(frame->depth) * width + 31) >> 5) * 4;
  const int64_t bytes = rowBytes * height;
  if (bytes > 0x7FFFFFFF) QSRaiseNoReturn(QSErrNoMemory);
  frame->rowBytes = static_cast<QSInt32>(rowBytes);
  // Until now this was the address of the screen's own pixels.
  frame->base = nullptr;
  // An empty bitmap still asks for one byte, because a null result is taken as lack of memory.
  pixels = static_cast<uint8_t *>(alloc->allocate(bytes > 0 ? static_cast<size_t>(bytes) : 1, alloc->data));
  if (!pixels) QSRaiseNoReturn(QSErrNoMemory);
  frame->base = pixels;

  dev = static_cast<DevRecord *>(alloc->allocate(sizeof(DevRecord), alloc->data));
  if (!dev) QSRaiseNoReturn(QSErrNoMemory);
  std::memset(dev, 0, sizeof *dev);
  if (!DevOpenByName(dev, "ORVANE_LowResMemDevice", alloc, frame, nullptr)) QSRaiseNoReturn(QSErrNoMemory);
  opened = true;
  port = GPortCreate(alloc, 0, nullptr, dev);
  if (!port) QSRaiseNoReturn(QSErrNoMemory);
  QSInt32 mode = 1, factor = 1;
  GPortSetMaskMode(port, &mode, &factor);
  undo.Dismiss();
  *device = dev;
  return port;
}

extern "C" QSBool PageCacheDraw(void *, PDPage page, GPort *port, DevRecord *, void *, QSFixed scale,
                                PDContentQueryProc stop, void *stopData) {
  GPortControl(port, GPortControlBegin);
  // Errors are caught and raised again further down so that the closing GPortControl call is made
  // in any case.
  const QSErrorCode err = QSTry([&] {
    PDGlyphRenderer renderer = PDContentCreateRenderer(nullptr);
    auto release = QSScopeExit([&] { PDContentDestroyRenderer(renderer); });
    PDPageDrawContentsToDevice(page, port, renderer, scale, PDDrawErase, nullptr, stop, stopData);
  });
  GPortControl(port, GPortControlEnd);
  QSRaiseIfError(err);
  // A cancelled drawing returns 0, and DrawTarget then does not keep the bitmap.
  return PDPageWasDrawCancelled(page) ? 0 : 1;
}

// Each part may be null. The cache passes no port when it drops a stored bitmap, and no device
// when the bitmap has gone to an entry and only the port is left.
extern "C" void PageBitmapPortFree(void *, GPort *port, DevRecord *device, void *, DevFrame *frame, void *pixels,
                                   const GPortAllocator *alloc) {
  if (port) GPortDestroy(port);
  if (device) {
    // Frame and pixels are read from the device before it is closed and its record freed.
    if (!frame) frame = device->frame;
    if (!pixels && frame) pixels = frame->base;
    DevClose(device);
    alloc->free(device, alloc->data);
  }
  if (frame) alloc->free(frame, alloc->data);
  if (pixels) alloc->free(pixels, alloc->data);
}

extern "C" QSBool PDPageCacheStart(QSInt32 budget, QSFixed maxScale, QSUns32 minRenderTime, PDPageCacheBusyProc busy,
                                   QSBool enabled) {
  PDPageCacheInit(
      budget, PDContentHeapAllocator(), busy, nullptr, PageCacheDraw, PageBitmapPortCreate, PageBitmapPortFree,
      [](void *, DevRecord *, void *) -> QSBool { return 1; }, [](void *, DevRecord *, void *) {}, nullptr);
  // The limits must follow PDPageCacheInit, which sets the whole cache back to its defaults. When
  // not enabled, the cache is installed but suspended until PDPageCacheResume.
  PDPageCacheSetMaxScale(maxScale);
  PDPageCacheSetMinRenderTime(minRenderTime);
  if (enabled)
    PDPageCacheResume();
  else
    PDPageCacheFlushAll();
  return 1;
}
