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
#include "qs_plugin_entry.h"

namespace {

const QSPlugInTableWant kHostTables[] = {
    {"QuilSupport", 0x20002u, 0x20000u, &gGLSupport, &gGLSupportVersion},
    {"Lym", 0x20002u, 0x20000u, &gGLLym, &gGLLymVersion},
    {"PDModel", 0x20002u, 0x20000u, &gGLModel, &gGLModelVersion},
    {"QuilView", 0x20002u, 0x20000u, &gGLView, &gGLViewVersion},
    {"Win", 0x20002u, 0x20000u, &gGLWin, &gGLWinVersion},
};

HFT FindExact(const char *name, QSUns32 version) {
  return GL_CORE(FindByName, QSCoreFindByNameProc)(GLAtom(name), version);
}

}  // namespace

extern "C" QSBool QSPLUGINCALL GlossenPlugInMain(QSUns32 hostVersion, QSUns32 *version,
                                                 QSExtHandshakeProc *handshakeProc, QSPlugInAppData *appData) {
  return QSPlugInAnswerMain(hostVersion, version, handshakeProc, appData, GlossenHandshake, gGLMainWindow, gGLModule);
}

extern "C" QSBool QSCALL GlossenHandshake(QSUns32 version, QSExtHandshakeRec *record) {
  return QSPlugInBindHost(version, record, gGLSelf, kHostTables, GlossenStage2);
}

extern "C" QSBool QSCALL GlossenStage2(QSUns32 version, QSExtHandshakeDataRec *data) {
  return QSPlugInNamePhases(version, data, gGLSelf,
                            {"Glossen", GlossenExport, GlossenImport, GlossenInit, GlossenUnload});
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
