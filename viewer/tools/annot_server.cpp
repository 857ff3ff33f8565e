// The "Annotation" selection server: the selected annotation of a document,
// the page it lies on, its properties and its deletion.
#include <map>

#include "annot_layer_priv.h"
#include "doc_priv.h"
#include "pd_annot.h"
#include "pd_page.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qv_annot_layer.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_selection.h"
#include "qv_string_ids.h"

namespace {

// Keeps a document's annotation selection in step with its page view. The selection data is a heap
// block holding the annotation's handle, and gSelectedPage remembers per page view which page that
// annotation lies on. Getting stores the page; the later callbacks read it back and use OnPage to
// make it current around handler calls. Losing and a completed Delete free the block and clear the
// entry. Bodies run through Reported, which turns a raised error into a report on the document.
constexpr QSInt32 kContext = QV_ERR_CONTEXT_ANNOT;
constexpr QSInt32 kAskDeleteNote = 243, kAskDeleteLink = 244, kAskDeleteOther = 245;
constexpr QSUns32 kPermChange = 8, kPermNotes = 32;

// A page view without an entry has no selected annotation page; negative numbers are erased
// instead of stored.
std::map<QVPageView, QSInt32> gSelectedPage;

// Dereferences the data unconditionally, so Getting and Losing test for null before they call it.
LymObj AnnotOf(void *data) { return *static_cast<LymObj *>(data); }

QVAnnotHandler HandlerOf(LymObj annot) { return QVAppGetAnnotHandlerByType(PDAnnotGetSubtype(annot)); }

bool Is(LymObj annot, QSAtom type) { return PDAnnotGetSubtype(annot) == type; }

// Runs the body in a frame; an error is reported for the document.
template <class Body>
void Reported(QVDoc doc, Body &&body) {
  // After an error control returns normally, so a callback's result keeps its initial 0 if the
  // body raised before setting it.
  if (QSErrorCode code = QSTry(body)) QVDocReportError(doc, code, kContext);
}

void SetSelectedPage(QVPageView pv, QSInt32 page) {
  if (page < 0)
    gSelectedPage.erase(pv);
  else
    gSelectedPage[pv] = page;
}

// The body with the page made current; the old page comes back.
template <class Body>
void OnPage(QVPageView pv, QSInt32 page, Body &&body) {
  const QSInt32 previous = QVPageViewSetPageNum(pv, page);
  // Runs when the body raises too. Errors of the switch back are dropped, so they cannot replace
  // the body's own error.
  auto restore = QSScopeExit([&] { QSTryIgnore([&] { (void)QVPageViewSetPageNum(pv, previous); }); });
  body();
}

QSAtom QSCALL GetType(void) { return QSAtomFromString("Annotation"); }

void QSCALL Getting(QVDoc doc, void *data, QSBool) {
  QVPageView pv = QVDocGetPageView(doc);
  if (!pv || !data) return;
  Reported(doc, [&] {
    // Declared before the early return, so the list is rebuilt even when the page is not found or
    // the handler raises.
    auto rebuild = QSScopeExit([&] { QVPageViewBuildAnnotList(pv); });
    LymObj annot = AnnotOf(data);
    const QSInt32 page = QVDocFindAnnotPage(doc, annot, QVPageViewGetFirstVisiblePageNum(pv));
    // A negative page also erases the entry left by an earlier selection.
    SetSelectedPage(pv, page);
    if (page < 0) return;
    OnPage(pv, page, [&] { QVAnnotHandlerNotifyAddedToSelection(HandlerOf(annot), annot, pv); });
  });
}

void QSCALL Losing(QVDoc doc, void *data, QSBool) {
  QVPageView pv = QVDocGetPageView(doc);
  // With no page view there is nobody to notify, but the block is still owned here and must be
  // freed.
  if (!pv) {
    QSMemFree(data);
    return;
  }
  Reported(doc, [&] {
    auto rebuild = QSScopeExit([&] { QVPageViewBuildAnnotList(pv); });
    // Scope exits run in reverse order: the block and the page entry go first, then the list is
    // rebuilt without the selection.
    auto release = QSScopeExit([&] {
      QSMemFree(data);
      SetSelectedPage(pv, -1);
    });
    if (!data) return;
    LymObj annot = AnnotOf(data);
    const QSInt32 page = QVPageViewGetSelectedAnnotPage(pv);
    if (page < 0) return;
    OnPage(pv, page, [&] { QVAnnotHandlerNotifyRemovedFromSelection(HandlerOf(annot), annot, pv); });
  });
}

QSBool QSCALL CanProperties(QVDoc doc, void *data) {
  QSBool can = 0;
  Reported(doc, [&] {
    LymObj annot = AnnotOf(data);
    // A link's properties are refused while the modeless edit window is open.
    if (Is(annot, (QSAtom)QSAtom_Link) && QVAppGetModelessEditWindow()) return;
    QVAnnotHandler h = HandlerOf(annot);
    // The size test comes before the field is read, because a handler's record may be too short to
    // contain DoProperties.
    can = h && QSSizeCovers(h, QVAnnotHandlerRec, DoProperties) && h->DoProperties;
  });
  return can;
}

void QSCALL Properties(QVDoc doc, void *data) {
  Reported(doc, [&] {
    LymObj annot = AnnotOf(data);
    (void)QVAnnotHandlerDoProperties(HandlerOf(annot), annot, doc);
  });
}

QSBool QSCALL CanDelete(QVDoc doc, void *data) {
  QSBool can = 0;
  Reported(doc,
           [&] { can = QVDocHasPermission(doc, Is(AnnotOf(data), (QSAtom)QSAtom_Link) ? kPermChange : kPermNotes); });
  return can;
}

QSBool QSCALL Delete(QVDoc doc, void *data) {
  QSBool gone = 0;
  Reported(doc, [&] {
    LymObj annot = AnnotOf(data);
    if (!QVAppGetPreference(qvpSkipDeleteWarnings)) {
      const QSInt32 ask = Is(annot, QSAtomFromString("Text")) ? kAskDeleteNote
                          : Is(annot, (QSAtom)QSAtom_Link)    ? kAskDeleteLink
                                                              : kAskDeleteOther;
      // Declining returns 0 with the data unfreed, so the selection stays usable.
      if (!QVDocAlertById(doc, ask)) return;
    }
    QVPageView pv = QVDocGetPageView(doc);
    const QSInt32 page = pv ? QVPageViewGetSelectedAnnotPage(pv) : -1;
    if (pv && page >= 0) {
      QSDevRect rect{};
      OnPage(pv, page, [&] {
        // Measured while the annotation is still on its page, for the invalidation that follows
        // its removal.
        QVPageViewGetAnnotRect(pv, annot, &rect);
        // The handler hears of the deselection before the annotation leaves the page.
        QVAnnotHandlerNotifyRemovedFromSelection(HandlerOf(annot), annot, pv);
        PDPage pdPage = QVPageViewGetPage(pv);
        PDPageRemoveAnnot(pdPage, PDPageGetAnnotIndex(pdPage, annot));
      });
      QVPageViewInvalidateRect(pv, &rect);
      SetSelectedPage(pv, -1);
    }
    QSMemFree(data);
    QVPageViewBuildAnnotList(pv);
    gone = 1;
  });
  return gone;
}

void QSCALL Show(QVDoc doc, void *data) {
  QVPageView pv = QVDocGetPageView(doc);
  if (!pv) return;
  Reported(doc, [&] {
    const QSInt32 page = QVPageViewGetSelectedAnnotPage(pv);
    if (page < 0) return;
    QVPageViewBeginOperation(pv);
    auto end = QSScopeExit([&] { QVPageViewEndOperation(pv); });
    // The page is shown first, so that the rectangle is then measured in the view that gets
    // scrolled.
    QVPageViewGoTo(pv, page);
    QSDevRect rect{};
    QVPageViewGetAnnotRect(pv, AnnotOf(data), &rect);
    QVPageViewScrollToRect(pv, &rect, 1, 1, 10);
  });
}

QSBool QSCALL KeyDown(QVDoc doc, void *data, QSInt32 key, QSInt32 flags) {
  QSBool used = 0;
  Reported(doc, [&] {
    LymObj annot = AnnotOf(data);
    QVAnnotHandler h = HandlerOf(annot);
    if (h && QSSizeCovers(h, QVAnnotHandlerRec, DoKeyDown) && h->DoKeyDown) used = h->DoKeyDown(h, annot, key, flags);
  });
  return used;
}

QVSelectionServerRec MakeServer() {
  QVSelectionServerRec s{};
  // The size lets a reader of the record tell which fields it covers; callbacks not set here stay
  // null.
  s.size = sizeof s;
  s.GetType = GetType;
  s.GettingSelection = Getting;
  s.LosingSelection = Losing;
  s.CanProperties = CanProperties;
  s.Properties = Properties;
  s.CanDelete = CanDelete;
  s.Delete = Delete;
  s.ShowSelection = Show;
  s.KeyDown = KeyDown;
  return s;
}

QVSelectionServerRec gServer = MakeServer();

}  // namespace

QSInt32 QSCALL QVPageViewGetSelectedAnnotPage(QVPageView pv) {
  // Uses find, since indexing the map would insert page 0 for an unknown page view.
  auto it = gSelectedPage.find(pv);
  return it == gSelectedPage.end() ? -1 : it->second;
}

void QVAnnotLayerRegisterSelectionServer(void) { QVDocRegisterSelectionServer(&gServer); }

namespace qvannot {

void ForgetSelectedPages() { gSelectedPage.clear(); }

}  // namespace qvannot
