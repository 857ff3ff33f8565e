// Allocator records of the graphics library. Every port, device, frame,
// region and table is allocated through the GPortAllocator its creator
// hands in; the library's own record uses the large-buffer allocator.
// Nothing here raises: failure answers null or false.
#ifndef GPORT_ALLOC_H
#define GPORT_ALLOC_H

#include <stddef.h>

#include "gport_types.h"

typedef void *(QSCALL *GPortAllocProc)(size_t size, void *data);
typedef void(QSCALL *GPortFreeProc)(void *block, void *data);

// Copied by value into every port and device made from it.
typedef struct GPortAllocator {
  GPortAllocProc allocate;
  GPortFreeProc free;
  void *data;
} GPortAllocator;

#ifdef __cplusplus
extern "C" {
#endif

// A block whose requested size is kept in a 32-bit word just ahead of it.
// Sizes that do not fit that word answer null.
void *GPortAlloc(const GPortAllocator *alloc, size_t size);
void GPortFree(const GPortAllocator *alloc, void *block);  // null: nothing
size_t GPortBlockSize(const void *block);
// Moves *block into a new block of newSize (>= its size), copying its
// recorded size; false leaves the old block as it was.
DevBool GPortGrow(const GPortAllocator *alloc, void **block, size_t newSize);

// Objects that free themselves: words 1 to 3 (after one word that belongs
// to the object) hold a copy of the allocator.
typedef struct GPortObjectHeader {
  void *first;
  GPortAllocator alloc;
} GPortObjectHeader;
void *GPortObjectNew(size_t size, const GPortAllocator *alloc);  // zeroed; size >= the header
void GPortObjectFree(void *object);

// Large buffers: the C run-time heap first, the platform's global memory
// as fall-back (and alone above 0xFFFFCFFC bytes). The second argument is
// ignored, so that the procedure fits an allocate slot.
void *QSCALL GPortLargeAlloc(size_t size, void *ignored);
int GPortLargeFree(void *block);  // nonzero when freed; null answers 0
// The library's own record: (GPortLargeAlloc, GPortLargeFree, 0).
const GPortAllocator *GPortLibraryAllocator(void);

#ifdef __cplusplus
}
#endif

#endif
