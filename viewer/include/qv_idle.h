// Idle procedures: work that runs later or repeatedly on the main thread,
// between messages, each call inside its own frame. Times are idle ticks
// (the system's millisecond count divided by 16); tick counts wrap, and due
// times are compared across the wrap.
#ifndef QV_IDLE_H
#define QV_IDLE_H

#include "qs_types.h"

// Called with its client data; what it raises is dropped.
typedef void(QSCALL *QVIdleProc)(void *clientData);

// Periods and delays are capped at this many ticks (about 24 days).
#define QVIdleMaxPeriod 0x07FFFFFFu

#ifdef __cplusplus
extern "C" {
#endif

// Adds an entry due now that runs every `period` ticks; registering the
// same procedure and data twice makes two entries. Tells the shell when the
// entry is due. Raises out of memory.
void QSCALL QVAppRegisterIdleProc(QVIdleProc proc, void *clientData, QSUns32 period);
// Adds an entry that runs once, `delay` ticks from now; after it ran every
// entry of the same procedure and data is removed.
void QVAppAddIdleProcOnce(QVIdleProc proc, void *clientData, QSUns32 delay);
// Removes every entry of that procedure and data; an entry removed during
// a run is not called in that run.
void QSCALL QVAppUnregisterIdleProc(QVIdleProc proc, void *clientData);
// Runs the entries that are due, newest first; entries added during the
// run wait for the next one. Answers the earliest due tick of the entries
// (0xFFFFFFFF for none); while the file layer waits for data nothing runs
// and the answer is now + 1.
QSUns32 QVAppRunIdleProcs(void);
// True when nothing runs, or the one thing running is an idle procedure or
// a dialog of the platform.
QSBool QSCALL QVAppIsIdle(void);
// Non-zero adds one to the busy nesting, zero takes one away.
void QVAppAdjustIdleNesting(QSBool enter);
// True while the file layer waits for requested data; with beep, beeps too.
QSBool QVAppCheckBusy(QSBool beep);

#ifdef __cplusplus
}
#endif

#endif
