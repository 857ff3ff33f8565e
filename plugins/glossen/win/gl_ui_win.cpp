// The interface on Windows: strings and resources of the plug-in's module,
// the optional 3-D controls library bound by full path, the interface
// fonts, centring and the about box.
#include <windows.h>

#include <utility>

#include "gl_host.h"
#include "gl_ui.h"
#include "gl_ui_plat.h"
#include "gl_win.h"

namespace {

// The plug-in's file; the program's own when none was handed over.
using Ctl3dModuleProc = BOOL(WINAPI *)(HINSTANCE);
using Ctl3dSubclassDlgExProc = BOOL(WINAPI *)(HWND, DWORD);

constexpr int kAboutDialog = 1000;
constexpr int kIconCredits = 101, kIconAbout = 102;
constexpr int kPicture = 110, kVersion = 114, kNotice = 115, kSpare1 = 118, kSpare2 = 113;
constexpr int kHeading1 = 1055, kHeading2 = 1056, kToCredits = 119, kToAbout = 120, kOK = 2;
// The two pages of one dialog: ShowPage shows one list and hides the other. Each list ends with
// the button that leads to the other page, so a new control has to join the list of its page.
constexpr int kAboutLines[] = {1050, 1051, 1052, 1053, 1054, kToCredits};
constexpr int kCreditLines[] = {kHeading1, kHeading2, 1060, 1061, 1062, 1063, 1064, kToAbout};

// Loaded in WM_INITDIALOG and destroyed in WM_DESTROY. There is one set for the whole module, so
// it serves one open box at a time.
struct AboutIcons {
  HICON credits = nullptr;
  HICON about = nullptr;
} gIcons;

// A null font leaves the control with the font the dialog gave it.
void SetFont(HWND dialog, int id, void *font) {
  if (font) SendDlgItemMessageA(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

HICON LoadIconOf(int id) {
  // Without LR_SHARED the icon belongs to the caller, which is why AboutProc destroys both.
  return static_cast<HICON>(LoadImageA(GLModuleHandle(), MAKEINTRESOURCEA(id), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

void ShowPage(HWND dialog, bool credits) {
  for (int id : kAboutLines) ShowWindow(GetDlgItem(dialog, id), credits ? SW_HIDE : SW_SHOW);
  for (int id : kCreditLines) ShowWindow(GetDlgItem(dialog, id), credits ? SW_SHOW : SW_HIDE);
  SendDlgItemMessageA(dialog, kPicture, STM_SETICON, reinterpret_cast<WPARAM>(credits ? gIcons.credits : gIcons.about),
                      0);
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      // The pointer is set only while GLUIPlatBind3D has the library bound; otherwise the box
      // keeps its plain look.
      if (gGLUI && gGLUI->ctl3dSubclassDlgEx)
        reinterpret_cast<Ctl3dSubclassDlgExProc>(gGLUI->ctl3dSubclassDlgEx)(dialog, 0xFFFF);
      void *bold = gGLUI ? gGLUI->boldFont : nullptr;
      void *normal = gGLUI ? gGLUI->normalFont : nullptr;
      for (int id : {kVersion, kHeading1, kHeading2}) SetFont(dialog, id, bold);
      for (int id : {kNotice, kSpare1, kSpare2}) SetFont(dialog, id, normal);
      char text[257];
      // SetDlgItemTextA copies the text into the control, so one buffer can serve both strings.
      SetDlgItemTextA(dialog, kVersion, LoadPluginString(13, text, 256));
      SetDlgItemTextA(dialog, kNotice, LoadPluginString(14, text, 256));
      // Both icons must be loaded before ShowPage, which hands one of them to the picture control.
      gIcons.credits = LoadIconOf(kIconCredits);
      gIcons.about = LoadIconOf(kIconAbout);
      ShowPage(dialog, false);
      CentreOnScreen(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kToCredits: ShowPage(dialog, true); return TRUE;
        case kToAbout: ShowPage(dialog, false); return TRUE;
        case kOK: EndDialog(dialog, 1); return TRUE;
        default: return FALSE;
      }
    // A click on the box itself, outside its buttons, closes it as well.
    case WM_LBUTTONDOWN: EndDialog(dialog, 1); return TRUE;
    case WM_DESTROY:
      for (HICON *icon : {&gIcons.credits, &gIcons.about}) {
        if (*icon) DestroyIcon(*icon);
        *icon = nullptr;
      }
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

bool GLUIPlatLoadString(int id, char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return false;
  buffer[0] = 0;
  // A resource number travels in the low 16 bits of a pointer, so a larger one would name a
  // different resource. The buffer is already an empty string when this returns false.
  if (id < 0 || id > 0xFFFF) return false;
  return LoadStringA(GLModuleHandle(), (UINT)id, buffer, size) > 0;
}

bool GLUIPlatHasResource(int id, GLResourceType type) {
  if (id < 0 || id > 0xFFFF) return false;
  // Every type other than kGLResDialog is looked up as a menu.
  LPCSTR kind = type == kGLResDialog ? (LPCSTR)RT_DIALOG : (LPCSTR)RT_MENU;
  return FindResourceA(GLModuleHandle(), MAKEINTRESOURCEA(id), kind) != nullptr;
}

// Found where the system looks for a file of that name, loaded by the full
// path found; all four procedures or none.
bool GLUIPlatBind3D(GLUIState *state) {
  OFSTRUCT found{};
  found.cBytes = sizeof found;
  if (OpenFile("CTL3DV2.DLL", &found, OF_EXIST) == HFILE_ERROR) return false;
  HMODULE library = LoadLibraryA(found.szPathName);
  if (!library) return false;
  FARPROC procs[4] = {GetProcAddress(library, "Ctl3dRegister"), GetProcAddress(library, "Ctl3dUnregister"),
                      GetProcAddress(library, "Ctl3dSubclassDlgEx"), GetProcAddress(library, "Ctl3dSubclassCtl")};
  // One missing procedure releases the library before state is touched, so state never holds a
  // partial set.
  for (FARPROC p : procs)
    if (!p) {
      FreeLibrary(library);
      return false;
    }
  state->ctl3d = library;
  state->ctl3dRegister = reinterpret_cast<void *>(procs[0]);
  state->ctl3dUnregister = reinterpret_cast<void *>(procs[1]);
  state->ctl3dSubclassDlgEx = reinterpret_cast<void *>(procs[2]);
  state->ctl3dSubclassCtl = reinterpret_cast<void *>(procs[3]);
  // Registers this module with the library; GLUIPlatUnbind3D makes the matching call with the same
  // handle.
  reinterpret_cast<Ctl3dModuleProc>(state->ctl3dRegister)(GLModuleHandle());
  return true;
}

void GLUIPlatUnbind3D(GLUIState *state) {
  if (!state->ctl3d) return;
  // Unregistering has to come before FreeLibrary, since its code lives in the library. Clearing
  // the pointers afterwards makes a second call return at once and keeps AboutProc from calling
  // into unloaded code.
  if (state->ctl3dUnregister) reinterpret_cast<Ctl3dModuleProc>(state->ctl3dUnregister)(GLModuleHandle());
  FreeLibrary(static_cast<HMODULE>(state->ctl3d));
  state->ctl3d = state->ctl3dRegister = state->ctl3dUnregister = nullptr;
  state->ctl3dSubclassDlgEx = state->ctl3dSubclassCtl = nullptr;
}

// 8-point Arial, normal and bold.
void GLUIPlatMakeFonts(GLUIState *state) {
  HDC screen = GetDC(nullptr);
  // A negative height asks for the character height without internal leading. At 96 dots per inch
  // 8 * 96 / 72 is 10.67, which MulDiv rounds to 11, so the height is -11. Without a screen
  // context 96 is assumed.
  const int height = -MulDiv(8, screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96, 72);
  if (screen) ReleaseDC(nullptr, screen);
  // Weight 0 leaves the choice to the system and 700 is bold. A font that cannot be made stays
  // null, which SetFont skips.
  for (auto [font, weight] : {std::pair<void **, int>{&state->normalFont, 0}, {&state->boldFont, 700}})
    *font = CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                        DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial");
}

void GLUIPlatDeleteFonts(GLUIState *state) {
  for (void **font : {&state->normalFont, &state->boldFont}) {
    if (*font) DeleteObject(static_cast<HFONT>(*font));
    *font = nullptr;
  }
}

void CentreOnScreen(void *window) {
  HWND w = static_cast<HWND>(window);
  RECT desktop, own;
  if (!w || !GetWindowRect(GetDesktopWindow(), &desktop) || !GetWindowRect(w, &own)) return;
  // The desktop starts at 0, so its right edge is its width. A window from 100 to 400 on a desktop
  // 1024 wide goes to (1024 + 100 - 400) / 2 = 362, leaving 362 on either side.
  SetWindowPos(w, nullptr, (desktop.right + own.left - own.right) / 2, (desktop.bottom + own.top - own.bottom) / 2, 0,
               0, SWP_NOSIZE | SWP_NOZORDER);
}

bool ShowAboutBox() {
  auto begin = GL_VIEW_AS(QVAppBeginModal, void(QSCALL *)(void *));
  auto end = GL_VIEW_AS(QVAppEndModal, void(QSCALL *)());
  // The host's modal state has to span the whole dialog: DialogBoxParamA returns only once the box
  // has ended, and end must follow every begin.
  begin(nullptr);
  DialogBoxParamA(GLModuleHandle(), MAKEINTRESOURCEA(DialogNumber(kAboutDialog)), static_cast<HWND>(gGLMainWindow),
                  AboutProc, 0);
  end();
  return true;
}
