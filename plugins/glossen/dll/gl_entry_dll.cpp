// The export of the plug-in library glossen32.
#include "glossen.h"

extern "C" QSPLUGINEXPORT QSBool QSPLUGINCALL PlugInMain(QSUns32 hostVersion, QSUns32 *version,
                                                         QSExtHandshakeProc *handshakeProc, QSPlugInAppData *appData) {
  return GlossenPlugInMain(hostVersion, version, handshakeProc, appData);
}
