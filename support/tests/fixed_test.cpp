/*
 * Checks 16.16 fixed-point arithmetic, the rectangles built on it, their conversion to 16-bit
 * device rectangles, and a table of bit counts. Most checks run tables of inputs and expected
 * results, with SCOPED_TRACE naming the failing row. Two conventions run through the rectangle
 * tests: fixed rectangles have y growing upward and include their edges, while device rectangles
 * have y growing downward and exclude the right edge. Results that do not fit are expected to stop
 * at the limits and not wrap.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "qs_fixed.h"

namespace {

// With 16 fraction bits the largest value is 32767 + 65535/65536 and the smallest is exactly
// -32768, so negating the smallest does not fit.
constexpr QSFixed kMax = 0x7FFFFFFF;
constexpr QSFixed kMin = INT32_MIN;

struct BinaryCase {
  QSFixed a, b, expected;
};

}  // namespace

// Products are shifted down by 16 bits: 0x18000 * 0x18000 is 0x240000000, which becomes 0x24000,
// or 2.25. For negative products the shift rounds down, so -1 times 0.5 stays -1 and does not
// become 0.
TEST(FixedArithmetic, MultiplyFloorsAndSaturates) {
  const BinaryCase cases[] = {
      {0x7FFF0000, 0x20000, kMax},  // 32767 * 2
      {kMin, 0x20000, kMin},        // -32768 * 2
      {kMin, kMin, kMax},           // positive true result
      {kMax, kMin, kMin},
      {-1, 0x8000, -1},  // -1/65536 * 0.5 rounds toward minus infinity
      {1, 0x8000, 0},
      {0x18000, 0x18000, 0x24000},  // 1.5 * 1.5
      {-0x18000, 0x20000, -0x30000},
      {kMin, -0x10000, kMax},  // -(-32768) does not fit
      {0x7FFFFFFF, 0x10000, 0x7FFFFFFF},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.a << " * " << c.b);
    EXPECT_EQ(QSFixedMultiply(c.a, c.b), c.expected);
  }
}

// Unlike multiplication, division drops the fraction: -1/3 is -21845.33 in units of 1/65536 and
// gives -0x5555, not -0x5556. A zero divisor saturates by the sign of the dividend, and 0/0 counts
// as positive.
TEST(FixedArithmetic, DivideTruncatesAndSaturates) {
  const BinaryCase cases[] = {
      {0x10000, 0, kMax},
      {-0x10000, 0, kMin},
      {0, 0, kMax},
      {-0x10000, 0x30000, -0x5555},
      {0x10000, 0x30000, 0x5555},
      {0x10000, -0x30000, -0x5555},
      {-0x10000, -0x30000, 0x5555},
      {0x40000, 0x20000, 0x20000},
      {0x40000000, 0x8000, kMax},        // 16384 / 0.5 does not fit
      {0x3FFF0000, 0x8000, 0x7FFE0000},  // 16383 / 0.5 does
      {kMin, 0x10000, kMin},             // refused by the magnitude test, saturates to the same
      {kMin, 0x20000, -0x40000000},
      {kMax, kMax, 0x10000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.a << " / " << c.b);
    EXPECT_EQ(QSFixedDivide(c.a, c.b), c.expected);
  }
}

// 1.99999999 * 65536 is just below 131072 and is cut to 0x1FFFF. NaN has no nearest limit and
// gives 0.
TEST(FixedArithmetic, FloatingConversionsTruncateTowardZeroAndSaturate) {
  EXPECT_EQ(QSFixedToDouble(kMin), -32768.0);
  EXPECT_EQ(QSFixedToDouble(1), 1.0 / 65536.0);
  EXPECT_FLOAT_EQ(QSFixedToFloat(0x18000), 1.5f);

  struct Case {
    double x;
    QSFixed expected;
  } cases[] = {
      {1.5, 0x18000},          {-1.5, -0x18000}, {1.99999999, 0x1FFFF},
      {-1.99999999, -0x1FFFF}, {-32768.0, kMin}, {32767.99999, kMax},
      {32767.5, 0x7FFF8000},   {1e9, kMax},      {-1e9, kMin},
      {32768.0, kMax},         {NAN, 0},         {INFINITY, kMax},
      {-INFINITY, kMin},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(QSDoubleToFixed(c.x), c.expected);
    // NaN never equals itself, so it needs its own test. A value such as 1.99999999 would become
    // 2.0 in single precision and miss the expected result, so it is skipped.
    if (std::isnan(c.x) || (double)(float)c.x == c.x) {  // exact in single precision
      EXPECT_EQ(QSFloatToFixed((float)c.x), c.expected);
    }
  }
}

TEST(FixedRects, SetOperations) {
  const QSFixedRect a = {QSIntToFixed(0), QSIntToFixed(10), QSIntToFixed(10), QSIntToFixed(0)};
  const QSFixedRect b = {QSIntToFixed(5), QSIntToFixed(20), QSIntToFixed(15), QSIntToFixed(10)};  // touches a's top
  const QSFixedRect far = {QSIntToFixed(11), QSIntToFixed(5), QSIntToFixed(12), QSIntToFixed(4)};

  QSFixedRect out;
  QSFixedRectUnion(&out, &a, &b);
  const QSFixedRect u = {0, QSIntToFixed(20), QSIntToFixed(15), 0};
  EXPECT_TRUE(QSFixedRectEqual(&out, &u));

  EXPECT_FALSE(QSFixedRectIntersect(&out, &a, &b));  // a line, not an area
  // The output is written even when the answer is false: here it is the shared line, with top and
  // bottom both at 10.
  EXPECT_EQ(out.bottom, QSIntToFixed(10));
  EXPECT_EQ(out.top, QSIntToFixed(10));
  // Touching is enough for an overlap, although the same pair has no intersection; far starts at
  // 11, beyond the right edge at 10, and does not touch.
  EXPECT_TRUE(QSFixedRectsOverlap(&a, &b));
  EXPECT_FALSE(QSFixedRectsOverlap(&a, &far));

  QSFixedRect c = {QSIntToFixed(-5), QSIntToFixed(5), QSIntToFixed(5), QSIntToFixed(-5)};
  EXPECT_TRUE(QSFixedRectIntersect(&c, &a, &c));  // out may be an input
  const QSFixedRect i = {0, QSIntToFixed(5), QSIntToFixed(5), 0};
  EXPECT_TRUE(QSFixedRectEqual(&c, &i));

  EXPECT_TRUE(QSFixedPointInRect(QSIntToFixed(10), 0, &a));
  // One unit, 1/65536, past the right edge is already outside, while the edge itself is inside.
  EXPECT_FALSE(QSFixedPointInRect(QSIntToFixed(10) + 1, 0, &a));

  QSFixedPoint p = {QSIntToFixed(-3), QSIntToFixed(12)};
  // The point lies left of and above a, so only left and top move; right and bottom keep their
  // values.
  QSFixedRectAddPoint(&out, &p, &a);
  const QSFixedRect grown = {QSIntToFixed(-3), QSIntToFixed(12), QSIntToFixed(10), 0};
  EXPECT_TRUE(QSFixedRectEqual(&out, &grown));
}

TEST(FixedRects, InsetNormalizeAndEmptiness) {
  QSFixedRect r = {0, QSIntToFixed(10), QSIntToFixed(10), 0};
  // The inset moves the top down and the bottom up: 10 - 3 = 7 and 0 + 3 = 3. A negative amount
  // grows the rectangle.
  QSFixedRectInset(&r, QSIntToFixed(2), QSIntToFixed(3));
  const QSFixedRect inset = {QSIntToFixed(2), QSIntToFixed(7), QSIntToFixed(8), QSIntToFixed(3)};
  EXPECT_TRUE(QSFixedRectEqual(&r, &inset));
  EXPECT_FALSE(QSFixedRectIsEmpty(&r));

  QSFixedRectInset(&r, QSIntToFixed(4), 0);  // left 6, right 4: turned inside out
  EXPECT_TRUE(QSFixedRectIsEmpty(&r));
  QSFixedRectNormalize(&r);
  EXPECT_EQ(r.left, QSIntToFixed(4));
  EXPECT_EQ(r.right, QSIntToFixed(6));
  EXPECT_FALSE(QSFixedRectIsEmpty(&r));

  // Insets far beyond the range saturate instead of wrapping round.
  QSFixedRect big = {kMin + 5, kMax - 5, kMax - 5, kMin + 5};
  QSFixedRectInset(&big, -100, -100);
  const QSFixedRect edges = {kMin, kMax, kMax, kMin};
  EXPECT_TRUE(QSFixedRectEqual(&big, &edges));
}

TEST(DevRects, ConversionsRoundAsAsked) {
  struct Case {
    // The first row is left 0.5, top 10.5, right 3.25, bottom 1. Enclosing rounds the low sides
    // down and the high sides up, giving 0, 1, 4, 11; rounding gives 1, 1, 3, 11. Halves go up, so
    // -0.5 becomes 0 and -1.5 becomes -1. The fixed bottom becomes the device top.
    QSFixedRect in;  // left, top, right, bottom
    QSDevRect enclosing, rounded;
  } cases[] = {
      {{0x8000, 0xA8000, 0x34000, 0x10000}, {0, 1, 4, 11}, {1, 1, 3, 11}},
      {{-0x8000, 0x10000, -0x4000, -0x18000}, {-1, -2, 0, 1}, {0, -1, 0, 1}},
      {{QSIntToFixed(2), QSIntToFixed(4), QSIntToFixed(3), QSIntToFixed(1)}, {2, 1, 3, 4}, {2, 1, 3, 4}},
      // Rounding up past 32767 stays at the edge of the 16-bit range.
      {{kMin, kMax, kMax, kMin}, {-32768, -32768, 32767, 32767}, {-32768, -32768, 32767, 32767}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.in.left << " " << c.in.top << " " << c.in.right << " "
                                    << c.in.bottom);
    QSDevRect d;
    QSFixedRectToDevRect(&c.in, &d);
    EXPECT_TRUE(QSDevRectEqual(&d, &c.enclosing)) << d.left << " " << d.top << " " << d.right << " " << d.bottom;
    QSFixedRectToDevRectRound(&c.in, &d);
    EXPECT_TRUE(QSDevRectEqual(&d, &c.rounded)) << d.left << " " << d.top << " " << d.right << " " << d.bottom;
  }

  const QSDevRect dev = {-32768, 5, 32767, -7};
  QSFixedRect f;
  QSDevRectToFixedRect(&dev, &f);
  EXPECT_EQ(f.left, kMin);
  EXPECT_EQ(f.bottom, 0x50000);  // device top
  EXPECT_EQ(f.right, 0x7FFF0000);
  EXPECT_EQ(f.top, -0x70000);  // device bottom, no change of sign
}

TEST(DevRects, IntersectAndUnion) {
  const QSDevRect a = {0, 0, 10, 10}, b = {5, 5, 20, 20}, touching = {10, 0, 20, 10};
  QSDevRect out;
  EXPECT_TRUE(QSDevRectIntersect(&a, &b, &out));
  const QSDevRect i = {5, 5, 10, 10};
  EXPECT_TRUE(QSDevRectEqual(&out, &i));
  // The failed intersection does not leave the earlier result in place: it stores -32767 in all
  // four sides, as checked next.
  EXPECT_FALSE(QSDevRectIntersect(&a, &touching, &out));  // right edge is exclusive
  const QSDevRect empty = {-32767, -32767, -32767, -32767};
  EXPECT_TRUE(QSDevRectEqual(&out, &empty));
  QSDevRectUnion(&a, &b, &out);
  const QSDevRect u = {0, 0, 20, 20};
  EXPECT_TRUE(QSDevRectEqual(&out, &u));
  // Zero width makes it empty, even though it is 6 high.
  const QSDevRect line = {3, 3, 3, 9};
  EXPECT_TRUE(QSDevRectIsEmpty(&line));
  EXPECT_FALSE(QSDevRectIsEmpty(&a));
}

TEST(NibbleBitCounts, EachByteOfAnEntryCountsOneNibble) {
  const QSUns16 *table = QSNibbleBitCounts();
  EXPECT_EQ(table[0x00], 0x0000);
  EXPECT_EQ(table[0xF0], 0x0004);  // high nibble counted in the low byte
  EXPECT_EQ(table[0x0F], 0x0400);
  // In 0x73 the low nibble 3 has two bits, counted in the high byte, and the high nibble 7 has
  // three, counted in the low byte: 0x0203.
  EXPECT_EQ(table[0x73], 0x0203);
  for (int i = 0; i < 256; ++i) {
    int bits = 0;
    for (int v = i; v; v >>= 1) bits += v & 1;
    // Adding the two bytes of an entry must give the bit count of the whole index, so this covers
    // all 256 entries; for 0x73 it is 3 + 2 = 5.
    EXPECT_EQ((table[i] & 0xFF) + (table[i] >> 8), bits) << i;
  }
}
