// The program's own hash map as the DDE server uses it: chains past the 17 buckets, removal while
// iterating, pointer-sized keys and values, the free list and storing.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "fw_ptrmap.h"

namespace {

using Key = CMapDWordToDWord::Key;
using Value = CMapDWordToDWord::Value;

// Copies the map by walking it: GetNextAssoc fills one pair and moves the position on, and a null
// position ends the loop. The sorted copy lets tests compare contents whatever the bucket order,
// and a key returned twice fails its emplace.
std::map<Key, Value> Contents(const CMapDWordToDWord &map) {
  std::map<Key, Value> seen;
  for (auto p = map.GetStartPosition(); p;) {
    Key k;
    Value v;
    map.GetNextAssoc(p, k, v);
    EXPECT_TRUE(seen.emplace(k, v).second) << "key visited twice: " << k;
  }
  return seen;
}

TEST(DdeMap, EmptyMapHasNothingAndNoStart) {
  CMapDWordToDWord map;
  Value v = 7;
  // A failed lookup must leave the caller's value alone, hence the 7 checked next.
  EXPECT_FALSE(map.Lookup(0, v));
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(map.GetStartPosition(), nullptr);
  EXPECT_FALSE(map.RemoveKey(0));
  EXPECT_EQ(map.GetHashTableSize(), 17u);
}

TEST(DdeMap, ManyKeysChainInSeventeenBucketsAndKeepTheirValues) {
  CMapDWordToDWord map;
  // Keys 16 apart fall in successive buckets; 100 of them chain.
  for (Key k = 0; k < 100; k++) map.SetAt(k * 16, k + 1000);
  EXPECT_EQ(map.GetCount(), 100);
  for (Key k = 0; k < 100; k++) {
    Value v = 0;
    ASSERT_TRUE(map.Lookup(k * 16, v)) << k;
    EXPECT_EQ(v, k + 1000);
  }
  map.SetAt(5 * 16, 1);  // an existing key keeps its node
  EXPECT_EQ(map.GetCount(), 100);
  EXPECT_EQ(Contents(map).size(), 100u);
  EXPECT_EQ(Contents(map)[5 * 16], 1u);
}

TEST(DdeMap, RemovingWhileIteratingVisitsEveryRemainingEntryOnce) {
  CMapDWordToDWord map;
  // Keys lie at least 46 apart, so all 60 differ: k = 1, 2, 3 give 49, 98, 144. Values 1 to 60
  // hold 30 even ones, which the loop removes.
  for (Key k = 1; k <= 60; k++) map.SetAt(k * 48 + (k % 3), k);
  std::set<Key> visited;
  for (auto p = map.GetStartPosition(); p;) {
    Key k;
    Value v;
    // The position moves past the entry before RemoveKey drops it, so the walk must not need the
    // removed node again.
    map.GetNextAssoc(p, k, v);
    EXPECT_TRUE(visited.insert(k).second);
    if (v % 2 == 0) {
      EXPECT_TRUE(map.RemoveKey(k));
    }
  }
  EXPECT_EQ(visited.size(), 60u);
  EXPECT_EQ(map.GetCount(), 30);
  for (const auto &[k, v] : Contents(map)) EXPECT_EQ(v % 2, 1u) << k;
  // Removed nodes are reused before a new block is taken.
  for (Key k = 1000; k < 1030; k++) map.SetAt(k << 4, k);
  // 30 odd entries stay and 30 keys from 16000 up join them; the old keys end at 2880, so none is
  // overwritten.
  EXPECT_EQ(map.GetCount(), 60);
  map.RemoveAll();
  EXPECT_EQ(map.GetCount(), 0);
  EXPECT_EQ(map.GetStartPosition(), nullptr);
  // RemoveAll must leave a map that can be filled again.
  map.SetAt(3, 4);
  EXPECT_EQ(Contents(map), (std::map<Key, Value>{{3, 4}}));
}

TEST(DdeMap, HoldsPointerSizedKeysAndValues) {
  CMapDWordToDWord map;
  int objects[3];
  // The value for the last object points one past the array; it is compared but not dereferenced.
  for (int &o : objects) map.SetAt(reinterpret_cast<Key>(&o), reinterpret_cast<Value>(&o + 1));
  if (sizeof(Key) > 4) {
    // Two keys that differ only above bit 31 stay apart.
    const Key high = static_cast<Key>(1) << 40;
    map.SetAt(high | 0x10, ~static_cast<Value>(0));
    map.SetAt(0x10, 5);
    Value v = 0;
    ASSERT_TRUE(map.Lookup(high | 0x10, v));
    EXPECT_EQ(v, ~static_cast<Value>(0));
    ASSERT_TRUE(map.Lookup(0x10, v));
    EXPECT_EQ(v, 5u);
  }
  for (int &o : objects) {
    Value v = 0;
    ASSERT_TRUE(map.Lookup(reinterpret_cast<Key>(&o), v));
    EXPECT_EQ(reinterpret_cast<int *>(v), &o + 1);
  }
}

TEST(DdeMap, StoresAndLoadsThirtyTwoBitPairs) {
  CMapDWordToDWord map;
  // The largest value, at k = 15, is 0xFFFFFFFF, so each pair still fits in 32 bits.
  for (Key k = 1; k <= 20; k++) map.SetAt(k * 0x1000, 0xFFFFFFF0u + (k % 16));
  std::string bytes;
  ASSERT_TRUE(map.Store(bytes));
  // A four-byte count, low byte first, then eight bytes a pair: 4 + 20 * 8 = 164, with 20 stored
  // as 0x14.
  ASSERT_EQ(bytes.size(), 4u + 20 * 8);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x14\0\0\0", 4));
  CMapDWordToDWord copy;
  ASSERT_TRUE(copy.Load(bytes.data(), bytes.size()));
  EXPECT_EQ(Contents(copy), Contents(map));
  // A count larger than the data loads nothing.
  CMapDWordToDWord shortMap;
  EXPECT_FALSE(shortMap.Load(bytes.data(), bytes.size() - 1));
  EXPECT_EQ(shortMap.GetCount(), 0);
  const std::string huge("\xFF\xFF\xFF\xFF", 4);
  EXPECT_FALSE(shortMap.Load(huge.data(), huge.size()));
  if (sizeof(Key) > 4) {
    CMapDWordToDWord wide;
    // This key needs 34 bits. Store must refuse it rather than cut it short, and must leave the
    // output string as it was.
    wide.SetAt(static_cast<Key>(1) << 33, 1);
    std::string out = "kept";
    EXPECT_FALSE(wide.Store(out));
    EXPECT_EQ(out, "kept");
  }
}

}  // namespace
