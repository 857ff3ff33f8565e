// Page-view input: click and cursor procedures, then the active tool, then
// the annotations; the key table and the scroll commands.
#include "qv_pageview_input.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "pageview_priv.h"
#include "pd_text_select.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_time.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_history.h"
#include "qv_idle.h"
#include "qv_menu.h"
#include "qv_platform.h"
#include "qv_port.h"
#include "qv_prefs.h"
#include "qv_shell.h"
#include "qv_startup.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_tool.h"
#include "qv_try.h"
#include "qv_view.h"

namespace {

// Turns the mouse, cursor, key and scroll-bar events of a page view into calls on its document and
// its layers. A click or cursor request passes down a chain until one party takes it. In the
// continuous layout the page under the mouse is made current first, the coordinates become
// relative to it, and the earlier page is set back afterwards. Keys and the single-page vertical
// bar end in one scroll routine, which also turns pages. The annotation, article and menu layers
// are reached through a process-wide table whose entries may be null, so its entries are tested
// before use.
template <class Proc>
struct Entry {
  Proc proc;
  void *clientData;
};

// The function-local list is made on first use, so a registration can come before this file's
// other globals are set up. Its order is the order in which clicks are offered.
std::vector<Entry<QVPageViewClickProc>> &ClickProcs() {
  static std::vector<Entry<QVPageViewClickProc>> procs;
  return procs;
}
std::vector<Entry<QVPageViewCursorProc>> &CursorProcs() {
  static std::vector<Entry<QVPageViewCursorProc>> procs;
  return procs;
}

// Takes out the earliest registration of the procedure. The client data is not compared, so a
// procedure registered twice keeps its later entry; one that is not in the list changes nothing.
template <class Proc>
void RemoveFirst(std::vector<Entry<Proc>> &list, Proc proc) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Entry<Proc> &e) { return e.proc == proc; });
  if (it != list.end()) list.erase(it);
}

QVPageViewInputProcs gProcs{};
// Set while a cursor request is being handed round. QVPageViewAdjustCursor returns at once then,
// so a procedure that causes another request does not start a second round inside the first.
QSInt16 gAdjustingCursor = 0;

// The line step, and also the strip kept in sight by a screen step: a view 600 high moves by 584.
constexpr QSInt16 kLine = 16;

// The view's client data must be its page view or null; callers test the result with HasPage.
QVPageView PageViewOf(QVView view) { return static_cast<QVPageView>(QVViewGetClientData(view)); }

// Accepts null. A negative page number counts as no page, which keeps it away from the page
// geometry.
bool HasPage(QVPageView pv) { return pv && pv->doc && pv->pageNum >= 0; }

// The procedures in order, each in its own frame; the first true consumes.
bool OfferClickToProcs(QVPageView pv, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32 clicks) {
  // A copy, so that a procedure may register or unregister others while it runs. One removed
  // during the round is still called in it.
  const auto procs = ClickProcs();
  for (const auto &e : procs) {
    // Stays 0 when the procedure raises before it returns, so a failing procedure lets the click
    // go on to the next.
    QSBool consumed = 0;
    QSBoundaryIgnore([&] { consumed = e.proc(pv, x, y, flags, clicks, e.clientData); });
    if (consumed) return true;
  }
  return false;
}

// The coordinates are the view's in the single-page layout and relative to the current page's
// corner in the continuous one. The last party's answer is dropped because nobody comes after it.
void DispatchClick(QVPageView pv, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32 clicks) {
  if (OfferClickToProcs(pv, x, y, flags, clicks)) return;
  if (QVToolDispatchClick(QVAppGetActiveTool(), pv, x, y, flags, clicks)) return;
  QVPageViewOfferClickToAnnots(pv, x, y, flags, clicks);
}

void DispatchCursor(QVPageView pv, QSInt32 x, QSInt32 y) {
  gAdjustingCursor = 1;
  // The outer boundary stops an error of the tool or the annotation layer here. Without it the
  // flag would stay set and later cursor requests would be ignored.
  QSBoundaryIgnore([&] {
    const auto procs = CursorProcs();
    for (const auto &e : procs) {
      QSBool consumed = 0;
      QSBoundaryIgnore([&] { consumed = e.proc(pv, x, y, e.clientData); });
      if (consumed) {
        // The annotations are not asked this time, so a hover begun earlier has to be ended here.
        // The return leaves just the inner function; the flag is still cleared.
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
  // Read before the switch, and set back even if the body turned the page itself.
  QSInt32 previous = pv->pageNum;
  // If the page cannot be made current the body does not run, since it would act on the wrong
  // page. The event is then dropped without a message.
  if (QSTry([&] { QVPageViewSetPageNum(pv, page); })) return;
  // While this is set, QVPageViewReportChange does not pick the most visible page. Otherwise a
  // report made inside the body could move the current page away from the one clicked.
  if (holdPage) pv->clickPageHeld = 1;
  QSBoundaryIgnore(body);
  pv->clickPageHeld = 0;
  QVTryOptional([&] { QVPageViewSetPageNum(pv, previous); });
}

// The page gap of the single-page scroll commands.
QSInt32 ScrollGap(QVPageView pv) {
  // The margin counted above and below a page when its ends are compared with the view. An
  // embedded document has none in either layout; a hidden window interface removes it in the
  // single-page layout alone.
  if (QVDocIsEmbedded(pv->doc)) return 0;
  if (!pv->continuous && QVDocHidesWindowUI(pv->doc)) return 0;
  return 5;
}

// Scroll steps are 16-bit. A plain cast would turn 40000 into -25536 and scroll the wrong way;
// here it becomes 32767.
QSInt16 Clamp16(int64_t v) { return (QSInt16)std::clamp<int64_t>(v, -32768, 32767); }

// A line scroll leaves no entry in the view history.
void LineScroll(QVPageView pv, QSInt16 dx, QSInt16 dy) {
  // With tracking on, the history overwrites its current entry with the new position, provided its
  // last record was tracking too. The first line scroll of a run can therefore still add an entry.
  QVViewHistorySetScrollTracking(1);
  // Caught, so that tracking is off again before the error goes on; left on, later unrelated
  // scrolls would overwrite history entries.
  QSErrorCode code = QSTry([&] { QVPageViewScrollByDelta(pv, dx, dy); });
  QVViewHistorySetScrollTracking(0);
  QSRaiseIfError(code);
  QVPageViewUpdateNow(pv);
}

// A scroll while reading keeps the article.
void ReadingScroll(QVPageView pv, QSInt16 dy) {
  // The hold and its release enclose a caught scroll, so an error cannot leave the article held.
  // The end of the article is checked after a scroll that succeeded, with the hold already gone.
  QVPageViewHoldArticle(pv);
  QSErrorCode code = QSTry([&] { QVPageViewScrollByDelta(pv, 0, dy); });
  QVPageViewReleaseArticle(pv);
  QSRaiseIfError(code);
  if (gProcs.checkArticleEnd) gProcs.checkArticleEnd(pv);
}

void PrevPageShowingBottom(QVPageView pv, QSInt32 g, QSInt32 viewHeight) {
  // Makes the page turn and the scroll one operation: change reports wait while it is open, so the
  // new page is not reported at a position it is about to leave.
  QVPageViewBeginOperation(pv);
  QSErrorCode code = QSTry([&] {
    // The turn comes first because the bounds and the aperture read below must be those of the new
    // page.
    QVPageViewGoPrevPage(pv);
    QSDevRect page;
    QVPageViewGetPageBounds(pv, &page);
    QSInt32 t = page.top, b = page.bottom;
    // A page that fits with its gaps is centred: top 0, bottom 500 and view 600 give -50, leaving
    // 50 free on both sides. A taller one is set to its bottom: bottom 800 with gap 5 gives 205,
    // so the view ends at 805.
    QSInt32 y = b - t + 2 * g < viewHeight ? (t + b - viewHeight) / 2 : g + b - viewHeight;
    QSDevRect aperture;
    QVPageViewGetAperture(pv, &aperture);
    QVPageViewScrollTo(pv, aperture.left, Clamp16(y));
  });
  QVPageViewEndOperation(pv);
  QSRaiseIfError(code);
}

// Carries out one scroll command. For up and down an open article comes first, then the page ends,
// then a plain scroll. Known commands return 0, even when nothing could move.
QSInt16 Scroll(QVPageView pv, QSInt16 command, QSInt32 value) {
  QSDevRect page;
  QVPageViewGetPageBounds(pv, &page);
  QSInt32 w = QVPageViewGetWidth(pv), h = QVPageViewGetHeight(pv);
  QSInt32 ox = 0, oy = 0;
  QVPageViewGetOrigin(pv, &ox, &oy);
  QSInt32 g = ScrollGap(pv);
  bool reading = pv->articleThread != -1;
  bool single = !pv->continuous;
  // The bottom counts as seen without its gap, the top only with it. For a page from 0 to 800 with
  // gap 5 in a view 600 high, origin 200 shows the bottom, but the top needs origin -5 or less.
  bool bottomSeen = (int64_t)oy + h >= page.bottom;
  bool topSeen = (int64_t)page.top - g >= oy;
  // At these zooms a screen step is one whole cell, so the next page lands where this one was; the
  // usual step would drift by the difference at each press.
  bool fitsCell = pv->zoomType == QVZoomFitPage || pv->zoomType == QVZoomFitHeight;
  switch (command) {
    case QVScrollLineDown:
    case QVScrollScreenDown: {
      QSInt16 step = command == QVScrollLineDown ? kLine : Clamp16(fitsCell ? pv->cellHeight : h - kLine);
      if (reading) {
        ReadingScroll(pv, step);
        if (command == QVScrollLineDown) QVPageViewUpdateNow(pv);
      } else if (bottomSeen && single) {
        // With one page shown there is nothing below its bottom to scroll to, so the command turns
        // the page. In the continuous layout the next page follows in the same view and a plain
        // scroll reaches it.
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
        // Going back shows the end of the previous page, so that reading upwards continues without
        // a jump. Page 0 has no page before it and stays put.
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
      // The step unit is 16.16 view units for one unit of the bar. With 2.0 and value 30 the place
      // is 60, less gap 5 gives origin 55; from origin 20 the view moves by 35. Without overflow
      // the value is ignored.
      if (pv->hOverflow)
        QVPageViewScrollByDelta(pv, Clamp16(qvpv::Round((QSFixed)((int64_t)value * pv->hStepUnit)) - g - ox), 0);
      return 0;
    case QVScrollVPosition: {
      // The value is on the scale of the model the bar was given.
      QSInt16 hMin, hValue, hMax, vMin, vValue, vMax;
      // None of the six results is read here. The call comes before the conversions below, which
      // depend on the page span and step unit kept in the page view.
      QVPageViewComputeScrollModel(pv, &hMin, &hValue, &hMax, &vMin, &vValue, &vMax);
      QSInt32 target = QVPageViewPageFromScrollValue(pv, value);
      // A value that falls in another page goes to that page and drops the position within it; the
      // arithmetic below is for moves inside the current page.
      if (target != pv->pageNum) {
        QVPageViewGoTo(pv, target);
        return 0;
      }
      int64_t y;
      if (value == 32000) {
        // Asks for a very large move down. Adding a negative origin cancels its subtraction below:
        // origin -5 gives 32762 here and a step of exactly 32767.
        y = 32767 + (oy < 0 ? oy : 0);
      } else {
        // Both terms are 16.16. With a page span of 100.0, page 2 and value 250, 50.0 is left
        // within the page.
        int64_t within = ((int64_t)value << 16) - (int64_t)target * pv->pageSpan;
        // The left-over becomes steps of 16 view units: 50.0 over a step unit of 2.0 is 25 steps,
        // or 400 units, less the gap. A step unit of zero would divide by zero and is taken as the
        // page's top.
        int64_t steps = pv->vStepUnit ? (within << 16) / pv->vStepUnit : 0;  // 16.16
        y = Clamp16(((steps * 16) + 0x8000) >> 16) - (int64_t)g;
      }
      // Turns the wanted origin into a step from the present one. The difference is clamped again,
      // since two values in range can be further apart than 16 bits hold.
      QVPageViewScrollByDelta(pv, 0, Clamp16(Clamp16(y) - (int64_t)oy));
      return 0;
    }
    // An unknown command scrolls nothing and returns its own number plus 10, so 40 gives 50.
    default: return (QSInt16)(command + 10);
  }
}

}  // namespace

// Copies the table, so the caller's need not outlive the call. Null empties the entries, and the
// features behind them are then skipped.
void QVPageViewSetInputProcs(const QVPageViewInputProcs *procs) { gProcs = procs ? *procs : QVPageViewInputProcs{}; }

const QVPageViewInputProcs &qvpv::InputProcs() { return gProcs; }

// The count stops at zero: 1 with a delta of -3 gives 0, so surplus releases do not swallow a
// later hold.
void QVPageViewAdjustArticleSteps(QVPageView pv, QSInt32 delta) {
  if (pv) pv->articleHold = std::max<QSInt32>(pv->articleHold + delta, 0);
}

QSInt32 QVPageViewGetArticleSteps(QVPageView pv) { return pv ? pv->articleHold : 0; }

void QVPageViewReadjustCursor(void) { QVViewReadjustCursor(); }

// Null is ignored. A second registration of the same procedure is kept, and it is then called
// twice for a click nobody takes.
void QSCALL QVPageViewRegisterClickProc(QVPageViewClickProc proc, void *clientData) {
  if (proc) ClickProcs().push_back({proc, clientData});
}
void QSCALL QVPageViewUnregisterClickProc(QVPageViewClickProc proc) { RemoveFirst(ClickProcs(), proc); }
void QSCALL QVPageViewRegisterCursorProc(QVPageViewCursorProc proc, void *clientData) {
  if (proc) CursorProcs().push_back({proc, clientData});
}
void QSCALL QVPageViewUnregisterCursorProc(QVPageViewCursorProc proc) { RemoveFirst(CursorProcs(), proc); }

// Without an annotation layer the answer is 0, the same as a click that no annotation took.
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
  // Negative coordinates are refused before the division: it rounds towards zero, so -3 would
  // otherwise fall in the first row or column.
  if (!pv || !pv->continuous || pv->cellWidth <= 0 || pv->cellHeight <= 0 || x < 0 || y < 0) return -1;
  QSInt32 count = qvpv::PageCount(pv);
  // Counts cells row by row, less the blank cells before the first page. With cells 100 by 200,
  // two columns and one blank, the point (150, 250) gives 1 + 2 - 1, page 2, while (50, 50) gives
  // -1, no page. A point right of the last column counts as in it.
  int64_t index = (int64_t)std::min(x / pv->cellWidth, pv->columns - 1) + (int64_t)(y / pv->cellHeight) * pv->columns -
                  pv->firstColumn;
  return index >= 0 && index < count ? (QSInt32)index : -1;
}

// Answers 1 in every case, so a click beside the pages or in a view without a page counts as
// handled too.
QSBool QSCALL QVPageViewMouseDown(QVView view, QSInt32 x, QSInt32 y, QSInt16 clicks, QSUns16 flags) {
  QVPageView pv = PageViewOf(view);
  if (!HasPage(pv)) return 1;
  if (!pv->continuous) {
    QSBoundaryIgnore([&] { DispatchClick(pv, x, y, flags, clicks); });
    return 1;
  }
  QSInt32 page = QVPageViewHitPage(pv, x, y);
  if (page < 0) return 1;
  // The page's corner is read inside the body, once the page is current; read earlier it would be
  // the corner of the previous page.
  WithPageCurrent(pv, page, true,
                  [&] { DispatchClick(pv, x - QVPageViewGetPageX(pv), y - QVPageViewGetPageY(pv), flags, clicks); });
  // The choice of the most visible page was suspended during the click. This report, which adds no
  // flags, catches up on it and sends changes still pending.
  QVTryOptional([&] { QVPageViewReportChange(pv, 0); });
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
  // No page owns the point, so the cursor is set directly and neither the procedures nor the tool
  // are asked.
  if (page < 0) {
    QVSysSetCursorByKind(0, 0);
    return 1;
  }
  // The page is not held here, and no report follows: a mouse movement borrows the page just for
  // the question.
  WithPageCurrent(pv, page, false, [&] { DispatchCursor(pv, x - QVPageViewGetPageX(pv), y - QVPageViewGetPageY(pv)); });
  return 1;
}

void QSCALL QVPageViewMouseExited(QVView view) {
  QVPageView pv = PageViewOf(view);
  if (!HasPage(pv)) return;
  // Two separate boundaries, so that an error of the tool does not keep the annotation hover from
  // being ended.
  QSBoundaryIgnore([&] { QVToolDispatchLeave(QVAppGetActiveTool(), pv); });
  QSBoundaryIgnore([&] { QVPageViewEndAnnotHover(pv); });
}

QSInt16 QVPageViewKeyDown(QVPageView pv, QSInt32 key, QSInt32 flags) {
  if (!HasPage(pv)) return 0;
  // The active tool sees the key before the table below, and a key it takes does nothing else.
  if (QVToolDispatchKeyDown(QVAppGetActiveTool(), key, flags)) return 1;
  bool shift = (flags & QVModShift) != 0;
  // Cleared for unknown keys alone. A command that raises still counts as handled: the user gets
  // the alert, and the key is not offered elsewhere.
  QSInt16 handled = 1;
  QSErrorCode code = QSTry([&] {
    switch (key) {
      case 1: QVPageViewDeferLastPage(pv); break;
      case 4: QVPageViewDeferFirstPage(pv); break;
      case 5: QVAppOpenHelpDoc(3); break;
      case 11: QVPageViewReadPageUp(pv); break;
      case 12: QVPageViewReadPageDown(pv); break;
      case 13: shift ? QVPageViewReadPageUp(pv) : QVPageViewReadPageDown(pv); break;
      // Ends the reading of an article. With none open the key has no effect but is still
      // consumed.
      case 27:
        if (pv->articleThread != -1 && gProcs.setArticleIndex) gProcs.setArticleIndex(pv, -1);
        break;
      // Up and Down scroll by a line, turning the page at its ends; Left
      // and Right turn pages, with Shift they scroll by a line.
      case 30: QVPageViewScrollByCommand(pv, QVScrollLineUp, 0); break;
      case 31: QVPageViewScrollByCommand(pv, QVScrollLineDown, 0); break;
      case 28:
        if (shift)
          QVPageViewScrollByCommand(pv, QVScrollLineLeft, 0);
        else
          QVPageViewDeferPrevPage(pv);
        break;
      case 29:
        if (shift)
          QVPageViewScrollByCommand(pv, QVScrollLineRight, 0);
        else
          QVPageViewDeferNextPage(pv);
        break;
      default: handled = 0;
    }
  });
  if (code) QVAlertForErrorCode(QV_ERR_CONTEXT_ALONE, code);
  return handled;
}

QSInt16 QVPageViewScrollByCommand(QVPageView pv, QSInt16 command, QSInt32 value) {
  // The scroll routine reads the page's geometry, so it needs a page. The 0 returned without one
  // is the same as for a command carried out.
  if (!HasPage(pv)) return 0;
  return Scroll(pv, command, value);
}

QSInt16 QSCALL QVPageViewReadPageUp(QVPageView pv) {
  if (!pv) return 0;
  // While an article is open the article layer takes the step, 0 for back and 1 for forward. If
  // that layer is not set, the view scrolls by a screen as usual.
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
  // With one page, or none, wrapping would only lead back to the same page.
  if (count <= 1) return;
  bool wrap = QVAppGetPreference(qvpWrapSlideShowPages) != 0;
  // With Shift the click goes backwards. In a wrapping document of 10 pages a Shift click on page
  // 0 leads to page 9, and a plain click on page 9 to page 0. Without wrapping the usual step is
  // requested at the ends as well.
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

// Drops the registrations and the layers' table together, so they have to be set again before
// clicks reach them. The cursor flag is cleared too, or cursor requests could stay blocked.
void QVPageViewInputResetState(void) {
  ClickProcs().clear();
  CursorProcs().clear();
  gProcs = {};
  gAdjustingCursor = 0;
}

namespace {

// Differs from HasPage: a dead document is refused, but a current page is not required.
bool Live(QVPageView pv) { return pv && pv->doc && !pv->doc->dead; }

}  // namespace

void QVPageViewZoomToCommand(QVPageView pv) {
  if (!Live(pv)) return;
  QVZoomToRequest request{(QSInt16)(pv->continuous ? 0 : 1), pv->zoomType, pv->zoom};
  // A result other than 0 leaves the zoom alone. So does a request that comes back unchanged,
  // which spares a needless zoom.
  if (QVDialogZoomTo(pv->doc, &request) != 0) return;
  if (request.zoomType != pv->zoomType || request.scale != pv->zoom)
    QVPageViewZoomTo(pv, request.zoomType, request.scale);
}

void QSCALL QVPageViewZoomButtonPress(QVView, void *pageView) {
  auto *pv = static_cast<QVPageView>(pageView);
  if (!Live(pv)) return;
  // Built before the wait, so that the menu can open as soon as the press is long enough. The
  // scope exit releases it on each way out, also when the dialog is used instead.
  QVMenu menu = gProcs.buildZoomMenu ? gProcs.buildZoomMenu(pv->doc) : nullptr;
  auto release = QSScopeExit([&] {
    if (menu) QVMenuRelease(menu);
  });
  QSInt32 marked = menu ? QVMenuGetFirstMarkedIndex(menu) : -1;
  // With no item marked the last one stands in: a menu of 8 items passes index 7.
  if (marked == -1 && menu) marked = QVMenuGetNumMenuItems(menu) - 1;
  // A press held for half the double-click time asks for the menu.
  const QSUns32 start = QSGetTicks(), hold = QVSysGetDoubleClickTicks() / 2;
  bool held = false;
  // Ends when the button is let go, leaving held false, or when the time is up, leaving it true.
  // The unsigned difference survives a wrap of the tick counter: from 0xFFFFFFF0 to 5 is 21 ticks.
  while ((held = QVSysMouseIsStillDown()) && QSGetTicks() - start < hold) {
  }
  if (!held) {
    QVPageViewZoomToCommand(pv);
    return;
  }
  // Null when the platform has no pop-up procedure; a long press then does nothing.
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
  // The page number goes in and comes back counted from 0. Picking the page already shown changes
  // nothing, and an open article stays as it is.
  if (QVDialogGoToPage(pv->doc, &request) != 0 || request.pageNum == pv->pageNum) return;
  QVPageViewBeginOperation(pv);
  QSErrorCode code = QSTry([&] {
    // Leaving an article by page number first puts the zoom back to the user's default. The zoom
    // precedes the page change, and both are one operation, so they are reported together.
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
constexpr QSInt32 kPageLabelFormat = QV_STR_PAGE_LABEL;

// The page-number label of the page popup and the page-number button.
void FormatPageLabel(char *label, QSInt32 size, QSInt32 page, QSInt32 count) {
  char format[200];
  // Empty beforehand, so that a string that could not be loaded still leaves a terminated format.
  format[0] = 0;
  QVSysLoadString(kPageLabelFormat, format, sizeof format);
  const QSInt32 numbers[2] = {page, count};
  QVFormatWithNumbers(label, size, format, numbers, 2);
}

// The page of the dragged thumb, beside the bar at the view's middle: a
// button made on the first move, wide enough for any page label.
void ShowPagePopup(QVPageView pv, QSInt32 value) {
  QVPageViewStatus &s = pv->status;
  char label[200];
  // Made once per drag and reused for its later moves; HidePagePopup destroys it when the drag is
  // over.
  if (!s.pagePopup) {
    // Measures a label with five-digit numbers, so that the frame need not change while the shown
    // page does. The sizes below are kept when no port can be had.
    FormatPageLabel(label, sizeof label, 99999, 99999);
    QSInt32 w = 120, h = 12;
    if (QVPort port = QVViewAcquirePort(pv->view)) {
      // Caught so that the port is given back before the error goes on.
      QSErrorCode code = QSTry([&] {
        QVPortSetFont(port, "Helvetica", 12, 0);
        QVPortMeasureText(port, label, (QSInt32)std::strlen(label), &w, &h);
      });
      QVViewReleasePort(pv->view, port);
      QSRaiseIfError(code);
    }
    QVLongRect bounds;
    QVViewGetBounds(pv->view, &bounds);
    const QSInt32 r = bounds.right, m = (QSInt32)(((int64_t)bounds.top + bounds.bottom) / 2);
    // Keeps 20 units from the right edge and adds 5 above and below the text. A right edge of 600,
    // middle of 200 and text of 120 by 12 give 460 to 580 across and 189 to 211 down.
    const QVLongRect frame{r - w - 20, m - h / 2 - 5, r - 20, m + h / 2 + 5};
    s.pagePopup = QVViewNewByClassName("QVButton", nullptr, &frame, pv->view);
    if (!s.pagePopup) return;
    char face[64] = "";
    QSInt32 size = 0;
    QSInt16 style = 0;
    QVSysGetUIFont(QSAtomFromString("System"), -1, face, (QSInt32)sizeof face, &size, &style);
    // The font no longer follows the button's height.
    const QVViewAttrPair pairs[] = {{QVButtonAttrFontFollowsHeight, 0},
                                    {QVButtonAttrFace, (QVAttrValue)face},
                                    {QVButtonAttrSize, size},
                                    {QVButtonAttrStyle, style}};
    QVViewSetAttributes(s.pagePopup, pairs, 4);
  }
  // The value is on the scale of the model the bar was given.
  QSInt16 hMin, hValue, hMax, vMin, vValue, vMax;
  if (!pv->continuous) QVPageViewComputeScrollModel(pv, &hMin, &hValue, &hMax, &vMin, &vValue, &vMax);
  // Pages count from 0 inside and from 1 in the label.
  FormatPageLabel(label, sizeof label, QVPageViewPageFromScrollValue(pv, value) + 1, qvpv::PageCount(pv));
  QVViewSetAttribute(s.pagePopup, QVButtonAttrLabel, (QVAttrValue)label);
  QVViewUpdateNow(s.pagePopup);
  s.pagePopupShown = 1;
}

void HidePagePopup(QVPageView pv) {
  QVPageViewStatus &s = pv->status;
  if (!s.pagePopupShown) return;
  s.pagePopupShown = 0;
  QVView popup = s.pagePopup;
  // Forgotten before it is destroyed, so that nothing run by the destruction can reach the dying
  // view through the page view.
  s.pagePopup = nullptr;
  if (popup) QSTryIgnore([&] { QVViewDestroy(popup); });
}

template <class Body>
void ScrollBarEvent(QVPageView pv, Body &&body) {
  // The body may rely on a page view whose document is alive; for others it does not run.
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
    // A moving thumb just shows the page it would reach. The view itself scrolls when the thumb is
    // released.
    if (part == kPartThumbMoving) {
      ShowPagePopup(pv, value);
      return;
    }
    // Any other event ends the thumb's drag.
    auto hide = QSScopeExit([&] { HidePagePopup(pv); });
    // Tested after the pop-up's removal is arranged, so that even an unknown part takes the pop-up
    // away.
    if (part < kPartLineUp || part > kPartThumbMoving) return;
    // The commands stand in the order of the part numbers, so the part is the index. A moving
    // thumb has already left, which makes the released thumb, 4, the highest index here.
    if (!pv->continuous) {
      // clang-format off
      constexpr QSInt16 kCommands[] = {QVScrollLineUp, QVScrollLineDown, QVScrollScreenUp, QVScrollScreenDown,
                                       QVScrollVPosition};
      // clang-format on
      QVPageViewScrollByCommand(pv, kCommands[part], value);
      return;
    }
    QSInt32 page = QVPageViewPageFromScrollValue(pv, value);
    // In the continuous layout a release over another page goes to that page. Within the same page
    // the view scrolls to the exact place.
    if (part == kPartThumbReleased && page != pv->pageNum) {
      QVPageViewGoTo(pv, page);
      return;
    }
    if (!pv->status.vScrollBarProc) return;
    bool line = part == kPartLineUp || part == kPartLineDown;
    // Line steps alone count as tracking; a page step or a released thumb gets its own history
    // entry.
    if (line) QVViewHistorySetScrollTracking(1);
    QSErrorCode code = QSTry([&] {
      QVViewScrollVCommand(pv->view, part, (QSInt16)std::clamp<QSInt32>(value, -32768, 32767));
      // Has to come while tracking is still on: a document's own history records from the
      // notification that this report sends.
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
    // Unlike the vertical bar, this one has no page to choose and no pop-up, so the thumb's parts
    // go to the view like the others.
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

constexpr QSInt32 kZoomLabelString = 78;

// The array must hold at least count numbers, in the order the format uses them.
void SetLabel(QVView button, QSInt32 format, const QSInt32 *numbers, QSInt32 count) {
  char text[200], label[200];
  text[0] = 0;
  QVSysLoadString(format, text, sizeof text);
  QVFormatWithNumbers(label, sizeof label, text, numbers, count);
  QVViewSetAttribute(button, QVButtonAttrLabel, (QVAttrValue)label);
}

}  // namespace

void QSCALL QVPageViewLayoutButtonPress(QVView, void *pageView) {
  auto *pv = static_cast<QVPageView>(pageView);
  if (!Live(pv) || !gProcs.buildLayoutMenu) return;
  QVMenu menu = gProcs.buildLayoutMenu(pv->doc);
  if (!menu) return;
  // Covers the return below as well, so the menu is released even when there is no procedure to
  // show it.
  auto release = QSScopeExit([&] { QVMenuRelease(menu); });
  auto popup = QV_PLAT_ENTRY(QVAppGetBuiltInProcs(), QVAppBuiltInProcs, menuDoPopup);
  if (!popup) return;
  QSInt32 x = 0, y = 0;
  QVViewGetScreenMousePos(pv->view, &x, &y);
  popup(menu, x, y, 0, QVMenuGetFirstMarkedIndex(menu));
}

// Takes a page counted from 0, so page 0 of 12 is shown as 1 of 12. It need not be the current
// page.
void QVPageViewShowPageLabel(QVPageView pv, QSInt32 pageNum, QSBool updateNow) {
  if (!pv || !pv->status.pageButton) return;
  char label[200];
  FormatPageLabel(label, sizeof label, pageNum + 1, qvpv::PageCount(pv));
  QVViewSetAttribute(pv->status.pageButton, QVButtonAttrLabel, (QVAttrValue)label);
  if (updateNow) QVViewUpdateNow(pv->status.pageButton);
}

// The zoom is 16.16: 0x18000 is 1.5 and shows 150, and 43691, about two thirds, shows 67.
void QVPageViewShowZoomLabel(QVPageView pv) {
  if (!pv || !pv->status.zoomButton) return;
  // The percentage rounded half up.
  const QSInt32 percent = (QSInt32)(((int64_t)pv->zoom * 100 + 0x8000) >> 16);
  SetLabel(pv->status.zoomButton, kZoomLabelString, &percent, 1);
}

void QVPageViewUpdateVScrollBar(QVPageView pv) {
  // Skipped while an operation is open, when page and zoom may not belong together yet. The report
  // sent after it updates the bar.
  if (!pv || !pv->page || pv->opNesting) return;
  // The single-page layout sets the bar from its own model; in the continuous one the bar's values
  // are left to the view.
  if (QVView bar = pv->status.vScrollBar; bar && !pv->continuous) {
    // A value of -1 stands for nothing to scroll, and the bar is then disabled with the smallest
    // thumb.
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
      // With view 416, page 790, gap 5, ten pages and maximum 1000, the pages take 8000 units and
      // the thumb is 400 * 1000 / 8000 = 50. A page that fits whole gives 1000 / 10 = 100. The
      // clamp keeps a thumb of at least 1 in very long documents.
      int64_t size = h < p + 2 * g ? (h - 16) * vMax / std::max<int64_t>(whole, 1) : (int64_t)vMax / n;
      thumb = (QSInt32)std::clamp<int64_t>(size, 1, std::max<QSInt16>(vMax, 1));
    }
    const QVViewAttrPair pairs[] = {{QVScrollBarEnabled, vValue != -1},
                                    {QVScrollBarMinimum, vMin},
                                    {QVScrollBarMaximum, vMax},
                                    {QVScrollBarPosition, vValue},
                                    {QVScrollBarPageSize, thumb}};
    QVViewSetAttributes(bar, pairs, 5);
  }
  QVViewUpdateScrollThumbs(pv->view);
}

namespace {

constexpr QVMenuTableRow kRowEnd{QVMenuRowEnd, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0};
constexpr QVMenuTableRow kSeparator{
    QVMenuRowSeparator, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0};

// The row of that name in the built-in menu table, or none.
const QVMenuTableRow *BuiltInRow(const char *name) {
  // The walk relies on the table's closing row to stop. A platform without a table gives no row,
  // and items without a name are passed over.
  const QVMenuTableRow *row = QV_PLAT_ENTRY(QVAppGetBuiltInProcs(), QVAppBuiltInProcs, menuTable);
  for (; row && row->kind != QVMenuRowTableEnd; ++row)
    if (row->kind == QVMenuRowItem && row->name && std::strcmp(row->name, name) == 0) return row;
  return nullptr;
}

// The Edit menu's command of the edit pop-up's order (undo, cut, copy,
// paste, clear, select all, properties), or none.
const QVMenuCommand *EditCommand(QSInt32 index) {
  // The index is not checked: it must be within the order above, 0 for undo to 6 for properties.
  const QVMenuCommand *commands = QV_PLAT_ENTRY(QVAppGetBuiltInProcs(), QVAppBuiltInProcs, editCommands);
  return commands ? &commands[index] : nullptr;
}

// The four fallbacks for going back and forward work on the application's history and ignore the
// client data.
void QSCALL GoBackExecute(void *) { QVAppGoBack(); }
QSBool QSCALL GoBackEnabled(void *) { return QVAppCanGoBack(); }
void QSCALL GoForwardExecute(void *) { QVAppGoForward(); }
QSBool QSCALL GoForwardEnabled(void *) { return QVAppCanGoForward(); }

// An item of the context menu: the procedures of the built-in item of the
// same name, else those given. Titles are the language library's strings.
struct ContextItem {
  // Also the key for the search in the built-in table; null makes the entry a separator.
  const char *name;
  QSInt32 title, help;
  QSUns32 flags;
  QSInt32 editIndex;  // the edit command standing in, or -1
  // Used when neither the built-in table nor the edit commands supply procedures. Both null leaves
  // the item without any.
  QVMenuExecuteProc execute;
  QVMenuComputeEnabledProc enabled;
};

// clang-format off
const ContextItem kContextItems[] = {
    {"GoBack",       145, 9,  1, -1, GoBackExecute,          GoBackEnabled},
    {"GoForward",    146, 10, 1, -1, GoForwardExecute,       GoForwardEnabled},
    {nullptr,        0,   0,  0, -1, nullptr,                nullptr},
    {"Cut",          122, 0,  1, 1,  nullptr,                nullptr},
    {"Copy",         123, 0,  1, 2,  nullptr,                nullptr},
    {"Paste",        124, 0,  1, 3,  nullptr,                nullptr},
    {"Clear",        125, 0,  0, 4,  nullptr,                nullptr},
    {"SelectAll",    126, 0,  0, 5,  nullptr,                nullptr},
    {nullptr,        0,   0,  0, -1, nullptr,                nullptr},
    {"MyProperties", 127, 0,  0, -1, QVPageViewDoProperties, QVPageViewPropertiesEnabled},
};
// clang-format on
constexpr QSInt32 kContextMenuTitle = 120;
constexpr QSInt32 kPropertiesIndex = 6;

// The page view's context menu; the items act on the document.
QVMenu NewContextMenu(QVDoc doc) {
  std::vector<QVMenuTableRow> table;
  table.push_back(
      {QVMenuRowMenu, nullptr, kContextMenuTitle, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0});
  for (const ContextItem &item : kContextItems) {
    if (!item.name) {
      table.push_back(kSeparator);
      continue;
    }
    QVMenuTableRow row{QVMenuRowItem, item.name, item.title, item.help, item.execute, nullptr,
                       item.enabled,  nullptr,   nullptr,    nullptr,   item.flags};
    // The properties item keeps its own procedures, which look up the built-in command each time
    // they are used.
    const QVMenuTableRow *builtIn = item.execute == QVPageViewDoProperties ? nullptr : BuiltInRow(item.name);
    if (builtIn) {
      row.execute = builtIn->execute;
      row.computeEnabled = builtIn->computeEnabled;
      row.computeMarked = builtIn->computeMarked;
    } else if (const QVMenuCommand *command = item.editIndex >= 0 ? EditCommand(item.editIndex) : nullptr) {
      row.execute = command->execute;
      row.computeEnabled = command->computeEnabled;
    }
    table.push_back(row);
  }
  // Two closing rows are needed: this one ends the menu, the next ends the table.
  table.push_back(kRowEnd);
  table.push_back({QVMenuRowTableEnd, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0});
  return QVMenuNewFromTable(table.data(), doc);
}

// The properties command: the built-in "Properties" item's procedures,
// else the Edit menu's.
void PropertiesCommand(QVMenuExecuteProc *execute, QVMenuComputeEnabledProc *enabled) {
  *execute = nullptr;
  *enabled = nullptr;
  // A row found here decides, even if its procedures are null; the Edit menu is not tried after
  // it. With neither source both results stay null, and the callers test for that.
  if (const QVMenuTableRow *row = BuiltInRow("Properties")) {
    *execute = row->execute;
    *enabled = row->computeEnabled;
  } else if (const QVMenuCommand *command = EditCommand(kPropertiesIndex)) {
    *execute = command->execute;
    *enabled = command->computeEnabled;
  }
}

bool PointInTextSelection(QVPageView pv, QSInt32 x, QSInt32 y) {
  const QVAppDocProcs *docs = QVAppGetDocProcs();
  if (!docs->getSelectionType || !docs->getSelection || !gProcs.isPointInTextSelection) return false;
  // Has to precede the cast below: the selection is an untyped pointer, and its type tells what it
  // points to.
  if (docs->getSelectionType(pv->doc) != QSAtom_Text) return false;
  void *selection = docs->getSelection(pv->doc);
  if (!selection) return false;
  QSInt32 page = -1;
  // The coordinates belong to the current page, so a selection on another page cannot be under
  // them. One whose page cannot be read counts as not hit.
  if (QSTry([&] { page = PDTextSelectGetPage(static_cast<PDTextSelect>(selection)); }) || page != pv->pageNum)
    return false;
  return gProcs.isPointInTextSelection(pv, x, y, selection) != 0;
}

// The edit pop-up over a text selection, else the context menu, at the
// mouse.
void ShowContextMenu(QVPageView pv, QSInt32 x, QSInt32 y) {
  if (PointInTextSelection(pv, x, y)) {
    QVViewShowPopupMenu(pv->view);
    return;
  }
  auto popup = QV_PLAT_ENTRY(QVAppGetBuiltInProcs(), QVAppBuiltInProcs, menuDoPopup);
  if (!popup) return;
  QVMenu menu = NewContextMenu(pv->doc);
  if (!menu) return;
  auto release = QSScopeExit([&] { QVMenuRelease(menu); });
  // The point passed in is relative to the page and served the selection test; the menu needs the
  // mouse's place on the screen.
  QSInt32 sx = 0, sy = 0;
  QVViewGetScreenMousePos(pv->view, &sx, &sy);
  popup(menu, sx, sy, 1, 0);
}

}  // namespace

QSBool QSCALL QVPageViewRightMouseDown(QVView view, QSInt32 x, QSInt32 y, QSInt16, QSUns16) {
  QVPageView pv = PageViewOf(view);
  // The 0 leaves the click unhandled. In full screen it is taken without a menu instead.
  if (!HasPage(pv) || !pv->doc->defaultKind) return 0;
  if (QVDocIsFullScreen(pv->doc)) return 1;
  if (!pv->continuous) {
    ShowContextMenu(pv, x, y);
    return 1;
  }
  // Beyond the last page the last page's menu.
  const QSInt32 page = QVPageViewPageAtPoint(pv, x, y);
  // The page is held so that a change reported while the menu is up does not make another page
  // current under it.
  WithPageCurrent(pv, page, true, [&] { ShowContextMenu(pv, x - QVPageViewGetPageX(pv), y - QVPageViewGetPageY(pv)); });
  QVTryOptional([&] { QVPageViewReportChange(pv, 0); });
  return 1;
}

void QSCALL QVPageViewDropFiles(QVView view, QVDropHandle drop, QSInt32, QSInt32) {
  QVPageView pv = PageViewOf(view);
  if (!HasPage(pv)) return;
  auto insert = QVAppGetDocProcs()->insertFiles;
  if (!insert) return;
  // The index -1 asks for the number of files rather than a name. The names stay with the drop
  // handle, which goes on to the document's procedure.
  const QSInt32 count = QVViewGetDroppedFileName(view, drop, -1, nullptr, 0);
  // The current page is the reference for the insertion; the point of the drop is not used.
  insert(pv->doc, drop, count, pv->pageNum);
}

// Without an enabling procedure the command counts as disabled, even if it could be executed.
QSBool QSCALL QVPageViewPropertiesEnabled(void *doc) {
  QVMenuExecuteProc execute;
  QVMenuComputeEnabledProc enabled;
  PropertiesCommand(&execute, &enabled);
  return execute && enabled && enabled(doc);
}

void QSCALL QVPageViewDoProperties(void *doc) {
  QVMenuExecuteProc execute;
  QVMenuComputeEnabledProc enabled;
  PropertiesCommand(&execute, &enabled);
  // Asks again at the moment of execution, since the selection may have changed after the menu was
  // drawn.
  if (execute && enabled && enabled(doc)) execute(doc);
}
