// The dialog base of the shell, its centring rule, the language-module
// scope, the helpers the dialogs share and the open and save dialogs.
#include <cstdio>
#include <cstring>
#include <string>

#include "dialogs_priv.h"
#include "pd_doc.h"
#include "qs_ext.h"
#include "qs_file.h"
#include "qs_filesys.h"
#include "qs_notify.h"
#include "qs_resource_ids.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_prefs.h"
#include "qv_security.h"
#include "shell_app.h"
#include "shell_plat_utils.h"
#include "shell_procs_win.h"

namespace {

// Supplies what the shell's dialogs share: control fonts and texts, minimum size, notification
// registration, centring, modal state and the two file dialog slots. CViewerDialog begins the
// document's modal state in OnInitDialog and ends it after DoModal or in its destructor, with
// modalBegun telling whether an end is still due; the file dialogs end theirs in their
// destructors. Each file slot runs a dialog for a QVFileDialogRequest, stores the result in
// chosenPath and answers 0 when a path was made. ShellLanguageScope switches the application's
// resource module for its own lifetime, so strings and templates meant to come from that module
// are loaded inside it.
constexpr UINT kFilterPdf = QS_STR_PDF_FILTER;
constexpr UINT kFilterAll = QS_STR_PDF_ALL_FILTER;
constexpr UINT kSaveAsTemplate = QS_DLG_SAVE_AS_EXTRA;
constexpr UINT kSaveAsTemplateOld = QS_DLG_SAVE_AS_OLD;
constexpr int kLinearizeBox = QS_CTL_SAVE_LINEARIZE;
constexpr int kSecurityButton = QS_CTL_SAVE_SECURITY;
constexpr UINT kRangeKind = QS_STR_VALUE_RANGE;

// The save dialogs: the plain one, and Save As with the program's template
// (a linearize box and a security button), in the explorer form or, on
// systems before it, the older one.
class SaveFileDialog : public CFwFileDialog {
 public:
  SaveFileDialog(QVDoc doc, bool saveAs, const char *fileName)
      : CFwFileDialog(false, "pdf", fileName, OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                      FwLoadString(kFilterPdf).c_str(), doc ? WinGetDialogParent(doc) : nullptr),
        doc_(doc),
        saveAs_(saveAs) {}
  ~SaveFileDialog() override {
    if (modalBegun_) PlatEndModalForDoc(doc_);
  }
  BOOL OnInitDialog() override {
    HWND dialog = DialogWindow();
    if (saveAs_) {
      PlatBeginModalForDocHwnd(dialog, doc_);
      modalBegun_ = true;
      // The box belongs to the template's window, m_hWnd, whereas the modal state and the centring
      // act on the window from DialogWindow().
      CheckDlgButton(m_hWnd, kLinearizeBox, QVAppGetPreference(qvpSaveAsLinearized) ? BST_CHECKED : BST_UNCHECKED);
    }
    ShellCentreWindow(dialog, GetParent(dialog));
    return TRUE;
  }
  bool OnHookCommand(WPARAM wParam) override {
    if (!saveAs_) return false;
    if (LOWORD(wParam) == kSecurityButton && doc_) {
      QVDocChangeSecurity(doc_);
      return true;
    }
    if (LOWORD(wParam) != kLinearizeBox) return false;
    // The preference flips at the click, not at OK, so cancelling the dialog leaves the new value
    // in place.
    QVAppSetPreference(qvpSaveAsLinearized, QVAppGetPreference(qvpSaveAsLinearized) ? 0 : 1);
    return true;
  }
  // The plain dialog: the document is modal while it runs.
  void BeginModal() {
    PlatBeginModalForDocHwnd(nullptr, doc_);
    modalBegun_ = true;
  }

 private:
  QVDoc doc_;
  bool saveAs_;
  bool modalBegun_ = false;
};

// The drive and folder of the document's file when it came from the
// default file system and the viewer document has no name of its own.
std::string InitialFolder(QVDoc doc) {
  // Each case without a usable folder answers an empty string, which ShellDialogSaveFile turns
  // into a null initial directory.
  if (!doc || QVDocHasTempTitle(doc)) return {};
  PDDoc pd = QVDocGetPDDoc(doc);
  QSFile file = pd ? PDDocGetFile(pd) : nullptr;
  if (!file || QSFileGetFileSys(file) != QSGetDefaultFileSys()) return {};
  QSPathName path = QSFileGetPath(file);
  if (!path) return {};
  // Copied first, because the path is handed back to the file system on the next line.
  std::string full(static_cast<const char *>(path));
  QSFileSysReleasePath(QSGetDefaultFileSys(), path);
  const size_t cut = full.find_last_of("\\/:");
  // The separator is kept: "C:\docs\a.pdf" is cut after index 7 to "C:\docs\", and "C:a.pdf"
  // becomes "C:", which still names the drive.
  return cut == std::string::npos ? std::string() : full.substr(0, cut + 1);
}

}  // namespace

std::string ShellUIText(QSInt32 number) {
  char text[256] = "";
  PlatLoadUIString(text, sizeof text, number);
  return text;
}

void ShellUseUIFont(HWND dialog, std::initializer_list<int> ids) {
  CViewerApp *app = ShellGetApp();
  // On a double-byte system, or without an application font, the controls keep the font of their
  // template.
  if (GetSystemMetrics(SM_DBCSENABLED) || !app || !app->dialogFont) return;
  for (int id : ids) SendDlgItemMessageA(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(app->dialogFont), 0);
}

void ShellCopyText(char *buffer, size_t size, const std::string &text) {
  // Refusing size 0 also keeps size - 1 below from wrapping round to a huge count. A size of 32
  // copies at most 31 bytes and leaves one for the terminator.
  if (!buffer || !size) return;
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

std::string ShellNumberText(long value) {
  // Ample room: a Windows long needs at most 11 characters, as in -2147483648, and a terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%ld", value);
  return text;
}

std::string ShellListText(HWND list, LRESULT at) {
  const LRESULT n = SendMessageA(list, LB_GETTEXTLEN, at, 0);
  // LB_GETTEXTLEN answers LB_ERR, which is negative, for an index that has no item.
  if (n < 0) return {};
  std::string text(static_cast<size_t>(n) + 1, '\0');
  SendMessageA(list, LB_GETTEXT, at, reinterpret_cast<LPARAM>(text.data()));
  // Going through c_str() ends the result at the terminator, since the reported length may be
  // larger than the real text.
  return text.c_str();
}

void ShellMinimumSize::Take(HWND dialog) {
  RECT r{};
  GetWindowRect(dialog, &r);
  // The size of the whole window, frame included, which is also what ptMinTrackSize is measured
  // in.
  minimum_ = {r.right - r.left, r.bottom - r.top};
}

FwResult ShellMinimumSize::OnMinMax(FwLParam lParam) const {
  auto *info = reinterpret_cast<MINMAXINFO *>(lParam);
  // WM_GETMINMAXINFO can arrive while the window is still being created, before Take has run; x is
  // then 0 and the system's own minimum stands.
  if (info && minimum_.x) info->ptMinTrackSize = minimum_;
  return 0;
}

void CDescriptionDialog::DoDataExchange(CFwExchange &x) {
  // texts[i] belongs to kEdits[i], so the order title, subject, author, keywords has to agree
  // here, in Start and in the code that stores the texts.
  for (int i = 0; i < 4; i++) x.Text(kEdits[i], texts[i], limit_);
}

BOOL CDescriptionDialog::OnInitDialog() {
  BOOL focus = CViewerDialog::OnInitDialog();
  // The fields are made read-only rather than disabled, so their text can still be selected and
  // copied.
  if (!QVDocHasPermission(document, 8))
    for (int id : kEdits) SendDlgItemMessageA(m_hWnd, id, EM_SETREADONLY, TRUE, 0);
  return focus;
}

void ShellNotifiers::Register() {
  if (registered_) return;
  QSExtension host = QSExtGetHost();
  for (const Entry &e : entries_) QSNotifierRegister(e.kind, host, e.procedure, data_);
  registered_ = true;
}

void ShellNotifiers::Unregister() {
  if (!registered_) return;
  QSExtension host = QSExtGetHost();
  // The same kind, procedure and data as at registration are passed again, which is why the
  // entries are kept for the object's whole life.
  for (const Entry &e : entries_) QSNotifierUnregister(e.kind, host, e.procedure, data_);
  registered_ = false;
}

/* ---- Modeless dialogs ---- */

bool ShellCreateModeless(CFwDialog *dialog, HWND parent, HWND *listed) {
  if (!dialog->Create(parent)) {
    // When the window was reached, its PostNcDestroy has already deleted the dialog, and a second
    // delete would free it twice.
    if (!FwLastCreateReachedWindow()) delete dialog;
    return false;
  }
  if (listed) {
    CViewerApp *app = ShellGetApp();
    *listed = app ? dialog->m_hWnd : nullptr;
    if (app) app->AddModelessWindow(*listed);
  }
  return true;
}

/* ---- Language module ---- */

ShellLanguageScope::ShellLanguageScope() {
  // The module that was selected before is kept for the destructor, so nested scopes unwind in
  // order.
  if (CViewerApp *app = ShellGetApp()) previous_ = app->SetResourceModule(2);
}

ShellLanguageScope::~ShellLanguageScope() {
  if (CViewerApp *app = ShellGetApp()) app->SetResourceModule(previous_);
}

HWND ShellDialogParentForNoDoc() { return WinGetDialogParent(nullptr); }

/* ---- Centring ---- */

bool ShellCentredOrigin(const RECT &parent, const RECT &dialog, bool version4, POINT *origin) {
  // A parent of 800 by 600 at 0,0 and a dialog of 300 by 200 give the origin 250,200. A dialog 900
  // wide would start at 400 - 450 = -50; with version4 the answer is false instead and the origin
  // is left unset.
  const long pw = parent.right - parent.left, ph = parent.bottom - parent.top;
  const long dw = dialog.right - dialog.left, dh = dialog.bottom - dialog.top;
  if (version4 && !(dw < pw && dh < ph)) return false;
  origin->x = parent.left + pw / 2 - dw / 2;
  origin->y = parent.top + ph / 2 - dh / 2;
  return true;
}

void ShellCentreWindow(HWND window, HWND parent) {
  if (!window) return;
  RECT p{}, d{};
  // Without a parent the window is centred in the work area, the screen without the taskbar.
  if (parent)
    GetWindowRect(parent, &p);
  else
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &p, 0);
  GetWindowRect(window, &d);
  POINT at{};
  if (!ShellCentredOrigin(p, d, PlatIsVersion4OrLater() != 0, &at)) return;
  SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

/* ---- CViewerDialog ---- */

CViewerDialog::CViewerDialog(UINT templateId, HWND parent, QVDoc doc)
    : CFwDialog(templateId, parent ? parent : WinGetDialogParent(doc)), document(doc) {}

CViewerDialog::~CViewerDialog() {
  if (modalBegun) PlatEndModalForDoc(document);
  modalBegun = false;
}

INT_PTR CViewerDialog::DoModal() {
  const INT_PTR result = CFwDialog::DoModal();
  // Ended here rather than left to the destructor, so that in RunRequestDialog the result is
  // handed back with the modal state already over. Clearing the flag keeps the destructor from
  // ending it again.
  if (modalBegun) {
    PlatEndModalForDoc(document);
    modalBegun = false;
  }
  return result;
}

BOOL CViewerDialog::OnInitDialog() {
  CFwDialog::OnInitDialog();
  if (!modalBegun) {
    PlatBeginModalForDoc(this, document);
    modalBegun = true;
  }
  HWND owner = GetWindow(m_hWnd, GW_OWNER);
  // A hidden owner is no useful reference, so the dialog is then centred in the work area.
  ShellCentreWindow(m_hWnd, owner && IsWindowVisible(owner) ? owner : nullptr);
  return TRUE;
}

void CViewerDialog::Refuse(int controlId, UINT messageId) {
  PlatMessageBoxById(messageId, m_hWnd, MB_OK | MB_ICONEXCLAMATION);
  // Done after the message box has closed, so that the user lands in the refused field.
  NextDlgCtl(GetDlgItem(controlId));
}

void CViewerDialog::RefuseRange(int controlId, UINT messageId, double low, double high) {
  PlatNumberMessage(messageId, kRangeKind, low, high, 0, m_hWnd);
  NextDlgCtl(GetDlgItem(controlId));
}

std::string CViewerDialog::ItemText(int id) const {
  HWND item = GetDlgItem(id);
  if (!item) return {};
  const int n = GetWindowTextLengthA(item);
  std::string text(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
  const int got = GetWindowTextA(item, text.data(), n + 1);
  // Cut to the count really copied, which drops the terminator's place. For "12", n is 2, the
  // buffer holds 3 bytes and got is 2.
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

/* ---- CViewerFileDialog ---- */

CViewerFileDialog::CViewerFileDialog(bool open, const char *defaultExt, const char *fileName, DWORD flags,
                                     const char *filterBars, HWND parent)
    : CFwFileDialog(open, defaultExt, fileName, flags, filterBars, parent ? parent : ShellDialogParentForNoDoc()) {
  ofn_.Flags &= ~static_cast<DWORD>(OFN_SHOWHELP);
}

CViewerFileDialog::~CViewerFileDialog() {
  if (modalBegun_) PlatEndModalForDoc(nullptr);
}

BOOL CViewerFileDialog::OnInitDialog() {
  HWND dialog = DialogWindow();
  // An empty label leaves the system's own text on the button.
  if (!okLabel.empty()) SendMessageA(dialog, CDM_SETCONTROLTEXT, IDOK, reinterpret_cast<LPARAM>(okLabel.c_str()));
  CFwFileDialog::OnInitDialog();
  PlatBeginModalForDocHwnd(dialog, nullptr);
  modalBegun_ = true;
  ShellCentreWindow(dialog, GetParent(dialog));
  return TRUE;
}

/* ---- Slots 0 and 1 ---- */

QSInt16 QSCALL ShellDialogSaveFile(void *raw) {
  auto *request = static_cast<QVFileDialogRequest *>(raw);
  if (!request) return 1;
  ShellLanguageScope language;
  QVDoc doc = request->doc;
  // Shown when no name is proposed, or when the proposed one contains a colon, as a path with a
  // drive does.
  char file[MAX_PATH] = "*.pdf";
  if (request->proposedName && !std::strchr(request->proposedName, ':'))
    lstrcpynA(file, request->proposedName, sizeof file);
  // Must outlive DoModal, since lpstrInitialDir points into this string.
  const std::string folder = InitialFolder(doc);
  CViewerApp *app = ShellGetApp();
  const bool saveAs = request->kind == 5;
  SaveFileDialog dialog(doc, saveAs, file);
  dialog.ofn_.hInstance = app && app->languageModule ? app->languageModule : nullptr;
  dialog.ofn_.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  // Saving over an existing file is always asked about, titled or not.
  if (saveAs && dialog.ofn_.hInstance) {
    dialog.ofn_.Flags |= OFN_ENABLETEMPLATE;
    if (PlatIsVersion4OrLater()) {
      dialog.ofn_.lpTemplateName = MAKEINTRESOURCEA(kSaveAsTemplate);
    } else {
      dialog.ofn_.lpTemplateName = MAKEINTRESOURCEA(kSaveAsTemplateOld);
      // Goes together with the older template: the explorer form would host a template as a child
      // window inside its own dialog.
      dialog.explorer_ = false;
    }
  } else {
    // The hook of the plain dialog only centres it.
    dialog.BeginModal();
  }
  if (request->title) dialog.title_ = request->title;
  if (dialog.DoModal() != IDOK) return 1;
  request->chosenPath = QSPathFromCString(dialog.GetPathName().c_str());
  return request->chosenPath ? 0 : 1;
}

QSInt16 QSCALL ShellDialogOpenFile(void *raw) {
  auto *request = static_cast<QVFileDialogRequest *>(raw);
  if (!request) return 1;
  std::string filter;
  {
    // The scope covers only the loading of the filter and is closed before the dialog runs; the
    // text stays in the outer string.
    ShellLanguageScope language;
    filter = FwLoadString(request->filterChoice ? kFilterAll : kFilterPdf);
  }
  CViewerFileDialog dialog(true, "pdf", nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, filter.c_str(),
                           request->doc ? WinGetDialogParent(request->doc) : nullptr);
  if (request->title) dialog.title_ = request->title;
  if (request->buttonLabel) dialog.okLabel = request->buttonLabel;
  if (dialog.DoModal() != IDOK) return 1;
  request->chosenPath = QSPathFromCString(dialog.GetPathName().c_str());
  return request->chosenPath ? 0 : 1;
}
