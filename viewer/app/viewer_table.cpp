// The "QuilView" table the viewer publishes to plug-ins: one table for every
// version up to 0x20002, built on its first request from the slot list.
#include <cstddef>

#include "app_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_ext.h"
#include "qs_hft.h"
#include "pd_text_convert.h"
#include "qs_notify.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_appearance.h"
#include "qv_doc.h"
#include "qv_handlers.h"
#include "qv_history.h"
#include "qv_idle.h"
#include "qv_menu.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_pageview_track.h"
#include "qv_prefs.h"
#include "qv_shell.h"
#include "qv_startup.h"
#include "qv_sys.h"
#include "qv_tool.h"
#include "qv_toolbar.h"
#include "qv_view.h"
#include "qv_viewer_slots.h"
#include "qv_window.h"

// clang-format off
#define QV_VIEWER_ENTRY_Core(procedure) reinterpret_cast<HFTEntry>(&procedure)
// Yields null without naming the procedure's address, so a layer's procedure needs no declaration
// here; Provide then looks for its entry in layerEntries.
#define QV_VIEWER_ENTRY_Layer(procedure) nullptr
#define QV_VIEWER_SLOT(number, procedure, source, kind) \
  {number, #procedure, QV_VIEWER_ENTRY_##source(procedure), QVViewerSlot##kind},
// The values land in the slot's replaceable field, which Provide tests as a yes or no.
enum { QVViewerSlotFixed = 0, QVViewerSlotOpen = 1 };
const QVViewerTableSlot QVViewerTableSlots[QVViewerSlotCount] = {
#include "qv_viewer_slots.def"
};
#undef QV_VIEWER_SLOT
#undef QV_VIEWER_ENTRY_Core
#undef QV_VIEWER_ENTRY_Layer
// clang-format on

namespace {

#define QV_VIEWER_SLOT(number, procedure, source, kind) number,
// The slot list expanded a second time to its bare numbers, so that their order can be checked
// while compiling.
constexpr QSInt32 kNumbers[] = {
#include "qv_viewer_slots.def"
};
#undef QV_VIEWER_SLOT

// Index i must hold selector i + 1: QVViewerTableSetEntry finds selector 5 at
// QVViewerTableSlots[4], and a gap or swap in the list would make it test the wrong slot.
constexpr bool NumberedInOrder() {
  for (QSInt32 i = 0; i < QVViewerSlotCount; ++i)
    if (kNumbers[i] != i + 1) return false;
  return true;
}
static_assert(QVViewerSlotCount == 249, "249 slots");
static_assert(NumberedInOrder(), "QuilView slots in order");

// layerEntries is indexed by the selector itself, which starts at 1, hence the extra element;
// index 0 stays unused.
struct Server {
  HFTServer server = nullptr;
  HFTEntry layerEntries[QVViewerSlotCount + 1] = {};
};
Server gServer;

// Later requests get the table already published, whatever version up to the limit they ask for.
// Layers must therefore have set their entries before the first request.
HFT QSCALL Provide(HFTServer server, QSUns32 version, void *) {
  if (version > QVViewerTableVersion) return nullptr;
  if (HFT table = QVAppGetViewerTable()) return table;
  HFT table = HFTNew(server, QVViewerSlotCount);
  // The table is published only once every slot is filled. A raise on the way destroys the partial
  // table and passes the error on, so the next request builds afresh.
  QS_DURING
    QSExtension host = QSExtGetHost();
    for (const QVViewerTableSlot &s : QVViewerTableSlots) {
      HFTEntry proc = s.entry ? s.entry : gServer.layerEntries[s.selector];
      // An empty slot stays what HFTNew put there, with the slot's flag.
      HFTEntry entry = proc ? QSExtCreateCallback(host, proc) : reinterpret_cast<HFTEntry>(&HFTEmptySlotProc);
      HFTReplaceEntry(table, s.selector, entry, s.replaceable ? HFTSlotReplaceable : 0);
    }
    QS_HANDLER
    HFTDestroy(table);
    QS_RERAISE();
  QS_END_HANDLER
  QVAppSetViewerTable(table);
  return table;
}

// The published pointer is cleared before the table goes, so QVViewerSlot falls back to the
// built-in procedures instead of reading a destroyed table.
void QSCALL Destroy(HFTServer, void *) {
  HFT table = QVAppGetViewerTable();
  QVAppSetViewerTable(nullptr);
  HFTDestroy(table);
  gServer.server = nullptr;
}

}  // namespace

void QVRegisterQuilViewServer(void) {
  if (gServer.server) return;
  gServer.server = HFTServerNew("QuilView", Provide, Destroy, nullptr);
}

void QVQuilViewServerDestroy(void) {
  if (gServer.server) HFTServerDestroy(gServer.server);
  gServer.server = nullptr;
}

// Answers 0 for a selector outside 1 to 249, for a slot the core fills itself, and once the table
// is built, since Provide copies the entries only then. A later call for the same slot overwrites
// the earlier entry.
QSBool QVViewerTableSetEntry(QSInt32 selector, void *procedure) {
  if (selector < 1 || selector > QVViewerSlotCount || QVViewerTableSlots[selector - 1].entry) return 0;
  if (QVAppGetViewerTable()) return 0;
  gServer.layerEntries[selector] = procedure;
  return 1;
}

void QVViewerTableResetState(void) {
  gServer.server = nullptr;
  for (HFTEntry &e : gServer.layerEntries) e = nullptr;
}
