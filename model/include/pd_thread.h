// Article threads and their beads: the catalog's Threads array, each
// thread's ring of beads through N and V, and the pages' B arrays.
//
// Every walk along a ring is bounded: it ends at its start, at a missing
// N, or where the chain loops back on a bead it already met.
#ifndef PD_THREAD_H
#define PD_THREAD_H

#include "lym_obj.h"
#include "pd_page.h"

typedef LymObj PDThread;
typedef LymObj PDBead;

#define PDErrBadThread ((QSErrorCode)0x2003002a)
#define PDErrBadBead ((QSErrorCode)0x2003002b)

#ifdef __cplusplus
extern "C" {
#endif

// 0 when absent or unreadable.
QSInt32 QSCALL PDDocGetNumThreads(PDDoc doc);
// The null object when out of range or unreadable.
PDThread QSCALL PDDocGetThread(PDDoc doc, QSInt32 index);

QSInt16 QSCALL PDThreadIsValid(LymObj obj);
PDThread QSCALL PDThreadFromLymObjOrNull(LymObj obj);
// Raises 0x2003002a unless a dictionary.
PDThread QSCALL PDThreadFromLymObj(LymObj obj);
PDBead QSCALL PDThreadGetFirstBead(PDThread thread);
// The text under the key of I, copied as PDDictCopyText does.
QSInt32 QSCALL PDThreadGetInfo(PDThread thread, const char *key, char *buffer, QSInt32 size);

// A dictionary holding R.
QSInt16 QSCALL PDBeadIsValid(LymObj obj);
PDBead QSCALL PDBeadGetNext(PDBead bead);
PDBead QSCALL PDBeadGetPrev(PDBead bead);

#ifdef __cplusplus
}
#endif

#endif
