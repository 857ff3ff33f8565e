// The view class "QVPageView": a page view in a toolkit view, its mouse,
// cursor and resize handlers, and attaching another document.
#include <new>

#include "doc_priv.h"
#include "pageview_priv.h"
#include "qs_error.h"
#include "qv_history.h"
#include "qv_pageview_input.h"
#include "qv_view.h"

namespace {

constexpr QSInt32 kAttachDocAttribute = 1000;
constexpr QSInt32 kDrawingPriority = 2;

QVPageView PageViewOf(QVView view) { return static_cast<QVPageView>(QVViewGetClientData(view)); }

void *QSCALL Create(QVView view, void *doc) {
  QVPageView pv = QVPageViewNew(view, static_cast<QVDoc>(doc));
  QVViewSetAcceptsDrops(view, 1);
  QVViewSetIncrementalDrawing(view, 1);
  QVViewSetDrawingPriority(view, kDrawingPriority);
  QVPageViewAttachDoc(pv, static_cast<QVDoc>(doc));
  QVPageViewRegisterNotifications(pv);
  return pv;
}

void QSCALL Destroy(QVView view) {
  QVPageView pv = PageViewOf(view);
  QSTryIgnore([&] { QVPageViewAttachDoc(pv, nullptr); });
  QVPageViewDestroy(pv);
}

void QSCALL SetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  if (attribute == kAttachDocAttribute) QVPageViewAttachDoc(PageViewOf(view), (QVDoc)value);
}

void QSCALL DidResize(QVView view, QSInt32, QSInt32) {
  QVPageView pv = PageViewOf(view);
  if (!pv || !pv->doc || !pv->page) return;
  // A resize is no place of its own in the view history.
  QVViewHistorySetResizing(1);
  QSErrorCode code = QSTry([&] { QVPageViewZoomTo(pv, pv->zoomType, pv->zoom); });
  QVViewHistorySetResizing(0);
  QSRaiseIfError(code);
}

QVViewClass gClass = [] {
  QVViewClass c{};
  c.name = "QVPageView";
  c.Create = Create;
  c.Destroy = Destroy;
  c.SetAttribute = SetAttribute;
  c.Draw = QVPageViewDraw;
  c.MouseDown = QVPageViewMouseDown;
  c.AdjustCursor = QVPageViewAdjustCursor;
  c.DidResize = DidResize;
  c.MouseExited = QVPageViewMouseExited;
  return c;
}();

}  // namespace

void QVPageViewRegisterViewClass(void) { QVViewRegisterClass(&gClass); }

void QVPageViewAttachDoc(QVPageView pv, QVDoc doc) {
  if (!pv) return;
  QSErrorCode code = QSTry([&] {
    if (pv->doc) {
      QVPageViewEndAnnotHover(pv);
      QVPageViewReleasePage(pv);
      QVPageViewEndProgressiveDraw(pv, 0);
      qvpv::CancelDeferredPage(pv);
      qvpv::ForgetDeferredReport(pv);
      if (pv->doc->pageView == pv) pv->doc->pageView = nullptr;
    }
    // A fresh record for the document; the view, the platform table and
    // whether a layout is still to be applied stay.
    QVView view = pv->view;
    const QVPageViewPlatProcs *procs = pv->platProcs;
    QSInt16 layoutPending = pv->layoutPending;
    pv->doc = nullptr;
    QVPageView fresh = QVPageViewNew(view, doc);
    *pv = *fresh;
    delete fresh;
    pv->platProcs = procs;
    pv->layoutPending = layoutPending;
    pv->cellWidth = pv->cellHeight = 1;
    if (doc) doc->pageView = pv;
    // The 5-pixel margin around the page.
    QVViewScrollTo(view, -5, -5);
  });
  if (code) QVDocReportError(doc, code, 1);
}
