// Application services of the platform as the core reaches them: quitting,
// the clipboard, windows, edit commands, the status bar, help, poll
// procedures, plug-ins and the PostScript hooks; the dialog table; and the
// automation lock. Defaults in brackets apply when the shell's table or the
// entry is missing.
#ifndef QV_SHELL_H
#define QV_SHELL_H

#include "qv_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

QSBool QVAppIsModal(void);                  // [false]
QSAtom QVAppGetName(void);                  // [QSAtomNull]
QSInt32 QVAppOpenHelpDoc(QSInt32 helpDoc);  // [0]
// Writes at most size bytes, terminated; [buffer untouched].
void QVAppGetLanguage(char *buffer, QSInt32 size);
void QVAppBeginModal(QVWindow window);
void QVAppEndModal(void);

QVSelectionServer QVAppGetClipboardSelectionServer(void);          // [none]
QSInt32 QVAppPutClipboardSelectionType(QVSelectionServer server);  // [0]
void QVAppEmptyClipboard(void);
QSBool QVAppClipboardTransaction(QSInt16 stage);  // 0 before, 1 succeeded, 2 failed; [true]
void QVAppToggleClipViewer(void);
QSBool QVAppIsClipViewerShown(void);  // [false]
void QVAppCascadeWindows(void);
void QVAppTileWindows(QSBool horizontal);
QSBool QVAppRestoreMainWindow(void);  // [false]

QSBool QVAppIsEditCommandEnabled(QSInt32 command);  // [false]
// Runs the command only when it is enabled; its result, [0].
QSInt32 QVAppDoEditCommand(QSInt32 command);

QSInt32 QVAppSetStatusText(const char *text);  // none restores the idle text; [0]
void QVAppSetStatusTextById(QSInt32 number);

// Poll procedures; each writes the procedure's client data (none without
// one) and answers the procedure.
QVPollProc QVAppGetCancelProc(void **clientData);        // [none]
QVPollProc QVAppGetInputPendingProc(void **clientData);  // [none]
QVPollProc QVAppGetOpenCancelProc(void **clientData);    // [the cancel procedure]
QVPollProc QVAppGetSaveCancelProc(void **clientData);    // [the cancel procedure]
// [a procedure that never asks to stop, client data none]
QVPollProc QVAppGetEmbeddedDrawCancelProc(void **clientData);
QSInt32 QVAppGetEmbeddedDrawFlags(void);  // [12]

QVPlugInProcs *QVAppGetPlugInProcs(void);                              // [none]
void *QVAppEnumPlugInFiles(QVPlugInFoundProc proc, void *clientData);  // [none]

// The five PostScript hooks (entries 42 to 46); each output none without.
typedef struct QVPSHooks {
  void(QSCALL *sendProcSet)(QSStream out, const char *resourceName);
  void(QSCALL *hook43)(void);
  QSBool(QSCALL *downloadType1)(QSStream out, PDFont font, void *clientValue);
  QSBool(QSCALL *canDownloadType1)(PDFont font, void *ignored);
  void(QSCALL *jobDone)(void);
} QVPSHooks;
void QVAppGetPSHooks(QVPSHooks *hooks);

/* ---- Dialogs: the entry's result, or 3 when the platform has no such
   dialog. Counted forwarders keep the dialog depth while they run. ---- */
QSInt16 QVDialogSaveFile(void *request);
QSInt16 QVDialogOpenFile(void *request);
// The about box (entry 2); the platform's second about entry calls this.
QSInt16 QVDialogAbout(void);
QSInt16 QVDialogGeneralPrefs(void *request);
QSInt16 QVDialogNotePrefs(void *request);
QSInt16 QVDialogFullScreenPrefs(void *request);
QSInt16 QVDialogDocInfo(QVDoc doc, void *request);
QSInt16 QVDialogOpenInfo(QVDoc doc, void *request);
QSInt16 QVDialogCreateThumbs(QVDoc doc);
QSInt16 QVDialogArticles(QVDoc doc);
QSInt16 QVDialogCropPages(QVDoc doc, void *request);
QSInt16 QVDialogDeletePages(QVDoc doc, void *request);
QSInt16 QVDialogRotatePages(QVDoc doc, void *request);
QSInt16 QVDialogExtractPages(QVDoc doc, void *request);
QSInt16 QVDialogInsertPages(QVDoc doc, void *request);
QSInt16 QVDialogReplacePages(QVDoc doc, void *request);
QSInt16 QVDialogGoToPage(QVDoc doc, void *request);
QSInt16 QVDialogZoomTo(QVDoc doc, void *request);
QSInt16 QVDialogNoteProperties(QVDoc doc, void *request);
QSInt16 QVDialogArticleProperties(QVDoc doc, void *request);
QSInt16 QVDialogFind(QVDoc doc, void *value1, void *value2);
QSInt16 QVDialogLinkProperties(QVDoc doc, void *request);
QSInt16 QVDialogBookmarkProperties(QVDoc doc, void *request);
QSInt16 QVDialogFontsInfo(QVDoc doc, void *request);
QSInt16 QVDialogSecurityInfo(QVDoc doc, void *value1, void *value2);
QSInt16 QVAppDoPageSetup(void);
QSInt16 QVDialogPrint(QVDoc doc, QSInt32 flags);
QSInt16 QVDialogArticleTool(void *request);
QSInt16 QVDialogAction(QVDoc doc, void *request);
// With the entry: its result. Without it the core repeats the document's
// last search and answers 0; with nothing to repeat 2 (0 when there is no
// dialog table at all).
QSInt16 QVDialogFindAgain(QVDoc doc);
// True while a counted dialog runs.
QSBool QVAppIsPlatformDialogUp(void);

/* ---- Tool bar, menus, security and regions: the entries that have a
   default ---- */
QSBool QVToolBarIsRoomFor(QVToolBar bar, QSInt32 buttons, QSInt32 separators);  // [true]
void QVToolBarGetFrame(QVToolBar bar, QSDevRect *frame);                        // [all zero]
// Writes at most size bytes; [false].
QSBool QVSecurityGetPassword(PDDoc doc, QSInt16 kind, char *password, QSInt32 size);
QSBool QVSecurityDoSettingsDialog(PDDoc doc, void *securityData);  // [false]
QSInt32 QVRegionGetDragRepeatStart(void);                          // [1]

/* ---- Automation lock ---- */
// While locked by one name, another name can neither lock nor unlock.
QSBool QVOleSetLock(QSBool locked, const char *locker);
QSBool QVOleIsLocked(void);
QSBool QVOleReturnTrue5(void *a, void *b, void *c);
QSBool QVOleReturnFalse6(void);

#ifdef __cplusplus
}
#endif

#endif
