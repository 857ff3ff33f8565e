// Pools of scratch buffers for parsing contexts: six slots, each with a
// primary buffer and a list of further ones, reused while free.
#include "model_priv.h"

#include "qs_mem.h"

namespace {

// Hands out scratch memory by slot and takes it back for reuse, so that a parse seldom has to
// allocate. PDScratchPoolGet offers the slot's primary buffer first and walks the further ones
// only while the primary is in use. Release just clears the in-use mark; memory goes back to the
// heap when a larger buffer replaces a free one or when the pool is destroyed, which ends the
// buffers still in use too.
constexpr int kSlots = 6;
constexpr QSInt32 kMaxRequest = 0xFFFF;
constexpr QSInt32 kMinBuffer = 1024;

// Header and bytes are one allocation, with the bytes directly after the header, so freeing the
// header frees both.
struct PoolBuf {
  QSInt32 size;
  QSInt16 inUse;
  QSInt16 slot;
  PoolBuf *next;
};

void *DataOf(PoolBuf *b) { return b + 1; }

PoolBuf *NewBuf(QSInt32 n, int slot) {
  // A request for 300 bytes gets 1024 and one for 5000 gets 5000.
  QSInt32 size = n > kMinBuffer ? n : kMinBuffer;
  auto *b = static_cast<PoolBuf *>(QSMemAlloc((QSUns32)(sizeof(PoolBuf) + (size_t)size)));
  if (!b) QSRaiseNoReturn(QSErrNoMemory);
  b->size = size;
  b->inUse = 1;
  b->slot = (QSInt16)slot;
  b->next = nullptr;
  return b;
}

}  // namespace

struct PDScratchPoolRec {
  PoolBuf *primary[kSlots];
  PoolBuf *more[kSlots];
};

extern "C" PDScratchPool PDScratchPoolNew(void) {
  return static_cast<PDScratchPool>(QSMemCallocChecked(1, sizeof(PDScratchPoolRec)));
}

extern "C" void PDScratchPoolDestroy(PDScratchPool pool) {
  if (!pool) return;
  for (int s = 0; s < kSlots; ++s) {
    QSMemFree(pool->primary[s]);
    for (PoolBuf *b = pool->more[s]; b;) {
      PoolBuf *next = b->next;
      QSMemFree(b);
      b = next;
    }
  }
  QSMemFree(pool);
}

extern "C" void *PDScratchPoolGet(PDScratchPool pool, QSInt32 slot, QSInt32 n) {
  if (n > kMaxRequest) QSRaiseNoReturn(QSErrArrayTooBig);
  if (!pool || slot < 0 || slot >= kSlots || n < 0) QSRaiseNoReturn(QSErrBadParm);
  PoolBuf *&primary = pool->primary[slot];
  if (!primary || !primary->inUse) {
    if (primary && primary->size >= n) {
      primary->inUse = 1;
      return DataOf(primary);
    }
    PoolBuf *b = NewBuf(n, slot);
    // Freed only after NewBuf has succeeded: on a raise the slot still holds its old buffer.
    QSMemFree(primary);
    primary = b;
    return DataOf(b);
  }
  PoolBuf **link = &pool->more[slot];
  for (; *link; link = &(*link)->next) {
    PoolBuf *b = *link;
    if (b->inUse) continue;
    if (b->size >= n) {
      b->inUse = 1;
      return DataOf(b);
    }
    // A free buffer that is too small is replaced in place, so the list grows only when every
    // buffer in it is in use.
    PoolBuf *fresh = NewBuf(n, slot);
    fresh->next = b->next;
    *link = fresh;
    QSMemFree(b);
    return DataOf(fresh);
  }
  *link = NewBuf(n, slot);
  return DataOf(*link);
}

// The buffer is looked up rather than trusted: only one of this pool's own
// buffers is ever marked free.
extern "C" void PDScratchPoolRelease(PDScratchPool pool, void *buffer) {
  if (!pool || !buffer) return;
  for (int s = 0; s < kSlots; ++s) {
    if (pool->primary[s] && DataOf(pool->primary[s]) == buffer) {
      pool->primary[s]->inUse = 0;
      return;
    }
    for (PoolBuf *b = pool->more[s]; b; b = b->next)
      if (DataOf(b) == buffer) {
        b->inUse = 0;
        return;
      }
  }
}
