// "QVToolBarView": a tool bar the viewer draws itself, along one edge of
// its parent, for a document shown inside another program's window.
#include <algorithm>
#include <vector>

#include "doc_priv.h"
#include "qs_error.h"
#include "qv_app.h"
#include "qv_port.h"
#include "qv_sys.h"
#include "qv_text_edit.h"
#include "qv_tool_buttons.h"
#include "qv_view.h"
#include "qv_views.h"

namespace {

// Draws a row or column of tool buttons in a view and turns clicks into button commands or a move
// to another edge. Buttons arrive as attributes, are filtered by the bar's kind and are kept in
// order in BarData, with the end button held apart. Layout gives the entries their rectangles,
// which drawing, hit testing and the entry queries then read. Mark and enable states are cached
// per entry, so that an unforced update repaints only what changed. The views share gDefaultEdge:
// moving one bar sets the starting edge of the next one created.
struct Entry {
  QSBool visible = 1;
  QVLongRect rect{0, 0, 0, 0};
  QVToolButton button = nullptr;
  QSBool marked = 0;
  QSBool enabled = 0;
};

// Owned by the view as its class data: Create allocates it and Destroy frees it.
struct BarData {
  QVView view = nullptr;
  std::vector<Entry> entries;
  Entry end;  // button none while there is no end button
  QSInt32 thickness = QVToolBarViewThickness;
  QSInt32 margin = QVToolBarViewMargin;
  QSInt16 edge = QVToolBarEdgeTop;
  QSBool draggable = 1;
  QSInt16 kind = 0;
  QVToolBar bar = nullptr;
  QVDoc doc = nullptr;
};

QSInt16 gDefaultEdge = QVToolBarEdgeTop;
// The view being created: its class data is not set yet while the tool bar
// sends it its buttons.
BarData *gCreating;

BarData *DataOf(QVView view) {
  if (gCreating && gCreating->view == view) return gCreating;
  return static_cast<BarData *>(QVViewGetClientData(view));
}

bool Horizontal(QSInt16 edge) { return edge == QVToolBarEdgeTop || edge == QVToolBarEdgeBottom; }

QSUns32 ViewBit(const BarData *d) { return d->kind == 0 ? QVToolBarShowMain : QVToolBarShowSmall; }

// Half open: the right and bottom edges are outside, so neighbouring entries never both claim a
// point, and the empty rectangle of a hidden entry contains none.
bool Contains(const QVLongRect &r, QSInt32 x, QSInt32 y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// An along-the-bar span placed across the bar's thickness.
QVLongRect Place(const BarData *d, QSInt32 along, QSInt32 length, QSInt32 across) {
  // With a thickness of 30 and 20 across, the offset is 5. A span of 8 starting at 40 becomes {40,
  // 5, 48, 25} on a horizontal bar and {5, 40, 25, 48} on a vertical one.
  QSInt32 offset = (d->thickness - across) / 2;
  if (Horizontal(d->edge)) return {along, offset, along + length, offset + across};
  return {offset, along, offset + across, along + length};
}

void Layout(BarData *d) {
  QVLongRect bounds;
  QVViewGetLocalBounds(d->view, &bounds);
  QSInt32 length = Horizontal(d->edge) ? bounds.right - bounds.left : bounds.bottom - bounds.top;
  QSInt32 along = d->margin;
  for (Entry &e : d->entries) {
    if (!e.visible) {
      e.rect = {0, 0, 0, 0};
      continue;
    }
    QSInt32 size = QVToolButtonIsSeparator(e.button) ? QVToolBarViewSeparatorLength : QVToolBarViewButtonSize;
    e.rect = Place(d, along, size, QVToolBarViewButtonSize);
    along += size;
  }
  if (!d->end.button) return;
  // The end button moves with the length of the view, so both its old and its new place are
  // invalidated.
  QVLongRect old = d->end.rect;
  QSInt32 start = length - d->margin - QVToolBarViewButtonSize;
  // The end button sits at the far end but never over the entries. With a length of 200, a margin
  // of 5 and buttons of 20 it starts at 175; if the entries already reach 190, it starts at 190.
  if (start < along) start = along;
  d->end.rect = Place(d, start, QVToolBarViewButtonSize, QVToolBarViewButtonSize);
  QVViewInvalidateRect(d->view, &old);
  QVViewInvalidateRect(d->view, &d->end.rect);
}

// Skipped while the view is being created, when buttons are only collected; DidResize or a later
// change lays them out.
void Relayout(BarData *d) {
  if (d != gCreating) {
    QVViewInvalidate(d->view);
    Layout(d);
  }
}

// With force the face is painted at once, as Draw needs. Without it an unchanged entry is left
// alone, and a changed one only has its rectangle invalidated. When not live, the button is not
// asked and counts as unmarked and disabled.
void UpdateEntry(BarData *d, Entry &e, bool live, bool force) {
  QSBool marked = live ? QVToolButtonIsMarked(e.button) : 0;
  QSBool enabled = live ? QVToolButtonIsEnabled(e.button) : 0;
  if (!force && marked == e.marked && enabled == e.enabled) return;
  e.marked = marked;
  e.enabled = enabled;
  if (force)
    QVButtonDrawFace(d->view, &e.rect, marked, QVToolButtonGetIcon(e.button), nullptr, nullptr, 0, 0, enabled);
  else
    QVViewInvalidateRect(d->view, &e.rect);
}

void UpdateStates(BarData *d, bool force) {
  // A view without a document counts as live; only a dead document turns the whole bar off.
  bool live = !d->doc || !QVDocIsDead(d->doc);
  // The view's document is made the modal one while the buttons are asked for their states, and
  // the guard below takes it off again.
  if (live && d->doc) QVAppPushModalDoc(d->doc);
  auto pop = QSScopeExit([&] {
    if (live && d->doc) (void)QVAppPopModalDoc();
  });
  for (Entry &e : d->entries)
    if (!QVToolButtonIsSeparator(e.button)) UpdateEntry(d, e, live, force);
  if (d->end.button) UpdateEntry(d, d->end, live, force);
}

void AddButton(BarData *d, const QVToolBarViewButton *add) {
  // Kind 0 takes buttons flagged for the main bar, any other kind those flagged for the small one;
  // the rest are dropped silently.
  if (!add || !add->button || !(QVToolButtonGetFlags(add->button) & ViewBit(d))) return;
  // Index -1 names the end button. There is one at most, so a second replaces the first.
  if (add->index == -1) {
    d->end = Entry{};
    d->end.button = add->button;
    return;
  }
  // The end button does not count towards this limit.
  if ((QSInt32)d->entries.size() >= QVToolBarViewMaxEntries) return;
  // With 3 entries, index 7 becomes 3 and appends, and -5 becomes 0 and goes to the front.
  QSInt32 at = std::clamp(add->index, (QSInt32)0, (QSInt32)d->entries.size());
  Entry e;
  e.button = add->button;
  d->entries.insert(d->entries.begin() + at, e);
}

void RemoveButton(BarData *d, QVToolButton button) {
  auto &list = d->entries;
  // AddButton does not look for duplicates, so this takes out every entry that holds the button.
  list.erase(std::remove_if(list.begin(), list.end(), [&](const Entry &e) { return e.button == button; }), list.end());
  if (d->end.button == button) d->end = Entry{};
}

void SetEdge(BarData *d, QSInt16 edge) {
  if (edge < QVToolBarEdgeTop || edge > QVToolBarEdgeBottom) return;
  d->edge = edge;
  gDefaultEdge = edge;
  if (d == gCreating) return;
  // The edge decides where the bar sits in its parent, so the parent is laid out again before the
  // bar is repainted.
  if (QVView parent = QVViewGetParent(d->view)) QVViewUpdateLayout(parent);
  QVViewInvalidate(d->view);
}

void SetDoc(BarData *d, QVDoc doc) {
  // The old document's link is cleared only while it still points here, so that another view which
  // has since taken the document over keeps it.
  if (d->doc && QVDocGetExternalView(d->doc) == d->view) QVDocSetExternalView(d->doc, nullptr);
  d->doc = doc;
  if (doc) QVDocSetExternalView(doc, d->view);
  UpdateStates(d, false);
}

void *QSCALL Create(QVView view, void *clientData) {
  auto *d = new BarData;
  d->view = view;
  d->edge = gDefaultEdge;
  if (auto *args = static_cast<const QVToolBarViewArgs *>(clientData)) {
    d->bar = args->bar;
    d->doc = args->doc;
    d->kind = (QSInt16)args->kind;
  }
  gCreating = d;
  auto done = QSScopeExit([] { gCreating = nullptr; });
  // If attaching raises, the view never receives this pointer, so the data is freed here.
  auto undo = QSOnRaise([&] { delete d; });
  if (d->bar) QVToolBarAttachView(d->bar, view);
  return d;
}

void QSCALL Destroy(QVView view) {
  BarData *d = DataOf(view);
  if (!d) return;
  if (d->bar) QVToolBarDetachView(d->bar, view);
  if (d->doc && QVDocGetExternalView(d->doc) == view) QVDocSetExternalView(d->doc, nullptr);
  delete d;
}

// The cases that break change the entries or the edge and share the Relayout at the end; those
// that return need no new layout.
void QSCALL SetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  BarData *d = DataOf(view);
  if (!d) return;
  switch (attribute) {
    case QVToolBarAttrAddButton: AddButton(d, reinterpret_cast<const QVToolBarViewButton *>(value)); break;
    case QVToolBarAttrDropButton: RemoveButton(d, reinterpret_cast<QVToolButton>(value)); break;
    case QVToolBarAttrHideButton:
    case QVToolBarAttrShowButton:
      // The value is an index into the entries. An index out of range is ignored, and the end
      // button cannot be hidden this way.
      if (value >= 0 && value < (QVAttrValue)d->entries.size())
        d->entries[(size_t)value].visible = attribute == QVToolBarAttrShowButton;
      break;
    case QVToolBarAttrEdge: SetEdge(d, (QSInt16)value); break;
    case QVToolBarAttrDraggable: d->draggable = value != 0; return;
    case QVToolBarAttrStates: UpdateStates(d, false); return;
    case QVViewAttrDoc: SetDoc(d, reinterpret_cast<QVDoc>(value)); return;
    default: return;
  }
  Relayout(d);
}

QVAttrValue QSCALL GetAttribute(QVView view, QSInt32 attribute) {
  BarData *d = DataOf(view);
  if (!d) return 0;
  if (attribute == QVToolBarAttrEdge) return d->edge;
  if (attribute == QVToolBarAttrSmall) return d->kind;
  return 0;
}

QSBool QSCALL Draw(QVView view, const QVLongRect *, QSInt32) {
  BarData *d = DataOf(view);
  if (!d) return 1;
  QVLongRect bounds;
  QVViewGetLocalBounds(view, &bounds);
  if (QVPort port = QVViewAcquirePort(view)) {
    auto release = QSScopeExit([&] { QVViewReleasePort(view, port); });
    QVPortSetDrawMode(port, 0);
    if (const QVColor *fill = QVSysGetColor(1)) QVPortSetColor(port, fill);
    QVPortFillRect(port, &bounds);
    if (const QVColor *line = QVSysGetColor(5)) QVPortSetColor(port, line);
    // Right and bottom lie just outside the rectangle, so the last pixel is one less. The line
    // goes on the side facing the parent's content: the bottom for a bar at the top, the right for
    // one at the left.
    QSInt32 r = bounds.right - 1, b = bounds.bottom - 1;
    switch (d->edge) {
      case QVToolBarEdgeTop: QVPortDrawLine(port, bounds.left, b, r, b); break;
      case QVToolBarEdgeRight: QVPortDrawLine(port, bounds.left, bounds.top, bounds.left, b); break;
      case QVToolBarEdgeLeft: QVPortDrawLine(port, r, bounds.top, r, b); break;
      default: QVPortDrawLine(port, bounds.left, bounds.top, r, bounds.top); break;
    }
  }
  // The background has just wiped the faces, so they must be painted even where no state changed.
  UpdateStates(d, true);
  return 1;
}

// The docking strip of an edge in the parent.
QVLongRect Strip(const QVLongRect &p, QSInt16 edge) {
  QVLongRect s = p;
  switch (edge) {
    case QVToolBarEdgeTop: s.bottom = p.top + QVToolBarViewThickness; break;
    case QVToolBarEdgeRight: s.left = p.right - QVToolBarViewThickness; break;
    case QVToolBarEdgeLeft: s.right = p.left + QVToolBarViewThickness; break;
    default: s.top = p.bottom - QVToolBarViewThickness; break;
  }
  return s;
}

// Draw mode 1 is used so that drawing the same strip again removes it: DragToEdge pairs its calls
// that way. The second frame, one pixel further in, makes the outline two pixels thick.
void Outline(QVView parent, const QVLongRect &bounds, QSInt16 edge) {
  QVPort port = QVViewAcquirePort(parent);
  if (!port) return;
  auto release = QSScopeExit([&] { QVViewReleasePort(parent, port); });
  static const QVColor kOutline = {1, {0, 0, 0, 0}};
  QVPortSetDrawMode(port, 1);
  QVPortSetColor(port, &kOutline);
  QVLongRect s = Strip(bounds, edge);
  QVPortFrameRect(port, &s);
  QVLongRect inner{s.left + 1, s.top + 1, s.right - 1, s.bottom - 1};
  QVPortFrameRect(port, &inner);
  QVPortSetDrawMode(port, 0);
}

void DragToEdge(BarData *d, QSInt32 x, QSInt32 y) {
  QVView parent = QVViewGetParent(d->view);
  if (!parent) return;
  QVLongRect frame, bounds, own;
  QVViewGetFrameRect(d->view, &frame);
  QVViewGetLocalBounds(parent, &bounds);
  QVViewGetLocalBounds(d->view, &own);
  QSInt32 thickness = Horizontal(d->edge) ? own.bottom - own.top : own.right - own.left;
  // The press comes in the bar's coordinates and the edges are judged in the parent's: a bar whose
  // frame starts at 300, pressed at 10, gives 310.
  QSInt32 px = frame.left + x, py = frame.top + y;
  QSInt16 edge = QVToolBarViewNearestEdge(&bounds, thickness, px, py, d->edge);
  Outline(parent, bounds, edge);
  while (QVSysMouseIsStillDown()) {
    QVViewGetMouseWithAutoScroll(parent, &px, &py);
    QSInt16 now = QVToolBarViewNearestEdge(&bounds, thickness, px, py, d->edge);
    if (now == edge) continue;
    Outline(parent, bounds, edge);
    edge = now;
    Outline(parent, bounds, edge);
  }
  // Removes the last outline before the edge changes, while the parent still looks as it did when
  // the outline was drawn.
  Outline(parent, bounds, edge);
  // Set as an attribute, so that both SetEdge and Relayout run.
  if (edge != d->edge) QVViewSetAttribute(d->view, QVToolBarAttrEdge, edge);
}

void Press(BarData *d, Entry &e) {
  // The document stays modal through the enabled test, the tracking and the command, and is popped
  // before the button states are refreshed.
  if (d->doc) QVAppPushModalDoc(d->doc);
  {
    auto pop = QSScopeExit([&] {
      if (d->doc) (void)QVAppPopModalDoc();
    });
    if (QVToolButtonIsEnabled(e.button)) {
      QSInt16 state = 0;
      if (QVButtonTrackFace(d->view, &e.rect, &state, QVToolButtonGetIcon(e.button), nullptr, nullptr, 0, 0))
        QVToolButtonExecute(e.button);
    }
  }
  QVToolBarUpdateButtonStates();
}

QSBool QSCALL MouseDown(QVView view, QSInt32 x, QSInt32 y, QSInt16, QSUns16) {
  BarData *d = DataOf(view);
  if (!d) return 0;
  if (d->end.button && Contains(d->end.rect, x, y)) {
    Press(d, d->end);
    return 1;
  }
  for (size_t i = 0; i < d->entries.size(); ++i) {
    Entry &e = d->entries[i];
    if (!Contains(e.rect, x, y)) continue;
    // With Alt held, or on a separator, the click is used up without a press. It starts no drag
    // either: that needs a spot outside the entries.
    if (!QVSysIsAltKeyDown() && !QVToolButtonIsSeparator(e.button)) {
      // Copied: the press may change the entries.
      Entry copy = e;
      Press(d, copy);
    }
    return 1;
  }
  if (d->draggable) DragToEdge(d, x, y);
  return 1;
}

void QSCALL DidResize(QVView view, QSInt32, QSInt32) {
  if (BarData *d = DataOf(view)) Layout(d);
}

const QVViewClass gClass = [] {
  QVViewClass c{};
  c.name = "QVToolBarView";
  c.Create = Create;
  c.Destroy = Destroy;
  c.SetAttribute = SetAttribute;
  c.GetAttribute = GetAttribute;
  c.Draw = Draw;
  c.MouseDown = MouseDown;
  c.DidResize = DidResize;
  return c;
}();

}  // namespace

void QVToolBarViewRegisterClass(void) { QVViewRegisterClass(&gClass); }

// Picks the side with the smallest distance. In a parent of 400 by 300, the point (200, 40) is 200
// from the left and right, 40 from the top and 260 from the bottom, so the answer is the top edge.
QSInt16 QVToolBarViewNearestEdge(const QVLongRect *p, QSInt32 t, QSInt32 x, QSInt32 y, QSInt16 current) {
  if (!p) return current;
  bool nearLeft = x < p->left + t, nearRight = x >= p->right - t;
  bool nearTop = y < p->top + t, nearBottom = y >= p->bottom - t;
  // In a corner two bars' strips overlap and neither edge is clearly meant, so the current one
  // stays. With a thickness of 30, that covers the point (10, 10).
  if ((nearLeft || nearRight) && (nearTop || nearBottom)) return current;
  QSInt32 dl = x - p->left, dt = y - p->top, dr = p->right - x, db = p->bottom - y;
  // On a tie the top wins over the left, while the right and bottom win over the top and left, and
  // the bottom over the right.
  if (dt <= dl && dt < dr) return dt < db ? QVToolBarEdgeTop : QVToolBarEdgeBottom;
  if (dl < dt && dl < dr) return dl < db ? QVToolBarEdgeLeft : QVToolBarEdgeBottom;
  return dr < db ? QVToolBarEdgeRight : QVToolBarEdgeBottom;
}

// Goes by the last layout, so hidden entries are not found; a separator's button is returned like
// any other.
QVToolButton QVToolBarViewButtonAt(QVView view, QSInt32 x, QSInt32 y) {
  BarData *d = view ? DataOf(view) : nullptr;
  if (!d) return nullptr;
  for (const Entry &e : d->entries)
    if (Contains(e.rect, x, y)) return e.button;
  if (d->end.button && Contains(d->end.rect, x, y)) return d->end.button;
  return nullptr;
}

QSInt32 QVToolBarViewGetNumEntries(QVView view) {
  BarData *d = view ? DataOf(view) : nullptr;
  return d ? (QSInt32)d->entries.size() : 0;
}

namespace {
// Index -1 stands for the end button, as in AddButton. The pointer may reach into the vector, so
// it holds only until entries are added or removed; the callers copy from it at once.
const Entry *EntryAt(QVView view, QSInt32 index) {
  BarData *d = view ? DataOf(view) : nullptr;
  if (!d) return nullptr;
  if (index == -1) return d->end.button ? &d->end : nullptr;
  if (index < 0 || index >= (QSInt32)d->entries.size()) return nullptr;
  return &d->entries[(size_t)index];
}
}  // namespace

QSBool QVToolBarViewGetEntry(QVView view, QSInt32 index, QVLongRect *rect, QVToolButton *button) {
  const Entry *e = EntryAt(view, index);
  if (!e) return 0;
  if (rect) *rect = e->rect;
  if (button) *button = e->button;
  return 1;
}

// Gives the cached states, as of the last update, without asking the button. On a bad index the
// outputs are left as they were.
QSBool QVToolBarViewGetEntryStates(QVView view, QSInt32 index, QSBool *marked, QSBool *enabled) {
  const Entry *e = EntryAt(view, index);
  if (!e) return 0;
  if (marked) *marked = e->marked;
  if (enabled) *enabled = e->enabled;
  return 1;
}

void QVToolBarViewUpdateStates(QVView view, QSBool force) {
  if (BarData *d = view ? DataOf(view) : nullptr) UpdateStates(d, force != 0);
}

QSInt16 QVToolBarViewGetDefaultEdge(void) { return gDefaultEdge; }
void QVToolBarViewSetDefaultEdge(QSInt16 edge) { gDefaultEdge = edge; }
