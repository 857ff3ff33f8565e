// "QVSplitterView": two panes with a bar between them that snaps a pane
// shut within the minimum of either edge.
#include <algorithm>

#include "qs_error.h"
#include "qv_view.h"
#include "qv_views.h"

namespace {

constexpr QSInt32 kBar = 6;      // the bar covers p - 1 .. p + 6
constexpr QSInt32 kAll = 32767;  // the first pane takes all

struct Splitter {
  QSInt16 vertical = 0;
  QVView first = nullptr, second = nullptr;
  QSInt32 position = 0;
  QVLongRect bar{};
  QSInt32 minimum = 0;
  QSInt32 secondOnly = 0;
};

Splitter *SplitterOf(QVView view) { return static_cast<Splitter *>(QVViewGetClientData(view)); }

void Place(QVView v, QSInt32 l, QSInt32 t, QSInt32 r, QSInt32 b) {
  if (!v) return;
  const QVLongRect rect{l, t, r, b};
  QVViewSetBounds(v, &rect);
}

QSInt32 Effective(QVView view, const Splitter *s) {
  QVLongRect r;
  QVViewGetLocalBounds(view, &r);
  return s->vertical ? QVSplitterEffectivePosition(s->position, r.top, r.bottom, s->minimum)
                     : QVSplitterEffectivePosition(s->position, r.left, r.right, s->minimum);
}

void Layout(QVView view, Splitter *s) {
  QVLongRect r;
  QVViewGetLocalBounds(view, &r);
  if (s->secondOnly) {
    s->bar = {};
    Place(s->second, r.left, r.top, r.right, r.bottom);
    Place(s->first, 0, 0, 0, 0);
    return;
  }
  const QSInt32 p = Effective(view, s);
  QVViewInvalidate(view);
  if (s->vertical) {
    s->bar = {r.left, p - 1, r.right, p + kBar};
    Place(s->second, r.left, p + kBar, r.right, r.bottom);
    Place(s->first, r.left, r.top, r.right, std::max(r.top, p - 1));
  } else {
    s->bar = {p - 1, r.top, p + kBar, r.bottom};
    Place(s->second, p + kBar, r.top, r.right, r.bottom);
    Place(s->first, r.left, r.top, std::max(r.left, p - 1), r.bottom);
  }
}

void *QSCALL Create(QVView, void *) { return new Splitter; }
void QSCALL Destroy(QVView view) { delete SplitterOf(view); }

void QSCALL SetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  auto *s = SplitterOf(view);
  switch (attribute) {
    case 1: s->first = reinterpret_cast<QVView>(value); break;
    case 2: s->second = reinterpret_cast<QVView>(value); break;
    case 3: s->position = (QSInt32)value; break;
    case 5: s->minimum = (QSInt32)value; return;
    case 6: s->vertical = (QSInt16)value; break;
    case 1001: s->secondOnly = (QSInt32)value; break;
    default: return;
  }
  QVViewUpdateLayout(view);
  if (attribute != 1 && attribute != 2) QVViewInvalidate(view);
}

QVAttrValue QSCALL GetAttribute(QVView view, QSInt32 attribute) {
  auto *s = SplitterOf(view);
  switch (attribute) {
    case 1: return (QVAttrValue)s->first;
    case 2: return (QVAttrValue)s->second;
    case 3: return s->position;
    case 4: return Effective(view, s);
    case 6: return s->vertical;
    case 1001: return s->secondOnly;
    default: return 0;
  }
}

void QSCALL DidResize(QVView view, QSInt32, QSInt32) { Layout(view, SplitterOf(view)); }

void QSCALL ChildRemoved(QVView view, QVView child) {
  auto *s = SplitterOf(view);
  if (!s) return;
  if (child == s->first) s->first = nullptr;
  if (child == s->second) s->second = nullptr;
}

QVViewClass gClass = [] {
  QVViewClass c{};
  c.name = "QVSplitterView";
  c.Create = Create;
  c.Destroy = Destroy;
  c.SetAttribute = SetAttribute;
  c.GetAttribute = GetAttribute;
  c.DidResize = DidResize;
  c.ChildRemoved = ChildRemoved;
  return c;
}();

}  // namespace

QSInt32 QVSplitterEffectivePosition(QSInt32 q, QSInt32 start, QSInt32 end, QSInt32 minimum) {
  const long long s = start, e = end, m = minimum;
  if (q == 0 || q < s + m) return start;
  if (q == kAll || q > e - kBar - m) return end - kBar;
  return q;
}

QSInt32 QVSplitterDropPosition(QSInt32 p, QSInt32 start, QSInt32 end, QSInt32 minimum) {
  const long long s = start, e = end, m = minimum;
  if (p <= s || p < s + m) return 0;
  if (p >= e - 7 || p > e - 7 - m) return kAll;
  return p;
}

void QVSplitterRegisterClass(void) { QVViewRegisterClass(&gClass); }
