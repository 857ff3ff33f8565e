// The page records as page content sees them, and the marks box united
// with the page's annotations.
#include "pd_page_records.h"

#include <algorithm>

#include "model_priv.h"
#include "page_priv.h"
#include "pd_annot.h"
#include "qs_containers.h"
#include "qs_fixed.h"
#include "qs_mem.h"

namespace {

// The fixed rectangle is filled in the order left, top, right, bottom, while PDPageIntRect holds
// bottom second and top last, so the sides are matched by name.
QSFixedRect ToFixed(const PDPageIntRect &r) {
  return QSFixedRect{QSIntToFixed(r.left), QSIntToFixed(r.top), QSIntToFixed(r.right), QSIntToFixed(r.bottom)};
}

// Clamps instead of letting the cast wrap: Ceil of a value just above 32767.0 is 32768, which
// would become -32768 in 16 bits.
QSInt16 Side(QSInt32 v) { return (QSInt16)std::clamp(v, -32768, 32767); }

// The shift rounds towards minus infinity, so -0.5 gives -1, not 0.
QSInt32 Floor(QSFixed f) { return (QSInt32)(f >> 16); }
QSInt32 Ceil(QSFixed f) { return (QSInt32)(((int64_t)f + 0xFFFF) >> 16); }

}  // namespace

extern "C" PDPageContentState *PDPageGetContentState(PDPage page) { return &page->contentState; }

extern "C" PDDoc PDPageRecordGetDoc(PDPage page) { return page->doc; }
extern "C" QSUns32 PDPageRecordGetFlags(PDPage page) { return page->flags; }
extern "C" QSInt32 PDPageRecordGetUseCount(PDPage page) { return page->useCount; }

extern "C" void PDPageSetFlags(PDPage page, QSUns32 flags) { page->flags = flags; }

// Rounds outwards so that the whole-unit box still covers the given one: left 10.5 becomes 10,
// right 20.25 becomes 21. A null box only marks the stored one invalid.
extern "C" void PDPageSetMarksBox(PDPage page, const QSFixedRect *box) {
  if (!box) {
    page->marksValid = 0;
    return;
  }
  page->marks =
      PDPageIntRect{Side(Floor(box->left)), Side(Floor(box->bottom)), Side(Ceil(box->right)), Side(Ceil(box->top))};
  page->marksValid = 1;
}

// Returns 0 and leaves `box` untouched while no valid marks box is stored.
extern "C" QSBool PDPageGetMarksBox(PDPage page, QSFixedRect *box) {
  if (!page->marksValid) return 0;
  *box = ToFixed(page->marks);
  return 1;
}

// The sum is clamped before it is narrowed to 16 bits: a count of 1 with delta -3 ends at 0, not
// 65534.
extern "C" void PDPageAdjustUseCount(PDPage page, QSInt32 delta) {
  page->useCount = (QSUns16)std::clamp<QSInt32>(page->useCount + delta, 0, 0xFFFF);
}

extern "C" void PDPageEmptyRecord(PDPage page) {
  page->number = -1;
  page->dict = LymObjGetNull();
}

extern "C" QSInt32 PDDocGetNumPageRecords(PDDoc doc) {
  return doc && doc->pages ? (QSInt32)QSArrayCount(doc->pages) : 0;
}

// A null document counts 0 records, so the range check also covers it.
extern "C" PDPage PDDocGetPageRecord(PDDoc doc, QSInt32 index) {
  if (index < 0 || index >= PDDocGetNumPageRecords(doc)) return nullptr;
  return QSArrayElem(doc->pages, PDPage, index);
}

extern "C" void PDDocMemoPageFlags(PDDoc doc, QSInt32 pageNum, QSUns32 flags) {
  QSArray memo = doc->pageFlagMemo;
  if (!memo) return;
  for (QSInt32 i = 0; i < (QSInt32)QSArrayCount(memo); ++i) {
    auto &e = QSArrayElem(memo, PDPageFlagMemoEntry, i);
    if (e.page == pageNum) {
      // Flags accumulate: 1 and later 4 leave 5. This adds no entry, so it is also done during a
      // purge.
      e.flags |= flags;
      return;
    }
  }
  // Contents released by a purge keep no memo: the allocation that purged
  // may be growing this very array.
  if (QSMemIsPurging()) return;
  PDPageFlagMemoEntry e{pageNum, flags};
  QSArrayAppend(memo, &e);
}

extern "C" QSUns32 *PDDocGetContentErrorMarks(PDDoc doc) { return &doc->contentErrorMarks; }

extern "C" void *PDDocGetFontTable(PDDoc doc) { return doc ? doc->fontTable : nullptr; }
extern "C" void *PDDocGetWordFinderRecord(PDDoc doc) { return doc ? doc->wordFinder : nullptr; }
extern "C" LymDoc PDDocRecordGetLymDoc(PDDoc doc) { return doc ? doc->lymDoc : nullptr; }

extern "C" void PDPageGetBBoxWithAnnots(PDPage page, QSFixedRect *box, QSBool all) {
  PDPageGetBBox(page, box);
  QSInt32 count = 0;
  QSTryIgnoreButNoMemory([&] { count = PDPageGetNumAnnots(page); });
  for (QSInt32 i = 0; i < count; ++i) {
    // Each annotation has its own guard, and the box changes only after its rectangle is read, so
    // one that fails adds nothing and the rest still count.
    QSTryIgnoreButNoMemory([&] {
      PDAnnot annot = PDPageGetAnnot(page, i);
      if (!all && (PDAnnotGetFlags(annot) & PDAnnotFlagHidden)) return;
      QSFixedRect r;
      if (!PDAnnotGetRect(annot, &r)) return;
      // Both sides are compared at each edge, because a rectangle may have its corners swapped.
      box->left = std::min({box->left, r.left, r.right});
      box->bottom = std::min({box->bottom, r.bottom, r.top});
      box->right = std::max({box->right, r.left, r.right});
      box->top = std::max({box->top, r.bottom, r.top});
    });
  }
  const QSFixedRect crop = ToFixed(page->crop);
  QSFixedRectIntersect(box, box, &crop);
  // An inverted result collapses to zero width at its left edge: left 100 and right 50 become 100
  // and 100.
  if (box->right < box->left) box->right = box->left;
  if (box->top < box->bottom) box->top = box->bottom;
}
