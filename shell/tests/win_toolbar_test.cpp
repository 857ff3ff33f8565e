// The extensible tool bar on Windows: the first insertion leaves exactly
// its button, images move in the strip as buttons come and go, standard
// colours are mapped to the system's, a click on a check-box button sends
// its command and turns indeterminate into checked, and the room test and
// the platform procedures reach the bar; each button has its tool tip.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "qs_startup.h"
#include "qs_test_tools.h"
#include "shell_toolbar.h"
#include "win_test_util.h"

namespace {

using shelltest::HaveDisplay;

// A frame that enables every element and records the commands it gets.
class RecordingFrame : public CFwFrameWnd {
 public:
  // Returning true marks a message as handled. Enabling on each update keeps the buttons usable
  // without a real command handler, and an update without a state object goes on to the base
  // class.
  bool OnCmdMsg(unsigned id, FwCmdCode code, CFwCmdState *state) override {
    if (code == FwCmdCode::Update && state) {
      state->Enable(true);
      return true;
    }
    if (code == FwCmdCode::Command) {
      commands.push_back(id);
      return true;
    }
    return CFwFrameWnd::OnCmdMsg(id, code, state);
  }
  // Holds the command ids in order of arrival, so a test can check both which commands came and
  // how many.
  std::vector<unsigned> commands;
};

// Makes an image of 18 by 18 pixels, the size of one place in the strip. The bitmap is made from
// the screen's context, because one made from a fresh memory context would be monochrome. It is
// deselected before that context goes, and the caller owns it.
HBITMAP SolidImage(COLORREF colour) {
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 18, 18);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HBRUSH brush = CreateSolidBrush(colour);
  const RECT all = {0, 0, 18, 18};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

// Reads the middle row of an image 18 pixels high. The centre of image n is at x = 18 * n + 9, so
// 9, 27 and 45 probe the first three images.
COLORREF StripPixel(HBITMAP strip, int x) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, strip);
  const COLORREF c = GetPixel(dc, x, 9);
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

class WinToolBar : public ::testing::Test {
 protected:
  void SetUp() override {
    QSSupportStartup();
    // Skipping here leaves out the test body but not TearDown, which is why TearDown checks the
    // window handles before using them.
    if (!HaveDisplay()) GTEST_SKIP();
    ASSERT_TRUE(frame.CreateEx(0, FwRegisterClass(0), "frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 300,
                               nullptr, nullptr));
    ASSERT_TRUE(bar.Create(&frame));
    // The platform procedures are called with null in these tests, and they find this bar through
    // the registration.
    ShellSetMainToolBar(&bar);
  }
  void TearDown() override {
    ShellSetMainToolBar(nullptr);
    for (HBITMAP image : images) DeleteObject(image);
    // The bar goes before the frame, because destroying a parent window destroys its children too.
    if (bar.m_hWnd) DestroyWindow(bar.m_hWnd);
    if (frame.m_hWnd) DestroyWindow(frame.m_hWnd);
    QSSupportShutdown();
  }
  // The fixture keeps ownership of the image, so it stays valid for the whole test and is deleted
  // in TearDown.
  HBITMAP Image(COLORREF colour) {
    images.push_back(SolidImage(colour));
    return images.back();
  }

  RecordingFrame frame;
  CExtendToolBar bar;
  std::vector<HBITMAP> images;
};

TEST_F(WinToolBar, TheFirstInsertionLeavesExactlyItsButton) {
  EXPECT_FALSE(IsWindowVisible(bar.m_hWnd));
  // A new bar holds one entry with id 0. The first insertion takes its place instead of being
  // added beside it.
  EXPECT_EQ(bar.Ids().Ids(), std::vector<uint32_t>{0});
  EXPECT_EQ(bar.InsertButton(0, 6000, Image(RGB(255, 0, 0)), TRUE), 1);
  EXPECT_EQ(bar.Ids().Ids(), std::vector<uint32_t>{6000});
  ASSERT_EQ(bar.Buttons().size(), 1u);
  EXPECT_EQ(bar.Buttons()[0].imageOrWidth, 0);
  BITMAP strip{};
  GetObjectA(bar.RawStrip(), sizeof strip, &strip);
  EXPECT_EQ(strip.bmWidth, 18);
  // With one button present, position 3 lies past the end and is refused with 0. The same goes for
  // removing at position 1.
  EXPECT_EQ(bar.InsertButton(3, 6001, nullptr, TRUE), 0);
  EXPECT_EQ(bar.RemoveButton(1, TRUE), 0);
}

TEST_F(WinToolBar, ImagesMoveInTheStripAsButtonsComeAndGo) {
  bar.InsertButton(0, 6000, Image(RGB(255, 0, 0)), TRUE);
  // Id 0 inserts a separator, which takes no place in the image strip.
  bar.InsertButton(1, 0, nullptr, TRUE);
  bar.InsertButton(2, 6001, Image(RGB(0, 0, 255)), TRUE);
  // Between the two: the blue image moves one image to the right.
  bar.InsertButton(1, 6002, Image(RGB(0, 255, 0)), TRUE);
  EXPECT_EQ(bar.Ids().Ids(), (std::vector<uint32_t>{6000, 6002, 0, 6001}));
  EXPECT_EQ(StripPixel(bar.RawStrip(), 9), RGB(255, 0, 0));
  EXPECT_EQ(StripPixel(bar.RawStrip(), 27), RGB(0, 255, 0));
  EXPECT_EQ(StripPixel(bar.RawStrip(), 45), RGB(0, 0, 255));
  // The fourth entry uses image 2 and not 3, since the separator before it has no image.
  EXPECT_EQ(bar.Buttons()[3].imageOrWidth, 2);
  EXPECT_EQ(bar.Buttons()[2].imageOrWidth, 8);  // the separator's width
  // The green one goes again.
  EXPECT_EQ(bar.RemoveButton(1, TRUE), 1);
  // Removing the green image closes the gap: blue moves from 45 back to 27, and the strip shrinks
  // to 2 * 18 = 36 pixels.
  EXPECT_EQ(StripPixel(bar.RawStrip(), 27), RGB(0, 0, 255));
  BITMAP strip{};
  GetObjectA(bar.RawStrip(), sizeof strip, &strip);
  EXPECT_EQ(strip.bmWidth, 36);
}

TEST_F(WinToolBar, StandardColoursTakeTheSystemColours) {
  // The two greys stand for a button's face and shadow. They are replaced in the mapped strip,
  // which is the one checked here.
  bar.InsertButton(0, 6000, Image(RGB(192, 192, 192)), TRUE);
  bar.InsertButton(1, 6001, Image(RGB(128, 128, 128)), TRUE);
  EXPECT_EQ(StripPixel(bar.MappedStrip(), 9), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(StripPixel(bar.MappedStrip(), 27), GetSysColor(COLOR_BTNSHADOW));
}

TEST_F(WinToolBar, AClickSendsTheCommandAndTurnsIndeterminateIntoChecked) {
  bar.InsertButton(0, 6000, Image(RGB(255, 0, 0)), TRUE);
  bar.InsertButton(1, 6001, Image(RGB(0, 0, 255)), TRUE);
  bar.Show();
  EXPECT_TRUE(IsWindowVisible(bar.m_hWnd));
  bar.SetButtonStyle(1, ShellTBCheckBox | ShellTBIndeterminate);
  const RECT r = bar.ItemRect(1);
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  EXPECT_EQ(bar.GetButtonIdAt(x, y), 6001u);
  // A point in the margin belongs to no button and gives 0, the id that separators have as well.
  EXPECT_EQ(bar.GetButtonIdAt(1, 1), 0u);
  // SendMessage returns after the bar has handled the message, so the pressed state can be checked
  // straight away.
  SendMessageA(bar.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  EXPECT_TRUE(bar.Buttons()[1].style & ShellTBPressed);
  SendMessageA(bar.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  EXPECT_EQ(frame.commands, std::vector<unsigned>{6001});
  // The mask picks out three state bits. Checked alone must remain, with both the pressed and the
  // indeterminate bit cleared.
  EXPECT_EQ(bar.Buttons()[1].style & (ShellTBChecked | ShellTBIndeterminate | ShellTBPressed), ShellTBChecked);
  // Released elsewhere: no command.
  SendMessageA(bar.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessageA(bar.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(x + 200, y));
  EXPECT_EQ(frame.commands.size(), 1u);
  EXPECT_FALSE(bar.Buttons()[1].style & ShellTBPressed);
  bar.Hide();
  EXPECT_FALSE(IsWindowVisible(bar.m_hWnd));
}

// The owner's answer to tool-tip requests: "tip" and the command id.
WNDPROC gFrameProc = nullptr;
std::vector<unsigned> gTipRequests;
// Stands in for the frame's window procedure during the tool-tip test. It answers requests for
// text itself and hands everything else to the procedure saved in gFrameProc. The copy is cut to
// the size of szText and always terminated.
LRESULT CALLBACK TipAnsweringProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    auto *info = reinterpret_cast<NMTTDISPINFOA *>(lParam);
    if (info->hdr.code == TTN_NEEDTEXTA) {
      gTipRequests.push_back(static_cast<unsigned>(info->hdr.idFrom));
      lstrcpynA(info->szText, ("tip " + std::to_string(info->hdr.idFrom)).c_str(), sizeof info->szText);
      return 0;
    }
  }
  return CallWindowProcA(gFrameProc, window, message, wParam, lParam);
}

// Every button has a tool tip over its rectangle, whose text the owner
// gives for the button's command; separators have none.
TEST_F(WinToolBar, EveryButtonHasAToolTipWhoseTextTheOwnerGives) {
  bar.InsertButton(0, 6000, Image(RGB(255, 0, 0)), TRUE);
  bar.InsertButton(1, 0, nullptr, TRUE);
  bar.InsertButton(2, 6001, Image(RGB(0, 0, 255)), TRUE);
  HWND tips = bar.ToolTips();
  ASSERT_NE(tips, nullptr);
  // Three entries but two tools, as the separator gets none. The loop below therefore skips index
  // 1.
  ASSERT_EQ(SendMessageA(tips, TTM_GETTOOLCOUNT, 0, 0), 2);
  for (int index : {0, 2}) {
    TTTOOLINFOA tool{};
    // The shorter structure size is accepted by older and newer versions of the common controls,
    // while the full size can be refused by older ones.
    tool.cbSize = TTTOOLINFOA_V1_SIZE;
    tool.hwnd = bar.m_hWnd;
    // A tool is identified by its window together with this id, and the bar uses the button's
    // command id for it.
    tool.uId = bar.Ids().IdAt(index);
    ASSERT_TRUE(SendMessageA(tips, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&tool))) << index;
    const RECT r = bar.ItemRect(index);
    EXPECT_TRUE(EqualRect(&tool.rect, &r)) << index;
  }
  // Removing a button takes its tip.
  bar.RemoveButton(0, TRUE);
  EXPECT_EQ(SendMessageA(tips, TTM_GETTOOLCOUNT, 0, 0), 1);
  // The tip's request for its text reaches the owner through the bar.
  gTipRequests.clear();
  gFrameProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(frame.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TipAnsweringProc)));
  // A request is built by hand, as the tip control would send it, so no mouse has to hover. The
  // owner writes its answer into this same record, where the last check finds it.
  NMTTDISPINFOA info{};
  info.hdr.hwndFrom = tips;
  info.hdr.idFrom = 6001;
  info.hdr.code = TTN_NEEDTEXTA;
  SendMessageA(bar.m_hWnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
  // The old procedure is put back before the checks, so it is in place when the frame is
  // destroyed.
  SetWindowLongPtrA(frame.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gFrameProc));
  EXPECT_EQ(gTipRequests, std::vector<unsigned>{6001});
  EXPECT_STREQ(info.szText, "tip 6001");
}

TEST_F(WinToolBar, TheRoomTestCountsEveryEntry) {
  for (int i = 0; i < 20; ++i) bar.InsertButton(i, 6000 + i, nullptr, FALSE);
  for (int i = 0; i < 5; ++i) bar.InsertButton(20 + i, 0, nullptr, i == 4);
  HDC dc = GetDC(bar.m_hWnd);
  const int width = GetDeviceCaps(dc, HORZRES);
  ReleaseDC(bar.m_hWnd, dc);
  // The 20 buttons and 5 separators take up 495 pixels, and left is what remains of the screen's
  // width.
  const int left = width - 495;
  // A new button needs 24 pixels, and the total must stay strictly below what remains. On a screen
  // 1920 wide, left is 1425: 59 buttons need 1416 and fit, while 60 need 1440 and do not. If left
  // were exactly 1440, 60 buttons would be refused too.
  EXPECT_EQ(bar.CanFit(left / 24, 0), (left / 24) * 24 < left);
  EXPECT_FALSE(bar.CanFit(left / 24 + 1, 0));
  // The same question through the procedure table must agree with the bar's own answer.
  EXPECT_EQ(gWinToolBarProcs.IsRoomFor(nullptr, left / 24 + 1, 0), 0);
  EXPECT_EQ(gWinToolBarProcs.NewPlatformToolBar(nullptr), &bar);
  gWinToolBarProcs.ShowToolBar(nullptr);
  EXPECT_EQ(gWinToolBarProcs.IsVisible(nullptr), 1);
  QSDevRect frameRect{};
  gWinToolBarProcs.GetFrame(nullptr, &frameRect);
  EXPECT_EQ(frameRect.bottom - frameRect.top, bar.CalcFixedHeight());
  gWinToolBarProcs.HideToolBar(nullptr);
  EXPECT_EQ(gWinToolBarProcs.IsVisible(nullptr), 0);
}

}  // namespace

#endif
