// The plug-in's entry, its menu items, the error box, the wait cursor and
// the language number of the request block.
#include <cstring>

#include "pd_model_slots.h"
#include "qv_menu.h"
#include "qv_viewer_slots.h"
#include "scan_loop.h"
#include "sweeper.h"

namespace {

using plugkit::View;

// Wraps a procedure under this plug-in's own handle; the result is what the host is given to call.
void *Callback(void *procedure) {
  return QSTableCall(QSPlugInCore, QSCoreExtCreateCallbackSel, QSCoreExtCreateCallbackProc)(gPlugInSelf, procedure);
}

void QSCALL ScanCommand(void *) {
  // A replaced platform may leave entries null, so the command, start and stop are checked before
  // use.
  if (ScanCurrentPlatform().command) ScanCurrentPlatform().command();
}

QSBool QSCALL ScanUnload() {
  if (ScanCurrentPlatform().stop) ScanCurrentPlatform().stop();
  return 1;
}

// Accepts handshake version 0x20000 alone and returns 0 for any other. The host receives the
// extension's name here, along with ScanInit and ScanUnload to call later.
QSBool QSCALL SecondStage(QSUns32 version, QSExtHandshakeDataRec *data) {
  if (version != 0x20000u || !data) return 0;
  data->extensionName =
      QSTableCall(QSPlugInCore, QSCoreAtomFromStringSel, QSCoreAtomFromStringProc)("Orvane Quillon Scan");
  data->initProc = ScanInit;
  data->unloadProc = ScanUnload;
  return 1;
}

const PlugInKitValues kValues = {25, SecondStage};

const ScanPlatform *gPlatform = nullptr;

}  // namespace

extern "C" QSBool QSPLUGINCALL SweeperPlugInMain(QSUns32 hostVersion, QSUns32 *version,
                                                 QSExtHandshakeProc *handshakeProc, QSPlugInAppData *appData) {
  return PlugInKitEnter(&kValues, hostVersion, version, handshakeProc, appData);
}

// The pointer is kept, not the struct behind it, so a replacement must live until another one or
// null is set.
void ScanSetPlatform(const ScanPlatform *platform) { gPlatform = platform; }
const ScanPlatform &ScanCurrentPlatform() { return gPlatform ? *gPlatform : ScanDefaultPlatform(); }

// The platform starts first, since the menu command relies on it; a failure of either step makes
// init fail.
QSBool QSCALL ScanInit() {
  PLUGIN_LOG("scb_Init", 1);
  if (ScanCurrentPlatform().start && !ScanCurrentPlatform().start()) return 0;
  if (!ScanAddMenuItems()) return 0;
  PLUGIN_LOG("scb_Init", 1);
  return 1;
}

bool ScanAddMenuItems() {
  char title[51] = "";
  // One buffer serves both titles, string 23 for the about item and then string 24 for "Scan". A
  // missing string ends the set-up.
  if (!*PlugInLoadString(23, title, sizeof title)) return false;
  PlugInAddAboutItem(title, "Scan:About");
  if (!*PlugInLoadString(24, title, sizeof title)) return false;
  QVMenubar bar = View<QVMenubar(QSCALL *)()>(QVAppGetMenubarSEL)();
  QVMenuItem close =
      bar ? View<QVMenuItem(QSCALL *)(QVMenubar, const char *)>(QVMenubarAcquireMenuItemByNameSEL)(bar, "Close")
          : nullptr;
  if (!close) return false;
  QVMenu menu = View<QVMenu(QSCALL *)(QVMenuItem)>(QVMenuItemGetParentMenuSEL)(close);
  menu = View<QVMenu(QSCALL *)(QVMenu)>(QVMenuAcquireSEL)(menu);
  // One past the index of "Close" puts the new item right behind it: with "Close" at 3, "Scan"
  // goes in at 4. The index has to be read before the reference to "Close" is released.
  const QSInt32 at = View<QSInt32(QSCALL *)(QVMenu, QVMenuItem)>(QVMenuGetMenuItemIndexSEL)(menu, close) + 1;
  View<void(QSCALL *)(QVMenuItem)>(QVMenuItemReleaseSEL)(close);
  if (!menu) return false;
  bool added = false;
  QSErrorCode raised = QSPlugInTry([&] {
    auto makeItem =
        View<QVMenuItem(QSCALL *)(const char *, const char *, QVMenu, QSBool, QSInt16, QSInt16, void *, QSExtension)>(
            QVMenuItemNewSEL);
    QVMenuItem item = makeItem(title, "Scan", nullptr, 0, 0, 0, nullptr, gPlugInSelf);
    View<void(QSCALL *)(QVMenuItem, QVMenuExecuteProc, void *)>(QVMenuItemSetExecuteProcSEL)(
        item, reinterpret_cast<QVMenuExecuteProc>(Callback(reinterpret_cast<void *>(ScanCommand))), nullptr);
    View<void(QSCALL *)(QVMenu, QVMenuItem, QSInt32)>(QVMenuAddMenuItemSEL)(menu, item, at);
    // Drops this function's own reference once the item is in the menu.
    View<void(QSCALL *)(QVMenuItem)>(QVMenuItemReleaseSEL)(item);
    // Reached only when nothing above raised, so success means that the item really was added.
    added = true;
  });
  // Pairs with the acquire above and runs whether or not the block raised.
  View<void(QSCALL *)(QVMenu)>(QVMenuReleaseSEL)(menu);
  return raised == 0 && added;
}

void ScanErrorBox(QSUns16 status, const char *text) {
  PLUGIN_LOG("Error", 1);
  char message[501] = "";
  if (text && *text) {
    // The buffer starts zeroed and its last byte is never written, so a text of 600 characters is
    // cut to 500 and still ends in a NUL.
    std::strncpy(message, text, sizeof message - 1);
  } else {
    PLUGIN_LOG("Error loading string", 1);
    // A status without a string of its own falls back to string 22.
    if (!*PlugInLoadString(ScanErrorStringId(status), message, sizeof message)) PlugInLoadString(22, message, 500);
  }
  char button[51] = "";
  if (!*PlugInLoadString(11, button, sizeof button)) std::strcpy(button, "OK");
  View<QSInt16(QSCALL *)(QSInt16, const char *, const char *, const char *, const char *, QSBool)>(QVAlertSEL)(
      1, message, button, nullptr, nullptr, 1);
  PLUGIN_LOG("Error", 1);
}

bool ScanDocumentAllowsScan(void *doc) {
  // With no active document the builder makes a new one, so there are no permissions to ask about.
  if (!doc) return true;
  void *pd = View<void *(QSCALL *)(void *)>(QVDocGetPDDocSEL)(doc);
  const QSUns32 perms = reinterpret_cast<QSUns32(QSCALL *)(void *)>(gPlugInModel[PDDocGetPermissionsSEL])(pd);
  if (perms & 0x08) return true;
  ScanErrorBox(21, nullptr);
  return false;
}

namespace {
void *gKeptCursor = nullptr;
}

void ScanWaitCursor(bool on) {
  auto get = View<void *(QSCALL *)()>(QVSysGetCursorSEL);
  auto set = View<void(QSCALL *)(void *)>(QVSysSetCursorSEL);
  auto standard = View<void *(QSCALL *)(QSInt32)>(QVSysGetStandardCursorSEL);
  if (!get || !set || !standard) return;
  if (on) {
    void *wait = standard(1112);
    void *current = get();
    // When the wait cursor is already set, a second "on" must not store it as the kept one, or
    // "off" would restore the wait cursor.
    if (current != wait) {
      gKeptCursor = current;
      set(wait);
    }
  } else {
    set(gKeptCursor);
  }
}

QSUns16 ScanModuleLanguage() {
  char code[8] = "";
  View<void(QSCALL *)(char *, QSInt32)>(QVAppGetLanguageSEL)(code, sizeof code);
  // Ends the code even if the host fills all 8 bytes.
  code[sizeof code - 1] = 0;
  return ScanLanguageNumber(code);
}
