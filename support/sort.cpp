// Quicksort with a median of three, sorted-input check and binary search.
#include "qs_containers.h"

#include <cstring>

namespace {

// Parameters of the sort in progress: a compare proc must not sort again.
using SwapProc = void (*)(char *, char *);
// Sorts arrays in place and searches sorted ones. The two array sorts go through Sort, which puts
// element size, compare and swap procs into these globals, skips input already in order, runs
// QSQuickSortCore and puts the former values back. QSPtrQuickSort sorts pointer slots and takes
// its compare proc and client data as arguments, so it does not touch the globals. Both quicksorts
// share Partition. Equal elements may change their order.
size_t gSize = 0;
QSCompareProc gCompare = nullptr;
SwapProc gSwap = nullptr;

void Swap4(char *a, char *b) {
  uint32_t t;
  std::memcpy(&t, a, 4);
  std::memcpy(a, b, 4);
  std::memcpy(b, &t, 4);
}

void SwapBytes(char *a, char *b) {
  for (size_t i = 0; i < gSize; ++i) {
    char t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

int Cmp(const char *a, const char *b) { return gCompare(a, b); }

bool AlreadyOrdered(const char *array, QSInt32 count) {
  for (QSInt32 i = 0; i + 1 < count; ++i)
    if (Cmp(array + i * gSize, array + (i + 1) * gSize) > 0) return false;
  return true;
}

void Sort(void *array, QSInt32 count, QSInt32 elemSize, QSCompareProc compare, SwapProc swap) {
  if (!array || count < 2 || elemSize <= 0 || !compare) return;
  size_t savedSize = gSize;
  QSCompareProc savedCompare = gCompare;
  SwapProc savedSwap = gSwap;
  gSize = (size_t)elemSize;
  gCompare = compare;
  gSwap = swap;
  char *first = static_cast<char *>(array);
  if (!AlreadyOrdered(first, count)) QSQuickSortCore(first, first + (size_t)count * gSize);
  gSize = savedSize;
  gCompare = savedCompare;
  gSwap = savedSwap;
}

// Partitions [first, end) around the element at first; answers the pivot's
// final place. Cmp(a, b) compares elements; swap exchanges them.
template <class Elem, class Compare, class SwapFn>
Elem *Partition(Elem *first, Elem *end, Compare cmp, SwapFn swap, size_t step) {
  // Both scans stop at elements equal to the pivot, which spreads duplicates over the two sides.
  // For 3 1 4 2, up stops at 4 and down at 2; they are exchanged to 3 1 2 4 and the scans cross.
  // The pivot then changes places with the 2 under down, giving 2 1 3 4 and the final place 2,
  // counted from 0.
  Elem *up = first + step;
  Elem *down = end - step;
  for (;;) {
    while (up < end && cmp(up, first) < 0) up += step;
    while (down > first && cmp(down, first) > 0) down -= step;
    if (up >= down) break;
    swap(up, down);
    up += step;
    down -= step;
  }
  swap(first, down);
  return down;
}

}  // namespace

extern "C" void QSQuickSortCore(char *first, char *end) {
  const size_t size = gSize;
  if (size == 0 || !gCompare || !gSwap || !first || end <= first) return;  // no sort in progress
  auto cmp = [](const char *a, const char *b) { return Cmp(a, b); };
  auto swap = [](char *a, char *b) {
    if (a != b) gSwap(a, b);
  };
  while ((size_t)(end - first) > 2 * size) {
    // Divides before multiplying to land on an element's start: 5 elements of 8 bytes give 40 / 16
    // = 2, so offset 16.
    char *middle = first + size * ((size_t)(end - first) / (2 * size));
    char *last = end - size;
    // Brings the median of first, middle and last to the front, where Partition expects its pivot.
    // The cases without a swap are those where first already is the median.
    if (cmp(first, middle) <= 0) {
      if (cmp(middle, last) <= 0)
        swap(first, middle);
      else if (cmp(first, last) <= 0)
        swap(first, last);
    } else if (cmp(first, last) > 0) {
      swap(first, cmp(middle, last) >= 0 ? middle : last);
    }
    char *pivot = Partition(first, end, cmp, swap, size);
    // Recurse into the smaller side, loop on the larger.
    if (pivot - first < end - (pivot + size)) {
      // The side recursed into holds at most half of the range, so the depth grows with the
      // logarithm of the count even when the splits are uneven.
      QSQuickSortCore(first, pivot);
      first = pivot + size;
    } else {
      QSQuickSortCore(pivot + size, end);
      end = pivot;
    }
  }
  if ((size_t)(end - first) == 2 * size && cmp(first, first + size) > 0) swap(first, first + size);
}

extern "C" void QSSortArray4(void *array, QSInt32 count, QSInt32, QSCompareProc compare) {
  Sort(array, count, 4, compare, Swap4);
}

extern "C" void QSSortArray(void *array, QSInt32 count, QSInt32 elemSize, QSCompareProc compare) {
  Sort(array, count, elemSize, compare, SwapBytes);
}

// The compare proc gets the stored pointers themselves, not the addresses of their slots as in
// QSSortArray. The range excludes end.
extern "C" void QSPtrQuickSort(void **first, void **end, QSPtrCompareProc compare, void *clientData) {
  if (!first || !end || !compare) return;
  auto cmp = [&](void **a, void **b) { return (int)compare(*a, *b, clientData); };
  auto swap = [](void **a, void **b) {
    void *t = *a;
    *a = *b;
    *b = t;
  };
  while (end - first > 2) {
    void **pivot = Partition(first, end, cmp, swap, 1);
    if (pivot - first < end - (pivot + 1)) {
      QSPtrQuickSort(first, pivot, compare, clientData);
      first = pivot + 1;
    } else {
      QSPtrQuickSort(pivot + 1, end, compare, clientData);
      end = pivot;
    }
  }
  if (end - first == 2 && cmp(first, first + 1) > 0) swap(first, first + 1);
}

extern "C" void *QSBinarySearch(const void *key, const void *array, QSInt32 count, QSInt32 elemSize,
                                QSCompareProc compare) {
  if (!array || count <= 0 || elemSize <= 0) return nullptr;
  const char *base = static_cast<const char *>(array);
  QSInt32 low = 0, high = count - 1;
  while (high >= low) {
    QSInt32 middle = low + (high - low) / 2;
    const char *elem = base + (size_t)middle * (size_t)elemSize;
    // The key is always the first argument, so a negative answer means the key lies before the
    // element. The array must be ascending in that order; among equal elements whichever is probed
    // first is returned.
    QSInt16 c = compare(key, elem);
    if (c == 0) return const_cast<char *>(elem);
    if (c < 0)
      high = middle - 1;
    else
      low = middle + 1;
  }
  return nullptr;
}
