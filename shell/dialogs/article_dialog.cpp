// The modeless articles dialog: the active document's articles by their
// displayed titles, read on a choice. One is kept for the application and
// reused while its parent stays the same; closing only hides it.
#include <string>

#include "dialogs_priv.h"
#include "pd_thread.h"
#include "qs_error.h"
#include "qs_notify.h"
#include "qs_resource_ids.h"
#include "qv_app.h"
#include "qv_article_read.h"
#include "qv_doc.h"
#include "qv_doc_info.h"
#include "shell_app.h"
#include "shell_procs_win.h"

namespace {

// Lists the active document's articles in a resizable modeless window and opens the one chosen.
// ShellDialogArticles passes the global pointer to the shared show helper, which reveals the live
// dialog or builds a new one. Refill rebuilds the rows, called at initialisation, on Reveal and by
// the four notifications through Refresh. Articles are known by title text, so reading and the
// info button look the title up in whichever document is active at that moment. Hiding keeps the
// dialog, while destroying its window deletes the object and clears the global.
constexpr UINT kArticlesTemplate = QS_DLG_ARTICLES;
constexpr int kList = QS_CTL_ARTICLES_LIST, kHide = QS_CTL_ARTICLES_HIDE, kInfo = QS_CTL_ARTICLES_INFO,
              kHeading = QS_CTL_ARTICLES_HEADING;
constexpr int kPositionSlot = 1;

class CArticlesDialog;
// Not an owner: ShellShowKeptModeless sets it once the window is up, and the dialog's destructor
// clears it.
CArticlesDialog *gArticles = nullptr;

void QSCALL OnActiveDocChange(void *, void *data);
void QSCALL OnAddThread(void *, QSUns32, QSUns32, void *data);
void QSCALL OnRemoveThread(void *, QSInt32, void *data);
void QSCALL OnThreadInfo(QSUns32, QSUns32, void *data);

// A null title adds no row, so a row number must not be taken for a thread index; ShowInfo finds
// the index by title instead.
QSBool QSCALL AddTitle(PDThread, QSInt32, const char *title, void *list) {
  if (title) SendMessageA(static_cast<HWND>(list), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(title));
  return 1;
}

class CArticlesDialog : public CFwDialog {
 public:
  explicit CArticlesDialog(HWND parent) : CFwDialog(kArticlesTemplate, parent) {}
  ~CArticlesDialog() override {
    // Usually PostNcDestroy has done this already and the call does nothing; it matters for a
    // dialog deleted without ever having had a window.
    notifiers_.Unregister();
    if (gArticles == this) gArticles = nullptr;
  }

  BOOL OnInitDialog() override {
    // Taken before a saved size is applied, otherwise a large saved window would become the
    // smallest one allowed.
    minimum_.Take(m_hWnd);
    CheckDlgButton(m_hWnd, kHide, BST_CHECKED);
    CFwDialog::OnInitDialog();
    Refill();
    int32_t x = 0, y = 0, w = 0, h = 0;
    CViewerApp *app = ShellGetApp();
    if (app && app->GetSavedWindowRect(kPositionSlot, &x, &y, &w, &h) && w > 0 && h > 0)
      SetWindowPos(m_hWnd, nullptr, x, y, w, h, SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOZORDER);
    else
      ShellCentreWindow(m_hWnd, ParentHwnd());
    ShellUseUIFont(m_hWnd, {kList});
    SetFocus(GetDlgItem(kList));
    notifiers_.Register();
    // FALSE goes with the SetFocus above: TRUE would let the dialog manager move the focus to its
    // own default control.
    return FALSE;
  }

  // The titles again, the selected one kept when it is still there.
  void Refill() {
    HWND list = GetDlgItem(kList);
    if (!list) return;
    // Has to be read before the reset, which drops the selection together with the rows.
    const std::string kept = Selected();
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    QVDoc doc = QVAppGetActiveDoc();
    PDDoc pd = doc ? QVDocGetPDDoc(doc) : nullptr;
    // Becomes true after the enumeration has returned, so an error raised during it leaves the
    // info and OK buttons disabled.
    bool any = false;
    QSTryIgnore([&] {
      if (pd && PDDocGetNumThreads(pd) > 0) {
        QVDocEnumArticles(doc, AddTitle, list);
        any = true;
      }
    });
    if (any) {
      LRESULT at = kept.empty() ? LB_ERR
                                : SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                               reinterpret_cast<LPARAM>(kept.c_str()));
      // LB_FINDSTRINGEXACT ignores case: the match must be exact.
      if (at != LB_ERR && ItemText(at) != kept) at = LB_ERR;
      // Row 0 is the fallback. With "Intro" kept and only "intro" now listed, the search finds
      // that row, the exact comparison rejects it and row 0 is selected.
      SendMessageA(list, LB_SETCURSEL, at == LB_ERR ? 0 : at, 0);
    }
    EnableWindow(GetDlgItem(kInfo), any);
    EnableWindow(GetDlgItem(IDOK), any);
  }

  void Reveal() {
    Refill();
    ShowWindow(m_hWnd, SW_SHOW);
    SetFocus(GetDlgItem(kList));
  }

  bool OnCommand(WPARAM wParam, LPARAM lParam) override {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kList && code == LBN_DBLCLK) {
      OnOK();
      return true;
    }
    if (id == kInfo && code == BN_CLICKED) {
      ShowInfo();
      return true;
    }
    return CFwDialog::OnCommand(wParam, lParam);
  }

  void OnOK() override {
    // Held as a copy, so a refill set off by the reading cannot change the title in use.
    const std::string title = Selected();
    QVDoc doc = QVAppGetActiveDoc();
    if (doc && !title.empty()) QSTryIgnore([&] { QVDocReadArticleByTitle(doc, title.c_str()); });
    if (!m_hWnd) return;
    // With the box cleared the dialog stays up, and the focus goes to the page so that keys reach
    // the document.
    if (IsDlgButtonChecked(m_hWnd, kHide) == BST_CHECKED)
      ShowWindow(m_hWnd, SW_HIDE);
    else
      FocusActiveView();
  }

  void OnCancel() override { ShowWindow(m_hWnd, SW_HIDE); }

  // The window the application's modeless list holds.
  HWND listed = nullptr;

  // The delete must come last, as nothing may touch the object after it. The handle removed is the
  // one stored at creation, null when there was no application to list it.
  void PostNcDestroy() override {
    notifiers_.Unregister();
    if (CViewerApp *app = ShellGetApp(); app && listed) app->RemoveModelessWindow(listed);
    delete this;
  }

  FwResult OnSizeMsg(FwWParam, FwLParam lParam) {
    const int w = LOWORD(lParam), h = HIWORD(lParam);
    // These are screen rectangles, but only their widths and heights are used, so no mapping to
    // client coordinates is needed.
    const RECT ok = ChildRect(IDOK), info = ChildRect(kInfo), hide = ChildRect(kHide), heading = ChildRect(kHeading);
    const int bw = ok.right - ok.left, bh = ok.bottom - ok.top, top = h - bh - 10;
    Place(kHeading, 10, 10);
    Place(IDOK, 10, top);
    const int infoX = 10 + bw + 20;
    Place(kInfo, infoX, top);
    Place(kHide, infoX + (info.right - info.left) + 30, top + (bh - (hide.bottom - hide.top)) / 2);
    const int listTop = 10 + (heading.bottom - heading.top) + 20;
    // The list takes what the heading and button row leave. In a 400 by 300 client area with a 13
    // high heading and 23 high buttons, top is 267 and listTop is 43, which gives a list of 380 by
    // 204.
    SetWindowPos(GetDlgItem(kList), nullptr, 10, listTop, w - 20, top - 20 - listTop, SWP_NOZORDER);
    return 0;
  }
  FwResult OnMinMaxMsg(FwWParam, FwLParam lParam) { return minimum_.OnMinMax(lParam); }

 private:
  std::string ItemText(LRESULT at) const { return ShellListText(GetDlgItem(kList), at); }
  std::string Selected() const {
    const LRESULT at = SendMessageA(GetDlgItem(kList), LB_GETCURSEL, 0, 0);
    return at == LB_ERR ? std::string() : ItemText(at);
  }
  void ShowInfo() {
    const std::string title = Selected();
    QVDoc doc = QVAppGetActiveDoc();
    if (!doc || title.empty()) return;
    QSTryIgnore([&] {
      // A negative index means the active document has no article of that title, and nothing is
      // shown.
      const QSInt32 index = QVDocFindArticleByTitle(doc, title.c_str());
      if (index >= 0) QVDocGetArticleInfo(doc, PDDocGetThread(QVDocGetPDDoc(doc), index));
    });
  }
  void FocusActiveView() {
    CViewerApp *app = ShellGetApp();
    // The cast gives null when the main window is not a frame; the focus then falls back to the
    // main window itself.
    auto *frame = app ? dynamic_cast<CFwFrameWnd *>(app->m_pMainWnd) : nullptr;
    CFwFrameWnd *active = frame ? frame->GetActiveFrame() : nullptr;
    CFwView *view = active ? active->GetActiveView() : nullptr;
    if (view && view->m_hWnd)
      SetFocus(view->m_hWnd);
    else if (app && app->m_pMainWnd && app->m_pMainWnd->m_hWnd)
      SetFocus(app->m_pMainWnd->m_hWnd);
  }
  RECT ChildRect(int id) const {
    RECT r{};
    GetWindowRect(GetDlgItem(id), &r);
    return r;
  }
  void Place(int id, int x, int y) { SetWindowPos(GetDlgItem(id), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }
  ShellMinimumSize minimum_;
  ShellNotifiers notifiers_{{{QSNotifQVAppAfterActiveDocChange, reinterpret_cast<void *>(OnActiveDocChange)},
                             {QSNotifPDDocAfterAddThread, reinterpret_cast<void *>(OnAddThread)},
                             {QSNotifPDDocDidRemoveThread, reinterpret_cast<void *>(OnRemoveThread)},
                             {QSNotifPDThreadAfterSetInfo, reinterpret_cast<void *>(OnThreadInfo)}},
                            this};
  FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(CArticlesDialog, CFwDialog)
FW_ON_MESSAGE(WM_SIZE, OnSizeMsg)
FW_ON_MESSAGE(WM_GETMINMAXINFO, OnMinMaxMsg)
FW_END_MESSAGE_MAP()

void Refresh(void *data) {
  auto *d = static_cast<CArticlesDialog *>(data);
  if (d && d->m_hWnd) d->Refill();
}
void QSCALL OnActiveDocChange(void *, void *data) { Refresh(data); }
void QSCALL OnAddThread(void *, QSUns32, QSUns32, void *data) { Refresh(data); }
void QSCALL OnRemoveThread(void *, QSInt32, void *data) { Refresh(data); }
void QSCALL OnThreadInfo(QSUns32, QSUns32, void *data) { Refresh(data); }

}  // namespace

HWND ShellArticlesDialogWindow() { return gArticles ? gArticles->m_hWnd : nullptr; }

void ShellDestroyArticlesDialog() {
  // No delete here: destroying the window runs PostNcDestroy, which deletes the dialog and so
  // clears gArticles.
  if (gArticles && gArticles->m_hWnd) DestroyWindow(gArticles->m_hWnd);
}

QSInt16 QSCALL ShellDialogArticles(QVDoc doc) {
  ShellLanguageScope language;
  ShellShowKeptModeless(gArticles, WinGetDialogParent(doc));
  return 0;
}
