// Dialogs of the framework: data exchange, modal and modeless dialogs, the test hook, file dialogs.
#include "fw_win.h"

#include "fw_win_priv.h"

#include <climits>
#include <cstdio>

namespace {

// One hook serves the whole process: the dialog procedure and the file dialog hook below both call
// it once the dialog has run its OnInitDialog. Null means no hook.
FwDialogHook g_testHook = nullptr;

bool IsEdit(HWND control) {
  char cls[32];
  return GetClassNameA(control, cls, sizeof cls) > 0 && lstrcmpiA(cls, "Edit") == 0;
}

// The reported length sizes the buffer with one more byte for the terminator, and the count really
// copied then trims it: "abc" gives n = 3, a buffer of 4 and a result of 3. An empty control or a
// failed call gives an empty string.
std::string WindowText(HWND control) {
  int n = GetWindowTextLengthA(control);
  std::string text(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
  int got = GetWindowTextA(control, text.data(), n + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

}  // namespace

void FwSetDialogTestHook(FwDialogHook hook) { g_testHook = hook; }
FwDialogHook FwGetDialogTestHook() { return g_testHook; }

// ---- Data exchange ----

HWND CFwExchange::Control(int id) {
  HWND control = dialog_->GetDlgItem(id);
  // Fail and the Range checks act on last_, so each exchange must come through here before it can
  // report a bad value.
  last_ = control;
  lastIsEdit_ = control && IsEdit(control);
  return control;
}

// Only the first failure is shown. From then on the other exchange calls return at once, so the
// user gets one message and the focus stays on the first bad field.
void CFwExchange::Fail(const std::string &message) {
  if (failed_) return;
  failed_ = true;
  failedControl_ = last_;
  if (CFwApp *app = FwGetApp()) app->DoMessageBox(message.c_str(), MB_OK | MB_ICONEXCLAMATION, 0);
  if (last_) {
    // The focus moves after the message box has closed; an edit control also gets all its text
    // selected, ready to be typed over.
    dialog_->NextDlgCtl(last_);
    if (lastIsEdit_) SendMessageA(last_, EM_SETSEL, 0, -1);
  }
}

// A maxChars of 0 means no limit. On a failed save value keeps its old content: with maxChars 8, a
// text of 9 bytes is refused and nothing is stored.
void CFwExchange::Text(int id, std::string &value, size_t maxChars) {
  if (failed_) return;
  HWND control = Control(id);
  if (!control) return;
  if (save_) {
    std::string text = WindowText(control);
    if (maxChars && text.size() > maxChars) {
      char count[32];
      std::snprintf(count, sizeof count, "%zu", maxChars);
      Fail(FwFormatArgs("Enter no more than %1 characters.", count));
      return;
    }
    value = text;
  } else {
    // EM_LIMITTEXT limits what the user types, not what SetWindowText puts in, so a longer value
    // is still shown whole and is refused only on save.
    if (maxChars && lastIsEdit_) SendMessageA(control, EM_LIMITTEXT, maxChars, 0);
    SetWindowTextA(control, value.c_str());
  }
}

void CFwExchange::Int(int id, long &value) {
  if (failed_) return;
  HWND control = Control(id);
  if (!control) return;
  if (save_) {
    long v = 0;
    if (!FwParseLong(WindowText(control).c_str(), &v)) {
      Fail("Enter a whole number.");
      return;
    }
    value = v;
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", value);
    SetWindowTextA(control, text);
  }
}

// Goes through the long version with a copy. The copy starts as value, so when the control is
// missing the same number is written back.
void CFwExchange::Int(int id, int &value) {
  long v = value;
  Int(id, v);
  if (failed_ || !save_) return;
  if (v < INT_MIN || v > INT_MAX) {
    Fail("Enter a whole number.");
    return;
  }
  value = static_cast<int>(v);
}

void CFwExchange::UInt(int id, unsigned long &value) {
  if (failed_) return;
  HWND control = Control(id);
  if (!control) return;
  if (save_) {
    unsigned long v = 0;
    if (!FwParseULong(WindowText(control).c_str(), &v)) {
      Fail("Enter a positive whole number.");
      return;
    }
    value = v;
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "%lu", value);
    SetWindowTextA(control, text);
  }
}

// 1 is checked, 2 is indeterminate and every other number clears the box. Saving gives back the
// same 0, 1 or 2.
void CFwExchange::Check(int id, int &value) {
  if (failed_) return;
  HWND control = Control(id);
  if (!control) return;
  if (save_)
    value = static_cast<int>(SendMessageA(control, BM_GETCHECK, 0, 0));
  else
    SendMessageA(control, BM_SETCHECK, value == 1 ? BST_CHECKED : value == 2 ? BST_INDETERMINATE : BST_UNCHECKED, 0);
}

void CFwExchange::Radio(int firstId, int &value) {
  if (failed_) return;
  HWND first = Control(firstId);
  if (!first) return;
  // The group runs from firstId to the next control with the group style.
  int index = 0;
  // With no button checked the saved value stays -1, and loading -1 clears the whole group.
  if (save_) value = -1;
  for (HWND h = first; h; h = GetWindow(h, GW_HWNDNEXT), ++index) {
    // The first button normally has the group style itself, so it is left out of the test. Each
    // sibling up to the next group takes an index: with the second of three buttons checked, the
    // save gives 1.
    if (h != first && (GetWindowLongA(h, GWL_STYLE) & WS_GROUP)) break;
    if (save_) {
      if (SendMessageA(h, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
    } else {
      SendMessageA(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
}

void CFwExchange::ComboText(int id, std::string &value) {
  if (failed_) return;
  HWND control = Control(id);
  if (!control) return;
  if (save_) {
    value = WindowText(control);
    return;
  }
  // Searching from -1 covers the whole list and ignores case, so "abc" selects an item "ABC" and
  // the next save returns "ABC". A text that is not in the list is set as the control's own text.
  LRESULT at =
      SendMessageA(control, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.c_str()));
  if (at != CB_ERR)
    SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  else
    SetWindowTextA(control, value.c_str());
}

// With no selection the saved index is -1 (CB_ERR), and loading -1 clears the selection.
void CFwExchange::ComboIndex(int id, int &value) {
  if (failed_) return;
  HWND control = Control(id);
  if (!control) return;
  if (save_)
    value = static_cast<int>(SendMessageA(control, CB_GETCURSEL, 0, 0));
  else
    SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(value), 0);
}

// Both bounds are allowed values. Call it straight after the exchange of the same field, since
// Fail sends the focus to the last control used. The caller's variable already holds the refused
// number by then.
void CFwExchange::Range(long value, long lo, long hi) {
  if (failed_ || !save_) return;
  if (value >= lo && value <= hi) return;
  char a[32], b[32];
  std::snprintf(a, sizeof a, "%ld", lo);
  std::snprintf(b, sizeof b, "%ld", hi);
  Fail(FwFormatArgs("Enter a whole number from %1 to %2.", a, b));
}

// Kept apart from the signed version so that a value such as 3000000000 is compared and printed
// without turning negative.
void CFwExchange::Range(unsigned long value, unsigned long lo, unsigned long hi) {
  if (failed_ || !save_) return;
  if (value >= lo && value <= hi) return;
  char a[32], b[32];
  std::snprintf(a, sizeof a, "%lu", lo);
  std::snprintf(b, sizeof b, "%lu", hi);
  Fail(FwFormatArgs("Enter a whole number from %1 to %2.", a, b));
}

// ---- Dialogs ----

// A handler may destroy the dialog (and a modeless one deletes itself):
// each call marks its own flag in deletedFlag_'s chain and touches the
// object no more once it is gone.
INT_PTR CALLBACK FwDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CFwDialog *dialog = nullptr;
  if (message == WM_INITDIALOG) {
    dialog = reinterpret_cast<CFwDialog *>(lParam);
    if (!dialog) return FALSE;
    dialog->Attach(hwnd);
    // Tells Create that the window got as far as its object, even if it ends before Create
    // returns.
    if (dialog->reachedFlag_) *dialog->reachedFlag_ = true;
    bool deleted = false;
    bool *outer = dialog->deletedFlag_;
    dialog->deletedFlag_ = &deleted;
    BOOL focus = TRUE;
    try {
      focus = dialog->OnInitDialog();
    } catch (...) {
      if (CFwApp *app = FwGetApp()) app->OnWndProcException();
    }
    // The hook sees only a dialog that is still up.
    if (!deleted && g_testHook && dialog->m_hWnd == hwnd) g_testHook(dialog, hwnd);
    if (deleted) {
      if (outer) *outer = true;
      return focus;
    }
    dialog->deletedFlag_ = outer;
    return focus;
  }
  // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, have no object to go to yet and
  // are left to the dialog manager.
  dialog = dynamic_cast<CFwDialog *>(CFwWnd::FromHandle(hwnd));
  if (!dialog) return FALSE;
  // A handler can cause further messages to the same dialog, so the outer message is put back once
  // the inner one is done.
  MSG saved = dialog->current_;
  dialog->current_.hwnd = hwnd;
  dialog->current_.message = message;
  dialog->current_.wParam = wParam;
  dialog->current_.lParam = lParam;
  bool deleted = false;
  bool *outer = dialog->deletedFlag_;
  dialog->deletedFlag_ = &deleted;
  INT_PTR handled = FALSE;
  try {
    if (message == WM_COMMAND) {
      handled = dialog->OnCommand(wParam, lParam) ? TRUE : FALSE;
    } else if (message == WM_NOTIFY) {
      LRESULT result = 0;
      if (dialog->OnNotify(wParam, lParam, &result)) {
        // A dialog procedure's return value only says whether the message was handled; the real
        // result has to go through DWLP_MSGRESULT.
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
        handled = TRUE;
      }
    } else {
      FwResult result = 0;
      if (dialog->DispatchMapMessage(message, wParam, lParam, &result)) {
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
        handled = TRUE;
      }
    }
  } catch (...) {
    if (CFwApp *app = FwGetApp()) app->OnWndProcException();
    handled = TRUE;
  }
  if (deleted) {
    // The outer call, which may be another message or Create, still holds a pointer to the object,
    // so the news is passed up to it.
    if (outer) *outer = true;
    return handled;
  }
  dialog->deletedFlag_ = outer;
  // This is the last message a window gets. The object is detached first, and current_ is not
  // restored because PostNcDestroy may already have deleted it.
  if (message == WM_NCDESTROY) {
    dialog->Detach();
    dialog->PostNcDestroy();  // may delete dialog
    return handled;
  }
  dialog->current_ = saved;
  return handled;
}

CFwDialog::CFwDialog(UINT templateId, CFwWnd *parent)
    : templateId_(templateId), parent_(parent ? parent->m_hWnd : nullptr) {}

CFwDialog::CFwDialog(UINT templateId, HWND parent) : templateId_(templateId), parent_(parent) {}

CFwDialog::~CFwDialog() = default;

// Returns -1 if the template cannot be found or loaded, the same value the system gives when it
// cannot make the dialog. Otherwise it returns what EndDialog was given.
INT_PTR CFwDialog::DoModal() {
  HINSTANCE res = FwGetResourceHandle();
  HRSRC found = FindResourceA(res, MAKEINTRESOURCEA(templateId_), MAKEINTRESOURCEA(5));  // RT_DIALOG
  if (!found) return -1;
  HGLOBAL loaded = LoadResource(res, found);
  const void *dialogTemplate = loaded ? LockResource(loaded) : nullptr;
  if (!dialogTemplate) return -1;
  HWND parent = parent_;
  // Without a parent the main window is used, so that it is disabled while the dialog runs.
  if (!parent && FwGetApp() && FwGetApp()->m_pMainWnd) parent = FwGetApp()->m_pMainWnd->m_hWnd;
  // Must be set before the call, because OnInitDialog may already end the dialog and EndDialog
  // chooses its way by this flag.
  modal_ = true;
  INT_PTR result = DialogBoxIndirectParamA(FwGetApp() ? FwGetApp()->m_hInstance : GetModuleHandleA(nullptr),
                                           static_cast<LPCDLGTEMPLATEA>(dialogTemplate), parent, &FwDialogProc,
                                           reinterpret_cast<LPARAM>(this));
  modal_ = false;
  return result;
}

bool CFwDialog::Create(HWND parent) {
  // Cleared first, so that the early returns below report that no window was reached.
  FwSetLastCreateReachedWindow(false);
  HINSTANCE res = FwGetResourceHandle();
  HRSRC found = FindResourceA(res, MAKEINTRESOURCEA(templateId_), MAKEINTRESOURCEA(5));
  if (!found) return false;
  HGLOBAL loaded = LoadResource(res, found);
  const void *dialogTemplate = loaded ? LockResource(loaded) : nullptr;
  if (!dialogTemplate) return false;
  if (parent) parent_ = parent;
  modal_ = false;
  // The window may end while it starts (its initialisation or a failure
  // after WM_INITDIALOG) and a dialog that deletes itself goes with it;
  // the system may still answer the window's handle.
  bool reached = false, deleted = false;
  bool *outer = deletedFlag_;
  deletedFlag_ = &deleted;
  reachedFlag_ = &reached;
  HWND hwnd = CreateDialogIndirectParamA(FwGetApp() ? FwGetApp()->m_hInstance : GetModuleHandleA(nullptr),
                                         static_cast<LPCDLGTEMPLATEA>(dialogTemplate), parent_, &FwDialogProc,
                                         reinterpret_cast<LPARAM>(this));
  FwSetLastCreateReachedWindow(reached);
  if (deleted) {
    if (outer) *outer = true;
    return false;
  }
  deletedFlag_ = outer;
  reachedFlag_ = nullptr;
  // A handle alone proves nothing here: the object must still be attached to this window and the
  // window must still exist.
  return hwnd && m_hWnd == hwnd && IsWindow(hwnd);
}

BOOL CFwDialog::OnInitDialog() {
  UpdateData(false);
  return TRUE;
}

// If a field is refused the dialog stays open, with the focus on that field.
void CFwDialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void CFwDialog::OnCancel() { EndDialog(IDCANCEL); }

void CFwDialog::DoDataExchange(CFwExchange &) {}

bool CFwDialog::UpdateData(bool save) {
  CFwExchange exchange(this, save);
  DoDataExchange(exchange);
  return !exchange.Failed();
}

// A modal dialog must end through the system's EndDialog, which makes DoModal return result. A
// modeless one is destroyed directly and result is dropped.
void CFwDialog::EndDialog(INT_PTR result) {
  if (!m_hWnd) return;
  if (modal_)
    ::EndDialog(m_hWnd, result);
  else
    DestroyWindow();
}

// WM_NEXTDLGCTL, unlike a bare SetFocus, also keeps the default button's border right.
void CFwDialog::NextDlgCtl(HWND control) {
  if (m_hWnd && control) SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), 1);
}

LRESULT CFwDialog::DefaultProc(UINT, WPARAM, LPARAM) {
  // The dialog manager does the default work when the procedure answers
  // FALSE.
  return 0;
}

// The command handling of CFwWnd comes first, so a handler there can take IDOK or IDCANCEL before
// the defaults. Code 0 is a click or menu item and 1 an accelerator; other notifications from
// those ids close nothing.
bool CFwDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  unsigned id = LOWORD(wParam);
  unsigned code = HIWORD(wParam);
  if (CFwWnd::OnCommand(wParam, lParam)) return true;
  if (code == BN_CLICKED || code == 1) {
    if (id == IDOK) {
      OnOK();
      return true;
    }
    if (id == IDCANCEL) {
      OnCancel();
      return true;
    }
  }
  return false;
}

// ---- File dialogs ----

namespace {
const char kFileDialogProp[] = "FwFileDialog";
}

// Only WM_INITDIALOG carries the OPENFILENAME with the object in lCustData, so the object is
// stored as a window property for later commands. The 0 returned each time lets the system's
// dialog do its own work.
UINT_PTR CALLBACK FwFileDialogHook(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    auto *dialog = static_cast<CFwFileDialog *>(GetPropA(hwnd, kFileDialogProp));
    if (!dialog) return 0;
    try {
      dialog->OnHookCommand(wParam);
    } catch (...) {
      if (CFwApp *app = FwGetApp()) app->OnWndProcException();
    }
    return 0;
  }
  if (message == WM_DESTROY) {
    // Window properties have to be removed before the window is gone.
    RemovePropA(hwnd, kFileDialogProp);
    return 0;
  }
  if (message != WM_INITDIALOG) return 0;
  auto *ofn = reinterpret_cast<OPENFILENAMEA *>(lParam);
  auto *dialog = ofn ? reinterpret_cast<CFwFileDialog *>(ofn->lCustData) : nullptr;
  if (!dialog) return 0;
  dialog->m_hWnd = hwnd;
  SetPropA(hwnd, kFileDialogProp, dialog);
  try {
    dialog->OnInitDialog();
  } catch (...) {
    if (CFwApp *app = FwGetApp()) app->OnWndProcException();
  }
  if (g_testHook) g_testHook(dialog, dialog->DialogWindow());
  return 0;
}

CFwFileDialog::CFwFileDialog(bool open, const char *defaultExt, const char *fileName, DWORD flags,
                             const char *filterBars, HWND parent)
    : open_(open), defaultExt_(defaultExt ? defaultExt : ""), filter_(FwFilterFromBars(filterBars)) {
  // A longer name is cut to fit the buffer and still gets its terminator.
  if (fileName) lstrcpynA(fileBuffer_, fileName, sizeof fileBuffer_);
  ofn_.lStructSize = sizeof ofn_;
  ofn_.hwndOwner = parent;
  ofn_.Flags = flags;
  ofn_.nMaxFile = sizeof fileBuffer_;
  ofn_.lpstrFile = fileBuffer_;
}

// The hook sets m_hWnd directly, so it is cleared by hand; the window belongs to the system's file
// dialog.
CFwFileDialog::~CFwFileDialog() { m_hWnd = nullptr; }

BOOL CFwFileDialog::OnInitDialog() { return TRUE; }

bool CFwFileDialog::OnHookCommand(WPARAM) { return false; }

INT_PTR CFwFileDialog::DoModal() {
  // The string pointers are taken just before the call, so changes made after construction count.
  // A filter of two characters or fewer is passed as none.
  ofn_.lpstrFilter = filter_.size() > 2 ? filter_.c_str() : nullptr;
  ofn_.lpstrDefExt = defaultExt_.empty() ? nullptr : defaultExt_.c_str();
  ofn_.lpstrTitle = title_.empty() ? nullptr : title_.c_str();
  ofn_.lpstrFile = fileBuffer_;
  ofn_.nMaxFile = sizeof fileBuffer_;
  if (!ofn_.hInstance) ofn_.hInstance = FwGetResourceHandle();
  if (!ofn_.hwndOwner && FwGetApp() && FwGetApp()->m_pMainWnd) ofn_.hwndOwner = FwGetApp()->m_pMainWnd->m_hWnd;
  // With a hook but without OFN_EXPLORER the system shows the old-style dialog.
  ofn_.Flags |= OFN_ENABLEHOOK | (explorer_ ? OFN_EXPLORER : 0);
  ofn_.lpfnHook = &FwFileDialogHook;
  ofn_.lCustData = reinterpret_cast<LPARAM>(this);
  BOOL ok = open_ ? GetOpenFileNameA(&ofn_) : GetSaveFileNameA(&ofn_);
  m_hWnd = nullptr;
  // Cancelling and an error both give IDCANCEL and leave path_ as it was.
  if (!ok) return IDCANCEL;
  path_ = fileBuffer_;
  return IDOK;
}
