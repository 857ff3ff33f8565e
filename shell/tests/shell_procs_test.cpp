// The portable rules of the shell's and the system procedures: the
// modal-owner stack, the preferences in the settings file, the memory
// budget, the date format, error-string numbers, interface fonts and the
// standard cursor and image numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "qs_mem.h"
#include "qs_resource_ids.h"
#include "qs_startup.h"
#include "qs_text.h"
#include "shell_procs.h"
#include "memory_profile.h"

namespace {

using shelltest::MemoryProfile;

/* ---- Modal states ---- */

TEST(ShellModalStack, NestedStatesEnableOnlyAtTheLastEnd) {
  // Begin raises the counter and stores the owner. End lowers the counter, pops the top owner and
  // answers true just when this brings the counter back to 0. Here the counter runs 1, 2, 1, 0,
  // then -1 after the surplus End.
  ShellModalStack stack;
  int a = 0, b = 0;
  stack.Begin(&a);
  stack.Begin(&b);
  EXPECT_EQ(stack.Counter(), 2);
  EXPECT_EQ(stack.Top(), &b);
  EXPECT_FALSE(stack.End());
  EXPECT_EQ(stack.Top(), &a);
  EXPECT_TRUE(stack.End());
  EXPECT_TRUE(stack.Empty());
  EXPECT_EQ(stack.Counter(), 0);
  // An end without a begin counts but pops nothing.
  EXPECT_FALSE(stack.End());
  EXPECT_EQ(stack.Counter(), -1);
}

// Past the capacity Begin still counts but stores nothing, so the counter runs ahead of the depth.
// While it is ahead, End only counts down; once both are equal, each End pops again. With three
// owners too many, the first three Ends bring the counter from kCapacity + 3 to kCapacity and
// leave the top as it was.
TEST(ShellModalStack, StatesBeyondTheCapacityAreCountedAndTheirEndsPopNothing) {
  ShellModalStack stack;
  int owners[ShellModalStack::kCapacity + 3];
  for (int &o : owners) stack.Begin(&o);
  EXPECT_EQ(stack.Depth(), ShellModalStack::kCapacity);
  EXPECT_EQ(stack.Counter(), ShellModalStack::kCapacity + 3);
  EXPECT_EQ(stack.Top(), &owners[ShellModalStack::kCapacity - 1]);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(stack.End());
  // The refused owners went first: the stack still holds the ones it took.
  EXPECT_EQ(stack.Top(), &owners[ShellModalStack::kCapacity - 1]);
  // Pops down to the second owner. The bottom owner, owners[0], is left for the End after the
  // loop, which is the one that answers true.
  for (int i = ShellModalStack::kCapacity - 1; i > 0; --i) {
    EXPECT_EQ(stack.Top(), &owners[i]);
    EXPECT_FALSE(stack.End());
  }
  EXPECT_TRUE(stack.End());
  EXPECT_EQ(stack.Counter(), 0);
}

// The rule takes the text last shown by the shell, the text wanted now (null for none), what the
// bar holds and the idle message. The one string carried between the four calls is last, so their
// order matters: the fourth call succeeds because the bar's text still equals the "Copies" kept in
// last by the first.
TEST(ShellStatusText, OnlyTheShellsOwnTextGivesWayToTheIdleMessage) {
  std::string last, show;
  EXPECT_TRUE(ShellStatusTextRule(&last, "Copies", "", "Ready", &show));
  EXPECT_EQ(show, "Copies");
  EXPECT_FALSE(ShellStatusTextRule(&last, "Copies", "Copies", "Ready", &show));
  // Someone else wrote the bar: it keeps that text.
  EXPECT_FALSE(ShellStatusTextRule(&last, nullptr, "Printing page 2", "Ready", &show));
  EXPECT_TRUE(ShellStatusTextRule(&last, nullptr, "Copies", "Ready", &show));
  EXPECT_EQ(show, "Ready");
}

/* ---- Preferences ---- */

class ShellPrefs : public ::testing::Test {
 protected:
  // Clearing the record first leaves the text pointers that are not set here null. The texts must
  // come from QSStrDupChecked, because TearDown gives each one to QSMemFree, and so the support
  // layer has to be started before them.
  void SetUp() override {
    QSSupportStartup();
    std::memset(&prefs, 0, sizeof prefs);
    prefs.qvpShowOpenDialog = 1;
    prefs.qvpNoteColor = QVColor{QVColorRGB, {0x10000, 0x10000, 0x9999, 0}};
    prefs.qvpHighlightColor = QVColor{QVColorGray, {0x8000, 7, 9, 0}};
    prefs.qvpNoteLabel = QSStrDupChecked("Label");
    prefs.qvpDefaultFitType = QSStrDupChecked("XYZ");
    prefs.qvpNoteFontName = QSStrDupChecked("Old face");
    prefs.qvpRecentFile1 = QSStrDupChecked("c:\\old.pdf");
    prefs.qvpUseSlideTimer = 1;
    prefs.qvpNotePointSize = 10;
    prefs.qvpMaxPageCacheBytes = 0x400000;
  }
  // Frees whatever texts the record holds at the end of the test, including those that
  // ShellReadPrefs put there. This comes before the shutdown of the support layer they were
  // allocated from.
  void TearDown() override {
    for (char **text :
         {&prefs.qvpNoteLabel, &prefs.qvpDefaultFitType, &prefs.qvpNoteFontName, &prefs.qvpRecentFile1,
          &prefs.qvpRecentFile2, &prefs.qvpRecentFile3, &prefs.qvpRecentFile4, &prefs.qvpFullScreenTransitionType})
      QSMemFree(*text);
    QSSupportShutdown();
  }
  QVPrefsRec prefs;
  MemoryProfile profile;
};

// With no keys in the file, most fields keep what SetUp gave them. The note font takes the face
// and size passed in (10 points become 14), the recent files become empty strings rather than
// null, and the slide timer goes from 1 to 0.
TEST_F(ShellPrefs, AnEmptyFileKeepsTheRecordButForTheKeysWithDefaultsOfTheirOwn) {
  ShellReadPrefs(profile, &prefs, "Interface face", 14);
  EXPECT_EQ(prefs.qvpShowOpenDialog, 1);
  EXPECT_EQ(prefs.qvpMaxPageCacheBytes, 0x400000);
  EXPECT_STREQ(prefs.qvpNoteLabel, "Label");
  EXPECT_STREQ(prefs.qvpDefaultFitType, "XYZ");
  EXPECT_EQ(prefs.qvpFullScreenTransitionType, nullptr);
  EXPECT_STREQ(prefs.qvpNoteFontName, "Interface face");
  EXPECT_EQ(prefs.qvpNotePointSize, 14);
  EXPECT_STREQ(prefs.qvpRecentFile1, "");
  EXPECT_STREQ(prefs.qvpRecentFile4, "");
  EXPECT_EQ(prefs.qvpUseSlideTimer, 0);
  // Reading a colour makes it RGB, its components kept.
  EXPECT_EQ(prefs.qvpHighlightColor.space, QVColorRGB);
  EXPECT_EQ(prefs.qvpHighlightColor.value[0], 0x8000);
}

// One read of eleven keys, each chosen for a different way of turning text into a field. The
// record starts with SetUp's values, so a field that keeps its old value can be told from one that
// was set to 0.
TEST_F(ShellPrefs, KeysReadByTheirKinds) {
  struct Case {
    const char *key, *text;
  };
  // clang-format off
  const Case cases[] = {
      {"SkipOpenDialog", "1"},
      {"DefaultZoomScale", "-5"},
      {"MaxPageCacheBytes", ""},
      {"MinPageCacheTicks", "junk"},
      {"ThumbViewTimeout", " +77x"},
      {"MaxLymDocCache", "99999999999"},
      {"GreekThreshold", "-3"},
      {"ShowToolbar", "65537"},
      {"DefaultOverviewType", "-2"},
      {"NoteColorRed", "4096"},
      {"NoteLabel", ""},
  };
  // clang-format on
  for (const Case &c : cases) profile[c.key] = c.text;
  ShellReadPrefs(profile, &prefs, "Face", 10);
  EXPECT_EQ(prefs.qvpShowOpenDialog, 0);            // stored inverted
  EXPECT_EQ(prefs.qvpDefaultZoomScale, -5);         // long key with a sign
  EXPECT_EQ(prefs.qvpMaxPageCacheBytes, 0x400000);  // empty text keeps the record's
  EXPECT_EQ(prefs.qvpMinPageCacheTicks, 0);         // no digits: 0
  // Leading blanks and a plus sign are accepted and reading stops at the first character that is
  // no digit, so " +77x" gives 77.
  EXPECT_EQ(prefs.qvpThumbViewTimeout, 77);
  // 99999999999 is above 2147483647, the largest 32-bit value, and stops there instead of
  // wrapping.
  EXPECT_EQ(prefs.qvpMaxLymDocCache, INT32_MAX);  // saturated
  EXPECT_EQ(prefs.qvpGreekThreshold, -3);
  // 65537 is 0x10001, whose low 16 bits are 1.
  EXPECT_EQ(prefs.qvpShowToolbar, 1);  // low 16 bits of a 16-bit field
  EXPECT_EQ(prefs.qvpDefaultOverviewType, -2);
  EXPECT_EQ(prefs.qvpNoteColor.value[0], 4096);     // red from the file
  // Each colour component has a key of its own, so a file that names just the red one changes
  // value[0] and leaves the others of the record.
  EXPECT_EQ(prefs.qvpNoteColor.value[1], 0x10000);  // green kept
  EXPECT_EQ(prefs.qvpNoteColor.space, QVColorRGB);
  EXPECT_STREQ(prefs.qvpNoteLabel, "");
}

// Writes the fixture's record, then reads the same profile into a second record. The expected
// values differ from what the second record starts with, so they must have come through the file.
TEST_F(ShellPrefs, WrittenValuesReadBackTheSame) {
  prefs.qvpShowOpenDialog = 0;
  prefs.qvpDefaultZoomScale = -5;
  prefs.qvpDefaultOverviewType = -2;
  prefs.qvpMaxPageCacheBytes = 123456789;
  prefs.qvpFullScreenColor = QVColor{QVColorRGB, {0x10000, 0x4000, 1, 0}};
  // The old label is freed here because TearDown sees only the pointer that the record holds at
  // the end.
  QSMemFree(prefs.qvpNoteLabel);
  prefs.qvpNoteLabel = QSStrDupChecked("Reviewer");
  ShellWritePrefs(profile, &prefs);
  // The key has the opposite sense of the field: a field of 0 is written as "1", and reading turns
  // it back into 0.
  EXPECT_EQ(profile["SkipOpenDialog"], "1");
  EXPECT_EQ(profile["DefaultZoomScale"], "-5");
  EXPECT_EQ(profile["FullScreenColorGreen"], "16384");
  // A transition type of none is not written.
  EXPECT_FALSE(profile.Has("FullScreenTransitionType"));

  QVPrefsRec back;
  std::memset(&back, 0, sizeof back);
  // Set to 1 so that the 0 expected below can only come from the file.
  back.qvpShowOpenDialog = 1;
  ShellReadPrefs(profile, &back, "Face", 10);
  EXPECT_EQ(back.qvpShowOpenDialog, 0);
  EXPECT_EQ(back.qvpDefaultZoomScale, -5);
  EXPECT_EQ(back.qvpDefaultOverviewType, -2);
  EXPECT_EQ(back.qvpMaxPageCacheBytes, 123456789);
  EXPECT_EQ(back.qvpFullScreenColor.space, QVColorRGB);
  EXPECT_EQ(back.qvpFullScreenColor.value[0], 0x10000);
  EXPECT_EQ(back.qvpFullScreenColor.value[1], 0x4000);
  EXPECT_EQ(back.qvpFullScreenColor.value[2], 1);
  EXPECT_EQ(back.qvpNoteColor.value[2], 0x9999);
  EXPECT_STREQ(back.qvpNoteLabel, "Reviewer");
  // A font name in the file wins over the "Face" passed to ShellReadPrefs, which is used when the
  // key is missing.
  EXPECT_STREQ(back.qvpNoteFontName, "Old face");
  EXPECT_STREQ(back.qvpRecentFile1, "c:\\old.pdf");
  // The written record held a null pointer here; it reads back as an empty string.
  EXPECT_STREQ(back.qvpRecentFile2, "");
  // The fixture frees the texts of its own record only, so those read into this one are freed
  // here.
  for (char **text :
       {&back.qvpNoteLabel, &back.qvpDefaultFitType, &back.qvpNoteFontName, &back.qvpRecentFile1, &back.qvpRecentFile2,
        &back.qvpRecentFile3, &back.qvpRecentFile4, &back.qvpFullScreenTransitionType})
    QSMemFree(*text);
}

/* ---- Memory budget ---- */

TEST(ShellMemoryBudget, FollowsTheFormulaAndClampsLargeFigures) {
  // The budget is the larger of a figure by depth and a quarter of the memory A, held to at most a
  // third of A, plus 65,536. For the largest 32-bit figure, A / 4 is 1,073,741,823 and the sum of
  // 1,073,807,359 still fits. A / 4 of 64 GiB does not fit 32 bits, so the result stops at
  // INT32_MAX.
  struct Case {
    uint64_t available;
    int depth;
    int32_t budget;
  };
  // clang-format off
  const Case cases[] = {
      {64u << 20, 24, 16842752},          // min(max(11,632,896, 16,777,216), 22,369,621) + 65,536
      {1048575, 24, 0},                   // below 1 MiB
      {1048576, 24, 349525 + 65536},      // max by depth is above A / 3
      {4u << 20, 1, 1048576 + 65536},     // A / 4 wins over the depth
      {0xFFFFFFFFull, 24, 1073741823 + 65536},
      {64ull << 30, 24, INT32_MAX},       // 64-bit memory clamps
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.available);
    EXPECT_EQ(ShellMemoryBudgetFor(c.available, c.depth), c.budget);
  }
}

/* ---- Dates ---- */

std::string Names(uint32_t number) {
  // "MarchDM" and "MonDay" contain pattern letters on purpose: a name put into the date must not
  // be read as pattern again. A number that is not in the table comes back as "?" and the number,
  // so a wrong string number can be seen in the failure text.
  static const std::map<uint32_t, std::string> kNames = {
      {QS_STR_MONTH_NAMES, "January"},    {QS_STR_MONTH_NAMES + 2, "MarchDM"}, {QS_STR_SHORT_MONTH_NAMES + 2, "Mar"},
      {QS_STR_DAY_NAMES, "Sunday"},       {QS_STR_DAY_NAMES + 1, "MonDay"},    {QS_STR_SHORT_DAY_NAMES + 1, "Mo"},
      {QS_STR_DAY_NAMES + 6, "Saturday"}, {QS_STR_SHORT_DAY_NAMES + 6, "Sa"},
  };
  auto at = kNames.find(number);
  return at == kNames.end() ? "?" + std::to_string(number) : at->second;
}

TEST(ShellFormatDate, PatternsAndClocks) {
  // The eighth field is the weekday counted from 1 for Sunday: 2 is Monday and looks up
  // QS_STR_DAY_NAMES + 1, 7 is Saturday and looks up + 6.
  const QSTimeRec monday{1997, 3, 3, 14, 5, 9, 0, 2, 0};
  const QSTimeRec saturday{2005, 1, 1, 0, 30, 0, 0, 7, 0};
  // Pattern letters count in either case, and quotes are dropped while the M between them is still
  // replaced. A year of yy has no leading zero, so 2005 gives 5. Hour 14 becomes 2 on the 12-hour
  // clock and hour 0 becomes 12; the 24-hour clock keeps 14, and the PM text follows in both.
  struct Case {
    const QSTimeRec *time;
    const char *pattern;
    int32_t iTime, iTLZero;
    const char *expected;
  };
  // clang-format off
  const Case cases[] = {
      {&monday, "MM\\D\\YYYY", 0, 0, "03\\3\\1997 2:05:09 PM"},
      {&monday, "dddd, MMMM dd, yyyy", 0, 0, "MonDay, MarchDM 03, 1997 2:05:09 PM"},
      {&monday, "ddd d-MMM-yy", 1, 1, "Mo 3-Mar-97 14:05:09 PM"},
      {&monday, "'M'/d/yyy", 0, 0, "3/3/97Y 2:05:09 PM"},
      {&saturday, "dddd dd.mm.yy", 0, 0, "Saturday 01.01.5 12:30:00 AM"},
      {&saturday, "DDD", 0, 1, "Sa 12:30:00 AM"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    ShellIntlSettings intl;
    intl.shortDate = c.pattern;
    intl.iTime = c.iTime;
    intl.iTLZero = c.iTLZero;
    EXPECT_EQ(ShellFormatDate(*c.time, intl, Names), c.expected);
  }
}

// An empty settings file gives the defaults. Long values are cut, not refused: 60 characters of
// date pattern become 49, the separator keeps 2 characters and the afternoon text 9, each one less
// than a round buffer with its terminator.
TEST(ShellFormatDate, IntlSettingsReadWithTheirDefaultsAndLimits) {
  MemoryProfile winIni;
  ShellIntlSettings intl = ShellReadIntlSettings(winIni);
  EXPECT_EQ(intl.shortDate, "MM\\D\\YYYY");
  EXPECT_EQ(intl.timeSeparator, ":");
  winIni.keys["Intl/sShortDate"] = std::string(60, 'd');
  winIni.keys["Intl/sTime"] = "::.";
  winIni.keys["Intl/s2359"] = "Afternoons";
  winIni.keys["Intl/iTime"] = "1";
  intl = ShellReadIntlSettings(winIni);
  EXPECT_EQ(intl.shortDate.size(), 49u);
  EXPECT_EQ(intl.timeSeparator, "::");
  EXPECT_EQ(intl.s2359, "Afternoon");
  EXPECT_EQ(intl.iTime, 1);
}

/* ---- Error strings, fonts, cursors and images ---- */

TEST(ShellErrorStrings, NumbersByRaisingSystem) {
  // Bits 16 to 23 of the code choose the raising system and the low 16 bits are added to that
  // system's base. For example 0x400A0001 is system 10, error 1. The sum wraps at 65536, as the
  // 0xFFFF case shows, and a system without strings gives -1.
  struct Case {
    uint32_t code;
    int32_t number;
  };
  // The first text of each raising system's range, by its number.
  const int32_t base[] = {QS_ERROR_STRING_BASES};
  // clang-format off
  const Case cases[] = {
      {0x40010005, base[1] + 5},
      {0x40000000, base[0]},
      {0x400A0001, base[10] + 1},
      {0x400D0002, base[13] + 2},
      {0x4006FFFF, (base[6] + 0xFFFF) % 65536},
      {0x400C0001, -1},
      {0x400E0001, -1},
      {0x40FF0001, -1},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ShellErrorStringNumber(c.code), c.number);
  }
}

TEST(ShellUIFont, KindsAndCharacterSets) {
  // The wanted value 0 asks for the fixed faces, 1 for the record's face, and -1 leaves the choice
  // to the record's character set. The empty record has character set 0 and so gets the fixed
  // faces. NoteTitle takes smallHeight, 11, while ThumbBoxText takes height, 9.
  QVUIFontInfo ansi{};
  QVUIFontInfo national{};
  QSStrLCopy(national.faceName, "National", sizeof national.faceName);
  national.height = 9;
  national.smallHeight = 11;
  national.charSet = 128;
  struct Case {
    const char *kind;
    int32_t wanted;
    const QVUIFontInfo *record;
    const char *face;
    int32_t size;
    int16_t style;
  };
  // clang-format off
  const Case cases[] = {
      {"NoteTitle", -1, &ansi, "MS Sans Serif", 8, 2},
      {"System", 0, &national, "MS Sans Serif", 8, 2},
      {"DefaultNoteText", -1, &ansi, "Helvetica", 12, 0},
      {"ThumbBoxText", 1, &national, "National", 9, 0},
      {"NoteTitle", -1, &national, "National", 11, 0},
      {"Other", -1, &national, "National", 77, 0},
      {"Other", 0, &national, "preset", 77, 5},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.wanted));
    // The three outputs start with marks. A kind that the rule does not know keeps the size of 77,
    // and with 0 wanted it keeps the face and the style too.
    char face[64] = "preset";
    int32_t size = 77;
    int16_t style = 5;
    ShellUIFontFor(c.kind, c.wanted, *c.record, face, sizeof face, &size, &style);
    EXPECT_STREQ(face, c.face);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(style, c.style);
  }
  // Outputs may be none.
  ShellUIFontFor("System", 0, ansi, nullptr, 0, nullptr, nullptr);
}

TEST(ShellStandardResources, CursorAndImageNumbers) {
  // Every standard cursor has its resource; 1112 has none (-1), numbers
  // outside the list give 0.
  const int32_t cursors[][2] = {QS_STANDARD_CURSORS};
  for (const auto &c : cursors) EXPECT_EQ(ShellStandardCursorResource(c[0]), c[1]) << c[0];
  for (int32_t number : {0, 2, 1112, -1}) EXPECT_EQ(ShellStandardCursorResource(number), number == 1112 ? -1 : 0);
  // Images 0 to the last by their index; outside that range -1.
  const int32_t images[] = {QS_STANDARD_IMAGES};
  for (int32_t i = 0; i < QS_STANDARD_IMAGE_COUNT; ++i) EXPECT_EQ(ShellStandardIconResource(i), images[i]) << i;
  // The count itself is one past the last index, so it is the first number that must be refused.
  for (int32_t number : {QS_STANDARD_IMAGE_COUNT, -1}) EXPECT_EQ(ShellStandardIconResource(number), -1) << number;
}

}  // namespace
