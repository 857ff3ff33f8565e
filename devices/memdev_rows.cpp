// Pixel rows of memory devices: rows written from device words, image rows
// blended over their backdrop under a soft mask, intermediate pixels stored
// one by one, rows copied, and pixels read back as R, G, B.
#include "memdev_pixel.h"

#include <algorithm>
#include <cstring>

namespace {

// The pixels of a writeRow that land in the frame, a <= x < e; false when
// none do. Source pixel 0 is the first of the frame word holding firstX.
bool writeRange(const MemDevState *s, QSInt32 firstX, QSInt32 count, int64_t *a, int64_t *e, int64_t *aligned) {
  *aligned = firstX & ~s->wordPixelMask;
  *a = std::max<int64_t>(firstX, 0);
  *e = std::min<int64_t>(static_cast<int64_t>(firstX) + count, s->width);
  // With width 100, wordPixelMask 31, firstX -3 and count 10, the range is 0 to 7 and aligned is
  // -32. A count of zero or a run wholly off either side yields false.
  return *a < *e;
}

}  // namespace

// Whole bytes copied, the bytes at packed ends merged under masks.
DevBool MemDevWriteRow(DevRecord *dev, const void *words, QSInt32 firstX, QSInt32 count, QSInt32, uint8_t *row) {
  const MemDevState *s = st(dev);
  const uint8_t *src = static_cast<const uint8_t *>(words);
  int64_t a, e, aligned;
  // A row that misses the frame still counts as success.
  if (!writeRange(s, firstX, count, &a, &e, &aligned)) return 1;
  const int64_t d = s->depth, b0 = a * d, b1 = e * d;
  // Negative when firstX is: aligned -32 at depth 1 gives -4, so frame byte 0 is taken from source
  // byte 4.
  const int64_t from = aligned * d / 8;  // frame byte of source byte 0 (whole words apart)
  int64_t k0 = b0 >> 3;
  const int64_t k1 = b1 >> 3;
  if (b0 & 7) {
    uint8_t m = static_cast<uint8_t>(0xFF >> (b0 & 7));
    // The run starts and ends inside one byte, so the mask is cut on the right too: depth 1,
    // pixels 3 to 5 give 0x1F & ~0x03 = 0x1C.
    if (k0 == k1) m = static_cast<uint8_t>(m & ~(0xFF >> (b1 & 7)));
    mergeByte(row + k0, src[k0 - from], m, false);
    // Going on would merge this byte again under the tail mask, which also covers the pixels left
    // of the run.
    if (k0 == k1) return 1;
    ++k0;
  }
  if (k0 < k1) std::memcpy(row + k0, src + (k0 - from), static_cast<size_t>(k1 - k0));
  // When b1 falls on a byte boundary, k1 is already past the run and must be neither read nor
  // written.
  if (b1 & 7) mergeByte(row + k1, src[k1 - from], static_cast<uint8_t>(~(0xFF >> (b1 & 7))), false);
  return 1;
}

// The result replaces image and backdrop is left as it was. Mask 0 keeps the image value, 255
// gives exactly the backdrop.
void MemDevBlendRow(uint8_t *backdrop, uint8_t *image, const uint8_t *mask, QSInt32 count, QSInt32 n) {
  // Three-component pixels lie in bytes 1 to 3 of four, so byte 0 is skipped; a single component
  // is packed one byte per pixel.
  const int size = n == 1 ? 1 : 4, first = n == 3 ? 1 : 0, comps = n == 1 ? 1 : n == 3 ? 3 : 4;
  for (QSInt32 i = 0; i < count; ++i) {
    const int m = mask[i];
    // Stretches 0..255 to 0..65536 so that full mask is exactly one in 16-bit fixed point: 255 *
    // 257 + 1 = 65536. Without the added bit, 255 would fall just short of the backdrop.
    const int64_t a = m * 257 + (m >> 7);
    for (int k = 0; k < comps; ++k) {
      uint8_t &im = image[size * i + first + k];
      const int diff = backdrop[size * i + first + k] - im;
      // The shift rounds a negative product down: image 200, backdrop 100, mask 128 gives 200 - 51
      // = 149.
      im = static_cast<uint8_t>(im + ((a * diff) >> 16));
    }
  }
}

// Shares writeRange with MemDevWriteRow, so both clip alike, then moves the run bit by bit and
// needs no end masks.
DevBool MemDevWriteRowPerPixel(DevRecord *dev, const void *words, QSInt32 firstX, QSInt32 count, QSInt32,
                               uint8_t *row) {
  const MemDevState *s = st(dev);
  const uint8_t *src = static_cast<const uint8_t *>(words);
  int64_t a, e, aligned;
  if (!writeRange(s, firstX, count, &a, &e, &aligned)) return 1;
  const int64_t d = s->depth;
  for (int64_t x = a; x < e; ++x)
    for (int64_t j = 0; j < d; ++j) {
      // Frame bits count from the row's start, source bits from the aligned pixel; at cannot be
      // negative because aligned is never right of firstX.
      const int64_t to = x * d + j, at = (x - aligned) * d + j;
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (to & 7));
      if ((src[at >> 3] >> (7 - (at & 7))) & 1)
        row[to >> 3] = static_cast<uint8_t>(row[to >> 3] | bit);
      else
        row[to >> 3] = static_cast<uint8_t>(row[to >> 3] & ~bit);
    }
  return 1;
}

void MemDevPutPixel(DevRecord *dev, QSInt32 x, QSInt32 y, QSUns32 v) {
  MemDevState *s = st(dev);
  uint8_t *row = rowOf(s, y);
  if (row == nullptr || x < s->frame->left || x >= s->frame->right) return;
  // v must already be in the frame's own format, as setPixel does no conversion.
  setPixel(s->frame, row, x - s->frame->left, v);
}

void MemDevStoreRow(DevRecord *dev, QSInt32 x, QSInt32 y, const uint8_t *px, int size, QSInt32 count) {
  MemDevState *s = st(dev);
  const DevFrame *f = s->frame;
  uint8_t *row = rowOf(s, y);
  const QSInt32 a = std::max<QSInt32>(x, f->left);
  // Summed in 64 bits so a large count cannot wrap before it is clipped to the right edge.
  const QSInt32 e = static_cast<QSInt32>(std::min<int64_t>(static_cast<int64_t>(x) + count, f->right));
  if (row == nullptr || a >= e) return;
  // Skips the source pixels clipped off on the left, so px matches frame pixel a.
  px += static_cast<int64_t>(a - x) * size;
  count = e - a;
  const QSInt32 xr = a - f->left;
  // For gray input all three offsets are 0, so the colour loops below read the same byte three
  // times and need no gray variant.
  const int r = size == 1 ? 0 : 1, g = size == 1 ? 0 : 2, b = size == 1 ? 0 : 3;
  const bool le = f->formatFlags & 1;
  if (f->colourKind == 1 && f->depth == 24) {
    uint8_t *p = row + 3 * static_cast<int64_t>(xr);
    const int first = le ? b : r, last = le ? r : b;
    for (QSInt32 i = 0; i < count; ++i, px += size, p += 3) p[0] = px[first], p[1] = px[g], p[2] = px[last];
  } else if (f->colourKind == 1 && f->depth == 32) {
    uint8_t *p = row + 4 * static_cast<int64_t>(xr);
    for (QSInt32 i = 0; i < count; ++i, px += size, p += 4) {
      if (le)
        p[0] = px[b], p[1] = px[g], p[2] = px[r], p[3] = 0;
      else
        p[0] = 0, p[1] = px[r], p[2] = px[g], p[3] = px[b];
    }
  } else if (f->colourKind == 1 && f->depth == 16) {
    uint8_t *p = row + 2 * static_cast<int64_t>(xr);
    for (QSInt32 i = 0; i < count; ++i, px += size, p += 2) {
      // Five bits per component with the top bit clear: 255, 128, 0 becomes 0x7E00.
      const QSUns32 v = ((px[r] >> 3) << 10) | ((px[g] >> 3) << 5) | (px[b] >> 3);
      p[le ? 0 : 1] = static_cast<uint8_t>(v), p[le ? 1 : 0] = static_cast<uint8_t>(v >> 8);
    }
  } else if (f->colourKind == 0 && f->depth == 8) {
    const uint8_t *q = s->quantTables;
    uint8_t *p = row + xr;
    if (size == 1)
      for (QSInt32 i = 0; i < count; ++i) p[i] = q[px[i]];
    else
      for (QSInt32 i = 0; i < count; ++i, px += size) p[i] = q[(77 * px[r] + 151 * px[g] + 28 * px[b]) >> 8];
  } else {
    // Dithered packed pixels: the threshold row once, the column phase
    // stepped, each pixel merged into its byte.
    const QSInt32 d = f->depth;
    const uint8_t top = static_cast<uint8_t>(maxLevel(d));
    // The matrix has 8 rows of 4 thresholds, anchored at y0; mod keeps the row in 0..7 even when y
    // lies above y0.
    const uint8_t *q = s->quantTables, *t = s->thresholds + 4 * mod(y - s->y0, 8);
    // Gray frames add x0 where the others subtract it, so the two cases cannot be merged: with
    // left 0, a 0 and x0 1, gray starts at column 1 and the others at column 3.
    int col = f->colourKind == 0 ? mod(xr + mod(s->x0 - f->left, 4), 4) : mod(a - s->x0, 4);
    // Three tables of 256 bytes lie end to end, for red, green and blue; the sum of their entries
    // indexes quantTables.
    const uint8_t *maps = f->colourKind == 0 ? nullptr : d == 4 ? DevChannelTable2() : DevChannelTable6();
    const int64_t bit = static_cast<int64_t>(xr) * d;
    uint8_t *p = row + (bit >> 3);
    int shift = 8 - d - static_cast<int>(bit & 7);
    for (QSInt32 i = 0; i < count; ++i, px += size) {
      const int tc = t[col];
      col = (col + 1) & 3;
      QSUns32 v;
      if (maps == nullptr) {
        const int gray = size == 1 ? px[0] : (77 * px[r] + 151 * px[g] + 28 * px[b]) >> 8;
        // Halving limits the level to 0..127, which leaves room in the index for the threshold.
        v = q[(gray >> 1) + tc];
      } else {
        v = q[maps[(px[r] >> 1) + tc] + maps[256 + (px[g] >> 1) + tc] + maps[512 + (px[b] >> 1) + tc]];
      }
      const uint8_t m = static_cast<uint8_t>(top << shift);
      *p = static_cast<uint8_t>((*p & ~m) | ((v << shift) & m));
      // At depth 4 the shift runs 4, 0, then drops below zero, which moves on to the high bits of
      // the next byte.
      if ((shift -= d) < 0) shift = 8 - d, ++p;
    }
  }
}

void MemDevCopyPixels(DevRecord *dev, QSInt32 x, QSInt32 count, QSInt32 fromY, QSInt32 toY) {
  MemDevState *s = st(dev);
  const DevFrame *f = s->frame;
  const uint8_t *from = rowOf(s, fromY);
  uint8_t *to = rowOf(s, toY);
  const QSInt32 a = std::max<QSInt32>(x, f->left);
  const QSInt32 e = static_cast<QSInt32>(std::min<int64_t>(static_cast<int64_t>(x) + count, f->right));
  // Packed depths are silently left uncopied, since pixel ends there need not fall on bytes.
  if (from == nullptr || to == nullptr || a >= e || (f->depth & 7) != 0) return;
  const int64_t bytes = f->depth / 8;
  // memmove, because fromY may equal toY and the ranges then coincide.
  std::memmove(to + (a - f->left) * bytes, from + (a - f->left) * bytes, static_cast<size_t>((e - a) * bytes));
}

namespace {

// Frame pixel xr of a row as R, G, B.
void readRGB(const DevFrame *f, const uint8_t *row, QSInt32 xr, int rgb[3]) {
  const QSUns32 v = getPixel(f, row, xr);
  if (f->colourKind == 0) {
    QSUns32 level = inverted(f) ? maxLevel(f->depth) - v : v;
    // Scales the level to 0..255: 5 at depth 4 gives 5 * 255 / 15 = 85.
    const int g = static_cast<int>(level * 255 / maxLevel(f->depth));
    rgb[0] = rgb[1] = rgb[2] = g;
  } else if (f->depth <= 8) {
    // An index beyond the palette reads entry 0, so at least one entry must exist. Entries are
    // four bytes with the colour in the last three.
    const uint8_t *e = f->palette + 4 * (v < static_cast<QSUns32>(f->paletteCount) ? v : 0);
    rgb[0] = e[1], rgb[1] = e[2], rgb[2] = e[3];
  } else if (f->depth == 16) {
    for (int k = 0; k < 3; ++k) {
      const int c = (v >> (10 - 5 * k)) & 31;
      // Repeating the high bits in the low ones makes 31 read as 255 instead of 248; 16 reads as
      // 132.
      rgb[k] = (c << 3) | (c >> 2);
    }
  } else {
    rgb[0] = (v >> 16) & 255, rgb[1] = (v >> 8) & 255, rgb[2] = v & 255;
  }
}

}  // namespace

void MemDevReadRGB(DevRecord *dev, QSInt32 x, QSInt32 y, int rgb[3]) {
  MemDevState *s = st(dev);
  const DevFrame *f = s->frame;
  uint8_t *row = rowOf(s, y);
  // Set before the clip test, so a pixel outside the frame reads as black.
  rgb[0] = rgb[1] = rgb[2] = 0;
  if (row == nullptr || x < f->left || x >= f->right) return;
  readRGB(f, row, x - f->left, rgb);
}

// Fills count * size bytes of out whatever the clipping, with zeros for pixels outside the frame.
void MemDevReadRow(DevRecord *dev, QSInt32 x, QSInt32 y, QSInt32 count, uint8_t *out, int size) {
  MemDevState *s = st(dev);
  const DevFrame *f = s->frame;
  const uint8_t *row = rowOf(s, y);
  for (QSInt32 i = 0; i < count; ++i, out += size) {
    const QSInt32 px = x + i;
    int rgb[3] = {0, 0, 0};
    if (row != nullptr && px >= f->left && px < f->right) {
      const QSInt32 xr = px - f->left;
      // Gives what readRGB would for this format, without the call through getPixel.
      if (f->colourKind == 1 && f->depth == 24) {
        const uint8_t *p = row + 3 * static_cast<int64_t>(xr);
        const bool le = f->formatFlags & 1;
        rgb[0] = p[le ? 2 : 0], rgb[1] = p[1], rgb[2] = p[le ? 0 : 2];
      } else {
        readRGB(f, row, xr, rgb);
      }
    }
    if (size == 1) {
      // On gray frames the three components are equal, so red alone carries the level.
      out[0] = static_cast<uint8_t>(rgb[0]);
    } else {
      out[0] = 0;
      for (int k = 0; k < 3; ++k) out[1 + k] = static_cast<uint8_t>(rgb[k]);
    }
  }
}
