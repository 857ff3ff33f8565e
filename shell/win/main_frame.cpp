// The main frame: the idle timer tick, the Hello handshake, the close-once
// message, dropped files, system colour and font changes, the commands it
// runs itself, tool tips and prompts, hiding instead of closing while
// automation objects live, and the orderly shut-down when it is destroyed.
#include "shell_app.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>

#include "dde_win.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_notify.h"
#include "pd_fontsys.h"
#include "qs_resource_ids.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_fullscreen.h"
#include "qv_idle.h"
#include "qv_menu_items.h"
#include "qv_ole.h"
#include "qv_selection.h"
#include "qv_shell.h"
#include "qv_startup.h"
#include "qv_tool_buttons.h"
#include "qv_toolbar.h"
#include "qv_tools.h"
#include "shell_dialogs.h"
#include "shell_doc_frames.h"
#include "shell_ext_manager.h"
#include "shell_plat_utils.h"
#include "shell_procs_win.h"
#include "shell_win_table.h"

namespace {

// The framework's edit commands and the viewer's edit commands they run.
constexpr unsigned kUndoCommand = QS_CMD_UNDO, kCutCommand = QS_CMD_CUT, kCopyCommand = QS_CMD_COPY,
                   kPasteCommand = QS_CMD_PASTE;
// The Window menu's arrangement commands.
constexpr unsigned kCascadeCommand = QS_CMD_CASCADE, kTileHorizontalCommand = QS_CMD_TILE_HORIZONTAL,
                   kTileVerticalCommand = QS_CMD_TILE_VERTICAL;
// The close box's system command sent as a command.
constexpr unsigned kCloseCommand = SC_CLOSE;
// The framework's MDI window commands.
constexpr unsigned kMdiArrangeIcons = FW_CMD_MDI_ARRANGE_ICONS, kMdiCascade = FW_CMD_MDI_CASCADE,
                   kMdiTileHorizontal = FW_CMD_MDI_TILE_HORIZONTAL, kMdiTileVertical = FW_CMD_MDI_TILE_VERTICAL;

// Commands the frame runs itself: Find Again and the help documents.
constexpr unsigned kFindAgainCommand = QS_CMD_FIND_AGAIN, kHelpCommand = QS_CMD_HELP,
                   kHelpIndexCommand = QS_CMD_HELP_INDEX;
constexpr QSInt32 kHelpDocument = 3;

// The font manager's note, the framework's prompt request.
constexpr UINT kFontManagerNote = WM_USER + 13;
constexpr UINT kSetMessageString = 0x0362;
constexpr UINT kStrFontManagerNote = QS_STR_FONT_MANAGER_NOTE;
// The message bar, when the frame has one.
constexpr int kMessageBarId = FW_ID_STATUS_BAR;
// A tool tip's buffer holds 80 characters.
constexpr size_t kTipLimit = 79;
// The find dialog's position is kept in slot 2, the articles dialog's in 1.
constexpr int kFindPositionSlot = 2, kArticlesPositionSlot = 1;

// The language strings that refuse the end of the session.
constexpr UINT kStrEndSessionModal = QS_STR_END_SESSION_MODAL, kStrEndSessionBusy = QS_STR_END_SESSION_BUSY,
               kStrEndSessionDocument = QS_STR_END_SESSION_DOCUMENT;

// The session's end closes the main window once.
bool gSessionEndHandled = false;

// How long the answer to a Hello query may take.
constexpr UINT kHelloTimeoutMs = 2000;

// Tells the memory accounting's figure when it was asked for.
void ReportLiveBlocks(long before) {
  char path[MAX_PATH] = "";
  if (before < 0 || GetEnvironmentVariableA("QS_MEMORY_ACCOUNT", path, sizeof path) == 0) return;
  if (FILE *out = std::fopen(path, "w")) {
    std::fprintf(out, "blocks before %ld after %ld\n", before, static_cast<long>(QSPlatMemLiveBlocks()));
    std::fclose(out);
  }
}

// A font change waits for the next idle turn; the font manager's note is
// shown once a session.
bool gFontRefreshPending = false;
bool gFontNoteShown = false;

// Used as the enumeration callback of RefreshFonts. An error in one document is swallowed there,
// and the result is 1 either way; a null document or one without a PDDoc is passed over.
QSBool QSCALL ReloadDocFonts(QVDoc doc, void *) {
  if (PDDoc pd = doc ? QVDocGetPDDoc(doc) : nullptr) QSTryIgnore([&] { PDDocReleaseServerFonts(pd); });
  return 1;
}

// Nothing while a print job runs: it tries again on its next turn.
void QSCALL RefreshFonts(void *) {
  // Leaving here keeps both the registration and gFontRefreshPending, so OnFontChangeMsg does not
  // register a second time meanwhile.
  if (QVAppIsPrinting()) return;
  // One turn is enough. Unregistering and clearing the flag before the work means a font change
  // that arrives during the reload can book a new turn.
  QVAppUnregisterIdleProc(RefreshFonts, nullptr);
  gFontRefreshPending = false;
  // Documents give up their server fonts first, and only then is the font system initialised
  // again; keep that order.
  QVAppEnumDocs(ReloadDocFonts, nullptr);
  QSTryIgnore([] {
    if (PDFontSysIsInitialised()) PDFontSysReinitialize();
  });
}

// The viewer tool bar's button of that command, none without a manager.
QVToolButton ButtonOf(unsigned id) {
  // An error in the lookup leaves the button null, so callers see the same answer as for a command
  // without a button.
  if (!ShellGetExtensionManager() || id == 0) return nullptr;
  QVToolButton button = nullptr;
  QSTryIgnore([&] { button = QVToolBarFindButtonByCommand(QVAppGetToolBar(), static_cast<QSInt32>(id)); });
  return button;
}

// Turns a null button, a null text or an error into an empty string, since a std::string must not
// be built from a null pointer.
std::string HelpTextOf(QVToolButton button) {
  const char *text = nullptr;
  if (button) QSTryIgnore([&] { text = QVToolButtonGetHelpText(button); });
  return text ? text : "";
}

}  // namespace

// The button's own help text wins; otherwise the tip is what follows the first line break of the
// command's string resource. "Prints the page\nPrint" gives "Print", and a string without a break
// gives no tip.
std::string ShellToolTipText(unsigned id) {
  std::string tip = HelpTextOf(ButtonOf(id));
  if (tip.empty() && id != 0) {
    ShellLanguageScope language;
    const std::string whole = FwLoadString(id);
    const size_t line = whole.find('\n');
    if (line != std::string::npos) tip = whole.substr(line + 1);
  }
  // 79 characters plus the terminating zero fill the 80 that OnNotifyMsg may write.
  if (tip.size() > kTipLimit) tip.resize(kTipLimit);
  return tip;
}

// Asks the menu item first, then the tool bar button. An empty result tells OnSetMessageStringMsg
// to fall back on the string resource.
std::string ShellCommandPrompt(unsigned id) {
  CExtensionManager *manager = ShellGetExtensionManager();
  if (!manager || id == 0) return "";
  if (QVMenuItem item = manager->FindMenuItem(id)) {
    const char *text = nullptr;
    QSTryIgnore([&] { text = QVMenuItemGetHelpText(item); });
    if (text && *text) return text;
  }
  return HelpTextOf(ButtonOf(id));
}

// True from the first font change until RefreshFonts gets a turn with no print job running.
bool ShellFontRefreshPending() { return gFontRefreshPending; }

// Windows gives every program that registers the same text the same number, which is how two
// processes agree on it. Zero means the registration failed, so WindowProc checks for zero before
// comparing.
UINT ShellQueryHelloMessage() {
  static const UINT id = RegisterWindowMessageA("OrvaneQuillonQueryHello");
  return id;
}

UINT ShellResponseHelloMessage() {
  static const UINT id = RegisterWindowMessageA("OrvaneQuillonResponseHello");
  return id;
}

// The range entry takes every id from kCascadeCommand to kTileVerticalCommand, so
// kTileHorizontalCommand has to lie between them to reach OnArrangeCommand. Both help commands
// share one handler, and the four edit commands another.
FW_BEGIN_MESSAGE_MAP(CMainFrame, CFwMdiFrameWnd)
FW_ON_MESSAGE(WM_TIMER, OnTimerMsg)
FW_ON_MESSAGE(WM_DESTROY, OnDestroyFrameMsg)
FW_ON_MESSAGE(SHELL_WM_CLOSE_ONCE, OnCloseOnceMsg)
FW_ON_MESSAGE(WM_DROPFILES, OnDropFilesMsg)
FW_ON_MESSAGE(WM_SYSCOLORCHANGE, OnSysColorChangeMsg)
FW_ON_MESSAGE(WM_QUERYENDSESSION, OnQueryEndSessionMsg)
FW_ON_MESSAGE(WM_ENDSESSION, OnEndSessionMsg)
FW_ON_MESSAGE(WM_PALETTECHANGED, OnPaletteChangedMsg)
FW_ON_MESSAGE(WM_ACTIVATEAPP, OnActivateAppMsg)
FW_ON_MESSAGE(WM_FONTCHANGE, OnFontChangeMsg)
FW_ON_MESSAGE(kFontManagerNote, OnFontManagerNoteMsg)
FW_ON_MESSAGE(WM_NOTIFY, OnNotifyMsg)
FW_ON_MESSAGE(kSetMessageString, OnSetMessageStringMsg)
FW_ON_MESSAGE(WM_GETMINMAXINFO, OnGetMinMaxInfoMsg)
FW_ON_COMMAND(kFindAgainCommand, OnFindAgainCommand)
FW_ON_COMMAND(kHelpCommand, OnHelpCommand)
FW_ON_COMMAND(kHelpIndexCommand, OnHelpCommand)
FW_ON_COMMAND(kUndoCommand, OnEditCommand)
FW_ON_COMMAND(kCutCommand, OnEditCommand)
FW_ON_COMMAND(kCopyCommand, OnEditCommand)
FW_ON_COMMAND(kPasteCommand, OnEditCommand)
FW_ON_COMMAND_RANGE(kCascadeCommand, kTileVerticalCommand, OnArrangeCommand)
FW_END_MESSAGE_MAP()

CMainFrame::CMainFrame() {
  (void)ShellQueryHelloMessage();
  (void)ShellResponseHelloMessage();
}

CMainFrame::~CMainFrame() = default;

// Takes the Hello query, the wheel and the close box before the message map sees them; each
// returns 0 without reaching the framework.
LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != 0 && message == ShellQueryHelloMessage()) {
    // Answer only a window that exists, and never wait on it for long.
    HWND asking = reinterpret_cast<HWND>(wParam);
    // A broadcast query also reaches its sender, so the frame must not answer itself.
    if (asking && IsWindow(asking) && asking != m_hWnd) {
      DWORD_PTR ignored = 0;
      // The answer carries this frame's handle in wParam. SMTO_BLOCK keeps other sent messages out
      // while waiting, and a hung or slow window costs at most 2000 ms; the outcome is ignored.
      SendMessageTimeoutA(asking, ShellResponseHelloMessage(), reinterpret_cast<WPARAM>(m_hWnd), 0,
                          SMTO_ABORTIFHUNG | SMTO_BLOCK, kHelloTimeoutMs, &ignored);
    }
    return 0;
  }
  if (message == WM_MOUSEWHEEL) {
    // The wheel turns the document in front wherever the focus is.
    HWND client = m_hWndMDIClient;
    // With no MDI child open the answer is null and the wheel message is simply dropped.
    HWND active = client ? reinterpret_cast<HWND>(SendMessageA(client, WM_MDIGETACTIVE, 0, 0)) : nullptr;
    if (active) SendMessageA(active, message, wParam, lParam);
    return 0;
  }
  // Windows uses the low four bits of wParam for itself, so they are masked off: 0xF063 & 0xFFF0
  // is 0xF060, which is SC_CLOSE.
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
    // The close box quits through the viewer: documents first, then the
    // program's own quit request.
    (void)QSBoundary([] { (void)QVAppQuit(); });
    return 0;
  }
  return CFwMdiFrameWnd::WindowProc(message, wParam, lParam);
}

// The extension manager hands out the ids of the viewer's menu items, so it is asked first; the
// frame's own map sees only what the manager declines.
bool CMainFrame::OnCmdMsg(unsigned id, FwCmdCode code, CFwCmdState *state) {
  CExtensionManager *manager = ShellGetExtensionManager();
  if (manager && manager->OnCmdMsg(id, code, state)) return true;
  return CFwMdiFrameWnd::OnCmdMsg(id, code, state);
}

// Only the low word is the command id; the high word tells where the command came from. SC_CLOSE
// arriving as a command runs a menu item, unlike the system command in WindowProc, which quits.
bool CMainFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) != kCloseCommand) return CFwMdiFrameWnd::OnCommand(wParam, lParam);
  // The viewer's own "Close" item.
  (void)QSBoundary([] {
    QVMenuItem item = QVMenubarAcquireMenuItemByName(QVAppGetMenubar(), "Close");
    if (!item) return;
    // The acquired reference is given back even if running the item raises an error.
    auto release = QSScopeExit([&] { QVMenuItemRelease(item); });
    QVMenuItemExecute(item);
  });
  return true;
}

// Translates the framework's id into the viewer's edit command. The enabled state is asked again
// at the moment of running, since a shortcut key can arrive without a menu having been opened.
void CMainFrame::OnEditCommand(unsigned id) {
  QSInt32 command = 0;
  switch (id) {
    case kUndoCommand: command = QVEditUndo; break;
    case kCutCommand: command = QVEditCut; break;
    case kCopyCommand: command = QVEditCopy; break;
    case kPasteCommand: command = QVEditPaste; break;
    default: return;
  }
  (void)QSBoundary([&] {
    if (QVAppIsEditCommandEnabled(command)) (void)QVAppDoEditCommand(command);
  });
}

void CMainFrame::OnArrangeCommand(unsigned id) {
  (void)QSBoundary([&] {
    // Arranging does nothing in full screen or with no document open.
    if (QVAppIsFullScreen() || QVAppGetNumDocs() <= 0) return;
    // Whatever is not the cascade is a tiling: true asks for horizontal, false for vertical.
    if (id == kCascadeCommand)
      QVAppCascadeWindows();
    else
      QVAppTileWindows(id == kTileHorizontalCommand);
  });
}

// Serves the framework's own arrangement ids and acts directly on the MDI client, whereas
// OnArrangeCommand goes through the viewer. Other ids are ignored.
void CMainFrame::DoMDICommand(unsigned id) {
  switch (id) {
    case kMdiCascade: MDICascade(); break;
    case kMdiTileHorizontal: MDITile(MDITILE_HORIZONTAL); break;
    case kMdiTileVertical: MDITile(MDITILE_VERTICAL); break;
    case kMdiArrangeIcons: MDIIconArrange(); break;
    default: break;
  }
}

void CMainFrame::OnFindAgainCommand(unsigned) {
  (void)QSBoundary([] {
    QVDoc doc = QVAppGetActiveDoc();
    if (doc && QVCmdFindAgainIsEnabled(doc)) QVCmdFindAgainExecute(doc);
  });
}

void CMainFrame::OnHelpCommand(unsigned) {
  (void)QSBoundary([] {
    // Both help commands end here, so the index opens the same document as plain help.
    if (QVCmdHelpIsEnabled()) (void)QVAppOpenHelpDoc(kHelpDocument);
  });
}

FwResult CMainFrame::OnFontChangeMsg(FwWParam, FwLParam) {
  // Windows may send many font changes in a row; while one refresh is booked the rest add nothing,
  // so ten messages lead to one reload.
  if (!gFontRefreshPending) {
    gFontRefreshPending = true;
    // QSBoundary answers non-zero when the call raised an error. The flag is then taken back, or
    // no later font change would ever book a refresh.
    if (QSBoundary([] { QVAppRegisterIdleProc(RefreshFonts, nullptr, 1); })) gFontRefreshPending = false;
  }
  return 0;
}

FwResult CMainFrame::OnFontManagerNoteMsg(FwWParam, FwLParam) {
  // The record flag is cleared on every note, including those that show no alert.
  PDFontSysClearRecordFlag();
  if (!PDFontSysUsesQFMServer() && !gFontNoteShown) {
    // Set before the alert opens, so another note handled while it is on the screen does not open
    // a second one.
    gFontNoteShown = true;
    std::string note;
    {
      // The language scope covers only the loading of the string and ends before the alert is
      // shown.
      ShellLanguageScope language;
      note = FwLoadString(kStrFontManagerNote);
    }
    (void)QSBoundary([&] { (void)QVAlertNote(note.c_str()); });
  }
  return 0;
}

FwResult CMainFrame::OnNotifyMsg(FwWParam, FwLParam lParam) {
  auto *header = reinterpret_cast<NMHDR *>(lParam);
  // Only tip requests that carry a command id are answered here; all other notifications keep the
  // framework's handling.
  if (!header || (header->code != TTN_NEEDTEXTA && header->code != TTN_NEEDTEXTW) || header->idFrom == 0)
    return Default();
  const std::string tip = ShellToolTipText(static_cast<unsigned>(header->idFrom));
  if (header->code == TTN_NEEDTEXTA) {
    auto *info = reinterpret_cast<NMTTDISPINFOA *>(header);
    // lstrcpynA counts the terminating zero, so 80 lets through 79 characters.
    lstrcpynA(info->szText, tip.c_str(), static_cast<int>(kTipLimit + 1));
  } else {
    auto *info = reinterpret_cast<NMTTDISPINFOW *>(header);
    MultiByteToWideChar(CP_ACP, 0, tip.c_str(), -1, info->szText, static_cast<int>(kTipLimit + 1));
    // A conversion that fails may leave the buffer without an end, so the last of the 80 places is
    // always made zero.
    info->szText[kTipLimit] = 0;
  }
  return 0;
}

// A text passed in lParam is shown as it is; otherwise wParam is a command id to look up. With id
// 0 and no text the prompt becomes empty, which clears the bar.
FwResult CMainFrame::OnSetMessageStringMsg(FwWParam wParam, FwLParam lParam) {
  const unsigned id = static_cast<unsigned>(wParam);
  std::string text;
  if (lParam)
    text = reinterpret_cast<const char *>(lParam);
  else
    text = ShellCommandPrompt(id);
  if (text.empty() && id != 0 && !lParam) {
    ShellLanguageScope language;
    text = FwLoadString(id);
    const size_t line = text.find('\n');
    // Keeps the half before the line break, the counterpart of ShellToolTipText: "Prints the
    // page\nPrint" gives "Prints the page".
    if (line != std::string::npos) text.resize(line);
  }
  // The prompt is remembered even when the frame has no message bar to show it.
  prompt_ = text;
  if (HWND bar = GetDlgItem(m_hWnd, kMessageBarId)) SetWindowTextA(bar, text.c_str());
  return 0;
}

FwResult CMainFrame::OnTimerMsg(FwWParam wParam, FwLParam) {
  // Timers with another id belong to the framework.
  if (wParam != SHELL_IDLE_TIMER_ID) return Default();
  if (CViewerApp *app = ShellGetApp()) app->OnIdleTimer();
  return 0;
}

FwResult CMainFrame::OnCloseOnceMsg(FwWParam, FwLParam) {
  // Anyone can post this number; only the shell's own request closes.
  CViewerApp *app = ShellGetApp();
  // Posted rather than sent, so this handler has returned before OnClose begins its questions.
  if (app && app->TakeQuitRequest()) PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
  return 0;
}

FwResult CMainFrame::OnDropFilesMsg(FwWParam wParam, FwLParam) {
  HDROP drop = reinterpret_cast<HDROP>(wParam);
  CViewerApp *app = ShellGetApp();
  DdeShowMainWindow();
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count && app; i++) {
    char path[MAX_PATH] = "";
    if (DragQueryFileA(drop, i, path, sizeof path)) (void)app->OpenDocument(path);
  }
  // Frees the memory Windows allocated for the drop, so it must run even when there is no
  // application object and nothing was opened.
  DragFinish(drop);
  return 0;
}

FwResult CMainFrame::OnSysColorChangeMsg(FwWParam, FwLParam) {
  // The framework handles the change first; the viewer's colours follow, and an error there does
  // not alter the result.
  const FwResult result = Default();
  if (CViewerApp *app = ShellGetApp()) (void)QSBoundary([&] { app->UpdateSysColors(); });
  return result;
}

// The checks run in order and the first refusal ends them: documents are asked to close only when
// nothing modal is up and the viewer agrees to quit. A zero refusal lets the framework answer;
// otherwise the reason is shown and FALSE holds the session.
FwResult CMainFrame::OnQueryEndSessionMsg(FwWParam, FwLParam) {
  UINT refusal = 0;
  (void)QSBoundary([&] {
    if (QVAppIsFullScreen()) QVAppEndFullScreen();
    if (QVAppIsModal())
      refusal = kStrEndSessionModal;
    else if (!QVAppCallCanQuit())
      refusal = kStrEndSessionBusy;
    else if (!QVAppCloseAllDocsAsk(0))
      refusal = kStrEndSessionDocument;
    else if (QVAppIsPrinting())
      refusal = kStrEndSessionBusy;
  });
  if (!refusal) return Default();
  (void)PlatMessageBoxById(refusal, nullptr, 0);
  return FALSE;
}

// A zero wParam means the session goes on after all. The close is sent, not posted, because
// Windows may end the process as soon as this message is answered.
FwResult CMainFrame::OnEndSessionMsg(FwWParam wParam, FwLParam) {
  if (wParam && !gSessionEndHandled) {
    gSessionEndHandled = true;
    SendMessageA(m_hWnd, WM_CLOSE, 0, 0);
  }
  return 0;
}

FwResult CMainFrame::OnPaletteChangedMsg(FwWParam, FwLParam) {
  // Views are not redrawn now; OnActivateAppMsg does it once when the application next comes to
  // the front, however many palette changes came before.
  paletteChanged_ = true;
  return Default();
}

FwResult CMainFrame::OnGetMinMaxInfoMsg(FwWParam, FwLParam lParam) {
  // The defaults are filled in first, then overridden. Full screen needs the track size raised
  // too, since Windows holds the window to that limit as well.
  const FwResult result = Default();
  QSBool fullScreen = 0;
  (void)QSBoundary([&] { fullScreen = QVAppIsFullScreen(); });
  auto *info = reinterpret_cast<MINMAXINFO *>(lParam);
  if (fullScreen && info) {
    const SIZE size = ShellFullScreenSize();
    info->ptMaxSize = POINT{size.cx, size.cy};
    info->ptMaxTrackSize = info->ptMaxSize;
  }
  return result;
}

FwResult CMainFrame::OnActivateAppMsg(FwWParam wParam, FwLParam) {
  if (wParam && paletteChanged_) {
    paletteChanged_ = false;
    (void)QSBoundary([] { QVAppUpdateAllDocViews(); });
  }
  return Default();
}

void CMainFrame::OnClose() {
  QSBool refuse = 0;
  // An error counts as a refusal. The terms are tried from left to right, so the user is asked
  // about documents only after the other checks have passed.
  if (QSBoundary(
          [&] { refuse = !QVAppCallCanQuit() || QVAppIsModal() || QVAppIsPrinting() || !QVAppCloseAllDocsAsk(0); }) ||
      refuse)
    return;
  // Automation clients still hold objects of ours: stay running, unseen.
  if (QVOleGetBusyCount() > 0) {
    // The documents are already closed at this point; only the frame is hidden, and no window
    // positions are recorded.
    ShowWindow(m_hWnd, SW_HIDE);
    return;
  }
  CViewerApp *app = ShellGetApp();
  // Positions are recorded only into settings that were loaded; OnDestroyFrameMsg writes them out
  // under the same condition.
  if (app && app->settingsLoaded) {
    if (CFindDialog *find = ShellGetFindDialog(); find && find->m_hWnd) {
      RECT r;
      GetWindowRect(find->m_hWnd, &r);
      // Stored as left, top, width and height: a window from 100,50 to 400,300 is kept as 100, 50,
      // 300, 250.
      app->SaveWindowRect(kFindPositionSlot, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    if (HWND articles = ShellArticlesDialogWindow()) {
      RECT r;
      GetWindowRect(articles, &r);
      app->SaveWindowRect(kArticlesPositionSlot, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // A minimised or hidden frame leaves the earlier position and maximised state as they were.
    if (GetWindowPlacement(m_hWnd, &placement) && placement.showCmd != SW_SHOWMINIMIZED &&
        placement.showCmd != SW_HIDE && IsWindowVisible(m_hWnd)) {
      app->settings.maxApp = placement.showCmd == SW_SHOWMAXIMIZED ? 1 : 0;
      // A maximised frame updates only maxApp, so the last normal rectangle survives for when it
      // is restored.
      if (placement.showCmd == SW_SHOWNORMAL) {
        RECT r;
        GetWindowRect(m_hWnd, &r);
        app->SaveWindowRect(0, r.left, r.top, r.right - r.left, r.bottom - r.top);
      }
    }
  }
  CFwMdiFrameWnd::OnClose();
}

// Runs the shut-down in a fixed order: first the sources of new work (DDE, automation, idle
// timer), then the farewell notice and the settings while the core is still up, then the core
// itself. Each step that needs the application object or a started core tests for it, so a
// half-finished start can also end here.
FwResult CMainFrame::OnDestroyFrameMsg(FwWParam, FwLParam) {
  CViewerApp *app = ShellGetApp();
  DdeServerStop();
  if (app) app->StopAutomationServer();  // no new objects once the viewer goes
  ShellDestroyMarkerWindow();
  if (app) app->EnableIdleTimer(0);
  if (app && app->coreStarted) QSTryIgnore([] { QSNotifyQVAppBeforeQuit(); });
  if (app && app->settingsLoaded) app->SaveSettings();
  // The "Win" table goes before the core takes the support layer down.
  if (HFTServer server = WinTableServer()) QSTryIgnore([&] { HFTServerDestroy(server); });
  WinTableReset();
  QVAppShutDown();
  QVAppForgetPlatform();
  ShellForgetDocClose();
  if (app) {
    app->coreStarted = false;
    app->coreRunning = false;
    // Counted after the core has gone, so the two figures can be compared for blocks still held.
    ReportLiveBlocks(app->blocksBeforeCore);
  }
  return Default();
}
