// The automation server under Wine through COM: the server's keys written
// and removed under a scratch key of the user's registry, and a client that
// finds "QuilTess.App" and the value classes by ProgID, creates them
// through CoCreateInstance and calls their members by name through
// IDispatch (the keys written per user, the class objects registered in
// this process).
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "auto_win.h"
#include "fw_auto_win.h"
#include "qv_prefs.h"
#include "tools_app_fixture.h"

namespace {

const char kScratch[] = "Software\\QuilTessAutomationTest";

std::string ReadDefault(HKEY root, const std::string &path) {
  char value[512] = "";
  LONG size = sizeof value;
  if (RegQueryValueA(root, path.c_str(), value, &size) != ERROR_SUCCESS) return "<none>";
  return value;
}

// A client's view of an object: members by name.
struct Client {
  IDispatch *object = nullptr;
  explicit Client(IDispatch *d) : object(d) {}
  Client(const Client &) = delete;
  ~Client() {
    if (object) object->Release();
  }
  DISPID Id(const char *name) const {
    std::wstring wide(name, name + strlen(name));
    LPOLESTR names[1] = {wide.data()};
    DISPID id = -1;
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return -1;
    return id;
  }
  // Arguments left to right.
  HRESULT Invoke(const char *name, WORD flags, std::vector<VARIANT> args, VARIANT *result) const {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    if (flags == DISPATCH_PROPERTYPUT) {
      params.rgdispidNamedArgs = &put;
      params.cNamedArgs = 1;
    }
    VariantInit(result);
    return object->Invoke(Id(name), IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, nullptr);
  }
  VARIANT Call(const char *name, std::vector<VARIANT> args = {}) const {
    VARIANT r;
    EXPECT_EQ(Invoke(name, DISPATCH_METHOD, std::move(args), &r), S_OK) << name;
    return r;
  }
  long Long(const char *name, std::vector<VARIANT> args = {}) const {
    VARIANT r = Call(name, std::move(args));
    VARIANT l;
    VariantInit(&l);
    EXPECT_EQ(VariantChangeType(&l, &r, 0, VT_I4), S_OK) << name;
    VariantClear(&r);
    return V_I4(&l);
  }
  void Put(const char *name, VARIANT v) const {
    VARIANT r;
    EXPECT_EQ(Invoke(name, DISPATCH_PROPERTYPUT, {v}, &r), S_OK) << name;
  }
  long Get(const char *name) const {
    VARIANT r;
    EXPECT_EQ(Invoke(name, DISPATCH_PROPERTYGET, {}, &r), S_OK) << name;
    return V_VT(&r) == VT_I2 ? V_I2(&r) : -99999;
  }
};

VARIANT I2(short v) {
  VARIANT r;
  VariantInit(&r);
  V_VT(&r) = VT_I2;
  V_I2(&r) = v;
  return r;
}
VARIANT I4(long v) {
  VARIANT r;
  VariantInit(&r);
  V_VT(&r) = VT_I4;
  V_I4(&r) = v;
  return r;
}
VARIANT Dispatch(IDispatch *d) {
  VARIANT r;
  VariantInit(&r);
  V_VT(&r) = VT_DISPATCH;
  V_DISPATCH(&r) = d;
  return r;
}

// The class of a ProgID as the per-user registration names it (Wine's
// class root does not show the user's classes), then the object through
// COM, which finds the class object this process registered.
IDispatch *Create(const char *progId) {
  const std::string id = ReadDefault(HKEY_CURRENT_USER, std::string("Software\\Classes\\") + progId + "\\CLSID");
  std::wstring wide(id.begin(), id.end());
  CLSID clsid;
  if (FAILED(CLSIDFromString(wide.c_str(), &clsid))) return nullptr;
  IDispatch *d = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                              reinterpret_cast<void **>(&d))))
    return nullptr;
  return d;
}

class WinAutomation : public qvtools_test::ToolsApp {
 protected:
  HWND main = nullptr;
  HKEY classes = nullptr;
  bool userControl = true;
  void SetUp() override {
    ToolsApp::SetUp();
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    FwOleResetState();
    FwOleBindUserCtrl(&userControl);
    main =
        CreateWindowExA(0, "STATIC", "main", WS_OVERLAPPEDWINDOW, 10, 20, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &classes,
                              nullptr),
              ERROR_SUCCESS);
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    ASSERT_TRUE(AutoServerRegister(classes, exe));
    // Class objects of this process only: under Wine a local server's
    // registration and revocation each wait a minute for the RPC service.
    ASSERT_TRUE(AutoServerStart(AutoWinHost{main, nullptr, nullptr, nullptr}, CLSCTX_INPROC_SERVER));
  }
  void TearDown() override {
    AutoServerStop();
    if (classes) {
      AutoServerUnregister(classes);
      RegCloseKey(classes);
    }
    if (main) DestroyWindow(main);
    FwOleResetState();
    OleUninitialize();
    ToolsApp::TearDown();
  }
};

TEST(WinAutomationKeys, TheServerRegistersAndUnregistersItself) {
  HKEY scratch = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kScratch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &scratch, nullptr),
            ERROR_SUCCESS);
  ASSERT_TRUE(AutoServerRegister(scratch, "C:\\Program Files\\Q\\quiltess32.exe"));
  const std::string app = FwGuidText(AUTO_CLSID_APP);
  EXPECT_EQ(ReadDefault(scratch, "QuilTess.App\\CLSID"), app);
  EXPECT_EQ(ReadDefault(scratch, "CLSID\\" + app + "\\LocalServer32"),
            "\"C:\\Program Files\\Q\\quiltess32.exe\" /Automation");
  EXPECT_EQ(ReadDefault(scratch, "CLSID\\" + app + "\\ProgID"), "QuilTess.App");
  for (const char *progId :
       {"QuilTess.Rect", "QuilTess.Time", "QuilTess.Point", "QuilTess.Matrix", "QuilTess.HiliteList"})
    EXPECT_NE(ReadDefault(scratch, std::string(progId) + "\\CLSID"), "<none>") << progId;
  AutoServerUnregister(scratch);
  EXPECT_EQ(ReadDefault(scratch, "QuilTess.App\\CLSID"), "<none>");
  EXPECT_EQ(ReadDefault(scratch, "CLSID\\" + app), "<none>");
  HKEY left = nullptr;
  EXPECT_NE(RegOpenKeyExA(scratch, "QuilTess.App", 0, KEY_READ, &left), ERROR_SUCCESS);
  RegCloseKey(scratch);
  RegDeleteKeyA(HKEY_CURRENT_USER, kScratch);
}

TEST_F(WinAutomation, AClientDrivesTheApplicationByName) {
  Client app(Create("QuilTess.App"));
  ASSERT_NE(app.object, nullptr);
  EXPECT_EQ(app.Id("Exit"), 1);
  EXPECT_EQ(app.Id("GetFrame"), 23);
  EXPECT_EQ(app.Id("NoSuchMember"), -1);
  VARIANT r = app.Call("SetPreference", {I2(7), I4(150)});
  EXPECT_EQ(V_VT(&r), VT_BOOL);
  EXPECT_EQ(V_BOOL(&r), VARIANT_TRUE);
  EXPECT_EQ(QVAppGetPreference(7), 0x18000);
  EXPECT_EQ(app.Long("GetPreference", {I2(7)}), 150);
  // A text where a number is wanted is converted as COM converts it.
  VARIANT text;
  VariantInit(&text);
  V_VT(&text) = VT_BSTR;
  V_BSTR(&text) = SysAllocString(L"7");
  EXPECT_EQ(app.Long("GetPreference", {text}), 150);
  VariantClear(&text);
  EXPECT_EQ(app.Long("GetNumQVDocs"), 0);
  // The Lock rules: the user controls this program.
  VARIANT name;
  VariantInit(&name);
  V_VT(&name) = VT_BSTR;
  V_BSTR(&name) = SysAllocString(L"client");
  EXPECT_EQ(app.Long("Lock", {name}), 0);
  EXPECT_EQ(app.Long("Hide"), -1);  // VARIANT_TRUE
  EXPECT_FALSE(userControl);
  EXPECT_FALSE(IsWindowVisible(main));
  EXPECT_EQ(app.Long("Lock", {name}), -1);
  EXPECT_EQ(app.Long("Lock", {name}), 0);
  EXPECT_EQ(app.Long("Unlock"), -1);
  VariantClear(&name);
  userControl = true;
}

TEST_F(WinAutomation, ValueObjectsCrossAsDispatchInterfaces) {
  Client app(Create("QuilTess.App"));
  Client rect(Create("QuilTess.Rect"));
  ASSERT_NE(app.object, nullptr);
  ASSERT_NE(rect.object, nullptr);
  rect.Put("left", I2(-5));
  EXPECT_EQ(rect.Get("left"), -5);
  rect.Put("left", I2(40));
  rect.Put("top", I2(50));
  rect.Put("right", I2(240));
  rect.Put("bottom", I2(150));
  EXPECT_EQ(app.Long("SetFrame", {Dispatch(rect.object)}), -1);
  RECT where{};
  GetWindowRect(main, &where);
  EXPECT_EQ(where.left, 40);
  EXPECT_EQ(where.bottom, 150);
  VARIANT frame = app.Call("GetFrame");
  ASSERT_EQ(V_VT(&frame), VT_DISPATCH);
  {
    Client got(V_DISPATCH(&frame));  // takes the reference
    EXPECT_EQ(got.Get("left"), 40);
    EXPECT_EQ(got.Get("right"), 240);
    // A value object of another class is refused.
    Client point(Create("QuilTess.Point"));
    EXPECT_EQ(app.Long("SetFrame", {Dispatch(point.object)}), 0);
  }
  Client list(Create("QuilTess.HiliteList"));
  EXPECT_EQ(list.Long("Add", {I2(3), I2(5)}), -1);
  auto *object = dynamic_cast<CQuilHiliteList *>(CFwAutoTarget::FromIDispatch(list.object));
  ASSERT_NE(object, nullptr);
  std::vector<CQuilHiliteList::Pair> pairs;
  ASSERT_TRUE(object->Pairs(&pairs));
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].length, 5);
  // Wrong argument counts and types are the client's errors.
  VARIANT r;
  EXPECT_EQ(list.Invoke("Add", DISPATCH_METHOD, {I2(1)}, &r), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(list.Invoke("Add", DISPATCH_METHOD, {I2(1), Dispatch(app.object)}, &r), DISP_E_TYPEMISMATCH);
}

}  // namespace

#endif
