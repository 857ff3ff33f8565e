// The application object of quiltess32 and its main frame: program entry
// with the single-instance rule, start-up around the viewer core, the
// message loop with its idle timer, the settings, the resource-module
// switch and the shut-down.
#ifndef SHELL_APP_H
#define SHELL_APP_H

#ifndef _WIN32
#error "shell_app.h is for Windows builds"
#endif

#include <string>
#include <utility>
#include <vector>

#include "fw_win.h"
#include "qv_platform.h"
#include "shell_ext_manager.h"
#include "shell_idle.h"
#include "shell_settings.h"

#define SHELL_MARKER_CLASS "Quillon Viewer"
#define SHELL_DDE_SERVICE "Quilview"
#define SHELL_DDE_TOPIC "Control"
#define SHELL_IDLE_TIMER_ID 1235
#define SHELL_IDLE_TIMER_MS 5
// Posted by the shell's own quit request; taken only when the shell asked.
#define SHELL_WM_CLOSE_ONCE (WM_USER + 15)

// The settings file through the Windows profile functions.
class ShellFileProfile : public ShellProfile {
 public:
  explicit ShellFileProfile(std::string path) : path_(std::move(path)) {}
  bool Read(const char *section, const char *key, std::string *value) override;
  void Write(const char *section, const char *key, const char *value) override;

 private:
  std::string path_;
};

class CMainFrame;
class SplashDialog;

class CViewerApp : public CFwApp {
 public:
  CViewerApp();
  ~CViewerApp() override;

  bool InitApplication() override;
  bool InitInstance() override;
  int Run() override;
  bool PreTranslateMessage(MSG *msg) override;
  int ExitInstance() override;
  int DoMessageBox(const char *prompt, UINT type, UINT helpId) override;

  // Settings (section [OrvaneViewer] of the settings file).
  void LoadSettings();
  void SaveSettings();
  BOOL GetSavedWindowRect(int slot, int32_t *x, int32_t *y, int32_t *width, int32_t *height);
  void SaveWindowRect(int slot, int32_t x, int32_t y, int32_t width, int32_t height);
  long GetProfileLong(const char *section, const char *key, long defaultValue);
  void WriteProfileLong(const char *section, const char *key, long value);
  // 1 the program, 2 the language module; answers the previous choice.
  int SetResourceModule(int which);

  // Modeless windows and the idle timer ("Win" slots 1 to 3).
  void AddModelessWindow(HWND window);
  void RemoveModelessWindow(HWND window);
  int EnableIdleTimer(int on);
  void EnableModelessWindows(BOOL enable);
  // The main frame's timer tick.
  void OnIdleTimer();
  // The shell's quit request: posts the close-once message to the main
  // frame, which takes it only while the request is pending.
  BOOL RequestQuit();
  bool TakeQuitRequest();
  // Opens a document of the default file system; false when it did not.
  bool OpenDocument(const char *path);
  // Printer services: the Print Setup dialog (true for OK; a stored
  // printer that is gone is replaced by the default and the dialog runs
  // again once), the selection reset to the system's default printer, and
  // the default printer read from the system's settings.
  // Hands the system's colours of highlight, button face, shadow, text and
  // highlight, scroll bar and window frame to the viewer's colour table.
  void UpdateSysColors();
  bool PrintSetup();
  void ResetDefaultPrinter();
  void ReadDefaultPrinter();
  // The printer selection (global memory of the print dialog's records,
  // owned here; none until chosen) and the default printer's text (the
  // "device" value, at most 99 characters).
  HGLOBAL printerDevMode = nullptr;
  HGLOBAL printerDevNames = nullptr;
  std::string defaultPrinter;
  // The document opened from that path (a shortcut's target, the file's
  // name as stored), or none: while a modal dialog is up (with a beep) or
  // when the open failed (the viewer has shown why).
  QVDoc OpenViewerDocument(const char *path);
  // The splash window: closed (destroyed and deleted), and closed at an
  // idle tick once it has been up long enough.
  void CloseSplash();
  void CloseSplashIfDue(uint32_t nowTick);

  ShellSettings settings;
  HMODULE languageModule = nullptr;
  std::string stockMessage;
  std::string title;
  bool settingsLoaded = false;
  bool coreRunning = false;
  bool modelessWindowsEnabled = true;
  bool coreStarted = false;
  bool userControl = true;
  bool autoServerStarted = false;
  // Registers the automation class objects once; the stop withdraws them
  // before the viewer goes.
  void StartAutomationServer();
  void StopAutomationServer();
  bool oleStarted = false;
  bool oleInitialized = false;
  // Command ids and plug-in commands; none when it could not be made.
  CExtensionManager *extensionManager = nullptr;
  HFONT dialogFont = nullptr;
  // The splash window while it is up, and the tick it was shown at.
  SplashDialog *splash = nullptr;
  uint32_t splashTick = 0;
  int dialogFontHeight = 0;
  HFONT smallFont = nullptr;
  std::vector<HWND> modelessWindows;
  std::vector<HGDIOBJ> gdiObjects;
  // The command line's switches (start-up).
  int print = 0, printTo = 0, hide = 0, noOpenDialog = 0, noSplash = 0;
  // Memory blocks alive before the core started, when asked to account.
  long blocksBeforeCore = -1;

 private:
  // The start-up, its steps in the order InitInstanceSteps takes them.
  bool InitInstanceSteps();
  bool LoadLanguageModule();
  std::string ReadCommandLine(char *line);
  bool StartOle();
  void MakeInterfaceFonts();
  void LoadTitles();
  CMainFrame *MakeMainFrame();
  void SetPlatformTables();
  void ShowSplash(CMainFrame *frame);
  void StartExtensionManager();
  bool StartViewerCore();
  void StartDdeServer(CMainFrame *frame);
  void PlaceMainWindow(CMainFrame *frame);
  void ShowMainWindow(CMainFrame *frame);
  void HandleCommandLineFiles(const std::string &rest);
  // Set once the command line's files are handled; the DDE server accepts
  // Execute requests only then.
  bool commandLineDone_ = false;
  ShellIdleTimer idleTimer_;
  bool quitRequested_ = false;
  int resourceChoice_ = 1;
};

CViewerApp *ShellGetApp();

// The main frame: the program's one top-level window. Its destruction is
// the program's orderly shut-down.
class CMainFrame : public CFwMdiFrameWnd {
 public:
  CMainFrame();
  ~CMainFrame() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The extension manager first, then the frame.
  bool OnCmdMsg(unsigned id, FwCmdCode code, CFwCmdState *state) override;
  // The close box's system command (SC_CLOSE) runs the viewer's "Close" item.
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  // The framework's MDI window commands (FW_CMD_MDI_ in fw_ids.h): cascade,
  // tile horizontally, tile vertically, arrange icons.
  void DoMDICommand(unsigned id);
  FW_DECLARE_MESSAGE_MAP()
 protected:
  void OnEditCommand(unsigned id);
  void OnArrangeCommand(unsigned id);
  FwResult OnTimerMsg(FwWParam, FwLParam);
  FwResult OnDestroyFrameMsg(FwWParam, FwLParam);
  FwResult OnCloseOnceMsg(FwWParam, FwLParam);
  FwResult OnDropFilesMsg(FwWParam, FwLParam);
  FwResult OnSysColorChangeMsg(FwWParam, FwLParam);
  // The end of the session: refused with a message while the viewer cannot
  // quit; once it ends, the window closes (once).
  FwResult OnQueryEndSessionMsg(FwWParam, FwLParam);
  FwResult OnEndSessionMsg(FwWParam, FwLParam);
  // A palette change redraws the documents' views when the program is
  // next activated.
  FwResult OnPaletteChangedMsg(FwWParam, FwLParam);
  FwResult OnActivateAppMsg(FwWParam, FwLParam);
  // In full screen the window may grow to the size full screen gave it.
  FwResult OnGetMinMaxInfoMsg(FwWParam, FwLParam);
  void OnClose() override;
  // Find Again and the help documents.
  void OnFindAgainCommand(unsigned id);
  void OnHelpCommand(unsigned id);
  // A font change reloads the documents' fonts at the next idle turn; the
  // font manager's note (WM_USER+13) clears the rescan state and tells the
  // user once.
  FwResult OnFontChangeMsg(FwWParam, FwLParam);
  FwResult OnFontManagerNoteMsg(FwWParam, FwLParam);
  // The tool tip and the message-bar prompt of a command: a viewer tool
  // button's or menu item's help text, else the id's language string.
  FwResult OnNotifyMsg(FwWParam, FwLParam);
  FwResult OnSetMessageStringMsg(FwWParam, FwLParam);

 public:
  // What the message bar was last given (the bar itself may be absent).
  const std::string &Prompt() const { return prompt_; }

 private:
  bool paletteChanged_ = false;
  std::string prompt_;
};

// The text of a command's tool tip (at most 79 characters): the viewer
// tool button's help text, else the part after the first line of the id's
// language string. Empty when there is none.
std::string ShellToolTipText(unsigned id);
// The prompt of a command: the viewer menu item's help text, else the tool
// button's; empty when neither has one.
std::string ShellCommandPrompt(unsigned id);
// Whether a font refresh waits for the next idle turn (tests).
bool ShellFontRefreshPending();

// The registered messages of the Hello handshake.
UINT ShellQueryHelloMessage();
UINT ShellResponseHelloMessage();

// The program's entry: forwards to a running instance or runs this one.
int ShellWinMain(HINSTANCE instance, HINSTANCE previous, const char *commandLine, int showCommand);
// Sends one Execute to a DDE service and topic, waiting at most timeoutMs;
// false when no server answered or it refused.
bool ShellDdeSendExecute(const char *service, const char *topic, const char *command, DWORD timeoutMs);
// The single-instance marker window (none when there is none).
HWND ShellMarkerWindow();
void ShellDestroyMarkerWindow();

// The core's start-up call-backs.
void QSCALL ShellRaiseWithoutHandler(QSErrorCode code);
void QSCALL SplashShowStatus(const char *text);
void QSCALL ShellRegisterPlatform(void);
void QSCALL ShellPostInit(void);
// The document fonts: registered with the layers before the model starts,
// their font system started after it (post-init; nothing without the
// registration), both withdrawn after the model has shut down.
void ShellRegisterFontLayers(void);
void ShellStartFontSystem(void);
void ShellWithdrawFontLayers(void);
// False when a system window class could not be registered.
bool ShellRegisterWindowClasses();
void ShellUnregisterWindowClasses();
// The procedures of the "Win" table.
void ShellSetWinTableProcs();
// The tables handed to the core before it starts.
extern const QVShellProcs gShellProcs;
extern const QVSysProcs gSysProcs;
extern const QVAlertProcs gAlertProcs;

#endif
