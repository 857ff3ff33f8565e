// Actions: bare destinations (names, strings, arrays) and action
// dictionaries of the types GoTo, GoToR, Launch and Thread. The model
// stores and reads them; performing them is the viewer's. A Launch action
// is data here: nothing in the model runs it.
#ifndef PD_ACTION_H
#define PD_ACTION_H

#include "lym_obj.h"
#include "pd_dest.h"
#include "pd_doc.h"
#include "pd_filespec.h"
#include "pd_thread.h"

typedef LymObj PDAction;

// Action type atoms.
enum { PDActionGoTo = 280, PDActionGoToR = 281, PDActionLaunch = 282, PDActionThread = 287 };

#ifdef __cplusplus
extern "C" {
#endif

// Needs the right to modify the document.
PDAction QSCALL PDActionNew(PDDoc doc, QSAtom type);
// GoTo when the destination is in the same document, else GoToR with a
// file specification of the other document's file (relative to this
// document's file when both are on one file system).
PDAction QSCALL PDActionNewFromDest(PDDoc doc, PDViewDestination dest, PDDoc destDoc);
// Every failure raises PDErrBadDest.
PDAction QSCALL PDActionNewFromFileSpec(PDDoc doc, QSAtom type, PDFileSpec spec);
void QSCALL PDActionDestroy(PDAction action);
// A name, a string, an array, or a dictionary holding S.
QSInt16 QSCALL PDActionIsValid(LymObj obj);
// GoTo for a bare destination; 0xFFFF for a dictionary whose S is not a
// name.
QSAtom QSCALL PDActionGetSubtype(PDAction action);
QSInt16 QSCALL PDActionEqual(PDAction a, PDAction b);
LymObj QSCALL PDActionGetDest(PDAction action);
PDAction QSCALL PDActionFromLymObjOrNull(LymObj obj);
PDAction QSCALL PDActionFromLymObj(LymObj obj);
// F of an action dictionary, or null.
LymObj QSCALL PDActionGetFileSpec(PDAction action);

QSInt16 PDActionHasNamedDest(PDAction action);
// Without a buffer the full length; with one, at most size - 1 bytes and a
// zero (nothing for size < 1), answering the bytes copied.
QSInt32 PDActionGetNamedDestText(PDAction action, char *buffer, QSInt32 size);
// Reads what the action reaches within two steps, its destination aside.
void PDActionPrefetch(PDAction action);

PDThread PDThreadActionGetThread(PDAction action, PDDoc doc);
PDBead PDThreadActionGetBead(PDAction action, PDThread thread);
void PDThreadActionClearTarget(PDAction action);
// beadCount -1: no B.
void PDThreadActionSetTarget(PDAction action, PDDoc actionDoc, PDDoc threadDoc, QSInt32 threadIndex, QSInt32 beadCount);

#ifdef __cplusplus
}
#endif

#endif
