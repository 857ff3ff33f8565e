#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "qs_fixed.h"

namespace {

// A heap copy of exactly strlen + 1 bytes, so that the sanitizer catches
// any read past the terminating zero.
std::unique_ptr<char[]> Exact(const std::string &text) {
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

std::string Format(QSFixed value, QSInt32 size, QSInt32 decimals) {
  std::string buffer(80, '#');
  QSFixedToDecimal(value, buffer.data(), size, decimals);
  // Nothing past the size may be touched.
  for (size_t i = (size_t)(size > 0 ? size : 0); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << i;
  return buffer.substr(0, buffer.find('\0'));
}

}  // namespace

TEST(FixedToDecimal, WritesRoundedTextWithoutTrailingZeros) {
  struct Case {
    QSFixed value;
    QSInt32 size, decimals;
    const char *expected;
  } cases[] = {
      {0x18000, 40, 2, "1.5"},
      {0x20000, 40, 2, "2"},
      {-0x41, 40, 2, "0"},  // -0.001: rounds to zero, no minus sign
      {-0x41, 40, 4, "-0.001"},
      {0x5555, 40, 4, "0.3333"},
      {0xFFFF, 40, 4, "1"},  // 0.99998 rounds up into the integer part
      {0x199A, 40, 9, "0.100006107"},
      {0x10000, 40, -3, "1"},          // decimals below 0 count as 0
      {0x5555, 40, 50, "0.33332825"},  // and above 9 as 9
      {0x12345678, 40, 5, "4660.33777"},
      {0, 40, 4, "0"},
      {-0x8000, 40, 2, "-0.5"},
      {-0x18000, 40, 0, "-2"},  // halves round away from zero on the magnitude
      {-0x28000, 40, 1, "-2.5"},
      {1, 40, 9, "0.000015262"},  // never an exponent
      {-1, 40, 5, "-0.00002"},
      {-1, 40, 4, "0"},
      {INT32_MIN, 40, 4, "-32768"},
      {0x7FFFFFFF, 40, 2, "32767.99"},  // saturated rounding does not carry to 32768
      {0x7FFFFFFF, 40, 0, "32767"},     // and writes no point without a digit
      {-0x7FFFFFFF, 40, 2, "-32768"},
      {0x7FFFFFFF, 40, 9, "32767.999984744"},
      // Cut to the buffer.
      {0x7FFFFFFF, 8, 9, "32767.9"},
      {0x7FFFFFFF, 7, 9, "32767"},  // no room for the point and a digit
      {0x7FFFFFFF, 3, 9, "32"},
      {-0x18000, 2, 2, "-"},
      {0x18000, 1, 2, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.value << std::dec << " size " << c.size << " decimals "
                                    << c.decimals);
    EXPECT_EQ(Format(c.value, c.size, c.decimals), c.expected);
  }
}

TEST(FixedToDecimal, LeavesBufferAloneWhenThereIsNoRoom) {
  char buffer[4] = {'#', '#', '#', '#'};
  QSFixedToDecimal(0x10000, buffer, 0, 2);
  QSFixedToDecimal(0x10000, buffer, -5, 2);
  QSFixedToDecimal(0x10000, nullptr, 4, 2);
  EXPECT_EQ(std::string(buffer, 4), "####");
}

TEST(DecimalToFixed, ReadsSignedDecimalsAndSaturates) {
  struct Case {
    std::string text;
    QSFixed expected;
  } cases[] = {
      {" -12.5", -0xC8000},
      {"40000", 0x7FFFFFFF},
      {"-40000", INT32_MIN},
      {"-32768", INT32_MIN},
      {"32767", 0x7FFF0000},
      {"32767.99999", 0x7FFFFFFF},   // rounds to the largest value
      {"32767.999999", 0x7FFFFFFF},  // rounding carries past 32767: saturated
      {"-32767.999999", INT32_MIN},
      {"+0.5", 0x8000},
      {"-0.5", -0x8000},
      {"-1.5", -0x18000},
      {"-0.0000076", 0},  // below half a step
      {"-0.0000077", -1},
      {".5", 0x8000},
      {"-.25", -0x4000},
      {"1.2", 0x13333},
      {"0.00001", 1},
      {"0.000007", 0},
      {"\t\n 7", 0x70000},
      {"1e5", 0x10000},  // no exponents
      {"1.2.3", 0x13333},
      {"12abc", 0xC0000},
      // Lone signs and points.
      {"", 0},
      {"-", 0},
      {"+", 0},
      {".", 0},
      {"-.", 0},
      {" ", 0},
      {"--1", 0},
      {"abc", 0},
      // Long digit runs.
      {std::string(100000, '0') + "1.5", 0x18000},
      {std::string(100000, '9'), 0x7FFFFFFF},
      {"-" + std::string(100000, '9'), INT32_MIN},
      {"0." + std::string(100000, '9'), 0x10000},  // only 8 fraction digits count
      {"2." + std::string(100000, '0') + "9", 0x20000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.size() > 40 ? c.text.substr(0, 40) + "..." : c.text);
    auto text = Exact(c.text);
    EXPECT_EQ(QSDecimalToFixed(text.get()), c.expected);
  }
  EXPECT_EQ(QSDecimalToFixed(nullptr), 0);
}

TEST(DecimalToFixed, ReadsBackWhatFixedToDecimalWrites) {
  // Five decimals are enough to tell every 16.16 value apart.
  char buffer[32];
  for (QSInt32 decimals : {5, 9}) {
    for (int64_t v = INT32_MIN; v <= INT32_MAX; v += (v > -0x20000 && v < 0x20000) ? 1 : 99991) {
      QSFixedToDecimal((QSFixed)v, buffer, sizeof buffer, decimals);
      ASSERT_EQ(QSDecimalToFixed(buffer), (QSFixed)v) << buffer << " decimals " << decimals;
    }
  }
}

TEST(ParseDecimalInt, SaturatesAndAnswersPositionAfterTheNumber) {
  struct Case {
    std::string text;
    QSInt32 value;
    size_t consumed;
  } cases[] = {
      {"  -123xyz", -123, 6},
      {"+7 8", 7, 2},
      {"2147483646", 2147483646, 10},
      {"2147483647", 0x7FFFFFFF, 10},
      {"-2147483646", -2147483646, 11},
      {"-2147483647", INT32_MIN, 11},  // passes 2147483646: saturated
      {"99999999999999999999 5", 0x7FFFFFFF, 20},
      {"-" + std::string(100000, '9') + "x", INT32_MIN, 100001},
      {std::string(100000, '0') + "42", 42, 100002},
      {"abc", 0, 0},
      {"", 0, 0},
      {"-", 0, 1},
      {"  ", 0, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.size() > 40 ? c.text.substr(0, 40) + "..." : c.text);
    auto text = Exact(c.text);
    QSInt32 value = 12345;
    const char *end = QSParseDecimalInt(text.get(), &value);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ((size_t)(end - text.get()), c.consumed);
  }
  QSInt32 value = 5;
  EXPECT_EQ(QSParseDecimalInt(nullptr, &value), nullptr);
  EXPECT_EQ(value, 0);
  EXPECT_NE(QSParseDecimalInt("12", nullptr), nullptr);
}
