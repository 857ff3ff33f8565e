// The export of the plug-in library glossen32, and its entry routine.
#include <windows.h>

#include "glossen.h"
#include "qs_plugin_entry.h"

QS_PLUGIN_MAIN_EXPORT(GlossenPlugInMain)

// Nothing to do on any reason.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
