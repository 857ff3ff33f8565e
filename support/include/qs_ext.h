// The extension host: one record per extension (the host itself and every
// plug-in), extension kinds, and the phases that join plug-ins to the host.
//
// Plug-ins go through four start phases (handshake, export, import,
// initialisation), each under its own handler frame. A plug-in whose phase
// fails is unloaded at once; nothing is raised to the runner's caller. An
// unloaded extension leaves nothing behind that could call into it: its
// tables are invalidated, its servers unregistered, its notification
// registrations removed and the table entries it put in withdrawn.
#ifndef QS_EXT_H
#define QS_EXT_H

#include "qs_hft.h"
#include "qs_types.h"

#define QSExtHandshakeVersion 0x20000u

typedef struct QSExtKindProcsRec *QSExtKindProcs;

typedef QSBool(QSCALL *QSExtLoadProc)(QSExtKindProcs procs, void *value, void **handshakeProc, QSUns32 *version);
typedef void(QSCALL *QSExtUnloadProc)(QSExtKindProcs procs, void *value);
typedef QSInt32(QSCALL *QSExtGetNameProc)(QSExtKindProcs procs, void *value, char *buffer, QSInt32 size);
typedef void *(QSCALL *QSExtMakeCallbackProc)(QSExtKindProcs procs, void *value, void *procedure);
typedef void(QSCALL *QSExtDestroyCallbackProc)(QSExtKindProcs procs, void *value, void *callable);

// A kind's procedures. Fields past `size` are never read; load none counts
// as success, the others none mean "nothing to do".
typedef struct QSExtKindProcsRec {
  QSUns32 size;
  QSExtLoadProc load;
  QSExtUnloadProc unload;
  QSExtGetNameProc getName;
  QSExtMakeCallbackProc makeCallback;
  QSExtDestroyCallbackProc destroyCallback;
} QSExtKindProcsRec;

// Phase procedures of a plug-in; the unload proc's result is not used.
typedef QSBool(QSCALL *QSExtPhaseProc)(void);

typedef struct QSExtHandshakeDataRec {
  QSUns32 version;            // 0x20000
  QSAtom hostName;            // 357 "Host"
  QSAtom extensionName;       // out, preset 0xFFFF
  QSExtPhaseProc exportProc;  // out, preset none
  QSExtPhaseProc importProc;
  QSExtPhaseProc initProc;
  QSExtPhaseProc unloadProc;
} QSExtHandshakeDataRec;

typedef QSBool(QSCALL *QSExtSecondStageProc)(QSUns32 version, QSExtHandshakeDataRec *data);

typedef struct QSExtHandshakeRec {
  QSUns32 version;                   // 0x20000
  QSExtension extension;             // the plug-in's identity
  HFT core;                          // "Core" at version 0x20000
  QSExtSecondStageProc secondStage;  // out, preset none
} QSExtHandshakeRec;

typedef QSBool(QSCALL *QSExtHandshakeProc)(QSUns32 version, QSExtHandshakeRec *record);

enum QSExtPhase {
  QSExtPhaseHandshake = 0,
  QSExtPhaseExport = 1,
  QSExtPhaseImport = 2,
  QSExtPhaseInit = 3,
  QSExtPhaseUnload = 4
};

typedef void (*QSExtBeginProc)(QSExtension extension, QSInt32 phase, void *clientData);
typedef void (*QSExtErrorProc)(QSExtension extension, QSInt32 phase, QSErrorCode code, void *clientData);

#ifdef __cplusplus
extern "C" {
#endif

// Registers the kind "Host" and the host's own extension, then the "Core"
// server. A second call raises QSErrAlreadyRegistered. Needs the atom table.
void QSExtRegisterHost(void);
// The host's extension, or none before QSExtRegisterHost.
QSExtension QSExtGetHost(void);
// Raises QSErrAlreadyRegistered when the kind already has procs. The record is the
// caller's and must outlive the host.
void QSExtRegisterKind(QSAtom kind, QSExtKindProcs procs);
// A new extension of the kind (procs none when the kind is not registered),
// appended to the extension list. The host owns the record; the value
// stays the caller's.
QSExtension QSExtNew(QSAtom kind, void *value);

// Runs the start phases over every extension but the host; the procs may be
// none. Never raises.
void QSExtStartAll(QSExtBeginProc begin, QSExtErrorProc error, void *clientData);
// Unloads every extension but the host that is not unloaded yet, in list
// order; errors go to the error proc. Never raises.
void QSExtUnloadAll(QSExtBeginProc begin, QSExtErrorProc error, void *clientData);
// Runs the unload proc (errors swallowed), withdraws what the extension
// registered, calls the kind's unload and invalidates its tables and
// servers. Nothing for an unloaded extension or the host.
void QSExtUnload(QSExtension extension);
// Frees every kind entry and extension record, then the server registry.
void QSExtShutdown(void);

QSInt32 QSExtGetName(QSExtension extension, char *buffer, QSInt32 size);
// True when either atom is 0xFFFF or they differ.
QSBool QSExtNameDiffers(QSExtension extension, QSAtom name);

// Read-only views for the platform and tests.
QSAtom QSExtGetNameAtom(QSExtension extension);
QSBool QSExtIsUnloaded(QSExtension extension);
void *QSExtGetKindValue(QSExtension extension);
QSInt32 QSExtCount(void);
QSExtension QSExtAt(QSInt32 index);

#ifdef _WIN32
// The kind "PlugInFile": plug-in libraries on disk. Register its procs under
// atom 358 before adding files.
QSExtKindProcs QSPlugInFileKindProcs(void);
// Loads the library at path (a file of the program's own plug-in folder)
// and makes an extension of kind "PlugInFile" for it. None, with nothing
// kept, when the library cannot be loaded or does not export PlugInMain.
QSExtension QSPlugInFileAdd(const char *path, void *mainWindow);
// Frees the records of every added file; for shut-down, after
// QSExtUnloadAll (libraries still loaded are freed too).
void QSPlugInFilesRelease(void);
#endif

// The "Core" and "QuilSupport" table servers.
void HFTCoreRegister(void);
void HFTSupportRegister(void);

#ifdef __cplusplus
}
#endif

#endif
