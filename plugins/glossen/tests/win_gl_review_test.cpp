// The review window in the test process over a document with suspects:
// its layout, the picture enlarged in its frame, Tab and Shift+Tab typed
// into its edit field, Enter doing nothing; and in the program, the red
// boxes of Show Scribant Suspects.
#ifdef _WIN32

#include <windows.h>
#include <ddeml.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gl_review_fixture.h"
#include "qs_test_folder.h"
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
    main_ =
        CreateWindowExA(0, "STATIC", "main", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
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

HDDEDATA CALLBACK DdeCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

// The program's DDE service: its status and its commands.
class Dde {
 public:
  Dde() {
    ok = DdeInitializeA(&instance_, DdeCallback, APPCMD_CLIENTONLY, 0) == DMLERR_NO_ERROR;
    service_ = DdeCreateStringHandleA(instance_, "Quilview", CP_WINANSI);
  }
  ~Dde() {
    DdeFreeStringHandle(instance_, service_);
    DdeUninitialize(instance_);
  }
  Dde(const Dde &) = delete;
  Dde &operator=(const Dde &) = delete;
  bool Ready() {
    for (int tries = 0; tries < 600; ++tries) {
      if (HCONV c = Connect("System")) {
        DdeDisconnect(c);
        return true;
      }
      Sleep(100);
    }
    return false;
  }
  bool Execute(const std::string &command) {
    HCONV c = Connect("Control");
    if (!c) return false;
    std::vector<char> bytes(command.begin(), command.end());
    bytes.push_back(0);
    HDDEDATA r = DdeClientTransaction(reinterpret_cast<LPBYTE>(bytes.data()), (DWORD)bytes.size(), c, nullptr, CF_TEXT,
                                      XTYP_EXECUTE, 60000, nullptr);
    DdeDisconnect(c);
    return r != nullptr;
  }
  // The reason of the last refusal.
  std::string Message() {
    HCONV c = Connect("System");
    if (!c) return "<no connect>";
    HSZ name = DdeCreateStringHandleA(instance_, "ReturnMessage", CP_WINANSI);
    HDDEDATA data = DdeClientTransaction(nullptr, 0, c, name, CF_TEXT, XTYP_REQUEST, 20000, nullptr);
    std::string text;
    if (data) {
      text.assign(DdeGetData(data, nullptr, 0, 0), '\0');
      DdeGetData(data, reinterpret_cast<LPBYTE>(text.data()), (DWORD)text.size(), 0);
      text = text.c_str();
      DdeFreeDataHandle(data);
    }
    DdeFreeStringHandle(instance_, name);
    DdeDisconnect(c);
    return text;
  }
  bool ok = false;

 private:
  HCONV Connect(const char *topic) {
    HSZ name = DdeCreateStringHandleA(instance_, topic, CP_WINANSI);
    HCONV c = DdeConnect(instance_, service_, name, nullptr);
    DdeFreeStringHandle(instance_, name);
    return c;
  }
  DWORD instance_ = 0;
  HSZ service_ = nullptr;
};

// The pure red rectangles on screen inside the window: each connected set
// of red pixels, by its bounding box, and whether it is a hollow frame one
// pixel wide.
struct RedBox {
  RECT box;
  bool hollow;
};
std::vector<RedBox> RedBoxes(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  shelltest::Surface shot(w, h);
  HDC screen = GetDC(nullptr);
  BitBlt(shot.dc(), 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  ReleaseDC(nullptr, screen);
  const std::vector<uint32_t> pixels = shot.Snapshot();
  auto red = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && pixels[(size_t)y * w + x] == 0xFF0000u; };
  std::vector<char> seen(pixels.size(), 0);
  std::vector<RedBox> boxes;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!red(x, y) || seen[(size_t)y * w + x]) continue;
      RECT b{x, y, x, y};
      int count = 0;
      std::vector<POINT> todo{{x, y}};
      seen[(size_t)y * w + x] = 1;
      while (!todo.empty()) {
        const POINT p = todo.back();
        todo.pop_back();
        ++count;
        b.left = std::min(b.left, p.x), b.top = std::min(b.top, p.y);
        b.right = std::max(b.right, p.x), b.bottom = std::max(b.bottom, p.y);
        for (const POINT d : {POINT{1, 0}, POINT{-1, 0}, POINT{0, 1}, POINT{0, -1}}) {
          const int nx = p.x + d.x, ny = p.y + d.y;
          if (red(nx, ny) && !seen[(size_t)ny * w + nx]) {
            seen[(size_t)ny * w + nx] = 1;
            todo.push_back({nx, ny});
          }
        }
      }
      const int bw = b.right - b.left + 1, bh = b.bottom - b.top + 1;
      boxes.push_back({b, bw > 2 && bh > 2 && count == 2 * bw + 2 * bh - 4});
    }
  return boxes;
}

template <class F>
bool WaitFor(F &&done) {
  for (int i = 0; i < 300; ++i) {
    if (done()) return true;
    Sleep(20);
  }
  return false;
}

// In the program: Find Suspect opens the review window (308 x 130 inside),
// and Show Scribant Suspects draws a red one-pixel frame around each
// suspect of the page shown, and takes them away again.
TEST(GlossenReviewProgram, FindSuspectOpensTheReviewAndSuspectsGetRedBoxes) {
  if (!shelltest::HaveDisplay()) GTEST_SKIP();
  qstest::TempFolder temp{"glreviewprogram"};
  ASSERT_NO_FATAL_FAILURE(shelltest::LayOutBuiltProgram(shelltest::ExeFolder() + GLOSSEN_BUILD_FOLDER + "\\",
                                                        temp.dir(), {"pagecraft32.qpi", "glossen32.qpi"}));
  const std::string file = temp.Write("suspects.pdf", SuspectPdf());
  shelltest::ProgramRun program;
  ASSERT_NO_FATAL_FAILURE(program.Start(temp.dir(), "\"" + file + "\""));
  Dde dde;
  ASSERT_TRUE(dde.ok);
  ASSERT_TRUE(dde.Ready());
  ASSERT_TRUE(dde.Execute("[MenuitemExecute(Glossen:FindSuspect)]")) << dde.Message();
  HWND review = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    return (review = shelltest::WindowOf(program.pi.dwProcessId, [](HWND w) {
              char title[64] = "";
              GetWindowTextA(w, title, sizeof title);
              return IsWindowVisible(w) && std::string(title) == "Scribant Suspect";
            })) != nullptr;
  }));
  RECT client{};
  GetClientRect(review, &client);
  EXPECT_EQ(client.right, 308);
  EXPECT_EQ(client.bottom, 130);
  PostMessageA(review, WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(review); }));

  EXPECT_TRUE(RedBoxes(program.main).empty());
  EXPECT_TRUE(dde.Execute("[MenuitemExecute(Glossen:ShowScribantSuspects)]"));
  std::vector<RedBox> boxes;
  ASSERT_TRUE(WaitFor([&] { return (boxes = RedBoxes(program.main)).size() == 2; })) << boxes.size();
  for (const RedBox &b : boxes) {
    EXPECT_TRUE(b.hollow) << b.box.left << "," << b.box.top << " " << b.box.right << "," << b.box.bottom;
    EXPECT_GT(b.box.right - b.box.left, b.box.bottom - b.box.top) << "a word's box is wider than high";
  }
  // "first" above "second", at the same left edge.
  const RedBox &upper = boxes[0].box.top < boxes[1].box.top ? boxes[0] : boxes[1];
  const RedBox &lower = &upper == &boxes[0] ? boxes[1] : boxes[0];
  EXPECT_NEAR(upper.box.left, lower.box.left, 1);
  EXPECT_LT(upper.box.right - upper.box.left, lower.box.right - lower.box.left);
  EXPECT_TRUE(dde.Execute("[MenuitemExecute(Glossen:ShowScribantSuspects)]"));
  EXPECT_TRUE(WaitFor([&] { return RedBoxes(program.main).empty(); }));
  // The page was written back: closing asks to save, and the user says No.
  PostMessageA(program.main, WM_CLOSE, 0, 0);
  HWND no = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    HWND question = shelltest::WindowOf(program.pi.dwProcessId, [](HWND w) {
      char text[128] = "";
      GetDlgItemTextA(w, 65535, text, sizeof text);
      return IsWindowVisible(w) && std::string(text) == "Save changes to \"suspects.pdf\" before closing?";
    });
    return question && (no = GetDlgItem(question, IDNO)) != nullptr;
  }));
  PostMessageA(no, BM_CLICK, 0, 0);
  program.main = nullptr;
  EXPECT_EQ(program.Close(), 0);
}

}  // namespace
}  // namespace gltest

#endif
