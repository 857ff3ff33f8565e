// The 8 x 8 transforms of the JPEG codec. The forward transform is the
// scaled (AAN) factorization whose scale factors travel in the encoder's
// quantization step; the inverse is the accurate LLM factorization, which
// keeps our samples within a step of other careful decoders.
#include "jpeg_codec.h"

#include <math.h>

namespace {

constexpr int kConstBits = 14;

constexpr int32_t kC0_707 = 11585;  // 0.70711
constexpr int32_t kC0_383 = 6270;   // 0.38268
constexpr int32_t kC0_541 = 8867;   // 0.54120
constexpr int32_t kC1_307 = 21407;  // 1.30656

inline int32_t Mul(int32_t x, int32_t c) {
  return (int32_t)(((int64_t)x * c) >> kConstBits);
}

constexpr double kPi = 3.14159265358979323846;

double AanScale(int k) { return k == 0 ? 1.0 : sqrt(2.0) * cos(k * kPi / 16.0); }

// Inverse: the Loeffler-Ligtenberg-Moschytz factorization in 64-bit fixed
// point, so damaged coefficients cannot overflow it.
constexpr int kIdctBits = 13;
constexpr int kIdctPass1Bits = 2;

constexpr int64_t kF0_298 = 2446, kF0_390 = 3196, kF0_541 = 4433, kF0_765 = 6270;
constexpr int64_t kF0_899 = 7373, kF1_175 = 9633, kF1_501 = 12299, kF1_847 = 15137;
constexpr int64_t kF1_961 = 16069, kF2_053 = 16819, kF2_562 = 20995, kF3_072 = 25172;

// One 1-D pass over d[0], d[step], ...; results before their final shift.
inline void Inverse1D(const int64_t *d, int step, int64_t out[8]) {
  int64_t z2 = d[2 * step], z3 = d[6 * step];
  int64_t z1 = (z2 + z3) * kF0_541;
  int64_t tmp2 = z1 - z3 * kF1_847;
  int64_t tmp3 = z1 + z2 * kF0_765;
  int64_t tmp0 = (d[0] + d[4 * step]) * (1 << kIdctBits);
  int64_t tmp1 = (d[0] - d[4 * step]) * (1 << kIdctBits);
  const int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
  const int64_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;

  tmp0 = d[7 * step];
  tmp1 = d[5 * step];
  tmp2 = d[3 * step];
  tmp3 = d[step];
  z1 = tmp0 + tmp3;
  z2 = tmp1 + tmp2;
  z3 = tmp0 + tmp2;
  int64_t z4 = tmp1 + tmp3;
  const int64_t z5 = (z3 + z4) * kF1_175;
  tmp0 *= kF0_298;
  tmp1 *= kF2_053;
  tmp2 *= kF3_072;
  tmp3 *= kF1_501;
  z1 *= -kF0_899;
  z2 *= -kF2_562;
  z3 = z3 * -kF1_961 + z5;
  z4 = z4 * -kF0_390 + z5;
  tmp0 += z1 + z3;
  tmp1 += z2 + z4;
  tmp2 += z2 + z3;
  tmp3 += z1 + z4;

  out[0] = tmp10 + tmp3;
  out[7] = tmp10 - tmp3;
  out[1] = tmp11 + tmp2;
  out[6] = tmp11 - tmp2;
  out[2] = tmp12 + tmp1;
  out[5] = tmp12 - tmp1;
  out[3] = tmp13 + tmp0;
  out[4] = tmp13 - tmp0;
}

inline int64_t Descale(int64_t x, int n) { return (x + ((int64_t)1 << (n - 1))) >> n; }


}  // namespace

void DCTMakeDequantTable(const int32_t quantZigzag[64], int32_t dequant[64]) {
  for (int k = 0; k < 64; k++) dequant[kDCTNaturalOrder[k]] = quantZigzag[k];
}

void DCTInverseTransform(int32_t coef[64], uint8_t *out, QSInt32 stride) {
  int64_t in[64];
  for (int k = 0; k < 64; k++) in[k] = coef[k];
  int64_t work[64];
  int64_t v[8];
  for (int c = 0; c < 8; c++) {
    const int64_t *d = in + c;
    // A column with only a DC term needs no butterflies.
    if ((d[8] | d[16] | d[24] | d[32] | d[40] | d[48] | d[56]) == 0) {
      for (int r = 0; r < 8; r++) work[r * 8 + c] = d[0] * (1 << kIdctPass1Bits);
      continue;
    }
    Inverse1D(d, 8, v);
    for (int r = 0; r < 8; r++) work[r * 8 + c] = Descale(v[r], kIdctBits - kIdctPass1Bits);
  }
  constexpr int finalShift = kIdctBits + kIdctPass1Bits + 3;
  for (int r = 0; r < 8; r++) {
    Inverse1D(work + r * 8, 1, v);
    uint8_t *o = out + r * stride;
    for (int c = 0; c < 8; c++) {
      const int64_t x = Descale(v[c], finalShift) + 128;
      o[c] = (uint8_t)(x < 0 ? 0 : x > 255 ? 255 : x);
    }
  }
}

void DCTForwardTransform(const uint8_t *in, QSInt32 stride, int32_t coef[64]) {
  int32_t d[64];
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++) d[r * 8 + c] = ((int32_t)in[r * stride + c] - 128) * 16;
  for (int pass = 0; pass < 2; pass++) {
    const int step = pass == 0 ? 1 : 8;
    const int next = pass == 0 ? 8 : 1;
    for (int i = 0; i < 8; i++) {
      int32_t *p = d + i * next;
      int32_t tmp0 = p[0] + p[7 * step], tmp7 = p[0] - p[7 * step];
      int32_t tmp1 = p[step] + p[6 * step], tmp6 = p[step] - p[6 * step];
      int32_t tmp2 = p[2 * step] + p[5 * step], tmp5 = p[2 * step] - p[5 * step];
      int32_t tmp3 = p[3 * step] + p[4 * step], tmp4 = p[3 * step] - p[4 * step];

      int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
      int32_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
      p[0] = tmp10 + tmp11;
      p[4 * step] = tmp10 - tmp11;
      int32_t z1 = Mul(tmp12 + tmp13, kC0_707);
      p[2 * step] = tmp13 + z1;
      p[6 * step] = tmp13 - z1;

      tmp10 = tmp4 + tmp5;
      tmp11 = tmp5 + tmp6;
      tmp12 = tmp6 + tmp7;
      int32_t z5 = Mul(tmp10 - tmp12, kC0_383);
      int32_t z2 = Mul(tmp10, kC0_541) + z5;
      int32_t z4 = Mul(tmp12, kC1_307) + z5;
      int32_t z3 = Mul(tmp11, kC0_707);
      int32_t z11 = tmp7 + z3, z13 = tmp7 - z3;
      p[5 * step] = z13 + z2;
      p[3 * step] = z13 - z2;
      p[step] = z11 + z4;
      p[7 * step] = z11 - z4;
    }
  }
  for (int k = 0; k < 64; k++) coef[k] = d[k];
}

int32_t DCTForwardScale(QSInt32 naturalPos) {
  // Results carry 16 x 8 x aan(u) aan(v); this turns them into coefficients
  // with 8 fraction bits after a shift by 16.
  const double s = 2.0 / (AanScale(naturalPos >> 3) * AanScale(naturalPos & 7));
  return (int32_t)lround(s * 65536.0);
}
