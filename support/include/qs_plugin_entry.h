// The entry and handshake steps every plug-in built here shares: what
// PlugInMain answers, the first stage that binds the host's tables, and
// the second stage that names the extension and hands over its phases.
// Each plug-in brings its specifics (its handshake procedure, the tables
// it wants with the versions it accepts, its second stage, its name and
// phase procedures); the steps, their order and the answers are the same
// for all.
#ifndef QS_PLUGIN_ENTRY_H
#define QS_PLUGIN_ENTRY_H

#include "qs_plugin.h"

#ifdef __cplusplus
#include <cstddef>

// The callable the host keeps for a procedure of the extension.
inline void *QSPlugInCallable(QSExtension self, void *procedure) {
  return QSTableCall(QSPlugInCore, QSCoreExtCreateCallbackSel, QSCoreExtCreateCallbackProc)(self, procedure);
}

// PlugInMain's work: keeps the main window and the module from the record
// (none without one), answers the smaller of the host's handshake version
// and ours, and the handshake procedure. Always true.
inline QSBool QSPlugInAnswerMain(QSUns32 hostVersion, QSUns32 *version, QSExtHandshakeProc *handshakeProc,
                                 QSPlugInAppData *appData, QSExtHandshakeProc handshake, void *&mainWindow,
                                 void *&module) {
  mainWindow = appData ? appData->mainWindow : nullptr;
  module = appData ? appData->module : nullptr;
  if (version) *version = hostVersion < QSExtHandshakeVersion ? hostVersion : QSExtHandshakeVersion;
  if (handshakeProc) *handshakeProc = handshake;
  return 1;
}

// A host table the first stage binds: asked for from `highest` down to
// `lowest`, the first version served wins; the table and that version go
// where `table` and `version` point.
struct QSPlugInTableWant {
  const char *name;
  QSUns32 highest;
  QSUns32 lowest;
  HFT *table;
  QSUns32 *version;
};

// The first handshake stage. Refuses a stage or record version other than
// ours, or a record without "Core". Otherwise keeps the extension and
// "Core", clears every wanted table, then binds them in order and refuses
// at the first one not served in its versions (the later ones are not
// asked for). Refuses a null second stage, once the tables are bound; else
// hands it over as a callable of the extension and answers true.
template <size_t N>
QSBool QSPlugInBindHost(QSUns32 version, QSExtHandshakeRec *record, QSExtension &self,
                        const QSPlugInTableWant (&tables)[N], QSExtSecondStageProc secondStage) {
  if (version != QSExtHandshakeVersion || !record || record->version != QSExtHandshakeVersion || !record->core)
    return 0;
  self = record->extension;
  QSPlugInCore = record->core;
  for (const QSPlugInTableWant &want : tables) {
    *want.table = nullptr;
    *want.version = 0;
  }
  for (const QSPlugInTableWant &want : tables)
    if (!QSPlugInFindTable(want.name, want.highest, want.lowest, *want.table, *want.version)) return 0;
  if (!secondStage) return 0;
  record->secondStage =
      reinterpret_cast<QSExtSecondStageProc>(QSPlugInCallable(self, reinterpret_cast<void *>(secondStage)));
  return 1;
}

// What a plug-in hands over in its second stage.
struct QSPlugInPhases {
  const char *name;  // the extension's name
  QSExtPhaseProc exportProc;
  QSExtPhaseProc importProc;
  QSExtPhaseProc initProc;
  QSExtPhaseProc unloadProc;
};

// The second stage: refuses a version other than ours or no record;
// otherwise names the extension and hands over the four phase procedures
// in the order export, import, init, unload, each as a callable of the
// extension (a null one stays null), and answers true.
inline QSBool QSPlugInNamePhases(QSUns32 version, QSExtHandshakeDataRec *data, QSExtension self,
                                 const QSPlugInPhases &phases) {
  if (version != QSExtHandshakeVersion || !data) return 0;
  data->extensionName = QSTableCall(QSPlugInCore, QSCoreAtomFromStringSel, QSCoreAtomFromStringProc)(phases.name);
  auto callable = [self](QSExtPhaseProc proc) {
    return proc ? reinterpret_cast<QSExtPhaseProc>(QSPlugInCallable(self, reinterpret_cast<void *>(proc))) : nullptr;
  };
  data->exportProc = callable(phases.exportProc);
  data->importProc = callable(phases.importProc);
  data->initProc = callable(phases.initProc);
  data->unloadProc = callable(phases.unloadProc);
  return 1;
}

// The library's export PlugInMain (its one entry in the host's sense),
// passed on to the plug-in's own entry.
#define QS_PLUGIN_MAIN_EXPORT(entry)                                                                        \
  extern "C" QSPLUGINEXPORT QSBool QSPLUGINCALL PlugInMain(                                                 \
      QSUns32 hostVersion, QSUns32 *version, QSExtHandshakeProc *handshakeProc, QSPlugInAppData *appData) { \
    return entry(hostVersion, version, handshakeProc, appData);                                             \
  }

#endif  // __cplusplus

#endif
