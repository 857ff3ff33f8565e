// tovikhost32: the acquisition server program. COM starts it for one
// client of "Tovik.Application"; it serves one object and ends with that
// object's last release. "/RegServer" and "/UnregServer" write and remove
// its class keys and list the device modules beside it in the acquisition
// library's settings (run once when installed). "/Tester" opens its test window: the scan dialog
// driving a scan through "Tovik.Application" without the viewer.
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "fw_auto_win.h"
#include "plugin_kit.h"
#include "scan_win.h"
#include "tovik32.h"
#include "tovik_server_win.h"

namespace {

long gFactoryRefs = 0;

// The program logs under the source name "Server.cpp".
#define Log(message) PlugInLog("Server.cpp", __LINE__, (message), 0)

void LogCount(const char *format, long n) {
  char line[96];
  std::snprintf(line, sizeof line, format, static_cast<int>(n));
  Log(line);
}

struct TovikClassFactory {
  const FwClassFactoryVtable *vtable;
};

ULONG STDMETHODCALLTYPE FactoryAddRef(IClassFactory *) {
  Log("TovikClassFactory::AddRef");
  return static_cast<ULONG>(++gFactoryRefs);
}

ULONG STDMETHODCALLTYPE FactoryRelease(IClassFactory *self) {
  Log("TovikClassFactory::Release");
  long left = --gFactoryRefs;
  if (left == 0) delete reinterpret_cast<TovikClassFactory *>(self);
  return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE FactoryQueryInterface(IClassFactory *self, REFIID riid, void **out) {
  Log("TovikClassFactory::QueryInterface");
  if (!out) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    FactoryAddRef(self);
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FactoryCreateInstance(IClassFactory *, IUnknown *, REFIID riid, void **out) {
  Log("TovikClassFactory::CreateInstance");
  if (!out) return E_POINTER;
  *out = nullptr;
  IDispatch *object = TovikCreateDispatch();
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(riid, out);
  object->Release();  // the creation reference
  return hr;
}

HRESULT STDMETHODCALLTYPE FactoryLockServer(IClassFactory *, BOOL) {
  Log("TovikClassFactory::LockServer");
  return S_OK;
}

const FwClassFactoryVtable kFactoryVtable = {FactoryQueryInterface, FactoryAddRef, FactoryRelease,
                                             FactoryCreateInstance, FactoryLockServer};

IClassFactory *CreateFactory() {
  Log("TovikClassFactory::Create");
  auto *factory = new (std::nothrow) TovikClassFactory{&kFactoryVtable};
  if (!factory) return nullptr;
  ++gFactoryRefs;
  return reinterpret_cast<IClassFactory *>(factory);
}

void Quit() { PostQuitMessage(0); }

bool HasSwitch(const char *commandLine, const char *name) {
  for (const char *p = commandLine; p && *p; ++p)
    if ((*p == '/' || *p == '-') && _strnicmp(p + 1, name, std::strlen(name)) == 0) return true;
  return false;
}

// The test window: the scan dialog of template 2 in this program's own
// names; a finished scan shows it again with the page files kept.
int RunTester(HINSTANCE instance) {
  if (FAILED(OleInitialize(nullptr))) return 1;
  ScanUseTester(instance);
  const INT_PTR result = DialogBoxParamA(instance, MAKEINTRESOURCEA(2), nullptr, ScanDlgProc, 0);
  ScanUseTester(nullptr);
  OleUninitialize();
  return result < 0 ? 1 : 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return 0;
  TovikSetProgramPath(path);

  const bool reg = HasSwitch(commandLine, "RegServer"), unreg = HasSwitch(commandLine, "UnregServer");
  if (reg || unreg) {
    // The device modules installed beside the program go into the
    // acquisition library's settings with the class.
    std::string folder(path, length);
    folder.erase(folder.find_last_of("\\/") + 1);
    bool ok = true;
    if (reg) {
      ok = TovikRegisterServer(HKEY_CLASSES_ROOT, path);
      ok = TovikRegisterModules(folder.c_str(), true) && ok;
    } else {
      TovikUnregisterServer(HKEY_CLASSES_ROOT);
      TovikRegisterModules(folder.c_str(), false);
    }
    return ok ? 0 : 1;
  }
  if (HasSwitch(commandLine, "Tester")) return RunTester(instance);

  TovikSetLibrary({TovikList, TovikConfigure, TovikInfo, TovikOpen, TovikScan, TovikClose});
  TovikSetQuitProc(&Quit);
  TovikSetThreadIdProc([]() -> unsigned long { return GetCurrentThreadId(); });

  Log("Checking OLE version");
  const DWORD version = CoBuildVersion();
  if (HIWORD(version) != 23) {
    Log("Invalid OLE version");
    return 0;
  }
  if (LOWORD(version) < 639) return 0;

  Log("Initializing OLE");
  if (FAILED(OleInitialize(nullptr))) {
    Log("Unable to initialize OLE");
    return 0;
  }
  Log("Creating ClassFactory");
  IClassFactory *factory = CreateFactory();
  if (!factory) {
    Log("ClassFactory failure");
    OleUninitialize();
    return 0;
  }
  DWORD cookie = 0;
  HRESULT hr = CoRegisterClassObject(CLSID_TovikApplication, reinterpret_cast<IUnknown *>(factory), CLSCTX_LOCAL_SERVER,
                                     REGCLS_SINGLEUSE, &cookie);
  factory->Release();
  if (FAILED(hr)) {
    char line[64];
    std::snprintf(line, sizeof line, "CoRegisterClassObject failure [0x%lx]", static_cast<unsigned long>(hr));
    Log(line);
    OleUninitialize();
    return 0;
  }

  Log("Up and running...");
  MSG msg = {};
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }

  Log("Shutting down");
  if (TovikObject::Live() != 0) LogCount("TovikObject::refCount = %d", TovikObject::Live());
  if (TovikAcknowledgeObject::Live() != 0)
    LogCount("TovikAcknowledgeObject::refCount = %d", TovikAcknowledgeObject::Live());
  CoRevokeClassObject(cookie);
  if (gFactoryRefs != 0) LogCount("TovikClassFactory::refCount = %d", gFactoryRefs);
  OleUninitialize();
  return static_cast<int>(msg.wParam);
}
