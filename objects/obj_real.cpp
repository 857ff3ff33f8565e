// Real numbers read from files keep the decimal the file gave beside their
// 16.16 value, so that a save writes them back unchanged.
//
// The decimal is a 27-bit tag (0: none; the 16.16 value writes it back).
// A decimal of 1 to 11 fraction digits within the 16.16 range is held by
// the tag itself: sign, digit count and the low 21 bits of its digits,
// the rest following from the 16.16 value. Others (more digits, larger
// values) are kept in a table of texts shared by all documents, whose
// index the tag holds; once the table is full they keep their 16.16 value
// only.
#include "obj_write_priv.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "qs_fixed.h"
#include "qs_format.h"

namespace {

constexpr QSUns32 kTableFlag = 1u << 26;
constexpr QSUns32 kNegative = 1u << 25;
constexpr int kDigitsShift = 21;
constexpr QSUns32 kLowMask = (1u << kDigitsShift) - 1;
constexpr int kMaxInlineDigits = 11;
constexpr size_t kMaxText = 48;         // longer texts are not kept
constexpr size_t kMaxTexts = 1u << 20;  // table entries
constexpr size_t kMaxTableBytes = 16u << 20;

constexpr int64_t kPow10[] = {1,       10,       100,       1000,       10000,       100000,
                              1000000, 10000000, 100000000, 1000000000, 10000000000, 100000000000};

struct Table {
  std::vector<std::string> texts;
  std::unordered_map<std::string, QSUns32> index;
  size_t bytes = 0;
};

Table &TheTable() {
  static Table t;
  return t;
}

// A decimal in lowest terms: sign, whole digits without leading zeros,
// fraction digits without trailing zeros.
struct Decimal {
  bool negative = false;
  std::string whole, frac;
  std::string Text() const {
    std::string t = negative ? "-" : "";
    t += whole.empty() ? "0" : whole;
    if (!frac.empty()) t += "." + frac;
    return t;
  }
};

// False unless the text is a sign, digits and at most one point, with a
// digit somewhere.
bool ParseDecimal(const char *t, Decimal &d) {
  if (*t == '+' || *t == '-') d.negative = *t++ == '-';
  bool point = false, digit = false;
  for (; *t; ++t) {
    if (*t == '.') {
      if (point) return false;
      point = true;
    } else if (*t >= '0' && *t <= '9') {
      digit = true;
      (point ? d.frac : d.whole) += *t;
    } else {
      return false;
    }
  }
  if (!digit) return false;
  d.whole.erase(0,
                d.whole.find_first_not_of('0') == std::string::npos ? d.whole.size() : d.whole.find_first_not_of('0'));
  while (!d.frac.empty() && d.frac.back() == '0') d.frac.pop_back();
  if (d.whole.empty() && d.frac.empty()) d.negative = false;
  return true;
}

std::string FixedText(QSFixed value) {
  char buf[32];
  QSFixedToDecimal(value, buf, (QSInt32)sizeof buf, 5);
  return buf;
}

// The digits of a tag held in itself, worked out from the 16.16 value;
// empty when they cannot be.
std::string InlineText(QSFixed value, QSUns32 tag) {
  const int d = (int)((tag >> kDigitsShift) & 0xF);
  if (d < 1 || d > kMaxInlineDigits) return {};
  const int64_t mag = value < 0 ? -(int64_t)value : (int64_t)value;
  // The 16.16 value in units of the last digit, rounded.
  const int64_t estimate = (mag >> 16) * kPow10[d] + (((mag & 0xFFFF) * kPow10[d] + 0x8000) >> 16);
  int64_t diff = ((int64_t)(tag & kLowMask) - estimate) & (int64_t)kLowMask;
  if (diff > (int64_t)(kLowMask >> 1)) diff -= (int64_t)kLowMask + 1;
  const int64_t digits = estimate + diff;
  if (digits <= 0) return {};
  std::string s = std::to_string(digits);
  if (s.size() <= (size_t)d) s.insert(0, (size_t)d + 1 - s.size(), '0');
  s.insert(s.size() - (size_t)d, ".");
  return ((tag & kNegative) ? "-" : "") + s;
}

QSUns32 TableTag(const std::string &text) {
  Table &t = TheTable();
  auto found = t.index.find(text);
  if (found != t.index.end()) return kTableFlag | found->second;
  if (t.texts.size() >= kMaxTexts || t.bytes + text.size() > kMaxTableBytes) return 0;
  const auto at = (QSUns32)t.texts.size();
  t.texts.push_back(text);
  t.index.emplace(text, at);
  t.bytes += text.size() * 2 + 64;
  return kTableFlag | at;
}

}  // namespace

QSUns32 LymRealTagFromText(const char *text, QSFixed value) {
  Decimal d;
  if (!text || !ParseDecimal(text, d)) return 0;
  const std::string exact = d.Text();
  if (exact.size() > kMaxText) return 0;
  Decimal written;
  if (ParseDecimal(FixedText(value).c_str(), written) && written.Text() == exact) return 0;
  const size_t digits = d.frac.size();
  if (digits >= 1 && digits <= (size_t)kMaxInlineDigits && d.whole.size() <= 5) {
    const int64_t all = std::stoll(d.whole + d.frac);
    const QSUns32 tag = (d.negative ? kNegative : 0) | ((QSUns32)digits << kDigitsShift) | ((QSUns32)all & kLowMask);
    if (InlineText(value, tag) == exact) return tag;
  }
  return TableTag(exact);
}

std::string LymRealText(QSFixed value, QSUns32 tag) {
  if (tag & kTableFlag) {
    const Table &t = TheTable();
    const QSUns32 at = tag & ~kTableFlag;
    if (at < t.texts.size()) return t.texts[at];
  } else if (tag) {
    std::string s = InlineText(value, tag);
    if (!s.empty()) return s;
  }
  return FixedText(value);
}

void LymWriteRealSpace(QSStream s, QSFixed value, QSUns32 tag) {
  std::string text = LymRealText(value, tag);
  text += ' ';
  QSStreamWriteBytes(s, text.data(), (QSInt32)text.size());
}

LymObj LymRealMake(QSFixed value, QSUns32 tag) {
  return LymObjMake((QSUns32)LymTypeFixed | ((tag & LymRealTagMask) << LymRealTagShift), (QSUns32)value);
}
