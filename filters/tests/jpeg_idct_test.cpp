// The 8 x 8 transforms against a direct double-precision evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "jpeg_codec_priv.h"

namespace {

// Feeds pseudo-random coefficients and a fixed sample pattern to the integer transforms and
// measures them against the cosine sums of the DCT definition. A separate test holds the fast
// inverse to the exact integer one, byte for byte. Seeds are fixed, so a failure can be repeated.
constexpr double kPi = 3.14159265358979323846;

// Scale factor of the zero frequency, applied once for each direction.
double C(int k) { return k == 0 ? std::sqrt(0.5) : 1.0; }

TEST(JpegTransforms, InverseIsWithinOneOfExact) {
  uint32_t seed = 99;
  auto rnd = [&] {
    seed = seed * 1664525u + 1013904223u;
    // Drops the low bits, which repeat quickly in a generator of this kind.
    return seed >> 8;
  };
  int worst = 0;
  for (int round = 0; round < 300; round++) {
    int32_t coef[64] = {};
    // A few coefficients of moderate size, as quantized data give.
    const int count = 1 + (int)(rnd() % 12);
    for (int i = 0; i < count; i++) coef[rnd() % 64] = (int32_t)(rnd() % 601) - 300;
    coef[0] = (int32_t)(rnd() % 1601) - 800;
    // The reference below still reads coef, so the transform works on a copy.
    int32_t copy[64];
    for (int i = 0; i < 64; i++) copy[i] = coef[i];
    uint8_t out[64];
    DCTInverseTransform(copy, out, 8);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        double s = 0;
        for (int v = 0; v < 8; v++)
          for (int u = 0; u < 8; u++)
            s += C(u) * C(v) * coef[v * 8 + u] * std::cos((2 * x + 1) * u * kPi / 16) *
                 std::cos((2 * y + 1) * v * kPi / 16);
        // Undoes the scaling and the level shift: a lone DC of 80 gives 0.5 x 80 / 4 + 128 = 138.
        double want = std::round(s / 4 + 128);
        want = want < 0 ? 0 : want > 255 ? 255 : want;
        worst = std::max(worst, std::abs((int)out[y * 8 + x] - (int)want));
      }
  }
  EXPECT_LE(worst, 1);
}

// The fast paths (DC only, 32-bit vector lanes) give the 64-bit transform's
// samples exactly, also for coefficients near and past the range the
// vector path takes, up to the decoder's clamp of 2^22.
TEST(JpegTransforms, FastInverseEqualsExactInverse) {
  uint32_t seed = 7;
  auto rnd = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  const int32_t limits[] = {1, 300, 2000, 16383, 16384, 20000, 1 << 18, 1 << 22};
  for (int32_t limit : limits) {
    SCOPED_TRACE(limit);
    for (int round = 0; round < 400; round++) {
      int32_t coef[64] = {};
      // Every fourth round leaves only the DC set, to reach that fast path.
      const int count = round % 4 == 0 ? 0 : 1 + (int)(rnd() % 64);
      for (int i = 0; i < count; i++) coef[rnd() % 64] = (int32_t)(rnd() % (2 * (uint32_t)limit + 1)) - limit;
      coef[0] = (int32_t)(rnd() % (2 * (uint32_t)limit + 1)) - limit;
      uint8_t want[64], got[8 * 11];
      DCTInverseTransformExact(coef, want, 8);
      memset(got, 0xA5, sizeof got);
      DCTInverseTransform(coef, got, 11);
      for (int y = 0; y < 8; y++) {
        ASSERT_EQ(0, memcmp(want + 8 * y, got + 11 * y, 8)) << "round " << round << " line " << y;
        for (int x = 8; x < 11 && y < 7; x++) ASSERT_EQ(got[11 * y + x], 0xA5);  // nothing past the block
      }
    }
  }
}

TEST(JpegTransforms, ForwardGivesCoefficientsWithEightFractionBits) {
  uint8_t block[64];
  for (int i = 0; i < 64; i++) block[i] = (uint8_t)((i * 37 + (i / 8) * 11) % 256);
  int32_t raw[64];
  DCTForwardTransform(block, 8, raw);
  double worst = 0;
  for (int v = 0; v < 8; v++)
    for (int u = 0; u < 8; u++) {
      double s = 0;
      for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
          s += (block[y * 8 + x] - 128.0) * std::cos((2 * x + 1) * u * kPi / 16) * std::cos((2 * y + 1) * v * kPi / 16);
      const double want = C(u) * C(v) * s / 4;
      const int pos = v * 8 + u;
      // The raw output needs a scale for its position. Adding 1 << 15 rounds the 16-bit shift, and
      // 256 removes the fraction bits, so 384 stands for 1.5. The product is formed in 64 bits to
      // avoid overflow.
      const double got = (((int64_t)raw[pos] * DCTForwardScale(pos) + (1 << 15)) >> 16) / 256.0;
      worst = std::max(worst, std::fabs(got - want));
    }
  EXPECT_LT(worst, 0.5);
}

}  // namespace
