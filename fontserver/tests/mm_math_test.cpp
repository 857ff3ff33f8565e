// Multiple-master instance math: weights from normalized design vectors,
// the corner map, and the fit of one or two blended measurements.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/fs_stores_priv.h"
#include "fs_charstring_util.h"
#include "builder/fs_mminstance_priv.h"

namespace {

// QSFixed values here are 16.16 fixed point, so 0x10000 is 1.0, the far end of a normalized axis.
constexpr QSFixed kOne = 0x10000;
constexpr QSFixed F(double v) { return (QSFixed)(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }

// A corner map of axes axes whose corner i holds master order[i].
struct Map {
  // Owned by this struct and freed in its destructor, so a pointer handed to a test call is good
  // just as long as the Map stays in scope.
  FSCornerMap *map;
  Map(QSInt32 axes, const std::vector<int> &order) {
    map = FSCornerMapNew(axes, (QSInt32)order.size(), nullptr, nullptr);
    // The corner entries start at byte 2 of the map. Bit 0 of the corner number is the end of the
    // first axis and bit 1 that of the second, so corner 1 is (1, 0) and corner 2 is (0, 1).
    for (size_t i = 0; i < order.size(); ++i) map[2 + i] = (unsigned char)order[i];
  }
  ~Map() { FSFree(map); }
};

TEST(MMInstanceMath, WeightsFromNormalizedVectors) {
  Map identity(2, {0, 1, 2, 3});
  Map swapped(2, {0, 2, 1, 3});  // corner 1 holds master 2
  struct Case {
    const char *what;
    const Map *map;
    QSFixed t0, t1;
    // Indexed by master, not by corner: with the swapped map, corner 1 puts its full weight in
    // w[2]. Each weight is a product of the two axis shares; for (0.25, 0.75) master 0 gets 0.75 *
    // 0.25 = 0.1875 and master 2 gets 0.75 * 0.75 = 0.5625.
    QSFixed w[4];
  } cases[] = {
      {"middle: a quarter each", &identity, F(0.5), F(0.5), {F(0.25), F(0.25), F(0.25), F(0.25)}},
      {"corner 1", &identity, kOne, 0, {0, kOne, 0, 0}},
      {"corner 1 of another order", &swapped, kOne, 0, {0, 0, kOne, 0}},
      {"corner 3", &identity, kOne, kOne, {0, 0, 0, kOne}},
      {"a quarter and three quarters", &identity, F(0.25), F(0.75), {F(0.1875), F(0.0625), F(0.5625), F(0.1875)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Filled with -1 so that a weight the call fails to write can't pass for an expected 0.
    QSFixed w[4] = {-1, -1, -1, -1};
    const QSFixed t[2] = {c.t0, c.t1};
    ASSERT_EQ(FSMMWeightsFromNormalized(c.map->map, w, t), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w[i], c.w[i]) << i;
  }
  // Through the weight-vector entry without programs.
  QSFixed v[2] = {F(0.5), F(0.5)}, w[4] = {};
  // With no programs given, the vector is taken as normalized already and goes through the same
  // corner math, so the middle gives a quarter to each master.
  EXPECT_EQ(FSMMWeightVector(identity.map, w, v, 2, nullptr), 1);
  EXPECT_EQ(w[3], F(0.25));
  EXPECT_EQ(FSMMWeightVector(identity.map, w, v, 3, nullptr), 0);  // not the map's axes
}

// A font's own design-vector programs run in place of the corner math: the
// converting program stores the weights it computes.
TEST(MMInstanceMath, TheFontsProgramsConvertTheVector) {
  Map map(2, {0, 1, 2, 3});
  FSBuilderClientProcs procs{};
  procs.Alloc = TestAlloc;
  procs.Free = TestFree;
  // Puts 1/4, 1/4, 1/2 and 0 in entries 0 to 3, then stores four values from there. The corner
  // math would give a quarter each for the same vector, so the half and the zero below prove that
  // the program ran.
  const std::string convert = cstest::Asm("1 4 div 0 put 1 4 div 1 put 1 2 div 2 put 0 3 put 0 0 0 4 #12 #8 endchar");
  // Reads entry 0 of the transient array, which has no room for it once transientSize is set to 0
  // further down.
  const std::string broken = cstest::Asm("0 get endchar");
  FSCharstringSource cdv{}, ndv{};
  // The sources point into the two strings, which must therefore outlive the calls below.
  cdv.direct = reinterpret_cast<const unsigned char *>(convert.data());
  cdv.directLength = (QSInt32)convert.size();
  ndv.direct = reinterpret_cast<const unsigned char *>(broken.data());
  ndv.directLength = (QSInt32)broken.size();
  FSMMPrograms programs{nullptr, &cdv, &procs, 32, nullptr};
  QSFixed v[2] = {F(0.5), F(0.5)}, w[4] = {};
  ASSERT_EQ(FSMMWeightVector(map.map, w, v, 2, &programs), 1);
  EXPECT_EQ(w[0], F(0.25));
  EXPECT_EQ(w[1], F(0.25));
  EXPECT_EQ(w[2], F(0.5));
  EXPECT_EQ(w[3], 0);
  // A normalizing program that fails ends the conversion.
  programs.normalize = &ndv;
  programs.transientSize = 0;
  EXPECT_EQ(FSMMWeightVector(map.map, w, v, 2, &programs), 0);
}

TEST(MMInstanceMath, MapsAreValidWhenEveryMasterHasItsCorner) {
  Map good(2, {0, 1, 2, 3});
  // Corner 1 holds 255 instead of a master, so master 1 has no corner.
  Map hole(2, {0, 255, 2, 3});
  // Names master 7 where the map has just four masters, 0 to 3.
  Map beyond(2, {0, 1, 2, 7});
  // Three masters leave one corner of the square unfilled. That is allowed, in whatever order they
  // come, as long as masters 0 to 2 each have a corner.
  Map three(2, {2, 0, 1});
  EXPECT_EQ(FSMMMapValid(good.map), 1);
  EXPECT_EQ(FSMMMapValid(hole.map), 0);
  EXPECT_EQ(FSMMMapValid(beyond.map), 0);
  EXPECT_EQ(FSMMMapValid(three.map), 1);
  EXPECT_EQ(FSMMMapValid(nullptr), 0);
}

TEST(MMInstanceMath, LinearAndBilinearPieces) {
  const QSFixed corners[4] = {F(10), F(20), F(30), F(40)};
  EXPECT_EQ(FSMMBilinear(0, 0, corners), F(10));
  EXPECT_EQ(FSMMBilinear(kOne, 0, corners), F(20));
  // The middle of the square is the mean of the four corners: (10 + 20 + 30 + 40) / 4 = 25.
  EXPECT_EQ(FSMMBilinear(F(0.5), F(0.5), corners), F(25));
  QSFixed s = F(0.5);
  EXPECT_EQ(FSMMSolveLinear(&s, F(15), F(10), F(20), 0, kOne), 1);
  EXPECT_EQ(s, F(0.5));
  // Reaching 30 on a line from 10 to 20 takes s = 2. The call still succeeds and returns the
  // nearest end of the allowed range.
  EXPECT_EQ(FSMMSolveLinear(&s, F(30), F(10), F(20), 0, kOne), 1);
  EXPECT_EQ(s, kOne);  // clamped
  // The solver reads s as well as writing it, so it needs a known value here: when both ends equal
  // the target, any s will do and the old one stays.
  s = F(0.3);
  EXPECT_EQ(FSMMSolveLinear(&s, F(10), F(10), F(10), 0, kOne), 1);
  EXPECT_EQ(s, F(0.3));  // left alone
  // A flat line at 10 can't reach 11 for any s, which is the case that fails.
  EXPECT_EQ(FSMMSolveLinear(&s, F(11), F(10), F(10), 0, kOne), 0);
}

// One constraint known at set-up in two free axes: what the analysis makes
// of its target and candidates.
TEST(MMInstanceMath, SingleConstraintAnalysis) {
  Map map(2, {0, 1, 2, 3});
  const QSFixed design[2] = {F(0.5), F(0.5)};
  const QSInt32 free[2] = {0, 1};
  struct Case {
    const char *what;
    QSFixed values[4], target;
    // The target as set-up leaves it: pulled into the range of the corner values, so 50 over
    // corners from 10 to 40 becomes 40.
    QSFixed adjusted;
    // Points on the edges of the square where the measurement meets its target. With values 10,
    // 10, 30, 30 and target 20, t is 0.5 on both the left and right edges, hence two. In the
    // planar case s + t = 1 runs through two corners, each shared by two edges, and four are
    // expected.
    QSInt32 candidates;
    QSFixed firstS, firstT;
  } cases[] = {
      {"all corners equal cannot be fitted", {F(50), F(50), F(50), F(50)}, F(70), F(50), 0, 0, 0},
      {"above every corner: the largest corner", {F(10), F(20), F(30), F(40)}, F(50), F(40), 1, kOne, kOne},
      {"below every corner: the smallest corner", {F(10), F(20), F(30), F(40)}, F(5), F(10), 1, 0, 0},
      {"along one axis only", {F(10), F(10), F(30), F(30)}, F(20), F(20), 2, 0, F(0.5)},
      {"planar: edge crossings", {F(0), F(10), F(10), F(20)}, F(10), F(10), 4, 0, kOne},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FSMMFitContext fit;
    // The one constraint is passed at set-up (m = 1), so its analysis is ready in fit before
    // anything is solved.
    ASSERT_EQ(FSMMFitSetup(&fit, map.map, design, 2, free, nullptr, 1, &c.target, c.values), 1);
    EXPECT_EQ(fit.target[0], c.adjusted);
    ASSERT_EQ(fit.candidates[0], c.candidates);
    // Without candidates there is no position to compare; the zeros in that case are fillers.
    if (c.candidates) {
      EXPECT_EQ(fit.candidate[0][0][0], c.firstS);
      EXPECT_EQ(fit.candidate[0][0][1], c.firstT);
    }
  }
}

TEST(MMInstanceMath, FitFindsTheDesignOfTwoMeasurements) {
  Map map(2, {0, 1, 2, 3});
  const QSFixed middle[2] = {F(0.5), F(0.5)};
  const QSInt32 free[2] = {0, 1};
  struct Case {
    const char *what;
    // Values run in corner order, as the map is the identity. In the stem case a is 60 + 80s, so
    // 100 gives s = 0.5; b is 400 + 60s + 240t, so 550 then gives t = 0.5.
    QSFixed a[4], b[4];  // per master
    QSFixed ta, tb;
    QSFixed s, t;
  } cases[] = {
      {"each along its axis", {F(0), F(1), F(0), F(1)}, {F(0), F(0), F(1), F(1)}, F(0.3), F(0.6), F(0.3), F(0.6)},
      {"a stem and a width",
       {F(60), F(140), F(60), F(140)},
       {F(400), F(460), F(640), F(700)},
       F(100),
       F(550),
       F(0.5),
       F(0.5)},
      {"a product and a sum", {F(0), F(0), F(0), F(1)}, {F(0), F(1), F(1), F(2)}, F(0.25), F(1), F(0.5), F(0.5)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QSFixed values[8], out[2] = {}, w[4] = {};
    // The four master values of the first measurement come first, then the four of the second, in
    // the order of the targets.
    for (int i = 0; i < 4; ++i) values[i] = c.a[i], values[4 + i] = c.b[i];
    const QSFixed targets[2] = {c.ta, c.tb};
    ASSERT_EQ(FSMMFit(map.map, middle, 2, free, nullptr, targets, values, out, w), 1);
    // Sixteen units of 1/65536 allow for rounding in the fixed-point solution.
    EXPECT_NEAR(out[0], c.s, 16);
    EXPECT_NEAR(out[1], c.t, 16);
    // Weights are rounded one by one, so their sum may miss 1.0 by a few units.
    EXPECT_NEAR((int64_t)w[0] + w[1] + w[2] + w[3], kOne, 4);
  }
  // One free axis, the other held: the stem alone.
  const QSFixed stem[4] = {F(60), F(140), F(60), F(140)}, target = F(80);
  QSFixed out[2] = {};
  const QSInt32 weightAxis = 0;
  // With one free axis, 60 + 80s = 80 gives s = 0.25. The second axis isn't in the free list and
  // keeps its 0.5 from middle.
  ASSERT_EQ(FSMMFit(map.map, middle, 1, &weightAxis, nullptr, &target, stem, out, nullptr), 1);
  EXPECT_EQ(out[0], F(0.25));
  EXPECT_EQ(out[1], F(0.5));
  // Intervals narrower than the axis keep the answer inside them.
  const QSFixed intervals[2] = {0, F(0.2)};
  // The unbounded answer 0.25 lies above the interval from 0 to 0.2, so the upper end is returned
  // and the call still succeeds.
  ASSERT_EQ(FSMMFit(map.map, middle, 1, &weightAxis, intervals, &target, stem, out, nullptr), 1);
  EXPECT_EQ(out[0], F(0.2));
  const QSFixed upside[2] = {F(0.5), F(0.2)};
  // An interval whose low end lies above its high end is refused.
  EXPECT_EQ(FSMMFit(map.map, middle, 1, &weightAxis, upside, &target, stem, out, nullptr), 0);
}

TEST(MMInstanceMath, OfTwoSolutionsInsideTheNearerWinsElseTheSecond) {
  Map map(2, {0, 1, 2, 3});
  const QSFixed design[2] = {F(0.5), F(0.5)};
  const QSInt32 free[2] = {0, 1};
  // s t = 0.16 and s + t = 1: (0.2, 0.8) first, (0.8, 0.2) second.
  const QSFixed corners[8] = {0, 0, 0, kOne, 0, kOne, kOne, 2 * kOne};
  const QSFixed targets[2] = {F(0.16), kOne};
  struct Case {
    QSFixed startS, startT, s, t;
  } cases[] = {
      {F(0.2), F(0.8), F(0.2), F(0.8)},
      {F(0.7), F(0.3), F(0.8), F(0.2)},
      {F(0.5), F(0.5), F(0.8), F(0.2)},  // equally near: the second
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.startS << "," << c.startT);
    FSMMFitContext fit;
    // No constraint is known at set-up (m = 0). The context is filled first, and both targets and
    // their corner values come with the solve call.
    ASSERT_EQ(FSMMFitSetup(&fit, map.map, design, 2, free, nullptr, 0, nullptr, nullptr), 1);
    // The start point chooses between the solutions. From (0.7, 0.3) the squared distance is 0.02
    // to (0.8, 0.2) and 0.5 to (0.2, 0.8).
    const QSFixed start[2] = {c.startS, c.startT};
    QSFixed out[2] = {};
    ASSERT_EQ(FSMMFitSolveCorners(&fit, map.map, out, nullptr, start, targets, corners, nullptr), 1);
    EXPECT_NEAR(out[0], c.s, 32);
    EXPECT_NEAR(out[1], c.t, 32);
  }
}

TEST(MMInstanceMath, WithNoSolutionInTheBoxARegionsBoundaryIsSearched) {
  Map map(2, {0, 1, 2, 3});
  const QSFixed design[2] = {F(0.5), F(0.5)};
  const QSInt32 free[2] = {0, 1};
  // s t = 0.6 and s = 0.3 meet at t = 2, outside the box.
  const QSFixed corners[8] = {0, 0, 0, kOne, 0, kOne, 0, kOne};
  const QSFixed targets[2] = {F(0.6), F(0.3)};
  // Without a region: the first constraint's candidate nearest to s = 0.3,
  // where s t = 0.6 crosses the top edge.
  FSMMFitContext fit;
  QSFixed out[2] = {};
  ASSERT_EQ(FSMMFitSetup(&fit, map.map, design, 2, free, nullptr, 0, nullptr, nullptr), 1);
  ASSERT_EQ(FSMMFitSolveCorners(&fit, map.map, out, nullptr, nullptr, targets, corners, nullptr), 1);
  // s t = 0.6 leaves the box at (0.6, 1) and (1, 0.6). The first is 0.3 away from s = 0.3 and the
  // second 0.7, so the first is taken.
  EXPECT_NEAR(out[0], F(0.6), 32);
  EXPECT_EQ(out[1], kOne);
  // With the top left corner cut off from (0.7, 1) to (0, 0.3), the
  // boundary point of s t = 0.6 on the cut line wins.
  const QSFixed region[8] = {0, 0, 0, 0, 0, 0, F(0.7), F(0.7)};
  ASSERT_EQ(FSMMFitSetup(&fit, map.map, design, 2, free, nullptr, 0, nullptr, nullptr), 1);
  ASSERT_EQ(FSMMFitSolveCorners(&fit, map.map, out, nullptr, nullptr, targets, corners, region), 1);
  // The cut line is t = s + 0.3, so s (s + 0.3) = 0.6, whose positive root is 0.638987. The
  // earlier answer (0.6, 1) is now cut off, since its t exceeds s by 0.4.
  EXPECT_NEAR(out[0], F(0.638987), 64);
  EXPECT_NEAR(out[1], F(0.938987), 64);
}

TEST(MMInstanceMath, SetupRefusesBadArguments) {
  Map map(2, {0, 1, 2, 3});
  Map bad(2, {0, 255, 2, 3});
  const QSFixed design[2] = {F(0.5), F(0.5)};
  // A map of two axes has axes 0 and 1, so index 2 is out of range; naming axis 1 twice would
  // leave just one real unknown.
  const QSInt32 free[2] = {0, 1}, beyond[2] = {0, 2}, same[2] = {1, 1};
  const QSFixed values[4] = {}, target = 0;
  FSMMFitContext fit;
  EXPECT_EQ(FSMMFitSetup(&fit, bad.map, design, 2, free, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(FSMMFitSetup(&fit, map.map, design, 2, beyond, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(FSMMFitSetup(&fit, map.map, design, 2, same, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(FSMMFitSetup(&fit, map.map, design, 2, free, nullptr, 2, &target, values), 0);  // m must be < k
  EXPECT_EQ(FSMMFitSetup(&fit, map.map, design, 3, free, nullptr, 1, &target, values), 1);  // k cut to 2
  EXPECT_EQ(fit.k, 2);
}

}  // namespace
