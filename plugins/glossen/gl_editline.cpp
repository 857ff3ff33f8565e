// Edit-line records: the pool and its notifications, the accessors, the
// page-level character numbering, the conversion of the host's text
// selection and the records of recognition suspects.
#include "gl_editline.h"

#include <cstdint>
#include <cstring>

#include "gl_errors.h"
#include "gl_geometry.h"
#include "gl_menus.h"
#include "gl_pagecache.h"
#include "gl_strings.h"

namespace {

// Also the stride with which EditLinePoolStop finds the start of each allocation again; the
// records of one block are freed together, not singly.
constexpr QSInt32 kBlock = 5;
// The bit of the save parameters' flags that makes OnDocSaving release the document's records; a
// save without it leaves them in use.
constexpr QSUns32 kFullSave = 0x01;
// As the end of a text range this means that no end word is given; EditLineFromTextSelect then
// takes the whole line.
constexpr QSInt32 kOpenEnd = 0x7FFFFFFF;
constexpr QSInt16 kAlertCaution = 2;

// Records in blocks of kBlock (one allocation each); a pointer and a free
// flag per record.
EditLine **gPool = nullptr;
// Runs parallel to gPool: gFree[i] is 1 while gPool[i] can be handed out and 0 while a caller
// holds it.
QSInt16 *gFree = nullptr;
QSInt32 gPoolSize = 0;

// Unregistering has to name the same kind and callable as registering did, so the pair is kept
// until EditLinePoolStop.
struct Registered {
  QSInt32 kind;
  void *callable;
};
// Register writes here without a bounds check. The three calls in EditLineNew fill it exactly; a
// fourth notification needs a larger array.
Registered gNotifications[3];
QSInt32 gRegistered = 0;
bool gWarned = false;  // the multi-line warning, once while loaded

// Two handles can stand for one page, so unequal pointers are compared by document and page
// number. A null page matches nothing, not even another null, which keeps records without a page
// out of releases by page.
bool SamePage(PDPage a, PDPage b) {
  return a && b &&
         (a == b || (GL_MODEL(PDPageGetDoc)(a) == GL_MODEL(PDPageGetDoc)(b) &&
                     GL_MODEL(PDPageGetNumber)(a) == GL_MODEL(PDPageGetNumber)(b)));
}

// Adds kBlock free records. The pointer and flag arrays are replaced by longer copies, but the
// records themselves never move, so an EditLine pointer held elsewhere outlives a growth. From 5
// to 10, entries 0 to 4 are copied and 5 to 9 point into the new block.
bool Grow() {
  const QSInt32 size = gPoolSize + kBlock;
  auto *block = static_cast<EditLine *>(GLAlloc((QSUns32)(kBlock * sizeof(EditLine))));
  auto **pool = static_cast<EditLine **>(GLAlloc((QSUns32)(size * sizeof(EditLine *))));
  auto *free = static_cast<QSInt16 *>(GLAlloc((QSUns32)(size * sizeof(QSInt16))));
  // All three allocations are checked before a global changes, so a failure leaves the old pool
  // usable as it was.
  if (!block || !pool || !free) {
    GLFree(block);
    GLFree(pool);
    GLFree(free);
    return false;
  }
  std::memset(block, 0, kBlock * sizeof(EditLine));
  if (gPoolSize) {
    std::memcpy(pool, gPool, (size_t)gPoolSize * sizeof *pool);
    std::memcpy(free, gFree, (size_t)gPoolSize * sizeof *free);
  }
  for (QSInt32 i = 0; i < kBlock; ++i) {
    pool[gPoolSize + i] = block + i;
    free[gPoolSize + i] = 1;
  }
  GLFree(gPool);
  GLFree(gFree);
  gPool = pool;
  gFree = free;
  gPoolSize = size;
  return true;
}

// Gives -1 for a pointer that isn't from the pool, which EditLineRelease relies on to ignore such
// a pointer.
QSInt32 SlotOf(const EditLine *record) {
  for (QSInt32 i = 0; i < gPoolSize; ++i)
    if (gPool[i] == record) return i;
  return -1;
}

PDDoc DocOf(PDPage page) { return page ? GL_MODEL(PDPageGetDoc)(page) : nullptr; }

// Each release has its own try, so an error raised for one record doesn't keep the rest from being
// released. Records marked as shown stay, since EditLineRelease refuses them.
void ReleaseDocRecords(PDDoc doc) {
  for (QSInt32 i = 0; i < gPoolSize; ++i) {
    if (gFree[i] || DocOf(gPool[i]->page) != doc) continue;
    EditLine *record = gPool[i];
    QSPlugInTry([&] { EditLineRelease(record); });
  }
}

// The plug-in's selection of the document cleared.
void ClearOurSelection(QVDoc doc, QSBool highlight) {
  // A selection of another type, such as the host's own text selection, is left alone.
  if (doc && GL_VIEW(QVDocGetSelectionType)(doc) == EditLineSelectionType())
    GL_VIEW(QVDocClearSelection)(doc, highlight);
}

void QSCALL OnDocClosing(void *qvDoc, void *) {
  auto doc = static_cast<QVDoc>(qvDoc);
  // The selection goes before the records, because EditLineRelease passes over a record that still
  // counts as shown.
  ClearOurSelection(doc, 0);
  if (PDDoc pd = GL_VIEW_AS(QVDocGetPDDoc, GLQVDocGetPDDocProc)(doc)) ReleaseDocRecords(pd);
}

// The range is inclusive and zero-based, and is clipped to the document: with 10 pages, a last of
// 12 becomes 9. If nothing remains, the loop doesn't run.
void QSCALL OnPagesDeleting(void *pdDoc, QSInt32 first, QSInt32 last, void *) {
  auto doc = static_cast<PDDoc>(pdDoc);
  if (first < 0) first = 0;
  const QSInt32 pages = GL_MODEL(PDDocGetNumPages)(doc);
  if (last >= pages) last = pages - 1;
  ClearOurSelection(ViewerDocOfPDDoc(doc), 0);
  for (QSInt32 n = first; n <= last; ++n) {
    QSPlugInTry([&] {
      // The page is acquired just to identify the records on it. One try per page lets the loop go
      // on to the next page after an error.
      PDPage page = GL_MODEL(PDDocAcquirePage)(doc, n);
      EditLineReleaseOnPage(page);
      GL_MODEL(PDPageRelease)(page);
    });
  }
}

void QSCALL OnDocSaving(void *pdDoc, void *params, void *) {
  const auto *p = static_cast<const PDSaveParamsRec *>(params);
  if (p && (p->flags & kFullSave)) ReleaseDocRecords(static_cast<PDDoc>(pdDoc));
}

// The callable made here is stored with its kind, since EditLinePoolStop needs that very pointer
// to unregister and destroy it.
void Register(QSInt32 kind, void *procedure) {
  void *callable = GLCallable(procedure);
  GL_VIEW(QSNotifierRegister)(kind, gGLSelf, callable, nullptr);
  gNotifications[gRegistered++] = {kind, callable};
}

// A null line and a line without a text object both count as 0, so callers needn't tell them apart
// from an empty line.
QSInt32 CharCount(PDEContainer line) {
  PDEText t = line ? LineGetText(line) : nullptr;
  return t ? GL_READ(PDETextGetNumChars)(t) : 0;
}

void WarnOnce() {
  if (gWarned) return;
  // Set before the alert opens, so a second call made while it is up returns at once.
  // EditLinePoolStop resets the flag.
  gWarned = true;
  GL_VIEW_AS(QVAlert, GLQVAlertProc)
  (kAlertCaution, GLString(kGLStrMultiLineWarning), GLString(kGLStrOK), nullptr, nullptr, 0);
}

// Entry i of the page's suspects as a kind 2 record; null when its index
// has no line.
EditLine *SuspectRecord(PDPage page, PDEContent content, const SuspectRec *list, QSInt32 i) {
  PDEContainer line = nullptr;
  QSInt32 index = -1;
  if (!EditLineFromPageIndex(content, list[i].position, &line, &index)) return nullptr;
  // An empty line adds nothing to the page numbering, so its position resolves to the start of the
  // line after it. With lines of 4, 0 and 6 characters, position 4 gives index 0 of the third
  // line; the step back then finds the empty second one.
  if (list[i].length == 0 && CharCount(line) > 0) {
    index = 0;
    PDEContainer before = LinePrevious(line);
    if (before && CharCount(before) == 0) line = before;
  }
  EditLine *r = EditLineNew(kEditLineSuspect, page);
  if (!r) return nullptr;
  r->line = line;
  r->selCount = list[i].length;
  r->selBox = list[i].box;
  r->rangeCount = 1;
  r->ranges[0] = {index, index + list[i].length};
  r->anchor = index;
  // The box and the range must be set by now, as they are copied into the bounds. Index 3 with
  // length 5 gives the range 3 to 8, so lineStart is 3 and lineEnd is 8.
  EditLineFixBounds(r);
  r->suspect = list[i].image;
  // An index into the list as it stands now; EditLineFindSuspectIndex looks it up again by the
  // image.
  r->suspectIndex = i;
  return r;
}

// The end of the last range, so the result spans gaps between ranges: {2, 5} and {8, 11} give 11.
// With no range counted, the first entry still supplies a value.
QSInt32 SelEnd(const EditLine *r) { return r->rangeCount > 0 ? r->ranges[r->rangeCount - 1].end : r->ranges[0].end; }

}  // namespace

QSAtom EditLineSelectionType() { return GLAtom("Glossen Text Selection"); }
QSAtom EditLineHostTextType() { return GLAtom("Text"); }

// Takes the first free slot, or grows the pool, and returns a record the caller gives back with
// EditLineRelease. Null means that memory ran out; a page that can't be acquired still yields a
// record, with a null page.
EditLine *EditLineNew(QSInt32 kind, PDPage page) {
  QSInt32 slot = -1;
  for (QSInt32 i = 0; i < gPoolSize && slot < 0; ++i)
    if (gFree[i]) slot = i;
  if (slot < 0) {
    // The first record of a new block lands at the old pool size, so the slot is noted before Grow
    // changes it.
    slot = gPoolSize;
    if (!Grow()) return nullptr;
  }
  // Notifications are registered with the first record. As EditLinePoolStop sets the count back to
  // 0, a pool started again registers them anew.
  if (gRegistered == 0) {
    Register(QSNotifQVDocBeforeClose, reinterpret_cast<void *>(OnDocClosing));
    Register(QSNotifPDDocBeforeDeletePages, reinterpret_cast<void *>(OnPagesDeleting));
    Register(QSNotifPDDocBeforeSaveEx, reinterpret_cast<void *>(OnDocSaving));
  }
  gFree[slot] = 0;
  EditLine *r = gPool[slot];
  // A reused slot still holds its last user's values, so everything is zeroed, including the shown
  // and bounded flags.
  std::memset(r, 0, sizeof *r);
  if (page) {
    // The record acquires the page for itself by document and number, so it doesn't depend on how
    // long the caller keeps its own hold.
    const QSErrorCode code = QSPlugInTry(
        [&] { r->page = GL_MODEL(PDDocAcquirePage)(GL_MODEL(PDPageGetDoc)(page), GL_MODEL(PDPageGetNumber)(page)); });
    if (code) r->page = nullptr;
    // Pairs with PageContentUnlock in EditLineRelease; the other calls in this file pass false and
    // have no unlock.
    if (r->page) QSPlugInTry([&] { PageContentGet(r->page, true); });
  }
  r->kind = kind;
  // Zero is a valid character index and a valid list entry, so -1 has to mark an unset anchor and
  // an unset suspect.
  r->anchor = -1;
  r->bounds = RectEmpty();
  r->suspectIndex = -1;
  r->selBox = RectEmpty();
  return r;
}

EditLine *EditLineCopy(const EditLine *record) {
  if (!record) return nullptr;
  EditLine *copy = EditLineNew(kEditLineOrdinary, record->page);
  if (!copy) return nullptr;
  // The assignment below overwrites every field, the page and the kind included. The page acquired
  // for the copy is saved and put back, because each record releases its own hold when it goes.
  PDPage page = copy->page;
  *copy = *record;
  copy->page = page;
  // A copy starts as not shown even when its source is on display; otherwise EditLineRelease would
  // refuse it.
  copy->shown = 0;
  return copy;
}

// Does nothing for null, for a record that is shown, for a pointer from elsewhere and for a slot
// already free, so a repeated release of a slot not yet reused is harmless.
void EditLineRelease(EditLine *record) {
  if (!record || record->shown) return;
  const QSInt32 slot = SlotOf(record);
  if (slot < 0 || gFree[slot]) return;
  PDPage page = record->page;
  // The page is taken out and the slot freed before the calls that may raise, so an error there
  // can't lead to a second release of the same page.
  record->page = nullptr;
  gFree[slot] = 1;
  if (page) {
    PageContentUnlock(page);
    GL_MODEL(PDPageRelease)(page);
  }
}

void EditLineReleaseOnPage(PDPage page) {
  for (QSInt32 i = 0; i < gPoolSize; ++i)
    if (!gFree[i] && SamePage(gPool[i]->page, page)) EditLineRelease(gPool[i]);
}

// The target keeps its own page, line, kind, bounds and shown flag; what comes over is where the
// selection stands and which suspect it belongs to.
void EditLineCopySelection(const EditLine *from, EditLine *to) {
  if (!from || !to) return;
  to->selCount = from->selCount;
  to->rangeCount = from->rangeCount;
  to->ranges[0] = from->ranges[0];
  to->anchor = from->anchor;
  to->caretSide = from->caretSide;
  to->suspect = from->suspect;
  to->suspectIndex = from->suspectIndex;
  to->selBox = from->selBox;
}

void EditLinePageGoingStale(PDPage page) {
  // The selection is cleared before the release, which skips shown records. The try lets the
  // release go ahead even if clearing raises.
  QSPlugInTry([&] { ClearOurSelection(ViewerDocOfPDDoc(DocOf(page)), 1); });
  EditLineReleaseOnPage(page);
}

void EditLinePoolStop() {
  for (QSInt32 i = 0; i < gPoolSize; ++i) {
    if (gFree[i]) continue;
    // At shutdown a record on display must go too, so the flag that would make EditLineRelease
    // return early is dropped first.
    gPool[i]->shown = 0;
    EditLine *record = gPool[i];
    QSPlugInTry([&] { EditLineRelease(record); });
  }
  // Only the first pointer of each block came from the allocator: with 10 records, gPool[0] and
  // gPool[5] are freed. The releases above must come first, since they still read the records.
  for (QSInt32 i = 0; i < gPoolSize; i += kBlock) GLFree(gPool[i]);
  GLFree(gPool);
  GLFree(gFree);
  gPool = nullptr;
  gFree = nullptr;
  gPoolSize = 0;
  for (QSInt32 i = 0; i < gRegistered; ++i) {
    // Unregistering comes before the callable is destroyed, so the host never holds a registration
    // whose callable is gone.
    GL_VIEW(QSNotifierUnregister)(gNotifications[i].kind, gGLSelf, gNotifications[i].callable, nullptr);
    GL_CORE(CallbackDestroy, void(QSCALL *)(void *))(gNotifications[i].callable);
  }
  gRegistered = 0;
  gWarned = false;
}

QSInt32 EditLineBusyCount() {
  QSInt32 n = 0;
  for (QSInt32 i = 0; i < gPoolSize; ++i) n += gFree[i] ? 0 : 1;
  return n;
}

QSInt32 EditLineGetKind(const EditLine *record) { return record ? record->kind : 0; }
PDPage EditLineGetPage(const EditLine *record) { return record ? record->page : nullptr; }
PDEContainer EditLineGetElement(const EditLine *record) { return record ? record->line : nullptr; }
// For a null record -1, since 0 is the count of a plain caret.
QSInt32 EditLineGetSelCount(const EditLine *record) { return record ? record->selCount : -1; }

// Either output pointer may be null. A null record, or an n outside the array, gives -1 for both
// ends.
void EditLineGetRange(const EditLine *record, QSInt32 n, QSInt32 *start, QSInt32 *end) {
  QSInt32 s = -1, e = -1;
  if (record && n >= 0 && n < kEditLineMaxRanges) {
    s = record->ranges[n].start;
    e = record->ranges[n].end;
  }
  if (start) *start = s;
  if (end) *end = e;
}

PDEImage EditLineGetSuspect(const EditLine *record) { return record ? record->suspect : nullptr; }
QSFixedRect EditLineGetBounds(const EditLine *record) { return record ? record->bounds : RectEmpty(); }
bool EditLineIsBounded(const EditLine *record) { return record && record->bounded; }

// Freezes the current selection as the stretch of the line the record may work on. Later carets
// and selections change ranges and selBox, while bounds, lineStart and lineEnd keep these values.
void EditLineFixBounds(EditLine *record) {
  if (!record) return;
  record->bounded = 1;
  record->bounds = record->selBox;
  record->lineStart = record->ranges[0].start;
  record->lineEnd = SelEnd(record);
}

// A kind 2 record is left untouched, because its suspect is what defines it; on other kinds a
// suspect taken over from elsewhere is dropped.
void EditLineClearSuspect(EditLine *record) {
  if (!record || record->kind == kEditLineSuspect) return;
  record->kind = kEditLineOrdinary;
  record->suspect = nullptr;
  record->suspectIndex = -1;
}

// The stored index counts within SuspectList's result and can go out of date when that list
// changes, so it is found again from the image, which identifies the suspect.
void EditLineFindSuspectIndex(EditLine *record) {
  if (!record || record->kind != kEditLineSuspect || !record->suspect) return;
  record->suspectIndex = SuspectFind(record->page, record->suspect, nullptr);
}

bool EditLineCommit(EditLine *record) { return record && record->page && PageContentWriteBack(record->page); }

bool EditLineGetAttrs(EditLine *record, CharAttrs *attrs) {
  if (!record || !record->line || !attrs) return false;
  if (!CharAttrsGet(record->line, record->ranges[0].start, record->ranges[0].end, attrs)) return false;
  // Bounded records report their own justification in place of the one read from the text.
  if (record->bounded) attrs->justification = kGLJustBounded;
  return true;
}

// The size includes the closing zero, so a size of 5 yields at most 4 characters. The buffer is
// emptied first, which makes each later failure return a valid empty string and 0.
QSInt32 EditLineSelText(EditLine *record, char *buffer, QSInt32 size) {
  if (!buffer || size < 1) return 0;
  buffer[0] = 0;
  PDEText t = record && record->line ? LineGetText(record->line) : nullptr;
  if (!t) return 0;
  const QSInt32 n = GL_READ(PDETextGetNumChars)(t);
  const QSInt32 b = record->ranges[0].start, c = SelEnd(record);
  if (b < 0 || b >= n || c <= b) return 0;
  QSInt32 first = 0, last = -1, used = 0;
  TextRunsForRange(t, b, c > n ? n : c, &first, &last);
  for (QSInt32 r = first; r <= last && used < size - 1; ++r) {
    const QSInt32 len = GL_READ(PDETextRunGetNumChars)(t, r);
    const QSInt32 at = GL_READ(PDETextRunGetCharOffset)(t, r);
    for (QSInt32 i = 0; i < len && used < size - 1; ++i) {
      unsigned char code = 0;
      GL_READ(PDETextGetText)(t, kPDETextChar, at + i, &code);
      // A zero code ends the current run only; the outer loop carries on with the next one.
      if (code == 0) break;
      buffer[used++] = (char)code;
    }
  }
  buffer[used] = 0;
  return used;
}

QSFixedRect TextCharBox(PDEText t, QSInt32 index) { return TextQuadBox(t, kPDETextChar, index); }

QSFixed TextCharOrigin(PDEText t, QSInt32 index) {
  QSFixedMatrix m;
  GL_READ(PDETextGetMatrix)(t, kPDETextChar, index, &m);
  return m.h;
}

// The caller keeps index + n within the text, as nothing is clipped here. With n at 0 the result
// is the empty rectangle.
QSFixedRect TextCharBBoxes(PDEText t, QSInt32 index, QSInt32 n) {
  QSFixedRect r = RectEmpty();
  for (QSInt32 i = index; i < index + n; ++i) {
    QSFixedRect b;
    GL_READ(PDETextGetBBox)(t, kPDETextChar, i, &b);
    r = RectUnion(r, b);
  }
  return r;
}

// Numbers characters across the page in content order. After a text element of 10 characters and a
// line of 20, index 3 of the next line is 33. The index itself isn't checked, so the character
// count may be passed for the line's end; -1 means the line isn't in this content.
QSInt32 EditLinePageIndex(PDEContent content, PDEContainer line, QSInt32 index) {
  if (!content || !LineIsLine(line)) return -1;
  QSInt32 before = 0;
  const QSInt32 n = GL_READ(PDEContentGetNumElems)(content);
  for (QSInt32 i = 0; i < n; ++i) {
    PDEElement e = GL_READ(PDEContentGetElem)(content, i);
    if (e == line) return before + index;
    // Text elements that aren't lines count as well, or each later position would be too low.
    // EditLineFromPageIndex has to count the same way.
    PDEText t = LineIsLine(e) ? LineGetText(e) : GL_READ(PDEObjectGetType)(e) == kPDEText ? e : nullptr;
    if (t) before += GL_READ(PDETextGetNumChars)(t);
  }
  return -1;
}

// The inverse of EditLinePageIndex. On failure the outputs are null and -1, which callers may read
// without testing the result.
bool EditLineFromPageIndex(PDEContent content, QSInt32 pageIndex, PDEContainer *line, QSInt32 *index) {
  *line = nullptr;
  *index = -1;
  if (!content || pageIndex < 0) return false;
  QSInt32 before = 0;
  const QSInt32 n = GL_READ(PDEContentGetNumElems)(content);
  for (QSInt32 i = 0; i < n; ++i) {
    PDEElement e = GL_READ(PDEContentGetElem)(content, i);
    const bool isLine = LineIsLine(e);
    PDEText t = isLine ? LineGetText(e) : GL_READ(PDEObjectGetType)(e) == kPDEText ? e : nullptr;
    if (!t) continue;
    const QSInt32 count = GL_READ(PDETextGetNumChars)(t);
    // The strict comparison gives a boundary to the following text: after 10 and 20 characters,
    // position 30 is index 0 of the next line, not the end of the previous one. An empty line can
    // never match.
    if (pageIndex < before + count) {
      if (!isLine) return false;
      *line = e;
      *index = pageIndex - before;
      return true;
    }
    before += count;
  }
  return false;
}

EditLine *EditLineForSelection(QVDoc doc, QSAtom type) {
  if (!doc) return nullptr;
  // Both 0 and -1 ask for whatever type is selected at present.
  if (type == (QSAtom)-1 || type == 0) type = GL_VIEW(QVDocGetSelectionType)(doc);
  // This is the record the document's selection holds, not a copy; for host text, by contrast, a
  // new record is made that the caller must release.
  if (type == EditLineSelectionType()) return static_cast<EditLine *>(GL_VIEW(QVDocGetSelection)(doc));
  if (type != EditLineHostTextType()) return nullptr;
  auto select = static_cast<PDTextSelect>(GL_VIEW(QVDocGetSelection)(doc));
  if (!select) return nullptr;
  EditLine *record = nullptr;
  PDPage page = nullptr;
  QSPlugInTry([&] {
    page = GL_MODEL(PDDocAcquirePage)(GL_VIEW_AS(QVDocGetPDDoc, GLQVDocGetPDDocProc)(doc),
                                      GL_MODEL(PDTextSelectGetPage)(select));
  });
  if (!page) return nullptr;
  record = EditLineFromTextSelect(page, select);
  // The record acquired the page for itself in EditLineNew, so this hold can end here.
  QSPlugInTry([&] { GL_MODEL(PDPageRelease)(page); });
  return record;
}

EditLine *EditLineFromTextSelect(PDPage page, PDTextSelect select) {
  if (!page || !select) return nullptr;
  EditLine *result = nullptr;
  PDTextSelect made = nullptr;
  bool installed = false;
  PDTextSelectRange *saved = nullptr;
  PDWordFinder finder = nullptr;
  QSInt32 pageNumber = -1;
  bool held = false;
  // What needs cleaning up is declared outside the lambda, so the code after it can release the
  // word list, the ranges and the new selection even when a call raises halfway.
  const QSErrorCode code = QSPlugInTry([&] {
    const QSInt32 rotate = GL_MODEL(PDPageGetRotate)(page);
    QVDoc doc = nullptr;
    bool reinstall = false;
    QSInt32 count = 0;
    // On a rotated page the selection is taken apart and rebuilt: its ranges are saved, the host's
    // selection is cleared if it is this one, the content is fetched, and a new selection is made
    // from the ranges. After the clearing, select must not be used.
    if (rotate != 0) {
      if (!PageContentGet(page, false)) return;
      count = GL_MODEL(PDTextSelectGetNumRanges)(select);
      if (count < 0) count = 0;
      if (count > 0) {
        // The byte count is checked before it is narrowed to the allocator's
        // 32 bits.
        if ((uint64_t)count * sizeof(PDTextSelectRange) > 0xFFFFFFFFu) QSPlugInRaise(GLErrNoMemory);
        saved = static_cast<PDTextSelectRange *>(GLAlloc((QSUns32)((uint64_t)count * sizeof(PDTextSelectRange))));
        if (!saved) QSPlugInRaise(GLErrNoMemory);
        for (QSInt32 i = 0; i < count; ++i) GL_MODEL(PDTextSelectGetRange)(select, i, &saved[i]);
      }
      doc = ViewerDocOfPDDoc(GL_MODEL(PDPageGetDoc)(page));
      if (doc && GL_VIEW(QVDocGetSelectionType)(doc) == EditLineHostTextType() &&
          GL_VIEW(QVDocGetSelection)(doc) == select) {
        GL_VIEW(QVDocClearSelection)(doc, 0);  // the host frees the old selection
        reinstall = true;
      }
    }
    PDEContent content = PageContentGet(page, false);
    if (!content) return;
    PDTextSelect use = select;
    if (rotate != 0) {
      made = GL_MODEL(PDTextSelectCreateRanges)(page, saved, count);
      // Once installed, the new selection belongs to the document. If it isn't, the cleanup after
      // the lambda destroys it.
      if (reinstall && made) installed = GL_VIEW(QVDocSetSelection)(doc, EditLineHostTextType(), made, 1) != 0;
      GLFree(saved);
      saved = nullptr;
      use = made;
    }
    if (!use || GL_MODEL(PDTextSelectGetNumRanges)(use) < 1) return;
    PDTextSelectRange range;
    GL_MODEL(PDTextSelectGetRange)(use, 0, &range);
    finder = GL_MODEL(PDDocGetWordFinder)(GL_MODEL(PDPageGetDoc)(page), 0);
    if (!finder) return;
    pageNumber = GL_MODEL(PDPageGetNumber)(page);
    PDWord first = nullptr;
    QSInt32 words = 0;
    GL_MODEL(PDWordFinderAcquireWordList)(finder, pageNumber, &first, nullptr, nullptr, &words);
    held = true;
    // Range ends are exclusive: first 4 and end 7 cover words 4, 5 and 6, so the last word is end
    // - 1. An open or zero end leaves last null.
    PDWord w1 = range.first >= 0 ? GL_MODEL(PDWordFinderGetNthWord)(finder, range.first) : nullptr;
    PDWord last =
        range.end != kOpenEnd && range.end > 0 ? GL_MODEL(PDWordFinderGetNthWord)(finder, range.end - 1) : nullptr;
    if (!w1) return;
    PDEContainer line = nullptr, endLine = nullptr;
    QSInt32 start = -1, end = -1;
    EditLineFromPageIndex(content, GL_MODEL(PDWordGetCharOffset)(w1), &line, &start);
    if (last) {
      // Page position of the last word's final character: offset 40, length 5 and delta 0 give 44.
      // In a line that starts at 30 this is index 14, and the later increment makes it the
      // exclusive end 15.
      const QSInt32 endChar = GL_MODEL(PDWordGetCharOffset)(last) + GL_MODEL(PDWordGetLength)(last) +
                              GL_MODEL(PDWordGetCharDelta)(last) - 1;
      EditLineFromPageIndex(content, endChar, &endLine, &end);
    }
    // Cleared before the call, so that an error raised by it doesn't make the cleanup release the
    // list a second time. From here on last serves only as a flag and isn't passed to the word
    // finder.
    held = false;
    GL_MODEL(PDWordFinderReleaseWordList)(finder, pageNumber);
    if (!line) return;
    EditLine *r = EditLineNew(kEditLineOrdinary, page);
    if (!r) QSPlugInRaise(GLErrNoMemory);
    result = r;
    r->line = line;
    r->rangeCount = 1;
    r->anchor = start;
    if (last) {
      end += 1;
      // A record covers one line, so a selection that ends in another line, or where no line was
      // found, is cut at the end of the first.
      if (endLine != line) {
        end = CharCount(line);
        WarnOnce();
      }
      // Keeps selCount from going negative.
      if (end < start) end = start;
      r->ranges[0] = {start, end};
      r->selCount = end - start;
      EditLineUpdateBox(r);
    } else {
      // With no end word the whole line is taken. EditLineSelectLine replaces this range, while
      // the anchor stays at the first word.
      r->ranges[0] = {start, start};
      EditLineSelectLine(r);
      WarnOnce();
    }
  });
  // Still set if the lambda left early with the word list acquired, by a return or by an error.
  if (held) QSPlugInTry([&] { GL_MODEL(PDWordFinderReleaseWordList)(finder, pageNumber); });
  GLFree(saved);
  if (made && !installed) QSPlugInTry([&] { GL_MODEL(PDTextSelectDestroy)(made); });
  if (code) {
    EditLineRelease(result);
    return nullptr;
  }
  return result;
}

// Searches forward from the current record and doesn't wrap: null after the last suspect. A record
// of another page is ignored, so the search then starts at the first entry.
EditLine *EditLineNextSuspect(PDPage page, const EditLine *current) {
  if (!page) return nullptr;
  if (current && !SamePage(current->page, page)) current = nullptr;
  PDEContent content = PageContentGet(page, false);
  if (!content) return nullptr;
  SuspectRec *list = nullptr;
  const QSInt32 count = SuspectList(page, &list);
  QSInt32 from = 0, position = -1;
  if (current && current->kind == kEditLineSuspect && current->suspectIndex >= 0 && current->suspectIndex < count) {
    const SuspectRec &s = list[current->suspectIndex];
    // A suspect at position 20 with length 4 continues at 24, so entries that begin inside it are
    // skipped even though they come later in the list.
    position = s.position + s.length;
    from = current->suspectIndex + 1;
  } else if (current && current->line) {
    position = EditLinePageIndex(content, current->line, current->bounded ? current->lineEnd : SelEnd(current));
  }
  QSFixedRect crop;
  GL_MODEL(PDPageGetCropBox)(page, &crop);
  for (QSInt32 i = from; i < count; ++i) {
    // Suspects wholly outside the crop box are passed over.
    if (list[i].position < position || !RectOverlap(list[i].box, crop)) continue;
    if (EditLine *r = SuspectRecord(page, content, list, i)) return r;
  }
  return nullptr;
}

// Where boxes overlap, the earlier list entry wins, unless no record can be made for it.
EditLine *EditLineSuspectAtPoint(PDPage page, const QSFixedPoint &point) {
  PDEContent content = PageContentGet(page, false);
  if (!content) return nullptr;
  SuspectRec *list = nullptr;
  const QSInt32 count = SuspectList(page, &list);
  for (QSInt32 i = 0; i < count; ++i) {
    if (!RectContains(list[i].box, point)) continue;
    if (EditLine *r = SuspectRecord(page, content, list, i)) return r;
  }
  return nullptr;
}
