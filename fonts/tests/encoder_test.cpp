// Type 1 number encoding, the two ciphers, number text, and the compact
// font token reader.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cff_priv.h"

namespace {

using Bytes = std::vector<int>;

// Checks the Type 1 number and cipher helpers, the compact font token reader, the character buffer
// and the real formatter against values that can be worked out by hand. The tests are independent
// of each other. The two Encode wrappers copy the written bytes into a vector of ints, so a
// mismatch prints as numbers. Where a converter context is needed, only its procedures are filled
// in.
Bytes EncodeInt(int32_t v) {
  uint8_t out[8];
  int n = T1EncodeInt(v, out);
  return Bytes(out, out + n);
}

// The value is 16.16 fixed point, so 0x18000 is 98304 / 65536 = 1.5.
Bytes EncodeFixed(int32_t v) {
  uint8_t out[16];
  int n = T1EncodeFixed(v, out);
  return Bytes(out, out + n);
}

TEST(T1Encoder, EncodesIntegersInTheirShortestForm) {
  // The values sit on both sides of each change of form. Up to 107 either way, one byte holds v +
  // 139. 1131 is (250 - 247) * 256 + 255 + 108, the last value for two bytes, so 1132 takes 255
  // and four bytes, high byte first: 4 * 256 + 108.
  struct Case {
    int32_t v;
    Bytes bytes;
  } cases[] = {
      {0, {139}},
      {107, {246}},
      {-107, {32}},
      {108, {247, 0}},
      {1131, {250, 255}},
      {-108, {251, 0}},
      {-1131, {254, 255}},
      {1132, {255, 0, 0, 4, 108}},
      {-1132, {255, 255, 255, 251, 148}},
      {INT32_MIN, {255, 128, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(EncodeInt(c.v), c.bytes);
  }
}

TEST(T1Encoder, WritesFractionsAsQuotients) {
  // Each operand is an integer plus 139 and 12 12 is div, so 1.5 becomes 15 + 139 = 154 and 10 +
  // 139 = 149. 0x5555 is no short decimal and comes out as 1 over 3, and a whole number needs no
  // div.
  struct Case {
    int32_t v;
    Bytes bytes;
  } cases[] = {
      {0x18000, {154, 149, 12, 12}},   // 1.5 = 15 10 div
      {0x8000, {144, 149, 12, 12}},    // 0.5 = 5 10 div
      {0x4000, {164, 239, 12, 12}},    // 0.25 = 25 100 div
      {0x5555, {140, 142, 12, 12}},    // 1/3 = 1 3 div
      {-0x18000, {124, 149, 12, 12}},  // -1.5 = -15 10 div
      {0x30000, {142}},                // 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(EncodeFixed(c.v), c.bytes);
  }
}

TEST(T1Cipher, EexecOfZerosStartsWithD9AndDecryptsBack) {
  uint8_t zeros[4] = {}, enc[4];
  uint32_t len;
  uint16_t key = 55665, column = 0;
  T1Encrypt(zeros, enc, 4, &len, &key, false, &column);
  ASSERT_EQ(len, 4u);
  // A zero byte shows the key's high byte itself: 55665 is 0xD971.
  EXPECT_EQ(enc[0], 0xD9);
  uint16_t r = 55665;
  for (int i = 0; i < 4; ++i) {
    uint8_t p = static_cast<uint8_t>(enc[i] ^ (r >> 8));
    // The next key is made from the cipher byte, not the plain one, and only after the present key
    // has been used.
    r = static_cast<uint16_t>((enc[i] + r) * 52845u + 22719u);
    EXPECT_EQ(p, 0);
  }
}

TEST(T1Cipher, HexLinesHold64DigitsAfterTheFirst) {
  std::vector<uint8_t> plain(100, 'a');
  std::vector<uint8_t> out(400);
  uint32_t len;
  uint16_t key = 55665, column = 18;  // right after "currentfile eexec "
  T1Encrypt(plain.data(), out.data(), 100, &len, &key, true, &column);
  std::string text(out.begin(), out.begin() + len);
  size_t first = text.find("\r\n");
  // The 18 characters already on the line leave 64 - 18 = 46 digits, two for each byte.
  EXPECT_EQ(first, 46u);  // 23 bytes end the first line
  size_t second = text.find("\r\n", first + 2);
  EXPECT_EQ(second - first - 2, 64u);
}

// The result is what CFFReadToken returns; op and count are compared only when it is 0. An
// operator is its byte times 256, and an escaped one is 12 * 256 plus the second byte, so 12 35
// gives 3107.
struct TokenCase {
  const char* what;
  std::string bytes;
  bool dict;
  int result;
  uint16_t op;
  int count;
};

TEST(CffTokenReader, ReadsOperandsAndOperators) {
  std::string many48, many49;
  // Byte 0x8b is 139, the operand 0.
  for (int i = 0; i < 48; ++i) many48 += '\x8b';
  many49 = many48 + '\x8b';
  TokenCase cases[] = {
      {"hstem", "\x8b\x8c\x01", false, 0, 256, 2},
      {"escape", "\x8b\x0c\x23", false, 0, 3107, 1},
      {"29 in charstrings is callgsubr", "\x8b\x1d", false, 0, 7424, 1},
      {"29 in DICT data is an integer", std::string("\x1d\x00\x01\x00\x00\x0d", 6), true, 0, 3328, 1},
      {"48 operands", many48 + "\x01", false, 0, 256, 48},
      {"49 operands", many49 + "\x01", false, 2, 0, 0},
      {"number cut off", "\xf7", false, 1, 0, 0},
      {"escape cut off", "\x8b\x0c", false, 1, 0, 0},
      {"no operator", "\x8b\x8b", false, 4, 0, 0},
      {"real too long", "\x1e\x11\x11\x11\x11\x11\x11\x11\x1f\x0c", true, 17, 0, 0},
      {"real cut off", "\x1e\x11", true, 1, 0, 0},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.what);
    CFFOperand stack[CFFStackSlots];
    // The count starts at 99 so that a reader that fails to set it is noticed.
    uint16_t count = 99, op = 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
    int rc = CFFReadToken(&p, p + c.bytes.size(), &op, stack, &count, c.dict);
    EXPECT_EQ(rc, c.result);
    if (rc == 0) {
      EXPECT_EQ(op, c.op);
      EXPECT_EQ(count, c.count);
    }
  }
}

TEST(CffTokenReader, StoresNumbersOfEachForm) {
  // The lengths are given because zero bytes would end the literals early. In the real, the half
  // bytes e 2 a 2 5 f read as minus, 2, point, 2, 5, end. Reals are kept as text, the other forms
  // as 16.16 values.
  std::string bytes = std::string("\x1e\xe2\xa2\x5f", 4) + "\xfa\xff" + "\xfe\xff" + std::string("\x1c\xff\xfe", 3) +
                      std::string("\xff\x00\x01\x80\x00", 5) + "\x0c\x07";
  CFFOperand stack[CFFStackSlots];
  uint16_t count, op;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  ASSERT_EQ(CFFReadToken(&p, p + bytes.size(), &op, stack, &count, true), 0);
  ASSERT_EQ(count, 5);
  EXPECT_EQ(stack[0].kind, CFFOperandReal);
  EXPECT_STREQ(stack[0].text, "-2.25");
  EXPECT_EQ(stack[1].value, 1131 * 65536);
  EXPECT_EQ(stack[2].value, -1131 * 65536);
  EXPECT_EQ(stack[3].value, -2 * 65536);
  EXPECT_EQ(stack[4].value, 0x18000);
  EXPECT_EQ(op, 3079);
}

TEST(CffSubrs, BiasFollowsTheCount) {
  struct Case {
    // The bias is added to the operand of a subroutine call, so with 1239 subroutines the operand
    // -107 calls number 0.
    uint16_t count, bias;
  } cases[] = {{0, 107}, {1239, 107}, {1240, 1131}, {33899, 1131}, {33900, 32768}, {65535, 32768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(CFFSubrBias(c.count), c.bias);
  }
}

TEST(T1CharBuffer, AppendsOperatorsAndFetchesEntries) {
  CFFConvContext ctx{};  // only its procedures are used
  ctx.procs = *CFFConvStandardCallbacks();
  CSConverter cv;
  cv.font = &ctx;
  T1CharBuffer b;
  // Room for 16 bytes and 2 entries at first; the loop writes 40 entries of 3 bytes, 120 in all.
  ASSERT_EQ(T1BufInit(&ctx, &b, 16, 2), 0);
  for (int i = 0; i < 40; ++i) {  // grows both the bytes and the entry list
    ASSERT_EQ(T1BufBeginEntry(&cv, &b), 0);
    // 3073 is 12 * 256 + 1 and is written as two bytes; 2048 is 8 * 256 and is written as one.
    T1BufAppendOp(&cv, &b, 3073);
    T1BufAppendOp(&cv, &b, 2048);
  }
  const uint8_t* s;
  uint32_t len;
  // The last entry has no successor to mark its end, yet its length must be right.
  ASSERT_EQ(T1BufEntry(&b, 39, &s, &len), 0);
  ASSERT_EQ(len, 3u);
  EXPECT_EQ(s[0], 12);
  EXPECT_EQ(s[1], 1);
  EXPECT_EQ(s[2], 8);
  EXPECT_EQ(T1BufEntry(&b, 40, &s, &len), CFFNoEntry);
  EXPECT_EQ(cv.error, 0u);
  T1BufFree(&ctx, &b);
}

TEST(T1Output, FormatsRealsWithoutTrailingZeros) {
  CFFConvContext ctx{};
  ctx.procs = *CFFConvStandardCallbacks();
  // Six decimals are kept, large values stop at 1e12, and a negative value that rounds to zero
  // loses its sign.
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0.001, "0.001"},         {50.0, "50"},     {-100.5, "-100.5"}, {1.0 / 3, "0.333333"},
               {1e300, "1000000000000"}, {-0.0000001, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char text[64];
    T1FormatReal(&ctx, c.v, text);
    EXPECT_STREQ(text, c.text);
  }
}

}  // namespace
