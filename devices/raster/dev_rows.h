// Per-pixel row routines: sample fetchers stepping through a source image,
// packers that quantize intermediate pixels into device words, converters
// between the library's pixel orders and those of device-independent
// bitmaps.
//
// Intermediate pixels: one byte per pixel for gray; four bytes per pixel
// for colour, (0, R, G, B) in memory order. Packed device words hold pixels
// of 1, 2, 4 or 8 bits with the first pixel in the most significant bits and
// are stored most significant byte first, so memory holds the first pixel
// first. None of these checks bounds beyond what its arguments say: the
// caller has cut the run.
#ifndef DEV_ROWS_H
#define DEV_ROWS_H

#include "dev_fixed.h"

// Source movement per device pixel to the right.
typedef struct DevSampleStep {
  QSInt32 carryBytes;    // added when the x fraction passes 1.0
  QSInt32 rowBytes;      // added when the y fraction passes 1.0
  QSInt32 wholeBytes;    // added for every pixel
  QSInt32 wholeRows;     // added for every pixel
  QSUns32 fracX, fracY;  // 15-bit fractions
  QSFixed subPixelStep;  // added to the bit position for every pixel
} DevSampleStep;

// Where a run starts; the fetchers advance it.
typedef struct DevSamplePos {
  const uint8_t *addr;
  QSUns32 fx, fy;  // fractions in bits 16..30
  QSFixed bitPos;  // 16.16 position selecting the bit, pair or nibble
} DevSamplePos;

#ifdef __cplusplus
extern "C" {
#endif

// Fetchers: count output pixels into out.
// Packed 1-bit output after leadBits leading bit positions (those stay 0).
void DevFetchBitsInverted(const DevSampleStep *s, DevSamplePos *p, QSInt32 count, void *out, QSInt32 leadBits);
void DevFetchBytes(const DevSampleStep *s, DevSamplePos *p, QSInt32 count, uint8_t *out);
// Lookups: out gets the 32-bit table entry of each sample.
void DevFetch2Lookup(const DevSampleStep *s, DevSamplePos *p, QSInt32 count, QSUns32 *out, const QSUns32 *table);

// Packers for 1..8-bit pixels. `in` is the row of count intermediate bytes
// (levels) or count 4-byte pixels (indexed); with a threshold the row is
// dithered in place. Exactly count input pixels are read; the last output
// word is padded with zero bits. Writes (count + perWord - 1) >> log2 words.
void DevPackLevels(uint8_t *in, void *out, QSInt32 count, QSUns32 threshold, const uint8_t *levelMap, QSInt32 perWord,
                   QSInt32 log2PerWord, QSInt32 depth);
// channelMaps: red, green and blue maps of 256 bytes each, one after another.
void DevPackIndexed(const QSUns32 thresholds[4], const uint8_t *channelMaps, const uint8_t *indexMap, uint8_t *in,
                    void *out, QSInt32 count, QSInt32 perWord, QSInt32 log2PerWord, QSInt32 depth);

// Direct-colour packers from intermediate colour pixels.
void DevPack555(const uint8_t *in, uint8_t *out, QSInt32 count);         // low byte first
void DevPack555Swapped(const uint8_t *in, uint8_t *out, QSInt32 count);  // high byte first
void DevPackRGB24(const uint8_t *in, uint8_t *out, QSInt32 count);
void DevPackBGR24(const uint8_t *in, uint8_t *out, QSInt32 count);
void DevPack32Reversed(const uint8_t *in, uint8_t *out, QSInt32 count);  // B, G, R, 0

// Converters for device-independent bitmap rows; source and destination
// may be the same buffer. 16-bit pixels are little-endian.
void DevSwapRB24(const uint8_t *src, uint8_t *dst, QSInt32 count);
void DevReverse32(const uint8_t *src, uint8_t *dst, QSInt32 count);
void DevSwap16(const uint8_t *src, uint8_t *dst, QSInt32 count);
void Dev565To555(const uint8_t *src, uint8_t *dst, QSInt32 count);
void Dev555To565(const uint8_t *src, uint8_t *dst, QSInt32 count);
void DevWiden555To24(const uint8_t *src, uint8_t *dst, QSInt32 count);  // B, G, R
// 4-bit chunky rows into four bit planes per row (plane 0 = lowest bit).
void DevChunkyToPlanes(const uint8_t *src, uint8_t *out, QSInt32 rows, QSInt32 width, QSInt32 planeStride,
                       QSInt32 srcRowStep);

#ifdef __cplusplus
}
#endif

#endif
