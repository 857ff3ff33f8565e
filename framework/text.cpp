// The framework's text helpers: data-exchange numbers and messages, file filters, resource modules.
#include "fw_text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// A line break does not count as blank, so it stays in the text and makes the number parsers
// refuse it.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Trims blanks; false when nothing is left.
bool Trim(const char *text, std::string &out) {
  if (!text) return false;
  const char *b = text;
  while (IsBlank(*b)) ++b;
  // The end moves back no further than b, so text made only of blanks gives an empty string.
  const char *e = b;
  while (*e) ++e;
  while (e > b && IsBlank(e[-1])) --e;
  out.assign(b, e);
  return !out.empty();
}

}  // namespace

// Checks every character before calling strtol, which would stop quietly at the a in "12a" and
// answer 12. The output is written only on success and may be null.
bool FwParseLong(const char *text, long *value) {
  std::string t;
  if (!Trim(text, t)) return false;
  size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (i >= t.size()) return false;
  for (size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return false;
  // strtol reports overflow through errno and does not clear it on success, so an old ERANGE would
  // refuse a good number.
  errno = 0;
  long v = std::strtol(t.c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  if (value) *value = v;
  return true;
}

bool FwParseULong(const char *text, unsigned long *value) {
  std::string t;
  if (!Trim(text, t)) return false;
  // A minus sign is not skipped here, so the digit check refuses it before strtoul could wrap the
  // value round.
  size_t i = t[0] == '+' ? 1 : 0;
  if (i >= t.size()) return false;
  for (size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return false;
  errno = 0;
  unsigned long v = std::strtoul(t.c_str() + i, nullptr, 10);
  if (errno == ERANGE) return false;
  if (value) *value = v;
  return true;
}

bool FwParseDouble(const char *text, double *value) {
  std::string t;
  if (!Trim(text, t)) return false;
  // Digits with at most one point and an optional exponent; no words
  // such as "inf" or "nan" and no hexadecimal.
  size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  bool digits = false, point = false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9')
      digits = true;
    else if (c == '.' && !point)
      point = true;
    else
      break;
  }
  // A point alone is not a number, while ".5" and "3." each have a digit and pass.
  if (!digits) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    bool expDigits = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      expDigits = true;
      ++i;
    }
    // An exponent needs a digit of its own: "1e2" passes, "1e" and "1e+" do not.
    if (!expDigits) return false;
  }
  // Anything left over, such as the comma in "1,5" or the x in "0x1p3", refuses the whole text.
  if (i != t.size()) return false;
  errno = 0;
  double v = std::strtod(t.c_str(), nullptr);
  if (errno == ERANGE) return false;
  if (value) *value = v;
  return true;
}

// Works in a single pass, so inserted text is not searched again: an argument that contains %2
// appears as it is.
std::string FwFormatArgs(const char *pattern, const char *arg1, const char *arg2) {
  std::string out;
  if (!pattern) return out;
  for (const char *p = pattern; *p; ++p) {
    if (p[0] == '%' && (p[1] == '1' || p[1] == '2')) {
      const char *arg = p[1] == '1' ? arg1 : arg2;
      if (arg) out += arg;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string FwFilterFromBars(const char *bars) {
  std::string out = bars ? bars : "";
  for (char &c : out)
    if (c == '|') c = '\0';
  // Two NULs end the list whether or not the text ended with a bar.
  out.push_back('\0');
  // "A|B" becomes four characters with the first NUL and five with this one. "A|B|" already has
  // its pair, and an empty list gets two NULs.
  if (out.size() < 2 || out[out.size() - 2] != '\0') out.push_back('\0');
  return out;
}

int CFwResourceChoice::Select(int which) {
  // Taken before the change below. A null library counts as choice 1 even after it was selected.
  int previous = current_ == library_ && library_ ? 2 : 1;
  if (which == 1)
    current_ = program_;
  else if (which == 2)
    current_ = library_;
  return previous;
}
