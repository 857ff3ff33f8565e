// The host function table "Win" (5 slots) that plug-ins use to register
// modeless windows, switch the idle timer and ask for a dialog parent and
// the application's palette. The procedures are the platform's; the table
// is built on the first request for a version up to 0x20002.
#ifndef SHELL_WIN_TABLE_H
#define SHELL_WIN_TABLE_H

#include "qs_hft.h"

#define WIN_TABLE_NAME "Win"
#define WIN_TABLE_VERSION 0x20002u
#define WIN_TABLE_SLOTS 5

struct WinTableProcs {
  void *addModelessWindow;     // 1 (window)
  void *removeModelessWindow;  // 2 (window)
  void *enableIdleTimer;       // 3 (32-bit flag) -> 32-bit
  void *getDialogParent;       // 4 (viewer document) -> window
  void *getAppPalette;         // 5 () -> palette
};

// The procedures of the slots; kept, not copied.
void WinTableSetProcs(const WinTableProcs *procs);
HFT QSCALL WinTableProvide(HFTServer server, QSUns32 version, void *clientData);
void QSCALL WinTableDestroy(HFTServer server, void *clientData);
// Registers the server "Win" (the shell's post-initialisation).
void WinTableRegister(void);
// The server, none before registration.
HFTServer WinTableServer(void);
// Forgets the table and the server (the support layer frees them at its
// shut-down).
void WinTableReset(void);

#endif
