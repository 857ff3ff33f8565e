// Decode and encode filters: streams over a source (decode) or a sink
// (encode). Decoders never raise on bad data: they deliver the good bytes,
// then set the stream's error flag. Out of memory at open raises QSErrNoMemory.
#ifndef QS_FILTERS_H
#define QS_FILTERS_H

#include "qs_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

QSStream FilterASCIIHexDecodeOpen(QSStream source);
QSStream FilterASCIIHexEncodeOpen(QSStream sink);
// As FilterASCIIHexEncodeOpen, but finish writes no closing '>'.
QSStream FilterHexEncodeOpenNoEOD(QSStream sink);
QSStream FilterASCII85DecodeOpen(QSStream source);
QSStream FilterASCII85EncodeOpen(QSStream sink);

/* Parameters read from a filter's parameter dictionary (16-bit values). */
typedef struct QSFilterParams {
  QSInt16 predictor;         // default 1
  QSInt16 columns;           // default 1
  QSInt16 colors;            // default 1
  QSInt16 bitsPerComponent;  // default 8
  QSInt16 earlyChange;       // LZW, default 1
  QSInt16 effort;            // Flate encoding, default -1
} QSFilterParams;

void QSFilterParamsDefault(QSFilterParams *p);

/* Predictors: TIFF (2) and PNG (10 to 15). */
typedef struct QSPredictorRec *QSPredictor;
// Null for an invalid combination; a predictor below 2 changes nothing.
QSPredictor FilterPredictorNew(const QSFilterParams *p, QSInt32 bufferSize, QSBool encode);
// Transforms *count bytes at *buf and sets *count to the bytes produced:
// the TIFF predictor works in place, PNG predictors point *buf at the
// predictor's own output area.
// Returns 0, or -1 for a bad PNG row tag.
QSInt32 FilterPredictorApply(unsigned char **buf, QSInt32 *count, QSPredictor pred);
// At the end of the data: hands out a PNG row that the data cut short
// (decoded, or encoded with its tag) the way FilterPredictorApply does, at
// most *count bytes a call; *count becomes 0 once nothing is left. Nothing is
// applied after it. Returns 0, or -1 for a bad tag.
QSInt32 FilterPredictorFinish(unsigned char **buf, QSInt32 *count, QSPredictor pred);
void FilterPredictorDestroy(QSPredictor pred);

/* LZW, RunLength and Flate. A null parameter record gives the defaults. */
QSStream FilterLZWDecodeOpen(QSStream source, const QSFilterParams *params);
QSStream FilterLZWEncodeOpen(QSStream sink, const QSFilterParams *params);
QSStream FilterRunLengthDecodeOpen(QSStream source);
// recordSize 0: no records.
QSStream FilterRunLengthEncodeOpen(QSStream sink, QSInt32 recordSize);
QSStream FilterFlateDecodeOpen(QSStream source, const QSFilterParams *params);
QSStream FilterFlateEncodeOpen(QSStream sink, const QSFilterParams *params);
// The compression level, window bits and memory level an Effort selects.
void FilterFlateSettingsForEffort(QSInt32 effort, QSInt32 *level, QSInt32 *windowBits, QSInt32 *memLevel);

#ifdef __cplusplus
}
#endif

#endif
