// The modeless find dialog: made on first use and kept by the application,
// hidden rather than destroyed when closed.
#include "dialogs_priv.h"
#include "qs_error.h"
#include "qs_resource_ids.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_doc_commands.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_shell.h"
#include "shell_app.h"
#include "shell_procs_win.h"

namespace {

// Runs a single find dialog over the active document. A change to the text, case or whole-word
// controls goes through Changed, which restarts the search state, while OK reads the controls and
// passes the text and a flag word to QVDocFindText. Both closing and a search that hides the
// dialog leave the object and its window alive, so gFind stays valid until the window is destroyed
// and PostNcDestroy deletes the object.
constexpr UINT kFindTemplate = QS_DLG_FIND;
constexpr int kText = QS_CTL_FIND_TEXT, kCase = QS_CTL_FIND_CASE, kWords = QS_CTL_FIND_WORDS,
              kBackwards = QS_CTL_FIND_BACKWARDS, kDoubleByte = QS_CTL_FIND_DOUBLE_BYTE;
constexpr UINT kStrFindAgain = QS_STR_FIND_AGAIN, kStrFind = QS_STR_FIND;
constexpr int kPositionSlot = 2;
constexpr size_t kTextLimit = 64;

CFindDialog *gFind = nullptr;

// With no application object the answer is to hide.
bool HideAfterSearch() {
  CViewerApp *app = ShellGetApp();
  return !app || app->settings.hideFindDialog != 0;
}

// The option applies to a Japanese interface on a Shift-JIS system.
bool DoubleByteApplies() {
  char code[8] = "";
  QVAppGetLanguage(code, sizeof code);
  return lstrcmpA(code, "JPN") == 0 && GetACP() == 932;
}

}  // namespace

CFindDialog *ShellGetFindDialog() { return gFind; }

void ShellDestroyFindDialog() {
  if (gFind && gFind->m_hWnd) DestroyWindow(gFind->m_hWnd);
}

CFindDialog::CFindDialog(HWND parent)
    : CFwDialog(kFindTemplate, parent),
      caseSensitive(QVAppGetPreference(qvpCaseSensitive) ? 1 : 0),
      wholeWords(QVAppGetPreference(qvpWholeWords) ? 1 : 0) {}

// Clearing the pointer here keeps ShellGetFindDialog from returning a deleted object.
CFindDialog::~CFindDialog() {
  if (gFind == this) gFind = nullptr;
}

// The object deletes itself, so it must come from new and must not be touched afterwards. Its
// modeless list entry is removed first, while listed can still be read.
void CFindDialog::PostNcDestroy() {
  if (CViewerApp *app = ShellGetApp(); app && listed) app->RemoveModelessWindow(listed);
  delete this;
}

void CFindDialog::DoDataExchange(CFwExchange &exchange) {
  exchange.Text(kText, text, kTextLimit);
  exchange.Check(kCase, caseSensitive);
  exchange.Check(kWords, wholeWords);
  exchange.Check(kBackwards, backwards);
  if (doubleByteShown_) exchange.Check(kDoubleByte, doubleByte);
}

BOOL CFindDialog::OnInitDialog() {
  // Set before the base call so that an exchange run from there already knows whether the
  // double-byte box takes part.
  doubleByteShown_ = DoubleByteApplies();
  if (!doubleByteShown_)
    if (HWND box = GetDlgItem(kDoubleByte)) ShowWindow(box, SW_HIDE);
  CFwDialog::OnInitDialog();
  int32_t x = 0, y = 0, w = 0, h = 0;
  CViewerApp *app = ShellGetApp();
  // Only the saved position is used; SWP_NOSIZE keeps the template's size.
  if (app && app->GetSavedWindowRect(kPositionSlot, &x, &y, &w, &h))
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOZORDER);
  else
    ShellCentreWindow(m_hWnd, ParentHwnd());
  EnableWindow(GetDlgItem(IDOK), !text.empty());
  SetFocus(GetDlgItem(kText));
  // FALSE tells Windows to keep the focus just set on the text box.
  return FALSE;
}

void CFindDialog::Reveal() {
  ShowWindow(m_hWnd, SW_SHOW);
  HWND edit = GetDlgItem(kText);
  SetFocus(edit);
  SendMessageA(edit, EM_SETSEL, 0, -1);
  SendMessageA(edit, EM_SCROLLCARET, 0, 0);
}

void CFindDialog::SetButtonText(UINT stringId) {
  ShellLanguageScope language;
  SetDlgItemTextA(m_hWnd, IDOK, FwLoadString(stringId).c_str());
}

bool CFindDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  const unsigned id = LOWORD(wParam), code = HIWORD(wParam);
  // The backwards box is absent here, so toggling it does not restart the search; OnOK picks up
  // its new value.
  if ((id == kText && code == EN_CHANGE) || ((id == kWords || id == kCase) && code == BN_CLICKED)) {
    Changed();
    return true;
  }
  return CFwDialog::OnCommand(wParam, lParam);
}

void CFindDialog::Changed() {
  SetButtonText(kStrFind);
  UpdateData(true);
  EnableWindow(GetDlgItem(IDOK), !text.empty());
  QVDoc doc = QVAppGetActiveDoc();
  if (!doc) return;
  QVFindState state = nullptr;
  QSTryIgnore([&] {
    QVDocGetFindObjects(doc, &state, nullptr, nullptr, nullptr, nullptr);
    QVPageView view = QVDocGetPageView(doc);
    // Restarts the search from the page now in view, since earlier progress belonged to the old
    // text or options.
    if (state && view) QVFindStateInit(state, QVPageViewGetPageNum(view));
  });
}

QSUns32 CFindDialog::SearchFlags(bool altDown) const {
  QSUns32 flags = 0;
  if (backwards) flags |= 4;
  if (caseSensitive) flags |= 2;
  if (wholeWords) flags |= 1;
  // This bit is inverted: it is set when doubleByte is off. Case and whole words alone give 2 + 1
  // + 256 = 259.
  if (!doubleByte) flags |= 256;
  if (altDown) flags |= 8;
  return flags;
}

void CFindDialog::Search() {
  if (QVDoc doc = QVAppGetActiveDoc()) {
    // A negative result means Alt is down at this moment. The label changes only when the call
    // reports success.
    if (QVDocFindText(doc, SearchFlags(GetAsyncKeyState(VK_MENU) < 0), text.c_str())) SetButtonText(kStrFindAgain);
  }
  if (!HideAfterSearch() && m_hWnd) SetActiveWindow(m_hWnd);
}

void CFindDialog::OnOK() {
  if (!UpdateData(true)) return;
  Search();
  if (HideAfterSearch() && m_hWnd) ShowWindow(m_hWnd, SW_HIDE);
}

void CFindDialog::OnCancel() {
  text.clear();
  SetDlgItemTextA(m_hWnd, kText, "");
  ShowWindow(m_hWnd, SW_HIDE);
}

QSInt16 QSCALL ShellDialogFind(QVDoc doc, void *, void *) {
  ShellLanguageScope language;
  ShellShowKeptModeless(gFind, WinGetDialogParent(doc));
  return 0;
}
