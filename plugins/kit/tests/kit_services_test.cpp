// The kit's log, registry settings, bar drawing and window centring.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "kit_test_bar.h"
#include "plugin_kit.h"
#include "qs_test_folder.h"

namespace {

// The log is a text file: lines end as the platform ends them.
#ifdef _WIN32
constexpr const char *kEol = "\r\n";
#else
constexpr const char *kEol = "\n";
#endif

// Keyed "section/key", such as "Orvane/Log". A key left out gives the caller's default, as a
// missing profile entry does.
std::map<std::string, int> gProfile;
int FakeProfile(const char *section, const char *key, int defaultValue) {
  auto it = gProfile.find(std::string(section) + "/" + key);
  return it == gProfile.end() ? defaultValue : it->second;
}
// Fixed at 09:05:07 on 4 March 2026. The one-digit parts show the zero padding, and a month that
// differs from the day shows their order.
void FakeTime(PlugInKitTime *t) { *t = {9, 5, 7, 3, 4, 2026}; }

// Runs the log on a private file with a made-up profile and clock. The kit keeps a pointer to
// sys_, not a copy, so a test may change a field such as logLimit after SetUp and the next log
// call sees it.
class PlugInKitLog : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_ = PlugInKitDefaultSystem();
    sys_.getProfileInt = FakeProfile;
    sys_.localTime = FakeTime;
    path_ = folder_.Path("orvane.log");
    // Points into path_, so path_ must not change while this system is in use.
    sys_.logPath = path_.c_str();
    PlugInKitSetSystem(&sys_);
    // The switches are read once per process, so values cached by an earlier test would otherwise
    // hide this test's profile.
    PlugInKitForgetLogSwitches();
  }
  void TearDown() override {
    PlugInKitSetSystem(nullptr);
    // Forgotten again, so that tests after this one do not inherit a log that is switched on.
    PlugInKitForgetLogSwitches();
    gProfile.clear();
  }
  std::string Log() const { return qstest::ReadWholeFile(path_); }

  qstest::TempFolder folder_{"kitlog"};
  std::string path_;
  PlugInKitSystem sys_{};
};

// The name is what follows the last backslash, then a comma and the line number, padded to 17
// characters. A longer field is kept whole, so the columns after it shift.
TEST_F(PlugInKitLog, LineFormatAndSourceField) {
  struct {
    const char *path;
    QSInt32 line;
    const char *field;
  } const cases[] = {
      {"c:\\src\\kit\\scan.cpp", 12, "scan.cpp,12      "},         // 11 characters, filled to 17
      {"a.c", 5, "a.c,5            "},                             // 5 characters
      {"d:\\x\\scan_dialog_box.cpp", 7, "scan_dialog_box.cpp,7"},  // 21: nothing added
      {"plain_name_of_16.c", 1, "plain_name_of_16.c,1"},           // no backslash: the whole path
  };
  for (const auto &c : cases) EXPECT_EQ(PlugInLogSourceField(c.path, c.line), c.field);
  PlugInKitTime t = {9, 5, 7, 3, 4, 2026};
  EXPECT_EQ(PlugInLogLine("c:\\q\\Server.cpp", 40, "Up and running...", t),
            "Server.cpp,40     {09:05:07, 03/04/26}    Up and running...\n");
}

// A line is written when its level is not above LogLevel. With LogLevel 0, levels 0 and -1 pass
// and level 1 is dropped; Log=0 stops the lot whatever LogLevel says.
TEST_F(PlugInKitLog, SwitchesAndLevelFilter) {
  struct {
    const char *what;
    std::map<std::string, int> profile;
    bool level0, level1, levelMinus;
  } const cases[] = {
      {"no Log key", {}, false, false, false},
      {"Log=0, LogLevel=5", {{"Orvane/Log", 0}, {"Orvane/LogLevel", 5}}, false, false, false},
      {"Log=1, no LogLevel", {{"Orvane/Log", 1}}, true, false, true},
      {"Log=1, LogLevel=1", {{"Orvane/Log", 1}, {"Orvane/LogLevel", 1}}, true, true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Lines left by the previous case would otherwise satisfy the searches below.
    std::remove(path_.c_str());
    gProfile = c.profile;
    PlugInKitForgetLogSwitches();
    PlugInLog("x.cpp", 1, "zero", 0);
    PlugInLog("x.cpp", 2, "one", 1);
    PlugInLog("x.cpp", 3, "minus", -1);
    std::string log = Log();
    // The four spaces tie the match to the end of the time stamp, and kEol to the end of the line,
    // so just a whole message counts.
    EXPECT_EQ(log.find(std::string("    zero") + kEol) != std::string::npos, c.level0);
    EXPECT_EQ(log.find(std::string("    one") + kEol) != std::string::npos, c.level1);
    EXPECT_EQ(log.find(std::string("    minus") + kEol) != std::string::npos, c.levelMinus);
  }
  // Read once: a change after the first line is not seen.
  gProfile = {};
  // The switches are not forgotten here, so Log=1 from the last case still holds although the
  // profile is now empty.
  PlugInLog("x.cpp", 4, "still on", 0);
  EXPECT_NE(Log().find("still on"), std::string::npos);
}

TEST_F(PlugInKitLog, TheLogStaysWithinItsLimit) {
  gProfile = {{"Orvane/Log", 1}};
  sys_.logLimit = 400;
  for (int i = 0; i < 100; ++i) PlugInLog("x.cpp", i, "a line of the log", 0);
  std::string log = Log();
  EXPECT_LE(log.size(), 400u);
  EXPECT_NE(log.find("x.cpp,99 "), std::string::npos) << "the newest line is kept";
  // Every line whole.
  EXPECT_EQ(log.find("x.cpp"), 0u);
  EXPECT_EQ(log.back(), '\n');
}

// Checks the path first, then takes one value through writing, reading, cutting and deleting. The
// order matters, as later steps rely on what earlier ones stored or removed.
TEST(PlugInKitRegistry, PathsAndValues) {
  EXPECT_EQ(PlugInRegKeyPath("Quillon", "Scan", "1.0\\Default"), "Software\\Orvane\\Quillon\\Scan\\1.0\\Default");
  EXPECT_EQ(PlugInRegKeyPath("Orvane Quillon Scan", "My Section", "1.0\\Default Scanner"),
            "Software\\Orvane\\Orvane_Quillon_Scan\\My_Section\\1.0\\Default_Scanner");

  const char *product = "QS Kit Test";
  char buffer[64];
  EXPECT_EQ(PlugInRegSetString(product, "Scan", "1.0\\Default", "0123456789"), 10);
  EXPECT_EQ(PlugInRegGetString(product, "Scan", "1.0\\Default", "none", buffer, sizeof buffer), 10);
  EXPECT_STREQ(buffer, "0123456789");
  // Read through the underscored name: the same key.
  EXPECT_EQ(PlugInRegGetString("QS_Kit_Test", "Scan", "1.0\\Default", "none", buffer, sizeof buffer), 10);
  EXPECT_EQ(PlugInRegGetString(product, "Scan", "1.0\\Default", "none", buffer, 5), 4) << "cut to maxLength";
  EXPECT_STREQ(buffer, "0123");
  EXPECT_EQ(PlugInRegSetString(product, "Scan", "1.0\\Default", nullptr), 0);
  EXPECT_EQ(PlugInRegGetString(product, "Scan", "1.0\\Default", "none", buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "none");
  // The delete reports whether something was there, so the second one fails.
  EXPECT_EQ(PlugInRegSetString(product, "Scan", "1.0\\Default", nullptr), -1) << "already gone";
  EXPECT_EQ(PlugInRegSetString(nullptr, "Scan", "x", "t"), -1);
  EXPECT_EQ(PlugInRegGetString(product, nullptr, "x", "d", buffer, sizeof buffer), -1);

  // Nothing is stored yet, so the default comes back. After that -42 is stored as three
  // characters, and "letters", being present, is read as 0 and not as 7.
  EXPECT_EQ(PlugInRegGetInt(product, "Scan", "1.0\\Type32", 7), 7);
  EXPECT_EQ(PlugInRegSetInt(product, "Scan", "1.0\\Type32", -42), 3);
  EXPECT_EQ(PlugInRegGetInt(product, "Scan", "1.0\\Type32", 7), -42);
  EXPECT_EQ(PlugInRegSetString(product, "Scan", "1.0\\Type32", "letters"), 7);
  EXPECT_EQ(PlugInRegGetInt(product, "Scan", "1.0\\Type32", 7), 0);
  // Leaves no value behind, since the first read above needs the key to be absent.
  PlugInRegSetString(product, "Scan", "1.0\\Type32", nullptr);
}

// A painter onto a small grey grid, 'W', 'B' and 'g' per pixel.
struct GridPainter : PlugInKitPainter {
  static constexpr int kW = 24, kH = 8;
  char px[kH][kW];
  // A pixel still '.' afterwards was not painted, and it fails the comparison because the expected
  // rows hold no dots.
  GridPainter() { std::memset(px, '.', sizeof px); }
  static char Of(PlugInKitShade s) { return s == PlugInWhite ? 'W' : s == PlugInBlack ? 'B' : 'g'; }
  // Points outside the grid are dropped, so drawing past the edge does not write outside px.
  void Set(int x, int y, char c) {
    if (x >= 0 && x < kW && y >= 0 && y < kH) px[y][x] = c;
  }
  // The right and bottom edges are left out, as in GDI's FillRect: 0 to 24 fills columns 0 to 23.
  void Fill(int l, int t, int r, int b, PlugInKitShade s) override {
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) Set(x, y, Of(s));
  }
  // Handles upright and level lines running down or to the right, and leaves out the end point as
  // GDI's LineTo does. A slanted line would be drawn level at y0.
  void Line(int x0, int y0, int x1, int y1, PlugInKitShade s) override {
    if (x0 == x1)
      for (int y = y0; y < y1; ++y) Set(x0, y, Of(s));
    else
      for (int x = x0; x < x1; ++x) Set(x, y0, Of(s));
  }
  std::string Row(int y) const { return std::string(px[y], kW); }
};

TEST(PlugInKitDraw, BarAtZeroFiftyAndHundredPercent) {
  for (const auto &c : kittest::kBarCases) {
    SCOPED_TRACE(c.percent);
    GridPainter p;
    PlugInPaintProgress(p, 0, 0, 24, 8, c.percent);
    kittest::ExpectBarRows([&](int y) { return p.Row(y); }, c);
  }
}

// The first window starts at 400 - 100 = 300 across and 300 - 50 = 250 down. The third would start
// at 700 - 150 = 550 and end at 850, so it is moved back to 500. For a window larger than the
// screen the top left corner wins.
TEST(PlugInKitDraw, CentredWithinTheScreen) {
  struct {
    PlugInKitRect parent;
    int w, h, x, y;
  } const cases[] = {
      {{0, 0, 800, 600}, 200, 100, 300, 250},
      {{100, 100, 300, 200}, 400, 300, 0, 0},      // would start left of and above the screen
      {{600, 500, 800, 600}, 300, 200, 500, 400},  // would run past the right and bottom
      {{0, 0, 800, 600}, 1000, 900, 0, 0},         // larger than the screen
  };
  for (const auto &c : cases) {
    // No case expects -1, so an output left unset fails.
    int x = -1, y = -1;
    PlugInCenterPosition(c.parent, c.w, c.h, 800, 600, &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
}

// The caller may rely on zeroed memory, and freeing null must be harmless.
TEST(PlugInKitMemory, ZeroFilledAndFreed) {
  auto *p = static_cast<unsigned char *>(PlugInAlloc(1000));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0);
  PlugInFree(p);
  PlugInFree(nullptr);
}

}  // namespace
