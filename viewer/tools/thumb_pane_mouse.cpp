// The thumbnail pane's mouse: going to a page, zooming to a box drawn on a
// picture, moving and resizing the page box, selecting and dragging pages
// through their labels and the background; its cursor and dropped files.
#include <algorithm>
#include <cstdlib>

#include "doc_priv.h"
#include "qs_error.h"
#include "qv_app.h"
#include "qv_doc_commands.h"
#include "qv_pageview.h"
#include "qv_rect.h"
#include "qv_selection.h"
#include "qv_shell.h"
#include "qv_sys.h"
#include "qv_thumb_pane.h"
#include "qv_try.h"
#include "thumb_pane_priv.h"

namespace {

// Turns a press in the thumbnail pane into an action on the page view or the selection, and picks
// the pane's cursor. The mouse-down handler finds the page and the part of it under the point,
// then hands over to a tracking loop, a rubber band or a page drag. The loops work on pageBox in
// the pane's state; once the button is up, the box is converted through pageBoxScale into a zoom
// or a scroll of the page view.
constexpr QSFixed kOne = 0x10000;
constexpr QSInt32 kGrabCursor = 1008, kBoxCursor = 1002;

// Undoes &s->core, which the callbacks pass on as the pane; the cast holds only while core is the
// first member of the state.
QVThumbPaneState *S(QVThumbPane pane) { return reinterpret_cast<QVThumbPaneState *>(pane); }
QVThumbPaneState *StateOf(QVView view) { return static_cast<QVThumbPaneState *>(QVViewGetClientData(view)); }

QVPageView PageViewOf(const QVThumbPaneState *s) { return s->core.doc ? QVDocGetPageView(s->core.doc) : nullptr; }

QSInt32 Width(const QVLongRect &r) { return r.right - r.left; }
QSInt32 Height(const QVLongRect &r) { return r.bottom - r.top; }

QSInt16 Short(int64_t v) { return (QSInt16)std::clamp<int64_t>(v, -32768, 32767); }

// a / b as 16.16; 1.0 for b = 0.
QSFixed Quotient(QSInt32 a, QSInt32 b) {
  if (b == 0) return kOne;
  return (QSFixed)std::clamp<int64_t>(((int64_t)a << 16) / b, INT32_MIN, INT32_MAX);
}

// The page view's zoom over the page-box scale.
QSFixed ZoomRatio(const QVThumbPaneState *s, QVPageView pv) {
  if (s->pageBoxScale <= 0) return kOne;
  // Turns a distance on the picture into one in the page view: zoom 1.0 over a scale of 0.125
  // gives 8.0, so 30 units become 240.
  return (QSFixed)std::clamp<int64_t>(((int64_t)QVPageViewGetZoom(pv) << 16) / s->pageBoxScale, 0, INT32_MAX);
}

QSInt32 Round(QSInt32 v, QSFixed k) { return (QSInt32)(((int64_t)v * k + 0x8000) >> 16); }

void DrawIfWorthIt(QVThumbPaneState *s) {
  if (Width(s->pageBox) > 1 && s->currentKind != QVThumbKindWaiting) {
    QVThumbViewDrawPageBox(&s->core);
    s->pageBoxShown = 1;
  }
}

// A new box drawn over the old one.
void Replace(QVThumbPaneState *s, const QVLongRect &box) {
  // Hiding takes no rectangle, so it comes while the state still holds the old box.
  QVThumbViewHidePageBox(&s->core);
  s->pageBox = box;
  DrawIfWorthIt(s);
}

bool FileComplete(QVDoc doc) { return doc && doc->loadState == 0; }

// Deferred drawing off and automatic scrolling on while the pane tracks the
// mouse, and back; only while the document's file is complete.
void Tracking(QVThumbPane pane, bool on) {
  if (!pane || !FileComplete(pane->doc)) return;
  QVViewSetIncrementalDrawing(pane->view, on ? 0 : 1);
  QVViewSetAutoScroll(pane->view, on ? 1 : 0, 10);
}

QSBool QSCALL EachPane(QVDoc doc, void *data) {
  if (QVThumbPane pane = QVThumbPaneOfDoc(doc)) Tracking(pane, *static_cast<bool *>(data));
  return 1;
}

void TrackingAll(bool on) { QVAppEnumDocsOfKind(EachPane, &on); }

void ClearThumbSelection(QVDoc doc) {
  if (QVDocGetSelectionType(doc) == QVThumbSelectionType()) QVDocClearSelection(doc, 1);
}

}  // namespace

QSBool QVThumbBoxIsDot(const QVLongRect *box) { return box && Width(*box) <= 1 && Height(*box) <= 1; }

// The areas overlap, so the order of the tests matters: the grab square is a corner of the page
// box, which lies on the picture. With a box ending at 100, 80 the square starts at 92, 72.
QSInt32 QVThumbViewHitTest(QVThumbPane pane, const QVLongRect *picture, const QVLongRect *label, QSInt32 x, QSInt32 y) {
  if (!pane) return QVThumbHitElsewhere;
  const QVLongRect &box = S(pane)->pageBox;
  const QVLongRect grab{box.right - 8, box.bottom - 8, box.right, box.bottom};
  if (QVLongRectContainsPoint(x, y, &grab)) return QVThumbHitGrab;
  if (QVLongRectContainsPoint(x, y, &box)) return QVThumbHitPageBox;
  if (picture && QVLongRectContainsPoint(x, y, picture)) return QVThumbHitPicture;
  if (label && QVLongRectContainsPoint(x, y, label)) return QVThumbHitLabel;
  return QVThumbHitElsewhere;
}

// Follows the mouse until release and leaves the result in pageBox; zooming and scrolling are up
// to the caller. The corner at ax, ay stays put, and the box keeps the aperture's proportions.
void QVThumbViewTrackPageBox(QVThumbPane pane, QSInt32 x, QSInt32 y, const QVLongRect *picture, QSBool resize) {
  if (!pane || !picture) return;
  QVThumbPaneState *s = S(pane);
  QVPageView pv = PageViewOf(s);
  if (!pv) return;
  QSDevRect aperture{};
  QVPageViewGetApertureRect(pv, &aperture);
  const QSInt32 aw = aperture.right - aperture.left, ah = aperture.bottom - aperture.top;
  QSInt32 ax = x, ay = y, ox = 0, oy = 0;
  QVLongRect limits = *picture;
  bool started = false;
  if (!resize) {
    s->pageBox = QVLongRect{x, y, x, y};
  } else {
    ax = s->pageBox.left;
    ay = s->pageBox.top;
    // Keeps the corner from jumping to the mouse: pressed at 95 with the right edge at 100, it
    // stays 5 ahead.
    ox = s->pageBox.right - x;
    oy = s->pageBox.bottom - y;
    limits = QVLongRect{s->pageBox.left + 5, s->pageBox.top + 5, picture->right, picture->bottom};
    started = true;
  }
  QSInt32 lx = x + ox, ly = y + oy;
  bool first = true;
  while (QVSysMouseIsStillDown()) {
    QSInt32 px = x, py = y;
    QVViewGetMouseWithAutoScroll(pane->view, &px, &py);
    // std::clamp needs a low bound no higher than the high one; the max ensures it when the box
    // starts within 5 of the picture's edge.
    px = std::clamp(px + ox, limits.left, std::max(limits.left, limits.right));
    py = std::clamp(py + oy, limits.top, std::max(limits.top, limits.bottom));
    if (!started) {
      // Movement of up to 4 units counts as a plain click and leaves the empty box, which the
      // caller sees as a dot.
      if (std::abs(px - x) <= 4 && std::abs(py - y) <= 4) continue;
      started = true;
    }
    if (!first && px == lx && py == ly) continue;
    first = false;
    lx = px;
    ly = py;
    QSInt32 dx = px - ax, dy = py - ay;
    if (dx == 0) dx = 1;
    if (dy == 0) dy = 1;
    const QSFixed fx = Quotient(dx, aw), fy = Quotient(dy, ah);
    // The smaller ratio keeps the box from passing the mouse either way: for an aperture of 600 by
    // 400 and a drag of 150 by 50, the ratios are 0.25 and 0.125, so the box is 75 by 50.
    const QSFixed m = std::min(std::abs(fx), std::abs(fy));
    const QSInt32 w = (QSInt32)(((int64_t)aw * m) >> 16), h = (QSInt32)(((int64_t)ah * m) >> 16);
    QVLongRect box{ax, ay, ax + (fx < 0 ? -w : w), ay + (fy < 0 ? -h : h)};
    QVLongRectNormalize(&box);
    if (!QVLongRectEqual(&box, &s->pageBox)) Replace(s, box);
  }
}

// The zoom at which the boxed area fills the page view. For a view of 600 by 400, a box of 75 by
// 50 and a scale of 0.125, both quotients are 8.0 and the zoom is 1.0. If they differ, the smaller
// one is used, so the whole box fits.
QSFixed QVThumbViewZoomForPageBox(QVThumbPane pane) {
  if (!pane) return kOne;
  QVThumbPaneState *s = S(pane);
  QVPageView pv = PageViewOf(s);
  if (!pv) return kOne;
  const QSFixed qx = Quotient(QVPageViewGetWidth(pv), Width(s->pageBox));
  const QSFixed qy = Quotient(QVPageViewGetHeight(pv), Height(s->pageBox));
  return QSFixedMultiply(std::min(qx, qy), s->pageBoxScale);
}

void QVThumbViewClickThumb(QVThumbPane pane, QSInt32 x, QSInt32 y, const QVLongRect *picture, QSInt32 page) {
  if (!pane || !picture) return;
  QVThumbPaneState *s = S(pane);
  QVPageView pv = PageViewOf(s);
  if (!pv) return;
  QVThumbViewHidePageBox(pane);
  QVPageViewBeginOperation(pv);
  // Errors stop here, so the operation begun above still gets its end call.
  QSTryIgnore([&] {
    QVPageViewGoTo(pv, page);
    // Has to precede the next call, which overwrites currentLabel; a failed redraw doesn't stop
    // the page change.
    if (s->currentPage >= 0 && s->currentPage != page)
      QVTryOptional([&] { QVThumbViewDrawLabel(pane, &s->currentLabel, s->currentPage, 0); });
    s->currentKind = QVThumbViewGetThumbInfo(pane, page, &s->currentPicture, &s->currentLabel, &s->pageBoxScale,
                                             nullptr, nullptr, nullptr);
    QVThumbViewDrawLabel(pane, &s->currentLabel, page, 1);
    s->pageBox = QVLongRect{};
    s->pageBoxShown = 0;
    s->currentPage = page;
    QVThumbViewTrackPageBox(pane, x, y, picture, 0);
    const bool dot = QVThumbBoxIsDot(&s->pageBox);
    // Zooming comes before the ratio is taken, since the scroll distance depends on the new zoom.
    if (!dot) QVPageViewZoomTo(pv, QVZoomNoVary, QVThumbViewZoomForPageBox(pane));
    const QSFixed k = ZoomRatio(s, pv);
    QSInt32 sx = Round(s->pageBox.left - s->currentPicture.left, k);
    QSInt32 sy = Round(s->pageBox.top - s->currentPicture.top, k);
    if (dot) {
      QSDevRect ap{};
      QVPageViewGetAperture(pv, &ap);
      // Half the aperture is taken off to centre the clicked point: 240 with an aperture 600 wide
      // becomes -60.
      sx += (ap.left - ap.right) / 2;
      sy += (ap.top - ap.bottom) / 2;
    }
    QVPageViewScrollTo(pv, Short(sx), Short(sy));
    QVThumbViewHidePageBox(pane);
    // After a click pageBox is only a dot, so the box is worked out afresh once the page view has
    // scrolled.
    QVThumbViewComputePageBox(pane);
    DrawIfWorthIt(s);
  });
  QVPageViewEndOperation(pv);
}

void QVThumbViewDragPageBox(QVThumbPane pane, QSInt32 x, QSInt32 y, const QVLongRect *picture) {
  if (!pane || !picture) return;
  QVThumbPaneState *s = S(pane);
  QVPageView pv = PageViewOf(s);
  if (!pv) return;
  const QVLongRect start = s->pageBox;
  const bool canMove = Width(start) < Width(*picture) || Height(start) < Height(*picture);
  QSInt32 lx = x, ly = y;
  while (canMove && QVSysMouseIsStillDown()) {
    QSInt32 px = x, py = y;
    QVViewGetMouseWithAutoScroll(pane->view, &px, &py);
    if (QVPageViewGetZoomType(pv) == QVZoomFitVisibleWidth) px = lx;
    py = std::clamp(py, picture->top, std::max(picture->top, picture->bottom));
    px = std::clamp(px, picture->left, std::max(picture->left, picture->right));
    if (px == lx && py == ly) continue;
    QVLongRect box = s->pageBox;
    QVLongRectOffset(&box, px - lx, py - ly);
    if (box.top < picture->top) QVLongRectOffset(&box, 0, picture->top - box.top);
    // The later correction wins, so a box taller than the picture ends up aligned at the bottom.
    if (box.bottom > picture->bottom) QVLongRectOffset(&box, 0, picture->bottom - box.bottom);
    if (box.left < picture->left) QVLongRectOffset(&box, picture->left - box.left, 0);
    if (box.right > picture->right) QVLongRectOffset(&box, picture->right - box.right, 0);
    Replace(s, box);
    // The mouse position is kept even where the box was held at an edge, so the box moves back as
    // soon as the mouse turns.
    lx = px;
    ly = py;
  }
  if (QVLongRectEqual(&start, &s->pageBox)) return;
  const QSFixed k = ZoomRatio(s, pv);
  QVPageViewScrollTo(pv, Short(Round(s->pageBox.left - picture->left, k)),
                     Short(Round(s->pageBox.top - picture->top, k)));
  QVThumbViewHidePageBox(pane);
  DrawIfWorthIt(s);
}

QSBool QSCALL QVThumbViewMouseDown(QVView view, QSInt32 x, QSInt32 y, QSInt16, QSUns16 flags) {
  QVThumbPaneState *s = StateOf(view);
  if (!s || !s->core.doc) return 1;
  QVThumbPane pane = &s->core;
  QVTryOptional([&] {
    const QSBool shift = (flags & 1) != 0;
    const QSInt32 page = QVThumbViewPageAtPoint(pane, x, y);
    if (page < 0) return;
    QVLongRect picture{}, label{};
    QVThumbViewGetThumbInfo(pane, page, &picture, &label, nullptr, nullptr, nullptr, nullptr);
    const QSInt32 hit = QVThumbViewHitTest(pane, &picture, &label, x, y);
    if (hit == QVThumbHitElsewhere) {
      Tracking(pane, true);
      // Caught so that the pane's drawing and scrolling modes are put back first, then raised
      // again.
      QSErrorCode code = QSTry([&] { QVThumbViewRubberBand(pane, x, y, shift); });
      Tracking(pane, false);
      QSRaiseIfError(code);
      return;
    }
    if (hit == QVThumbHitLabel) {
      TrackingAll(true);
      QSErrorCode code = QSTry([&] { QVThumbViewSelectAndDrag(pane, shift, page); });
      TrackingAll(false);
      QSRaiseIfError(code);
      return;
    }
    ClearThumbSelection(s->core.doc);
    QVPageView pv = PageViewOf(s);
    // With no box shown there is nothing to drag or resize, so the press just goes to the page.
    if (!s->pageBoxShown) {
      if (pv) QVPageViewGoTo(pv, page);
    } else if (hit == QVThumbHitPageBox) {
      QVThumbViewDragPageBox(pane, x, y, &picture);
    } else if (hit == QVThumbHitPicture) {
      QVThumbViewClickThumb(pane, x, y, &picture, page);
    } else if (pv) {
      // Only the grab square is left here; halving the box doubles the zoom.
      QVThumbViewTrackPageBox(pane, x, y, &picture, 1);
      if (!QVThumbBoxIsDot(&s->pageBox)) QVPageViewZoomTo(pv, QVZoomNoVary, QVThumbViewZoomForPageBox(pane));
    }
  });
  return 1;
}

QSBool QSCALL QVThumbViewAdjustCursor(QVView view, QSInt32 x, QSInt32 y) {
  QVThumbPaneState *s = StateOf(view);
  if (!s || !s->core.doc) return 1;
  QVThumbPane pane = &s->core;
  QVTryOptional([&] {
    const bool editable = QVDocHasPermission(s->core.doc, PDPermEdit) != 0;
    const QSInt32 page = QVThumbViewPageAtPoint(pane, x, y);
    if (page < 0) return;
    QVLongRect picture{}, label{};
    QVTryOptional([&] {
      QVThumbQuiet quiet;
      QVThumbViewGetThumbInfo(pane, page, &picture, &label, nullptr, nullptr, nullptr, nullptr);
    });
    const QSInt32 hit = QVThumbViewHitTest(pane, &picture, &label, x, y);
    // Only the background of a document that can't be edited leaves the status text alone; the
    // other cases reset it.
    if (hit == QVThumbHitElsewhere || (hit == QVThumbHitLabel && editable)) {
      QVSysSetCursor(nullptr);
      if (editable) QVAppSetStatusTextById(-1);
      return;
    }
    if (hit == QVThumbHitGrab)
      QVSysSetCursor(QVSysGetStandardCursor(kGrabCursor));
    else if (hit == QVThumbHitPageBox)
      QVSysSetCursor(QVSysGetStandardCursor(kBoxCursor));
    else
      QVSysSetCursor(nullptr);
    QVAppSetStatusTextById(-1);
  });
  return 1;
}

void QSCALL QVThumbViewFilesDropped(QVView view, QVDropHandle drop, QSInt32 x, QSInt32 y) {
  QVThumbPaneState *s = StateOf(view);
  if (!s || !s->core.doc) return;
  QSInt16 kind = 0;
  const QSInt32 page = QVThumbViewDropTarget(&s->core, x, y, &kind);
  // Index -1 with no buffer asks for the number of files.
  const QSInt32 count = QVViewGetDroppedFileName(view, drop, -1, nullptr, 0);
  if (count > 0) QVDocInsertFiles(s->core.doc, drop, count, page);
}
