/*
 * Checks the 2-D matrix routines on 16.16 fixed-point numbers, where k1 is 1.0. A point (x, y)
 * maps to (a*x + c*y + h, b*x + d*y + v), so h and v hold the move. The tests combine and invert
 * matrices, change them in place and send points, vectors, rectangles and quads through them.
 * Expected values are exact except where an inverse cannot be represented exactly, and results
 * beyond the range must stop at its ends instead of wrapping.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "qs_fixed.h"

namespace {

constexpr QSFixed kMax = 0x7FFFFFFF;
constexpr QSFixed k1 = QSFixedOne;

QSFixedMatrix M(QSFixed a, QSFixed b, QSFixed c, QSFixed d, QSFixed h, QSFixed v) { return {a, b, c, d, h, v}; }

// Compares element by element, so a failure names the one that is off.
void ExpectMatrix(const QSFixedMatrix &got, const QSFixedMatrix &want) {
  EXPECT_EQ(got.a, want.a);
  EXPECT_EQ(got.b, want.b);
  EXPECT_EQ(got.c, want.c);
  EXPECT_EQ(got.d, want.d);
  EXPECT_EQ(got.h, want.h);
  EXPECT_EQ(got.v, want.v);
}

}  // namespace

TEST(FixedMatrix, ConcatWithIdentityInEitherOrderReturnsTheMatrix) {
  QSFixedMatrix id;
  QSFixedMatrixSetIdentity(&id);
  EXPECT_TRUE(QSFixedMatrixIsIdentity(&id));
  // The first sample has non-zero b and c and so needs the full formula. The last has moves at
  // both ends of the range, which must come through unchanged.
  const QSFixedMatrix samples[] = {
      M(0x12345, -0x2345, 0x777, 0x30000, -0x123456, 0x7FFF0000),
      M(-k1, 0, 0, -k1, 5 * k1, 7 * k1),  // diagonal path
      M(0x18000, 0, 0, 0x8000, INT32_MIN, kMax),
  };
  for (const auto &m : samples) {
    QSFixedMatrix out;
    QSFixedMatrixConcat(&out, &id, &m);
    ExpectMatrix(out, m);
    QSFixedMatrixConcat(&out, &m, &id);
    ExpectMatrix(out, m);
    EXPECT_FALSE(QSFixedMatrixIsIdentity(&out));
  }
}

TEST(FixedMatrix, ConcatAppliesSecondMatrixFirst) {
  // m2 scales by 2, m1 rotates by 90 degrees and moves by (10, 20).
  const QSFixedMatrix m1 = M(0, k1, -k1, 0, 10 * k1, 20 * k1);
  const QSFixedMatrix m2 = M(2 * k1, 0, 0, 2 * k1, 0, 0);
  QSFixedMatrix out = m1;
  QSFixedMatrixConcat(&out, &out, &m2);  // out may be an input
  ExpectMatrix(out, M(0, 2 * k1, -2 * k1, 0, 10 * k1, 20 * k1));

  // Both diagonal, with a mirrored m1: the shortcut must equal the full formula.
  const QSFixedMatrix flip = M(k1, 0, 0, -k1, 0, 100 * k1);
  const QSFixedMatrix scale = M(3 * k1, 0, 0, 4 * k1, 5 * k1, 6 * k1);
  QSFixedMatrixConcat(&out, &flip, &scale);
  // The vertical move is 6 * -1 + 100 = 94, because the mirror also turns the move of scale
  // around.
  ExpectMatrix(out, M(3 * k1, 0, 0, -4 * k1, 5 * k1, 94 * k1));

  const QSFixedPoint p = {k1, 2 * k1};
  QSFixedPoint viaSteps, viaProduct;
  QSFixedMatrixTransform(&viaSteps, &scale, &p);
  // Input and output are the same point here, so the transform must read both coordinates before
  // writing. The point (1, 2) becomes (8, 14) and then (8, 86), the same as 3 * 1 + 5 and -4 * 2 +
  // 94.
  QSFixedMatrixTransform(&viaSteps, &flip, &viaSteps);
  QSFixedMatrixTransform(&viaProduct, &out, &p);
  EXPECT_EQ(viaSteps.h, viaProduct.h);
  EXPECT_EQ(viaSteps.v, viaProduct.v);
}

TEST(FixedMatrix, InvertOfSingularMatrixGivesIdentity) {
  const QSFixedMatrix singular[] = {
      M(0, 0, 0, 0, 0, 0), M(0, 0, 0, 0, 5 * k1, -7 * k1),
      M(k1, 2 * k1, 2 * k1, 4 * k1, 3 * k1, 3 * k1),  // rows are multiples
  };
  for (const auto &m : singular) {
    // Starting from other values proves that the identity is really written and not just left
    // over.
    QSFixedMatrix out = M(1, 2, 3, 4, 5, 6);
    QSFixedMatrixInvert(&out, &m);
    EXPECT_TRUE(QSFixedMatrixIsIdentity(&out));
  }
}

TEST(FixedMatrix, InvertUndoesTheMatrix) {
  // In the first case the scales 2 and 4 become 0.5 and 0.25, and the moves become -10 / 2 = -5
  // and -20 / 4 = -5. In the third, 1/65536 would invert to 65536, above the largest value of just
  // under 32768.
  struct Case {
    QSFixedMatrix m, inverse;
  } cases[] = {
      {M(2 * k1, 0, 0, 4 * k1, 10 * k1, 20 * k1), M(0x8000, 0, 0, 0x4000, -5 * k1, -5 * k1)},
      {M(0, k1, -k1, 0, 3 * k1, 4 * k1), M(0, -k1, k1, 0, -4 * k1, 3 * k1)},
      // Determinant 2^-32: entries far beyond the range saturate.
      {M(1, 0, 0, 1, 0, 0), M(kMax, 0, 0, kMax, 0, 0)},
      {M(-1, 0, 0, 1, 0, 0), M(INT32_MIN, 0, 0, kMax, 0, 0)},
  };
  for (const auto &c : cases) {
    QSFixedMatrix out = c.m;
    QSFixedMatrixInvert(&out, &out);
    ExpectMatrix(out, c.inverse);
  }

  // The determinant is 1.75 * 1.25 + 0.5 * 0.25 = 2.3125, whose reciprocal has no exact binary
  // form. The product therefore only comes near the identity, and the tolerances are counted in
  // steps of 1/65536.
  QSFixedMatrix m = M(0x1C000, 0x8000, -0x4000, 0x14000, 0x64000, -0x32000), inv, product;
  QSFixedMatrixInvert(&inv, &m);
  QSFixedMatrixConcat(&product, &m, &inv);
  EXPECT_NEAR(product.a, k1, 4);
  EXPECT_NEAR(product.b, 0, 4);
  EXPECT_NEAR(product.c, 0, 4);
  EXPECT_NEAR(product.d, k1, 4);
  EXPECT_NEAR(product.h, 0, 16);
  EXPECT_NEAR(product.v, 0, 16);
}

TEST(FixedMatrix, TranslateOffsetAndScale) {
  QSFixedMatrix m = M(2 * k1, 0, 0, 3 * k1, k1, k1);
  // The shift passes through the matrix: h is 2 * 1 + 1 = 3 and v is 3 * 1 + 1 = 4.
  // QSFixedMatrixOffset below adds to h and v directly.
  QSFixedMatrixTranslate(&m, k1, k1);  // in the matrix's input space
  EXPECT_EQ(m.h, 3 * k1);
  EXPECT_EQ(m.v, 4 * k1);
  QSFixedMatrixOffset(&m, -k1, k1);
  EXPECT_EQ(m.h, 2 * k1);
  EXPECT_EQ(m.v, 5 * k1);
  m.b = k1;
  m.c = -k1;
  // Scales the output side: a, c and h are halved, while b, d and v are doubled.
  QSFixedMatrixScale(&m, 0x8000, 2 * k1);
  ExpectMatrix(m, M(k1, 2 * k1, -0x8000, 6 * k1, k1, 10 * k1));
  QSFixedMatrixOffset(&m, kMax, kMax);  // saturates rather than wrapping
  EXPECT_EQ(m.h, kMax);
  EXPECT_EQ(m.v, kMax);
}

TEST(FixedMatrix, TransformsPointsVectorsRectsAndQuads) {
  const QSFixedMatrix rotate = M(0, k1, -k1, 0, 100 * k1, 0);  // (x, y) -> (100 - y, x)
  const QSFixedPoint p = {10 * k1, 20 * k1};
  QSFixedPoint out;
  QSFixedMatrixTransform(&out, &rotate, &p);
  EXPECT_EQ(out.h, 80 * k1);
  EXPECT_EQ(out.v, 10 * k1);
  // A vector has no position, so the move of 100 is left out and h is -20 instead of 80.
  QSFixedMatrixTransformVector(&out, &rotate, &p);
  EXPECT_EQ(out.h, -20 * k1);
  EXPECT_EQ(out.v, 10 * k1);

  QSFixedRect r = {0, 20 * k1, 10 * k1, 5 * k1};  // left, top, right, bottom
  QSFixedMatrixTransformRect(&r, &rotate, &r);    // out may be the input
  // The result is the upright box around the turned corners, with left below right and top above
  // bottom: y from 5 to 20 gives 100 - y from 80 to 95.
  const QSFixedRect box = {80 * k1, 10 * k1, 95 * k1, 0};
  EXPECT_TRUE(QSFixedRectEqual(&r, &box)) << r.left << " " << r.top << " " << r.right << " " << r.bottom;

  const QSFixedMatrix scale = M(-2 * k1, 0, 0, 2 * k1, 0, 0);
  QSFixedRect s = {k1, 2 * k1, 3 * k1, k1};
  QSFixedMatrixTransformRect(&s, &scale, &s);
  const QSFixedRect mirrored = {-6 * k1, 4 * k1, -2 * k1, 2 * k1};
  EXPECT_TRUE(QSFixedRectEqual(&s, &mirrored));

  QSFixedPoint quad[4] = {{0, 0}, {k1, 0}, {k1, k1}, {0, k1}};
  // Unlike a rectangle, a quad keeps its corners in order, so (1, 1) in third place becomes (99,
  // 1) in third place.
  QSFixedMatrixTransformQuad(quad, &rotate, quad);
  const QSFixedPoint want[4] = {{100 * k1, 0}, {100 * k1, k1}, {99 * k1, k1}, {99 * k1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(quad[i].h, want[i].h) << i;
    EXPECT_EQ(quad[i].v, want[i].v) << i;
  }

  // Sums past the range saturate on both paths.
  const QSFixedMatrix far = M(k1, 0, 0, k1, 0x7FFF0000, INT32_MIN);
  // The tiny b and c hardly change the result but keep the matrix from being diagonal.
  const QSFixedMatrix farSheared = M(k1, 1, 1, k1, 0x7FFF0000, INT32_MIN);
  for (const auto *m : {&far, &farSheared}) {
    const QSFixedPoint q = {10 * k1, -10 * k1};
    QSFixedMatrixTransform(&out, m, &q);
    EXPECT_EQ(out.h, kMax);
    EXPECT_EQ(out.v, INT32_MIN);
  }
}
