// Decimal text of 16.16 numbers and decimal integer parsing.
#include "qs_fixed.h"

#include "qs_text.h"

namespace {

// 10^-k in 4.28 fixed point, truncated.
constexpr uint32_t kPow10Neg[10] = {0x0FFFFFFF, 0x01999999, 0x0028F5C2, 0x00041893, 0x000068DB,
                                    0x00000A7C, 0x0000010C, 0x0000001A, 0x00000002, 0};
constexpr uint32_t kOne28 = 0x10000000;

bool IsDigitByte(char ch) { return ch >= '0' && ch <= '9'; }

// Writes into at most size - 1 bytes; the first character that does not
// fit stops all later output.
class Output {
 public:
  // One byte is held back for the terminator, so Finish has room even after output stopped early.
  Output(char *buffer, QSInt32 size) : buffer_(buffer), limit_(size - 1) {}
  void Put(char ch) {
    if (full_ || pos_ >= limit_) {
      full_ = true;
      return;
    }
    buffer_[pos_++] = ch;
  }
  QSInt32 Room() const { return full_ ? 0 : limit_ - pos_; }
  void Finish() { buffer_[pos_] = 0; }

 private:
  char *buffer_;
  QSInt32 limit_;
  QSInt32 pos_ = 0;
  bool full_ = false;
};

}  // namespace

// Rounds to the requested decimals and drops trailing zeros. For 1.5 with 2 decimals the fraction
// 0x08000000 becomes 0x08147AE2 after rounding; the first digit is 5, the rest is below the last
// wanted place, and the text is 1.5.
extern "C" void QSCALL QSFixedToDecimal(QSFixed value, char *buffer, QSInt32 size, QSInt32 decimals) {
  if (!buffer || size <= 0) return;
  if (decimals < 0) decimals = 0;
  if (decimals > 9) decimals = 9;
  bool negative = value < 0;
  uint32_t magnitude = negative ? 0u - (uint32_t)value : (uint32_t)value;
  uint32_t whole = magnitude >> 16;
  uint32_t frac = (magnitude & 0xFFFF) << 12;
  // Adds half a unit of the last wanted decimal; the extra 1 makes up for the truncated table.
  frac += kPow10Neg[decimals] / 2 + 1;
  if (frac >= kOne28) {
    whole += 1;
    frac -= kOne28;
  }
  if (frac <= kPow10Neg[decimals]) frac = 0;
  // Rounding can carry past the format's range. A positive value is held at 32767 with a fraction
  // just under one, so two decimals give 32767.99 rather than 32768.
  if (whole > 32767) {
    if (negative) {
      whole = 32768;
      frac = 0;
    } else {
      whole = 32767;
      frac = 0x0FFFFFFF;
    }
  }

  Output out(buffer, size);
  // The sign is decided after rounding, so a tiny negative value prints as 0 and not as -0.
  if (negative && (whole != 0 || frac != 0)) out.Put('-');
  static const uint32_t kPowers[5] = {10000, 1000, 100, 10, 1};
  bool started = false;
  for (uint32_t power : kPowers) {
    // Leading zeros are skipped, but the units digit is written even when it is 0.
    if (!started && power > whole && power != 1) continue;
    started = true;
    out.Put((char)('0' + whole / power));
    whole %= power;
  }
  // No point without a digit after it (a saturated value asked for no
  // decimals keeps its fraction but writes no digit).
  if (frac > kPow10Neg[decimals] && out.Room() >= 2) {
    out.Put('.');
    for (QSInt32 left = decimals; left > 0; --left) {
      // What is left is smaller than the last wanted place, so further digits would be zeros or
      // rounding residue.
      if (frac <= kPow10Neg[left]) break;
      frac *= 10;  // below 10 * 2^28, fits in 32 bits
      out.Put((char)('0' + (frac >> 28)));
      frac &= kOne28 - 1;
    }
  }
  out.Finish();
}

extern "C" QSFixed QSCALL QSDecimalToFixed(const char *text) {
  if (!text) return 0;
  const char *p = text;
  while (*p && QSIsSpace((unsigned char)*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const QSFixed saturated = negative ? (QSFixed)0x80000000u : (QSFixed)0x7FFFFFFF;

  uint32_t whole = 0;
  for (; IsDigitByte(*p); ++p) {
    whole = whole * 10 + (uint32_t)(*p - '0');
    // Leaving here keeps the sum from overflowing on long input. For -32768 the saturated value is
    // also the exact one.
    if (whole > 32767) return saturated;
  }
  uint32_t frac = 0;
  if (*p == '.') {
    ++p;
    // Eight decimals are used at most, and later digits are ignored.
    for (int k = 1; k <= 8 && IsDigitByte(*p); ++k, ++p) frac += (uint32_t)(*p - '0') * kPow10Neg[k];
  }
  // 2048 is half of the 4096 that the final shift drops, so this rounds to nearest. For .5 the
  // digits sum to 0x07FFFFFD, which would come out as 0x7FFF without it and gives 0x8000 with it.
  frac += 2048;
  whole += frac >> 28;
  if (whole > 32767) return saturated;
  int32_t result = (int32_t)((whole << 16) | ((frac & (kOne28 - 1)) >> 12));
  return negative ? -result : result;
}

// Returns the place where parsing stopped, which lets a caller go on from there. Text without
// digits gives 0, with leading spaces and a sign already passed over.
extern "C" const char *QSCALL QSParseDecimalInt(const char *text, QSInt32 *value) {
  if (value) *value = 0;
  if (!text) return nullptr;
  const char *p = text;
  while (*p && QSIsSpace((unsigned char)*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t n = 0;
  bool saturated = false;
  for (; IsDigitByte(*p); ++p) {
    // Digits beyond the range are still consumed, so the returned pointer is past the whole
    // number.
    if (saturated) continue;
    n = n * 10 + (*p - '0');
    if (n > 2147483646) saturated = true;
  }
  QSInt32 result;
  if (saturated)
    result = negative ? (QSInt32)0x80000000u : 0x7FFFFFFF;
  else
    result = (QSInt32)(negative ? -n : n);
  if (value) *value = result;
  return p;
}
