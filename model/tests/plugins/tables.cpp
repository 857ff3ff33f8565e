// Test plug-in "TestTables": opens a document, reads its objects and counts
// its pages through the "PDModel" and "Lym" tables only. Built as a
// library, the entry is PlugInMain; built into a test program,
// QS_PLUGIN_ENTRY names it.
#include "lym_doc.h"
#include "lym_obj.h"
#include "lym_slots.h"
#include "pd_doc.h"
#include "pd_model_slots.h"
#include "pd_page.h"
#include "qs_filesys.h"
#include "qs_plugin.h"
#include "tables_plugin.h"

#ifndef QS_PLUGIN_ENTRY
// Implements a plug-in that reaches its host only through function tables. Control passes from the
// entry to Handshake, then to SecondStage, which hands over the phase procs: Export publishes a
// table holding Survey, and Import fetches the two tables Survey reads documents with. The tables
// found are kept in file-level variables, so Survey works only once both phases have succeeded.
#define QS_PLUGIN_ENTRY PlugInMain
#endif

namespace {

QSExtension gSelf = nullptr;
HFT gSupport = nullptr;
HFT gLym = nullptr;
HFT gModel = nullptr;
HFT gOwnTable = nullptr;
bool gHigherNull = false;

template <class F>
F Slot(HFT table, QSInt32 sel) {
  return reinterpret_cast<F>(table[sel]);
}
// Both macros take the type from the proc's declaration and the index from its name, so PDDocOpen
// becomes PDDocOpenSEL. The proc appears only inside decltype, which is not evaluated, so the
// plug-in needs no link to it.
#define MODEL(proc) Slot<decltype(&proc)>(gModel, proc##SEL)
#define LYM(proc) Slot<decltype(&proc)>(gLym, proc##SEL)

template <class T>
T Core(QSInt32 sel) {
  return reinterpret_cast<T>(QSPlugInCore[sel]);
}

// Wraps a function as a callback owned by this extension. It needs gSelf and QSPlugInCore, so it
// cannot be used before Handshake has stored them.
template <class F>
void *Callable(F *f) {
  return Core<QSCoreExtCreateCallbackProc>(QSCoreExtCreateCallbackSel)(gSelf, reinterpret_cast<void *>(f));
}

QSAtom Atom(const char *text) { return Core<QSCoreAtomFromStringProc>(QSCoreAtomFromStringSel)(text); }

HFT Find(const char *name, QSUns32 version) {
  return Core<QSCoreFindByNameProc>(QSCoreFindByNameSel)(Atom(name), version);
}

QSUns32 QSCALL Survey(const char *path, TestTablesSurvey *out) {
  using PathFromCString = QSPathName(QSCALL *)(const char *);
  using ReleasePath = void(QSCALL *)(QSFileSys, QSPathName);
  // These live outside the first block so that the second can release whatever was obtained before
  // a raise. For a missing file the open raises, leaving only name to release.
  QSPathName name = nullptr;
  PDDoc doc = nullptr;
  PDPage page = nullptr;
  QSUns32 code = QSPlugInTry([&] {
    name = Slot<PathFromCString>(gSupport, QSSupportPathFromCStringSel)(path);
    doc = MODEL(PDDocOpen)(name, nullptr, nullptr, 0);
    out->pages = MODEL(PDDocGetNumPages)(doc);
    LymDoc lymDoc = MODEL(PDDocGetLymDoc)(doc);
    LymObj root = LYM(LymDocGetRoot)(lymDoc);
    LymObj tree = LYM(LymDictGetValue)(root, Atom("Pages"));
    LymObj count = LYM(LymDictGetValue)(tree, Atom("Count"));
    // A Count that is not an integer is reported as -1 instead of being read as one.
    out->treeCount = LYM(LymObjGetType)(count) == LymTypeInteger ? LYM(LymIntegerGetValue)(count) : -1;
    page = MODEL(PDDocAcquirePage)(doc, 0);
    LymObj type = LYM(LymDictGetValue)(MODEL(PDPageGetLymObj)(page), Atom("Type"));
    out->firstPageIsPage = LYM(LymObjGetType)(type) == LymTypeName && LYM(LymNameGetAtom)(type) == Atom("Page");
    out->higherVersionsNull = gHigherNull;
  });
  // Clean-up has a block of its own, so a raise here does not leave Survey or replace the code
  // from the first block. The page goes before its document.
  QSPlugInTry([&] {
    if (page) MODEL(PDPageRelease)(page);
    if (doc) MODEL(PDDocClose)(doc);
    if (name) Slot<ReleasePath>(gSupport, QSSupportFileSysReleasePathSel)(nullptr, name);
  });
  return code;
}

// Version 1 or lower gets the table; a request for 2 gets null.
HFT QSCALL ProvideOwn(HFTServer, QSUns32 version, void *) { return version <= 1 ? gOwnTable : nullptr; }

void QSCALL DestroyOwn(HFTServer, void *) {
  Slot<void(QSCALL *)(HFT)>(gSupport, QSSupportHFTDestroySel)(gOwnTable);
  gOwnTable = nullptr;
}

QSBool QSCALL Export(void) {
  gSupport = Find("QuilSupport", QSSupportTableVersion);
  if (!gSupport) return 0;
  using ServerNew = HFTServer(QSCALL *)(const char *, HFTServerProvideProc, HFTServerDestroyProc, void *);
  using New = HFT(QSCALL *)(HFTServer, QSInt32);
  using Replace = HFTEntry(QSCALL *)(HFT, QSInt32, HFTEntry, QSUns32);
  HFTServer server =
      Slot<ServerNew>(gSupport, QSSupportServerNewSel)(TestTablesTableName, ProvideOwn, DestroyOwn, nullptr);
  // The server comes first because the table is created for it; until this assignment ProvideOwn
  // answers null.
  gOwnTable = Slot<New>(gSupport, QSSupportHFTNewSel)(server, TestTablesSlotCount);
  Slot<Replace>(gSupport, QSSupportReplaceEntrySel)(gOwnTable, TestTablesSurveySel, Callable(Survey), 0);
  return 1;
}

QSBool QSCALL Import(void) {
  gLym = Find("Lym", 0x20002);
  gModel = Find("PDModel", 0x20002);
  // True only if neither table is found one version above the 0x20002 used here; Survey later
  // reports it.
  gHigherNull = !Find("Lym", 0x20003) && !Find("PDModel", 0x20003);
  return gLym && gModel;
}

QSBool QSCALL Init(void) { return 1; }
QSBool QSCALL Unload(void) { return 1; }

QSBool QSCALL SecondStage(QSUns32 version, QSExtHandshakeDataRec *data) {
  if (version != QSExtHandshakeVersion) return 0;
  data->extensionName = Atom("TestTables");
  data->exportProc = reinterpret_cast<QSExtPhaseProc>(Callable(Export));
  data->importProc = reinterpret_cast<QSExtPhaseProc>(Callable(Import));
  data->initProc = reinterpret_cast<QSExtPhaseProc>(Callable(Init));
  data->unloadProc = reinterpret_cast<QSExtPhaseProc>(Callable(Unload));
  return 1;
}

QSBool QSCALL Handshake(QSUns32 version, QSExtHandshakeRec *record) {
  if (version != QSExtHandshakeVersion || !record->core) return 0;
  gSelf = record->extension;
  QSPlugInCore = record->core;
  // Callable reads the two variables set just above, so this must come last.
  record->secondStage = reinterpret_cast<QSExtSecondStageProc>(Callable(SecondStage));
  return 1;
}

}  // namespace

// Refuses a host older than the handshake version this code was built with, and tells a newer one
// which version to use. The table pointers are cleared because, when linked into a program, the
// entry can run again with values left from an earlier load.
extern "C" QSPLUGINEXPORT QSBool QSPLUGINCALL QS_PLUGIN_ENTRY(QSUns32 hostVersion, QSUns32 *version,
                                                              QSExtHandshakeProc *handshakeProc, QSPlugInAppData *) {
  if (hostVersion < QSExtHandshakeVersion) return 0;
  gSelf = nullptr;
  gSupport = gLym = gModel = gOwnTable = nullptr;
  *version = QSExtHandshakeVersion;
  *handshakeProc = Handshake;
  return 1;
}
