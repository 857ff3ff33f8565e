// Selectors of the "PDModel" table's slots, from pd_model_slots.def.
#ifndef PD_MODEL_SLOTS_H
#define PD_MODEL_SLOTS_H

#include "qs_hft.h"

#define PDModelTableVersion 0x20002u

enum PDModelSelector {
#define PD_MODEL_SLOT(number, procedure, layer) procedure##SEL = number,
#include "pd_model_slots.def"
#undef PD_MODEL_SLOT
};

// How many slots the table has, and how many page content and document
// fonts fill.
#define PD_MODEL_SLOT(number, procedure, layer) +1
#define PD_MODEL_EMPTY_SLOT(number) +1
enum {
  PDModelSlotCount = 0
#include "pd_model_slots.def"
};
#undef PD_MODEL_EMPTY_SLOT
#undef PD_MODEL_SLOT

#define PD_MODEL_SLOT_IN_Model 0
#define PD_MODEL_SLOT_IN_Content 1
#define PD_MODEL_SLOT_IN_Font 0
enum {
  PDContentModelSlotCount = 0
#define PD_MODEL_SLOT(number, procedure, layer) +PD_MODEL_SLOT_IN_##layer
#include "pd_model_slots.def"
#undef PD_MODEL_SLOT
};
#undef PD_MODEL_SLOT_IN_Content
#undef PD_MODEL_SLOT_IN_Font
#define PD_MODEL_SLOT_IN_Content 0
#define PD_MODEL_SLOT_IN_Font 1
enum {
  PDFontModelSlotCount = 0
#define PD_MODEL_SLOT(number, procedure, layer) +PD_MODEL_SLOT_IN_##layer
#include "pd_model_slots.def"
#undef PD_MODEL_SLOT
};
#undef PD_MODEL_SLOT_IN_Model
#undef PD_MODEL_SLOT_IN_Content
#undef PD_MODEL_SLOT_IN_Font

#ifdef __cplusplus
extern "C" {
#endif

// Registers the server of "PDModel" (PDStartup does); the table is built
// by HFTPDModelBuild at the first request. Answers none above
// PDModelTableVersion.
void HFTPDModelRegister(void);
// Destroys the server and its table (PDShutdown does).
void HFTPDModelUnregister(void);
// A new table of the registered server: the model's slots (70 and 297
// replaceable, the others fixed), then those of the registered layers
// above; the never-filled slots stay empty and replaceable.
HFT HFTPDModelBuild(void);

#ifdef __cplusplus
}
#endif

#endif
