// Small stores of the engine: the byte arena, the master-corner map, the instance threshold.
#include "fs_stores_priv.h"

#include "fs_frac_priv.h"
#include "qs_fixed.h"
#include "qs_mem.h"

// Carves small allocations from a chain of blocks, maps corner weights to master numbers, and sets
// a clamped threshold. Arena pieces are never freed singly: FSArenaFree releases the whole chain,
// and with it every pointer handed out. A corner map starts with its corners empty and is filled
// by FSCornerMapSet, which finds the slot through FSCornerOf.
FSArenaBlock *FSArenaNew(QSInt32 n) {
  if (n < 100) n = 100;
  if (n > 0x7FFFFFFF - (QSInt32)sizeof(FSArenaBlock)) return nullptr;
  auto *b = static_cast<FSArenaBlock *>(QSMemAlloc((QSUns32)(sizeof(FSArenaBlock) + (QSUns32)n)));
  if (!b) return nullptr;
  b->next = nullptr;
  b->bytesFree = n;
  b->nextFree = reinterpret_cast<unsigned char *>(b + 1);
  return b;
}

void *FSArenaAlloc(FSArenaBlock *first, QSInt32 n) {
  if (!first || n <= 0) return nullptr;
  // Sizes are rounded up to 4 so that nextFree keeps its alignment.
  n = (n + 3) & ~3;
  if (n <= 0) return nullptr;
  FSArenaBlock *b = first;
  for (;;) {
    if (b->bytesFree >= n) break;
    if (!b->next) {
      // The new block holds at least n bytes, so the next pass ends the search.
      b->next = FSArenaNew(n);
      if (!b->next) return nullptr;
    }
    b = b->next;
  }
  void *p = b->nextFree;
  b->nextFree += n;
  b->bytesFree -= n;
  return p;
}

void FSArenaFree(FSArenaBlock *first) {
  while (first) {
    FSArenaBlock *next = first->next;
    QSMemFree(first);
    first = next;
  }
}

FSCornerMap *FSCornerMapNew(QSInt32 axes, QSInt32 size, FSAllocProc alloc, void *client) {
  if (axes < 1 || axes > 14 || size < 0 || size > 16) return nullptr;
  QSUns32 bytes = 2 + (1u << axes);
  auto *map = static_cast<FSCornerMap *>(alloc ? alloc(bytes, client) : QSMemAlloc(bytes));
  if (!map) return nullptr;
  map[0] = (unsigned char)axes;
  map[1] = (unsigned char)size;
  for (QSUns32 i = 2; i < bytes; ++i) map[i] = 255;
  return map;
}

QSUns32 FSCornerMapBytes(const FSCornerMap *map) { return map ? 2 + (1u << map[0]) : 0; }

QSInt32 FSCornerOf(const FSCornerMap *map, const QSFixed *weights) {
  if (!map || !weights) return -1;
  QSInt32 bits = 0;
  // Weights 1.0, 0, 1.0 give 1 + 4 = 5; a blend between masters has no corner.
  for (int i = 0; i < map[0]; ++i) {
    if (weights[i] == QSFixedOne)
      bits |= 1 << i;
    else if (weights[i] != 0)
      return -1;
  }
  return bits;
}

QSInt32 FSCornerMapSet(FSCornerMap *map, QSInt32 master, const QSFixed *weights) {
  if (!map || master < 0 || master >= (1 << map[0])) return 0;
  QSInt32 corner = FSCornerOf(map, weights);
  // A corner is assigned once; a second master for it is refused and the first stays.
  if (corner < 0 || map[2 + corner] != 255) return 0;
  map[2 + corner] = (unsigned char)master;
  return 1;
}

void FSThresholdSet(QSFixed *threshold, QSFixed value) {
  if (value < 0x9000) value = 0x9000;
  if (value > 0xC0000) value = 0xC0000;
  *threshold = value;
}

// Between sizes 8.0 and 488.0 the threshold grows by 1/42 of the excess over 8.0, the factor being
// 2^30 / 42: size 50.0 gives 0.5625 + 1.0 = 1.5625.
void FSThresholdFromSize(QSFixed *threshold, QSFixed size) {
  QSFixed v;
  if (size < 0x80000)
    v = 0x9000;
  else if (size > 0x1E80000)
    v = 0xC0000;
  else
    v = 0x9000 + FSFracMul(size - 0x80000, 25565281);
  FSThresholdSet(threshold, v);
}
