// The portable rules of the shell's utilities: colour conversion (CMYK
// kept within range), colour and zoom texts, units, message-box mapping,
// number texts and the interrupt keys.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "qs_fixed.h"
#include "qs_text.h"
#include "qv_platform.h"
#include "shell_plat_utils.h"

namespace {

// Keyed by the string numbers the utilities ask for. A number missing here would turn an expected
// name into an empty text, so a new colour, zoom kind or unit in a test needs its entry too.
const std::map<QSInt32, const char *> kStrings = {
    {230, "Black"},       {231, "White"},     {232, "Red"},         {233, "Green"},  {234, "Blue"},
    {235, "Cyan"},        {236, "Magenta"},   {237, "Yellow"},      {238, "Custom"}, {224, "Fit Page"},
    {225, "Fit Height"},  {226, "Fit Width"}, {227, "Fit Visible"}, {169, "Points"}, {170, "Inches"},
    {171, "Millimeters"}, {175, "pt"},        {176, "in"},          {177, "mm"},
};

void QSCALL GetUIString(QSInt32 number, char *buffer, QSInt32 size) {
  auto it = kStrings.find(number);
  QSStrLCopy(buffer, it == kStrings.end() ? "" : it->second, size);
}

// Needed by tests whose functions fetch names through GetUIString; the pure arithmetic tests use
// plain TEST. The table is a member of the fixture and dies with it, so TearDown takes the pointer
// back before the next test.
class PlatUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    procs_.size = sizeof procs_;
    procs_.GetUIString = GetUIString;
    QVSysSetPlatProcs(&procs_);
  }
  void TearDown() override { QVSysSetPlatProcs(nullptr); }
  QVSysProcs procs_{};
};

// Components left out are 0, so a grey needs one value and an RGB colour three.
QVColor Color(QSInt16 space, QSFixed a, QSFixed b = 0, QSFixed c = 0, QSFixed d = 0) {
  return QVColor{space, {a, b, c, d}};
}

TEST(PlatColor, FromColorRefScalesBytesAndMakesWhiteExact) {
  QVColor c{};
  // A COLORREF holds red in its lowest byte, so 0x00FF8000 is red 0, green 0x80 and blue 0xFF.
  PlatColorFromCOLORREF(0x00FF8000, &c);
  EXPECT_EQ(c.space, QVColorRGB);
  EXPECT_EQ(c.value[0], 0);
  // A byte is repeated to fill 16 bits: 0x80 becomes 0x8080. By that rule 0xFF would stop at
  // 0xFFFF, just short of 1.0, hence the separate expectation that full blue is exactly
  // QSFixedOne.
  EXPECT_EQ(c.value[1], 0x8080);
  EXPECT_EQ(c.value[2], QSFixedOne);
}

TEST(PlatColor, ToColorRefByKindWithClampedChannels) {
  struct Case {
    const char *what;
    QVColor color;
    PlatColorRef expected;
  };
  // Channels scale by 255 and round: black ink 0.25 leaves 0.75 * 255 = 191.25, which is 0xBF,
  // where a factor of 256 would give 0xC0. Ink and black are both taken from 1.0, so cyan 1.0 with
  // black 0.5 puts red at -0.5, held at 0, while green and blue keep 0.5, or 0x80.
  const QSFixed half = 0x8000, quarter = 0x4000;
  const Case cases[] = {
      {"grey 0.5", Color(QVColorGray, half), 0x808080},
      {"light grey from black ink 0.25", Color(QVColorCMYK, 0, 0, 0, quarter), 0xBFBFBF},
      {"red with half blue", Color(QVColorRGB, QSFixedOne, 0, half), 0x8000FF},
      // Cyan 1.0 with black 0.5 leaves no red, never a wrapped byte.
      {"cyan above what black leaves", Color(QVColorCMYK, QSFixedOne, 0, 0, half), 0x808000},
      {"inks and black above 1.0", Color(QVColorCMYK, 3 * QSFixedOne, 0, 0, 2 * QSFixedOne), 0x000000},
      {"negative ink", Color(QVColorCMYK, -QSFixedOne, 0, 0, 0), 0xFFFFFF},
      {"negative grey", Color(QVColorGray, -half), 0x000000},
      {"RGB above 1.0", Color(QVColorRGB, 2 * QSFixedOne, QSFixedOne + 1, 0), 0x00FFFF},
      {"unknown kind", Color(7, QSFixedOne, QSFixedOne, QSFixedOne), 0x000000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PlatColorToCOLORREF(&c.color), c.expected);
  }
}

TEST(PlatColor, PortRuleTakesThreeComponentsRoundedAndClamped) {
  EXPECT_EQ(PlatPortColorByte(QSFixedOne), 255);
  EXPECT_EQ(PlatPortColorByte(0x8000), 128);
  // 0x7F7F * 255 / 65536 is 126.998, so this row fails if the result is cut off instead of
  // rounded.
  EXPECT_EQ(PlatPortColorByte(0x7F7F), 127);
  EXPECT_EQ(PlatPortColorByte(-QSFixedOne), 0);
  EXPECT_EQ(PlatPortColorByte(4 * QSFixedOne), 255);
  // The kind is not looked at: a grey's three components are red, green, blue.
  QVColor grey = Color(QVColorGray, QSFixedOne, 0, 0x8000);
  // Red 1.0, green 0 and blue 0.5 land as 0xFF in the low byte and 0x80 in the third.
  EXPECT_EQ(PlatPortColorRef(&grey), 0x8000FFu);
}

TEST_F(PlatUtils, ColorNamesOnlyForExactCorners) {
  char text[64];
  QVColor yellow = Color(QVColorRGB, QSFixedOne, QSFixedOne, 0);
  PlatColorToName(&yellow, text, sizeof text);
  EXPECT_STREQ(text, "Yellow");
  // Blue just under 1.0 is close to white on screen, yet it must not be given that name.
  QVColor almost = Color(QVColorRGB, QSFixedOne, QSFixedOne, QSFixedOne - 66);
  PlatColorToName(&almost, text, sizeof text);
  EXPECT_STREQ(text, "Custom");
  QVColor cmykWhite = Color(QVColorCMYK, QSFixedOne, QSFixedOne, QSFixedOne, QSFixedOne);
  PlatColorToName(&cmykWhite, text, sizeof text);
  EXPECT_STREQ(text, "White");

  // Starting from a grey shows that a match sets the kind as well as the components. Names are
  // matched without regard to case.
  QVColor c = Color(QVColorGray, 0x1234);
  EXPECT_TRUE(PlatColorFromName("mAgEnTa", &c));
  EXPECT_EQ(c.space, QVColorRGB);
  EXPECT_EQ(c.value[0], QSFixedOne);
  EXPECT_EQ(c.value[1], 0);
  EXPECT_EQ(c.value[2], QSFixedOne);
  // "Custom" is what PlatColorToName answers for colours without a name, so it stands for no
  // colour and is refused like an unknown word. A refusal must leave the caller's colour as it
  // was.
  QVColor kept = Color(QVColorGray, 0x1234);
  EXPECT_FALSE(PlatColorFromName("Custom", &kept));
  EXPECT_FALSE(PlatColorFromName("purple", &kept));
  EXPECT_EQ(kept.space, QVColorGray);
  EXPECT_EQ(kept.value[0], 0x1234);
}

TEST_F(PlatUtils, ZoomTextsBothWays) {
  char text[32] = "unchanged";
  // 0xA3D7 / 65536 is 63.9999 percent, so the text is right only when rounded; cutting off would
  // show 63. No percent sign is added.
  PlatZoomToText(0, 0xA3D7, text, sizeof text);
  EXPECT_STREQ(text, "64");
  PlatZoomToText(3, 0, text, sizeof text);
  EXPECT_STREQ(text, "Fit Height");
  // The call before wrote "Fit Height", so the buffer is refilled to show that an unknown kind
  // writes nothing.
  std::strcpy(text, "unchanged");
  PlatZoomToText(9, QSFixedOne, text, sizeof text);
  EXPECT_STREQ(text, "unchanged");

  struct Case {
    const char *text;
    QSInt32 kind;
    QSFixed scale;
  };
  // A scale that no text here produces. The fit texts must leave it in place, so a caller may rely
  // on the scale only when the kind comes back as 0.
  const QSFixed untouched = 0x7777;
  // A plain number is a percentage with an optional sign: 75 percent of 0x10000 is 0xC000. Fit
  // names match in any case. "Fit Height" falls through to the number rule and yields scale 0, so
  // kind 3 does not survive a trip through text. A number too large for QSFixed stops at the
  // largest value instead of wrapping.
  const Case cases[] = {
      {"150", 0, 0x18000},
      {"75%", 0, 0xC000},
      {"fit width", 2, untouched},
      {"Fit Page", 1, untouched},
      {"Fit Visible", 4, untouched},
      {"Fit Height", 0, 0},  // not read back
      {"99999999999", 0, 0x7FFFFFFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects -1, so each one also proves that the kind is written.
    QSInt32 kind = -1;
    QSFixed scale = untouched;
    PlatZoomFromText(c.text, &kind, &scale);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(scale, c.scale);
  }
}

TEST_F(PlatUtils, UnitNamesAndConversions) {
  char text[32] = "x";
  // A third argument of 1 asks for the long name and 0 for the short one. Unit 3 is past the last
  // known one: the call answers false and "mm" from the call before stays in the buffer.
  EXPECT_TRUE(PlatUnitName(PlatUnitInches, 1, text, sizeof text));
  EXPECT_STREQ(text, "Inches");
  EXPECT_TRUE(PlatUnitName(PlatUnitMillimetres, 0, text, sizeof text));
  EXPECT_STREQ(text, "mm");
  EXPECT_FALSE(PlatUnitName(3, 1, text, sizeof text));
  EXPECT_STREQ(text, "mm");

  struct Case {
    QSInt32 from, to;
    double value;
    QSInt32 decimals;
    double expected;
  };
  // An inch is 72 points or 25.4 mm, so 10 mm is 28.346 points, 28 at no decimals, and 100 points
  // are 35.2778 mm, 35.278 at three. Rounding applies even when both units are the same. With the
  // unknown unit 7 and -1 decimals the value comes back as it went in.
  const Case cases[] = {
      {PlatUnitPoints, PlatUnitInches, 72, 2, 1.0},
      {PlatUnitMillimetres, PlatUnitPoints, 10, 0, 28},
      {PlatUnitInches, PlatUnitMillimetres, 1, 1, 25.4},
      {PlatUnitPoints, PlatUnitPoints, 3.14159, 2, 3.14},
      {7, PlatUnitInches, 2.25, -1, 2.25},
      {PlatUnitPoints, PlatUnitMillimetres, 100, 3, 35.278},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    EXPECT_NEAR(PlatConvertUnits(c.from, c.to, c.value, c.decimals), c.expected, 1e-9);
  }
}

TEST(PlatText, ReplaceAllScansFromTheLeft) {
  // The replacement contains the pattern itself, so the scan has to go on after the inserted text;
  // searching it again would never end.
  std::string text = "a%1b%1%";
  EXPECT_TRUE(PlatReplaceAll(&text, "%1", "[%1]"));
  EXPECT_EQ(text, "a[%1]b[%1]%");
  std::string none = "abc";
  EXPECT_FALSE(PlatReplaceAll(&none, "x", "y"));
  EXPECT_EQ(none, "abc");
  // An empty pattern would match at every position, so it counts as not found.
  EXPECT_FALSE(PlatReplaceAll(&none, "", "y"));
  EXPECT_EQ(none, "abc");
  // The first two letters are taken and the third is left over, giving "ba"; a scan from the right
  // would give "ab".
  std::string overlap = "aaa";
  EXPECT_TRUE(PlatReplaceAll(&overlap, "aa", "b"));
  EXPECT_EQ(overlap, "ba");
}

TEST(PlatMessages, IconsAndAnswersOfMessageBoxTypes) {
  // The type packs the buttons in its low four bits and the icon in the next four, as Windows
  // message boxes do: 0x24 is 0x20 for the icon plus 4 for Yes/No.
  EXPECT_EQ(PlatAlertIconForType(0x24), 3);  // yes/no with the question icon
  EXPECT_EQ(PlatAlertIconForType(48), 2);
  EXPECT_EQ(PlatAlertIconForType(0x10), 1);
  EXPECT_EQ(PlatAlertIconForType(0x40), 0);
  struct Case {
    QSUns32 type;
    QSInt16 button;
    int answer;
  };
  // clang-format off
  const Case cases[] = {
      {0x24, 2, 7}, {0x24, 1, 6}, {0x24, 0, 1},
      {3, 1, 6}, {3, 2, 7}, {3, 3, 2}, {3, 0, 1},
      {1, 1, 1}, {1, 2, 2}, {1, 0, 1},
      {0x30, 1, 1}, {0x30, 0, 1},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " button " + std::to_string(c.button));
    // Answers are the Windows ids: 1 OK, 2 Cancel, 6 Yes, 7 No. The button set decides what a
    // position means, so button 2 is No in set 4 but Cancel in set 1. Button 0 gives 1 whatever
    // the set.
    EXPECT_EQ(PlatAnswerForAlert(c.type, c.button), c.answer);
  }
}

// The alert box shows a message box only for exactly the standard titles,
// Yes and No as a Yes/No box; any other titles go to the alert dialog.
TEST(PlatMessages, AlertsShowTheButtonsTheyAskFor) {
  const char *const standard[4] = {"OK", "Cancel", "Yes", "No"};
  struct Case {
    const char *b1, *b2, *b3;
    PlatAlertChoice::Kind kind;
    QSUns32 style;
  } cases[] = {
      {"OK", nullptr, nullptr, PlatAlertChoice::Box, 0},        {"OK", "Cancel", nullptr, PlatAlertChoice::Box, 1},
      {"Yes", "No", nullptr, PlatAlertChoice::Box, 4},          {"Yes", "No", "Cancel", PlatAlertChoice::Box, 3},
      {"Save", "Discard", nullptr, PlatAlertChoice::Dialog, 0}, {"Yes", nullptr, nullptr, PlatAlertChoice::Dialog, 0},
      {"No", "Yes", nullptr, PlatAlertChoice::Dialog, 0},       {"OK", "Cancel", "Yes", PlatAlertChoice::Dialog, 0},
      {nullptr, "No", nullptr, PlatAlertChoice::None, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.b1 ? c.b1 : "-") + "/" + (c.b2 ? c.b2 : "-") + "/" + (c.b3 ? c.b3 : "-"));
    // Position counts as well as wording: "No", "Yes" goes to the dialog, since a box could only
    // show them the other way round. Without a first title nothing is shown, even if a second one
    // is given.
    const PlatAlertChoice choice = PlatChooseAlert(c.b1, c.b2, c.b3, standard);
    EXPECT_EQ(choice.kind, c.kind);
    if (c.kind == PlatAlertChoice::Box) {
      EXPECT_EQ(choice.style, c.style);
    }
  }
  // Empty standard titles (no language module) match nothing.
  const char *const none[4] = {"", "", "", ""};
  // The first title is empty but not null, so it would equal the empty standard OK title if texts
  // were compared alone, and a box would appear.
  EXPECT_EQ(PlatChooseAlert("", nullptr, nullptr, none).kind, PlatAlertChoice::Dialog);
  // Answers: Yes and OK are the first button, No the second, Cancel the
  // second or, with three buttons, the third; anything else none.
  EXPECT_EQ(PlatAlertAnswerForId(4, 6), 1);
  EXPECT_EQ(PlatAlertAnswerForId(4, 7), 2);
  EXPECT_EQ(PlatAlertAnswerForId(1, 1), 1);
  EXPECT_EQ(PlatAlertAnswerForId(1, 2), 2);
  EXPECT_EQ(PlatAlertAnswerForId(3, 2), 3);
  EXPECT_EQ(PlatAlertAnswerForId(3, 0), 0);
}

TEST(PlatMessages, NumberTextsUseTheSeparatorAndDropZerosOnlyAfterADot) {
  // Zeros are dropped only when both the separator and the last argument are a dot: "," keeps
  // "2,50" and '2' keeps "3.10". When nothing is left after the dot, it goes too, so 2.0 gives
  // "2".
  EXPECT_EQ(PlatFormatNumber(2.5, 2, ".", '.'), "2.5");
  EXPECT_EQ(PlatFormatNumber(2.0, 2, ".", '.'), "2");
  EXPECT_EQ(PlatFormatNumber(2.5, 2, ",", '.'), "2,50");
  EXPECT_EQ(PlatFormatNumber(3.1, 2, ".", '2'), "3.10");
  EXPECT_EQ(PlatFormatNumber(1.25, 2, ".", '2'), "1.25");
  EXPECT_EQ(PlatFormatNumber(612, 0, ".", '.'), "612");
  // Without decimals there is no dot, and the zeros of 100 belong to the number. Negative decimals
  // count as none, so 7.75 rounds to "8".
  EXPECT_EQ(PlatFormatNumber(100, 0, ".", '.'), "100");
  EXPECT_EQ(PlatFormatNumber(7.75, -3, ".", '.'), "8");
}

TEST(PlatPolls, InterruptKeysAndVersions) {
  for (int key : {13, 27, 33, 34, 35, 36}) {
    EXPECT_TRUE(PlatIsInterruptKey(key, 0)) << key;
    EXPECT_TRUE(PlatIsInterruptKey(key, 1)) << key;
  }
  // These are the arrow keys; a nonzero second argument takes them out of the interrupt keys,
  // while Enter, Escape, Page Up, Page Down, End and Home stay in.
  for (int key : {37, 38, 39, 40}) {
    EXPECT_TRUE(PlatIsInterruptKey(key, 0)) << key;
    EXPECT_FALSE(PlatIsInterruptKey(key, 1)) << key;
  }
  EXPECT_FALSE(PlatIsInterruptKey('A', 0));
  // The major version is in the low byte and the minor in the high one, as Windows reports it:
  // 0x3203 is 3.50 and 0x1403 is 3.20. 0x0A06 is 6.10, which must pass although its minor 10 is
  // below 50.
  EXPECT_TRUE(PlatVersionIs4OrLater(0x0004));
  EXPECT_TRUE(PlatVersionIs350OrLater(0x3203));
  EXPECT_FALSE(PlatVersionIs4OrLater(0x3203));
  EXPECT_FALSE(PlatVersionIs350OrLater(0x1403));
  EXPECT_TRUE(PlatVersionIs350OrLater(0x0A06));
}

}  // namespace
