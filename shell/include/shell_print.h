// The program's print dialog and the cancel dialog of a print job. The
// rules (placement, the answer to a common-dialog error) are portable;
// the dialogs are Windows only.
#ifndef SHELL_PRINT_H
#define SHELL_PRINT_H

#include <stdint.h>

// The print dialog's answer to an extended error of the common dialog:
// the message to show (0 none), whether to ask the dialog again, and
// whether the return-default flag or the device names' default mark goes.
struct ShellPrintErrorAction {
  int32_t message = 0;
  bool retry = false;
  bool clearReturnDefault = false;
  bool clearDefaultMark = false;
};
ShellPrintErrorAction ShellPrintDialogErrorAction(uint32_t extendedError);

// Where a dialog of width x height goes over the reference rectangle:
// centred across it, 16 below its top (moved down by the frame's caption,
// border and menu heights, and 32 more with the tool bar, when belowMenus),
// kept on a screen of screenWidth x screenHeight.
struct ShellPlaceRect {
  int32_t left, top, right, bottom;
};
void ShellPlaceDialogOver(const ShellPlaceRect &reference, bool belowMenus, int32_t frameHeights, bool toolBar,
                          int32_t width, int32_t height, int32_t screenWidth, int32_t screenHeight, int32_t *x,
                          int32_t *y);

#ifdef _WIN32
#include <windows.h>
// clang-format off
#include <commdlg.h>
#include <cderr.h>
// clang-format on

#include "qv_types.h"

// The program's print dialog: the common print dialog on template QS_DLG_PRINT of
// the language module with the current page, shrink to fit, the
// PostScript level, the halftone choice and print as image.
class CViewerPrintDialog {
 public:
  CViewerPrintDialog(HWND parent, HWND placement, QVDoc doc, bool postScript);
  ~CViewerPrintDialog();
  CViewerPrintDialog(const CViewerPrintDialog &) = delete;
  CViewerPrintDialog &operator=(const CViewerPrintDialog &) = delete;

  // Runs the common dialog (through gShellRunPrintDialog); true for OK.
  bool DoModal();
  bool TemplateMissing() const { return templateMissing_; }
  bool ShrinkToFit() const { return shrink_; }
  bool WriteHalftones() const { return !halftoneBox_; }
  bool PrintAsImage() const { return printAsImage_; }
  int32_t PSLevel() const { return level_ + 1; }
  bool PostScriptPrinter() const { return postScript_; }
  bool CopiesByDriver() const { return copiesByDriver_; }
  bool HasCurrentRange() const { return currentFrom_ && currentTo_; }
  int32_t CurrentFrom() const { return currentFrom_; }
  int32_t CurrentTo() const { return currentTo_; }
  // The copy-count escape with the count; true when the printer took it.
  bool SetCopyCount(int32_t copies);
  // Shows the message of the last error; true when the dialog should be
  // asked again.
  bool ReportError();
  bool HadDefaultError(bool *retry) const;
  // Frees the device blocks and has the application read the default
  // printer again.
  void FreeDeviceData();
  void PlaceOver(HWND window, bool belowMenus);

  PRINTDLGA pd{};
  HWND m_hWnd = nullptr;
  DWORD lastError = 0;

 private:
  friend UINT_PTR CALLBACK ShellPrintDialogHook(HWND, UINT, WPARAM, LPARAM);
  void OnInitDialog();
  void UpdateControls();
  void OnActivate();
  void OnCommand(int id, int code);
  void ExchangeToControls();
  HDC PrinterIC() const;
  void RecheckCompositeFonts();

  QVDoc doc_;
  HWND placement_;
  bool shrink_ = false;
  int32_t level_ = 1;
  bool printAsImage_ = false;
  HGLOBAL template_ = nullptr;
  bool templateMissing_ = false;
  bool postScript_ = false;
  bool composite_ = false;
  bool copiesByDriver_ = false;
  bool halftoneBox_ = false;
  bool noDefaultPrinter_ = false;
  int32_t currentFrom_ = 0, currentTo_ = 0;
  int32_t pageCount_ = 0;
};

// The cancel dialog (template QS_DLG_PRINTING) of a running job: title, printer,
// port and page texts; Cancel sets the print job's abort flag.
HWND ShellOpenCancelDialog(HWND parent, const char *title, const char *printer, const char *port, bool show);
void ShellCancelDialogPage(HWND dialog, int32_t page);
void ShellCloseCancelDialog(HWND dialog);
// Gives the print job the program's dialogs and strings.
void ShellInstallPrintUI();
// The dialog table's Print Setup: the application's printer set-up; 0.
QSInt16 QSCALL ShellPrintSetupCommand(void);
#endif

#endif
