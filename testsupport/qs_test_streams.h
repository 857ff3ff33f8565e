// Streams over std::string for tests of filters and of what reads through them.
#ifndef QS_TEST_STREAMS_H
#define QS_TEST_STREAMS_H

#include <algorithm>
#include <cstring>
#include <string>

#include "qs_mem.h"
#include "qs_stream.h"

namespace qstest {

// A read stream over a string, refilled `chunk` bytes at a time.
struct StringSource {
  QSStreamPrivHead h;
  const std::string *data;
  size_t pos;
  size_t chunk;
  unsigned char buf[256];
};

inline QSInt32 QSCALL StringSourceFill(QSStream s) {
  auto *p = static_cast<StringSource *>(s->priv);
  if (s->error || p->pos >= p->data->size()) return -1;
  size_t n = std::min(p->chunk, p->data->size() - p->pos);
  std::memcpy(p->buf, p->data->data() + p->pos, n);
  p->pos += n;
  s->base = p->buf;
  s->cur = p->buf + 1;
  s->avail = (QSInt16)(n - 1);
  return p->buf[0];
}

inline const QSStreamProcs kStringSourceProcs = {nullptr, StringSourceFill, nullptr, nullptr, nullptr, nullptr};

inline QSStream NewStringSource(const std::string *data, size_t chunk = 7) {
  auto *p = static_cast<StringSource *>(QSMemCallocChecked(1, sizeof(StringSource)));
  p->data = data;
  p->chunk = chunk < 1 ? 1 : (chunk > sizeof p->buf ? sizeof p->buf : chunk);
  QSStream s = QSStreamInitPriv(&p->h, &kStringSourceProcs, nullptr);
  s->base = s->cur = p->buf;
  return s;
}

// A write stream appending to a string through a small buffer.
struct StringSink {
  QSStreamPrivHead h;
  std::string *out;
  unsigned char buf[16];
};

inline QSInt32 QSCALL StringSinkPut(QSInt32 c, QSStream s) {
  auto *p = static_cast<StringSink *>(s->priv);
  p->out->append(reinterpret_cast<char *>(s->base), (size_t)(s->cur - s->base));
  s->cur = s->base;
  s->avail = (QSInt16)(sizeof p->buf - 1);
  *s->cur++ = (unsigned char)c;
  return c & 0xFF;
}

inline const QSStreamProcs kStringSinkProcs = {StringSinkPut, nullptr, nullptr, nullptr, nullptr, nullptr};

inline QSStream NewStringSink(std::string *out) {
  auto *p = static_cast<StringSink *>(QSMemCallocChecked(1, sizeof(StringSink)));
  p->out = out;
  QSStream s = QSStreamInitPriv(&p->h, &kStringSinkProcs, nullptr);
  s->base = s->cur = p->buf;
  s->avail = (QSInt16)sizeof p->buf;
  return s;
}

// Reads a decode filter to its end; returns the bytes and the error flag.
inline std::string ReadAll(QSStream s, bool *error = nullptr) {
  std::string out;
  for (QSInt32 c; (c = QSStreamGetc(s)) >= 0;) out.push_back((char)c);
  if (error) *error = s->error != 0;
  return out;
}

// Decodes `in` through the filter made by `open` over a string source.
template <class Open>
std::string Decode(const std::string &in, Open open, bool *error = nullptr, size_t chunk = 7) {
  QSStream src = NewStringSource(&in, chunk);
  QSStream f = open(src);
  std::string out = ReadAll(f, error);
  QSStreamClose(f);
  return out;
}

// Encodes `in` through the filter made by `open` over a string sink.
template <class Open>
std::string Encode(const std::string &in, Open open) {
  std::string out;
  QSStream sink = NewStringSink(&out);
  QSStream f = open(sink);
  QSStreamWrite(in.data(), 1, (QSInt32)in.size(), f);
  QSStreamClose(f);  // finishes the chain, flushing the sink too
  return out;
}

}  // namespace qstest

#endif
