// Steps shared by the decode and encode filters.
#ifndef FILTER_PRIV_H
#define FILTER_PRIV_H

#include "qs_stream.h"

namespace qsfilter {

// Ends a decoder's fill: hands n bytes of buf out as the stream's buffer and
// returns the first; with nothing decoded, sets the error flag (errorBit) or
// eof and returns -1.
inline QSInt32 Deliver(QSStream s, unsigned char *buf, QSInt32 n, bool errorBit) {
  if (n <= 0) {
    if (errorBit)
      s->error = 1;
    else
      s->eof = 1;
    return -1;
  }
  s->base = buf;
  s->cur = buf + 1;
  s->avail = (QSInt16)(n - 1);
  return buf[0];
}

// An encoder takes no more bytes once it, or the sink below, has failed or
// finished.
inline bool EncoderBlocked(QSStream s) {
  QSStream sink = QSStreamBelow(s);
  return s->error || s->eof || (sink && sink->error);
}

// Ends an encoder's put: after a successful flush of the buffer, stores c;
// otherwise marks the stream failed.
inline QSInt32 StoreAfterFlush(QSStream s, QSInt32 c, bool flushed) {
  if (!flushed) {
    s->error = 1;
    return -1;
  }
  s->avail--;
  *s->cur++ = (unsigned char)c;
  return c & 0xFF;
}

}  // namespace qsfilter

#endif
