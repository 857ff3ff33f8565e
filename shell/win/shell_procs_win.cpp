// The shell procedure table on Windows: quitting and the busy test, modal
// states and dialog parents, help documents, the viewer preferences in the
// settings file, the application's name and language, poll procedures,
// the clipboard marker of the selection server that copied, window
// arrangement, the status text, the PostScript procedure sets, restoring
// the main window, the platform side of full-screen mode and the edit
// commands of the focus window.
#include "shell_procs_win.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "qs_atom.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_mem.h"
#include "qs_resource_ids.h"
#include "qs_stream.h"
#include "qs_text.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_fullscreen.h"
#include "qv_pageview.h"
#include "qv_platform.h"
#include "qv_selection.h"
#include "qv_shell.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_tools.h"
#include "qv_view.h"
#include "qv_window.h"
#include "shell_app.h"
#include "shell_dialogs.h"
#include "shell_doc_frames.h"
#include "shell_clipboard.h"
#include "shell_ext_manager.h"
#include "shell_plat_utils.h"
#include "shell_services_win.h"
#include "shell_windows.h"

namespace {

// Gives the viewer core its Windows shell services as a table of functions, gShellProcs, and gives
// the Windows dialogs their modal bookkeeping. Entries look up the application and main window at
// each call and fall back to a neutral result while there is none. The modal state links several
// parts: begin and end calls must balance, the busy test reads its counter and dialogs take their
// parent from its top. Full-screen mode is a pair as well, since EndFullScreen puts back what
// BeginFullScreen recorded. Documents shown in another program's window take a separate path, with
// their modal owners kept on the document.
constexpr UINT kStrLanguageCode = QS_STR_LANGUAGE_CODE;
constexpr UINT kStrIdleMessage = FW_STR_IDLE_MESSAGE;
constexpr int kStatusBarId = FW_ID_STATUS_BAR;
constexpr QSInt32 kStrHelpMissing = QV_STR_HELP_MISSING, kStrYes = QV_STR_YES, kStrNo = QV_STR_NO;

ShellModalStack gModal;
// Carried from one SetStatusText call to the next for ShellStatusTextRule, which gets its address.
std::string gLastStatus;
// Zero until PutClipboardSelectionType first runs. GetClipboardSelectionServer takes zero to mean
// that this process has put no marker, and then leaves the clipboard alone.
UINT gSelectionFormat = 0;

// Full screen: the main window's rectangle before it, whether the active
// document frame was maximised, the MaxDoc setting it replaced, the main
// window's enlarged size, and whether it is ending now.
struct FullScreenState {
  RECT mainRect{};
  bool docWasMaximized = false;
  int32_t savedMaxDoc = 0;
  // Zero before the first full screen, and kept after full screen ends.
  SIZE size{};
  bool ending = false;
};
FullScreenState gFull;

HWND MainWindow() {
  CViewerApp *app = ShellGetApp();
  return app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
}

std::string LanguageString(UINT id) {
  char text[512] = "";
  CViewerApp *app = ShellGetApp();
  // LoadStringA cuts the text to 511 characters and a terminator. Without a language module the
  // text stays empty.
  if (app && app->languageModule) LoadStringA(app->languageModule, id, text, sizeof text);
  return text;
}

// The settings file the program uses.
std::string SettingsPath() {
  CViewerApp *app = ShellGetApp();
  return app ? app->m_profileName : std::string(SHELL_SETTINGS_FILE);
}

std::string ProgramFolder() {
  char path[MAX_PATH + 1] = "";
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A return of MAX_PATH means the path was cut off, so it is treated like a failure and the
  // folder is empty. Otherwise the result keeps its final backslash, and callers append a file
  // name directly.
  std::string folder(path, n < MAX_PATH ? n : 0);
  size_t slash = folder.find_last_of('\\');
  return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

void DisableModeless() {
  if (CViewerApp *app = ShellGetApp()) app->EnableModelessWindows(FALSE);
}
void EnableModeless() {
  if (CViewerApp *app = ShellGetApp()) app->EnableModelessWindows(TRUE);
}

void BeginFor(HWND owner, QVDoc doc) {
  // An external document lives in another program's window. It raises the counter, so IsBusy
  // answers yes, but its owner goes on the document's own stack and the modeless windows stay
  // enabled.
  if (doc && QVDocIsExternal(doc)) {
    gModal.Count(1);
    QVDocPushModalOwner(doc, owner);
    return;
  }
  gModal.Begin(owner);
  DisableModeless();
}

/* ---- QVShellProcs ---- */

QSInt32 QSCALL QuitApplication() {
  CViewerApp *app = ShellGetApp();
  return app ? app->RequestQuit() : 0;
}

QSBool QSCALL IsBusy() {
  CViewerApp *app = ShellGetApp();
  // The conditional covers the whole test, as || binds tighter than ?:. The second half catches
  // modeless windows that were disabled without the modal counter.
  return gModal.Counter() >= 1 || (app && !app->modelessWindowsEnabled) ? 1 : 0;
}

QSInt32 QSCALL OpenHelpDoc(QSInt32 number) {
  // clang-format off
  static const UINT kNames[11] = {QS_STR_HELP_README, QS_STR_HELP_START, QS_STR_HELP_GUIDE, QS_STR_HELP_NEWS, QS_STR_HELP_VIEWER, QS_STR_HELP_KEYS, QS_STR_HELP_TOOLS, QS_STR_HELP_CREATE, QS_STR_HELP_MAKER, QS_STR_HELP_PRINTER, QS_STR_HELP_FONTS};
  // clang-format on
  CViewerApp *app = ShellGetApp();
  if (number < 0 || number > 10 || !app) return 0;
  // The module choice is application-wide, so the earlier one is put back as soon as the name is
  // read, before opening the document or asking the question can load texts.
  const int previous = app->SetResourceModule(2);
  const std::string name = LanguageString(kNames[number]);
  app->SetResourceModule(previous);
  const std::string path = ProgramFolder() + name;
  // The check for an empty name matters: the path would then be the program folder itself, which
  // exists and would pass the attribute test.
  if (!name.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
    return app->OpenDocument(path.c_str());
  // Yes lets the user look for the file.
  if (QVAlertAskById(kStrHelpMissing, kStrYes, kStrNo)) QVCmdOpenExecute();
  return 0;
}

void QSCALL ReadPrefs(QVPrefsRec *prefs) {
  if (!prefs) return;
  char face[64] = "";
  // The size goes in as the record's present note size and may come back changed. Face and size
  // are then handed to ShellReadPrefs along with the settings file.
  QSInt32 size = prefs->qvpNotePointSize;
  QVSysGetUIFont(QSAtom_DefaultNoteText, -1, face, sizeof face, &size, nullptr);
  ShellFileProfile file(SettingsPath());
  ShellReadPrefs(file, prefs, face, size);
}

void QSCALL WritePrefs(QVPrefsRec *prefs) {
  if (!prefs) return;
  ShellFileProfile file(SettingsPath());
  ShellWritePrefs(file, prefs);
}

QSAtom QSCALL GetAppNameAtom() {
  CViewerApp *app = ShellGetApp();
  QSAtom atom = (QSAtom)QSAtom_null;
  // Making the atom can raise. The raise is caught here and the caller gets the null atom.
  if (app) (void)QSTry([&] { atom = QSAtomFromString(app->m_appName.c_str()); });
  return atom;
}

void QSCALL GetLanguageCode(char *buffer, QSInt32 size) {
  // The temporary string lives until the end of this statement, which is long enough for the copy.
  if (buffer && size > 0) QSStrLCopy(buffer, LanguageString(kStrLanguageCode).c_str(), size);
}

QSBool QSCALL PollInputPending(void *) {
  MSG msg;
  // Looks for mouse, key and non-client mouse messages of this thread and leaves them queued for
  // the normal loop. Plain mouse movement counts as input. The mouse wheel does not, because its
  // message number lies just above WM_MBUTTONDBLCLK.
  return PeekMessageA(&msg, nullptr, WM_MOUSEMOVE, WM_MBUTTONDBLCLK, PM_NOREMOVE) ||
                 PeekMessageA(&msg, nullptr, WM_KEYDOWN, 0x108, PM_NOREMOVE) ||
                 PeekMessageA(&msg, nullptr, WM_NCMOUSEMOVE, WM_NCMBUTTONDBLCLK, PM_NOREMOVE)
             ? 1
             : 0;
}

QSBool QSCALL PollSaveCancel(void *) { return PlatPollEscapeKey(nullptr); }

QVPollProc QSCALL GetCancelProc(void **clientData) {
  // The procedure ignores its argument, so the caller is given null to pass along.
  if (clientData) *clientData = nullptr;
  return PlatPollEscapeKey;
}
QVPollProc QSCALL GetInputPendingProc(void **clientData) {
  if (clientData) *clientData = nullptr;
  return PollInputPending;
}
// (The find dialog's Cancel button joins the test with the find dialog.)
QVPollProc QSCALL GetFindCancelProc(void **clientData) {
  if (clientData) *clientData = nullptr;
  return PlatPollEscapeKey;
}
QVPollProc QSCALL GetSaveCancelProc(void **clientData) {
  if (clientData) *clientData = nullptr;
  return PollSaveCancel;
}

void QSCALL BeginModal(QVWindow window) {
  HWND owner = window ? static_cast<HWND>(QVWindowGetPlatformThing(window)) : nullptr;
  gModal.Begin(owner);
  DisableModeless();
}

void QSCALL EndModal() {
  // Modeless windows are enabled again only when End answers true, so closing an inner dialog need
  // not wake them under an outer one.
  if (gModal.End()) EnableModeless();
}

// Windows empties the clipboard only while it is open, and nothing here opens it: the caller must
// have done so.
void QSCALL EmptyClipboardProc() { ::EmptyClipboard(); }

UINT SelectionFormat() {
  // Windows gives the same number for the same name in every process of the session, so caching it
  // is enough.
  if (!gSelectionFormat) gSelectionFormat = RegisterClipboardFormatA("QSEL");
  return gSelectionFormat;
}

QSInt32 QSCALL PutClipboardSelectionType(QVSelectionServer server) {
  const UINT format = SelectionFormat();
  // A server without a type procedure gives an empty name, and the marker is then a single zero
  // byte.
  const char *name = server && server->GetType ? QSAtomGetString(server->GetType()) : "";
  if (!OpenClipboard(MainWindow())) return 0;
  const size_t length = std::strlen(name);
  // The clipboard requires movable memory. The zero fill supplies the terminator, since only the
  // name's own bytes are copied: a name of 4 characters gets 5 bytes, the last one left zero.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, length + 1);
  char *bytes = block ? static_cast<char *>(GlobalLock(block)) : nullptr;
  if (!bytes) {
    if (block) GlobalFree(block);
    CloseClipboard();
    return 0;
  }
  std::memcpy(bytes, name, length);
  GlobalUnlock(block);
  // After a successful call the system owns the block and it must not be freed; after a failure it
  // is still ours.
  if (!SetClipboardData(format, block)) GlobalFree(block);
  return CloseClipboard() ? 1 : 0;
}

QVSelectionServer QSCALL GetClipboardSelectionServer() {
  if (!gSelectionFormat) return nullptr;
  if (!OpenClipboard(MainWindow())) return nullptr;
  QVSelectionServer server = nullptr;
  // The handle remains the clipboard's property, so it is locked and unlocked here but not freed.
  if (HANDLE data = GetClipboardData(gSelectionFormat)) {
    const SIZE_T size = GlobalSize(data);
    if (const char *bytes = static_cast<const char *>(GlobalLock(data))) {
      // The block comes from the clipboard: its text ends where its size does.
      std::string name(bytes, strnlen(bytes, size));
      GlobalUnlock(data);
      QSAtom type = 0;
      // QSTry answers 0 when nothing was raised. Catching a raise from the atom call also lets
      // control reach CloseClipboard, without which other programs would stay locked out.
      if (QSTry([&] { type = QSAtomFromString(name.c_str()); }) == 0) server = QVDocGetSelectionServerByType(type);
    }
  }
  CloseClipboard();
  return server;
}

CFwMdiFrameWnd *MainMdiFrame() {
  CViewerApp *app = ShellGetApp();
  // The cast gives null both for a null window and for a main window that is no MDI frame, so
  // callers need just one test.
  return dynamic_cast<CFwMdiFrameWnd *>(app ? app->m_pMainWnd : nullptr);
}

// The program's frame takes the framework's MDI commands; any other MDI
// frame is arranged directly.
void QSCALL CascadeWindows(QSInt32) {
  if (auto *main = dynamic_cast<CMainFrame *>(MainMdiFrame()))
    main->DoMDICommand(FW_CMD_MDI_CASCADE);
  else if (CFwMdiFrameWnd *frame = MainMdiFrame())
    frame->MDICascade();
}

void QSCALL TileWindows(QSBool horizontal) {
  if (auto *main = dynamic_cast<CMainFrame *>(MainMdiFrame()))
    main->DoMDICommand(horizontal ? FW_CMD_MDI_TILE_HORIZONTAL : FW_CMD_MDI_TILE_VERTICAL);
  else if (CFwMdiFrameWnd *frame = MainMdiFrame())
    frame->MDITile(horizontal ? MDITILE_HORIZONTAL : MDITILE_VERTICAL);
}

// The main frame's message bar, none while the frame has none.
HWND MessageBar() {
  HWND main = MainWindow();
  return main ? GetDlgItem(main, kStatusBarId) : nullptr;
}

QSInt32 QSCALL SetStatusText(const char *text) {
  HWND bar = MessageBar();
  char shown[512] = "";
  if (bar) GetWindowTextA(bar, shown, sizeof shown);
  std::string show;
  // The rule is evaluated before the bar is tested, so it sees each text, and can update
  // gLastStatus, even while there is no bar. Swapping the two operands would break that.
  if (ShellStatusTextRule(&gLastStatus, text, shown, LanguageString(kStrIdleMessage), &show) && bar)
    SetWindowTextA(bar, show.c_str());
  return 0;
}

const char *QSCALL GetTypeLibPath(const char *baseName) {
  // The returned pointer refers to this one string and is good only until the next call.
  static std::string path;
  path = ProgramFolder() + (baseName ? baseName : "") + ".tlb";
  return path.c_str();
}

QSBool QSCALL RestoreMainWindow() {
  HWND main = MainWindow();
  if (!main) return 0;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(main, &placement);
  // SW_RESTORE is kept for the minimised case, because it would shrink a maximised window to its
  // normal size.
  ShowWindow(main, placement.showCmd == SW_SHOWMINIMIZED ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(main);
  return 1;
}

// The active document frame of the main frame, and whether it is maximised.
HWND ActiveDocFrame(BOOL *maximized) {
  *maximized = FALSE;
  CFwMdiFrameWnd *main = MainMdiFrame();
  if (!main || !main->m_hWndMDIClient) return nullptr;
  // WM_MDIGETACTIVE returns the active child and writes its maximised state through the pointer in
  // the last argument. The flag was cleared first, so the early return above also leaves a defined
  // value.
  return reinterpret_cast<HWND>(
      SendMessageA(main->m_hWndMDIClient, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(maximized)));
}

// A black screen under a window of its own while the main window changes.
HWND CoverScreen() {
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  HWND cover = CreateWindowExA(0, "QVL_QVView", "", WS_POPUP | WS_VISIBLE, 0, 0, screen.right, screen.bottom,
                               GetDesktopWindow(), nullptr, GetModuleHandleA(nullptr), nullptr);
  if (cover) {
    BringWindowToTop(cover);
    // Drops the cover's pending paint, so that it does not draw over the black filled in below.
    ValidateRect(cover, nullptr);
  }
  // The black goes straight onto the screen, so the picture is hidden even when no cover window
  // could be made.
  if (HDC dc = GetDC(nullptr)) {
    FillRect(dc, &screen, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(nullptr, dc);
  }
  return cover;
}

void Uncover(HWND cover) {
  if (cover) DestroyWindow(cover);
}

// The active document; a document that opens full screen is not active
// yet, but its frame is.
QVDoc FullScreenDoc() {
  if (QVDoc doc = QVAppGetActiveDoc()) return doc;
  BOOL maximized = FALSE;
  HWND child = ActiveDocFrame(&maximized);
  auto *frame = child ? dynamic_cast<CPDFFrame *>(CFwWnd::FromHandle(child)) : nullptr;
  return frame && frame->GetDocument() ? frame->GetDocument()->viewerDoc : nullptr;
}

QSBool QSCALL BeginFullScreen() {
  CViewerApp *app = ShellGetApp();
  HWND main = MainWindow();
  BOOL maximized = FALSE;
  gFull.docWasMaximized = ActiveDocFrame(&maximized) && maximized;
  // Kept before the document frame is maximised below, which the frame
  // would otherwise record as the user's choice.
  if (app) gFull.savedMaxDoc = app->settings.maxDoc;
  if (CFindDialog *find = ShellGetFindDialog(); find && find->m_hWnd) ShowWindow(find->m_hWnd, SW_HIDE);
  if (main) {
    // A minimised window does not report its normal rectangle, so it is restored before the
    // rectangle is kept for EndFullScreen.
    if (IsIconic(main)) ShowWindow(main, SW_RESTORE);
    GetWindowRect(main, &gFull.mainRect);
  }
  HWND cover = CoverScreen();
  // The cover comes down on leaving the function, after all the moving and resizing below is done.
  auto uncover = QSScopeExit([&] { Uncover(cover); });
  // This must precede the measuring below: hiding the menu and bars changes how much of the main
  // window the page view takes up.
  QVAppHideMenuAndToolBars();
  // The part of the main window that is to fill the screen: the active
  // document's page view, else the frame's client area.
  RECT shown{};
  bool haveShown = false;
  if (QVDoc doc = FullScreenDoc()) {
    if (QVWindow window = QVDocGetWindow(doc)) {
      // A frame that is already maximised is restored first, so that the second call maximises it
      // anew in the space without menu and bars.
      QVWindowMaximize(window, 0);
      QVWindowMaximize(window, 1);
    }
    QVPageView pageView = QVDocGetPageView(doc);
    auto *view = pageView ? static_cast<HWND>(QVViewGetPlatWindow(QVPageViewGetView(pageView))) : nullptr;
    haveShown = view && GetWindowRect(view, &shown);
  }
  if (main) {
    if (!haveShown) {
      CFwMdiFrameWnd *frame = MainMdiFrame();
      // With no page view to measure, the MDI client window is used, or the main window itself if
      // there is no client.
      HWND client = frame && frame->m_hWndMDIClient ? frame->m_hWndMDIClient : main;
      haveShown = GetWindowRect(client, &shown) != 0;
    }
    RECT window{};
    GetWindowRect(main, &window);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // Without any measurement the window counts as its own content, which makes it exactly screen
    // size at position 0,0.
    if (!haveShown) shown = window;
    // The window grows by what its borders take. On a 1920 by 1080 screen, a window of 1000 by 800
    // at 100,50 with a view of 980 by 700 at 110,120 becomes 1940 by 1180 and moves to -10,-70.
    // The view then starts at 0,0 and fills the screen, with the borders outside it.
    gFull.size.cx = screenWidth + (window.right - window.left) - (shown.right - shown.left);
    gFull.size.cy = screenHeight + (window.bottom - window.top) - (shown.bottom - shown.top);
    MoveWindow(main, window.left - shown.left, window.top - shown.top, gFull.size.cx, gFull.size.cy, FALSE);
  }
  if (app) app->settings.maxDoc = 1;
  return 1;
}

void QSCALL EndFullScreen() {
  // Set before any window changes, so that message handlers running during the changes can learn
  // of it through ShellFullScreenEnding. It is cleared on the way out.
  gFull.ending = true;
  HWND cover = CoverScreen();
  auto done = QSScopeExit([&] {
    Uncover(cover);
    gFull.ending = false;
  });
  if (CViewerApp *app = ShellGetApp()) app->settings.maxDoc = gFull.savedMaxDoc;
  QVAppRestoreMenuAndToolBars();
  if (HWND main = MainWindow()) {
    // BeginFullScreen must have run: this rectangle is all zero before that and would shrink the
    // main window to nothing.
    const RECT &r = gFull.mainRect;
    SetWindowPos(main, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  BOOL maximized = FALSE;
  HWND active = ActiveDocFrame(&maximized);
  // A frame that was maximised before full screen stays so. A non-null active frame can only come
  // from an existing MDI frame with a client window, which is why MainMdiFrame needs no test here.
  if (!gFull.docWasMaximized && active)
    SendMessageA(MainMdiFrame()->m_hWndMDIClient, WM_MDIRESTORE, reinterpret_cast<WPARAM>(active), 0);
}

// The first window from the focus up that belongs to a viewer window.
QVWindow FocusViewerWindow() {
  // GetParent also gives the owner of a popup window, so the walk can leave a popup and reach the
  // viewer window that owns it.
  for (HWND w = GetFocus(); w; w = GetParent(w))
    if (QVWindow window = PlatQVWindowFromHandle(w)) return window;
  return nullptr;
}

QSInt32 QSCALL DoEditCommand(QSInt32 command) {
  if (QVWindow window = FocusViewerWindow())
    QVWindowDispatchEditCommand(window, command);
  else if (QVDoc doc = QVAppGetActiveDoc())
    QVDocDoEditCommand(doc, command);
  return 0;
}

QSBool QSCALL IsEditCommandEnabled(QSInt32 command) {
  // The target is chosen in the same order as in DoEditCommand. Keep the two in step, or a command
  // could be enabled for one target and carried out on another.
  if (QVWindow window = FocusViewerWindow()) return QVWindowDispatchIsEditCommandEnabled(window, command);
  QVDoc doc = QVAppGetActiveDoc();
  return doc ? QVDocIsEditCommandEnabled(doc, command) : 0;
}

void QSCALL SendPSProcSet(QSStream out, const char *name) {
  HMODULE program = GetModuleHandleA(nullptr);
  HRSRC found = name ? FindResourceA(program, name, "PSPROCSET") : nullptr;
  HGLOBAL loaded = found ? LoadResource(program, found) : nullptr;
  // An empty resource is treated like one that was not found, and raises.
  const DWORD size = loaded ? SizeofResource(program, found) : 0;
  const void *bytes = size ? LockResource(loaded) : nullptr;
  if (!bytes) {
    if (loaded) FreeResource(loaded);
    QSRaiseNoReturn(QSErrNoResource);
  }
  // A raise from the stream is held back until the resource has been released, then passed on.
  QSErrorCode code = QSTry([&] { QSStreamWrite(bytes, 1, static_cast<QSInt32>(size), out); });
  FreeResource(loaded);
  if (code) QSRaiseNoReturn(code);
}

QVShellProcs MakeShellProcs() {
  QVShellProcs procs{};
  procs.size = sizeof procs;
  procs.QuitApplication = QuitApplication;
  procs.IsBusy = IsBusy;
  procs.OpenHelpDoc = OpenHelpDoc;
  procs.BeginFullScreen = BeginFullScreen;
  procs.EndFullScreen = EndFullScreen;
  procs.ReadPrefs = ReadPrefs;
  procs.WritePrefs = WritePrefs;
  procs.GetAppNameAtom = GetAppNameAtom;
  procs.GetLanguageCode = GetLanguageCode;
  procs.GetCancelProc = GetCancelProc;
  procs.GetInputPendingProc = GetInputPendingProc;
  procs.GetFindCancelProc = GetFindCancelProc;
  procs.BeginModal = BeginModal;
  procs.EndModal = EndModal;
  procs.GetClipboardSelectionServer = GetClipboardSelectionServer;
  procs.PutClipboardSelectionType = PutClipboardSelectionType;
  procs.EmptyClipboard = EmptyClipboardProc;
  procs.LaunchAction = ShellLaunchAction;
  procs.ToggleClipViewer = ShellToggleClipViewer;
  procs.IsClipViewerShown = ShellIsClipViewerShown;
  procs.GetPlugInProcs = ShellGetPlugInProcs;
  procs.EnumPlugIns = ShellEnumPlugIns;
  procs.CascadeWindows = CascadeWindows;
  procs.TileWindows = TileWindows;
  procs.SetStatusText = SetStatusText;
  procs.GetTypeLibPath = GetTypeLibPath;
  procs.DoEditCommand = DoEditCommand;
  procs.IsEditCommandEnabled = IsEditCommandEnabled;
  procs.RestoreMainWindow = RestoreMainWindow;
  procs.SendPSProcSet = SendPSProcSet;
  procs.GetSaveCancelProc = GetSaveCancelProc;
  return procs;
}

}  // namespace

// A constant at namespace scope is private to its source file unless declared extern, so the word
// is what lets other files link to the table.
extern const QVShellProcs gShellProcs = MakeShellProcs();

void PlatBeginModalForDoc(CFwWnd *dialog, QVDoc doc) { BeginFor(dialog ? dialog->m_hWnd : nullptr, doc); }

void PlatBeginModalForDocHwnd(HWND owner, QVDoc doc) { BeginFor(owner, doc); }

void PlatEndModalForDoc(QVDoc doc) {
  // Mirrors BeginFor. The same document must be given to both calls, or the counter, the window
  // stack and the document's own stack get out of step.
  if (doc && QVDocIsExternal(doc)) {
    gModal.Count(-1);
    QVDocPopModalOwner(doc);
    return;
  }
  EndModal();
}

extern "C" HWND QSCALL WinGetDialogParent(QVDoc doc) {
  if (doc && QVDocIsExternal(doc)) {
    // For an external document the innermost modal owner comes first, then the page view's window,
    // then the document window's root view. The program's main window is not used, and the result
    // may be null.
    if (QVPlatWindow owner = QVDocGetTopModalOwner(doc)) return static_cast<HWND>(owner);
    QVPageView pageView = QVDocGetPageView(doc);
    if (QVPlatWindow w = pageView ? QVViewGetPlatWindow(QVPageViewGetView(pageView)) : nullptr)
      return static_cast<HWND>(w);
    QVWindow window = QVDocGetWindow(doc);
    return static_cast<HWND>(window ? QVViewGetPlatWindow(QVWindowGetRootView(window)) : nullptr);
  }
  // A document opening into another program's window.
  if (const QVDocOpenParams *p = QVDocGetOpenParams()) {
    // The record states its own size, and a field is read only when that size reaches the field's
    // end. A record that stops right after typeName has its type compared, but its window is left
    // unread.
    constexpr size_t kTypeEnd = offsetof(QVDocOpenParams, typeName) + sizeof p->typeName;
    constexpr size_t kWindowEnd = offsetof(QVDocOpenParams, window) + sizeof p->window;
    if (p->size >= kTypeEnd && p->typeGiven && p->typeName && std::strcmp(p->typeName, "EXTERNAL") == 0 &&
        p->size >= kWindowEnd && p->window) {
      if (QVPlatWindow w = static_cast<const QVExternalWindowDesc *>(p->window)->window) return static_cast<HWND>(w);
    }
  }
  // A dialog opened from another dialog gets that one as its parent, so the two stack in the right
  // order.
  if (!gModal.Empty()) return static_cast<HWND>(gModal.Top());
  return MainWindow();
}

CFwWnd *PlatGetDialogParentWnd(QVDoc doc) {
  HWND parent = WinGetDialogParent(doc);
  return parent ? CFwWnd::FromHandle(parent) : nullptr;
}

const ShellModalStack &ShellGetModalStack() { return gModal; }

SIZE ShellFullScreenSize() { return gFull.size; }

bool ShellFullScreenEnding() { return gFull.ending; }
