// The "Text" selection server: a PDTextSelect list of the document, its
// highlight on the visible pages, Select All by the page layout or the
// article being read, and copying through the platform.
#include "doc_priv.h"
#include "pageview_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_pageview.h"
#include "qv_selection.h"
#include "qv_shell.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_text_select.h"
#include "qv_try.h"

namespace {

// Document-level commands arrive here as callbacks in a server record, with the selection passed
// as an untyped pointer to a list of page nodes. Drawing goes through the page view's text
// highlight functions, wrapped so that the view's colour is put back. Select All builds a new list
// and offers it to the document; a list that is accepted is later destroyed in the losing
// callback. Pages highlighted while the list is built are not highlighted again when it is set.
constexpr QSInt32 kSelectContext = QV_ERR_CONTEXT_ALONE;
constexpr QSInt32 kWaitCursor = 1112;
constexpr QSUns32 kPermCopy = 16;
constexpr QSInt32 kPageEnd = 0x7FFFFFFF;

QSAtom TextAtom() { return QSAtomFromString("Text"); }

// The body with the page view's colour set to the highlight colour; the
// old colour comes back.
template <class Body>
void InHighlightColour(QVPageView pv, Body &&body) {
  QVColor old;
  QVPageViewGetColor(pv, &old);
  // When the system has no such colour the view keeps its own. The old colour is put back also
  // when the body raises.
  if (const QVColor *c = QVSysGetColor(0)) QVPageViewSetColor(pv, c);
  auto restore = QSScopeExit([&] { QVPageViewSetColor(pv, &old); });
  body();
}

// The highlight of every visible page's node: only invalidated while the
// page view is inside an operation, else by whether the view is up to date.
void DrawVisible(QVDoc doc, PDTextSelect list) {
  QVPageView pv = QVDocGetPageView(doc);
  // A list without flag bit 1 is not drawn at all.
  if (!pv || !list || !(PDTextSelectGetFlags(list) & 1)) return;
  const bool busy = pv->opNesting > 0;
  auto draw = [&] {
    const QSInt32 first = QVPageViewGetFirstVisiblePageNum(pv), last = QVPageViewGetLastVisiblePageNum(pv);
    // The test for p against 0 makes the loop do nothing when the first visible page is negative.
    for (QSInt32 p = first; p >= 0 && p <= last; ++p)
      if (PDTextSelect node = PDTextSelectFindPage(list, p))
        QVPageViewDrawTextSelectHighlight(pv, p, node, busy ? QVHiliteInvalidate : QVHiliteByUpdate);
  };
  // Invalidating paints nothing now, so the colour needs no change inside an operation.
  if (busy)
    draw();
  else
    InHighlightColour(pv, draw);
}

QSAtom QSCALL GetType(void) { return TextAtom(); }

void QSCALL Getting(QVDoc doc, void *data, QSBool highlight) {
  if (!highlight) return;
  QVTryOptional([&] { DrawVisible(doc, static_cast<PDTextSelect>(data)); });
}

void QSCALL Losing(QVDoc doc, void *data, QSBool highlight) {
  auto *list = static_cast<PDTextSelect>(data);
  // Drawing comes before destroying, because it reads the nodes. Its errors are ignored so that
  // the list is freed in any case.
  if (highlight) QSTryIgnore([&] { DrawVisible(doc, list); });
  if (list) PDTextSelectDestroy(list);
}

// Selecting everything depends on the copy permission, the same one that CanCopy asks for.
QSBool QSCALL CanSelectAll(QVDoc doc, void *) { return QVDocHasPermission(doc, kPermCopy) ? 1 : 0; }

QSBool QSCALL CanCopy(QVDoc doc, void *data) { return data && QVDocHasPermission(doc, kPermCopy) ? 1 : 0; }

QSBool QSCALL Copy(QVDoc doc, void *data) {
  QVPageView pv = QVDocGetPageView(doc);
  if (!data || !pv) return 0;
  QVSysSetCursorByKind(kWaitCursor, 0);
  // Errors from the platform are caught and reported here, so the wait cursor is always taken down
  // afterwards.
  if (QSErrorCode code = QSTry([&] {
        if (auto copy = QV_PLAT_ENTRY(pv->platProcs, QVPageViewPlatProcs, CopyTextSelection)) copy(pv);
      }))
    QVDocReportError(doc, code, kSelectContext);
  QVSysSetCursorByKind(0, 1);
  return 1;
}

void QSCALL ShowSelection(QVDoc doc, void *) {
  QVPageView pv = QVDocGetPageView(doc);
  if (!pv) return;
  QVPageViewBeginOperation(pv);
  // The error is held back until the operation has been ended. Leaving the nesting count raised
  // would make DrawVisible treat the view as busy from then on.
  QSErrorCode code = QSTry([&] { QVPageViewShowTextSelection(pv); });
  QVPageViewEndOperation(pv);
  QSRaiseIfError(code);
}

void QSCALL HighlightSelection(QVDoc doc, void *data) {
  QVPageView pv = QVDocGetPageView(doc);
  auto *list = static_cast<PDTextSelect>(data);
  if (!pv || !list) return;
  const QSInt32 page = QVPageViewGetPageNum(pv);
  PDTextSelect node = PDTextSelectFindPage(list, page);
  if (!node) return;
  // Inverts without asking whether the view is up to date, and on the current page only, unlike
  // DrawVisible.
  InHighlightColour(pv, [&] { QVPageViewDrawTextSelectHighlight(pv, page, node, QVHiliteInvert); });
}

// Every page's words (the current page alone in the single-page layout),
// inverted on the visible pages as they are added.
PDTextSelect SelectPages(QVDoc doc, QVPageView pv) {
  PDDoc pdDoc = QVDocGetPDDoc(doc);
  const QSInt32 current = QVPageViewGetPageNum(pv);
  if (!pdDoc || current < 0) return nullptr;
  const bool single = QVPageViewGetLayoutMode(pv) == QVLayoutSinglePage;
  const QSInt32 first = single ? current : 0, last = single ? current : PDDocGetNumPages(pdDoc) - 1;
  void *monitorData = nullptr, *cancelData = nullptr;
  // Progress needs a difference of 5, that is at least six pages: pages 0 to 4 run without it,
  // pages 0 to 5 with it.
  PDProgressMonitor monitor = last - first >= 5 ? QVAppGetDocProgressMonitor(&monitorData) : nullptr;
  QVPollProc cancel = QVAppGetCancelProc(&cancelData);
  if (monitor && monitor->beginOperation) monitor->beginOperation(monitorData);
  if (monitor && monitor->setDuration) monitor->setDuration(last - first + 1, monitorData);
  auto endProgress = QSScopeExit([&] {
    if (monitor && monitor->endOperation) monitor->endOperation(monitorData);
  });
  PDTextSelect list = nullptr;
  // The loop moves the page view from page to page, so the starting page is restored on every way
  // out, errors included.
  auto restorePage = QSScopeExit([&] { QSTryIgnore([&] { (void)QVPageViewSetPageNum(pv, current); }); });
  QSErrorCode code = QSTry([&] {
    InHighlightColour(pv, [&] {
      for (QSInt32 p = first; p <= last; ++p) {
        // Cancelling keeps the pages added so far, and the caller sets them as the selection.
        if (cancel && cancel(cancelData)) break;
        if (monitor && monitor->setCurrValue) monitor->setCurrValue(p - first, monitorData);
        if (QVPageViewIsPageVisible(pv, p)) {
          (void)QVPageViewSetPageNum(pv, p);
          QVTextTrack t{};
          if (QVPageViewAcquireWordList(pv, &t)) {
            // The words are released at the end of this block, before the node is made below,
            // because that reads them again through the document's one finder.
            auto release = QSScopeExit([&] {
              QVPageViewEndTrackClip(pv, &t);
              QVPageViewFreeTrackClip(&t);
              QVPageViewReleaseWordList(pv, &t);
            });
            QVPageViewBeginTrackClip(pv, &t);
            QVPageViewSetTrackClip(pv, &t);
            QVPageViewHiliteWordRange(pv, &t, 0, 0, 0, t.wordCount, QVHiliteByUpdate);
          }
        }
        // Pages off screen get a node too, without a highlight. A page without words gives none
        // and is skipped.
        PDTextSelect node = QVTextSelectMakePageNode(pdDoc, p, 0, kPageEnd);
        if (!node) continue;
        if (!list)
          list = node;
        else
          PDTextSelectAppend(list, node);
      }
    });
  });
  if (code) {
    if (list) PDTextSelectDestroy(list);
    QSRaise(code);
  }
  return list;
}

void QSCALL SelectAll(QVDoc doc, void *) {
  QVPageView pv = QVDocGetPageView(doc);
  if (!pv) return;
  if (QSErrorCode code = QSTry([&] {
        const QSInt32 article = QVPageViewGetArticleIndex(pv);
        if (article >= 0) {
          void *monitorData = nullptr, *cancelData = nullptr;
          PDProgressMonitor monitor = QVAppGetDocProgressMonitor(&monitorData);
          QVPollProc cancel = QVAppGetCancelProc(&cancelData);
          PDDoc pdDoc = QVDocGetPDDoc(doc);
          PDTextSelect list =
              QVTextSelectFromThread(pdDoc, PDDocGetThread(pdDoc, article), monitor, monitorData, cancel, cancelData);
          // The last argument asks for the highlight, as building the list from beads draws
          // nothing. A list the document refuses is still owned here and must be destroyed.
          if (list && !QVDocSetSelection(doc, TextAtom(), list, 1)) PDTextSelectDestroy(list);
          return;
        }
        // The old selection goes first, so that its highlight is off before SelectPages inverts
        // whole pages; otherwise the two would cancel out where they overlap.
        QVDocClearSelection(doc, 1);
        PDTextSelect list = SelectPages(doc, pv);
        // Passes 0 because SelectPages has already drawn the visible pages, and a second inversion
        // would remove the highlight.
        if (list && !QVDocSetSelection(doc, TextAtom(), list, 0)) PDTextSelectDestroy(list);
      }))
    QVDocReportError(doc, code, kSelectContext);
}

// Has static lifetime because its address is handed over at registration.
QVSelectionServerRec gServer;

}  // namespace

void QVTextSelectRegister(void) {
  // Clearing the record first leaves callbacks that are not assigned below at null.
  gServer = QVSelectionServerRec{};
  gServer.size = sizeof gServer;
  gServer.GetType = GetType;
  gServer.GettingSelection = Getting;
  gServer.LosingSelection = Losing;
  gServer.CanSelectAll = CanSelectAll;
  gServer.SelectAll = SelectAll;
  gServer.CanCopy = CanCopy;
  gServer.Copy = Copy;
  gServer.ShowSelection = ShowSelection;
  gServer.HighlightSelection = HighlightSelection;
  QVDocRegisterSelectionServer(&gServer);
}
