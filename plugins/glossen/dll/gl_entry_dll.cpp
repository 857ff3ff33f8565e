// The export of the plug-in library glossen32, and its entry routine.
#include <windows.h>

#include "glossen.h"

extern "C" QSPLUGINEXPORT QSBool QSPLUGINCALL PlugInMain(QSUns32 hostVersion, QSUns32 *version,
                                                         QSExtHandshakeProc *handshakeProc, QSPlugInAppData *appData) {
  return GlossenPlugInMain(hostVersion, version, handshakeProc, appData);
}

// Nothing to do on any reason.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
