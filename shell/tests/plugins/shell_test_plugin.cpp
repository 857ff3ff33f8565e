// The shell's test plug-ins, one library per SHELL_TEST_PLUGIN_KIND:
//   good: joins, takes the support, viewer, "Win" and model tables and
//     reports what it saw from its handshake on;
//   bad handshake: its handshake procedure refuses;
//   new tables: joins and publishes a table, then needs a "QuilView"
//     newer than the host serves;
//   no entry: exports no PlugInMain.
#include <windows.h>

#include <cstdio>

#include "qs_plugin.h"
#include "shell_test_plugin.h"

#if SHELL_TEST_PLUGIN_KIND != SHELL_TEST_PLUGIN_NO_ENTRY

namespace {

constexpr QSUns32 kViewerVersion = 0x20002u;
constexpr QSInt32 kViewerNumDocsSlot = 13, kViewerDocCloseSlot = 47;

// Set in the handshake and needed by every Callable, which registers procedures in this
// extension's name.
QSExtension gSelf = nullptr;
// Filled in stages by PlugInMain, Handshake, Import and Init. It is static because the test reads
// it through a pointer.
ShellTestPlugInReport gReport;

// Works only once Handshake has stored the host's table in QSPlugInCore. The cast checks nothing,
// so the type T must match the selector.
template <class T>
T Core(QSInt32 sel) {
  return reinterpret_cast<T>(QSPlugInCore[sel]);
}

// Wraps a procedure in a callback made by the host, the form in which the handshake records take
// them. The signature is lost in the cast, so the caller must cast the result to the right type.
template <class F>
void *Callable(F *f) {
  return Core<QSCoreExtCreateCallbackProc>(QSCoreExtCreateCallbackSel)(gSelf, reinterpret_cast<void *>(f));
}

QSAtom Atom(const char *text) { return Core<QSCoreAtomFromStringProc>(QSCoreAtomFromStringSel)(text); }

HFT Find(const char *name, QSUns32 version) {
  return Core<QSCoreFindByNameProc>(QSCoreFindByNameSel)(Atom(name), version);
}

// Serves no version of its table: the new-tables plug-in has only to publish the name, not to
// answer for it.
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
  // One version above kViewerVersion, so a host that stops there makes this import fail after the
  // export has already published its table.
  if (SHELL_TEST_PLUGIN_KIND == SHELL_TEST_PLUGIN_NEW_TABLES) return Find("QuilView", kViewerVersion + 1) != nullptr;
  gReport.support = Find("QuilSupport", QSSupportTableVersion);
  gReport.viewer = Find("QuilView", kViewerVersion);
  gReport.win = Find("Win", 0x20002u);
  gReport.model = Find("PDModel", 0x20002u);
  gReport.lym = Find("Lym", 0x20002u);
  // A single missing table fails the import, but all five results are in the report by then and
  // show which one it was.
  return gReport.support && gReport.viewer && gReport.win && gReport.model && gReport.lym;
}

// Appends a line to the file the variable names, if any.
void Tell(const char *line) {
  char path[MAX_PATH] = "";
  DWORD n = GetEnvironmentVariableA(SHELL_TEST_PLUGIN_REPORT_VARIABLE, path, sizeof path);
  // Zero means the variable is unset or empty. A result of at least the buffer's size is the
  // length needed, not a path, so nothing is written.
  if (n == 0 || n >= sizeof path) return;
  // Appending keeps the line from Init when Unload adds its own.
  if (FILE *out = std::fopen(path, "ab")) {
    std::fputs(line, out);
    std::fclose(out);
  }
}

QSBool QSCALL Init(void) {
  using NumDocs = QSInt32(QSCALL *)(void);
  // Relies on Import having found the viewer table; the slot is called without a check.
  HFT viewer = static_cast<HFT>(gReport.viewer);
  gReport.numDocs = reinterpret_cast<NumDocs>(viewer[kViewerNumDocsSlot])();
  gReport.initialised = 1;
  char line[160];
  std::snprintf(line, sizeof line, "main-window %d win-at-handshake %d slot47-replaced %d docs %d\n",
                gReport.mainWindow != nullptr, static_cast<int>(gReport.winAtHandshake),
                static_cast<int>(gReport.slot47ReplacedAtHandshake), static_cast<int>(gReport.numDocs));
  Tell(line);
  return 1;
}

QSBool QSCALL Unload(void) {
  Tell("unloaded\n");
  return 1;
}

QSBool QSCALL SecondStage(QSUns32 version, QSExtHandshakeDataRec *data) {
  if (version != QSExtHandshakeVersion) return 0;
  // Atoms and callbacks both go through the core table, so this can run only after Handshake.
  data->extensionName = Atom(SHELL_TEST_PLUGIN_KIND == SHELL_TEST_PLUGIN_GOOD ? "ShellTestGood" : "ShellTestNewTables");
  data->exportProc = reinterpret_cast<QSExtPhaseProc>(Callable(Export));
  data->importProc = reinterpret_cast<QSExtPhaseProc>(Callable(Import));
  data->initProc = reinterpret_cast<QSExtPhaseProc>(Callable(Init));
  data->unloadProc = reinterpret_cast<QSExtPhaseProc>(Callable(Unload));
  return 1;
}

QSBool QSCALL Handshake(QSUns32 version, QSExtHandshakeRec *record) {
  if (SHELL_TEST_PLUGIN_KIND == SHELL_TEST_PLUGIN_BAD_HANDSHAKE) return 0;
  if (version != QSExtHandshakeVersion || !record->core) return 0;
  // The extension and the core table must be stored before the first Find or Callable below, since
  // both read them.
  gSelf = record->extension;
  QSPlugInCore = record->core;
  HFT support = Find("QuilSupport", QSSupportTableVersion);
  if (HFT viewer = Find("QuilView", kViewerVersion)) {
    // Taken now, before the import phase, to show whether the host had already put its own entry
    // into the slot. A non-null replaced entry is what proves it.
    gReport.slot47AtHandshake = viewer[kViewerDocCloseSlot];
    using GetReplaced = HFTEntry(QSCALL *)(HFT, QSInt32, HFTEntry);
    if (support)
      gReport.slot47ReplacedAtHandshake = reinterpret_cast<GetReplaced>(support[QSSupportGetReplacedEntrySel])(
                                              viewer, kViewerDocCloseSlot, gReport.slot47AtHandshake) != nullptr;
  }
  // Kept apart from the lookup in Import, so the test can tell a table served this early from one
  // that arrives later.
  gReport.winAtHandshake = Find("Win", 0x20002u) != nullptr;
  record->secondStage = reinterpret_cast<QSExtSecondStageProc>(Callable(SecondStage));
  return 1;
}

}  // namespace

extern "C" QSPLUGINEXPORT QSBool QSPLUGINCALL PlugInMain(QSUns32 hostVersion, QSUns32 *version,
                                                         QSExtHandshakeProc *handshakeProc, QSPlugInAppData *data) {
  // A host that is too old is refused before the report or its output pointers are touched.
  if (hostVersion < QSExtHandshakeVersion) return 0;
  // Clears what an earlier start in the same process may have left, so the report describes this
  // one alone.
  gReport = ShellTestPlugInReport{};
  gReport.mainWindow = data ? data->mainWindow : nullptr;
  gReport.module = data ? data->module : nullptr;
  *version = QSExtHandshakeVersion;
  *handshakeProc = Handshake;
  return 1;
}

// Hands out the live report, not a copy: later phases show through the same pointer, which is good
// only while the library stays loaded.
extern "C" QSPLUGINEXPORT const ShellTestPlugInReport *ShellTestPlugInGetReport(void) { return &gReport; }

#else

// Gives the library something to export, so that it is an ordinary DLL lacking just the entry
// point.
extern "C" QSPLUGINEXPORT int ShellTestNotAPlugIn(void) { return 1; }

#endif
