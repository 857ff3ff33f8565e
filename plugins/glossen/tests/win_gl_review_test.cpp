// The review window in the test process over a document with suspects:
// its layout, the picture enlarged in its frame, Tab and Shift+Tab typed
// into its edit field, Enter doing nothing; and in the program, the red
// boxes of Show Scribant Suspects.
#ifdef _WIN32

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gl_review_fixture.h"
#include "win_test_util.h"

namespace gltest {
namespace {

class ReviewWindowTest : public ReviewTest {
 protected:
  void SetUp() override {
    ReviewTest::SetUp();
    if (HasFatalFailure() || !shelltest::HaveDisplay()) GTEST_SKIP();
    savedModule_ = gGLModule;
    savedMain_ = gGLMainWindow;
    gGLModule = GetModuleHandleA(nullptr);
    // The main window the review sits over: 800 pixels wide inside.
    main_ = CreateWindowExA(0, "STATIC", "main", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr,
                            nullptr);
    ASSERT_NE(main_, nullptr);
    gGLMainWindow = main_;
  }
  void TearDown() override {
    CloseReview(false);
    gGLModule = savedModule_;
    gGLMainWindow = savedMain_;
    if (main_) DestroyWindow(main_);
    ReviewTest::TearDown();
  }
  static HWND Window() { return (HWND)ReviewWindow(); }
  static void Pump() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  // Real key presses into the review window's edit field, one chord after
  // another; waits until done() holds (three seconds at most).
  static bool Type(const std::vector<std::vector<BYTE>> &chords, const std::function<bool()> &done) {
    HWND w = Window();
    if (!w) return false;
    SetForegroundWindow(w);
    SetFocus(GetDlgItem(w, 1047));
    Pump();
    for (const std::vector<BYTE> &keys : chords) {
      for (BYTE k : keys) keybd_event(k, 0, 0, 0);
      for (auto k = keys.rbegin(); k != keys.rend(); ++k) keybd_event(*k, 0, KEYEVENTF_KEYUP, 0);
    }
    for (int i = 0; i < 300; ++i) {
      Pump();
      if (done()) return true;
      Sleep(10);
    }
    return false;
  }

 private:
  void *savedModule_ = nullptr;
  void *savedMain_ = nullptr;
  HWND main_ = nullptr;
};

RECT Placement(HWND dialog, int id) {
  RECT r{};
  HWND control = GetDlgItem(dialog, id);
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
  return r;
}

// The window is 308 x 130 inside, its buttons below the picture's frame,
// its edit field out of sight; the frame is white with a black edge and the
// picture (black, then white) fills its height, centred across.
TEST_F(ReviewWindowTest, TheWindowsLayoutAndThePictureInItsFrame) {
  ASSERT_NE(Open(SuspectFile()), nullptr);
  FindNextSuspect(view, PageView(), true);
  HWND w = Window();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(IsWindowVisible(w));
  char title[64] = "";
  GetWindowTextA(w, title, sizeof title);
  EXPECT_STREQ(title, "Scribant Suspect");
  RECT client{};
  GetClientRect(w, &client);
  EXPECT_EQ(client.right - client.left, 308);
  EXPECT_EQ(client.bottom - client.top, 130);
  RECT window{};
  GetWindowRect(w, &window);
  EXPECT_EQ(window.top, 60);
  EXPECT_EQ(window.left, (800 - 308 - 2 * GetSystemMetrics(SM_CYDLGFRAME)) / 2) << "centred over the main window";
  const RECT accept = Placement(w, 2001), next = Placement(w, 2000), keys = Placement(w, 1047);
  EXPECT_EQ(accept.left, 4);
  EXPECT_EQ(accept.top, 108);
  EXPECT_EQ(accept.right - accept.left, 148);
  EXPECT_EQ(accept.bottom - accept.top, 18);
  EXPECT_EQ(next.left, 156);
  EXPECT_EQ(next.top, 108);
  EXPECT_EQ(next.right - next.left, 148);
  EXPECT_GE(keys.left, client.right) << "the edit field only takes the keys";
  char text[64] = "";
  GetDlgItemTextA(w, 2001, text, sizeof text);
  EXPECT_STREQ(text, "Accept (TAB)");
  GetDlgItemTextA(w, 2000, text, sizeof text);
  EXPECT_STREQ(text, "Next (Shift+TAB)");

  // The picture 30 x 14 points: 92 / 14 times, 197 pixels wide, from x 52.
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  HDC dc = GetDC(w);
  auto at = [&](int x, int y) { return GetPixel(dc, x, y) & 0xFFFFFF; };
  EXPECT_EQ(at(4, 4), 0u) << "the frame's edge";
  EXPECT_EQ(at(303, 103), 0u);
  EXPECT_EQ(at(20, 50), 0xFFFFFFu) << "white beside the picture";
  EXPECT_EQ(at(290, 50), 0xFFFFFFu);
  EXPECT_EQ(at(100, 50), 0u) << "the picture's black half";
  EXPECT_EQ(at(200, 50), 0xFFFFFFu) << "the picture's white half";
  EXPECT_EQ(at(100, 8), 0u) << "from the top of the frame";
  EXPECT_EQ(at(100, 95), 0u) << "to its bottom";
  EXPECT_EQ(at(45, 50), 0xFFFFFFu) << "centred across";
  ReleaseDC(w, dc);

  // The close box closes the review and clears the selection.
  SendMessageA(w, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(ReviewIsOpen());
  EXPECT_EQ(Selected(), nullptr);
}

// Tab typed in the window accepts, Shift+Tab skips, Enter does nothing.
TEST_F(ReviewWindowTest, TabAcceptsShiftTabSkipsEnterDoesNothing) {
  ASSERT_NE(Open(SuspectFile()), nullptr);
  PDPage p0 = Page(0);
  const std::vector<PDEImage> pictures = Suspects(p0);
  ASSERT_EQ(pictures.size(), 2u);
  const double h1 = H(pictures[1]);
  FindNextSuspect(view, PageView(), true);
  ASSERT_NE(Selected(), nullptr);
  ASSERT_EQ(Selected()->suspect, pictures[0]);

  // Enter does nothing: a letter typed after it shows that it was read.
  auto field = [&] {
    char text[16] = "";
    GetDlgItemTextA(Window(), 1047, text, sizeof text);
    return std::string(text);
  };
  ASSERT_TRUE(Type({{VK_RETURN}, {'A'}}, [&] { return !field().empty(); }));
  EXPECT_EQ(field(), "a");
  ASSERT_NE(Selected(), nullptr);
  EXPECT_EQ(Selected()->suspect, pictures[0]) << "Enter";
  EXPECT_EQ(Suspects(p0).size(), 2u);
  EXPECT_TRUE(ReviewIsOpen());
  SetDlgItemTextA(Window(), 1047, "");

  ASSERT_TRUE(Type({{VK_TAB}}, [&] { return Selected() && Selected()->suspect == pictures[1]; })) << "Tab";
  EXPECT_EQ(Suspects(p0), std::vector<PDEImage>{pictures[1]}) << "accepted";
  EXPECT_NEAR(H(pictures[1]), h1 - 1000, 1e-3);
  EXPECT_TRUE(ReviewIsOpen());

  ASSERT_TRUE(Type({{VK_SHIFT, VK_TAB}}, [&] { return Selected() && PDPageGetNumber(Selected()->page) == 2; }))
      << "Shift+Tab";
  EXPECT_EQ(Suspects(p0).size(), 1u) << "skipped, not accepted";
  EXPECT_NEAR(H(pictures[1]), h1, 1e-3);
  EXPECT_EQ(field(), "") << "no Tab typed into the field";
}

}  // namespace
}  // namespace gltest

#endif
