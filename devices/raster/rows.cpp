// Per-pixel row routines: sample fetchers, packers and pixel-order converters.
#include "dev_rows.h"

#include <cstring>

namespace {

// The fractions sit in bits 16 to 30 of fx and fy, so bit 31 is free to catch the carry of a step.
// With fx 0x60000000 and fracX 0x4000 the sum is 0xA0000000: carryBytes joins the address and fx
// falls back to 0x20000000. This needs fracX and fracY below 0x8000.
inline void advance(const DevSampleStep *s, DevSamplePos *p) {
  p->fx += s->fracX << 16;
  p->fy += s->fracY << 16;
  const uint8_t *a = p->addr + s->wholeBytes + s->wholeRows;
  if (p->fx & 0x80000000u) {
    a += s->carryBytes;
    p->fx &= 0x7FFFFFFFu;
  }
  if (p->fy & 0x80000000u) {
    a += s->rowBytes;
    p->fy &= 0x7FFFFFFFu;
  }
  p->addr = a;
  // Added as unsigned so that wrapping is well defined. The bit position never carries into addr;
  // byte moves come from the whole and carry steps above.
  p->bitPos = static_cast<QSFixed>(static_cast<QSUns32>(p->bitPos) + static_cast<QSUns32>(s->subPixelStep));
}

inline unsigned bit1(const DevSamplePos *p) { return (*p->addr >> (7 - ((p->bitPos >> 16) & 7))) & 1; }
// The integer part of bitPos counts two-bit samples here, not bits. Position 5 gives 5 & 3 = 1, a
// shift of 4, and so bits 5 and 4 of the byte.
inline unsigned bits2(const DevSamplePos *p) { return (*p->addr >> (6 - 2 * ((p->bitPos >> 16) & 3))) & 3; }

inline void storeWord(uint8_t *out, QSUns32 w) {
  out[0] = static_cast<uint8_t>(w >> 24);
  out[1] = static_cast<uint8_t>(w >> 16);
  out[2] = static_cast<uint8_t>(w >> 8);
  out[3] = static_cast<uint8_t>(w);
}

void fetchBits(const DevSampleStep *s, DevSamplePos *p, QSInt32 count, void *out, QSInt32 lead, QSUns32 flip) {
  uint8_t *o = static_cast<uint8_t *>(out);
  QSUns32 word = 0;
  // Samples start lead bits into the first word, and the bits before them are written as zero, not
  // kept. With lead 3 and count 5, filled ends at 8 and the word is shifted left by 24, so the
  // samples land in bits 28 to 24.
  QSInt32 filled = lead & 31;
  for (QSInt32 i = 0; i < count; ++i) {
    word = (word << 1) | (bit1(p) ^ flip);
    advance(s, p);
    if (++filled == 32) {
      storeWord(o, word);
      o += 4;
      word = 0;
      filled = 0;
    }
  }
  // The test also keeps the shift below 32, which would be undefined, and avoids writing a word
  // beyond a row that ended exactly on a boundary.
  if (filled != 0) storeWord(o, word << (32 - filled));
}

// The table needs an entry for each value get can return, so four for bits2. The sample is read
// before advance moves the position.
template <typename Get>
void fetchLookup(const DevSampleStep *s, DevSamplePos *p, QSInt32 count, QSUns32 *out, const QSUns32 *table, Get get) {
  for (QSInt32 i = 0; i < count; ++i) {
    out[i] = table[get(p)];
    advance(s, p);
  }
}

// Gathers count levels of `depth` bits into big-endian words.
void gather(const uint8_t *levels, void *out, QSInt32 count, QSInt32 perWord, QSInt32 depth) {
  uint8_t *o = static_cast<uint8_t *>(out);
  for (QSInt32 i = 0; i < count; i += perWord) {
    QSUns32 w = 0;
    for (QSInt32 k = 0; k < perWord; ++k) {
      // Positions past count are filled with level 0, so output always comes in whole four-byte
      // words and out must have room for the rounded-up size.
      QSUns32 v = i + k < count ? levels[i + k] : 0;
      w = (w << depth) | (v & ((1u << depth) - 1));
    }
    // Left-justifies the levels. perWord * depth must lie between 1 and 32; depth 4 with perWord 6
    // leaves the low 8 bits zero.
    w <<= 32 - perWord * depth;
    storeWord(o, w);
    o += 4;
  }
}

// Halves the value and adds one of the four threshold bytes, chosen by pos & 3. For b = 200,
// threshold 0x40302010 and pos 5 the result is 100 + 0x20 = 132.
inline uint8_t dither(uint8_t b, QSUns32 threshold, QSInt32 pos) {
  unsigned v = (b >> 1) + ((threshold >> (8 * (pos & 3))) & 0xFF);
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

inline QSUns32 rd16(const uint8_t *p) { return p[0] | (p[1] << 8); }
inline void wr16(uint8_t *p, QSUns32 v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

void DevFetchBitsInverted(const DevSampleStep *s, DevSamplePos *p, QSInt32 count, void *out, QSInt32 leadBits) {
  fetchBits(s, p, count, out, leadBits, 1);
}
void DevFetchBytes(const DevSampleStep *s, DevSamplePos *p, QSInt32 count, uint8_t *out) {
  for (QSInt32 i = 0; i < count; ++i) {
    out[i] = *p->addr;
    advance(s, p);
  }
}
void DevFetch2Lookup(const DevSampleStep *s, DevSamplePos *p, QSInt32 count, QSUns32 *out, const QSUns32 *table) {
  fetchLookup(s, p, count, out, table, bits2);
}

void DevPackLevels(uint8_t *in, void *out, QSInt32 count, QSUns32 threshold, const uint8_t *levelMap, QSInt32 perWord,
                   QSInt32, QSInt32 depth) {
  for (QSInt32 i = 0; i < count; ++i) {
    // A zero threshold means no dithering; going through dither would still halve the value. The
    // levels replace the input bytes, so the caller's row is consumed.
    uint8_t b = threshold ? dither(in[i], threshold, i) : in[i];
    in[i] = levelMap[b];
  }
  gather(in, out, count, perWord, depth);
}

void DevPackIndexed(const QSUns32 thresholds[4], const uint8_t *channelMaps, const uint8_t *indexMap, uint8_t *in,
                    void *out, QSInt32 count, QSInt32 perWord, QSInt32, QSInt32 depth) {
  for (QSInt32 i = 0; i < count; ++i) {
    uint8_t *px = in + 4 * i;
    const QSUns32 k = thresholds[i & 3];
    unsigned sum = 0;
    // Each channel has its own 256-entry table, and the channel number picks the threshold byte,
    // so byte 0 of the threshold is not used. The three results add up to one index.
    for (int c = 1; c <= 3; ++c) sum += channelMaps[256 * (c - 1) + dither(px[c], k, c)];
    // The level is written into the pixel's first byte, which is unused.
    px[0] = indexMap[sum & 0xFF];
  }
  // Packs as gather does, but the levels lie four bytes apart in the pixel row.
  uint8_t *o = static_cast<uint8_t *>(out);
  for (QSInt32 i = 0; i < count; i += perWord) {
    QSUns32 w = 0;
    for (QSInt32 k = 0; k < perWord; ++k)
      w = (w << depth) | (i + k < count ? in[4 * (i + k)] & ((1u << depth) - 1) : 0);
    storeWord(o, w << (32 - perWord * depth));
    o += 4;
  }
}

// Stores the low byte first. Channels 255, 128, 8 become 31, 16, 1, that is 0x7E01, written as 01
// 7E; DevPack555Swapped writes 7E 01.
void DevPack555(const uint8_t *in, uint8_t *out, QSInt32 count) {
  for (QSInt32 i = 0; i < count; ++i, in += 4, out += 2)
    wr16(out, ((in[1] >> 3) << 10) | ((in[2] >> 3) << 5) | (in[3] >> 3));
}
void DevPack555Swapped(const uint8_t *in, uint8_t *out, QSInt32 count) {
  for (QSInt32 i = 0; i < count; ++i, in += 4, out += 2) {
    QSUns32 v = ((in[1] >> 3) << 10) | ((in[2] >> 3) << 5) | (in[3] >> 3);
    out[0] = static_cast<uint8_t>(v >> 8);
    out[1] = static_cast<uint8_t>(v);
  }
}
void DevPackRGB24(const uint8_t *in, uint8_t *out, QSInt32 count) {
  for (QSInt32 i = 0; i < count; ++i, in += 4, out += 3) out[0] = in[1], out[1] = in[2], out[2] = in[3];
}
void DevPackBGR24(const uint8_t *in, uint8_t *out, QSInt32 count) {
  for (QSInt32 i = 0; i < count; ++i, in += 4, out += 3) out[0] = in[3], out[1] = in[2], out[2] = in[1];
}
void DevPack32Reversed(const uint8_t *in, uint8_t *out, QSInt32 count) {
  for (QSInt32 i = 0; i < count; ++i, in += 4, out += 4) {
    // Read into locals first, so the row may be converted in place.
    const uint8_t r = in[1], g = in[2], b = in[3];
    out[0] = b, out[1] = g, out[2] = r, out[3] = 0;
  }
}

void DevSwapRB24(const uint8_t *src, uint8_t *dst, QSInt32 count) {
  for (QSInt32 i = 0; i < count; ++i, src += 3, dst += 3) {
    const uint8_t a = src[0], b = src[1], c = src[2];
    dst[0] = c, dst[1] = b, dst[2] = a;
  }
}
void DevReverse32(const uint8_t *src, uint8_t *dst, QSInt32 count) {
  for (QSInt32 i = 0; i < count; ++i, src += 4, dst += 4) {
    const uint8_t a = src[0], b = src[1], c = src[2], d = src[3];
    dst[0] = d, dst[1] = c, dst[2] = b, dst[3] = a;
  }
}
void DevSwap16(const uint8_t *src, uint8_t *dst, QSInt32 count) {
  for (QSInt32 i = 0; i < count; ++i, src += 2, dst += 2) {
    const uint8_t a = src[0], b = src[1];
    dst[0] = b, dst[1] = a;
  }
}
void Dev565To555(const uint8_t *src, uint8_t *dst, QSInt32 count) {
  for (QSInt32 i = 0; i < count; ++i) {
    const QSUns32 v = rd16(src + 2 * i);
    // The shift moves red and green into place and the mask drops green's lowest bit: green 33
    // becomes 16.
    wr16(dst + 2 * i, ((v >> 1) & 0x7FE0) | (v & 0x1F));
  }
}
void Dev555To565(const uint8_t *src, uint8_t *dst, QSInt32 count) {
  for (QSInt32 i = 0; i < count; ++i) {
    const QSUns32 v = rd16(src + 2 * i);
    // Green's low bit is repeated as the new sixth bit, so 31 widens to 63 and 0 stays 0. A set
    // bit 15 is shifted out and lost in wr16.
    wr16(dst + 2 * i, ((v >> 5) << 6) | (v & 0x3F));
  }
}
void DevWiden555To24(const uint8_t *src, uint8_t *dst, QSInt32 count) {
  // Backwards, so that widening in place never overwrites unread pixels.
  for (QSInt32 i = count - 1; i >= 0; --i) {
    const QSUns32 v = rd16(src + 2 * i);
    const QSUns32 r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    // Repeating the top three bits below the five maps 31 to 255 and 16 to 132, so full intensity
    // stays full.
    dst[3 * i] = static_cast<uint8_t>((b << 3) | (b >> 2));
    dst[3 * i + 1] = static_cast<uint8_t>((g << 3) | (g >> 2));
    dst[3 * i + 2] = static_cast<uint8_t>((r << 3) | (r >> 2));
  }
}
// The four planes of a row follow one another, planeStride apart, before the next row begins.
// Pixel 9 with value 5 sets bit 0x40 of byte 1 in planes 0 and 2.
void DevChunkyToPlanes(const uint8_t *src, uint8_t *out, QSInt32 rows, QSInt32 width, QSInt32 planeStride,
                       QSInt32 srcRowStep) {
  const QSInt32 planeBytes = (width + 7) / 8;
  for (QSInt32 r = 0; r < rows; ++r, src += srcRowStep, out += 4 * planeStride) {
    for (int plane = 0; plane < 4; ++plane) {
      uint8_t *o = out + plane * planeStride;
      // Cleared because the bits are only ORed in below. Bytes between planeBytes and planeStride
      // are left as they were.
      std::memset(o, 0, planeBytes);
      for (QSInt32 x = 0; x < width; ++x) {
        const unsigned px = (x & 1) ? (src[x >> 1] & 15) : (src[x >> 1] >> 4);
        if ((px >> plane) & 1) o[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  }
}
