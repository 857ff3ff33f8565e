// The platform tables as the Windows shell fills them so far, and their
// registration (the shell and system tables live in shell_procs_win.cpp
// and sys_procs_win.cpp). Entries whose Windows side is not built yet stay empty (the
// core then does what each entry's "empty" says); the named records are
// registered with their names so that the order of registration holds.
#include <cstring>

#include "pd_model.h"
#include "print_win.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_text.h"
#include "qv_alert.h"
#include "qv_ole.h"
#include "qv_platform.h"
#include "shell_app.h"
#include "shell_doc_frames.h"
#include "shell_clipboard.h"
#include "shell_menus.h"
#include "shell_offscreen.h"
#include "shell_dialogs.h"
#include "shell_plat_utils.h"
#include "shell_print.h"
#include "shell_ports.h"
#include "shell_procs_win.h"
#include "shell_toolbar.h"
#include "shell_win_table.h"
#include "shell_windows.h"

namespace {

constexpr int kProgramIcon = 3;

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

// Each stays empty until its Windows side exists.
const QVMenuProcs &kMenuProcs = gWinMenuProcs;
const QVToolBarProcs &kToolBarProcs = gWinToolBarProcs;
// The print job's messages are shown by number.
void PrintMessage(QSInt32 number, QSInt32 error, void *) {
  if (number)
    PlatMessageBoxById((UINT)number, nullptr, MB_OK | MB_ICONEXCLAMATION);
  else
    QVAlertForErrorCode(0, error);
}
const QVDialogProcs &kDialogProcs = gShellDialogProcs;
const QVPortProcs &kPortProcs = gWinPortProcs;
const QVRegionProcs &kRegionProcs = gWinRegionProcs;
const QVOffscreenProcs &kOffscreenProcs = gWinOffscreenProcs;
const QVSecurityDialogProcs &kSecurityProcs = gShellSecurityDialogProcs;
const QVTextCopyFormats &kTextCopyFormats = gWinTextCopyFormats;
const QVViewPlatProcs &kDefaultViewKind = gWinDefaultViewKind;
const QVViewPlatProcs &kTextEditViewKind = gWinTextEditViewKind;
const QVViewPlatProcs &kScrollBarViewKind = gWinScrollBarViewKind;
const QVWindowClassProcs &kDefaultWindowClass = gWinDefaultWindowClass;
const QVWindowClassProcs &kExternalWindowClass = gWinExternalWindowClass;
const QVWindowClassProcs &kDocWindowClass = gWinDocWindowClass;

QVAlertProcs MakeAlertProcs() {
  QVAlertProcs procs = Sized<QVAlertProcs>();
  procs.AlertBox = AlertBox;
  return procs;
}

}  // namespace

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
  PrintSetMessageProc(PrintMessage, nullptr);
  PrintSetSettingReader(
      [](const char *key, QSInt32 value, void *) -> QSInt32 {
        CViewerApp *app = ShellGetApp();
        return app ? (QSInt32)app->GetProfileLong("OrvaneViewer", key, value) : value;
      },
      nullptr);
  PrintInstallViewerProcs();
  ShellInstallPrintUI();
  QVPortSetPlatProcs(&kPortProcs);
  QVTransSetContextProcs(&gWinTransContextProcs);
  QVViewRegisterPlatKind(&kDefaultViewKind);
  ShellRegisterDocWindowTypes();
  QVRegionSetPlatProcs(&kRegionProcs);
  QVWindowRegisterPlatClass(&kDefaultWindowClass);
  QVWindowRegisterPlatClass(&kExternalWindowClass);
  QVWindowRegisterPlatClass(&kDocWindowClass);
  QVViewRegisterClass(&gWinTextEditViewClass);
  QVViewRegisterPlatKind(&kTextEditViewKind);
  QVAppSetTextCopyFormats(&kTextCopyFormats);
  QVOffscreenSetPlatProcs(&kOffscreenProcs);
  QVSecuritySetDialogProcs(&kSecurityProcs);
  // The page views' procedures with the text copy of the clipboard.
  static const QVPageViewPlatProcs pageViewProcs = [] {
    QVPageViewPlatProcs procs = gWinPageViewProcs;
    procs.CopyTextSelection = ShellCopyTextSelection;
    return procs;
  }();
  QVPageViewSetPlatProcs(&pageViewProcs);
  QVViewRegisterClass(&gWinScrollBarViewClass);
  QVViewRegisterPlatKind(&kScrollBarViewKind);
  const QVUIFontInfo &font = ShellGetUIFontRecord();
  bool multiByte = false;
  for (uint8_t b : font.leadBytes) multiByte = multiByte || b;
  PDSetHostCharSet(font.charSet, multiByte ? font.leadBytes : nullptr);
}

void ShellSetWinTableProcs() { WinTableSetProcs(&kWinProcs); }

void QSCALL ShellPostInit(void) {
  ShellStartFontSystem();
  // (The Save commands come with their layer.)
  if (CViewerApp *app = ShellGetApp()) QVOleBindUserControl(&app->userControl);
  QVOleRegisterTable();
  ShellSetWinTableProcs();
  WinTableRegister();
  // Before any plug-in loads, so that their replacements chain to it.
  (void)ShellReplaceDocClose();
}
