// Images, masks, client drawing and rectangle classification of the GDI port.
#include "gdi_port_priv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster/dev_dibrows.h"
#include "raster/dev_fixed.h"
#include "raster/dev_memory.h"
#include "dev_render.h"

namespace {

// Paints images and 1-bit masks onto a DC and turns masks into clip regions. GPortGdiDrawImage
// works out the device matrix and bounds, then stretches the image directly or has the conversion
// port render it in bands. GPortGdiDrawClient lets a client draw by itself or render a 1-bit mask,
// which then clips, paints or does both. Masks from all these paths are painted through monoBitmap
// and GPortGdiMaskBlit. The drawing entry points hold the DC through a GdiDCBracket and report GDI
// failures with GdiFail.
const QSDevRect kWide = {-32767, -32767, 32767, 32767};

// The DC's clip box; a DC without a clip region reaches everywhere.
bool clipBox(HDC dc, QSDevRect *out, int *kind) {
  RECT r;
  const int k = GetClipBox(dc, &r);
  if (kind != nullptr) *kind = k;
  // On an error the output box is left unwritten, so callers must not read it after false.
  if (k == ERROR) return false;
  if (k == NULLREGION) {
    *out = kWide;
    return true;
  }
  // QSDevRect holds 16-bit coordinates: a right edge of 40000 becomes 32767 instead of wrapping to
  // a negative number.
  auto cut = [](LONG v) { return static_cast<QSInt16>(std::clamp<LONG>(v, -32767, 32767)); };
  *out = {cut(r.left), cut(r.top), cut(r.right), cut(r.bottom)};
  return true;
}

// A block from the port's allocator, freed on every path.
struct Block {
  const GPortAllocator *alloc;
  void *p;
  // The pointer is null when the allocation fails; the block does not report it, so users test p
  // or bytes() themselves.
  Block(const GPortAllocator *a, size_t size) : alloc(a), p(GPortAlloc(a, size)) {}
  ~Block() { GPortFree(alloc, p); }
  // A copy would free the same memory a second time.
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;
  uint8_t *bytes() const { return static_cast<uint8_t *>(p); }
};

// BITMAPINFO with room for a 256-entry palette.
struct DibHeader {
  BITMAPINFOHEADER h;
  // The palette follows the header directly, as GDI expects when this struct is cast to
  // BITMAPINFO.
  RGBQUAD palette[256];
};

void setHeader(DibHeader *bi, QSInt32 w, QSInt32 h, int bits, bool topDown) {
  std::memset(bi, 0, sizeof *bi);
  bi->h.biSize = sizeof bi->h;
  bi->h.biWidth = w;
  // In a DIB header a negative height means that the top row comes first in memory.
  bi->h.biHeight = topDown ? -h : h;
  bi->h.biPlanes = 1;
  bi->h.biBitCount = static_cast<WORD>(bits);
  bi->h.biCompression = BI_RGB;
  if (bits <= 8) {
    const int n = 1 << bits;
    bi->h.biClrUsed = static_cast<DWORD>(n);
    for (int i = 0; i < n; ++i) {
      // An even gray ramp from black to white: 1 bit gives 0 and 255, 4 bits give 5 * 255 / 15 =
      // 85 for index 5, and 8 bits give the index itself.
      const BYTE v = static_cast<BYTE>(i * 255 / (n - 1));
      bi->palette[i] = {v, v, v, 0};
    }
  }
}

// A top-down monochrome bitmap (bit 1 white) made from 1-bit rows.
HBITMAP monoBitmap(HDC dc, const uint8_t *rows, QSInt32 rowBytes, QSInt32 w, QSInt32 h) {
  DibHeader bi;
  setHeader(&bi, w, h, 1, true);
  void *bits = nullptr;
  HBITMAP bm = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO *>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bm == nullptr) return nullptr;
  // DIB rows end on a 32-bit boundary: 33 pixels take ((33 + 31) / 32) * 4 = 8 bytes.
  const QSInt32 stride = ((w + 31) / 32) * 4;
  // The two row sizes can differ, and copying the smaller one stays inside both buffers.
  const QSInt32 copy = std::min(stride, rowBytes);
  for (QSInt32 y = 0; y < h; ++y)
    std::memcpy(static_cast<uint8_t *>(bits) + static_cast<size_t>(y) * stride,
                rows + static_cast<size_t>(y) * rowBytes, static_cast<size_t>(copy));
  GdiFlush();
  return bm;
}

// The fast path: the image unturned, as a DIB stretched onto the DC.
bool drawImageDirect(GdiPort *p, HDC dc, const GPortImage *image, const double m[6], bool mask) {
  const QSInt32 w = image->x1 - image->x0, h = image->y1 - image->y0;
  if (w <= 0 || h <= 0) return true;
  // Only scale and offset are read. A turn or skew in m[1] and m[2] would be lost, so the caller
  // must have ruled it out with GdiImageFastPath.
  const double left = m[0] * image->x0 + m[4], right = m[0] * image->x1 + m[4];
  const double top = m[3] * image->y0 + m[5], bottom = m[3] * image->y1 + m[5];
  const LONG dl = std::lround(left), dt = std::lround(top);
  // The size is the distance between rounded edges, not a rounded width, so images that share an
  // edge meet without a gap. Edges 10.4 and 12.6 give 10 to 13, three pixels; anything thinner
  // than a pixel still gets one.
  const LONG dw = std::max<LONG>(1, std::lround(right) - dl), dh = std::max<LONG>(1, std::lround(bottom) - dt);
  if (mask) {
    // Paint where the decoded sample is 0.
    const bool paintOnes = image->decode != nullptr && image->decode[0] > image->decode[1];
    // A decode array of 1, 0 swaps the sense of the samples. The bits are left as they are and
    // paintOnes tells the blit which value to paint.
    HBITMAP bm = monoBitmap(dc, image->samples, image->rowBytes, w, h);
    if (bm == nullptr) return false;
    const bool ok = GPortGdiMaskBlit(p, dc, bm, dl, dt, dw, dh, w, h, paintOnes);
    DeleteObject(bm);
    return ok;
  }
  // Gray images keep one byte per pixel and use the ramp from setHeader as their colour table; the
  // rest become 24-bit colour.
  const bool gray = image->colorKind == GPortGray;
  const int bits = gray ? 8 : 24;
  const QSInt32 stride = ((w * bits + 31) / 32) * 4;
  Block pixels(&p->base.alloc, static_cast<size_t>(stride) * static_cast<size_t>(h));
  if (pixels.p == nullptr) return true;  // dropped: no memory for it
  GPortDIBTarget target = {pixels.bytes(), stride, h};
  if (!GPortImageToDIBRows(&p->base.alloc, 0, image, -1, -1, GPortDIBRowWriter, &target, 0)) return false;
  DibHeader bi;
  // The positive height makes GDI take the first row in the buffer as the bottom one.
  setHeader(&bi, w, h, bits, false);
  // When a 1-bit image shrinks, BLACKONWHITE combines the dropped rows so that black detail
  // survives; COLORONCOLOR simply leaves rows out.
  const int oldStretch = SetStretchBltMode(dc, image->bitsPerPixel == 1 ? BLACKONWHITE : COLORONCOLOR);
  const int lines = StretchDIBits(dc, dl, dt, dw, dh, 0, 0, w, h, pixels.p, reinterpret_cast<BITMAPINFO *>(&bi),
                                  DIB_RGB_COLORS, SRCCOPY);
  if (oldStretch != 0) SetStretchBltMode(dc, oldStretch);
  return lines > 0;
}

void setSpaceOf(GPort *conv, GPortState *g, QSInt32 model) {
  // A state's rendering copy begins with the space's parameters.
  const void *copy = GPortStateSpace(g, model);
  // Without a copy the conversion port keeps the space it has.
  if (copy == nullptr) return;
  switch (model) {
    case GPortGray: GPortSetCalGraySpace(conv, static_cast<const GPortCalGray *>(copy)); break;
    case GPortRGB: GPortSetCalRGBSpace(conv, static_cast<const GPortCalRGB *>(copy)); break;
    case GPortCMYK: GPortSetCalCMYKSpace(conv, static_cast<const GPortCalCMYK *>(copy)); break;
    default: GPortSetLabSpace(conv, static_cast<const GPortLabSpace *>(copy)); break;
  }
}

// The general path: the image rendered band by band by the colour
// conversion port at device resolution, inside a clip to its outline.
bool drawImageBands(GdiPort *p, HDC dc, const GPortImage *image, const DevMatrix &m, QSInt32 flags,
                    const QSDevRect &box) {
  GPort *conv = p->convPort;
  GdiConvDevice &cd = p->conv[GdiConv24];
  // Bands need the conversion port and its 24-bit device; without them the image fails rather than
  // being dropped in silence.
  if (conv == nullptr || !cd.open) return false;
  const bool mask = (flags & GPortImageMask) != 0;
  QSDevRect clip, area;
  if (!clipBox(dc, &clip, nullptr)) return false;
  // An image wholly outside the clip counts as drawn.
  if (!QSDevRectIntersect(&box, &clip, &area)) return true;
  // The clip to the outline is undone by the RestoreDC at the end, so from here on errors clear ok
  // or leave the loop instead of returning.
  if (SaveDC(dc) == 0) return false;
  // The outline of the image in device space.
  double corners[4][2] = {{static_cast<double>(image->x0), static_cast<double>(image->y0)},
                          {static_cast<double>(image->x1), static_cast<double>(image->y0)},
                          {static_cast<double>(image->x1), static_cast<double>(image->y1)},
                          {static_cast<double>(image->x0), static_cast<double>(image->y1)}};
  POINT outline[4];
  for (int i = 0; i < 4; ++i) {
    DevMatrixTransformDouble(&m, &corners[i][0], &corners[i][1], 0);
    outline[i] = {std::lround(corners[i][0]), std::lround(corners[i][1])};
  }
  // RGN_AND narrows the clip already in force. The polygon goes into the path and paints nothing
  // itself.
  bool ok = BeginPath(dc) && Polygon(dc, outline, 4) && EndPath(dc) && SelectClipPath(dc, RGN_AND);
  GPortState *g = GdiState(p);
  float fm[6];
  double dm[6];
  DevMatrixGetDouble(&m, dm);
  for (int i = 0; i < 6; ++i) fm[i] = static_cast<float>(dm[i]);
  // In 16.16 fixed point 0x10000 is 1, so the conversion port works in device pixels. The whole
  // mapping of the image is in fm, and another matrix here would be applied on top of it.
  const QSFixed identity[6] = {0x10000, 0, 0, 0x10000, 0, 0};
  // Drops states left over from an earlier use of the shared conversion port before a fresh one is
  // saved.
  GPortGRestoreAll(conv);
  GPortGSave(conv);
  GPortSetMatrix(conv, identity, 0);
  if (mask) {
    GPortSetGray(conv, 0);  // drawn black on white, then painted as a mask
  } else if (flags & GPortImageCalibrated) {
    setSpaceOf(conv, g, image->colorKind);
  }
  const QSInt32 width = area.right - area.left;
  const QSInt32 stride = ((width * 24 + 31) / 32) * 4;
  const size_t limit = (GetDeviceCaps(dc, RASTERCAPS) & RC_BITMAP64) ? 128 * 1024 : 64 * 1024;
  // A band holds at least one row. A width of 1000 has a stride of 3000 bytes, so 64 KB hold 21
  // rows and 128 KB hold 43.
  const QSInt32 bandRows = static_cast<QSInt32>(std::max<size_t>(1, limit / static_cast<size_t>(stride)));
  Block band(&p->base.alloc, static_cast<size_t>(stride) * static_cast<size_t>(bandRows));
  // Clearing ok skips the loop but still runs the clean-up below it.
  if (band.p == nullptr) ok = false;
  DevVector<uint8_t> monoRows{DevAllocator<uint8_t>(&p->base.alloc)};
  for (QSInt32 top = area.top; ok && top < area.bottom; top += bandRows) {
    const QSInt32 rows = std::min(bandRows, area.bottom - top);
    // Pixels that the image does not reach stay white, which a mask leaves unpainted.
    std::memset(band.p, 0xFF, static_cast<size_t>(stride) * static_cast<size_t>(rows));
    const QSInt16 rect[4] = {area.left, static_cast<QSInt16>(top), area.right, static_cast<QSInt16>(top + rows)};
    // The device's bounds move down with the band while the image keeps its device coordinates, so
    // the same fm fits all bands.
    if (!DevReconfigure(&cd.dev, rect, band.bytes(), stride)) {
      ok = false;
      break;
    }
    GPortDrawImage(conv, image, fm, flags | GPortImageFloatMatrix);
    if (GPortCheckError(conv)) {
      ok = false;
      break;
    }
    if (mask) {
      // Black where the mask paints: set bits of a monochrome mask.
      const QSInt32 mono = ((width + 31) / 32) * 4;
      if (!DevTry([&] {
            // The assignment also clears the bits of the previous band, since the loop below can
            // only set bits.
            monoRows.assign(static_cast<size_t>(mono) * static_cast<size_t>(rows), 0);
            return true;
          })) {
        ok = false;
        break;
      }
      for (QSInt32 y = 0; y < rows; ++y) {
        const uint8_t *src = band.bytes() + static_cast<size_t>(y) * stride;
        uint8_t *dst = monoRows.data() + static_cast<size_t>(y) * mono;
        // The mask was drawn in gray, so one byte of three is enough. A dark pixel at x = 10 sets
        // 0x80 >> 2 = 0x20 in byte 1.
        for (QSInt32 x = 0; x < width; ++x)
          if (src[3 * x] < 128) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
      HBITMAP bm = monoBitmap(dc, monoRows.data(), mono, width, rows);
      // Source and target sizes are equal, so the bits are copied without stretching.
      ok = bm != nullptr && GPortGdiMaskBlit(p, dc, bm, area.left, top, width, rows, width, rows, true);
      if (bm != nullptr) DeleteObject(bm);
    } else {
      // The band's rows are R, G, B: GDI wants B, G, R.
      for (QSInt32 y = 0; y < rows; ++y) {
        uint8_t *row = band.bytes() + static_cast<size_t>(y) * stride;
        for (QSInt32 x = 0; x < width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
      }
      DibHeader bi;
      setHeader(&bi, width, rows, 24, true);
      const int lines =
          SetDIBitsToDevice(dc, area.left, top, static_cast<DWORD>(width), static_cast<DWORD>(rows), 0, 0, 0,
                            static_cast<UINT>(rows), band.p, reinterpret_cast<BITMAPINFO *>(&bi), DIB_RGB_COLORS);
      ok = lines != 0;
    }
  }
  const QSInt16 home[4] = {0, 0, 10, 10};
  // The band's memory is freed when this function returns, so the device goes back to its own
  // pixels first.
  DevReconfigure(&cd.dev, home, cd.pixels, cd.frame.rowBytes);
  GPortGRestoreAll(conv);
  if (!RestoreDC(dc, -1)) ok = false;
  return ok;
}

}  // namespace

bool GPortGdiMaskBlit(GdiPort *p, HDC dc, HBITMAP mask, int x, int y, int w, int h, int srcW, int srcH,
                      bool paintOnes) {
  HDC mem = CreateCompatibleDC(dc);
  if (mem == nullptr) return false;
  const HGDIOBJ oldBitmap = SelectObject(mem, mask);
  HBRUSH brush = CreateSolidBrush(GPortGdiColorToRGB(p));
  const HGDIOBJ oldBrush = brush != nullptr ? SelectObject(dc, brush) : nullptr;
  // With white background and black text, a monochrome source yields white for 1 and black for 0,
  // the two values that the raster operations below tell apart. Where the source has the other
  // value, the destination stays as it was.
  const COLORREF oldBk = SetBkColor(dc, RGB(255, 255, 255));
  const COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
  // Brush where the source is white (1), or where it is black (0).
  const DWORD rop = paintOnes ? 0x00E20746 : 0x00B8074A;
  bool ok = oldBitmap != nullptr && oldBrush != nullptr;
  if (ok && (w != srcW || h != srcH)) {
    // In shrinking, the value to be painted must win over its neighbours: WHITEONBLACK keeps ones
    // and BLACKONWHITE keeps zeros, so thin strokes do not vanish.
    const int oldStretch = SetStretchBltMode(dc, paintOnes ? WHITEONBLACK : BLACKONWHITE);
    ok = StretchBlt(dc, x, y, w, h, mem, 0, 0, srcW, srcH, rop) != 0;
    if (oldStretch != 0) SetStretchBltMode(dc, oldStretch);
  } else if (ok) {
    ok = BitBlt(dc, x, y, w, h, mem, 0, 0, rop) != 0;
  }
  SetBkColor(dc, oldBk);
  SetTextColor(dc, oldText);
  // The brush must be out of the DC before it can be deleted.
  if (oldBrush != nullptr) SelectObject(dc, oldBrush);
  if (brush != nullptr) DeleteObject(brush);
  if (oldBitmap != nullptr) SelectObject(mem, oldBitmap);
  DeleteDC(mem);
  return ok;
}

namespace {

// Raises std::bad_alloc when memory ran out.
HRGN maskToRegion(const GPortAllocator *alloc, const uint8_t *rows, QSInt32 rowBytes, const QSDevRect *rect) {
  DevVector<GdiRect> rects{DevAllocator<GdiRect>(alloc)};
  GdiMaskRects(rows, rowBytes, *rect, &rects);
  // An empty mask gives an empty region, which clips everything away; null is kept for failure.
  if (rects.empty()) return CreateRectRgn(0, 0, 0, 0);
  if (GPortGdiPlatform() == GPortGdiNT) {
    // ExtCreateRegion takes one block with the header first and the rectangles right behind it.
    DevVector<uint8_t> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT), DevAllocator<uint8_t>(alloc));
    RGNDATAHEADER *head = reinterpret_cast<RGNDATAHEADER *>(data.data());
    head->dwSize = sizeof(RGNDATAHEADER);
    head->iType = RDH_RECTANGLES;
    head->nCount = static_cast<DWORD>(rects.size());
    head->nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    head->rcBound = {rect->left, rect->top, rect->right, rect->bottom};
    RECT *out = reinterpret_cast<RECT *>(data.data() + sizeof(RGNDATAHEADER));
    for (size_t i = 0; i < rects.size(); ++i) out[i] = {rects[i].left, rects[i].top, rects[i].right, rects[i].bottom};
    return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<RGNDATA *>(data.data()));
  }
  // Polygons of the merged rectangles; when GDI refuses so many, merge
  // more coarsely and try again, a few times.
  for (QSInt32 slack = 0; slack <= 8; slack = slack ? slack * 2 : 1) {
    // The merges carry over from round to round, so the slacks 0, 1, 2, 4 and 8 build on one
    // another until GDI accepts the count.
    GdiMergeRects(&rects, slack);
    DevVector<POINT> pts{DevAllocator<POINT>(alloc)};
    DevVector<INT> counts{DevAllocator<INT>(alloc)};
    for (const GdiRect &r : rects) {
      pts.push_back({r.left, r.top});
      pts.push_back({r.right, r.top});
      pts.push_back({r.right, r.bottom});
      pts.push_back({r.left, r.bottom});
      counts.push_back(4);
    }
    // All rectangles run in the same direction, so under WINDING any that overlap add up instead
    // of cancelling.
    if (HRGN rgn = CreatePolyPolygonRgn(pts.data(), counts.data(), static_cast<int>(counts.size()), WINDING))
      return rgn;
  }
  return nullptr;
}

}  // namespace

// Turns running out of memory into a null result. The caller owns the region and has to delete it.
HRGN GPortGdiMaskToRegion(GdiPort *p, const uint8_t *rows, QSInt32 rowBytes, const QSDevRect *rect) {
  HRGN made = nullptr;
  DevTry([&] {
    made = maskToRegion(&p->base.alloc, rows, rowBytes, rect);
    return true;
  });
  return made;
}

void GPortGdiDrawImage(GdiPort *p, const GPortImage *image, const void *matrix, QSInt32 flags) {
  const bool mask = (flags & GPortImageMask) != 0;
  // A mask must have one bit per sample and the gray colour kind; others are ignored without an
  // error.
  if (mask && (image->bitsPerPixel != 1 || image->colorKind != 0)) return;
  if (image->samples == nullptr || image->x1 <= image->x0 || image->y1 <= image->y0) return;
  GPortState *g = GdiState(p);
  // The state's matrix is copied, so joining it with the image matrix leaves the state unchanged.
  DevMatrix im, m = g->path.matrix;
  DevMatrixSetForm(&im, matrix, flags & GPortImageFloatMatrix);
  DevMatrixConcat(&m, &im);
  const QSDevRect samples = {image->x0, image->y0, image->x1, image->y1};
  double widened[6];
  DevMatrixGetDouble(&m, widened);
  // An image that would be thinner than a pixel is drawn with the widened matrix, and the bounds
  // and the route below follow from it.
  if (DevImageAtLeastOnePixel(widened, &samples)) {
    const float f[6] = {(float)widened[0], (float)widened[1], (float)widened[2],
                        (float)widened[3], (float)widened[4], (float)widened[5]};
    DevMatrixSetFloat(&m, f);
  }
  // The inversion serves just as a test, made on a copy because it changes its argument.
  DevMatrix inv = m;
  if (!DevMatrixInvert(&inv)) return;  // a degenerate image covers nothing
  QSDevRect box;
  if (!DevRectTransformBounds(&samples, &m, &box)) return;
  GdiDCBracket bracket(p);
  HDC dc = bracket.dc();
  if (dc == nullptr) return GdiFail(p);
  const RECT r = {box.left, box.top, box.right, box.bottom};
  // Nothing of the bounds is inside the clip, so the costly rendering is skipped.
  if (!RectVisible(dc, &r)) return;
  double dm[6];
  DevMatrixGetDouble(&m, dm);
  bool ok;
  // The direct path must pass two tests: the matrix and flags suit it, and the samples are a mask,
  // RGB or at most 8 bits deep. Deeper images of other kinds go through the bands.
  if (GdiImageFastPath(dm, flags, mask ? static_cast<QSInt32>(GPortGray) : image->colorKind) &&
      (mask || image->colorKind == GPortRGB || image->bitsPerPixel <= 8))
    ok = drawImageDirect(p, dc, image, dm, mask);
  else
    ok = drawImageBands(p, dc, image, m, flags, box);
  if (!ok) GdiFail(p);
}

QSInt32 GPortGdiDrawClient(GdiPort *p, const GPortMaskProcs *procs, void *client, QSInt32 flags) {
  GPortState *g = GdiState(p);
  GdiDCBracket bracket(p);
  HDC dc = bracket.dc();
  if (dc == nullptr) {
    GdiFail(p);
    return 0;
  }
  QSDevRect box;
  int kind = 0;
  // The client's procedures are handed the fixed-point matrix, so a state that holds a float
  // matrix is reported as a failure.
  if (!clipBox(dc, &box, &kind) || g->path.matrix.isFloat) {
    GdiFail(p);
    return 0;
  }
  // The adjusted flags go to the client's procedures; the caller's original flags decide below
  // whether to clip or paint.
  QSInt32 f = flags & ~GPortMaskNoPatternDeep;
  if (kind == SIMPLEREGION || kind == NULLREGION) f |= GPortMaskRectClip;
  const COLORREF colour = GPortGdiColorToRGB(p);
  if (colour == RGB(0, 0, 0)) f |= GPortMaskBlack;
  const DevMatrix *m = &g->path.matrix;
  // A nonzero result means that the client has drawn everything itself, and no mask is made.
  if (procs->directDraw != nullptr &&
      reinterpret_cast<GPortMaskDirectProc>(procs->directDraw)(procs, client, f, &p->base, &box, m, 1, 0, 0))
    return 0;
  if (procs->bounds == nullptr || procs->render == nullptr) return 0;
  QSDevRect rect;
  DevBool eightBit = 0;
  if (!reinterpret_cast<GPortMaskBoundsProc>(procs->bounds)(procs, client, f, m, &box, &rect, &eightBit)) return 0;
  // Only what the clip lets through is worth a mask (and bounds its size).
  if (!QSDevRectIntersect(&rect, &box, &rect) || rect.right <= rect.left || rect.bottom <= rect.top) return 0;
  // GDI paints whole pixels: the mask is always one bit deep.
  const QSInt32 w = rect.right - rect.left, h = rect.bottom - rect.top;
  // Rounds up to whole 32-bit words, as monoBitmap does: 1 pixel takes 4 bytes and 33 pixels take
  // 8.
  const QSInt32 rowBytes = ((w + 31) >> 3) & ~3;
  const size_t size = static_cast<size_t>(rowBytes) * static_cast<size_t>(h);
  // Small masks stay on the stack: 160 by 40 pixels need exactly 20 * 40 = 800 bytes, and one more
  // row goes to the heap block.
  uint8_t local[800];
  Block heap(&p->base.alloc, size > sizeof local ? size : 0);
  uint8_t *rows = size > sizeof local ? heap.bytes() : local;
  if (rows == nullptr) return 0;  // dropped: no memory for it
  // The buffer starts with no bit set, so pixels the client leaves alone are neither painted nor
  // kept in the clip.
  std::memset(rows, 0, size);
  reinterpret_cast<GPortMaskRenderProc>(procs->render)(procs, client, m, 0, rows, &rect, rowBytes, 1, 0, 0);
  if (flags & GPortMaskClip) {
    HRGN rgn = GPortGdiMaskToRegion(p, rows, rowBytes, &rect);
    // GdiSaveOnce has to succeed before the clip changes. GDI takes a copy of the region, which is
    // why it is deleted on success as well.
    const bool ok = rgn != nullptr && GdiSaveOnce(p, dc) && ExtSelectClipRgn(dc, rgn, RGN_AND) != ERROR;
    if (rgn != nullptr) DeleteObject(rgn);
    if (!ok) GdiFail(p);
  }
  // A call may ask for both clip and paint; the painting then already runs under the new clip.
  if (flags & GPortMaskPaint) {
    HBITMAP bm = monoBitmap(dc, rows, rowBytes, w, h);
    const bool ok = bm != nullptr && GPortGdiMaskBlit(p, dc, bm, rect.left, rect.top, w, h, w, h, true);
    if (bm != nullptr) DeleteObject(bm);
    if (!ok) GdiFail(p);
  }
  return 0;
}

DevBool GPortGdiClassifyRect(GdiPort *p, const QSDevRect *rect) {
  GdiDCBracket bracket(p);
  HDC dc = bracket.dc();
  QSDevRect box;
  if (dc == nullptr || !clipBox(dc, &box, nullptr)) {
    GdiFail(p);
    // 255 stands for failure, when no clip box could be had to compare with.
    return 255;
  }
  return GdiClassify(*rect, box);
}
