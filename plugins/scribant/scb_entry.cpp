// The plug-in's entry and phases, its menu items, its messages and the
// settings file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qv_menu.h"
#include "scb_recognize.h"
#include "scribant.h"

// Takes the plug-in through its host phases and holds its menu commands, settings and messages.
// ScribantPlugInMain passes kValues to the kit, which names ScribantSecondStage; that checks the
// versions and registers the import, init and unload callbacks. ScribantImport fetches the read
// table, ScribantInit makes the settings and the menus, and ScribantUnload drops the settings and
// the table pointer. Settings, dialogs and window calls go through ScribantCurrentPlatform, so the
// platform can be exchanged without touching them.
HFT gScribantRead = nullptr;
// Owned by this code: ScribantInit allocates it and ScribantUnload frees it. It is null before,
// after, and when the allocation failed.
ScribantSettings *gScribantSettings = nullptr;

namespace {

using plugkit::View;

// The host is given the pointer made here instead of the plain function address; the phase,
// execute and enable procedures all pass through it.
void *Callback(void *procedure) {
  return QSTableCall(QSPlugInCore, QSCoreExtCreateCallbackSel, QSCoreExtCreateCallbackProc)(gPlugInSelf, procedure);
}

QSAtom Atom(const char *text) {
  return QSTableCall(QSPlugInCore, QSCoreAtomFromStringSel, QSCoreAtomFromStringProc)(text);
}

const PlugInKitValues kValues = {40, ScribantSecondStage};
const ScribantPlatform *gPlatform = nullptr;

constexpr QSUns16 kResolutions[4] = {75, 150, 300, 600};

// The last byte is set to zero in case the platform filled the buffer without ending the text.
// Text that doesn't start with a number gives 0, not the default.
QSInt16 ReadNumber(const char *key, const char *defaultText) {
  char text[260] = "";
  ScribantCurrentPlatform().readProfile(key, defaultText, text, sizeof text);
  text[sizeof text - 1] = 0;
  return static_cast<QSInt16>(std::atoi(text));
}

void WriteNumber(const char *key, QSInt16 value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  ScribantCurrentPlatform().writeProfile(key, text);
}

using MakeItem = QVMenuItem(QSCALL *)(const char *, const char *, QVMenu, QSBool, QSInt16, QSInt16, void *,
                                      QSExtension);

// An error raised by the host leaves item null, so callers need just one test for failure.
QVMenuItem NewItem(const char *title, const char *name) {
  QVMenuItem item = nullptr;
  QSPlugInTry([&] { item = View<MakeItem>(QVMenuItemNewSEL)(title, name, nullptr, 0, 0, 0, nullptr, gPlugInSelf); });
  return item;
}

void ReleaseMenu(QVMenu menu) { View<void(QSCALL *)(QVMenu)>(QVMenuReleaseSEL)(menu); }
void ReleaseItem(QVMenuItem item) { View<void(QSCALL *)(QVMenuItem)>(QVMenuItemReleaseSEL)(item); }
void AddItem(QVMenu menu, QVMenuItem item, QSInt32 at) {
  View<void(QSCALL *)(QVMenu, QVMenuItem, QSInt32)>(QVMenuAddMenuItemSEL)(menu, item, at);
}
void SetExecute(QVMenuItem item, void (*proc)(void *)) {
  View<void(QSCALL *)(QVMenuItem, QVMenuExecuteProc, void *)>(QVMenuItemSetExecuteProcSEL)(
      item, reinterpret_cast<QVMenuExecuteProc>(Callback(reinterpret_cast<void *>(proc))), nullptr);
}

}  // namespace

extern "C" QSBool QSPLUGINCALL ScribantPlugInMain(QSUns32 hostVersion, QSUns32 *version,
                                                  QSExtHandshakeProc *handshakeProc, QSPlugInAppData *appData) {
  return PlugInKitEnter(&kValues, hostVersion, version, handshakeProc, appData);
}

QSBool QSCALL ScribantSecondStage(QSUns32 version, QSExtHandshakeDataRec *data) {
  QSInt16 major = 0, minor = 0;
  View<void(QSCALL *)(QSInt16 *, QSInt16 *)>(QVAppGetVersionSEL)(&major, &minor);
  // Returning 0 refuses the handshake: the host's major version must be at least 3 and the
  // handshake version exactly 0x20000.
  if (major < 3 || version != 0x20000u || !data) return 0;
  data->initProc = reinterpret_cast<QSExtPhaseProc>(Callback(reinterpret_cast<void *>(ScribantInit)));
  data->unloadProc = reinterpret_cast<QSExtPhaseProc>(Callback(reinterpret_cast<void *>(ScribantUnload)));
  data->importProc = reinterpret_cast<QSExtPhaseProc>(Callback(reinterpret_cast<void *>(ScribantImport)));
  data->extensionName = Atom("Quillon Scribant");
  data->exportProc = nullptr;
  return 1;
}

// Succeeds whether or not the table was found, so the plug-in still loads; OpenPDF tests
// gScribantRead and fails when it is null.
QSBool QSCALL ScribantImport() {
  gScribantRead = QSTableCall(QSPlugInCore, QSCoreFindByNameSel, QSCoreFindByNameProc)(Atom(PageCraftReadTableName),
                                                                                       PageCraftReadTableVersion);
  return 1;
}

// Settings from an earlier call are freed first, so a repeated init doesn't leak them. The menus
// are installed before the allocation is judged, so they may exist even when this returns 0.
QSBool QSCALL ScribantInit() {
  delete gScribantSettings;
  gScribantSettings = new (std::nothrow) ScribantSettings;
  if (gScribantSettings) ScribantReadDefaultTempDir(*gScribantSettings);
  const QSBool menus = ScribantInstallMenus();
  return gScribantSettings && menus;
}

QSBool QSCALL ScribantUnload() {
  // The server is disconnected first, while the settings and the read table are still there.
  DisconnectServer();
  delete gScribantSettings;
  gScribantSettings = nullptr;
  gScribantRead = nullptr;
  return 1;
}

// Returns 0 only when a menu item can't be made. A missing menu bar, Prefs menu or Document menu
// is no failure; its items are left out. Each menu acquired and each item made here is released on
// every way out.
QSBool ScribantInstallMenus() {
  char title[100] = "";
  PlugInAddAboutItem(PlugInLoadString(39, title, sizeof title), "Scb:About");
  QVMenubar bar = View<QVMenubar(QSCALL *)()>(QVAppGetMenubarSEL)();
  auto byName = View<QVMenu(QSCALL *)(QVMenubar, const char *)>(QVMenubarAcquireMenuByNameSEL);
  if (QVMenu prefs = bar ? byName(bar, "Prefs") : nullptr) {
    QVMenuItem item = NewItem(PlugInLoadString(37, title, sizeof title), "Scb:Scribant");
    if (!item) {
      ReleaseMenu(prefs);
      return 0;
    }
    SetExecute(item, ScribantPrefsCommand);
    AddItem(prefs, item, 9999);
    ReleaseItem(item);
    ReleaseMenu(prefs);
  }
  QVMenu doc = bar ? byName(bar, "Document") : nullptr;
  if (!doc) return 1;
  QVMenuItem separator = NewItem("-", "-");
  if (!separator) {
    ReleaseMenu(doc);
    return 0;
  }
  // The separator and the command both go in at position 0, so the separator is added first and
  // ends up below the command.
  AddItem(doc, separator, 0);
  ReleaseItem(separator);
  QVMenuItem item = NewItem(PlugInLoadString(38, title, sizeof title), "Scb:RecognizePages");
  if (!item) {
    ReleaseMenu(doc);
    return 0;
  }
  SetExecute(item, ScribantRecognizeCommand);
  View<void(QSCALL *)(QVMenuItem, QVMenuComputeEnabledProc, void *)>(QVMenuItemSetComputeEnabledProcSEL)(
      item, reinterpret_cast<QVMenuComputeEnabledProc>(Callback(reinterpret_cast<void *>(ScribantRecognizeEnabled))),
      nullptr);
  AddItem(doc, item, 0);
  ReleaseItem(item);
  ReleaseMenu(doc);
  return 1;
}

void QSCALL ScribantPrefsCommand(void *) {
  if (ScribantCurrentPlatform().runPrefs) ScribantCurrentPlatform().runPrefs(gPlugInMainWindow);
}

// The command is enabled while the host has an active document.
QSBool QSCALL ScribantRecognizeEnabled(void *) { return View<void *(QSCALL *)()>(QVAppGetActiveDocSEL)() != nullptr; }

void QSCALL ScribantRecognizeCommand(void *) { RecognizePagesCommand(); }

// Turns the imgQual setting into a resolution: 0 gives 75 and 2 gives 300.
QSUns16 ScribantResolutionFor(QSInt16 imgQual) {
  // A hand-edited index outside the table gets the first entry.
  return imgQual >= 0 && imgQual < 4 ? kResolutions[imgQual] : kResolutions[0];
}

// Gives the settings a folder to start from; ScribantReadSettings replaces it when tmpDir holds
// text.
void ScribantReadDefaultTempDir(ScribantSettings &settings) {
  char text[256] = "";
  ScribantCurrentPlatform().readProfile("tmpDefault", "c:\\temp", text, sizeof text);
  text[sizeof text - 1] = 0;
  settings.tempDir.Assign(text);
}

void ScribantReadSettings(ScribantSettings &settings) {
  settings.langID = ReadNumber("langID", "1");
  settings.imgQual = ReadNumber("imgQual", "0");
  // Derived from imgQual and not stored, so it has to follow that read.
  settings.downsampleRes = ScribantResolutionFor(settings.imgQual);
  settings.imgDPI = ReadNumber("imgDPI", "75");
  settings.pdfType = ReadNumber("pdfType", "0");
  char text[260] = "";
  ScribantCurrentPlatform().readProfile("tmpDir", "", text, sizeof text);
  text[sizeof text - 1] = 0;
  // An empty value keeps the folder that is already set, such as the one from
  // ScribantReadDefaultTempDir.
  if (*text) settings.tempDir.Assign(text);
}

// Uses the same keys as ScribantReadSettings, so the two must change together. downsampleRes is
// left out because reading works it out again.
void ScribantWriteSettings(const ScribantSettings &settings) {
  WriteNumber("langID", settings.langID);
  WriteNumber("imgQual", settings.imgQual);
  WriteNumber("imgDPI", settings.imgDPI);
  WriteNumber("pdfType", settings.pdfType);
  ScribantCurrentPlatform().writeProfile("tmpDir", settings.tempDir.Text());
}

// The buffer must hold at least 512 bytes, the size passed on here. An empty result means that the
// string wasn't found, and the fixed text takes its place.
void LoadErrorText(QSInt32 id, char *buffer) {
  if (!*PlugInLoadString(id, buffer, 512)) std::strcpy(buffer, "No error message found!");
}

// Brings the main window forward first, on platforms that can, and then shows the alert.
void ShowErrorMessage(QSInt32 id) {
  if (ScribantCurrentPlatform().bringToFront) ScribantCurrentPlatform().bringToFront(gPlugInMainWindow);
  char text[512];
  LoadErrorText(id, text);
  View<QSInt16(QSCALL *)(const char *)>(QVAlertNoteSEL)(text);
}

// The pointer is kept and the table isn't copied, so the table must outlive its use. Null goes
// back to the default platform.
void ScribantSetPlatform(const ScribantPlatform *platform) { gPlatform = platform; }
const ScribantPlatform &ScribantCurrentPlatform() { return gPlatform ? *gPlatform : ScribantDefaultPlatform(); }
