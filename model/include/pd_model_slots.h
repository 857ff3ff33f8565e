// Selectors of the "PDModel" table's slots, from pd_model_slots.def.
#ifndef PD_MODEL_SLOTS_H
#define PD_MODEL_SLOTS_H

enum PDModelSelector {
#define PD_MODEL_SLOT(number, procedure, layer) procedure##SEL = number,
#include "pd_model_slots.def"
#undef PD_MODEL_SLOT
};

// How many slots page content fills.
#define PD_MODEL_SLOT_IN_Model 0
#define PD_MODEL_SLOT_IN_Content 1
enum {
  PDContentModelSlotCount = 0
#define PD_MODEL_SLOT(number, procedure, layer) +PD_MODEL_SLOT_IN_##layer
#include "pd_model_slots.def"
#undef PD_MODEL_SLOT
};
#undef PD_MODEL_SLOT_IN_Model
#undef PD_MODEL_SLOT_IN_Content

#endif
