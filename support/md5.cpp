// MD5 message digest (RFC 1321).
#include "qs_md5.h"

#include <cstring>

#include "qs_text.h"

namespace {

// n must lie between 1 and 31, as a shift by 32 is undefined; the steps below use 4 to 23.
inline QSUns32 RotateLeft(QSUns32 x, int n) { return (x << n) | (x >> (32 - n)); }

// Picks bit by bit: y where x has a 1, z where it has a 0. G does the same with z as the selector,
// choosing x or y.
inline QSUns32 F(QSUns32 x, QSUns32 y, QSUns32 z) { return (x & y) | (~x & z); }
inline QSUns32 G(QSUns32 x, QSUns32 y, QSUns32 z) { return (x & z) | (y & ~z); }
inline QSUns32 H(QSUns32 x, QSUns32 y, QSUns32 z) { return x ^ y ^ z; }
inline QSUns32 I(QSUns32 x, QSUns32 y, QSUns32 z) { return y ^ (x | ~z); }

// Only the first argument is assigned. The calls rotate the four names instead of moving values
// between variables, and each step uses the result of the one before, so their order is fixed.
// Sums wrap modulo 2^32, as the digest requires.
#define QS_MD5_STEP(f, a, b, c, d, x, s, ac) (a) = RotateLeft((a) + f((b), (c), (d)) + (x) + (QSUns32)(ac), (s)) + (b)

// Writes the low byte first whatever the machine's byte order: 0x67452301 comes out as 01 23 45
// 67.
void EncodeWords(unsigned char *out, const QSUns32 *in, int count) {
  for (int i = 0; i < count; ++i) {
    out[4 * i] = (unsigned char)(in[i] & 0xFF);
    out[4 * i + 1] = (unsigned char)((in[i] >> 8) & 0xFF);
    out[4 * i + 2] = (unsigned char)((in[i] >> 16) & 0xFF);
    out[4 * i + 3] = (unsigned char)((in[i] >> 24) & 0xFF);
  }
}

// The bytes after 0x80 are zero. The longest padding is 64 bytes, when 56 bytes are pending, so
// this array covers every case.
const unsigned char kPadding[64] = {0x80};

static_assert(sizeof(QSMD5Context) == 88, "state, count and buffer without padding");

}  // namespace

extern "C" void QSMD5Transform(QSUns32 state[4], const unsigned char block[64]) {
  QSUns32 a = state[0], b = state[1], c = state[2], d = state[3];
  QSUns32 x[16];
  for (int i = 0; i < 16; ++i) {
    // Words are put together from single bytes, low byte first, so the block needs no alignment;
    // QSMD5Update passes pointers straight into the caller's data.
    x[i] = (QSUns32)block[4 * i] | ((QSUns32)block[4 * i + 1] << 8) | ((QSUns32)block[4 * i + 2] << 16) |
           ((QSUns32)block[4 * i + 3] << 24);
  }

  // Round 1
  QS_MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
  // This round takes the words in order, 0 to 15.
  QS_MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
  QS_MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
  QS_MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
  QS_MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
  QS_MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
  QS_MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
  QS_MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
  QS_MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
  QS_MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
  QS_MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
  QS_MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
  QS_MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
  QS_MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
  QS_MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
  QS_MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);

  // Round 2
  QS_MD5_STEP(G, a, b, c, d, x[1], 5, 0xf61e2562);
  // Here the word index goes up by 5 modulo 16: 1, 6, 11, 0 and so on.
  QS_MD5_STEP(G, d, a, b, c, x[6], 9, 0xc040b340);
  QS_MD5_STEP(G, c, d, a, b, x[11], 14, 0x265e5a51);
  QS_MD5_STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
  QS_MD5_STEP(G, a, b, c, d, x[5], 5, 0xd62f105d);
  QS_MD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453);
  QS_MD5_STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681);
  QS_MD5_STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
  QS_MD5_STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6);
  QS_MD5_STEP(G, d, a, b, c, x[14], 9, 0xc33707d6);
  QS_MD5_STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87);
  QS_MD5_STEP(G, b, c, d, a, x[8], 20, 0x455a14ed);
  QS_MD5_STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905);
  QS_MD5_STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
  QS_MD5_STEP(G, c, d, a, b, x[7], 14, 0x676f02d9);
  QS_MD5_STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

  // Round 3
  QS_MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
  // Here the word index goes up by 3 modulo 16: 5, 8, 11, 14, 1 and so on.
  QS_MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
  QS_MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
  QS_MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
  QS_MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
  QS_MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
  QS_MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
  QS_MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
  QS_MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
  QS_MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
  QS_MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
  QS_MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
  QS_MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
  QS_MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
  QS_MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
  QS_MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);

  // Round 4
  QS_MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
  // Here the word index goes up by 7 modulo 16: 0, 7, 14, 5 and so on.
  QS_MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
  QS_MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
  QS_MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
  QS_MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
  QS_MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
  QS_MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
  QS_MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
  QS_MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
  QS_MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
  QS_MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
  QS_MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
  QS_MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
  QS_MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
  QS_MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
  QS_MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

  // The state from before the block is added to the result, which chains each block to all earlier
  // ones.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;

  // No message bytes stay behind on the stack.
  QSMemSecureClear(x, sizeof x);
}

#undef QS_MD5_STEP

// Must run before the first update of every digest. The buffer is left as it is, since bitCount
// tells how much of it is valid.
extern "C" QSMD5Context *QSMD5Init(QSMD5Context *context) {
  if (!context) return context;
  context->bitCount[0] = context->bitCount[1] = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  return context;
}

extern "C" void QSMD5Update(QSMD5Context *context, const void *bytes, QSUns32 length) {
  if (!context || !bytes || length == 0) return;
  const unsigned char *input = static_cast<const unsigned char *>(bytes);
  // Bits divided by 8 give bytes, and the low six bits of that are the number of bytes waiting in
  // the buffer.
  QSUns32 index = (context->bitCount[0] >> 3) & 0x3F;

  QSUns32 low = context->bitCount[0] + (length << 3);
  // An unsigned sum smaller than one of its parts has wrapped, so 1 carries into the high word.
  // The top three bits that length << 3 drops are added two lines on: a length of 0x20000000 adds
  // 0 to the low word and 1 to the high one.
  if (low < context->bitCount[0]) context->bitCount[1] += 1;
  context->bitCount[0] = low;
  context->bitCount[1] += length >> 29;

  // With 60 bytes waiting and 10 given, 4 complete the block and the last 6 go to the start of the
  // buffer.
  QSUns32 partLength = 64 - index;
  QSUns32 i = 0;
  if (length >= partLength) {
    std::memcpy(&context->buffer[index], input, partLength);
    QSMD5Transform(context->state, context->buffer);
    // Comparing length - i avoids the overflow that i + 64 could have near the top of the 32-bit
    // range.
    for (i = partLength; length - i >= 64; i += 64) QSMD5Transform(context->state, &input[i]);
    index = 0;
  }
  if (length > i) std::memcpy(&context->buffer[index], &input[i], length - i);
}

extern "C" void QSMD5Final(unsigned char digest[QS_MD5_DIGEST_SIZE], QSMD5Context *context) {
  if (!context) return;
  unsigned char bits[8];
  // The count must be saved before padding, because the updates below add the padding to bitCount
  // as well.
  EncodeWords(bits, context->bitCount, 2);

  QSUns32 index = (context->bitCount[0] >> 3) & 0x3F;
  // Padding runs to byte 56 of a block and leaves 8 bytes for the count. With 3 bytes pending it
  // is 53 long; with 60 pending the count no longer fits, so 60 bytes lead into one more block.
  QSUns32 padLength = (index < 56) ? (56 - index) : (120 - index);
  QSMD5Update(context, kPadding, padLength);
  QSMD5Update(context, bits, 8);

  if (digest) EncodeWords(digest, context->state, 4);
  // This happens even when digest is null. A zeroed state is not the starting state, so the
  // context needs QSMD5Init before it is used again.
  QSMemSecureClear(context, sizeof *context);
}

extern "C" QSMD5Context *QSMD5Begin(QSMD5Context *context) { return QSMD5Init(context); }

extern "C" void QSMD5Add(QSMD5Context *context, const void *bytes, QSUns32 length) {
  QSMD5Update(context, bytes, length);
}

extern "C" void QSMD5End(QSMD5Context *context, unsigned char digest[QS_MD5_DIGEST_SIZE]) {
  QSMD5Final(digest, context);
}
