// The batch's platform on Windows: folders through the find calls, the
// folder chooser on the system's open dialog with its own template and
// hook, the modeless progress dialog with its bar, the about box and the
// fonts both use.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <cstring>
#include <new>
#include <utility>

#include "sd_batch.h"
#include "sd_host.h"
#include "sd_plat.h"

// Puts the batch's dialogs, folder access, settings and fonts on Win32 calls. The dialog
// procedures and the plain functions meet in file-wide records: gChooser carries the answers out
// of the modal chooser, while gProgress links the modeless progress dialog to the updates sent
// from outside. Pressing Stop closes that dialog to updates first and then runs the callback given
// to SDProgressMake. SDFontsMake has to run before a dialog opens for it to get the Arial fonts;
// otherwise the controls keep the font they have.
const char kSDPathSeparator = '\\';

namespace {

constexpr int kIdChooser = 1001, kIdProgress = 1002, kIdAbout = 1000;
constexpr int kSubFolders = 507, kThumbs = 1005, kCreate = 503, kDelete = 506, kFolders = 1121, kDrives = 1137;
// Stop carries IDCANCEL, the id that Windows' dialog key handling sends for Esc, so the button and
// the key arrive as the same command.
constexpr int kText = 1192, kBarPlace = 505, kStop = IDCANCEL;
// Controls of the system's dialog that the chooser does not show.
constexpr int kHidden[] = {1090, 1152, 1120, 1089, 1136, 1038, 1040};

// The plug-in's file; the program's own when none was handed over.
HINSTANCE Module() { return gSDModule ? static_cast<HINSTANCE>(gSDModule) : GetModuleHandleA(nullptr); }

// Owns both handles: SDFontsMake creates them and SDFontsFree deletes them. Either may be null
// when its creation failed.
struct Fonts {
  HFONT normal = nullptr;
  HFONT bold = nullptr;
};
Fonts *gFonts = nullptr;

HFONT NormalFont() { return gFonts ? gFonts->normal : nullptr; }
HFONT BoldFont() { return gFonts ? gFonts->bold : nullptr; }

// A null font leaves the control as it is. No redraw is asked for, since the callers run in
// WM_INITDIALOG.
void SetFont(HWND dialog, int id, HFONT font) {
  if (font) SendDlgItemMessageA(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

// Half of the space left over goes on each side: a 400 by 300 dialog on a 1024 by 768 desktop
// lands at 312, 234.
void CenterOnDesktop(HWND dialog) {
  RECT d, w;
  GetWindowRect(GetDesktopWindow(), &d);
  GetWindowRect(dialog, &w);
  SetWindowPos(dialog, nullptr, (d.right - d.left - (w.right - w.left)) / 2,
               (d.bottom - d.top - (w.bottom - w.top)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Reset by SDChooseFolder before the dialog opens, filled by ChooserHook on OK and read back once
// the dialog has ended.
struct Chooser {
  // True while the folder list has the focus or the drive list is dropped down; OK then belongs to
  // the system's dialog, not to the hook.
  bool listActive = false;
  bool chosen = false;
  char folder[MAX_PATH] = "";
  bool subFolders = true;
  QSInt32 thumbs = SDThumbsLeave;
} gChooser;

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Sees messages before the system's dialog does. TRUE from a command keeps it from the dialog's
// own handling, FALSE lets it through.
UINT_PTR CALLBACK ChooserHook(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      gChooser.listActive = false;
      for (int id : kHidden) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
      CheckDlgButton(dialog, kSubFolders, BST_CHECKED);
      CheckDlgButton(dialog, kThumbs, BST_UNCHECKED);
      // Both choices stay disabled until the thumbnails box is ticked.
      EnableWindow(GetDlgItem(dialog, kCreate), FALSE);
      EnableWindow(GetDlgItem(dialog, kDelete), FALSE);
      // Over the middle of the screen, as the plug-in's other dialogs, not
      // at the owner's corner over its menus.
      CenterOnDesktop(dialog);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == kThumbs && code == BN_CLICKED) {
        // Ticking the box enables both choices and preselects Create; unticking it clears and
        // disables both.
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
        // The choices count only with the box ticked. Delete is looked at last, so it would win if
        // both were checked.
        gChooser.thumbs = SDThumbsLeave;
        if (Checked(dialog, kThumbs)) {
          if (Checked(dialog, kCreate)) gChooser.thumbs = SDThumbsCreate;
          if (Checked(dialog, kDelete)) gChooser.thumbs = SDThumbsDelete;
        }
        gChooser.chosen = true;
        // Ending the dialog here and returning TRUE skips the system's own OK handling, which
        // would want a file name.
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
  void *window = nullptr;  // the viewer's window around the dialog
  // Starts true, so text and bar updates are dropped until SDProgressShow(true). Stop and hiding
  // set it again.
  bool stoppedOrHidden = true;
  void (*stop)() = nullptr;
} gProgress;

// Works with the handle it is passed: during WM_INITDIALOG gProgress.dialog is still null, as
// CreateDialogParamA has not yet returned.
INT_PTR CALLBACK ProgressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      // As a viewer window the dialog gets the keyboard's dialog keys
      // (Tab, Enter, Esc) from the viewer's message loop.
      gProgress.window = nullptr;
      // Without the viewer's table the dialog is still made, but no viewer window is put around
      // it.
      if (gSDView)
        QSPlugInTry([&] {
          gProgress.window = SDSlot<void *(QSCALL *)(QSInt32, QSUns32, const void *, void *, void *)>(
              gSDView, QVWindowNewFromPlatformThingSEL)(2, 0, nullptr, SDSelf(), dialog);
        });
      SetFont(dialog, kText, NormalFont());
      RECT r;
      // The template's placeholder control gives the bar its rectangle. GetWindowRect answers in
      // screen coordinates and a child is placed in its parent's client coordinates, so both
      // corners are mapped.
      GetWindowRect(GetDlgItem(dialog, kBarPlace), &r);
      MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
      gProgress.bar = CreateWindowExA(0, "msctls_progress32", "", WS_CHILD | WS_VISIBLE, r.left, r.top,
                                      r.right - r.left, r.bottom - r.top, dialog, nullptr, Module(), nullptr);
      CenterOnDesktop(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kStop) {
        SDProgressPressStop();
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      if (void *window = gProgress.window) {
        // Cleared before the call, so that a destroy message arriving while the viewer takes its
        // window down does not ask for it twice.
        gProgress.window = nullptr;
        QSPlugInTry([&] { SDSlot<void(QSCALL *)(void *)>(gSDView, QVWindowDestroySEL)(window); });
      }
      // A parent gets WM_DESTROY before its children are destroyed, so the bar's handle is still
      // valid here.
      if (gProgress.bar) DestroyWindow(gProgress.bar);
      gProgress.bar = nullptr;
      // Its owner may take it first: it is then made anew when needed.
      if (gProgress.dialog == dialog) gProgress.dialog = nullptr;
      gProgress.stoppedOrHidden = true;
      return FALSE;
    default: return FALSE;
  }
}

constexpr int kAboutVersion = 1251, kAboutNotice = 1252, kAboutLegal = 1253, kAboutCredits = 1022, kAboutLine = 1019,
              kAboutSpare = 1023, kAboutIcon = 1260, kAboutSwitch = 502, kAboutOk = 2;

struct About {
  HICON credits = nullptr;  // icon 121
  HICON legal = nullptr;    // icon 251
} gAbout;

// Loaded without LR_SHARED, so the caller owns the icon and must destroy it; AboutProc does so in
// WM_DESTROY.
HICON LoadIconOf(int id) {
  return static_cast<HICON>(LoadImageA(Module(), MAKEINTRESOURCEA(id), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

// Leaves string 20 on the switch button. That caption is also the record of which view is up:
// AboutProc compares against it.
void ShowLegal(HWND dialog) {
  SetDlgItemTextA(dialog, kAboutLegal, SDAboutLegal().c_str());
  ShowWindow(GetDlgItem(dialog, kAboutLegal), SW_SHOW);
  SendDlgItemMessageA(dialog, kAboutIcon, STM_SETICON, reinterpret_cast<WPARAM>(gAbout.legal), 0);
  SetDlgItemTextA(dialog, kAboutSwitch, SDString(20));
  ShowWindow(GetDlgItem(dialog, kAboutCredits), SW_HIDE);
}

void ShowCredits(HWND dialog) {
  SetDlgItemTextA(dialog, kAboutCredits, SDAboutCredits().c_str());
  ShowWindow(GetDlgItem(dialog, kAboutCredits), SW_SHOW);
  SendDlgItemMessageA(dialog, kAboutIcon, STM_SETICON, reinterpret_cast<WPARAM>(gAbout.credits), 0);
  SetDlgItemTextA(dialog, kAboutSwitch, SDString(19));
  ShowWindow(GetDlgItem(dialog, kAboutLegal), SW_HIDE);
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetFont(dialog, kAboutVersion, BoldFont());
      for (int id : {kAboutNotice, kAboutLegal, kAboutCredits, kAboutLine, kAboutSpare})
        SetFont(dialog, id, NormalFont());
      SetDlgItemTextA(dialog, kAboutVersion, SDString(1));
      SetDlgItemTextA(dialog, kAboutNotice, SDString(3));
      gAbout.credits = LoadIconOf(121);
      gAbout.legal = LoadIconOf(251);
      ShowLegal(dialog);
      CenterOnDesktop(dialog);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kAboutSwitch) {
        char text[64] = "";
        GetDlgItemTextA(dialog, kAboutSwitch, text, sizeof text);
        // String 20 on the button means the legal view is showing, so the credits come next; with
        // other text the legal view returns.
        if (std::strcmp(text, SDString(20)) == 0)
          ShowCredits(dialog);
        else
          ShowLegal(dialog);
        SetDlgItemTextA(dialog, kAboutLine, SDString(2));
        return TRUE;
      }
      // The button's id 2 equals IDCANCEL, so Esc closes the box as well.
      if (LOWORD(wParam) == kAboutOk) {
        EndDialog(dialog, 1);
        return TRUE;
      }
      return FALSE;
    // A click that reaches the dialog itself, not one of its controls, also closes the box.
    case WM_LBUTTONDOWN: EndDialog(dialog, 1); return TRUE;
    case WM_DESTROY:
      for (HICON *icon : {&gAbout.credits, &gAbout.legal}) {
        if (*icon) DestroyIcon(*icon);
        *icon = nullptr;
      }
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

// LoadStringA gives 0 both for a missing string and for an empty one, so both answer false and
// leave the text untouched. At most 1024 characters are taken.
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
  // Walks down one level at a time, closing the parent once its child is open. The predefined root
  // is not closed.
  for (const char *level : {"Software", "Orvane", "Quillon", "Optimizer", "1.0", "General"}) {
    HKEY next = nullptr;
    const LONG made = RegCreateKeyA(key, level, &next);
    if (key != HKEY_CURRENT_USER) RegCloseKey(key);
    if (made != ERROR_SUCCESS) return false;
    key = next;
  }
  char buffer[257] = "";
  // One byte less than the buffer, which leaves room for the terminator set below. Longer data
  // makes the query fail, and the function answers false.
  LONG size = 256;
  // RegQueryValueA reads the default value of the subkey called name, not a value of that name in
  // this key.
  const LONG read = RegQueryValueA(key, name, buffer, &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS) return false;
  buffer[256] = 0;
  value = buffer;
  return true;
}

bool SDPathIsFolder(const std::string &path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  // The failure code has all bits set and would pass the folder test by itself, so it is ruled out
  // first.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Gives files and folders alike, as bare names in the order the system finds them. False means
// that the search could not start.
bool SDListFolder(const std::string &path, std::vector<std::string> &names) {
  names.clear();
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((path + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  do {
    // These two entries would lead a walk through sub-folders back to the same folder or its
    // parent.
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

// The three results are written only after OK; on cancel or failure they keep what the caller put
// in them.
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
  // Without OFN_EXPLORER the hook and template give the old-style dialog, whose folder and drive
  // lists send the notifications that ChooserHook relies on.
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_HIDEREADONLY;
  ofn.lpTemplateName = MAKEINTRESOURCEA(SDDialogId(kIdChooser));
  ofn.lpfnHook = ChooserHook;
  // The return value is not used: the hook ends the dialog itself, and gChooser.chosen tells OK
  // from the rest.
  GetOpenFileNameA(&ofn);
  if (!gChooser.chosen) return false;
  folder = gChooser.folder;
  subFolders = gChooser.subFolders;
  thumbs = gChooser.thumbs;
  return true;
}

// An existing dialog is kept and just gets the new callback; the owner then has no effect.
bool SDProgressMake(void *owner, void (*stop)()) {
  gProgress.stop = stop;
  if (gProgress.dialog) return true;
  // Registers the bar's window class, which must exist before ProgressProc creates the bar during
  // WM_INITDIALOG.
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

// Dropped after Stop, so a late file name cannot replace the text that SDProgressPressStop has put
// up.
void SDProgressText(const std::string &text) {
  if (gProgress.dialog && !gProgress.stoppedOrHidden) SetDlgItemTextA(gProgress.dialog, kText, text.c_str());
}

void SDProgressBar(QSInt32 duration, QSInt32 value, bool repaint) {
  if (!gProgress.bar || gProgress.stoppedOrHidden) return;
  // The range goes first because the position is clamped to it: duration 40 with value 10 fills a
  // quarter.
  SendMessageA(gProgress.bar, PBM_SETRANGE32, 0, duration);
  SendMessageA(gProgress.bar, PBM_SETPOS, value, 0);
  // Paints at once, without waiting for the message loop to get its turn.
  if (repaint) UpdateWindow(gProgress.bar);
}

void SDProgressDestroy() {
  // DestroyWindow runs WM_DESTROY before it returns, and that handler still needs the record, so
  // the record is reset afterwards. The reset also forgets the stop callback.
  if (gProgress.dialog) DestroyWindow(gProgress.dialog);
  gProgress = Progress{};
}

bool SDProgressIgnoresUpdates() { return !gProgress.dialog || gProgress.stoppedOrHidden; }

void SDProgressPressStop() {
  if (gProgress.dialog) {
    // Set before anything else to shut out further updates. The text and bar are therefore written
    // directly below, as SDProgressText and SDProgressBar would now drop them.
    gProgress.stoppedOrHidden = true;
    SetDlgItemTextA(gProgress.dialog, kText, SDString(22));
    if (gProgress.bar) {
      SendMessageA(gProgress.bar, PBM_SETRANGE32, 0, 100);
      SendMessageA(gProgress.bar, PBM_SETPOS, 0, 0);
      UpdateWindow(gProgress.bar);
    }
  }
  // Called even when there is no dialog.
  if (gProgress.stop) gProgress.stop();
}

std::string SDProgressCurrentText() {
  char text[1025] = "";
  if (gProgress.dialog) GetDlgItemTextA(gProgress.dialog, kText, text, sizeof text);
  return text;
}

void SDShowAbout() {
  HWND focus = GetFocus();
  auto view = [](QSInt32 sel) { return gSDView ? gSDView[sel] : nullptr; };
  // Tells the viewer about the modal state before the box opens, and ends it after. Each call is
  // skipped when its entry is absent.
  if (void *begin = view(QVAppBeginModalSEL)) reinterpret_cast<void (*)(void *)>(begin)(nullptr);
  DialogBoxParamA(Module(), MAKEINTRESOURCEA(SDDialogId(kIdAbout)), static_cast<HWND>(gSDMainWindow), AboutProc, 0);
  if (void *end = view(QVAppEndModalSEL)) reinterpret_cast<void (*)()>(end)();
  if (focus) SetFocus(focus);
}

bool SDFontsMake() {
  // Frees an earlier pair first, so that a repeated call does not leak it.
  SDFontsFree();
  gFonts = new (std::nothrow) Fonts;
  if (!gFonts) return false;
  HDC screen = GetDC(nullptr);
  // A negative height asks for the character height without internal leading, here 8 points.
  // Integer division drops the fraction: 8 * 96 / 72 gives 10 pixels, 8 * 120 / 72 gives 13.
  const int height = -(8 * (screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96) / 72);
  if (screen) ReleaseDC(nullptr, screen);
  for (auto [font, weight] : {std::pair<HFONT *, int>{&gFonts->normal, FW_NORMAL}, {&gFonts->bold, FW_BOLD}})
    *font = CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                        DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial");
  return true;
}

// Controls go on using a font handle they were given, so dialogs that got these fonts should be
// gone by now. Calling it again does nothing.
void SDFontsFree() {
  if (!gFonts) return;
  for (HFONT font : {gFonts->normal, gFonts->bold})
    if (font) DeleteObject(font);
  delete gFonts;
  gFonts = nullptr;
}

bool SDFontsMade() { return gFonts != nullptr; }
