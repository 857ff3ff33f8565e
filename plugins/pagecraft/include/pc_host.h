// How pagecraft32 reaches the host: "Core" (QSPlugInCore) and the tables
// the handshake looks up, each with the version it obtained. Calls go
// through the slots, never to the host's functions directly:
//   PC_LYM(LymDictNew)(doc, indirect, 5);
//   PC_MODEL(PDDocGetNumPages)(doc);
//   PC_VIEW(QSNotifierRegister)(kind, extension, callable, data);
//   PC_SUPPORT(MemAlloc, QSMemAlloc)(size);
#ifndef PC_HOST_H
#define PC_HOST_H

#include "lym_slots.h"
#include "pd_model_slots.h"
#include "qs_plugin.h"
#include "qv_viewer_slots.h"

// The host's tables; null until the handshake has found them.
extern HFT gPCSupport;
extern HFT gPCLym;
extern HFT gPCModel;
extern HFT gPCView;
extern HFT gPCWin;
extern QSUns32 gPCSupportVersion;
extern QSUns32 gPCLymVersion;
extern QSUns32 gPCModelVersion;
extern QSUns32 gPCViewVersion;
extern QSUns32 gPCWinVersion;

template <class F>
inline F PCSlot(HFT table, QSInt32 sel) {
  return reinterpret_cast<F>(table[sel]);
}

#define PC_LYM(proc) PCSlot<decltype(&proc)>(gPCLym, proc##SEL)
#define PC_MODEL(proc) PCSlot<decltype(&proc)>(gPCModel, proc##SEL)
#define PC_VIEW(proc) PCSlot<decltype(&proc)>(gPCView, proc##SEL)
#define PC_SUPPORT(sel, proc) PCSlot<decltype(&proc)>(gPCSupport, QSSupport##sel##Sel)
#define PC_CORE(sel, type) PCSlot<type>(QSPlugInCore, QSCore##sel##Sel)

#endif
