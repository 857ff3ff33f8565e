/*
 * Checks the font server's number formats, matrices and small containers against values worked out
 * by hand. Most tests walk a table of cases and name the current row with SCOPED_TRACE, so a
 * failure tells which row broke. The character transform tests lean on shared state:
 * FSTransformSetup installs the current transform that the later point, length and inverse calls
 * read, so the setup has to come first. The last test builds a font data object field by field,
 * runs the design and blending calls on it and releases it at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/fs_pfloat_priv.h"
#include "parser/fs_fontdata_priv.h"
#include "core/fs_stores_priv.h"
#include "fs_test_util.h"
#include "core/fs_frac_priv.h"
#include "core/fs_transform_priv.h"
#include "qs_mem.h"

namespace {

// The ends of the signed 32-bit range, which the saturating routines return when a result does not
// fit.
constexpr QSInt32 kMax = 0x7FFFFFFF;
constexpr QSInt32 kMin = (QSInt32)0x80000000;
// 1.0 in 16.16. The 2.30 values below are written with FSFracOne instead.
constexpr QSFixed kOne = 0x10000;

// A 16.16 value times a 2.30 one stays 16.16, so 3.0 times a half is 0x18000. In 2.30, kMin is
// -2.0 and its square 4.0 does not fit, hence kMax. Halves round away from zero in both
// directions.
TEST(FracArithmetic, RoundsAndSaturates) {
  // In a division by zero the sign of the numerator picks the end of the range, and 0/0 counts as
  // positive. FSFracDiv rounds to nearest: 2/3 is 715827882.67 and gives 715827883. The quotient
  // -2/1 is exactly kMin, so it is in range and not a saturated value.
  struct Case {
    const char *what;
    QSInt32 got, expected;
  } cases[] = {
      {"mulround 0.5 * 0.5", FSFixedMulRound(0x8000, 0x8000), 0x4000},
      {"mulround -1.5 * 1.0", FSFixedMulRound(-0x18000, kOne), -0x18000},
      {"mulround 32768 * 2", FSFixedMulRound(0x7FFFFFFF, 0x20000), kMax},
      {"mulround -32768 * 2", FSFixedMulRound(kMin, 0x20000), kMin},
      {"mulround half rounds away", FSFixedMulRound(1, 0x8000), 1},
      {"mulround negative half", FSFixedMulRound(-1, 0x8000), -1},
      {"fracmul 1 * 1", FSFracMul(FSFracOne, FSFracOne), FSFracOne},
      {"fracmul fixed by frac", FSFracMul(3 * kOne, FSFracOne / 2), 0x18000},
      {"fracmul -2 * -2", FSFracMul(kMin, kMin), kMax},
      {"fracdiv 1/2", FSFracDiv(1, 2), FSFracOne / 2},
      {"fracdiv 0/0", FSFracDiv(0, 0), kMax},
      {"fracdiv -1/0", FSFracDiv(-1, 0), kMin},
      {"fracdiv 2/1", FSFracDiv(2, 1), kMax},
      {"fracdiv -1/3", FSFracDiv(-1, 3), -357913941},
      {"fracdiv 2/3", FSFracDiv(2, 3), 715827883},
      {"quotient 1/3", FSFracQuotient(1, 3), 357913941},
      {"quotient -5/2", FSFracQuotient(-5, 2), kMin},
      {"quotient 2/1", FSFracQuotient(2, 1), kMax},
      {"quotient -2/1", FSFracQuotient(-2, 1), kMin + 0},
      {"sqrt 0.25", FSFracSqrt(FSFracOne / 4), FSFracOne / 2},
      {"sqrt 1", FSFracSqrt(FSFracOne), FSFracOne},
      {"sqrt 0", FSFracSqrt(0), 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.expected);
  }
}

// The conversion cuts toward zero: -0.00001 is -0.66 of a 16.16 unit and gives 0, where rounding
// would give -1. Values from 32768 upward pin to kMax, while -32768 is exactly kMin.
TEST(FracArithmetic, FloatConversions) {
  struct Case {
    float f;
    QSFixed expected;
  } cases[] = {{32767.5f, 0x7FFF8000}, {-0.00001f, 0},     {32768.0f, kMax}, {-32768.0f, kMin},
               {1.5f, 0x18000},        {-1.75f, -0x1C000}, {1e10f, kMax},    {-1e10f, kMin}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.f);
    EXPECT_EQ(FSFloatToFixed(&c.f), c.expected);
  }
  float f = 0;
  FSFixedToFloat(-0x28000, &f);
  EXPECT_EQ(f, -2.5f);
}

// A matrix is a, b, c, d, tx, ty with x' = a x + c y + tx and y' = b x + d y + ty. With a = 0 the
// elimination cannot divide by its first entry and has to pivot. The singular rows have the
// determinant 1 * 4 - 2 * 2 = 0.
TEST(MatrixInverse, PivotsAndFails) {
  struct Case {
    const char *what;
    QSFixed in[6];
    int ok;
    QSFixed out[6];
  } cases[] = {
      {"identity", {kOne, 0, 0, kOne, 0, 0}, 1, {kOne, 0, 0, kOne, 0, 0}},
      {"swap takes the pivot path", {0, kOne, kOne, 0, 0, 0}, 1, {0, kOne, kOne, 0, 0, 0}},
      {"scale 2 with translation",
       {2 * kOne, 0, 0, 2 * kOne, 10 * kOne, 20 * kOne},
       1,
       {kOne / 2, 0, 0, kOne / 2, -5 * kOne, -10 * kOne}},
      {"rotation 90", {0, kOne, -kOne, 0, 0, 0}, 1, {0, -kOne, kOne, 0, 0, 0}},
      {"a = c = 0", {0, kOne, 0, kOne, 0, 0}, 0, {}},
      {"singular rows", {kOne, 2 * kOne, 2 * kOne, 4 * kOne, 0, 0}, 0, {}},
      {"zero", {0, 0, 0, 0, 0, 0}, 0, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    QSFixed out[6] = {};
    ASSERT_EQ(FSMatrixInvert(c.in, out), c.ok);
    // What a failed inversion leaves in out is not specified here, so only the return value
    // counts.
    if (!c.ok) continue;
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], c.out[i], 1) << i;
  }
}

TEST(MatrixInverse, GeneralMatrixTimesItsInverseIsTheIdentity) {
  const QSFixed m[6] = {0x18000, 0x4000, -0x8000, 0x20000, 0x30000, -0x10000};
  QSFixed inv[6];
  ASSERT_EQ(FSMatrixInvert(m, inv), 1);
  // The products are formed in double, so they add no fixed-point rounding to the error being
  // measured.
  double a = m[0] / 65536.0, b = m[1] / 65536.0, c = m[2] / 65536.0, d = m[3] / 65536.0;
  double ia = inv[0] / 65536.0, ib = inv[1] / 65536.0, ic = inv[2] / 65536.0, id = inv[3] / 65536.0;
  // The matrix applied to (ia, ib) must give (1, 0), and applied to (ic, id) it must give (0, 1).
  EXPECT_NEAR(a * ia + c * ib, 1.0, 1e-4);
  EXPECT_NEAR(b * ia + d * ib, 0.0, 1e-4);
  EXPECT_NEAR(a * ic + c * id, 0.0, 1e-4);
  EXPECT_NEAR(b * ic + d * id, 1.0, 1e-4);
  // The inverse maps the image of the origin back to it.
  double tx = m[4] / 65536.0, ty = m[5] / 65536.0;
  EXPECT_NEAR(ia * tx + ic * ty + inv[4] / 65536.0, 0.0, 1e-3);
  EXPECT_NEAR(ib * tx + id * ty + inv[5] / 65536.0, 0.0, 1e-3);
}

// In these cases a diagonal matrix is kind 1, one with only b and c set is kind 2, and others are
// kind 3. The last row is singular: it returns 2 but still becomes the current transform.
TEST(CharacterTransform, KindsAndPointProcedures) {
  struct Case {
    QSFixed m[6];
    int kind, result;
  } cases[] = {{{kOne, 0, 0, kOne, 0, 0}, 1, 0},
               {{0, kOne, -kOne, 0, 0, 0}, 2, 0},
               {{kOne, kOne / 2, 0, kOne, 0, 0}, 3, 0},
               {{kOne, 2 * kOne, 2 * kOne, 4 * kOne, 5, 6}, 3, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(FSTransformSetup(c.m), c.result);
    EXPECT_EQ(FSCurrentTransform().kind, c.kind);
    EXPECT_EQ(FSCurrentTransform().m[4], c.m[4]);  // copied even when singular
  }
  const QSFixed id[6] = {kOne, 0, 0, kOne, 0, 0};
  FSTransformSetup(id);
  const FSTransform &t = FSCurrentTransform();
  EXPECT_EQ(t.inverseKind, 1);
  // Without a translation a point and a vector transform alike, so one procedure serves for both.
  EXPECT_EQ(t.forwardPoint, t.forwardDelta);
  EXPECT_EQ(t.inversePoint, t.inverseDelta);
  EXPECT_EQ(FSTransformSetup(nullptr), 0);
  const QSFixed moved[6] = {0, 2 * kOne, -kOne, 0, 3 * kOne, 0};
  FSTransformSetup(moved);
  QSFixed p[2];
  FSTransformForward(kOne, kOne, p);
  EXPECT_EQ(p[0], 2 * kOne);  // -1 * 1 + 3
  EXPECT_EQ(p[1], 2 * kOne);
  QSFixed back[2];
  FSTransformInverse(p[0], p[1], back);
  EXPECT_EQ(back[0], kOne);
  EXPECT_EQ(back[1], kOne);
}

// The length is an estimate, the longer component plus 22046 / 65536 (about 0.336) of the shorter.
// For 3 and 4 that is 4 + 1.009 = 5.009 instead of 5. The call overwrites its argument with
// absolute values, so it needs a vector that may be changed.
TEST(CharacterTransform, VectorLengthAndUnitLengths) {
  const QSFixed id[6] = {kOne, 0, 0, kOne, 0, 0};
  FSTransformSetup(id);
  QSFixed v[2] = {3 * kOne, -4 * kOne};
  QSFixed len = FSVectorLength(v);
  EXPECT_EQ(len, 4 * kOne + (QSFixed)((3LL * kOne * 22046) >> 16));
  EXPECT_NEAR(len / 65536.0, 5.009, 0.001);
  EXPECT_EQ(v[1], 4 * kOne);  // made absolute
  const QSFixed scale[6] = {2 * kOne, 0, 0, 3 * kOne, 0, 0};
  FSTransformSetup(scale);
  QSFixed x, y;
  FSUnitLengths(kOne, &x, &y);
  EXPECT_EQ(x, 2 * kOne);
  EXPECT_EQ(y, 3 * kOne);
}

// Bit 0x80000 negates x and 0x400000 negates y; 0x10000 or 0x2000000 swaps, and both together swap
// only once. The order matters: (1, 2) with x negated and then swapped is (2, -1), while swapping
// first would give (-2, 1).
TEST(CharacterTransform, OrientationNegatesThenSwaps) {
  struct Case {
    QSUns32 flags;
    QSFixed x, y;
  } cases[] = {{0, 1, 2},       {0x80000, -1, 2}, {0x400000, 1, -2}, {0x80000 | 0x2010000, 2, -1},
               {0x10000, 2, 1}, {0x2000000, 2, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.flags);
    QSFixed out[2];
    EXPECT_EQ(FSApplyOrientation(1, 2, out, c.flags), c.x);
    EXPECT_EQ(out[0], c.x);
    EXPECT_EQ(out[1], c.y);
  }
  const QSFixed m[6] = {2 * kOne, 0, 0, 2 * kOne, kOne, 0};
  QSFixed out[2];
  // The flags act on the finished point, translation included: (1, 1) maps to (3, 2) and then to
  // (-3, 2).
  FSTransformPointOriented(m, 0x80000, kOne, kOne, out);
  EXPECT_EQ(out[0], -3 * kOne);
  EXPECT_EQ(out[1], 2 * kOne);
}

TEST(CharacterTransform, FontMatrixProducts) {
  const FSFrac thousandth = 1073742;  // 0.001 in 2.30
  const FSFrac usual[6] = {thousandth, 0, 0, thousandth, 0, 0};
  EXPECT_NEAR(FSMatrixMinScaleInverse(usual) / 65536.0, 1000.0, 0.1);
  const FSFrac big[6] = {FSFracOne, 1, 1, FSFracOne, 0, 0};
  // 0x3E80000 is 1000.0 in 16.16, the same answer as for the usual matrix and not the reciprocal
  // of this diagonal.
  EXPECT_EQ(FSMatrixMinScaleInverse(big), 0x3E80000);
  const FSFrac zero[6] = {};
  EXPECT_EQ(FSMatrixMinScaleInverse(zero), 0);
  // The zero entries are passed over and the smaller scale, 0.001, decides; 0.002 would give 500.
  const FSFrac rotated[6] = {0, thousandth * 2, thousandth, 0, 0, 0};
  EXPECT_NEAR(FSMatrixMinScaleInverse(rotated) / 65536.0, 1000.0, 0.1);

  const QSFixed device[6] = {12 * kOne, 0, 0, -12 * kOne, 100 * kOne, 200 * kOne};
  QSFixed r[6];
  FSMatrixConcatFrac(usual, device, r);
  EXPECT_NEAR(r[0] / 65536.0, 0.012, 1e-4);
  EXPECT_NEAR(r[3] / 65536.0, -0.012, 1e-4);
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(r[4], 100 * kOne);
  const FSFrac skew[6] = {FSFracOne, 0, FSFracOne / 4, FSFracOne, FSFracOne / 2, 0};
  FSMatrixConcatFrac(skew, device, r);
  EXPECT_EQ(r[2], 3 * kOne);  // 12 * 0.25
  EXPECT_EQ(r[3], -12 * kOne);
  EXPECT_EQ(r[4], 106 * kOne);  // 12 * 0.5 + 100
}

// A non-zero pseudo-float keeps bit 30 of its mantissa's magnitude set, and zero has the mantissa
// 0. The two roots take an even and an odd power of two, 16 and 2, since an odd exponent does not
// halve evenly.
TEST(PseudoFloat, ArithmeticAndConversions) {
  auto fx = [](double v) { return (QSFixed)std::lround(v * 65536.0); };
  auto pf = [&](double v) { return FSPFloatFromFixed(fx(v)); };
  struct Case {
    const char *what;
    FSPFloat v;
    double expected;
  } cases[] = {
      {"from fixed", pf(3.25), 3.25},
      {"add", FSPFloatAdd(pf(1.5), pf(2.25)), 3.75},
      {"add carries", FSPFloatAdd(pf(1.75), pf(1.75)), 3.5},
      {"sub", FSPFloatSub(pf(1.5), pf(4.0)), -2.5},
      {"mul", FSPFloatMul(pf(1.5), pf(-3.0)), -4.5},
      {"div", FSPFloatDiv(pf(1.0), pf(8.0)), 0.125},
      {"sqrt even", FSPFloatSqrt(pf(16.0)), 4.0},
      {"sqrt odd", FSPFloatSqrt(pf(2.0)), 1.41421},
      {"tiny", FSPFloatDiv(pf(1.0), pf(30000.0)), 1.0 / 30000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.v.m) {
      QSInt32 mag = c.v.m < 0 ? -c.v.m : c.v.m;
      EXPECT_TRUE(mag & 0x40000000);  // normalised
    }
    // The tolerance is a little over one 16.16 unit, which is about 1.5e-5.
    EXPECT_NEAR(FSPFloatToFixed(c.v) / 65536.0, c.expected, 2e-5);
  }
  EXPECT_EQ(FSPFloatToFrac(FSPFloatFromFrac(FSFracOne / 3)), FSFracOne / 3);
  EXPECT_EQ(FSPFloatToFixed(pf(40000.0 / 2)), fx(20000.0));
  // 300 * 300 is 90000, beyond the 16.16 limit of 32768, so the conversion pins to the end with
  // the product's sign.
  EXPECT_EQ(FSPFloatToFixed(FSPFloatMul(pf(300.0), pf(300.0))), 0x7FFFFFFF);
  EXPECT_EQ(FSPFloatToFixed(FSPFloatMul(pf(-300.0), pf(300.0))), (QSInt32)0x80000000);
  EXPECT_EQ(FSPFloatToFixed(FSPFloatNormalize(1, -40)), 0);
  EXPECT_EQ(FSPFloatToFixed(FSPFloatFromFixed(0)), 0);
}

TEST(SmallStores, CornerMap) {
  FSCornerMap *map = FSCornerMapNew(3, 8, nullptr, nullptr);
  ASSERT_NE(map, nullptr);
  // Two header bytes and one entry for each of the 2 * 2 * 2 corners.
  EXPECT_EQ(FSCornerMapBytes(map), 10u);
  const QSFixed w5[3] = {kOne, 0, kOne};
  // Axis i at 1.0 contributes bit i, so (1, 0, 1) is 1 + 4 = 5. A coordinate between 0 and 1 is no
  // corner and gives -1.
  EXPECT_EQ(FSCornerOf(map, w5), 5);
  const QSFixed half[3] = {kOne / 2, kOne / 2, 0};
  EXPECT_EQ(FSCornerOf(map, half), -1);
  EXPECT_EQ(FSCornerMapSet(map, 2, w5), 1);
  EXPECT_EQ(map[2 + 5], 2);
  EXPECT_EQ(FSCornerMapSet(map, 3, w5), 0);  // taken
  EXPECT_EQ(FSCornerMapSet(map, 8, w5), 0);  // no such master
  EXPECT_EQ(FSCornerMapSet(map, 1, half), 0);
  QSMemFree(map);
  EXPECT_EQ(FSCornerMapNew(0, 1, nullptr, nullptr), nullptr);
  EXPECT_EQ(FSCornerMapNew(15, 1, nullptr, nullptr), nullptr);
  EXPECT_EQ(FSCornerMapNew(2, 17, nullptr, nullptr), nullptr);
}

TEST(SmallStores, ArenaAppendsBlocksWhenFull) {
  FSArenaBlock *a = FSArenaNew(40);
  ASSERT_NE(a, nullptr);
  // A request for 40 bytes still gets a block of 100.
  EXPECT_EQ(a->bytesFree, 100);
  void *p1 = FSArenaAlloc(a, 96);
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(a->next, nullptr);
  void *p2 = FSArenaAlloc(a, 30);
  ASSERT_NE(a->next, nullptr);
  // The 30 bytes are rounded up to 32, and they do not fit in what the first block has left after
  // 96.
  EXPECT_EQ(a->next->bytesFree + 32, 100);
  EXPECT_NE(p1, p2);
  void *p3 = FSArenaAlloc(a, 500);
  ASSERT_NE(p3, nullptr);
  // A request larger than the usual block gets one of exactly its size, so nothing is left over.
  EXPECT_EQ(a->next->next->bytesFree, 0);
  EXPECT_EQ(FSArenaAlloc(a, 0), nullptr);
  EXPECT_EQ(FSArenaAlloc(a, -5), nullptr);
  FSArenaFree(a);
}

TEST(SmallStores, ThresholdFromSize) {
  for (double size : {0.0, 7.5, 8.0, 20.0, 50.0, 300.0, 488.0, 489.0, 1000.0}) {
    SCOPED_TRACE(size);
    // The threshold starts at 0.5625 and grows by 1/42 per unit of size above 8, so size 50 gives
    // 1.5625. Past 488 it is 12.
    double expected = size < 8.0 ? 0.5625 : size > 488.0 ? 12.0 : std::min(12.0, 0.5625 + (size - 8.0) / 42.0);
    QSFixed t = 0;
    FSThresholdFromSize(&t, (QSFixed)(size * 65536));
    EXPECT_NEAR(t / 65536.0, expected, 1e-4);
  }
  QSFixed t;
  FSThresholdSet(&t, 1);
  // 0x9000 is 0.5625, the same floor as for the smallest sizes.
  EXPECT_EQ(t, 0x9000);
}

}  // namespace

TEST(SmallStores, DesignMapsWeightsAndBlendedBoxes) {
  // The guard has to exist before FSBlendReset meets a font without masters, because that call is
  // expected to throw.
  FSCantHappenThrows guard;
  FSFontData *f = nullptr;
  ASSERT_EQ(FSFontDataCreate(&f), 0);
  QSFixed design[2] = {500 << 16, 0}, out[2] = {};
  EXPECT_EQ(FSNormalizeDesign(f, design, out), -1) << "no design maps";
  EXPECT_THROW(FSBlendReset(f), FSCantHappen);
  f->masters = 2;
  f->axes = 1;
  f->design = static_cast<FSMasterDesign *>(FSCalloc(1, sizeof(FSMasterDesign)));
  // Three points make two segments of unequal slope: 100 to 500 covers 0 to 0.25, and 500 to 900
  // covers the rest up to 1.
  f->design->mapCount[0] = 3;
  const QSFixed in[3] = {100 << 16, 500 << 16, 900 << 16}, norm[3] = {0, 0x4000, 0x10000};
  for (int i = 0; i < 3; ++i) {
    f->design->mapIn[0][i] = in[i];
    f->design->mapOut[0][i] = norm[i];
  }
  // Above the last point the result stays at 1.0, but below the first it runs on along the first
  // slope: 50 gives -50 * 40. Cut slopes fall short of the exact value, so 300 gives 8000 and not
  // 8192.
  struct Case {
    QSFixed v, expected;
  } cases[] = {// Slopes are 16.16 quotients: 0.25 / 400 is 40 / 65536, 0.75 / 400 is 122 / 65536.
               {100 << 16, 0},       {300 << 16, 200 * 40}, {500 << 16, 0x4000}, {700 << 16, 0x4000 + 200 * 122},
               {900 << 16, 0x10000}, {1000 << 16, 0x10000}, {50 << 16, -50 * 40}};
  for (const Case &c : cases) {
    design[0] = c.v;
    ASSERT_EQ(FSNormalizeDesign(f, design, out), 0);
    EXPECT_EQ(out[0], c.expected) << (c.v >> 16);
  }
  f->defaultWeights[0] = f->defaultWeights[1] = 0x8000;
  // These weights differ from the defaults, so the reset has something to change.
  f->weights[0] = 0x10000;
  f->weights[1] = 0;
  FSBlendReset(f);
  EXPECT_EQ(f->weights[0], 0x8000);
  EXPECT_EQ(f->weights[1], 0x8000);
  // Two masters' boxes blended half and half.
  f->privateData = static_cast<FSType1Private *>(FSCalloc(1, FSType1PrivateSize(2)));
  // The count has to agree with the two masters the block was sized for.
  f->privateData->h.masterCount = 2;
  const QSFixed a[4] = {0, -200 << 16, 600 << 16, 800 << 16}, b[4] = {-100 << 16, -300 << 16, 1000 << 16, 900 << 16};
  for (int i = 0; i < 4; ++i) {
    f->privateData->m[0].fontBBox[i] = a[i];
    f->privateData->m[1].fontBBox[i] = b[i];
  }
  QSFixed box[4];
  ASSERT_EQ(FSBlendFontBBox(f, f->weights, box), 0);
  EXPECT_EQ(box[0], -50 << 16);
  EXPECT_EQ(box[1], -250 << 16);
  EXPECT_EQ(box[2], 800 << 16);
  EXPECT_EQ(box[3], 850 << 16);
  EXPECT_EQ(FSBlendFontBBox(f, nullptr, box), -1);
  FSFontBoxOf(f, box);
  // This is the first master's right edge, not the blended 800.
  EXPECT_EQ(box[2], 600 << 16);
  FSFontDataRelease(&f);
}
