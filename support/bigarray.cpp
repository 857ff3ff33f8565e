// Segmented arrays of 4-byte items: a directory of chunk arrays.
#include "containers_priv.h"

#include <cstring>

#include "qs_error.h"
#include "qs_mem.h"

namespace {

// Stores more 4-byte items than one array can hold by spreading them over chunk arrays, listed in
// a directory that is itself an array. The directory's count is the number of chunks in use, at
// least 1, while its slots up to the capacity all hold a chunk made ahead. Appends go to the last
// chunk in use, and look-ups walk the chunks from the first.
constexpr QSInt32 kChunkItemLimit = 0x4000;

QSArray *Chunks(QSBigArray a) { return static_cast<QSArray *>(a->data); }

// The directory's flag byte says which constructor its chunks use.
QSArray NewChunk(QSBigArray a) { return a->flags ? QSArrayNewMarked(4) : QSArrayNew(4); }

// From capacity 4 in steps of 32, a chunk reaches 16356; another step would give 16388, above
// 16384, so it counts as full at 16356 items.
bool ChunkFull(QSArray c) { return c->count == c->capacity && (QSInt32)c->capacity + c->growBy > kChunkItemLimit; }

// Grows the directory by its step and makes a chunk for every new slot;
// on failure frees what was made and restores the directory.
void GrowDirectory(QSBigArray a) {
  QSUns16 oldCapacity = a->capacity;
  QSArrayGrow(a);
  QSUns16 made = oldCapacity;
  QSErrorCode err = QSTry([&] {
    for (; made < a->capacity; ++made) Chunks(a)[made] = NewChunk(a);
  });
  if (err) {
    for (QSUns16 i = oldCapacity; i < made; ++i) QSArrayDestroy(Chunks(a)[i]);
    void *data = QSMemRealloc(a->data, (QSUns32)oldCapacity * a->elemSize);
    if (data) a->data = data;
    // Restored even if the block could not be shrunk, because destruction visits every slot up to
    // the capacity.
    a->capacity = oldCapacity;
    QSRaiseNoReturn(err);
  }
}

}  // namespace

extern "C" QSBigArray QSBigArrayNew(QSInt32 flags) {
  bool marked = flags & 1;
  QSArray dir = marked ? QSArrayNewMarked(sizeof(QSArray)) : QSArrayNew(sizeof(QSArray));
  QSUns16 made = 0;
  QSErrorCode err = QSTry([&] {
    for (; made < dir->capacity; ++made) Chunks(dir)[made] = NewChunk(dir);
  });
  if (err) {
    for (QSUns16 i = 0; i < made; ++i) QSArrayDestroy(Chunks(dir)[i]);
    QSArrayDestroy(dir);
    QSRaiseNoReturn(err);
  }
  dir->count = 1;
  return dir;
}

extern "C" void QSBigArrayAppend(QSBigArray a, QSUns32 item) {
  QSArray last = Chunks(a)[a->count - 1];
  if (ChunkFull(last)) {
    if (a->count == a->capacity) GrowDirectory(a);
    // Read the directory again, as growth may have moved it; the next chunk already exists.
    last = Chunks(a)[a->count++];
  }
  QSArrayAppend(last, &item);
}

extern "C" QSInt32 QSBigArrayCount(QSBigArray a) {
  QSInt32 total = 0;
  for (QSUns16 i = 0; i < a->count; ++i) total += Chunks(a)[i]->count;
  return total;
}

extern "C" QSUns32 *QSBigArrayGetPtr(QSBigArray a, QSInt32 n) {
  if (n < 0) return nullptr;
  for (QSUns16 i = 0; i < a->count; ++i) {
    QSArray c = Chunks(a)[i];
    // With a first chunk of 16356 items, n = 20000 becomes item 3644 of the second.
    if (n < c->count) return static_cast<QSUns32 *>(c->data) + n;
    n -= c->count;
  }
  return nullptr;
}

extern "C" void QSBigArraySet(QSBigArray a, QSInt32 n, QSUns32 item) {
  if (n < 0) QSRaiseNoReturn(QSErrBadParm);
  for (QSInt32 count = QSBigArrayCount(a); count <= n; ++count) QSBigArrayAppend(a, 0);
  *QSBigArrayGetPtr(a, n) = item;
}

extern "C" void QSBigArrayDestroy(QSBigArray a) {
  if (!a) return;
  for (QSUns16 i = 0; i < a->capacity; ++i) QSArrayDestroy(Chunks(a)[i]);
  QSArrayDestroy(a);
}
