// The page command dialogs: delete, rotate, extract, insert, replace and
// crop pages, go to page and zoom to. They show pages from 1 and hand them
// back from 0; the crop dialog moves the document's crop margins while the
// user types.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dialogs_priv.h"
#include "gport.h"
#include "gport_window.h"
#include "pd_thumb.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_resource_ids.h"
#include "qv_doc.h"
#include "qv_doc_commands.h"
#include "qv_pageview_input.h"
#include "qv_prefs.h"
#include "qv_string_ids.h"
#include "shell_plat_utils.h"
#include "shell_procs_win.h"

namespace {

constexpr UINT kStrFirstRange = QS_STR_FIRST_PAGE_RANGE, kStrLastRange = QS_STR_LAST_PAGE_RANGE,
               kStrLastBeforeFirst = QS_STR_LAST_BEFORE_FIRST, kStrEveryPage = QS_STR_KEEP_ONE_PAGE;
constexpr UINT kStrPageRange = QS_STR_PAGE_RANGE, kStrZoomRange = QS_STR_MAGNIFICATION_RANGE, kStrOf = QS_STR_OF,
               kStrReplaceShort = QS_STR_REPLACE_PAST_END;
// Percent, both ends included.
constexpr long kZoomLow = 12, kZoomHigh = 800;

// The rotate and crop dialogs' all-pages choices, each kept for the run.
bool gRotateAll = false;
// OnOK sets this before it checks the fields, so the choice is kept even when that OK is refused.
bool gCropAll = false;

// Checks the chosen button of a pair and clears the other.
void Choose(HWND dialog, int a, int b, bool first) {
  CheckDlgButton(dialog, a, first ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, b, first ? BST_UNCHECKED : BST_CHECKED);
}

// The base of the range dialogs: from, to and the page count.
class CRangeDialog : public CViewerDialog {
 public:
  CRangeDialog(UINT templateId, QVDoc doc, int fromId, int toId, long count)
      : CViewerDialog(templateId, nullptr, doc), count(count), fromId_(fromId), toId_(toId) {}
  // Pages count from 1 here. RunRangeDialog replaces both starting values with the request's range
  // before the dialog is shown.
  long from = 1, to = 1, count;
  void DoDataExchange(CFwExchange &x) override {
    x.Int(fromId_, from);
    x.Int(toId_, to);
  }

 protected:
  // From and to in 1..count, to not below from; a refusal names the field.
  bool RangeOk() {
    // Refuse returns nothing, so the comma supplies the false. The limits are tested before the
    // order: with 10 pages, 3 to 12 is refused at the last page and 7 to 4 at the first.
    if (from < 1 || from > count) return Refuse(fromId_, kStrFirstRange), false;
    if (to < 1 || to > count) return Refuse(toId_, kStrLastRange), false;
    if (to < from) return Refuse(fromId_, kStrLastBeforeFirst), false;
    return true;
  }
  // Whether the all-pages button is checked; the fields then say every page.
  bool AllPagesChosen(int button) {
    // Call this before UpdateData: the range is written into the controls, and the exchange then
    // reads it back into from and to. For 12 pages the fields become "1" and "12", whatever was
    // typed in them before.
    if (IsDlgButtonChecked(m_hWnd, button) != BST_CHECKED) return false;
    SetDlgItemTextA(m_hWnd, fromId_, "1");
    SetDlgItemTextA(m_hWnd, toId_, ShellNumberText(count).c_str());
    return true;
  }
  int fromId_, toId_;
};

/* ---- Delete ---- */

class CDeletePagesDialog : public CRangeDialog {
 public:
  CDeletePagesDialog(QVDoc doc, long count)
      : CRangeDialog(QS_DLG_DELETE_PAGES, doc, QS_CTL_DELETE_FROM, QS_CTL_DELETE_TO, count) {}
  BOOL OnInitDialog() override {
    SetDlgItemTextA(m_hWnd, QS_CTL_DELETE_COUNT, ShellNumberText(count).c_str());
    return CViewerDialog::OnInitDialog();
  }
  void OnOK() override {
    if (!UpdateData(true) || !RangeOk()) return;
    // A document has to keep a page. Of 10 pages, 1 to 10 is refused, while 1 to 9 and 2 to 10
    // pass.
    if (from == 1 && to == count) return Refuse(QS_CTL_DELETE_TO, kStrEveryPage);
    EndDialog(IDOK);
  }
};

/* ---- Rotate ---- */

class CRotatePagesDialog : public CRangeDialog {
 public:
  CRotatePagesDialog(QVDoc doc, long count)
      : CRangeDialog(QS_DLG_ROTATE_PAGES, doc, QS_CTL_PAGES_FROM, QS_CTL_PAGES_TO, count) {}
  // 0 turns clockwise, 1 counterclockwise.
  int direction = 0;
  BOOL OnInitDialog() override {
    SetDlgItemTextA(m_hWnd, QS_CTL_ROTATE_COUNT, ShellNumberText(count).c_str());
    // The buttons are set before EnablePages, which reads them to decide whether the page fields
    // can be used.
    Choose(m_hWnd, QS_CTL_PAGES_ALL, QS_CTL_PAGES_RANGE, gRotateAll);
    Choose(m_hWnd, QS_CTL_ROTATE_CLOCKWISE, QS_CTL_ROTATE_COUNTERCLOCKWISE, !direction);
    EnablePages();
    return CViewerDialog::OnInitDialog();
  }
  bool OnCommand(WPARAM wParam, LPARAM lParam) override {
    if ((LOWORD(wParam) == QS_CTL_PAGES_ALL || LOWORD(wParam) == QS_CTL_PAGES_RANGE) && HIWORD(wParam) == BN_CLICKED) {
      EnablePages();
      return true;
    }
    return CViewerDialog::OnCommand(wParam, lParam);
  }
  void OnOK() override {
    direction = IsDlgButtonChecked(m_hWnd, QS_CTL_ROTATE_COUNTERCLOCKWISE) == BST_CHECKED ? 1 : 0;
    // Comes before UpdateData, so that the exchange picks up the full range written into the
    // fields.
    gRotateAll = AllPagesChosen(QS_CTL_PAGES_ALL);
    // With all pages chosen the range is 1 to count by construction, so only a typed range is
    // checked.
    if (!UpdateData(true) || (!gRotateAll && !RangeOk())) return;
    EndDialog(IDOK);
  }

 private:
  // The page fields can be used only while the range button is checked.
  void EnablePages() {
    const bool pages = IsDlgButtonChecked(m_hWnd, QS_CTL_PAGES_RANGE) == BST_CHECKED;
    EnableWindow(GetDlgItem(QS_CTL_PAGES_FROM), pages);
    EnableWindow(GetDlgItem(QS_CTL_PAGES_TO), pages);
  }
};

/* ---- Extract ---- */

class CExtractPagesDialog : public CRangeDialog {
 public:
  CExtractPagesDialog(QVDoc doc, long count)
      : CRangeDialog(QS_DLG_EXTRACT_PAGES, doc, QS_CTL_EXTRACT_FROM, QS_CTL_EXTRACT_TO, count) {}
  int deleteAfter = 0;
  void DoDataExchange(CFwExchange &x) override {
    CRangeDialog::DoDataExchange(x);
    x.Check(QS_CTL_EXTRACT_DELETE, deleteAfter);
  }
  BOOL OnInitDialog() override {
    SetDlgItemTextA(m_hWnd, QS_CTL_EXTRACT_COUNT, ShellNumberText(count).c_str());
    // Deleting the extracted page of a one-page document would leave nothing, so the choice is not
    // offered there.
    EnableWindow(GetDlgItem(QS_CTL_EXTRACT_DELETE), count != 1);
    return CViewerDialog::OnInitDialog();
  }
  void OnOK() override {
    if (!UpdateData(true) || !RangeOk()) return;
    // Extracting every page is allowed; only deleting them all afterwards is refused. The dialog
    // stays open for another choice.
    if (deleteAfter && from == 1 && to == count) {
      PlatMessageBoxById(kStrEveryPage, nullptr, 0);
      return;
    }
    EndDialog(IDOK);
  }
};

/* ---- Insert ---- */

class CInsertPagesDialog : public CViewerDialog {
 public:
  CInsertPagesDialog(QVDoc doc, long count, std::string source)
      : CViewerDialog(QS_DLG_INSERT_PAGES, nullptr, doc), count(count), source(std::move(source)) {}
  long count;
  std::string source;
  long page = 1;
  int position = 0;  // 0 first, 1 last, 2 the page
  // 0 puts the pages after the chosen place and 1 before it, by the order of the buttons.
  int before = 0;
  void DoDataExchange(CFwExchange &x) override {
    // The value exchanged is the index of the checked button in the group that begins with this
    // control, so the buttons' order in the dialog fixes what the numbers mean.
    x.Radio(QS_CTL_INSERT_FIRST, position);
    x.Radio(QS_CTL_INSERT_AFTER, before);
    x.Int(QS_CTL_INSERT_PAGE, page);
  }
  BOOL OnInitDialog() override {
    SetDlgItemTextA(m_hWnd, QS_CTL_INSERT_SOURCE, source.c_str());
    SetDlgItemTextA(m_hWnd, QS_CTL_INSERT_COUNT, ShellNumberText(count).c_str());
    BOOL focus = CViewerDialog::OnInitDialog();
    EnableWindow(GetDlgItem(QS_CTL_INSERT_PAGE), position == 2);
    return focus;
  }
  bool OnCommand(WPARAM wParam, LPARAM lParam) override {
    const int id = LOWORD(wParam);
    if ((id == QS_CTL_INSERT_FIRST || id == QS_CTL_INSERT_LAST || id == QS_CTL_INSERT_AT_PAGE) &&
        HIWORD(wParam) == BN_CLICKED) {
      // Goes by the button just clicked, because position is not updated until the fields are read
      // on OK.
      EnableWindow(GetDlgItem(QS_CTL_INSERT_PAGE), id == QS_CTL_INSERT_AT_PAGE);
      return true;
    }
    return CViewerDialog::OnCommand(wParam, lParam);
  }
  void OnOK() override {
    if (!UpdateData(true)) return;
    // The page number matters only when inserting at a page; for the first and last place a number
    // out of range is let through.
    if (position == 2 && (page < 1 || page > count)) return RefuseRange(QS_CTL_INSERT_AT_PAGE, kStrPageRange, 1, count);
    EndDialog(IDOK);
  }
};

/* ---- Replace ---- */

class CReplacePagesDialog : public CViewerDialog {
 public:
  CReplacePagesDialog(QVDoc doc, QVReplacePagesRequest *r)
      : CViewerDialog(QS_DLG_REPLACE_PAGES, nullptr, doc), request(r) {}
  QVReplacePagesRequest *request;
  long sourceFrom = 1, sourceTo = 1, targetFrom = 1;
  // Last page to be replaced. ShowEnd works it out from the three typed fields, and the slot hands
  // it back as the end of the target range.
  long end = 1;

  void DoDataExchange(CFwExchange &x) override {
    x.Int(QS_CTL_REPLACE_SOURCE_FROM, sourceFrom);
    x.Int(QS_CTL_REPLACE_SOURCE_TO, sourceTo);
    x.Int(QS_CTL_REPLACE_TARGET_FROM, targetFrom);
  }
  BOOL OnInitDialog() override {
    const std::string quote = "\"";
    SetDlgItemTextA(m_hWnd, QS_CTL_REPLACE_SOURCE,
                    (FwLoadString(QS_STR_WITH_PAGES_FROM) + " " + quote + request->sourceName + quote).c_str());
    SetDlgItemTextA(m_hWnd, QS_CTL_REPLACE_TARGET,
                    (FwLoadString(QS_STR_REPLACE_PAGES_OF) + " " + quote + request->targetName + quote).c_str());
    SetDlgItemTextA(m_hWnd, QS_CTL_REPLACE_SOURCE_COUNT, ShellNumberText(request->sourceCount).c_str());
    BOOL focus = CViewerDialog::OnInitDialog();
    // Follows the base's OnInitDialog and comes before ready_ is set, so the first end shown is
    // worked out from the starting values, not from half-filled controls.
    ShowEnd();
    ready_ = true;
    return focus;
  }
  bool OnCommand(WPARAM wParam, LPARAM lParam) override {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == EN_CHANGE && ready_ &&
        (id == QS_CTL_REPLACE_TARGET_FROM || id == QS_CTL_REPLACE_SOURCE_FROM || id == QS_CTL_REPLACE_SOURCE_TO)) {
      // While the field being typed in is empty, the end last shown stays.
      if (!ItemText(id).empty()) {
        // Re-read quietly: a field being typed may not hold a number yet.
        sourceFrom = std::atol(ItemText(QS_CTL_REPLACE_SOURCE_FROM).c_str());
        sourceTo = std::atol(ItemText(QS_CTL_REPLACE_SOURCE_TO).c_str());
        targetFrom = std::atol(ItemText(QS_CTL_REPLACE_TARGET_FROM).c_str());
        ShowEnd();
      }
      return true;
    }
    return CViewerDialog::OnCommand(wParam, lParam);
  }
  void OnOK() override {
    if (!UpdateData(true)) return;
    // The end is worked out again from the values just read, since both the last check below and
    // the slot use it.
    ShowEnd();
    const long sourceCount = request->sourceCount, targetCount = request->targetCount;
    if (sourceFrom < 1 || sourceFrom > sourceCount) return Refuse(QS_CTL_REPLACE_SOURCE_FROM, kStrFirstRange);
    if (targetFrom < 1 || targetFrom > targetCount) return Refuse(QS_CTL_REPLACE_TARGET_FROM, kStrFirstRange);
    if (sourceTo < 1 || sourceTo > sourceCount) return Refuse(QS_CTL_REPLACE_SOURCE_TO, kStrLastRange);
    if (sourceTo < sourceFrom) return Refuse(QS_CTL_REPLACE_SOURCE_FROM, kStrLastBeforeFirst);
    // Holds when ShowEnd had to limit the end, that is, when the target has too few pages. Source
    // pages 3 to 7 put at page 10 of 20 end at 14, and 10 + 7 - 14 = 3 matches the source's first
    // page. With 12 target pages the end is 12, and 10 + 7 - 12 = 5 does not match.
    if (targetFrom + sourceTo - end != sourceFrom) {
      PlatMessageBoxById(kStrReplaceShort, m_hWnd, 0);
      return;
    }
    EndDialog(IDOK);
  }

 private:
  // The end of the target range, limited to the target's pages.
  void ShowEnd() {
    // As many target pages as source pages: source 3 to 7 from target page 10 ends at 10 + 7 - 3 =
    // 14.
    long e = targetFrom + sourceTo - sourceFrom;
    if (e > request->targetCount) e = request->targetCount;
    // Half-typed numbers can lead below the first page: target 1 with source 9 to 1 gives -7,
    // shown as 1.
    if (e < 1) e = 1;
    end = e;
    const std::string text =
        ShellNumberText(end) + "  " + FwLoadString(kStrOf) + "  " + ShellNumberText(request->targetCount);
    SetDlgItemTextA(m_hWnd, QS_CTL_REPLACE_TARGET_TO, text.c_str());
  }
  bool ready_ = false;
};

/* ---- Crop ---- */

constexpr int kMarginFields[4] = {QS_CTL_CROP_LEFT, QS_CTL_CROP_BOTTOM, QS_CTL_CROP_RIGHT, QS_CTL_CROP_TOP};
constexpr QSInt32 kMarginMasks[4] = {QVCropLeft, QVCropBottom, QVCropRight, QVCropTop};
constexpr UINT kMarginMessages[4] = {QS_STR_LEFT_MARGIN_RANGE, QS_STR_BOTTOM_MARGIN_RANGE, QS_STR_RIGHT_MARGIN_RANGE,
                                     QS_STR_TOP_MARGIN_RANGE};
// The margin fields take no more characters than this, and ShellParseMargin reads no more.
constexpr int kMarginChars = 7;

// Gives -1 for a control that is not a margin field, which OnCommand uses to pass other notices
// on.
int MarginIndex(int id) {
  for (int i = 0; i < 4; i++)
    if (kMarginFields[i] == id) return i;
  return -1;
}

// Takes the user's decimal separator from the Windows international settings; a missing or empty
// entry gives a point.
std::string DecimalSeparator() {
  char text[16] = "";
  GetProfileStringA("Intl", "sDecimal", ".", text, sizeof text);
  return text[0] ? text : ".";
}

// Has to agree with the number of decimals that ShellFormatMargin prints for each unit.
int UnitDecimals(QSInt32 unit) { return unit == 1 ? 2 : unit == 2 ? 1 : 0; }

}  // namespace

// Formats a margin with two decimals for unit 1, one for unit 2 and none otherwise. In unit 1 with
// a comma as separator 1.5 becomes "1,50"; in unit 0 the fraction is cut off, so 12.9 becomes
// "12".
std::string ShellFormatMargin(double value, QSInt32 unit, const char *separator) {
  char text[64];
  if (unit == 1)
    std::snprintf(text, sizeof text, "%.2f", value);
  else if (unit == 2)
    std::snprintf(text, sizeof text, "%.1f", value);
  else
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
  std::string out = text;
  const size_t dot = out.find('.');
  // A null or empty separator leaves the point in place.
  if (dot != std::string::npos && separator && *separator) out.replace(dot, 1, separator);
  return out;
}

// Reads a margin typed with the given separator. On failure it returns false and leaves the value
// untouched, so callers start with one of their own.
bool ShellParseMargin(const std::string &input, const char *separator, double *value) {
  std::string text = input.substr(0, kMarginChars);
  if (separator && *separator && std::strcmp(separator, ".") != 0) {
    // Only the first separator is turned into a point: "1,25" is read as 1.25.
    const size_t at = text.find(separator);
    if (at != std::string::npos) text.replace(at, std::strlen(separator), ".");
  }
  // atof gives 0 both for a true zero and for text without a number, so only a nonzero result can
  // be accepted at once. Characters after such a number are ignored: "2x" counts as 2.
  const double v = std::atof(text.c_str());
  // Words such as "inf" or "nan" can come out of atof as well. They are not finite, and the check
  // for a zero below then turns them away.
  if (v != 0 && std::isfinite(v)) {
    *value = v;
    return true;
  }
  // A well-formed zero: spaces, a sign, zeros, a point and more zeros.
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') i++;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
  bool zero = false;
  while (i < text.size() && text[i] == '0') i++, zero = true;
  // "0.", ".0" and "-0.00" all pass as zero, but a point alone does not, because no digit was
  // seen.
  if (i < text.size() && text[i] == '.') {
    i++;
    while (i < text.size() && text[i] == '0') i++, zero = true;
  }
  // At least one zero must have been read and nothing may follow it, so an empty field and "0x"
  // both fail.
  if (!zero || i != text.size()) return false;
  *value = 0;
  return true;
}

// Makes the step grow while a spin button is held. Unit 1 moves by 0.01 for the first 12 calls, by
// 0.02 from the 13th and by 0.06 from the 26th. The caller sets the count back to 0 when the
// button is let go.
double ShellSpinStep(QSInt32 unit, int *repeat) {
  double step = unit == 1 ? 0.01 : unit == 2 ? 0.1 : 1;
  // The first test uses the count before this call and the second the count after it; the changes
  // at the 26th and 13th call depend on that.
  const int seen = (*repeat)++;
  if (seen > 24) step *= 3;
  if (*repeat > 12) step *= 2;
  return step;
}

namespace {

// Steps taken in the current press of a spin button. The four spin buttons share it, and the end
// of scrolling resets it.
int gSpinRepeat = 0;

// Margins are kept in whole points in the document's crop state and shown in the preferred unit. A
// change in a field goes through OnCommand to Preview, which applies that margin at once; OK reads
// all four again and applies them together.
class CCropPagesDialog : public CRangeDialog {
 public:
  CCropPagesDialog(QVDoc doc, long count)
      : CRangeDialog(QS_DLG_CROP_PAGES, doc, QS_CTL_PAGES_FROM, QS_CTL_PAGES_TO, count) {
    // May be null. The margins then start at 0, their limit is 32767 and nothing is applied.
    state_ = QVDocGetCropState(doc);
    unit_ = static_cast<QSInt32>(QVAppGetPreference(qvpPageUnits));
    // The unit is added to a string number in OnInitDialog, so a preference outside 0 to 2 must
    // not get through.
    if (unit_ < 0 || unit_ > 2) unit_ = 0;
    // Read once, so that the texts this dialog writes are parsed with the same separator.
    separator_ = DecimalSeparator();
  }
  std::string margins[4];

  void DoDataExchange(CFwExchange &x) override {
    for (int i = 0; i < 4; i++) {
      x.Text(kMarginFields[i], margins[i], kMarginChars);
      double v = 0;
      // The text is checked only when the fields are read. The parsed number is dropped here, and
      // OnOK parses the same text again.
      if (x.Saving() && !ShellParseMargin(margins[i], separator_.c_str(), &v)) x.Fail("Enter a number.");
    }
    CRangeDialog::DoDataExchange(x);
  }
  BOOL OnInitDialog() override {
    SetDlgItemTextA(m_hWnd, QS_CTL_CROP_COUNT, ShellNumberText(count).c_str());
    // The unit's full name (from QV_STR_UNIT_NAMES).
    char unitName[64] = "";
    // Relies on the unit names having consecutive string numbers in the order of the unit values.
    PlatLoadUIString(unitName, sizeof unitName, QV_STR_UNIT_NAMES + unit_);
    std::string heading = FwLoadString(QS_STR_MARGINS_IN);
    // The name is put in by plain replacement, so any other percent sign in the translated text is
    // left alone.
    PlatReplaceAll(&heading, "%s", unitName);
    SetDlgItemTextA(m_hWnd, QS_CTL_CROP_HEADING, heading.c_str());
    Choose(m_hWnd, QS_CTL_PAGES_ALL, QS_CTL_PAGES_RANGE, gCropAll);
    QSInt16 now[4] = {0, 0, 0, 0};
    if (state_) QVCropMarginsGet(state_, &now[0], &now[1], &now[2], &now[3]);
    // Must come before the base's OnInitDialog, which puts these texts into the fields.
    for (int i = 0; i < 4; i++) margins[i] = Show(now[i]);
    BOOL focus = CViewerDialog::OnInitDialog();
    ready_ = true;
    return focus;
  }
  bool OnCommand(WPARAM wParam, LPARAM lParam) override {
    const int i = MarginIndex(LOWORD(wParam));
    if (i >= 0 && HIWORD(wParam) == EN_CHANGE) {
      // Texts set by a spin button come through here too, which is how a spin step reaches the
      // document. Only the first filling and the reset within Preview are kept out.
      if (ready_ && !resetting_) Preview(i);
      return true;
    }
    return CViewerDialog::OnCommand(wParam, lParam);
  }
  void OnOK() override {
    // Writes the full range into the page fields, so it has to come before UpdateData reads them.
    gCropAll = AllPagesChosen(QS_CTL_PAGES_ALL);
    if (!UpdateData(true)) return;
    QSInt16 points[4];
    const auto max = Largest();
    for (int i = 0; i < 4; i++) {
      double v = 0;
      // The result needs no check: DoDataExchange has already parsed the same text with the same
      // separator, or UpdateData would have failed.
      ShellParseMargin(margins[i], separator_.c_str(), &v);
      // A value beyond the limit is brought back into range without a message, since Preview gives
      // that message while the user types.
      points[i] = Clamp(ToPoints(v), 0, max[i]);
    }
    // The range is checked before the margins are applied, so a refusal leaves the crop state as
    // the previews left it.
    if (!gCropAll && !RangeOk()) return;
    if (state_) QVCropMarginsApply(state_, 15, points[0], points[1], points[2], points[3]);
    EndDialog(IDOK);
  }

  FwResult OnScrollMsg(FwWParam wParam, FwLParam lParam) {
    // The message carries the handle of the control that scrolled; anything but the four spin
    // buttons falls to the default case.
    const int spin = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
    int field = 0;
    switch (spin) {
      case QS_CTL_CROP_TOP_SPIN: field = QS_CTL_CROP_TOP; break;
      case QS_CTL_CROP_BOTTOM_SPIN: field = QS_CTL_CROP_BOTTOM; break;
      case QS_CTL_CROP_LEFT_SPIN: field = QS_CTL_CROP_LEFT; break;
      case QS_CTL_CROP_RIGHT_SPIN: field = QS_CTL_CROP_RIGHT; break;
      default: return 0;
    }
    const int code = LOWORD(wParam);
    if (code == SB_ENDSCROLL) {
      // The next press starts with the smallest step again.
      gSpinRepeat = 0;
      return 0;
    }
    int sign = 0;
    if (code == SB_LINEDOWN || code == SB_PAGEDOWN || code == SB_BOTTOM) sign = -1;
    if (code == SB_LINEUP || code == SB_PAGEUP || code == SB_TOP) sign = 1;
    if (!sign) return 0;
    // Makes the crop edge move the way the arrow points. Up raises the bottom margin, which moves
    // that edge up, but for the top edge to move up its margin has to shrink. Left and right
    // differ in the same way.
    if (spin == QS_CTL_CROP_TOP_SPIN || spin == QS_CTL_CROP_LEFT_SPIN) sign = -sign;
    const double step = ShellSpinStep(unit_, &gSpinRepeat);
    double v = 0;
    if (!ShellParseMargin(ItemText(field), separator_.c_str(), &v)) return 0;
    const double next = v + sign * step;
    // Only a rough bound, in the shown unit. The page's own limit is checked by Preview once the
    // new text is in the field.
    if (next < 0 || next > 32767) return 0;
    // Setting the text sends EN_CHANGE, and OnCommand then applies the margin, so nothing is
    // applied here directly.
    SetDlgItemTextA(m_hWnd, field, ShellFormatMargin(next, unit_, separator_.c_str()).c_str());
    HWND edit = GetDlgItem(field);
    // The field gets the focus with its text selected, so that typing replaces the value.
    NextDlgCtl(edit);
    SendMessageA(edit, EM_SETSEL, 0, -1);
    return 0;
  }

 private:
  std::string Show(long points) const {
    const double v = PlatConvertUnits(0, unit_, points, UnitDecimals(unit_));
    return ShellFormatMargin(v, unit_, separator_.c_str());
  }
  // Limits the value to the 16-bit range before the cast, because the crop calls take QSInt16. A
  // negative value stays negative, so Preview can still see and refuse it.
  long ToPoints(double v) const {
    double p = PlatConvertUnits(unit_, 0, v, 0);
    if (p < -32768) p = -32768;
    if (p > 32767) p = 32767;
    return static_cast<long>(p);
  }
  static QSInt16 Clamp(long v, long low, long high) {
    // The lower limit is applied last and wins, so a maximum below 0 still gives 0.
    if (v > high) v = high;
    if (v < low) v = low;
    return static_cast<QSInt16>(v);
  }
  // Wraps the array because a plain array can't be returned by value from Largest.
  struct Four {
    QSInt16 v[4];
    QSInt16 operator[](int i) const { return v[i]; }
  };
  Four Largest() const {
    // These limits stay in force when there is no crop state to ask.
    Four m{{32767, 32767, 32767, 32767}};
    if (state_) QVCropMarginsFromBoxes(state_, &m.v[0], &m.v[1], &m.v[2], &m.v[3]);
    return m;
  }
  void Preview(int i) {
    double v = 0;
    // An empty or half-typed field is passed over without a message; OK reports it if it is still
    // unreadable then.
    if (!ShellParseMargin(ItemText(kMarginFields[i]), separator_.c_str(), &v)) return;
    const long points = ToPoints(v);
    const QSInt16 max = Largest()[i];
    // With a limit of 300 points, an entry worth 400 brings the message, then 300 is shown and
    // applied. A negative entry goes back to 0.
    if (points > max || points < 0) {
      PlatNumberMessage(kMarginMessages[i], QS_STR_VALUE_RANGE, 0, PlatConvertUnits(0, unit_, max, 2), 2, m_hWnd);
      HWND edit = GetDlgItem(kMarginFields[i]);
      // The shown maximum may round above it; it is not checked again.
      resetting_ = true;
      SetWindowTextA(edit, Show(points < 0 ? 0 : max).c_str());
      resetting_ = false;
      // Applies the limit in points rather than the text just shown, which was rounded to the
      // unit's decimals.
      Apply(i, points < 0 ? 0 : max);
      NextDlgCtl(edit);
      SendMessageA(edit, EM_SETSEL, 0, -1);
      return;
    }
    Apply(i, static_cast<QSInt16>(points));
  }
  void Apply(int i, QSInt16 points) {
    if (!state_) return;
    QSInt16 four[4] = {0, 0, 0, 0};
    // The three other values stay 0; the mask tells the call which margin is meant.
    four[i] = points;
    QVCropMarginsApply(state_, kMarginMasks[i], four[0], four[1], four[2], four[3]);
  }
  QVCropState state_ = nullptr;
  QSInt32 unit_ = 0;
  std::string separator_;
  bool ready_ = false;
  bool resetting_ = false;
  FW_DECLARE_MESSAGE_MAP()
};

// Both scroll messages go to one handler, which tells the spin buttons apart by control and not by
// direction. CRangeDialog declares no map of its own, so the chain goes on to CViewerDialog.
FW_BEGIN_MESSAGE_MAP(CCropPagesDialog, CViewerDialog)
FW_ON_MESSAGE(WM_VSCROLL, OnScrollMsg)
FW_ON_MESSAGE(WM_HSCROLL, OnScrollMsg)
FW_END_MESSAGE_MAP()

/* ---- Go to page and zoom ---- */

class CGoToPageDialog : public CViewerDialog {
 public:
  // The page counts from 1; the slot shifts it from and to the request's numbering.
  CGoToPageDialog(QVDoc doc, long page, long count)
      : CViewerDialog(QS_DLG_GO_TO_PAGE, nullptr, doc), page(page), count(count) {}
  long page, count;
  void DoDataExchange(CFwExchange &x) override { x.Int(QS_CTL_GO_TO_PAGE, page); }
  BOOL OnInitDialog() override {
    SetDlgItemTextA(m_hWnd, QS_CTL_GO_TO_COUNT, ShellNumberText(count).c_str());
    return CViewerDialog::OnInitDialog();
  }
  void OnOK() override {
    if (!UpdateData(true)) return;
    if (page < 1 || page > count) return RefuseRange(QS_CTL_GO_TO_PAGE, kStrPageRange, 1, count);
    EndDialog(IDOK);
  }
};

constexpr QSInt32 kZoomNames[3] = {PlatStrFitPage, PlatStrFitWidth, PlatStrFitVisible};
// The zoom type handed back for the name at the same index of kZoomNames. Type 3, which the slot
// can show as a starting text, is not among them.
constexpr QSInt32 kZoomNameTypes[3] = {1, 2, 4};

class CZoomToDialog : public CViewerDialog {
 public:
  CZoomToDialog(QVDoc doc, bool offerVisible)
      : CViewerDialog(QS_DLG_ZOOM_TO, nullptr, doc), offerVisible_(offerVisible) {}
  std::string text;
  void DoDataExchange(CFwExchange &x) override { x.ComboText(QS_CTL_ZOOM_TO, text); }
  BOOL OnInitDialog() override {
    HWND combo = GetDlgItem(QS_CTL_ZOOM_TO);
    PlatFillZoomCombo(combo);
    PlatComboAddUIString(combo, PlatStrFitPage);
    PlatComboAddUIString(combo, PlatStrFitWidth);
    // Fit visible is listed only when the request offers it.
    if (offerVisible_) PlatComboAddUIString(combo, PlatStrFitVisible);
    return CViewerDialog::OnInitDialog();
  }
  void OnOK() override {
    if (!UpdateData(true)) return;
    // A name needs no range check. Other text is read by its leading digits, so "150%" counts as
    // 150 and a text without digits as 0, which is refused.
    if (NamedType() == 0) {
      const long percent = std::atol(text.c_str());
      if (percent < kZoomLow || percent > kZoomHigh)
        return RefuseRange(QS_CTL_ZOOM_TO, kStrZoomRange, kZoomLow, kZoomHigh);
    }
    EndDialog(IDOK);
  }
  // Gives 0 when the text is none of the names. OnOK and the slot both ask it, so they agree on
  // what counts as a percentage.
  QSInt32 NamedType() const {
    for (int i = 0; i < 3; i++)
      if (PlatEqualsUIString(text.c_str(), kZoomNames[i])) return kZoomNameTypes[i];
    return 0;
  }

 private:
  bool offerVisible_;
};

}  // namespace

/* ---- Slots ---- */

namespace {

// The slots' dialogs show pages from 1 and hand them back from 0. A range
// dialog runs over the request's first and last page.
template <class Dialog, class Request, class In = NoFields, class Out = NoFields>
QSInt16 RunRangeDialog(QVDoc doc, void *raw, In in = {}, Out out = {}) {
  // The request needs pageCount, firstPage and lastPage. A range of 0 to 4 is shown as 1 to 5 and
  // goes back as 0 to 4 if left unchanged. The in and out steps run after the pages are set, for
  // the fields a dialog has beyond its range.
  return RunRequestDialog<Request>(
      raw, [doc](Request &r) { return Dialog(doc, r.pageCount); },
      [&in](Dialog &d, Request &r) {
        d.from = r.firstPage + 1;
        d.to = r.lastPage + 1;
        in(d, r);
      },
      [&out](Dialog &d, Request &r) {
        r.firstPage = d.from - 1;
        r.lastPage = d.to - 1;
        out(d, r);
      });
}

}  // namespace

QSInt16 QSCALL ShellDialogDeletePages(QVDoc doc, void *raw) {
  return RunRangeDialog<CDeletePagesDialog, QVDeletePagesRequest>(doc, raw);
}

QSInt16 QSCALL ShellDialogRotatePages(QVDoc doc, void *raw) {
  return RunRangeDialog<CRotatePagesDialog, QVRotatePagesRequest>(
      doc, raw, [](auto &d, auto &r) { d.direction = r.direction ? 1 : 0; },
      [](auto &d, auto &r) { r.direction = static_cast<QSInt16>(d.direction); });
}

QSInt16 QSCALL ShellDialogExtractPages(QVDoc doc, void *raw) {
  return RunRangeDialog<CExtractPagesDialog, QVExtractPagesRequest>(
      doc, raw, [](auto &d, auto &r) { d.deleteAfter = r.deleteAfter ? 1 : 0; },
      [](auto &d, auto &r) { r.deleteAfter = static_cast<QSInt16>(d.deleteAfter); });
}

QSInt16 QSCALL ShellDialogInsertPages(QVDoc doc, void *raw) {
  return RunRequestDialog<QVInsertPagesRequest>(
      raw, [doc](auto &r) { return CInsertPagesDialog(doc, r.pageCount, r.fileName ? r.fileName : ""); },
      [](auto &d, auto &r) {
        // A position that is neither first nor last selects the button for a page.
        d.position = r.position == QVInsertAtFirst ? 0 : r.position == QVInsertAtLast ? 1 : 2;
        d.before = r.placement == QVInsertBefore ? 1 : 0;
        d.page = r.page + 1;
      },
      [](auto &d, auto &r) {
        r.position = d.position == 1 ? QVInsertAtLast : d.position == 0 ? QVInsertAtFirst : QVInsertAtPage;
        r.page = d.page - 1;
        r.placement = d.before == 1 ? QVInsertBefore : QVInsertAfter;
      });
}

QSInt16 QSCALL ShellDialogReplacePages(QVDoc doc, void *raw) {
  return RunRequestDialog<QVReplacePagesRequest>(
      raw,
      [doc](auto &r) {
        // The dialog joins these names into its headings as C strings, so both arrays are closed
        // with a zero before it is built.
        r.sourceName[sizeof r.sourceName - 1] = 0;
        r.targetName[sizeof r.targetName - 1] = 0;
        return CReplacePagesDialog(doc, &r);
      },
      [](auto &d, auto &r) {
        d.sourceFrom = r.sourceFirst + 1;
        d.sourceTo = r.sourceLast + 1;
        d.targetFrom = r.targetFirst + 1;
      },
      [](auto &d, auto &r) {
        r.targetFirst = d.targetFrom - 1;
        // Taken from the computed end, not from a typed field; OnOK has made sure it covers as
        // many pages as the source range.
        r.targetLast = d.end - 1;
        r.sourceFirst = d.sourceFrom - 1;
        r.sourceLast = d.sourceTo - 1;
      });
}

QSInt16 QSCALL ShellDialogCropPages(QVDoc doc, void *raw) {
  // The request carries only the page range here. The margins go straight to the document's crop
  // state while the dialog runs.
  return RunRangeDialog<CCropPagesDialog, QVCropPagesRequest>(doc, raw);
}

QSInt16 QSCALL ShellDialogGoToPage(QVDoc doc, void *raw) {
  return RunRequestDialog<QVGoToPageRequest>(
      raw, [doc](auto &r) { return CGoToPageDialog(doc, r.pageNum + 1, r.pageCount); }, NoFields{},
      [](auto &d, auto &r) { r.pageNum = d.page - 1; });
}

QSInt16 QSCALL ShellDialogZoomTo(QVDoc doc, void *raw) {
  return RunRequestDialog<QVZoomToRequest>(
      raw, [doc](auto &r) { return CZoomToDialog(doc, r.offerFitVisible != 0); },
      [](auto &d, auto &r) {
        switch (r.zoomType) {
          case 1: d.text = ShellUIText(PlatStrFitPage); break;
          case 2: d.text = ShellUIText(PlatStrFitWidth); break;
          case 3: d.text = ShellUIText(PlatStrFitHeight); break;
          case 4: d.text = ShellUIText(PlatStrFitVisible); break;
          // The scale is a 16.16 fixed-point number in which 65536 is 100 percent, so 98304 shows
          // as 150. Adding 0.5 rounds: 33 percent is stored as 21626, just under its true value,
          // and still shows as 33.
          default: d.text = ShellNumberText(static_cast<long>(r.scale / 65536.0 * 100 + 0.5)); break;
        }
      },
      [](auto &d, auto &r) {
        if (const QSInt32 type = d.NamedType()) {
          r.zoomType = type;
          // A named zoom goes back with a scale of 100 percent; the type says what was chosen.
          r.scale = 0x10000;
        } else {
          r.zoomType = 0;
          // Turns percent into 16.16 fixed point: 125 becomes 8192000 / 100 = 81920, which is
          // 1.25. OnOK has kept the number between 12 and 800, so the result fits.
          r.scale = static_cast<QSFixed>((static_cast<int64_t>(std::atol(d.text.c_str())) << 16) / 100);
        }
      });
}

/* ---- Thumbnails ---- */

namespace {

constexpr int kThumbFrame = QS_CTL_THUMBS_FRAME, kThumbPage = QS_CTL_THUMBS_PAGE;

// This and ThumbRelease form the allocator given to the drawing port, so a block from one has to
// go back through the other.
void *QSCALL ThumbAllocate(size_t size, void *) { return QSMemAlloc(static_cast<QSUns32>(size)); }
void QSCALL ThumbRelease(void *block, void *) { QSMemFree(block); }

// Lends the dialog's device context to the port for each pass.
void LendDialogDC(QSInt32 code, void *window, void **dcSlot, void *) {
  // Code 0 borrows the context and any other code returns it. Clearing the slot afterwards keeps a
  // second return from releasing the context twice.
  if (!dcSlot) return;
  if (code == 0)
    *dcSlot = GetDC(static_cast<HWND>(window));
  else if (*dcSlot)
    ReleaseDC(static_cast<HWND>(window), static_cast<HDC>(*dcSlot)), *dcSlot = nullptr;
}

// The progress dialog while the thumbnails are made; its own Cancel does
// nothing (the cancel procedure watches the button).
class CThumbsDialog : public CFwDialog {
 public:
  explicit CThumbsDialog(HWND parent) : CFwDialog(QS_DLG_THUMBNAILS, parent) {}
  // Where thumbnails are drawn, in the dialog's client coordinates once OnInitDialog has run.
  RECT frame{};
  BOOL OnInitDialog() override {
    CFwDialog::OnInitDialog();
    ShellCentreWindow(m_hWnd, GetWindow(m_hWnd, GW_OWNER));
    GetWindowRect(GetDlgItem(kThumbFrame), &frame);
    // Treats the rectangle as two points, its corners, and moves both from screen to client
    // coordinates.
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT *>(&frame), 2);
    return TRUE;
  }
  // The window stays up until ShellDialogCreateThumbs destroys it, since the callbacks use this
  // dialog while the thumbnails are being made.
  void OnCancel() override {}

  void ShowPage(QSInt32 page) {
    SetDlgItemTextA(m_hWnd, kThumbPage, ShellNumberText(page + 1).c_str());
    // Paints the number at once instead of waiting for a paint message to be fetched from the
    // queue.
    UpdateWindow(GetDlgItem(kThumbPage));
  }
  // Clears the frame's inside, draws the thumbnail in its centre and adds an outline and a shadow.
  void Draw(PDThumb thumb) {
    HDC dc = GetDC(m_hWnd);
    if (!dc) return;
    RECT inside = frame;
    // Leaves out the frame's own one-pixel line, so the grey does not cover it.
    InflateRect(&inside, -1, -1);
    HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
    FillRect(dc, &inside, grey);
    DeleteObject(grey);
    QSInt32 w = 0, h = 0;
    PDThumbGetSize(thumb, &w, &h);
    // Centres the thumbnail: a frame from 10 to 110 and a width of 60 give x = (10 + 110 - 60) / 2
    // = 30.
    const int x = (frame.left + frame.right - w) / 2, y = (frame.top + frame.bottom - h) / 2;
    const GPortAllocator heap = {ThumbAllocate, ThumbRelease, nullptr};
    if (GPort *port = GPortCreateForWindow(m_hWnd, &heap, 0)) {
      GPortSetClient(port, reinterpret_cast<void *>(LendDialogDC), nullptr);
      // The port takes fixed-point offsets, so the pixel positions are shifted up by 16 bits.
      GPortTranslate(port, static_cast<QSFixed>(x) << 16, static_cast<QSFixed>(y) << 16);
      // An error in drawing one preview is dropped here, so the port is still destroyed and the
      // making of thumbnails goes on.
      QSTryIgnore([&] { PDThumbDraw(thumb, port); });
      GPortDestroy(port);
    }
    HGDIOBJ black = GetStockObject(BLACK_BRUSH);
    // One pixel outside the thumbnail on each side, so the outline hides none of it.
    RECT outline{x - 1, y - 1, x + w + 1, y + h + 1};
    FrameRect(dc, &outline, static_cast<HBRUSH>(black));
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, pen);
    // Draws the shadow along the bottom and right edges, starting 4 pixels in from the left and
    // ending 4 pixels below the top.
    MoveToEx(dc, x + 4, y + h + 2, nullptr);
    LineTo(dc, x + w + 2, y + h + 2);
    LineTo(dc, x + w + 2, y + 4);
    // The pen has to be out of the context before it is deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
    ReleaseDC(m_hWnd, dc);
  }
};

QSBool QSCALL ThumbsContinue(QSInt32 page, void *data) {
  // The page comes counted from 0 and ShowPage adds 1. The data pointer is the dialog given to
  // PDDocCreateThumbs.
  static_cast<CThumbsDialog *>(data)->ShowPage(page);
  return 1;
}
void QSCALL ThumbsStored(PDThumb thumb, void *data) { static_cast<CThumbsDialog *>(data)->Draw(thumb); }

// Stops when a press on Cancel waits in the queue (it is taken), or Esc.
QSBool QSCALL ThumbsCancel(void *data) {
  HWND button = static_cast<HWND>(data);
  MSG message;
  // Looks only for a mouse press on this button, so other messages stay in the queue. Without a
  // button only Esc can stop the work.
  if (button && PeekMessageA(&message, button, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE)) return 1;
  return PlatPollEscapeKey(nullptr);
}

}  // namespace

QSInt16 QSCALL ShellDialogCreateThumbs(QVDoc doc) {
  auto *palette = static_cast<uint8_t *>(QSMemAlloc(768));
  // 2 is returned only when this allocation fails. Errors in making the thumbnails are reported to
  // the user below, and the result is then still 0.
  if (!palette) return 2;
  PDThumbGetPalette(palette);
  {
    ShellLanguageScope language;
    CThumbsDialog dialog(WinGetDialogParent(doc));
    // If the progress window can't be created, no thumbnails are made.
    if (dialog.Create(WinGetDialogParent(doc))) {
      ShowWindow(dialog.m_hWnd, SW_SHOW);
      // Catches errors so that the window is destroyed and the palette freed whether or not the
      // work succeeds.
      const QSErrorCode error = QSTry([&] {
        QVPageView pageView = nullptr;
        PDProgressMonitor monitor = QVDocGetProgressMonitor(doc, &pageView);
        PDThumbCreationProcs procs{};
        // The braces above leave the unused procedures null; the structure's size must be filled
        // in by hand.
        procs.size = sizeof procs;
        procs.continueProc = ThumbsContinue;
        procs.storedProc = ThumbsStored;
        // Covers the document from page 0 to the last. The dialog is the data for the two progress
        // procedures, while ThumbsCancel gets the handle of the Cancel button instead.
        PDDocCreateThumbs(QVDocGetPDDoc(doc), 0, PDLastPage, &procs, &dialog, QSAtomFromString("DeviceRGB"), 8, 255,
                          palette, monitor, pageView, ThumbsCancel, dialog.GetDlgItem(IDCANCEL));
      });
      if (error) QVDocReportError(doc, error, QV_ERR_CONTEXT_NONE);
      dialog.DestroyWindow();
    }
  }
  QSMemFree(palette);
  return 0;
}
