// The platform tables as the Windows shell fills them so far, and their
// registration (the shell and system tables live in shell_procs_win.cpp
// and sys_procs_win.cpp). Entries whose Windows side is not built yet stay empty (the
// core then does what each entry's "empty" says); the named records are
// registered with their names so that the order of registration holds.
#include <cstring>

#include "pd_model.h"
#include "print_request.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_resource_ids.h"
#include "qs_text.h"
#include "qv_alert.h"
#include "qv_ole.h"
#include "qv_platform.h"
#include "qv_shell.h"
#include "fw_win.h"
#include "qv_string_ids.h"
#include "shell_app.h"
#include "shell_doc_frames.h"
#include "shell_clipboard.h"
#include "shell_menus.h"
#include "shell_offscreen.h"
#include "shell_dialogs.h"
#include "shell_plat_utils.h"
#include "shell_print.h"
#include "shell_ports.h"
#include "shell_procs_win.h"
#include "shell_toolbar.h"
#include "shell_win_table.h"
#include "shell_windows.h"

namespace {

// Resource number of the icon that ShellRegisterWindowClasses loads from the program's own module
// for all four classes.
constexpr int kProgramIcon = 3;

struct SystemClass {
  const char *name;
  WNDPROC procedure;
};
const SystemClass kSystemClasses[4] = {{"QVL_QVView", WinViewProc},
                                       {"QVL_QVWindow", WinWindowProc},
                                       {"QVL_QVTextEdit", WinTextEditHostProc},
                                       {"QVL_QVScrollBar", WinScrollBarHostProc}};

/* ---- QVAlertProcs ---- */

// The alert dialog: the message, the kind's icon and one to three buttons
// with the alert's own titles. A note (kind 3) with a single button is a
// plain note or an error report, no question: it shows the information icon.
class CAlertDialog : public CFwDialog {
 public:
  // The three button ids must be consecutive with kButton3 the lowest: OnCommand tests the range
  // kButton3 to kButton1, and answerOf_ is indexed by id minus kButton3, which has to stay within
  // 0 to 2.
  enum {
    kTemplate = QS_DLG_ALERT,
    kButton3 = QS_CTL_ALERT_BUTTON3,
    kButton2 = QS_CTL_ALERT_BUTTON2,
    kButton1 = QS_CTL_ALERT_BUTTON1,
    kMessage = QS_CTL_ALERT_MESSAGE,
    kIcon = QS_CTL_ALERT_ICON
  };
  // The message is copied, but the titles are kept as the caller's pointers, so they must stay
  // valid until DoModal returns.
  CAlertDialog(HWND owner, QSInt16 icon, const char *message, const char *const buttons[3])
      : CFwDialog(kTemplate, owner), icon_(icon), message_(message ? message : "") {
    for (int i = 0; i < 3; ++i) titles_[i] = buttons[i];
  }
  BOOL OnInitDialog() override {
    CFwDialog::OnInitDialog();
    CViewerApp *app = ShellGetApp();
    SetWindowTextA(m_hWnd, app ? app->m_appName.c_str() : "");
    SetDlgItemTextA(m_hWnd, kMessage, message_.c_str());
    if (HWND font = GetDlgItem(kButton2))
      SendDlgItemMessageA(m_hWnd, kMessage, WM_SETFONT, SendMessageA(font, WM_GETFONT, 0, 0), 0);
    // The last title present decides the count: a third title without a second still makes three
    // buttons, the second with an empty text.
    const int count = titles_[2] ? 3 : titles_[1] ? 2 : 1;
    static const LPCSTR kIcons[4] = {nullptr, IDI_HAND, IDI_EXCLAMATION, IDI_QUESTION};
    // Kind 3 gives IDI_QUESTION with two or three buttons and IDI_ASTERISK with one. A kind
    // outside 1 to 3 gives null, and the icon control is left as the template made it.
    const LPCSTR shown = icon_ == 3 && count == 1 ? IDI_ASTERISK : icon_ >= 1 && icon_ <= 3 ? kIcons[icon_] : nullptr;
    if (shown) SendDlgItemMessageA(m_hWnd, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, shown)), 0);
    // Which control shows which button, by the number of buttons.
    static const int kControls[3][3] = {{kButton2, 0, 0}, {kButton2, kButton3, 0}, {kButton1, kButton2, kButton3}};
    // All three are hidden first, so that only those in the row for this count come back.
    for (int control : {kButton1, kButton2, kButton3}) ShowWindow(GetDlgItem(control), SW_HIDE);
    for (int i = 0; i < count; ++i) {
      // With two titles the row is {kButton2, kButton3}: the first title goes to kButton2 and sets
      // answerOf_[1] = 1, the second to kButton3 and sets answerOf_[0] = 2. answerOf_[2] stays 0,
      // as kButton1 is hidden.
      const int control = kControls[count - 1][i];
      SetDlgItemTextA(m_hWnd, control, titles_[i] ? titles_[i] : "");
      ShowWindow(GetDlgItem(control), SW_SHOW);
      answerOf_[control - kButton3] = static_cast<QSInt16>(i + 1);
    }
    SetFocus(GetDlgItem(kControls[count - 1][0]));
    // FALSE tells the dialog manager that the focus is already set; with TRUE it would choose a
    // control itself.
    return FALSE;
  }
  bool OnCommand(WPARAM wParam, LPARAM lParam) override {
    const int id = LOWORD(wParam);
    // An answer of 0 marks a button that is not shown, so its id goes on to the base class.
    if (id >= kButton3 && id <= kButton1 && answerOf_[id - kButton3]) {
      EndDialog(answerOf_[id - kButton3]);
      return true;
    }
    return CFwDialog::OnCommand(wParam, lParam);
  }
  // The empty body means that OK as such gives no answer; the answers 1 to 3 come from OnCommand.
  void OnOK() override {}
  void OnCancel() override { EndDialog(0); }

 private:
  QSInt16 icon_;
  std::string message_;
  const char *titles_[3] = {};
  QSInt16 answerOf_[3] = {};
};

// Returns the answer, or 0 for none. PlatChooseAlert picks one of three ways from the titles: no
// alert at all, CAlertDialog with the caller's own titles, or a system message box whose result
// PlatAlertAnswerForId translates.
QSInt16 QSCALL AlertBox(QVDoc doc, QSInt16 icon, const char *message, const char *button1, const char *button2,
                        const char *button3, QSBool) {
  char titles[4][64];
  const char *standard[4];
  for (int i = 0; i < 4; ++i) {
    // The four standard titles are loaded by consecutive string ids from QV_STR_OK on, so the
    // order of those ids fixes which title each slot holds.
    PlatLoadUIString(titles[i], sizeof titles[i], QV_STR_OK + i);
    standard[i] = titles[i];
  }
  const PlatAlertChoice choice = PlatChooseAlert(button1, button2, button3, standard);
  if (choice.kind == PlatAlertChoice::None) return 0;
  // An owner given by the alert state goes before the document's own dialog parent.
  HWND owner = PlatAlertStateOwner();
  if (!owner) owner = WinGetDialogParent(doc);
  if (choice.kind == PlatAlertChoice::Dialog) {
    const char *const buttons[3] = {button1, button2, button3};
    ShellLanguageScope language;
    CAlertDialog dialog(owner, icon, message, buttons);
    // Begin and end must stay paired around the modal call; a return added between them would
    // leave the modal state open.
    QVAppBeginModal(nullptr);
    const INT_PTR answer = dialog.DoModal();
    QVAppEndModal();
    // DoModal gives -1 when the dialog cannot be created; that and anything else outside 1 to 3
    // becomes 0.
    return static_cast<QSInt16>(answer > 0 && answer <= 3 ? answer : 0);
  }
  UINT type = choice.style;
  // A note with one button asks nothing: it shows the information icon.
  if (icon == 3) type |= button2 ? MB_ICONQUESTION : MB_ICONINFORMATION;
  if (icon == 2) type |= MB_ICONEXCLAMATION;
  if (icon == 1) type |= MB_ICONHAND;
  // System modal wins when the alert state asks for both kinds.
  const UINT asked = PlatAlertStateType();
  if (asked & MB_SYSTEMMODAL)
    type |= MB_SYSTEMMODAL;
  else if (asked & MB_TASKMODAL)
    type |= MB_TASKMODAL;
  CViewerApp *app = ShellGetApp();
  QVAppBeginModal(nullptr);
  const int id = MessageBoxA(owner, message ? message : "", app ? app->m_appName.c_str() : "", type);
  QVAppEndModal();
  return PlatAlertAnswerForId(choice.style, id);
}

/* ---- The "Win" table's procedures ---- */

void QSCALL WinAddModelessWindow(HWND window) {
  if (CViewerApp *app = ShellGetApp()) app->AddModelessWindow(window);
}
void QSCALL WinRemoveModelessWindow(HWND window) {
  if (CViewerApp *app = ShellGetApp()) app->RemoveModelessWindow(window);
}
QSInt32 QSCALL WinEnableIdleTimer(QSInt32 on) {
  CViewerApp *app = ShellGetApp();
  return app ? app->EnableIdleTimer(on) : 0;
}

// The entries are matched by position, and the casts to void * hide their types, so the compiler
// cannot notice two that are swapped.
const WinTableProcs kWinProcs = {
    reinterpret_cast<void *>(WinAddModelessWindow), reinterpret_cast<void *>(WinRemoveModelessWindow),
    reinterpret_cast<void *>(WinEnableIdleTimer), reinterpret_cast<void *>(WinGetDialogParent),
    reinterpret_cast<void *>(WinGetAppPalette)};

/* ---- Tables registered by the platform registration ---- */

template <class T>
T Sized() {
  // The braces zero the whole table, so an entry that is not filled afterwards is null.
  T table{};
  table.size = sizeof table;
  return table;
}

// Each stays empty until its Windows side exists.
const QVMenuProcs &kMenuProcs = gWinMenuProcs;
const QVToolBarProcs &kToolBarProcs = gWinToolBarProcs;
// The print job's messages are shown by number.
void PrintMessage(QSInt32 number, QSInt32 error, void *) {
  if (number)
    PlatMessageBoxById((UINT)number, nullptr, MB_OK | MB_ICONEXCLAMATION);
  else
    QVAlertForErrorCode(0, error);
}
const QVDialogProcs &kDialogProcs = gShellDialogProcs;
// A reference copies nothing, so it does not matter whether MakePortProcs has already run when it
// is bound; the table's address is handed on in ShellRegisterPlatform.
const QVPortProcs &kPortProcs = gWinPortProcs;
const QVRegionProcs &kRegionProcs = gWinRegionProcs;
const QVOffscreenProcs &kOffscreenProcs = gWinOffscreenProcs;
const QVSecurityDialogProcs &kSecurityProcs = gShellSecurityDialogProcs;
const QVTextCopyFormats &kTextCopyFormats = gWinTextCopyFormats;
const QVViewPlatProcs &kDefaultViewKind = gWinDefaultViewKind;
const QVViewPlatProcs &kTextEditViewKind = gWinTextEditViewKind;
const QVViewPlatProcs &kScrollBarViewKind = gWinScrollBarViewKind;
const QVWindowClassProcs &kDefaultWindowClass = gWinDefaultWindowClass;
const QVWindowClassProcs &kExternalWindowClass = gWinExternalWindowClass;
const QVWindowClassProcs &kDocWindowClass = gWinDocWindowClass;

QVAlertProcs MakeAlertProcs() {
  QVAlertProcs procs = Sized<QVAlertProcs>();
  procs.AlertBox = AlertBox;
  return procs;
}

}  // namespace

// A const at namespace scope is local to its file by default; extern makes it visible to the
// others.
extern const QVAlertProcs gAlertProcs = MakeAlertProcs();

// Stops at the first class that fails and leaves the earlier ones registered. Windows refuses a
// name that is already registered, so a second call needs ShellUnregisterWindowClasses before it.
bool ShellRegisterWindowClasses() {
  HINSTANCE program = GetModuleHandleA(nullptr);
  for (const SystemClass &c : kSystemClasses) {
    WNDCLASSA wc{};
    // Without CS_DBLCLKS the windows would get no double-click messages.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = c.procedure;
    wc.hInstance = program;
    wc.hIcon = LoadIconA(program, MAKEINTRESOURCEA(kProgramIcon));
    // Only the scroll bar has a class cursor. With a null one Windows sets no shape by itself, so
    // the other classes' windows have to set their own.
    wc.hCursor = std::strcmp(c.name, "QVL_QVScrollBar") == 0 ? LoadCursorA(nullptr, IDC_ARROW) : nullptr;
    wc.lpszClassName = c.name;
    if (!RegisterClassA(&wc)) return false;
  }
  return true;
}

// Windows does not unregister a class that still has windows, so they must be destroyed first. The
// results are ignored.
void ShellUnregisterWindowClasses() {
  for (const SystemClass &c : kSystemClasses) UnregisterClassA(c.name, GetModuleHandleA(nullptr));
}

// The window classes come first: if one cannot be registered, none of the tables below is set.
void QSCALL ShellRegisterPlatform(void) {
  if (!ShellRegisterWindowClasses()) return;
  QVMenuSetPlatformProcs(&kMenuProcs);
  QVToolBarSetPlatProcs(&kToolBarProcs);
  QVDialogSetPlatProcs(&kDialogProcs);
  PrintSetMessageProc(PrintMessage, nullptr);
  PrintSetSettingReader(
      [](const char *key, QSInt32 value, void *) -> QSInt32 {
        CViewerApp *app = ShellGetApp();
        // Without an application object the value passed in comes back unchanged, as the default.
        return app ? (QSInt32)app->GetProfileLong("OrvaneViewer", key, value) : value;
      },
      nullptr);
  PrintInstallViewerProcs();
  ShellInstallPrintUI();
  QVPortSetPlatProcs(&kPortProcs);
  QVTransSetContextProcs(&gWinTransContextProcs);
  QVViewRegisterPlatKind(&kDefaultViewKind);
  ShellRegisterDocWindowTypes();
  QVRegionSetPlatProcs(&kRegionProcs);
  QVWindowRegisterPlatClass(&kDefaultWindowClass);
  QVWindowRegisterPlatClass(&kExternalWindowClass);
  QVWindowRegisterPlatClass(&kDocWindowClass);
  QVViewRegisterClass(&gWinTextEditViewClass);
  QVViewRegisterPlatKind(&kTextEditViewKind);
  QVAppSetTextCopyFormats(&kTextCopyFormats);
  QVOffscreenSetPlatProcs(&kOffscreenProcs);
  QVSecuritySetDialogProcs(&kSecurityProcs);
  // The page views' procedures with the text copy of the clipboard.
  static const QVPageViewPlatProcs pageViewProcs = [] {
    // A copy is changed, so gWinPageViewProcs itself keeps its own CopyTextSelection. The static
    // is built once and outlives this call, which matters because its address is passed on.
    QVPageViewPlatProcs procs = gWinPageViewProcs;
    procs.CopyTextSelection = ShellCopyTextSelection;
    return procs;
  }();
  QVPageViewSetPlatProcs(&pageViewProcs);
  QVViewRegisterClass(&gWinScrollBarViewClass);
  QVViewRegisterPlatKind(&kScrollBarViewKind);
  const QVUIFontInfo &font = ShellGetUIFontRecord();
  bool multiByte = false;
  // One nonzero byte is enough to make the character set multi-byte; if all are zero, null is
  // passed in place of the lead bytes.
  for (uint8_t b : font.leadBytes) multiByte = multiByte || b;
  PDSetHostCharSet(font.charSet, multiByte ? font.leadBytes : nullptr);
}

void ShellSetWinTableProcs() { WinTableSetProcs(&kWinProcs); }

// Without an application object only the binding of the user control is skipped; the other steps
// still run.
void QSCALL ShellPostInit(void) {
  ShellStartFontSystem();
  // (The Save commands come with their layer.)
  if (CViewerApp *app = ShellGetApp()) QVOleBindUserControl(&app->userControl);
  QVOleRegisterTable();
  // The procedures are handed over before WinTableRegister, so the table is not registered without
  // them.
  ShellSetWinTableProcs();
  WinTableRegister();
  // Before any plug-in loads, so that their replacements chain to it.
  (void)ShellReplaceDocClose();
}
