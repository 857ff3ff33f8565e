// The object's dispatch interface for COM clients, and the client's
// callback object called by name.
#include "tovik_server_win.h"

#include <oleauto.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "fw_auto_win.h"
#include "plugin_kit.h"

const CLSID CLSID_TovikApplication = {0x9a4c6e13, 0x2f8b, 0x4e07, {0xb5, 0x61, 0x0d, 0x7e, 0x3a, 0x92, 0xc4, 0x58}};
const char *const kTovikProgId = "Tovik.Application";

namespace {

void Log(const char *message) { PLUGIN_LOG(message, 0); }

void LogResult(const char *format, HRESULT hr) {
  char line[96];
  std::snprintf(line, sizeof line, format, static_cast<unsigned long>(hr));
  Log(line);
}

// The client's callback: its members found by name, neutral locale.
class DispatchCallback : public TovikCallback {
 public:
  explicit DispatchCallback(IDispatch *d) : d_(d) { d_->AddRef(); }
  ~DispatchCallback() override { d_->Release(); }

  void Progress(int32_t identifier, int16_t percent) override {
    DISPID id;
    if (!Find(L"Progress", &id)) return Log("oleProgressProc Name2Id failure");
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    V_VT(&args[0]) = VT_I2;  // right to left
    V_I2(&args[0]) = percent;
    V_VT(&args[1]) = VT_I4;
    V_I4(&args[1]) = identifier;
    HRESULT hr = Call(id, args, 2, nullptr);
    if (FAILED(hr)) LogResult("oleProgressProc invoke failure [0x%lx]", hr);
  }

  int16_t Cancel(int32_t identifier) override {
    DISPID id;
    if (!Find(L"Cancel", &id)) {
      Log("oleCancelProc Name2Id failure");
      return 0;
    }
    VARIANT arg, result;
    VariantInit(&arg);
    VariantInit(&result);
    V_VT(&arg) = VT_I4;
    V_I4(&arg) = identifier;
    HRESULT hr = Call(id, &arg, 1, &result);
    if (FAILED(hr)) {
      LogResult("oleCancelProc invoke failure [0x%lx]", hr);
      return 0;
    }
    int16_t answer = 0;
    if (SUCCEEDED(VariantChangeType(&result, &result, 0, VT_I2))) answer = V_I2(&result);
    VariantClear(&result);
    return answer;
  }

  void Acknowledge(int32_t identifier, CFwAutoTarget *ack) override {
    DISPID id;
    if (!Find(L"Acknowledge", &id)) return Log("oleAckProc Name2Id failure");
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    V_VT(&args[0]) = VT_DISPATCH;
    V_DISPATCH(&args[0]) = static_cast<IDispatch *>(ack->GetIDispatch(false));
    V_VT(&args[1]) = VT_I4;
    V_I4(&args[1]) = identifier;
    HRESULT hr = Call(id, args, 2, nullptr);
    if (FAILED(hr)) LogResult("oleAckProc invoke failure [0x%lx]", hr);
  }

 private:
  bool Find(const wchar_t *name, DISPID *id) {
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    return SUCCEEDED(d_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_NEUTRAL, id));
  }
  HRESULT Call(DISPID id, VARIANT *args, UINT count, VARIANT *result) {
    DISPPARAMS params = {args, nullptr, count, 0};
    return d_->Invoke(id, IID_NULL, LOCALE_NEUTRAL, DISPATCH_METHOD, &params, result, nullptr, nullptr);
  }
  IDispatch *d_;
};

// The object's dispatch interface.
struct ObjectDispatch {
  const FwDispatchVtable *vtable;
  TovikObject *owner;
};

TovikObject *Owner(IDispatch *self) { return reinterpret_cast<ObjectDispatch *>(self)->owner; }

HRESULT STDMETHODCALLTYPE QueryInterfaceOf(IDispatch *self, REFIID riid, void **out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
      IsEqualIID(riid, FwToGuid(*TovikObject::ThisDispatchMap()->iid))) {
    Owner(self)->ExternalAddRef();
    *out = self;
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE AddRefOf(IDispatch *self) { return Owner(self)->ExternalAddRef(); }

ULONG STDMETHODCALLTYPE ReleaseOf(IDispatch *self) {
  auto *d = reinterpret_cast<ObjectDispatch *>(self);
  ULONG left = d->owner->ExternalRelease();
  if (left == 0) delete d;
  return left;
}

HRESULT STDMETHODCALLTYPE GetIDsOfNamesOf(IDispatch *self, REFIID, LPOLESTR *names, UINT count, LCID, DISPID *ids) {
  return FwFindNames(Owner(self), names, count, ids);
}

// The list's bytes, NULs and all, as an OLE string.
BSTR ListText(const std::string &bytes) {
  const int n = static_cast<int>(bytes.size());
  int wide = MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, nullptr, 0);
  if (wide <= 0) return SysAllocStringLen(nullptr, 0);
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(wide));
  if (out) MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, out, wide);
  return out;
}

HRESULT TakeCallback(TovikObject *owner, const VARIANT *v) {
  const VARIANT *source = V_VT(v) == (VT_BYREF | VT_VARIANT) ? V_VARIANTREF(v) : v;
  IDispatch *d = nullptr;
  if (V_VT(source) == VT_DISPATCH)
    d = V_DISPATCH(source);
  else if (V_VT(source) == (VT_BYREF | VT_DISPATCH))
    d = *V_DISPATCHREF(source);
  else if (V_VT(source) != VT_EMPTY && V_VT(source) != VT_NULL)
    return DISP_E_TYPEMISMATCH;
  char line[128];
  std::snprintf(line, sizeof line, "TovikObject::put_Callback thread=0x%lx old=%p new=%p",
                static_cast<unsigned long>(GetCurrentThreadId()), static_cast<void *>(owner->Callback()),
                static_cast<void *>(d));
  Log(line);
  owner->SetCallback(d ? new DispatchCallback(d) : nullptr);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InvokeOf(IDispatch *self, DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *params,
                                   VARIANT *result, EXCEPINFO *, UINT *argError) {
  TovikObject *owner = Owner(self);
  const FwDispEntry *entry = FwDispatchEntry(owner->GetDispatchMap(), id);
  if (!entry) return DISP_E_MEMBERNOTFOUND;
  const FwDispEntry &e = *entry;
  const UINT count = params ? params->cArgs : 0;
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  if (put && (e.kind != FwDispKind::Property || count != 1)) return DISP_E_BADPARAMCOUNT;
  const std::string name = e.name;
  // Methods log their own names.
  if (e.kind == FwDispKind::Property) Log(("TovikObject::" + std::string(put ? "put_" : "get_") + name).c_str());
  try {
    if (put && name == "Callback") return TakeCallback(owner, &params->rgvarg[0]);
    if (!put && name == "List") {
      if (count != 0) return DISP_E_BADPARAMCOUNT;
      std::string list = owner->List();
      if (result) {
        VariantInit(result);
        V_VT(result) = VT_BSTR;
        V_BSTR(result) = ListText(list);
      }
      return S_OK;
    }
    const FwInvokeKind kind = put ? FwInvokeKind::PropertyPut
                                  : (e.kind == FwDispKind::Property ? FwInvokeKind::PropertyGet : FwInvokeKind::Method);
    std::vector<FwAutoValue> args;
    const HRESULT converted = FwDispatchArgs(e, kind, params, &args, argError);
    if (FAILED(converted)) return converted;
    FwAutoValue value;
    if (owner->Invoke(id, kind, args.data(), args.size(), &value) != FwDispStatus::Ok) return DISP_E_TYPEMISMATCH;
    if (result) FwValueToVariant(value, result);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

const FwDispatchVtable kObjectVtable = {QueryInterfaceOf, AddRefOf,        ReleaseOf, FwNoTypeInfoCount,
                                        FwNoTypeInfo,     GetIDsOfNamesOf, InvokeOf};

bool WriteKey(HKEY root, const std::string &path, const std::string &value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  LONG r = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

std::string ClassText() {
  FwGuid g;
  g.data1 = CLSID_TovikApplication.Data1;
  g.data2 = CLSID_TovikApplication.Data2;
  g.data3 = CLSID_TovikApplication.Data3;
  for (int i = 0; i < 8; ++i) g.data4[i] = CLSID_TovikApplication.Data4[i];
  return FwGuidText(g);
}

}  // namespace

IDispatch *TovikCreateDispatch() {
  auto *object = new (std::nothrow) TovikObject;
  if (!object) return nullptr;
  auto *d = new (std::nothrow) ObjectDispatch{&kObjectVtable, object};
  if (!d) {
    object->ExternalRelease();
    return nullptr;
  }
  return reinterpret_cast<IDispatch *>(d);
}

bool TovikRegisterServer(HKEY root, const char *exePath) {
  if (!exePath) return false;
  const std::string id = ClassText();
  return WriteKey(root, kTovikProgId, kTovikProgId) && WriteKey(root, std::string(kTovikProgId) + "\\CLSID", id) &&
         WriteKey(root, "CLSID\\" + id, kTovikProgId) && WriteKey(root, "CLSID\\" + id + "\\ProgID", kTovikProgId) &&
         WriteKey(root, "CLSID\\" + id + "\\LocalServer32", std::string("\"") + exePath + "\"");
}

void TovikUnregisterServer(HKEY root) {
  const std::string id = ClassText();
  for (const std::string &key : {"CLSID\\" + id + "\\ProgID", "CLSID\\" + id + "\\LocalServer32", "CLSID\\" + id,
                                 std::string(kTovikProgId) + "\\CLSID", std::string(kTovikProgId)})
    RegDeleteKeyA(root, key.c_str());
}
