// The acquisition server's COM side: the object's dispatch interface (which
// takes the client's callback object and hands the device list over with
// its NULs), and the class ids.
#ifndef TOVIK_SERVER_WIN_H
#define TOVIK_SERVER_WIN_H

#ifndef _WIN32
#error "tovik_server_win.h is for Windows builds"
#endif

#include <windows.h>
#include <ole2.h>

#include "tovik_server.h"

// The class registered as "Tovik.Application".
extern const CLSID CLSID_TovikApplication;
extern const char *const kTovikProgId;
// The server's type library (version 0.0, neutral locale), which the
// program carries as its resource 1 of type TYPELIB.
extern const GUID LIBID_TovikLib;

// A new object's dispatch interface with one reference; null on failure
// (logged "LoadRegTypeLib failure" when the type library is not
// registered; the object is gone again, which ends the program).
IDispatch *TovikCreateDispatch();

// The ProgID and class keys under root (for example HKEY_CURRENT_USER\Software\Classes)
// for the program at exePath as a local server, and its type library (for
// the machine under HKEY_CLASSES_ROOT, else for the user); and their removal.
bool TovikRegisterServer(HKEY root, const char *exePath);
void TovikUnregisterServer(HKEY root);

#endif
