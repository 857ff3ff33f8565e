// The action and link handling the platform's edit dialogs call back.
#include "qv_edit_records.h"

namespace {
const QVEditDialogProcs *gEditProcs = nullptr;
}

void QVAppSetEditDialogProcs(const QVEditDialogProcs *procs) { gEditProcs = procs; }
const QVEditDialogProcs *QVAppGetEditDialogProcs(void) { return gEditProcs; }
