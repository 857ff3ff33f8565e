// Article threads and their beads: the catalog's Threads array, each
// thread's ring of beads through N and V, and the pages' B arrays.
//
// Every walk along a ring is bounded: it ends at its start, at a missing
// N, or where the chain loops back on a bead it already met.
#ifndef PD_THREAD_H
#define PD_THREAD_H

#include "qs_error.h"
#include "lym_obj.h"
#include "pd_page.h"

typedef LymObj PDThread;
typedef LymObj PDBead;

#ifdef __cplusplus
extern "C" {
#endif

// The catalog's Threads. Readers answer 0 or null instead of raising;
// adding and removing need the right to modify the document and send their
// notifications (30; 49 and 31) even when the work inside fails.
QSInt32 QSCALL PDDocGetNumThreads(PDDoc doc);
PDThread QSCALL PDDocGetThread(PDDoc doc, QSInt32 index);
// -1 when absent; the thread and every element must be dictionaries.
QSInt32 QSCALL PDDocGetThreadIndex(PDDoc doc, PDThread thread);
// Inserts at index + 1: -1 puts it first, -2 appends.
void QSCALL PDDocAddThread(PDDoc doc, QSInt32 index, PDThread thread);
// Destroys every bead of the thread and the thread; an empty Threads goes.
void QSCALL PDDocRemoveThread(PDDoc doc, QSInt32 index);

// Threads. Every change needs the right to modify the document.
PDThread QSCALL PDThreadNew(PDDoc doc);
void QSCALL PDThreadDestroy(PDThread thread);
QSInt16 QSCALL PDThreadIsValid(LymObj obj);
PDThread QSCALL PDThreadFromLymObjOrNull(LymObj obj);
// Raises PDErrBadThread unless a dictionary.
PDThread QSCALL PDThreadFromLymObj(LymObj obj);
QSInt16 PDThreadEqual(PDThread a, PDThread b);
PDBead QSCALL PDThreadGetFirstBead(PDThread thread);
void QSCALL PDThreadSetFirstBead(PDThread thread, PDBead bead);
// The text under the key of I, copied as PDDictCopyText does.
QSInt32 QSCALL PDThreadGetInfo(PDThread thread, const char *key, char *buffer, QSInt32 size);
void QSCALL PDThreadSetInfo(PDThread thread, const char *key, const char *bytes, QSInt32 length);
// The beads met walking N from the first bead.
QSInt32 PDThreadGetNumBeads(PDThread thread);

// Beads. Every change needs the right to modify the document.
PDBead QSCALL PDBeadNew(PDPage page, const QSFixedRect *rect);
void QSCALL PDBeadDestroy(PDBead bead);
PDBead QSCALL PDBeadGetNext(PDBead bead);
PDBead QSCALL PDBeadGetPrev(PDBead bead);
// Links the new bead in after the bead.
void QSCALL PDBeadInsert(PDBead bead, PDBead newBead);
// Acquired from the document (the caller releases it); null when P names
// no page of it.
PDPage QSCALL PDBeadGetPage(PDBead bead, PDDoc doc);
void QSCALL PDBeadSetPage(PDBead bead, PDPage page);
QSBool QSCALL PDBeadGetRect(PDBead bead, QSFixedRect *rect);
void QSCALL PDBeadSetRect(PDBead bead, const QSFixedRect *rect);
// A dictionary holding R.
QSInt16 QSCALL PDBeadIsValid(LymObj obj);
// The thread of the ring, or null.
PDThread QSCALL PDBeadGetThread(PDBead bead);
// Counted from the thread's first bead; PDErrBadThread without a thread or
// when the bead is not on its ring.
QSInt32 QSCALL PDBeadGetIndex(PDBead bead);
QSInt16 QSCALL PDBeadEqual(PDBead a, PDBead b);
PDBead QSCALL PDBeadFromLymObjOrNull(LymObj obj);
PDBead QSCALL PDBeadFromLymObj(LymObj obj);
// Takes the bead out of its ring, handing T on when it was first.
void PDBeadUnlinkFromThread(PDBead bead);
QSInt32 PDPageGetNumBeads(PDPage page);
PDBead PDPageGetBead(PDPage page, QSInt32 index);

// Repairs of the pages' B arrays and the beads' T entries; neither marks
// the document as changed.
QSBool PDDocNeedsBeadArrays(PDDoc doc);
void PDDocBuildBeadArrays(PDDoc doc);
void PDDocMarkBeadThreads(PDDoc doc);

#ifdef __cplusplus
}
#endif

#endif
