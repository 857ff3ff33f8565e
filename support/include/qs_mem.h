// The allocator: every block of the host and of plug-ins comes from here.
// On failure the registered purge procedures run once (highest priority
// first) and the request is retried once; plain calls then answer none,
// checked calls raise QSErrNoMemory (2).
#ifndef QS_MEM_H
#define QS_MEM_H

#include "qs_types.h"

typedef QSBool(QSCALL *QSMemPurgeProc)(QSInt32 amount, void *clientData);

#ifdef __cplusplus
extern "C" {
#endif

void *QSCALL QSMemAlloc(QSUns32 size);
void *QSCALL QSMemRealloc(void *block, QSUns32 size);
void *QSCALL QSMemCalloc(QSUns32 count, QSUns32 size);
void QSCALL QSMemFree(void *block);
void *QSMemAllocChecked(QSUns32 size);
void *QSMemReallocChecked(void *block, QSUns32 size);
void *QSMemCallocChecked(QSUns32 count, QSUns32 size);
QSUns32 QSMemAvailable(void);
QSInt32 QSCALL QSMemControl(QSInt32 selector);

void QSMemRegisterPurgeProc(QSMemPurgeProc proc, void *clientData, QSUns32 priority);
void QSMemUnregisterPurgeProc(QSMemPurgeProc proc, void *clientData);
// amount: 0 whatever can be freed, -1 everything, else bytes wanted.
QSBool QSMemPurge(QSInt32 amount);
// Non-zero while a purge procedure runs: the allocation that asked for the
// purge may be growing a block the procedure would touch, so purge
// procedures add nothing to shared arrays then.
QSBool QSMemIsPurging(void);
void QSPlatMemPurgeAll(void);

// Platform glue: the only callers of the heap.
void *QSPlatMemAlloc(QSUns32 size);
void *QSPlatMemRealloc(void *block, QSUns32 size);
void *QSPlatMemCalloc(QSUns32 count, QSUns32 size);
void QSPlatMemFree(void *block);
QSUns32 QSPlatMemAvailable(void);
// The accounting of the heap glue: blocks handed out and not yet freed.
int64_t QSPlatMemLiveBlocks(void);

// Test hooks. Platform allocations are alloc, calloc and a realloc that
// does not free, including those of operator new (see qs_error.h).
// QSPlatMemFailNext: the next `count` of them fail as if the heap refused
// them; 0 turns failures off.
void QSPlatMemFailNext(QSInt32 count);
// QSPlatMemFailAt: only the n-th from now fails (1 = the next one); 0 turns
// it off. A retry after purging counts as the next one. The walks that fail
// each allocation of an operation in turn are built on it, with
// QSPlatMemFailPending telling whether the n-th was ever asked for.
void QSPlatMemFailAt(QSUns32 n);
QSBool QSPlatMemFailPending(void);

#ifdef __cplusplus
}
#endif

#endif
