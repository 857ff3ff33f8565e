// The DDE server on Windows: the DDE management library behind CDdeLink,
// and the start and stop that the shell calls around its main window.
#ifndef DDE_WIN_H
#define DDE_WIN_H

#ifndef _WIN32
#error "dde_win.h is for Windows builds"
#endif

// The server's names first: windows.h makes a macro of StartService.
#include "dde_server.h"

#include <windows.h>

struct DdeWinHost {
  // The main frame window, shown, hidden and closed by the commands.
  HWND mainWindow = nullptr;
  // Nonzero once the command line's files are handled (none: at once).
  const int *commandLineDone = nullptr;
  // The rest of the host; its window entries are filled from mainWindow
  // where empty.
  CDdeHost host;
};

// Makes the manager, starts the library and the service inside a frame;
// false, with no server, when either fails.
bool DdeServerStart(const DdeWinHost &host);
// The end of the server (the main window's destruction); during a
// transaction the rest is deferred to the next call, which the shell makes
// once its message loop has ended.
void DdeServerStop();

#endif
