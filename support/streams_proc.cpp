// Streams fed or drained by a caller's procedure, the null stream and the
// counting sink.
#include "qs_stream_kinds.h"

#include <cstring>

#include "qs_error.h"
#include "qs_mem.h"

namespace {

constexpr QSInt16 kProcBufSize = 2048;
constexpr QSInt16 kCountBufSize = 512;

struct ProcStream {
  QSStream below;  // always null
  union {
    QSStreamReadProc read;
    QSStreamWriteProc write;
  } proc;
  void *clientData;
  QSStreamRec head;
  unsigned char buffer[kProcBufSize];
};

QSInt32 QSCALL ProcFill(QSStream s) {
  auto *p = static_cast<ProcStream *>(s->priv);
  QSInt32 n = p->proc.read(p->buffer, s->bufSize, p->clientData);
  // A procedure that claims more than it was given room for cannot make
  // the stream read past its buffer.
  if (n > s->bufSize) n = s->bufSize;
  s->avail = (QSInt16)n;
  s->cur = s->base;
  if (n == 0) s->eof = 1;
  if (s->error || n <= 0) {
    s->avail = 0;
    return -1;
  }
  s->avail--;
  return *s->cur++;
}

QSInt32 QSCALL ProcPut(QSInt32 c, QSStream s) {
  auto *p = static_cast<ProcStream *>(s->priv);
  QSInt32 n = (QSInt32)(s->cur - s->base);
  if (n > 0 && p->proc.write(s->base, n, p->clientData) < n) QSRaiseNoReturn(QSErrShortWrite);
  s->cur = s->base;
  s->avail = kProcBufSize - 1;
  *s->cur++ = (unsigned char)c;
  return c & 0xFF;
}

const QSStreamProcs kProcReadProcs = {nullptr, ProcFill, nullptr, nullptr, nullptr, nullptr};
const QSStreamProcs kProcWriteProcs = {ProcPut, nullptr, nullptr, nullptr, nullptr, nullptr};

ProcStream *NewProcStream(const QSStreamProcs *procs, void *clientData) {
  auto *p = static_cast<ProcStream *>(QSMemAllocChecked(sizeof(ProcStream)));
  std::memset(p, 0, offsetof(ProcStream, buffer));
  p->clientData = clientData;
  p->head.priv = p;
  p->head.procs = procs;
  p->head.bufSize = kProcBufSize;
  p->head.base = p->head.cur = p->buffer;
  return p;
}

QSInt32 QSCALL NullPut(QSInt32, QSStream) { return 0; }
QSInt32 QSCALL NullFill(QSStream) { return 0; }
QSInt32 QSCALL NullFinish(QSStream) { return 0; }
QSInt32 QSCALL NullSeek(QSStream, QSInt32, QSInt32) { return 0; }
QSInt32 QSCALL NullTell(QSStream) { return 0; }
const QSStreamProcs kNullProcs = {NullPut, NullFill, NullFinish, nullptr, NullSeek, NullTell};

// The link comes first like in every private record, so a walk down the
// chain from this stream stops here.
struct CountStream {
  QSStream below;  // always null
  QSStreamRec head;
  QSUns32 count;
  unsigned char buffer[kCountBufSize];
};

QSInt32 QSCALL CountPut(QSInt32 c, QSStream s) {
  auto *p = static_cast<CountStream *>(s->priv);
  p->count += (QSUns32)(s->cur - s->base);
  s->cur = s->base;
  s->avail = kCountBufSize - 1;
  *s->cur++ = (unsigned char)c;
  // The byte itself, as every put answers, so writers that check the
  // result accept this sink.
  return c & 0xFF;
}

QSInt32 QSCALL CountTell(QSStream s) { return (QSInt32) static_cast<CountStream *>(s->priv)->count; }
void QSCALL CountClose(QSStream s) { QSMemFree(s->priv); }
const QSStreamProcs kCountProcs = {CountPut, nullptr, nullptr, CountClose, nullptr, CountTell};

}  // namespace

extern "C" QSStream QSCALL QSProcStreamOpen(QSStreamReadProc proc, void *clientData) {
  ProcStream *p = NewProcStream(&kProcReadProcs, clientData);
  p->proc.read = proc;
  return &p->head;
}

extern "C" QSStream QSProcWriteStreamOpen(QSStreamWriteProc proc, void *clientData) {
  ProcStream *p = NewProcStream(&kProcWriteProcs, clientData);
  p->proc.write = proc;
  p->head.avail = kProcBufSize;
  return &p->head;
}

extern "C" QSStream QSNullStreamOpen(void) {
  auto *p = static_cast<QSStreamPrivHead *>(QSMemAllocChecked(sizeof(QSStreamPrivHead)));
  return QSStreamInitPriv(p, &kNullProcs, nullptr);
}

extern "C" QSStream QSCountStreamOpen(void) {
  auto *p = static_cast<CountStream *>(QSMemAllocChecked(sizeof(CountStream)));
  std::memset(p, 0, offsetof(CountStream, buffer));
  p->head.priv = p;
  p->head.procs = &kCountProcs;
  p->head.base = p->head.cur = p->buffer;
  p->head.avail = kCountBufSize;
  return &p->head;
}
