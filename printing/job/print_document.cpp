// A GDI printing run of a document around the page loop: the document's
// print notifications and the page drawing's settings for printing; the
// checks made before a run.
#include <algorithm>
#include <cstring>

#include "pd_doc.h"
#include "pd_model.h"
#include "pd_page.h"
#include "pd_word_finder.h"
#include "print_job.h"
#include "qs_error.h"
#include "qs_notify.h"

namespace {

// Client data of the wrapped procedures. It borrows both pointers and lives on the stack of
// PrintRunDocument, so it is valid only while the page loop runs.
struct Run {
  PDDoc doc;
  const PrintPageProcs *inner;
};

}  // namespace

QSInt32 PrintRunDocument(const PrintDevice *device, void *docArg, const char *docName, const char *output,
                         const PrintRange *range, QSInt32 binaryOK, const PrintPageProcs *procs) {
  // A failed start returns before any setting is changed or any notification sent, so nothing has
  // to be undone and PrintFinishDoc is not called.
  if (device->startDoc(docName, output, device->data) <= 0) return -1;
  PDDoc doc = static_cast<PDDoc>(docArg);
  const QSInt16 threshold = PDGetTextDisplayThreshold();
  const QSBool largeImages = PDGetDisplayLargeImages();
  PDSetTextDisplayThreshold(0);
  PDSetDisplayLargeImages(1);
  // The two display settings are not held by the document, so the values read above are put back
  // on leaving the function.
  auto restore = QSScopeExit([&] {
    PDSetTextDisplayThreshold(threshold);
    PDSetDisplayLargeImages(largeImages);
  });
  // The range counts pages from 1, the notifications from 0: pages 3 to 5 are announced as 2 to 4.
  const QSInt32 first = range->from - 1, last = range->to - 1;
  QSNotifyPDDocBeforePrint(doc, first, last, nullptr, binaryOK);
  Run run{doc, procs};
  PrintPageProcs wrapped = *procs;
  // Each procedure now receives the Run instead of the caller's data, so each needs a wrapper that
  // passes on inner->data. One merely copied from procs would misread its argument.
  wrapped.data = &run;
  wrapped.dataMissing = [](void *d) -> QSBool {
    auto r = static_cast<Run *>(d);
    return r->inner->dataMissing ? r->inner->dataMissing(r->inner->data) : 0;
  };
  wrapped.pageStatus = [](QSInt32 page, void *d) {
    auto r = static_cast<Run *>(d);
    if (r->inner->pageStatus) r->inner->pageStatus(page, r->inner->data);
  };
  wrapped.beforePage = [](QSInt32 page, void *d) {
    auto r = static_cast<Run *>(d);
    QSNotifyPDDocBeforePrintPage(r->doc, page, nullptr);
    if (r->inner->beforePage) r->inner->beforePage(page, r->inner->data);
  };
  // Unlike the other procedures, draw is called without a null test, so the caller must supply it.
  wrapped.draw = [](QSInt32 page, void *d) {
    auto r = static_cast<Run *>(d);
    r->inner->draw(page, r->inner->data);
  };
  wrapped.reportError = [](QSInt32 error, void *d) {
    auto r = static_cast<Run *>(d);
    if (r->inner->reportError) r->inner->reportError(error, r->inner->data);
  };
  // Mirrors beforePage: the caller's procedure runs inside the document's pair of page
  // notifications.
  wrapped.afterPage = [](QSInt32 page, QSInt32 error, void *d) {
    auto r = static_cast<Run *>(d);
    if (r->inner->afterPage) r->inner->afterPage(page, error, r->inner->data);
    QSNotifyPDDocAfterPrintPage(r->doc, page, nullptr, error);
  };
  wrapped.aborted = [](void *d) -> QSBool {
    auto r = static_cast<Run *>(d);
    return r->inner->aborted ? r->inner->aborted(r->inner->data) : 0;
  };
  const QSInt32 result = PrintPageLoop(device, range, &wrapped);
  QSNotifyPDDocAfterPrint(doc, first, last, 0);
  PrintFinishDoc(device, result);
  return result;
}

QSBool PrintDocHasCompositeFonts(void *docArg, QSInt32 from, QSInt32 to) {
  PDDoc doc = static_cast<PDDoc>(docArg);
  if (!doc) return 0;
  QSInt32 count = 0;
  QSTryIgnore([&] { count = PDDocGetNumPages(doc); });
  // Accepts the ends in either order and clips them to the document: from 7 to 3 with 5 pages
  // checks 3 to 5. A count left at 0 by a failure gives an empty loop.
  const QSInt32 lo = std::max<QSInt32>(1, std::min(from, to)), hi = std::min(count, std::max(from, to));
  for (QSInt32 n = lo; n <= hi; ++n) {
    QSBool found = 0;
    // A page that raises an error leaves found at 0, and the search goes on with the next page.
    QSTryIgnore([&] {
      PDPage page = PDDocAcquirePage(doc, n - 1);
      auto release = QSScopeExit([&] { PDPageRelease(page); });
      found = PDPageHasType0Font(page);
    });
    if (found) return 1;
  }
  return 0;
}

QSBool PrintPrinterRefused(const char *printer, const char *refused1, const char *refused2) {
  if (!printer) return 0;
  for (const char *name : {refused1, refused2})
    if (name && *name && std::strcmp(printer, name) == 0) return 1;
  return 0;
}

QSInt32 PrintCheckChoice(const char *printer, const char *refused1, const char *refused2, QSInt32 printQuality,
                         QSBool passThroughOff, void *doc, QSInt32 from, QSInt32 to) {
  if (PrintPrinterRefused(printer, refused1, refused2)) return 18254;
  // The page scan comes last because it acquires pages one by one; a quality of exactly 1200 skips
  // it.
  if (printQuality > 1200 && passThroughOff && PrintDocHasCompositeFonts(doc, from, to)) return 18264;
  return 0;
}
