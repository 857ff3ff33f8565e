// Preferences: the defaults of all 67 numbers, numbers without storage or
// that cannot be set, texts and colours owned by the record, the shell's
// reading and writing, and what setting hands to page drawing.
#include <cstring>

#include "pd_model.h"
#include "qs_mem.h"
#include "qs_text.h"
#include "qv_pref_dialogs.h"
#include "qv_prefs.h"
#include "viewer_test_util.h"

namespace {

class Prefs : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    PDStartup();
  }
  void TearDown() override {
    PDShutdown();
    ViewerTest::TearDown();
  }
  // A text preference travels as a pointer inside the number. The pointer leads into the
  // preference record, so setting the same preference may replace what it points to.
  static const char *Text(QVPrefsType number) { return reinterpret_cast<const char *>(QVAppGetPreference(number)); }
  static const QVColor *Color(QVPrefsType number) {
    return reinterpret_cast<const QVColor *>(QVAppGetPreference(number));
  }
};

}  // namespace

TEST_F(Prefs, DefaultsOfEveryNumber) {
  // The default transition takes its name from this string, so it has to be in place before the
  // preferences are loaded.
  fake.uiStrings[387] = "Wipe Down";
  fake.Install();
  QVAppLoadPreferences();
  // Numbers; texts and colours (0 here) below. 41 is the platform font's size.
  const QVPrefValue numbers[qvpCount] = {
      2,     0,       1,   1, 1,  0,       1,   0x10000,  0,      1,   //  0- 9
      1,     6,       0,   1, 0,  1,       0,   0,        0,      0,   // 10-19
      0,     0x80000, 0,   0, 0,  0x20000, 12,  0x400000, 1,      5,   // 20-29
      0,     0x2000,  120, 0, 0,  0,       150, 180,      200000, 1,   // 30-39
      0,     9,       0,   0, 0,  0,       0,   0,        1,      25,  // 40-49
      0x400, 0,       1,   1, 10, 0,       0,   0,        0,      1,   // 50-59
      2,     1,       0,   1, 1,  0,       1,                          // 60-66
  };
  // The table is indexed by preference number, so an entry out of place shows up both in
  // info->number and in the value.
  for (QVPrefsType n = 0; n < qvpCount; n++) {
    const QVPrefInfo *info = QVAppGetPrefInfo(n);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->number, n);
    // These values are pointers and cannot be compared with the table; they are checked one by one
    // below.
    if (info->kind == QVPrefText || info->kind == QVPrefColor) continue;
    SCOPED_TRACE(info->name);
    EXPECT_EQ(QVAppGetPreference(n), numbers[n]);
  }
  EXPECT_STREQ(Text(qvpNoteLabel), "");
  EXPECT_STREQ(Text(qvpDefaultFitType), "XYZ");
  EXPECT_STREQ(Text(qvpNoteFontName), "Arial");
  EXPECT_EQ(Text(qvpRecentFile1), nullptr);
  EXPECT_EQ(Text(qvpRecentFile4), nullptr);
  EXPECT_STREQ(Text(qvpFullScreenTransitionType), "Wipe Down");
  struct ColorCase {
    QVPrefsType number;
    QSFixed r, g, b;
  };
  // Components are 16.16 numbers: 0x10000 is full intensity and 0x9999 is just under 0.6.
  for (const ColorCase &c : {ColorCase{qvpNoteColor, 0x10000, 0x10000, 0x9999}, ColorCase{qvpFullScreenColor, 0, 0, 0},
                             ColorCase{qvpHighlightColor, 0x10000, 0x10000, 0}}) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(Color(c.number)->space, QVColorRGB);
    EXPECT_EQ(Color(c.number)->value[0], c.r);
    EXPECT_EQ(Color(c.number)->value[1], c.g);
    EXPECT_EQ(Color(c.number)->value[2], c.b);
  }
  EXPECT_EQ(fake.CallsTo("Shell.ReadPrefs").size(), 1u);
  // The valid numbers run from 0 to qvpCount - 1, so the count itself and -1 both yield null.
  EXPECT_EQ(QVAppGetPrefInfo(qvpCount), nullptr);
  EXPECT_EQ(QVAppGetPrefInfo(-1), nullptr);
}

TEST_F(Prefs, WithoutAPlatformTheNoteFontIsNoneAtSizeTen) {
  // The fake was not installed, so there is no platform font to ask: the face stays null and the
  // size is 10 instead of the platform's 9.
  QVAppLoadPreferences();
  EXPECT_EQ(Text(qvpNoteFontName), nullptr);
  EXPECT_EQ(QVAppGetPreference(qvpNotePointSize), 10);
  EXPECT_STREQ(Text(qvpFullScreenTransitionType), "");
}

TEST_F(Prefs, KeysOfTheStoredPreferences) {
  struct Case {
    QVPrefsType number;
    const char *key;
    // An inverted key stores the opposite of the preference: "SkipOpenDialog" is on when
    // qvpShowOpenDialog is off.
    bool inverted;
  };
  const Case cases[] = {
      {qvpShowOpenDialog, "SkipOpenDialog", true},
      {qvpNoteColor, "NoteColor", false},
      {qvpRecentFile2, "qvpRecentFile2", false},
      {qvpSkipHiddenPages, nullptr, false},
      {5, nullptr, false},
      {qvpMaxOpenDocuments, "MaxOpenDocuments", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.number);
    // The descriptions are a fixed table, readable here without loading any preferences.
    const QVPrefInfo *info = QVAppGetPrefInfo(c.number);
    if (c.key)
      EXPECT_STREQ(info->key, c.key);
    else
      EXPECT_EQ(info->key, nullptr);
    EXPECT_EQ(info->keyInverted != 0, c.inverted);
  }
}

TEST_F(Prefs, NumbersWithoutStorageOrThatCannotBeSetChangeNothing) {
  QVAppLoadPreferences();
  // The first four are valid numbers that ignore being set; the last three lie outside the range 0
  // to 66.
  for (QVPrefsType n : {5, 50, 51, 55, -1, 67, 0x7FFF}) {
    SCOPED_TRACE(n);
    const QVPrefValue before = QVAppGetPreference(n);
    // 77 is the value of none of these numbers, so a set that went through would show in the
    // comparison.
    QVAppSetPreference(n, 77);
    EXPECT_EQ(QVAppGetPreference(n), before);
  }
  EXPECT_EQ(QVAppGetPreference(5), 0);
  EXPECT_EQ(QVAppGetPreference(55), 0);
  // A number that cannot be set may still have a value: 50 keeps its default, while 5 and 55 read
  // as 0.
  EXPECT_EQ(QVAppGetPreference(50), 0x400);
  EXPECT_EQ(QVAppGetPreference(-3), 0);
}

TEST_F(Prefs, SettingKeepsWidthsAndSigns) {
  QVAppLoadPreferences();
  // The value does not fit the preference's storage. The low 16 bits of 0x10000 are zero, so it
  // reads back as 0 although a nonzero value was set.
  QVAppSetPreference(qvpShowToolbar, 0x10000);
  EXPECT_EQ(QVAppGetPreference(qvpShowToolbar), 0);
  QVAppSetPreference(qvpPageViewLayoutMode, -2);
  EXPECT_EQ(QVAppGetPreference(qvpPageViewLayoutMode), -2);
  // Reading back 0xFFFF rather than -1 shows that this preference is unsigned, whereas the layout
  // mode above keeps its sign.
  QVAppSetPreference(qvpSkipDeleteWarnings, 0xFFFF);
  EXPECT_EQ(QVAppGetPreference(qvpSkipDeleteWarnings), 0xFFFF);
  QVAppSetPreference(qvpMaxPageCacheBytes, -5);
  EXPECT_EQ(QVAppGetPreference(qvpMaxPageCacheBytes), -5);
}

TEST_F(Prefs, TextsAndColoursAreCopied) {
  QVAppLoadPreferences();
  char label[] = "Reviewer";
  QVAppSetPreference(qvpNoteLabel, reinterpret_cast<QVPrefValue>(label));
  // Changing the caller's buffer after the call must not reach the stored text.
  label[0] = 'X';
  EXPECT_STREQ(Text(qvpNoteLabel), "Reviewer");
  QVAppSetPreference(qvpRecentFile1, reinterpret_cast<QVPrefValue>("/tmp/a.pdf"));
  // For a recent file, null clears the entry. The note font and the colours below treat null as no
  // change.
  QVAppSetPreference(qvpRecentFile1, 0);
  EXPECT_EQ(Text(qvpRecentFile1), nullptr);
  // The note font keeps its face when given none or the same face.
  QVAppSetPreference(qvpNoteFontName, reinterpret_cast<QVPrefValue>("Times"));
  const char *face = Text(qvpNoteFontName);
  QVAppSetPreference(qvpNoteFontName, 0);
  QVAppSetPreference(qvpNoteFontName, reinterpret_cast<QVPrefValue>("Times"));
  // This compares addresses, not characters: the stored text was not replaced, so a pointer read
  // earlier still holds.
  EXPECT_EQ(Text(qvpNoteFontName), face);
  QVColor blue = {QVColorRGB, {0, 0, 0x10000, 0}};
  QVAppSetPreference(qvpHighlightColor, reinterpret_cast<QVPrefValue>(&blue));
  blue.value[2] = 0;
  EXPECT_EQ(Color(qvpHighlightColor)->value[2], 0x10000);
  // A null colour is ignored, so the blue set above stays.
  QVAppSetPreference(qvpHighlightColor, 0);
  EXPECT_EQ(Color(qvpHighlightColor)->value[2], 0x10000);
}

TEST_F(Prefs, TheShellReadsAndWritesTheRecord) {
  struct Storage {
    static void QSCALL Read(QVPrefsRec *prefs) {
      prefs->qvpMaxOpenDocuments = 4;
      // The record owns its texts, so the default must be freed before the pointer is overwritten.
      // The new text has to be allocated as well, since the record will free it in turn.
      QSMemFree(prefs->qvpDefaultFitType);
      prefs->qvpDefaultFitType = QSStrDup("FitH");
    }
  };
  // This replaces the fake's recording version, so the read shows only in the values; writing is
  // still recorded and is counted below.
  fake.shell.ReadPrefs = Storage::Read;
  fake.Install();
  QVAppLoadPreferences();
  EXPECT_EQ(QVAppGetPreference(qvpMaxOpenDocuments), 4);
  EXPECT_STREQ(Text(qvpDefaultFitType), "FitH");
  QVAppSavePreferences();
  ASSERT_EQ(fake.CallsTo("Shell.WritePrefs").size(), 1u);
}

TEST_F(Prefs, SettingHandsPageDrawingItsThresholds) {
  QVAppLoadPreferences();
  // Hands the loaded values to page drawing in one go. After this each single set is passed on by
  // itself.
  QVAppApplyPreferences();
  EXPECT_EQ(PDGetTextDisplayThreshold(), 6);
  EXPECT_EQ(PDGetSecondDisplayThreshold(), 25);
  EXPECT_TRUE(PDGetDisplayLargeImages());
  QVAppSetPreference(qvpGreekText, 0);
  // Switching greeking off hands over a threshold of 0, while the preference keeps its stored
  // number.
  EXPECT_EQ(PDGetTextDisplayThreshold(), 0);
  QVAppSetPreference(qvpGreekThreshold, 9);
  // The new threshold 9 is stored but held back while greeking is off; it reaches page drawing
  // once greeking is on again.
  EXPECT_EQ(PDGetTextDisplayThreshold(), 0);
  QVAppSetPreference(qvpGreekText, 1);
  EXPECT_EQ(PDGetTextDisplayThreshold(), 9);
  QVAppSetPreference(qvpGreekThreshold, 100000);
  // Values too large for a signed 16-bit number are capped at its maximum, so 100000 arrives as
  // 32767 and does not wrap round.
  EXPECT_EQ(PDGetTextDisplayThreshold(), 0x7FFF);
  QVAppSetPreference(qvpAntialiasText, 0);
  // The second threshold depends on antialiasing just as the first does on greeking: off means 0.
  EXPECT_EQ(PDGetSecondDisplayThreshold(), 0);
  QVAppSetPreference(qvpShowLargeDIBS, 0);
  EXPECT_FALSE(PDGetDisplayLargeImages());
}

// The three preference commands: the dialog sees the current values, an
// accepted dialog sets what it changed, a cancelled or missing one changes
// nothing.
TEST_F(Prefs, TheGeneralCommandShowsTheValuesAndSetsTheAcceptedOnes) {
  // These are static because the member functions of a local struct can use only the static
  // variables of the function around it.
  static QVGeneralPrefsRequest seen;
  static QSInt16 answer;
  struct Dialog {
    static QSInt16 QSCALL Run(void *request) {
      auto *r = static_cast<QVGeneralPrefsRequest *>(request);
      // The request is copied before it is altered, so seen holds what the command put into the
      // dialog and not the dialog's own changes.
      seen = *r;
      r->greekThreshold = 11;
      r->pageUnits = 2;
      r->pref1 = 1;
      r->useDIC = 0;
      std::strcpy(r->pageLayout, "Two columns");
      return answer;
    }
  };
  fake.uiStrings = {{99, "Other"}, {192, "Single page"}, {193, "One column"}, {194, "Two columns"}};
  fake.dialog.GeneralPrefs = Dialog::Run;
  fake.Install();
  QVAppLoadPreferences();
  // Layout 2 goes by the name in string 193, so the dialog must show "One column".
  QVAppSetPreference(qvpPageViewLayoutMode, 2);
  // Only the answer 0 means accepted. With 1 and with 3 the altered request has to be dropped as a
  // whole.
  for (QSInt16 a : {1, 3}) {
    answer = a;
    QVAppDoGeneralPrefs();
    EXPECT_EQ(QVAppGetPreference(qvpGreekThreshold), 6);
    EXPECT_EQ(QVAppGetPreference(qvpPageViewLayoutMode), 2);
  }
  // These come from the second refused run, so they also show that the first one left the values
  // alone.
  EXPECT_STREQ(seen.pageLayout, "One column");
  EXPECT_EQ(seen.greekThreshold, 6);
  EXPECT_EQ(seen.pageUnits, 1);
  EXPECT_EQ(seen.defaultZoomScale, 0x10000);
  EXPECT_EQ(seen.maxThreadZoom, 0x80000);
  EXPECT_EQ(seen.downloadEntireFile, 1);
  answer = 0;
  QVAppDoGeneralPrefs();
  EXPECT_EQ(QVAppGetPreference(qvpGreekThreshold), 11);
  // An accepted threshold is not just stored but reaches page drawing too.
  EXPECT_EQ(PDGetTextDisplayThreshold(), 11);
  EXPECT_EQ(QVAppGetPreference(qvpPageUnits), 2);
  EXPECT_EQ(QVAppGetPreference(qvpShowOpenDialog), 1);
  EXPECT_EQ(QVAppGetPreference(qvpUseDIC), 0);
  // The layout comes back as a name and is turned into its number: "Two columns" is 4.
  EXPECT_EQ(QVAppGetPreference(qvpPageViewLayoutMode), 4);
  // A layout without a name shows string 99 and stays unless one is chosen.
  QVAppSetPreference(qvpPageViewLayoutMode, 3);
  // Accepts the dialog without touching the request, as when a user only presses OK.
  struct Keep {
    static QSInt16 QSCALL Run(void *request) {
      seen = *static_cast<QVGeneralPrefsRequest *>(request);
      return 0;
    }
  };
  fake.dialog.GeneralPrefs = Keep::Run;
  QVAppDoGeneralPrefs();
  EXPECT_STREQ(seen.pageLayout, "Other");
  // "Other" names no layout, so accepting it must leave 3 in place.
  EXPECT_EQ(QVAppGetPreference(qvpPageViewLayoutMode), 3);
}

TEST_F(Prefs, TheNoteAndFullScreenCommandsSetTheAcceptedValues) {
  static QSInt16 answer;
  struct Dialogs {
    static QSInt16 QSCALL Note(void *request) {
      auto *r = static_cast<QVNotePrefsRequest *>(request);
      // These checks run in both rounds. That they hold again in the second shows that the
      // cancelled first round, which altered the request as well, left the preferences unchanged.
      EXPECT_STREQ(r->fontName, "Arial");
      EXPECT_EQ(r->pointSize, 9);
      std::strcpy(r->label, "Reviewer");
      std::strcpy(r->fontName, "Courier New");
      r->pointSize = 14;
      r->color.value[2] = 0;
      return answer;
    }
    static QSInt16 QSCALL FullScreen(void *request) {
      auto *r = static_cast<QVFullScreenPrefsRequest *>(request);
      EXPECT_STREQ(r->transition, "Wipe Down");
      // The timer was altered in the cancelled round too, so finding 5 again shows that the
      // request is filled afresh from the preferences each time.
      EXPECT_EQ(r->timerSeconds, 5);
      EXPECT_EQ(r->cursor, 2);
      r->timerSeconds = 12;
      r->wrap = 1;
      r->cursor = 0;
      r->background.value[0] = 0x8000;
      std::strcpy(r->transition, "Dissolve");
      return answer;
    }
  };
  fake.uiStrings[387] = "Wipe Down";
  fake.dialog.NotePrefs = Dialogs::Note;
  fake.dialog.FullScreenPrefs = Dialogs::FullScreen;
  fake.Install();
  QVAppLoadPreferences();
  // The first round cancels both dialogs, the second accepts them with 0.
  answer = 1;
  QVAppDoNotePrefs();
  QVAppDoFullScreenPrefs();
  EXPECT_STREQ(Text(qvpNoteLabel), "");
  EXPECT_EQ(QVAppGetPreference(qvpDefaultSlideTimer), 5);
  answer = 0;
  QVAppDoNotePrefs();
  QVAppDoFullScreenPrefs();
  EXPECT_STREQ(Text(qvpNoteLabel), "Reviewer");
  EXPECT_STREQ(Text(qvpNoteFontName), "Courier New");
  EXPECT_EQ(QVAppGetPreference(qvpNotePointSize), 14);
  // Only one component of the colour was changed in the dialog, so the whole colour is handed back
  // and stored from the request.
  EXPECT_EQ(Color(qvpNoteColor)->value[2], 0);
  EXPECT_EQ(QVAppGetPreference(qvpDefaultSlideTimer), 12);
  EXPECT_EQ(QVAppGetPreference(qvpWrapSlideShowPages), 1);
  EXPECT_EQ(QVAppGetPreference(qvpFullScreenCursor), 0);
  EXPECT_EQ(Color(qvpFullScreenColor)->value[0], 0x8000);
  EXPECT_STREQ(Text(qvpFullScreenTransitionType), "Dissolve");
}
