// The fake data source as a DLL: NAME.ds reads its script from NAME.SCR
// beside it and appends its trace to NAME.TRC. Its event is a registered
// window message posted to the parent window.
#include <windows.h>

#include <cstdio>
#include <string>

#include "fake_source.h"

namespace {

// Wraps a single FakeSource as a loadable data source. The first DS_Entry call creates it, hands
// it the Windows memory and event hooks and loads its script; later calls go to the same object.
// After each call the new part of the trace is appended to the trace file.
HINSTANCE gInstance = nullptr;
FakeSource *gSource = nullptr;
std::string gTracePath;
size_t gTraced = 0;
UINT gEvent = 0;

// GHND gives zeroed, movable memory, so the result is a handle that needs MemLock before it can be
// read or written.
void *MemAlloc(TW_UINT32 size) { return GlobalAlloc(GHND, size); }
void *MemLock(void *handle) { return GlobalLock(handle); }
void MemUnlock(void *handle) { GlobalUnlock(handle); }
void PostEvent(void *parent) { PostMessageA(static_cast<HWND>(parent), gEvent, 0, 0); }
bool IsEvent(const void *message) { return static_cast<const MSG *>(message)->message == gEvent; }

// Cuts the extension from the DLL's own path, so "C:\T\A.ds" gives "C:\T\A". A path that fills the
// buffer may be cut short and gives an empty stem.
std::string Stem() {
  char path[MAX_PATH + 1] = "";
  DWORD n = GetModuleFileNameA(gInstance, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "";
  std::string s(path, n);
  size_t dot = s.rfind('.');
  return dot == std::string::npos ? s : s.substr(0, dot);
}

FakeSource *Source() {
  if (gSource) return gSource;
  gEvent = RegisterWindowMessageA("FakeSource:Event");
  gSource = new FakeSource(FakeSourceHooks{MemAlloc, MemLock, MemUnlock, PostEvent, IsEvent});
  std::string stem = Stem();
  gTracePath = stem + ".TRC";
  std::string script, error;
  // Without a script file the text stays empty, which Load accepts, leaving the source at its
  // defaults.
  if (FILE *f = std::fopen((stem + ".SCR").c_str(), "rb")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) script.append(chunk, n);
    std::fclose(f);
  }
  if (!gSource->Load(script, &error)) OutputDebugStringA(error.c_str());
  return gSource;
}

void WriteTrace() {
  const std::string &trace = gSource->Trace();
  if (trace.size() == gTraced) return;
  if (FILE *f = std::fopen(gTracePath.c_str(), "ab")) {
    // With 100 bytes written before and 130 now in the trace, only the last 30 are appended. This
    // relies on the trace only ever growing.
    std::fwrite(trace.data() + gTraced, 1, trace.size() - gTraced, f);
    std::fclose(f);
  }
  gTraced = trace.size();
}

}  // namespace

extern "C" __declspec(dllexport) TW_UINT16 TWAINCALL
    DS_Entry(TW_IDENTITY *origin, TW_UINT32 group, TW_UINT16 argument, TW_UINT16 message, TW_MEMREF data) {
  TW_UINT16 rc = Source()->Entry(origin, group, argument, message, data);
  WriteTrace();
  return rc;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) gInstance = instance;
  if (reason == DLL_PROCESS_DETACH) {
    delete gSource;
    gSource = nullptr;
  }
  return TRUE;
}
