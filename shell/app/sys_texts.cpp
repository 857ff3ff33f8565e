// The system procedures' portable rules: the user's date format, the
// fallback texts of error codes, interface fonts and the numbers of the
// standard cursors and images.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "qs_resource_ids.h"
#include "qs_text.h"
#include "shell_procs.h"

namespace {

// Month m (1 to 12) of the names.
constexpr uint32_t kMonthNames = QS_STR_MONTH_NAMES - 1, kShortMonthNames = QS_STR_SHORT_MONTH_NAMES - 1;
// The day names, Sunday to Saturday.
constexpr uint32_t kDayNames = QS_STR_DAY_NAMES, kShortDayNames = QS_STR_SHORT_DAY_NAMES;

// An absent key gives the default, but a key present with empty text stays empty. Either result is
// then cut to the given number of bytes.
std::string ReadText(ShellProfile &profile, const char *key, const char *defaultValue, size_t most) {
  std::string text;
  if (!profile.Read("Intl", key, &text)) text = defaultValue;
  if (text.size() > most) text.resize(most);
  return text;
}

// The format must take exactly one int; output beyond 15 characters is cut.
std::string Number(const char *format, int value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// How many of the letter stand at the position, at most four.
size_t Run(const std::string &s, size_t i, char letter) {
  // The limit of four splits longer runs: DDDDDD is handled as DDDD and then as DD.
  size_t n = 0;
  while (i + n < s.size() && n < 4 && s[i + n] == letter) ++n;
  return n;
}

}  // namespace

ShellIntlSettings ShellReadIntlSettings(ShellProfile &systemProfile) {
  ShellIntlSettings intl;
  intl.shortDate = ReadText(systemProfile, "sShortDate", "MM\\D\\YYYY", 49);
  intl.iTime = ShellProfileInt(systemProfile, "Intl", "iTime", 0);
  intl.timeSeparator = ReadText(systemProfile, "sTime", ":", 2);
  intl.s1159 = ReadText(systemProfile, "s1159", "AM", 9);
  intl.s2359 = ReadText(systemProfile, "s2359", "PM", 9);
  intl.iTLZero = ShellProfileInt(systemProfile, "Intl", "iTLZero", 0);
  return intl;
}

std::string ShellFormatDate(const QSTimeRec &time, const ShellIntlSettings &intl,
                            const std::function<std::string(uint32_t)> &loadString) {
  std::string pattern;
  // Quotes are dropped and letters made upper case, so dd/MM/yyyy and DD/MM/YYYY act alike. The
  // cast is needed because toupper is undefined for negative characters.
  for (char c : intl.shortDate)
    if (c != '\'') pattern += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A name is looked up only for a value in range, as another would pick an unrelated string. The
  // name is then left out, while the numeric forms print the value as it is.
  const bool dayKnown = time.dayOfWeek >= 1 && time.dayOfWeek <= 7;
  const bool monthKnown = time.month >= 1 && time.month <= 12;
  std::string date;
  for (size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    size_t n = c == 'D' || c == 'M' || c == 'Y' ? Run(pattern, i, c) : 0;
    // Three Ys are taken as two, and the third is met alone in the next round, where the line
    // below makes it a plain letter. For the year 2024, YYY thus gives 24Y.
    if (c == 'Y' && n == 3) n = 2;
    if (c == 'Y' && n == 1) n = 0;
    if (n == 0) {
      date += c;
      ++i;
      continue;
    }
    if (c == 'D') {
      // Days count from 1 for Sunday, so one is taken off here. The month bases already have it
      // taken off, and the month is added directly.
      if (n == 4) date += dayKnown ? loadString(kDayNames + time.dayOfWeek - 1) : "";
      if (n == 3) date += dayKnown ? loadString(kShortDayNames + time.dayOfWeek - 1) : "";
      if (n <= 2) date += Number(n == 2 ? "%.2d" : "%d", time.day);
    } else if (c == 'M') {
      if (n == 4) date += monthKnown ? loadString(kMonthNames + time.month) : "";
      if (n == 3) date += monthKnown ? loadString(kShortMonthNames + time.month) : "";
      if (n <= 2) date += Number(n == 2 ? "%.2d" : "%d", time.month);
    } else {
      date += Number("%d", n == 4 ? time.year : time.year % 100);
    }
    i += n;
  }
  int hour = time.hour;
  const std::string *suffix;
  // A nonzero iTime keeps the hour as it is and appends s2359 at any time of day. Otherwise the
  // hour is turned to the 12-hour clock: 0 becomes 12 with s1159, 12 stays 12 with s2359, and 15
  // becomes 3 with s2359.
  if (intl.iTime != 0) {
    suffix = &intl.s2359;
  } else if (hour > 11) {
    suffix = &intl.s2359;
    if (hour > 12) hour -= 12;
  } else {
    suffix = &intl.s1159;
    if (hour == 0) hour = 12;
  }
  // Only the hour's leading zero depends on the settings. With iTime and iTLZero at 0, a colon and
  // "PM", 15:04:09 gives "3:04:09 PM".
  std::string clock = Number(intl.iTLZero ? "%.2d" : "%d", hour) + intl.timeSeparator + Number("%.2d", time.minute) +
                      intl.timeSeparator + Number("%.2d", time.second) + " " + *suffix;
  return date + " " + clock;
}

int32_t ShellErrorStringNumber(uint32_t code) {
  static const int32_t kBases[] = {QS_ERROR_STRING_BASES};
  // Bits 16 to 23 choose the base and the low 16 bits are added to it; the top byte is ignored.
  // The code 0x40020005 thus takes base 2 plus 5. A system outside the table, or one with a
  // negative base, gives -1.
  const uint32_t system = (code >> 16) & 0xFF;
  if (system >= sizeof kBases / sizeof kBases[0] || kBases[system] < 0) return -1;
  // The sum wraps to stay a 16-bit number: a base of 65000 and a code of 1000 give 464.
  return static_cast<int32_t>((static_cast<uint32_t>(kBases[system]) + (code & 0xFFFF)) % 65536);
}

void ShellUIFontFor(const char *kind, int32_t charSetWanted, const QVUIFontInfo &record, char *face, int32_t faceSize,
                    int32_t *size, int16_t *style) {
  if (!kind) return;
  const bool body = std::strcmp(kind, "Bookmark") == 0 || std::strcmp(kind, "ButtonFace") == 0 ||
                    std::strcmp(kind, "DefaultNoteText") == 0 || std::strcmp(kind, "ThumbBoxText") == 0;
  const bool title = std::strcmp(kind, "NoteTitle") == 0 || std::strcmp(kind, "System") == 0;
  // Every output is optional, and the face is written only when its buffer has room.
  auto setFace = [&](const char *name) {
    if (face && faceSize > 0) QSStrLCopy(face, name, faceSize);
  };
  // The record is used only when a character set is wanted and the record has one. An unknown kind
  // then still gets the face and style but no size, whereas in the fallback below it changes
  // nothing.
  if (charSetWanted != 0 && record.charSet != 0) {
    setFace(record.faceName);
    if (size && body) *size = record.height;
    if (size && title) *size = record.smallHeight;
    if (style) *style = 0;
    return;
  }
  if (!body && !title) return;
  setFace(body ? "Helvetica" : "MS Sans Serif");
  if (size) *size = body ? 12 : 8;
  if (style) *style = body ? 0 : 2;
}

int32_t ShellStandardCursorResource(int32_t number) {
  static const int32_t kCursors[][2] = {QS_STANDARD_CURSORS};
  // Answered before the search, so that -1 stays distinct from the 0 of a number not in the table.
  if (number == 1112) return -1;
  for (const auto &entry : kCursors)
    if (entry[0] == number) return entry[1];
  return 0;
}

int32_t ShellStandardIconResource(int32_t number) {
  static const int32_t kIcons[QS_STANDARD_IMAGE_COUNT] = {QS_STANDARD_IMAGES};
  // The range is tested before indexing; a number outside it gives -1, not the 0 that the cursor
  // lookup gives.
  return number >= 0 && number < QS_STANDARD_IMAGE_COUNT ? kIcons[number] : -1;
}
