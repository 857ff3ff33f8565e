// A test plug-in that imports a function of its own library beside it: it
// loads only when that library is looked for in the plug-in's folder. It
// takes no part in the handshake.
#include "qs_plugin.h"
#include "shell_test_plugin.h"

extern "C" __declspec(dllimport) QSInt32 ShellTestPlugInHelperValue(void);

extern "C" QSPLUGINEXPORT QSBool QSPLUGINCALL PlugInMain(QSUns32, QSUns32 *, QSExtHandshakeProc *, QSPlugInAppData *) {
  return 0;
}

extern "C" QSPLUGINEXPORT QSInt32 ShellTestPlugInAskHelper(void) { return ShellTestPlugInHelperValue(); }
