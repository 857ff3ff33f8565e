/*
 * Checks the growable array through its public calls and by reading its count, capacity and flags
 * directly. The expected capacities follow one rule, a step of grow-by elements at a time, up to a
 * limit just under 64 KB of data. Refused calls are run through QSTry, which turns a raised error
 * into a code, and the array is then checked to be unchanged. Some tests make allocations fail on
 * purpose and must switch that off again before they go on.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "containers_priv.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

// Destroys the array when the test leaves its scope, also when an ASSERT returns early.
struct ArrayGuard {
  QSArray a;
  ~ArrayGuard() { QSArrayDestroy(a); }
};

QSUns32 Get32(QSArray a, QSUns16 i) { return QSArrayElem(a, QSUns32, i); }

}  // namespace

// Appends until growth is refused, which happens only when the array is full, so count and
// capacity both end at the reached figure. With size 4 and steps of 32, 16,356 plus 32 is 16,388
// elements, or 65,552 bytes.
TEST(Array, GrowthStopsBelow64KBWithLimitCodes) {
  struct Case {
    QSUns16 elemSize;
    QSInt32 capacity, growBy;
    QSUns32 reached;
    QSErrorCode code;
  } cases[] = {
      {4, 4, 32, 16356, QSErrArrayTooBig},     // next step 16,388 elements passes the limit
      {4, 64, 64, 16320, QSErrArrayNoMemory},  // next step is exactly 0x10000 bytes
      {2, 4, 32, 32740, QSErrArrayTooBig},
      {8, 4, 32, 8164, QSErrArrayTooBig},
      {16, 16, 16, 4080, QSErrArrayNoMemory},
      {100, 4, 32, 644, QSErrArrayTooBig},
      {1, 4, 4096, 61444, QSErrArrayTooBig},
      {1, 256, 256, 65280, QSErrArrayTooBig},  // 65,536 elements overflow the count
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.elemSize << " grow-by " << c.growBy);
    ArrayGuard g{QSArrayNewEx(c.elemSize, c.capacity, c.growBy)};
    unsigned char elem[100];
    QSErrorCode err = 0;
    QSUns32 n = 0;
    // The bound ends the loop should growth never be refused.
    while (!err && n < 0x20000) {
      // The element's bytes all hold the low byte of its index, so the last one can be checked at
      // both ends: index 16,355 gives 0xE3.
      memset(elem, (int)(n & 0xFF), sizeof elem);
      err = QSTry([&] { EXPECT_EQ(QSArrayAppend(g.a, elem), n); });
      if (!err) ++n;
    }
    EXPECT_EQ(err, c.code);
    EXPECT_EQ(n, c.reached);
    EXPECT_EQ(g.a->count, c.reached);
    EXPECT_EQ(g.a->capacity, c.reached);
    // The refused growth leaves the array whole and its data intact.
    const unsigned char *last = static_cast<const unsigned char *>(QSArrayElemPtr(g.a, g.a->count - 1));
    EXPECT_EQ(last[0], (unsigned char)((c.reached - 1) & 0xFF));
    EXPECT_EQ(last[c.elemSize - 1], (unsigned char)((c.reached - 1) & 0xFF));
    EXPECT_EQ(QSTry([&] { QSArrayGrow(g.a); }), c.code);
    EXPECT_EQ(QSTry([&] { QSArrayDupLast(g.a); }), c.code);
  }
}

TEST(Array, NewTakesDefaultsAndZeroFills) {
  // A capacity of 0 and a negative grow-by select the defaults 4 and 32; 4 elements of 6 bytes
  // make the 24 zero bytes compared below.
  ArrayGuard g{QSArrayNewEx(6, 0, -3)};
  EXPECT_EQ(g.a->elemSize, 6);
  EXPECT_EQ(g.a->count, 0);
  EXPECT_EQ(g.a->capacity, 4);
  EXPECT_EQ(g.a->growBy, 32);
  EXPECT_EQ(g.a->flags, 0);
  const unsigned char zero[24] = {};
  EXPECT_EQ(memcmp(g.a->data, zero, 24), 0);

  ArrayGuard m{QSArrayNewMarked(4)};
  EXPECT_EQ(m.a->flags, 1);
  EXPECT_EQ(m.a->capacity, 4);
  EXPECT_EQ(m.a->growBy, 32);
}

TEST(Array, AppendCopiesOrZeroFillsAndDupLastCopies) {
  ArrayGuard g{QSArrayNew(4)};
  QSUns32 v = 0xA1B2C3D4;
  EXPECT_EQ(QSArrayAppend(g.a, &v), 0);
  EXPECT_EQ(QSArrayAppend(g.a, nullptr), 1);
  EXPECT_EQ(QSArrayDupLast(g.a), 2);
  EXPECT_EQ(Get32(g.a, 0), v);
  EXPECT_EQ(Get32(g.a, 1), 0u);
  EXPECT_EQ(Get32(g.a, 2), 0u);
  v = 7;
  QSArrayAppend(g.a, &v);
  // Full now: both copy from data that growth moves.
  EXPECT_EQ(QSArrayDupLast(g.a), 4);
  // The source lies in the array's own block, so a growing append must not read it through a stale
  // address.
  EXPECT_EQ(QSArrayAppend(g.a, QSArrayElemPtr(g.a, 0)), 5);
  EXPECT_EQ(g.a->capacity, 36);
  EXPECT_EQ(Get32(g.a, 4), 7u);
  EXPECT_EQ(Get32(g.a, 5), 0xA1B2C3D4u);
}

TEST(Array, RemoveMovesDownAndShrinksByGrowBy) {
  ArrayGuard g{QSArrayNew(4)};
  // Capacity goes 4, 36, 68 on the way to 37 elements.
  for (QSUns32 i = 0; i < 37; ++i) QSArrayAppend(g.a, &i);
  EXPECT_EQ(g.a->capacity, 68);
  QSArrayRemove(g.a, 0);
  EXPECT_EQ(Get32(g.a, 0), 1u);
  EXPECT_EQ(Get32(g.a, 35), 36u);
  EXPECT_EQ(g.a->capacity, 68);  // 32 free slots: not more than grow-by
  QSArrayRemove(g.a, 35);
  EXPECT_EQ(g.a->count, 35);
  EXPECT_EQ(g.a->capacity, 36);  // 33 free: shrinks by 32
  QSArrayRemove(g.a, 35);        // past the end: nothing
  EXPECT_EQ(g.a->count, 35);
  for (QSUns16 i = 0; i < 35; ++i) EXPECT_EQ(Get32(g.a, i), i + 1u);
}

TEST(Array, SetCountCompactAndReset) {
  ArrayGuard g{QSArrayNew(4)};
  QSArraySetCount(g.a, 100);
  EXPECT_EQ(g.a->count, 100);
  EXPECT_EQ(g.a->capacity, 100);
  QSArraySetCount(g.a, 0);
  EXPECT_EQ(g.a->count, 0);
  // An emptied array still keeps room for one element, so the five appends further down step from
  // 1 to 33.
  EXPECT_EQ(g.a->capacity, 1);
  // 16,385 elements of 4 bytes pass 0x10000 bytes and 16,384 hit it exactly, which gives the two
  // different codes.
  EXPECT_EQ(QSTry([&] { QSArraySetCount(g.a, 16385); }), QSErrArrayTooBig);
  EXPECT_EQ(QSTry([&] { QSArraySetCount(g.a, 16384); }), QSErrArrayNoMemory);
  EXPECT_EQ(g.a->capacity, 1);

  for (QSUns32 i = 0; i < 5; ++i) QSArrayAppend(g.a, &i);
  EXPECT_EQ(g.a->capacity, 33);
  void *data = QSArrayCompact(g.a);
  EXPECT_EQ(data, g.a->data);
  EXPECT_EQ(g.a->capacity, 5);
  EXPECT_EQ(Get32(g.a, 4), 4u);

  QSArrayReset(g.a);
  EXPECT_EQ(g.a->data, nullptr);
  EXPECT_EQ(g.a->count, 0);
  EXPECT_EQ(g.a->capacity, 0);
  EXPECT_EQ(QSArrayCompact(g.a), nullptr);
  QSUns32 v = 9;
  // A reset array can be used again: its capacity steps from 0 to 32.
  EXPECT_EQ(QSArrayAppend(g.a, &v), 0);
  EXPECT_EQ(g.a->capacity, 32);
  EXPECT_EQ(Get32(g.a, 0), 9u);
}

TEST(Array, CreationFailuresGiveTheHeadBack) {
  ArrayGuard keep{QSArrayNew(4)};  // the head pool exists, with free heads
  QSInt32 before = QSArrayLiveCount();
  ASSERT_LT(before, 200);
  // Makes the coming allocations fail until the call with 0; the array's head can still come from
  // the pool, so it is the data that fails.
  QSPlatMemFailNext(1000);
  EXPECT_EQ(QSTry([] { QSArrayNew(4); }), QSErrArrayNoMemory);
  QSPlatMemFailNext(0);
  EXPECT_EQ(QSArrayLiveCount(), before);
  EXPECT_EQ(QSTry([] { QSArrayNewEx(4, 16384, 32); }), QSErrArrayNoMemory);
  EXPECT_EQ(QSTry([] { QSArrayNewEx(4, 20000, 32); }), QSErrArrayTooBig);
  EXPECT_EQ(QSArrayLiveCount(), before);
}

TEST(Array, HeadsOutliveManyArraysAndGoWithTheLast) {
  QSInt32 before = QSArrayLiveCount();
  QSArray arrays[450];
  for (QSArray &a : arrays) a = QSArrayNew(4);
  EXPECT_EQ(QSArrayLiveCount(), before + 450);
  for (QSArray &a : arrays) QSArrayDestroy(a);
  EXPECT_EQ(QSArrayLiveCount(), before);
  QSArrayDestroy(nullptr);
}

TEST(Array, GrowFailureKeepsTheData) {
  ArrayGuard g{QSArrayNew(4)};
  for (QSUns32 i = 0; i < 4; ++i) QSArrayAppend(g.a, &i);
  // Only one allocation fails, so the same append succeeds later without any repair of the array.
  QSPlatMemFailNext(1);
  QSUns32 v = 4;
  EXPECT_EQ(QSTry([&] { QSArrayAppend(g.a, &v); }), QSErrNoMemory);
  QSPlatMemFailNext(0);
  EXPECT_EQ(g.a->count, 4);
  EXPECT_EQ(g.a->capacity, 4);
  EXPECT_EQ(QSArrayAppend(g.a, &v), 4);
  EXPECT_EQ(Get32(g.a, 3), 3u);
}

TEST(Array, PushPtrGrowsWhenFullAndRefusesOtherElementSizes) {
  ArrayGuard g{QSArrayNewEx((QSUns16)sizeof(void *), 2, 3)};
  int items[6];
  for (int i = 0; i < 6; ++i) EXPECT_EQ(QSArrayPushPtr(g.a, &items[i]), i);
  // Steps of 3 from 2 give 5 and then 8 slots for six pointers.
  EXPECT_EQ(g.a->capacity, 8);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(QSArrayElem(g.a, void *, i), &items[i]);

  ArrayGuard bytes{QSArrayNew(1)};
  EXPECT_EQ(QSTry([&] { QSArrayPushPtr(bytes.a, items); }), QSErrBadParm);
  EXPECT_EQ(bytes.a->count, 0);
}
