// LZW decode and encode filters (9 to 12-bit codes, most significant bit
// first, with the EarlyChange rule) with the TIFF predictor.
#include <cstring>

#include "qs_error.h"
#include "qs_filters.h"
#include "qs_mem.h"
#include "filter_util.h"

namespace {

// Turns bytes into variable-width codes and back, as a stream layered on another stream. Decoding
// pulls codes from below, expands them through pending into buf and then undoes the predictor;
// encoding runs buffered bytes through the predictor first and then matches strings by hash. Both
// directions share the LZW state, and must widen their codes at the same point in the data or the
// rest is misread. Closing gives back the tables, so the spare set can serve the next filter.
constexpr int kClear = 256, kEnd = 257, kFirst = 258, kMaxCodes = 4096;
constexpr int kHashSize = 8191;
constexpr int kBuf = 2048;

// A string is stored as its last byte plus the code of everything before it, so each entry stays
// the same size however long the string is.
struct CodeEntry {
  QSInt16 prefix;  // -1 for a single byte
  unsigned char last;
  unsigned char first;  // first byte of the string (speeds up decoding)
  QSInt16 length;
};

// The encoder's hash holds code numbers. Zero can mark an empty slot because only codes from
// kFirst up are entered.
struct Tables {
  CodeEntry codes[kMaxCodes + 1];
  QSUns16 hash[kHashSize];
};

// One set of tables is kept between filters and lent to the next one.
Tables *gSpare = nullptr;
bool gSpareLent = false;

// A filter opened while the spare set is lent gets its own allocation. The caller must keep the
// borrowed flag, since it decides whether ReturnTables frees the set or just marks it available.
Tables *BorrowTables(bool *borrowed) {
  if (!gSpareLent) {
    if (!gSpare) gSpare = static_cast<Tables *>(QSMemAllocChecked(sizeof(Tables)));
    gSpareLent = true;
    *borrowed = true;
    return gSpare;
  }
  *borrowed = false;
  return static_cast<Tables *>(QSMemAllocChecked(sizeof(Tables)));
}

void ReturnTables(Tables *t, bool borrowed) {
  if (!t) return;
  if (borrowed)
    gSpareLent = false;
  else
    QSMemFree(t);
}

struct LZW {
  QSStreamPrivHead h;
  Tables *t;
  bool borrowed;
  QSPredictor pred;
  int width;
  int next;
  // Decoding: the last code read, or -1 after a clear. Encoding: the code of the string matched so
  // far, or -1 before the first byte.
  int prev;
  // Only the low nbits bits are pending; older bits above them are left in place and masked off on
  // use.
  QSUns32 bits;
  int nbits;
  int early;
  bool done;
  bool errorBit;
  // Decoding: the rest of a string that did not fit the last fill.
  unsigned char pending[kMaxCodes];
  int pendingStart, pendingEnd;
  int pixelBytes;  // encoding with the 8-bit TIFF predictor: whole pixels only
  unsigned char buf[kBuf];
};

void ResetTable(LZW *z) {
  for (int i = 0; i < 256; ++i) z->t->codes[i] = {-1, (unsigned char)i, (unsigned char)i, 1};
  z->width = 9;
  z->next = kFirst;
  z->prev = -1;
}

// A null result means the data passes through without prediction, as for a TIFF predictor with
// 16-bit components.
QSPredictor MakePredictor(const QSFilterParams *p, bool encode) {
  // PNG predictors run through the general engine as with Flate: data written
  // with them is row-tagged, and handing the tags out as samples would give
  // plainly wrong images.
  if (p->predictor >= 10 && p->predictor <= 15) return FilterPredictorNew(p, kBuf, encode);
  if (p->predictor != 2) return nullptr;
  int b = p->bitsPerComponent;
  if (!(b == 1 || b == 2 || b == 4 || b == 8)) return nullptr;
  return FilterPredictorNew(p, kBuf, encode);
}

LZW *NewLZW(QSStream below, const QSFilterParams *params, bool encode, const QSStreamProcs *procs) {
  QSFilterParams p;
  QSFilterParamsDefault(&p);
  if (params) p = *params;
  auto *z = static_cast<LZW *>(QSMemCallocChecked(1, sizeof(LZW)));
  // A failure here must not leak the tables or the state, so it is caught, cleaned up and raised
  // again. The zeroed allocation lets ReturnTables see a null t if borrowing itself failed.
  QSErrorCode err = QSTry([&] {
    z->t = BorrowTables(&z->borrowed);
    z->pred = MakePredictor(&p, encode);
  });
  if (err) {
    ReturnTables(z->t, z->borrowed);
    QSMemFree(z);
    QSRaiseNoReturn(err);
  }
  z->early = p.earlyChange ? 1 : 0;
  ResetTable(z);
  QSStream s = QSStreamInitPriv(&z->h, procs, below);
  s->base = s->cur = z->buf;
  if (z->pred && p.predictor == 2 && p.bitsPerComponent == 8 && p.colors >= 1) z->pixelBytes = p.colors;
  // A full buffer then ends on a pixel boundary: three colors give 3 * 682 = 2046 bytes.
  s->bufSize = (QSInt16)(z->pixelBytes > 1 ? p.colors * (kBuf / p.colors) : kBuf);
  return z;
}

void QSCALL LZWClose(QSStream s) {
  auto *z = static_cast<LZW *>(s->priv);
  ReturnTables(z->t, z->borrowed);
  z->t = nullptr;
  FilterPredictorDestroy(z->pred);
  z->pred = nullptr;
  QSStreamCloseUnderlying(s);
}

/* ---- Decoding ---- */

// Copies a string's bytes (first byte first) into dst; returns its length.
int ExpandCode(const Tables *t, int code, unsigned char *dst) {
  // The chain runs from last byte to first, so dst is filled backwards. Strings grow by one byte
  // per entry at most, from 2 at code 258 to 3839 at code 4095, which fits pending.
  int len = t->codes[code].length;
  for (int i = len - 1; i >= 0; --i) {
    dst[i] = t->codes[code].last;
    code = t->codes[code].prefix;
  }
  return len;
}

// Decodes up to cap bytes into the buffer; answers their count.
int DecodeCodes(LZW *z, int cap) {
  QSStream src = z->h.below;
  int n = 0;
  while (n < cap) {
    if (z->pendingStart < z->pendingEnd) {
      int k = z->pendingEnd - z->pendingStart;
      if (k > cap - n) k = cap - n;
      std::memcpy(z->buf + n, z->pending + z->pendingStart, (size_t)k);
      z->pendingStart += k;
      n += k;
      continue;
    }
    if (z->done) break;
    while (z->nbits < z->width) {
      QSInt32 c = QSStreamGetc(src);
      if (c < 0) break;
      z->bits = (z->bits << 8) | (QSUns32)c;
      z->nbits += 8;
    }
    if (z->nbits < z->width) {  // the source ended before the end code
      z->done = z->errorBit = true;
      break;
    }
    int code = (int)((z->bits >> (z->nbits - z->width)) & ((1u << z->width) - 1));
    z->nbits -= z->width;
    if (code == kClear) {
      ResetTable(z);
      continue;
    }
    if (code == kEnd) {
      z->done = true;
      break;
    }
    // The one code allowed ahead of the table is the entry about to be added, and that needs a
    // previous string to build on.
    if (code > z->next || (code == z->next && z->prev < 0)) {
      z->done = z->errorBit = true;
      break;
    }
    int len;
    if (code < z->next) {
      len = ExpandCode(z->t, code, z->pending);
    } else {  // the previous string plus its own first byte
      // For input "aaa" the encoder sends 97 and then 258, before this side has defined 258. The
      // previous string "a" plus its own first byte gives "aa".
      len = ExpandCode(z->t, z->prev, z->pending);
      z->pending[len] = z->pending[0];
      ++len;
    }
    // The first code after a clear has no predecessor and adds nothing, so this table runs one
    // entry behind the encoder's.
    if (z->prev >= 0 && z->next < kMaxCodes) {
      CodeEntry &e = z->t->codes[z->next];
      e.prefix = (QSInt16)z->prev;
      e.last = z->pending[0];
      e.first = z->t->codes[z->prev].first;
      e.length = (QSInt16)(z->t->codes[z->prev].length + 1);
      ++z->next;
      // With early set, 10-bit codes start once next reaches 511; without it, at 512.
      if (z->next == (1 << z->width) - z->early && z->width < 12) ++z->width;
    }
    z->prev = code;
    z->pendingStart = 0;
    z->pendingEnd = len;
  }
  return n;
}

QSInt32 QSCALL LZWDecodeFill(QSStream s) {
  auto *z = static_cast<LZW *>(s->priv);
  if (s->error) return -1;
  for (;;) {
    unsigned char *b = z->buf;
    QSInt32 n = DecodeCodes(z, s->bufSize);
    if (z->pred) {
      if (n > 0 && FilterPredictorApply(&b, &n, z->pred) < 0) z->done = z->errorBit = true;
      // Once the codes run out, each further fill takes another piece of a cut-short last row
      // until none is left.
      if (n <= 0 && z->done && !z->errorBit) {
        n = s->bufSize;
        if (FilterPredictorFinish(&b, &n, z->pred) < 0) z->errorBit = true;
      }
      if (z->errorBit) n = 0;
      if (n <= 0 && !z->done) continue;  // the predictor kept a partial row
    }
    return qsfilter::Deliver(s, b, n, z->errorBit);
  }
}

const QSStreamProcs kDecodeProcs = {nullptr, LZWDecodeFill, nullptr, LZWClose, nullptr, nullptr};

/* ---- Encoding ---- */

bool WriteCode(LZW *z, int code) {
  // At most 7 bits wait from the last call, so 12 more fit easily in 32.
  z->bits = (z->bits << z->width) | (QSUns32)code;
  z->nbits += z->width;
  while (z->nbits >= 8) {
    z->nbits -= 8;
    if (QSStreamPutc((int)((z->bits >> z->nbits) & 0xFF), z->h.below) < 0) return false;
  }
  return true;
}

void ResetEncoder(LZW *z) {
  std::memset(z->t->hash, 0, sizeof z->t->hash);
  z->width = 9;
  z->next = kFirst;
}

// The current match stays in prev between calls, so strings run on across buffer boundaries. A
// code is written only when the next byte fails to extend the match.
bool Compress(LZW *z, const unsigned char *p, int n) {
  Tables *t = z->t;
  for (int i = 0; i < n; ++i) {
    int byte = p[i];
    int w = z->prev;
    if (w < 0) {
      z->prev = byte;
      continue;
    }
    int h = ((byte << 5) + w + 1) % kHashSize;
    // The table size is prime, so any step from 1 to 8190 reaches every slot. At most 3835 codes
    // are entered before a clear, so the probe ends at an empty slot.
    int step = (w + 1) % kHashSize;
    if (step == 0) step = 1;
    bool matched = false;
    while (t->hash[h] != 0) {
      const CodeEntry &e = t->codes[t->hash[h]];
      if (e.prefix == w && e.last == byte) {
        z->prev = t->hash[h];
        matched = true;
        break;
      }
      h = (h + step) % kHashSize;
    }
    if (matched) continue;
    if (!WriteCode(z, w)) return false;
    // The clear goes out at the old width before the reset. The unmatched byte is not lost: it
    // starts the next string below.
    if (z->next > 4092) {
      if (!WriteCode(z, kClear)) return false;
      ResetEncoder(z);
    } else {
      int code = z->next++;
      t->codes[code].prefix = (QSInt16)w;
      t->codes[code].last = (unsigned char)byte;
      t->hash[h] = (QSUns16)code;
      // This tests the code just added, not next, because the decoder is one entry behind: when
      // 511 is added here, the decoder adds 510 and its next becomes 511.
      if (code == (1 << z->width) - z->early && z->width < 12) ++z->width;
    }
    z->prev = byte;
  }
  return true;
}

bool EncodeBuffered(QSStream s, bool all) {
  auto *z = static_cast<LZW *>(s->priv);
  int n = (int)(s->cur - s->base);
  int whole = n;
  // Bytes of an incomplete pixel wait for the next flush: with three-byte pixels, 2045 bytes send
  // 2043 and keep 2. The final flush takes everything.
  if (!all && z->pixelBytes > 1) whole = n - n % z->pixelBytes;
  if (whole > 0) {
    unsigned char *b = s->base;
    QSInt32 cnt = whole;
    if (z->pred) FilterPredictorApply(&b, &cnt, z->pred);
    if (!Compress(z, b, cnt)) return false;
  }
  std::memmove(s->base, s->base + whole, (size_t)(n - whole));
  s->cur = s->base + (n - whole);
  s->avail = (QSInt16)(s->bufSize - (n - whole));
  return true;
}

QSInt32 QSCALL LZWEncodePut(QSInt32 c, QSStream s) {
  return qsfilter::StoreAfterFlush(s, c, !s->error && !s->eof && EncodeBuffered(s, false));
}

QSInt32 QSCALL LZWEncodeFinish(QSStream s) {
  auto *z = static_cast<LZW *>(s->priv);
  if (s->error || s->eof || !EncodeBuffered(s, true)) {
    s->error = 1;
    return -1;
  }
  // A last PNG row cut short is written with its tag rather than dropped.
  bool ok = true;
  // The row's remainder comes in pieces of up to kBuf bytes, and must be compressed before the
  // last pending string is written.
  while (ok && z->pred) {
    unsigned char *last = nullptr;
    QSInt32 lastCount = kBuf;
    ok = FilterPredictorFinish(&last, &lastCount, z->pred) == 0;
    if (!ok || lastCount == 0) break;
    ok = Compress(z, last, lastCount);
  }
  if (ok && z->prev >= 0) {
    ok = WriteCode(z, z->prev);
    // The decoder adds one more entry on this code; follow its width.
    if (ok && z->next < kMaxCodes) {
      int code = z->next++;
      if (code == (1 << z->width) - z->early && z->width < 12) ++z->width;
    }
  }
  ok = ok && WriteCode(z, kEnd);
  // Left-over bits move to the top of a final byte padded with zeros: 3 bits are shifted left by
  // 5.
  if (ok && z->nbits > 0) ok = QSStreamPutc((int)((z->bits << (8 - z->nbits)) & 0xFF), z->h.below) >= 0;
  z->nbits = 0;
  s->eof = 1;
  if (!ok) {
    s->error = 1;
    return -1;
  }
  return 0;
}

const QSStreamProcs kEncodeProcs = {LZWEncodePut, nullptr, LZWEncodeFinish, LZWClose, nullptr, nullptr};

}  // namespace

extern "C" QSStream FilterLZWDecodeOpen(QSStream source, const QSFilterParams *params) {
  LZW *z = NewLZW(source, params, false, &kDecodeProcs);
  return &z->h.head;
}

extern "C" QSStream FilterLZWEncodeOpen(QSStream sink, const QSFilterParams *params) {
  LZW *z = NewLZW(sink, params, true, &kEncodeProcs);
  QSStream s = &z->h.head;
  s->avail = s->bufSize;
  // Borrowed tables may still hold the previous filter's hash, which would produce false matches.
  ResetEncoder(z);
  z->prev = -1;
  if (!WriteCode(z, kClear)) s->error = 1;
  return s;
}
