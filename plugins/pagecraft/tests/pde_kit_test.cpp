// The plug-in's kit over the host's real allocator and frames: pools,
// arrays, pointer lists, hash tables, rings and fixed-point routines, with
// their limits and allocation failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc_test_host.h"
#include "pde_kit.h"

using namespace pctest;

namespace {

// Scales to 16.16, so F(1.5) is 0x18000. The cast drops finer bits, but the values used below are
// multiples of a quarter, so exact comparisons hold. Arguments have to stay below 32768 to fit.
constexpr QSFixed F(double v) { return (QSFixed)(v * 65536.0); }

using PDEKit = PageCraftTest;

// The requested 3 bytes round to 4, then to 8 where pointers are 8 bytes. A per-chunk count of 0
// picks a default that fits 1020 bytes: 255 elements of 4, or 127 of 8.
TEST_F(PDEKit, PoolRoundsSizesReusesTheLastFreedElementAndChecksItsArguments) {
  PDEPool p = PDEPoolNew(3, 0, 0, 0);
  // Four-byte multiples, with room for the free-list link on 64-bit hosts.
  const QSInt32 size = sizeof(void *) > 4 ? (QSInt32)sizeof(void *) : 4;
  EXPECT_EQ(PDEPoolElementSize(p), size);
  EXPECT_EQ(PDEPoolPerChunk(p), 1020 / size);
  void *a = PDEPoolAlloc(p);
  void *b = PDEPoolAlloc(p);
  EXPECT_NE(a, b);
  // Freed elements are handed out again last in, first out, so the next allocation has to give
  // back this address.
  PDEPoolFree(p, a);
  EXPECT_EQ(PDEPoolAlloc(p), a);
  PDEPoolDestroy(p);

  struct Case {
    QSInt32 size, perChunk, limit, prealloc;
  } bad[] = {{4, -2, 0, 0}, {4, 0, -2, 0}, {4, 0, 0, -1}, {0, 0, 0, 0}};
  // Each row breaks one argument only. A limit of -2 is refused, while -1 is accepted in the next
  // test as no limit.
  for (const Case &c : bad) {
    SCOPED_TRACE(testing::Message() << c.size << " " << c.perChunk << " " << c.limit << " " << c.prealloc);
    EXPECT_EQ(Raised([&] { PDEPoolNew(c.size, c.perChunk, c.limit, c.prealloc); }), PDEErrBadParm);
  }
}

TEST_F(PDEKit, PoolPastItsLimitRaisesTheLimitCodeAndShortMemoryRaisesTwo) {
  // `allowed` is how many allocations must succeed before the limit bites. With limit 9 and two
  // preallocated, the other seven need two whole chunks of four, so ten succeed. For the unlimited
  // rows, 100 merely runs well past several chunks.
  struct Case {
    QSInt32 perChunk, limit, prealloc, allowed;
  } cases[] = {
      {4, 10, 2, 10},                   // two preallocated, then two chunks of four
      {4, 9, 2, 10},                    // the chunk limit rounds up
      {3, 3, 0, 3},   {5, -1, 0, 100},  // no limit
      {5, 0, 7, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.perChunk << " " << c.limit << " " << c.prealloc);
    PDEPool p = PDEPoolNew(8, c.perChunk, c.limit, c.prealloc);
    for (int i = 0; i < c.allowed; ++i) {
      ASSERT_EQ(Raised([&] { PDEPoolAlloc(p); }), 0u) << i;
    }
    if (c.limit > 0) {
      EXPECT_EQ(Raised([&] { PDEPoolAlloc(p); }), PDEErrLimit);
    }
    // The elements taken above are never freed one by one; they go with the pool.
    PDEPoolDestroy(p);
  }

  // The head, then the initial block: either refused raises 2, nothing kept.
  for (int n = 1; n <= 2; ++n) {
    FailingAllocator fail({n});
    EXPECT_EQ(Raised([] { PDEPoolNew(8, 0, 0, 5); }), PDEErrNoMemory) << n;
  }
  // Nothing is preallocated, so creating the pool takes no chunk and the first allocation is the
  // one that meets the refusal.
  PDEPool p = PDEPoolNew(8, 2, 0, 0);
  {
    FailingAllocator fail(1);
    EXPECT_EQ(Raised([&] { PDEPoolAlloc(p); }), PDEErrNoMemory);
  }
  PDEPoolDestroy(p);
}

TEST_F(PDEKit, CellArrayGrowsByThirtyTwoUpTo64KBAndShrinksAfterRemovals) {
  PDEArray a = PDEArrayNew(16);
  std::vector<int> capacities;
  QSErrorCode code = 0;
  // Capacity is noted before each append and the loop ends at the first raise, so the last entry
  // is the capacity that could not grow further.
  for (int i = 0; code == 0; ++i) {
    if (capacities.empty() || capacities.back() != PDEArrayCapacity(a)) {
      capacities.push_back(PDEArrayCapacity(a));
    }
    char cell[16];
    std::memset(cell, i & 0xFF, sizeof cell);
    code = Raised([&] { PDEArrayAppend(a, cell); });
  }
  EXPECT_EQ(code, PDEErrLimit);
  // 4068 is 4 + 127 * 32. At 16 bytes a cell that is 65088 bytes; another 32 cells would need
  // 65600, past 65536. The refused append leaves the count and the stored cells as they were.
  EXPECT_EQ(PDEArrayCount(a), 4068);
  ASSERT_GE(capacities.size(), 3u);
  EXPECT_EQ(capacities[0], 4);
  EXPECT_EQ(capacities[1], 36);
  EXPECT_EQ(capacities[2], 68);
  EXPECT_EQ(capacities.back(), 4068);
  EXPECT_EQ(static_cast<unsigned char *>(PDEArrayGet(a, 4067))[0], 4067 & 0xFF);
  PDEArrayDestroy(a);

  // 37 cells take capacity 68; more than 32 unused cells give 32 back.
  a = PDEArrayNew(4);
  for (QSInt32 i = 0; i < 37; ++i) {
    // Append answers the index of the new cell.
    EXPECT_EQ(PDEArrayAppend(a, &i), i);
  }
  EXPECT_EQ(PDEArrayCapacity(a), 68);
  PDEArrayRemove(a, 0);  // 32 unused
  EXPECT_EQ(PDEArrayCapacity(a), 68);
  PDEArrayRemove(a, 0);  // 33 unused
  EXPECT_EQ(PDEArrayCapacity(a), 36);
  EXPECT_EQ(PDEArrayCount(a), 35);
  // Removal moves the later cells down: with 0 and 1 gone, cell 0 holds 2 and cell 34 holds 36.
  EXPECT_EQ(*static_cast<QSInt32 *>(PDEArrayGet(a, 0)), 2);
  EXPECT_EQ(*static_cast<QSInt32 *>(PDEArrayGet(a, 34)), 36);
  EXPECT_EQ(Raised([&] { PDEArrayGet(a, 35); }), PDEErrBadParm);
  EXPECT_EQ(Raised([&] { PDEArrayRemove(a, -1); }), PDEErrBadParm);
  PDEArrayDestroy(a);
}

TEST_F(PDEKit, ArrayStoreOfExactly64KBOrNoMemoryRaisesTheArrayCode) {
  // A new array starts with room for four cells, so the cell size sets the first store: 16383
  // gives 65532 bytes and fits, 16384 gives exactly 65536 and 16385 gives 65540. The last two
  // raise different codes.
  struct Case {
    QSInt32 cellSize;
    QSErrorCode code;
  } cases[] = {{16383, 0}, {16384, PDEErrArrayNoMemory}, {16385, PDEErrLimit}, {0, PDEErrBadParm}};
  for (const Case &c : cases) {
    PDEArray a = nullptr;
    EXPECT_EQ(Raised([&] { a = PDEArrayNew(c.cellSize); }), c.code) << c.cellSize;
    // When creation raises, `a` is still null, so this also runs the destroy on a null array.
    PDEArrayDestroy(a);
  }
  {
    // The first head builds the head pool; the store is the next call.
    FailingAllocator fail({3});
    EXPECT_EQ(Raised([] { PDEArrayNew(4); }), PDEErrArrayNoMemory);
  }
  PDEArray a = PDEArrayNew(4);
  // Filling the four initial cells forces the next append to grow the store, which is where the
  // refusal lands.
  for (QSInt32 i = 0; i < 4; ++i) PDEArrayAppend(a, &i);
  {
    FailingAllocator fail(1);
    EXPECT_EQ(Raised([&] { PDEArrayAppend(a, nullptr); }), PDEErrArrayNoMemory);
  }
  EXPECT_EQ(PDEArrayCount(a), 4);
  PDEArrayDestroy(a);
}

TEST_F(PDEKit, RecordArraysCopyOrZeroTheirRecordsFromPoolOrHeap) {
  for (QSInt32 size : {6, 100, 101, 400}) {
    SCOPED_TRACE(size);
    PDEArray a = PDEArrayNewRecords(size, 0);
    std::vector<unsigned char> rec(size, 0xAB);
    // Odd turns copy `rec`; even turns pass null, which has to give a zeroed record.
    for (int i = 0; i < 50; ++i) PDEArrayAppend(a, i % 2 ? rec.data() : nullptr);
    PDEArrayRemove(a, 0);
    EXPECT_EQ(PDEArrayCount(a), 49);
    // With record 0 gone, the first record is the copied one from turn 1 and the second the zeroed
    // one from turn 2. Looking at the last byte shows that the full size was copied or cleared,
    // even for sizes that are not multiples of four.
    const unsigned char *first = static_cast<unsigned char *>(PDEArrayGet(a, 0));
    const unsigned char *second = static_cast<unsigned char *>(PDEArrayGet(a, 1));
    EXPECT_EQ(first[0], 0xAB);
    EXPECT_EQ(first[size - 1], 0xAB);
    EXPECT_EQ(second[size - 1], 0);
    PDEArrayDestroy(a);
  }
}

TEST_F(PDEKit, PointerListClampsInsertsAndFreesItsItemsWithTheLastOne) {
  PDEPtrList l = PDEPtrListNew(-3);
  EXPECT_EQ(PDEPtrListCapacity(l), 0);
  int x[4];
  // Positions outside the list are clamped: -5 inserts at the front and 1000 at the end, giving
  // x[1], x[0], x[2]. Get and remove do not clamp; they raise.
  PDEPtrListInsert(l, 0, &x[0]);
  PDEPtrListInsert(l, -5, &x[1]);
  PDEPtrListInsert(l, 1000, &x[2]);
  ASSERT_EQ(PDEPtrListCount(l), 3);
  EXPECT_EQ(PDEPtrListGet(l, 0), &x[1]);
  EXPECT_EQ(PDEPtrListGet(l, 1), &x[0]);
  EXPECT_EQ(PDEPtrListGet(l, 2), &x[2]);
  EXPECT_EQ(PDEPtrListCapacity(l), 4);
  for (QSInt32 bad : {-1, 3}) {
    EXPECT_EQ(Raised([&] { PDEPtrListGet(l, bad); }), PDEErrBadParm);
    EXPECT_EQ(Raised([&] { PDEPtrListRemove(l, bad); }), PDEErrBadParm);
  }
  // The callback answers true to go on. The search returns the item at which it answered false, or
  // null when it never did, as for x[3], which is not in the list.
  auto notX0 = [](void *item, void *cd) -> QSBool { return item != cd; };
  EXPECT_EQ(PDEPtrListFindFirst(l, notX0, &x[0]), &x[0]);
  EXPECT_EQ(PDEPtrListFindFirst(l, notX0, &x[3]), nullptr);
  PDEPtrListRemove(l, 0);  // 2 of 4 used: no shrink
  EXPECT_EQ(PDEPtrListCapacity(l), 4);
  PDEPtrListRemove(l, 1);  // 1 of 4: halves
  EXPECT_EQ(PDEPtrListCapacity(l), 2);
  PDEPtrListRemove(l, 0);
  EXPECT_EQ(PDEPtrListCount(l), 0);
  EXPECT_EQ(PDEPtrListCapacity(l), 0);
  PDEPtrListDestroy(l);
}

// Growth from 4 first asks for 4 more slots, then 2, then 1. Halving again would add nothing, so
// the third refusal is final and the old capacity stays.
TEST_F(PDEKit, PointerListRetriesASmallerGrowthBeforeGivingUp) {
  struct Case {
    std::vector<int> refused;
    QSErrorCode code;
    QSInt32 capacity;
  } cases[] = {
      {{1}, 0, 6},                     // 8 refused, 6 taken
      {{1, 2}, 0, 5},                  // 8, 6 refused, 5 taken
      {{1, 2, 3}, PDEErrNoMemory, 4},  // 8, 6, 5 refused: the next would be 4
  };
  for (const Case &c : cases) {
    PDEPtrList l = PDEPtrListNew(4);
    int x;
    for (int i = 0; i < 4; ++i) PDEPtrListInsert(l, i, &x);
    {
      FailingAllocator fail(c.refused);
      EXPECT_EQ(Raised([&] { PDEPtrListInsert(l, 0, &x); }), c.code);
      // Counting the calls shows that the retries stop at the first success, and that no fourth
      // request is made after three refusals.
      EXPECT_EQ(fail.calls(), c.code ? 3 : (int)c.refused.size() + 1);
    }
    EXPECT_EQ(PDEPtrListCapacity(l), c.capacity);
    PDEPtrListDestroy(l);
  }
}

TEST_F(PDEKit, HashTableKeepsDuplicatesInOrderAndWalksBucketsThenChains) {
  const unsigned char key12[2] = {1, 2};
  EXPECT_EQ(PDEHashDefault(key12, 2, 37), 34u);

  // The result has to be below the bucket count. That holds for the non-negative keys used here; a
  // negative remainder would turn into a huge unsigned index.
  auto byValue = [](const void *key, QSInt32, QSInt32 buckets) -> QSUns32 {
    return (QSUns32)(*static_cast<const QSInt32 *>(key) % buckets);
  };
  PDEHashTable t = PDEHashNew(4, sizeof(QSInt32), sizeof(QSInt32), byValue, nullptr);
  // Keys 1, 5 and 9 share a bucket; 2 has its own.
  const QSInt32 entries[][2] = {{5, 50}, {1, 10}, {2, 20}, {5, 51}, {9, 90}};
  for (const auto &e : entries) PDEHashAdd(t, &e[0], &e[1]);
  QSInt32 key = 5, value = 0;
  // Adding key 5 twice keeps both entries, and a lookup answers the one added first.
  EXPECT_TRUE(PDEHashFindCopy(t, &key, &value));
  EXPECT_EQ(value, 50);
  key = 7;
  EXPECT_EQ(PDEHashFind(t, &key), nullptr);
  EXPECT_FALSE(PDEHashRemove(t, &key));

  // Collects entries in walk order. The callback captures nothing, so its state travels through
  // the `cd` pointer. The size is at least 1 when compared, so a `stopAfter` of 0 never ends the
  // walk early.
  auto walk = [&](int stopAfter) {
    std::vector<std::pair<QSInt32, QSInt32>> seen;
    struct Walk {
      std::vector<std::pair<QSInt32, QSInt32>> *seen;
      int stopAfter;
    } w{&seen, stopAfter};
    PDEHashEnum(
        t,
        [](void *cd, void *k, void *v) -> QSBool {
          Walk *w = static_cast<Walk *>(cd);
          w->seen->push_back({*static_cast<QSInt32 *>(k), *static_cast<QSInt32 *>(v)});
          return (int)w->seen->size() != w->stopAfter;
        },
        &w);
    return seen;
  };
  using Seen = std::vector<std::pair<QSInt32, QSInt32>>;
  EXPECT_EQ(walk(0), (Seen{{5, 50}, {1, 10}, {5, 51}, {9, 90}, {2, 20}}));
  EXPECT_EQ(walk(2), (Seen{{5, 50}, {1, 10}}));

  key = 5;
  // Only the first match is removed, which uncovers the second entry for key 5.
  EXPECT_TRUE(PDEHashRemove(t, &key));  // the bucket's own entry goes
  EXPECT_TRUE(PDEHashFindCopy(t, &key, &value));
  EXPECT_EQ(value, 51);
  key = 9;
  EXPECT_TRUE(PDEHashRemove(t, &key));  // the chain's tail
  EXPECT_EQ(walk(0), (Seen{{1, 10}, {5, 51}, {2, 20}}));
  PDEHashDestroy(t);

  EXPECT_EQ(Raised([] { PDEHashNew(0, 4, 4, nullptr, nullptr); }), PDEErrBadParm);
  EXPECT_EQ(Raised([] { PDEHashNew(0x10000, 4, 4, nullptr, nullptr); }), PDEErrBadParm);
}

TEST_F(PDEKit, HashTableThatCannotBeBuiltKeepsNothing) {
  // Refuses the first allocation, then the second and so on, until `n` is past the last one the
  // table makes and creation succeeds. Ending with `n` above 3 proves that at least three
  // allocations were each refused in turn.
  for (int n = 1;; ++n) {
    FailingAllocator fail({n});
    PDEHashTable t = nullptr;
    QSErrorCode code = Raised([&] { t = PDEHashNew(211, 8, 8, nullptr, nullptr); });
    if (code == 0) {
      PDEHashDestroy(t);
      EXPECT_GT(n, 3);
      break;
    }
    EXPECT_EQ(code, PDEErrNoMemory) << n;
  }
}

TEST_F(PDEKit, RingWalksNewestFirstAndAnswersWhereItStopped) {
  PDERing head, n[3];
  PDERingInit(&head);
  // Answers false at the wanted node, which ends the walk there. With null no node matches, so the
  // walk comes round to the head and answers that, just as for an empty ring.
  auto stopAt = [](PDERing *node, void *cd) -> QSBool { return node != cd; };
  EXPECT_EQ(PDERingEnum(&head, stopAt, nullptr), &head);
  // Each node goes in directly after the head, so the order is n[2], n[1], n[0].
  for (PDERing &node : n) PDERingInsert(&head, &node);
  EXPECT_EQ(head.next, &n[2]);
  EXPECT_EQ(PDERingEnum(&head, stopAt, &n[1]), &n[1]);
  EXPECT_EQ(PDERingEnum(&head, stopAt, nullptr), &head);
  PDERingRemove(&n[1]);
  EXPECT_EQ(n[2].next, &n[0]);
  EXPECT_EQ(n[0].prev, &n[2]);
  PDERingRemove(&n[0]);
  PDERingRemove(&n[2]);
  EXPECT_EQ(head.next, &head);
  EXPECT_EQ(head.prev, &head);
}

TEST_F(PDEKit, FixedMultiplyTakesItsShortCutsAndSaturatesIntegers) {
  // Two whole numbers saturate to 32767.0 with no fraction bits, whereas a whole number times a
  // fraction saturates to 0x7FFFFFFF. 0x12345 has low fraction bits set, so any rounding when
  // multiplying by one or minus one would show.
  struct Case {
    QSFixed a, b, product;
  } cases[] = {
      {F(3), F(20000), F(32767)},
      {F(-3), F(20000), (QSFixed)0x80000000u},
      {F(0.5), F(0.5), F(0.25)},
      {QSFixedOne, 0x12345, 0x12345},
      {-QSFixedOne, 0x12345, -0x12345},
      {0x12345, -QSFixedOne, -0x12345},
      {0, 0x12345, 0},
      {F(3), F(1.5), F(4.5)},
      {F(-2), F(0.25), F(-0.5)},
      {F(1.5), F(2.5), F(3.75)},
      {F(30000), F(1.5), 0x7FFFFFFF},  // an integer times a fraction saturates the 16.16 range
  };
  for (const Case &c : cases) {
    EXPECT_EQ(PDEFixedMul(c.a, c.b), c.product) << std::hex << c.a << " * " << c.b;
  }
}

TEST_F(PDEKit, MatricesAndRectangles) {
  QSFixedMatrix m;
  PDEMatrixSetIdentity(&m);
  EXPECT_TRUE(PDEMatrixIsIdentity(&m));
  PDEMatrixTranslate(&m, F(2), F(3));
  EXPECT_FALSE(PDEMatrixIsIdentity(&m));
  EXPECT_EQ(m.h, F(2));
  EXPECT_EQ(m.v, F(3));
  QSFixedMatrix r = {0, F(1), F(-2), 0, F(10), F(20)};  // a quarter turn, scaled
  // The offset passes through the matrix before it is added: h is 10 + 0*1 - 2*1 = 8 and v is 20 +
  // 1*1 + 0*1 = 21.
  PDEMatrixTranslate(&r, F(1), F(1));
  EXPECT_EQ(r.h, F(8));
  EXPECT_EQ(r.v, F(21));
  QSFixedMatrix same = r;
  EXPECT_TRUE(PDEMatrixEqual(&r, &same));
  // Equality is exact: a difference of 1/65536 is enough to break it.
  same.v++;
  EXPECT_FALSE(PDEMatrixEqual(&r, &same));

  QSFixedPoint p = {F(1), F(2)};
  // A vector ignores the translation: (1, 2) becomes (-2*2, 1*1) = (-4, 1). The same pair as a
  // point also gains (8, 21), giving (4, 22).
  PDEMatrixTransformVector(&r, &p);
  EXPECT_EQ(p.h, F(-4));
  EXPECT_EQ(p.v, F(1));
  p = {F(1), F(2)};
  PDEMatrixTransformPoint(&r, &p);
  EXPECT_EQ(p.h, F(4));
  EXPECT_EQ(p.v, F(22));

  QSFixedRect box = {F(10), F(1), F(2), F(5)};  // right < left, top < bottom
  // The vertical axis points up, so a normalized rectangle has bottom below top as well as left
  // below right. Inset and union below rely on that order.
  PDERectNormalize(&box);
  EXPECT_EQ(box.left, F(2));
  EXPECT_EQ(box.right, F(10));
  EXPECT_EQ(box.bottom, F(1));
  EXPECT_EQ(box.top, F(5));
  PDERectInset(&box, F(1), F(0.5));
  EXPECT_EQ(box.left, F(3));
  EXPECT_EQ(box.right, F(9));
  EXPECT_EQ(box.bottom, F(1.5));
  EXPECT_EQ(box.top, F(4.5));
  QSFixedRect other = {F(-1), F(2), F(4), F(0)}, u;
  // The union takes the smaller left and bottom and the larger right and top, so each source
  // supplies two of the sides.
  PDERectUnion(&u, &box, &other);
  EXPECT_EQ(u.left, F(-1));
  EXPECT_EQ(u.top, F(4.5));
  EXPECT_EQ(u.right, F(9));
  EXPECT_EQ(u.bottom, F(0));
  QSFixedPoint q[4];
  // The first and last points are opposite corners, left-top and right-bottom, so the points do
  // not run round the outline in order.
  PDERectToPoints(&u, q);
  EXPECT_EQ(q[0].h, u.left);
  EXPECT_EQ(q[0].v, u.top);
  EXPECT_EQ(q[1].h, u.right);
  EXPECT_EQ(q[2].v, u.bottom);
  EXPECT_EQ(q[3].h, u.right);
  EXPECT_EQ(q[3].v, u.bottom);
  PDEMatrixTransformPoints(&r, q);
  EXPECT_EQ(q[3].h, F(8));  // (9, 0) -> (-2*0 + 8, 9 + 21)
  EXPECT_EQ(q[3].v, F(30));
}

TEST_F(PDEKit, ParseIntAnswersThePositionAfterTheNumber) {
  struct Case {
    const char *text;
    QSInt32 value;
    int used;
  } cases[] = {{"123,Bold", 123, 3}, {"-42", -42, 3}, {"+7x", 7, 2},
               {"x12", 0, 0},        {"-", 0, 0},     {"99999999999", 0x7FFFFFFF, 11}};
  for (const Case &c : cases) {
    // Starting from -1 shows that a text without digits still stores 0. A lone sign is not
    // consumed, and a number too large is clamped while all its digits are still skipped.
    QSInt32 v = -1;
    const char *end = PDEParseInt(c.text, &v);
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(end - c.text, c.used) << c.text;
  }
}

}  // namespace
