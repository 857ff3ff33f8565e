/*
 * Checks the fixed-size block pool through its public calls: how it sizes chunks, hands blocks
 * out, takes them back and stops at a limit. Blocks come from a preallocated batch first and then
 * from chunks, and the statistics show how many were made. QSPlatMemFailNext makes the heap refuse
 * a number of requests, which drives the failure paths. The plain calls answer null or false
 * there, while the checked ones raise QSErrNoMemory, caught by QSTry.
 */
#include <gtest/gtest.h>

#include <set>

#include "qs_containers.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

struct PoolGuard {
  QSPool p;
  ~PoolGuard() {
    // Resetting the refusal count afterwards keeps a test that stops early from starving the next
    // one of memory.
    QSPoolDestroy(p);
    QSPlatMemFailNext(0);
  }
};

}  // namespace

TEST(Pool, RoundsBlockSizeAndFillsDefaultChunk) {
  PoolGuard g{QSPoolNew(1, 0, 0, 0, 3)};
  QSPoolStats s{};
  QSInt32 chunkSize = QSPoolGetStats(g.p, &s);
  const QSInt32 word = (QSInt32)sizeof(void *);
  const QSInt32 block = word < 4 ? 4 : word;
  // With 8-byte pointers a 1-byte block grows to 8: 2172 / 8 = 271 blocks, and the chunk takes 271
  // * 8 + 8 = 2176 bytes, one word more than its blocks.
  EXPECT_EQ(s.blocksPerChunk, 2172 / block);
  EXPECT_EQ(s.chunkSize, s.blocksPerChunk * block + word);
  EXPECT_EQ(chunkSize, s.chunkSize);
  EXPECT_EQ(s.minChunks, 3);
  EXPECT_EQ(s.blocksMade, 0);
  EXPECT_EQ(s.chunkLimit, 0);

  // A block above 2172 bytes would divide to none, so one per chunk is the floor. The -1 counts
  // are accepted here, whereas -2 is refused below.
  PoolGuard huge{QSPoolNew(5000, -1, -1, 0, 0)};
  QSPoolGetStats(huge.p, &s);
  EXPECT_EQ(s.blocksPerChunk, 1);
}

TEST(Pool, RefusesBadCounts) {
  struct Case {
    QSInt32 perChunk, limit, prealloc, minimum;
  } cases[] = {{-2, 0, 0, 0}, {4, -2, 0, 0}, {4, 0, -1, 0}, {4, 0, 0, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.perChunk << " " << c.limit << " " << c.prealloc << " " << c.minimum);
    EXPECT_EQ(QSTry([&] { QSPoolNew(8, c.perChunk, c.limit, c.prealloc, c.minimum); }), QSErrBadParm);
  }
}

TEST(Pool, ReusesFreedBlocksNewestFirst) {
  PoolGuard g{QSPoolNew(16, 4, 0, 0, 0)};
  void *a = QSPoolAllocChecked(g.p);
  void *b = QSPoolAllocChecked(g.p);
  void *c = QSPoolAllocChecked(g.p);
  EXPECT_TRUE(a != b && b != c && a != c);
  QSPoolFree(g.p, a);
  QSPoolFree(g.p, c);
  EXPECT_EQ(QSPoolAllocChecked(g.p), c);
  EXPECT_EQ(QSPoolAllocChecked(g.p), a);
}

TEST(Pool, BlocksAreDistinctAcrossChunksAndCounted) {
  PoolGuard g{QSPoolNew(24, 3, 0, 2, 0)};
  std::set<char *> seen;
  for (int i = 0; i < 20; ++i) {
    char *b = static_cast<char *>(QSPoolAllocChecked(g.p));
    // Compares whole 24-byte ranges, so a partial overlap fails as well as an equal address.
    for (char *o : seen) EXPECT_TRUE(b + 24 <= o || o + 24 <= b);
    seen.insert(b);
    memset(b, i, 24);
  }
  QSPoolStats s{};
  QSPoolGetStats(g.p, &s);
  EXPECT_EQ(s.blocksMade, 6 * 3 + 2);  // 2 preallocated, then chunks of 3
}

TEST(Pool, BlockLimitCapsChunks) {
  // ceil((10 - 2) / 4) = 2 chunks after the two preallocated blocks.
  PoolGuard g{QSPoolNew(16, 4, 10, 2, 0)};
  QSPoolStats s{};
  QSPoolGetStats(g.p, &s);
  EXPECT_EQ(s.chunkLimit, 2);
  // Uses up the limit exactly: 2 preallocated + 2 chunks * 4 = 10 blocks.
  for (int i = 0; i < 10; ++i) ASSERT_NE(QSPoolAlloc(g.p), nullptr) << i;
  EXPECT_EQ(QSPoolAlloc(g.p), nullptr);
  EXPECT_EQ(QSTry([&] { QSPoolAllocChecked(g.p); }), QSErrNoMemory);
  EXPECT_FALSE(QSPoolAddChunk(g.p, 0));
  EXPECT_EQ(QSTry([&] { QSPoolAddChunk(g.p, 1); }), QSErrNoMemory);

  // A limit met by the preallocated blocks alone allows no chunk at all.
  PoolGuard exact{QSPoolNew(16, 4, 3, 3, 0)};
  for (int i = 0; i < 3; ++i) ASSERT_NE(QSPoolAlloc(exact.p), nullptr);
  EXPECT_EQ(QSPoolAlloc(exact.p), nullptr);
}

TEST(Pool, HeapRefusalAnswersNoneOrRaises) {
  PoolGuard g{QSPoolNew(16, 4, 0, 0, 0)};
  QSPlatMemFailNext(1);
  EXPECT_EQ(QSPoolAlloc(g.p), nullptr);
  QSPlatMemFailNext(1);
  EXPECT_EQ(QSTry([&] { QSPoolAllocChecked(g.p); }), QSErrNoMemory);
  // The refusals are used up by now, and the failed attempts have left the pool usable.
  EXPECT_NE(QSPoolAlloc(g.p), nullptr);

  QSPlatMemFailNext(1);
  EXPECT_EQ(QSTry([] { QSPoolNew(16, 4, 0, 8, 0); }), QSErrNoMemory);
}

TEST(Pool, AddChunkMakesItCurrent) {
  PoolGuard g{QSPoolNew(8, 4, 0, 0, 0)};
  char *first = static_cast<char *>(QSPoolAllocChecked(g.p));
  EXPECT_TRUE(QSPoolAddChunk(g.p, 1));
  char *second = static_cast<char *>(QSPoolAllocChecked(g.p));
  // The new block comes from the new chunk, not the rest of the first.
  EXPECT_NE(second, first + 8);
  QSPoolStats s{};
  QSPoolGetStats(g.p, &s);
  // Whole chunks count as made, 4 + 4, though only two blocks were handed out.
  EXPECT_EQ(s.blocksMade, 8);
}
