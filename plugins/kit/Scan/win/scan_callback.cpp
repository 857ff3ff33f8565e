// The callback object the server calls by name while it works for the
// plug-in: Progress, Cancel and Acknowledge. Its names are answered by the
// object itself (no type library to register on the machine).
#include <cstring>
#include <new>

#include "plugin_kit.h"
#include "scan_loop.h"
#include "scan_win.h"

namespace {

enum Member { Name = 1, FullName, Visible, Quit, Progress, Acknowledge, Cancel };
const struct {
  const wchar_t *name;
  Member id;
} kMembers[] = {{L"Name", Name},         {L"FullName", FullName},       {L"Visible", Visible}, {L"Quit", Quit},
                {L"Progress", Progress}, {L"Acknowledge", Acknowledge}, {L"Cancel", Cancel}};

void Log(const char *text) { PLUGIN_LOG(text, 1); }

// The argument at a position counted from the first (the array holds them
// last first), changed to the type.
bool Argument(DISPPARAMS *p, UINT position, VARTYPE type, VARIANT *out) {
  VariantInit(out);
  if (!p || position >= p->cArgs) return false;
  return SUCCEEDED(VariantChangeType(out, &p->rgvarg[p->cArgs - 1 - position], 0, type));
}

// The record goes to the window the call names: the identifier the
// client handed the server (the object's own identifier is the library's).
void AcknowledgeFrom(QSUns32 identifier, IDispatch *ack) {
  Log("Acknowledge");
  auto *r = static_cast<TovikAckRecord *>(PlugInAlloc(sizeof(TovikAckRecord)));
  if (!r) return;
  bool ok = false;
  intptr_t v = GetVariable(ack, "identifier");
  if (static_cast<QSUns32>(v) != 0xFFFFFFFFu) {
    r->identifier = static_cast<QSUns32>(v);
    v = GetVariable(ack, "pending");
    if (static_cast<QSUns16>(v) != 0xFFFF) {
      r->pending = static_cast<QSUns16>(v);
      r->status = static_cast<QSUns16>(GetVariable(ack, "status"));
      v = GetVariable(ack, "error");
      if (v != -1 && v != 0) {
        lstrcpynA(r->errorText, reinterpret_cast<const char *>(v), 512);
        v = GetVariable(ack, "file");
        if (v != -1 && v != 0) {
          lstrcpynA(r->file, reinterpret_cast<const char *>(v), 512);
          Log(r->file);
          ok = true;
        }
      }
    }
  }
  static const UINT message = RegisterWindowMessageA("Tovik:Ack:Message");
  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(identifier));
  // The receiver takes the record only when it finds it handed out here.
  if (ok) ScanAckHandOut(r);
  if (!ok || !PostMessageA(window, message, 0, reinterpret_cast<LPARAM>(r))) {
    ScanAckTake(r);
    PlugInFree(r);
  }
  Log("Acknowledge");
}

class Callback : public IDispatch {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *out = static_cast<IDispatch *>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *n) override {
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *names, UINT count, LCID, DISPID *ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    for (const auto &m : kMembers)
      if (names[0] && lstrcmpiW(names[0], m.name) == 0) {
        ids[0] = m.id;
        return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
      }
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS *p, VARIANT *result, EXCEPINFO *,
                                   UINT *) override {
    VARIANT a, b;
    switch (id) {
      case Name:
      case FullName:
        if (result) {
          VariantInit(result);
          V_VT(result) = VT_BSTR;
          V_BSTR(result) = SysAllocString(id == Name ? L"Tovik Automation Tester" : L"");
        }
        return S_OK;
      case Visible:
        if (result) {
          VariantInit(result);
          V_VT(result) = VT_BOOL;
          V_BOOL(result) = VARIANT_FALSE;
        }
        return S_OK;
      case Quit: return S_OK;
      case Progress:
        if (!Argument(p, 1, VT_I2, &b)) return DISP_E_BADPARAMCOUNT;
        PlugInShowStatus(1, V_I2(&b), 0, nullptr, nullptr, nullptr);
        return S_OK;
      case Acknowledge:
        if (!Argument(p, 0, VT_I4, &a) || !Argument(p, 1, VT_DISPATCH, &b)) return DISP_E_BADPARAMCOUNT;
        if (V_DISPATCH(&b)) AcknowledgeFrom(static_cast<QSUns32>(V_I4(&a)), V_DISPATCH(&b));
        VariantClear(&b);
        return S_OK;
      case Cancel: {
        const bool given = Argument(p, 0, VT_I4, &a);
        const QSInt16 answer =
            PlugInEscapePressed(given ? reinterpret_cast<void *>(static_cast<intptr_t>(V_I4(&a))) : nullptr);
        if (result) {
          VariantInit(result);
          V_VT(result) = VT_I2;
          V_I2(result) = answer;
        }
        return S_OK;
      }
      default: return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  virtual ~Callback() = default;
  LONG refs_ = 1;
};

}  // namespace

IDispatch *GetCallbackDispatch() {
  Log("TovikCallbackObject::Create");
  Callback *object = new (std::nothrow) Callback;
  if (!object) {
    Log("TovikCallbackObject::Create new failure");
    return nullptr;
  }
  IDispatch *dispatch = nullptr;
  object->QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&dispatch));
  object->Release();
  Log("TovikCallbackObject::Create");
  return dispatch;
}

extern "C" QSInt16 __stdcall PlugInEscapePressed(void *) {
  // The thread waits in a call to the server: let the window system take
  // in the keys pressed meanwhile (nothing is removed or dispatched).
  MSG pending;
  PeekMessageA(&pending, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE);
  if (GetAsyncKeyState(VK_ESCAPE) & 0x8001) return 1;
  return (GetKeyState(VK_ESCAPE) & 0x8000) ? 1 : 0;
}
