// Growable arrays of fixed-size elements whose data stays below 64 KB.
#include "qs_containers.h"

#include <cstring>

#include "containers_priv.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

// Makes, grows, shrinks and frees arrays whose element size is fixed at creation. An array is a
// head record from a shared pool plus a separate data block, and the pool is dropped when the live
// count falls to zero. Appending, duplicating and explicit growth share one checked step that adds
// growBy slots, while removal gives back one such step once enough slots are spare. A change of
// capacity may move the data, so element pointers must be fetched again afterwards.
constexpr QSUns32 kDataLimit = 0x10000;
constexpr QSInt32 kPreallocatedHeads = 200;

// Heads share one pool; it goes away with the last array.
QSPool gHeadPool = nullptr;
QSInt32 gLiveArrays = 0;

// Raises the array limit errors for a capacity of n elements.
void CheckGrowth(QSUns32 n, QSUns16 elemSize) {
  // The product can wrap only when n is above 0xFFFF, and then the next test raises anyway; 0xFFFF
  // * 0xFFFF still fits in 32 bits.
  QSUns32 bytes = n * elemSize;
  if (n > 0xFFFF || bytes > kDataLimit) QSRaiseNoReturn(QSErrArrayTooBig);
  // Exactly 64 KB has its own error: with 4-byte elements, 16384 slots end here and 16385 in the
  // test above.
  if (bytes == kDataLimit) QSRaiseNoReturn(QSErrArrayNoMemory);
}

QSUns32 DataBytes(QSUns32 n, QSUns16 elemSize) {
  QSUns32 bytes = n * elemSize;
  return bytes ? bytes : 1;
}

// Sets the capacity to n (checked), zero-filling slots that become new.
void ResizeTo(QSArray a, QSUns32 n) {
  void *data = QSMemReallocChecked(a->data, DataBytes(n, a->elemSize));
  if (n > a->capacity)
    std::memset(static_cast<char *>(data) + (size_t)a->capacity * a->elemSize, 0,
                (size_t)(n - a->capacity) * a->elemSize);
  a->data = data;
  a->capacity = (QSUns16)n;
}

// Shrinks to n slots; a refused shrink keeps the old block.
void ShrinkTo(QSArray a, QSUns32 n) {
  if ((n ? n : 1) * (QSUns32)a->elemSize >= kDataLimit) QSRaiseNoReturn(QSErrArrayNoMemory);
  void *data = QSMemRealloc(a->data, DataBytes(n, a->elemSize));
  if (!data) return;
  a->data = data;
  a->capacity = (QSUns16)n;
}

void GrowOnce(QSArray a) {
  QSUns32 n = (QSUns32)a->capacity + a->growBy;
  CheckGrowth(n, a->elemSize);
  ResizeTo(a, n);
}

QSArray NewArray(QSUns16 elemSize, QSInt32 capacity, QSInt32 growBy, uint8_t flags) {
  QSUns32 cap = capacity <= 0 ? 4 : (QSUns32)capacity;
  QSUns32 grow = growBy <= 0 ? 32 : (QSUns32)growBy;
  if (grow > 0xFFFF) grow = 0xFFFF;  // any growth step then passes the limit
  CheckGrowth(cap, elemSize);
  if (!gHeadPool) gHeadPool = QSPoolNew(sizeof(QSArrayRec), 0, 0, kPreallocatedHeads, 0);
  QSArray a = static_cast<QSArray>(QSPoolAlloc(gHeadPool));
  if (!a) {
    // With no live array, no later destroy would drop the pool, so a failed first creation has to.
    if (gLiveArrays == 0) {
      QSPoolDestroy(gHeadPool);
      gHeadPool = nullptr;
    }
    QSRaiseNoReturn(QSErrNoMemory);
  }
  std::memset(a, 0, sizeof *a);
  a->data = QSMemCalloc(cap ? cap : 1, elemSize ? elemSize : 1);
  if (!a->data) {
    QSPoolFree(gHeadPool, a);
    if (gLiveArrays == 0) {
      QSPoolDestroy(gHeadPool);
      gHeadPool = nullptr;
    }
    QSRaiseNoReturn(QSErrArrayNoMemory);
  }
  ++gLiveArrays;
  a->elemSize = elemSize;
  a->capacity = (QSUns16)cap;
  a->growBy = (QSUns16)grow;
  a->flags = flags;
  return a;
}

}  // namespace

extern "C" QSArray QSArrayNewEx(QSUns16 elemSize, QSInt32 capacity, QSInt32 growBy) {
  return NewArray(elemSize, capacity, growBy, 0);
}

extern "C" QSArray QSArrayNew(QSUns16 elemSize) { return NewArray(elemSize, 4, 32, 0); }

extern "C" QSArray QSArrayNewMarked(QSUns16 elemSize) { return NewArray(elemSize, 4, 32, 1); }

extern "C" QSUns16 QSArrayAppend(QSArray a, const void *elem) {
  // The element may live in the array's own data, which growth moves.
  const char *base = static_cast<const char *>(a->data);
  const char *src = static_cast<const char *>(elem);
  // Remember the position as an offset, since the address goes stale on growth. With 4-byte
  // elements and a full capacity of 4, a source at byte 8 is read from byte 8 of the new block.
  bool inside = src && base && src >= base && src < base + (size_t)a->count * a->elemSize;
  size_t offset = inside ? (size_t)(src - base) : 0;
  if (a->count >= a->capacity) GrowOnce(a);
  if (inside) src = static_cast<const char *>(a->data) + offset;
  char *dst = static_cast<char *>(a->data) + (size_t)a->count * a->elemSize;
  if (src)
    std::memmove(dst, src, a->elemSize);
  else
    std::memset(dst, 0, a->elemSize);
  return a->count++;
}

extern "C" QSInt32 QSArrayPushPtr(QSArray a, void *ptr) {
  // Only an array of pointers can take one: any other element size would
  // copy past the pointer or leave part of the element unset.
  if (!a || a->elemSize != sizeof(void *)) QSRaiseNoReturn(QSErrBadParm);
  return QSArrayAppend(a, &ptr);
}

extern "C" QSUns16 QSArrayDupLast(QSArray a) {
  if (a->count == 0) return QSArrayAppend(a, nullptr);
  if (a->count >= a->capacity) GrowOnce(a);
  char *dst = static_cast<char *>(a->data) + (size_t)a->count * a->elemSize;
  std::memcpy(dst, dst - a->elemSize, a->elemSize);
  return a->count++;
}

extern "C" void QSArrayRemove(QSArray a, QSUns16 index) {
  if (!a || index >= a->count) return;
  char *at = static_cast<char *>(a->data) + (size_t)index * a->elemSize;
  std::memmove(at, at + a->elemSize, (size_t)(a->count - index - 1) * a->elemSize);
  --a->count;
  // Shrinks by one step, and only when more than a step is spare, so live elements are never cut
  // off. With capacity 36 and growBy 32, a count of 4 leaves 32 spare and nothing happens; a count
  // of 3 leaves 33 and the capacity drops to 4.
  if (a->capacity - a->count > a->growBy) ShrinkTo(a, (QSUns32)a->capacity - a->growBy);
}

extern "C" void QSArrayGrow(QSArray a) { GrowOnce(a); }

extern "C" void QSArraySetCount(QSArray a, QSUns16 n) {
  if ((QSUns32)n * a->elemSize > kDataLimit) QSRaiseNoReturn(QSErrArrayTooBig);
  QSUns32 cap = n ? n : 1;
  if (cap * a->elemSize >= kDataLimit) QSRaiseNoReturn(QSErrArrayNoMemory);
  QSUns16 old = a->count;
  if (cap != a->capacity || !a->data) ResizeTo(a, cap);
  // Slots below the old capacity may still hold bytes of removed elements, so clearing the newly
  // allocated ones is not enough.
  if (n > old)
    std::memset(static_cast<char *>(a->data) + (size_t)old * a->elemSize, 0, (size_t)(n - old) * a->elemSize);
  a->count = n;
}

extern "C" void *QSArrayCompact(QSArray a) {
  // If the shrink is refused, the data stays usable with its spare slots. After a reset both
  // numbers are 0, so null is returned.
  if (a->count < a->capacity) ShrinkTo(a, a->count ? a->count : 1);
  return a->data;
}

extern "C" void QSArrayReset(QSArray a) {
  QSMemFree(a->data);
  a->data = nullptr;
  a->count = 0;
  a->capacity = 0;
}

extern "C" void QSArrayDestroy(QSArray a) {
  if (!a) return;
  QSMemFree(a->data);
  // The head must go back before the pool that holds it can be destroyed.
  QSPoolFree(gHeadPool, a);
  if (--gLiveArrays == 0) {
    QSPoolDestroy(gHeadPool);
    gHeadPool = nullptr;
  }
}

QSInt32 QSArrayLiveCount() { return gLiveArrays; }
