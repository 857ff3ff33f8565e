// Article reading: the page view zooms so that a bead fits across, scrolls
// down it a screen at a time leaving 16 units of the old screen, jumps to
// the next bead, and goes back to where reading began at the article's end.
#include "qv_article_read.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "doc_priv.h"
#include "pageview_priv.h"
#include "pd_action.h"
#include "pd_doc.h"
#include "pd_filespec.h"
#include "pd_page.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_file.h"
#include "qs_mem.h"
#include "qs_time.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_edit_records.h"
#include "qv_history.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_pageview_track.h"
#include "qv_prefs.h"
#include "qv_shell.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_try.h"

namespace {

// Moves a page view through the beads of an article and tracks how far reading has come.
// StartReading saves the view, then QVPageViewGoToBead places it and stores the current bead, its
// device rectangle and the article index on the page view. QVPageViewReadArticleStep compares that
// rectangle with the aperture to choose between scrolling, moving to another bead and restoring
// the saved view. QVPageViewCheckArticleEnd derives the start and end flags from the same state.
// QVArticleReadRegister connects these functions to the page view's input and article hooks.
constexpr QSInt32 kContext = QV_ERR_CONTEXT_ARTICLE;
constexpr QSInt32 kUntitled = QV_STR_ARTICLE_NUMBERED, kUntitledSize = 40, kTitleSize = 100;
constexpr QSInt16 kOverlap = 16, kArrowDrop = 5, kSquare = 32;

PDDoc DocOf(QVPageView pv) { return QVPageViewGetPDDoc(pv); }

// Edges may coincide, so a bead that exactly fills the aperture counts as inside.
bool Inside(const QSDevRect &r, const QSDevRect &a) {
  return r.left >= a.left && r.right <= a.right && r.top >= a.top && r.bottom <= a.bottom;
}

QSDevRect Aperture(QVPageView pv) {
  QSDevRect a{};
  QVPageViewGetAperture(pv, &a);
  return a;
}

QSDevRect BeadRect(QVPageView pv, PDBead bead) {
  QSDevRect r{};
  QVPageViewGetBeadRect(pv, bead, &r);
  return r;
}

// The longest walk a ring can take: one step per bead of its thread.
QSInt32 WalkLimit(PDBead bead) { return std::max<QSInt32>(PDThreadGetNumBeads(PDBeadGetThread(bead)), 1); }

PDBead Step(PDBead bead, bool forward) { return forward ? PDBeadGetNext(bead) : PDBeadGetPrev(bead); }

bool OnCurrentPage(QVPageView pv, PDBead bead) {
  PDPage page = PDBeadGetPage(bead, DocOf(pv));
  if (!page) return false;
  const QSInt32 n = PDPageGetNumber(page);
  // Released before the comparison, so both results leave no page held.
  PDPageRelease(page);
  return n == QVPageViewGetPageNum(pv);
}

void InvalidateSquare(QVPageView pv, QSInt16 x, QSInt16 y) {
  // The square is larger than the 6 by 12 arrow drawn from the same corner.
  const QSDevRect r{x, y, (QSInt16)(x + kSquare), (QSInt16)(y + kSquare)};
  QVPageViewInvalidateRect(pv, &r);
}

// The arrow moves to (x, y) of the current page, to be shown at the next
// drawing.
void MoveIndicator(QVPageView pv, QSInt16 x, QSInt16 y) {
  QVPageViewArticleState &st = pv->article;
  // The old place is invalidated before its coordinates are overwritten; otherwise the old arrow
  // would stay on the screen.
  InvalidateSquare(pv, st.indicatorX, st.indicatorY);
  st.indicatorX = x;
  st.indicatorY = y;
  // Remembered so that QVPageViewDrawThreadIndicator draws the arrow on this page and no other.
  st.indicatorPage = QVPageViewGetPageNum(pv);
  InvalidateSquare(pv, x, y);
  st.indicatorPending = 1;
}

// Back to the view saved when reading began; that view carries the
// article state it was saved with.
void RestoreView(QVPageView pv) {
  // With no saved page view to return to, reading simply ends with article index -1.
  if (!pv->article.savedView.hasPageView) {
    QVPageViewSetArticleIndex(pv, -1);
    return;
  }
  QVDocSetViewState(pv->doc, &pv->article.savedView);
}

void ScrollHeld(QVPageView pv, QSInt16 dy) {
  QVPageViewHoldArticle(pv);
  // Releases the article on a raise as well, so each hold is matched.
  auto release = QSScopeExit([&] { QVPageViewReleaseArticle(pv); });
  QVPageViewScrollByDelta(pv, 0, dy);
}

void StartReading(QVPageView pv, PDBead bead) {
  QVViewState saved{};
  // Taken before anything moves, as the place that RestoreView returns to.
  QVDocGetViewState(pv->doc, &saved);
  // These parts are switched off in the saved record, so going back concerns the page view and not
  // the window or its panes.
  saved.isFront = saved.hasPanes = saved.hasFrame = 0;
  pv->article.savedView = saved;
  if (QSErrorCode code = QSTry([&] {
        // A bead whose thread is not in the document is reported before the view moves.
        if (PDDocGetThreadIndex(DocOf(pv), PDBeadGetThread(bead)) < 0) QSRaise(PDErrBadThread);
        QVPageViewBeginOperation(pv);
        auto end = QSScopeExit([&] { QVPageViewEndOperation(pv); });
        QVPageViewGoToBead(pv, bead, 1);
      }))
    QVDocReportError(pv->doc, code, kContext);
}

bool StillArriving(QVPageView pv) {
  QSUns32 flags = 0;
  // If the flags cannot be read they stay 0, and the document counts as fully arrived.
  QVTryOptional([&] { flags = QSFileGetFileFlags(PDDocGetFile(DocOf(pv))); });
  return (flags & 3) != 0;
}

// The title of the thread, or the untitled text with the number.
std::string DisplayedTitle(PDThread thread, QSInt32 number, bool *titled) {
  char raw[kTitleSize] = {0};
  QSInt32 n = PDThreadGetInfo(thread, "Title", raw, sizeof raw);
  // The returned length may be negative or exceed the buffer: a result of 150 is cut to 99, and
  // the title then ends at its first zero byte.
  n = std::clamp<QSInt32>(n, 0, (QSInt32)sizeof raw - 1);
  n = (QSInt32)strnlen(raw, (size_t)n);
  if (titled) *titled = n > 0;
  if (n > 0) return std::string(raw, (size_t)n);
  char format[kUntitledSize] = {0};
  QVSysLoadString(kUntitled, format, sizeof format);
  // The first "%d" takes the number; the rest is plain text.
  std::string text = format;
  const size_t at = text.find("%d");
  // Replacing the text by hand keeps other percent signs literal. A format without "%d" is shown
  // without a number.
  if (at != std::string::npos) text.replace(at, 2, std::to_string(number));
  return text;
}

template <class Each>
void EachArticle(QVDoc doc, Each &&each) {
  PDDoc pd = QVDocGetPDDoc(doc);
  if (!pd) return;
  // The threads are requested before they are counted.
  PDDocRequestThreads(pd);
  const QSInt32 count = PDDocGetNumThreads(pd);
  for (QSInt32 i = 0; i < count; i++) {
    PDThread thread = PDDocGetThread(pd, i);
    // The number is the position in the whole list, counted from 1, so an untitled article in
    // third place is numbered 3.
    if (!each(thread, i, DisplayedTitle(thread, i + 1, nullptr))) return;
  }
}

QSInt16 StepProc(QVPageView pv, QSBool forward) { return QVPageViewReadArticleStep(pv, forward); }
void ReadThreadProc(QVPageView pv, LymObj thread) { QVPageViewReadThread(pv, thread); }

void IndexChanged(QVPageView pv, QSInt32 old) {
  // Leaving an article cancels an arrow that was still waiting to be drawn.
  if (old != -1 && pv->articleThread == -1) pv->article.indicatorPending = 0;
  QVPageViewCheckArticleEnd(pv);
}

}  // namespace

// Gives the bead's device rectangle on the current page, cut to the crop box. The result is zeroed
// first, so a missing page or an error leaves an empty rectangle instead of old values.
void QVPageViewGetBeadRect(QVPageView pv, PDBead bead, QSDevRect *rect) {
  if (!rect) return;
  *rect = QSDevRect{0, 0, 0, 0};
  QVTryOptional([&] {
    PDPage page = QVPageViewGetPage(pv);
    if (!page) return;
    QSFixedRect r{}, crop{};
    PDBeadGetRect(bead, &r);
    PDPageGetCropBox(page, &crop);
    // In page space top is the larger value, so the intersection takes the smaller top and the
    // larger bottom.
    QSFixedRect cut{std::max(r.left, crop.left), std::min(r.top, crop.top), std::min(r.right, crop.right),
                    std::max(r.bottom, crop.bottom)};
    if (cut.left > cut.right || cut.bottom > cut.top) {
      // Apart: pushed onto the crop box.
      cut = r;
      // Stretches the rectangle until it touches the crop box: a bead from 700 to 800 beside a
      // crop box from 0 to 600 becomes 600 to 800.
      cut.left = std::min(cut.left, crop.right);
      cut.right = std::max(cut.right, crop.left);
      cut.bottom = std::min(cut.bottom, crop.top);
      cut.top = std::max(cut.top, crop.bottom);
    }
    // The conversion may exchange edges, since page and device axes can run in opposite
    // directions, so they are sorted before being stored.
    QSDevRect d{};
    QVPageViewRectToDevice(pv, &cut, &d);
    *rect = QSDevRect{std::min(d.left, d.right), std::min(d.top, d.bottom), std::max(d.left, d.right),
                      std::max(d.top, d.bottom)};
  });
}

QSBool QSCALL QVPageViewFindBeadAtPoint(QVPageView pv, QSInt32 x, QSInt32 y, PDBead *bead) {
  bool found = false;
  QVTryOptional([&] {
    PDPage page = pv ? QVPageViewGetPage(pv) : nullptr;
    if (!page) return;
    const QSInt32 count = PDPageGetNumBeads(page);
    for (QSInt32 i = 0; i < count && !found; i++) {
      PDBead b = PDPageGetBead(page, i);
      if (!PDBeadIsValid(b)) continue;
      const QSDevRect r = BeadRect(pv, b);
      // The right and bottom edges are excluded, so a bead from 10 to 20 is hit at 19 but not at
      // 20. The first bead hit in page order is returned, and without a hit the output is left as
      // it was.
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
        found = true;
        if (bead) *bead = b;
      }
    }
  });
  return found;
}

void QSCALL QVPageViewReadThread(QVPageView pv, PDThread thread) {
  if (!pv || !pv->doc) return;
  PDBead first = LymObjGetNull();
  // The first bead is read in its own frame, so a thread that cannot be read leaves the view and
  // any saved view untouched.
  if (QSErrorCode code = QSTry([&] { first = PDThreadGetFirstBead(thread); })) {
    QVDocReportError(pv->doc, code, kContext);
    return;
  }
  StartReading(pv, first);
}

void QVPageViewReadFromBead(QVPageView pv, PDBead bead) {
  if (pv && pv->doc) StartReading(pv, bead);
}

// Shows the bead, or the nearest one in the given direction that has a page. Going forward its top
// is shown, going back its bottom. The reading state is stored only after the move has succeeded;
// a failure is reported and ends reading.
void QVPageViewGoToBead(QVPageView pv, PDBead bead, QSBool forward) {
  if (!pv || !pv->doc) return;
  PDPage page = nullptr;
  PDBead shown = LymObjGetNull();
  QSDevRect rect{};
  QSInt32 index = -1;
  // Held during the zooming and scrolling. QSTry catches what is raised in between, so the release
  // below is reached on failure too.
  QVPageViewHoldArticle(pv);
  const QSErrorCode code = QSTry([&] {
    PDDoc pd = DocOf(pv);
    PDBead b = bead;
    page = PDBeadGetPage(b, pd);
    const QSInt32 limit = page ? 0 : WalkLimit(bead);
    for (QSInt32 steps = 0; !page;) {
      b = Step(b, forward != 0);
      // Stops after a full turn, or after as many steps as the thread has beads in case the ring
      // does not close on the starting bead.
      if (PDBeadEqual(b, bead) || ++steps > limit) QSRaise(PDErrBadThread);
      page = PDBeadGetPage(b, pd);
    }
    const QSInt32 pageNum = PDPageGetNumber(page);
    {
      QVPageViewBeginOperation(pv);
      auto end = QSScopeExit([&] { QVPageViewEndOperation(pv); });
      QVPageViewGoTo(pv, pageNum);
      // The preferred zoom is tried first and lowered only if the bead is wider than the aperture.
      QVPageViewZoomTo(pv, QVZoomNoVary, (QSFixed)QVAppGetPreference(qvpDefaultMaxThreadZoom));
      rect = BeadRect(pv, b);
      QSDevRect a = Aperture(pv);
      const QSInt32 aw = a.right - a.left, bw = rect.right - rect.left;
      if (aw < bw) {
        // Scales the zoom by aperture width over bead width: at zoom 4.0, with an aperture of 500
        // and a bead of 1000, it becomes 2.0. The shifts turn the widths into 16.16 fixed point.
        const QSFixed zoom = QSFixedDivide(QSFixedMultiply(QVPageViewGetZoom(pv), aw << 16), bw << 16);
        QVPageViewZoomTo(pv, QVZoomNoVary, zoom);
        // Both are measured again because the new zoom changes them.
        rect = BeadRect(pv, b);
        a = Aperture(pv);
      }
      const QSInt32 width = a.right - a.left, height = a.bottom - a.top;
      // The bead is centred across the aperture. Going back, its bottom is put at the aperture's
      // bottom: a bottom of 900 with a height of 600 scrolls to 300.
      const QSInt32 x = (rect.left + rect.right) / 2 - width / 2;
      const QSInt32 y = forward ? rect.top : rect.bottom - height;
      QVPageViewScrollTo(pv, (QSInt16)x, (QSInt16)y);
    }
    PDPageRelease(page);
    // Cleared so that the release after the frame, meant for a raise, does not release the page
    // twice.
    page = nullptr;
    // Measured after the last zoom and scroll, so the arrow and the stored rectangle fit the final
    // view.
    rect = BeadRect(pv, b);
    MoveIndicator(pv, rect.left, (QSInt16)(rect.top + kArrowDrop));
    index = PDDocGetThreadIndex(pd, PDBeadGetThread(b));
    if (index < 0) QSRaise(PDErrBadThread);
    shown = b;
  });
  if (page) QSTryIgnore([&] { PDPageRelease(page); });
  QVPageViewReleaseArticle(pv);
  if (code) {
    QVDocReportError(pv->doc, code, kContext);
    QVPageViewSetArticleIndex(pv, -1);
    return;
  }
  // The bead and its rectangle are stored before the index, because the index change can run
  // IndexChanged, whose end check reads both.
  QVPageViewSetCurrentBead(pv, shown);
  pv->article.beadRect = rect;
  QVPageViewSetArticleIndex(pv, index);
}

// Returns 0 when no article is being read and 1 otherwise, even if the step failed and was
// reported.
QSInt16 QVPageViewReadArticleStep(QVPageView pv, QSBool forward) {
  if (!pv || !pv->doc || pv->articleThread == -1) return 0;
  const QSErrorCode code = QSTry([&] {
    PDThread thread = PDDocGetThread(DocOf(pv), pv->articleThread);
    const PDBead first = PDThreadGetFirstBead(thread);
    // With Ctrl held, forward restarts at the article's first bead and backward returns to the
    // saved view.
    if (QVSysIsCtrlKeyDown()) {
      if (forward)
        QVPageViewGoToBead(pv, first, 1);
      else
        RestoreView(pv);
      return;
    }
    const PDBead current = pv->currentBead;
    const QSDevRect bead = pv->article.beadRect;
    const QSDevRect a = Aperture(pv);
    const QSInt16 height = (QSInt16)(a.bottom - a.top);
    if (forward && a.bottom >= bead.bottom) {
      // On past the beads of this page that are already in view.
      const QSInt32 limit = WalkLimit(current);
      PDBead b = current;
      for (QSInt32 steps = 0;;) {
        b = PDBeadGetNext(b);
        // Arriving at the first bead again means that the article is finished, so the view from
        // before reading comes back.
        if (PDBeadEqual(b, first)) {
          RestoreView(pv);
          return;
        }
        // Catches a ring that runs on without meeting the thread's first bead.
        if (++steps > limit) QSRaise(PDErrBadThread);
        // Stops at the first bead that is on another page or not wholly in view; those passed over
        // have already been visible.
        if (!OnCurrentPage(pv, b) || !Inside(BeadRect(pv, b), a)) break;
      }
      QVPageViewGoToBead(pv, b, 1);
    } else if (forward) {
      // The arrow marks where unread text begins. With an aperture from 0 to 600 it is put at 605,
      // and the scroll by 584 then brings the top to 584, so the last 16 units stay visible above
      // it.
      MoveIndicator(pv, bead.left, (QSInt16)(a.bottom + kArrowDrop));
      ScrollHeld(pv, (QSInt16)(height - kOverlap));
    } else if (bead.top >= a.top) {
      // The bead's top is already in view: from the first bead the saved view returns, from
      // another the previous bead is shown from its bottom.
      if (PDBeadEqual(current, first))
        RestoreView(pv);
      else
        QVPageViewGoToBead(pv, PDBeadGetPrev(current), 0);
    } else {
      ScrollHeld(pv, (QSInt16) - (height - kOverlap));
    }
  });
  if (code) QVDocReportError(pv->doc, code, kContext);
  // Run after every kind of step, since scrolling within a bead changes the flags without changing
  // the article index.
  QVPageViewCheckArticleEnd(pv);
  return 1;
}

// In the article being read, a click steps forward, Shift steps back, Ctrl starts again at the
// first bead and Ctrl with Shift returns to the saved view. In another article, Ctrl begins at its
// first bead and a click without Ctrl at the clicked one.
void QVPageViewClickBead(QVPageView pv, PDBead bead) {
  if (!pv || !pv->doc) return;
  const bool shift = QVSysIsShiftKeyDown() != 0, ctrl = QVSysIsCtrlKeyDown() != 0;
  PDThread thread = LymObjGetNull();
  QSInt32 index = -1;
  if (QSErrorCode code = QSTry([&] {
        thread = PDBeadGetThread(bead);
        index = PDDocGetThreadIndex(DocOf(pv), thread);
      })) {
    QVDocReportError(pv->doc, code, kContext);
    return;
  }
  // The test for -1 is needed because a thread missing from the document also has index -1 and
  // would match when nothing is being read.
  if (pv->articleThread != -1 && index == pv->articleThread) {
    if (ctrl && shift)
      RestoreView(pv);
    else if (ctrl)
      QVPageViewReadThread(pv, thread);
    else
      (void)QVPageViewReadArticleStep(pv, shift ? 0 : 1);
    return;
  }
  if (ctrl)
    QVPageViewReadThread(pv, thread);
  else
    StartReading(pv, bead);
}

void QVPageViewCheckArticleEnd(QVPageView pv) {
  if (!pv) return;
  QVPageViewArticleState &st = pv->article;
  // Cleared first, so the early return and an error before the flags are set leave both off.
  st.endInView = st.startInView = 0;
  if (!pv->doc || pv->articleThread == -1 || StillArriving(pv)) return;
  QVTryOptional([&] {
    const PDBead first = PDThreadGetFirstBead(PDDocGetThread(DocOf(pv), pv->articleThread));
    const PDBead current = pv->currentBead;
    const QSDevRect a = Aperture(pv);
    PDBead last = current;
    QSDevRect lastRect = st.beadRect;
    // The article's end can be in view only if the current bead's bottom is.
    if (a.bottom >= lastRect.bottom) {
      const QSInt32 limit = WalkLimit(current);
      for (QSInt32 steps = 0; steps < limit; steps++) {
        const PDBead next = PDBeadGetNext(last);
        // Every bead up to the ring's closing point is wholly in view, so no text remains below.
        if (PDBeadEqual(next, first)) {
          st.endInView = 1;
          break;
        }
        if (!OnCurrentPage(pv, next)) break;
        const QSDevRect r = BeadRect(pv, next);
        if (!Inside(r, a)) break;
        last = next;
        lastRect = r;
      }
    }
    // True only if the walk stayed on the first bead and its top is visible. A one-bead article
    // wholly in view sets both flags.
    if (lastRect.top >= a.top && lastRect.top <= a.bottom && PDBeadEqual(last, first)) st.startInView = 1;
  });
}

QSBool QVPageViewArticleEndInView(QVPageView pv) { return pv && pv->article.endInView; }
QSBool QVPageViewArticleStartInView(QVPageView pv) { return pv && pv->article.startInView; }

void QVPageViewGetCurrentBeadRect(QVPageView pv, QSDevRect *rect) {
  if (pv && rect) *rect = pv->article.beadRect;
}

// The coordinates are filled in whether or not an arrow is pending; the return value tells if it
// is.
QSBool QVPageViewGetThreadIndicator(QVPageView pv, QSInt16 *x, QSInt16 *y) {
  if (!pv) return 0;
  if (x) *x = pv->article.indicatorX;
  if (y) *y = pv->article.indicatorY;
  return pv->article.indicatorPending;
}

void QVPageViewDrawThreadIndicator(QVPageView pv) {
  if (!pv) return;
  QVPageViewArticleState &st = pv->article;
  // An arrow for another page stays pending, as does one outside the aperture below, so a later
  // drawing can still show it.
  if (!st.indicatorPending || pv->articleThread == -1 || QVPageViewGetPageNum(pv) != st.indicatorPage) return;
  const QSInt16 x = st.indicatorX, y = st.indicatorY;
  const QSDevRect a = Aperture(pv);
  if (x >= a.right || x + 6 <= a.left || y >= a.bottom || y + 12 <= a.top) return;
  const QSInt32 packed = (QSInt32)QVAppGetPreference(qvpThreadIndicator);
  // Three fields in one preference: bits 0 to 2 the count, 3 to 6 the pause in ticks, 7 to 10 the
  // style. A value of 282 gives count 2, pause 3 and style 2.
  const QSInt32 count = packed & 7, pause = (packed >> 3) & 15, style = (packed >> 7) & 15;
  // A triangle with its point to the right, 6 wide and 12 high. The inner one is drawn for style 2
  // alone; styles other than 1 and 2 draw nothing.
  const QSInt16 outerX[3] = {(QSInt16)(x + 6), x, x}, outerY[3] = {(QSInt16)(y + 6), (QSInt16)(y + 12), y};
  const QSInt16 innerX[3] = {(QSInt16)(x + 5), (QSInt16)(x + 1), (QSInt16)(x + 1)};
  const QSInt16 innerY[3] = {(QSInt16)(y + 6), (QSInt16)(y + 11), (QSInt16)(y + 2)};
  for (QSInt32 i = 0; i < count; i++) {
    if (style == 1 || style == 2) QVPageViewDrawPolygon(pv, outerX, outerY, 3, 1);
    if (style == 2) QVPageViewDrawPolygon(pv, innerX, innerY, 3, 1);
    const QSUns32 start = QSGetTicks();
    // Waits without yielding. The unsigned difference stays right when the tick counter wraps:
    // from 0xFFFFFFFE to 1 is 3 ticks.
    while ((QSUns32)(QSGetTicks() - start) < (QSUns32)pause) {
    }
  }
  st.indicatorPending = 0;
}

void QVDocEnumArticles(QVDoc doc, QVDocArticleEnumProc proc, void *clientData) {
  if (!doc || !proc) return;
  EachArticle(doc, [&](PDThread thread, QSInt32 i, const std::string &title) {
    // The title pointer is valid only during the call, as it belongs to a temporary string. A
    // result of 0 ends the enumeration.
    return proc(thread, i, title.c_str(), clientData) != 0;
  });
}

QSInt32 QVDocFindArticleByTitle(QVDoc doc, const char *text) {
  QSInt32 found = -1;
  if (!doc || !text) return found;
  EachArticle(doc, [&](PDThread, QSInt32 i, const std::string &title) {
    // The comparison is exact, untitled articles match by their numbered text, and the first of
    // several equal titles is taken.
    if (title == text) found = i;
    return found == -1;
  });
  return found;
}

void QVDocReadArticleByTitle(QVDoc doc, const char *text) {
  if (!doc) return;
  // The article tool is put away before the title is looked up, so this happens even if no article
  // matches.
  if (QVAppGetActiveTool() && QVAppGetActiveTool() == QVAppGetToolByName(QSAtomFromString("Thread")))
    QVAppSetActiveTool(QVAppGetDefaultTool(), 1);
  const QSInt32 index = QVDocFindArticleByTitle(doc, text);
  QVPageView pv = QVDocGetPageView(doc);
  if (index < 0 || !pv) return;
  QVPageViewReadThread(pv, PDDocGetThread(QVDocGetPDDoc(doc), index));
}

// Copies the title, cut to fit with its terminating zero, and returns the length stored. A null
// argument, an empty buffer or an invalid thread gives 0.
QSInt32 QVDocGetArticleTitle(QVDoc doc, PDThread thread, char *buffer, QSInt32 size) {
  if (!doc || !buffer || size <= 0 || !PDThreadIsValid(thread)) return 0;
  PDDoc pd = QVDocGetPDDoc(doc);
  QSInt32 untitled = 0;
  const QSInt32 count = pd ? PDDocGetNumThreads(pd) : 0;
  for (QSInt32 i = 0; i < count; i++) {
    PDThread t = PDDocGetThread(pd, i);
    bool titled = false;
    (void)DisplayedTitle(t, 0, &titled);
    // An untitled article is numbered among the untitled ones up to itself: in the order titled,
    // untitled, titled, untitled, the fourth gets 2.
    if (!titled) untitled++;
    if (PDThreadEqual(t, thread)) break;
  }
  const std::string title = DisplayedTitle(thread, untitled, nullptr);
  const size_t n = std::min(title.size(), (size_t)size - 1);
  std::memcpy(buffer, title.data(), n);
  buffer[n] = 0;
  return (QSInt32)n;
}

void QVArticleReadRegister(void) {
  // Starts from the procedures in place, so hooks other than the four set here survive.
  // Unregistering likewise clears just those four.
  QVPageViewInputProcs input = qvpv::InputProcs();
  input.readArticleStep = StepProc;
  input.checkArticleEnd = QVPageViewCheckArticleEnd;
  input.setArticleIndex = [](QVPageView pv, QSInt32 index) { QVPageViewSetArticleIndex(pv, index); };
  input.drawThreadIndicator = QVPageViewDrawThreadIndicator;
  QVPageViewSetInputProcs(&input);
  QVPageViewArticleProcs procs{};
  procs.readThread = ReadThreadProc;
  procs.indexChanged = IndexChanged;
  QVPageViewSetArticleProcs(&procs);
}

void QVArticleReadUnregister(void) {
  QVPageViewInputProcs input = qvpv::InputProcs();
  input.readArticleStep = nullptr;
  input.checkArticleEnd = nullptr;
  input.setArticleIndex = nullptr;
  input.drawThreadIndicator = nullptr;
  QVPageViewSetInputProcs(&input);
  QVPageViewSetArticleProcs(nullptr);
}

namespace {

std::string UIString(QSInt32 number) {
  // Starts empty, so a string that fails to load without touching the buffer gives "".
  char text[256] = "";
  QVSysLoadString(number, text, sizeof text);
  return text;
}

// Carries the list's add procedure through the enumeration's single data pointer.
struct ArticleList {
  QVListAddProc add;
  void *list;
};

void QSCALL EnumArticleTitles(void *clientData, QVListAddProc add, void *list) {
  ArticleList each{add, list};
  QVDocEnumArticles(
      static_cast<QVDoc>(clientData),
      [](PDThread, QSInt32, const char *title, void *data) -> QSBool {
        auto *l = static_cast<ArticleList *>(data);
        // The list's answer is passed on, so a 0 from it stops the enumeration.
        return l->add(title, l->list);
      },
      &each);
}

}  // namespace

void QSCALL QVThreadActionProperties(void *, LymObj action, QVDoc doc) {
  QVDoc active = QVAppGetActiveDoc();
  // The articles offered come from the active document, while the action belongs to doc, which may
  // be a different one.
  PDDoc activePD = active ? QVDocGetPDDoc(active) : nullptr;
  if (!activePD || PDDocGetNumThreads(activePD) < 1) {
    QVAlertNote(UIString(359).c_str());
    return;
  }
  // These strings must outlive the dialog, because the request keeps pointers into them.
  const std::string title = UIString(357), prompt = UIString(358), note = UIString(360);
  QVListRequest request{};
  request.title = title.c_str();
  request.prompt = prompt.c_str();
  request.note = note.c_str();
  request.fillMode = 1;
  request.enumerate = EnumArticleTitles;
  request.clientData = active;
  bool otherFile = false;
  // An error leaves otherFile false, so the action is taken to point into its own document and its
  // present article is preselected.
  QVTryOptional([&] { otherFile = PDFileSpecIsValid(PDActionGetFileSpec(action)) != 0; });
  if (!otherFile) {
    QVTryOptional([&] {
      PDThread current = PDThreadActionGetThread(action, QVDocGetPDDoc(doc));
      char text[256] = "";
      if (QVDocGetArticleTitle(doc, current, text, sizeof text) > 0) {
        // A heap copy, because the request outlives the local text and the choice is released with
        // QSMemFree.
        request.chosen = static_cast<char *>(QSMemAlloc(std::strlen(text) + 1));
        if (request.chosen) std::memcpy(request.chosen, text, std::strlen(text) + 1);
      }
    });
  }
  // Captured by reference, so it frees whatever chosen points to at the end, including a string
  // the dialog put there.
  auto freeChosen = QSScopeExit([&] {
    if (request.chosen) QSMemFree(request.chosen);
  });
  if (QVDialogArticleTool(&request) != 0 || !request.chosen) return;
  const QSInt32 index = QVDocFindArticleByTitle(active, request.chosen);
  // Checked before the old target is cleared, so an unknown title leaves the action unchanged.
  if (index < 0) return;
  QVTryOptional([&] {
    PDDoc acting = QVDocGetPDDoc(doc);
    PDThreadActionClearTarget(action);
    PDThreadActionSetTarget(action, acting, activePD, index, -1);
  });
}
