// The core's windows on Windows: the platform window classes "default" and
// "QVExternalWindow" (a window of class "QVL_QVWindow", or one made
// elsewhere and adopted), and the window procedure that turns messages into
// the core's window events.
#include "shell_windows.h"

#include <algorithm>

#include "qs_mem.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_pageview.h"
#include "qv_window.h"
#include "shell_app.h"

namespace {

// Each core window is tied to its HWND both ways: the WinWindowData record holds the handle, and a
// window property under this name holds the QVWindow. Calls from the core go through the class
// entries, which look up the handle and act on it, or do nothing without one. Messages go the
// other way: WinWindowProc reads the properties, Handle dispatches the event to the core, and the
// message then usually goes on to the earlier or default procedure. Create must set the properties
// before events can reach the core, and Destroy removes them before the record is freed.
constexpr char kWindowProp[] = "QVWindow";
constexpr char kOldProcProp[] = "OldWindowProc";
constexpr int kDefaultWidth = 300, kDefaultHeight = 200;

WinWindowData *DataOf(QVWindow window) { return static_cast<WinWindowData *>(QVWindowGetPlatformData(window)); }

// Null when the window has no record, so the entries below test the result before any system call.
HWND HandleOf(QVWindow window) {
  WinWindowData *data = DataOf(window);
  return data ? data->window : nullptr;
}

HWND MainWindow() {
  CViewerApp *app = ShellGetApp();
  return app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
}

WNDPROC OldProcOf(HWND window) { return reinterpret_cast<WNDPROC>(GetPropA(window, kOldProcProp)); }

// Coordinates are cut to 16 bits: 40000 would come out as -25536.
QSDevRect DevRect(const RECT &r) {
  return QSDevRect{static_cast<QSInt16>(r.left), static_cast<QSInt16>(r.top), static_cast<QSInt16>(r.right),
                   static_cast<QSInt16>(r.bottom)};
}

/* ---- Entries of "default" and "QVExternalWindow" ---- */

void *QSCALL Create(QVWindow window, void *platformThing) {
  // The zeroed record matters: Destroy reads frame and adopted, and a window made below never sets
  // either.
  auto *data = static_cast<WinWindowData *>(QSMemCalloc(1, sizeof(WinWindowData)));
  if (!data) return nullptr;
  if (platformThing) {
    HWND adopted = static_cast<HWND>(platformThing);
    data->window = adopted;
    SetPropA(adopted, kWindowProp, window);
    // From here on messages to the adopted window arrive at WinWindowProc. The earlier procedure
    // is kept as a property so that messages can be passed on to it and Destroy can put it back.
    auto previous =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(adopted, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WinWindowProc)));
    if (previous) SetPropA(adopted, kOldProcProp, reinterpret_cast<HANDLE>(previous));
    data->adopted = 1;
    if (QVWindowGetLayer(window) == 2)
      if (CViewerApp *app = ShellGetApp()) app->AddModelessWindow(adopted);
    return data;
  }
  const QSInt32 layer = QVWindowGetLayer(window);
  const QSUns32 flags = QVWindowGetFlags(window);
  DWORD style = WS_CAPTION;
  HWND owner = nullptr;
  // A layer 2 window is a popup owned by the main window, so it stays above it and is hidden when
  // the main window is minimized.
  if (layer == 2) {
    style |= WS_POPUP;
    owner = MainWindow();
  }
  // Each high bit of the flags adds one style by itself: 0xC0000000 gives a sizing frame and a
  // system menu, but no maximize or minimize box.
  if (flags & 0x80000000u) style |= WS_THICKFRAME;
  if (flags & 0x40000000u) style |= WS_SYSMENU;
  if (flags & 0x20000000u) style |= WS_MAXIMIZEBOX;
  if (flags & 0x04000000u) style |= WS_MINIMIZEBOX;
  // The window starts hidden, as WS_VISIBLE is not asked for. The default size is that of the
  // outer frame, and for a popup CW_USEDEFAULT puts the corner at 0, 0.
  HWND made = CreateWindowExA(0, "QVL_QVWindow", "", style, CW_USEDEFAULT, CW_USEDEFAULT, kDefaultWidth, kDefaultHeight,
                              owner, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!made) {
    // The record is freed first because control does not come back from the raise.
    QSMemFree(data);
    QSRaiseNoReturn(QSErrFailed);
  }
  data->window = made;
  // Messages sent during CreateWindowExA come before this property exists, so they find no
  // QVWindow and raise no window events.
  SetPropA(made, kWindowProp, window);
  return data;
}

void QSCALL Destroy(QVWindow window) {
  WinWindowData *data = DataOf(window);
  if (!data) return;
  // With frame set, the window itself is left alone and only the record is freed.
  if (!data->frame && data->window) {
    HWND handle = data->window;
    if (data->adopted) {
      // Must be read before the properties are removed below, or the earlier procedure could not
      // be restored.
      WNDPROC previous = OldProcOf(handle);
      if (QVWindowGetLayer(window) == 2)
        if (CViewerApp *app = ShellGetApp()) app->RemoveModelessWindow(handle);
      if (previous) SetWindowLongPtrA(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
      RemovePropA(handle, kWindowProp);
      RemovePropA(handle, kOldProcProp);
    } else {
      // Removed before DestroyWindow, whose own messages would otherwise be dispatched to a
      // QVWindow that is being torn down.
      RemovePropA(handle, kWindowProp);
      DestroyWindow(handle);
    }
  }
  QSMemFree(data);
}

void QSCALL Maximize(QVWindow window, QSBool maximize) {
  // Only the low 16 bits of a QSBool count, here and in the other tests against 0xFFFF.
  if (HWND h = HandleOf(window)) ShowWindow(h, (maximize & 0xFFFF) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
}

void QSCALL Show(QVWindow window) {
  if (HWND h = HandleOf(window)) ShowWindow(h, SW_SHOW);
}

void QSCALL Hide(QVWindow window) {
  if (HWND h = HandleOf(window)) ShowWindow(h, SW_HIDE);
}

QSBool QSCALL IsVisible(QVWindow window) {
  HWND h = HandleOf(window);
  return h && IsWindowVisible(h) ? 1 : 0;
}

QVPlatWindow QSCALL GetPlatformThing(QVWindow window) { return HandleOf(window); }

// The frame is the client area in screen coordinates, without caption and borders; it is all zeros
// when there is no handle.
void QSCALL GetFrame(QVWindow window, QSDevRect *rect) {
  if (!rect) return;
  RECT r{};
  if (HWND h = HandleOf(window)) {
    GetClientRect(h, &r);
    MapWindowPoints(h, nullptr, reinterpret_cast<POINT *>(&r), 2);
  }
  *rect = DevRect(r);
}

void QSCALL SetFrame(QVWindow window, const QSDevRect *rect) {
  HWND h = HandleOf(window);
  if (!h || !rect) return;
  RECT outer{}, inner{};
  GetWindowRect(h, &outer);
  GetClientRect(h, &inner);
  MapWindowPoints(h, nullptr, reinterpret_cast<POINT *>(&inner), 2);
  // The rectangle names the wanted client area, so the present borders are added around it. With
  // outer 100,100-416,339 and inner 108,131-408,331, a request for 200,200-600,500 gives x 192, y
  // 169, width 416 and height 339.
  const int x = rect->left - (inner.left - outer.left);
  const int y = rect->top - (inner.top - outer.top);
  int width = (rect->right - rect->left) + (outer.right - outer.left) - (inner.right - inner.left);
  int height = (rect->bottom - rect->top) + (outer.bottom - outer.top) - (inner.bottom - inner.top);
  // The outer size is held to the primary screen; the position is not adjusted to match.
  width = std::min(width, GetSystemMetrics(SM_CXSCREEN));
  height = std::min(height, GetSystemMetrics(SM_CYSCREEN));
  // A child window is placed in its parent's coordinates.
  POINT at{x, y};
  if (HWND parent = (GetWindowLongPtrA(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr) ScreenToClient(parent, &at);
  SetWindowPos(h, nullptr, at.x, at.y, width, height, SWP_NOACTIVATE | SWP_NOZORDER);
}

void QSCALL Center(QVWindow window) {
  if (HWND h = HandleOf(window)) WinCenterWindow(h);
}

}  // namespace

void WinCenterWindow(HWND h) {
  // For an owned popup GetParent gives the owner, so such a window is centered over it; with
  // neither parent nor owner the desktop is used.
  HWND parent = GetParent(h);
  RECT reference{}, own{};
  GetWindowRect(parent ? parent : GetDesktopWindow(), &reference);
  GetWindowRect(h, &own);
  // The second term is minus half the width: a reference from 0 to 1000 and a window 300 wide give
  // 500 - 150 = 350.
  const int left = (reference.left + reference.right) / 2 + (own.left - own.right) / 2;
  const int top = (reference.top + reference.bottom) / 2 + (own.top - own.bottom) / 2;
  POINT at{left, top};
  // The style test is needed because an owned popup also has a parent here, yet is placed in
  // screen coordinates.
  if (parent && (GetWindowLongPtrA(h, GWL_STYLE) & WS_CHILD)) ScreenToClient(parent, &at);
  SetWindowPos(h, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void QSCALL WinWindowDrawNow(QVWindow window) {
  if (HWND h = HandleOf(window)) UpdateWindow(h);
}

void QSCALL WinWindowGetInterior(QVWindow window, QSDevRect *rect) {
  if (!rect) return;
  RECT r{};
  if (HWND h = HandleOf(window)) GetClientRect(h, &r);
  *rect = DevRect(r);
}

void QSCALL WinWindowBringToFront(QVWindow window) {
  if (HWND h = HandleOf(window)) BringWindowToTop(h);
}

void QSCALL WinWindowInvalidateRect(QVWindow window, const QSDevRect *rect) {
  HWND h = HandleOf(window);
  if (!h) return;
  if (!rect) {
    // A null rectangle marks the whole client area. FALSE leaves the background unerased before
    // the repaint.
    InvalidateRect(h, nullptr, FALSE);
    return;
  }
  RECT r{rect->left, rect->top, rect->right, rect->bottom};
  InvalidateRect(h, &r, FALSE);
}

QSBool QSCALL WinWindowIsKey(QVWindow window) {
  HWND h = HandleOf(window);
  // Focus on a child of the window does not count, nor does focus held by another thread's window.
  return h && GetFocus() == h ? 1 : 0;
}

void QSCALL WinWindowBecomeKey(QVWindow window) {
  if (HWND h = HandleOf(window)) SetFocus(h);
}

namespace {

void QSCALL TitleChanged(QVWindow window) {
  HWND h = HandleOf(window);
  if (!h) return;
  // The first call, without a buffer, only asks for the length; a title of 5 characters then needs
  // 6 bytes with its terminator. On a negative length or failed allocation the old caption stays.
  const QSInt32 length = QVWindowGetTitle(window, nullptr, 0);
  if (length < 0) return;
  char *title = static_cast<char *>(QSMemAlloc(static_cast<size_t>(length) + 1));
  if (!title) return;
  QVWindowGetTitle(window, title, length + 1);
  SetWindowTextA(h, title);
  QSMemFree(title);
}

QVView QSCALL NewRootView(QVWindow window, const char *viewClass, void *clientData) {
  HWND h = HandleOf(window);
  if (!h) return nullptr;
  RECT r{};
  GetClientRect(h, &r);
  const QVLongRect frame{r.left, r.top, r.right, r.bottom};
  return QVViewNewForPlatWindow(viewClass, clientData, &frame, h);
}

// Both classes get the same entries and differ only in name: Create adopts or makes a window by
// whether it is handed a handle, not by class. Entries not assigned here stay null.
QVWindowClassProcs MakeClass(const char *name) {
  QVWindowClassProcs p{};
  p.size = sizeof p;
  p.name = name;
  p.Create = Create;
  p.Destroy = Destroy;
  p.Maximize = Maximize;
  p.DrawNow = WinWindowDrawNow;
  p.GetInterior = WinWindowGetInterior;
  p.Show = Show;
  p.Hide = Hide;
  p.IsVisible = IsVisible;
  p.GetPlatformThing = GetPlatformThing;
  p.GetFrame = GetFrame;
  p.SetFrame = SetFrame;
  p.Center = Center;
  p.BringToFront = WinWindowBringToFront;
  p.InvalidateRect = WinWindowInvalidateRect;
  p.TitleChanged = TitleChanged;
  p.IsKey = WinWindowIsKey;
  p.BecomeKey = WinWindowBecomeKey;
  p.NewRootView = NewRootView;
  return p;
}

// Key release: the front document's view is brought up to date.
void UpdateFrontDocView() {
  QVDoc doc = QVAppGetFrontDoc();
  QVPageView pageView = doc ? QVDocGetPageView(doc) : nullptr;
  if (QVView view = pageView ? QVPageViewGetView(pageView) : nullptr) QVViewUpdateNow(view);
}

enum class After { PassOn, Return };

// One message for a window of the core; what to do next and the result.
After Handle(HWND h, QVWindow window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result) {
  // Handled ahead of the null test below, so a key release updates the front document even when
  // this window has no QVWindow.
  if (message == WM_KEYUP) {
    UpdateFrontDocView();
    return After::PassOn;
  }
  if (!window) return After::PassOn;
  switch (message) {
    case WM_SIZE: QVWindowDispatchDidResize(window); break;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_ACTIVE || LOWORD(wParam) == WA_CLICKACTIVE)
        QVWindowDispatchDidActivate(window);
      else
        QVWindowDispatchDidDeactivate(window);
      break;
    case WM_SETFOCUS: QVWindowDispatchDidBecomeKey(window); break;
    case WM_KILLFOCUS: QVWindowDispatchDidResignKey(window); break;
    // The core draws the whole client area, not just the update region. The message must still be
    // passed on, since the default procedure validates the region; otherwise Windows would keep
    // sending WM_PAINT.
    case WM_PAINT: {
      RECT r{};
      GetClientRect(h, &r);
      const QSDevRect whole = DevRect(r);
      QVWindowDispatchDraw(window, &whole);
      break;
    }
    case WM_CLOSE: {
      // A refused close keeps the window and its record. A window the shell
      // made is never destroyed behind the core's back: an accepted close
      // has hidden it, and its owner destroys the QVWindow. An adopted
      // window's own procedure gets an accepted close.
      const bool adopted = DataOf(window) && DataOf(window)->adopted;
      // The adopted flag is read before this call, which may end in Destroy and free the record.
      const QSBool closed = QVWindowUserClose(window, 0);
      *result = 0;
      return (closed & 0xFFFF) && adopted ? After::PassOn : After::Return;
    }
    case WM_WINDOWPOSCHANGING: {
      auto *pos = reinterpret_cast<WINDOWPOS *>(lParam);
      if (!pos) break;
      // Windows gives a corner and a size, the core takes edges: x 10 and cx 300 become left 10
      // and right 310. If the handler moves right to 210, cx is written back as 200.
      QSDevRect frame{static_cast<QSInt16>(pos->x), static_cast<QSInt16>(pos->y),
                      static_cast<QSInt16>(pos->x + pos->cx), static_cast<QSInt16>(pos->y + pos->cy)};
      // On a zero answer the handler's edits to frame are dropped and the message goes no further.
      if (!(QVWindowDispatchWillBeResized(window, &frame) & 0xFFFF)) {
        *result = 0;
        return After::Return;
      }
      pos->x = frame.left;
      pos->y = frame.top;
      pos->cx = frame.right - frame.left;
      pos->cy = frame.bottom - frame.top;
      break;
    }
    case WM_KEYDOWN:
      // Keys that map to 0, such as letters, are skipped here; their text arrives as WM_CHAR.
      if (QSInt32 key = PlatMapVirtualKey(wParam)) QVWindowDispatchKeyDown(window, key, 0);
      break;
    case WM_CHAR: QVWindowDispatchKeyDown(window, static_cast<QSInt32>(wParam), 0); break;
    case WM_LBUTTONDOWN:
      // The signed casts keep positions left of or above the client area negative: 0xFFFF becomes
      // -1.
      QVWindowDispatchMouseDown(window, static_cast<QSInt16>(LOWORD(lParam)), static_cast<QSInt16>(HIWORD(lParam)), 0);
      break;
    default: break;
  }
  return After::PassOn;
}

}  // namespace

const QVWindowClassProcs gWinDefaultWindowClass = MakeClass("default");
const QVWindowClassProcs gWinExternalWindowClass = MakeClass("QVExternalWindow");

void WinReportCaught(QSErrorCode code) noexcept {
  // An error raised by the alert itself must not escape, since leaving a noexcept function that
  // way ends the program.
  QSBoundaryIgnore([&] { QVAlertForErrorCode(0, code); });
}

QVWindow PlatQVWindowFromHandle(HWND window) {
  return window ? static_cast<QVWindow>(GetPropA(window, kWindowProp)) : nullptr;
}

// Zero means that the key has no code here. Shift, Control, Alt, Pause and Caps Lock keep their
// virtual key values; the arrows become 28 to 31 in the order left, right, up, down.
QSInt32 PlatMapVirtualKey(WPARAM key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_PAUSE:
    case VK_CAPITAL: return static_cast<QSInt32>(key);
    case VK_ESCAPE: return 27;
    case VK_PRIOR: return 11;
    case VK_NEXT: return 12;
    case VK_END: return 1;
    case VK_HOME: return 4;
    case VK_LEFT: return 28;
    case VK_UP: return 30;
    case VK_RIGHT: return 29;
    case VK_DOWN: return 31;
    case VK_DELETE: return 127;
    case VK_HELP: return 5;
    default: return 0;
  }
}

LRESULT CALLBACK WinWindowProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  // Read before the handlers run: they may destroy the QVWindow, which
  // gives an adopted window its own procedure back.
  WNDPROC previous = OldProcOf(h);
  QVWindow window = PlatQVWindowFromHandle(h);
  LRESULT result = 0;
  // A close whose handling failed keeps the window.
  After after = message == WM_CLOSE ? After::Return : After::PassOn;
  // Errors are stopped here so that they do not unwind into Windows. If Handle fails, the preset
  // choice stands: a close returns 0, and other messages still reach the next procedure.
  WinTrapped([&] { after = Handle(h, window, message, wParam, lParam, &result); });
  if (after == After::Return) return result;
  // The saved value has to go through CallWindowProcA, because SetWindowLongPtrA may have returned
  // a special handle instead of a callable address.
  return previous ? CallWindowProcA(previous, h, message, wParam, lParam) : DefWindowProcA(h, message, wParam, lParam);
}
