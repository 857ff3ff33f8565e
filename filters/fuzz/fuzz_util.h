// Sources and readers shared by the decoder fuzz targets.
#ifndef QS_FILTERS_FUZZ_UTIL_H
#define QS_FILTERS_FUZZ_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qs_error.h"
#include "qs_stream.h"
#include "qs_stream_kinds.h"

namespace fuzzutil {

// Bytes handed out `chunk` at a time by a procedure stream.
struct Feed {
  const uint8_t *data;
  size_t size;
  size_t pos;
  size_t chunk;
};

inline QSInt32 QSCALL FeedRead(void *buffer, QSInt32 size, void *clientData) {
  auto *f = static_cast<Feed *>(clientData);
  size_t n = f->size - f->pos;
  if (n > f->chunk) n = f->chunk;
  if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
  memcpy(buffer, f->data + f->pos, n);
  f->pos += n;
  return static_cast<QSInt32>(n);
}

// Refill sizes the selector picks from; 0 reads the block in place.
constexpr size_t kChunks[8] = {0, 1, 2, 3, 7, 64, 255, 1000};

// A read stream over the data: the memory stream for selector 0, else a
// procedure stream refilled in small pieces. `feed` must outlive it. The
// memory stream reads the fuzzer's own copy in place, so a decoder that
// puts back a byte it did not read shows as an overwritten input.
inline QSStream OpenSource(const uint8_t *data, size_t size, unsigned selector, Feed *feed) {
  const size_t chunk = kChunks[selector & 7];
  if (chunk == 0) return QSMemStreamOpen(data, static_cast<QSInt32>(size));
  *feed = Feed{data, size, 0, chunk};
  return QSProcStreamOpen(FeedRead, feed);
}

// Reads the filter to its end (or to `cap` bytes): a byte at a time or in
// blocks. Raises pass through.
inline void Drain(QSStream s, bool byBytes, size_t cap) {
  size_t total = 0;
  if (byBytes) {
    volatile unsigned sum = 0;
    for (QSInt32 c; total < cap && (c = QSStreamGetc(s)) >= 0; ++total) sum = sum + static_cast<unsigned>(c);
    return;
  }
  static unsigned char buf[4093];
  while (total < cap) {
    const QSInt32 n = QSStreamRead(buf, 1, sizeof buf, s);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
}

}  // namespace fuzzutil

#endif
