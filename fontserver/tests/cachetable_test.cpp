/*
 * Tests the generic cache table through a minimal owner whose entries hold one number. The owner
 * supplies the hash, match and release callbacks; an add looks the value up, takes an entry from
 * the pool and links it into the bucket the lookup found. Inserting or hitting an entry protects
 * it, an age pass takes protection away or frees what has none, and an owner may refuse a release.
 * The tests pin sizing, aging, purging and what happens when nothing can be freed.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "cache/fs_cachetable_priv.h"
#include "fs_test_util.h"

namespace {

// An owner whose entries hold one number; it refuses to release the
// numbers in `held`.
struct Item {
  // Left to the table; the owner's code never touches it.
  void *link;
  QSInt32 value;
};

struct Owner {
  FSCacheTable t{};
  std::set<QSInt32> held;
  std::vector<QSInt32> released;
  // The static release callback finds its owner through this pointer, so only one owner may be
  // alive at a time.
  static Owner *current;
  // The number is its own hash, so values that differ by a multiple of the bucket count share a
  // bucket. Several tests build long chains this way.
  static QSUns32 Hash(const void *key) { return (QSUns32) * static_cast<const QSInt32 *>(key); }
  static QSInt32 Match(const void *e, const void *key) {
    return static_cast<const Item *>(e)->value == *static_cast<const QSInt32 *>(key);
  }
  static QSInt32 Release(void *e, void *) {
    QSInt32 v = static_cast<Item *>(e)->value;
    // A nonzero answer refuses the release, and the table must keep the entry.
    if (current->held.count(v)) return 1;
    current->released.push_back(v);
    return 0;
  }
  Owner() {
    current = this;
    t.hash = Hash;
    t.match = Match;
    t.release = Release;
  }
  ~Owner() {
    // Refusals are lifted first, or entries would remain and the pool could not be destroyed.
    held.clear();
    if (FSCacheEmpty(&t) == 0) FSCacheDestroyPool(&t);
    current = nullptr;
  }
  // Inserts the value unless present: 1 inserted, 0 present, -1 refused.
  int Add(QSInt32 v, QSInt32 force = 0) {
    FSCacheBucket *b = nullptr;
    if (FSCacheLookup(&t, &v, &b)) return 0;
    auto *e = static_cast<Item *>(FSCacheNewEntry(&t, nullptr, force));
    if (!e) return -1;
    e->value = v;
    if (FSCacheLink(&t, b, e, nullptr)) return 1;
    // An entry that could not be linked belongs to no bucket, so it has to go back to the pool by
    // hand.
    FSCacheReturnEntry(&t, e);
    return -1;
  }
  bool Has(QSInt32 v) {
    FSCacheBucket *b;
    return FSCacheLookup(&t, &v, &b) != nullptr;
  }
};
Owner *Owner::current = nullptr;

TEST(FSCacheTable, PoolChunksRoundTheMaximumAndPickTheBucketPrime) {
  struct Case {
    QSInt32 entrySize, maximum, depth, roundedMax, buckets;
  } cases[] = {{24, 10, 3, 90, 37}, {48, 2946, 3, 2970, 1031}, {48, 2, 1, 45, 67}, {24, 65535, 1, 65610, 32771}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.maximum);
    Owner o;
    ASSERT_EQ(FSCacheInit(&o.t, c.entrySize, c.maximum, 1, c.depth), 0);
    EXPECT_EQ(o.t.maxEntries, c.roundedMax);
    EXPECT_EQ(o.t.bucketCount, c.buckets);
    EXPECT_TRUE(FSCacheTableReady(&o.t));
    EXPECT_FALSE(FSCacheTableHolds(&o.t));
  }
}

TEST(FSCacheTable, InitRefusesBadArguments) {
  struct Case {
    // The refused rows have a maximum below the depth, a step above the maximum, and depths just
    // outside 1 to 42.
    QSInt32 maximum, step, depth, error;
  } cases[] = {{2, 1, 3, FSCacheErrArgs},
               {10, 11, 3, FSCacheErrArgs},
               {100, 10, 43, FSCacheErrArgs},
               {100, 10, 0, FSCacheErrArgs},
               {100, 10, 42, 0}};
  for (const Case &c : cases) {
    Owner o;
    EXPECT_EQ(FSCacheInit(&o.t, 24, c.maximum, c.step, c.depth), c.error)
        << c.maximum << "/" << c.step << "/" << c.depth;
  }
  Owner o;
  ASSERT_EQ(FSCacheInit(&o.t, 24, 10, 1, 3), 0);
  ASSERT_EQ(o.Add(5), 1);
  o.held.insert(5);
  // A second init has to empty the table first, and the held entry prevents that.
  EXPECT_EQ(FSCacheInit(&o.t, 24, 20, 1, 3), FSCacheErrRemain);
  EXPECT_EQ(FSCacheEmpty(&o.t), 1);
}

TEST(FSCacheTable, AgingKeepsEntriesThatAreHitAndFreesTheRest) {
  Owner o;
  ASSERT_EQ(FSCacheInit(&o.t, 24, 90, 10, 3), 0);
  for (QSInt32 v = 0; v < 90; ++v) ASSERT_EQ(o.Add(v), 1);
  // A scan clears the protection that insertion gave; hits protect again.
  FSCacheAgePass(&o.t, 0x7FFF, nullptr);
  ASSERT_TRUE(o.released.empty());
  const std::set<QSInt32> hot = {3, 40, 41, 77};
  for (int round = 0; round < 6; ++round) {
    // The hits come before each pass, so these four are protected again every time while the
    // others lose out.
    for (QSInt32 v : hot) ASSERT_TRUE(o.Has(v));
    FSCacheAgePass(&o.t, 5, nullptr);
  }
  for (QSInt32 v : hot) EXPECT_TRUE(o.Has(v)) << v;
  for (QSInt32 v : o.released) EXPECT_EQ(hot.count(v), 0u) << v;
  EXPECT_GE(o.released.size(), 20u);
}

TEST(FSCacheTable, AFullyProtectedShortBucketIsSkippedOnceThenScanned) {
  Owner o;
  ASSERT_EQ(FSCacheInit(&o.t, 24, 90, 1, 3), 0);
  const QSInt32 prime = o.t.bucketCount;
  ASSERT_EQ(o.Add(1), 1);
  ASSERT_EQ(o.Add(1 + prime), 1);  // same bucket, two entries, both protected
  FSCacheBucket *b = &o.t.first[1];
  EXPECT_EQ(b->count, 2);
  EXPECT_EQ(b->protectedCount, 2);
  // The first pass frees nothing and only takes the protection away.
  EXPECT_EQ(FSCacheAgePass(&o.t, 100, nullptr), 0);
  EXPECT_EQ(b->protectedCount, 0);
  // A hit at the head of a fully protected bucket leaves the count alone.
  ASSERT_EQ(o.Add(1 + 2 * prime), 1);
  ASSERT_EQ(o.Add(1 + 3 * prime), 1);
  EXPECT_EQ(b->protectedCount, 2);
  // New entries go in at the head, so the last value added is the one already protected there.
  QSInt32 head = 1 + 3 * prime;
  EXPECT_NE(FSCacheLookup(&o.t, &head, nullptr), nullptr);
  EXPECT_EQ(b->protectedCount, 2);
  EXPECT_EQ(FSCacheAgePass(&o.t, 100, nullptr), 2);  // the two unprotected ones go
  EXPECT_EQ(b->count, 2);
}

TEST(FSCacheTable, EntriesThatRefuseReleaseMakeAllocationAnswerNull) {
  for (QSInt32 force : {0, 1}) {
    SCOPED_TRACE(force);
    Owner o;
    ASSERT_EQ(FSCacheInit(&o.t, 24, 10, 10, 3), 0);  // pool limit: 90 blocks
    QSInt32 added = 0;
    for (QSInt32 v = 0; v < 200; ++v) {
      // Held before it is added, so no entry can ever be evicted to make room. The maximum of 10
      // rounds up to 90, and forcing does not lift that limit.
      o.held.insert(v);
      int r = o.Add(v, force);
      if (r < 0) break;
      ++added;
    }
    EXPECT_EQ(added, 90);
    EXPECT_EQ(o.t.peak, 90);
    EXPECT_EQ(o.Add(1000, force), -1);
    o.held.clear();
  }
}

TEST(FSCacheTable, OldestFirstPurgeAndEmptyReleaseEverythingThatLetsGo) {
  Owner o;
  ASSERT_EQ(FSCacheInit(&o.t, 24, 90, 10, 3), 0);
  for (QSInt32 v = 0; v < 60; ++v) ASSERT_EQ(o.Add(v), 1);
  EXPECT_EQ(FSCachePurgeOldest(&o.t, 25, nullptr), 25);
  EXPECT_EQ(o.t.entryCount, 35);
  // The newest value must have survived the oldest-first purge, or emptying could not report one
  // entry left.
  o.held = {59};
  EXPECT_EQ(FSCacheEmpty(&o.t), 1);
  EXPECT_EQ(o.t.entryCount, 1);
  o.held.clear();
  EXPECT_EQ(FSCacheEmpty(&o.t), 0);
  EXPECT_FALSE(FSCacheTableReady(&o.t));
}

TEST(FSCacheTable, AFullChainLetsItsOldestEntriesGoBeforeItTakesAnother) {
  FSCantHappenThrows guard;
  Owner o;
  // The large maximum keeps the pool from running out, so the chain length is the only limit met
  // here.
  ASSERT_EQ(FSCacheInit(&o.t, 24, 65535, 1, 1), 0);
  const QSInt32 prime = o.t.bucketCount;
  for (QSInt32 i = 0; i < 300; ++i) ASSERT_EQ(o.Add(2 + i * prime), 1) << i;
  EXPECT_LE(o.t.first[2].count, FSCacheChainMax);
  EXPECT_TRUE(o.Has(2 + 299 * prime));
  EXPECT_FALSE(o.Has(2));
  // With every entry held the chain refuses instead of overflowing.
  for (QSInt32 i = 0; i < 300; ++i) o.held.insert(2 + i * prime);
  for (QSInt32 i = 300; i < 600; ++i) o.held.insert(2 + i * prime);
  QSInt32 refused = 0;
  // Counts the refused adds; the chain may grow up to its limit before the first one.
  for (QSInt32 i = 300; i < 600; ++i) refused += o.Add(2 + i * prime) < 0;
  EXPECT_GT(refused, 0);
  EXPECT_LE(o.t.first[2].count, FSCacheChainMax);
  o.held.clear();
}

}  // namespace
