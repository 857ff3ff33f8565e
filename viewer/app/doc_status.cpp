// The status line of a document: the size of the page shown in the units
// the user chose, with the icon of the page layout, or a status given by
// someone else (the article tool); shown by the page view when it changes.
#include <cstdio>
#include <cstring>

#include "app_priv.h"
#include "doc_priv.h"
#include "pd_page.h"
#include "qs_error.h"
#include "qs_fixed.h"
#include "qs_text.h"
#include "qv_doc.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_prefs.h"
#include "qv_string_ids.h"
#include "qv_sys.h"

namespace {

constexpr QSInt32 kUnitNameBase = QV_STR_UNIT_ABBREVIATIONS;
constexpr QSInt32 kStatusSize = 50;

QSInt32 Decimals(QSInt32 unit) {
  switch (unit) {
    case QVUnitPoints:
    case QVUnitMillimetres: return 0;
    case QVUnitInches: return 2;
    default: return 3;
  }
}

// A length in points in the unit; an unknown unit keeps points (it has no
// factor to divide by).
void FormatLength(QSFixed points, QSInt32 unit, char *buffer, QSInt32 size) {
  const bool known = unit == QVUnitPoints || unit == QVUnitInches || unit == QVUnitMillimetres;
  const QSFixed value = known ? QVSysConvertUnits(points, QVUnitPoints, unit) : points;
  // Every decimal is written ("8.50"), with the platform's separator.
  char half[8] = "";
  QVSysFormatFixed(QSIntToFixed(1) / 2, half, sizeof half, 1);
  const char separator = half[0] && half[1] ? half[1] : '.';
  std::snprintf(buffer, (size_t)size, "%.*f", (int)Decimals(unit), value / 65536.0);
  if (char *point = std::strchr(buffer, '.')) *point = separator;
}

// The standard icon of the page view's layout.
QSInt32 LayoutIcon(QVDoc d) {
  const bool large = QVSysUseLargeImages();
  QSInt32 mode = 1;
  if (d && d->pageView) mode = QVPageViewGetLayoutMode(d->pageView);
  switch (mode) {
    case 1: return large ? 56 : 46;
    case 2: return large ? 38 : 45;
    case 3:
    case 4: return large ? 57 : 47;
    default: return large ? 30 : 42;
  }
}

void Show(QVDoc d, const char *text, QSInt32 value1, QSInt32 value2, void *icon) {
  d->statusValue1 = value1;
  d->statusValue2 = value2;
  d->statusIcon = icon;
  d->hasStatusText = text != nullptr;
  d->statusText = text ? text : "";
  if (d->pageView) QVPageViewSetStatus(d->pageView, text, value1, value2, icon);
}

bool SameAsCache(QVDoc d, const char *text, QSInt32 value1, QSInt32 value2, void *icon) {
  if (d->statusValue1 != value1 || d->statusValue2 != value2 || d->statusIcon != icon) return false;
  if (!text) return !d->hasStatusText;
  return d->hasStatusText && d->statusText == text;
}

void UpdateStatusProc(QVDoc d, QSInt32 filter) { QVDocUpdateStatus(d, filter); }

}  // namespace

void QVDocComputeStatus(QVDoc d, char *buffer, QSInt32 size, void **icon) {
  const QSInt32 unit = (QSInt32)QVAppGetPreference(qvpPageUnits);
  QSFixed width = QSIntToFixed(612), height = QSIntToFixed(792);
  if (d && d->pageView && QVPageViewHasPage(d->pageView)) {
    QSFixed w = width, h = height;
    if (!QSTry([&] { PDPageGetSize(QVPageViewGetPage(d->pageView), &w, &h); })) {
      width = w;
      height = h;
    }
  }
  char ws[10] = "", hs[10] = "", unitName[64] = "";
  FormatLength(width, unit, ws, sizeof ws);
  FormatLength(height, unit, hs, sizeof hs);
  QVSysLoadString(kUnitNameBase + unit, unitName, sizeof unitName);
  if (buffer && size > 0) {
    char text[128];
    std::snprintf(text, sizeof text, "%s x %s %s", ws, hs, unitName);
    QSStrLCopy(buffer, text, size);
  }
  if (icon) *icon = QVSysCallGetStandardIcon(LayoutIcon(d));
}

void QVDocUpdateStatus(QVDoc d, QSInt32 filter) {
  if (!d || (filter != 0 && d->statusValue2 != filter)) return;
  char text[kStatusSize] = "";
  void *icon = nullptr;
  QVDocComputeStatus(d, text, sizeof text, &icon);
  if (SameAsCache(d, text, 0, 0, icon)) return;
  Show(d, text, 0, 0, icon);
}

void QVDocSetStatusText(QVDoc d, const char *text, QSInt32 value1, QSInt32 value2, void *icon) {
  if (!d || SameAsCache(d, text, value1, value2, icon)) return;
  Show(d, text, value1, value2, icon);
}

void QVDocInstallStatusProc(void) {
  QVAppDocProcs procs = *QVAppGetDocProcs();
  if (!procs.updateStatus) procs.updateStatus = UpdateStatusProc;
  if (!procs.readWindowState) procs.readWindowState = QVDocReadWindowState;
  if (!procs.applyWindowState) procs.applyWindowState = QVDocApplyWindowState;
  QVAppSetDocProcs(&procs);
}
