/*
 * Runs one stack through its whole life, from 20000 pushes through peeking, copying and popping to
 * underflow and reuse, then checks decimal conversion in both directions. The pushed integers are
 * equal to their ids, so order can be checked by value or by id.
 */
#include "lym_stack.h"

#include <gtest/gtest.h>

#include "obj_test_util.h"

using namespace objtest;

TEST(ObjStack, TwentyThousandValuesComeBackInReverse) {
  LymStack st = LymStackNew();
  for (QSInt32 i = 0; i < 20000; ++i) LymStackPush(st, LymIntegerNew(nullptr, 0, i));
  EXPECT_EQ(LymStackCount(st), 20000);
  EXPECT_EQ(LymIntegerGetValue(LymStackPeek(st, 0)), 19999);
  EXPECT_EQ(LymIntegerGetValue(LymStackPeek(st, 19999)), 0);
  EXPECT_EQ(LymStackTop(st).id, LymStackPeek(st, 0).id);
  LymObj top[3];
  LymStackCopyTop(top, st, 3);
  // The copy runs from deepest to topmost, the opposite of LymStackPeek, where index 0 is the top.
  EXPECT_EQ(top[0].id, 19997u);
  EXPECT_EQ(top[2].id, 19999u);
  // Copying across a segment boundary keeps the order.
  std::vector<LymObj> many(9000);
  LymStackCopyTop(many.data(), st, 9000);
  // The lowest of the 9000 copied values is 20000 - 9000 = 11000.
  for (QSInt32 i = 0; i < 9000; ++i) ASSERT_EQ(many[(size_t)i].id, (QSUns32)(11000 + i));
  LymStackPopN(st, 10);
  // Ten values went in the bulk pop, so 19990 remain and the top is 19989.
  for (QSInt32 i = 19989; i >= 0; --i) ASSERT_EQ(LymIntegerGetValue(LymStackPop(st)), i);
  EXPECT_EQ(LymStackCount(st), 0);
  EXPECT_EQ(Raised([&] { LymStackPop(st); }), LymErrStackUnderflow);
  EXPECT_EQ(Raised([&] { LymStackPopN(st, 1); }), LymErrStackUnderflow);
  EXPECT_EQ(Raised([&] { LymStackTop(st); }), LymErrStackUnderflow);
  // Usable again after running empty.
  LymStackPush(st, LymIntegerNew(nullptr, 0, 4));
  EXPECT_EQ(LymIntegerGetValue(LymStackPop(st)), 4);
  LymStackDestroy(st);
}

TEST(ObjStack, DecimalTextConvertsAndClamps) {
  struct Case {
    const char *text;
    QSInt32 value;
  } cases[] = {{"0", 0},
               {"  -42", -42},
               {"+7", 7},
               {"007", 7},
               {"-", 0},
               {"2147483647", 2147483647},
               {"2147483648", 2147483647},
               {"-2147483649", (QSInt32)0x80000000},
               {"99999999999999999999", 2147483647},
               {"12ab", 12}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QSDecimalToInt(c.text), c.value);
  }
  char buf[16];
  // The smallest value has no positive counterpart in 32 bits, so negating it before taking digits
  // would overflow.
  QSIntToDecimal((QSInt32)0x80000000, buf);
  EXPECT_STREQ(buf, "-2147483648");
  QSShortToDecimal(-12, buf);
  EXPECT_STREQ(buf, "-12");
}
