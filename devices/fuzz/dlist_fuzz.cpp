// Random display lists played onto no port and onto a rendering port on a
// small memory frame; the same bytes also serve as a pattern cell that the
// rendering port tiles. Every play must end
// (complete, or stopped with the error flag): no crash, hang or unbounded
// memory.
//
// Input: 12 bytes of cell geometry (bbox corners and steps as signed
// bytes in units of 1/4, flags, pattern scale), then the list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dev_device.h"
#include "dev_render.h"
#include "gport_record.h"

namespace {

void *heapAlloc(size_t size, void *) { return size > (64u << 20) ? nullptr : std::malloc(size); }
void heapFree(void *block, void *) { std::free(block); }
const GPortAllocator heap = {heapAlloc, heapFree, nullptr};

// A paint object read back from the list: one word, painting nothing.
struct Paint {
  GPortPaintProcRec rec;
};
DevBool paint(GPortPaintProcRec *, void *, const DevMatrix *, void *, const GPortRegion *, const GPortRegion *,
              const GPortPoint *, QSInt32 flags) {
  return (flags & 1) == 0;
}
void releasePaint(GPortPaintProcRec *obj, void *) { delete reinterpret_cast<Paint *>(obj); }
DevBool readPaint(GPortRecordSink *sink, GPortPaintProcRec **obj, void **data) {
  QSInt32 word, n = 4;
  sink->proc(sink, GPortSinkRead, &word, &n);
  if (n != 4) return 0;
  *obj = &(new Paint{{paint, nullptr, releasePaint, nullptr, nullptr}})->rec;
  *data = nullptr;
  return 1;
}

// Masks from node data: words 2 and 3 give width in bytes and height,
// clamped to the data; word 7 the answer.
struct Block {
  GPortMaskHeader head;
  uint8_t rows[1];
};
QSInt32 produce(GPortMaskNode *n, const DevMatrix *, const GPortPoint *origin, GPortMaskEntryList *list, QSInt32,
                QSInt32) {
  const QSInt32 answer = n->producerWords2[0] & 7;
  if (answer < 1 || answer > 3 || n->data == nullptr) return answer;
  if (list->capacity < 1) {
    list->wanted = 1;
    return GPortMaskListTooSmall;
  }
  QSInt32 w = n->producerWords1[0] & 15, h = n->producerWords1[1] & 15;
  if (w * h > n->dataLength) h = w > 0 ? n->dataLength / w : 0;
  if (w <= 0 || h <= 0) return answer;
  Block *b = static_cast<Block *>(std::malloc(sizeof(GPortMaskHeader) + static_cast<size_t>(w * h)));
  if (b == nullptr) return 9;
  b->head.width = static_cast<QSInt16>(w);
  b->head.height = static_cast<QSInt16>(h);
  std::memcpy(b->rows, n->data, static_cast<size_t>(w * h));
  list->entries[0] =
      GPortMaskEntry{static_cast<QSInt16>(origin->x >> 16), static_cast<QSInt16>(origin->y >> 16), &b->head};
  list->count = 1;
  return answer;
}
void release(GPortMaskNode *, GPortMaskEntryList *list) {
  for (QSInt32 i = 0; i < list->count; ++i) std::free(const_cast<GPortMaskHeader *>(list->entries[i].mask));
  list->count = 0;
}
const GPortMaskProducer producer = {produce, release, nullptr};

struct Canvas {
  DevFrame frame = {};
  uint8_t pixels[24 * 72];
  DevRecord dev = {};
  GPort *port = nullptr;
  Canvas() {
    frame.right = frame.bottom = 24;
    frame.rowBytes = 72;
    frame.base = pixels;
    frame.colourKind = 1;
    frame.depth = 24;
    std::memset(pixels, 255, sizeof pixels);
    if (!DevOpenByName(&dev, "ORVANE_LowResMemDevice", &heap, &frame, nullptr)) return;
    port = GPortCreate(&heap, 0, nullptr, &dev);
    if (port == nullptr) return;
    // Keep drawing to the frame, whatever the list's coordinates.
    GPortPlacedRegion clip = {};
    clip.x = -32768;
    const QSDevRect r = {0, 0, 24, 24};
    GPortRegionSetRect(&clip.region, &r);
    GPortClipToRegion(port, &clip);
    const QSFixed m[6] = {0x10000, 0, 0, -0x10000, 0, 24 << 16};
    GPortSetMatrix(port, m, 0);
  }
  ~Canvas() {
    GPortDestroy(port);
    if (dev.message != nullptr) DevClose(&dev);
  }
};

bool started = [] {
  DevLibraryStart();
  GPortRegisterPaintReader(readPaint);
  GPortRegisterMaskProducer(&producer);
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!started || size < 12) return 0;
  QSFixed bbox[4], step[2];
  for (int i = 0; i < 4; ++i) bbox[i] = static_cast<int8_t>(data[i]) * 0x4000;
  for (int i = 0; i < 2; ++i) step[i] = static_cast<int8_t>(data[4 + i]) * 0x4000;
  const QSInt32 flags = data[6] & GPortPatternUncoloured;
  const QSFixed scale = (data[7] & 63) * 0x4000 + 0x1000;
  GPort *cell = GPortPatternCellCreate(&heap, bbox, step, flags);
  if (cell == nullptr) return 0;
  GPortPatternCellAppend(cell, data + 12, static_cast<QSInt32>(size - 12));

  GPortRecorderPlay(cell, nullptr, nullptr);
  {
    Canvas c;
    if (c.port != nullptr) {
      GPortRecorderPlay(cell, c.port, nullptr);
      GPortCheckError(c.port);
      // The same bytes as a tiled pattern.
      GPortGRestoreAll(c.port);
      const QSFixed m[6] = {scale, static_cast<int8_t>(data[8]) * 0x800, static_cast<int8_t>(data[9]) * 0x800,
                            scale, static_cast<int8_t>(data[10]) << 16,  static_cast<int8_t>(data[11]) << 16};
      GPortSetRGBColor(c.port, 0x8000, 0, 0x10000);
      GPortSetPattern(c.port, cell, m, 0);
      const GPortPoint p[4] = {{0, 0}, {24 << 16, 0}, {24 << 16, 24 << 16}, {0, 24 << 16}};
      GPortNewPath(c.port);
      GPortMoveTo(c.port, &p[0]);
      for (int i = 1; i < 4; ++i) GPortLineTo(c.port, &p[i]);
      GPortFill(c.port);
      GPortCheckError(c.port);
    }
  }
  GPortPatternCellRelease(cell);
  return 0;
}
