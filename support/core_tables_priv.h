// The slot lists of the "Core" and "QuilSupport" tables: one constexpr list
// per table, walked by the builders and by the tests.
#ifndef QS_CORE_TABLES_PRIV_H
#define QS_CORE_TABLES_PRIV_H

#include "qs_fixed.h"
#include "qs_hft.h"
#include "qs_plugin.h"

struct QSTableSlot {
  QSInt32 selector;
  const char *name;
  HFTEntry (*entry)();  // none: a reserved slot that stays empty
};

template <auto F>
HFTEntry QSSlotEntry() {
  return reinterpret_cast<HFTEntry>(F);
}

extern "C" {
// Thin entry points that only the table publishes.
QSFixed QSCALL QSFixedMul(QSFixed a, QSFixed b);
QSFixed QSCALL QSFixedDiv(QSFixed a, QSFixed b);
void QSCALL QSFixedToCString(QSFixed value, char *buffer, QSInt32 size, QSInt32 decimals);
QSFixed QSCALL QSCStringToFixed(const char *text);
}

// Built from the slot lists qs_core_slots.def and qs_support_slots.def.
extern const QSTableSlot QSCoreSlots[QSCoreSlotCount];
extern const QSTableSlot QSSupportSlots[QSSupportSlotCount];

// Destroys both servers (and with them their tables); for shut-down.
void QSCoreTablesDestroy();

#endif
