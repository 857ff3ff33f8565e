/*
 * Drives the hash table through its C interface, from hashing and key comparison to adding,
 * finding, removing, enumerating and running out of memory. Tables live in a guard that destroys
 * them when the test leaves its scope, also after a failed assertion. Contents are read back by
 * single lookups or by a walk over the whole table; both helpers take keys and values as QSInt32,
 * so they fit tables made with sizes 4 and 4.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "qs_containers.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

struct TableGuard {
  QSHashTable t;
  ~TableGuard() {
    QSHashTableDestroy(t);
    // Switching simulated failures off here keeps a test that ends early from starving the next
    // one of memory.
    QSPlatMemFailNext(0);
  }
};

// A missing key reads as -1, so a test must not store -1 as a value.
QSInt32 FindInt(QSHashTable t, QSInt32 key) {
  void *v = QSHashTableFind(t, &key);
  return v ? *static_cast<QSInt32 *>(v) : -1;
}

std::vector<std::pair<QSInt32, QSInt32>> Walk(QSHashTable t, int stopAfter = 1000) {
  struct Ctx {
    std::vector<std::pair<QSInt32, QSInt32>> seen;
    int stopAfter;
  } ctx{{}, stopAfter};
  // The lambda captures nothing, so it can pass as a plain C callback; its state travels through
  // the data pointer. The entry that reaches the limit is already recorded when 0 is returned, so
  // a limit of 4 yields 4 entries.
  QSHashTableEnum(
      t,
      [](void *data, const void *key, void *value) -> QSInt32 {
        auto *c = static_cast<Ctx *>(data);
        c->seen.emplace_back(*static_cast<const QSInt32 *>(key), *static_cast<QSInt32 *>(value));
        return (int)c->seen.size() < c->stopAfter;
      },
      &ctx);
  return ctx.seen;
}

}  // namespace

TEST(HashTable, HashesBytesAsUnsigned) {
  // The first byte is already reduced here: 97 % 7 is 6, then 6 * 32 + 98 is 290, and 290 % 7 is
  // 3.
  EXPECT_EQ(QSHashBytes("ab", 2, 7), (6 * 32 + 98) % 7);
  const unsigned char high[] = {0xFF, 0x80};
  // 8288 % 1000 is 288. Read as signed chars, the bytes would count as -1 and -128 and give
  // another result.
  EXPECT_EQ(QSHashBytes(high, 2, 1000), ((255 * 32) + 128) % 1000);
  EXPECT_EQ(QSHashBytes("xyz", 0, 13), 0);
  EXPECT_EQ(QSHashKeysEqual("abc", "abd", 2), 1);
  EXPECT_EQ(QSHashKeysEqual("abc", "abd", 3), 0);
}

TEST(HashTable, AddsFindsAndCopiesKeysAndValues) {
  TableGuard g{QSHashTableNew(7, 4, 4, nullptr, nullptr)};
  for (QSInt32 k = 0; k < 100; ++k) {
    QSInt32 v = k * 10;
    QSHashTableAdd(g.t, &k, &v);
  }
  for (QSInt32 k = 0; k < 100; ++k) EXPECT_EQ(FindInt(g.t, k), k * 10);
  EXPECT_EQ(FindInt(g.t, 12345), -1);
  QSInt32 k = 500;
  // A null value stores zeroed bytes, so the lookup answers 0 rather than the -1 of a missing key.
  QSHashTableAdd(g.t, &k, nullptr);
  EXPECT_EQ(FindInt(g.t, 500), 0);
  EXPECT_EQ(Walk(g.t).size(), 101u);
}

TEST(HashTable, RemovesFirstOfEqualKeysAndPromotesChainNodes) {
  // One bucket: every entry shares one chain, oldest first.
  TableGuard g{QSHashTableNew(1, 4, 4, nullptr, nullptr)};
  const QSInt32 entries[][2] = {{1, 10}, {2, 20}, {1, 11}, {3, 30}};
  for (auto &e : entries) QSHashTableAdd(g.t, &e[0], &e[1]);
  EXPECT_EQ(FindInt(g.t, 1), 10);
  QSInt32 key = 1;
  EXPECT_TRUE(QSHashTableRemove(g.t, &key));  // head cell: the next node moves up
  EXPECT_EQ(FindInt(g.t, 1), 11);
  EXPECT_EQ(Walk(g.t), (std::vector<std::pair<QSInt32, QSInt32>>{{2, 20}, {1, 11}, {3, 30}}));
  EXPECT_TRUE(QSHashTableRemove(g.t, &key));  // a chain node
  EXPECT_FALSE(QSHashTableRemove(g.t, &key));
  EXPECT_EQ(Walk(g.t), (std::vector<std::pair<QSInt32, QSInt32>>{{2, 20}, {3, 30}}));
  key = 2;
  EXPECT_TRUE(QSHashTableRemove(g.t, &key));
  key = 3;
  EXPECT_TRUE(QSHashTableRemove(g.t, &key));
  EXPECT_TRUE(Walk(g.t).empty());
  QSHashTableAdd(g.t, &entries[3][0], &entries[3][1]);
  EXPECT_EQ(FindInt(g.t, 3), 30);
}

TEST(HashTable, EnumStopsWhenProcAnswersFalse) {
  TableGuard g{QSHashTableNew(3, 4, 4, nullptr, nullptr)};
  for (QSInt32 k = 0; k < 9; ++k) QSHashTableAdd(g.t, &k, &k);
  EXPECT_EQ(Walk(g.t, 4).size(), 4u);
}

TEST(HashTable, UsesCallerProcsAndOddKeySizes) {
  // Keys that compare equal must hash alike, so both procs ignore case: "Abc" and "aBC" each sum
  // to 294 and land in bucket 4 of 5.
  auto hash = [](const void *key, QSUns16 size, QSUns16 buckets) -> QSUns16 {
    QSUns32 h = 0;
    for (QSUns16 i = 0; i < size; ++i) h += std::tolower(static_cast<const unsigned char *>(key)[i]);
    return (QSUns16)(h % buckets);
  };
  auto equal = [](const void *a, const void *b, QSUns16 size) -> QSInt16 {
    for (QSUns16 i = 0; i < size; ++i)
      if (std::tolower(static_cast<const unsigned char *>(a)[i]) !=
          std::tolower(static_cast<const unsigned char *>(b)[i]))
        return 0;
    return 1;
  };
  TableGuard g{QSHashTableNew(5, 3, 20, hash, equal)};
  char value[20] = "stored";
  QSHashTableAdd(g.t, "Abc", value);
  char *found = static_cast<char *>(QSHashTableFind(g.t, "aBC"));
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, "stored");
  EXPECT_EQ((uintptr_t)found % sizeof(void *), 0u);  // values hold pointers too
  EXPECT_EQ(QSHashTableFind(g.t, "abd"), nullptr);
}

TEST(HashTable, ZeroValueSizeStillAnswersPresence) {
  TableGuard g{QSHashTableNew(11, 2, 0, nullptr, nullptr)};
  QSUns16 k = 42;
  EXPECT_EQ(QSHashTableFind(g.t, &k), nullptr);
  QSHashTableAdd(g.t, &k, &k);
  EXPECT_NE(QSHashTableFind(g.t, &k), nullptr);
}

TEST(HashTable, FailuresLeaveTableUsable) {
  EXPECT_EQ(QSTry([] { QSHashTableNew(0, 4, 4, nullptr, nullptr); }), QSErrBadParm);
  for (int fail = 1; fail <= 3; ++fail) {
    QSPlatMemFailNext(fail);
    EXPECT_EQ(QSTry([] { QSHashTableNew(5, 4, 4, nullptr, nullptr); }), QSErrNoMemory);
  }
  QSPlatMemFailNext(0);
  // With a single bucket the second key has to go into a chain node, which is the allocation made
  // to fail below.
  TableGuard g{QSHashTableNew(1, 4, 4, nullptr, nullptr)};
  QSInt32 k = 1;
  QSHashTableAdd(g.t, &k, &k);
  k = 2;
  QSPlatMemFailNext(1000);  // the chain node cannot be had
  EXPECT_EQ(QSTry([&] { QSHashTableAdd(g.t, &k, &k); }), QSErrNoMemory);
  QSPlatMemFailNext(0);
  EXPECT_EQ(QSHashTableFind(g.t, &k), nullptr);
  QSHashTableAdd(g.t, &k, &k);
  EXPECT_EQ(FindInt(g.t, 2), 2);
  EXPECT_EQ(Walk(g.t).size(), 2u);
}
