// The DDE management library behind the server's link, and its callback:
// nothing raised or thrown reaches the library.
#include "dde_win.h"

#include <ddeml.h>

#include "qs_error.h"

// The service control manager's macro of that name is not meant here
// (dde_win.h declares the manager before it exists).
#undef StartService

namespace {

// Runs the DDE server by joining CDdeManager to the Windows DDEML library. Calls from the manager
// go out through gLink, a DdemlLink that turns opaque handles into library types and failures into
// zero or false. Calls from the library come in through ServerCallback, which passes them to the
// manager and answers zero if that raises. DdeServerStart fills in the host callbacks the caller
// left out, then initializes the manager before starting its service; DdeServerStop ends it.
HDDEDATA CALLBACK ServerCallback(UINT type, UINT format, HCONV conversation, HSZ name1, HSZ name2, HDDEDATA data,
                                 ULONG_PTR data1, ULONG_PTR data2) {
  std::uintptr_t result = 0;
  QSBoundaryIgnore([&] {
    result = CDdeManager::DdeCallback(type, format, reinterpret_cast<DdeHandle>(conversation),
                                      reinterpret_cast<DdeHandle>(name1), reinterpret_cast<DdeHandle>(name2),
                                      reinterpret_cast<DdeHandle>(data), data1, data2);
  });
  return reinterpret_cast<HDDEDATA>(result);
}

class DdemlLink : public CDdeLink {
 public:
  std::uint32_t Initialize() override {
    // The library takes a zero instance as a first initialization and writes the new identifier
    // here.
    DWORD instance = 0;
    // Zero is the failure value for the caller, whatever the library's error code was.
    if (DdeInitializeA(&instance, ServerCallback, 0, 0) != DMLERR_NO_ERROR) return 0;
    return instance;
  }
  void Uninitialize(std::uint32_t instance) override { DdeUninitialize(instance); }
  DdeHandle CreateStringHandle(std::uint32_t instance, const char *text) override {
    return reinterpret_cast<DdeHandle>(DdeCreateStringHandleA(instance, text, CP_WINANSI));
  }
  void FreeStringHandle(std::uint32_t instance, DdeHandle name) override {
    DdeFreeStringHandle(instance, reinterpret_cast<HSZ>(name));
  }
  bool NameService(std::uint32_t instance, DdeHandle service, bool registering) override {
    return DdeNameService(instance, reinterpret_cast<HSZ>(service), nullptr,
                          registering ? DNS_REGISTER : DNS_UNREGISTER) != nullptr;
  }
  std::uint32_t GetDataSize(DdeHandle data) override {
    // A null buffer makes DdeGetData return the size of the data instead of copying it.
    return data ? DdeGetData(reinterpret_cast<HDDEDATA>(data), nullptr, 0, 0) : 0;
  }
  std::uint32_t GetData(DdeHandle data, void *buffer, std::uint32_t size) override {
    // The zero size test matters because the library reads some empty requests as a question about
    // size.
    return data && size ? DdeGetData(reinterpret_cast<HDDEDATA>(data), static_cast<LPBYTE>(buffer), size, 0) : 0;
  }
  DdeHandle CreateData(std::uint32_t instance, DdeHandle item, std::uint32_t format, const void *bytes,
                       std::uint32_t size) override {
    // An empty handle for the item, then the text appended.
    HDDEDATA handle = DdeCreateDataHandle(instance, nullptr, 0, 0, reinterpret_cast<HSZ>(item), format, 0);
    if (!handle) return 0;
    // DdeAddData may have to move the data, so the handle it returns replaces the first one. The
    // cast only removes const for the parameter type.
    HDDEDATA filled = DdeAddData(handle, static_cast<LPBYTE>(const_cast<void *>(bytes)), size, 0);
    if (!filled) {
      // The first handle is still owned here when adding fails, and would leak without this.
      DdeFreeDataHandle(handle);
      return 0;
    }
    return reinterpret_cast<DdeHandle>(filled);
  }
  void Disconnect(DdeHandle conversation) override { DdeDisconnect(reinterpret_cast<HCONV>(conversation)); }
  void WarnInitializeFailed() override {
    MessageBoxA(nullptr, "DDEInitialize Failed!", "DDEMGR", MB_OK | MB_ICONEXCLAMATION);
  }
};

DdemlLink gLink;

void ShowWindowAs(HWND window, CDdeHost::Show how) {
  if (!window) return;
  switch (how) {
    case CDdeHost::kShowRestore:
      // SW_RESTORE is kept for a minimized window; SW_SHOW leaves a maximized one maximized.
      ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
      SetForegroundWindow(window);
      break;
    case CDdeHost::kShowPlain: ShowWindow(window, SW_SHOW); break;
    case CDdeHost::kHide: ShowWindow(window, SW_HIDE); break;
  }
}

}  // namespace

bool DdeServerStart(const DdeWinHost &given) {
  // One manager at a time: a second start fails and leaves the running one alone.
  if (CDdeManager::GetCurrent()) return false;
  // The defaults go into a copy, so the caller's structure keeps its empty members.
  CDdeHost host = given.host;
  HWND window = given.mainWindow;
  if (!host.showMainWindow) host.showMainWindow = [window](CDdeHost::Show how) { ShowWindowAs(window, how); };
  if (!host.closeMainWindow && window)
    host.closeMainWindow = [window] {
      // SendMessage returns only after the window has handled WM_CLOSE, so the next test tells a
      // closed window from one that refused, for instance because the user cancelled.
      SendMessageA(window, WM_CLOSE, 0, 0);
      return !IsWindow(window);
    };
  if (!host.commandLineDone && given.commandLineDone) {
    // The pointer is kept and read at each call, so the flag must outlive the manager.
    const int *done = given.commandLineDone;
    host.commandLineDone = [done] { return *done != 0; };
  }
  CDdeManager *manager = nullptr;
  bool started = false;
  const QSErrorCode code = QSBoundary([&] {
    manager = new CDdeManager(&gLink, std::move(host));
    started = manager->Initialize() && manager->StartService();
  });
  if (code || !started) {
    // The pointer is still null if the constructor threw. Otherwise a half-started manager is shut
    // down before it is deleted, and an error in that does not stop the delete.
    if (manager) {
      QSBoundaryIgnore([&] { manager->Shutdown(); });
      delete manager;
    }
    return false;
  }
  return true;
}

void DdeServerStop() {
  if (!CDdeManager::GetCurrent()) return;
  QSBoundaryIgnore([] { CDdeManager::Stop(); });
}
