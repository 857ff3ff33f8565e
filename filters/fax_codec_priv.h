// The fax codec core shared by the decode and encode filters: code tables,
// the bit reader and writer, row decoding and row encoding. The core knows
// nothing of streams: it reads from a CCITTByteSource and writes to a
// CCITTByteSink, which the filters bind to the stream below.
#ifndef QS_FAX_CODEC_PRIV_H
#define QS_FAX_CODEC_PRIV_H

#include <stdint.h>

#include "qs_fax.h"
#include "qs_types.h"

/* ---- Code tables ---- */

// One code of the T.4/T.6 tables: `bits` right-aligned, `len` bits long.
struct CCITTCode {
  QSUns16 bits;
  uint8_t len;
};

// Run codes by run length: terminating 0..63 at [0..63], make-up 64..1728 at
// [64 + (n / 64 - 1)], for both colours; the common extended make-up codes
// 1792..2560 at [(n - 1792) / 64].
extern const CCITTCode kCCITTWhiteCodes[64 + 27];
extern const CCITTCode kCCITTBlackCodes[64 + 27];
extern const CCITTCode kCCITTExtCodes[13];

// 2-D modes.
enum CCITTMode : uint8_t {
  CCITTModeInvalid = 0,
  CCITTModePass,
  CCITTModeHoriz,
  CCITTModeV0,
  CCITTModeVR1,
  CCITTModeVR2,
  CCITTModeVR3,
  CCITTModeVL1,
  CCITTModeVL2,
  CCITTModeVL3,
  CCITTModeExt,   // 0000001 and three more bits
  CCITTModeZeros  // 0000000: an EOL, fill, or garbage
};
extern const CCITTCode kCCITTModeCodes[CCITTModeExt + 1];

#define CCITT_EOL_BITS 0x001
#define CCITT_EOL_LEN 12

// Decoding look-up of run codes: 13 bits, most significant first, index
// the table. An entry is (length << 12) | value; length 0 means no code.
// Values 0..2560 are runs; the others are the specials below.
#define CCITT_RUN_LOOKUP_BITS 13
#define CCITT_RUN_EOL 4095
#define CCITT_RUN_UNCOMPRESSED 4094  // 000000001111: entry to uncompressed mode
#define CCITT_RUN_OTHER_EXT 4093     // 000000001xxx, other xxx
extern const QSUns16 *const kCCITTWhiteLookup;
extern const QSUns16 *const kCCITTBlackLookup;
// 2-D look-up: 7 bits; entry = (length << 4) | CCITTMode.
extern const uint8_t *const kCCITTModeLookup;

/* ---- Parameter checks and sizes ---- */

// Bytes of one packed row for a checked Columns value.
inline QSInt32 CCITTBytesPerRow(QSInt32 columns) { return (columns + 7) / 8; }

// Changing-element capacity of a line array: positions are strictly rising
// within 0..Columns, plus sentinels.
inline QSInt32 CCITTLineCapacity(QSInt32 columns) { return columns + 8; }

/* ---- Byte source and bit reader ---- */

// A window of bytes the decoder may read, and the procedures that move it.
// Bytes between `start` and `next` were taken from the current window and
// can be given back by moving `next` down.
struct CCITTByteSource {
  const uint8_t *next;
  const uint8_t *limit;
  const uint8_t *start;
  // Replaces the window: returns the next byte (taken) with the window set
  // to the bytes after it, or -1 at the end of the data or on an error.
  int (*refill)(CCITTByteSource *src);
  // Pushes one byte back before the window (the byte refill returned);
  // false when the source cannot take it.
  bool (*unget)(CCITTByteSource *src, uint8_t byte);
  bool failed;  // the end came from an error
  void *client;
};

struct CCITTBitReader {
  CCITTByteSource *src;
  uint64_t bits;  // the low `count` bits are unread, oldest highest
  int count;
  int supplied;  // zero bits at the low end supplied after the end
  bool sourceEnded;
  QSUns32 window;   // generation of the source's window
  QSUns32 fetched;  // bytes taken, for the origin ring
  struct Origin {
    QSUns32 window;
    bool single;  // came from refill, not from the window
  } origin[8];
};

void CCITTBitReaderInit(CCITTBitReader *br, CCITTByteSource *src);
// Gives whole unread bytes back to the source where it can take them and
// forgets the zero bytes supplied after its end.
void CCITTBitReaderGiveBack(CCITTBitReader *br);

/* ---- Decoder ---- */

enum CCITTRowResult { CCITTRowDone, CCITTRowEnd, CCITTRowDamaged };

struct CCITTDecoder {
  QSInt32 k;
  QSInt32 columns;
  QSInt32 rows;
  bool endOfLine;
  bool byteAlign;
  bool blackIs1;
  bool uncompressed;
  bool started;  // the first row's leading EOL search is done
  QSInt32 bytesPerRow;
  QSInt32 rowsDone;
  CCITTBitReader br;
  // Changing elements: positions where the colour flips, white first.
  QSUns16 *ref;
  QSInt32 refCount;
  QSUns16 *cod;
  QSInt32 codCount;
  uint8_t *row;  // bytesPerRow bytes
};

// Bytes of line memory a decoder or encoder needs beside its record.
QSUns32 CCITTLineBytes(QSInt32 columns);
// Sets up the decoder over zeroed line memory of CCITTLineBytes bytes. The
// parameters must be valid.
void CCITTDecoderInit(CCITTDecoder *d, const CCITTParams *p, void *lines);
// Decodes one row into d->row. CCITTRowEnd: no more rows (RTC, EOFB, the
// end of the source, or Rows reached); CCITTRowDamaged: bad data, or an
// error of the source. Either way the bit reader has given back what it
// can.
CCITTRowResult CCITTDecodeRow(CCITTDecoder *d, CCITTByteSource *src);

/* ---- Encoder ---- */

// Where coded bytes go: put returns the byte, or a negative value when the
// destination failed.
struct CCITTByteSink {
  int (*put)(CCITTByteSink *sink, uint8_t byte);
  void *client;
};

struct CCITTEncoder {
  QSInt32 k;
  QSInt32 columns;
  bool endOfLine;
  bool byteAlign;
  bool endOfBlock;
  bool blackIs1;
  bool failed;
  QSInt32 bytesPerRow;
  QSInt32 rowsDone;
  QSInt32 twoDimLeft;  // K > 0: two-dimensional rows allowed before the next 1-D row
  QSUns32 bits;        // pending bits, right-aligned
  int count;
  QSUns32 written;  // bits written so far, modulo 2^32 (alignment only)
  CCITTByteSink *sink;
  QSUns16 *ref;
  QSInt32 refCount;
  QSUns16 *cod;
  QSInt32 codCount;
};

void CCITTEncoderInit(CCITTEncoder *e, const CCITTParams *p, void *lines, CCITTByteSink *sink);
// Encodes one packed row of bytesPerRow bytes; false when the sink failed
// (now or before).
bool CCITTEncodeRow(CCITTEncoder *e, const uint8_t *row);
// Writes the end of the data and pads to a byte; false when the sink failed.
bool CCITTEncodeFinish(CCITTEncoder *e);

#endif
