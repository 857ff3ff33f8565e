// The body shared by the test plug-ins. Before including it, a plug-in
// defines TEST_PLUGIN_NAME, TEST_PLUGIN_TABLE, TEST_PLUGIN_VERSION (what it
// answers PlugInMain), TEST_PLUGIN_INIT_OK and TEST_PLUGIN_GREET (what its
// greeting adds to the one it replaced). Built as a library, the entry is
// PlugInMain; built into a test program, QS_PLUGIN_ENTRY names it.
#include "qs_plugin.h"
#include "test_host.h"

#ifndef QS_PLUGIN_ENTRY
#define QS_PLUGIN_ENTRY PlugInMain
#endif

namespace {

// These four fill in stages: gSelf in Handshake, gSupport and gOwnTable in Export, gTestHost in
// Import. A helper that reads one of them must not run before its stage.
QSExtension gSelf = nullptr;
HFT gSupport = nullptr;
HFT gTestHost = nullptr;
HFT gOwnTable = nullptr;

template <class T>
T Core(QSInt32 sel) {
  return reinterpret_cast<T>(QSPlugInCore[sel]);
}

template <class T>
T Support(QSInt32 sel) {
  return reinterpret_cast<T>(gSupport[sel]);
}

// Hands the host gSelf with the procedure, so Handshake has to store both gSelf and QSPlugInCore
// before the first call.
void *Callable(void *procedure) {
  return Core<QSCoreExtCreateCallbackProc>(QSCoreExtCreateCallbackSel)(gSelf, procedure);
}

template <class F>
void *Proc(F *f) {
  return reinterpret_cast<void *>(f);
}

HFT Find(const char *name, QSUns32 version) {
  QSAtom atom = Core<QSCoreAtomFromStringProc>(QSCoreAtomFromStringSel)(name);
  return Core<QSCoreFindByNameProc>(QSCoreFindByNameSel)(atom, version);
}

// Silent until Import has found the host's table, so a plug-in turned away at the handshake leaves
// nothing in the log.
void Note(const char *line) {
  if (gTestHost) reinterpret_cast<TestNoteProc>(gTestHost[TestHostNoteSel])(line);
}

QSInt32 QSCALL Answer(void) {
  using Mul = QSFixed(QSCALL *)(QSFixed, QSFixed);
  // The operands are fixed-point numbers with 16 fraction bits: 6.0 times 7.0 gives 42 << 16, and
  // the shift brings it back to 42.
  return Support<Mul>(QSSupportFixedMulSel)(6 << 16, 7 << 16) >> 16;
}

struct NoteWhenUnwound {
  ~NoteWhenUnwound() { Note(TEST_PLUGIN_NAME ":unwound"); }
};

void QSCALL RaiseThrough(QSUns32 code) {
  // Its destructor writes the "unwound" line, which shows that the raise ran this frame's clean-up
  // on its way to the host.
  NoteWhenUnwound guard;
  QSPlugInRaise(code);
}

QSUns32 QSCALL CatchFrom(TestHostRaiseProc hostProc, QSUns32 code) {
  return QSPlugInTry([&] { hostProc(code); });
}

QSInt32 QSCALL Greet(void) {
  using GetReplaced = HFTEntry(QSCALL *)(HFT, QSInt32, HFTEntry);
  // The replaced entry is looked up by the entry that Import installed, so this must yield the
  // same callback for Greet as it did there.
  HFTEntry self = Callable(Proc(Greet));
  auto previous = reinterpret_cast<TestGreetProc>(
      Support<GetReplaced>(QSSupportGetReplacedEntrySel)(gTestHost, TestHostGreetSel, self));
  // With the "ok" plug-in directly over the host's greeting this is 10 + 1 = 11. Without a
  // previous entry only the plug-in's own share is answered.
  return TEST_PLUGIN_GREET + (previous ? previous() : 0);
}

void QSCALL AfterInit(void *) { Note(TEST_PLUGIN_NAME ":notified"); }

HFT QSCALL ProvideOwn(HFTServer, QSUns32 version, void *) { return version <= 1 ? gOwnTable : nullptr; }

void QSCALL DestroyOwn(HFTServer, void *) {
  using Destroy = void(QSCALL *)(HFT);
  Support<Destroy>(QSSupportHFTDestroySel)(gOwnTable);
  // From here on ProvideOwn answers null instead of a destroyed table.
  gOwnTable = nullptr;
}

QSBool QSCALL Export(void) {
  // Comes first because every Support call below reads its slot from gSupport.
  gSupport = Find("QuilSupport", QSSupportTableVersion);
  if (!gSupport) return 0;
  using ServerNew = HFTServer(QSCALL *)(const char *, HFTServerProvideProc, HFTServerDestroyProc, void *);
  using New = HFT(QSCALL *)(HFTServer, QSInt32);
  using Replace = HFTEntry(QSCALL *)(HFT, QSInt32, HFTEntry, QSUns32);
  // The table is created for this server, so the server has to exist first; until the next line
  // ProvideOwn would answer null.
  HFTServer server = Support<ServerNew>(QSSupportServerNewSel)(TEST_PLUGIN_TABLE, ProvideOwn, DestroyOwn, nullptr);
  gOwnTable = Support<New>(QSSupportHFTNewSel)(server, TestPlugInSlotCount);
  auto replace = Support<Replace>(QSSupportReplaceEntrySel);
  replace(gOwnTable, TestPlugInAnswerSel, Callable(Proc(Answer)), 0);
  replace(gOwnTable, TestPlugInRaiseSel, Callable(Proc(RaiseThrough)), 0);
  replace(gOwnTable, TestPlugInCatchSel, Callable(Proc(CatchFrom)), 0);
  return 1;
}

QSBool QSCALL Import(void) {
  gTestHost = Find(TestHostTableName, 1);
  if (!gTestHost) return 0;
  using Replace = HFTEntry(QSCALL *)(HFT, QSInt32, HFTEntry, QSUns32);
  // HFTSlotReplaceable keeps the slot open for the next plug-in, which lets several greetings
  // stack up.
  Support<Replace>(QSSupportReplaceEntrySel)(gTestHost, TestHostGreetSel, Callable(Proc(Greet)), HFTSlotReplaceable);
  reinterpret_cast<TestNotifierRegisterProc>(gTestHost[TestHostNotifierRegisterSel])(
      0, gSelf, Callable(Proc(AfterInit)), nullptr);
  return 1;
}

QSBool QSCALL Init(void) {
  // Noted before the result is returned, so an initialisation that fails is logged too.
  Note(TEST_PLUGIN_NAME ":init");
  return TEST_PLUGIN_INIT_OK;
}

QSBool QSCALL Unload(void) {
  Note(TEST_PLUGIN_NAME ":unload");
  return 1;
}

QSBool QSCALL SecondStage(QSUns32 version, QSExtHandshakeDataRec *data) {
  if (version != QSExtHandshakeVersion) return 0;
  data->extensionName = Core<QSCoreAtomFromStringProc>(QSCoreAtomFromStringSel)(TEST_PLUGIN_NAME);
  data->exportProc = reinterpret_cast<QSExtPhaseProc>(Callable(Proc(Export)));
  data->importProc = reinterpret_cast<QSExtPhaseProc>(Callable(Proc(Import)));
  data->initProc = reinterpret_cast<QSExtPhaseProc>(Callable(Proc(Init)));
  data->unloadProc = reinterpret_cast<QSExtPhaseProc>(Callable(Proc(Unload)));
  return 1;
}

QSBool QSCALL Handshake(QSUns32 version, QSExtHandshakeRec *record) {
  if (version != QSExtHandshakeVersion || !record->core) return 0;
  // Both assignments must precede Callable below, which reads gSelf and calls through
  // QSPlugInCore.
  gSelf = record->extension;
  QSPlugInCore = record->core;
  record->secondStage = reinterpret_cast<QSExtSecondStageProc>(Callable(Proc(SecondStage)));
  return 1;
}

}  // namespace

extern "C" QSPLUGINEXPORT QSBool QSPLUGINCALL QS_PLUGIN_ENTRY(QSUns32 hostVersion, QSUns32 *version,
                                                              QSExtHandshakeProc *handshakeProc, QSPlugInAppData *) {
  if (hostVersion < QSExtHandshakeVersion) return 0;
  // Built into the test program, these variables outlive a single test, so each new start clears
  // what the last one left.
  gSelf = nullptr;
  gSupport = gTestHost = gOwnTable = nullptr;
  *version = TEST_PLUGIN_VERSION;
  *handshakeProc = Handshake;
  // Succeeds even when TEST_PLUGIN_VERSION is an old one; turning that version down is left to the
  // host.
  return 1;
}
