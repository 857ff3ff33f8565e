// Fax decoding: the bit reader, the row decoder and the decode filter.
#include "fax_codec_priv.h"

#include <string.h>

#include "qs_mem.h"
#include "qs_stream.h"

/* ---- Bit reader ---- */

void CCITTBitReaderInit(CCITTBitReader *br, CCITTByteSource *src) {
  memset(br, 0, sizeof(*br));
  br->src = src;
}

namespace {

// Takes one more byte into the bit buffer: from the window, else through
// refill, else (after the end) a zero byte that is counted as supplied.
void Fetch(CCITTBitReader *br) {
  CCITTByteSource *s = br->src;
  int byte = -1;
  bool single = false;
  if (s->next < s->limit) {
    byte = *s->next++;
  } else if (!br->sourceEnded) {
    ++br->window;
    byte = s->refill(s);
    single = true;
    if (byte < 0) br->sourceEnded = true;
  }
  br->bits = (br->bits << 8) | static_cast<uint8_t>(byte < 0 ? 0 : byte);
  br->count += 8;
  if (byte < 0) {
    br->supplied += 8;
  } else {
    br->origin[br->fetched & 7] = {br->window, single};
    ++br->fetched;
  }
}

inline void Need(CCITTBitReader *br, int n) {
  while (br->count < n) Fetch(br);
}

inline unsigned Peek(CCITTBitReader *br, int n) {
  Need(br, n);
  return static_cast<unsigned>(br->bits >> (br->count - n)) & ((1u << n) - 1);
}

inline void Consume(CCITTBitReader *br, int n) {
  br->count -= n;
  if (br->supplied > br->count) br->supplied = br->count;
}

inline unsigned ReadBits(CCITTBitReader *br, int n) {
  const unsigned v = Peek(br, n);
  Consume(br, n);
  return v;
}

// True when every real bit is used and the source has no more.
bool AtEnd(CCITTBitReader *br) {
  if (br->count > br->supplied) return false;
  if (!br->sourceEnded) Fetch(br);
  return br->count <= br->supplied;
}

}  // namespace

void CCITTBitReaderGiveBack(CCITTBitReader *br) {
  CCITTByteSource *s = br->src;
  // Supplied zero bits sit at the low end, after every real bit.
  br->bits >>= br->supplied;
  br->count -= br->supplied;
  br->supplied = 0;
  while (br->count >= 8 && br->fetched > 0) {
    const CCITTBitReader::Origin &o = br->origin[(br->fetched - 1) & 7];
    if (o.window != br->window) break;  // the source has moved on since
    const uint8_t byte = static_cast<uint8_t>(br->bits);
    if (!o.single) {
      if (s->next <= s->start) break;
      --s->next;
    } else if (!s->unget || !s->unget(s, byte)) {
      break;
    }
    br->bits >>= 8;
    br->count -= 8;
    --br->fetched;
  }
}

/* ---- Row decoder ---- */

void CCITTDecoderInit(CCITTDecoder *d, const CCITTParams *p, void *lines) {
  memset(d, 0, sizeof(*d));
  d->k = p->K;
  d->columns = p->Columns;
  d->rows = p->Rows;
  d->endOfLine = p->EndOfLine != 0;
  d->byteAlign = p->EncodedByteAlign != 0;
  d->blackIs1 = p->BlackIs1 != 0;
  d->uncompressed = p->Uncompressed != 0;
  d->bytesPerRow = CCITTBytesPerRow(d->columns);
  const QSInt32 cap = CCITTLineCapacity(d->columns);
  d->ref = static_cast<QSUns16 *>(lines);
  d->cod = d->ref + cap;
  d->row = reinterpret_cast<uint8_t *>(d->cod + cap);
  d->refCount = 0;  // the line above the first row is white
}

namespace {

// Paints `len` pixels of `colour` (0 white, 1 black) at *pos, recording a
// changing element when the colour differs from the last painted one. A
// change at the position of the previous change cancels it, so the line
// stays strictly rising and within its capacity.
bool Paint(CCITTDecoder *d, QSInt32 *pos, int colour, QSInt32 len) {
  if (len < 0 || len > d->columns - *pos) return false;
  if ((d->codCount & 1) != colour) {
    if (d->codCount > 0 && d->cod[d->codCount - 1] == *pos) {
      --d->codCount;
    } else {
      if (d->codCount >= CCITTLineCapacity(d->columns) - 4) return false;
      d->cod[d->codCount++] = static_cast<QSUns16>(*pos);
    }
  }
  *pos += len;
  return true;
}

// Looks a code up in a table indexed by `width` bits, taking bytes only
// while the bits at hand cannot decide it, so that a row ends with fewer
// than eight unused bits. Returns the entry, or 0 for no code.
template <class Entry>
Entry Lookup(CCITTBitReader *br, const Entry *table, int width, int lenShift) {
  for (;;) {
    const int n = br->count < width ? br->count : width;
    const unsigned top = n ? static_cast<unsigned>(br->bits >> (br->count - n)) & ((1u << n) - 1) : 0;
    const Entry e = table[top << (width - n)];
    const int len = e >> lenShift;
    if (len != 0 && len <= br->count) {
      Consume(br, len);
      return e;
    }
    if (br->count >= width) return 0;
    Fetch(br);
  }
}

// One run code of the colour: a value 0..2560 or one of the specials, or
// -1 for no code.
int ReadRunCode(CCITTDecoder *d, int colour) {
  const QSUns16 e = Lookup(&d->br, colour ? kCCITTBlackLookup : kCCITTWhiteLookup, CCITT_RUN_LOOKUP_BITS, 12);
  return e ? (e & 0xFFF) : -1;
}

// A whole run: make-up codes, then a terminating code. -1 on a bad code or
// a run longer than the row.
QSInt32 ReadRun(CCITTDecoder *d, int colour) {
  QSInt32 run = 0;
  for (;;) {
    const int v = ReadRunCode(d, colour);
    if (v < 0 || v > 2560) return -1;
    run += v;
    if (run > d->columns) return -1;
    if (v < 64) return run;
  }
}

// Uncompressed mode, entered at *pos: literal pixels until an exit code,
// whose tag bit gives the colour of the next run.
bool DecodeUncompressed(CCITTDecoder *d, QSInt32 *pos, int *colour) {
  for (;;) {
    int zeros = 0;
    while (zeros < 11 && ReadBits(&d->br, 1) == 0) ++zeros;
    if (zeros == 11) return false;
    if (zeros <= 4) {
      if (!Paint(d, pos, 0, zeros) || !Paint(d, pos, 1, 1)) return false;
    } else if (zeros == 5) {
      if (!Paint(d, pos, 0, 5)) return false;
    } else {
      if (!Paint(d, pos, 0, zeros - 6)) return false;
      *colour = static_cast<int>(ReadBits(&d->br, 1));
      return true;
    }
  }
}

bool Decode1D(CCITTDecoder *d) {
  QSInt32 pos = 0;
  int colour = 0;
  // Every step consumes input; a row never needs more steps than this.
  for (QSInt32 steps = 0; steps <= 2 * d->columns + 16; ++steps) {
    QSInt32 run = 0;
    for (;;) {
      const int v = ReadRunCode(d, colour);
      if (v == CCITT_RUN_UNCOMPRESSED && run == 0) {
        if (!d->uncompressed || !DecodeUncompressed(d, &pos, &colour)) return false;
        run = -1;
        break;
      }
      if (v < 0 || v > 2560) return false;  // no code, EOL inside the row, other extension
      run += v;
      if (run > d->columns) return false;
      if (v < 64) break;
    }
    if (run >= 0) {
      if (!Paint(d, &pos, colour, run)) return false;
      colour ^= 1;
    }
    if (pos == d->columns) return true;
  }
  return false;
}

int VerticalOffset(CCITTMode m) {
  switch (m) {
    case CCITTModeVR1: return 1;
    case CCITTModeVR2: return 2;
    case CCITTModeVR3: return 3;
    case CCITTModeVL1: return -1;
    case CCITTModeVL2: return -2;
    case CCITTModeVL3: return -3;
    default: return 0;
  }
}

bool Decode2D(CCITTDecoder *d) {
  const QSInt32 columns = d->columns;
  QSUns16 *ref = d->ref;
  ref[d->refCount] = ref[d->refCount + 1] = ref[d->refCount + 2] = static_cast<QSUns16>(columns);
  QSInt32 a0 = -1;  // just before the first pixel
  QSInt32 pos = 0;
  int colour = 0;
  QSInt32 j = 0;  // first reference element right of a0
  for (QSInt32 steps = 0; steps <= 2 * columns + 16; ++steps) {
    while (ref[j] <= a0) ++j;  // stops at the sentinels: a0 < columns here
    const QSInt32 b1i = j + ((j & 1) != colour ? 1 : 0);
    const QSInt32 b1 = ref[b1i];
    const QSInt32 b2 = ref[b1i + 1];
    const uint8_t e = Lookup(&d->br, kCCITTModeLookup, 7, 4);
    const CCITTMode mode = static_cast<CCITTMode>(e & 0xF);
    switch (mode) {
      case CCITTModePass:
        if (!Paint(d, &pos, colour, b2 - pos)) return false;
        a0 = pos;
        break;
      case CCITTModeHoriz: {
        const QSInt32 r1 = ReadRun(d, colour);
        if (r1 < 0) return false;
        const QSInt32 r2 = ReadRun(d, colour ^ 1);
        if (r2 < 0) return false;
        if (!Paint(d, &pos, colour, r1) || !Paint(d, &pos, colour ^ 1, r2)) return false;
        a0 = pos;
        break;
      }
      case CCITTModeV0:
      case CCITTModeVR1:
      case CCITTModeVR2:
      case CCITTModeVR3:
      case CCITTModeVL1:
      case CCITTModeVL2:
      case CCITTModeVL3:
        if (!Paint(d, &pos, colour, b1 + VerticalOffset(mode) - pos)) return false;
        a0 = pos;
        colour ^= 1;
        break;
      case CCITTModeExt:
        if (ReadBits(&d->br, 3) != 7 || !d->uncompressed) return false;
        if (!DecodeUncompressed(d, &pos, &colour)) return false;
        if (pos > 0) a0 = pos;
        break;
      default:  // EOL inside the row, or no code
        return false;
    }
    if (pos == columns) return true;
  }
  return false;
}

void WriteRow(CCITTDecoder *d) {
  const uint8_t white = d->blackIs1 ? 0x00 : 0xFF;
  uint8_t *row = d->row;
  memset(row, white, static_cast<size_t>(d->bytesPerRow));
  for (QSInt32 i = 0; i < d->codCount; i += 2) {
    const QSInt32 s = d->cod[i];
    const QSInt32 e = i + 1 < d->codCount ? d->cod[i + 1] : d->columns;
    if (s >= e) continue;
    // Flip the pixels s..e-1 from white to black.
    const QSInt32 sb = s >> 3, eb = (e - 1) >> 3;
    const uint8_t head = static_cast<uint8_t>(0xFF >> (s & 7));
    const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((e - 1) & 7)));
    if (sb == eb) {
      row[sb] ^= head & tail;
    } else {
      row[sb] ^= head;
      if (eb > sb + 1) memset(row + sb + 1, white ^ 0xFF, static_cast<size_t>(eb - sb - 1));
      row[eb] ^= tail;
    }
  }
  if (d->columns & 7) row[d->bytesPerRow - 1] &= static_cast<uint8_t>(0xFF << (8 - (d->columns & 7)));
}

CCITTRowResult EndOrFailure(CCITTDecoder *d) { return d->br.src->failed ? CCITTRowDamaged : CCITTRowEnd; }

CCITTRowResult DecodeRowInner(CCITTDecoder *d) {
  CCITTBitReader *br = &d->br;
  if (d->rows > 0 && d->rowsDone >= d->rows) return CCITTRowEnd;
  if (!d->endOfLine && d->byteAlign) Consume(br, br->count & 7);

  int eols = 0;
  int tag = -1;  // K > 0: the tag bit after the last EOL
  if (d->endOfLine && !d->started) {
    // Whatever precedes the first EOL is skipped.
    int zeros = 0;
    for (;;) {
      if (AtEnd(br)) return EndOrFailure(d);
      if (ReadBits(br, 1) == 0) {
        ++zeros;
      } else if (zeros >= 11) {
        break;
      } else {
        zeros = 0;
      }
    }
    eols = 1;
    if (d->k > 0) {
      if (AtEnd(br)) return EndOrFailure(d);
      tag = static_cast<int>(ReadBits(br, 1));
    }
  }
  d->started = true;

  for (;;) {
    // Fill bits: zeros ahead of an EOL. Twelve zeros are never row data.
    unsigned v;
    for (;;) {
      if (AtEnd(br)) return EndOrFailure(d);
      v = Peek(br, CCITT_EOL_LEN);
      if (v != 0) break;
      // Drop every buffered zero but the last eleven, which may begin an EOL.
      int zeros = CCITT_EOL_LEN;
      while (zeros < br->count && !((br->bits >> (br->count - zeros - 1)) & 1)) ++zeros;
      Consume(br, zeros - (CCITT_EOL_LEN - 1));
    }
    if (v != CCITT_EOL_BITS) break;
    if (d->k > 0 && tag == 0) return CCITTRowDamaged;  // a 2-D tag and no row
    Consume(br, CCITT_EOL_LEN);
    ++eols;
    if (d->k > 0) {
      if (AtEnd(br)) return EndOrFailure(d);
      tag = static_cast<int>(ReadBits(br, 1));
    }
    if ((d->k >= 0 && eols >= 6) || (d->k < 0 && eols >= 2)) return CCITTRowEnd;  // RTC or EOFB
  }
  if (d->k >= 0 && eols >= 2) return CCITTRowDamaged;  // a cut-off RTC

  bool twoD;
  if (d->k < 0) {
    twoD = true;
  } else if (d->k == 0) {
    twoD = false;
  } else {
    if (tag < 0) tag = static_cast<int>(ReadBits(br, 1));
    twoD = tag == 0;
  }

  d->codCount = 0;
  if (!(twoD ? Decode2D(d) : Decode1D(d))) return CCITTRowDamaged;
  WriteRow(d);
  QSUns16 *t = d->ref;
  d->ref = d->cod;
  d->cod = t;
  d->refCount = d->codCount;
  ++d->rowsDone;
  return CCITTRowDone;
}

}  // namespace

CCITTRowResult CCITTDecodeRow(CCITTDecoder *d, CCITTByteSource *src) {
  d->br.src = src;
  ++d->br.window;  // the caller's window is new
  const CCITTRowResult r = DecodeRowInner(d);
  CCITTBitReaderGiveBack(&d->br);
  return r;
}

/* ---- Decode filter ---- */

namespace {

struct FaxDecodePriv {
  QSStreamPrivHead h;
  CCITTByteSource src;
  CCITTDecoder dec;
  bool ended;
};

// Line memory follows the record, aligned for its 16-bit arrays.
constexpr size_t kDecodeRecSize = (sizeof(FaxDecodePriv) + 7) & ~size_t{7};

QSStream Below(CCITTByteSource *src) { return static_cast<QSStream>(src->client); }

void SetWindow(CCITTByteSource *src, QSStream below) {
  src->start = src->next = below->cur;
  src->limit = below->cur + (below->avail > 0 ? below->avail : 0);
}

// Hands the window's position back to the stream below.
void SyncBelow(CCITTByteSource *src) {
  QSStream below = Below(src);
  below->cur = const_cast<unsigned char *>(src->next);
  below->avail = static_cast<QSInt16>(src->limit - src->next);
}

int RefillFromBelow(CCITTByteSource *src) {
  QSStream below = Below(src);
  below->cur = const_cast<unsigned char *>(src->next);
  below->avail = 0;
  const QSInt32 c = below->procs->fill ? below->procs->fill(below) : -1;
  if (c < 0) {
    src->failed = below->error != 0;
    below->avail = 0;
    src->start = src->next = src->limit = below->cur;
    return -1;
  }
  SetWindow(src, below);
  return static_cast<int>(c & 0xFF);
}

bool UngetToBelow(CCITTByteSource *src, uint8_t byte) {
  QSStream below = Below(src);
  SyncBelow(src);
  if (QSStreamUngetc(byte, below) < 0) return false;
  SetWindow(src, below);
  return true;
}

QSInt32 QSCALL FaxDecodeFill(QSStream s) {
  auto *p = static_cast<FaxDecodePriv *>(s->priv);
  if (p->ended || s->error) {
    if (s->avail > 0) {
      --s->avail;
      return *s->cur++;
    }
    return -1;
  }
  QSStream below = p->h.below;
  if (!below) {
    p->ended = true;
    s->error = 1;
    return -1;
  }
  p->src.failed = below->error != 0;
  SetWindow(&p->src, below);
  const CCITTRowResult r = CCITTDecodeRow(&p->dec, &p->src);
  SyncBelow(&p->src);
  if (r != CCITTRowDone) {
    p->ended = true;
    s->avail = 0;
    if (r == CCITTRowEnd) {
      s->eof = 1;
    } else {
      s->error = 1;
    }
    return -1;
  }
  s->base = p->dec.row;
  s->cur = p->dec.row + 1;
  s->avail = static_cast<QSInt16>(p->dec.bytesPerRow - 1);
  return p->dec.row[0];
}

const QSStreamProcs kFaxDecodeProcs = {nullptr, FaxDecodeFill, nullptr, QSStreamCloseUnderlying, nullptr, nullptr};

}  // namespace

extern "C" QSStream CCITTFaxDecodeOpenFromParams(QSStream below, const CCITTParams *params) {
  if (!below || !CCITTParamsValid(params)) return nullptr;
  const QSUns32 size = static_cast<QSUns32>(kDecodeRecSize) + CCITTLineBytes(params->Columns);
  auto *p = static_cast<FaxDecodePriv *>(QSMemCallocChecked(1, size));
  QSStream s = QSStreamInitPriv(&p->h, &kFaxDecodeProcs, below);
  CCITTDecoderInit(&p->dec, params, reinterpret_cast<char *>(p) + kDecodeRecSize);
  CCITTBitReaderInit(&p->dec.br, &p->src);
  p->src.refill = RefillFromBelow;
  p->src.unget = UngetToBelow;
  p->src.client = below;
  s->bufSize = static_cast<QSInt16>(p->dec.bytesPerRow);
  s->base = s->cur = p->dec.row;
  return s;
}
