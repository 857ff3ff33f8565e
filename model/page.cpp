// Pages: the per-document cache of page records, boxes, rotation and
// inherited attributes, and the operations that change a page.
#include "page_priv.h"

#include "pd_page.h"

#include <cstring>
#include <vector>

#include "lin_hints_priv.h"
#include "model_priv.h"
#include "qs_atom.h"
#include "qs_containers.h"
#include "qs_filesys.h"
#include "qs_mem.h"
#include "qs_notify.h"
#include "lym_write.h"

namespace {

constexpr QSInt32 kMaxDepth = 256;
// The limit is soft: PDDocAcquirePage looks for a record to reuse once five exist, but adds a
// sixth when all five are in use.
constexpr QSInt32 kCacheSize = 5;
// ReadBoxes holds both sides of a page within these two bounds, while ApplyMargins tests just the
// lower one.
constexpr QSInt32 kMinSide = 72;
constexpr QSInt32 kMaxSide = 3240;

using MemoEntry = PDPageFlagMemoEntry;

bool IsDict(LymObj o) { return LymObjGetType(o) == LymTypeDict; }

QSInt32 Count(QSArray a) { return a ? (QSInt32)QSArrayCount(a) : 0; }
PDPage At(PDDoc doc, QSInt32 i) { return QSArrayElem(doc->pages, PDPage, i); }

QSInt32 Clamp(QSInt32 v, QSInt32 lo, QSInt32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Clamping before the cast keeps a large value from wrapping: 40000 becomes 32767 rather than a
// negative side.
QSInt16 Side(QSInt32 v) { return (QSInt16)Clamp(v, -32768, 32767); }

// The corners may arrive in any order, so the result is sorted after rounding. The size arithmetic
// and the byte comparisons of boxes in this file count on left <= right and bottom <= top.
PDPageIntRect RoundRect(const QSFixedRect &r) {
  QSInt32 l = PDFixedRound(r.left), b = PDFixedRound(r.bottom), rt = PDFixedRound(r.right), t = PDFixedRound(r.top);
  if (l > rt) std::swap(l, rt);
  if (b > t) std::swap(b, t);
  return {Side(l), Side(b), Side(rt), Side(t)};
}

QSFixedRect ToFixed(const PDPageIntRect &r) {
  QSFixedRect f;
  f.left = QSIntToFixed(r.left);
  f.bottom = QSIntToFixed(r.bottom);
  f.right = QSIntToFixed(r.right);
  f.top = QSIntToFixed(r.top);
  return f;
}

LymObj IntArray(LymDoc doc, const PDPageIntRect &r) {
  LymObj a = LymArrayNew(doc, 0, 4);
  QSInt32 v[4] = {r.left, r.bottom, r.right, r.top};
  for (QSInt32 i = 0; i < 4; ++i) LymArrayInsertElem(a, i, LymIntegerNew(doc, 0, v[i]));
  return a;
}

// A missing or non-integer value counts as 0. The result is the raw number and may be negative or
// above 360, so callers pass it through Reduce360.
QSInt32 InheritedRotate(LymObj dict) {
  LymObj r = PDGetInheritedAttr(dict, QSAtom_Rotate);
  if (LymObjGetType(r) == LymTypeInteger) return LymIntegerGetValue(r);
  return 0;
}

// The remainder takes the sign of the dividend in C++: -90 % 360 is -90, which becomes 270 here.
QSInt32 Reduce360(QSInt32 deg) {
  QSInt32 r = deg % 360;
  return r < 0 ? r + 360 : r;
}

// Width and height are those of the page as shown, after rotation: a crop box of 612 by 792 with
// Rotate 90 gives width 792 and height 612. The boxes themselves stay unrotated.
void SetSize(PDPage p) {
  QSInt32 w = p->crop.right - p->crop.left, h = p->crop.top - p->crop.bottom;
  QSInt32 rot = IsDict(p->dict) ? Reduce360(InheritedRotate(p->dict)) : 0;
  bool swap = rot != 0 && rot != 180;
  p->width = (QSInt16)(swap ? h : w);
  p->height = (QSInt16)(swap ? w : h);
}

// The first entry for the page number decides; without a memo or an entry the flags are 0.
QSUns32 MemoFlags(PDDoc doc, QSInt32 page) {
  for (QSInt32 i = 0; i < Count(doc->pageFlagMemo); ++i) {
    auto &e = QSArrayElem(doc->pageFlagMemo, MemoEntry, i);
    if (e.page == page) return e.flags;
  }
  return 0;
}

void ReadBoxes(PDPage p) {
  p->width = 612;
  p->height = 792;
  p->media = p->crop = {0, 0, 612, 792};
  p->marksValid = 0;
  p->boxesPending = 0;
  if (!IsDict(p->dict)) {
    p->flags = PDPageBadBox;
    return;
  }
  // The flags start again from the memo, so a PDPageBadBox set by an earlier read goes away when
  // this read finds good boxes.
  p->flags = MemoFlags(p->doc, p->number);
  bool mediaRead = false, cropRead = false, sized = false;
  QSErrorCode err = QSTry([&] {
    QSFixedRect r;
    if (PDGetInheritedRect(p->dict, QSAtom_MediaBox, &r)) {
      p->media = RoundRect(r);
    } else {
      LymDoc ldoc = LymObjGetDoc(p->dict);
      // Writing the default box is a side effect of reading, so the document's dirty state is put
      // back and merely looking at a page does not mark the document as changed.
      QSBool dirty = LymDocIsDirty(ldoc);
      LymDictPutValue(p->dict, QSAtom_MediaBox, IntArray(ldoc, p->media));
      LymDocSetDirty(ldoc, dirty);
    }
    mediaRead = true;
    if (PDGetInheritedRect(p->dict, QSAtom_CropBox, &r)) {
      PDPageIntRect c = RoundRect(r);
      // The crop box is cut to the media box: -10 to 700 on a media box of 0 to 612 becomes 0 to
      // 612.
      c.left = std::max(c.left, p->media.left);
      c.bottom = std::max(c.bottom, p->media.bottom);
      c.right = std::min(c.right, p->media.right);
      c.top = std::min(c.top, p->media.top);
      // A crop box wholly outside the media box would come out with a negative side. For 700 to
      // 800 on 0 to 612 the cut gives left 700 and right 612; right is raised to 700, and the
      // range check below sees a width of 0.
      if (c.right < c.left) c.right = c.left;
      if (c.top < c.bottom) c.top = c.bottom;
      p->crop = c;
    } else {
      p->crop = p->media;
    }
    cropRead = true;
    QSInt32 w = p->crop.right - p->crop.left, h = p->crop.top - p->crop.bottom;
    // A side out of range is forced into it from the left or bottom edge, and the media box is
    // made to follow: a width of 0 at left 700 gives a crop box from 700 to 772. Since sized is
    // set before the raise, the recovery code keeps this size and just adds the flag.
    if (w < kMinSide || w > kMaxSide || h < kMinSide || h > kMaxSide) {
      p->flags |= PDPageBadBox;
      w = Clamp(w, kMinSide, kMaxSide);
      h = Clamp(h, kMinSide, kMaxSide);
      p->crop.right = Side(p->crop.left + w);
      p->crop.top = Side(p->crop.bottom + h);
      p->media = p->crop;
      p->width = (QSInt16)w;
      p->height = (QSInt16)h;
      sized = true;
      QSRaiseNoReturn(PDErrPageBoxRange);
    }
    SetSize(p);
    sized = true;
  });
  bool notYet = err == QSErrFileNotYet || err == QSErrFileNeverComes;
  // A media box still to come leaves the page's size unknown: the caller
  // reads the page again once the data came, instead of keeping the
  // stand-in size.
  if (!mediaRead && notYet) QSRaiseNoReturn(err);
  if (err) {
    p->flags |= PDPageBadBox;
    // The size is the media box's rather than the stand-in's; boxes still
    // to come are read again when the page is next acquired.
    if (mediaRead && !sized) {
      if (!cropRead) p->crop = p->media;
      p->width = (QSInt16)(p->crop.right - p->crop.left);
      p->height = (QSInt16)(p->crop.top - p->crop.bottom);
      // The unrotated size is already stored above, so it remains if reading Rotate fails once
      // more; SetSize assigns nothing until it has the rotation.
      QSTryIgnore([&] { SetSize(p); });
    }
    // Just the two file errors ask for another read; after a different error the page keeps what
    // it has.
    p->boxesPending = notYet;
  }
}

// Boxes that were still to come when the page was read: read again, kept
// only when the read succeeds.
void RereadPendingBoxes(PDPage p) {
  if (!p->boxesPending) return;
  PDPageRec saved = *p;
  QSErrorCode err = QSTry([&] { ReadBoxes(p); });
  // Both tests are needed: ReadBoxes raises when the media box is still to come, but returns
  // normally with boxesPending set when a later part is. Either way the old values return and the
  // mark stays, so the next acquisition tries again.
  if (err || p->boxesPending) {
    p->media = saved.media;
    p->crop = saved.crop;
    p->width = saved.width;
    p->height = saved.height;
    p->flags = saved.flags;
    p->marksValid = saved.marksValid;
    p->boxesPending = 1;
  }
}

// Must run before a record is cleared or freed, since the item array is reachable only through it.
// The pointer is set to null, so a second call does not destroy the array twice.
void DropContent(PDPage p) {
  PDContent().pageReleaseContent(p);
  if (p->items) {
    QSArrayDestroy(static_cast<QSArray>(p->items));
    p->items = nullptr;
  }
}

QSFile DocFile(PDDoc doc) { return doc->file; }

// A failed change may have done part of its work: the word finder drops
// the page's list either way.
void SendAfter(PDPage p, QSInt32 kind, QSErrorCode err) {
  QSNotifyPDDocAfterPagesChange(p->doc, kind, p->number, p->number, err);
  PDContent().wordFinderNotePageChange(p->doc, kind, p->number, p->number, 0);
}

// Before-notification, the work under a frame, after-notification, then
// the error.
template <class F>
void Change(PDPage p, QSInt32 kind, F &&work) {
  // The after-notification goes out with the error code even when the work fails, so each
  // before-notification sent here gets its counterpart. The error is raised last for that reason.
  QSNotifyPDDocBeforePagesChange(p->doc, kind, p->number, p->number);
  QSErrorCode err = QSTry(std::forward<F>(work));
  SendAfter(p, kind, err);
  QSRaiseIfError(err);
}

// r must lie in 0 to 359, because it is compared with a reduced angle.
void ApplyRotate(PDPage p, QSInt32 r) {
  LymDoc ldoc = LymObjGetDoc(p->dict);
  // The page's own key goes first, so that the next lookup shows what the parents give. If they
  // give 90 and r is 90, no key is needed; if they give 90 and r is 0, an explicit 0 must be
  // written to override them.
  LymDictRemoveKey(p->dict, QSAtom_Rotate);
  if (Reduce360(InheritedRotate(p->dict)) != r) LymDictPutValue(p->dict, QSAtom_Rotate, LymIntegerNew(ldoc, 0, r));
  SetSize(p);
}

// The margins count inward from the media box, not from the present crop box, so repeated calls do
// not add up. A media box of 0, 0, 612, 792 with four margins of 36 gives a crop box of 36, 36,
// 576, 756.
void ApplyMargins(PDPage p, QSFixed left, QSFixed bottom, QSFixed right, QSFixed top) {
  PDPageIntRect c = {Side(p->media.left + PDFixedRound(left)), Side(p->media.bottom + PDFixedRound(bottom)),
                     Side(p->media.right - PDFixedRound(right)), Side(p->media.top - PDFixedRound(top))};
  // Margins that leave less than 72 on a side change nothing and raise nothing: 300 left and 300
  // right on a width of 612 would leave 12.
  if (c.right - c.left < kMinSide || c.top - c.bottom < kMinSide) return;
  if (std::memcmp(&c, &p->crop, sizeof c) == 0) return;
  LymDictPutValue(p->dict, QSAtom_CropBox, IntArray(LymObjGetDoc(p->dict), c));
  p->crop = c;
  SetSize(p);
  // The cached marks and the stored BBox belong to the old crop box; clearing marksValid makes
  // PDPageGetBBox scan the content again.
  p->marksValid = 0;
  LymDictRemoveKey(p->dict, QSAtom_BBox);
}

// Unlike Change, this sends one pair of notifications for the whole range. It stops at the first
// page that fails; pages done before it keep their change.
template <class F>
void ForRange(PDDoc doc, QSInt32 first, QSInt32 last, QSInt32 kind, PDProgressMonitor monitor, void *data,
              F &&perPage) {
  QSInt32 count = 0;
  PDDocNormalizePageRange(doc, &first, &last, &count);
  // A single page reports no progress, and a null monitor turns reporting off.
  bool monitored = count > 1 && monitor;
  if (monitored) {
    PDMonitorBegin(monitor, data);
    PDMonitorSetDuration(monitor, count, data);
  }
  QSNotifyPDDocBeforePagesChange(doc, kind, first, last);
  QSErrorCode err = QSTry([&] {
    for (QSInt32 n = first; n <= last; ++n) {
      PDPage p = PDDocAcquirePage(doc, n);
      // The error is held until the page is released; raising straight from perPage would leave
      // its use count and the document reference behind.
      QSErrorCode e = QSTry([&] { perPage(p); });
      PDPageRelease(p);
      QSRaiseIfError(e);
      // The value counts pages done, not page numbers: with first 4, page 4 reports 1.
      if (monitored) PDMonitorSetValue(monitor, n - first + 1, data);
    }
  });
  // Reached after a failure too, because the loop's error is held in err, so a monitor that was
  // begun is also ended.
  if (monitored) PDMonitorEnd(monitor, data);
  QSNotifyPDDocAfterPagesChange(doc, kind, first, last, err);
  PDContent().wordFinderNotePageChange(doc, kind, first, last, 0);
  QSRaiseIfError(err);
}

}  // namespace

// Rounds a 16.16 value to the nearest integer with halves going up: 1.5 gives 2 and -1.5 gives -1.
// The sum is made in 64 bits so that adding the half cannot overflow near the largest value.
QSInt32 PDFixedRound(QSFixed f) { return (QSInt32)(((int64_t)f + 0x8000) >> 16); }

void PDPageClearDict(PDPage page) { page->dict = LymObjGetNull(); }

// Copies direct strings, arrays and dictionaries through all their levels. An indirect object is
// returned as it is, so the copy shares it with the original and the recursion ends there, even
// when references form a loop.
LymObj PDCopyDirect(LymDoc doc, LymObj obj, QSInt32 depth) {
  if (LymObjIsIndirect(obj)) return obj;
  // Bounds the recursion for deeply nested direct objects; the test comes after the indirect one,
  // so a reference at any depth still passes.
  if (depth > 32) QSRaiseNoReturn(LymErrWriteTooDeep);
  switch (LymObjGetType(obj)) {
    case LymTypeString: {
      QSInt32 n = 0;
      const unsigned char *b = LymStringGetBytes(obj, &n);
      return LymStringNew(doc, 0, b, n);
    }
    case LymTypeArray: {
      QSInt32 n = LymArrayGetLength(obj);
      LymObj a = LymArrayNew(doc, 0, n);
      for (QSInt32 i = 0; i < n; ++i) LymArrayInsertElem(a, i, PDCopyDirect(doc, LymArrayGetElem(obj, i), depth + 1));
      return a;
    }
    case LymTypeDict: {
      LymObj d = LymDictNew(doc, 0, 4);
      PDCopyEntries(obj, d, depth + 1);
      return d;
    }
    default: return obj;
  }
}

// Entries already in the target under other keys stay; those under the same key are replaced. The
// callback captures nothing, as it must convert to a plain function pointer, so the target and
// depth travel through ctx.
void PDCopyEntries(LymObj from, LymObj to, QSInt32 depth) {
  struct Ctx {
    LymObj to;
    QSInt32 depth;
  } ctx{to, depth};
  LymObjEnum(
      from,
      [](LymObj key, LymObj value, void *cd) -> QSBool {
        auto *c = static_cast<Ctx *>(cd);
        LymDictPutValue(c->to, LymNameGetAtom(key), PDCopyDirect(LymObjGetDoc(c->to), value, c->depth));
        return 1;
      },
      &ctx);
}

// The nearest node wins: the page's own entry first, then its parent's, and so on upwards. The
// result is the null object when no node has the key.
extern "C" LymObj PDGetInheritedAttr(LymObj dict, QSAtom key) {
  LymObj node = dict;
  // A Parent chain longer than any real tree is a cycle: stop there.
  for (QSInt32 depth = 0; IsDict(node) && depth < kMaxDepth; ++depth) {
    if (LymDictHasKey(node, key)) return LymDictGetValue(node, key);
    node = LymDictGetValue(node, QSAtom_Parent);
  }
  return LymObjGetNull();
}

// A key that is present with a null value counts as absent.
extern "C" QSBool PDHasInheritedAttr(LymObj dict, QSAtom key) {
  return LymObjGetType(PDGetInheritedAttr(dict, key)) != LymTypeNull;
}

// When the attribute is not an array the result is 0 and rect stays untouched. The corners are
// passed on in the order found; RoundRect is what sorts them.
extern "C" QSBool PDGetInheritedRect(LymObj dict, QSAtom key, QSFixedRect *rect) {
  LymObj a = PDGetInheritedAttr(dict, key);
  if (LymObjGetType(a) != LymTypeArray) return 0;
  QSFixed v[4] = {0, 0, 0, 0};
  LymArrayGetFixedValues(a, v, 4);
  rect->left = v[0];
  rect->bottom = v[1];
  rect->right = v[2];
  rect->top = v[3];
  return 1;
}

extern "C" void PDPageCheckValid(PDPage page) {
  // A record never sits at an odd address, so such a value is rejected before anything is read
  // through it.
  if (!page || ((uintptr_t)page & 1)) QSRaiseNoReturn(QSErrBadParm);
  PDDoc doc = page->doc;
  // Whatever error the document check raises is reported as a bad parameter, the same as for a
  // page that its document's cache does not list.
  if (QSTry([&] { PDDocCheckOpen(doc); })) QSRaiseNoReturn(QSErrBadParm);
  for (QSInt32 i = 0; i < Count(doc->pages); ++i)
    if (At(doc, i) == page) return;
  QSRaiseNoReturn(QSErrBadParm);
}

// A cached record is found by page number; otherwise one is reused or added and filled from the
// document. Each success adds one use and one document reference, and PDPageRelease gives both
// back.
extern "C" PDPage QSCALL PDDocAcquirePage(PDDoc doc, QSInt32 n) {
  PDDocCheckOpen(doc);
  QSInt32 total = PDDocGetNumPages(doc);
  if (n < 0 || n >= total) QSRaiseNoReturn(QSErrBadParm);
  PDPage page = nullptr;
  // Records bound to no page have number -1 and so cannot match, as n is at least 0 here.
  for (QSInt32 i = 0; i < Count(doc->pages) && !page; ++i)
    if (At(doc, i)->number == n) page = At(doc, i);
  if (page) {
    // Hits are counted to choose which record to give up later; a newly bound record starts at 0.
    ++page->accessCount;
    QSFile file = DocFile(doc);
    // The wait flag is changed just for the read and then put back. RereadPendingBoxes raises
    // nothing from its read, so the restoring line is reached.
    QSInt16 old = file ? QSFileSetWaitFlag(file, 1) : 0;
    RereadPendingBoxes(page);
    if (file) QSFileSetWaitFlag(file, old);
  } else {
    if (Count(doc->pages) >= kCacheSize) {
      for (QSInt32 i = 0; i < Count(doc->pages); ++i) {
        PDPage c = At(doc, i);
        // Picks the unused record with the fewest hits. The <= lets the later one win a tie: with
        // unused records at 3, 1 and 1 hits, the third is taken.
        if (c->useCount == 0 && (!page || c->accessCount <= page->accessCount)) page = c;
      }
      if (page) {
        // The content has to go before the memset below wipes the pointer to it. Number -1 unbinds
        // the record from its old page.
        DropContent(page);
        page->number = -1;
      }
    }
    if (!page) {
      page = static_cast<PDPage>(QSMemCallocChecked(1, sizeof(PDPageRec)));
      // If the array cannot take the new record, nothing else would own it, so it is freed before
      // the error goes on.
      QSErrorCode e = QSTry([&] { QSArrayAppend(doc->pages, &page); });
      if (e) {
        QSMemFree(page);
        QSRaiseNoReturn(e);
      }
    }
    std::memset(page, 0, sizeof *page);
    page->doc = doc;
    page->number = n;
    page->dict = LymObjGetNull();
    QSFile file = DocFile(doc);
    QSInt16 old = file ? QSFileSetWaitFlag(file, 1) : 0;
    QSErrorCode err = QSTry([&] {
      page->items = QSArrayNewEx(32, 4, 0);
      // The hints are asked first and the page tree only when they yield no dictionary.
      page->dict = PDHintsGetPageObj(doc, n);
      if (LymObjGetType(page->dict) != LymTypeDict) page->dict = PDPageTreeGetPageObj(doc->pagesRoot, n);
      if (!IsDict(page->dict)) QSRaiseNoReturn(LymErrNotDict);
      ReadBoxes(page);
    });
    if (file) QSFileSetWaitFlag(file, old);
    if (err == QSErrFileNotYet || err == QSErrFileNeverComes) {
      // Not bound to a page, so a later acquisition reads it afresh.
      DropContent(page);
      page->number = -1;
      page->dict = LymObjGetNull();
      QSRaiseNoReturn(err);
    }
    // Other errors do not fail the acquisition: the caller gets a page marked PDPageBadBox, whose
    // dict may be something other than a dictionary.
    if (err) page->flags |= PDPageBadBox;
  }
  ++page->useCount;
  PDDocAddRef(doc);
  return page;
}

extern "C" void QSCALL PDPageRelease(PDPage page) {
  // Null is accepted and ignored, so cleanup code can release a page it never got.
  if (!page) return;
  PDPageCheckValid(page);
  if (page->useCount == 0) QSRaiseNoReturn(PDErrRefUnderflow);
  --page->useCount;
  PDDoc doc = page->doc;
  PDDocDropRef(doc);
  // The page held the last reference: its owner released the document
  // already, so the document goes now (the page record with it).
  if (PDDocGetRefCount(doc) == 0) PDDocTearDown(doc);
}

extern "C" PDDoc QSCALL PDPageGetDoc(PDPage page) {
  PDPageCheckValid(page);
  return page->doc;
}
extern "C" LymObj QSCALL PDPageGetLymObj(PDPage page) {
  PDPageCheckValid(page);
  return page->dict;
}
extern "C" QSInt32 QSCALL PDPageLymObjGetNumber(LymObj dict) { return PDPageTreeGetPageNum(dict); }
// The result is -1 once PDDocRenumberPages no longer finds the page in the tree.
extern "C" QSInt32 QSCALL PDPageGetNumber(PDPage page) { return page->number; }
extern "C" QSUns32 PDPageGetFlags(PDPage page) {
  PDPageCheckValid(page);
  return page->flags;
}
extern "C" QSInt32 PDPageGetUseCount(PDPage page) {
  PDPageCheckValid(page);
  return page->useCount;
}
extern "C" LymObj QSCALL PDPageGetResources(PDPage page) {
  PDPageCheckValid(page);
  return PDGetInheritedAttr(page->dict, QSAtom_Resources);
}
extern "C" QSInt32 QSCALL PDPageGetRotate(PDPage page) {
  PDPageCheckValid(page);
  return Reduce360(InheritedRotate(page->dict));
}
// Gives the cached box in whole units, after any adjustment by ReadBoxes, which can differ from
// the array in the dictionary.
extern "C" void QSCALL PDPageGetMediaBox(PDPage page, QSFixedRect *box) {
  PDPageCheckValid(page);
  *box = ToFixed(page->media);
}
extern "C" void QSCALL PDPageGetCropBox(PDPage page, QSFixedRect *box) {
  PDPageCheckValid(page);
  *box = ToFixed(page->crop);
}
extern "C" void QSCALL PDPageGetBBox(PDPage page, QSFixedRect *box) {
  PDPageCheckValid(page);
  // The marks are learned by recording the content once; a content that
  // cannot be recorded leaves the crop box as the answer.
  if (!page->marksValid) QSTryIgnoreButNoMemory([&] { PDContent().pageScanContents(page); });
  *box = ToFixed(page->marksValid ? page->marks : page->crop);
}

// Either pointer may be null when the caller wants one side only. The size is that of the rotated
// page.
extern "C" void PDPageGetSize(PDPage page, QSFixed *width, QSFixed *height) {
  PDPageCheckValid(page);
  if (width) *width = QSIntToFixed(page->width);
  if (height) *height = QSIntToFixed(page->height);
}

// Sets an absolute angle, whereas PDDocRotatePages adds to the present one. A bad angle is raised
// inside the work, so listeners get both notifications, the second with the error.
extern "C" void QSCALL PDPageSetRotate(PDPage page, QSInt32 degrees) {
  PDPageCheckValid(page);
  PDDocCheckPermission(page->doc, PDPermEdit);
  Change(page, PDPageChangeRotate, [&] {
    if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) QSRaiseNoReturn(QSErrBadParm);
    ApplyRotate(page, (degrees + 360) % 360);
  });
}

extern "C" void QSCALL PDPageSetMediaBox(PDPage page, QSFixedRect box) {
  PDPageCheckValid(page);
  PDDocCheckPermission(page->doc, PDPermEdit);
  PDPageIntRect r = RoundRect(box);
  QSFixedRect cur;
  // The comparison is made on rounded values and includes an inherited box, so setting the box a
  // page already has writes nothing and notifies nobody.
  if (PDGetInheritedRect(page->dict, QSAtom_MediaBox, &cur)) {
    PDPageIntRect c = RoundRect(cur);
    if (std::memcmp(&c, &r, sizeof c) == 0) return;
  }
  Change(page, PDPageChangeMediaBox, [&] {
    LymDictPutValue(page->dict, QSAtom_MediaBox, IntArray(LymObjGetDoc(page->dict), r));
    // The crop box and size depend on the media box; reading again cuts the crop box to the new
    // one.
    ReadBoxes(page);
  });
}

extern "C" void QSCALL PDPageSetCropBox(PDPage page, QSFixedRect box) {
  PDPageCheckValid(page);
  PDDocCheckPermission(page->doc, PDPermEdit);
  Change(page, PDPageChangeCropBox, [&] {
    // The box is turned into margins for ApplyMargins: 36 to 576 on a media box of 0 to 612 gives
    // 36 on the left and 36 on the right. The limits there apply, so a box under 72 on a side
    // leaves the page as it was.
    QSFixedRect m = ToFixed(page->media);
    ApplyMargins(page, box.left - m.left, box.bottom - m.bottom, m.right - box.right, m.top - box.top);
  });
}

extern "C" void PDDocRotatePages(PDDoc doc, QSInt32 first, QSInt32 last, QSInt32 degrees, PDProgressMonitor monitor,
                                 void *data) {
  PDDocCheckOpen(doc);
  PDDocCheckPermission(doc, PDPermEdit);
  if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) QSRaiseNoReturn(QSErrBadParm);
  // The new angle is worked out for each page from its own present one: 270 plus 90 plus 360 is
  // 720, which reduces to 0.
  ForRange(doc, first, last, PDPageChangeRotate, monitor, data,
           [&](PDPage p) { ApplyRotate(p, Reduce360(InheritedRotate(p->dict) + degrees + 360)); });
}

extern "C" void PDDocCropPages(PDDoc doc, QSInt32 first, QSInt32 last, QSFixed left, QSFixed bottom, QSFixed right,
                               QSFixed top, PDProgressMonitor monitor, void *data) {
  PDDocCheckOpen(doc);
  PDDocCheckPermission(doc, PDPermEdit);
  ForRange(doc, first, last, PDPageChangeCropBox, monitor, data,
           [&](PDPage p) { ApplyMargins(p, left, bottom, right, top); });
}

extern "C" void QSCALL PDPageAddResource(PDPage page, QSAtom category, QSAtom name, LymObj object) {
  PDPageCheckValid(page);
  PDDocCheckPermission(page->doc, PDPermEdit);
  LymDoc ldoc = LymObjGetDoc(page->dict);
  LymObj res = LymDictGetValue(page->dict, QSAtom_Resources);
  if (!IsDict(res)) {
    LymObj inherited = PDGetInheritedAttr(page->dict, QSAtom_Resources);
    res = LymDictNew(ldoc, 1, 4);
    // A Resources entry on the page hides the inherited one completely, so the inherited entries
    // are copied in; without them the page would lose the fonts and images it took from its
    // parents.
    if (IsDict(inherited)) PDCopyEntries(inherited, res);
    LymDictPutValue(page->dict, QSAtom_Resources, res);
  }
  LymObj cat = LymDictGetValue(res, category);
  if (!IsDict(cat)) {
    cat = LymDictNew(ldoc, 0, 2);
    LymDictPutValue(res, category, cat);
  }
  LymDictPutValue(cat, name, object);
  SendAfter(page, PDPageChangeAddResource, 0);
}

extern "C" void QSCALL PDPageRemoveResource(PDPage page, QSAtom category, QSAtom name) {
  PDPageCheckValid(page);
  PDDocCheckPermission(page->doc, PDPermEdit);
  // Looks at the page's own dictionary only; a resource that comes from a parent is left alone, as
  // other pages may use it.
  LymObj res = LymDictGetValue(page->dict, QSAtom_Resources);
  if (!IsDict(res)) return;
  LymObj cat = LymDictGetValue(res, category);
  if (!IsDict(cat)) return;
  if (LymDictHasKey(cat, name)) LymDictPutValue(cat, name, LymObjGetNull());
  PDContent().pageRefreshContent(page);
  SendAfter(page, PDPageChangeRemoveResource, 0);
}

extern "C" void QSCALL PDPageSetContents(PDPage page, LymObj contents) {
  PDPageCheckValid(page);
  PDDocCheckPermission(page->doc, PDPermEdit);
  LymDictPutValue(page->dict, QSAtom_Contents, contents);
  // The refresh follows the new entry and precedes the notification, so listeners are told after
  // the page's content has been refreshed.
  PDContent().pageRefreshContent(page);
  SendAfter(page, PDPageChangeSetContents, 0);
}

extern "C" void QSCALL PDPageRemoveContents(PDPage page) {
  PDPageCheckValid(page);
  PDDocCheckPermission(page->doc, PDPermEdit);
  // A page without a Contents key of its own has nothing to remove, and no notification is sent.
  if (!LymDictHasKey(page->dict, QSAtom_Contents)) return;
  LymDictPutValue(page->dict, QSAtom_Contents, LymObjGetNull());
  PDContent().pageRefreshContent(page);
  SendAfter(page, PDPageChangeRemoveContents, 0);
}

extern "C" void QSCALL PDPageNotifyContentsDidChangeEx(PDPage page, QSBool flag) {
  QSTryIgnore([&] {
    QSNotifyPDPageContentsDidChange(page);
    QSNotifyPDPageContentsDidChangeEx(page, flag);
    // The flags live in two places. ReadBoxes reloads them from the memo by page number, so
    // clearing only the record would bring the old ones back at the next read.
    page->flags = 0;
    PDDoc doc = page->doc;
    for (QSInt32 i = 0; i < Count(doc->pageFlagMemo); ++i) {
      auto &e = QSArrayElem(doc->pageFlagMemo, MemoEntry, i);
      if (e.page == page->number) e.flags = 0;
    }
    PDContent().pageRefreshContent(page);
  });
}
extern "C" void QSCALL PDPageNotifyContentsDidChange(PDPage page) { PDPageNotifyContentsDidChangeEx(page, 1); }

// Uses the nearest Resources dictionary, inherited or not. Without it or the category the result
// is 1 and proc is not called.
extern "C" QSBool PDPageEnumResourceCategory(PDPage page, QSAtom category, LymObjEnumProc proc, void *data) {
  LymObj res = PDPageGetResources(page);
  if (!IsDict(res)) return 1;
  LymObj cat = LymDictGetValue(res, category);
  if (!IsDict(cat)) return 1;
  return LymObjEnum(cat, proc, data);
}

// Brings the cached records in line after the page tree has changed. The page dictionary
// identifies a record, so its number is looked up again from that; a page that is not found gets
// -1 and can no longer be matched by PDDocAcquirePage.
extern "C" void PDDocRenumberPages(PDDoc doc) {
  PDPageTreeForget(doc);
  for (QSInt32 i = 0; i < Count(doc->pages); ++i) {
    PDPage p = At(doc, i);
    PDContent().pageReleaseContent(p);
    if (p->number < 0) continue;
    QSInt32 n = -1;
    // A page the tree no longer holds counts as gone; short memory is no answer.
    if (IsDict(p->dict)) QSTryIgnoreButNoMemory([&] { n = PDPageTreeGetPageNum(p->dict); });
    p->number = n;
    p->flags = 0;
  }
  // The memo is keyed by page number, and the old numbers may now mean other pages.
  if (doc->pageFlagMemo) QSArrayReset(doc->pageFlagMemo);
}

extern "C" void PDDocRereadPageBoxes(PDDoc doc, LymObj dict) {
  for (QSInt32 i = 0; i < Count(doc->pages); ++i) {
    PDPage p = At(doc, i);
    // Only a record bound to this very dictionary is read again; pages that inherit from it are
    // not touched.
    if (p->number >= 0 && LymObjEqual(p->dict, dict)) ReadBoxes(p);
  }
}

// Frees the records whatever their use count, so no page pointer of this document may be used
// afterwards. The array is emptied but kept, leaving no pointers to freed records in it.
extern "C" void PDDocFreePageRecords(PDDoc doc) {
  for (QSInt32 i = 0; i < Count(doc->pages); ++i) {
    PDPage p = At(doc, i);
    DropContent(p);
    QSMemFree(p);
  }
  if (doc->pages) QSArraySetCount(doc->pages, 0);
}
