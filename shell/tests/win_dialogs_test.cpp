// The shell's dialogs driven through the framework's test hook: the
// dialog table's results, the save dialog's overwrite question, the find
// dialog, and the security dialogs with their confirmations.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pd_doc.h"
#include "pd_model.h"
#include "pd_security.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_mem.h"
#include "qs_resource_ids.h"
#include "qs_startup.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"
#include "qv_alert.h"
#include "qv_doc.h"
#include "pd_page.h"
#include "qv_pageview.h"
#include "dev_device.h"
#include "pd_thread.h"
#include "pd_thumb.h"
#include "qv_edit_records.h"
#include "lym_obj.h"
#include "qv_string_ids.h"
#include "qv_tools.h"
#include "qv_link_handlers.h"
#include "qv_action_handlers.h"
#include "pd_annot.h"
#include "pd_action.h"
#include "qv_handlers.h"
#include "qs_notify.h"
#include "qv_app.h"
#include "qv_doc_info.h"
#include "page_render_util.h"
#include "pd_content_register.h"
#include "pd_docfont.h"
#include "qv_doc_commands.h"
#include "qv_pageview_input.h"
#include "qv_platform.h"
#include "qv_pref_dialogs.h"
#include "qv_prefs.h"
#include "qv_security.h"
#include "qv_shell.h"
#include "qv_startup.h"
#include "shell_app.h"
#include "shell_dialogs.h"
#include "shell_modules.h"
#include "win_app_test_util.h"

namespace {

using shelltest::HaveDisplay;
using shelltest::ItemText;
using shelltest::TempPath;

// Holds messages from two sources, the alert procedure and the application's message box, in the
// order they came. SetUp empties it; tests that loop over cases empty it again for each case.
std::vector<std::string> gAlerts;
// Runs after the message was recorded but before the alert returns to the code that raised it.
// Work that needs that code to finish first, such as reading the focus it sets, has to be posted
// or put on a timer.
std::function<void(const std::string &)> gOnAlert;

// Stands in for the platform's alert box. A null message is recorded as an empty string, so the
// count stays right, and the answer 1 lets the asking code go on where it put a question.
QSInt16 QSCALL RecordAlert(QVDoc, QSInt16, const char *message, const char *, const char *, const char *, QSBool) {
  gAlerts.push_back(message ? message : "");
  if (gOnAlert) gOnAlert(gAlerts.back());
  return 1;
}

// Each dialog that comes up is handed to the current step.
std::function<void(CFwWnd *, HWND)> gStep;
// The timer is set before the step runs, so a step that presses nothing, or gives up at a failed
// assertion, is covered too. It belongs to the window and ends with it.
void Hook(CFwWnd *dialog, HWND window) {
  // Should a dialog not take its answer, it is cancelled after a while
  // instead of waiting for a person.
  SetTimer(window, 77, 15000, [](HWND w, UINT, UINT_PTR, DWORD) {
    // Stopped first, so one cancel is posted and not another every fifteen seconds.
    KillTimer(w, 77);
    PostMessageA(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  if (gStep) gStep(dialog, window);
}

// Gives 0 for a window that is not a CFwDialog, so comparing the result with a template number
// fails plainly instead of reading a wrong object.
UINT TemplateOf(CFwWnd *dialog) {
  auto *d = dynamic_cast<CFwDialog *>(dialog);
  return d ? d->TemplateId() : 0;
}

// Checks one radio button of the ids and clears the others.
void Pick(HWND window, std::initializer_list<int> ids, int chosen) {
  // CheckDlgButton changes the mark without telling the dialog. Where the dialog has to react, for
  // example by enabling a field, the step must send the click message as well.
  for (int id : ids) CheckDlgButton(window, id, id == chosen ? BST_CHECKED : BST_UNCHECKED);
}

// Posts the press instead of sending it. Steps run from the hook while the dialog is starting, so
// the press waits in the queue until the dialog runs its message loop, after the step has filled
// all fields.
void Press(HWND window, int id) { PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

// The framework's own refusals come as alerts too, so nothing waits.
class TestApp : public CViewerApp {
 public:
  // Records into the same list as RecordAlert, so a test sees the framework's range messages and
  // the viewer's alerts in one sequence.
  int DoMessageBox(const char *prompt, UINT, UINT) override {
    gAlerts.push_back(prompt ? prompt : "");
    if (gOnAlert) gOnAlert(gAlerts.back());
    return IDOK;
  }
};

// Puts the shell's dialog tables behind the viewer's QVDialog and QVSecurity calls and replaces
// whatever would wait for a person. A test sets gStep, calls the viewer's function and then looks
// at the result, the request record and gAlerts.
class Dialogs : public ::testing::Test {
 protected:
  // The support layer starts first, since the rest is built on it, and the hook goes in last, when
  // the application has its language module and main window. TearDown undoes this roughly in
  // reverse.
  void SetUp() override {
    QSSupportStartup();
    QVSysSetPlatProcs(&gSysProcs);
    // The table carries its own size, so it is set before the table is handed over. The table is a
    // member and therefore lives as long as the fixture.
    alerts_.size = sizeof alerts_;
    alerts_.AlertBox = RecordAlert;
    QVAlertSetPlatProcs(&alerts_);
    QVDialogSetPlatProcs(&gShellDialogProcs);
    QVSecuritySetDialogProcs(&gShellSecurityDialogProcs);
    // If this fails, the test body is skipped but TearDown still runs, which is why TearDown copes
    // with a window that was never made.
    ASSERT_TRUE(shelltest::LoadAppLanguageAndSettings(app, "dialogs_test.ini"));
    app.m_appName = "Quillon";
    // A real, visible and enabled window is needed: modal dialogs disable their owner, and several
    // tests check that this happens and is undone.
    HWND window = CreateWindowExA(0, "STATIC", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 500, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    main.Attach(window);
    app.m_pMainWnd = &main;
    gAlerts.clear();
    gOnAlert = nullptr;
    gStep = nullptr;
    FwSetDialogTestHook(Hook);
  }
  // Steps capture locals of the test by reference, and those are gone by now. The hook and both
  // functions are therefore dropped before anything is destroyed that could call them.
  void TearDown() override {
    FwSetDialogTestHook(nullptr);
    gStep = nullptr;
    gOnAlert = nullptr;
    ShellDestroyFindDialog();
    // Detach gives up the handle, so the window object no longer refers to the window when it is
    // destroyed. After a SetUp that stopped early there is nothing to destroy.
    if (HWND window = main.Detach()) DestroyWindow(window);
    app.m_pMainWnd = nullptr;
    shelltest::FreeAppLanguageAndSettings(app);
    QVAppForgetPlatform();
    QSSupportShutdown();
  }
  std::string Language(UINT id) { return shelltest::LanguageText(app.languageModule, id); }
  QVAlertProcs alerts_{};
  TestApp app;
  CFwWnd main;
};

/* ---- The table and the file dialogs ---- */

std::string gSeenName;

// The viewer's file calls answer 0 for a chosen file and 1 for a cancelled dialog. Each step reads
// the dialog as it came up and then answers it; the request is checked after the call.
TEST_F(Dialogs, FileSlotsAnswerZeroWhenChosenOneWhenCancelledAndEmptySlotsThree) {
  if (!HaveDisplay()) return;
  // The table: the find-again entry stays empty so the core repeats the
  // search itself.
  EXPECT_EQ(gShellDialogProcs.FindAgain, nullptr);

  // Open: the button label goes on the OK button; cancelled gives 1.
  std::string okText;
  // The label is read while the dialog is up and compared after it closed, so a step that never
  // ran would leave okText empty and fail.
  gStep = [&](CFwWnd *, HWND window) {
    okText = ItemText(window, IDOK);
    Press(window, IDCANCEL);
  };
  QVFileDialogRequest open{};
  open.title = "Pick one";
  open.buttonLabel = "Take";
  EXPECT_EQ(QVDialogOpenFile(&open), 1);
  EXPECT_EQ(okText, "Take");
  EXPECT_EQ(open.chosenPath, nullptr);

  // Save: a proposed name with a drive colon is not used; the chosen name
  // comes back as a full path.
  const std::string target = TempPath("dialogs-test-new.pdf");
  DeleteFileA(target.c_str());
  gStep = [&](CFwWnd *, HWND window) {
    // Asks the dialog for the text in its name field. As the proposed name with the drive was
    // refused, the field shows the pattern "*.pdf" instead.
    char spec[MAX_PATH] = "";
    SendMessageA(window, CDM_GETSPEC, sizeof spec, reinterpret_cast<LPARAM>(spec));
    gSeenName = spec;
    // The text goes to both controls, so the step does not depend on which of the two holds the
    // name in this dialog.
    for (int field : {1152, 1148}) SendMessageA(window, CDM_SETCONTROLTEXT, field, (LPARAM)target.c_str());
    Press(window, IDOK);
  };
  QVFileDialogRequest save{};
  save.proposedName = "C:\\elsewhere.pdf";
  EXPECT_EQ(QVDialogSaveFile(&save), 0);
  EXPECT_EQ(gSeenName, "*.pdf");
  ASSERT_NE(save.chosenPath, nullptr);
  // Compared without regard to case, as Windows does with file names.
  EXPECT_EQ(lstrcmpiA(static_cast<const char *>(save.chosenPath), target.c_str()), 0);
  // The path is the caller's to release, and through the file system that made it. After a
  // cancelled dialog it is null and there is nothing to release.
  QSFileSysReleasePath(QSGetDefaultFileSys(), save.chosenPath);

  // A plain proposed name is offered as it stands; cancelled gives 1.
  gStep = [&](CFwWnd *, HWND window) {
    char spec[MAX_PATH] = "";
    SendMessageA(window, CDM_GETSPEC, sizeof spec, reinterpret_cast<LPARAM>(spec));
    gSeenName = spec;
    Press(window, IDCANCEL);
  };
  QVFileDialogRequest cancelled{};
  cancelled.proposedName = "report.pdf";
  EXPECT_EQ(QVDialogSaveFile(&cancelled), 1);
  EXPECT_EQ(gSeenName, "report.pdf");
  EXPECT_EQ(cancelled.chosenPath, nullptr);
}

// The box acts on the preference as soon as it is clicked. From 0 it shows unchecked and leaves 1
// behind; from 1 it shows checked and leaves 0, in both cases with the save itself cancelled.
TEST_F(Dialogs, TheSaveAsVariantShowsAndTogglesTheLinearizePreferenceAtOnce) {
  if (!HaveDisplay()) return;
  for (QVPrefValue start : {0, 1}) {
    SCOPED_TRACE(start);
    QVAppSetPreference(qvpSaveAsLinearized, start);
    int shown = -1;
    bool mainDisabled = false;
    std::string caption;
    gStep = [&](CFwWnd *, HWND window) {
      char text[128] = "";
      GetWindowTextA(window, text, sizeof text);
      // The window handed to the hook may have no caption of its own; the title is then on its
      // parent.
      if (!text[0]) GetWindowTextA(GetParent(window), text, sizeof text);
      caption = text;
      HWND box = nullptr;
      // Searches all levels below the window, because the box may sit in a nested dialog, where
      // GetDlgItem on the outer window would not find it. Returning FALSE ends the search at the
      // first match.
      EnumChildWindows(
          window,
          [](HWND child, LPARAM out) -> BOOL {
            if (GetDlgCtrlID(child) != 434) return TRUE;
            *reinterpret_cast<HWND *>(out) = child;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(&box));
      // A failed assertion leaves this step only, not the test. The dialog is then still open, and
      // the hook's timer cancels it.
      ASSERT_NE(box, nullptr);
      shown = IsDlgButtonChecked(GetParent(box), 434) == BST_CHECKED ? 1 : 0;
      mainDisabled = !IsWindowEnabled(ShellGetApp()->m_pMainWnd->m_hWnd);
      // Sent, not posted, and to the box's own parent: the preference has changed by the time the
      // cancel is posted.
      SendMessageA(GetParent(box), WM_COMMAND, MAKEWPARAM(434, BN_CLICKED), reinterpret_cast<LPARAM>(box));
      Press(window, IDCANCEL);
    };
    QVFileDialogRequest save{};
    // With this kind the save dialog carries the box with number 434 that the step looks for.
    save.kind = 5;
    save.title = "Save As";
    EXPECT_EQ(QVDialogSaveFile(&save), 1);
    EXPECT_EQ(caption, "Save As");
    EXPECT_EQ(shown, static_cast<int>(start));
    // Changed although the save was cancelled.
    EXPECT_EQ(QVAppGetPreference(qvpSaveAsLinearized), start ? 0 : 1);
    // The dialog was the modal window while it ran, and no longer is.
    EXPECT_TRUE(mainDisabled);
    EXPECT_TRUE(IsWindowEnabled(main.m_hWnd));
  }
}

// The system's question about an existing file: a window of the dialog
// class owned by the save dialog.
HWND gSaveWindow = nullptr;
// Shows that the question really came up. Without the count, a save that went through unasked
// would look the same as one answered with yes.
int gPromptsSeen = 0;
// The button AnswerPrompt presses in the system's question: IDYES or IDNO.
int gPromptAnswer = IDYES;

// A thread timer calls this every 50 milliseconds until the question is found. That works because
// the question runs a message loop on the same thread, which also delivers timers.
void CALLBACK AnswerPrompt(HWND, UINT, UINT_PTR id, DWORD) {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM out) -> BOOL {
        char cls[16] = "";
        GetClassNameA(w, cls, sizeof cls);
        // Four tests single out the question: not the save dialog itself, visible, of the system's
        // dialog class, and owned by the save dialog. Other windows of the thread fail at least
        // one of them.
        if (w != gSaveWindow && IsWindowVisible(w) && std::strcmp(cls, "#32770") == 0 &&
            GetWindow(w, GW_OWNER) == gSaveWindow) {
          *reinterpret_cast<HWND *>(out) = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  // The question is not up yet: the timer is left running and the search is repeated at its next
  // tick.
  if (!found) return;
  KillTimer(nullptr, id);
  ++gPromptsSeen;
  PostMessageA(found, WM_COMMAND, MAKEWPARAM(gPromptAnswer, BN_CLICKED), 0);
  // Refused: the save dialog stays; it is cancelled after that.
  if (gPromptAnswer == IDNO) Press(gSaveWindow, IDCANCEL);
}

// Entries 2 and 3: the about box, modal over the main window (disabled
// while it is up), closed by its picture button, which is its OK.
TEST_F(Dialogs, TheAboutBoxIsModalAndClosesOnOk) {
  if (!HaveDisplay()) return;
  for (int entry : {2, 3}) {
    SCOPED_TRACE(entry);
    UINT shown = 0;
    bool mainEnabled = true;
    RECT size{};
    // The step's variables start with values that would fail the checks after the call, so the
    // test cannot pass if no dialog came up.
    gStep = [&](CFwWnd *dialog, HWND window) {
      shown = TemplateOf(dialog);
      mainEnabled = IsWindowEnabled(main.m_hWnd) != 0;
      GetWindowRect(window, &size);
      Press(window, IDOK);
    };
    // Both entries are called straight from the table and must bring up the same dialog, template
    // 100, with result 0.
    const QSInt16 result = entry == 2 ? gShellDialogProcs.About() : gShellDialogProcs.About3();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(shown, 100u);
    EXPECT_FALSE(mainEnabled);
    EXPECT_EQ(size.right - size.left, 400);  // the picture's size
    EXPECT_TRUE(IsWindowEnabled(main.m_hWnd));
  }
}

TEST_F(Dialogs, SavingOverAnExistingFileIsAlwaysAskedAbout) {
  if (!HaveDisplay()) return;
  const std::string existing = TempPath("dialogs-test-existing.pdf");
  // An empty file is enough, since only its existence brings up the question. The handle is closed
  // at once so that it does not stand in the way of the dialog.
  HANDLE file = CreateFileA(existing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  struct Case {
    const char *title;
    int answer;
    QSInt16 result;
  };
  // Without a title as well as with one.
  for (const Case &c : {Case{nullptr, IDYES, 0}, Case{"Save As", IDNO, 1}, Case{"Save As", IDYES, 0}}) {
    SCOPED_TRACE(c.title ? c.title : "(no title)");
    gPromptsSeen = 0;
    gPromptAnswer = c.answer;
    gStep = [&](CFwWnd *, HWND window) {
      gSaveWindow = window;
      for (int field : {1152, 1148}) SendMessageA(window, CDM_SETCONTROLTEXT, field, (LPARAM)existing.c_str());
      // Started before the press is handled, because the question then blocks the save dialog's
      // own handling. A timer without a window gets its number from the system, and AnswerPrompt
      // receives it as the id to stop.
      SetTimer(nullptr, 0, 50, AnswerPrompt);
      Press(window, IDOK);
    };
    QVFileDialogRequest save{};
    save.title = c.title;
    // Yes gives 0. No sends the user back to the save dialog, which AnswerPrompt then cancels, and
    // that gives 1. The question must have been asked exactly once either way.
    EXPECT_EQ(QVDialogSaveFile(&save), c.result);
    EXPECT_EQ(gPromptsSeen, 1);
    if (save.chosenPath) {
      EXPECT_EQ(lstrcmpiA(static_cast<const char *>(save.chosenPath), existing.c_str()), 0);
      QSFileSysReleasePath(QSGetDefaultFileSys(), save.chosenPath);
    }
  }
  DeleteFileA(existing.c_str());
}

/* ---- Find ---- */

void Pump() {
  // Needed for the modeless dialogs: no modal loop runs while the test holds them, so posted
  // messages are handled only when the test does it. It returns as soon as the queue is empty.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// The find dialog is modeless: the call returns 0 while the window stays open, and the test works
// on it directly, without a step.
TEST_F(Dialogs, FindDialogButtonFollowsTheTextAndClosingHidesAndClears) {
  if (!HaveDisplay()) return;
  EXPECT_EQ(QVDialogFind(nullptr, nullptr, nullptr), 0);
  CFindDialog *find = ShellGetFindDialog();
  ASSERT_NE(find, nullptr);
  HWND window = find->m_hWnd;
  EXPECT_TRUE(IsWindowVisible(window));
  HWND ok = GetDlgItem(window, IDOK);
  EXPECT_FALSE(IsWindowEnabled(ok));
  // Setting the text makes the edit notify its dialog during this call, so the button and the text
  // member can be checked on the next lines without handling messages.
  SetDlgItemTextA(window, QS_CTL_FIND_TEXT, "needle");
  EXPECT_TRUE(IsWindowEnabled(ok));
  EXPECT_EQ(ItemText(window, IDOK), Language(QS_STR_FIND));
  EXPECT_EQ(find->text, "needle");
  // At most 64 characters.
  EXPECT_EQ(SendDlgItemMessageA(window, QS_CTL_FIND_TEXT, EM_GETLIMITTEXT, 0, 0), 64);

  // Searching hides it when "HideFindDialog" is set, and keeps it otherwise.
  app.settings.hideFindDialog = 0;
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_TRUE(IsWindowVisible(window));
  app.settings.hideFindDialog = 1;
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_FALSE(IsWindowVisible(window));

  // Shown again: the same window. The close box hides it and clears the text.
  EXPECT_EQ(QVDialogFind(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ShellGetFindDialog(), find);
  EXPECT_TRUE(IsWindowVisible(window));
  // Hiding after a search keeps the text for the next time, unlike the close box tested below.
  EXPECT_EQ(ItemText(window, QS_CTL_FIND_TEXT), "needle");
  // The command is sent, but hiding may go through posted messages, so the queue is emptied before
  // the window is checked.
  SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  Pump();
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(QVDialogFind(nullptr, nullptr, nullptr), 0);
  // Closing only hid the window; the same handle comes back, with an empty field and so with a
  // disabled button.
  EXPECT_EQ(ShellGetFindDialog()->m_hWnd, window);
  EXPECT_EQ(ItemText(window, QS_CTL_FIND_TEXT), "");
  EXPECT_FALSE(IsWindowEnabled(ok));
}

// The flags add up from 1 for whole words, 2 for case, 4 for backwards and 8 for the Alt key. The
// cases set at most one at a time, so a swapped pair of bits would be noticed.
TEST_F(Dialogs, FindFlagsComeFromTheBoxesAndTheAltKey) {
  if (!HaveDisplay()) return;
  ASSERT_EQ(QVDialogFind(nullptr, nullptr, nullptr), 0);
  CFindDialog *find = ShellGetFindDialog();
  ASSERT_NE(find, nullptr);
  HWND window = find->m_hWnd;
  // Not a Japanese system: the double-byte option is never sent.
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, QS_CTL_FIND_DOUBLE_BYTE)));
  struct Case {
    int box;
    bool alt;
    QSUns32 flags;
  };
  for (const Case &c : {Case{0, false, 0}, Case{QS_CTL_FIND_BACKWARDS, false, 4}, Case{QS_CTL_FIND_CASE, false, 2},
                        Case{QS_CTL_FIND_WORDS, false, 1}, Case{0, true, 8}}) {
    SCOPED_TRACE(c.box);
    for (int box : {QS_CTL_FIND_BACKWARDS, QS_CTL_FIND_CASE, QS_CTL_FIND_WORDS})
      CheckDlgButton(window, box, box == c.box ? BST_CHECKED : BST_UNCHECKED);
    // Moves the boxes' state into the dialog's members. SearchFlags is called after this because
    // CheckDlgButton alone changes just the controls.
    ASSERT_TRUE(find->UpdateData(true));
    EXPECT_EQ(find->SearchFlags(c.alt), c.flags);
  }
  // This option counts the other way round: the member at 0 adds 256. The last case left all boxes
  // clear, so nothing else is in the result.
  find->doubleByte = 0;
  EXPECT_EQ(find->SearchFlags(false), 256u);
}

/* ---- Security ---- */

const char kPlaceholder[] = "xxxxxxxxxxxxxxxxxxxxx";

// Makes a record as the settings dialog expects it: tagged in its size field and otherwise zero,
// so both changed flags start at 0. The caller frees it with QSMemFree.
QVStdSecurityData *NewData(bool user, bool owner, QSUns32 permissions) {
  auto *d = static_cast<QVStdSecurityData *>(QSMemCallocChecked(1, sizeof(QVStdSecurityData)));
  d->size = QVStdSecurityDataTag;
  d->userPasswordSet = user ? 1 : 0;
  d->ownerPasswordSet = owner ? 1 : 0;
  d->permissions = permissions;
  return d;
}

// One record passes through three runs of the dialog in turn: accepted untouched, accepted with
// changes, and cancelled. Each run's expectations build on the record the one before left.
TEST_F(Dialogs, SettingsShowPlaceholdersAndChangeNothingUntouched) {
  if (!HaveDisplay()) return;
  QVStdSecurityData *d = NewData(true, true, 0xFFFC);
  std::vector<std::string> shown;
  gStep = [&](CFwWnd *dialog, HWND window) {
    // No other dialog is expected. If a password confirmation came up, it would be cancelled and
    // the expected result 1 would not be reached.
    if (TemplateOf(dialog) != QS_DLG_SECURITY_SETTINGS) return Press(window, IDCANCEL);
    shown = {ItemText(window, QS_CTL_SECURITY_OPEN_PASSWORD), ItemText(window, QS_CTL_SECURITY_PERMS_PASSWORD)};
    Press(window, IDOK);
  };
  EXPECT_EQ(QVSecurityDoSettingsDialog(nullptr, d), 1);
  EXPECT_EQ(shown, (std::vector<std::string>{kPlaceholder, kPlaceholder}));
  // The placeholder stands for a password that is set but not known. Left as it is, it must not be
  // taken for newly typed text, or OK would replace the real password with the row of x.
  EXPECT_EQ(d->userPasswordChanged, 0);
  EXPECT_EQ(d->ownerPasswordChanged, 0);
  EXPECT_EQ(d->userPasswordSet, 1);
  EXPECT_EQ(d->permissions, 0xFFFCu);
  EXPECT_TRUE(gAlerts.empty());

  // Clearing the open password removes it without a confirmation; the
  // check boxes clear their bits; a cancelled dialog changes nothing.
  gStep = [&](CFwWnd *dialog, HWND window) {
    if (TemplateOf(dialog) != QS_DLG_SECURITY_SETTINGS) return Press(window, IDCANCEL);
    SetDlgItemTextA(window, QS_CTL_SECURITY_OPEN_PASSWORD, "");
    CheckDlgButton(window, QS_CTL_SECURITY_NO_PRINTING, BST_CHECKED);
    CheckDlgButton(window, QS_CTL_SECURITY_NO_NOTES, BST_CHECKED);
    Press(window, IDOK);
  };
  EXPECT_EQ(QVSecurityDoSettingsDialog(nullptr, d), 1);
  EXPECT_EQ(d->userPasswordChanged, 1);
  EXPECT_EQ(d->userPasswordSet, 0);
  EXPECT_EQ(d->ownerPasswordChanged, 0);
  // The printing box clears 4 and the notes box clears 32, so 0xFFFC becomes 0xFFD8. The other
  // bits stay as they were.
  EXPECT_EQ(d->permissions, 0xFFFCu & ~4u & ~32u);
  gStep = [&](CFwWnd *, HWND window) {
    CheckDlgButton(window, QS_CTL_SECURITY_NO_CHANGING, BST_CHECKED);
    Press(window, IDCANCEL);
  };
  // Cancelled after a box was checked: the result is 0 and the bits are those of the run before,
  // so the dialog writes to the record on OK only.
  EXPECT_EQ(QVSecurityDoSettingsDialog(nullptr, d), 0);
  EXPECT_EQ(d->permissions, 0xFFFCu & ~4u & ~32u);
  QSMemFree(d);
}

// Globals, because the timer callback that uses them captures nothing.
HWND gSettingsWindow = nullptr;
bool gFocusOnField = false;

// The settings dialog asks for a new password again in a second dialog. The same hook serves both,
// so the step tells them apart by template number.
TEST_F(Dialogs, ThreeWrongConfirmationsAlertTwiceThenKeepTheDialogOpen) {
  if (!HaveDisplay()) return;
  QVStdSecurityData *d = NewData(false, false, 0xFFFC);
  int confirmations = 0;
  gFocusOnField = false;
  gStep = [&](CFwWnd *dialog, HWND window) {
    if (TemplateOf(dialog) == QS_DLG_SECURITY_SETTINGS) {
      gSettingsWindow = window;
      SetDlgItemTextA(window, QS_CTL_SECURITY_PERMS_PASSWORD, "owner-secret");
      return Press(window, IDOK);
    }
    // Also catches a wrong confirmation: the permissions password has its own dialog, number 1543.
    EXPECT_EQ(TemplateOf(dialog), 1543u);
    // The confirmation starts empty.
    EXPECT_EQ(ItemText(window, QS_CTL_CONFIRM_PERMS_PASSWORD), "");
    ++confirmations;
    SetDlgItemTextA(window, QS_CTL_CONFIRM_PERMS_PASSWORD, "wrong");
    Press(window, IDOK);
  };
  const std::string notConfirmed = Language(QS_UI_BASE + QV_STR_PASSWORD_NOT_CONFIRMED);
  gOnAlert = [&](const std::string &message) {
    // The first two alerts mean that the confirmation is asked again and need no action. Only the
    // last message returns to the settings dialog, which would then wait for input.
    if (message != notConfirmed) return;
    // Once the settings dialog has taken the focus back, it is cancelled.
    SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
      KillTimer(nullptr, id);
      // Checked from a timer, since the dialog sets the focus only after the alert has returned to
      // it.
      gFocusOnField = GetFocus() == GetDlgItem(gSettingsWindow, 124);
      Press(gSettingsWindow, IDCANCEL);
    });
  };
  // The result is 0 because the test itself cancels the settings dialog at the end; the third
  // refusal alone did not close it.
  EXPECT_EQ(QVSecurityDoSettingsDialog(nullptr, d), 0);
  EXPECT_EQ(confirmations, 3);
  const std::string mismatch = Language(QS_UI_BASE + QV_STR_PASSWORDS_DIFFER);
  // The third wrong entry brings the closing message in place of another mismatch: three entries,
  // three alerts, of which two are alike.
  EXPECT_EQ(gAlerts, (std::vector<std::string>{mismatch, mismatch, notConfirmed}));
  EXPECT_TRUE(gFocusOnField);
  EXPECT_EQ(d->ownerPasswordChanged, 0);

  // Confirmed on the second try: stored, with its changed flag.
  gAlerts.clear();
  gOnAlert = nullptr;
  confirmations = 0;
  gStep = [&](CFwWnd *dialog, HWND window) {
    if (TemplateOf(dialog) == QS_DLG_SECURITY_SETTINGS) {
      SetDlgItemTextA(window, QS_CTL_SECURITY_PERMS_PASSWORD, "owner-secret");
      return Press(window, IDOK);
    }
    // The counter goes up inside the comparison, so the first confirmation is wrong and the second
    // right. That leaves a single mismatch alert.
    SetDlgItemTextA(window, QS_CTL_CONFIRM_PERMS_PASSWORD, ++confirmations == 1 ? "wrong" : "owner-secret");
    Press(window, IDOK);
  };
  EXPECT_EQ(QVSecurityDoSettingsDialog(nullptr, d), 1);
  EXPECT_EQ(confirmations, 2);
  EXPECT_EQ(gAlerts, (std::vector<std::string>{mismatch}));
  EXPECT_EQ(d->ownerPasswordChanged, 1);
  EXPECT_EQ(d->ownerPasswordSet, 1);
  EXPECT_STREQ(d->ownerPassword, "owner-secret");
  EXPECT_EQ(d->userPasswordChanged, 0);
  QSMemFree(d);
}

// The same dialog asks for the open password, kind 1, and the permissions password, kind 2. The
// prompt carries the file name in front for the first kind only; without a document the name
// between the quotes is empty.
TEST_F(Dialogs, PasswordPromptsNameTheFileAndAnswerOneOrZero) {
  if (!HaveDisplay()) return;
  std::string prompt;
  gStep = [&](CFwWnd *, HWND window) {
    prompt = ItemText(window, QS_CTL_PASSWORD_PROMPT);
    EXPECT_EQ(ItemText(window, QS_CTL_PASSWORD_EDIT), "");
    SetDlgItemTextA(window, QS_CTL_PASSWORD_EDIT, "open-sesame");
    Press(window, IDOK);
  };
  char password[256];
  // Filled with a visible character first, so the string comparison also proves that a terminating
  // zero was written.
  std::memset(password, '?', sizeof password);
  EXPECT_EQ(QVSecurityGetPassword(nullptr, 1, password, sizeof password), 1);
  EXPECT_STREQ(password, "open-sesame");
  EXPECT_EQ(prompt, "\"\" " + Language(QS_STR_PASSWORD_PROMPT));
  EXPECT_EQ(QVSecurityGetPassword(nullptr, 2, password, sizeof password), 1);
  EXPECT_EQ(prompt, Language(QS_STR_PERMISSIONS_PROMPT));
  // The buffer's size holds.
  char small[5];
  // Five bytes hold four characters and the terminator, so "open-sesame" is cut to "open" and the
  // call still counts as answered.
  EXPECT_EQ(QVSecurityGetPassword(nullptr, 2, small, sizeof small), 1);
  EXPECT_STREQ(small, "open");
  gStep = [&](CFwWnd *, HWND window) {
    SetDlgItemTextA(window, QS_CTL_PASSWORD_EDIT, "typed");
    Press(window, IDCANCEL);
  };
  EXPECT_EQ(QVSecurityGetPassword(nullptr, 1, password, sizeof password), 0);
  // A cancelled prompt empties the buffer. The password from the earlier call must not remain
  // there for a caller that overlooks the result.
  EXPECT_STREQ(password, "");
  // Neither kind is a bad parameter.
  auto ask = gShellSecurityDialogProcs.AskPassword;
  // Called through the table, so the shell's own check of the kind is tested. QSTry turns the
  // raised error into a value that can be compared.
  EXPECT_EQ(QSTry([&] { ask(nullptr, 0, password, sizeof password); }), (QSErrorCode)0x40000003);
}

// These three give the handler table the functions it needs. The test lists and chooses handlers
// by name and does not look at what the functions do.
PDPerms QSCALL AnyAuthorize(PDDoc, void *, PDPerms) { return 0; }
void *QSCALL AnyNewData(PDDoc, LymObj) { return nullptr; }
void QSCALL AnyFree(PDDoc, void *) {}

// A handler is known by the atom of its internal name, while the list shows its title. -1 stands
// for no security.
TEST_F(Dialogs, ChangingTheMethodBetweenHandlersAsksFirst) {
  if (!HaveDisplay()) return;
  PDStartup();
  PDCryptHandlerProcs procs{};
  procs.size = sizeof procs;
  procs.authorize = AnyAuthorize;
  procs.newSecurityData = AnyNewData;
  procs.freeSecurityData = AnyFree;
  PDRegisterCryptHandler(&procs, "Standard", "Standard Security");
  PDRegisterCryptHandler(&procs, "Other", "Other Method");
  const QSInt16 standard = static_cast<QSInt16>(QSAtomFromString("Standard"));
  const QSInt16 other = static_cast<QSInt16>(QSAtomFromString("Other"));
  const std::string none = Language(QS_STR_NO_SECURITY), question = Language(QS_STR_SECURITY_CHANGE);
  struct Case {
    QSInt16 start;
    std::string pick;
    bool asked;
    QSInt16 result;
  };
  // The question belongs to leaving a handler. Going from none to "Other Method" is not asked
  // about, nor is keeping the standard one; going from standard to another method or to none is.
  for (const Case &c : {Case{-1, "Other Method", false, other}, Case{standard, "Other Method", true, other},
                        Case{standard, none, true, -1}, Case{standard, "Standard Security", false, standard}}) {
    SCOPED_TRACE(c.pick);
    gAlerts.clear();
    std::vector<std::string> offered;
    std::string shown;
    gStep = [&](CFwWnd *, HWND window) {
      HWND combo = GetDlgItem(window, QS_CTL_SECURITY_METHOD);
      for (LRESULT i = 0, n = SendMessageA(combo, CB_GETCOUNT, 0, 0); i < n; i++) {
        char text[128] = "";
        SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        offered.push_back(text);
      }
      shown = ItemText(window, QS_CTL_SECURITY_METHOD);
      // Selecting by message does not notify the dialog, so the choice has to be picked up when OK
      // is handled.
      SendMessageA(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(c.pick.c_str()));
      Press(window, IDOK);
    };
    QSInt16 handler = c.start;
    EXPECT_EQ(gShellSecurityDialogProcs.ChooseSecurity(&handler), 1);
    // "None" comes first and the handlers follow in the order in which they were registered.
    EXPECT_EQ(offered, (std::vector<std::string>{none, "Standard Security", "Other Method"}));
    EXPECT_EQ(shown, c.start == -1 ? none : "Standard Security");
    // RecordAlert answers 1 to the question, which lets the change go through; the result column
    // of the asked cases depends on that.
    EXPECT_EQ(gAlerts, c.asked ? std::vector<std::string>{question} : std::vector<std::string>{});
    EXPECT_EQ(handler, c.result);
  }
  gStep = [&](CFwWnd *, HWND window) { Press(window, IDCANCEL); };
  QSInt16 handler = standard;
  EXPECT_EQ(gShellSecurityDialogProcs.ChooseSecurity(&handler), 0);
  EXPECT_EQ(handler, standard);
  PDShutdown();
}

/* ---- Preferences ---- */

HWND gPrefsWindow = nullptr;
// The control that had the focus after a refusal. Loops set it to 0 first, so a case without a
// refusal leaves 0.
int gFocusId = 0;

// Run by a timer a few milliseconds after an alert, when the dialog has dealt with the refusal and
// moved the focus. It notes the control and then cancels the dialog, so a refused case ends with
// result 1.
void CALLBACK NoteFocusAndCancel(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  // The edit of a combo box stands for the combo box.
  HWND focus = GetFocus();
  // If the focused window's parent is not the dialog, it is taken for the inner edit of a combo
  // box and the number is read one level up.
  if (focus && GetParent(focus) != gPrefsWindow) focus = GetParent(focus);
  gFocusId = GetDlgCtrlID(focus);
  Press(gPrefsWindow, IDCANCEL);
}

// Each case fills the three number fields and presses OK. A valid set gives 0 and is written to
// the request; an invalid one gives one alert with its range and, by way of NoteFocusAndCancel,
// result 1.
TEST_F(Dialogs, GeneralPreferencesCheckTheirRangesAndKeepTheScaleOfAFitZoom) {
  if (!HaveDisplay()) return;
  // Every refusal leaves the dialog open with the focus on the field; the
  // test then cancels it.
  gOnAlert = [](const std::string &) { SetTimer(nullptr, 0, 10, NoteFocusAndCancel); };
  const std::string greekRange = Language(QS_STR_GREEK_RANGE) + "Enter a value from 1 to 99.";
  const std::string zoomRange = Language(QS_STR_ZOOM_RANGE) + "Enter a value from 12 to 800.";
  const std::string maxRange = Language(QS_STR_ARTICLE_ZOOM_RANGE) + "Enter a value from 12 to 800.";
  struct Case {
    bool greek;
    const char *threshold, *zoom, *maxZoom;
    QSInt16 result;
    std::string alert;
    int focus;
  };
  // With greek text off a threshold of 0 is taken but 100 is still refused; with it on 0 is
  // refused too. The zoom limits are tried from both sides: 11 and 801 fail, 12 and 800 pass. A
  // focus of -1 means it is not checked.
  const Case cases[] = {
      // (The threshold field is disabled while greek text is off: it cannot
      // take the focus then.)
      {false, "0", "100", "100", 0, "", 0},          {false, "100", "100", "100", 1, greekRange, -1},
      {true, "0", "100", "100", 1, greekRange, 221}, {true, "99", "12", "800", 0, "", 0},
      {false, "5", "800", "12", 0, "", 0},           {false, "5", "11", "100", 1, zoomRange, 217},
      {false, "5", "801", "100", 1, zoomRange, 217}, {false, "5", "fit width", "100", 0, "", 0},
      {false, "5", "100", "11", 1, maxRange, 133},   {false, "5", "100", "801", 1, maxRange, 133},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.threshold) + " " + c.zoom + " " + c.maxZoom);
    gAlerts.clear();
    gFocusId = 0;
    gStep = [&](CFwWnd *, HWND window) {
      gPrefsWindow = window;
      CheckDlgButton(window, QS_CTL_PREFS_GREEK, c.greek ? BST_CHECKED : BST_UNCHECKED);
      // The mark alone does not reach the dialog. This click makes it enable or disable the
      // threshold field to match.
      SendMessageA(window, WM_COMMAND, MAKEWPARAM(220, BN_CLICKED), 0);
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(window, QS_CTL_PREFS_GREEK_THRESHOLD)) != 0, c.greek);
      SetDlgItemTextA(window, QS_CTL_PREFS_GREEK_THRESHOLD, c.threshold);
      SetDlgItemTextA(window, QS_CTL_PREFS_DEFAULT_ZOOM, c.zoom);
      SetDlgItemTextA(window, QS_CTL_PREFS_MAX_ZOOM, c.maxZoom);
      Press(window, IDOK);
    };
    QVGeneralPrefsRequest r{};
    // Scales are fixed-point numbers with sixteen fraction bits: 0x10000 is 100 percent.
    r.defaultZoomScale = 0x18000;  // 150 percent
    r.defaultZoomType = 0;
    r.maxThreadZoom = 0x10000;
    ASSERT_EQ(QVDialogGeneralPrefs(&r), c.result);
    EXPECT_EQ(gAlerts, c.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.alert});
    if (c.focus >= 0) {
      EXPECT_EQ(gFocusId, c.focus);
    }
    // After a refusal the dialog was cancelled, so there are no accepted values to compare.
    if (c.result != 0) continue;
    EXPECT_EQ(r.greekText, c.greek ? 1 : 0);
    EXPECT_EQ(r.greekThreshold, std::atoi(c.threshold));
    // The percent value is shifted before it is divided, and the fraction is cut off: 800 becomes
    // 0x80000, which is 8.0, and 12 becomes 7864.
    EXPECT_EQ(r.maxThreadZoom, (std::atoi(c.maxZoom) << 16) / 100);
    if (std::strcmp(c.zoom, "fit width") == 0) {
      // Fit width is stored as type 2, and the scale keeps the 150 percent it had on entry, ready
      // for a later return to a plain zoom.
      EXPECT_EQ(r.defaultZoomType, 2);
      EXPECT_EQ(r.defaultZoomScale, 0x18000);  // not the raw 100
    } else {
      EXPECT_EQ(r.defaultZoomType, 0);
      EXPECT_EQ(r.defaultZoomScale, (std::atoi(c.zoom) << 16) / 100);
    }
  }

  // Fit height is not offered: it shows in percent. Fit page shows its name.
  struct Shown {
    QSInt32 type;
    std::string text;
  };
  // Type 3 has no name in this list, so the scale is shown as "150" in its place. As the dialog is
  // cancelled, the type stays 3 and is not lost through having been shown that way.
  for (const Shown &s : {Shown{3, "150"}, Shown{1, Language(QS_UI_BASE + QV_STR_FIT_PAGE)}, Shown{0, "150"}}) {
    std::string text;
    gStep = [&](CFwWnd *, HWND window) {
      text = ItemText(window, QS_CTL_PREFS_DEFAULT_ZOOM);
      Press(window, IDCANCEL);
    };
    QVGeneralPrefsRequest r{};
    r.defaultZoomScale = 0x18000;
    r.defaultZoomType = s.type;
    r.maxThreadZoom = 0x10000;
    EXPECT_EQ(QVDialogGeneralPrefs(&r), 1);
    EXPECT_EQ(text, s.text);
    EXPECT_EQ(r.defaultZoomType, s.type);
  }
}

// Two dialogs tested in the same way: limits are tried on either side, and after a refusal the
// request must still hold what it held on entry.
TEST_F(Dialogs, NoteAndFullScreenPreferencesRefuseWhatTheFieldsCannotHold) {
  if (!HaveDisplay()) return;
  gOnAlert = [](const std::string &) { SetTimer(nullptr, 0, 10, NoteFocusAndCancel); };
  // Note labels: 31 characters fit, 32 are refused; sizes 8 to 24.
  struct NoteCase {
    std::string label;
    const char *size;
    QSInt16 result;
  };
  // 31 and 32 characters straddle the label's limit, and 7, 8 and 24 try the ends of the size
  // range. A refusal gives one alert.
  for (const NoteCase &c : {NoteCase{std::string(31, 'n'), "24", 0}, NoteCase{std::string(32, 'n'), "12", 1},
                            NoteCase{"Note", "7", 1}, NoteCase{"Note", "8", 0}}) {
    SCOPED_TRACE(c.label + " " + c.size);
    gAlerts.clear();
    std::vector<std::string> fonts;
    gStep = [&](CFwWnd *, HWND window) {
      gPrefsWindow = window;
      HWND list = GetDlgItem(window, QS_CTL_NOTE_FONT);
      for (LRESULT i = 0, n = SendMessageA(list, CB_GETCOUNT, 0, 0); i < n; i++) {
        char face[LF_FACESIZE + 1] = "";
        SendMessageA(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(face));
        fonts.push_back(face);
      }
      // The label edit takes no more than 31 characters as typed; a longer
      // text set from outside is refused by the transfer.
      SendDlgItemMessageA(window, QS_CTL_NOTE_LABEL, EM_LIMITTEXT, 0, 0);
      SetDlgItemTextA(window, QS_CTL_NOTE_LABEL, c.label.c_str());
      SetDlgItemTextA(window, QS_CTL_NOTE_SIZE, c.size);
      // Choosing a named colour sets it.
      HWND colours = GetDlgItem(window, QS_CTL_NOTE_COLOUR);
      // Setting the selection by message does not notify the dialog, so the next line sends the
      // notification by hand. Without it the chosen colour would not be taken.
      SendMessageA(colours, CB_SETCURSEL, 4, 0);  // the fifth: red
      SendMessageA(window, WM_COMMAND, MAKEWPARAM(266, CBN_SELCHANGE), reinterpret_cast<LPARAM>(colours));
      Press(window, IDOK);
    };
    QVNotePrefsRequest r{};
    r.color.space = QVColorRGB;
    r.pointSize = 12;
    ASSERT_EQ(QVDialogNotePrefs(&r), c.result);
    EXPECT_EQ(gAlerts.size(), c.result == 0 ? 0u : 1u);
    EXPECT_FALSE(fonts.empty());
    // Names beginning with '@' are the fonts' variants for vertical writing; the list must leave
    // them out.
    for (const std::string &face : fonts) EXPECT_NE(face[0], '@') << face;
    if (c.result == 0) {
      EXPECT_EQ(std::string(r.label), c.label);
      EXPECT_EQ(r.pointSize, std::atoi(c.size));
      // Red is full strength, 0x10000, in the first component and nothing in the second.
      EXPECT_EQ(r.color.value[0], 0x10000);
      EXPECT_EQ(r.color.value[1], 0);
    } else {
      EXPECT_EQ(r.color.value[0], 0);  // cancelled: the colour stays
    }
  }

  // Slide times outside 1 to 60 are refused even with the timer off.
  struct ScreenCase {
    const char *seconds;
    QSInt16 result;
  };
  // The timer box is not touched and useTimer stays 0, so the refusals of 0 and 61 show that the
  // number is checked whether or not it is in use.
  for (const ScreenCase &c : {ScreenCase{"0", 1}, ScreenCase{"61", 1}, ScreenCase{"1", 0}, ScreenCase{"60", 0}}) {
    SCOPED_TRACE(c.seconds);
    gAlerts.clear();
    std::string colour, cursor;
    gStep = [&](CFwWnd *, HWND window) {
      gPrefsWindow = window;
      colour = ItemText(window, QS_CTL_FULL_BACKGROUND);
      cursor = ItemText(window, QS_CTL_FULL_CURSOR);
      SetDlgItemTextA(window, QS_CTL_FULL_TIMER, c.seconds);
      // Changes the cursor choice in refused cases too. On OK it becomes 2; after a refusal and
      // cancel the request still has 1.
      SetDlgItemTextA(window, QS_CTL_FULL_CURSOR, Language(QS_UI_BASE + QV_STR_ALWAYS_HIDDEN).c_str());
      Press(window, IDOK);
    };
    QVFullScreenPrefsRequest r{};
    r.background.space = QVColorRGB;
    // Three components at full strength are white, and the dialog must recognise this as the named
    // colour.
    r.background.value[0] = r.background.value[1] = r.background.value[2] = 0x10000;
    r.timerSeconds = 5;
    r.cursor = 1;
    ASSERT_EQ(QVDialogFullScreenPrefs(&r), c.result);
    EXPECT_EQ(colour, Language(QS_UI_BASE + QV_STR_WHITE));
    EXPECT_EQ(cursor, Language(QS_UI_BASE + QV_STR_HIDDEN_AFTER_DELAY));
    EXPECT_EQ(r.timerSeconds, c.result == 0 ? std::atoi(c.seconds) : 5);
    EXPECT_EQ(r.cursor, c.result == 0 ? 2 : 1);
    EXPECT_EQ(r.useTimer, 0);
  }
}

/* ---- Page commands ---- */

// Runs a dialog whose step fills it and presses OK; a refusal records the
// alert and the focus, then cancels it.
struct PageRun {
  std::vector<std::string> alerts;
  int focus = 0;
};

// The fields count pages from 1 and the request counts from 0. Accepting "2" to "6" therefore
// stores 1 and 5, while a refused case keeps the 2 it began with.
TEST_F(Dialogs, DeletePagesChecksTheRangeAndRefusesEveryPage) {
  if (!HaveDisplay()) return;
  gOnAlert = [](const std::string &) { SetTimer(nullptr, 0, 10, NoteFocusAndCancel); };
  struct Case {
    const char *from, *to;
    QSInt16 result;
    UINT message;
    int focus;
  };
  // The document has six pages. "1" to "6" would leave none and is refused at the end field, 16. A
  // start of 0 or 7 and a start after the end are refused at field 15, an end of 9 at field 16,
  // each with its own message.
  const Case cases[] = {{"1", "6", 1, QS_STR_KEEP_ONE_PAGE, 16},
                        {"0", "2", 1, 65, 15},
                        {"7", "7", 1, 65, 15},
                        {"2", "9", 1, 66, 16},
                        {"3", "2", 1, 64, 15},
                        {"2", "6", 0, 0, 0},
                        {"1", "5", 0, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.from) + ".." + c.to);
    gAlerts.clear();
    gFocusId = 0;
    std::string count;
    gStep = [&](CFwWnd *, HWND window) {
      gPrefsWindow = window;
      count = ItemText(window, QS_CTL_DELETE_COUNT);
      SetDlgItemTextA(window, QS_CTL_DELETE_FROM, c.from);
      SetDlgItemTextA(window, QS_CTL_DELETE_TO, c.to);
      Press(window, IDOK);
    };
    QVDeletePagesRequest r{2, 2, 6};
    ASSERT_EQ(QVDialogDeletePages(nullptr, &r), c.result);
    EXPECT_EQ(count, "6");
    if (c.result) {
      EXPECT_EQ(gAlerts, std::vector<std::string>{Language(c.message)});
      EXPECT_EQ(gFocusId, c.focus);
      EXPECT_EQ(r.firstPage, 2);
    } else {
      EXPECT_TRUE(gAlerts.empty());
      EXPECT_EQ(r.firstPage, std::atoi(c.from) - 1);
      EXPECT_EQ(r.lastPage, std::atoi(c.to) - 1);
    }
  }
}

// Taking out all pages is fine as long as they stay in the document. Only together with deletion
// would it leave a document without pages, so 1 to 4 of 4 is refused with the box on and accepted
// with it off.
TEST_F(Dialogs, ExtractRefusesEveryPageOnlyWhenDeletingAfterAndOnePageCannotDelete) {
  if (!HaveDisplay()) return;
  struct Case {
    QSInt32 count;
    const char *from, *to;
    bool deleteAfter;
    QSInt16 result;
  };
  const Case cases[] = {
      {4, "1", "4", true, 1}, {4, "1", "4", false, 0}, {4, "2", "4", true, 0}, {1, "1", "1", false, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    gAlerts.clear();
    bool boxEnabled = false;
    // The refusal leaves the dialog open: it is then cancelled.
    gOnAlert = [](const std::string &) { SetTimer(nullptr, 0, 10, NoteFocusAndCancel); };
    gStep = [&](CFwWnd *, HWND window) {
      gPrefsWindow = window;
      // Read before the fields are filled, so it shows the state the dialog came up in: with a
      // single page the box is disabled from the start, since deleting that page could not be
      // allowed.
      boxEnabled = IsWindowEnabled(GetDlgItem(window, QS_CTL_EXTRACT_DELETE)) != 0;
      SetDlgItemTextA(window, QS_CTL_EXTRACT_FROM, c.from);
      SetDlgItemTextA(window, QS_CTL_EXTRACT_TO, c.to);
      CheckDlgButton(window, QS_CTL_EXTRACT_DELETE, c.deleteAfter ? BST_CHECKED : BST_UNCHECKED);
      Press(window, IDOK);
    };
    QVExtractPagesRequest r{c.count, 0, 0, 0};
    ASSERT_EQ(QVDialogExtractPages(nullptr, &r), c.result);
    EXPECT_EQ(boxEnabled, c.count != 1);
    EXPECT_EQ(gAlerts,
              c.result ? std::vector<std::string>{Language(QS_STR_KEEP_ONE_PAGE)} : std::vector<std::string>{});
    if (!c.result) {
      EXPECT_EQ(r.firstPage, std::atoi(c.from) - 1);
      EXPECT_EQ(r.lastPage, std::atoi(c.to) - 1);
      EXPECT_EQ(r.deleteAfter, c.deleteAfter ? 1 : 0);
    }
  }
}

// Choosing all pages makes the two page fields irrelevant: they are disabled, and neither "junk"
// nor 99 in an eight-page document leads to a refusal.
TEST_F(Dialogs, RotateAllPagesIgnoresTheFieldsAndIsRememberedForRotateOnly) {
  if (!HaveDisplay()) return;
  bool allShown = false, pagesEnabled = true;
  gStep = [&](CFwWnd *, HWND window) {
    allShown = IsDlgButtonChecked(window, QS_CTL_PAGES_ALL) == BST_CHECKED;
    Pick(window, {QS_CTL_PAGES_ALL, QS_CTL_PAGES_RANGE}, QS_CTL_PAGES_ALL);
    // Tells the dialog of the new choice, which Pick does not; the dialog then disables the page
    // fields.
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(24, BN_CLICKED), 0);
    pagesEnabled = IsWindowEnabled(GetDlgItem(window, QS_CTL_PAGES_FROM)) != 0;
    SetDlgItemTextA(window, QS_CTL_PAGES_FROM, "junk");
    SetDlgItemTextA(window, QS_CTL_PAGES_TO, "99");
    Pick(window, {QS_CTL_ROTATE_CLOCKWISE, QS_CTL_ROTATE_COUNTERCLOCKWISE}, QS_CTL_ROTATE_COUNTERCLOCKWISE);
    Press(window, IDOK);
  };
  QVRotatePagesRequest r{0, 1, 1, 8};
  ASSERT_EQ(QVDialogRotatePages(nullptr, &r), 0);
  EXPECT_FALSE(allShown);
  EXPECT_FALSE(pagesEnabled);
  EXPECT_EQ(r.firstPage, 0);
  // The range comes from the page count and not from the fields: eight pages give 0 to 7.
  EXPECT_EQ(r.lastPage, 7);
  EXPECT_EQ(r.direction, 1);
  // The next rotate opens on all pages; crop keeps its own choice.
  gStep = [&](CFwWnd *, HWND window) {
    allShown = IsDlgButtonChecked(window, QS_CTL_PAGES_ALL) == BST_CHECKED;
    Press(window, IDCANCEL);
  };
  EXPECT_EQ(QVDialogRotatePages(nullptr, &r), 1);
  EXPECT_TRUE(allShown);
  QVCropPagesRequest crop{0, 0, 8};
  EXPECT_EQ(QVDialogCropPages(nullptr, &crop), 1);
  // allShown was true after the rotate dialog, so false here shows both that the crop dialog came
  // up and that it did not take over rotate's choice.
  EXPECT_FALSE(allShown);
}

// The end of the target range is worked out, not typed. Three source pages put in from page 3
// would end at page 5 of 4; the dialog shows the end as 4 and refuses on OK.
TEST_F(Dialogs, ReplaceShowsTheShortenedEndAndRefusesItWithItsMessage) {
  if (!HaveDisplay()) return;
  std::vector<std::string> ends;
  int step = 0;
  HWND dialog = nullptr;
  // The refusal keeps the dialog open: the target start is moved so that
  // the range fits, and OK is pressed again.
  gOnAlert = [&](const std::string &) {
    // The shown end is noted before and after the start is moved. Both times it is 4: first cut
    // off at the last page, then as the true end of 2 to 4.
    ends.push_back(ItemText(dialog, QS_CTL_REPLACE_TARGET_TO));
    SetDlgItemTextA(dialog, QS_CTL_REPLACE_TARGET_FROM, "2");
    ends.push_back(ItemText(dialog, QS_CTL_REPLACE_TARGET_TO));
    // Posted, so it is handled after the alert has returned and the refused OK is finished. The
    // second try then succeeds.
    Press(dialog, IDOK);
  };
  gStep = [&](CFwWnd *, HWND window) {
    dialog = window;
    step++;
    EXPECT_EQ(ItemText(window, QS_CTL_REPLACE_SOURCE), Language(QS_STR_WITH_PAGES_FROM) + " \"source.pdf\"");
    EXPECT_EQ(ItemText(window, QS_CTL_REPLACE_TARGET), Language(QS_STR_REPLACE_PAGES_OF) + " \"target.pdf\"");
    EXPECT_EQ(ItemText(window, QS_CTL_REPLACE_SOURCE_COUNT), "5");
    SetDlgItemTextA(window, QS_CTL_REPLACE_SOURCE_FROM, "1");
    SetDlgItemTextA(window, QS_CTL_REPLACE_SOURCE_TO, "3");
    SetDlgItemTextA(window, QS_CTL_REPLACE_TARGET_FROM, "3");
    Press(window, IDOK);
  };
  QVReplacePagesRequest r{};
  r.sourceCount = 5;
  r.targetCount = 4;
  std::strcpy(r.sourceName, "source.pdf");
  std::strcpy(r.targetName, "target.pdf");
  ASSERT_EQ(QVDialogReplacePages(nullptr, &r), 0);
  // One step for two presses of OK: the refusal kept the dialog open and did not bring up a new
  // one.
  EXPECT_EQ(step, 1);
  EXPECT_EQ(gAlerts, std::vector<std::string>{Language(QS_STR_REPLACE_PAST_END)});
  const std::string of = "  " + Language(QS_STR_OF) + "  4";
  EXPECT_EQ(ends, (std::vector<std::string>{"4" + of, "4" + of}));
  // Stored from 0: source pages 1 to 3 become 0 to 2, and target pages 2 to 4 become 1 to 3.
  EXPECT_EQ(r.sourceFirst, 0);
  EXPECT_EQ(r.sourceLast, 2);
  EXPECT_EQ(r.targetFirst, 1);
  EXPECT_EQ(r.targetLast, 3);
}

// Four parts: reading and writing margins as text, the dialog's check on OK, the speed of the spin
// buttons, and the step size in another unit.
TEST_F(Dialogs, CropMarginsParseZerosAndSpinFasterOnLongPresses) {
  if (!HaveDisplay()) return;
  struct Parse {
    const char *text, *separator;
    bool valid;
    double value;
  };
  // A zero must count as a number in all its forms, so the parser cannot use a result of 0 as its
  // sign of failure. Text left over after the number, as in "0x" or "0.0.0", makes it invalid.
  const Parse parses[] = {{"0", ".", true, 0},        {"0.00", ".", true, 0},   {" -0", ".", true, 0},
                          {"0,00", ",", true, 0},     {"1,5", ",", true, 1.5},  {"abc", ".", false, 0},
                          {"", ".", false, 0},        {"0.0.0", ".", false, 0}, {"0x", ".", false, 0},
                          {"12.25", ".", true, 12.25}};
  for (const Parse &p : parses) {
    double v = -1;
    EXPECT_EQ(ShellParseMargin(p.text, p.separator, &v), p.valid) << p.text;
    if (p.valid) {
      EXPECT_DOUBLE_EQ(v, p.value) << p.text;
    }
  }
  // The unit decides the number of decimals: none for unit 0, two for unit 1 and one for unit 2.
  // The separator is put in as given.
  EXPECT_EQ(ShellFormatMargin(2.5, 2, ","), "2,5");
  EXPECT_EQ(ShellFormatMargin(1, 1, "."), "1.00");
  EXPECT_EQ(ShellFormatMargin(36, 0, ","), "36");

  // In the dialog: a zero is taken, letters are refused by the transfer.
  QVAppSetPreference(qvpPageUnits, 0);
  for (const Parse &p : {Parse{"0", ".", true, 0}, Parse{"0.00", ".", true, 0}, Parse{"ab", ".", false, 0}}) {
    SCOPED_TRACE(p.text);
    gAlerts.clear();
    gOnAlert = [](const std::string &) { SetTimer(nullptr, 0, 10, NoteFocusAndCancel); };
    gStep = [&](CFwWnd *, HWND window) {
      gPrefsWindow = window;
      // All four margins get a valid number first, so that the text under test, put into the right
      // margin afterwards, is the one possible cause of a refusal.
      for (int id : {QS_CTL_CROP_LEFT, QS_CTL_CROP_RIGHT, QS_CTL_CROP_TOP, QS_CTL_CROP_BOTTOM})
        SetDlgItemTextA(window, id, "0");
      SetDlgItemTextA(window, QS_CTL_CROP_RIGHT, p.text);
      Pick(window, {QS_CTL_PAGES_ALL, QS_CTL_PAGES_RANGE}, QS_CTL_PAGES_RANGE);
      SetDlgItemTextA(window, QS_CTL_PAGES_FROM, "1");
      SetDlgItemTextA(window, QS_CTL_PAGES_TO, "2");
      Press(window, IDOK);
    };
    QVCropPagesRequest r{0, 0, 3};
    ASSERT_EQ(QVDialogCropPages(nullptr, &r), p.valid ? 0 : 1);
    EXPECT_EQ(gAlerts.size(), p.valid ? 0u : 1u);
    if (p.valid) {
      EXPECT_EQ(r.lastPage, 1);
    } else {
      // The focus goes to the field with the bad text, number 30 for the right margin.
      EXPECT_EQ(gFocusId, 30);
    }
  }

  // Spinning: 12 single steps, 13 double ones, then six-fold; the end of a
  // press starts again; the left and top spins run the other way.
  struct Spin {
    int spin, field, code, times;
    const char *expect;
  };
  // The first three rows are one long press: 12 steps of 1 give 12, 13 steps of 2 give 38, and 2
  // steps of 6 give 50. After the end of the press a step down takes just 1, leaving 49. On the
  // left margin "up" at 0 stays at 0, and three times "down" gives 3.
  const Spin spins[] = {{QS_CTL_CROP_BOTTOM_SPIN, QS_CTL_CROP_BOTTOM, SB_LINEUP, 12, "12"},
                        {QS_CTL_CROP_BOTTOM_SPIN, QS_CTL_CROP_BOTTOM, SB_LINEUP, 13, "38"},
                        {QS_CTL_CROP_BOTTOM_SPIN, QS_CTL_CROP_BOTTOM, SB_LINEUP, 2, "50"},
                        {QS_CTL_CROP_BOTTOM_SPIN, QS_CTL_CROP_BOTTOM, SB_ENDSCROLL, 1, "50"},
                        {QS_CTL_CROP_BOTTOM_SPIN, QS_CTL_CROP_BOTTOM, SB_LINEDOWN, 1, "49"},
                        {QS_CTL_CROP_LEFT_SPIN, QS_CTL_CROP_LEFT, SB_LINEUP, 1, "0"},
                        {QS_CTL_CROP_LEFT_SPIN, QS_CTL_CROP_LEFT, SB_LINEDOWN, 3, "3"},
                        {QS_CTL_CROP_RIGHT_SPIN, QS_CTL_CROP_RIGHT, SB_PAGEUP, 1, "1"},
                        {QS_CTL_CROP_TOP_SPIN, QS_CTL_CROP_TOP, SB_BOTTOM, 1, "1"}};
  std::vector<std::string> seen;
  std::string heading;
  gStep = [&](CFwWnd *, HWND window) {
    heading = ItemText(window, QS_CTL_CROP_HEADING);
    for (int id : {QS_CTL_CROP_LEFT, QS_CTL_CROP_RIGHT, QS_CTL_CROP_TOP, QS_CTL_CROP_BOTTOM})
      SetDlgItemTextA(window, id, "0");
    for (const Spin &s : spins) {
      for (int i = 0; i < s.times; i++)
        SendMessageA(window, WM_VSCROLL, MAKEWPARAM(s.code, 0), reinterpret_cast<LPARAM>(GetDlgItem(window, s.spin)));
      // Ends the press after the rows that stand alone. The first three rows get no end here,
      // because the count of steps has to run on from one to the next.
      if (s.code == SB_LINEDOWN || s.code == SB_BOTTOM || s.spin != 245)
        SendMessageA(window, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, s.spin)));
      seen.push_back(ItemText(window, s.field));
    }
    Press(window, IDCANCEL);
  };
  QVCropPagesRequest r{0, 0, 3};
  EXPECT_EQ(QVDialogCropPages(nullptr, &r), 1);
  std::vector<std::string> expected;
  for (const Spin &s : spins) expected.push_back(s.expect);
  EXPECT_EQ(seen, expected);
  std::string units = Language(QS_STR_MARGINS_IN);
  // The heading has a placeholder for the unit. The expected text is made by putting in the name
  // that belongs to unit 0.
  units.replace(units.find("%s"), 2, Language(QS_UI_BASE + QV_STR_UNIT_NAMES));  // points
  EXPECT_EQ(heading, units);

  // Inches step by hundredths.
  QVAppSetPreference(qvpPageUnits, 1);
  std::string inches;
  gStep = [&](CFwWnd *, HWND window) {
    // Ending a press first sets the count of steps back, so the one step that follows is a single
    // one: 1.00 becomes 1.01.
    SetDlgItemTextA(window, QS_CTL_CROP_BOTTOM, "1.00");
    SendMessageA(window, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, QS_CTL_CROP_BOTTOM_SPIN)));
    SendMessageA(window, WM_VSCROLL, MAKEWPARAM(SB_LINEUP, 0),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, QS_CTL_CROP_BOTTOM_SPIN)));
    inches = ItemText(window, QS_CTL_CROP_BOTTOM);
    Press(window, IDCANCEL);
  };
  EXPECT_EQ(QVDialogCropPages(nullptr, &r), 1);
  EXPECT_EQ(inches, "1.01");
}

// Three dialogs with the same rule: a number out of range brings the range message, keeps the
// dialog open and leaves the request alone.
TEST_F(Dialogs, GoToZoomAndInsertRefuseOutOfRangeWithTheRangeMessage) {
  if (!HaveDisplay()) return;
  gOnAlert = [](const std::string &) { SetTimer(nullptr, 0, 10, NoteFocusAndCancel); };
  const std::string pages = Language(QS_STR_PAGE_RANGE) + "Enter a value from 1 to 5.";
  const std::string zooms = Language(QS_STR_MAGNIFICATION_RANGE) + "Enter a value from 12 to 800.";
  for (const char *page : {"0", "6", "3"}) {
    SCOPED_TRACE(page);
    gAlerts.clear();
    gFocusId = 0;
    gStep = [&](CFwWnd *, HWND window) {
      gPrefsWindow = window;
      // The request holds page 1 counted from 0, so the field shows 2. In the same way "3" is
      // stored as 2.
      EXPECT_EQ(ItemText(window, QS_CTL_GO_TO_PAGE), "2");
      SetDlgItemTextA(window, QS_CTL_GO_TO_PAGE, page);
      Press(window, IDOK);
    };
    QVGoToPageRequest r{1, 5};
    const bool ok = std::strcmp(page, "3") == 0;
    ASSERT_EQ(QVDialogGoToPage(nullptr, &r), ok ? 0 : 1);
    EXPECT_EQ(r.pageNum, ok ? 2 : 1);
    if (!ok) {
      EXPECT_EQ(gAlerts, std::vector<std::string>{pages});
      EXPECT_EQ(gFocusId, 222);
    }
  }
  // A fit-height view shows its name, which is refused unless changed.
  struct Zoom {
    QSInt32 type;
    const char *typed;
    QSInt16 result;
    QSInt32 outType;
    QSFixed outScale;
  };
  const std::string fitPage = Language(QS_UI_BASE + QV_STR_FIT_PAGE);
  // Fit height, type 3, is shown by name but cannot be accepted: pressing OK on it, or typing 5,
  // is refused and type and scale stay. "150" gives type 0 with 0x18000, and the fit page name
  // gives type 1 with scale 0x10000.
  const Zoom zooms_[] = {{3, nullptr, 1, 3, 0x8000},
                         {3, "5", 1, 3, 0x8000},
                         {0, "150", 0, 0, 0x18000},
                         {0, fitPage.c_str(), 0, 1, 0x10000}};
  for (const Zoom &z : zooms_) {
    gAlerts.clear();
    std::string shown;
    gStep = [&](CFwWnd *, HWND window) {
      gPrefsWindow = window;
      shown = ItemText(window, QS_CTL_ZOOM_TO);
      if (z.typed) SetDlgItemTextA(window, QS_CTL_ZOOM_TO, z.typed);
      Press(window, IDOK);
    };
    QVZoomToRequest r{0, z.type, 0x8000};
    ASSERT_EQ(QVDialogZoomTo(nullptr, &r), z.result);
    if (z.type == 3) {
      EXPECT_EQ(shown, Language(QS_UI_BASE + QV_STR_FIT_HEIGHT));
    }
    if (z.result) {
      EXPECT_EQ(gAlerts, std::vector<std::string>{zooms});
    }
    EXPECT_EQ(r.zoomType, z.outType);
    EXPECT_EQ(r.scale, z.outScale);
  }
  // Insert after a page outside the document: the focus goes to the radio
  // button of that choice.
  gAlerts.clear();
  gFocusId = 0;
  bool fieldEnabled = true;
  gStep = [&](CFwWnd *, HWND window) {
    gPrefsWindow = window;
    // The request starts with the last page as the place, so the page field is disabled when the
    // dialog opens.
    fieldEnabled = IsWindowEnabled(GetDlgItem(window, QS_CTL_INSERT_PAGE)) != 0;
    Pick(window, {QS_CTL_INSERT_FIRST, QS_CTL_INSERT_LAST, QS_CTL_INSERT_AT_PAGE}, QS_CTL_INSERT_AT_PAGE);
    // Tells the dialog that "at page" was chosen. Page 6 is then checked against the five pages
    // and refused.
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(23, BN_CLICKED), 0);
    SetDlgItemTextA(window, QS_CTL_INSERT_PAGE, "6");
    Press(window, IDOK);
  };
  QVInsertPagesRequest ins{5, QVInsertAfter, QVInsertAtLast, 4, "other.pdf"};
  ASSERT_EQ(QVDialogInsertPages(nullptr, &ins), 1);
  EXPECT_FALSE(fieldEnabled);
  EXPECT_EQ(gAlerts, std::vector<std::string>{pages});
  EXPECT_EQ(gFocusId, 23);
  gStep = [&](CFwWnd *, HWND window) {
    Pick(window, {QS_CTL_INSERT_FIRST, QS_CTL_INSERT_LAST, QS_CTL_INSERT_AT_PAGE}, QS_CTL_INSERT_AT_PAGE);
    Pick(window, {QS_CTL_INSERT_AFTER, QS_CTL_INSERT_BEFORE}, QS_CTL_INSERT_BEFORE);
    SetDlgItemTextA(window, QS_CTL_INSERT_PAGE, "3");
    Press(window, IDOK);
  };
  // The refused run left the request as it was, so it is used again. This time no click is sent,
  // yet the field's text is read on OK: "3" is stored as page 2.
  ASSERT_EQ(QVDialogInsertPages(nullptr, &ins), 0);
  EXPECT_EQ(ins.position, QVInsertAtPage);
  EXPECT_EQ(ins.page, 2);
  EXPECT_EQ(ins.placement, QVInsertBefore);
}

/* ---- Document information ---- */

// The layers a document opens over, on the dialogs' fixture.
class InfoDialogs : public Dialogs {
 protected:
  // The content and font layers are registered before the support layer starts, and the document
  // layer starts after it. TearDown goes the opposite way.
  void SetUp() override {
    PDContentRegister();
    PDDocFontsRegister();
    Dialogs::SetUp();
    PDStartup();
    // Fixes the code page, so that titles come out as the same Windows-1252 bytes whatever the
    // system is set to.
    PDSetHostCodePage(1252, nullptr);
    type_.size = sizeof type_;
    type_.name = "test";
  }
  // The document closes first, while the layers it uses are still running. The document layer ends
  // before the base class shuts down the support layer under it.
  void TearDown() override {
    if (doc_) QVDocClose(doc_, 1);
    doc_ = nullptr;
    PDShutdown();
    Dialogs::TearDown();
    PDDocFontsWithdraw();
  }
  // The fixture keeps the document and closes it in TearDown. A test that closes it earlier must
  // set doc_ to null, or it would be closed twice. Null comes back when the file does not open,
  // and the tests check for that.
  QVDoc Open(const std::string &path) {
    PDDoc pd = nullptr;
    if (pagerender::OpenFile(path, false, &pd) != 0 || !pd) return nullptr;
    doc_ = QVDocNew(pd, nullptr, nullptr, &type_, nullptr);
    return doc_;
  }
  QVDocWindowType type_{};
  QVDoc doc_ = nullptr;
};

// The folder of the sample documents, given by the build. It ends with a slash so that a file name
// can be put straight after it.
const std::string kFramePages = std::string(QS_FRAME_PAGES_DIR) + "/";

TEST_F(InfoDialogs, ARealFilesInfoShowsItsUnicodeTitleAndItsFontsOnce) {
  if (!HaveDisplay()) return;
  // The file named as a user's program names it: drive Z: and backslashes.
  std::string winPath = "Z:" + kFramePages + "info.pdf";
  std::replace(winPath.begin(), winPath.end(), '/', '\\');
  QVDoc doc = Open(winPath);
  ASSERT_NE(doc, nullptr);
  // The information commands work on the active document, and this makes doc the active one until
  // it is popped at the end.
  QVAppPushModalDoc(doc);
  // Windows-1252: e acute, en dash, euro sign.
  const std::string title = "Caf\xe9 \x96 5\x80";
  struct Seen {
    std::string title, author, producer, linearized, path;
    bool readOnly = true;
  } seen;
  gStep = [&](CFwWnd *, HWND window) {
    seen.title = ItemText(window, QS_CTL_DESC_TITLE);
    seen.author = ItemText(window, QS_CTL_DESC_AUTHOR);
    seen.producer = ItemText(window, QS_CTL_INFO_PRODUCER);
    seen.linearized = ItemText(window, QS_CTL_INFO_FAST_WEB_VIEW);
    seen.path = ItemText(window, QS_CTL_FILE_PATH);
    // The style is read from the control itself: a document that may be changed has to offer its
    // title for editing.
    seen.readOnly = (GetWindowLongA(GetDlgItem(window, QS_CTL_DESC_TITLE), GWL_STYLE) & ES_READONLY) != 0;
    SetDlgItemTextA(window, QS_CTL_DESC_KEYWORDS, "alpha beta");
    Press(window, IDOK);
  };
  QVDocGeneralInfoCmd(doc);
  EXPECT_EQ(seen.title, title);
  EXPECT_EQ(seen.author, "Ann Example");
  // Only the beginning is compared, so the rest of the producer's text may differ.
  EXPECT_EQ(seen.producer.rfind("cairo", 0), 0u) << seen.producer;
  EXPECT_EQ(seen.linearized, Language(QS_STR_NO));
  EXPECT_NE(seen.path.find("info.pdf"), std::string::npos) << seen.path;
  // In the platform's own form, shortened with backslashes when long.
  EXPECT_EQ(seen.path.rfind("Z:\\", 0), 0u) << seen.path;
  EXPECT_EQ(seen.path.find('/'), std::string::npos) << seen.path;
  EXPECT_FALSE(seen.readOnly);
  // The keywords typed went into the document.
  gStep = [&](CFwWnd *, HWND window) {
    // Reuses the title member for the keywords. The dialog is opened a second time to show that OK
    // wrote them into the document and not just into the first dialog.
    seen.title = ItemText(window, QS_CTL_DESC_KEYWORDS);
    Press(window, IDCANCEL);
  };
  QVDocGeneralInfoCmd(doc);
  EXPECT_EQ(seen.title, "alpha beta");

  // The fonts: none drawn yet; listing all pages finds both, each once
  // however often it is asked.
  std::vector<std::vector<std::string>> lists;
  bool buttonAfter = true;
  gStep = [&](CFwWnd *dialog, HWND window) {
    // Reads all lines of the list as it stands, so the step can take three pictures of it: before
    // the button, after it and after a second press.
    auto lines = [&] {
      std::vector<std::string> out;
      HWND list = GetDlgItem(window, QS_CTL_FONTS_LIST);
      for (LRESULT i = 0, n = SendMessageA(list, LB_GETCOUNT, 0, 0); i < n; i++) {
        char text[512] = "";
        SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
        out.push_back(text);
      }
      return out;
    };
    (void)dialog;
    lists.push_back(lines());
    // Sent, so the listing of all pages is finished when the next line reads the list. The second
    // press comes although the button is meant to be disabled by then, and must add nothing.
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(305, BN_CLICKED), 0);
    lists.push_back(lines());
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(305, BN_CLICKED), 0);
    lists.push_back(lines());
    buttonAfter = IsWindowEnabled(GetDlgItem(window, QS_CTL_FONTS_LIST_ALL)) != 0;
    Press(window, IDOK);
  };
  QVDocFontsInfoCmd(doc);
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_TRUE(lists[0].empty());
  ASSERT_EQ(lists[1].size(), 2u);
  EXPECT_EQ(lists[2], lists[1]);
  EXPECT_FALSE(buttonAfter);
  std::string all;
  for (const std::string &line : lists[1]) all += line + "\n";
  EXPECT_NE(all.find("DejaVuSans"), std::string::npos) << all;
  EXPECT_NE(all.find("DejaVuSerif"), std::string::npos) << all;
  // The line holds several columns, with tabs between them.
  EXPECT_NE(lists[1][0].find('\t'), std::string::npos);

  // No security handler: its name is "none" and everything is allowed.
  std::vector<std::string> security;
  gStep = [&](CFwWnd *, HWND window) {
    for (int id : {QS_CTL_SECINFO_METHOD, QS_CTL_SECINFO_OPEN_PASSWORD, QS_CTL_SECINFO_PERMS_PASSWORD,
                   QS_CTL_SECINFO_PRINTING, QS_CTL_SECINFO_CHANGING, QS_CTL_SECINFO_COPYING, QS_CTL_SECINFO_NOTES})
      security.push_back(ItemText(window, id));
    Press(window, IDCANCEL);
  };
  QVDocSecurityInfoCmd(doc);
  const std::string no = Language(QS_STR_NO), yes = Language(QS_STR_ALLOWED);
  EXPECT_EQ(security, (std::vector<std::string>{Language(QS_STR_NO_SECURITY), no, no, yes, yes, yes, yes}));
  QVAppPopModalDoc();
}

// The permissions travel as a number in the pointer argument, so the dialog can be tried without
// an encrypted document.
TEST_F(InfoDialogs, SecurityInfoReadsThePermissionBitsAndOpenInfoChecksTheMagnification) {
  if (!HaveDisplay()) return;
  std::vector<std::string> security;
  gStep = [&](CFwWnd *, HWND window) {
    for (int id : {QS_CTL_SECINFO_METHOD, QS_CTL_SECINFO_OPEN_PASSWORD, QS_CTL_SECINFO_PERMS_PASSWORD,
                   QS_CTL_SECINFO_PRINTING, QS_CTL_SECINFO_CHANGING, QS_CTL_SECINFO_COPYING, QS_CTL_SECINFO_NOTES})
      security.push_back(ItemText(window, id));
    Press(window, IDOK);
  };
  // The value is 41. Bit 1 shows as an open password, 8 as changing allowed and 32 as notes
  // allowed; the missing bits show as no for the permissions password and as not allowed for
  // printing and copying.
  EXPECT_EQ(QVDialogSecurityInfo(nullptr, reinterpret_cast<void *>(static_cast<intptr_t>(1 | 8 | 32)),
                                 const_cast<char *>("Standard")),
            0);
  const std::string y = Language(QS_STR_YES), n = Language(QS_STR_NO), a = Language(QS_STR_ALLOWED),
                    na = Language(QS_STR_NOT_ALLOWED);
  EXPECT_EQ(security, (std::vector<std::string>{"Standard", y, n, na, a, na, a}));

  gOnAlert = [](const std::string &) { SetTimer(nullptr, 0, 10, NoteFocusAndCancel); };
  const std::string fitPage = Language(QS_UI_BASE + QV_STR_FIT_PAGE),
                    deflt = Language(QS_UI_BASE + QV_STR_ZOOM_DEFAULT);
  struct Case {
    std::string magnification, page;
    bool hideUI;
    QSInt16 result;
    int focus;
  };
  // Of the magnifications the number 5 is below the range and is refused at 370; names and 150
  // pass. Pages 0 and 4 lie outside the three pages and are refused at 369.
  const Case cases[] = {{deflt, "2", false, 0, 0}, {fitPage, "3", true, 0, 0},  {"5", "1", false, 1, 370},
                        {"150", "1", false, 0, 0}, {"150", "0", false, 1, 369}, {"150", "4", false, 1, 369}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.magnification + " " + c.page);
    gAlerts.clear();
    gFocusId = 0;
    bool modesOff = false;
    gStep = [&](CFwWnd *, HWND window) {
      gPrefsWindow = window;
      SetDlgItemTextA(window, QS_CTL_OPEN_PAGE, c.page.c_str());
      SetDlgItemTextA(window, QS_CTL_OPEN_MAGNIFICATION, c.magnification.c_str());
      Pick(window, {QS_CTL_OPEN_PAGE_ONLY, QS_CTL_OPEN_BOOKMARKS, QS_CTL_OPEN_THUMBNAILS}, QS_CTL_OPEN_THUMBNAILS);
      CheckDlgButton(window, QS_CTL_OPEN_HIDE_WINDOW_UI, c.hideUI ? BST_CHECKED : BST_UNCHECKED);
      // Tells the dialog about the box, which then disables the choice of page mode. That choice
      // is still stored on OK: the mode is 2 for the thumbnails in all accepted cases.
      SendMessageA(window, WM_COMMAND, MAKEWPARAM(437, BN_CLICKED), 0);
      modesOff = !IsWindowEnabled(GetDlgItem(window, QS_CTL_OPEN_BOOKMARKS));
      Press(window, IDOK);
    };
    char mag[QVOpenInfoMagSize] = "100";
    QVOpenInfoRec r{};
    r.initialPage = 1;
    r.pageCount = 3;
    r.magnification = mag;
    r.magnificationSize = sizeof mag;
    r.pageMode = 3;
    ASSERT_EQ(QVDialogOpenInfo(nullptr, &r), c.result);
    EXPECT_EQ(modesOff, c.hideUI);
    // Set even when the dialog was cancelled, so a caller has to look at the result as well as at
    // this flag.
    EXPECT_EQ(r.viewChanged, 1);
    if (c.result) {
      EXPECT_EQ(gAlerts.size(), 1u);
      EXPECT_EQ(gFocusId, c.focus);
      // The caller's text buffer is written on OK only and keeps "100" after a refusal.
      EXPECT_STREQ(mag, "100");
      continue;
    }
    EXPECT_EQ(r.initialPage, std::atoi(c.page.c_str()));
    EXPECT_EQ(std::string(mag), c.magnification);
    EXPECT_EQ(r.pageMode, 2);
    EXPECT_EQ(r.hideWindowUI, c.hideUI ? 1 : 0);
  }
}

// A file encrypted by qpdf: the security dialog names its handler and shows
// each permission as qpdf's --show-encryption reports it.
TEST_F(InfoDialogs, SecurityInfoOfAFileEncryptedByQpdfShowsWhatQpdfReports) {
  if (!HaveDisplay()) return;
  QVSecurityRegisterStdHandler();  // the viewer's, as the program's start-up registers it
  QVDoc doc = Open(kFramePages + "secured.pdf");
  ASSERT_NE(doc, nullptr);
  const std::string report = qstest::ReadWholeFile(kFramePages + "secured.txt");
  // Makes sure the report fits the permission names looked up below before anything is derived
  // from it.
  ASSERT_NE(report.find("R = 2"), std::string::npos) << report;
  auto allowed = [&](const std::string &what) {
    // Finds the line of one permission and looks at the word right after the colon. "not allowed"
    // begins differently, so it gives false; a name missing from the report fails the test by
    // itself.
    const size_t at = report.find(what + ": ");
    EXPECT_NE(at, std::string::npos) << what;
    return at != std::string::npos && report.compare(at + what.size() + 2, 7, "allowed") == 0;
  };
  const std::string a = Language(QS_STR_ALLOWED), na = Language(QS_STR_NOT_ALLOWED);
  std::vector<std::string> expected{"Standard", Language(QS_STR_NO), Language(QS_STR_YES)};
  // The names follow the order of the dialog's fields: printing, changing, copying, notes.
  for (const char *what : {"print high resolution", "modify other", "extract for any purpose", "modify annotations"})
    expected.push_back(allowed(what) ? a : na);
  QVAppPushModalDoc(doc);
  std::vector<std::string> security;
  gStep = [&](CFwWnd *, HWND window) {
    for (int id : {QS_CTL_SECINFO_METHOD, QS_CTL_SECINFO_OPEN_PASSWORD, QS_CTL_SECINFO_PERMS_PASSWORD,
                   QS_CTL_SECINFO_PRINTING, QS_CTL_SECINFO_CHANGING, QS_CTL_SECINFO_COPYING, QS_CTL_SECINFO_NOTES})
      security.push_back(ItemText(window, id));
    Press(window, IDOK);
  };
  QVDocSecurityInfoCmd(doc);
  QVAppPopModalDoc();
  EXPECT_EQ(security, expected);
  // Only notes are allowed: the report and the dialog agree on something.
  EXPECT_EQ(std::count(security.begin(), security.end(), a), 1);
}

// Runs the same document twice, once stopped at the first chance and once to the end. Both return
// 0, so the difference shows in whether page 0 has a thumbnail.
TEST_F(InfoDialogs, ThumbnailsAreMadeWithProgressAndAPressOnCancelStopsThem) {
  if (!HaveDisplay()) return;
  ASSERT_TRUE(DevLibraryStart());
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel);
    // Works on a copy, so the thumbnails are not made in the shared sample document.
    const std::string copy = TempPath(cancel ? "thumbs-cancel.pdf" : "thumbs-run.pdf");
    ASSERT_TRUE(CopyFileA((kFramePages + "info.pdf").c_str(), copy.c_str(), FALSE));
    QVDoc doc = Open(copy);
    ASSERT_NE(doc, nullptr);
    UINT shown = 0;
    gStep = [&](CFwWnd *dialog, HWND window) {
      shown = TemplateOf(dialog);
      // A mouse press on the button itself, waiting in the queue before the work begins. The
      // progress dialog has to look for it while it works; here that stops it before the first
      // page is done.
      if (cancel) PostMessageA(GetDlgItem(window, IDCANCEL), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    };
    EXPECT_EQ(QVDialogCreateThumbs(doc), 0);
    EXPECT_EQ(shown, 259u);
    PDThumb thumb = PDDocAcquireThumb(QVDocGetPDDoc(doc), 0);
    EXPECT_EQ(thumb != nullptr, !cancel);
    if (thumb) {
      QSInt32 w = 0, h = 0;
      PDThumbGetSize(thumb, &w, &h);
      EXPECT_GT(w, 0);
      EXPECT_GT(h, 0);
      // The thumbnail was acquired above and has to be given back before the document closes.
      PDThumbRelease(thumb);
    }
    EXPECT_TRUE(gAlerts.empty());
    // Closed here and not in TearDown, because the file is deleted next and the loop opens another
    // document. Setting doc_ to null keeps TearDown from closing it again.
    QVDocClose(doc, 1);
    doc_ = nullptr;
    DeleteFileA(copy.c_str());
  }
  DevLibraryEnd();
}

// The page is 216 points wide and 144 high, and 72 must remain in each direction. That makes 144
// the largest left margin and 72 the largest bottom margin.
TEST_F(InfoDialogs, ACropMarginAboveThePagesMaximumIsReplacedByItAndApplied) {
  if (!HaveDisplay()) return;
  const std::string copy = TempPath("crop-preview.pdf");
  ASSERT_TRUE(CopyFileA((kFramePages + "info.pdf").c_str(), copy.c_str(), FALSE));
  QVDoc doc = Open(copy);
  ASSERT_NE(doc, nullptr);
  // The crop command takes the current page from the document's view, so one is made and set to
  // the first page.
  QVPageView pageView = QVPageViewNew(nullptr, doc);
  QVPageViewSetPageNum(pageView, 0);
  QVAppSetPreference(qvpPageUnits, 0);
  // The page is 216 points wide: at most 144 on the left keeps an inch.
  std::vector<std::string> fields;
  gStep = [&](CFwWnd *, HWND window) {
    fields.push_back(ItemText(window, QS_CTL_CROP_LEFT));
    // The check happens while the text is being set: the alert is recorded and the field corrected
    // before this call returns. The next line can therefore read 144 at once.
    SetDlgItemTextA(window, QS_CTL_CROP_LEFT, "200");
    fields.push_back(ItemText(window, QS_CTL_CROP_LEFT));
    SetDlgItemTextA(window, QS_CTL_CROP_BOTTOM, "-3");
    fields.push_back(ItemText(window, QS_CTL_CROP_BOTTOM));
    SetDlgItemTextA(window, QS_CTL_CROP_TOP, "10");
    Press(window, IDOK);
  };
  QVDocCropPagesCmd(doc);
  EXPECT_EQ(fields, (std::vector<std::string>{"0", "144", "0"}));
  // At least two, because pressing OK may bring further messages; the two range alerts must be the
  // first.
  ASSERT_GE(gAlerts.size(), 2u);
  EXPECT_EQ(gAlerts[0], Language(QS_STR_LEFT_MARGIN_RANGE) + "Enter a value from 0 to 144.");
  EXPECT_EQ(gAlerts[1], Language(QS_STR_BOTTOM_MARGIN_RANGE) + "Enter a value from 0 to 72.");
  PDPage page = PDDocAcquirePage(QVDocGetPDDoc(doc), 0);
  QSFixedRect crop{};
  PDPageGetCropBox(page, &crop);
  PDPageRelease(page);
  // A left margin of 144 moves the left edge there, and a top margin of 10 lowers the top from 144
  // to 134. The refused -3 became 0, so the bottom stays at 0.
  EXPECT_EQ(std::vector<int>({crop.left >> 16, crop.bottom >> 16, crop.right >> 16, crop.top >> 16}),
            std::vector<int>({144, 0, 216, 134}));
  // The view goes before the document it shows, and the document before its file is deleted.
  QVPageViewDestroy(pageView);
  QVDocClose(doc, 1);
  doc_ = nullptr;
  DeleteFileA(copy.c_str());
}

TEST_F(InfoDialogs, EachCropMarginOutOfRangeNamesItsOwnField) {
  if (!HaveDisplay()) return;
  const std::string copy = TempPath("crop-names.pdf");
  ASSERT_TRUE(CopyFileA((kFramePages + "info.pdf").c_str(), copy.c_str(), FALSE));
  QVDoc doc = Open(copy);
  ASSERT_NE(doc, nullptr);
  QVPageView pageView = QVPageViewNew(nullptr, doc);
  QVPageViewSetPageNum(pageView, 0);
  QVAppSetPreference(qvpPageUnits, 0);
  struct Field {
    int id;
    UINT message;
  };
  // Pairs each margin field with its message. 999 is above the maximum of all four, so each try
  // brings exactly one alert.
  const Field fields[] = {{QS_CTL_CROP_LEFT, QS_STR_LEFT_MARGIN_RANGE},
                          {QS_CTL_CROP_BOTTOM, QS_STR_BOTTOM_MARGIN_RANGE},
                          {QS_CTL_CROP_RIGHT, QS_STR_RIGHT_MARGIN_RANGE},
                          {QS_CTL_CROP_TOP, QS_STR_TOP_MARGIN_RANGE}};
  for (const Field &f : fields) {
    gAlerts.clear();
    gStep = [&](CFwWnd *, HWND window) {
      SetDlgItemTextA(window, f.id, "999");
      Press(window, IDCANCEL);
    };
    QVDocCropPagesCmd(doc);
    const std::string expected = Language(f.message);
    // An empty string would match the beginning of any alert, so a missing language string has to
    // fail here.
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(gAlerts.size(), 1u) << f.id;
    // Only the beginning is compared, because the allowed range follows it and differs between the
    // fields.
    EXPECT_EQ(gAlerts[0].substr(0, expected.size()), expected) << f.id;
  }
  QVPageViewDestroy(pageView);
  QVDocClose(doc, 1);
  doc_ = nullptr;
  DeleteFileA(copy.c_str());
}

/* ---- Action editors ---- */

// What the action and link handling was told when an edit ended.
struct EditEnd {
  int calls = 0;
  // -1 means that nothing was reported yet, which keeps it apart from a reported 0 for a discarded
  // edit.
  QSInt16 accepted = -1;
  QSInt16 width = 0, style = 0;
  std::string linkType, title;
};
EditEnd gLinkEnd, gBookmarkEnd;

// Copies what it needs out of the record during the call, so the test does not depend on the
// record afterwards. It answers 0 for an accepted edit and 1 for a discarded one.
QSInt16 QSCALL EndLink(QVDoc, QVLinkProps *link, QSInt16 accepted) {
  gLinkEnd.calls++;
  gLinkEnd.accepted = accepted;
  gLinkEnd.width = link->borderWidth;
  gLinkEnd.style = link->borderStyle;
  gLinkEnd.linkType = QSAtomGetString(link->linkType);
  gLinkEnd.title = link->title;
  return accepted ? 0 : 1;
}
void QSCALL EndBookmark(QVDoc, QVActionRequest *, QSInt16 accepted) {
  gBookmarkEnd.calls++;
  gBookmarkEnd.accepted = accepted;
}

// Adds an open document, one action request and a link record, and installs functions that record
// how an edit ended. Tests change the prepared records and then open a link, bookmark or action
// editor on them.
class EditDialogs : public InfoDialogs {
 protected:
  // The records point at each other: the link has one action entry, the entry holds the request,
  // and both the link and the request name the document. So the document must be open before they
  // are filled.
  void SetUp() override {
    InfoDialogs::SetUp();
    procs_.size = sizeof procs_;
    procs_.EndLinkEdit = EndLink;
    procs_.EndBookmarkEdit = EndBookmark;
    QVAppSetEditDialogProcs(&procs_);
    gLinkEnd = EditEnd{};
    gBookmarkEnd = EditEnd{};
    doc = Open(kFramePages + "info.pdf");
    ASSERT_NE(doc, nullptr);
    request.kind = 1;
    request.editable = 1;
    request.doc = doc;
    entry.request = &request;
    link.doc = doc;
    link.actionCount = 1;
    link.actions = &entry;
    link.linkType = QSAtomFromString("Rect");
    link.highlight = QSAtomFromString("I");
    link.borderStyle = 1;
    std::strcpy(link.title, "Old");
  }
  // An editor left open by a failed test is destroyed first, while its document and the installed
  // functions still exist. Then the reference to it and the functions are withdrawn, before the
  // base class closes the document.
  void TearDown() override {
    if (HWND open = static_cast<HWND>(QVAppGetModelessEditWindow())) DestroyWindow(open);
    QVAppSetModelessEditWindow(nullptr);
    QVAppSetEditDialogProcs(nullptr);
    InfoDialogs::TearDown();
  }
  // Selects an entry as a user would. The selection message does not notify the dialog, so the
  // change message is sent after it.
  static void Choose(HWND window, int id, int index) {
    HWND combo = GetDlgItem(window, id);
    SendMessageA(combo, CB_SETCURSEL, index, 0);
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  }
  // Demands both, since a control that is visible but disabled, or enabled but hidden, cannot be
  // used.
  static bool Shown(HWND window, int id) {
    HWND item = GetDlgItem(window, id);
    return IsWindowVisible(item) && IsWindowEnabled(item);
  }
  QVEditDialogProcs procs_{};
  QVDoc doc = nullptr;
  QVActionRequest request{};
  QVActionEntry entry{};
  QVLinkProps link{};
};

// The editor is modeless: the step just notes its window, and the test drives it after the call
// has returned. Only the end of the edit, recorded by EndLink, carries the result.
TEST_F(EditDialogs, OneEditorAtATimeTheInvisibleBorderHidesItsControlsAndWidthFourIsKept) {
  if (!HaveDisplay()) return;
  struct Case {
    QSInt16 width;
    int border;       // 0 visible, 1 invisible
    int widthChoice;  // -1 leaves the list
    QSInt16 expectWidth;
  };
  // Width 4 is not in the list and appears as custom. Left alone it stays 4, with either border;
  // choosing entry 1 makes it 2. With the invisible border the list does not count: width 3 stays
  // although entry 0 was picked.
  const Case cases[] = {{4, 0, -1, 4}, {4, 1, -1, 4}, {4, 0, 1, 2}, {3, 1, 0, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width * 10 + c.border);
    gLinkEnd = EditEnd{};
    link.borderWidth = c.width;
    // Set again for each case, so that an invisible type from the case before cannot carry over.
    link.linkType = QSAtomFromString("Rect");
    HWND window = nullptr;
    gStep = [&](CFwWnd *, HWND w) { window = w; };
    ASSERT_EQ(QVDialogLinkProperties(doc, &link), 0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(static_cast<HWND>(QVAppGetModelessEditWindow()), window);
    // No second editor of any kind.
    EXPECT_EQ(QVDialogLinkProperties(doc, &link), 2);
    // While one editor is open, all three kinds answer 2 and leave it alone, the modal action
    // dialog included.
    EXPECT_EQ(QVDialogBookmarkProperties(doc, &request), 2);
    EXPECT_EQ(QVDialogAction(doc, &request), 2);
    EXPECT_EQ(ItemText(window, QS_CTL_LINK_WIDTH),
              c.width == 4 ? Language(QS_UI_BASE + QV_STR_CUSTOM_WIDTH) : Language(QS_UI_BASE + QV_STR_THICK));
    EXPECT_EQ(ItemText(window, QS_CTL_LINK_HIGHLIGHT), Language(QS_UI_BASE + QV_STR_INVERT));
    for (int id : {QS_CTL_LINK_WIDTH, QS_CTL_LINK_COLOUR, QS_CTL_LINK_STYLE, QS_CTL_LINK_HIGHLIGHT})
      EXPECT_TRUE(Shown(window, id)) << id;
    // First the invisible border, whatever the case asks for, to see the controls disappear; the
    // border of the case is set afterwards. The highlight stays, because it does not belong to the
    // border.
    Choose(window, QS_CTL_LINK_BORDER, 1);
    for (int id : {QS_CTL_LINK_WIDTH, QS_CTL_LINK_COLOUR, QS_CTL_LINK_STYLE, QS_CTL_LINK_WIDTH_LABEL,
                   QS_CTL_LINK_COLOUR_LABEL, QS_CTL_LINK_STYLE_LABEL})
      EXPECT_FALSE(Shown(window, id)) << id;
    EXPECT_TRUE(Shown(window, QS_CTL_LINK_HIGHLIGHT));
    EXPECT_TRUE(Shown(window, QS_CTL_LINK_HIGHLIGHT_LABEL));
    Choose(window, QS_CTL_LINK_BORDER, c.border);
    if (c.widthChoice >= 0) Choose(window, QS_CTL_LINK_WIDTH, c.widthChoice);
    SetDlgItemTextA(window, QS_CTL_LINK_TEXT, "A link text longer than thirty-two characters");
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(QVAppGetModelessEditWindow(), nullptr);
    EXPECT_EQ(gLinkEnd.calls, 1);
    EXPECT_EQ(gLinkEnd.accepted, 1);
    EXPECT_EQ(gLinkEnd.linkType, c.border ? "InvisibleRect" : "Rect");
    EXPECT_EQ(gLinkEnd.width, c.expectWidth);
    EXPECT_EQ(gLinkEnd.style, 1);
    EXPECT_EQ(gLinkEnd.title, "A link text longer than thirty-");  // 31 and the end
  }
  // Cancelled: the edit ends as discarded.
  gLinkEnd = EditEnd{};
  HWND window = nullptr;
  gStep = [&](CFwWnd *, HWND w) { window = w; };
  ASSERT_EQ(QVDialogLinkProperties(doc, &link), 0);
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  // A cancelled edit is reported too, once and with 0, so the code that opened the editor can drop
  // its record.
  EXPECT_EQ(gLinkEnd.calls, 1);
  EXPECT_EQ(gLinkEnd.accepted, 0);
  EXPECT_EQ(QVAppGetModelessEditWindow(), nullptr);
}

// The open editor refers to the document and to something on its pages. Both notifications come
// before the change happens, so the editor can end while what it refers to still exists.
TEST_F(EditDialogs, ClosingTheDocumentOrDeletingItsPagesCancelsTheEditor) {
  if (!HaveDisplay()) return;
  for (int how : {0, 1}) {
    SCOPED_TRACE(how);
    gBookmarkEnd = EditEnd{};
    HWND window = nullptr;
    gStep = [&](CFwWnd *, HWND w) { window = w; };
    ASSERT_EQ(QVDialogBookmarkProperties(doc, &request), 0);
    ASSERT_TRUE(IsWindow(window));
    // Another document's close changes nothing.
    QSNotifyQVDocBeforeClose(reinterpret_cast<void *>(&request));
    // The address of the request merely serves as a pointer that is not this document.
    EXPECT_TRUE(IsWindow(window));
    if (how == 0)
      QSNotifyQVDocBeforeClose(doc);
    else
      QSNotifyPDDocBeforeDeletePages(QVDocGetPDDoc(doc), 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(gBookmarkEnd.calls, 1);
    // Ended from outside, the edit is reported once, just like one cancelled by the user.
    EXPECT_EQ(gBookmarkEnd.accepted, 0);
    EXPECT_EQ(QVAppGetModelessEditWindow(), nullptr);
  }
  // The modal action dialog is cancelled too.
  gStep = [&](CFwWnd *, HWND) { QSNotifyQVDocBeforeClose(doc); };
  // The document's notification arrives while the dialog is up, and the dialog closes with 1, the
  // answer of a cancelled one.
  EXPECT_EQ(QVDialogAction(doc, &request), 1);
  // And with the editor gone, the next one opens.
  gStep = [&](CFwWnd *, HWND w) { Press(w, IDOK); };
  EXPECT_EQ(QVDialogAction(doc, &request), 0);
}

// Copies at most size bytes with the terminator and returns the length without it, as the caller's
// buffer demands.
QSInt32 QSCALL TestSummary(void *, LymObj, char *buffer, QSInt32 size, QVDoc) {
  return static_cast<QSInt32>(lstrlenA(lstrcpynA(buffer, "Summary of the action", size)));
}
QSInt32 QSCALL TestInstructions(void *, LymObj, char *buffer, QSInt32 size, QVDoc) {
  return static_cast<QSInt32>(lstrlenA(lstrcpynA(buffer, "Choose a file", size)));
}
// Raises before anything is written, to show that a failing handler costs the dialog one field and
// nothing else. The return serves the signature and is not reached.
QSInt32 QSCALL FailingDetails(void *, LymObj, char *, QSInt32, QVDoc) {
  QSRaise(QSErrBadParm);
  return 0;
}
// Does nothing. Its presence in the table is what makes a handler one the user can choose for a
// new action.
void QSCALL TestNewAction(void *, LymObj, QVDoc) {}

// The list offers handlers that can make a new action. Others appear only if they are the type of
// the current action, and a type without a handler appears as unknown.
TEST_F(EditDialogs, TheActionTypeListOffersChoosableHandlersAndTheCurrentType) {
  if (!HaveDisplay()) return;
  // Static, so that the tables outlive the test body in case the registration keeps a pointer to
  // them.
  static QVActionHandlerProcsRec choosable{};
  choosable.size = sizeof choosable;
  choosable.NewAction = TestNewAction;
  choosable.GetSummary = TestSummary;
  choosable.GetInstructions = TestInstructions;
  choosable.GetDetails = FailingDetails;
  static QVActionHandlerProcsRec fixed{};
  fixed.size = sizeof fixed;
  QVAppRegisterActionHandler(&choosable, nullptr, "TestPick", "Pick Me");
  QVAppRegisterActionHandler(&fixed, nullptr, "TestFixed", "Fixed Kind");
  struct Case {
    const char *type;
    QSInt16 noHandler;
    bool fixedListed, unknownListed;
  };
  // "TestPick" is in the list in all three cases. "TestFixed", without NewAction, is there in its
  // own case only, and the unknown entry only when noHandler is set.
  for (const Case &c :
       {Case{"TestPick", 0, false, false}, Case{"TestFixed", 0, true, false}, Case{"Other", 1, false, true}}) {
    SCOPED_TRACE(c.type);
    request.currentType = QSAtomFromString(c.type);
    request.noHandler = c.noHandler;
    std::vector<std::string> offered;
    std::string shown, summary, instructions, details;
    gStep = [&](CFwWnd *, HWND window) {
      HWND combo = GetDlgItem(window, QS_CTL_ACTION_TYPE);
      for (LRESULT i = 0, n = SendMessageA(combo, CB_GETCOUNT, 0, 0); i < n; i++) {
        char text[128] = "";
        SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        offered.push_back(text);
      }
      shown = ItemText(window, QS_CTL_ACTION_TYPE);
      summary = ItemText(window, QS_CTL_ACTION_SUMMARY);
      // The style bit tells whether the control itself is meant to be visible. IsWindowVisible
      // would also depend on whether the dialog is on the screen yet.
      instructions = (GetWindowLongA(GetDlgItem(window, QS_CTL_ACTION_PROPERTIES), GWL_STYLE) & WS_VISIBLE)
                         ? ItemText(window, QS_CTL_ACTION_PROPERTIES)
                         : "";
      details = ItemText(window, QS_CTL_ACTION_DETAILS);
      Press(window, IDCANCEL);
    };
    EXPECT_EQ(QVDialogAction(doc, &request), 1);
    auto has = [&](const std::string &name) {
      return std::find(offered.begin(), offered.end(), name) != offered.end();
    };
    EXPECT_TRUE(has("Pick Me"));
    EXPECT_EQ(has("Fixed Kind"), c.fixedListed);
    EXPECT_EQ(has(Language(QS_UI_BASE + QV_STR_UNKNOWN_TYPE)), c.unknownListed);
    // "No action" closes the list, except that the unknown entry, when there is one, comes after
    // it.
    EXPECT_EQ(offered[offered.size() - (c.unknownListed ? 2 : 1)], Language(QS_UI_BASE + QV_STR_NO_ACTION));
    if (std::strcmp(c.type, "TestPick") == 0) {
      EXPECT_EQ(shown, "Pick Me");
      EXPECT_EQ(summary, "Summary of the action");
      EXPECT_EQ(instructions, "Choose a file");
      EXPECT_EQ(details, "");  // the handler failed: nothing
    }
    if (c.unknownListed) {
      EXPECT_EQ(shown, Language(QS_UI_BASE + QV_STR_UNKNOWN_TYPE));
      EXPECT_EQ(summary, Language(QS_UI_BASE + QV_STR_NO_HANDLER));
    }
  }
}

// Goes through the real link handling in place of the recording functions of the fixture: first
// the action dialog, then a link on a page, and at last the same dialog with the handling
// withdrawn.
TEST_F(EditDialogs, TheToolsRegisterTheLinkHandlingThatChangesALinksActionInTheDialogs) {
  if (!HaveDisplay()) return;
  // The tools' start-up registration puts their link handling behind the
  // dialogs, and withdrawing the layers takes it away again.
  QVAppSetEditDialogProcs(nullptr);
  QVAppBuiltInProcs builtIns{};
  builtIns.size = sizeof builtIns;
  QVToolsRegisterBuiltIns(&builtIns);
  ASSERT_NE(builtIns.registerTools, nullptr);
  builtIns.registerTools();
  ASSERT_NE(QVAppGetEditDialogProcs(), nullptr);
  EXPECT_EQ(QVAppGetEditDialogProcs(), QVLinkGetEditDialogProcs());
  // A handler the user may choose, and the one of the action at start.
  static QVActionHandlerProcsRec choosable{};
  choosable.size = sizeof choosable;
  choosable.NewAction = TestNewAction;
  static QVActionHandlerProcsRec fixed{};
  fixed.size = sizeof fixed;
  QVAppRegisterActionHandler(&choosable, nullptr, "TestPick", "Pick Me");
  QVAppRegisterActionHandler(&fixed, nullptr, "TestFixed", "Fixed Kind");
  const std::string startName = "Fixed Kind", pickName = "Pick Me";
  PDDoc pd = QVDocGetPDDoc(doc);
  LymDoc lym = PDDocGetLymDoc(pd);
  // A minimal action: a dictionary whose S entry names its type. The tests compare this name and
  // the object's id with what comes out of the dialog.
  LymObj start = LymDictNew(lym, 1, 1);
  LymDictPutValue(start, QSAtomFromString("S"), LymNameNew(lym, 0, QSAtomFromString("TestFixed")));
  // Picks another type in the dialog's list, then presses the button.
  std::string shown;
  // Makes a step for a type and a button. The name is captured by value because the step runs
  // later; shown is taken by reference and receives the type listed before the change. Button 0
  // leaves the dialog open.
  auto pick = [&](const std::string &type, int button) {
    return [&shown, type, button](CFwWnd *, HWND window) {
      shown = ItemText(window, QS_CTL_ACTION_TYPE);
      HWND types = GetDlgItem(window, QS_CTL_ACTION_TYPE);
      SendMessageA(types, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(type.c_str()));
      SendMessageA(window, WM_COMMAND, MAKEWPARAM(311, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
      if (button) SendMessageA(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    };
  };

  // The action dialog: cancelled, the action stays; accepted, it is a new
  // action of the chosen type.
  for (int button : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(button);
    LymObj action = start;
    gStep = pick(pickName, button);
    EXPECT_EQ(QVDocDoActionDialog(doc, &action, nullptr), button == IDOK ? 1 : 0);
    EXPECT_EQ(shown, startName);
    // Cancelled, the variable still holds the starting object. Accepted, it has the new type and
    // another id, so the old action was not altered in place.
    EXPECT_EQ(PDActionGetSubtype(action), QSAtomFromString(button == IDOK ? "TestPick" : "TestFixed"));
    EXPECT_EQ(action.id == start.id, button != IDOK);
  }

  // The link properties dialog on a real link: accepted, the link gets
  // the new action and the dialog's title; the record is the handling's
  // to free.
  PDPage page = PDDocAcquirePage(pd, 0);
  QSFixedRect rect{};
  rect.left = 72 << 16;
  rect.bottom = 72 << 16;
  rect.right = 144 << 16;
  rect.top = 100 << 16;
  PDAnnot annot = PDPageAddNewAnnot(page, 0, QSAtomFromString("Link"), &rect);
  PDLinkAnnotSetAction(annot, start);
  QVPageView pageView = QVPageViewNew(nullptr, doc);
  QVPageViewSetPageNum(pageView, 0);
  // Allocated and zeroed, because the record is given away: when the edit ends, the link handling
  // frees it, so the test must not touch it again.
  auto *props = static_cast<QVLinkProps *>(QSMemCalloc(1, sizeof(QVLinkProps)));
  ASSERT_NE(props, nullptr);
  QVLinkPropsNew(props, pageView, annot, PDPageGetAnnotIndex(page, annot));
  HWND window = nullptr;
  gStep = [&](CFwWnd *f, HWND w) {
    window = w;
    // Calls the ready-made step by hand with button 0, then adds the link's text. The window stays
    // open and OK is sent further down.
    pick(pickName, 0)(f, w);
    SetDlgItemTextA(w, QS_CTL_LINK_TEXT, "To the file");
  };
  ASSERT_EQ(QVDialogLinkProperties(doc, props), 0);
  ASSERT_TRUE(IsWindow(window));
  EXPECT_EQ(shown, startName);
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(QVAppGetModelessEditWindow(), nullptr);
  // Read from the annotation itself, so this checks that the accepted edit reached the page and
  // not just the record.
  LymObj now = PDLinkAnnotGetAction(annot);
  EXPECT_EQ(PDActionGetSubtype(now), QSAtomFromString("TestPick"));
  char title[64] = "";
  PDAnnotGetTitle(annot, title, sizeof title);
  EXPECT_STREQ(title, "To the file");

  // Withdrawn: the action dialog keeps the action it was given.
  builtIns.withdrawLayers();
  // Withdrawing the layers took the functions away again. Without them the dialog still opens, but
  // choosing another type changes nothing.
  EXPECT_EQ(QVAppGetEditDialogProcs(), nullptr);
  LymObj action = start;
  gStep = pick(pickName, IDOK);
  QVDocDoActionDialog(doc, &action, nullptr);
  EXPECT_EQ(PDActionGetSubtype(action), QSAtomFromString("TestFixed"));
  // What the test acquired goes back before the tools are unregistered and the fixture closes the
  // document.
  QVPageViewDestroy(pageView);
  PDPageRelease(page);
  QVToolsUnregister();
}

// Feeds the chooser three names in a fixed order. It stops when the list refuses one, for instance
// because there is no memory for it.
void QSCALL FillThree(void *, QVListAddProc add, void *list) {
  for (const char *t : {"First", "Second", "Third"})
    if (!add(t, list)) return;
}

// The first entry is chosen when nothing was preselected and also when the former choice is
// missing from the list.
TEST_F(EditDialogs, TheListChooserAndTheNoteDialogReturnCopiesOfWhatWasChosen) {
  if (!HaveDisplay()) return;
  struct Case {
    const char *preselected;
    std::string expect;
  };
  for (const Case &c : {Case{nullptr, "First"}, Case{"Third", "Third"}, Case{"Missing", "First"}}) {
    std::string title;
    gStep = [&](CFwWnd *, HWND window) {
      char text[64] = "";
      GetWindowTextA(window, text, sizeof text);
      title = text;
      Press(window, IDOK);
    };
    QVListRequest r{};
    r.title = "Articles here";
    r.fillMode = 1;
    r.enumerate = FillThree;
    // The former choice is an allocated block, because the dialog replaces it by a new one on OK.
    // What it leaves in chosen is the test's to free.
    if (c.preselected) {
      r.chosen = static_cast<char *>(QSMemAlloc(32));
      std::strcpy(r.chosen, c.preselected);
    }
    ASSERT_EQ(QVDialogArticleTool(&r), 0);
    EXPECT_EQ(title, "Articles here");
    ASSERT_NE(r.chosen, nullptr);
    EXPECT_EQ(std::string(r.chosen), c.expect);
    QSMemFree(r.chosen);
  }
  // Notes: the label is cut to 31 characters; a read-only note keeps it.
  for (QSInt16 readOnly : {0, 1}) {
    bool colourEnabled = false;
    std::string date;
    gStep = [&](CFwWnd *, HWND window) {
      colourEnabled = IsWindowEnabled(GetDlgItem(window, QS_CTL_NOTE_COLOUR)) != 0;
      date = ItemText(window, QS_CTL_NOTE_DATE);
      // Lifts the limit the dialog set for typing, so that what ends up in the record depends on
      // the dialog's transfer alone. The text put in is exactly 31 characters long.
      SendDlgItemMessageA(window, QS_CTL_NOTE_LABEL, EM_LIMITTEXT, 0, 0);
      SetDlgItemTextA(window, QS_CTL_NOTE_LABEL, "A label of exactly thirty-one c");
      Press(window, IDOK);
    };
    QVNotePropsRec note{};
    std::strcpy(note.date, "2026-12-17");
    std::strcpy(note.author, "Ann");
    note.readOnly = readOnly;
    ASSERT_EQ(QVDialogNoteProperties(doc, &note), 0);
    EXPECT_EQ(date, "2026-12-17");
    EXPECT_EQ(colourEnabled, readOnly == 0);
    // The label is the note's author field. For a read-only note "Ann" stays even though the text
    // was replaced and OK pressed.
    EXPECT_EQ(std::string(note.author), readOnly ? "Ann" : "A label of exactly thirty-one c");
  }
}

// The four texts are separately allocated strings, of which the subject starts as null. On OK the
// dialog puts new ones in their place; on cancel it leaves all four.
TEST_F(EditDialogs, ArticlePropertiesReplaceTheFourTextsOnlyOnOKAndNeedAnActiveDocument) {
  if (!HaveDisplay()) return;
  // Makes the strings with the same allocator that QVArticleInfoFree and the dialog use to free
  // them; literals could not be given to them.
  auto text = [](const char *t) {
    auto *copy = static_cast<char *>(QSMemAlloc(static_cast<QSUns32>(std::strlen(t) + 1)));
    std::strcpy(copy, t);
    return copy;
  };
  QVArticleInfoRec r{text("Ann"), text("Old title"), nullptr, text("k")};
  bool shown = false;
  gStep = [&](CFwWnd *, HWND) { shown = true; };
  EXPECT_EQ(QVDialogArticleProperties(doc, &r), 1);  // no active document
  EXPECT_FALSE(shown);
  QVAppPushModalDoc(doc);
  // Cancel comes first, so the second run still finds "Old title" and thereby shows that the first
  // changed nothing.
  for (int button : {IDCANCEL, IDOK}) {
    std::string title;
    gStep = [&](CFwWnd *, HWND window) {
      title = ItemText(window, QS_CTL_DESC_TITLE);
      SetDlgItemTextA(window, QS_CTL_DESC_TITLE, "New title");
      SetDlgItemTextA(window, QS_CTL_DESC_SUBJECT, "A subject");
      Press(window, button);
    };
    EXPECT_EQ(QVDialogArticleProperties(doc, &r), button == IDOK ? 0 : 1);
    EXPECT_EQ(title, "Old title");
  }
  QVAppPopModalDoc();
  EXPECT_STREQ(r.title, "New title");
  // The subject was null before, so a missing text is filled in like one that was replaced.
  ASSERT_NE(r.subject, nullptr);
  EXPECT_STREQ(r.subject, "A subject");
  EXPECT_STREQ(r.author, "Ann");
  EXPECT_STREQ(r.keywords, "k");
  QVArticleInfoFree(&r);
}

// Calls the table directly with null requests, which the viewer's own wrappers would not pass on
// in this form.
TEST_F(EditDialogs, SlotsAnswerOneForANoneRequestWithoutADialogEvenWhileAnEditorIsOpen) {
  if (!HaveDisplay()) return;
  const QVDialogProcs &p = gShellDialogProcs;
  struct Case {
    const char *name;
    std::function<QSInt16()> call;
    QSInt16 expect;
  };
  // The expected answer is 1, the same as for a cancelled dialog. The fonts entry is the exception
  // with 0.
  const Case cases[] = {
      {"DeletePages", [&] { return p.DeletePages(doc, nullptr); }, 1},
      {"RotatePages", [&] { return p.RotatePages(doc, nullptr); }, 1},
      {"ExtractPages", [&] { return p.ExtractPages(doc, nullptr); }, 1},
      {"InsertPages", [&] { return p.InsertPages(doc, nullptr); }, 1},
      {"ReplacePages", [&] { return p.ReplacePages(doc, nullptr); }, 1},
      {"CropPages", [&] { return p.CropPages(doc, nullptr); }, 1},
      {"GoToPage", [&] { return p.GoToPage(doc, nullptr); }, 1},
      {"ZoomTo", [&] { return p.ZoomTo(doc, nullptr); }, 1},
      {"DocInfo", [&] { return p.DocInfo(doc, nullptr); }, 1},
      {"OpenInfo", [&] { return p.OpenInfo(doc, nullptr); }, 1},
      {"FontsInfo", [&] { return p.FontsInfo(doc, nullptr); }, 0},
      {"GeneralPrefs", [&] { return p.GeneralPrefs(nullptr); }, 1},
      {"NotePrefs", [&] { return p.NotePrefs(nullptr); }, 1},
      {"FullScreenPrefs", [&] { return p.FullScreenPrefs(nullptr); }, 1},
      {"NoteProperties", [&] { return p.NoteProperties(doc, nullptr); }, 1},
      {"ArticleProperties", [&] { return p.ArticleProperties(doc, nullptr); }, 1},
      {"ArticleTool", [&] { return p.ArticleTool(nullptr); }, 1},
      // A none request is refused before the one-editor rule.
      {"ActionDialog", [&] { return p.ActionDialog(doc, nullptr); }, 1},
      {"BookmarkProperties", [&] { return p.BookmarkProperties(doc, nullptr); }, 1},
      {"LinkProperties", [&] { return p.LinkProperties(doc, nullptr); }, 1},
  };
  // With an active document in place, a refusal cannot come from the lack of one, as it would for
  // the article properties.
  QVAppPushModalDoc(doc);
  auto pop = QSScopeExit([] { QVAppPopModalDoc(); });
  for (bool editorOpen : {false, true}) {
    SCOPED_TRACE(editorOpen);
    if (editorOpen) {
      ASSERT_EQ(QVDialogLinkProperties(doc, &link), 0);
    }
    int shown = 0;
    gStep = [&](CFwWnd *, HWND window) {
      shown++;
      Press(window, IDCANCEL);
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.call(), c.expect);
    }
    EXPECT_EQ(shown, 0);
  }
}

// On OK the chosen text is copied before the old one is given up. If the copy fails, the request
// must still own its old block, or the caller would free a wrong one.
TEST_F(EditDialogs, TheListChooserKeepsTheFormerChoiceWhenItsCopyCannotBeMade) {
  if (!HaveDisplay()) return;
  QVListRequest r{};
  r.fillMode = 1;
  r.enumerate = FillThree;
  r.chosen = static_cast<char *>(QSMemAlloc(8));
  ASSERT_NE(r.chosen, nullptr);
  std::strcpy(r.chosen, "First");
  // The address is kept as well as compared by content, to show that it is the same block and not
  // an equal copy.
  char *const former = r.chosen;
  // The OK press is taken after the hook: the copy is the next block asked
  // for (and its retry after purging).
  {
    // Switches the forced failure off at the end of the block, also when the test leaves it early.
    auto stop = QSScopeExit([] { QSPlatMemFailNext(0); });
    gStep = [&](CFwWnd *, HWND window) {
      SendDlgItemMessageA(window, QS_CTL_CHOOSE_LIST, LB_SETCURSEL, 2, 0);
      Press(window, IDOK);
      // Set last in the step, after the selection and the posted press, so that nothing in the
      // step itself uses up a failure. Two are needed because the allocator tries again once.
      QSPlatMemFailNext(2);
    };
    EXPECT_EQ(QVDialogArticleTool(&r), 1);
  }
  EXPECT_EQ(r.chosen, former);
  EXPECT_STREQ(r.chosen, "First");
  // With memory again the choice is copied.
  gStep = [&](CFwWnd *, HWND window) {
    SendDlgItemMessageA(window, QS_CTL_CHOOSE_LIST, LB_SETCURSEL, 2, 0);
    Press(window, IDOK);
  };
  ASSERT_EQ(QVDialogArticleTool(&r), 0);
  EXPECT_STREQ(r.chosen, "Third");
  QSMemFree(r.chosen);
}

// The smallest size the window takes when dragged: its size when made.
void ExpectMadeSizeIsTheSmallest(HWND window) {
  RECT r{};
  ASSERT_TRUE(GetWindowRect(window, &r));
  // Cleared first, so a dialog that does not answer the message leaves zeros and fails. The
  // question is asked directly, without dragging the window.
  MINMAXINFO info{};
  SendMessageA(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, r.right - r.left);
  EXPECT_EQ(info.ptMinTrackSize.y, r.bottom - r.top);
}

TEST_F(EditDialogs, TheListChooserAndTheArticlesDialogShrinkNoSmallerThanMade) {
  if (!HaveDisplay()) return;
  bool seen = false;
  gStep = [&](CFwWnd *, HWND window) {
    seen = true;
    ExpectMadeSizeIsTheSmallest(window);
    Press(window, IDCANCEL);
  };
  QVListRequest r{};
  r.fillMode = 1;
  r.enumerate = FillThree;
  EXPECT_EQ(QVDialogArticleTool(&r), 1);
  EXPECT_TRUE(seen);
  // The articles dialog is modeless and looked at after its call. A step left over from the
  // chooser would cancel it.
  gStep = nullptr;
  auto dropDialog = QSScopeExit([] { ShellDestroyArticlesDialog(); });
  ASSERT_EQ(QVDialogArticles(doc), 0);
  ASSERT_NE(ShellArticlesDialogWindow(), nullptr);
  ExpectMadeSizeIsTheSmallest(ShellArticlesDialogWindow());
}

// What CheckLinkAnswer replies: 0 refuses the link and keeps the editor open, 1 lets it end. It
// starts at 1 and the test sets it back.
QSInt16 gCheckAnswer = 1;
int gChecks = 0;
std::vector<std::string> gTypeChanges;
QSInt16 QSCALL CheckLinkAnswer(QVLinkProps *) {
  gChecks++;
  return gCheckAnswer;
}
// Notes each change as "previous>chosen", in the names the list shows, so that the order and
// number of calls can be checked too.
char *QSCALL RecordSetType(QVActionRequest *, const char *previous, const char *chosen, const char *, const char *) {
  gTypeChanges.push_back(std::string(previous) + ">" + chosen);
  return nullptr;
}

// The two functions go into the record the fixture already installed, before the editor opens. A
// refused OK must neither close the editor nor report an end.
TEST_F(EditDialogs, ARefusedLinkStaysOpenAndTypeChangesReachTheLinkHandling) {
  if (!HaveDisplay()) return;
  procs_.CheckLink = CheckLinkAnswer;
  procs_.SetType = RecordSetType;
  gChecks = 0;
  gTypeChanges.clear();
  link.borderWidth = 2;
  request.currentType = QSAtomFromString("Nothing");
  request.noHandler = 1;
  HWND window = nullptr;
  gStep = [&](CFwWnd *, HWND w) { window = w; };
  ASSERT_EQ(QVDialogLinkProperties(doc, &link), 0);
  const std::string none = Language(QS_UI_BASE + QV_STR_NO_ACTION);
  // Loading asks once with the type shown; a choice in the list asks again.
  HWND types = GetDlgItem(window, QS_CTL_ACTION_TYPE);
  SendMessageA(types, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(none.c_str()));
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(311, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
  // One call from loading and one from the choice. The first entry is left unchecked; the second
  // must start from the unknown type and lead to "no action".
  ASSERT_EQ(gTypeChanges.size(), 2u);
  EXPECT_EQ(gTypeChanges[1], Language(QS_UI_BASE + QV_STR_UNKNOWN_TYPE) + ">" + none);
  EXPECT_EQ(request.changed, 1);
  gCheckAnswer = 0;
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_TRUE(IsWindow(window));
  // The refusal came before the end of the edit was reported, so the link handling still has its
  // record.
  EXPECT_EQ(gLinkEnd.calls, 0);
  gCheckAnswer = 1;
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_FALSE(IsWindow(window));
  // One check for each press of OK. The second passes and the edit ends as accepted with the width
  // it came with.
  EXPECT_EQ(gChecks, 2);
  EXPECT_EQ(gLinkEnd.accepted, 1);
  EXPECT_EQ(gLinkEnd.width, 2);
  // A type the list does not offer is still the one handed on.
  request.noHandler = 0;
  gTypeChanges.clear();
  ASSERT_EQ(QVDialogLinkProperties(doc, &link), 0);
  ASSERT_EQ(gTypeChanges.size(), 1u);
  // The type has no place in the list although noHandler is 0, so the unknown name stands on both
  // sides of the change.
  EXPECT_EQ(gTypeChanges[0],
            Language(QS_UI_BASE + QV_STR_UNKNOWN_TYPE) + ">" + Language(QS_UI_BASE + QV_STR_UNKNOWN_TYPE));
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

/* ---- Articles ---- */

// Two titled articles on one page, written as a file for the dialogs to open.
std::string TwoArticlesFile() {
  // Two articles with one bead each on a single page of 400 by 400, side by side. A bead that is
  // alone names itself as both the next and the previous one, which closes its ring.
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R /Threads [10 0 R 11 0 R] >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /B [20 0 R 21 0 R] >>");
  b.Add(10, "<< /Type /Thread /F 20 0 R /I << /Title (Harbour news) /Author (Ann) >> >>");
  // The two differ in title and author, so the tests can tell which one a dialog shows.
  b.Add(11, "<< /Type /Thread /F 21 0 R /I << /Title (Weather) /Author (Bob) >> >>");
  b.Add(20, "<< /Type /Bead /T 10 0 R /N 20 0 R /V 20 0 R /P 3 0 R /R [10 10 190 390] >>");
  b.Add(21, "<< /Type /Bead /T 11 0 R /N 21 0 R /V 21 0 R /P 3 0 R /R [210 10 390 390] >>");
  const std::string path = TempPath("dialogs-two-articles.pdf");
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const std::string bytes = b.Build();
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return path;
}

// Reads the list anew at each call, so comparing two calls shows a refill. The titles used here
// are far shorter than the buffer.
std::vector<std::string> ListTexts(HWND list) {
  std::vector<std::string> out;
  const LRESULT n = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; i++) {
    char text[128] = "";
    SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    out.push_back(text);
  }
  return out;
}

// The dialog follows the active document, not the one passed to the call: before the document is
// made active the list is empty although doc was given.
TEST_F(InfoDialogs, TheArticlesDialogListsTitlesKeepsTheChoiceAndShowsTheChosenArticlesInfo) {
  if (!HaveDisplay()) return;
  const std::string path = TwoArticlesFile();
  QVDoc doc = Open(path);
  ASSERT_NE(doc, nullptr);
  auto dropDialog = QSScopeExit([] { ShellDestroyArticlesDialog(); });
  // No active document: an empty list and nothing to press.
  EXPECT_EQ(QVDialogArticles(doc), 0);
  HWND window = ShellArticlesDialogWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  HWND list = GetDlgItem(window, QS_CTL_ARTICLES_LIST);
  EXPECT_TRUE(ListTexts(list).empty());
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, IDOK)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, QS_CTL_ARTICLES_INFO)));
  EXPECT_EQ(IsDlgButtonChecked(window, QS_CTL_ARTICLES_HIDE), BST_CHECKED);

  // The same window again, filled from the active document, the first
  // article chosen.
  QVAppPushModalDoc(doc);
  auto pop = QSScopeExit([] { QVAppPopModalDoc(); });
  EXPECT_EQ(QVDialogArticles(doc), 0);
  // Calling again does not make a second window but fills the one that is there.
  EXPECT_EQ(ShellArticlesDialogWindow(), window);
  EXPECT_EQ(ListTexts(list), (std::vector<std::string>{"Harbour news", "Weather"}));
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 0);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, IDOK)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, QS_CTL_ARTICLES_INFO)));

  // A renamed or added article refills the list; the chosen title stays
  // chosen where it moved.
  SendMessageA(list, LB_SETCURSEL, 1, 0);
  PDDoc pd = QVDocGetPDDoc(doc);
  PDThreadSetInfo(PDDocGetThread(pd, 0), "Title", "Zoo", 3);
  // Nothing is called on the dialog in between: the change in the document reaches it by itself,
  // and the list is already new when the next line reads it.
  EXPECT_EQ(ListTexts(list), (std::vector<std::string>{"Zoo", "Weather"}));
  PDThread added = PDThreadNew(pd);
  PDThreadSetInfo(added, "Title", "Tides", 5);
  // The new article goes in after number 0, which moves "Weather" from the second place to the
  // third. The choice has to follow the title, so the index becomes 2.
  PDDocAddThread(pd, 0, added);
  EXPECT_EQ(ListTexts(list), (std::vector<std::string>{"Zoo", "Tides", "Weather"}));
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2);

  // Info shows the chosen article's properties.
  std::string shownTitle, shownAuthor;
  gStep = [&](CFwWnd *, HWND info) {
    shownTitle = ItemText(info, 245);
    shownAuthor = ItemText(info, 116);
    Press(info, IDCANCEL);
  };
  // The properties dialog is modal and runs inside this call, so the step has filled both strings
  // when it returns.
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(399, BN_CLICKED), 0);
  EXPECT_EQ(shownTitle, "Weather");
  EXPECT_EQ(shownAuthor, "Bob");

  // Reading keeps the dialog open with "hide after reading" off and hides
  // it with the box on; the close box only hides it.
  CheckDlgButton(window, QS_CTL_ARTICLES_HIDE, BST_UNCHECKED);
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_TRUE(IsWindowVisible(window));
  // Although the dialog stays open, reading hands the focus to the main window.
  EXPECT_EQ(GetFocus(), main.m_hWnd);
  CheckDlgButton(window, QS_CTL_ARTICLES_HIDE, BST_CHECKED);
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(QVDialogArticles(doc), 0);
  EXPECT_TRUE(IsWindowVisible(window));
  SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  Pump();
  EXPECT_FALSE(IsWindowVisible(window));
  // The close box hid the window without destroying it, so its handle is still the kept one.
  EXPECT_EQ(ShellArticlesDialogWindow(), window);
  DeleteFileA(path.c_str());
}

// A modeless dialog is kept and listed with the application so that it can be reused. One
// destroyed in its own start-up must end up in neither place.
TEST_F(InfoDialogs, TheFindAndArticlesDialogsEndedWhileStartingAreNotKeptAndOpenOnceNextTime) {
  if (!HaveDisplay()) return;
  auto dropDialogs = QSScopeExit([] {
    ShellDestroyArticlesDialog();
    ShellDestroyFindDialog();
  });
  // Lets one loop test both dialogs: how to show it, and how to get the window that is kept, or
  // null if there is none.
  struct Case {
    const char *name;
    QSInt16 (*show)();
    HWND (*kept)();
  };
  const Case cases[] = {
      {"find", [] { return QVDialogFind(nullptr, nullptr, nullptr); },
       [] {
         CFindDialog *find = ShellGetFindDialog();
         return find ? find->m_hWnd : nullptr;
       }},
      {"articles", [] { return QVDialogArticles(nullptr); }, [] { return ShellArticlesDialogWindow(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Counts are compared with the state before, so other windows in the list do not matter.
    const size_t listedBefore = app.modelessWindows.size();
    // Its start-up ends it: nothing is kept or listed, and nothing is freed
    // twice or read after it went.
    int started = 0;
    gStep = [&](CFwWnd *, HWND window) {
      ++started;
      DestroyWindow(window);
    };
    // The call answers 0 even though the window was destroyed during it; the kept window tells the
    // difference.
    EXPECT_EQ(c.show(), 0);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(c.kept(), nullptr);
    EXPECT_EQ(app.modelessWindows.size(), listedBefore);

    // The next time it comes up, listed once, and is then reused.
    gStep = [&](CFwWnd *, HWND) { ++started; };
    EXPECT_EQ(c.show(), 0);
    HWND window = c.kept();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(std::count(app.modelessWindows.begin(), app.modelessWindows.end(), window), 1);
    ShowWindow(window, SW_HIDE);
    EXPECT_EQ(c.show(), 0);
    EXPECT_EQ(c.kept(), window);
    EXPECT_TRUE(IsWindowVisible(window));
    // The start-up ran once for the destroyed window and once for the lasting one. Showing it
    // again after hiding did not run it a third time.
    EXPECT_EQ(started, 2);
    EXPECT_EQ(std::count(app.modelessWindows.begin(), app.modelessWindows.end(), window), 1);
    // Destroyed, it leaves the list and is made anew.
    DestroyWindow(window);
    // Destroying the window clears the kept reference and the list entry together, so the next
    // call would make a new one.
    EXPECT_EQ(c.kept(), nullptr);
    EXPECT_EQ(app.modelessWindows.size(), listedBefore);
  }
}

}  // namespace

#endif
