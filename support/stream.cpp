// Operations on single streams and on chains of streams.
#include "qs_stream.h"

#include <cstring>

#include "qs_error.h"
#include "qs_mem.h"

// Moves bytes through streams that may be stacked, each on the one below. Reads and writes use the
// buffer between cur and the avail count and call the fill or put proc when it is used up; a fresh
// head is zeroed, so the first byte goes that way. Closing first finishes a chain from the top
// down, so that bytes pushed out by one stream still reach the next, then frees the records. A
// record must be a QSMem block, as closing frees it through priv.
extern "C" QSStream QSStreamInitPriv(QSStreamPrivHead *p, const QSStreamProcs *procs, QSStream below) {
  p->below = below;
  std::memset(&p->head, 0, sizeof p->head);
  p->head.priv = p;
  p->head.procs = procs;
  return &p->head;
}

extern "C" QSInt32 QSCALL QSStreamRead(void *buffer, QSInt32 itemSize, QSInt32 count, QSStream s) {
  if (itemSize <= 0 || count <= 0) return 0;
  int64_t want = (int64_t)itemSize * count;
  unsigned char *out = static_cast<unsigned char *>(buffer);
  int64_t got = 0;
  while (got < want) {
    if (s->avail > 0) {
      int64_t n = want - got < s->avail ? want - got : s->avail;
      std::memcpy(out + got, s->cur, (size_t)n);
      s->cur += n;
      s->avail = (QSInt16)(s->avail - n);
      got += n;
      continue;
    }
    QSInt32 c = s->procs->fill ? s->procs->fill(s) : -1;
    if (c < 0) break;
    out[got++] = (unsigned char)c;
  }
  if (got == want) return count;
  int64_t missing = want - got;
  // Counts whole items by rounding the missing bytes up: 3 items of 4 bytes with 6 bytes read miss
  // 6, which is 2 items, so the answer is 1. The 2 bytes of the broken item are consumed all the
  // same.
  return (QSInt32)(count - (missing + itemSize - 1) / itemSize);
}

extern "C" QSInt32 QSCALL QSStreamWrite(const void *buffer, QSInt32 itemSize, QSInt32 count, QSStream s) {
  if (itemSize <= 0 || count <= 0) return 0;
  int64_t want = (int64_t)itemSize * count;
  const unsigned char *in = static_cast<const unsigned char *>(buffer);
  int64_t done = 0;
  while (done < want) {
    if (s->avail > 0) {
      int64_t n = want - done < s->avail ? want - done : s->avail;
      std::memcpy(s->cur, in + done, (size_t)n);
      s->cur += n;
      s->avail = (QSInt16)(s->avail - n);
      done += n;
      continue;
    }
    QSInt32 r = s->procs->put ? s->procs->put(in[done], s) : -1;
    if (r < 0) break;
    ++done;
  }
  if (done == want) return count;
  int64_t missing = want - done;
  return (QSInt32)(count - (missing + itemSize - 1) / itemSize);
}

// Pushes a write stream's buffered bytes downwards without adding any.
static QSInt32 PushBuffered(QSStream s) {
  QSInt32 r = s->procs->put ? s->procs->put(0, s) : -1;
  if (r != -1) {
    // Put needs a byte to be called with, and the 0 given here is no data. Stepping back takes it
    // out of the buffer again.
    s->avail++;
    s->cur--;
  }
  return r;
}

extern "C" QSInt32 QSStreamFlush(QSStream s) {
  for (; s; s = QSStreamBelow(s)) {
    QSInt32 r = 0;
    if (QSStreamIsWrite(s)) {
      r = PushBuffered(s);
    } else {
      if (s->procs->put) r = s->procs->put(0, s);
      s->avail = 0;
    }
    // Any answer other than 0 ends the walk before the streams below are flushed, but only -1 is
    // reported as failure.
    if (r != 0) return r == -1 ? -1 : 0;
  }
  return 0;
}

extern "C" QSInt32 QSStreamUngetc(QSInt32 c, QSStream s) {
  if (c == -1) return -1;
  if (s->cur > s->base) {
    *--s->cur = (unsigned char)c;
  } else if (s->cur == s->base && s->avail == 0 && s->base) {
    // Nothing buffered: the byte becomes the buffer's only content. Storing
    // it before the buffer's start would write outside the block.
    *s->cur = (unsigned char)c;
  } else {
    // At the buffer's start with bytes still unread there is no room for another.
    return -1;
  }
  s->avail++;
  s->eof = 0;
  return c & 0xFF;
}

extern "C" QSInt32 QSStreamSeek(QSStream s, QSInt32 offset, QSInt32 whence) {
  if (!s->procs->seek) QSRaiseNoReturn(QSErrFailed);
  return s->procs->seek(s, offset, whence);
}

extern "C" QSInt32 QSStreamTell(QSStream s) {
  if (!s->procs->tell) QSRaiseNoReturn(QSErrFailed);
  return s->procs->tell(s);
}

// Finds the length by seeking to the end and back, so the stream needs both seek and tell; without
// them this raises.
extern "C" QSInt32 QSStreamGetLength(QSStream s) {
  QSInt32 pos = QSStreamTell(s);
  QSStreamSeek(s, 0, 2);
  QSInt32 len = QSStreamTell(s);
  QSStreamSeek(s, pos, 0);
  return len;
}

extern "C" void QSCALL QSStreamCloseUnderlying(QSStream s) {
  QSStream below = QSStreamBelow(s);
  if (below) {
    if (below->procs->close)
      below->procs->close(below);
    else
      QSStreamCloseUnderlying(below);
  }
  // The head lies inside this record, so s is gone afterwards. The streams below have to be closed
  // first, since the link to them is in it too.
  QSMemFree(s->priv);
}

extern "C" void QSStreamCloseNoFinish(QSStream s) {
  if (!s) return;
  if (s->procs->close)
    s->procs->close(s);
  else
    QSStreamCloseUnderlying(s);
}

// Finishes top..stop (exclusive); errors are swallowed so closing goes on.
static void FinishChain(QSStream top, QSStream stop, bool drain) {
  bool failed = false;
  QSStream last = nullptr;
  for (QSStream s = top; s && s != stop;) {
    QSStream below = QSStreamBelow(s);
    if (!failed) {
      QSErrorCode err = QSTry([&] {
        if (QSStreamIsWrite(s)) {
          if (PushBuffered(s) != -1 && s->procs->finish) s->procs->finish(s);
        } else if (drain && below) {
          // A fill of -1 ends the data even where the stream keeps no eof flag.
          while (!s->eof && !s->error && s->procs->fill(s) >= 0) s->avail = 0;
        }
      });
      // After a failure the remaining streams are no longer finished or drained, but the walk goes
      // on to find the last one.
      if (err) failed = true;
    }
    last = s;
    s = below;
  }
  // Cuts the chain above stop, so the close that follows ends there and stop stays open for its
  // owner.
  if (last) QSStreamBelow(last) = nullptr;
}

extern "C" void QSCALL QSStreamClose(QSStream s) {
  if (!s) return;
  FinishChain(s, nullptr, false);
  QSStreamCloseNoFinish(s);
}

extern "C" void QSStreamCloseChain(QSStream top, QSStream stop) {
  if (!top) return;
  FinishChain(top, stop, false);
  QSStreamCloseNoFinish(top);
}

// Unlike QSStreamCloseChain, reads the read streams that have one below them to their end first,
// so that the data they cover is consumed from the stream left open.
extern "C" void QSStreamDrainAndCloseChain(QSStream top, QSStream stop) {
  if (!top) return;
  FinishChain(top, stop, true);
  QSStreamCloseNoFinish(top);
}
