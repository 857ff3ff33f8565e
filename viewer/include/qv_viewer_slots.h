// Selectors of the "QuilView" table's slots, from qv_viewer_slots.def, the
// number of slots and the highest version served.
#ifndef QV_VIEWER_SLOTS_H
#define QV_VIEWER_SLOTS_H

#define QVViewerTableVersion 0x20002u

enum QVViewerSelector {
#define QV_VIEWER_SLOT(number, procedure, source, kind) procedure##SEL = number,
#include "qv_viewer_slots.def"
#undef QV_VIEWER_SLOT
};

enum {
  QVViewerSlotCount = 0
#define QV_VIEWER_SLOT(number, procedure, source, kind) +1
#include "qv_viewer_slots.def"
#undef QV_VIEWER_SLOT
};

#endif
