/*
 * Converts text between the document's two forms, marked Unicode and single-byte document
 * encoding, and the host's bytes, checking results against buffer sizes. Buffers are filled with
 * '#' beforehand, so a byte written past the expected end shows up. The returned length and the
 * bytes written are checked apart, because a cut conversion can report more than it stored.
 */
#include "model_test_util.h"

#include <memory>

using namespace modeltest;

namespace {

// Takes ints so that zero bytes and values above 0x7F can be listed; a string built from a plain
// literal would end at its first zero.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += (char)c;
  return s;
}

// The fake fonts' tables map document byte 0x80 to host 0x95.
class TextEncoding : public ModelTest {
  void SetUp() override {
    // The fakes go in before the base set-up and are dropped after the base tear-down, so the
    // calls made by either still find them.
    fakes_ = std::make_unique<FakeNeighbours>();
    ModelTest::SetUp();
  }
  void TearDown() override {
    ModelTest::TearDown();
    fakes_.reset();
  }
  std::unique_ptr<FakeNeighbours> fakes_;
};

struct ToHostCase {
  const char *what;
  std::string in;
  // 0 passes a null buffer and asks for the length alone.
  QSInt32 size;  // buffer size given
  QSInt32 result;
  std::string out;  // bytes written
  QSUns32 codePage;
};

TEST_F(TextEncoding, TextToHostConvertsBothEncodingsWithinTheBuffer) {
  // Two bytes "en" follow the escape unit 00 1B and are skipped with it, so the first case yields
  // just "A". In document encoding "Abcd" with size 2 stores "Ab" but answers 4, the full length.
  const ToHostCase cases[] = {
      {"language escape skipped", Bytes({0xFE, 0xFF, 0x00, 0x1B, 0x65, 0x6E, 0x00, 0x41}), 16, 1, "A", 1252},
      {"plain units", Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0xE9}), 16, 2, "A\xE9", 1252},
      {"odd last byte left out", Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00}), 16, 1, "A", 1252},
      {"marker only", Bytes({0xFE, 0xFF}), 16, 0, "", 1252},
      {"escape with nothing after", Bytes({0xFE, 0xFF, 0x00, 0x1B, 0x65, 0x6E}), 16, 0, "", 1252},
      {"length needed", Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42, 0x00, 0x43}), 0, 3, "", 1252},
      {"document encoding", "Ab\x80", 16, 3, "Ab\x95", 0},
      {"document encoding cut at size", "Abcd", 2, 4, "Ab", 0},
      {"unmapped byte becomes space", Bytes({'x', 0x01}), 16, 2, "x ", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    char buf[20];
    std::memset(buf, '#', sizeof buf);
    // A start value that no case expects, so a code page left unset is noticed.
    QSUns32 cp = 77;
    QSInt32 r = PDTextToHost(reinterpret_cast<const unsigned char *>(c.in.data()), (QSInt32)c.in.size(), &cp,
                             c.size ? buf : nullptr, c.size);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(cp, c.codePage);
    EXPECT_EQ(std::string(buf, c.out.size()), c.out);
    // Also shows that no ending zero is added after the text.
    EXPECT_EQ(buf[c.out.size()], '#');
  }
}

TEST_F(TextEncoding, UnicodeFromStrangersNeverWritesPastTheBuffer) {
  const std::string inputs[] = {
      Bytes({0xFE, 0xFF, 0xD8, 0x00}),                    // lone high surrogate
      Bytes({0xFE, 0xFF, 0xDC, 0x00, 0x00, 0x41}),        // lone low surrogate
      Bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00, 0x00}),  // a pair and an odd byte
      Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42, 0x00, 0x43, 0x00, 0x44}),
  };
  for (const auto &in : inputs)
    for (QSInt32 size = 1; size <= 4; ++size) {
      SCOPED_TRACE(size);
      char buf[8];
      std::memset(buf, '#', sizeof buf);
      QSInt32 r =
          PDTextToHost(reinterpret_cast<const unsigned char *>(in.data()), (QSInt32)in.size(), nullptr, buf, size);
      EXPECT_LE(r, size);
      for (QSInt32 i = size; i < (QSInt32)sizeof buf; ++i) EXPECT_EQ(buf[i], '#');
    }
}

TEST_F(TextEncoding, TextFromHostWritesMarkerUnitsAndEndWhenTheyFit) {
  unsigned char buf[16];
  std::memset(buf, '#', sizeof buf);
  // Two marker bytes and two units of two bytes make 6; the two zero bytes at the end are written
  // but not counted.
  EXPECT_EQ(PDTextFromHost(1252, "A\xE9", 2, buf, 16), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 8), Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0xE9, 0, 0}));
  EXPECT_EQ(PDTextFromHost(1252, "A\xE9", 2, nullptr, 0), 6);

  // Too small for the end marker: the units only.
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(PDTextFromHost(1252, "A", 1, buf, 4), 4);
  EXPECT_EQ(buf[4], '#');
  // Too small even for the marker.
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(PDTextFromHost(1252, "AB", 2, buf, 1), 0);
  EXPECT_EQ(buf[0], '#');
  std::memset(buf, '#', sizeof buf);
  // The whole text would take 8 bytes. Just the limit is checked here, not the answer.
  PDTextFromHost(1252, "ABC", 3, buf, 5);
  EXPECT_EQ(buf[5], '#');
}

TEST_F(TextEncoding, TextFromHostWithoutCodePageTranslatesBytes) {
  unsigned char buf[8];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(PDTextFromHost(0, "ab", 2, buf, 0), 2);
  EXPECT_EQ(buf[0], '#');
  EXPECT_EQ(PDTextFromHost(0, "a\x95", 2, buf, 8), 2);
  // Comparing three bytes takes in the ending zero, which is written here because there is room
  // for it.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 3), std::string("a\x80", 3));
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(PDTextFromHost(0, "abcd", 4, buf, 2), 4);
  EXPECT_EQ(buf[2], '#');
}

// Source and target are the same array. The loss is one-way: 0x01 and 0xFF become spaces and stay
// spaces on the way back, while 0x80 returns through 0x95.
TEST_F(TextEncoding, XlateTurnsBytesWithoutCounterpartIntoSpacesInPlace) {
  unsigned char text[] = {'O', 'k', 0x80, 0x01, 0xFF};
  PDXlateFromDocEncoding(text, text, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(text), 5), "Ok\x95  ");
  PDXlateToDocEncoding(text, text, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(text), 5), "Ok\x80  ");
}

TEST_F(TextEncoding, EncodingNameFollowsTheMarker) {
  EXPECT_STREQ(PDTextGetEncodingName(reinterpret_cast<const unsigned char *>("\xFE\xFF"), 2), "ucs");
  // One byte of the marker is not enough.
  EXPECT_STREQ(PDTextGetEncodingName(reinterpret_cast<const unsigned char *>("\xFE"), 1), "pdf");
  EXPECT_STREQ(PDTextGetEncodingName(reinterpret_cast<const unsigned char *>("ab"), 2), "pdf");
}

}  // namespace
