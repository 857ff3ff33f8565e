// The open documents, the front, active and modal documents, and quitting.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "pd_page.h"
#include "pd_thread.h"
#include "qs_atom.h"
#include "qs_notify.h"
#include "qs_time.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_shell.h"
#include "qv_toolbar.h"
#include "qv_try.h"
#include "qv_view.h"

namespace {

// QVAppPushModalDoc counts entries past this number but does not store them.
constexpr QSInt32 kModalEntries = 10;
constexpr QSInt32 kPaneViewPriority = 11;
constexpr QSInt32 kPageViewPriority = 12;

// Holds plain pointers and frees no document. QVAppAddDoc and QVAppRemoveDoc keep the open list,
// QVAppSetFrontDoc moves the front, and OnDocClosed drops the front and modal references to a
// closed document.
struct Docs {
  std::vector<QVDoc> open;  // in the order they were opened
  QVDoc front = nullptr;
  QVDoc modal[kModalEntries] = {};
  // Counts pushes, not stored entries, so it can pass kModalEntries; the top is modal[modalDepth -
  // 1] only while it does not.
  QSInt32 modalDepth = 0;
  bool printing = false;
  // Each entry may be null, so it is tested before it is called.
  QVAppDocProcs procs{};
};
Docs gDocs;

// A dead document, or one without its PDDoc, can still be in front or on the modal stack;
// QVAppGetActiveDoc uses this to hold it back.
bool IsUsable(QVDoc doc) { return doc && doc->pdDoc && !doc->dead; }

// A missing close procedure counts as a refusal, which ends the loops below.
bool Close(QVDoc doc, QSBool noSave) { return gDocs.procs.close && gDocs.procs.close(doc, noSave); }

// Closes the front document while there is one and it closes. With none
// in front (no frame was ever activated), the earliest open document of the
// default kind is next, so that quitting never stops at a document nobody
// brought to the front.
void CloseFrontDocs(QSBool noSave) {
  for (;;) {
    // Read anew on each pass, because a close may have put another document in front.
    QVDoc next = gDocs.front;
    if (!next) {
      auto at = std::find_if(gDocs.open.begin(), gDocs.open.end(), [](QVDoc d) { return d->defaultKind && !d->dead; });
      if (at == gDocs.open.end()) break;
      next = *at;
    }
    // One refusal ends the whole run and leaves the rest open. Callers learn of it from
    // QVAppCountDocs.
    if (!Close(next, noSave)) break;
    // A close that reports success but keeps the document stops here too.
    if (next == gDocs.front || std::find(gDocs.open.begin(), gDocs.open.end(), next) != gDocs.open.end()) break;
  }
}

// Closes the documents of other kinds one by one; false when one refuses.
bool CloseOtherKinds(QSBool noSave) {
  for (;;) {
    auto other = std::find_if(gDocs.open.begin(), gDocs.open.end(), [](QVDoc d) { return !d->defaultKind; });
    if (other == gDocs.open.end()) return true;
    // Copied out of the iterator before the close, which may erase the entry and so invalidate the
    // iterator.
    QVDoc doc = *other;
    if (!Close(doc, noSave)) return false;
    // A close that reports success but keeps the document stops here too.
    if (std::find(gDocs.open.begin(), gDocs.open.end(), doc) != gDocs.open.end()) return false;
  }
}

QVView ThumbPaneView(QVDoc doc) { return gDocs.procs.getThumbPaneView ? gDocs.procs.getThumbPaneView(doc) : nullptr; }
QVView BookmarkPaneView(QVDoc doc) {
  return gDocs.procs.getBookmarkPaneView ? gDocs.procs.getBookmarkPaneView(doc) : nullptr;
}

// A document of its own window that became active brings the menu bar and
// tool bar its viewer preferences ask for (not while it is being opened,
// nor in full-screen mode).
void QSCALL OnActiveDocChange(void *doc, void *) {
  // Comes before the early returns, so tools and buttons are also refreshed when no document is
  // active.
  QVAppRecheckActiveTool();
  auto *d = static_cast<QVDoc>(doc);
  if (!d || QVAppCallIsFullScreen()) return;
  if (!d->defaultKind || d == QVAppDocBeingOpened()) return;
  // The document's wish to hide wins over the user's preference. A preference that is off hides
  // nothing here; the bar stays as it is.
  if (QVDocViewerPref(d, "HideMenubar"))
    QVAppShowMenubar(0);
  else if (QVAppGetPreference(qvpMenubarVisible))
    QVAppShowMenubar(1);
  if (QVDocViewerPref(d, "HideToolbar"))
    QVToolBarHide(QVAppGetToolBar());
  else if (QVAppGetPreference(qvpShowToolbar))
    QVToolBarShow(QVAppGetToolBar());
}

// Comparing with the active document keeps the front document out of the history while a modal one
// lies over it.
bool TracksHistory(QVDoc doc) { return doc && doc->defaultKind && doc == QVAppGetActiveDoc(); }

// The activated document's views draw before other views: its page view
// first, then its panes.
void QSCALL OnDocActivated(void *doc, void *) {
  // Ageing comes before the new priorities are given, and also takes place when there is no
  // document.
  QVViewAgeDrawingPriorities();
  if (!doc) return;
  auto *d = static_cast<QVDoc>(doc);
  if (QVView thumbs = ThumbPaneView(d)) QVViewSetDrawingPriority(thumbs, kPaneViewPriority);
  if (QVView bookmarks = BookmarkPaneView(d)) QVViewSetDrawingPriority(bookmarks, kPaneViewPriority);
  if (d->pageView) QVViewSetDrawingPriority(QVPageViewGetView(d->pageView), kPageViewPriority);
  // QVAppGetLeastRecentlyUsedDoc compares these stamps.
  d->useTime = QSGetTicks();
  if (TracksHistory(d)) QVAppHistoryRecord(d);
}

// The active document's view changed: the view history records it.
void QSCALL OnPageViewChanged(void *pageView, QSInt32, void *) {
  auto *pv = static_cast<QVPageView>(pageView);
  QVDoc doc = pv ? QVPageViewGetQVDoc(pv) : nullptr;
  if (TracksHistory(doc)) QVAppHistoryRecord(doc);
}

// Modal entries are set to null rather than taken out, so that the depth still matches the pops to
// come. While such an entry is on top, QVAppGetActiveDoc returns null.
void QSCALL OnDocClosed(void *doc, void *) {
  for (QVDoc &entry : gDocs.modal)
    if (entry == doc) entry = nullptr;
  if (gDocs.front == doc) gDocs.front = nullptr;
  if (QVAppCountDocs() == 0) QVAppHistoryPush(nullptr);
  // With no document of the default kind left, bars that a viewer preference had hidden come back:
  // the menu bar's preference is switched on, while the tool bar is shown only if its own
  // preference is set.
  if (QVAppCountDocs() == 0) {
    QVAppSetPreference(qvpMenubarVisible, 1);
    if (QVAppGetPreference(qvpShowToolbar)) QVToolBarShow(QVAppGetToolBar());
  }
  QVToolBarUpdateButtonStates();
}

// Pages about to go: the document's selection is cleared first, and the
// beads on those pages leave their articles; an article left without beads
// goes too, and the next one takes its index.
void QSCALL OnBeforeDeletePages(void *pdDoc, QSInt32 first, QSInt32 last, void *) {
  PDDoc pd = static_cast<PDDoc>(pdDoc);
  if (QVDoc doc = QVAppFindDocByPDDoc(pd))
    if (gDocs.procs.clearSelection) QVTryOptional([&] { gDocs.procs.clearSelection(doc); });
  // Stays 0 when the count cannot be read, and the loop then does nothing.
  QSInt32 count = 0;
  QVTryOptional([&] { count = PDDocGetNumThreads(pd); });
  const QSAtom pageKey = QSAtomFromString("P");
  // The index moves on only past a thread that stays. With three threads and the first removed,
  // count becomes 2 and i stays 0, where the former second thread now is.
  for (QSInt32 i = 0; i < count;) {
    bool removed = false;
    // Each thread has its own try, so a failure in one does not keep the others from being
    // handled.
    QVTryOptional([&] {
      PDThread thread = PDDocGetThread(pd, i);
      // The beads are collected before any is unlinked, because unlinking changes the links this
      // walk follows. The beads form a ring, so the count ends the walk, not a null.
      std::vector<PDBead> beads;
      PDBead bead = PDThreadGetFirstBead(thread);
      for (QSInt32 n = PDThreadGetNumBeads(thread); n > 0; n--, bead = PDBeadGetNext(bead)) beads.push_back(bead);
      for (PDBead b : beads) {
        // Remains -1 when the bead's page cannot be read, which lies outside the deleted range, so
        // the bead is kept.
        QSInt32 page = -1;
        QVTryOptional([&] { page = PDPageLymObjGetNumber(LymDictGetValue(b, pageKey)); });
        if (page >= first && page <= last) PDBeadUnlinkFromThread(b);
      }
      if (PDThreadGetNumBeads(thread) == 0) {
        PDDocRemoveThread(pd, i);
        removed = true;
      }
    });
    if (removed)
      count--;
    else
      i++;
  }
}

}  // namespace

// The table is copied, so the caller's may go away afterwards; null clears every entry.
void QVAppSetDocProcs(const QVAppDocProcs *procs) { gDocs.procs = procs ? *procs : QVAppDocProcs{}; }
// Points at the live table, so it is not null even before procedures are set, and later changes
// show through it.
const QVAppDocProcs *QVAppGetDocProcs(void) { return &gDocs.procs; }

// The modal top decides alone while there is one: if it is null or unusable the result is null,
// with no step down to the front document. At depth 11 the top was not stored, so the result is
// null too, not the tenth entry.
QVDoc QSCALL QVAppGetActiveDoc(void) {
  QVDoc doc;
  if (gDocs.modalDepth > 0)
    doc = gDocs.modalDepth <= kModalEntries ? gDocs.modal[gDocs.modalDepth - 1] : nullptr;
  else if (gDocs.front)
    doc = gDocs.front;
  else
    doc = QVAppGetActiveDocFallback(nullptr);
  return IsUsable(doc) ? doc : nullptr;
}

QVDoc QVAppGetFrontDoc(void) { return gDocs.front; }

// The order matters to the handlers: the old document is told while it is still in front, and the
// new one is already in front when its own notice goes out, so OnDocActivated can find it active.
// The last notice also goes out for null.
void QVAppSetFrontDoc(QVDoc doc) {
  if (doc == gDocs.front) return;
  if (gDocs.front) QSNotifyQVDocAfterDeactivate(gDocs.front);
  gDocs.front = doc;
  if (doc) QSNotifyQVDocAfterActivate(doc);
  QSNotifyQVAppAfterActiveDocChange(doc);
}

void QVAppPushModalDoc(QVDoc doc) {
  if (gDocs.modalDepth < kModalEntries) gDocs.modal[gDocs.modalDepth] = doc;
  gDocs.modalDepth++;
}

// Pops pair with pushes even past the array. From depth 11 the first pop returns null, as nothing
// was stored, and the next returns modal[9].
QVDoc QVAppPopModalDoc(void) {
  if (gDocs.modalDepth <= 0) return nullptr;
  gDocs.modalDepth--;
  return gDocs.modalDepth < kModalEntries ? gDocs.modal[gDocs.modalDepth] : nullptr;
}

// Counts documents of all kinds, unlike QVAppCountDocs, which the quit and close code relies on.
QSInt32 QSCALL QVAppGetNumDocs(void) { return (QSInt32)gDocs.open.size(); }

QSInt32 QVAppCountDocs(void) {
  return (QSInt32)std::count_if(gDocs.open.begin(), gDocs.open.end(), [](QVDoc d) { return d->defaultKind; });
}

// Walks a copy of the list, since the callback may open or close documents; one opened meanwhile
// is not visited.
void QSCALL QVAppEnumDocs(QVDocEnumProc proc, void *clientData) {
  if (!proc) return;
  for (QVDoc d : std::vector<QVDoc>(gDocs.open))
    if (!proc(d, clientData)) break;
}

void QVAppEnumDocsOfKind(QVDocEnumProc proc, void *clientData) {
  if (!proc) return;
  for (QVDoc d : std::vector<QVDoc>(gDocs.open))
    if (d->defaultKind && !proc(d, clientData)) break;
}

void QVAppAddDoc(QVDoc doc) {
  if (doc) gDocs.open.push_back(doc);
}

// Touches the list only. OnDocClosed clears the front and modal references.
void QVAppRemoveDoc(QVDoc doc) {
  auto it = std::find(gDocs.open.begin(), gDocs.open.end(), doc);
  if (it != gDocs.open.end()) gDocs.open.erase(it);
}

QVDoc QVAppFindDocByPDDoc(PDDoc pdDoc) {
  // The null test keeps a null argument from matching a document whose own pdDoc is null.
  for (QVDoc d : gDocs.open)
    if (pdDoc && d->pdDoc == pdDoc) return d;
  return nullptr;
}

// The strict comparison gives a tie to the document opened first: with times 300, 100 and 100 the
// second one is returned.
QVDoc QVAppGetLeastRecentlyUsedDoc(void) {
  QVDoc oldest = nullptr;
  for (QVDoc d : gDocs.open)
    if (d->defaultKind && (!oldest || d->useTime < oldest->useTime)) oldest = d;
  return oldest;
}

// Judged by what is left, not by the last close, so it succeeds with documents of other kinds
// still open.
QSBool QVAppCloseAllDocs(QSBool noSave) {
  CloseFrontDocs(noSave);
  return QVAppCountDocs() == 0;
}

QSBool QVAppCloseAllDocsAsk(QSBool noSave) {
  if (!QVAppCloseAllDocs(noSave)) return 0;
  return CloseOtherKinds(noSave);
}

QSBool QSCALL QVAppCanQuit(void) { return 1; }

// Goes through the viewer slot rather than calling QVAppCanQuit directly, so that whatever fills
// the slot gives the answer.
QSBool QVAppCallCanQuit(void) { return QVViewerSlot<QVAppCanQuitSEL>()(); }

// The refusals that need no close come first, so that they leave the documents untouched. After a
// later refusal, the documents already closed stay closed.
QSBool QVAppQuit(void) {
  if (!QVAppCallCanQuit()) return 0;
  if (QVAppIsModal()) return 0;
  if (gDocs.printing) return 0;
  CloseFrontDocs(0);
  if (QVAppCountDocs() > 0) return 0;
  if (!CloseOtherKinds(0)) return 0;
  return QVAppCallQuit() != 0;
}

void QVAppBeginPrinting(void) { gDocs.printing = true; }
void QVAppEndPrinting(void) { gDocs.printing = false; }
QSBool QVAppIsPrinting(void) { return gDocs.printing; }

void QVAppRecheckActiveTool(void) {
  QVTool tool = QVAppGetActiveTool();
  // A tool without ComputeEnabled is left active, as is any tool while no document is active.
  if (QVAppGetActiveDoc() && tool && tool->ComputeEnabled && !QVToolIsEnabled(tool))
    QVAppSetActiveTool(QVAppGetDefaultTool(), 1);
  QVToolBarUpdateButtonStates();
}

void QVAppBringDocToFront(QVDoc doc) {
  if (gDocs.procs.bringToFront && doc) gDocs.procs.bringToFront(doc);
}

QSBool QVDocIsEmbedded(QVDoc doc) { return doc && gDocs.procs.isEmbedded ? gDocs.procs.isEmbedded(doc) : 0; }

QSBool QVDocHidesWindowUI(QVDoc doc) { return doc && gDocs.procs.hidesWindowUI ? gDocs.procs.hidesWindowUI(doc) : 0; }

// Without the document's own answer: the application is full screen and
// the document lives in its own window.
QSBool QVDocIsFullScreen(QVDoc doc) {
  if (!doc) return 0;
  if (gDocs.procs.isFullScreen) return gDocs.procs.isFullScreen(doc);
  return doc->defaultKind && QVAppCallIsFullScreen();
}

QSBool QVDocViewerPref(QVDoc doc, const char *key) {
  if (!doc || !gDocs.procs.getViewerPref) return 0;
  return gDocs.procs.getViewerPref(doc, QSAtomFromString(key)) ? 1 : 0;
}

QVDoc QVAppDocBeingOpened(void) { return gDocs.procs.getDocBeingOpened ? gDocs.procs.getDocBeingOpened() : nullptr; }

PDProgressMonitor QSCALL QVAppGetDocProgressMonitor(void **clientData) {
  // Cleared first, so that the early return leaves the caller a defined value.
  if (clientData) *clientData = nullptr;
  QVDoc doc = QVAppGetActiveDoc();
  if (!doc || !gDocs.procs.getProgressMonitor) return nullptr;
  QVPageView pageView = nullptr;
  PDProgressMonitor monitor = gDocs.procs.getProgressMonitor(doc, &pageView);
  if (clientData) *clientData = pageView;
  return monitor;
}

void QVDocReportError(QVDoc doc, QSErrorCode code, QSInt32 errorClass) {
  if (gDocs.procs.reportError)
    gDocs.procs.reportError(doc, code, errorClass);
  else
    QVAlertForErrorCode(errorClass, code);
}

void QVDocHighlightSelection(QVDoc doc) {
  if (doc && gDocs.procs.highlightSelection) gDocs.procs.highlightSelection(doc);
}

void QVDocReportOpenErrors(QVDoc doc) {
  if (doc && gDocs.procs.reportOpenErrors) gDocs.procs.reportOpenErrors(doc);
}

void QVAppUpdateAllDocViews(void) {
  // Each document has its own boundary, so a failure in one does not stop the others. Page views
  // are only invalidated, while panes are also redrawn at once.
  for (QVDoc d : std::vector<QVDoc>(gDocs.open))
    QSBoundaryIgnore([&] {
      if (d->pageView) QVViewInvalidate(QVPageViewGetView(d->pageView));
      for (QVView pane : {ThumbPaneView(d), BookmarkPaneView(d)})
        if (pane) {
          QVViewInvalidate(pane);
          QVViewUpdateNow(pane);
        }
    });
}

// Sets kind to 1 for a thumbnail pane, 2 for a bookmark pane, 3 for a page view and 0 when no
// document is found.
QVDoc QVAppGetFocusDocInfo(QSInt32 *kind) {
  if (kind) *kind = 0;
  QVView view = QVViewGetViewUnderMouse();
  if (!view) return nullptr;
  const char *className = QVViewGetClassName(view);
  bool thumbs = std::strcmp(className, "QVThumbView") == 0;
  if (thumbs || std::strcmp(className, "QVBookmarkView") == 0) {
    // The owner of a pane is found by asking each document for its pane; a page view is reached
    // through the view's client data instead.
    for (QVDoc d : gDocs.open)
      if ((thumbs ? ThumbPaneView(d) : BookmarkPaneView(d)) == view) {
        if (kind) *kind = thumbs ? 1 : 2;
        return d;
      }
    return nullptr;
  }
  if (std::strcmp(className, "QVPageView") != 0) return nullptr;
  auto *pageView = static_cast<QVPageView>(QVViewGetClientData(view));
  QVDoc doc = pageView ? QVPageViewGetQVDoc(pageView) : nullptr;
  if (doc && kind) *kind = 3;
  return doc;
}

void QVAppRebuildAnnotLists(void) {
  if (!gDocs.procs.rebuildAnnotList) return;
  for (QVDoc d : std::vector<QVDoc>(gDocs.open)) QSBoundaryIgnore([&] { gDocs.procs.rebuildAnnotList(d); });
}

// QVAppUnregisterDocNotifications has to name the same events, handlers and null client data, so a
// change here needs its twin there.
void QVAppRegisterDocNotifications(void) {
  QSExtension host = QSExtGetHost();
  QSNotifierRegister(QSNotifQVAppAfterActiveDocChange, host, (void *)OnActiveDocChange, nullptr);
  QSNotifierRegister(QSNotifQVDocAfterActivate, host, (void *)OnDocActivated, nullptr);
  QSNotifierRegister(QSNotifQVPageViewAfterChange, host, (void *)OnPageViewChanged, nullptr);
  QSNotifierRegister(QSNotifQVDocAfterClose, host, (void *)OnDocClosed, nullptr);
  QSNotifierRegister(QSNotifPDDocBeforeDeletePages, host, (void *)OnBeforeDeletePages, nullptr);
}

void QVAppUnregisterDocNotifications(void) {
  QSExtension host = QSExtGetHost();
  QSNotifierUnregister(QSNotifQVAppAfterActiveDocChange, host, (void *)OnActiveDocChange, nullptr);
  QSNotifierUnregister(QSNotifQVDocAfterActivate, host, (void *)OnDocActivated, nullptr);
  QSNotifierUnregister(QSNotifQVPageViewAfterChange, host, (void *)OnPageViewChanged, nullptr);
  QSNotifierUnregister(QSNotifQVDocAfterClose, host, (void *)OnDocClosed, nullptr);
  QSNotifierUnregister(QSNotifPDDocBeforeDeletePages, host, (void *)OnBeforeDeletePages, nullptr);
}

// Forgets the documents without closing them, and drops the procedures, the modal depth and the
// printing flag as well.
void QVDocsResetState(void) { gDocs = Docs{}; }
