// "QVDocView", the root view of a document window: a splitter with the
// navigation pane ("QVOverView") on one side and the page view in a scroll
// view on the other; and the document's links to those views.
#include <cstring>
#include <string>

#include "doc_priv.h"
#include "qs_error.h"
#include "qv_prefs.h"
#include "qv_try.h"
#include "qv_view.h"
#include "qv_views.h"

namespace {

constexpr QSInt32 kPaneMinimum = 75;

// Both procedures are null until set, and DocCreate tests each one before calling it.
QVDrawingHoldProcs gHold{};

// Answers null when the view could not be made, so callers test the result and carry on with the
// parts they have.
QVView NewView(const char *className, void *argument, QVView parent) {
  QVView view = nullptr;
  QVTryOptional([&] { view = QVViewNewByClassName(className, argument, nullptr, parent); });
  return view;
}

/* ---- QVDocView ---- */

struct DocView {
  // Cleared by DocChildRemoved when the splitter goes, so null means there is nothing to lay out.
  QVView splitter = nullptr;
  QVDoc doc = nullptr;
  QVAttrValue owner = 0;
};

DocView *DocViewOf(QVView view) { return static_cast<DocView *>(QVViewGetClientData(view)); }

void *QSCALL DocCreate(QVView view, void *argument) {
  auto *d = new DocView;
  // Set before the children are made, because callbacks on this view during their creation read
  // the record through DocViewOf.
  QVViewSetClientData(view, d);
  d->doc = static_cast<QVDoc>(argument);
  if (gHold.suspend) gHold.suspend();
  // The error is caught rather than passed on, so that the resume below matches the suspend above
  // on failure too.
  QSErrorCode code = QSTry([&] {
    d->splitter = NewView("QVSplitterView", d->doc, view);
    // A view without a splitter is still valid: it stays empty, and DocDidResize does nothing for
    // it.
    if (!d->splitter) return;
    QVViewSetAttribute(d->splitter, QVSplitterAttrMinimum, kPaneMinimum);
    // Both panes are children of the splitter, but it learns which side each belongs to from the
    // First and Second attributes. If one cannot be made, the other is still attached.
    if (QVView scroll = NewView("QVScrollView", nullptr, d->splitter)) {
      QVViewSetAttribute(d->splitter, QVSplitterAttrSecond, (QVAttrValue)scroll);
      if (QVView page = NewView("QVPageView", d->doc, scroll))
        QVViewSetAttribute(scroll, QVScrollAttrContent, (QVAttrValue)page);
    }
    if (QVView over = NewView("QVOverView", d->doc, d->splitter))
      QVViewSetAttribute(d->splitter, QVSplitterAttrFirst, (QVAttrValue)over);
  });
  if (gHold.resume) QVTryOptional([&] { gHold.resume(d->doc); });
  if (code) {
    // Cleared before the delete so that later callbacks find null instead of a freed record;
    // DocChildRemoved tests for that.
    QVViewSetClientData(view, nullptr);
    delete d;
    QSRaise(code);
  }
  return d;
}

void QSCALL DocDestroy(QVView view) { delete DocViewOf(view); }

// Changes only this view's record. The document is not passed on to the splitter, page view or
// navigation pane made in DocCreate.
void QSCALL DocSetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  auto *d = DocViewOf(view);
  if (attribute == QVViewAttrDoc) d->doc = reinterpret_cast<QVDoc>(value);
  if (attribute == QVViewAttrWindowUI) d->owner = value;
}

QVAttrValue QSCALL DocGetAttribute(QVView view, QSInt32 attribute) {
  auto *d = DocViewOf(view);
  if (attribute == QVViewAttrDoc) return (QVAttrValue)d->doc;
  if (attribute == QVViewAttrWindowUI) return d->owner;
  return 0;
}

void QSCALL DocDidResize(QVView view, QSInt32, QSInt32) {
  auto *d = DocViewOf(view);
  if (!d->splitter) return;
  QVLongRect r;
  QVViewGetLocalBounds(view, &r);
  QVViewSetBounds(d->splitter, &r);
}

void QSCALL DocChildRemoved(QVView view, QVView child) {
  auto *d = DocViewOf(view);
  if (d && child == d->splitter) d->splitter = nullptr;
}

QVViewClass gDocClass = [] {
  QVViewClass c{};
  c.name = "QVDocView";
  c.Create = DocCreate;
  c.Destroy = DocDestroy;
  c.SetAttribute = DocSetAttribute;
  c.GetAttribute = DocGetAttribute;
  c.DidResize = DocDidResize;
  c.ChildRemoved = DocChildRemoved;
  return c;
}();

/* ---- QVOverView ---- */

struct OverView {
  QVView scroll = nullptr;
  // May be out of date once the scroll view has lost the child, so read it through Pane, which
  // checks it first.
  QVView pane = nullptr;
  // The view this record belongs to, kept so that LinkPane can tell whether a document's link is
  // its own.
  QVView view = nullptr;
  QVDoc doc = nullptr;
};

OverView *OverOf(QVView view) { return static_cast<OverView *>(QVViewGetClientData(view)); }

// The pane, while it is still the scroll view's child.
QVView Pane(OverView *o) {
  if (!o->pane || !o->scroll) return o->pane = nullptr;
  // Walks the children until the first null. A pane no longer among them is forgotten, and its
  // pointer is compared but not followed.
  for (QSInt32 i = 0;; ++i) {
    QVView child = QVViewGetChild(o->scroll, i);
    if (!child) return o->pane = nullptr;
    if (child == o->pane) return child;
  }
}

void LinkPane(OverView *o, QVDoc doc) {
  // The old document is unlinked only if it still names this view; another view may have taken the
  // link since. A null doc just unlinks.
  if (o->doc && QVDocGetNavigationPane(o->doc) == o->view) QVDocSetNavigationPane(o->doc, nullptr);
  o->doc = doc;
  if (doc) QVDocSetNavigationPane(doc, o->view);
}

// A resize makes the first pane itself and lays out after it.
void SetPaneClass(QVView view, OverView *o, const char *className, bool relayout) {
  if (!className) return;
  QVView old = Pane(o);
  // A pane of the wanted class is kept, along with whatever state it holds.
  if (old && std::strcmp(QVViewGetClassName(old), className) == 0) return;
  // Forgotten before it is destroyed, so a call that arrives during the destruction does not find
  // the dying pane.
  o->pane = nullptr;
  if (old) QVViewDestroy(old);
  if (o->scroll) {
    // The content is cleared before the new pane is made, so if that fails the scroll view does
    // not go on naming the old one.
    QVViewSetAttribute(o->scroll, QVScrollAttrContent, 0);
    o->pane = NewView(className, o->doc, o->scroll);
    if (o->pane) QVViewSetAttribute(o->scroll, QVScrollAttrContent, (QVAttrValue)o->pane);
  }
  if (relayout) QVViewUpdateLayout(view);
}

void *QSCALL OverCreate(QVView view, void *argument) {
  auto *o = new OverView;
  QVViewSetClientData(view, o);
  o->view = view;
  // The document is linked at once, but the pane itself waits for a class name or for the first
  // resize to a usable size.
  LinkPane(o, static_cast<QVDoc>(argument));
  o->scroll = NewView("QVScrollView", nullptr, view);
  return o;
}

void QSCALL OverDestroy(QVView view) {
  auto *o = OverOf(view);
  // Unlinking comes first, while the record still holds the document and the view; afterwards the
  // document no longer names a view about to go.
  LinkPane(o, nullptr);
  QVViewSetClientData(view, nullptr);
  delete o;
}

void QSCALL OverSetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  auto *o = OverOf(view);
  if (attribute == QVOverAttrPaneClass) SetPaneClass(view, o, reinterpret_cast<const char *>(value), true);
  if (attribute == QVViewAttrDoc) LinkPane(o, reinterpret_cast<QVDoc>(value));
}

QVAttrValue QSCALL OverGetAttribute(QVView view, QSInt32 attribute) {
  QVView pane = Pane(OverOf(view));
  // The answer is a pointer to the pane's class name, or 0 when there is no pane.
  return attribute == QVOverAttrPaneClass && pane ? (QVAttrValue)QVViewGetClassName(pane) : 0;
}

void QSCALL OverDidResize(QVView view, QSInt32 width, QSInt32 height) {
  auto *o = OverOf(view);
  // A size of 1 by 1 or less in either direction puts the default pane off until a later resize. A
  // class chosen by attribute before then is kept, because Pane finds it.
  if (!Pane(o) && width > 1 && height > 1) SetPaneClass(view, o, "QVBookmarkView", false);
  if (!o->scroll) return;
  QVLongRect r;
  QVViewGetLocalBounds(view, &r);
  QVViewSetBounds(o->scroll, &r);
}

void QSCALL OverChildRemoved(QVView view, QVView child) {
  auto *o = OverOf(view);
  // The pane lives inside the scroll view, so both pointers are dropped together.
  if (o && child == o->scroll) o->scroll = o->pane = nullptr;
}

QVViewClass gOverClass = [] {
  QVViewClass c{};
  c.name = "QVOverView";
  c.Create = OverCreate;
  c.Destroy = OverDestroy;
  c.SetAttribute = OverSetAttribute;
  c.GetAttribute = OverGetAttribute;
  c.DidResize = OverDidResize;
  c.ChildRemoved = OverChildRemoved;
  return c;
}();

}  // namespace

// The structure is copied, so the caller's may go away; the procedures must stay callable. Null
// removes both.
void QVDocViewSetDrawingHoldProcs(const QVDrawingHoldProcs *procs) { gHold = procs ? *procs : QVDrawingHoldProcs{}; }

QVView QVDocGetSplitter(QVDoc doc) { return doc ? doc->splitterView : nullptr; }

void QVDocSetSplitter(QVDoc doc, QVView splitter) {
  if (!doc) return;
  doc->splitterView = splitter;
  // Attaching a splitter resets the position to the preference, while detaching with null leaves
  // the last position in place.
  if (splitter) doc->splitterPos = (QSInt16)QVAppGetPreference(qvpDefaultSplitterPos);
}

// Answers 0 for a null document or one without a splitter as well as for a horizontal one.
QSBool QVDocIsSplitterVertical(QVDoc doc) {
  QVView splitter = QVDocGetSplitter(doc);
  return splitter && QVViewGetAttribute(splitter, QVSplitterAttrVertical) != 0;
}

QVView QVDocGetNavigationPane(QVDoc doc) { return doc ? doc->navPane : nullptr; }

void QVDocSetNavigationPane(QVDoc doc, QVView pane) {
  if (doc) doc->navPane = pane;
}

// These links are plain pointers: setting one neither destroys the previous view nor tells it. A
// null document reads as null and ignores the set.
QVView QVDocGetExternalView(QVDoc doc) { return doc ? doc->externalView : nullptr; }
void QVDocSetExternalView(QVDoc doc, QVView view) {
  if (doc) doc->externalView = view;
}
QVView QVDocGetBookmarkPane(QVDoc doc) { return doc ? doc->bookmarkPane : nullptr; }
void QVDocSetBookmarkPane(QVDoc doc, QVView pane) {
  if (doc) doc->bookmarkPane = pane;
}
QVView QVDocGetThumbPane(QVDoc doc) { return doc ? doc->thumbPane : nullptr; }
void QVDocSetThumbPane(QVDoc doc, QVView pane) {
  if (doc) doc->thumbPane = pane;
}
void QVDocSetPageView(QVDoc doc, QVPageView pageView) {
  if (doc) doc->pageView = pageView;
}

void QVDocViewRegisterClass(void) { QVViewRegisterClass(&gDocClass); }
// DocCreate makes its navigation pane by the name "QVOverView", so register this class before the
// first document view is created.
void QVOverViewRegisterClass(void) { QVViewRegisterClass(&gOverClass); }
