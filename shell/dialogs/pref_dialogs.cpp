// The preference dialogs: general, notes and full screen. They edit the
// request record only; the core reads and writes the preferences.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dialogs_priv.h"
#include "pd_fontsys.h"
#include "qv_pref_dialogs.h"
#include "shell_plat_utils.h"

namespace {

constexpr UINT kGeneralDialog = 102;
constexpr int kDownload = 435, kOpenInPlace = 434, kGreek = 220, kGreekThreshold = 221, kAntialias = 226,
              kLargeImages = 218, kSkipDelete = 222, kShowAbout = 223, kUseDIC = 353, kPageCache = 134, kPref1 = 224,
              kFontChoice = 216, kUnits = 241, kDefaultZoom = 217, kLayout = 219, kMaxZoom = 133;
constexpr UINT kStrGreekRange = 16388, kStrZoomRange = 16389, kStrMaxZoomRange = 16415, kStrRestart = 54;
constexpr long kZoomLow = 12, kZoomHigh = 800;
constexpr QSInt32 kFitStrings[3] = {PlatStrFitPage, PlatStrFitWidth, PlatStrFitVisible};
constexpr QSInt32 kFitTypes[3] = {1, 2, 4};

std::string UIText(QSInt32 number) {
  char text[256] = "";
  PlatLoadUIString(text, sizeof text, number);
  return text;
}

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

int Flag(QSInt32 value) { return value ? 1 : 0; }

class CGeneralPrefsDialog : public CViewerDialog {
 public:
  CGeneralPrefsDialog() : CViewerDialog(kGeneralDialog, ShellDialogParentForNoDoc(), nullptr) {}

  int download = 0, openInPlace = 0, greek = 0, antialias = 0, largeImages = 0, skipDelete = 0, showAbout = 0,
      useDIC = 0, pageCache = 0, pref1 = 0;
  long greekThreshold = 0, maxZoom = 100;
  int fontChoice = 0, units = 0;
  std::string defaultZoom, layout;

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

  BOOL OnInitDialog() override {
    for (QSInt32 n : {209, 210, 211}) PlatComboAddUIString(GetDlgItem(kFontChoice), n);
    for (QSInt32 n : {175, 176, 177}) PlatComboAddUIString(GetDlgItem(kUnits), n);
    PlatFillZoomCombo(GetDlgItem(kDefaultZoom));
    for (QSInt32 n : kFitStrings) PlatComboAddUIString(GetDlgItem(kDefaultZoom), n);
    for (QSInt32 n : {192, 193, 194}) PlatComboAddUIString(GetDlgItem(kLayout), n);
    PlatFillZoomCombo(GetDlgItem(kMaxZoom));
    EnableWindow(GetDlgItem(kGreekThreshold), greek == 1);
    return CViewerDialog::OnInitDialog();
  }

  bool OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (LOWORD(wParam) == kGreek && HIWORD(wParam) == BN_CLICKED) {
      UpdateData(true);
      EnableWindow(GetDlgItem(kGreekThreshold), greek == 1);
      return true;
    }
    return CViewerDialog::OnCommand(wParam, lParam);
  }

  void OnOK() override {
    if (!UpdateData(true)) return;
    if ((greek && greekThreshold < 1) || greekThreshold > 99)
      return RefuseRange(kGreekThreshold, kStrGreekRange, 1, 99);
    if (!FitTypeOf(defaultZoom)) {
      const long percent = std::atol(defaultZoom.c_str());
      if (percent < kZoomLow || percent > kZoomHigh)
        return RefuseRange(kDefaultZoom, kStrZoomRange, kZoomLow, kZoomHigh);
    }
    if (maxZoom < kZoomLow || maxZoom > kZoomHigh) return RefuseRange(kMaxZoom, kStrMaxZoomRange, kZoomLow, kZoomHigh);
    EndDialog(IDOK);
  }
};

}  // namespace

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
  d.defaultZoom = Percent(r->defaultZoomScale);
  for (int i = 0; i < 3; i++)
    if (r->defaultZoomType == kFitTypes[i]) d.defaultZoom = UIText(kFitStrings[i]);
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
  const QSInt32 oldChoice = r->fontChoice;
  if (d.fontChoice >= 0) r->fontChoice = d.fontChoice;
  if (d.units >= 0) r->pageUnits = static_cast<QSInt16>(d.units);
  lstrcpynA(r->pageLayout, d.layout.c_str(), sizeof r->pageLayout);
  // A fit choice keeps the scale it had: the fit types do not use it.
  if (const QSInt32 fit = FitTypeOf(d.defaultZoom)) {
    r->defaultZoomType = fit;
  } else {
    r->defaultZoomType = 0;
    r->defaultZoomScale = FromPercent(std::atol(d.defaultZoom.c_str()));
  }
  r->maxThreadZoom = FromPercent(d.maxZoom);
  if (r->fontChoice != oldChoice && PDFontSysUsesQFMServer()) PlatMessageBoxById(kStrRestart, nullptr, 0);
  return 0;
}
