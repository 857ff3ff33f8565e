// "QVSplitterView": two panes with a bar between them that snaps a pane
// shut within the minimum of either edge, dragged by its bar or from the
// "QVSplitterDrag" square in the page view's status row.
#include <algorithm>
#include <cstring>
#include <vector>

#include "qs_atom.h"
#include "qs_error.h"
#include "qv_appearance.h"
#include "qv_port.h"
#include "qv_sys.h"
#include "qv_toolbar.h"
#include "qv_try.h"
#include "qv_view.h"
#include "qv_views.h"
#include "view_priv.h"

namespace {

constexpr QSInt32 kBar = 6;      // the bar covers p - 1 .. p + 6
constexpr QSInt32 kGhost = 7;    // the bar shown while dragging
// A stored position of 32767 is a state, not a coordinate: QVSplitterEffectivePosition turns it
// into the far edge of whatever size the view has, so the second pane stays shut when the view
// grows.
constexpr QSInt32 kAll = 32767;  // the first pane takes all
constexpr QSInt32 kUprightCursor = 33, kLyingCursor = 35;

// Removal matches on both fields, so one procedure can be registered several times with different
// data.
struct LayoutProc {
  QVSplitterLayoutProc proc;
  void *data;
};

// The record keeps the position as requested; the place really used is worked out anew from the
// current size on each layout. A view that is made small and then large again therefore gets its
// old split back. The bar is what Layout last computed, and both Draw and MouseDown rely on it.
struct Splitter {
  QVDoc doc = nullptr;
  QSInt16 vertical = 0;
  QVView first = nullptr, second = nullptr;
  QSInt32 position = 0;
  QVLongRect bar{};
  QSInt32 minimum = 0;
  std::vector<LayoutProc> layoutProcs;
  QSInt32 secondOnly = 0;
};

Splitter *SplitterOf(QVView view) { return static_cast<Splitter *>(QVViewGetClientData(view)); }

// The public functions take any view, so this test has to come before the client data is cast to a
// Splitter.
bool IsSplitter(QVView view) { return view && std::strcmp(QVViewGetClassName(view), "QVSplitterView") == 0; }

// A pane may be null, either not yet set or already destroyed and cleared by ChildRemoved.
void Place(QVView v, QSInt32 l, QSInt32 t, QSInt32 r, QSInt32 b) {
  if (!v) return;
  const QVLongRect rect{l, t, r, b};
  QVViewSetBounds(v, &rect);
}

// Start and end of the splitting axis.
void Axis(QVView view, const Splitter *s, QSInt32 *start, QSInt32 *end) {
  QVLongRect r;
  QVViewGetLocalBounds(view, &r);
  *start = s->vertical ? r.top : r.left;
  *end = s->vertical ? r.bottom : r.right;
}

QSInt32 Effective(QVView view, const Splitter *s) {
  QSInt32 start, end;
  Axis(view, s, &start, &end);
  return QVSplitterEffectivePosition(s->position, start, end, s->minimum);
}

// Splits the local bounds at the effective position. With a width of 400 and a position of 100,
// the first pane gets 0 to 99, the bar 99 to 106 and the second pane 106 to 400.
void Layout(QVView view, Splitter *s) {
  QVLongRect r;
  QVViewGetLocalBounds(view, &r);
  if (s->secondOnly) {
    // An empty bar makes Draw paint nothing and MouseDown find no hit while the second pane fills
    // the view. The layout procedures are not run in this state.
    s->bar = {};
    Place(s->second, r.left, r.top, r.right, r.bottom);
    Place(s->first, 0, 0, 0, 0);
    return;
  }
  const QSInt32 p = Effective(view, s);
  QVViewInvalidate(view);
  s->bar = s->vertical ? QVLongRect{r.left, p - 1, r.right, p + kBar} : QVLongRect{p - 1, r.top, p + kBar, r.bottom};
  // A copy: a procedure may add or remove procedures.
  const std::vector<LayoutProc> procs = s->layoutProcs;
  // The procedures run when the bar is already set but before either pane is moved.
  for (const LayoutProc &lp : procs) QVTryOptional([&] { lp.proc(view, lp.data); });
  if (s->vertical) {
    Place(s->second, r.left, p + kBar, r.right, r.bottom);
    // With the first pane shut, p is the top edge and p - 1 lies above it; the maximum makes the
    // pane empty instead of negative in height.
    Place(s->first, r.left, r.top, r.right, std::max(r.top, p - 1));
  } else {
    Place(s->second, p + kBar, r.top, r.right, r.bottom);
    Place(s->first, r.left, r.top, std::max(r.left, p - 1), r.bottom);
  }
}

// The old document's link is cleared only if it still points to this view, so a splitter that has
// since taken over the document is not unhooked.
void LinkDoc(QVView view, Splitter *s, QVDoc doc) {
  if (s->doc && QVDocGetSplitter(s->doc) == view) QVDocSetSplitter(s->doc, nullptr);
  s->doc = doc;
  if (doc) QVDocSetSplitter(doc, view);
}

// If the system has no such colour, the port keeps the one set before.
void SetColor(QVPort port, QSInt32 index) {
  if (const QVColor *c = QVSysGetColor(index)) QVPortSetColor(port, c);
}

void *QSCALL Create(QVView view, void *doc) {
  auto *s = new Splitter;
  // NewView stores the returned pointer only after Create has returned. Setting it here already
  // means that, should LinkDoc raise, QVViewDestroy finds class data and calls Destroy, which
  // frees the record.
  QVViewSetClientData(view, s);
  LinkDoc(view, s, static_cast<QVDoc>(doc));
  return s;
}

void QSCALL Destroy(QVView view) {
  auto *s = SplitterOf(view);
  // The document must not keep a splitter that is gone.
  LinkDoc(view, s, nullptr);
  QVViewSetClientData(view, nullptr);
  delete s;
}

void QSCALL SetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  auto *s = SplitterOf(view);
  switch (attribute) {
    case QVSplitterAttrFirst: s->first = reinterpret_cast<QVView>(value); break;
    case QVSplitterAttrSecond: s->second = reinterpret_cast<QVView>(value); break;
    case QVSplitterAttrRequested: s->position = (QSInt32)value; break;
    // Neither the minimum nor the document causes a layout. A new minimum counts from the next
    // time the effective position is computed.
    case QVSplitterAttrMinimum: s->minimum = (QSInt32)value; return;
    case QVSplitterAttrVertical: s->vertical = (QSInt16)value; break;
    case QVViewAttrDoc: LinkDoc(view, s, reinterpret_cast<QVDoc>(value)); return;
    case QVViewAttrWindowUI: s->secondOnly = (QSInt32)value; break;
    default: return;
  }
  QVViewUpdateLayout(view);
  // Layout returns before its own invalidation when only the second pane is shown, so switching to
  // that state depends on this call for the redraw.
  if (attribute != QVSplitterAttrFirst && attribute != QVSplitterAttrSecond) QVViewInvalidate(view);
}

QVAttrValue QSCALL GetAttribute(QVView view, QSInt32 attribute) {
  auto *s = SplitterOf(view);
  switch (attribute) {
    case QVSplitterAttrFirst: return (QVAttrValue)s->first;
    case QVSplitterAttrSecond: return (QVAttrValue)s->second;
    // The requested value may be 0 or 32767 for a shut pane, while the effective one is a
    // coordinate: 32767 in a view 400 wide is answered as 394.
    case QVSplitterAttrRequested: return s->position;
    case QVSplitterAttrEffective: return Effective(view, s);
    case QVSplitterAttrVertical: return s->vertical;
    case QVViewAttrWindowUI: return s->secondOnly;
    default: return 0;
  }
}

QSBool QSCALL Draw(QVView view, const QVLongRect *, QSInt32) {
  const QVLongRect b = SplitterOf(view)->bar;
  if (b.right <= b.left || b.bottom <= b.top) return 1;
  QVViewDrawInPort(view, [&](QVPort port, const QVLongRect &) {
    SetColor(port, 1);
    QVPortFillRect(port, &b);
    SetColor(port, 5);
    QVPortFrameRect(port, &b);
    SetColor(port, 6);
    // Right and bottom are exclusive, and the frame takes the outermost pixels, so the inner edges
    // lie one pixel further in. For a bar from 99 to 106 the frame is at columns 99 and 105 and
    // these lines are at 100 and 104.
    QVPortDrawLine(port, b.left + 1, b.top + 1, b.right - 2, b.top + 1);
    QVPortDrawLine(port, b.left + 1, b.top + 1, b.left + 1, b.bottom - 2);
    SetColor(port, 2);
    QVPortDrawLine(port, b.right - 2, b.top + 1, b.right - 2, b.bottom - 2);
    QVPortDrawLine(port, b.left + 1, b.bottom - 2, b.right - 2, b.bottom - 2);
  });
  return 1;
}

QSBool QSCALL AdjustCursor(QVView view, QSInt32, QSInt32) {
  QVSysSetCursorByKind(SplitterOf(view)->vertical ? kLyingCursor : kUprightCursor, 1);
  return 1;
}

// A press beside the bar, possible where a pane is missing, is still reported as handled but
// starts no drag.
QSBool QSCALL MouseDown(QVView view, QSInt32 x, QSInt32 y, QSInt16, QSUns16) {
  const QVLongRect b = SplitterOf(view)->bar;
  if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) QVSplitterTrackBar(view, x, y);
  return 1;
}

void QSCALL DidResize(QVView view, QSInt32, QSInt32) { Layout(view, SplitterOf(view)); }

void QSCALL ChildRemoved(QVView view, QVView child) {
  auto *s = SplitterOf(view);
  // While a splitter is being destroyed its children go first, so the record is normally still
  // there; it is null if creation never got as far as setting it.
  if (!s) return;
  if (child == s->first) s->first = nullptr;
  if (child == s->second) s->second = nullptr;
}

// QVViewRegisterClass keeps the pointer and makes no copy, so the record needs static storage.
// Entries left null are skipped by the callers in the view code.
QVViewClass gClass = [] {
  QVViewClass c{};
  c.name = "QVSplitterView";
  c.Create = Create;
  c.Destroy = Destroy;
  c.SetAttribute = SetAttribute;
  c.GetAttribute = GetAttribute;
  c.Draw = Draw;
  c.MouseDown = MouseDown;
  c.AdjustCursor = AdjustCursor;
  c.DidResize = DidResize;
  c.ChildRemoved = ChildRemoved;
  return c;
}();

/* ---- The drag square ---- */

constexpr QSInt32 kLargeIcon = 39, kSmallIcon = 43;
// The margin is the total for both sides: SquareDraw centres the icon, which leaves 4 on each
// side.
constexpr QSInt32 kIconMargin = 8, kIconWithoutPort = 16;

// The splitter itself is not kept here. It is asked of the document at each press, so a replaced
// or destroyed splitter leaves no stale pointer in the square.
struct DragSquare {
  QVBitmap icon = nullptr;
  QVDoc doc = nullptr;
};

DragSquare *SquareOf(QVView view) { return static_cast<DragSquare *>(QVViewGetClientData(view)); }

void *QSCALL SquareCreate(QVView, void *doc) {
  auto *d = new DragSquare;
  d->doc = static_cast<QVDoc>(doc);
  d->icon = QVSysCallGetStandardIcon(QVSysUseLargeImages() ? kLargeIcon : kSmallIcon);
  return d;
}

void QSCALL SquareDestroy(QVView view) { delete SquareOf(view); }

void QSCALL SquareSetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  if (attribute == 1000) SquareOf(view)->doc = reinterpret_cast<QVDoc>(value);
}

// Answers 16 by 16 when the view has no port to measure with, which SquarePreferredSize then turns
// into 24 by 24.
void IconSize(QVView view, QVBitmap icon, QSInt32 *width, QSInt32 *height) {
  *width = *height = kIconWithoutPort;
  if (QVPort port = QVViewAcquirePort(view)) {
    // The error is held back until the port has been released, then raised again.
    QSErrorCode code = QSTry([&] { QVPortGetBitmapSize(port, icon, width, height); });
    QVViewReleasePort(view, port);
    QSRaiseIfError(code);
  }
}

void QSCALL SquarePreferredSize(QVView view, QSInt32 *width, QSInt32 *height) {
  auto *d = SquareOf(view);
  // Panes lying one above the other get no square: a size of zero takes it out of the row. This is
  // also why SquareAdjustCursor can use the upright cursor without asking.
  if (QVDocIsSplitterVertical(d->doc)) {
    *width = *height = 0;
    return;
  }
  IconSize(view, d->icon, width, height);
  *width += kIconMargin;
  *height += kIconMargin;
}

QSBool QSCALL SquareDraw(QVView view, const QVLongRect *, QSInt32) {
  auto *d = SquareOf(view);
  QVViewDrawInPort(view, [&](QVPort port, const QVLongRect &r) {
    SetColor(port, 5);
    QVPortFrameRect(port, &r);
    if (QVAppGetNewLook()) {
      // This second frame is one pixel short at the right and bottom, and the fill below covers
      // its right and bottom sides. In a square of 20, column 0 ends up in colour 6 and column 19
      // in colour 5, which gives a raised edge.
      const QVLongRect light{r.left, r.top, r.right - 1, r.bottom - 1};
      SetColor(port, 6);
      QVPortFrameRect(port, &light);
    }
    const QVLongRect inside{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    SetColor(port, 1);
    QVPortFillRect(port, &inside);
    // This leaves only the lambda; QVViewDrawInPort still releases the port.
    if (!d->icon) return;
    QSInt32 w = 0, h = 0;
    QVPortGetBitmapSize(port, d->icon, &w, &h);
    SetColor(port, 3);
    QVPortDrawBitmap(port, d->icon, r.left + (r.right - r.left - w) / 2, r.top + (r.bottom - r.top - h) / 2, 1);
  });
  return 1;
}

QSBool QSCALL SquareAdjustCursor(QVView, QSInt32, QSInt32) {
  QVSysSetCursorByKind(kUprightCursor, 1);
  return 1;
}

// Starts a drag of the bar from a press outside it. It calls QVSplitterTrackBar directly because
// the splitter's own MouseDown would ignore a point that is not on the bar.
QSBool QSCALL SquareMouseDown(QVView view, QSInt32 x, QSInt32 y, QSInt16, QSUns16) {
  QVView splitter = QVDocGetSplitter(SquareOf(view)->doc);
  if (!splitter) return 1;
  // The appearance server may give the bar another frame for the drag.
  QVLongRect frame, adjusted;
  QVViewGetFrameRect(splitter, &frame);
  adjusted = frame;
  if (QVPort port = QVViewAcquirePort(view)) {
    QSErrorCode code =
        QSTry([&] { QVAppearanceGetElementRect((QSInt16)QSAtomFromString("SplitterBar"), port, &adjusted); });
    QVViewReleasePort(view, port);
    QSRaiseIfError(code);
  }
  const bool changed = std::memcmp(&frame, &adjusted, sizeof frame) != 0;
  if (changed) QVViewSetBounds(splitter, &adjusted);
  // The point goes through screen coordinates into the splitter's own. This has to follow the
  // change of bounds, since the result depends on where the splitter lies during the drag.
  QVViewContentToScreen(view, &x, &y);
  QVViewScreenToContent(splitter, &x, &y);
  QSErrorCode code = QSTry([&] { QVSplitterTrackBar(splitter, x, y); });
  // The old frame is put back even if tracking raised, and only then is the error passed on. The
  // dragged position survives because it is stored as a request and fitted to the frame again.
  if (changed) QVViewSetBounds(splitter, &frame);
  QSRaiseIfError(code);
  return 1;
}

QVViewClass gSquareClass = [] {
  QVViewClass c{};
  c.name = "QVSplitterDrag";
  c.Create = SquareCreate;
  c.Destroy = SquareDestroy;
  c.SetAttribute = SquareSetAttribute;
  c.Draw = SquareDraw;
  c.MouseDown = SquareMouseDown;
  c.AdjustCursor = SquareAdjustCursor;
  c.GetPreferredSize = SquarePreferredSize;
  return c;
}();

}  // namespace

// Turns a stored position into a usable one. From 0 to 400 with a minimum of 50, 30 gives 0, 344
// stays and 345 gives 394. If the space is too small for both minimums, the test at the start
// wins. The sums are done in 64 bits so that extreme values cannot overflow.
QSInt32 QVSplitterEffectivePosition(QSInt32 q, QSInt32 start, QSInt32 end, QSInt32 minimum) {
  const long long s = start, e = end, m = minimum;
  if (q == 0 || q < s + m) return start;
  if (q == kAll || q > e - kBar - m) return end - kBar;
  return q;
}

// The way back: turns the place where the ghost was dropped into a value to store. From 0 to 400
// with a minimum of 50, 49 gives 0, 343 stays and 344 gives 32767. The ghost's width is used here
// because a drag cannot go beyond end - 7, and that last place must shut the second pane even with
// a minimum of 0.
QSInt32 QVSplitterDropPosition(QSInt32 p, QSInt32 start, QSInt32 end, QSInt32 minimum) {
  const long long s = start, e = end, m = minimum;
  if (p <= s || p < s + m) return 0;
  if (p >= e - kGhost || p > e - kGhost - m) return kAll;
  return p;
}

// Procedures run in the order they were added. Adding the same pair twice makes it run twice, and
// each removal takes away one of them.
void QVSplitterAddLayoutProc(QVView splitter, QVSplitterLayoutProc proc, void *clientData) {
  if (!IsSplitter(splitter) || !proc) return;
  SplitterOf(splitter)->layoutProcs.push_back({proc, clientData});
}

void QVSplitterRemoveLayoutProc(QVView splitter, QVSplitterLayoutProc proc, void *clientData) {
  if (!IsSplitter(splitter)) return;
  auto &procs = SplitterOf(splitter)->layoutProcs;
  for (auto it = procs.begin(); it != procs.end(); ++it)
    if (it->proc == proc && it->data == clientData) {
      // Erasing invalidates the iterator, so the loop must end here.
      procs.erase(it);
      return;
    }
}

// Tracks the mouse in a loop of its own until the button is released. The panes stay put meanwhile
// and only a ghost moves; the position is stored once, at the end.
void QVSplitterTrackBar(QVView view, QSInt32 x, QSInt32 y) {
  if (!IsSplitter(view)) return;
  Splitter *s = SplitterOf(view);
  QSInt32 start, end;
  Axis(view, s, &start, &end);
  QVLongRect bounds;
  QVViewGetLocalBounds(view, &bounds);
  // std::clamp needs its bounds in order, which a view narrower than the ghost would otherwise
  // break.
  const QSInt32 last = std::max(start, end - kGhost);
  QSInt32 p = Effective(view, s);
  // Keeps the grabbed point of the bar under the mouse: a press at 103 on a bar at 100 gives -3,
  // so a mouse at 150 puts the ghost at 147.
  const long long offset = (long long)p - (s->vertical ? y : x);
  // The ghost is drawn over the panes, exclusive-or: drawn twice it is gone.
  QVPort port = QVViewAcquireUnclippedPort(view);
  auto ghost = [&](QSInt32 at) {
    // Without a port the drag still works, just with nothing shown.
    if (!port) return;
    const QVLongRect r = s->vertical ? QVLongRect{bounds.left, at, bounds.right, at + kGhost}
                                     : QVLongRect{at, bounds.top, at + kGhost, bounds.bottom};
    QVPortFillRect(port, &r);
  };
  QSErrorCode code = QSTry([&] {
    if (port) {
      const QVColor black{QVColorGray, {0, 0, 0, 0}};
      QVPortSetDrawMode(port, 2);
      QVPortSetColor(port, &black);
    }
    ghost(p);
    // Between steps exactly one ghost is on the screen, at p. The lambda sees p by reference, so
    // it erases the ghost at its latest place, also when the loop raises.
    auto erase = QSScopeExit([&] { ghost(p); });
    while (QVSysMouseIsStillDown()) {
      QSInt32 mx = x, my = y;
      QVViewGetMouseWithAutoScroll(view, &mx, &my);
      const QSInt32 next = (QSInt32)std::clamp((s->vertical ? my : mx) + offset, (long long)start, (long long)last);
      // Redrawing at the same place would only make the ghost flicker.
      if (next == p) continue;
      ghost(p);
      p = next;
      ghost(p);
    }
  });
  if (port) {
    // A failure to reset the draw mode is ignored so that the port is released in any case.
    QSTryIgnore([&] { QVPortSetDrawMode(port, 0); });
    QVViewReleasePort(view, port);
  }
  // If the drag raised, the function ends here and the stored position is unchanged.
  QSRaiseIfError(code);
  QVViewSetAttribute(view, QVSplitterAttrRequested, QVSplitterDropPosition(p, start, end, s->minimum));
  // The navigation buttons depend on the pane being open.
  QVToolBarUpdateButtonStates();
}

void QVSplitterRegisterClass(void) { QVViewRegisterClass(&gClass); }
void QVSplitterDragRegisterClass(void) { QVViewRegisterClass(&gSquareClass); }
