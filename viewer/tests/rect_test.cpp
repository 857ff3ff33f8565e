// Rectangle arithmetic: the meanings of "empty" side by side, the clamped
// intersection, exclusive edges, normalizing, unions, quads and offsets that
// would overflow.
#include <gtest/gtest.h>

#include <climits>

#include "qs_fixed.h"
#include "qv_rect.h"

namespace {

::testing::AssertionResult Is(const QVLongRect &r, QSInt32 l, QSInt32 t, QSInt32 rt, QSInt32 b) {
  // A mismatch carries the actual sides as its message, so a failed EXPECT_TRUE prints the
  // rectangle instead of a bare false.
  if (r.left == l && r.top == t && r.right == rt && r.bottom == b) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}
::testing::AssertionResult Is(const QSDevRect &r, QSInt32 l, QSInt32 t, QSInt32 rt, QSInt32 b) {
  // Device sides widen to 32 bits without loss, so both overloads share one comparison and one way
  // of printing.
  return Is(QVLongRect{r.left, r.top, r.right, r.bottom}, l, t, rt, b);
}

}  // namespace

// Three meanings of two rectangles meeting, each with one implementation:
// - area: the intersection has an area (a zero width or height is empty):
//   QSDevRectIntersect, QVRectIntersect, QVLongRectIntersect and, y upward,
//   QSFixedRectIntersect;
// - extents: the sides overlap strictly, the rectangles themselves not
//   checked for emptiness: QVRectsIntersect;
// - touch: closed rectangles meet, touching edges included:
//   QSFixedRectsOverlap.
TEST(Rects, MeaningsOfEmptySideBySide) {
  struct Case {
    const char *what;
    // The order of a and b matters: when there is no area, the clamped result is checked against
    // b, not a.
    QSDevRect a, b;
    bool area, extents, touch;
  };
  // clang-format off
  const Case cases[] = {
      {"overlap",             {0, 0, 10, 10},  {5, 5, 15, 15},   true,  true,  true},
      {"one pixel",           {0, 0, 10, 10},  {9, 9, 20, 20},   true,  true,  true},
      {"equal",               {0, 0, 10, 10},  {0, 0, 10, 10},   true,  true,  true},
      {"touching edge",       {0, 0, 10, 10},  {10, 0, 20, 10},  false, false, true},
      {"touching corner",     {0, 0, 10, 10},  {10, 10, 20, 20}, false, false, true},
      {"zero width inside",   {5, 0, 5, 10},   {0, 0, 10, 10},   false, true,  true},
      {"inside zero height",  {0, 0, 10, 10},  {0, 5, 10, 5},    false, true,  true},
      {"inverted across",     {8, 0, 2, 10},   {0, 0, 10, 10},   false, true,  true},
      {"inverted outside",    {12, 0, 11, 10}, {0, 0, 10, 10},   false, false, false},
      {"disjoint",            {0, 0, 10, 10},  {20, 20, 30, 30}, false, false, false},
  };
  // clang-format on
  // The same rectangle with y upward: the device top is the fixed top.
  auto up = [](const QSDevRect &r) {
    QSFixedRect f;
    f.left = QSIntToFixed(r.left), f.right = QSIntToFixed(r.right);
    // Negating the device sides keeps the top at or above the bottom once y points upward: 0..10
    // downward becomes top 0, bottom -10. An inverted or flat rectangle stays inverted or flat.
    f.top = QSIntToFixed(-r.top), f.bottom = QSIntToFixed(-r.bottom);
    return f;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QSDevRect dev, clamped;
    EXPECT_EQ(QSDevRectIntersect(&c.a, &c.b, &dev) != 0, c.area);
    EXPECT_EQ(QVRectIntersect(&c.a, &c.b, &clamped) != 0, c.area);
    const QVLongRect la{c.a.left, c.a.top, c.a.right, c.a.bottom}, lb{c.b.left, c.b.top, c.b.right, c.b.bottom};
    QVLongRect longOut;
    EXPECT_EQ(QVLongRectIntersect(&la, &lb, &longOut) != 0, c.area);
    const QSFixedRect fa = up(c.a), fb = up(c.b);
    QSFixedRect fixedOut;
    EXPECT_EQ(QSFixedRectIntersect(&fixedOut, &fa, &fb) != 0, c.area);
    // Only the sides are compared here. For "zero width inside", 5 < 10 and 0 < 5 both hold, so
    // the answer is yes although a has no area. "Inverted across" passes too (8 < 10, 0 < 2),
    // while "inverted outside" fails because 12 is not below 10.
    EXPECT_EQ(QVRectsIntersect(&c.a, &c.b) != 0, c.extents);
    EXPECT_EQ(QSFixedRectsOverlap(&fa, &fb) != 0, c.touch);
    // Where there is an area, every form writes the same rectangle; an empty
    // one is written as support's empty rectangle or clamped into b.
    if (c.area) {
      EXPECT_TRUE(QVRectEqual(&dev, &clamped));
      EXPECT_TRUE(Is(longOut, dev.left, dev.top, dev.right, dev.bottom));
      // The device answer goes through the same flip as the inputs, so the fixed result can be
      // compared exactly.
      const QSFixedRect want = up(dev);
      EXPECT_TRUE(QSFixedRectEqual(&fixedOut, &want));
    } else {
      // All four sides carry the same value, so the marker has zero width and height and passes
      // the emptiness test below.
      EXPECT_TRUE(Is(dev, -32767, -32767, -32767, -32767));
      EXPECT_TRUE(clamped.left >= c.b.left && clamped.right <= c.b.right && clamped.top >= c.b.top &&
                  clamped.bottom <= c.b.bottom);
    }
    // Each emptiness test is given the other family's result, so both must accept the marker as
    // well as a clamped, flat rectangle.
    EXPECT_EQ(QVRectIsEmpty(&dev) != 0, !c.area);
    EXPECT_EQ(QSDevRectIsEmpty(&clamped) != 0, !c.area);
  }
}

TEST(Rects, IntersectionIsClampedIntoTheSecond) {
  struct Case {
    QVLongRect a, b, expected;
    bool meets;
  };
  // Row two traced: a spans 200..300 and b 0..100, so a's left and right are both pulled to 100.
  // The result is flat on b's right edge and still written, although the answer is no.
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
    // The output is optional; without it the answer must be the same.
    EXPECT_EQ(QVLongRectIntersect(&c.a, &c.b, nullptr) != 0, c.meets);
    // Every value in the table fits in 16 bits, so these casts lose nothing and both widths can
    // share one expected rectangle.
    QSDevRect a = {(QSInt16)c.a.left, (QSInt16)c.a.top, (QSInt16)c.a.right, (QSInt16)c.a.bottom};
    QSDevRect b = {(QSInt16)c.b.left, (QSInt16)c.b.top, (QSInt16)c.b.right, (QSInt16)c.b.bottom};
    QSDevRect dev;
    EXPECT_EQ(QVRectIntersect(&a, &b, &dev) != 0, c.meets);
    EXPECT_TRUE(Is(dev, c.expected.left, c.expected.top, c.expected.right, c.expected.bottom));
    // The extents test agrees with the area test here only because no input is flat or inverted.
    EXPECT_EQ(QVRectsIntersect(&a, &b) != 0, c.meets);
  }
}

TEST(Rects, RightAndBottomEdgesAreOutside) {
  QSDevRect r;
  QVRectSet(&r, 10, 20, 30, 40);
  EXPECT_TRUE(QVRectContainsPoint(10, 20, &r));
  // x equals the right side, 30, and is already outside; the left and top sides, checked above,
  // are inside.
  EXPECT_FALSE(QVRectContainsPoint(30, 25, &r));
  EXPECT_FALSE(QVRectContainsPoint(15, 40, &r));
  QVLongRect l;
  QVLongRectSet(&l, 10, 20, 30, 40);
  EXPECT_TRUE(QVLongRectContainsPoint(29, 39, &l));
  EXPECT_FALSE(QVLongRectContainsPoint(30, 39, &l));
  // A width of 0 is enough to be empty, although the height is 4.
  QSDevRect flat = {5, 5, 5, 9};
  EXPECT_TRUE(QVRectIsEmpty(&flat));
}

TEST(Rects, NormalizeUnionInsetAndQuadBounds) {
  QSDevRect r = {30, 40, 10, 20};
  QVRectNormalize(&r);
  EXPECT_TRUE(Is(r, 10, 20, 30, 40));
  // The axes are treated separately: 5 and 2 change places, while 1 and 3 are already in order and
  // stay.
  QVLongRect l = {5, 1, 2, 3};
  QVLongRectNormalize(&l);
  EXPECT_TRUE(Is(l, 2, 1, 5, 3));
  QSDevRect u, other = {-5, 30, 12, 50};
  // r is still the normalized rectangle here, as each step works on what the previous one left.
  // The union takes the smaller left and top and the larger right and bottom.
  QVRectUnion(&r, &other, &u);
  EXPECT_TRUE(Is(u, -5, 20, 30, 50));
  // Every side moves inward, so the width shrinks by twice the first amount: from 20 to 16.
  QVRectInset(&r, 2, 3);
  EXPECT_TRUE(Is(r, 12, 23, 28, 37));
  // Four x, y pairs in no particular order: x runs over 10, 20, -3, 4 and y over 0, 5, 7, -9,
  // which gives the bounds -3, -9, 20, 7.
  const QSInt16 quad[8] = {10, 0, 20, 5, -3, 7, 4, -9};
  QVQuadBounds(quad, &r);
  EXPECT_TRUE(Is(r, -3, -9, 20, 7));
  QSDevRect same = r;
  EXPECT_TRUE(QVRectEqual(&r, &same));
}

TEST(Rects, OffsetsStopAtTheLimitsOfTheType) {
  // Each side stops on its own, so the size may change: 32700 + 100 would be 32800 and stays at
  // 32767, while 32000 becomes 32100. The width falls from 700 to 667.
  QSDevRect r = {32000, -32000, 32700, 0};
  QVRectOffset(&r, 100, -1000);
  EXPECT_TRUE(Is(r, 32100, -32768, 32767, -1000));
  // Left and right both end at INT_MAX, leaving no width. A plain 32-bit addition would overflow
  // here.
  QVLongRect l = {INT_MAX - 10, INT_MIN + 10, INT_MAX, 0};
  QVLongRectOffset(&l, 100, -100);
  EXPECT_TRUE(Is(l, INT_MAX, INT_MIN, INT_MAX, -100));
}
