/*
 * Checks the library's sorts and binary search against std::sort and known positions. Shape makes
 * repeatable inputs, which are sorted as 4-byte values, as wider records and as pointers. The
 * comparators count their calls in a shared counter, which tests reset before relying on it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "qs_containers.h"

namespace {

// The id keeps a record's original position, which shows whether key and payload moved together
// and whether equal keys were swapped.
struct Wide {
  QSInt32 key;
  QSInt32 id;
  char pad[5];
};

int gCompares = 0;

QSInt16 CompareInt(const void *a, const void *b) {
  ++gCompares;
  QSInt32 x, y;
  memcpy(&x, a, 4);
  memcpy(&y, b, 4);
  // Comparing instead of subtracting avoids overflow and truncation: a difference of 0x10000 would
  // become 0 in 16 bits.
  return (QSInt16)(x < y ? -1 : x > y);
}

QSInt16 CompareWide(const void *a, const void *b) {
  ++gCompares;
  const Wide *x = static_cast<const Wide *>(a), *y = static_cast<const Wide *>(b);
  return (QSInt16)(x->key < y->key ? -1 : x->key > y->key);
}

// Deterministic inputs: shapes that trouble quicksorts.
std::vector<QSInt32> Shape(int kind, int n) {
  std::vector<QSInt32> v(n);
  // The seed depends on n alone, so a failing shape and size can be repeated exactly.
  uint32_t seed = 12345u + (uint32_t)n;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    switch (kind) {
      case 0: v[i] = (QSInt32)(seed >> 8) % 1000 - 500; break;  // random
      case 1: v[i] = n - i; break;                              // descending
      case 2: v[i] = (QSInt32)(seed >> 8) % 3; break;           // few values
      // Rises, then falls: n = 7 gives 0, 1, 2, 4, 3, 2, 1.
      case 3: v[i] = i < n / 2 ? i : n - i; break;              // organ pipe
      default: v[i] = 7; break;                                 // all equal
    }
  }
  return v;
}

}  // namespace

TEST(Sort, SortsEveryShapeAndSizeLikeTheReference) {
  for (int kind = 0; kind < 5; ++kind) {
    for (int n : {2, 3, 4, 5, 7, 16, 100, 1001, 5000}) {
      SCOPED_TRACE(testing::Message() << "shape " << kind << " n " << n);
      std::vector<QSInt32> v = Shape(kind, n), want = v;
      std::sort(want.begin(), want.end());
      std::vector<QSInt32> v4 = v;
      QSSortArray4(v4.data(), n, 4, CompareInt);
      EXPECT_EQ(v4, want);

      std::vector<Wide> w(n);
      for (int i = 0; i < n; ++i) w[i] = Wide{v[i], i, {}};
      QSSortArray(w.data(), n, sizeof(Wide), CompareWide);
      std::vector<bool> seen(n);
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(w[i].key, want[i]);
        EXPECT_EQ(v[w[i].id], w[i].key);  // records moved whole
        seen[w[i].id] = true;
      }
      EXPECT_EQ(std::count(seen.begin(), seen.end(), true), n);

      std::vector<void *> ptrs(n);
      for (int i = 0; i < n; ++i) ptrs[i] = &v[i];
      // The end pointer is one past the last element. The comparator gets the stored pointers
      // themselves, not the addresses of their slots, so v stays unchanged.
      QSPtrQuickSort(
          ptrs.data(), ptrs.data() + n, [](const void *a, const void *b, void *) { return CompareInt(a, b); }, nullptr);
      for (int i = 0; i < n; ++i) EXPECT_EQ(*static_cast<QSInt32 *>(ptrs[i]), want[i]);
    }
  }
}

TEST(Sort, LeavesOrderedInputUntouched) {
  // Equal keys keep their ids only when nothing is swapped.
  std::vector<Wide> w;
  for (int i = 0; i < 50; ++i) w.push_back(Wide{i / 10, i, {}});
  gCompares = 0;
  QSSortArray(w.data(), (QSInt32)w.size(), sizeof(Wide), CompareWide);
  // One pass over 50 items compares 49 neighbouring pairs; finding them in order, the sort must
  // stop there.
  EXPECT_EQ(gCompares, 49);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(w[i].id, i);

  struct Case {
    Wide in[2];
    int firstId;
  } cases[] = {{{{2, 0, {}}, {1, 1, {}}}, 1}, {{{1, 0, {}}, {1, 1, {}}}, 0}, {{{1, 0, {}}, {2, 1, {}}}, 0}};
  // Two items are swapped only when the first is greater, so equal keys keep their order.
  for (Case &c : cases) {
    QSSortArray(c.in, 2, sizeof(Wide), CompareWide);
    EXPECT_EQ(c.in[0].id, c.firstId);
  }
}

TEST(Sort, BinarySearchFindsEveryElementAndNothingElse) {
  gCompares = 0;
  EXPECT_EQ(QSBinarySearch(&gCompares, &gCompares, 0, 4, CompareInt), nullptr);
  // An empty range must answer null without calling the comparator.
  EXPECT_EQ(gCompares, 0);
  std::vector<QSInt32> v;
  for (QSInt32 i = 0; i < 101; ++i) v.push_back(i * 3);
  for (QSInt32 n : {1, 2, 100, 101}) {
    for (QSInt32 i = 0; i < n; ++i) {
      QSInt32 key = v[i];
      EXPECT_EQ(QSBinarySearch(&key, v.data(), n, 4, CompareInt), &v[i]);
      // The elements are multiples of 3, so a key one higher is absent. For the last element it
      // also lies past the end.
      key = v[i] + 1;
      EXPECT_EQ(QSBinarySearch(&key, v.data(), n, 4, CompareInt), nullptr);
    }
    QSInt32 below = -1;
    EXPECT_EQ(QSBinarySearch(&below, v.data(), n, 4, CompareInt), nullptr);
  }
}
