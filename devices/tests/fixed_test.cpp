/*
 * Pins down the 16.16 fixed-point arithmetic, the matrices, the device rectangles and the Bezier
 * helpers with values that can be worked out by hand. A raw 0x10000 stands for 1.0, so 0x18000 is
 * 1.5. Several tests walk a table and name the failing row through SCOPED_TRACE. The tests share
 * no state, but the order of calls inside a matrix test matters, because concatenating,
 * translating and inverting change the matrix passed first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "raster/dev_fixed.h"

namespace {

TEST(DevFixed, DivisionAnswersOverflowBySignOfTheAdjustedDivisor) {
  struct Case {
    // The sign of the dividend plays no part when the divisor is 0: both 1.0 and -1.0 answer
    // 0x7FFFFFFF. A quotient just past the range saturates too, as 16384.0 / 0.5 = 32768 does,
    // while -32768 / 1.0 still fits exactly.
    QSFixed a, b, want;
  } cases[] = {
      {0x10000, 0, 0x7FFFFFFF},          {-0x10000, 0, 0x7FFFFFFF},    // zero carries no sign
      {0x10000, -1, INT32_MIN},          {-0x10000, 1, INT32_MIN},     // quotient too large
      {-0x10000, -1, 0x7FFFFFFF},        {0x30000, 0x20000, 0x18000},  // 3 / 2
      {-0x30000, 0x20000, -0x18000},     {0x10000, 0x30000, 0x5555},   // truncates
      {0x7FFF0000, 0x10000, 0x7FFF0000}, {0x40000000, 0x8000, 0x7FFFFFFF}, {INT32_MIN, 0x10000, INT32_MIN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.a << " / " << c.b);
    EXPECT_EQ(DevFixedDiv(c.a, c.b), c.want);
  }
}

TEST(DevFixed, CheckedOperationsReportOverflowAndSaturate) {
  QSFixed out;
  EXPECT_TRUE(DevFixedMulChecked(0x20000, 0x30000, &out));
  EXPECT_EQ(out, 0x60000);
  // 4096.0 * 4096.0 is far above the largest value, just under 32768, so the call returns false
  // yet still stores the limit that has the sign of the product.
  EXPECT_FALSE(DevFixedMulChecked(0x10000000, 0x10000000, &out));
  EXPECT_EQ(out, 0x7FFFFFFF);
  EXPECT_FALSE(DevFixedMulChecked(-0x10000000, 0x10000000, &out));
  EXPECT_EQ(out, INT32_MIN);
  // The sum is 0x7FFFFFFF, the largest value there is; adding one raw unit more, as the next line
  // does, overflows.
  EXPECT_TRUE(DevFixedAddChecked(0x7FFF0000, 0xFFFF, &out));
  EXPECT_FALSE(DevFixedAddChecked(0x7FFF0000, 0x10000, &out));
  EXPECT_FALSE(DevFixedAddChecked(INT32_MIN, -1, &out));
  EXPECT_EQ(DevFixedMul(-0x18000, 0x10000), -0x18000);
  EXPECT_EQ(DevFixedMul(-1, 1), -1);  // arithmetic shift rounds down
}

TEST(DevFixed, SquareRootIsExactForSquaresAndLeavesNonPositiveValues) {
  struct Case {
    // Roots that are not exact are cut off: sqrt(2) * 65536 is 92681.9 and the answer is 92681, or
    // 0x16A09. Zero and negative inputs come back unchanged instead of signalling an error.
    QSFixed in, want;
  } cases[] = {{0x40000, 0x20000},   {0x10000, 0x10000},    {0x90000, 0x30000},
               {0x4000, 0x8000},     {0x20000, 0x16A09},    {0, 0},
               {-0x10000, -0x10000}, {0x7FFFFFFF, 0xB504F3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(DevFixedSqrt(c.in), c.want);
  }
  EXPECT_EQ(DevFixedPow(0x12345, 0x10000), 0x12345);
  EXPECT_EQ(DevFixedPow(0x40000, 0x8000), 0x20000);
}

TEST(DevMatrix, TransformProcedureRefusesPointsBeyondTheDeviceRange) {
  struct Case {
    // The six entries a, b, c, d, e, f give x' = a*x + c*y + e and y' = b*x + d*y + f. For the row
    // with 2, 3 and a move of (1, 2), the point (1, 1) becomes (2 + 1, 3 + 2) = (3, 5).
    QSFixed m[6];
    GPortPoint in;
    bool ok;
    // In refused rows this equals the input, because a failed transform must leave the point as it
    // was. The limit applies to the result: 16383.0 passes, but 16383.0 moved by 1.0 reaches
    // 16384.0 and is refused.
    GPortPoint want;
  } cases[] = {
      {{0x10000, 0, 0, 0x10000, 0, 0}, {0x40000000, 0}, false, {0x40000000, 0}},  // 16384.0
      {{0x10000, 0, 0, 0x10000, 0, 0}, {0x3FFF0000, -0x3FFF0000}, true, {0x3FFF0000, -0x3FFF0000}},
      {{0x10000, 0, 0, 0x10000, 0x10000, 0}, {0x3FFF0000, 0}, false, {0x3FFF0000, 0}},  // translation
      {{0x20000, 0, 0, 0x30000, 0x10000, 0x20000}, {0x10000, 0x10000}, true, {0x30000, 0x50000}},
      {{0, 0x20000, 0x30000, 0, 0, 0}, {0x10000, 0x20000}, true, {0x60000, 0x20000}},  // swap
      {{0x10000, 0x10000, -0x10000, 0x10000, 0, 0}, {0x20000, 0x10000}, true, {0x10000, 0x30000}},
      {{0x7FFFFFFF, 0, 0, 0x10000, 0, 0}, {0x7FFFFFFF, 0}, false, {0x7FFFFFFF, 0}},  // product overflows
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.x << "," << c.in.y);
    DevMatrix m;
    DevMatrixSetFixed(&m, c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5]);
    GPortPoint p = c.in;
    EXPECT_EQ(DevMatrixTransform(&m, &p, 0) != 0, c.ok);
    EXPECT_EQ(p.x, c.want.x);
    EXPECT_EQ(p.y, c.want.y);
  }
}

TEST(DevMatrix, ConcatOverflowGoesToFloatAndBackToFixedWhenTheProductFits) {
  DevMatrix m, n;
  DevMatrixSetFixed(&m, 0x10000 * 200, 0, 0, 0x10000 * 200, 0, 0);
  DevMatrixSetFixed(&n, 0x10000 * 300, 0, 0, 0x10000 * 300, 0, 0);
  DevMatrixConcat(&m, &n);  // 60000 does not fit 16.16
  ASSERT_TRUE(DevMatrixIsFloat(&m));
  GPortPoint p = {0x1000, 0x800};  // 1/16, 1/32 -> 3750, 1875
  ASSERT_TRUE(DevMatrixTransform(&m, &p, 0));
  EXPECT_EQ(p.x, 3750 * 0x10000);
  EXPECT_EQ(p.y, 1875 * 0x10000);
  DevMatrix s;
  DevMatrixSetFixed(&s, 0x10000 / 100, 0, 0, 0x10000 / 100, 0, 0);  // about 0.01
  DevMatrixConcat(&m, &s);
  ASSERT_FALSE(DevMatrixIsFloat(&m));
  QSFixed f[6];
  ASSERT_TRUE(DevMatrixGetFixed(&m, f));
  // The integer division above gives 655, which is 0.009995 and not 0.01. The product is therefore
  // 60000 * 655 / 65536 = 599.67, and comparing with 600 would miss the tolerance.
  EXPECT_NEAR(f[0] / 65536.0, 600.0 * 655 / 65536 * 100, 0.01);
}

TEST(DevMatrix, ConcatAppliesTheSecondMatrixFirst) {
  DevMatrix m, n;
  DevMatrixSetFixed(&m, 0x20000, 0, 0, 0x20000, 0, 0);        // scale 2
  DevMatrixSetFixed(&n, 0x10000, 0, 0, 0x10000, 0x50000, 0);  // move 5
  DevMatrixConcat(&m, &n);
  GPortPoint p = {0x10000, 0};
  ASSERT_TRUE(DevMatrixTransform(&m, &p, 0));
  EXPECT_EQ(p.x, 12 * 0x10000);  // (1 + 5) * 2
  // The translation also goes in front of the existing matrix, so it is scaled: 2 * (0 + 1 + 5) =
  // 12. Applied afterwards it would give 11.
  DevMatrixTranslate(&m, 0x10000, 0);
  p = {0, 0};
  ASSERT_TRUE(DevMatrixTransform(&m, &p, 0));
  EXPECT_EQ(p.x, 12 * 0x10000);
}

TEST(DevMatrix, InvertsStronglyScaledMatricesAndRefusesSingularOnes) {
  struct Case {
    // The first row has a determinant of -0.000001, less than one 16.16 step (about 0.000015), so
    // inverting it in fixed point would make it look singular.
    float m[6];
    bool inverts;
  } cases[] = {
      {{0.001f, 0, 0, -0.001f, 3, 4}, true},  // 10,000 samples drawn into 10 pixels
      {{2, 0, 0, 4, 10, 20}, true},          {{0, 3, -2, 0, 1, 1}, true}, {{1, 2, 2, 4, 0, 0}, false},  // singular
      {{0, 0, 0, 0, 5, 5}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.m[0]);
    DevMatrix m;
    DevMatrixSetFloat(&m, c.m);
    DevMatrix inv = m;
    EXPECT_EQ(DevMatrixInvert(&inv) != 0, c.inverts);
    if (!c.inverts) {
      // A refused inversion must leave the matrix untouched, hence the exact comparison of
      // doubles.
      double a[6], b[6];
      DevMatrixGetDouble(&m, a);
      DevMatrixGetDouble(&inv, b);
      for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i], b[i]);
      continue;
    }
    double x = 1.25, y = -0.5;
    DevMatrixTransformDouble(&m, &x, &y, 0);
    DevMatrixTransformDouble(&inv, &x, &y, 0);
    EXPECT_NEAR(x, 1.25, 0.01);
    EXPECT_NEAR(y, -0.5, 0.01);
  }
}

TEST(DevRect, TransformBoundsFloorsAndCeilsAndInsetClampsAtTheLimit) {
  DevMatrix m;
  DevMatrixSetFixed(&m, 0x8000, 0, 0, 0x8000, 0x4000, 0);  // half, then +0.25
  const QSDevRect r = {1, 1, 4, 3};
  QSDevRect out;
  ASSERT_TRUE(DevRectTransformBounds(&r, &m, &out));
  EXPECT_EQ(out.left, 0);   // 0.75
  EXPECT_EQ(out.right, 3);  // 2.25
  EXPECT_EQ(out.top, 0);
  EXPECT_EQ(out.bottom, 2);  // 1.5
  QSDevRect big = {-32767, -100, 32767, 100};
  // Positive amounts move the edges outwards, so top goes from -100 to -105, while left and right
  // already stand at the limit and stay there.
  DevRectInset(&big, 5, 5);
  EXPECT_EQ(big.left, -32767);
  EXPECT_EQ(big.right, 32767);
  EXPECT_EQ(big.top, -105);
  const QSDevRect a = {0, 0, 5, 5}, b = {5, 0, 9, 5};
  // Right edges are exclusive: rectangles that only share x = 5 do not intersect, and the output
  // is then filled with -32767.
  EXPECT_FALSE(QSDevRectIntersect(&a, &b, &out));
  EXPECT_EQ(out.left, -32767);
  EXPECT_EQ(out.bottom, -32767);
}

TEST(DevBezier, SplittingAndForwardDifferencesStayOnTheCurve) {
  DevBezier stack[2] = {{{0, 0, 0x30000, 0x60000, 0x60000, 0x60000, 0x90000, 0}}};
  // The split overwrites the given entry with the second half and puts the first half in the next
  // one, so the array needs a spare entry. Working from the returned top downwards visits the
  // curve in order.
  DevBezier *top = BezierSplitHalf(&stack[0]);
  EXPECT_EQ(top, &stack[1]);
  // The halves meet at B(1/2) = (4.5, 4.5).
  EXPECT_EQ(stack[1].p[6], 0x48000);
  EXPECT_EQ(stack[1].p[7], 0x48000);
  EXPECT_EQ(stack[0].p[0], 0x48000);
  EXPECT_EQ(stack[1].p[0], 0);
  EXPECT_EQ(stack[0].p[6], 0x90000);
  QSFixed xs[4];
  BezierForwardDiff(0, 0x30000, 0x60000, 0x90000, 3, xs);  // a straight cubic: even steps
  EXPECT_EQ(xs[0], 0);
  // Rounding errors add up from step to step, so the tolerance grows; the last value must still be
  // the exact end point.
  EXPECT_NEAR(xs[1], 0x30000, 4);
  EXPECT_NEAR(xs[2], 0x60000, 8);
  EXPECT_EQ(xs[3], 0x90000);
  QSFixed ys[26];
  // The curve dips to (1 - 15 - 15 + 1) / 8 = -3.5, so -5, the lowest control value, is a bound
  // that rounding must not break. 25 segments need 26 slots, as both ends are stored.
  BezierForwardDiff(0x10000, -0x50000, -0x50000, 0x10000, 25, ys);
  for (int i = 0; i <= 25; ++i) EXPECT_GE(ys[i], -0x50000);
  EXPECT_EQ(ys[25], 0x10000);
}

TEST(DevBezier, SegmentCountStaysBetweenTwoAndTwentyFive) {
  struct Case {
    QSFixed p0, p3, extent;
    int want;
  } cases[] = {{0, 0, 0, 2},
               {0, 0x50000, 0, 5},
               {0, 0x10000, 0x40000, 12},
               {0, 0x3FFF0000, 0x7FFFFFFF, 25},
               {0x3FFF0000, -0x3FFF0000, 0, 25}};
  for (const Case &c : cases) EXPECT_EQ(BezierSegmentCount(c.p0, c.p3, c.extent), c.want);
  DevBool tooLarge;
  const DevBezier small = {{0, 0, 0x70000, 0, 0x70000, 0x70000, 0, 0x70000}};
  EXPECT_EQ(BezierExtent(&small, &tooLarge), 0x70000);
  EXPECT_FALSE(tooLarge);
  const DevBezier large = {{0, 0, 0x80000, 0, 0, 0, 0, 0}};
  // One control coordinate of 8.0 is enough to raise the flag, whereas the 7.0 above is not.
  BezierExtent(&large, &tooLarge);
  EXPECT_TRUE(tooLarge);
}

}  // namespace
