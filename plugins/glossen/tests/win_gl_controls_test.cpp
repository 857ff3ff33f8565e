// The palette's controls in a test window of the test process: the colour
// well's faces, the bitmap button's icons in the system colours, pressed
// states, clicks forwarded to the parent and the colour dialog.
#ifdef _WIN32

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gl_controls.h"
#include "gl_test_host.h"
#include "pde_colorspace.h"
#include "win_test_util.h"

namespace gltest {
namespace {

// Child window ids. The same numbers address a control through its parent, as in SetWell(parent,
// kWell, ...), and come back in the low word of the WM_COMMAND that a click sends.
constexpr int kWell = 1003, kButton = 1200, kPicture = 1107;

// What the last WM_COMMAND carried, and how many came. The -1 defaults matter because a click is
// expected to send code 0, so a field that was not written cannot pass for one that was.
struct Command {
  int id = -1, code = -1;
  HWND from = nullptr;
  int count = 0;
};
// Global because a window procedure gets no pointer to the test. SetUp and the click test reset
// it, so that counts do not carry over.
Command gCommand;

// Records WM_COMMAND and leaves other messages to Windows. The low word of wParam is the control's
// id, the high word its notification code, and lParam the window that sent it.
LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    gCommand.id = LOWORD(wParam);
    gCommand.code = HIWORD(wParam);
    gCommand.from = (HWND)lParam;
    ++gCommand.count;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class ControlsTest : public GlossenTest {
 protected:
  void SetUp() override {
    GlossenTest::SetUp();
    // GTEST_SKIP returns from SetUp here, but TearDown still runs, so it has to cope with a parent
    // that was not created.
    if (HasFatalFailure() || !shelltest::HaveDisplay()) GTEST_SKIP();
    savedModule_ = gGLModule;
    // Must come before the registration: the tests look the classes up and create the children
    // under this process's own module handle.
    gGLModule = GetModuleHandleA(nullptr);
    RegisterControlClasses();
    WNDCLASSA wc{};
    // Runs again for each test of the fixture. Once the class exists a further registration fails,
    // which is harmless: the window is then created from the class already there, so the result is
    // not checked.
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = "GlossenControlsTestParent";
    RegisterClassA(&wc);
    // Topmost and visible because Pixel reads the window itself, and GetPixel gives CLR_INVALID
    // for a point that is clipped away.
    parent = CreateWindowExA(WS_EX_TOPMOST, wc.lpszClassName, "controls", WS_POPUP | WS_VISIBLE, 40, 40, 240, 120,
                             nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(parent, nullptr);
    gCommand = Command{};
  }
  void TearDown() override {
    // Destroying the parent destroys its children too. It comes before the colours are released
    // because a well refers to its PaletteColor by pointer.
    if (parent) DestroyWindow(parent);
    for (PaletteColor &c : colours) PaletteColorRelease(&c);
    if (savedModule_ || gGLModule) gGLModule = savedModule_;
    GlossenTest::TearDown();
  }
  // For a child window the menu argument carries the control's id. The top is fixed at y = 10, so
  // controls shown together need different x positions.
  HWND Child(const char *cls, int id, int x, int width, int height) {
    HWND w = CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE, x, 10, width, height, parent, (HMENU)(INT_PTR)id,
                             GetModuleHandleA(nullptr), nullptr);
    EXPECT_NE(w, nullptr) << cls;
    return w;
  }
  // Paints at once: UpdateWindow sends WM_PAINT without waiting for a message loop, which these
  // tests do not run themselves, and GdiFlush completes batched drawing before a pixel is read.
  static void Show(HWND w) {
    InvalidateRect(w, nullptr, TRUE);
    UpdateWindow(w);
    GdiFlush();
  }
  static COLORREF Pixel(HWND w, int x, int y) {
    HDC dc = GetDC(w);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(w, dc);
    return c;
  }
  // The fixture keeps the colour and releases it in TearDown. The pointer returned goes into the
  // vector, so it is valid only as long as the vector does not reallocate.
  PaletteColor *Colour(const char *space, QSFixed a, QSFixed b, QSFixed c, bool none) {
    PaletteColor colour{};
    colour.spec.space = PDEColorSpaceCreateFromName(A(space));
    colour.spec.value[0] = a;
    colour.spec.value[1] = b;
    colour.spec.value[2] = c;
    colour.none = none;
    colours.push_back(colour);
    return &colours.back();
  }

  HWND parent = nullptr;
  std::vector<PaletteColor> colours;

 public:
  // Keeps the pointers from Colour valid for up to 16 colours in one test; a 17th would move the
  // elements while wells still point at the old ones.
  ControlsTest() { colours.reserve(16); }

 private:
  void *savedModule_ = nullptr;
};

// The plug-in file carries every bitmap its controls load.
TEST(GlossenControlBitmaps, ThePlugInHoldsEveryControlBitmap) {
  const std::string path = shelltest::ExeFolder() + GLOSSEN_BUILD_FOLDER + "\\plug_ins\\glossen32.qpi";
  // Loaded as data, the file's resources can be searched without running its entry point or
  // resolving its imports.
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << path;
  std::vector<int> numbers = {2050, 2051, 2052, 2055, 2056, 2057};
  for (int n = 2100; n <= 2108; ++n) numbers.push_back(n);
  // Three consecutive numbers from each base, such as 2200, 2201 and 2202; with the 6 and 9 above,
  // 27 bitmaps in all.
  for (int base : {2200, 2210, 2220, 2230})
    for (int k = 0; k < 3; ++k) numbers.push_back(base + k);
  for (int n : numbers) EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(n), (LPCSTR)RT_BITMAP), nullptr) << n;
  FreeLibrary(module);
}

TEST_F(ControlsTest, RegisteringTwiceKeepsTheClasses) {
  // SetUp has registered the classes already, so this is the second call.
  RegisterControlClasses();
  for (const char *name : {"tColorWell", "tPictControl", "tRadioBtn"}) {
    SCOPED_TRACE(name);
    WNDCLASSA wc;
    ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), name, &wc));
    // CS_VREDRAW (1), CS_HREDRAW (2) and CS_CLASSDC (0x40).
    EXPECT_EQ(wc.style, 0x43u);
    EXPECT_EQ(wc.cbWndExtra, 4);
    EXPECT_EQ(wc.hbrBackground, nullptr);
    EXPECT_EQ(wc.hCursor, nullptr);
  }
  HWND well = Child("tColorWell", kWell, 10, 24, 20);
  SetWell(parent, kWell, Colour("DeviceRGB", 0xFFFF, 0, 0, false));
  Show(well);
  EXPECT_EQ(Pixel(well, 11, 10), RGB(255, 0, 0));
}

// Client 24 x 20: black frame, sunken edge on (1, 1)-(22, 18), the colour
// inside; a none diagonal from (2, 2) up to (17, 17), that point left out.
TEST_F(ControlsTest, WellPaintsItsColourNoneOrDisabledFace) {
  struct Case {
    const char *what;
    bool withColour, none, enabled;
    COLORREF inside, onDiagonal;
  };
  const COLORREF face = GetSysColor(COLOR_BTNFACE), window = GetSysColor(COLOR_WINDOW);
  const Case cases[] = {
      {"colour", true, false, true, RGB(0, 128, 255), RGB(0, 128, 255)},
      {"none", true, true, true, window, RGB(0, 0, 0)},
      {"no colour", false, false, true, window, RGB(0, 0, 0)},
      {"disabled", true, false, false, face, face},
      {"disabled none", true, true, false, face, face},
  };
  int id = kWell;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The id is raised first, so the cases use 1004 to 1008. Each well is destroyed at the end of
    // its case, leaving the same place free for the next.
    HWND well = Child("tColorWell", ++id, 10, 24, 20);
    // Components run from 0 to 0xFFFF: 0x8080 is 128 * 257 and so shows as 128, and 0xFFFF as 255.
    // Without this call the well has no colour and is expected to look like none.
    if (c.withColour) SetWell(parent, id, Colour("DeviceRGB", 0, 0x8080, 0xFFFF, c.none));
    EnableWindow(well, c.enabled);
    Show(well);
    EXPECT_EQ(Pixel(well, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(Pixel(well, 23, 19), RGB(0, 0, 0));
    EXPECT_EQ(Pixel(well, 1, 10), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(Pixel(well, 10, 1), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(Pixel(well, 22, 10), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(Pixel(well, 10, 18), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(Pixel(well, 18, 4), c.inside);
    EXPECT_EQ(Pixel(well, 9, 9), c.onDiagonal);
    EXPECT_EQ(Pixel(well, 16, 16), c.onDiagonal);
    EXPECT_EQ(Pixel(well, 17, 17), c.inside);  // the diagonal ends short of (m, m)
    EXPECT_EQ(Pixel(well, 21, 17), c.inside);
    DestroyWindow(well);
  }
}

TEST_F(ControlsTest, SettingAnEqualColourKeepsTheWellAsItIs) {
  HWND well = Child("tColorWell", kWell, 10, 24, 20);
  PaletteColor *red = Colour("DeviceRGB", 0xFFFF, 0, 0, false);
  PaletteColor *grayRed = Colour("DeviceRGB", 0xFFFF, 0, 0, true);
  SetWell(parent, kWell, red);
  EXPECT_EQ(GetWell(parent, kWell), red);
  // Paints what is pending, so that the update region is empty and GetUpdateRect below reports
  // only what the next SetWell invalidates.
  UpdateWindow(well);
  SetWell(parent, kWell, grayRed);  // equal on screen: nothing changes
  EXPECT_EQ(GetWell(parent, kWell), red);
  EXPECT_FALSE(GetUpdateRect(well, nullptr, FALSE));
  SetWell(parent, kWell, Colour("DeviceGray", 0x8080, 0, 0, false));
  EXPECT_NE(GetWell(parent, kWell), red);
  EXPECT_TRUE(GetUpdateRect(well, nullptr, FALSE));
}

// Scans the client area row by row and stops at the first match. Call Show first, since it reads
// what is on screen.
bool HasColour(HWND w, COLORREF colour) {
  RECT r;
  GetClientRect(w, &r);
  HDC dc = GetDC(w);
  bool found = false;
  for (int y = 0; y < r.bottom && !found; ++y)
    for (int x = 0; x < r.right && !found; ++x) found = GetPixel(dc, x, y) == colour;
  ReleaseDC(w, dc);
  return found;
}

// The left-alignment icons are 16 x 10 with cyan at their corner and their
// lines from x = 2; centred in 22 x 14 at (3, 2).
TEST_F(ControlsTest, ButtonIconsTakeTheButtonFaceAndShadow) {
  HWND button = Child("tRadioBtn", kButton, 10, 22, 14);
  HWND picture = Child("tPictControl", kPicture, 60, 20, 20);
  Show(button);
  Show(picture);
  const COLORREF face = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW);
  EXPECT_FALSE(HasColour(button, RGB(0, 255, 255)));
  EXPECT_FALSE(HasColour(picture, RGB(0, 255, 255)));
  EXPECT_EQ(Pixel(button, 3, 2), face);
  // Icon point (2, 1) moved by the centring offset: 3 + 2 and 2 + 1.
  EXPECT_EQ(Pixel(button, 5, 3), RGB(0, 0, 0));  // first line of the up image
  EXPECT_EQ(Pixel(button, 1, 1), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(Pixel(picture, 0, 0), face);
  EXPECT_EQ(Pixel(picture, 5, 5), RGB(0, 0, 0));  // the fill icon's square
  EXPECT_TRUE(HasColour(picture, shadow));        // the fill icon's purple shadow
  EnableWindow(button, FALSE);
  Show(button);
  EXPECT_EQ(Pixel(button, 5, 3), shadow);  // the disabled image's purple lines
  EXPECT_FALSE(HasColour(button, RGB(128, 0, 128)));
}

TEST_F(ControlsTest, PressingAPressedButtonRepaintsNothing) {
  HWND button = Child("tRadioBtn", kButton, 10, 22, 14);
  // Clears the update region left by creation; otherwise the check after SetPressed would pass
  // without any repaint having been asked for.
  UpdateWindow(button);
  EXPECT_FALSE(IsPressed(parent, kButton));
  SetPressed(parent, kButton, true);
  EXPECT_TRUE(IsPressed(parent, kButton));
  EXPECT_TRUE(GetUpdateRect(button, nullptr, FALSE));
  UpdateWindow(button);
  EXPECT_EQ(Pixel(button, 10, 7), GetSysColor(COLOR_BTNFACE));  // inside the down image
  EXPECT_EQ(Pixel(button, 1, 1), GetSysColor(COLOR_BTNSHADOW));
  SetPressed(parent, kButton, true);
  EXPECT_FALSE(GetUpdateRect(button, nullptr, FALSE));
  SetPressed(parent, kButton, false);
  EXPECT_TRUE(GetUpdateRect(button, nullptr, FALSE));
  EXPECT_FALSE(IsPressed(parent, kButton));
  // Other windows have no pressed state.
  Child("tColorWell", kWell, 60, 24, 20);
  SetWell(parent, kWell, Colour("DeviceRGB", 0, 0, 0, false));
  SetPressed(parent, kWell, true);
  EXPECT_FALSE(IsPressed(parent, kWell));
}

TEST_F(ControlsTest, LeftClicksOnWellsAndButtonsReachTheParent) {
  const struct {
    const char *cls;
    int id;
  } cases[] = {{"tColorWell", kWell}, {"tRadioBtn", kButton}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cls);
    HWND w = Child(c.cls, c.id, 10, 22, 14);
    gCommand = Command{};
    // Sent, not posted: the button-down and the WM_COMMAND it causes are handled before this
    // returns, so gCommand can be read at once.
    SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(gCommand.count, 1);
    EXPECT_EQ(gCommand.id, c.id);
    EXPECT_EQ(gCommand.code, 0);
    EXPECT_EQ(gCommand.from, w);
    DestroyWindow(w);
  }
}

// Answers the colour dialog once it appears under its title: OK after
// typing 255 into red, green and blue, or Cancel.
class DialogDriver {
 public:
  // The thread starts while the object is being constructed. thread_ is declared last, so the
  // result fields already have their initial values when Run writes to them.
  DialogDriver(const char *title, bool ok) : thread_([this, title, ok] { Run(title, ok); }) {}
  ~DialogDriver() { Join(); }
  // The result fields are plain variables written by the thread, so read them only after this. A
  // second call, as from the destructor, does nothing.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  bool found = false, defineEnabled = true;
  HWND owner = nullptr;

 private:
  void Run(const char *title, bool ok) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    HWND dialog = nullptr;
    // "#32770" is the window class of standard dialogs. The search repeats every 20 ms for at most
    // 10 seconds.
    while (!(dialog = FindWindowA("#32770", title)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!dialog) {
      // A dialog under another title is closed so that the test fails
      // rather than waits.
      if (HWND other = FindWindowA("#32770", nullptr)) PostMessageA(other, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    found = true;
    owner = GetWindow(dialog, GW_OWNER);
    defineEnabled = IsWindowEnabled(GetDlgItem(dialog, 719)) != 0;  // "Define Custom Colors"
    // SendMessage waits until the dialog's thread has taken the text, so the three values are in
    // place before OK is pressed.
    if (ok)
      for (int edit : {706, 707, 708}) SendMessageA(GetDlgItem(dialog, edit), WM_SETTEXT, 0, (LPARAM) "255");
    const int button = ok ? IDOK : IDCANCEL;
    // Posted, so this thread does not wait for the dialog to close.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), (LPARAM)GetDlgItem(dialog, button));
  }
  std::thread thread_;
};

TEST_F(ControlsTest, ChoosingWhiteStoresFullComponentsAndTheWellPaintsWhite) {
  HWND well = Child("tColorWell", kWell, 10, 24, 20);
  PaletteColor *colour = Colour("DeviceCMYK", 0x4000, 0, 0, true);
  // Has to start before ChooseColour, which blocks this thread until the dialog is answered.
  DialogDriver driver("Choose a Fill Color", true);
  const bool chosen = ChooseColour(colour, parent, true);
  driver.Join();
  ASSERT_TRUE(driver.found) << "no dialog titled for the fill colour";
  EXPECT_EQ(driver.owner, parent);
  EXPECT_FALSE(driver.defineEnabled);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(PDEColorSpaceGetName(colour->spec.space), A("DeviceRGB"));
  // The typed 255 becomes 255 * 257 = 0xFFFF, a full component. The CMYK space and the none flag
  // the colour began with are replaced as well.
  EXPECT_EQ(colour->spec.value[0], 0xFFFF);
  EXPECT_EQ(colour->spec.value[1], 0xFFFF);
  EXPECT_EQ(colour->spec.value[2], 0xFFFF);
  EXPECT_EQ(colour->none, 0);
  SetWell(parent, kWell, colour);
  Show(well);
  EXPECT_EQ(Pixel(well, 12, 10), RGB(255, 255, 255));
}

TEST_F(ControlsTest, CancellingTheStrokeDialogKeepsTheColour) {
  PaletteColor *colour = Colour("DeviceGray", 0x8080, 0, 0, true);
  // Kept to show that cancelling leaves the very same colour space object, not just an equal one.
  PDEColorSpace space = colour->spec.space;
  DialogDriver driver("Choose a Stroke Color", false);
  EXPECT_FALSE(ChooseColour(colour, parent, false));
  driver.Join();
  EXPECT_TRUE(driver.found) << "no dialog titled for the stroke colour";
  EXPECT_EQ(colour->spec.space, space);
  EXPECT_EQ(colour->spec.value[0], 0x8080);
  EXPECT_EQ(colour->none, 1);
}

}  // namespace
}  // namespace gltest

#endif
