// The platform procedure tables: the only road from the viewer core to the
// operating system. The shell fills these records with its procedures and
// registers each once at start-up; the core keeps the pointer (never a
// copy) for the life of the process.
//
// Every table begins with its size in bytes; the core reads an entry only
// when the size covers it whole, and a missing table, a short table and a
// null entry all mean "not provided": the core then does what the entry's
// comment in qv_platform.def, where the tables are listed, gives as the
// behaviour when empty. Entries marked reserved are never called. Tables
// that the core looks up by name carry the name after the size. Results
// marked QSBool are tested in their low 16 bits only.
//
// Registration order at start-up: the application object registers
// QVShellProcs, QVSysProcs and QVAlertProcs, then starts the core; the
// core registers its view classes and calls the shell's platform
// registration, which registers (after its four system window classes)
// QVMenuProcs, QVToolBarProcs, QVDialogProcs, QVPortProcs, view kind
// "default", document-window types "default" and "EXTERNAL",
// QVRegionProcs, window classes "default", "QVExternalWindow" and
// "QVDocWindow", view class "QVTextEdit", view kind "QVTextEdit",
// QVTextCopyFormats, QVOffscreenProcs, QVSecurityDialogProcs,
// QVPageViewPlatProcs, view class "QVScrollBar", view kind "QVScrollBar".
#ifndef QV_PLATFORM_H
#define QV_PLATFORM_H

#include "gport.h"
#include "lym_obj.h"
#include "pd_filespec.h"
#include "pd_font.h"
#include "pd_model.h"
#include "qs_ext.h"
#include "qs_filesys.h"
#include "qs_record.h"
#include "qs_stream.h"
#include "qs_time.h"
#include "qv_types.h"

typedef struct QVPrefsRec QVPrefsRec;

// Called by the platform for each plug-in it finds; answers false to stop.
typedef QSBool(QSCALL *QVPlugInFoundProc)(void *plugIn, void *clientData);

// The shell's extension kind for plug-ins ("PlugInFile"): size 24 on
// 32-bit Windows, then load, unload, get-name and two entries left empty.
typedef QSExtKindProcsRec QVPlugInProcs;

// Icon kinds of QVAlertProcs' AlertBox.
enum { QVAlertNoIcon = 0, QVAlertStop = 1, QVAlertCaution = 2, QVAlertNoteIcon = 3 };

// Procedure types of QVDialogProcs' entries (see qv_platform.def).
typedef QSInt16(QSCALL *QVDialogProc)(void);
typedef QSInt16(QSCALL *QVDialogRequestProc)(void *request);
typedef QSInt16(QSCALL *QVDialogDocProc)(QVDoc doc);
typedef QSInt16(QSCALL *QVDialogDocRequestProc)(QVDoc doc, void *request);
typedef QSInt16(QSCALL *QVDialogDocTwoProc)(QVDoc doc, void *value1, void *value2);

/* ---- The tables, from their lists: the size, the name of a named table,
   then one pointer per entry. ---- */
// clang-format off
#define QV_PLAT_NAME_0
#define QV_PLAT_NAME_1 const char *name;
#define QV_PLAT_TABLE(Type, Short, named, entries) typedef struct Type { QSUns32 size; QV_PLAT_NAME_##named
#define QV_PLAT_PROC(number, Result, Name, parameters) Result(QSCALL *Name) parameters;
#define QV_PLAT_TYPED(number, ProcType, Name) ProcType Name;
#define QV_PLAT_RESERVED(number) void *reserved##number;
#define QV_PLAT_RESERVED_RUN(number, count) void *reserved##number[count];
#define QV_PLAT_TABLE_END(Type) } Type;
#include "qv_platform.def"
#undef QV_PLAT_TABLE
#undef QV_PLAT_PROC
#undef QV_PLAT_TYPED
#undef QV_PLAT_RESERVED
#undef QV_PLAT_RESERVED_RUN
#undef QV_PLAT_TABLE_END
#undef QV_PLAT_NAME_0
#undef QV_PLAT_NAME_1
// clang-format on

/* ---- QVTextCopyFormats ---- */
typedef void(QSCALL *QVTextSinkProc)(QSInt32 format, const void *data, QSInt32 length, void *clientData);
typedef void(QSCALL *QVTextConverterProc)(QVDoc doc, QSInt32 page, void *textSelect, QSInt32 format,
                                          QVTextSinkProc sink, void *clientData);
typedef struct QVTextCopyFormat {
  QSInt32 format;  // an atom
  QVTextConverterProc converter;
} QVTextCopyFormat;
typedef struct QVTextCopyFormats {
  QSInt32 count;
  const QVTextCopyFormat *formats;
} QVTextCopyFormats;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Registration: each stores the pointer (or adds the record to a
   list); none copies. The record must live as long as the process. ---- */
void QVAppSetPlatProcs(const QVShellProcs *procs);
void QVSysSetPlatProcs(const QVSysProcs *procs);
void QVAlertSetPlatProcs(const QVAlertProcs *procs);
void QVMenuSetPlatformProcs(const QVMenuProcs *procs);
void QVToolBarSetPlatProcs(const QVToolBarProcs *procs);
void QVDialogSetPlatProcs(const QVDialogProcs *procs);
// Ports made afterwards copy the pointer.
void QVPortSetPlatProcs(const QVPortProcs *procs);
void QVRegionSetPlatProcs(const QVRegionProcs *procs);
// Raises 0x40000003 for none.
void QVOffscreenSetPlatProcs(const QVOffscreenProcs *procs);
void QVSecuritySetDialogProcs(const QVSecurityDialogProcs *procs);
// Page views made afterwards copy the pointer.
void QVPageViewSetPlatProcs(const QVPageViewPlatProcs *procs);
void QVAppSetTextCopyFormats(const QVTextCopyFormats *formats);
// Appended: the first record of a name wins. A record without a name
// raises 0x40000003.
void QVWindowRegisterPlatClass(const QVWindowClassProcs *procs);
// Prepended: a later record of a name hides an earlier one. A record
// without a name raises 0x40000003.
void QVAppRegisterDocWindowKind(const QVDocWindowType *type);
void QVViewRegisterPlatKind(const QVViewPlatProcs *procs);

// The tables in force (none until registered).
const QVShellProcs *QVAppGetPlatProcs(void);
const QVSysProcs *QVSysGetPlatProcs(void);
const QVAlertProcs *QVAlertGetPlatProcs(void);
const QVMenuProcs *QVMenuGetPlatformProcs(void);
const QVToolBarProcs *QVToolBarGetPlatProcs(void);
const QVDialogProcs *QVDialogGetPlatProcs(void);
const QVPortProcs *QVPortGetPlatProcs(void);
const QVRegionProcs *QVRegionGetPlatProcs(void);
const QVOffscreenProcs *QVOffscreenGetPlatProcs(void);
const QVSecurityDialogProcs *QVSecurityGetDialogProcs(void);
const QVPageViewPlatProcs *QVPageViewGetPlatProcs(void);
const QVTextCopyFormats *QVAppGetTextCopyFormats(void);
// Looked up by exact name; none when no record has it.
const QVWindowClassProcs *QVWindowFindPlatClass(const char *name);
const QVDocWindowType *QVAppFindDocWindowKind(const char *name);
const QVViewPlatProcs *QVViewFindPlatKind(const char *name);

#ifdef __cplusplus
}

// The entry `field` of a table when the table exists, its size covers the
// entry whole and the entry is set; none otherwise.
#define QV_PLAT_ENTRY(table, Type, field) ((table) && QSSizeCovers((table), Type, field) ? (table)->field : nullptr)
#endif

#endif
