// The acquisition server's test window: the scan dialogs run in
// tovikhost32 with its own names and strings, errors in a plain message
// box, an end of scan that builds nothing, and the Name and Path fields
// with the output-directory picker.
#include "scan_win.h"

#include <commdlg.h>

#include <cstdio>
#include <cstring>

namespace {

struct Tester {
  bool on = false;
  HINSTANCE instance = nullptr;
  bool listBusy = false;
} gTester;

void Log(const char *text) { PLUGIN_LOG(text, 1); }

}  // namespace

void ScanUseTester(HINSTANCE instance) {
  gTester.on = instance != nullptr;
  gTester.instance = instance;
}

bool ScanTester() { return gTester.on; }
HINSTANCE ScanTesterInstance() { return gTester.instance; }

bool TesterLoadString(QSInt32 id, char *buffer, int size) {
  if (!buffer || size <= 0) return false;
  buffer[0] = 0;
  return LoadStringA(gTester.instance, static_cast<UINT>(id), buffer, size) > 0;
}

void TesterErrorBox(QSUns16 status, const char *text) {
  char message[256] = "";
  if (text && *text)
    std::snprintf(message, sizeof message, "%s", text);
  else if (!TesterLoadString(status, message, sizeof message))
    TesterLoadString(999, message, sizeof message);
  MessageBoxA(nullptr, message, "Tovik", MB_OK);
}

QSUns16 TesterModuleLanguage() {
  char code[11] = "";
  GetProfileStringA("intl", "sLanguage", "enu", code, sizeof code);
  if (_stricmp(code, "deu") == 0) return 3;
  if (_stricmp(code, "fra") == 0) return 1;
  if (_stricmp(code, "esp") == 0 || _stricmp(code, "esn") == 0) return 2;
  return 0;
}

void TesterFinished(HWND dialog, bool, const char *, bool) {
  Log("Finished");
  EnableWindow(dialog, TRUE);
  ShowWindow(dialog, SW_SHOW);
  Log("Finished");
}

namespace {

// A platform version 4 or later, or 3.95 or later of the non-NT line.
bool NewShell() {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&v)) return false;
#pragma GCC diagnostic pop
  if (v.dwMajorVersion >= 4) return true;
  return v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && v.dwMajorVersion == 3 && v.dwMinorVersion >= 95;
}

char gFile[500], gTitle[500];

}  // namespace

const char *TesterBrowse(HWND dialog, const char *initialDirectory) {
  static const char kFilter[] = "\0*.*\0";
  gFile[0] = 0;
  gTitle[0] = 0;
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = dialog;
  ofn.hInstance = gTester.instance;
  ofn.lpstrFilter = kFilter;
  ofn.lpstrFile = gFile;
  ofn.nMaxFile = sizeof gFile;
  ofn.lpstrFileTitle = gTitle;
  ofn.nMaxFileTitle = sizeof gTitle;
  ofn.lpstrInitialDir = initialDirectory;
  ofn.lpTemplateName = MAKEINTRESOURCEA(9);
  ofn.lpfnHook = HookProc;
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_SHOWHELP | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_HIDEREADONLY;
  if (NewShell()) ofn.Flags |= OFN_EXPLORER;
  if (GetOpenFileNameA(&ofn)) {
    Log("ScanDlgProc.Browse GetOpenFileName finished");
    return gFile;
  }
  CommDlgExtendedError();
  return nullptr;
}

// The directory picker's hook: OK takes the directory shown, unless the
// directory or drive list is busy (Enter then opens the directory).
extern "C" UINT_PTR CALLBACK HookProc(HWND dialog, UINT message, WPARAM first, LPARAM) {
  constexpr int kDirectories = 1121, kDrives = 1137;
  if (message == WM_INITDIALOG) {
    gTester.listBusy = false;
    HWND parent = GetParent(dialog);
    PlugInCenterWindow(NewShell() && parent ? parent : dialog);
    return TRUE;
  }
  if (message != WM_COMMAND) return 0;
  const int id = LOWORD(first), code = HIWORD(first);
  if (id == kDirectories && (code == LBN_SETFOCUS || code == LBN_KILLFOCUS)) gTester.listBusy = code == LBN_SETFOCUS;
  if (id == kDrives && (code == CBN_DROPDOWN || code == CBN_CLOSEUP)) gTester.listBusy = code == CBN_DROPDOWN;
  if (id == IDOK && !gTester.listBusy) {
    char current[256] = "";
    GetCurrentDirectoryA(sizeof current, current);
    SetCurrentDirectoryA(current);
    GetCurrentDirectoryA(sizeof current, current);
    std::snprintf(gFile, sizeof gFile, "%s", current);
    CharLowerA(gFile);
    EndDialog(dialog, 1);
    return TRUE;
  }
  return 0;
}
