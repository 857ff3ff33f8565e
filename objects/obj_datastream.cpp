// Read streams over a byte range of another stream and over held bytes.
#include "obj_priv.h"

#include <cstring>

#include "qs_mem.h"

namespace {

// Seeks a stream over `length` bytes whose next fill starts at *pos; the
// target is clamped to the data.
QSInt32 SeekWithin(QSStream s, QSInt32 *pos, QSInt32 length, QSInt32 offset, QSInt32 whence) {
  int64_t target = whence == 2   ? (int64_t)length + offset
                   : whence == 1 ? (int64_t)(*pos - s->avail) + offset
                                 : (int64_t)offset;
  if (target < 0) target = 0;
  if (target > length) target = length;
  *pos = (QSInt32)target;
  s->avail = 0;
  s->eof = 0;
  return 0;
}

// Tell and seek of a stream whose private record counts in `pos` the bytes
// of its `length` handed to the buffer so far.
template <class Priv>
QSInt32 QSCALL PosTell(QSStream s) {
  return static_cast<Priv *>(s->priv)->pos - s->avail;
}

template <class Priv>
QSInt32 QSCALL PosSeek(QSStream s, QSInt32 offset, QSInt32 whence) {
  auto *p = static_cast<Priv *>(s->priv);
  return SeekWithin(s, &p->pos, p->length, offset, whence);
}

struct RangePriv {
  QSStreamPrivHead h;  // no stream below: closing must leave the source open
  QSStream source;
  QSInt32 start;
  QSInt32 length;
  QSInt32 pos;  // bytes of the range handed to the buffer so far
  unsigned char buf[1024];
};

QSInt32 QSCALL RangeFill(QSStream s) {
  auto *p = static_cast<RangePriv *>(s->priv);
  s->avail = 0;
  if (s->error || p->pos >= p->length) {
    s->eof = 1;
    return -1;
  }
  QSInt32 want = p->length - p->pos;
  if (want > (QSInt32)sizeof p->buf) want = (QSInt32)sizeof p->buf;
  QSInt32 got = 0;
  // Other readers move the source too: position it before every read.
  QSErrorCode err = QSTry([&] {
    QSStreamSeek(p->source, p->start + p->pos, 0);
    got = QSStreamRead(p->buf, 1, want, p->source);
  });
  // Bytes of a file still arriving are not the end of the data: the reader
  // stops here and reads on once they came.
  if (err == QSErrFileNotYet) QSRaiseNoReturn(err);
  if (err || got <= 0) {
    if (err) s->error = 1;
    s->eof = 1;
    return -1;
  }
  p->pos += got;
  s->base = p->buf;
  s->cur = p->buf + 1;
  s->avail = (QSInt16)(got - 1);
  return p->buf[0];
}

const QSStreamProcs kRangeProcs = {nullptr, RangeFill, nullptr, nullptr, PosSeek<RangePriv>, PosTell<RangePriv>};

struct BytesPriv {
  QSStreamPrivHead h;
  unsigned char *bytes;  // own copy
  QSInt32 length;
  QSInt32 pos;
};

QSInt32 QSCALL BytesFill(QSStream s) {
  auto *p = static_cast<BytesPriv *>(s->priv);
  s->avail = 0;
  if (p->pos >= p->length) {
    s->eof = 1;
    return -1;
  }
  QSInt32 n = p->length - p->pos;
  if (n > 16384) n = 16384;
  s->base = p->bytes + p->pos;
  s->cur = s->base + 1;
  s->avail = (QSInt16)(n - 1);
  p->pos += n;
  return s->base[0];
}

void QSCALL BytesClose(QSStream s) {
  auto *p = static_cast<BytesPriv *>(s->priv);
  QSMemFree(p->bytes);
  QSStreamCloseUnderlying(s);
}

const QSStreamProcs kBytesProcs = {nullptr, BytesFill, nullptr, BytesClose, PosSeek<BytesPriv>, PosTell<BytesPriv>};

}  // namespace

QSStream LymRangeStreamOpen(QSStream source, QSInt32 start, QSInt32 length) {
  auto *p = static_cast<RangePriv *>(QSMemCallocChecked(1, sizeof(RangePriv)));
  p->source = source;
  p->start = start < 0 ? 0 : start;
  p->length = length < 0 ? 0 : length;
  return QSStreamInitPriv(&p->h, &kRangeProcs, nullptr);
}

QSStream LymBytesStreamOpen(const unsigned char *bytes, QSInt32 length) {
  auto *copy = static_cast<unsigned char *>(QSMemAlloc(length > 0 ? (QSUns32)length : 1u));
  if (!copy) QSRaiseNoReturn(QSErrNoMemory);
  if (length > 0) std::memcpy(copy, bytes, (size_t)length);
  return LymBytesStreamTake(copy, length);
}

QSStream LymBytesStreamTake(unsigned char *block, QSInt32 length) {
  auto *p = static_cast<BytesPriv *>(QSMemCalloc(1, sizeof(BytesPriv)));
  if (!p) {
    QSMemFree(block);
    QSRaiseNoReturn(QSErrNoMemory);
  }
  p->bytes = block;
  p->length = length < 0 ? 0 : length;
  return QSStreamInitPriv(&p->h, &kBytesProcs, nullptr);
}
