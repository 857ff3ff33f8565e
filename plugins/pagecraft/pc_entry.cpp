// pagecraft32 joins the host: the entry, the two handshake stages with the
// host tables they look up, the phases and the init counter of the shared
// start-up work.
#include "pagecraft.h"
#include "pc_host.h"
#include "pc_entry_priv.h"
#include "pde_content.h"
#include "pde_build.h"
#include "pde_parse.h"
#include "pde_rescache.h"
#include "pde_sysfont.h"
#include "pde_write.h"
#include "qs_notify.h"
#include "qs_plugin_entry.h"

// Takes the plug-in from the host's first call to its unloading. The main entry answers with the
// first handshake, which binds the host tables and passes on the second stage, and that stage
// names the export, import, init and unload phases. Export only creates table servers. Init and
// unload share one counter, so the common start-up work is done on the step from 0 to 1 and undone
// on the step back to 0.
void *gPCMainWindow = nullptr;
void *gPCModule = nullptr;
QSExtension gPCSelf = nullptr;
QSAtom gPCAtoms[PCAtomCount] = {
#define PC_ATOM(id, text) QSAtomNull,
#include "pc_atoms.def"
#undef PC_ATOM
};

namespace {

constexpr QSInt32 kDocBeforeClose = QSNotifQVDocBeforeClose;

QSInt32 gInitCount = 0;
// Kept because unregistering must pass the same callable that was registered; null means there is
// none to withdraw.
void *gDocCloseCallable = nullptr;
// Borrowed, not copied: the record must stay alive while it is set here. Both the record and each
// hook in it may be null.
const PCLifeHooks *gHooks = nullptr;

// Expanded from the same list as gPCAtoms, so index i means the same atom in both arrays;
// SharedStartUp relies on this.
const char *const kAtomNames[PCAtomCount] = {
#define PC_ATOM(id, text) text,
#include "pc_atoms.def"
#undef PC_ATOM
};

QSAtom Atom(const char *text) { return PC_CORE(AtomFromString, QSCoreAtomFromStringProc)(text); }

// "Lym" and "PDModel" only in the version the content code is written for.
const QSPlugInTableWant kHostTables[] = {
    {"QuilSupport", 0x20002u, 0x20000u, &gPCSupport, &gPCSupportVersion},
    {"Lym", 0x20002u, 0x20002u, &gPCLym, &gPCLymVersion},
    {"PDModel", 0x20002u, 0x20002u, &gPCModel, &gPCModelVersion},
    {"QuilView", 0x20002u, 0x20000u, &gPCView, &gPCViewVersion},
    {"Win", 0x20002u, 0x20000u, &gPCWin, &gPCWinVersion},
};

// Kind 7: a viewer document is about to close.
void QSCALL DocBeforeClose(void *doc, void *) {
  PDEResCacheOnDocClose(doc);
  if (gHooks && gHooks->dropDocResources) gHooks->dropDocResources(doc);
}

void SharedStartUp() {
  // The first call moves the counter from 0 to 1 and goes on; a second moves it to 2 and returns.
  if (++gInitCount != 1) return;
  for (QSInt32 i = 0; i < PCAtomCount; ++i) gPCAtoms[i] = Atom(kAtomNames[i]);
  gDocCloseCallable = PCCallable(reinterpret_cast<void *>(DocBeforeClose));
  PC_VIEW(QSNotifierRegister)(kDocBeforeClose, gPCSelf, gDocCloseCallable, nullptr);
  PDEParseBuildOperators();
  PDEParseInstall(PDEBuildProcs());
}

void SharedShutDown() {
  // A call without a matching start-up must not take the counter below 0, or the next start-up
  // would not reach 1 and would skip its work.
  if (gInitCount <= 0) return;
  if (--gInitCount != 0) return;
  PDEScratchDocClose();
  PDEResCacheDropAll();
  if (gHooks && gHooks->freeResourceCache) gHooks->freeResourceCache();
  if (gHooks && gHooks->destroyParserOperators) gHooks->destroyParserOperators();
  PDEParseDestroyOperators();
  PDEWriteFreeCallables();
  if (void *callable = gDocCloseCallable) {
    // Cleared before the host is called, so the global never holds a destroyed callable. The
    // notifier uses the callable until it is unregistered, hence destruction comes last.
    gDocCloseCallable = nullptr;
    PC_VIEW(QSNotifierUnregister)(kDocBeforeClose, gPCSelf, callable, nullptr);
    PC_CORE(CallbackDestroy, void(QSCALL *)(void *))(callable);
  }
  for (QSAtom &atom : gPCAtoms) atom = QSAtomNull;
}

}  // namespace

void *PCCallable(void *procedure) { return QSPlugInCallable(gPCSelf, procedure); }

extern "C" QSInt32 PageCraftInitCount(void) { return gInitCount; }

extern "C" void PCSetLifeHooks(const PCLifeHooks *hooks) { gHooks = hooks; }

extern "C" QSBool QSPLUGINCALL PageCraftPlugInMain(QSUns32 hostVersion, QSUns32 *version,
                                                   QSExtHandshakeProc *handshakeProc, QSPlugInAppData *appData) {
  return QSPlugInAnswerMain(hostVersion, version, handshakeProc, appData, PageCraftHandshake, gPCMainWindow, gPCModule);
}

extern "C" QSBool QSCALL PageCraftHandshake(QSUns32 version, QSExtHandshakeRec *record) {
  return QSPlugInBindHost(version, record, gPCSelf, kHostTables, PageCraftStage2);
}

extern "C" QSBool QSCALL PageCraftStage2(QSUns32 version, QSExtHandshakeDataRec *data) {
  return QSPlugInNamePhases(version, data, gPCSelf,
                            {"PageCraft", PageCraftExport, PageCraftImport, PageCraftInit, PageCraftUnload});
}

extern "C" QSBool QSCALL PageCraftExport(void) {
  PCServeTables();
  return 1;
}

// pagecraft32 takes no other plug-in's tables.
extern "C" QSBool QSCALL PageCraftImport(void) { return 1; }

extern "C" QSBool QSCALL PageCraftInit(void) {
  SharedStartUp();
  // Only the first init builds the font list. If that raises, the partial list is freed, the
  // counter goes back to 0 and init reports failure.
  if (gInitCount == 1 && QSPlugInTry([] { PDESysFontListInit(); })) {
    PDESysFontListFree();
    SharedShutDown();
    return 0;
  }
  if (gHooks && gHooks->buildSysFontList) gHooks->buildSysFontList();
  return 1;
}

extern "C" QSBool QSCALL PageCraftUnload(void) {
  SharedShutDown();
  // After two inits, the first unload leaves the counter at 1 and keeps the list and the served
  // tables; the second reaches 0 and frees them.
  if (gInitCount == 0) PDESysFontListFree();
  if (gHooks && gHooks->freeSysFontList) gHooks->freeSysFontList();
  // The host withdraws the servers without their destroy procedures, and
  // a table built on request is not the host's to free.
  if (gInitCount == 0) PCDestroyServedTables();
  return 1;
}
