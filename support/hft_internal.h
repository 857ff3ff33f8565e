// Shared between the table and server sources.
#ifndef QS_HFT_INTERNAL_H
#define QS_HFT_INTERNAL_H

#include "qs_containers.h"

// The current recording lists (none outside an extension's export phase).
QSPtrList HFTRecordingTables();
QSPtrList HFTRecordingServers();

#endif
