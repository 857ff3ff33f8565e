// The binding of the outside font manager (QFM): its module is loaded by
// name, its 28 entry points resolved by name into one table, and each entry
// point has a stub here that calls through the table and answers on its own
// when the manager or the entry is absent.
//
// Answers of the stubs when they cannot call: -6 not connected, -5 entry
// missing (0 for the entries whose answer is a flag or a value).
#ifndef QFM_H
#define QFM_H

#include "qs_types.h"

// The entry points, in table order.
// clang-format off
#define QFM_ENTRY_POINTS(X)                                                                                      \
  X(QFMIsUp) X(QFMAddFont) X(QFMBBoxBaseXYShowText) X(QFMBeginFontChange) X(QFMForceFontChange)                  \
  X(QFMEndFontChange) X(QFMEnumFonts) X(QFMEnumMMFonts) X(QFMFontAvailable) X(QFMFontSelected) X(QFMGetFontBBox) \
  X(QFMGetFontPaths) X(QFMGetMenuName) X(QFMGetOutline) X(QFMGetPostScriptName) X(QFMGetVersion) X(QFMRemoveFont) \
  X(QFMSelectObject) X(QFMXYShowText) X(QFMClient) X(QFMGetBuildStr) X(QFMGetFontInfo) X(QFMInstallSubstFont)    \
  X(QFMMakePFM) X(QFMMakePSS) X(QFMRemoveSubstFont) X(QFMSelectEncoding) X(QFMSetFlags)
// clang-format on

enum { QFMEntryCount = 28 };
enum { QFMNotConnected = -6, QFMEntryMissing = -5, QFMBusy = -227 };

// Entry addresses as the module gives them; 0 where it has none.
typedef struct QFMEntryTable {
  void *entries[QFMEntryCount];
} QFMEntryTable;

// How the manager's module is reached: load by name (null when it does not
// load), find an entry by name (null when missing), whether a call into it
// is in progress, and free it.
typedef struct QFMModuleProcs {
  void *(*load)(const char *name);
  void *(*resolve)(void *module, const char *name);
  QSBool (*busy)(void *module);
  void (*unload)(void *module);
} QFMModuleProcs;

// The signatures the stubs call the entries with. Texts are the caller's.
typedef QSInt32(QSCALL *QFMFlagProc)(void);
typedef QSInt32(QSCALL *QFMFontAvailableProc)(const char *name, QSInt32 weight, QSInt32 italic, QSInt32 reserved1,
                                              QSInt32 reserved2, QSInt32 *value);
typedef QSInt32(QSCALL *QFMTextProc)(char *out, QSInt32 size);
typedef QSInt32(QSCALL *QFMRequestProc)(void *request);

#ifdef __cplusplus
extern "C" {
#endif

// Sets how the module is reached (null: the platform's own way: dynamic
// libraries on Windows; nothing elsewhere). Disconnects first.
void QFMSetModuleProcs(const QFMModuleProcs *procs);
const QFMEntryTable *QFMGetEntryTable(void);

// The first of "QFM", "QFM32" and "QFM16" that loads: nonzero, or 0.
QSInt32 QFMLoadModule(void);
QSBool QFMResolveEntries(void);
// 1 when the manager is loaded and up; otherwise 0 and nothing stays loaded.
QSInt32 QFMConnect(void);
// 0 when disconnected, -6 when nothing was loaded, -227 while busy.
QSInt32 QFMDisconnect(void);
void QFMClearEntries(void);

// The stubs. The ones that take a request pass it on unread.
#define QFM_DECLARE_REQUEST(name) QSInt32 name(void *request);
QFM_DECLARE_REQUEST(QFMAddFont)
QFM_DECLARE_REQUEST(QFMBeginFontChange)
QFM_DECLARE_REQUEST(QFMForceFontChange)
QFM_DECLARE_REQUEST(QFMEndFontChange)
QFM_DECLARE_REQUEST(QFMEnumFonts)
QFM_DECLARE_REQUEST(QFMEnumMMFonts)
QFM_DECLARE_REQUEST(QFMGetFontBBox)
QFM_DECLARE_REQUEST(QFMGetFontInfo)
QFM_DECLARE_REQUEST(QFMGetFontPaths)
QFM_DECLARE_REQUEST(QFMGetMenuName)
QFM_DECLARE_REQUEST(QFMGetOutline)
QFM_DECLARE_REQUEST(QFMGetPostScriptName)
QFM_DECLARE_REQUEST(QFMInstallSubstFont)
QFM_DECLARE_REQUEST(QFMMakePFM)
QFM_DECLARE_REQUEST(QFMMakePSS)
QFM_DECLARE_REQUEST(QFMRemoveSubstFont)
QFM_DECLARE_REQUEST(QFMRemoveFont)
QFM_DECLARE_REQUEST(QFMSelectObject)
QFM_DECLARE_REQUEST(QFMSelectEncoding)
QFM_DECLARE_REQUEST(QFMClient)  // resolves the entries itself first
QFM_DECLARE_REQUEST(QFMBBoxBaseXYShowText)
QFM_DECLARE_REQUEST(QFMFontSelected)
QFM_DECLARE_REQUEST(QFMSetFlags)
QFM_DECLARE_REQUEST(QFMXYShowText)
#undef QFM_DECLARE_REQUEST
QSInt32 QFMIsUp(void);
// Major number in the low byte, minor number in the high byte.
QSInt32 QFMGetVersion(void);
QSInt32 QFMFontAvailable(const char *name, QSInt32 weight, QSInt32 italic, QSInt32 reserved1, QSInt32 reserved2,
                         QSInt32 *value);
// An empty text and 0 when it cannot call.
QSInt32 QFMGetBuildStr(char *out, QSInt32 size);

#ifdef __cplusplus
}
#endif
#endif
