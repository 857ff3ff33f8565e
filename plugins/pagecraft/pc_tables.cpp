// The three tables pagecraft32 serves: a server each, made in the export
// phase; the table is built on the first request of a version the server
// serves and kept until the server's destroy procedure runs.
#include "pagecraft.h"
#include "pc_entry_priv.h"
#include "pc_host.h"
#include "pde_clip.h"
#include "pde_colorspace.h"
#include "pde_content.h"
#include "pde_element.h"
#include "pde_font.h"
#include "pde_form.h"
#include "pde_gstate.h"
#include "pde_image.h"
#include "pde_marked.h"
#include "pde_object.h"
#include "pde_path.h"
#include "pde_resnames.h"
#include "pde_resources.h"
#include "pde_sysfont.h"
#include "pde_text.h"
#include "pde_tostream.h"

// Registers three table servers with the host and fills each table when it is asked for. A row of
// gServed holds what the callbacks of one server share: the procedures, the accepted versions and
// the table once built. Provide checks the version and builds or reuses the table, while Destroy
// empties the row so that a later request builds afresh. The last unload calls the same Destroy
// functions directly.
static_assert(PageCraftReadSlotCount == 65, "PageCraftRead has 65 slots");
static_assert(PageCraftWriteSlotCount == 53, "PageCraftWrite has 53 slots");
static_assert(PDSysFontSlotCount == 8, "PDSysFont has 8 slots");

namespace {

// The procedure of each slot, index 0 unused; none for a slot still to come.
#define PC_SLOT(number, procedure) reinterpret_cast<void *>(&procedure),
// The null makes Build keep the new table's own empty-slot procedure there.
#define PC_SLOT_LATER(number, procedure) nullptr,
// The slot number given to the macro is ignored: a procedure's place in the list decides its slot.
// The leading null shifts the first one to index 1. Too many entries fail to compile, but too few
// would leave null slots at the end.
void *const kReadProcs[PageCraftReadSlotCount + 1] = {
    nullptr,
#include "pc_read_slots.def"
};
void *const kWriteProcs[PageCraftWriteSlotCount + 1] = {
    nullptr,
#include "pc_write_slots.def"
};
void *const kSysFontProcs[PDSysFontSlotCount + 1] = {
    nullptr,
#include "pc_sysfont_slots.def"
};
#undef PC_SLOT
#undef PC_SLOT_LATER

struct Served {
  const char *name;
  void *const *procs;
  QSInt32 count;
  // Both ends are accepted. With a lowest of 6, a request for version 5 gets null; a lowest of 0
  // refuses no version from below.
  QSUns32 lowest, highest;
  // Null until the first accepted request and again after Destroy.
  HFT table;
};

// These values index gServed, so their order must match its rows.
enum { kRead, kWrite, kSysFont };
Served gServed[] = {
    {PageCraftReadTableName, kReadProcs, PageCraftReadSlotCount, 6u, PageCraftReadTableVersion, nullptr},
    {PageCraftWriteTableName, kWriteProcs, PageCraftWriteSlotCount, 6u, PageCraftWriteTableVersion, nullptr},
    {PDSysFontTableName, kSysFontProcs, PDSysFontSlotCount, 0u, PDSysFontTableVersion, nullptr},
};

using ServerNewProc = HFTServer(QSCALL *)(const char *, HFTServerProvideProc, HFTServerDestroyProc, void *);
using NewProc = HFT(QSCALL *)(HFTServer, QSInt32);
using DestroyProc = void(QSCALL *)(HFT);
using ReplaceProc = HFTEntry(QSCALL *)(HFT, QSInt32, HFTEntry, QSUns32);

// Every slot in ascending order, none replaceable: the slot's procedure,
// or the empty-slot procedure the new table holds.
HFT Build(Served &s, HFTServer server) {
  HFT table = PCSlot<NewProc>(gPCSupport, QSSupportHFTNewSel)(server, s.count);
  // A raise part way through must not leak the table: it is caught, the table destroyed and the
  // error raised again. Provide then never stores a table, so the next request tries again.
  QSErrorCode code = QSPlugInTry([&] {
    for (QSInt32 sel = 1; sel <= s.count; ++sel) {
      HFTEntry entry = s.procs[sel] ? PCCallable(s.procs[sel]) : table[sel];
      PCSlot<ReplaceProc>(gPCSupport, QSSupportReplaceEntrySel)(table, sel, entry, 0);
    }
  });
  if (code) {
    PCSlot<DestroyProc>(gPCSupport, QSSupportHFTDestroySel)(table);
    QSPlugInRaise(code);
  }
  return table;
}

// The row is fixed at compile time, one function for each server, so the client data stays unused.
template <int Which>
HFT QSCALL Provide(HFTServer server, QSUns32 version, void *) {
  Served &s = gServed[Which];
  if (version < s.lowest || version > s.highest) return nullptr;
  // The version only decides acceptance: callers asking for different accepted versions share one
  // table.
  if (!s.table) s.table = Build(s, server);
  return s.table;
}

template <int Which>
void QSCALL Destroy(HFTServer, void *) {
  Served &s = gServed[Which];
  HFT table = s.table;
  // Emptied before the table is destroyed, so a second call finds null and does nothing. This lets
  // the host's callback and the unload path both run.
  s.table = nullptr;
  if (table) PCSlot<DestroyProc>(gPCSupport, QSSupportHFTDestroySel)(table);
}

template <int Which>
void Serve() {
  gServed[Which].table = nullptr;
  auto provide = reinterpret_cast<HFTServerProvideProc>(PCCallable(reinterpret_cast<void *>(Provide<Which>)));
  auto destroy = reinterpret_cast<HFTServerDestroyProc>(PCCallable(reinterpret_cast<void *>(Destroy<Which>)));
  PCSlot<ServerNewProc>(gPCSupport, QSSupportServerNewSel)(gServed[Which].name, provide, destroy, nullptr);
}

}  // namespace

void PCServeTables(void) {
  Serve<kRead>();
  Serve<kWrite>();
  Serve<kSysFont>();
}

void PCDestroyServedTables(void) {
  // Destroy reads neither argument, so nulls will do outside a host call.
  Destroy<kRead>(nullptr, nullptr);
  Destroy<kWrite>(nullptr, nullptr);
  Destroy<kSysFont>(nullptr, nullptr);
}
