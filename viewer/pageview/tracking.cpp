// Mouse tracking on a page view: rectangles dragged out, moved and resized
// with an exclusive-or outline, zoom rectangles, lines and drags across
// pages. Each loop polls the mouse while the button is down.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "pageview_priv.h"
#include "qs_error.h"
#include "qv_history.h"
#include "qv_pageview_track.h"
#include "qv_sys.h"
#include "qv_try.h"
#include "qv_view.h"

namespace {

constexpr QSInt32 kAutoScrollMargin = 8;
// Stands for the largest width and height when a resize has no size limits; it lies just under the
// 16-bit maximum of 32767.
constexpr QSInt32 kNoLimit = 32760;
constexpr QSInt32 kMinZoomRect = 6;

// The page the running drag's outline belongs to; -1 without one.
QSInt32 gTrackPage = -1;
// The outline procedure of the running drag, called by its draw procedure.
QVPageViewOutlineProc gOutline = nullptr;

// Saturates where a plain cast would wrap: 40000 becomes 32767, not -25536. The 64-bit parameter
// lets callers add and subtract coordinates without overflow first.
QSInt16 Clamp16(int64_t v) { return (QSInt16)std::clamp<int64_t>(v, -32768, 32767); }

// Device space here is view space less the page's position, so the result holds only for the page
// pv shows at the call. Either output may be null.
void ViewToDevice(QVPageView pv, QSInt32 vx, QSInt32 vy, QSInt16 *x, QSInt16 *y) {
  if (x) *x = Clamp16((int64_t)vx - QVPageViewGetPageX(pv));
  if (y) *y = Clamp16((int64_t)vy - QVPageViewGetPageY(pv));
}

QSDevRect Span(QSInt32 ax, QSInt32 ay, QSInt32 bx, QSInt32 by) {
  return {Clamp16(std::min(ax, bx)), Clamp16(std::min(ay, by)), Clamp16(std::max(ax, bx)), Clamp16(std::max(ay, by))};
}

// Outlines draw only on the drag's own page, so that a redraw of another
// page of a grid never shows one.
void QSCALL OutlineDrawProc(QVPageView pv, QSDevRect *, void *clientData) {
  // The client data is the address of the rectangle that Track keeps updating, so a redraw in
  // mid-drag puts the outline at its current place.
  if (gOutline && pv->pageNum == gTrackPage) gOutline(pv, static_cast<const QSDevRect *>(clientData));
}

void FrameOutline(QVPageView pv, const QSDevRect *rect) { QVPageViewXorRectOutline(pv, rect); }

// A frame and the corner handles, each handle shrunk by a pixel on its
// sides along the frame so that the frame stays visible.
void HandleOutline(QVPageView pv, const QSDevRect *rect, bool invert) {
  invert ? QVPageViewInvertRectOutline(pv, rect) : QVPageViewXorRectOutline(pv, rect);
  QSDevRect h[4];
  QVRectGetCornerHandles(rect, h);
  // The handles run clockwise from the top left, and each gives up the two sides it shares with
  // the frame: {10,10,16,16} becomes {11,11,16,16}.
  h[0].left++, h[0].top++;
  h[1].right--, h[1].top++;
  h[2].right--, h[2].bottom--;
  h[3].left++, h[3].bottom--;
  for (const QSDevRect &r : h) QVPageViewInvertRect(pv, &r, 0);
}
void InvertedHandleOutline(QVPageView pv, const QSDevRect *rect) { HandleOutline(pv, rect, true); }
void XorHandleOutline(QVPageView pv, const QSDevRect *rect) { HandleOutline(pv, rect, false); }

// Reads the mouse (auto-scrolling when asked) into device space; reports a
// scroll.
void ReadMouse(QVPageView pv, bool autoScroll, QSInt16 *x, QSInt16 *y) {
  // The auto-scrolling read leaves the point unclamped, so update callbacks set their own bounds;
  // the other read keeps it inside the aperture.
  if (autoScroll)
    QVPageViewGetMouseAutoScroll(pv, x, y);
  else
    QVPageViewGetMousePosition(pv, x, y);
}

// The loop: the outline drawn once, erased and redrawn on each change,
// erased at the end; incremental drawing off while it runs. The update
// makes the new rectangle from the point.
template <class Update>
void Track(QVPageView pv, QVPageViewOutlineProc outline, QSDevRect *rect, bool autoScroll, Update &&update) {
  // Drags do not nest: the page and outline sit in globals that are cleared at the end, not put
  // back to earlier values.
  QVViewSetIncrementalDrawing(pv->view, 0);
  gTrackPage = pv->pageNum;
  gOutline = outline;
  if (outline) QVPageViewRegisterDrawProc(OutlineDrawProc, rect);
  // Errors are held here so that the draw procedure, which points at the caller's rectangle, is
  // unregistered and the state reset before the error is raised again.
  QSErrorCode code = QSTry([&] {
    if (outline) outline(pv, rect);
    // Outside the 16-bit range, so the first point read counts as a change. If the button is
    // already up, the update never runs and the rectangle keeps its starting value.
    QSInt32 lastX = INT32_MIN, lastY = INT32_MIN;
    while (QVSysMouseIsStillDown()) {
      QSInt16 x = 0, y = 0;
      ReadMouse(pv, autoScroll, &x, &y);
      if (x == lastX && y == lastY) continue;
      lastX = x, lastY = y;
      // Drawing the same outline twice removes it, so this call must come before the update
      // overwrites the rectangle; afterwards the old position would be lost.
      if (outline) outline(pv, rect);
      update(x, y);
      if (outline) outline(pv, rect);
    }
    if (outline) outline(pv, rect);
  });
  if (outline) QVPageViewUnregisterDrawProc(OutlineDrawProc);
  gOutline = nullptr;
  gTrackPage = -1;
  QVViewSetIncrementalDrawing(pv->view, 1);
  QSRaiseIfError(code);
}

// Keeps the pressed point as one corner and takes the mouse as the other, cut to the page's cell.
// From (100,100) to (60,150) gives {60,100,100,150}, ordered whichever way the drag goes.
void DragOut(QVPageView pv, QSInt16 x, QSInt16 y, QSDevRect *out, QVPageViewOutlineProc outline,
             QSFixed *ratio = nullptr) {
  QSDevRect b;
  QVPageViewGetPageCellBounds(pv, &b);
  QSDevRect r = {std::max(x, b.left), std::max(y, b.top), std::min(x, b.right), std::min(y, b.bottom)};
  QSInt32 w = QVPageViewGetWidth(pv), h = QVPageViewGetHeight(pv);
  Track(pv, outline, &r, true, [&](QSInt16 px, QSInt16 py) {
    r = {std::max(std::min(px, x), b.left), std::max(std::min(py, y), b.top), std::min(std::max(px, x), b.right),
         std::min(std::max(py, y), b.bottom)};
    if (!ratio) return;
    // The larger share of the view's width or height, in 16.16 fixed point: 200 of 800 across is
    // 16384, 300 of 600 down is 32768, and 32768 is kept. A distance of zero counts as 1.
    int64_t dx = px - x ? std::llabs(px - x) : 1, dy = py - y ? std::llabs(py - y) : 1;
    // A view without size gives no ratio.
    if (w <= 0 || h <= 0) return;
    *ratio = (QSFixed)std::min<int64_t>(std::max((dx << 16) / w, (dy << 16) / h), INT32_MAX);
  });
  *out = r;
}

}  // namespace

void QVPageViewGetMouseUnclamped(QVPageView pv, QSInt16 *x, QSInt16 *y) {
  if (!pv) return;
  QSInt32 vx = 0, vy = 0;
  // The auto-scroll setting belongs to the view and the read below obeys it, so it is turned off
  // first.
  QVViewSetAutoScroll(pv->view, 0, 0);
  QVViewGetMouseWithAutoScroll(pv->view, &vx, &vy);
  ViewToDevice(pv, vx, vy, x, y);
}

void QSCALL QVPageViewGetMousePosition(QVPageView pv, QSInt16 *x, QSInt16 *y) {
  if (!pv) return;
  QSInt16 mx = 0, my = 0;
  QVPageViewGetMouseUnclamped(pv, &mx, &my);
  QSDevRect a;
  QVPageViewGetAperture(pv, &a);
  // Keeps the point within the aperture: edges 0 and 100 allow 1 to 98. The inner max keeps the
  // upper bound from falling below the lower one in a very narrow aperture, which std::clamp
  // requires.
  if (x) *x = Clamp16(std::clamp<QSInt32>(mx, a.left + 1, std::max(a.left + 1, a.right - 2)));
  if (y) *y = Clamp16(std::clamp<QSInt32>(my, a.top + 1, std::max(a.top + 1, a.bottom - 2)));
}

void QVPageViewGetMouseAutoScroll(QVPageView pv, QSInt16 *x, QSInt16 *y) {
  if (!pv) return;
  QSInt32 vx = 0, vy = 0;
  QVViewHistorySetScrollTracking(1);
  // Auto-scroll is on for this one read only, and history's scroll tracking encloses it; both are
  // off again before the change is reported.
  QVViewSetAutoScroll(pv->view, 1, kAutoScrollMargin);
  QSBool scrolled = QVViewGetMouseWithAutoScroll(pv->view, &vx, &vy);
  QVViewSetAutoScroll(pv->view, 0, 0);
  QVViewHistorySetScrollTracking(0);
  if (scrolled) QVPageViewReportChange(pv, QVPageViewChangedScroll);
  // Converted last, because a scroll can move the page within the view and the point must be
  // relative to where the page is now.
  ViewToDevice(pv, vx, vy, x, y);
}

void QSCALL QVPageViewDragOutNewRect(QVPageView pv, QSInt16 x, QSInt16 y, QSDevRect *out) {
  if (pv && out) DragOut(pv, x, y, out, FrameOutline);
}

void QVPageViewTrackHandlesRect(QVPageView pv, QSInt16 x, QSInt16 y, QSDevRect *out) {
  if (pv && out) DragOut(pv, x, y, out, InvertedHandleOutline);
}

QSFixed QVPageViewTrackZoomRect(QVPageView pv, QSInt16 x, QSInt16 y, QSDevRect *out) {
  if (!pv || !out) return 0;
  QSFixed ratio = 0;
  // Raised only while the drag runs, and lowered before any error is passed on.
  pv->zoomRectTracking = 1;
  QSErrorCode code = QSTry([&] { DragOut(pv, x, y, out, FrameOutline, &ratio); });
  pv->zoomRectTracking = 0;
  QSRaiseIfError(code);
  // Too small to mean a region: no zoom.
  if (out->right - out->left < kMinZoomRect || out->bottom - out->top < kMinZoomRect) return 0;
  return ratio;
}

// Handle 0 moves the rectangle, 1 to 4 resize it by a corner, numbered as QVRectHitCornerHandle
// returns them. The limits are bounds for a move; for a resize they are smallest and largest
// sizes, or offsets from the fixed corner when limitsAreSizes is 0.
void QVPageViewTrackRectCore(QVPageView pv, QSInt16 sx, QSInt16 sy, const QSDevRect *rect, QSDevRect *out,
                             QSInt32 handle, const QSDevRect *limits, QVPageViewOutlineProc outline,
                             QSInt16 limitsAreSizes, QSInt16 autoScroll) {
  if (!pv || !rect || !out || handle < 0 || handle > 4) return;
  // Each step starts from this copy, not from the last result, so rounding and clamping do not
  // build up over the drag.
  const QSDevRect R = *rect;
  QSDevRect r = R;
  const QSInt32 width = R.right - R.left, height = R.bottom - R.top;
  if (handle == 0) {
    QSDevRect b;
    if (limits)
      b = *limits;
    else
      QVPageViewGetPageCellBounds(pv, &b);
    Track(pv, outline, &r, autoScroll != 0, [&](QSInt16 px, QSInt16 py) {
      // Keeps the grab offset: a left edge at 100 grabbed at 110 goes to 140 when the mouse is at
      // 150.
      int64_t left = (int64_t)px + (R.left - sx), top = (int64_t)py + (R.top - sy);
      if (QVSysIsShiftKeyDown()) {
        // One axis only: the one that moved more.
        if (std::llabs(top - R.top) < std::llabs(left - R.left))
          top = R.top;
        else
          left = R.left;
      }
      // The right and bottom checks come last and win if the rectangle is larger than the bounds:
      // width 120 in 0 to 100 ends with left at -20.
      if (left < b.left) left = b.left;
      if (left + width > b.right) left = (int64_t)b.right - width;
      if (top < b.top) top = b.top;
      if (top + height > b.bottom) top = (int64_t)b.bottom - height;
      r = {Clamp16(left), Clamp16(top), Clamp16(left + width), Clamp16(top + height)};
    });
    *out = r;
    return;
  }
  // The corner opposite the handle stays; the handle's corner follows the
  // mouse by the grab offset.
  const bool leftSide = handle == 1 || handle == 4, topSide = handle == 1 || handle == 2;
  const QSInt32 ax = leftSide ? R.right : R.left, ay = topSide ? R.bottom : R.top;
  const QSInt32 cx0 = leftSide ? R.left : R.right, cy0 = topSide ? R.top : R.bottom;
  QSInt32 minW = 0, minH = 0, maxW = kNoLimit, maxH = kNoLimit;
  if (limits && limitsAreSizes) minW = limits->left, minH = limits->top, maxW = limits->right, maxH = limits->bottom;
  Track(pv, outline, &r, autoScroll != 0, [&](QSInt16 px, QSInt16 py) {
    int64_t cx = (int64_t)px + (cx0 - sx), cy = (int64_t)py + (cy0 - sy);
    if (limits && !limitsAreSizes) {
      // With the fixed corner at 50 and limits -10 and 100, the moving corner stays between 40 and
      // 150.
      cx = std::clamp<int64_t>(cx, (int64_t)ax + limits->left,
                               std::max<int64_t>((int64_t)ax + limits->left, (int64_t)ax + limits->right));
      cy = std::clamp<int64_t>(cy, (int64_t)ay + limits->top,
                               std::max<int64_t>((int64_t)ay + limits->top, (int64_t)ay + limits->bottom));
    } else {
      // Limits the distance from the fixed corner but keeps the side the mouse is on: with the
      // corner at 100 and a minimum of 20, 95 becomes 80 and 100 becomes 120.
      auto keep = [](int64_t c, int64_t a, int64_t lo, int64_t hi) {
        int64_t d = std::clamp<int64_t>(std::llabs(c - a), lo, std::max(lo, hi));
        return c >= a ? a + d : a - d;
      };
      cx = keep(cx, ax, minW, maxW);
      cy = keep(cy, ay, minH, maxH);
    }
    if (QVSysIsShiftKeyDown()) {
      // The proportions of the rectangle at the start.
      int64_t dx = std::llabs(cx - ax);
      // Height from width, rounded to nearest: a 3 by 2 start and a new width of 4 give (16 + 3) /
      // 6 = 3. A start without width gives a square.
      int64_t dy = width ? (dx * height * 2 + width) / (2 * (int64_t)width) : dx;
      cy = cy >= ay ? ay + dy : ay - dy;
    }
    // Span sorts the corners, so dragging past the fixed corner still yields an ordered rectangle.
    r = Span(ax, ay, (QSInt32)std::clamp<int64_t>(cx, -32768, 32767), (QSInt32)std::clamp<int64_t>(cy, -32768, 32767));
  });
  *out = r;
}

void QSCALL QVPageViewDragRect(QVPageView pv, QSInt16 x, QSInt16 y, const QSDevRect *rect, QSDevRect *out,
                               QSInt32 handle, const QSDevRect *limits) {
  QVPageViewTrackRectCore(pv, x, y, rect, out, handle, limits, FrameOutline, 1, 1);
}

void QVPageViewTrackRect(QVPageView pv, QSInt16 x, QSInt16 y, const QSDevRect *rect, QSDevRect *out, QSInt32 handle,
                         const QSDevRect *limits) {
  QVPageViewTrackRectCore(pv, x, y, rect, out, handle, limits, XorHandleOutline, 1, 1);
}

// Points pv at whichever page is under the mouse during the drag. The procedure gets the start
// point as passed in, and the current point in the device space of the page pv then shows.
void QVPageViewTrackAcrossPages(QVPageView pv, QSInt16 x, QSInt16 y, QVPageViewTrackProc proc, void *clientData) {
  if (!pv) return;
  const QSInt32 first = pv->pageNum;
  QSDevRect unused{};
  QSInt32 lastPage = -1;
  QSInt16 lastX = -32768, lastY = -32768;
  QSErrorCode code = QSTry([&] {
    Track(pv, nullptr, &unused, true, [&](QSInt16 px, QSInt16 py) {
      // The page under the mouse, found in view space.
      QSInt32 vx = px + QVPageViewGetPageX(pv), vy = py + QVPageViewGetPageY(pv);
      QSInt32 page = QVPageViewPageAtPoint(pv, vx, vy);
      if (page != pv->pageNum) QVPageViewSetPageNum(pv, page);
      QSInt16 dx = 0, dy = 0;
      ViewToDevice(pv, vx, vy, &dx, &dy);
      // Track compares points relative to the current page, so a page switch makes a still mouse
      // look moved: 510 on one page reads as 10 on a page starting 500 lower. This check drops the
      // repeat.
      if (page == lastPage && dx == lastX && dy == lastY) return;
      lastPage = page, lastX = dx, lastY = dy;
      if (proc) proc(pv, x, y, dx, dy, clientData);
    });
  });
  // The starting page comes back even after an error, which is raised only afterwards.
  QVTryOptional([&] { QVPageViewSetPageNum(pv, first); });
  QSRaiseIfError(code);
}

void QVPageViewTrackLine(QVPageView pv, QSInt16 x, QSInt16 y, QSDevRect *out, QVPageViewTrackProc proc,
                         void *clientData) {
  if (!pv) return;
  QSDevRect unused{};
  QSInt32 lastX = -32768, lastY = -32768;
  Track(pv, nullptr, &unused, true, [&](QSInt16 px, QSInt16 py) {
    lastX = px, lastY = py;
    if (proc) proc(pv, x, y, px, py, clientData);
  });
  // The result is the ordered box around the line, so its direction is known only to the
  // procedure.
  if (out) *out = Span(x, y, lastX, lastY);
}

// Squares of 6 inside the corners, clockwise from the top left: {10,10,60,40} has {54,34,60,40} as
// its third.
void QVRectGetCornerHandles(const QSDevRect *r, QSDevRect h[4]) {
  if (!r || !h) return;
  h[0] = {r->left, r->top, Clamp16(r->left + 6), Clamp16(r->top + 6)};
  h[1] = {Clamp16(r->right - 6), r->top, r->right, Clamp16(r->top + 6)};
  h[2] = {Clamp16(r->right - 6), Clamp16(r->bottom - 6), r->right, r->bottom};
  h[3] = {r->left, Clamp16(r->bottom - 6), Clamp16(r->left + 6), r->bottom};
}

QSInt32 QVRectHitCornerHandle(const QSDevRect *rect, QSInt32 x, QSInt32 y) {
  if (!rect) return 0;
  QSDevRect h[4];
  QVRectGetCornerHandles(rect, h);
  // All four edges count as hits. Where handles of a small rectangle overlap, the lowest number
  // wins; 0 means no handle, which QVPageViewTrackRectCore takes as a move.
  for (int i = 0; i < 4; i++)
    if (x >= h[i].left && x <= h[i].right && y >= h[i].top && y <= h[i].bottom) return i + 1;
  return 0;
}
