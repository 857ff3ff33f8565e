// scribant32.qpi: the plug-in's entry.
#include "scribant.h"

extern "C" QSPLUGINEXPORT QSBool QSPLUGINCALL PlugInMain(QSUns32 hostVersion, QSUns32 *version,
                                                         QSExtHandshakeProc *handshakeProc, QSPlugInAppData *appData) {
  return ScribantPlugInMain(hostVersion, version, handshakeProc, appData);
}
