// The "Lym" table that publishes the object layer to plug-ins: its version,
// its selectors (from lym_slots.def) and its server.
#ifndef LYM_SLOTS_H
#define LYM_SLOTS_H

#include "qs_hft.h"

#define LymTableVersion 0x20002u

enum LymSelector {
#define LYM_SLOT(number, procedure) procedure##SEL = number,
#include "lym_slots.def"
#undef LYM_SLOT
};

enum {
  LymSlotCount = 0
#define LYM_SLOT(number, procedure) +1
#include "lym_slots.def"
#undef LYM_SLOT
};

#ifdef __cplusplus
extern "C" {
#endif

// Registers the server of "Lym" (LymInit does); the table is built at the
// first request. Answers none above LymTableVersion.
void HFTLymRegister(void);
// Destroys the server and its table (LymTerminate does).
void HFTLymUnregister(void);

#ifdef __cplusplus
}
#endif

#endif
