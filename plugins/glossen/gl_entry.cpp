// glossen32 joins the host: the entry, the two handshake stages with the
// host tables they look up, the import of pagecraft32's tables and the
// start-up and unloading of the parts built so far.
#include "glossen.h"
#include "gl_editline.h"
#include "gl_fontlist.h"
#include "gl_host.h"
#include "gl_lines.h"
#include "gl_menus.h"
#include "gl_pagecache.h"
#include "gl_palette.h"
#include "gl_palette_ops.h"
#include "gl_review.h"
#include "gl_tool.h"
#include "gl_ui.h"

namespace {

constexpr QSUns32 kHandshakeVersion = 0x20000u;

bool LookUpHostTables() {
  return QSPlugInFindTable("QuilSupport", 0x20002u, 0x20000u, gGLSupport, gGLSupportVersion) &&
         QSPlugInFindTable("Lym", 0x20002u, 0x20000u, gGLLym, gGLLymVersion) &&
         QSPlugInFindTable("PDModel", 0x20002u, 0x20000u, gGLModel, gGLModelVersion) &&
         QSPlugInFindTable("QuilView", 0x20002u, 0x20000u, gGLView, gGLViewVersion) &&
         QSPlugInFindTable("Win", 0x20002u, 0x20000u, gGLWin, gGLWinVersion);
}

HFT FindExact(const char *name, QSUns32 version) {
  return GL_CORE(FindByName, QSCoreFindByNameProc)(GLAtom(name), version);
}

}  // namespace

extern "C" QSBool QSPLUGINCALL GlossenPlugInMain(QSUns32 hostVersion, QSUns32 *version,
                                                 QSExtHandshakeProc *handshakeProc, QSPlugInAppData *appData) {
  gGLMainWindow = appData ? appData->mainWindow : nullptr;
  gGLModule = appData ? appData->module : nullptr;
  if (version) *version = hostVersion < kHandshakeVersion ? hostVersion : kHandshakeVersion;
  if (handshakeProc) *handshakeProc = GlossenHandshake;
  return 1;
}

extern "C" QSBool QSCALL GlossenHandshake(QSUns32 version, QSExtHandshakeRec *record) {
  if (version != kHandshakeVersion || !record || record->version != kHandshakeVersion || !record->core) return 0;
  gGLSelf = record->extension;
  QSPlugInCore = record->core;
  gGLSupport = gGLLym = gGLModel = gGLView = gGLWin = nullptr;
  gGLSupportVersion = gGLLymVersion = gGLModelVersion = gGLViewVersion = gGLWinVersion = 0;
  if (!LookUpHostTables()) return 0;
  record->secondStage = reinterpret_cast<QSExtSecondStageProc>(GLCallable(reinterpret_cast<void *>(GlossenStage2)));
  return 1;
}

extern "C" QSBool QSCALL GlossenStage2(QSUns32 version, QSExtHandshakeDataRec *data) {
  if (version != kHandshakeVersion || !data) return 0;
  data->extensionName = GLAtom("Glossen");
  data->exportProc = reinterpret_cast<QSExtPhaseProc>(GLCallable(reinterpret_cast<void *>(GlossenExport)));
  data->importProc = reinterpret_cast<QSExtPhaseProc>(GLCallable(reinterpret_cast<void *>(GlossenImport)));
  data->initProc = reinterpret_cast<QSExtPhaseProc>(GLCallable(reinterpret_cast<void *>(GlossenInit)));
  data->unloadProc = reinterpret_cast<QSExtPhaseProc>(GLCallable(reinterpret_cast<void *>(GlossenUnload)));
  return 1;
}

// The plug-in publishes no table.
extern "C" QSBool QSCALL GlossenExport(void) { return 1; }

// Exact versions: "PageCraftWrite" 6 alone does not do.
extern "C" QSBool QSCALL GlossenImport(void) {
  gGLRead = gGLWrite = gGLSysFont = nullptr;
  if (!(gGLRead = FindExact(PageCraftReadTableName, 6))) return 0;
  if (!(gGLWrite = FindExact(PageCraftWriteTableName, 7))) return 0;
  if (!(gGLSysFont = FindExact(PDSysFontTableName, 6))) return 0;
  return 1;
}

extern "C" QSBool QSCALL GlossenInit(void) {
  PaletteSetOps(GlossenPaletteOps());
  gGLUI = static_cast<GLUIState *>(GLAlloc(sizeof(GLUIState)));
  if (!gGLUI) return 0;
  *gGLUI = GLUIState{};
  if (!InterfaceInit()) return 0;
  gGLUI->showLineMarkers = 1;
  MenusBuild();
  PageContentStart();
  if (!FontListInit()) return 0;
  // The text tool with its button and Tools menu item gives the answer.
  return TextToolRegister() ? 1 : 0;
}

// Runs again after a first unload and finds nothing left.
extern "C" QSBool QSCALL GlossenUnload(void) {
  // The palette opens only after the import took pagecraft32's tables.
  if (gGLRead) ClosePalette();
  PaletteSetOps(nullptr);
  InterfaceTerm();
  ReviewStop();
  TextToolStop();
  EditLinePoolStop();
  PageContentStop();
  FontListFreeAll();
  LinesShutDown();
  GLFree(gGLUI);
  gGLUI = nullptr;
  MenusRelease();
  LanguageForget();
  return 1;
}
