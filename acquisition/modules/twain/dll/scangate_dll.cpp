// scangate32 on Windows: the data source manager TWAIN_32.DLL loaded by
// full path from the Windows directory and bound by ordinal, the hidden
// parent window, the message loop, movable memory, and the exports
// (ENTRYPOINT, DummyWndProc, TwainMessageHook).
#include <windows.h>

#include <cstring>
#include <string>

#include "plugin_kit.h"
#include "scangate_priv.h"

// Ties the TWAIN scan code to Windows. DllMain fills gScanPlatform with the functions here, and
// the scan code reaches windows, memory, strings and the source manager through that table. While
// a source's user interface is up, MessageLoop fetches the thread's messages and shows each one to
// ScangateOffer first, which also decides when gScanDone ends the loop. TwainMessageHook makes the
// same offer from a hook, and ENTRYPOINT passes the caller's messages to ScangateEntry.
extern "C" __declspec(dllexport) LRESULT CALLBACK DummyWndProc(HWND window, UINT message, WPARAM first, LPARAM second);

namespace {

HINSTANCE gInstance = nullptr;
const char kDummyClass[] = "TWAIN:dummy";

bool LoadManager(void **library, TwainDsmEntryProc *entry, bool *missing) {
  *library = nullptr;
  *entry = nullptr;
  *missing = false;
  char windows[MAX_PATH + 1] = "";
  // The call gives 0 on failure and the size needed when the buffer is too small; in both cases
  // the manager counts as missing.
  UINT n = GetWindowsDirectoryA(windows, MAX_PATH);
  std::string path = std::string(windows, n < MAX_PATH ? n : 0) + "\\TWAIN_32.DLL";
  DWORD attributes = n && n < MAX_PATH ? GetFileAttributesA(path.c_str()) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *missing = true;
    return false;
  }
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return false;
  *library = module;
  *entry = reinterpret_cast<TwainDsmEntryProc>(reinterpret_cast<void *>(GetProcAddress(module, MAKEINTRESOURCEA(1))));
  // Without ordinal 1 the result is false but the library stays set, so the caller still has a
  // handle to unload.
  return *entry != nullptr;
}

void UnloadManager(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

// The mode to put back. A second call with `off` before the restore would save the quiet mode as
// the old one.
UINT gOldErrorMode = 0;
void ErrorBoxes(bool off) {
  if (off)
    gOldErrorMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  else
    SetErrorMode(gOldErrorMode);
}

void ToFront(void *window) {
  HWND w = static_cast<HWND>(window);
  if (!w || !IsWindow(w)) return;
  BringWindowToTop(w);
  SetForegroundWindow(w);
  SetActiveWindow(w);
}

void *MakeWindow(void *owner) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DummyWndProc;
  wc.hInstance = gInstance;
  wc.lpszClassName = kDummyClass;
  RegisterClassA(&wc);  // already registered is fine
  HWND parent = static_cast<HWND>(owner);
  // A dead owner handle counts as none, because a WS_CHILD window cannot be made without a valid
  // parent.
  if (parent && !IsWindow(parent)) parent = nullptr;
  // Without an owner window (a caller with no window) it stands alone.
  HWND window = CreateWindowA(kDummyClass, "", parent ? WS_CHILD : WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, 10, 10,
                              parent, nullptr, gInstance, nullptr);
  if (!window) return nullptr;
  ToFront(window);
  PlugInCenterWindow(window);
  return window;
}

void DestroyDummy(void *window) {
  HWND w = static_cast<HWND>(window);
  char kind[32] = "";
  // The class test spares another window that has since got the same handle. The class can be
  // unregistered only once its window is gone.
  if (w && GetClassNameA(w, kind, sizeof kind) && std::strcmp(kind, kDummyClass) == 0) DestroyWindow(w);
  UnregisterClassA(kDummyClass, gInstance);
}

void MessageLoop() {
  MSG message;
  // The flag is tested before GetMessageA, which blocks. Its 0 for WM_QUIT and its -1 for an error
  // both end the loop.
  while (!gScanDone && GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (ScangateOffer(&message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// Gives a handle, not an address: the block is movable and zeroed, and needs MemLock before use.
void *MemAlloc(QSUns32 size) { return GlobalAlloc(GHND, size); }
void *MemLock(void *handle) { return GlobalLock(handle); }
void MemUnlock(void *handle) { GlobalUnlock(handle); }
void MemFree(void *handle) { GlobalFree(handle); }
QSUns32 MemSize(void *handle) { return static_cast<QSUns32>(GlobalSize(handle)); }

bool LoadText(int id, char *buffer, int size) { return LoadStringA(gInstance, id, buffer, size) > 0; }

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK DummyWndProc(HWND window, UINT message, WPARAM first, LPARAM second) {
  if (message == WM_PAINT || message == WM_ERASEBKGND || message == WM_NCPAINT) return 0;
  return DefWindowProcA(window, message, first, second);
}

extern "C" __declspec(dllexport) LRESULT CALLBACK TwainMessageHook(int code, WPARAM first, LPARAM second) {
  // Windows requires a hook to pass on negative codes untouched.
  if (code < 0) return CallNextHookEx(nullptr, code, first, second);
  return ScangateOffer(reinterpret_cast<void *>(second)) ? 1 : 0;
}

extern "C" __declspec(dllexport) void TOVIKCALL ENTRYPOINT(QSUns32 message, TovikModuleBlock *block) {
  // Nothing unwinds into the caller: a failure there is a lack of memory.
  try {
    // Only the low 16 bits name the message: 0x10002 is handled as 2.
    ScangateEntry(message & 0xffffu, block);
  } catch (...) {
    if (block) block->status = TovikStatusNoMemory;
  }
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  gInstance = instance;
  gScanPlatform.loadManager = LoadManager;
  gScanPlatform.unloadManager = UnloadManager;
  gScanPlatform.errorBoxes = ErrorBoxes;
  gScanPlatform.makeWindow = MakeWindow;
  gScanPlatform.destroyWindow = DestroyDummy;
  gScanPlatform.toFront = ToFront;
  gScanPlatform.messageLoop = MessageLoop;
  gScanPlatform.memAlloc = MemAlloc;
  gScanPlatform.memLock = MemLock;
  gScanPlatform.memUnlock = MemUnlock;
  gScanPlatform.memFree = MemFree;
  gScanPlatform.memSize = MemSize;
  gScanPlatform.loadString = LoadText;
  return TRUE;
}
