// The 8 x 8 transforms of the JPEG codec. The forward transform is the
// scaled (AAN) factorization whose scale factors travel in the encoder's
// quantization step; the inverse is the accurate LLM factorization, which
// keeps our samples within a step of other careful decoders.
#include "jpeg_codec_priv.h"

#include <math.h>
#include <string.h>

namespace {

constexpr int kConstBits = 14;

constexpr int32_t kC0_707 = 11585;  // 0.70711
constexpr int32_t kC0_383 = 6270;   // 0.38268
constexpr int32_t kC0_541 = 8867;   // 0.54120
constexpr int32_t kC1_307 = 21407;  // 1.30656

inline int32_t Mul(int32_t x, int32_t c) { return (int32_t)(((int64_t)x * c) >> kConstBits); }

constexpr double kPi = 3.14159265358979323846;

double AanScale(int k) { return k == 0 ? 1.0 : sqrt(2.0) * cos(k * kPi / 16.0); }

// Inverse: the Loeffler-Ligtenberg-Moschytz factorization in 64-bit fixed
// point, so damaged coefficients cannot overflow it.
constexpr int kIdctBits = 13;
constexpr int kIdctPass1Bits = 2;

constexpr int64_t kF0_298 = 2446, kF0_390 = 3196, kF0_541 = 4433, kF0_765 = 6270;
constexpr int64_t kF0_899 = 7373, kF1_175 = 9633, kF1_501 = 12299, kF1_847 = 15137;
constexpr int64_t kF1_961 = 16069, kF2_053 = 16819, kF2_562 = 20995, kF3_072 = 25172;

// x * 2^n, written as a product so that negative values stay defined.
inline int64_t Scaled(int64_t x, int n) { return x * ((int64_t)1 << n); }

// One 1-D pass over d[0], d[step], ...; results before their final shift.
// V is int64_t for the exact transform, or four 32-bit vector lanes.
template <class V>
inline void Inverse1D(const V *d, int step, V out[8]) {
  V z2 = d[2 * step], z3 = d[6 * step];
  V z1 = (z2 + z3) * kF0_541;
  V tmp2 = z1 - z3 * kF1_847;
  V tmp3 = z1 + z2 * kF0_765;
  V tmp0 = Scaled(d[0] + d[4 * step], kIdctBits);
  V tmp1 = Scaled(d[0] - d[4 * step], kIdctBits);
  const V tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
  const V tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;

  tmp0 = d[7 * step];
  tmp1 = d[5 * step];
  tmp2 = d[3 * step];
  tmp3 = d[step];
  z1 = tmp0 + tmp3;
  z2 = tmp1 + tmp2;
  z3 = tmp0 + tmp2;
  V z4 = tmp1 + tmp3;
  const V z5 = (z3 + z4) * kF1_175;
  tmp0 = tmp0 * kF0_298;
  tmp1 = tmp1 * kF2_053;
  tmp2 = tmp2 * kF3_072;
  tmp3 = tmp3 * kF1_501;
  z1 = z1 * -kF0_899;
  z2 = z2 * -kF2_562;
  z3 = z3 * -kF1_961 + z5;
  z4 = z4 * -kF0_390 + z5;
  tmp0 = tmp0 + (z1 + z3);
  tmp1 = tmp1 + (z2 + z4);
  tmp2 = tmp2 + (z2 + z3);
  tmp3 = tmp3 + (z1 + z4);

  out[0] = tmp10 + tmp3;
  out[7] = tmp10 - tmp3;
  out[1] = tmp11 + tmp2;
  out[6] = tmp11 - tmp2;
  out[2] = tmp12 + tmp1;
  out[5] = tmp12 - tmp1;
  out[3] = tmp13 + tmp0;
  out[4] = tmp13 - tmp0;
}

constexpr int kIdctFinalShift = kIdctBits + kIdctPass1Bits + 3;

inline int64_t Descale(int64_t x, int n) { return (x + ((int64_t)1 << (n - 1))) >> n; }

// A sample from a final result: shifted, level-shifted, clamped to 0..255.
inline uint8_t Sample(int64_t v) {
  const int64_t x = Descale(v, kIdctFinalShift) + 128;
  return (uint8_t)(x < 0 ? 0 : x > 255 ? 255 : x);
}

}  // namespace

void DCTMakeDequantTable(const int32_t quantZigzag[64], int32_t dequant[64]) {
  for (int k = 0; k < 64; k++) dequant[kDCTNaturalOrder[k]] = quantZigzag[k];
}

void DCTInverseTransformExact(const int32_t coef[64], uint8_t *out, QSInt32 stride) {
  int64_t in[64];
  for (int k = 0; k < 64; k++) in[k] = coef[k];
  int64_t work[64];
  int64_t v[8];
  for (int c = 0; c < 8; c++) {
    const int64_t *d = in + c;
    // A column with only a DC term needs no butterflies.
    if ((d[8] | d[16] | d[24] | d[32] | d[40] | d[48] | d[56]) == 0) {
      for (int r = 0; r < 8; r++) work[r * 8 + c] = Scaled(d[0], kIdctPass1Bits);
      continue;
    }
    Inverse1D(d, 8, v);
    for (int r = 0; r < 8; r++) work[r * 8 + c] = Descale(v[r], kIdctBits - kIdctPass1Bits);
  }
  for (int r = 0; r < 8; r++) {
    Inverse1D(work + r * 8, 1, v);
    uint8_t *o = out + r * stride;
    for (int c = 0; c < 8; c++) o[c] = Sample(v[c]);
  }
}

#if QS_JPEG_SSE2
namespace {

// Four 32-bit lanes for Inverse1D; while no value leaves 32 bits they give
// exactly the 64-bit results.
struct V4 {
  __m128i v;
};
inline V4 operator+(V4 a, V4 b) { return {_mm_add_epi32(a.v, b.v)}; }
inline V4 operator-(V4 a, V4 b) { return {_mm_sub_epi32(a.v, b.v)}; }
inline V4 operator*(V4 a, int64_t c) {
  // Low halves of the 64-bit products, lanes 0 and 2 then 1 and 3.
  const __m128i k = _mm_set1_epi32((int32_t)c);
  const __m128i even = _mm_mul_epu32(a.v, k);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a.v, 32), k);
  return {_mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                             _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)))};
}
inline V4 Scaled(V4 a, int n) { return {_mm_slli_epi32(a.v, n)}; }
inline V4 DescaleV(V4 a, int n) { return {_mm_srai_epi32(_mm_add_epi32(a.v, _mm_set1_epi32(1 << (n - 1))), n)}; }

inline void Transpose4(V4 &a, V4 &b, V4 &c, V4 &d) {
  const __m128i t0 = _mm_unpacklo_epi32(a.v, b.v), t1 = _mm_unpacklo_epi32(c.v, d.v);
  const __m128i t2 = _mm_unpackhi_epi32(a.v, b.v), t3 = _mm_unpackhi_epi32(c.v, d.v);
  a.v = _mm_unpacklo_epi64(t0, t1);
  b.v = _mm_unpackhi_epi64(t0, t1);
  c.v = _mm_unpacklo_epi64(t2, t3);
  d.v = _mm_unpackhi_epi64(t2, t3);
}

// Bits set outside the low 15 when a lane lies outside -2^14 .. 2^14 - 1.
inline __m128i OutOfRange(__m128i acc, V4 x) { return _mm_or_si128(acc, _mm_add_epi32(x.v, _mm_set1_epi32(1 << 14))); }

inline bool AnyOutOfRange(__m128i acc) {
  return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(acc, _mm_set1_epi32(~0x7FFF)), _mm_setzero_si128())) != 0xFFFF;
}

// Answers false (writing nothing) when a value could leave 32 bits: the
// coefficients and the first pass's results must lie within +-2^14, which
// keeps every sum of either pass below 2^31.
bool InverseTransformSse2(const int32_t coef[64], uint8_t *out, QSInt32 stride) {
  // work[h][r]: row r, columns 4h .. 4h + 3.
  V4 work[2][8];
  __m128i range = _mm_setzero_si128();
  for (int h = 0; h < 2; h++) {
    V4 d[8];
    for (int r = 0; r < 8; r++) {
      d[r].v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coef + r * 8 + h * 4));
      range = OutOfRange(range, d[r]);
    }
    Inverse1D(d, 1, work[h]);
  }
  if (AnyOutOfRange(range)) return false;
  for (int h = 0; h < 2; h++)
    for (int r = 0; r < 8; r++) {
      work[h][r] = DescaleV(work[h][r], kIdctBits - kIdctPass1Bits);
      range = OutOfRange(range, work[h][r]);
    }
  if (AnyOutOfRange(range)) return false;
  // Columns as lanes -> rows as lanes: t[c] holds column c of rows 4g .. 4g + 3
  // in t[g][c].
  V4 t[2][8];
  for (int g = 0; g < 2; g++)
    for (int h = 0; h < 2; h++) {
      V4 a = work[h][4 * g], b = work[h][4 * g + 1], c = work[h][4 * g + 2], d = work[h][4 * g + 3];
      Transpose4(a, b, c, d);
      t[g][4 * h] = a;
      t[g][4 * h + 1] = b;
      t[g][4 * h + 2] = c;
      t[g][4 * h + 3] = d;
    }
  const __m128i level = _mm_set1_epi32(128);
  for (int g = 0; g < 2; g++) {
    V4 o[8];
    Inverse1D(t[g], 1, o);
    for (int c = 0; c < 8; c++) o[c].v = _mm_add_epi32(DescaleV(o[c], kIdctFinalShift).v, level);
    Transpose4(o[0], o[1], o[2], o[3]);
    Transpose4(o[4], o[5], o[6], o[7]);
    for (int i = 0; i < 4; i++) {
      const __m128i words = _mm_packs_epi32(o[i].v, o[4 + i].v);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(out + (4 * g + i) * stride), _mm_packus_epi16(words, words));
    }
  }
  return true;
}

}  // namespace
#endif

void DCTInverseTransformBlock(int32_t coef[64], uint8_t *out, QSInt32 stride, QSInt32 lastZigzag) {
  if (lastZigzag == 0) {
    // Only a DC term: every sample is the same.
    const uint8_t v = Sample(Scaled(coef[0], kIdctBits + kIdctPass1Bits));
    uint64_t row;
    memset(&row, v, sizeof row);
    for (int r = 0; r < 8; r++) memcpy(out + r * stride, &row, sizeof row);
    return;
  }
#if QS_JPEG_SSE2
  if (InverseTransformSse2(coef, out, stride)) return;
#endif
  DCTInverseTransformExact(coef, out, stride);
}

void DCTInverseTransform(int32_t coef[64], uint8_t *out, QSInt32 stride) {
  int32_t ac = 0;
  for (int k = 1; k < 64; k++) ac |= coef[k];
  DCTInverseTransformBlock(coef, out, stride, ac ? 63 : 0);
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
