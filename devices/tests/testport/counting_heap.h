// An allocator for allocation-failure walks: counts requests, fails the
// failAt-th (0: none) and keeps the number of live blocks.
#ifndef DEVICES_TESTS_COUNTING_HEAP_H
#define DEVICES_TESTS_COUNTING_HEAP_H

#include <cstdlib>

#include "gport_alloc.h"

struct CountingHeap {
  size_t failAt = 0;
  size_t count = 0;
  long live = 0;
  GPortAllocator allocator() { return {Allocate, Free, this}; }

  static void *QSCALL Allocate(size_t size, void *data) {
    auto *h = static_cast<CountingHeap *>(data);
    if (++h->count == h->failAt) return nullptr;
    void *p = std::malloc(size);
    if (p != nullptr) ++h->live;
    return p;
  }
  static void QSCALL Free(void *block, void *data) {
    if (block == nullptr) return;
    --static_cast<CountingHeap *>(data)->live;
    std::free(block);
  }
};

#endif
