// The procedures of menu items and tool buttons.
#include "command_procs.h"

#include "doc_priv.h"
#include "qs_error.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_idle.h"
#include "qv_string_ids.h"

namespace {

constexpr QSInt32 kErrorAlertKind = QV_ERR_CONTEXT_ALONE;  // the error's text alone

// Runs a compute procedure with the idle nesting raised; a raise is false.
template <class Proc>
QSBool Ask(Proc proc, void *data) {
  QSBool answer = 0;
  QVAppAdjustIdleNesting(1);
  if (QSBoundary([&] { answer = proc(data) ? 1 : 0; })) answer = 0;
  QVAppAdjustIdleNesting(0);
  return answer;
}

}  // namespace

QSBool QVCommandProcs::IsEnabled() const {
  if (!enabled || QVAppCheckBusy(0)) return 1;
  return Ask(enabled, enabledData);
}

QSBool QVCommandProcs::IsMarked() const {
  if (!marked || QVAppCheckBusy(0)) return 0;
  return Ask(marked, markedData);
}

bool QVCommandProcs::Ready() const { return execute && !QVAppCheckBusy(1); }

void QVCommandProcs::Run() const {
  if (enabled && !QVAppCheckBusy(0) && !Ask(enabled, enabledData)) return;
  QVAppAdjustIdleNesting(1);
  QSErrorCode error = QSBoundary([&] { execute(executeData); });
  QVAppAdjustIdleNesting(0);
  if (!error) return;
  if (QVDoc doc = QVAppGetActiveDoc())
    QVDocReportError(doc, error, kErrorAlertKind);
  else
    QVAlertForErrorCode(kErrorAlertKind, error);
}
