// Start-up and shut-down of the viewer core, and the application record
// with the menus, tool bar, tools and handlers it owns.
#include "qv_startup.h"

#include <cstring>
#include <vector>

#include "app_priv.h"
#include "dev_device.h"
#include "doc_priv.h"
#include "pd_content_register.h"
#include "pd_model.h"
#include "pd_services.h"
#include "pd_text_convert.h"
#include "qs_atom.h"
#include "qs_ext.h"
#include "qs_startup.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_appearance.h"
#include "qv_doc.h"
#include "qv_doc_commands.h"
#include "qv_embedded.h"
#include "qv_pageview_input.h"
#include "qv_platform.h"
#include "qv_shell.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_text_edit.h"
#include "qv_views.h"
#include "qv_prefs.h"
#include "qv_toolbar.h"
#include "qv_view.h"
#include "qv_window.h"

namespace {

constexpr QSInt32 kViewHistoryLimit = 64;
constexpr QSInt32 kStartUpAlertKind = QV_ERR_CONTEXT_ALONE;  // the error text alone
constexpr QSInt32 kStrPlugInsSkipped = QV_STR_PLUG_INS_SKIPPED;

// Owned through gApp. The two show/hide items are references that must be released before the menu
// bar is destroyed. The two flags record how far QVAppNew got, so that QVAppDestroy undoes only
// what was set up.
struct AppRec {
  QVMenubar menubar = nullptr;
  QVToolBar toolBar = nullptr;
  QVMenuItem showHideClipboard = nullptr;
  QVMenuItem showHideToolBar = nullptr;
  bool notifications = false;
  bool windowMenu = false;
  QVViewHistory viewHistory = nullptr;
};

// The stages start-up reached; shut-down reads them.
struct Stages {
  bool devices = false;
  bool layers = false;
  bool app = false;
  // Set only once both the plug-in and the extension steps have returned; it decides whether
  // shut-down unloads extensions.
  bool plugIns = false;
  bool pageCache = false;
  bool appearance = false;
};

AppRec *gApp = nullptr;
Stages gStages;
// The table is borrowed, not copied, so it must stay valid from the start of the core to the end
// of its shut-down, which still calls through it.
const QVAppBuiltInProcs *gBuiltIns = nullptr;

#define BUILTIN(field) QV_PLAT_ENTRY(gBuiltIns, QVAppBuiltInProcs, field)

void Call(void (*proc)(void)) {
  if (proc) proc();
}

const QVMenuItemProcs *Items() { return QVMenuGetItemProcs(); }
#define ITEM_ENTRY(field) QV_PLAT_ENTRY(Items(), QVMenuItemProcs, field)

QVMenuItem AcquireItem(QVMenubar bar, const char *name) {
  auto find = ITEM_ENTRY(AcquireMenuItemByName);
  // A null bar or a missing entry gives null, which ReleaseItem accepts, so callers need no check
  // of their own. An item that is found holds a reference until ReleaseItem gives it back.
  return bar && find ? find(bar, name) : nullptr;
}

void ReleaseItem(QVMenuItem &item) {
  auto release = ITEM_ENTRY(Release);
  // The boundary keeps an error in the release from stopping the rest of the tear-down. The item
  // is cleared in every case, so a second call does nothing.
  if (item && release) QSBoundaryIgnore([&] { release(item); });
  item = nullptr;
}

// What page content asks of the viewer when it converts text for copying:
// the document, its permissions and the platform's copy formats, each
// format's converter reached through the one below.
PDDoc QSCALL TextDocGetPDDoc(void *doc) { return QVDocGetPDDoc(static_cast<QVDoc>(doc)); }
QSBool QSCALL TextDocHasPermission(void *doc, QSUns32 mask) {
  return QVDocHasPermission(static_cast<QVDoc>(doc), mask);
}

void QSCALL TextConvert(void *doc, QSInt32 page, PDTextSelect selection, QSInt32 format, PDTextSinkProc sink,
                        void *clientData) {
  // The platform's list is searched anew on each conversion. The first entry with the wanted
  // format and a converter takes the job; an entry of that format without a converter is passed
  // over, and if none fits, the sink receives nothing.
  const QVTextCopyFormats *formats = QVAppGetTextCopyFormats();
  if (!formats || !formats->formats) return;
  for (QSInt32 i = 0; i < formats->count; i++)
    if (formats->formats[i].format == format && formats->formats[i].converter) {
      formats->formats[i].converter(static_cast<QVDoc>(doc), page, selection, format, sink, clientData);
      return;
    }
}

// The platform's formats as page content sees them; more than this many
// formats are not offered.
constexpr QSInt32 kMaxCopyFormats = 32;
const PDTextCopyFormats *QSCALL TextCopyFormats(void) {
  // The list lives in static storage and is rebuilt on each call, so an earlier result shows the
  // newest contents. Callers must not free it.
  static PDTextCopyFormat entries[kMaxCopyFormats];
  static PDTextCopyFormats formats;
  const QVTextCopyFormats *given = QVAppGetTextCopyFormats();
  if (!given || !given->formats || given->count <= 0) return nullptr;
  // With 40 formats given, the count becomes 32 and the last 8 are dropped. A format without a
  // converter keeps its place with a null converter, so positions still match the platform's list.
  formats.count = given->count < kMaxCopyFormats ? given->count : kMaxCopyFormats;
  for (QSInt32 i = 0; i < formats.count; i++)
    entries[i] = {given->formats[i].format, given->formats[i].converter ? TextConvert : nullptr};
  formats.formats = entries;
  return &formats;
}

const PDViewerTextProcs kViewerTextProcs = {sizeof(PDViewerTextProcs), TextDocGetPDDoc, TextDocHasPermission,
                                            TextCopyFormats};

void StartLayers() {
  // Support comes up first, and PDStartup runs last, once the layers, the content procedures and
  // the viewer's text table are registered.
  QSSupportStartup();
  Call(BUILTIN(registerLayers));
  PDContentRegister();
  (void)PDSetViewerTextProcs(&kViewerTextProcs);
  PDStartup();
}

void EndLayers() {
  // The reverse of StartLayers: the model shuts down while the content procedures and the text
  // table are still in place, then these are withdrawn, and support goes last. The boundaries let
  // the later steps run even if an earlier one fails.
  QSBoundaryIgnore([] { PDShutdown(); });
  PDSetContentProcs(nullptr);
  (void)PDSetViewerTextProcs(nullptr);
  if (auto withdraw = BUILTIN(withdrawLayers)) QSBoundaryIgnore(withdraw);
  QSSupportShutdown();
}

void MakeMenus(AppRec *app) {
  auto newBar = BUILTIN(newMenubar);
  // Without a maker the record keeps a null menu bar and null items, which the code that uses them
  // here allows for.
  if (!newBar) return;
  app->menubar = newBar();
  if (const QVMenuTableRow *table = BUILTIN(menuTable)) QVMenubarAddMenusFromTable(app->menubar, table);
  // Items are looked up by name, so this has to come after the table has filled the bar.
  app->showHideClipboard = AcquireItem(app->menubar, "ShowHideClipboard");
  app->showHideToolBar = AcquireItem(app->menubar, "ShowHideToolBar");
}

void MakeToolBar(AppRec *app) {
  app->toolBar = QVToolBarNew();
  // One reference while the buttons go in, so their states are computed
  // once at the end.
  QVToolBarAcquire(app->toolBar);
  auto release = QSScopeExit([&] { QVToolBarRelease(app->toolBar); });
  if (auto add = BUILTIN(addBuiltInButtons)) add(app->toolBar);
}

void DestroyViewHistory(AppRec *app) {
  QVViewHistory history = app->viewHistory;
  if (!history) return;
  // The record lets go of the history before it is destroyed, so a nested or repeated call finds
  // none. Shut-down relies on this: it calls here before unloading extensions, and QVAppDestroy
  // calls here again.
  app->viewHistory = nullptr;
  if (auto destroy = BUILTIN(destroyViewHistory)) QSBoundaryIgnore([&] { destroy(history); });
}

void RegisterTools() {
  Call(BUILTIN(registerTools));
  // The hand tool is found by name, so it can be made active only after registerTools has run. If
  // it was not registered, the active tool is left alone.
  if (QVTool hand = QVAppGetToolByName((QSAtom)QSAtom_Hand)) QVAppSetActiveTool(hand, 1);
}

}  // namespace

void QVAppSetBuiltInProcs(const QVAppBuiltInProcs *procs) { gBuiltIns = procs; }

const QVAppBuiltInProcs *QVAppGetBuiltInProcs(void) { return gBuiltIns; }

QSBool QVAppExists(void) { return gApp != nullptr; }
QVMenubar QSCALL QVAppGetMenubar(void) { return gApp ? gApp->menubar : nullptr; }

QVViewHistory QVAppGetViewHistory(void) { return gApp ? gApp->viewHistory : nullptr; }

void QVAppGoBack(void) {
  QVViewHistory history = QVAppGetViewHistory();
  // A step needs both a history and its entry; without either, the call quietly does nothing, as
  // when no application record exists.
  if (auto step = BUILTIN(goBack); history && step) (void)step(history);
}

void QVAppGoForward(void) {
  QVViewHistory history = QVAppGetViewHistory();
  if (auto step = BUILTIN(goForward); history && step) (void)step(history);
}

QSBool QVAppCanGoBack(void) {
  QVViewHistory history = QVAppGetViewHistory();
  auto can = BUILTIN(canGoBack);
  return history && can ? can(history) : 0;
}

QSBool QVAppCanGoForward(void) {
  QVViewHistory history = QVAppGetViewHistory();
  auto can = BUILTIN(canGoForward);
  return history && can ? can(history) : 0;
}

void QVAppHistoryRecord(QVDoc doc) {
  QVViewHistory history = QVAppGetViewHistory();
  if (auto record = BUILTIN(recordView); history && record) record(history, doc);
}

void QVAppHistoryPush(QVDoc doc) {
  QVViewHistory history = QVAppGetViewHistory();
  if (auto push = BUILTIN(pushView); history && push) push(history, doc);
}

QSBool QVAppCallIsFullScreen(void) {
  auto is = BUILTIN(isFullScreen);
  return is ? is() : 0;
}

QSBool QVAppCallTransitionsOn(void) {
  auto on = BUILTIN(transitionsOn);
  return on ? on() : 0;
}

LymObj QVAppCallGetFullScreenTransition(void) {
  auto get = BUILTIN(getFullScreenTransition);
  return get ? get() : LymObj{};
}

LymObj QVAppTakePendingTransition(void) {
  auto take = BUILTIN(takePendingTransition);
  return take ? take() : LymObj{};
}

void QVAppShowMenubar(QSBool show) {
  // The flag picks the entry first, and only then is that entry tested, so a platform may supply
  // showing without hiding. The bar passed can be null.
  if (auto proc = show ? BUILTIN(menubarShow) : BUILTIN(menubarHide)) proc(QVAppGetMenubar());
}

QSBool QVAppViewsPending(void) { return !QVViewIsDrawingIdle(); }

void QVAppNew(void) {
  if (gApp) return;
  gApp = new AppRec;
  // If a later step raises, the half-built record is taken down again. This works only because
  // gApp is already set, as QVAppDestroy starts from it.
  auto undo = QSOnRaise([] { QVAppDestroy(); });
  QVViewRegisterMouseExitCheck();
  MakeMenus(gApp);
  MakeToolBar(gApp);
  RegisterTools();
  Call(BUILTIN(registerHandlers));
  QVPageViewRegisterViewClass();
  Call(BUILTIN(registerPageViewBuiltIns));
  Call(BUILTIN(registerPaneClasses));
  if (auto history = BUILTIN(newViewHistory)) gApp->viewHistory = history(kViewHistoryLimit);
  QVAppRegisterDocNotifications();
  // Set only after the registration has returned, so a failure inside it does not make
  // QVAppDestroy unregister what was not registered. The window menu flag below follows the same
  // rule.
  gApp->notifications = true;
  Call(BUILTIN(registerSecurityHandler));
  // The slots are counted once: a later change of the preference waits for
  // the next start.
  QVAppSetupWindowMenu(gApp->menubar, (QSInt32)QVAppGetPreference(qvpMaxOpenDocuments));
  gApp->windowMenu = true;
  QVAppBuildRecentFileItems();
  QVDocInstallAppProcs();
  QVDocInstallCommandProcs();
  if (auto auth = BUILTIN(requestOpenPermission)) QVDocSetOpenAuthProc(auth);
  Call(BUILTIN(serveViewerTable));
  QVRegisterQuilViewServer();
  // The guard is dismissed last, so every step above is covered by it.
  undo.Dismiss();
}

void QVAppDestroy(void) {
  AppRec *app = gApp;
  if (!app) return;
  // Parts go roughly in the reverse of the order QVAppNew made them. gApp stays set until the end,
  // so code called on the way can still reach the record, for instance through QVAppGetMenubar.
  QVQuilViewServerDestroy();
  DestroyViewHistory(app);
  QVViewFlushDrawingQueue();
  QVWindowResetState();
  if (app->windowMenu) QVAppTeardownWindowMenu();
  if (app->notifications) QVAppUnregisterDocNotifications();
  QVDocUninstallCommandProcs();
  // The item references are given back while the bar that holds the items still exists.
  ReleaseItem(app->showHideToolBar);
  ReleaseItem(app->showHideClipboard);
  if (app->menubar)
    if (auto destroy = BUILTIN(destroyMenubar)) QSBoundaryIgnore([&] { destroy(app->menubar); });
  QVToolBarDestroy(app->toolBar);
  gApp = nullptr;
  delete app;
}

void QSCALL QVAppDefaultLastChanceProc(QSErrorCode) {
  QVAlertNote("Raise called without a handler. Goodbye.");
  (void)QVAppQuit();
}

namespace {

// What start-up was handed, for its steps.
struct StartUpArgs {
  QSInt32 memoryBudget;
  QVAppStartUpStatusProc status;
  QVAppStartUpProc registerPlatform;
  QVAppStartUpProc postInit;
};
StartUpArgs gArgs;
QVAppStartUpProbe gProbe = nullptr;

QSInt32 QSCALL PlatformErrorText(QSErrorCode code, char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return 0;
  // Emptying the buffer first makes a platform without error texts yield an empty string and
  // length 0. The length is measured after the cut: with a size of 8, at most 7 characters are
  // reported.
  buffer[0] = 0;
  (void)QVSysGetErrorString(code, buffer, size);
  buffer[size - 1] = 0;
  return (QSInt32)std::strlen(buffer);
}

void StartDevices() {
  // The raise ends start-up through the frame in QVAppStartUp. The flag stays false, so shut-down
  // does not end a library that did not start.
  if (!DevLibraryStart()) QSRaiseNoReturn(PDErrDevicesNotStarted);
  gStages.devices = true;
}

void StartModel() {
  StartLayers();
  gStages.layers = true;
}

// The document-window types and the core's own view classes; the layers
// above add theirs.
void RegisterKindsAndClasses() {
  QVAppRegisterCoreDocWindowTypes();
  QVScrollViewRegisterClasses();
  QVControlsRegisterClasses();
  QVSplitterRegisterClass();
  QVSplitterDragRegisterClass();
  QVDocViewRegisterClass();
  QVOverViewRegisterClass();
  QVTextEditRegisterClass();
  QVExternalViewRegisterClass();
  QVEmbeddedViewRegisterClass();
  Call(BUILTIN(registerViewClasses));
}

void RegisterPlatform() { Call(gArgs.registerPlatform); }

void ApplyPreferences() {
  QVAppApplyPreferences();
  // From here on shut-down saves the preferences and closes documents. A start-up that failed
  // earlier leaves the saved preferences unwritten.
  gStages.app = true;
}

void PostInit() { Call(gArgs.postInit); }

void EnumPlugIns() {
  if (QVSysIsShiftKeyDown()) {
    // Starting from an empty text means the status procedure gets a valid string even if the
    // platform cannot load one. Holding Shift skips only the plug-ins; the extension step still
    // runs.
    char text[256] = "";
    QVSysLoadString(kStrPlugInsSkipped, text, sizeof text);
    if (gArgs.status) gArgs.status(text);
  } else {
    QVAppEnumPlugIns();
  }
}

void StartExtensions() {
  // The status procedure travels as the reporters' client data and may be null.
  QSExtStartAll(QVAppReportPhaseBegin, QVAppReportPhaseError, reinterpret_cast<void *>(gArgs.status));
}

void EndStatus() {
  if (gArgs.status) gArgs.status("");
  gStages.plugIns = true;
}

void PruneHelpMenu() { QVAppPruneHelpMenu(gApp ? gApp->menubar : nullptr); }

// The flag takes the result itself, so a cache that did not start is not ended later, and start-up
// goes on without it.
void StartPageCache() { gStages.pageCache = QVAppStartPageCache(gArgs.memoryBudget); }

void StartAppearance() {
  QVAppearanceInit();
  gStages.appearance = true;
}

// The content layer has no language rules of its own yet: the code is read
// for it and kept.
char gLanguage[8];
void ReadLanguage() {
  // Cleared first because QVAppGetLanguage leaves the buffer alone when the platform has no entry.
  // The code can hold 7 characters and its terminator.
  std::memset(gLanguage, 0, sizeof gLanguage);
  QVAppGetLanguage(gLanguage, sizeof gLanguage);
}

// The steps of start-up inside its one frame, in order; the stage flags
// are set by the steps that complete a stage.
struct StartUpStep {
  const char *name;
  // A step has no result to return; it reports failure by raising.
  void (*run)(void);
};
// clang-format off
const StartUpStep kSteps[] = {
    {"devices", StartDevices},
    {"layers", StartModel},
    {"classes", RegisterKindsAndClasses},
    {"platform", RegisterPlatform},
    {"preferences", QVAppLoadPreferences},
    {"application", QVAppNew},
    {"apply preferences", ApplyPreferences},
    {"post-init", PostInit},
    {"plug-ins", EnumPlugIns},
    {"extensions", StartExtensions},
    {"status", EndStatus},
    {"help menu", PruneHelpMenu},
    {"page cache", StartPageCache},
    {"appearance", StartAppearance},
    {"language", ReadLanguage},
};
// clang-format on

}  // namespace

QSInt32 QVAppGetStartUpStepCount(void) { return (QSInt32)(sizeof kSteps / sizeof kSteps[0]); }
const char *QVAppGetStartUpStepName(QSInt32 index) {
  // The table has 15 steps, so indexes 0 to 14 give a name, while -1 and 15 give null.
  return index >= 0 && index < QVAppGetStartUpStepCount() ? kSteps[index].name : nullptr;
}
void QVAppSetStartUpProbe(QVAppStartUpProbe probe) { gProbe = probe; }
const char *QVAppGetStartUpLanguage(void) { return gLanguage; }

QSInt16 QSCALL QVAppStartUp(QSLastChanceProc lastChance, QSInt32, QSInt32 memoryBudget, QVAppStartUpStatusProc status,
                            QSInt32, QVAppStartUpProc registerPlatform, QVAppStartUpProc postInit) {
  // Every platform this core runs on is past the old widget look.
  QVAppSetNewLook(1);
  QSSetErrorStringProc(PlatformErrorText);
  QSSetLastChanceProc(lastChance ? lastChance : QVAppDefaultLastChanceProc);
  gArgs = {memoryBudget, status, registerPlatform, postInit};
  // A raise in any step skips the rest and comes back as a nonzero code. Finished stages are not
  // undone here; their flags stay set for QVAppShutDown to read.
  QSErrorCode code = QSTry([&] {
    for (QSInt32 i = 0; i < QVAppGetStartUpStepCount(); i++) {
      // The probe runs inside the same frame, just before the step with that index, so a raise
      // from it fails start-up exactly as the step would.
      if (gProbe) gProbe(i);
      // The table's order matters: preferences are loaded before QVAppNew reads the limit on open
      // documents, and the help menu is pruned only after the record has its menu bar.
      kSteps[i].run();
    }
  });
  if (code) {
    QVAlertForErrorCode(kStartUpAlertKind, code);
    return 0;
  }
  return 1;
}

void QSCALL QVAppShutDown(void) {
  // Each stage is undone only if its flag is set, so this also serves after a start-up that
  // stopped halfway.
  if (gStages.app) {
    QVAppSavePreferences();
    QSBoundaryIgnore([] { (void)QVAppCloseAllDocsAsk(1); });
    // Documents the closing left (not in front, or refusing) go with the
    // core: none keeps its windows or its model's notifications.
    std::vector<QVDoc> left;
    // The documents are collected first and destroyed afterwards, since destroying one during the
    // walk would change the list being walked.
    QVAppEnumDocs(
        [](QVDoc d, void *data) -> QSBool {
          static_cast<std::vector<QVDoc> *>(data)->push_back(d);
          return 1;
        },
        &left);
    // Each document has its own boundary, so one that fails does not keep the others from going.
    for (QVDoc d : left) QSBoundaryIgnore([&] { (void)QVDocDestroy(d, 1); });
  }
  if (gStages.appearance) QVAppearanceTerm();
  if (gStages.pageCache) QVAppEndPageCache();
  // The history goes while the extensions are still loaded, ahead of the tear-down in
  // QVAppDestroy.
  if (gApp) DestroyViewHistory(gApp);
  if (gStages.plugIns) QSExtUnloadAll(nullptr, nullptr, nullptr);
  // A record made by a start-up that failed later goes too.
  QVAppDestroy();
  if (gStages.layers) EndLayers();
  if (gStages.devices) DevLibraryEnd();
  // With the flags cleared, a second call finds no stage to undo.
  gStages = Stages{};
  QSSetErrorStringProc(nullptr);
}

void QSCALL QVAppForgetPlatform(void) {
  QVPlatformReset();
  QVAppFreePreferenceTexts();
}

QSUns32 QVAppGetStartUpStages(void) {
  // One bit per stage: devices, layers and application alone give 1 + 2 + 4 = 7, and all six give
  // 63.
  return (gStages.devices ? 1u : 0u) | (gStages.layers ? 2u : 0u) | (gStages.app ? 4u : 0u) |
         (gStages.plugIns ? 8u : 0u) | (gStages.pageCache ? 16u : 0u) | (gStages.appearance ? 32u : 0u);
}

void QVAppStartUpResetState(void) {
  // Only the record itself is deleted; the menu bar, tool bar, items and history it points to are
  // not released as they are in QVAppDestroy. The built-in table must be set again before another
  // start.
  delete gApp;
  gApp = nullptr;
  gStages = Stages{};
  gBuiltIns = nullptr;
  gProbe = nullptr;
  QVDocOpenResetState();
  QVDocCommandsResetState();
}
