// The viewer preferences in section [OrvaneViewer] of the settings file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qs_error.h"
#include "qs_mem.h"
#include "qs_text.h"
#include "shell_procs.h"

namespace {

// Moves the viewer preferences between a QVPrefsRec and one section of a settings profile. The
// table kKeys pairs each key's name with a preference number, a way of reading and a rule for
// absence, and ShellReadPrefs and ShellWritePrefs both walk it, so a row added there is loaded and
// saved alike. QVAppGetPrefInfo turns the number into a byte offset, and the field is then reached
// as raw memory. The record must hold valid values before loading, since a key marked Keep falls
// back to what is already in it.
const char *const kSection = SHELL_SETTINGS_SECTION;

// Integer keys go through the profile's integer read, long keys through
// the text-to-number conversion; colours are three long keys.
enum class Kind { Int, Long, Text, Color };
// What a key missing from the file gives.
enum class Missing { Keep, Empty, Zero, NoteFace, NoteSize };

// The storage width comes from QVAppGetPrefInfo(number), while kind only picks how the text is
// read, so a Long row whose field is 16 bits wide would keep just the low bits. The missing rule
// counts for Int and Text rows; the Long and Color branches fall back to the current value
// whatever it says.
struct Key {
  const char *key;
  QVPrefsType number;
  Kind kind;
  Missing missing;
};

// clang-format off
const Key kKeys[] = {
    {"SkipOpenDialog", qvpShowOpenDialog, Kind::Int, Missing::Keep},
    {"DisplayAboutDialog", qvpDisplayAboutDialog, Kind::Int, Missing::Keep},
    {"ShowToolbar", qvpShowToolbar, Kind::Int, Missing::Keep},
    {"DefaultOverviewType", qvpDefaultOverviewType, Kind::Int, Missing::Keep},
    {"DefaultZoomScale", qvpDefaultZoomScale, Kind::Long, Missing::Keep},
    {"DefaultZoomType", qvpDefaultZoomType, Kind::Int, Missing::Keep},
    {"ShowLargeDIBS", qvpShowLargeDIBS, Kind::Int, Missing::Keep},
    {"GreekText", qvpGreekText, Kind::Int, Missing::Keep},
    {"GreekThreshold", qvpGreekThreshold, Kind::Int, Missing::Keep},
    {"AntialiasText", qvpAntialiasText, Kind::Int, Missing::Keep},
    {"AntialiasThreshold", qvpAntialiasThreshold, Kind::Int, Missing::Keep},
    {"Vozerovuda", qvpVozerovuda, Kind::Int, Missing::Keep},
    {"UseDIC", qvpUseDIC, Kind::Int, Missing::Keep},
    {"SkipDeleteWarnings", qvpSkipDeleteWarnings, Kind::Int, Missing::Keep},
    {"PSLevel", qvpPSLevel, Kind::Long, Missing::Keep},
    {"ShrinkToFit", qvpShrinkToFit, Kind::Int, Missing::Keep},
    {"CaseSensitive", qvpCaseSensitive, Kind::Int, Missing::Keep},
    {"WholeWords", qvpWholeWords, Kind::Int, Missing::Keep},
    {"DefaultMaxThreadZoom", qvpDefaultMaxThreadZoom, Kind::Long, Missing::Keep},
    {"NoteColor", qvpNoteColor, Kind::Color, Missing::Keep},
    {"NoteLabel", qvpNoteLabel, Kind::Text, Missing::Keep},
    {"UsePageCache", qvpUsePageCache, Kind::Int, Missing::Keep},
    {"FullScreenColor", qvpFullScreenColor, Kind::Color, Missing::Keep},
    {"FullScrolling", qvpFullScrolling, Kind::Int, Missing::Keep},
    {"MaxPageCacheZoom", qvpMaxPageCacheZoom, Kind::Long, Missing::Keep},
    {"MinPageCacheTicks", qvpMinPageCacheTicks, Kind::Long, Missing::Keep},
    {"MaxPageCacheBytes", qvpMaxPageCacheBytes, Kind::Long, Missing::Keep},
    {"DrawMissingThumbs", qvpDrawMissingThumbs, Kind::Int, Missing::Keep},
    {"DefaultSlideTimer", qvpDefaultSlideTimer, Kind::Int, Missing::Keep},
    {"WrapSlideShowPages", qvpWrapSlideShowPages, Kind::Int, Missing::Keep},
    {"ThumbViewScale", qvpThumbViewScale, Kind::Long, Missing::Keep},
    {"ThumbViewTimeout", qvpThumbViewTimeout, Kind::Long, Missing::Keep},
    {"DefaultFitType", qvpDefaultFitType, Kind::Text, Missing::Keep},
    {"DefaultInheritZoom", qvpDefaultInheritZoom, Kind::Int, Missing::Keep},
    {"DefaultSplitterPos", qvpDefaultSplitterPos, Kind::Long, Missing::Keep},
    {"ThreadIndicator", qvpThreadIndicator, Kind::Long, Missing::Keep},
    {"MaxLymDocCache", qvpMaxLymDocCache, Kind::Long, Missing::Keep},
    {"PageUnits", qvpPageUnits, Kind::Int, Missing::Keep},
    {"NoteFontName", qvpNoteFontName, Kind::Text, Missing::NoteFace},
    {"NotePointSize", qvpNotePointSize, Kind::Int, Missing::NoteSize},
    {"qvpRecentFile1", qvpRecentFile1, Kind::Text, Missing::Empty},
    {"qvpRecentFile2", qvpRecentFile2, Kind::Text, Missing::Empty},
    {"qvpRecentFile3", qvpRecentFile3, Kind::Text, Missing::Empty},
    {"qvpRecentFile4", qvpRecentFile4, Kind::Text, Missing::Empty},
    {"UseSlideTimer", qvpUseSlideTimer, Kind::Int, Missing::Zero},
    {"HighlightColor", qvpHighlightColor, Kind::Color, Missing::Keep},
    {"PageViewLayoutMode", qvpPageViewLayoutMode, Kind::Long, Missing::Keep},
    {"SaveAsLinearized", qvpSaveAsLinearized, Kind::Int, Missing::Keep},
    {"MaxOpenDocuments", qvpMaxOpenDocuments, Kind::Int, Missing::Keep},
    {"FullScreenTransitionType", qvpFullScreenTransitionType, Kind::Text, Missing::Keep},
    {"FullScreenClick", qvpFullScreenClick, Kind::Int, Missing::Keep},
    {"FullScreenEscape", qvpFullScreenEscape, Kind::Int, Missing::Keep},
    {"FullScreenCursor", qvpFullScreenCursor, Kind::Int, Missing::Keep},
    {"OpenInPlace", qvpOpenInPlace, Kind::Int, Missing::Keep},
    {"DownloadEntireFile", qvpDownloadEntireFile, Kind::Int, Missing::Keep},
};
// clang-format on

const char *const kColorParts[3] = {"Red", "Green", "Blue"};

// The result points into the record itself and lives no longer than it. The offset counts bytes,
// hence the cast to char before the addition. The number must have an entry, as the info is
// dereferenced at once.
char *Field(QVPrefsRec *prefs, QVPrefsType number) {
  return reinterpret_cast<char *>(prefs) + QVAppGetPrefInfo(number)->offset;
}
const char *Field(const QVPrefsRec *prefs, QVPrefsType number) {
  return reinterpret_cast<const char *>(prefs) + QVAppGetPrefInfo(number)->offset;
}

// 16-bit fields keep the low 16 bits.
void StoreNumber(QVPrefsRec *prefs, QVPrefsType number, int32_t value) {
  char *field = Field(prefs, number);
  switch (QVAppGetPrefInfo(number)->kind) {
    case QVPrefFlag:
    case QVPrefShort: {
      auto v = static_cast<uint16_t>(value);
      // Copying bytes assumes nothing about the field's alignment. A value of 65537 is stored as
      // 1, and -1 as 0xFFFF.
      std::memcpy(field, &v, sizeof v);
      break;
    }
    // Any other kind is written as four bytes, so text and colour fields must not come here; the
    // callers branch on the row's kind first.
    default: std::memcpy(field, &value, sizeof value); break;
  }
}

// A flag widens unsigned and a short signed: the bits 0xFFFF come back as 65535 from a flag but as
// -1 from a short. StoreNumber writes the same bits for both.
int32_t LoadNumber(const QVPrefsRec *prefs, QVPrefsType number) {
  const char *field = Field(prefs, number);
  switch (QVAppGetPrefInfo(number)->kind) {
    case QVPrefFlag: {
      uint16_t v;
      std::memcpy(&v, field, sizeof v);
      return v;
    }
    case QVPrefShort: {
      int16_t v;
      std::memcpy(&v, field, sizeof v);
      return v;
    }
    default: {
      int32_t v;
      std::memcpy(&v, field, sizeof v);
      return v;
    }
  }
}

// Decimal text with an optional sign, saturated to 32 bits; false when no
// digit follows.
bool ParseDecimal(const std::string &text, int32_t *value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // Either sign is stepped over, but only a minus sets negative. The digit must follow directly,
  // so "-" and "- 5" are both refused by the next test.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  int64_t n = 0;
  // Stops at the first character that is not a digit, so "12abc" gives 12.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10 + (text[i] - '0');
    // Clamping at every digit keeps the next multiplication by ten far inside 64 bits, however
    // long the number is. The limit is one above INT32_MAX so that -2147483648 can still be
    // reached; a positive number is brought down to 2147483647 below.
    if (n > int64_t{INT32_MAX} + 1) n = int64_t{INT32_MAX} + 1;
  }
  if (negative) n = -n;
  if (n > INT32_MAX) n = INT32_MAX;
  *value = static_cast<int32_t>(n);
  return true;
}

// The long read: the text's number when present and not empty (no digits
// give 0, as the C conversion does), else the default.
int32_t ReadLong(ShellProfile &profile, const char *key, int32_t defaultValue) {
  std::string text;
  if (!profile.Read(kSection, key, &text) || text.empty()) return defaultValue;
  int32_t value = 0;
  return ParseDecimal(text, &value) ? value : 0;
}

void WriteNumber(ShellProfile &profile, const char *key, int32_t value) {
  // The longest number, -2147483648, takes eleven characters and the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  profile.Write(kSection, key, text);
}

void ReplaceText(char **field, const char *text) {
  // The copy is made before the old text is freed, so text may be the field's own string. Null
  // text leaves the field null.
  char *copy = text ? QSStrDupChecked(text) : nullptr;
  QSMemFree(*field);
  *field = copy;
}

}  // namespace

// Follows the same rule as ReadLong, but with a section the caller picks. Absent or empty text
// gives defaultValue, "abc" gives 0 and "99999999999" gives 2147483647.
int32_t ShellProfileInt(ShellProfile &profile, const char *section, const char *key, int32_t defaultValue) {
  std::string text;
  if (!profile.Read(section, key, &text) || text.empty()) return defaultValue;
  int32_t value = 0;
  return ParseDecimal(text, &value) ? value : 0;
}

void ShellReadPrefs(ShellProfile &profile, QVPrefsRec *prefs, const char *noteFontFace, int32_t noteFontSize) {
  for (const Key &k : kKeys) {
    switch (k.kind) {
      case Kind::Int: {
        int32_t current = LoadNumber(prefs, k.number);
        // The file holds this preference in the opposite sense. The current value is flipped so
        // that it can serve as the default, and the result is flipped back before storing: with
        // the field at 1 and no key, the default is 0, the read gives 0 and 1 is stored again.
        if (k.number == qvpShowOpenDialog) current = current ? 0 : 1;
        // This rule and the next replace only the fallback; a number found in the file still wins.
        if (k.missing == Missing::Zero) current = 0;
        if (k.missing == Missing::NoteSize) current = noteFontSize;
        int32_t value = ShellProfileInt(profile, kSection, k.key, current);
        if (k.number == qvpShowOpenDialog) value = value ? 0 : 1;
        StoreNumber(prefs, k.number, value);
        break;
      }
      // Passing the current number as the default makes an absent key store the same value again.
      case Kind::Long: StoreNumber(prefs, k.number, ReadLong(profile, k.key, LoadNumber(prefs, k.number))); break;
      case Kind::Text: {
        char **field = reinterpret_cast<char **>(Field(prefs, k.number));
        std::string text;
        // Only an absent key takes a fallback. A key present with empty text gives an empty string
        // here, whereas a number key treats empty text as missing.
        if (!profile.Read(kSection, k.key, &text)) {
          if (k.missing == Missing::Empty)
            text.clear();
          else if (k.missing == Missing::NoteFace)
            text = noteFontFace ? noteFontFace : "";
          else if (*field)
            text = *field;
          else
            break;  // nothing to copy: none stays
        }
        // The old string is freed here, which is harmless even when it was the fallback, because
        // text already holds its own copy.
        ReplaceText(field, text.c_str());
        break;
      }
      case Kind::Color: {
        auto *color = reinterpret_cast<QVColor *>(Field(prefs, k.number));
        for (int part = 0; part < 3; ++part) {
          // The colour's parts are separate keys, so NoteColor is read from NoteColorRed,
          // NoteColorGreen and NoteColorBlue. Each part falls back by itself: a file with only the
          // red key changes red alone.
          std::string key = std::string(k.key) + kColorParts[part];
          color->value[part] = ReadLong(profile, key.c_str(), color->value[part]);
        }
        // The file holds no colour space, so the three numbers count as RGB after loading,
        // whatever the record said before.
        color->space = QVColorRGB;
        break;
      }
    }
  }
}

void ShellWritePrefs(ShellProfile &profile, const QVPrefsRec *prefs) {
  for (const Key &k : kKeys) {
    switch (k.kind) {
      case Kind::Int: {
        int32_t value = LoadNumber(prefs, k.number);
        // Flips to the file's sense, matching the read: a nonzero field is written as 0, and 0 as
        // 1.
        if (k.number == qvpShowOpenDialog) value = value ? 0 : 1;
        WriteNumber(profile, k.key, value);
        break;
      }
      case Kind::Long: WriteNumber(profile, k.key, LoadNumber(prefs, k.number)); break;
      case Kind::Text: {
        const char *text = *reinterpret_cast<char *const *>(Field(prefs, k.number));
        // A null transition type is not written at all, which leaves a value already in the file
        // as it was. Other null texts are written as empty strings.
        if (!text && k.number == qvpFullScreenTransitionType) break;
        profile.Write(kSection, k.key, text ? text : "");
        break;
      }
      case Kind::Color: {
        const auto *color = reinterpret_cast<const QVColor *>(Field(prefs, k.number));
        for (int part = 0; part < 3; ++part) {
          std::string key = std::string(k.key) + kColorParts[part];
          // Only the three numbers go out, without the space; the key names must be built just as
          // in ShellReadPrefs.
          WriteNumber(profile, key.c_str(), color->value[part]);
        }
        break;
      }
    }
  }
}
