// The program's entry: the single-instance rule with its marker window, the
// forward of the command line to the running instance over DDE, and the
// version check.
#include "shell_app.h"

#include <ddeml.h>

#include <cstring>

#include "qs_resource_ids.h"
#include "shell_command_line.h"
#include "shell_modules.h"

namespace {

// Set when this process makes the marker window itself. It stays null when another window of the
// class was found or when creation failed, so ShellDestroyMarkerWindow leaves another process's
// window alone.
HWND gMarker = nullptr;

constexpr UINT kStrOldWindows = QS_STR_OLD_WINDOWS;

// The client's one transaction is synchronous and hands back its result directly, so the callback
// has nothing to answer.
HDDEDATA CALLBACK DdeClientCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

// A nonzero IgnoreBitness skips the check, and a failed version query counts as recent enough.
// Otherwise 3.50 is the floor: 3.10 fails because 10 is below 50, while 3.51 and 4.0 pass.
bool WindowsIsRecentEnough() {
  if (GetProfileIntA(SHELL_SETTINGS_SECTION, "IgnoreBitness", 0) != 0) return true;
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return true;
  return info.dwMajorVersion > 3 || (info.dwMajorVersion == 3 && info.dwMinorVersion >= 50);
}

void TellOldWindows() {
  // Without the language module or the string the text stays empty, and the box still appears.
  char text[257] = "";
  if (HMODULE language = ShellLoadLanguageModule()) {
    LoadStringA(language, kStrOldWindows, text, 256);
    FreeLibrary(language);
  }
  MessageBoxA(nullptr, text, "Quillon", MB_OK);
}

void MakeMarkerWindow() {
  if (FindWindowA(SHELL_MARKER_CLASS, nullptr)) return;
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = SHELL_MARKER_CLASS;
  RegisterClassA(&wc);
  gMarker = CreateWindowExA(0, SHELL_MARKER_CLASS, nullptr, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0,
                            nullptr, nullptr, wc.hInstance, nullptr);
  if (gMarker) ShowWindow(gMarker, SW_HIDE);
}

}  // namespace

HWND ShellMarkerWindow() { return gMarker; }

void ShellDestroyMarkerWindow() {
  if (gMarker) DestroyWindow(gMarker);
  gMarker = nullptr;
}

// True when the server accepted the command within timeoutMs. Each failure gives false, and what
// was created up to then is released on the way out.
bool ShellDdeSendExecute(const char *service, const char *topic, const char *command, DWORD timeoutMs) {
  DWORD instance = 0;
  if (DdeInitializeA(&instance, DdeClientCallback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) return false;
  HSZ serviceName = DdeCreateStringHandleA(instance, service, CP_WINANSI);
  HSZ topicName = DdeCreateStringHandleA(instance, topic, CP_WINANSI);
  bool ok = false;
  if (serviceName && topicName) {
    if (HCONV conversation = DdeConnect(instance, serviceName, topicName, nullptr)) {
      // The transaction takes a writable pointer, so the command is copied, its closing zero
      // included: "abc" is sent as 4 bytes.
      std::vector<char> data(command, command + std::strlen(command) + 1);
      HDDEDATA result = DdeClientTransaction(reinterpret_cast<LPBYTE>(data.data()), static_cast<DWORD>(data.size()),
                                             conversation, nullptr, 0, XTYP_EXECUTE, timeoutMs, nullptr);
      ok = result != nullptr;
      DdeDisconnect(conversation);
    }
  }
  if (serviceName) DdeFreeStringHandle(instance, serviceName);
  if (topicName) DdeFreeStringHandle(instance, topicName);
  // The string handles belong to this DDE instance and must be freed before it ends.
  DdeUninitialize(instance);
  return ok;
}

int ShellWinMain(HINSTANCE instance, HINSTANCE previous, const char *commandLine, int showCommand) {
  FwSetSafeDllSearch();
  const char *line = commandLine ? commandLine : "";
  // Win32 passes a null previous instance, so there the window search decides. It has to run
  // before MakeMarkerWindow, or the program would find its own marker and quit.
  if (LOWORD(reinterpret_cast<UINT_PTR>(previous)) != 0 || FindWindowA(SHELL_MARKER_CLASS, nullptr)) {
    // The running instance takes the files; its answer is not awaited
    // beyond the time limit.
    FwInitInstanceData(instance, line, showCommand);
    (void)ShellDdeSendExecute(SHELL_DDE_SERVICE, SHELL_DDE_TOPIC, ShellForwardCommand(line).c_str(), 10000);
    return -1;
  }
  MakeMarkerWindow();
  if (!WindowsIsRecentEnough()) {
    TellOldWindows();
    ShellDestroyMarkerWindow();
    return -1;
  }
  // The memory manager's hook is optional: the allocator purges and
  // retries by itself.
  (void)ShellInstallHeapHook();
  // The marker exists for the whole of this call, which is how a second start finds the running
  // instance.
  int code = FwWinMain(instance, previous, line, showCommand);
  ShellDestroyMarkerWindow();
  return code;
}
