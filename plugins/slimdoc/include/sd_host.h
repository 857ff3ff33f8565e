// How slimdoc32 reaches the host: "Core" (QSPlugInCore) and the tables the
// handshake looks up, each with the version it obtained. Calls go through
// the slots, never to the host's functions directly:
//   SD_LYM(LymDictGetValue)(dict, key);
//   SD_MODEL(PDDocGetNumPages)(doc);
//   SD_SUPPORT(StreamRead, QSStreamRead)(buffer, 1, n, stream);
#ifndef SD_HOST_H
#define SD_HOST_H

#include "lym_doc.h"
#include "lym_obj.h"
#include "lym_slots.h"
#include "pd_content.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "pd_model_slots.h"
#include "pd_page.h"
#include "pd_save.h"
#include "qs_plugin.h"
#include "qs_stream.h"
#include "qs_stream_kinds.h"
#include "qv_viewer_slots.h"

// The host's tables; null until the handshake has found them.
extern HFT gSDSupport;
extern HFT gSDLym;
extern HFT gSDModel;
extern HFT gSDView;
extern HFT gSDWin;
extern QSUns32 gSDSupportVersion;
extern QSUns32 gSDLymVersion;
extern QSUns32 gSDModelVersion;
extern QSUns32 gSDViewVersion;
extern QSUns32 gSDWinVersion;

template <class F>
inline F SDSlot(HFT table, QSInt32 sel) {
  return reinterpret_cast<F>(table[sel]);
}

#define SD_LYM(proc) SDSlot<decltype(&proc)>(gSDLym, proc##SEL)
#define SD_MODEL(proc) SDSlot<decltype(&proc)>(gSDModel, proc##SEL)
#define SD_VIEW(proc) SDSlot<decltype(&proc)>(gSDView, proc##SEL)
#define SD_SUPPORT(sel, proc) SDSlot<decltype(&proc)>(gSDSupport, QSSupport##sel##Sel)
#define SD_CORE(sel, type) SDSlot<type>(QSPlugInCore, QSCore##sel##Sel)

// The atom of a name, through "Core".
QSAtom SDAtom(const char *text);
// The callable the host keeps for a procedure of this plug-in.
void *SDCallable(void *procedure);

#endif
