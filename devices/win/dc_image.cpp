// Images on the device-context devices: rows into device-independent bitmaps and read-back.
#include "dc_win_priv.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "raster/dev_fixed.h"
#include "raster/dev_memory.h"

namespace {

constexpr QSInt32 kRowBufferLimit = 98260;
// Read-back copies are for the area of one fill or image; a larger one
// is refused rather than allocated.
constexpr int64_t kReadBackLimit = 256 << 20;

MemDevState *memOf(DevRecord *dev) { return static_cast<MemDevState *>(dev->state); }
bool display(const DCState *s) { return s->technology == DT_RASDISPLAY; }

QSInt32 dibRowBytes(QSInt32 width, QSInt32 depth) {
  return static_cast<QSInt32>(((static_cast<int64_t>(width) * depth + 31) >> 3) & ~3);
}

// A BITMAPINFO with room for 256 colour-table entries (1064 bytes) and a
// table fitting the frame: its palette at 1 and 4 bits, identity palette
// indexes at 8.
struct Info {
  BITMAPINFOHEADER h;
  RGBQUAD table[256];
};
UINT fillInfo(Info *info, const DevFrame *f, QSInt32 width, QSInt32 height) {
  std::memset(info, 0, sizeof *info);
  info->h.biSize = sizeof(BITMAPINFOHEADER);
  info->h.biWidth = width, info->h.biHeight = height;
  info->h.biPlanes = 1, info->h.biBitCount = static_cast<WORD>(f->depth);
  info->h.biCompression = BI_RGB;
  if (f->depth > 8) return DIB_RGB_COLORS;
  const QSInt32 n = std::min<QSInt32>(f->paletteCount, 1 << f->depth);
  if (f->depth == 8) {
    WORD *index = reinterpret_cast<WORD *>(info->table);
    const QSInt32 count = std::max<QSInt32>(n, 1);
    for (QSInt32 i = 0; i < count; ++i) index[i] = static_cast<WORD>(i);
    info->h.biClrUsed = info->h.biClrImportant = static_cast<DWORD>(count);
    return DIB_PAL_COLORS;
  }
  if (f->colourKind == 0 || f->palette == nullptr || n <= 0) {  // gray 1 bit: black and white
    info->table[1] = {255, 255, 255, 0};
    info->h.biClrUsed = info->h.biClrImportant = 2;
    return DIB_RGB_COLORS;
  }
  for (QSInt32 i = 0; i < n; ++i)
    info->table[i] = {f->palette[4 * i + 3], f->palette[4 * i + 2], f->palette[4 * i + 1], 0};
  info->h.biClrUsed = info->h.biClrImportant = static_cast<DWORD>(n);
  return DIB_RGB_COLORS;
}

// Image rows: rows of device pixels collected bottom-up into batches of
// one x and width, sent as DIBs.
void sendBatch(DevRecord *dev, DCState *s) {
  const QSInt32 rows = s->batchEnd - s->batchFirst;
  if (rows <= 0 || s->dc == nullptr || s->imageInfo == nullptr) return;
  Info *info = reinterpret_cast<Info *>(s->imageInfo);
  info->h.biWidth = s->batchW, info->h.biHeight = rows;
  const uint8_t *first = s->imageBuf + static_cast<size_t>(s->imageCapacity - rows) * s->imageRowBytes;
  StretchDIBits(s->dc, s->batchX, s->batchFirst, s->batchW, rows, 0, 0, s->batchW, rows, first, s->imageInfo,
                dev->frame->depth == 8 ? DIB_PAL_COLORS : DIB_RGB_COLORS, SRCCOPY);
  s->batchFirst = s->batchEnd = 0;
}

DevBool beginImageRows(DevRecord *dev, const QSDevRect *rect) {
  DCState *s = DCOf(dev);
  if (s == nullptr || rect == nullptr) return 0;
  DCImageRowsFree(dev, s);
  const QSInt32 width = std::max(1, rect->right - rect->left), height = std::max(1, rect->bottom - rect->top);
  s->imageRowBytes = dibRowBytes(width, dev->frame->depth);
  const int64_t want = std::min<int64_t>(static_cast<int64_t>(height) * s->imageRowBytes, kRowBufferLimit);
  s->imageCapacity = std::max<QSInt32>(1, static_cast<QSInt32>(want / s->imageRowBytes));
  s->imageInfo = static_cast<BITMAPINFO *>(GPortAlloc(&dev->alloc, sizeof(Info)));
  s->imageBufSize = static_cast<size_t>(s->imageCapacity) * s->imageRowBytes;
  s->imageBuf = static_cast<uint8_t *>(GPortAlloc(&dev->alloc, s->imageBufSize));
  if (s->imageInfo == nullptr || s->imageBuf == nullptr) {
    DCImageRowsFree(dev, s);
    return 0;
  }
  fillInfo(reinterpret_cast<Info *>(s->imageInfo), dev->frame, 0, 0);
  s->batchFirst = s->batchEnd = 0;
  return 1;
}

DevBool writeRow(DevRecord *dev, const void *pixels, QSInt32 x, QSInt32 width, QSInt32 y, uint8_t *) {
  DCState *s = DCOf(dev);
  if (s == nullptr || s->imageBuf == nullptr || width <= 0) return 0;
  const QSInt32 depth = dev->frame->depth;
  const QSInt32 bytes = depth <= 8 ? (width * depth + 7) / 8 : width * depth / 8;
  if (bytes > s->imageRowBytes) return 0;  // wider than the rectangle begun
  const QSInt32 at = dev->frame->left + x;
  const bool continues = s->batchEnd > s->batchFirst && at == s->batchX && width == s->batchW && y == s->batchEnd &&
                         s->batchEnd - s->batchFirst < s->imageCapacity;
  if (!continues) {
    sendBatch(dev, s);
    s->batchX = at, s->batchW = width, s->batchFirst = s->batchEnd = y;
  }
  const QSInt32 index = s->imageCapacity - 1 - (s->batchEnd - s->batchFirst);
  uint8_t *row = s->imageBuf + static_cast<size_t>(index) * s->imageRowBytes;
  std::memset(row, 0, static_cast<size_t>(s->imageRowBytes));
  std::memcpy(row, pixels, static_cast<size_t>(bytes));
  ++s->batchEnd;
  return 1;
}

void endImageRows(DevRecord *dev) {
  DCState *s = DCOf(dev);
  if (s == nullptr) return;
  sendBatch(dev, s);
  DCImageRowsFree(dev, s);
}

// Read-back of a rectangle of a display DC into a frame of the device's
// format (top-down rows).
DevBool readBack(DevRecord *dev, DCState *s, const QSDevRect *r, DevFrame *out) {
  DCReadBackFree(dev, s);
  const DevFrame *f = dev->frame;
  const QSInt32 width = r->right - r->left, height = r->bottom - r->top;
  if (s->dc == nullptr || width <= 0 || height <= 0) return 0;
  const QSInt32 rowBytes = dibRowBytes(width, f->depth);
  if (static_cast<int64_t>(rowBytes) * height > kReadBackLimit) return 0;
  if (s->readDC == nullptr) {
    s->readDC = CreateCompatibleDC(s->dc);
    if (s->readDC == nullptr) return 0;
    if (s->palette != nullptr) s->readSavedPalette = SelectPalette(s->readDC, s->palette, FALSE);
  }
  s->readInfo = static_cast<BITMAPINFO *>(GPortAlloc(&dev->alloc, sizeof(Info)));
  s->readPixels = static_cast<uint8_t *>(GPortAlloc(&dev->alloc, static_cast<size_t>(rowBytes) * height));
  HBITMAP bmp = CreateCompatibleBitmap(s->dc, width, height);
  bool ok = s->readInfo != nullptr && s->readPixels != nullptr && bmp != nullptr;
  if (ok) {
    const UINT usage = fillInfo(reinterpret_cast<Info *>(s->readInfo), f, width, -height);
    HGDIOBJ old = SelectObject(s->readDC, bmp);
    ok = BitBlt(s->readDC, 0, 0, width, height, s->dc, r->left, r->top, SRCCOPY) != 0;
    SelectObject(s->readDC, old);
    ok = ok && GetDIBits(s->readDC, bmp, 0, static_cast<UINT>(height), s->readPixels, s->readInfo, usage) == height;
    if (ok) fillInfo(reinterpret_cast<Info *>(s->readInfo), f, width, -height);  // the table GDI may have changed
  }
  if (bmp != nullptr) DeleteObject(bmp);
  if (!ok) {
    DCReadBackFree(dev, s);
    return 0;
  }
  s->readRect = *r;
  *out = *f;
  out->left = r->left, out->top = r->top, out->right = r->right, out->bottom = r->bottom;
  out->base = s->readPixels;
  out->rowBytes = rowBytes;
  out->formatFlags = f->depth > 15 ? 1 : 0;
  return 1;
}

void writeBack(DevRecord *dev, DCState *s, bool write) {
  if (write && s->readPixels != nullptr && s->dc != nullptr) {
    const QSInt32 width = s->readRect.right - s->readRect.left, height = s->readRect.bottom - s->readRect.top;
    StretchDIBits(s->dc, s->readRect.left, s->readRect.top, width, height, 0, 0, width, height, s->readPixels,
                  s->readInfo, dev->frame->depth == 8 ? DIB_PAL_COLORS : DIB_RGB_COLORS, SRCCOPY);
  }
  DCReadBackFree(dev, s);
}

DevBool getFrame(DevRecord *dev, DevFrame *out) {
  DCState *s = DCOf(dev);
  if (s == nullptr) return 0;
  QSDevRect r = s->rect;
  const DevFrame *f = dev->frame;
  r.left = std::max(r.left, f->left), r.top = std::max(r.top, f->top);
  r.right = std::min(r.right, f->right), r.bottom = std::min(r.bottom, f->bottom);
  return readBack(dev, s, &r, out);
}

DevBool noFrame(DevRecord *, DevFrame *) { return 0; }

void endCoverageRows(DevRecord *dev) {
  DCState *s = DCOf(dev);
  if (s != nullptr) writeBack(dev, s, true);
}

// Drawing into a memory frame in place of the DC: the memory procedures
// run on a copy of the DC's pixels, which is then written back.
struct MemorySwap {
  DevRecord *dev;
  DCState *s;
  DevFrame *frame;
  MemDevState saved;
  DevRecord procs;
  MemorySwap(DevRecord *d, DCState *st, DevFrame *onto) : dev(d), s(st), frame(d->frame), saved(*memOf(d)) {
    procs = *d;
    MemDevState *m = memOf(d);
    d->frame = onto;
    m->frame = onto, m->base = onto->base, m->rowBytes = onto->rowBytes, m->originX = onto->left;
    m->width = onto->right - onto->left;
    m->cachedColour = 0xFF000000u;
    d->setColour = st->memSetColour;
    d->fillSpans = st->memFillSpans;
    d->fillMaskRows = st->memFillMaskRows;
    d->fillCoverageRows = st->memFillCoverageRows;
    d->endFill = nullptr;
    d->endCoverageRows = nullptr;
    d->blitImage = reinterpret_cast<DevProc>(MemImageBlit);
  }
  ~MemorySwap() {
    MemDevState *m = memOf(dev);
    m->frame = saved.frame, m->base = saved.base, m->rowBytes = saved.rowBytes, m->originX = saved.originX;
    m->width = saved.width;
    m->cachedColour = 0xFF000000u;
    dev->frame = frame;
    dev->setColour = procs.setColour, dev->fillSpans = procs.fillSpans, dev->fillMaskRows = procs.fillMaskRows;
    dev->fillCoverageRows = procs.fillCoverageRows, dev->endFill = procs.endFill;
    dev->endCoverageRows = procs.endCoverageRows, dev->blitImage = procs.blitImage;
  }
};

DevBool fillCoverageRows(DevRecord *dev, QSInt32 rowCount, const uint8_t *coverage, QSInt32 rowBytes) {
  DCState *s = DCOf(dev);
  if (s == nullptr || !(dev->flags & DevFlagCoverageBlend) || s->memFillCoverageRows == nullptr) return 0;
  const DevFrame *f = dev->frame;
  const QSInt32 first = s->row;
  s->row += rowCount;
  QSDevRect r = {std::max(s->rect.left, f->left), static_cast<QSInt16>(std::max<QSInt32>(first, f->top)),
                 std::min(s->rect.right, f->right),
                 static_cast<QSInt16>(std::min<QSInt32>(first + rowCount, f->bottom))};
  if (r.left >= r.right || r.top >= r.bottom) return 1;
  DevFrame copy;
  if (!readBack(dev, s, &r, &copy)) return 0;
  DevBool ok;
  {
    MemorySwap swap(dev, s, &copy);
    MemDevState *m = memOf(dev);
    m->rowY = first;
    // Rows above the copy are skipped by the memory filler itself.
    ok = s->memFillCoverageRows(dev, rowCount, coverage, rowBytes);
  }
  writeBack(dev, s, ok != 0);
  return ok;
}

bool pureTranslation(const DevMatrix *matrix) {
  double m[6];
  DevMatrixGetDouble(matrix, m);
  return m[0] == 1.0 && m[3] == 1.0 && m[1] == 0 && m[2] == 0;
}

bool defaultDecode(const QSFixed *d) { return d == nullptr || (d[0] == 0 && d[1] == 0x10000); }

// An unscaled image already in a form a DIB takes, sent 1:1 into the cut.
DevBool blitImage(DevRecord *dev, const GPortImage *im, QSInt32 x, QSInt32 y, const QSDevRect *cut,
                  const DevMatrix *matrix) {
  DCState *s = DCOf(dev);
  const DevFrame *f = dev->frame;
  if (s == nullptr || s->dc == nullptr || im->samples == nullptr || im->maskSamples != nullptr) return 0;
  if (!pureTranslation(matrix) || im->rowBytes <= 0 || im->rowBytes % 4 != 0) return 0;
  const int depth = im->bitsPerPixel;
  if (f->depth <= 8) {
    // The device's own pixels: same kind, depth, palette and decode.
    if (im->colorKind != f->colourKind || depth != f->depth) return 0;
    if (f->colourKind == 1 && (im->paletteCount != f->paletteCount || im->palette == nullptr ||
                               std::memcmp(im->palette, f->palette, static_cast<size_t>(f->paletteCount) * 4) != 0))
      return 0;
    if (f->colourKind == 0) {
      const QSFixed *a = im->decode, *b = f->decode;
      if (!((defaultDecode(a) && defaultDecode(b)) || (a && b && a[0] == b[0] && a[1] == b[1]))) return 0;
    }
  } else {
    // Direct colour: RGB samples of 24 or 32 bits, no palette, default decode.
    if (im->colorKind != GPortRGB || (depth != 24 && depth != 32) || !defaultDecode(im->decode) ||
        (im->palette != nullptr && im->paletteCount > 0))
      return 0;
  }
  const QSInt32 left = std::max<QSInt32>({im->x0 + x, cut->left, f->left});
  const QSInt32 top = std::max<QSInt32>({im->y0 + y, cut->top, f->top});
  const QSInt32 right = std::min<QSInt32>({im->x1 + x, cut->right, f->right});
  const QSInt32 bottom = std::min<QSInt32>({im->y1 + y, cut->bottom, f->bottom});
  if (left >= right || top >= bottom) return 1;
  const QSInt32 width = right - left, rows = bottom - top;
  const int64_t firstRow = static_cast<int64_t>(top - y - im->y0);
  const uint8_t *src = im->samples + firstRow * im->rowBytes;
  const QSInt32 srcX = left - x - im->x0;
  std::vector<uint8_t> swapped;
  const bool le = (im->formatFlags & 1) != 0;
  if (depth >= 24 && !le) {
    // Samples R, G, B (or 0, R, G, B) become B, G, R (, 0).
    if (!DevTry([&] {
          swapped.assign(src, src + static_cast<size_t>(rows) * im->rowBytes);
          return true;
        }))
      return 0;
    const int step = depth / 8;
    for (QSInt32 r = 0; r < rows; ++r) {
      uint8_t *p = swapped.data() + static_cast<size_t>(r) * im->rowBytes;
      for (QSInt32 i = 0; i + step <= im->rowBytes; i += step) {
        if (step == 3) {
          std::swap(p[i], p[i + 2]);
        } else {
          std::reverse(p + i, p + i + 4);
        }
      }
    }
    src = swapped.data();
  }
  Info info;
  DevFrame format = *f;
  format.depth = static_cast<QSInt16>(depth);
  const UINT usage = fillInfo(&info, &format, im->rowBytes * 8 / depth, -rows);
  const int done = StretchDIBits(s->dc, left, top, width, rows, srcX, 0, width, rows, src,
                                 reinterpret_cast<BITMAPINFO *>(&info), usage, SRCCOPY);
  return done == rows ? 1 : 0;
}

bool rectOf(const QSDevRect *a, const QSDevRect *b, const DevFrame *f, QSDevRect *out) {
  out->left = std::max({a->left, b->left, f->left});
  out->top = std::max({a->top, b->top, f->top});
  out->right = std::min({a->right, b->right, f->right});
  out->bottom = std::min({a->bottom, b->bottom, f->bottom});
  return out->left < out->right && out->top < out->bottom;
}

// Pixels the memory drawing wrote: equal in a white and a black start.
bool samePixel(const uint8_t *a, const uint8_t *b, int depth, QSInt32 x) {
  if (depth >= 8) return std::memcmp(a + x * (depth / 8), b + x * (depth / 8), static_cast<size_t>(depth / 8)) == 0;
  const QSInt32 bit = x * depth;
  const int shift = 8 - depth - (bit & 7), mask = ((1 << depth) - 1) << shift;
  return (a[bit >> 3] & mask) == (b[bit >> 3] & mask);
}

DevBool drawImage(DevRecord *dev, const GPortImage *im, const DevMatrix *matrix, const DevMatrix *inverse,
                  const QSDevRect *bounds, const GPortRegion *clip, const void *space, QSInt16 x0, QSInt16 y0,
                  DevBool imageMask, const GPortColorFull *colour, QSInt32 flags) {
  DCState *s = DCOf(dev);
  if (s == nullptr) return 0;
  if (s->dc == nullptr) return 1;
  QSDevRect r;
  if (!rectOf(bounds, &clip->box, dev->frame, &r)) return 1;
  if (display(s)) {
    if (!imageMask && clip->kind == GPortRegionRuns && GPortRegionIsRect(clip) && space == nullptr &&
        !DevMatrixIsFloat(matrix)) {
      const QSFixed tx = matrix->v.fx[4], ty = matrix->v.fx[5];
      if ((tx & 0xFFFF) == 0 && (ty & 0xFFFF) == 0 && blitImage(dev, im, tx >> 16, ty >> 16, &r, matrix)) return 1;
    }
    DevFrame copy;
    if (!readBack(dev, s, &r, &copy)) return 0;
    DevBool ok;
    {
      MemorySwap swap(dev, s, &copy);
      ok = MemImageDraw(dev, im, matrix, inverse, bounds, clip, space, x0, y0, imageMask, colour, flags);
    }
    writeBack(dev, s, ok != 0);
    return ok;
  }
  // Nothing can be read from other DCs: draw onto white and onto black
  // copies and send the rows of pixels both agree on.
  const DevFrame *f = dev->frame;
  const QSInt32 width = r.right - r.left, height = r.bottom - r.top;
  const QSInt32 rowBytes = dibRowBytes(width, f->depth);
  if (static_cast<int64_t>(rowBytes) * height > kReadBackLimit / 2) return 0;
  std::vector<uint8_t> white, black;
  if (!DevTry([&] {
        white.assign(static_cast<size_t>(rowBytes) * height, 0xFF);
        black.assign(static_cast<size_t>(rowBytes) * height, 0);
        return true;
      }))
    return 0;
  DevFrame a = *f, b = *f;
  a.left = b.left = r.left, a.top = b.top = r.top, a.right = b.right = r.right, a.bottom = b.bottom = r.bottom;
  a.rowBytes = b.rowBytes = rowBytes;
  a.formatFlags = b.formatFlags = f->depth > 15 ? 1 : 0;
  a.base = white.data(), b.base = black.data();
  DevBool ok;
  {
    MemorySwap swap(dev, s, &a);
    ok = MemImageDraw(dev, im, matrix, inverse, bounds, clip, space, x0, y0, imageMask, colour, flags);
  }
  {
    MemorySwap swap(dev, s, &b);
    ok = MemImageDraw(dev, im, matrix, inverse, bounds, clip, space, x0, y0, imageMask, colour, flags) && ok;
  }
  if (!ok) return 0;
  Info info;
  const UINT usage = fillInfo(&info, &a, width, -1);
  for (QSInt32 row = 0; row < height; ++row) {
    const uint8_t *pa = white.data() + static_cast<size_t>(row) * rowBytes;
    const uint8_t *pb = black.data() + static_cast<size_t>(row) * rowBytes;
    for (QSInt32 x = 0; x < width;) {
      if (!samePixel(pa, pb, f->depth, x)) {
        ++x;
        continue;
      }
      QSInt32 end = x + 1;
      while (end < width && samePixel(pa, pb, f->depth, end)) ++end;
      StretchDIBits(s->dc, r.left + x, r.top + row, end - x, 1, x, 0, end - x, 1, pa,
                    reinterpret_cast<BITMAPINFO *>(&info), usage, SRCCOPY);
      x = end;
    }
  }
  return 1;
}

}  // namespace

void DCInstallImageProcs(DevRecord *dev, DCState *s) {
  dev->drawImage = drawImage;
  dev->blitImage = reinterpret_cast<DevProc>(blitImage);
  dev->beginImageRows = reinterpret_cast<DevProc>(beginImageRows);
  dev->writeRow = writeRow;
  dev->endImageRows = reinterpret_cast<DevProc>(endImageRows);
  dev->fillCoverageRows = fillCoverageRows;
  dev->getFrame = s->printer ? noFrame : getFrame;
  dev->endCoverageRows = endCoverageRows;
}

void DCImageRowsFree(DevRecord *dev, DCState *s) {
  GPortFree(&dev->alloc, s->imageInfo);
  GPortFree(&dev->alloc, s->imageBuf);
  s->imageInfo = nullptr, s->imageBuf = nullptr, s->imageBufSize = 0;
}

void DCReadBackFree(DevRecord *dev, DCState *s) {
  GPortFree(&dev->alloc, s->readInfo);
  GPortFree(&dev->alloc, s->readPixels);
  s->readInfo = nullptr, s->readPixels = nullptr;
}
