// ASCIIHex decode and encode filters.
#include "qs_filters.h"

#include <cstring>

#include "qs_error.h"
#include "qs_mem.h"
#include "filter_priv.h"

namespace {

// Reads pairs of hex digits from the stream below as bytes, and writes bytes to it as upper-case
// pairs broken into lines. Decoding stops at '>', at the end of the source or at a bad character;
// encoding empties its whole buffer each time and adds '>' at the finish only if the stream was
// opened to do so.
constexpr int kHexOut = 64;

struct HexDecoder {
  QSStreamPrivHead h;
  QSInt16 done;
  QSInt16 errorByte;
  unsigned char digit[256];
  unsigned char buf[kHexOut];
};

QSInt32 QSCALL HexDecodeFill(QSStream s) {
  auto *d = static_cast<HexDecoder *>(s->priv);
  if (s->error || d->done) return qsfilter::Deliver(s, nullptr, 0, s->error || d->errorByte);
  QSStream src = d->h.below;
  int n = 0;
  // A local is enough for the pending digit: the buffer can fill only when a pair completes, so
  // none is held over to the next call.
  int high = -1;
  while (n < kHexOut && !d->done) {
    QSInt32 c = QSStreamGetc(src);
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') continue;
    if (c < 0 || c == '>') {
      // An odd last digit is taken as the high half: '7>' gives 0x70. The end of the source
      // without '>' is handled the same way and is no error.
      if (high >= 0) d->buf[n++] = (unsigned char)(high << 4);
      high = -1;
      d->done = 1;
      break;
    }
    unsigned char v = d->digit[c];
    // Non-digits map to 16. Bytes already decoded are still delivered, but a pending high digit is
    // dropped.
    if (v > 15) {
      d->errorByte = 1;
      d->done = 1;
      break;
    }
    if (high < 0) {
      high = v;
    } else {
      d->buf[n++] = (unsigned char)((high << 4) | v);
      high = -1;
    }
  }
  return qsfilter::Deliver(s, d->buf, n, d->errorByte);
}

const QSStreamProcs kHexDecodeProcs = {nullptr, HexDecodeFill, nullptr, nullptr, nullptr, nullptr};

struct HexEncoder {
  QSStreamPrivHead h;
  QSInt32 column;
  bool writeEOD;
  unsigned char buf[64];
};

bool HexWriteBuffered(QSStream s) {
  auto *e = static_cast<HexEncoder *>(s->priv);
  static const char kDigits[] = "0123456789ABCDEF";
  QSStream sink = e->h.below;
  for (unsigned char *p = s->base; p < s->cur; ++p) {
    // Columns grow by two, so a line holds exactly 64 digits, or 32 bytes. The break waits for
    // another byte, so the data never ends with one.
    if (e->column >= 64) {
      if (QSStreamPutc('\r', sink) < 0 || QSStreamPutc('\n', sink) < 0) return false;
      e->column = 0;
    }
    if (QSStreamPutc(kDigits[*p >> 4], sink) < 0 || QSStreamPutc(kDigits[*p & 15], sink) < 0) return false;
    e->column += 2;
  }
  s->cur = s->base;
  s->avail = (QSInt16)sizeof e->buf;
  return true;
}

QSInt32 QSCALL HexEncodePut(QSInt32 c, QSStream s) {
  return qsfilter::StoreAfterFlush(s, c, !qsfilter::EncoderBlocked(s) && HexWriteBuffered(s));
}

QSInt32 QSCALL HexEncodeFinish(QSStream s) {
  auto *e = static_cast<HexEncoder *>(s->priv);
  // The order matters: '>' may go out only after the buffered bytes have been written, and a
  // failure at any step leaves eof unset.
  if (qsfilter::EncoderBlocked(s) || !HexWriteBuffered(s) || (e->writeEOD && QSStreamPutc('>', e->h.below) < 0)) {
    s->error = 1;
    return -1;
  }
  s->eof = 1;
  return 0;
}

const QSStreamProcs kHexEncodeProcs = {HexEncodePut, nullptr, HexEncodeFinish, nullptr, nullptr, nullptr};

QSStream OpenHexEncoder(QSStream sink, bool eod) {
  auto *e = static_cast<HexEncoder *>(QSMemCallocChecked(1, sizeof(HexEncoder)));
  QSStream s = QSStreamInitPriv(&e->h, &kHexEncodeProcs, sink);
  e->writeEOD = eod;
  s->base = s->cur = e->buf;
  s->avail = (QSInt16)sizeof e->buf;
  return s;
}

}  // namespace

extern "C" QSStream FilterASCIIHexDecodeOpen(QSStream source) {
  auto *d = static_cast<HexDecoder *>(QSMemCallocChecked(1, sizeof(HexDecoder)));
  // The decoder tests for values above 15, so every entry starts at 16 before both letter cases
  // are filled in.
  std::memset(d->digit, 16, sizeof d->digit);
  for (int i = 0; i < 10; ++i) d->digit['0' + i] = (unsigned char)i;
  for (int i = 0; i < 6; ++i) d->digit['A' + i] = d->digit['a' + i] = (unsigned char)(10 + i);
  QSStream s = QSStreamInitPriv(&d->h, &kHexDecodeProcs, source);
  s->base = s->cur = d->buf;
  return s;
}

extern "C" QSStream FilterASCIIHexEncodeOpen(QSStream sink) { return OpenHexEncoder(sink, true); }
extern "C" QSStream FilterHexEncodeOpenNoEOD(QSStream sink) { return OpenHexEncoder(sink, false); }
