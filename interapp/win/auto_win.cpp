// The automation server on Windows: window procedures, COM class objects and registry keys.
#include "auto_win.h"

#include "fw_auto_win.h"

namespace {

// Gives the automation server its window callbacks and starts, stops and registers that server.
// AutoServerStart keeps the host's main window in gMain, fills gProcs with the callbacks defined
// here, hands the table over and then registers the class factories. AutoServerStop undoes this in
// the opposite order. The main window callbacks read gMain on each call and do nothing, or report
// failure, while it is null.
HWND gMain = nullptr;
AutoHostProcs gProcs{};

void ShowMainWindow(int how) {
  if (!gMain) return;
  switch (how) {
    case 0: ShowWindow(gMain, SW_HIDE); break;
    case 1:
      ShowWindow(gMain, SW_SHOW);
      BringWindowToTop(gMain);
      break;
    case 2: ShowWindow(gMain, SW_SHOWMAXIMIZED); break;
    default: ShowWindow(gMain, SW_SHOWNORMAL); break;
  }
}

// Takes edges, while MoveWindow wants a size: left 100 and right 500 give a width of 400.
void SetMainFrame(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (gMain) MoveWindow(gMain, left, top, right - left, bottom - top, TRUE);
}

bool GetMainFrame(int32_t *left, int32_t *top, int32_t *right, int32_t *bottom) {
  RECT r{};
  // On failure the four outputs are left as the caller had them.
  if (!gMain || !GetWindowRect(gMain, &r)) return false;
  *left = r.left;
  *top = r.top;
  *right = r.right;
  *bottom = r.bottom;
  return true;
}

const char kExternalClass[] = "Ferrol External Window";

void *CreateExternalWindow(void *parent) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA cls{};
  cls.lpfnWndProc = ExternalWindowProc;
  cls.hInstance = instance;
  cls.lpszClassName = kExternalClass;
  (void)RegisterClassA(&cls);  // a repeated registration fails without effect
  auto *owner = static_cast<HWND>(parent);
  // An owner that is no longer a window gives null; by then the class is registered, which does no
  // harm on the next call.
  if (!IsWindow(owner)) return nullptr;
  RECT client{};
  // The child is sized to fill the owner's client area at creation; nothing here resizes it
  // afterwards.
  GetClientRect(owner, &client);
  return CreateWindowExA(0, kExternalClass, "External Window", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                         client.right - client.left, client.bottom - client.top, owner, nullptr, instance, nullptr);
}

void ShowExternalWindow(void *window) { ShowWindow(static_cast<HWND>(window), SW_SHOW); }

void DestroyExternalWindow(void *window) {
  // A child goes when its parent is destroyed, so the handle may already be dead here.
  if (IsWindow(static_cast<HWND>(window))) DestroyWindow(static_cast<HWND>(window));
}

bool FullPath(const char *path, char *out) {
  const DWORD n = GetFullPathNameA(path, MAX_PATH, out, nullptr);
  // With too small a buffer the call returns the size it needs, so a result of MAX_PATH or more is
  // a failure. The caller's buffer must hold MAX_PATH characters.
  return n > 0 && n < MAX_PATH;
}

void *BeginWindowDraw(void *window, void *given, int16_t x, int16_t y) {
  // A given DC stays the caller's; otherwise one is borrowed from the window and must go back
  // through EndWindowDraw, called with the same `given`.
  HDC dc = given ? static_cast<HDC>(given) : GetDC(static_cast<HWND>(window));
  if (dc) SetViewportOrgEx(dc, x, y, nullptr);
  return dc;
}

void EndWindowDraw(void *window, void *given, void *dc) {
  if (!given && dc) ReleaseDC(static_cast<HWND>(window), static_cast<HDC>(dc));
}

}  // namespace

LRESULT CALLBACK ExternalWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: {
      HWND parent = GetParent(window);
      // Clicks go on to the parent. The child is created at the client origin, so the coordinates
      // in lParam fit the parent unless the child is moved.
      return parent ? PostMessageA(parent, message, wParam, lParam) : 0;
    }
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

bool AutoServerStart(const AutoWinHost &host, DWORD context) {
  gMain = host.mainWindow;
  gProcs = AutoHostProcs{};
  gProcs.size = sizeof gProcs;
  gProcs.showMainWindow = ShowMainWindow;
  gProcs.setMainFrame = SetMainFrame;
  gProcs.getMainFrame = GetMainFrame;
  gProcs.colorToRef = host.colorToRef;
  gProcs.colorFromRef = host.colorFromRef;
  // A path function from the host wins over the plain Windows one.
  gProcs.canonicalizePath = host.canonicalizePath ? host.canonicalizePath : FullPath;
  gProcs.createExternalWindow = CreateExternalWindow;
  gProcs.showExternalWindow = ShowExternalWindow;
  gProcs.destroyExternalWindow = DestroyExternalWindow;
  gProcs.beginWindowDraw = BeginWindowDraw;
  gProcs.endWindowDraw = EndWindowDraw;
  AutoSetHostProcs(&gProcs);
  // The factories are made in the server's own unit, which this brings in.
  if (AutoFactoryCount() == 0) return false;
  return FwOleRegisterAllFactories(context);
}

void AutoServerStop() {
  // Factories are withdrawn while the callbacks are still set, so none is on offer without them.
  FwOleRevokeAllFactories();
  AutoSetHostProcs(nullptr);
  gMain = nullptr;
}

bool AutoServerRegister(HKEY root, const char *exePath) { return FwOleRegisterServer(root, exePath); }

void AutoServerUnregister(HKEY root) { FwOleUnregisterServer(root); }
