/*
 * Exercises a cache of keyed records kept in an area of fixed size. The fixture starts the cache
 * before each test and stops it afterwards, so each test opens its own slots. A test fills a slot
 * with fixed-size or variable-size records, then checks by key which ones survive and compares the
 * figures for record count and bytes used.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cache/fs_keyed_priv.h"

namespace {

class KeyedCache : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(FSKeyedCacheStart(), 0); }
  void TearDown() override { FSKeyedCacheStop(); }
};

// At most two slots can be open at once. The third open answers -1 until a close frees a place,
// and the number of that place is then handed out again.
TEST_F(KeyedCache, StartTwiceAndAThirdOpenFail) {
  EXPECT_EQ(FSKeyedCacheStart(), -2);
  QSInt32 a = -1, b = -1, c = -1;
  ASSERT_EQ(FSKeyedCacheOpen(&a, 1000, 0, 10, 50, 0, 0, 0, 0), 0);
  ASSERT_EQ(FSKeyedCacheOpen(&b, 1000, 1, 0, 50, 0, 0, 0, 0), 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(FSKeyedCacheOpen(&c, 1000, 0, 10, 50, 0, 0, 0, 0), -1);
  ASSERT_EQ(FSKeyedCacheClose(a), 0);
  EXPECT_EQ(FSKeyedCacheOpen(&c, 1000, 0, 10, 50, 0, 0, 0, 0), 0);
  EXPECT_EQ(c, a);
}

// The figures are the adjusted sizes, not those passed in: with 1000 bytes and 100-byte records, a
// requested maximum of 50 drops to 1000 / 100 = 10. A maximum of 8193 or a fixed record size of 0
// is refused outright.
TEST_F(KeyedCache, OpeningChecksAndClampsItsSizes) {
  struct Case {
    QSInt32 capacity, variable, recordSize, maximum, result, maxAfter, capAfter, buckets;
  } cases[] = {
      {70000, 0, 100, 1000, 0, 651, 65280, 257},  // the capacity caps the records
      {1000, 0, 100, 50, 0, 10, 1000, 5},         // fixed records must fit the area
      {55120, 1, 0, 20, 0, 20, 55120, 11},       {1000, 0, 10, 8193, -1, 0, 0, 0}, {1000, 0, 0, 10, -1, 0, 0, 0},
      {1000, 0, 10, 10, 0, 10, 1000, 5},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.capacity);
    QSInt32 slot = -1;
    ASSERT_EQ(FSKeyedCacheOpen(&slot, k.capacity, k.variable, k.recordSize, k.maximum, 0, 0, 0, 0), k.result);
    if (k.result) continue;
    FSKeyedFigures f{};
    ASSERT_EQ(FSKeyedCacheFigures(slot, &f), 0);
    EXPECT_EQ(f.maximum, k.maxAfter);
    EXPECT_EQ(f.capacity, k.capAfter);
    EXPECT_EQ(f.bucketCount, k.buckets);
    // Without this close the third accepted case would find both slots taken.
    FSKeyedCacheClose(slot);
  }
}

TEST_F(KeyedCache, FixedRecordsAreFoundByKeyAndStringsAndTheOldestGoes) {
  QSInt32 slot = -1;
  // 16-byte records: a 4-byte name at 0 and a 2-byte tag at 8 are part of the key.
  ASSERT_EQ(FSKeyedCacheOpen(&slot, 16 * 4, 0, 16, 4, 0, 4, 8, 2), 0);
  // Bytes outside the key carry the fill, so the last byte of a found record tells which one it
  // is.
  auto rec = [](const char *name, QSUns16 tag, char fill) {
    std::vector<unsigned char> r(16, (unsigned char)fill);
    std::memcpy(r.data(), name, 4);
    std::memcpy(r.data() + 8, &tag, 2);
    return r;
  };
  void *stored = nullptr;
  const char *names[] = {"aaaa", "bbbb", "cccc", "dddd"};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(FSKeyedCacheAdd(slot, rec(names[i], 1, (char)i).data(), 7, 16, &stored), 0);
  QSUns16 tag = 1;
  ASSERT_EQ(FSKeyedCacheFind(slot, 7, "aaaa", &tag, &stored), 0);  // now the most recent
  EXPECT_EQ(static_cast<unsigned char *>(stored)[15], 0);
  EXPECT_EQ(FSKeyedCacheFind(slot, 7, "aaaa", nullptr, &stored), -1) << "the strings take part in the hash";
  QSUns16 other = 2;
  EXPECT_EQ(FSKeyedCacheFind(slot, 7, "aaaa", &other, &stored), -1);
  EXPECT_EQ(FSKeyedCacheFind(slot, 8, "aaaa", &tag, &stored), -1);
  // The area of 4 * 16 bytes is full. The find of aaaa made it recent, which leaves bbbb, added
  // second, as the oldest.
  ASSERT_EQ(FSKeyedCacheAdd(slot, rec("eeee", 1, 9).data(), 7, 16, &stored), 0);
  EXPECT_EQ(FSKeyedCacheFind(slot, 7, "bbbb", &tag, &stored), -1) << "the least recently used went";
  EXPECT_EQ(FSKeyedCacheFind(slot, 7, "aaaa", &tag, &stored), 0);
  EXPECT_EQ(FSKeyedCacheAdd(slot, rec("ffff", 1, 9).data(), 7, 15, &stored), -1) << "fixed size only";
  EXPECT_EQ(FSKeyedCacheRemove(slot, 7, "cccc", &tag), 0);
  EXPECT_EQ(FSKeyedCacheRemove(slot, 7, "cccc", &tag), -1);
  FSKeyedFigures f{};
  FSKeyedCacheFigures(slot, &f);
  // aaaa, dddd and eeee remain, 3 * 16 = 48 bytes; the refused 15-byte add evicted nothing.
  EXPECT_EQ(f.records, 3);
  EXPECT_EQ(f.bytesUsed, 48);
}

TEST_F(KeyedCache, VariableRecordsEvictTheOldestFirstAndResetAsALastResort) {
  QSInt32 slot = -1;
  ASSERT_EQ(FSKeyedCacheOpen(&slot, 1000, 1, 0, 20, 0, 0, 0, 0), 0);
  std::vector<unsigned char> small(90, 1), large(500, 2), whole(1000, 3);
  void *stored = nullptr;
  for (QSInt16 k = 0; k < 10; ++k) {
    small[0] = (unsigned char)k;
    ASSERT_EQ(FSKeyedCacheAdd(slot, small.data(), k, 90, &stored), 0) << k;
  }
  FSKeyedFigures f{};
  FSKeyedCacheFigures(slot, &f);
  EXPECT_EQ(f.records, 10);
  EXPECT_EQ(f.bytesUsed, 10 * 92);                                     // records take whole words
  ASSERT_EQ(FSKeyedCacheFind(slot, 0, nullptr, nullptr, &stored), 0);  // key 0 is now recent
  // Ten records leave 80 bytes free. Beside 500 new bytes only five 92-byte records fit, so at
  // least five must go, starting with key 1 because the find renewed key 0.
  ASSERT_EQ(FSKeyedCacheAdd(slot, large.data(), 50, 500, &stored), 0);
  EXPECT_EQ(static_cast<unsigned char *>(stored)[499], 2);
  EXPECT_EQ(FSKeyedCacheFind(slot, 1, nullptr, nullptr, &stored), -1) << "the oldest went first";
  EXPECT_EQ(FSKeyedCacheFind(slot, 0, nullptr, nullptr, &stored), 0) << "a recent one stayed";
  EXPECT_EQ(FSKeyedCacheFind(slot, 50, nullptr, nullptr, &stored), 0);
  // Nothing but a reset makes room for the whole area.
  ASSERT_EQ(FSKeyedCacheAdd(slot, whole.data(), 60, 1000, &stored), 0);
  FSKeyedCacheFigures(slot, &f);
  EXPECT_EQ(f.records, 1);
  EXPECT_EQ(f.bytesUsed, 1000);
  EXPECT_EQ(FSKeyedCacheFind(slot, 0, nullptr, nullptr, &stored), -1);
  // One byte more than the area cannot fit even after a reset.
  EXPECT_EQ(FSKeyedCacheAdd(slot, whole.data(), 61, 1001, &stored), -1);
  ASSERT_EQ(FSKeyedCacheReset(slot), 0);
  FSKeyedCacheFigures(slot, &f);
  EXPECT_EQ(f.records, 0);
  EXPECT_EQ(FSKeyedCacheRemove(slot, 60, nullptr, nullptr), -1);
}

}  // namespace
