/*
 * Checks the MD5 routines against known digests, with messages of different lengths given whole or
 * in pieces. A context is started, fed any number of times and finished, which writes the digest
 * and wipes the context; it must be started again before further use. Digests are compared as
 * lowercase hex text, so a failure prints them in readable form. The last test skips the context
 * and runs the block step directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qs_md5.h"

namespace {

// Writes two digits per byte, high half first, so 0xd4 becomes "d4".
std::string Hex(const unsigned char *bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  return s;
}

std::string DigestOf(const void *bytes, size_t n) {
  QSMD5Context ctx;
  QSMD5Init(&ctx);
  QSMD5Update(&ctx, bytes, (QSUns32)n);
  unsigned char digest[QS_MD5_DIGEST_SIZE];
  QSMD5Final(digest, &ctx);
  return Hex(digest, sizeof digest);
}

// Bytes 0..n-1 of a fixed non-repeating pattern.
std::vector<unsigned char> Pattern(size_t n) {
  // The values run 3, 10, 17 and so on and take 256 bytes to come round, so four 64-byte blocks in
  // a row all differ and a swapped or repeated block would change the digest.
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = (unsigned char)((i * 7 + 3) & 0xFF);
  return v;
}

// Looks at the raw bytes of the whole struct, so a buffer or counter left behind is noticed as
// well as the state.
bool AllZero(const QSMD5Context &ctx) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(&ctx);
  for (size_t i = 0; i < sizeof ctx; ++i)
    if (p[i]) return false;
  return true;
}

}  // namespace

TEST(MD5, MatchesTestSuiteOfTheRfc) {
  struct Case {
    const char *message;
    const char *digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(DigestOf(c.message, std::strlen(c.message)), c.digest);
  }
}

// Lengths around the padding boundaries: 56 is where the length no longer
// fits in the last block.
TEST(MD5, PadsMessagesAroundBlockBoundaries) {
  // Padding adds one byte and an 8-byte length: 55 + 1 + 8 is exactly 64, while 56 needs a second
  // block. 119 and 120 repeat this step one block later.
  struct Case {
    size_t length;
    const char *digest;
  } cases[] = {
      {55, "52c0e574e1198de5fe3f8f11440dcb1b"},  {56, "46c9907fc908ee68b1e7b8e71286a518"},
      {57, "1c805dd236c35cab25fcb1bc73802c51"},  {63, "a62f6d59e837867693f042f5b8f5a236"},
      {64, "7160b8fb5e9e4023d549c3971fbaeead"},  {65, "70bd662e7aefbda85a0f7244167b7897"},
      {119, "e84905d4214f4d1ca56c2cdcc152b143"}, {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"},
      {128, "10b2da1a82f16d99a81a7203fe9f02cb"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<unsigned char> m = Pattern(c.length);
    EXPECT_EQ(DigestOf(m.data(), m.size()), c.digest);
  }
}

TEST(MD5, MillionBytesGiveTheKnownDigest) {
  // The size is exactly 15625 blocks, so the padding forms a block of its own.
  std::vector<unsigned char> m(1000000, 'a');
  EXPECT_EQ(DigestOf(m.data(), m.size()), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(MD5, PiecewiseUpdatesGiveTheSameDigestAsOneUpdate) {
  const std::vector<unsigned char> m = Pattern(1000);
  const std::string whole = DigestOf(m.data(), m.size());
  const std::vector<std::vector<size_t>> splits = {
      {1}, {55}, {56}, {63}, {64}, {65}, {1, 55, 56, 63, 64, 65}, {65, 64, 63, 56, 55, 1}, {3, 0, 200, 7},
  };
  for (const auto &pieces : splits) {
    SCOPED_TRACE(::testing::PrintToString(pieces));
    QSMD5Context ctx;
    QSMD5Init(&ctx);
    size_t pos = 0;
    for (size_t k = 0; pos < m.size(); ++k) {
      // The sizes are used in turn until the message runs out, and the last piece is cut to what
      // remains. Each list needs a size above 0, or the loop would not end.
      size_t n = std::min(pieces[k % pieces.size()], m.size() - pos);
      QSMD5Update(&ctx, m.data() + pos, (QSUns32)n);
      pos += n;
    }
    unsigned char digest[QS_MD5_DIGEST_SIZE];
    QSMD5Final(digest, &ctx);
    EXPECT_EQ(Hex(digest, sizeof digest), whole);
  }
}

TEST(MD5, EmptyUpdateChangesNothing) {
  QSMD5Context a, b;
  QSMD5Init(&a);
  QSMD5Update(&a, "abc", 3);
  // A bytewise copy takes any padding in the struct along, so memcmp can compare the two contexts
  // in full.
  std::memcpy(&b, &a, sizeof a);
  QSMD5Update(&a, "xyz", 0);
  // A null pointer counts as no data, even with a size of 5.
  QSMD5Update(&a, nullptr, 5);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(MD5, FinishingClearsTheContextInBothFamilies) {
  unsigned char d1[QS_MD5_DIGEST_SIZE], d2[QS_MD5_DIGEST_SIZE];
  QSMD5Context ctx;
  QSMD5Init(&ctx);
  QSMD5Update(&ctx, "message digest", 14);
  QSMD5Final(d1, &ctx);
  EXPECT_TRUE(AllZero(ctx));

  EXPECT_EQ(QSMD5Begin(&ctx), &ctx);
  QSMD5Add(&ctx, "message ", 8);
  QSMD5Add(&ctx, "digest", 6);
  // The two families take their arguments in opposite order: QSMD5Final wants the digest first,
  // QSMD5End the context.
  QSMD5End(&ctx, d2);
  EXPECT_TRUE(AllZero(ctx));
  EXPECT_EQ(Hex(d1, 16), Hex(d2, 16));
  EXPECT_EQ(Hex(d2, 16), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(MD5, TransformOfThePaddedEmptyBlockGivesTheEmptyDigest) {
  // For an empty message the block is the byte 0x80 followed by zeros, and the length field at its
  // end is zero too.
  unsigned char block[64] = {0x80};
  QSUns32 state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  QSMD5Transform(state, block);
  // State words are stored low byte first, so 0xd98c1dd4 is the "d41d8cd9" that opens the empty
  // digest, and state[3] holds its end.
  EXPECT_EQ(state[0], 0xd98c1dd4u);
  EXPECT_EQ(state[3], 0x7e42f8ecu);
}
