// The host function table "Win" for plug-ins' modeless windows and dialog parents.
#include "shell_win_table.h"

#include "qs_error.h"
#include "qs_ext.h"

namespace {

// Builds the plug-ins' function table at the first request and hands out that same table
// afterwards. WinTableSetProcs has to run before that request, because the entries are taken from
// gProcs while the table is built and later changes do not reach it.
const WinTableProcs *gProcs = nullptr;
HFT gTable = nullptr;
HFTServer gServer = nullptr;

}  // namespace

void WinTableSetProcs(const WinTableProcs *procs) { gProcs = procs; }

HFT QSCALL WinTableProvide(HFTServer server, QSUns32 version, void *) {
  if (version > WIN_TABLE_VERSION) return nullptr;
  if (gTable) return gTable;
  HFT table = HFTNew(server, WIN_TABLE_SLOTS);
  // If filling the table raises, the half-built table is destroyed. gTable is set only after the
  // dismissal, so it never points to an unfinished one.
  auto undo = QSOnRaise([&] { HFTDestroy(table); });
  void *const procs[WIN_TABLE_SLOTS] = {
      gProcs ? gProcs->addModelessWindow : nullptr, gProcs ? gProcs->removeModelessWindow : nullptr,
      gProcs ? gProcs->enableIdleTimer : nullptr, gProcs ? gProcs->getDialogParent : nullptr,
      gProcs ? gProcs->getAppPalette : nullptr};
  for (QSInt32 slot = 1; slot <= WIN_TABLE_SLOTS; slot++) {
    void *proc = procs[slot - 1];
    // A slot the platform lacks stays empty (calling it raises).
    if (proc) HFTReplaceEntry(table, slot, QSExtCreateCallback(QSExtGetHost(), proc), 0);
  }
  undo.Dismiss();
  gTable = table;
  return table;
}

void QSCALL WinTableDestroy(HFTServer, void *) {
  HFT table = gTable;
  // Cleared so that a later request builds a new table.
  gTable = nullptr;
  HFTDestroy(table);
}

void WinTableRegister(void) {
  if (!gServer) gServer = HFTServerNew(WIN_TABLE_NAME, WinTableProvide, WinTableDestroy, nullptr);
}

HFTServer WinTableServer(void) { return gServer; }

// Forgets the table and server without destroying them, so WinTableRegister can create a server
// again.
void WinTableReset(void) {
  gTable = nullptr;
  gServer = nullptr;
}
