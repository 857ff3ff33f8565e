/*
 * Checks the ASCIIHex and ASCII85 filters against fixed strings and by round trips. Tables of
 * cases pair an input with the bytes that must come out and with the error flag, so bytes decoded
 * before a fault are checked too. Other tests look at line breaks and at what stays unread in the
 * source.
 */
#include <gtest/gtest.h>

#include "qs_test_streams.h"
#include "qs_filters.h"

using namespace qstest;

namespace {
struct DecodeCase {
  const char *in;
  std::string out;
  bool error;
};
}  // namespace

// An odd digit before the end is padded with 0, so "6>" gives 0x60. In "616G" the 61 still yields
// "a", but the group with the bad digit yields nothing.
TEST(ASCIIHexDecode, Cases) {
  const DecodeCase cases[] = {
      {"61 62 6>", std::string("\x61\x62\x60"), false},
      {"6G", "", true},
      {"616G", "a", true},
      {"4a4B\r\n\t 4c>trailing", "JKL", false},
      {"414", std::string("A\x40"), false},  // the source's end works as '>'
      {">", "", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    bool err = false;
    EXPECT_EQ(Decode(c.in, FilterASCIIHexDecodeOpen, &err, 3), c.out);
    EXPECT_EQ(err, c.error);
  }
}

TEST(ASCIIHexDecode, LeavesBytesAfterEndMarkerInSource) {
  std::string in = "4142>rest";
  QSStream src = NewStringSource(&in, 64);
  QSStream f = FilterASCIIHexDecodeOpen(src);
  EXPECT_EQ(ReadAll(f), "AB");
  // The decoder may consume the '>' but nothing after it, so the next byte of the source is the r
  // of "rest".
  EXPECT_EQ(QSStreamGetc(src), 'r');
  QSStreamClose(f);
}

// 40 bytes make 80 digits: 64 on the first line, then CR LF, 16 more and the bracket.
TEST(ASCIIHexEncode, BreaksLinesEvery64DigitsAndClosesWithBracket) {
  std::string in(40, '\xAB');
  std::string out = Encode(in, FilterASCIIHexEncodeOpen);
  std::string expected = std::string(64, ' ');
  for (int i = 0; i < 32; ++i) expected.replace(2 * i, 2, "AB");
  expected += "\r\n";
  for (int i = 0; i < 8; ++i) expected += "AB";
  expected += ">";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(Encode("\x01\xfe", FilterHexEncodeOpenNoEOD), "01FE");
}

TEST(ASCII85Decode, Cases) {
  const DecodeCase cases[] = {
      {"z~>", std::string(4, '\0'), false},
      {"9jqo^~>", "Man ", false},
      {"9jqo^ 9jqo^", "Man Man ", true},  // no end marker
      {"9j qo\n^BlbD-BleB1DJ+*+F(f,q~>", "Man is distinguished", false},
      {"9jqo^BlbD~>", "Man is ", false},  // partial group of 4 values gives 3 bytes
      {"9jz~>", "M", true},               // z inside a group ends the data
      {"9jqo^~x", "Man ", true},          // tilde not followed by '>'
      {"9jqo^\x01~>", "Man ", true},      // invalid byte
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    bool err = false;
    EXPECT_EQ(Decode(c.in, FilterASCII85DecodeOpen, &err, 4), c.out);
    EXPECT_EQ(err, c.error);
  }
}

TEST(ASCII85Encode, Cases) {
  // Three bytes make a short group of four characters; only a full group of four zero bytes
  // becomes z.
  EXPECT_EQ(Encode("abc", FilterASCII85EncodeOpen), "@:E^~>");
  EXPECT_EQ(Encode(std::string(8, '\0'), FilterASCII85EncodeOpen), "zz~>");
  EXPECT_EQ(Encode("", FilterASCII85EncodeOpen), "~>");
}

TEST(ASCII85, RoundTripsEveryLengthAndBreaksLines) {
  std::string data;
  for (int i = 0; i < 700; ++i) data.push_back((char)((i * 131 + i / 7) & 0xFF));
  // The lengths cover each remainder modulo 4, so full groups and every size of short last group
  // occur.
  for (size_t len : {0u, 1u, 2u, 3u, 4u, 5u, 63u, 64u, 65u, 700u}) {
    SCOPED_TRACE(len);
    std::string in = data.substr(0, len);
    std::string enc = Encode(in, FilterASCII85EncodeOpen);
    size_t line = 0;
    for (char c : enc) {
      line = c == '\n' ? 0 : line + 1;
      EXPECT_LE(line, 70u);
    }
    bool err = true;
    EXPECT_EQ(Decode(enc, FilterASCII85DecodeOpen, &err, 5), in);
    EXPECT_FALSE(err);
  }
}
