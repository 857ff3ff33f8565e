// Pixel access in a memory device's frame format, shared by the memory
// device's source files. xr counts pixels from the frame's left.
#ifndef MEMDEV_PIXEL_H
#define MEMDEV_PIXEL_H

#include "memdev_priv.h"

// Turns frame bytes into pixel numbers and back, with row lookup and masked byte merging as the
// other steps. A caller takes a row from rowOf, tests it for null, clips x itself and passes the
// offset from the frame's left to getPixel or setPixel, which check no bounds. Both honour the
// frame's byte order, so 24 and 32 bit values are 0xRRGGBB either way.
static inline int mod(int v, int m) { return ((v % m) + m) % m; }
static inline MemDevState *st(DevRecord *d) { return static_cast<MemDevState *>(d->state); }

// Equal decode entries count as inverted; a null decode does not.
static inline bool inverted(const DevFrame *f) { return f->decode != nullptr && f->decode[0] >= f->decode[1]; }

// Depth 32 is split off because shifting a 32-bit one by 32 is undefined.
static inline QSUns32 maxLevel(QSInt32 depth) { return depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1; }

static inline QSUns32 getPixel(const DevFrame *f, const uint8_t *row, QSInt32 xr) {
  const QSInt32 d = f->depth;
  const bool le = f->formatFlags & 1;
  switch (d) {
    case 16: {
      const uint8_t *p = row + 2 * xr;
      return le ? (p[0] | (p[1] << 8)) : ((p[0] << 8) | p[1]);
    }
    case 24: {
      const uint8_t *p = row + 3 * xr;
      return le ? ((p[2] << 16) | (p[1] << 8) | p[0]) : ((p[0] << 16) | (p[1] << 8) | p[2]);
    }
    case 32: {
      const uint8_t *p = row + 4 * xr;
      return le ? ((p[2] << 16) | (p[1] << 8) | p[0]) : ((p[1] << 16) | (p[2] << 8) | p[3]);
    }
    default: {
      const QSInt32 bit = xr * d;
      // The leftmost pixel sits in the high bits: depth 2, xr 5 gives bit 10, so byte 1 shifted
      // right by 4.
      return (row[bit >> 3] >> (8 - d - (bit & 7))) & maxLevel(d);
    }
  }
}

static inline void setPixel(const DevFrame *f, uint8_t *row, QSInt32 xr, QSUns32 v) {
  const QSInt32 d = f->depth;
  const bool le = f->formatFlags & 1;
  switch (d) {
    case 16: {
      uint8_t *p = row + 2 * xr;
      if (le)
        p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8);
      else
        p[0] = static_cast<uint8_t>(v >> 8), p[1] = static_cast<uint8_t>(v);
      return;
    }
    case 24: {
      uint8_t *p = row + 3 * xr;
      const uint8_t r = static_cast<uint8_t>(v >> 16), g = static_cast<uint8_t>(v >> 8), b = static_cast<uint8_t>(v);
      if (le)
        p[0] = b, p[1] = g, p[2] = r;
      else
        p[0] = r, p[1] = g, p[2] = b;
      return;
    }
    case 32: {
      uint8_t *p = row + 4 * xr;
      const uint8_t r = static_cast<uint8_t>(v >> 16), g = static_cast<uint8_t>(v >> 8), b = static_cast<uint8_t>(v);
      if (le)
        p[0] = b, p[1] = g, p[2] = r, p[3] = 0;
      else
        p[0] = 0, p[1] = r, p[2] = g, p[3] = b;
      return;
    }
    default: {
      const QSInt32 bit = xr * d, shift = 8 - d - (bit & 7);
      const uint8_t m = static_cast<uint8_t>(maxLevel(d) << shift);
      // Only the bits under m change, so neighbours sharing the byte survive.
      row[bit >> 3] = static_cast<uint8_t>((row[bit >> 3] & ~m) | ((v << shift) & m));
      return;
    }
  }
}

// The row of device row y, or null outside the frame.
static inline uint8_t *rowOf(const MemDevState *s, QSInt32 y) {
  const DevFrame *f = s->frame;
  if (y < f->top || y >= f->bottom || s->base == nullptr) return nullptr;
  // Widened before multiplying, so a tall frame cannot overflow 32 bits.
  return s->base + static_cast<int64_t>(y - f->top) * s->rowBytes;
}

// Bits outside m are kept in both modes. With *at 0xF0, pat 0xAA and m 0x3C, replacing gives 0xE8
// and xor gives 0xD8.
static inline void mergeByte(uint8_t *at, uint8_t pat, uint8_t m, bool x) {
  *at = x ? static_cast<uint8_t>(*at ^ (pat & m)) : static_cast<uint8_t>((*at & ~m) | (pat & m));
}

#endif
