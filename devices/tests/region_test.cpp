/*
 * Checks region intersection, emptiness, offsetting, record checking and the region holder against
 * pictures worked out by hand. The intersection tests build two operands, combine them into a
 * RegionBox through out(), and read the result both as pixels over a chosen window and as a record
 * (kind, size, box), because the same pixels can be stored in different kinds. Operands come from
 * the shared test heap and return to it when their RegionBox ends, while the last test brings its
 * own allocator to force a failure.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "region_art.h"

namespace {

using Art = std::vector<std::string>;

// Row y holds y + 1 pixels, so every row differs and a result shifted by one row shows up in the
// picture.
const Art kTriangle = {
    "#.....",
    "##....",
    "###...",
    "####..",
};

// For kind 3 only the size of the art counts: the length of its first row and its number of rows.
// What the characters say is ignored, and art needs at least one row.
GPortRegion *make(int kind, int left, int top, const Art &art) {
  if (kind == 3)
    return RegionRect(left, top, left + static_cast<int>(art[0].size()), top + static_cast<int>(art.size()));
  return RegionFromArt(kind, left, top, art);
}

const char *kindName(int k) { return k == 0 ? "bits" : k == 1 ? "coverage" : k == 2 ? "runs" : "rect"; }

// Every pair of region kinds (3 stands for a plain rectangle): the triangle
// at (0, 0) meets a 4 x 3 block at (2, 1). The answer, seen over the same
// window, is the same for every pair; only the result's kind differs.
TEST(GPortRegionIntersect, EveryPairOfKindsGivesTheSamePixels) {
  const Art block = {"####", "####", "####"};
  // The block covers columns 2 to 5 of rows 1 to 3. Triangle row 1 ends at column 1 and leaves
  // nothing, row 2 leaves column 2, row 3 leaves columns 2 and 3.
  const Art want = {
      "......",
      "......",
      "..#...",
      "..##..",
  };
  for (int ka = 0; ka < 4; ++ka)
    for (int kb = 0; kb < 4; ++kb) {
      SCOPED_TRACE(testing::Message() << kindName(ka) << " with " << kindName(kb));
      // A rectangle cannot hold the triangle, so for kind 3 the first operand is the full 6 x 4
      // box and the expected picture below becomes the whole block.
      RegionBox a(make(ka, 0, 0, ka == 3 ? Art{"######", "######", "######", "######"} : kTriangle));
      RegionBox b(make(kb, 2, 1, block));
      RegionBox t;
      ASSERT_TRUE(GPortRegionIntersect(a.r, b.r, t.out(), LoggingPortHeap()));
      const Art expect = ka == 3 ? Art{"......", "..####", "..####", "..####"} : want;
      EXPECT_EQ(RegionArt(t.r, 0, 0, 6, 4), expect);
      // One coverage operand makes the result coverage. Two operands out of runs and rectangles
      // stay runs, and what remains involves a bit mask and gives bits.
      const bool coverage = ka == 1 || kb == 1;
      const bool runs = (ka >= 2) && (kb >= 2);
      const int wantKind = coverage ? GPortRegionCoverage : runs ? GPortRegionRuns : GPortRegionBits;
      EXPECT_EQ(t->kind, wantKind);
      // The size written in the record must not claim more bytes than its block has.
      EXPECT_LE(static_cast<size_t>(t->size), GPortBlockSize(t.r));
    }
}

TEST(GPortRegionIntersect, RectanglesAndContainmentTakeTheShortPaths) {
  // Right edges are exclusive, so boxes that share x = 5 have no pixel in common. The empty result
  // is a bare 16-byte head whose box edges are -32767.
  RegionBox a(RegionRect(0, 0, 5, 5)), b(RegionRect(5, 0, 9, 5)), t;
  ASSERT_TRUE(GPortRegionIntersect(a.r, b.r, t.out(), LoggingPortHeap()));
  EXPECT_EQ(t->kind, GPortRegionRuns);
  EXPECT_EQ(t->size, 16);
  EXPECT_EQ(t->box.left, -32767);
  EXPECT_EQ(t->box.bottom, -32767);

  // Rows all (10, 20) over rows 0..9, as a run list.
  RegionBox runs(RegionFromArt(GPortRegionRuns, 10, 0, Art(10, "##########")));
  RegionBox inf(GPortRegionNew(LoggingPortHeap(), 16));
  GPortRegionSetInfinite(inf.r);
  // t still holds the previous result here, so this call also covers an output that starts out
  // filled.
  ASSERT_TRUE(GPortRegionIntersect(runs.r, inf.r, t.out(), LoggingPortHeap()));
  EXPECT_EQ(t->size, runs->size);  // a copy
  EXPECT_EQ(0, std::memcmp(t.r, runs.r, runs->size));
  // Columns 10 to 19 cut to 15 and up leave 15 to 19 in all ten rows. Every row is then one run as
  // wide as the box, so no row data is needed.
  RegionBox clip(RegionRect(15, 0, 30, 10));
  ASSERT_TRUE(GPortRegionIntersect(runs.r, clip.r, t.out(), LoggingPortHeap()));
  EXPECT_EQ(t->size, 16);  // normalised to the plain rectangle
  EXPECT_EQ(t->box.left, 15);
  EXPECT_EQ(t->box.top, 0);
  EXPECT_EQ(t->box.right, 20);
  EXPECT_EQ(t->box.bottom, 10);
}

TEST(GPortRegionIntersect, RunListsMergeRowByRow) {
  RegionBox a(RegionFromArt(GPortRegionRuns, 0, 0, {"##.##.##", "########", "........"}));
  RegionBox b(RegionFromArt(GPortRegionRuns, 0, 0, {".######.", "#.#.#.#.", "########"}));
  RegionBox t;
  ASSERT_TRUE(GPortRegionIntersect(a.r, b.r, t.out(), LoggingPortHeap()));
  // Row 0 has runs at 0-1, 3-4 and 6-7; cut to columns 1 to 6 they become 1, 3-4 and 6.
  EXPECT_EQ(RegionArt(t.r, 0, 0, 8, 3), (Art{".#.##.#.", "#.#.#.#.", "........"}));
  // The maximum runs per row is recorded after the head.
  QSInt16 maxRuns;
  std::memcpy(&maxRuns, reinterpret_cast<uint8_t *>(t.r) + 16, 2);
  // The rows have 3, 4 and 0 runs.
  EXPECT_EQ(maxRuns, 4);
}

TEST(GPortRegionIntersect, BitMasksWhoseLeftEdgesDifferCombineAcrossBytes) {
  // 20 pixels wide, shifted by 3: the AND crosses byte boundaries.
  RegionBox a(RegionFromArt(GPortRegionBits, 0, 0, {"#.#.#.#.#.#.#.#.#.#.", "####################"}));
  RegionBox b(RegionFromArt(GPortRegionBits, 3, 0, {"####################", "##.##.##.##.##.##.##"}));
  RegionBox t;
  ASSERT_TRUE(GPortRegionIntersect(a.r, b.r, t.out(), LoggingPortHeap()));
  EXPECT_EQ(t->kind, GPortRegionBits);
  EXPECT_EQ(t->box.left, 3);
  EXPECT_EQ(t->box.right, 20);
  // Row 0 keeps the even columns from 4 to 18, since column 2 lies left of the second mask. The
  // window runs to 23 to show that nothing is set past the box's right edge at 20.
  EXPECT_EQ(RegionArt(t.r, 0, 0, 23, 2), (Art{"....#.#.#.#.#.#.#.#....", "...##.##.##.##.##.##..."}));
}

TEST(GPortRegionIntersect, CoverageMultipliesWithRounding) {
  struct Case {
    char a, b;
    int want;
  } cases[] = {{'#', '#', 255}, {'.', '#', 0}};
  for (const Case &c : cases) {
    RegionBox a(RegionFromArt(GPortRegionCoverage, 0, 0, {std::string(4, c.a)}));
    RegionBox b(RegionFromArt(GPortRegionCoverage, 0, 0, {std::string(4, c.b)}));
    RegionBox t;
    ASSERT_TRUE(GPortRegionIntersect(a.r, b.r, t.out(), LoggingPortHeap()));
    EXPECT_EQ(GPortRegionMaskRow(t.r, 0)[0], c.want);
  }
  RegionBox a(RegionFromArt(GPortRegionCoverage, 0, 0, {"...."}));
  uint8_t *row = const_cast<uint8_t *>(GPortRegionMaskRow(a.r, 0));
  // Art can only give 0, 255 or multiples of 28, so the half value is written straight into the
  // row.
  std::memset(row, 128, 4);
  RegionBox b(RegionFromArt(GPortRegionCoverage, 0, 0, {"...."}));
  std::memset(const_cast<uint8_t *>(GPortRegionMaskRow(b.r, 0)), 128, 4);
  RegionBox t;
  ASSERT_TRUE(GPortRegionIntersect(a.r, b.r, t.out(), LoggingPortHeap()));
  // 128 * 128 / 255 is 64.25, which rounds to 64.
  EXPECT_EQ(GPortRegionMaskRow(t.r, 0)[3], 64);
}

TEST(GPortRegion, EmptinessOffsetAndChecksOfOutsideRecords) {
  // The box is not empty but no bit is set, so emptiness has to be decided from the bits.
  RegionBox zero(RegionFromArt(GPortRegionBits, 0, 0, {"........", "........"}));
  EXPECT_TRUE(GPortRegionIsEmpty(zero.r));
  // Only the last pixel of the last row is set, so a scan that stops early would miss it.
  RegionBox one(RegionFromArt(GPortRegionBits, 0, 0, {"........", ".......#"}));
  EXPECT_FALSE(GPortRegionIsEmpty(one.r));
  RegionBox runs(RegionFromArt(GPortRegionRuns, 0, 0, kTriangle));
  EXPECT_FALSE(GPortRegionIsEmpty(runs.r));
  ASSERT_TRUE(GPortRegionOffset(runs.r, 3, 2));
  EXPECT_EQ(RegionArt(runs.r, 3, 2, 9, 6), kTriangle);
  // The left edge is at 3 and would land on 32770. The move is refused, and the next check finds
  // the record still valid.
  EXPECT_FALSE(GPortRegionOffset(runs.r, 32767, 0));
  EXPECT_TRUE(GPortRegionCheck(runs.r, runs->size));
  EXPECT_FALSE(GPortRegionCheck(runs.r, runs->size - 1));
  // A row count running past the record is refused.
  QSInt16 *count = reinterpret_cast<QSInt16 *>(reinterpret_cast<uint8_t *>(runs.r) + 18);
  *count = 1000;
  EXPECT_FALSE(GPortRegionCheck(runs.r, runs->size));
}

TEST(GPortRegionHolder, IntersectingASharedRegionCopiesItFirst) {
  GPortRegionHolder owner, sharer;
  const QSDevRect r = {0, 0, 10, 10};
  ASSERT_TRUE(GPortRegionHolderInit(&owner, LoggingPortHeap(), &r));
  ASSERT_TRUE(GPortRegionHolderInitShared(&sharer, &owner));
  EXPECT_EQ(sharer.region, owner.region);
  RegionBox clip(RegionRect(5, 5, 20, 20));
  // The shared block may not change under the owner, so the sharer gets its own: its box becomes 5
  // to 10 while the owner's still starts at 0.
  ASSERT_TRUE(GPortRegionHolderIntersect(&sharer, clip.r));
  EXPECT_FALSE(sharer.shared);
  EXPECT_NE(sharer.region, owner.region);
  EXPECT_EQ(owner.region->box.left, 0);
  EXPECT_EQ(sharer.region->box.left, 5);
  EXPECT_EQ(sharer.region->box.right, 10);
  // Assigning without sharing copies; with sharing points at the other's region.
  ASSERT_TRUE(GPortRegionHolderAssign(&owner, &sharer, 0));
  EXPECT_NE(owner.region, sharer.region);
  EXPECT_EQ(owner.region->box.left, 5);
  ASSERT_TRUE(GPortRegionHolderAssign(&sharer, &owner, 1));
  EXPECT_EQ(sharer.region, owner.region);
  EXPECT_TRUE(sharer.shared);
  // The sharer now points at the owner's region, so it is released before the owner.
  GPortRegionHolderRelease(&sharer);
  GPortRegionHolderRelease(&owner);
}

TEST(GPortRegionHolder, AFailedAllocationLeavesTheHolderInvalid) {
  struct Budget {
    int left;
  } budget{2};
  // A lambda without captures can serve as a plain function pointer, so the budget travels through
  // the data argument. Two requests succeed and later ones return null.
  const GPortAllocator limited = {[](size_t size, void *d) -> void * {
                                    Budget *b = static_cast<Budget *>(d);
                                    return b->left-- > 0 ? std::malloc(size) : nullptr;
                                  },
                                  [](void *block, void *) { std::free(block); }, &budget};
  GPortRegionHolder h;
  ASSERT_TRUE(GPortRegionHolderInit(&h, &limited, nullptr));
  // Infinite region: a mask bigger than 528 bytes needs a new block.
  RegionBox mask(RegionFromArt(GPortRegionCoverage, 0, 0, Art(40, std::string(40, '#'))));
  // The mask has 40 * 40 = 1600 coverage bytes, too many for the holder's first block. Its own
  // block comes from the test heap and does not use up the budget.
  EXPECT_FALSE(GPortRegionHolderIntersect(&h, mask.r));
  EXPECT_FALSE(h.valid);
  GPortRegionHolderRelease(&h);
}

}  // namespace
