// Baseline JPEG decoder: markers, entropy decoding with restarts, the
// inverse transform, upsampling and colour conversion, one row per step.
#include "jpeg_codec_priv.h"

#include <string.h>

#include "qs_error.h"

namespace {

// Turns a stream of JPEG markers and entropy data into pixel rows through a state machine that
// DCTDecodeStep drives. ReadMarkers collects tables and frame data in the codec record until a
// scan header arrives, DecodeMcuRow fills the component sample buffers for one MCU row, and
// ProduceRow drains them one output line at a time. After the last row the state goes back to
// marker reading, where EOI ends the image. Marker and entropy reading share one read-ahead
// buffer, and a marker met among entropy bytes is parked in pendingMarker for NextMarker to return
// first.
enum : int {
  kSOF0 = 0xC0,
  kSOF1 = 0xC1,
  kDHT = 0xC4,
  kRST0 = 0xD0,
  kRST7 = 0xD7,
  kSOI = 0xD8,
  kEOI = 0xD9,
  kSOS = 0xDA,
  kDQT = 0xDB,
  kDRI = 0xDD,
  kAPP0 = 0xE0,
  kAPP14 = 0xEE,
  kAPP15 = 0xEF,
  kCOM = 0xFE
};

// Dequantized coefficients and DC predictors beyond these can only come
// from damaged data; the bounds keep the arithmetic well inside its types.
constexpr int32_t kCoefLimit = 1 << 22;
constexpr int32_t kPredictorLimit = 1 << 20;

// Identifier of the colour-transform marker (APP14).
constexpr uint8_t kTransformMarkerId[5] = {0x41, 0x64, 0x6F, 0x62, 0x65};

// Next byte of the source, or -1 at its end.
int RefillSource(DCTCodecState *c) {
  // Without a block reader the read-ahead pointers stay equal, so SourceByte comes here for each
  // byte.
  if (!c->source.read) return c->source.getByte(c->source.context);
  if (c->sourceEnded) return -1;
  const QSInt32 n = c->source.read(c->source.context, c->inBuffer, (QSInt32)sizeof c->inBuffer);
  // A count above the buffer size is treated as the end too, which keeps inEnd inside the array.
  if (n <= 0 || n > (QSInt32)sizeof c->inBuffer) {
    c->sourceEnded = true;
    return -1;
  }
  // The first byte is handed back directly, so reading goes on from the second.
  c->inPos = c->inBuffer + 1;
  c->inEnd = c->inBuffer + n;
  return c->inBuffer[0];
}

inline int SourceByte(DCTCodecState *c) {
  if (c->inPos < c->inEnd) return *c->inPos++;
  return RefillSource(c);
}

int ReadByte(DCTCodecState *c) {
  const int b = SourceByte(c);
  // Inside markers the end of the source is an error; the entropy reader calls SourceByte itself
  // because there it only ends the bits.
  if (b < 0) DCTRaiseError();
  return b & 0xFF;
}

// Bytes of a marker segment; running past its length is the codec error.
struct Segment {
  DCTCodecState *codec;
  // Payload bytes not yet read; the two length bytes are already taken off.
  int32_t left;

  int Byte() {
    if (left <= 0) DCTRaiseError();
    left--;
    return ReadByte(codec);
  }
  int Word() {
    // Read in its own statement because the operands of | have no fixed evaluation order; bytes
    // 0x01 0x2C give 300.
    const int hi = Byte();
    return (hi << 8) | Byte();
  }
  // Drains what the segment's reader did not use, so that NextMarker starts right behind the
  // segment.
  void Skip() {
    while (left > 0) {
      left--;
      ReadByte(codec);
    }
  }
};

Segment OpenSegment(DCTCodecState *c) {
  const int hi = ReadByte(c);
  const int32_t length = (hi << 8) | ReadByte(c);
  // The length counts its own two bytes, so 2 is an empty segment and anything less would make
  // left negative.
  if (length < 2) DCTRaiseError();
  return Segment{c, length - 2};
}

int NextMarker(DCTCodecState *c) {
  // The entropy reader has already consumed this marker from the source, so it must come out
  // before any further byte.
  if (c->pendingMarker >= 0) {
    const int m = c->pendingMarker;
    c->pendingMarker = -1;
    return m;
  }
  for (;;) {
    int b = ReadByte(c);
    if (b != 0xFF) continue;
    // A marker may be preceded by extra 0xFF fill bytes: FF FF D8 returns 0xD8.
    do {
      b = ReadByte(c);
    } while (b == 0xFF);
    if (b != 0) return b;  // 0xFF 0x00 in junk is data, not a marker
  }
}

// ---- entropy data ----

int EntropyByteSlow(DCTCodecState *c, int b) {
  if (b < 0) {
    c->dataEnded = true;
    return -1;
  }
  // b is 0xFF
  do {
    b = SourceByte(c);
    if (b < 0) {
      c->dataEnded = true;
      return -1;
    }
  } while (b == 0xFF);
  // FF 00 is a stuffed data byte 0xFF, while FF D9 ends the bits and parks 0xD9. dataEnded then
  // stops further reading until ProcessRestart or a new scan clears it.
  if (b == 0) return 0xFF;
  c->pendingMarker = b & 0xFF;  // no more bits come from the source
  c->dataEnded = true;
  return -1;
}

// Tops the bit buffer up to at least 57 bits, or as far as the data go.
void FillBits(DCTCodecState *c) {
  // Plain bytes straight from the read-ahead block.
  while (c->bitsLeft <= 56 && !c->dataEnded) {
    // 0xFF takes the slow way since it may start a marker. With at most 56 bits held, eight more
    // still fit in 64; older used bits remain above bitsLeft, so readers must mask.
    if (c->inPos < c->inEnd && *c->inPos != 0xFF) {
      c->bits = (c->bits << 8) | *c->inPos++;
      c->bitsLeft += 8;
      continue;
    }
    int b = SourceByte(c);
    if (b < 0 || b == 0xFF) b = EntropyByteSlow(c, b);
    if (b < 0) return;
    c->bits = (c->bits << 8) | (uint32_t)(b & 0xFF);
    c->bitsLeft += 8;
  }
}

// The next 16 bits, padded with zeros when the data have ended.
inline uint32_t Peek16(DCTCodecState *c) {
  if (c->bitsLeft < 16) {
    FillBits(c);
    // Zero padding lets a short final code be looked up: the last three bits 101 give 0xA000.
    // SkipBits then rejects a code that needed the padding.
    if (c->bitsLeft < 16) return (uint32_t)(c->bits << (16 - c->bitsLeft)) & 0xFFFF;
  }
  return (uint32_t)(c->bits >> (c->bitsLeft - 16)) & 0xFFFF;
}

inline void SkipBits(DCTCodecState *c, int n) {
  if (n > c->bitsLeft) DCTRaiseError();  // the code runs past the data
  c->bitsLeft -= n;
}

inline int32_t GetBits(DCTCodecState *c, int n) {
  if (c->bitsLeft < n) {
    FillBits(c);
    if (c->bitsLeft < n) DCTRaiseError();
  }
  c->bitsLeft -= n;
  return (int32_t)((c->bits >> c->bitsLeft) & ((1u << n) - 1));
}

// Maps the s extra bits to a signed value: for s = 3, 4..7 stay as they are and 0..3 become
// -7..-4, so 2 gives 2 - 8 + 1 = -5. s must be at least 1, or the shift count is negative.
inline int32_t Extend(int32_t v, int s) { return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v; }

int DecodeHuffmanSlow(DCTCodecState *c, const DCTDecodeHuffman &t, uint32_t window) {
  for (int len = kDCTLookBits + 1; len <= 16; len++) {
    const int32_t code = (int32_t)(window >> (16 - len));
    // A length without codes has maxCode -1 and is passed over. Otherwise the offset turns the
    // code into a value index: first code 1008 at index 20 gives offset -988, so code 1010 selects
    // index 22.
    if (code <= t.maxCode[len]) {
      const int32_t index = t.valueOffset[len] + code;
      if (index < 0 || index >= t.count) DCTRaiseError();
      SkipBits(c, len);
      return t.values[index];
    }
  }
  DCTRaiseError();  // the window is above every code of the table
}

inline int DecodeHuffman(DCTCodecState *c, const DCTDecodeHuffman &t) {
  const uint32_t window = Peek16(c);
  const uint32_t look = window >> (16 - kDCTLookBits);
  // Length 0 means that the first nine bits do not settle the code, so the longer lengths are
  // tried on the same window.
  if (t.lookLength[look]) {
    SkipBits(c, t.lookLength[look]);
    return t.lookValue[look];
  }
  return DecodeHuffmanSlow(c, t, window);
}

inline int32_t Dequantize(int32_t value, int32_t multiplier) {
  // A predictor of up to 2^20 times a two-byte quantizer can reach about 2^36, hence the 64-bit
  // product before the clamp to 2^22.
  const int64_t v = (int64_t)value * multiplier;
  return v > kCoefLimit ? kCoefLimit : v < -kCoefLimit ? -kCoefLimit : (int32_t)v;
}

void DecodeBlock(DCTCodecState *c, DCTComponent &comp, uint8_t *out, int32_t stride) {
  int32_t *coef = c->blockCoef;  // all zero here
  const int32_t *dq = c->dequant[comp.quantTable];

  const int s = DecodeHuffman(c, c->dcHuff[comp.dcTable]);
  // The DC term is coded as a difference from the component's previous block; size 0 means no
  // change and carries no extra bits. The sum is clamped before it is stored, so damaged data
  // cannot make it grow from block to block.
  int32_t pred = comp.predictor + (s ? Extend(GetBits(c, s), s) : 0);
  if (pred > kPredictorLimit) pred = kPredictorLimit;
  if (pred < -kPredictorLimit) pred = -kPredictorLimit;
  comp.predictor = pred;
  coef[0] = Dequantize(pred, dq[0]);

  const DCTDecodeHuffman &ac = c->acHuff[comp.acTable];
  int last = 0;  // highest zigzag index written
  for (int k = 1; k < 64;) {
    const int rs = DecodeHuffman(c, ac);
    // The high four bits count zeros to skip and the low four give the size of the value: 0x23
    // skips two positions and reads three bits.
    const int run = rs >> 4, size = rs & 15;
    if (size == 0) {
      // With size 0, only a run of 15 goes on: 0xF0 stands for sixteen zeros, and other runs
      // finish the block.
      if (run != 15) break;  // end of block
      k += 16;
      continue;
    }
    // k is at most 63 here and run at most 15, so the index stays at or below 78, inside the 80
    // entries of the order table. Positions past the block map to 64 and their value is read but
    // dropped.
    k += run;
    const int32_t v = Extend(GetBits(c, size), size);
    const int pos = kDCTNaturalOrder[k];
    if (pos < 64) {
      coef[pos] = Dequantize(v, dq[pos]);
      last = k;
    }
    k++;
  }
  c->blocksDecoded++;
  DCTInverseTransformBlock(coef, out, stride, last);
  // Restores the all-zero state the next block relies on; clearing up to last is enough because k
  // only rises and nothing is stored beyond it.
  for (int k = 0; k <= last; k++) coef[kDCTNaturalOrder[k]] = 0;
}

void ProcessRestart(DCTCodecState *c) {
  // Bits left over are padding before the marker. Clearing dataEnded lets FillBits read again once
  // the marker has been taken.
  c->bitsLeft = 0;
  c->bits = 0;
  c->dataEnded = false;
  const int m = NextMarker(c);
  // Only the restart marker that comes next in the count may continue the scan.
  if (m < kRST0 || m > kRST7 || m - kRST0 != c->expectedRestart) DCTRaiseError();
  // The count wraps from 7 back to 0.
  c->expectedRestart = (int16_t)((c->expectedRestart + 1) & 7);
  // After a restart the DC differences start again from zero.
  DCTClearPredictors(c);
}

void DecodeMcuRow(DCTCodecState *c) {
  for (int32_t mcu = 0; mcu < c->mcusPerLine; mcu++) {
    if (c->restartInterval) {
      const int32_t was = c->mcusLeft--;
      // The check comes before the MCU is decoded, which is why the counter starts at the interval
      // plus one. With interval 4, MCUs 0 to 3 see 5, 4, 3, 2 and MCU 4 sees 1, so a marker is
      // read first; the reset to 4 puts the next one before MCU 8.
      if (was <= 1) {
        c->mcusLeft = c->restartInterval;
        ProcessRestart(c);
      }
    }
    for (int i = 0; i < c->scanComponents; i++) {
      DCTComponent &comp = c->comp[c->scanOrder[i]];
      for (int v = 0; v < c->mcuV[i]; v++)
        for (int h = 0; h < c->mcuH[i]; h++) {
          // Skips v block rows of eight lines, then the blocks to the left. With lineBytes 112,
          // mcuH 2, mcu 3, v 1 and h 1 the offset is 896 + 7 * 8 = 952.
          uint8_t *out = comp.samples + (size_t)v * 8 * comp.lineBytes + ((size_t)mcu * c->mcuH[i] + h) * 8;
          DecodeBlock(c, comp, out, comp.lineBytes);
        }
    }
  }
}

void BuildColorTables(DCTCodecState *c) {
  const int32_t half = 1 << 15;
  for (int i = 0; i < 256; i++) {
    const int32_t x = i - 128;
    c->crTable[i][0] = (91881 * x + half) >> 16;   // 1.40200
    // Both green parts stay in 16.16 and only the cbTable part carries the rounding half, so their
    // sum is rounded once, in ConvertYCbCr.
    c->crTable[i][1] = -46802 * x;                 // 0.71414
    c->cbTable[i][0] = (116130 * x + half) >> 16;  // 1.77200
    c->cbTable[i][1] = -22554 * x + half;          // 0.34414
  }
}

inline uint8_t Clamp255(int32_t v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

int ComponentLine(int line, int v, int maxV) {
  if (v == maxV) return line;
  if (v == 1) return 0;
  if (v == 2) return line / 2;
  return (line + 1) / 2;  // 3 of 4
}

inline void ConvertYCbCr(const DCTCodecState *c, int32_t y, int cb, int cr, uint8_t *p) {
  // The inputs are passed by value, so p may be the very pixel they came from, as in ProduceRow.
  p[0] = Clamp255(y + c->crTable[cr][0]);
  p[1] = Clamp255(y + ((c->cbTable[cb][1] + c->crTable[cr][1]) >> 16));
  p[2] = Clamp255(y + c->cbTable[cb][0]);
}

#if QS_JPEG_SSE2
// Sixteen pixels of YCbCr with the tables' arithmetic, exactly: each
// product of the tables is split into a multiple of 65536 and a 16-bit
// remainder that a pair multiply-add takes with the rounding term.
inline void ConvertYCbCr16(__m128i y, __m128i cb, __m128i cr, uint8_t *out) {
  const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128);
  // 91881 is 65536 + 26345, so red is y + xr plus the rounded remainder. The other factor, 16384,
  // meets the constant 2 to form the rounding term 32768, which does not fit a signed 16-bit lane
  // itself.
  const __m128i kR = _mm_set_epi16(16384, 26345, 16384, 26345, 16384, 26345, 16384, 26345);
  // 116130 is 2 * 65536 - 14942, which is why blue adds xb twice.
  const __m128i kB = _mm_set_epi16(16384, -14942, 16384, -14942, 16384, -14942, 16384, -14942);
  // -46802 is -65536 + 18734, which is why green subtracts xr. Both halves of each pair hold
  // chroma here, so half is added separately.
  const __m128i kG = _mm_set_epi16(18734, -22554, 18734, -22554, 18734, -22554, 18734, -22554);
  const __m128i two = _mm_set1_epi16(2), half = _mm_set1_epi32(32768);
  __m128i r8[2], g8[2], b8[2];
  for (int part = 0; part < 2; part++) {
    const __m128i y16 = part ? _mm_unpackhi_epi8(y, zero) : _mm_unpacklo_epi8(y, zero);
    const __m128i xb = _mm_sub_epi16(part ? _mm_unpackhi_epi8(cb, zero) : _mm_unpacklo_epi8(cb, zero), c128);
    const __m128i xr = _mm_sub_epi16(part ? _mm_unpackhi_epi8(cr, zero) : _mm_unpacklo_epi8(cr, zero), c128);
    const __m128i rt = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(xr, two), kR), 16),
                                       _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(xr, two), kR), 16));
    const __m128i bt = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(xb, two), kB), 16),
                                       _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(xb, two), kB), 16));
    const __m128i gt =
        _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(xb, xr), kG), half), 16),
                        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(xb, xr), kG), half), 16));
    r8[part] = _mm_add_epi16(_mm_add_epi16(y16, xr), rt);
    g8[part] = _mm_add_epi16(_mm_sub_epi16(y16, xr), gt);
    b8[part] = _mm_add_epi16(_mm_add_epi16(y16, _mm_add_epi16(xb, xb)), bt);
  }
  // The unsigned saturation of the pack does the work of Clamp255.
  const __m128i r = _mm_packus_epi16(r8[0], r8[1]), g = _mm_packus_epi16(g8[0], g8[1]);
  const __m128i b = _mm_packus_epi16(b8[0], b8[1]);
  // Four bytes per pixel (R G B and a byte the next pixel overwrites).
  const __m128i rgLo = _mm_unpacklo_epi8(r, g), rgHi = _mm_unpackhi_epi8(r, g);
  const __m128i bLo = _mm_unpacklo_epi8(b, zero), bHi = _mm_unpackhi_epi8(b, zero);
  alignas(16) uint8_t px[64];
  _mm_store_si128(reinterpret_cast<__m128i *>(px), _mm_unpacklo_epi16(rgLo, bLo));
  _mm_store_si128(reinterpret_cast<__m128i *>(px + 16), _mm_unpackhi_epi16(rgLo, bLo));
  _mm_store_si128(reinterpret_cast<__m128i *>(px + 32), _mm_unpacklo_epi16(rgHi, bHi));
  _mm_store_si128(reinterpret_cast<__m128i *>(px + 48), _mm_unpackhi_epi16(rgHi, bHi));
  // The copies must go upwards, since each spills one byte into the next pixel; the sixteenth
  // writes out[48], one byte beyond its 48.
  for (int i = 0; i < 16; i++) memcpy(out + 3 * i, px + 4 * i, 4);
}
#endif

// Three components, luminance at full width and chroma at full width
// (shift 0) or half width (shift 1): expansion and conversion in one pass.
// The row buffer has slack past its end for the last pixel's extra byte.
template <int kShift>
void RowYCbCr(const DCTCodecState *c, const uint8_t *y, const uint8_t *cb, const uint8_t *cr, uint8_t *row) {
  const int32_t width = c->width;
  int32_t x = 0;
#if QS_JPEG_SSE2
  for (; x + 16 <= width; x += 16) {
    __m128i vb, vr;
    if (kShift) {
      vb = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cb + (x >> 1)));
      vr = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cr + (x >> 1)));
      // Pairing the eight samples with themselves doubles each one: a b becomes a a b b, matching
      // cb[x >> 1] in the scalar loop.
      vb = _mm_unpacklo_epi8(vb, vb);
      vr = _mm_unpacklo_epi8(vr, vr);
    } else {
      vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cb + x));
      vr = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cr + x));
    }
    ConvertYCbCr16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(y + x)), vb, vr, row + 3 * x);
  }
#endif
  // Finishes the pixels that do not fill a group of sixteen, or the whole row without SSE2: width
  // 100 leaves four after six vector passes.
  for (; x < width; x++) ConvertYCbCr(c, y[x], cb[x >> kShift], cr[x >> kShift], row + 3 * x);
}

const uint8_t *ComponentRow(const DCTCodecState *c, int i) {
  const DCTComponent &comp = c->comp[c->scanOrder[i]];
  const int line = c->blockRow * c->mcuV[i] + ComponentLine(c->lineInGroup, c->mcuV[i], c->maxV);
  return comp.samples + (size_t)line * comp.lineBytes;
}

void ProduceRow(DCTCodecState *c) {
  const int n = c->scanComponents;
  const int32_t width = c->width;
  uint8_t *row = c->rowBuffer;
  // The fast path needs luminance at the full horizontal factor and both chroma components alike
  // at full or half. Vertical factors do not matter, since ComponentRow has already chosen the
  // line.
  if (n == 3 && c->colorTransform == DCTTransformYCbCr && c->mcuH[0] == c->maxH && c->mcuH[1] == c->mcuH[2] &&
      (c->mcuH[1] == c->maxH || 2 * c->mcuH[1] == c->maxH)) {
    if (c->mcuH[1] == c->maxH)
      RowYCbCr<0>(c, ComponentRow(c, 0), ComponentRow(c, 1), ComponentRow(c, 2), row);
    else
      RowYCbCr<1>(c, ComponentRow(c, 0), ComponentRow(c, 1), ComponentRow(c, 2), row);
    return;
  }
  for (int i = 0; i < n; i++) {
    const int h = c->mcuH[i];
    const uint8_t *src = ComponentRow(c, i);
    uint8_t *dst = row + i;
    if (h == c->maxH) {
      if (n == 1) {
        memcpy(dst, src, (size_t)width);
        continue;
      }
      for (int32_t x = 0; x < width; x++) dst[x * n] = src[x];
    } else if (c->maxH % h == 0) {
      const int r = c->maxH / h;
      for (int32_t x = 0; x < width; x++) dst[x * n] = src[x / r];
    } else if (c->maxH == 3) {  // two samples over three pixels
      for (int32_t x = 0; x < width; x++) {
        const uint8_t *p = src + (x / 3) * 2;
        const int m = x % 3;
        // Only factor 2 of 3 gets here, as 1 and 3 are handled above. Samples 10 and 20 become the
        // pixels 10, 15, 20.
        dst[x * n] = m == 0 ? p[0] : m == 2 ? p[1] : (uint8_t)((p[0] + p[1] + 1) >> 1);
      }
    } else {
      // What remains is 3 of 4: pixels 0..3 take samples 0, 0, 1, 2.
      for (int32_t x = 0; x < width; x++) dst[x * n] = src[(x * h) / c->maxH];
    }
  }
  if (c->colorTransform == DCTTransformYCbCr || c->colorTransform == DCTTransformYCCK) {
    const bool ycck = c->colorTransform == DCTTransformYCCK;
    for (int32_t x = 0; x < width; x++) {
      uint8_t *p = row + (size_t)x * n;
      ConvertYCbCr(c, p[0], p[1], p[2], p);
      if (ycck) {
        // In YCCK data the first three components decode to the complements of the inks, so they
        // are inverted; the fourth is left as read.
        p[0] = (uint8_t)(255 - p[0]);
        p[1] = (uint8_t)(255 - p[1]);
        p[2] = (uint8_t)(255 - p[2]);
      }
    }
  }
}

void ReadFrame(DCTCodecState *c, Segment &seg, bool extended) {
  // A second frame header is refused even after another SOI, which does not clear sawFrame.
  if (c->sawFrame) DCTRaiseError();
  if (extended) c->extendedSyntax = true;
  if (seg.Byte() != 8) DCTRaiseError();
  c->height = seg.Word();
  c->width = seg.Word();
  if (c->height == 0 || c->width == 0) DCTRaiseError();
  const int nf = seg.Byte();
  if (nf < 1 || nf > 4) DCTRaiseError();
  if (seg.left < 3 * nf) DCTRaiseError();
  for (int i = 0; i < nf; i++) {
    DCTComponent &comp = c->comp[i];
    comp.id = (int16_t)seg.Byte();
    const int hv = seg.Byte();
    // One byte holds both factors: 0x21 is h 2, v 1. Their range is checked in DCTSetupSampling,
    // and the table number in ReadScan.
    comp.h = (int16_t)(hv >> 4);
    comp.v = (int16_t)(hv & 15);
    comp.quantTable = (int16_t)seg.Byte();
  }
  seg.Skip();
  c->frameComponents = (int16_t)nf;
  c->sawFrame = 1;
}

void ReadQuantTables(DCTCodecState *c, Segment &seg, int32_t length) {
  while (seg.left > 0) {
    const int pqtq = seg.Byte();
    const int pq = pqtq >> 4, tq = pqtq & 15;
    if (tq > 3) DCTRaiseError();
    // Two-byte entries need extendedSyntax, which ReadFrame sets for SOF1.
    if (pq != 0 && !c->extendedSyntax) DCTRaiseError();
    for (int k = 0; k < 64; k++) {
      const int32_t q = pq == 0 ? seg.Byte() : seg.Word();
      if (q == 0) DCTRaiseError();
      c->quant[tq][k] = q;
    }
    // One bit per table number, tested by ReadScan before a component may use the table.
    c->quantDefined = (int16_t)(c->quantDefined | (1 << tq));
  }
  // The length is at least 2, so a nonzero value also tells ReadScan that such a segment was seen.
  c->dqtLength = length;
}

void ReadHuffmanTables(DCTCodecState *c, Segment &seg, int32_t length) {
  while (seg.left > 0) {
    const int tcth = seg.Byte();
    const bool dc = tcth < 16;
    const int number = tcth & 15;
    if ((tcth >> 4) > 1 || number > 3) DCTRaiseError();
    if (number > 1 && !c->extendedSyntax) DCTRaiseError();
    uint8_t counts[16];
    int32_t total = 0;
    for (int i = 0; i < 16; i++) {
      counts[i] = (uint8_t)seg.Byte();
      total += counts[i];
    }
    // The limits also protect values below: sixteen counts of 255 could otherwise ask for 4080
    // entries.
    if (total > (dc ? 12 : 162) || total > seg.left) DCTRaiseError();
    uint8_t values[256];
    for (int32_t i = 0; i < total; i++) values[i] = (uint8_t)seg.Byte();
    DCTBuildDecodeHuffman(c, counts, values, dc, dc ? &c->dcHuff[number] : &c->acHuff[number]);
  }
  c->dhtLength = length;
}

void ReadScan(DCTCodecState *c, Segment &seg) {
  if (!c->sawFrame || !c->dqtLength || !c->dhtLength) DCTRaiseError();
  // Rows are delivered from one scan only.
  if (c->scansSeen) DCTRaiseError();
  const int ns = seg.Byte();
  if (ns < 1 || ns > c->frameComponents) DCTRaiseError();
  int next = 0;
  for (int i = 0; i < ns; i++) {
    const int id = seg.Byte();
    const int sel = seg.Byte();
    int found = -1;
    for (int j = next; j < c->frameComponents; j++)
      if (c->comp[j].id == id) {
        found = j;
        break;
      }
    if (found < 0) DCTRaiseError();
    // Searching on from here forces scan components into frame order: with frame order 1, 2, 3 a
    // scan of 1, 3 passes and 3, 1 raises.
    next = found + 1;
    DCTComponent &comp = c->comp[found];
    comp.dcTable = (int16_t)(sel >> 4);
    comp.acTable = (int16_t)(sel & 15);
    if (comp.dcTable > 3 || comp.acTable > 3) DCTRaiseError();
    if (!c->dcHuff[comp.dcTable].defined || !c->acHuff[comp.acTable].defined) DCTRaiseError();
    if (comp.quantTable > 3 || !(c->quantDefined & (1 << comp.quantTable))) DCTRaiseError();
    c->scanOrder[i] = (int16_t)found;
  }
  seg.Byte();  // spectral selection and approximation: baseline values assumed
  seg.Byte();
  seg.Byte();
  seg.Skip();
  c->scanComponents = (int16_t)ns;
  c->scansSeen++;

  const int64_t rowBytes = (int64_t)ns * c->width;
  // With three components this limits the width to 10922 pixels.
  if (rowBytes > kDCTMaxRowBytes) DCTRaiseError();
  // Must precede DCTAllocBuffers, which sizes the sample buffers from the geometry set here.
  DCTSetupSampling(c);
  c->rowBytes = (int32_t)rowBytes;
  DCTAllocBuffers(c, c->rowBytes, false);
  for (int i = 0; i < ns; i++) {
    const int t = c->comp[c->scanOrder[i]].quantTable;
    DCTMakeDequantTable(c->quant[t], c->dequant[t]);
  }
  if (c->colorTransform != DCTTransformNone) BuildColorTables(c);
  DCTClearPredictors(c);
  c->rowsDone = 0;
  c->mcusLeft = c->restartInterval + 1;
  c->expectedRestart = 0;
  c->bits = 0;
  c->bitsLeft = 0;
  c->dataEnded = false;
  memset(c->blockCoef, 0, sizeof c->blockCoef);
  c->state = DCTStateDecoding;
}

// Reads markers until a scan starts (returns 0) or the image ends (1).
QSInt32 ReadMarkers(DCTCodecState *c) {
  // The image's rows are finished by now, so the row returned by the previous step is no longer
  // valid after this call.
  DCTFreeBuffers(c);
  for (;;) {
    const int m = NextMarker(c);
    if (c->state == DCTStateBeforeImage && m != kSOI) DCTRaiseError();
    if (m == kSOI) {
      c->state = DCTStateInImage;
      c->restartInterval = 0;
      c->expectedRestart = 0;
      continue;
    }
    if (m == kEOI) {
      c->state = DCTStateEnded;
      return 1;
    }
    if ((m >= kAPP0 && m <= kAPP15) || m == kCOM) {
      Segment seg = OpenSegment(c);
      // Twelve bytes are the five of the identifier, two of version, four of flags and one for the
      // transform.
      if (m == kAPP14 && seg.left >= 12) {
        bool match = true;
        for (uint8_t idByte : kTransformMarkerId)
          if (seg.Byte() != idByte) match = false;
        if (match) {
          c->transformMarkerVersion = (int16_t)seg.Word();
          const uint32_t hi = (uint32_t)seg.Word();
          c->transformMarkerFlags = (hi << 16) | (uint32_t)seg.Word();
          // Replaces the value held so far; DCTSetupSampling raises at the scan if it is not one
          // it knows.
          c->colorTransform = (int16_t)seg.Byte();
        }
      }
      seg.Skip();
      continue;
    }
    if (m == kSOF0 || m == kSOF1) {
      Segment seg = OpenSegment(c);
      ReadFrame(c, seg, m == kSOF1);
      continue;
    }
    if (m == kDQT) {
      Segment seg = OpenSegment(c);
      ReadQuantTables(c, seg, seg.left + 2);
      continue;
    }
    if (m == kDHT) {
      Segment seg = OpenSegment(c);
      ReadHuffmanTables(c, seg, seg.left + 2);
      continue;
    }
    if (m == kDRI) {
      Segment seg = OpenSegment(c);
      c->restartInterval = seg.Word();
      c->mcusLeft = c->restartInterval + 1;
      c->expectedRestart = 0;
      seg.Skip();
      continue;
    }
    if (m == kSOS) {
      Segment seg = OpenSegment(c);
      ReadScan(c, seg);
      return 0;
    }
    DCTRaiseError();  // progressive, lossless, arithmetic, DNL, stray RSTn, ...
  }
}

}  // namespace

void DCTDecoderInit(DCTCodecState *codec, DCTSource source) {
  codec->source = source;
  codec->encoder = false;
  codec->state = DCTStateBeforeImage;
  codec->colorTransform = DCTTransformNotGiven;
  // Must be set explicitly, because the zero of a cleared record would pass for a waiting marker
  // in NextMarker.
  codec->pendingMarker = -1;
}

QSInt32 DCTDecodeStep(DCTCodecState *c) {
  for (;;) {
    switch (c->state) {
      case DCTStateBeforeImage:
      case DCTStateInImage:
        if (ReadMarkers(c)) return 1;
        break;
      case DCTStateEnded: return 1;
      case DCTStateDecoding:
        DecodeMcuRow(c);
        c->blockRow = 0;
        c->lineInGroup = 0;
        c->state = DCTStateOutput;
        break;
      case DCTStateOutput:
        ProduceRow(c);
        if (++c->lineInGroup >= c->maxV) {
          c->lineInGroup = 0;
          // An MCU row yields 8 * maxV lines, 16 for maxV 2, before the next one is decoded.
          if (++c->blockRow >= 8) c->state = DCTStateDecoding;
        }
        // Comes last so that it overrides the switch to decoding. For height 20 and maxV 2 the
        // second MCU row gives four lines and the rest is padding. A missing EOI therefore raises
        // only on the step after the last row.
        if (++c->rowsDone >= c->height) c->state = DCTStateInImage;
        return 0;
      default: DCTRaiseError();
    }
  }
}
