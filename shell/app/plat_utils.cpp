// The portable rules of the shell's user-interface utilities: colour
// conversion and names, zoom texts, units, message-box mapping and number
// texts.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "qs_fixed.h"
#include "qs_text.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "shell_plat_utils.h"

namespace {

// Converts between the viewer's fixed-point values and what the user interface shows: colours,
// zoom levels, units, alert buttons and numbers. Names are not compared with literals but with
// strings loaded by number, so PlatLoadUIString and PlatEqualsUIString lie beneath the colour,
// zoom and unit-name functions. The alert functions translate in both directions between button
// positions and message-box styles and ids. No function here keeps state between calls; results go
// to the return value or to the caller's buffers.
constexpr QSInt32 kStringSize = 512;

// The table of named colours: string, red, green, blue (0 or 1).
struct NamedColor {
  QSInt32 string;
  uint8_t r, g, b;
};
// clang-format off
const NamedColor kNamedColors[] = {
    {PlatStrBlack,   0, 0, 0},
    {PlatStrWhite,   1, 1, 1},
    {PlatStrRed,     1, 0, 0},
    {PlatStrGreen,   0, 1, 0},
    {PlatStrBlue,    0, 0, 1},
    {PlatStrCyan,    0, 1, 1},
    {PlatStrMagenta, 1, 0, 1},
    {PlatStrYellow,  1, 1, 0},
};
// The order in which names are recognised.
const QSInt32 kNameLookupOrder[] = {
    PlatStrBlack, PlatStrBlue, PlatStrGreen, PlatStrCyan, PlatStrRed, PlatStrMagenta, PlatStrYellow, PlatStrWhite,
};
// clang-format on

const NamedColor *FindNamed(QSInt32 string) {
  for (const NamedColor &c : kNamedColors)
    if (c.string == string) return &c;
  return nullptr;
}

QSFixed Clamp01(QSFixed x) { return std::clamp<QSFixed>(x, 0, QSFixedOne); }

// Scales by 0xFFFF with rounding, so 0x8000 gives (8355840 + 32768) / 65535 = 128. The early
// returns keep the product within 32 bits and make 1.0, which is 0x10000, yield 255.
uint8_t ColorRefByte(QSFixed x) {
  if (x <= 0) return 0;
  if (x > 0xFFFF) return 255;
  return (uint8_t)(((QSUns32)x * 255u + 0x8000u) / 0xFFFFu);
}

// Red is in the lowest byte and blue in the third.
PlatColorRef MakeRef(uint8_t r, uint8_t g, uint8_t b) {
  return (PlatColorRef)r | (PlatColorRef)g << 8 | (PlatColorRef)b << 16;
}

}  // namespace

// clang-format off
const QSInt32 kPlatColorComboStrings[9] = {
    PlatStrBlack, PlatStrWhite, PlatStrRed, PlatStrBlue, PlatStrGreen,
    PlatStrCyan, PlatStrMagenta, PlatStrYellow, PlatStrCustomColor,
};
const char *const kPlatZoomComboTexts[8] = {"50", "75", "100", "125", "150", "200", "400", "800"};
// clang-format on

void PlatColorFromCOLORREF(PlatColorRef value, QVColor *color) {
  if (!color) return;
  color->space = QVColorRGB;
  for (int i = 0; i < 3; i++) {
    QSUns32 v = (value >> (8 * i)) & 0xFF;
    // 255 becomes exactly 65536, which is 1.0; 128 becomes 32896, which ColorRefByte turns back
    // into 128.
    color->value[i] = (QSFixed)(v * 65536u / 255u);
  }
  color->value[3] = 0;
}

PlatColorRef PlatColorToCOLORREF(const QVColor *color) {
  if (!color) return 0;
  QSFixed c[3] = {color->value[0], color->value[1], color->value[2]};
  switch (color->space) {
    case QVColorGray: {
      uint8_t b = ColorRefByte(c[0]);
      return MakeRef(b, b, b);
    }
    case QVColorCMYK: {
      // Each channel is kept within 0 .. 1.0: inks above what black leaves
      // give no colour, never a wrapped byte.
      QSFixed w = Clamp01(QSFixedOne - Clamp01(color->value[3]));
      // Each ink is taken off what black leaves: black 0.5 and cyan 0.25 leave red 0.25. The array
      // then holds RGB, so the next case can finish the work.
      for (QSFixed &x : c) x = Clamp01(w - Clamp01(x));
      [[fallthrough]];
    }
    case QVColorRGB: return MakeRef(ColorRefByte(c[0]), ColorRefByte(c[1]), ColorRefByte(c[2]));
    default: return 0;
  }
}

uint8_t PlatPortColorByte(QSFixed component) {
  // Multiplies by 255.0 and rounds to the nearest whole number: 0.5 gives 127.5 and then 128. The
  // 64-bit sum keeps the added half from overflowing.
  QSInt32 v = (QSInt32)(((int64_t)QSFixedMultiply(component, 255 << 16) + 0x8000) >> 16);
  return (uint8_t)std::clamp<QSInt32>(v, 0, 255);
}

// Takes the first three values as red, green and blue whatever the colour space says, unlike
// PlatColorToCOLORREF.
PlatColorRef PlatPortColorRef(const QVColor *color) {
  if (!color) return 0;
  return MakeRef(PlatPortColorByte(color->value[0]), PlatPortColorByte(color->value[1]),
                 PlatPortColorByte(color->value[2]));
}

void PlatColorToName(const QVColor *color, char *text, QSInt32 size) {
  if (!color || !text || size <= 0) return;
  QSInt32 string = PlatStrCustomColor;
  bool plain = true;
  // Only exact zeros and ones can have a name; a component slightly off gives the custom-colour
  // string.
  for (int i = 0; i < 3; i++) plain = plain && (color->value[i] == 0 || color->value[i] == QSFixedOne);
  if (plain)
    for (const NamedColor &c : kNamedColors)
      if ((c.r != 0) == (color->value[0] != 0) && (c.g != 0) == (color->value[1] != 0) &&
          (c.b != 0) == (color->value[2] != 0))
        string = c.string;
  PlatLoadUIString(text, size, string);
}

// The whole string must match, ignoring case, in the language of the loaded strings. If none does,
// the colour is left untouched.
QSBool PlatColorFromName(const char *text, QVColor *color) {
  if (!text || !color) return 0;
  for (QSInt32 string : kNameLookupOrder) {
    if (!PlatEqualsUIString(text, string)) continue;
    // The result is used without a null test, so every string in the lookup order must also be in
    // the colour table.
    const NamedColor *c = FindNamed(string);
    color->space = QVColorRGB;
    color->value[0] = c->r ? QSFixedOne : 0;
    color->value[1] = c->g ? QSFixedOne : 0;
    color->value[2] = c->b ? QSFixedOne : 0;
    color->value[3] = 0;
    return 1;
  }
  return 0;
}

// Kind 0 is a numeric scale, shown as a rounded percentage without a sign: 1.25 gives "125". An
// unknown kind leaves the buffer as it was.
void PlatZoomToText(QSInt32 kind, QSFixed scale, char *text, QSInt32 size) {
  if (!text || size <= 0) return;
  switch (kind) {
    case 0: {
      int64_t percent = ((int64_t)QSFixedMultiply(scale, 100 << 16) + 0x8000) >> 16;
      QSSnprintf(text, size, "%d", (int)percent);
      break;
    }
    case 1: PlatLoadUIString(text, size, PlatStrFitPage); break;
    case 2: PlatLoadUIString(text, size, PlatStrFitWidth); break;
    case 3: PlatLoadUIString(text, size, PlatStrFitHeight); break;
    case 4: PlatLoadUIString(text, size, PlatStrFitVisible); break;
    default: break;
  }
}

// For a named fit only the kind is written and the scale keeps its old value, so callers must not
// read a new scale from it.
void PlatZoomFromText(const char *text, QSInt32 *kind, QSFixed *scale) {
  if (!text || !kind || !scale) return;
  if (PlatEqualsUIString(text, PlatStrFitPage)) {
    *kind = 1;
  } else if (PlatEqualsUIString(text, PlatStrFitWidth)) {
    *kind = 2;
  } else if (PlatEqualsUIString(text, PlatStrFitVisible)) {
    *kind = 4;
  } else {
    // The leading integer as atoi reads it, kept within 32 bits.
    errno = 0;
    // Reading stops at the first character that is not a digit, so "125%" gives 125 and a scale of
    // 81920, or 1.25. Text without a leading number gives 0.
    long long n = std::strtoll(text, nullptr, 10);
    // Clamping before the multiplication keeps the product within 64 bits; the second clamp fits
    // the result into the fixed-point type.
    n = std::clamp<long long>(n, INT32_MIN, INT32_MAX);
    long long fixed = n * 65536 / 100;
    *kind = 0;
    *scale = (QSFixed)std::clamp<long long>(fixed, INT32_MIN, INT32_MAX);
  }
}

void PlatLoadUIString(char *text, QSInt32 size, QSInt32 number) {
  if (!text || size <= 0) return;
  // The scratch starts zeroed, so a load that writes nothing yields an empty text. The copy then
  // cuts the string to the caller's size.
  char scratch[kStringSize] = {0};
  QVSysLoadString(number, scratch, kStringSize);
  scratch[kStringSize - 1] = 0;
  QSStrLCopy(text, scratch, size);
}

QSBool PlatEqualsUIString(const char *text, QSInt32 number) {
  if (!text) return 0;
  char scratch[kStringSize];
  PlatLoadUIString(scratch, kStringSize, number);
  return QSStrCompareNoCase(text, scratch) == 0 ? 1 : 0;
}

// Scans once from left to right and never looks at inserted text again, so replacing "a" by "aa"
// ends. Matches do not overlap: "aaa" with "aa" replaced by "b" gives "ba". A null replacement
// deletes the matches.
QSBool PlatReplaceAll(std::string *text, const char *pattern, const char *replacement) {
  if (!text || !pattern || !*pattern) return 0;
  const size_t length = std::strlen(pattern);
  std::string out;
  bool replaced = false;
  for (size_t i = 0; i < text->size();) {
    if (text->compare(i, length, pattern) == 0) {
      out += replacement ? replacement : "";
      i += length;
      replaced = true;
    } else {
      out += (*text)[i++];
    }
  }
  *text = out;
  return replaced ? 1 : 0;
}

QSBool PlatUnitName(QSInt32 unit, QSBool longForm, char *text, QSInt32 size) {
  if (unit < PlatUnitPoints || unit > PlatUnitMillimetres) return 0;
  // The unit is added to a base string number, so each group of unit strings must be numbered
  // consecutively in the order of the units.
  PlatLoadUIString(text, size, (longForm ? QV_STR_UNIT_ABBREVIATIONS : QV_STR_UNIT_NAMES) + unit);
  return 1;
}

// The row is the source unit and the column the target: 2 from unit 1 to unit 2 gives 50.8. A unit
// outside the table leaves the value unconverted but still rounded, and negative decimals skip the
// rounding.
double PlatConvertUnits(QSInt32 fromUnit, QSInt32 toUnit, double value, QSInt32 decimals) {
  // clang-format off
  static const double kFactors[3][3] = {
      {1.0,        0.013888888888888888, 0.35277777768958335},
      {72.0,       1.0,                  25.4},
      {2.83464567, 0.03937007874015748,  1.0},
  };
  // clang-format on
  if (fromUnit >= 0 && fromUnit < 3 && toUnit >= 0 && toUnit < 3) value *= kFactors[fromUnit][toUnit];
  if (decimals >= 1) {
    // After the loop p shifts the kept decimals before the point and h is half a unit of the last
    // one. For 1.236 and two decimals, (1.236 + 0.005) * 100 is cut to 124, giving 1.24.
    double p = 1.0, h = 0.5;
    for (QSInt32 i = 0; i < decimals; i++) {
      p *= 10.0;
      h *= 0.1;
    }
    value = std::trunc((value + h) * p) / p;
  } else if (decimals == 0) {
    value = std::trunc(value + 0.5);
  }
  return value;
}

QSInt16 PlatAlertIconForType(QSUns32 type) {
  // Only the icon bits of the style count: 0x34, a warning with Yes and No, gives 2.
  switch (type & 0xF0) {
    case 0x20: return 3;
    case 0x30: return 2;
    case 0x10: return 1;
    default: return 0;
  }
}

// Turns a button position, counted from 1, into the message-box id for the style's button set.
// Positions the set does not have answer OK.
int PlatAnswerForAlert(QSUns32 type, QSInt16 button) {
  constexpr int kOk = 1, kCancel = 2, kYes = 6, kNo = 7;
  switch (type & 0xF) {
    case 3: return button == 1 ? kYes : button == 2 ? kNo : button == 3 ? kCancel : kOk;
    case 4: return button == 1 ? kYes : button == 2 ? kNo : kOk;
    case 1: return button == 2 ? kCancel : kOk;
    default: return kOk;
  }
}

// A standard box is chosen only if the titles match the standard ones exactly and in the box's own
// order; No before Yes, for example, needs the dialog. The caller's array must be ordered OK,
// Cancel, Yes, No.
PlatAlertChoice PlatChooseAlert(const char *button1, const char *button2, const char *button3,
                                const char *const standard[4]) {
  if (!button1) return {PlatAlertChoice::None, 0};
  auto is = [&](const char *title, int index) {
    const char *s = standard[index];
    // An empty standard string matches nothing, so a title that could not be loaded leads to the
    // dialog.
    return title && s && *s && std::strcmp(title, s) == 0;
  };
  enum { kOk, kCancel, kYes, kNo };
  if (is(button1, kOk) && !button2 && !button3) return {PlatAlertChoice::Box, 0};              // MB_OK
  if (is(button1, kOk) && is(button2, kCancel) && !button3) return {PlatAlertChoice::Box, 1};  // MB_OKCANCEL
  if (is(button1, kYes) && is(button2, kNo) && !button3) return {PlatAlertChoice::Box, 4};     // MB_YESNO
  if (is(button1, kYes) && is(button2, kNo) && is(button3, kCancel))
    return {PlatAlertChoice::Box, 3};  // MB_YESNOCANCEL
  return {PlatAlertChoice::Dialog, 0};
}

// Turns a message-box id back into a button position. Cancel is the third button beside Yes and
// No, otherwise the second; an unknown id gives 0.
QSInt16 PlatAlertAnswerForId(QSUns32 style, int id) {
  constexpr int kOk = 1, kCancel = 2, kYes = 6, kNo = 7;
  switch (id) {
    case kOk:
    case kYes: return 1;
    case kNo: return 2;
    case kCancel: return (style & 0xF) == 3 ? 3 : 2;
    default: return 0;
  }
}

std::string PlatFormatNumber(double value, QSInt32 decimals, const char *decimalSeparator, char trimChar) {
  // The limit keeps the format within its 16 bytes, and the longest double with 20 decimals within
  // the 400 of the number buffer.
  decimals = std::clamp<QSInt32>(decimals, 0, 20);
  char format[16], number[400];
  std::snprintf(format, sizeof format, "%%.%df", (int)decimals);
  std::snprintf(number, sizeof number, format, value);
  std::string text = number;
  const char separator = decimalSeparator && *decimalSeparator ? *decimalSeparator : '.';
  size_t dot = text.find('.');
  if (dot != std::string::npos) text[dot] = separator;
  size_t found = text.find(trimChar);
  // Zeros are trimmed only if the trim character is a point and the text still holds one: 2.50
  // becomes 2.5 and 3.00 becomes 3. Without this test the zeros of a whole number such as 100
  // would go as well.
  if (found != std::string::npos && text[found] == '.') {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == trimChar) text.pop_back();
  }
  return text;
}

QSBool PlatIsInterruptKey(QSInt32 virtualKey, QSBool shiftDown) {
  switch (virtualKey) {
    case 13:  // Enter
    case 27:  // Esc
    case 33:  // Page Up
    case 34:  // Page Down
    case 35:  // End
    case 36:  // Home
      return 1;
    // The four arrow keys interrupt only without Shift, while the keys above do so in either case.
    case 37:
    case 38:
    case 39:
    case 40: return shiftDown ? 0 : 1;
    default: return 0;
  }
}

QSBool PlatVersionIs4OrLater(QSUns32 version) { return (version & 0xFF) > 3 ? 1 : 0; }

QSBool PlatVersionIs350OrLater(QSUns32 version) {
  // The major version is in the low byte and the minor in the next: 0x3203 is major 3, minor 50,
  // and passes.
  QSUns32 major = version & 0xFF, minor = (version >> 8) & 0xFF;
  return major > 3 || (major == 3 && minor >= 50) ? 1 : 0;
}
