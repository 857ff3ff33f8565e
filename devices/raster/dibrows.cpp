// Image samples into gray or 24-bit bitmap rows, and glyph bitmaps into mask regions.
#include "dev_dibrows.h"

#include <cstring>

#include "dev_device.h"

namespace {

// Reads n-bit values (n <= 8), most significant bits first.
struct BitReader {
  const uint8_t *p;
  // Bits consumed since p, which itself never moves. Values may straddle bytes: from 0xB4, two
  // calls of get(3) give 5 and 5 and leave bit at 6.
  size_t bit = 0;
  unsigned get(int n) {
    unsigned v = 0;
    for (int i = 0; i < n; ++i, ++bit) v = (v << 1) | ((p[bit >> 3] >> (7 - (bit & 7))) & 1u);
    return v;
  }
};

// Widens an n-bit value to 8 bits by repeating its bits.
uint8_t widen(unsigned v, int n) {
  if (n >= 8) return static_cast<uint8_t>(v);
  // n must be at least 1 or the loop would not end. For v = 5 and n = 3, out runs 5, 45, 365 with
  // 9 bits filled, and dropping the extra bit gives 182. A value with all bits set widens to 255.
  unsigned out = 0;
  int filled = 0;
  while (filled < 8) out = (out << n) | v, filled += n;
  return static_cast<uint8_t>(out >> (filled - 8));
}

void makeRamp(uint8_t ramp[256], QSFixed d0, QSFixed d1) {
  // Taken in 64 bits so that the difference of two extreme 16.16 values cannot overflow. The range
  // 0 to 0x10000 gives step 256 and the identity ramp; the reverse range gives step -256, where
  // entry 0 computes 256 and is clamped to 255.
  const int64_t step = (static_cast<int64_t>(d1) - d0) >> 8;
  for (int i = 0; i < 256; ++i) {
    const int64_t v = (static_cast<int64_t>(d0) + i * step) >> 8;
    ramp[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

int componentsOf(int kind) { return kind == GPortCMYK ? 4 : kind == GPortRGB ? 3 : 1; }

bool served(const GPortImage *im, bool palette) {
  const int b = im->bitsPerPixel;
  switch (im->colorKind) {
    case GPortGray: return b == 1 || b == 2 || b == 4 || b == 8;
    case GPortRGB:
      // At these depths RGB samples are palette indices, so without a palette there is nothing to
      // look them up in. convertRow relies on this test having passed.
      if (b == 1 || b == 2 || b == 4 || b == 8) return palette;
      return b == 3 || b == 6 || b == 12 || b == 15 || b == 24 || b == 32;
    case GPortCMYK: return b == 4 || b == 8 || b == 16 || b == 32;
    default: return false;
  }
}

// One output row of `width` pixels from the source row.
void convertRow(const GPortImage *im, const uint8_t ramps[4][256], const uint8_t *src, QSInt32 width, uint8_t *out) {
  BitReader r{src};
  const int bpp = im->bitsPerPixel;
  const bool palette = im->palette != nullptr && im->paletteCount > 0;
  auto entry = [&](unsigned index) -> const uint8_t * {
    static const uint8_t zero[4] = {0, 0, 0, 0};
    // An index past the end of the palette reads as four zero bytes instead of running beyond the
    // table.
    return index < static_cast<unsigned>(im->paletteCount) ? im->palette + 4 * index : zero;
  };
  for (QSInt32 x = 0; x < width; ++x) {
    if (im->colorKind == GPortGray) {
      out[x] = ramps[0][widen(r.get(bpp), bpp)];
      continue;
    }
    uint8_t c[4] = {0, 0, 0, 0};
    if (im->colorKind == GPortRGB) {
      if (bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8) {
        const uint8_t *e = entry(r.get(bpp));
        // Byte 0 of an RGB entry is skipped; the colour sits in bytes 1 to 3. CMYK entries use all
        // four bytes.
        c[0] = e[1], c[1] = e[2], c[2] = e[3];
      } else {
        // Depths 3, 6, 12 and 24 split evenly into 1, 2, 4 or 8 bits per component. Depths 15 and
        // 32 carry a leading bit or byte that must be read off first to stay aligned.
        const int n = bpp == 15 ? 5 : bpp == 32 ? 8 : bpp / 3;
        if (bpp == 15) r.get(1);
        if (bpp == 32) r.get(8);
        for (int i = 0; i < 3; ++i) c[i] = widen(r.get(n), n);
      }
      for (int i = 0; i < 3; ++i) out[3 * x + i] = ramps[i][c[i]];
      continue;
    }
    if (palette && (bpp == 4 || bpp == 8)) {
      std::memcpy(c, entry(r.get(bpp)), 4);
    } else {
      const int n = bpp / 4;
      for (int i = 0; i < 4; ++i) c[i] = widen(r.get(n), n);
    }
    for (int i = 0; i < 4; ++i) c[i] = ramps[i][c[i]];
    for (int i = 0; i < 3; ++i) {
      // Black is added to each ink and the sum is capped before inversion. Ink 100 with black 50
      // gives 105; ink 200 with black 100 would be 300, so it is capped and gives 0.
      const int sum = c[i] + c[3];
      out[3 * x + i] = static_cast<uint8_t>(255 - (sum > 255 ? 255 : sum));
    }
  }
}

bool glyphArea(const GPortGlyphPlace *g, const GPortRegion *r, QSInt32 pixelsPerByte, QSInt32 *w, QSInt32 *h) {
  if (g == nullptr || g->bitmap == nullptr || r == nullptr || g->bitmap->widthBytes <= 0 || g->bitmap->height <= 0)
    return false;
  *w = g->bitmap->widthBytes * pixelsPerByte;
  *h = g->bitmap->height;
  return true;
}

const uint8_t *glyphRow(const GPortGlyphBitmap *b, QSInt32 y) {
  // The rows start directly behind the bitmap record, widthBytes apart.
  return reinterpret_cast<const uint8_t *>(b + 1) + static_cast<size_t>(y) * b->widthBytes;
}

}  // namespace

extern "C" {

DevBool GPortImageToDIBRows(const GPortAllocator *alloc, DevBool passThrough, const GPortImage *im, QSInt32 width,
                            QSInt32 height, GPortDIBRowWriterProc writer, void *data, DevBool decodeOrder) {
  if (im == nullptr || writer == nullptr || im->samples == nullptr || im->bitsPerPixel <= 0) return 0;
  const QSInt32 ownW = im->x1 - im->x0, ownH = im->y1 - im->y0;
  if (ownW < 0 || ownH < 0) return 0;
  // A negative width asks for the image's full width, and a larger one is cut to it; height works
  // the same way.
  if (width < 0 || width > ownW) width = ownW;
  if (height < 0 || height > ownH) height = ownH;
  const int64_t srcBytes = (static_cast<int64_t>(width) * im->bitsPerPixel + 7) / 8;
  GPortDIBRowInfo info = {};
  info.width = width;
  info.height = height;
  info.gray = im->colorKind == GPortGray;
  // Source rows go to the writer as they are, with no decoding, palette lookup or buffer, so
  // depths that served would refuse pass here as well.
  if (passThrough) {
    info.bitsPerPixel = im->bitsPerPixel;
    info.rowLength = static_cast<QSInt32>(srcBytes);
    info.stride = im->rowBytes;
    for (QSInt32 y = 0; y < height; ++y)
      if (!writer(&info, im->samples + static_cast<int64_t>(y) * im->rowBytes, y, data)) break;
    return 1;
  }
  const bool palette = im->palette != nullptr && im->paletteCount > 0;
  if (!served(im, palette)) return 0;
  const int outBits = info.gray ? 8 : 24;
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, giving 16 bytes.
  const int64_t rowLength = (static_cast<int64_t>(width) * outBits + 31) / 32 * 4;
  if (rowLength > 0x7FFFFFF0) return 0;
  info.bitsPerPixel = outBits;
  info.rowLength = info.stride = static_cast<QSInt32>(rowLength);
  if (height == 0) return 1;
  uint8_t *row = static_cast<uint8_t *>(GPortAlloc(alloc, static_cast<size_t>(rowLength > 0 ? rowLength : 1)));
  if (row == nullptr) return 0;
  // convertRow writes pixels only, so this clearing is what makes the padding bytes zero.
  std::memset(row, 0, static_cast<size_t>(rowLength));
  uint8_t ramps[4][256];
  const int comps = componentsOf(im->colorKind);
  for (int i = 0; i < 4; ++i) {
    QSFixed d0 = 0, d1 = 0x10000;
    // decode holds one pair per component, so ramps beyond comps keep the default range rather
    // than reading past the pairs.
    if (im->decode != nullptr && i < comps) d0 = im->decode[2 * i], d1 = im->decode[2 * i + 1];
    // Swapping a falling pair makes the gray ramp rise, so the rows come out in sample order
    // without the inversion decode asks for.
    if (info.gray && decodeOrder && d0 > d1) {
      const QSFixed t = d0;
      d0 = d1, d1 = t;
    }
    makeRamp(ramps[i], d0, d1);
  }
  const uint8_t *src = im->samples;
  for (QSInt32 y = 0; y < height; ++y, src += im->rowBytes) {
    convertRow(im, ramps, src, width, row);
    // A writer that answers 0 stops the rows early, yet the result is still 1; 0 is answered only
    // before any row was handed over.
    if (!writer(&info, row, y, data)) break;
  }
  GPortFree(alloc, row);
  return 1;
}

DevBool GPortDIBRowWriter(const GPortDIBRowInfo *info, const uint8_t *row, QSInt32 index, void *data) {
  const GPortDIBTarget *t = static_cast<const GPortDIBTarget *>(data);
  if (info == nullptr || row == nullptr || t == nullptr || t->base == nullptr) return 0;
  if (index < 0 || index >= t->rows || info->rowLength < 0 || info->rowLength > t->stride) return 0;
  // Rows are stored bottom up: of 100 rows, index 0 lands at 99 strides from base.
  uint8_t *dst = t->base + static_cast<int64_t>(t->rows - index - 1) * t->stride;
  switch (info->bitsPerPixel) {
    case 1:
    case 4:
    case 8: std::memcpy(dst, row, static_cast<size_t>(info->rowLength)); return 1;
    case 24: {
      const int64_t pixels = info->width < 0 ? 0 : info->width;
      if (pixels * 3 > info->rowLength) return 0;
      for (int64_t x = 0; x < pixels; ++x) {
        // Rows arrive as R, G, B and are stored as B, G, R, so row and target must not overlap.
        dst[3 * x] = row[3 * x + 2];
        dst[3 * x + 1] = row[3 * x + 1];
        dst[3 * x + 2] = row[3 * x];
      }
      return 1;
    }
    default: return 0;
  }
}

DevBool GPortMergeGlyphBits(const GPortGlyphPlace *g, GPortRegion *mask) {
  QSInt32 w, h;
  if (!glyphArea(g, mask, 8, &w, &h) || mask->kind != GPortRegionBits) return 0;
  const QSDevRect &box = mask->box;
  for (QSInt32 y = 0; y < h; ++y) {
    const QSInt32 dy = g->y + y;
    // Rows outside the box are skipped before their mask row is asked for.
    if (dy < box.top || dy >= box.bottom) continue;
    uint8_t *dst = const_cast<uint8_t *>(GPortRegionMaskRow(mask, dy));
    const uint8_t *src = glyphRow(g->bitmap, y);
    for (QSInt32 x = 0; x < w; ++x) {
      const QSInt32 dx = g->x + x;
      if (dx < box.left || dx >= box.right || !((src[x >> 3] >> (7 - (x & 7))) & 1)) continue;
      // Bit positions count from the left edge of the box, not from device x = 0. With box.left =
      // 10, dx = 13 gives at = 3 and the bit 0x10.
      const QSInt32 at = dx - box.left;
      dst[at >> 3] = static_cast<uint8_t>(dst[at >> 3] | (0x80 >> (at & 7)));
    }
  }
  return 1;
}

DevBool GPortMergeGlyphCoverage(const GPortGlyphPlace *g, QSInt32 depthCode, GPortRegion *cov) {
  const QSInt32 perByte = depthCode == GPortGlyphDepth1 ? 8 : depthCode == GPortGlyphDepth4 ? 2 : 1;
  QSInt32 w, h;
  if (depthCode < 1 || depthCode > 3 || !glyphArea(g, cov, perByte, &w, &h) || cov->kind != GPortRegionCoverage)
    return 0;
  const uint8_t *expand = DevExpand1To8();
  const QSUns16 *nibbles = DevNibbleToBytes();
  // A missing table is answered before any coverage byte changes.
  if ((depthCode == 1 && expand == nullptr) || (depthCode == 2 && nibbles == nullptr)) return 0;
  const QSDevRect &box = cov->box;
  uint8_t bytes[8];
  for (QSInt32 y = 0; y < h; ++y) {
    const QSInt32 dy = g->y + y;
    if (dy < box.top || dy >= box.bottom) continue;
    uint8_t *dst = const_cast<uint8_t *>(GPortRegionMaskRow(cov, dy));
    const uint8_t *src = glyphRow(g->bitmap, y);
    for (QSInt32 b = 0; b < g->bitmap->widthBytes; ++b) {
      if (depthCode == 1) {
        std::memcpy(bytes, expand + 8 * src[b], 8);
      } else if (depthCode == 2) {
        // The table's word holds the high nibble's byte first in memory.
        std::memcpy(bytes, nibbles + src[b], 2);
      } else {
        bytes[0] = src[b];
      }
      for (QSInt32 i = 0; i < perByte; ++i) {
        const QSInt32 dx = g->x + b * perByte + i;
        // Each pixel is clipped by itself, since one source byte can straddle the edge of the box.
        // Overlapping glyphs combine by OR, not by sum or maximum: 0x80 and 0x40 give 0xC0.
        if (dx >= box.left && dx < box.right) dst[dx - box.left] |= bytes[i];
      }
    }
  }
  return 1;
}

}  // extern "C"
