// The fonts of a document: those loaded so far, and the distinct fonts a
// range of pages uses. The fonts themselves live in page content's font
// table; the model reaches them through its content procedures.
#include "pd_font.h"

#include "model_priv.h"
#include "pd_page.h"
#include "qs_atom.h"
#include "services_priv.h"

namespace {

void CheckArgs(PDDoc doc, PDFontEnumProc proc) {
  PDDocCheckOpen(doc);
  if (!proc) QSRaiseNoReturn(QSErrBadParm);
}

struct LoadedWalk {
  PDFontEnumProc proc;
  void *clientData;
};

// A composite font's descendants are reached through their parent.
bool IsDescendant(PDFont font) { return font->subtype == QSAtom_CIDFontType0 || font->subtype == QSAtom_CIDFontType2; }

QSBool QSCALL ReportLoaded(PDFont font, const char *, void *clientData) {
  auto *w = static_cast<LoadedWalk *>(clientData);
  if (IsDescendant(font)) return 1;
  return w->proc(font, nullptr, w->clientData);
}

QSBool QSCALL ClearMark(PDFont font, const char *, void *) {
  PDContent().fontSetEnumerated(font, 0);
  return 1;
}

struct RangeWalk {
  PDFontEnumProc proc;
  void *clientData;
  bool stopped;
};

// Each font is given to the caller until the caller has taken it once.
QSBool QSCALL ReportUnmarked(PDFont font, const char *text, void *clientData) {
  auto *w = static_cast<RangeWalk *>(clientData);
  if (PDContent().fontGetEnumerated(font)) return 1;
  if (!w->proc(font, text, w->clientData)) {
    w->stopped = true;
    return 0;
  }
  PDContent().fontSetEnumerated(font, 1);
  return 1;
}

}  // namespace

extern "C" void QSCALL PDDocEnumLoadedFonts(PDDoc doc, PDFontEnumProc proc, void *clientData) {
  CheckArgs(doc, proc);
  LoadedWalk w{proc, clientData};
  PDContent().docEnumLoadedFonts(doc, ReportLoaded, &w);
}

extern "C" void QSCALL PDDocEnumPageRangeFonts(PDDoc doc, QSInt32 first, QSInt32 last, PDFontEnumProc proc,
                                               void *clientData, PDProgressMonitor monitor, void *monitorData) {
  CheckArgs(doc, proc);
  QSInt32 count = 0;
  PDDocNormalizePageRange(doc, &first, &last, &count);
  // A monitor hears nothing of a single page: no begin, so no value or end
  // either.
  const bool monitored = count > 1 && monitor;
  if (monitored) {
    PDMonitorBegin(monitor, monitorData);
    PDMonitorSetDuration(monitor, count, monitorData);
  }
  RangeWalk w{proc, clientData, false};
  const QSErrorCode err = QSTry([&] {
    PDContent().docEnumLoadedFonts(doc, ClearMark, nullptr);
    for (QSInt32 n = first; n <= last && !w.stopped; ++n) {
      if (monitored) PDMonitorSetValue(monitor, n - first, monitorData);
      PDPage page = PDDocAcquirePage(doc, n);
      const QSErrorCode pageErr = QSTry([&] { PDContent().pageEnumFonts(page, ReportUnmarked, &w); });
      PDPageRelease(page);
      QSRaiseIfError(pageErr);
    }
  });
  if (monitored) PDMonitorEnd(monitor, monitorData);
  QSRaiseIfError(err);
}
