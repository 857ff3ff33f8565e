// The host function table "QuilOle" of the automation server and plug-ins.
#include "qv_ole.h"

#include "pd_doc.h"
#include "pd_page.h"
#include "qs_error.h"
#include "qs_ext.h"
#include "qs_notify.h"
#include "qv_app.h"
#include "qv_doc_commands.h"
#include "qv_pageview.h"
#include "qv_shell.h"
#include "qv_toolbar.h"
#include "qv_view.h"

namespace {

// Publishes a numbered table of viewer functions by name. Registering creates a server; the server
// calls Provide when a client asks for the table, and Provide builds it once and answers the same
// one afterwards. Many entries just pass their arguments to the viewer core, while a few answer
// fixed values or work on the state kept here. That state is one static record shared by the
// server callbacks, the user-control entries and the lock counter. Unregistering, by call or at
// the quit notification, destroys the server.
struct OleState {
  QSInt32 busy = 0;
  bool ownUserControl = true;
  // Borrowed, not owned: whoever binds a flag must keep it alive until another is bound or the
  // state is reset. While none is bound, ownUserControl answers.
  bool *userControl = nullptr;
  HFTServer server = nullptr;
  HFT table = nullptr;
  bool quitRegistered = false;
};
OleState gOle;

// The order is the interface: clients call by slot number, so inserting or moving an entry changes
// what existing callers reach.
void *const kSlots[QV_OLE_TABLE_SLOTS] = {
    (void *)QVOleSetLock,
    (void *)QVOleIsLocked,
    (void *)QVOleCloseAllDocs,
    (void *)QVOleSetLockFlag,
    (void *)QVOleReturnTrue5,
    (void *)QVOleReturnFalse6,
    (void *)QVOleReturnFalse7,
    (void *)QVOleDoNothing,
    (void *)QVOleAppCloseAllDocs,
    (void *)QVOleToolBarRemoveButton,
    (void *)QVOlePDDocGetFileName,
    (void *)QVOlePageViewGetPDDoc,
    (void *)QVOlePDDocClearFlags,
    (void *)QVOlePDPageGetSize,
    (void *)QVOleSetUserControl,
    (void *)QVOleGetUserControl,
    (void *)QVOlePageViewShowTextSelection,
    (void *)QVOleReturnTrue18,
    (void *)QVOleReturnFalse,
    (void *)QVOleDocFindText,
    (void *)QVOleForwardViewCall,
    (void *)QVOleSetFrontDoc,
    (void *)QVOleBeginBusy,
    (void *)QVOleEndBusy,
};

HFT QSCALL Provide(HFTServer server, QSUns32 version, void *) {
  if (version > QV_OLE_TABLE_VERSION) return nullptr;
  if (gOle.table) return gOle.table;
  HFT table = HFTNew(server, QV_OLE_TABLE_SLOTS);
  // If creating or placing an entry raises, the half-filled table is destroyed. It is cached only
  // after the loop, so a later request starts afresh.
  auto undo = QSOnRaise([&] { HFTDestroy(table); });
  // Slots count from 1 and the array from 0: slot 3 takes kSlots[2], QVOleCloseAllDocs.
  for (QSInt32 slot = 1; slot <= QV_OLE_TABLE_SLOTS; slot++)
    HFTReplaceEntry(table, slot, QSExtCreateCallback(QSExtGetHost(), kSlots[slot - 1]), 0);
  undo.Dismiss();
  gOle.table = table;
  return table;
}

void QSCALL Destroy(HFTServer, void *) {
  HFT table = gOle.table;
  // Forgotten before it is destroyed, so Provide cannot hand out a dead table.
  gOle.table = nullptr;
  HFTDestroy(table);
}

void QSCALL BeforeQuit(void *) { QVOleUnregisterTable(); }

}  // namespace

void QVOleRegisterTable(void) {
  if (gOle.server) return;
  gOle.server = HFTServerNew(QV_OLE_TABLE_NAME, Provide, Destroy, nullptr);
  QSNotifierRegister(QSNotifQVAppBeforeQuit, QSExtGetHost(), (void *)&BeforeQuit, nullptr);
  gOle.quitRegistered = true;
}

void QVOleUnregisterTable(void) {
  // A raise while unregistering is swallowed so that the server below is still destroyed.
  if (gOle.quitRegistered)
    QSTryIgnore([] { QSNotifierUnregister(QSNotifQVAppBeforeQuit, QSExtGetHost(), (void *)&BeforeQuit, nullptr); });
  gOle.quitRegistered = false;
  HFTServer server = gOle.server;
  // Cleared first, so a repeated call finds no server to destroy twice.
  gOle.server = nullptr;
  if (server) HFTServerDestroy(server);
}

void QVOleBindUserControl(bool *flag) { gOle.userControl = flag; }

QSInt32 QVOleGetBusyCount(void) { return gOle.busy; }

// The server, its table and the quit notification stay as they are.
void QVOleResetState(void) {
  gOle.busy = 0;
  gOle.ownUserControl = true;
  gOle.userControl = nullptr;
}

QSBool QSCALL QVOleCloseAllDocs(void) {
  (void)QVAppCloseAllDocsAsk(0);
  return 1;
}

QSBool QSCALL QVOleSetLockFlag(QSBool) { return 1; }
QSInt32 QSCALL QVOleReturnFalse7(void) { return 0; }
void QSCALL QVOleDoNothing(void) {}
QSBool QSCALL QVOleAppCloseAllDocs(QSBool noSave) { return QVAppCloseAllDocsAsk(noSave) ? 1 : 0; }
void QSCALL QVOleToolBarRemoveButton(QVToolBar toolBar, QVToolButton button) { QVToolBarRemoveButton(toolBar, button); }
QSInt32 QSCALL QVOlePDDocGetFileName(PDDoc doc, char *buffer, QSInt32 size) {
  return PDDocGetFileName(doc, buffer, size);
}
PDDoc QSCALL QVOlePageViewGetPDDoc(QVPageView pageView) { return QVPageViewGetPDDoc(pageView); }
void QSCALL QVOlePDDocClearFlags(PDDoc doc, QSUns32 flags) { PDDocClearFlags(doc, flags); }
void QSCALL QVOlePDPageGetSize(PDPage page, QSFixed *width, QSFixed *height) { PDPageGetSize(page, width, height); }

QSBool QSCALL QVOleSetUserControl(QSBool flag) {
  if (gOle.userControl)
    *gOle.userControl = flag != 0;
  else
    gOle.ownUserControl = flag != 0;
  return flag;
}

QSBool QSCALL QVOleGetUserControl(void) { return (gOle.userControl ? *gOle.userControl : gOle.ownUserControl) ? 1 : 0; }

void QSCALL QVOlePageViewShowTextSelection(QVPageView pageView) { QVPageViewShowTextSelection(pageView); }
QSBool QSCALL QVOleReturnTrue18(void *, void *, void *, void *) { return 1; }
QSBool QSCALL QVOleReturnFalse(void) { return 0; }
QSBool QSCALL QVOleDocFindText(QVDoc doc, QSUns32 flags, const char *text) { return QVDocFindText(doc, flags, text); }
// The view's origin placed without invalidating it.
void QSCALL QVOleForwardViewCall(QVView view, QSInt32 h, QSInt32 v) { QVViewSetOrigin(view, h, v, 0); }
void QSCALL QVOleSetFrontDoc(QVDoc doc) { QVAppSetFrontDoc(doc); }
void QSCALL QVOleBeginBusy(void) {
  // Stops at the largest 32-bit value instead of overflowing to a negative count.
  if (gOle.busy < 0x7FFFFFFF) gOle.busy++;
}
void QSCALL QVOleEndBusy(void) {
  // An end without a begin leaves the count at 0.
  if (gOle.busy > 0) gOle.busy--;
}
