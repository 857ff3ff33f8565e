// Performing actions and their Next chains through the action handlers.
#include "qv_app.h"

#include <unordered_set>
#include <vector>

#include "app_priv.h"
#include "pd_action.h"
#include "qs_atom.h"
#include "qs_filesys.h"
#include "qs_notify.h"
#include "qv_alert.h"
#include "qv_prefs.h"
#include "qv_shell.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_toolbar.h"
#include "qv_try.h"

namespace {

constexpr QSInt32 kStrNoActionHandler = QV_STR_NO_ACTION_HANDLER;  // no handler for the type (with it)

QSBool gOpenInPlaceAllowed = 1;
QVActionConfirmProc gConfirm;
void *gConfirmData;

// One run of a chain.
struct Run {
  QVDoc doc;
  QVPollProc cancel;
  void *cancelData;
  QSErrorCode error;
  bool stop;
};

void QSCALL StopWhenClosed(void *doc, void *clientData) {
  auto *run = static_cast<Run *>(clientData);
  if (doc == run->doc) run->stop = true;
}

bool IsDict(LymObj o) { return LymObjGetType(o) == LymTypeDict; }

// Whether the action reaches outside the document and needs the user's
// consent here: any action other than a Launch that names a file (a
// go-to or article in another file, local or not, or one that sends data
// out). A Launch is asked about once, by the shell's launch procedure.
bool ReachesOutside(LymObj action, QSAtom type) {
  if (type == (QSAtom)QSAtom_Launch) return false;
  return IsDict(action) && LymDictHasKey(action, (QSAtom)QSAtom_F);
}

// Performs one action between the before and after notifications.
void PerformOne(QVDoc doc, LymObj action) {
  QSNotifyQVDocBeforePerformAction(doc, action.head, action.id);
  QSErrorCode error = QSTry([&] {
    QSAtom type = (QSAtom)-1;
    if (!IsDict(action))
      type = (QSAtom)PDActionGoTo;
    else if (LymObjGetType(LymDictGetValue(action, (QSAtom)QSAtom_S)) == LymTypeName)
      type = LymNameGetAtom(LymDictGetValue(action, (QSAtom)QSAtom_S));
    if (type == (QSAtom)-1) return;
    QVActionHandler handler = QVAppGetActionHandlerByType(type);
    if (!handler) {
      QVDoc owner = QVAlertSetAlertDoc(doc);
      QVAlertWithAtom(kStrNoActionHandler, type);
      QVAlertSetAlertDoc(owner);
      return;
    }
    if (ReachesOutside(action, type)) {
      QSBool allowed = 0;
      if (gConfirm) QSBoundaryIgnore([&] { allowed = gConfirm(doc, action, type, gConfirmData); });
      if (!allowed) return;
    }
    QVActionHandlerProcs procs = QVActionHandlerGetProcs(handler);
    if (procs->Perform) procs->Perform(QVActionHandlerGetClientData(handler), action, doc);
  });
  QSNotifyQVDocAfterPerformAction(doc, action.head, action.id, error);
  QSRaiseIfError(error);
}

// Visits the action, then its Next (a dictionary, or an array whose
// elements are walked in order), depth first. Each stored dictionary and
// array is visited once, so a chain that leads back ends; the pending list
// replaces recursion, so a long chain cannot exhaust the stack.
template <class Step>
void WalkChain(LymObj first, Step step) {
  std::unordered_set<QSUns32> seen;
  std::vector<LymObj> pending{first};
  while (!pending.empty()) {
    LymObj o = pending.back();
    pending.pop_back();
    LymObjType t = LymObjGetType(o);
    if (t != LymTypeDict && t != LymTypeArray) continue;
    if (!seen.insert(o.id).second) continue;
    if (t == LymTypeArray) {
      for (QSInt32 i = LymArrayGetLength(o); i-- > 0;) pending.push_back(LymArrayGetElem(o, i));
      continue;
    }
    if (!step(o)) QSRaiseNoReturn(PDErrBadDest);
    LymObj next = LymDictGetValue(o, (QSAtom)QSAtom_Next);
    if (LymObjGetType(next) == LymTypeDict || LymObjGetType(next) == LymTypeArray) pending.push_back(next);
  }
}

}  // namespace

void QSCALL QVDocPerformAction(QVDoc doc, LymObj object) {
  LymObj action = PDActionFromLymObjOrNull(object);
  QSErrorCode kept = 0;
  LymObjType type = LymObjGetType(action);
  if (type == LymTypeArray) {
    kept = QSTry([&] { PerformOne(doc, action); });
  } else if (type != LymTypeNull) {
    Run run{doc, nullptr, nullptr, 0, false};
    run.cancel = QVAppGetCancelProc(&run.cancelData);
    QSNotifierRegister(QSNotifQVDocAfterClose, nullptr, (void *)StopWhenClosed, &run);
    auto unregister =
        QSScopeExit([&] { QSNotifierUnregister(QSNotifQVDocAfterClose, nullptr, (void *)StopWhenClosed, &run); });
    if (LymObjGetType(action) != LymTypeDict) {
      run.error = QSTry([&] { PerformOne(doc, action); });
    } else {
      QVTryOptional([&] {
        WalkChain(action, [&](LymObj one) {
          QSErrorCode error = QSTry([&] { PerformOne(doc, one); });
          if (error && !run.error) run.error = error;
          if (run.error || run.stop) return false;
          QSBool cancelled = 0;
          if (run.cancel) QSBoundaryIgnore([&] { cancelled = run.cancel(run.cancelData); });
          return !cancelled;
        });
      });
    }
    kept = run.error;
  }
  QVToolBarUpdateButtonStates();
  QSRaiseIfError(kept);
}

QSBool QVActionOpensInPlace(LymObj action) {
  if (!gOpenInPlaceAllowed) return 0;
  QSBool inPlace = QVAppGetPreference(qvpOpenInPlace) != 0;
  QVTryOptional([&] {
    if (!IsDict(action)) return;
    LymObj newWindow = LymDictGetValue(action, (QSAtom)QSAtom_NewWindow);
    if (LymObjGetType(newWindow) == LymTypeBoolean) inPlace = !LymBooleanGetValue(newWindow);
  });
  if (QVSysIsCtrlKeyDown()) inPlace = !inPlace;
  return inPlace;
}

void QVAppSetActionsOpenInPlace(QSBool allowed) { gOpenInPlaceAllowed = allowed; }

QVDoc QSCALL QVOpenDocForAction(QSPathName path, QSFileSys fileSys, void *, QVDoc source, LymObj action) {
  QVDocOpenParams params{};
  params.size = sizeof params;
  if (source && QVActionOpensInPlace(action)) {
    params.replace = 1;
    params.replaceDoc = source;
  }
  // The open through the table reports its own errors (cancels silently).
  return QVDocOpenFromFileSysViaTable(path, fileSys, nullptr, &params);
}

void QVAppSetActionConfirmProc(QVActionConfirmProc proc, void *clientData) {
  gConfirm = proc;
  gConfirmData = clientData;
}

void QVActionResetState(void) {
  gOpenInPlaceAllowed = 1;
  gConfirm = nullptr;
  gConfirmData = nullptr;
}
