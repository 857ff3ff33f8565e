// The program's print dialog and the cancel dialog under Wine. Wine here
// has no printer: the dialog then says QS_STR_NO_PRINTER and cannot be used. The
// common dialog is otherwise stood in for by one that shows the dialog's
// own template with its hook, driven through the dialog test hook.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "print_win.h"
#include "qs_resource_ids.h"
#include "qs_startup.h"
#include "qv_alert.h"
#include "qv_platform.h"
#include "qv_startup.h"
#include "qv_prefs.h"
#include "shell_app.h"
#include "shell_modules.h"
#include "shell_print.h"
#include "shell_services_win.h"
#include "win_app_test_util.h"

namespace {

using shelltest::ItemText;

// Messages from both alert routes land here: the alert callback installed in SetUp and TestApp's
// message box. SetUp empties it, so a test can assert the exact number of alerts as well as their
// text.
std::vector<std::string> gAlerts;

// A null message is kept as an empty string, so the alert still counts. The return value 1 stands
// for the user's answer.
QSInt16 QSCALL RecordAlert(QVDoc, QSInt16, const char *message, const char *, const char *, const char *, QSBool) {
  gAlerts.push_back(message ? message : "");
  return 1;
}

// The step runs inside the modal loop, so it has to end the dialog itself or DoModal would not
// return. The steps capture locals of their test by reference, which is why TearDown drops the
// last one.
std::function<void(HWND)> gStep;
void Hook(CFwWnd *, HWND window) {
  if (gStep) gStep(window);
}

// The stand-in common dialog: a default printer that is only a name, and
// the dialog's template run with its hook.
BOOL StandIn(PRINTDLGA *pd, DWORD *error) {
  *error = 0;
  // This request wants only the default printer's data and shows no dialog. It needs no display,
  // so tests that never run the template work without one.
  if (pd->Flags & PD_RETURNDEFAULT) {
    // Three strings in a row: "fake" takes 5 bytes with its terminator and "Fake Printer" 13, so
    // the device name starts at 5 and the port at 5 + 13 = 18. The offsets below add the size of
    // DEVNAMES because they count from the start of the block.
    const char names[] = "fake\0Fake Printer\0FILE:\0";
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DEVNAMES) + sizeof names);
    auto dn = static_cast<DEVNAMES *>(GlobalLock(block));
    dn->wDriverOffset = sizeof(DEVNAMES);
    dn->wDeviceOffset = sizeof(DEVNAMES) + 5;
    dn->wOutputOffset = sizeof(DEVNAMES) + 18;
    dn->wDefault = DN_DEFAULTPRN;
    std::memcpy(dn + 1, names, sizeof names);
    GlobalUnlock(block);
    // The handle passes to the caller with the PRINTDLGA; nothing here frees it.
    pd->hDevNames = block;
    return TRUE;
  }
  auto tmpl = static_cast<LPCDLGTEMPLATEA>(LockResource(pd->hPrintTemplate));
  // The hook serves as the whole dialog procedure, and the PRINTDLGA goes in as the init parameter
  // because a print hook expects it in the lParam of WM_INITDIALOG.
  const INT_PTR result =
      DialogBoxIndirectParamA(GetModuleHandleA(nullptr), tmpl, pd->hwndOwner,
                              reinterpret_cast<DLGPROC>(pd->lpfnPrintHook), reinterpret_cast<LPARAM>(pd));
  // Every other result, a failed creation included, gives FALSE with the error still 0, which
  // reads as a cancel.
  return result == IDOK;
}

class TestApp : public CViewerApp {
 public:
  int DoMessageBox(const char *prompt, UINT, UINT) override {
    gAlerts.push_back(prompt ? prompt : "");
    return IDOK;
  }
};

// Reads the control's own style bit. IsWindowVisible would also demand that the dialog be shown
// already, which need not hold when the hook runs.
bool Visible(HWND dialog, int id) {
  HWND c = GetDlgItem(dialog, id);
  return c && (GetWindowLongA(c, GWL_STYLE) & WS_VISIBLE);
}
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
// CheckDlgButton sends no notification, so the BN_CLICKED command is sent by hand after the state
// has changed. It toggles: a button already checked ends up unchecked, and other radio buttons of
// the group are not touched.
void Click(HWND dialog, int id) {
  CheckDlgButton(dialog, id, Checked(dialog, id) ? BST_UNCHECKED : BST_CHECKED);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}
// The hook gets the command first, while the controls still exist. EndDialog then supplies the
// IDOK that StandIn turns into TRUE.
void Ok(HWND dialog) {
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EndDialog(dialog, IDOK);
}

class PrintDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    QSSupportStartup();
    alerts_.size = sizeof alerts_;
    alerts_.AlertBox = RecordAlert;
    QVAlertSetPlatProcs(&alerts_);
    ASSERT_TRUE(shelltest::LoadAppLanguageAndSettings(app, "print_dialog_test.ini"));
    app.settingsLoaded = true;
    gAlerts.clear();
    gStep = nullptr;
    FwSetDialogTestHook(Hook);
    saved_ = gShellRunPrintDialog;
    QVAppSetPreference(qvpShrinkToFit, 0);
    // The preference counts from zero: 1 is level 2, and choosing level 1 later stores 0.
    QVAppSetPreference(qvpPSLevel, 1);
    QVAppSetPreference(qvpPrintDialogFlag, 0);
  }
  void TearDown() override {
    gShellRunPrintDialog = saved_;
    FwSetDialogTestHook(nullptr);
    gStep = nullptr;
    shelltest::FreeAppLanguageAndSettings(app);
    QVAppForgetPlatform();
    QSSupportShutdown();
  }
  std::string Language(UINT id) { return shelltest::LanguageText(app.languageModule, id); }
  // Tells only whether the file exists, not what is in it.
  bool SettingsWritten() { return GetFileAttributesA(app.m_profileName.c_str()) != INVALID_FILE_ATTRIBUTES; }
  QVAlertProcs alerts_{};
  TestApp app;
  BOOL (*saved_)(PRINTDLGA *, DWORD *) = nullptr;
};

TEST_F(PrintDialogs, WithoutAPrinterTheDialogSays18252AndCannotBeUsed) {
  {
    CViewerPrintDialog dialog(nullptr, nullptr, nullptr, true);
    EXPECT_TRUE(dialog.TemplateMissing());
    EXPECT_FALSE(dialog.DoModal());
  }
  ASSERT_EQ(gAlerts.size(), 1u);
  EXPECT_EQ(gAlerts[0], Language(QS_STR_NO_PRINTER));
  EXPECT_FALSE(SettingsWritten());
}

TEST_F(PrintDialogs, PostScriptControlsFollowThePrinter) {
  if (!shelltest::HaveDisplay()) return;
  gShellRunPrintDialog = StandIn;
  for (bool ps : {false, true}) {
    SCOPED_TRACE(ps ? "PostScript" : "other printer");
    // Guards against a hook that is never called, since the checks inside the step would then be
    // skipped unnoticed.
    bool ran = false;
    gStep = [&](HWND d) {
      ran = true;
      for (int id : {QS_CTL_PRINT_LEVEL1, QS_CTL_PRINT_LEVEL2, QS_CTL_PRINT_NO_HALFTONES, QS_CTL_PRINT_PS_GROUP})
        EXPECT_EQ(Visible(d, id), ps) << id;
      // No document with composite fonts, and no copy-count escape on a
      // printer that is only a name.
      for (int id : {QS_CTL_PRINT_AS_IMAGE, QS_CTL_PRINT_COPIES_LABEL, QS_CTL_PRINT_COPIES, QS_CTL_PRINT_COPIES_EXTRA})
        EXPECT_FALSE(Visible(d, id)) << id;
      EXPECT_TRUE(Checked(d, QS_CTL_PRINT_LEVEL2));        // level 2 from the preference
      EXPECT_TRUE(Checked(d, QS_CTL_PRINT_NO_HALFTONES));  // no halftone screens by default
      EndDialog(d, IDCANCEL);
    };
    CViewerPrintDialog dialog(nullptr, nullptr, nullptr, ps);
    ASSERT_FALSE(dialog.TemplateMissing());
    EXPECT_FALSE(dialog.DoModal());
    EXPECT_TRUE(ran);
    EXPECT_EQ(dialog.PrintAsImage(), !ps);
  }
  EXPECT_TRUE(gAlerts.empty());
  // Closed without changes: nothing written.
  EXPECT_FALSE(SettingsWritten());
}

TEST_F(PrintDialogs, CurrentPageTypedRangeAndOptionsReachTheJobAndThePreferences) {
  if (!shelltest::HaveDisplay()) return;
  gShellRunPrintDialog = StandIn;
  {
    CViewerPrintDialog dialog(nullptr, nullptr, nullptr, true);
    // The last page offered; choosing all pages puts this 9 in the "to" field below.
    dialog.pd.nMaxPage = 9;
    gStep = [&](HWND d) {
      Click(d, QS_CTL_PRINT_CURRENT_PAGE);
      EXPECT_EQ(ItemText(d, QS_CTL_PRINT_FROM), "1");
      EXPECT_EQ(ItemText(d, QS_CTL_PRINT_TO), "1");
      EXPECT_TRUE(dialog.HasCurrentRange());
      EXPECT_TRUE(dialog.pd.Flags & PD_SELECTION);
      EXPECT_FALSE(Checked(d, QS_CTL_PRINT_PAGE_RANGE));
      // Typing a page chooses the range button, not the current page.
      SetDlgItemTextA(d, QS_CTL_PRINT_TO, "4");
      // Setting the text makes the edit control notify the dialog before the call returns, so no
      // command has to be sent for it.
      EXPECT_TRUE(Checked(d, QS_CTL_PRINT_PAGE_RANGE));
      EXPECT_FALSE(Checked(d, QS_CTL_PRINT_CURRENT_PAGE));
      EXPECT_FALSE(dialog.HasCurrentRange());
      EXPECT_TRUE(dialog.pd.Flags & PD_PAGENUMS);
      EXPECT_FALSE(dialog.pd.Flags & PD_SELECTION);
      Click(d, QS_CTL_PRINT_ALL_PAGES);
      EXPECT_EQ(ItemText(d, QS_CTL_PRINT_TO), "9");
      EXPECT_FALSE(dialog.pd.Flags & PD_PAGENUMS);
      Click(d, QS_CTL_PRINT_SHRINK);
      // The box starts checked, so this click clears it: WriteHalftones becomes true and the print
      // dialog flag goes from 0 to 1.
      Click(d, QS_CTL_PRINT_NO_HALFTONES);
      // This moves the check mark only; the command on the next line is what tells the dialog.
      CheckRadioButton(d, QS_CTL_PRINT_LEVEL1, 1062, 1061);
      SendMessageA(d, WM_COMMAND, MAKEWPARAM(QS_CTL_PRINT_LEVEL1, BN_CLICKED), 0);
      Ok(d);
    };
    EXPECT_TRUE(dialog.DoModal());
    EXPECT_TRUE(dialog.ShrinkToFit());
    EXPECT_TRUE(dialog.WriteHalftones());
    EXPECT_EQ(dialog.PSLevel(), 1);
    EXPECT_FALSE(dialog.SetCopyCount(2));  // no copy-count escape
  }
  // The dialog object is gone by now, so these values come from the preferences alone.
  EXPECT_EQ(QVAppGetPreference(qvpShrinkToFit), 1);
  EXPECT_EQ(QVAppGetPreference(qvpPSLevel), 0);
  EXPECT_EQ(QVAppGetPreference(qvpPrintDialogFlag), 1);
  EXPECT_TRUE(SettingsWritten());
  EXPECT_TRUE(gAlerts.empty());
}

TEST_F(PrintDialogs, SetUpAfterTheDefaultPrinterChangedSays18263) {
  if (!shelltest::HaveDisplay()) return;
  gShellRunPrintDialog = StandIn;
  app.defaultPrinter = "A printer that is no longer the default,winspool,LPT1:";
  CViewerPrintDialog dialog(nullptr, nullptr, nullptr, true);
  gStep = [&](HWND d) {
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(QS_CTL_PRINT_SETUP, BN_CLICKED), 0);
    EndDialog(d, IDCANCEL);
  };
  EXPECT_FALSE(dialog.DoModal());
  ASSERT_EQ(gAlerts.size(), 1u);
  EXPECT_EQ(gAlerts[0], Language(QS_STR_PRINTER_CHANGED));
}

TEST_F(PrintDialogs, CommonDialogErrorsAreShownOrAskedAgain) {
  gShellRunPrintDialog = StandIn;
  CViewerPrintDialog dialog(nullptr, nullptr, nullptr, true);
  // A message of 0 means that no alert may appear.
  struct Case {
    DWORD error;
    UINT message;
    bool retry;
  } cases[] = {{0, 0, false},
               {PDERR_NODEFAULTPRN, QS_STR_NO_PRINTER, false},
               {PDERR_RETDEFFAILURE, 0, true},
               {PDERR_DEFAULTDIFFERENT, 0, true},
               {PDERR_PRINTERNOTFOUND, QS_STR_PRINTER_NOT_FOUND, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.error);
    gAlerts.clear();
    dialog.lastError = c.error;
    // Set anew for each case, so that its clearing after PDERR_RETDEFFAILURE can be seen.
    dialog.pd.Flags |= PD_RETURNDEFAULT;
    EXPECT_EQ(dialog.ReportError(), c.retry);
    ASSERT_EQ(gAlerts.size(), c.message ? 1u : 0u);
    if (c.message) {
      EXPECT_EQ(gAlerts[0], Language(c.message));
    }
    if (c.error == PDERR_RETDEFFAILURE) {
      EXPECT_FALSE(dialog.pd.Flags & PD_RETURNDEFAULT);
    }
    if (c.error == PDERR_DEFAULTDIFFERENT) {
      auto names = static_cast<DEVNAMES *>(GlobalLock(dialog.pd.hDevNames));
      EXPECT_FALSE(names->wDefault & DN_DEFAULTPRN);
      GlobalUnlock(dialog.pd.hDevNames);
    }
  }
}

// The dialog table's Print Setup runs the application's printer set-up.
TEST_F(PrintDialogs, PrintSetupCommandRunsTheSetUpDialog) {
  // Static, because a lambda that captures nothing is needed for the plain function pointer. They
  // outlive the test and are therefore reset first.
  static int runs = 0;
  static DWORD flags = 0;
  runs = 0;
  gShellRunPrintDialog = [](PRINTDLGA *pd, DWORD *error) -> BOOL {
    ++runs;
    flags = pd->Flags;
    *error = 0;
    return FALSE;  // cancelled
  };
  EXPECT_EQ(ShellPrintSetupCommand(), 0);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(flags & PD_PRINTSETUP);
  EXPECT_TRUE(gAlerts.empty());
}

TEST_F(PrintDialogs, CancelDialogShowsTheJobAndCancelSetsTheAbortFlag) {
  if (!shelltest::HaveDisplay()) return;
  HWND main = CreateWindowExA(0, "STATIC", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(main, nullptr);
  // Raised beforehand, so that the check below proves that opening the dialog clears it.
  PrintSetAbortFlag(1);
  HWND dialog = ShellOpenCancelDialog(main, "Report.pdf", "Office Laser", "on LPT1:", true);
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(PrintGetAbortFlag());  // cleared for the new dialog
  // The dialog is not modal by itself; disabling the owner keeps the user from working in it
  // during the job.
  EXPECT_FALSE(IsWindowEnabled(main));
  EXPECT_EQ(ItemText(dialog, QS_CTL_PRINTING_TITLE), "Report.pdf");
  EXPECT_EQ(ItemText(dialog, QS_CTL_PRINTING_PRINTER), "Office Laser");
  EXPECT_EQ(ItemText(dialog, QS_CTL_PRINTING_PORT), "on LPT1:");
  ShellCancelDialogPage(dialog, 3);
  std::string page = Language(QS_STR_PRINT_PAGE);
  page.replace(page.find("%1"), 2, "3");
  EXPECT_EQ(ItemText(dialog, QS_CTL_PRINTING_PAGE), page);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_TRUE(PrintGetAbortFlag());
  ShellCloseCancelDialog(dialog);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_TRUE(IsWindowEnabled(main));
  DestroyWindow(main);
  // The flag is global and the cancel left it set; later tests must not inherit it.
  PrintSetAbortFlag(0);
}

}  // namespace

#endif
