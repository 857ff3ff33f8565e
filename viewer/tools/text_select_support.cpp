// Support of text selection: the tracking clip, a selection's runs in
// reading order and the hit test of a highlight.
#include <algorithm>

#include "qs_error.h"
#include "qs_mem.h"
#include "qv_doc.h"
#include "qv_pageview.h"
#include "qv_pageview_track.h"
#include "qv_port.h"
#include "qv_rect.h"
#include "qv_string_ids.h"
#include "qv_text_select.h"
#include "qv_try.h"
#include "text_select_priv.h"

namespace {

constexpr QSInt32 kSelectContext = QV_ERR_CONTEXT_ALONE;

// A convex quadrilateral (corners in the order tl, tr, br, bl) holds the
// point when it lies on one side of every edge.
bool QuadHolds(const QSFixedQuad &q, QSFixed x, QSFixed y) {
  const QSFixedPoint p[4] = {q.tl, q.tr, q.br, q.bl};
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const QSFixedPoint &a = p[i], &b = p[(i + 1) % 4];
    const double cross = ((double)b.h - a.h) * ((double)y - a.v) - ((double)b.v - a.v) * ((double)x - a.h);
    // A zero product puts the point on the edge's line. It gives no side, so points on the border
    // count as held.
    if (cross == 0) continue;
    const int s = cross > 0 ? 1 : -1;
    if (sign && s != sign) return false;
    sign = s;
  }
  return true;
}

}  // namespace

namespace qvtsel {

// The mapped corners can come out reversed, so they are put in order. CloseGap and
// SameLineTouching rely on left <= right and top <= bottom.
QSDevRect WordDeviceRect(QVPageView pv, const QSFixedRect &r) {
  QSDevRect d;
  QVPageViewRectToDevice(pv, &r, &d);
  if (d.left > d.right) std::swap(d.left, d.right);
  if (d.top > d.bottom) std::swap(d.top, d.bottom);
  return d;
}

// Widens r up to the next word when both have the same top and bottom and the gap is no wider than
// the line is high. With r at 10..50 and a height of 12, a next word at 58 moves the right edge to
// 58, while one at 63 leaves r alone.
bool CloseGap(QVPageView pv, QSDevRect *r, PDWord next) {
  QSFixedRect nr;
  if (!next || PDWordHasQuadOutline(next) || !PDWordGetNthRect(next, 0, &nr)) return false;
  const QSDevRect n = WordDeviceRect(pv, nr);
  if (n.top != r->top || n.bottom != r->bottom) return false;
  const QSInt32 gap = n.left - r->right;
  if (gap <= 0 || gap > r->bottom - r->top) return false;
  r->right = n.left;
  return true;
}

bool SameLineTouching(const QSDevRect &a, const QSDevRect &b) {
  // The comparisons include equality, so a rectangle that CloseGap stretched to the next word's
  // left edge joins that word.
  return a.top == b.top && a.bottom == b.bottom && a.left <= b.right && b.left <= a.right;
}

bool PartHolds(PDWord word, QSInt16 n, const QSFixedPoint &p) {
  QSFixedQuad q;
  return PDWordGetQuad(word, n, &q) && QuadHolds(q, p.h, p.v);
}

}  // namespace qvtsel

/* ---- The tracking clip ---- */

void QVPageViewBeginTrackClip(QVPageView pv, QVTextTrack *t) {
  if (!pv || !t) return;
  QVView view = QVPageViewGetView(pv);
  QVTryOptional([&] {
    // Regions left from an earlier call are used again. They last until QVPageViewFreeTrackClip.
    if (!t->savedClip) t->savedClip = QVRegionNew(view);
    if (!t->pageRegion) t->pageRegion = QVRegionNew(view);
    if (!t->savedClip || !t->pageRegion) QSRaise(QSErrNoMemory);
    QVPageViewGetPageRegionMinusAnnots(pv, t->pageRegion, 1);
  });
}

void QVPageViewSetTrackClip(QVPageView pv, QVTextTrack *t) {
  // A held port means the clip is already narrowed. A second run would save the narrowed clip over
  // the real one, and QVPageViewEndTrackClip would then restore the wrong clip.
  if (!pv || !t || !t->savedClip || !t->pageRegion || t->port) return;
  QVView view = QVPageViewGetView(pv);
  t->port = QVViewAcquirePort(view);
  if (!t->port) return;
  QVPageViewGetClipRegion(pv, t->savedClip);
  QVRegion both = QVRegionNew(view);
  // The port stays held here with the clip unchanged, and QVPageViewEndTrackClip still releases
  // it.
  if (!both) return;
  QVRegionIntersect(t->pageRegion, t->savedClip, both);
  QVPageViewSetClipRegion(pv, both);
  QVRegionDestroy(both);
}

void QVPageViewEndTrackClip(QVPageView pv, QVTextTrack *t) {
  if (!pv || !t || !t->port) return;
  if (t->savedClip) QVPageViewSetClipRegion(pv, t->savedClip);
  QVViewReleasePort(QVPageViewGetView(pv), t->port);
  t->port = nullptr;
}

void QVPageViewFreeTrackClip(QVTextTrack *t) {
  // Call this after QVPageViewEndTrackClip, which needs savedClip to put the view's clip back.
  if (!t) return;
  QVRegionDestroy(t->savedClip);
  QVRegionDestroy(t->pageRegion);
  t->savedClip = t->pageRegion = nullptr;
}

/* ---- Runs in reading order ---- */

QSBool QVTextSelectGetReadingRuns(QVTextTrack *t, PDTextSelect selection, QSInt32 *first, QSInt32 *end, QSArray *runs,
                                  unsigned char *mark) {
  if (runs) *runs = nullptr;
  // The function owns mark and frees it on every path, early returns included. The buffer must
  // come from the QSMem allocator, start zeroed and hold a byte for each of the track's words.
  auto freeMark = QSScopeExit([&] { QSMemFree(mark); });
  if (!t || !t->finder || !selection || !mark || PDTextSelectGetNumRanges(selection) < 1) return 0;
  // The mask has a byte per word of the node's page: only the held page's
  // node fits the buffer.
  if (PDTextSelectGetPage(selection) != t->page) return 0;
  const QSInt32 count = t->wordCount;
  QSErrorCode code = QSTry([&] {
    QSInt32 selected = 0;
    unsigned char *mask = PDTextSelectGetWordMask(selection, &selected);
    auto freeMask = QSScopeExit([&] { PDTextSelectFreeWordMask(mask); });
    if (!mask) return;
    for (QSInt32 i = 0; i < count; ++i) {
      if (!mask[i]) continue;
      // The mask is indexed by the finder's word number but mark by place in reading order, so
      // each selected word is translated, and an index outside the buffer is dropped.
      PDWord *entry = PDWordFinderGetReadingOrderEntry(t->finder, PDWordFinderGetNthWord(t->finder, i));
      if (!entry) continue;
      const QSInt32 index = PDWordFinderGetReadingOrderIndex(t->finder, entry);
      if (index >= 0 && index < count) mark[index] = 1;
    }
  });
  if (code) {
    QVDocReportError(t->doc, code, kSelectContext);
    return 0;
  }
  // With marks 0 1 1 0 0 1 0 1, the first run is 1 to 3 (end exclusive), next stops at 5, and the
  // array receives {1,3}, {5,6}, {7,8}. A single run returns 1 without an array.
  QSInt32 a = 0;
  while (a < count && !mark[a]) ++a;
  if (a == count) return 0;
  QSInt32 b = a;
  while (b < count && mark[b]) ++b;
  if (first) *first = a;
  if (end) *end = b;
  QSInt32 next = b;
  while (next < count && !mark[next]) ++next;
  if (next == count) return 1;
  if (runs) {
    QSArray array = nullptr;
    QSErrorCode made = QSTry([&] {
      array = QSArrayNew(sizeof(QVReadingRun));
      QVReadingRun run{a, b, 0, 0};
      QSArrayAppend(array, &run);
      for (QSInt32 i = next; i < count;) {
        QSInt32 j = i;
        while (j < count && mark[j]) ++j;
        run = QVReadingRun{i, j, 0, 0};
        QSArrayAppend(array, &run);
        while (j < count && !mark[j]) ++j;
        i = j;
      }
    });
    // A half-built array is destroyed, so the caller gets all the runs or null. The first run is
    // already in first and end.
    if (made) {
      if (array) QSArrayDestroy(array);
      array = nullptr;
    }
    *runs = array;
  }
  return 0;
}

/* ---- Hit test ---- */

QSBool QVTextSelectHitTest(QVPageView pv, QSInt16 x, QSInt16 y, PDWord *words, QSInt32 first, QSInt32 end,
                           QSInt32 count) {
  if (!pv || !words) return 0;
  QSFixedPoint p{};
  QVPageViewDevicePointToPage(pv, x, y, &p);
  bool hit = false;
  QSErrorCode code = QSTry([&] {
    // Rectangles that touch on one line are merged here and tested together, so the space between
    // words counts as part of the highlight.
    QSDevRect acc{0, 0, 0, 0};
    bool have = false;
    auto test = [&](const QSDevRect &r) { return QVRectContainsPoint(x, y, &r) != 0; };
    for (QSInt32 i = std::max<QSInt32>(first, 0); i < end && i < count; ++i) {
      PDWord w = words[i];
      if (!w) continue;
      if (PDWordHasQuadOutline(w)) {
        // A word with a quad outline ends the merged rectangle, so that one is tested before it is
        // dropped.
        if (have && test(acc)) {
          hit = true;
          return;
        }
        for (QSInt16 n = 0; n < PDWordGetNumQuads(w); ++n)
          if (qvtsel::PartHolds(w, n, p)) {
            hit = true;
            return;
          }
        have = false;
        continue;
      }
      QSFixedRect fr;
      for (QSInt16 n = 0; PDWordGetNthRect(w, n, &fr); ++n) {
        QSDevRect r = qvtsel::WordDeviceRect(pv, fr);
        // The limit is count, not end, so the gap after the last word of the run is closed too.
        if (i + 1 < count) qvtsel::CloseGap(pv, &r, words[i + 1]);
        if (have && qvtsel::SameLineTouching(acc, r)) {
          QVRectUnion(&acc, &r, &acc);
          continue;
        }
        if (have && test(acc)) {
          hit = true;
          return;
        }
        acc = r;
        have = true;
      }
    }
    // The last merged rectangle has no successor to trigger its test in the loop.
    if (have && test(acc)) hit = true;
  });
  return code || !hit ? 0 : 1;
}
