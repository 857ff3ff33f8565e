// The note and article properties, the list chooser, and the action
// editors: the modal action dialog and the modeless bookmark and link
// properties. One action editor runs at a time; closing its document or
// deleting pages of it cancels the editor.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_notify.h"
#include "qs_resource_ids.h"
#include "qv_action_handlers.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_doc_info.h"
#include "qv_edit_records.h"
#include "qv_handlers.h"
#include "qv_pageview.h"
#include "qv_string_ids.h"
#include "shell_app.h"
#include "shell_plat_utils.h"
#include "shell_procs_win.h"

namespace {

// Edits a note's label and colour, an article's texts, a choice from a list, and the action of a
// bookmark or link, with the results written into the request record passed in. The modal dialogs
// run through RunRequestDialog, while the bookmark and link editors are modeless, delete
// themselves and report through EndBookmarkEdit or EndLinkEdit. In an action editor TypeChanged
// decides which controls show, and view notifications keep the magnification current until Finish
// unregisters them. Strings stored in records are allocated here with QSMemAlloc, because the ones
// they replace are released with QSMemFree.
char *NewCopy(const std::string &text) {
  auto *copy = static_cast<char *>(QSMemAlloc(static_cast<QSInt32>(text.size() + 1)));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Takes a text answered by the action handling (freed here).
std::string Take(char *text) {
  std::string out = text ? text : "";
  if (text) QSMemFree(text);
  return out;
}

// Looked up on each use instead of being kept. Both the table and a single entry can be null, so
// callers test the two before a call.
const QVEditDialogProcs *Procs() { return QVAppGetEditDialogProcs(); }

/* ---- Note properties ---- */

class CNotePropsDialog : public CViewerDialog {
 public:
  // The record is held by pointer and edited in place, so it has to outlive the dialog.
  CNotePropsDialog(QVDoc doc, QVNotePropsRec *r) : CViewerDialog(QS_DLG_NOTE_PROPS, nullptr, doc), record(r) {}
  QVNotePropsRec *record;
  std::string label;

  void DoDataExchange(CFwExchange &x) override { x.Text(QS_CTL_NOTE_LABEL, label, 31); }
  BOOL OnInitDialog() override {
    // The date is a fixed field, so it is terminated by force before a string function reads it.
    record->date[sizeof record->date - 1] = 0;
    SetDlgItemTextA(m_hWnd, QS_CTL_NOTE_DATE, record->date);
    ShellUseUIFont(m_hWnd, {QS_CTL_NOTE_LABEL});
    HWND colours = GetDlgItem(QS_CTL_NOTE_COLOUR);
    ShellAddColourNames(colours);
    char name[256] = "";
    PlatColorToName(&record->color, name, sizeof name);
    SendMessageA(colours, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
    if (record->caption) SetWindowTextA(m_hWnd, record->caption);
    BOOL focus = CViewerDialog::OnInitDialog();
    // The label keeps its text selectable as a read-only field; a combo box is disabled instead.
    if (record->readOnly) {
      SendDlgItemMessageA(m_hWnd, QS_CTL_NOTE_LABEL, EM_SETREADONLY, TRUE, 0);
      EnableWindow(colours, FALSE);
    }
    return focus;
  }
  bool OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (LOWORD(wParam) == QS_CTL_NOTE_COLOUR && HIWORD(wParam) == CBN_SELCHANGE) {
      // A colour goes into the record as soon as it is chosen, unlike the label, which is copied
      // at OK.
      if (!record->readOnly) ShellColourChosen(m_hWnd, GetDlgItem(QS_CTL_NOTE_COLOUR), &record->color);
      return true;
    }
    return CViewerDialog::OnCommand(wParam, lParam);
  }
  void OnOK() override {
    // Moves the label from its control through DoDataExchange; when that is refused the dialog
    // stays open.
    if (!UpdateData(true)) return;
    // 32 counts the terminator, which matches the 31 characters the field accepts.
    if (!record->readOnly) ShellCopyText(record->author, 32, label);
    EndDialog(IDOK);
  }
};

/* ---- Article properties ---- */

class CArticlePropsDialog : public CDescriptionDialog {
 public:
  CArticlePropsDialog(QVDoc doc, QVArticleInfoRec *r) : CDescriptionDialog(QS_DLG_ARTICLE_PROPS, doc, 256), record(r) {}
  QVArticleInfoRec *record;

  BOOL OnInitDialog() override {
    ShellUseUIFont(m_hWnd, {QS_CTL_DESC_TITLE, QS_CTL_DESC_SUBJECT, QS_CTL_DESC_AUTHOR, QS_CTL_DESC_KEYWORDS});
    return CDescriptionDialog::OnInitDialog();
  }
  void OnOK() override {
    if (!UpdateData(true)) return;
    // In the same order as texts, so that index i means the same field in both.
    char **fields[4] = {&record->title, &record->subject, &record->author, &record->keywords};
    for (int i = 0; i < 4; i++) {
      // The new copy is made before the old text is freed. When memory runs out, the field keeps
      // its old text and the dialog stays open.
      char *copy = NewCopy(texts[i]);
      if (!copy) return;
      if (*fields[i]) QSMemFree(*fields[i]);
      *fields[i] = copy;
    }
    EndDialog(IDOK);
  }
};

/* ---- List chooser ---- */

QSBool QSCALL AddToList(const char *text, void *list) {
  if (text) SendMessageA(static_cast<HWND>(list), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  return 1;
}

class CListChooserDialog : public CViewerDialog {
 public:
  explicit CListChooserDialog(QVListRequest *r)
      : CViewerDialog(QS_DLG_CHOOSE, ShellDialogParentForNoDoc(), nullptr), request(r) {}
  QVListRequest *request;
  std::string chosen;

  BOOL OnInitDialog() override {
    if (request->title) SetWindowTextA(m_hWnd, request->title);
    HWND list = GetDlgItem(QS_CTL_CHOOSE_LIST);
    // In other fill modes, or without an enumerator, the list stays empty.
    if (request->fillMode == 1 && request->enumerate) request->enumerate(request->clientData, AddToList, list);
    ShellUseUIFont(m_hWnd, {QS_CTL_CHOOSE_LIST});
    LRESULT at = request->chosen ? SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>(request->chosen))
                                 : LB_ERR;
    // An earlier choice that is no longer listed gives way to row 0. On an empty list the message
    // just fails and nothing is selected.
    SendMessageA(list, LB_SETCURSEL, at == LB_ERR ? 0 : at, 0);
    minimum_.Take(m_hWnd);
    CViewerDialog::OnInitDialog();
    // Set after the base initialisation and kept by answering FALSE, which stops the dialog
    // manager from choosing a control itself.
    SetFocus(list);
    return FALSE;
  }
  bool OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (LOWORD(wParam) == QS_CTL_CHOOSE_LIST && HIWORD(wParam) == LBN_DBLCLK) {
      OnOK();
      return true;
    }
    return CViewerDialog::OnCommand(wParam, lParam);
  }
  void OnOK() override {
    HWND list = GetDlgItem(QS_CTL_CHOOSE_LIST);
    const LRESULT at = SendMessageA(list, LB_GETCURSEL, 0, 0);
    // Without a selection chosen stays empty, and the dialog still ends with IDOK.
    if (at != LB_ERR) chosen = ShellListText(list, at);
    EndDialog(IDOK);
  }
  FwResult OnSizeMsg(FwWParam, FwLParam lParam) {
    const int w = LOWORD(lParam), h = HIWORD(lParam);
    RECT b{};
    GetWindowRect(GetDlgItem(IDOK), &b);
    // The buttons sit 10 above the bottom edge and the list fills the rest. With h = 200 and
    // buttons of 75 by 25, they go to y = 165, Cancel to x = 105, and the list runs from 20 to
    // 155.
    const int bw = b.right - b.left, bh = b.bottom - b.top;
    SetWindowPos(GetDlgItem(IDOK), nullptr, 10, h - bh - 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(GetDlgItem(IDCANCEL), nullptr, 10 + bw + 20, h - bh - 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(GetDlgItem(QS_CTL_CHOOSE_LIST), nullptr, 10, 20, w - 20, h - bh - 40, SWP_NOZORDER);
    return 0;
  }
  FwResult OnMinMaxMsg(FwWParam, FwLParam lParam) { return minimum_.OnMinMax(lParam); }

 private:
  ShellMinimumSize minimum_;
  FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(CListChooserDialog, CViewerDialog)
FW_ON_MESSAGE(WM_SIZE, OnSizeMsg)
FW_ON_MESSAGE(WM_GETMINMAXINFO, OnMinMaxMsg)
FW_END_MESSAGE_MAP()

/* ---- The action editors ---- */

constexpr int kType = QS_CTL_ACTION_TYPE, kMagnification = QS_CTL_ACTION_MAGNIFICATION,
              kProperties = QS_CTL_ACTION_PROPERTIES, kUseView = QS_CTL_ACTION_USE_VIEW,
              kMagLabel = QS_CTL_ACTION_MAG_LABEL, kSummary = QS_CTL_ACTION_SUMMARY, kDetails = QS_CTL_ACTION_DETAILS,
              kButtonText = QS_CTL_ACTION_BUTTON_TEXT;
constexpr QSInt32 kStrUnknownType = QV_STR_UNKNOWN_TYPE, kStrNoAction = QV_STR_NO_ACTION,
                  kStrNoHandler = QV_STR_NO_HANDLER, kStrGoToView = QV_STR_GO_TO_VIEW,
                  kStrDestination = QV_STR_DESTINATION, kStrSetAction = QV_STR_SET_ACTION,
                  kStrSetLink = QV_STR_SET_LINK, kStrTarget = QV_STR_TARGET, kStrSetLinkButton = QV_STR_SET_LINK_BUTTON;
constexpr QSInt32 kMagStrings[7] = {QV_STR_FIXED,      QV_STR_FIT_RECT,    QV_STR_FIT_PAGE,    QV_STR_FIT_WIDTH,
                                    QV_STR_FIT_HEIGHT, QV_STR_FIT_VISIBLE, QV_STR_INHERIT_ZOOM};
// Slots for the application's saved window rectangles; they must differ from those of other
// dialogs, such as slot 1 of the articles dialog.
constexpr int kPosLink = 3, kPosBookmark = 4;

class CActionDialog;
// The running action editor, or none.
CActionDialog *gEditor = nullptr;

void QSCALL OnPageViewChange(QVPageView pageView, QSInt32, void *data);
void QSCALL OnDocActivate(QVDoc doc, void *data);
void QSCALL OnDocClose(QVDoc doc, void *data);
void QSCALL OnDeletePages(PDDoc doc, QSInt32, QSInt32, void *data);

QSBool QSCALL CollectHandler(QSAtom type, const char *uiName, void *data);

class CActionDialog : public CFwDialog {
 public:
  // Decides whether the document is held modal, where the window is placed and how the end is
  // reported. CLinkPropertiesDialog overrides the ending steps for kLink.
  enum Variant { kModal, kBookmark, kLink };
  CActionDialog(UINT templateId, QVDoc doc, QVActionRequest *request, const char *title, Variant variant, HWND parent)
      : CFwDialog(templateId, parent ? parent : DefaultParent(doc)),
        doc_(doc),
        request_(request),
        title_(title ? title : ""),
        variant_(variant) {
    // gEditor and the notification data hold this object's address, so the dialog must never be
    // copied or moved. RunRequestDialog keeps to that because the dialog its `make` returns is
    // constructed directly in the local variable.
    gEditor = this;
  }
  ~CActionDialog() override {
    notifiers_.Unregister();
    if (modalBegun_) PlatEndModalForDoc(doc_);
    if (gEditor == this) gEditor = nullptr;
  }

  BOOL OnInitDialog() override {
    if (variant_ == kModal) {
      // Only the modal variant holds the document; the modeless ones leave it usable, so that the
      // user can go to the view to be taken as destination.
      PlatBeginModalForDoc(this, doc_);
      modalBegun_ = true;
    }
    if (!title_.empty()) SetWindowTextA(m_hWnd, title_.c_str());
    notifiers_.Register();
    HWND mag = GetDlgItem(kMagnification);
    // Filled before Load, which selects the action's magnification among these entries.
    for (QSInt32 n : kMagStrings) PlatComboAddUIString(mag, n);
    Load(request_);
    CFwDialog::OnInitDialog();
    if (variant_ == kModal) ShellCentreWindow(m_hWnd, GetWindow(m_hWnd, GW_OWNER));
    // The link variant is placed by its own OnInitDialog, after its extra controls have been set
    // up.
    if (variant_ == kBookmark) PlaceModeless(kPosBookmark);
    return TRUE;
  }

  bool OnCommand(WPARAM wParam, LPARAM lParam) override {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kType && code == CBN_SELCHANGE) {
      TypeChanged(false);
      return true;
    }
    if (id == kMagnification && (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)) {
      magnification_ = ComboText(kMagnification);
      ApplyZoom();
      return true;
    }
    if (id == kProperties && code == BN_CLICKED) {
      if (Procs() && Procs()->DoProperties) QSTryIgnore([&] { Procs()->DoProperties(request_); });
      request_->changed = 1;
      // The properties step may have altered the action, so the handler is asked again for its
      // instructions, summary and details.
      ShowHandlerTexts();
      NextDlgCtl(GetDlgItem(kProperties));
      return true;
    }
    if (id == kUseView && code == BN_CLICKED) {
      // From here the request counts as having a destination, the view now shown. Passing true to
      // TypeChanged keeps it from applying a magnification to that view.
      request_->made = 1;
      request_->changed = 1;
      TypeChanged(true);
      return true;
    }
    return CFwDialog::OnCommand(wParam, lParam);
  }

  void OnOK() override {
    if (!Finish()) return;
    Accepted();
  }
  void OnCancel() override {
    // Unregistered first, so that no view change reaches the editor while it is closing.
    notifiers_.Unregister();
    Cancelled();
  }
  // Cancels the editor from outside (its document goes or loses pages).
  void CancelEdit() {
    // The call is virtual: for a link it reaches CLinkPropertiesDialog::OnCancel, so EndLinkEdit
    // is told of the cancel as well. A modeless editor may be deleted by the time it returns.
    if (m_hWnd) OnCancel();
  }
  void PostNcDestroy() override {
    // The modal dialog is a local variable of RunRequestDialog and must not be deleted; the
    // modeless ones are made with new in their slots.
    if (variant_ != kModal) delete this;
  }
  QVDoc Doc() const { return doc_; }

  // The notifications' work.
  void FollowView(QVPageView pageView) {
    // The view matters only while the type is the go-to-view one and a destination has been made.
    if (!Following() || !pageView) return;
    const bool own = QVPageViewGetPDDoc(pageView) == QVDocGetPDDoc(doc_);
    if (Procs() && Procs()->ZoomChoiceOfView) magnification_ = Take(Procs()->ZoomChoiceOfView(magnification_.c_str()));
    SelectCombo(kMagnification, magnification_);
    SetDlgItemTextA(m_hWnd, kDetails, Description().c_str());
    // An empty destination_ stands for the editor's own document. For a view of another document
    // it takes that document's name relative to this one, and the summary shows it.
    destination_.clear();
    if (own) {
      Hide(kSummary);
      return;
    }
    QVDoc active = QVAppGetActiveDoc();
    if (active && Procs() && Procs()->RelativeDocName) destination_ = Take(Procs()->RelativeDocName(doc_, active));
    Show(kSummary);
    SetDlgItemTextA(m_hWnd, kSummary, SummaryLine().c_str());
  }

 protected:
  virtual void Accepted() {
    if (variant_ == kModal) return EndModal(IDOK);
    if (variant_ == kBookmark) {
      if (Procs() && Procs()->EndBookmarkEdit) QSTryIgnore([&] { Procs()->EndBookmarkEdit(doc_, request_, 1); });
      // Comes last, because destroying the window deletes this object; the report above still
      // needs doc_ and request_.
      EndModeless(kPosBookmark);
    }
  }
  virtual void Cancelled() {
    if (variant_ == kModal) return EndModal(IDCANCEL);
    if (variant_ == kBookmark) {
      // Saved while the window still exists, as its rectangle cannot be read afterwards.
      SavePosition(kPosBookmark);
      if (Procs() && Procs()->EndBookmarkEdit) QSTryIgnore([&] { Procs()->EndBookmarkEdit(doc_, request_, 0); });
      // Without this EditorOpen would go on answering true and later editors would be refused.
      QVAppSetModelessEditWindow(nullptr);
      DestroyWindow();
    }
  }
  // Re-reads the controls, stops following and takes the destination from
  // the magnification; once per dialog.
  bool Finish() {
    if (finished_) return true;
    if (!UpdateData(true)) return false;
    magnification_ = ComboText(kMagnification);
    // Has to come before the destination is set: a view change after this point could otherwise
    // overwrite the magnification_ just read.
    notifiers_.Unregister();
    if (Procs() && Procs()->SetDestFromZoomChoice)
      QSTryIgnore([&] { Procs()->SetDestFromZoomChoice(request_, magnification_.c_str()); });
    finished_ = true;
    return true;
  }
  void EndModeless(int position) {
    SavePosition(position);
    QVAppSetModelessEditWindow(nullptr);
    DestroyWindow();
  }
  void PlaceModeless(int position) {
    int32_t x = 0, y = 0, w = 0, h = 0;
    CViewerApp *app = ShellGetApp();
    // Only the position is restored; SWP_NOSIZE keeps the size of the template.
    if (app && app->GetSavedWindowRect(position, &x, &y, &w, &h))
      SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    else
      ShellCentreWindow(m_hWnd, GetWindow(m_hWnd, GW_OWNER));
  }
  void SavePosition(int position) {
    RECT r{};
    CViewerApp *app = ShellGetApp();
    if (app && m_hWnd && GetWindowRect(m_hWnd, &r))
      app->SaveWindowRect(position, r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  void Show(int id, bool on = true) {
    HWND item = GetDlgItem(id);
    ShowWindow(item, on ? SW_SHOW : SW_HIDE);
    // A hidden control is disabled too, since its keyboard mnemonic could otherwise still trigger
    // it.
    EnableWindow(item, on);
  }
  void Hide(int id) { Show(id, false); }
  std::string ComboText(int id) const {
    HWND combo = GetDlgItem(id);
    const int n = GetWindowTextLengthA(combo);
    std::string text(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
    GetWindowTextA(combo, text.data(), n + 1);
    // Through c_str() the extra byte that made room for the terminator does not become part of the
    // result.
    return text.c_str();
  }
  void SelectCombo(int id, const std::string &text) {
    HWND combo = GetDlgItem(id);
    const LRESULT at =
        SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
    // A text that is not an entry, such as a typed magnification, goes into the edit part of the
    // combo box.
    if (at != CB_ERR)
      SendMessageA(combo, CB_SETCURSEL, at, 0);
    else
      SetWindowTextA(combo, text.c_str());
  }

  QVDoc doc_;
  QVActionRequest *request_;
  std::string title_;
  Variant variant_;
  // While set, TypeChanged works on a load and not on a user's choice: the request is not marked
  // changed, an empty combo text falls back to typeText_, and SetType is called although the type
  // is the same.
  bool initialising_ = false;

 private:
  static HWND DefaultParent(QVDoc doc) {
    // The window with the focus is preferred as parent; GetFocus gives null when no window of this
    // thread has it.
    HWND focus = GetFocus();
    return focus ? focus : WinGetDialogParent(doc);
  }
  void EndModal(INT_PTR result) {
    if (modalBegun_) PlatEndModalForDoc(doc_);
    // Cleared so that the destructor does not end the modal state a second time.
    modalBegun_ = false;
    EndDialog(result);
  }

  // The text of the request's type.
  std::string TypeText() const {
    // Without a GetTypeText procedure the text is worked out here. GoTo and GoToR share one text,
    // other types take their handler's name, no type or the type "null" reads as no action, and a
    // type without a handler as unknown.
    if (Procs() && Procs()->GetTypeText) return Take(Procs()->GetTypeText(request_));
    const char *name = request_->currentType ? QSAtomGetString(request_->currentType) : nullptr;
    if (name && (std::strcmp(name, "GoTo") == 0 || std::strcmp(name, "GoToR") == 0)) return ShellUIText(kStrGoToView);
    if (QVActionHandler h = request_->currentType ? QVAppGetActionHandlerByType(request_->currentType) : nullptr)
      return QVActionHandlerGetUIName(h);
    if (!request_->currentType || (name && std::strcmp(name, "null") == 0)) return ShellUIText(kStrNoAction);
    return ShellUIText(kStrUnknownType);
  }
  QVActionHandler Handler() const {
    return request_->currentType ? QVAppGetActionHandlerByType(request_->currentType) : nullptr;
  }
  // A text from one of the handler's text procedures; empty on failure.
  std::string HandlerText(int which, QSInt32 size = 512) const {
    QVActionHandler h = Handler();
    if (!h) return {};
    QVActionHandlerProcs procs = QVActionHandlerGetProcs(h);
    if (!procs) return {};
    QVActionTextProc proc = nullptr;
    // `which` selects from this array and from procsList alike, 0 button text, 1 instructions, 2
    // summary, 3 details, so the two must keep the same order.
    const size_t need[4] = {
        offsetof(QVActionHandlerProcsRec, GetButtonText), offsetof(QVActionHandlerProcsRec, GetInstructions),
        offsetof(QVActionHandlerProcsRec, GetSummary), offsetof(QVActionHandlerProcsRec, GetDetails)};
    if (procs->size < need[which] + sizeof(QVActionTextProc)) return {};
    const QVActionTextProc procsList[4] = {procs->GetButtonText, procs->GetInstructions, procs->GetSummary,
                                           procs->GetDetails};
    proc = procsList[which];
    if (!proc) return {};
    // One byte more than the procedure is told of, kept for the terminator that is written again
    // after the call.
    std::vector<char> buffer(static_cast<size_t>(size) + 1, 0);
    void *client = QVActionHandlerGetClientData(h);
    const QSErrorCode err = QSTry(
        [&] { proc(client, request_->currentAction, buffer.data(), size, request_->doc ? request_->doc : doc_); });
    // An error raised in the handler's procedure costs only its text; the editor goes on with an
    // empty one.
    if (err) return {};
    buffer[static_cast<size_t>(size)] = 0;
    return buffer.data();
  }

  void Load(QVActionRequest *request) {
    if (request_ && request_ != request && Procs() && Procs()->SetDestFromZoomChoice)
      QSTryIgnore([&] { Procs()->SetDestFromZoomChoice(request_, magnification_.c_str()); });
    request_ = request;
    destination_.clear();
    typeText_ = TypeText();
    magnification_.clear();
    if (Procs() && Procs()->ZoomChoiceOfAction) magnification_ = Take(Procs()->ZoomChoiceOfAction(request_));
    if (Procs() && Procs()->GetFileText) destination_ = Take(Procs()->GetFileText(request_));
    HWND types = GetDlgItem(kType);
    SendMessageA(types, CB_RESETCONTENT, 0, 0);
    names_.clear();
    // Calls Offer through CollectHandler for each handler, which fills names_; the names reach the
    // combo box afterwards.
    QVAppEnumActionHandlers(CollectHandler, this);
    for (const std::string &n : names_) SendMessageA(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
    PlatComboAddUIString(types, kStrNoAction);
    // The unknown entry is offered only for a request flagged as having no handler, so it cannot
    // be picked for others.
    if (request_->noHandler) PlatComboAddUIString(types, kStrUnknownType);
    // Both combos are set before TypeChanged, which reads the type back from its combo box.
    SelectCombo(kType, typeText_);
    SelectCombo(kMagnification, magnification_);
    initialising_ = true;
    TypeChanged(false);
    initialising_ = false;
  }

 public:
  // Whether the handler of the type is listed: choosable, or the type being
  // edited.
  void Offer(QSAtom type, const char *uiName) {
    if (!uiName) return;
    QVActionHandler h = QVAppGetActionHandlerByType(type);
    QVActionHandlerProcs procs = h ? QVActionHandlerGetProcs(h) : nullptr;
    // The size is compared first, so NewAction is read only from a record long enough to hold it.
    // A handler without NewAction cannot create an action and is normally left out.
    const bool choosable =
        procs && procs->size >= offsetof(QVActionHandlerProcsRec, NewAction) + sizeof(void *) && procs->NewAction;
    // The type being edited is listed even when it cannot be created anew, so the editor can show
    // what the action is.
    if (!choosable && type != request_->currentType) return;
    // Types are told apart by their text from here on, so a second handler of the same name would
    // be indistinguishable in the list.
    for (const std::string &n : names_)
      if (n == uiName) return;
    names_.push_back(uiName);
  }

 protected:
  void TypeChanged(bool usingView) {
    std::string chosen = ComboText(kType);
    // A type the list does not hold stays as loaded.
    if (chosen.empty() && initialising_) chosen = typeText_;
    // Picking the same entry again is no change and leaves the request's changed flag alone.
    const bool changed = chosen != typeText_ && !initialising_;
    if (changed) request_->changed = 1;
    if (Procs() && Procs()->SetType && (changed || initialising_)) {
      std::string newMag;
      QSTryIgnore([&] {
        // The procedure gets the old and the new type text, which is why typeText_ is updated only
        // further down.
        newMag = Take(Procs()->SetType(request_, typeText_.c_str(), chosen.c_str(), destination_.c_str(),
                                       magnification_.c_str()));
      });
      // An empty answer means no new magnification, and the current one stays.
      if (!newMag.empty()) {
        magnification_ = newMag;
        SelectCombo(kMagnification, magnification_);
      }
    } else if (changed && request_->editable) {
      // With no SetType procedure to do it, an editable request is marked as made here.
      request_->made = 1;
    }
    typeText_ = chosen;
    for (int id : {kSummary, kDetails, kButtonText}) SetDlgItemTextA(m_hWnd, id, "");
    // Everything is hidden first, so that each branch below names only the controls it needs; for
    // no action nothing is shown again.
    for (int id : {kProperties, kUseView, kMagLabel, kMagnification, kSummary, kDetails, kButtonText}) Hide(id);
    SetDlgItemTextA(m_hWnd, kButtonText, HandlerText(0).c_str());
    if (chosen == ShellUIText(kStrUnknownType)) {
      Show(kSummary);
      SetDlgItemTextA(m_hWnd, kSummary, ShellUIText(kStrNoHandler).c_str());
    } else if (chosen == ShellUIText(kStrNoAction)) {
    } else if (chosen == ShellUIText(kStrGoToView)) {
      if (variant_ == kModal) {
        Show(kButtonText);
        SetDlgItemTextA(m_hWnd, kButtonText, ShellUIText(kStrSetLinkButton).c_str());
      }
      // A destination in another document is described by its path alone, without the
      // magnification controls.
      if (!destination_.empty()) {
        Show(kSummary);
        SetDlgItemTextA(m_hWnd, kSummary, SummaryLine().c_str());
        Show(kDetails);
        std::string target = ShellUIText(kStrTarget);
        PlatReplaceAll(&target, "%s", destination_.c_str());
        SetDlgItemTextA(m_hWnd, kDetails, target.c_str());
      } else if (request_->made) {
        for (int id : {kButtonText, kMagLabel, kMagnification, kDetails}) Show(id);
        // The page is brought to the action's magnification when the type was merely loaded or
        // picked again. After a change of type, or when the user's current view is being taken,
        // the view is left as it is.
        if (!usingView && !changed) ApplyZoom();
        SetDlgItemTextA(m_hWnd, kDetails, Description().c_str());
      } else {
        Show(kUseView);
      }
    } else {
      for (int id : {kButtonText, kSummary, kDetails, kProperties}) Show(id);
      ShowHandlerTexts();
    }
    if (request_->made) {
      // Needed here because a modeless editor can get to this point from a command, long after the
      // scope in its slot has ended.
      ShellLanguageScope language;
      SetDlgItemTextA(m_hWnd, IDOK, ShellUIText(request_->kind == 1 ? kStrSetLink : kStrSetAction).c_str());
    }
  }
  void ShowHandlerTexts() {
    const std::string instructions = HandlerText(1);
    SetDlgItemTextA(m_hWnd, kProperties, instructions.c_str());
    // The instructions are the caption of the properties button, so without any the button is
    // hidden.
    Show(kProperties, !instructions.empty());
    SetDlgItemTextA(m_hWnd, kSummary, HandlerText(2, LineChars()).c_str());
    SetDlgItemTextA(m_hWnd, kDetails, HandlerText(3).c_str());
  }
  // How many characters of a line of "X" fit the summary's width.
  QSInt32 LineChars() const {
    HWND item = GetDlgItem(kSummary);
    RECT r{};
    GetClientRect(item, &r);
    // Starts at 70 and shrinks until the X's fit, never below 1. With X's 8 wide and a summary 400
    // wide it stops at 50, as 50 * 8 is not above 400. Without a device context it stays 70.
    QSInt32 fit = 70;
    if (HDC dc = GetDC(item)) {
      // A fresh device context has the system font, so the control's own font is selected for
      // measuring, and the old one is put back before the release.
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(item, WM_GETFONT, 0, 0)));
      const std::string xs(70, 'X');
      SIZE extent{};
      while (fit > 1 && GetTextExtentPoint32A(dc, xs.c_str(), fit, &extent) && extent.cx > r.right) fit--;
      SelectObject(dc, old);
      ReleaseDC(item, dc);
    }
    return fit;
  }
  std::string SummaryLine() const {
    const std::string prefix = ShellUIText(kStrDestination) + " ";
    if (destination_.empty()) return prefix + ShellUIText(kStrNoAction);
    // What the prefix leaves of the line, with at least 8 given to the path. Of 50 characters a
    // prefix of 13 leaves 37; a prefix of 45 would leave 5, so 8 is used.
    const QSInt32 room = LineChars() - static_cast<QSInt32>(prefix.size());
    std::string path = destination_;
    // Shortens the copy in place, so destination_ keeps the full path. The string's own length
    // does not follow, which is why the result is read through c_str().
    QVAbbreviatePath(path.data(), room > 8 ? room : 8, '/', 0);
    return prefix + path.c_str();
  }
  std::string Description() const {
    if (!Procs() || !Procs()->ZoomChoiceDescription) return {};
    return Take(Procs()->ZoomChoiceDescription(magnification_.c_str()));
  }
  void ApplyZoom() {
    if (Procs() && Procs()->ApplyZoomChoice) QSTryIgnore([&] { Procs()->ApplyZoomChoice(magnification_.c_str()); });
    SetDlgItemTextA(m_hWnd, kDetails, Description().c_str());
  }
  bool Following() const { return typeText_ == ShellUIText(kStrGoToView) && request_->made; }

  std::string destination_, typeText_, magnification_;
  std::vector<std::string> names_;
  bool finished_ = false;
  bool modalBegun_ = false;
  // The client data is a CActionDialog pointer, also for a link editor, and the procedures below
  // cast it back to that same type.
  ShellNotifiers notifiers_{{{QSNotifQVPageViewAfterChange, reinterpret_cast<void *>(OnPageViewChange)},
                             {QSNotifQVDocAfterActivate, reinterpret_cast<void *>(OnDocActivate)},
                             {QSNotifQVDocBeforeClose, reinterpret_cast<void *>(OnDocClose)},
                             {QSNotifPDDocBeforeDeletePages, reinterpret_cast<void *>(OnDeletePages)}},
                            this};
};

QSBool QSCALL CollectHandler(QSAtom type, const char *uiName, void *data) {
  static_cast<CActionDialog *>(data)->Offer(type, uiName);
  return 1;
}

void QSCALL OnPageViewChange(QVPageView pageView, QSInt32, void *data) {
  auto *d = static_cast<CActionDialog *>(data);
  // Only the view of the active document counts; changes in the view of another document are
  // ignored.
  if (d == gEditor && pageView == QVDocGetPageView(QVAppGetActiveDoc())) d->FollowView(pageView);
}
void QSCALL OnDocActivate(QVDoc doc, void *data) {
  auto *d = static_cast<CActionDialog *>(data);
  // Switching to another document makes its view the new target, and FollowView then works out the
  // relative name.
  if (d == gEditor && doc && doc == QVAppGetActiveDoc()) d->FollowView(QVDocGetPageView(doc));
}
void QSCALL OnDocClose(QVDoc doc, void *data) {
  auto *d = static_cast<CActionDialog *>(data);
  if (d == gEditor && doc == d->Doc()) d->CancelEdit();
}
void QSCALL OnDeletePages(PDDoc doc, QSInt32, QSInt32, void *data) {
  auto *d = static_cast<CActionDialog *>(data);
  // The notification carries the PDDoc, so it is compared with the one beneath the editor's
  // document. The cancel may delete d, so nothing may use it afterwards.
  if (d == gEditor && doc && doc == QVDocGetPDDoc(d->Doc())) d->CancelEdit();
}

/* ---- Link properties ---- */

constexpr int kBorder = QS_CTL_LINK_BORDER, kColour = QS_CTL_LINK_COLOUR, kWidth = QS_CTL_LINK_WIDTH,
              kStyle = QS_CTL_LINK_STYLE, kHighlight = QS_CTL_LINK_HIGHLIGHT, kLinkText = QS_CTL_LINK_TEXT;
constexpr int kWidthLabel = QS_CTL_LINK_WIDTH_LABEL, kColourLabel = QS_CTL_LINK_COLOUR_LABEL,
              kStyleLabel = QS_CTL_LINK_STYLE_LABEL, kHighlightLabel = QS_CTL_LINK_HIGHLIGHT_LABEL;
constexpr QSInt32 kStrVisible = QV_STR_VISIBLE_RECT, kStrInvisible = QV_STR_INVISIBLE_RECT,
                  kStrCustomWidth = QV_STR_CUSTOM_WIDTH, kStrCustomStyle = QV_STR_CUSTOM_STYLE,
                  kStrNewLink = QV_STR_CREATE_LINK;
constexpr QSInt32 kWidthStrings[3] = {QV_STR_THIN, QV_STR_MEDIUM, QV_STR_THICK};
constexpr QSInt32 kStyleStrings[2] = {QV_STR_SOLID, QV_STR_DASHED};
constexpr QSInt32 kHighlightStrings[4] = {QV_STR_HIGHLIGHT_NONE, QV_STR_INVERT, QV_STR_OUTLINE, QV_STR_INSET};
// Parallel to kHighlightStrings: row 2, the outline entry, stands for the name "O".
const char *const kHighlightNames[4] = {"N", "I", "O", "P"};

class CLinkPropertiesDialog : public CActionDialog {
 public:
  // Only the link's first action is edited. The slot refuses a link without one, because the base
  // class uses its request without testing for null.
  CLinkPropertiesDialog(QVDoc doc, QVLinkProps *link)
      : CActionDialog(QS_DLG_LINK_PROPS, doc,
                      link->actionCount > 0 && link->actions ? link->actions[0].request : nullptr, nullptr, kLink,
                      nullptr),
        link_(link) {}

  BOOL OnInitDialog() override {
    HWND border = GetDlgItem(kBorder);
    PlatComboAddUIString(border, kStrVisible);
    PlatComboAddUIString(border, kStrInvisible);
    const bool invisible = link_->linkType == QSAtomFromString("InvisibleRect");
    SendMessageA(border, CB_SETCURSEL, invisible ? 1 : 0, 0);
    HWND colours = GetDlgItem(kColour);
    ShellAddColourNames(colours);
    char name[256] = "";
    PlatColorToName(&link_->color, name, sizeof name);
    SelectCombo(kColour, name);
    HWND width = GetDlgItem(kWidth);
    for (QSInt32 n : kWidthStrings) PlatComboAddUIString(width, n);
    // Widths 1 to 3 select rows 0 to 2, so 2 selects row 1. Any other width, 5 for instance, adds
    // a custom entry as row 3 and selects that.
    const bool customWidth = link_->borderWidth < 1 || link_->borderWidth > 3;
    if (customWidth) PlatComboAddUIString(width, kStrCustomWidth);
    SendMessageA(width, CB_SETCURSEL, customWidth ? 3 : link_->borderWidth - 1, 0);
    HWND style = GetDlgItem(kStyle);
    for (QSInt32 n : kStyleStrings) PlatComboAddUIString(style, n);
    // Handled like the width: styles 1 and 2 are rows 0 and 1, anything else gets a custom entry
    // as row 2.
    const bool customStyle = link_->borderStyle != 1 && link_->borderStyle != 2;
    if (customStyle) PlatComboAddUIString(style, kStrCustomStyle);
    SendMessageA(style, CB_SETCURSEL, customStyle ? 2 : link_->borderStyle - 1, 0);
    HWND highlight = GetDlgItem(kHighlight);
    int chosen = 0;
    for (int i = 0; i < 4; i++) {
      PlatComboAddUIString(highlight, kHighlightStrings[i]);
      // A highlight that matches none of the names leaves row 0 selected.
      if (link_->highlight == QSAtomFromString(kHighlightNames[i])) chosen = i;
    }
    SendMessageA(highlight, CB_SETCURSEL, chosen, 0);
    link_->title[sizeof link_->title - 1] = 0;
    SetDlgItemTextA(m_hWnd, kLinkText, link_->title);
    SendDlgItemMessageA(m_hWnd, kLinkText, EM_LIMITTEXT, sizeof link_->title - 1, 0);
    // Set before the base initialisation, which is what puts title_ on the window.
    if (link_->newLink) title_ = ShellUIText(kStrNewLink);
    CActionDialog::OnInitDialog();
    initialising_ = true;
    // Shows or hides the border controls to suit the loaded type and also writes the type back to
    // the link.
    BorderChanged();
    initialising_ = false;
    PlaceModeless(kPosLink);
    return TRUE;
  }
  bool OnCommand(WPARAM wParam, LPARAM lParam) override {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kBorder && code == CBN_SELCHANGE) {
      BorderChanged();
      return true;
    }
    if (id == kHighlight && code == CBN_SELCHANGE) {
      const LRESULT at = SendMessageA(GetDlgItem(kHighlight), CB_GETCURSEL, 0, 0);
      // The range test also turns away CB_ERR, which is -1, when nothing is selected.
      if (at >= 0 && at < 4) link_->highlight = QSAtomFromString(kHighlightNames[at]);
      return true;
    }
    if (id == kColour && code == CBN_SELCHANGE) {
      CViewerApp *app = ShellGetApp();
      ShellColourChosen(app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : m_hWnd, GetDlgItem(kColour), &link_->color);
      return true;
    }
    return CActionDialog::OnCommand(wParam, lParam);
  }
  void OnOK() override {
    if (Procs() && Procs()->CheckLink) {
      // Starts as 1, so a missing answer because of an error counts as consent; only an explicit 0
      // keeps the dialog open.
      QSInt16 ok = 1;
      QSTryIgnore([&] { ok = Procs()->CheckLink(link_); });
      if (!ok) return;
    }
    // Comes after the check, so a refused link is still being edited with its notifications
    // running.
    if (!Finish()) return;
    char text[sizeof link_->title] = "";
    GetDlgItemTextA(m_hWnd, kLinkText, text, sizeof text);
    ShellCopyText(link_->title, sizeof link_->title, text);
    // For an invisible border the width and style in the record are left as they were.
    if (link_->linkType == QSAtomFromString("Rect")) {
      // A width or style outside the named ones stays as it was.
      const LRESULT width = SendMessageA(GetDlgItem(kWidth), CB_GETCURSEL, 0, 0);
      // Row 2, thick, is stored as 3. The custom entry is row 3 and fails the test.
      if (width >= 0 && width < 3) link_->borderWidth = static_cast<QSInt16>(width + 1);
      const LRESULT style = SendMessageA(GetDlgItem(kStyle), CB_GETCURSEL, 0, 0);
      if (style >= 0 && style < 2) link_->borderStyle = static_cast<QSInt16>(style + 1);
    }
    if (Procs() && Procs()->EndLinkEdit) QSTryIgnore([&] { Procs()->EndLinkEdit(doc_, link_, 1); });
    // Must be last: it destroys the window and with it this object, while the report above still
    // uses link_.
    EndModeless(kPosLink);
  }
  void OnCancel() override {
    if (Procs() && Procs()->EndLinkEdit) QSTryIgnore([&] { Procs()->EndLinkEdit(doc_, link_, 0); });
    // The base unregisters the notifications and then calls Cancelled, whose override here only
    // closes the window, since the cancel has been reported already.
    CActionDialog::OnCancel();
  }

 protected:
  void Cancelled() override { EndModeless(kPosLink); }

 private:
  void BorderChanged() {
    const bool visible = SendMessageA(GetDlgItem(kBorder), CB_GETCURSEL, 0, 0) == 0;
    link_->linkType = QSAtomFromString(visible ? "Rect" : "InvisibleRect");
    // Width, colour and style mean something only for a visible border; the highlight applies to
    // both kinds and stays shown.
    for (int id : {kWidth, kWidthLabel, kColour, kColourLabel, kStyle, kStyleLabel}) Show(id, visible);
    Show(kHighlight);
    Show(kHighlightLabel);
  }
  QVLinkProps *link_;
};

// Both are tested because the modal action dialog is known through gEditor alone; it is not set as
// the modeless edit window.
bool EditorOpen() { return gEditor != nullptr || QVAppGetModelessEditWindow() != nullptr; }

// Shows a modeless editor over the document's dialog parent; 1 when it
// cannot be made.
QSInt16 ShowEditor(CActionDialog *dialog, QVDoc doc) {
  // No `listed` is passed, so the editor is not put on the application's modeless list and has
  // nothing to take off it later. On failure the dialog no longer exists.
  if (!ShellCreateModeless(dialog, WinGetDialogParent(doc))) return 1;
  QVAppSetModelessEditWindow(dialog->m_hWnd);
  ShowWindow(dialog->m_hWnd, SW_SHOW);
  return 0;
}

}  // namespace

/* ---- Slots ---- */

QSInt16 QSCALL ShellDialogNoteProperties(QVDoc doc, void *raw) {
  return RunRequestDialog<QVNotePropsRec>(
      raw, [doc](auto &r) { return CNotePropsDialog(doc, &r); },
      [](auto &d, auto &r) {
        // Terminated before it is read as a string; 31 characters and the terminator fill the 32
        // bytes that OnOK writes back.
        r.author[sizeof r.author - 1] = 0;
        d.label = std::string(r.author).substr(0, 31);
      },
      NoFields{});
}

QSInt16 QSCALL ShellDialogArticleProperties(QVDoc doc, void *raw) {
  if (raw && !QVAppGetActiveDoc()) return 1;
  return RunRequestDialog<QVArticleInfoRec>(
      raw, [doc](auto &r) { return CArticlePropsDialog(doc, &r); }, [](auto &d, auto &r) { d.Start(r); }, NoFields{});
}

QSInt16 QSCALL ShellDialogArticleTool(void *raw) {
  return RunRequestDialog<QVListRequest>(
      raw, [](auto &r) { return CListChooserDialog(&r); }, NoFields{},
      [](auto &d, auto &r) {
        // Copied before the old choice is freed: when memory runs out the record keeps its old
        // text and the slot answers 1.
        char *copy = NewCopy(d.chosen);
        if (!copy) return false;
        if (r.chosen) QSMemFree(r.chosen);
        r.chosen = copy;
        return true;
      });
}

QSInt16 QSCALL ShellDialogAction(QVDoc doc, void *raw) {
  // Answers 2 when an editor is already open, apart from 1 for a cancel; a null request is left to
  // RunRequestDialog, which answers 1.
  if (raw && EditorOpen()) return 2;
  return RunRequestDialog<QVActionRequest>(
      raw, [doc](auto &r) { return CActionDialog(QS_DLG_ACTION, doc, &r, nullptr, CActionDialog::kModal, nullptr); },
      NoFields{}, NoFields{});
}

QSInt16 QSCALL ShellDialogBookmarkProperties(QVDoc doc, void *raw) {
  auto *r = static_cast<QVActionRequest *>(raw);
  if (!r) return 1;
  if (EditorOpen()) return 2;
  ShellLanguageScope language;
  return ShowEditor(
      new CActionDialog(QS_DLG_ACTION, doc, r, nullptr, CActionDialog::kBookmark, WinGetDialogParent(doc)), doc);
}

QSInt16 QSCALL ShellDialogLinkProperties(QVDoc doc, void *raw) {
  auto *r = static_cast<QVLinkProps *>(raw);
  // Tests each pointer on the way to the first action's request, which the editor relies on from
  // its constructor onwards.
  if (!r || r->actionCount < 1 || !r->actions || !r->actions[0].request) return 1;
  if (EditorOpen()) return 2;
  ShellLanguageScope language;
  return ShowEditor(new CLinkPropertiesDialog(doc, r), doc);
}
