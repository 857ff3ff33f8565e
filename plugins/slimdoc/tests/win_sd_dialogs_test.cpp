// The about box and the progress dialog in process: their texts, views,
// icons and the fonts made at init.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "sd_batch.h"
#include "sd_plat.h"
#include "sd_test_host.h"

namespace sdtest {
namespace {

std::string Text(HWND dialog, int id) {
  char text[1100] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}
// The strings come from the running executable's own resources. An id that isn't there gives an
// empty string, not an error.
std::string Resource(int id) {
  char text[1100] = "";
  LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text);
  return text;
}
// IsWindowVisible also needs every parent to be visible, so this answers true only while the
// dialog itself is on screen.
bool Shown(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != 0; }

// The font a control draws in: face, weight and height.
struct Font {
  std::string face;
  LONG weight = 0, height = 0;
};
// A control that was never given a font answers WM_GETFONT with null. The empty face returned then
// fails the comparison with "Arial".
Font FontOf(HWND dialog, int id) {
  LOGFONTA lf{};
  HFONT font = reinterpret_cast<HFONT>(SendDlgItemMessageA(dialog, id, WM_GETFONT, 0, 0));
  if (!font || !GetObjectA(font, sizeof lf, &lf)) return {};
  return {lf.lfFaceName, lf.lfWeight, lf.lfHeight};
}
// Negative, as LOGFONT takes a character height rather than a cell height. The integer division
// truncates: at 96 dpi, 8 * 96 / 72 gives 10, so -10.
LONG EightPoints() {
  HDC screen = GetDC(nullptr);
  const LONG h = -(8 * GetDeviceCaps(screen, LOGPIXELSY) / 72);
  ReleaseDC(nullptr, screen);
  return h;
}

// Runs step on the about box once it is up (the box is modal: a timer of
// this thread gets there).
std::function<void(HWND)> gStep;
bool gStepRan = false;
// Called from the box's own message loop. Ticks that come before the box is visible return and
// leave the timer running. The timer is killed and the flag set before the step, so the step runs
// once even if its clicks let another tick in.
void CALLBACK OnTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND about = FindWindowA(nullptr, "About Optimizer");
  if (!about || !IsWindowVisible(about) || gStepRan) return;
  KillTimer(nullptr, timer);
  gStepRan = true;
  gStep(about);
}

TEST_F(SlimDocTest, AboutBoxShowsLegalThenCreditsInTheInitFontsAndClosesWithOk) {
  // Without this, a missing string would compare equal to an empty control below.
  ASSERT_EQ(Resource(3).empty(), false);
  const std::string legal = Resource(5) + Resource(6) + Resource(7) + Resource(8);
  const std::string credits = Resource(9) + Resource(10);
  gStepRan = false;
  gStep = [&](HWND about) {
    EXPECT_EQ(Text(about, 1251), "Optimizer Plug-In Version 2.0");
    EXPECT_EQ(Text(about, 1252), Resource(3));
    EXPECT_EQ(FontOf(about, 1251).face, "Arial");
    EXPECT_EQ(FontOf(about, 1251).weight, FW_BOLD);
    EXPECT_EQ(FontOf(about, 1251).height, EightPoints());
    for (int id : {1252, 1253, 1022, 1019, 1023}) {
      EXPECT_EQ(FontOf(about, id).face, "Arial") << id;
      EXPECT_EQ(FontOf(about, id).weight, FW_NORMAL) << id;
    }
    // Legal first, with its icon.
    EXPECT_EQ(Text(about, 1253), legal);
    EXPECT_TRUE(Shown(about, 1253));
    EXPECT_FALSE(Shown(about, 1022));
    EXPECT_EQ(Text(about, 502), "&Credits");
    const LRESULT legalIcon = SendDlgItemMessageA(about, 1260, STM_GETICON, 0, 0);
    EXPECT_NE(legalIcon, 0);
    // Credits, then legal again; the line below reads the blank.
    SendDlgItemMessageA(about, 502, BM_CLICK, 0, 0);
    EXPECT_EQ(Text(about, 1022), credits);
    EXPECT_TRUE(Shown(about, 1022));
    EXPECT_FALSE(Shown(about, 1253));
    EXPECT_EQ(Text(about, 502), "&Legal");
    EXPECT_EQ(Text(about, 1019), " ");
    const LRESULT creditsIcon = SendDlgItemMessageA(about, 1260, STM_GETICON, 0, 0);
    EXPECT_NE(creditsIcon, 0);
    EXPECT_NE(creditsIcon, legalIcon);
    SendDlgItemMessageA(about, 502, BM_CLICK, 0, 0);
    EXPECT_TRUE(Shown(about, 1253));
    EXPECT_FALSE(Shown(about, 1022));
    EXPECT_EQ(Text(about, 502), "&Credits");
    // Compares handles, not pictures: going back to legal must put the very same icon in place.
    EXPECT_EQ(SendDlgItemMessageA(about, 1260, STM_GETICON, 0, 0), legalIcon);
    // Ends the modal loop; until then SDShowAbout below does not return.
    SendDlgItemMessageA(about, 2, BM_CLICK, 0, 0);
  };
  // Set before the box opens, because SDShowAbout blocks. With no window the id passed is ignored,
  // so only the returned one can stop the timer.
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, OnTimer);
  SDShowAbout();
  // Matters when the box returned without the step having run; otherwise OnTimer has already
  // killed the timer.
  KillTimer(nullptr, timer);
  EXPECT_TRUE(gStepRan);
  EXPECT_EQ(FindWindowA(nullptr, "About Optimizer"), nullptr);
}

TEST_F(SlimDocTest, ProgressTextIsInTheNormalFontMadeAtInit) {
  ASSERT_TRUE(SDProgressMake(nullptr, [] {}));
  HWND progress = FindWindowA(nullptr, "Batch Optimize Progress");
  ASSERT_NE(progress, nullptr);
  // Face, weight and height are copied out here, so the checks don't depend on the window or its
  // font handle.
  const Font font = FontOf(progress, 1192);
  EXPECT_EQ(font.face, "Arial");
  EXPECT_EQ(font.weight, FW_NORMAL);
  EXPECT_EQ(font.height, EightPoints());
  SDProgressDestroy();
}

}  // namespace
}  // namespace sdtest

#endif
