// RunLength decode and encode filters.
#include "qs_filters.h"

#include <cstring>

#include "qs_error.h"
#include "qs_mem.h"
#include "filter_priv.h"

namespace {

struct RLDecoder {
  QSStreamPrivHead h;
  // Once set, done stays set, so later fills skip the loop and have no bytes to deliver. errorBit
  // is kept apart from it so that bytes decoded before a fault are handed on together with the
  // error.
  bool done;
  bool errorBit;
  unsigned char buf[256];
};

// Decodes as many whole groups as fit into buf. A group has at most 128 bytes, so an empty buffer
// takes at least one and a fill can't stall on a full buffer.
QSInt32 QSCALL RLDecodeFill(QSStream s) {
  auto *d = static_cast<RLDecoder *>(s->priv);
  if (s->error) return -1;
  QSStream src = d->h.below;
  int n = 0;
  while (!d->done) {
    QSInt32 b = QSStreamGetc(src);
    // The end of the source counts as a normal end here, just like the marker 128; only an end
    // inside a group is an error.
    if (b < 0 || b == 128) {
      d->done = true;
      break;
    }
    // A length byte of 2 means 3 literal bytes, while 254 means 3 copies of the next byte and 129
    // means 128 copies.
    int len = b < 128 ? b + 1 : 257 - b;
    if (n + len > (int)sizeof d->buf) {
      // A run is never split: the length byte waits for the next fill.
      if (QSStreamUngetc(b, src) < 0) d->done = d->errorBit = true;
      break;
    }
    if (b < 128) {
      for (int i = 0; i < len; ++i) {
        QSInt32 c = QSStreamGetc(src);
        if (c < 0) {
          d->done = d->errorBit = true;
          // This leaves only the inner loop; done then ends the outer one, and the literals
          // already stored are kept.
          break;
        }
        d->buf[n++] = (unsigned char)c;
      }
    } else {
      QSInt32 c = QSStreamGetc(src);
      if (c < 0) {
        d->done = d->errorBit = true;
        break;
      }
      std::memset(d->buf + n, c, (size_t)len);
      n += len;
    }
  }
  return qsfilter::Deliver(s, d->buf, n, d->errorBit);
}

const QSStreamProcs kRLDecodeProcs = {nullptr, RLDecodeFill, nullptr, nullptr, nullptr, nullptr};

struct RLEncoder {
  QSStreamPrivHead h;
  QSInt32 recordSize;
  QSInt32 recordLeft;
  unsigned char buf[256];
};

// Writes groups out of base..cur. Unless `all`, a trailing run or literal
// that may still grow stays buffered. Returns false on a sink failure.
bool RLCompress(QSStream s, bool all) {
  auto *e = static_cast<RLEncoder *>(s->priv);
  QSStream sink = e->h.below;
  unsigned char *p = s->base, *end = s->cur;
  auto put = [&](int c) { return QSStreamPutc(c, sink) >= 0; };
  while (p < end) {
    // The longest group allowed here: 128 bytes, and never past a record end.
    int64_t limit = end - p;
    if (limit > 128) limit = 128;
    // With records in use, a group also stops where the record does, so no group spans two
    // records.
    if (e->recordSize > 0 && limit > e->recordLeft) limit = e->recordLeft;
    int run = 1;
    while (run < limit && p[run] == p[0]) ++run;
    bool atEnd = p + run == end;
    if (run >= 2) {
      if (atEnd && !all && run < limit) break;  // may grow
      // A run of 2 is written as 255 and one of 128 as 129, which keeps clear of the end marker
      // 128.
      if (!put(257 - run) || !put(p[0])) return false;
    } else {
      // Literal: up to the next run of two equal bytes.
      int lit = 1;
      while (lit < limit && !(lit + 1 < limit && p[lit] == p[lit + 1])) ++lit;
      if (p + lit == end && !all && lit < limit) break;
      // In "ABB" the literal stops before the pair: A goes out as 0 and A, then the two B as 255
      // and B.
      if (!put(lit - 1)) return false;
      for (int i = 0; i < lit; ++i)
        if (!put(p[i])) return false;
      run = lit;
    }
    p += run;
    if (e->recordSize > 0) {
      e->recordLeft -= run;
      if (e->recordLeft == 0) e->recordLeft = e->recordSize;
    }
  }
  int64_t left = end - p;
  std::memmove(s->base, p, (size_t)left);
  s->cur = s->base + left;
  s->avail = (QSInt16)(sizeof e->buf - left);
  return true;
}

QSInt32 QSCALL RLEncodePut(QSInt32 c, QSStream s) {
  if (qsfilter::EncoderBlocked(s) || !RLCompress(s, false)) {
    s->error = 1;
    return -1;
  }
  if (s->avail <= 0 && !RLCompress(s, true)) {  // nothing could be written yet
    s->error = 1;
    return -1;
  }
  s->avail--;
  *s->cur++ = (unsigned char)c;
  // The mask keeps a stored byte from looking like failure: a c of -1 returns 255.
  return c & 0xFF;
}

// Writes all buffered bytes before the end marker. An empty input therefore gives the single byte
// 128.
QSInt32 QSCALL RLEncodeFinish(QSStream s) {
  auto *e = static_cast<RLEncoder *>(s->priv);
  if (qsfilter::EncoderBlocked(s) || !RLCompress(s, true) || QSStreamPutc(128, e->h.below) < 0) {
    s->error = 1;
    return -1;
  }
  s->eof = 1;
  return 0;
}

const QSStreamProcs kRLEncodeProcs = {RLEncodePut, nullptr, RLEncodeFinish, nullptr, nullptr, nullptr};

}  // namespace

extern "C" QSStream FilterRunLengthDecodeOpen(QSStream source) {
  auto *d = static_cast<RLDecoder *>(QSMemCallocChecked(1, sizeof(RLDecoder)));
  QSStream s = QSStreamInitPriv(&d->h, &kRLDecodeProcs, source);
  s->base = s->cur = d->buf;
  return s;
}

extern "C" QSStream FilterRunLengthEncodeOpen(QSStream sink, QSInt32 recordSize) {
  // Rejected before anything is allocated or the sink is used. A recordSize of 0 turns record
  // limits off.
  if (recordSize < 0) return nullptr;
  auto *e = static_cast<RLEncoder *>(QSMemCallocChecked(1, sizeof(RLEncoder)));
  e->recordSize = recordSize;
  e->recordLeft = recordSize;
  QSStream s = QSStreamInitPriv(&e->h, &kRLEncodeProcs, sink);
  s->base = s->cur = e->buf;
  s->avail = (QSInt16)sizeof e->buf;
  return s;
}
