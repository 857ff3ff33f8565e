// The document record: the open-document list, reference counting and
// teardown, flags, rights, error records and document-level accessors.
#include "model_priv.h"
#include "pd_page.h"

#include <cstring>
#include <utility>

#include "lin_hints_priv.h"
#include "qs_mem.h"
#include "security_priv.h"

namespace {

// Only ever counts up. PDDocNewRecord and PDDocNewSerial both draw from it, so a reloaded document
// gets a different serial number than before.
QSInt32 gSerialCounter = 0;

// Null while the model has no globals; callers then treat every document as not open.
QSArray OpenList() {
  PDModelGlobals *g = PDGetModelGlobals();
  return g ? g->openDocs : nullptr;
}

// Compares pointers without reading through doc, so it can be asked about a document that has
// already been freed. Null gives -1.
QSInt32 IndexOf(PDDoc doc) {
  QSArray docs = OpenList();
  if (!docs || !doc) return -1;
  for (QSUns16 i = 0; i < QSArrayCount(docs); ++i)
    if (QSArrayElem(docs, PDDoc, i) == doc) return i;
  return -1;
}

// Runs a teardown step; a failing step does not keep the rest from running.
template <class F>
void Step(F &&f) {
  QSTryIgnore(std::forward<F>(f));
}

}  // namespace

// Must come before the first access to a field of doc, because it is what tells a live record from
// a stale pointer.
extern "C" void PDDocCheckOpen(PDDoc doc) {
  if (IndexOf(doc) < 0) QSRaiseNoReturn(PDErrNotOpen);
}

// Returns a record with one reference, owned by the caller. Any failure on the way tears the
// partly built record down and passes the error on.
PDDoc PDDocNewRecord(QSBool smallPages) {
  QSArray docs = OpenList();
  if (!docs) QSRaiseNoReturn(PDErrNotOpen);
  // The zero fill matters: PDDocTearDown tells by the null fields which parts were never made.
  auto *doc = static_cast<PDDoc>(QSMemCallocChecked(1, sizeof(PDDocRec)));
  doc->refCount = 1;
  // Negative means not counted yet; PDDocGetNumPages counts on first use.
  doc->pageCount = -1;
  doc->perms = PDPermAll;
  QSErrorCode err = QSTry([&] {
    doc->lymDoc = LymDocAlloc(smallPages);
    LymDocSetClientData(doc->lymDoc, doc);
    doc->serial = gSerialCounter++;
    doc->pages = QSArrayNewEx((QSUns16)sizeof(void *), 16, 0);
    doc->thumbs = QSArrayNewEx((QSUns16)sizeof(void *), 16, 0);
    doc->pageFlagMemo = QSArrayNewEx(8, 16, 0);
    doc->fontTable = PDContent().docFontTableCreate(doc);
    doc->wordFinder = PDContent().wordFinderCreate(doc, 0, 0, 0, 0, 14, 0);
    // Joins the open list last, so a record whose setup failed earlier is never found there.
    QSArrayPushPtr(docs, doc);
  });
  if (err) {
    PDDocTearDown(doc);
    QSRaiseNoReturn(err);
  }
  return doc;
}

void PDDocNewSerial(PDDoc doc) { doc->serial = gSerialCounter++; }

// Frees everything whatever the reference count, and copes with a half-built record. Steps that
// may raise are run through Step, so that later ones still happen.
void PDDocTearDown(PDDoc doc) {
  if (!doc) return;
  // Pages are released while the document is still in the open list; once it is removed below,
  // PDDocCheckOpen refuses it.
  Step([&] { PDContent().docReleaseAllPages(doc); });
  PDLinHintsFree(static_cast<PDLinHintsRec *>(doc->hints));
  doc->hints = nullptr;
  if (doc->fontTable) Step([&] { PDContent().docFontTableDestroy(doc->fontTable); });
  doc->fontTable = nullptr;
  QSInt32 index = IndexOf(doc);
  if (index >= 0) QSArrayRemove(OpenList(), (QSUns16)index);
  Step([&] { PDContent().docFlushDecodedStreams(doc, 1); });
  if (doc->pages) {
    PDDocFreePageRecords(doc);
    QSArrayDestroy(doc->pages);
  }
  if (doc->thumbs) {
    PDDocFreeThumbs(doc);
    QSArrayDestroy(doc->thumbs);
  }
  if (doc->pageFlagMemo) QSArrayDestroy(doc->pageFlagMemo);
  PDPageTreeFreeLookups(doc);
  PDDocReleaseSecurity(doc);
  if (doc->wordFinder) Step([&] { PDContent().wordFinderDestroy(doc->wordFinder); });
  // The LymDoc reads through readStream and the stream reads the file, so they go in that order,
  // from user to source.
  if (doc->lymDoc) Step([&] { LymDocDestroy(doc->lymDoc); });
  if (doc->readStream) Step([&] { QSStreamClose(doc->readStream); });
  // A file handed in by the caller has fileOpenedHere at 0 and is left open.
  if (doc->file && doc->fileOpenedHere) {
    // Only a file the model made for this document is ever removed: the
    // flag alone may have been set on a user's own file.
    if ((doc->flags & PDDocDeleteOnClose) && doc->fileIsOurs)
      QSFileCloseAndRemove(doc->file);
    else
      QSFileClose(doc->file);
  }
  for (QSInt32 i = 0; i < PDDocMaxErrors; ++i) QSMemFree(doc->errors[i].text);
  QSMemFree(doc);
}

// Takes no reference, so a caller that keeps the result must acquire it. An error while comparing
// one file counts as no match, and the search goes on.
PDDoc PDDocFindOpen(QSFileSys fileSys, QSPathName path) {
  QSArray docs = OpenList();
  if (!docs || !path) return nullptr;
  for (QSUns16 i = 0; i < QSArrayCount(docs); ++i) {
    PDDoc doc = QSArrayElem(docs, PDDoc, i);
    if (!doc->file) continue;
    bool same = false;
    QSTryIgnoreButNoMemory([&] { same = QSFileRefersToPath(doc->file, fileSys, path) != 0; });
    if (same) return doc;
  }
  return nullptr;
}

void PDDocSetFileIsTemporary(PDDoc doc, QSBool ours) {
  PDDocCheckOpen(doc);
  doc->fileIsOurs = ours ? 1 : 0;
}

extern "C" PDDoc QSCALL PDDocAcquire(PDDoc doc) {
  PDDocCheckOpen(doc);
  doc->refCount++;
  return doc;
}

// A release of something that is not an open document would free it twice;
// it is refused instead.
extern "C" void QSCALL PDDocRelease(PDDoc doc) {
  if (!doc) return;
  PDDocCheckOpen(doc);
  if (--doc->refCount > 0) return;
  PDDocTearDown(doc);
}

extern "C" void QSCALL PDDocClose(PDDoc doc) { PDDocRelease(doc); }

extern "C" void PDDocAddRef(PDDoc doc) {
  PDDocCheckOpen(doc);
  doc->refCount++;
}

// Unlike PDDocRelease this never tears down: at 0 the document stays open and listed.
extern "C" void PDDocDropRef(PDDoc doc) {
  PDDocCheckOpen(doc);
  if (doc->refCount <= 0) QSRaiseNoReturn(PDErrRefUnderflow);
  doc->refCount--;
}

extern "C" QSInt32 PDDocGetRefCount(PDDoc doc) {
  PDDocCheckOpen(doc);
  return doc->refCount;
}

// The dirty and repaired states live in the LymDoc and are added to the result at each call,
// without being stored in doc->flags.
extern "C" PDDocFlags QSCALL PDDocGetFlags(PDDoc doc) {
  PDDocCheckOpen(doc);
  PDDocFlags flags = doc->flags;
  if (LymDocIsDirty(doc->lymDoc)) flags |= PDDocNeedsSave | PDDocIsModified;
  if (LymDocWasRepaired(doc->lymDoc)) flags |= PDDocWasRepaired;
  return flags;
}

// Only adds flags; bits outside the settable mask are dropped. Either save flag also marks the
// LymDoc dirty, which PDDocGetFlags then reports as both needing a save and modified.
extern "C" void QSCALL PDDocSetFlags(PDDoc doc, PDDocFlags flags) {
  PDDocCheckOpen(doc);
  doc->flags |= flags & PDDocSettableFlags;
  if (flags & (PDDocNeedsSave | PDDocRequiresFullSave)) LymDocSetDirty(doc->lymDoc, 1);
}

// Clearing PDDocNeedsSave also makes the LymDoc clean; clearing PDDocIsModified alone does not, so
// PDDocGetFlags goes on reporting it while the LymDoc is dirty.
extern "C" void QSCALL PDDocClearFlags(PDDoc doc, PDDocFlags flags) {
  PDDocCheckOpen(doc);
  doc->flags &= ~(flags & PDDocClearableFlags);
  if (flags & PDDocNeedsSave) LymDocSetDirty(doc->lymDoc, 0);
}

extern "C" PDPerms QSCALL PDDocGetPermissions(PDDoc doc) {
  PDDocCheckOpen(doc);
  return doc->perms;
}

extern "C" void PDDocCheckPermission(PDDoc doc, PDPerms perms) {
  PDDocCheckOpen(doc);
  // All the rights asked for must be there: asking for two while holding one raises.
  if ((doc->perms & perms) != perms) QSRaiseNoReturn(PDErrNoPermission);
}

extern "C" LymDoc QSCALL PDDocGetLymDoc(PDDoc doc) {
  PDDocCheckOpen(doc);
  return doc->lymDoc;
}

extern "C" QSFile QSCALL PDDocGetFile(PDDoc doc) {
  PDDocCheckOpen(doc);
  return doc->file;
}

extern "C" LymObj PDDocGetCatalog(PDDoc doc) {
  PDDocCheckOpen(doc);
  return doc->catalog;
}

extern "C" LymObj PDDocGetPagesRoot(PDDoc doc) {
  PDDocCheckOpen(doc);
  return doc->pagesRoot;
}

// Returns the full length even when less is copied: a 16-byte ID with size 8 copies 8 bytes and
// returns 16. A null buffer asks for the length alone, and no terminator is written.
extern "C" QSInt32 QSCALL PDDocGetID(PDDoc doc, QSInt32 element, void *buffer, QSInt32 size) {
  PDDocCheckOpen(doc);
  if (element < 0 || (buffer && size <= 0)) QSRaiseNoReturn(PDErrNotOpen);
  const unsigned char *ids[2] = {nullptr, nullptr};
  QSInt32 lengths[2] = {0, 0};
  if (!LymDocGetID(doc->lymDoc, &ids[0], &ids[1], &lengths[0], &lengths[1])) return 0;
  if (element > 1) return 0;
  QSInt32 length = lengths[element];
  if (buffer && ids[element] && length > 0) std::memcpy(buffer, ids[element], (size_t)(length < size ? length : size));
  return length;
}

extern "C" void QSCALL PDDocGetVersion(PDDoc doc, QSInt16 *major, QSInt16 *minor) {
  PDDocCheckOpen(doc);
  LymDocGetVersion(doc->lymDoc, major, minor);
}

extern "C" QSInt32 QSCALL PDDocGetNumPages(PDDoc doc) {
  PDDocCheckOpen(doc);
  // The count is kept after the first call, so code that changes the page tree must update or
  // reset pageCount.
  if (doc->pageCount < 0) doc->pageCount = PDPageTreeCountPages(doc->pagesRoot);
  return doc->pageCount;
}

// With a buffer the result is what was copied, without the terminator: a 12-letter name and size 8
// give 7 letters and return 7. Without one it is the full length.
extern "C" QSInt32 PDDocGetFileName(PDDoc doc, char *buffer, QSInt32 size) {
  PDDocCheckOpen(doc);
  if (buffer && size > 0) buffer[0] = 0;
  if (!doc->file) return 0;
  char name[257] = {0};
  QSPathName path = QSFileGetPath(doc->file);
  QSFileSys fs = QSFileGetFileSys(doc->file);
  QSErrorCode err = QSFileSysGetNameFromPath(fs, path, name, (QSInt32)sizeof name);
  // Released before the error is raised, so a failed name lookup does not leak the path.
  QSFileSysReleasePath(fs, path);
  QSRaiseIfError(err);
  name[sizeof name - 1] = 0;
  QSInt32 length = (QSInt32)std::strlen(name);
  if (!buffer || size <= 0) return length;
  QSInt32 n = length < size - 1 ? length : size - 1;
  std::memcpy(buffer, name, (size_t)n);
  buffer[n] = 0;
  return n;
}

extern "C" QSInt32 PDDocGetSerialNumber(PDDoc doc) {
  PDDocCheckOpen(doc);
  return doc->serial;
}

extern "C" QSInt32 PDDocGetXrefSectionCount(PDDoc doc) {
  PDDocCheckOpen(doc);
  return LymDocGetSectionCount(doc->lymDoc);
}

// Keeps its own copy of the text. A text of 0xFFFF bytes or more, or one there is no memory for,
// is left out, but the code is still recorded.
extern "C" QSInt32 PDDocRecordError(PDDoc doc, QSErrorCode code, const char *text) {
  PDDocCheckOpen(doc);
  if (doc->errorCount >= PDDocMaxErrors) return 0;
  QSInt32 slot = doc->errorCount++;
  doc->errors[slot].code = code;
  doc->errors[slot].text = nullptr;
  if (text) {
    size_t n = std::strlen(text);
    if (n < 0xFFFF) {
      auto *copy = static_cast<char *>(QSMemAlloc((QSUns32)n + 1));
      if (copy) std::memcpy(copy, text, n + 1);
      doc->errors[slot].text = copy;
    }
  }
  return slot;
}

extern "C" QSInt32 PDDocGetErrorCount(PDDoc doc) {
  PDDocCheckOpen(doc);
  return doc->errorCount;
}

extern "C" QSInt32 PDDocGetError(PDDoc doc, QSInt32 index, QSErrorCode *code, char *buffer, QSInt32 size) {
  PDDocCheckOpen(doc);
  if (index < 0 || index >= doc->errorCount) QSRaiseNoReturn(PDErrNotOpen);
  if (code) *code = doc->errors[index].code;
  const char *text = doc->errors[index].text;
  // An error recorded without text reads as an empty string.
  QSInt32 length = text ? (QSInt32)std::strlen(text) : 0;
  if (!buffer || size <= 0) return length;
  QSInt32 n = length < size - 1 ? length : size - 1;
  if (n > 0) std::memcpy(buffer, text, (size_t)n);
  buffer[n] = 0;
  return n;
}

extern "C" void PDDocClearErrors(PDDoc doc) {
  PDDocCheckOpen(doc);
  // Covers all slots, not just those in use, and nulls each pointer so that PDDocTearDown does not
  // free a text twice.
  for (QSInt32 i = 0; i < PDDocMaxErrors; ++i) {
    QSMemFree(doc->errors[i].text);
    doc->errors[i].text = nullptr;
  }
  doc->errorCount = 0;
}
