// The document information dialogs: the descriptive information, the way
// the document opens, its fonts and its security.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs_priv.h"
#include "qs_resource_ids.h"
#include "qv_action_handlers.h"
#include "qv_doc.h"
#include "qv_doc_info.h"
#include "qv_string_ids.h"
#include "shell_app.h"
#include "shell_plat_utils.h"

namespace {

constexpr UINT kStrNo = QS_STR_NO, kStrYes = QS_STR_YES, kStrOf = QS_STR_OF, kStrAllowed = QS_STR_ALLOWED,
               kStrNotAllowed = QS_STR_NOT_ALLOWED;
constexpr UINT kStrNoSecurity = QS_STR_NO_SECURITY, kStrZoomRange = QS_STR_MAGNIFICATION_RANGE;
constexpr int kPathStatic = QS_CTL_FILE_PATH;
// Longest text, in characters, that a description field takes. OnOK passes one more as the buffer
// size, to leave room for the terminating zero.
constexpr size_t kInfoChars = QVDocInfoTextSize;

// Shows the path in its control, shortened to what fits its width.
void ShowFittedPath(HWND dialog, const std::string &path) {
  // A dialog without this control is left as it is.
  HWND control = GetDlgItem(dialog, kPathStatic);
  if (!control) return;
  RECT client{};
  GetClientRect(control, &client);
  // The full length stands if no device context can be had, so the path is then passed on with its
  // whole length.
  size_t fit = path.size();
  if (HDC dc = GetDC(control)) {
    // A device context from GetDC starts with the system font, so the control's own font has to be
    // selected before measuring, or the widths would not match what is shown.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
    SIZE extent{};
    // Measures the first fit characters of the path and drops one until they are no wider than the
    // control. If the first 42 characters of a 60-character path are the most that fit, fit ends
    // as 42. A failed measurement also ends the loop.
    while (fit > 0 && GetTextExtentPoint32A(dc, path.c_str(), static_cast<int>(fit), &extent) &&
           extent.cx > client.right)
      fit--;
    // The earlier font goes back before the context is released, as GDI expects of a borrowed
    // context.
    SelectObject(dc, old);
    ReleaseDC(control, dc);
  }
  // The shortening works on a copy because it needs a writable buffer, and the caller's path must
  // stay whole.
  std::string shown = path;
  QVAbbreviatePath(shown.data(), static_cast<QSInt32>(fit), '\\', 0);
  SetWindowTextA(control, shown.c_str());
}

/* ---- Document information ---- */

class CDocInfoDialog : public CDescriptionDialog {
 public:
  // The record is borrowed: it has to outlive the dialog, which reads it on opening and writes the
  // edited texts back on OK.
  CDocInfoDialog(QVDoc doc, QVDocInfoRec *r) : CDescriptionDialog(QS_DLG_DOC_INFO, doc, kInfoChars), record(r) {}
  QVDocInfoRec *record;

  // Fills the values the user can't edit. The four editable texts come in through Start, which the
  // slot passes to RunRequestDialog. A text missing from the record shows as empty.
  BOOL OnInitDialog() override {
    ShellUseUIFont(m_hWnd, {QS_CTL_DESC_TITLE, QS_CTL_DESC_SUBJECT, QS_CTL_DESC_AUTHOR, QS_CTL_DESC_KEYWORDS,
                            QS_CTL_INFO_CREATOR, QS_CTL_INFO_PRODUCER, QS_CTL_INFO_CREATED, QS_CTL_INFO_MODIFIED,
                            QS_CTL_INFO_FILE_SIZE, QS_CTL_INFO_FAST_WEB_VIEW});
    SetDlgItemTextA(m_hWnd, QS_CTL_INFO_CREATOR, record->creator ? record->creator : "");
    SetDlgItemTextA(m_hWnd, QS_CTL_INFO_PRODUCER, record->producer ? record->producer : "");
    SetDlgItemTextA(m_hWnd, QS_CTL_INFO_CREATED, record->creationDate ? record->creationDate : "");
    SetDlgItemTextA(m_hWnd, QS_CTL_INFO_MODIFIED, record->modDate ? record->modDate : "");
    SetDlgItemTextA(m_hWnd, QS_CTL_INFO_FILE_SIZE, ShellNumberText(record->fileSize).c_str());
    SetDlgItemTextA(m_hWnd, QS_CTL_INFO_FAST_WEB_VIEW, FwLoadString(record->linearized ? kStrYes : kStrNo).c_str());
    // A std::string must not be built from a null pointer, so a missing path becomes an empty one
    // here.
    ShowFittedPath(m_hWnd, record->path ? record->path : "");
    return CDescriptionDialog::OnInitDialog();
  }
  // Nothing reaches the record until the exchange has succeeded; a refused field leaves the dialog
  // open and the record's texts as they were.
  void OnOK() override {
    if (!UpdateData(true)) return;
    // The record's four texts hold 255 characters each.
    char *fields[4] = {record->title, record->subject, record->author, record->keywords};
    // Field i takes texts[i], so the order of the pointers above has to be the order in which the
    // base class keeps its texts.
    for (int i = 0; i < 4; i++) ShellCopyText(fields[i], kInfoChars + 1, texts[i]);
    EndDialog(IDOK);
  }
};

/* ---- Open information ---- */

constexpr int kModeButtons[3] = {QS_CTL_OPEN_PAGE_ONLY, QS_CTL_OPEN_BOOKMARKS, QS_CTL_OPEN_THUMBNAILS};
// The page mode to store for each button of kModeButtons, by index: button 1, the bookmarks,
// stores 3 and button 2, the thumbnails, stores 2. OnInitDialog holds the reverse mapping, so
// change both together.
constexpr QSInt16 kModeValues[3] = {1, 3, 2};
// Names that OnInitDialog offers in the magnification list and OnOK accepts without a range check.
// One table for both keeps every name added here acceptable.
constexpr UINT kMagNames[4] = {QV_STR_FIT_PAGE, QV_STR_FIT_WIDTH, QV_STR_FIT_VISIBLE, QV_STR_ZOOM_DEFAULT};

// Edits a document's opening settings in its own members and copies them to the borrowed record on
// OK. The exception is viewChanged, which is set in the record as soon as the user touches the
// page or the magnification.
class COpenInfoDialog : public CViewerDialog {
 public:
  COpenInfoDialog(QVDoc doc, QVOpenInfoRec *r) : CViewerDialog(QS_DLG_OPEN_INFO, nullptr, doc), record(r) {}
  QVOpenInfoRec *record;
  long page = 1;
  std::string magnification, layout;
  int hideToolbar = 0, hideMenubar = 0, hideWindowUI = 0, fullScreen = 0, fitWindow = 0, centerWindow = 0;

  void DoDataExchange(CFwExchange &x) override {
    x.Int(QS_CTL_OPEN_PAGE, page);
    // The check follows the page's exchange directly because it tests the value just read: a page
    // from 1 to the document's page count.
    x.Range(page, 1L, static_cast<long>(record->pageCount));
    x.ComboText(QS_CTL_OPEN_MAGNIFICATION, magnification);
    x.ComboText(QS_CTL_OPEN_LAYOUT, layout);
    x.Check(QS_CTL_OPEN_HIDE_TOOLBAR, hideToolbar);
    x.Check(QS_CTL_OPEN_HIDE_MENUBAR, hideMenubar);
    x.Check(QS_CTL_OPEN_HIDE_WINDOW_UI, hideWindowUI);
    x.Check(QS_CTL_OPEN_FULL_SCREEN, fullScreen);
    x.Check(QS_CTL_OPEN_FIT_WINDOW, fitWindow);
    x.Check(QS_CTL_OPEN_CENTER_WINDOW, centerWindow);
  }
  BOOL OnInitDialog() override {
    // Mode 2 selects button 2 and mode 3 button 1; any other value falls back to button 0, the
    // page alone.
    const int mode = record->pageMode == 2 ? 2 : record->pageMode == 3 ? 1 : 0;
    for (int i = 0; i < 3; i++) CheckDlgButton(m_hWnd, kModeButtons[i], i == mode ? BST_CHECKED : BST_UNCHECKED);
    HWND mag = GetDlgItem(QS_CTL_OPEN_MAGNIFICATION);
    // Both lists are filled before the base's OnInitDialog, so that their entries are there when
    // the current texts are put into the combo boxes.
    PlatFillZoomCombo(mag);
    for (UINT n : kMagNames) PlatComboAddUIString(mag, n);
    for (UINT n : {QV_STR_ZOOM_DEFAULT, QV_STR_SINGLE_PAGE, QV_STR_CONTINUOUS, QV_STR_CONTINUOUS_FACING})
      PlatComboAddUIString(GetDlgItem(QS_CTL_OPEN_LAYOUT), n);
    SetDlgItemTextA(m_hWnd, QS_CTL_OPEN_COUNT,
                    (FwLoadString(kStrOf) + "  " + ShellNumberText(record->pageCount)).c_str());
    BOOL focus = CViewerDialog::OnInitDialog();
    // EnableModes reads the check box itself, so it has to wait until the base has set that box
    // from hideWindowUI.
    EnableModes();
    // Filling the fields also sends change notices. Only those that come after this point count as
    // the user's.
    ready_ = true;
    return focus;
  }
  bool OnCommand(WPARAM wParam, LPARAM lParam) override {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == QS_CTL_OPEN_HIDE_WINDOW_UI && code == BN_CLICKED) {
      EnableModes();
      return true;
    }
    // A combo box reports typing and picking from its list by different codes, so both are tested
    // for the magnification.
    if (ready_ && ((id == QS_CTL_OPEN_PAGE && code == EN_CHANGE) ||
                   (id == QS_CTL_OPEN_MAGNIFICATION && (code == CBN_EDITCHANGE || code == CBN_SELCHANGE))))
      record->viewChanged = 1;
    return CViewerDialog::OnCommand(wParam, lParam);
  }
  void OnOK() override {
    if (!UpdateData(true)) return;
    bool named = false;
    // Names are tried first because atol gives 0 for a text without digits, which the range check
    // below would refuse.
    for (UINT n : kMagNames) named = named || PlatEqualsUIString(magnification.c_str(), static_cast<QSInt32>(n));
    if (!named) {
      // atol stops at the first character that is no digit, so "125%" counts as 125, while "abc"
      // gives 0 and is refused. The text itself is stored, not this number.
      const long percent = std::atol(magnification.c_str());
      if (percent < 12 || percent > 800) return RefuseRange(QS_CTL_OPEN_MAGNIFICATION, kStrZoomRange, 12, 800);
    }
    // The record counts this page from 1, as the field does, so no shift is made here, unlike in
    // the dialogs that hand pages back from 0.
    record->initialPage = page;
    // The record brings its own buffer for this text. Without one, or with a size of zero, the
    // magnification is not handed back.
    if (record->magnification && record->magnificationSize > 0)
      ShellCopyText(record->magnification, static_cast<size_t>(record->magnificationSize), magnification);
    // The buttons are not part of DoDataExchange, so they are read here. With none checked the
    // record keeps its former mode.
    for (int i = 0; i < 3; i++)
      if (IsDlgButtonChecked(m_hWnd, kModeButtons[i]) == BST_CHECKED) record->pageMode = kModeValues[i];
    ShellCopyText(record->layoutName, sizeof record->layoutName, layout);
    record->hideToolbar = static_cast<QSInt16>(hideToolbar);
    record->hideMenubar = static_cast<QSInt16>(hideMenubar);
    record->hideWindowUI = static_cast<QSInt16>(hideWindowUI);
    record->fullScreen = static_cast<QSInt16>(fullScreen);
    record->fitWindow = static_cast<QSInt16>(fitWindow);
    record->centerWindow = static_cast<QSInt16>(centerWindow);
    EndDialog(IDOK);
  }

 private:
  // Greys the mode buttons while the window controls are to be hidden. Their check marks stay, so
  // OnOK still stores the mode chosen before.
  void EnableModes() {
    const bool on = IsDlgButtonChecked(m_hWnd, QS_CTL_OPEN_HIDE_WINDOW_UI) == BST_CHECKED;
    for (int id : kModeButtons) EnableWindow(GetDlgItem(id), !on);
  }
  // False until the fields hold their starting values; keeps OnCommand from taking the filling for
  // an edit.
  bool ready_ = false;
};

/* ---- Fonts ---- */

constexpr int kFontList = QS_CTL_FONTS_LIST, kListAll = QS_CTL_FONTS_LIST_ALL;
// In the order of the cells in a tab-separated font line. Where these headings stand decides where
// DrawLine puts each cell.
constexpr int kHeadings[5] = {QS_CTL_FONTS_NAME, QS_CTL_FONTS_TYPE, QS_CTL_FONTS_ENCODING, QS_CTL_FONTS_USED,
                              QS_CTL_FONTS_EMBEDDED};
// Pixels kept free between a shortened cell and the next column.
constexpr int kColumnGap = 6;

// Shows the fonts in an owner-drawn list. Each list entry keeps its whole tab-separated line,
// which Fill uses to find duplicates and DrawLine splits into columns when painting.
class CFontsInfoDialog : public CViewerDialog {
 public:
  CFontsInfoDialog(QVDoc doc, QVFontsInfoRec *r) : CViewerDialog(QS_DLG_FONTS_INFO, nullptr, doc), record(r) {}
  QVFontsInfoRec *record;

  BOOL OnInitDialog() override {
    BOOL focus = CViewerDialog::OnInitDialog();
    EnableWindow(GetDlgItem(kListAll), !record->allFontsListed);
    ShellUseUIFont(m_hWnd, {kFontList});
    for (int k = 0; k < 5; k++) {
      RECT r{};
      GetWindowRect(GetDlgItem(kHeadings[k]), &r);
      POINT at{r.left, r.top};
      // GetWindowRect gives screen coordinates, while the columns need positions within the
      // dialog.
      ScreenToClient(m_hWnd, &at);
      columns_[k] = at.x;
    }
    // Runs downwards so that the first column is subtracted from the others before it becomes 0
    // itself. Left edges of 10, 150 and 220 turn into 0, 140 and 210.
    for (int k = 4; k >= 0; k--) columns_[k] -= columns_[0];
    // Headings that do not stand left to right (a template of another
    // layout) would draw every column over the first: the columns then
    // share the list's width evenly.
    bool ordered = true;
    for (int k = 1; k < 5; k++) ordered = ordered && columns_[k] > columns_[k - 1];
    if (!ordered) {
      RECT list{};
      GetClientRect(GetDlgItem(kFontList), &list);
      // A list 300 pixels wide gives columns at 0, 60, 120, 180 and 240.
      for (int k = 0; k < 5; k++) columns_[k] = static_cast<int>(list.right) * k / 5;
    }
    Fill();
    ShowFittedPath(m_hWnd, record->fileName ? record->fileName : "");
    return focus;
  }
  bool OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (LOWORD(wParam) == kListAll && HIWORD(wParam) == BN_CLICKED) {
      // The callback is optional and works on the same record, so the button's state and the lines
      // are both taken from the record again afterwards.
      if (record->listAllFonts) record->listAllFonts(record);
      EnableWindow(GetDlgItem(kListAll), !record->allFontsListed);
      Fill();
      return true;
    }
    return CViewerDialog::OnCommand(wParam, lParam);
  }
  // For a list with a fixed item height Windows sends this message before WM_INITDIALOG, so it
  // must not rely on anything OnInitDialog sets. Without a known dialog font height a line is 16
  // pixels high.
  FwResult OnMeasureItemMsg(FwWParam, FwLParam lParam) {
    auto *m = reinterpret_cast<MEASUREITEMSTRUCT *>(lParam);
    CViewerApp *app = ShellGetApp();
    if (m && m->CtlID == kFontList) m->itemHeight = app && app->dialogFontHeight > 0 ? app->dialogFontHeight : 16;
    return TRUE;
  }
  FwResult OnDrawItemMsg(FwWParam, FwLParam lParam) {
    auto *d = reinterpret_cast<DRAWITEMSTRUCT *>(lParam);
    if (!d || d->CtlID != kFontList) return FALSE;
    // Windows passes -1 when the list is empty and only the focus is to be drawn; there is no line
    // to fetch.
    if (d->itemID == static_cast<UINT>(-1)) return FALSE;
    const LRESULT length = SendMessageA(d->hwndItem, LB_GETTEXTLEN, d->itemID, 0);
    if (length <= 0) return FALSE;
    // One byte more than the length, for the zero that LB_GETTEXT writes; the resize below takes
    // it off again.
    std::string line(static_cast<size_t>(length) + 1, '\0');
    SendMessageA(d->hwndItem, LB_GETTEXT, d->itemID, reinterpret_cast<LPARAM>(line.data()));
    line.resize(static_cast<size_t>(length));
    DrawLine(d, line);
    return TRUE;
  }
  // The list's lines as they stand.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    HWND list = GetDlgItem(kFontList);
    for (LRESULT i = 0, n = SendMessageA(list, LB_GETCOUNT, 0, 0); i < n; i++) {
      const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, i, 0);
      std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
      SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
      // LB_GETTEXTLEN may report more than the text's real length, so the string is cut at the
      // terminating zero. A failed length leaves an empty line.
      text.resize(std::strlen(text.c_str()));
      out.push_back(text);
    }
    return out;
  }

 private:
  // Adds the record's lines that the list lacks, up to the first null entry or the capacity. With
  // A and B listed, a record of A, B, C, C adds C once, since each added line joins the ones
  // compared. Existing entries stay, so calling it again is harmless.
  void Fill() {
    ShellLanguageScope language;
    HWND list = GetDlgItem(kFontList);
    std::vector<std::string> have = Lines();
    for (QSInt32 i = 0; record->lines && i < record->capacity && record->lines[i]; i++) {
      const std::string line = record->lines[i];
      bool seen = false;
      for (const std::string &h : have) seen = seen || h == line;
      if (seen) continue;
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
      have.push_back(line);
    }
  }
  void DrawLine(DRAWITEMSTRUCT *d, const std::string &line) {
    HDC dc = d->hDC;
    const RECT item = d->rcItem;
    HBRUSH window = GetSysColorBrush(COLOR_WINDOW);
    // DrawFocusRect works by XOR, so an earlier focus frame is painted over with the window colour
    // first; drawing the frame twice would otherwise remove it.
    FrameRect(dc, &item, window);
    std::vector<std::string> cells;
    size_t start = 0;
    // Splits the line into at most five cells. A line with fewer tabs gives fewer cells, and text
    // behind a fifth tab is dropped.
    while (cells.size() < 5) {
      const size_t tab = line.find('\t', start);
      cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    // Saves the clip region and background mode set below; the list's context must be handed back
    // as it came.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, item.left, item.top, item.right, item.bottom);
    SetBkMode(dc, TRANSPARENT);
    for (size_t k = 0; k < cells.size(); k++) {
      const int x = item.left + columns_[k];
      std::string cell = cells[k];
      // Only a cell with another one after it is shortened. The last cell may run on to the edge
      // of the item, where the clip region cuts it.
      if (k + 1 < cells.size()) {
        // With columns at 0 and 140 the first cell may be 140 - 0 - 6 = 134 pixels wide.
        const int room = columns_[k + 1] - columns_[k] - kColumnGap;
        SIZE extent{};
        while (!cell.empty() && GetTextExtentPoint32A(dc, cell.c_str(), static_cast<int>(cell.size()), &extent) &&
               extent.cx > room)
          cell.resize(DropLast(cell));
      }
      TextOutA(dc, x, item.top, cell.c_str(), static_cast<int>(cell.size()));
    }
    RestoreDC(dc, saved);
    if ((d->itemState & ODS_FOCUS) && !(d->itemAction & ODA_SELECT)) DrawFocusRect(dc, &item);
  }
  // The length without the last character (a lead byte goes with its
  // trail byte).
  static size_t DropLast(const std::string &text) {
    // Walks from the start because a trail byte can't be told from a single-byte character when
    // reading backwards. A two-byte character followed by "a" gives 2, the two-byte character
    // alone gives 0, and so does an empty text.
    size_t at = 0, last = 0;
    while (at < text.size()) {
      last = at;
      at += IsDBCSLeadByte(static_cast<BYTE>(text[at])) && at + 1 < text.size() ? 2 : 1;
    }
    return last;
  }
  // Left edges of the columns in pixels, counted from the first one. DrawLine takes their
  // differences as cell widths, so they have to rise from left to right.
  int columns_[5] = {0, 0, 0, 0, 0};
  FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(CFontsInfoDialog, CViewerDialog)
FW_ON_MESSAGE(WM_MEASUREITEM, OnMeasureItemMsg)
FW_ON_MESSAGE(WM_DRAWITEM, OnDrawItemMsg)
FW_END_MESSAGE_MAP()

/* ---- Security ---- */

class CSecurityInfoDialog : public CViewerDialog {
 public:
  CSecurityInfoDialog(QVDoc doc, PDPerms perms, std::string name)
      : CViewerDialog(QS_DLG_SECURITY_INFO, nullptr, doc), perms_(perms), name_(std::move(name)) {}
  BOOL OnInitDialog() override {
    // An empty name stands for a document without security. The temporary string from FwLoadString
    // lives until the call returns, so its pointer holds that long.
    SetDlgItemTextA(m_hWnd, QS_CTL_SECINFO_METHOD,
                    name_.empty() ? FwLoadString(kStrNoSecurity).c_str() : name_.c_str());
    // One row for each line of the dialog: its control, the bit to test and the texts for a set
    // and a clear bit. A value of 5 has bits 1 and 4 set: the open password shows yes, printing
    // shows allowed and the other four show their negative text.
    const struct {
      int id;
      PDPerms bit;
      UINT on, off;
    } rows[6] = {{QS_CTL_SECINFO_OPEN_PASSWORD, 1, kStrYes, kStrNo},
                 {QS_CTL_SECINFO_PERMS_PASSWORD, 2, kStrYes, kStrNo},
                 {QS_CTL_SECINFO_PRINTING, 4, kStrAllowed, kStrNotAllowed},
                 {QS_CTL_SECINFO_CHANGING, 8, kStrAllowed, kStrNotAllowed},
                 {QS_CTL_SECINFO_COPYING, 16, kStrAllowed, kStrNotAllowed},
                 {QS_CTL_SECINFO_NOTES, 32, kStrAllowed, kStrNotAllowed}};
    for (const auto &row : rows)
      SetDlgItemTextA(m_hWnd, row.id, FwLoadString((perms_ & row.bit) ? row.on : row.off).c_str());
    return CViewerDialog::OnInitDialog();
  }

 private:
  PDPerms perms_;
  std::string name_;
};

}  // namespace

/* ---- Slots ---- */

QSInt16 QSCALL ShellDialogDocInfo(QVDoc doc, void *raw) {
  // No step copies results back after the dialog, because OnOK writes the edited texts into the
  // record itself.
  return RunRequestDialog<QVDocInfoRec>(
      raw, [doc](auto &r) { return CDocInfoDialog(doc, &r); }, [](auto &d, auto &r) { d.Start(r); }, NoFields{});
}

QSInt16 QSCALL ShellDialogOpenInfo(QVDoc doc, void *raw) {
  return RunRequestDialog<QVOpenInfoRec>(
      raw, [doc](auto &r) { return COpenInfoDialog(doc, &r); },
      [](auto &d, auto &r) {
        d.page = r.initialPage;
        d.magnification = r.magnification ? r.magnification : "";
        // The layout name is read as a C string on the next line, so its last byte is set to zero
        // in case the caller filled the whole array.
        r.layoutName[sizeof r.layoutName - 1] = 0;
        d.layout = r.layoutName;
        // Any nonzero flag becomes 1, the value of a checked box.
        d.hideToolbar = r.hideToolbar ? 1 : 0;
        d.hideMenubar = r.hideMenubar ? 1 : 0;
        d.hideWindowUI = r.hideWindowUI ? 1 : 0;
        d.fullScreen = r.fullScreen ? 1 : 0;
        d.fitWindow = r.fitWindow ? 1 : 0;
        d.centerWindow = r.centerWindow ? 1 : 0;
      },
      NoFields{});
}

// Only shows the fonts, so the result is 0 however the dialog is closed, and also when there is no
// record.
QSInt16 QSCALL ShellDialogFontsInfo(QVDoc doc, void *raw) {
  auto *r = static_cast<QVFontsInfoRec *>(raw);
  if (!r) return 0;
  ShellLanguageScope language;
  CFontsInfoDialog dialog(doc, r);
  dialog.DoModal();
  return 0;
}

QSInt16 QSCALL ShellDialogSecurityInfo(QVDoc doc, void *perms, void *name) {
  ShellLanguageScope language;
  // The permission bits travel in the pointer argument itself; it is turned back into a number and
  // must not be dereferenced. A null name becomes the empty one that shows as no security.
  CSecurityInfoDialog dialog(doc, static_cast<PDPerms>(reinterpret_cast<intptr_t>(perms)),
                             name ? static_cast<const char *>(name) : "");
  dialog.DoModal();
  return 0;
}
