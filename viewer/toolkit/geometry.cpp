// View geometry, layout and scrolling: frames and sizes, the origin and
// content rectangle, scroll steps and commands, 16-bit scroll-bar scaling
// over 32-bit content, auto-scroll and coordinate conversions.
#include <algorithm>

#include "qv_rect.h"
#include "qv_view.h"
#include "view_priv.h"

namespace {

using qvtk::Guarded;
using qvtk::Low16;

// Callers add in 64 bits and pin the sum here: an origin of 2147483000 plus a width of 1000 gives
// 2147483647 instead of overflowing.
QSInt32 Saturate32(long long value) { return (QSInt32)std::clamp<long long>(value, INT32_MIN, INT32_MAX); }

// The origin on one axis pinned into the content: while the view is
// smaller than the content's far edge it stays between the near edge and
// the far edge less the view's size; otherwise it sits on the near edge.
QSInt32 ClampAxis(QSInt32 value, QSInt32 size, QSInt32 nearEdge, QSInt32 farEdge) {
  // With edges 0 and 1000 and a size of 300, a value of 950 becomes 700 and a value of -20 becomes
  // 0.
  if (size >= farEdge) return nearEdge;
  long long v = std::max<long long>(value, nearEdge);
  return Saturate32(std::min<long long>(v, (long long)farEdge - size));
}

// Tells a view before its children, down the whole tree. Each callback is guarded on its own, so
// an error in one view does not keep the others from hearing.
void AnnounceTree(QVView view) {
  if (auto changed = QV_VIEW_KIND(view, OriginChanged)) (void)Guarded([&] { changed(view); });
  for (QVViewChild *c = view->children; c; c = c->next) AnnounceTree(c->view);
}

// The scaling of one axis; not scrollable gives maximum 0, shift 0, page 1.
struct Scale {
  QSInt16 maximum = 0, shift = 0, page = 1;
};

Scale ScaleAxis(bool scrollable, QSInt32 contentSize, QSInt32 viewSize, QSInt32 line, long long limit) {
  Scale s;
  if (!scrollable) return s;
  long long range = (long long)contentSize - viewSize, page = viewSize;
  if (line > 1) {
    // Rounds up so that a partial last line still gets a step: a range of 95 with lines of 10
    // needs 10 steps, not 9.
    range = (range + line - 1) / line;
    page /= line;
  }
  while (range > limit) {
    s.shift++;
    range >>= 1;
    page >>= 1;
  }
  s.maximum = (QSInt16)range;
  s.page = (QSInt16)std::clamp<long long>(page, 1, 32767);
  return s;
}

QSInt16 Position(bool scrollable, QSInt32 origin, QSInt32 nearEdge, QSInt32 farEdge, QSInt32 viewSize, QSInt32 line,
                 QSInt16 shift, QSInt16 maximum) {
  if (!scrollable) return 0;
  // The end is reported as exactly the maximum, because the division and shift below round down:
  // at origin 95 with lines of 10 they would give 9 while the maximum is 10.
  if ((long long)origin == (long long)farEdge - viewSize) return maximum;
  long long p = (long long)origin - nearEdge;
  if (line > 1) p /= line;
  p >>= shift;
  return std::min(Low16((QSInt32)p), maximum);
}

// Sends range, page and position in one call. The minimum is fixed at 0 because Position measures
// from the near edge.
void SendBar(QVView bar, QSInt16 maximum, QSInt16 page, QSInt16 position) {
  if (!bar) return;
  const QVViewAttrPair pairs[] = {{QVScrollBarMinimum, 0},
                                  {QVScrollBarMaximum, maximum},
                                  {QVScrollBarPageSize, page},
                                  {QVScrollBarPosition, position}};
  QVViewSetAttributes(bar, pairs, 4);
}

// A scroll-bar command on one axis: the new origin, or false to do nothing.
bool CommandTarget(QSInt16 command, QSInt16 position, QSInt32 origin, QSInt32 nearEdge, QSInt32 farEdge,
                   QSInt32 viewSize, QSInt32 line, QSInt32 page, QSInt16 shift, QSInt32 *target) {
  // The largest origin that still fills the view. Backward steps stop at the near edge and forward
  // steps stop here.
  long long end = (long long)farEdge - viewSize;
  long long t;
  switch (command) {
    case QVScrollLineBack: t = std::max<long long>((long long)origin - line, nearEdge); break;
    case QVScrollLineForward: t = std::min<long long>((long long)origin + line, end); break;
    case QVScrollPageBack: t = std::max<long long>((long long)origin - page, nearEdge); break;
    case QVScrollPageForward: t = std::min<long long>((long long)origin + page, end); break;
    case QVScrollThumbPosition: {
      long long p = position;
      if (shift > 0) p *= (1LL << shift);
      t = nearEdge + p * std::max<QSInt32>(line, 1);
      break;
    }
    case QVScrollToStart: t = nearEdge; break;
    case QVScrollToEnd: t = end; break;
    // The target stays unwritten, so callers may read it only after a true answer.
    default: return false;
  }
  *target = Saturate32(t);
  return true;
}

}  // namespace

namespace qvtk {

// The views hear of the new origin first, then the bars get range, page and thumb afresh.
void AnnounceOrigin(QVView view) {
  AnnounceTree(view);
  QVViewUpdateScrollBars(view);
}

}  // namespace qvtk

void QVViewGetFrameRect(QVView view, QVLongRect *frame) {
  if (view && frame) *frame = view->frame;
}
void QVViewGetLocalBounds(QVView view, QVLongRect *rect) {
  if (view && rect) *rect = QVLongRect{0, 0, view->width, view->height};
}
// The visible part in content coordinates, unlike the local bounds, which start at 0, 0. Origin 0,
// 500 and size 400 by 300 give 0, 500, 400, 800.
void QVViewGetBounds(QVView view, QVLongRect *rect) {
  if (!view || !rect) return;
  *rect = QVLongRect{view->originX, view->originY, Saturate32((long long)view->originX + view->width),
                     Saturate32((long long)view->originY + view->height)};
}
void QVViewGetOrigin(QVView view, QSInt32 *x, QSInt32 *y) {
  if (!view) return;
  if (x) *x = view->originX;
  if (y) *y = view->originY;
}
void QVViewGetSize(QVView view, QSInt32 *width, QSInt32 *height) {
  if (!view) return;
  if (width) *width = view->width;
  if (height) *height = view->height;
}
void QVViewGetPreferredSize(QVView view, QSInt32 *width, QSInt32 *height) {
  if (!view) return;
  // Starts from the present size, which is the answer when the class has no preference.
  QSInt32 w = view->width, h = view->height;
  if (auto preferred = view->viewClass ? view->viewClass->GetPreferredSize : nullptr)
    (void)Guarded([&] { preferred(view, &w, &h); });
  if (width) *width = w;
  if (height) *height = h;
}
void QVViewGetContentRect(QVView view, QVLongRect *rect) {
  if (view && rect) *rect = view->content;
}
QSBool QVViewHasScrollableContent(QVView view) {
  return view && (view->contentWidth > view->width || view->contentHeight > view->height);
}

void QVViewSetBounds(QVView view, const QVLongRect *frame) {
  if (!view || !frame) return;
  // An unchanged frame is skipped, except while QVViewUpdateLayout is forcing a new layout of this
  // view.
  if (QVLongRectEqual(frame, &view->frame) && !view->forcedRelayout) return;
  QVLongRect old = view->frame, next = *frame;
  (void)Guarded([&] {
    // WillMove runs while the old frame is still in place. The steps share one guard, so an error
    // here leaves the frame and size as they were and skips the callbacks after it.
    if (auto willMove = QV_VIEW_KIND(view, WillMove)) willMove(view, &old, &next);
    view->frame = next;
    // Subtracts unsigned because the signed difference of two far-apart edges could overflow,
    // which is undefined.
    view->width = (QSInt32)((QSUns32)next.right - (QSUns32)next.left);
    view->height = (QSInt32)((QSUns32)next.bottom - (QSUns32)next.top);
    // The callback comes from the parent's kind but is handed the child.
    if (view->parent)
      if (auto moved = QV_VIEW_KIND(view->parent, ChildMoved)) moved(view, &old, &next);
    if (auto didMove = QV_VIEW_KIND(view, DidMove)) didMove(view, &old, &next);
  });
}

void QVViewSetSize(QVView view, QSInt16 width, QSInt16 height) { QVViewResize(view, width, height, 0); }

// Sets the size while keeping the top-left corner. DidResize runs even when nothing changed; the
// origin is announced only after a change or when forced.
void QVViewResize(QVView view, QSInt16 width, QSInt16 height, QSBool force) {
  // The resizing flag stops a DidResize callback that resizes the same view from recursing.
  if (!view || view->resizing) return;
  // The frame is compared as well as the stored size, in 64 bits, so a right or bottom edge that
  // disagrees with the size gets corrected.
  bool changed = force || width != view->width || height != view->height ||
                 (long long)view->frame.left + width != view->frame.right ||
                 (long long)view->frame.top + height != view->frame.bottom;
  view->resizing = 1;
  if (changed) {
    view->frame.right = Saturate32((long long)view->frame.left + width);
    view->frame.bottom = Saturate32((long long)view->frame.top + height);
    view->width = width;
    view->height = height;
  }
  if (auto didResize = view->viewClass ? view->viewClass->DidResize : nullptr)
    (void)Guarded([&] { didResize(view, width, height); });
  if (changed) qvtk::AnnounceOrigin(view);
  view->resizing = 0;
}

void QVViewUpdateLayout(QVView view) {
  // Does nothing while views are being created.
  if (!view || qvtk::CreationDepth() > 0) return;
  // The flag must be up during the resize: it lets QVViewSetBounds on this view through even with
  // an equal frame, should a callback call it.
  view->forcedRelayout = 1;
  QVViewResize(view, Low16(view->width), Low16(view->height), 1);
  view->forcedRelayout = 0;
}

// Pins the pair in place and tells whether it differs from the view's origin. The view itself is
// left alone, so callers can still work out how far it moves.
static bool ClampOrigin(QVView view, QSInt32 *x, QSInt32 *y) {
  *x = ClampAxis(*x, view->width, view->content.left, view->content.right);
  *y = ClampAxis(*y, view->height, view->content.top, view->content.bottom);
  return *x != view->originX || *y != view->originY;
}

void QVViewSetContentRect(QVView view, const QVLongRect *rect) {
  if (!view || !rect) return;
  view->content = *rect;
  view->contentWidth = (QSInt32)((QSUns32)rect->right - (QSUns32)rect->left);
  view->contentHeight = (QSInt32)((QSUns32)rect->bottom - (QSUns32)rect->top);
  // Shorter content can leave the old origin past the end: with a view of 300, origin 600 and
  // content cut from 1000 to 400, the origin becomes 100.
  QSInt32 x = view->originX, y = view->originY;
  if (ClampOrigin(view, &x, &y)) {
    view->originX = x;
    view->originY = y;
    QVViewInvalidate(view);
  }
  // Announced even when the origin stayed, because the bars' range depends on the content size.
  qvtk::AnnounceOrigin(view);
}

void QVViewSetScrollSteps(QVView view, QSInt32 hPage, QSInt32 vPage, QSInt32 hLine, QSInt32 vLine) {
  if (!view) return;
  // The page is limited to the content and the line to the page, so the content rectangle has to
  // be set before the steps. With content 400 wide, a page of 500 and a line of 600 both become
  // 400. The floor of 1 keeps steps positive for empty content.
  view->hPage = std::max(1, std::min(hPage, view->contentWidth));
  view->hLine = std::max(1, std::min(hLine, view->hPage));
  view->vPage = std::max(1, std::min(vPage, view->contentHeight));
  view->vLine = std::max(1, std::min(vLine, view->vPage));
  QVViewUpdateScrollBars(view);
}

void QVViewSetVScrollBar(QVView view, QVView bar) {
  if (!view) return;
  view->vBar = bar;
  // Gives a newly attached bar its range and thumb at once and refreshes hasVBar.
  QVViewUpdateScrollBars(view);
}

void QVViewSetHScrollBar(QVView view, QVView bar) {
  if (!view) return;
  view->hBar = bar;
  QVViewUpdateScrollBars(view);
}

// Jumps without moving pixels on screen: the view is repainted whole if asked. Unlike
// QVViewScrollTo, it announces the origin even when it did not change.
void QVViewSetOrigin(QVView view, QSInt32 x, QSInt32 y, QSBool invalidate) {
  if (!view) return;
  if (ClampOrigin(view, &x, &y)) {
    view->originX = x;
    view->originY = y;
    if (invalidate) QVViewInvalidate(view);
  }
  qvtk::AnnounceOrigin(view);
}

void QVViewScrollTo(QVView view, QSInt32 x, QSInt32 y) {
  // A target that pins to the present origin ends here, so scrolling on at either end of the
  // content costs no repaint.
  if (!view || !ClampOrigin(view, &x, &y)) return;
  // The distances must be taken before the origin is replaced below.
  QSInt32 dx = (QSInt32)((QSUns32)x - (QSUns32)view->originX);
  QSInt32 dy = (QSInt32)((QSUns32)y - (QSUns32)view->originY);
  (void)Guarded([&] {
    // Moving pixels is allowed only while no QVViewSuspendBlitScroll is outstanding; otherwise the
    // whole view is invalidated.
    if (view->noBlit == 0) {
      if (auto scroll = QV_VIEW_KIND(view, ScrollPixels)) scroll(view, Low16(dx), Low16(dy));
    } else {
      QVViewInvalidate(view);
    }
  });
  // Set outside the guard, so the origin advances even when moving the pixels failed.
  view->originX = x;
  view->originY = y;
  AnnounceTree(view);
  // Scrolling changes neither range nor page, so only the thumbs are sent.
  if (view->vScrollable) QVViewSetAttribute(view->vBar, QVScrollBarPosition, QVViewGetVScrollValue(view));
  if (view->hScrollable) QVViewSetAttribute(view->hBar, QVScrollBarPosition, QVViewGetHScrollValue(view));
}

void QVViewScrollBy(QVView view, QSInt32 dx, QSInt32 dy) {
  if (!view) return;
  QVViewScrollTo(view, Saturate32((long long)view->originX + dx), Saturate32((long long)view->originY + dy));
}

void QVViewScrollHCommand(QVView view, QSInt16 command, QSInt16 position) {
  if (!view) return;
  QSInt32 x;
  if (CommandTarget(command, position, view->originX, view->content.left, view->content.right, view->width, view->hLine,
                    view->hPage, view->hShift, &x))
    QVViewScrollTo(view, x, view->originY);
}

void QVViewScrollVCommand(QVView view, QSInt16 command, QSInt16 position) {
  if (!view) return;
  QSInt32 y;
  if (CommandTarget(command, position, view->originY, view->content.top, view->content.bottom, view->height,
                    view->vLine, view->vPage, view->vShift, &y))
    QVViewScrollTo(view, view->originX, y);
}

// Works out which axes scroll, their scaling and the bars' state. The guard stops recursion when a
// bar's reaction leads back here.
void QVViewUpdateScrollBars(QVView view) {
  if (!view || view->barGuard) return;
  view->barGuard = 1;
  // An empty side on either axis turns off scrolling on both.
  bool area = view->contentHeight >= 1 && view->height >= 1 && view->contentWidth >= 1 && view->width >= 1;
  view->vScrollable = area && view->contentHeight > view->height;
  view->hScrollable = area && view->contentWidth > view->width;
  view->hasVBar = view->vBar != nullptr;
  view->hasHBar = view->hBar != nullptr;
  QVViewSetAttribute(view->hBar, QVScrollBarEnabled, view->hScrollable);
  QVViewSetAttribute(view->vBar, QVScrollBarEnabled, view->vScrollable);
  Scale v = ScaleAxis(view->vScrollable, view->contentHeight, view->height, view->vLine, 32000);
  // Shift and maximum must be stored before the position is asked for, since QVViewGetVScrollValue
  // reads them from the view.
  view->vShift = v.shift;
  view->vMax = v.maximum;
  QSInt16 vPos = QVViewGetVScrollValue(view);
  SendBar(view->vBar, v.maximum, v.page, vPos);
  Scale h = ScaleAxis(view->hScrollable, view->contentWidth, view->width, view->hLine, 32767);
  view->hShift = h.shift;
  view->hMax = h.maximum;
  QSInt16 hPos = QVViewGetHScrollValue(view);
  SendBar(view->hBar, h.maximum, h.page, hPos);
  if (view->vScrollable) QVViewSetAttribute(view->vBar, QVScrollBarPosition, vPos);
  if (view->hScrollable) QVViewSetAttribute(view->hBar, QVScrollBarPosition, hPos);
  view->barGuard = 0;
}

// Keeps the scaling of the last QVViewUpdateScrollBars and sends only thumb positions.
void QVViewUpdateScrollThumbs(QVView view) {
  if (!view) return;
  if (view->vScrollable) QVViewSetAttribute(view->vBar, QVScrollBarPosition, QVViewGetVScrollValue(view));
  if (view->hScrollable) QVViewSetAttribute(view->hBar, QVScrollBarPosition, QVViewGetHScrollValue(view));
}

// Computed from the origin and the stored scaling, not read back from the bar.
QSInt16 QVViewGetHScrollValue(QVView view) {
  if (!view) return 0;
  return Position(view->hScrollable, view->originX, view->content.left, view->content.right, view->width, view->hLine,
                  view->hShift, view->hMax);
}

QSInt16 QVViewGetVScrollValue(QVView view) {
  if (!view) return 0;
  return Position(view->vScrollable, view->originY, view->content.top, view->content.bottom, view->height, view->vLine,
                  view->vShift, view->vMax);
}

void QVViewGetScrollScale(QVView view, QSInt16 *hShift, QSInt16 *hMax, QSInt16 *vShift, QSInt16 *vMax) {
  if (!view) return;
  if (hShift) *hShift = view->hShift;
  if (hMax) *hMax = view->hMax;
  if (vShift) *vShift = view->vShift;
  if (vMax) *vMax = view->vMax;
}

// Suspensions are counted, so they nest: two suspends need two resumes. Surplus resumes are
// ignored.
void QVViewSuspendBlitScroll(QVView view) {
  if (view) view->noBlit++;
}

void QVViewResumeBlitScroll(QVView view) {
  if (view && view->noBlit > 0) view->noBlit--;
}

void QVViewSetAutoScroll(QVView view, QSBool on, QSInt32 margin) {
  if (!view) return;
  view->autoScroll = on ? 1 : 0;
  // Turning the feature off keeps the last margin.
  if (on) view->autoScrollMargin = margin;
}

// Scrolls by one line when the mouse is within the margin of an edge or beyond it, then answers
// the mouse in content coordinates and whether the view moved.
QSBool QVViewGetMouseWithAutoScroll(QVView view, QSInt32 *x, QSInt32 *y) {
  if (!view) return 0;
  QSInt16 mx = 0, my = 0;
  if (auto mouse = QV_VIEW_KIND(view, GetMousePosition))
    if (Guarded([&] { mouse(view, &mx, &my); })) mx = my = 0;
  QSInt32 dx = 0, dy = 0;
  if (view->autoScroll) {
    QSInt32 margin = view->autoScrollMargin;
    if (view->contentHeight > view->height) {
      // With height 300 and margin 20, a mouse at 290 scrolls forward and one at 10 scrolls back.
      // The far edge is tested first and wins where the margins of a small view overlap.
      if (my > (long long)view->height - margin)
        dy = view->vLine;
      else if (my < margin)
        dy = -view->vLine;
    }
    if (view->contentWidth > view->width) {
      if (mx > (long long)view->width - margin)
        dx = view->hLine;
      else if (mx < margin)
        dx = -view->hLine;
    }
  }
  QSBool scrolled = 0;
  if (dx || dy) {
    QSInt32 ox = view->originX, oy = view->originY;
    QVViewScrollBy(view, dx, dy);
    QVViewUpdateNow(view);
    // QVViewScrollBy pins the target, so at the end of the content the origin stays and the answer
    // is false.
    scrolled = ox != view->originX || oy != view->originY;
  }
  // Adds the origin as it is after the scroll, so the point matches what now lies under the mouse.
  if (x) *x = Saturate32((long long)mx + view->originX);
  if (y) *y = Saturate32((long long)my + view->originY);
  return scrolled;
}

void QVViewContentToScreen(QVView view, QSInt32 *x, QSInt32 *y) {
  if (!view || !x || !y) return;
  // The platform callback takes 16-bit coordinates, so the point is made relative to the view
  // first. Without a callback the result stays relative to the view.
  QSInt16 sx = Low16((QSInt32)((QSUns32)*x - (QSUns32)view->originX));
  QSInt16 sy = Low16((QSInt32)((QSUns32)*y - (QSUns32)view->originY));
  if (auto toScreen = QV_VIEW_KIND(view, ClientToScreen)) (void)Guarded([&] { toScreen(view, &sx, &sy); });
  *x = sx;
  *y = sy;
}

void QVViewScreenToContent(QVView view, QSInt32 *x, QSInt32 *y) {
  if (!view || !x || !y) return;
  QSInt16 cx = Low16(*x), cy = Low16(*y);
  if (auto toClient = QV_VIEW_KIND(view, ScreenToClient)) (void)Guarded([&] { toClient(view, &cx, &cy); });
  *x = Saturate32((long long)cx + view->originX);
  *y = Saturate32((long long)cy + view->originY);
}

void QVViewContentRectToScreen(QVView view, QVLongRect *rect) {
  if (!view || !rect) return;
  QSInt16 sx = 0, sy = 0;
  if (auto toScreen = QV_VIEW_KIND(view, ClientToScreen)) (void)Guarded([&] { toScreen(view, &sx, &sy); });
  // Converts just the view's corner and shifts the rectangle by it, which keeps its size and
  // 32-bit range. With the corner at 50 on screen and the origin at 1000, a top of 1200 becomes
  // 250.
  QVLongRectOffset(rect, Saturate32((long long)sx - view->originX), Saturate32((long long)sy - view->originY));
}

void QVViewGetScreenMousePos(QVView view, QSInt32 *x, QSInt32 *y) {
  if (!view) return;
  QSInt16 mx = 0, my = 0;
  // Prefers the global position; without that callback the view's own mouse position is converted
  // to the screen. An error in any step gives 0, 0.
  if (Guarded([&] {
        if (auto global = QV_VIEW_KIND(view, GetGlobalMousePosition)) {
          global(&mx, &my);
        } else {
          if (auto mouse = QV_VIEW_KIND(view, GetMousePosition)) mouse(view, &mx, &my);
          if (auto toScreen = QV_VIEW_KIND(view, ClientToScreen)) toScreen(view, &mx, &my);
        }
      }))
    mx = my = 0;
  if (x) *x = mx;
  if (y) *y = my;
}
