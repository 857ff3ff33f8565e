// The purgeable data cache: purge order, the byte limit, keys replaced,
// and the memory manager's purge reaching it.
#include <gtest/gtest.h>

#include <string.h>

#include "qs_datacache.h"
#include "qs_mem.h"

namespace {

struct Key {
  unsigned char b[QS_DATA_CACHE_KEY_SIZE] = {};
  explicit Key(int n) { b[15] = (unsigned char)n; }
};

class DataCache : public ::testing::Test {
 protected:
  QSDataCache *cache = nullptr;
  void SetUp() override {
    cache = QSDataCacheNew(1000, nullptr);
    ASSERT_NE(cache, nullptr);
  }
  void TearDown() override { QSDataCacheDestroy(cache); }

  // Adds a block of size bytes filled with the key's number; held once.
  void *Add(int key, QSUns32 size) {
    void *block = QSDataCacheAdd(cache, Key(key).b, size);
    if (block) memset(block, key, size);
    return block;
  }
  void Release(int key) { QSDataCacheRelease(cache, Key(key).b); }
  bool Has(int key) {
    if (!QSDataCacheFind(cache, Key(key).b)) return false;
    Release(key);
    return true;
  }
};

TEST_F(DataCache, PurgeFreesTheLeastRecentlyUsedFreeItem) {
  ASSERT_NE(Add(1, 100), nullptr);
  ASSERT_NE(Add(2, 100), nullptr);
  ASSERT_NE(Add(3, 100), nullptr);
  Release(1);
  Release(3);  // 2 stays in use
  // 1 is the oldest free item.
  EXPECT_TRUE(QSDataCachePurgeStep(0, cache));
  EXPECT_EQ(cache->total, 200u);
  EXPECT_FALSE(Has(1));
  EXPECT_TRUE(Has(3));
  EXPECT_TRUE(QSDataCachePurgeStep(0, cache));
  EXPECT_FALSE(QSDataCachePurgeStep(0, cache));  // only the item in use is left
  EXPECT_TRUE(Has(2));
  EXPECT_EQ(cache->total, 100u);
  Release(2);
}

TEST_F(DataCache, FindMakesAnItemTheMostRecent) {
  Add(1, 10);
  Add(2, 10);
  Release(1);
  Release(2);
  void *one = QSDataCacheFind(cache, Key(1).b);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(static_cast<unsigned char *>(one)[9], 1);
  Release(1);
  EXPECT_TRUE(QSDataCachePurgeStep(0, cache));  // 2 is now the oldest
  EXPECT_TRUE(Has(1));
  EXPECT_FALSE(Has(2));
}

TEST_F(DataCache, LimitRefusesOrPurgesFreeItems) {
  EXPECT_EQ(Add(9, 1001), nullptr);  // above the limit
  EXPECT_EQ(cache->total, 0u);
  Add(1, 400);
  Add(2, 400);
  Release(1);
  // 400 more do not fit: the free item 1 goes, 2 (in use) stays.
  ASSERT_NE(Add(3, 400), nullptr);
  EXPECT_FALSE(Has(1));
  EXPECT_EQ(cache->total, 800u);
  // Nothing free is left to make room: refused, the held blocks intact.
  EXPECT_EQ(Add(4, 300), nullptr);
  EXPECT_EQ(cache->total, 800u);
  void *two = QSDataCacheFind(cache, Key(2).b);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(static_cast<unsigned char *>(two)[399], 2);
  Release(2);
  Release(2);
  Release(3);
  EXPECT_NE(Add(4, 600), nullptr);  // purges what it needs
  EXPECT_LE(cache->total, 1000u);
  Release(4);
}

TEST_F(DataCache, SameKeyReplacesAFreeBlockOnly) {
  Add(1, 100);
  Release(1);
  void *again = Add(1, 300);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(cache->total, 300u);  // the old block counts no more
  EXPECT_EQ(QSDataCacheFind(cache, Key(1).b), again);
  Release(1);
  // Held twice now: a new block under the key would free it under its holders.
  EXPECT_EQ(Add(1, 50), nullptr);
  EXPECT_EQ(static_cast<unsigned char *>(again)[299], 1);
  Release(1);
  Release(1);  // once more than held: stays at 0
  EXPECT_NE(Add(1, 50), nullptr);
  Release(1);
  EXPECT_EQ(cache->total, 50u);
}

TEST(DataCacheLife, DestroyKeepsBlocksInUseAndTheMemoryPurgeReachesTheCache) {
  QSDataCache *cache = QSDataCacheNew(1 << 20, nullptr);
  ASSERT_NE(cache, nullptr);
  void *held = QSDataCacheAdd(cache, Key(1).b, 64);
  ASSERT_NE(held, nullptr);
  for (int k = 2; k < 5; k++) {
    ASSERT_NE(QSDataCacheAdd(cache, Key(k).b, 64), nullptr);
    QSDataCacheRelease(cache, Key(k).b);
  }
  // The memory manager's purge takes the free blocks, one per call, not the
  // held one.
  while (QSMemPurge(-1)) {
  }
  EXPECT_EQ(cache->total, 64u);
  EXPECT_EQ(cache->items->next, nullptr);
  QSDataCacheDestroy(cache);
  memset(held, 7, 64);  // still the holder's
  QSMemFree(held);
  QSMemPurge(-1);  // the destroyed cache is no longer asked
  QSDataCacheDestroy(nullptr);
}

}  // namespace
