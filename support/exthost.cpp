// The extension host: extension records, kinds and the phases that join plug-ins to the host.
#include "qs_ext.h"

#include <cstring>

#include "core_tables_priv.h"
#include "ext_priv.h"
#include "hft_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_notify.h"

namespace {

// Keeps the list of extension records and the list of kinds, whose procedures know how to load,
// name and unload an extension and how to wrap its callbacks. The host registers itself first, as
// a record of its own kind, and installs the callback hooks and the observer that keeps the table
// lists true. A new record takes its kind's procedures once, when it is made. Unloading empties a
// record but leaves it in the list; shut-down frees the records, the lists and the hooks.
constexpr QSAtom kHostAtom = 357;        // "Host"
constexpr QSAtom kPlugInFileAtom = 358;  // "PlugInFile"

struct KindEntry {
  QSAtom kind;
  QSExtKindProcs procs;
};

QSPtrList gKinds = nullptr;
QSPtrList gExtensions = nullptr;
QSExtension gHost = nullptr;
// The "PlugInFile" kind's procs, found once it is registered.
QSExtKindProcs gPlugInFileProcs = nullptr;

QSInt32 QSCALL HostGetName(QSExtKindProcs, void *, char *buffer, QSInt32 size) {
  static const char kName[] = "Host";
  QSInt32 len = (QSInt32)sizeof(kName) - 1;
  if (!buffer) return len;
  // The full length comes back whatever fits, so a caller can ask with a null buffer first. With
  // size 3, two characters are copied, giving "Ho" and a zero, and the answer is still 4.
  if (size <= 0) return len;
  QSInt32 n = len < size - 1 ? len : size - 1;
  std::memcpy(buffer, kName, (size_t)n);
  buffer[n] = 0;
  return len;
}

// The size comes first so that QSExtKindProc can tell which slots the record holds. With the
// callback slots null, MakeCallback gives host procedures back unchanged.
QSExtKindProcsRec gHostProcs = {(QSUns32)sizeof(QSExtKindProcsRec), nullptr, nullptr, HostGetName, nullptr, nullptr};

KindEntry *FindKind(QSAtom kind) {
  for (QSInt32 i = 0, n = QSPtrListCount(gKinds); i < n; ++i) {
    auto *e = static_cast<KindEntry *>(QSPtrListGet(gKinds, i));
    if (e->kind == kind) return e;
  }
  return nullptr;
}

// A null ext, or a kind without the slot, means that the procedure can be called directly;
// DestroyCallback then has nothing to undo.
void *MakeCallback(QSExtension ext, void *procedure) {
  QSExtKindProcs procs = ext ? ext->kindProcs : nullptr;
  if (QSExtMakeCallbackProc make = QSExtKindProc(procs, makeCallback)) return make(procs, ext->kindValue, procedure);
  return procedure;
}

void DestroyCallback(QSExtension ext, void *callable) {
  QSExtKindProcs procs = ext ? ext->kindProcs : nullptr;
  if (QSExtDestroyCallbackProc destroy = QSExtKindProc(procs, destroyCallback))
    destroy(procs, ext->kindValue, callable);
}

void ReleaseCallable(void *callable) {
  // This hook gets no extension, so it falls back on the "PlugInFile" kind with a null value. A
  // failed search is not remembered: the kind may be registered later.
  if (!gPlugInFileProcs) {
    KindEntry *e = FindKind(kPlugInFileAtom);
    gPlugInFileProcs = e ? e->procs : nullptr;
  }
  if (QSExtDestroyCallbackProc destroy = QSExtKindProc(gPlugInFileProcs, destroyCallback))
    destroy(gPlugInFileProcs, nullptr, callable);
}

void EnsureLists() {
  if (!gKinds) gKinds = QSPtrListNew(5);
  if (!gExtensions) gExtensions = QSPtrListNew(10);
}

QSExtension NewRecord(QSExtKindProcs procs, void *value) {
  EnsureLists();
  // Zeroed memory is the starting state the phases rely on: not unloaded, no handshake, no phase
  // procedures and no lists.
  auto *ext = static_cast<QSExtension>(QSMemCallocChecked(1, sizeof(QSExtensionRec)));
  ext->kindProcs = procs;
  ext->kindValue = value;
  ext->name = QSAtomNull;
  QSPtrListAppendOrFree(gExtensions, ext);
  return ext;
}

// Clients may still hold an unloaded extension's tables, so they are only
// emptied here; the list keeps them until shut-down frees them.
void DropLists(QSExtension ext) {
  if (ext->tables) {
    for (QSInt32 i = 0, n = QSPtrListCount(ext->tables); i < n; ++i)
      HFTInvalidate(static_cast<HFT>(QSPtrListGet(ext->tables, i)));
  }
  if (ext->servers) {
    for (QSInt32 i = 0, n = QSPtrListCount(ext->servers); i < n; ++i)
      HFTServerUnregister(static_cast<HFTServer>(QSPtrListGet(ext->servers, i)));
    // Servers are unregistered at once and their list goes with them, while the table list has to
    // stay.
    QSPtrListDestroy(ext->servers);
    ext->servers = nullptr;
  }
}

// A table that its maker destroys leaves the maker's list, so that the list
// only ever holds live tables.
void ForgetDestroyedTable(HFT table) {
  // The observer is told the table but not its maker, so each record's list is searched.
  for (QSInt32 i = 0, n = QSExtCount(); i < n; ++i) {
    QSExtension ext = QSExtAt(i);
    QSInt32 at = ext->tables ? QSPtrListIndexOf(ext->tables, table) : -1;
    if (at >= 0) QSPtrListRemoveAt(ext->tables, at);
  }
}

}  // namespace

extern "C" void QSExtRegisterHost(void) {
  EnsureLists();
  // Checked before anything is registered, so a second call raises and leaves the first
  // registration as it was.
  if (gHost || FindKind(kHostAtom)) QSRaiseNoReturn(QSErrAlreadyRegistered);
  QSExtRegisterKind(kHostAtom, &gHostProcs);
  gHost = NewRecord(&gHostProcs, nullptr);
  HFTSetDestroyObserver(ForgetDestroyedTable);
  QSExtSetCallbackHooks(MakeCallback, DestroyCallback, ReleaseCallable);
  HFTCoreRegister();
}

extern "C" QSExtension QSExtGetHost(void) { return gHost; }

extern "C" void QSExtRegisterKind(QSAtom kind, QSExtKindProcs procs) {
  EnsureLists();
  KindEntry *old = FindKind(kind);
  if (old && old->procs) QSRaiseNoReturn(QSErrAlreadyRegistered);
  auto *e = static_cast<KindEntry *>(QSMemAllocChecked(sizeof(KindEntry)));
  e->kind = kind;
  e->procs = procs;
  QSPtrListAppendOrFree(gKinds, e);
}

extern "C" QSExtension QSExtNew(QSAtom kind, void *value) {
  EnsureLists();
  KindEntry *e = FindKind(kind);
  // An unknown kind gives a record without procedures, and registering the kind afterwards does
  // not change that record.
  return NewRecord(e ? e->procs : nullptr, value);
}

extern "C" void QSExtUnload(QSExtension ext) {
  // A null extension, one already unloaded and the host itself are quietly left alone.
  if (!ext || ext->unloaded || ext == gHost) return;
  if (QSExtPhaseProc unload = ext->unloadProc; unload && ext->version == QSExtHandshakeVersion) {
    ext->unloadProc = nullptr;
    // Entries that the unload procedure replaces are credited to ext as well, so HFTWithdrawOwner
    // below takes them back too.
    QSExtension previous = HFTSetReplacingOwner(ext);
    // An unload proc's error changes nothing: the extension goes anyway.
    QSBoundaryIgnore([&] { unload(); });
    HFTSetReplacingOwner(previous);
  }
  // Nothing may call into the extension once it is gone: take back its
  // notifications and the entries it put into tables, and empty its own
  // tables, before the kind lets go of its code.
  QSNotifierUnregisterOwner(ext);
  HFTWithdrawOwner(ext);
  DropLists(ext);
  ext->exportProc = ext->importProc = ext->initProc = nullptr;
  // Marked before the kind's procedure runs, so if that raises, a second call does not start the
  // work again.
  ext->unloaded = 1;
  QSExtKindProcs procs = ext->kindProcs;
  if (QSExtUnloadProc unload = QSExtKindProc(procs, unload)) unload(procs, ext->kindValue);
}

extern "C" void QSExtShutdown(void) {
  if (gKinds) {
    for (QSInt32 i = 0, n = QSPtrListCount(gKinds); i < n; ++i) QSMemFree(QSPtrListGet(gKinds, i));
    QSPtrListDestroy(gKinds);
    gKinds = nullptr;
  }
  if (gExtensions) {
    // Tables first: each destroy looks through every record's list.
    for (QSInt32 i = 0, n = QSPtrListCount(gExtensions); i < n; ++i) {
      auto *ext = static_cast<QSExtension>(QSPtrListGet(gExtensions, i));
      if (QSPtrList tables = ext->tables) {
        // Detached before the walk: each HFTDestroy calls ForgetDestroyedTable, which would
        // otherwise remove entries from the very list being counted through and make it skip
        // tables.
        ext->tables = nullptr;
        for (QSInt32 t = 0, m = QSPtrListCount(tables); t < m; ++t)
          HFTDestroy(static_cast<HFT>(QSPtrListGet(tables, t)));
        QSPtrListDestroy(tables);
      }
    }
    for (QSInt32 i = 0, n = QSPtrListCount(gExtensions); i < n; ++i) {
      auto *ext = static_cast<QSExtension>(QSPtrListGet(gExtensions, i));
      QSPtrListDestroy(ext->servers);
      QSMemFree(ext);
    }
    QSPtrListDestroy(gExtensions);
    gExtensions = nullptr;
  }
  // The observer is still installed here, but gExtensions is null, so QSExtCount gives 0 and it
  // touches no freed record.
  QSCoreTablesDestroy();
  HFTSetDestroyObserver(nullptr);
  gHost = nullptr;
  // The cached procedures belong to the kinds just dropped; a later start has to look them up
  // again.
  gPlugInFileProcs = nullptr;
  QSExtSetCallbackHooks(nullptr, nullptr, nullptr);
  HFTServerDropAll();
}

extern "C" QSInt32 QSExtGetName(QSExtension ext, char *buffer, QSInt32 size) {
  QSExtKindProcs procs = ext ? ext->kindProcs : nullptr;
  if (QSExtGetNameProc getName = QSExtKindProc(procs, getName)) return getName(procs, ext->kindValue, buffer, size);
  if (buffer && size > 0) buffer[0] = 0;
  return 0;
}

extern "C" QSBool QSExtNameDiffers(QSExtension ext, QSAtom name) {
  // Gives 0 only for two equal, non-null atoms: 400 and 400 do not differ, but two null names do.
  return ext->name == QSAtomNull || name == QSAtomNull || ext->name != name;
}

extern "C" QSAtom QSExtGetNameAtom(QSExtension ext) { return ext->name; }
extern "C" QSBool QSExtIsUnloaded(QSExtension ext) { return ext->unloaded != 0; }
extern "C" void *QSExtGetKindValue(QSExtension ext) { return ext->kindValue; }
extern "C" QSInt32 QSExtCount(void) { return gExtensions ? QSPtrListCount(gExtensions) : 0; }
extern "C" QSExtension QSExtAt(QSInt32 index) {
  // Null for an index outside the list, and before the first record is made.
  if (!gExtensions || index < 0 || index >= QSPtrListCount(gExtensions)) return nullptr;
  return static_cast<QSExtension>(QSPtrListGet(gExtensions, index));
}
