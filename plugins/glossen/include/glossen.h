// glossen32's entry, its two handshake stages and its phases. The plug-in
// serves no table; it takes "PageCraftRead" 6, "PageCraftWrite" 7 and
// "PDSysFont" 6 of pagecraft32 and refuses to load without them.
#ifndef GLOSSEN_H
#define GLOSSEN_H

#include "qs_plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

// The library's entry (the DLL exports it as PlugInMain).
QSBool QSPLUGINCALL GlossenPlugInMain(QSUns32 hostVersion, QSUns32 *version, QSExtHandshakeProc *handshakeProc,
                                      QSPlugInAppData *appData);
QSBool QSCALL GlossenHandshake(QSUns32 version, QSExtHandshakeRec *record);
QSBool QSCALL GlossenStage2(QSUns32 version, QSExtHandshakeDataRec *data);
QSBool QSCALL GlossenExport(void);
QSBool QSCALL GlossenImport(void);
QSBool QSCALL GlossenInit(void);
QSBool QSCALL GlossenUnload(void);

#ifdef __cplusplus
}
#endif

#endif
