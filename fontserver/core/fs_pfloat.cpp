// Pseudo-floats: a 2.30 mantissa with a binary exponent.
#include "fs_pfloat_priv.h"

#include <cstdint>

#include "fs_frac_priv.h"

namespace {

// v >> s, adding the last bit shifted out.
int64_t ShiftRound(int64_t v, int64_t s) {
  if (s <= 0) return v;
  if (s >= 63) return 0;
  // Ties go toward plus infinity: 3 >> 1 gives 2, and -3 >> 1 gives -1.
  return (v >> s) + ((v >> (s - 1)) & 1);
}

QSInt32 ClampExp(int64_t e) {
  // The limit leaves room for the up to 30 decrements of FSPFloatNormalize without wrapping.
  if (e > 0x3FFFFFFF) return 0x3FFFFFFF;
  if (e < -0x3FFFFFFF) return -0x3FFFFFFF;
  return (QSInt32)e;
}

FSPFloat FromWide(int64_t m, int64_t e) {
  // Bring a wide mantissa back below 2^31 in magnitude, then normalise.
  while (m >= ((int64_t)1 << 31) || m < -((int64_t)1 << 31) || m == INT32_MIN) {
    // INT32_MIN is halved too, since its magnitude needs bit 31; otherwise FSPFloatNormalize would
    // send it straight back here.
    m = ShiftRound(m, 1);
    ++e;
  }
  return FSPFloatNormalize((QSInt32)m, ClampExp(e));
}

}  // namespace

FSPFloat FSPFloatNormalize(QSInt32 m, QSInt32 e) {
  if (m == 0) return {0, e};
  int64_t v = m;
  int64_t mag = v < 0 ? -v : v;
  if (mag >= ((int64_t)1 << 31)) return FromWide(v, e);
  while (mag < ((int64_t)1 << 30)) {
    mag <<= 1;
    v <<= 1;
    --e;
  }
  while (mag >= ((int64_t)1 << 31)) {
    v = ShiftRound(v, 1);
    mag = v < 0 ? -v : v;
    ++e;
  }
  return {(QSInt32)v, ClampExp(e)};
}

// 16.16 is 2.30 scaled by 2^14: 0x10000 doubles 14 times to 0x40000000 with exponent 0, which is
// 1.0.
FSPFloat FSPFloatFromFixed(QSFixed v) { return FSPFloatNormalize(v, 14); }
FSPFloat FSPFloatFromFrac(QSInt32 v) { return FSPFloatNormalize(v, 0); }

FSPFloat FSPFloatAdd(FSPFloat a, FSPFloat b) {
  if (a.m == 0) return b;
  if (b.m == 0) return a;
  if (a.e < b.e) {
    FSPFloat t = a;
    a = b;
    b = t;
  }
  // The operand with the smaller exponent is shifted down to the other's scale; the sum may pass
  // 31 bits until FromWide.
  int64_t sum = (int64_t)a.m + ShiftRound(b.m, (int64_t)a.e - b.e);
  return FromWide(sum, a.e);
}

FSPFloat FSPFloatSub(FSPFloat a, FSPFloat b) {
  b.m = b.m == INT32_MIN ? INT32_MAX : -b.m;
  return FSPFloatAdd(a, b);
}

FSPFloat FSPFloatMul(FSPFloat a, FSPFloat b) {
  if (a.m == 0 || b.m == 0) return {0, 0};
  // Two mantissas below 2.0 can multiply to almost 4.0, beyond 2.30. Halving one and adding 1 to
  // the exponent avoids that: 1.5 * 1.5 becomes 0.75 * 1.5 = 1.125 with exponent 1, or 2.25.
  QSInt32 half = (QSInt32)ShiftRound(a.m, 1);
  return FSPFloatNormalize(FSFracMul(half, b.m), ClampExp((int64_t)a.e + b.e + 1));
}

FSPFloat FSPFloatDiv(FSPFloat a, FSPFloat b) {
  if (a.m == 0) return {0, 0};
  return FSPFloatNormalize(FSFracQuotient(a.m, b.m), ClampExp((int64_t)a.e - b.e));
}

FSPFloat FSPFloatSqrt(FSPFloat a) {
  if (a.m <= 0) return {0, 0};
  QSInt32 m = a.m, e = a.e;
  // The exponent must be even to be halved exactly: 2.0 (1.0, exponent 1) becomes 0.5 with
  // exponent 2, whose root is 0.7071 with exponent 1.
  if (e & 1) {
    m = (QSInt32)ShiftRound(m, 1);
    e += 1;
  }
  return FSPFloatNormalize(FSFracSqrt(m), e / 2);
}

namespace {
QSInt32 ToPoint(FSPFloat a, QSInt32 point) {
  if (a.m == 0) return 0;
  if (a.e == point) return a.m;
  if (a.e < point) {
    int64_t s = (int64_t)point - a.e;
    if (s >= 32) return 0;
    return (QSInt32)ShiftRound(a.m, s);
  }
  // Bit 30 of the mantissa is already set, so one more doubling would not fit; saturate by sign.
  return a.m > 0 ? 0x7FFFFFFF : (QSInt32)0x80000000;
}
}  // namespace

QSFixed FSPFloatToFixed(FSPFloat a) { return ToPoint(a, 14); }
QSInt32 FSPFloatToFrac(FSPFloat a) { return ToPoint(a, 0); }
