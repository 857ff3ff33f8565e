#include "auto_win.h"

#include "fw_auto_win.h"

namespace {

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

void SetMainFrame(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (gMain) MoveWindow(gMain, left, top, right - left, bottom - top, TRUE);
}

bool GetMainFrame(int32_t *left, int32_t *top, int32_t *right, int32_t *bottom) {
  RECT r{};
  if (!gMain || !GetWindowRect(gMain, &r)) return false;
  *left = r.left;
  *top = r.top;
  *right = r.right;
  *bottom = r.bottom;
  return true;
}

}  // namespace

bool AutoServerStart(const AutoWinHost &host, DWORD context) {
  gMain = host.mainWindow;
  gProcs = AutoHostProcs{};
  gProcs.size = sizeof gProcs;
  gProcs.showMainWindow = ShowMainWindow;
  gProcs.setMainFrame = SetMainFrame;
  gProcs.getMainFrame = GetMainFrame;
  gProcs.colorToRef = host.colorToRef;
  gProcs.colorFromRef = host.colorFromRef;
  AutoSetHostProcs(&gProcs);
  // The factories are made in the server's own unit, which this brings in.
  if (AutoFactoryCount() == 0) return false;
  return FwOleRegisterAllFactories(context);
}

void AutoServerStop() {
  FwOleRevokeAllFactories();
  AutoSetHostProcs(nullptr);
  gMain = nullptr;
}

bool AutoServerRegister(HKEY root, const char *exePath) { return FwOleRegisterServer(root, exePath); }

void AutoServerUnregister(HKEY root) { FwOleUnregisterServer(root); }
