// The real tovikhost32.exe started by COM for "Tovik.Application": the
// device list from the test scanner through the acquisition library, the
// callbacks by name during Open and Scan, one process per client, and the
// process ending with the last release.
#ifdef _WIN32
#include <gtest/gtest.h>

#include "tovik_server_win.h"

#include <tlhelp32.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace {

// Must stand before gHost, which is initialised from it; within one file such objects are set up
// in the order they are written.
const std::string kHost = std::string("Z:") + TOVIKHOST_PATH;
// The program as installed: a copy in a folder of its own with the test
// device module beside it, which /RegServer lists for the acquisition
// library (the server finds its module only that way).
std::string gHost = kHost;

// Points gHost at the copy, and RunHost starts whatever gHost names. The path stays set after the
// test, so each test that runs the program installs its own copy first. Both files go into one
// folder because /RegServer looks for modules beside the running program.
bool InstallHost(const qstest::TempFolder &folder) {
  gHost = folder.Path("tovikhost32.exe");
  return CopyFileA(kHost.c_str(), gHost.c_str(), FALSE) &&
         CopyFileA((std::string("Z:") + TESTGATE_PATH).c_str(), folder.Path("testgate.dll").c_str(), FALSE);
}
const std::string kPages = std::string("Z:") + TESTGATE_PAGES;

// Finds servers by program name across the whole system, so a copy left from elsewhere is counted
// too. That is why the tests first require the list to be empty. A failed snapshot also gives an
// empty list.
std::vector<DWORD> ServerIds() {
  std::vector<DWORD> ids;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32 entry{};
  // Process32First fails unless the structure's size is filled in beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snap, &entry); more; more = Process32Next(snap, &entry))
    if (_stricmp(entry.szExeFile, "tovikhost32.exe") == 0) ids.push_back(entry.th32ProcessID);
  CloseHandle(snap);
  return ids;
}

// The server process that is not `other`, opened for waiting; null when
// there is not exactly one such.
HANDLE NewServer(DWORD other, DWORD *id) {
  // Passing 0 as `other` leaves no server out. With servers 1200 and 1300 and `other` 1200, one is
  // left and 1300 is opened; with `other` 0 there are two and the answer is null. The caller owns
  // the handle, which Ends closes.
  HANDLE found = nullptr;
  int n = 0;
  for (DWORD pid : ServerIds())
    if (pid != other) {
      ++n;
      *id = pid;
    }
  // SYNCHRONIZE is the one right that waiting for the process needs.
  if (n == 1) found = OpenProcess(SYNCHRONIZE, FALSE, *id);
  return found;
}

// Waits for a server process to end.
bool Ends(HANDLE process) {
  // A null handle counts as not ended and skips the wait. The handle is closed whatever the
  // outcome, so it can be passed here only once.
  bool ended = process && WaitForSingleObject(process, 20000) == WAIT_OBJECT_0;
  if (process) CloseHandle(process);
  return ended;
}

// The device module of that name in the acquisition library's settings.
std::string InstalledModule(const char *name) {
  // A missing value and a failed read both give an empty text, which is what the check after
  // /UnregServer compares with.
  char value[MAX_PATH + 1] = "";
  DWORD size = sizeof value - 1;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvane\\Tovik\\Modules", name, RRF_RT_REG_SZ, nullptr, value,
                   &size) != ERROR_SUCCESS)
    return "";
  return value;
}

bool RunHost(const char *arguments) {
  // The quotes keep a path with spaces together as the program's name.
  std::string line = "\"" + gHost + "\" " + arguments;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  // True needs both an end within 30 seconds and exit code 0, which the program returns after
  // /RegServer only if the class and the modules were both written. After a timeout the process is
  // left running.
  bool done = WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0;
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return done && code == 0;
}

// The client's callback object: records what the server calls by name.
class Recorder : public IDispatch {
 public:
  // The calls arrive on the test's own thread: OleInitialize made it a single-threaded apartment,
  // and COM delivers them while the thread waits in a call to the server. The vectors and the
  // count therefore need no lock.
  std::vector<std::string> calls;
  std::vector<std::wstring> files;
  std::vector<UINT> ackTypeInfos;  // what each acknowledgement answers to GetTypeInfoCount
  // The one reference is the test's own. The object lives on the stack, so Release only counts and
  // never deletes; the test compares the count with 1 at the end to see that the servers let go.
  ULONG refs = 1;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
  // Looks at the first name only and gives Progress, Cancel and Acknowledge the numbers 1, 2 and
  // 3, which Invoke tells apart. The two lists must stay in step.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *names, UINT, LCID, DISPID *ids) override {
    const wchar_t *known[] = {L"Progress", L"Cancel", L"Acknowledge"};
    for (int i = 0; i < 3; ++i)
      if (_wcsicmp(names[0], known[i]) == 0) {
        ids[0] = i + 1;
        return S_OK;
      }
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS *p, VARIANT *result, EXCEPINFO *,
                                   UINT *) override {
    // COM passes arguments in reverse order. For a progress call with identifier 42 and a
    // percentage, the percentage is in rgvarg[0] and 42 in rgvarg[1].
    if (id == 1 && p->cArgs == 2) {
      calls.push_back("Progress " + std::to_string(V_I4(&p->rgvarg[1])));
    } else if (id == 2 && p->cArgs == 1) {
      calls.push_back("Cancel " + std::to_string(V_I4(&p->rgvarg[0])));
      // A caller that does not want the answer may pass null for the result.
      if (result) {
        V_VT(result) = VT_I2;
        V_I2(result) = 0;
      }
    } else if (id == 3 && p->cArgs == 2 && V_VT(&p->rgvarg[0]) == VT_DISPATCH) {
      calls.push_back("Acknowledge " + std::to_string(V_I4(&p->rgvarg[1])));
      // The file name is read during the call, through a call back into the server, because no
      // reference to the acknowledgement is kept for later.
      files.push_back(Get(V_DISPATCH(&p->rgvarg[0]), L"File"));
      UINT n = 0;
      if (SUCCEEDED(V_DISPATCH(&p->rgvarg[0])->GetTypeInfoCount(&n))) ackTypeInfos.push_back(n);
    } else {
      // An unknown number or an argument of the wrong type ends here as well, not only a wrong
      // count.
      return DISP_E_BADPARAMCOUNT;
    }
    return S_OK;
  }

  // Answers "?" when the name is unknown, the read fails or the value is not text, so a failure
  // cannot pass for an empty property.
  static std::wstring Get(IDispatch *d, const wchar_t *name) {
    DISPID id;
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    if (FAILED(d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_NEUTRAL, &id))) return L"?";
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT v;
    VariantInit(&v);
    if (FAILED(d->Invoke(id, IID_NULL, LOCALE_NEUTRAL, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr)) ||
        V_VT(&v) != VT_BSTR)
      return L"?";
    // Copies by the BSTR's own length, before VariantClear frees it.
    std::wstring out(V_BSTR(&v), SysStringLen(V_BSTR(&v)));
    VariantClear(&v);
    return out;
  }
};

// Calls a member by name: a put with one value, or a method.
HRESULT Call(IDispatch *d, const wchar_t *name, WORD flags, VARIANT *args, UINT count, VARIANT *result = nullptr) {
  DISPID id;
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_NEUTRAL, &id);
  if (FAILED(hr)) return hr;
  // Automation wants the value of a property put passed as a named argument with this number; a
  // method call or a get has no named argument.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params = {args, flags == DISPATCH_PROPERTYPUT ? &put : nullptr, count,
                       flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
  return d->Invoke(id, IID_NULL, LOCALE_NEUTRAL, flags, &params, result, nullptr, nullptr);
}

HRESULT PutI4(IDispatch *d, const wchar_t *name, LONG value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I4;
  V_I4(&v) = value;
  return Call(d, name, DISPATCH_PROPERTYPUT, &v, 1);
}

HRESULT PutText(IDispatch *d, const wchar_t *name, const std::wstring &text) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = SysAllocString(text.c_str());
  HRESULT hr = Call(d, name, DISPATCH_PROPERTYPUT, &v, 1);
  // The caller still owns the string after the call, so it is freed here.
  VariantClear(&v);
  return hr;
}

// The variant only borrows the pointer. No reference is taken for it, so it must not be cleared,
// as that would release one too many.
HRESULT PutCallback(IDispatch *d, IDispatch *callback) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_DISPATCH;
  V_DISPATCH(&v) = callback;
  return Call(d, L"Callback", DISPATCH_PROPERTYPUT, &v, 1);
}

// Widens byte by byte, which is right only for plain ASCII paths.
std::wstring Wide(const std::string &s) { return std::wstring(s.begin(), s.end()); }

TEST(TovikHost, ServesOneClientPerProcessAndCallsBackByName) {
  ASSERT_TRUE(qstest::Require(!qstest::ReadWholeFile(kPages + "\\flower.pgm").empty(),
                              "the test scanner's pages (netpbm and LibreOffice's gallery picture)"));
  ASSERT_EQ(OleInitialize(nullptr), S_OK);
  qstest::TempFolder installed("tovikinstall");
  ASSERT_TRUE(InstallHost(installed));
  ASSERT_TRUE(RunHost("/RegServer"));
  EXPECT_EQ(InstalledModule("testgate.dll"), installed.Path("testgate.dll"));
  qstest::TempFolder folder("tovikhost");
  const std::string script = folder.Write("script.txt", "device A\ndevice B\npage " + kPages + "\\flower.pgm\n");
  // The server inherits the test scanner's script from its client.
  SetEnvironmentVariableA("TESTGATE_SCRIPT", script.c_str());
  // NewServer(0, ...) below counts every server there is, so one left over would make it answer
  // null.
  ASSERT_TRUE(ServerIds().empty());

  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(L"Tovik.Application", &clsid), S_OK);
  IDispatch *first = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void **>(&first)),
            S_OK);
  DWORD firstId = 0;
  HANDLE firstProcess = NewServer(0, &firstId);
  ASSERT_NE(firstProcess, nullptr);

  Recorder callback;
  ASSERT_EQ(PutI4(first, L"Identifier", 42), S_OK);
  // This first callback serves List only: List drops it, so it has to be put again before Open.
  ASSERT_EQ(PutCallback(first, &callback), S_OK);
  VARIANT list;
  VariantInit(&list);
  ASSERT_EQ(Call(first, L"List", DISPATCH_METHOD, nullptr, 0, &list), S_OK);
  ASSERT_EQ(V_VT(&list), VT_BSTR);
  // Built with its length, since the list contains NULs and ends in two of them.
  EXPECT_EQ(std::wstring(V_BSTR(&list), SysStringLen(V_BSTR(&list))), std::wstring(L"A\0B\0\0", 5));
  VariantClear(&list);

  ASSERT_EQ(PutText(first, L"Device", L"A"), S_OK);
  ASSERT_EQ(PutText(first, L"File", Wide(folder.dir())), S_OK);
  ASSERT_EQ(PutI4(first, L"DocumentType", 1), S_OK);
  ASSERT_EQ(PutCallback(first, &callback), S_OK);
  ASSERT_EQ(Call(first, L"Open", DISPATCH_METHOD, nullptr, 0), S_OK);
  VARIANT flag;
  VariantInit(&flag);
  V_VT(&flag) = VT_BOOL;
  // Automation's true is -1 in a 16-bit value, not 1.
  V_BOOL(&flag) = VARIANT_TRUE;
  ASSERT_EQ(Call(first, L"Scan", DISPATCH_METHOD, &flag, 1), S_OK);
  VARIANT status;
  VariantInit(&status);
  ASSERT_EQ(Call(first, L"Status", DISPATCH_PROPERTYGET, nullptr, 0, &status), S_OK);
  EXPECT_EQ(V_I2(&status), 0);

  // Searches instead of comparing the whole list, because the number of progress and cancel calls
  // depends on the library.
  const auto has = [&](const std::string &call) {
    for (const std::string &c : callback.calls)
      if (c == call) return true;
    return false;
  };
  EXPECT_TRUE(has("Progress 42"));
  EXPECT_TRUE(has("Cancel 42"));
  EXPECT_TRUE(has("Acknowledge 42"));
  // The script holds one page, so exactly one acknowledgement is expected.
  ASSERT_EQ(callback.files.size(), 1u);
  EXPECT_EQ(callback.ackTypeInfos, std::vector<UINT>{1}) << "the acknowledgement answers its type information";
  const std::string page(callback.files[0].begin(), callback.files[0].end());
  EXPECT_EQ(qstest::ReadWholeFile(page).substr(0, 5), "%PDF-") << page;
  // The page file outlives the scan, and the client that received its name removes it.
  DeleteFileA(page.c_str());

  // A second client gets its own process.
  IDispatch *second = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void **>(&second)),
            S_OK);
  DWORD secondId = 0;
  // Leaving out the first server's process makes the second the only one that can be found.
  HANDLE secondProcess = NewServer(firstId, &secondId);
  EXPECT_NE(secondProcess, nullptr) << "a process of its own";

  ASSERT_EQ(Call(first, L"Close", DISPATCH_METHOD, nullptr, 0), S_OK);
  // This was the client's last reference, so the object goes, its quit procedure posts the quit
  // message and the program's message loop ends.
  first->Release();
  EXPECT_TRUE(Ends(firstProcess)) << "the first server ends with its last release";
  // Quit ends the second while its client still holds it.
  Call(second, L"Quit", DISPATCH_METHOD, nullptr, 0);
  EXPECT_TRUE(Ends(secondProcess));
  // The process is already gone, but the proxy in this process still has to be released.
  second->Release();
  // Only the test's own reference may be left, although the callback was put twice.
  EXPECT_EQ(callback.refs, 1u) << "the servers let the callback go";

  RunHost("/UnregServer");
  EXPECT_EQ(InstalledModule("testgate.dll"), "") << "unregistering takes the module out";
  OleUninitialize();
}

// The object answers the type information of the registered type library,
// whose member numbers are the ones it answers by name; a property without
// a get member cannot be read. Without the library registered no object
// is made and the server ends.
TEST(TovikHost, AnswersItsTypeLibraryAndRefusesToReadWriteOnlyProperties) {
  ASSERT_EQ(OleInitialize(nullptr), S_OK);
  qstest::TempFolder installed("toviktypes");
  ASSERT_TRUE(InstallHost(installed));
  ASSERT_TRUE(RunHost("/RegServer"));
  ASSERT_TRUE(ServerIds().empty());
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(L"Tovik.Application", &clsid), S_OK);
  IDispatch *object = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void **>(&object)),
            S_OK);
  DWORD serverId = 0;
  HANDLE server = NewServer(0, &serverId);
  ASSERT_NE(server, nullptr);

  UINT count = 0;
  EXPECT_EQ(object->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ITypeInfo *info = nullptr;
  ASSERT_EQ(object->GetTypeInfo(0, LOCALE_NEUTRAL, &info), S_OK);
  ASSERT_NE(info, nullptr);
  TYPEATTR *attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  // Copied out because the attributes may not be used once they are released.
  const WORD functions = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  // The library's members by name (GetIDsOfNames of a type information is
  // not remoted: its functions are read one by one), with the type of what
  // each get member answers.
  std::map<std::wstring, MEMBERID> ids;
  // Filled only from get members, so a name missing here is a property that cannot be read.
  std::map<std::wstring, VARTYPE> gets;
  for (UINT i = 0; i < functions; ++i) {
    FUNCDESC *f = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
    BSTR name = nullptr;
    UINT n = 0;
    // There is room for one name, so GetNames gives the member's own and no parameter names.
    if (SUCCEEDED(info->GetNames(f->memid, &name, 1, &n)) && n == 1) {
      const std::wstring text(name, SysStringLen(name));
      // A property with both a get and a put appears as two functions under one number, and the
      // map folds them into one entry.
      ids[text] = f->memid;
      if (f->invkind == INVOKE_PROPERTYGET) gets[text] = f->elemdescFunc.tdesc.vt;
    }
    SysFreeString(name);
    info->ReleaseFuncDesc(f);
  }
  const wchar_t *members[] = {L"Name",        L"FullName",       L"Visible",      L"Quit",   L"Identifier",
                              L"PixelFlavor", L"DocumentType",   L"Product",      L"File",   L"Error",
                              L"Device",      L"Status",         L"Callback",     L"Window", L"Instance",
                              L"Language",    L"DocumentFlavor", L"PluginFlavor", L"List",   L"Configure",
                              L"Open",        L"Scan",           L"Close",        L"Info"};
  for (const wchar_t *member : members) {
    LPOLESTR names[1] = {const_cast<LPOLESTR>(member)};
    DISPID byObject = -1;
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_NEUTRAL, &byObject), S_OK);
    // Checked before ids[member] is used, because the subscript would add a missing name and spoil
    // the size comparison below.
    ASSERT_EQ(ids.count(member), 1u) << std::string(member, member + wcslen(member));
    EXPECT_EQ(byObject, ids[member]) << std::string(member, member + wcslen(member));
  }
  // Each listed name was found, so equal sizes mean that the library has no further member.
  EXPECT_EQ(ids.size(), std::size(members));
  EXPECT_EQ(gets[L"Status"], VT_I2);
  EXPECT_EQ(gets[L"Error"], VT_BSTR);
  EXPECT_EQ(gets[L"Visible"], VT_BOOL);
  EXPECT_EQ(gets.count(L"Identifier"), 0u) << "write-only";
  ITypeInfo *asked = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_ITypeInfo, reinterpret_cast<void **>(&asked)), S_OK);
  if (asked) asked->Release();
  info->Release();

  for (const wchar_t *writeOnly :
       {L"Identifier", L"Product", L"File", L"Device", L"Callback", L"Window", L"Instance", L"Language"}) {
    VARIANT v;
    VariantInit(&v);
    // The put-only properties must answer that there is no such member, not an empty value.
    EXPECT_EQ(Call(object, writeOnly, DISPATCH_PROPERTYGET, nullptr, 0, &v), DISP_E_MEMBERNOTFOUND)
        << std::string(writeOnly, writeOnly + wcslen(writeOnly));
    VariantClear(&v);
  }
  VARIANT status;
  VariantInit(&status);
  EXPECT_EQ(Call(object, L"Status", DISPATCH_PROPERTYGET, nullptr, 0, &status), S_OK);
  object->Release();
  // The second test needs this server gone, since it waits below for the list of servers to become
  // empty.
  EXPECT_TRUE(Ends(server));

  // The class is there, its type library is not.
  UnRegisterTypeLib(LIBID_TovikLib, 0, 0, LOCALE_NEUTRAL, sizeof(void *) == 8 ? SYS_WIN64 : SYS_WIN32);
  IDispatch *none = nullptr;
  EXPECT_NE(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void **>(&none)),
            S_OK);
  if (none) none->Release();
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 it
  // gives 0x200, which is 512 ms.
  DWORD start = GetTickCount();
  while (!ServerIds().empty() && GetTickCount() - start < 60000) Sleep(50);
  EXPECT_TRUE(ServerIds().empty()) << "a server without an object ends";
  // One that did not is ended here, so that a run again starts with none.
  for (DWORD pid : ServerIds())
    if (HANDLE left = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
      // Reached only when the wait above ran out.
      TerminateProcess(left, 1);
      CloseHandle(left);
    }

  RunHost("/UnregServer");
  OleUninitialize();
}

// Registered for the user alone, the type library is found as well, and
// goes again with the unregistration.
TEST(TovikHost, RegistersForTheUser) {
  // This key takes the place of HKEY_CLASSES_ROOT, which the program itself passes, so the
  // registration is written under the current user.
  HKEY classes = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &classes,
                            nullptr),
            ERROR_SUCCESS);
  // The program's own path is enough here, as no server is started and no module has to lie beside
  // it.
  ASSERT_TRUE(TovikRegisterServer(classes, kHost.c_str()));
  ITypeLib *lib = nullptr;
  EXPECT_EQ(LoadRegTypeLib(LIBID_TovikLib, 0, 0, LOCALE_NEUTRAL, &lib), S_OK);
  if (lib) lib->Release();
  TovikUnregisterServer(classes);
  lib = nullptr;
  // Holds only if the library is not registered for the whole machine either, so the tests above
  // must have unregistered theirs.
  EXPECT_NE(LoadRegTypeLib(LIBID_TovikLib, 0, 0, LOCALE_NEUTRAL, &lib), S_OK);
  if (lib) lib->Release();
  RegCloseKey(classes);
}

}  // namespace
#endif
