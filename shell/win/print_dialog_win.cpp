// The program's print dialog over the common print dialog, the cancel
// dialog of a running job, and the print job's user interface.
#include <algorithm>
#include <cstring>
#include <string>

#include "fw_win.h"
#include "pd_doc.h"
#include "print_job.h"
#include "print_request.h"
#include "print_win.h"
#include "qs_error.h"
#include "qs_resource_ids.h"
#include "qs_text.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_toolbar.h"
#include "shell_app.h"
#include "shell_dialogs.h"
#include "shell_modules.h"
#include "shell_plat_utils.h"
#include "shell_print.h"
#include "shell_procs_win.h"
#include "shell_services_win.h"

namespace {

// Puts the program's print dialog, the cancel dialog of a running job and a table of print
// callbacks on top of the Windows common print dialog. ShellInstallPrintUI registers the
// callbacks; the print code then calls RunDialog, which builds a CViewerPrintDialog, shows it for
// up to two passes and copies the result into a PrintDialogChoice. While the dialog is open,
// ShellPrintDialogHook passes its messages to the object, whose members hold the choices until
// RunDialog reads them and the destructor stores them as preferences. The printer DC and the two
// device blocks belong to the dialog object until RunDialog hands them to its caller.
constexpr int kSetupButton = QS_CTL_PRINT_SETUP;
constexpr int kPrinterName = QS_CTL_PRINT_PRINTER;
constexpr int kShrink = QS_CTL_PRINT_SHRINK;
constexpr int kAllPages = QS_CTL_PRINT_ALL_PAGES;
constexpr int kPageRange = QS_CTL_PRINT_PAGE_RANGE;
constexpr int kCurrentPage = QS_CTL_PRINT_CURRENT_PAGE;
constexpr int kSelection = 1057;  // the system dialog's own Selection button
constexpr int kFrom = QS_CTL_PRINT_FROM;
constexpr int kTo = QS_CTL_PRINT_TO;
constexpr int kLevel1 = QS_CTL_PRINT_LEVEL1;
constexpr int kLevel2 = QS_CTL_PRINT_LEVEL2;
constexpr int kPSGroup = QS_CTL_PRINT_PS_GROUP;
constexpr int kHalftones = QS_CTL_PRINT_NO_HALFTONES;
constexpr int kAsImage = QS_CTL_PRINT_AS_IMAGE;
constexpr int kCopiesLabel = QS_CTL_PRINT_COPIES_LABEL;
constexpr int kCopies = QS_CTL_PRINT_COPIES;
constexpr int kCopiesExtra = QS_CTL_PRINT_COPIES_EXTRA;
constexpr UINT kTemplate = QS_DLG_PRINT;
constexpr UINT kCancelTemplate = QS_DLG_PRINTING;
constexpr UINT kPrintFileCaption = QS_STR_PRINT_FILE_CAPTION;
constexpr UINT kPrintFileFilter = QS_STR_PRINT_FILE_FILTER;

// Edits set by the dialog itself are no choice of the user.
bool gSettingEdits = false;

void Show(HWND dialog, int id, bool show) {
  if (HWND c = GetDlgItem(dialog, id)) ShowWindow(c, show ? SW_SHOW : SW_HIDE);
}
// Disabling as well as hiding keeps a control that does not apply out of reach of its keyboard
// shortcut.
void ShowEnable(HWND dialog, int id, bool on) {
  Show(dialog, id, on);
  if (HWND c = GetDlgItem(dialog, id)) EnableWindow(c, on);
}

void Message(UINT number, HWND owner) { PlatMessageBoxById(number, owner, MB_OK | MB_ICONEXCLAMATION); }

// A null DC counts as no support, so callers can pass the result of PrinterIC unchecked.
bool QueryEscape(HDC dc, int escape) {
  return dc && ::Escape(dc, QUERYESCSUPPORT, sizeof escape, reinterpret_cast<LPCSTR>(&escape), nullptr) > 0;
}

void SetEdits(HWND dialog, int from, int to) {
  // SetDlgItemInt makes the edit send EN_CHANGE before it returns, and the hook carries that to
  // OnCommand. Without the flag, choosing the current page would be taken for a typed range.
  gSettingEdits = true;
  SetDlgItemInt(dialog, kFrom, (UINT)from, FALSE);
  SetDlgItemInt(dialog, kTo, (UINT)to, FALSE);
  gSettingEdits = false;
}

// One range button is on. The system's dialog knows only its own three
// (it turns Pages on when the page edits change, as setting them for the
// current page does), not the current page's.
void CheckRange(HWND dialog, int id) {
  for (int button : {kAllPages, kSelection, kPageRange, kCurrentPage})
    CheckDlgButton(dialog, button, button == id ? BST_CHECKED : BST_UNCHECKED);
}

// The chosen printer's name on the dialog's printer line, which the common
// dialog leaves empty on a template without its printer list.
void ShowPrinterName(HWND dialog, HGLOBAL devNames) {
  char shown[2] = "";
  // Two bytes are enough, since the only question is whether the line has any text. A line that is
  // already filled stays as it is.
  if (!devNames || GetDlgItemTextA(dialog, kPrinterName, shown, sizeof shown) > 0) return;
  const SIZE_T size = GlobalSize(devNames);
  const auto *names = static_cast<const DEVNAMES *>(GlobalLock(devNames));
  if (!names) return;
  std::string device;
  // The offset counts from the start of the block and is checked against the block's real size.
  // strnlen stops at the end of the block if the name has no terminator, and an offset out of
  // range leaves the name empty.
  if (size >= sizeof(DEVNAMES) && names->wDeviceOffset < size) {
    const char *at = reinterpret_cast<const char *>(names) + names->wDeviceOffset;
    device.assign(at, strnlen(at, size - names->wDeviceOffset));
  }
  GlobalUnlock(devNames);
  SetDlgItemTextA(dialog, kPrinterName, device.c_str());
}

}  // namespace

// Returning FALSE lets the common dialog go on with a message, and TRUE ends its handling here.
// Exceptions stop at the catch because the callers of this function are system code that cannot
// carry them.
UINT_PTR CALLBACK ShellPrintDialogHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    if (message == WM_INITDIALOG) {
      auto pd = reinterpret_cast<PRINTDLGA *>(lParam);
      auto self = pd ? reinterpret_cast<CViewerPrintDialog *>(pd->lCustData) : nullptr;
      if (!self) return TRUE;
      // Only WM_INITDIALOG carries the PRINTDLGA, so the object is kept as a window property for
      // the messages that follow. Messages that arrive before this find no property and go on to
      // the system.
      SetPropA(window, "QVPrintDialog", self);
      self->m_hWnd = window;
      ShowPrinterName(window, pd->hDevNames);
      self->OnInitDialog();
      // Runs after OnInitDialog, so the test hook sees the controls already filled and placed.
      if (FwDialogHook test = FwGetDialogTestHook()) test(nullptr, window);
      return TRUE;
    }
    auto self = static_cast<CViewerPrintDialog *>(GetPropA(window, "QVPrintDialog"));
    if (!self) return FALSE;
    // The dialog is also activated when the user comes back to it from another window, so the
    // printer's abilities are asked for again each time.
    if (message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE) {
      self->OnActivate();
      return FALSE;
    }
    if (message == WM_COMMAND) {
      const int id = LOWORD(wParam);
      if (id == kSetupButton && HIWORD(wParam) == BN_CLICKED) {
        // A default printer changed since start-up cannot be set up here.
        char device[101] = "";
        GetProfileStringA("windows", "device", "", device, sizeof device);
        CViewerApp *app = ShellGetApp();
        if (app && app->defaultPrinter != device) {
          // Returning TRUE after the message swallows the click, so the system does not open its
          // setup dialog.
          Message(QS_STR_PRINTER_CHANGED, window);
          return TRUE;
        }
        return FALSE;
      }
      // OnCommand records the choice first; the FALSE that follows still lets the system's dialog
      // act on the same command.
      self->OnCommand(id, HIWORD(wParam));
      return FALSE;
    }
    if (message == WM_DESTROY) {
      RemovePropA(window, "QVPrintDialog");
      // With no window, UpdateControls and PlaceOver do nothing, and ReportError uses the owner
      // window for its message.
      self->m_hWnd = nullptr;
    }
  } catch (...) {
    if (CFwApp *app = FwGetApp()) app->OnWndProcException();
  }
  return FALSE;
}

// The common dialog is run once here with PD_RETURNDEFAULT, which shows nothing and only fills in
// the default printer's device blocks. The flags and template for the visible run are set
// afterwards, so DoModal has only to add PD_RETURNDC. Callers check TemplateMissing before going
// on.
CViewerPrintDialog::CViewerPrintDialog(HWND parent, HWND placement, QVDoc doc, bool postScript)
    : doc_(doc), placement_(placement), postScript_(postScript) {
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = parent;
  pd.Flags = PD_ALLPAGES | PD_NOSELECTION | PD_RETURNDEFAULT;
  pd.nCopies = 1;
  shrink_ = QVAppGetPreference(qvpShrinkToFit) != 0;
  // Only 0 and 1 have a radio button. A stored 2 comes in as 1 and, if left alone, is stored as 1
  // by the destructor.
  level_ = (int32_t)std::clamp<QVPrefValue>(QVAppGetPreference(qvpPSLevel), 0, 1);
  printAsImage_ = !postScript;
  // The box is the inverse of the preference: a stored 0 ticks it, and the destructor turns it
  // back the same way.
  halftoneBox_ = QVAppGetPreference(qvpPrintDialogFlag) == 0;
  // If counting the pages fails, the error is dropped and pageCount_ keeps its initial value.
  if (PDDoc pdDoc = doc ? QVDocGetPDDoc(doc) : nullptr) QSTryIgnore([&] { pageCount_ = PDDocGetNumPages(pdDoc); });
  DWORD error = 0;
  if (!gShellRunPrintDialog(&pd, &error)) {
    // templateMissing_ keeps DoModal from running, and noDefaultPrinter_ keeps the destructor from
    // writing preferences.
    noDefaultPrinter_ = templateMissing_ = true;
    Message(QS_STR_NO_PRINTER, parent);
    return;
  }
  // Left set, this flag would make DoModal return the default printer again without showing a
  // dialog.
  pd.Flags &= ~PD_RETURNDEFAULT;
  pd.Flags |= PD_ENABLEPRINTTEMPLATEHANDLE | PD_ENABLEPRINTHOOK;
  CViewerApp *app = ShellGetApp();
  if (app && app->settings.printToFile) pd.Flags |= PD_PRINTTOFILE;
  HMODULE language = app ? app->languageModule : nullptr;
  // Resource type 5 is RT_DIALOG. The template comes from the language module, so without that
  // module there is no dialog.
  HRSRC found = language ? FindResourceA(language, MAKEINTRESOURCEA(kTemplate), MAKEINTRESOURCEA(5)) : nullptr;
  if (!found) {
    templateMissing_ = true;
    return;
  }
  template_ = LoadResource(language, found);
  if (!template_) {
    templateMissing_ = true;
    Message(QS_STR_PRINTER_SETUP, parent);
    return;
  }
  pd.hPrintTemplate = template_;
  pd.lpfnPrintHook = ShellPrintDialogHook;
  // The hook gets this pointer back through the PRINTDLGA at WM_INITDIALOG, so the object must
  // stay at the same address while the dialog is open.
  pd.lCustData = reinterpret_cast<LPARAM>(this);
  pd.nMinPage = 1;
  pd.nFromPage = pd.nToPage = 1;
}

// RunDialog sets the handles it has passed on to null, so only those still owned here are
// released.
CViewerPrintDialog::~CViewerPrintDialog() {
  if (template_) FreeResource(template_);
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
  if (pd.hDC) DeleteDC(pd.hDC);
  if (noDefaultPrinter_) return;
  // The choices the user changed become the preferences.
  CViewerApp *app = ShellGetApp();
  const int toFile = (pd.Flags & PD_PRINTTOFILE) ? 1 : 0;
  // The members follow the clicks as they happen, so a changed shrink box is stored even when the
  // dialog was then cancelled.
  const bool changed = (QVAppGetPreference(qvpShrinkToFit) != 0) != shrink_ ||
                       QVAppGetPreference(qvpPSLevel) != level_ ||
                       (QVAppGetPreference(qvpPrintDialogFlag) != 0) != !halftoneBox_ ||
                       (app && (app->settings.printToFile != 0) != (toFile != 0));
  if (!changed) return;
  QVAppSetPreference(qvpShrinkToFit, shrink_ ? 1 : 0);
  QVAppSetPreference(qvpPSLevel, level_);
  QVAppSetPreference(qvpPrintDialogFlag, halftoneBox_ ? 0 : 1);
  if (app) {
    app->settings.printToFile = toFile;
    // Settings that were never loaded are changed in memory only and not written out.
    if (app->settingsLoaded) app->SaveSettings();
  }
}

// False means either Cancel or failure. lastError starts at 0, so a nonzero value afterwards marks
// a failure.
bool CViewerPrintDialog::DoModal() {
  if (templateMissing_) return false;
  pd.Flags |= PD_RETURNDC;
  lastError = 0;
  return gShellRunPrintDialog(&pd, &lastError) != FALSE;
}

// Returns an information context that the caller must delete, or null when there are no device
// names. The names are offsets into the locked block, so it stays locked until CreateICA has used
// them. A missing device mode is passed as null.
HDC CViewerPrintDialog::PrinterIC() const {
  if (!pd.hDevNames) return nullptr;
  auto names = static_cast<DEVNAMES *>(GlobalLock(pd.hDevNames));
  if (!names) return nullptr;
  const char *base = reinterpret_cast<const char *>(names);
  auto mode = pd.hDevMode ? static_cast<DEVMODEA *>(GlobalLock(pd.hDevMode)) : nullptr;
  HDC ic = CreateICA(base + names->wDriverOffset, base + names->wDeviceOffset, base + names->wOutputOffset, mode);
  if (mode) GlobalUnlock(pd.hDevMode);
  GlobalUnlock(pd.hDevNames);
  return ic;
}

// The answer decides whether the print-as-image box is offered. With page 5 chosen as the current
// page only 5 to 5 is searched, while a typed range of 3 to 7 still searches 1 to pageCount_. For
// a printer without PostScript the fonts are not searched.
void CViewerPrintDialog::RecheckCompositeFonts() {
  PDDoc pdDoc = doc_ ? QVDocGetPDDoc(doc_) : nullptr;
  // Without a current-page range the whole document is asked about.
  composite_ = postScript_ && pdDoc &&
               (HasCurrentRange() ? PrintDocHasCompositeFonts(pdDoc, currentFrom_, currentTo_)
                                  : PrintDocHasCompositeFonts(pdDoc, 1, pageCount_));
}

void CViewerPrintDialog::OnInitDialog() {
  ShowEnable(m_hWnd, kLevel1, postScript_);
  ShowEnable(m_hWnd, kLevel2, postScript_);
  Show(m_hWnd, kPSGroup, postScript_);
  RecheckCompositeFonts();
  ShowEnable(m_hWnd, kAsImage, composite_);
  // RunDialog clears the DC before each pass, so the driver is asked here about copies. If a DC is
  // already held, the earlier answer stands.
  if (!pd.hDC) {
    HDC ic = PrinterIC();
    copiesByDriver_ = QueryEscape(ic, PrintEscSetCopyCount);
    if (ic) DeleteDC(ic);
  }
  UpdateControls();
  ExchangeToControls();
  PlaceOver(placement_, false);
}

void CViewerPrintDialog::ExchangeToControls() {
  CheckDlgButton(m_hWnd, kShrink, shrink_ ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(m_hWnd, kHalftones, halftoneBox_ ? BST_CHECKED : BST_UNCHECKED);
  CheckRadioButton(m_hWnd, kLevel1, kLevel2, level_ ? kLevel2 : kLevel1);
  CheckDlgButton(m_hWnd, kAsImage, printAsImage_ ? BST_CHECKED : BST_UNCHECKED);
}

// Matches the visible controls to postScript_, composite_ and copiesByDriver_. Call it after any
// of the first or last changes; composite_ is worked out again here.
void CViewerPrintDialog::UpdateControls() {
  if (!m_hWnd) return;
  for (int id : {kLevel1, kLevel2, kHalftones}) ShowEnable(m_hWnd, id, postScript_);
  Show(m_hWnd, kPSGroup, postScript_);
  if (postScript_)
    RecheckCompositeFonts();
  else
    composite_ = false;
  ShowEnable(m_hWnd, kAsImage, composite_);
  for (int id : {kCopiesLabel, kCopies, kCopiesExtra}) Show(m_hWnd, id, copiesByDriver_);
}

// If no information context can be made, postScript_ keeps its last value but copiesByDriver_
// becomes false, which hides the copies controls.
void CViewerPrintDialog::OnActivate() {
  if (templateMissing_) return;
  HDC ic = PrinterIC();
  if (ic) {
    postScript_ = PrintQueryPassThrough(ic) != 0;
    if (postScript_) RecheckCompositeFonts();
  }
  copiesByDriver_ = QueryEscape(ic, PrintEscSetCopyCount);
  if (ic) DeleteDC(ic);
  UpdateControls();
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CViewerPrintDialog::OnCommand(int id, int code) {
  auto checked = [&](int control) { return IsDlgButtonChecked(m_hWnd, control) == BST_CHECKED; };
  if (id == kFrom || id == kTo) {
    // Only a change made by the user counts; SetEdits raises the flag while it writes the numbers.
    if (code != EN_CHANGE || gSettingEdits) return;
    // Typing a range chooses the range (and no longer the current page).
    CheckRange(m_hWnd, kPageRange);
    currentFrom_ = currentTo_ = 0;
    pd.Flags = (pd.Flags & ~PD_SELECTION) | PD_PAGENUMS;
    return;
  }
  if (code != BN_CLICKED) return;
  switch (id) {
    case kCurrentPage: {
      QVPageView view = doc_ ? QVDocGetPageView(doc_) : nullptr;
      // The view counts pages from 0 and the dialog from 1: view page 4 gives 5, and no view gives
      // 1.
      const int32_t page = (view ? QVPageViewGetPageNum(view) : 0) + 1;
      SetEdits(m_hWnd, page, page);
      // Must follow SetEdits, because the system's dialog turns Pages on when the edits change and
      // this puts the mark back on the current page.
      CheckRange(m_hWnd, kCurrentPage);
      currentFrom_ = currentTo_ = page;
      pd.Flags = (pd.Flags | PD_SELECTION) & ~PD_PAGENUMS;
      // The composite font question depends on the range, so the print-as-image box may appear or
      // vanish for this page alone.
      if (postScript_) UpdateControls();
      break;
    }
    case kAllPages:
      SetEdits(m_hWnd, 1, pd.nMaxPage);
      CheckRange(m_hWnd, kAllPages);
      currentFrom_ = currentTo_ = 0;
      pd.Flags &= ~(PD_SELECTION | PD_PAGENUMS);
      if (postScript_) UpdateControls();
      break;
    case kPageRange:
      CheckRange(m_hWnd, kPageRange);
      currentFrom_ = currentTo_ = 0;
      pd.Flags = (pd.Flags & ~PD_SELECTION) | PD_PAGENUMS;
      break;
    case kLevel1: level_ = 0; break;
    case kLevel2: level_ = 1; break;
    case kHalftones: halftoneBox_ = checked(kHalftones); break;
    case kShrink: shrink_ = checked(kShrink); break;
    case kAsImage: printAsImage_ = checked(kAsImage); break;
    case IDOK:
      shrink_ = checked(kShrink);
      halftoneBox_ = checked(kHalftones);
      // The level buttons and the image box are read only when they apply; otherwise the members
      // keep their earlier values.
      if (postScript_) level_ = checked(kLevel2) ? 1 : 0;
      if (composite_) printAsImage_ = checked(kAsImage);
      break;
    default: break;
  }
}

bool CViewerPrintDialog::SetCopyCount(int32_t copies) {
  if (!copiesByDriver_ || !pd.hDC) return false;
  return PrintSetCopyCount(pd.hDC, copies, 1) != 0;
}

// The result tells RunDialog whether to show the dialog again.
bool CViewerPrintDialog::ReportError() {
  const ShellPrintErrorAction action = ShellPrintDialogErrorAction(lastError);
  if (action.message) Message((UINT)action.message, m_hWnd ? m_hWnd : pd.hwndOwner);
  if (action.clearReturnDefault) pd.Flags &= ~PD_RETURNDEFAULT;
  if (action.clearDefaultMark && pd.hDevNames)
    if (auto names = static_cast<DEVNAMES *>(GlobalLock(pd.hDevNames))) {
      // With this mark set, the common dialog checks the names against the present default printer
      // and fails if they differ. Clearing it makes the names stand for a particular printer.
      names->wDefault &= ~DN_DEFAULTPRN;
      GlobalUnlock(pd.hDevNames);
    }
  return action.retry;
}

bool CViewerPrintDialog::HadDefaultError(bool *retry) const {
  if (retry) *retry = lastError == PDERR_RETDEFFAILURE || lastError == PDERR_DEFAULTDIFFERENT;
  return lastError != 0;
}

// PD_RETURNDEFAULT requires both handles to be null, so this must come before the default printer
// is asked for again.
void CViewerPrintDialog::FreeDeviceData() {
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
  pd.hDevMode = pd.hDevNames = nullptr;
  if (CViewerApp *app = ShellGetApp()) app->ReadDefaultPrinter();
}

// Without a window to cover, the dialog's owner is used, and without an owner the whole screen.
void CViewerPrintDialog::PlaceOver(HWND window, bool belowMenus) {
  if (!m_hWnd) return;
  RECT r{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  HWND reference = window ? window : GetWindow(m_hWnd, GW_OWNER);
  if (reference) GetWindowRect(reference, &r);
  RECT self{};
  GetWindowRect(m_hWnd, &self);
  QVToolBar bar = QVAppGetToolBar();
  // The height of a caption, a border and a menu line together: 23, 1 and 20 give 44.
  const int32_t frame = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYBORDER) + GetSystemMetrics(SM_CYMENU);
  int32_t x = 0, y = 0;
  ShellPlaceDialogOver({r.left, r.top, r.right, r.bottom}, belowMenus, frame, bar && QVToolBarIsVisible(bar),
                       self.right - self.left, self.bottom - self.top, GetSystemMetrics(SM_CXSCREEN),
                       GetSystemMetrics(SM_CYSCREEN), &x, &y);
  SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

/* ---- The cancel dialog ---- */

namespace {

struct CancelState {
  HWND disabled = nullptr;  // the top-level window disabled behind it
};

// Cancel only raises the abort flag and greys the button. The window stays until the print job
// closes it through ShellCloseCancelDialog.
INT_PTR CALLBACK CancelProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    PrintSetAbortFlag(1);
    if (HWND button = GetDlgItem(window, IDCANCEL)) EnableWindow(button, FALSE);
    return TRUE;
  }
  return FALSE;
}

// Gives an empty string when the module or the string is missing, and at most 255 bytes of a
// longer one.
std::string Language(UINT number) {
  char text[256] = "";
  CViewerApp *app = ShellGetApp();
  if (app && app->languageModule) LoadStringA(app->languageModule, number, text, sizeof text);
  return text;
}

}  // namespace

HWND ShellOpenCancelDialog(HWND parent, const char *title, const char *printer, const char *port, bool show) {
  CViewerApp *app = ShellGetApp();
  HMODULE language = app ? app->languageModule : nullptr;
  if (!language) return nullptr;
  // A cancel left over from an earlier job would otherwise stop this one at once.
  PrintSetAbortFlag(0);
  HWND dialog = CreateDialogParamA(language, MAKEINTRESOURCEA(kCancelTemplate), parent, CancelProc, 0);
  if (!dialog) return nullptr;
  SetDlgItemTextA(dialog, QS_CTL_PRINTING_TITLE, title ? title : "");
  SetDlgItemTextA(dialog, QS_CTL_PRINTING_PRINTER, printer ? printer : "");
  SetDlgItemTextA(dialog, QS_CTL_PRINTING_PORT, port ? port : "");
  // The windows behind it take no input while pages are made.
  HWND top = parent;
  while (top && GetParent(top)) top = GetParent(top);
  // The window is disabled and remembered only if it was enabled, so closing the dialog does not
  // enable a window that something else had disabled.
  if (top && IsWindowEnabled(top)) {
    EnableWindow(top, FALSE);
    SetPropA(dialog, "QVPrintDisabled", top);
  }
  if (app) app->AddModelessWindow(dialog);
  if (show) {
    ShellCentreWindow(dialog, parent);
    ShowWindow(dialog, SW_SHOW);
    // Paints at once, without waiting for the message loop to get its turn between pages.
    UpdateWindow(dialog);
  }
  if (FwDialogHook test = FwGetDialogTestHook()) test(nullptr, dialog);
  return dialog;
}

void ShellCancelDialogPage(HWND dialog, int32_t page) {
  if (!dialog) return;
  std::string text = Language(QS_STR_PRINT_PAGE);
  const size_t at = text.find("%1");
  // A text such as "Page %1" becomes "Page 12" for page 12. Only the first mark is replaced, and a
  // text without one is shown unchanged.
  if (at != std::string::npos) text.replace(at, 2, std::to_string(page));
  SetDlgItemTextA(dialog, QS_CTL_PRINTING_PAGE, text.c_str());
  UpdateWindow(dialog);
}

void ShellCloseCancelDialog(HWND dialog) {
  if (!dialog) return;
  if (auto top = static_cast<HWND>(GetPropA(dialog, "QVPrintDisabled"))) {
    // The window behind must be enabled before the dialog is destroyed; otherwise Windows cannot
    // activate it and may bring another program to the front.
    EnableWindow(top, TRUE);
    RemovePropA(dialog, "QVPrintDisabled");
  }
  if (CViewerApp *app = ShellGetApp()) app->RemoveModelessWindow(dialog);
  DestroyWindow(dialog);
}

/* ---- The print job's user interface ---- */

namespace {

// Binary data goes to a PostScript driver that reports capability 51 as 3.
bool QueryBinaryOutput(void *devNames) {
  auto names = devNames ? static_cast<DEVNAMES *>(GlobalLock(devNames)) : nullptr;
  if (!names) return false;
  // The name is copied because the pointer is good only while the block is locked.
  const std::string device = reinterpret_cast<const char *>(names) + names->wDeviceOffset;
  GlobalUnlock(devNames);
  ShellPSDriverCaps caps{};
  return PrintQueryPSDriverCaps(device.c_str(), &caps) && caps.capability51Is3;
}

// The question for the file to print to, over the middle of the window
// that asked (the system puts it at its owner's corner, over the menus).
class PrintFileDialog : public CFwFileDialog {
 public:
  using CFwFileDialog::CFwFileDialog;
  BOOL OnInitDialog() override {
    CFwFileDialog::OnInitDialog();
    HWND dialog = DialogWindow();
    ShellCentreWindow(dialog, GetParent(dialog));
    return TRUE;
  }
};

// Returns 1 with the choice filled in and its DC and device blocks now owned by the caller, or 0
// on cancel or failure, when the dialog object frees them itself.
QSBool RunDialog(QVDoc doc, QSInt32 count, PrintDialogChoice *choice, void *) {
  if (CViewerApp *app = ShellGetApp()) app->ReadDefaultPrinter();
  HWND parent = WinGetDialogParent(doc);
  CViewerPrintDialog dialog(parent, parent, doc, true);
  if (dialog.TemplateMissing()) return 0;
  dialog.pd.nMinPage = 1;
  // The field is 16 bits wide: 70000 pages give 65535, and a count of 0 gives 1.
  dialog.pd.nMaxPage = (WORD)std::clamp<QSInt32>(count, 1, 0xFFFF);
  // Two passes at most: a default printer that failed is asked for again.
  bool ok = false;
  for (int pass = 0; pass < 2 && !ok; ++pass) {
    // The DC of a failed pass is dropped, and the range goes back to all pages, so the second pass
    // starts fresh.
    if (dialog.pd.hDC) DeleteDC(dialog.pd.hDC);
    dialog.pd.hDC = nullptr;
    dialog.pd.nFromPage = 1;
    dialog.pd.nToPage = dialog.pd.nMaxPage;
    dialog.pd.Flags = (dialog.pd.Flags & ~(PD_PAGENUMS | PD_SELECTION)) | PD_ALLPAGES;
    ok = dialog.DoModal();
    if (ok) break;
    bool retry = false;
    // Only a failure to return the default printer leads to a new query. Other errors go straight
    // to ReportError, which decides whether a second pass is worthwhile.
    if (dialog.HadDefaultError(&retry) && retry && dialog.lastError == PDERR_RETDEFFAILURE) {
      dialog.FreeDeviceData();
      dialog.pd.Flags |= PD_RETURNDEFAULT;
      DWORD error = 0;
      // The query may alter the flags, so they are saved and put back without PD_RETURNDEFAULT,
      // and the next pass shows the dialog.
      const DWORD flags = dialog.pd.Flags;
      (void)gShellRunPrintDialog(&dialog.pd, &error);
      dialog.pd.Flags = flags & ~PD_RETURNDEFAULT;
    }
    if (!dialog.ReportError()) return 0;
  }
  if (!ok) return 0;
  // Printing to a file: the file's name is asked for before anything is
  // made; no name, no print.
  if (dialog.pd.Flags & PD_PRINTTOFILE) {
    const std::string filter = Language(kPrintFileFilter);
    PrintFileDialog file(false, "prn", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST,
                         filter.c_str(), parent);
    file.title_ = Language(kPrintFileCaption);
    // A path that does not fit with its terminator is refused, since a shortened one would name a
    // different file.
    if (file.DoModal() != IDOK || file.GetPathName().empty() || file.GetPathName().size() >= sizeof choice->outputPath)
      return 0;
    QSStrLCopy(choice->outputPath, file.GetPathName().c_str(), sizeof choice->outputPath);
  }
  choice->dc = dialog.pd.hDC;
  choice->devMode = dialog.pd.hDevMode;
  choice->devNames = dialog.pd.hDevNames;
  // Ownership has moved to choice; without these nulls the destructor would free the handles a
  // second time.
  dialog.pd.hDC = nullptr;
  dialog.pd.hDevMode = dialog.pd.hDevNames = nullptr;
  // The current page is tested first because it is kept in the object's own members and has
  // PD_PAGENUMS off; the last branch would print the whole document.
  if (dialog.HasCurrentRange()) {
    choice->from = dialog.CurrentFrom();
    choice->to = dialog.CurrentTo();
  } else if (dialog.pd.Flags & PD_PAGENUMS) {
    choice->from = dialog.pd.nFromPage;
    choice->to = dialog.pd.nToPage;
  } else {
    choice->from = 1;
    // Uses count and not nMaxPage, so all of a 70000-page document is covered despite the 16-bit
    // field.
    choice->to = count;
  }
  choice->copies = dialog.pd.nCopies ? dialog.pd.nCopies : 1;
  choice->shrinkToFit = dialog.ShrinkToFit();
  choice->writeHalftones = dialog.WriteHalftones();
  // The image choice counts only for a PostScript printer, whatever the box last held.
  choice->printAsImage = dialog.PrintAsImage() && dialog.PostScriptPrinter();
  choice->copiesByDriver = dialog.CopiesByDriver();
  choice->psLevel = dialog.PSLevel();
  choice->binaryOK = dialog.PostScriptPrinter() && QueryBinaryOutput(choice->devNames);
  return 1;
}

}  // namespace

QSInt16 QSCALL ShellPrintSetupCommand(void) {
  if (CViewerApp *app = ShellGetApp()) (void)app->PrintSetup();
  return 0;
}

// The table can be a local variable because PrintSetUIProcs copies it. That call also passes
// cancelPage and pumpMessage on to the code that runs the pages.
void ShellInstallPrintUI() {
  PrintUIProcs procs{};
  procs.runDialog = RunDialog;
  procs.openCancel = [](QVDoc doc, const char *title, const char *printer, const char *port, QSBool show,
                        void *) -> void * {
    // Without a document there is no parent, so no window is disabled behind the dialog.
    return ShellOpenCancelDialog(doc ? WinGetDialogParent(doc) : nullptr, title, printer, port, show != 0);
  };
  procs.cancelPage = [](void *dialog, QSInt32 page, void *) { ShellCancelDialogPage(static_cast<HWND>(dialog), page); };
  procs.closeCancel = [](void *dialog, void *) { ShellCloseCancelDialog(static_cast<HWND>(dialog)); };
  procs.loadString = [](QSInt32 number, char *out, QSInt32 size, void *) {
    if (!out || size <= 0) return;
    // The buffer is made a valid empty string before the text is looked up.
    out[0] = 0;
    const std::string text = Language((UINT)number);
    QSStrLCopy(out, text.c_str(), size);
  };
  procs.pumpMessage = [](void *) -> QSBool {
    if (CViewerApp *app = ShellGetApp()) return app->PumpMessage();
    MSG msg;
    // GetMessageA waits for a message and gives 0 only for WM_QUIT, which is passed on as 0 to
    // tell the caller that the program is ending.
    if (!GetMessageA(&msg, nullptr, 0, 0)) return 0;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return 1;
  };
  PrintSetUIProcs(&procs);
}
