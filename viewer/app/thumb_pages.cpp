// Thumbnail page selection and the page operations a thumbnail drop runs.
#include <algorithm>
#include <forward_list>
#include <vector>

#include "pd_insert.h"
#include "pd_page.h"
#include "qs_error.h"
#include "qv_thumb_pages.h"
#include "qv_try.h"

// Keeps a set of selected thumbnail pages and carries out what a drop or delete does with them:
// moving or copying within one document, inserting into another, or deleting. A drop point becomes
// an index meaning "behind this page", with -1 for the front of the document. The page operations
// drain the selection as they work, taking runs of neighbouring pages from the highest down, and
// leave it empty once they have started, even when they fail. A caller that needs the page numbers
// afterwards must read them first. Errors are caught, undone where the operation can undo them,
// and raised again.
struct QVThumbSelection {
  std::forward_list<QSInt32> pages;
  QSInt32 count = 0;
};

QVThumbSelection *QVThumbSelNew(void) { return new QVThumbSelection; }
void QVThumbSelFree(QVThumbSelection *sel) { delete sel; }
void QVThumbSelClear(QVThumbSelection *sel) {
  if (!sel) return;
  sel->pages.clear();
  sel->count = 0;
}
QSBool QVThumbSelContains(const QVThumbSelection *sel, QSInt32 page) {
  return sel && std::find(sel->pages.begin(), sel->pages.end(), page) != sel->pages.end();
}
QSBool QVThumbSelAdd(QVThumbSelection *sel, QSInt32 page) {
  if (!sel || QVThumbSelContains(sel, page)) return 0;
  // Adding at the front means QVThumbSelGet hands out the newest page first, so callers must not
  // expect page order from it.
  sel->pages.push_front(page);
  ++sel->count;
  return 1;
}
QSBool QVThumbSelRemove(QVThumbSelection *sel, QSInt32 page) {
  if (!QVThumbSelContains(sel, page)) return 0;
  sel->pages.remove(page);
  --sel->count;
  return 1;
}
QSInt32 QVThumbSelCount(const QVThumbSelection *sel) { return sel ? sel->count : 0; }
QSInt32 QVThumbSelSmallest(const QVThumbSelection *sel) {
  if (!sel || sel->pages.empty()) return -1;
  return *std::min_element(sel->pages.begin(), sel->pages.end());
}
QSInt32 QVThumbSelLargest(const QVThumbSelection *sel) {
  if (!sel || sel->pages.empty()) return -1;
  return *std::max_element(sel->pages.begin(), sel->pages.end());
}
QSInt32 QVThumbSelGet(const QVThumbSelection *sel, QSInt32 index) {
  if (!sel || index < 0) return -1;
  for (QSInt32 page : sel->pages)
    if (index-- == 0) return page;
  return -1;
}
// Takes the largest page and then each direct neighbour below it out of the selection. From {2, 5,
// 6, 7} it returns 3 with first 5 and last 7, leaving {2}; 0 means nothing was left.
QSInt32 QVThumbSelTakeHighestRun(QVThumbSelection *sel, QSInt32 *first, QSInt32 *last) {
  QSInt32 hi = QVThumbSelLargest(sel);
  if (hi < 0) return 0;
  QSInt32 lo = hi;
  QVThumbSelRemove(sel, hi);
  while (lo > 0 && QVThumbSelRemove(sel, lo - 1)) --lo;
  if (first) *first = lo;
  if (last) *last = hi;
  return hi - lo + 1;
}
QSInt32 QVThumbSelTakeLowestRun(QVThumbSelection *sel, QSInt32 *first, QSInt32 *last) {
  QSInt32 lo = QVThumbSelSmallest(sel);
  if (lo < 0) return 0;
  QSInt32 hi = lo;
  QVThumbSelRemove(sel, lo);
  while (hi < INT32_MAX && QVThumbSelRemove(sel, hi + 1)) ++hi;
  if (first) *first = lo;
  if (last) *last = hi;
  return hi - lo + 1;
}

QSInt32 QVThumbDropTarget(const QVThumbGrid *grid, QSInt32 x, QSInt32 y, QSInt16 *kind) {
  QSInt16 k = QVThumbDropAfter;
  QSInt32 index = -1;
  if (grid && grid->pageAtPoint) {
    const QSInt32 cellH = grid->thumbHeight + 25, cellW = grid->thumbWidth + 10;
    QVTryOptional([&] {
      const QSInt32 q = grid->pageAtPoint(grid->data, x, y);
      // The page found here stays as the answer if one of the later probes raises.
      index = q;
      if (grid->hitsPage && grid->hitsPage(grid->data, q, x, y)) {
        k = QVThumbDropReplace;
      } else if (grid->columns <= 1) {
        k = QVThumbDropBelow;
        // Looking half a cell higher makes the upper half of a cell mean "behind the page above".
        // In the upper half of the first cell there is no such page, so the index is -1, the
        // front.
        index = y < cellH / 2 ? -1 : grid->pageAtPoint(grid->data, x, y - cellH / 2);
      } else if (x - 3 < cellH / 2) {
        // Half the cell's height, not its width, decides.
        k = QVThumbDropBefore;
        index = q - 1;
      } else {
        // Looking half a cell to the left turns the left half of a cell into "behind the previous
        // page" and keeps the right half on the page itself.
        index = grid->pageAtPoint(grid->data, x - cellW / 2, y);
      }
    });
  }
  if (kind) *kind = k;
  return index;
}

QSBool QVThumbDropIsNoOp(const QVThumbSelection *sel, QSInt32 index, QSBool samePane, QSBool move) {
  if (!samePane || !move || QVThumbSelCount(sel) == 0) return 0;
  const QSInt32 lo = QVThumbSelSmallest(sel), hi = QVThumbSelLargest(sel);
  // The pages are unique, so the span equals the count only when there are no gaps. Pages 3 to 5
  // then stay where they are for any index from 2 to 5.
  const bool contiguous = hi - lo + 1 == QVThumbSelCount(sel);
  return contiguous && lo - 1 <= index && index <= hi;
}

QSBool QVThumbCanDelete(const QVThumbSelection *sel, QSInt32 pageCount) {
  if (!sel || sel->count == 0) return pageCount > 0;
  return sel->count < pageCount;
}

namespace {

// The document's page order as original page numbers, kept in step with
// PDDocMovePage so that a failed series of moves can be undone.
struct Order {
  std::vector<QSInt32> ids;
  explicit Order(QSInt32 n) : ids(n) {
    for (QSInt32 k = 0; k < n; ++k) ids[k] = k;
  }
  // Page `page` goes behind the page that stood at `after` before the move.
  void Move(QSInt32 after, QSInt32 page) {
    const QSInt32 id = ids[page];
    // The anchor is remembered by its original number, since taking the page out shifts the
    // positions behind it. In 0 1 2 3, moving page 2 behind page 0 gives 0 2 1 3.
    const QSInt32 behind = after >= 0 ? ids[after] : -1;
    ids.erase(ids.begin() + page);
    auto at = behind < 0 ? ids.begin() : std::find(ids.begin(), ids.end(), behind) + 1;
    ids.insert(at, id);
  }
  QSInt32 Where(QSInt32 id) const { return (QSInt32)(std::find(ids.begin(), ids.end(), id) - ids.begin()); }
};

// Puts original page k at position k, from the front on. Positions below k are already right, so
// the page is found at k or later: 2 0 1 becomes 0 2 1 and then 0 1 2.
void Restore(PDDoc doc, Order &order) {
  for (QSInt32 k = 0; k < (QSInt32)order.ids.size(); ++k) {
    const QSInt32 at = order.Where(k);
    if (at == k) continue;
    PDDocMovePage(doc, k - 1, at);
    order.Move(k - 1, at);
  }
}

void DeleteInserted(PDDoc doc, QSInt32 after, QSInt32 inserted) {
  // The inserted pages stand directly behind `after`: with after 4 and 3 pages inserted, pages 5
  // to 7 go.
  if (inserted > 0) QSTryIgnore([&] { PDDocDeletePages(doc, after + 1, after + inserted, nullptr, nullptr); });
}

}  // namespace

void QVThumbMovePages(PDDoc doc, QVThumbSelection *sel, QSInt32 after, QSBool move) {
  if (!doc || !sel) return;
  QSInt32 i = after;
  if (!move) {
    QSInt32 inserted = 0, first = 0, last = 0;
    QSErrorCode code = QSTry([&] {
      // Every run goes in directly behind the same page i, so a lower run lands in front of the
      // higher ones placed before it and the copies come out in ascending order.
      while (QVThumbSelTakeHighestRun(sel, &first, &last) > 0) {
        if (i < first) {
          first += inserted;
          last += inserted;
        }
        PDDocInsertPages(doc, i, doc, first, last - first + 1, 0, nullptr, nullptr);
        inserted += last - first + 1;
      }
    });
    QVThumbSelClear(sel);
    if (code) {
      DeleteInserted(doc, i, inserted);
      QSRaiseNoReturn(code);
    }
    return;
  }
  Order order(PDDocGetNumPages(doc));
  QSInt32 moved = 0;
  QSErrorCode code = QSTry([&] {
    for (QSInt32 q; (q = QVThumbSelLargest(sel)) >= 0;) {
      QVThumbSelRemove(sel, q);
      // Pages moved earlier now stand between i and q and have pushed q back. Moving 6 and 7
      // behind 4 puts 7 at position 5, so page 6 is found at 7.
      if (i < q) q += moved;
      if (q < 0 || q >= (QSInt32)order.ids.size()) QSRaiseNoReturn(QSErrBadParm);
      PDDocMovePage(doc, i, q);
      // Recorded only after the document's move has succeeded, so that Restore starts from the
      // order the document really has.
      order.Move(i, q);
      ++moved;
      // A page taken from in front of the drop point pulls the anchor page one place forward, and
      // the next lower page must go behind that anchor's new position.
      if (q <= i) --i;
    }
  });
  QVThumbSelClear(sel);
  if (code) {
    QSTryIgnore([&] { Restore(doc, order); });
    QSRaiseNoReturn(code);
  }
}

void QVThumbDropPages(PDDoc source, QVThumbSelection *sel, PDDoc target, QSInt32 after, QSBool move) {
  if (!source || !target || !sel) return;
  struct Run {
    QSInt32 first, last;
  };
  std::vector<Run> runs;
  QSInt32 inserted = 0;
  QSErrorCode code = QSTry([&] {
    QSInt32 first = 0, last = 0;
    while (QVThumbSelTakeHighestRun(sel, &first, &last) > 0) {
      runs.push_back({first, last});
      PDDocInsertPages(target, after, source, first, last - first + 1, 0, nullptr, nullptr);
      inserted += last - first + 1;
    }
  });
  QVThumbSelClear(sel);
  if (code) {
    DeleteInserted(target, after, inserted);
    QSRaiseNoReturn(code);
  }
  // The source is untouched up to here, so a failed insertion costs it nothing. A run that makes
  // up the whole source stays in it even on a move, because a document keeps at least one page.
  if (!move) return;
  // Highest runs first, so the lower ones keep their numbers; only once
  // every page has arrived.
  for (const Run &run : runs)
    if (run.last - run.first + 1 < PDDocGetNumPages(source))
      PDDocDeletePages(source, run.first, run.last, nullptr, nullptr);
}

QSBool QVThumbDeletePages(PDDoc doc, QVThumbSelection *sel) {
  // Refusing leaves the selection as it was. Past this test it is always emptied, and runs deleted
  // before a failure stay deleted.
  if (!doc || !sel || sel->count == 0 || sel->count >= PDDocGetNumPages(doc)) return 0;
  QSErrorCode code = QSTry([&] {
    QSInt32 first = 0, last = 0;
    while (QVThumbSelTakeHighestRun(sel, &first, &last) > 0) PDDocDeletePages(doc, first, last, nullptr, nullptr);
  });
  QVThumbSelClear(sel);
  QSRaiseIfError(code);
  return 1;
}
