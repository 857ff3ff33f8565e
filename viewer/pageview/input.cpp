// Page-view input: click and cursor procedures, then the active tool, then
// the annotations; the key table and the scroll commands.
#include "qv_pageview_input.h"

#include <algorithm>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "pageview_priv.h"
#include "qs_error.h"
#include "qs_time.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_history.h"
#include "qv_idle.h"
#include "qv_menu.h"
#include "qv_platform.h"
#include "qv_prefs.h"
#include "qv_shell.h"
#include "qv_startup.h"
#include "qv_sys.h"
#include "qv_tool.h"
#include "qv_view.h"

namespace {

template <class Proc>
struct Entry {
  Proc proc;
  void *clientData;
};

std::vector<Entry<QVPageViewClickProc>> &ClickProcs() {
  static std::vector<Entry<QVPageViewClickProc>> procs;
  return procs;
}
std::vector<Entry<QVPageViewCursorProc>> &CursorProcs() {
  static std::vector<Entry<QVPageViewCursorProc>> procs;
  return procs;
}

template <class Proc>
void RemoveFirst(std::vector<Entry<Proc>> &list, Proc proc) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Entry<Proc> &e) { return e.proc == proc; });
  if (it != list.end()) list.erase(it);
}

QVPageViewInputProcs gProcs{};
QSInt16 gAdjustingCursor = 0;

constexpr QSInt16 kLine = 16;

QVPageView PageViewOf(QVView view) { return static_cast<QVPageView>(QVViewGetClientData(view)); }

bool HasPage(QVPageView pv) { return pv && pv->doc && pv->pageNum >= 0; }

// The procedures in order, each in its own frame; the first true consumes.
bool OfferClickToProcs(QVPageView pv, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32 clicks) {
  const auto procs = ClickProcs();
  for (const auto &e : procs) {
    QSBool consumed = 0;
    QSBoundaryIgnore([&] { consumed = e.proc(pv, x, y, flags, clicks, e.clientData); });
    if (consumed) return true;
  }
  return false;
}

void DispatchClick(QVPageView pv, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32 clicks) {
  if (OfferClickToProcs(pv, x, y, flags, clicks)) return;
  if (QVToolDispatchClick(QVAppGetActiveTool(), pv, x, y, flags, clicks)) return;
  QVPageViewOfferClickToAnnots(pv, x, y, flags, clicks);
}

void DispatchCursor(QVPageView pv, QSInt32 x, QSInt32 y) {
  gAdjustingCursor = 1;
  QSBoundaryIgnore([&] {
    const auto procs = CursorProcs();
    for (const auto &e : procs) {
      QSBool consumed = 0;
      QSBoundaryIgnore([&] { consumed = e.proc(pv, x, y, e.clientData); });
      if (consumed) {
        QVPageViewEndAnnotHover(pv);
        return;
      }
    }
    if (!QVToolDispatchAdjustCursor(QVAppGetActiveTool(), pv, x, y)) QVPageViewAdjustCursorForAnnots(pv, x, y);
  });
  gAdjustingCursor = 0;
}

// Runs the body with the page under a grid point made current; the previous
// page comes back whatever happened.
template <class Body>
void WithPageCurrent(QVPageView pv, QSInt32 page, bool holdPage, Body &&body) {
  QSInt32 previous = pv->pageNum;
  if (QSTry([&] { QVPageViewSetPageNum(pv, page); })) return;
  if (holdPage) pv->clickPageHeld = 1;
  QSBoundaryIgnore(body);
  pv->clickPageHeld = 0;
  QSTryIgnore([&] { QVPageViewSetPageNum(pv, previous); });
}

// The page gap of the single-page scroll commands.
QSInt32 ScrollGap(QVPageView pv) {
  if (QVDocIsEmbedded(pv->doc)) return 0;
  if (!pv->continuous && QVDocHidesWindowUI(pv->doc)) return 0;
  return 5;
}

QSInt16 Clamp16(int64_t v) { return (QSInt16)std::clamp<int64_t>(v, -32768, 32767); }

// A line scroll leaves no entry in the view history.
void LineScroll(QVPageView pv, QSInt16 dx, QSInt16 dy) {
  QVViewHistorySetScrollTracking(1);
  QSErrorCode code = QSTry([&] { QVPageViewScrollByDelta(pv, dx, dy); });
  QVViewHistorySetScrollTracking(0);
  QSRaiseIfError(code);
  QVPageViewUpdateNow(pv);
}

// A scroll while reading keeps the article.
void ReadingScroll(QVPageView pv, QSInt16 dy) {
  QVPageViewHoldArticle(pv);
  QSErrorCode code = QSTry([&] { QVPageViewScrollByDelta(pv, 0, dy); });
  QVPageViewReleaseArticle(pv);
  QSRaiseIfError(code);
  if (gProcs.checkArticleEnd) gProcs.checkArticleEnd(pv);
}

void PrevPageShowingBottom(QVPageView pv, QSInt32 g, QSInt32 viewHeight) {
  QVPageViewBeginOperation(pv);
  QSErrorCode code = QSTry([&] {
    QVPageViewGoPrevPage(pv);
    QSDevRect page;
    QVPageViewGetPageBounds(pv, &page);
    QSInt32 t = page.top, b = page.bottom;
    QSInt32 y = b - t + 2 * g < viewHeight ? (t + b - viewHeight) / 2 : g + b - viewHeight;
    QSDevRect aperture;
    QVPageViewGetAperture(pv, &aperture);
    QVPageViewScrollTo(pv, aperture.left, Clamp16(y));
  });
  QVPageViewEndOperation(pv);
  QSRaiseIfError(code);
}

QSInt16 Scroll(QVPageView pv, QSInt16 command, QSInt32 value) {
  QSDevRect page;
  QVPageViewGetPageBounds(pv, &page);
  QSInt32 w = QVPageViewGetWidth(pv), h = QVPageViewGetHeight(pv);
  QSInt32 ox = 0, oy = 0;
  QVPageViewGetOrigin(pv, &ox, &oy);
  QSInt32 g = ScrollGap(pv);
  bool reading = pv->articleThread != -1;
  bool single = !pv->continuous;
  bool bottomSeen = (int64_t)oy + h >= page.bottom;
  bool topSeen = (int64_t)page.top - g >= oy;
  bool fitsCell = pv->zoomType == QVZoomFitPage || pv->zoomType == QVZoomFitHeight;
  switch (command) {
    case QVScrollLineDown:
    case QVScrollScreenDown: {
      QSInt16 step = command == QVScrollLineDown ? kLine : Clamp16(fitsCell ? pv->cellHeight : h - kLine);
      if (reading) {
        ReadingScroll(pv, step);
        if (command == QVScrollLineDown) QVPageViewUpdateNow(pv);
      } else if (bottomSeen && single) {
        QVPageViewGoNextPage(pv);
      } else if (command == QVScrollLineDown) {
        LineScroll(pv, 0, step);
      } else {
        QVPageViewScrollByDelta(pv, 0, step);
      }
      return 0;
    }
    case QVScrollLineUp:
    case QVScrollScreenUp: {
      QSInt16 step = command == QVScrollLineUp ? -kLine : Clamp16(fitsCell ? -(int64_t)pv->cellHeight : kLine - h);
      if (reading) {
        ReadingScroll(pv, step);
      } else if (topSeen) {
        if (pv->pageNum != 0 && single) PrevPageShowingBottom(pv, g, h);
      } else if (command == QVScrollLineUp) {
        LineScroll(pv, 0, step);
      } else {
        QVPageViewScrollByDelta(pv, 0, step);
      }
      return 0;
    }
    case QVScrollLineRight: LineScroll(pv, kLine, 0); return 0;
    case QVScrollLineLeft: LineScroll(pv, -kLine, 0); return 0;
    case QVScrollScreenRight: QVPageViewScrollByDelta(pv, Clamp16(w - kLine), 0); return 0;
    case QVScrollScreenLeft: QVPageViewScrollByDelta(pv, Clamp16(kLine - (int64_t)w), 0); return 0;
    case QVScrollHPosition:
      if (pv->hOverflow)
        QVPageViewScrollByDelta(pv, Clamp16(qvpv::Round((QSFixed)((int64_t)value * pv->hStepUnit)) - g - ox), 0);
      return 0;
    case QVScrollVPosition: {
      // The value is on the scale of the model the bar was given.
      QSInt16 hMin, hValue, hMax, vMin, vValue, vMax;
      QVPageViewComputeScrollModel(pv, &hMin, &hValue, &hMax, &vMin, &vValue, &vMax);
      QSInt32 target = QVPageViewPageFromScrollValue(pv, value);
      if (target != pv->pageNum) {
        QVPageViewGoTo(pv, target);
        return 0;
      }
      int64_t y;
      if (value == 32000) {
        y = 32767 + (oy < 0 ? oy : 0);
      } else {
        int64_t within = ((int64_t)value << 16) - (int64_t)target * pv->pageSpan;
        int64_t steps = pv->vStepUnit ? (within << 16) / pv->vStepUnit : 0;  // 16.16
        y = Clamp16(((steps * 16) + 0x8000) >> 16) - (int64_t)g;
      }
      QVPageViewScrollByDelta(pv, 0, Clamp16(Clamp16(y) - (int64_t)oy));
      return 0;
    }
    default: return (QSInt16)(command + 10);
  }
}

}  // namespace

void QVPageViewSetInputProcs(const QVPageViewInputProcs *procs) { gProcs = procs ? *procs : QVPageViewInputProcs{}; }

void QSCALL QVPageViewRegisterClickProc(QVPageViewClickProc proc, void *clientData) {
  if (proc) ClickProcs().push_back({proc, clientData});
}
void QSCALL QVPageViewUnregisterClickProc(QVPageViewClickProc proc) { RemoveFirst(ClickProcs(), proc); }
void QSCALL QVPageViewRegisterCursorProc(QVPageViewCursorProc proc, void *clientData) {
  if (proc) CursorProcs().push_back({proc, clientData});
}
void QSCALL QVPageViewUnregisterCursorProc(QVPageViewCursorProc proc) { RemoveFirst(CursorProcs(), proc); }

QSBool QVPageViewOfferClickToAnnots(QVPageView pv, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32 clicks) {
  return gProcs.offerClickToAnnots ? gProcs.offerClickToAnnots(pv, x, y, flags, clicks) : 0;
}
QSBool QVPageViewAdjustCursorForAnnots(QVPageView pv, QSInt32 x, QSInt32 y) {
  return gProcs.adjustCursorForAnnots ? gProcs.adjustCursorForAnnots(pv, x, y) : 0;
}
void QVPageViewEndAnnotHover(QVPageView pv) {
  if (gProcs.endAnnotHover) gProcs.endAnnotHover(pv);
}

QSInt32 QVPageViewHitPage(QVPageView pv, QSInt32 x, QSInt32 y) {
  if (!pv || !pv->continuous || pv->cellWidth <= 0 || pv->cellHeight <= 0 || x < 0 || y < 0) return -1;
  QSInt32 count = qvpv::PageCount(pv);
  int64_t index = (int64_t)std::min(x / pv->cellWidth, pv->columns - 1) + (int64_t)(y / pv->cellHeight) * pv->columns -
                  pv->firstColumn;
  return index >= 0 && index < count ? (QSInt32)index : -1;
}

QSBool QSCALL QVPageViewMouseDown(QVView view, QSInt32 x, QSInt32 y, QSInt16 clicks, QSUns16 flags) {
  QVPageView pv = PageViewOf(view);
  if (!HasPage(pv)) return 1;
  if (!pv->continuous) {
    QSBoundaryIgnore([&] { DispatchClick(pv, x, y, flags, clicks); });
    return 1;
  }
  QSInt32 page = QVPageViewHitPage(pv, x, y);
  if (page < 0) return 1;
  WithPageCurrent(pv, page, true,
                  [&] { DispatchClick(pv, x - QVPageViewGetPageX(pv), y - QVPageViewGetPageY(pv), flags, clicks); });
  QSTryIgnore([&] { QVPageViewReportChange(pv, 0); });
  return 1;
}

QSBool QSCALL QVPageViewAdjustCursor(QVView view, QSInt32 x, QSInt32 y) {
  QVPageView pv = PageViewOf(view);
  if (!HasPage(pv)) return 1;
  // A tool that tracks the mouse keeps its cursor.
  if (gAdjustingCursor || pv->changesHeld || QVSysMouseIsStillDown()) return 1;
  if (!pv->continuous) {
    DispatchCursor(pv, x, y);
    return 1;
  }
  QSInt32 page = QVPageViewHitPage(pv, x, y);
  if (page < 0) {
    QVSysSetCursorByKind(0, 0);
    return 1;
  }
  WithPageCurrent(pv, page, false, [&] { DispatchCursor(pv, x - QVPageViewGetPageX(pv), y - QVPageViewGetPageY(pv)); });
  return 1;
}

void QSCALL QVPageViewMouseExited(QVView view) {
  QVPageView pv = PageViewOf(view);
  if (!HasPage(pv)) return;
  QSBoundaryIgnore([&] { QVToolDispatchLeave(QVAppGetActiveTool(), pv); });
  QSBoundaryIgnore([&] { QVPageViewEndAnnotHover(pv); });
}

QSInt16 QVPageViewKeyDown(QVPageView pv, QSInt32 key, QSInt32 flags) {
  if (!HasPage(pv)) return 0;
  if (QVToolDispatchKeyDown(QVAppGetActiveTool(), key, flags)) return 1;
  bool shift = (flags & QVModShift) != 0;
  QSInt16 handled = 1;
  QSErrorCode code = QSTry([&] {
    switch (key) {
      case 1: QVPageViewDeferLastPage(pv); break;
      case 4: QVPageViewDeferFirstPage(pv); break;
      case 5: QVAppOpenHelpDoc(3); break;
      case 11: QVPageViewReadPageUp(pv); break;
      case 12: QVPageViewReadPageDown(pv); break;
      case 13: shift ? QVPageViewReadPageUp(pv) : QVPageViewReadPageDown(pv); break;
      case 27:
        if (pv->articleThread != -1 && gProcs.setArticleIndex) gProcs.setArticleIndex(pv, -1);
        break;
      case 28:
      case 30:
        if (shift)
          QVPageViewScrollByCommand(pv, key == 28 ? QVScrollLineLeft : QVScrollLineUp, 0);
        else
          QVPageViewDeferPrevPage(pv);
        break;
      case 29:
      case 31:
        if (shift)
          QVPageViewScrollByCommand(pv, key == 29 ? QVScrollLineRight : QVScrollLineDown, 0);
        else
          QVPageViewDeferNextPage(pv);
        break;
      default: handled = 0;
    }
  });
  if (code) QVAlertForErrorCode(18, code);
  return handled;
}

QSInt16 QVPageViewScrollByCommand(QVPageView pv, QSInt16 command, QSInt32 value) {
  if (!HasPage(pv)) return 0;
  return Scroll(pv, command, value);
}

QSInt16 QSCALL QVPageViewReadPageUp(QVPageView pv) {
  if (!pv) return 0;
  if (pv->articleThread != -1 && gProcs.readArticleStep) return gProcs.readArticleStep(pv, 0);
  return QVPageViewScrollByCommand(pv, QVScrollScreenUp, 0);
}

QSInt16 QSCALL QVPageViewReadPageDown(QVPageView pv) {
  if (!pv) return 0;
  if (pv->articleThread != -1 && gProcs.readArticleStep) return gProcs.readArticleStep(pv, 1);
  return QVPageViewScrollByCommand(pv, QVScrollScreenDown, 0);
}

void QVPageViewTurnPageByClick(QVPageView pv) {
  if (!HasPage(pv)) return;
  QSInt32 count = qvpv::PageCount(pv);
  if (count <= 1) return;
  bool wrap = QVAppGetPreference(qvpWrapSlideShowPages) != 0;
  if (QVSysIsShiftKeyDown()) {
    if (pv->pageNum == 0 && wrap)
      QVPageViewDeferLastPage(pv);
    else
      QVPageViewDeferPrevPage(pv);
  } else if (pv->pageNum == count - 1 && wrap) {
    QVPageViewDeferFirstPage(pv);
  } else {
    QVPageViewDeferNextPage(pv);
  }
}

void QVPageViewInputResetState(void) {
  ClickProcs().clear();
  CursorProcs().clear();
  gProcs = {};
  gAdjustingCursor = 0;
}

namespace {

bool Live(QVPageView pv) { return pv && pv->doc && !pv->doc->dead; }

}  // namespace

void QVPageViewZoomToCommand(QVPageView pv) {
  if (!Live(pv)) return;
  QVZoomToRequest request{(QSInt16)(pv->continuous ? 0 : 1), pv->zoomType, pv->zoom};
  if (QVDialogZoomTo(pv->doc, &request) != 0) return;
  if (request.zoomType != pv->zoomType || request.scale != pv->zoom)
    QVPageViewZoomTo(pv, request.zoomType, request.scale);
}

void QSCALL QVPageViewZoomButtonPress(QVView, void *pageView) {
  auto *pv = static_cast<QVPageView>(pageView);
  if (!Live(pv)) return;
  QVMenu menu = gProcs.buildZoomMenu ? gProcs.buildZoomMenu(pv->doc) : nullptr;
  auto release = QSScopeExit([&] {
    if (menu) QVMenuRelease(menu);
  });
  QSInt32 marked = menu ? QVMenuGetFirstMarkedIndex(menu) : -1;
  if (marked == -1 && menu) marked = QVMenuGetNumMenuItems(menu) - 1;
  // A press held for half the double-click time asks for the menu.
  const QSUns32 start = QSGetTicks(), hold = QVSysGetDoubleClickTicks() / 2;
  bool held = false;
  while ((held = QVSysMouseIsStillDown()) && QSGetTicks() - start < hold) {
  }
  if (!held) {
    QVPageViewZoomToCommand(pv);
    return;
  }
  auto popup = QV_PLAT_ENTRY(QVAppGetBuiltInProcs(), QVAppBuiltInProcs, menuDoPopup);
  if (!menu || !popup) return;
  QSInt32 x = 0, y = 0;
  QVViewGetScreenMousePos(pv->view, &x, &y);
  popup(menu, x, y, 0, marked);
}

void QSCALL QVPageViewPageButtonClick(QVView, void *pageView) {
  auto *pv = static_cast<QVPageView>(pageView);
  if (!Live(pv)) return;
  QVGoToPageRequest request{pv->pageNum, qvpv::PageCount(pv)};
  if (QVDialogGoToPage(pv->doc, &request) != 0 || request.pageNum == pv->pageNum) return;
  QVPageViewBeginOperation(pv);
  QSErrorCode code = QSTry([&] {
    if (pv->articleThread != -1)
      QVPageViewZoomTo(pv, QVAppGetPreference(qvpDefaultZoomType), QVAppGetPreference(qvpDefaultZoomScale));
    QVPageViewGoTo(pv, request.pageNum);
  });
  QVPageViewEndOperation(pv);
  QSRaiseIfError(code);
}

namespace {

// Scroll-bar parts: line up or left, line down or right, page up or left,
// page down or right, thumb released at a value, thumb moving.
enum { kPartLineUp, kPartLineDown, kPartPageUp, kPartPageDown, kPartThumbReleased, kPartThumbMoving };

// A scroll-bar event with the application busy; errors are raised again
// after the nesting is back.
template <class Body>
void ScrollBarEvent(QVPageView pv, Body &&body) {
  if (!Live(pv)) return;
  QVAppAdjustIdleNesting(1);
  QSErrorCode code = QSTry(body);
  QVAppAdjustIdleNesting(0);
  QSRaiseIfError(code);
}

}  // namespace

void QSCALL QVPageViewVScrollProc(QVView, void *pageView, QSInt16 part, QSInt32 value) {
  auto *pv = static_cast<QVPageView>(pageView);
  ScrollBarEvent(pv, [&] {
    if (part == kPartThumbMoving || part < kPartLineUp || part > kPartThumbMoving) return;
    if (!pv->continuous) {
      // clang-format off
      constexpr QSInt16 kCommands[] = {QVScrollLineUp, QVScrollLineDown, QVScrollScreenUp, QVScrollScreenDown,
                                       QVScrollVPosition};
      // clang-format on
      QVPageViewScrollByCommand(pv, kCommands[part], value);
      return;
    }
    QSInt32 page = QVPageViewPageFromScrollValue(pv, value);
    if (part == kPartThumbReleased && page != pv->pageNum) {
      QVPageViewGoTo(pv, page);
      return;
    }
    if (!pv->status.vScrollBarProc) return;
    bool line = part == kPartLineUp || part == kPartLineDown;
    if (line) QVViewHistorySetScrollTracking(1);
    QSErrorCode code = QSTry([&] {
      QVViewScrollVCommand(pv->view, part, (QSInt16)std::clamp<QSInt32>(value, -32768, 32767));
      QVPageViewReportChange(pv, QVPageViewChangedScroll);
    });
    if (line) QVViewHistorySetScrollTracking(0);
    QSRaiseIfError(code);
    QVPageViewUpdateNow(pv);
  });
}

void QSCALL QVPageViewHScrollProc(QVView, void *pageView, QSInt16 part, QSInt32 value) {
  auto *pv = static_cast<QVPageView>(pageView);
  ScrollBarEvent(pv, [&] {
    if (!pv->status.hScrollBarProc) return;
    bool line = part == kPartLineUp || part == kPartLineDown;
    if (line) QVViewHistorySetScrollTracking(1);
    QSErrorCode code = QSTry([&] {
      QVViewScrollHCommand(pv->view, part, (QSInt16)std::clamp<QSInt32>(value, -32768, 32767));
      QVPageViewReportChange(pv, QVPageViewChangedScroll);
    });
    if (line) QVViewHistorySetScrollTracking(0);
    QSRaiseIfError(code);
    QVPageViewUpdateNow(pv);
  });
}

namespace {

constexpr QSInt32 kPageLabelString = 183, kZoomLabelString = 78;
constexpr QSInt32 kButtonLabel = 7;

void SetLabel(QVView button, QSInt32 format, const QSInt32 *numbers, QSInt32 count) {
  char text[200], label[200];
  text[0] = 0;
  QVSysLoadString(format, text, sizeof text);
  QVFormatWithNumbers(label, sizeof label, text, numbers, count);
  QVViewSetAttribute(button, kButtonLabel, (QVAttrValue)label);
}

}  // namespace

void QSCALL QVPageViewLayoutButtonPress(QVView, void *pageView) {
  auto *pv = static_cast<QVPageView>(pageView);
  if (!Live(pv) || !gProcs.buildLayoutMenu) return;
  QVMenu menu = gProcs.buildLayoutMenu(pv->doc);
  if (!menu) return;
  auto release = QSScopeExit([&] { QVMenuRelease(menu); });
  auto popup = QV_PLAT_ENTRY(QVAppGetBuiltInProcs(), QVAppBuiltInProcs, menuDoPopup);
  if (!popup) return;
  QSInt32 x = 0, y = 0;
  QVViewGetScreenMousePos(pv->view, &x, &y);
  popup(menu, x, y, 0, QVMenuGetFirstMarkedIndex(menu));
}

void QVPageViewShowPageLabel(QVPageView pv, QSInt32 pageNum, QSBool updateNow) {
  if (!pv || !pv->status.pageButton) return;
  const QSInt32 numbers[2] = {pageNum + 1, qvpv::PageCount(pv)};
  SetLabel(pv->status.pageButton, kPageLabelString, numbers, 2);
  if (updateNow) QVViewUpdateNow(pv->status.pageButton);
}

void QVPageViewShowZoomLabel(QVPageView pv) {
  if (!pv || !pv->status.zoomButton) return;
  // The percentage rounded half up.
  const QSInt32 percent = (QSInt32)(((int64_t)pv->zoom * 100 + 0x8000) >> 16);
  SetLabel(pv->status.zoomButton, kZoomLabelString, &percent, 1);
}

void QVPageViewUpdateVScrollBar(QVPageView pv) {
  if (!pv || !pv->page || pv->opNesting) return;
  if (QVView bar = pv->status.vScrollBar; bar && !pv->continuous) {
    QSInt16 hMin, hValue, hMax, vMin = 0, vValue = -1, vMax = 0;
    QVPageViewComputeScrollModel(pv, &hMin, &hValue, &hMax, &vMin, &vValue, &vMax);
    const QSInt32 n = qvpv::PageCount(pv);
    QSInt32 thumb = 1;
    if (vValue != -1 && n > 0) {
      // The part of the bar the visible height takes of the pages.
      const int64_t h = QVPageViewGetHeight(pv), g = ScrollGap(pv);
      QSInt32 p = 0;
      QVPageViewGetPageDeviceRect(pv, nullptr, nullptr, &p);
      const int64_t whole = ((int64_t)p + 2 * g) * n;
      int64_t size = h < p + 2 * g ? (h - 16) * vMax / std::max<int64_t>(whole, 1) : (int64_t)vMax / n;
      thumb = (QSInt32)std::clamp<int64_t>(size, 1, std::max<QSInt16>(vMax, 1));
    }
    const QVViewAttrPair pairs[] = {{5, vValue != -1}, {0, vMin}, {1, vMax}, {2, vValue}, {6, thumb}};
    QVViewSetAttributes(bar, pairs, 5);
  }
  QVViewUpdateScrollThumbs(pv->view);
}
