// Saving viewer documents: to their own file (an update appended, or the
// whole file written anew when it was repaired), Save As (optionally
// linearized), a copy for documents shown in another program's window; the
// save hooks that keep the views across a save that rewrites the file; the
// dead flag and the client name.
#include <algorithm>
#include <cstring>
#include <string>

#include "app_priv.h"
#include "doc_priv.h"
#include "qv_selection.h"
#include "pd_save.h"
#include "pd_security.h"
#include "qs_error.h"
#include "qs_ext.h"
#include "qs_filesys.h"
#include "qs_notify.h"
#include "qs_text.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_shell.h"
#include "qv_startup.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_toolbar.h"
#include "qv_try.h"
#include "qv_view.h"
#include "qv_window.h"

namespace {

// Turns save requests into parameter records for the PD layer and answers whether the file was
// written. QVDocDoSave and QVDocDoSaveAs settle target, flags, monitor and cancel procedure, then
// hand over to QVDocSaveIncremental or QVDocSaveWithFlags, which make the call and report errors.
// While the model saves, WillSave and DidSave run as notifications and pass state to each other
// through fields of the document, so both must be registered with the same document and removed
// before it is freed. A failed reload makes DidSave close the document, after which its pointer
// must not be used.
constexpr QSInt32 kWaitCursor = 1112;

using SaveProc = QSBool(QSCALL *)(QVDoc);

// The slot's procedure now, or the built-in one while the table or the
// slot is empty.
SaveProc SaveSlot(QSInt32 selector, SaveProc builtIn) {
  SaveProc proc = QVViewerLayerSlot<SaveProc>(selector);
  return proc ? proc : builtIn;
}

void ClearSelection(QVDoc d) {
  if (auto clear = QVAppGetDocProcs()->clearSelection) QVTryOptional([&] { clear(d); });
}

// The data handed back belongs to the monitor returned: what the getter puts in pv, null if it
// leaves pv alone. Without a getter the monitor is null and the data is the document's page view.
PDProgressMonitor Monitor(QVDoc d, void **data) {
  *data = d ? d->pageView : nullptr;
  if (auto get = QVAppGetDocProcs()->getProgressMonitor) {
    QVPageView pv = nullptr;
    PDProgressMonitor m = get(d, &pv);
    *data = pv;
    return m;
  }
  return nullptr;
}

// Two gates: the document must not have been opened with noChanges, and one of the two permissions
// is enough. A document that allows notes but no other editing passes.
bool MayChange(QVDoc d) {
  const QVDocOpenParams *p = QVDocGetOwnOpenParams(d);
  if (QVDOC_HAS(p, noChanges) && p->noChanges) return false;
  return (PDDocGetPermissions(d->pdDoc) & (PDPermEdit | PDPermEditNotes)) != 0;
}

void ResetSecurity(QVDoc d) {
  QVTryOptional([&] { PDDocResetNewSecurity(d->pdDoc); });
}

// Wait cursor for the length of a scope, the arrow after it.
struct WaitCursor {
  WaitCursor() { QVSysSetCursorByKind(kWaitCursor, 0); }
  ~WaitCursor() { QVSysSetCursorByKind(0, 0); }
  // A copy would run the destructor twice and bring the arrow back while the save still runs.
  WaitCursor(const WaitCursor &) = delete;
  WaitCursor &operator=(const WaitCursor &) = delete;
};

// A path chosen with the save-file dialog (kind 5: the save-as variant),
// or none when cancelled.
QSPathName AskForPath(QVDoc d, QSInt32 titleString, const char *proposed) {
  // The caller owns the returned path and must release it with QSFileSysReleasePath.
  char title[256] = "";
  QVSysLoadString(titleString, title, sizeof title);
  QVFileDialogRequest request{};
  request.title = title;
  request.kind = 5;
  request.proposedName = proposed;
  request.doc = d;
  if (QVDialogSaveFile(&request) != 0) {
    // The dialog can leave a path in the request even when it reports no choice, so it is released
    // here.
    if (request.chosenPath) QSFileSysReleasePath(nullptr, request.chosenPath);
    return nullptr;
  }
  return request.chosenPath;
}

std::string ModelFileName(QVDoc d) {
  char name[260] = "";
  QVTryOptional([&] { PDDocGetFileName(d->pdDoc, name, sizeof name); });
  // Ends the string even if the model filled all 260 bytes.
  name[sizeof name - 1] = 0;
  return name;
}

// Keeps a hook from acting on a notification about another PDDoc. Two null pointers do not count
// as a match.
QSBool IsOwn(QVDoc d, void *pdDoc) { return d && d->pdDoc && d->pdDoc == pdDoc; }

void QSCALL WillSave(void *pdDoc, void *params, void *clientData) {
  auto d = static_cast<QVDoc>(clientData);
  if (!IsOwn(d, pdDoc)) return;
  auto *p = static_cast<const PDSaveParamsRec *>(params);
  const bool copy = p && (p->flags & PDSaveCopy);
  // Decided before the save because DidSave receives no save flags. The temporary title goes when
  // a document that required a full save gets one, but stays when the save is a copy.
  d->dropTempTitle = d->hasTempTitle && (PDDocGetFlags(d->pdDoc) & PDDocRequiresFullSave) && !copy;
  // Both bits are needed: a plain PDSaveFull leaves the views attached, and so does a save without
  // parameters.
  if (!p || !(p->flags & PDSaveLinearized) || !(p->flags & PDSaveFull)) return;
  // The whole file is written anew and read again: the views let go of the
  // document's pages until it is back.
  ClearSelection(d);
  d->viewsDetachedForSave = 1;
  // The state is read while the views still hold the document; after the broadcast of 0 below
  // there would be nothing to read. Clearing the record first keeps values of an earlier save out
  // of it.
  d->savedViewState = QVViewState{};
  QVDocGetViewState(d, &d->savedViewState);
  d->wasFront = QVAppGetFrontDoc() == d;
  if (d->wasFront) QVAppSetFrontDoc(nullptr);
  if (QVWindow w = QVDocGetWindow(d))
    if (QVView root = QVWindowGetRootView(w)) QVViewBroadcastAttribute(root, QVViewAttrDoc, 0);
}

void QSCALL DidSave(void *pdDoc, QSErrorCode error, void *clientData) {
  auto d = static_cast<QVDoc>(clientData);
  if (!IsOwn(d, pdDoc)) return;
  if (d->viewsDetachedForSave) {
    d->viewsDetachedForSave = 0;
    // The pages cannot come back, so the document is closed without a question. The built-in close
    // frees d, hence the return before another field is touched.
    if (error == PDErrReloadFailed) {
      (void)QVDocCloseViaTable(d, 1);
      return;
    }
    // Drawing is held so that reattaching, scrolling and the change of front document show as one
    // step. It must be paired with the resume below.
    QVSuspendDrawing();
    // Undoes WillSave in order: the views need the document before a view state can be applied to
    // it.
    QVTryOptional([&] {
      if (QVWindow w = QVDocGetWindow(d))
        if (QVView root = QVWindowGetRootView(w)) QVViewBroadcastAttribute(root, QVViewAttrDoc, (QVAttrValue)d);
      QVDocSetViewState(d, &d->savedViewState);
      if (d->wasFront) QVAppSetFrontDoc(d);
    });
    QVResumeDrawing(d);
  }
  // A failed save keeps the temporary title, since the document still has no better name.
  if (!error && d->dropTempTitle) {
    d->hasTempTitle = false;
    d->tempTitle.clear();
  }
  d->dropTempTitle = false;
  // Runs after success and failure alike, and after the temporary title is cleared, so the title
  // is built from the current name.
  QVTryOptional([&] { QVDocRetitle(d); });
}

}  // namespace

// The extension is added, not exchanged: "report.doc" becomes "report.doc.pdf", "A.PDF" stays as
// it is, and null or empty gives ".pdf".
void QVDocProposeSaveName(const char *name, char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return;
  std::string s = name ? name : "";
  if (s.size() > 256) s.resize(256);
  const size_t dot = s.rfind('.');
  // The last dot must be followed by exactly three characters. Or-ing 0x20 folds upper case to
  // lower, as 'P' 0x50 to 'p' 0x70.
  const bool isPdf = dot != std::string::npos && s.size() - dot == 4 && (s[dot + 1] | 0x20) == 'p' &&
                     (s[dot + 2] | 0x20) == 'd' && (s[dot + 3] | 0x20) == 'f';
  if (!isPdf) {
    // 252 plus the four of ".pdf" keeps within 256, which fits the 260-byte buffer of
    // QVDocDoSaveAs. A 300-character name ending in ".pdf" loses that ending in the first cut and
    // gets it back here.
    if (s.size() > 252) s.resize(252);
    s += ".pdf";
  }
  QSStrLCopy(buffer, s.c_str(), size);
}

void QVDocRegisterSaveHooks(QVDoc d) {
  QSNotifierRegister(QSNotifPDDocBeforeSaveEx, QSExtGetHost(), (void *)&WillSave, d);
  // If the second registration raises, the first is taken back, so no single hook remains with d
  // as its client data.
  auto undo = QSOnRaise([&] { QVDocUnregisterSaveHooks(d); });
  QSNotifierRegister(QSNotifPDDocAfterSave, QSExtGetHost(), (void *)&DidSave, d);
  undo.Dismiss();
}

// Each removal is guarded by itself, so a failure of the first does not skip the second.
// QVDocDestroy calls this before freeing the document, as the notifier would otherwise keep a
// dangling pointer.
void QVDocUnregisterSaveHooks(QVDoc d) {
  QSTryIgnore([&] { QSNotifierUnregister(QSNotifPDDocBeforeSaveEx, QSExtGetHost(), (void *)&WillSave, d); });
  QSTryIgnore([&] { QSNotifierUnregister(QSNotifPDDocAfterSave, QSExtGetHost(), (void *)&DidSave, d); });
}

// Goes through the table, so a replaced Save or Save As is used; calling QVDocDoSave directly
// passes it by.
QSBool QVDocSaveViaTable(QVDoc d) { return SaveSlot(QVDocDoSaveSEL, QVDocDoSave)(d); }
QSBool QVDocSaveAsViaTable(QVDoc d) { return SaveSlot(QVDocDoSaveAsSEL, QVDocDoSaveAs)(d); }

QSBool QSCALL QVDocDoSave(QVDoc d) {
  if (!d || !d->pdDoc) return 0;
  void *pollData = nullptr;
  QVPollProc poll = QVAppGetSaveCancelProc(&pollData);
  // For a linearized file the user is asked first, unless the preference turns such questions off.
  // A refusal ends here, before the selection or the file is touched.
  if ((PDDocGetFlags(d->pdDoc) & PDDocFileLinearized) && !QVAppGetPreference(qvpSkipDeleteWarnings) &&
      !QVDocAlertById(d, 208))
    return 0;
  WaitCursor wait;
  void *monitorData = nullptr;
  PDProgressMonitor monitor = Monitor(d, &monitorData);
  // The append path gets no cancel procedure; poll serves the whole write below.
  if (!(PDDocGetFlags(d->pdDoc) & PDDocWasRepaired)) return QVDocSaveIncremental(d, monitor, monitorData);
  // A repaired file is written whole; the model writes beside the file
  // and replaces it only after a complete write.
  QSFile file = PDDocGetFile(d->pdDoc);
  if (!file) return 0;
  QSFileSys fs = QSFileGetFileSys(file);
  QSPathName path = QSFileGetPath(file);
  const QSBool saved = QVDocSaveWithFlags(d, PDSaveFull, path, fs, monitor, monitorData, poll, pollData);
  // This path came from the file's own file system and goes back to it, unlike dialog paths, which
  // are released with a null file system.
  if (path) QSFileSysReleasePath(fs, path);
  return saved;
}

// Returns 0 without an alert when the document may not be changed; errors from the save itself are
// reported.
QSBool QVDocSaveIncremental(QVDoc d, PDProgressMonitor monitor, void *monitorData) {
  if (!d || !d->pdDoc || !MayChange(d)) return 0;
  ClearSelection(d);
  if (!QVAppGetPreference(qvpSkipDeleteWarnings)) {
    QSInt32 sections = 0;
    QVTryOptional([&] { sections = PDDocGetXrefSectionCount(d->pdDoc); });
    // Appended updates each add a cross-reference section, so the count shows how often the file
    // was extended. The note comes at 10, 20, 30 and so on, not at 9 or 11, and does not hold up
    // the save. If the count cannot be read it stays 0 and no note appears.
    if (sections > 9 && sections % 10 == 0) (void)QVDocAlertNoteById(d, 258);
  }
  const QSErrorCode err = QSTry([&] {
    QSFile file = PDDocGetFile(d->pdDoc);
    PDSaveParamsRec p{};
    p.size = sizeof p;
    // Without PDSaveFull the model appends; the path stays null because the target is the
    // document's own file.
    p.flags = 0;
    p.fileSys = file ? QSFileGetFileSys(file) : nullptr;
    p.monitor = monitor;
    p.monitorData = monitorData;
    PDDocCallSaveWithParams(d->pdDoc, &p);
  });
  if (!err) return 1;
  QVDocReportError(d, err,
                   err == PDErrAdoptFailed || err == PDErrSaveCancelled ? QV_ERR_CONTEXT_ALONE : QV_ERR_CONTEXT_SAVE);
  return 0;
}

QSBool QVDocSaveWithFlags(QVDoc d, QSUns32 flags, QSPathName path, QSFileSys fileSys, PDProgressMonitor monitor,
                          void *monitorData, QVPollProc poll, void *pollData) {
  if (!d || !d->pdDoc) return 0;
  const QSUns32 callerFlags = flags;
  flags |= PDSaveCollectGarbage;
  ClearSelection(d);
  const QSErrorCode err = QSTry([&] {
    PDSaveParamsRec p{};
    p.size = sizeof p;
    p.flags = flags;
    p.path = path;
    p.fileSys = fileSys;
    p.monitor = monitor;
    p.monitorData = monitorData;
    // The cast relies on both procedure types having the same signature and calling convention.
    // The compiler will not notice if one of them changes.
    p.cancelProc = reinterpret_cast<LymCancelProc>(poll);
    p.cancelData = pollData;
    PDDocCallSaveWithParams(d->pdDoc, &p);
  });
  if (!err) {
    // After a copy the document stays on its old file, so security settings meant for the new one
    // are dropped. A save the document moves to keeps them.
    if (callerFlags & PDSaveCopy) ResetSecurity(d);
    return 1;
  }
  if (err == PDErrReloadFailed) {
    // The document is gone by now (closed by the save hook): no owner.
    (void)QVAlertForErrorCode(QV_ERR_CONTEXT_ALONE, err);
  } else if (err == PDErrAdoptFailed) {
    QVDocReportError(d, err, QV_ERR_CONTEXT_ALONE);
  } else {
    // Covers cancelling too: the pending security is dropped before the alert.
    ResetSecurity(d);
    QVDocReportError(d, err, err == PDErrSaveCancelled ? QV_ERR_CONTEXT_ALONE : QV_ERR_CONTEXT_SAVE);
  }
  return 0;
}

QSBool QSCALL QVDocDoSaveAs(QVDoc d) {
  if (!d || !d->pdDoc) return 0;
  // An external document stays tied to its own file, so it gets a copy instead.
  if (QVDocIsExternal(d)) return QVDocSaveCopyAs(d);
  ClearSelection(d);
  char proposed[260] = "";
  // A temporary title wins over the file name. The string made by ModelFileName lives until this
  // call returns, so its c_str() holds long enough.
  QVDocProposeSaveName(d->hasTempTitle ? d->tempTitle.c_str() : ModelFileName(d).c_str(), proposed, sizeof proposed);
  QSPathName path = AskForPath(d, 284, proposed);
  if (!path) {
    ResetSecurity(d);
    QVAppRecheckActiveTool();
    return 0;
  }
  void *pollData = nullptr;
  QVPollProc poll = QVAppGetSaveCancelProc(&pollData);
  const QSUns32 flags = QVAppGetPreference(qvpSaveAsLinearized) ? PDSaveFull | PDSaveLinearized : PDSaveFull;
  QSBool saved = 0;
  {
    // The scope ends before the path is released and the tool rechecked, so the arrow is back by
    // then.
    WaitCursor wait;
    void *monitorData = nullptr;
    PDProgressMonitor monitor = Monitor(d, &monitorData);
    QSFileSys fs = QSGetDefaultFileSys();
    // Unsaved changes and linearizing take two passes: first PDSaveFull alone, then PDSaveFull
    // with PDSaveLinearized to the same path. WillSave detaches the views in the second pass only.
    // If the first fails the second is skipped, and the result is that of the last pass run.
    if ((PDDocGetFlags(d->pdDoc) & PDDocNeedsSave) && (flags & PDSaveLinearized)) {
      saved = QVDocSaveWithFlags(d, flags & ~(QSUns32)PDSaveLinearized, path, fs, monitor, monitorData, poll, pollData);
      // The document reads the new file now: the linearized save goes over
      // it, through a temporary file.
      if (saved && !d->dead) saved = QVDocSaveWithFlags(d, flags, path, fs, monitor, monitorData, poll, pollData);
    } else {
      saved = QVDocSaveWithFlags(d, flags, path, fs, monitor, monitorData, poll, pollData);
    }
  }
  QSFileSysReleasePath(nullptr, path);
  QVAppRecheckActiveTool();
  return saved;
}

// The linearize preference is not consulted here: the flags are fixed to a full copy.
QSBool QVDocSaveCopyAs(QVDoc d) {
  if (!d || !d->pdDoc) return 0;
  QSBool saved = 0;
  QSPathName path = AskForPath(d, 283, ModelFileName(d).c_str());
  if (path) {
    void *pollData = nullptr;
    QVPollProc poll = QVAppGetSaveCancelProc(&pollData);
    WaitCursor wait;
    void *monitorData = nullptr;
    PDProgressMonitor monitor = Monitor(d, &monitorData);
    saved = QVDocSaveWithFlags(d, PDSaveFull | PDSaveCopy, path, QSGetDefaultFileSys(), monitor, monitorData, poll,
                               pollData);
    QSFileSysReleasePath(nullptr, path);
  }
  // Also reached when the dialog was cancelled, where no save has reset the security.
  ResetSecurity(d);
  return saved;
}

QSBool QVDocIsDead(QVDoc d) { return d && d->dead; }

// The toolbar follows either value, but the notification goes out only when the flag is set.
// QVDocDestroy writes the field directly and so sends none.
void QSCALL QVDocSetDead(QVDoc d, QSBool flag) {
  if (!d) return;
  d->dead = flag;
  QVToolBarUpdateButtonStates();
  if (flag) QSNotifyQVDocAfterFlagSet(d);
}

// Null is ignored, so a name once set can be replaced but not removed. An empty string counts as a
// name; hasClientName tells it from none.
void QSCALL QVDocSetClientName(QVDoc d, const char *text) {
  if (!d || !text || (d->hasClientName && d->clientName == text)) return;
  d->clientName = text;
  d->hasClientName = true;
}

// Returns the length copied without the terminator. With size 4, "Viewer" gives "Vie" and 3;
// without a name the buffer becomes an empty string.
QSInt32 QSCALL QVDocGetClientName(QVDoc d, char *buffer, QSInt32 size) {
  if (!d || !buffer || size <= 0) return 0;
  buffer[0] = 0;
  if (!d->hasClientName) return 0;
  const size_t n = std::min(d->clientName.size(), (size_t)size - 1);
  std::memcpy(buffer, d->clientName.data(), n);
  buffer[n] = 0;
  return (QSInt32)n;
}

// The casts to void pointer drop the types, so each function must match the signature its
// selector's callers expect. SaveSlot reads the two save entries set here.
void QVDocServeViewerSlots(void) {
  QVViewerTableSetEntry(QVDocGetViewModeSEL, (void *)&QVDocGetViewMode);
  QVViewerTableSetEntry(QVDocSetViewModeSEL, (void *)&QVDocSetViewMode);
  QVViewerTableSetEntry(QVDocGetSplitterPositionSEL, (void *)&QVDocGetSplitterPosition);
  QVViewerTableSetEntry(QVDocSetSplitterPositionSEL, (void *)&QVDocSetSplitterPosition);
  QVViewerTableSetEntry(QVDocDoSaveSEL, (void *)&QVDocDoSave);
  QVViewerTableSetEntry(QVDocGetClientNameSEL, (void *)&QVDocGetClientName);
  QVViewerTableSetEntry(QVDocSetClientNameSEL, (void *)&QVDocSetClientName);
  QVViewerTableSetEntry(QVDocSetDeadSEL, (void *)&QVDocSetDead);
  QVViewerTableSetEntry(QVDocDoSaveAsSEL, (void *)&QVDocDoSaveAs);
  QVViewerTableSetEntry(QVDocGetSelectionTypeSEL, (void *)&QVDocGetSelectionType);
  QVViewerTableSetEntry(QVDocGetSelectionSEL, (void *)&QVDocGetSelection);
  QVViewerTableSetEntry(QVDocSetSelectionSEL, (void *)&QVDocSetSelection);
  QVViewerTableSetEntry(QVDocDeleteSelectionSEL, (void *)&QVDocDeleteSelection);
  QVViewerTableSetEntry(QVDocClearSelectionSEL, (void *)&QVDocClearSelection);
  QVViewerTableSetEntry(QVDocCopySelectionSEL, (void *)&QVDocCopySelection);
  QVViewerTableSetEntry(QVDocEnumSelectionSEL, (void *)&QVDocEnumSelection);
  QVViewerTableSetEntry(QVDocDoSelectionPropertiesSEL, (void *)&QVDocDoSelectionProperties);
  QVViewerTableSetEntry(QVDocShowSelectionSEL, (void *)&QVDocShowSelection);
  QVViewerTableSetEntry(QVDocGetSelectionServerByTypeSEL, (void *)&QVDocGetSelectionServerByType);
  QVViewerTableSetEntry(QVDocRegisterSelectionServerSEL, (void *)&QVDocRegisterSelectionServer);
}
