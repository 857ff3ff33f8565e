// The slot procedures of the shell's dialogs, gathered into the tables by
// dialog_table.cpp, and the helpers the dialogs share.
#ifndef SHELL_DIALOGS_PRIV_H
#define SHELL_DIALOGS_PRIV_H

#include <cstddef>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "qs_resource_ids.h"
#include "shell_dialogs.h"

QSInt16 QSCALL ShellDialogAbout();
QSInt16 QSCALL ShellDialogAboutAgain();
QSInt16 QSCALL ShellDialogSaveFile(void *request);
QSInt16 QSCALL ShellDialogOpenFile(void *request);
QSInt16 QSCALL ShellDialogFind(QVDoc doc, void *, void *);
QSInt16 QSCALL ShellDialogGeneralPrefs(void *request);
QSInt16 QSCALL ShellDialogNotePrefs(void *request);
QSInt16 QSCALL ShellDialogFullScreenPrefs(void *request);
QSInt16 QSCALL ShellDialogDeletePages(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogRotatePages(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogExtractPages(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogInsertPages(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogReplacePages(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogCropPages(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogGoToPage(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogZoomTo(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogCreateThumbs(QVDoc doc);
QSInt16 QSCALL ShellDialogDocInfo(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogOpenInfo(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogFontsInfo(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogSecurityInfo(QVDoc doc, void *perms, void *handlerName);
QSInt16 QSCALL ShellDialogNoteProperties(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogArticleProperties(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogArticleTool(void *request);
QSInt16 QSCALL ShellDialogArticles(QVDoc doc);
QSInt16 QSCALL ShellDialogAction(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogBookmarkProperties(QVDoc doc, void *request);
QSInt16 QSCALL ShellDialogLinkProperties(QVDoc doc, void *request);

QSBool QSCALL ShellAskPassword(PDDoc doc, QSInt16 kind, char *password, QSInt32 size);
QSBool QSCALL ShellSecuritySettings(PDDoc doc, void *securityData);
QSBool QSCALL ShellChooseSecurity(QSInt16 *handler);

// A colour combo box of the nine colours: a name sets that colour at once,
// the last entry opens the colour chooser owned by owner.
void ShellColourChosen(HWND owner, HWND combo, QVColor *colour);
// Adds the nine colours' names to such a combo box.
void ShellAddColourNames(HWND combo);

// The application's parent for dialogs about no document.
HWND ShellDialogParentForNoDoc();

// The core's user-interface string of that number (at most 255 bytes).
std::string ShellUIText(QSInt32 number);
// The application's user-interface font on the controls, on systems
// without a double-byte character set.
void ShellUseUIFont(HWND dialog, std::initializer_list<int> ids);
// Copies text into a buffer of size bytes, terminated.
void ShellCopyText(char *buffer, size_t size, const std::string &text);
// The number in decimal.
std::string ShellNumberText(long value);

// The text of a list box's item (none when there is no such item).
std::string ShellListText(HWND list, LRESULT at);

// Creates a modeless dialog that deletes itself in its PostNcDestroy, over
// parent. True when its window is up; with listed, the window is then put
// on the application's modeless list and kept there for PostNcDestroy to
// take off. On false the dialog is gone: deleted here unless its window
// ended while it started and took it along.
bool ShellCreateModeless(CFwDialog *dialog, HWND parent, HWND *listed = nullptr);

// Shows the application's one dialog of a kind over parent, made on first
// use and reused while its parent stays the same. `kept` names it (its
// destructor clears it); a Dialog(parent) deletes itself in PostNcDestroy,
// having taken its window named by `listed` off the modeless list, and
// has Reveal. A kept one over another parent is destroyed first. False
// when the new one could not be made (nothing is kept then).
template <class Dialog>
bool ShellShowKeptModeless(Dialog *&kept, HWND parent) {
  if (kept && kept->m_hWnd && kept->ParentHwnd() == parent) {
    kept->Reveal();
    return true;
  }
  if (kept && kept->m_hWnd) DestroyWindow(kept->m_hWnd);
  auto *dialog = new Dialog(parent);
  if (!ShellCreateModeless(dialog, parent, &dialog->listed)) return false;
  kept = dialog;
  dialog->Reveal();
  return true;
}

// The smallest size of a resizable dialog: the size it was made at.
class ShellMinimumSize {
 public:
  // Takes the dialog's size now.
  void Take(HWND dialog);
  // Answers WM_GETMINMAXINFO.
  FwResult OnMinMax(FwLParam lParam) const;

 private:
  POINT minimum_{0, 0};
};

// The base of the dialogs that edit a title, a subject, an author and
// keywords, each of at most limit characters. Without the right to change
// the document the four are read-only.
class CDescriptionDialog : public CViewerDialog {
 public:
  CDescriptionDialog(UINT templateId, QVDoc doc, size_t limit)
      : CViewerDialog(templateId, nullptr, doc), limit_(limit) {}
  static constexpr int kEdits[4] = {QS_CTL_DESC_TITLE, QS_CTL_DESC_SUBJECT, QS_CTL_DESC_AUTHOR, QS_CTL_DESC_KEYWORDS};
  // Title, subject, author and keywords.
  std::string texts[4];

  // The four from the record's texts (none is empty), cut to the limit.
  template <class Record>
  void Start(const Record &r) {
    const char *start[4] = {r.title, r.subject, r.author, r.keywords};
    for (int i = 0; i < 4; i++) texts[i] = start[i] ? std::string(start[i]).substr(0, limit_) : "";
  }
  void DoDataExchange(CFwExchange &x) override;
  BOOL OnInitDialog() override;

 private:
  size_t limit_;
};

// The notifications a dialog hears, registered with the host under one
// client data (the dialog) at most once until unregistered.
class ShellNotifiers {
 public:
  struct Entry {
    QSInt32 kind;
    void *procedure;
  };
  ShellNotifiers(std::initializer_list<Entry> entries, void *data) : entries_(entries), data_(data) {}
  void Register();
  void Unregister();

 private:
  std::vector<Entry> entries_;
  void *data_;
  bool registered_ = false;
};

// Shows a slot's modal dialog for its request: `make` builds the dialog, `in`
// fills it and, after OK, `out` hands the choice back. A none request or a
// cancel answers 1; so does an `out` that answers false. Else 0.
template <class Request, class Make, class In, class Out>
QSInt16 RunRequestDialog(void *raw, Make make, In in, Out out) {
  auto *r = static_cast<Request *>(raw);
  if (!r) return 1;
  ShellLanguageScope language;
  auto dialog = make(*r);
  in(dialog, *r);
  if (dialog.DoModal() != IDOK) return 1;
  if constexpr (std::is_void_v<decltype(out(dialog, *r))>) {
    out(dialog, *r);
    return 0;
  } else {
    return out(dialog, *r) ? 0 : 1;
  }
}

// An `in` or `out` with nothing to hand over.
struct NoFields {
  void operator()(auto &, auto &) const {}
};

#endif
