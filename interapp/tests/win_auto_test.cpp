// The automation server under Wine through COM: the server's keys written
// and removed under a scratch key of the user's registry, and a client that
// finds "QuilTess.App" and the value classes by ProgID, creates them
// through CoCreateInstance and calls their members by name through
// IDispatch (the keys written per user, the class objects of a local
// server registered by this process), down to a page drawn into the
// client's window.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "auto_test_files.h"
#include "auto_win.h"
#include "fw_auto_win.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_ole.h"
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
VARIANT Bool(bool v) {
  VARIANT r;
  VariantInit(&r);
  V_VT(&r) = VT_BOOL;
  V_BOOL(&r) = v ? VARIANT_TRUE : VARIANT_FALSE;
  return r;
}
// A text argument; the caller clears it.
struct Text {
  VARIANT v;
  explicit Text(const std::string &s) {
    VariantInit(&v);
    std::wstring wide(s.begin(), s.end());
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(wide.c_str());
  }
  Text(const Text &) = delete;
  ~Text() { VariantClear(&v); }
};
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
    // The class objects of a local server, as the program registers them.
    AutoWinHost host{main, nullptr, nullptr, nullptr};
    host.colorToRef = [](const QVColor *c) -> uint32_t {
      auto byte = [](QSFixed v) { return static_cast<uint32_t>((static_cast<int64_t>(v) * 255 + 0x8000) >> 16); };
      return byte(c->value[0]) | byte(c->value[1]) << 8 | byte(c->value[2]) << 16;
    };
    host.colorFromRef = [](uint32_t v, QVColor *c) {
      c->space = 1;
      for (int i = 0; i < 3; ++i) c->value[i] = static_cast<QSFixed>(((v >> (8 * i)) & 0xFF) * 65536u / 255u);
      c->value[3] = 0;
    };
    ASSERT_TRUE(AutoServerStart(host));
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

// The object a result holds, taking its reference.
IDispatch *Object(VARIANT v) {
  EXPECT_EQ(V_VT(&v), VT_DISPATCH);
  return V_VT(&v) == VT_DISPATCH ? V_DISPATCH(&v) : nullptr;
}

std::string Str(VARIANT v) {
  std::string out;
  if (V_VT(&v) == VT_BSTR && V_BSTR(&v))
    for (const wchar_t *w = V_BSTR(&v); *w; ++w) out += static_cast<char>(*w);
  VariantClear(&v);
  return out;
}

TEST_F(WinAutomation, AClientOpensExaminesAndClosesDocuments) {
  const std::string path = folder.Write("client.pdf", autotest::NotesFile());
  Client qv(Create("QuilTess.QVDoc"));
  ASSERT_NE(qv.object, nullptr);
  EXPECT_EQ(qv.Id("PrintPagesSilent"), 21);
  {
    Text empty(""), file(path);
    EXPECT_EQ(qv.Long("Open", {empty.v, empty.v}), 0);
    EXPECT_EQ(qv.Long("Open", {file.v, empty.v}), -1);
    EXPECT_EQ(qv.Long("Open", {file.v, empty.v}), 0);  // it has one
  }
  {
    // The document of a viewer document is borrowed: never closed by it.
    Client borrowed(Object(qv.Call("GetPDDoc")));
    EXPECT_EQ(borrowed.Long("GetNumPages"), 2);
    EXPECT_EQ(borrowed.Long("Close"), 0);
  }
  EXPECT_EQ(qv.Long("IsValid"), -1);
  Client app(Create("QuilTess.App"));
  EXPECT_EQ(app.Long("GetNumQVDocs"), 1);
  EXPECT_EQ(qv.Long("Close", {Bool(true)}), -1);
  EXPECT_EQ(qv.Long("IsValid"), 0);
  EXPECT_EQ(app.Long("GetNumQVDocs"), 0);
  EXPECT_EQ(qv.Long("Close", {Bool(true)}), -1);

  // A document of the model: pages released after it, identifiers,
  // annotations and bookmarks.
  Client doc(Create("QuilTess.PDDoc"));
  {
    Text file(path);
    ASSERT_EQ(doc.Long("Open", {file.v}), -1);
  }
  EXPECT_EQ(Str(doc.Call("GetPermanentID")), " a b c d e f10111213141516171819");
  IDispatch *first = Object(doc.Call("AcquirePage", {I4(0)}));
  IDispatch *second = Object(doc.Call("AcquirePage", {I4(1)}));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  {
    Client page(first);
    first->AddRef();
    Client note(Object(page.Call("GetAnnot", {I4(0)})));
    EXPECT_EQ(Str(note.Call("GetSubtype")), "Text");
    EXPECT_EQ(note.Long("GetColor"), 0x00FF00);
    EXPECT_EQ(note.Long("SetColor", {I4(0x0000FF)}), -1);
    EXPECT_EQ(note.Long("GetColor"), 0x0000FF);
    Client rect(Object(note.Call("GetRect")));
    EXPECT_EQ(rect.Get("left"), 10);
    EXPECT_EQ(rect.Get("right"), 100);
    EXPECT_EQ(note.Long("SetRect", {Dispatch(note.object)}), 0);  // not a rectangle
    Client mark(Create("QuilTess.PDBookmark"));
    Text miss("Nowhere"), hit("Chapter One");
    EXPECT_EQ(mark.Long("GetByTitle", {Dispatch(doc.object), miss.v}), 0);
    EXPECT_EQ(mark.Long("IsValid"), 0);
    EXPECT_EQ(mark.Long("GetByTitle", {Dispatch(rect.object), hit.v}), 0);
    EXPECT_EQ(mark.Long("GetByTitle", {Dispatch(doc.object), hit.v}), -1);
    EXPECT_EQ(Str(mark.Call("GetTitle")), "Chapter One");
  }
  EXPECT_EQ(doc.Long("Close"), -1);
  {
    Client page(first);
    EXPECT_EQ(page.Long("GetNumber"), -1);  // detached by the close
  }
  doc.object->Release();  // the document goes before its second page
  doc.object = nullptr;
  {
    Client page(second);
    EXPECT_EQ(page.Long("GetNumber"), -1);
  }
}

// Records the clicks the external window passes on.
std::vector<UINT> gParentMessages;
LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN || message == WM_RBUTTONUP) gParentMessages.push_back(message);
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(WinAutomation, AClientShowsADocumentInsideItsOwnWindow) {
  WNDCLASSA cls{};
  cls.lpfnWndProc = ParentProc;
  cls.hInstance = GetModuleHandleA(nullptr);
  cls.lpszClassName = "QuilTessAutomationParent";
  RegisterClassA(&cls);
  HWND parent = CreateWindowExA(0, cls.lpszClassName, "client", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                cls.hInstance, nullptr);
  ASSERT_NE(parent, nullptr);
  AutoResetQuitRule();
  QVOleResetState();
  const std::string path = folder.Write("inside.pdf", autotest::NotesFile());
  struct {
    long flags;
    const char *root;
  } cases[] = {{1, "QVExternalView"}, {4, "QVPageView"}, {0, "QVDocView"}, {5, "QVExternalView"}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.flags);
    Client qv(Create("QuilTess.QVDoc"));
    Text file(path);
    const long handle = static_cast<long>(reinterpret_cast<intptr_t>(parent));
    ASSERT_EQ(qv.Long("OpenInWindowEx",
                      {file.v, I4(handle), I4(c.flags), Bool(true), I4(1), I2(1), I2(0), I4(100), I2(50), I2(100)}),
              -1);
    HWND child = FindWindowExA(parent, nullptr, "Ferrol External Window", "External Window");
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE);  // its parent is hidden
    RECT area{}, inner{};
    GetClientRect(parent, &area);
    GetClientRect(child, &inner);
    EXPECT_EQ(inner.right, area.right);
    EXPECT_EQ(inner.bottom, area.bottom);
    auto *object = dynamic_cast<CQuilQVDoc *>(CFwAutoTarget::FromIDispatch(qv.object));
    ASSERT_NE(object, nullptr);
    const QVDocOpenParams *params = QVDocGetOwnOpenParams(object->Doc());
    ASSERT_NE(params, nullptr);
    EXPECT_STREQ(params->viewClass, c.root);
    // The program is kept while the document is shown there.
    EXPECT_EQ(QVOleGetBusyCount(), 1);
    EXPECT_EQ(QVAppCallCanQuit(), 0);
    // The same file again, from another object: refused.
    Client other(Create("QuilTess.QVDoc"));
    EXPECT_EQ(other.Long("OpenInWindowEx",
                         {file.v, I4(handle), I4(c.flags), Bool(false), I4(0), I2(0), I2(0), I4(100), I2(0), I2(0)}),
              0);
    // Clicks reach the parent as posted messages.
    gParentMessages.clear();
    SendMessageA(child, WM_LBUTTONDOWN, 0, 0);
    SendMessageA(child, WM_RBUTTONUP, 0, 0);
    SendMessageA(child, WM_MOUSEMOVE, 0, 0);
    MSG msg;
    while (PeekMessageA(&msg, parent, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    EXPECT_EQ(gParentMessages, (std::vector<UINT>{WM_LBUTTONDOWN, WM_RBUTTONUP}));
    // Closed from the viewer: the window goes and the program may quit.
    ASSERT_TRUE(QVDocClose(object->Doc(), 1));
    EXPECT_EQ(qv.Long("IsValid"), 0);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(QVOleGetBusyCount(), 0);
    EXPECT_EQ(QVAppCallCanQuit(), 1);
  }
  userControl = true;
  DestroyWindow(parent);
  AutoResetQuitRule();
  QVOleResetState();
}

// A page drawn by a client into its own window through the window's device
// context, and into a device context it gives: the page's natural size at
// zoom 100, twice that at 200, its top-left at (x, y); an update rectangle
// that is no rectangle draws nothing.
TEST_F(WinAutomation, APageDrawsIntoAClientsWindowOrDeviceContext) {
  const char *display = std::getenv("DISPLAY");
  if (!qstest::Require(display != nullptr && *display != '\0',
                       "DISPLAY: cmake/wine-run --setup starts Xvfb for the tests that open windows"))
    return;
  // A red page of 100 by 80 with a blue square of 20 at its top-left.
  qstest::PdfBuilder pdf;
  pdf.root = 1;
  const std::string content = "1 0 0 rg 0 0 100 80 re f 0 0 1 rg 0 60 20 20 re f";
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 80] /Contents 4 0 R >>");
  pdf.Add(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  const std::string path = folder.Write("drawn.pdf", pdf.Build());
  Client doc(Create("QuilTess.PDDoc"));
  ASSERT_NE(doc.object, nullptr);
  {
    Text file(path);
    ASSERT_EQ(doc.Long("Open", {file.v}), -1);
  }
  Client page(Object(doc.Call("AcquirePage", {I4(0)})));
  ASSERT_NE(page.object, nullptr);
  Client point(Create("QuilTess.Point"));
  ASSERT_NE(point.object, nullptr);

  const int kWidth = 300, kHeight = 200;
  HWND window = CreateWindowExA(WS_EX_TOPMOST, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
  ReleaseDC(nullptr, screen);
  HGDIOBJ saved = SelectObject(memory, bitmap);
  const COLORREF kGround = RGB(0, 255, 0), kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);
  HBRUSH ground = CreateSolidBrush(kGround);

  struct Case {
    const char *what;
    bool ownContext;  // the window's, else the memory context given
    short x, y, zoom;
    bool notARect;
  };
  const Case cases[] = {
      {"the window's own context", true, 30, 40, 100, false},
      {"a given context, zoomed", false, 10, 5, 200, false},
      {"an update rectangle that is no rectangle", true, 30, 40, 100, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HDC target = c.ownContext ? GetDC(window) : memory;
    const RECT all{0, 0, kWidth, kHeight};
    SetViewportOrgEx(target, 0, 0, nullptr);
    FillRect(target, &all, ground);
    if (c.ownContext) ReleaseDC(window, target);
    const long handle = static_cast<long>(reinterpret_cast<intptr_t>(window));
    const long given = c.ownContext ? 0 : static_cast<long>(reinterpret_cast<intptr_t>(memory));
    VARIANT none;
    VariantInit(&none);
    EXPECT_EQ(page.Long("DrawEx", {I4(handle), I4(given), c.notARect ? Dispatch(point.object) : none, I2(c.x), I2(c.y),
                                   I2(c.zoom)}),
              c.notARect ? 0 : -1);
    HDC read = c.ownContext ? GetDC(window) : memory;
    if (!c.ownContext && !c.notARect) {
      // A given context keeps the origin the drawing set.
      POINT origin{};
      GetViewportOrgEx(memory, &origin);
      EXPECT_EQ(origin.x, c.x);
      EXPECT_EQ(origin.y, c.y);
    }
    // Pixels of the device.
    SetViewportOrgEx(read, 0, 0, nullptr);
    const int w = 100 * c.zoom / 100, h = 80 * c.zoom / 100, square = 20 * c.zoom / 100;
    struct Spot {
      int x, y;
      COLORREF drawn;
    };
    const Spot spots[] = {
        {c.x + 2, c.y + 2, kBlue},                    // the square at the top-left
        {c.x + square - 3, c.y + square - 3, kBlue},  // its far corner
        {c.x + square + 2, c.y + 2, kRed},            // the page beside it
        {c.x + w - 3, c.y + h - 3, kRed},             // the page's far corner
        {c.x - 2, c.y + 2, kGround},                  // left of the page
        {c.x + 2, c.y - 2, kGround},                  // above it
        {c.x + w + 2, c.y + 2, kGround},              // right of it
        {c.x + 2, c.y + h + 2, kGround},              // below it
    };
    for (const Spot &s : spots) {
      SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
      EXPECT_EQ(GetPixel(read, s.x, s.y), c.notARect ? kGround : s.drawn);
    }
    if (c.ownContext) ReleaseDC(window, read);
  }
  DeleteObject(ground);
  SelectObject(memory, saved);
  DeleteObject(bitmap);
  DeleteDC(memory);
  DestroyWindow(window);
}

}  // namespace

#endif
