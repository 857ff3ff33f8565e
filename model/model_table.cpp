// The "PDModel" table: the document model published to plug-ins.
#include "pd_model_slots.h"

#include "pd_action.h"
#include "pd_annot.h"
#include "pd_bookmark.h"
#include "pd_catalog.h"
#include "pd_dest.h"
#include "pd_doc.h"
#include "pd_filespec.h"
#include "pd_font.h"
#include "pd_insert.h"
#include "pd_misc.h"
#include "pd_model.h"
#include "pd_page.h"
#include "pd_save.h"
#include "pd_security.h"
#include "pd_services.h"
#include "pd_thread.h"
#include "pd_thumb.h"
#include "pd_trans.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_ext.h"

namespace {

// Builds the function table published as "PDModel" and hands it to whoever asks the server for it.
// The slot list is expanded twice, once into kSlots for the model's rows and once into a
// compile-time check of the numbering. HFTPDModelRegister creates the server, Provide has the
// table built on the first request and keeps it in gTable, and Destroy clears both globals.
// Building and destroying also pass the table, or null, to PDModelSetSaveTable.
struct ModelSlot {
  QSInt32 selector;
  HFTEntry entry;
};

// The model's own rows of the slot list.
#define PD_MODEL_SLOT_IN_Model(procedure) {procedure##SEL, reinterpret_cast<HFTEntry>(&procedure)},
// Rows of the Content and Font layers expand to nothing, so kSlots holds just the rows marked
// Model.
#define PD_MODEL_SLOT_IN_Content(procedure)
#define PD_MODEL_SLOT_IN_Font(procedure)
const ModelSlot kSlots[] = {
#define PD_MODEL_SLOT(number, procedure, layer) PD_MODEL_SLOT_IN_##layer(procedure)
#include "pd_model_slots.def"
#undef PD_MODEL_SLOT
};
#undef PD_MODEL_SLOT_IN_Model
#undef PD_MODEL_SLOT_IN_Content
#undef PD_MODEL_SLOT_IN_Font

// Each slot, filled or empty, sits at its number.
constexpr bool NumberedInOrder() {
  QSInt32 next = 1;
  bool ok = true;
#define PD_MODEL_SLOT(number, procedure, layer) ok = ok && (number) == next++;
#define PD_MODEL_EMPTY_SLOT(number) ok = ok && (number) == next++;
#include "pd_model_slots.def"
#undef PD_MODEL_EMPTY_SLOT
#undef PD_MODEL_SLOT
  // After n consecutive rows next is n + 1, so this also catches a list that stops short of
  // PDModelSlotCount or runs past it.
  return ok && next == PDModelSlotCount + 1;
}
static_assert(NumberedInOrder(), "PDModel slots in order");

HFTServer gServer = nullptr;
HFT gTable = nullptr;

HFT QSCALL Provide(HFTServer, QSUns32 version, void *) {
  if (version > PDModelTableVersion) return nullptr;
  if (!gTable) gTable = HFTPDModelBuild();
  return gTable;
}

void QSCALL Destroy(HFTServer, void *) {
  PDModelSetSaveTable(nullptr);
  HFTDestroy(gTable);
  gTable = nullptr;
  gServer = nullptr;
}

}  // namespace

extern "C" HFT HFTPDModelBuild(void) {
  HFT table = HFTNew(gServer, PDModelSlotCount);
  QS_DURING
    QSExtension host = QSExtGetHost();
    for (const ModelSlot &s : kSlots) {
      // Just the two save procedures are entered as replaceable; the other rows get no flag.
      bool replaceable = s.selector == PDDocSaveSEL || s.selector == PDDocSaveWithParamsSEL;
      HFTReplaceEntry(table, s.selector, QSExtCreateCallback(host, s.entry), replaceable ? HFTSlotReplaceable : 0);
    }
    PDModelFillNeighbourSlots(table);
    QS_HANDLER
    HFTDestroy(table);
    // gTable is assigned after a successful return, so a raise here leaves it null and the next
    // request builds again.
    QS_RERAISE();
  QS_END_HANDLER
  PDModelSetSaveTable(table);
  return table;
}

// Served only while the support layer is up (its predefined atoms exist).
extern "C" void HFTPDModelRegister(void) {
  if (!gServer && QSAtomExistsForString("PDModel", nullptr))
    gServer = HFTServerNew("PDModel", Provide, Destroy, nullptr);
}

extern "C" void HFTPDModelUnregister(void) {
  if (gServer) HFTServerDestroy(gServer);
}
