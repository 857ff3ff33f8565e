// The portable rules behind the shell's outside modules.
#include <gtest/gtest.h>

#include "shell_modules.h"

namespace {

TEST(ShellModules, DriverCapabilitiesAreStoredByTheirRules) {
  struct Case {
    long a580, a51, a41;
    int32_t want580, want51;
    int16_t want51Is3;
    int32_t want41;
  };
  // clang-format off
  const Case cases[] = {
      {2, 3, 1, 2, 3, 1, 1},
      {0, 7, -1, -5, 0, 0, -5},   // non-positive answers leave 580 and 41 alone
      {-1, 0, 4, -5, 0, 0, 4},
      {9, -2, 0, 9, 0, 0, -5},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.a51);
    // Every field starts at -5, a number no row passes in, so a field left alone can be told from
    // one written. An a51 of 7 still overwrites capability51 with 0; among these rows only 3 is
    // kept there, and only 3 sets capability51Is3.
    ShellPSDriverCaps caps{-5, -5, -5, -5};
    ShellFillPSDriverCaps(c.a580, c.a51, c.a41, &caps);
    EXPECT_EQ(caps.capability580, c.want580);
    EXPECT_EQ(caps.capability51, c.want51);
    EXPECT_EQ(caps.capability51Is3, c.want51Is3);
    EXPECT_EQ(caps.capability41, c.want41);
  }
  // No expectation follows: the call passes by returning, so a null record has to be accepted.
  ShellFillPSDriverCaps(1, 1, 1, nullptr);
}

TEST(ShellModules, HeapErrorAnswersZeroOnlyForTwoFourAndFive) {
  for (int code = -1; code < 10; ++code)
    EXPECT_EQ(ShellHeapErrorAnswer(code), (code == 2 || code == 4 || code == 5) ? 0 : 1) << code;
}

}  // namespace
