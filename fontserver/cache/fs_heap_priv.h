// The relocatable block heap: page-sized segments from a page allocator,
// blocks that its client lets it slide together, and segments given back
// as they empty. The heap never knows what a block holds; it asks its
// client through one message procedure.
//
// Every heap is on one list that the memory purge procedure walks
// (FSHeapFirst, FSHeapNext, FSHeapMessage).
#ifndef FS_HEAP_PRIV_H
#define FS_HEAP_PRIV_H
#include "qs_types.h"

constexpr QSInt32 FSHeapPage = 8192;

// Client messages: clientProc(message, a, b, n, clientWord).
enum {
  FSHeapMayMove = 1,    // may the block at a (n client bytes) move? nonzero = yes
  FSHeapMove = 2,       // move n bytes from b to a (the areas may overlap) and update references
  FSHeapPurge = 3,      // free about n bytes of blocks
  FSHeapPurgeHard = 4,  // free about n bytes; nonzero when something was freed
  FSHeapShrink = 5,     // free about n bytes to meet a lower limit; nonzero when something was freed
  FSHeapBegin = 6,      // a sequence of moves or purges begins
  FSHeapEnd = 7         // and ends
};

typedef QSInt32 (*FSHeapClientProc)(QSInt32 message, void *a, void *b, QSInt32 n, void *clientWord);

// Pages come from allocate(count, word) and go back through
// release(pages, count, word). Null procedures take the program allocator.
struct FSHeapSegmentProcs {
  void *(*allocate)(QSInt32 pages, void *word);
  void (*release)(void *segment, QSInt32 pages, void *word);
  void *word;
};

struct FSHeap;

// limit < 0: purgeable with limit |limit|; below 1: no limit. growth 0:
// one page. segmentProcs may be null. Null when memory is short.
FSHeap *FSHeapCreate(FSHeapClientProc clientProc, void *clientWord, QSInt32 limit, QSInt32 growth,
                     const FSHeapSegmentProcs *segmentProcs);
void FSHeapDestroy(FSHeap *heap);
// n client bytes (just behind the block's size word), or null.
void *FSHeapAlloc(FSHeap *heap, QSInt32 n);
// Freeing a block that is not allocated cannot happen (FSReportCantHappen).
void FSHeapFree(FSHeap *heap, void *p);
void FSHeapSetLimit(FSHeap *heap, QSInt32 limit);
void FSHeapCompact(FSHeap *heap, bool quiet);

struct FSHeapFigures {
  QSInt32 maximum, inUse, segmentBytes, largestFree, segments;
  bool purgeable;
};
FSHeapFigures FSHeapGetFigures(const FSHeap *heap);
// The block size (header included) of an allocated block.
QSInt32 FSHeapBlockSize(const void *p);

// The global heap list, newest first.
FSHeap *FSHeapFirst();
FSHeap *FSHeapNext(const FSHeap *heap);
// Messages of the purge procedure: FSHeapPurge and FSHeapPurgeHard with n
// pages answer the segment bytes released; begin and end are forwarded;
// FSHeapMayMove answers whether every allocated block of the segment that
// holds the block `segmentBlock` may move; FSHeapShrink does nothing.
QSInt32 FSHeapMessage(FSHeap *heap, QSInt32 message, QSInt32 n, void *segmentBlock);

// Walks every block of every segment and checks tags, sizes, free-list
// links and the byte counts: 1 when the heap is whole. For tests.
QSInt32 FSHeapCheck(const FSHeap *heap);
#endif
