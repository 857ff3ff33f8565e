// The kit on Windows: WIN.INI, the clock, the module's strings and
// dialogs, the registry, global memory, GDI and the status dialog.
#include <windows.h>

#include "plugin_kit.h"
#include "qv_viewer_slots.h"

namespace {

// Connects the kit to Windows: a constant table of small functions covers settings, time, strings,
// dialogs and the registry, while other calls handle memory, drawing and two dialogs. Portable
// paint routines draw through DcPainter, which turns their fills and lines into GDI calls. For the
// status dialog, PlugInShowStatus sends a percentage as a registered message, StatusDlgProc stores
// it and forces a repaint, and the WM_DRAWITEM that follows draws the bar. The dialogs keep their
// state in file-level variables, so there is one status window and one heading font at a time.
int ProfileInt(const char *section, const char *key, int defaultValue) {
  return static_cast<int>(GetProfileIntA(section, key, defaultValue));
}

void LocalTime(PlugInKitTime *out) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  *out = {t.wHour, t.wMinute, t.wSecond, t.wMonth, t.wDay, t.wYear};
}

bool LoadModuleString(void *module, QSInt32 id, char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return false;
  // Leaves an empty string in the buffer when the id is not found.
  buffer[0] = 0;
  return LoadStringA(static_cast<HINSTANCE>(module), static_cast<UINT>(id), buffer, size) > 0;
}

bool HasDialog(void *module, QSInt32 id) {
  // Only locates the resource; no dialog is loaded or created.
  return FindResourceA(static_cast<HMODULE>(module), MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5)) != nullptr;
}

bool RegSet(const char *path, const char *text) {
  HKEY key = nullptr;
  // An existing key is opened as it is; the create call runs only when opening fails.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS &&
      RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // The null name selects the key's default value. The size counts the final NUL, so "abc" is
  // stored as 4 bytes.
  LONG r = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(text),
                          static_cast<DWORD>(lstrlenA(text) + 1));
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

bool RegGet(const char *path, char *buffer, QSInt32 size) {
  HKEY key = nullptr;
  if (size <= 0 || RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, bytes = static_cast<DWORD>(size);
  // bytes goes in as the buffer's capacity and comes back as the value's length. A value larger
  // than the buffer gives an error, so the caller gets false and not a cut-off text.
  LONG r = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &bytes);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || type != REG_SZ) return false;
  // The value need not end in a NUL of its own.
  buffer[bytes < static_cast<DWORD>(size) ? bytes : static_cast<DWORD>(size) - 1] = 0;
  return true;
}

// Windows refuses to delete a key that still has subkeys, so the result is false then, as it is
// for a missing key.
bool RegDelete(const char *path) { return RegDeleteKeyA(HKEY_CURRENT_USER, path) == ERROR_SUCCESS; }

// The entries are matched by position, so their order must follow the members of PlugInKitSystem.
// 1L << 20 is 1048576.
const PlugInKitSystem kSystem = {ProfileInt, LocalTime, "c:\\orvane.log", 1L << 20, LoadModuleString,
                                 HasDialog,  RegSet,    RegGet,           RegDelete};

// Borrows the device context for the length of a paint call and never releases it.
class DcPainter : public PlugInKitPainter {
 public:
  explicit DcPainter(HDC dc) : dc_(dc) {}
  void Fill(int left, int top, int right, int bottom, PlugInKitShade shade) override {
    RECT r = {left, top, right, bottom};
    // Stock brushes belong to the system and need no deletion. FillRect leaves out the right and
    // bottom edges: left 0 and right 10 fill columns 0 to 9.
    FillRect(dc_, &r,
             static_cast<HBRUSH>(GetStockObject(shade == PlugInBlack   ? BLACK_BRUSH
                                                : shade == PlugInWhite ? WHITE_BRUSH
                                                                       : LTGRAY_BRUSH)));
  }
  void Line(int x0, int y0, int x1, int y1, PlugInKitShade shade) override {
    // Black and white have stock pens; grey has none, so that pen is created here and must be
    // deleted below.
    HPEN pen = shade == PlugInBlack   ? static_cast<HPEN>(GetStockObject(BLACK_PEN))
               : shade == PlugInWhite ? static_cast<HPEN>(GetStockObject(WHITE_PEN))
                                      : CreatePen(PS_SOLID, 1, RGB(192, 192, 192));
    HGDIOBJ old = SelectObject(dc_, pen);
    MoveToEx(dc_, x0, y0, nullptr);
    LineTo(dc_, x1, y1);
    // The old pen goes back first, because a pen must not be deleted while it is selected into a
    // device context.
    SelectObject(dc_, old);
    if (shade == PlugInLightGrey) DeleteObject(pen);
  }

 private:
  HDC dc_;
};

// The status dialog, or null while none is open.
HWND gStatus = nullptr;
int gPercent = 0;

// Windows returns the same number for the same text throughout a session, so sender and dialog
// procedure agree without storing it.
UINT BarMessage() { return RegisterWindowMessageA("Scan:Bar:Message"); }

}  // namespace

const PlugInKitSystem &PlugInKitDefaultSystem() { return kSystem; }

// Returns zero-filled memory, or null on failure. Release it with PlugInFree, which finds the
// block's handle again from the pointer.
extern "C" void *QSPLUGINCALL PlugInAlloc(QSUns32 size) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
  return block ? GlobalLock(block) : nullptr;
}

extern "C" void QSPLUGINCALL PlugInFree(void *pointer) {
  if (!pointer) return;
  HGLOBAL block = GlobalHandle(pointer);
  if (!block) return;
  GlobalUnlock(block);
  GlobalFree(block);
}

void PlugInDrawFrame(HDC dc, int left, int top, int right, int bottom) {
  DcPainter painter(dc);
  PlugInPaintFrame(painter, left, top, right, bottom);
}

void PlugInDrawProgress(HDC dc, int left, int top, int right, int bottom, int percent) {
  DcPainter painter(dc);
  PlugInPaintProgress(painter, left, top, right, bottom, percent);
}

void PlugInCenterWindow(HWND window) {
  RECT own, parent;
  int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  if (!GetWindowRect(window, &own)) return;
  HWND owner = GetParent(window);
  // Without a usable owner rectangle the window is centred on the whole primary screen.
  if (!owner || !GetWindowRect(owner, &parent)) parent = {0, 0, screenWidth, screenHeight};
  int x = 0, y = 0;
  PlugInCenterPosition({parent.left, parent.top, parent.right, parent.bottom}, own.right - own.left,
                       own.bottom - own.top, screenWidth, screenHeight, &x, &y);
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void PlugInShowStatus(QSInt16 show, QSInt16 percent, QSInt32 templateId, HWND parent, HINSTANCE instance,
                      const char *caption) {
  if (show) {
    // Only the first call with a template creates the dialog; later calls reuse it and ignore the
    // caption. WM_INITDIALOG arrives before gStatus is assigned, so StatusDlgProc works from its
    // own dialog argument.
    if (!gStatus && templateId != 0)
      gStatus = CreateDialogParamA(instance, MAKEINTRESOURCEA(templateId), parent, StatusDlgProc,
                                   reinterpret_cast<LPARAM>(caption));
    // A negative percentage leaves the bar as it is.
    if (gStatus && percent >= 0) SendMessageA(gStatus, BarMessage(), static_cast<WPARAM>(percent), 0);
    return;
  }
  if (!gStatus) return;
  // The owner is activated while the dialog still exists; otherwise Windows could activate another
  // program's window when the dialog goes.
  if (HWND owner = GetParent(gStatus)) {
    BringWindowToTop(owner);
    SetForegroundWindow(owner);
    SetActiveWindow(owner);
  }
  ShowWindow(gStatus, SW_HIDE);
  DestroyWindow(gStatus);
  gStatus = nullptr;
}

extern "C" INT_PTR CALLBACK StatusDlgProc(HWND dialog, UINT message, WPARAM first, LPARAM second) {
  constexpr int kBar = 1014;
  if (message == WM_INITDIALOG) {
    gPercent = 0;
    BarMessage();
    if (second) SetWindowTextA(dialog, reinterpret_cast<const char *>(second));
    PlugInCenterWindow(dialog);
    return TRUE;
  }
  // Registration returns 0 on failure, and 0 is also WM_NULL; the second test keeps that message
  // from being taken for progress.
  if (message == BarMessage() && message != 0) {
    gPercent = static_cast<int>(first);
    if (HWND bar = GetDlgItem(dialog, kBar)) {
      InvalidateRect(bar, nullptr, FALSE);
      // Paints at once without waiting for the message queue, so the bar moves even while the
      // caller is busy working.
      UpdateWindow(bar);
    }
    return TRUE;
  }
  if (message == WM_DRAWITEM && first == kBar) {
    auto *item = reinterpret_cast<DRAWITEMSTRUCT *>(second);
    PlugInDrawProgress(item->hDC, item->rcItem.left, item->rcItem.top, item->rcItem.right, item->rcItem.bottom,
                       gPercent);
    return TRUE;
  }
  return FALSE;
}

namespace {

HFONT gAboutFont = nullptr;

// Swaps the two views of the About box in place: 1101 to 1104 with button 1105, or 1107 to 1119
// with button 1106. Ids the template lacks are skipped.
void ShowView(HWND dialog, bool credits) {
  for (int id = 1101; id <= 1104; ++id)
    if (HWND line = GetDlgItem(dialog, id)) ShowWindow(line, credits ? SW_HIDE : SW_SHOW);
  for (int id = 1107; id <= 1119; ++id)
    if (HWND line = GetDlgItem(dialog, id)) ShowWindow(line, credits ? SW_SHOW : SW_HIDE);
  if (HWND button = GetDlgItem(dialog, 1105)) ShowWindow(button, credits ? SW_HIDE : SW_SHOW);
  if (HWND button = GetDlgItem(dialog, 1106)) ShowWindow(button, credits ? SW_SHOW : SW_HIDE);
  // The button just pressed is now hidden, so the focus must move to a control that is still
  // visible.
  if (HWND ok = GetDlgItem(dialog, IDOK)) SetFocus(ok);
}

}  // namespace

void PlugInShowAbout() {
  // Yields null when the viewer table is absent, and the begin and end calls around the box are
  // then skipped.
  auto modal = [](QSInt32 sel) { return gPlugInView ? reinterpret_cast<void *>(gPlugInView[sel]) : nullptr; };
  if (void *begin = modal(QVAppBeginModalSEL)) reinterpret_cast<void (*)(void *)>(begin)(nullptr);
  DialogBoxParamA(static_cast<HINSTANCE>(gPlugInModule), MAKEINTRESOURCEA(PlugInLocalDialogId(1100)),
                  static_cast<HWND>(gPlugInMainWindow), PlugInAboutDlgProc, 0);
  if (void *end = modal(QVAppEndModalSEL)) reinterpret_cast<void (*)()>(end)();
}

INT_PTR CALLBACK PlugInAboutDlgProc(HWND dialog, UINT message, WPARAM first, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      LOGFONTA face = {};
      if (GetObjectA(GetStockObject(ANSI_VAR_FONT), sizeof face, &face)) {
        // Only the weight changes, so the headings match the stock font in face and size.
        face.lfWeight = FW_BOLD;
        gAboutFont = CreateFontIndirectA(&face);
      }
      for (int id : {1101, 1107})
        if (HWND heading = GetDlgItem(dialog, id); heading && gAboutFont)
          SendMessageA(heading, WM_SETFONT, reinterpret_cast<WPARAM>(gAboutFont), FALSE);
      ShowView(dialog, false);
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      // The high word is the notification code, which is 0 for a button click.
      if (HIWORD(first) != 0) return FALSE;
      switch (LOWORD(first)) {
        case IDOK: EndDialog(dialog, IDOK); return TRUE;
        case IDCANCEL: return TRUE;  // only OK closes the box
        case 1105: ShowView(dialog, true); return TRUE;
        case 1106: ShowView(dialog, false); return TRUE;
      }
      return FALSE;
    // Marked as handled, so the default dialog handling does not run.
    case WM_CLOSE: return TRUE;
    case WM_DESTROY:
      if (gAboutFont) DeleteObject(gAboutFont);
      gAboutFont = nullptr;
      return FALSE;
  }
  return FALSE;
}
