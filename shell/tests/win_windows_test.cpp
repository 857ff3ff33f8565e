// The core's windows and views as real Windows windows under Wine: the
// window record in the window's properties, messages reaching the window
// handler and the view classes, closes refused and accepted, raises
// trapped at the procedure's edge, views painting through the core's
// drawing into device contexts read back pixel by pixel, and the native
// scroll-bar and text-edit classes.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "qs_error.h"
#include "qs_fixed.h"
#include "qs_mem.h"
#include "qv_doc.h"
#include "qv_pageview.h"
#include "qv_platform.h"
#include "qv_port.h"
#include "qv_view.h"
#include "qv_window.h"
#include "shell_app.h"
#include "shell_ports.h"
#include "shell_windows.h"
#include "win_test_util.h"

namespace {

using qvtest::FakePlatform;

// Raised by OnKeyDown and OnDraw on request. The tests count the alerts that follow and do not
// check this code.
constexpr QSErrorCode kRaised = 0x40000003;

// What the window handler saw.
struct Seen {
  // Notes in order of arrival. Creating, showing and focusing a window can add notes too, so tests
  // clear this before the step they measure.
  std::vector<std::string> events;
  // The answer OnWillClose gives. It starts as a refusal, so a close goes through only after a
  // test sets it.
  QSBool allowClose = 0;
  // Makes OnDidClose destroy the window while the close message is still being handled.
  bool destroyOnClose = false;
  bool raiseOnKey = false;
  bool raiseOnDraw = false;
  QSInt16 widestFrame = 0;  // WillBeResized narrows to this when set
};
// The handler functions are plain callbacks with no user data, so they find the current test's
// record here. Several of them dereference it unchecked, so it must stay set for as long as a
// window with this handler can receive messages.
Seen *gSeen = nullptr;

void Note(const std::string &event) {
  if (gSeen) gSeen->events.push_back(event);
}

void QSCALL OnMouseDown(QVWindow, QSInt16 x, QSInt16 y, QSUns16 flags) {
  Note("mouse " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(flags));
}
QSBool QSCALL OnWillClose(QVWindow, QSBool) {
  Note("will-close");
  return gSeen->allowClose;
}
void QSCALL OnDidClose(QVWindow window) {
  Note("did-close");
  if (gSeen->destroyOnClose) QVWindowDestroy(window);
}
void QSCALL OnDidActivate(QVWindow) { Note("activate"); }
void QSCALL OnDidDeactivate(QVWindow) { Note("deactivate"); }
void QSCALL OnDidBecomeKey(QVWindow) { Note("key"); }
void QSCALL OnDidResignKey(QVWindow) { Note("resign"); }
// The raise comes before the note, so a key that raises leaves no event behind.
void QSCALL OnKeyDown(QVWindow, QSInt32 key, QSUns16 flags) {
  if (gSeen->raiseOnKey) QSRaise(kRaised);
  Note("keydown " + std::to_string(key) + " " + std::to_string(flags));
}
void QSCALL OnDraw(QVWindow, const QSDevRect *r) {
  if (gSeen->raiseOnDraw) QSRaise(kRaised);
  Note("draw " + std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
       std::to_string(r->bottom));
}
// Narrows the proposed frame in place by moving its right edge. With widestFrame 150, a frame from
// 10 to 410 becomes 10 to 160; height and left edge stay as they were.
QSBool QSCALL OnWillBeResized(QVWindow, QSDevRect *frame) {
  if (gSeen->widestFrame && frame->right - frame->left > gSeen->widestFrame)
    frame->right = static_cast<QSInt16>(frame->left + gSeen->widestFrame);
  return 1;
}
void QSCALL OnDidResize(QVWindow, const QSDevRect *) { Note("resize"); }

// The record starts zeroed, so a callback not assigned here stays null.
QVWindowHandler MakeHandler() {
  QVWindowHandler h{};
  h.size = sizeof h;
  h.MouseDown = OnMouseDown;
  h.WillClose = OnWillClose;
  h.DidClose = OnDidClose;
  h.DidActivate = OnDidActivate;
  h.DidBecomeKey = OnDidBecomeKey;
  h.KeyDown = OnKeyDown;
  h.DidResignKey = OnDidResignKey;
  h.DidDeactivate = OnDidDeactivate;
  h.Draw = OnDraw;
  h.WillBeResized = OnWillBeResized;
  h.DidResize = OnDidResize;
  return h;
}
const QVWindowHandler kHandler = MakeHandler();

// A view class that fills what it is asked to draw with one colour and
// notes its presses.
std::vector<std::string> gViewEvents;
QSBool gPressAnswer = 1;

// Fills the update rectangle it is handed, not the whole view, so pixels outside the update keep
// their old colour and clipping can be tested. Each acquired port is released before returning.
QSBool QSCALL FillDraw(QVView view, const QVLongRect *update, QSInt32) {
  QVPort port = QVViewAcquirePort(view);
  const QVColor red{QVColorRGB, {0x10000, 0, 0, 0}};
  QVPortSetColor(port, &red);
  QVPortFillRect(port, update);
  QVViewReleasePort(view, port);
  gViewEvents.push_back("draw");
  return 1;
}
QSBool QSCALL FillMouseDown(QVView, QSInt32 x, QSInt32 y, QSInt16 clicks, QSUns16 flags) {
  gViewEvents.push_back("press " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(clicks) + " " +
                        std::to_string(flags));
  return gPressAnswer;
}
QVViewClass MakeFillClass() {
  QVViewClass c{};
  c.name = "TestFillView";
  c.Draw = FillDraw;
  c.MouseDown = FillMouseDown;
  return c;
}
const QVViewClass kFillClass = MakeFillClass();

using shelltest::Surface;
// Surface pixels are read with red in the high byte: a red fill comes back as 0xFF0000. White
// therefore marks a pixel nothing has drawn on.
constexpr uint32_t kWhite = 0xFFFFFF;

// Puts the real Windows tables for ports, regions, windows and views into a fake platform. Windows
// are thus genuine, while alert boxes are recorded by the fake and can be counted.
class WinWindows : public ::testing::Test {
 protected:
  // Classes left registered under the same names would make a new registration fail, so they are
  // removed first. The platform tables and view classes must be in place before a test makes its
  // first window.
  void SetUp() override {
    ShellUnregisterWindowClasses();
    ASSERT_TRUE(ShellRegisterWindowClasses());
    fake_.port = gWinPortProcs;
    fake_.region = gWinRegionProcs;
    fake_.windowClasses[0] = gWinDefaultWindowClass;
    fake_.windowClasses[1] = gWinExternalWindowClass;
    fake_.viewKinds[0] = gWinDefaultViewKind;
    fake_.viewKinds[1] = gWinTextEditViewKind;
    fake_.viewKinds[2] = gWinScrollBarViewKind;
    fake_.Install();
    QVViewRegisterClass(&kFillClass);
    QVViewRegisterClass(&gWinScrollBarViewClass);
    QVViewRegisterClass(&gWinTextEditViewClass);
    gSeen = &seen_;
    gViewEvents.clear();
    gPressAnswer = 1;
  }
  // Destroying number 0 until the count is zero works because the list shrinks each time. This
  // comes before gSeen is cleared, since callbacks may still run, and before the classes go, since
  // Windows will not unregister a class that still has windows.
  void TearDown() override {
    while (QVWindowGetCount() > 0) QVWindowDestroy(QVWindowGetNth(0));
    gSeen = nullptr;
    ShellUnregisterWindowClasses();
  }
  // A failure is only recorded here, so the caller carries on with a null window.
  QVWindow NewWindow() {
    QVWindow window = QVWindowNew(1, 0xEC000000u, &kHandler, nullptr);
    EXPECT_NE(window, nullptr);
    return window;
  }
  static HWND Handle(QVWindow window) { return static_cast<HWND>(QVWindowGetPlatformThing(window)); }
  // Number of alert boxes since the fixture was made; the count is cumulative within a test.
  size_t Alerts() const { return fake_.CallsTo("Alert.AlertBox").size(); }

  FakePlatform fake_;
  Seen seen_;
};

// A window the core made itself is destroyed together with its record, unlike the adopted window
// in the next test.
TEST_F(WinWindows, MadeWindowCarriesItsRecordAndGoesWithIt) {
  QVWindow window = NewWindow();
  HWND h = Handle(window);
  ASSERT_TRUE(IsWindow(h));
  char name[64] = {};
  GetClassNameA(h, name, sizeof name);
  EXPECT_STREQ(name, "QVL_QVWindow");
  // This property is the link from the native handle back to the core's window.
  EXPECT_EQ(GetPropA(h, "QVWindow"), static_cast<HANDLE>(window));
  EXPECT_EQ(PlatQVWindowFromHandle(h), window);
  // The masked style is compared with the full mask, because a plain non-zero test would pass with
  // just one of the bits set.
  const LONG_PTR style = GetWindowLongPtrA(h, GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MAXIMIZEBOX | WS_MINIMIZEBOX),
            (LONG_PTR)(WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MAXIMIZEBOX | WS_MINIMIZEBOX));
  EXPECT_FALSE(IsWindowVisible(h));
  QVWindowSetTitle(window, "Quarterly");
  char title[64] = {};
  GetWindowTextA(h, title, sizeof title);
  EXPECT_STREQ(title, "Quarterly");
  QVWindowDestroy(window);
  EXPECT_FALSE(IsWindow(h));
}

// A window made elsewhere, whose own procedure counts what reaches it.
int gOwnProcMessages = 0;
// Answering WM_CLOSE here without DefWindowProcA matters: the default handling would destroy the
// window, and the test still needs it after an accepted close.
LRESULT CALLBACK OwnProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN || message == WM_CLOSE) gOwnProcMessages++;
  if (message == WM_CLOSE) return 0;
  return DefWindowProcA(h, message, wParam, lParam);
}

// Adoption replaces the window's procedure, keeps the old one to pass messages on to, and puts it
// back when the core's window is destroyed.
TEST_F(WinWindows, AdoptedWindowChainsToItsOwnProcedureAndGetsItBack) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = OwnProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "QsTestOwnWindow";
  RegisterClassA(&wc);
  HWND own = CreateWindowExA(0, "QsTestOwnWindow", "", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                             wc.hInstance, nullptr);
  ASSERT_TRUE(own);
  // The counter is global, so it is reset once creation is over and then counts only what the test
  // sends.
  gOwnProcMessages = 0;
  QVWindow window = QVWindowNewFromPlatformThing(1, 0, &kHandler, nullptr, own);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Handle(window), own);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(own, GWLP_WNDPROC)), WinWindowProc);
  EXPECT_EQ(PlatQVWindowFromHandle(own), window);

  // The x coordinate sits in the low word and y in the high word. One press must reach both the
  // handler and the window's own procedure.
  SendMessageA(own, WM_LBUTTONDOWN, 0, MAKELPARAM(7, 9));
  EXPECT_EQ(seen_.events, std::vector<std::string>{"mouse 7,9 0"});
  EXPECT_EQ(gOwnProcMessages, 1);
  // A refused close reaches neither the handler's close nor the own
  // procedure; an accepted one reaches both.
  SendMessageA(own, WM_CLOSE, 0, 0);
  EXPECT_EQ(gOwnProcMessages, 1);
  seen_.allowClose = 1;
  SendMessageA(own, WM_CLOSE, 0, 0);
  EXPECT_EQ(gOwnProcMessages, 2);

  // Destroying the core's record must leave a window it did not create alive, with its first
  // procedure restored and both properties removed.
  QVWindowDestroy(window);
  ASSERT_TRUE(IsWindow(own));
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(own, GWLP_WNDPROC)), OwnProc);
  EXPECT_EQ(GetPropA(own, "QVWindow"), nullptr);
  EXPECT_EQ(GetPropA(own, "OldWindowProc"), nullptr);
  seen_.events.clear();
  SendMessageA(own, WM_LBUTTONDOWN, 0, MAKELPARAM(1, 1));
  EXPECT_TRUE(seen_.events.empty());
  // Three in total: the first press, the accepted close and this last press. The refused close
  // never got here.
  EXPECT_EQ(gOwnProcMessages, 3);
  // The test made this window, so it must destroy it, and must do so before the class can be
  // unregistered.
  DestroyWindow(own);
  UnregisterClassA("QsTestOwnWindow", wc.hInstance);
}

// Each row sends one message straight to the procedure and names the notes it must cause; an empty
// list means the handler must hear nothing.
TEST_F(WinWindows, MessagesReachTheHandler) {
  QVWindow window = NewWindow();
  HWND h = Handle(window);
  struct Case {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::vector<std::string> events;
  };
  // Coordinates are signed, so a low word of 0xFFFE arrives as -2. Flags reach the window handler
  // as 0 even with MK_SHIFT held. A letter is reported from its character message only, so 'A' as
  // a key gives nothing and 'a' as a character gives 97, while Page Down and Delete are reported
  // from the key itself.
  const Case cases[] = {
      {WM_LBUTTONDOWN, MK_SHIFT, MAKELPARAM(12, 34), {"mouse 12,34 0"}},
      {WM_LBUTTONDOWN, 0, MAKELPARAM(0xFFFE, 3), {"mouse -2,3 0"}},
      // Esc arrives twice: from the key and from its character.
      {WM_KEYDOWN, VK_ESCAPE, 0, {"keydown 27 0"}},
      {WM_CHAR, 27, 0, {"keydown 27 0"}},
      {WM_KEYDOWN, 'A', 0, {}},
      {WM_CHAR, 'a', 0, {"keydown 97 0"}},
      {WM_KEYDOWN, VK_NEXT, 0, {"keydown 12 0"}},
      {WM_KEYDOWN, VK_DELETE, 0, {"keydown 127 0"}},
      {WM_KEYDOWN, VK_F1, 0, {}},
      {WM_ACTIVATE, WA_ACTIVE, 0, {"activate"}},
      {WM_ACTIVATE, WA_CLICKACTIVE, 0, {"activate"}},
      {WM_ACTIVATE, WA_INACTIVE, 0, {"deactivate"}},
      {WM_SETFOCUS, 0, 0, {"key"}},
      {WM_KILLFOCUS, 0, 0, {"resign"}},
      {WM_SIZE, 0, MAKELPARAM(10, 10), {"resize"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("message " + std::to_string(c.message) + " " + std::to_string(c.wParam));
    seen_.events.clear();
    SendMessageA(h, c.message, c.wParam, c.lParam);
    // The default handling that follows may add its own (focus on
    // activation).
    std::vector<std::string> first = seen_.events;
    // Extra notes are cut off only when the row expects something. For example "activate" followed
    // by "key" is trimmed to "activate", but a single note in a row that expects none still fails.
    if (first.size() > c.events.size() && !c.events.empty()) first.resize(c.events.size());
    EXPECT_EQ(first, c.events);
  }
  // A hidden window gets no paint. SW_SHOWNA shows it without activating it.
  ShowWindow(h, SW_SHOWNA);
  RECT client{};
  GetClientRect(h, &client);
  seen_.events.clear();
  // UpdateWindow sends the paint message directly instead of waiting for the queue, so the note is
  // there when it returns.
  InvalidateRect(h, nullptr, FALSE);
  UpdateWindow(h);
  ASSERT_FALSE(seen_.events.empty());
  // The last note is compared because others may precede it. The whole client area was
  // invalidated, so the rectangle must equal it.
  EXPECT_EQ(seen_.events.back(), "draw 0,0," + std::to_string(client.right) + "," + std::to_string(client.bottom));
  RECT update{};
  // No update region may remain after a paint; otherwise Windows would keep asking for the same
  // paint.
  EXPECT_FALSE(GetUpdateRect(h, &update, FALSE));
}

// Accepting a close only hides the window and tells the handler. The window exists and is counted
// until somebody destroys it.
TEST_F(WinWindows, RefusedCloseKeepsTheWindowAndAcceptedCloseHidesIt) {
  QVWindow window = NewWindow();
  HWND h = Handle(window);
  ShowWindow(h, SW_SHOWNA);
  seen_.events.clear();
  SendMessageA(h, WM_CLOSE, 0, 0);
  EXPECT_EQ(seen_.events, std::vector<std::string>{"will-close"});
  EXPECT_TRUE(IsWindow(h));
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(QVWindowGetCount(), 1);
  EXPECT_EQ(PlatQVWindowFromHandle(h), window);

  seen_.events.clear();
  seen_.allowClose = 1;
  SendMessageA(h, WM_CLOSE, 0, 0);
  EXPECT_EQ(seen_.events, (std::vector<std::string>{"will-close", "did-close"}));
  EXPECT_TRUE(IsWindow(h));
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_EQ(QVWindowGetCount(), 1);

  // An owner that destroys the window when it closes.
  seen_.destroyOnClose = true;
  // allowClose is still set from above, so this close is accepted as well. OnDidClose then
  // destroys the window inside its own message, and the procedure has to return cleanly after
  // that.
  SendMessageA(h, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(QVWindowGetCount(), 0);
}

// A raise must not travel out through the window procedure into Windows. It is caught there and
// shown as one alert.
TEST_F(WinWindows, RaiseInsideAHandlerIsReportedAndStaysInside) {
  QVWindow window = NewWindow();
  HWND h = Handle(window);
  seen_.raiseOnKey = true;
  // SendMessageA runs the procedure on this thread before returning, so an exception that escaped
  // could show up here.
  EXPECT_NO_THROW(SendMessageA(h, WM_KEYDOWN, VK_ESCAPE, 0));
  EXPECT_EQ(Alerts(), 1u);
  // A paint whose handler raises still counts as painted.
  seen_.raiseOnDraw = true;
  ShowWindow(h, SW_SHOWNA);
  InvalidateRect(h, nullptr, FALSE);
  EXPECT_NO_THROW(UpdateWindow(h));
  // One alert from the key and one from the paint. A paint region left invalid would bring the
  // same raise back with every further paint.
  EXPECT_EQ(Alerts(), 2u);
  RECT update{};
  EXPECT_FALSE(GetUpdateRect(h, &update, FALSE));
  EXPECT_TRUE(IsWindow(h));
}

// The core's frame describes the interior, without caption and borders, while the resize handler
// is given the outer frame.
TEST_F(WinWindows, FramesFollowTheInteriorAndTheResizeHandler) {
  QVWindow window = NewWindow();
  HWND h = Handle(window);
  const QSDevRect interior{200, 200, 500, 400};
  QVWindowSetFrame(window, &interior);
  QSDevRect frame{};
  QVWindowGetFrame(window, &frame);
  EXPECT_EQ(frame.left, 200);
  EXPECT_EQ(frame.top, 200);
  EXPECT_EQ(frame.right, 500);
  EXPECT_EQ(frame.bottom, 400);
  QSDevRect inside{};
  QVWindowGetInterior(window, &inside);
  // 500 - 200 = 300 wide and 400 - 200 = 200 high, the same size that was passed to
  // QVWindowSetFrame.
  EXPECT_EQ(inside.right - inside.left, 300);
  EXPECT_EQ(inside.bottom - inside.top, 200);

  // Set only now, because the handler would also have narrowed the 300-wide frame above.
  seen_.widestFrame = 150;
  // Asks for 400 by 300. The handler cuts the width to 150 before the new size takes effect and
  // leaves the height at 300.
  SetWindowPos(h, nullptr, 10, 10, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
  RECT outer{};
  GetWindowRect(h, &outer);
  EXPECT_EQ(outer.right - outer.left, 150);
  EXPECT_EQ(outer.bottom - outer.top, 300);
}

// Adds a root view and one fill view of 60 by 40 at (10, 20). There is no teardown of its own: the
// base fixture destroys the window.
class WinViews : public WinWindows {
 protected:
  // The base setup has to come first, since it registers the classes and installs the tables that
  // these windows and views are made from.
  void SetUp() override {
    WinWindows::SetUp();
    window_ = NewWindow();
    root_ = QVWindowEnsureRootView(window_, nullptr, nullptr);
    ASSERT_NE(root_, nullptr);
    const QVLongRect frame{10, 20, 70, 60};
    view_ = QVViewNewByClassName("TestFillView", nullptr, &frame, root_);
    ASSERT_NE(view_, nullptr);
  }
  HWND ViewWindow() const { return static_cast<HWND>(QVViewGetPlatWindow(view_)); }
  QVWindow window_ = nullptr;
  QVView root_ = nullptr;
  QVView view_ = nullptr;
};

TEST_F(WinViews, ViewsAreChildWindowsCarryingTheirView) {
  HWND top = Handle(window_);
  // The root view has no native window of its own. It shares the top-level one, so that handle
  // leads both to the window and to the root view.
  EXPECT_EQ(QVViewGetPlatWindow(root_), top);
  EXPECT_EQ(PlatViewFromHandle(top), root_);
  // The root view adopted the window: the view procedure goes first and
  // the window's own procedure is kept.
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(top, GWLP_WNDPROC)), WinViewProc);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetPropA(top, "OldViewProc")), WinWindowProc);

  // A view below the root does get its own native window, parented to the top-level one.
  HWND child = ViewWindow();
  ASSERT_TRUE(IsWindow(child));
  EXPECT_EQ(GetParent(child), top);
  EXPECT_EQ(PlatViewFromHandle(child), view_);
  char name[64] = {};
  GetClassNameA(child, name, sizeof name);
  EXPECT_STREQ(name, "QVL_QVView");
  RECT r{};
  GetWindowRect(child, &r);
  // GetWindowRect answers in screen coordinates. Mapping both corners into the parent's client
  // area gives numbers that can be compared with the view's frame.
  MapWindowPoints(nullptr, top, reinterpret_cast<POINT *>(&r), 2);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 70);
  EXPECT_EQ(r.bottom, 60);

  QVViewDestroy(view_);
  EXPECT_FALSE(IsWindow(child));
  QVWindowDestroy(window_);
  EXPECT_FALSE(IsWindow(top));
}

// Unlike the window handler, views receive the modifier keys and the number of clicks.
TEST_F(WinViews, PressesCarryModifiersAndClickCounts) {
  HWND child = ViewWindow();
  // Shift counts 1 and Ctrl counts 10 in the flags, so both together give 11. The double-click
  // message is reported as a press with a count of 2.
  SendMessageA(child, WM_LBUTTONDOWN, MK_SHIFT | MK_CONTROL, MAKELPARAM(5, 6));
  SendMessageA(child, WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 6));
  EXPECT_EQ(gViewEvents, (std::vector<std::string>{"press 5,6 1 11", "press 5,6 2 0"}));
  // Once the presses have been answered, no window may still hold the mouse.
  EXPECT_EQ(GetCapture(), nullptr);
}

// Paints the view into a bitmap's device context instead of the screen, so the result does not
// depend on what is visible.
TEST_F(WinViews, PaintDrawsOnlyTheClipOfAMemoryContext) {
  Surface surface(60, 40, kWhite);
  // A region's right and bottom edges are exclusive: pixel (24, 14) is the last one inside and
  // (25, 14) is already outside.
  HRGN clip = CreateRectRgn(5, 5, 25, 15);
  WinViewPaintInto(view_, surface.dc(), clip);
  // The region still belongs to the caller after the paint, so the test deletes it.
  DeleteObject(clip);
  EXPECT_EQ(gViewEvents, std::vector<std::string>{"draw"});
  EXPECT_EQ(surface.At(5, 5), 0xFF0000u);
  EXPECT_EQ(surface.At(24, 14), 0xFF0000u);
  EXPECT_EQ(surface.At(25, 14), 0xFFFFFFu);
  EXPECT_EQ(surface.At(4, 5), 0xFFFFFFu);
  EXPECT_EQ(surface.At(10, 20), 0xFFFFFFu);

  // Incremental drawing runs its pass through the same port.
  QVViewSetIncrementalDrawing(view_, 1);
  // A fresh white surface, so red pixels from the first paint cannot make the second check pass.
  Surface second(60, 40, kWhite);
  HRGN all = CreateRectRgn(0, 0, 60, 40);
  WinViewPaintInto(view_, second.dc(), all);
  DeleteObject(all);
  // Opposite corners of the 60 by 40 view together show that the fill covered all of it.
  EXPECT_EQ(second.At(0, 0), 0xFF0000u);
  EXPECT_EQ(second.At(59, 39), 0xFF0000u);

  // An empty region draws nothing.
  gViewEvents.clear();
  HRGN empty = CreateRectRgn(0, 0, 0, 0);
  WinViewPaintInto(view_, second.dc(), empty);
  DeleteObject(empty);
  EXPECT_TRUE(gViewEvents.empty());
}

// The same drawing again, this time through a real WM_PAINT and the window's own device context.
TEST_F(WinViews, WindowPaintReachesTheScreen) {
  HWND top = Handle(window_);
  // The pixels are read back from the screen, so the window has to be visible and in front, though
  // it need not be active.
  SetWindowPos(top, HWND_TOP, 50, 50, 300, 200, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  UpdateWindow(top);
  // Showing the window may already have painted the view; those draws must not count towards the
  // single one expected below.
  gViewEvents.clear();
  HWND child = ViewWindow();
  InvalidateRect(child, nullptr, FALSE);
  UpdateWindow(child);
  EXPECT_EQ(gViewEvents, std::vector<std::string>{"draw"});
  RECT update{};
  EXPECT_FALSE(GetUpdateRect(child, &update, FALSE));
  // Copies what the window now shows into a bitmap, because the checks read pixels from a Surface.
  HDC dc = GetDC(child);
  Surface copy(60, 40, kWhite);
  BitBlt(copy.dc(), 0, 0, 60, 40, dc, 0, 0, SRCCOPY);
  ReleaseDC(child, dc);
  EXPECT_EQ(copy.At(1, 1), 0xFF0000u);
  EXPECT_EQ(copy.At(58, 38), 0xFF0000u);
}

// Attributes 0, 1 and 2 are the low end, the high end and the position, which the native control
// must show as well. Attribute 3 is the change procedure and 4 the data passed to it.
TEST_F(WinViews, ScrollBarAttributesReachTheControl) {
  const QVLongRect frame{0, 0, 16, 100};
  // The creation argument 1 asks for a vertical bar, and attribute 5 reads it back below.
  QVView bar = QVViewNewByClassName("QVScrollBar", reinterpret_cast<void *>(1), &frame, root_);
  ASSERT_NE(bar, nullptr);
  HWND host = static_cast<HWND>(QVViewGetPlatWindow(bar));
  char name[64] = {};
  GetClassNameA(host, name, sizeof name);
  EXPECT_STREQ(name, "QVL_QVScrollBar");
  // The view's window is only a host; the native scroll bar is its child, and the host receives
  // the scroll messages.
  HWND control = GetWindow(host, GW_CHILD);
  ASSERT_TRUE(control);
  EXPECT_TRUE(GetWindowLongPtrA(control, GWL_STYLE) & SBS_VERT);
  QVViewSetAttribute(bar, 0, 3);
  QVViewSetAttribute(bar, 1, 50);
  QVViewSetAttribute(bar, 2, 20);
  int low = 0, high = 0;
  GetScrollRange(control, SB_CTL, &low, &high);
  EXPECT_EQ(low, 3);
  EXPECT_EQ(high, 50);
  EXPECT_EQ(GetScrollPos(control, SB_CTL), 20);
  EXPECT_EQ(QVViewGetAttribute(bar, 1), 50);
  EXPECT_EQ(QVViewGetAttribute(bar, 5), 1);
  EXPECT_EQ(QVViewGetAttribute(bar, 9), 0);

  // Static because the lambda below may not capture anything if it is to become a plain function
  // pointer. It is cleared since it outlives a single run of the test.
  static std::vector<std::string> changes;
  changes.clear();
  auto change = [](QVView, void *data, QSInt32 code, QSInt32 position) {
    changes.push_back(std::to_string(reinterpret_cast<intptr_t>(data)) + " " + std::to_string(code) + " " +
                      std::to_string(position));
  };
  // The plus sign turns the lambda into a function pointer, which can then be cast to an attribute
  // value.
  QVViewSetAttribute(bar, 3, reinterpret_cast<QVAttrValue>(+change));
  QVViewSetAttribute(bar, 4, 77);
  SendMessageA(host, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), reinterpret_cast<LPARAM>(control));
  // While the thumb is dragged, the high word of wParam carries its position, here 31.
  SendMessageA(host, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 31), reinterpret_cast<LPARAM>(control));
  SendMessageA(host, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(control));
  // Each entry is data, scroll code, position: SB_LINEDOWN is 1 and SB_THUMBTRACK is 5. The
  // end-of-scroll message must not be reported.
  EXPECT_EQ(changes, (std::vector<std::string>{"77 1 0", "77 5 31"}));
  QVViewDestroy(bar);
  EXPECT_FALSE(IsWindow(control));
  EXPECT_FALSE(IsWindow(host));
}

TEST_F(WinViews, TextEditsAreNativeEditControls) {
  const QVLongRect frame{0, 0, 200, 60};
  // The second field asks for several lines and the third for read-only.
  WinTextEditArgs oneLineReadOnly{0, 0, 1};
  QVView edit = QVViewNewByClassName("QVTextEdit", &oneLineReadOnly, &frame, root_);
  ASSERT_NE(edit, nullptr);
  HWND host = static_cast<HWND>(QVViewGetPlatWindow(edit));
  HWND control = GetWindow(host, GW_CHILD);
  ASSERT_TRUE(control);
  const LONG_PTR style = GetWindowLongPtrA(control, GWL_STYLE);
  EXPECT_TRUE(style & ES_READONLY);
  EXPECT_FALSE(style & ES_MULTILINE);
  // Read-only stops the user's editing, but the program can still set the text.
  QVViewSetAttribute(edit, 0, reinterpret_cast<QVAttrValue>("hello"));
  QVViewSetAttribute(edit, 16, 0);  // paste: not editable
  // The answer is a copy that the caller owns and must release with QSMemFree.
  auto *text = reinterpret_cast<char *>(QVViewGetAttribute(edit, 0));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "hello");
  QSMemFree(text);
  EXPECT_EQ(QVViewGetAttribute(edit, 11), 1);
  // Attribute 11 has two uses: reading it answered 1 above, and writing it selects the whole text.
  QVViewSetAttribute(edit, 11, 0);  // select all
  EXPECT_EQ(QVViewGetAttribute(edit, 15), 1);
  EXPECT_EQ(QVViewGetAttribute(edit, 14), 0);
  QVViewDestroy(edit);

  // Multi-line with a scroll bar that follows the lines.
  WinTextEditArgs multiLine{0, 1, 0};
  edit = QVViewNewByClassName("QVTextEdit", &multiLine, &frame, root_);
  const QVLongRect barFrame{200, 0, 216, 60};
  QVView bar = QVViewNewByClassName("QVScrollBar", reinterpret_cast<void *>(1), &barFrame, root_);
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(bar, nullptr);
  // Attribute 10 ties the scroll bar to the edit, which from then on keeps the bar's range up to
  // date.
  QVViewSetAttribute(edit, 10, reinterpret_cast<QVAttrValue>(bar));
  QVViewSetAttribute(edit, 0, reinterpret_cast<QVAttrValue>("one\r\ntwo\r\nthree\r\nfour\r\nfive"));
  EXPECT_EQ(QVViewGetAttribute(bar, 0), 0);
  // Five lines are numbered 0 to 4, so the high end is the last line's index and not the line
  // count.
  EXPECT_EQ(QVViewGetAttribute(bar, 1), 4);
  static int edits = 0;
  edits = 0;
  QVViewSetAttribute(edit, 6, reinterpret_cast<QVAttrValue>(+[](QVView, void *) { edits++; }));
  // Looked up again because the earlier control was destroyed together with its view.
  control = GetWindow(static_cast<HWND>(QVViewGetPlatWindow(edit)), GW_CHILD);
  // An empty selection at the start makes the replacement below a pure insertion, giving a sixth
  // line and a high end of 5.
  SendMessageA(control, EM_SETSEL, 0, 0);
  SendMessageA(control, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("zero\r\n"));
  // At least one call is required; how many notifications a single replacement causes is left
  // open.
  EXPECT_GE(edits, 1);
  EXPECT_EQ(QVViewGetAttribute(bar, 1), 5);
  QVViewDestroy(bar);
  QVViewDestroy(edit);
}

// What a note's editor relies on: Enter types CR LF, every keystroke calls
// the change procedure, typing stops at the length limit, and a read-only
// editor takes no typing.
TEST_F(WinViews, TextEditsTakeTypingUpToTheirLimit) {
  const QVLongRect frame{0, 0, 200, 60};
  static int edits = 0;
  edits = 0;
  // Copies the text into a string before freeing the buffer that the attribute handed over.
  auto text = [](QVView edit) {
    auto *raw = reinterpret_cast<char *>(QVViewGetAttribute(edit, 0));
    std::string s = raw ? raw : "";
    QSMemFree(raw);
    return s;
  };
  // Sends one character message per key to the native control. The cast through unsigned char
  // keeps bytes above 127 from turning into huge sign-extended values.
  auto type = [](QVView edit, const std::string &keys) {
    HWND control = GetWindow(static_cast<HWND>(QVViewGetPlatWindow(edit)), GW_CHILD);
    for (char k : keys) SendMessageA(control, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(k)), 1);
  };
  QVTextEditArgs multiLine{0, 1, 0};
  QVView edit = QVViewNewByClassName("QVTextEdit", &multiLine, &frame, root_);
  ASSERT_NE(edit, nullptr);
  QVViewSetAttribute(edit, 6, reinterpret_cast<QVAttrValue>(+[](QVView, void *) { edits++; }));
  // Attribute 12 is the length limit, counted in characters.
  QVViewSetAttribute(edit, 12, 5000);
  type(edit, "a\rb");
  EXPECT_EQ(text(edit), "a\r\nb");
  // Three keys give three calls, although Enter put two characters into the text.
  EXPECT_EQ(edits, 3);
  // The temporary string is gone after this statement, so the later comparison also shows that the
  // edit keeps a copy of its own.
  QVViewSetAttribute(edit, 0, reinterpret_cast<QVAttrValue>(std::string(4999, 'x').c_str()));
  HWND control = GetWindow(static_cast<HWND>(QVViewGetPlatWindow(edit)), GW_CHILD);
  // Puts the caret at the end. With 4999 characters present, "y" is number 5000 and fits, while
  // "z" is refused.
  SendMessageA(control, EM_SETSEL, 4999, 4999);
  type(edit, "yz");
  EXPECT_EQ(text(edit), std::string(4999, 'x') + "y");
  QVViewDestroy(edit);

  QVTextEditArgs readOnly{0, 1, 1};
  edit = QVViewNewByClassName("QVTextEdit", &readOnly, &frame, root_);
  ASSERT_NE(edit, nullptr);
  type(edit, "zz");
  EXPECT_EQ(text(edit), "");
  QVViewDestroy(edit);
}

// Covers the device context lent out for page drawing and the check that lets a long drawing stop
// early when input is waiting.
TEST_F(WinViews, PageViewDrawContextAndInterruptPoll) {
  QVPageView pageView = QVPageViewNew(view_, nullptr);
  ASSERT_NE(pageView, nullptr);
  // The content is much larger than the 60 by 40 view, which leaves room to scroll to a non-zero
  // origin.
  const QVLongRect content{0, 0, 600, 800};
  QVViewSetContentRect(view_, &content);
  QVViewSetOrigin(view_, 5, 7, 0);
  auto *context = static_cast<HDC *>(gWinPageViewProcs.AcquireDrawContext(pageView));
  ASSERT_NE(context, nullptr);
  // The record: the window, its device context, the port.
  EXPECT_EQ(reinterpret_cast<HWND *>(context)[0], ViewWindow());
  HDC dc = context[1];
  ASSERT_NE(dc, nullptr);
  QSDevRect aperture{};
  QVPageViewGetAperture(pageView, &aperture);
  // The window origin must match the aperture's corner, so that drawing in the page view's
  // coordinates lands in the right place.
  POINT origin{};
  GetWindowOrgEx(dc, &origin);
  EXPECT_EQ(origin.x, aperture.left);
  EXPECT_EQ(origin.y, aperture.top);
  // Without this, the two checks above would also pass if scrolling had done nothing and both
  // values were 0.
  EXPECT_NE(origin.x, 0);
  gWinPageViewProcs.ReleaseDrawContext(pageView, context);

  void *pollData = nullptr;
  QVPollProc poll = gWinPageViewProcs.GetDrawInterruptProc(pageView, &pollData);
  ASSERT_NE(poll, nullptr);
  EXPECT_EQ(pollData, static_cast<void *>(pageView));
  MSG msg{};
  // Empties the queue, so the first poll really has no input to look at.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  EXPECT_EQ(poll(pollData), 0);
  // A waiting Page Down on the only page changes nothing; Esc stops, and
  // both stay in the queue for the loop that follows the drawing.
  PostMessageA(ViewWindow(), WM_KEYDOWN, VK_NEXT, 0);
  EXPECT_EQ(poll(pollData), 0);
  // Finding the key still queued proves that the poll looks without removing. Taking it out here
  // leaves only Esc for the next poll.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  PostMessageA(ViewWindow(), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(poll(pollData), 1);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  EXPECT_EQ(msg.wParam, (WPARAM)VK_ESCAPE);
  QVPageViewDestroy(pageView);
}

// A drawing is abandoned only if the waiting key would make it pointless, for example by leading
// to another page. A key that changes nothing lets it finish.
TEST(WinDrawInterrupt, WaitingKeysStopOnlyWhatTheyMakePointless) {
  using V = WinDrawInterrupt;
  struct Case {
    WPARAM key;
    QSInt32 page, count;
    QSUns16 modifiers;
    V verdict;
  };
  // Pages count from 0, so page 4 of 5 is the last one and Page Down, End or Ctrl+4 there change
  // nothing. Digits need Ctrl alone: 10 stops, while 11 with Shift and 14 with Alt do not.
  const Case cases[] = {
      {VK_ESCAPE, 0, 1, 0, V::Escape}, {VK_RETURN, 0, 1, 0, V::Stop},
      {VK_PRIOR, 0, 5, 0, V::None},  // Page Up on the first page
      {VK_PRIOR, 2, 5, 0, V::Stop},    {VK_HOME, 2, 5, 0, V::Stop},
      {VK_NEXT, 0, 1, 0, V::None},  // Page Down in a one-page document
      {VK_NEXT, 0, 5, 0, V::Stop},     {VK_END, 4, 5, 0, V::None},
      {VK_LEFT, 2, 5, 0, V::Stop},     {VK_LEFT, 2, 5, 1, V::None},  // with Shift
      {VK_DOWN, 2, 5, 0, V::Stop},     {VK_DOWN, 4, 5, 0, V::None},
      {'1', 2, 5, 10, V::Stop},                                   // Ctrl alone
      {'1', 2, 5, 0, V::None},         {'2', 2, 5, 14, V::None},  // Ctrl and Alt
      {'3', 2, 5, 11, V::None},                                   // Ctrl and Shift
      {'4', 2, 5, 10, V::Stop},        {'4', 4, 5, 10, V::None},
      {'A', 2, 5, 0, V::None},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.key) + " page " + std::to_string(c.page) + "/" + std::to_string(c.count) +
                 " modifiers " + std::to_string(c.modifiers));
    EXPECT_EQ(WinDrawInterruptForKey(c.key, c.page, c.count, c.modifiers), c.verdict);
  }
}

// The same rule for tool buttons: a press stops the drawing only if it would alter the page, view
// mode or zoom.
TEST(WinDrawInterrupt, ToolButtonPressesStopOnlyWhatTheyChange) {
  // The second of five pages at 100 %, page only, going back possible.
  const WinDrawState middle{1, 5, QVViewModePageOnly, QSFixedOne, QVZoomNoVary, true, false};
  // Each variant differs from the middle state in a single field, so that field alone accounts for
  // a different answer.
  WinDrawState first = middle, last = middle, bookmarks = middle, fitPage = middle, half = middle;
  first.page = 0;
  last.page = 4;
  bookmarks.viewMode = QVViewModeBookmarks;
  fitPage.zoomType = QVZoomFitPage;
  half.zoom = QSFixedOne / 2;
  // The rows hold references to the states, which must therefore outlive this table. A button
  // without a name never stops the drawing.
  struct Case {
    const char *name;
    const WinDrawState &state;
    bool stops;
  } cases[] = {
      {"UseNone", middle, false},     {"UseNone", bookmarks, true},
      {"UseBookmarks", middle, true}, {"UseBookmarks", bookmarks, false},
      {"UseThumbs", middle, true},    {"FirstPage", first, false},
      {"PreviousPage", middle, true}, {"NextPage", last, false},
      {"LastPage", middle, true},     {"GoBack", middle, true},
      {"GoForward", middle, false},   {"Zoom100", middle, false},
      {"Zoom100", half, true},        {"FitPage", fitPage, false},
      {"FitPage", middle, true},      {"FitVisible", middle, true},
      {"Find", middle, false},        {nullptr, middle, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name ? c.name : "no name") + " on page " + std::to_string(c.state.page));
    EXPECT_EQ(WinDrawInterruptForButton(c.name, c.state), c.stops);
  }
}

}  // namespace

#endif
