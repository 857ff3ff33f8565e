// Dates, page matrices, dictionary text, colour comparison and saturating
// fixed-point helpers.
#include "pd_misc.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nav_priv.h"
#include "qs_atom.h"
#include "qs_error.h"

namespace {

// Both ends of the range double as overflow marks: Saturate clamps to them, QSFixedAddSat passes
// them on unchanged, and QSFixedHypot takes kMax as the sign that its sum of squares did not fit.
constexpr QSFixed kMax = 0x7FFFFFFF;
constexpr QSFixed kMin = (QSFixed)0x80000000;

QSFixed Saturate(long long v) { return v > kMax ? kMax : (v < kMin ? kMin : (QSFixed)v); }

// Moves p only on success. A terminator fails the digit test at p[0] or p[1], so nothing past it
// is read.
bool TwoDigits(const char *&p, QSInt16 *out) {
  if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return false;
  *out = (QSInt16)((p[0] - '0') * 10 + (p[1] - '0'));
  p += 2;
  return true;
}

}  // namespace

// The product is formed in 64 bits, so the integer 40000 becomes kMax instead of wrapping. For
// other types *out is left untouched.
bool PDReadFixedNumber(LymObj value, QSFixed *out) {
  switch (LymObjGetType(value)) {
    case LymTypeInteger: *out = Saturate((long long)LymIntegerGetValue(value) * 65536); return true;
    case LymTypeFixed: *out = LymFixedGetValue(value); return true;
    default: return false;
  }
}

unsigned long long PDObjIdentity(LymObj o) {
  return ((unsigned long long)((o.head & 0xFFFF0000u) | (o.head & LymObjIndirectFlag)) << 32) | o.id;
}

// A null buffer asks for the full length. Otherwise the result is the count copied, without the
// terminator: 8 bytes into size 5 gives 4 and a zero at buffer[4]. A value that is not a string
// returns 0 and leaves the buffer unwritten.
QSInt32 PDCopyStringBytes(LymObj value, char *buffer, QSInt32 size) {
  if (LymObjGetType(value) != LymTypeString) return 0;
  QSInt32 n = 0;
  const unsigned char *bytes = LymStringGetBytes(value, &n);
  if (!buffer) return n;
  if (size <= 0) return 0;
  if (n > size - 1) n = size - 1;
  if (n > 0) std::memcpy(buffer, bytes, (size_t)n);
  buffer[n] = 0;
  return n;
}

extern "C" void PDDateToText(const QSTimeRec *date, char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return;
  // Fields outside their ranges print longer than 16 characters; the text
  // is cut to the buffer whatever its size.
  char text[80];
  std::snprintf(text, sizeof text, "%s%04d%02d%02d%02d%02d%02d", "D:", date->year, date->month, date->day, date->hour,
                date->minute, date->second);
  size_t n = std::strlen(text);
  if (n > (size_t)size - 1) n = (size_t)size - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
}

// The year is required; later fields may be missing from the end and keep their defaults.
// "D:199812" returns 1 with month 12, day 1 and no parse mark. A failure leaves the fields read so
// far in *date.
extern "C" QSBool PDDateFromText(const char *text, QSTimeRec *date) {
  std::memset(date, 0, sizeof *date);
  date->month = 1;
  date->day = 1;
  if (!text) return 0;
  const char *p = text;
  if (p[0] == 'D' && p[1] == ':') p += 2;
  size_t left = std::strlen(p);
  if (left < 4) return 0;
  QSInt16 hi = 0, lo = 0;
  if (!TwoDigits(p, &hi) || !TwoDigits(p, &lo)) return 0;
  date->year = (QSInt16)(hi * 100 + lo);
  struct Field {
    QSInt16 *field;
    QSInt16 low, high;
  };
  const Field fields[] = {
      {&date->month, 0, 12}, {&date->day, 1, 31}, {&date->hour, 0, 23}, {&date->minute, 0, 59}, {&date->second, 0, 59}};
  for (const Field &f : fields) {
    if (std::strlen(p) < 2) return 1;
    if (!TwoDigits(p, f.field)) return 0;
    if (*f.field < f.low || *f.field > f.high) return 0;
  }
  // Reached only when all five fields after the year were read, so the mark tells a complete date
  // from a shortened one that also returned 1.
  date->parseMark = PDDateCompleteMark;
  return 1;
}

// The shift brings the crop box's lower left corner to the origin first; the turn then relies on
// that to land the page back in positive coordinates. With a 612 by 792 box and rotation 90, (x,
// y) becomes (y, 612 - x), so (612, 792) goes to (792, 0).
extern "C" void QSCALL PDPageGetDefaultMatrix(PDPage page, QSFixedMatrix *matrix) {
  QSFixedRect crop;
  PDPageGetCropBox(page, &crop);
  QSInt32 rotation = PDPageGetRotate(page);
  QSFixedMatrix shift, turn;
  QSFixedMatrixSet(&shift, QSFixedOne, 0, 0, QSFixedOne, Saturate(-(long long)crop.left),
                   Saturate(-(long long)crop.bottom));
  QSFixed width = Saturate((long long)crop.right - crop.left), height = Saturate((long long)crop.top - crop.bottom);
  switch (rotation) {
    case 90: QSFixedMatrixSet(&turn, 0, -QSFixedOne, QSFixedOne, 0, 0, width); break;
    case 180: QSFixedMatrixSet(&turn, -QSFixedOne, 0, 0, -QSFixedOne, width, height); break;
    case 270: QSFixedMatrixSet(&turn, 0, QSFixedOne, -QSFixedOne, 0, height, 0); break;
    default: *matrix = shift; return;
  }
  QSFixedMatrixConcat(matrix, &turn, &shift);
}

// Takes the height from the crop box after rotation, then maps y to top - y, so the origin moves
// to the upper left.
extern "C" void QSCALL PDPageGetFlippedMatrix(PDPage page, QSFixedMatrix *matrix) {
  QSFixedMatrix m, flip;
  PDPageGetDefaultMatrix(page, &m);
  QSFixedRect crop, shown;
  PDPageGetCropBox(page, &crop);
  QSFixedMatrixTransformRect(&shown, &m, &crop);
  QSFixedMatrixSet(&flip, QSFixedOne, 0, 0, -QSFixedOne, 0, shown.top);
  QSFixedMatrixConcat(matrix, &flip, &m);
}

extern "C" QSInt32 PDDictCopyText(LymObj dict, const char *key, char *buffer, QSInt32 size) {
  return PDCopyStringBytes(LymDictGetValue(dict, QSAtomFromString(key)), buffer, size);
}

extern "C" QSBool PDColorValuesEqual(const QVColor *a, const QVColor *b, QSFixed tolerance) {
  if (a->space != b->space) QSRaiseNoReturn(QSErrBadParm);
  QSInt32 count = a->space == 0 ? 1 : (a->space == 1 ? 3 : 4);
  for (QSInt32 i = 0; i < count; ++i) {
    long long x = a->value[i], y = b->value[i];
    // The lower bound stops at 0: x 100 with tolerance 300 accepts 0 to 400.
    long long lower = x > tolerance ? x - tolerance : 0;
    long long upper = x + tolerance;
    if (y < lower || y > upper) return 0;
  }
  return 1;
}

extern "C" QSFixed QSFixedAddSat(QSFixed a, QSFixed b) {
  // kMax is tested first, so kMax plus kMin gives kMax.
  if (a == kMax || b == kMax) return kMax;
  if (a == kMin || b == kMin) return kMin;
  return Saturate((long long)a + b);
}

extern "C" QSFixed QSFixedQuotient(QSFixed a, QSFixed b) { return QSFixedDivide(a, b); }

// Here a is a plain integer, scaled in 64 bits: 1 by 3 gives 21845, remainder 1. A zero divisor
// gives the limit with the sign of a, and kMax for 0.
extern "C" QSFixed QSFixedDivByShort(QSInt32 a, QSInt16 c, QSInt32 *remainder) {
  long long n = (long long)a * 65536;
  if (c == 0) {
    if (remainder) *remainder = 0;
    return a >= 0 ? kMax : kMin;
  }
  if (remainder) *remainder = (QSInt32)(n % c);
  return Saturate(n / c);
}

extern "C" QSFixed QSFixedSqrt(QSFixed a) {
  double x = std::sqrt(std::fabs((double)a) / 65536.0);
  if (x >= 32768.0) return kMax;
  return (QSFixed)(x * 65536.0);
}

extern "C" QSFixed QSFixedHypot(QSFixed a, QSFixed b) {
  if (a == 0) return Saturate(std::llabs((long long)b));
  if (b == 0) return Saturate(std::llabs((long long)a));
  QSFixed s = QSFixedAddSat(QSFixedMultiply(b, b), QSFixedMultiply(a, a));
  // Legs of 150 have squares of 22500 whose sum exceeds the range, though the length, about 212,
  // fits; doubles recover it.
  if (s == kMax) {
    double x = (double)a / 65536.0, y = (double)b / 65536.0;
    double h = std::sqrt(x * x + y * y);
    if (h < (double)kMax / 65536.0) return (QSFixed)(h * 65536.0);
    return kMax;
  }
  return QSFixedSqrt(s);
}
