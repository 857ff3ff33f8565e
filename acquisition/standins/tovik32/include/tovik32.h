// The acquisition library's stand-in: takes a request block, drives a
// device module through its ENTRYPOINT and module block, and writes each
// scanned page as a one-page PDF file in the user's temporary folder.
#ifndef TOVIK32_H
#define TOVIK32_H

#include "tovik_blocks.h"

#ifdef _WIN32
#define TOVIKEXPORT __declspec(dllexport)
#else
#define TOVIKEXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The device module to drive, by full path, in place of the modules
// installed on the machine; false (and no module) when the path is not
// full or the module does not load or has no ENTRYPOINT. An empty or null
// path goes back to the installed modules (and answers false).
TOVIKEXPORT QSBool TOVIKCALL TovikUseModule(const char *fullPath);

#ifdef _WIN32
// Installs (add true) or removes the device modules of a folder: every
// DLL there that carries the device modules' resource "TOVIK" is listed,
// by full path, in the library's settings (a text value per module in
// the key HKEY_LOCAL_MACHINE\SOFTWARE\Orvane\Tovik\Modules). False when
// the settings cannot be written.
TOVIKEXPORT QSBool TOVIKCALL TovikRegisterModules(const char *folder, QSBool add);
#endif

// The device list (NUL-terminated names ending with an empty one) made
// with the block's allocate procedure, or null.
TOVIKEXPORT char *TOVIKCALL TovikList(TovikRequestBlock *block);
TOVIKEXPORT void TOVIKCALL TovikConfigure(TovikRequestBlock *block);
TOVIKEXPORT void TOVIKCALL TovikInfo(TovikRequestBlock *block);
TOVIKEXPORT void TOVIKCALL TovikOpen(TovikRequestBlock *block);
// One page: status 0 when it was written and acknowledged, 1 when another
// page follows without new user action; flag is kept for the caller.
TOVIKEXPORT void TOVIKCALL TovikScan(TovikRequestBlock *block, QSInt32 flag);
TOVIKEXPORT void TOVIKCALL TovikClose(TovikRequestBlock *block);

#ifdef __cplusplus
}
#endif

#endif
