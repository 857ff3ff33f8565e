// Appends shared by the operand stack, the display-list chunks and the
// string store.
#include "qs_bytearray.h"

#include <cstring>

namespace {

// Grows until count + need < capacity; aligned appends pass the aligned count.
void Reserve(QSArray a, QSUns32 count, QSUns32 need) {
  while (count + need >= a->capacity) QSArrayGrow(a);
}

QSUns32 Aligned(QSArray a) { return ((QSUns32)a->count + 3u) & ~3u; }

char *At(QSArray a, QSUns32 offset) { return static_cast<char *>(a->data) + offset; }

}  // namespace

extern "C" QSUns16 QSByteArrayAppendCounted(QSArray a, const void *src, QSUns16 n) {
  QSUns32 at = Aligned(a);
  Reserve(a, at, (QSUns32)n + 3u);
  QSUns16 len = n;
  std::memcpy(At(a, at), &len, 2);
  if (src && n) std::memcpy(At(a, at + 2), src, n);
  *At(a, at + 2 + n) = 0;
  a->count = (QSUns16)(at + 2 + n + 1);
  return (QSUns16)(at + 2);
}

// n bytes copied (zeros for a null source), after aligning when asked.
static QSUns16 AppendBytes(QSArray a, const void *src, QSUns32 n, bool aligned) {
  QSUns32 at = aligned ? Aligned(a) : a->count;
  Reserve(a, at, n);
  if (src)
    std::memcpy(At(a, at), src, n);
  else
    std::memset(At(a, at), 0, n);
  a->count = (QSUns16)(at + n);
  return (QSUns16)at;
}

extern "C" QSUns16 QSByteArrayAppend16(QSArray a, const void *src) { return AppendBytes(a, src, 2, false); }
extern "C" QSUns16 QSByteArrayAppend32Aligned(QSArray a, const void *src) { return AppendBytes(a, src, 4, true); }
extern "C" QSUns16 QSByteArrayAppend32(QSArray a, const void *src) { return AppendBytes(a, src, 4, false); }
extern "C" QSUns16 QSByteArrayAppendAligned(QSArray a, const void *src, QSUns16 n) {
  return AppendBytes(a, src, n, true);
}
