// The page view record: its current page, the matrices between page and
// device space, and the conversions between the four spaces.
#include <new>

#include "doc_priv.h"
#include "pageview_priv.h"
#include "pd_doc.h"
#include "pd_misc.h"
#include "qs_error.h"
#include "qv_prefs.h"
#include "qv_view.h"

namespace {

constexpr QSDevRect kNoDrawRect = {-32768, -32768, 32767, 32767};

QSInt16 Clamp16(QSInt32 v) { return (QSInt16)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Runs the body; a raised error goes through the page view's error rule.
template <class Body>
void Guarded(QVPageView pv, Body &&body) {
  if (QSErrorCode code = QSTry(std::forward<Body>(body))) qvpv::ReportPageError(pv, code);
}

}  // namespace

namespace qvpv {

PDDoc DocOf(QVPageView pv) { return pv && pv->doc ? pv->doc->pdDoc : nullptr; }

QSInt32 PageCount(QVPageView pv) {
  PDDoc doc = DocOf(pv);
  QSInt32 count = 0;
  if (doc) QSTryIgnore([&] { count = PDDocGetNumPages(doc); });
  return count > 0 ? count : 0;
}

void ReportPageError(QVPageView pv, QSErrorCode code) {
  // Data still to come is the caller's to wait for, not the user's to see.
  if (code == QSErrFileNeverComes || code == QSErrFileNotYet) QSRaiseNoReturn(code);
  if (QSErrorSeverityOf(code) != QSErrSilent) QVDocReportError(pv->doc, code, 3);
}

void RebuildMatrices(QVPageView pv) {
  if (!pv->page) return;
  Guarded(pv, [&] {
    QSFixedMatrix flipped;
    PDPageGetFlippedMatrix(pv->page, &flipped);
    QSFixedMatrix scale = {pv->zoom, 0, 0, pv->zoom, 0, 0};
    QSFixedMatrix toDevice;
    QSFixedMatrixConcat(&toDevice, &scale, &flipped);
    pv->pageToDevice = toDevice;
    QSFixedMatrixInvert(&pv->deviceToPage, &toDevice);
  });
}

}  // namespace qvpv

QVPageView QVPageViewNew(QVView view, QVDoc doc) {
  auto *pv = new (std::nothrow) QVPageViewRec{};
  if (!pv) QSRaiseNoReturn(QSErrNoMemory);
  pv->view = view;
  pv->doc = doc;
  pv->platProcs = QVPageViewGetPlatProcs();
  pv->layoutPending = 1;
  pv->drawRect = kNoDrawRect;
  pv->pageNum = -1;
  pv->targetPage = -1;
  pv->lastShownPage = pv->lastOpenedPage = -1;
  pv->loadingPage = -1;
  pv->color = QVBlack;
  pv->columns = 1;
  pv->layoutMode = QVLayoutSinglePage;
  pv->zoomType = (QSInt32)QVAppGetPreference(qvpDefaultZoomType);
  pv->zoom = (QSFixed)QVAppGetPreference(qvpDefaultZoomScale);
  pv->tallBottom = QVAppGetPreference(qvpFullScrolling) ? 1 : 0;
  QSFixedMatrixSetIdentity(&pv->pageToDevice);
  QSFixedMatrixSetIdentity(&pv->deviceToPage);
  if (doc) doc->pageView = pv;
  return pv;
}

void QVPageViewDestroy(QVPageView pv) {
  if (!pv) return;
  QVPageViewEndProgressiveDraw(pv, 1);
  QVPageViewReleasePage(pv);
  qvpv::ForgetDeferredReport(pv);
  if (pv->doc && pv->doc->pageView == pv) pv->doc->pageView = nullptr;
  delete pv;
}

QVDoc QSCALL QVPageViewGetQVDoc(QVPageView pv) { return pv ? pv->doc : nullptr; }
QVView QVPageViewGetView(QVPageView pv) { return pv ? pv->view : nullptr; }
PDPage QSCALL QVPageViewGetPage(QVPageView pv) { return pv ? pv->page : nullptr; }
QSFixed QSCALL QVPageViewGetZoom(QVPageView pv) { return pv ? pv->zoom : 0; }
QVZoomType QSCALL QVPageViewGetZoomType(QVPageView pv) { return pv ? pv->zoomType : QVZoomNoVary; }
QSInt32 QSCALL QVPageViewGetPageNum(QVPageView pv) { return pv && pv->page ? pv->pageNum : -1; }
QSInt16 QVPageViewGetChangeFlags(QVPageView pv) { return pv ? pv->changeFlags : 0; }

QSInt32 QSCALL QVPageViewSetPageNum(QVPageView pv, QSInt32 n) {
  if (!pv) return -1;
  QSInt32 previous = pv->pageNum;
  if (n == -1 || (n == pv->pageNum && pv->page)) return previous;
  PDPage page = nullptr;
  QSFixed width = 0, height = 0;
  Guarded(pv, [&] {
    page = PDDocAcquirePage(qvpv::DocOf(pv), n);
    PDPageGetSize(page, &width, &height);
    bool grew = false;
    if (width > pv->maxPageWidth) pv->maxPageWidth = width, grew = true;
    if (height > pv->maxPageHeight) pv->maxPageHeight = height, grew = true;
    // A larger page changes the cells: the fit types count it.
    if (grew && pv->continuous && pv->page) {
      QVPageViewZoomTo(pv, pv->zoomType, pv->zoom);
      QVViewInvalidate(pv->view);
    }
  });
  QVPageViewReleasePage(pv);
  pv->page = page;
  pv->pageNum = n;
  pv->targetPage = n;
  pv->pageWidth = width;
  pv->pageHeight = height;
  qvpv::RebuildMatrices(pv);
  return previous;
}

void QVPageViewReleasePage(QVPageView pv) {
  if (!pv || !pv->page) return;
  PDPage page = pv->page;
  pv->page = nullptr;
  QSTryIgnore([&] { PDPageRelease(page); });
}

void QSCALL QVPageViewBeginOperation(QVPageView pv) {
  if (!pv) return;
  QVViewSuspendBlitScroll(pv->view);
  ++pv->opNesting;
}

void QSCALL QVPageViewEndOperation(QVPageView pv) {
  if (!pv) return;
  QVViewResumeBlitScroll(pv->view);
  if (pv->opNesting > 0) --pv->opNesting;
}

void QSCALL QVPageViewGetPageToDeviceMatrix(QVPageView pv, QSFixedMatrix *matrix) {
  if (pv && matrix) *matrix = pv->pageToDevice;
}

void QSCALL QVPageViewGetDeviceToPageMatrix(QVPageView pv, QSFixedMatrix *matrix) {
  if (pv && matrix) *matrix = pv->deviceToPage;
}

void QSCALL QVPageViewPointToDevice(QVPageView pv, const QSFixedPoint *point, QSInt16 *x, QSInt16 *y) {
  if (!pv || !point) return;
  QSFixedPoint out;
  QSFixedMatrixTransform(&out, &pv->pageToDevice, point);
  if (x) *x = Clamp16(qvpv::Round(out.h));
  if (y) *y = Clamp16(qvpv::Round(out.v));
}

void QSCALL QVPageViewDevicePointToPage(QVPageView pv, QSInt16 x, QSInt16 y, QSFixedPoint *point) {
  if (!pv || !point) return;
  QSFixedPoint in = {QSIntToFixed(x), QSIntToFixed(y)};
  QSFixedMatrixTransform(point, &pv->deviceToPage, &in);
}

void QSCALL QVPageViewRectToDevice(QVPageView pv, const QSFixedRect *rect, QSDevRect *out) {
  if (!pv || !rect || !out) return;
  QSFixedRect box;
  QSFixedMatrixTransformRect(&box, &pv->pageToDevice, rect);
  // Device y grows downward: the bounded box's top is the device bottom.
  QSInt32 a = qvpv::Round(box.top), b = qvpv::Round(box.bottom);
  out->left = Clamp16(qvpv::Round(box.left));
  out->right = Clamp16(qvpv::Round(box.right));
  out->top = Clamp16(a < b ? a : b);
  out->bottom = Clamp16(a < b ? b : a);
}

void QSCALL QVPageViewDeviceRectToPage(QVPageView pv, const QSDevRect *rect, QSFixedRect *out) {
  if (!pv || !rect || !out) return;
  QSFixedRect device = {QSIntToFixed(rect->left), QSIntToFixed(rect->bottom), QSIntToFixed(rect->right),
                        QSIntToFixed(rect->top)};
  QSFixedMatrixTransformRect(out, &pv->deviceToPage, &device);
}

QSInt32 QVPageViewGetWidth(QVPageView pv) {
  QSInt32 w = 0;
  if (pv) QVViewGetSize(pv->view, &w, nullptr);
  return w;
}

QSInt32 QVPageViewGetHeight(QVPageView pv) {
  QSInt32 h = 0;
  if (pv) QVViewGetSize(pv->view, nullptr, &h);
  return h;
}

void QVPageViewGetOrigin(QVPageView pv, QSInt32 *x, QSInt32 *y) {
  QSInt32 sx = 0, sy = 0;
  if (pv) QVViewGetOrigin(pv->view, &sx, &sy);
  if (x) *x = sx - QVPageViewGetPageX(pv);
  if (y) *y = sy - QVPageViewGetPageY(pv);
}

void QSCALL QVPageViewGetAperture(QVPageView pv, QSDevRect *aperture) {
  if (!aperture) return;
  QSInt32 x = 0, y = 0;
  QVPageViewGetOrigin(pv, &x, &y);
  *aperture = {Clamp16(x), Clamp16(y), Clamp16(x + QVPageViewGetWidth(pv)), Clamp16(y + QVPageViewGetHeight(pv))};
}

void QVPageViewDeviceRect(QVPageView pv, const QSDevRect *rect, QVLongRect *out) {
  if (!rect || !out) return;
  QSInt32 px = QVPageViewGetPageX(pv), py = QVPageViewGetPageY(pv);
  *out = {rect->left + px, rect->top + py, rect->right + px, rect->bottom + py};
}

void QVPageViewViewRectToDevice(QVPageView pv, const QVLongRect *rect, QSDevRect *out) {
  if (!rect || !out) return;
  QSInt32 px = QVPageViewGetPageX(pv), py = QVPageViewGetPageY(pv);
  *out = {Clamp16(rect->left - px), Clamp16(rect->top - py), Clamp16(rect->right - px), Clamp16(rect->bottom - py)};
}
