// The document commands of a viewer document: the page commands (crop,
// rotate, delete, extract, insert, replace, thumbnails) with their dialog
// requests and the crop state the crop dialog works on; text and note find
// with the find state; the progress monitor of a page view; and the entry
// points of printing with the print-parameter record.
#ifndef QV_DOC_COMMANDS_H
#define QV_DOC_COMMANDS_H

#include <stddef.h>

#include "pd_doc.h"
#include "pd_model.h"
#include "pd_text_select.h"
#include "qs_filesys.h"
#include "qs_stream.h"
#include "qv_platform.h"
#include "qv_types.h"

/* ---- Page command dialog requests (pages from 0) ---- */
typedef struct QVCropPagesRequest {
  QSInt32 firstPage, lastPage, pageCount;
} QVCropPagesRequest;
typedef struct QVDeletePagesRequest {
  QSInt32 firstPage, lastPage, pageCount;
} QVDeletePagesRequest;
typedef struct QVRotatePagesRequest {
  QSInt16 direction;  // 0: 90 degrees, otherwise 270 degrees
  QSInt32 firstPage, lastPage, pageCount;
} QVRotatePagesRequest;
typedef struct QVExtractPagesRequest {
  QSInt32 pageCount, firstPage, lastPage;
  QSInt16 deleteAfter;
} QVExtractPagesRequest;
enum { QVInsertAfter = 0, QVInsertBefore = 1 };
enum { QVInsertAtFirst = 1, QVInsertAtLast = 2, QVInsertAtPage = 3 };
typedef struct QVInsertPagesRequest {
  QSInt32 pageCount;
  QSInt16 placement;  // QVInsertAfter or QVInsertBefore
  QSInt32 position;   // QVInsertAt*
  QSInt32 page;
  const char *fileName;
} QVInsertPagesRequest;
typedef struct QVReplacePagesRequest {
  QSInt32 sourceFirst, sourceLast, sourceCount;
  QSInt32 targetFirst, targetLast, targetCount;
  char sourceName[256];
  char targetName[256];
} QVReplacePagesRequest;

// The crop command's state while it runs (the crop dialog reads and moves
// its margins).
typedef struct QVCropStateRec *QVCropState;
// Side masks of QVCropMarginsApply.
enum { QVCropLeft = 1, QVCropBottom = 2, QVCropRight = 4, QVCropTop = 8 };

/* ---- Print parameters (crosses the plug-in boundary) ---- */
typedef struct QVDocPrintParams {
  QSUns32 size;
  QSUns16 interactive;  // the print dialog decides; no checks
  QSUns16 showCancelDialog;
  QSInt32 firstPage;  // -1: all pages
  QSInt32 lastPage;
  QSInt32 psLevel;
  QSUns16 binaryOK;
  QSUns16 shrinkToFit;
  QSAtom fileSysName;  // 16-bit on 32-bit Windows
  QSPathName filePath;
  void *printer;  // QVPrinterSpec, none for the default printer
  QSUns16 emitPicture;
  QSInt32 pictureRect[4];  // left, bottom, right, top
  QSUns16 emitToPrinter;
  QSUns16 emitToFile;
  QSUns16 separations;
  QSUns16 outputKind;  // 0 PostScript, else EPS of the first page
  QSInt16 fontInclusion;
  QSUns32 flags;  // bit 0: halftone screens
} QVDocPrintParams;
// The smallest record accepted (68 bytes on 32-bit Windows).
#define QVDocPrintParamsMinSize offsetof(QVDocPrintParams, flags)
#define QVDocPrintParamsMaxSize 262144

// Writes the document's PostScript for a print-to-file request into the
// stream (raises what failed); the program registers the print-to-file
// route (ps_file_route.h). The record is the validated copy; hooks are the shell's PostScript hooks.
struct QVPSHooks;
typedef void(QSCALL *QVPSFileWriteProc)(PDDoc doc, const QVDocPrintParams *params, const struct QVPSHooks *hooks,
                                        QSStream out, void *clientData);
// Whether the document may write PostScript to that file; with none
// registered printing to a file is refused. The shell asks the user.
typedef QSBool(QSCALL *QVPrintFileConfirmProc)(QVDoc doc, QSFileSys fileSys, QSPathName path, void *clientData);

/* ---- Find ---- */
enum { QVFindBackwards = 4 };
typedef struct QVFindStateRec *QVFindState;
// The find monitor (size 20 on 32-bit Windows); client data the document.
typedef struct QVFindMonitor {
  QSUns32 size;
  void(QSCALL *ShowPage)(QSInt32 page, void *clientData);
  QSBool(QSCALL *AskWrap)(QSInt16 direction, void *clientData);  // 0 forwards
  void(QSCALL *GoToPage)(QSInt32 page, void *clientData);
  void(QSCALL *NotFound)(QSInt16 nothingFound, void *clientData);
} QVFindMonitor;
// Where a note search stands: notes after the point in reading order count.
typedef struct QVNoteSearch {
  QSInt16 found;
  LymObj note;
  QSFixed x, y;
} QVNoteSearch;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Page commands (each reports its own errors) ---- */
void QVDocCropPagesCmd(QVDoc doc);
void QVDocRotatePagesCmd(QVDoc doc);
void QVDocDeletePagesCmd(QVDoc doc);
void QVDocExtractPagesCmd(QVDoc doc);
void QVDocInsertPagesCmd(QVDoc doc);
void QVDocReplacePagesCmd(QVDoc doc);
void QVDocCreateAllThumbsCmd(QVDoc doc);
void QVDocDeleteAllThumbsCmd(QVDoc doc);
// Inserts the dropped files after the page.
void QVDocInsertFiles(QVDoc doc, QVDropHandle drop, QSInt32 count, QSInt32 page);
// Asks for a file until one is usable or the dialog is cancelled; the
// caller releases the model document. The file's name goes into the
// buffer when given.
PDDoc QVDocChooseSourceDoc(QVDoc doc, QSInt32 titleString, QSInt32 buttonString, char *name, QSInt32 size);
// The title of a document made from this one; counts the extractions.
void QVDocMakeExtractTitle(QVDoc doc, char *buffer, QSInt32 size, QSInt32 prefixString, QSInt32 suffixString);

// The running crop command's state, or none.
QVCropState QVDocGetCropState(QVDoc doc);
// Any output may be none.
void QVCropMarginsGet(QVCropState state, QSInt16 *left, QSInt16 *bottom, QSInt16 *right, QSInt16 *top);
// The largest margins that leave at least 72 points between opposite crop
// edges.
void QVCropMarginsFromBoxes(QVCropState state, QSInt16 *left, QSInt16 *bottom, QSInt16 *right, QSInt16 *top);
// Sets the margins of the sides in the mask; a margin above its largest is
// ignored.
void QVCropMarginsApply(QVCropState state, QSInt32 mask, QSInt16 left, QSInt16 bottom, QSInt16 right, QSInt16 top);

/* ---- Find ---- */
QSBool QVDocFindText(QVDoc doc, QSUns32 flags, const char *text);
QSBool QVDocFindAgain(QVDoc doc);
QSBool QVDocGetFindContinue(void);
// Whether the last search found its text (Find Again has something to repeat).
QSBool QVDocGetFindResult(QVDoc doc);
void QVDocGetFindObjects(QVDoc doc, QVFindState *state, const QVFindMonitor **monitor, void **monitorData,
                         QVPollProc *cancel, void **cancelData);
QVFindState QVFindStateNew(QVDoc doc);  // raises
void QVFindStateDestroy(QVFindState state);
void QVFindStateInit(QVFindState state, QSInt32 page);
QSInt32 QVFindStateGetPage(QVFindState state);
// The next match (the caller owns it) or none.
PDTextSelect QVFindNext(QVFindState state, const char *text, QSUns32 flags, const QVFindMonitor *monitor,
                        void *monitorData, QSInt32 a, QSInt32 b, QVPollProc cancel, void *cancelData);
void QVDocFindNextNoteCmd(QVDoc doc);
QSBool QVFindNextNote(PDDoc doc, QSInt32 page, LymObj current, LymObj *out, const QVFindMonitor *monitor,
                      void *monitorData, QVPollProc cancel, void *cancelData);
QSBool QVFindNoteOnPage(PDDoc doc, QSInt32 page, QVNoteSearch *search, QSBool report);
void QVNoteSearchReset(QVNoteSearch *search);

/* ---- Progress and annotations ---- */
PDProgressMonitor QVDocGetProgressMonitor(QVDoc doc, QVPageView *pageView);
// The monitor's extra entries on a page view's progress view (0 without).
QSInt32 QVProgressGetDuration(QVPageView pageView);
QSInt32 QVProgressGetCurrValue(QVPageView pageView);
QSBool QVDocIsAnnotSelected(QVDoc doc, LymObj annot);
QSBool QVDocSelectAnnot(QVDoc doc, LymObj annot);
// The entries of the action handler of the action's subtype that the link
// and bookmark dialogs use. InitNewAction raises without permission 8.
void QVDocDoActionProperties(QVDoc doc, LymObj action);
void QVDocInitNewAction(QVDoc doc, LymObj action);

/* ---- Printing ---- */
void QSCALL QVDocPrintPages(QVDoc doc, QSInt32 first, QSInt32 last, QSInt32 psLevel, QSBool binaryOK,
                            QSBool shrinkToFit);
// Raises QSErrBadParm for a bad record and what writing the file raised.
void QSCALL QVDocPrintPagesWithParams(QVDoc doc, QVDocPrintParams *params);
void QVDocPrintCmd(QVDoc doc);
void QVAppSetPSFileWriter(QVPSFileWriteProc proc, void *clientData);
// Prints a checked record that does not write a file (a printer or a
// picture) when the document's window type has no print procedure of its
// own; registered by the program's print requests. Answers 1 on success.
typedef QSInt32(QSCALL *QVPrintDocProc)(QVDoc doc, QVDocPrintParams *params, void *clientData);
void QVAppSetPrintDocProc(QVPrintDocProc proc, void *clientData);
void QVAppSetPrintFileConfirmProc(QVPrintFileConfirmProc proc, void *clientData);
// Asks the registered confirmation whether a print may write the file the
// caller names; false without one.
QSBool QVAppConfirmPrintFile(QVDoc doc, QSFileSys fileSys, QSPathName path);

// Puts the commands' document procedures and "QuilView" slots in place
// (start-up), and forgets their module state (tests).
void QVDocInstallCommandProcs(void);
// At shut-down: withdraws what the installation registered.
void QVDocUninstallCommandProcs(void);
void QVDocCommandsResetState(void);

#ifdef __cplusplus
}
#endif

#endif
