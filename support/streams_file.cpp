// Buffered streams over open files: read, owning read and write.
#include "stream_buffered_priv.h"

#include <cstring>

#include "qs_error.h"
#include "qs_mem.h"

namespace {

constexpr QSInt32 kDefaultBufSize = 4096;
constexpr QSInt32 kMaxBufSize = 32767;  // avail is a signed 16-bit count

// Zero asks for the default and anything above 32767 is cut to it: 0 gives 4096, 40000 gives
// 32767, 100 stays 100.
QSInt32 BufSizeFor(QSUns16 requested) {
  if (requested == 0) return kDefaultBufSize;
  return requested > kMaxBufSize ? kMaxBufSize : requested;
}

// Serves the next byte from the buffered window if pos lies in it, else reads a new one. With
// offsets 0 to 4096 buffered and a seek to 100, avail becomes 3996 and the file is not read.
QSInt32 QSCALL FileFill(QSStream s) {
  QSBufStream *b = QSBufStreamOf(s);
  if (b->pos < b->winStart || b->pos >= b->winEnd) {
    QSFileSetPos(b->file, b->pos);
    QSInt32 n = QSFileRead(b->file, b->buffer, b->bufSize);
    if (n < 0) n = 0;
    s->cur = b->buffer;
    s->avail = (QSInt16)n;
    b->winStart = b->pos;
    b->winEnd = b->pos + n;
  } else {
    s->avail = (QSInt16)(b->winEnd - b->pos);
    s->cur = b->buffer + (b->pos - b->winStart);
  }
  // From here pos is the offset just past the buffered bytes, so CurrentPos finds the reader by
  // subtracting avail.
  b->pos += s->avail;
  if (s->error || s->avail <= 0) return -1;
  s->avail--;
  return *s->cur++;
}

void QSCALL OwningClose(QSStream s) {
  QSBufStream *b = QSBufStreamOf(s);
  QSFile file = b->file;
  QSTryIgnore([&] { QSFileClose(file); });  // closing goes on whatever the file says
  // The buffer lies in the same block as the record, so one free releases both.
  QSMemFree(b);
}

// Writes the pending bytes at pos, the file offset of the buffer's first byte, then starts the
// buffer again with c.
QSInt32 QSCALL FilePut(QSInt32 c, QSStream s) {
  QSBufStream *b = QSBufStreamOf(s);
  if (s->error) {
    s->cur = s->base;
    s->avail = 0;
    return -1;
  }
  QSInt32 n = (QSInt32)(s->cur - s->base);
  if (n > 0) {
    QS_DURING
      QSFileSetPos(b->file, b->pos);
      b->pos += QSFileWrite(b->file, s->base, n);
      // The error mark outlives the raise: the next put drops the pending bytes and answers -1
      // instead of writing again.
      QS_HANDLER
      s->error = 1;
      QS_RERAISE();
    QS_END_HANDLER
  }
  s->cur = s->base;
  s->avail = (QSInt16)b->bufSize;
  s->avail--;
  *s->cur++ = (unsigned char)c;
  return c & 0xFF;
}

QSInt32 QSCALL WriteFinish(QSStream) { return -1; }

const QSStreamProcs kFileReadProcs = {QSBufStreamDrop, FileFill, nullptr, nullptr, QSBufStreamSeek, QSBufStreamTell};
const QSStreamProcs kOwningReadProcs = {QSBufStreamDrop, FileFill,        nullptr,
                                        OwningClose,     QSBufStreamSeek, QSBufStreamTell};
const QSStreamProcs kFileWriteProcs = {FilePut, nullptr, WriteFinish, nullptr, QSBufStreamSeek, QSBufStreamTell};

QSStream NewFileStream(QSFile file, QSUns16 bufferSize, const QSStreamProcs *procs) {
  QSInt32 size = BufSizeFor(bufferSize);
  auto *b = static_cast<QSBufStream *>(QSMemAllocChecked((QSUns32)(sizeof(QSBufStream) + size)));
  std::memset(b, 0, sizeof *b);
  b->file = file;
  b->bufSize = size;
  b->buffer = reinterpret_cast<unsigned char *>(b + 1);
  b->head.priv = b;
  b->head.procs = procs;
  b->head.base = b->head.cur = b->buffer;
  return &b->head;
}

}  // namespace

// Pulls pos back over the unread bytes and empties the window, so a file's next fill reads afresh:
// pos 4096 with 96 unread becomes 4000.
QSInt32 QSCALL QSBufStreamDrop(QSInt32, QSStream s) {
  QSBufStream *b = QSBufStreamOf(s);
  b->winStart = b->winEnd = 0;
  b->pos -= s->avail;
  s->avail = 0;
  return 0;
}

static QSInt32 CurrentPos(QSStream s) {
  QSBufStream *b = QSBufStreamOf(s);
  return QSStreamIsWrite(s) ? b->pos + (b->bufSize - s->avail) : b->pos - s->avail;
}

QSInt32 QSCALL QSBufStreamTell(QSStream s) { return CurrentPos(s); }

QSInt32 QSCALL QSBufStreamSeek(QSStream s, QSInt32 offset, QSInt32 whence) {
  QSBufStream *b = QSBufStreamOf(s);
  QSInt32 current = CurrentPos(s);
  int64_t target = offset;
  if (whence == 1)
    target += current;
  else if (whence == 2)
    target += b->file ? QSFileGetEOF(b->file) : b->memLength;
  // The sum is 64-bit, so an offset out of range is refused before anything changes.
  if (target < INT32_MIN || target > INT32_MAX) return -1;
  if (target == current) return 0;
  // Pending bytes belong at the old pos and must go out before it changes. A reader keeps its
  // window for FileFill to reuse.
  if (QSStreamIsWrite(s))
    QSStreamFlush(s);
  else
    s->avail = 0;
  b->pos = (QSInt32)target;
  return 0;
}

extern "C" QSStream QSCALL QSFileStreamOpen(QSFile file, QSUns16 bufferSize) {
  return NewFileStream(file, bufferSize, &kFileReadProcs);
}

extern "C" QSStream QSFileStreamOpenOwning(QSFile file, QSUns16 bufferSize) {
  return NewFileStream(file, bufferSize, &kOwningReadProcs);
}

extern "C" QSStream QSFileWriteStreamOpen(QSFile file, QSUns16 bufferSize) {
  QSInt32 end = QSFileGetEOF(file);
  QSStream s = NewFileStream(file, bufferSize, &kFileWriteProcs);
  QSBufStream *b = QSBufStreamOf(s);
  // Writing starts at the end, so new bytes follow what the file already holds.
  b->pos = end;
  s->avail = (QSInt16)b->bufSize;
  return s;
}

extern "C" QSFile QSFileStreamGetFile(QSStream s) {
  if (!s) return nullptr;
  // The table's address tells the kind, so a memory stream, which shares the record type, gives
  // null.
  if (s->procs == &kFileReadProcs || s->procs == &kOwningReadProcs || s->procs == &kFileWriteProcs)
    return QSBufStreamOf(s)->file;
  return nullptr;
}
