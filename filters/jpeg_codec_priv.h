// Internals of the baseline JPEG codec shared by the decoder, the encoder
// and the DCT filters. The codec reads its bytes from a DCTSource and
// writes them to a DCTSink, so it can be driven without a stream.
#ifndef QS_JPEG_CODEC_PRIV_H
#define QS_JPEG_CODEC_PRIV_H

#include <stdint.h>

#include "qs_dct.h"
#include "qs_types.h"

// The decoder's and the inverse transform's vector paths, where the target
// has SSE2.
#if defined(__SSE2__)
#include <emmintrin.h>
#define QS_JPEG_SSE2 1
#else
#define QS_JPEG_SSE2 0
#endif

// Next byte of the compressed data (0..255), or -1 at its end. May raise.
typedef int (*DCTGetByteProc)(void *context);
// Takes count bytes; answers the number taken. May raise.
typedef QSInt32 (*DCTWriteProc)(void *context, const uint8_t *data, QSInt32 count);
// Reads up to count bytes into buffer; answers the number read, 0 at the end.
// May raise.
typedef QSInt32 (*DCTReadProc)(void *context, uint8_t *buffer, QSInt32 count);

// Where the decoder's bytes come from: byte by byte, or in blocks when read
// is given (the decoder then reads ahead of what it has used).
struct DCTSource {
  DCTGetByteProc getByte;
  void *context;
  DCTReadProc read;
};

constexpr int kDCTLookBits = 9;  // Huffman codes resolved by one table look-up

struct DCTSink {
  DCTWriteProc write;
  void *context;
};

enum DCTStepState : int16_t {
  DCTStateBeforeImage = 0,
  DCTStateInImage = 1,
  DCTStateEnded = 2,
  DCTStateDecoding = 4,
  DCTStateOutput = 5
};

enum DCTColorTransform : int16_t {
  DCTTransformNone = 0,
  DCTTransformYCbCr = 1,
  DCTTransformYCCK = 2,
  DCTTransformNotGiven = -1
};

// Largest row the stream head's signed 16-bit buffer size can hold.
constexpr QSInt32 kDCTMaxRowBytes = 32767;

struct DCTComponent {
  int16_t h, v;  // sampling factors
  int16_t id;    // component identifier
  int16_t quantTable;
  int16_t dcTable, acTable;
  int32_t predictor;  // DC predictor (quantized units)
  int32_t lineBytes;  // bytes per line of its sample buffer
  int32_t width;      // samples of the image in this component
  uint8_t *samples;   // 8 x v lines of lineBytes (one MCU row)
  uint8_t *group;     // encoder: max V lines for vertical downsampling
  bool maxFactors;    // has the maximum H and V
};

// A Huffman table ready for decoding.
struct DCTDecodeHuffman {
  int32_t maxCode[18];      // per length 1..16: largest code, -1 when none
  int32_t valueOffset[18];  // index of a length's first value minus its first code
  uint8_t values[256];
  // Codes of up to kDCTLookBits bits by the next kDCTLookBits bits; length 0 = longer.
  uint8_t lookLength[1 << kDCTLookBits];
  uint8_t lookValue[1 << kDCTLookBits];
  QSInt32 count;
  bool defined;
};

// A Huffman table ready for encoding: code and length by symbol.
struct DCTEncodeHuffman {
  uint16_t code[256];
  uint8_t length[256];  // 0 = symbol not in the table
};

struct DCTCodecState {
  // role
  int16_t state;
  bool extendedSyntax;
  bool encoder;

  // source or target
  DCTSource source;
  DCTSink sink;
  int32_t pendingMarker;  // marker met inside entropy data, -1 when none
  uint32_t bitBuffer;
  int32_t bitCount;
  bool dataEnded;  // no more entropy bits: marker or end of source
  uint64_t bits;   // decoder: entropy bits, the last bitsLeft of them unused
  int32_t bitsLeft;
  const uint8_t *inPos, *inEnd;  // decoder: bytes read ahead from a block source
  bool sourceEnded;
  uint8_t inBuffer[4096];
  int32_t blockCoef[65];  // decoder: the block being decoded; zero between blocks

  // frame
  int32_t height, width;
  int16_t frameComponents;
  int16_t sawFrame;
  int32_t dqtLength, dhtLength;

  // scan
  int16_t scanComponents;
  int16_t maxH, maxV;
  int16_t blocksPerMcu;
  int32_t mcusPerLine;       // MCUs, or blocks of a one-component scan
  int32_t rowBytes;          // scan components x width
  int16_t mcuH[4], mcuV[4];  // factors that shape the MCU (1 for one component)
  int16_t scansSeen;
  DCTComponent comp[4];  // in frame order
  int16_t scanOrder[4];  // frame index of each scan component

  // tables
  int32_t quant[4][64];    // decoder: quantizers in zigzag order
  int32_t dequant[4][64];  // decoder: quantizers by natural position
  int16_t quantDefined;
  DCTDecodeHuffman dcHuff[4], acHuff[4];

  // colour
  int16_t colorTransform;
  int16_t transformMarkerVersion;
  uint32_t transformMarkerFlags;
  int32_t crTable[256][2];  // red offset, green contribution (16.16)
  int32_t cbTable[256][2];  // blue offset, green contribution (16.16)

  // restart
  int32_t restartInterval;
  int32_t mcusLeft;
  int16_t expectedRestart;

  // progress
  int32_t rowsDone;
  int16_t blockRow, lineInGroup;
  uint8_t *rowBuffer;
  uint32_t blocksDecoded;

  // encoder
  QSFixed qFactor;
  int16_t largestQuant;
  bool largeImage;
  int16_t quantTables, huffTables;
  uint8_t writtenQuant[2][64];  // zigzag order
  uint8_t nominalQuant[2][64];  // zigzag order
  int32_t fdctScale[64];        // by natural position: to coefficients with 8 fraction bits
  int32_t *wide;                // one row per component before downsampling (16.16)
  int16_t dcSet, acSet;         // built-in Huffman pair in use (2, 4 or 6)
  DCTEncodeHuffman dcEnc[2], acEnc[2];
  bool headerWritten, finished;
  int32_t rowsTaken;
  int32_t mcusCoded;
  uint8_t outBuffer[4096];
  int32_t outCount;
};

// Natural (row-major) position of each zigzag index; entry 64 is the
// scratch slot that absorbs positions past the end of a block.
extern const uint8_t kDCTNaturalOrder[64 + 16];

[[noreturn]] void DCTRaiseError();
void DCTBuildHuffmanCodes(DCTCodecState *codec, const uint8_t counts[16], uint8_t *lengths, uint16_t *codes,
                          QSInt32 limit);
void DCTBuildDecodeHuffman(DCTCodecState *codec, const uint8_t counts[16], const uint8_t *values, bool dc,
                           DCTDecodeHuffman *table);
void DCTSetupSampling(DCTCodecState *codec);
void DCTAllocBuffers(DCTCodecState *codec, QSInt32 rowBytes, bool encoder);
void DCTFreeBuffers(DCTCodecState *codec);
void DCTClearPredictors(DCTCodecState *codec);

// Decoder: the codec must be zero-filled, then initialised with its source.
void DCTDecoderInit(DCTCodecState *codec, DCTSource source);
// 0: a row of rowBytes is ready in rowBuffer; 1: the end of the image.
QSInt32 DCTDecodeStep(DCTCodecState *codec);

// Inverse transform of one block (coefficients by natural position, already
// multiplied by the dequantization table) into 8 lines of 8 samples.
void DCTInverseTransform(int32_t coef[64], uint8_t *out, QSInt32 stride);
// The same for a block whose coefficients past zigzag index lastZigzag are
// all zero (0: a DC term only).
void DCTInverseTransformBlock(int32_t coef[64], uint8_t *out, QSInt32 stride, QSInt32 lastZigzag);
// The same in 64-bit arithmetic throughout: the results the fast paths of
// DCTInverseTransform must give.
void DCTInverseTransformExact(const int32_t coef[64], uint8_t *out, QSInt32 stride);
// The quantizers of one table (zigzag order) by natural position.
void DCTMakeDequantTable(const int32_t quantZigzag[64], int32_t dequant[64]);
// Forward transform of 8 lines of 8 samples; results scaled (see encoder).
void DCTForwardTransform(const uint8_t *in, QSInt32 stride, int32_t coef[64]);
// Scale turning forward results into coefficients with 8 fraction bits.
int32_t DCTForwardScale(QSInt32 naturalPos);

// Encoder: opens on a zero-filled codec; raises on bad parameters.
void DCTEncoderInit(DCTCodecState *codec, const DCTParams *params, DCTSink sink);
// Encodes one row of columns x colors bytes; the row that completes the
// image writes EOI and sets finished.
void DCTEncodeRow(DCTCodecState *codec, const uint8_t *row);

// Built-in Huffman tables of the encoder, numbered 2 to 7: the 16 counts,
// and the AC symbols in code order (answers their number).
const uint8_t *DCTBuiltinDCCounts(int number);
const uint8_t *DCTBuiltinACCounts(int number);
QSInt32 DCTBuiltinACValues(int number, uint8_t values[162]);

// Releases everything the codec holds; safe to call twice.
void DCTCodecRelease(DCTCodecState *codec);

#endif
