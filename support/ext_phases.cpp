// The start phases and the unload pass over the extension list.
#include "qs_ext.h"

#include <cstring>

#include "ext_priv.h"
#include "qs_atom.h"
#include "qs_error.h"

namespace {

// Brings the listed extensions to life in four passes, handshake, export, import and init, and
// unloads them again at the end. A pass goes over the whole list before the next one starts, so
// exports have run before the first import asks for them. The handshake fills the record with the
// procedures that the later passes call. A phase that fails is reported and its extension
// unloaded, and the pass goes on with the next one.
constexpr QSAtom kCoreAtom = 332;  // "Core"
constexpr QSAtom kHostAtom = 357;  // "Host"

struct Progress {
  QSExtBeginProc begin;
  QSExtErrorProc error;
  void *clientData;
};

// Credits table replacements to the extension while it runs.
class ReplacingAs {
 public:
  // The previous owner comes back in the destructor, so a raise in the body cannot leave later
  // replacements credited to this extension.
  explicit ReplacingAs(QSExtension ext) : previous_(HFTSetReplacingOwner(ext)) {}
  ~ReplacingAs() { HFTSetReplacingOwner(previous_); }
  ReplacingAs(const ReplacingAs &) = delete;
  ReplacingAs &operator=(const ReplacingAs &) = delete;

 private:
  QSExtension previous_;
};

// One phase of one extension: on failure the error proc hears of it and the
// extension is unloaded.
template <class Body>
void RunPhase(QSExtension ext, QSInt32 phase, const Progress &p, Body &&body) {
  QSErrorCode code = QSBoundary([&] {
    // A raise from begin fails the phase too, before the body runs. Replacements that begin makes
    // are not credited to ext, as the owner is set after it.
    if (p.begin) p.begin(ext, phase, p.clientData);
    ReplacingAs owner(ext);
    body();
  });
  if (!code) return;
  // Reported before the unload, while the record still has its tables and servers. An error raised
  // by the error proc does not stop the unload.
  if (p.error) QSBoundaryIgnore([&] { p.error(ext, phase, code, p.clientData); });
  QSBoundaryIgnore([&] { QSExtUnload(ext); });
}

// Gives a callable back to the extension's kind on every path.
struct ReleaseCallable {
  QSExtension ext;
  void *callable;
  ~ReleaseCallable() {
    // This destructor may run while an exception unwinds the stack; a second one leaving it would
    // end the process.
    QSBoundaryIgnore([&] { QSExtDestroyCallback(ext, callable); });
  }
};

void Handshake(QSExtension ext) {
  QSExtKindProcs procs = ext->kindProcs;
  void *handshake = nullptr;
  QSUns32 version = 0;
  if (QSExtLoadProc load = QSExtKindProc(procs, load)) {
    if (!load(procs, ext->kindValue, &handshake, &version)) QSRaiseNoReturn(QSErrExtCannotLoad);
  }
  // Set before the checks below, because a non-null handshakeProc is what tells QSExtStartAll that
  // the record has had its turn.
  ext->handshakeProc = handshake;
  ext->version = version;
  if (version != QSExtHandshakeVersion) QSRaiseNoReturn(QSErrExtBadHandshake);
  // A plug-in that names no handshake procedure cannot be joined.
  if (!handshake) QSRaiseNoReturn(QSErrExtCannotLoad);

  QSExtHandshakeRec record = {QSExtHandshakeVersion, ext, HFTFindByName(kCoreAtom, QSExtHandshakeVersion), nullptr};
  auto callable = reinterpret_cast<QSExtHandshakeProc>(QSExtCreateCallback(ext, handshake));
  QSBool ok = 0;
  {
    // The block ends before ok is tested, so the callable goes back also when the plug-in refuses
    // or raises.
    ReleaseCallable release{ext, reinterpret_cast<void *>(callable)};
    ok = callable(QSExtHandshakeVersion, &record);
  }
  if (!ok) QSRaiseNoReturn(QSErrExtBadHandshake);
  if (!record.secondStage) QSRaiseNoReturn(QSErrExtCannotLoad);

  QSExtHandshakeDataRec data = {QSExtHandshakeVersion, kHostAtom, QSAtomNull, nullptr, nullptr, nullptr, nullptr};
  {
    ReleaseCallable release{ext, reinterpret_cast<void *>(record.secondStage)};
    ok = record.secondStage(QSExtHandshakeVersion, &data);
  }
  if (!ok) QSRaiseNoReturn(QSErrExtBadHandshake);

  // Records ahead in the list already have their names, so the first claim wins: if records 1 and
  // 2 both give atom 400, record 2 raises. Nameless records clash with nobody.
  for (QSInt32 i = 0, n = QSExtCount(); i < n; ++i) {
    QSExtension other = QSExtAt(i);
    if (other == ext || other == QSExtGetHost() || other->unloaded) continue;
    if (!QSExtNameDiffers(other, data.extensionName)) QSRaiseNoReturn(QSErrExtDuplicateName);
  }
  // Written only after the checks, so a handshake that fails above hands over no unload procedure
  // for QSExtUnload to call.
  ext->name = data.extensionName;
  if (data.exportProc) ext->exportProc = data.exportProc;
  if (data.importProc) ext->importProc = data.importProc;
  if (data.initProc) ext->initProc = data.initProc;
  if (data.unloadProc) ext->unloadProc = data.unloadProc;
}

void Export(QSExtension ext) {
  if (ext->version != QSExtHandshakeVersion) QSRaiseNoReturn(QSErrExtPhaseFailed);
  // Without lists the export still runs, only unrecorded.
  QSTryIgnore([&] {
    if (!ext->tables) ext->tables = QSPtrListNew(4);
    if (!ext->servers) ext->servers = QSPtrListNew(4);
  });
  // When just one of the two lists could be made, recording stays off and the empty list is freed
  // at the end.
  bool recording = ext->tables && ext->servers;
  if (recording) HFTSetRecordingLists(ext->tables, ext->servers);
  struct EndRecording {
    QSExtension ext;
    // Runs also when the export raises; otherwise the next extension's tables would be recorded in
    // this one's lists.
    ~EndRecording() {
      HFTSetRecordingLists(nullptr, nullptr);
      if (ext->tables && QSPtrListCount(ext->tables) == 0) {
        QSPtrListDestroy(ext->tables);
        ext->tables = nullptr;
      }
      if (ext->servers && QSPtrListCount(ext->servers) == 0) {
        QSPtrListDestroy(ext->servers);
        ext->servers = nullptr;
      }
    }
  } end{ext};
  QSExtPhaseProc proc = ext->exportProc;
  // Cleared before the call, so the export cannot run a second time even if it raises.
  ext->exportProc = nullptr;
  if (!proc()) QSRaiseNoReturn(QSErrExtPhaseFailed);
}

void CallOnce(QSExtension ext, QSExtPhaseProc QSExtensionRec::*field) {
  if (ext->version != QSExtHandshakeVersion) QSRaiseNoReturn(QSErrExtPhaseFailed);
  QSExtPhaseProc proc = ext->*field;
  ext->*field = nullptr;
  if (!proc()) QSRaiseNoReturn(QSErrExtPhaseFailed);
}

}  // namespace

extern "C" void QSExtStartAll(QSExtBeginProc begin, QSExtErrorProc error, void *clientData) {
  const Progress p{begin, error, clientData};
  QSExtension host = QSExtGetHost();
  // The list does not grow during the passes; a count taken per pass is safe either way.
  for (QSInt32 i = 0; i < QSExtCount(); ++i) {
    QSExtension ext = QSExtAt(i);
    // A record that went through its handshake already is never loaded twice.
    if (ext == host || ext->unloaded || ext->handshakeProc) continue;
    RunPhase(ext, QSExtPhaseHandshake, p, [&] { Handshake(ext); });
  }
  for (QSInt32 i = 0; i < QSExtCount(); ++i) {
    QSExtension ext = QSExtAt(i);
    if (ext == host || ext->unloaded || !ext->exportProc) continue;
    RunPhase(ext, QSExtPhaseExport, p, [&] { Export(ext); });
  }
  for (QSInt32 i = 0; i < QSExtCount(); ++i) {
    QSExtension ext = QSExtAt(i);
    // An extension that failed in an earlier pass is marked unloaded by now and drops out here.
    if (ext == host || ext->unloaded || !ext->importProc) continue;
    RunPhase(ext, QSExtPhaseImport, p, [&] { CallOnce(ext, &QSExtensionRec::importProc); });
  }
  for (QSInt32 i = 0; i < QSExtCount(); ++i) {
    QSExtension ext = QSExtAt(i);
    if (ext == host || ext->unloaded || !ext->initProc) continue;
    RunPhase(ext, QSExtPhaseInit, p, [&] { CallOnce(ext, &QSExtensionRec::initProc); });
  }
}

extern "C" void QSExtUnloadAll(QSExtBeginProc begin, QSExtErrorProc error, void *clientData) {
  QSExtension host = QSExtGetHost();
  for (QSInt32 i = 0; i < QSExtCount(); ++i) {
    QSExtension ext = QSExtAt(i);
    if (ext == host || ext->unloaded) continue;
    // An error from begin is ignored here, unlike in RunPhase: the unload goes ahead regardless.
    if (begin) QSBoundaryIgnore([&] { begin(ext, QSExtPhaseUnload, clientData); });
    QSErrorCode code = QSBoundary([&] { QSExtUnload(ext); });
    if (code && error) QSBoundaryIgnore([&] { error(ext, QSExtPhaseUnload, code, clientData); });
  }
}
