/*
 * Pins down what the byte range list holds after each operation. Append puts entries at the end as
 * given, Add appends only those bytes of a range that a reference list does not hold yet, and
 * Subtract cuts bytes out of the entries it meets. Most tests fill a list, run one operation and
 * compare the flattened contents in list order, so the order of the resulting pieces counts as
 * well as their extent. Refused offsets, null lists and failing memory are covered too.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "qs_byterange.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

// (start, end) pairs, end exclusive, in list order.
using Spans = std::vector<std::pair<QSInt32, QSInt32>>;

// Walks the indexes until the list refuses one, which is the first index past the end. An entry
// ending at 2^31 must not be listed at this point, since start + length would overflow.
Spans Contents(QSByteRangeList list) {
  Spans spans;
  QSInt32 start, length;
  for (QSInt32 i = 0; QSByteRangeListGetRange(list, i, &start, &length); ++i) spans.push_back({start, start + length});
  return spans;
}

class ByteRangeListTest : public testing::Test {
 protected:
  void SetUp() override { list_ = QSByteRangeListNew(); }
  void TearDown() override { QSByteRangeListDestroy(list_); }
  void Fill(const Spans &spans) {
    // Append neither merges nor sorts, so overlapping and duplicate spans stay separate entries. A
    // failed ASSERT leaves only Fill, not the calling test.
    for (auto [s, e] : spans) ASSERT_TRUE(QSByteRangeListAppend(list_, s, e - s));
  }
  QSByteRangeList list_ = nullptr;
};

// Each overlap class of a range R against the first listed range that meets it.
struct OverlapCase {
  // Tells how the listed range lies against R: Inside means within R, Covers means R lies within
  // it.
  const char *name;
  Spans listed;
  QSInt32 start, end;  // R
  Spans afterAdd, afterSubtract;
};

// Add keeps the listed entries and appends what is left of R: in InsideStrictly, [100, 400)
// against [150, 200) leaves [100, 150) and then [200, 400). Subtract works in place: in
// CoversStrictly, cutting [120, 130) out of [100, 200) turns one entry into two neighbours.
const OverlapCase kOverlapCases[] = {
    {"NoOverlap", {{0, 50}}, 100, 200, {{0, 50}, {100, 200}}, {{0, 50}}},
    {"NoOverlapAdjacent",
     {{50, 100}, {200, 250}},
     100,
     200,
     {{50, 100}, {200, 250}, {100, 200}},
     {{50, 100}, {200, 250}}},
    {"Exact", {{100, 200}}, 100, 200, {{100, 200}}, {}},
    {"StartsInsideEndsBeyond", {{150, 250}}, 100, 200, {{150, 250}, {100, 150}}, {{200, 250}}},
    {"EndsInside", {{50, 150}}, 100, 200, {{50, 150}, {150, 200}}, {{50, 100}}},
    {"InsideStrictly", {{150, 200}}, 100, 400, {{150, 200}, {100, 150}, {200, 400}}, {}},
    {"InsideSameStart", {{100, 150}}, 100, 200, {{100, 150}, {150, 200}}, {}},
    {"InsideSameEnd", {{150, 200}}, 100, 200, {{150, 200}, {100, 150}}, {}},
    {"CoversSameStart", {{100, 300}}, 100, 200, {{100, 300}}, {{200, 300}}},
    {"CoversStrictly", {{100, 200}}, 120, 130, {{100, 200}}, {{100, 120}, {130, 200}}},
    {"CoversSameEnd", {{50, 200}}, 100, 200, {{50, 200}}, {{50, 100}}},
    {"SeveralRanges", {{0, 100}, {150, 200}}, 50, 200, {{0, 100}, {150, 200}, {100, 150}}, {{0, 50}}},
    {"GapsBetweenRanges",
     {{10, 20}, {30, 40}, {50, 60}},
     0,
     70,
     {{10, 20}, {30, 40}, {50, 60}, {0, 10}, {20, 30}, {40, 50}, {60, 70}},
     {}},
    {"SubtractInMiddleOfSeveral", {{0, 30}, {40, 70}}, 20, 50, {{0, 30}, {40, 70}, {30, 40}}, {{0, 20}, {50, 70}}},
};

}  // namespace

TEST_F(ByteRangeListTest, AddAndSubtractHandleEveryOverlapClass) {
  for (const auto &c : kOverlapCases) {
    SCOPED_TRACE(c.name);
    QSByteRangeListClear(list_);
    Fill(c.listed);
    // Reference and target are the same list, so the entries checked against grow while pieces are
    // being appended.
    ASSERT_TRUE(QSByteRangeListAdd(list_, list_, c.start, c.end - c.start));
    EXPECT_EQ(Contents(list_), c.afterAdd);

    QSByteRangeListClear(list_);
    Fill(c.listed);
    EXPECT_TRUE(QSByteRangeListSubtract(list_, c.start, c.end - c.start));
    EXPECT_EQ(Contents(list_), c.afterSubtract);
  }
}

TEST_F(ByteRangeListTest, AddIntoAnotherListLeavesTheReferenceAlone) {
  Fill({{150, 250}});
  QSByteRangeList target = QSByteRangeListNew();
  // The last two arguments are start and length: [100, 400) less the listed [150, 250).
  EXPECT_TRUE(QSByteRangeListAdd(list_, target, 100, 300));
  EXPECT_EQ(Contents(target), (Spans{{100, 150}, {250, 400}}));
  EXPECT_EQ(Contents(list_), (Spans{{150, 250}}));

  QSByteRangeList source = QSByteRangeListNew();
  ASSERT_TRUE(QSByteRangeListAppend(source, 0, 200));
  ASSERT_TRUE(QSByteRangeListAppend(source, 240, 20));
  EXPECT_TRUE(QSByteRangeListAddMissing(list_, source, target));  // clears target first
  EXPECT_EQ(Contents(target), (Spans{{0, 150}, {250, 260}}));
  // Clearing the target would wipe the source before it was read, so one list cannot play both
  // roles.
  EXPECT_FALSE(QSByteRangeListAddMissing(list_, source, source));
  EXPECT_FALSE(QSByteRangeListAddMissing(nullptr, source, target));
  QSByteRangeListDestroy(source);
  QSByteRangeListDestroy(target);
}

TEST_F(ByteRangeListTest, AppendStoresLongRangesInPiecesAndGrowsByTwenty) {
  EXPECT_TRUE(QSByteRangeListAppend(list_, 1000, 70000));
  // 70000 bytes are stored as 30000 + 30000 + 10000.
  EXPECT_EQ(Contents(list_), (Spans{{1000, 31000}, {31000, 61000}, {61000, 71000}}));
  // An empty range is accepted but adds no entry.
  EXPECT_TRUE(QSByteRangeListAppend(list_, 5, 0));
  EXPECT_EQ(QSByteRangeListGetCount(list_), 3);

  QSByteRangeListClear(list_);
  EXPECT_EQ(list_->capacity, 20);
  // The list grows when an append would fill its last slot, so capacity 20 holds at most 19
  // entries.
  for (int i = 0; i < 19; ++i) ASSERT_TRUE(QSByteRangeListAppend(list_, i * 10, 1));
  EXPECT_EQ(list_->capacity, 20);
  ASSERT_TRUE(QSByteRangeListAppend(list_, 190, 1));  // the 20th grows first
  EXPECT_EQ(list_->capacity, 40);
  EXPECT_EQ(list_->count, 20);
  EXPECT_EQ(list_->ranges[39].start, 0);
  EXPECT_EQ(list_->ranges[39].length, 0);
  QSByteRangeListClear(list_);
  EXPECT_EQ(list_->capacity, 40);

  // The overlap of the first two entries is kept, and the 40000 bytes are split as in Append.
  const QSByteRange array[] = {{0, 10}, {5, 10}, {100, 40000}};
  EXPECT_TRUE(QSByteRangeListAppendArray(list_, array, 3));
  EXPECT_EQ(Contents(list_), (Spans{{0, 10}, {5, 15}, {100, 30100}, {30100, 40100}}));
}

TEST_F(ByteRangeListTest, RefusesRangesOutsideTheOffsetSpace) {
  // The last two pairs fail by their sum only: 0x7FFFFFF0 + 0x20 is 0x80000010, past 2^31.
  const std::pair<QSInt32, QSInt32> bad[] = {{-1, 10}, {10, -1}, {0x7FFFFFF0, 0x20}, {INT32_MAX, INT32_MAX}};
  for (auto [start, length] : bad) {
    SCOPED_TRACE(testing::Message() << start << " " << length);
    EXPECT_FALSE(QSByteRangeListAppend(list_, start, length));
    EXPECT_FALSE(QSByteRangeListAdd(list_, list_, start, length));
    EXPECT_FALSE(QSByteRangeListSubtract(list_, start, length));
  }
  EXPECT_EQ(QSByteRangeListGetCount(list_), 0);
  const QSByteRange array[] = {{0, 10}, {-5, 10}, {100, 10}};
  EXPECT_FALSE(QSByteRangeListAppendArray(list_, array, 3));

  // The last byte of the offset space is fine.
  QSByteRangeListClear(list_);
  // Start + length is exactly 2^31, which is accepted as an exclusive end but does not fit a
  // QSInt32. Hence the last 8 bytes are cut off before Contents computes the end.
  EXPECT_TRUE(QSByteRangeListAppend(list_, 0x7FFFFFF0, 0x10));
  EXPECT_TRUE(QSByteRangeListSubtract(list_, 0x7FFFFFF8, 8));
  EXPECT_EQ(Contents(list_), (Spans{{0x7FFFFFF0, 0x7FFFFFF8}}));
}

TEST_F(ByteRangeListTest, SubtractOfNothingAndRemove) {
  Fill({{0, 10}, {20, 30}, {0, 10}});
  // Subtracting an empty range is refused, while a range that meets no entry succeeds and changes
  // nothing.
  EXPECT_FALSE(QSByteRangeListSubtract(list_, 5, 0));
  EXPECT_TRUE(QSByteRangeListSubtract(list_, 100, 10));
  EXPECT_TRUE(QSByteRangeListRemove(list_, 0, 9));  // not listed: unchanged
  EXPECT_EQ(Contents(list_), (Spans{{0, 10}, {20, 30}, {0, 10}}));
  EXPECT_TRUE(QSByteRangeListRemove(list_, 0, 10));  // the first match only
  EXPECT_EQ(Contents(list_), (Spans{{20, 30}, {0, 10}}));
  // Subtract removes overlapping duplicates too.
  Fill({{5, 25}});
  EXPECT_TRUE(QSByteRangeListSubtract(list_, 0, 30));
  EXPECT_EQ(QSByteRangeListGetCount(list_), 0);
}

TEST_F(ByteRangeListTest, DeepSplitChainsAppendTheRestWhole) {
  // Twelve listed ranges with gaps; the chain of splits stops after nine
  // and the rest of the request is appended whole.
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(QSByteRangeListAppend(list_, 1000 - i * 20, 10));
  // The entries run downwards from 1000, so each split cuts a piece off the right and leaves one
  // long rest on the left. Nine splits reach the entry at 840 and leave [700, 840), which goes in
  // whole although it overlaps the entries at 820, 800 and 780.
  EXPECT_TRUE(QSByteRangeListAdd(list_, list_, 700, 320));
  Spans got = Contents(list_);
  // Nine right-hand pieces and the rest make 10; splitting to the end would have given 13.
  ASSERT_EQ(got.size(), 12u + 10u);
  // Every byte of the request is covered.
  for (QSInt32 byte = 700; byte < 1020; ++byte) {
    bool covered = false;
    for (auto [s, e] : got) covered = covered || (s <= byte && byte < e);
    ASSERT_TRUE(covered) << byte;
  }
}

TEST(ByteRangeList, NullListsAreHarmless) {
  QSByteRangeListDestroy(nullptr);
  QSByteRangeListClear(nullptr);
  EXPECT_EQ(QSByteRangeListGetCount(nullptr), 0);
  EXPECT_EQ(QSByteRangeListGetRanges(nullptr), nullptr);
  QSInt32 s, l;
  EXPECT_FALSE(QSByteRangeListGetRange(nullptr, 0, &s, &l));
  EXPECT_FALSE(QSByteRangeListAppend(nullptr, 0, 10));
  EXPECT_FALSE(QSByteRangeListAppendArray(nullptr, nullptr, 0));
  EXPECT_FALSE(QSByteRangeListAdd(nullptr, nullptr, 0, 10));
  EXPECT_FALSE(QSByteRangeListSubtract(nullptr, 0, 10));
  EXPECT_FALSE(QSByteRangeListRemove(nullptr, 0, 10));
}

TEST(ByteRangeList, OutOfMemoryRaisesOnNewAndFailsAdd) {
  QSPlatMemFailNext(2);  // and the retry after the purge
  EXPECT_EQ(QSTry([] { QSByteRangeListNew(); }), QSErrNoMemory);
  QSPlatMemFailNext(0);
  QSByteRangeList list = QSByteRangeListNew();
  for (int i = 0; i < 18; ++i) ASSERT_TRUE(QSByteRangeListAppend(list, i * 100, 10));
  // [1650, 1750) is split around [1700, 1710); the first piece takes the
  // last free slot and growing for the second fails.
  QSPlatMemFailNext(2);
  EXPECT_FALSE(QSByteRangeListAdd(list, list, 1650, 100));
  QSPlatMemFailNext(0);
  EXPECT_EQ(QSExceptionFrameDepth(), 0);
  // A failed Add is not rolled back: the 18 entries and the first piece [1650, 1700) stay listed.
  EXPECT_EQ(QSByteRangeListGetCount(list), 19);
  EXPECT_EQ(list->capacity, 20);
  QSByteRangeListDestroy(list);
}
