// sweeper32.qpi: the plug-in's entry and its exported dialog procedures.
#include "scan_win.h"
#include "sweeper.h"

extern "C" QSPLUGINEXPORT QSBool QSPLUGINCALL PlugInMain(QSUns32 hostVersion, QSUns32 *version,
                                                         QSExtHandshakeProc *handshakeProc, QSPlugInAppData *appData) {
  return SweeperPlugInMain(hostVersion, version, handshakeProc, appData);
}
