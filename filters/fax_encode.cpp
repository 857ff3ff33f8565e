// Fax encoding: runs of a packed row, one- and two-dimensional coding, the
// bit writer and the encode filter.
#include "fax_codec_priv.h"

#include <bit>
#include <string.h>

#include "qs_mem.h"
#include "qs_stream.h"

// Turns packed pixel rows into fax code bits and hands the finished bytes to a sink, which the
// stream filter connects to the stream below. A row is first reduced to the positions where its
// colour changes, then coded either alone (1-D) or against the changes of the previous row (2-D).
// The encoder keeps that previous line, the bits not yet sent and a failure flag that stays set,
// so rows must come in order, after CCITTEncoderInit and before CCITTEncodeFinish. The filter
// collects bytes in a one-row buffer and codes a full row only when the next byte or the finish
// call arrives.
void CCITTEncoderInit(CCITTEncoder *e, const CCITTParams *p, void *lines, CCITTByteSink *sink) {
  memset(e, 0, sizeof(*e));
  e->k = p->K;
  e->columns = p->Columns;
  e->endOfLine = p->EndOfLine != 0;
  e->byteAlign = p->EncodedByteAlign != 0;
  e->endOfBlock = p->EndOfBlock != 0;
  e->blackIs1 = p->BlackIs1 != 0;
  e->bytesPerRow = CCITTBytesPerRow(e->columns);
  e->sink = sink;
  const QSInt32 cap = CCITTLineCapacity(e->columns);
  e->ref = static_cast<QSUns16 *>(lines);
  e->cod = e->ref + cap;
  e->refCount = 0;
}

namespace {

/* ---- Bit writer ---- */

void PutBits(CCITTEncoder *e, unsigned bits, int len) {
  e->bits = (e->bits << len) | (bits & ((1u << len) - 1));
  e->count += len;
  e->written += static_cast<QSUns32>(len);
  while (e->count >= 8) {
    e->count -= 8;
    // Bits already sent stay above the waiting ones; the cast to a byte cuts them off.
    const uint8_t byte = static_cast<uint8_t>(e->bits >> e->count);
    if (!e->failed && e->sink->put(e->sink, byte) < 0) e->failed = true;
  }
}

void AlignFill(CCITTEncoder *e) {
  if (!e->byteAlign) return;
  // With EOLs, the EOL (12 bits) ends on the byte boundary.
  const unsigned target = e->endOfLine ? 4u : 0u;
  // After 13 bits, plain alignment adds (0 - 13) & 7 = 3 zeros to reach 16. With EOLs it adds (4 -
  // 13) & 7 = 7 to reach 20, and the EOL then ends at 32.
  const int fill = static_cast<int>((target - e->written) & 7u);
  if (fill) PutBits(e, 0, fill);
}

/* ---- Runs ---- */

// First position at or after x whose colour is not `colour`, or columns.
// `invert` turns the packed bits into 1 = black.
QSInt32 NextChange(const uint8_t *row, QSInt32 columns, QSInt32 x, int colour, uint8_t invert) {
  // After the flip a 1 marks a pixel that differs from `colour`, so counting leading zeros finds
  // it. With 0 = black and colour white, byte 0xF0 becomes 0x0F: a change at pixel 4. Needs x <
  // columns.
  const uint8_t flip = static_cast<uint8_t>(invert ^ (colour ? 0xFF : 0x00));
  QSInt32 i = x >> 3;
  const QSInt32 last = (columns - 1) >> 3;
  uint8_t v = static_cast<uint8_t>((row[i] ^ flip) & (0xFF >> (x & 7)));
  while (v == 0) {
    if (++i > last) return columns;
    v = static_cast<uint8_t>(row[i] ^ flip);
  }
  const QSInt32 at = (i << 3) + std::countl_zero(v);
  return at < columns ? at : columns;
}

void FindChanges(CCITTEncoder *e, const uint8_t *row) {
  const uint8_t invert = e->blackIs1 ? 0x00 : 0xFF;
  QSInt32 n = 0, x = 0;
  int colour = 0;
  for (;;) {
    x = NextChange(row, e->columns, x, colour, invert);
    if (x >= e->columns) break;
    // Even entries start black runs, odd ones white runs. The pixel at x already has the new
    // colour, so the next change lies further right and the list rises strictly.
    e->cod[n++] = static_cast<QSUns16>(x);
    colour ^= 1;
  }
  e->codCount = n;
  // Three sentinels, since the 2-D search may stop on the first and still read the two entries
  // after it.
  e->cod[n] = e->cod[n + 1] = e->cod[n + 2] = static_cast<QSUns16>(e->columns);
}

/* ---- Coding ---- */

// Emitters run once to count bits and once to write them.
struct Counter {
  QSUns32 bits = 0;
  void operator()(const CCITTCode &c) { bits += c.len; }
};

struct Writer {
  CCITTEncoder *e;
  void operator()(const CCITTCode &c) { PutBits(e, c.bits, c.len); }
};

template <class Out>
void EmitRun(Out &out, int colour, QSInt32 run) {
  const CCITTCode *codes = colour ? kCCITTBlackCodes : kCCITTWhiteCodes;
  while (run > 2560) {
    out(kCCITTExtCodes[12]);
    run -= 2560;
  }
  if (run >= 64) {
    const QSInt32 m = run / 64 * 64;
    // A run of 200 gives make-up 192 at index 66, then terminating code 8. A run of 1800 gives
    // 1792 from the shared extended codes, then 8. The terminating code follows even when the rest
    // is 0.
    out(m <= 1728 ? codes[64 + m / 64 - 1] : kCCITTExtCodes[(m - 1792) / 64]);
    run -= m;
  }
  out(codes[run]);
}

template <class Out>
void Emit1D(const CCITTEncoder *e, Out &out) {
  QSInt32 pos = 0;
  int colour = 0;
  // One run more than there are changes: the last reaches the row's end. A row that starts black
  // has its first change at 0 and so opens with a white run of length 0.
  for (QSInt32 i = 0; i <= e->codCount; ++i) {
    const QSInt32 to = i < e->codCount ? e->cod[i] : e->columns;
    EmitRun(out, colour, to - pos);
    pos = to;
    colour ^= 1;
  }
}

// Indexed by a1 - b1 + 3, so a difference of -3 picks the first entry and 0 the middle one.
const CCITTMode kVertical[7] = {CCITTModeVL3, CCITTModeVL2, CCITTModeVL1, CCITTModeV0,
                                CCITTModeVR1, CCITTModeVR2, CCITTModeVR3};

// b1 and b2 for a0 and its colour; *j is the first reference element right
// of a0 and only moves forward.
inline void FindB(const QSUns16 *ref, QSInt32 a0, int colour, QSInt32 *j, QSInt32 *b1, QSInt32 *b2) {
  while (ref[*j] <= a0) ++*j;
  // b1 must change away from `colour`, which for white means an even index. With ref {3, 9, 14},
  // a0 = 5 and white, j stops at 1 and b1 is 14.
  const QSInt32 i = *j + ((*j & 1) != colour ? 1 : 0);
  *b1 = ref[i];
  *b2 = ref[i + 1];
}

template <class Out>
void Emit2D(const CCITTEncoder *e, Out &out) {
  const QSUns16 *ref = e->ref;
  const QSUns16 *cod = e->cod;
  const QSInt32 columns = e->columns;
  QSInt32 a0 = -1, ci = 0, j = 0;
  int colour = 0;
  while (a0 < columns) {
    const QSInt32 a1 = cod[ci];
    QSInt32 b1, b2;
    FindB(ref, a0, colour, &j, &b1, &b2);
    // Pass modes while the reference pair ends before a1.
    QSInt32 passes = 0, ta0 = a0, tj = j;
    // Passes are only tried on the copies ta0 and tj. If no vertical code can follow, or a sixth
    // pass is reached, they are dropped and horizontal mode codes from the unchanged a0.
    while (b2 < a1 && passes <= 5) {
      ++passes;
      ta0 = b2;
      FindB(ref, ta0, colour, &tj, &b1, &b2);
    }
    if (passes <= 5 && a1 - b1 >= -3 && a1 - b1 <= 3) {
      for (QSInt32 p = 0; p < passes; ++p) out(kCCITTModeCodes[CCITTModePass]);
      out(kCCITTModeCodes[kVertical[a1 - b1 + 3]]);
      a0 = a1;
      j = tj;
      colour ^= 1;
      ++ci;
    } else {
      // When a1 is already the row's end, this reads a sentinel and the second run is 0. Two runs
      // leave the colour as it was.
      const QSInt32 a2 = cod[ci + 1];
      out(kCCITTModeCodes[CCITTModeHoriz]);
      EmitRun(out, colour, a1 - (a0 < 0 ? 0 : a0));
      EmitRun(out, colour ^ 1, a2 - a1);
      a0 = a2;
      ci += 2;
    }
  }
}

void PutEOL(CCITTEncoder *e) { PutBits(e, CCITT_EOL_BITS, CCITT_EOL_LEN); }

}  // namespace

bool CCITTEncodeRow(CCITTEncoder *e, const uint8_t *row) {
  if (e->failed) return false;
  FindChanges(e, row);
  // For the first row refCount is 0, so these sentinels alone make up an all-white reference line.
  e->ref[e->refCount] = e->ref[e->refCount + 1] = e->ref[e->refCount + 2] = static_cast<QSUns16>(e->columns);
  bool twoD;
  if (e->k < 0) {
    twoD = true;
  } else if (e->k == 0 || e->twoDimLeft <= 0) {
    twoD = false;
  } else {
    // Both codings carry the same EOL and a one-bit tag; equal lengths keep 1-D.
    Counter one, two;
    Emit1D(e, one);
    Emit2D(e, two);
    twoD = two.bits < one.bits;
  }
  AlignFill(e);
  if (e->endOfLine) PutEOL(e);
  if (e->k > 0) PutBits(e, twoD ? 0 : 1, 1);
  Writer w{e};
  if (twoD) {
    Emit2D(e, w);
  } else {
    Emit1D(e, w);
  }
  if (e->k > 0) {
    if (twoD) {
      --e->twoDimLeft;
    } else {
      // With K = 4, at most three 2-D rows follow a 1-D row. A row that codes no shorter in 2-D
      // goes out as 1-D and restarts the count.
      e->twoDimLeft = e->k - 1;
    }
  }
  // The line just coded becomes the reference; the old reference array is overwritten by the next
  // FindChanges.
  QSUns16 *t = e->ref;
  e->ref = e->cod;
  e->cod = t;
  e->refCount = e->codCount;
  ++e->rowsDone;
  return !e->failed;
}

bool CCITTEncodeFinish(CCITTEncoder *e) {
  AlignFill(e);
  if (e->endOfBlock) {
    const int eols = e->k >= 0 ? 6 : 2;
    for (int i = 0; i < eols; ++i) {
      PutEOL(e);
      if (e->k > 0) PutBits(e, 1, 1);
    }
  }
  if (e->count > 0) PutBits(e, 0, 8 - e->count);
  return !e->failed;
}

/* ---- Encode filter ---- */

namespace {

struct FaxEncodePriv {
  QSStreamPrivHead h;
  CCITTByteSink sink;
  CCITTEncoder enc;
  bool finished;
  uint8_t *rowBuf;
};

constexpr size_t kEncodeRecSize = (sizeof(FaxEncodePriv) + 7) & ~size_t{7};

int PutBelow(CCITTByteSink *sink, uint8_t byte) {
  QSStream below = static_cast<QSStream>(sink->client);
  if (below->error) return -1;
  return QSStreamPutc(byte, below) == byte ? byte : -1;
}

// Codes the full row in the buffer; false when anything has failed.
bool EncodeBufferedRow(QSStream s, FaxEncodePriv *p) {
  QSStream below = p->h.below;
  // The row coder comes last in the chain, so it sends no bits once an earlier test has failed.
  if (s->error || s->eof || p->finished || !below || below->error || !CCITTEncodeRow(&p->enc, p->rowBuf)) {
    s->error = 1;
    return false;
  }
  return true;
}

QSInt32 QSCALL FaxEncodePut(QSInt32 c, QSStream s) {
  auto *p = static_cast<FaxEncodePriv *>(s->priv);
  if (s->error || s->eof || p->finished) {
    s->error = 1;
    return -1;
  }
  const QSInt32 used = static_cast<QSInt32>(s->cur - s->base);
  if (used >= p->enc.bytesPerRow) {
    if (!EncodeBufferedRow(s, p)) return -1;
    s->cur = s->base;
  }
  // A partial row (a flush) stays in the buffer; the byte joins it.
  *s->cur++ = static_cast<unsigned char>(c);
  s->avail = static_cast<QSInt16>(p->enc.bytesPerRow - (s->cur - s->base));
  return c & 0xFF;
}

QSInt32 QSCALL FaxEncodeFinish(QSStream s) {
  auto *p = static_cast<FaxEncodePriv *>(s->priv);
  if (p->finished) return -1;
  const QSInt32 used = static_cast<QSInt32>(s->cur - s->base);
  bool ok = !s->error && !s->eof;
  // A full row is still waiting when no byte came after it; it must be coded before the closing
  // codes.
  if (ok && used == p->enc.bytesPerRow) ok = EncodeBufferedRow(s, p);
  QSStream below = p->h.below;
  if (ok) ok = below && !below->error && CCITTEncodeFinish(&p->enc);
  // The closing codes have been written by now, but the caller still gets an error.
  if (used > 0 && used < p->enc.bytesPerRow) ok = false;  // a partial last row is not coded
  p->finished = true;
  s->eof = 1;
  s->cur = s->base;
  s->avail = 0;
  if (!ok) {
    s->error = 1;
    return -1;
  }
  return 0;
}

const QSStreamProcs kFaxEncodeProcs = {FaxEncodePut, nullptr, FaxEncodeFinish, QSStreamCloseUnderlying,
                                       nullptr,      nullptr};

}  // namespace

extern "C" QSStream CCITTFaxEncodeOpenFromParams(QSStream below, const CCITTParams *params) {
  if (!below || !CCITTParamsValid(params)) return nullptr;
  // One allocation holds the record, both line arrays and the row buffer, in that order.
  const QSUns32 size = static_cast<QSUns32>(kEncodeRecSize) + CCITTLineBytes(params->Columns);
  auto *p = static_cast<FaxEncodePriv *>(QSMemCallocChecked(1, size));
  QSStream s = QSStreamInitPriv(&p->h, &kFaxEncodeProcs, below);
  char *lines = reinterpret_cast<char *>(p) + kEncodeRecSize;
  p->sink.put = PutBelow;
  p->sink.client = below;
  CCITTEncoderInit(&p->enc, params, lines, &p->sink);
  // The row buffer is the packed row after the two line arrays.
  p->rowBuf = reinterpret_cast<uint8_t *>(lines) + 2 * sizeof(QSUns16) * CCITTLineCapacity(params->Columns);
  s->bufSize = static_cast<QSInt16>(p->enc.bytesPerRow);
  s->base = s->cur = p->rowBuf;
  s->avail = s->bufSize;
  return s;
}
