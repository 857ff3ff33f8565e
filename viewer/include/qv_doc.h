// Viewer documents: opening a file or a model document into a document
// with its window and page view, the finishing steps of an open (title,
// the document's viewer preferences, initial view, open action), the
// document-window types, the shared document rules (permissions, unsaved
// changes, error reports) and the final close.
#ifndef QV_DOC_H
#define QV_DOC_H

#include "pd_doc.h"
#include "pd_model.h"
#include "qs_file.h"
#include "qv_history.h"
#include "qv_platform.h"
#include "qv_types.h"

// The open parameters (56 bytes on 32-bit Windows). A field is read only
// when `size` covers it; each "given" flag makes the field after it count.
typedef struct QVDocOpenParams {
  QSUns32 size;
  QSInt16 frameGiven;
  QSDevRect frame;  // screen coordinates
  QSInt16 visibilityGiven;
  QSInt16 visible;
  QSInt16 typeGiven;
  const char *typeName;  // a registered document-window type
  void *window;          // "QVWindow": a QVWindow; "EXTERNAL": a QVExternalWindowDesc
  QSInt16 replace;
  QVDoc replaceDoc;  // the new document takes this document's window
  QSInt16 reserved;
  QSInt16 noChanges;  // the document may not be changed or annotated
  QSInt16 viewClassGiven;
  const char *viewClass;  // class of the root view
  QSInt16 viewStateGiven;
  const QVViewState *viewState;  // applied after the open
} QVDocOpenParams;

// What an "EXTERNAL" document draws into (32 bytes on 32-bit Windows).
typedef QVDoc(QSCALL *QVExternalOpenProc)(QSPathName path, QSFileSys fileSys, void *value, QVDoc source,
                                          void *clientData);
typedef struct QVExternalWindowDesc {
  QSUns32 unused1;
  QVPlatWindow window;
  void *buttonProc;  // root view attribute 0 when not none
  void *buttonData;  // root view attribute 1
  QVExternalOpenProc openProc;
  void *openData;
  QSUns32 unused2, unused3;
} QVExternalWindowDesc;

// The request of the save-file and open-file dialogs (zero-filled by the
// caller). On success the dialog puts a new path (QSPathFromCString) in
// chosenPath, which the caller releases.
typedef struct QVFileDialogRequest {
  QSInt16 filterChoice;     // open only
  const char *title;        // may be none
  const char *buttonLabel;  // open only; may be none
  QSPathName chosenPath;    // out
  QSInt16 kind;             // save only: 5 the save-as variant (linearize, security)
  QSInt32 reserved;
  const char *proposedName;  // save only
  QVDoc doc;                 // parent and initial folder; may be none
} QVFileDialogRequest;

// View modes of a document window.
enum {
  QVViewModePageOnly = 1,
  QVViewModeThumbs = 2,
  QVViewModeBookmarks = 3,
  QVViewModeFullScreen = 4,
  QVViewModeNoWindowUI = 5
};

// Viewer preference keys of a document, in the order of its cache.
enum {
  QVDocPrefHideMenubar,
  QVDocPrefHideToolbar,
  QVDocPrefHideWindowUI,
  QVDocPrefDisableFullscreen,
  QVDocPrefDisableKeyboard,
  QVDocPrefCenterWindow,
  QVDocPrefFitWindow,
  QVDocPrefCount
};

#ifdef __cplusplus
extern "C" {
#endif

/* ---- "QuilView" slots ---- */
// Open a file with error alerts (not for data not yet there nor a
// password refused); none on failure.
QVDoc QSCALL QVDocOpenFromFile(QSPathName path, QSFileSys fileSys, const char *tempTitle);
QVDoc QSCALL QVDocOpenFromFileWithParams(QSPathName path, QSFileSys fileSys, const char *tempTitle,
                                         const QVDocOpenParams *params);
// Open a model document the caller keeps its reference to; raise on
// failure; none when the user cancelled or no type of the asked name exists.
QVDoc QSCALL QVDocOpenFromPDDoc(PDDoc pdDoc, const char *tempTitle);
QVDoc QSCALL QVDocOpenFromPDDocWithParams(PDDoc pdDoc, const char *tempTitle, QVDocOpenParams *params);
// Open over the caller's file; raises on failure.
QVDoc QSCALL QVDocOpenFromFileObjWithParams(QSFile file, const char *tempTitle, QVDocOpenParams *params);
PDDoc QSCALL QVDocGetPDDoc(QVDoc doc);               // [none]
QVPageView QSCALL QVDocGetPageView(QVDoc doc);       // [none]
QVWindow QSCALL QVDocGetWindow(QVDoc doc);           // the first window [none]
QSBool QSCALL QVDocIsExternal(QVDoc doc);            // its type is not "default"
QSBool QSCALL QVDocClose(QVDoc doc, QSBool noSave);  // true when closed
void QSCALL QVAppGetVersion(QSInt16 *major, QSInt16 *minor);
QSInt16 QSCALL QVDocGetViewMode(QVDoc doc);
void QSCALL QVDocSetViewMode(QVDoc doc, QSInt16 mode);
QSInt16 QSCALL QVDocGetSplitterPosition(QVDoc doc);                 // 0 without a splitter
void QSCALL QVDocSetSplitterPosition(QVDoc doc, QSInt16 position);  // 0 closes the pane
// Saves to the document's own file; Save As asks for a path. True when
// saved; failures are reported for the document.
QSBool QSCALL QVDocDoSave(QVDoc doc);
QSBool QSCALL QVDocDoSaveAs(QVDoc doc);
QSInt32 QSCALL QVDocGetClientName(QVDoc doc, char *buffer, QSInt32 size);
void QSCALL QVDocSetClientName(QVDoc doc, const char *text);
void QSCALL QVDocSetDead(QVDoc doc, QSBool flag);

/* ---- Opening ---- */
// The common file open; raises on failure, none when cancelled.
QVDoc QVDocOpenFromFileSys(QSPathName path, QSFileSys fileSys, const char *tempTitle, QVDocOpenParams *params);
// Slot 44 through the table.
QVDoc QVDocOpenFromFileSysViaTable(QSPathName path, QSFileSys fileSys, const char *tempTitle,
                                   const QVDocOpenParams *params);
// For the types' OpenDocument once they have a window.
QVDoc QVDocOpenWithParams(PDDoc pdDoc, const char *tempTitle, const QVDocOpenParams *params, void *window);
// Makes the record and puts it in the application's list; raises 1 for no
// type or a document without pages, 0x2003002e while two opens finish.
QVDoc QVDocNew(PDDoc pdDoc, const char *tempTitle, const QVDocOpenParams *params, const QVDocWindowType *type,
               void *window);
// The open parameters of the open in progress, or none; the document's copy.
const QVDocOpenParams *QVDocGetOpenParams(void);
const QVDocOpenParams *QVDocGetOwnOpenParams(QVDoc doc);
void *QVDocGetInitialWindow(QVDoc doc);
const char *QVDocGetTypeName(QVDoc doc);  // "Unknown" without one
QSBool QVDocHasTempTitle(QVDoc doc);
// Authorizes opening an encrypted document (the password prompt of the
// security layer); none opens with what the handler can do alone.
void QVDocSetOpenAuthProc(PDAuthProc proc);

/* ---- Finishing an open ---- */
void QVDocFinishOpen(QVDoc doc, const QVViewState *state, QSBool applyInitialView);
// The window title into the buffer (nothing for none or size <= 0).
void QVDocBuildTitle(QVDoc doc, PDDoc pdDoc, const char *explicitTitle, QSBool useDocTitle, char *buffer, QSInt32 size);
char *QVDocNewTitle(PDDoc pdDoc, const char *explicitTitle);  // 256 bytes, free with QSMemFree; none
QSInt32 QVDocGetTitle(QVDoc doc, char *buffer, QSInt32 size);
QSInt32 QVDocGetDisplayTitle(QVDoc doc, char *buffer, QSInt32 size);
QSInt32 QVDocGetName(QVDoc doc, char *buffer, QSInt32 size);
QSBool QVDocGetViewerPref(QVDoc doc, QSAtom key);
void QVDocLoadViewerPrefs(QVDoc doc);
QSBool QVDocHasPermission(QVDoc doc, PDPerms mask);
QSBool QVDocCheckPermission(QVDoc doc, PDPerms mask);
QSBool QVDocIsDirty(QVDoc doc);
// 1 save, 2 do not save, 3 cancel.
QSInt16 QVDocAskToSave(QVDoc doc, QSBool flag);

/* ---- Types and windows ---- */
// "default", "QVWindow" and "EXTERNAL", in this order.
void QVAppRegisterCoreDocWindowTypes(void);
void QVDocViewAttachDoc(QVDoc doc, QVWindow window);
void QVDocViewDetachDoc(QVDoc doc);
void QVDocViewMoveToWindow(QVDoc newDoc, QVDoc oldDoc);
void QVDocAddWindow(QVDoc doc, QVWindow window);
void QVDocRemoveWindow(QVDoc doc, QVWindow window);
// The owners of modal dialogs of a document shown in another program's
// window, at most nine kept: a push beyond them is refused and its pop
// pops nothing. Pop does nothing on an empty stack; the top is none then.
void QVDocPushModalOwner(QVDoc doc, QVPlatWindow owner);
void QVDocPopModalOwner(QVDoc doc);
QVPlatWindow QVDocGetTopModalOwner(QVDoc doc);

/* ---- Keys, status line, document-owned alerts ---- */
QSBool QVDocKeyDown(QVDoc doc, QSInt16 key, QSUns16 modifiers);  // handled
// "W x H unit" of the page shown (612 x 792 points without one) and the
// layout's status icon.
void QVDocComputeStatus(QVDoc doc, char *buffer, QSInt32 size, void **icon);
// Recomputes the page-size status when the second status value equals the
// filter (0: any) and shows it when it changed.
void QVDocUpdateStatus(QVDoc doc, QSInt32 filter);
void QVDocSetStatusText(QVDoc doc, const char *text, QSInt32 value1, QSInt32 value2, void *icon);
QSInt16 QVDocAlert(QVDoc doc, QSInt16 icon, const char *message, const char *button1, const char *button2,
                   const char *button3);
QSInt16 QVDocAlertNote(QVDoc doc, const char *message);
QSBool QVDocAlertConfirm(QVDoc doc, const char *message);
QSBool QVDocAlertById(QVDoc doc, QSInt32 number);  // OK and Cancel; true for OK
QSBool QVDocAlertYesNoById(QVDoc doc, QSInt32 message, QSInt32 button1, QSInt32 button2);
QSInt16 QVDocAlertNoteWithAtom(QVDoc doc, QSInt32 number, QSAtom atom);

/* ---- Saving ---- */
QSBool QVDocSaveViaTable(QVDoc doc);
QSBool QVDocSaveAsViaTable(QVDoc doc);
// An update appended to the file; false when the document may not change
// or the save failed (reported).
QSBool QVDocSaveIncremental(QVDoc doc, PDProgressMonitor monitor, void *monitorData);
// A whole save with those flags (0x20 added) to the path; false on failure
// (reported). A save over the document's own file goes through a
// temporary file.
QSBool QVDocSaveWithFlags(QVDoc doc, QSUns32 flags, QSPathName path, QSFileSys fileSys, PDProgressMonitor monitor,
                          void *monitorData, QVPollProc poll, void *pollData);
QSBool QVDocSaveCopyAs(QVDoc doc);
// The name Save As proposes: ".pdf" added unless the name ends in it.
void QVDocProposeSaveName(const char *name, char *buffer, QSInt32 size);
QSBool QVDocIsDead(QVDoc doc);

/* ---- Recent files ---- */
void QVAppBuildRecentFileItems(void);
QSBool QVAppAddRecentFileItem(QVMenubar bar, QSFileSys fileSys, QSInt32 pref, const char *itemName, QSInt32 n);
void QVAppShiftRecentFiles(QVMenubar bar, QVMenuItem first, const char *oldFirstPath, const char *newPath,
                           const char *newTitle);
void QVDocNoteRecentFile(QVDoc doc);
void QSCALL QVRecentFileOpen(void *clientData);

/* ---- Closing ---- */
QSBool QVDocCloseViaTable(QVDoc doc, QSBool noSave);
QSBool QVDocCanClose(QVDoc doc);
// The final close: windows, the application's list, the model document.
QSBool QVDocDestroy(QVDoc doc, QSBool callCloseWindows);

// The document procedures of the application core filled with the
// document code's (start-up).
void QVDocInstallAppProcs(void);

// Reports an error of the document by the document procedures' rule, else
// with the alert of the error class.
void QVDocReportError(QVDoc doc, QSErrorCode code, QSInt32 errorClass);

#ifdef __cplusplus
}
#endif

#endif
