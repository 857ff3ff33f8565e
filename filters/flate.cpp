// Flate decode and encode filters over zlib, with TIFF and PNG predictors.
#include "qs_filters.h"

#include <zlib.h>

#include <cstring>

#include "qs_error.h"
#include "qs_mem.h"
#include "filter_priv.h"

namespace {

constexpr int kData = 4096;
constexpr int kOut = 1024;

struct Flate {
  QSStreamPrivHead h;
  bool done;
  bool errorBit;
  bool predFailed;
  bool zInit;
  bool encode;
  z_stream z;
  QSPredictor pred;
  unsigned char hold;  // a byte the source's fill handed out of its buffer
  unsigned char data[kData];
  unsigned char out[kOut];
};

// zlib is C: nothing may unwind through it. Its allocator answers none and
// the caller raises out-of-memory once the library call has returned.
voidpf ZAlloc(voidpf, uInt items, uInt size) { return QSMemCalloc(items, size); }
void ZFree(voidpf, voidpf p) { QSMemFree(p); }

void QSCALL FlateClose(QSStream s) {
  auto *f = static_cast<Flate *>(s->priv);
  if (f->zInit) {
    if (f->encode)
      deflateEnd(&f->z);
    else
      inflateEnd(&f->z);
    f->zInit = false;
  }
  FilterPredictorDestroy(f->pred);
  f->pred = nullptr;
  QSStreamCloseUnderlying(s);
}

/* ---- Decoding ---- */

constexpr QSInt32 kFillAgain = -2;

// One fill of the data buffer; kFillAgain when the predictor kept all the
// bytes as a partial row.
QSInt32 FlateFillStep(QSStream s) {
  auto *f = static_cast<Flate *>(s->priv);
  if (s->error) return -1;
  if (f->errorBit || f->predFailed) {
    s->error = 1;
    return -1;
  }
  if (f->done) {
    unsigned char *b = nullptr;
    QSInt32 n = kData;
    if (!f->pred) n = 0;
    if (f->pred && FilterPredictorFinish(&b, &n, f->pred) < 0) f->predFailed = true;
    return qsfilter::Deliver(s, b, n, f->predFailed);
  }
  QSStream src = f->h.below;
  f->z.next_out = f->data;
  f->z.avail_out = kData;
  while (f->z.avail_out > 0 && !f->done && !f->errorBit) {
    bool fromHold = false;
    if (src->avail <= 0) {
      QSInt32 c = QSStreamGetc(src);
      if (c < 0) {
        f->errorBit = true;  // no input at all before the stream's end
        break;
      }
      // The fill took the byte out of the buffer; give it back if possible,
      // else lend it through the holding cell.
      if (QSStreamUngetc(c, src) < 0) {
        f->hold = (unsigned char)c;
        fromHold = true;
      }
    }
    if (fromHold) {
      f->z.next_in = &f->hold;
      f->z.avail_in = 1;
    } else {
      f->z.next_in = src->cur;
      f->z.avail_in = (uInt)src->avail;
    }
    uInt before = f->z.avail_in;
    int r = inflate(&f->z, Z_NO_FLUSH);
    if (r == Z_MEM_ERROR) QSRaiseNoReturn(QSErrNoMemory);
    uInt used = before - f->z.avail_in;
    if (fromHold) {
      if (used == 0 && QSStreamUngetc(f->hold, src) < 0) f->errorBit = true;
    } else {
      src->cur += used;
      src->avail = (QSInt16)(src->avail - used);
    }
    if (r == Z_STREAM_END) {
      f->done = true;
    } else if (r != Z_OK) {
      f->errorBit = true;
    }
    if (f->done || f->errorBit) {
      if (inflateEnd(&f->z) != Z_OK) f->errorBit = true;
      f->zInit = false;
    }
  }
  QSInt32 n = (QSInt32)(kData - f->z.avail_out);
  unsigned char *b = f->data;
  if (n > 0 && f->pred && FilterPredictorApply(&b, &n, f->pred) < 0) {
    f->predFailed = true;
    n = 0;
  }
  if (n <= 0) {
    if (f->errorBit || f->predFailed) {
      s->error = 1;
      return -1;
    }
    return kFillAgain;  // the predictor kept a partial row, or its last row waits
  }
  s->base = b;
  s->cur = b + 1;
  s->avail = (QSInt16)(n - 1);
  return b[0];
}

QSInt32 QSCALL FlateDecodeFill(QSStream s) {
  for (;;) {
    QSInt32 c = FlateFillStep(s);
    if (c != kFillAgain) return c;
  }
}

const QSStreamProcs kDecodeProcs = {nullptr, FlateDecodeFill, nullptr, FlateClose, nullptr, nullptr};

/* ---- Encoding ---- */

bool WriteOut(Flate *f) {
  QSInt32 n = (QSInt32)(kOut - f->z.avail_out);
  if (n > 0 && QSStreamWrite(f->out, 1, n, f->h.below) != n) return false;
  f->z.next_out = f->out;
  f->z.avail_out = kOut;
  return true;
}

bool Deflate(Flate *f, unsigned char *p, QSInt32 n) {
  f->z.next_in = p;
  f->z.avail_in = (uInt)n;
  while (f->z.avail_in > 0) {
    int r = deflate(&f->z, Z_NO_FLUSH);
    if (r == Z_MEM_ERROR) QSRaiseNoReturn(QSErrNoMemory);
    if (r != Z_OK) return false;
    if (f->z.avail_out == 0 && !WriteOut(f)) return false;
  }
  return true;
}

bool FlushBuffered(QSStream s) {
  auto *f = static_cast<Flate *>(s->priv);
  QSInt32 n = (QSInt32)(s->cur - s->base);
  unsigned char *b = s->base;
  bool ok = true;
  if (n > 0) {
    if (f->pred && FilterPredictorApply(&b, &n, f->pred) < 0) ok = false;
    if (ok && n > 0) ok = Deflate(f, b, n);
  }
  s->cur = s->base;
  s->avail = kData;
  return ok;
}

bool FlateBlocked(QSStream s) {
  auto *f = static_cast<Flate *>(s->priv);
  return qsfilter::EncoderBlocked(s) || f->errorBit || !f->zInit;
}

QSInt32 QSCALL FlateEncodePut(QSInt32 c, QSStream s) {
  return qsfilter::StoreAfterFlush(s, c, !FlateBlocked(s) && FlushBuffered(s));
}

QSInt32 QSCALL FlateEncodeFinish(QSStream s) {
  auto *f = static_cast<Flate *>(s->priv);
  if (FlateBlocked(s) || !FlushBuffered(s)) {
    s->error = 1;
    return -1;
  }
  // A last row cut short is written with its tag rather than dropped.
  bool ok = true;
  if (f->pred) {
    for (;;) {
      unsigned char *last = nullptr;
      QSInt32 lastCount = kData;
      ok = FilterPredictorFinish(&last, &lastCount, f->pred) == 0;
      if (!ok || lastCount == 0) break;
      ok = Deflate(f, last, lastCount);
      if (!ok) break;
    }
  }
  for (;;) {
    int r = deflate(&f->z, Z_FINISH);
    if (r != Z_OK && r != Z_STREAM_END) {
      ok = false;
      break;
    }
    if (!WriteOut(f)) {
      ok = false;
      break;
    }
    if (r == Z_STREAM_END) break;
  }
  deflateEnd(&f->z);
  f->zInit = false;
  s->eof = 1;
  if (!ok) {
    s->error = 1;
    return -1;
  }
  return 0;
}

const QSStreamProcs kEncodeProcs = {FlateEncodePut, nullptr, FlateEncodeFinish, FlateClose, nullptr, nullptr};

Flate *NewFlate(QSStream below, const QSFilterParams *params, bool encode, const QSStreamProcs *procs,
                QSFilterParams *out) {
  QSFilterParamsDefault(out);
  if (params) *out = *params;
  auto *f = static_cast<Flate *>(QSMemCallocChecked(1, sizeof(Flate)));
  f->encode = encode;
  QSStream s = QSStreamInitPriv(&f->h, procs, below);
  s->bufSize = kData;
  s->base = s->cur = f->data;
  f->z.zalloc = ZAlloc;
  f->z.zfree = ZFree;
  if (out->predictor > 1) {
    QSErrorCode err = QSTry([&] { f->pred = FilterPredictorNew(out, kData, encode); });
    if (err) {
      QSMemFree(f);
      QSRaiseNoReturn(err);
    }
    // Parameters no predictor can be made for: the filter fails cleanly.
    if (!f->pred) f->predFailed = true;
  }
  return f;
}

// After the library's initialisation: out of memory frees the filter and
// raises; any other failure leaves the filter at eof with its error flag.
void FinishOpen(Flate *f, int initResult) {
  QSStream s = &f->h.head;
  if (initResult == Z_MEM_ERROR) {
    FilterPredictorDestroy(f->pred);
    QSMemFree(f);
    QSRaiseNoReturn(QSErrNoMemory);
  }
  if (initResult == Z_OK) {
    f->zInit = true;
  } else {
    s->eof = 1;
    s->error = 1;
  }
  if (f->predFailed) s->error = 1;
}

}  // namespace

// Which compression settings an Effort value selects (for tests).
extern "C" void FilterFlateSettingsForEffort(QSInt32 effort, QSInt32 *level, QSInt32 *windowBits, QSInt32 *memLevel) {
  static const int kWindow[] = {10, 10, 10, 10, 10, 11, 12, 13, 14, 15};
  static const int kMemLevel[] = {3, 3, 3, 3, 3, 4, 5, 6, 7, 8};
  int e = effort < -1 ? -1 : (effort > 9 ? 9 : effort);
  *level = e;
  *windowBits = e < 0 ? 12 : kWindow[e];
  *memLevel = e < 0 ? 5 : kMemLevel[e];
}

extern "C" QSStream FilterFlateDecodeOpen(QSStream source, const QSFilterParams *params) {
  QSFilterParams p;
  Flate *f = NewFlate(source, params, false, &kDecodeProcs, &p);
  QSStream s = &f->h.head;
  FinishOpen(f, inflateInit(&f->z));
  return s;
}

extern "C" QSStream FilterFlateEncodeOpen(QSStream sink, const QSFilterParams *params) {
  QSFilterParams p;
  Flate *f = NewFlate(sink, params, true, &kEncodeProcs, &p);
  QSStream s = &f->h.head;
  QSInt32 level, windowBits, memLevel;
  FilterFlateSettingsForEffort(p.effort, &level, &windowBits, &memLevel);
  FinishOpen(f, deflateInit2(&f->z, level, Z_DEFLATED, windowBits, memLevel, Z_DEFAULT_STRATEGY));
  f->z.next_out = f->out;
  f->z.avail_out = kOut;
  s->avail = kData;
  return s;
}
