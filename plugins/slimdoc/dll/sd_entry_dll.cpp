// The export of the plug-in library slimdoc32.
#include "slimdoc.h"

extern "C" QSPLUGINEXPORT QSBool QSPLUGINCALL PlugInMain(QSUns32 hostVersion, QSUns32 *version,
                                                         QSExtHandshakeProc *handshakeProc, QSPlugInAppData *appData) {
  return SlimDocPlugInMain(hostVersion, version, handshakeProc, appData);
}
