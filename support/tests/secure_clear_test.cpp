/*
 * Checks that clearing touches only the requested range and tolerates a null block or zero length.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "qs_text.h"

TEST(MemSecureClear, ZeroFillsExactlyTheGivenBytes) {
  unsigned char buf[32];
  std::memset(buf, 0xA5, sizeof buf);
  // Clears bytes 4 to 23; both neighbours keep 0xA5.
  QSMemSecureClear(buf + 4, 20);
  for (size_t i = 0; i < sizeof buf; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(buf[i], (i >= 4 && i < 24) ? 0 : 0xA5);
  }
}

TEST(MemSecureClear, IgnoresNoBlockAndZeroLength) {
  unsigned char b = 0x5A;
  QSMemSecureClear(nullptr, 16);
  QSMemSecureClear(&b, 0);
  EXPECT_EQ(b, 0x5A);
}
