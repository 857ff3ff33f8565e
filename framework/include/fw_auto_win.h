// The COM side of the framework's automation (fw_auto.h): class objects
// registered for a local server, and the registry keys of a server.
#ifndef FW_AUTO_WIN_H
#define FW_AUTO_WIN_H

#ifndef _WIN32
#error "fw_auto_win.h is for Windows builds"
#endif

#include <windows.h>
#include <ole2.h>

#include <vector>

#include "fw_auto.h"

GUID FwToGuid(const FwGuid &g);
// "{xxxxxxxx-xxxx-...}".
std::string FwGuidText(const FwGuid &g);

// Registers every factory with COM as a running class object (multiple
// use) of the context given: a local server (the program), or this process
// only (CLSCTX_INPROC_SERVER: tests that are their own client); false when
// one failed (those before it stay).
bool FwOleRegisterAllFactories(DWORD context = CLSCTX_LOCAL_SERVER);
void FwOleRevokeAllFactories();

// Writes, under root (for example HKEY_CURRENT_USER\Software\Classes), the
// ProgID and class-id keys of every factory: ProgID\CLSID, CLSID\{id}
// with its ProgID and LocalServer32 = "exePath" /Automation. False when a
// key could not be written.
bool FwOleRegisterServer(HKEY root, const char *exePath);
// Deletes what FwOleRegisterServer wrote.
void FwOleUnregisterServer(HKEY root);

// VARIANT <-> framework values (the value is coerced to type first).
HRESULT FwVariantToValue(const VARIANT *v, FwVt type, FwAutoValue *out);
// Hands a result to the caller: objects go with the reference they hold.
void FwValueToVariant(const FwAutoValue &value, VARIANT *out);

// The entry of member id in map, null when it has none.
const FwDispEntry *FwDispatchEntry(const FwDispMap *map, DISPID id);
// The ids of a dispatch interface's GetIDsOfNames: the member of target
// named first, then DISPID_UNKNOWN for each parameter (they have no names).
HRESULT FwFindNames(const CFwAutoTarget *target, LPOLESTR *names, UINT count, DISPID *ids);
// GetTypeInfoCount and GetTypeInfo of a dispatch interface without type
// information.
HRESULT STDMETHODCALLTYPE FwNoTypeInfoCount(IDispatch *, UINT *count);
HRESULT STDMETHODCALLTYPE FwNoTypeInfo(IDispatch *, UINT, LCID, ITypeInfo **info);

// The arguments of a call of member e as kind, converted in their order
// (rgvarg holds them right to left): the member's result type for a put,
// its parameters otherwise. DISP_E_BADPARAMCOUNT when their count is not
// the member's; a conversion's failure names its argument in *argError.
HRESULT FwDispatchArgs(const FwDispEntry &e, FwInvokeKind kind, const DISPPARAMS *params,
                       std::vector<FwAutoValue> *args, UINT *argError);

// The layouts of the tables of methods of a dispatch interface and of a
// class object.
struct FwDispatchVtable {
  HRESULT(STDMETHODCALLTYPE *queryInterface)(IDispatch *, REFIID, void **);
  ULONG(STDMETHODCALLTYPE *addRef)(IDispatch *);
  ULONG(STDMETHODCALLTYPE *release)(IDispatch *);
  HRESULT(STDMETHODCALLTYPE *getTypeInfoCount)(IDispatch *, UINT *);
  HRESULT(STDMETHODCALLTYPE *getTypeInfo)(IDispatch *, UINT, LCID, ITypeInfo **);
  HRESULT(STDMETHODCALLTYPE *getIDsOfNames)(IDispatch *, REFIID, LPOLESTR *, UINT, LCID, DISPID *);
  HRESULT(STDMETHODCALLTYPE *invoke)
  (IDispatch *, DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *);
};
struct FwClassFactoryVtable {
  HRESULT(STDMETHODCALLTYPE *queryInterface)(IClassFactory *, REFIID, void **);
  ULONG(STDMETHODCALLTYPE *addRef)(IClassFactory *);
  ULONG(STDMETHODCALLTYPE *release)(IClassFactory *);
  HRESULT(STDMETHODCALLTYPE *createInstance)(IClassFactory *, IUnknown *, REFIID, void **);
  HRESULT(STDMETHODCALLTYPE *lockServer)(IClassFactory *, BOOL);
};

#endif
