// View states and the view history: where the user has been, across
// documents, kept by file so that a closed document opens again.
#include "qv_history.h"

#include <cstring>
#include <new>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "pageview_priv.h"
#include "pd_doc.h"
#include "pd_thread.h"
#include "qs_error.h"
#include "qs_ext.h"
#include "qs_file.h"
#include "qs_filesys.h"
#include "qs_notify.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_string_ids.h"
#include "qv_toolbar.h"
#include "qv_try.h"

namespace {

constexpr QSInt32 kTitleBytes = 256;

// The open tells the user of its failure, except for data still to come
// and a refused authorization.
bool IsTold(QSErrorCode code) {
  if (!code) return false;
  if (QSErrorSystemOf(code) == 10 && QSErrorNumberOf(code) == 0x13) return false;
  return !(QSErrorSystemOf(code) == 3 && QSErrorNumberOf(code) == 0x27);
}

// One per document file named by any entry of any list.
struct FileRef {
  QSInt32 serial;
  QSFileSys fileSys;
  QSPathName path;
  QSInt32 uses;
};
std::vector<FileRef *> &FileRefs() {
  static std::vector<FileRef *> refs;
  return refs;
}

void ReleaseRef(FileRef *ref) {
  if (!ref || --ref->uses > 0) return;
  auto &refs = FileRefs();
  for (auto it = refs.begin(); it != refs.end(); ++it)
    if (*it == ref) {
      refs.erase(it);
      break;
    }
  if (ref->path) QSTryIgnore([&] { QSFileSysReleasePath(ref->fileSys, ref->path); });
  delete ref;
}

// The shared reference of the document's file, made at the front of the
// list when there is none; none when the document has no file.
FileRef *AcquireRef(QVDoc doc) {
  PDDoc pd = doc ? doc->pdDoc : nullptr;
  if (!pd) return nullptr;
  QSInt32 serial = PDDocGetSerialNumber(pd);
  for (FileRef *ref : FileRefs())
    if (ref->serial == serial) {
      ++ref->uses;
      return ref;
    }
  QSFile file = PDDocGetFile(pd);
  if (!file) return nullptr;
  QSFileSys fileSys = QSFileGetFileSys(file);
  QSPathName path = QSFileGetPath(file);  // our own copy
  auto *ref = new (std::nothrow) FileRef{serial, fileSys, path, 1};
  if (!ref) {
    QSTryIgnore([&] { QSFileSysReleasePath(fileSys, path); });
    return nullptr;
  }
  FileRefs().insert(FileRefs().begin(), ref);
  return ref;
}

struct Control {
  QSInt16 scrollTracking = 0;
  QSInt16 historyStepping = 0;
  QSInt16 resizing = 0;
  QSInt16 lastWasTracking = 0;
};
Control gControl;

}  // namespace

struct QVViewHistoryEntryRec {
  QSInt16 closedMark;
  QSInt16 openedHere;
  QVDoc doc;
  FileRef *fileRef;
  char *title;
  QVViewState state;
  QVViewHistoryEntryRec *prev, *next;
};

struct QVViewHistoryRec {
  QVViewHistoryEntryRec *first, *last, *current;
  QSInt32 count, maxCount;
  QVDoc owner;  // the document of a document's own list
};

namespace {

using Entry = QVViewHistoryEntryRec;

void FreeEntry(QVViewHistory h, Entry *e) {
  delete[] e->title;
  ReleaseRef(e->fileRef);
  delete e;
  --h->count;
}

// Every entry after the current one goes.
void DropNewer(QVViewHistory h) {
  if (!h->current) return;
  for (Entry *e = h->current->next; e;) {
    Entry *next = e->next;
    FreeEntry(h, e);
    e = next;
  }
  h->current->next = nullptr;
  h->last = h->current;
}

void Fill(Entry *e, QVDoc doc) {
  if (!doc) {
    e->closedMark = 1;
    return;
  }
  e->closedMark = 0;
  e->doc = doc;
  FileRef *old = e->fileRef;
  e->fileRef = nullptr;
  QSTryIgnore([&] { e->fileRef = AcquireRef(doc); });
  ReleaseRef(old);
  if (doc->justOpened) {
    e->openedHere = 1;
    doc->justOpened = 0;
  }
  QVDocGetViewState(doc, &e->state);
  e->state.hasPanes = 0;
  e->state.hasFrame = 0;
  delete[] e->title;
  e->title = nullptr;
  if (auto getTitle = QVAppGetDocProcs()->getOwnTitle) {
    char buffer[kTitleBytes] = {};
    bool has = false;
    QVTryOptional([&] { has = getTitle(doc, buffer, kTitleBytes); });
    buffer[kTitleBytes - 1] = 0;
    if (has && (e->title = new (std::nothrow) char[kTitleBytes])) std::memcpy(e->title, buffer, kTitleBytes);
  }
}

void UpdateButtons() {
  QVTryOptional([] { QVToolBarUpdateButtonStates(); });
}

bool IsLive(QVDoc doc) { return doc && doc->pdDoc && !doc->dead; }

bool DocIsFile(QVDoc doc, const FileRef *ref) {
  bool same = false;
  QVTryOptional([&] { same = QSFileRefersToPath(PDDocGetFile(doc->pdDoc), ref->fileSys, ref->path); });
  return same;
}

// An entry's document is only known to be alive while it is open.
struct FindDoc {
  QVDoc doc;
  bool found;
};
QSBool QSCALL MatchDoc(QVDoc d, void *data) {
  auto *f = static_cast<FindDoc *>(data);
  f->found = f->found || d == f->doc;
  return !f->found;
}
QVDoc IfOpen(QVDoc doc) {
  FindDoc find{doc, false};
  if (doc) QVAppEnumDocs(MatchDoc, &find);
  return find.found ? doc : nullptr;
}

// The entry after a step that opened one, or none when no entry in that
// direction could be shown (nothing changes then).
Entry *Step(QVViewHistory h, bool back) {
  ++gControl.historyStepping;
  auto done = QSScopeExit([] { --gControl.historyStepping; });
  const QVAppDocProcs *procs = QVAppGetDocProcs();
  QVDoc doc = nullptr;
  Entry *e = h->current;
  while (e) {
    e = back ? e->prev : e->next;
    if (!e) break;
    e->doc = nullptr;
    if (!e->fileRef) continue;
    // A document's own list shows its views in the document itself.
    if (h->owner) {
      if (!IsLive(h->owner)) break;
      doc = h->owner;
      break;
    }
    if (!procs->reopen) continue;
    QVDoc inWindowOf = nullptr;
    if (back && e->next && e->next->openedHere) inWindowOf = IfOpen(e->next->doc);
    if (!back && e->openedHere && e->prev) inWindowOf = IfOpen(e->prev->doc);
    QSErrorCode code = QSTry([&] { doc = procs->reopen(e->fileRef->path, e->fileRef->fileSys, e->title, inWindowOf); });
    if (IsTold(code)) QVAlertForErrorCode(QV_ERR_CONTEXT_OPEN, code);
    if (doc) break;
    // The file is gone: the entry is skipped from now on.
    ReleaseRef(e->fileRef);
    e->fileRef = nullptr;
  }
  if (!e || !doc) {
    UpdateButtons();
    return nullptr;
  }
  e->doc = doc;
  if (doc->pageView) {
    // A bead recorded in a document that was closed since names nothing
    // in the one opened again: reading does not go on from it.
    QSInt32 serial = 0;
    QVTryOptional([&] { serial = PDDocGetSerialNumber(doc->pdDoc); });
    if (serial != e->fileRef->serial) e->state.bead = LymObjGetNull();
    QVDocSetViewState(doc, &e->state);
    QVPageViewReportChange(doc->pageView, 0);
  }
  doc->justOpened = 0;
  UpdateButtons();
  return e;
}

// The article of a view state: reading starts again at the thread's first
// bead when asked, else the index and bead are set back. A thread that is
// gone ends reading; so does a bead that is not one of that thread's.
void ApplyArticle(QVDoc doc, QVPageView pv, const QVViewState *state) {
  QSInt32 index = state->articleThread;
  PDThread thread = LymObjGetNull();
  if (index != -1) {
    QSErrorCode code = QSTry([&] {
      thread = PDDocGetThread(doc->pdDoc, index);
      if (!PDThreadIsValid(thread)) index = -1;
    });
    if (code) index = -1;
  }
  if (state->readBead && index != -1) {
    qvpv::ReadThread(pv, thread);
    return;
  }
  LymObj bead = index == -1 ? LymObjGetNull() : state->bead;
  if (index != -1) {
    bool ours = false;
    QVTryOptional([&] {
      ours = PDBeadIsValid(bead) && LymObjGetDoc(bead) == PDDocGetLymDoc(doc->pdDoc) &&
             PDDocGetThreadIndex(doc->pdDoc, PDBeadGetThread(bead)) == index;
    });
    if (!ours) index = -1, bead = LymObjGetNull();
  }
  // The bead first: the article layer is told of the index with it in place.
  QVPageViewSetCurrentBead(pv, bead);
  QVPageViewSetArticleIndex(pv, index);
}

// A document's own list records the changes of its own page view. The
// list is the client data: it is only compared, so a document freed
// without giving its list back is never reached through it.
void QSCALL OwnPageViewChanged(void *pageView, QSInt32, void *clientData) {
  auto *pv = static_cast<QVPageView>(pageView);
  QVDoc doc = pv ? pv->doc : nullptr;
  if (!doc || doc->pageView != pv || doc->ownHistory != clientData || !IsLive(doc)) return;
  QVViewHistoryRecord(doc->ownHistory, doc);
}

}  // namespace

void QSCALL QVDocGetViewState(QVDoc doc, QVViewState *state) {
  if (!state) return;
  state->isFront = state->hasPageView = state->hasPanes = state->hasFrame = 0;
  if (!doc) return;
  state->isFront = doc == QVAppGetActiveDoc();
  if (QVPageView pv = doc->pageView) {
    state->hasPageView = 1;
    QSInt32 x = 0, y = 0;
    QVPageViewGetOrigin(pv, &x, &y);
    state->x = (QSInt16)x;
    state->y = (QSInt16)y;
    state->zoom = pv->zoom;
    state->zoomType = pv->zoomType;
    state->readBead = 0;
    state->articleThread = QVPageViewGetArticleIndex(pv);
    state->bead = QVPageViewGetCurrentBead(pv);
    state->pageNum = pv->pageNum;
    state->layoutMode = (QSInt16)QVPageViewGetLayoutMode(pv);
  }
  if (auto read = QVAppGetDocProcs()->readWindowState) QVTryOptional([&] { read(doc, state); });
  state->hasFrame = 0;
}

void QSCALL QVDocSetViewState(QVDoc doc, const QVViewState *state) {
  if (!doc || !state) return;
  QVTryOptional([&] {
    if (state->isFront) QVAppBringDocToFront(doc);
    if (QVPageView pv = doc->pageView; pv && state->hasPageView) {
      QVPageViewBeginOperation(pv);
      QSErrorCode code = QSTry([&] {
        QVPageViewSetLayoutMode(pv, state->layoutMode);
        QVPageViewGoTo(pv, state->pageNum);
        QVPageViewZoomTo(pv, state->zoomType, state->zoom);
        QVPageViewScrollTo(pv, state->x, state->y);
        ApplyArticle(doc, pv, state);
      });
      QVPageViewEndOperation(pv);
      QSRaiseIfError(code);
    }
    if (state->hasPanes || state->hasFrame)
      if (auto apply = QVAppGetDocProcs()->applyWindowState) apply(doc, state);
  });
}

QVViewHistory QVViewHistoryNew(QSInt32 maxCount) {
  auto *h = new (std::nothrow) QVViewHistoryRec{};
  if (h) h->maxCount = maxCount > 0 ? maxCount : 1;
  return h;
}

void QVViewHistoryDestroy(QVViewHistory h) {
  if (!h) return;
  for (Entry *e = h->first; e;) {
    Entry *next = e->next;
    FreeEntry(h, e);
    e = next;
  }
  delete h;
}

void QVViewHistoryPush(QVViewHistory h, QVDoc doc) {
  if (!h) return;
  DropNewer(h);
  if (h->current && h->current->closedMark) {
    delete[] h->current->title;
    h->current->title = nullptr;
    Fill(h->current, doc);
    UpdateButtons();
    return;
  }
  if (h->count >= h->maxCount && h->first) {
    Entry *oldest = h->first;
    h->first = oldest->next;
    if (h->first) h->first->prev = nullptr;
    if (h->current == oldest) h->current = h->last = nullptr;
    FreeEntry(h, oldest);
  }
  auto *e = new (std::nothrow) Entry{};
  if (!e) {
    UpdateButtons();
    return;
  }
  ++h->count;
  e->prev = h->current;
  if (h->current)
    h->current->next = e;
  else
    h->first = e;
  h->last = h->current = e;
  Fill(e, doc);
  UpdateButtons();
}

void QVViewHistoryRecord(QVViewHistory h, QVDoc doc) {
  if (!h || !doc || gControl.resizing > 0 || gControl.historyStepping > 0) return;
  QVPageView pv = doc->pageView;
  if (!pv || pv->opNesting > 0) return;
  Entry *e = h->current;
  bool matches = e && e->fileRef && e->fileRef->path && DocIsFile(doc, e->fileRef) && e->state.pageNum == pv->pageNum &&
                 e->state.zoom == pv->zoom && e->state.zoomType == pv->zoomType &&
                 e->state.layoutMode == QVPageViewGetLayoutMode(pv);
  if (!matches) {
    QVViewHistoryPush(h, doc);
  } else {
    QSInt32 x = 0, y = 0;
    QVPageViewGetOrigin(pv, &x, &y);
    if (x != e->state.x || y != e->state.y) {
      if (gControl.scrollTracking > 0 && gControl.lastWasTracking) {
        DropNewer(h);
        Fill(e, doc);
      } else {
        QVViewHistoryPush(h, doc);
      }
    }
  }
  gControl.lastWasTracking = gControl.scrollTracking > 0;
}

QVViewHistoryEntry QVViewHistoryGoBack(QVViewHistory h) {
  if (!h || !h->current || h->current == h->first) return nullptr;
  Entry *left = h->current;
  Entry *e = Step(h, true);
  if (!e) return nullptr;
  h->current = e;
  // A closed mark is only ever the newest entry: going back drops it.
  if (left->closedMark && left == h->last) {
    e->next = nullptr;
    h->last = e;
    FreeEntry(h, left);
  }
  UpdateButtons();
  return e;
}

QVViewHistoryEntry QVViewHistoryGoForward(QVViewHistory h) {
  if (!h || !h->current || h->current == h->last) return nullptr;
  Entry *e = Step(h, false);
  if (!e) return nullptr;
  h->current = e;
  UpdateButtons();
  return e;
}

QSBool QVViewHistoryCanGoBack(QVViewHistory h) { return h && h->current && h->current != h->first; }
QSBool QVViewHistoryCanGoForward(QVViewHistory h) { return h && h->current && h->current != h->last; }
QSInt32 QVViewHistoryGetCount(QVViewHistory h) { return h ? h->count : 0; }
QVViewHistoryEntry QVViewHistoryGetCurrent(QVViewHistory h) { return h ? h->current : nullptr; }
QVDoc QVViewHistoryEntryGetDoc(QVViewHistoryEntry e) { return e ? e->doc : nullptr; }
const QVViewState *QVViewHistoryEntryGetState(QVViewHistoryEntry e) { return e ? &e->state : nullptr; }

void QVViewHistorySetCurrentPageNum(QVViewHistory h, QVDoc doc, QSInt32 pageNum) {
  if (!h || !h->current || !doc || !doc->pdDoc) return;
  Entry *e = h->current;
  if (e->closedMark || !e->fileRef) return;
  QSInt32 serial = 0;
  QVTryOptional([&] { serial = PDDocGetSerialNumber(doc->pdDoc); });
  if (e->fileRef->serial == serial) e->state.pageNum = pageNum;
}

QVViewHistory QVDocMakeOwnHistory(QVDoc doc) {
  if (!doc) return nullptr;
  if (doc->ownHistory) return doc->ownHistory;
  QVViewHistory h = QVViewHistoryNew(QVDocViewHistoryLimit);
  if (!h) return nullptr;
  h->owner = doc;
  QSErrorCode code =
      QSTry([&] { QSNotifierRegister(QSNotifQVPageViewAfterChange, QSExtGetHost(), (void *)OwnPageViewChanged, h); });
  if (code) {
    QVViewHistoryDestroy(h);
    return nullptr;
  }
  doc->ownHistory = h;
  return h;
}

void QVDocDestroyOwnHistory(QVDoc doc) {
  if (!doc || !doc->ownHistory) return;
  QVViewHistory h = doc->ownHistory;
  doc->ownHistory = nullptr;
  QSTryIgnore(
      [&] { QSNotifierUnregister(QSNotifQVPageViewAfterChange, QSExtGetHost(), (void *)OwnPageViewChanged, h); });
  QVViewHistoryDestroy(h);
}

QVViewHistory QVDocGetOwnHistory(QVDoc doc) { return doc ? doc->ownHistory : nullptr; }

void QVDocGoBack(QVDoc doc) {
  if (IsLive(doc)) (void)QVViewHistoryGoBack(doc->ownHistory);
}

void QVDocGoForward(QVDoc doc) {
  if (IsLive(doc)) (void)QVViewHistoryGoForward(doc->ownHistory);
}

QSBool QVDocCanGoBack(QVDoc doc) { return IsLive(doc) && QVViewHistoryCanGoBack(doc->ownHistory); }
QSBool QVDocCanGoForward(QVDoc doc) { return IsLive(doc) && QVViewHistoryCanGoForward(doc->ownHistory); }

void QVViewHistorySetScrollTracking(QSBool on) { gControl.scrollTracking = on ? 1 : 0; }
void QVViewHistorySetResizing(QSBool on) { gControl.resizing = on ? 1 : 0; }

void QVViewHistoryResetState(void) { gControl = Control{}; }
