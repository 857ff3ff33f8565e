// The "Core" and "QuilSupport" tables the host publishes to plug-ins.
#include "core_tables_priv.h"

#include "qs_atom.h"
#include "qs_error.h"
#include "qs_ext.h"
#include "qs_file.h"
#include "qs_filesys.h"
#include "qs_mem.h"
#include "qs_stream.h"
#include "qs_stream_kinds.h"

// Publishes two tables of host procedures, each built on first demand from a compile-time slot
// list. Registering creates a server whose client data is a Published record; Provide fills a
// table from that record's slots, keeps it there and hands the same table to later requests, and
// Destroy empties the record again. The small wrappers give the fixed-point routines the calling
// convention that the slots publish.
extern "C" QSFixed QSCALL QSFixedMul(QSFixed a, QSFixed b) { return QSFixedMultiply(a, b); }
extern "C" QSFixed QSCALL QSFixedDiv(QSFixed a, QSFixed b) { return QSFixedDivide(a, b); }
extern "C" void QSCALL QSFixedToCString(QSFixed value, char *buffer, QSInt32 size, QSInt32 decimals) {
  QSFixedToDecimal(value, buffer, size, decimals);
}
extern "C" QSFixed QSCALL QSCStringToFixed(const char *text) { return QSDecimalToFixed(text); }

// Stores a function that yields the entry, not the entry itself: the pointer cast is not allowed
// in a constant expression, and the lists must be constexpr.
#define QS_SLOT(n, sel, proc) {n, #proc, &QSSlotEntry<&proc>},
#define QS_RESERVED_SLOT(n) {n, "reserved", nullptr},
constexpr QSTableSlot QSCoreSlots[QSCoreSlotCount] = {
#include "qs_core_slots.def"
};
constexpr QSTableSlot QSSupportSlots[QSSupportSlotCount] = {
#include "qs_support_slots.def"
};
#undef QS_SLOT
#undef QS_RESERVED_SLOT

namespace {

// Each list numbers its slots 1, 2, 3, ... in order.
constexpr bool NumberedInOrder(const QSTableSlot *slots, QSInt32 count) {
  // Slot i must carry selector i + 1. A list one row short also fails, since its last element is
  // zeroed and has selector 0.
  for (QSInt32 i = 0; i < count; ++i)
    if (slots[i].selector != i + 1) return false;
  return true;
}
// Checked while compiling, because Provide fills the table by selector: a duplicate number would
// overwrite one entry and leave another unset.
static_assert(NumberedInOrder(QSCoreSlots, QSCoreSlotCount), "Core slots in order");
static_assert(NumberedInOrder(QSSupportSlots, QSSupportSlotCount), "QuilSupport slots in order");

}  // namespace

namespace {

// One record per table, passed to both callbacks. The table is null until a request has built it
// completely.
struct Published {
  HFTServer server;
  HFT table;
  QSUns32 highest;
  const QSTableSlot *slots;
  QSInt32 count;
};

Published gCore = {nullptr, nullptr, QSCoreTableVersion, QSCoreSlots, QSCoreSlotCount};
Published gSupport = {nullptr, nullptr, QSSupportTableVersion, QSSupportSlots, QSSupportSlotCount};

HFT QSCALL Provide(HFTServer server, QSUns32 version, void *clientData) {
  auto *pub = static_cast<Published *>(clientData);
  // A caller asking for a newer version than the host has gets null; an older version gets the
  // current table.
  if (version > pub->highest) return nullptr;
  if (pub->table) return pub->table;
  HFT table = HFTNew(server, pub->count);
  // If creating a callback raises, the half-filled table is destroyed and the record still holds
  // null, so the next request starts afresh.
  QS_DURING
    QSExtension host = QSExtGetHost();
    for (QSInt32 i = 0; i < pub->count; ++i) {
      const QSTableSlot &s = pub->slots[i];
      // A reserved slot stays empty but, like every other slot, fixed.
      HFTEntry entry = s.entry ? QSExtCreateCallback(host, s.entry()) : reinterpret_cast<HFTEntry>(&HFTEmptySlotProc);
      HFTReplaceEntry(table, s.selector, entry, 0);
    }
    QS_HANDLER
    HFTDestroy(table);
    QS_RERAISE();
  QS_END_HANDLER
  pub->table = table;
  return table;
}

void QSCALL Destroy(HFTServer, void *clientData) {
  auto *pub = static_cast<Published *>(clientData);
  HFTDestroy(pub->table);
  // With both pointers cleared, a later registration builds a new table and does not return the
  // destroyed one.
  pub->table = nullptr;
  pub->server = nullptr;
}

}  // namespace

extern "C" void HFTCoreRegister(void) { gCore.server = HFTServerNew("Core", Provide, Destroy, &gCore); }

extern "C" void HFTSupportRegister(void) { gSupport.server = HFTServerNew("QuilSupport", Provide, Destroy, &gSupport); }

void QSCoreTablesDestroy() {
  // A null server means that the table was not registered, and it is skipped.
  if (gCore.server) HFTServerDestroy(gCore.server);
  if (gSupport.server) HFTServerDestroy(gSupport.server);
}
