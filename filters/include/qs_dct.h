// The DCT (baseline JPEG) filters: parameters shared by the decode and
// encode filters. Every failure of the codec raises QSErrDCTCodec.
#ifndef QS_DCT_H
#define QS_DCT_H

#include "qs_error.h"
#include "qs_stream.h"
#include "qs_types.h"

// Default quality factor (16.16, about 0.38).
#define DCTDefaultQFactor ((QSFixed)0x6148)
// ColorTransform value meaning "not given".
#define DCTColorTransformNotGiven ((QSInt16)-1)

typedef struct DCTParams {
  QSInt16 columns;
  QSInt16 rows;
  QSInt16 colors;
  QSFixed qFactor;
  QSInt16 hSamples[4];
  QSInt16 vSamples[4];
  QSInt16 colorTransform;  // -1 not given, else the given value
} DCTParams;

#ifdef __cplusplus
extern "C" {
#endif

// Fills the record with the defaults (what an empty parameter dictionary
// gives before the colour-transform rule is applied).
void DCTParamsSetDefaults(DCTParams *params);
// The rule applied after reading a dictionary: a ColorTransform not given
// becomes 1 when Colors is 3 and 0 otherwise.
void DCTParamsResolveColorTransform(DCTParams *params);

// The DCT decode filter over `below` (taken over: closing the filter closes
// it). Each fill delivers one row of Columns x components bytes with the
// components interleaved. A ColorTransform of 1 asks for the colour
// transform; other values leave it to the data. Null params: the defaults.
// Decoding failures raise QSErrDCTCodec from the fill; the stream is then at
// its end. Out of memory at open raises QSErrNoMemory.
QSStream DCTDecodeOpen(QSStream below, const DCTParams *params);

// The DCT encode filter writing a baseline JPEG stream into `below` (taken
// over). Callers write Rows rows of Columns x Colors bytes. Bad parameters
// raise QSErrDCTCodec. Closing raises QSErrDCTCodec (after closing the
// stream below) when the image is incomplete, had bytes past its end or
// failed on the way.
QSStream DCTEncodeOpen(QSStream below, const DCTParams *params);

#ifdef __cplusplus
}
#endif

#endif
