// Arrays of pointers to fixed-size items; small items come from a pool.
#include "containers_priv.h"

#include <cstring>

#include "qs_error.h"
#include "qs_mem.h"

namespace {
constexpr QSInt32 kDefaultChunkBytes = 1024;
constexpr QSInt32 kMaxPooledItem = 100;
}  // namespace

// Sizes are rounded up to a multiple of 4, at least 4: an item of 10 bytes takes 12, and the
// default chunk then holds 1024 / 12 = 85 items. The upper limit on itemSize keeps itemSize + 3
// from overflowing.
extern "C" QSItemArray QSItemArrayNew(QSInt32 itemSize, QSInt32 chunkBytes) {
  if (itemSize < 0 || itemSize > 0x7FFF0000) QSRaiseNoReturn(QSErrBadParm);
  if (chunkBytes <= 0) chunkBytes = kDefaultChunkBytes;
  QSInt32 size = itemSize < 4 ? 4 : (itemSize + 3) / 4 * 4;
  QSArray a = QSArrayNew(sizeof(void *));
  QSItemArrayExt *f = QSItemArrayFields(a);
  f->itemSize = size;
  f->itemsPerChunk = chunkBytes / size > 0 ? chunkBytes / size : 1;
  f->pool = nullptr;
  f->givenSize = itemSize;
  return a;
}

extern "C" QSUns16 QSItemArrayAdd(QSItemArray a, const void *item) {
  QSItemArrayExt *f = QSItemArrayFields(a);
  // The rounded size never changes after creation, so one array never mixes pooled and separately
  // allocated blocks. Removal and destruction rely on this when they look at f->pool alone.
  bool pooled = f->itemSize <= kMaxPooledItem;
  if (pooled && !f->pool) f->pool = QSPoolNew(f->itemSize, f->itemsPerChunk, 0, 0, 0);
  void *block = pooled ? QSPoolAllocChecked(f->pool) : QSMemAllocChecked((QSUns32)f->itemSize);
  // The caller's item may be exactly its given size: copy that much and
  // zero the rounding.
  std::memset(block, 0, (size_t)f->itemSize);
  if (item) std::memcpy(block, item, (size_t)f->givenSize);
  QSUns16 index = 0;
  // Until the append succeeds, nothing but this local points at the block, so a raised error must
  // release it before going on to the caller.
  QSErrorCode err = QSTry([&] { index = QSArrayAppend(a, &block); });
  if (err) {
    if (pooled)
      QSPoolFree(f->pool, block);
    else
      QSMemFree(block);
    QSRaiseNoReturn(err);
  }
  return index;
}

extern "C" void QSItemArrayRemove(QSItemArray a, QSUns16 index) {
  if (!a || index >= a->count) return;
  QSItemArrayExt *f = QSItemArrayFields(a);
  void *block = QSItemArrayGet(a, index);
  if (f->pool)
    QSPoolFree(f->pool, block);
  else
    QSMemFree(block);
  QSArrayRemove(a, index);
}

extern "C" void QSItemArrayDestroy(QSItemArray a) {
  if (!a) return;
  QSItemArrayExt *f = QSItemArrayFields(a);
  if (f->pool) {
    QSPoolDestroy(f->pool);
  } else {
    // A small-item array that never got an item also comes here, with count 0 and nothing to free.
    for (QSUns16 i = 0; i < a->count; ++i) QSMemFree(QSItemArrayGet(a, i));
  }
  QSArrayDestroy(a);
}
