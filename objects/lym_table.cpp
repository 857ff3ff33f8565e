// The "Lym" table: the object layer published to plug-ins.
#include "lym_slots.h"

#include "lym_doc.h"
#include "lym_obj.h"
#include "lym_reader.h"
#include "lym_save.h"
#include "lym_security.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_ext.h"

namespace {

// The list in lym_slots.def expands to procedure addresses in list order, so index i holds the
// procedure of slot i + 1.
const HFTEntry kSlots[LymSlotCount] = {
#define LYM_SLOT(number, procedure) reinterpret_cast<HFTEntry>(&procedure),
#include "lym_slots.def"
#undef LYM_SLOT
};

// Each slot sits at its number.
constexpr bool NumberedInOrder() {
  QSInt32 next = 1;
  bool ok = true;
#define LYM_SLOT(number, procedure) ok = ok && (number) == next++;
#include "lym_slots.def"
#undef LYM_SLOT
  return ok;
}
// kSlots ignores the written numbers, so a gap, duplicate or swap in the list would publish
// procedures under wrong slots; here it stops the build instead.
static_assert(NumberedInOrder(), "Lym slots in order");

HFTServer gServer = nullptr;
HFT gTable = nullptr;

HFT QSCALL Provide(HFTServer server, QSUns32 version, void *) {
  if (version > LymTableVersion) return nullptr;
  // Built on the first accepted request, then shared by later ones.
  if (gTable) return gTable;
  HFT table = HFTNew(server, LymSlotCount);
  QS_DURING
    QSExtension host = QSExtGetHost();
    for (QSInt32 i = 0; i < LymSlotCount; ++i) HFTReplaceEntry(table, i + 1, QSExtCreateCallback(host, kSlots[i]), 0);
    QS_HANDLER
    HFTDestroy(table);
    // gTable is set only after the loop succeeds, so a failed build leaves it null and the next
    // request starts over.
    QS_RERAISE();
  QS_END_HANDLER
  gTable = table;
  return table;
}

void QSCALL Destroy(HFTServer, void *) {
  HFTDestroy(gTable);
  gTable = nullptr;
  // With gServer null again, HFTLymRegister can create a new server.
  gServer = nullptr;
}

}  // namespace

// Served only while the support layer is up (its predefined atoms exist).
extern "C" void HFTLymRegister(void) {
  if (!gServer && QSAtomExistsForString("Lym", nullptr)) gServer = HFTServerNew("Lym", Provide, Destroy, nullptr);
}

extern "C" void HFTLymUnregister(void) {
  if (gServer) HFTServerDestroy(gServer);
}
