// slimdoc32 joins the host: the entry, the two handshake stages with the
// tables they look up, the phases, and the save entry that runs the two
// passes before the save it replaced.
#include <cstddef>

#include "sd_batch.h"
#include "sd_host.h"
#include "sd_plat.h"
#include "sd_util.h"
#include "slimdoc.h"
#include "qs_plugin_entry.h"
#include "qv_menu.h"

namespace {

constexpr QSInt32 kMinShared = 1024;

QSExtension gSelf = nullptr;
void *gSaveHookCallable = nullptr;
// The about command and the always-true test both menu items share; given
// back at unload.
void *gAboutCallable = nullptr;
void *gEnabledCallable = nullptr;

void *Callable(void *procedure) { return QSPlugInCallable(gSelf, procedure); }

const QSPlugInTableWant kHostTables[] = {
    {"QuilSupport", 0x20002u, 0x20000u, &gSDSupport, &gSDSupportVersion},
    {"Lym", 0x20002u, 0x20000u, &gSDLym, &gSDLymVersion},
    {"PDModel", 0x20002u, 0x20000u, &gSDModel, &gSDModelVersion},
    {"QuilView", 0x20002u, 0x20000u, &gSDView, &gSDViewVersion},
    {"Win", 0x20002u, 0x20000u, &gSDWin, &gSDWinVersion},
};

template <class F>
F View(QSInt32 sel) {
  return reinterpret_cast<F>(gSDView[sel]);
}

QSBool QSCALL AlwaysEnabled(void *) { return 1; }
void QSCALL BatchCommand(void *) { SDBatchCommand(); }
void QSCALL AboutCommand(void *) { SDShowAbout(); }

// A new item with its command and the always-true test; null when it could
// not be made.
QVMenuItem NewItem(const char *title, const char *name, void *command, void *enabled) {
  QVMenuItem item =
      View<QVMenuItem(QSCALL *)(const char *, const char *, QVMenu, QSBool, QSInt16, QSInt16, void *, QSExtension)>(
          QVMenuItemNewSEL)(title, name, nullptr, 0, 0, 0, nullptr, gSelf);
  View<void(QSCALL *)(QVMenuItem, QVMenuExecuteProc, void *)>(QVMenuItemSetExecuteProcSEL)(
      item, reinterpret_cast<QVMenuExecuteProc>(command), nullptr);
  View<void(QSCALL *)(QVMenuItem, QVMenuComputeEnabledProc, void *)>(QVMenuItemSetComputeEnabledProcSEL)(
      item, reinterpret_cast<QVMenuComputeEnabledProc>(enabled), nullptr);
  return item;
}

// The about item at the end of the extensions' about submenu, and "Batch
// Optimize..." right after Save As. A menu that is missing is passed over.
void SDAddMenuItems() {
  auto getBar = View<QVMenubar(QSCALL *)()>(QVAppGetMenubarSEL);
  auto byName = View<QVMenuItem(QSCALL *)(QVMenubar, const char *)>(QVMenubarAcquireMenuItemByNameSEL);
  auto releaseItem = View<void(QSCALL *)(QVMenuItem)>(QVMenuItemReleaseSEL);
  auto releaseMenu = View<void(QSCALL *)(QVMenu)>(QVMenuReleaseSEL);
  auto add = View<void(QSCALL *)(QVMenu, QVMenuItem, QSInt32)>(QVMenuAddMenuItemSEL);
  QVMenubar bar = getBar ? getBar() : nullptr;
  if (!bar) return;
  if (QVMenuItem about = byName(bar, "AboutExtensions")) {
    QVMenu submenu = View<QVMenu(QSCALL *)(QVMenuItem)>(QVMenuItemAcquireSubmenuSEL)(about);
    QSPlugInTry([&] {
      QVMenuItem item = NewItem(SDString(18), "Optimizer:About", gAboutCallable, gEnabledCallable);
      if (submenu) add(submenu, item, 9999);
      releaseItem(item);
    });
    if (submenu) releaseMenu(submenu);
    releaseItem(about);
  }
  if (QVMenuItem saveAs = byName(bar, "SaveAs")) {
    QVMenu parent = View<QVMenu(QSCALL *)(QVMenuItem)>(QVMenuItemGetParentMenuSEL)(saveAs);
    QSPlugInTry([&] {
      QVMenuItem item = NewItem("Batch Optimi&ze...", "Optimizer:SaveAsOpt",
                                Callable(reinterpret_cast<void *>(BatchCommand)), gEnabledCallable);
      if (parent)
        add(parent, item, View<QSInt32(QSCALL *)(QVMenu, QVMenuItem)>(QVMenuGetMenuItemIndexSEL)(parent, saveAs) + 1);
      releaseItem(item);
    });
    releaseItem(saveAs);
  }
}

// A field of the record, zero when the record is too short to hold it.
template <class T>
T Field(PDSaveParams params, T PDSaveParamsRec::*field, size_t offset) {
  return params->size >= offset + sizeof(T) ? params->*field : T{};
}

}  // namespace

void *gSDMainWindow = nullptr;
void *gSDModule = nullptr;

QSExtension SDSelf() { return gSelf; }

void *SDCallable(void *procedure) { return Callable(procedure); }

extern "C" QSBool QSPLUGINCALL SlimDocPlugInMain(QSUns32 hostVersion, QSUns32 *version,
                                                 QSExtHandshakeProc *handshakeProc, QSPlugInAppData *appData) {
  return QSPlugInAnswerMain(hostVersion, version, handshakeProc, appData, SlimDocHandshake, gSDMainWindow, gSDModule);
}

extern "C" QSBool QSCALL SlimDocHandshake(QSUns32 version, QSExtHandshakeRec *record) {
  return QSPlugInBindHost(version, record, gSelf, kHostTables, SlimDocStage2);
}

extern "C" QSBool QSCALL SlimDocStage2(QSUns32 version, QSExtHandshakeDataRec *data) {
  return QSPlugInNamePhases(version, data, gSelf,
                            {"Optimizer", SlimDocExport, SlimDocImport, SlimDocInit, SlimDocUnload});
}

extern "C" QSBool QSCALL SlimDocExport(void) { return 1; }

// Every save of every document now comes through the hook first.
extern "C" QSBool QSCALL SlimDocImport(void) {
  gSaveHookCallable = Callable(reinterpret_cast<void *>(SlimDocSaveHook));
  return QSPlugInTry([] {
           SD_SUPPORT(ReplaceEntry, HFTReplaceEntry)
           (gSDModel, PDDocSaveWithParamsSEL, reinterpret_cast<HFTEntry>(gSaveHookCallable), 1);
         }) == 0;
}

// The fonts first: the dialogs use them.
extern "C" QSBool QSCALL SlimDocInit(void) {
  if (!SDFontsMake()) return 0;
  gEnabledCallable = Callable(reinterpret_cast<void *>(AlwaysEnabled));
  gAboutCallable = Callable(reinterpret_cast<void *>(AboutCommand));
  SDAddMenuItems();
  return 1;
}

// The progress dialog goes before the fonts it shows its text in.
extern "C" QSBool QSCALL SlimDocUnload(void) {
  SDBatchUnload();
  SDFontsFree();
  auto destroy = SD_CORE(CallbackDestroy, void(QSCALL *)(void *));
  for (void **callable : {&gAboutCallable, &gEnabledCallable}) {
    if (*callable && destroy) destroy(*callable);
    *callable = nullptr;
  }
  SDForgetLanguage();
  return 1;
}

// A full, linearized save of a document with pages is optimized first. A
// pass that fails or is cancelled leaves what it changed (every change
// keeps the document whole) and the save goes on: the user's document is
// written and keeps its unsaved-changes mark until then.
extern "C" void QSCALL SlimDocSaveHook(PDDoc doc, PDSaveParams params) {
  if (!params) QSPlugInRaise(QSErrBadParm);
  const PDSaveFlags flags = params->flags & 0xFFFFu;
  if ((flags & PDSaveFull) && (flags & PDSaveLinearized) && doc && SD_MODEL(PDDocGetNumPages)(doc) > 0) {
    const PDProgressMonitor monitor = Field(params, &PDSaveParamsRec::monitor, offsetof(PDSaveParamsRec, monitor));
    void *const monitorData = Field(params, &PDSaveParamsRec::monitorData, offsetof(PDSaveParamsRec, monitorData));
    const LymCancelProc cancel = Field(params, &PDSaveParamsRec::cancelProc, offsetof(PDSaveParamsRec, cancelProc));
    void *const cancelData = Field(params, &PDSaveParamsRec::cancelData, offsetof(PDSaveParamsRec, cancelData));
    QSPlugInTry([&] {
      MergeDuplicateXObjects(doc, monitor, monitorData, cancel, cancelData);
      OptimizeContentStreams(doc, kMinShared, monitor, monitorData, cancel, cancelData);
    });
  }
  auto replaced = reinterpret_cast<PDDocSaveWithParamsProc>(SD_SUPPORT(GetReplacedEntry, HFTGetReplacedEntry)(
      gSDModel, PDDocSaveWithParamsSEL, reinterpret_cast<HFTEntry>(gSaveHookCallable)));
  if (!replaced) QSPlugInRaise(QSErrBadParm);
  replaced(doc, params);
}
