// The export of the plug-in library pagecraft32.
#include "pagecraft.h"

extern "C" QSPLUGINEXPORT QSBool QSPLUGINCALL PlugInMain(QSUns32 hostVersion, QSUns32 *version,
                                                         QSExtHandshakeProc *handshakeProc, QSPlugInAppData *appData) {
  return PageCraftPlugInMain(hostVersion, version, handshakeProc, appData);
}
