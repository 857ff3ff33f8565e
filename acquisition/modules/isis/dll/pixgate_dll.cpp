// pixgate32 on Windows: the toolkit libraries loaded by full path from the
// module's own folder and bound by ordinal at the first message, with the
// default library's version check,
// the exports (ENTRYPOINT, ReleaseProcessor, ConfigureDlgProc), the PIXTRAN
// folder's listing and the configuration dialog.
#include <windows.h>

#include <cstring>
#include <string>

#include "pixgate_priv.h"
#include "plugin_kit.h"

// Connects the scanner module to Windows: it loads the toolkit, supplies the platform procedures
// and runs the configuration dialog. DllMain only records the instance; the first ENTRYPOINT
// message makes Ready bind the toolkit into gPixToolkit, check its version and fill gPixPlatform.
// Later messages go straight to PixgateEntry, which can reach the file listing, message boxes and
// dialog through those hooks. The dialog works on the PixgateContext it is given and reports
// failures in that context's block.
extern "C" __declspec(dllexport) INT_PTR CALLBACK
    ConfigureDlgProc(HWND dialog, UINT message, WPARAM first, LPARAM second);

namespace {

HINSTANCE gInstance = nullptr;
// Both libraries are owned here and released together by LetGo.
HMODULE gDefault = nullptr, gLocale = nullptr;

// Used for loading when the dialog opens and for saving on OK, so the two must keep the same name.
const char kSettingsFile[] = "isis.ini";

// Returns the folder without a trailing separator, or an empty string on failure.
std::string ModuleFolder(HINSTANCE instance) {
  char path[MAX_PATH + 1] = "";
  DWORD n = GetModuleFileNameA(instance, path, MAX_PATH);
  // A path that does not fit is cut and reported with a length of MAX_PATH, so that length counts
  // as failure too.
  if (n == 0 || n >= MAX_PATH) return "";
  path[n] = 0;
  // Either separator may come last: for "C:\scan/mod.dll" the later one is the slash, and the
  // folder is "C:\scan".
  char *slash = std::strrchr(path, '\\');
  char *other = std::strrchr(path, '/');
  if (other && (!slash || other > slash)) slash = other;
  if (!slash) return "";
  *slash = 0;
  return path;
}

// Stores the address even when it is null; the return value tells the caller whether the ordinal
// exists.
template <typename T>
bool Bind(HMODULE module, int ordinal, T &proc) {
  proc = reinterpret_cast<T>(reinterpret_cast<void *>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
  return proc != nullptr;
}

// Clears the procedure pointers along with the handles, since they point into the libraries just
// released. With null handles a further call frees nothing.
void LetGo() {
  if (gDefault) FreeLibrary(gDefault);
  if (gLocale) FreeLibrary(gLocale);
  gDefault = gLocale = nullptr;
  gPixToolkit = PixgateToolkit{};
}

// Succeeds only with both libraries and all ten procedures; otherwise nothing stays loaded or
// bound.
bool LoadToolkit() {
  std::string folder = ModuleFolder(gInstance);
  // With an empty folder the paths below would start at the root of the current drive.
  if (folder.empty()) return false;
  // With a full path, this flag makes Windows look for the library's own dependencies in the
  // library's folder first, not in the host program's.
  gDefault = LoadLibraryExA((folder + "\\pixdfltn.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  gLocale = LoadLibraryExA((folder + "\\pixlocn.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  PixgateToolkit &t = gPixToolkit;
  bool bound = gDefault && gLocale && Bind(gDefault, PixOrdInit, t.init) && Bind(gDefault, PixOrdDone, t.done) &&
               Bind(gDefault, PixOrdText, t.text) && Bind(gDefault, PixOrdDrvLoad, t.load) &&
               Bind(gDefault, PixOrdDrvUnload, t.unload) && Bind(gDefault, PixOrdDrvInitialize, t.initialize) &&
               Bind(gDefault, PixOrdRunStart, t.runStart) && Bind(gDefault, PixOrdRunStep, t.runStep) &&
               Bind(gDefault, PixOrdRunEnd, t.runEnd) && Bind(gLocale, PixOrdSetLanguage, t.setLanguage);
  // The chain stops at the first missing ordinal and leaves earlier pointers set, so a partial
  // binding has to be undone.
  if (!bound) LetGo();
  return bound;
}

std::string PixtranFolder() {
  char windows[MAX_PATH + 1] = "";
  UINT n = GetWindowsDirectoryA(windows, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "";
  return std::string(windows) + "\\PIXTRAN";
}

bool Wanted(const WIN32_FIND_DATAA &found) {
  return !(found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY));
}

// Refuses a name that does not fit with its NUL instead of cutting it, since a cut name would not
// lead back to the file. A 13-byte buffer takes up to 12 characters.
bool CopyName(const WIN32_FIND_DATAA &found, char *name, size_t size) {
  size_t n = strnlen(found.cFileName, MAX_PATH);
  if (n + 1 > size) return false;
  std::memcpy(name, found.cFileName, n + 1);
  return true;
}

// Skips unwanted and overlong names; false means the listing yields no more.
bool NextDriverFile(void *listing, char *name, size_t size) {
  WIN32_FIND_DATAA found;
  while (FindNextFileA(static_cast<HANDLE>(listing), &found))
    if (Wanted(found) && CopyName(found, name, size)) return true;
  return false;
}

// Can return false with *listing set, when files match but none is wanted. The handle is then
// still open, so a non-null listing must go to EndDriverFiles whatever the result.
bool FirstDriverFile(void **listing, char *name, size_t size) {
  *listing = nullptr;
  std::string folder = PixtranFolder();
  if (folder.empty()) return false;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "\\*" + ".PXN").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  *listing = find;
  // The search call has already delivered the first match, and NextDriverFile would begin with the
  // second.
  if (Wanted(found) && CopyName(found, name, size)) return true;
  return NextDriverFile(find, name, size);
}

void EndDriverFiles(void *listing) { FindClose(static_cast<HANDLE>(listing)); }

// Gives the last write time as DOS date and time words in local time, which count in steps of two
// seconds. The outputs are written only on success.
bool DriverFileStamp(const char *name, QSUns16 *date, QSUns16 *time) {
  std::string folder = PixtranFolder();
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (folder.empty() || !GetFileAttributesExA((folder + "\\" + name).c_str(), GetFileExInfoStandard, &data))
    return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  FILETIME local;
  WORD d = 0, t = 0;
  if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToDosDateTime(&local, &d, &t)) return false;
  *date = d;
  *time = t;
  return true;
}

void MessageBoxProc(const char *text, const char *title) {
  MessageBoxA(nullptr, text, title, MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
}

// Holds a single saved mode, so calls must alternate: a second ErrorBoxes(true) would save the
// suppressed mode and lose the original. The mode applies to the whole process.
UINT gOldErrorMode = 0;
void ErrorBoxes(bool off) {
  if (off)
    gOldErrorMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  else
    SetErrorMode(gOldErrorMode);
}

bool HasPrefix(const char *name, const char *prefix) { return _strnicmp(name, prefix, std::strlen(prefix)) == 0; }

// Measures with the control's own font, because a fresh device context has the system font
// selected.
int TextWidth(HWND window, const char *text) {
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(window, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &size);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size.cx;
}

// Fits the dialog to the caption and the button row, then shows the driver's state. It runs when
// the dialog opens and again after a driver has been configured.
void Layout(HWND dialog, PixgateContext &c) {
  HWND name = GetDlgItem(dialog, 1001);
  RECT window, client, nameRect;
  GetWindowRect(dialog, &window);
  GetClientRect(dialog, &client);
  GetWindowRect(name, &nameRect);
  // Screen coordinates become client coordinates, so nameRect.left can serve as the left margin
  // below.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&nameRect), 2);
  int frame = (window.right - window.left) - (client.right - client.left);
  int textWidth = TextWidth(name, c.caption);
  SetWindowPos(name, nullptr, 0, 0, textWidth, nameRect.bottom - nameRect.top, SWP_NOMOVE | SWP_NOZORDER);
  const int buttons[4] = {IDOK, 1000, 1010, IDCANCEL};
  int widths = 0;
  RECT r[4];
  for (int i = 0; i < 4; ++i) {
    GetWindowRect(GetDlgItem(dialog, buttons[i]), &r[i]);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r[i]), 2);
    widths += r[i].right - r[i].left;
  }
  int width = textWidth + frame + nameRect.left + 10;
  // The row needs three gaps of 10 and a margin of 10 at each end, hence 50. Buttons totalling 300
  // with a frame of 6 need 356, and x then starts at (356 - 6 - 330) / 2 = 10.
  if (widths + 50 + frame > width) width = widths + 50 + frame;
  SetWindowPos(dialog, nullptr, 0, 0, width, window.bottom - window.top, SWP_NOMOVE | SWP_NOZORDER);
  int x = (width - frame - (widths + 30)) / 2;
  for (int i = 0; i < 4; ++i) {
    SetWindowPos(GetDlgItem(dialog, buttons[i]), nullptr, x, r[i].top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    x += r[i].right - r[i].left + 10;
  }
  bool ready = c.driverLoaded && c.driverInitialized;
  HICON icon = LoadIconA(gInstance, ready ? "goodIcon" : "badIcon");
  SendDlgItemMessageA(dialog, 1003, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  SetDlgItemTextA(dialog, 1001, c.caption);
  EnableWindow(GetDlgItem(dialog, IDOK), ready);
  EnableWindow(GetDlgItem(dialog, 1000), ready);
  // Needs only a loaded driver, so one that failed to initialize can still be configured and tried
  // again.
  EnableWindow(GetDlgItem(dialog, 1010), c.driverLoaded);
  PlugInCenterWindow(dialog);
  SetFocus(GetDlgItem(dialog, IDOK));
}

// Tries again to bring up a driver that is not initialized, unloading an earlier load first. If
// loading fails, the block gets a device failure; if only initializing fails, the driver stays
// loaded and the status is untouched.
void ResetScanner(PixgateContext &c) {
  if (c.driverInitialized) return;
  if (c.driverLoaded) gPixToolkit.unload(&c.driver);
  c.driverLoaded = false;
  if (gPixToolkit.load(0, c.driverName, &c.driver, 0) < 0) {
    c.block->status = TovikStatusDeviceFailure;
    return;
  }
  c.driverLoaded = true;
  if (gPixToolkit.initialize(&c.driver, c.driverName, 0) < 0)
    PixgateLog("CONFIG", "%s does not initialize", c.driverName);
  else
    c.driverInitialized = true;
}

// Blocks until the dialog ends. OK gives 1, Cancel or a device failure 0, and a dialog that cannot
// be created may give -1.
int ConfigureDialog(PixgateContext *c) {
  return static_cast<int>(DialogBoxParamA(gInstance, "CONFIGURE", static_cast<HWND>(c->block->window),
                                          reinterpret_cast<DLGPROC>(reinterpret_cast<void *>(ConfigureDlgProc)),
                                          reinterpret_cast<LPARAM>(c)));
}

}  // namespace

// Installed by Ready as the yield hook. It polls the Escape key and pumps no messages.
extern "C" __declspec(dllexport) QSInt32 PIXCALL ReleaseProcessor(void) {
  // Down now, or pressed since the last call.
  return (GetAsyncKeyState(VK_ESCAPE) & 0x8001) ? PixCancelled : 0;
}

extern "C" __declspec(dllexport) INT_PTR CALLBACK
    ConfigureDlgProc(HWND dialog, UINT message, WPARAM first, LPARAM second) {
  // Still null for messages that arrive before WM_INITDIALOG, which is why WM_COMMAND tests it.
  auto *c = reinterpret_cast<PixgateContext *>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
  switch (message) {
    case WM_INITDIALOG:
      c = reinterpret_cast<PixgateContext *>(second);
      SetWindowLongPtrA(dialog, GWLP_USERDATA, second);
      // Settings can only be sent to a driver that came up; otherwise the dialog just shows the
      // bad icon with OK disabled.
      if (c->driverInitialized) {
        PixgateSend(*c, PixMsgPrepare, 0, nullptr);
        PixgateSend(*c, PixMsgLoadSettings, reinterpret_cast<uintptr_t>(kSettingsFile), nullptr);
      }
      Layout(dialog, *c);
      // FALSE keeps the system from setting the focus itself, as Layout has already done so.
      return FALSE;
    case WM_COMMAND:
      if (!c) return FALSE;
      switch (LOWORD(first)) {
        case IDOK:
          PixgateSend(*c, PixMsgSaveSettings, reinterpret_cast<uintptr_t>(kSettingsFile), nullptr);
          EndDialog(dialog, 1);
          return TRUE;
        case 1000: {
          // Drivers with one of these prefixes, in any letter case, get 2; the others get 18,
          // which is the same bit plus 16.
          QSInt32 flags = HasPrefix(c->driverName, "epson") || HasPrefix(c->driverName, "mktk") ||
                                  HasPrefix(c->driverName, "canon") || HasPrefix(c->driverName, "scanjet")
                              ? 2
                              : 18;
          if (PixgateCheck(*c, PixgateSend(*c, PixMsgSetDialog, reinterpret_cast<uintptr_t>(dialog), &flags), true)) {
            c->block->status = TovikStatusDeviceFailure;
            EndDialog(dialog, 0);
          }
          return TRUE;
        }
        case 1010:
          // A negative result changes nothing. Otherwise the driver may now come up, so it is
          // retried and the icon, buttons and widths are brought up to date.
          if (PixgateSend(*c, PixMsgConfigure, reinterpret_cast<uintptr_t>(dialog), nullptr) >= 0) {
            ResetScanner(*c);
            Layout(dialog, *c);
          }
          return TRUE;
        case IDCANCEL: EndDialog(dialog, 0); return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

namespace {

// The toolkit is loaded and its version checked at the module's first
// message, never in DllMain: the loader lock is held there, and neither
// loading libraries nor a message box belongs under it.
enum class Readiness { Unknown, Ready, Refused };
Readiness gReadiness = Readiness::Unknown;

// Does its work once and remembers the answer for the life of the module.
bool Ready() {
  if (gReadiness != Readiness::Unknown) return gReadiness == Readiness::Ready;
  // Set before the work starts, so that a failed load, an exception or a message arriving while
  // the box below is open finds a refusal and does not start a second load.
  gReadiness = Readiness::Refused;
  if (!LoadToolkit()) return false;
  // The version text is fetched between init and done, and the terminator is forced in case the
  // library fills the buffer.
  gPixToolkit.init();
  char version[PixTextSize] = "";
  gPixToolkit.text(0, nullptr, PIX_TEXT_VERSION, version, PixTextSize - 1);
  version[PixTextSize - 1] = 0;
  gPixToolkit.done();
  if (PixgateToolkitTooOld(version)) {
    MessageBoxA(nullptr, "Another application has loaded an older version of PIXDFLT.DLL. Please restart Windows.",
                "ISIS Plugin", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
    LetGo();
    return false;
  }
  gPixPlatform.firstDriverFile = FirstDriverFile;
  gPixPlatform.nextDriverFile = NextDriverFile;
  gPixPlatform.endDriverFiles = EndDriverFiles;
  gPixPlatform.driverFileStamp = DriverFileStamp;
  gPixPlatform.messageBox = MessageBoxProc;
  gPixPlatform.errorBoxes = ErrorBoxes;
  gPixPlatform.yield = ReleaseProcessor;
  gPixPlatform.configureDialog = ConfigureDialog;
  gReadiness = Readiness::Ready;
  return true;
}

}  // namespace

// Only the low 16 bits of the message count: 0x000100AE is handled as 174, TovikMessageOpen. A
// null block is tolerated on the failure paths here but is passed on to PixgateEntry as it is.
extern "C" __declspec(dllexport) void TOVIKCALL ENTRYPOINT(QSUns32 message, TovikModuleBlock *block) {
  // Nothing unwinds into the caller: a failure there is a lack of memory.
  try {
    // Without a usable toolkit the module answers as a module that is not
    // there.
    if (!Ready()) {
      if (block) block->status = TovikStatusNoDevice;
      return;
    }
    PixgateEntry(message & 0xffffu, block);
  } catch (...) {
    if (block) block->status = TovikStatusNoMemory;
  }
}

// The instance must be recorded at attach, since the module's folder, the icons and the dialog
// template are all found through it.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) gInstance = instance;
  // At the process's end the system unloads everything itself.
  if (reason == DLL_PROCESS_DETACH && !reserved) LetGo();
  return TRUE;
}
