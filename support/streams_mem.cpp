// Read streams over a caller's memory block. Fills only move cur and avail
// within the block; nothing is copied.
#include "stream_buffered_priv.h"

#include <cstring>

#include "qs_mem.h"

namespace {

constexpr QSInt32 kMaxWindow = 16384;

QSInt32 QSCALL MemFill(QSStream s) {
  QSBufStream *b = QSBufStreamOf(s);
  if (b->pos < 0 || b->pos >= b->memLength) {
    s->avail = 0;
  } else {
    QSInt32 left = b->memLength - b->pos;
    s->avail = (QSInt16)(left < b->bufSize ? left : b->bufSize);
    s->cur = b->buffer + b->pos;
  }
  b->pos += s->avail;
  if (s->error || s->avail <= 0) return -1;
  s->avail--;
  return *s->cur++;
}

}  // namespace

const QSStreamProcs kQSMemStreamProcs = {QSBufStreamDrop, MemFill, nullptr, nullptr, QSBufStreamSeek, QSBufStreamTell};

extern "C" QSStream QSCALL QSMemStreamOpen(const void *block, QSInt32 length) {
  auto *b = static_cast<QSBufStream *>(QSMemAllocChecked(sizeof(QSBufStream)));
  std::memset(b, 0, sizeof *b);
  if (!block || length < 0) length = 0;
  b->memLength = length;
  b->bufSize = length < kMaxWindow ? length : kMaxWindow;
  // Only QSStreamUngetc writes through this pointer, into the byte it just
  // read.
  b->buffer = static_cast<unsigned char *>(const_cast<void *>(block));
  b->head.priv = b;
  b->head.procs = &kQSMemStreamProcs;
  b->head.base = b->head.cur = b->buffer;
  return &b->head;
}
