// snapload32.qpi: the plug-in's entry.
#include "snapload.h"

// Passes the host's four entry arguments unchanged to SnaploadPlugInMain and returns its answer to
// the host.
extern "C" QSPLUGINEXPORT QSBool QSPLUGINCALL PlugInMain(QSUns32 hostVersion, QSUns32 *version,
                                                         QSExtHandshakeProc *handshakeProc, QSPlugInAppData *appData) {
  return SnaploadPlugInMain(hostVersion, version, handshakeProc, appData);
}
