// Shared between the table and server sources.
#ifndef QS_HFT_PRIV_H
#define QS_HFT_PRIV_H

#include "qs_containers.h"
#include "qs_hft.h"

// The current recording lists (none outside an extension's export phase).
QSPtrList HFTRecordingTables();
QSPtrList HFTRecordingServers();

// Told of every table just before HFTDestroy frees it; none for no one.
void HFTSetDestroyObserver(void (*observer)(HFT table));

// Gives the replaced-entry records' memory back once none is left (support
// shut-down); the next table takes it again.
extern "C" void HFTReleasePool(void);

#endif
