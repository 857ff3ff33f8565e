// Raster printing: the page drawn band by band into an offscreen memory
// device at the printer's resolution, each band handed to the printer.
#include "print_raster.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dev_device.h"
#include "gport.h"
#include "pd_content_elements.h"
#include "pd_misc.h"
#include "pd_page_content.h"
#include "pd_thumb.h"
#include "qs_error.h"

namespace {

// Draws one page as a run of horizontal bands and gathers the figures a caller needs beforehand.
// PrintCountPageStats walks the page's elements through the Count callbacks, which add to one
// PrintContentStats, and PrintComputePageLayout fills the layout whose matrix the drawing uses.
// PrintDrawPageBands then replays the page once for each band into a shared pixel buffer and
// passes that buffer to the sink. An 8-bit drawing needs a 1024-byte palette, which the two
// palette functions build.
void *QSCALL Allocate(size_t size, void *) { return std::malloc(size); }
void QSCALL Release(void *block, void *) { std::free(block); }
const GPortAllocator kHeap = {Allocate, Release, nullptr};

// The palette index of white (the last entry that is white, else 255).
uint8_t WhiteIndex(const uint8_t *palette) {
  // Scanning down from 255 makes the padding white win. A palette built from 4 entries is white
  // from slot 4 on, so the result is 255 even when one of the 4 is white too.
  for (int i = 255; i >= 0; --i)
    if (palette[i * 4 + 1] == 255 && palette[i * 4 + 2] == 255 && palette[i * 4 + 3] == 255) return (uint8_t)i;
  return 255;
}

// Tally of one path. The points hold just the last moveTo and the last lineTo, so they describe a
// line only when there was exactly one of each.
struct Segments {
  int moves = 0, lines = 0, rects = 0, other = 0;
  QSFixed from[2] = {0, 0}, to[2] = {0, 0};
};

// Render mode 0 is plain filled text and mode 3 is invisible. Mode 3 therefore adds to neither
// count, mode 0 adds to visibleText alone, and a mode such as 1 (stroked) adds to both.
QSBool QSCALL CountText(PDContentElement element, void *data) {
  auto s = static_cast<PrintContentStats *>(data);
  PDElementTextState ts{};
  PDTextElementGetTextState(element, &ts, sizeof ts);
  if (ts.renderMode != 3) ++s->visibleText;
  if (ts.renderMode != 0 && ts.renderMode != 3) ++s->complexElements;
  return 1;
}

// Classes a path as simple only if it is a single rectangle or a single horizontal or vertical
// line under a matrix that keeps it so; any other path raises complexElements.
QSBool QSCALL CountPath(PDContentElement element, void *data) {
  auto s = static_cast<PrintContentStats *>(data);
  PDElementGState gs{};
  PDContentElementGetGState(element, &gs, sizeof gs);
  const QSFixed *m = gs.ctm;
  // The matrix must scale both axes alike and turn by quarter turns at most. Diagonals 2 and -2
  // with zeros elsewhere pass, 2 and 3 do not, and a 90 degree turn passes through the second
  // test.
  const bool axes = (std::abs(m[0]) == std::abs(m[3]) && m[1] == 0 && m[2] == 0) ||
                    (std::abs(m[1]) == std::abs(m[2]) && m[0] == 0 && m[3] == 0);
  Segments seg;
  PDPathSegmentProcs procs{};
  procs.size = sizeof procs;
  procs.moveTo = [](const QSFixed *p, void *d) -> QSBool {
    auto g = static_cast<Segments *>(d);
    ++g->moves;
    g->from[0] = p[0], g->from[1] = p[1];
    return 1;
  };
  procs.lineTo = [](const QSFixed *p, void *d) -> QSBool {
    auto g = static_cast<Segments *>(d);
    ++g->lines;
    g->to[0] = p[0], g->to[1] = p[1];
    return 1;
  };
  procs.curveTo = [](const QSFixed *, const QSFixed *, const QSFixed *, void *d) -> QSBool {
    ++static_cast<Segments *>(d)->other;
    return 1;
  };
  procs.curveToV = [](const QSFixed *, const QSFixed *, void *d) -> QSBool {
    ++static_cast<Segments *>(d)->other;
    return 1;
  };
  procs.curveToY = procs.curveToV;
  procs.rect = [](const QSFixed *, const QSFixed *, void *d) -> QSBool {
    ++static_cast<Segments *>(d)->rects;
    return 1;
  };
  // Closing counts as other, so a line followed by a close is no longer a single line.
  procs.closePath = [](void *d) -> QSBool {
    ++static_cast<Segments *>(d)->other;
    return 1;
  };
  PDPathElementEnumSegments(element, &procs, &seg);
  const bool oneRect = seg.rects == 1 && seg.moves == 0 && seg.lines == 0 && seg.other == 0;
  // Equal x or equal y is tested in the path's own coordinates; the axes test is what carries the
  // result over to the page.
  const bool oneLine = seg.rects == 0 && seg.moves == 1 && seg.lines == 1 && seg.other == 0 &&
                       (seg.from[0] == seg.to[0] || seg.from[1] == seg.to[1]);
  if (!axes || !(oneRect || oneLine)) ++s->complexElements;
  return 1;
}

// Whole units of area from 16.16 edges given in either order. The edges are widened before
// subtracting so that far apart ones cannot overflow. Each side loses its fraction first: 100.5 by
// 20.25 gives 2000, and a box narrower than one unit gives 0.
int64_t BoxArea(const QSFixedRect &b) {
  const int64_t w = std::llabs((int64_t)b.right - b.left) >> 16;
  const int64_t h = std::llabs((int64_t)b.top - b.bottom) >> 16;
  return w * h;
}

QSBool QSCALL CountInlineImage(PDContentElement element, void *data) {
  auto s = static_cast<PrintContentStats *>(data);
  QSFixedRect box{};
  PDContentElementGetBBox(element, &box);
  ++s->images;
  s->imageArea += BoxArea(box);
  return 1;
}

// An XObject reported without a box still counts as an image but adds no area.
QSBool QSCALL CountXObject(const char *, const QSFixedRect *box, void *data) {
  auto s = static_cast<PrintContentStats *>(data);
  ++s->images;
  if (box) s->imageArea += BoxArea(*box);
  return 1;
}

}  // namespace

void PrintCountPageStats(PDPage page, PrintContentStats *stats) {
  *stats = PrintContentStats{};
  PDContentEnumProcs procs{};
  procs.size = sizeof procs;
  procs.text = CountText;
  procs.path = CountPath;
  procs.inlineImage = CountInlineImage;
  procs.xobject = CountXObject;
  PDPageEnumContents(page, &procs, stats);
}

// Collects the page's geometry and leaves the arithmetic to PrintLayoutCompute. The layout filled
// here has to be ready before PrintDrawPageBands, which takes its matrix from it.
void PrintComputePageLayout(PDPage page, const PrintDeviceCaps *caps, QSBool shrinkToFit, QSBool lowQuality,
                            PrintPageLayout *layout) {
  QSFixedRect crop;
  PDPageGetCropBox(page, &crop);
  QSFixed w = 0, h = 0;
  PDPageGetSize(page, &w, &h);
  QSFixedMatrix flipped;
  PDPageGetFlippedMatrix(page, &flipped);
  PrintLayoutCompute(&crop, w, h, &flipped, caps, shrinkToFit, lowQuality, layout);
}

void PrintDefaultBandPalette(uint8_t palette[1024]) {
  uint8_t thumb[768];
  PDThumbGetPalette(thumb);
  // Three bytes an entry become four with a leading zero: entry 2 moves from thumb bytes 6 to 8
  // into palette bytes 9 to 11.
  for (int i = 0; i < 256; ++i) {
    palette[i * 4] = 0;
    palette[i * 4 + 1] = thumb[i * 3];
    palette[i * 4 + 2] = thumb[i * 3 + 1];
    palette[i * 4 + 3] = thumb[i * 3 + 2];
  }
}

// Builds a full 256-entry palette from count packed triples, so rgb must hold three bytes for each
// entry up to 256. Null or an empty list gives the default palette.
void PrintBandPaletteFromEntries(const uint8_t *rgb, QSInt32 count, uint8_t palette[1024]) {
  if (!rgb || count <= 0) {
    PrintDefaultBandPalette(palette);
    return;
  }
  count = std::min<QSInt32>(count, 256);
  uint8_t thumb[768];
  PDThumbGetPalette(thumb);
  const bool system = count == 16 || count == 20;
  for (QSInt32 i = 0; i < 256; ++i) {
    uint8_t *out = palette + i * 4;
    out[0] = 0;
    if (i < count) {
      out[1] = rgb[i * 3], out[2] = rgb[i * 3 + 1], out[3] = rgb[i * 3 + 2];
    } else if (system) {
      // Slots after a 16 or 20 entry list take the thumbnail palette from its start: with 20
      // entries, slot 20 gets its entry 0 and slot 255 its entry 235.
      const uint8_t *t = thumb + (i - count) * 3;
      out[1] = t[0], out[2] = t[1], out[3] = t[2];
    } else {
      out[1] = out[2] = out[3] = 255;
    }
  }
}

// Rows are padded to whole 32-bit words. A width of 2550 takes 320 bytes at 1 bit and 2552 at 8
// bits. The product is 64-bit so that a wide row does not overflow before the division.
QSInt32 PrintBandRowBytes(QSInt32 bits, QSInt32 width) { return (QSInt32)((((int64_t)bits * width + 31) / 32) * 4); }

void PrintDrawPageBands(PDPage page, const PrintPageLayout *layout, const PrintBandPlan *plan, QSInt32 bits,
                        const uint8_t *palette, QSUns32 drawFlags, PDGlyphRenderer renderer, PrintBandSink sink,
                        void *sinkData, PDContentQueryProc cancel, void *cancelData) {
  if (bits != 1 && bits != 8) QSRaiseNoReturn(QSErrBadParm);
  if (bits == 8 && !palette) QSRaiseNoReturn(QSErrBadParm);
  const QSInt32 rowBytes = PrintBandRowBytes(bits, plan->width);
  // The fill byte depends on the depth: at 1 bit white is all bits set, at 8 bits it is the
  // palette index of white.
  const uint8_t white = bits == 1 ? 0xFF : WhiteIndex(palette);
  // One buffer for all bands; a band that cannot be had is tried an inch
  // lower until one inch fails too.
  QSInt32 bandInches = plan->bandInches;
  std::vector<uint8_t> pixels;
  for (;;) {
    if (bandInches <= 0) QSRaiseNoReturn(QSErrNoMemory);
    const int64_t bytes = (int64_t)rowBytes * bandInches * plan->yRes;
    // A size beyond 31 bits is handled like a failed allocation, so both lead to a lower band. At
    // 1 bit, 5100 pixels wide and 600 rows an inch, each inch costs 640 * 600 = 384000 bytes.
    const QSErrorCode err = bytes > 0x7FFFFFFF ? QSErrNoMemory : QSTry([&] { pixels.resize((size_t)bytes); });
    if (!err) break;
    --bandInches;
  }
  if (!DevLibraryStart()) QSRaiseNoReturn(QSErrNoMemory);
  auto endLibrary = QSScopeExit([] { DevLibraryEnd(); });
  // The count must come from the height actually allocated, not from the plan's, and PrintBandRows
  // below must get the same height, or the bands would not match the buffer.
  const QSInt32 count = PrintBandCount(plan, bandInches);
  for (QSInt32 band = 0; band < count; ++band) {
    QSInt32 top, bottom;
    PrintBandRows(plan, bandInches, band, &top, &bottom);
    // The buffer still holds the band before, so it is whitened before each drawing.
    std::memset(pixels.data(), white, pixels.size());
    DevFrame frame{};
    frame.left = 0;
    // The frame carries the band's rows as counted on the page, which is why one unchanged matrix
    // serves every band.
    frame.top = (QSInt16)top;
    frame.right = (QSInt16)plan->width;
    frame.bottom = (QSInt16)bottom;
    frame.base = pixels.data();
    frame.rowBytes = rowBytes;
    frame.colourKind = bits == 8 ? 1 : 0;
    frame.depth = (QSInt16)bits;
    if (bits == 8) {
      frame.paletteCount = 256;
      frame.palette = palette;
    }
    DevRecord dev{};
    if (!DevOpenByName(&dev, "ORVANE_HiResMemDevice", &kHeap, &frame, nullptr)) QSRaiseNoReturn(QSErrNoMemory);
    auto closeDev = QSScopeExit([&] { DevClose(&dev); });
    GPort *port = GPortCreate(&kHeap, 0, nullptr, &dev);
    if (!port) QSRaiseNoReturn(PDErrDevicePort);
    // Declared after closeDev, so it runs first: the port goes before the device it draws on, and
    // both go before the next band opens its own.
    auto destroyPort = QSScopeExit([&] { GPortDestroy(port); });
    GPortSetMatrix(port, &layout->matrix, 0);
    PDPageDrawContentsToDevice(page, port, renderer, QSFixedOne, drawFlags, nullptr, cancel, cancelData);
    PrintBandImage image{plan->width, top, bottom, bits, rowBytes, pixels.data(), bits == 8 ? palette : nullptr};
    // The image points into the shared buffer, which the next band overwrites, so the sink must
    // use or copy the pixels before it returns.
    sink(&image, sinkData);
  }
}
