// The automation server on Windows: the main window's procedures for the
// application class, the class objects registered with COM, and the
// server's registry keys.
#ifndef AUTO_WIN_H
#define AUTO_WIN_H

#ifndef _WIN32
#error "auto_win.h is for Windows builds"
#endif

#include <windows.h>
#include <objbase.h>

#include <cstdint>

#include "auto_server.h"

struct AutoWinHost {
  HWND mainWindow;
  uint32_t (*colorToRef)(const QVColor *color);
  void (*colorFromRef)(uint32_t value, QVColor *color);
  // The open members' path form (260 bytes out); null takes the full path.
  bool (*canonicalizePath)(const char *path, char *out);
};

// The window procedure of the child window that shows a document inside
// another program's window: mouse-button messages go on to the parent.
LRESULT CALLBACK ExternalWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Serves the application class on that main window and registers every
// class object with COM (multiple use; a local server unless the context
// says otherwise); false when COM refused one.
bool AutoServerStart(const AutoWinHost &host, DWORD context = CLSCTX_LOCAL_SERVER);
// Revokes the class objects and forgets the host.
void AutoServerStop();
// The ProgID and class keys of the nine classes under root (for example
// HKEY_CURRENT_USER\Software\Classes), serving from exePath; and their
// removal.
bool AutoServerRegister(HKEY root, const char *exePath);
void AutoServerUnregister(HKEY root);

#endif
