// The stand-in for the outside font manager (see qfm_manager.cpp).
#ifndef QFM_STANDIN_H
#define QFM_STANDIN_H

#include "qfm.h"

#ifdef QFM_STANDIN_DLL
#define QFM_STANDIN_EXPORT __declspec(dllexport)
#define QFM_STANDIN_NAME(n) n
#else
#define QFM_STANDIN_EXPORT
#define QFM_STANDIN_NAME(n) StandIn##n
#endif

#ifdef __cplusplus
extern "C" {
#endif
// Where its qfm.ini lies (the Windows directory; null: the real one on
// Windows) and the folder that holds its FONTS folder.
QFM_STANDIN_EXPORT void QSCALL QFMStandInSetFolders(const char *windowsDir, const char *folder);
#ifndef QFM_STANDIN_DLL
// The entry of that name, for a binding that reaches the stand-in built in.
void *QFMStandInResolve(void *module, const char *name);
#endif
#ifdef __cplusplus
}
#endif
#endif
