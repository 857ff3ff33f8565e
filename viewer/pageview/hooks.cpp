// Page-view hooks: the draw procedures that tools and plug-ins run over each
// drawn page, the device rectangle they draw into, and the change report
// that tells the document's parties what moved.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "pageview_priv.h"
#include "pd_annot.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_ext.h"
#include "qs_notify.h"
#include "qv_idle.h"
#include "qv_pageview_input.h"
#include "qv_prefs.h"
#include "qv_rect.h"
#include "qv_try.h"
#include "qv_view.h"
#include "qv_views.h"

namespace {

constexpr QSDevRect kNoDrawRect = {-32768, -32768, 32767, 32767};

struct DrawProc {
  QVPageViewDrawProc proc;
  void *clientData;
};

// Process-wide, in the order registered.
std::vector<DrawProc> &DrawProcs() {
  static std::vector<DrawProc> procs;
  return procs;
}

// A report held back while an operation was open goes out after the page
// view's next draw.
void QSCALL AfterDraw(void *pageView, void *clientData) {
  if (pageView != clientData) return;
  auto *pv = static_cast<QVPageView>(pageView);
  QSNotifierUnregister(QSNotifQVPageViewAfterDraw, QSExtGetHost(), (void *)AfterDraw, pv);
  pv->reportDeferred = 0;
  if (pv->changeFlags) QVPageViewReportChange(pv, 0);
}

// The page of a grid with the largest visible part; the earlier page wins
// a tie.
QSInt32 MostVisiblePage(QVPageView pv) {
  QSInt32 first = QVPageViewGetFirstVisiblePageNum(pv), last = QVPageViewGetLastVisiblePageNum(pv);
  QVLongRect visible;
  QVViewGetBounds(pv->view, &visible);
  QSInt32 best = pv->pageNum;
  int64_t bestArea = -1;
  for (QSInt32 i = first; i <= last && i >= 0; i++) {
    QVLongRect cell;
    QVPageViewGetCellRect(pv, i, &cell);
    QVLongRect seen;
    int64_t area = QVLongRectIntersect(&cell, &visible, &seen)
                       ? ((int64_t)seen.right - seen.left) * ((int64_t)seen.bottom - seen.top)
                       : 0;
    if (area > bestArea) best = i, bestArea = area;
  }
  return best;
}

constexpr QSUns32 kCurrentPagePeriod = 5;

// The edit view of an open note that is the selection follows the view.
void FollowOpenNote(QVPageView pv) {
  auto follow = qvpv::InputProcs().followOpenNote;
  const QVAppDocProcs *docs = QVAppGetDocProcs();
  if (!follow || !docs->getSelectionType || !docs->getSelection) return;
  if (docs->getSelectionType(pv->doc) != QSAtom_Annotation) return;
  const auto *note = static_cast<const PDAnnot *>(docs->getSelection(pv->doc));
  if (!note) return;
  QVTryOptional([&] {
    if (PDAnnotGetSubtype(*note) == QSAtom_Text && PDTextAnnotIsOpen(*note)) follow(pv, *note);
  });
}

// Makes the page with the largest visible part current; true when it
// changed. Raises what making it current raised.
bool FollowMostVisiblePage(QVPageView pv) {
  QSInt32 best = MostVisiblePage(pv);
  if (best == pv->pageNum || best < 0) return false;
  QVPageViewSetPageNum(pv, best);
  return true;
}

// While the file arrives the current page follows the scrolling only once
// the view is drawn: then the page's data is there.
void QSCALL CurrentPageIdle(void *clientData) {
  auto *pv = static_cast<QVPageView>(clientData);
  if (pv->deferPending || !QVViewIsFullyDrawn(pv->view)) return;
  bool changed = false;
  // Data still to come: tried again on the next tick.
  if (QSTry([&] { changed = FollowMostVisiblePage(pv); }) == QSErrFileNotYet) return;
  QVAppUnregisterIdleProc(CurrentPageIdle, pv);
  QVPageViewReportChange(pv, changed ? QVPageViewChangedPage : 0);
}

}  // namespace

void QSCALL QVPageViewRegisterDrawProc(QVPageViewDrawProc proc, void *clientData) {
  if (proc) DrawProcs().push_back({proc, clientData});
}

void QSCALL QVPageViewUnregisterDrawProc(QVPageViewDrawProc proc) {
  auto &procs = DrawProcs();
  for (auto it = procs.begin(); it != procs.end(); ++it)
    if (it->proc == proc) {
      procs.erase(it);
      return;
    }
}

void QVPageViewGetDrawRect(QVPageView pv, QSDevRect *rect) {
  if (pv && rect) *rect = pv->drawRect;
}

void QVPageViewSetDrawRect(QVPageView pv, const QSDevRect *rect) {
  if (pv) pv->drawRect = rect ? *rect : kNoDrawRect;
}

void QVPageViewHooksResetState(void) { std::vector<DrawProc>().swap(DrawProcs()); }

namespace qvpv {

void RunDrawProcs(QVPageView pv, const QSDevRect *rect, bool highlight) {
  QVPageViewSetDrawRect(pv, rect);
  // A procedure may unregister itself (or others) while it runs.
  const std::vector<DrawProc> procs = DrawProcs();
  for (const DrawProc &p : procs) QSBoundaryIgnore([&] { p.proc(pv, &pv->drawRect, p.clientData); });
  if (highlight) QSBoundaryIgnore([&] { QVDocHighlightSelection(pv->doc); });
  QVPageViewSetDrawRect(pv, nullptr);
}

void UpdateDocStatus(QVPageView pv) {
  if (!pv->status.layoutButton) return;
  if (auto update = QVAppGetDocProcs()->updateStatus) QVTryOptional([&] { update(pv->doc, 0); });
}

void ForgetDeferredReport(QVPageView pv) {
  QVAppUnregisterIdleProc(CurrentPageIdle, pv);
  if (!pv->reportDeferred) return;
  QSNotifierUnregister(QSNotifQVPageViewAfterDraw, QSExtGetHost(), (void *)AfterDraw, pv);
  pv->reportDeferred = 0;
}

}  // namespace qvpv

void QVPageViewReportChange(QVPageView pv, QSInt16 bits) {
  if (!pv) return;
  pv->changeFlags |= bits;
  if (!pv->doc || !pv->page) return;
  if (pv->opNesting > 0) {
    if (!pv->reportDeferred) {
      QSNotifierRegister(QSNotifQVPageViewAfterDraw, QSExtGetHost(), (void *)AfterDraw, pv);
      pv->reportDeferred = 1;
    }
    return;
  }
  if (!pv->clickPageHeld) {
    QVAppUnregisterIdleProc(CurrentPageIdle, pv);
    if (pv->continuous && MostVisiblePage(pv) != pv->pageNum) {
      // While the file arrives another page becomes current once the view
      // is drawn, so that its data is there.
      if (pv->doc->loadState) {
        QVTryOptional([&] { QVAppRegisterIdleProc(CurrentPageIdle, pv, kCurrentPagePeriod); });
      } else {
        bool changed = false;
        QVTryOptional([&] { changed = FollowMostVisiblePage(pv); });
        if (changed) pv->changeFlags |= QVPageViewChangedPage;
      }
    }
  }
  if (!pv->changeFlags) return;
  QSInt16 flags = pv->changeFlags;
  FollowOpenNote(pv);
  if (auto changed = QV_PLAT_ENTRY(pv->platProcs, QVPageViewPlatProcs, PageViewChanged))
    QSBoundaryIgnore([&] { changed(pv, (QSUns16)flags); });
  if (flags & QVPageViewChangedPage) {
    QVTryOptional([&] { QVPageViewShowPageLabel(pv, pv->pageNum, 0); });
    qvpv::UpdateDocStatus(pv);
  }
  if (flags & QVPageViewChangedZoom) QVTryOptional([&] { QVPageViewShowZoomLabel(pv); });
  if (flags & (QVPageViewChangedScroll | QVPageViewChangedPage | QVPageViewChangedZoom))
    QVTryOptional([&] { QVPageViewUpdateVScrollBar(pv); });
  // Full screen may hide the cursor; the slide show then keeps it so.
  if (!QVDocIsFullScreen(pv->doc) || QVDocViewerPref(pv->doc, "DisableFullscreen") ||
      !QVAppGetPreference(qvpFullScreenCursor))
    QSBoundaryIgnore([&] { QVViewReadjustCursor(); });
  QSNotifyQVPageViewAfterChange(pv, flags);
  pv->changeFlags = 0;
}

void QVPageViewHoldChanges(QVPageView pv) {
  if (pv) pv->changesHeld = 1;
}

void QVPageViewReleaseChanges(QVPageView pv) {
  if (!pv) return;
  pv->changesHeld = 0;
  QVPageViewReportChange(pv, 0);
}

namespace {

// The layers' draw procedures, registered in their places at start-up;
// they do nothing until the layers are there.
void QSCALL DrawAnnotsProc(QVPageView pv, QSDevRect *rect, void *) {
  if (auto draw = qvpv::InputProcs().drawAnnots) draw(pv, rect);
}
void QSCALL DrawThreadIndicatorProc(QVPageView pv, QSDevRect *, void *) {
  if (auto draw = qvpv::InputProcs().drawThreadIndicator) draw(pv);
}

}  // namespace

void QVPageViewRegisterBuiltIns(void) {
  QVPageViewRegisterViewClass();
  QVPageViewRegisterDrawProc(DrawAnnotsProc, nullptr);
  if (auto reg = qvpv::InputProcs().registerSelectionServers) reg();
  QVPageViewRegisterDrawProc(DrawThreadIndicatorProc, nullptr);
  // The document view holds drawing while it lays out its panes.
  static const QVDrawingHoldProcs kHold{QVSuspendDrawing, QVResumeDrawing};
  QVDocViewSetDrawingHoldProcs(&kHold);
}

void QVPageViewSetStatus(QVPageView pv, const char *text, QSInt32 first, QSInt32, void *icon) {
  if (!pv || !pv->status.layoutButton) return;
  QVView button = pv->status.layoutButton;
  QVViewSetAttribute(button, QVButtonAttrLabel, (QVAttrValue)(text ? text : ""));
  QVViewSetAttribute(button, QVButtonAttrIcon, (QVAttrValue)icon);
  if ((QSInt16)first) {
    QVViewSetAttribute(button, QVButtonAttrClickProc, (QVAttrValue)QVPageViewStatusClick);
    QVViewSetAttribute(button, QVButtonAttrClickData, (QVAttrValue)pv);
    QVViewSetAttribute(button, QVButtonAttrPressProc, 0);
    QVViewSetAttribute(button, QVButtonAttrPressData, 0);
  } else {
    QVViewSetAttribute(button, QVButtonAttrClickProc, 0);
    QVViewSetAttribute(button, QVButtonAttrClickData, 0);
    QVViewSetAttribute(button, QVButtonAttrPressProc, (QVAttrValue)QVPageViewLayoutButtonPress);
    QVViewSetAttribute(button, QVButtonAttrPressData, (QVAttrValue)pv);
  }
}

void QSCALL QVPageViewStatusClick(QVView, void *pageView) {
  auto *pv = static_cast<QVPageView>(pageView);
  if (!pv || !pv->doc) return;
  if (auto click = QVAppGetDocProcs()->statusClick) click(pv->doc);
}
