// Moving a page view through its document: pages at once or deferred on
// slow files, destinations, scrolling to points and rectangles, and
// invalidation.
#include <algorithm>
#include <cstdlib>

#include "app_priv.h"
#include "doc_priv.h"
#include "pageview_priv.h"
#include "pd_annot.h"
#include "pd_doc.h"
#include "pd_page_cache.h"
#include "pd_word_finder.h"
#include "qs_atom.h"
#include "qs_ext.h"
#include "qs_notify.h"
#include "qv_history.h"
#include "qs_error.h"
#include "qs_file.h"
#include "qs_filesys.h"
#include "qs_time.h"
#include "qv_alert.h"
#include "qv_idle.h"
#include "qv_prefs.h"
#include "qv_startup.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_try.h"
#include "qv_view.h"

namespace {

// Moves a view to another page or another spot, with QVPageViewGoTo as the common route for a page
// change. Steps requested through the Defer functions collect in targetPage: on a slow file an
// idle procedure carries out the last one after a pause, otherwise the change happens at once.
// Destinations change the page first, then the zoom, then the scroll position, because device
// coordinates depend on the page and zoom in force. Page changes run between begin and end
// operation calls that stay paired when the body raises. Notification callbacks drop or reload the
// held page as the document changes.
constexpr QSUns32 kDeferTicks = 6;
constexpr QSInt32 kEndBeep = 5;
constexpr QSInt32 kUnknownFitString = 61;

// Saturates instead of wrapping: 40000 becomes 32767, where a bare cast would turn it into a
// negative coordinate.
QSInt16 Clamp16(QSInt32 v) { return (QSInt16)std::clamp(v, (QSInt32)-32768, (QSInt32)32767); }

// A remote or slow file, as its file system tells.
bool IsSlowFile(QVPageView pv) {
  PDDoc doc = qvpv::DocOf(pv);
  bool slow = false;
  // Without a document, or when the file query raises, the answer stays false and the page change
  // is made at once.
  if (doc)
    QVTryOptional([&] {
      if (QSFile file = PDDocGetFile(doc)) slow = (QSFileGetFileFlags(file) & (QSFileFlagRemote | QSFileFlagSlow)) != 0;
    });
  return slow;
}

// Runs the body inside an operation; the error caught is raised again
// once the operation has ended.
template <class Body>
void InOperation(QVPageView pv, Body &&body) {
  QVPageViewBeginOperation(pv);
  // A return inside the body leaves only the lambda, so the end call below still runs and the
  // operations stay paired.
  QSErrorCode code = QSTry(std::forward<Body>(body));
  QVPageViewEndOperation(pv);
  QSRaiseIfError(code);
}

// Reading an article ends at the default zoom.
void LeaveArticle(QVPageView pv) {
  // Callers run this before QVPageViewGoTo, which resets the article index itself but does not
  // bring back the default zoom.
  if (pv->articleThread == -1) return;
  QVPageViewSetArticleIndex(pv, -1);
  QVPageViewZoomTo(pv, (QVZoomType)QVAppGetPreference(qvpDefaultZoomType),
                   (QSFixed)QVAppGetPreference(qvpDefaultZoomScale));
}

bool CellWhollyVisible(QVPageView pv, QSInt32 page) {
  QVLongRect cell, visible;
  QVPageViewGetCellRect(pv, page, &cell);
  QVViewGetBounds(pv->view, &visible);
  // Edges may coincide: a cell exactly as large as the visible bounds counts as wholly visible.
  return cell.left >= visible.left && cell.top >= visible.top && cell.right <= visible.right &&
         cell.bottom <= visible.bottom;
}

// Two pages in two columns when the page one step away is in view whole,
// or the zoom fits the width.
QSInt32 Step(QVPageView pv, QSInt32 from, QSInt32 direction) {
  // The result is a distance, positive in both directions; callers add or subtract it. With two
  // columns at page 4 going forward, page 5 wholly in view gives 2 and so page 6; page 5 partly
  // hidden gives 1.
  if (pv->columns != 2) return 1;
  QSInt32 next = from + direction;
  // This comes before the range check, so the step may pass the end: from page 8 of 10 the target
  // is 10, which QVPageViewGoTo or SetTarget clamps to 9.
  if (pv->zoomType == QVZoomFitWidth) return 2;
  if (next >= 0 && next < qvpv::PageCount(pv) && CellWhollyVisible(pv, next)) return 2;
  return 1;
}

void Beep() { QVSysBeep(kEndBeep); }

void SetTarget(QVPageView pv, QSInt32 target) {
  QSInt32 count = qvpv::PageCount(pv);
  // Both ends are clamped, and an empty document gives target 0. The target must be stored before
  // the request below, which reads it from the view.
  pv->targetPage = count > 0 ? std::clamp(target, (QSInt32)0, count - 1) : 0;
  QVPageViewRequestDeferredPage(pv);
}

// The base of a deferred step: the page last asked for.
QSInt32 TargetBase(QVPageView pv) { return pv->targetPage >= 0 ? pv->targetPage : std::max(pv->pageNum, (QSInt32)0); }

}  // namespace

namespace qvpv {

void CancelDeferredPage(QVPageView pv) {
  // deferIdleOn records that the idle procedure is registered and deferPending that a change is
  // waiting. targetPage is left as it is.
  if (pv->deferIdleOn) QVAppUnregisterIdleProc(QVPageViewDeferredPageIdle, pv);
  pv->deferIdleOn = 0;
  pv->deferPending = 0;
}

}  // namespace qvpv

void QSCALL QVPageViewGoTo(QVPageView pv, QSInt32 n) {
  if (!pv) return;
  QSInt32 count = qvpv::PageCount(pv);
  // Numbers out of range go to the nearest page; an empty document gives 0.
  n = count > 0 ? std::clamp(n, (QSInt32)0, count - 1) : 0;
  // Asking for the page already held does nothing, not even a scroll. A caller that needs a reload
  // must release the page first, as QVPageViewPagesChanged does.
  if (pv->page && pv->pageNum == n) return;
  InOperation(pv, [&] {
    // Offsets are relative to the page's origin; minus the margin leaves the margin visible above
    // and to the left of the page.
    QSInt32 m = QVPageViewGetMargin(pv), x = -m, y = -m;
    QVPageViewSetArticleIndex(pv, -1);
    const QVAppDocProcs *procs = QVAppGetDocProcs();
    // Only an annotation selection is cleared here; a selection of another type, such as text,
    // survives the page change.
    if (procs->getSelectionType && procs->clearSelection && procs->getSelectionType(pv->doc) == QSAtom_Annotation)
      procs->clearSelection(pv->doc);
    PDDoc doc = qvpv::DocOf(pv);
    // The page's data is requested before the page is made current, which gives a slow file notice
    // of what is needed.
    if (doc) PDDocRequestPages(doc, n, 1);
    QVPageViewSetPageNum(pv, n);
    QVViewInvalidate(pv->view);
    ++pv->pendingRedraws;
    // Outside continuous mode the horizontal scroll position carries over: with the origin at 130
    // and the page at 100, x becomes 30 and is added to the page's position again after the zoom.
    if (!pv->continuous) {
      QSInt32 sx = 0, sy = 0;
      QVViewGetOrigin(pv->view, &sx, &sy);
      x = sx - QVPageViewGetPageX(pv);
    }
    // The zoom type is unchanged but is applied again, since a fitting zoom depends on the size of
    // the new page.
    QVPageViewZoomTo(pv, pv->zoomType, pv->zoom);
    // When the visible width is fitted, the view starts at the top of the page bounds, less the
    // margin, instead of at the page's own top edge.
    if (pv->zoomType == QVZoomFitVisibleWidth) {
      QSDevRect bounds;
      QVPageViewGetPageBounds(pv, &bounds);
      y = bounds.top - m;
    }
    // The page position is read again here because the zoom above may have moved it.
    QVPageViewScrollViewTo(pv, QVPageViewGetPageX(pv) + x, QVPageViewGetPageY(pv) + y);
    QVPageViewReportChange(pv, QVPageViewChangedScroll | QVPageViewChangedPage | QVPageViewChangedZoom);
  });
}

void QSCALL QVPageViewScrollTo(QVPageView pv, QSInt16 x, QSInt16 y) {
  if (!pv) return;
  // The coordinates count from the page's origin, so the page's position in the view is added.
  QVPageViewScrollViewTo(pv, QVPageViewGetPageX(pv) + x, QVPageViewGetPageY(pv) + y);
}

// Works on one axis: S to E is what the view shows, a to b the span to reveal, g the margin. The
// result is the new start of the view, whose length L does not change.
QSInt16 QVPageViewSpanRule(QSInt16 S, QSInt16 E, QSInt16 a, QSInt16 b, QSInt16 g, QSBool preferStart) {
  QSInt16 L = (QSInt16)(E - S), R = (QSInt16)(b - a);
  // A span already in view with its margin on both sides causes no movement.
  if (a - g >= S && b + g <= E) return S;
  // A span at least as long as the view cannot fit with margins, so one end is chosen. With L 100,
  // a 150, b 300 and g 10 the view starts at 140 for the start, or at 210 for the end.
  if (R >= L) return (QSInt16)(preferStart ? a - g : b + g - L);
  QSInt16 margin = g;
  // With room to spare the span is centred, and preferStart decides where an odd pixel goes. For L
  // 100, a 200, b 221 and g 10 the margin is 39 or 40, so a view starting at 0 moves to 160 or
  // 161.
  if (L - R > 2 * g) margin = (QSInt16)((L - R + (preferStart ? 0 : 1)) / 2);
  // A span near or before the view's start is placed by its start, any other by its end. When
  // space is tight, only that side is sure of the full margin.
  if (a < S + margin) return (QSInt16)(a - margin);
  return (QSInt16)(b + margin - L);
}

void QSCALL QVPageViewScrollToRect(QVPageView pv, const QSDevRect *rect, QSInt16 preferLeft, QSInt16 preferTop,
                                   QSInt16 margin) {
  if (!pv || !rect) return;
  QSDevRect A;
  QVPageViewGetAperture(pv, &A);
  // Each axis is settled separately, so a rectangle visible horizontally but not vertically causes
  // only a vertical scroll.
  QSInt16 left = QVPageViewSpanRule(A.left, A.right, rect->left, rect->right, margin, preferLeft);
  QSInt16 top = QVPageViewSpanRule(A.top, A.bottom, rect->top, rect->bottom, margin, preferTop);
  QVPageViewScrollViewTo(pv, QVPageViewGetPageX(pv) + left, QVPageViewGetPageY(pv) + top);
}

void QVPageViewScrollByDelta(QVPageView pv, QSInt16 dx, QSInt16 dy) {
  if (!pv) return;
  QSInt32 ox = 0, oy = 0, W = QVPageViewGetWidth(pv), H = QVPageViewGetHeight(pv);
  QVViewGetOrigin(pv->view, &ox, &oy);
  QVLongRect content;
  QVViewGetContentRect(pv->view, &content);
  // The lower bound is applied last and wins when the content is narrower than the view: content 0
  // to 300 in a view 500 wide gives 0, not -200.
  QSInt32 x = std::max(std::min(ox + dx, content.right - W), content.left);
  QSInt32 y = std::max(std::min(oy + dy, content.bottom - H), content.top);
  // At the edge of the content nothing moves, so article reading is not ended and no change is
  // reported.
  if (x == ox && y == oy) return;
  QVPageViewSetArticleIndex(pv, -1);
  QVViewScrollBy(pv->view, x - ox, y - oy);
  QVPageViewReportChange(pv, QVPageViewChangedScroll);
}

// The view passed in is not used: going back and forward acts on the application as a whole.
void QSCALL QVPageViewGoBack(QVPageView) { QVAppGoBack(); }
void QSCALL QVPageViewGoForward(QVPageView) { QVAppGoForward(); }

void QSCALL QVPageViewInvalidateRect(QVPageView pv, const QSDevRect *rect) {
  if (!pv) return;
  // A null rectangle invalidates the whole view; either way one more redraw is counted as pending.
  if (rect) {
    QVLongRect view;
    QVPageViewDeviceRect(pv, rect, &view);
    QVViewInvalidateRect(pv->view, &view);
  } else {
    QVViewInvalidate(pv->view);
  }
  ++pv->pendingRedraws;
}

void QVPageViewInvalidate(QVPageView pv) { QVPageViewInvalidateRect(pv, nullptr); }

void QSCALL QVPageViewDrawNow(QVPageView pv) {
  if (!pv) return;
  QVViewSetIncrementalDrawing(pv->view, 0);
  // Incremental drawing is on afterwards, whatever its state was before the call.
  QVViewSetIncrementalDrawing(pv->view, 1);
}

void QVPageViewUpdateNow(QVPageView pv) {
  if (pv) QVViewUpdateNow(pv->view);
}

/* ---- Pages one by one ---- */

void QVPageViewGoNextPage(QVPageView pv) {
  if (!pv) return;
  // An empty document has a last page of -1, so it beeps here as well.
  if (pv->pageNum >= qvpv::PageCount(pv) - 1) return Beep();
  // The step is worked out before the article is left, because the zoom change there could alter
  // which cells are wholly visible.
  QSInt32 target = pv->pageNum + Step(pv, pv->pageNum, 1);
  InOperation(pv, [&] {
    LeaveArticle(pv);
    QVPageViewGoTo(pv, target);
  });
}

void QVPageViewGoPrevPage(QVPageView pv) {
  if (!pv) return;
  if (pv->pageNum <= 0) return Beep();
  QSInt32 target = pv->pageNum - Step(pv, pv->pageNum, -1);
  InOperation(pv, [&] {
    LeaveArticle(pv);
    QVPageViewGoTo(pv, target);
  });
}

void QVPageViewDeferNextPage(QVPageView pv) {
  if (!pv) return;
  QSInt32 last = qvpv::PageCount(pv) - 1;
  // Requests add up: the end is where the last one already went.
  if (pv->pageNum >= last || TargetBase(pv) >= last) return Beep();
  // With page 3 shown and page 5 already requested, the step counts from 5, so quick repeated
  // requests advance further instead of asking for the same page again.
  QSInt32 base = TargetBase(pv);
  SetTarget(pv, base + Step(pv, base, 1));
}

void QVPageViewDeferPrevPage(QVPageView pv) {
  if (!pv) return;
  if (pv->pageNum <= 0 || TargetBase(pv) <= 0) return Beep();
  // Backward requests accumulate in the same way, counting from the pending target and not from
  // the page shown.
  QSInt32 base = TargetBase(pv);
  SetTarget(pv, base - Step(pv, base, -1));
}

void QVPageViewDeferFirstPage(QVPageView pv) {
  if (!pv) return;
  if (pv->pageNum <= 0) return Beep();
  // First and last are absolute and replace a pending target instead of adding to it.
  SetTarget(pv, 0);
}

void QVPageViewDeferLastPage(QVPageView pv) {
  if (!pv) return;
  QSInt32 last = qvpv::PageCount(pv) - 1;
  if (pv->pageNum >= last) return Beep();
  SetTarget(pv, last);
}

void QVPageViewRequestDeferredPage(QVPageView pv) {
  if (!pv) return;
  if (IsSlowFile(pv)) {
    // The waiting time starts over with each request, so the page changes only once requests have
    // paused.
    pv->deferTicks = QSGetTicks();
    // One idle entry at a time: each request pushes the change further out.
    if (pv->deferIdleOn) QVAppUnregisterIdleProc(QVPageViewDeferredPageIdle, pv);
    QVAppRegisterIdleProc(QVPageViewDeferredPageIdle, pv, kDeferTicks);
    // Set before the immediate repaint below, so that drawing already finds the change pending.
    pv->deferPending = 1;
    pv->deferIdleOn = 1;
    QVViewInvalidate(pv->view);
    QVViewUpdateNow(pv->view);
    return;
  }
  InOperation(pv, [&] {
    LeaveArticle(pv);
    QVPageViewGoTo(pv, pv->targetPage);
  });
}

void QSCALL QVPageViewDeferredPageIdle(void *clientData) {
  auto *pv = static_cast<QVPageView>(clientData);
  // A call that comes too early returns with the procedure still registered, and a later idle call
  // tries again.
  if (!pv || QSGetTicks() - pv->deferTicks < kDeferTicks) return;
  // The background is painted while the change waits: it goes now, so the
  // page is drawn once, for the last request.
  pv->deferPending = 0;
  // Kept in a local so that the same request can be put back if the page's data has not arrived.
  QSInt32 target = pv->targetPage;
  QSErrorCode code = 0;
  if (target != pv->pageNum || !pv->page) {
    // InOperation raises its error again, and this outer try stops it from leaving the idle
    // procedure.
    code = QSTry([&] {
      InOperation(pv, [&] {
        LeaveArticle(pv);
        QVPageViewGoTo(pv, target);
      });
    });
  } else {
    // Back where it was: the page replaces the background.
    QVPageViewInvalidate(pv);
  }
  if (code == QSErrFileNotYet) {
    // The page's data is still to come: the request waits for it.
    pv->targetPage = target;
    // The idle procedure stays registered and deferTicks is unchanged, so the next idle call tries
    // again without a new wait.
    pv->deferPending = 1;
    return;
  }
  // Success and every error other than data still to come end the request here.
  qvpv::CancelDeferredPage(pv);
}

QSInt32 QVPageViewGetTargetPage(QVPageView pv) { return pv ? pv->targetPage : -1; }
QSBool QVPageViewIsDeferring(QVPageView pv) { return pv && pv->deferPending; }

/* ---- Destinations ---- */

void QVPageViewGetRotatedBox(QSInt32 rotate, const QSFixedRect *r, QSFixed *width, QSFixed *height,
                             QSFixedPoint *corner) {
  // The difference is taken in 64 bits and capped, since two distant 32-bit edges can be further
  // apart than a QSFixed holds. Edges given in reverse order still yield a positive size.
  QSFixed w = (QSFixed)std::min<int64_t>(std::llabs((int64_t)r->right - r->left), 0x7FFFFFFF);
  QSFixed h = (QSFixed)std::min<int64_t>(std::llabs((int64_t)r->top - r->bottom), 0x7FFFFFFF);
  QSFixed minX = std::min(r->left, r->right), maxX = std::max(r->left, r->right);
  QSFixed minY = std::min(r->top, r->bottom), maxY = std::max(r->top, r->bottom);
  // Brings negative and large angles into 0 to 359: -90 becomes 270 and 450 becomes 90.
  rotate = ((rotate % 360) + 360) % 360;
  bool turned = rotate == 90 || rotate == 270;
  if (width) *width = turned ? h : w;
  if (height) *height = turned ? w : h;
  if (!corner) return;
  // The corner is the page-space point displayed at the top left. A box from (0, 0) to (612, 792)
  // turned by 90 appears 792 wide and 612 high, with (0, 0) at its top left.
  switch (rotate) {
    case 90: *corner = {minX, minY}; break;
    case 180: *corner = {maxX, minY}; break;
    case 270: *corner = {maxX, maxY}; break;
    default: *corner = {minX, maxY}; break;
  }
}

namespace {

bool Given(QSFixed v) { return v != PDDestUnspecified; }

// The zoom that fits the displayed box in the view, and its displayed
// top-left; false when the box has no size.
bool FitBox(QVPageView pv, const QSFixedRect &box, QSFixed *zoom, QSFixedPoint *corner) {
  if (!Given(box.left) || !Given(box.right) || !Given(box.top) || !Given(box.bottom)) return false;
  QSFixed w = 0, h = 0;
  QVPageViewGetRotatedBox(PDPageGetRotate(pv->page), &box, &w, &h, corner);
  // Stops an empty box before the divisions below. The corner may already be written by then, so
  // callers use it only when the result is true.
  if (w <= 0 || h <= 0) return false;
  // The smaller ratio wins so that both sides fit: a box of 300 by 400 in a view of 600 by 400
  // allows 2 across but 1 down, giving 1.
  QSFixed W = QSIntToFixed(QVPageViewGetWidth(pv)), H = QSIntToFixed(QVPageViewGetHeight(pv));
  *zoom = std::min(QSFixedDivide(W, w), QSFixedDivide(H, h));
  return true;
}

}  // namespace

void QSCALL QVPageViewGoToDest(QVPageView pv, LymObj dest, QSFixed inheritedZoom) {
  if (!pv || !PDViewDestIsValid(dest)) return;
  QSInt32 x0 = 0, y0 = 0;
  // The origin is read before anything moves; it later stands in for coordinates the destination
  // leaves open.
  QVPageViewGetOrigin(pv, &x0, &y0);
  QSInt32 pageNum = -1;
  QSAtom fit = 0;
  QSFixedRect rect;
  QSFixed destZoom = PDDestUnspecified;
  // The destination is decoded before the operation starts, so a broken one is reported with the
  // view still where it was.
  if (QSErrorCode code = QSTry([&] {
        pageNum = PDViewDestGetPageNum(dest, qvpv::DocOf(pv));
        PDViewDestGetAttr(dest, nullptr, &fit, &rect, &destZoom);
      })) {
    QVDocReportError(pv->doc, code, QV_ERR_CONTEXT_NONE);
    return;
  }
  if (pageNum < 0) return;
  QSFixedPoint p0 = {0, 0};
  bool haveP0 = pv->page != nullptr;
  if (haveP0) QVPageViewDevicePointToPage(pv, Clamp16(x0), Clamp16(y0), &p0);
  QVPageViewBeginOperation(pv);
  QSErrorCode code = QSTry([&] {
    QVPageViewGoTo(pv, pageNum);
    // With no page held earlier, the old origin can be converted only now, on the page just
    // reached.
    if (!haveP0) QVPageViewDevicePointToPage(pv, Clamp16(x0), Clamp16(y0), &p0);
    QSInt32 m = QVPageViewGetMargin(pv);
    QSFixedPoint T = {PDDestUnspecified, PDDestUnspecified};
    // fixX and fixY mark axes whose position is set directly in device units, overriding the value
    // computed from T.
    bool fixX = false, fixY = false;
    QSInt32 fx = 0, fy = 0;
    QSFixed zoom = 0;
    QSFixedPoint corner;
    switch (fit) {
      case PDFitXYZ:
        // No zoom, or zoom 0, means the destination sets none: the zoom type stays and the
        // caller's inherited zoom is used.
        if (!Given(destZoom) || destZoom == 0)
          QVPageViewZoomTo(pv, pv->zoomType, inheritedZoom);
        else
          QVPageViewZoomTo(pv, QVZoomNoVary, destZoom);
        T = {rect.left, rect.top};
        break;
      case PDFitFit:
        QVPageViewZoomTo(pv, QVZoomFitPage, pv->zoom);
        fixX = fixY = true;
        fx = fy = -m;
        break;
      case PDFitH:
        QVPageViewZoomTo(pv, QVZoomFitWidth, pv->zoom);
        // The one value fills both coordinates because on a page turned by 90 or 270 the device's
        // vertical axis follows the page's horizontal one. The other axis is fixed, so its value
        // has no effect.
        T = {rect.top, rect.top};
        fixX = true;
        fx = -m;
        break;
      case PDFitV:
        QVPageViewZoomTo(pv, QVZoomFitHeight, pv->zoom);
        T = {rect.left, rect.left};
        fixY = true;
        fy = -m;
        break;
      case PDFitR:
        // If the rectangle has a missing side or no size, the zoom stays and T remains
        // unspecified, so the old position is used below.
        if (FitBox(pv, rect, &zoom, &corner)) {
          QVPageViewZoomTo(pv, QVZoomNoVary, zoom);
          T = corner;
        }
        break;
      case PDFitB: {
        QSFixedRect box;
        PDPageGetBBox(pv->page, &box);
        if (FitBox(pv, box, &zoom, &corner)) {
          QVPageViewZoomTo(pv, QVZoomNoVary, zoom);
          T = corner;
        }
        break;
      }
      case PDFitBH: {
        // The zoom must come first: the box is converted to device units below, and those depend
        // on it.
        QVPageViewZoomTo(pv, QVZoomFitVisibleWidth, pv->zoom);
        T = {rect.top, rect.top};
        QSFixedRect box;
        PDPageGetBBoxWithAnnots(pv->page, &box, QVAppGetPreference(qvpShowHiddenAnnots) ? 1 : 0);
        QSDevRect device;
        QVPageViewRectToDevice(pv, &box, &device);
        fixX = true;
        fx = device.left - m;
        break;
      }
      case PDFitBV: {
        QSFixedRect box;
        PDPageGetBBox(pv->page, &box);
        QSFixed h = 0;
        QVPageViewGetRotatedBox(PDPageGetRotate(pv->page), &box, nullptr, &h, nullptr);
        // A box without height leaves the zoom alone, which also avoids dividing by zero.
        if (h > 0) QVPageViewZoomTo(pv, QVZoomNoVary, QSFixedDivide(QSIntToFixed(QVPageViewGetHeight(pv)), h));
        T = {box.left, box.left};
        QSDevRect device;
        QVPageViewRectToDevice(pv, &box, &device);
        fixY = true;
        fy = device.top - m;
        break;
      }
      default: {
        // The alert is tied to this document while it shows, then the previous alert document is
        // put back. The page has changed, but the old position is kept.
        QVDoc previous = QVAlertSetAlertDoc(pv->doc);
        QVAlertWithAtom(kUnknownFitString, fit);
        QVAlertSetAlertDoc(previous);
        T = p0;
        break;
      }
    }
    // Each coordinate falls back separately, so a destination may give only a top or only a left.
    if (!Given(T.h)) T.h = p0.h;
    if (!Given(T.v)) T.v = p0.v;
    QSInt16 xd = 0, yd = 0;
    QVPageViewPointToDevice(pv, &T, &xd, &yd);
    // The view shows no more than the margin before the page: with a margin of 10, a computed -50
    // becomes -10. Fixed axes are set afterwards and are not limited.
    QSInt32 x = std::max((QSInt32)xd, -m), y = std::max((QSInt32)yd, -m);
    if (fixX) x = fx;
    if (fixY) y = fy;
    QVPageViewScrollViewTo(pv, QVPageViewGetPageX(pv) + x, QVPageViewGetPageY(pv) + y);
  });
  // Errors are reported to the document and not raised, so the operation is ended by hand here
  // instead of through InOperation.
  if (code) QVDocReportError(pv->doc, code, QV_ERR_CONTEXT_NONE);
  QVPageViewEndOperation(pv);
}

PDViewDestination QSCALL QVPageViewToViewDest(QVPageView pv, QSAtom fitType, PDDoc doc) {
  // A null view or one without a page raises an error, so callers get no null result for this
  // case.
  if (!pv || !pv->page) QSRaiseNoReturn(QSErrBadParm);
  QSDevRect aperture;
  QVPageViewGetAperture(pv, &aperture);
  QSFixedRect page;
  QVPageViewDeviceRectToPage(pv, &aperture, &page);
  return PDViewDestCreate(doc, pv->page, fitType, &page, pv->zoom, -1);
}

PDViewDestination QVPageViewMakeViewDest(QVPageView pv, PDDoc doc) {
  QSAtom fit;
  switch (pv ? pv->zoomType : QVZoomNoVary) {
    case QVZoomFitPage: fit = QSAtom_Fit; break;
    case QVZoomFitWidth: fit = QSAtom_FitH; break;
    case QVZoomFitHeight: fit = QSAtom_FitV; break;
    case QVZoomFitVisibleWidth: fit = QSAtom_FitBH; break;
    // Any other zoom is recorded as the rectangle now visible. A null view also ends here and then
    // raises in QVPageViewToViewDest.
    default: fit = QSAtom_FitR; break;
  }
  return QVPageViewToViewDest(pv, fit, doc);
}

/* ---- The text selection ---- */

PDTextSelect QVPageViewGetTextSelection(QVPageView pv) {
  const QVAppDocProcs *procs = QVAppGetDocProcs();
  if (!pv || !procs->getSelectionType || !procs->getSelection) return nullptr;
  // The type is checked before the cast below, since the selection is handed over as an untyped
  // pointer.
  if (procs->getSelectionType(pv->doc) != QSAtom_Text) return nullptr;
  return static_cast<PDTextSelect>(procs->getSelection(pv->doc));
}

void QVPageViewSetTextSelection(QVPageView pv, PDTextSelect selection) {
  const QVAppDocProcs *procs = QVAppGetDocProcs();
  if (pv && selection && procs->setSelection) procs->setSelection(pv->doc, QSAtom_Text, selection, 1);
}

void QVPageViewShowTextSelection(QVPageView pv) {
  if (!pv) return;
  InOperation(pv, [&] {
    PDTextSelect selection = QVPageViewGetTextSelection(pv);
    if (!selection) return;
    QSInt32 page = PDTextSelectGetPage(selection);
    if (page != pv->pageNum || !pv->page) QVPageViewGoTo(pv, page);
    // Device coordinates are relative to the current page, so the selection's page is made current
    // while its box is converted. Errors are held until the previous number is back.
    QSInt32 previous = QVPageViewSetPageNum(pv, page);
    QSErrorCode code = QSTry([&] {
      QSFixedRect box;
      PDTextSelectGetBoundingRect(selection, &box);
      QSDevRect r, a;
      QVPageViewPageToDevRect(pv, &box, &r);
      QVPageViewGetAperture(pv, &a);
      if (r.left >= a.left && r.top >= a.top && r.right <= a.right && r.bottom <= a.bottom) return;
      // Larger than the aperture: 10 pixels before its start; else centred.
      auto start = [](QSInt32 from, QSInt32 to, QSInt32 viewFrom, QSInt32 viewTo) {
        // A selection from 200 to 240 in a view 100 long starts the view at 170, leaving 30 on
        // each side.
        QSInt32 size = to - from, view = viewTo - viewFrom;
        return size >= view ? from - 10 : from - (view - size) / 2;
      };
      QSInt32 x = start(r.left, r.right, a.left, a.right), y = start(r.top, r.bottom, a.top, a.bottom);
      QVPageViewScrollViewTo(pv, QVPageViewGetPageX(pv) + x, QVPageViewGetPageY(pv) + y);
    });
    // A failure to restore is swallowed so that it cannot hide the error raised below.
    QVTryOptional([&] { QVPageViewSetPageNum(pv, previous); });
    QSRaiseIfError(code);
  });
}

/* ---- Changes of the document ---- */

namespace {

bool VisibleRangeMeets(QVPageView pv, QSInt32 first, QSInt32 last) {
  QSInt32 a = QVPageViewGetFirstVisiblePageNum(pv), b = QVPageViewGetLastVisiblePageNum(pv);
  // Both ranges include their ends, so sharing a single page is enough.
  return a <= last && first <= b;
}

}  // namespace

void QSCALL QVPageViewDocWillClose(void *doc, void *clientData) {
  auto *pv = static_cast<QVPageView>(clientData);
  // This notification carries the viewer's document, while the page callbacks below compare with
  // the one from DocOf.
  if (!pv || doc != pv->doc) return;
  // The idle procedure holds the view as its client data and must not fire for a document that is
  // closing.
  qvpv::CancelDeferredPage(pv);
  pv->pageNum = -1;
  QVPageViewRunPageCloseAction(pv);
}

void QSCALL QVPageViewPagesWillBeDeleted(void *doc, QSInt32 first, QSInt32 last, void *clientData) {
  auto *pv = static_cast<QVPageView>(clientData);
  if (!pv || doc != qvpv::DocOf(pv)) return;
  if (VisibleRangeMeets(pv, first, last)) QVPageViewInvalidate(pv);
  // The held page is released before the deletion takes place; a page outside the range is kept.
  if (pv->pageNum >= first && pv->pageNum <= last) QVPageViewReleasePage(pv);
}

void QSCALL QVPageViewPagesChanged(void *doc, QSInt32 kind, QSInt32 first, QSInt32 last, QSErrorCode,
                                   void *clientData) {
  auto *pv = static_cast<QVPageView>(clientData);
  if (!pv || doc != qvpv::DocOf(pv)) return;
  bool currentIn = first <= pv->pageNum && pv->pageNum <= last;
  bool visibleIn = VisibleRangeMeets(pv, first, last);
  // The layout is updated before any page is reloaded, so that scrolling works with the new
  // arrangement.
  if (kind == 0 || kind == 1) QVTryOptional([&] { QVViewUpdateLayout(pv->view); });
  if (!currentIn && !visibleIn) {
    QVPageViewReportChange(pv, QVPageViewChangedPage);
    return;
  }
  if (visibleIn) QVPageViewInvalidate(pv);
  if (!currentIn) return;
  // The page kept may have a new number; a deleted one leaves none.
  QSInt32 number = pv->pageNum;
  QSTryIgnore([&] {
    if (!pv->page) return;
    PDPageCheckValid(pv->page);
    number = PDPageGetNumber(pv->page);
    // The new number goes into both the application's history and the document's own.
    QVViewHistorySetCurrentPageNum(QVAppGetViewHistory(), pv->doc, number);
    QVViewHistorySetCurrentPageNum(pv->doc ? pv->doc->ownHistory : nullptr, pv->doc, number);
  });
  // Raised by hand so that the reload counts as nested; the errors inside are ignored, so the
  // matching decrement is always reached.
  ++pv->opNesting;
  QSTryIgnore([&] {
    // Without this release QVPageViewGoTo would return early when the number is unchanged. If the
    // last of 10 pages was deleted, the old number 9 is clamped to 8.
    QVPageViewReleasePage(pv);
    QVPageViewGoTo(pv, number);
  });
  --pv->opNesting;
  QVPageViewReportChange(pv, 0);
}

void QSCALL QVPageViewPageContentsChanged(void *page, QSInt32 flag, void *clientData) {
  auto *pv = static_cast<QVPageView>(clientData);
  PDDoc doc = qvpv::DocOf(pv);
  if (!pv || !doc || !page) return;
  QSInt32 number = -1;
  bool ours = false;
  QVTryOptional([&] {
    ours = PDPageGetDoc(static_cast<PDPage>(page)) == doc;
    if (ours) number = PDPageGetNumber(static_cast<PDPage>(page));
  });
  if (!ours) return;
  // The cache flush and the word finder note are tried separately, so a failure in one does not
  // prevent the other.
  QVTryOptional([&] { PDPageCacheFlushDoc(doc); });
  QVTryOptional([&] { PDWordFinderNotePageChange(doc, 8, number, number, 0, 0); });
  // A zero flag still refreshes the caches above but asks for no repaint.
  if (flag && QVPageViewIsPageVisible(pv, number)) QVPageViewInvalidate(pv);
}

void QVPageViewRegisterNotifications(QVPageView pv) {
  if (!pv) return;
  QSExtension host = QSExtGetHost();
  // Callbacks are passed as untyped pointers, so the compiler cannot check them: each signature
  // must match its notification by hand.
  QSNotifierRegister(QSNotifQVDocBeforeClose, host, (void *)QVPageViewDocWillClose, pv);
  QSNotifierRegister(QSNotifPDDocBeforeDeletePages, host, (void *)QVPageViewPagesWillBeDeleted, pv);
  QSNotifierRegister(QSNotifPDDocAfterPagesChange, host, (void *)QVPageViewPagesChanged, pv);
  QSNotifierRegister(QSNotifPDPageContentsDidChangeEx, host, (void *)QVPageViewPageContentsChanged, pv);
}

void QVPageViewUnregisterNotifications(QVPageView pv) {
  if (!pv) return;
  QSExtension host = QSExtGetHost();
  // These calls must mirror the registrations in procedure and client data; an entry left behind
  // would still be called with this view.
  QSNotifierUnregister(QSNotifQVDocBeforeClose, host, (void *)QVPageViewDocWillClose, pv);
  QSNotifierUnregister(QSNotifPDDocBeforeDeletePages, host, (void *)QVPageViewPagesWillBeDeleted, pv);
  QSNotifierUnregister(QSNotifPDDocAfterPagesChange, host, (void *)QVPageViewPagesChanged, pv);
  QSNotifierUnregister(QSNotifPDPageContentsDidChangeEx, host, (void *)QVPageViewPageContentsChanged, pv);
}
