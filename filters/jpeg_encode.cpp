// Baseline JPEG encoder: built-in tables chosen by one quality factor,
// colour conversion, downsampling, edge filling and Huffman coding, one
// MCU row at a time.
#include "jpeg_codec_priv.h"

#include <string.h>

#include "qs_error.h"

namespace {

// ---- built-in tables (zigzag order; the rest of each table is `fill`) ----

struct ListedTable {
  // A view of one of the constant arrays below, not a copy. Read it through Entry, which keeps the
  // index inside `count`.
  const uint8_t *values;
  int count;
  uint8_t fill;
};

const uint8_t kLumNormal[] = {16, 11, 11, 11, 12, 11, 16, 12, 12, 16, 23, 15, 13, 15, 23, 27, 20, 16,
                              16, 20, 27, 31, 25, 25, 27, 25, 25, 31, 40, 31, 35, 34, 34, 35, 31, 40,
                              40, 47, 49, 52, 49, 47, 40, 63, 63, 68, 68, 63, 63, 92, 90, 90, 90, 92};
const uint8_t kLumLarge[] = {16, 11, 11, 17, 12, 17, 27, 16, 16, 27, 34, 26, 21, 26, 34, 42, 35,
                             34, 34, 35, 42, 56, 48, 48, 48, 48, 48, 56, 72, 59, 59, 59, 59, 59,
                             59, 72, 76, 72, 72, 72, 72, 72, 76, 88, 88, 88, 88, 88, 88};
const uint8_t kChromNormalFull[] = {17, 18, 18, 32, 29, 32, 60, 40, 40, 60, 88, 70, 58, 70, 88};
const uint8_t kChromNormalSub[] = {17, 15, 15, 17, 19, 17, 21, 18, 18, 21, 27, 22, 26, 22, 27, 34, 27, 29,
                                   29, 27, 34, 50, 34, 34, 37, 34, 34, 50, 64, 46, 40, 40, 40, 40, 46, 64,
                                   57, 61, 52, 52, 52, 61, 57, 70, 70, 64, 64, 70, 70, 88, 88, 84, 88, 88};
const uint8_t kChromLargeSub[] = {17, 17, 17, 22, 19, 22, 35, 22, 22, 35, 49,  35, 29, 35, 49, 64, 49, 39,
                                  39, 49, 64, 88, 64, 60, 48, 60, 64, 88, 103, 88, 80, 76, 76, 80, 88};
const uint8_t kChromLargeFull[] = {17, 22, 22, 48, 30, 48, 88, 48, 48, 88, 103, 88, 88, 88};
const uint8_t kSoftLum[] = {255, 120, 120, 112, 110, 112, 95, 68, 68, 95, 66, 47, 47, 47, 66, 39, 28, 28,
                            28,  28,  39,  34,  23,  23,  23, 23, 23, 34, 17, 12, 12, 12, 12, 12, 12, 17};
const uint8_t kSoftChrom[] = {255, 59, 59, 52, 38, 52, 34, 24, 24, 34, 20, 14, 14, 14, 20, 20, 14, 14,
                              14,  14, 20, 17, 12, 12, 12, 12, 12, 17, 17, 12, 12, 12, 12, 12, 12, 17};

// The count comes from the array's own length, so a table can be lengthened or shortened without
// touching any other number.
template <size_t N>
constexpr ListedTable Listed(const uint8_t (&v)[N], uint8_t fill) {
  return ListedTable{v, (int)N, fill};
}

// Zigzag index k runs from 0 to 63. kLumLarge lists 49 values, so k = 48 gives its last 88 and k =
// 49 gives the fill.
int Entry(const ListedTable &t, int k) { return k < t.count ? t.values[k] : t.fill; }

// counts[i] is the number of codes that are i + 1 bits long, and `values` lists the symbols in
// code order. Each used row's counts add up to 12, one for each DC size 0 to 11.
struct BuiltinDC {
  uint8_t counts[16];
  uint8_t values[12];
};

// Indexed by the built-in table number 2..7.
const BuiltinDC kBuiltinDC[8] = {
    {},
    {},
    {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11}},
    {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {{0, 0, 7, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {4, 5, 3, 2, 6, 1, 0, 7, 8, 9, 10, 11}},
    {{0, 2, 2, 3, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {{0, 0, 6, 2, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {7, 8, 6, 5, 4, 9, 3, 10, 2, 1, 0, 11}},
    {{0, 0, 6, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {6, 5, 4, 3, 7, 2, 8, 1, 9, 0, 10, 11}},
};

// Each used row must add up to the number of symbols DCTBuiltinACValues returns for it: 114 for
// table 2, 111 for table 3 and 162 for tables 4 to 7. BuildEncodeHuffman walks the values by this
// sum.
const uint8_t kBuiltinACCounts[8][16] = {
    {},
    {},
    {0, 1, 4, 1, 3, 2, 4, 2, 5, 7, 6, 8, 5, 3, 12, 51},
    {0, 2, 2, 1, 2, 4, 4, 3, 4, 5, 6, 7, 7, 6, 5, 53},
    {0, 2, 1, 3, 3, 2, 4, 2, 6, 7, 3, 4, 2, 6, 2, 115},
    {0, 2, 2, 1, 2, 3, 5, 5, 4, 5, 6, 4, 8, 3, 3, 109},
    {0, 2, 1, 2, 5, 2, 3, 4, 6, 6, 5, 5, 1, 3, 6, 111},
    {0, 1, 3, 2, 3, 4, 7, 6, 3, 4, 3, 6, 7, 7, 1, 105},
};

}  // namespace

// Symbols of built-in AC table `number`, likeliest first. Tables 4 to 7 hold
// every baseline symbol; table 2 leaves out sizes 8 to 10, table 3 also
// size 7 after runs of 13 to 15: their qualities never need those.
QSInt32 DCTBuiltinACValues(int number, uint8_t values[162]) {
  struct Item {
    // Lower means likelier, hence a shorter code. The cost is 10 per size bit and 9 per skipped
    // zero, so the order starts 0x01 (10), 0x11 (19), 0x02 (20), 0x00 (25), 0x21 (28).
    int score;  // tenths
    uint8_t symbol;
  } items[162];
  int n = 0;
  items[n++] = Item{25, 0x00};
  items[n++] = Item{85, 0xF0};
  for (int run = 0; run < 16; run++)
    for (int size = 1; size <= 10; size++) {
      if (number == 2 && size > 7) continue;
      if (number == 3 && (size > 7 || (size == 7 && run >= 13))) continue;
      items[n++] = Item{size * 10 + run * 9, (uint8_t)(run << 4 | size)};
    }
  // Stable insertion sort keeps the order deterministic.
  for (int i = 1; i < n; i++) {
    Item t = items[i];
    int j = i - 1;
    // The strict comparison leaves equal scores in insertion order. 0xF0 and 0x54 both score 85,
    // and 0xF0 stays first because it was added first. The header and the encoder tables come from
    // separate calls, so they rely on getting the same order.
    while (j >= 0 && items[j].score > t.score) {
      items[j + 1] = items[j];
      j--;
    }
    items[j + 1] = t;
  }
  for (int i = 0; i < n; i++) values[i] = items[i].symbol;
  return n;
}

const uint8_t *DCTBuiltinACCounts(int number) { return kBuiltinACCounts[number]; }
const uint8_t *DCTBuiltinDCCounts(int number) { return kBuiltinDC[number].counts; }

namespace {

// ---- output ----

void FlushOutput(DCTCodecState *c) {
  if (c->outCount == 0) return;
  const QSInt32 n = c->outCount;
  // Reset before the sink is called, so the buffer already counts as empty if the write comes up
  // short and an error is raised.
  c->outCount = 0;
  if (c->sink.write(c->sink.context, c->outBuffer, n) != n) DCTRaiseError();
}

// Writes the byte as it is. Markers and header fields go through here directly; entropy-coded data
// must go through PutBits, which adds the stuffing.
inline void PutByte(DCTCodecState *c, int b) {
  if (c->outCount >= (int32_t)sizeof c->outBuffer) FlushOutput(c);
  c->outBuffer[c->outCount++] = (uint8_t)b;
}

void PutWord(DCTCodecState *c, int w) {
  PutByte(c, (w >> 8) & 0xFF);
  PutByte(c, w & 0xFF);
}

// Appends the low `count` bits, highest first. Fewer than 8 bits are pending between calls, so a
// 16-bit code makes at most 23 live bits. Older bits above bitCount may remain in the buffer and
// are masked off on output.
void PutBits(DCTCodecState *c, uint32_t bits, int count) {
  if (count == 0) return;
  c->bitBuffer = (c->bitBuffer << count) | (bits & ((1u << count) - 1));
  c->bitCount += count;
  while (c->bitCount >= 8) {
    c->bitCount -= 8;
    const int b = (int)((c->bitBuffer >> c->bitCount) & 0xFF);
    PutByte(c, b);
    // Inside coded data a 0xFF must be followed by a zero byte, or a decoder would take it for the
    // start of a marker.
    if (b == 0xFF) PutByte(c, 0);
  }
}

void PadBits(DCTCodecState *c) {
  // Fills the last byte with one bits, as JPEG requires before a marker. With 3 bits pending, 5
  // ones are added; with none pending, nothing is written.
  if (c->bitCount > 0) PutBits(c, 0x7F, 8 - c->bitCount);
  c->bitBuffer = 0;
  c->bitCount = 0;
}

void PutSymbol(DCTCodecState *c, const DCTEncodeHuffman &t, int symbol) {
  // BuildEncodeHuffman leaves length 0 for symbols that have no code, so this catches a
  // coefficient size the chosen table leaves out.
  if (t.length[symbol] == 0) DCTRaiseError();  // not in the built-in table
  PutBits(c, t.code[symbol], t.length[symbol]);
}

// Number of bits in the magnitude: 0 gives 0, 5 and -5 give 3, 1023 gives 10. A DC difference
// reaches at most 2046, which gives 11, the last symbol in the DC tables.
int Category(int32_t v) {
  if (v < 0) v = -v;
  int n = 0;
  while (v) {
    n++;
    v >>= 1;
  }
  return n;
}

void PutValue(DCTCodecState *c, int32_t v, int size) {
  if (size == 0) return;
  // Negative values are sent as v - 1 cut to `size` bits, so their first bit is 0. With size 2, 3
  // is sent as 11 and -3 becomes -4, sent as 00. PutBits does the cutting.
  PutBits(c, (uint32_t)(v < 0 ? v - 1 : v), size);
}

// Turns codes listed in code order into a table indexed by symbol. `values` must hold as many
// entries as the counts add up to.
void BuildEncodeHuffman(DCTCodecState *c, const uint8_t counts[16], const uint8_t *values, QSInt32 limit,
                        DCTEncodeHuffman *t) {
  uint8_t lengths[256];
  uint16_t codes[256];
  DCTBuildHuffmanCodes(c, counts, lengths, codes, limit);
  int total = 0;
  for (int i = 0; i < 16; i++) total += counts[i];
  // Clearing first gives every symbol without a code the length 0 that PutSymbol tests for.
  memset(t, 0, sizeof *t);
  for (int i = 0; i < total; i++) {
    t->code[values[i]] = codes[i];
    t->length[values[i]] = lengths[i];
  }
}

// ---- header ----

void WriteHeader(DCTCodecState *c) {
  const int n = c->frameComponents;
  PutWord(c, 0xFFD8);
  // The colour-transform marker.
  PutWord(c, 0xFFEE);
  // Segment lengths in this header count their own two bytes but not the marker: here 2 + 5 + 2 +
  // 4 + 1 = 14.
  PutWord(c, 14);
  for (uint8_t b : {0x41, 0x64, 0x6F, 0x62, 0x65}) PutByte(c, b);
  PutWord(c, 100);
  for (uint8_t b : {0x80, 0x00, 0x00, 0x00}) PutByte(c, b);
  PutByte(c, c->colorTransform);

  PutWord(c, 0xFFDB);
  PutWord(c, 2 + 65 * c->quantTables);
  for (int t = 0; t < c->quantTables; t++) {
    PutByte(c, t);
    // The table written is the one EncodeBlock divides by, not the nominal one, so that decoders
    // multiply by the same steps. Both are already in the zigzag order the segment needs.
    for (int k = 0; k < 64; k++) PutByte(c, c->writtenQuant[t][k]);
  }

  PutWord(c, 0xFFC0);
  PutWord(c, 8 + 3 * n);
  PutByte(c, 8);
  PutWord(c, c->height);
  PutWord(c, c->width);
  PutByte(c, n);
  for (int i = 0; i < n; i++) {
    // Component numbers run from 1 and must match those repeated in the scan header below.
    PutByte(c, i + 1);
    PutByte(c, c->comp[i].h * 16 + c->comp[i].v);
    PutByte(c, c->comp[i].quantTable);
  }

  uint8_t acValues[2][162];
  int acCount[2] = {0, 0};
  int length = 2;
  for (int t = 0; t < c->huffTables; t++) {
    // The symbols are built before anything of this segment is written, because its length comes
    // first and depends on how many there are.
    acCount[t] = DCTBuiltinACValues(c->acSet + t, acValues[t]);
    // For each table number: a DC part of 1 + 16 + 12 bytes and an AC part of 1 + 16 bytes plus
    // the symbols. Two tables of 162 symbols give 2 + 2 * 208 = 418.
    length += 17 + 12 + 17 + acCount[t];
  }
  PutWord(c, 0xFFC4);
  PutWord(c, length);
  for (int t = 0; t < c->huffTables; t++) {
    const BuiltinDC &dc = kBuiltinDC[c->dcSet + t];
    PutByte(c, t);
    for (uint8_t x : dc.counts) PutByte(c, x);
    for (uint8_t x : dc.values) PutByte(c, x);
  }
  for (int t = 0; t < c->huffTables; t++) {
    // The upper half of this byte is the table class: 1 for AC, against 0 for the DC tables above.
    PutByte(c, 16 + t);
    for (uint8_t x : kBuiltinACCounts[c->acSet + t]) PutByte(c, x);
    for (int i = 0; i < acCount[t]; i++) PutByte(c, acValues[t][i]);
  }

  PutWord(c, 0xFFDD);
  PutWord(c, 4);
  PutWord(c, c->restartInterval);

  PutWord(c, 0xFFDA);
  PutWord(c, 6 + 2 * n);
  PutByte(c, n);
  for (int i = 0; i < n; i++) {
    PutByte(c, i + 1);
    PutByte(c, c->comp[i].dcTable * 16 + c->comp[i].acTable);
  }
  // These three bytes are fixed for baseline: coefficients 0 to 63 in one scan, with no successive
  // approximation.
  PutByte(c, 0);
  PutByte(c, 63);
  PutByte(c, 0);
}

// ---- blocks ----

// Rounds a coefficient with 8 fraction bits divided by q, halves away from zero.
int32_t Quantize(int32_t f8, int32_t q) {
  const int32_t d = q * 256;
  const int32_t v = f8 >= 0 ? (f8 + d / 2) / d : -((-f8 + d / 2) / d);
  return v > 1023 ? 1023 : v < -1023 ? -1023 : v;
}

void EncodeBlock(DCTCodecState *c, DCTComponent &comp, const uint8_t *in, bool outside) {
  const DCTEncodeHuffman &dc = c->dcEnc[comp.dcTable];
  const DCTEncodeHuffman &ac = c->acEnc[comp.acTable];
  // A DC difference of 0 leaves the predictor as it was, so the block repeats the previous DC
  // level at the cost of two symbols. Its samples are not read.
  if (outside) {  // right of the image: keep the DC, no AC
    PutSymbol(c, dc, 0);
    PutSymbol(c, ac, 0x00);
    return;
  }
  int32_t raw[64];
  DCTForwardTransform(in, comp.lineBytes, raw);
  int32_t f8[64];
  for (int k = 0; k < 64; k++) {
    const int pos = kDCTNaturalOrder[k];
    // raw and fdctScale are in natural order, f8 in zigzag order like the quantizer tables. The
    // product is taken in 64 bits, and the rounded shift leaves the 8 fraction bits Quantize
    // expects.
    f8[k] = (int32_t)(((int64_t)raw[pos] * c->fdctScale[pos] + (1 << 15)) >> 16);
  }
  const uint8_t *written = c->writtenQuant[comp.quantTable];
  const uint8_t *nominal = c->nominalQuant[comp.quantTable];

  const int32_t dcValue = Quantize(f8[0], written[0]);
  // DC is coded as the change from the component's previous block, so blocks must be coded in
  // exactly the order a decoder reads them.
  const int32_t diff = dcValue - comp.predictor;
  comp.predictor = dcValue;
  const int dcSize = Category(diff);
  PutSymbol(c, dc, dcSize);
  PutValue(c, diff, dcSize);

  // Coefficients smaller than a full nominal step are dropped rather than rounded: with a step of
  // 16, f8 from -4096 to 4095 counts as zero. Since the written step is never above the nominal
  // one, whatever survives quantizes to at least 1 in magnitude. A size of 0 would turn the symbol
  // into an end of block or a run marker.
  auto isZero = [&](int k) {
    const int32_t lim = nominal[k] * 256;
    return f8[k] >= -lim && f8[k] < lim;
  };
  // Looks backwards for the last coefficient worth coding, so the loop below can stop there.
  // Positions 1 to 6 are left for that loop to test in any case.
  int end = 6;
  for (int k = 63; k >= 7; k--)
    if (!isZero(k)) {
      end = k;
      break;
    }
  int run = 0;
  int lastCoded = 0;
  for (int k = 1; k <= end; k++) {
    if (isZero(k)) {
      run++;
      continue;
    }
    const int32_t v = Quantize(f8[k], written[k]);
    // A symbol can hold a run of at most 15, so each 0xF0 stands for 16 zeros. A run of 35 becomes
    // two of them and a remaining run of 3. They are sent only once a nonzero coefficient follows;
    // trailing zeros are covered by the end-of-block symbol.
    while (run > 15) {
      PutSymbol(c, ac, 0xF0);
      run -= 16;
    }
    const int size = Category(v);
    PutSymbol(c, ac, (run << 4) | size);
    PutValue(c, v, size);
    run = 0;
    lastCoded = k;
  }
  // When position 63 itself was coded the block is full, and an end-of-block symbol would be read
  // as part of the next block.
  if (lastCoded != 63) PutSymbol(c, ac, 0x00);
}

void EncodeMcuRow(DCTCodecState *c) {
  for (int32_t mcu = 0; mcu < c->mcusPerLine; mcu++) {
    // Tested before an MCU is coded, so no restart marker appears ahead of the first MCU or after
    // the last one.
    if (c->mcusCoded > 0 && c->restartInterval && c->mcusCoded % c->restartInterval == 0) {
      // The marker has to start on a byte boundary and goes through PutByte so that its 0xFF is
      // not stuffed. Decoders reset their DC predictors here, so the encoder must do the same.
      PadBits(c);
      PutByte(c, 0xFF);
      PutByte(c, 0xD0 + c->expectedRestart);
      c->expectedRestart = (int16_t)((c->expectedRestart + 1) & 7);
      DCTClearPredictors(c);
    }
    for (int i = 0; i < c->scanComponents; i++) {
      DCTComponent &comp = c->comp[i];
      for (int v = 0; v < c->mcuV[i]; v++)
        for (int h = 0; h < c->mcuH[i]; h++) {
          // With two blocks across per MCU, mcu 3 and h 1 give column (3 * 2 + 1) * 8 = 56. A
          // block starting at or beyond the component's width has no image samples and is coded as
          // outside.
          const int32_t x0 = (mcu * c->mcuH[i] + h) * 8;
          const uint8_t *in = comp.samples + (size_t)v * 8 * comp.lineBytes + x0;
          EncodeBlock(c, comp, in, x0 >= comp.width);
        }
    }
    c->mcusCoded++;
  }
}

// ---- sample preparation ----

constexpr uint8_t kMirror[8] = {0, 0, 1, 0, 3, 2, 1, 0};

// Rounds 16.16 to a byte. The clamp is needed: pure blue gives a second component of 127.5 + 128 =
// 255.5, which rounds to 256.
inline uint8_t Round16(int32_t v) {
  v = (v + 0x8000) >> 16;
  return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Converts one input row to components at full width (16.16) in c->wide.
void ConvertRow(DCTCodecState *c, const uint8_t *row) {
  const int n = c->frameComponents;
  const int32_t width = c->width;
  // Each component has its own line in c->wide with two spare entries. The first receives a copy
  // of the last pixel, which pairwise averaging reads when the width is odd.
  const int32_t stride = width + 2;
  int32_t *w = c->wide;
  for (int32_t x = 0; x < width; x++) {
    const uint8_t *p = row + (size_t)x * n;
    if (c->colorTransform == DCTTransformNone) {
      for (int i = 0; i < n; i++) w[i * stride + x] = (int32_t)p[i] << 16;
      continue;
    }
    int32_t r = p[0], g = p[1], b = p[2];
    // CMY is inverted to RGB before the conversion, while the fourth component passes through
    // unchanged.
    if (c->colorTransform == DCTTransformYCCK) {
      r = 255 - r;
      g = 255 - g;
      b = 255 - b;
      w[3 * stride + x] = (int32_t)p[3] << 16;
    }
    // The first row of weights adds up to 65536, so white stays 255. The other two add up to 0, so
    // any grey gives exactly 128.
    w[x] = 19595 * r + 38470 * g + 7471 * b;
    w[stride + x] = -11059 * r - 21709 * g + 32768 * b + (128 << 16);
    w[2 * stride + x] = 32768 * r - 27439 * g - 5329 * b + (128 << 16);
  }
  // The last pixel repeats past the end of the row.
  for (int i = 0; i < n; i++) w[i * stride + width] = w[i * stride + width - 1];
}

void DownsampleLine(DCTCodecState *c, int i, uint8_t *out) {
  const DCTComponent &comp = c->comp[i];
  const int32_t *w = c->wide + (size_t)i * (c->width + 2);
  const int h = c->mcuH[i], maxH = c->maxH;
  if (h == maxH) {
    for (int32_t x = 0; x < comp.width; x++) out[x] = Round16(w[x]);
  } else if (maxH == 2) {
    for (int32_t x = 0; x < comp.width; x++) {
      // Averages two 16.16 samples in one shift: adding 0x10000 is half of the 1 << 17 divisor.
      // Samples 10 and 13 give 24 << 16, which shifts down to 12.
      const int64_t s = (int64_t)w[2 * x] + w[2 * x + 1] + 0x10000;
      const int64_t v = s >> 17;
      out[x] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  } else {
    for (int32_t x = 0; x < comp.width; x++) {
      // Other ratios pick a single source pixel without averaging. With maxH 3 and h 2, outputs 0,
      // 1, 2, 3 read pixels 0, 1, 3, 4.
      int32_t src = (x * maxH) / h;
      if (src >= c->width) src = c->width - 1;
      out[x] = Round16(w[src]);
    }
  }
  const int m = comp.width % 8;
  if (m) {
    uint8_t *block = out + (comp.width - m);
    // Completes the last block by mirroring: with m = 5, columns 5, 6, 7 copy 2, 1, 0. For small m
    // a source may itself be a filled column, which works because each source lies before its
    // target and p goes upwards.
    for (int p = m; p < 8; p++) block[p] = block[kMirror[p]];
  }
}

// Reduces the maxV full-height lines collected in comp.group to this component's v lines in
// comp.samples. It is only for components with v below maxV; the others are already in place, see
// GroupLine.
void DownsampleVertical(DCTCodecState *c, int i, int group) {
  DCTComponent &comp = c->comp[i];
  const int v = c->mcuV[i], maxV = c->maxV;
  const int32_t lb = comp.lineBytes;
  const uint8_t *a = comp.group, *b = a + lb, *cc = b + lb, *d = cc + lb;
  uint8_t *out = comp.samples + (size_t)group * v * lb;
  for (int32_t x = 0; x < lb; x++) {
    if (maxV == 2) {
      out[x] = (uint8_t)((a[x] + b[x] + 1) >> 1);
    } else if (maxV == 3) {
      if (v == 1) {
        out[x] = (uint8_t)((a[x] + 2 * b[x] + cc[x] + 2) >> 2);
      } else {
        // Three lines become two, each weighted 3 to 1 towards its outer line: 100 and 104 give
        // (300 + 104 + 2) >> 2 = 101.
        out[x] = (uint8_t)((3 * a[x] + b[x] + 2) >> 2);
        out[lb + x] = (uint8_t)((b[x] + 3 * cc[x] + 2) >> 2);
      }
    } else {  // maxV 4
      if (v == 1) {
        out[x] = (uint8_t)((a[x] + b[x] + cc[x] + d[x] + 2) >> 2);
      } else if (v == 2) {
        out[x] = (uint8_t)((a[x] + b[x] + 1) >> 1);
        out[lb + x] = (uint8_t)((cc[x] + d[x] + 1) >> 1);
      } else {
        // Four lines become three: the outer two are copied and the middle two averaged.
        out[x] = a[x];
        out[lb + x] = (uint8_t)((b[x] + cc[x] + 1) >> 1);
        out[2 * lb + x] = d[x];
      }
    }
  }
}

uint8_t *GroupLine(DCTCodecState *c, int i, int group, int line) {
  DCTComponent &comp = c->comp[i];
  if (c->mcuV[i] == c->maxV) return comp.samples + ((size_t)group * c->maxV + line) * comp.lineBytes;
  return comp.group + (size_t)line * comp.lineBytes;
}

// After the last row: fill the rest of each component's last block row by
// mirroring and clear whole block rows below the image.
void FillBelowImage(DCTCodecState *c, int groupsDone) {
  for (int i = 0; i < c->scanComponents; i++) {
    DCTComponent &comp = c->comp[i];
    const int32_t lb = comp.lineBytes;
    const int valid = groupsDone * c->mcuV[i];
    const int total = 8 * c->mcuV[i];
    const int m = valid % 8;
    int next = valid;
    if (m) {
      uint8_t *block = comp.samples + (size_t)(valid - m) * lb;
      for (int p = m; p < 8; p++) memcpy(block + (size_t)p * lb, block + (size_t)kMirror[p] * lb, lb);
      next = valid - m + 8;
    }
    if (next < total) memset(comp.samples + (size_t)next * lb, 0, (size_t)(total - next) * lb);
  }
}

void FinishImage(DCTCodecState *c) {
  PadBits(c);
  PutWord(c, 0xFFD9);
  FlushOutput(c);
  // The row buffer stays: it is the filter's buffer until close.
  uint8_t *row = c->rowBuffer;
  // Detached so that DCTFreeBuffers does not release it, then put back.
  c->rowBuffer = nullptr;
  DCTFreeBuffers(c);
  c->rowBuffer = row;
  c->finished = true;
}

}  // namespace

void DCTEncoderInit(DCTCodecState *c, const DCTParams *params, DCTSink sink) {
  c->encoder = true;
  c->sink = sink;
  QSFixed q = params->qFactor;
  if (q < 0) q = 0;
  // The factor is 16.16 fixed point, where 0x10000 leaves the base tables unscaled. Larger values
  // mean coarser steps; the limits are about 0.097 and 1.4.
  if (q < 6334) q = 6334;
  if (q > 91750) q = 91750;
  c->qFactor = q;
  c->largestQuant = q > 0x10000 ? 93 : 85;

  const int n = params->colors;
  if (params->columns <= 0 || params->rows <= 0 || n < 1 || n > 4) DCTRaiseError();
  if ((int32_t)params->columns * n > kDCTMaxRowBytes) DCTRaiseError();
  c->width = params->columns;
  c->height = params->rows;
  c->frameComponents = c->scanComponents = (int16_t)n;
  for (int i = 0; i < n; i++) {
    c->comp[i].h = params->hSamples[i];
    c->comp[i].v = params->vSamples[i];
    c->comp[i].id = (int16_t)(i + 1);
    c->scanOrder[i] = (int16_t)i;
  }
  // Needs three or four components, because ConvertRow reads three colour samples per pixel when a
  // transform is on. With one or two the request is ignored.
  c->colorTransform = params->colorTransform == 1 ? (n == 3   ? DCTTransformYCbCr
                                                     : n == 4 ? DCTTransformYCCK
                                                              : DCTTransformNone)
                                                  : DCTTransformNone;
  // Counted in MCUs from the first component's horizontal factor: a width of 100 gives 7 when it
  // is 2 and 13 otherwise.
  c->restartInterval = params->hSamples[0] == 2 ? (c->width + 15) / 16 : (c->width + 7) / 8;
  c->largeImage = c->width >= 1300 || c->height >= 1300;
  c->extendedSyntax = false;
  DCTSetupSampling(c);

  int16_t maxH = 1, maxV = 1;
  for (int i = 0; i < n; i++) {
    if (c->comp[i].h > maxH) maxH = c->comp[i].h;
    if (c->comp[i].v > maxV) maxV = c->comp[i].v;
  }
  bool second = false;
  for (int i = 0; i < n; i++) {
    DCTComponent &comp = c->comp[i];
    // With a transform, the two colour-difference components take table 1 and a fourth component
    // shares table 0 with the first. Without one, table 1 goes to whatever is subsampled.
    const bool useSecond =
        c->colorTransform != DCTTransformNone ? (i == 1 || i == 2) : (comp.h < maxH || comp.v < maxV);
    comp.quantTable = comp.dcTable = comp.acTable = useSecond ? 1 : 0;
    second = second || useSecond;
  }
  c->quantTables = c->huffTables = second ? 2 : 1;

  const bool subsampled = maxH + maxV >= 3;
  const ListedTable lum = c->largeImage ? Listed(kLumLarge, 103) : Listed(kLumNormal, 103);
  const ListedTable chrom = c->largeImage ? (subsampled ? Listed(kChromLargeSub, 103) : Listed(kChromLargeFull, 103))
                                          : (subsampled ? Listed(kChromNormalSub, 103) : Listed(kChromNormalFull, 103));
  for (int t = 0; t < c->quantTables; t++) {
    const ListedTable &base = t == 0 ? lum : chrom;
    const ListedTable soft = t == 0 ? Listed(kSoftLum, 12) : Listed(kSoftChrom, 12);
    for (int k = 0; k < 64; k++) {
      const int32_t b = Entry(base, k);
      int32_t nominal;
      // Above 1.0 the DC step grows only half as fast as the others. At a factor of 1.25 a base of
      // 16 becomes 18 for DC, where an AC entry would become 20.
      if (k == 0 && q > 0x10000)
        nominal = b + (int32_t)(((int64_t)b * (q - 0x10000) + 0x10000) >> 17);
      else
        nominal = (int32_t)(((int64_t)b * q + 0x8000) >> 16);
      if (nominal < 1) nominal = 1;
      // The cap also holds the fill value down: 103 at a factor of 1.0 becomes 85.
      if (nominal > c->largestQuant) nominal = c->largestQuant;
      int32_t written = nominal;
      const int32_t limit = Entry(soft, k);
      // Where the soft limit is below the nominal step, the step written is lowered to that limit,
      // but not below three quarters of nominal. A nominal 72 becomes 66 with a limit of 66, and
      // 54 with a limit of 12. EncodeBlock still uses the nominal step to decide what counts as
      // zero.
      if (limit < nominal) {
        const int32_t softened = (nominal * 0xC000 + 0x8000) >> 16;
        written = limit > softened ? limit : softened;
      }
      c->nominalQuant[t][k] = (uint8_t)nominal;
      c->writtenQuant[t][k] = (uint8_t)written;
    }
  }

  // Finer steps leave larger coefficients, so only factors from 0.75 up use set 2, whose tables
  // omit the large sizes. The value is the number of the first table; the second table is the next
  // one up.
  c->dcSet = c->acSet = q < 0x2000 ? 6 : q < 0xC000 ? 4 : 2;
  for (int t = 0; t < c->huffTables; t++) {
    BuildEncodeHuffman(c, kBuiltinDC[c->dcSet + t].counts, kBuiltinDC[c->dcSet + t].values, 12, &c->dcEnc[t]);
    uint8_t values[162];
    DCTBuiltinACValues(c->acSet + t, values);
    BuildEncodeHuffman(c, kBuiltinACCounts[c->acSet + t], values, 162, &c->acEnc[t]);
  }
  for (int pos = 0; pos < 64; pos++) c->fdctScale[pos] = DCTForwardScale(pos);

  c->rowBytes = c->width * n;
  DCTAllocBuffers(c, c->rowBytes, true);
  DCTClearPredictors(c);
}

void DCTEncodeRow(DCTCodecState *c, const uint8_t *row) {
  // Refuses rows after the last one, when FinishImage has released the sample buffers, as well as
  // rows before they exist.
  if (c->finished || !c->comp[0].samples) DCTRaiseError();
  if (!c->headerWritten) {
    WriteHeader(c);
    c->headerWritten = true;
  }
  const int maxV = c->maxV;
  const int lineInMcu = c->rowsTaken % (8 * maxV);
  const int group = lineInMcu / maxV, line = lineInMcu % maxV;
  ConvertRow(c, row);
  for (int i = 0; i < c->scanComponents; i++) DownsampleLine(c, i, GroupLine(c, i, group, line));
  c->rowsTaken++;
  const bool last = c->rowsTaken >= c->height;
  // The image may end inside a group. Its last line is then repeated downwards so that vertical
  // downsampling still has all maxV lines.
  if (line == maxV - 1 || last) {
    for (int i = 0; i < c->scanComponents; i++) {
      const int32_t lb = c->comp[i].lineBytes;
      const uint8_t *src = GroupLine(c, i, group, line);
      for (int l = line + 1; l < maxV; l++) memcpy(GroupLine(c, i, group, l), src, lb);
      if (c->mcuV[i] != maxV) DownsampleVertical(c, i, group);
    }
  }
  // Must come after the last group is reduced and before the MCU row is coded, since it mirrors
  // finished component lines.
  if (last) FillBelowImage(c, group + 1);
  if (last || lineInMcu == 8 * maxV - 1) {
    EncodeMcuRow(c);
    // Hands over the whole bytes of this MCU row. Up to 7 leftover bits stay in bitBuffer and
    // continue into the next row.
    FlushOutput(c);
  }
  if (last) FinishImage(c);
}
