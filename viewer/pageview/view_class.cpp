// The view class "QVPageView": a page view in a toolkit view, its mouse,
// cursor and resize handlers, and attaching another document.
#include <cstring>
#include <new>

#include "doc_priv.h"
#include "pageview_priv.h"
#include "qs_error.h"
#include "qv_history.h"
#include "qv_pageview_input.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_try.h"
#include "qv_view.h"

namespace {

// Plugs page views into the view toolkit through a table of callbacks, gClass, and moves a page
// view from one document to another. Create makes the QVPageView record that the other handlers
// fetch back with PageViewOf, and adds status children when the parent is a scroll view. Create,
// Destroy and SetAttribute share QVPageViewAttachDoc, which overwrites the record in place, so its
// address outlives a change of document. The status children and the saved scroll bar procedures
// sit in pv->status and are carried across each attach.
constexpr QSInt32 kDrawingPriority = 2;

QVPageView PageViewOf(QVView view) { return static_cast<QVPageView>(QVViewGetClientData(view)); }

QVView StatusButton(QVView scroll, QSInt32 width, QSInt32 procAttr, void *proc, QVPageView pv, QSInt32 icon) {
  const QVLongRect frame{0, 0, width, 0};
  QVView button = nullptr;
  QVTryOptional([&] { button = QVViewNewByClassName("QVButton", nullptr, &frame, scroll); });
  if (!button) return nullptr;
  QVViewSetAttribute(button, procAttr, (QVAttrValue)proc);
  // The data attribute is taken to be numbered one above its procedure attribute, so procAttr must
  // be one of such a pair.
  QVViewSetAttribute(button, procAttr + 1, (QVAttrValue)pv);
  if (icon) QVViewSetAttribute(button, QVButtonAttrIcon, (QVAttrValue)QVSysCallGetStandardIcon(icon));
  QVViewSetAttribute(button, QVButtonAttrSizeToContent, 1);
  QVViewSetAttribute(button, QVButtonAttrHMargin, 7);
  QVViewSetAttribute(scroll, QVScrollAttrStatusAdd, (QVAttrValue)button);
  return button;
}

// Takes over a bar of the scroll view, keeping the change procedure it had.
void HookBar(QVView scroll, QSInt32 which, QVView *bar, intptr_t *proc, intptr_t *data, void *hook, QVPageView pv) {
  // A bar already held is left alone: hooking it twice would save the hook itself as the earlier
  // procedure and lose the original.
  if (*bar) return;
  *bar = (QVView)QVViewGetAttribute(scroll, which);
  if (!*bar) return;
  *proc = QVViewGetAttribute(*bar, QVScrollBarChangeProc);
  *data = QVViewGetAttribute(*bar, QVScrollBarChangeData);
  // The old procedure and its data must be read before these two calls overwrite them.
  QVViewSetAttribute(*bar, QVScrollBarChangeProc, (QVAttrValue)hook);
  QVViewSetAttribute(*bar, QVScrollBarChangeData, (QVAttrValue)pv);
}

// Children that fail to be made are simply absent.
void BuildStatusArea(QVPageView pv, QVView scroll, QVDoc doc) {
  QVPageViewStatus &s = pv->status;
  const bool large = QVSysUseLargeImages();
  const QSInt32 t = QVSysGetSystemMetric(0);
  const QVLongRect square{0, 0, t, t};
  QVTryOptional([&] { s.splitterDrag = QVViewNewByClassName("QVSplitterDrag", doc, &square, scroll); });
  if (s.splitterDrag) QVViewSetAttribute(scroll, QVScrollAttrStatusAdd, (QVAttrValue)s.splitterDrag);
  s.pageButton =
      StatusButton(scroll, 150, QVButtonAttrClickProc, (void *)QVPageViewPageButtonClick, pv, large ? 28 : 40);
  s.zoomButton =
      StatusButton(scroll, 75, QVButtonAttrPressProc, (void *)QVPageViewZoomButtonPress, pv, large ? 29 : 41);
  s.layoutButton = StatusButton(scroll, 100, QVButtonAttrPressProc, (void *)QVPageViewLayoutButtonPress, pv, 0);
  const QVLongRect bar{0, 0, 150, 0};
  QVTryOptional([&] { s.progressView = QVViewNewByClassName("QVProgressView", nullptr, &bar, scroll); });
  if (s.progressView) QVViewSetAttribute(scroll, QVScrollAttrProgress, (QVAttrValue)s.progressView);
  HookBar(scroll, QVScrollAttrHBar, &s.hScrollBar, &s.hScrollBarProc, &s.hScrollBarData, (void *)QVPageViewHScrollProc,
          pv);
  HookBar(scroll, QVScrollAttrVBar, &s.vScrollBar, &s.vScrollBarProc, &s.vScrollBarData, (void *)QVPageViewVScrollProc,
          pv);
}

void *QSCALL Create(QVView view, void *doc) {
  QVPageView pv = QVPageViewNew(view, static_cast<QVDoc>(doc));
  QVView parent = QVViewGetParent(view);
  // Under a parent of another class there is no status area, so code using pv->status must cope
  // with absent children.
  if (parent && std::strcmp(QVViewGetClassName(parent), "QVScrollView") == 0)
    BuildStatusArea(pv, parent, static_cast<QVDoc>(doc));
  QVViewSetAcceptsDrops(view, 1);
  QVViewSetIncrementalDrawing(view, 1);
  QVViewSetDrawingPriority(view, kDrawingPriority);
  QVPageViewAttachDoc(pv, static_cast<QVDoc>(doc));
  // Registered once per record; later attaches keep the same pv, so they need no new registration.
  QVPageViewRegisterNotifications(pv);
  return pv;
}

void QSCALL Destroy(QVView view) {
  QVPageView pv = PageViewOf(view);
  // A failure to detach is swallowed so that the children and the record are still destroyed. The
  // status survives the detach, which is why the child pointers can be read from it afterwards.
  QSTryIgnore([&] { QVPageViewAttachDoc(pv, nullptr); });
  QVPageViewStatus &s = pv->status;
  for (QVView child : {s.zoomButton, s.pageButton, s.progressView, s.splitterDrag, s.layoutButton})
    if (child) QSTryIgnore([&] { QVViewDestroy(child); });
  QVPageViewDestroy(pv);
}

void QSCALL SetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  if (attribute == QVViewAttrDoc) QVPageViewAttachDoc(PageViewOf(view), (QVDoc)value);
}

void QSCALL DidResize(QVView view, QSInt32, QSInt32) {
  QVPageView pv = PageViewOf(view);
  // Without a document and a page there is nothing to zoom.
  if (!pv || !pv->doc || !pv->page) return;
  // A resize is no place of its own in the view history.
  QVViewHistorySetResizing(1);
  // Applies the current zoom type and factor again for the new size. The error is caught first and
  // raised only after the resizing mark is cleared, or a failure would leave the mark set.
  QSErrorCode code = QSTry([&] { QVPageViewZoomTo(pv, pv->zoomType, pv->zoom); });
  QVViewHistorySetResizing(0);
  QSRaiseIfError(code);
}

QVViewClass gClass = [] {
  // The empty initializer leaves each callback not assigned below null.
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
  c.RightMouseDown = QVPageViewRightMouseDown;
  c.DropFiles = QVPageViewDropFiles;
  return c;
}();

}  // namespace

void QVPageViewRegisterViewClass(void) { QVViewRegisterClass(&gClass); }

void QVPageViewAttachDoc(QVPageView pv, QVDoc doc) {
  if (!pv) return;
  QSErrorCode code = QSTry([&] {
    if (pv->doc) {
      // The old document's state is wound up while pv->doc still names it.
      QVPageViewEndAnnotHover(pv);
      QVPageViewReleasePage(pv);
      QVPageViewEndProgressiveDraw(pv, 0);
      qvpv::CancelDeferredPage(pv);
      qvpv::ForgetDeferredReport(pv);
      // Another page view may have become the document's own meanwhile; its pointer must not be
      // cleared.
      if (pv->doc->pageView == pv) pv->doc->pageView = nullptr;
    }
    // A fresh record for the document; the view, the platform table and
    // whether a layout is still to be applied stay.
    QVView view = pv->view;
    const QVPageViewPlatProcs *procs = pv->platProcs;
    QSInt16 layoutPending = pv->layoutPending;
    // These pointers belong to the view and not to the document. Dropping them would leave Destroy
    // unable to find the children.
    const QVPageViewStatus status = pv->status;
    // If making the fresh record raises, pv is left without a document instead of naming one
    // already let go.
    pv->doc = nullptr;
    QVPageView fresh = QVPageViewNew(view, doc);
    *pv = *fresh;
    // Only the temporary record is freed, since its contents now live in *pv.
    delete fresh;
    pv->platProcs = procs;
    pv->layoutPending = layoutPending;
    pv->status = status;
    pv->cellWidth = pv->cellHeight = 1;
    // A null doc is a plain detach, as Destroy asks for.
    if (doc) doc->pageView = pv;
    // The 5-pixel margin around the page.
    QVViewScrollTo(view, -5, -5);
  });
  // The error goes to the report and not to the caller, which gets no code back.
  if (code) QVDocReportError(doc, code, QV_ERR_CONTEXT_OPEN);
}
