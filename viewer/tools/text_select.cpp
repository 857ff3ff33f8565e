// Text selection on the page view: the highlight of word ranges drawn in
// batches of region shapes, dragging out a selection (also across pages),
// whole-page and article selections.
#include <algorithm>
#include <vector>

#include "doc_priv.h"
#include "pageview_priv.h"
#include "pd_page.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_time.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_pageview.h"
#include "qv_pageview_track.h"
#include "qv_port.h"
#include "qv_rect.h"
#include "qv_shell.h"
#include "qv_sys.h"
#include "qv_text_select.h"
#include "qv_tool.h"
#include "qv_try.h"
#include "qv_view.h"
#include "text_select_priv.h"

namespace {

// Word positions in a page's reading order are the common currency here: a highlight turns them
// into device shapes and inverts or invalidates those, a drag moves the two ends of such a range,
// and the finished range becomes document word ranges in a selection node. QVTextTrack carries the
// words held, the anchor and the current range between these steps. The document's word finder
// holds one page at a time, so code that needs another page first releases the words it has.
// Because highlights are inverted, drawing the same shape twice removes it, and much of the
// bookkeeping exists to touch each spot once.
constexpr QSInt32 kPageEnd = 0x7FFFFFFF;
constexpr QSInt32 kWaitCursor = 1112;
constexpr QSUns32 kWaitTicks = 60;

// Shared by every highlight call: set afresh at the start of each one by ResetShapeLimit, then
// lowered by DrawShapes when a batch fails.
QSInt32 gShapeLimit = 1;

// One shape of a highlight region, in device space.
struct Shape {
  // Chooses which member describes the shape: points for a quad, bounds for a plain rectangle.
  // Bounds is filled in for quads too, because invalidation works from it.
  bool quad = false;
  QSDevRect bounds{};
  QSInt16 points[8]{};  // tl, tr, bl, br of a part
};

QSDevRect Aperture(QVPageView pv) {
  QSDevRect a;
  QVPageViewGetAperture(pv, &a);
  return a;
}

// The shapes of the reading-order words first..end-1 in order: the parts of
// words made of parts that meet the visible rectangle; the rectangles of
// other words, closed up to the next word of the range on the same line
// and merged with their neighbours on that line.
void AddShapes(QVPageView pv, const QVTextTrack *t, QSInt32 first, QSInt32 end, std::vector<Shape> *out) {
  const QSDevRect visible = Aperture(pv);
  first = std::max<QSInt32>(first, 0);
  end = std::min(end, t->wordCount);
  // The accumulator gathers touching rectangles of one line. It must be flushed before a quad is
  // added, before a rectangle that does not join it, and after the loop, or the last stretch of
  // the line would be lost.
  Shape acc;
  bool have = false;
  auto flush = [&] {
    if (have) out->push_back(acc);
    have = false;
  };
  for (QSInt32 i = first; i < end; ++i) {
    PDWord w = t->readingOrder[i];
    if (!w) continue;
    if (PDWordHasQuadOutline(w)) {
      flush();
      QSFixedQuad q;
      for (QSInt16 n = 0; PDWordGetQuad(w, n, &q); ++n) {
        const QSFixedPoint corners[4] = {q.tl, q.tr, q.bl, q.br};
        QSInt16 x[4], y[4];
        QVPageViewPageToDevQuad(pv, corners, x, y);
        Shape s;
        s.quad = true;
        for (int k = 0; k < 4; ++k) s.points[2 * k] = x[k], s.points[2 * k + 1] = y[k];
        QVQuadBounds(s.points, &s.bounds);
        // Parts outside the aperture are dropped here, which keeps the batches small. The plain
        // rectangles below are not tested in this way.
        if (QVRectsIntersect(&s.bounds, &visible)) out->push_back(s);
      }
      continue;
    }
    QSFixedRect fr;
    for (QSInt16 n = 0; PDWordGetNthRect(w, n, &fr); ++n) {
      QSDevRect r = qvtsel::WordDeviceRect(pv, fr);
      // The gap is closed only towards a word inside the range. For [3, 6) the gaps after words 3
      // and 4 may be filled, but the one after word 5 stays open, so the highlight ends at the
      // word's own edge.
      if (i + 1 < end) qvtsel::CloseGap(pv, &r, t->readingOrder[i + 1]);
      if (have && qvtsel::SameLineTouching(acc.bounds, r)) {
        QVRectUnion(&acc.bounds, &r, &acc.bounds);
        continue;
      }
      flush();
      acc = Shape{};
      acc.bounds = r;
      have = true;
    }
  }
  flush();
}

// Owns one region for a scope, so that an error raised while shapes are combined does not leak it.
// Copying is disabled because two owners would destroy the same handle.
struct Region {
  QVRegion r = nullptr;
  explicit Region(QVView view) : r(QVRegionNew(view)) {
    if (!r) QSRaise(QSErrNoMemory);
  }
  ~Region() { QVRegionDestroy(r); }
  Region(const Region &) = delete;
  Region &operator=(const Region &) = delete;
};

// The region of the shapes [from, to) into `into` (emptied first).
void FillShapes(QVPageView pv, const std::vector<Shape> &shapes, size_t from, size_t to, QVRegion into) {
  const QVLongRect none{0, 0, 0, 0};
  QVRegionSetRect(into, &none);
  // An empty stretch leaves the region empty, which is what an empty keep list relies on:
  // subtracting it then changes nothing.
  if (from >= to) return;
  Region one(QVPageViewGetView(pv));
  for (size_t i = from; i < to; ++i) {
    if (shapes[i].quad)
      QVPageViewSetRegionQuad(pv, one.r, shapes[i].points);
    else
      QVPageViewSetRegionRect(pv, one.r, &shapes[i].bounds);
    QVRegionUnion(into, one.r, into);
  }
}

// Inverts and/or invalidates the shapes in batches of the shape limit, less
// the keep shapes and less what an earlier batch inverted. A failed batch
// halves the limit and is tried again; below 2 the rest is given up.
void DrawShapes(QVPageView pv, const std::vector<Shape> &shapes, const std::vector<Shape> &keep, bool invert,
                bool invalidate, bool mayWait) {
  if (shapes.empty() || (!invert && !invalidate)) return;
  QVView view = QVPageViewGetView(pv);
  const QSUns32 start = QSGetTicks();
  bool waiting = false;
  QVCursor saved = nullptr;
  auto restore = QSScopeExit([&] {
    if (waiting) QVSysSetCursor(saved);
  });
  Region keepRegion(view), done(view);
  // Built before the loop and outside its error handling, so a failure here goes to the caller and
  // no retry with a smaller limit takes place.
  FillShapes(pv, keep, 0, keep.size(), keepRegion.r);
  const QVLongRect none{0, 0, 0, 0};
  QVRegionSetRect(done.r, &none);
  size_t at = 0;
  while (at < shapes.size()) {
    // The limit is read again on each pass because a failure may have lowered it. With 10 shapes
    // and a limit of 4, the batches take 4, 4 and 2.
    const size_t take = std::min(shapes.size() - at, (size_t)std::max<QSInt32>(gShapeLimit, 1));
    QSErrorCode code = QSTry([&] {
      Region batch(view);
      FillShapes(pv, shapes, at, at + take, batch.r);
      QVRegionSubtract(batch.r, keepRegion.r, batch.r);
      // Shapes of different batches can overlap, and inverting the shared area twice would clear
      // it again. Overlaps within one batch are already merged by the union.
      QVRegionSubtract(batch.r, done.r, batch.r);
      if (invert) QVPageViewFillRegion(pv, batch.r, 1);
      if (invalidate) {
        QSDevRect bounds = shapes[at].bounds;
        // The invalidated area is the box round the whole batch, so it can cover more than the
        // shapes themselves, the keep shapes included.
        for (size_t i = at; i < at + take; ++i) QVRectUnion(&bounds, &shapes[i].bounds, &bounds);
        QVPageViewInvalidateRect(pv, &bounds);
      }
      QVRegionUnion(done.r, batch.r, done.r);
    });
    if (code) {
      if (gShapeLimit < 2) return;
      // The position has not moved, so the same shapes are tried again in smaller batches: a
      // failure at limit 8 continues from the same place with 4, then 2, then 1.
      gShapeLimit = std::max<QSInt32>(gShapeLimit / 2, 1);
      continue;
    }
    at += take;
    // The wait cursor appears only when work remains after more than 60 ticks, so short highlights
    // do not make it flicker. The scope exit above puts the old cursor back on every way out.
    if (mayWait && !waiting && at < shapes.size() && QSGetTicks() - start > kWaitTicks) {
      saved = QVSysGetCursor();
      QVSysSetCursorByKind(kWaitCursor, 0);
      waiting = true;
    }
  }
}

bool UpToDate(QVPageView pv) { return QVViewIsFullyDrawn(QVPageViewGetView(pv)) != 0; }

bool IsEmpty(QSInt32 first, QSInt32 end) { return end <= first; }

// The page made current for the body; the old page comes back.
template <class Body>
void OnPage(QVPageView pv, QSInt32 page, Body &&body) {
  const QSInt32 previous = QVPageViewSetPageNum(pv, page);
  // The return to the old page runs in a scope exit, also while an error is passing through, so an
  // error of its own is swallowed and does not replace the first.
  auto restore = QSScopeExit([&] { QSTryIgnore([&] { (void)QVPageViewSetPageNum(pv, previous); }); });
  body();
}

// The body with the current page's words held in a fresh track; nothing
// when there are none.
template <class Body>
void WithWords(QVPageView pv, Body &&body) {
  QVTextTrack t{};
  if (!QVPageViewAcquireWordList(pv, &t)) return;
  // Clip and words are let go even when the body raises. A list left acquired would stay in the
  // finder that the other pages need.
  auto release = QSScopeExit([&] {
    QVPageViewEndTrackClip(pv, &t);
    QVPageViewFreeTrackClip(&t);
    QVPageViewReleaseWordList(pv, &t);
  });
  body(&t);
}

// Inverts (mode) what differs between the ranges [a0, a1) and [b0, b1) of
// the held page: the end moved, then the start, each as a range less the
// smaller one, so that gaps closed on one side only are inverted too.
void HiliteChange(QVPageView pv, QVTextTrack *t, QSInt32 a0, QSInt32 a1, QSInt32 b0, QSInt32 b1, QSInt16 mode) {
  const bool aEmpty = IsEmpty(a0, a1), bEmpty = IsEmpty(b0, b1);
  if (aEmpty && bEmpty) return;
  // Ranges without common words have nothing to keep: the old one is inverted off and the new one
  // on, each as a whole.
  if (aEmpty || bEmpty || std::max(a0, b0) >= std::min(a1, b1)) {
    if (!aEmpty) QVPageViewHiliteWordRange(pv, t, 0, 0, a0, a1, mode);
    if (!bEmpty) QVPageViewHiliteWordRange(pv, t, 0, 0, b0, b1, mode);
    return;
  }
  // Going from [3, 8) to [5, 10), this step keeps [3, 8) and inverts the rest of [3, 10), which
  // adds words 8 and 9 and the gap before 8. The page now shows [3, 10).
  if (a1 != b1) QVPageViewHiliteWordRange(pv, t, a0, std::min(a1, b1), a0, std::max(a1, b1), mode);
  // This starts from the new end b1, as the step above has already moved it. In the same example
  // it keeps [5, 10) and inverts the rest of [3, 10), taking off words 3 and 4 and the gap after
  // 4.
  if (a0 != b0) QVPageViewHiliteWordRange(pv, t, std::max(a0, b0), b1, std::min(a0, b0), b1, mode);
}

/* ---- Tracking ---- */

struct Drag {
  QVPageView pv;
  QVTextTrack *t;
};

// The range page q shows while the mouse is on page `mouse` with the range
// [m0, m1) there (kPageEnd: the page's end).
void StateOf(const QVTextTrack *t, QSInt32 q, QSInt32 mouse, QSInt32 m0, QSInt32 m1, QSInt32 *first, QSInt32 *end) {
  // With the anchor on page 2 and the mouse on page 5, page 2 runs from the anchor to its end,
  // pages 3 and 4 are whole, page 5 has the mouse's range, and other pages are empty. With the
  // mouse on page 1, page 2 runs from its start to the anchor's end.
  const QSInt32 a = t->anchorPage;
  *first = *end = 0;
  if (q == mouse) {
    *first = m0, *end = m1;
  } else if (q == a) {
    if (mouse > a) *first = t->anchorFirst, *end = kPageEnd;
    if (mouse < a) *first = 0, *end = t->anchorEnd;
  } else if ((a < q && q < mouse) || (mouse < q && q < a)) {
    *first = 0, *end = kPageEnd;
  }
}

// The range a page starts from when the mouse comes onto it.
void BaseOf(const QVTextTrack *t, QSInt32 page, QSInt32 *first, QSInt32 *end) {
  // Off the anchor page the base is empty but lies at the edge the selection enters by: position 0
  // on later pages, the page's end on earlier ones. The first step then grows the range from that
  // edge.
  if (page == t->anchorPage) {
    *first = t->anchorFirst, *end = t->anchorEnd;
  } else if (page > t->anchorPage) {
    *first = *end = 0;
  } else {
    *first = *end = kPageEnd;
  }
}

// Ranges for pages not yet read use kPageEnd because their word count is unknown. Once the words
// are held it becomes the count, and other values are cut to it.
QSInt32 Resolve(QSInt32 v, QSInt32 count) { return v == kPageEnd ? count : std::min(v, count); }

// Brings a page that is not held from one range to another (mode 1, inside
// its page area).
void BringPage(QVPageView pv, QSInt32 page, QSInt32 a0, QSInt32 a1, QSInt32 b0, QSInt32 b1) {
  // Skips pages whose state does not change before any words are read. Two empty ranges count as
  // equal even when they lie at different positions.
  if ((a0 == b0 && a1 == b1) || (IsEmpty(a0, a1) && IsEmpty(b0, b1))) return;
  if (!QVPageViewIsPageVisible(pv, page)) return;
  // The finder must be free at this point, as WithWords acquires this page's words. ChangeHeldPage
  // releases the held page's list before it gets here.
  OnPage(pv, page, [&] {
    WithWords(pv, [&](QVTextTrack *t) {
      const QSInt32 n = t->wordCount;
      QVPageViewBeginTrackClip(pv, t);
      QVPageViewSetTrackClip(pv, t);
      HiliteChange(pv, t, Resolve(a0, n), Resolve(a1, n), Resolve(b0, n), Resolve(b1, n), QVHiliteInvertAndInvalidate);
    });
  });
}

// The reading-order position at or after the device point and the end
// after it (one more when the point lies on or past that word).
void FindPosition(QVPageView pv, const QVTextTrack *t, QSInt16 x, QSInt16 y, QSInt32 *g, QSInt32 *e) {
  QSFixedPoint p{};
  QVPageViewDevicePointToPage(pv, x, y, &p);
  QSBool inside = 0;
  PDWord *entry = PDWordFinderFindWordNearPoint(t->finder, p.h, p.v, &inside, 1);
  if (!entry) {
    *g = *e = t->wordCount;
    return;
  }
  *g = PDWordFinderGetReadingOrderIndex(t->finder, entry);
  *e = inside ? *g + 1 : *g;
}

// Makes the page under the mouse the held page: the pages passed over or
// left brought to their state, the new page's words held from its base
// range.
void ChangeHeldPage(QVPageView pv, QVTextTrack *t, QSInt32 page) {
  const QSInt32 held = t->page, anchor = t->anchorPage;
  // Copied first because the held range changes below, while the loop still needs the state that
  // the pages showed before the move.
  const QSInt32 c0 = t->currentFirst, c1 = t->currentEnd;
  QSInt32 n0, n1;
  BaseOf(t, page, &n0, &n1);
  QVPageViewEndTrackClip(pv, t);
  QVPageViewFreeTrackClip(t);
  QVPageViewReleaseWordList(pv, t);
  // The span takes in the old page, the anchor and the new page, so a jump back across the anchor
  // corrects both sides. With the anchor on 3 and a move from 5 to 2, pages 4 and 5 are cleared, 3
  // changes its part, and 2 gets its empty base range.
  const QSInt32 lo = std::min({held, anchor, page}), hi = std::max({held, anchor, page});
  for (QSInt32 q = lo; q <= hi; ++q) {
    QSInt32 a0, a1, b0, b1;
    StateOf(t, q, held, c0, c1, &a0, &a1);
    StateOf(t, q, page, n0, n1, &b0, &b1);
    BringPage(pv, q, a0, a1, b0, b1);
  }
  // By now the page view is on the new page, and acquiring takes the page number from there.
  if (!QVPageViewAcquireWordList(pv, t)) {
    // A page without words: it stays held by number only.
    t->page = page;
    t->wordCount = 0;
    t->currentFirst = t->currentEnd = 0;
    return;
  }
  // The base range may contain kPageEnd, which can be turned into a position only now that the new
  // page's word count is known.
  t->currentFirst = Resolve(n0, t->wordCount);
  t->currentEnd = Resolve(n1, t->wordCount);
  QVPageViewBeginTrackClip(pv, t);
}

void QSCALL TrackStep(QVPageView pv, QSInt32, QSInt32, QSInt32 x, QSInt32 y, void *data) {
  auto *d = static_cast<Drag *>(data);
  QVTextTrack *t = d->t;
  const QSInt32 page = QVPageViewGetPageNum(pv);
  if (page != t->page) ChangeHeldPage(pv, t, page);
  // A page without words has no finder, so the mouse may cross it without changing a range. The
  // pages behind it were already brought up to date above.
  if (!t->finder) return;
  QSInt32 g, e;
  FindPosition(pv, t, (QSInt16)x, (QSInt16)y, &g, &e);
  QSInt32 f0, f1;
  // On the anchor page the anchor's word stays selected in both directions. After a start on word
  // 5, anchored as [5, 6), moving onto word 8 gives [5, 9) and moving back onto word 3 gives [3,
  // 6).
  if (page == t->anchorPage) {
    if (g < t->anchorFirst)
      f0 = g, f1 = t->anchorEnd;
    else
      f0 = t->anchorFirst, f1 = e;
  } else if (page > t->anchorPage) {
    f0 = 0, f1 = e;
  } else {
    f0 = g, f1 = t->wordCount;
  }
  if (f0 == t->currentFirst && f1 == t->currentEnd) return;
  const QSInt32 c0 = t->currentFirst, c1 = t->currentEnd;
  // The new range is stored before it is drawn, and the old one is passed from the copies, so
  // later steps and redraws start from what the mouse now selects.
  t->currentFirst = f0, t->currentEnd = f1;
  QVPageViewSetTrackClip(pv, t);
  auto end = QSScopeExit([&] { QVPageViewEndTrackClip(pv, t); });
  HiliteChange(pv, t, c0, c1, f0, f1, QVHiliteInvertAndInvalidate);
}

// After each page drawn during the drag: the held page's range and the
// anchor page's part inverted again.
void QSCALL TrackRedraw(QVPageView pv, QSDevRect *, void *data) {
  auto *d = static_cast<Drag *>(data);
  if (pv != d->pv) return;
  QVTextTrack *t = d->t;
  const QSInt32 page = QVPageViewGetPageNum(pv);
  // Runs inside page drawing, where a failed highlight must not stop the drawing itself.
  QVTryOptional([&] {
    if (page == t->page && t->finder) {
      // The page has just been painted without the highlight, so the whole range is inverted and
      // not a difference.
      QVPageViewHiliteWordRange(pv, t, 0, 0, t->currentFirst, t->currentEnd, QVHiliteInvert);
    } else if (page == t->anchorPage) {
      QSInt32 a0, a1;
      StateOf(t, page, t->page, t->currentFirst, t->currentEnd, &a0, &a1);
      // The held page's words are let go while the anchor page's are read.
      const QSInt32 held = t->page;
      const QSInt32 c0 = t->currentFirst, c1 = t->currentEnd;
      QVPageViewReleaseWordList(pv, t);
      WithWords(pv, [&](QVTextTrack *w) {
        QVPageViewHiliteWordRange(pv, w, 0, 0, Resolve(a0, w->wordCount), Resolve(a1, w->wordCount), QVHiliteInvert);
      });
      // Acquiring works on the current page, so the held page is made current for the moment.
      // Otherwise the track would end up holding the anchor page while the mouse is elsewhere.
      OnPage(pv, held, [&] { (void)QVPageViewAcquireWordList(pv, t); });
      t->currentFirst = c0, t->currentEnd = c1;
    }
  });
}

bool SelectToolActive() {
  QVTool tool = QVAppGetActiveTool();
  return tool && QVToolGetType(tool) == (QSInt16)QSAtomFromString("Select");
}

// Appends the node (none is skipped) to the list, which it starts when
// there is none.
void Join(PDTextSelect *list, PDTextSelect node) {
  if (!node) return;
  if (!*list)
    *list = node;
  else
    PDTextSelectAppend(*list, node);
}

// Works from the numbers left in the track after its words are released. Nodes are joined in page
// order whichever way the drag went, and a page that yields no node is skipped by Join. On an
// error the partial list is destroyed before the error is passed on.
PDTextSelect BuildResult(const QVTextTrack *t) {
  PDTextSelect list = nullptr;
  QSErrorCode code = QSTry([&] {
    const QSInt32 a = t->anchorPage, p = t->page;
    auto add = [&](QSInt32 page, QSInt32 first, QSInt32 end) {
      Join(&list, QVTextSelectMakePageNode(t->pdDoc, page, first, end));
    };
    if (a < p) {
      add(a, t->anchorFirst, kPageEnd);
      for (QSInt32 q = a + 1; q < p; ++q) add(q, 0, kPageEnd);
      add(p, t->currentFirst, t->currentEnd);
    } else if (a > p) {
      add(p, t->currentFirst, t->currentEnd);
      for (QSInt32 q = p + 1; q < a; ++q) add(q, 0, kPageEnd);
      add(a, 0, t->anchorEnd);
    } else {
      add(p, t->currentFirst, t->currentEnd);
    }
  });
  if (code) {
    if (list) PDTextSelectDestroy(list);
    QSRaise(code);
  }
  return list;
}

void ResetShapeLimit() { gShapeLimit = std::max<QSInt32>(QVRegionGetDragRepeatStart(), 1); }

}  // namespace

/* ---- Highlights ---- */

QSInt32 QVTextSelectGetShapeLimit(void) { return gShapeLimit; }

// Words in the keep range stay as they are, and an empty keep range means there are none. The keep
// shapes are built by the same rules as the drawn ones, so the closed gaps match when one is
// subtracted from the other.
void QVPageViewHiliteWordRange(QVPageView pv, QVTextTrack *t, QSInt32 keepFirst, QSInt32 keepEnd, QSInt32 first,
                               QSInt32 end, QSInt16 mode) {
  if (!pv || !t || !t->finder || !t->readingOrder) return;
  ResetShapeLimit();
  const bool upToDate = UpToDate(pv);
  // By update means inverting at once when the view is fully drawn and invalidating when it is
  // not. The combined mode always inverts, and invalidates as well while drawing is unfinished.
  const bool invert =
      mode == QVHiliteInvert || mode == QVHiliteInvertAndInvalidate || (mode == QVHiliteByUpdate && upToDate);
  const bool invalidate =
      mode == QVHiliteInvalidate || ((mode == QVHiliteInvertAndInvalidate || mode == QVHiliteByUpdate) && !upToDate);
  std::vector<Shape> shapes, keep;
  AddShapes(pv, t, first, end, &shapes);
  if (keepFirst < keepEnd) AddShapes(pv, t, keepFirst, keepEnd, &keep);
  DrawShapes(pv, shapes, keep, invert, invalidate, mode == QVHiliteInvert);
}

void QVPageViewHiliteWordRuns(QVPageView pv, QVTextTrack *t, QSArray runs, QSInt16 mode, QSInt16 clamp) {
  if (!pv || !t || !t->finder || !t->readingOrder || !runs) return;
  ResetShapeLimit();
  const bool upToDate = UpToDate(pv);
  const bool invert =
      mode == QVHiliteInvert || mode == QVHiliteInvertAndInvalidate || (mode == QVHiliteByUpdate && !upToDate);
  const bool invalidate =
      mode == QVHiliteInvalidate || ((mode == QVHiliteInvertAndInvalidate || mode == QVHiliteByUpdate) && upToDate);
  std::vector<Shape> shapes;
  for (QSInt32 i = 0; i < (QSInt32)QSArrayCount(runs); ++i) {
    QVReadingRun run = QSArrayElem(runs, QVReadingRun, i);
    // Clamping limits a copy of each run to the track's current range. A run wholly outside comes
    // out empty or reversed and is dropped by the test below.
    if (clamp) {
      run.first = std::max(run.first, t->currentFirst);
      run.end = std::min(run.end, t->currentEnd);
    }
    if (run.first < run.end) AddShapes(pv, t, run.first, run.end, &shapes);
  }
  DrawShapes(pv, shapes, {}, invert, invalidate, mode == QVHiliteInvert);
}

// Answers 1 only with at least one word held, and then the track's finder is set. Callers use a
// null finder as the sign that nothing is held. Errors while reading are turned into 0, and an
// empty list is given back at once. The anchor and current range are left untouched.
QSBool QVPageViewAcquireWordList(QVPageView pv, QVTextTrack *t) {
  if (!pv || !t) return 0;
  t->doc = QVPageViewGetQVDoc(pv);
  t->pdDoc = QVPageViewGetPDDoc(pv);
  t->page = QVPageViewGetPageNum(pv);
  t->finder = nullptr;
  t->firstWord = nullptr;
  t->readingOrder = t->contentOrder = nullptr;
  t->wordCount = 0;
  if (!t->pdDoc || t->page < 0) return 0;
  PDWordFinder finder = PDDocGetWordFinder(t->pdDoc, 0);
  if (!finder) return 0;
  if (QSTry([&] {
        PDWordFinderAcquireWordList(finder, t->page, &t->firstWord, &t->readingOrder, &t->contentOrder, &t->wordCount);
      }))
    return 0;
  if (t->wordCount < 1 || !t->readingOrder) {
    QSTryIgnore([&] { (void)PDWordFinderReleaseWordList(finder, t->page); });
    t->wordCount = 0;
    t->readingOrder = nullptr;
    return 0;
  }
  t->finder = finder;
  return 1;
}

// Clearing the finder makes a second call harmless, which the drag's cleanup relies on. Page
// number, word count and ranges remain for BuildResult.
void QVPageViewReleaseWordList(QVPageView, QVTextTrack *t) {
  if (!t || !t->finder) return;
  QSTryIgnore([&] { (void)PDWordFinderReleaseWordList(t->finder, t->page); });
  t->finder = nullptr;
  t->readingOrder = t->contentOrder = nullptr;
  t->firstWord = nullptr;
}

// Needs the current page's words acquired first. A selection that forms one run in reading order
// becomes the current range, with an empty anchor at its first word. Otherwise noAnchor stays set,
// and the caller draws the runs or picks its own anchor. An answer of 1 therefore does not mean
// that an anchor was found.
QSBool QVPageViewSetTextAnchor(QVPageView pv, QVTextTrack *t, PDTextSelect selection, QSArray *runs) {
  if (runs) *runs = nullptr;
  if (!pv || !t || QVPageViewGetPageNum(pv) < 0) return 0;
  t->noAnchor = 1;
  t->anchorPage = QVPageViewGetPageNum(pv);
  t->anchorFirst = t->anchorEnd = t->currentFirst = t->currentEnd = 0;
  if (!selection) return 1;
  const QSUns32 flags = PDTextSelectGetFlags(selection);
  if (flags & 2) {
    QVDocReportOpenErrors(QVPageViewGetQVDoc(pv));
    PDTextSelectSetFlags(selection, flags & ~2u);
  }
  const QSInt32 page = PDTextSelectGetPage(selection);
  // Only the held page's words can be read.
  if (page != t->page || !t->finder) return 1;
  auto *mark = static_cast<unsigned char *>(QSMemCalloc((size_t)t->wordCount, 1));
  if (!mark) return 1;
  QSInt32 first = 0, end = 0;
  if (QVTextSelectGetReadingRuns(t, selection, &first, &end, runs, mark)) {
    t->currentFirst = first, t->currentEnd = end;
    t->anchorPage = page;
    t->anchorFirst = t->anchorEnd = first;
    t->noAnchor = 0;
  }
  return 1;
}

void QVPageViewDrawTextSelectHighlight(QVPageView pv, QSInt32 page, PDTextSelect node, QSInt16 mode) {
  if (!pv || !node || !QVPageViewIsPageVisible(pv, page)) return;
  OnPage(pv, page, [&] {
    QSFixedRect box{};
    if (QSTry([&] { PDTextSelectGetBoundingRect(node, &box); })) box = QSFixedRect{};
    QSDevRect d;
    QVPageViewRectToDevice(pv, &box, &d);
    QVRectNormalize(&d);
    const QSDevRect visible = Aperture(pv);
    // A cheap test on the node's bounding box that avoids reading the page's words when the
    // selection is scrolled out of view.
    if (!QVRectsIntersect(&d, &visible)) return;
    WithWords(pv, [&](QVTextTrack *t) {
      QSArray runs = nullptr;
      auto freeRuns = QSScopeExit([&] {
        if (runs) QSArrayDestroy(runs);
      });
      QVPageViewSetTextAnchor(pv, t, node, &runs);
      QVPageViewBeginTrackClip(pv, t);
      QVPageViewSetTrackClip(pv, t);
      if (runs)
        QVPageViewHiliteWordRuns(pv, t, runs, mode, 0);
      else if (!t->noAnchor)
        QVPageViewHiliteWordRange(pv, t, 0, 0, t->currentFirst, t->currentEnd, mode);
    });
  });
}

void QSCALL QVPageViewShowTextSelectHighlight(QVPageView pv, PDTextSelect selection) {
  if (!pv || !selection) return;
  const QSInt32 page = QVPageViewGetPageNum(pv);
  // The list may span many pages, but this draws the node of the current page alone. The page
  // drawing it follows must have that page current.
  if (PDTextSelect node = PDTextSelectFindPage(selection, page))
    QVPageViewDrawTextSelectHighlight(pv, page, node, QVHiliteInvert);
}

void QSCALL QVPageViewHideTextSelectHighlight(QVPageView pv, PDTextSelect selection) {
  if (!pv || !selection) return;
  const QSInt32 page = QVPageViewGetPageNum(pv);
  if (PDTextSelect node = PDTextSelectFindPage(selection, page))
    QVPageViewDrawTextSelectHighlight(pv, page, node, QVHiliteInvalidate);
}

QSBool QSCALL QVPageViewIsPointInTextSelection(QVPageView pv, QSInt16 x, QSInt16 y, PDTextSelect node) {
  if (!pv || !node) return 0;
  node = PDTextSelectFindPage(node, QVPageViewGetPageNum(pv));
  if (!node) return 0;
  QSBool hit = 0;
  WithWords(pv, [&](QVTextTrack *t) {
    auto *mark = static_cast<unsigned char *>(QSMemCalloc((size_t)t->wordCount, 1));
    if (!mark) return;
    QSArray runs = nullptr;
    QSInt32 first = 0, end = 0;
    const bool one = QVTextSelectGetReadingRuns(t, node, &first, &end, &runs, mark) != 0;
    auto freeRuns = QSScopeExit([&] {
      if (runs) QSArrayDestroy(runs);
    });
    // A node comes back either as one range or as a list of runs, needed when its words are not
    // consecutive in reading order. The list is searched until the first hit.
    if (one) {
      hit = QVTextSelectHitTest(pv, x, y, t->readingOrder, first, end, t->wordCount);
      return;
    }
    if (!runs) return;
    for (QSInt32 i = 0; i < (QSInt32)QSArrayCount(runs) && !hit; ++i) {
      const QVReadingRun &run = QSArrayElem(runs, QVReadingRun, i);
      hit = QVTextSelectHitTest(pv, x, y, t->readingOrder, run.first, run.end, t->wordCount);
    }
  });
  return hit;
}

/* ---- Selections ---- */

PDTextSelect QVTextSelectMakePageNode(PDDoc doc, QSInt32 pageNum, QSInt32 first, QSInt32 end) {
  if (!doc || pageNum < 0 || first >= end) return nullptr;
  PDWordFinder finder = PDDocGetWordFinder(doc, 0);
  if (!finder) return nullptr;
  PDTextSelect node = nullptr;
  PDPage page = nullptr;
  QSErrorCode code = QSTry([&] {
    page = PDDocAcquirePage(doc, pageNum);
    PDWord firstWord = nullptr, *order = nullptr;
    QSInt32 count = 0;
    PDWordFinderAcquireWordList(finder, pageNum, &firstWord, &order, nullptr, &count);
    std::vector<PDTextSelectRange> ranges;
    // This inner try makes sure the word list is released before any error goes further. The page
    // reference is released by the outer level in the same way.
    QSErrorCode listed = QSTry([&] {
      if (count < 1 || !order) return;
      // A whole page is stored as one open range, without mapping its words one by one.
      if (first == 0 && end == kPageEnd) {
        ranges.push_back(PDTextSelectRange{0, kPageEnd, 0, 0});
        return;
      }
      // Selections store word indexes, which need not follow reading order. If the chosen
      // positions have indexes 7, 3 and 4, the marks give the ranges [3, 5) and [7, 8), sorted and
      // without duplicates.
      std::vector<unsigned char> mark((size_t)count, 0);
      for (QSInt32 i = std::max<QSInt32>(first, 0); i < std::min(end, count); ++i)
        if (order[i]) {
          const QSInt32 index = PDWordGetIndex(finder, order[i]);
          if (index >= 0 && index < count) mark[(size_t)index] = 1;
        }
      for (QSInt32 i = 0; i < count;) {
        if (!mark[(size_t)i]) {
          ++i;
          continue;
        }
        QSInt32 j = i;
        while (j < count && mark[(size_t)j]) ++j;
        ranges.push_back(PDTextSelectRange{i, j, 0, 0});
        i = j;
      }
    });
    (void)PDWordFinderReleaseWordList(finder, pageNum);
    QSRaiseIfError(listed);
    if (!ranges.empty()) node = PDTextSelectCreateRanges(page, ranges.data(), (QSInt32)ranges.size());
  });
  if (page) PDPageRelease(page);
  QSRaiseIfError(code);
  return node;
}

PDTextSelect QVTextSelectFromThread(PDDoc doc, PDThread thread, PDProgressMonitor monitor, void *monitorData,
                                    QVPollProc cancel, void *cancelData) {
  if (!doc) return nullptr;
  const QSInt32 beads = PDThreadGetNumBeads(thread);
  if (beads < 1) return nullptr;
  // Progress is shown from five beads up. The end call sits in a scope exit, so it follows the
  // begin call also after a cancel or an error.
  const bool progress = beads >= 5 && monitor;
  auto call = [&](PDProgressProc proc) {
    if (proc) proc(monitorData);
  };
  if (progress) {
    call(monitor->beginOperation);
    if (monitor->setDuration) monitor->setDuration(beads, monitorData);
  }
  auto endProgress = QSScopeExit([&] {
    if (progress) call(monitor->endOperation);
  });
  PDTextSelect list = nullptr;
  QSErrorCode code = QSTry([&] {
    PDBead bead = PDThreadGetFirstBead(thread);
    // The bead count ends the walk, not a missing next bead. Cancelling breaks out and keeps the
    // nodes gathered so far. Beads without a page or rectangle are passed over.
    for (QSInt32 i = 0; i < beads; ++i, bead = PDBeadGetNext(bead)) {
      if (cancel && cancel(cancelData)) break;
      if (progress && monitor->setCurrValue) monitor->setCurrValue(i, monitorData);
      PDPage page = PDBeadGetPage(bead, doc);
      if (!page) continue;
      const QSInt32 pageNum = PDPageGetNumber(page);
      PDPageRelease(page);
      QSFixedRect rect{};
      if (!PDBeadGetRect(bead, &rect)) continue;
      Join(&list, PDDocCreateTextSelect(doc, pageNum, &rect));
    }
  });
  if (code) {
    if (list) PDTextSelectDestroy(list);
    QSRaise(code);
  }
  return list;
}

/* ---- Dragging ---- */

PDTextSelect QSCALL QVPageViewTrackTextSelection(QVPageView pv, QSInt16 x, QSInt16 y, PDTextSelect existing) {
  if (!pv) return nullptr;
  const QVCursor cursor = QVSysGetCursor();
  QVColor colour;
  QVPageViewGetColor(pv, &colour);
  QVTextTrack t{};
  if (!QVPageViewAcquireWordList(pv, &t)) return nullptr;
  Drag drag{pv, &t};
  bool registered = false;
  auto cleanup = QSScopeExit([&] {
    if (registered) QVPageViewUnregisterDrawProc(TrackRedraw);
    QVPageViewEndTrackClip(pv, &t);
    QVPageViewFreeTrackClip(&t);
    QVPageViewReleaseWordList(pv, &t);
    QVPageViewSetColor(pv, &colour);
    QVSysSetCursor(cursor);
  });
  if (!QVPageViewSetTextAnchor(pv, &t, existing, nullptr)) return nullptr;
  // Without a usable existing selection the drag starts at the pressed point. The current range
  // starts empty, so the first step inverts the pressed word as a change.
  if (t.noAnchor) {
    t.anchorPage = t.page;
    QSInt32 g, e;
    FindPosition(pv, &t, x, y, &g, &e);
    t.anchorFirst = g, t.anchorEnd = e;
    t.currentFirst = t.currentEnd = g;
  }
  QVPageViewBeginTrackClip(pv, &t);
  // The callback gets a pointer to locals of this function, so it must be unregistered before
  // returning. The flag lets the cleanup do this when tracking raises.
  QVPageViewRegisterDrawProc(TrackRedraw, &drag);
  registered = true;
  if (SelectToolActive()) {
    QVPageViewTrackAcrossPages(pv, x, y, TrackStep, &drag);
  } else {
    QSDevRect unused;
    QVPageViewTrackLine(pv, x, y, &unused, TrackStep, &drag);
  }
  QVPageViewUnregisterDrawProc(TrackRedraw);
  registered = false;
  QVPageViewFreeTrackClip(&t);
  // Nodes are made from the document's finder, which holds one page.
  QVPageViewReleaseWordList(pv, &t);
  return BuildResult(&t);
}
