// Host code page conversion without the system: every code page is taken
// as Windows-1252. Unmappable characters and unpaired surrogates become
// '?'; a buffer too small for the whole result gives 0, as the system's
// converter does.
#include "host_codepage_priv.h"

namespace {

// Windows-1252 0x80..0x9F; the five unassigned bytes map to themselves.
const QSUns16 kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                           0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                           0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

unsigned char ToByte(QSUns16 u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return (unsigned char)u;
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == u) return (unsigned char)(0x80 + i);
  return '?';
}

}  // namespace

QSInt32 PDPlatWideToHost(QSUns32, const QSUns16 *units, QSInt32 count, char *dst, QSInt32 size) {
  if (!units || count <= 0) return 0;
  QSInt32 out = 0;
  for (QSInt32 i = 0; i < count; ++i) {
    QSUns16 u = units[i];
    unsigned char b;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      ++i;  // a character beyond the code page
      b = '?';
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      b = '?';
    } else {
      b = ToByte(u);
    }
    if (size > 0) {
      if (out >= size) return 0;
      dst[out] = (char)b;
    }
    ++out;
  }
  return out;
}

QSInt32 PDPlatHostToWide(QSUns32, const char *src, QSInt32 n, QSUns16 *dst, QSInt32 size) {
  if (!src || n <= 0) return 0;
  if (size > 0 && size < n) return 0;
  if (size > 0)
    for (QSInt32 i = 0; i < n; ++i) {
      unsigned char c = (unsigned char)src[i];
      dst[i] = (c >= 0x80 && c < 0xA0) ? kHigh[c - 0x80] : c;
    }
  return n;
}
