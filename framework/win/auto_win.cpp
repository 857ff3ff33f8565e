// The COM side of the framework's automation: class objects and the server's registry keys.
#include "fw_auto_win.h"

#include <oleauto.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fw_win.h"

namespace {

// An interface pointer given to COM is the address of an FwDispatchSlot, and the slot leads back
// to the object. The calls below that receive an IDispatch rely on this, so it must not be used on
// another program's pointer.
CFwAutoTarget *Owner(IDispatch *self) { return reinterpret_cast<FwDispatchSlot *>(self)->owner; }

// Converts in two steps, first asking for the size and then filling the string. The size counts
// the terminator, so "abc" gives 4 and is cut back to 3. Null text and a failed conversion both
// give an empty string.
std::string Narrow(const wchar_t *text) {
  if (!text) return std::string();
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// The reverse of Narrow, with the same handling of the terminator and of failures.
std::wstring Widen(const char *text) {
  if (!text) return std::wstring();
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// Gives the target type for VariantChangeType. Objects are handled before that conversion, so the
// Dispatch case is not reached from FwVariantToValue.
VARTYPE ToVt(FwVt t) {
  switch (t) {
    case FwVt::I2: return VT_I2;
    case FwVt::I4: return VT_I4;
    case FwVt::R4: return VT_R4;
    case FwVt::Bool: return VT_BOOL;
    case FwVt::BStr: return VT_BSTR;
    case FwVt::Dispatch: return VT_DISPATCH;
    case FwVt::Empty: return VT_EMPTY;
  }
  return VT_EMPTY;
}

HRESULT STDMETHODCALLTYPE DispQueryInterface(IDispatch *self, REFIID riid, void **out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CFwAutoTarget *owner = Owner(self);
  // A slot without an owner has no object left to count references on, so it offers no interface.
  if (!owner) return E_NOINTERFACE;
  // All three identifiers lead to the same pointer, as the object's own interface is served
  // through the same dispatch table.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
      IsEqualIID(riid, FwToGuid(*owner->GetDispatchMap()->iid))) {
    // The caller receives a reference of its own and has to release it.
    owner->ExternalAddRef();
    *out = self;
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DispAddRef(IDispatch *self) { return Owner(self)->ExternalAddRef(); }
ULONG STDMETHODCALLTYPE DispRelease(IDispatch *self) { return Owner(self)->ExternalRelease(); }

HRESULT STDMETHODCALLTYPE DispGetIDsOfNames(IDispatch *self, REFIID, LPOLESTR *names, UINT count, LCID, DISPID *ids) {
  return FwFindNames(Owner(self), names, count, ids);
}

// Turns a COM call into CFwAutoTarget::Invoke: find the entry by number, settle the kind of call,
// convert the arguments, run the member and convert the result. The entry is looked up first
// because its types steer both conversions.
HRESULT STDMETHODCALLTYPE DispInvoke(IDispatch *self, DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *params,
                                     VARIANT *result, EXCEPINFO *, UINT *argError) {
  CFwAutoTarget *owner = Owner(self);
  const FwDispEntry *entry = FwDispatchEntry(owner->GetDispatchMap(), id);
  if (!entry) return DISP_E_MEMBERNOTFOUND;
  const FwDispEntry &e = *entry;
  const UINT count = params ? params->cArgs : 0;
  FwInvokeKind kind = FwInvokeKind::Method;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    if (e.kind != FwDispKind::Property) return DISP_E_MEMBERNOTFOUND;
    // COM passes the new value of a property as a single named argument with the number
    // DISPID_PROPERTYPUT.
    if (count != 1 || params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_BADPARAMCOUNT;
    kind = FwInvokeKind::PropertyPut;
  } else {
    if (params && params->cNamedArgs) return DISP_E_NONAMEDARGS;
    // The entry decides the kind here, not the flags: a property is read even if the caller asked
    // for a method call.
    if (e.kind == FwDispKind::Property) kind = FwInvokeKind::PropertyGet;
  }
  std::vector<FwAutoValue> args;
  const HRESULT converted = FwDispatchArgs(e, kind, params, &args, argError);
  if (FAILED(converted)) return converted;
  FwAutoValue value;
  FwDispStatus status = FwDispStatus::Ok;
  // A C++ exception must not cross into COM. After one, status is still Ok, so the caller gets
  // success with the neutral value of the member's result type.
  try {
    status = owner->Invoke(id, kind, args.data(), args.size(), &value);
  } catch (...) {
    fwauto::Neutral(e.result, &value);
  }
  if (status == FwDispStatus::BadParamCount) return DISP_E_BADPARAMCOUNT;
  if (status == FwDispStatus::TypeMismatch) return DISP_E_TYPEMISMATCH;
  if (status != FwDispStatus::Ok) return DISP_E_MEMBERNOTFOUND;
  // An object result carries one reference. It passes to the caller's VARIANT, or is released
  // below when the caller wants no result.
  if (result) {
    VariantInit(result);
    FwValueToVariant(value, result);
  } else if (value.type == FwVt::Dispatch && value.object) {
    value.object->ExternalRelease();  // nobody takes it
  }
  return S_OK;
}

// COM calls these by position, so the order is fixed: the three IUnknown functions, then the four
// of IDispatch.
const FwDispatchVtable kVtable = {DispQueryInterface, DispAddRef,        DispRelease, FwNoTypeInfoCount,
                                  FwNoTypeInfo,       DispGetIDsOfNames, DispInvoke};

// ---- Class objects ----

struct FactoryObject {
  // Must stay the first field: COM treats the address of this struct as an interface pointer and
  // reads the table from its start.
  const FwClassFactoryVtable *vtable;
  // Borrowed; deleting the class object leaves the factory alone.
  CFwOleObjectFactory *factory;
};

// Adds no reference, because the counts of a class object are constants.
HRESULT STDMETHODCALLTYPE FactoryQueryInterface(IClassFactory *self, REFIID riid, void **out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
// The class objects live as long as the program.
ULONG STDMETHODCALLTYPE FactoryAddRef(IClassFactory *) { return 2; }
// The fixed answer means a release does not free the object; FwOleRevokeAllFactories deletes it.
ULONG STDMETHODCALLTYPE FactoryRelease(IClassFactory *) { return 1; }

HRESULT STDMETHODCALLTYPE FactoryCreateInstance(IClassFactory *self, IUnknown *outer, REFIID riid, void **out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An object cannot be made as part of an outer one, so such a request is refused before anything
  // is created.
  if (outer) return CLASS_E_NOAGGREGATION;
  CFwAutoTarget *object = reinterpret_cast<FactoryObject *>(self)->factory->CreateObject();
  if (!object) return E_OUTOFMEMORY;
  auto *dispatch = static_cast<IDispatch *>(object->GetIDispatch(false));
  // A new object has one reference and a successful query adds the caller's, making 2. The release
  // below leaves 1 for the caller, or 0 after a failed query, which ends the object.
  HRESULT hr = dispatch->QueryInterface(riid, out);
  dispatch->Release();  // the first reference
  return hr;
}

// A lock goes into the same count as the live objects, so it can keep the program running while no
// object exists.
HRESULT STDMETHODCALLTYPE FactoryLockServer(IClassFactory *, BOOL lock) {
  if (lock)
    FwOleLockApp();
  else
    FwOleUnlockApp();
  return S_OK;
}

// Positions matter here too: the IUnknown functions come first, then CreateInstance and
// LockServer.
const FwClassFactoryVtable kFactoryVtable = {FactoryQueryInterface, FactoryAddRef, FactoryRelease,
                                             FactoryCreateInstance, FactoryLockServer};

// Holds the class objects that were registered successfully, so that revoking can delete them. The
// list is created on first use.
std::vector<FactoryObject *> &ClassObjects() {
  static std::vector<FactoryObject *> objects;
  return objects;
}

// Creates the key if needed, including missing keys on the way. A null value name writes the key's
// default value.
bool WriteKey(HKEY root, const std::string &path, const char *valueName, const std::string &value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // The size of a REG_SZ value includes its terminator, hence the 1 added.
  LONG r = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

// Deletes a key and its subkeys; stops at the first key that stays.
bool DeleteTree(HKEY root, const std::string &path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return true;
  char name[256];
  bool ok = true;
  while (ok) {
    // Set again for each call, because RegEnumKeyEx replaces it with the length of the name it
    // found.
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    ok = DeleteTree(key, name);
  }
  RegCloseKey(key);
  // RegDeleteKey refuses a key that still has subkeys, so the children are dealt with first.
  return ok && RegDeleteKeyA(root, path.c_str()) == ERROR_SUCCESS;
}

}  // namespace

// A const at namespace scope is local to its source file unless extern is written out.
extern const void *const kFwDispatchVtable = &kVtable;

// Ends the program by destroying the main window, or by posting a quit message when there is none.
// A disabled main window, as during a modal dialog, is left alone and nothing is posted.
void FwWinOleQuit() {
  CFwApp *app = FwGetApp();
  HWND main = app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
  if (main) {
    if (IsWindowEnabled(main)) DestroyWindow(main);
  } else {
    PostQuitMessage(0);
  }
}

GUID FwToGuid(const FwGuid &g) {
  GUID out;
  out.Data1 = g.data1;
  out.Data2 = g.data2;
  out.Data3 = g.data3;
  for (int i = 0; i < 8; ++i) out.Data4[i] = g.data4[i];
  return out;
}

std::string FwGuidText(const FwGuid &g) {
  // The text always takes 38 characters, braces and hyphens included, plus the terminator. Leading
  // zeros are kept: a data1 of 1 prints as 00000001.
  char text[40];
  std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(g.data1), g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3],
                g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

bool FwOleRegisterAllFactories(DWORD context) {
  for (CFwOleObjectFactory *f = CFwOleObjectFactory::First(); f; f = f->Next()) {
    // A cookie other than 0 marks a factory that is already registered, so a repeated call handles
    // only the rest.
    if (f->cookie) continue;
    auto *object = new FactoryObject{&kFactoryVtable, f};
    DWORD cookie = 0;
    const GUID clsid = FwToGuid(f->ClassId());
    if (FAILED(
            CoRegisterClassObject(clsid, reinterpret_cast<IUnknown *>(object), context, REGCLS_MULTIPLEUSE, &cookie))) {
      // COM did not take this object, so it is deleted here. Factories registered earlier in the
      // loop stay registered until they are revoked.
      delete object;
      return false;
    }
    f->cookie = cookie;
    ClassObjects().push_back(object);
  }
  return true;
}

// Revokes before deleting, since COM holds pointers to the class objects until then. Clearing the
// cookies allows the factories to be registered again.
void FwOleRevokeAllFactories() {
  for (CFwOleObjectFactory *f = CFwOleObjectFactory::First(); f; f = f->Next())
    if (f->cookie) {
      CoRevokeClassObject(f->cookie);
      f->cookie = 0;
    }
  for (FactoryObject *object : ClassObjects()) delete object;
  ClassObjects().clear();
}

bool FwOleRegisterServer(HKEY root, const char *exePath) {
  if (!exePath) return false;
  // The quotes keep a path with spaces together as one program name, apart from the switch behind
  // it.
  const std::string server = std::string("\"") + exePath + "\" /Automation";
  for (CFwOleObjectFactory *f = CFwOleObjectFactory::First(); f; f = f->Next()) {
    const std::string id = FwGuidText(f->ClassId());
    // Five default values link the two names both ways: program name to class identifier and back,
    // and from the identifier to the command that starts the server. The first failure ends the
    // work and leaves the keys written so far.
    if (!WriteKey(root, f->ProgId(), nullptr, f->ProgId()) ||
        !WriteKey(root, std::string(f->ProgId()) + "\\CLSID", nullptr, id) ||
        !WriteKey(root, "CLSID\\" + id, nullptr, f->ProgId()) ||
        !WriteKey(root, "CLSID\\" + id + "\\ProgID", nullptr, f->ProgId()) ||
        !WriteKey(root, "CLSID\\" + id + "\\LocalServer32", nullptr, server))
      return false;
  }
  return true;
}

// Results are ignored, so one factory's keys failing to go does not keep the next factory's from
// being tried.
void FwOleUnregisterServer(HKEY root) {
  for (CFwOleObjectFactory *f = CFwOleObjectFactory::First(); f; f = f->Next()) {
    DeleteTree(root, f->ProgId());
    DeleteTree(root, "CLSID\\" + FwGuidText(f->ClassId()));
  }
}

HRESULT FwVariantToValue(const VARIANT *v, FwVt type, FwAutoValue *out) {
  const VARIANT *source = v;
  // Some callers wrap an argument in a reference to another VARIANT; one such layer is taken off.
  if (V_VT(v) == (VT_BYREF | VT_VARIANT)) source = V_VARIANTREF(v);
  if (type == FwVt::Dispatch) {
    VARTYPE vt = V_VT(source);
    // An omitted optional argument arrives as VT_ERROR. Like an empty or null one, it means no
    // object and is not a type error.
    if (vt == VT_EMPTY || vt == VT_NULL || vt == VT_ERROR) {
      *out = FwAutoValue::Dispatch(nullptr);
      return S_OK;
    }
    IDispatch *dispatch = nullptr;
    if (vt == VT_DISPATCH)
      dispatch = V_DISPATCH(source);
    else if (vt == (VT_BYREF | VT_DISPATCH))
      dispatch = *V_DISPATCHREF(source);
    else if (vt == VT_UNKNOWN || vt == (VT_BYREF | VT_UNKNOWN)) {
      IUnknown *unknown = vt == VT_UNKNOWN ? V_UNKNOWN(source) : *V_UNKNOWNREF(source);
      if (unknown && SUCCEEDED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&dispatch)))) {
        // Kept by the caller's own reference while the call runs.
        dispatch->Release();
      }
    } else {
      return DISP_E_TYPEMISMATCH;
    }
    // An object of another program stands for no object of ours.
    *out = FwAutoValue::Dispatch(CFwAutoTarget::FromIDispatch(dispatch));
    return S_OK;
  }
  VARIANT converted;
  VariantInit(&converted);
  // Lets COM do the conversion: the text "12" becomes the number 12, while "12x" fails. The result
  // goes into a VARIANT of its own, so the caller's argument stays unchanged.
  HRESULT hr = VariantChangeType(&converted, const_cast<VARIANT *>(source), 0, ToVt(type));
  // Every failure, overflow included, is reported as a type mismatch.
  if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
  switch (type) {
    case FwVt::I2: *out = FwAutoValue::I2(V_I2(&converted)); break;
    case FwVt::I4: *out = FwAutoValue::I4(V_I4(&converted)); break;
    case FwVt::R4: *out = FwAutoValue::R4(V_R4(&converted)); break;
    // VARIANT_TRUE is -1, so the value is compared with false rather than copied as a number.
    case FwVt::Bool: *out = FwAutoValue::Bool(V_BOOL(&converted) != VARIANT_FALSE); break;
    // A null BSTR is a valid empty string in COM, so it is replaced before narrowing.
    case FwVt::BStr: *out = FwAutoValue::BStr(Narrow(V_BSTR(&converted) ? V_BSTR(&converted) : L"").c_str()); break;
    default: break;
  }
  // Frees the string the conversion may have allocated; the value was built from the narrowed
  // text.
  VariantClear(&converted);
  return S_OK;
}

// Fills out from nothing: whatever it held before is overwritten, not freed. The caller has to
// clear it afterwards, which frees the string or releases the object.
void FwValueToVariant(const FwAutoValue &value, VARIANT *out) {
  VariantInit(out);
  switch (value.type) {
    case FwVt::Empty: break;
    case FwVt::I2:
      V_VT(out) = VT_I2;
      V_I2(out) = static_cast<SHORT>(value.i);
      break;
    case FwVt::I4:
      V_VT(out) = VT_I4;
      V_I4(out) = value.i;
      break;
    case FwVt::R4:
      V_VT(out) = VT_R4;
      V_R4(out) = value.r;
      break;
    case FwVt::Bool:
      V_VT(out) = VT_BOOL;
      V_BOOL(out) = value.i ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case FwVt::BStr:
      V_VT(out) = VT_BSTR;
      // Null text stays a null BSTR; other text, even when empty, gets an allocated one.
      V_BSTR(out) = value.nullText ? nullptr : SysAllocString(Widen(value.text.c_str()).c_str());
      break;
    case FwVt::Dispatch:
      V_VT(out) = VT_DISPATCH;
      // Adds no reference: the one held by the value moves into the VARIANT, so the value must not
      // be released as well.
      V_DISPATCH(out) = value.object ? static_cast<IDispatch *>(value.object->GetIDispatch(false)) : nullptr;
      break;
  }
}

HRESULT FwDispatchArgs(const FwDispEntry &e, FwInvokeKind kind, const DISPPARAMS *params,
                       std::vector<FwAutoValue> *args, UINT *argError) {
  const UINT count = params ? params->cArgs : 0;
  // A write takes the new value, a read takes nothing, and a method takes exactly as many
  // arguments as its entry lists.
  const size_t expected =
      kind == FwInvokeKind::PropertyPut ? 1 : (kind == FwInvokeKind::PropertyGet ? 0 : e.paramCount);
  if (count != expected) return DISP_E_BADPARAMCOUNT;
  args->assign(count, FwAutoValue());
  for (UINT i = 0; i < count; ++i) {
    // For a property, result holds the type of the property itself, so a new value is converted to
    // that.
    const FwVt type = kind == FwInvokeKind::PropertyPut ? e.result : e.params[i];
    // COM stores arguments last first. With two arguments, the first is at index 1 and the second
    // at index 0.
    HRESULT hr = FwVariantToValue(&params->rgvarg[count - 1 - i], type, &(*args)[i]);
    if (FAILED(hr)) {
      // Reported as an index into the caller's reversed array, not as a position in the parameter
      // list.
      if (argError) *argError = count - 1 - i;
      return hr;
    }
  }
  return S_OK;
}

// Numbers start at 1 and the array at 0. In a map of seven entries, 1 to 7 are found, and 0, 8 or
// a negative number give null.
const FwDispEntry *FwDispatchEntry(const FwDispMap *map, DISPID id) {
  if (!map || id < 1 || static_cast<size_t>(id) > map->count) return nullptr;
  return &map->entries[id - 1];
}

// The first name is the member and the others name its parameters. Asking for parameters thus
// fails as a whole, although ids[0] still holds the member's number if it was found.
HRESULT FwFindNames(const CFwAutoTarget *target, LPOLESTR *names, UINT count, DISPID *ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  HRESULT hr = S_OK;
  try {
    ids[0] = target->FindMember(Narrow(names[0]).c_str());
    // FindMember answers -1 for an unknown name, which is also the value of DISPID_UNKNOWN.
    if (ids[0] == -1) hr = DISP_E_UNKNOWNNAME;
  } catch (...) {
    ids[0] = DISPID_UNKNOWN;
    hr = DISP_E_UNKNOWNNAME;
  }
  // Parameters have no names.
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

// Answering 0 tells callers that there is no type information, so they have to look members up by
// name.
HRESULT STDMETHODCALLTYPE FwNoTypeInfoCount(IDispatch *, UINT *count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

// With a count of 0, every index is out of range.
HRESULT STDMETHODCALLTYPE FwNoTypeInfo(IDispatch *, UINT, LCID, ITypeInfo **info) {
  if (info) *info = nullptr;
  return DISP_E_BADINDEX;
}
