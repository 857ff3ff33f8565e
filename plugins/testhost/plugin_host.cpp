// The in-process host of plug-ins' tests.
#include "qs_plugin_host.h"

#include <cstring>

#include "qs_atom.h"
#include "qs_ext.h"
#include "qv_platform.h"
#include "qv_startup.h"
#include "qv_tools.h"
#include "shell_win_table.h"
#include "toolkit_test_util.h"

namespace qstest {

namespace {

constexpr QSAtom kPlugInFileAtom = 358;  // "PlugInFile"

// Set for the whole run from Start to Stop. Load gets only the plug-in's record and finds the main
// window through it, and Start refuses a second host while it is set.
PlugInHost *gHost = nullptr;
QVAppBuiltInProcs gBuiltIns{};

QSBool QSCALL Load(QSExtKindProcs, void *value, void **handshake, QSUns32 *version) {
  auto *plugIn = static_cast<InProcessPlugIn *>(value);
  QSPlugInAppData data = {gHost ? gHost->mainWindow : nullptr, nullptr};
  // Stays null when the entry fails before setting it, so the caller gets no stale pointer.
  QSExtHandshakeProc proc = nullptr;
  QSBool ok = plugIn->main(QSExtHandshakeVersion, version, &proc, &data);
  *handshake = reinterpret_cast<void *>(proc);
  return ok;
}

// Returns the full length even when the copy is cut: "pagecraft32.qpi" with size 8 gives "pagecra"
// and a zero, and returns 15.
QSInt32 QSCALL GetName(QSExtKindProcs, void *value, char *buffer, QSInt32 size) {
  const std::string &name = static_cast<InProcessPlugIn *>(value)->name;
  if (buffer && size > 0) {
    size_t n = name.size() < (size_t)size - 1 ? name.size() : (size_t)size - 1;
    std::memcpy(buffer, name.data(), n);
    buffer[n] = 0;
  }
  return (QSInt32)name.size();
}

QSExtKindProcsRec gKind = {sizeof(QSExtKindProcsRec), Load, nullptr, GetName, nullptr, nullptr};

void QSCALL PostInit() {
  WinTableSetProcs(nullptr);
  WinTableRegister();
}

void NoteFailure(QSExtension ext, QSInt32 phase, QSErrorCode code, void *clientData) {
  char name[256] = "";
  QSExtGetName(ext, name, sizeof name);
  static_cast<PlugInHost *>(clientData)->failures.push_back({name, phase, code});
}

}  // namespace

bool PlugInHost::Start(std::vector<InProcessPlugIn> plugIns) {
  if (started_ || gHost) return false;
  gHost = this;
  // Moved in before QSExtNew below, which is handed pointers to these elements; the vector must
  // not grow or be replaced while the host runs.
  plugIns_ = std::move(plugIns);
  failures.clear();
  fake.answers["Alert.AlertBox"] = 1;
  QVAppSetPlatProcs(&fake.shell);
  QVSysSetPlatProcs(&fake.sys);
  QVAlertSetPlatProcs(&fake.alert);
  gBuiltIns = QVAppBuiltInProcs{};
  gBuiltIns.size = sizeof gBuiltIns;
  if (withMenus) QVToolsRegisterBuiltIns(&gBuiltIns);
  QVAppSetBuiltInProcs(&gBuiltIns);
  // On failure started_ is still false and Stop would do nothing, so the steps are undone here.
  if (QVAppStartUp(nullptr, 0, 1 << 24, nullptr, 0, qvtest::InstallCurrentFake, PostInit) != 1) {
    QVAppSetBuiltInProcs(nullptr);
    if (withMenus) QVToolsUnregister();
    WinTableReset();
    gHost = nullptr;
    return false;
  }
  // Set before beforePlugIns runs, so that the callback can already look up extensions.
  started_ = true;
  // The files of a plug-in folder, as the program adds them.
  QSExtRegisterKind(kPlugInFileAtom, &gKind);
  for (InProcessPlugIn &p : plugIns_) QSExtNew(kPlugInFileAtom, &p);
  if (beforePlugIns) beforePlugIns();
  // A plug-in that fails a phase lands in failures; Start still returns true.
  QSExtStartAll(nullptr, NoteFailure, this);
  return true;
}

void PlugInHost::Stop() {
  if (!started_) return;
  started_ = false;
  // Plug-ins go first, while the host's tables still stand; failures while unloading are added to
  // the same list.
  QSExtUnloadAll(nullptr, NoteFailure, this);
  // What the shell's "Win" server made goes with it.
  if (HFTServer win = WinTableServer()) HFTServerDestroy(win);
  QVAppShutDown();
  QVAppSetBuiltInProcs(nullptr);
  // Reads withMenus again, so it must keep the value it had in Start.
  if (withMenus) QVToolsUnregister();
  WinTableReset();
  gHost = nullptr;
}

QSExtension PlugInHost::Extension(const std::string &name) const {
  if (!started_) return nullptr;
  for (QSInt32 i = 0; i < QSExtCount(); ++i) {
    QSExtension ext = QSExtAt(i);
    // Matches by the record's address as well as the name, so an extension that is not from
    // plugIns_ is never returned.
    for (const InProcessPlugIn &p : plugIns_)
      if (QSExtGetKindValue(ext) == &p && p.name == name) return ext;
  }
  return nullptr;
}

bool PlugInHost::Running(const std::string &name) const {
  QSExtension ext = Extension(name);
  return ext && !QSExtIsUnloaded(ext);
}

}  // namespace qstest
