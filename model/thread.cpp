// Article threads and beads.
//
// Rings come from files: every walk along N stops at its start, at a
// missing N, or at a bead it met before, so a chain that loops back on a
// bead other than its start (rho-shaped) still ends.
#include "pd_thread.h"

#include <unordered_set>
#include <vector>

#include "model_priv.h"
#include "nav_priv.h"
#include "page_priv.h"
#include "pd_misc.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_notify.h"

namespace {

LymObjType Type(LymObj o) { return LymObjGetType(o); }
bool IsNull(LymObj o) { return Type(o) == LymTypeNull; }
bool IsDict(LymObj o) { return Type(o) == LymTypeDict; }

// The value is passed back as found, so callers check that it is an array before they use it.
LymObj Threads(PDDoc doc) { return LymDictGetValue(PDDocGetCatalog(doc), QSAtom_Threads); }

// The way back from an object to its document goes through the client data kept on the low-level
// document. A null there raises PDErrNotOpen, so callers need no null check.
PDDoc DocOf(LymObj obj) {
  auto *doc = static_cast<PDDoc>(LymDocGetClientData(LymObjGetDoc(obj)));
  if (!doc) QSRaiseNoReturn(PDErrNotOpen);
  return doc;
}

void CheckModify(LymObj obj) { PDDocCheckPermission(DocOf(obj), PDPermEdit); }

// The R key is what tells a bead from any other dictionary; links, page and thread are not looked
// at. A new bead therefore fails PDBeadFromLymObj until its rectangle has been set.
bool IsBead(LymObj o) { return IsDict(o) && LymDictHasKey(o, QSAtom_R); }

// The beads from `start` along N, each once.
std::vector<LymObj> Ring(LymObj start) {
  std::vector<LymObj> beads;
  std::unordered_set<unsigned long long> seen;
  // The insert fails on a bead already seen, which ends the walk: A to B to C and back to B yields
  // A, B, C. A start that is not a dictionary yields an empty list. The result is a snapshot, so
  // callers may change links while going through it.
  for (LymObj b = start; IsDict(b) && seen.insert(PDObjIdentity(b)).second; b = LymDictGetValue(b, QSAtom_N))
    beads.push_back(b);
  return beads;
}

// Finds the page through the bead's own P, so it has to run before P is changed or the bead
// destroyed. A bead without a page or a page without a list is left as it is.
void RemoveFromPage(LymObj bead) {
  LymObj page = LymDictGetValue(bead, QSAtom_P);
  if (!IsDict(page)) return;
  LymObj list = LymDictGetValue(page, QSAtom_B);
  if (Type(list) != LymTypeArray) return;
  LymArrayRemoveElem(list, bead);
  // An emptied list goes away with its key, because PDDocNeedsBeadArrays takes the presence of B
  // as the sign that the lists exist.
  if (LymArrayGetLength(list) == 0) LymDictRemoveKey(page, QSAtom_B);
}

// Makes the page's list on first use and adds at its end. It does not look for the bead in the
// list first, so calling it twice lists the bead twice.
void AppendToPage(LymObj bead, LymObj pageDict) {
  LymObj list = LymDictGetValue(pageDict, QSAtom_B);
  if (Type(list) != LymTypeArray) {
    list = LymArrayNew(LymObjGetDoc(pageDict), 0, 4);
    LymDictPutValue(pageDict, QSAtom_B, list);
  }
  LymArrayPutElem(list, LymArrayGetLength(list), bead);
}

// Takes the bead out of its ring and leaves it as a ring of one. If it carries T, the thread's F
// and the T mark pass to the next bead.
void Unlink(LymObj bead) {
  // Both neighbours are read up front, since the bead's own links are overwritten at the end.
  LymObj prev = LymDictGetValue(bead, QSAtom_V), next = LymDictGetValue(bead, QSAtom_N);
  bool alone = IsNull(next) || LymObjEqual(next, bead);
  if (LymDictHasKey(bead, QSAtom_T)) {
    LymObj thread = PDBeadGetThread(bead);
    if (!IsDict(thread)) QSRaiseNoReturn(PDErrBadThread);
    LymObj first = LymDictGetValue(thread, QSAtom_F);
    if (IsDict(first)) LymDictRemoveKey(first, QSAtom_T);
    // When F names this very bead, the line above has already taken T away; the test covers a
    // thread whose F names another dictionary.
    if (LymDictHasKey(bead, QSAtom_T)) LymDictRemoveKey(bead, QSAtom_T);
    if (alone || !IsDict(next)) {
      // No bead is left to lead the thread, so F becomes null.
      LymDictPutValue(thread, QSAtom_F, LymObjGetNull());
    } else {
      LymDictPutValue(thread, QSAtom_F, next);
      LymDictPutValue(next, QSAtom_T, thread);
    }
  }
  // Joins the neighbours: taking B out of A, B, C gives C.V = A and A.N = C. In a ring of two both
  // neighbours are the same bead, which ends up pointing at itself both ways.
  if (IsBead(next) && !LymObjEqual(next, bead)) {
    LymDictPutValue(next, QSAtom_V, prev);
    if (IsDict(prev)) LymDictPutValue(prev, QSAtom_N, next);
  }
  // Pointing at itself is the same state PDBeadNew leaves, so the bead can be given to
  // PDBeadInsert again.
  LymDictPutValue(bead, QSAtom_V, bead);
  LymDictPutValue(bead, QSAtom_N, bead);
}

// Keeps the document's unsaved-changes state through a repair.
template <class F>
void KeepingDirtyState(PDDoc doc, F &&f) {
  LymDoc lym = PDDocGetLymDoc(doc);
  QSBool dirty = LymDocIsDirty(lym);
  // The error is caught first and raised again last, so that the flag is put back on failure too.
  QSErrorCode err = QSTry(std::forward<F>(f));
  LymDocSetDirty(lym, dirty);
  QSRaiseIfError(err);
}

}  // namespace

// Errors while reading are swallowed and give 0, the same answer as for a document without
// threads.
extern "C" QSInt32 QSCALL PDDocGetNumThreads(PDDoc doc) {
  QSInt32 n = 0;
  QSTryIgnore([&] {
    LymObj threads = Threads(doc);
    if (Type(threads) == LymTypeArray) n = LymArrayGetLength(threads);
  });
  return n;
}

extern "C" PDThread QSCALL PDDocGetThread(PDDoc doc, QSInt32 index) {
  LymObj thread = LymObjGetNull();
  QSTryIgnore([&] {
    LymObj threads = Threads(doc);
    if (Type(threads) == LymTypeArray) thread = LymArrayGetElem(threads, index);
  });
  return thread;
}

// Unlike the two getters above, this lets errors through: an element that is not a dictionary
// raises PDErrBadThread if it comes before the match. No match gives -1.
extern "C" QSInt32 QSCALL PDDocGetThreadIndex(PDDoc doc, PDThread thread) {
  PDThreadFromLymObj(thread);
  LymObj threads = Threads(doc);
  if (Type(threads) != LymTypeArray) return -1;
  QSInt32 n = LymArrayGetLength(threads);
  for (QSInt32 i = 0; i < n; ++i)
    if (LymObjEqual(PDThreadFromLymObj(LymArrayGetElem(threads, i)), thread)) return i;
  return -1;
}

extern "C" void QSCALL PDDocAddThread(PDDoc doc, QSInt32 index, PDThread thread) {
  PDDocCheckPermission(doc, PDPermEdit);
  QSTryIgnoreButNoMemory([&] {
    LymObj catalog = PDDocGetCatalog(doc);
    LymObj threads = Threads(doc);
    if (Type(threads) != LymTypeArray) {
      threads = LymArrayNew(PDDocGetLymDoc(doc), 1, 4);
      LymDictPutValue(catalog, QSAtom_Threads, threads);
    }
    // The index names the thread to insert after: -1 puts the new one at the front, 0 puts it
    // second. -2 means the end, so with three threads it becomes position 3.
    QSInt32 at = index == -2 ? LymArrayGetLength(threads) : index + 1;
    LymArrayInsertElem(threads, at, thread);
  });
  QSNotifyPDDocAfterAddThread(doc, thread.head, thread.id);
}

extern "C" void QSCALL PDDocRemoveThread(PDDoc doc, QSInt32 index) {
  // Refused before the will-remove notification, so that no listener hears
  // of a removal that does not happen.
  PDDocCheckPermission(doc, PDPermEdit);
  QSNotifyPDDocWillRemoveThread(doc, index);
  QSTryIgnoreButNoMemory([&] {
    LymObj threads = Threads(doc);
    LymObj thread = LymArrayGetElem(threads, index);
    if (!IsDict(thread)) return;
    // The beads have a try of their own, so that a damaged ring does not keep the thread itself
    // from being removed.
    QSTryIgnoreButNoMemory([&] {
      // The count is taken before anything is destroyed and bounds the loop, which thus ends even
      // if F fails to move on.
      size_t count = Ring(LymDictGetValue(thread, QSAtom_F)).size();
      for (size_t i = 0; i < count; ++i) {
        // F is read afresh on each pass because PDBeadDestroy has moved it to the next bead
        // through Unlink.
        LymObj first = LymDictGetValue(thread, QSAtom_F);
        if (!IsDict(first)) break;
        PDBeadDestroy(first);
      }
    });
    // The array entry goes first, while the object it is matched against still exists.
    LymArrayRemoveElem(threads, thread);
    LymObjDestroy(thread);
    if (LymArrayGetLength(threads) == 0) LymDictRemoveKey(PDDocGetCatalog(doc), QSAtom_Threads);
  });
  QSNotifyPDDocDidRemoveThread(doc, index);
}

// The new thread is an empty dictionary, not yet listed or linked to beads; PDDocAddThread and
// PDThreadSetFirstBead do that.
extern "C" PDThread QSCALL PDThreadNew(PDDoc doc) {
  PDDocCheckPermission(doc, PDPermEdit);
  return LymDictNew(PDDocGetLymDoc(doc), 1, 4);
}

// Destroys the thread's dictionary and does not touch its beads or its entry in the Threads array.
// PDDocRemoveThread takes care of those.
extern "C" void QSCALL PDThreadDestroy(PDThread thread) {
  if (IsNull(thread)) return;
  CheckModify(thread);
  LymObjDestroy(thread);
}

extern "C" QSInt16 QSCALL PDThreadIsValid(LymObj obj) { return IsDict(obj); }

extern "C" PDThread QSCALL PDThreadFromLymObjOrNull(LymObj obj) { return IsDict(obj) ? obj : LymObjGetNull(); }

extern "C" PDThread QSCALL PDThreadFromLymObj(LymObj obj) {
  if (!IsDict(obj)) QSRaiseNoReturn(PDErrBadThread);
  return obj;
}

extern "C" QSInt16 PDThreadEqual(PDThread a, PDThread b) {
  return LymObjEqual(PDThreadFromLymObj(a), PDThreadFromLymObj(b));
}

extern "C" PDBead QSCALL PDThreadGetFirstBead(PDThread thread) {
  return LymDictGetValue(PDThreadFromLymObj(thread), QSAtom_F);
}

extern "C" void QSCALL PDThreadSetFirstBead(PDThread thread, PDBead bead) {
  PDThreadFromLymObj(thread);
  CheckModify(thread);
  LymObj old = LymDictGetValue(thread, QSAtom_F);
  // T leaves the old first bead before the new one gets it. In this order, setting the same bead
  // again still ends with T in place.
  if (IsBead(old) && LymDictHasKey(old, QSAtom_T)) LymDictRemoveKey(old, QSAtom_T);
  LymDictPutValue(thread, QSAtom_F, bead);
  if (IsBead(bead)) LymDictPutValue(bead, QSAtom_T, thread);
}

extern "C" QSInt32 QSCALL PDThreadGetInfo(PDThread thread, const char *key, char *buffer, QSInt32 size) {
  LymObj info = LymDictGetValue(PDThreadFromLymObj(thread), QSAtom_I);
  if (!IsDict(info)) return 0;
  return PDDictCopyText(info, key, buffer, size);
}

extern "C" void QSCALL PDThreadSetInfo(PDThread thread, const char *key, const char *bytes, QSInt32 length) {
  PDThreadFromLymObj(thread);
  CheckModify(thread);
  // A null pointer is accepted for the bytes when the length is 0, which stores an empty string.
  if (!key || length < 0 || (length > 0 && !bytes)) QSRaiseNoReturn(QSErrBadParm);
  LymDoc lym = LymObjGetDoc(thread);
  LymObj info = LymDictGetValue(thread, QSAtom_I);
  // The info dictionary is made when the first entry is set.
  if (!IsDict(info)) {
    info = LymDictNew(lym, 1, 4);
    LymDictPutValue(thread, QSAtom_I, info);
  }
  LymDictPutValue(info, QSAtomFromString(key), LymStringNew(lym, 0, bytes, length));
  QSNotifyPDThreadAfterSetInfo(thread.head, thread.id);
}

extern "C" QSInt32 PDThreadGetNumBeads(PDThread thread) {
  LymObj first = PDThreadGetFirstBead(thread);
  if (!IsBead(first)) return 0;
  return (QSInt32)Ring(first).size();
}

extern "C" PDBead QSCALL PDBeadNew(PDPage page, const QSFixedRect *rect) {
  PDPageCheckValid(page);
  PDDoc doc = PDPageGetDoc(page);
  PDDocCheckPermission(doc, PDPermEdit);
  if (!rect) QSRaiseNoReturn(QSErrBadParm);
  LymObj pageDict = PDPageGetLymObj(page);
  LymObj bead = LymDictNew(PDDocGetLymDoc(doc), 1, 4);
  LymDictPutValue(bead, QSAtom_P, pageDict);
  // Errors other than lack of memory are dropped here, so the caller gets a bead even if the
  // page's list could not be extended.
  QSTryIgnoreButNoMemory([&] { AppendToPage(bead, pageDict); });
  PDBeadSetRect(bead, rect);
  // A new bead is a ring of one, which is what Unlink tests for and PDBeadInsert starts from.
  LymDictPutValue(bead, QSAtom_V, bead);
  LymDictPutValue(bead, QSAtom_N, bead);
  return bead;
}

extern "C" void QSCALL PDBeadDestroy(PDBead bead) {
  PDBeadFromLymObj(bead);
  CheckModify(bead);
  // Unlink needs the links and RemoveFromPage needs P, so both run before the object is destroyed.
  Unlink(bead);
  RemoveFromPage(bead);
  LymObjDestroy(bead);
}

extern "C" PDBead QSCALL PDBeadGetNext(PDBead bead) {
  if (IsNull(bead)) return bead;
  return LymDictGetValue(bead, QSAtom_N);
}

extern "C" PDBead QSCALL PDBeadGetPrev(PDBead bead) {
  if (IsNull(bead)) return bead;
  return LymDictGetValue(bead, QSAtom_V);
}

// Puts newBead right after bead. Any links newBead had are overwritten without mending its old
// ring, so it should be alone, fresh from PDBeadNew or PDBeadUnlinkFromThread.
extern "C" void QSCALL PDBeadInsert(PDBead bead, PDBead newBead) {
  PDBeadFromLymObj(bead);
  PDBeadFromLymObj(newBead);
  CheckModify(bead);
  LymObj after = LymDictGetValue(bead, QSAtom_N);
  // Without a usable N the bead counts as its own successor, and the result is a proper ring of
  // two.
  if (!IsDict(after)) after = bead;
  LymDictPutValue(bead, QSAtom_N, newBead);
  LymDictPutValue(newBead, QSAtom_V, bead);
  LymDictPutValue(newBead, QSAtom_N, after);
  LymDictPutValue(after, QSAtom_V, newBead);
}

extern "C" PDPage QSCALL PDBeadGetPage(PDBead bead, PDDoc doc) {
  PDPage page = nullptr;
  QSTryIgnoreButNoMemory([&] {
    LymObj dict = LymDictGetValue(bead, QSAtom_P);
    if (!IsDict(dict)) return;
    QSInt32 n = PDPageTreeGetPageNum(dict);
    // The page is acquired for the caller, who has to release it. A negative number leaves the
    // result null.
    if (n >= 0) page = PDDocAcquirePage(doc, n);
  });
  return page;
}

extern "C" void QSCALL PDBeadSetPage(PDBead bead, PDPage page) {
  PDBeadFromLymObj(bead);
  PDPageCheckValid(page);
  CheckModify(bead);
  // This must come before P is overwritten, since the old page is found through it.
  RemoveFromPage(bead);
  LymObj pageDict = PDPageGetLymObj(page);
  LymDictPutValue(bead, QSAtom_P, pageDict);
  QSTryIgnoreButNoMemory([&] { AppendToPage(bead, pageDict); });
}

// Returns 0 and leaves the rectangle untouched when R is not an array. The stored order is left,
// bottom, right, top.
extern "C" QSBool QSCALL PDBeadGetRect(PDBead bead, QSFixedRect *rect) {
  LymObj r = LymDictGetValue(bead, QSAtom_R);
  if (Type(r) != LymTypeArray) return 0;
  QSFixed v[4] = {0, 0, 0, 0};
  for (QSInt32 i = 0; i < 4; ++i) PDReadFixedNumber(LymArrayGetElem(r, i), &v[i]);
  rect->left = v[0];
  rect->bottom = v[1];
  rect->right = v[2];
  rect->top = v[3];
  return 1;
}

extern "C" void QSCALL PDBeadSetRect(PDBead bead, const QSFixedRect *rect) {
  // Only a dictionary is asked for, not a bead, because PDBeadNew calls this to supply the R that
  // makes it one.
  if (!IsDict(bead)) QSRaiseNoReturn(PDErrBadBead);
  if (!rect) QSRaiseNoReturn(QSErrBadParm);
  CheckModify(bead);
  LymDoc lym = LymObjGetDoc(bead);
  LymObj r = LymArrayNew(lym, 0, 4);
  const QSFixed sides[4] = {rect->left, rect->bottom, rect->right, rect->top};
  // Sides are stored as whole numbers, so PDBeadGetRect does not give back fractions.
  for (QSInt32 i = 0; i < 4; ++i) LymArrayPutElem(r, i, LymIntegerNew(lym, 0, PDFixedRound(sides[i])));
  LymDictPutValue(bead, QSAtom_R, r);
}

extern "C" QSInt16 QSCALL PDBeadIsValid(LymObj obj) {
  bool valid = false;
  QSTryIgnore([&] { valid = IsBead(obj); });
  return valid;
}

// T may sit on the first bead alone, so the ring is walked from the given bead until one carries
// it. Null means that no bead reached has a thread.
extern "C" PDThread QSCALL PDBeadGetThread(PDBead bead) {
  for (LymObj b : Ring(bead)) {
    LymObj t = LymDictGetValue(b, QSAtom_T);
    if (!IsNull(t)) return t;
  }
  return LymObjGetNull();
}

extern "C" QSInt32 QSCALL PDBeadGetIndex(PDBead bead) {
  LymObj thread = PDBeadGetThread(bead);
  if (!IsDict(thread)) QSRaiseNoReturn(PDErrBadThread);
  // The position is counted from the thread's first bead, which is 0. A bead that this walk does
  // not reach raises PDErrBadThread.
  std::vector<LymObj> ring = Ring(LymDictGetValue(thread, QSAtom_F));
  for (size_t i = 0; i < ring.size(); ++i)
    if (LymObjEqual(ring[i], bead)) return (QSInt32)i;
  QSRaiseNoReturn(PDErrBadThread);
}

extern "C" QSInt16 QSCALL PDBeadEqual(PDBead a, PDBead b) { return LymObjEqual(a, b); }

extern "C" PDBead QSCALL PDBeadFromLymObjOrNull(LymObj obj) { return PDBeadIsValid(obj) ? obj : LymObjGetNull(); }

extern "C" PDBead QSCALL PDBeadFromLymObj(LymObj obj) {
  if (!PDBeadIsValid(obj)) QSRaiseNoReturn(PDErrBadBead);
  return obj;
}

// The bead stays alive and stays in its page's list; PDBeadDestroy is the call that ends both.
extern "C" void PDBeadUnlinkFromThread(PDBead bead) {
  PDBeadFromLymObj(bead);
  CheckModify(bead);
  Unlink(bead);
}

extern "C" QSInt32 PDPageGetNumBeads(PDPage page) {
  QSInt32 n = 0;
  QSTryIgnore([&] {
    LymObj list = LymDictGetValue(PDPageGetLymObj(page), QSAtom_B);
    if (Type(list) == LymTypeArray) n = LymArrayGetLength(list);
  });
  return n;
}

extern "C" PDBead PDPageGetBead(PDPage page, QSInt32 index) {
  LymObj bead = LymObjGetNull();
  QSTryIgnore([&] {
    LymObj list = LymDictGetValue(PDPageGetLymObj(page), QSAtom_B);
    if (Type(list) == LymTypeArray) bead = LymArrayGetElem(list, index);
  });
  return bead;
}

extern "C" QSBool PDDocNeedsBeadArrays(PDDoc doc) {
  if (PDDocGetFlags(doc) & PDDocFileLinearized) return 0;
  bool needs = true;
  QSErrorCode err = QSTry([&] {
    if (PDDocGetNumThreads(doc) == 0) {
      needs = false;
      return;
    }
    // One sample decides for the document: the page of the first thread's first bead either has a
    // B key or not.
    LymObj first = LymDictGetValue(PDDocGetThread(doc, 0), QSAtom_F);
    LymObj page = LymDictGetValue(first, QSAtom_P);
    needs = !LymDictHasKey(page, QSAtom_B);
  });
  // This error goes on to the caller; any other counts as a need to build the lists.
  if (err == QSErrFileNeverComes) QSRaiseNoReturn(err);
  return err ? 1 : (needs ? 1 : 0);
}

// Appends each thread's beads to their pages. As AppendToPage does not check for duplicates, a
// second run would list the beads twice; ask PDDocNeedsBeadArrays first. The inner try lets the
// rest go on after one bad bead.
extern "C" void PDDocBuildBeadArrays(PDDoc doc) {
  KeepingDirtyState(doc, [&] {
    QSTryIgnoreButNoMemory([&] {
      QSInt32 n = PDDocGetNumThreads(doc);
      for (QSInt32 i = 0; i < n; ++i) {
        LymObj thread = PDDocGetThread(doc, i);
        if (!IsDict(thread)) continue;
        for (LymObj bead : Ring(LymDictGetValue(thread, QSAtom_F)))
          QSTryIgnoreButNoMemory([&] {
            LymObj page = LymDictGetValue(bead, QSAtom_P);
            if (IsDict(page)) AppendToPage(bead, page);
          });
      }
    });
  });
}

// Gives T to the beads that lack it, which lets PDBeadGetThread answer at its first step. A T
// already present is kept, even if it names another thread.
extern "C" void PDDocMarkBeadThreads(PDDoc doc) {
  QSInt32 n = PDDocGetNumThreads(doc);
  for (QSInt32 i = 0; i < n; ++i) {
    LymObj thread = PDDocGetThread(doc, i);
    if (!IsDict(thread)) continue;
    for (LymObj bead : Ring(LymDictGetValue(thread, QSAtom_F)))
      if (!LymDictHasKey(bead, QSAtom_T)) LymDictPutValue(bead, QSAtom_T, thread);
  }
}
