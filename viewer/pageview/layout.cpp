// Page layout and zoom: the zoom of each zoom type, pages alone or in a
// grid of cells, the content bounds, page origins, and the single-page
// scroll-bar model.
#include <algorithm>
#include <cstdlib>

#include "app_priv.h"
#include "doc_priv.h"
#include "pageview_priv.h"
#include "pd_annot.h"
#include "pd_catalog.h"
#include "qs_error.h"
#include "qv_prefs.h"
#include "qv_try.h"
#include "qv_view.h"

namespace {

constexpr QSInt32 kMargin = 5;
constexpr QSFixed kVisibleWidthSlack = 0x240000;  // 36 points
// Fits the QSInt16 results of the scroll model and, shifted left by 16, still fits a 32-bit fixed
// number, so it can serve in both forms.
constexpr QSInt32 kScrollRange = 32000;
constexpr QSInt32 kStep = 16;

QSInt32 Width(QVPageView pv) { return QVPageViewGetWidth(pv); }
QSInt32 Height(QVPageView pv) { return QVPageViewGetHeight(pv); }
QSInt32 Scaled(QSFixed size, QSFixed zoom) { return qvpv::Round(QSFixedMultiply(size, zoom)); }

QSFixed Clamp(QSFixed zoom) { return std::clamp(zoom, QVMinZoom, QVMaxZoom); }

// The content width for fit-visible-width, or none when the page's box
// cannot be had.
QSFixed FitVisibleWidth(QSFixed availW, QSFixed w, PDPage page) {
  // The plain width fit stands unless the blank space at the sides reaches the slack below.
  QSFixed zoom = QSFixedDivide(availW, w);
  QSErrorCode code = QSTry([&] {
    QSFixedRect box;
    PDPageGetBBoxWithAnnots(page, &box, QVAppGetPreference(qvpShowHiddenAnnots) ? 1 : 0);
    QSInt32 rotate = PDPageGetRotate(page);
    // The box comes in unrotated page space, so on a page turned by 90 or 270 its vertical extent
    // is what runs across the screen.
    bool turned = rotate == 90 || rotate == 270;
    QSFixed c = std::abs(turned ? box.top - box.bottom : box.right - box.left);
    if (w - c >= kVisibleWidthSlack) {
      // Down to a whole multiple of 5 %.
      int64_t percent = ((int64_t)QSFixedDivide(availW, c) * 100) >> 16;
      // With 560 available and content 600 wide, percent is 93, 93 / 5 gives 18, and 18 * 0x50000
      // / 100 is 58982, which is 90 % in fixed point. Rounding down keeps the content inside the
      // view.
      zoom = (QSFixed)((percent / 5) * 0x50000 / 100);
    }
    zoom = std::min(zoom, (QSFixed)QVAppGetPreference(qvpDefaultMaxThreadZoom));
  });
  // After an error zoom may already hold a partial result, so the plain width fit is worked out
  // afresh.
  return code ? QSFixedDivide(availW, w) : zoom;
}

// The x of the current page inside its cell (continuous layout).
QSInt32 XInCell(QVPageView pv, QSInt32 slot) {
  QSInt32 zw = Scaled(pv->pageWidth, pv->zoom), m = QVPageViewGetMargin(pv);
  // An even slot is the left one of a row and is pushed against the right edge of its cell; an odd
  // one starts at the margin. With cells of 300, a margin of 5 and a page 200 wide, the left page
  // spans 95 to 295 and the right one starts at 305, so facing pages meet in the middle.
  if (pv->columns == 2) return slot % 2 == 0 ? pv->cellWidth - m - zw : m;
  return (pv->cellWidth - zw) / 2;
}

// A slot is a position in the grid, counted row by row; firstColumn slots stay empty before page
// 0. A page number of -1, no current page, is treated as page 0.
QSInt32 CurrentSlot(QVPageView pv) { return pv->firstColumn + std::max(pv->pageNum, (QSInt32)0); }

}  // namespace

QSInt32 QVPageViewGetMargin(QVPageView pv) {
  if (!pv) return kMargin;
  if (QVDocIsEmbedded(pv->doc)) return 0;
  // Only the single-page layout loses its margin with hidden window UI; the continuous one keeps
  // it between the cells.
  if (!pv->continuous && QVDocHidesWindowUI(pv->doc)) return 0;
  return kMargin;
}

namespace {

// Two columns put the first page alone while a layout of mode 4 is
// applied.
QSInt32 gFirstPageAlone = 0;

// Full screen, a view of fixed bounds and a single page show one page at
// a time whatever layout is asked.
bool SinglePageOnly(QVPageView pv) {
  if (pv->fixedBounds || qvpv::PageCount(pv) < 2) return true;
  if (!QVDocIsExternal(pv->doc)) return QVAppIsFullScreenNow() != 0;
  // Stays 0, so the asked layout is kept, when the document's setting cannot be read.
  QSBool fullScreen = 0;
  QVTryOptional([&] { fullScreen = PDDocGetFullScreen(qvpv::DocOf(pv)); });
  return fullScreen != 0;
}

}  // namespace

// columns is 0 for the single-page layout, else 1 or 2; other values are ignored. The grid fields
// are set first, and then the page is shown again through QVPageViewGoTo and QVPageViewZoomTo,
// which work from those fields.
void QVPageViewApplyLayout(QVPageView pv, QSInt32 columns) {
  if (!pv || columns < 0 || columns > 2) return;
  // The page and the page point at the aperture's corner come back after
  // the change.
  const QSInt32 pageNum = pv->pageNum;
  QSInt32 x0 = 0, y0 = 0;
  // This has to run before the fields change, while deviceToPage still describes the old layout.
  QVPageViewGetOrigin(pv, &x0, &y0);
  const QSFixedPoint corner = {QSIntToFixed(x0), QSIntToFixed(y0)};
  QSFixedPoint point;
  QSFixedMatrixTransform(&point, &pv->deviceToPage, &corner);

  if (SinglePageOnly(pv)) columns = 0;
  const QSInt16 continuous = columns ? 1 : 0;
  // The single-page layout stores 1 and not 0, because the slot arithmetic divides by pv->columns.
  const QSInt32 count = columns ? columns : 1;
  // A document of two pages keeps them side by side even when the first page is asked to stand
  // alone.
  const QSInt32 first = columns == 2 && qvpv::PageCount(pv) > 2 ? gFirstPageAlone : 0;
  // Moving the first page alone or back changes the grid as much as the
  // column count does.
  const bool changed =
      continuous != pv->continuous || (continuous && (count != pv->columns || first != pv->firstColumn));
  pv->firstColumn = first;
  pv->continuous = continuous;
  pv->columns = count;
  // The next layout sizes the cells again.
  if (changed && !pv->layoutPending) pv->cellWidth = pv->cellHeight = 1;
  // The status line shows the layout.
  qvpv::UpdateDocStatus(pv);
  // The single-page layout runs the vertical bar itself.
  QVViewSetVScrollBar(pv->view, pv->continuous ? pv->status.vScrollBar : nullptr);
  QVPageViewUpdateVScrollBar(pv);
  // With a layout pending or no current page, only the fields and the scroll bar are updated.
  if (!changed || pv->layoutPending || pageNum == -1) return;

  QVPageViewReleasePage(pv);
  QVPageViewBeginOperation(pv);
  QSErrorCode code = QSTry([&] {
    QVPageViewGoTo(pv, pageNum);
    // Fit-visible-width depends on the content of one page, while all pages of the grid share one
    // zoom, so the plain width fit takes its place.
    if (pv->continuous && pv->zoomType == QVZoomFitVisibleWidth) pv->zoomType = QVZoomFitWidth;
    // Must come before the point is transformed: it rebuilds pageToDevice and sizes the cells that
    // QVPageViewGetPageX and QVPageViewGetPageY use.
    QVPageViewZoomTo(pv, pv->zoomType, pv->zoom);
    QSFixedPoint moved;
    QSFixedMatrixTransform(&moved, &pv->pageToDevice, &point);
    QVPageViewScrollViewTo(pv, QVPageViewGetPageX(pv) + qvpv::Round(moved.h),
                           QVPageViewGetPageY(pv) + qvpv::Round(moved.v));
  });
  QVPageViewEndOperation(pv);
  // Raised only here, so that the operation begun above is ended on failure too.
  QSRaiseIfError(code);
}

void QVPageViewSetLayoutMode(QVPageView pv, QSInt32 mode) {
  if (!pv) return;
  if (!pv->layoutPending && mode == QVPageViewGetLayoutMode(pv)) return;
  switch (mode) {
    case QVLayoutSinglePage: QVPageViewApplyLayout(pv, 0); break;
    case QVLayoutOneColumn: QVPageViewApplyLayout(pv, 1); break;
    case QVLayoutTwoColumns: QVPageViewApplyLayout(pv, 2); break;
    case QVLayoutTwoColumnsFirstAlone: {
      const QSInt32 saved = gFirstPageAlone;
      // The flag is set just for this call. QVPageViewApplyLayout copies it to pv->firstColumn,
      // which is what the view goes by afterwards.
      gFirstPageAlone = 1;
      auto restore = QSScopeExit([&] { gFirstPageAlone = saved; });
      QVPageViewApplyLayout(pv, 2);
      break;
    }
    default: break;
  }
}

QSInt32 QVPageViewGetLayoutMode(QVPageView pv) {
  if (!pv || !pv->continuous) return QVLayoutSinglePage;
  if (pv->columns == 1) return QVLayoutOneColumn;
  // A two-page document set to the first-alone mode has firstColumn 0 and so reads back as plain
  // two columns.
  if (pv->columns == 2) return pv->firstColumn ? QVLayoutTwoColumnsFirstAlone : QVLayoutTwoColumns;
  return 0;
}

QSFixed QVPageViewComputeZoom(QVPageView pv, PDPage page, QVZoomType type, QSFixed scale) {
  if (!pv) return Clamp(scale);
  QSInt32 m = QVPageViewGetMargin(pv), W = Width(pv), H = Height(pv);
  QSFixed w = pv->pageWidth, h = pv->pageHeight;
  // The size of the given page replaces the view's own page size, which remains in use when no
  // page is given.
  if (page) QVTryOptional([&] { PDPageGetSize(page, &w, &h); });
  QSFixed availW = QSIntToFixed(W - 2 * m), availH = QSIntToFixed(H - 2 * m);
  if (pv->continuous && (type == QVZoomFitPage || type == QVZoomFitWidth)) {
    // The grid is fitted by its widest page in every column, so the zoom does not change from page
    // to page. Two columns in a view 1000 wide with margin 5 leave 980; with a widest page of 612
    // the zoom is 980 / 1224, about 0.8.
    availW = QSIntToFixed(W - 2 * m * pv->columns);
    // The product is taken in 64 bits and capped, as two very wide pages would overflow a fixed
    // number.
    w = (QSFixed)std::min<int64_t>((int64_t)pv->maxPageWidth * pv->columns, 0x7FFFFFFF);
  }
  if (pv->continuous && (type == QVZoomFitPage || type == QVZoomFitHeight)) h = pv->maxPageHeight;
  QSFixed zoom;
  switch (type) {
    case QVZoomNoVary: zoom = scale; break;
    case QVZoomFitPage: zoom = std::min(QSFixedDivide(availW, w), QSFixedDivide(availH, h)); break;
    case QVZoomFitWidth: zoom = QSFixedDivide(availW, w); break;
    case QVZoomFitHeight: zoom = QSFixedDivide(availH, h); break;
    case QVZoomFitVisibleWidth: zoom = FitVisibleWidth(availW, w, page); break;
    default: zoom = QSFixedOne; break;
  }
  return Clamp(zoom);
}

QSInt32 QVPageViewGetPageX(QVPageView pv) {
  if (!pv || !pv->continuous) return 0;
  QSInt32 slot = CurrentSlot(pv);
  return XInCell(pv, slot) + (slot % pv->columns) * pv->cellWidth;
}

QSInt32 QVPageViewGetPageY(QVPageView pv) {
  if (!pv || !pv->continuous) return 0;
  QSInt32 zh = Scaled(pv->pageHeight, pv->zoom);
  // The row's top plus half the height left over, which centres a page shorter than the tallest
  // one.
  return pv->cellHeight * (CurrentSlot(pv) / pv->columns) + (pv->cellHeight - zh) / 2;
}

void QVPageViewGetCellRect(QVPageView pv, QSInt32 pageNum, QVLongRect *cell) {
  if (!pv || !cell) return;
  // With two columns and firstColumn 1, page 2 has slot 3: second column, second row. The page
  // number is not checked against the page count.
  QSInt32 slot = pageNum + pv->firstColumn;
  QSInt32 left = (slot % pv->columns) * pv->cellWidth, top = (slot / pv->columns) * pv->cellHeight;
  *cell = {left, top, left + pv->cellWidth, top + pv->cellHeight};
}

QSInt32 QVPageViewPageAtPoint(QVPageView pv, QSInt32 x, QSInt32 y) {
  if (!pv) return 0;
  QSInt32 count = qvpv::PageCount(pv);
  QSInt32 page = pv->pageNum;
  if (pv->continuous && pv->cellWidth > 0 && pv->cellHeight > 0)
    page = std::min(x / pv->cellWidth, pv->columns - 1) + pv->columns * (y / pv->cellHeight) - pv->firstColumn;
  // The clamp also settles points on empty slots: the blank cell before a first page standing
  // alone yields -1 and becomes page 0, and a blank cell after the last page becomes the last
  // page.
  return count == 0 ? 0 : std::clamp(page, (QSInt32)0, count - 1);
}

void QVPageViewGetPageBounds(QVPageView pv, QSDevRect *bounds) {
  if (!pv || !bounds) return;
  QSInt32 zw = Scaled(pv->pageWidth, pv->zoom), zh = Scaled(pv->pageHeight, pv->zoom);
  *bounds = {0, 0, (QSInt16)std::min(zw, (QSInt32)32767), (QSInt16)std::min(zh, (QSInt32)32767)};
  if (pv->zoomType != QVZoomFitVisibleWidth || !pv->page) return;
  QVTryOptional([&] {
    QSFixedRect box;
    PDPageGetBBoxWithAnnots(pv->page, &box, QVAppGetPreference(qvpShowHiddenAnnots) ? 1 : 0);
    QSInt32 rotate = PDPageGetRotate(pv->page);
    bool turned = rotate == 90 || rotate == 270;
    QSFixed c = std::abs(turned ? box.top - box.bottom : box.right - box.left);
    // The same threshold as in FitVisibleWidth, so the sides are trimmed only where the zoom was
    // chosen by the content.
    if (pv->pageWidth - c < kVisibleWidthSlack) return;
    // Device space already has the page turned: its horizontal extent is
    // the visible width.
    QSDevRect device;
    QVPageViewRectToDevice(pv, &box, &device);
    bounds->left = device.left;
    bounds->right = device.right;
    // The blank top of the first page and the blank bottom of the last one stay reachable.
    if (pv->pageNum != 0) bounds->top = device.top;
    if (pv->pageNum != qvpv::PageCount(pv) - 1) bounds->bottom = device.bottom;
  });
}

// Besides filling bounds, this sets cellWidth and cellHeight for the current zoom in the
// continuous layout, so it must run after a zoom change and before page origins or cells are asked
// for.
void QVPageViewComputeContentBounds(QVPageView pv, QVLongRect *bounds) {
  if (!pv || !bounds) return;
  QSInt32 W = Width(pv), H = Height(pv), m = QVPageViewGetMargin(pv);
  if (pv->fixedBounds) {
    QVViewGetLocalBounds(pv->view, bounds);
    return;
  }
  if (pv->continuous) {
    QSInt32 n = qvpv::PageCount(pv) + pv->firstColumn;
    QSInt32 cellW = Scaled(pv->maxPageWidth, pv->zoom) + 2 * m;
    QSInt32 cellH = Scaled(pv->maxPageHeight, pv->zoom) + 2 * m;
    // A grid narrower than the view has its cells widened to share the view: two cells of 400 in a
    // view of 1000 become 500 each.
    if ((int64_t)cellW * pv->columns < W) cellW = W / pv->columns;
    if (cellW != pv->cellWidth || cellH != pv->cellHeight) {
      pv->cellWidth = cellW;
      pv->cellHeight = cellH;
      QVViewInvalidate(pv->view);
    }
    // Rounds up, with the empty first slot counted in n: five pages with the first alone make six
    // slots and three rows.
    QSInt32 rows = (n + pv->columns - 1) / pv->columns;
    *bounds = {0, 0, pv->columns * cellW, (QSInt32)std::min<int64_t>((int64_t)rows * cellH, 0x7FFFFFFF)};
    return;
  }
  QSDevRect page;
  QVPageViewGetPageBounds(pv, &page);
  QSInt32 sx = (W - (page.right - page.left)) / 2, sy = (H - (page.bottom - page.top)) / 2;
  // A small page is centred by widening the content around it. A page 600 wide in a view of 1000
  // gets 200 on each side, so the content is as wide as the view and cannot scroll; a larger page
  // gets just the margin.
  QSInt32 side = sx > m ? sx : m;
  QSInt32 above = sy > m ? sy : m;
  // With tallBottom the page can be scrolled up until only its last 20 pixels remain at the top of
  // the view.
  QSInt32 below = sy > m ? sy : pv->tallBottom ? H - 20 : m;
  *bounds = {page.left - side, page.top - above, page.right + side, page.bottom + below};
}

void QVPageViewScrollViewTo(QVPageView pv, QSInt32 x, QSInt32 y) {
  if (!pv) return;
  QVLongRect content;
  QVViewGetContentRect(pv->view, &content);
  // The left limit is applied last and so wins when the content is narrower than the view; the top
  // does likewise below.
  x = std::max(std::min(x, content.right - Width(pv)), content.left);
  y = std::max(std::min(y, content.bottom - Height(pv)), content.top);
  QSInt32 ox = 0, oy = 0;
  QVViewGetOrigin(pv->view, &ox, &oy);
  if (x == ox && y == oy) return;
  QVPageViewSetArticleIndex(pv, -1);
  QVViewSetOrigin(pv->view, x, y, 1);
  QVPageViewReportChange(pv, QVPageViewChangedScroll);
}

void QSCALL QVPageViewZoomTo(QVPageView pv, QVZoomType type, QSFixed scale) {
  if (!pv) return;
  QSFixed oldZoom = pv->zoom;
  QSInt32 oldType = pv->zoomType;
  if (QVDocIsEmbedded(pv->doc)) type = QVZoomFitPage;
  QSInt32 x0 = 0, y0 = 0;
  QVPageViewGetOrigin(pv, &x0, &y0);
  QVPageViewBeginOperation(pv);
  QSErrorCode code = QSTry([&] {
    QVPageViewSetArticleIndex(pv, -1);
    QSFixedPoint corner = {QSIntToFixed(x0), QSIntToFixed(y0)}, p;
    QSFixedMatrixTransform(&p, &pv->deviceToPage, &corner);
    pv->zoomType = type;
    pv->zoom = QVPageViewComputeZoom(pv, pv->page, type, scale);
    // The order matters: the matrices follow from the new zoom, and the content rect must be in
    // place before QVPageViewScrollViewTo limits the position to it.
    qvpv::RebuildMatrices(pv);
    QVLongRect bounds;
    QVPageViewComputeContentBounds(pv, &bounds);
    QVViewSetContentRect(pv->view, &bounds);
    // A page step is 16 pixels short of the view, so a strip of the old content stays in sight.
    QVViewSetScrollSteps(pv->view, Width(pv) - kStep, Height(pv) - kStep, kStep, kStep);
    QSFixedPoint moved;
    QSFixedMatrixTransform(&moved, &pv->pageToDevice, &p);
    QSInt32 x1 = qvpv::Round(moved.h), y1 = qvpv::Round(moved.v);
    if (type == QVZoomFitVisibleWidth && oldType != QVZoomFitVisibleWidth && pv->page) {
      QSFixedRect box;
      PDPageGetBBoxWithAnnots(pv->page, &box, QVAppGetPreference(qvpShowHiddenAnnots) ? 1 : 0);
      QSDevRect device;
      QVPageViewRectToDevice(pv, &box, &device);
      QSInt32 m = QVPageViewGetMargin(pv);
      // On entering this zoom type the corner may lie in blank space above or below the content,
      // so it is brought to within a margin of the box.
      if (y1 < device.top - m) y1 = device.top - m;
      if (y1 > device.bottom + m) y1 = device.bottom + m;
    }
    QVPageViewScrollViewTo(pv, QVPageViewGetPageX(pv) + x1, QVPageViewGetPageY(pv) + y1);
    if (pv->zoom != oldZoom) {
      QVViewInvalidate(pv->view);
      ++pv->pendingRedraws;
    }
    QVPageViewReportChange(pv, QVPageViewChangedZoom);
  });
  if (code) {
    pv->zoom = oldZoom;
    // An error while undoing is dropped, so the first one is what gets raised below.
    QSTryIgnore([&] {
      qvpv::RebuildMatrices(pv);
      QVPageViewScrollViewTo(pv, x0, y0);
    });
  }
  QVPageViewEndOperation(pv);
  QSRaiseIfError(code);
}

QSInt32 QSCALL QVPageViewGetFirstVisiblePageNum(QVPageView pv) {
  if (!pv || !pv->continuous) return pv ? pv->pageNum : -1;
  QSInt32 x = 0, y = 0;
  QVViewGetOrigin(pv->view, &x, &y);
  return QVPageViewPageAtPoint(pv, x, y);
}

QSInt32 QSCALL QVPageViewGetLastVisiblePageNum(QVPageView pv) {
  if (!pv || !pv->continuous) return pv ? pv->pageNum : -1;
  QSInt32 x = 0, y = 0;
  QVViewGetOrigin(pv->view, &x, &y);
  // The -1 picks the last pixel inside the view; one further could already belong to the next
  // cell.
  return QVPageViewPageAtPoint(pv, x + Width(pv) - 1, y + Height(pv) - 1);
}

QSBool QSCALL QVPageViewIsPageVisible(QVPageView pv, QSInt32 pageNum) {
  if (!pv || pageNum < 0 || pageNum >= qvpv::PageCount(pv)) return 0;
  if (!pv->continuous) return pageNum == pv->pageNum;
  QVLongRect cell;
  QVPageViewGetCellRect(pv, pageNum, &cell);
  QSInt32 x = 0, y = 0;
  QVViewGetOrigin(pv->view, &x, &y);
  // Strict comparisons: a cell that merely touches the view's edge does not count, while one
  // showing only its margin does.
  return cell.left < x + Width(pv) && x < cell.right && cell.top < y + Height(pv) && y < cell.bottom;
}

void QVPageViewComputeScrollModel(QVPageView pv, QSInt16 *hMin, QSInt16 *hValue, QSInt16 *hMax, QSInt16 *vMin,
                                  QSInt16 *vValue, QSInt16 *vMax) {
  if (!pv) return;
  QSInt32 n = std::max(qvpv::PageCount(pv), (QSInt32)1);
  QSInt32 W = Width(pv), H = Height(pv), m = QVPageViewGetMargin(pv);
  QSInt32 zh = Scaled(pv->pageHeight, pv->zoom), zw = Scaled(pv->pageWidth, pv->zoom);
  QSInt32 scrollX = 0, scrollY = 0;
  QVViewGetOrigin(pv->view, &scrollX, &scrollY);
  pv->scrollTotal = QSIntToFixed(kScrollRange);
  // The bar covers the whole document, each page owning an equal span: ten pages get 3200 units
  // each.
  pv->pageSpan = pv->scrollTotal / n;
  pv->vOverflow = zh + 2 * m - H > 0;
  if (!pv->tallBottom) {
    // The extra step keeps the end of one page below the start of the next. With 160 pixels of
    // overflow there are 11 steps of about 291 units; the bottom lies 10 steps down, at 2909 of
    // 3200.
    QSInt32 steps = std::max((QSInt32)0, (zh + 2 * m - H) / kStep) + 1;
    pv->vStepUnit = pv->pageSpan / steps;
  } else {
    // The travel here ends 20 pixels before the page's end, matching the content bounds for
    // tallBottom.
    pv->vStepUnit = QSFixedDivide(pv->pageSpan, QSFixedDivide(QSIntToFixed(m + zh - 20), QSIntToFixed(kStep)));
  }
  // Remains -1 for a single page that fits the view, where there is nothing to scroll.
  QSInt32 v = -1;
  if (pv->vOverflow || qvpv::PageCount(pv) > 1) {
    int64_t pos = (int64_t)std::max(pv->pageNum, (QSInt32)0) * pv->pageSpan;
    if (pv->vOverflow)
      pos += QSFixedMultiply(QSFixedDivide(QSIntToFixed(m + scrollY), QSIntToFixed(kStep)), pv->vStepUnit);
    pv->vScrollPos = (QSFixed)std::clamp<int64_t>(pos, INT32_MIN, INT32_MAX);
    // The last page's end would otherwise stop short of the range, at about 31709 in the ten-page
    // example, so the bar is put at its maximum.
    if (pv->pageNum == qvpv::PageCount(pv) - 1 && H + scrollY >= zh)
      v = kScrollRange;
    else
      v = std::clamp(qvpv::Round(pv->vScrollPos), (QSInt32)0, kScrollRange);
  }
  if (vMin) *vMin = 0;
  if (vMax) *vMax = kScrollRange;
  if (vValue) *vValue = (QSInt16)v;
  QSInt32 e = zw + 2 * m - W, h = -1, steps = 0;
  if (e <= 0) {
    pv->hOverflow = 0;
  } else {
    pv->hOverflow = 1;
    steps = e / kStep + 1;
    // Unlike vStepUnit, this is in pixels per step, and hMax is the number of steps. An excess of
    // 40 gives 3 steps of 13.33 pixels, so the right end reads 40 / 13.33 = 3.
    pv->hStepUnit = QSIntToFixed(e) / steps;
    pv->hScrollPos = QSFixedDivide(QSIntToFixed(m + scrollX), pv->hStepUnit);
    h = qvpv::Round(pv->hScrollPos);
  }
  if (hMin) *hMin = 0;
  if (hMax) *hMax = (QSInt16)steps;
  if (hValue) *hValue = (QSInt16)h;
}

QSInt32 QVPageViewPageFromScrollValue(QVPageView pv, QSInt32 value) {
  if (!pv) return 0;
  QSInt32 count = qvpv::PageCount(pv), page = 0;
  if (pv->continuous) {
    QSInt16 hShift = 0, hMax = 0, vShift = 0, vMax = 0;
    QVViewGetScrollScale(pv->view, &hShift, &hMax, &vShift, &vMax);
    page = value > 0 ? (QSInt32)((int64_t)value * count / (vMax ? vMax : 1)) : 0;
  } else if (pv->pageSpan > 0) {
    // The added 1 makes up for rounding in the value. With seven pages a span is 4571.43 and page
    // 1 starts at 4571, which alone would divide to page 0; 4572 gives page 1. pageSpan comes from
    // QVPageViewComputeScrollModel.
    page = QSFixedDivide(QSIntToFixed(value + 1), pv->pageSpan) >> 16;
  }
  return count == 0 ? 0 : std::clamp(page, (QSInt32)0, count - 1);
}

void QVPageViewGetPageCellBounds(QVPageView pv, QSDevRect *bounds) {
  if (!pv || !bounds) return;
  if (!pv->continuous) {
    QVLongRect content;
    QVViewGetContentRect(pv->view, &content);
    QVPageViewViewRectToDevice(pv, &content, bounds);
    return;
  }
  QSInt32 zh = Scaled(pv->pageHeight, pv->zoom);
  // Device space starts at the page's corner, so the cell begins at minus the page's offset within
  // it.
  QSInt32 ex = XInCell(pv, CurrentSlot(pv)), ey = (pv->cellHeight - zh) / 2;
  auto clamp = [](QSInt32 v) { return (QSInt16)std::clamp(v, (QSInt32)-32768, (QSInt32)32767); };
  *bounds = {clamp(-ex), clamp(-ey), clamp(pv->cellWidth - ex), clamp(pv->cellHeight - ey)};
}
