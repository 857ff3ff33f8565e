// The object's and the acknowledgements' dispatch interfaces for COM
// clients with the type information of the server's type library, the
// client's callback object called by name, and the registration.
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
// The per-user registration of a type library (oleaut32 exports it; the
// toolchain's headers do not declare it).
extern "C" HRESULT WINAPI RegisterTypeLibForUser(ITypeLib *library, OLECHAR *path, OLECHAR *helpDirectory);
extern "C" HRESULT WINAPI UnRegisterTypeLibForUser(REFGUID library, WORD major, WORD minor, LCID locale, SYSKIND kind);

// Must equal the identifier inside the type library the program carries: TypeInfoOf loads the
// registered library by it and TovikUnregisterServer removes it by it, both as version 0.0.
const GUID LIBID_TovikLib = {0x8a04c4f3, 0xf0b3, 0x478f, {0xbb, 0x81, 0x96, 0xda, 0xb3, 0x62, 0x56, 0x28}};

namespace {

void Log(const char *message) { PLUGIN_LOG(message, 0); }

// The format must hold exactly one %lx, which takes the result code; a line too long for the
// buffer is cut.
void LogResult(const char *format, HRESULT hr) {
  char line[96];
  std::snprintf(line, sizeof line, format, static_cast<unsigned long>(hr));
  Log(line);
}

// The client's callback: its members found by name, neutral locale.
class DispatchCallback : public TovikCallback {
 public:
  // Takes its own reference, so the client's object stays alive until the TovikObject drops this
  // callback, whatever the caller does with its pointer.
  explicit DispatchCallback(IDispatch *d) : d_(d) { d_->AddRef(); }
  ~DispatchCallback() override { d_->Release(); }

  void Progress(int32_t identifier, int16_t percent) override {
    DISPID id;
    // The name is looked up on each call, so nothing is kept between calls. A client without the
    // member costs one log line and the scan goes on.
    if (!Find(L"Progress", &id)) return Log("oleProgressProc Name2Id failure");
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    V_VT(&args[0]) = VT_I2;  // right to left
    V_I2(&args[0]) = percent;
    V_VT(&args[1]) = VT_I4;
    // Arguments are stored last first, so the client's method is Progress(identifier, percent).
    V_I4(&args[1]) = identifier;
    HRESULT hr = Call(id, args, 2, nullptr);
    if (FAILED(hr)) LogResult("oleProgressProc invoke failure [0x%lx]", hr);
  }

  // Each failure on the way, be it the lookup, the call or the conversion, answers 0.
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
    // Clients may answer in another type: a Boolean True becomes -1, and a method that returns
    // nothing leaves the variant empty, which converts to 0.
    if (SUCCEEDED(VariantChangeType(&result, &result, 0, VT_I2))) answer = V_I2(&result);
    // Needed when the conversion failed, since the result then still owns whatever string or
    // object the client returned.
    VariantClear(&result);
    return answer;
  }

  void Acknowledge(int32_t identifier, CFwAutoTarget *ack) override;

 private:
  bool Find(const wchar_t *name, DISPID *id) {
    // GetIDsOfNames takes a pointer to non-const text, hence the cast.
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    return SUCCEEDED(d_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_NEUTRAL, id));
  }
  HRESULT Call(DISPID id, VARIANT *args, UINT count, VARIANT *result) {
    // All arguments go by position, none by name. The caller keeps ownership of args and has to
    // release what they hold.
    DISPPARAMS params = {args, nullptr, count, 0};
    return d_->Invoke(id, IID_NULL, LOCALE_NEUTRAL, DISPATCH_METHOD, &params, result, nullptr, nullptr);
  }
  IDispatch *d_;
};

// The type information of one of the library's interfaces; null (logged)
// when the library is not registered.
ITypeInfo *TypeInfoOf(const FwGuid &iid) {
  ITypeLib *lib = nullptr;
  if (FAILED(LoadRegTypeLib(LIBID_TovikLib, 0, 0, LOCALE_NEUTRAL, &lib)) || !lib) {
    Log("LoadRegTypeLib failure");
    return nullptr;
  }
  ITypeInfo *info = nullptr;
  if (FAILED(lib->GetTypeInfoOfGuid(FwToGuid(iid), &info))) info = nullptr;
  // The type information has its own reference, so the library can go first. The caller releases
  // the returned pointer.
  lib->Release();
  return info;
}

// A dispatch interface over one of the server's objects (the object or an
// acknowledgement), answering the type information of its interface. It
// counts its own references and holds one of its object's while it lives.
struct ObjectDispatch {
  // Has to stay the first field: a COM client takes the interface pointer as the address of a
  // pointer to the function table, and Of casts that same pointer back to this struct.
  const FwDispatchVtable *vtable;
  CFwAutoTarget *owner;
  ITypeInfo *info;
  TovikObject *server;  // the object itself; null for an acknowledgement
  // Starts at 1 for the caller of DispatchOver. Apart from the owner's count, on which all these
  // references together hold just one.
  ULONG refs;
};

// Valid only for pointers that DispatchOver made, since the cast is not checked.
ObjectDispatch *Of(IDispatch *self) { return reinterpret_cast<ObjectDispatch *>(self); }
CFwAutoTarget *Owner(IDispatch *self) { return Of(self)->owner; }

HRESULT STDMETHODCALLTYPE QueryInterfaceOf(IDispatch *self, REFIID riid, void **out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
      IsEqualIID(riid, FwToGuid(*Owner(self)->GetDispatchMap()->iid))) {
    // The three interfaces share one table and one pointer, so a client comparing IUnknown
    // pointers sees a single object.
    ++Of(self)->refs;
    *out = self;
    return S_OK;
  }
  if (IsEqualIID(riid, IID_ITypeInfo)) {
    // Hands out the type information itself, a different object with its own count, so that count
    // is raised and not refs.
    Of(self)->info->AddRef();
    *out = Of(self)->info;
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE AddRefOf(IDispatch *self) { return ++Of(self)->refs; }

ULONG STDMETHODCALLTYPE ReleaseOf(IDispatch *self) {
  ObjectDispatch *d = Of(self);
  // Kept in a local because d is deleted before the return.
  const ULONG left = --d->refs;
  if (left == 0) {
    d->info->Release();
    // Read before the delete and released last: that release can destroy the server's object,
    // whose destructor may call the quit procedure.
    CFwAutoTarget *owner = d->owner;
    delete d;
    owner->ExternalRelease();  // the last one of the server's object ends the program
  }
  return left;
}

HRESULT STDMETHODCALLTYPE GetTypeInfoCountOf(IDispatch *, UINT *count) {
  if (!count) return E_INVALIDARG;
  *count = 1;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE GetTypeInfoOf(IDispatch *self, UINT index, LCID, ITypeInfo **info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  // Only index 0 exists, matching the count of 1 answered by GetTypeInfoCountOf.
  if (index != 0) return DISP_E_BADINDEX;
  Of(self)->info->AddRef();
  *info = Of(self)->info;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE GetIDsOfNamesOf(IDispatch *self, REFIID, LPOLESTR *names, UINT count, LCID, DISPID *ids) {
  return FwFindNames(Owner(self), names, count, ids);
}

// The list's bytes, NULs and all, as an OLE string.
BSTR ListText(const std::string &bytes) {
  const int n = static_cast<int>(bytes.size());
  // The first call only measures. The explicit length n makes the conversion run past NULs, so the
  // five NUL bytes of an empty list become five NUL characters instead of stopping at the first.
  int wide = MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, nullptr, 0);
  if (wide <= 0) return SysAllocStringLen(nullptr, 0);
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(wide));
  if (out) MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, out, wide);
  return out;
}

// Takes the client's object out of the variant. Empty, Null and a null object all clear the
// callback; other types are refused and leave the old one in place.
HRESULT TakeCallback(TovikObject *owner, const VARIANT *v) {
  // Script clients may pass a variable by reference, which arrives as a variant pointing to
  // another; one such level is unwrapped.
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
  // The new wrapper takes its reference before SetCallback deletes the old one, so putting the
  // same client object again does not let its count drop to zero in between.
  owner->SetCallback(d ? new DispatchCallback(d) : nullptr);
  return S_OK;
}

// Finds the entry for id, refuses calls that do not suit it, and serves the callback put and List
// itself. The rest is converted to FwAutoValue arguments, passed to the object's Invoke and
// converted back.
HRESULT STDMETHODCALLTYPE InvokeOf(IDispatch *self, DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *params,
                                   VARIANT *result, EXCEPINFO *, UINT *argError) {
  CFwAutoTarget *owner = Owner(self);
  TovikObject *server = Of(self)->server;
  const FwDispEntry *entry = FwDispatchEntry(owner->GetDispatchMap(), id);
  if (!entry) return DISP_E_MEMBERNOTFOUND;
  const FwDispEntry &e = *entry;
  const UINT count = params ? params->cArgs : 0;
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  // A put needs a property and exactly one value, which also makes the later use of rgvarg[0]
  // valid.
  if (put && (e.kind != FwDispKind::Property || count != 1)) return DISP_E_BADPARAMCOUNT;
  // A write-only property has no get member: reading it fails as reading
  // a member that is not there.
  if (!put && e.kind == FwDispKind::Property && TovikWriteOnly(e)) return DISP_E_MEMBERNOTFOUND;
  const std::string name = e.name;
  // Methods log their own names.
  if (server && e.kind == FwDispKind::Property)
    Log(("TovikObject::" + std::string(put ? "put_" : "get_") + name).c_str());
  // C++ exceptions, such as one from a failed allocation, must not cross into the COM caller, so
  // they become E_FAIL.
  try {
    // Caught before the general path because the entry's own put member can only clear the
    // callback.
    if (server && put && name == "Callback") return TakeCallback(server, &params->rgvarg[0]);
    // Served here so that the bytes go through ListText, which keeps the NULs between the names.
    if (server && !put && name == "List") {
      if (count != 0) return DISP_E_BADPARAMCOUNT;
      std::string list = server->List();
      // A client may pass no result; the library has been asked all the same, and the list is then
      // dropped.
      if (result) {
        VariantInit(result);
        V_VT(result) = VT_BSTR;
        V_BSTR(result) = ListText(list);
      }
      return S_OK;
    }
    // The kind comes from the entry and not from the flags, since automation clients may set the
    // method and property-get flags together.
    const FwInvokeKind kind = put ? FwInvokeKind::PropertyPut
                                  : (e.kind == FwDispKind::Property ? FwInvokeKind::PropertyGet : FwInvokeKind::Method);
    std::vector<FwAutoValue> args;
    const HRESULT converted = FwDispatchArgs(e, kind, params, &args, argError);
    if (FAILED(converted)) return converted;
    FwAutoValue value;
    // A failure of the object's own Invoke reaches the client as a type mismatch, whatever its
    // cause.
    if (owner->Invoke(id, kind, args.data(), args.size(), &value) != FwDispStatus::Ok) return DISP_E_TYPEMISMATCH;
    if (result) FwValueToVariant(value, result);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

// The order is that of IDispatch itself: the three IUnknown members, then the four of IDispatch.
// Clients call by position, so it must not change.
const FwDispatchVtable kObjectVtable = {QueryInterfaceOf, AddRefOf,        ReleaseOf, GetTypeInfoCountOf,
                                        GetTypeInfoOf,    GetIDsOfNamesOf, InvokeOf};

// A dispatch over owner with the type information of its interface; it
// takes one reference of owner. Null when the type library is missing.
IDispatch *DispatchOver(CFwAutoTarget *owner, TovikObject *server) {
  ITypeInfo *info = TypeInfoOf(*owner->GetDispatchMap()->iid);
  if (!info) return nullptr;
  // The last value is the reference that goes to the caller.
  auto *d = new (std::nothrow) ObjectDispatch{&kObjectVtable, owner, info, server, 1};
  if (!d) {
    info->Release();
    return nullptr;
  }
  // Taken only once nothing can fail any more, so the null returns above leave the owner's count
  // as it was.
  owner->ExternalAddRef();
  return reinterpret_cast<IDispatch *>(d);
}

void DispatchCallback::Acknowledge(int32_t identifier, CFwAutoTarget *ack) {
  // The null server makes InvokeOf treat this as a plain object, without the property log lines
  // and the special cases for Callback and List.
  IDispatch *dispatch = DispatchOver(ack, nullptr);
  if (!dispatch) return Log("oleAckProc TovikAcknowledgeObject::Create failure");
  DISPID id;
  if (Find(L"Acknowledge", &id)) {
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    V_VT(&args[0]) = VT_DISPATCH;
    // Lends the reference without adding one; the variant is not cleared afterwards. A client that
    // keeps the acknowledgement adds its own.
    V_DISPATCH(&args[0]) = dispatch;
    V_VT(&args[1]) = VT_I4;
    V_I4(&args[1]) = identifier;
    HRESULT hr = Call(id, args, 2, nullptr);
    if (FAILED(hr)) LogResult("oleAckProc invoke failure [0x%lx]", hr);
  } else {
    Log("oleAckProc Name2Id failure");
  }
  // Gives up the reference from DispatchOver on both paths, also when the client has no
  // Acknowledge member.
  dispatch->Release();
}

// Sets the key's default value, creating the key and its missing parents or opening the existing
// one, so registering again just overwrites.
bool WriteKey(HKEY root, const std::string &path, const std::string &value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // The length counts the closing NUL, as REG_SZ data requires.
  LONG r = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

std::string ClassText() {
  // Copied field by field because FwGuidText takes the FwGuid type and not the Windows one.
  FwGuid g;
  g.data1 = CLSID_TovikApplication.Data1;
  g.data2 = CLSID_TovikApplication.Data2;
  g.data3 = CLSID_TovikApplication.Data3;
  for (int i = 0; i < 8; ++i) g.data4[i] = CLSID_TovikApplication.Data4[i];
  return FwGuidText(g);
}

}  // namespace

// Returns a dispatch with one reference for the caller. When the type library is not registered
// the result is null, and the release below is then the object's last.
IDispatch *TovikCreateDispatch() {
  auto *object = new (std::nothrow) TovikObject;
  if (!object) return nullptr;
  IDispatch *d = DispatchOver(object, object);
  // The dispatch holds its own reference; the creation one goes.
  object->ExternalRelease();
  return d;
}

bool TovikRegisterServer(HKEY root, const char *exePath) {
  if (!exePath) return false;
  const std::string id = ClassText();
  // Clients go from the program's name to the class identifier and from there to LocalServer32.
  // The executable's path is quoted so that one with spaces is read as a single program; the first
  // write that fails ends the registration.
  if (!(WriteKey(root, kTovikProgId, kTovikProgId) && WriteKey(root, std::string(kTovikProgId) + "\\CLSID", id) &&
        WriteKey(root, "CLSID\\" + id, kTovikProgId) && WriteKey(root, "CLSID\\" + id + "\\ProgID", kTovikProgId) &&
        WriteKey(root, "CLSID\\" + id + "\\LocalServer32", std::string("\"") + exePath + "\"")))
    return false;
  // The type library the program carries as its resource.
  const int n = MultiByteToWideChar(CP_ACP, 0, exePath, -1, nullptr, 0);
  // The count includes the closing NUL, because the length passed was -1, so even an empty path
  // gives 1 and zero means failure.
  if (n <= 0) return false;
  std::vector<wchar_t> path(static_cast<size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, exePath, -1, path.data(), n);
  ITypeLib *lib = nullptr;
  // REGKIND_NONE loads without registering, which leaves the choice between machine and user to
  // the next step.
  if (FAILED(LoadTypeLibEx(path.data(), REGKIND_NONE, &lib)) || !lib) return false;
  // Under the machine's classes for HKEY_CLASSES_ROOT, else the user's.
  const HRESULT hr = root == HKEY_CLASSES_ROOT ? RegisterTypeLib(lib, path.data(), nullptr)
                                               : RegisterTypeLibForUser(lib, path.data(), nullptr);
  lib->Release();
  return SUCCEEDED(hr);
}

void TovikUnregisterServer(HKEY root) {
  // Type libraries are registered per platform, so the kind has to follow the bitness of this
  // build.
  const SYSKIND kind = sizeof(void *) == 8 ? SYS_WIN64 : SYS_WIN32;
  if (root == HKEY_CLASSES_ROOT)
    UnRegisterTypeLib(LIBID_TovikLib, 0, 0, LOCALE_NEUTRAL, kind);
  else
    UnRegisterTypeLibForUser(LIBID_TovikLib, 0, 0, LOCALE_NEUTRAL, kind);
  const std::string id = ClassText();
  // Subkeys come before their parents, because RegDeleteKeyA does not delete a key that still has
  // subkeys. Results are ignored, so keys that are already gone do not stop the rest.
  for (const std::string &key : {"CLSID\\" + id + "\\ProgID", "CLSID\\" + id + "\\LocalServer32", "CLSID\\" + id,
                                 std::string(kTovikProgId) + "\\CLSID", std::string(kTovikProgId)})
    RegDeleteKeyA(root, key.c_str());
}
