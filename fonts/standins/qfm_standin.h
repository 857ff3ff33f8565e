// The stand-in for the outside font manager (see qfm_manager.cpp).
#ifndef QFM_STANDIN_H
#define QFM_STANDIN_H

// The module itself defines the entries under their own names and types,
// so it does not see the binding's stubs of the same names.
#ifdef QFM_STANDIN_DLL
#include "qs_types.h"
#else
#include "qfm.h"
#endif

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
// Windows) and the folder that holds its FONTS folder (null: on Windows,
// the folder the module lies in for the fonts it lists).
QFM_STANDIN_EXPORT void QSCALL QFMStandInSetFolders(const char *windowsDir, const char *folder);
#ifndef QFM_STANDIN_DLL
// The entry of that name, for a binding that reaches the stand-in built in.
void *QFMStandInResolve(void *module, const char *name);
#endif
#ifdef __cplusplus
}
#endif
#endif
