// Formats from language and error strings, filled with one text.
#include <cstdio>
#include <cstring>

#include "app_priv.h"

namespace {

// Length of the conversion starting at the "%" at `at`, 0 when none.
size_t ConversionLength(const char *at) {
  // The count starts at 1 for the percent sign itself. For "%-5.2ld" the scan passes the flag, the
  // width, the precision and the "l", and the closing "d" makes the answer 7.
  size_t n = 1;
  while (at[n] && std::strchr("-+ #0", at[n])) n++;
  while (at[n] >= '0' && at[n] <= '9') n++;
  if (at[n] == '.') {
    n++;
    while (at[n] >= '0' && at[n] <= '9') n++;
  }
  while (at[n] == 'l' || at[n] == 'h') n++;
  // strchr also finds the terminating zero, so at[n] is tested first; without it a format ending
  // in "%5" would count as a conversion and the callers would step past its end.
  return at[n] && std::strchr("sdiuxXc", at[n]) ? n + 1 : 0;
}

}  // namespace

void QVFormatWithText(char *buffer, QSInt32 size, const char *format, const char *text) {
  if (!buffer || size <= 0) return;
  QSInt32 out = 0;
  auto put = [&](char c) {
    if (out < size - 1) buffer[out++] = c;
  };
  bool filled = false;
  for (const char *p = format ? format : ""; *p;) {
    if (p[0] == '%' && p[1] == '%') {
      put('%');
      p += 2;
      continue;
    }
    size_t conversion = p[0] == '%' ? ConversionLength(p) : 0;
    // Only the first conversion takes the text. Later ones are copied as they stand: "%s of %s"
    // with "A" gives "A of %s".
    if (conversion && !filled) {
      for (const char *t = text ? text : ""; *t; t++) put(*t);
      filled = true;
      p += conversion;
      continue;
    }
    put(*p++);
  }
  buffer[out] = 0;
}

void QVFormatWithNumbers(char *buffer, QSInt32 size, const char *format, const QSInt32 *numbers, QSInt32 count) {
  if (!buffer || size <= 0) return;
  QSInt32 out = 0, used = 0;
  auto put = [&](char c) {
    if (out < size - 1) buffer[out++] = c;
  };
  for (const char *p = format ? format : ""; *p;) {
    if (p[0] == '%' && p[1] == '%') {
      put('%');
      p += 2;
      continue;
    }
    size_t conversion = p[0] == '%' ? ConversionLength(p) : 0;
    if (conversion && used < count && numbers) {
      char digits[16];
      // The conversion's own flags, width and type are not applied: "%05x" with 26 gives "26".
      std::snprintf(digits, sizeof digits, "%d", (int)numbers[used++]);
      for (const char *d = digits; *d; d++) put(*d);
      p += conversion;
      continue;
    }
    put(*p++);
  }
  buffer[out] = 0;
}
