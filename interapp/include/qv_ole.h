// The host function table "QuilOle" (24 slots, none replaceable) through
// which the automation server and plug-ins reach the viewer: the
// automation lock, closing documents, the user-control flag, the external
// lock counter and a few document and page-view accessors. Versions up to
// 0x20000 are served; booleans are 16-bit.
#ifndef QV_OLE_H
#define QV_OLE_H

#include "pd_page.h"
#include "qs_hft.h"
#include "qs_types.h"
#include "qv_types.h"

#define QV_OLE_TABLE_NAME "QuilOle"
#define QV_OLE_TABLE_VERSION 0x20000u
#define QV_OLE_TABLE_SLOTS 24

#ifdef __cplusplus
extern "C" {
#endif

// Registers the table server (the shell's post-initialisation); the table
// goes when the application is about to quit.
void QVOleRegisterTable(void);
// Destroys the server and its table now (tests; the quit does it).
void QVOleUnregisterTable(void);
// Keeps the application's user-control flag in *flag (none: a flag of the
// table's own, 1 at start).
void QVOleBindUserControl(bool *flag);
// The external lock counter (never below 0); while above 0 closing the
// main window hides it.
QSInt32 QVOleGetBusyCount(void);
// Forgets the counter and the bound flag (tests).
void QVOleResetState(void);

// The slots, in order; the automation lock (1, 2) and slots 5 and 6 are the
// viewer core's (qv_shell.h).
QSBool QSCALL QVOleCloseAllDocs(void);
QSBool QSCALL QVOleSetLockFlag(QSBool flag);
QSInt32 QSCALL QVOleReturnFalse7(void);
void QSCALL QVOleDoNothing(void);
QSBool QSCALL QVOleAppCloseAllDocs(QSBool noSave);
void QSCALL QVOleToolBarRemoveButton(QVToolBar toolBar, QVToolButton button);
QSInt32 QSCALL QVOlePDDocGetFileName(PDDoc doc, char *buffer, QSInt32 size);
PDDoc QSCALL QVOlePageViewGetPDDoc(QVPageView pageView);
void QSCALL QVOlePDDocClearFlags(PDDoc doc, QSUns32 flags);
void QSCALL QVOlePDPageGetSize(PDPage page, QSFixed *width, QSFixed *height);
QSBool QSCALL QVOleSetUserControl(QSBool flag);
QSBool QSCALL QVOleGetUserControl(void);
void QSCALL QVOlePageViewShowTextSelection(QVPageView pageView);
QSBool QSCALL QVOleReturnTrue18(void *a, void *b, void *c, void *d);
QSBool QSCALL QVOleReturnFalse(void);
QSBool QSCALL QVOleDocFindText(QVDoc doc, QSUns32 flags, const char *text);
void QSCALL QVOleForwardViewCall(QVView view, QSInt32 h, QSInt32 v);
void QSCALL QVOleSetFrontDoc(QVDoc doc);
void QSCALL QVOleBeginBusy(void);
void QSCALL QVOleEndBusy(void);

#ifdef __cplusplus
}
#endif

#endif
