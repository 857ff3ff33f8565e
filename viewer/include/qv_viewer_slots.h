// Selectors of the "QuilView" table's slots, from qv_viewer_slots.def.
#ifndef QV_VIEWER_SLOTS_H
#define QV_VIEWER_SLOTS_H

enum QVViewerSelector {
#define QV_VIEWER_SLOT(number, procedure) procedure##SEL = number,
#include "qv_viewer_slots.def"
#undef QV_VIEWER_SLOT
};

#endif
