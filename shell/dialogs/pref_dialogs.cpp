// The preference dialogs: general, notes and full screen. They edit the
// request record only; the core reads and writes the preferences.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dialogs_priv.h"
#include "pd_fontsys.h"
#include "qs_resource_ids.h"
#include "qv_pref_dialogs.h"
#include "qv_string_ids.h"
#include "qv_trans.h"
#include "shell_app.h"
#include "shell_plat_utils.h"

namespace {

constexpr UINT kGeneralDialog = QS_DLG_GENERAL_PREFS;
constexpr int kDownload = QS_CTL_PREFS_DOWNLOAD, kOpenInPlace = QS_CTL_PREFS_OPEN_IN_PLACE, kGreek = QS_CTL_PREFS_GREEK,
              kGreekThreshold = QS_CTL_PREFS_GREEK_THRESHOLD, kAntialias = QS_CTL_PREFS_SMOOTH_TEXT,
              kLargeImages = QS_CTL_PREFS_LARGE_IMAGES, kSkipDelete = QS_CTL_PREFS_SKIP_DELETE,
              kShowAbout = QS_CTL_PREFS_SHOW_ABOUT, kUseDIC = QS_CTL_PREFS_DICTIONARY,
              kPageCache = QS_CTL_PREFS_PAGE_CACHE, kPref1 = QS_CTL_PREFS_SHOW_OPEN, kFontChoice = QS_CTL_PREFS_FONTS,
              kUnits = QS_CTL_PREFS_UNITS, kDefaultZoom = QS_CTL_PREFS_DEFAULT_ZOOM, kLayout = QS_CTL_PREFS_LAYOUT,
              kMaxZoom = QS_CTL_PREFS_MAX_ZOOM;
constexpr UINT kStrGreekRange = QS_STR_GREEK_RANGE, kStrZoomRange = QS_STR_ZOOM_RANGE,
               kStrMaxZoomRange = QS_STR_ARTICLE_ZOOM_RANGE, kStrRestart = QS_STR_RESTART;
// Both limits are in percent and hold for the default zoom and the maximum zoom alike.
constexpr long kZoomLow = 12, kZoomHigh = 800;
constexpr QSInt32 kFitStrings[3] = {PlatStrFitPage, PlatStrFitWidth, PlatStrFitVisible};
// Paired by index with kFitStrings, so the two arrays must keep the same order and length.
// FitTypeOf uses 0 for text that names no fit, so 0 cannot be a fit type here.
constexpr QSInt32 kFitTypes[3] = {1, 2, 4};

// Turns a 16.16 scale into whole percent text, so 81920 (1.25) gives "125". The added half rounds
// to nearest and makes up for the truncation in FromPercent: 33 percent is stored as 21626, which
// is 32.9987 percent, and without the rounding it would come back as 32.
std::string Percent(QSFixed scale) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(scale / 65536.0 * 100 + 0.5));
  return text;
}

// Percent to 16.16 fixed.
QSFixed FromPercent(long percent) { return static_cast<QSFixed>((static_cast<int64_t>(percent) << 16) / 100); }

// The fit type a text names (any case), else 0.
QSInt32 FitTypeOf(const std::string &text) {
  for (int i = 0; i < 3; i++)
    if (PlatEqualsUIString(text.c_str(), kFitStrings[i])) return kFitTypes[i];
  return 0;
}

// Brings any nonzero record value, such as -1, down to 1, because the dialogs compare their check
// fields with exactly 1 to enable the dependent edit.
int Flag(QSInt32 value) { return value ? 1 : 0; }

// ShellDialogGeneralPrefs fills the fields before DoModal and reads them back only after IDOK. In
// between, DoDataExchange moves them to and from the controls and OnOK refuses values out of
// range, so the caller need not check the numbers again.
class CGeneralPrefsDialog : public CViewerDialog {
 public:
  CGeneralPrefsDialog() : CViewerDialog(kGeneralDialog, ShellDialogParentForNoDoc(), nullptr) {}

  int download = 0, openInPlace = 0, greek = 0, antialias = 0, largeImages = 0, skipDelete = 0, showAbout = 0,
      useDIC = 0, pageCache = 0, pref1 = 0;
  // maxZoom is in whole percent, not in the 16.16 form of the record; the caller converts both
  // ways.
  long greekThreshold = 0, maxZoom = 100;
  int fontChoice = 0, units = 0;
  // defaultZoom holds either percent text such as "125" or the localized name of a fit type.
  // FitTypeOf tells the two apart.
  std::string defaultZoom, layout;

  // One routine serves both directions. The greek check is exchanged ahead of its threshold, so
  // OnCommand gets the new check state whatever the number edit holds.
  void DoDataExchange(CFwExchange &x) override {
    x.Check(kDownload, download);
    x.Check(kOpenInPlace, openInPlace);
    x.Check(kGreek, greek);
    x.Int(kGreekThreshold, greekThreshold);
    x.Check(kAntialias, antialias);
    x.Check(kLargeImages, largeImages);
    x.Check(kSkipDelete, skipDelete);
    x.Check(kShowAbout, showAbout);
    x.Check(kUseDIC, useDIC);
    x.Check(kPageCache, pageCache);
    x.Check(kPref1, pref1);
    x.ComboIndex(kFontChoice, fontChoice);
    x.ComboIndex(kUnits, units);
    x.ComboText(kDefaultZoom, defaultZoom);
    x.ComboText(kLayout, layout);
    x.Int(kMaxZoom, maxZoom);
  }

  // The lists are filled before the base class call because an index or a text can only be
  // selected once its entry is in the combo.
  BOOL OnInitDialog() override {
    // The position in the list is the value stored in fontChoice, so the order of these strings is
    // part of the stored preference. The same goes for the units below.
    for (QSInt32 n : {QV_STR_USE_SYSTEM_FONTS, QV_STR_USE_FONT_SERVER, QV_STR_FONTS_AUTOMATIC})
      PlatComboAddUIString(GetDlgItem(kFontChoice), n);
    for (QSInt32 n : {QV_STR_UNIT_NAMES, QV_STR_UNIT_NAMES + 1, QV_STR_UNIT_NAMES + 2})
      PlatComboAddUIString(GetDlgItem(kUnits), n);
    PlatFillZoomCombo(GetDlgItem(kDefaultZoom));
    // The fit names go into the default zoom list only. The maximum zoom is exchanged as a number
    // and has no use for them.
    for (QSInt32 n : kFitStrings) PlatComboAddUIString(GetDlgItem(kDefaultZoom), n);
    for (QSInt32 n : {QV_STR_SINGLE_PAGE, QV_STR_CONTINUOUS, QV_STR_CONTINUOUS_FACING})
      PlatComboAddUIString(GetDlgItem(kLayout), n);
    PlatFillZoomCombo(GetDlgItem(kMaxZoom));
    // greek was set from the record before DoModal, so it can be used here without reading the
    // check box.
    EnableWindow(GetDlgItem(kGreekThreshold), greek == 1);
    return CViewerDialog::OnInitDialog();
  }

  bool OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (LOWORD(wParam) == kGreek && HIWORD(wParam) == BN_CLICKED) {
      // Reads the controls into the fields to learn the new check state. The result is ignored
      // because OnOK reads and checks everything again.
      UpdateData(true);
      EnableWindow(GetDlgItem(kGreekThreshold), greek == 1);
      return true;
    }
    return CViewerDialog::OnCommand(wParam, lParam);
  }

  // Each refusal returns before EndDialog, so the dialog stays open until every value passes.
  void OnOK() override {
    if (!UpdateData(true)) return;
    // The lower limit counts only while greeking is on, the upper one in both cases. With greeking
    // off a threshold of 0 passes and 100 is refused.
    if ((greek && greekThreshold < 1) || greekThreshold > 99)
      return RefuseRange(kGreekThreshold, kStrGreekRange, 1, 99);
    // A fit name has no number to check. For other text atol takes the leading digits, so "125%"
    // counts as 125, while text without digits gives 0 and is refused as below 12.
    if (!FitTypeOf(defaultZoom)) {
      const long percent = std::atol(defaultZoom.c_str());
      if (percent < kZoomLow || percent > kZoomHigh)
        return RefuseRange(kDefaultZoom, kStrZoomRange, kZoomLow, kZoomHigh);
    }
    if (maxZoom < kZoomLow || maxZoom > kZoomHigh) return RefuseRange(kMaxZoom, kStrMaxZoomRange, kZoomLow, kZoomHigh);
    EndDialog(IDOK);
  }
};

/* ---- Notes ---- */

constexpr UINT kNoteDialog = QS_DLG_NOTE_PREFS;
constexpr int kNoteLabel = QS_CTL_NOTE_LABEL, kNoteColour = QS_CTL_NOTE_COLOUR, kNoteFont = QS_CTL_NOTE_FONT,
              kNoteSize = QS_CTL_NOTE_SIZE;
// The first and last sizes match the 8 to 24 range in CNotePrefsDialog::DoDataExchange; change
// them together.
const char *const kPointSizes[6] = {"8", "10", "12", "14", "18", "24"};

// Called once for each enumerated font, with the combo's window handle in data. It lists fonts in
// the ANSI set and, on a double-byte system, those in the set of the system code page as well.
// With code page 932, for example, Shift-JIS fonts are listed too.
int CALLBACK AddFontFamily(const LOGFONTA *font, const TEXTMETRICA *, DWORD, LPARAM data) {
  HWND combo = reinterpret_cast<HWND>(data);
  const BYTE set = font->lfCharSet;
  const bool dbcs = GetSystemMetrics(SM_DBCSENABLED) != 0;
  CHARSETINFO info{};
  // With TCI_SRCCODEPAGE the first argument is the code page number itself, not the address of
  // one, hence the casts.
  const bool systemSet =
      dbcs &&
      TranslateCharsetInfo(reinterpret_cast<DWORD *>(static_cast<uintptr_t>(GetACP())), &info, TCI_SRCCODEPAGE) &&
      info.ciCharset == set;
  // Vertical faces (an at sign first) are left out whatever their set.
  if ((set != ANSI_CHARSET && !systemSet) || font->lfFaceName[0] == '@') return 1;
  // Starting at -1 searches the whole list, so a face reported more than once is added once.
  if (SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(font->lfFaceName)) ==
      CB_ERR)
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(font->lfFaceName));
  // Nonzero carries on with the next font; 0 would end the enumeration.
  return 1;
}

// Label, font and size pass through the fields and the exchange. The colour takes another way:
// ShellColourChosen writes it straight into the request as soon as the user picks one.
class CNotePrefsDialog : public CViewerDialog {
 public:
  explicit CNotePrefsDialog(QVNotePrefsRequest *r)
      : CViewerDialog(kNoteDialog, ShellDialogParentForNoDoc(), nullptr), request(r) {}
  // Not owned. It points to the caller's working copy, which must outlive the dialog.
  QVNotePrefsRequest *request;
  std::string label, font, colourName;
  long pointSize = 12;

  void DoDataExchange(CFwExchange &x) override {
    // One less than the array, to leave room for the terminator when the caller copies the label
    // back.
    x.Text(kNoteLabel, label, sizeof request->label - 1);
    x.ComboText(kNoteFont, font);
    x.Int(kNoteSize, pointSize);
    x.Range(pointSize, 8L, 24L);
    // The colour name goes to the control only. When saving there is nothing to read, as
    // request->color already holds the choice.
    if (!x.Saving()) x.ComboText(kNoteColour, colourName);
  }

  BOOL OnInitDialog() override {
    HWND colours = GetDlgItem(kNoteColour);
    ShellAddColourNames(colours);
    char name[256] = "";
    PlatColorToName(&request->color, name, sizeof name);
    colourName = name;
    ShellUseUIFont(m_hWnd, {kNoteLabel});
    CViewerApp *app = ShellGetApp();
    HWND fonts = GetDlgItem(kNoteFont);
    // Without a main window the handle is null, and GetDC then gives the screen's context, which
    // still serves to enumerate fonts. ReleaseDC must get the same handle.
    HWND main = app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
    if (HDC dc = GetDC(main)) {
      EnumFontFamiliesA(dc, nullptr, AddFontFamily, reinterpret_cast<LPARAM>(fonts));
      ReleaseDC(main, dc);
    }
    for (const char *size : kPointSizes)
      SendDlgItemMessageA(m_hWnd, kNoteSize, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(size));
    return CViewerDialog::OnInitDialog();
  }

  bool OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (LOWORD(wParam) == kNoteColour && HIWORD(wParam) == CBN_SELCHANGE) {
      // Changes the colour in the working copy at once, not when OK is pressed.
      ShellColourChosen(m_hWnd, GetDlgItem(kNoteColour), &request->color);
      return true;
    }
    return CViewerDialog::OnCommand(wParam, lParam);
  }
};

/* ---- Full screen ---- */

constexpr UINT kFullScreenDialog = QS_DLG_FULL_SCREEN_PREFS;
constexpr int kUseTimer = QS_CTL_FULL_USE_TIMER, kTimer = QS_CTL_FULL_TIMER,
              kAdvanceOnClick = QS_CTL_FULL_ADVANCE_ON_CLICK, kEscapeEnds = QS_CTL_FULL_ESCAPE_ENDS,
              kWrap = QS_CTL_FULL_LOOP, kBackground = QS_CTL_FULL_BACKGROUND, kTransition = QS_CTL_FULL_TRANSITION,
              kCursor = QS_CTL_FULL_CURSOR;
// The index is the value of the record's cursor field, so the order must not change.
constexpr QSInt32 kCursorStrings[3] = {QV_STR_ALWAYS_VISIBLE, QV_STR_HIDDEN_AFTER_DELAY, QV_STR_ALWAYS_HIDDEN};
constexpr QSInt32 kNoTransition = QV_STR_NO_TRANSITION;
// 1.0 in 16.16 fixed, a colour component at full strength.
constexpr QSFixed kOne = 0x10000;

// Receives the combo's window handle in data. An entry without a name is skipped and the
// enumeration goes on.
QSBool QSCALL AddTransitionName(QVTransHandler, const char *name, void *data) {
  if (name) SendMessageA(static_cast<HWND>(data), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  return 1;
}

// Works as the note dialog does: the background is written straight into the caller's working
// copy, while the other values stay in the fields until the caller copies them after IDOK.
class CFullScreenPrefsDialog : public CViewerDialog {
 public:
  explicit CFullScreenPrefsDialog(QVFullScreenPrefsRequest *r)
      : CViewerDialog(kFullScreenDialog, ShellDialogParentForNoDoc(), nullptr), request(r) {}
  QVFullScreenPrefsRequest *request;
  int useTimer = 0, advanceOnClick = 0, escapeEnds = 0, wrap = 0;
  long seconds = 1;
  std::string colourName, transition, cursor;

  void DoDataExchange(CFwExchange &x) override {
    // Exchanged before the range check on the seconds, so OnCommand sees the new state even when
    // the timer edit holds a number out of range.
    x.Check(kUseTimer, useTimer);
    x.Int(kTimer, seconds);
    x.Range(seconds, 1L, 60L);
    x.Check(kAdvanceOnClick, advanceOnClick);
    x.Check(kEscapeEnds, escapeEnds);
    x.Check(kWrap, wrap);
    x.ComboText(kTransition, transition);
    x.ComboText(kCursor, cursor);
    if (!x.Saving()) x.ComboText(kBackground, colourName);
  }

  BOOL OnInitDialog() override {
    HWND colours = GetDlgItem(kBackground);
    for (QSInt32 n : {PlatStrBlack, PlatStrWhite, PlatStrCustomColor}) PlatComboAddUIString(colours, n);
    const QSFixed *v = request->background.value;
    // Black and white need all three components to match exactly. A single differing one, as in
    // 0x10000, 0x10000, 0, shows the custom entry.
    const bool black = v[0] == 0 && v[1] == 0 && v[2] == 0;
    const bool white = v[0] == kOne && v[1] == kOne && v[2] == kOne;
    colourName = ShellUIText(black ? PlatStrBlack : white ? PlatStrWhite : PlatStrCustomColor);
    HWND transitions = GetDlgItem(kTransition);
    // The entry for no transition comes from the string table, as the enumeration below supplies
    // just the handlers' own names.
    PlatComboAddUIString(transitions, kNoTransition);
    QVTransEnumOptionNames(AddTransitionName, transitions);
    for (QSInt32 n : kCursorStrings) PlatComboAddUIString(GetDlgItem(kCursor), n);
    EnableWindow(GetDlgItem(kTimer), useTimer == 1);
    return CViewerDialog::OnInitDialog();
  }

  bool OnCommand(WPARAM wParam, LPARAM lParam) override {
    const int id = LOWORD(wParam);
    if (id == kUseTimer && HIWORD(wParam) == BN_CLICKED) {
      UpdateData(true);
      EnableWindow(GetDlgItem(kTimer), useTimer == 1);
      return true;
    }
    if (id == kBackground && HIWORD(wParam) == CBN_SELCHANGE) {
      // The custom entry opens the colour chooser from here, with this dialog as its owner.
      ShellColourChosen(m_hWnd, GetDlgItem(kBackground), &request->background);
      return true;
    }
    return CViewerDialog::OnCommand(wParam, lParam);
  }
};

}  // namespace

// Fills a colour combo whose selection ShellColourChosen later reads back by its text. Every name
// but the custom one is handed to PlatColorFromName, so a colour added here must be one that
// function knows.
void ShellAddColourNames(HWND combo) {
  static constexpr QSInt32 kColourStrings[9] = {PlatStrBlack,  PlatStrBlue,  PlatStrGreen,
                                                PlatStrCyan,   PlatStrRed,   PlatStrMagenta,
                                                PlatStrYellow, PlatStrWhite, PlatStrCustomColor};
  for (QSInt32 n : kColourStrings) PlatComboAddUIString(combo, n);
}

// The colour changes at once in the record; a cancelled dialog drops the
// whole record anyway.
void ShellColourChosen(HWND owner, HWND combo, QVColor *colour) {
  ShellLanguageScope language;
  const LRESULT at = SendMessageA(combo, CB_GETCURSEL, 0, 0);
  // With nothing selected the colour stays as it was.
  if (at == CB_ERR) return;
  char text[256] = "";
  // CB_GETLBTEXT takes no buffer size, so the length is checked first. A text of 255 characters
  // just fits with its terminator; 256 is turned away.
  if (SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0) >= static_cast<LRESULT>(sizeof text)) return;
  SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
  if (PlatEqualsUIString(text, PlatStrCustomColor)) {
    // The present colour is what the chooser starts from, and cancelling the chooser keeps it.
    COLORREF value = PlatColorToCOLORREF(colour);
    if (PlatChooseColor(owner, &value)) PlatColorFromCOLORREF(value, colour);
  } else {
    PlatColorFromName(text, colour);
  }
}

// Returns 0 when the request was updated and 1 when it is null or the dialog was cancelled.
QSInt16 QSCALL ShellDialogNotePrefs(void *raw) {
  auto *r = static_cast<QVNotePrefsRequest *>(raw);
  if (!r) return 1;
  ShellLanguageScope language;
  // The colour combo writes into a copy: a cancelled dialog leaves the
  // request as it was.
  QVNotePrefsRequest edited = *r;
  CNotePrefsDialog d(&edited);
  // strnlen keeps the read inside the array even if the text fills it without a terminator.
  d.label.assign(r->label, strnlen(r->label, sizeof r->label));
  d.font.assign(r->fontName, strnlen(r->fontName, sizeof r->fontName));
  d.pointSize = r->pointSize;
  if (d.DoModal() != IDOK) return 1;
  // Only the colour comes from the copy. The other values were edited in the dialog's fields, and
  // the copy still has their old contents.
  r->color = edited.color;
  lstrcpynA(r->label, d.label.c_str(), sizeof r->label);
  lstrcpynA(r->fontName, d.font.c_str(), sizeof r->fontName);
  r->pointSize = d.pointSize;
  return 0;
}

// Follows the steps and return values of ShellDialogNotePrefs.
QSInt16 QSCALL ShellDialogFullScreenPrefs(void *raw) {
  auto *r = static_cast<QVFullScreenPrefsRequest *>(raw);
  if (!r) return 1;
  ShellLanguageScope language;
  QVFullScreenPrefsRequest edited = *r;
  CFullScreenPrefsDialog d(&edited);
  d.useTimer = Flag(r->useTimer);
  d.seconds = r->timerSeconds;
  d.advanceOnClick = Flag(r->advanceOnClick);
  d.escapeEnds = Flag(r->escapeEnds);
  d.wrap = Flag(r->wrap);
  d.transition.assign(r->transition, strnlen(r->transition, sizeof r->transition));
  // A cursor value outside 0 to 2 has no name, so the dialog starts with no cursor text.
  if (r->cursor >= 0 && r->cursor <= 2) d.cursor = ShellUIText(kCursorStrings[r->cursor]);
  if (d.DoModal() != IDOK) return 1;
  r->background = edited.background;
  r->useTimer = static_cast<QSInt16>(d.useTimer);
  r->timerSeconds = d.seconds;
  r->advanceOnClick = static_cast<QSInt16>(d.advanceOnClick);
  r->escapeEnds = static_cast<QSInt16>(d.escapeEnds);
  r->wrap = static_cast<QSInt16>(d.wrap);
  lstrcpynA(r->transition, d.transition.c_str(), sizeof r->transition);
  // Turns the chosen text back into its index. If no string matches, the record keeps its old
  // value.
  for (int i = 0; i < 3; i++)
    if (PlatEqualsUIString(d.cursor.c_str(), kCursorStrings[i])) r->cursor = static_cast<QSInt16>(i);
  return 0;
}

// Needs no working copy, since the dialog holds every value in its own fields and never sees the
// record. Nothing in the record changes unless DoModal returns IDOK.
QSInt16 QSCALL ShellDialogGeneralPrefs(void *raw) {
  auto *r = static_cast<QVGeneralPrefsRequest *>(raw);
  if (!r) return 1;
  ShellLanguageScope language;
  CGeneralPrefsDialog d;
  d.download = Flag(r->downloadEntireFile);
  d.openInPlace = Flag(r->openInPlace);
  d.greek = Flag(r->greekText);
  d.greekThreshold = r->greekThreshold;
  d.antialias = Flag(r->antialiasText);
  d.largeImages = Flag(r->showLargeImages);
  d.skipDelete = Flag(r->skipDeleteWarnings);
  d.showAbout = Flag(r->showAboutDialog);
  d.useDIC = Flag(r->useDIC);
  d.pageCache = Flag(r->usePageCache);
  d.pref1 = Flag(r->pref1);
  d.fontChoice = r->fontChoice;
  d.units = r->pageUnits;
  d.layout.assign(r->pageLayout, strnlen(r->pageLayout, sizeof r->pageLayout));
  // The percent text is the starting value; the loop below replaces it with a fit name when the
  // type is 1, 2 or 4.
  d.defaultZoom = Percent(r->defaultZoomScale);
  for (int i = 0; i < 3; i++)
    if (r->defaultZoomType == kFitTypes[i]) d.defaultZoom = ShellUIText(kFitStrings[i]);
  // Goes through Percent so that both zooms are rounded the same way: a scale of 524288 gives 800.
  d.maxZoom = std::atol(Percent(r->maxThreadZoom).c_str());
  if (d.DoModal() != IDOK) return 1;

  r->downloadEntireFile = static_cast<QSInt16>(d.download);
  r->openInPlace = static_cast<QSInt16>(d.openInPlace);
  r->greekText = d.greek;
  r->greekThreshold = d.greekThreshold;
  r->antialiasText = static_cast<QSInt16>(d.antialias);
  r->showLargeImages = static_cast<QSInt16>(d.largeImages);
  r->skipDeleteWarnings = static_cast<QSInt16>(d.skipDelete);
  r->showAboutDialog = static_cast<QSInt16>(d.showAbout);
  r->useDIC = static_cast<QSInt16>(d.useDIC);
  r->usePageCache = static_cast<QSInt16>(d.pageCache);
  r->pref1 = static_cast<QSInt16>(d.pref1);
  // Kept before the field is overwritten, for the restart notice at the end.
  const QSInt32 oldChoice = r->fontChoice;
  // A combo with no selection reports a negative index, which must not reach the record.
  if (d.fontChoice >= 0) r->fontChoice = d.fontChoice;
  if (d.units >= 0) r->pageUnits = static_cast<QSInt16>(d.units);
  lstrcpynA(r->pageLayout, d.layout.c_str(), sizeof r->pageLayout);
  // A fit choice keeps the scale it had: the fit types do not use it.
  if (const QSInt32 fit = FitTypeOf(d.defaultZoom)) {
    r->defaultZoomType = fit;
  } else {
    // Type 0 makes the scale count. "125" is stored as (125 << 16) / 100 = 81920.
    r->defaultZoomType = 0;
    r->defaultZoomScale = FromPercent(std::atol(d.defaultZoom.c_str()));
  }
  r->maxThreadZoom = FromPercent(d.maxZoom);
  // The notice appears only if the font choice really changed and the font server is in use.
  if (r->fontChoice != oldChoice && PDFontSysUsesQFMServer()) PlatMessageBoxById(kStrRestart, nullptr, 0);
  return 0;
}
