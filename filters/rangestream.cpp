// Range streams and shared-position wrappers.
#include "qs_rangestream.h"

#include "qs_error.h"
#include "qs_mem.h"

namespace {

struct RangeStream {
  QSStreamPrivHead h;  // no stream below: the shared stream is never closed here
  QSStream shared;
  QSInt32 position;
  QSInt32 delivered;
  QSInt32 left;
  QSInt32 bufSize;
  unsigned char buf[1];  // bufSize bytes
};

// Serves the next block of the range from the shared stream. With a position of 0 or more it seeks
// there, reads and puts the shared position back, so other readers of that stream are not
// disturbed. With a negative position it reads from wherever the shared stream stands and moves
// it.
QSInt32 QSCALL RangeFill(QSStream s) {
  auto *r = static_cast<RangeStream *>(s->priv);
  if (s->error) return -1;
  // left is -1 for a range without a limit, so only an exact 0 ends it. A length of 5000 gives
  // fills of 4096 and 904 bytes, then the end.
  if (r->left == 0) {
    s->eof = 1;
    return -1;
  }
  QSInt32 want = r->bufSize;
  if (r->left > 0 && r->left < want) want = r->left;
  QSInt32 saved = 0;
  bool seeking = r->position >= 0;
  if (seeking) {
    saved = QSStreamTell(r->shared);
    QSStreamSeek(r->shared, r->position, 0);
  }
  QSInt32 got = QSStreamRead(r->buf, 1, want, r->shared);
  if (seeking) {
    r->position = QSStreamTell(r->shared);
    QSStreamSeek(r->shared, saved, 0);
  }
  if (got <= 0) {
    // Clearing left makes later fills stop at the check above without touching the shared stream
    // again.
    r->left = 0;
    s->eof = 1;
    return -1;
  }
  if (r->left > 0) r->left -= got;
  r->delivered += got;
  s->base = r->buf;
  s->cur = r->buf + 1;
  // The first byte goes back as the return value, so cur and avail already step past it.
  s->avail = (QSInt16)(got - 1);
  return r->buf[0];
}

QSInt32 QSCALL RangeTell(QSStream s) {
  auto *r = static_cast<RangeStream *>(s->priv);
  // delivered counts whole blocks as they are fetched; the part not yet read is taken off.
  return r->delivered - s->avail;
}

void QSCALL RangeClose(QSStream s) {
  auto *r = static_cast<RangeStream *>(s->priv);
  r->h.below = nullptr;
  r->shared = nullptr;
  QSStreamCloseUnderlying(s);
}

const QSStreamProcs kRangeProcs = {nullptr, RangeFill, nullptr, RangeClose, nullptr, RangeTell};

struct SharedWrapper {
  QSStreamPrivHead h;  // no stream below: the inner chain is closed explicitly
  QSStream inner;
  QSStream shared;
  QSInt32 position;
  QSInt32 delivered;
};

QSInt32 QSCALL WrapperFill(QSStream s) {
  auto *w = static_cast<SharedWrapper *>(s->priv);
  QSStream in = w->inner;
  QSInt32 saved = QSStreamTell(w->shared);
  QSStreamSeek(w->shared, w->position, 0);
  // Reads advance only the wrapper's copy of the cursor, so the inner stream must get it back
  // before its fill runs.
  in->cur = s->cur;
  in->avail = s->avail;
  QSInt32 c = QSErrFailed;
  QSErrorCode err = QSTry([&] { c = in->procs->fill ? in->procs->fill(in) : -1; });
  s->base = in->base;
  s->cur = in->cur;
  s->avail = in->avail;
  s->eof = in->eof;
  s->error = in->error;
  if (!err && c >= 0) {
    // The byte returned in c is not part of avail, hence the 1.
    w->delivered += 1 + in->avail;
    w->position = QSStreamTell(w->shared);
  } else {
    s->eof = 1;
  }
  // The shared position is restored before a caught error is raised again, so a failing inner
  // filter doesn't leave the stream moved.
  QSStreamSeek(w->shared, saved, 0);
  QSRaiseIfError(err);
  return c;
}

QSInt32 QSCALL WrapperTell(QSStream s) {
  auto *w = static_cast<SharedWrapper *>(s->priv);
  return w->delivered - s->avail;
}

void QSCALL WrapperClose(QSStream s) {
  auto *w = static_cast<SharedWrapper *>(s->priv);
  // The chain is closed only down to the shared stream. When inner is the shared stream itself
  // there is nothing to close.
  if (w->inner && w->inner != w->shared) QSStreamCloseChain(w->inner, w->shared);
  QSMemFree(w);
}

const QSStreamProcs kWrapperProcs = {nullptr, WrapperFill, nullptr, WrapperClose, nullptr, WrapperTell};

}  // namespace

extern "C" QSStream FilterRangeStreamOpen(QSInt32 length, QSStream shared, QSInt32 start) {
  QSInt32 size = (length >= 1 && length <= 4096) ? length : 4096;
  auto *r = static_cast<RangeStream *>(QSMemCalloc(1, (QSUns32)(sizeof(RangeStream) + size)));
  // A large buffer only saves fills, so a failed allocation is tried once more with 512 bytes.
  if (!r && size > 512) {
    size = 512;
    r = static_cast<RangeStream *>(QSMemCalloc(1, (QSUns32)(sizeof(RangeStream) + size)));
  }
  if (!r) QSRaiseNoReturn(QSErrArrayNoMemory);
  r->shared = shared;
  r->position = start;
  r->left = length < 0 ? -1 : length;
  r->bufSize = size;
  QSStream s = QSStreamInitPriv(&r->h, &kRangeProcs, nullptr);
  s->base = s->cur = r->buf;
  return s;
}

extern "C" QSStream FilterSharedStreamOpen(QSStream inner, QSStream shared, QSInt32 position) {
  auto *w = static_cast<SharedWrapper *>(QSMemCallocChecked(1, sizeof(SharedWrapper)));
  w->inner = inner;
  w->shared = shared;
  w->position = position;
  QSStream s = QSStreamInitPriv(&w->h, &kWrapperProcs, nullptr);
  s->base = inner->base;
  s->cur = inner->cur;
  s->avail = inner->avail;
  return s;
}
