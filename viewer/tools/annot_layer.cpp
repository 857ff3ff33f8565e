// The annotation layer of the page view: the list of the current page's
// annotations by layer, drawing, hit tests, clicks, the cursor and hover,
// and the geometry of annotations in device space.
#include "qv_annot_layer.h"

#include "annot_layer_priv.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <vector>

#include "doc_priv.h"
#include "pageview_priv.h"
#include "pd_annot.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "qs_error.h"
#include "qs_file.h"
#include "qs_record.h"
#include "qv_app.h"
#include "qv_doc_commands.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_try.h"

namespace {

// Keeps, for a page view, a list of its current page's annotations sorted by layer, and uses it to
// draw, hit-test, track the cursor and offer clicks. ListOf hands out the list and lets Build make
// it again when its keys no longer match; drawing walks it forwards and FindTop backwards, so the
// last annotation drawn is the first one hit. Handlers supply rectangles, layers and behaviour,
// and errors they raise are mostly caught here. The lists, the generation counter and the single
// hover record are shared by all page views, and registration hooks these functions into the view
// and document callbacks.
constexpr QSFixed kDefaultLayer = 0x20000;
constexpr QSUns32 kHiddenFlag = 2;
constexpr QSInt32 kMoveContext = QV_ERR_CONTEXT_ANNOT, kRectContext = QV_ERR_CONTEXT_LINK;
// Inverted on purpose: left exceeds right, so Empty is true, no point is held, and clipping it
// against another rectangle leaves it empty.
constexpr QSDevRect kEmptyRect{32767, 32767, -32768, -32768};

// Gives null for a null handler or one whose record is too short to include the field, so callers
// test the result before calling it.
#define HANDLER_ENTRY(h, field) ((h) && QSSizeCovers((h), QVAnnotHandlerRec, field) ? (h)->field : nullptr)

struct Entry {
  QVAnnotHandler handler;
  LymObj annot;
  QSFixed layer;
  // In device space, so it holds only for the matrix and page stored in the list.
  QSDevRect rect;
  QSAtom subtype;
};

// A list is made again when its page, its transform or anything that
// orders or filters it (handlers, the selection, preference 62, the
// annotations themselves: the generation) changed since it was made.
struct List {
  std::vector<Entry> entries;
  PDPage page = nullptr;
  QSFixedMatrix matrix{};
  unsigned generation = 0;
  bool showHidden = false;
  bool built = false;
};

// Keyed by the view's pointer, so Forget must erase the entry before that pointer can stand for
// another view.
std::map<QVPageView, List> gLists;
// One counter serves all views: raising it makes each stored list out of date.
unsigned gGeneration = 1;

// At most one annotation is hovered in the whole application; the other fields count only while on
// is true.
struct Hover {
  bool on = false;
  QVPageView pv = nullptr;
  QVAnnotHandler handler = nullptr;
  LymObj annot{};
} gHover;

bool Empty(const QSDevRect &r) { return r.left >= r.right || r.top >= r.bottom; }
// The right and bottom edges are outside: a rectangle from 10 to 20 holds x = 10 and x = 19 but
// not x = 20.
bool Holds(const QSDevRect &r, QSInt32 x, QSInt32 y) {
  return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}
bool Meets(const QSDevRect &a, const QSDevRect &b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The handler's view rectangle, else the Rect mapped to device space.
QSDevRect DeviceRect(QVPageView pv, QVAnnotHandler h, LymObj annot) {
  // Starts empty, so a handler that writes no rectangle gives an annotation that Build leaves out.
  QSDevRect rect = kEmptyRect;
  if (auto bbox = HANDLER_ENTRY(h, GetAnnotViewBBox)) {
    bbox(h, pv, annot, &rect);
    return rect;
  }
  QSFixedRect box{};
  PDAnnotGetRect(annot, &box);
  QVPageViewRectToDevice(pv, &box, &rect);
  return rect;
}

QSFixed LayerOf(QVAnnotHandler h, LymObj annot) {
  QSFixed layer = kDefaultLayer;
  if (auto get = HANDLER_ENTRY(h, GetLayer)) layer = get(h, annot);
  // Negative layers count by their size, so -0x30000 sorts as 0x30000. INT_MIN has no positive
  // counterpart and negating it would overflow, so it becomes INT_MAX.
  if (layer < 0) layer = layer == INT_MIN ? INT_MAX : -layer;
  return layer;
}

// Before the first entry of a higher layer: equal layers keep their order.
void Insert(std::vector<Entry> &entries, const Entry &e) {
  auto at = std::find_if(entries.begin(), entries.end(), [&](const Entry &o) { return o.layer > e.layer; });
  entries.insert(at, e);
}

// The keys are stored before any call that can fail. A failed build thus leaves an empty list that
// is kept until a key changes, and a generation raised by a handler during the build makes the
// list out of date again.
void Build(QVPageView pv, List &list) {
  list.entries.clear();
  list.page = pv->page;
  list.matrix = pv->pageToDevice;
  list.generation = gGeneration;
  list.showHidden = QVAppGetPreference(qvpShowHiddenAnnots) != 0;
  // Set before handlers run: if one asks for this list while the keys are unchanged, it gets the
  // still empty list instead of starting a nested build.
  list.built = true;
  PDPage page = pv->page;
  if (!page || pv->pageNum < 0) return;
  QSInt32 count = 0;
  QVTryOptional([&] { count = PDPageGetNumAnnots(page); });
  if (count <= 0) return;
  const bool showHidden = list.showHidden;
  std::vector<Entry> entries;
  if (QSTry([&] { entries.reserve((size_t)count); })) return;
  bool haveSelected = false;
  Entry selected{};
  // Remembers the last subtype so that a run of equal ones looks its handler up once. The value -1
  // can't be mistaken for a real match, since annotations with that subtype are skipped first.
  QSAtom lastSubtype = (QSAtom)-1;
  QVAnnotHandler handler = nullptr;
  for (QSInt32 i = 0; i < count; i++) {
    // Each annotation has its own try, so one that raises is left out and the rest are still
    // listed. A return in the body only moves on to the next annotation.
    QVTryOptional([&] {
      Entry e{};
      e.annot = PDPageGetAnnot(page, i);
      if ((PDAnnotGetFlags(e.annot) & kHiddenFlag) && !showHidden) return;
      e.subtype = PDAnnotGetSubtype(e.annot);
      if (e.subtype == (QSAtom)-1) return;
      if (e.subtype != lastSubtype) {
        handler = QVAppGetAnnotHandlerByType(e.subtype);
        lastSubtype = e.subtype;
      }
      if (!handler) return;
      e.handler = handler;
      e.rect = DeviceRect(pv, handler, e.annot);
      // Nothing to draw or hit, so later code can rely on listed rectangles not being empty.
      if (Empty(e.rect)) return;
      e.layer = LayerOf(handler, e.annot);
      // Only the first match is held back; if the page lists the selected annotation twice, the
      // second goes in as an ordinary entry.
      if (!haveSelected && QVDocIsAnnotSelected(pv->doc, e.annot)) {
        selected = e;
        haveSelected = true;
      } else {
        Insert(entries, e);
      }
    });
  }
  // The selected annotation lies on top of its own layer.
  if (haveSelected) Insert(entries, selected);
  list.entries = std::move(entries);
}

List &ListOf(QVPageView pv) {
  List &list = gLists[pv];
  // The matrix is compared byte by byte because the stored rectangles are in device space and go
  // stale when the mapping changes.
  if (!list.built || list.page != pv->page || list.generation != gGeneration ||
      list.showHidden != (QVAppGetPreference(qvpShowHiddenAnnots) != 0) ||
      std::memcmp(&list.matrix, &pv->pageToDevice, sizeof list.matrix) != 0)
    Build(pv, list);
  return list;
}

// The top-most hit; raises what the handlers raise.
bool FindTop(QVPageView pv, QSInt32 x, QSInt32 y, Entry *hit) {
  // A copy, because a handler called in the loop may cause the list to be built again, which would
  // invalidate the iterators.
  const std::vector<Entry> entries = ListOf(pv).entries;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (!Holds(it->rect, x, y)) continue;
    auto inside = HANDLER_ENTRY(it->handler, PtInAnnotViewBBox);
    // A handler without its own hit test accepts its whole rectangle; one that refuses the point
    // lets the search go on to the annotations beneath.
    if (inside && !inside(it->handler, pv, it->annot, x, y)) continue;
    *hit = *it;
    return true;
  }
  return false;
}

// Treats an error from a handler as no hit.
bool FindTopSafely(QVPageView pv, QSInt32 x, QSInt32 y, Entry *hit) {
  bool found = false;
  if (QSTry([&] { found = FindTop(pv, x, y, hit); })) return false;
  return found;
}

// A comparison that raises counts as different.
bool SameAnnot(LymObj a, LymObj b) {
  QSInt16 same = 0;
  QVTryOptional([&] { same = PDAnnotEqual(a, b); });
  return same != 0;
}

// Runs the body with the page made current, then gives the old page back.
template <class Body>
void OnPage(QVPageView pv, QSInt32 page, Body &&body) {
  const QSInt32 previous = QVPageViewSetPageNum(pv, page);
  // Runs also when the body raises. Errors from switching back are swallowed, since raising while
  // another error unwinds would end the program.
  auto restore = QSScopeExit([&] { QSTryIgnore([&] { (void)QVPageViewSetPageNum(pv, previous); }); });
  body();
}

void InvalidateOnPage(QVPageView pv, QSInt32 page, LymObj annot) {
  // Also takes the -1 of a failed page search, for which there is nothing to redraw.
  if (page < 0 || !QVPageViewIsPageVisible(pv, page)) return;
  QSDevRect rect = kEmptyRect;
  // The mapping to device space depends on the current page, so the rectangle is measured while
  // the annotation's page is current.
  OnPage(pv, page, [&] { QVPageViewGetAnnotRect(pv, annot, &rect); });
  QVPageViewInvalidateRect(pv, &rect);
}

// Whether the page's Annots array holds the annotation.
bool PageHolds(PDDoc doc, QSInt32 pageNum, LymObj annot) {
  bool holds = false;
  QVTryOptional([&] {
    PDPage page = PDDocAcquirePage(doc, pageNum);
    // Pairs with the acquire even when the index lookup raises. A page that can't be acquired
    // counts as not holding the annotation.
    auto release = QSScopeExit([&] { PDPageRelease(page); });
    holds = PDPageGetAnnotIndex(page, annot) >= 0;
  });
  return holds;
}

}  // namespace

// Builds nothing itself and makes the lists of all views stale, whichever view is passed. The work
// waits for the next ListOf, so several changes in a row cost one build.
void QVPageViewBuildAnnotList(QVPageView) { gGeneration++; }

void QVPageViewEnumAnnotList(QVPageView pv, void (*proc)(QVAnnotHandler, LymObj, const QSDevRect *, void *),
                             void *clientData) {
  if (!pv || !proc) return;
  // A copy, so the callback may change annotations or the selection while the walk goes on.
  const std::vector<Entry> entries = ListOf(pv).entries;
  for (const Entry &e : entries) proc(e.handler, e.annot, &e.rect, clientData);
}

// Draws from the lowest layer up; a null rect draws the whole list. An annotation whose drawing
// raises doesn't stop those above it.
void QVPageViewDrawAnnots(QVPageView pv, QSDevRect *rect) {
  if (!pv) return;
  const std::vector<Entry> entries = ListOf(pv).entries;
  for (const Entry &e : entries) {
    if (rect && !Meets(e.rect, *rect)) continue;
    if (auto draw = HANDLER_ENTRY(e.handler, DrawAnnot)) QVTryOptional([&] { draw(e.handler, e.annot, pv); });
  }
}

QSBool QSCALL QVPageViewFindAnnotAtPoint(QVPageView pv, QSInt32 x, QSInt32 y, LymObj *annot) {
  if (!pv) return 0;
  Entry hit{};
  if (!FindTopSafely(pv, x, y, &hit)) return 0;
  if (annot) *annot = hit.annot;
  return 1;
}

QSBool QVPageViewOfferAnnotsClick(QVPageView pv, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32 clicks) {
  // With Shift held the click passes by the annotations, as the cursor does in
  // QVPageViewAnnotsAdjustCursor.
  if (!pv || QVSysIsShiftKeyDown()) return 0;
  Entry hit{};
  if (!FindTopSafely(pv, x, y, &hit)) return 0;
  auto click = HANDLER_ENTRY(hit.handler, DoClick);
  if (!click) return 0;
  QSBool used = 0;
  // A handler that raises leaves the click unused, so the caller may treat it as its own.
  if (QSTry([&] { used = click(hit.handler, hit.annot, pv, x, y, flags, clicks); })) return 0;
  return used ? 1 : 0;
}

QSBool QVPageViewAnnotsAdjustCursor(QVPageView pv, QSInt32 x, QSInt32 y) {
  if (!pv) return 0;
  QSFile file = nullptr;
  QVTryOptional([&] {
    if (PDDoc doc = qvpv::DocOf(pv)) file = PDDocGetFile(doc);
  });
  QSInt16 wait = 0;
  // The old flag is kept and put back on each way out, including the early returns inside the try
  // below.
  if (file) wait = QSFileSetWaitFlag(file, 0);
  auto restore = QSScopeExit([&] {
    if (file) (void)QSFileSetWaitFlag(file, wait);
  });
  QSBool result = 0;
  QVTryOptional([&] {
    Entry hit{};
    // Uses the raising FindTop: an error leaves the whole block, so the hover stays as it was and
    // the result is 0.
    bool found = !QVSysIsShiftKeyDown() && FindTop(pv, x, y, &hit);
    if (!found) {
      QVAnnotEndHover();
      return;
    }
    if (gHover.on && !SameAnnot(gHover.annot, hit.annot)) {
      QVAnnotEndHover();
      // CursorExit has just run and may have changed the annotations, so the earlier hit can't be
      // relied on and the point is tested again.
      if (!FindTop(pv, x, y, &hit)) return;
    }
    if (!gHover.on) {
      // Recorded before CursorEnter is called, so the matching CursorExit still comes later even
      // if entering raises.
      gHover = {true, pv, hit.handler, hit.annot};
      if (auto enter = HANDLER_ENTRY(hit.handler, CursorEnter))
        QVTryOptional([&] { enter(hit.handler, hit.annot, pv); });
    }
    if (auto adjust = HANDLER_ENTRY(hit.handler, AdjustCursor)) result = adjust(hit.handler, hit.annot, pv, x, y);
  });
  return result ? 1 : 0;
}

void QVAnnotEndHover(void) {
  if (!gHover.on) return;
  const Hover old = gHover;
  // Cleared before CursorExit runs, so a nested call from that handler returns at once instead of
  // leaving twice.
  gHover = Hover{};
  if (auto leave = HANDLER_ENTRY(old.handler, CursorExit))
    QVTryOptional([&] { leave(old.handler, old.annot, old.pv); });
}

void QVPageViewAnnotsEndHover(QVPageView pv) {
  if (gHover.on && gHover.pv == pv) QVAnnotEndHover();
}

// Measures with the view's current page, so callers make the annotation's page current first. A
// null view or an error gives the empty rectangle, never a partly written one.
void QSCALL QVPageViewGetAnnotRect(QVPageView pv, LymObj annot, QSDevRect *rect) {
  if (!rect) return;
  *rect = kEmptyRect;
  if (!pv) return;
  QSDevRect r = kEmptyRect;
  if (QSTry([&] { r = DeviceRect(pv, QVAppGetAnnotHandlerByType(PDAnnotGetSubtype(annot)), annot); })) return;
  *rect = r;
}

QSBool QVPageViewGetAnnotVisibleRect(QVPageView pv, LymObj annot, QSDevRect *rect) {
  QSDevRect r;
  QVPageViewGetAnnotRect(pv, annot, &r);
  QSDevRect aperture{};
  if (pv) QVPageViewGetAperture(pv, &aperture);
  // Clips to the visible area: 50 to 300 against an aperture of 0 to 200 gives 50 to 200, while
  // 250 to 300 gives 250 to 200, which is empty and returns false.
  r.left = std::max(r.left, aperture.left);
  r.top = std::max(r.top, aperture.top);
  r.right = std::min(r.right, aperture.right);
  r.bottom = std::min(r.bottom, aperture.bottom);
  if (rect) *rect = r;
  return !Empty(r);
}

void QVPageViewSetAnnotRectFromDevice(QVPageView pv, LymObj annot, const QSDevRect *rect) {
  if (!pv || !rect) return;
  QSErrorCode code = QSTry([&] {
    QSFixedRect box{};
    QVPageViewDeviceRectToPage(pv, rect, &box);
    PDAnnotSetRect(annot, &box);
  });
  if (code) QVDocReportError(pv->doc, code, kRectContext);
}

// The point is the new top left corner in device space and the size is kept: a rectangle 10, 20,
// 60, 50 moved to 100, 200 becomes 100, 200, 150, 230 before it is mapped back to the page.
void QSCALL QVPageViewMoveAnnot(LymObj annot, QVPageView pv, QSInt32 x, QSInt32 y) {
  if (!pv) return;
  QSErrorCode code = QSTry([&] {
    QSFixedRect box{};
    PDAnnotGetRect(annot, &box);
    QSDevRect r{};
    QVPageViewRectToDevice(pv, &box, &r);
    const QSInt32 width = r.right - r.left, height = r.bottom - r.top;
    const QSDevRect moved{(QSInt16)x, (QSInt16)y, (QSInt16)(x + width), (QSInt16)(y + height)};
    QVPageViewDeviceRectToPage(pv, &moved, &box);
    PDAnnotSetRect(annot, &box);
  });
  if (code) QVDocReportError(pv->doc, code, kMoveContext);
}

// A subtype of -1 takes in all annotations on the visible pages.
void QVPageViewInvalidateAnnots(QVPageView pv, QSAtom subtype) {
  if (!pv || !pv->doc || !pv->doc->pdDoc) return;
  const QSInt32 first = QVPageViewGetFirstVisiblePageNum(pv), last = QVPageViewGetLastVisiblePageNum(pv);
  for (QSInt32 p = std::max(first, 0); p <= last; p++) {
    QVTryOptional([&] {
      PDPage page = PDDocAcquirePage(pv->doc->pdDoc, p);
      auto release = QSScopeExit([&] { PDPageRelease(page); });
      const QSInt32 n = PDPageGetNumAnnots(page);
      for (QSInt32 i = 0; i < n; i++)
        QVTryOptional([&] {
          LymObj annot = PDPageGetAnnot(page, i);
          if (subtype != (QSAtom)-1 && PDAnnotGetSubtype(annot) != subtype) return;
          const QSInt32 selectedPage = QVPageViewGetSelectedAnnotPage(pv);
          // The selected annotation is measured on the page it was selected on, which may differ
          // from the page being walked.
          InvalidateOnPage(pv, selectedPage >= 0 && QVDocIsAnnotSelected(pv->doc, annot) ? selectedPage : p, annot);
        });
    });
  }
}

// Returns the lowest visible page number that holds the annotation, or -1.
QSInt32 QVPageViewFindAnnotPageVisible(QVPageView pv, LymObj annot) {
  if (!pv || !pv->doc || !pv->doc->pdDoc) return -1;
  const QSInt32 first = QVPageViewGetFirstVisiblePageNum(pv), last = QVPageViewGetLastVisiblePageNum(pv);
  for (QSInt32 p = std::max(first, 0); p <= last; p++)
    if (PageHolds(pv->doc->pdDoc, p, annot)) return p;
  return -1;
}

QSInt32 QVDocFindAnnotPage(QVDoc doc, LymObj annot, QSInt32 start) {
  if (!doc || !doc->pdDoc) return -1;
  QSInt32 count = 0;
  QVTryOptional([&] { count = PDDocGetNumPages(doc->pdDoc); });
  if (count <= 0) return -1;
  if (start < 0 || start >= count) start = 0;
  for (QSInt32 k = 0; k < count; k++) {
    // Wraps round so that each page is tried once: with 5 pages and start 3 the order is 3, 4, 0,
    // 1, 2.
    const QSInt32 p = (start + k) % count;
    if (PageHolds(doc->pdDoc, p, annot)) return p;
  }
  return -1;
}

namespace qvannot {

SelectedPageScope::SelectedPageScope(QVPageView pv) : pv_(pv) {
  const QSInt32 page = pv ? QVPageViewGetSelectedAnnotPage(pv) : -1;
  // The flag is set only after the page switch has succeeded, so the destructor never restores a
  // page that wasn't left.
  if (page >= 0) QVTryOptional([&] { old_ = QVPageViewSetPageNum(pv, page), switched_ = true; });
}

SelectedPageScope::~SelectedPageScope() {
  if (switched_) QSTryIgnore([&] { QVPageViewSetPageNum(pv_, old_); });
}

void InvalidateAnnot(QVPageView pv, LymObj annot, QSInt32 page) { InvalidateOnPage(pv, page, annot); }
// Drops the hover without calling CursorExit, unlike QVAnnotEndHover, so the handler isn't given
// this view again.
void Forget(QVPageView pv) {
  gLists.erase(pv);
  if (gHover.pv == pv) gHover = Hover{};
}
void ForgetAll() {
  gLists.clear();
  gHover = Hover{};
}
bool HoverIs(LymObj annot) { return gHover.on && SameAnnot(gHover.annot, annot); }

}  // namespace qvannot

namespace {

void EnumForInput(QVPageView pv, QVPageViewAnnotEnumProc proc, void *clientData) {
  QVPageViewEnumAnnotList(pv, proc, clientData);
}

}  // namespace

void QVAnnotLayerRegister(void) {
  // Starts from the table in force and changes only its own entries, so callbacks set elsewhere
  // survive.
  QVPageViewInputProcs input = qvpv::InputProcs();
  input.offerClickToAnnots = QVPageViewOfferAnnotsClick;
  input.adjustCursorForAnnots = QVPageViewAnnotsAdjustCursor;
  input.endAnnotHover = QVPageViewAnnotsEndHover;
  input.enumAnnots = EnumForInput;
  input.drawAnnots = QVPageViewDrawAnnots;
  input.registerSelectionServers = QVAnnotLayerRegisterSelectionServer;
  QVPageViewSetInputProcs(&input);
  QVAppDocProcs procs = *QVAppGetDocProcs();
  procs.rebuildAnnotList = [](QVDoc doc) { QVPageViewBuildAnnotList(doc ? doc->pageView : nullptr); };
  QVAppSetDocProcs(&procs);
  qvannot::WatchChanges(true);
}

void QVAnnotLayerUnregister(void) {
  QVPageViewInputProcs input = qvpv::InputProcs();
  input.offerClickToAnnots = nullptr;
  input.adjustCursorForAnnots = nullptr;
  input.endAnnotHover = nullptr;
  input.enumAnnots = nullptr;
  input.drawAnnots = nullptr;
  input.registerSelectionServers = nullptr;
  QVPageViewSetInputProcs(&input);
  // Notifications stop before the lists and the hover are dropped, so no change handler runs on
  // the cleared state.
  qvannot::WatchChanges(false);
  qvannot::ForgetAll();
  qvannot::ForgetSelectedPages();
}

// Leaves the input callbacks in place, unlike QVAnnotLayerUnregister; a later draw or hit test
// would build a fresh list.
void QVAnnotLayerStopWatching(void) {
  qvannot::WatchChanges(false);
  qvannot::ForgetAll();
  qvannot::ForgetSelectedPages();
}
