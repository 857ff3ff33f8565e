// The shell's dialogs behind the core's dialog table and the security
// dialog table: the dialog base with its modal registration and centring,
// the file dialogs, the find dialog, the security dialogs, the page command
// and document information dialogs, and the note, article, list and action
// editors (one action editor at a time).
//
// Every slot procedure selects the language module while its dialog runs
// and restores the previous module before it returns. The framework's
// dialog test hook sees every dialog; for the save dialog it gets no
// dialog object, only the window.
#ifndef SHELL_DIALOGS_H
#define SHELL_DIALOGS_H

#ifndef _WIN32
#error "shell_dialogs.h is for Windows builds"
#endif

#include <string>

#include "fw_win.h"
#include "qv_platform.h"

// Selects the language module for its lifetime.
class ShellLanguageScope {
 public:
  ShellLanguageScope();
  ~ShellLanguageScope();
  ShellLanguageScope(const ShellLanguageScope &) = delete;
  ShellLanguageScope &operator=(const ShellLanguageScope &) = delete;

 private:
  int previous_ = 1;
};

// Where a dialog of this rectangle goes to share its centre with the
// parent's (integer halves, each taken separately); false when it stays
// (on version 4 and later it moves only when narrower and lower).
bool ShellCentredOrigin(const RECT &parent, const RECT &dialog, bool version4, POINT *origin);
// Centres the window on parent (none: on the desktop) by that rule.
void ShellCentreWindow(HWND window, HWND parent);

// The base of the shell's modal dialogs: registers itself as the modal
// window of its document while it runs and centres itself.
class CViewerDialog : public CFwDialog {
 public:
  // A null parent is replaced by the document's dialog parent.
  CViewerDialog(UINT templateId, HWND parent, QVDoc doc);
  ~CViewerDialog() override;
  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;

  QVDoc document = nullptr;
  bool modalBegun = false;

 protected:
  // A failed check: the message box of the language string (flags 48),
  // then the focus to the control; the dialog stays open.
  void Refuse(int controlId, UINT messageId);
  // The numeric range message with the two bounds, then the focus.
  void RefuseRange(int controlId, UINT messageId, double low, double high);
  std::string ItemText(int id) const;
};

// The open dialog with an OK-button label of its own.
class CViewerFileDialog : public CFwFileDialog {
 public:
  CViewerFileDialog(bool open, const char *defaultExt, const char *fileName, DWORD flags, const char *filterBars,
                    HWND parent);
  ~CViewerFileDialog() override;
  BOOL OnInitDialog() override;
  std::string okLabel;

 private:
  bool modalBegun_ = false;
};

// The modeless find dialog the application keeps.
class CFindDialog : public CFwDialog {
 public:
  explicit CFindDialog(HWND parent);
  ~CFindDialog() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void DoDataExchange(CFwExchange &exchange) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;
  // Shows it with the search text selected.
  void Reveal();
  // The flags of a search from the fields: 4 backwards, 2 case, 1 whole
  // words, 256 double-byte option off, 8 with Alt down.
  QSUns32 SearchFlags(bool altDown) const;

  int caseSensitive = 0;
  int wholeWords = 0;
  std::string text;
  int backwards = 0;
  int doubleByte = 1;
  // The window the application's modeless list holds.
  HWND listed = nullptr;

 private:
  void Search();
  void Changed();
  void SetButtonText(UINT stringId);
  bool doubleByteShown_ = false;
};
// The application's find dialog, or none.
CFindDialog *ShellGetFindDialog();
// Destroys it (shut-down).
void ShellDestroyFindDialog();

// The application's articles dialog window, or none; destroying it.
HWND ShellArticlesDialogWindow();
void ShellDestroyArticlesDialog();

// Crop margins as the crop dialog shows them: unit 0 points ("%ld"), 1
// inches ("%.2f"), 2 millimetres ("%.1f"), the point replaced by the
// separator.
std::string ShellFormatMargin(double value, QSInt32 unit, const char *separator);
// A margin's text (at most 7 characters, the separator read as a point);
// false when it is no number, a zero counting only when well formed.
bool ShellParseMargin(const std::string &text, const char *separator, double *value);
// The spin step of the unit for the next notification, counting it: long
// presses move 2 and then 6 base steps.
double ShellSpinStep(QSInt32 unit, int *repeat);

// The dialog tables the program registers.
extern const QVDialogProcs gShellDialogProcs;
extern const QVSecurityDialogProcs gShellSecurityDialogProcs;

#endif
