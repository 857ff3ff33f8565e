// Pieces of the JPEG codec shared by the decoder and the encoder: the error
// rule, the zigzag order, sampling set-up and the sample buffers.
#include "jpeg_codec_priv.h"

#include <string.h>

#include "qs_error.h"
#include "qs_mem.h"

// Holds what both directions of the codec need before any block is coded: the coefficient order,
// the default parameters, the MCU geometry and the buffers sized from it. DCTSetupSampling must
// run first, since DCTAllocBuffers takes its line counts and line widths from the fields it fills
// in. The buffers belong to the codec record, and a failed allocation releases them before
// raising, because the raise does not come back.
const uint8_t kDCTNaturalOrder[64 + 16] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40,
                                           48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29,
                                           22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
                                           47, 55, 62, 63,
                                           // Runs past the end of a block land in the scratch slot.
                                           64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64};

void DCTRaiseError() { QSRaiseNoReturn(QSErrDCTCodec); }

void DCTParamsSetDefaults(DCTParams *params) {
  params->columns = 0;
  params->rows = 0;
  params->colors = 0;
  params->qFactor = DCTDefaultQFactor;
  for (int i = 0; i < 4; i++) {
    params->hSamples[i] = 1;
    params->vSamples[i] = 1;
  }
  params->colorTransform = DCTColorTransformNotGiven;
}

void DCTParamsResolveColorTransform(DCTParams *params) {
  if (params->colorTransform == DCTColorTransformNotGiven) params->colorTransform = params->colors == 3 ? 1 : 0;
}

void DCTClearPredictors(DCTCodecState *codec) {
  for (DCTComponent &c : codec->comp) c.predictor = 0;
}

void DCTSetupSampling(DCTCodecState *codec) {
  const int n = codec->scanComponents;
  if (n < 1 || n > 4) DCTRaiseError();
  int sum = 0;
  int16_t maxH = 1, maxV = 1;
  for (int i = 0; i < n; i++) {
    const DCTComponent &c = codec->comp[codec->scanOrder[i]];
    if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) DCTRaiseError();
    sum += c.h * c.v;
    if (c.h > maxH) maxH = c.h;
    if (c.v > maxV) maxV = c.v;
  }
  // Baseline allows ten blocks per MCU: factors 2x2, 1x1 and 1x1 add up to 6 and pass, while four
  // components of 2x2 give 16 and need the extended syntax.
  if (sum > 10 && !codec->extendedSyntax) DCTRaiseError();

  // The choice is settled here and written back, so the row code meets only none, YCbCr or YCCK. A
  // requested 1 becomes YCCK for four components and is dropped for one or two.
  int16_t t = codec->colorTransform;
  if (t == DCTTransformNotGiven) {
    t = (n == 3 && codec->frameComponents == 3) ? DCTTransformYCbCr : DCTTransformNone;
  } else if (t == DCTTransformYCbCr) {
    if (n == 4)
      t = DCTTransformYCCK;
    else if (n < 3)
      t = DCTTransformNone;
  } else if (t == DCTTransformYCCK) {
    if (n != 4) DCTRaiseError();
  } else if (t != DCTTransformNone) {
    DCTRaiseError();
  }
  codec->colorTransform = t;

  const int32_t width = codec->width;
  if (n == 1) {
    // A one-component scan codes single blocks whatever its factors say.
    DCTComponent &c = codec->comp[codec->scanOrder[0]];
    codec->maxH = codec->maxV = 1;
    codec->mcuH[0] = codec->mcuV[0] = 1;
    codec->mcusPerLine = (width + 7) / 8;
    codec->blocksPerMcu = 1;
    c.lineBytes = 8 * codec->mcusPerLine;
    c.width = width;
    c.maxFactors = true;
  } else {
    codec->maxH = maxH;
    codec->maxV = maxV;
    // Rounded up so that the last MCU covers the right edge: width 100 with maxH 2 gives 115 / 16
    // = 7 MCUs, hence lines of 112 bytes for h 2 and 56 for h 1.
    codec->mcusPerLine = (width + 8 * maxH - 1) / (8 * maxH);
    codec->blocksPerMcu = (int16_t)sum;
    for (int i = 0; i < n; i++) {
      DCTComponent &c = codec->comp[codec->scanOrder[i]];
      // The factors are indexed by scan position, the components by frame position through
      // scanOrder.
      codec->mcuH[i] = c.h;
      codec->mcuV[i] = c.v;
      c.lineBytes = c.h * 8 * codec->mcusPerLine;
      c.width = (int32_t)(((int64_t)width * c.h + maxH - 1) / maxH);
      c.maxFactors = c.h == maxH && c.v == maxV;
    }
  }
}

void DCTFreeBuffers(DCTCodecState *codec) {
  for (DCTComponent &c : codec->comp) {
    QSMemFree(c.samples);
    // Cleared so that a second release cannot free the same block again.
    c.samples = nullptr;
    QSMemFree(c.group);
    c.group = nullptr;
  }
  QSMemFree(codec->rowBuffer);
  codec->rowBuffer = nullptr;
  QSMemFree(codec->wide);
  codec->wide = nullptr;
}

namespace {

uint8_t *AllocOrFail(DCTCodecState *codec, int64_t size) {
  // The size is checked in 64 bits before the cast; running out of memory raises the same codec
  // error as a bad size.
  if (size <= 0 || size > 0x7FFFFFFF) {
    DCTFreeBuffers(codec);
    DCTRaiseError();
  }
  auto *p = static_cast<uint8_t *>(QSMemAlloc((QSUns32)size));
  if (!p) {
    DCTFreeBuffers(codec);
    DCTRaiseError();
  }
  memset(p, 0, (size_t)size);
  return p;
}

}  // namespace

void DCTAllocBuffers(DCTCodecState *codec, QSInt32 rowBytes, bool encoder) {
  DCTFreeBuffers(codec);
  if (rowBytes <= 0 || rowBytes > kDCTMaxRowBytes) DCTRaiseError();
  for (int i = 0; i < codec->scanComponents; i++) {
    DCTComponent &c = codec->comp[codec->scanOrder[i]];
    const int64_t lines = 8 * (int64_t)codec->mcuV[i];
    // Slack past the last line lets the output stage read a pair safely.
    c.samples = AllocOrFail(codec, lines * c.lineBytes + 16);
    if (encoder) c.group = AllocOrFail(codec, (int64_t)codec->maxV * c.lineBytes + 16);
  }
  codec->rowBuffer = AllocOrFail(codec, rowBytes + 16);
  if (encoder) {
    // Counted in 32-bit values for four components whatever the scan has: width 1000 gives 4008
    // values, 16032 bytes.
    const int64_t wideCount = 4 * ((int64_t)codec->width + 2);
    codec->wide = reinterpret_cast<int32_t *>(AllocOrFail(codec, wideCount * 4));
  }
}

void DCTCodecRelease(DCTCodecState *codec) { DCTFreeBuffers(codec); }
