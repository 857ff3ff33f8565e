// The platform tables as the Windows shell fills them so far, and their
// registration. Entries whose Windows side is not built yet stay empty (the
// core then does what each entry's "empty" says); the named records are
// registered with their names so that the order of registration holds.
#include <cstring>

#include "qs_atom.h"
#include "qs_error.h"
#include "qs_text.h"
#include "qv_platform.h"
#include "shell_app.h"
#include "shell_plat_utils.h"
#include "shell_ports.h"
#include "shell_win_table.h"
#include "shell_windows.h"

namespace {

constexpr int kProgramIcon = 3;
constexpr UINT kStrLanguageCode = 27;
constexpr UINT kUIStringBase = 13250;

struct SystemClass {
  const char *name;
  WNDPROC procedure;
};
const SystemClass kSystemClasses[4] = {{"QVL_QVView", WinViewProc},
                                       {"QVL_QVWindow", WinWindowProc},
                                       {"QVL_QVTextEdit", WinTextEditHostProc},
                                       {"QVL_QVScrollBar", WinScrollBarHostProc}};

HWND MainWindow() {
  CViewerApp *app = ShellGetApp();
  return app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
}

void CopyLanguageString(UINT id, char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  CViewerApp *app = ShellGetApp();
  if (app && app->languageModule) LoadStringA(app->languageModule, id, buffer, size);
  buffer[size - 1] = 0;
}

/* ---- QVShellProcs ---- */

QSInt32 QSCALL QuitApplication() {
  CViewerApp *app = ShellGetApp();
  return app ? app->RequestQuit() : 0;
}

QSBool QSCALL IsBusy() {
  CViewerApp *app = ShellGetApp();
  return app && !app->modelessWindowsEnabled ? 1 : 0;
}

QSAtom QSCALL GetAppNameAtom() {
  CViewerApp *app = ShellGetApp();
  QSAtom atom = (QSAtom)QSAtom_null;
  if (app) (void)QSTry([&] { atom = QSAtomFromString(app->m_appName.c_str()); });
  return atom;
}

void QSCALL GetLanguageCode(char *buffer, QSInt32 size) { CopyLanguageString(kStrLanguageCode, buffer, size); }

void QSCALL BeginModal(QVWindow) {
  if (CViewerApp *app = ShellGetApp()) app->EnableModelessWindows(FALSE);
  if (HWND main = MainWindow()) EnableWindow(main, FALSE);
}

void QSCALL EndModal() {
  if (HWND main = MainWindow()) EnableWindow(main, TRUE);
  if (CViewerApp *app = ShellGetApp()) app->EnableModelessWindows(TRUE);
}

void QSCALL CascadeWindows(QSInt32) {
  if (auto *frame = dynamic_cast<CFwMdiFrameWnd *>(ShellGetApp() ? ShellGetApp()->m_pMainWnd : nullptr))
    frame->MDICascade();
}

void QSCALL TileWindows(QSBool horizontal) {
  if (auto *frame = dynamic_cast<CFwMdiFrameWnd *>(ShellGetApp() ? ShellGetApp()->m_pMainWnd : nullptr))
    frame->MDITile(horizontal ? MDITILE_HORIZONTAL : MDITILE_VERTICAL);
}

QSBool QSCALL RestoreMainWindow() {
  HWND main = MainWindow();
  if (!main) return 0;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(main, &placement);
  ShowWindow(main, placement.showCmd == SW_SHOWMINIMIZED ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(main);
  return 1;
}

/* ---- QVSysProcs ---- */

QSUns16 QSCALL GetModifiers() {
  QSUns16 word = 0;
  if (GetAsyncKeyState(VK_CONTROL) & 0x8000) word |= 10;
  if (GetAsyncKeyState(VK_SHIFT) & 0x8000) word |= 1;
  if (GetAsyncKeyState(VK_MENU) & 0x8000) word |= 4;
  if (GetAsyncKeyState(VK_SPACE) & 0x8000) word |= 16;
  if (GetAsyncKeyState(VK_CAPITAL) & 0x8000) word |= 32;
  return word;
}

QSBool QSCALL MouseStillDown() {
  const int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  return (GetAsyncKeyState(button) & 0x8000) ? 1 : 0;
}

void QSCALL Beep(QSInt32) { MessageBeep(0); }

void QSCALL SetCursorProc(QVCursor cursor) {
  ::SetCursor(cursor ? static_cast<HCURSOR>(cursor) : LoadCursorA(nullptr, IDC_ARROW));
}

QVCursor QSCALL GetCursorProc() { return ::GetCursor(); }

void QSCALL GetUIString(QSInt32 number, char *buffer, QSInt32 size) {
  if (number < 0 || number > 65535 - static_cast<QSInt32>(kUIStringBase)) {
    if (buffer && size > 0) buffer[0] = 0;
    return;
  }
  CopyLanguageString(kUIStringBase + static_cast<UINT>(number), buffer, size);
}

void QSCALL GetAppTitle(char *buffer, QSInt32 size) {
  CViewerApp *app = ShellGetApp();
  if (buffer && size > 0) QSStrLCopy(buffer, app ? app->m_appName.c_str() : "", size);
}

QSInt32 QSCALL GetSystemMetric(QSInt32 kind) { return kind == 0 ? GetSystemMetrics(SM_CYHSCROLL) : 0; }

/* ---- QVAlertProcs ---- */

QSInt16 QSCALL AlertBox(QVDoc, QSInt16 icon, const char *message, const char *button1, const char *button2,
                        const char *button3, QSBool beep) {
  static const UINT kIcons[4] = {0, MB_ICONHAND, MB_ICONEXCLAMATION, MB_ICONINFORMATION};
  const int buttons = button1 ? (button2 ? (button3 ? 3 : 2) : 1) : 1;
  UINT type = buttons == 3 ? MB_YESNOCANCEL : buttons == 2 ? MB_OKCANCEL : MB_OK;
  if (icon >= 0 && icon <= 3) type |= kIcons[icon];
  if (beep) MessageBeep(type & MB_ICONMASK);
  CViewerApp *app = ShellGetApp();
  int answer = MessageBoxA(MainWindow(), message ? message : "", app ? app->m_appName.c_str() : "", type);
  switch (answer) {
    case IDOK:
    case IDYES: return 1;
    case IDNO: return 2;
    case IDCANCEL: return static_cast<QSInt16>(buttons == 3 ? 3 : 2);
    default: return 0;
  }
}

/* ---- The "Win" table's procedures ---- */

void QSCALL WinAddModelessWindow(HWND window) {
  if (CViewerApp *app = ShellGetApp()) app->AddModelessWindow(window);
}
void QSCALL WinRemoveModelessWindow(HWND window) {
  if (CViewerApp *app = ShellGetApp()) app->RemoveModelessWindow(window);
}
QSInt32 QSCALL WinEnableIdleTimer(QSInt32 on) {
  CViewerApp *app = ShellGetApp();
  return app ? app->EnableIdleTimer(on) : 0;
}
// (The dialog-parent rules come with the shell's utilities; until then
// the main window.)
HWND QSCALL WinGetDialogParent(QVDoc) { return MainWindow(); }

const WinTableProcs kWinProcs = {
    reinterpret_cast<void *>(WinAddModelessWindow), reinterpret_cast<void *>(WinRemoveModelessWindow),
    reinterpret_cast<void *>(WinEnableIdleTimer), reinterpret_cast<void *>(WinGetDialogParent),
    reinterpret_cast<void *>(WinGetAppPalette)};

/* ---- Tables registered by the platform registration ---- */

template <class T>
T Sized() {
  T table{};
  table.size = sizeof table;
  return table;
}

template <class T>
T Named(const char *name) {
  T table = Sized<T>();
  table.name = name;
  return table;
}

// Each stays empty until its Windows side exists.
const QVMenuProcs kMenuProcs = Sized<QVMenuProcs>();
const QVToolBarProcs kToolBarProcs = Sized<QVToolBarProcs>();
const QVDialogProcs kDialogProcs = Sized<QVDialogProcs>();
const QVPortProcs &kPortProcs = gWinPortProcs;
const QVRegionProcs &kRegionProcs = gWinRegionProcs;
const QVOffscreenProcs kOffscreenProcs = Sized<QVOffscreenProcs>();
const QVSecurityDialogProcs kSecurityProcs = Sized<QVSecurityDialogProcs>();
const QVPageViewPlatProcs &kPageViewProcs = gWinPageViewProcs;
const QVTextCopyFormats kTextCopyFormats = {0, nullptr};
const QVViewPlatProcs &kDefaultViewKind = gWinDefaultViewKind;
const QVViewPlatProcs &kTextEditViewKind = gWinTextEditViewKind;
const QVViewPlatProcs &kScrollBarViewKind = gWinScrollBarViewKind;
const QVWindowClassProcs &kDefaultWindowClass = gWinDefaultWindowClass;
const QVWindowClassProcs &kExternalWindowClass = gWinExternalWindowClass;
// (The document frame's class comes with the document frames.)
const QVWindowClassProcs kDocWindowClass = Named<QVWindowClassProcs>("QVDocWindow");

QVShellProcs MakeShellProcs() {
  QVShellProcs procs = Sized<QVShellProcs>();
  procs.QuitApplication = QuitApplication;
  procs.IsBusy = IsBusy;
  procs.GetAppNameAtom = GetAppNameAtom;
  procs.GetLanguageCode = GetLanguageCode;
  procs.BeginModal = BeginModal;
  procs.EndModal = EndModal;
  procs.CascadeWindows = CascadeWindows;
  procs.TileWindows = TileWindows;
  procs.RestoreMainWindow = RestoreMainWindow;
  return procs;
}

QVSysProcs MakeSysProcs() {
  QVSysProcs procs = Sized<QVSysProcs>();
  procs.GetModifiers = GetModifiers;
  procs.MouseStillDown = MouseStillDown;
  procs.Beep = Beep;
  procs.SetCursor = SetCursorProc;
  procs.GetCursor = GetCursorProc;
  procs.GetUIString = GetUIString;
  procs.GetAppTitle = GetAppTitle;
  procs.GetSystemMetric = GetSystemMetric;
  return procs;
}

QVAlertProcs MakeAlertProcs() {
  QVAlertProcs procs = Sized<QVAlertProcs>();
  procs.AlertBox = AlertBox;
  return procs;
}

}  // namespace

extern const QVShellProcs gShellProcs = MakeShellProcs();
extern const QVSysProcs gSysProcs = MakeSysProcs();
extern const QVAlertProcs gAlertProcs = MakeAlertProcs();

bool ShellRegisterWindowClasses() {
  HINSTANCE program = GetModuleHandleA(nullptr);
  for (const SystemClass &c : kSystemClasses) {
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = c.procedure;
    wc.hInstance = program;
    wc.hIcon = LoadIconA(program, MAKEINTRESOURCEA(kProgramIcon));
    wc.hCursor = std::strcmp(c.name, "QVL_QVScrollBar") == 0 ? LoadCursorA(nullptr, IDC_ARROW) : nullptr;
    wc.lpszClassName = c.name;
    if (!RegisterClassA(&wc)) return false;
  }
  return true;
}

void ShellUnregisterWindowClasses() {
  for (const SystemClass &c : kSystemClasses) UnregisterClassA(c.name, GetModuleHandleA(nullptr));
}

void QSCALL ShellRegisterPlatform(void) {
  if (!ShellRegisterWindowClasses()) return;
  QVMenuSetPlatformProcs(&kMenuProcs);
  QVToolBarSetPlatProcs(&kToolBarProcs);
  QVDialogSetPlatProcs(&kDialogProcs);
  QVPortSetPlatProcs(&kPortProcs);
  QVViewRegisterPlatKind(&kDefaultViewKind);
  // (The document-window types "default" and "EXTERNAL" come with the
  // windows: until then the core's own types serve.)
  QVRegionSetPlatProcs(&kRegionProcs);
  QVWindowRegisterPlatClass(&kDefaultWindowClass);
  QVWindowRegisterPlatClass(&kExternalWindowClass);
  QVWindowRegisterPlatClass(&kDocWindowClass);
  QVViewRegisterClass(&gWinTextEditViewClass);
  QVViewRegisterPlatKind(&kTextEditViewKind);
  QVAppSetTextCopyFormats(&kTextCopyFormats);
  QVOffscreenSetPlatProcs(&kOffscreenProcs);
  QVSecuritySetDialogProcs(&kSecurityProcs);
  QVPageViewSetPlatProcs(&kPageViewProcs);
  QVViewRegisterClass(&gWinScrollBarViewClass);
  QVViewRegisterPlatKind(&kScrollBarViewKind);
  // (The interface font's character set goes to the document layer once
  // it takes one.)
}

void ShellSetWinTableProcs() { WinTableSetProcs(&kWinProcs); }

void QSCALL ShellPostInit(void) {
  // (The "QuilOle" server, the document-close replacement and the Save
  // commands come with their layers.)
  ShellSetWinTableProcs();
  WinTableRegister();
}
