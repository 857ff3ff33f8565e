// Fixed-size block pools.
#include "qs_containers.h"
#include "qs_error.h"
#include "qs_mem.h"

#include <cstring>

namespace {
// Blocks hold a free-list link while free and may hold pointers while in
// use, so they are rounded to whole pointer words.
constexpr QSInt32 kWord = (QSInt32)sizeof(void *);
constexpr QSInt32 kDefaultChunkBytes = 2172;
}  // namespace

// Blocks come from freeList first, then from the unused range between cursor and end, which lies
// in the preallocated area or the newest chunk.
struct QSPoolRec {
  QSInt32 blockSize;
  QSInt32 blocksPerChunk;
  QSInt32 chunkSize;
  QSInt32 chunkCount;
  // Below zero, no chunk may be added at all.
  QSInt32 chunkLimit;  // 0 = none
  QSInt32 minChunks;
  void *freeList;
  void *chunks;  // newest first; each chunk begins with the link to the next
  // Has no link word and is not in the chunks list, so it is released separately.
  char *prealloc;
  QSInt32 preallocCount;
  char *cursor;
  char *end;
};

extern "C" QSPool QSPoolNew(QSInt32 blockSize, QSInt32 blocksPerChunk, QSInt32 blockLimit, QSInt32 preallocated,
                            QSInt32 minChunks) {
  if (blockSize < 0 || blockSize > 0x7FFF0000 || blocksPerChunk < -1 || blockLimit < -1 || preallocated < 0 ||
      minChunks < 0)
    QSRaiseNoReturn(QSErrBadParm);
  QSInt32 size = blockSize < 4 ? 4 : blockSize;
  // Rounds up to whole words: with 8-byte words, 20 becomes 24. The upper bound on blockSize keeps
  // this sum from overflowing.
  size = (size + kWord - 1) / kWord * kWord;
  if (blocksPerChunk == 0 || blocksPerChunk == -1) {
    // A 24-byte block gives 90 per chunk; a block larger than the default chunk gives 0, raised to
    // 1.
    blocksPerChunk = kDefaultChunkBytes / size;
    if (blocksPerChunk < 1) blocksPerChunk = 1;
  }
  // Computed in 64 bits so that chunkSize below is known to fit. The checks come before the first
  // allocation, so raising leaves nothing to free.
  if ((int64_t)blocksPerChunk * size + kWord > 0x7FFFFFFF) QSRaiseNoReturn(QSErrBadParm);
  if (blockLimit == -1) blockLimit = 0;
  if ((int64_t)preallocated * size > 0x7FFFFFFF) QSRaiseNoReturn(QSErrBadParm);

  QSPool p = static_cast<QSPool>(QSMemCallocChecked(1, sizeof(QSPoolRec)));
  p->blockSize = size;
  p->blocksPerChunk = blocksPerChunk;
  p->chunkSize = blocksPerChunk * size + kWord;
  p->minChunks = minChunks;
  if (blockLimit > 0) {
    QSInt32 rest = blockLimit - preallocated;
    // Rounded up to whole chunks: limit 100 with 10 preallocated and 40 per chunk allows 3 chunks,
    // 130 blocks in total.
    p->chunkLimit = rest <= 0 ? 0 : (rest + blocksPerChunk - 1) / blocksPerChunk;
    // A limit entirely covered by the preallocated area allows no chunk.
    if (rest <= 0) p->chunkLimit = -1;
  }
  if (preallocated > 0) {
    p->prealloc = static_cast<char *>(QSMemAlloc((QSUns32)(preallocated * size)));
    if (!p->prealloc) {
      // The caller never receives p on this path, so it must be freed before raising.
      QSMemFree(p);
      QSRaiseNoReturn(QSErrNoMemory);
    }
    p->preallocCount = preallocated;
    p->cursor = p->prealloc;
    p->end = p->prealloc + (size_t)preallocated * size;
  }
  return p;
}

extern "C" QSBool QSPoolAddChunk(QSPool p, QSBool raiseOnFailure) {
  bool atLimit = p->chunkLimit < 0 || (p->chunkLimit > 0 && p->chunkCount >= p->chunkLimit);
  char *chunk = atLimit ? nullptr : static_cast<char *>(QSMemAlloc((QSUns32)p->chunkSize));
  if (!chunk) {
    if (raiseOnFailure) QSRaiseNoReturn(QSErrNoMemory);
    return 0;
  }
  *reinterpret_cast<void **>(chunk) = p->chunks;
  p->chunks = chunk;
  p->chunkCount++;
  // Blocks start after the link word, which QSPoolDestroy needs intact to find the next chunk.
  p->cursor = chunk + kWord;
  p->end = chunk + p->chunkSize;
  return 1;
}

// The block freed last is reused first, and its content is not cleared.
static void *PoolTake(QSPool p, bool raise) {
  if (p->freeList) {
    void *b = p->freeList;
    p->freeList = *static_cast<void **>(b);
    return b;
  }
  // cursor is null until the first chunk when nothing was preallocated, so such a pool takes
  // memory only on first use.
  if (!p->cursor || p->cursor + p->blockSize > p->end) {
    if (!QSPoolAddChunk(p, raise)) return nullptr;
  }
  void *b = p->cursor;
  p->cursor += p->blockSize;
  return b;
}

extern "C" void *QSPoolAllocChecked(QSPool p) { return PoolTake(p, true); }
extern "C" void *QSPoolAlloc(QSPool p) { return PoolTake(p, false); }

// The link overwrites the block's first word. The block must come from this pool and be given back
// once; its memory stays with the pool until QSPoolDestroy.
extern "C" void QSPoolFree(QSPool p, void *block) {
  if (!p || !block) return;
  *static_cast<void **>(block) = p->freeList;
  p->freeList = block;
}

extern "C" void QSPoolDestroy(QSPool p) {
  if (!p) return;
  void *c = p->chunks;
  while (c) {
    // Read before the chunk that holds it is freed.
    void *next = *static_cast<void **>(c);
    QSMemFree(c);
    c = next;
  }
  QSMemFree(p->prealloc);
  QSMemFree(p);
}

extern "C" QSInt32 QSPoolGetStats(QSPool p, QSPoolStats *s) {
  if (s) {
    s->blocksPerChunk = p->blocksPerChunk;
    // Counts blocks made room for, whether handed out or not.
    s->blocksMade = p->chunkCount * p->blocksPerChunk + p->preallocCount;
    s->minChunks = p->minChunks;
    s->chunkSize = p->chunkSize;
    s->chunkLimit = p->chunkLimit < 0 ? 0 : p->chunkLimit;
  }
  return p->chunkSize;
}
