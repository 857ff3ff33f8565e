// The application object: start-up around the viewer core, the message
// loop, message filtering, the idle timer, settings and resource modules,
// and the ending.
#include "shell_app.h"

#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include <cstring>
#include <functional>

#include "auto_win.h"
#include "dde_control.h"
#include "dde_win.h"
#include "fw_auto.h"
#include "print_win.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_mem.h"
#include "qs_notify.h"
#include "qs_resource_ids.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_idle.h"
#include "qv_platform.h"
#include "qv_prefs.h"
#include "ps_file_route.h"
#include "qv_doc_commands.h"
#include "qv_fullscreen.h"
#include "qv_history.h"
#include "qv_startup.h"
#include "qv_string_ids.h"
#include "qv_tools.h"
#include "shell_about.h"
#include "shell_command_line.h"
#include "shell_doc_frames.h"
#include "shell_modules.h"
#include "shell_plat_utils.h"
#include "shell_procs.h"
#include "shell_procs_win.h"
#include "shell_services_win.h"
#include "shell_toolbar.h"
#include "shell_windows.h"

namespace {

// The one application object, set by the constructor and cleared by the destructor. The plain
// callbacks below have no object of their own and reach it through ShellGetApp, so they test for
// null.
CViewerApp *gViewerApp = nullptr;

constexpr UINT kStrTitle = QS_STR_TITLE, kStrVersion = QS_STR_VERSION, kStrStockMessage = QS_STR_OUT_OF_MEMORY,
               kStrLoopError = QV_STR_LOOP_ERROR;
constexpr UINT kStrBadModule = QS_PROGRAM_STR_BAD_MODULE, kStrProgramTitle = QS_PROGRAM_STR_PROGRAM_TITLE;
constexpr int kMainFrameId = QS_FRAME_MAIN;

}  // namespace

bool ShellFileProfile::Read(const char *section, const char *key, std::string *value) {
  // A key that is missing answers the default, which no file holds.
  static const char kMissing[] = "\x01missing\x01";
  // A value longer than 1023 characters is cut to fit. A key that is present but empty still
  // answers true, with an empty string.
  char buffer[1024];
  GetPrivateProfileStringA(section, key, kMissing, buffer, sizeof buffer, path_.c_str());
  if (std::strcmp(buffer, kMissing) == 0) return false;
  *value = buffer;
  return true;
}

void ShellFileProfile::Write(const char *section, const char *key, const char *value) {
  // The result is dropped, so a setting that cannot be written is lost silently. A null value
  // deletes the key, as the Windows call defines it.
  WritePrivateProfileStringA(section, key, value, path_.c_str());
}

namespace {

std::string WindowsFolder() {
  char folder[MAX_PATH + 1] = "";
  // On success the call returns the length without the terminator, and when the buffer is too
  // small it returns the size needed. Hence a result above MAX_PATH is refused like 0, and both
  // give an empty string.
  UINT n = GetWindowsDirectoryA(folder, MAX_PATH);
  return n > 0 && n <= MAX_PATH ? std::string(folder, n) : std::string();
}

void DisplaySize(int *width, int *height) {
  *width = GetSystemMetrics(SM_CXSCREEN);
  *height = GetSystemMetrics(SM_CYSCREEN);
}

// Reads from the program's own resources whatever SetResourceModule has chosen, so
// LoadLanguageModule can show its message when there is no usable language module. A missing
// string gives an empty text.
std::string ProgramString(UINT id) {
  char text[256] = "";
  LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text);
  return text;
}

// The display's depth class: 1, 4, 8 or 24; 0 when no context can be had.
int DisplayDepthClass() {
  int16_t depth = -1;
  PlatGetDisplayInfo(&depth, nullptr, nullptr);
  return depth > 0 ? depth : 0;
}

// The page cache's budget from the page file and physical memory free,
// counted in 64 bits.
QSInt32 ShellMemoryBudget() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  // With no figures the budget is 0.
  if (!GlobalMemoryStatusEx(&status)) return 0;
  const uint64_t available = status.ullAvailPageFile + status.ullAvailPhys;
  // An unsigned sum that wrapped is smaller than either of its parts, so a sum below ullAvailPhys
  // means overflow and is replaced by the largest 64-bit value.
  return ShellMemoryBudgetFor(available < status.ullAvailPhys ? UINT64_MAX : available, DisplayDepthClass());
}

bool TimerStart(void *) {
  CViewerApp *app = ShellGetApp();
  // The timer hangs on the main window, so it cannot start before MakeMainFrame has set
  // m_pMainWnd. The false answer tells the idle timer so.
  HWND main = app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
  return main && SetTimer(main, SHELL_IDLE_TIMER_ID, SHELL_IDLE_TIMER_MS, nullptr) != 0;
}

void TimerStop(void *) {
  CViewerApp *app = ShellGetApp();
  HWND main = app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
  if (main) KillTimer(main, SHELL_IDLE_TIMER_ID);
}

void RunIdleProcs(void *) { (void)QVAppRunIdleProcs(); }

// The history keys: the virtual key in the low byte, Shift in bit 0 of the
// high byte.
SHORT gGoBackKey = -1, gGoForwardKey = -1;

bool MatchesHistoryKey(SHORT key, const MSG *msg, bool shift) {
  // VkKeyScanA answers -1 when the keyboard layout has no key for the character. Without this test
  // -1 would pass for virtual key 0xFF with Shift.
  if (key == -1) return false;
  // Shift has to agree exactly. On a US layout '-' is 0x00BD, so key 0xBD without Shift matches;
  // where '=' is typed as Shift+0 the value is 0x0130, and key 0x30 matches with Shift held.
  return (msg->wParam & 0xFF) == static_cast<WPARAM>(key & 0xFF) && shift == ((key >> 8) & 1);
}

long LiveBlocks() { return static_cast<long>(QSPlatMemLiveBlocks()); }

}  // namespace

CViewerApp *ShellGetApp() { return gViewerApp; }

// The timer gets plain functions and no client data, because TimerStart and TimerStop find the
// application through gViewerApp.
CViewerApp::CViewerApp() : idleTimer_(ShellTimerOps{TimerStart, TimerStop, nullptr}) {
  gViewerApp = this;
  (void)ShellGetUIFontRecord();
  m_profileName = SHELL_SETTINGS_FILE;
  // The keys are looked up once, under the keyboard layout active now. A later change of layout is
  // not followed.
  gGoBackKey = VkKeyScanA('-');
  gGoForwardKey = VkKeyScanA('=');
}

// The two interface fonts live until here, beyond ExitInstance, while the objects listed in
// gdiObjects are deleted there.
CViewerApp::~CViewerApp() {
  ShellForgetDocTemplate();
  if (dialogFont) DeleteObject(dialogFont);
  if (smallFont) DeleteObject(smallFont);
  if (gViewerApp == this) gViewerApp = nullptr;
}

bool CViewerApp::InitApplication() {
  // InitInstanceSteps runs the name through the same function again, so ShellSettingsPath has to
  // accept its own result as input.
  m_profileName = ShellSettingsPath(m_profileName, WindowsFolder());
  return CFwApp::InitApplication();
}

int CViewerApp::DoMessageBox(const char *prompt, UINT type, UINT) {
  // A viewer alert with the buttons of the type; the help id is not used.
  return PlatMessageBox(prompt, nullptr, type);
}

bool CViewerApp::InitInstance() {
  // Nothing raised may leave start-up: an error there fails it.
  bool ok = false;
  // When a step raises, ok keeps its false and code is set; when a step merely fails, code is 0
  // and ok is false. Start-up succeeds only if both are good.
  QSErrorCode code = QSBoundary([&] { ok = InitInstanceSteps(); });
  if (ok && code == 0) return true;
  // The main frame's destruction takes down what the core started.
  if (m_pMainWnd && m_pMainWnd->m_hWnd) DestroyWindow(m_pMainWnd->m_hWnd);
  // Cleared so that code reaching the window through the application, such as TimerStop, does not
  // use a destroyed frame.
  m_pMainWnd = nullptr;
  return false;
}

// The order matters: strings need the language module, the frame needs the titles and fonts, the
// show command needs the settings and switches, and the core needs the platform tables. A false
// return leaves the clean-up to InitInstance.
bool CViewerApp::InitInstanceSteps() {
  m_profileName = ShellSettingsPath(m_profileName, WindowsFolder());
  if (!LoadLanguageModule()) return false;
  // Resources come from the language module from here on.
  SetResourceModule(2);
  // The command line's copy lives through the whole start-up.
  std::vector<char> line(m_cmdLine.begin(), m_cmdLine.end());
  // The parsers work on a writable, zero-terminated buffer, which m_cmdLine itself is not used
  // for.
  line.push_back(0);
  const std::string files = ReadCommandLine(line.data());
  RepairOleRegistration();
  if (!StartOle()) return false;
  MakeInterfaceFonts();
  LoadSettings();
  settingsLoaded = true;
  LoadTitles();
  InitCommonControls();
  CMainFrame *frame = MakeMainFrame();
  if (!frame) return false;
  // Besides the show command this call can change noOpenDialog and noSplash, so it has to come
  // before ShowSplash and HandleCommandLineFiles, which read them.
  m_nCmdShow = ShellStartShowCommand(m_nCmdShow, print, printTo, oleStarted, hide, settings.maxApp != 0, &noOpenDialog,
                                     &noSplash);
  SetPlatformTables();
  ShowSplash(frame);
  StartExtensionManager();
  DragAcceptFiles(frame->m_hWnd, TRUE);
  if (!StartViewerCore()) return false;
  StartDdeServer(frame);
  // The automation server's user-control flag is the program's; its class
  // objects are registered once the start is done (Run).
  FwOleBindUserCtrl(&userControl);
  PlaceMainWindow(frame);
  // Started by OLE, the frame stays hidden: both calls of ShowMainWindow are skipped, and so are
  // the command line's files.
  if (!oleStarted) ShowMainWindow(frame);
  QSNotifyQVAppAfterInit();
  coreRunning = true;
  if (!oleStarted) {
    // Shown a second time so that the menu bar and layout are drawn again after the notification
    // above, whose receivers may have altered them.
    ShowMainWindow(frame);
    HandleCommandLineFiles(files);
  }
  // Idle work starts.
  commandLineDone_ = true;
  // Started last, so that idle procedures driven by the timer do not run in the middle of
  // start-up.
  EnableIdleTimer(1);
  return true;
}

bool CViewerApp::LoadLanguageModule() {
  // By full path, of the right version.
  languageModule = ShellLoadLanguageModule();
  // Stays empty when there is no module or no version string, and then fails the comparison below.
  char version[50] = "";
  if (languageModule) LoadStringA(languageModule, kStrVersion, version, sizeof version);
  // The whole text has to match: "2.2" passes, "2.20" or "2.2.1" does not.
  if (languageModule && std::strcmp(version, "2.2") == 0) return true;
  ::MessageBoxA(nullptr, ProgramString(kStrBadModule).c_str(), ProgramString(kStrProgramTitle).c_str(),
                MB_ICONEXCLAMATION);
  // A module of another version was loaded all the same, so its reference is given back before the
  // failure is reported.
  if (languageModule) FreeLibrary(languageModule);
  languageModule = nullptr;
  return false;
}

std::string CViewerApp::ReadCommandLine(char *line) {
  // The OLE switches, then the command line's own; what is left names
  // files.
  if (HasEmbeddingSwitch(line) || HasAutomationSwitch(line)) {
    // A start by OLE means that no user controls the program yet. InitInstanceSteps later binds
    // userControl to the framework, so this value has to be settled before that.
    oleStarted = true;
    userControl = false;
  }
  return ParseCommandSwitches(line, &print, &hide, &noOpenDialog, &noSplash, &printTo);
}

bool CViewerApp::StartOle() {
  // FAILED lets S_FALSE through, the answer when OLE was already initialized on this thread. That
  // answer also calls for a matching OleUninitialize, which ExitInstance makes when oleInitialized
  // is set.
  if (FAILED(OleInitialize(nullptr))) {
    MessageBox("Ole Init failed.");
    return false;
  }
  oleInitialized = true;
  return true;
}

void CViewerApp::MakeInterfaceFonts() {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  LOGFONTA stock{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof stock, &stock);
  // A character set of 0 is ANSI_CHARSET. With another set, the system's own face is used at 10
  // points instead of MS Sans Serif at 8.
  const bool national = stock.lfCharSet != 0;
  const int points = national ? 10 : 8;
  // The negative height asks for the character height without internal leading. At 96 dpi, 8
  // points give 96 * 8 / 72 = 10 pixels and 10 points give 13, rounded down.
  dialogFont = CreateFontA(-(dpi * points / 72), 0, 0, 0, 0, 0, 0, 0, national ? DEFAULT_CHARSET : ANSI_CHARSET, 0, 0,
                           0, national ? 0 : VARIABLE_PITCH | FF_SWISS, national ? stock.lfFaceName : "MS Sans Serif");
  TEXTMETRICA metrics{};
  HGDIOBJ old = SelectObject(screen, dialogFont);
  GetTextMetricsA(screen, &metrics);
  // The font has to leave the context before the context is released, and the context gets its
  // former font back.
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  dialogFontHeight = metrics.tmHeight;
  // The dialog font's ascent rounded up to an even number: 11 becomes 12, and 12 stays 12.
  int small = (metrics.tmAscent + 1) & ~1;
  smallFont = CreateFontA(-small, 0, 0, 0, 0, 0, 0, 0, national ? DEFAULT_CHARSET : ANSI_CHARSET, 0, 0, 0,
                          national ? 0 : VARIABLE_PITCH | FF_SWISS, national ? stock.lfFaceName : "Helvetica");
}

void CViewerApp::LoadTitles() {
  title = FwLoadString(kStrTitle);
  stockMessage = FwLoadString(kStrStockMessage);
  // With no title in the resources the name the framework gave is kept, and MakeMainFrame uses it
  // for the caption.
  if (!title.empty()) m_appName = title;
}

CMainFrame *CViewerApp::MakeMainFrame() {
  // The document template first.
  if (!ShellDocTemplate()) AddDocTemplate(ShellNewDocTemplate());
  ShellRegisterFrameClasses();
  auto *frame = new CMainFrame;
  if (!frame->LoadFrame(kMainFrameId, WS_OVERLAPPEDWINDOW, nullptr, nullptr)) {
    // The frame is deleted here only if creation never got as far as a window. Otherwise its
    // release is left to the framework, since a second delete would be fatal.
    if (!FwLastCreateReachedWindow()) delete frame;
    return nullptr;
  }
  ShowWindow(frame->m_hWnd, SW_HIDE);
  // The extensible tool bar, hidden until the viewer shows it.
  (void)ShellCreateMainToolBar(frame);
  SetWindowTextA(frame->m_hWnd, m_appName.c_str());
  // From here on the timer callbacks, the message boxes' owner lookups and the automation server
  // can find the main window.
  m_pMainWnd = frame;
  UpdateSysColors();
  return frame;
}

void CViewerApp::SetPlatformTables() {
  // The shell's, system and alert tables.
  QVAppSetPlatProcs(&gShellProcs);
  QVSysSetPlatProcs(&gSysProcs);
  QVAlertSetPlatProcs(&gAlertProcs);
  ShellRegisterConfirmations();
}

void CViewerApp::ShowSplash(CMainFrame *frame) {
  // The setting counts as 1 when it is absent, so the splash shows unless the file holds 0 or a
  // switch turned it off.
  if (noSplash || GetProfileLong(SHELL_SETTINGS_SECTION, "DisplayAboutDialog", 1) == 0) return;
  if ((splash = CreateSplash(frame->m_hWnd)) != nullptr) {
    ShowWindow(splash->m_hWnd, SW_SHOW);
    // Painted at once, because the message loop does not run until start-up is over.
    UpdateWindow(splash->m_hWnd);
    splashTick = GetTickCount();
  }
}

void CViewerApp::StartExtensionManager() {
  // Without it the program runs with no plug-in commands.
  QSTryIgnore([&] {
    // The pointer is stored before Init runs, so that ExitInstance still deletes the object if
    // Init raises.
    extensionManager = new CExtensionManager;
    extensionManager->Init();
  });
}

bool CViewerApp::StartViewerCore() {
  // The viewer core, with the layers built on it.
  static QVAppBuiltInProcs builtIns = [] {
    QVAppBuiltInProcs procs{};
    procs.size = sizeof procs;
    procs.serveViewerTable = QVAppServeFullScreenSlots;
    procs.registerLayers = ShellRegisterFontLayers;
    procs.withdrawLayers = ShellWithdrawFontLayers;
    // The view history: without it nothing is recorded, and Go Back and Go
    // Forward stay grey.
    procs.newViewHistory = QVViewHistoryNew;
    procs.destroyViewHistory = QVViewHistoryDestroy;
    procs.recordView = QVViewHistoryRecord;
    procs.pushView = QVViewHistoryPush;
    procs.goBack = QVViewHistoryGoBack;
    procs.goForward = QVViewHistoryGoForward;
    procs.canGoBack = QVViewHistoryCanGoBack;
    procs.canGoForward = QVViewHistoryCanGoForward;
    QVAppFillFullScreenBuiltIns(&procs);
    return procs;
  }();
  QVToolsRegisterBuiltIns(&builtIns);
  QVAppSetBuiltInProcs(&builtIns);
  QVAppSetPSFileWriter(PSWriteViewerFile, nullptr);
  // With a null buffer the call returns the size needed, so the variable counts as set even when
  // it is empty. The count is taken before the core allocates anything, as a base for a later
  // comparison.
  if (GetEnvironmentVariableA("QS_MEMORY_ACCOUNT", nullptr, 0) > 0) blocksBeforeCore = LiveBlocks();
  if (!QVAppStartUp(ShellRaiseWithoutHandler, ShellImageCacheSize(m_profileName), ShellMemoryBudget(), SplashShowStatus,
                    0, ShellRegisterPlatform, ShellPostInit))
    return false;
  // OnIdleTimer passes this flag on, so it must not be set before the core has really started.
  coreStarted = true;
  return true;
}

void CViewerApp::StartDdeServer(CMainFrame *frame) {
  // The program runs on without it when it cannot start. Execute requests
  // wait until the command line's files are handled.
  DdeWinHost ddeHost;
  ddeHost.mainWindow = frame->m_hWnd;
  // The host gets a function, not a value, so the server sees commandLineDone_ change after it has
  // been started.
  ddeHost.host.commandLineDone = [this] { return commandLineDone_; };
  ddeHost.host.openDocument = [this](const char *path) { return OpenViewerDocument(path); };
  ddeHost.host.printToPrinter = [](QVDoc doc, const char *printer, const char *driver, const char *port) {
    return PlatPrintDocToPrinter(doc, printer, driver, port) != 0;
  };
  (void)DdeServerStart(ddeHost);
}

void CViewerApp::PlaceMainWindow(CMainFrame *frame) {
  // The saved position, for a window that shows normally.
  if ((m_nCmdShow != SW_SHOWNORMAL && m_nCmdShow != SW_SHOW) ||
      GetProfileLong(SHELL_SETTINGS_SECTION, "SaveAppPosition", 1) == 0)
    return;
  int32_t x, y, w, h;
  // With no saved rectangle the frame keeps the place it was created with.
  if (GetSavedWindowRect(0, &x, &y, &w, &h))
    SetWindowPos(frame->m_hWnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CViewerApp::ShowMainWindow(CMainFrame *frame) {
  DrawMenuBar(frame->m_hWnd);
  frame->RecalcLayout();
  ShowWindow(frame->m_hWnd, m_nCmdShow);
  UpdateWindow(frame->m_hWnd);
}

void CViewerApp::HandleCommandLineFiles(const std::string &rest) {
  if (rest.empty()) {
    if (!noOpenDialog && QVAppGetPreference(qvpShowOpenDialog)) {
      // The splash goes first so that it does not lie over the open dialog.
      CloseSplash();
      QVCmdOpenExecute();
    }
    return;
  }
  std::vector<char> copy(rest.begin(), rest.end());
  // NextCommandToken cuts the text in place and hands back pointers into this copy, so the copy
  // has to outlive each token's use.
  copy.push_back(0);
  char *at = copy.data();
  // A printed file is closed again unless it was open before.
  auto printFile = [this](const char *file, const std::function<bool(QVDoc)> &print) {
    (void)QSBoundary([&] { (void)DdePrintFile([&] { return OpenViewerDocument(file); }, print); });
  };
  // The print-to form takes four tokens in a fixed order: file, printer, driver, port. Just one
  // file is handled, and without a file name nothing is printed.
  if (printTo) {
    char *file = nullptr, *printer = nullptr, *driver = nullptr, *port = nullptr;
    at = NextCommandToken(at, &file);
    at = NextCommandToken(at, &printer);
    at = NextCommandToken(at, &driver);
    at = NextCommandToken(at, &port);
    if (*file) printFile(file, [&](QVDoc doc) { return PlatPrintDocToPrinter(doc, printer, driver, port) != 0; });
  } else {
    while (*at) {
      char *token = nullptr;
      at = NextCommandToken(at, &token);
      // An empty token, as from a pair of quotes with nothing between, is passed over and the scan
      // goes on.
      if (!*token) continue;
      if (!print)
        (void)OpenDocument(token);
      else
        printFile(token, hide ? DdePrintAllPages : DdePrintWithDialog);
    }
  }
  // Posted, not sent: the command waits in the queue until Run pumps it, so start-up finishes
  // before the program ends.
  if ((print || printTo) && m_pMainWnd) PostMessageA(m_pMainWnd->m_hWnd, WM_COMMAND, QS_CMD_EXIT, 0);
}

bool CViewerApp::OpenDocument(const char *path) { return OpenViewerDocument(path) != nullptr; }

// The servers stop first, while the windows and resources they may use still exist. OLE is closed
// near the end, after the automation server has let go of its class objects.
int CViewerApp::ExitInstance() {
  DdeServerStop();  // what a transaction that closed the main window deferred
  StopAutomationServer();
  CloseSplash();
  ShellDeleteMainToolBar();
  ResetDefaultPrinter();
  ShellUnregisterWindowClasses();
  if (extensionManager) extensionManager->FreeBitmap();
  delete extensionManager;
  extensionManager = nullptr;
  ShellReleasePlugInRecords();
  for (HGDIOBJ object : gdiObjects) DeleteObject(object);
  gdiObjects.clear();
  // Resource look-ups go back to the program before the language module is unloaded; otherwise
  // they would reach into a module that is gone.
  SetResourceModule(1);
  if (languageModule) FreeLibrary(languageModule);
  languageModule = nullptr;
  if (oleInitialized) OleUninitialize();
  oleInitialized = false;
  return CFwApp::ExitInstance();
}

void CViewerApp::StartAutomationServer() {
  if (autoServerStarted || !m_pMainWnd) return;
  // Set before the attempt, so a second call does nothing and StopAutomationServer also cleans up
  // after a start that COM refused.
  autoServerStarted = true;
  AutoWinHost host{};
  host.mainWindow = m_pMainWnd->m_hWnd;
  host.colorToRef = [](const QVColor *color) -> uint32_t { return PlatColorToCOLORREF(color); };
  host.colorFromRef = [](uint32_t value, QVColor *color) { PlatColorFromCOLORREF(value, color); };
  // The two functions take their arguments in opposite order: path first here, output buffer first
  // in the call.
  host.canonicalizePath = [](const char *path, char *out) { return PrintCanonicalizePath(out, path) != 0; };
  // The program runs on without its class objects when COM refuses them.
  (void)AutoServerStart(host);
}

void CViewerApp::StopAutomationServer() {
  if (autoServerStarted) AutoServerStop();
  autoServerStarted = false;
}

int CViewerApp::Run() {
  // Registering the class objects can wait on the system's RPC service;
  // the window and the command line's files come first.
  StartAutomationServer();
  bool idle = true;
  long count = 0;
  for (;;) {
    // While the queue is empty, OnIdle is called with 0, 1, 2 and so on until it has no more to
    // do. Then the pump below waits for a message.
    while (idle && !PeekMessageA(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE)) {
      bool more = true;
      // A raise leaves more at true, so idle work goes on with the next count after the alert.
      if (QSBoundary([&] { more = OnIdle(count); })) QVAlertForStringId(kStrLoopError);
      ++count;
      if (!more) idle = false;
    }
    do {
      bool pumped = true;
      // A raise leaves pumped at true, so one failing message shows an alert but does not end the
      // program. Only PumpMessage's own false answer does that.
      if (QSBoundary([&] { pumped = PumpMessage(); })) QVAlertForStringId(kStrLoopError);
      if (!pumped) return ExitInstance();
      // A message that counts for idle work starts the idle counting at 0 again; others leave it
      // as it is.
      if (IsIdleMessage(&m_msgCur)) {
        idle = true;
        count = 0;
      }
    } while (PeekMessageA(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
  }
}

// The order sets who wins a key: open modeless dialogs, then the history keys, then the
// framework's accelerators, and plug-in shortcuts last.
bool CViewerApp::PreTranslateMessage(MSG *msg) {
  // A copy: a dialog may leave the list while it handles the message.
  std::vector<HWND> windows = modelessWindows;
  for (HWND window : windows)
    if (IsWindow(window) && IsDialogMessageA(window, msg)) return true;
  if (msg->message == WM_KEYDOWN && (GetKeyState(VK_CONTROL) & 0x8000)) {
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    if (MatchesHistoryKey(gGoBackKey, msg, shift)) {
      QVAppGoBack();
      return true;
    }
    if (MatchesHistoryKey(gGoForwardKey, msg, shift)) {
      QVAppGoForward();
      return true;
    }
  }
  if (CFwApp::PreTranslateMessage(msg)) return true;
  return extensionManager && extensionManager->TranslateShortcut(msg);
}

void CViewerApp::LoadSettings() {
  ShellFileProfile profile(m_profileName);
  settings.Load(profile);
}

void CViewerApp::SaveSettings() {
  ShellFileProfile profile(m_profileName);
  settings.Save(profile);
}

BOOL CViewerApp::GetSavedWindowRect(int slot, int32_t *x, int32_t *y, int32_t *width, int32_t *height) {
  ShellFileProfile profile(m_profileName);
  int w, h;
  DisplaySize(&w, &h);
  // The current display size goes along with the request, as it does when SaveWindowRect stores a
  // rectangle.
  return settings.GetSavedWindowRect(profile, slot, w, h, x, y, width, height) ? TRUE : FALSE;
}

void CViewerApp::SaveWindowRect(int slot, int32_t x, int32_t y, int32_t width, int32_t height) {
  ShellFileProfile profile(m_profileName);
  int w, h;
  DisplaySize(&w, &h);
  settings.SaveWindowRect(profile, slot, x, y, width, height, w, h);
}

long CViewerApp::GetProfileLong(const char *section, const char *key, long defaultValue) {
  ShellFileProfile profile(m_profileName);
  return ShellGetProfileLong(profile, section, key, defaultValue);
}

void CViewerApp::WriteProfileLong(const char *section, const char *key, long value) {
  ShellFileProfile profile(m_profileName);
  ShellWriteProfileLong(profile, section, key, value);
}

// 1 chooses the program's resources and 2 the language module's. Other values, and 2 with no
// module loaded, change nothing. The former choice is returned so that a caller can put it back.
int CViewerApp::SetResourceModule(int which) {
  const int previous = resourceChoice_;
  if (which == 2 && languageModule) {
    SetResourceHandle(languageModule);
    resourceChoice_ = 2;
  } else if (which == 1) {
    SetResourceHandle(m_hInstance ? m_hInstance : GetModuleHandleA(nullptr));
    resourceChoice_ = 1;
  }
  return previous;
}

void CViewerApp::AddModelessWindow(HWND window) { modelessWindows.push_back(window); }

void CViewerApp::RemoveModelessWindow(HWND window) {
  for (auto at = modelessWindows.begin(); at != modelessWindows.end(); ++at)
    if (*at == window) {
      // The erase ends the loop because it invalidates the iterator. A window added twice has to
      // be removed twice.
      modelessWindows.erase(at);
      return;
    }
}

int CViewerApp::EnableIdleTimer(int on) { return idleTimer_.Enable(on != 0); }

void CViewerApp::EnableModelessWindows(BOOL enable) {
  modelessWindowsEnabled = enable != 0;
  if (m_pMainWnd && m_pMainWnd->m_hWnd) EnableWindow(m_pMainWnd->m_hWnd, enable);
  if (HWND edit = reinterpret_cast<HWND>(QVAppGetModelessEditWindow())) EnableWindow(edit, enable);
  for (HWND window : modelessWindows)
    if (IsWindow(window)) EnableWindow(window, enable);
}

void CViewerApp::OnIdleTimer() {
  idleTimer_.Tick(coreStarted, RunIdleProcs, nullptr);
  CloseSplashIfDue(GetTickCount());
}

void CViewerApp::CloseSplash() {
  if (!splash) return;
  SplashDialog *closing = splash;
  // Cleared before the window is destroyed, so that a call arriving during the destruction finds
  // no splash and returns.
  splash = nullptr;
  if (closing->m_hWnd) closing->DestroyWindow();
  delete closing;
}

void CViewerApp::CloseSplashIfDue(uint32_t nowTick) {
  if (!splash || !ShellSplashDue(splashTick, nowTick)) return;
  CloseSplash();
  if (m_pMainWnd && m_pMainWnd->m_hWnd) UpdateWindow(m_pMainWnd->m_hWnd);
}

BOOL CViewerApp::RequestQuit() {
  if (!m_pMainWnd || !m_pMainWnd->m_hWnd) return FALSE;
  // Set before the message is posted, so that its handler finds the request pending. Posting lets
  // the caller return before the window closes.
  quitRequested_ = true;
  return PostMessageA(m_pMainWnd->m_hWnd, SHELL_WM_CLOSE_ONCE, 0, 0);
}

// Reading the request also clears it, so one request is acted on once.
bool CViewerApp::TakeQuitRequest() {
  const bool pending = quitRequested_;
  quitRequested_ = false;
  return pending;
}

void QSCALL ShellRaiseWithoutHandler(QSErrorCode) {
  MessageBoxA(nullptr, "Raise without Handler!", "Quitting", MB_OK);
  // Ends the process directly: ExitInstance and the destructors of objects on the stack do not
  // run.
  ExitProcess(1);
}

void QSCALL SplashShowStatus(const char *text) {
  CViewerApp *app = ShellGetApp();
  // The core reports its progress here during start-up, whether or not there is a splash; without
  // one the text is dropped.
  if (text && app && app->splash && app->splash->m_hWnd)
    SetDlgItemTextA(app->splash->m_hWnd, QS_CTL_ABOUT_STATUS, text);
}
