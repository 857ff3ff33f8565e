// The shell's test plug-ins, one library per SHELL_TEST_PLUGIN_KIND:
//   good: joins, takes the support, viewer, "Win" and model tables and
//     reports what it saw from its handshake on;
//   bad handshake: its handshake procedure refuses;
//   new tables: joins and publishes a table, then needs a "QuilView"
//     newer than the host serves;
//   no entry: exports no PlugInMain.
#include "qs_plugin.h"
#include "shell_test_plugin.h"

#if SHELL_TEST_PLUGIN_KIND != SHELL_TEST_PLUGIN_NO_ENTRY

namespace {

constexpr QSUns32 kViewerVersion = 0x20002u;
constexpr QSInt32 kViewerNumDocsSlot = 13, kViewerDocCloseSlot = 47;

QSExtension gSelf = nullptr;
ShellTestPlugInReport gReport;

template <class T>
T Core(QSInt32 sel) {
  return reinterpret_cast<T>(QSPlugInCore[sel]);
}

template <class F>
void *Callable(F *f) {
  return Core<QSCoreExtCreateCallbackProc>(QSCoreExtCreateCallbackSel)(gSelf, reinterpret_cast<void *>(f));
}

QSAtom Atom(const char *text) { return Core<QSCoreAtomFromStringProc>(QSCoreAtomFromStringSel)(text); }

HFT Find(const char *name, QSUns32 version) {
  return Core<QSCoreFindByNameProc>(QSCoreFindByNameSel)(Atom(name), version);
}

HFT QSCALL ProvideNone(HFTServer, QSUns32, void *) { return nullptr; }

QSBool QSCALL Export(void) {
  if (SHELL_TEST_PLUGIN_KIND != SHELL_TEST_PLUGIN_NEW_TABLES) return 1;
  HFT support = Find("QuilSupport", QSSupportTableVersion);
  if (!support) return 0;
  using ServerNew = HFTServer(QSCALL *)(const char *, HFTServerProvideProc, HFTServerDestroyProc, void *);
  return reinterpret_cast<ServerNew>(support[QSSupportServerNewSel])(SHELL_TEST_NEW_TABLES_TABLE, ProvideNone, nullptr,
                                                                     nullptr) != nullptr;
}

QSBool QSCALL Import(void) {
  if (SHELL_TEST_PLUGIN_KIND == SHELL_TEST_PLUGIN_NEW_TABLES) return Find("QuilView", kViewerVersion + 1) != nullptr;
  gReport.support = Find("QuilSupport", QSSupportTableVersion);
  gReport.viewer = Find("QuilView", kViewerVersion);
  gReport.win = Find("Win", 0x20002u);
  gReport.model = Find("PDModel", 0x20002u);
  gReport.lym = Find("Lym", 0x20002u);
  return gReport.support && gReport.viewer && gReport.win && gReport.model && gReport.lym;
}

QSBool QSCALL Init(void) {
  using NumDocs = QSInt32(QSCALL *)(void);
  HFT viewer = static_cast<HFT>(gReport.viewer);
  gReport.numDocs = reinterpret_cast<NumDocs>(viewer[kViewerNumDocsSlot])();
  gReport.initialised = 1;
  return 1;
}

QSBool QSCALL SecondStage(QSUns32 version, QSExtHandshakeDataRec *data) {
  if (version != QSExtHandshakeVersion) return 0;
  data->extensionName = Atom(SHELL_TEST_PLUGIN_KIND == SHELL_TEST_PLUGIN_GOOD ? "ShellTestGood" : "ShellTestNewTables");
  data->exportProc = reinterpret_cast<QSExtPhaseProc>(Callable(Export));
  data->importProc = reinterpret_cast<QSExtPhaseProc>(Callable(Import));
  data->initProc = reinterpret_cast<QSExtPhaseProc>(Callable(Init));
  return 1;
}

QSBool QSCALL Handshake(QSUns32 version, QSExtHandshakeRec *record) {
  if (SHELL_TEST_PLUGIN_KIND == SHELL_TEST_PLUGIN_BAD_HANDSHAKE) return 0;
  if (version != QSExtHandshakeVersion || !record->core) return 0;
  gSelf = record->extension;
  QSPlugInCore = record->core;
  if (HFT viewer = Find("QuilView", kViewerVersion)) gReport.slot47AtHandshake = viewer[kViewerDocCloseSlot];
  gReport.winAtHandshake = Find("Win", 0x20002u) != nullptr;
  record->secondStage = reinterpret_cast<QSExtSecondStageProc>(Callable(SecondStage));
  return 1;
}

}  // namespace

extern "C" QSPLUGINEXPORT QSBool QSPLUGINCALL PlugInMain(QSUns32 hostVersion, QSUns32 *version,
                                                         QSExtHandshakeProc *handshakeProc, QSPlugInAppData *data) {
  if (hostVersion < QSExtHandshakeVersion) return 0;
  gReport = ShellTestPlugInReport{};
  gReport.mainWindow = data ? data->mainWindow : nullptr;
  gReport.module = data ? data->module : nullptr;
  *version = QSExtHandshakeVersion;
  *handshakeProc = Handshake;
  return 1;
}

extern "C" QSPLUGINEXPORT const ShellTestPlugInReport *ShellTestPlugInGetReport(void) { return &gReport; }

#else

extern "C" QSPLUGINEXPORT int ShellTestNotAPlugIn(void) { return 1; }

#endif
