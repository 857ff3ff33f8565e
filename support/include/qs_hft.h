// Host function tables, the servers that publish them by name, and
// callables made from procedures that cross the plug-in boundary.
//
// An HFT is an array of count + 1 entries: entry 0 points to the table's
// HFTHeader, entries 1..count are procedures addressed by selector. Clients
// cast an entry to the slot's procedure type and call it; calling a slot
// that was never filled raises QSErrHFTEmptySlot. Replaceable slots keep the
// procedures they held before, newest first, so that a replacement can pass
// the work on to the procedure it replaced.
#ifndef QS_HFT_H
#define QS_HFT_H

#include "qs_containers.h"
#include "qs_types.h"

// An extension record (the host or a plug-in); opaque here.
typedef struct QSExtensionRec *QSExtension;

typedef void *HFTEntry;
typedef HFTEntry *HFT;

typedef struct HFTServerRec *HFTServer;

// Slot flag bit 0: the entry may be replaced. Other bits are kept as given.
#define HFTSlotReplaceable 0x1u

typedef struct HFTReplacedEntry {
  QSUns32 flags;                  // the slot flags the replaced entry had
  HFTEntry procedure;             // the replaced entry
  struct HFTReplacedEntry *next;  // the next older replaced entry
} HFTReplacedEntry;

typedef struct HFTSlotRec {
  QSUns32 flags;
  HFTReplacedEntry *replaced;  // most recent replaced entry, or none
} HFTSlotRec;

typedef struct HFTHeader {
  HFTServer server;   // may be none
  QSInt32 count;      // entries 1..count
  HFTSlotRec *slots;  // count records; none once the table is invalidated
} HFTHeader;

typedef HFT(QSCALL *HFTServerProvideProc)(HFTServer server, QSUns32 version, void *clientData);
typedef void(QSCALL *HFTServerDestroyProc)(HFTServer server, void *clientData);

typedef struct HFTServerRec {
  QSAtom name;
  HFTServerProvideProc provide;
  HFTServerDestroyProc destroy;
  void *clientData;
  struct HFTServerRec *allNext;  // every server ever made, freed at shut-down
} HFTServerRec;

#define HFTGetHeader(table) ((HFTHeader *)(table)[0])

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Tables ---- */

// Makes a table of count empty, replaceable slots (the caller owns it).
// A negative count raises QSErrBadParm; no memory raises QSErrNoMemory. While recording
// is on, the table is also added to the current table list.
HFT QSCALL HFTNew(HFTServer server, QSInt32 count);
// Frees the table, its slot records and replaced chains; nothing for none.
void QSCALL HFTDestroy(HFT table);
// Puts procedure into the slot and returns it; the previous entry stays
// reachable through HFTGetReplacedEntry. Raises QSErrHFTNotReplaceable, leaving the
// table unchanged, when the selector is outside 1..count or the slot is not
// replaceable (also on an invalidated table); QSErrNoMemory when out of memory. Nothing
// for a none table.
HFTEntry QSCALL HFTReplaceEntry(HFT table, QSInt32 selector, HFTEntry procedure, QSUns32 flags);
// The procedure that `procedure` replaced in the slot, or none when it
// replaced nothing, is not in the slot's chain, or the table or selector is
// not valid (selectors come from plug-ins and are checked).
HFTEntry QSCALL HFTGetReplacedEntry(HFT table, QSInt32 selector, HFTEntry procedure);
// True when table is not none, selector is within 1..count and the entry
// is not none.
QSBool HFTEntryIsValid(HFT table, QSInt32 selector);
// Empties every slot and frees the slot records and chains. The entry
// array and header stay, since clients may still hold the table.
void HFTInvalidate(HFT table);
// While an owner is set (the host sets the extension whose phase runs),
// each replacement is credited to it. Returns the previous owner.
QSExtension HFTSetReplacingOwner(QSExtension owner);
// Takes every entry credited to the owner out of its slot again: the slot
// gets back the entry it replaced, or the owner's entry leaves the replaced
// chain of a newer one. Nothing that the owner put in stays reachable.
void HFTWithdrawOwner(QSExtension owner);
// What every empty slot holds: raises QSErrHFTEmptySlot whatever its arguments.
void QSCALL HFTEmptySlotProc(void);

/* ---- Servers ---- */

// Registers a server (newest first). The name text becomes an atom. On
// failure the server is withdrawn, its destroy proc called, and the error
// raised again. While recording is on, the server is also added to the
// current server list. The record belongs to the registry until shut-down.
HFTServer QSCALL HFTServerNew(const char *name, HFTServerProvideProc provide, HFTServerDestroyProc destroy,
                              void *clientData);
// Withdraws the server, calls its destroy proc once and clears its procs.
// The record stays valid; a second destroy does nothing more.
void QSCALL HFTServerDestroy(HFTServer server);
// Withdraws the server and clears its procs without calling the destroy proc.
void HFTServerUnregister(HFTServer server);
// Shut-down: frees the registry and every server record ever made.
void HFTServerDropAll(void);
// The table of the newest server with that name for the version, or none.
HFT QSCALL HFTFindByName(QSAtom name, QSUns32 version);

// While an extension exports its tables, HFTNew appends each new table to
// `tables` and HFTServerNew each new server to `servers`; none turns
// recording off. The lists stay the caller's.
void HFTSetRecordingLists(QSPtrList tables, QSPtrList servers);

/* ---- Callables ---- */

// The extension host decides how a procedure of an extension becomes
// callable from the host and how the callable is released; until it
// installs its hooks, a procedure is its own callable.
typedef void *(*QSExtMakeCallbackHook)(QSExtension extension, void *procedure);
typedef void (*QSExtDestroyCallbackHook)(QSExtension extension, void *callable);
// Releases a callable made for a plug-in library (QSCallbackDestroy).
typedef void (*QSCallbackDestroyHook)(void *callable);
// Installs the hooks; none restores the default for that hook.
void QSExtSetCallbackHooks(QSExtMakeCallbackHook make, QSExtDestroyCallbackHook destroy, QSCallbackDestroyHook release);

void *QSCALL QSExtCreateCallback(QSExtension extension, void *procedure);
void QSCALL QSExtDestroyCallback(QSExtension extension, void *callable);
void QSCALL QSCallbackDestroy(void *callable);

#ifdef __cplusplus
}
#endif

#endif
