// The about box and the splash window on Windows: the picture gives the
// dialog its size and the texts their places, the version line cycles
// through four texts, the credits command hides and restores the texts,
// the splash stays on the screen and closes after 2200 ms of ticks.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "qs_resource_ids.h"
#include "qs_startup.h"
#include "qs_test_tools.h"
#include "shell_about.h"
#include "shell_app.h"
#include "shell_modules.h"
#include "win_test_util.h"

namespace {

using shelltest::HaveDisplay;
using shelltest::TempPath;

// The buffer starts empty, so a control that is missing reads as an empty string, like one without
// text.
std::string Text(HWND dialog, int id) {
  char text[512] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// GetWindowRect answers in screen coordinates. Mapping from the null window to the dialog treats
// the rectangle as two points and gives the place inside the dialog's client area.
RECT Place(HWND dialog, int id) {
  RECT r{};
  HWND control = GetDlgItem(dialog, id);
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
  return r;
}

// The age is an unsigned difference, so it stays right when the tick counter wraps. From
// 0xFFFFFF00 to 1944 it is 256 + 1944 = 2200, not yet due; at 1945 it is 2201 and due.
TEST(WinSplashRules, ClosesOnlyAfter2200TicksEvenAcrossTheWrap) {
  struct Case {
    uint32_t shown, now;
    bool due;
  };
  const Case cases[] = {{1000, 1000, false},
                        {1000, 3200, false},
                        {1000, 3201, true},
                        {0xFFFFFF00u, 1944, false},
                        {0xFFFFFF00u, 1945, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(ShellSplashDue(c.shown, c.now), c.due);
  }
}

// The splash is centred, (800 - 400) / 2 = 200 and (600 - 380) / 2 = 110. Where the screen is
// smaller than the splash the half difference is negative, as (300 - 380) / 2 = -40, and 0 is used
// so that the top left corner stays visible.
TEST(WinSplashRules, TheSplashStaysOnTheScreen) {
  struct Case {
    int screenW, screenH, w, h, x, y;
  };
  const Case cases[] = {{800, 600, 400, 380, 200, 110}, {300, 200, 400, 380, 0, 0}, {800, 300, 400, 380, 200, 0}};
  for (const Case &c : cases) {
    int x = -1, y = -1;
    ShellSplashPlace(c.screenW, c.screenH, c.w, c.h, &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
}

TEST(WinAbout, DibResourcesAreCheckedAgainstTheirSize) {
  // A 2 x 2 24-bit picture: 14 + 40 bytes of header, rows of 8 bytes.
  unsigned char file[14 + 40 + 16] = {'B', 'M'};
  // Only the low byte of each little-endian field is set, the rest is zero: offset of the pixels,
  // header size, width, height, planes and bits per pixel. A row of 2 pixels has 6 bytes and is
  // padded to 8, so the pixels take 16 bytes.
  file[10] = 54;
  file[14] = 40;
  file[18] = 2;
  file[22] = 2;
  file[26] = 1;
  file[28] = 24;
  ShellDibResource picture;
  ASSERT_TRUE(ShellReadDibResource(file, sizeof file, &picture));
  EXPECT_EQ(picture.width, 2);
  EXPECT_EQ(picture.height, 2);
  EXPECT_EQ(static_cast<const unsigned char *>(picture.bits), file + 54);
  EXPECT_FALSE(ShellReadDibResource(file, sizeof file - 1, &picture));  // a row short
  // 200 rows of 8 bytes need 1600 bytes where 16 follow the headers.
  file[22] = 200;
  EXPECT_FALSE(ShellReadDibResource(file, sizeof file, &picture));
  file[22] = 2;
  file[10] = 200;  // bits past the end
  EXPECT_FALSE(ShellReadDibResource(file, sizeof file, &picture));
}

class WinAboutBox : public ::testing::Test {
 protected:
  // The profile gets the first and third lines but no oem2, so that a missing line can be checked
  // too. The credits flag is a global and is reset because an earlier test may have left it set.
  void SetUp() override {
    QSSupportStartup();
    app.languageModule = ShellLoadLanguageModule();
    ASSERT_NE(app.languageModule, nullptr);
    app.m_profileName = TempPath("about_test.ini");
    WritePrivateProfileStringA("Oem", "oem1", "First line", app.m_profileName.c_str());
    WritePrivateProfileStringA("Oem", "oem3", "Third line", app.m_profileName.c_str());
    gShellCreditsShown = 0;
  }
  // The splash goes first, while its owner window and the language module still exist. Detach
  // takes the handle out of the frame object before the window is destroyed, and the profile file
  // is deleted last.
  void TearDown() override {
    app.CloseSplash();
    if (HWND window = frame.Detach()) DestroyWindow(window);
    app.m_pMainWnd = nullptr;
    if (app.languageModule) FreeLibrary(app.languageModule);
    app.languageModule = nullptr;
    DeleteFileA(app.m_profileName.c_str());
    QSSupportShutdown();
  }
  bool MakeFrame() {
    HWND window =
        CreateWindowExA(0, "STATIC", "main", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    if (!window) return false;
    frame.Attach(window);
    app.m_pMainWnd = &frame;
    return true;
  }

  CViewerApp app;
  CFwWnd frame;
};

TEST_F(WinAboutBox, TheSplashTakesThePicturesSizeAndItsTexts) {
  // Without a display the test ends here and passes with nothing checked.
  if (!HaveDisplay()) return;
  ASSERT_TRUE(MakeFrame());
  SplashDialog *splash = CreateSplash(frame.m_hWnd);
  ASSERT_NE(splash, nullptr);
  // Handing the splash to the application lets CloseSplash in TearDown remove it, also when an
  // assertion below ends the test early.
  app.splash = splash;
  HWND dialog = splash->m_hWnd;
  ASSERT_TRUE(splash->HasPicture());
  RECT client;
  GetClientRect(dialog, &client);
  RECT window;
  GetWindowRect(dialog, &window);
  // The picture (400 x 380) gives the dialog its size.
  EXPECT_EQ(window.right - window.left, 400);
  EXPECT_EQ(window.bottom - window.top, 380);
  for (int id : {QS_CTL_ABOUT_OEM_LINE1, QS_CTL_ABOUT_OEM_LINE2, QS_CTL_ABOUT_OEM_LINE3, QS_CTL_ABOUT_TEXT}) {
    SCOPED_TRACE(id);
    const RECT r = Place(dialog, id);
    EXPECT_EQ(r.right - r.left, 371);
    EXPECT_EQ(r.left, 17);
  }
  EXPECT_EQ(Text(dialog, QS_CTL_ABOUT_OEM_LINE1), "First line");
  EXPECT_EQ(Text(dialog, QS_CTL_ABOUT_OEM_LINE2), "");
  EXPECT_EQ(Text(dialog, QS_CTL_ABOUT_OEM_LINE3), "Third line");
  EXPECT_FALSE(Text(dialog, QS_CTL_ABOUT_TEXT).empty());
  // The label names the program's version.
  EXPECT_EQ(Text(dialog, QS_CTL_ABOUT_LABEL), "Version 3.0");

  // Four clicks come back to the first version text.
  std::string texts[5];
  texts[0] = Text(dialog, QS_CTL_ABOUT_VERSION_LINE);
  EXPECT_FALSE(texts[0].empty());
  for (int i = 1; i <= 4; ++i) {
    // SendMessage returns after the command has been handled, so the new text can be read at once.
    SendMessageA(dialog, WM_COMMAND, QS_CTL_ABOUT_VERSION_BUTTON, 0);
    texts[i] = Text(dialog, QS_CTL_ABOUT_VERSION_LINE);
  }
  EXPECT_EQ(texts[4], texts[0]);
  EXPECT_NE(texts[1], texts[0]);
  EXPECT_NE(texts[2], texts[1]);
  EXPECT_NE(texts[3], texts[2]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(texts[i], AboutDialog::VersionText(i));

  // The credits hide the texts, and a second time bring them back.
  ShowWindow(dialog, SW_SHOW);
  // IsWindowVisible is true only if the parents are visible too, so the checks on the controls
  // need the dialog shown first.
  SendMessageA(dialog, WM_COMMAND, QS_CMD_ABOUT_CREDITS, 0);
  EXPECT_EQ(gShellCreditsShown, 1);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, QS_CTL_ABOUT_VERSION_LINE)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, QS_CTL_ABOUT_OEM_LINE1)));
  SendMessageA(dialog, WM_COMMAND, QS_CMD_ABOUT_CREDITS, 0);
  EXPECT_EQ(gShellCreditsShown, 0);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, QS_CTL_ABOUT_VERSION_LINE)));
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, QS_CTL_ABOUT_OEM_LINE1)));
}

TEST_F(WinAboutBox, TheSplashClosesAtTheFirstTickAfter2200Ms) {
  if (!HaveDisplay()) return;
  ASSERT_TRUE(MakeFrame());
  app.splash = CreateSplash(frame.m_hWnd);
  ASSERT_NE(app.splash, nullptr);
  HWND dialog = app.splash->m_hWnd;
  // The start tick is set by hand, so no real time has to pass: 7200 is an age of exactly 2200 and
  // keeps the splash, 7201 is one more and closes it.
  app.splashTick = 5000;
  app.CloseSplashIfDue(7200);
  ASSERT_NE(app.splash, nullptr);
  EXPECT_TRUE(IsWindow(dialog));
  SplashShowStatus("Starting the fonts");
  EXPECT_EQ(Text(dialog, QS_CTL_ABOUT_STATUS), "Starting the fonts");
  app.CloseSplashIfDue(7201);
  EXPECT_EQ(app.splash, nullptr);
  EXPECT_FALSE(IsWindow(dialog));
  // With the splash gone there is no window for the text; the call must simply return.
  SplashShowStatus("nothing to show it");
}

}  // namespace

#endif
