/*
 * Exercises the graphics-state stack directly, without a drawing port in front of it. A fixture
 * gives each test a fresh stack that reports errors to a logging port and takes memory from an
 * allocator that can be told to refuse. The tests push and pop states and check that a child
 * shares its parent's dashes, colour spaces and names until it sets its own, that a pop brings the
 * parent back unchanged, and that failed allocations leave a stack that can still be unwound.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "raster/dev_fixed.h"
#include "dev_gstate.h"
#include "region_art.h"

namespace {

// Truncates instead of rounding, which is exact for the whole coordinates used here.
GPortPoint P(double x, double y) { return {static_cast<QSFixed>(x * 65536), static_cast<QSFixed>(y * 65536)}; }

// An allocator that can be told to refuse.
struct Budget {
  int refuseFrom = -1;  // allocation number from which to refuse; -1 never
  int count = 0;
};
// A refused call is not counted, so setting `refuseFrom` to the present count refuses that
// allocation and all later ones until it is set back to -1.
void *budgetAlloc(size_t size, void *d) {
  Budget *b = static_cast<Budget *>(d);
  if (b->refuseFrom >= 0 && b->count >= b->refuseFrom) return nullptr;
  ++b->count;
  return std::malloc(size);
}
void budgetFree(void *p, void *) { std::free(p); }

struct StateFixture : testing::Test {
  Budget budget;
  // Holds the address of `budget`, so a test can change the limit while the stack is in use.
  GPortAllocator alloc = {budgetAlloc, budgetFree, &budget};
  GPort *port = nullptr;
  GPortStateStack stack;
  void SetUp() override {
    port = LoggingPortCreate();
    ASSERT_TRUE(GPortStateStackInit(&stack, port, &alloc, DevMatrixIdentity()));
  }
  // The stack goes first because it was set up with the port and must not outlive it.
  void TearDown() override {
    GPortStateStackDestroy(&stack);
    GPortDestroy(port);
  }
  // Read anew after each push or pop, since the current state moves; it is null while a failed
  // push is outstanding.
  GPortState *g() { return stack.current; }
};

TEST_F(StateFixture, StatesLiveInBlocksOfFour) {
  for (int i = 0; i < 5; ++i) GPortStatePush(&stack);
  // The base state and five pushes make six: four in the first block and two in the second.
  // Popping back to four empties the second block, which is then released.
  EXPECT_EQ(stack.count, 6);
  EXPECT_EQ(GPortStateBlockCount(&stack), 2);
  GPortStatePop(&stack);
  GPortStatePop(&stack);
  EXPECT_EQ(stack.count, 4);
  EXPECT_EQ(GPortStateBlockCount(&stack), 1);
  GPortStatePopAll(&stack);
  EXPECT_EQ(stack.count, 1);
  GPortStatePop(&stack);  // the base state stays
  EXPECT_EQ(stack.count, 1);
}

TEST_F(StateFixture, APushThatCannotGetABlockParksUntilItsPop) {
  // Three pushes on the base state fill the first block, so the next push has to allocate.
  for (int i = 0; i < 3; ++i) GPortStatePush(&stack);
  GPortState *before = g();
  budget.refuseFrom = budget.count;
  GPortStatePush(&stack);  // needs a block
  EXPECT_EQ(g(), nullptr);
  EXPECT_TRUE(GPortCheckError(port));
  GPortStatePush(&stack);  // only counted
  EXPECT_EQ(stack.count, 6);
  budget.refuseFrom = -1;
  GPortStatePop(&stack);
  // Memory is available again, but this pop only takes back the counted push. The second pop
  // matches the failed one and returns to the last real state.
  EXPECT_EQ(g(), nullptr);
  GPortStatePop(&stack);
  EXPECT_EQ(g(), before);
  EXPECT_EQ(stack.count, 4);
}

TEST_F(StateFixture, RestoringGivesTheParentItsPathBack) {
  GPortPoint a = P(1, 1), b = P(5, 1), c = P(5, 5);
  GPortStateMoveTo(g(), &a);
  GPortStateLineTo(g(), &b);
  GPortStatePush(&stack);
  GPortStateNewPath(g());
  // The failure marks the path invalid in this state alone, while the error flag belongs to the
  // port and outlasts the pop.
  GPortStateLineTo(g(), &c);  // no current point: fails and disables the path
  EXPECT_FALSE(g()->pathValid);
  EXPECT_TRUE(GPortCheckError(port));
  GPortStateMoveTo(g(), &c);
  GPortStatePop(&stack);
  ASSERT_EQ(GPortPathCount(&g()->path), 2);
  EXPECT_EQ(GPortPathPoints(&g()->path)[1].x, b.x);
  EXPECT_TRUE(g()->pathValid);
}

TEST_F(StateFixture, SetDashSkipsNegativeLengthsAndGrowsPastTen) {
  const QSFixed d[3] = {3 * 0x10000, -0x10000, 2 * 0x10000};
  // The negative length is dropped and the others close up, so three lengths become two.
  ASSERT_TRUE(GPortStateSetDash(g(), 0, 3, d));
  ASSERT_EQ(g()->dashCount, 2);
  EXPECT_EQ(g()->dashes[0], 3 * 0x10000);
  EXPECT_EQ(g()->dashes[1], 2 * 0x10000);
  GPortStatePush(&stack);
  EXPECT_EQ(g()->dashes, stack.first.states[0].dashInline);  // shared with the parent
  std::vector<QSFixed> many(25, 0x10000);
  // 25 lengths do not fit the state's inline array and need a block of their own. The parent's two
  // dashes stay where they are and return with the pop.
  ASSERT_TRUE(GPortStateSetDash(g(), 0, 25, many.data()));
  EXPECT_EQ(g()->dashCount, 25);
  GPortStatePop(&stack);
  EXPECT_EQ(g()->dashCount, 2);
  budget.refuseFrom = budget.count;
  EXPECT_FALSE(GPortStateSetDash(g(), 0, 25, many.data()));
  // A failed change does not fall back on the old dashes: the pattern is marked unusable.
  EXPECT_FALSE(g()->dashValid);
  budget.refuseFrom = -1;
}

TEST_F(StateFixture, ColourSettersClampAndLabFollowsItsSpace) {
  const QSFixed lab[3] = {150 * 0x10000, -500 * 0x10000, 50 * 0x10000};
  GPortLabSpace space = *GPortDefaultLabSpace();
  space.aMin = -20 * 0x10000, space.aMax = 20 * 0x10000, space.bMin = -30 * 0x10000, space.bMax = 30 * 0x10000;
  // The space must be set before the components, because its ranges decide the clamping: a goes
  // from -500 to -20 and b from 50 to 30, while L stops at 100.
  GPortStateSetSpace(g(), GPortLab, &space);
  GPortStateSetComponents(g(), GPortLab, 1, lab);
  EXPECT_EQ(g()->colour.color.c[0], 100 * 0x10000);
  EXPECT_EQ(g()->colour.color.c[1], -20 * 0x10000);
  EXPECT_EQ(g()->colour.color.c[2], 30 * 0x10000);
  const QSFixed rgb[3] = {-1, 0x20000, 0x8000};
  GPortStateSetComponents(g(), GPortRGB, 0, rgb);
  EXPECT_EQ(g()->colour.color.c[0], 0);
  EXPECT_EQ(g()->colour.color.c[1], 0x10000);
  EXPECT_EQ(g()->colour.color.model, GPortRGB);
  // A long colorant name goes to its own block; a pushed state borrows it.
  const GPortColorFull spot = {{"A colorant name longer than thirty-two bytes", 0x8000, GPortCMYK, 1, {}}, 3};
  GPortStateSetColor(g(), &spot);
  EXPECT_STREQ(g()->colour.color.colorant, spot.color.colorant);
  // Equal text at another address shows that the state made its own copy and does not depend on
  // the caller's string.
  EXPECT_NE(g()->colour.color.colorant, spot.color.colorant);
  GPortStatePush(&stack);
  EXPECT_EQ(g()->colour.color.colorant, stack.first.states[0].colour.color.colorant);
  GPortStatePop(&stack);
}

TEST_F(StateFixture, AnEqualSpaceKeepsTheSharedData) {
  GPortStatePush(&stack);
  const void *shared = GPortStateSpace(g(), GPortRGB);
  GPortCalRGB same = *static_cast<const GPortCalRGB *>(shared);
  // `same` has equal contents at a different address, so the setter must compare values to keep
  // the shared block.
  GPortStateSetSpace(g(), GPortRGB, &same);
  EXPECT_EQ(GPortStateSpace(g(), GPortRGB), shared);
  // One changed value is enough to give the child its own copy; the parent's block must not be
  // written to.
  same.gamma[0] = 0x20000;
  GPortStateSetSpace(g(), GPortRGB, &same);
  EXPECT_NE(GPortStateSpace(g(), GPortRGB), shared);
  GPortStatePop(&stack);
  EXPECT_EQ(GPortStateSpace(g(), GPortRGB), shared);
  EXPECT_EQ(static_cast<const GPortCalRGB *>(shared)->gamma[0], GPortDefaultCalRGBSpace()->gamma[0]);
}

TEST_F(StateFixture, ClippingByAPathNarrowsLaterFills) {
  const QSDevRect box = {0, 0, 40, 40};
  GPortPoint a = P(0, 0), b = P(10, 0), c = P(10, 10), d = P(0, 10);
  GPortStateMoveTo(g(), &a);
  GPortStateLineTo(g(), &b);
  GPortStateLineTo(g(), &c);
  GPortStateLineTo(g(), &d);
  GPortStatePush(&stack);
  ASSERT_TRUE(GPortStateClipByPath(g(), 1, 0));
  GPortStateNewPath(g());
  GPortPoint e = P(5, 5), f = P(30, 5), h = P(30, 30), i = P(5, 30);
  GPortStateMoveTo(g(), &e);
  GPortStateLineTo(g(), &f);
  GPortStateLineTo(g(), &h);
  GPortStateLineTo(g(), &i);
  const GPortRegion *r = GPortStateFillRegion(g(), 1, &box, 0);
  ASSERT_NE(r, nullptr);
  GPortRegion *clipped = nullptr;
  ASSERT_TRUE(GPortRegionIntersect(r, g()->clip.region, &clipped, LoggingPortHeap()));
  // The clip square 0 to 10 and the new path 5 to 30 overlap from 5 to 10.
  EXPECT_EQ(clipped->box.left, 5);
  EXPECT_EQ(clipped->box.right, 10);
  EXPECT_EQ(clipped->box.bottom, 10);
  // The intersection belongs to the caller. The fill region does not, as the state keeps it for
  // the next request.
  GPortRegionFree(LoggingPortHeap(), clipped);
  // The same request again comes from the cache.
  EXPECT_EQ(GPortStateFillRegion(g(), 1, &box, 0), r);
  GPortStatePop(&stack);
  EXPECT_EQ(g()->clip.region->box.right, 32767);  // the parent's clip is untouched
  GPortStateSetLineWidth(g(), 4 * 0x10000);
  const QSDevRect wide = {-10, -10, 40, 40};
  // The path is again the parent's three open sides, and a width of 4 reaches 2 to each side: top
  // 0 - 2, right 10 + 2. The missing fourth side is why the left stays at 0.
  const GPortRegion *s = GPortStateStrokeRegion(g(), &wide, 0, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->box.left, 0);  // butt ends
  EXPECT_EQ(s->box.top, -2);
  EXPECT_EQ(s->box.right, 12);  // the mitred corners
}

}  // namespace
