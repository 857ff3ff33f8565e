// Start-up wiring of page content: what it registers with the model.
#ifndef PD_CONTENT_REGISTER_H
#define PD_CONTENT_REGISTER_H

#include "pd_model_slots.h"
#include "qs_hft.h"

typedef struct PDContentModelSlot {
  QSInt32 selector;
  const char *name;
  HFTEntry entry;
} PDContentModelSlot;

#ifdef __cplusplus
extern "C" {
#endif

// The "PDModel" slots page content fills: the token readers for plug-ins
// and the drawing of pages and streams into windows.
extern const PDContentModelSlot PDContentModelSlots[PDContentModelSlotCount];
// Puts each of them into its slot of the table (fixed, not replaceable).
void PDContentFillModelTable(HFT table);
// Registers page content's procedures with the model; call before PDStartup.
void PDContentRegister(void);

#ifdef __cplusplus
}
#endif

#endif
