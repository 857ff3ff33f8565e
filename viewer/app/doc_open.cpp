// Opening viewer documents: from a path, an open file or a model document,
// in a window of their own or in another document's place; the room for
// one more document; the record.
#include <cstring>
#include <new>

#include "app_priv.h"
#include "doc_priv.h"
#include "pd_catalog.h"
#include "pd_page_cache.h"
#include "pd_thread.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_notify.h"
#include "qv_doc.h"
#include "qv_menu.h"
#include "qv_pageview_input.h"
#include "qv_prefs.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_try.h"
#include "qv_view.h"
#include "qv_window.h"

namespace {

struct OpenState {
  QSInt16 finishDepth = 0;
  bool makeTitle = true;
  bool navigating = false;  // the view history re-opens a document
  QVDoc beingOpened = nullptr;
  const QVDocOpenParams *current = nullptr;
  PDAuthProc auth = nullptr;
};
OpenState gOpen;

const QVSysProcs *Sys() { return QVSysGetPlatProcs(); }

// Damage named as such, or found in the file's syntax while reading without
// repair (a garbled table entry, an object not where the table says): both
// are what the repair retry mends. A file with no header is no PDF at all.
bool IsRepairError(QSErrorCode e) {
  if (e == PDErrDamaged) return true;
  return ((QSUns32)e & 0xFFFF0000u) == ((QSUns32)LymErrBadXrefEntry & 0xFFFF0000u) && e != LymErrNoHeader &&
         e != LymErrFileTooShort;
}
bool IsNotAuthorized(QSErrorCode e) { return QSErrorSystemOf(e) == 3 && QSErrorNumberOf(e) == 0x27; }
bool IsNotYet(QSErrorCode e) { return QSErrorSystemOf(e) == 10 && QSErrorNumberOf(e) == 0x13; }

// The current open parameters for the length of a scope.
class CurrentParams {
 public:
  explicit CurrentParams(const QVDocOpenParams *params) : old_(gOpen.current) { gOpen.current = params; }
  ~CurrentParams() { gOpen.current = old_; }
  CurrentParams(const CurrentParams &) = delete;
  CurrentParams &operator=(const CurrentParams &) = delete;

 private:
  const QVDocOpenParams *old_;
};

QVDoc ReplaceTarget(const QVDocOpenParams *params) {
  return QVDOC_HAS(params, replaceDoc) && params->replace ? params->replaceDoc : nullptr;
}

const QVDocWindowType *LookUpType(const QVDocOpenParams *params) {
  if (QVDOC_HAS(params, typeName) && params->typeGiven && params->typeName)
    return QVAppFindDocWindowKind(params->typeName);
  return QVAppFindDocWindowKind("default");
}

void RefuseWhilePrinting() {
  if (QVAppIsPrinting()) QSRaiseNoReturn(QVErrPrinting);
}

// The least recently activated unchanged document of the default type
// closes; raises 0x40060001 when there is none or it stays open.
void MakeRoom(const QVDocOpenParams *params) {
  if (ReplaceTarget(params)) return;
  if (QVAppGetNumDocs() < (QSInt32)QVAppGetPreference(qvpMaxOpenDocuments)) return;
  QVDoc oldest = QVAppGetLeastRecentlyUsedDoc();
  if (!oldest || QVDocIsDirty(oldest)) QSRaiseNoReturn(QVErrTooManyDocs);
  if (!QVDocCloseViaTable(oldest, 0)) QSRaiseNoReturn(QVErrTooManyDocs);
}

void FreeRecord(QVDoc doc) {
  QVDocUnregisterSaveHooks(doc);
  QVAppRemoveDoc(doc);
  delete doc->external;
  delete doc;
}

void EndAnnotHoverAndSelection(QVDoc doc) {
  if (doc->pageView) QVTryOptional([&] { QVPageViewEndAnnotHover(doc->pageView); });
  if (auto clear = QVAppGetDocProcs()->clearSelection) QVTryOptional([&] { clear(doc); });
}

// The replaced document's unsaved changes: false when it must stay as it
// is (the user cancelled, or the save did not happen).
bool SaveBeforeReplacing(QVDoc r) {
  if (!QVDocIsDirty(r)) return true;
  const QSInt16 answer = QVDocAskToSave(r, 0);
  if (answer == 3) return false;
  if (answer != 1) return true;
  using SaveProc = QSBool(QSCALL *)(QVDoc);
  const bool noFile = (PDDocGetFlags(r->pdDoc) & PDDocRequiresFullSave) != 0;
  SaveProc save = QVViewerLayerSlot<SaveProc>(noFile ? 243 : 210);
  if (!save) return false;
  QSBool saved = 0;
  const QSErrorCode err = QSTry([&] { saved = save(r); });
  if (err) {
    // The document keeps its changes and its window: nothing is replaced.
    QVDocReportError(r, err, QV_ERR_CONTEXT_NONE);
    return false;
  }
  return saved != 0;
}

void FullScreenDecision(QVDoc d, PDDoc pdDoc, const QVDocOpenParams *params) {
  QSBool docFullScreen = 0;
  QVTryOptional([&] { docFullScreen = PDDocGetFullScreen(pdDoc); });
  const bool allow = !(QVDOC_HAS(params, visible) && params->visibilityGiven && !params->visible);
  gOpen.beingOpened = d;
  auto clear = QSScopeExit([] { gOpen.beingOpened = nullptr; });
  if (!gOpen.navigating && !QVAppIsFullScreenNow() && d->defaultKind && docFullScreen && !d->ignoreViewerPrefs &&
      allow) {
    using Begin = void(QSCALL *)(const QVColor *);
    if (Begin begin = QVViewerLayerSlot<Begin>(33)) begin(nullptr);
  }
}

// A document whose finishing steps raised goes again, windows and all; its
// model document stays the opener's, which releases it.
void FinishOrAbandon(QVDoc doc) {
  const QSErrorCode err = QSTry([&] { QVDocFinishOpen(doc, nullptr, !gOpen.navigating); });
  if (!err) return;
  PDDoc pdDoc = doc->pdDoc;
  QSTryIgnore([&] { PDPageCacheFlushDoc(pdDoc); });
  QVDocDestroyKeepingPDDoc(doc);
  QSRaiseNoReturn(err);
}

}  // namespace

QSInt16 &QVDocFinishDepth(void) { return gOpen.finishDepth; }
QSBool QVDocHistoryNavigating(void) { return gOpen.navigating; }
QVDoc QVDocBeingOpened(void) { return gOpen.beingOpened; }
const QVDocOpenParams *QVDocGetOpenParams(void) { return gOpen.current; }
void QVDocSetOpenAuthProc(PDAuthProc proc) { gOpen.auth = proc; }

const QVDocOpenParams *QVDocGetOwnOpenParams(QVDoc doc) { return doc && doc->params.size ? &doc->params : nullptr; }
void *QVDocGetInitialWindow(QVDoc doc) { return doc ? doc->initialWindow : nullptr; }
const char *QVDocGetTypeName(QVDoc doc) { return doc && doc->type && doc->type->name ? doc->type->name : "Unknown"; }
QSBool QVDocHasTempTitle(QVDoc doc) { return doc && doc->hasTempTitle; }

PDDoc QSCALL QVDocGetPDDoc(QVDoc doc) { return doc ? doc->pdDoc : nullptr; }
QVPageView QSCALL QVDocGetPageView(QVDoc doc) { return doc ? doc->pageView : nullptr; }
QVWindow QSCALL QVDocGetWindow(QVDoc doc) { return doc && !doc->windows.empty() ? doc->windows.front() : nullptr; }

QSBool QSCALL QVDocIsExternal(QVDoc doc) {
  return doc && doc->type && doc->type->name && std::strcmp(doc->type->name, "default") != 0;
}

void QSCALL QVAppGetVersion(QSInt16 *major, QSInt16 *minor) {
  if (major) *major = 3;
  if (minor) *minor = 0;
}

QVDoc QVDocNew(PDDoc pdDoc, const char *tempTitle, const QVDocOpenParams *params, const QVDocWindowType *type,
               void *window) {
  if (!type) QSRaiseNoReturn(QSErrFailed);
  if (!pdDoc || PDDocGetNumPages(pdDoc) <= 0) QSRaiseNoReturn(QSErrFailed);
  if (gOpen.finishDepth >= 2) QSRaiseNoReturn(QVErrBadValue);
  if (PDDocNeedsBeadArrays(pdDoc)) {
    // A repair the user did not ask for is no change of the document.
    const PDDocFlags flags = PDDocGetFlags(pdDoc);
    QVTryOptional([&] { PDDocBuildBeadArrays(pdDoc); });
    if (!(flags & PDDocNeedsSave)) PDDocClearFlags(pdDoc, PDDocNeedsSave);
  }
  QVDoc doc = new QVDocRec{};
  auto undo = QSOnRaise([&] {
    QVDocUnregisterSaveHooks(doc);
    delete doc->external;
    delete doc;
  });
  doc->opening = 1;
  doc->type = type;
  doc->defaultKind = type->name && std::strcmp(type->name, "default") == 0;
  doc->initialWindow = window;
  if (params) {
    const size_t n = params->size < sizeof(QVDocOpenParams) ? params->size : sizeof(QVDocOpenParams);
    std::memcpy(&doc->params, params, n);
    doc->params.size = (QSUns32)n;
  }
  doc->pdDoc = pdDoc;
  if (tempTitle) {
    doc->hasTempTitle = true;
    doc->tempTitle = tempTitle;
  }
  doc->ignoreViewerPrefs = QVSysIsCtrlKeyDown() && QVSysIsShiftKeyDown();
  QVDocRegisterSaveHooks(doc);
  QVAppAddDoc(doc);
  undo.Dismiss();
  return doc;
}

QVDoc QVDocOpenWithParams(PDDoc pdDoc, const char *tempTitle, const QVDocOpenParams *params, void *window) {
  RefuseWhilePrinting();
  MakeRoom(params);
  QVDoc doc = QVDocNew(pdDoc, tempTitle, params, LookUpType(params), window);
  const QSErrorCode err = QSTry([&] {
    if (auto make = QV_PLAT_ENTRY(doc->type, QVDocWindowType, MakeViews)) make(doc);
  });
  if (err) {
    // The page view may have been made before the failure.
    QSTryIgnore([&] {
      for (QVWindow w : std::vector<QVWindow>(doc->windows)) {
        QVWindowSetOwnerData(w, nullptr);
        if (QVView root = QVWindowGetRootView(w)) QVViewBroadcastAttribute(root, QVViewAttrDoc, 0);
      }
    });
    FreeRecord(doc);
    QSRaiseNoReturn(err);
  }
  FinishOrAbandon(doc);
  return doc;
}

QVDoc QSCALL QVDocOpenFromPDDocWithParams(PDDoc pdDoc, const char *tempTitle, QVDocOpenParams *params) {
  RefuseWhilePrinting();
  MakeRoom(params);
  QVDoc r = ReplaceTarget(params);
  const QVDocWindowType *type = nullptr;
  if (!r) {
    type = LookUpType(params);
    if (!type) return nullptr;
  } else {
    if (!SaveBeforeReplacing(r)) return nullptr;
    EndAnnotHoverAndSelection(r);
    QSNotifyQVDocBeforeClose(r);
  }
  char *made = nullptr;
  if (gOpen.makeTitle && !tempTitle) {
    made = QVDocNewTitle(pdDoc, nullptr);
    tempTitle = made;
  }
  auto freeTitle = QSScopeExit([&] { QSMemFree(made); });
  QSNotifyQVDocBeforeOpenDoc(pdDoc);
  QVDoc doc = nullptr;
  const QSErrorCode err = QSTry([&] {
    if (!r) {
      if (auto open = QV_PLAT_ENTRY(type, QVDocWindowType, OpenDocument)) doc = open(pdDoc, tempTitle, params);
    } else {
      // The replaced document's window kind; a copy, so that a short record
      // of the caller's is never written past its end.
      QVDocOpenParams p{};
      if (params) std::memcpy(&p, params, params->size < sizeof p ? params->size : sizeof p);
      p.size = sizeof p;
      p.typeGiven = r->params.size > offsetof(QVDocOpenParams, typeGiven) ? r->params.typeGiven : 0;
      p.typeName = QVDOC_HAS(&r->params, typeName) ? r->params.typeName : nullptr;
      p.window = QVDOC_HAS(&r->params, window) ? r->params.window : nullptr;
      p.frameGiven = p.visibilityGiven = p.viewClassGiven = 0;
      p.replace = 0;
      p.replaceDoc = nullptr;
      QVDoc fresh = QVDocNew(pdDoc, tempTitle, &p, r->type, r->initialWindow);
      const QSErrorCode moveErr = QSTry([&] {
        if (auto move = QV_PLAT_ENTRY(r->type, QVDocWindowType, MoveToWindow)) move(fresh, r);
      });
      if (moveErr) {
        FreeRecord(fresh);
        QSRaiseNoReturn(moveErr);
      }
      // The replaced document goes whatever the finishing steps do: its
      // window is the new document's now.
      auto dropReplaced = QSScopeExit([&] { QVDocDestroy(r, 0); });
      FinishOrAbandon(fresh);
      doc = fresh;
    }
  });
  if (doc) {
    // The document is open and holds the model document: what fails now
    // is told for it, not raised to an opener that would release it.
    const QSErrorCode late = QSTry([&] { FullScreenDecision(doc, pdDoc, params); });
    if (r) doc->replacedInPlace = 1;
    if (late) QVDocReportError(doc, late, QV_ERR_CONTEXT_OPEN);
  }
  QSNotifyQVDocAfterOpen(doc, err);
  if (err) QSRaiseNoReturn(err);
  return doc;
}

QVDoc QSCALL QVDocOpenFromPDDoc(PDDoc pdDoc, const char *tempTitle) {
  return QVDocOpenFromPDDocWithParams(pdDoc, tempTitle, nullptr);
}

QVDoc QVDocOpenFromFileSys(QSPathName path, QSFileSys fileSys, const char *tempTitle, QVDocOpenParams *params) {
  RefuseWhilePrinting();
  PDDoc pdDoc = nullptr;
  QSErrorCode err;
  {
    CurrentParams current(params);
    err = QSTry([&] { pdDoc = PDDocOpen(path, fileSys, gOpen.auth, 0); });
    if (IsRepairError(err)) {
      auto notice = QV_PLAT_ENTRY(Sys(), QVSysProcs, OpenModelessAlert);
      if (notice) QVTryOptional([&] { notice(0); });
      err = QSTry([&] { pdDoc = PDDocOpen(path, fileSys, gOpen.auth, 1); });
      if (auto close = QV_PLAT_ENTRY(Sys(), QVSysProcs, CloseModelessAlert)) QSTryIgnore([&] { close(); });
    }
  }
  if (!err)
    if (QVDoc open = QVAppFindDocByPDDoc(pdDoc)) {
      if (QVWindow w = QVDocGetWindow(open)) QSTryIgnore([&] { QVWindowBringToFront(w); });
      PDDocClose(pdDoc);
      return open;
    }
  QSNotifyQVDocBeforeOpenFile(path, fileSys);
  if (err) QSRaiseNoReturn(err);
  gOpen.makeTitle = false;
  QVDoc doc = nullptr;
  err = QSTry([&] { doc = QVDocOpenFromPDDocWithParams(pdDoc, tempTitle, params); });
  gOpen.makeTitle = true;
  if (err || !doc) PDDocClose(pdDoc);
  if (err) QSRaiseNoReturn(err);
  return doc;
}

QVDoc QSCALL QVDocOpenFromFileWithParams(QSPathName path, QSFileSys fileSys, const char *tempTitle,
                                         const QVDocOpenParams *params) {
  QVDoc doc = nullptr;
  const QSErrorCode err =
      QSTry([&] { doc = QVDocOpenFromFileSys(path, fileSys, tempTitle, const_cast<QVDocOpenParams *>(params)); });
  if (err && !IsNotYet(err) && !IsNotAuthorized(err)) {
    CurrentParams current(params);
    QVAlertForErrorCode(QV_ERR_CONTEXT_OPEN, err);
  }
  return err ? nullptr : doc;
}

QVDoc QVDocOpenFromFileSysViaTable(QSPathName path, QSFileSys fileSys, const char *tempTitle,
                                   const QVDocOpenParams *params) {
  return QVViewerSlot<QVDocOpenFromFileWithParamsSEL>()(path, fileSys, tempTitle, params);
}

QVDoc QSCALL QVDocOpenFromFile(QSPathName path, QSFileSys fileSys, const char *tempTitle) {
  return QVDocOpenFromFileSysViaTable(path, fileSys, tempTitle, nullptr);
}

QVDoc QSCALL QVDocOpenFromFileObjWithParams(QSFile file, const char *tempTitle, QVDocOpenParams *params) {
  RefuseWhilePrinting();
  PDDoc pdDoc = nullptr;
  {
    CurrentParams current(params);
    QSErrorCode err = QSTry([&] { pdDoc = PDDocOpenFromFile(file, gOpen.auth, 0); });
    if (IsRepairError(err)) err = QSTry([&] { pdDoc = PDDocOpenFromFile(file, gOpen.auth, 1); });
    if (err) QSRaiseNoReturn(err);
  }
  QVDoc doc = nullptr;
  const QSErrorCode err = QSTry([&] { doc = QVDocOpenFromPDDocWithParams(pdDoc, tempTitle, params); });
  if (err || !doc) PDDocClose(pdDoc);
  if (err) QSRaiseNoReturn(err);
  return doc;
}

// The view history opens a closed file again, in a document's window when
// asked; an open document of the file comes back as it is.
QVDoc QVDocReopenForHistory(QSPathName path, QSFileSys fileSys, const char *title, QVDoc inWindowOf) {
  QVDocOpenParams params{};
  params.size = sizeof params;
  if (inWindowOf) {
    params.replace = 1;
    params.replaceDoc = inWindowOf;
  }
  const bool old = gOpen.navigating;
  gOpen.navigating = true;
  auto restore = QSScopeExit([&] { gOpen.navigating = old; });
  return QVDocOpenFromFileSys(path, fileSys, title, &params);
}

void QVDocOpenResetState(void) { gOpen = OpenState{}; }
