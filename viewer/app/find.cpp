// Text find and note find of a viewer document: the find state per
// document, the page walk with its wrap question, the continue bookkeeping
// of repeated searches, and the next note in reading order.
#include "qv_doc_commands.h"

#include <cstring>
#include <map>
#include <string>

#include "app_priv.h"
#include "doc_commands_priv.h"
#include "doc_priv.h"
#include "pd_annot.h"
#include "pd_page.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_ext.h"
#include "qs_mem.h"
#include "qs_notify.h"
#include "qs_record.h"
#include "qv_app.h"
#include "qv_handlers.h"
#include "qv_alert.h"
#include "qv_doc.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_selection.h"
#include "qv_shell.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_try.h"
#include "qv_viewer_slots.h"

// The search position of one document, kept in gFind.states. It owns the search object and only
// refers to the document.
struct QVFindStateRec {
  PDTextSearch search;
  QVDoc doc;
  QSInt32 startPage;
  // Stays set through later searches until QVFindStateInit, which lets the final message tell "no
  // more" from "not found".
  QSInt16 found;
  // Set by PollCancel and cleared by QVFindStateInit; it ends the page walk.
  QSInt16 cancelled;
};

namespace {

constexpr QSInt32 kWaitCursor = 1112;

enum : QSInt32 {
  kStrNoNextNote = QV_STR_NO_NEXT_NOTE,
  kStrNoNoteAfterNote = QV_STR_NO_NOTE_AFTER_NOTE,
  kStrWrapForward = QV_STR_WRAP_FORWARD,
  kStrWrapBackward = QV_STR_WRAP_BACKWARD,
  kStrTextNotFound = QV_STR_TEXT_NOT_FOUND,
  kStrNoMoreText = QV_STR_NO_MORE_TEXT,
};

// Text, flags and the continue flag are shared by all documents, while each document has its own
// search state. With continueFlag set, the next search may go on from where the last one stopped
// instead of starting the page anew.
struct {
  QSUns32 flags = 0;
  QSBool continueFlag = 0;
  bool hasText = false;
  // The last search found its text.
  bool lastFound = false;
  std::string text;
  bool registered = false;
  // Also the client data of both registrations, so it is needed again to unregister them.
  QVDoc registeredDoc = nullptr;
  std::map<QVDoc, QVFindState> states;
} gFind;

QSAtom TextAtom() { return QSAtomFromString("Text"); }
QSAtom AnnotationAtom() { return QSAtomFromString("Annotation"); }

QVDoc DocOf(void *clientData) { return static_cast<QVDoc>(clientData); }

// Changes the page label only, so that the view stays put while pages are searched; GoToPage moves
// the view.
void QSCALL ShowPage(QSInt32 page, void *clientData) {
  QVDoc d = DocOf(clientData);
  if (d && d->pageView) QVTryOptional([&] { QVPageViewShowPageLabel(d->pageView, page, 1); });
}

QSBool QSCALL AskWrap(QSInt16 direction, void *clientData) {
  char *message = QVSysLoadStringCopy(direction == 0 ? kStrWrapForward : kStrWrapBackward);
  // A question that cannot be loaded counts as a yes.
  if (!message) return 1;
  const QSBool yes = QVDocAlertConfirm(DocOf(clientData), message);
  QSMemFree(message);
  return yes;
}

void QSCALL GoToPage(QSInt32 page, void *clientData) {
  QVDoc d = DocOf(clientData);
  if (d && d->pageView) QVTryOptional([&] { QVPageViewGoTo(d->pageView, page); });
}

void QSCALL TextNotFound(QSInt16 nothingFound, void *clientData) {
  if (!gFind.hasText) return;
  char *format = QVSysLoadStringCopy(nothingFound ? kStrTextNotFound : kStrNoMoreText);
  if (!format) return;
  char message[512];
  QVFormatWithText(message, sizeof message, format, gFind.text.c_str());
  QSMemFree(format);
  (void)QVDocAlertNote(DocOf(clientData), message);
}

// An annotation that raises an error while examined counts as no text note.
bool IsTextNote(LymObj annot) {
  bool is = false;
  QVTryOptional([&] { is = PDAnnotIsValid(annot) && PDAnnotGetSubtype(annot) == TextAtom(); });
  return is;
}

// The selection when it is a text note.
bool SelectedNote(QVDoc d, LymObj *note) {
  // Checked first, because the selection data is a LymObj pointer only for this selection type.
  if (QVDocGetSelectionType(d) != AnnotationAtom()) return false;
  auto *data = static_cast<LymObj *>(QVDocGetSelection(d));
  if (!data || !IsTextNote(*data)) return false;
  if (note) *note = *data;
  return true;
}

// Ignores the argument and picks the message by whether a note is selected.
void QSCALL NoteNotFound(QSInt16, void *clientData) {
  QVDoc d = DocOf(clientData);
  (void)QVDocAlertNoteById(d, SelectedNote(d, nullptr) ? kStrNoNoteAfterNote : kStrNoNextNote);
}

const QVFindMonitor kTextMonitor{sizeof(QVFindMonitor), ShowPage, AskWrap, GoToPage, TextNotFound};
const QVFindMonitor kNoteMonitor{sizeof(QVFindMonitor), ShowPage, AskWrap, GoToPage, NoteNotFound};

void QSCALL OnSetSelection(void *doc, QSInt32 type, void *, void *);
void QSCALL OnActiveDocChange(void *, void *);

void Unregister() {
  if (!gFind.registered) return;
  QSExtension host = QSExtGetHost();
  QSNotifierUnregister(QSNotifQVDocAfterSetSelection, host, (void *)OnSetSelection, gFind.registeredDoc);
  QSNotifierUnregister(QSNotifQVAppAfterActiveDocChange, host, (void *)OnActiveDocChange, gFind.registeredDoc);
  gFind.registered = false;
  gFind.registeredDoc = nullptr;
}

// Switching off also drops the notifications, as there is nothing left to watch. Switching on does
// not register them; QVDocFindText does that after a match.
void SetContinue(QSBool on) {
  gFind.continueFlag = on;
  if (!on) Unregister();
}

// A new text selection in the watched document ends the continued search, since the next one
// should start from it. Other selection types, or a selection in another document, keep it going.
void QSCALL OnSetSelection(void *doc, QSInt32 type, void *, void *clientData) {
  if (doc == clientData)
    SetContinue((QSAtom)type == TextAtom() ? 0 : 1);
  else
    SetContinue(1);
}

void QSCALL OnActiveDocChange(void *, void *) { SetContinue(0); }

void Register(QVDoc d) {
  // Keeps the handlers from being registered twice.
  if (gFind.registered) return;
  QSExtension host = QSExtGetHost();
  QSNotifierRegister(QSNotifQVDocAfterSetSelection, host, (void *)OnSetSelection, d);
  QSNotifierRegister(QSNotifQVAppAfterActiveDocChange, host, (void *)OnActiveDocChange, d);
  gFind.registered = true;
  gFind.registeredDoc = d;
}

// Ties the caller's cancel procedure to the find state, because the text search passes on a single
// pointer.
struct Poll {
  QVPollProc cancel;
  void *data;
  QVFindState state;
};

QSBool QSCALL PollCancel(void *clientData) {
  auto *poll = static_cast<Poll *>(clientData);
  if (poll->cancel && poll->cancel(poll->data)) {
    // Recorded because a cancelled search and one without a match both return null.
    poll->state->cancelled = 1;
    return 1;
  }
  return 0;
}

// A found match: the document's text selection, shown. False when the
// selection was refused (the match is then freed).
bool Select(QVDoc d, PDTextSelect match) {
  QVPageView pv = d->pageView;
  QSTryIgnore([&] { QVPageViewSetTextSelection(pv, match); });
  // Success is read back from the page view, since an error in the call above is swallowed.
  if (QVPageViewGetTextSelection(pv) != match) {
    PDTextSelectDestroy(match);
    return false;
  }
  // Failing to show or draw the match does not undo the find.
  QVTryOptional([&] { QVPageViewShowTextSelection(pv); });
  QVTryOptional([&] { QVPageViewDrawNow(pv); });
  return true;
}

// Reference point of a note search: the note's (left, top), or before
// everything.
void SetReference(QVNoteSearch *s, LymObj note) {
  // The reset values stay when the note is null or has no rectangle, and the search then begins at
  // the top of the page.
  QVNoteSearchReset(s);
  if (LymObjGetType(note) == LymTypeNull) return;
  QVTryOptional([&] {
    QSFixedRect r;
    if (PDAnnotGetRect(note, &r)) {
      s->x = r.left;
      s->y = r.top;
    }
  });
}

}  // namespace

/* ---- Find state ---- */

QVFindState QVFindStateNew(QVDoc d) {
  if (!d || !d->pdDoc) QSRaiseNoReturn(QSErrBadParm);
  auto *s = static_cast<QVFindState>(QSMemCallocChecked(1, sizeof(QVFindStateRec)));
  // Caught so that the record can be freed before the error is raised again.
  const QSErrorCode err = QSTry([&] { s->search = PDTextSearchCreate(d->pdDoc); });
  if (err) {
    QSMemFree(s);
    QSRaiseNoReturn(err);
  }
  s->doc = d;
  return s;
}

void QVFindStateDestroy(QVFindState s) {
  if (!s) return;
  PDTextSearchDestroy(s->search);
  QSMemFree(s);
}

// Starts afresh at the given page and forgets earlier matches and a cancel.
void QVFindStateInit(QVFindState s, QSInt32 page) {
  if (!s) QSRaiseNoReturn(QSErrBadParm);
  s->startPage = page;
  s->found = 0;
  s->cancelled = 0;
  PDTextSearchSetPage(s->search, page);
}

QSInt32 QVFindStateGetPage(QVFindState s) { return s ? PDTextSearchGetPage(s->search) : -1; }

// Looks on from the current position of the search, then through the other pages one at a time in
// the chosen direction, until it is back at the starting page s. A returned match is the caller's
// to select or destroy; null means none, a declined wrap or a cancel.
PDTextSelect QVFindNext(QVFindState state, const char *text, QSUns32 flags, const QVFindMonitor *monitor,
                        void *monitorData, QSInt32 a, QSInt32 b, QVPollProc cancel, void *cancelData) {
  if (!state || !text) QSRaiseNoReturn(QSErrBadParm);
  Poll poll{cancel, cancelData, state};
  const QSInt32 n = PDDocGetNumPages(state->doc->pdDoc);
  if (n <= 0) return nullptr;
  QSInt32 s = QVFindStateGetPage(state);
  // With 5 pages, a position of 5 becomes the last page, 4, while 7 or -1 becomes page 0.
  if (s == n) s = n - 1;
  if (s > n || s < 0) s = 0;
  const bool backwards = (flags & QVFindBackwards) != 0;
  if (PDTextSelect hit = PDTextSearchFind(state->search, text, flags, a, b, PollCancel, &poll)) {
    state->found = 1;
    return hit;
  }
  auto show = [&](QSInt32 page) {
    if (monitor && monitor->ShowPage) monitor->ShowPage(page, monitorData);
  };
  // Whether a not-found message is due: no question, or the last answer yes.
  bool wrapAnswer = true;
  QSInt32 p = s;
  while (!state->cancelled) {
    p += backwards ? -1 : 1;
    if (p >= n || p < 0) {
      const QSInt32 endPage = backwards ? n - 1 : 0;
      // When the search began where a wrap would land, every page has been seen and no question is
      // due. Forward through 5 pages from 0, the walk stops after page 4. From 2 it visits 3 and
      // 4, asks, visits 0 and 1, and stops at 2.
      if (s == endPage) break;
      // Without a monitor or its AskWrap the answer is no.
      wrapAnswer = monitor && monitor->AskWrap && monitor->AskWrap(backwards ? 1 : 0, monitorData);
      if (!wrapAnswer) break;
      p = backwards ? n - 1 : 0;
    }
    if (p == s) break;
    show(p);
    PDTextSearchSetPage(state->search, p);
    if (PDTextSelect hit = PDTextSearchFind(state->search, text, flags, a, b, PollCancel, &poll)) {
      state->found = 1;
      return hit;
    }
  }
  QVPageView pv = state->doc->pageView;
  // The label followed the walk, so it is set back: to the page in view after a cancel, otherwise
  // to the starting page.
  show(state->cancelled && pv ? QVPageViewGetPageNum(pv) : s);
  const QSInt32 endPage = backwards ? n - 1 : 0;
  // No message follows a cancel or a declined wrap, as the user already knows. The argument is 0
  // if this state has found a match since it was last initialised, otherwise 1.
  if (!state->cancelled && (wrapAnswer || s == endPage) && monitor && monitor->NotFound)
    monitor->NotFound(state->found ? 0 : 1, monitorData);
  return nullptr;
}

/* ---- Text find ---- */

QSBool QVDocFindText(QVDoc d, QSUns32 flags, const char *text) {
  if (!text || !*text || !d || !d->pageView || !d->pdDoc) return 0;
  // Other flags or another text make this a new search, which starts over at the page chosen
  // below.
  if (flags != gFind.flags) SetContinue(0);
  if (!gFind.hasText || gFind.text != text) {
    gFind.text = text;
    gFind.hasText = true;
    SetContinue(0);
  }
  gFind.flags = flags;
  QVSysSetCursorByKind(kWaitCursor, 0);
  QVFindState state = nullptr;
  // Makes the state on the first search in this document. If that fails, the search ends as not
  // found, with no error reported.
  QVTryOptional([&] { QVDocGetFindObjects(d, &state, nullptr, nullptr, nullptr, nullptr); });
  QSBool found = 0;
  if (state) {
    QSInt32 current = QVFindStateGetPage(state);
    // The search starts from the page of the selected text, or from the page in view when there is
    // none.
    QSInt32 start = QVPageViewGetPageNum(d->pageView);
    if (PDTextSelect selection = QVPageViewGetTextSelection(d->pageView))
      QVTryOptional([&] { start = PDTextSelectGetPage(selection); });
    QSErrorCode err = 0;
    // Goes on only while the search still stands on the starting page. If it stopped on page 3 and
    // the reader has since turned to page 7 with no text selected, start is 7 and the search
    // begins anew there.
    if (!gFind.continueFlag || start != current) err = QSTry([&] { QVFindStateInit(state, start); });
    PDTextSelect match = nullptr;
    void *cancelData = nullptr;
    QVPollProc cancel = QVAppGetCancelProc(&cancelData);
    // Keeps the pointer good should gFind.text change while the search runs, since its monitor can
    // put up questions.
    const std::string copy = gFind.text;
    if (!err)
      err = QSTry([&] { match = QVFindNext(state, copy.c_str(), flags, &kTextMonitor, d, 0, 0, cancel, cancelData); });
    if (err) QVDocReportError(d, err, QV_ERR_CONTEXT_NONE);
    if (match && Select(d, match)) {
      // Selecting the match may itself have reached OnSetSelection and ended the continued search,
      // so both the handlers and the flag are set again after it.
      Register(d);
      gFind.continueFlag = 1;
      found = 1;
    }
  }
  gFind.lastFound = found != 0;
  QVTryOptional([&] { QVPageViewShowPageLabel(d->pageView, QVPageViewGetPageNum(d->pageView), 1); });
  QVSysSetCursorByKind(0, 0);
  return found;
}

// Passing the stored text and flags keeps QVDocFindText from treating this as a new search.
QSBool QVDocFindAgain(QVDoc d) {
  if (!gFind.hasText) return 0;
  const std::string text = gFind.text;
  return QVDocFindText(d, gFind.flags, text.c_str());
}

QSBool QVDocGetFindContinue(void) { return gFind.continueFlag; }

// The document is ignored: the answer is that of the last search, in whichever document it ran.
QSBool QVDocGetFindResult(QVDoc) { return gFind.hasText && gFind.lastFound; }

// Each output may be null. The state comes last because making it can raise, by which time the
// other outputs are filled. It still belongs to gFind.states, so callers must not destroy it.
void QVDocGetFindObjects(QVDoc d, QVFindState *state, const QVFindMonitor **monitor, void **monitorData,
                         QVPollProc *cancel, void **cancelData) {
  if (monitor) *monitor = &kTextMonitor;
  if (monitorData) *monitorData = d;
  if (cancel) {
    void *data = nullptr;
    *cancel = QVAppGetCancelProc(&data);
    if (cancelData) *cancelData = data;
  } else if (cancelData) {
    *cancelData = nullptr;
  }
  if (state) {
    *state = nullptr;
    auto it = gFind.states.find(d);
    if (it != gFind.states.end()) {
      *state = it->second;
    } else if (d) {
      // Made before the map is touched, so that a failure leaves no null entry behind.
      QVFindState made = QVFindStateNew(d);
      gFind.states[d] = made;
      *state = made;
    }
  }
}

/* ---- Notes ---- */

void QVNoteSearchReset(QVNoteSearch *s) {
  // Puts the reference at the smallest x and the largest y. As y grows upwards, that is before the
  // notes of a page in reading order.
  if (!s) return;
  s->found = 0;
  s->note = LymObjGetNull();
  s->x = (QSFixed)0x80000000;
  s->y = 0x7FFFFFFF;
}

// Picks the first note in reading order after the reference (x, y), which it leaves unchanged; the
// result goes to s->note.
QSBool QVFindNoteOnPage(PDDoc doc, QSInt32 pageNum, QVNoteSearch *s, QSBool report) {
  if (!s) return 0;
  s->found = 0;
  const QSErrorCode err = QSTry([&] {
    PDPage page = PDDocAcquirePage(doc, pageNum);
    // Gives the page back even when reading an annotation raises.
    auto release = QSScopeExit([&] { PDPageRelease(page); });
    const QSInt32 count = PDPageGetNumAnnots(page);
    QSFixed bestX = 0, bestY = 0;
    for (QSInt32 i = 0; i < count; i++) {
      PDAnnot annot = PDPageGetAnnot(page, i);
      if (!IsTextNote(annot)) continue;
      QSFixedRect r;
      if (!PDAnnotGetRect(annot, &r)) continue;
      // After the reference in reading order: lower, or on its line and to
      // its right.
      const bool after = r.top < s->y || (r.top == s->y && r.left > s->x);
      if (!after) continue;
      // Keeps the candidate nearest to the reference. After (100, 700), notes at (200, 700) and
      // (50, 650) both qualify and the first wins by its higher top, while one at (50, 700) lies
      // before the reference.
      const bool better = !s->found || r.top > bestY || (r.top == bestY && r.left < bestX);
      if (!better) continue;
      s->found = 1;
      s->note = annot;
      bestX = r.left;
      bestY = r.top;
    }
  });
  if (err) {
    // Drops a candidate found before the error.
    s->found = 0;
    if (report) (void)QVAlertForErrorCode(QV_ERR_CONTEXT_LINK, err);
  }
  return s->found;
}

// Tries the rest of the starting page, then the following pages, wrapping at most once. Only the
// starting page reports its errors. out is written only when a note is found, so the caller should
// preset it.
QSBool QVFindNextNote(PDDoc doc, QSInt32 page, LymObj current, LymObj *out, const QVFindMonitor *monitor,
                      void *monitorData, QVPollProc cancel, void *cancelData) {
  if (!doc) return 0;
  QVNoteSearch s;
  SetReference(&s, current);
  bool found = QVFindNoteOnPage(doc, page, &s, 1) != 0;
  QSInt32 foundPage = page;
  bool declined = false, cancelled = false;
  const QSInt32 n = PDDocGetNumPages(doc);
  if (!found && n > 1) {
    bool wrapped = false;
    QSInt32 p = page + 1;
    for (;;) {
      if (p >= n) {
        // A search begun on page 0 has seen all pages by now, so it ends without asking.
        if (wrapped || page == 0) break;
        if (!(monitor && monitor->AskWrap && monitor->AskWrap(0, monitorData))) {
          declined = true;
          break;
        }
        wrapped = true;
        p = 0;
      }
      // Back at the start. With 4 pages and page 2, the order is 3, the question, 0, 1, then stop.
      if (p == page) break;
      if (cancel && cancel(cancelData)) {
        cancelled = true;
        break;
      }
      if (monitor && monitor->ShowPage) monitor->ShowPage(p, monitorData);
      // A new page is searched from its top, not from the position of the current note.
      QVNoteSearchReset(&s);
      if (QVFindNoteOnPage(doc, p, &s, 0)) {
        found = true;
        foundPage = p;
        break;
      }
      p++;
    }
  }
  if (found && foundPage != page) {
    if (monitor && monitor->GoToPage) monitor->GoToPage(foundPage, monitorData);
  } else if (!found) {
    if (!declined && !cancelled && monitor && monitor->NotFound) {
      // A second look from the top of the starting page tells whether it holds a note at all: 0
      // means that it does, 1 that it does not.
      QVNoteSearch any;
      QVNoteSearchReset(&any);
      monitor->NotFound(QVFindNoteOnPage(doc, page, &any, 0) ? 0 : 1, monitorData);
    }
    if (monitor && monitor->ShowPage) monitor->ShowPage(page, monitorData);
  }
  if (out && found) *out = s.note;
  return found ? 1 : 0;
}

void QVDocFindNextNoteCmd(QVDoc d) {
  if (!d || !d->pageView || !d->pdDoc) return;
  LymObj current = LymObjGetNull();
  bool hasCurrent = false;
  if (QSTry([&] { hasCurrent = SelectedNote(d, &current); })) return;
  LymObj note = LymObjGetNull();
  void *cancelData = nullptr;
  QVPollProc cancel = QVAppGetCancelProc(&cancelData);
  const QSBool found =
      QVFindNextNote(d->pdDoc, QVPageViewGetPageNum(d->pageView), hasCurrent ? current : LymObjGetNull(), &note,
                     &kNoteMonitor, d, cancel, cancelData);
  if (!found) return;
  // Stays false if the comparison fails, and the note found is then selected as usual.
  bool same = false;
  if (hasCurrent) QVTryOptional([&] { same = PDAnnotEqual(note, current) != 0; });
  if (same) return;
  if (QVDocSelectAnnot(d, note)) {
    using ShowSelection = void(QSCALL *)(QVDoc);
    if (auto show = QVViewerLayerSlot<ShowSelection>(QVDocShowSelectionSEL)) QVTryOptional([&] { show(d); });
  }
}

/* ---- Annotation selection ---- */

QSBool QVDocIsAnnotSelected(QVDoc d, LymObj annot) {
  if (!d || QVDocGetSelectionType(d) != AnnotationAtom()) return 0;
  auto *data = static_cast<LymObj *>(QVDocGetSelection(d));
  if (!data) return 0;
  QSBool equal = 0;
  QVTryOptional([&] { equal = PDAnnotEqual(*data, annot) != 0; });
  return equal;
}

// The selection takes a heap copy of the annotation. Once set it belongs to the document; when the
// selection is refused it is freed here.
QSBool QVDocSelectAnnot(QVDoc d, LymObj annot) {
  if (!d) return 0;
  // A missing or failing isEditable counts as editable.
  bool editable = true;
  if (auto is = QVAppGetDocProcs()->isEditable) QVTryOptional([&] { editable = is(d) != 0; });
  if (!editable) return 0;
  auto *copy = static_cast<LymObj *>(QSMemAlloc(sizeof(LymObj)));
  if (!copy) return 0;
  *copy = annot;
  QSBool set = 0;
  QSTryIgnore([&] { set = QVDocSetSelection(d, AnnotationAtom(), copy, 1); });
  if (!set) QSMemFree(copy);
  return set;
}

/* ---- Action handlers ---- */

namespace {

// Finds the handler by the name under the action's S key. clientData is written only when there is
// a handler, so callers preset it to null.
QVActionHandlerProcs HandlerFor(LymObj action, void **clientData) {
  QSAtom type = QSAtomNull;
  if (LymObjGetType(action) == LymTypeDict) {
    LymObj s = LymDictGetValue(action, QSAtomFromString("S"));
    if (LymObjGetType(s) == LymTypeName) type = LymNameGetAtom(s);
  }
  QVActionHandler handler = type != QSAtomNull ? QVAppGetActionHandlerByType(type) : nullptr;
  if (!handler) return nullptr;
  *clientData = QVActionHandlerGetClientData(handler);
  return QVActionHandlerGetProcs(handler);
}

}  // namespace

void QVDocDoActionProperties(QVDoc d, LymObj action) {
  void *data = nullptr;
  QVActionHandlerProcs procs = HandlerFor(action, &data);
  // The size is tested before the field is read, because a shorter record does not contain it.
  if (procs && QSSizeCovers(procs, QVActionHandlerProcsRec, DoProperties) && procs->DoProperties)
    procs->DoProperties(data, action, d);
}

void QVDocInitNewAction(QVDoc d, LymObj action) {
  if (!d || !d->pdDoc) QSRaiseNoReturn(QSErrBadParm);
  // Checked before the handler gets to work on the action.
  PDDocCheckPermission(d->pdDoc, PDPermEdit);
  void *data = nullptr;
  QVActionHandlerProcs procs = HandlerFor(action, &data);
  if (procs && QSSizeCovers(procs, QVActionHandlerProcsRec, NewAction) && procs->NewAction)
    procs->NewAction(data, LymObjGetType(action) == LymTypeDict ? action : LymObjGetNull(), d);
}

/* ---- Module state ---- */

void QVFindForgetDoc(QVDoc d) {
  // Removes the state along with its entry, so that the map keeps no pointer to the document; the
  // handlers go too if they were watching it.
  auto it = gFind.states.find(d);
  if (it != gFind.states.end()) {
    QVFindStateDestroy(it->second);
    gFind.states.erase(it);
  }
  if (gFind.registeredDoc == d) SetContinue(0);
}

void QVFindResetState(void) {
  // Comes first because it needs the registered document. The states are then destroyed by hand,
  // as the map holds bare pointers.
  Unregister();
  for (auto &entry : gFind.states) QVFindStateDestroy(entry.second);
  gFind.states.clear();
  gFind.flags = 0;
  gFind.continueFlag = 0;
  gFind.hasText = false;
  gFind.text.clear();
}
