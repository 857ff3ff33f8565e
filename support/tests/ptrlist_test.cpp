/*
 * Checks the growable pointer list: where items land, when the array grows or shrinks, and what is
 * left after the heap refuses. The tests read the capacity and items fields directly as well as
 * going through the calls, so they pin the exact growth steps. Items are addresses inside one
 * static array, which lets the contents be compared as plain indices. Refusals set with
 * QSPlatMemFailNext stay in force until used up or reset to 0.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qs_containers.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

struct ListGuard {
  QSPtrList l;
  ~ListGuard() {
    QSPtrListDestroy(l);
    QSPlatMemFailNext(0);
  }
};

// Only the addresses matter; the stored integers are never read. Contents turns a pointer back
// into its index by subtracting the array's start.
int gItems[16];
void *Item(int i) { return &gItems[i]; }

std::vector<int> Contents(QSPtrList l) {
  std::vector<int> out;
  for (QSInt32 i = 0; i < QSPtrListCount(l); ++i) out.push_back((int)(static_cast<int *>(QSPtrListGet(l, i)) - gItems));
  return out;
}

}  // namespace

TEST(PtrList, InsertClampsIndexAndDoublesCapacity) {
  // A negative capacity counts as 0, and no array is allocated until the first insert.
  ListGuard g{QSPtrListNew(-4)};
  EXPECT_EQ(g.l->capacity, 0);
  EXPECT_EQ(g.l->items, nullptr);
  QSPtrListInsert(g.l, 0, Item(1));
  EXPECT_EQ(g.l->capacity, 1);
  QSPtrListInsert(g.l, 100, Item(3));
  EXPECT_EQ(g.l->capacity, 2);
  QSPtrListInsert(g.l, 1, Item(2));
  // A full array doubles, 1 to 2 to 4 to 8, so the fifth item below brings it to 8. Indexes past
  // the end append and negative ones insert at the front.
  EXPECT_EQ(g.l->capacity, 4);
  QSPtrListInsert(g.l, -5, Item(0));
  QSPtrListInsert(g.l, 100, Item(4));
  EXPECT_EQ(g.l->capacity, 8);
  EXPECT_EQ(Contents(g.l), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(QSPtrListGet(g.l, -1), nullptr);
  EXPECT_EQ(QSPtrListGet(g.l, 5), nullptr);
}

TEST(PtrList, RemoveAtHalvesAndFreesWhenEmpty) {
  ListGuard g{QSPtrListNew(8)};
  for (int i = 0; i < 5; ++i) QSPtrListInsert(g.l, i, Item(i));
  QSPtrListRemoveAt(g.l, 5);  // the count: nothing
  QSPtrListRemoveAt(g.l, -1);
  EXPECT_EQ(QSPtrListCount(g.l), 5);
  QSPtrListRemoveAt(g.l, 0);
  EXPECT_EQ(g.l->capacity, 8);  // 4 of 8 used: not fewer than half
  QSPtrListRemoveAt(g.l, 1);
  // 3 of 8 is fewer than half, so the array halves. Likewise it stays at 4 with two items left and
  // drops to 2 with one.
  EXPECT_EQ(g.l->capacity, 4);
  EXPECT_EQ(Contents(g.l), (std::vector<int>{1, 3, 4}));
  QSPtrListRemoveAt(g.l, 2);
  QSPtrListRemoveAt(g.l, 0);
  EXPECT_EQ(g.l->capacity, 2);
  QSPtrListRemoveAt(g.l, 0);
  EXPECT_EQ(g.l->capacity, 0);
  EXPECT_EQ(g.l->items, nullptr);
  QSPtrListInsert(g.l, 0, Item(7));
  EXPECT_EQ(g.l->capacity, 1);
  EXPECT_EQ(Contents(g.l), (std::vector<int>{7}));
}

TEST(PtrList, GrowthSettlesForLessWhenMemoryIsShort) {
  ListGuard g{QSPtrListNew(4)};
  for (int i = 0; i < 4; ++i) QSPtrListInsert(g.l, i, Item(i));
  QSPlatMemFailNext(1);  // 8 refused, then 6
  QSPtrListInsert(g.l, 4, Item(4));
  EXPECT_EQ(g.l->capacity, 6);
  QSPtrListInsert(g.l, 5, Item(5));
  // Six of six slots are used, and with this many refusals the smaller sizes fail too. The insert
  // must then raise and leave both items and capacity as they were.
  QSPlatMemFailNext(1000);
  EXPECT_EQ(QSTry([&] { QSPtrListInsert(g.l, 0, Item(6)); }), QSErrNoMemory);
  QSPlatMemFailNext(0);
  EXPECT_EQ(g.l->capacity, 6);
  EXPECT_EQ(Contents(g.l), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(PtrList, IndexOfFindAndSort) {
  ListGuard g{QSPtrListNew(2)};
  const int order[] = {5, 2, 9, 2, 0, 7};
  for (int i : order) QSPtrListInsert(g.l, 100, Item(i));
  EXPECT_EQ(QSPtrListIndexOf(g.l, Item(2)), 1);
  EXPECT_EQ(QSPtrListIndexOf(g.l, Item(3)), -1);
  int wanted = 9;
  auto isWanted = [](void *item, void *data) -> QSInt32 {
    // The callback answers 0 for a match, as a comparison does, not true.
    return static_cast<int *>(item) - gItems == *static_cast<int *>(data) ? 0 : 1;
  };
  EXPECT_EQ(QSPtrListFind(g.l, isWanted, &wanted), Item(9));
  wanted = 3;
  EXPECT_EQ(QSPtrListFind(g.l, isWanted, &wanted), nullptr);

  int calls = 0;
  QSPtrListSort(
      g.l,
      [](const void *a, const void *b, void *data) -> QSInt16 {
        ++*static_cast<int *>(data);
        // Subtracting a from b sorts the higher index first. Indexes differ by at most 15, so the
        // narrowing to 16 bits loses nothing.
        return (QSInt16)(static_cast<const int *>(b) - static_cast<const int *>(a));
      },
      &calls);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(Contents(g.l), (std::vector<int>{9, 7, 5, 2, 2, 0}));
}

// The sanitizers' leak check sees a block the failed append did not free.
TEST(PtrList, AppendOrFreeFreesTheBlockWhenTheListCannotGrow) {
  // Room for one item only, so the second append has to grow the array and meets the refusals.
  ListGuard g{QSPtrListNew(1)};
  void *kept = QSMemAllocChecked(8);
  QSPtrListAppendOrFree(g.l, kept);
  void *refused = QSMemAllocChecked(8);
  QSPlatMemFailNext(1000);
  EXPECT_EQ(QSTry([&] { QSPtrListAppendOrFree(g.l, refused); }), QSErrNoMemory);
  QSPlatMemFailNext(0);
  ASSERT_EQ(QSPtrListCount(g.l), 1);
  EXPECT_EQ(QSPtrListGet(g.l, 0), kept);
  // The list does not own its items: the stored block is freed here, while the refused one is
  // already gone and must not be freed again.
  QSMemFree(kept);
}
