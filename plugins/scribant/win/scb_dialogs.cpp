// The modal-dialog class and the page-range and preferences dialogs.
#include <cstring>
#include <new>

#include "scb_dialogs.h"
#include "scribant.h"

namespace {

// Runs modal dialogs from resource templates and turns their window messages into virtual calls
// such as OnInit, OnCommand and OnOK. A constructor leaves its object in gOpening, DoModal creates
// the window, and WM_INITDIALOG moves the object into the list of open dialogs, where later
// messages find it by window handle. Each object therefore has to reach DoModal before another
// dialog is constructed. The page-range dialog puts its answer in the caller's list, while the
// preferences dialog works on gScribantSettings and saves it on OK.
apiList *gOpenDialogs = nullptr;
apiModalDlg *gOpening = nullptr;

apiList &OpenDialogs() {
  if (!gOpenDialogs) gOpenDialogs = new apiList;
  return *gOpenDialogs;
}

// The items of a string, ended by carriage returns; empty items skipped.
void FillCombo(apiModalDlg &dialog, QSInt16 id, QSInt32 stringId) {
  // Splits in place: "A\r\rB" adds "A", skips the empty item and adds "B". The last item needs no
  // carriage return.
  char text[512] = "";
  PlugInLoadString(stringId, text, sizeof text);
  for (char *at = text; *at;) {
    char *end = std::strchr(at, '\r');
    if (end) *end = 0;
    if (*at) dialog.ComboAddString(id, at);
    if (!end) break;
    at = end + 1;
  }
}

// Both results stay 0 without an active document or page view. The view counts pages from 0, hence
// the + 1 that makes the current page fit the 1-based ranges.
void GetCurrentPageAndCount(QSInt32 *current, QSInt32 *count) {
  *current = *count = 0;
  void *doc = reinterpret_cast<void *(QSCALL *)()>(gPlugInView[QVAppGetActiveDocSEL])();
  if (!doc) return;
  void *view = reinterpret_cast<void *(QSCALL *)(void *)>(gPlugInView[QVDocGetPageViewSEL])(doc);
  if (!view) return;
  *current = reinterpret_cast<QSInt32(QSCALL *)(void *)>(gPlugInView[QVPageViewGetPageNumSEL])(view) + 1;
  void *pd = reinterpret_cast<void *(QSCALL *)(void *)>(gPlugInView[QVDocGetPDDocSEL])(doc);
  *count = reinterpret_cast<QSInt32(QSCALL *)(void *)>(gPlugInModel[PDDocGetNumPagesSEL])(pd);
}

// Offers the whole document (3000), the current page (3001) or typed ranges (3002, with the text
// in 3003). OnOK adds the choice to the caller's list, which must outlive the dialog.
class apiPageRangeDlg : public apiModalDlg {
 public:
  apiPageRangeDlg(HWND parent, apiList &list) : apiModalDlg(parent), list_(list) {}
  QSInt16 TemplateId() override { return 1001; }
  virtual void UpdateControls() { Enable(3003, ticked_ == 3002); }
  QSInt16 OnInit() override {
    QSInt32 current, count;
    GetCurrentPageAndCount(&current, &count);
    const QSInt16 id = count == 1 ? 3001 : 3000;
    Tick(id, true);
    // Tick changes only the button and sends no command, so OnCommand is called by hand to bring
    // ticked_ into line with it.
    OnCommand(id);
    if (count == 1) {
      Enable(3000, false);
      Enable(3002, false);
    }
    UpdateControls();
    return 1;
  }
  QSInt16 OnCommand(QSInt16 id) override {
    if (id >= 3000 && id <= 3002) {
      ticked_ = id;
      UpdateControls();
    } else if (id == 5002) {
      RunPrefsDialog(window_);
    }
    // 1 keeps the dialog open; DlgProc closes it on another answer.
    return 1;
  }
  QSInt16 OnOK() override {
    QSInt32 current, count;
    // Read again rather than kept from OnInit. With 12 pages, choice 3000 gives the range 1 to 12;
    // on page 5, choice 3001 gives 5 to 5.
    GetCurrentPageAndCount(&current, &count);
    if (ticked_ == 3000) {
      list_.Prepend(new (std::nothrow) apiPageRange(1, count));
    } else if (ticked_ == 3001) {
      list_.Prepend(new (std::nothrow) apiPageRange(current, current));
    } else {
      apiString text;
      GetText(3003, text);
      // Text that does not parse shows message 9 and leaves the dialog open for another try.
      if (!ScbParsePageRanges(text.Text(), count, list_)) {
        char message[512];
        LoadErrorText(9, message);
        reinterpret_cast<QSInt16(QSCALL *)(const char *)>(gPlugInView[QVAlertNoteSEL])(message);
        return 1;
      }
    }
    return 0;
  }

 private:
  apiList &list_;
  QSInt16 ticked_ = 3000;
};

class apiPrefsDlg : public apiModalDlg {
 public:
  explicit apiPrefsDlg(HWND parent) : apiModalDlg(parent) {}
  QSInt16 TemplateId() override { return 1002; }
  QSInt16 OnInit() override {
    ScribantSettings &s = *gScribantSettings;
    // Reading the file at each opening replaces what a cancelled dialog left in the shared record.
    ScribantReadSettings(s);
    FillCombo(*this, 1001, 15);
    FillCombo(*this, 1002, 17);
    ComboSetCurSel(1001, s.langID);
    ComboSetCurSel(1002, s.pdfType);
    Tick(1006, s.imgQual == 0);
    SetText(1005, s.tempDir);
    return 1;
  }
  QSInt16 OnCommand(QSInt16 id) override {
    // Resets the controls without writing the file. The folder goes straight into the shared
    // record, so it stays there even when Cancel follows.
    if (id == 5003) {
      ComboSetCurSel(1001, 1);
      ComboSetCurSel(1002, 0);
      Tick(1006, true);
      ScribantReadDefaultTempDir(*gScribantSettings);
      SetText(1005, gScribantSettings->tempDir);
    }
    return 1;
  }
  QSInt16 OnOK() override {
    ScribantSettings &s = *gScribantSettings;
    GetText(1005, s.tempDir);
    s.imgQual = IsTicked(1006) ? 0 : 2;
    // Derived from imgQual, so it must follow the line above; an unticked box gives imgQual 2 and
    // a resolution of 300.
    s.downsampleRes = ScribantResolutionFor(s.imgQual);
    // The row index itself is the stored value, so the item order in strings 17 and 15 fixes what
    // pdfType and langID mean.
    s.pdfType = ComboGetCurSel(1002);
    s.langID = ComboGetCurSel(1001);
    ScribantWriteSettings(s);
    return 0;
  }
};

}  // namespace

// DoModal passes no pointer to the window, so gOpening is DlgProc's only way to this object.
apiModalDlg::apiModalDlg(HWND parent) : parent_(parent) { gOpening = this; }

apiModalDlg::~apiModalDlg() {
  if (parent_) SetFocus(parent_);
  if (gOpening == this) gOpening = nullptr;
  // A dialog whose window was never created is not in the list, so it is searched for before
  // unlinking.
  for (apiListNode *n = OpenDialogs().Last(); n; n = n->Prev())
    if (n == this) {
      OpenDialogs().Unlink(this);
      break;
    }
}

INT_PTR apiModalDlg::DoModal() {
  return DialogBoxParamA(static_cast<HINSTANCE>(gPlugInModule), MAKEINTRESOURCEA(PlugInLocalDialogId(TemplateId())),
                         parent_, DlgProc, 0);
}

// Clearing window_ makes a second call do nothing and hides the object from DlgProc for messages
// that arrive while the window closes.
void apiModalDlg::EndDialog(INT_PTR result) {
  if (window_) {
    ::EndDialog(window_, static_cast<QSInt16>(result));
    window_ = nullptr;
  }
}

#define SCB_SEND(id, msg, w, l) SendDlgItemMessageA(window_, (id), (msg), (WPARAM)(w), (LPARAM)(l))
LRESULT apiModalDlg::ListAddString(QSInt16 id, const char *text) { return SCB_SEND(id, LB_ADDSTRING, 0, text); }
LRESULT apiModalDlg::ListDeleteString(QSInt16 id, QSInt16 index) { return SCB_SEND(id, LB_DELETESTRING, index, 0); }
LRESULT apiModalDlg::ListSetCurSel(QSInt16 id, QSInt16 index) { return SCB_SEND(id, LB_SETCURSEL, index, 0); }
// LB_SETSEL takes the flag first and the index second, unlike the neighbouring messages.
LRESULT apiModalDlg::ListSetSel(QSInt16 id, QSInt16 index, bool on) { return SCB_SEND(id, LB_SETSEL, on, index); }
QSInt16 apiModalDlg::ListSelCount(QSInt16 id) {
  const LRESULT n = SCB_SEND(id, LB_GETSELCOUNT, 0, 0);
  // LB_GETSELCOUNT fails on a single-selection list, where the current selection then decides
  // between 0 and 1.
  if (n != LB_ERR) return static_cast<QSInt16>(n);
  return SCB_SEND(id, LB_GETCURSEL, 0, 0) == LB_ERR ? 0 : 1;
}
QSInt16 apiModalDlg::ListGetCurSel(QSInt16 id) { return static_cast<QSInt16>(SCB_SEND(id, LB_GETCURSEL, 0, 0)); }
void apiModalDlg::ListReset(QSInt16 id) { SCB_SEND(id, LB_RESETCONTENT, 0, 0); }
LRESULT apiModalDlg::ListSetItemData(QSInt16 id, QSInt16 index, LPARAM data) {
  return SCB_SEND(id, LB_SETITEMDATA, index, data);
}
LPARAM apiModalDlg::ListGetItemData(QSInt16 id, QSInt16 index) { return SCB_SEND(id, LB_GETITEMDATA, index, 0); }
QSInt16 apiModalDlg::ListGetSelText(QSInt16 id, apiString &out) {
  const LRESULT at = SCB_SEND(id, LB_GETCURSEL, 0, 0);
  if (at == LB_ERR) return kScbNotFound;
  const LRESULT n = SCB_SEND(id, LB_GETTEXTLEN, at, 0);
  if (n == LB_ERR || !out.Reserve(static_cast<size_t>(n))) return kScbNoMemory;
  SCB_SEND(id, LB_GETTEXT, at, out.Buffer());
  // The control wrote directly into the buffer, so the string has to count its length anew.
  out.Recount();
  return kScbOK;
}
// The caller's array must have room for max entries; a single-selection list answers LB_ERR.
QSInt16 apiModalDlg::ListGetSelItems(QSInt16 id, QSInt16 max, int *items) {
  return static_cast<QSInt16>(SCB_SEND(id, LB_GETSELITEMS, max, items));
}
LRESULT apiModalDlg::ComboAddString(QSInt16 id, const char *text) { return SCB_SEND(id, CB_ADDSTRING, 0, text); }
LRESULT apiModalDlg::ComboSetCurSel(QSInt16 id, QSInt16 index) { return SCB_SEND(id, CB_SETCURSEL, index, 0); }
QSInt16 apiModalDlg::ComboGetCurSel(QSInt16 id) { return static_cast<QSInt16>(SCB_SEND(id, CB_GETCURSEL, 0, 0)); }
QSInt16 apiModalDlg::ComboGetSelText(QSInt16 id, apiString &out) {
  const LRESULT at = SCB_SEND(id, CB_GETCURSEL, 0, 0);
  if (at == CB_ERR) return kScbNotFound;
  const LRESULT n = SCB_SEND(id, CB_GETLBTEXTLEN, at, 0);
  if (n == CB_ERR || !out.Reserve(static_cast<size_t>(n))) return kScbNoMemory;
  SCB_SEND(id, CB_GETLBTEXT, at, out.Buffer());
  out.Recount();
  return kScbOK;
}
void apiModalDlg::ComboReset(QSInt16 id) { SCB_SEND(id, CB_RESETCONTENT, 0, 0); }
#undef SCB_SEND

void apiModalDlg::Enable(QSInt16 id, bool on) { EnableWindow(GetDlgItem(window_, id), on); }
void apiModalDlg::SetText(QSInt16 id, const apiString &text) { SetDlgItemTextA(window_, id, text.Text()); }
// Text beyond 1023 characters is cut off.
void apiModalDlg::GetText(QSInt16 id, apiString &out) {
  char text[1024] = "";
  GetDlgItemTextA(window_, id, text, sizeof text);
  out.Assign(text);
}
bool apiModalDlg::IsTicked(QSInt16 id) { return IsDlgButtonChecked(window_, id) == BST_CHECKED; }
void apiModalDlg::Tick(QSInt16 id, bool on) { CheckDlgButton(window_, id, on ? BST_CHECKED : BST_UNCHECKED); }

INT_PTR CALLBACK apiModalDlg::DlgProc(HWND window, UINT message, WPARAM first, LPARAM second) {
  if (message == WM_INITDIALOG) {
    apiModalDlg *dialog = gOpening;
    if (!dialog) return FALSE;
    // Cleared before OnInit so that a dialog constructed from there can take the slot.
    gOpening = nullptr;
    dialog->window_ = window;
    OpenDialogs().Prepend(dialog);
    CenterDialog(window);
    return dialog->OnInit();
  }
  apiModalDlg *dialog = nullptr;
  for (apiListNode *n = OpenDialogs().Last(); n && !dialog; n = n->Prev())
    if (static_cast<apiModalDlg *>(n)->window_ == window) dialog = static_cast<apiModalDlg *>(n);
  // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG; they find no object and
  // get default handling.
  if (!dialog) return FALSE;
  switch (message) {
    case WM_SIZE:
      if (first == SIZE_RESTORED || first == SIZE_MAXIMIZED)
        dialog->OnSize(static_cast<QSInt16>(LOWORD(second)), static_cast<QSInt16>(HIWORD(second)));
      return FALSE;
    case WM_SHOWWINDOW: dialog->OnShow(first, second); return FALSE;
    case WM_COMMAND: {
      const QSInt16 id = static_cast<QSInt16>(LOWORD(first));
      const WORD code = HIWORD(first);
      // Tested before the notification code and the virtual calls, so Cancel closes the dialog
      // without OnOK or OnCommand.
      if (id == IDCANCEL) {
        dialog->EndDialog(IDCANCEL);
        return TRUE;
      }
      if (code == 0) {
        const QSInt16 result = id == IDOK ? dialog->OnOK() : dialog->OnCommand(id);
        // Any answer but 1 ends the dialog with the control's id as DoModal's result.
        if (result == 1) return FALSE;
        dialog->EndDialog(id == IDOK ? IDOK : id);
        return TRUE;
      }
      if (code == 1 || code == 2) return static_cast<BYTE>(dialog->OnNotify(id));
      if (code == EN_CHANGE) dialog->OnChange(id);
      return FALSE;
    }
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: SetBkMode(reinterpret_cast<HDC>(first), OPAQUE); return FALSE;
    default: return FALSE;
  }
}

void CenterDialog(HWND window) {
  RECT own, parent;
  GetWindowRect(window, &own);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  HWND owner = GetParent(window);
  // Without a usable owner the dialog is centred on the primary screen.
  if (!owner || !GetWindowRect(owner, &parent)) parent = {0, 0, screenWidth, screenHeight};
  const int width = own.right - own.left, height = own.bottom - own.top;
  int x = static_cast<QSInt16>(parent.left + (parent.right - parent.left) / 2 - width / 2);
  int y = static_cast<QSInt16>(parent.top + (parent.bottom - parent.top) / 2 - height / 2);
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  // Comes after the checks for 0, so a dialog wider than the screen starts left of it: width 1100
  // on 1024 gives x = -76.
  if (x + width > screenWidth) x = screenWidth - width;
  if (y + height > screenHeight) y = screenHeight - height;
  MoveWindow(window, x, y, width, height, FALSE);
}

QSInt16 RunPageRangeDialog(apiList &list) {
  // Emptied first, so ranges from an earlier run never mix with the new ones.
  list.DeleteAll();
  apiPageRangeDlg *dialog = new (std::nothrow) apiPageRangeDlg(static_cast<HWND>(gPlugInMainWindow), list);
  if (!dialog) return kScbCancelled;
  const INT_PTR result = dialog->DoModal();
  delete dialog;
  // A dialog that could not be created also counts as cancelled.
  return result == IDOK ? kScbOK : kScbCancelled;
}

void RunPrefsDialog(HWND parent) {
  // The dialog's methods use the settings record without checking it, so nothing opens before it
  // exists.
  if (!gScribantSettings) return;
  apiPrefsDlg *dialog = new (std::nothrow) apiPrefsDlg(parent);
  if (!dialog) return;
  dialog->DoModal();
  delete dialog;
}
