// Rectangle arithmetic: the clamped intersection, exclusive edges,
// normalizing, unions, quads and offsets that would overflow.
#include <gtest/gtest.h>

#include <climits>

#include "qv_rect.h"

namespace {

::testing::AssertionResult Is(const QVLongRect &r, QSInt32 l, QSInt32 t, QSInt32 rt, QSInt32 b) {
  if (r.left == l && r.top == t && r.right == rt && r.bottom == b) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}
::testing::AssertionResult Is(const QSDevRect &r, QSInt32 l, QSInt32 t, QSInt32 rt, QSInt32 b) {
  return Is(QVLongRect{r.left, r.top, r.right, r.bottom}, l, t, rt, b);
}

}  // namespace

TEST(Rects, IntersectionIsClampedIntoTheSecond) {
  struct Case {
    QVLongRect a, b, expected;
    bool meets;
  };
  const Case cases[] = {
      {{0, 0, 100, 100}, {50, 50, 150, 150}, {50, 50, 100, 100}, true},
      {{200, 0, 300, 100}, {0, 0, 100, 100}, {100, 0, 100, 100}, false},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}, false},
      {{-5, -5, 5, 5}, {0, 0, 100, 100}, {0, 0, 5, 5}, true},
      {{0, 200, 10, 300}, {0, 0, 100, 100}, {0, 100, 10, 100}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.a.left);
    QVLongRect out;
    EXPECT_EQ(QVLongRectIntersect(&c.a, &c.b, &out) != 0, c.meets);
    EXPECT_TRUE(Is(out, c.expected.left, c.expected.top, c.expected.right, c.expected.bottom));
    EXPECT_EQ(QVLongRectIntersect(&c.a, &c.b, nullptr) != 0, c.meets);
    QSDevRect a = {(QSInt16)c.a.left, (QSInt16)c.a.top, (QSInt16)c.a.right, (QSInt16)c.a.bottom};
    QSDevRect b = {(QSInt16)c.b.left, (QSInt16)c.b.top, (QSInt16)c.b.right, (QSInt16)c.b.bottom};
    QSDevRect dev;
    EXPECT_EQ(QVRectIntersect(&a, &b, &dev) != 0, c.meets);
    EXPECT_TRUE(Is(dev, c.expected.left, c.expected.top, c.expected.right, c.expected.bottom));
    EXPECT_EQ(QVRectsIntersect(&a, &b) != 0, c.meets);
  }
}

TEST(Rects, RightAndBottomEdgesAreOutside) {
  QSDevRect r;
  QVRectSet(&r, 10, 20, 30, 40);
  EXPECT_TRUE(QVRectContainsPoint(10, 20, &r));
  EXPECT_FALSE(QVRectContainsPoint(30, 25, &r));
  EXPECT_FALSE(QVRectContainsPoint(15, 40, &r));
  QVLongRect l;
  QVLongRectSet(&l, 10, 20, 30, 40);
  EXPECT_TRUE(QVLongRectContainsPoint(29, 39, &l));
  EXPECT_FALSE(QVLongRectContainsPoint(30, 39, &l));
  QSDevRect flat = {5, 5, 5, 9};
  EXPECT_TRUE(QVRectIsEmpty(&flat));
}

TEST(Rects, NormalizeUnionInsetAndQuadBounds) {
  QSDevRect r = {30, 40, 10, 20};
  QVRectNormalize(&r);
  EXPECT_TRUE(Is(r, 10, 20, 30, 40));
  QVLongRect l = {5, 1, 2, 3};
  QVLongRectNormalize(&l);
  EXPECT_TRUE(Is(l, 2, 1, 5, 3));
  QSDevRect u, other = {-5, 30, 12, 50};
  QVRectUnion(&r, &other, &u);
  EXPECT_TRUE(Is(u, -5, 20, 30, 50));
  QVRectInset(&r, 2, 3);
  EXPECT_TRUE(Is(r, 12, 23, 28, 37));
  const QSInt16 quad[8] = {10, 0, 20, 5, -3, 7, 4, -9};
  QVQuadBounds(quad, &r);
  EXPECT_TRUE(Is(r, -3, -9, 20, 7));
  QSDevRect same = r;
  EXPECT_TRUE(QVRectEqual(&r, &same));
}

TEST(Rects, OffsetsStopAtTheLimitsOfTheType) {
  QSDevRect r = {32000, -32000, 32700, 0};
  QVRectOffset(&r, 100, -1000);
  EXPECT_TRUE(Is(r, 32100, -32768, 32767, -1000));
  QVLongRect l = {INT_MAX - 10, INT_MIN + 10, INT_MAX, 0};
  QVLongRectOffset(&l, 100, -100);
  EXPECT_TRUE(Is(l, INT_MAX, INT_MIN, INT_MAX, -100));
}
