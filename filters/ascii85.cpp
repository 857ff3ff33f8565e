// ASCII85 decode and encode filters.
#include "qs_filters.h"

#include <cstring>

#include "qs_error.h"
#include "qs_mem.h"
#include "filter_priv.h"

namespace {

// Converts between bytes and base-85 text through streams laid over another stream. Reading
// classifies characters from below one at a time and rebuilds four bytes from five digits, until
// '~>' or bad input ends the data. Writing gathers bytes in the buffer and sends complete groups
// below; the finish step must run for the last one to three bytes and the '~>' to appear. Each
// open function allocates a side block besides the record, which the matching close frees.
constexpr int kA85Buf = 2048;
// Marks lie above 84, so the test cl < 85 alone tells a digit's value from a mark.
enum : unsigned char { kWhite = 0xF0, kZ = 0xF1, kTilde = 0xF2, kInvalid = 0xFF };

struct A85Tables {
  unsigned char cls[256];
  QSUns32 pow[4][85];  // j x 85^4, j x 85^3, j x 85^2, j x 85
};

struct A85Decoder {
  QSStreamPrivHead h;
  QSInt16 done;
  QSInt16 errorByte;
  A85Tables *tables;
  unsigned char buf[kA85Buf];
};

A85Tables *NewTables() {
  auto *t = static_cast<A85Tables *>(QSMemAlloc(sizeof(A85Tables)));
  if (!t) return nullptr;
  std::memset(t->cls, kInvalid, sizeof t->cls);
  for (int c = '!'; c <= 'u'; ++c) t->cls[c] = (unsigned char)(c - '!');
  for (int c = 8; c <= 13; ++c) t->cls[c] = kWhite;
  t->cls[' '] = kWhite;
  t->cls['z'] = kZ;
  t->cls['~'] = kTilde;
  for (QSUns32 j = 0; j < 85; ++j) {
    t->pow[0][j] = j * 85u * 85u * 85u * 85u;
    t->pow[1][j] = j * 85u * 85u * 85u;
    t->pow[2][j] = j * 85u * 85u;
    t->pow[3][j] = j * 85u;
  }
  return t;
}

QSInt32 QSCALL A85DecodeFill(QSStream s) {
  auto *d = static_cast<A85Decoder *>(s->priv);
  // Once done is set, later calls deliver no bytes and repeat the error flag, leaving whatever
  // follows the end mark unread in the source.
  if (s->error || d->done) return qsfilter::Deliver(s, nullptr, 0, s->error || d->errorByte);
  QSStream src = d->h.below;
  const A85Tables *t = d->tables;
  int n = 0;
  // One pass adds at most four bytes, so a group started at n = 2044 still fits.
  while (n <= kA85Buf - 4 && !d->done) {
    QSUns32 digits[5];
    int k = 0;
    while (k < 5) {
      QSInt32 c = QSStreamGetc(src);
      // The source running out counts as invalid input, so data without '~>' ends with the error
      // flag set.
      unsigned char cl = c < 0 ? (unsigned char)kInvalid : t->cls[c];
      if (cl == kWhite) continue;
      if (cl < 85) {
        digits[k++] = cl;
        continue;
      }
      // Only between groups does 'z' stand for four zero bytes; inside one it falls through to the
      // error case.
      if (cl == kZ && k == 0) {
        std::memset(d->buf + n, 0, 4);
        n += 4;
        break;
      }
      // Anything else ends the data: a tilde followed by '>' properly.
      if (cl == kTilde) {
        QSInt32 next = QSStreamGetc(src);
        if (next != '>') d->errorByte = 1;
      } else {
        d->errorByte = 1;
      }
      d->done = 1;
      break;
    }
    if (k == 5) {
      // The digits of '87cUR' are 23, 22, 66, 52, 49; they sum to 0x48656C6C, stored high byte
      // first as 'Hell'.
      QSUns32 v = t->pow[0][digits[0]] + t->pow[1][digits[1]] + t->pow[2][digits[2]] + t->pow[3][digits[3]] + digits[4];
      d->buf[n++] = (unsigned char)(v >> 24);
      d->buf[n++] = (unsigned char)(v >> 16);
      d->buf[n++] = (unsigned char)(v >> 8);
      d->buf[n++] = (unsigned char)v;
    } else if (d->done && k > 0) {
      // A partial group of k values gives k - 1 bytes (a lone value, one).
      QSUns32 v = 0;
      for (int i = 0; i < k; ++i) v = v * 85u + digits[i];
      // Rounding up makes good the low digits the encoder dropped. '5l' gives 20 x 85 + 75 = 1775;
      // 1776 x 85^3 has the top byte 65, the encoded 'A', while 1775 x 85^3 would give 64.
      v += 1;
      for (int i = k; i < 5; ++i) v *= 85u;
      int bytes = k == 1 ? 1 : k - 1;
      for (int i = 0; i < bytes; ++i) d->buf[n++] = (unsigned char)(v >> (24 - 8 * i));
    }
  }
  return qsfilter::Deliver(s, d->buf, n, d->errorByte);
}

void QSCALL A85DecodeClose(QSStream s) {
  auto *d = static_cast<A85Decoder *>(s->priv);
  QSMemFree(d->tables);
  d->tables = nullptr;
  QSStreamCloseUnderlying(s);
}

const QSStreamProcs kA85DecodeProcs = {nullptr, A85DecodeFill, nullptr, A85DecodeClose, nullptr, nullptr};

struct A85Encoder {
  QSStreamPrivHead h;
  QSInt16 *column;
  unsigned char buf[kA85Buf];
};

bool A85PutChar(QSInt32 c, QSStream sink) { return QSStreamPutc(c, sink) >= 0; }

// Writes every complete group of four buffered bytes; keeps the rest.
bool A85WriteGroups(QSStream s) {
  auto *e = static_cast<A85Encoder *>(s->priv);
  QSStream sink = e->h.below;
  unsigned char *p = s->base;
  for (; s->cur - p >= 4; p += 4) {
    // The column is tested only between groups, so no group is split and a line may reach 68
    // characters.
    if (*e->column >= 64) {
      if (!A85PutChar('\r', sink) || !A85PutChar('\n', sink)) return false;
      *e->column = 0;
    }
    QSUns32 v = ((QSUns32)p[0] << 24) | ((QSUns32)p[1] << 16) | ((QSUns32)p[2] << 8) | p[3];
    if (v == 0) {
      if (!A85PutChar('z', sink)) return false;
      *e->column += 1;
      continue;
    }
    char out[5];
    for (int i = 4; i >= 0; --i) {
      out[i] = (char)('!' + v % 85);
      v /= 85;
    }
    for (char c : out)
      if (!A85PutChar((unsigned char)c, sink)) return false;
    *e->column += 5;
  }
  // At most three bytes remain, moved to the front to start the next group. A failed write has
  // already returned, with cur unchanged.
  ptrdiff_t left = s->cur - p;
  std::memmove(s->base, p, (size_t)left);
  s->cur = s->base + left;
  s->avail = (QSInt16)(kA85Buf - left);
  return true;
}

QSInt32 QSCALL A85EncodePut(QSInt32 c, QSStream s) {
  return qsfilter::StoreAfterFlush(s, c, !qsfilter::EncoderBlocked(s) && A85WriteGroups(s));
}

QSInt32 QSCALL A85EncodeFinish(QSStream s) {
  if (s->eof) return -1;
  auto *e = static_cast<A85Encoder *>(s->priv);
  QSStream sink = e->h.below;
  if (qsfilter::EncoderBlocked(s) || !A85WriteGroups(s)) {
    s->error = 1;
    return -1;
  }
  int n = (int)(s->cur - s->base);
  if (n > 0) {
    // A partial group is never written as 'z'.
    unsigned char g[4] = {0, 0, 0, 0};
    std::memcpy(g, s->base, (size_t)n);
    QSUns32 v = ((QSUns32)g[0] << 24) | ((QSUns32)g[1] << 16) | ((QSUns32)g[2] << 8) | g[3];
    char out[5];
    for (int i = 4; i >= 0; --i) {
      out[i] = (char)('!' + v % 85);
      v /= 85;
    }
    // n bytes need n + 1 digits: 'A' alone is padded to 0x41000000, whose digits begin 20, 75, and
    // goes out as '5l'.
    for (int i = 0; i <= n; ++i)
      if (!A85PutChar((unsigned char)out[i], sink)) {
        s->error = 1;
        return -1;
      }
    s->cur = s->base;
    s->avail = kA85Buf;
  }
  if (!A85PutChar('~', sink) || !A85PutChar('>', sink)) {
    s->error = 1;
    return -1;
  }
  s->eof = 1;
  return 0;
}

void QSCALL A85EncodeClose(QSStream s) {
  auto *e = static_cast<A85Encoder *>(s->priv);
  QSMemFree(e->column);
  e->column = nullptr;
  QSStreamCloseUnderlying(s);
}

const QSStreamProcs kA85EncodeProcs = {A85EncodePut, nullptr, A85EncodeFinish, A85EncodeClose, nullptr, nullptr};

}  // namespace

extern "C" QSStream FilterASCII85DecodeOpen(QSStream source) {
  auto *d = static_cast<A85Decoder *>(QSMemCallocChecked(1, sizeof(A85Decoder)));
  d->tables = NewTables();
  // No stream exists yet to close and the raise does not return, so the record is freed here.
  if (!d->tables) {
    QSMemFree(d);
    QSRaiseNoReturn(QSErrNoMemory);
  }
  QSStream s = QSStreamInitPriv(&d->h, &kA85DecodeProcs, source);
  s->bufSize = kA85Buf;
  s->base = s->cur = d->buf;
  return s;
}

extern "C" QSStream FilterASCII85EncodeOpen(QSStream sink) {
  auto *e = static_cast<A85Encoder *>(QSMemCallocChecked(1, sizeof(A85Encoder)));
  e->column = static_cast<QSInt16 *>(QSMemCalloc(1, sizeof(QSInt16)));
  if (!e->column) {
    QSMemFree(e);
    QSRaiseNoReturn(QSErrNoMemory);
  }
  QSStream s = QSStreamInitPriv(&e->h, &kA85EncodeProcs, sink);
  s->base = s->cur = e->buf;
  s->avail = kA85Buf;
  return s;
}
