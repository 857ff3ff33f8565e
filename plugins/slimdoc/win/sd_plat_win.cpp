// The batch's platform on Windows: folders through the find calls, the
// folder chooser on the system's open dialog with its own template and
// hook, the modeless progress dialog with its bar, and the about box.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <cstring>

#include "sd_batch.h"
#include "sd_plat.h"

const char kSDPathSeparator = '\\';

namespace {

constexpr int kIdChooser = 1001, kIdProgress = 1002, kIdAbout = 1000;
constexpr int kSubFolders = 507, kThumbs = 1005, kCreate = 503, kDelete = 506, kFolders = 1121, kDrives = 1137;
constexpr int kText = 1192, kBarPlace = 505, kStop = IDCANCEL;
// Controls of the system's dialog that the chooser does not show.
constexpr int kHidden[] = {1090, 1152, 1120, 1089, 1136, 1038, 1040};

HINSTANCE Module() { return static_cast<HINSTANCE>(gSDModule); }

struct Chooser {
  bool listActive = false;
  bool chosen = false;
  char folder[MAX_PATH] = "";
  bool subFolders = true;
  QSInt32 thumbs = SDThumbsLeave;
} gChooser;

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

UINT_PTR CALLBACK ChooserHook(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      gChooser.listActive = false;
      for (int id : kHidden) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
      CheckDlgButton(dialog, kSubFolders, BST_CHECKED);
      CheckDlgButton(dialog, kThumbs, BST_UNCHECKED);
      EnableWindow(GetDlgItem(dialog, kCreate), FALSE);
      EnableWindow(GetDlgItem(dialog, kDelete), FALSE);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == kThumbs && code == BN_CLICKED) {
        const bool on = Checked(dialog, kThumbs);
        CheckDlgButton(dialog, kCreate, on ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dialog, kDelete, BST_UNCHECKED);
        EnableWindow(GetDlgItem(dialog, kCreate), on);
        EnableWindow(GetDlgItem(dialog, kDelete), on);
      } else if (id == kFolders && code == LBN_SETFOCUS) {
        gChooser.listActive = true;
      } else if (id == kFolders && code == LBN_KILLFOCUS) {
        gChooser.listActive = false;
      } else if (id == kDrives && code == CBN_DROPDOWN) {
        gChooser.listActive = true;
      } else if (id == kDrives && code == CBN_CLOSEUP) {
        gChooser.listActive = false;
      } else if (id == IDOK && !gChooser.listActive) {
        // The dialog keeps the current folder where the user moved to.
        GetCurrentDirectoryA(MAX_PATH, gChooser.folder);
        gChooser.subFolders = Checked(dialog, kSubFolders);
        gChooser.thumbs = SDThumbsLeave;
        if (Checked(dialog, kThumbs)) {
          if (Checked(dialog, kCreate)) gChooser.thumbs = SDThumbsCreate;
          if (Checked(dialog, kDelete)) gChooser.thumbs = SDThumbsDelete;
        }
        gChooser.chosen = true;
        EndDialog(dialog, 1);
        return TRUE;
      }
      return FALSE;
    }
    default: return FALSE;
  }
}

struct Progress {
  HWND dialog = nullptr;
  HWND bar = nullptr;
  HFONT font = nullptr;
  bool stoppedOrHidden = true;
  void (*stop)() = nullptr;
} gProgress;

INT_PTR CALLBACK ProgressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      HDC dc = GetDC(dialog);
      const int height = -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72);
      ReleaseDC(dialog, dc);
      gProgress.font = CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                   CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial");
      if (gProgress.font) SendDlgItemMessageA(dialog, kText, WM_SETFONT, (WPARAM)gProgress.font, FALSE);
      RECT r;
      GetWindowRect(GetDlgItem(dialog, kBarPlace), &r);
      MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
      gProgress.bar = CreateWindowExA(0, "msctls_progress32", "", WS_CHILD | WS_VISIBLE, r.left, r.top,
                                      r.right - r.left, r.bottom - r.top, dialog, nullptr, Module(), nullptr);
      RECT d, w;
      GetWindowRect(GetDesktopWindow(), &d);
      GetWindowRect(dialog, &w);
      SetWindowPos(dialog, nullptr, (d.right - d.left - (w.right - w.left)) / 2,
                   (d.bottom - d.top - (w.bottom - w.top)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kStop) {
        SDProgressPressStop();
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      if (gProgress.bar) DestroyWindow(gProgress.bar);
      gProgress.bar = nullptr;
      if (gProgress.font) DeleteObject(gProgress.font);
      gProgress.font = nullptr;
      return FALSE;
    default: return FALSE;
  }
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, 1);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

bool SDPlatLoadString(int id, std::string &text) {
  char buffer[1025] = "";
  const int n = LoadStringA(Module(), (UINT)id, buffer, sizeof buffer);
  if (n <= 0) return false;
  text.assign(buffer, (size_t)n);
  return true;
}

bool SDPlatHasDialog(int id) { return FindResourceA(Module(), MAKEINTRESOURCEA(id), (LPCSTR)RT_DIALOG) != nullptr; }

bool SDReadSetting(const char *name, std::string &value) {
  // Each level of the plug-in's key is made when missing.
  HKEY key = HKEY_CURRENT_USER;
  for (const char *level : {"Software", "Orvane", "Quillon", "Optimizer", "1.0", "General"}) {
    HKEY next = nullptr;
    const LONG made = RegCreateKeyA(key, level, &next);
    if (key != HKEY_CURRENT_USER) RegCloseKey(key);
    if (made != ERROR_SUCCESS) return false;
    key = next;
  }
  char buffer[257] = "";
  LONG size = 256;
  const LONG read = RegQueryValueA(key, name, buffer, &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS) return false;
  buffer[256] = 0;
  value = buffer;
  return true;
}

bool SDPathIsFolder(const std::string &path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool SDListFolder(const std::string &path, std::vector<std::string> &names) {
  names.clear();
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((path + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  do {
    if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0)
      names.push_back(found.cFileName);
  } while (FindNextFileA(h, &found));
  FindClose(h);
  return true;
}

std::string SDCurrentFolder() {
  char buffer[MAX_PATH] = "";
  return GetCurrentDirectoryA(MAX_PATH, buffer) ? buffer : "";
}

bool SDChooseFolder(void *owner, const std::string &initial, std::string &folder, bool &subFolders, QSInt32 &thumbs) {
  gChooser = Chooser{};
  char result[MAX_PATH] = "";
  char start[MAX_PATH] = "";
  lstrcpynA(start, initial.c_str(), MAX_PATH);
  OPENFILENAMEA ofn{};
  ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;  // the first form of the record: 76 bytes on 32-bit Windows
  ofn.hwndOwner = static_cast<HWND>(owner);
  ofn.hInstance = Module();
  ofn.lpstrFile = result;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = start[0] ? start : nullptr;
  ofn.lpstrTitle = "Select Folder To Optimize";
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_HIDEREADONLY;
  ofn.lpTemplateName = MAKEINTRESOURCEA(SDDialogId(kIdChooser));
  ofn.lpfnHook = ChooserHook;
  GetOpenFileNameA(&ofn);
  if (!gChooser.chosen) return false;
  folder = gChooser.folder;
  subFolders = gChooser.subFolders;
  thumbs = gChooser.thumbs;
  return true;
}

bool SDProgressMake(void *owner, void (*stop)()) {
  gProgress.stop = stop;
  if (gProgress.dialog) return true;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
  gProgress.dialog = CreateDialogParamA(Module(), MAKEINTRESOURCEA(SDDialogId(kIdProgress)), static_cast<HWND>(owner),
                                        ProgressProc, 0);
  return gProgress.dialog != nullptr;
}

void SDProgressShow(bool show) {
  if (!gProgress.dialog) return;
  gProgress.stoppedOrHidden = !show;
  ShowWindow(gProgress.dialog, show ? SW_SHOW : SW_HIDE);
}

void SDProgressText(const std::string &text) {
  if (gProgress.dialog && !gProgress.stoppedOrHidden) SetDlgItemTextA(gProgress.dialog, kText, text.c_str());
}

void SDProgressBar(QSInt32 duration, QSInt32 value, bool repaint) {
  if (!gProgress.bar || gProgress.stoppedOrHidden) return;
  SendMessageA(gProgress.bar, PBM_SETRANGE32, 0, duration);
  SendMessageA(gProgress.bar, PBM_SETPOS, value, 0);
  if (repaint) UpdateWindow(gProgress.bar);
}

void SDProgressDestroy() {
  if (gProgress.dialog) DestroyWindow(gProgress.dialog);
  gProgress = Progress{};
}

bool SDProgressIgnoresUpdates() { return !gProgress.dialog || gProgress.stoppedOrHidden; }

void SDProgressPressStop() {
  if (gProgress.dialog) {
    gProgress.stoppedOrHidden = true;
    SetDlgItemTextA(gProgress.dialog, kText, SDString(22));
    if (gProgress.bar) {
      SendMessageA(gProgress.bar, PBM_SETRANGE32, 0, 100);
      SendMessageA(gProgress.bar, PBM_SETPOS, 0, 0);
      UpdateWindow(gProgress.bar);
    }
  }
  if (gProgress.stop) gProgress.stop();
}

std::string SDProgressCurrentText() {
  char text[1025] = "";
  if (gProgress.dialog) GetDlgItemTextA(gProgress.dialog, kText, text, sizeof text);
  return text;
}

void SDShowAbout() {
  HWND focus = GetFocus();
  DialogBoxParamA(Module(), MAKEINTRESOURCEA(SDDialogId(kIdAbout)), static_cast<HWND>(gSDMainWindow), AboutProc, 0);
  if (focus) SetFocus(focus);
}
