// The DCT decode and encode filters: streams over the JPEG codec, one image
// row per buffer.
#include "qs_dct.h"

#include "jpeg_codec_priv.h"
#include "qs_error.h"
#include "qs_mem.h"

#include <cstring>

namespace {

struct DCTFilter {
  QSStreamPrivHead h;
  DCTCodecState codec;
};

DCTFilter *FilterOf(QSStream s) { return static_cast<DCTFilter *>(s->priv); }

// ---- decoding ----

int GetBelow(void *context) { return QSStreamGetc(static_cast<QSStream>(context)); }

QSInt32 ReadBelowBuffered(QSStream below, uint8_t *buffer, QSInt32 count) {
  const QSInt32 n = below->avail < count ? below->avail : count;
  if (n <= 0) return 0;
  return QSStreamRead(buffer, 1, n, below);
}

// What the stream below holds in its buffer (one fill when it holds nothing),
// so that the codec never waits for more than the next byte.
QSInt32 ReadBelow(void *context, uint8_t *buffer, QSInt32 count) {
  QSStream below = static_cast<QSStream>(context);
  if (below->avail <= 0) {
    const QSInt32 b = QSStreamGetc(below);
    if (b < 0) return 0;
    buffer[0] = (uint8_t)b;
    return 1 + ReadBelowBuffered(below, buffer + 1, count - 1);
  }
  return ReadBelowBuffered(below, buffer, count);
}

// Once the rows of an image are out, the bytes read ahead of what the codec
// used go back to the stream below, still in its buffer: whoever reads on
// there (the content after an inline image) finds them. Any later marker
// is read from below again.
void GiveBackReadAhead(DCTFilter *f) {
  QSStream below = f->h.below;
  DCTCodecState &c = f->codec;
  const ptrdiff_t unused = c.inEnd - c.inPos;
  if (!below || !c.inPos || unused <= 0 || below->cur - below->base < unused ||
      (ptrdiff_t)below->avail + unused > 0x7FFF || std::memcmp(below->cur - unused, c.inPos, (size_t)unused) != 0)
    return;
  below->cur -= unused;
  below->avail = (QSInt16)(below->avail + unused);
  c.inPos = c.inEnd;
  c.sourceEnded = false;
}

QSInt32 QSCALL DCTDecodeFill(QSStream s) {
  if (s->eof) return -1;
  DCTFilter *f = FilterOf(s);
  QSInt32 result = 0;
  QS_DURING
    result = DCTDecodeStep(&f->codec);
    QS_HANDLER
    s->eof = 1;
    s->error = 1;
    s->avail = 0;
    // The codec may have freed the row: nothing may be pushed back into it.
    s->base = s->cur = nullptr;
    QS_RERAISE();
  QS_END_HANDLER
  if (result != 0 || f->codec.state == DCTStateInImage) GiveBackReadAhead(f);
  if (result != 0) {
    s->eof = 1;
    s->avail = 0;
    s->base = s->cur = nullptr;
    return -1;
  }
  const QSInt32 rowBytes = f->codec.rowBytes;
  s->bufSize = (QSInt16)rowBytes;
  s->base = f->codec.rowBuffer;
  s->cur = s->base + 1;
  s->avail = (QSInt16)(rowBytes - 1);
  return s->base[0];
}

void QSCALL DCTFilterClose(QSStream s) {
  DCTCodecRelease(&FilterOf(s)->codec);
  QSStreamCloseUnderlying(s);
}

const QSStreamProcs kDecodeProcs = {nullptr, DCTDecodeFill, nullptr, DCTFilterClose, nullptr, nullptr};

// ---- encoding ----

QSInt32 WriteBelow(void *context, const uint8_t *data, QSInt32 count) {
  QSStream below = static_cast<QSStream>(context);
  const QSInt32 n = QSStreamWrite(data, 1, count, below);
  return below->error || below->eof ? 0 : n;
}

QSInt32 QSCALL DCTEncodePut(QSInt32 c, QSStream s) {
  DCTFilter *f = FilterOf(s);
  DCTCodecState &codec = f->codec;
  if (s->error) return -1;
  if (codec.finished) {
    // A flush may still lend the empty buffer a byte and take it back; a
    // byte on top of one already held has no room past the image.
    if (s->cur == s->base) {
      *s->cur++ = (unsigned char)c;
      s->avail = 0;
      return c & 0xFF;
    }
    s->error = 1;
    s->avail = 0;
    return -1;
  }
  if (s->cur - s->base < codec.rowBytes) {  // a flush of a partial row
    s->avail--;
    *s->cur++ = (unsigned char)c;
    return c & 0xFF;
  }
  const QSErrorCode err = QSTry([&] { DCTEncodeRow(&codec, s->base); });
  s->cur = s->base;
  *s->cur++ = (unsigned char)c;
  if (err) {
    s->error = 1;
    s->avail = 0;
  } else {
    // After the last row the byte stays in hand so that a flush can take it
    // back; any further byte comes to put and is refused.
    s->avail = codec.finished ? 0 : (QSInt16)(codec.rowBytes - 1);
  }
  return c & 0xFF;
}

void QSCALL DCTEncodeClose(QSStream s) {
  DCTFilter *f = FilterOf(s);
  DCTCodecState &codec = f->codec;
  bool failed = s->error != 0;
  if (!failed) {
    const QSInt32 held = (QSInt32)(s->cur - s->base);
    if (!codec.finished) {
      if (held == codec.rowBytes && QSTry([&] { DCTEncodeRow(&codec, s->base); }) != 0) failed = true;
      // Fewer rows than announced: the output is a truncated image.
      if (!codec.finished) failed = true;
    } else if (held > 0) {
      failed = true;  // bytes past the end of the image
    }
  }
  DCTCodecRelease(&codec);
  QSStreamCloseUnderlying(s);
  if (failed) QSRaiseNoReturn(QSErrDCTCodec);
}

const QSStreamProcs kEncodeProcs = {DCTEncodePut, nullptr, nullptr, DCTEncodeClose, nullptr, nullptr};

}  // namespace

QSStream DCTDecodeOpen(QSStream below, const DCTParams *params) {
  DCTParams p;
  DCTParamsSetDefaults(&p);
  if (params) p = *params;
  auto *f = static_cast<DCTFilter *>(QSMemCallocChecked(1, sizeof(DCTFilter)));
  QSStream s = QSStreamInitPriv(&f->h, &kDecodeProcs, below);
  DCTDecoderInit(&f->codec, DCTSource{GetBelow, below, ReadBelow});
  f->codec.extendedSyntax = true;
  if (p.colorTransform == 1) f->codec.colorTransform = DCTTransformYCbCr;
  return s;
}

QSStream DCTEncodeOpen(QSStream below, const DCTParams *params) {
  DCTParams defaults;
  DCTParamsSetDefaults(&defaults);
  if (!params) params = &defaults;
  auto *f = static_cast<DCTFilter *>(QSMemCallocChecked(1, sizeof(DCTFilter)));
  QSStream s = QSStreamInitPriv(&f->h, &kEncodeProcs, below);
  QS_DURING
    DCTEncoderInit(&f->codec, params, DCTSink{WriteBelow, below});
    QS_HANDLER
    DCTCodecRelease(&f->codec);
    QSMemFree(f);
    QS_RERAISE();
  QS_END_HANDLER
  s->base = s->cur = f->codec.rowBuffer;
  s->bufSize = (QSInt16)f->codec.rowBytes;
  s->avail = (QSInt16)f->codec.rowBytes;
  return s;
}
