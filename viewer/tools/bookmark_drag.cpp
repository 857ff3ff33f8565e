// Dragging the selected bookmarks in the pane to a new place: the insertion
// marker follows the pointer (row and nesting level), the release moves the
// marked bookmarks with their subtrees. A move that fails part-way puts the
// outline's links back as they were before it started.
#include <array>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "bookmark_pane_priv.h"
#include "qs_atom.h"
#include "qv_port.h"
#include "qv_sys.h"
#include "qv_try.h"
#include "qv_view.h"

using namespace qvbm;

namespace {

// Runs a modal loop that tracks the pointer, keeps a Drag record of the current drop place and, on
// release, relinks the selected bookmarks there. The loop turns the pointer into a row and a
// nesting level and shows an inverting marker for them; Release takes the marker away and calls
// Move only if the place is armed. OutlineSnapshot is taken just before Move, so that a raise can
// be undone. The marker has to be hidden before the row or level changes, as it is erased by
// drawing it again in the same spot.
struct Drag {
  QVBookmarkPane pane;
  QSInt32 rows = 0;
  // The bookmarks go in below dropRow, with -1 meaning above the first row. The level lies between
  // 0 and maxLevel, which is one more than the depth of the target.
  QSInt32 dropRow = 0, level = 0, maxLevel = 0;
  bool armed = false;
  PDBookmark target{};
};

// Inverting twice restores the pixels, so this both draws and erases. With a row height of 20, row
// 2 and level 1, the bar spans x 40 to 56 and y 58 to 62.
void InvertMarker(Drag &d) {
  QVBookmarkPane pane = d.pane;
  const QSInt32 h = pane->rowHeight;
  const QVLongRect r{(d.level + 1) * h, (d.dropRow + 1) * h - 2, (d.level + 1) * h + 16, (d.dropRow + 1) * h + 2};
  if (QVPort port = QVViewAcquirePort(pane->view)) {
    QVPortSetDrawMode(port, kDrawInvert);
    QVPortFillRect(port, &r);
    QVPortSetDrawMode(port, kDrawCopy);
    QVViewReleasePort(pane->view, port);
  }
  pane->markerShown = (QSInt16)!pane->markerShown;
}

void HideMarker(Drag &d) {
  if (d.pane->markerShown) InvertMarker(d);
}

void ShowMarker(Drag &d) {
  InvertMarker(d);
  d.armed = true;
}

QSInt32 Clamp(QSInt32 v, QSInt32 lo, QSInt32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// The row is the title-edit row or lies in the selection.
bool Blocked(QVBookmarkPane pane, QSInt32 row) {
  if (row < 0) return false;
  if (row == pane->editRow) return true;
  bool covered = false;
  // A lookup that raises leaves the row counted as free.
  QVTryOptional([&] { covered = Covered(QVBookmarkPaneGetRowBookmark(pane, row)); });
  return covered;
}

// The structural entries of every item of the outline, to put back after a
// failed move.
class OutlineSnapshot {
 public:
  // Walks with its own stack instead of recursion, so a long or deep outline does not use up the
  // call stack; the set of seen objects ends the walk on looping links.
  explicit OutlineSnapshot(PDBookmark root) {
    std::vector<LymObj> stack{root};
    std::unordered_set<uint64_t> seen;
    while (!stack.empty()) {
      LymObj item = stack.back();
      stack.pop_back();
      if (LymObjGetType(item) != LymTypeDict) continue;
      if (!seen.insert(((uint64_t)item.head << 32) | item.id).second) continue;
      Entry e{item, {}};
      for (size_t k = 0; k < kKeys.size(); k++) {
        // Presence is kept apart from the value so that Restore can remove a key which the move
        // added.
        e.present[k] = LymDictHasKey(item, kKeys[k]) != 0;
        e.values[k] = e.present[k] ? LymDictGetValue(item, kKeys[k]) : LymObjGetNull();
      }
      entries_.push_back(e);
      stack.push_back(LymDictGetValue(item, QSAtom_Next));
      stack.push_back(LymDictGetValue(item, QSAtom_First));
    }
  }
  void Restore() const {
    for (const Entry &e : entries_)
      for (size_t k = 0; k < kKeys.size(); k++)
        QSTryIgnore([&] {
          if (e.present[k])
            LymDictPutValue(e.item, kKeys[k], e.values[k]);
          else if (LymDictHasKey(e.item, kKeys[k]))
            LymDictRemoveKey(e.item, kKeys[k]);
        });
  }

 private:
  static constexpr std::array<QSAtom, 6> kKeys = {QSAtom_Parent, QSAtom_First, QSAtom_Last,
                                                  QSAtom_Next,   QSAtom_Prev,  QSAtom_Count};
  struct Entry {
    LymObj item;
    LymObj values[6];
    bool present[6] = {};
  };
  std::vector<Entry> entries_;
};

// Takes the marked bookmarks out (in display order) and puts them in at the
// drop place.
void Move(Drag &d, QSInt32 *newAnchorRow, PDBookmark *newAnchor) {
  QVBookmarkPane pane = d.pane;
  const QSInt32 first = QVBookmarkPaneFirstSelectedRow(pane, 3);
  const QSInt32 a = pane->anchorRow;
  // The anchor survives only at or above the drop row. Above the selection it keeps its row; on
  // the first selected row it passes to the row before, so anchor 5 becomes 4. Otherwise the
  // caller's -1 stands.
  if (a != -1 && a <= d.dropRow) {
    if (a < first) {
      *newAnchorRow = a;
      *newAnchor = pane->anchorBookmark;
    } else if (a == first && first > 0) {
      *newAnchorRow = a - 1;
      *newAnchor = PDBookmarkGetPrevVisible(pane->anchorBookmark);
    }
  }
  PDBookmark b1 = QVBookmarkPaneGetRowBookmark(pane, first);
  std::vector<PDBookmark> chain{b1};
  // Found before the unlink, while the bookmark still has its place. Going count + 1 rows on skips
  // its subtree, which travels with it.
  PDBookmark b = PDBookmarkWalkVisible(b1, PDBookmarkGetCount(b1) + 1);
  PDBookmarkUnlink(b1);
  for (QSInt32 steps = d.rows; Valid(b) && steps > 0; steps--) {
    if (Marked(b)) {
      PDBookmark after = PDBookmarkWalkVisible(b, PDBookmarkGetCount(b) + 1);
      PDBookmarkUnlink(b);
      // The detached bookmarks are strung together as siblings in display order; the row count
      // bounds the search.
      PDBookmarkAddNext(chain.back(), b);
      chain.push_back(b);
      b = after;
    } else {
      b = PDBookmarkGetNextVisible(b);
    }
  }
  PDBookmark target = d.dropRow == -1 ? pane->root : d.target;
  const QSInt32 depth = d.dropRow == -1 ? -1 : PDBookmarkGetDepth(target);
  PDBookmark follower = NullBookmark();
  // Finds the bookmark below the drop place that would otherwise end up ahead of the moved ones.
  if (d.dropRow != -1) {
    PDBookmark child = PDBookmarkGetFirstChild(target);
    if (depth > d.level)
      follower = Valid(child) ? child : PDBookmarkGetNext(target);
    else if (depth == d.level)
      follower = child;
  }
  // A level deeper than the target makes the moved bookmarks its first children, ahead of those it
  // already has.
  if (d.dropRow == -1 || depth < d.level) {
    PDBookmark firstChild = PDBookmarkGetFirstChild(target);
    PDBookmark previous = NullBookmark();
    for (PDBookmark m : chain) {
      PDBookmarkUnlink(m);
      if (Valid(previous))
        PDBookmarkAddNext(previous, m);
      else if (Valid(firstChild))
        PDBookmarkAddPrev(firstChild, m);
      else
        PDBookmarkAddChild(target, m);
      previous = m;
    }
    if (d.dropRow != -1) PDBookmarkSetOpen(target, 1);
    return;
  }
  // Climbs to the ancestor on the wanted level: from depth 3 to level 1 is two steps up.
  PDBookmark at = target;
  while (PDBookmarkGetDepth(at) > d.level) at = PDBookmarkGetParent(at);
  PDBookmark previous = at;
  for (PDBookmark m : chain) {
    PDBookmarkUnlink(m);
    PDBookmarkAddNext(previous, m);
    previous = m;
  }
  // Keeps the display order. If A holds B and C, and M is dropped below B at level 0, M follows A
  // and C becomes its child, so the rows read A, B, M, C.
  if (PDBookmarkIsOpen(at) && Valid(follower)) {
    std::vector<PDBookmark> moving;
    // Collected first, because unlinking a bookmark breaks the chain to its next sibling.
    for (PDBookmark f = follower; Valid(f) && (QSInt32)moving.size() <= d.rows; f = PDBookmarkGetNext(f))
      moving.push_back(f);
    for (PDBookmark f : moving) {
      PDBookmarkUnlink(f);
      PDBookmarkAddChild(previous, f);
    }
  }
}

void Release(Drag &d) {
  QVBookmarkPane pane = d.pane;
  HideMarker(d);
  if (!d.armed) return;
  QSInt32 anchorRow = -1;
  PDBookmark anchor = NullBookmark();
  bool moved = false;
  {
    Busy busy(pane);
    Reported(pane, [&] {
      OutlineSnapshot snapshot(pane->root);
      QSErrorCode code = QSTry([&] { Move(d, &anchorRow, &anchor); });
      if (code) {
        snapshot.Restore();
        // Raised again after the links are back, so that Reported still learns of the failure.
        QSRaise(code);
      }
      moved = true;
    });
  }
  pane->anchorRow = moved && Valid(anchor) ? anchorRow : -1;
  if (pane->anchorRow != -1) pane->anchorBookmark = anchor;
  QVBookmarkPaneLayout(pane);
  QVViewInvalidate(pane->view);
}

}  // namespace

void QVBookmarkPaneDragBookmarks(QVBookmarkPane pane, QSInt32 pressRow, PDBookmark, QSInt32, QSInt32 pressY) {
  QVBookmarkPaneUpdateMetrics(pane);
  Drag d{pane};
  if (!Reported(pane, [&] { d.rows = PDBookmarkGetCount(pane->root); })) return;
  const QSInt32 h = pane->rowHeight;
  d.dropRow = pressRow;
  pane->markerShown = 0;
  bool started = false;
  while (QVSysMouseIsStillDown()) {
    QSInt32 x = 0, y = 0;
    if (QVViewGetMouseWithAutoScroll(pane->view, &x, &y)) continue;
    // The switch comes 4 pixels into a row: with a height of 20, y 23 gives row 0 and y 24 gives
    // row 1.
    QSInt32 row = y < 4 ? -1 : (y - 4) / h;
    row = Clamp(row, -1, d.rows - 1);
    if (!started) {
      // Up to 2 pixels of vertical movement within the pressed row still counts as a click;
      // sideways movement alone does not start a drag.
      if (row == pressRow && (y - pressY > 2 ? y - pressY : pressY - y) <= 2) continue;
      started = true;
    }
    QSInt32 drop = row;
    while (drop > 0 && Blocked(pane, drop)) drop--;
    // The search upwards stops at row 0, which may itself be blocked; no marker is then shown and
    // a release moves nothing.
    const bool blocked = Blocked(pane, drop);
    const QSInt32 wanted = x / h - 1;
    if (drop == d.dropRow) {
      if (blocked || wanted == d.level) continue;
      const QSInt32 level = Clamp(wanted, 0, d.maxLevel);
      // Past either limit the clamped level stays the same, and skipping the redraw avoids
      // flicker.
      if (level == d.level) continue;
      HideMarker(d);
      d.level = level;
      ShowMarker(d);
      continue;
    }
    HideMarker(d);
    d.armed = false;
    d.dropRow = drop;
    if (drop == -1) {
      d.maxLevel = d.level = 0;
      ShowMarker(d);
    } else if (!blocked) {
      QVTryOptional([&] {
        d.target = QVBookmarkPaneGetRowBookmark(pane, drop);
        d.maxLevel = PDBookmarkGetDepth(d.target) + 1;
      });
      d.level = Clamp(wanted, 0, d.maxLevel);
      ShowMarker(d);
    }
  }
  Release(d);
}
