// Random paths, dash patterns and stroke parameters through the path
// builder, the scan converter and the strokers. Every call must end with a
// region or a refusal: no crash, hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "raster/dev_fixed.h"
#include "raster/dev_path.h"
#include "raster/dev_scan.h"
#include "dev_device.h"
#include "raster/dev_stroke.h"

namespace {

// Hands out the input front to back and yields zeros once it has run dry, so a short input still
// fills each parameter and callers need no length check.
struct Reader {
  const uint8_t *p;
  size_t n;
  uint32_t u32() {
    uint32_t v = 0;
    // The first byte read ends up on top: 01 02 03 04 gives 0x01020304.
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return v;
  }
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  int32_t coord() {
    // Mostly moderate coordinates, sometimes anything at all.
    const uint8_t sel = byte();
    const int32_t v = static_cast<int32_t>(u32());
    // Unless both low selector bits are clear, v is reduced to less than 200 units either side of
    // zero in 16.16. The remainder keeps the sign of v, so negative coordinates survive.
    return (sel & 3) ? v % (200 << 16) : v;
  }
};

void *heapAlloc(size_t size, void *) { return std::malloc(size); }
void heapFree(void *block, void *) { std::free(block); }
const GPortAllocator heap = {heapAlloc, heapFree, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader in{data, size};
  const uint8_t matrixKind = in.byte();
  DevMatrix m;
  if (matrixKind & 1) {
    float f[6];
    for (float &v : f) {
      uint32_t bits = in.u32();
      // The bits are copied unchanged, so NaN, infinities and denormals reach the matrix code too.
      std::memcpy(&v, &bits, 4);
    }
    DevMatrixSetFloat(&m, f);
  } else {
    DevMatrixSetFixed(&m, in.coord(), in.coord(), in.coord(), in.coord(), in.coord(), in.coord());
  }
  StrokeStyle st = {};
  st.lineWidth = in.coord();
  st.lineCap = in.byte() % 4;
  st.lineJoin = in.byte() % 4;
  st.miterLimit = in.coord();
  st.strokeAdjust = in.byte() & 1;
  std::vector<QSFixed> dashes(in.byte() % 12);
  for (QSFixed &d : dashes) d = in.coord();
  st.dashCount = static_cast<QSInt32>(dashes.size());
  // The style only points at the vector, which therefore has to outlive the stroker call below.
  st.dashes = dashes.data();
  st.dashPhase = in.coord();

  GPortPointBuffer buf;
  if (!GPortPointBufferInit(&buf, &heap)) return 0;
  GPortPathBuilder pb;
  GPortPathBuilderAttach(&pb, &buf);
  GPortPathBuilderSetMatrix(&pb, &m);
  // Ends because each pass takes at least the operator byte. All three points are read whatever
  // the operator, so a full step uses 31 bytes: one, plus six coordinates of five.
  while (in.n > 0) {
    const uint8_t op = in.byte() % 7;
    GPortPoint a = {in.coord(), in.coord()};
    GPortPoint b = {in.coord(), in.coord()};
    GPortPoint c = {in.coord(), in.coord()};
    switch (op) {
      case 0: GPortPathMoveTo(&pb, &a); break;
      case 1:
      case 2: GPortPathLineTo(&pb, &a); break;
      case 3: GPortPathCurveTo(&pb, &a, &b, &c); break;
      case 4: GPortPathCurveToV(&pb, &b, &c); break;
      case 5: GPortPathClosePath(&pb); break;
      default: GPortPathMoveToRelative(&pb, &a); break;
    }
  }
  const QSDevRect box = {-300, -300, 300, 300};
  // The same pointer goes through all four conversions and is freed once at the end. The painting
  // below uses what the stroker left in it and is skipped if it is null.
  GPortRegion *r = nullptr;
  const GPortPathPoint *pts = GPortPathPoints(&pb);
  const QSInt32 count = GPortPathCount(&pb);
  DevScanConvert(pts, count, 0, 0, &box, &r, &heap);
  DevScanConvert(pts, count, 1, 0, &box, &r, &heap);
  DevScanConvert(pts, count, 0, 1, &box, &r, &heap);
  DevStrokeRegion(&st, &m, pts, count, &box, &r, &heap);

  // Paint the stroke into a small memory device of some format, and draw a
  // small image of some format through the same matrix.
  static const int kFormats[][2] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {1, 4}, {1, 8}, {1, 16}, {1, 24}, {1, 32}};
  // The shift drops the bit that chose the matrix form. For example, 0x0B gives 5, which picks {1,
  // 8}.
  const int *fmt = kFormats[static_cast<uint8_t>(matrixKind >> 1) % 9];
  static uint8_t palette[256 * 4];
  for (int i = 0; i < 256; ++i)
    palette[4 * i + 1] = static_cast<uint8_t>(i), palette[4 * i + 2] = static_cast<uint8_t>(255 - i);
  DevFrame f = {};
  // A frame of 40 by 26 pixels whose corner lies off zero, so negative device coordinates land
  // inside it as well.
  f.left = -7, f.top = -5, f.right = 33, f.bottom = 21;
  // Rows are padded to whole 32-bit words: 40 pixels of 1 bit need 40 bits and take 8 bytes.
  f.rowBytes = ((40 * fmt[1] + 31) / 32) * 4;
  std::vector<uint8_t> pixels(static_cast<size_t>(f.rowBytes) * 26);
  f.base = pixels.data();
  f.colourKind = static_cast<uint8_t>(fmt[0]);
  f.formatFlags = matrixKind & 1;
  f.depth = static_cast<QSInt16>(fmt[1]);
  f.palette = palette;
  f.paletteCount = 256;
  if (DevLibraryStart()) {
    DevRecord dev = {};
    if (DevOpenByName(&dev, "ORVANE_LowResMemDevice", &heap, &f, nullptr)) {
      // The colour is built from the stroke parameters, so it varies without using up more input.
      const GPortColorFull colour = {{nullptr,
                                      st.dashPhase,
                                      static_cast<QSInt32>(st.lineCap),
                                      st.lineJoin & 1,
                                      {st.lineWidth, st.miterLimit, st.dashPhase, 0}},
                                     0};
      GPortRegion *clip = GPortRegionNew(&heap, 16);
      if (clip != nullptr && r != nullptr) {
        GPortRegionSetInfinite(clip);
        dev.fillRegion(&dev, clip, r, 0, 0, &colour, nullptr, st.strokeAdjust ? DevColourXor : 0);
        static const int kImages[][2] = {{0, 1},  {0, 2},  {0, 4}, {0, 8}, {1, 3},  {1, 6},  {1, 12}, {1, 16},
                                         {1, 24}, {1, 32}, {2, 4}, {2, 8}, {2, 16}, {2, 32}, {3, 24}};
        const int *im = kImages[static_cast<uint8_t>(st.lineJoin + st.lineCap) % 15];
        GPortImage image = {};
        image.x1 = 5, image.y1 = 3;
        // Rows are rounded up to whole bytes: five 3-bit pixels are 15 bits, so 2 bytes.
        image.rowBytes = (5 * im[1] + 7) / 8;
        std::vector<uint8_t> samples(static_cast<size_t>(image.rowBytes) * 3, 0x5A);
        image.samples = samples.data();
        image.colorKind = static_cast<uint8_t>(im[0]);
        image.bitsPerPixel = static_cast<QSInt16>(im[1]);
        const QSDevRect bounds = {-10, -10, 40, 40};
        dev.drawImage(&dev, &image, &m, nullptr, &bounds, clip, nullptr, 0, 0, im[1] == 1 && im[0] == 0, &colour, 0);
      }
      GPortRegionFree(&heap, clip);
      // The device is closed before the library ends and while the pixels it draws to still exist.
      DevClose(&dev);
    }
    DevLibraryEnd();
  }
  GPortRegionFree(&heap, r);
  GPortPointBufferRelease(&buf);
  return 0;
}
