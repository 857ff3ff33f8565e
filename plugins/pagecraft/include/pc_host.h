// How pagecraft32 reaches the host: "Core" (QSPlugInCore, stored by the
// handshake) and the tables the import phase finds. Calls go through the
// slots, never to the host's functions directly:
//   PC_LYM(LymDictNew)(doc, indirect, 5);
//   PC_MODEL(PDDocGetNumPages)(doc);
//   PC_SUPPORT(MemAlloc, QSMemAlloc)(size);
#ifndef PC_HOST_H
#define PC_HOST_H

#include "lym_slots.h"
#include "pd_model_slots.h"
#include "qs_plugin.h"

// The imported tables; null until the import phase has run.
extern HFT gPCSupport;
extern HFT gPCLym;
extern HFT gPCModel;

template <class F>
inline F PCSlot(HFT table, QSInt32 sel) {
  return reinterpret_cast<F>(table[sel]);
}

#define PC_LYM(proc) PCSlot<decltype(&proc)>(gPCLym, proc##SEL)
#define PC_MODEL(proc) PCSlot<decltype(&proc)>(gPCModel, proc##SEL)
#define PC_SUPPORT(sel, proc) PCSlot<decltype(&proc)>(gPCSupport, QSSupport##sel##Sel)

#endif
