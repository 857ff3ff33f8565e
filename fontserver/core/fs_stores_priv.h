// Small stores of the engine: a chained byte arena, the map from master
// corners to master numbers, and the instance threshold.
#ifndef FS_STORES_PRIV_H
#define FS_STORES_PRIV_H
#include "qs_types.h"

struct FSArenaBlock {
  FSArenaBlock *next;
  QSInt32 bytesFree;
  unsigned char *nextFree;
  // the bytes follow
};

FSArenaBlock *FSArenaNew(QSInt32 n);  // null when memory is short
// Room in the first block with enough, or in a block of max(n, 100) bytes
// appended at the end; null when n is not positive or memory is short.
void *FSArenaAlloc(FSArenaBlock *first, QSInt32 n);
void FSArenaFree(FSArenaBlock *first);

// byte 0 axes (1..14), byte 1 a second size (at most 16), then 2^axes
// master numbers, 255 for none.
typedef unsigned char FSCornerMap;
typedef void *(*FSAllocProc)(QSUns32 size, void *client);
FSCornerMap *FSCornerMapNew(QSInt32 axes, QSInt32 size, FSAllocProc alloc, void *client);
QSUns32 FSCornerMapBytes(const FSCornerMap *map);
// Bit i set when weight i is 1.0; -1 when a weight is neither 0 nor 1.0.
QSInt32 FSCornerOf(const FSCornerMap *map, const QSFixed *weights);
QSInt32 FSCornerMapSet(FSCornerMap *map, QSInt32 master, const QSFixed *weights);

// The threshold of an instance, clamped to 0.5625 .. 12.0.
void FSThresholdSet(QSFixed *threshold, QSFixed value);
void FSThresholdFromSize(QSFixed *threshold, QSFixed size);
#endif
