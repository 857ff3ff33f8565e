// The thumbnail pane: the program-wide thumbnail scale, the grid of cells,
// the pane's record, drawing cells and labels in passes, the page box, and
// how the pane follows the page view and the document's pages.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "doc_priv.h"
#include "pd_misc.h"
#include "pd_page_content.h"
#include "pd_trans.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_file.h"
#include "qs_mem.h"
#include "qs_notify.h"
#include "qs_time.h"
#include "qv_app.h"
#include "qv_pageview.h"
#include "qv_port.h"
#include "qv_prefs.h"
#include "qv_rect.h"
#include "qv_selection.h"
#include "qv_shell.h"
#include "qv_string_ids.h"
#include "qv_thumb_pane.h"
#include "qv_try.h"
#include "qv_view.h"
#include "qv_views.h"
#include "thumb_pane_priv.h"

namespace {

constexpr QSFixed kOne = 0x10000;
// The longest time, in ticks, that a pass with a nonzero mode goes on starting new cells.
constexpr QSInt32 kPassTicks = 12;
constexpr QSInt32 kErrorContext = QV_ERR_CONTEXT_THUMBS;
constexpr QVColor kBackground = {QVColorRGB, {0x8000, 0x8000, 0x8000, 0}};
constexpr QVColor kPlaceholder = {QVColorRGB, {0xC0C0, 0xC0C0, 0xC0C0, 0}};
constexpr QVColor kWhite = {QVColorRGB, {kOne, kOne, kOne, 0}};
constexpr QVColor kBlack = {QVColorRGB, {0, 0, 0, 0}};

// The scale is 16.16 fixed point: 0x2000 is 1/8, and QVThumbSetScale's formula turns it into the
// cell size 100 by 106 below. The three values must change together.
QSFixed gScale = 0x2000;
QSInt32 gW = 100, gH = 106;
// The tick after which the page being drawn into a cell is cancelled. QVThumbViewDrawCell sets it
// just before drawing and QVThumbDrawCancelTest reads it.
QSUns32 gDeadline;
// While this is set, QVThumbViewGetThumbInfo does not report errors to the user. QVThumbQuiet
// objects set and restore it.
bool gQuiet;
std::vector<std::pair<QVThumbNotifyProc, void *>> gNotify;

// The cast holds only while core is the first member of QVThumbPaneState, because panes are handed
// out as the address of core.
QVThumbPaneState *S(QVThumbPane pane) { return reinterpret_cast<QVThumbPaneState *>(pane); }

PDDoc PdOf(const QVThumbPaneState *s) { return s && s->core.doc ? QVDocGetPDDoc(s->core.doc) : nullptr; }

// Gives 0 without a document or when the count raises, so page checks and grid sizes treat the
// pane as empty.
QSInt32 PageCount(const QVThumbPaneState *s) {
  QSInt32 n = 0;
  if (PDDoc d = PdOf(s)) QVTryOptional([&] { n = PDDocGetNumPages(d); });
  return n;
}

// Kept at 1 or more because other functions divide by it.
QSInt32 Columns(const QVThumbPaneState *s) { return s->core.columns > 0 ? s->core.columns : 1; }
// The 25 units below the picture area hold the margins and the label. CellRect uses the same
// number, and the two must agree or cells would overlap or leave gaps.
QSInt32 RowHeight() { return gH + 25; }
// Rounds up, so 10 pages in 3 columns take 4 rows.
QSInt32 Rows(const QVThumbPaneState *s) { return (PageCount(s) + Columns(s) - 1) / Columns(s); }

QVPageView PageViewOf(const QVThumbPaneState *s) { return s->core.doc ? QVDocGetPageView(s->core.doc) : nullptr; }

bool ValidPage(const QVThumbPaneState *s, QSInt32 page) { return page >= 0 && page < PageCount(s); }

bool Arriving(const QVThumbPaneState *s) { return s->core.doc && s->core.doc->loadState != 0; }

// The page view's view is taken as disabled while it is hidden.
bool PageViewDisabled(const QVThumbPaneState *s) {
  QVPageView pv = PageViewOf(s);
  QVView v = pv ? QVPageViewGetView(pv) : nullptr;
  return v && !QVViewIsShown(v);
}

QVLongRect CellRect(const QVThumbPaneState *s, QSInt32 page) {
  QSInt32 x = 0, y = 0;
  QVThumbViewGetCellOrigin(const_cast<QVThumbPane>(&s->core), page, &x, &y);
  return QVLongRect{x, y, x + gW + 10, y + gH + 25};
}

// Rectangles that only share an edge do not meet.
bool Meets(const QVLongRect &a, const QVLongRect &b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

QSInt32 Width(const QVLongRect &r) { return r.right - r.left; }

// The wait flag of the document's file, set for the life of the object.
struct NoWait {
  QSFile file = nullptr;
  QSInt16 old = 0;
  NoWait(const QVThumbPaneState *s, QSInt16 noWait) {
    if (PDDoc d = PdOf(s)) QVTryOptional([&] { file = PDDocGetFile(d); });
    if (file) old = QSFileSetWaitFlag(file, noWait);
  }
  // The old flag goes back on every way out of the scope, a raise included.
  ~NoWait() {
    if (file) QSFileSetWaitFlag(file, old);
  }
};

using Quiet = QVThumbQuiet;

template <class Body>
void OnPort(const QVThumbPaneState *s, Body &&body) {
  if (!s->core.view) return;
  QVPort port = QVViewAcquirePort(s->core.view);
  if (!port) return;
  // A raise from the body is held back until the port is released, then passed on.
  QSErrorCode code = QSTry([&] { body(port); });
  QVViewReleasePort(s->core.view, port);
  QSRaiseIfError(code);
}

void Shadow(QVPort port, const QVLongRect &r) {
  // The shadow is two strips just outside the widened frame. For a rectangle 0,0,100,50 they are
  // 2,51,101,52 and 101,2,102,52, so the corner belongs to the right strip alone and is filled
  // once.
  const QVLongRect bottom{r.left + 2, r.bottom + 1, r.right + 1, r.bottom + 2};
  const QVLongRect right{r.right + 1, r.top + 2, r.right + 2, r.bottom + 2};
  QVPortFillRect(port, &bottom);
  QVPortFillRect(port, &right);
}

void FrameWidened(QVPort port, const QVLongRect &r) {
  const QVLongRect outer{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
  QVPortFrameRect(port, &outer);
}

QSBool QSCALL CancelTest(void *) { return QVThumbDrawCancelTest(); }

// Fills in copy mode.
void Fill(QVView view, const QVLongRect *rect, const QVColor &color) {
  QVPort port = QVViewAcquirePort(view);
  if (!port) return;
  QVPortSetDrawMode(port, 0);
  QVPortSetColor(port, &color);
  QVPortFillRect(port, rect);
  QVViewReleasePort(view, port);
}

QSAtom LabelFont() { return QSAtomFromString("ThumbBoxText"); }

void SetContent(QVThumbPaneState *s, QSInt32 width, QSInt32 height) {
  const QVLongRect content{0, 0, width, Rows(s) * RowHeight() + 10};
  QVViewSetContentRect(s->core.view, &content);
  QVViewSetScrollSteps(s->core.view, 0, height - 16, 0, 16);
}

void InvalidateRange(QVThumbPaneState *s, QSInt32 first, QSInt32 last) {
  if (!s->core.view) return;
  // last is included in the range, and a negative first starts at page 0.
  for (QSInt32 p = std::max<QSInt32>(first, 0); p <= last; ++p) {
    const QVLongRect cell = CellRect(s, p);
    QVViewInvalidateRect(s->core.view, &cell);
  }
}

void ShowIfWorthIt(QVThumbPaneState *s) {
  // A waiting cell shows only a placeholder, so no box is drawn on it. Callers come here with no
  // box on the screen, since drawing it a second time would take it away.
  if (Width(s->pageBox) > 1 && s->currentKind != QVThumbKindWaiting) {
    QVThumbViewDrawPageBox(&s->core);
    s->pageBoxShown = 1;
  }
}

// The current page taken up: its kind, rectangles and scale, its label
// highlighted, the page box computed.
void TakeCurrent(QVThumbPaneState *s, QSInt32 page) {
  // This call can raise. currentPage is set only after it and the label have succeeded, so a
  // failed attempt does not pass for a current page already taken up.
  s->currentKind = QVThumbViewGetThumbInfo(&s->core, page, &s->currentPicture, &s->currentLabel, &s->pageBoxScale,
                                           nullptr, nullptr, nullptr);
  QVThumbViewDrawLabel(&s->core, &s->currentLabel, page, 1);
  // Cleared first because QVThumbViewComputePageBox can return early and leave the field as it
  // was, which would keep the box of the previous page.
  s->pageBox = QVLongRect{};
  s->currentPage = page;
  QVThumbViewComputePageBox(&s->core);
}

/* ---- Services to the page selection ---- */

QSInt32 QSCALL ProcPageAt(QVThumbPane pane, QSInt32 x, QSInt32 y) { return QVThumbViewPageAtPoint(pane, x, y); }
void QSCALL ProcRects(QVThumbPane pane, QSInt32 page, QVLongRect *picture, QVLongRect *label) {
  Quiet quiet;
  QVThumbViewGetThumbInfo(pane, page, picture, label, nullptr, nullptr, nullptr, nullptr);
}
QSInt32 QSCALL ProcLastVisible(QVThumbPane pane) { return QVThumbViewLastVisiblePage(pane); }
void QSCALL ProcAddPending(QVThumbPane pane, QSInt32 first, QSInt32 last) {
  QVThumbViewAddPendingRange(pane, first, last);
}
void QSCALL ProcInvalidatePending(QVThumbPane pane) { QVThumbViewInvalidatePending(pane); }
void QSCALL ProcTrack(QVThumbPane pane) { QVThumbViewTrackCurrentPage(pane); }
void QSCALL ProcHide(QVThumbPane pane) { QVThumbViewHidePageBox(pane); }
void QSCALL ProcShow(QVThumbPane pane) {
  QVThumbViewComputePageBox(pane);
  QVThumbViewShowPageBox(pane);
}

const QVThumbPaneProcs gPaneProcs = {sizeof(QVThumbPaneProcs), ProcPageAt, ProcRects, ProcLastVisible, ProcAddPending,
                                     ProcInvalidatePending,    ProcTrack,  ProcHide,  ProcShow};

QVThumbPane QSCALL ServicePaneOf(QVDoc doc) { return QVThumbPaneOfDoc(doc); }
void QSCALL ServiceAdd(QVThumbNotifyProc proc, void *data) { QVThumbAddNotifyProc(proc, data); }
void QSCALL ServiceRemove(QVThumbNotifyProc proc, void *data) { QVThumbRemoveNotifyProc(proc, data); }
const QVThumbPaneServices gServices = {sizeof(QVThumbPaneServices), ServicePaneOf, ServiceAdd, ServiceRemove};

/* ---- Notifications ---- */

void QSCALL ThumbsChanged(void *doc, void *data) {
  auto *s = static_cast<QVThumbPaneState *>(data);
  // The notification also arrives for other documents, hence the comparison. Nothing is repainted
  // while the pane is held.
  if (s->core.holdCount <= 0 && s->core.doc && doc == s->core.doc->pdDoc) QVViewInvalidate(s->core.view);
}

void QSCALL PagesChanged(void *doc, QSInt32 kind, QSInt32 first, QSInt32 last, QSErrorCode, void *data) {
  auto *s = static_cast<QVThumbPaneState *>(data);
  if (!s->core.doc || doc != s->core.doc->pdDoc || kind < 0 || kind > 5) return;
  // Kinds 0 and 1 also give the grid a new content height from the page count.
  if (kind <= 1) {
    QVLongRect visible{};
    QVViewGetBounds(s->core.view, &visible);
    const QVLongRect content{0, 0, Width(visible), Rows(s) * RowHeight() + 10};
    QVViewSetContentRect(s->core.view, &content);
  }
  QVThumbViewAddPendingRange(&s->core, first, last);
  // With -1 the next Draw takes up the page view's page again, with new rectangles and scale.
  if (s->currentPage >= first && s->currentPage <= last) s->currentPage = -1;
}

void QSCALL PageViewChanged(void *pageView, QSInt32, void *data) {
  auto *s = static_cast<QVThumbPaneState *>(data);
  // When currentPage is -1 the next Draw takes up the page anyway, so there is nothing to track
  // yet.
  if (s->core.doc && s->currentPage != -1 && pageView == s->core.doc->pageView) QVThumbViewTrackCurrentPage(&s->core);
}

void QSCALL PageContentsChanged(void *page, QSInt32 flag, void *data) {
  auto *s = static_cast<QVThumbPaneState *>(data);
  if (!flag || !page || !s->core.doc) return;
  PDPage p = static_cast<PDPage>(page);
  QSInt32 number = -1;
  QVTryOptional([&] {
    if (PDPageGetDoc(p) == s->core.doc->pdDoc) number = PDPageGetNumber(p);
  });
  if (number >= 0) QVThumbViewAddPendingRange(&s->core, number, number);
}

struct Registration {
  QSInt32 kind;
  void *proc;
};
// Create registers and Destroy unregisters from this one table, which keeps the pairs of kind and
// procedure the same in both.
const Registration kNotifications[] = {
    {QSNotifPDDocAfterThumbsChange, (void *)ThumbsChanged},
    {QSNotifPDDocAfterPagesChange, (void *)PagesChanged},
    {QSNotifQVPageViewAfterChange, (void *)PageViewChanged},
    {QSNotifPDPageContentsDidChangeEx, (void *)PageContentsChanged},
};

/* ---- The view class ---- */

void SetDoc(QVThumbPaneState *s, QVDoc doc, QVView link) {
  if (QVDoc old = s->core.doc) {
    if (QVDocGetSelectionType(old) == QVThumbSelectionType()) QVDocClearSelection(old, 1);
    // The link is cleared only when it still points to this view, so a pane set since then is left
    // in place.
    if (QVDocGetThumbPane(old) == link) QVDocSetThumbPane(old, nullptr);
  }
  s->pageBoxShown = 0;
  s->core.doc = doc;
  s->currentPage = -1;
  s->core.columns = 1;
  s->core.holdCount = 0;
  QVThumbSelClear(s->core.selection);
  s->pending = 0;
  s->core.markShown = 0;
  if (doc) {
    QVDocSetThumbPane(doc, link);
    // The view is still null when Create calls this, so the scroll and repaint are left out then.
    if (QVView view = s->core.view) {
      QVViewScrollTo(view, 0, 0);
      QVViewInvalidate(view);
      QVViewUpdateLayout(view);
    }
  }
}

void *QSCALL Create(QVView view, void *data) {
  auto *s = static_cast<QVThumbPaneState *>(QSMemCalloc(1, sizeof(QVThumbPaneState)));
  if (!s) QSRaiseNoReturn(QSErrNoMemory);
  s->core.procs = &gPaneProcs;
  s->core.thumbWidth = gW;
  s->core.thumbHeight = gH;
  s->currentPage = -1;
  QSErrorCode code = QSTry([&] {
    // The selection must exist before SetDoc, which clears it.
    s->core.selection = QVThumbSelNew();
    if (!s->core.selection) QSRaiseNoReturn(QSErrNoMemory);
    SetDoc(s, static_cast<QVDoc>(data), view);
  });
  // No notification is registered yet, so the record can be freed without unregistering.
  if (code) {
    QVThumbSelFree(s->core.selection);
    QSMemFree(s);
    QSRaiseNoReturn(code);
  }
  QVViewSetAcceptsDrops(view, 1);
  QVViewSetIncrementalDrawing(view, 1);
  QVViewSetDrawingPriority(view, 1);
  s->core.view = view;
  for (const Registration &r : kNotifications) QSNotifierRegister(r.kind, QSExtGetHost(), r.proc, s);
  return s;
}

void QSCALL Destroy(QVView view) {
  auto *s = static_cast<QVThumbPaneState *>(QVViewGetClientData(view));
  if (!s) return;
  // The document is detached while the record is still whole, and the notifications go before the
  // memory does, or a later one would reach a freed record.
  SetDoc(s, nullptr, view);
  for (const Registration &r : kNotifications) QSNotifierUnregister(r.kind, QSExtGetHost(), r.proc, s);
  QVThumbSelFree(s->core.selection);
  // Clearing the client data makes a second Destroy on the same view return at once.
  // QVThumbViewDestroy also calls Destroy directly.
  QVViewSetClientData(view, nullptr);
  QSMemFree(s);
}

void QSCALL SetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  auto *s = static_cast<QVThumbPaneState *>(QVViewGetClientData(view));
  if (s && attribute == QVViewAttrDoc) SetDoc(s, reinterpret_cast<QVDoc>(value), view);
}

void QSCALL DidResize(QVView view, QSInt32 width, QSInt32 height) {
  auto *s = static_cast<QVThumbPaneState *>(QVViewGetClientData(view));
  if (!s || !s->core.doc) return;
  s->core.thumbWidth = gW;
  s->core.thumbHeight = gH;
  // A width of 350 with pictures 100 wide gives 350 / 110 = 3 columns. When the number stays the
  // same, no cell moves and only the content size and scroll steps are set.
  const QSInt32 columns = std::max<QSInt32>(1, width / (gW + 10));
  if (columns == s->core.columns) {
    SetContent(s, width, height);
    return;
  }
  // The box and the highlight are taken off at their old places, before the new column count moves
  // the cells.
  QVThumbViewHidePageBox(&s->core);
  if (ValidPage(s, s->currentPage)) QVThumbViewDrawLabel(&s->core, &s->currentLabel, s->currentPage, 0);
  QSInt32 ox = 0, oy = 0;
  QVViewGetOrigin(view, &ox, &oy);
  // The page at the top left is remembered so that its row is again at the top afterwards. If it
  // is page 12 and there are now 5 columns, row 2 is scrolled to, at 262 for a row height of 131.
  const QSInt32 top = std::max<QSInt32>(QVThumbViewPageAtPoint(&s->core, ox, oy), 0);
  s->core.columns = (QSInt16)std::min<QSInt32>(columns, 0x7FFF);
  QVViewInvalidate(view);
  SetContent(s, width, height);
  QVViewScrollTo(view, 0, (top / Columns(s)) * RowHeight());
  if (s->currentPage != -1)
    QVTryOptional([&] {
      // The current page's rectangles belong to the old layout and are worked out again, then the
      // box from them.
      Quiet quiet;
      QVThumbViewGetThumbInfo(&s->core, s->currentPage, &s->currentPicture, &s->currentLabel, &s->pageBoxScale, nullptr,
                              nullptr, nullptr);
      QVThumbViewComputePageBox(&s->core);
    });
}

// Calls the pass-complete procedures, each under its own frame.
void PassComplete(QVThumbPaneState *s) {
  // The loop runs over a copy, so a procedure may add or remove entries while it is called.
  const auto procs = gNotify;
  for (const auto &entry : procs) QVTryOptional([&] { entry.first(&s->core, entry.second); });
}

// Returns 1 when the pass is done and 0 when cells remain. Mode 0 sets up the range and draws it
// without a time limit, mode 1 only paints the background and sets the range, and other modes go
// on from nextPage until the time is up.
QSBool QSCALL Draw(QVView view, const QVLongRect *update, QSInt32 mode) {
  auto *s = static_cast<QVThumbPaneState *>(QVViewGetClientData(view));
  if (!s || !update) return 1;
  if (!s->core.doc) {
    Fill(view, update, kBackground);
    return 1;
  }
  QVPageView pv = PageViewOf(s);
  QSInt32 c = 0;
  if (s->currentPage == -1) {
    if (pv) c = std::max<QSInt32>(QVPageViewGetPageNum(pv), 0);
    QVThumbViewScrollToPage(&s->core, c);
  }
  if (mode == 0 || mode == 1) {
    Fill(view, update, kBackground);
    s->nextPage = std::max<QSInt32>(QVThumbViewPageAtPoint(&s->core, update->left, update->top), 0);
    // The right and bottom edges are exclusive, hence the -1. In a document without pages lastPage
    // becomes -1, below nextPage, and no cell is drawn.
    s->lastPage = QVThumbViewPageAtPoint(&s->core, update->right - 1, update->bottom - 1);
    if (mode == 1) return 0;
  }
  if (Arriving(s) && PageViewDisabled(s) && mode != 0) return 0;
  PDDoc pd = PdOf(s);
  if (s->nextPage <= s->lastPage)
    QVTryOptional([&] { PDDocRequestThumbs(pd, s->nextPage, s->lastPage - s->nextPage + 1); });
  if (s->currentPage == -1 && ValidPage(s, c)) {
    QSErrorCode code;
    {
      // Only mode 0 clears the no-wait flag. In other modes a failure to take up the page ends
      // this call with 0, leaving the work for a later one.
      NoWait wait(s, mode == 0 ? 0 : 1);
      Quiet quiet;
      code = QSTry([&] { TakeCurrent(s, c); });
    }
    if (code && mode != 0) return 0;
  }
  QVPort port = QVViewAcquirePort(view);
  if (!port) return 1;
  QSErrorCode code;
  {
    Quiet quiet;
    NoWait wait(s, 1);
    code = QSTry([&] {
      const QSUns32 deadline = QSGetTicks() + kPassTicks;
      while (s->nextPage <= s->lastPage) {
        // The signed difference stays right when the tick counter wraps: with a deadline of 5 and
        // a time of 0xFFFFFFFB it is -10, so drawing goes on.
        if (mode != 0 && (QSInt32)(QSGetTicks() - deadline) >= 0) break;
        QVThumbViewDrawCell(&s->core, s->nextPage, port);
        const QVLongRect cell = CellRect(s, s->nextPage);
        QVViewMarkDrawn(view, &cell);
        // Advanced only after the cell is drawn, so a raise leaves nextPage on the page that
        // failed.
        s->nextPage++;
      }
      if (s->nextPage > s->lastPage) PassComplete(s);
    });
  }
  QVViewReleasePort(view, port);
  // A page whose data has not arrived is tried again by the next call. Any other error moves past
  // the cell, or the pass would stay on it for good.
  if (code && code != QSErrFileNotYet) s->nextPage++;
  return s->nextPage > s->lastPage;
}

const QVViewClass gClass = [] {
  QVViewClass c{};
  c.name = "QVThumbView";
  c.Create = Create;
  c.Destroy = Destroy;
  c.SetAttribute = SetAttribute;
  c.Draw = Draw;
  c.MouseDown = QVThumbViewMouseDown;
  c.AdjustCursor = QVThumbViewAdjustCursor;
  c.DidResize = DidResize;
  c.DropFiles = QVThumbViewFilesDropped;
  return c;
}();

QSBool QSCALL EachDocRelayout(QVDoc doc, void *) {
  QVThumbPane pane = QVThumbPaneOfDoc(doc);
  if (!pane) return 1;
  QVThumbPaneState *s = S(pane);
  QVTryOptional([&] {
    s->core.thumbWidth = gW;
    s->core.thumbHeight = gH;
    QVViewUpdateLayout(s->core.view);
    QVViewInvalidate(s->core.view);
    QVThumbViewHidePageBox(pane);
    // The current picture at the new scale, or the box would be placed by
    // the old one.
    if (s->currentPage != -1) {
      Quiet quiet;
      QVThumbViewGetThumbInfo(pane, s->currentPage, &s->currentPicture, &s->currentLabel, &s->pageBoxScale, nullptr,
                              nullptr, nullptr);
    }
    QVThumbViewComputePageBox(pane);
    if (Width(s->pageBox) >= 2 && s->currentKind != QVThumbKindWaiting) QVThumbViewShowPageBox(pane);
  });
  return 1;
}

}  // namespace

// The earlier value is kept, so when objects nest, the inner one does not end the silence of the
// outer one.
QVThumbQuiet::QVThumbQuiet() : old(gQuiet) { gQuiet = true; }
QVThumbQuiet::~QVThumbQuiet() { gQuiet = old; }

void QVThumbPaneInstall(void) {
  QVAppSetThumbScaleProc(QVThumbSetScale);
  // The whole table is copied and one entry changed, so the other procedures stay installed.
  QVAppDocProcs procs = *QVAppGetDocProcs();
  procs.getThumbPaneView = QVDocGetThumbPane;
  QVAppSetDocProcs(&procs);
}

void QVThumbPaneUninstall(void) {
  QVAppSetThumbScaleProc(nullptr);
  QVThumbSetPaneServices(nullptr);
  QVAppDocProcs procs = *QVAppGetDocProcs();
  // The entry is cleared only if it is still the one installed here.
  if (procs.getThumbPaneView == QVDocGetThumbPane) procs.getThumbPaneView = nullptr;
  QVAppSetDocProcs(&procs);
  gNotify.clear();
  // Puts back the start-up scale and the cell size that goes with it.
  gScale = 0x2000;
  gW = 100;
  gH = 106;
}

void QVThumbViewRegisterClass(void) {
  QVViewRegisterClass(&gClass);
  QVThumbRegisterSelectionServer();
  QVThumbSetPaneServices(&gServices);
}

void QVThumbSetScale(QSFixed scale) {
  // The floor of 1638 is about 1/40 and gives a cell of 20 by 21, so the size never reaches zero.
  // The ceiling is 1.0, a cell of 800 by 848, and 0x4000 gives 200 by 212.
  if (scale <= 1638) scale = 1638;
  if (scale > 65535) scale = kOne;
  gScale = scale;
  gW = (QSInt32)(((int64_t)scale * 800 + 0x8000) >> 16);
  gH = (QSInt32)(((int64_t)scale * 848 + 0x8000) >> 16);
  // Comes last because each pane reads the new cell size while it is laid out again.
  QVAppEnumDocs(EachDocRelayout, nullptr);
}

QSFixed QVThumbGetScale(void) { return gScale; }

void QVThumbGetCellSize(QSInt32 *width, QSInt32 *height) {
  if (width) *width = gW;
  if (height) *height = gH;
}

void QVThumbAddNotifyProc(QVThumbNotifyProc proc, void *clientData) {
  if (proc) gNotify.emplace_back(proc, clientData);
}

void QVThumbRemoveNotifyProc(QVThumbNotifyProc proc, void *clientData) {
  // Removes one matching pair, so a procedure added twice must be removed twice.
  for (auto it = gNotify.begin(); it != gNotify.end(); ++it)
    if (it->first == proc && it->second == clientData) {
      gNotify.erase(it);
      return;
    }
}

void QVThumbPaneSetDoc(QVThumbPane pane, QVDoc doc) {
  if (pane) SetDoc(S(pane), doc, pane->view);
}
QVDoc QVThumbViewGetDoc(QVThumbPane pane) { return pane ? pane->doc : nullptr; }
QVView QVThumbPaneGetView(QVThumbPane pane) { return pane ? pane->view : nullptr; }

QVThumbPane QVThumbPaneOfDoc(QVDoc doc) {
  QVView view = QVDocGetThumbPane(doc);
  // The document's thumbnail view may be of another class, and only this class keeps a pane in its
  // client data. The name must stay the same as the one in gClass.
  if (!view || std::strcmp(QVViewGetClassName(view), "QVThumbView") != 0) return nullptr;
  return static_cast<QVThumbPane>(QVViewGetClientData(view));
}

void QVThumbViewDestroy(QVThumbPane pane) {
  if (pane && pane->view) Destroy(pane->view);
}

void QVThumbViewDrawNow(QVThumbPane pane) {
  if (pane) QVViewInvalidate(pane->view);
}

QSInt32 QVThumbViewPageAtPoint(QVThumbPane pane, QSInt32 x, QSInt32 y) {
  if (!pane) return -1;
  const QVThumbPaneState *s = S(pane);
  // With 3 columns and a cell 110 wide and 131 high, the point (250,140) is in row 1 and column
  // (250 - 3) / 110 = 2, page 5. A point right of the grid counts as the last column, one left of
  // it or above it as the first column or row. The result stops at the last page and is -1 when
  // there are no pages.
  const int64_t c = Columns(s), w = gW + 10;
  int64_t p = y > 0 ? (int64_t)(y / RowHeight()) * c : 0;
  if (c * w < (int64_t)x - 3)
    p += c - 1;
  else if (x >= 4)
    p += ((int64_t)x - 3) / w;
  return (QSInt32)std::min<int64_t>(p, PageCount(s) - 1);
}

QSInt32 QVThumbViewLastVisiblePage(QVThumbPane pane) {
  if (!pane) return -1;
  QVLongRect r{};
  QVViewGetBounds(pane->view, &r);
  return QVThumbViewPageAtPoint(pane, r.right, r.bottom);
}

void QVThumbFormatLabel(QSInt32 n, char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return;
  // 999 becomes " 999 " with a space on each side, 1005 becomes "1,005". There is a single comma,
  // so 1000000 reads "1000,000".
  if (n < 1000)
    std::snprintf(buffer, (size_t)size, " %ld ", (long)n);
  else
    std::snprintf(buffer, (size_t)size, "%ld,%03ld", (long)(n / 1000), (long)(n % 1000));
}

// Chooses what a cell shows, fits it to the cell and places the picture and label. A thumb or page
// given out through thumbOut or pageOut belongs to the caller, who must release it. One that is
// not asked for is released here.
QSInt32 QVThumbViewGetThumbInfo(QVThumbPane pane, QSInt32 page, QVLongRect *picture, QVLongRect *label,
                                QSFixed *pageBoxScale, PDThumb *thumbOut, PDPage *pageOut, QSFixed *drawScale) {
  if (thumbOut) *thumbOut = nullptr;
  if (pageOut) *pageOut = nullptr;
  if (!pane || !pane->doc) QSRaiseNoReturn(QSErrBadParm);
  QVThumbPaneState *s = S(pane);
  QSInt32 kind = QVThumbKindNone, w = 70, h = 70;
  QSFixed ds = kOne, pbs = gScale;
  QVLongRect visible{};
  QVViewGetBounds(pane->view, &visible);
  const bool shown = Meets(CellRect(s, page), visible) && QVViewIsShown(pane->view);
  const bool arriving = Arriving(s);
  // While the document is arriving and the page view is hidden, a cell out of sight raises before
  // anything is requested or acquired.
  if (arriving && !shown && PageViewDisabled(s)) QSRaiseNoReturn(QSErrFileNotYet);
  PDDoc pd = PdOf(s);
  QVTryOptional([&] { PDDocRequestThumbs(pd, page, 1); });
  QVPageView pv = PageViewOf(s);
  PDThumb thumb = nullptr;
  PDPage pg = nullptr;
  QSErrorCode code = QSTry([&] {
    thumb = PDDocAcquireThumb(pd, page);
    if (!thumb) {
      // A missing thumbnail may still come while the document is arriving, so the cell waits and
      // the page is not opened.
      if (arriving) {
        kind = QVThumbKindWaiting;
        return;
      }
      pg = PDDocAcquirePage(pd, page);
      if (!pg) return;
      QSFixed pw = 0, ph = 0;
      PDPageGetSize(pg, &pw, &ph);
      // The page size is fixed point and the result is whole units, cut off: 612 by 792 at 1/8
      // gives 76 by 99.
      w = QSFixedMultiply(pw, gScale) >> 16;
      h = QSFixedMultiply(ph, gScale) >> 16;
      ds = pbs = gScale;
      kind = QVAppGetPreference(qvpDrawMissingThumbs) ? QVThumbKindDrawn : QVThumbKindGrey;
    } else {
      kind = QVThumbKindStored;
      PDThumbGetSize(thumb, &w, &h);
      ds = kOne;
      // A stored thumbnail need not be at gScale, so for the page on show the box scale is
      // measured from it: 76 across a page 612 wide gives 8138, about 0.124. Other pages keep
      // gScale.
      if (pv && QVPageViewGetPageNum(pv) == page)
        if (PDPage shownPage = QVPageViewGetPage(pv)) {
          QSFixed pw = 0, ph = 0;
          PDPageGetSize(shownPage, &pw, &ph);
          if (pw > 0) pbs = (QSFixed)std::min<int64_t>(((int64_t)w << 32) / pw, 0x7FFFFFFF);
        }
      if (!arriving) pg = PDDocAcquirePage(pd, page);
    }
  });
  if (code) {
    // Both objects are given up on failure. Data not yet there is raised to the caller so that it
    // can try again, and any other error turns the cell into a placeholder.
    if (!gQuiet) QVDocReportError(pane->doc, code, kErrorContext);
    QSTryIgnore([&] { PDPageRelease(pg); });
    QSTryIgnore([&] { PDThumbRelease(thumb); });
    pg = nullptr;
    thumb = nullptr;
    if (code == QSErrFileNotYet) QSRaiseNoReturn(code);
    kind = QVThumbKindWaiting;
  }
  if (kind == QVThumbKindWaiting) {
    // A waiting cell has no size of its own and borrows that of the page on show. This is tried
    // again as long as the width is 0.
    if (s->placeholderWidth == 0 && pv)
      if (PDPage shownPage = QVPageViewGetPage(pv)) {
        QSFixed pw = 0, ph = 0;
        QVTryOptional([&] { PDPageGetSize(shownPage, &pw, &ph); });
        s->placeholderWidth = QSFixedMultiply(pw, gScale) >> 16;
        s->placeholderHeight = QSFixedMultiply(ph, gScale) >> 16;
      }
    w = s->placeholderWidth;
    h = s->placeholderHeight;
    ds = kOne;
    pbs = gScale;
  }
  // Pages larger than the cell shrink to fit, keeping their proportions.
  const QSFixed fx = gW < w ? (QSFixed)(((int64_t)gW << 16) / w) : kOne;
  const QSFixed fy = gH < h ? (QSFixed)(((int64_t)gH << 16) / h) : kOne;
  if (fx != kOne || fy != kOne) {
    // The smaller factor is used for both sides: 200 by 150 in a cell of 100 by 106 has factors
    // 0.5 and about 0.71 and becomes 100 by 75. Both scales shrink by the same factor, so the
    // drawing and the page box still fit the picture.
    const QSFixed f = std::min(fx, fy);
    pbs = QSFixedMultiply(pbs, f);
    ds = QSFixedMultiply(ds, f);
    w = (QSInt32)(((int64_t)w * f) >> 16);
    h = (QSInt32)(((int64_t)h * f) >> 16);
  }
  QSInt32 x = 0, y = 0;
  QVThumbViewGetCellOrigin(pane, page, &x, &y);
  // Centres the picture in the cell: 76 by 99 in 100 by 106 starts 12 + 5 to the right of the
  // cell's origin and 3 + 4 below it.
  const QVLongRect pic{x + (gW - w) / 2 + 5, y + (gH - h) / 2 + 4, x + (gW - w) / 2 + 5 + w, y + (gH - h) / 2 + 4 + h};
  if (picture) *picture = pic;
  if (label) {
    char text[32];
    QVThumbFormatLabel(page + 1, text, sizeof text);
    QSInt32 tw = 0, th = 0;
    QVTryOptional([&] {
      OnPort(s, [&](QVPort port) {
        QVPortSetStdFont(port, LabelFont());
        QVPortMeasureText(port, text, (QSInt32)std::strlen(text), &tw, &th);
      });
    });
    // The label is the text's width plus 8, centred under the picture. If measuring fails the text
    // counts as 0 wide. Even under a picture of full height the label ends 21 below gH, inside the
    // row's 25.
    const QSInt32 lw = tw + 8;
    const QSInt32 left = (pic.left + pic.right) / 2 - lw / 2;
    *label = QVLongRect{left, pic.bottom + 4, left + lw, pic.bottom + 4 + 13};
  }
  if (pageOut)
    *pageOut = pg;
  else
    QSTryIgnore([&] { PDPageRelease(pg); });
  if (thumbOut)
    *thumbOut = thumb;
  else
    QSTryIgnore([&] { PDThumbRelease(thumb); });
  if (pageBoxScale) *pageBoxScale = pbs;
  if (drawScale) *drawScale = ds;
  return kind;
}

void QVThumbViewAddPendingRange(QVThumbPane pane, QSInt32 first, QSInt32 last) {
  if (!pane) return;
  QVThumbPaneState *s = S(pane);
  // Ranges merge into one that covers both, so 2 to 3 and 8 to 9 become 2 to 9 and the cells
  // between are redrawn too.
  if (s->pending) {
    s->pendingFirst = std::min(s->pendingFirst, first);
    s->pendingLast = std::max(s->pendingLast, last);
  } else {
    s->pendingFirst = first;
    s->pendingLast = last;
  }
  s->pending = 1;
  QVThumbViewInvalidatePending(pane);
}

void QVThumbViewInvalidatePending(QVThumbPane pane) {
  if (!pane) return;
  QVThumbPaneState *s = S(pane);
  // While the pane is held the range is kept and goes on growing. It is used at the first call
  // after the hold ends.
  if (s->core.holdCount > 0 || !s->pending) return;
  // Cells past the last page are background already.
  InvalidateRange(s, s->pendingFirst, std::min(s->pendingLast, std::max(PageCount(s), s->pendingFirst) + Columns(s)));
  s->pending = 0;
}

void QVThumbViewDrawLabel(QVThumbPane pane, const QVLongRect *r, QSInt32 page, QSBool highlighted) {
  if (!pane || !r) return;
  char text[32];
  QVThumbFormatLabel(page + 1, text, sizeof text);
  OnPort(S(pane), [&](QVPort port) {
    QVPortSetDrawMode(port, 0);
    QVPortSetColor(port, &kWhite);
    QVPortFillRect(port, r);
    QVPortSetColor(port, &kBlack);
    FrameWidened(port, *r);
    Shadow(port, *r);
    QVPortSetStdFont(port, LabelFont());
    const QSInt32 length = (QSInt32)std::strlen(text);
    QSInt32 tw = 0, th = 0;
    QVPortMeasureText(port, text, length, &tw, &th);
    QVPortDrawText(port, text, length, r->left + (r->right - r->left - tw) / 2, r->top + (r->bottom - r->top - th) / 2);
    if (highlighted) {
      // The highlight is laid over the finished text, so it must come after the drawing, and the
      // mode is set back for whoever uses the port next.
      QVPortSetDrawMode(port, 2);
      QVPortFillRect(port, r);
      QVPortSetDrawMode(port, 0);
      QVPortSetColor(port, &kBlack);
    }
  });
}

void QVThumbViewDrawCell(QVThumbPane pane, QSInt32 page, QVPort port) {
  if (!pane || !port) return;
  QVThumbPaneState *s = S(pane);
  QVView view = pane->view;
  PDThumb thumb = nullptr;
  PDPage pg = nullptr;
  QVLongRect pic{}, lab{};
  QSFixed pbs = 0, ds = kOne;
  // If this raises, nothing is held yet, so it can stand outside the try below.
  const QSInt32 kind = QVThumbViewGetThumbInfo(pane, page, &pic, &lab, &pbs, &thumb, &pg, &ds);
  QSErrorCode code = QSTry([&] {
    QVPortSetDrawMode(port, 0);
    QVThumbViewDrawLabel(pane, &lab, page, page == s->currentPage);
    if (kind == QVThumbKindStored || kind == QVThumbKindDrawn) {
      // No page is drawn into a cell while the application prints. The label and the frame still
      // are.
      if (kind == QVThumbKindDrawn && QVAppIsPrinting()) return;
      if (kind == QVThumbKindDrawn) {
        QVPortSetColor(port, &kWhite);
        QVPortFillRect(port, &pic);
      }
      GPort *device = QVViewAcquireWindowDevice(view);
      if (!device) return;
      QVGlyphRenderer renderer = nullptr;
      GPortGSave(device);
      // The error is caught so that the renderer, the graphics state and the device are given back
      // in reverse order before it is raised again.
      QSErrorCode err = QSTry([&] {
        QVPortClipGPortToRect(view, device, &pic);
        if (kind == QVThumbKindStored) {
          const QSFixedMatrix scale = {ds, 0, 0, ds, 0, 0};
          GPortConcatMatrix(device, &scale, 0);
          PDThumbDraw(thumb, device);
          return;
        }
        renderer = QVViewAcquireGlyphRenderer(view);
        QSFixedMatrix flipped, toDevice;
        PDPageGetFlippedMatrix(pg, &flipped);
        const QSFixedMatrix scale = {ds, 0, 0, ds, 0, 0};
        QSFixedMatrixConcat(&toDevice, &scale, &flipped);
        GPortConcatMatrix(device, &toDevice, 0);
        // Set right before the drawing, so that each page gets its full time from the preference.
        gDeadline = QSGetTicks() + (QSUns32)QVAppGetPreference(qvpThumbViewTimeout);
        QVViewBeginDeviceDrawing(view, device);
        GPortControl(device, GPortControlBegin);
        QSErrorCode drawn = QSTry([&] {
          PDPageDrawContentsToDevice(pg, device, (PDGlyphRenderer)renderer, ds, 0, nullptr, CancelTest, nullptr);
          // Out of time or Esc: the page is drawn again by a later pass.
          if (PDPageWasDrawCancelled(pg)) QSRaiseNoReturn(QSErrFileNotYet);
        });
        // The two end calls match the begin calls above even when the drawing raised, so the error
        // waits until they are done.
        GPortControl(device, GPortControlEnd);
        QVViewEndDeviceDrawing(view, device);
        QSRaiseIfError(drawn);
      });
      if (renderer) QVViewReleaseGlyphRenderer(view, renderer);
      GPortGRestore(device);
      QVViewReleaseWindowDevice(view, device);
      // The drawing went to the window's device without going through the port, so what the port
      // remembers of its state no longer holds.
      QVPortInvalidateState(port);
      QSRaiseIfError(err);
    } else if (kind == QVThumbKindGrey || kind == QVThumbKindWaiting) {
      QVPortSetColor(port, &kPlaceholder);
      QVPortFillRect(port, &pic);
    }
  });
  // The frame and shadow go round whatever the picture became.
  QVTryOptional([&] {
    QVPortSetDrawMode(port, 0);
    QVPortSetColor(port, &kBlack);
    FrameWidened(port, pic);
    Shadow(port, pic);
    if (QVAppGetPreference(qvpSkipHiddenPages) && pg && PDPageIsHidden(pg)) QVViewDrawHiddenPageCross(view, &pic);
  });
  // A cell whose data was missing is drawn again by a later pass, so the page box and the
  // selection frame wait for that.
  if (code != QSErrFileNotYet) {
    if (page == s->currentPage) {
      // The new picture has covered any box, so the flag is cleared first. The box is then drawn
      // once on a clean cell.
      s->pageBoxShown = 0;
      ShowIfWorthIt(s);
    }
    if (QVThumbSelContains(pane->selection, page)) QVThumbViewFramePage(pane, page, 1);
  }
  QSTryIgnore([&] { PDThumbRelease(thumb); });
  QSTryIgnore([&] { PDPageRelease(pg); });
  // Raised only after both objects are released. Draw needs the code to decide whether to try the
  // page again or go past it.
  QSRaiseIfError(code);
}

QSBool QVThumbDrawCancelTest(void) {
  void *data = nullptr;
  if (QVPollProc cancel = QVAppGetCancelProc(&data))
    if (cancel(data) == 1) return 1;
  // The signed difference keeps the test right when the tick counter wraps.
  return (QSInt32)(QSGetTicks() - gDeadline) > 0;
}

void QVThumbViewComputePageBox(QVThumbPane pane) {
  if (!pane) return;
  QVThumbPaneState *s = S(pane);
  QVPageView pv = PageViewOf(s);
  if (!pv || s->pageBoxScale <= 0) return;
  const QSFixed zoom = QVPageViewGetZoom(pv);
  // k is how many times larger the page view shows the page than the cell does. At zoom 1.0 and a
  // box scale of 1/8 it is 8.0, and an aperture edge at 400 lands at 50 in the picture.
  const int64_t k = ((int64_t)zoom << 16) / s->pageBoxScale;
  if (k <= 0) return;
  QSDevRect ap{};
  QVPageViewGetAperture(pv, &ap);
  auto scaled = [&](QSInt32 v) { return (QSInt32)(((((int64_t)v << 32) / k) + 0x8000) >> 16); };
  QVLongRect box{scaled(ap.left), scaled(ap.top), scaled(ap.right), scaled(ap.bottom)};
  QVLongRectOffset(&box, s->currentPicture.left, s->currentPicture.top);
  // The box is cut to the current picture, so currentPicture and pageBoxScale must be up to date
  // before this function is called.
  QVLongRectIntersect(&box, &s->currentPicture, &s->pageBox);
}

void QVThumbViewDrawPageBox(QVThumbPane pane) {
  if (!pane) return;
  const QVLongRect b = S(pane)->pageBox;
  OnPort(S(pane), [&](QVPort port) {
    // In this mode a second drawing of the same box removes the first, which is how hiding works.
    // The box must therefore be hidden before pageBox changes, or the old lines would stay on the
    // screen.
    QVPortSetDrawMode(port, 1);
    QVPortSetColor(port, &kBlack);
    FrameWidened(port, b);
    QVPortFrameRect(port, &b);
    const QVLongRect grab{b.right - 5, b.bottom - 5, b.right - 1, b.bottom - 1};
    QVPortFillRect(port, &grab);
    QVPortSetDrawMode(port, 0);
  });
}

void QVThumbViewShowPageBox(QVThumbPane pane) {
  if (!pane) return;
  QVThumbPaneState *s = S(pane);
  if (Width(s->pageBox) < 2 || s->currentKind == QVThumbKindWaiting) return;
  // A box already on the screen is removed by this first drawing and put back by the second.
  if (s->pageBoxShown) QVThumbViewDrawPageBox(pane);
  QVThumbViewDrawPageBox(pane);
  s->pageBoxShown = 1;
}

void QVThumbViewHidePageBox(QVThumbPane pane) {
  if (!pane) return;
  QVThumbPaneState *s = S(pane);
  if (!ValidPage(s, s->currentPage) || s->currentKind == QVThumbKindWaiting || !s->pageBoxShown) return;
  QVThumbViewDrawPageBox(pane);
  s->pageBoxShown = 0;
}

void QVThumbViewTrackCurrentPage(QVThumbPane pane) {
  if (!pane) return;
  QVThumbPaneState *s = S(pane);
  QVPageView pv = PageViewOf(s);
  // Nothing follows the page view while the pane is held.
  if (!pv || s->core.holdCount > 0) return;
  NoWait wait(s, 1);
  const QSInt32 c = QVPageViewGetPageNum(pv);
  QSErrorCode code = QSTry([&] {
    QVThumbViewHidePageBox(pane);
    // When the page is the same, only the box moves. Otherwise the old label loses its highlight
    // before the new page is scrolled to and taken up.
    if (c != s->currentPage) {
      if (ValidPage(s, s->currentPage)) QVThumbViewDrawLabel(pane, &s->currentLabel, s->currentPage, 0);
      QVThumbViewScrollToPage(pane, c);
      if (Arriving(s)) {
        QVLongRect visible{};
        QVViewGetBounds(pane->view, &visible);
        // While the document is arriving, a cell that is not on show is not loaded. The raise
        // leads to the retry below.
        if (!Meets(CellRect(s, c), visible) || !QVViewIsShown(pane->view)) QSRaiseNoReturn(QSErrFileNotYet);
      }
      TakeCurrent(s, c);
    }
    QVThumbViewComputePageBox(pane);
    if (!s->pageBoxShown) ShowIfWorthIt(s);
  });
  if (code) {
    // The cell is marked for redrawing and the current page forgotten, so the next Draw takes it
    // up again.
    QVThumbViewAddPendingRange(pane, c, c);
    s->currentPage = -1;
  }
}

void QVThumbViewScrollToPage(QVThumbPane pane, QSInt32 page) {
  if (!pane || !pane->view) return;
  QVThumbPaneState *s = S(pane);
  QVLongRect visible{};
  QVViewGetBounds(pane->view, &visible);
  const QSInt32 t = visible.top, b = visible.bottom, r = RowHeight();
  // A row above the view goes to its top. For a row below, take a row height of 131 and a view
  // from 0 to 400: row 5 starts at 655, the step is (-3 + 1) * 131 = -262, and scrolling to 393
  // shows 655 to 786 whole. In a view no higher than a row, the row goes to the top.
  QSInt32 y = (std::max<QSInt32>(page, 0) / Columns(s)) * r;
  if (y >= t && y + r > b) {
    // Below: the row becomes the lowest one wholly seen.
    if (b - t > r) y += ((t - b) / r + 1) * r;
    y = std::max<QSInt32>(y, 0);
  } else if (y >= t) {
    // In view: to the top only when the whole grid fits.
    if (b - t < Rows(s) * r + 10) return;
    y = 0;
  }
  QVViewScrollTo(pane->view, 0, y);
  QVViewUpdateNow(pane->view);
}
