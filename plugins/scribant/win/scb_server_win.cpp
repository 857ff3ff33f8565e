// The Windows side of recognition: the extraction status dialog and its
// exported procedure, the Esc key, the recognition server through OLE,
// and the command's own folder under the user's temporary folder.
#define _CRT_RAND_S
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scb_dialogs.h"
#include "scb_recognize.h"
#include "scribant.h"

namespace {

// Set while the dialog is up, null otherwise. ShowStatus alone creates and destroys the window, so
// a null here means there is nothing to update or close.
HWND gStatusDialog = nullptr;
// Carries the value from the bar message to WM_DRAWITEM, which brings a drawing context and a
// rectangle but no percentage of its own.
QSInt16 gPercent = 0;
UINT gBarMessage = 0;

// Connect sets both pointers together, after its last step has succeeded, and Release clears both.
// A failed connection therefore leaves nothing for Invoke to call.
IClassFactory *gFactory = nullptr;
IDispatch *gServer = nullptr;
bool gOleStarted = false;

// The number comes from the system at run time, so StatusProc compares it with if rather than a
// case label. The first call registers the name and later ones reuse the stored number.
UINT BarMessage() {
  if (!gBarMessage) gBarMessage = RegisterWindowMessageA("Scribant:Bar:Message");
  return gBarMessage;
}

}  // namespace

// Sender and painter meet here: the bar message stores the percentage and invalidates control
// 6666, and the WM_DRAWITEM that follows paints it. Messages not handled here get FALSE, which
// leaves them to the dialog manager.
extern "C" QSPLUGINEXPORT INT_PTR CALLBACK StatusProc(HWND window, UINT message, WPARAM first, LPARAM second) {
  const UINT bar = BarMessage();
  if (message == WM_DRAWITEM) {
    const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(second);
    if (!item || item->CtlID != 6666) return FALSE;
    PlugInDrawProgress(item->hDC, item->rcItem.left, item->rcItem.top, item->rcItem.right, item->rcItem.bottom,
                       gPercent);
    return TRUE;
  }
  if (message == WM_INITDIALOG) {
    gPercent = 0;
    CenterDialog(window);
    return TRUE;
  }
  if (message == bar) {
    gPercent = static_cast<QSInt16>(first);
    if (HWND control = GetDlgItem(window, 6666)) {
      // FALSE skips erasing the background, which would flicker at each step. UpdateWindow then
      // paints at once instead of waiting for the message loop, which may not run while
      // recognition is busy.
      InvalidateRect(control, nullptr, FALSE);
      UpdateWindow(control);
    }
    return TRUE;
  }
  return FALSE;
}

namespace {

// A nonzero show creates the dialog if needed and then either answers its handle (bit 15 of value
// set) or sends value as the new percentage. With value 40 the bar message carries 40; with 0x8000
// no message is sent. A zero show closes the dialog and answers 1 on success, 0 if none was up.
QSInt32 ShowStatus(QSInt16 show, QSUns16 value) {
  if (show) {
    if (!gStatusDialog) {
      gStatusDialog =
          CreateDialogParamA(static_cast<HINSTANCE>(gPlugInModule), MAKEINTRESOURCEA(PlugInLocalDialogId(1003)),
                             static_cast<HWND>(gPlugInMainWindow), StatusProc, 0);
      if (gStatusDialog) ShowWindow(gStatusDialog, SW_SHOW);
    }
    if (value & 0x8000) return static_cast<QSInt32>(reinterpret_cast<UINT_PTR>(gStatusDialog));
    return gStatusDialog ? static_cast<QSInt32>(SendMessageA(gStatusDialog, BarMessage(), value, 0)) : 0;
  }
  if (!gStatusDialog) return 0;
  // The parent has to be asked for while the dialog still exists, so this comes before
  // DestroyWindow.
  if (HWND parent = GetParent(gStatusDialog)) BringWindowToTop(parent);
  const BOOL done = DestroyWindow(gStatusDialog);
  gStatusDialog = nullptr;
  return done ? 1 : 0;
}

// The low bit reports a press since the previous query, so a short tap between two polls still
// counts. Asking also clears it: a second call right after the first normally answers false.
bool EscapePressed() { return (GetAsyncKeyState(VK_ESCAPE) & 1) != 0; }

// Answers 0 when connected, otherwise a code for the step that failed: 4 for starting OLE or
// making the object, 1 for the ProgID lookup, and 2, 3 or 5 for the class object. Success
// overwrites both globals, so an earlier connection has to be released first.
QSInt16 Connect() {
  if (!gOleStarted) {
    if (FAILED(OleInitialize(nullptr))) return 4;
    gOleStarted = true;
  }
  WCHAR progId[2000];
  MultiByteToWideChar(CP_ACP, 0, "QuilScribant.Server", -1, progId, 2000);
  CLSID id;
  // A ProgID that is not registered means the server was never installed:
  // say so (message 2) rather than blame the registry.
  const HRESULT found = CLSIDFromProgID(progId, &id);
  if (found == CO_E_CLASSSTRING || found == REGDB_E_CLASSNOTREG) return 2;
  if (FAILED(found)) return 1;
  IClassFactory *factory = nullptr;
  const HRESULT hr =
      CoGetClassObject(id, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void **>(&factory));
  if (FAILED(hr) || !factory) return hr == CO_E_APPNOTFOUND ? 2 : hr == E_OUTOFMEMORY ? 3 : 5;
  // The lock keeps the server process running for as long as the connection is held. It must be
  // paired with LockServer(FALSE), which both the failure path below and Release do before letting
  // the factory go.
  factory->LockServer(TRUE);
  IDispatch *server = nullptr;
  if (FAILED(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void **>(&server))) || !server) {
    factory->LockServer(FALSE);
    factory->Release();
    return 4;
  }
  gFactory = factory;
  gServer = server;
  return 0;
}

// Gives things back in the reverse order of Connect: the object, then the lock, then the factory
// the lock is taken through. Clearing the pointers makes a second call harmless.
void Release() {
  if (gServer) gServer->Release();
  if (gFactory) {
    gFactory->LockServer(FALSE);
    gFactory->Release();
  }
  gServer = nullptr;
  gFactory = nullptr;
}

// Takes at most four arguments, the size of the local array. False means no connection, a bad
// count, a failed call or a result that does not convert to a 32-bit integer; a failed call leaves
// *result untouched.
bool Invoke(QSInt32 id, QSInt16 kind, const ScbDispArg *args, QSInt32 count, QSInt32 *result) {
  if (!gServer || count < 0 || count > 4) return false;
  VARIANT values[4];
  for (QSInt32 i = 0; i < count; ++i) {
    // The arguments go right to left.
    VARIANT &v = values[count - 1 - i];
    // IDispatch wants the last argument first: with three arguments, args[0] lands in values[2].
    VariantInit(&v);
    const ScbDispArg &a = args[i];
    switch (a.type) {
      case kScbArgBool:
        v.vt = VT_BOOL;
        v.boolVal = a.number ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      case kScbArgInt16:
        v.vt = VT_I2;
        v.iVal = static_cast<SHORT>(a.number);
        break;
      case kScbArgText: {
        const char *text = a.text ? a.text : "";
        const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
        v.vt = VT_BSTR;
        // The count n includes the terminator, while SysAllocStringLen adds one itself. For "abc"
        // n is 4, so 3 characters are asked for and the conversion still has room to write 4.
        v.bstrVal = SysAllocStringLen(nullptr, n > 0 ? static_cast<UINT>(n - 1) : 0);
        if (v.bstrVal && n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, v.bstrVal, n);
        break;
      }
      default:
        v.vt = VT_I4;
        v.lVal = a.number;
        break;
    }
  }
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params = {values, nullptr, static_cast<UINT>(count), 0};
  WORD flags = DISPATCH_METHOD;
  if (kind == kScbPropertyPut) {
    // Automation requires the new value of a property put to be a named argument with the id
    // DISPID_PROPERTYPUT.
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
    flags = DISPATCH_PROPERTYPUT;
  } else if (kind == kScbPropertyGet) {
    flags = DISPATCH_PROPERTYGET;
  }
  VARIANT out;
  VariantInit(&out);
  EXCEPINFO info = {};
  UINT argError = 0;
  HRESULT hr = gServer->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &out, &info, &argError);
  for (QSInt32 i = 0; i < count; ++i) VariantClear(&values[i]);
  // The caller owns the strings a server puts in the exception record, so they are freed here
  // whether or not the call succeeded.
  if (info.bstrSource) SysFreeString(info.bstrSource);
  if (info.bstrDescription) SysFreeString(info.bstrDescription);
  if (info.bstrHelpFile) SysFreeString(info.bstrHelpFile);
  if (SUCCEEDED(hr) && result) {
    *result = 0;
    if (out.vt != VT_EMPTY) {
      VARIANT number;
      VariantInit(&number);
      hr = VariantChangeType(&number, &out, 0, VT_I4);
      if (SUCCEEDED(hr)) *result = number.lVal;
    }
  }
  VariantClear(&out);
  return SUCCEEDED(hr);
}

// A sub-folder of the user's temporary folder with a random name, made
// afresh (never one that was there before).
bool MakeWorkFolder(apiString &out) {
  char temp[MAX_PATH] = "";
  const DWORD n = GetTempPathA(MAX_PATH, temp);
  // The name adds 19 characters ("skr" and two groups of eight hex digits) plus the terminator, so
  // a margin of 24 keeps the path within MAX_PATH.
  if (n == 0 || n >= MAX_PATH - 24) return false;
  for (int attempt = 0; attempt < 8; ++attempt) {
    unsigned int a = 0, b = 0;
    if (rand_s(&a) != 0 || rand_s(&b) != 0) return false;
    char path[MAX_PATH];
    std::snprintf(path, sizeof path, "%sskr%08x%08x", temp, a, b);
    if (CreateDirectoryA(path, nullptr)) return out.Assign(path) == kScbOK;
    // Only a name already taken is worth another draw, up to eight in all. Other errors, such as a
    // denied folder, would come back with each new name.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

// RemoveDirectoryA refuses a folder that still has entries, so the files in it have to be deleted
// first.
void RemoveFolder(const char *folder) { RemoveDirectoryA(folder); }
void RemoveFile(const char *path) { DeleteFileA(path); }

QSInt16 RunRanges(apiList &list) { return RunPageRangeDialog(list); }

bool RegistryOpens() {
  HKEY root = nullptr;
  // A null subkey asks for HKEY_CLASSES_ROOT itself, so this tests access to the root and not the
  // server's registration.
  if (RegOpenKeyA(HKEY_CLASSES_ROOT, nullptr, &root) != ERROR_SUCCESS) return false;
  RegCloseKey(root);
  return true;
}

// The "Win" table's idle timer switch (an empty slot answers 0).
QSInt32 EnableIdleTimer(QSInt32 on) {
  if (!gPlugInWin || !gPlugInWin[3]) return 0;
  QSInt32 was = 0;
  QSPlugInTry([&] { was = reinterpret_cast<QSInt32(QSCALL *)(QSInt32)>(gPlugInWin[3])(on); });
  return was;
}

}  // namespace

// The functions above have internal linkage and are reached through this table. connectServer has
// to succeed before invokeServer can do anything but answer false.
void ScribantFillWindowsPlatform(ScribantPlatform &p) {
  p.showStatus = ShowStatus;
  p.escapePressed = EscapePressed;
  p.connectServer = Connect;
  p.releaseServer = Release;
  p.invokeServer = Invoke;
  p.makeWorkFolder = MakeWorkFolder;
  p.removeFolder = RemoveFolder;
  p.deleteFile = RemoveFile;
  p.runRanges = RunRanges;
  p.registryOpens = RegistryOpens;
  p.enableIdleTimer = EnableIdleTimer;
}
