// CCITT fax (T.4 Group 3 one- and two-dimensional, T.6 Group 4) filters.
#ifndef QS_FAX_H
#define QS_FAX_H

#include "qs_stream.h"
#include "qs_types.h"

// The parameters of the fax filters, as a parameter dictionary gives them.
// Values are kept as read; the filters check them when they open.
typedef struct CCITTParams {
  QSInt32 K;                // < 0 two-dimensional (T.6), 0 one-dimensional, > 0 mixed
  QSInt32 Columns;          // pixels per row, 1..CCITT_MAX_COLUMNS
  QSInt32 Rows;             // 0: until the end of the data; never negative
  QSBool EndOfLine;         // rows are preceded by EOL codes
  QSBool EncodedByteAlign;  // rows (or their EOLs) are aligned to bytes
  QSBool EndOfBlock;        // the encoder ends the data with RTC or EOFB
  QSBool BlackIs1;          // 1 bits are black (else white)
  QSBool Uncompressed;      // the decoder accepts uncompressed mode
} CCITTParams;

#define CCITT_MAX_COLUMNS 65535

#ifdef __cplusplus
extern "C" {
#endif

// Fills the record with the defaults: K 0, Columns 1728, Rows 0,
// EndOfBlock true, the other flags false.
void CCITTParamsSetDefaults(CCITTParams *params);

// True when the filters accept the record: Columns within 1..65535 and
// Rows not negative.
QSBool CCITTParamsValid(const CCITTParams *params);

// Opens the decode filter over `below`: each fill delivers one packed row
// ((Columns + 7) / 8 bytes, most significant bit first, the bits beyond
// Columns zero). Bad data never raises: the good rows come first, then the
// stream's error flag is set and fills return -1. Returns none when the
// parameters are refused; raises QSErrNoMemory when out of memory. Closing the filter
// closes `below` too.
QSStream CCITTFaxDecodeOpenFromParams(QSStream below, const CCITTParams *params);

// Opens the encode filter over `below`: the caller writes packed rows; each
// full row is coded when the next byte arrives or at finish, which writes
// the end of the data. A partial last row makes finish fail and sets the
// error flag. Returns none when the parameters are refused; raises QSErrNoMemory when
// out of memory. Closing the filter closes `below` too.
QSStream CCITTFaxEncodeOpenFromParams(QSStream below, const CCITTParams *params);

#ifdef __cplusplus
}
#endif

#endif
