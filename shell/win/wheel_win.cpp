// The mouse wheel: a turn over a window acts as clicks on the arrows of the
// vertical scroll bar beside it (the nearest one at the pointer's height,
// to its right), as many lines a notch as the system's setting asks; a
// setting of whole screens pages instead.
#include <windows.h>

#include "shell_windows.h"

namespace {

struct BarSearch {
  POINT at;
  HWND best;
  LONG distance;
};

BOOL CALLBACK ConsiderBar(HWND window, LPARAM data) {
  auto *search = reinterpret_cast<BarSearch *>(data);
  char name[16] = "";
  GetClassNameA(window, name, sizeof name);
  if (lstrcmpiA(name, "ScrollBar") != 0) return TRUE;
  const LONG style = GetWindowLongA(window, GWL_STYLE);
  if (!(style & SBS_VERT) || !IsWindowVisible(window) || !IsWindowEnabled(window)) return TRUE;
  RECT r{};
  GetWindowRect(window, &r);
  if (search->at.y < r.top || search->at.y >= r.bottom || search->at.x >= r.right) return TRUE;
  const LONG distance = r.left > search->at.x ? r.left - search->at.x : 0;
  if (!search->best || distance < search->distance) {
    search->best = window;
    search->distance = distance;
  }
  return TRUE;
}

// What is left of a turn smaller than a notch, kept for the next one.
int gWheelRest = 0;

}  // namespace

bool WinWheelToScrollBar(const MSG *msg) {
  if (!msg || msg->message != WM_MOUSEWHEEL) return false;
  const POINT at{static_cast<short>(LOWORD(msg->lParam)), static_cast<short>(HIWORD(msg->lParam))};
  HWND under = WindowFromPoint(at);
  HWND top = under ? GetAncestor(under, GA_ROOT) : nullptr;
  if (!top) return false;
  BarSearch search{at, nullptr, 0};
  EnumChildWindows(top, ConsiderBar, reinterpret_cast<LPARAM>(&search));
  if (!search.best) return false;
  gWheelRest += static_cast<short>(HIWORD(msg->wParam));
  const int notches = gWheelRest / WHEEL_DELTA;
  gWheelRest -= notches * WHEEL_DELTA;
  if (notches == 0) return true;
  UINT lines = 3;
  SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  const bool pages = lines == WHEEL_PAGESCROLL;
  const int steps = (notches < 0 ? -notches : notches) * (pages ? 1 : static_cast<int>(lines));
  // A turn away from the user (a positive delta) goes up.
  const WORD code = notches > 0 ? (pages ? SB_PAGEUP : SB_LINEUP) : (pages ? SB_PAGEDOWN : SB_LINEDOWN);
  HWND owner = GetParent(search.best);
  for (int i = 0; i < steps && IsWindow(search.best); ++i)
    SendMessageA(owner, WM_VSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(search.best));
  if (IsWindow(search.best))
    SendMessageA(owner, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(search.best));
  return true;
}
