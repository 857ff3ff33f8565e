// Pages across documents: insertion (with outline, threads, catalog and
// Info), replacement and moving. Insertion takes back everything it did
// when it fails; the copies are made under the page-copy filter.
#include "pd_insert.h"

#include <cstring>
#include <string>
#include <unordered_set>

#include "model_priv.h"
#include "page_copy_priv.h"
#include "page_priv.h"
#include "pd_bookmark.h"
#include "pd_misc.h"
#include "pd_page.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_file.h"
#include "qs_filesys.h"
#include "qs_mem.h"
#include "qs_notify.h"
#include "qs_time.h"

namespace {

// Fixed part of the disk space CheckRoom asks for, in bytes; the inserted pages' share of the
// source file comes on top.
constexpr QSInt32 kDiskReserve = 204800;
// Below this many available bytes CheckRoom purges kPurgeAmount and measures again. It raises only
// when the second reading is still too low.
constexpr QSUns32 kLowMemory = 50000;
constexpr QSInt32 kPurgeAmount = 70000;

LymObjType Type(LymObj o) { return LymObjGetType(o); }
bool IsDict(LymObj o) { return Type(o) == LymTypeDict; }
bool IsArray(LymObj o) { return Type(o) == LymTypeArray; }
bool IsNull(LymObj o) { return Type(o) == LymTypeNull; }
// Anything that is not a dictionary reads as the null object, so lookups can be chained without a
// check at each step: a missing page, bead or annotation simply yields null for its keys.
LymObj Get(LymObj dict, QSAtom key) { return IsDict(dict) ? LymDictGetValue(dict, key) : LymObjGetNull(); }

// Wraps the caller's optional monitor. With a null monitor each method does nothing, so the page
// loops report progress without testing for one.
struct Monitor {
  PDProgressMonitor monitor;
  void *data;
  void Begin(QSInt32 duration) const {
    if (!monitor) return;
    PDMonitorBegin(monitor, data);
    PDMonitorSetDuration(monitor, duration, data);
  }
  void Value(QSInt32 v) const {
    if (monitor) PDMonitorSetValue(monitor, v, data);
  }
  void End() const {
    if (monitor) PDMonitorEnd(monitor, data);
  }
};

// Checks shared by insertion and replacement; answers the source's minor
// version.
QSInt16 SharedChecks(PDDoc destination, PDDoc source) {
  PDDocCheckOpen(destination);
  PDDocCheckOpen(source);
  PDDocCheckPermission(destination, PDPermEdit);
  // The source needs full access only when it is another document with newHandler set. Copying a
  // document's pages into itself needs no more than the edit permission checked above.
  if (source != destination && source->newHandler && !(PDDocGetPermissions(source) & PDPermFullAccess))
    QSRaiseNoReturn(PDErrNoPermission);
  if (PDDocGetFlags(source) & PDDocNewMajorVersion) QSRaiseNoReturn(PDErrNewMajorVersion);
  QSInt16 major = 0, minor = 0;
  PDDocGetVersion(source, &major, &minor);
  return minor;
}

// Room for the scratch file to grow by the pages' share of the source file,
// and memory to work in; both before anything changes.
void CheckRoom(PDDoc destination, PDDoc source, QSInt32 pages) {
  QSFile scratch = LymDocGetScratchFile(destination->lymDoc);
  if (scratch) {
    // Stays -1 when the free space cannot be read. The error is ignored and the test below then
    // lets the operation go on, so an unknown amount of space does not block it.
    QSInt32 free = -1;
    QSTryIgnore([&] {
      QSFileSys fs = QSFileGetFileSys(scratch);
      QSPathName path = QSFileGetPath(scratch);
      auto release = QSScopeExit([&] { QSFileSysReleasePath(fs, path); });
      free = QSFileSysGetFreeSpace(fs, path);
    });
    int64_t length = source->file ? QSFileGetEOF(source->file) : 0;
    QSInt32 sourcePages = PDDocGetNumPages(source);
    // For a source of 1,000,000 bytes with 10 pages, copying 3 needs 204800 + 100000 * 3 = 504800
    // bytes. The 64-bit product keeps a large file times many pages from overflowing, and the test
    // on sourcePages avoids a division by zero.
    int64_t need = kDiskReserve + (sourcePages > 0 ? length / sourcePages : 0) * (int64_t)pages;
    if (free >= 0 && free < need) QSRaiseNoReturn(PDErrNoDiskSpace);
  }
  if (QSMemAvailable() < kLowMemory) {
    QSMemPurge(kPurgeAmount);
    if (QSMemAvailable() < kLowMemory) QSRaiseNoReturn(QSErrNoMemory);
  }
}

// Raises unless the tree gives a dictionary whose Type is the name Page; a page with no Type is
// refused too. Callers can therefore read the result as a page without checking it again.
LymObj SourcePage(PDDoc source, QSInt32 n) {
  LymObj page = PDPageTreeGetPageObj(source->pagesRoot, n);
  if (!IsDict(page) || Type(Get(page, QSAtom_Type)) != LymTypeName ||
      LymNameGetAtom(Get(page, QSAtom_Type)) != QSAtom_Page)
    QSRaiseNoReturn(PDErrTreeNotDict);
  return page;
}

// The rotation and boxes are noted from the source page, where inherited values can still be
// reached, because the copy will hang under another parent. The caller passes them to
// PDCopyFixPageBoxes once the content has its new place.
LymObj CopyPage(PDCopyContext c, LymObj sourcePage, PDNotedBoxes *noted) {
  LymObj copy = PDCopyObj(c, sourcePage);
  if (!IsDict(copy)) QSRaiseNoReturn(PDErrCopyNotDict);
  *noted = PDCopyNoteBoxes(sourcePage);
  // Registers the copy under the source page's id, which is how a deferred reference to that page
  // finds its target later. An entry already there for the id is kept, since emplace does not
  // overwrite.
  c->copies.emplace(sourcePage.id, copy);
  return copy;
}

// The source page tree is repaired without leaving the source marked as
// changed when it was not.
void RepairSource(PDDoc source) {
  // Read before the repair, which may itself mark the document. A source that already had unsaved
  // changes keeps its mark; only a mark that the repair caused is cleared.
  const bool wasDirty = LymDocIsDirty(source->lymDoc);
  PDPageTreeRepair(source->pagesRoot);
  if (!wasDirty) LymDocSetDirty(source->lymDoc, 0);
}

// Has to run before the first page is copied, so that the filter knows which of the destination's
// fonts it can reuse. An empty destination has no pages to enumerate and is skipped.
void CollectDestinationFonts(PDCopyContext c, PDDoc destination) {
  if (PDDocGetNumPages(destination) > 0)
    PDDocEnumPageRangeFonts(destination, PDAllPages, PDLastPage, PDCopyCollectFont, c, nullptr, nullptr);
}

// The source's file name as an outline title.
std::string SourceTitle(PDDoc source) {
  // Holds up to 128 bytes and a terminator. It starts zeroed, so when the name cannot be read the
  // title comes out empty instead of undefined.
  char name[129] = {0};
  QSTryIgnore([&] { PDDocGetFileName(source, name, (QSInt32)sizeof name); });
  name[sizeof name - 1] = 0;
  if (PDGetHostCodePage() == 0) {
    unsigned char out[129] = {0};
    PDXlateToDocEncoding(reinterpret_cast<const unsigned char *>(name), out, (QSInt32)std::strlen(name));
    // The length is that of the untranslated name: the translation is taken to give one byte for
    // each byte it reads.
    return std::string(reinterpret_cast<const char *>(out), std::strlen(name));
  }
  return name;
}

// Carries one insertion from step to step. The helpers of InsertMain record here what they have
// done to the destination, and UndoInsert reads it to decide what must be taken back, so a new
// kind of change needs either a field here or an entry in the context's change list.
struct InsertState {
  PDDoc destination, source;
  // Page numbers count from 0. The new pages follow page after, with -1 putting them in front of
  // the first; first and last are both included, so n is last - first + 1.
  QSInt32 after, first, last, n;
  PDInsertFlags flags;
  Monitor monitor;
  PDCopyContext c;
  bool skeleton = false;       // the whole source went into an empty tree
  LymObj oldOutlines{};        // the destination's outline root before
  bool outlineIsRoot = false;  // the copied outline became the root
  LymObj grownThreads{};       // a Threads array that existed, and its length
  QSInt32 threadsLength = 0;
  // Info is installed with LymDocSetInfo and not through PDCopyPut, so the change list does not
  // cover its creation and the undo needs this flag.
  bool createdInfo = false;
  // First error of the outline or threads step. It does not undo the insertion: the pages stay and
  // PDDocInsertPages raises it at the very end.
  QSErrorCode optionalErr = 0;
};

// Each copied bead goes into its page's B array: at the first null (the
// place the page copy left for it) or at the end.
void PlaceBeads(LymObj thread) {
  QSTryIgnore([&] {
    LymObj first = Get(thread, QSAtom_F);
    std::unordered_set<QSUns32> seen;
    // Follows the N links from F. A whole ring ends when it is back at the first bead; the set of
    // seen ids also ends a damaged chain that loops without reaching the first bead again, and a
    // missing N ends it because null is no dictionary.
    for (LymObj bead = first; IsDict(bead) && seen.insert(bead.id).second;) {
      LymObj page = Get(bead, QSAtom_P);
      if (IsDict(page)) {
        LymObj b = Get(page, QSAtom_B);
        if (!IsArray(b)) {
          b = LymArrayNew(LymObjGetDoc(page), 0, 4);
          LymDictPutValue(page, QSAtom_B, b);
        }
        QSInt32 n = LymArrayGetLength(b), at = n;
        // With B as [x null y] the bead takes index 1. The next bead on the same page finds no
        // null left, so at stays 3 and it is appended.
        for (QSInt32 i = 0; i < n && at == n; ++i)
          if (IsNull(LymArrayGetElem(b, i))) at = i;
        if (at < n) {
          LymArrayPutElem(b, at, bead);
        } else {
          LymArrayInsertElem(b, n, bead);
        }
      }
      bead = Get(bead, QSAtom_N);
      if (LymObjEqual(bead, first)) break;
    }
  });
}

void CopyThreads(InsertState &s) {
  PDCopyContext c = s.c;
  PDDoc source = s.source, destination = s.destination;
  LymObj threads = Get(source->catalog, QSAtom_Threads);
  if (!IsArray(threads)) return;
  PDCopySetCopyingThreads(true);
  // Switches the mode off on every way out, including an error raised while copying; otherwise
  // later copies would still run as if threads were being copied.
  auto off = QSScopeExit([] { PDCopySetCopyingThreads(false); });
  LymObj target = Get(destination->catalog, QSAtom_Threads);
  // The length is fixed before the loop. When a document is inserted into itself, threads and
  // target are the same array, and a length read on each pass would grow with every thread
  // appended.
  QSInt32 n = LymArrayGetLength(threads);
  if (!IsArray(target)) {
    target = LymArrayNew(destination->lymDoc, 1, n);
    PDCopyPut(c, destination->catalog, QSAtom_Threads, target);
    c->createdThreads = target;
  } else {
    // The existing array is changed in place, which the change list does not see. Its old length
    // is kept so that the undo can cut the appended threads off.
    s.grownThreads = target;
    s.threadsLength = LymArrayGetLength(target);
  }
  for (QSInt32 i = 0; i < n; ++i) {
    LymObj copy = PDCopyObj(c, LymArrayGetElem(threads, i));
    LymArrayInsertElem(target, LymArrayGetLength(target), copy);
    PlaceBeads(copy);
    QSNotifyPDDocAfterAddThread(destination, copy.head, copy.id);
  }
}

void CopyInfo(InsertState &s, bool all) {
  PDCopyContext c = s.c;
  PDDoc source = s.source, destination = s.destination;
  LymDoc ldoc = destination->lymDoc;
  LymObj from = LymDocGetInfo(source->lymDoc);
  LymObj info = LymDocGetInfo(ldoc);
  // A destination without an Info dictionary gets one even when the source has none, because the
  // two dates below are written in either case.
  if (!IsDict(info)) {
    info = LymDictNew(ldoc, 1, 5);
    LymDocSetInfo(ldoc, info);
    s.createdInfo = true;
  }
  if (IsDict(from) && all) {
    // The entries are gathered first and written afterwards. When source and destination are the
    // same document, from and info are one dictionary, which would otherwise be changed while it
    // is being enumerated.
    std::vector<std::pair<QSAtom, LymObj>> pairs;
    LymObjEnum(
        from,
        [](LymObj key, LymObj value, void *cd) -> QSBool {
          static_cast<std::vector<std::pair<QSAtom, LymObj>> *>(cd)->push_back({LymNameGetAtom(key), value});
          return 1;
        },
        &pairs);
    for (const auto &[key, value] : pairs) PDCopyPut(c, info, key, PDCopyObj(c, value));
  } else if (IsDict(from)) {
    for (const char *key : {"Title", "Subject", "Author", "Creator", "Producer"}) {
      QSAtom atom = QSAtomFromString(key);
      // A key the source lacks is left alone, so the destination keeps its own value for it.
      if (LymDictHasKey(from, atom)) PDCopyPut(c, info, atom, LymObjCopyDirect(LymDictGetValue(from, atom), ldoc));
    }
  }
  QSTimeRec now;
  QSGetLocalTimeRec(&now);
  char text[PDDateTextLength + 1] = {0};
  PDDateToText(&now, text, (QSInt32)sizeof text);
  // Written last, so they replace dates copied from the source. CreationDate may then be put
  // twice: the change list holds the original value first and the source's copy second, and
  // undoing last first ends on the original.
  for (const char *key : {"CreationDate", "ModDate"})
    PDCopyPut(c, info, QSAtomFromString(key), LymStringNew(ldoc, 0, text, (QSInt32)std::strlen(text)));
}

// Every catalog entry of the source but the page tree and the outline.
void CopyCatalog(PDCopyContext c, PDDoc source, PDDoc destination) {
  std::vector<std::pair<QSAtom, LymObj>> pairs;
  LymObjEnum(
      source->catalog,
      [](LymObj key, LymObj value, void *cd) -> QSBool {
        QSAtom atom = LymNameGetAtom(key);
        // The page tree is built by the page insertion itself and the outline is attached by
        // CopyOutline; copying either entry here would replace that work.
        if (atom != QSAtom_Pages && atom != QSAtom_Outlines)
          static_cast<std::vector<std::pair<QSAtom, LymObj>> *>(cd)->push_back({atom, value});
        return 1;
      },
      &pairs);
  for (const auto &[key, value] : pairs) {
    LymObj copy = PDCopyObj(c, value);
    // A null handed to PDCopyPut removes the key, so a value that the filter dropped would delete
    // the destination's own entry.
    if (!IsNull(copy)) PDCopyPut(c, destination->catalog, key, copy);
  }
}

// Goes from the last source page to the first and inserts each copy at the same place, directly
// behind page after, so that the pages end up in source order without the insertion point having
// to move.
void InsertPagesOneByOne(InsertState &s) {
  PDDoc dst = s.destination;
  const bool self = s.source == dst;
  QSInt32 index = s.last, shift = 0, k = 0;
  // Copying a document's pages into itself shifts those behind the
  // insertion point: the index follows them.
  if (self && s.after + 1 > s.first && s.after + 1 <= s.last) shift = k = s.last - (s.after + 1) + 1;
  for (QSInt32 j = 1; j <= s.n; ++j) {
    LymObj sourcePage = SourcePage(s.source, index);
    PDNotedBoxes noted;
    LymObj copy = CopyPage(s.c, sourcePage, &noted);
    // True for the first page put into an empty destination. The tree's root then gets that page's
    // MediaBox, inherited or not, as the value for pages without their own.
    if (PDDocGetNumPages(dst) == 0 && noted.hasMedia) {
      LymObj media = PDGetInheritedAttr(sourcePage, QSAtom_MediaBox);
      PDCopyPut(s.c, dst->pagesRoot, QSAtom_MediaBox, LymObjCopyDirect(media, dst->lymDoc));
    }
    PDPageTreeInsertPage(dst->lymDoc, dst->pagesRoot, copy, s.after);
    dst->pageCount = -1;
    // The copies now fill after + 1 to after + j. This is updated after each page so that the undo
    // deletes exactly the pages that got in.
    s.c->rangeEnd = s.after + j;
    PDCopyFixPageBoxes(copy, noted);
    if (shift != 0) {
      // In a self-insertion in front of the range, each new page pushes the rest back by one, so
      // the next page to copy arrives at the same index and index stays. In the other cases the
      // next page is one lower.
      if (--shift == 0) index -= k;
    } else if (!(self && s.after + 1 < index)) {
      --index;
    }
    s.monitor.Value(j + 2);
  }
}

void InsertWholeIntoEmpty(InsertState &s) {
  PDDoc dst = s.destination;
  // Builds the tree for all n pages at once, after which each copy is placed in its slot by
  // position. From here on the undo empties the tree instead of deleting a range, so rangeEnd can
  // wait until the loop is done.
  PDPageTreeBuildSkeleton(dst->lymDoc, dst->pagesRoot, s.n, 1);
  s.skeleton = true;
  dst->pageCount = -1;
  for (QSInt32 i = 0; i < s.n; ++i) {
    LymObj sourcePage = SourcePage(s.source, s.first + i);
    PDNotedBoxes noted;
    LymObj copy = CopyPage(s.c, sourcePage, &noted);
    if (i == 0 && noted.hasMedia) {
      LymObj media = PDGetInheritedAttr(sourcePage, QSAtom_MediaBox);
      PDCopyPut(s.c, dst->pagesRoot, QSAtom_MediaBox, LymObjCopyDirect(media, dst->lymDoc));
    }
    PDPageTreePlacePage(dst->pagesRoot, i, copy);
    PDCopyFixPageBoxes(copy, noted);
    s.monitor.Value(i + 4);
  }
  s.c->rangeEnd = s.after + s.n;
}

void CopyOutline(InsertState &s, bool destinationHadPages) {
  PDDoc dst = s.destination;
  LymObj root = Get(s.source->catalog, QSAtom_Outlines);
  // An outline root with no first item has nothing to show. It is skipped, and outlineCopy stays
  // null so that the undo finds nothing to destroy.
  if (!IsDict(root) || !IsDict(Get(root, QSAtom_First))) return;
  LymObj copy = PDCopyObj(s.c, root);
  // A destination that had pages keeps its outline and gets the copy as a subtree titled with the
  // source's file name. One that was empty takes the copy as its outline root.
  if (destinationHadPages) {
    std::string title = SourceTitle(s.source);
    // Getting the root may make one: the catalog gets its old entry back.
    PDCopyRemember(s.c, dst->catalog, QSAtom_Outlines);
    PDBookmarkAddSubtree(PDDocGetBookmarkRoot(dst), copy, title.c_str());
  } else {
    PDCopyPut(s.c, dst->catalog, QSAtom_Outlines, copy);
    dst->outlinesRoot = copy;
    s.outlineIsRoot = true;
  }
  s.c->outlineCopy = copy;
}

// Takes back what a failed insertion did.
void UndoInsert(InsertState &s) {
  PDDoc dst = s.destination;
  // The stored count and what is remembered about the tree may describe a half-done insertion, so
  // both are dropped before the tree is read again.
  dst->pageCount = -1;
  PDPageTreeForget(dst);
  if (s.skeleton) {
    // The destination had no pages: its tree becomes empty again.
    LymObj kids = LymArrayNew(dst->lymDoc, 0, 0);
    LymDictPutValue(dst->pagesRoot, QSAtom_Kids, kids);
    LymDictPutValue(dst->pagesRoot, QSAtom_Count, LymIntegerNew(dst->lymDoc, 0, 0));
  } else if (s.c->rangeEnd >= s.after + 1 && PDDocGetNumPages(dst) > 0) {
    PDDocDeletePages(dst, s.after + 1, s.c->rangeEnd, nullptr, nullptr);
  }
  // A copy that became the root is not destroyed as a bookmark; restoring the catalog entry below
  // and outlinesRoot at the end detaches it.
  if (!IsNull(s.c->outlineCopy) && !s.outlineIsRoot) PDBookmarkDestroy(s.c->outlineCopy);
  if (!IsNull(s.c->createdThreads)) LymDictClearValue(dst->catalog, QSAtom_Threads);
  // Runs after the pages, the bookmark subtree and the new Threads array are gone, so that the
  // remembered values have the last word. The Threads entry read next is then the restored one.
  PDCopyUndoChanges(s.c);
  // The Threads array that was there (or the copy of it that a replaced
  // catalog entry kept) loses the threads appended to it.
  LymObj threads = Get(dst->catalog, QSAtom_Threads);
  if (IsArray(s.grownThreads) && IsArray(threads) && LymArrayGetLength(threads) > s.threadsLength)
    LymArraySetLength(threads, s.threadsLength);
  if (s.createdInfo) LymDocSetInfo(dst->lymDoc, LymObjGetNull());
  dst->outlinesRoot = s.oldOutlines;
}

// The order matters: the source tree is repaired before pages are read from it, and the
// destination's fonts are collected before anything is copied. An error raised outside the
// optional steps reaches PDDocInsertPages, which undoes the whole insertion.
void InsertMain(InsertState &s) {
  PDDoc dst = s.destination;
  // Taken from the context because the page count no longer tells, once pages have gone in,
  // whether the destination was empty.
  const bool hadPages = !s.c->destinationWasEmpty;
  s.monitor.Value(1);
  RepairSource(s.source);
  s.monitor.Value(2);
  CollectDestinationFonts(s.c, dst);
  s.monitor.Value(3);
  if ((s.flags & PDInsFlagAll) && !hadPages) {
    InsertWholeIntoEmpty(s);
  } else {
    InsertPagesOneByOne(s);
  }
  QSInt32 step = s.n + 3;
  // The optional steps: an error is kept for the end.
  auto optional = [&](auto &&body) {
    // The error is caught here, so a failed outline does not stop the threads, and progress moves
    // on either way. Only the first error is kept.
    QSErrorCode err = QSTry(body);
    if (err && !s.optionalErr) s.optionalErr = err;
    s.monitor.Value(step++);
  };
  if (s.flags & PDInsFlagOutline) optional([&] { CopyOutline(s, hadPages); });
  if (s.flags & PDInsFlagThreads) optional([&] { CopyThreads(s); });
  if (s.flags & PDInsFlagAll) {
    // Not wrapped as optional: an error here or in CopyInfo undoes the insertion.
    CopyCatalog(s.c, s.source, dst);
    s.monitor.Value(step++);
  }
  if (!hadPages || (s.flags & PDInsFlagAll)) {
    CopyInfo(s, (s.flags & PDInsFlagAll) != 0);
    s.monitor.Value(step++);
  }
  // Comes after the pages, outline, threads and catalog, since any of these copies may hold a
  // reference to a page whose own copy was not made yet. Targets must be found before they can be
  // stored in the copied parents.
  PDCopyResolvePending(s.c);
  PDCopyStorePending(s.c);
  s.monitor.Value(step++);
  dst->pageCount = -1;
  PDDocEnumPageRangeFonts(dst, PDAllPages, PDLastPage, PDCopyResetType0Metrics, nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" void QSCALL PDDocInsertPages(PDDoc destination, QSInt32 after, PDDoc source, QSInt32 first, QSInt32 count,
                                        PDInsertFlags flags, PDProgressMonitor monitor, void *monitorData) {
  const QSInt16 minor = SharedChecks(destination, source);
  QSInt32 last = 0;
  // This flag overrides the caller's first and count and brings the outline along even when its
  // own flag is not set.
  if (flags & PDInsFlagAll) {
    first = 0;
    last = PDLastPage;
    flags |= PDInsFlagOutline;
  } else if (count >= 0) {
    // A count of 0 passes here but is refused by the range test below: first 2 gives last 1, which
    // is less than first.
    last = first + count - 1;
  } else if (count == PDAllPages) {
    last = PDLastPage;
  } else {
    QSRaiseNoReturn(QSErrBadParm);
  }
  const QSInt32 sourcePages = PDDocGetNumPages(source);
  if (last == PDLastPage) last = sourcePages - 1;
  if (first == PDAllPages) {
    first = 0;
    last = sourcePages - 1;
  }
  if (first < 0 || first >= sourcePages || last < first || last >= sourcePages) QSRaiseNoReturn(QSErrBadParm);
  const QSInt32 n = last - first + 1;
  const QSInt32 pages = PDDocGetNumPages(destination);
  // Added in 64 bits so that the sum cannot wrap around and slip under the limit.
  if ((int64_t)pages + n > PDMaxPagesAfterInsert) QSRaiseNoReturn(PDErrPageLimit);
  // In an empty destination this gives -1, the one position that the next test accepts there.
  if (after == PDLastPage) after = pages - 1;
  if (after < -1 || after >= pages) QSRaiseNoReturn(QSErrBadParm);
  CheckRoom(destination, source, n);

  // The monitor begins before the copy context is made: a monitor that
  // raises there leaves nothing to free.
  const Monitor mon{monitor, monitorData};
  // The base is the pages plus four further steps; the outline and the threads add one each and
  // the whole-document flag adds two. Three pages with that flag, which implies the outline, give
  // 3 + 4 + 1 + 2 = 10.
  mon.Begin(n + 4 + ((flags & PDInsFlagOutline) ? 1 : 0) + ((flags & PDInsFlagThreads) ? 1 : 0) +
            ((flags & PDInsFlagAll) ? 2 : 0));
  InsertState s{destination, source, after, first, last, n, flags, mon, PDCopyContextNew(destination)};
  s.oldOutlines = destination->outlinesRoot;
  s.grownThreads = LymObjGetNull();
  QSNotifyPDDocBeforeInsertPages(destination, after, source, first, last);
  QSErrorCode err = QSTry([&] { InsertMain(s); });
  if (err) {
    // When the undo fails as well, its own code replaces the first error, telling the caller that
    // the destination may not be as it was.
    if (QSTry([&] { UndoInsert(s); })) err = PDErrInsertUndoFailed;
  } else {
    LymDocRaiseMinorVersion(destination->lymDoc, minor);
  }
  s.monitor.End();
  PDCopyContextFree(s.c);
  destination->pageCount = -1;
  QSErrorCode renumber = QSTry([&] { PDDocRenumberPages(destination); });
  // The insertion's own error comes first, then that of an optional step, then that of
  // renumbering. None is raised until the context is freed and the notifications have gone out.
  if (!err) err = s.optionalErr ? s.optionalErr : renumber;
  QSNotifyPDDocAfterInsertPages(destination, after, source, first, last, err);
  // Counted again because the insertion may have been undone. Going from 10 to 13 pages with after
  // 4, the word finder is told of pages 5 to 7.
  const QSInt32 now = PDDocGetNumPages(destination);
  QSNotifyPDDocAfterPagesChange(destination, PDPageChangeInsert, after, now, err);
  // The pages stay when only an optional part failed (or the undo did):
  // the word finder hears of the pages that are there.
  if (now > pages)
    PDContent().wordFinderNotePageChange(destination, PDPageChangeInsert, after + 1, after + now - pages, 0);
  QSNotifyPDDocAfterThumbsChange(destination);
  QSRaiseIfError(err);
}

extern "C" void QSCALL PDDocReplacePages(PDDoc destination, QSInt32 first, PDDoc source, QSInt32 sourceFirst,
                                         QSInt32 count, QSInt16 mergeNotes, PDProgressMonitor monitor,
                                         void *monitorData) {
  const QSInt16 minor = SharedChecks(destination, source);
  const QSInt32 pages = PDDocGetNumPages(destination);
  // Means from first to the end of the destination; the source must then have as many pages from
  // sourceFirst on.
  if (count == PDAllPages) count = pages - first;
  if (count < 1 || first < 0 || (int64_t)first + count > pages) QSRaiseNoReturn(QSErrBadParm);
  if (sourceFirst < 0 || (int64_t)sourceFirst + count > PDDocGetNumPages(source)) QSRaiseNoReturn(QSErrBadParm);
  CheckRoom(destination, source, count);
  const Monitor mon{monitor, monitorData};
  mon.Begin(count + 4);
  PDCopyContext c = PDCopyContextNew(destination);
  const QSInt32 last = first + count - 1, sourceLast = sourceFirst + count - 1;
  QSNotifyPDDocBeforeReplacePages(destination, first, last, source, sourceFirst, sourceLast);
  // There is no counterpart to UndoInsert here: when a page raises, those replaced before it keep
  // their new content, and the error is raised at the end.
  QSErrorCode err = QSTry([&] {
    mon.Value(1);
    RepairSource(source);
    mon.Value(2);
    CollectDestinationFonts(c, destination);
    mon.Value(3);
    for (QSInt32 i = 0; i < count; ++i) {
      LymObj sourcePage = SourcePage(source, sourceFirst + i);
      // The destination's page dictionary stays in the tree and only its content is exchanged, so
      // references to the page object go on pointing at the right page. The copy serves as a
      // carrier for the new values.
      LymObj page = PDPageTreeGetPageObj(destination->pagesRoot, first + i);
      if (!IsDict(page)) QSRaiseNoReturn(PDErrTreeNotDict);
      PDNotedBoxes noted;
      LymObj copy = CopyPage(c, sourcePage, &noted);
      // The old values are left in place for other holders: a Resources
      // dictionary may be shared with other pages. A full save writes only
      // what is still reached.
      for (QSAtom key : {QSAtom_Contents, QSAtom_Resources, QSAtom_Thumb}) {
        // Cleared first, so that a direct value can change holders.
        LymObj now = Get(copy, key);
        if (LymDictHasKey(copy, key)) LymDictClearValue(copy, key);
        if (LymDictHasKey(page, key)) LymDictClearValue(page, key);
        // A key that the source page lacks must not survive from the old page, so it is removed
        // instead of being set to null.
        if (IsNull(now)) {
          if (LymDictHasKey(page, key)) LymDictRemoveKey(page, key);
        } else {
          LymDictPutValue(page, key, now);
        }
      }
      LymObj notes = Get(copy, QSAtom_Annots), annots = Get(page, QSAtom_Annots);
      // Merges only when the page's Annots is an array or absent. Without mergeNotes the page's
      // own annotations stay as they are.
      if (mergeNotes && IsArray(notes) && (IsArray(annots) || IsNull(annots))) {
        std::vector<LymObj> taken;
        for (QSInt32 k = 0; k < LymArrayGetLength(notes); ++k) {
          LymObj note = LymArrayGetElem(notes, k), text = Get(note, QSAtom_Contents);
          if (!LymObjIsIndirect(note)) continue;  // stays with the copy's array
          LymObj subtype = Get(note, QSAtom_Subtype);
          if (!IsDict(note) || Type(subtype) != LymTypeName || LymNameGetAtom(subtype) != QSAtom_Text ||
              Type(text) != LymTypeString)
            continue;
          QSInt32 tn = 0;
          const unsigned char *tb = LymStringGetBytes(text, &tn);
          // Keeps its own copy of the bytes, so the comparisons do not depend on tb staying valid
          // while other strings are read.
          std::string want(reinterpret_cast<const char *>(tb), (size_t)tn);
          bool known = false;
          for (QSInt32 a = 0; IsArray(annots) && a < LymArrayGetLength(annots) && !known; ++a) {
            LymObj other = Get(LymArrayGetElem(annots, a), QSAtom_Contents);
            if (Type(other) != LymTypeString) continue;
            QSInt32 on = 0;
            const unsigned char *ob = LymStringGetBytes(other, &on);
            // Length and bytes must both match, which also holds for text containing zero bytes. A
            // note whose text already stands in any annotation of the page counts as known and is
            // not added again.
            known = on == tn && std::memcmp(ob, want.data(), (size_t)tn) == 0;
          }
          if (!known) taken.push_back(note);
        }
        if (!taken.empty() && IsNull(annots)) {
          annots = LymArrayNew(destination->lymDoc, 1, (QSInt32)taken.size());
          LymDictPutValue(page, QSAtom_Annots, annots);
        }
        // Appended from the back: if A, B and C were taken, the array ends with C, B, A.
        for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
          // A note names the page it now stands on, not the unplaced copy.
          if (LymDictHasKey(*it, QSAtom_P)) LymDictPutValue(*it, QSAtom_P, page);
          LymArrayInsertElem(annots, LymArrayGetLength(annots), *it);
        }
      }
      // The noted values come from the source page, so the destination page takes over its
      // rotation and boxes along with its content.
      PDCopyFixPageBoxes(page, noted);
      PDDocRereadPageBoxes(destination, page);
      mon.Value(i + 3);
    }
    PDCopyResolvePending(c);
    PDCopyStorePending(c);
    mon.Value(count + 4);
    // Last step inside the try, so the version is raised only when all pages were replaced and the
    // deferred references stored.
    LymDocRaiseMinorVersion(destination->lymDoc, minor);
  });
  mon.End();
  PDCopyContextFree(c);
  destination->pageCount = -1;
  QSErrorCode renumber = QSTry([&] { PDDocRenumberPages(destination); });
  if (!err) err = renumber;
  QSNotifyPDDocAfterReplacePages(destination, first, last, source, sourceFirst, sourceLast, err);
  QSNotifyPDDocAfterPagesChange(destination, PDPageChangeReplace, first, last, err);
  PDContent().wordFinderNotePageChange(destination, PDPageChangeReplace, first, last, 0);
  for (QSInt32 i = first; i <= last; ++i) {
    // Each page has its own try, so one that cannot be acquired does not keep the rest from being
    // announced. The scope exit releases the page even when the notification raises.
    QSTryIgnore([&] {
      PDPage page = PDDocAcquirePage(destination, i);
      auto release = QSScopeExit([&] { PDPageRelease(page); });
      PDPageNotifyContentsDidChangeEx(page, 0);
    });
  }
  QSNotifyPDDocAfterThumbsChange(destination);
  QSRaiseIfError(err);
}

extern "C" void QSCALL PDDocMovePage(PDDoc doc, QSInt32 after, QSInt32 page) {
  PDDocCheckOpen(doc);
  PDDocCheckPermission(doc, PDPermEdit);
  const QSInt32 pages = PDDocGetNumPages(doc);
  if (after < -1 || after > pages - 1 || page < 0 || page > pages - 1) QSRaiseNoReturn(QSErrBadParm);
  QSNotifyPDDocBeforeMovePage(doc, after, page, page);
  QSErrorCode err = QSTry([&] {
    LymObj dict = PDPageTreeGetPageObj(doc->pagesRoot, page);
    if (!IsDict(dict)) QSRaiseNoReturn(PDErrTreeNotDict);
    // Must come before the removal: once the page is out of the tree, inherited values can no
    // longer be read through its parent.
    PDNotedBoxes noted = PDCopyNoteBoxes(dict);
    PDPageTreeRemovePage(dict, 0);
    doc->pageCount = -1;
    // Removing the page moves those behind it down by one. Moving page 2 behind page 5, old page 5
    // is now at 4, so after becomes 4. With after equal to page it becomes page - 1, and the page
    // returns to its old place.
    if (page <= after) --after;
    QSErrorCode placed = QSTry([&] {
      PDPageTreeInsertPage(doc->lymDoc, doc->pagesRoot, dict, after);
      doc->pageCount = -1;
      PDCopyFixPageBoxes(dict, noted);
    });
    if (placed) {
      // Back where it was rather than out of the tree.
      QSTryIgnore([&] {
        // A page without a Parent is taken to be outside the tree and goes back behind page - 1,
        // its old place; for page 0 that is -1, the front. One that was placed before the error
        // stays where it is and only has its boxes set again.
        if (!IsDict(Get(dict, QSAtom_Parent))) PDPageTreeInsertPage(doc->lymDoc, doc->pagesRoot, dict, page - 1);
        PDCopyFixPageBoxes(dict, noted);
      });
      doc->pageCount = -1;
      QSRaiseNoReturn(placed);
    }
  });
  doc->pageCount = -1;
  QSErrorCode renumber = QSTry([&] { PDDocRenumberPages(doc); });
  if (!err) err = renumber;
  // Uses the adjusted after, so after + 1 is where the page now stands. Page 2 moved behind page 5
  // gives 2 to 5, and page 5 moved behind page 1 also gives 2 to 5: the span in which page numbers
  // changed.
  const QSInt32 lower = after + 1 < page ? after + 1 : page, upper = after + 1 > page ? after + 1 : page;
  QSNotifyPDDocAfterMovePage(doc, after, page, page, err);
  QSNotifyPDDocAfterPagesChange(doc, PDPageChangeMove, lower, upper, err);
  PDContent().wordFinderNotePageChange(doc, PDPageChangeMove, lower, upper, 0);
  QSNotifyPDDocAfterThumbsChange(doc);
  QSRaiseIfError(err);
}
