// The application's registries (tools, annotation, action and transition
// handlers, keyed handlers), action performing, and the open documents with
// the front, active and modal documents and quitting.
#ifndef QV_APP_H
#define QV_APP_H

#include "pd_model.h"
#include "qv_handlers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Tools ---- */
typedef QSBool(QSCALL *QVToolEnumProc)(QVTool tool, void *clientData);
// Ignored for none or a record without GetType; replaces the tool of the
// same type and goes last.
void QSCALL QVAppRegisterTool(QVTool tool);
QVTool QSCALL QVAppGetToolByName(QSAtom type);  // [none]
void QSCALL QVAppEnumTools(QVToolEnumProc proc, void *clientData);
QVTool QSCALL QVAppGetActiveTool(void);
QVTool QSCALL QVAppGetLastActiveTool(void);
QVTool QSCALL QVAppGetDefaultTool(void);  // [none]
void QVAppSetDefaultTool(QVTool tool);
// A tool whose ComputeEnabled answers false (or raises) changes nothing.
void QSCALL QVAppSetActiveTool(QVTool tool, QSBool persistent);

/* ---- Annotation and transition handlers ---- */
typedef QSBool(QSCALL *QVAnnotHandlerEnumProc)(QVAnnotHandler handler, void *clientData);
typedef QSBool(QSCALL *QVTransHandlerEnumProc)(QVTransHandler handler, void *clientData);
void QSCALL QVAppRegisterAnnotHandler(QVAnnotHandler handler);
// Falls back to the handler of "Unknown"; [none].
QVAnnotHandler QSCALL QVAppGetAnnotHandlerByType(QSAtom subtype);
void QSCALL QVAppEnumAnnotHandlers(QVAnnotHandlerEnumProc proc, void *clientData);
void QSCALL QVAppRegisterTransHandler(QVTransHandler handler);
QVTransHandler QSCALL QVAppGetTransHandlerByType(QSAtom type);  // "Unknown" fallback; [none]
void QSCALL QVAppEnumTransHandlers(QVTransHandlerEnumProc proc, void *clientData);

/* ---- Action handlers ---- */
typedef QSBool(QSCALL *QVActionHandlerEnumProc)(QSAtom type, const char *uiName, void *clientData);
// Nothing for none procedures or a record under 32 bytes. The user-visible
// name is copied; raises out of memory having registered nothing.
void QSCALL QVAppRegisterActionHandler(QVActionHandlerProcs procs, void *clientData, const char *type,
                                       const char *uiName);
QVActionHandler QSCALL QVAppGetActionHandlerByType(QSAtom type);  // [none]
void QSCALL QVAppEnumActionHandlers(QVActionHandlerEnumProc proc, void *clientData);
QSAtom QVAppGetActionTypeByUIName(const char *uiName);  // [-1]
// The entry's parts.
QSAtom QSCALL QVActionHandlerGetType(QVActionHandler handler);  // [-1]
QVActionHandlerProcs QVActionHandlerGetProcs(QVActionHandler handler);
void *QVActionHandlerGetClientData(QVActionHandler handler);
const char *QVActionHandlerGetUIName(QVActionHandler handler);

/* ---- Keyed handlers ---- */
typedef QSInt16(QSCALL *QVKeyedHandlerProc)(QSInt16 key, void *valueB, void *valueC, void *valueA);
// The caller's record; only `proc` is read.
typedef struct QVKeyedHandlerRec {
  void *first;
  QVKeyedHandlerProc proc;
} QVKeyedHandlerRec, *QVKeyedHandler;
QSBool QSCALL QVAppRegisterKeyedHandler(void *ignored, QSInt16 key, QVKeyedHandler handler);
QSBool QSCALL QVAppUnregisterKeyedHandler(void *ignored, QSInt16 key, QVKeyedHandler handler);
QSBool QSCALL QVAppHasKeyedHandler(QSInt16 key);
// The handler's answer; 0 for a key nothing registered.
QSInt16 QSCALL QVAppCallKeyedHandler(void *valueA, QSInt16 key, void *valueB, void *valueC);

/* ---- Actions ---- */
// Performs the action and the chain of its Next entries, each action once
// (a chain that leads back to an action already performed ends there).
// Stops at the first error, when the document closes or when the shell's
// cancel test says so; raises the first error.
void QSCALL QVDocPerformAction(QVDoc doc, LymObj action);
// Whether a cross-document action opens its target in place of the current
// document.
QSBool QVActionOpensInPlace(LymObj action);
// Cleared while the link properties dialog is open.
void QVAppSetActionsOpenInPlace(QSBool allowed);
// Opens the file for a cross-document action (the default document-window
// type's OpenForAction): in place of the source document when the action
// opens in place; errors other than cancels are shown; none on failure.
QVDoc QSCALL QVOpenDocForAction(QSPathName path, QSFileSys fileSys, void *viewState, QVDoc source, LymObj action);
// Go-to and article actions into a file on another machine, and actions
// of other types that name a file with F (Launch aside: the shell's launch
// procedure asks before it starts anything), are performed only when this
// procedure answers true; with none registered they are refused and
// skipped.
typedef QSBool(QSCALL *QVActionConfirmProc)(QVDoc doc, LymObj action, QSAtom type, void *clientData);
void QVAppSetActionConfirmProc(QVActionConfirmProc proc, void *clientData);
// The open link or bookmark properties dialog, or none.
void QVAppSetModelessEditWindow(QVPlatWindow window);
QVPlatWindow QVAppGetModelessEditWindow(void);

/* ---- Open documents ---- */
typedef QSBool(QSCALL *QVDocEnumProc)(QVDoc doc, void *clientData);
// The top of the modal stack when it is not empty (none when that entry is
// none), else the front document, else the shell's fallback; none unless it
// has a model document and is not dead.
QVDoc QSCALL QVAppGetActiveDoc(void);
QVDoc QVAppGetFrontDoc(void);
void QVAppSetFrontDoc(QVDoc doc);
void QVAppPushModalDoc(QVDoc doc);
QVDoc QVAppPopModalDoc(void);  // [none]
QSInt32 QSCALL QVAppGetNumDocs(void);
QSInt32 QVAppCountDocs(void);  // of the default kind
void QSCALL QVAppEnumDocs(QVDocEnumProc proc, void *clientData);
void QVAppEnumDocsOfKind(QVDocEnumProc proc, void *clientData);
void QVAppAddDoc(QVDoc doc);
void QVAppRemoveDoc(QVDoc doc);
QVDoc QVAppFindDocByPDDoc(PDDoc pdDoc);
QVDoc QVAppGetLeastRecentlyUsedDoc(void);
// True when no document of the default kind is left.
QSBool QVAppCloseAllDocs(QSBool noSave);
// True when every document closed.
QSBool QVAppCloseAllDocsAsk(QSBool noSave);
QSBool QSCALL QVAppCanQuit(void);  // the built-in entry: true
QSBool QVAppCallCanQuit(void);
// False when refused (a replaced CanQuit, a busy shell, a print job, a
// document that stays open); else the shell's Quit.
QSBool QVAppQuit(void);
void QVAppBeginPrinting(void);
void QVAppEndPrinting(void);
QSBool QVAppIsPrinting(void);
// Steps of the active-document change that keep the active tool usable.
void QVAppRecheckActiveTool(void);
// The active document's progress monitor with its page view as the client
// data; none (and none) without an active document.
PDProgressMonitor QSCALL QVAppGetDocProgressMonitor(void **clientData);
// Every open document's page view is drawn again, its panes at once.
void QVAppUpdateAllDocViews(void);
// The document behind the view under the mouse, with its kind (3 for a page
// view); none (kind 0) otherwise.
QVDoc QVAppGetFocusDocInfo(QSInt32 *kind);

#ifdef __cplusplus
}
#endif

#endif
