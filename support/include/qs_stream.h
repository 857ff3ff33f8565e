// Byte streams: a small head with a buffer and six procedures. Streams are
// stacked into chains (a filter reads from or writes to the stream below)
// and finished and closed from the top.
#ifndef QS_STREAM_H
#define QS_STREAM_H

#include "qs_error.h"
#include "qs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QSStreamRec QSStreamRec, *QSStream;

typedef struct QSStreamProcs {
  // Write streams: hand base..cur to the destination, restart the buffer,
  // store c and return it (-1 on failure). Read streams: forget the
  // buffered bytes and return 0.
  QSInt32(QSCALL *put)(QSInt32 c, QSStream s);
  // Read streams only: refill and return the first byte, -1 at end or error.
  QSInt32(QSCALL *fill)(QSStream s);
  // Write streams: end-of-data step after the final flush.
  QSInt32(QSCALL *finish)(QSStream s);
  // Null means the default close (QSStreamCloseUnderlying).
  void(QSCALL *close)(QSStream s);
  QSInt32(QSCALL *seek)(QSStream s, QSInt32 offset, QSInt32 whence);
  QSInt32(QSCALL *tell)(QSStream s);
} QSStreamProcs;

struct QSStreamRec {
  QSInt16 eof;
  QSInt16 error;
  QSInt16 avail;  // read: bytes left after cur; write: free bytes after cur
  QSInt16 bufSize;
  unsigned char *cur;
  unsigned char *base;
  void *priv;  // never null; its first word is the stream below (or null)
  const QSStreamProcs *procs;
};

// The usual start of a private record: the link, then the head.
typedef struct QSStreamPrivHead {
  QSStream below;
  QSStreamRec head;
} QSStreamPrivHead;

// Makes p's head a stream over `below` with the given procedures; the rest
// of the head starts zero. Returns the head.
QSStream QSStreamInitPriv(QSStreamPrivHead *p, const QSStreamProcs *procs, QSStream below);

#define QSStreamBelow(s) (*(QSStream *)((s)->priv))
#define QSStreamIsWrite(s) ((s)->procs->fill == 0)

// Byte-at-a-time fast path.
static inline QSInt32 QSStreamGetc(QSStream s) {
  if (s->avail > 0) {
    s->avail--;
    return *s->cur++;
  }
  return s->procs->fill ? s->procs->fill(s) : -1;
}

static inline QSInt32 QSStreamPutc(QSInt32 c, QSStream s) {
  if (s->avail > 0) {
    s->avail--;
    *s->cur++ = (unsigned char)c;
    return (unsigned char)c;
  }
  return s->procs->put ? s->procs->put(c, s) : -1;
}

QSInt32 QSCALL QSStreamRead(void *buffer, QSInt32 itemSize, QSInt32 count, QSStream s);
QSInt32 QSCALL QSStreamWrite(const void *buffer, QSInt32 itemSize, QSInt32 count, QSStream s);
QSInt32 QSStreamFlush(QSStream s);
QSInt32 QSStreamUngetc(QSInt32 c, QSStream s);
QSInt32 QSStreamSeek(QSStream s, QSInt32 offset, QSInt32 whence);
QSInt32 QSStreamTell(QSStream s);
QSInt32 QSStreamGetLength(QSStream s);
void QSCALL QSStreamClose(QSStream s);
void QSStreamCloseNoFinish(QSStream s);
void QSCALL QSStreamCloseUnderlying(QSStream s);
void QSStreamCloseChain(QSStream top, QSStream stop);
void QSStreamDrainAndCloseChain(QSStream top, QSStream stop);

#ifdef __cplusplus
}
#endif

#endif
