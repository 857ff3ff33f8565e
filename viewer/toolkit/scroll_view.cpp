// "QVScrollView": a content view framed by two scroll bars, a status row
// left of the horizontal bar, a stack above the vertical bar, a corner view
// and a progress view over the status row. "QVScrollBar": the portable bar.
#include <algorithm>
#include <cmath>
#include <new>

#include "qs_atom.h"
#include "qs_error.h"
#include "qv_port.h"
#include "qv_appearance.h"
#include "qv_sys.h"
#include "qv_try.h"
#include "qv_view.h"
#include "qv_views.h"
#include "view_priv.h"

namespace {

constexpr QSInt32 kMinBarLength = 50;
constexpr QSInt32 kMax = QVScrollViewMaxListViews;

// Entries stay packed in views[0] to views[count - 1] in the order they were added, which is the
// order Layout places them. Duplicates aren't refused, and Remove takes out the first match.
struct ViewList {
  QSInt32 count = 0;
  QVView views[kMax] = {};
  // Refused past the last slot.
  bool Add(QVView v) {
    if (!v || count >= kMax) return false;
    views[count++] = v;
    return true;
  }
  bool Remove(QVView v) {
    for (QSInt32 i = 0; i < count; ++i)
      if (views[i] == v) {
        // Closes the gap by shifting later entries down one slot; copying forward is right here
        // because the target starts before the source.
        std::copy(views + i + 1, views + count, views + i);
        views[--count] = nullptr;
        return true;
      }
    return false;
  }
};

// State of one scroll view, kept as the view's client data. The child pointers can be null, and
// ScrollChildRemoved clears them when a child goes away, so the layout code has to accept missing
// children.
struct ScrollView {
  QVView vBar = nullptr, hBar = nullptr, content = nullptr;
  QSInt16 showH = 1, showV = 1;
  // Cached system metric 0: the width of the vertical bar and height of the horizontal one.
  // ScrollDraw compares it with the current metric.
  QSInt32 thickness = 0;
  ViewList status;
  QSInt16 savedShown[kMax] = {};
  ViewList stack;
  QVView corner = nullptr, progress = nullptr;
  QSInt16 progressShown = 0;
  QSInt32 minBarLength = kMinBarLength;
  // Nonzero while the window UI attribute hides the bars; the status and stack views are then
  // squeezed to nothing as well.
  QSInt32 barsHidden = 0;
};

ScrollView *ScrollOf(QVView view) { return static_cast<ScrollView *>(QVViewGetClientData(view)); }

// Receives what either bar reports, with the scroll view as data, as wired up in ScrollCreate. The
// command goes to the content, which is then repainted at once, because DragThumb and PageRepeat
// may still be looping on the mouse.
void QSCALL BarChanged(QVView bar, void *data, QSInt32 part, QSInt32 value) {
  (void)bar;
  auto *s = ScrollOf(static_cast<QVView>(data));
  if (!s || !s->content) return;
  if (bar == s->vBar)
    QVViewScrollVCommand(s->content, (QSInt16)part, (QSInt16)value);
  else
    QVViewScrollHCommand(s->content, (QSInt16)part, (QSInt16)value);
  QVViewUpdateNow(s->content);
}

void Place(QVView v, QSInt32 l, QSInt32 t, QSInt32 r, QSInt32 b) {
  if (!v) return;
  const QVLongRect rect{l, t, r, b};
  QVViewSetBounds(v, &rect);
}

// Hands out space from the edges inward: stack, vertical bar, status row, horizontal bar, corner,
// then the content in what remains. For a 300 by 200 view with thickness 15 and both bars shown,
// right is 285 and bottom 185, so the content gets 285 by 185.
void Layout(QVView view, ScrollView *s) {
  QVLongRect bounds;
  QVViewGetLocalBounds(view, &bounds);
  const QSInt32 w = bounds.right, h = bounds.bottom, t = s->thickness;
  const bool hidden = s->barsHidden != 0;
  const QSInt32 right = hidden || !s->showV ? w : w - t;
  const QSInt32 bottom = hidden || !s->showH ? h : h - t;
  // Stack, top down; a view past the limit closes it for the rest.
  QSInt32 limit = hidden ? 0 : bottom - s->minBarLength, y = 0;
  for (QSInt32 i = 0; i < s->stack.count; ++i) {
    QVView v = s->stack.views[i];
    if (!QVViewIsShown(v)) continue;
    QSInt32 pw = 0, ph = 0;
    QVViewGetPreferredSize(v, &pw, &ph);
    // With bottom at 185 the limit is 135. Views 20 and 30 high end at 50; a third of 100 would
    // reach 150, so it gets height 0 and the limit drops to 50, which shuts out later views with
    // any height too.
    if (y + ph > limit) {
      limit = y;
      ph = 0;
    }
    Place(v, right, y, right + t, y + ph);
    y += ph;
  }
  // The bar takes what the stack left, from y down. A bar that isn't wanted is given an empty
  // rectangle rather than being hidden.
  if (s->showV && !hidden)
    Place(s->vBar, right, y, right + t, bottom);
  else
    Place(s->vBar, 0, 0, 0, 0);
  // Status row, left to right, the same way.
  limit = hidden ? 0 : right - s->minBarLength;
  QSInt32 x = 0;
  for (QSInt32 i = 0; i < s->status.count; ++i) {
    QVView v = s->status.views[i];
    if (!QVViewIsShown(v)) continue;
    QSInt32 pw = 0, ph = 0;
    QVViewGetPreferredSize(v, &pw, &ph);
    if (x + pw > limit) {
      limit = x;
      pw = 0;
    }
    Place(v, x, bottom, x + pw, bottom + t);
    x += pw;
  }
  if (s->showH && !hidden)
    Place(s->hBar, x, bottom, right, bottom + t);
  else
    Place(s->hBar, 0, 0, 0, 0);
  if (s->corner && QVViewIsShown(s->corner)) {
    // The square where the two bars meet is offered first; the appearance call may alter it, and
    // without a port the offer stands.
    QVLongRect corner{right, bottom, right + t, bottom + t};
    const QVLongRect offered = corner;
    if (QVPort port = QVViewAcquirePort(view)) {
      QVAppearanceGetElementRect((QSInt16)QSAtomFromString("DragButton"), port, &corner);
      QVViewReleasePort(view, port);
    }
    // When the appearance moved the corner's left edge, the horizontal bar is placed a second time
    // to end exactly there, avoiding an overlap or a gap.
    if (corner.left != offered.left && s->showH && !hidden) Place(s->hBar, x, bottom, corner.left, bottom + t);
    Place(s->corner, corner.left, corner.top, corner.right, corner.bottom);
  }
  Place(s->content, 0, 0, right, bottom);
}

void Relayout(QVView view) { QVViewUpdateLayout(view); }

// Swaps the status views for the progress view and back. Repeating the current state returns
// early; otherwise a second "on" would record the already hidden status views as not shown, and
// they would stay hidden afterwards.
void SetProgressShown(ScrollView *s, QSInt16 on) {
  if (!s->progress || on == s->progressShown) return;
  s->progressShown = on;
  if (on) {
    bool any = false;
    QVLongRect span{};
    for (QSInt32 i = 0; i < s->status.count; ++i) {
      QVView v = s->status.views[i];
      // Recorded before the second loop hides everything, since visibility can't be read back
      // after that.
      s->savedShown[i] = QVViewIsShown(v) ? 1 : 0;
      if (!s->savedShown[i]) continue;
      QVLongRect f;
      QVViewGetFrameRect(v, &f);
      // The first visible view seeds the span, so the empty initial rectangle doesn't pull it
      // towards 0. Views at 10 to 40 and 40 to 100 give 10 to 100.
      if (!any) span = f;
      span.left = std::min(span.left, f.left);
      span.right = std::max(span.right, f.right);
      any = true;
    }
    if (any) QVViewSetBounds(s->progress, &span);
    QVViewSetShown(s->progress, 1);
    for (QSInt32 i = 0; i < s->status.count; ++i) QVViewSetShown(s->status.views[i], 0);
  } else {
    QVViewSetShown(s->progress, 0);
    for (QSInt32 i = 0; i < s->status.count; ++i) QVViewSetShown(s->status.views[i], s->savedShown[i]);
  }
}

void *QSCALL ScrollCreate(QVView view, void *) {
  auto *s = new ScrollView;
  // Attached before the bars are created, so callbacks on this view that run meanwhile find their
  // state through ScrollOf.
  QVViewSetClientData(view, s);
  s->thickness = QVSysGetSystemMetric(0);
  // The creation argument picks the direction: BarCreate reads null as horizontal and anything
  // else as vertical.
  QVTryOptional([&] { s->vBar = QVViewNewByClassName("QVScrollBar", (void *)(intptr_t)1, nullptr, view); });
  QVTryOptional([&] { s->hBar = QVViewNewByClassName("QVScrollBar", (void *)(intptr_t)0, nullptr, view); });
  for (QVView bar : {s->vBar, s->hBar}) {
    QVViewSetAttribute(bar, QVScrollBarChangeProc, (QVAttrValue)(void *)BarChanged);
    QVViewSetAttribute(bar, QVScrollBarChangeData, (QVAttrValue)view);
  }
  return s;
}

void QSCALL ScrollDestroy(QVView view) {
  auto *s = ScrollOf(view);
  QVView content = s->content;
  // Cleared before the content is destroyed, so that a callback arriving meanwhile, such as
  // BarChanged, finds no content to scroll.
  s->content = nullptr;
  if (content) QSTryIgnore([&] { QVViewDestroy(content); });
  // From here ScrollOf returns null, which ScrollChildRemoved checks for when other children are
  // removed after this point.
  QVViewSetClientData(view, nullptr);
  delete s;
}

// Cases that break go on to the relayout at the end; those that return either changed nothing or
// have done their own updating.
void QSCALL ScrollSetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  auto *s = ScrollOf(view);
  QVView v = reinterpret_cast<QVView>(value);
  switch (attribute) {
    case QVScrollAttrContent:
      s->content = v;
      if (v) {
        // The content is told about both bars, so the link runs both ways: bars report through
        // BarChanged, and the content can set their range and position.
        QVViewSetVScrollBar(v, s->vBar);
        QVViewSetHScrollBar(v, s->hBar);
      }
      break;
    case QVScrollAttrShowH: s->showH = (QSInt16)value; break;
    case QVScrollAttrShowV: s->showV = (QSInt16)value; break;
    case QVScrollAttrStatusAdd: s->status.Add(v); break;
    case QVScrollAttrStackAdd: s->stack.Add(v); break;
    case QVScrollAttrStatusRemove:
      if (!s->status.Remove(v)) return;
      break;
    case QVScrollAttrStackRemove:
      if (!s->stack.Remove(v)) return;
      break;
    case QVScrollAttrCorner: s->corner = v; break;
    case QVScrollAttrCornerClear: s->corner = nullptr; break;
    case QVScrollAttrProgress:
      s->progress = v;
      // A progress view set late is brought in line with the state already recorded.
      if (v) QVViewSetShown(v, s->progressShown);
      break;
    case QVScrollAttrProgressShown: SetProgressShown(s, (QSInt16)value); return;
    case QVViewAttrWindowUI:
      s->barsHidden = (QSInt32)value;
      Relayout(view);
      QVViewInvalidate(view);
      return;
    default: return;
  }
  Relayout(view);
}

QVAttrValue QSCALL ScrollGetAttribute(QVView view, QSInt32 attribute) {
  auto *s = ScrollOf(view);
  if (attribute == QVScrollAttrHBar) return (QVAttrValue)s->hBar;
  if (attribute == QVScrollAttrVBar) return (QVAttrValue)s->vBar;
  return 0;
}

QSBool QSCALL ScrollDraw(QVView view, const QVLongRect *, QSInt32) {
  auto *s = ScrollOf(view);
  QVLongRect bounds;
  QVViewGetLocalBounds(view, &bounds);
  QVViewFillRectWithColor(view, &bounds, QVSysGetColor(4));
  const QSInt32 t = QVSysGetSystemMetric(0);
  // A changed system metric is noticed here, at drawing time, and leads to a new layout with the
  // new thickness.
  if (t != s->thickness) {
    s->thickness = t;
    Relayout(view);
  }
  return 1;
}

QSBool QSCALL ScrollMouseDown(QVView, QSInt32, QSInt32, QSInt16, QSUns16) { return 1; }

void QSCALL ScrollDidResize(QVView view, QSInt32, QSInt32) { Layout(view, ScrollOf(view)); }

// Drops every reference to a child that is leaving. Losing the corner or a status or stack view
// frees space for the bars, hence the relayout; losing the content doesn't change their places.
void QSCALL ScrollChildRemoved(QVView view, QVView child) {
  auto *s = ScrollOf(view);
  if (!s) return;
  if (child == s->corner) {
    s->corner = nullptr;
    Relayout(view);
  } else if (child == s->content) {
    s->content = nullptr;
  } else if (s->status.Remove(child) || s->stack.Remove(child)) {
    Relayout(view);
  }
  if (child == s->vBar) s->vBar = nullptr;
  if (child == s->hBar) s->hBar = nullptr;
  if (child == s->progress) s->progress = nullptr;
}

/* ---- The scroll bar ---- */

using ChangeProc = void(QSCALL *)(QVView, void *, QSInt32, QSInt32);

// State of one bar. After Recompute, before, thumb and after divide the track without overlap, and
// hit testing and painting rely on that. The value may lie outside minimum to maximum; the thumb
// is then drawn at the nearer end.
struct ScrollBar {
  QSInt16 horizontal = 0;
  ChangeProc change = nullptr;
  void *data = nullptr;
  QSInt16 minimum = 0, maximum = 100, value = 0;
  QSInt16 enabled = 1;
  QVView dec = nullptr, inc = nullptr;
  QVLongRect track{}, before{}, after{}, thumb{};
  QSInt32 thumbLength = 0;
};

ScrollBar *BarOf(QVView view) { return static_cast<ScrollBar *>(QVViewGetClientData(view)); }

// Derives the three areas from the value and repaints at once, so the bar follows even inside a
// mouse loop. For a horizontal track from 15 to 285, a thumb of 15 and value 50 in 0 to 100, the
// offset is 126: before is 15 to 141, the thumb 141 to 156, after 156 to 285.
void Recompute(QVView view, ScrollBar *b) {
  const QSInt32 trackLen = b->horizontal ? b->track.right - b->track.left : b->track.bottom - b->track.top;
  const QSInt32 off = QVScrollBarThumbOffset(b->value, b->minimum, b->maximum, trackLen, b->thumbLength);
  b->before = b->after = b->thumb = b->track;
  if (b->horizontal) {
    b->thumb.left = b->track.left + off;
    b->thumb.right = b->thumb.left + b->thumbLength;
    b->before.right = b->thumb.left;
    b->after.left = b->thumb.right;
  } else {
    b->thumb.top = b->track.top + off;
    b->thumb.bottom = b->thumb.top + b->thumbLength;
    b->before.bottom = b->thumb.top;
    b->after.top = b->thumb.bottom;
  }
  QVViewInvalidateRect(view, &b->track);
  QVViewUpdateNow(view);
}

void SetColor(QVPort port, QSInt32 index) {
  // If the system has no colour for the index, the port keeps the one it had.
  if (const QVColor *c = QVSysGetColor(index)) QVPortSetColor(port, c);
}

QSInt32 TrackLength(const ScrollBar *b) {
  return b->horizontal ? b->track.right - b->track.left : b->track.bottom - b->track.top;
}

bool Inside(const QVLongRect &r, QSInt32 x, QSInt32 y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

QSBool QSCALL BarDraw(QVView view, const QVLongRect *, QSInt32) {
  auto *b = BarOf(view);
  QVViewDrawInPort(view, [&](QVPort port, const QVLongRect &r) {
    SetColor(port, 5);
    QVPortFrameRect(port, &r);
    const QVLongRect inside{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    SetColor(port, 4);
    QVPortFillRect(port, &inside);
    // A disabled bar shows its frame and background without a thumb.
    if (!b->enabled) return;
    const QVLongRect &t = b->thumb;
    SetColor(port, 5);
    QVPortFrameRect(port, &t);
    const QVLongRect in{t.left + 1, t.top + 1, t.right - 1, t.bottom - 1};
    // A thumb of two pixels or less is all frame, with no inside to fill or edge.
    if (in.right <= in.left || in.bottom <= in.top) return;
    SetColor(port, 1);
    QVPortFillRect(port, &in);
    SetColor(port, 6);
    // One colour runs along the top and left edges and another along the bottom and right, which
    // makes the thumb look raised. The -1 keeps the lines inside the half-open rectangle.
    QVPortDrawLine(port, in.left, in.top, in.right - 1, in.top);
    QVPortDrawLine(port, in.left, in.top, in.left, in.bottom - 1);
    SetColor(port, 2);
    QVPortDrawLine(port, in.right - 1, in.top, in.right - 1, in.bottom - 1);
    QVPortDrawLine(port, in.left, in.bottom - 1, in.right - 1, in.bottom - 1);
  });
  return 1;
}

// Reports without touching b->value. The thumb moves when the owner answers by setting
// QVScrollBarPosition, which leads to Recompute.
void Change(QVView view, ScrollBar *b, QSInt32 part, QSInt32 value) {
  if (b->change) b->change(view, b->data, part, value);
}

// Follows the mouse with an exclusive-or outline of the thumb, reporting the
// value under it; the owner moves the real thumb.
void DragThumb(QVView view, ScrollBar *b, QSInt32 x, QSInt32 y) {
  const bool h = b->horizontal != 0;
  const QSInt32 trackStart = h ? b->track.left : b->track.top;
  // The furthest start the thumb can have. The max matters when the thumb is longer than the
  // track, as std::clamp below requires its low bound not to exceed the high one.
  const QSInt32 last = std::max(trackStart, (h ? b->track.right : b->track.bottom) - b->thumbLength);
  const QSInt32 thumbStart = h ? b->thumb.left : b->thumb.top;
  // Distance from the thumb's start to the click, kept for the whole drag so the thumb doesn't
  // jump to the pointer. Grabbed at 147 with the thumb at 141, it is 6, and a mouse at 200 puts
  // the outline at 194.
  const long long grab = (long long)(h ? x : y) - thumbStart;
  // Copied up front, so an owner that changes the range from its callback doesn't shift the
  // mapping in mid-drag.
  const QSInt16 minimum = b->minimum, maximum = b->maximum;
  const QSInt32 trackLength = TrackLength(b), thumbLength = b->thumbLength;
  auto valueAt = [&](QSInt32 at) {
    return QVScrollBarValueAtOffset(at - trackStart, minimum, maximum, trackLength, thumbLength);
  };
  QSInt32 at = thumbStart, value = valueAt(at);
  Change(view, b, QVScrollThumbTracking, value);
  const QVLongRect thumb = b->thumb;
  QVPort port = QVViewAcquirePort(view);
  auto outline = [&](QSInt32 where) {
    if (!port) return;
    const QVColor black{QVColorGray, {0, 0, 0, 0}};
    // In exclusive-or mode, drawing the same outline twice restores the pixels, so each draw must
    // be paired with one at the same place.
    QVPortSetDrawMode(port, 1);
    QVPortSetColor(port, &black);
    QVLongRect r = thumb;
    if (h)
      r.left = where, r.right = where + thumbLength;
    else
      r.top = where, r.bottom = where + thumbLength;
    QVPortFrameRect(port, &r);
  };
  QSErrorCode code = QSTry([&] {
    outline(at);
    // Takes the last outline off however the block ends; at is captured by reference, so it erases
    // where the outline is now.
    auto erase = QSScopeExit([&] { outline(at); });
    while (QVSysMouseIsStillDown()) {
      QSInt32 mx = x, my = y;
      QVViewGetMouseWithAutoScroll(view, &mx, &my);
      const QSInt32 next = (QSInt32)std::clamp((h ? mx : my) - grab, (long long)trackStart, (long long)last);
      const QSInt32 nextValue = valueAt(next);
      // The outline follows values rather than pixels: it stays put until the mouse reaches a
      // position with another value.
      if (nextValue == value) continue;
      // The owner may redraw the bar: the outline is off while it runs.
      outline(at);
      at = next;
      value = nextValue;
      {
        // If the owner's callback raises, the outline is put back, so that the scope-exit erase
        // removes one that is there instead of drawing a stray one.
        auto redraw = QSOnRaise([&] { outline(at); });
        Change(view, b, QVScrollThumbTracking, value);
      }
      outline(at);
    }
  });
  // Errors were caught so that the port can be restored and released first. Then they are raised
  // again, and the final position is reported just when the drag ended without one.
  if (port) {
    QSTryIgnore([&] { QVPortSetDrawMode(port, 0); });
    QVViewReleasePort(view, port);
  }
  QSRaiseIfError(code);
  Change(view, b, QVScrollThumbPosition, value);
}

// Pages while the mouse stays in the area before or after the thumb; the
// click itself pages once.
void PageRepeat(QVView view, ScrollBar *b, bool before, QSInt32 x, QSInt32 y) {
  const QVColor dark{QVColorGray, {0x8000, 0x8000, 0x8000, 0}};
  const QVColor light{QVColorGray, {0xC0C0, 0xC0C0, 0xC0C0, 0}};
  QVPort port = QVViewAcquirePort(view);
  QSErrorCode code = QSTry([&] {
    bool first = true;
    // The first pass runs without asking about the button, so a click released quickly still pages
    // once, at the point where it was pressed.
    while (first || QVSysMouseIsStillDown()) {
      if (!first) QVViewGetMouseWithAutoScroll(view, &x, &y);
      first = false;
      // Read afresh on each pass because the owner's answer moves the thumb. Once the thumb
      // reaches the pointer the test below fails and paging pauses, while the direction chosen at
      // the click stays fixed.
      const QVLongRect area = before ? b->before : b->after;
      if (!Inside(area, x, y)) continue;
      // Inset across the bar, so that its frame stays.
      const QVLongRect shown = b->horizontal ? QVLongRect{area.left, area.top + 1, area.right, area.bottom - 1}
                                             : QVLongRect{area.left + 1, area.top, area.right - 1, area.bottom};
      if (port) {
        QVPortSetDrawMode(port, 0);
        QVPortSetColor(port, &dark);
        QVPortFillRect(port, &shown);
      }
      const QSInt16 old = b->value;
      Change(view, b, before ? QVScrollPageBack : QVScrollPageForward, b->value);
      // An unchanged value means the owner may not have repainted the bar, for example at the end
      // of the range, so the dark area is painted over here.
      if (port && b->value == old) {
        QVPortSetDrawMode(port, 0);
        QVPortSetColor(port, &light);
        QVPortFillRect(port, &shown);
      }
    }
  });
  if (port) QVViewReleasePort(view, port);
  QSRaiseIfError(code);
}

// The thumb is tested first, then the areas around it; a disabled bar ignores the click.
QSBool QSCALL BarMouseDown(QVView view, QSInt32 x, QSInt32 y, QSInt16, QSUns16) {
  auto *b = BarOf(view);
  if (!b->enabled) return 1;
  if (Inside(b->thumb, x, y))
    DragThumb(view, b, x, y);
  else if (Inside(b->before, x, y) || Inside(b->after, x, y))
    PageRepeat(view, b, Inside(b->before, x, y), x, y);
  return 1;
}

void Press(ScrollBar *b, QVView bar, QSInt32 part) {
  if (!b->change) return;
  // A step is reported only while there is room for it: at value 100 with maximum 100, part 1
  // sends nothing. The owner gets the present value and decides how far to move.
  if (part == 0 ? b->value > b->minimum : b->value < b->maximum) b->change(bar, b->data, part, b->value);
}
void QSCALL DecPress(QVView button, void *) {
  // The button is a child of the bar, so the parent leads back to the bar's state.
  QVView bar = QVViewGetParent(button);
  Press(BarOf(bar), bar, 0);
}
void QSCALL IncPress(QVView button, void *) {
  QVView bar = QVViewGetParent(button);
  Press(BarOf(bar), bar, 1);
}

QVView Arrow(QVView view, QSInt32 icon, void *press) {
  QVView button = nullptr;
  QVTryOptional([&] { button = QVViewNewByClassName("QVButton", nullptr, nullptr, view); });
  if (!button) return nullptr;
  QVViewSetAttribute(button, QVButtonAttrIcon, (QVAttrValue)QVSysCallGetStandardIcon(icon));
  QVViewSetAttribute(button, QVButtonAttrHMargin, 0);
  QVViewSetAttribute(button, QVButtonAttrVMargin, 0);
  QVViewSetAttribute(button, QVButtonAttrPressProc, (QVAttrValue)press);
  QVViewSetAttribute(button, QVButtonAttrPressData, (QVAttrValue)view);
  return button;
}

void *QSCALL BarCreate(QVView view, void *argument) {
  auto *b = new ScrollBar;
  QVViewSetClientData(view, b);
  b->horizontal = argument == nullptr ? 1 : 0;
  b->dec = Arrow(view, b->horizontal ? 36 : 35, (void *)DecPress);
  b->inc = Arrow(view, b->horizontal ? 37 : 34, (void *)IncPress);
  return b;
}

void QSCALL BarDestroy(QVView view) {
  delete BarOf(view);
  QVViewSetClientData(view, nullptr);
}

// Range and position changes recompute the thumb, while the callback settings return early as they
// don't affect the picture. Values are cut to 16 bits and not checked against each other;
// QVScrollBarThumbOffset copes with a value outside the range.
void QSCALL BarSetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  auto *b = BarOf(view);
  switch (attribute) {
    case QVScrollBarMinimum: b->minimum = (QSInt16)value; break;
    case QVScrollBarMaximum: b->maximum = (QSInt16)value; break;
    case QVScrollBarPosition: b->value = (QSInt16)value; break;
    case QVScrollBarChangeProc: b->change = reinterpret_cast<ChangeProc>(value); return;
    case QVScrollBarChangeData: b->data = reinterpret_cast<void *>(value); return;
    case QVScrollBarEnabled:
      // Setting the same state again skips both buttons and the repaint.
      if ((QSInt16)value == b->enabled) return;
      b->enabled = (QSInt16)value;
      QVViewSetAttribute(b->dec, QVButtonAttrEnabled, value);
      QVViewSetAttribute(b->inc, QVButtonAttrEnabled, value);
      QVViewInvalidate(view);
      return;
    default: return;
  }
  Recompute(view, b);
}

QVAttrValue QSCALL BarGetAttribute(QVView view, QSInt32 attribute) {
  auto *b = BarOf(view);
  switch (attribute) {
    case QVScrollBarMinimum: return b->minimum;
    case QVScrollBarMaximum: return b->maximum;
    case QVScrollBarPosition: return b->value;
    case QVScrollBarChangeProc: return (QVAttrValue)(void *)b->change;
    case QVScrollBarChangeData: return (QVAttrValue)b->data;
    case QVScrollBarEnabled: return b->enabled;
    default: return 0;
  }
}

// The bar's short side sets the size of the square arrows and the thumb's length. A horizontal bar
// of 300 by 15 gets arrows at 0 to 15 and 285 to 300, with a track from 15 to 285 between them.
void QSCALL BarDidResize(QVView view, QSInt32, QSInt32) {
  auto *b = BarOf(view);
  QVLongRect r;
  QVViewGetLocalBounds(view, &r);
  b->track = r;
  if (b->horizontal) {
    const QSInt32 side = r.bottom - r.top;
    Place(b->dec, r.left, r.top, r.left + side, r.bottom);
    Place(b->inc, r.right - side, r.top, r.right, r.bottom);
    b->track.left += side;
    b->track.right -= side;
    b->thumbLength = side;
  } else {
    const QSInt32 side = r.right - r.left;
    Place(b->dec, r.left, r.top, r.right, r.top + side);
    Place(b->inc, r.left, r.bottom - side, r.right, r.bottom);
    b->track.top += side;
    b->track.bottom -= side;
    b->thumbLength = side;
  }
  Recompute(view, b);
}

// Built once at load time with static storage, since registration is given its address; hooks not
// named here stay null.
QVViewClass gScrollClass = [] {
  QVViewClass c{};
  c.name = "QVScrollView";
  c.Create = ScrollCreate;
  c.Destroy = ScrollDestroy;
  c.SetAttribute = ScrollSetAttribute;
  c.GetAttribute = ScrollGetAttribute;
  c.Draw = ScrollDraw;
  c.MouseDown = ScrollMouseDown;
  c.DidResize = ScrollDidResize;
  c.ChildRemoved = ScrollChildRemoved;
  return c;
}();

QVViewClass gBarClass = [] {
  QVViewClass c{};
  c.name = "QVScrollBar";
  c.Create = BarCreate;
  c.Destroy = BarDestroy;
  c.SetAttribute = BarSetAttribute;
  c.GetAttribute = BarGetAttribute;
  c.Draw = BarDraw;
  c.MouseDown = BarMouseDown;
  c.DidResize = BarDidResize;
  return c;
}();

}  // namespace

QSInt32 QVScrollBarThumbOffset(QSInt32 value, QSInt32 minimum, QSInt32 maximum, QSInt32 trackLength,
                               QSInt32 thumbLength) {
  const QSInt32 room = std::max(0, trackLength - thumbLength);
  // The order of these tests decides the odd cases: a reversed range puts the thumb at the start,
  // and with minimum equal to maximum a value on them puts it at the end.
  if (maximum < minimum) return 0;
  if (value >= maximum) return room;
  if (value <= minimum) return 0;
  // 16.16 pixels per unit, rounded to the nearest pixel.
  const long long scale = ((long long)room << 16) / ((long long)maximum - minimum + 1);
  // Adding 0x8000, half a pixel, before the shift rounds to nearest. With room 255 and range 0 to
  // 100, scale is 165462, so value 50 gives 126 and 99 gives 250; 100 was already sent to 255
  // above.
  const long long off = (((long long)value - minimum) * scale + 0x8000) >> 16;
  return (QSInt32)std::min<long long>(off, room);
}

QSInt32 QVScrollBarValueAtOffset(QSInt32 offset, QSInt32 minimum, QSInt32 maximum, QSInt32 trackLength,
                                 QSInt32 thumbLength) {
  const QSInt32 room = std::max(0, trackLength - thumbLength);
  if (maximum <= minimum || room == 0 || offset <= 0) return minimum;
  // The inverse of the thumb's offset; the end of the track is the maximum.
  if (offset >= room) return maximum;
  // Uses the same scale as QVScrollBarThumbOffset, so both agree: with room 255 and range 0 to
  // 100, offset 126 leads back to value 50.
  const long long scale = ((long long)room << 16) / ((long long)maximum - minimum + 1);
  // A range of more than 65536 units per pixel of room makes the scale 0, which would divide by
  // zero below.
  if (scale <= 0) return minimum;
  const long long units = (((long long)offset << 16) + scale / 2) / scale;
  // Offsets just short of the end can round past the range: 254 of 255 gives 101 units, cut back
  // to 100.
  return (QSInt32)std::min<long long>((long long)minimum + units, maximum);
}

// ScrollCreate looks up "QVScrollBar" by name, so the classes must be registered before a scroll
// view is created.
void QVScrollViewRegisterClasses(void) {
  QVViewRegisterClass(&gBarClass);
  QVViewRegisterClass(&gScrollClass);
}
