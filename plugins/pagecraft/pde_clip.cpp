// Clip objects: the elements of a clipping path, their insertion, removal,
// copy and resources.
#include "pde_clip.h"

#include "pde_element.h"

namespace {

// The flag of PDEElementCopy that leaves the graphics state out.
constexpr QSUns32 kCopyWithoutGState = 1;

PDEClipRec *Rec(PDEObject o) { return reinterpret_cast<PDEClipRec *>(o); }

// Entry check of the public calls: a handle of another kind raises PDEErrBadParm before its memory
// is read as a clip record.
PDEClipRec *CheckClip(PDEObject o) {
  if (PDEObjectValidate(o) != kPDEClip) PDERaise(PDEErrBadParm);
  return Rec(o);
}

// Runs with elems still null when PDEClipCreate fails to make the list, hence the test. The list
// is detached from the record before the elements are released, and each release gives back the
// one reference the clip held.
void Destroy(PDEObject o) {
  PDEClipRec *c = Rec(o);
  if (PDEPtrList elems = c->elems) {
    c->elems = nullptr;
    for (QSInt32 i = 0, n = PDEPtrListCount(elems); i < n; ++i)
      PDERelease(static_cast<PDEObject>(PDEPtrListGet(elems, i)));
    PDEPtrListDestroy(elems);
  }
  PDEObjectFree(o);
}

QSBool Dump(PDEObject, QSInt32, PDEObjectDumpProc, void *) { return true; }

const PDEObjectProcs kClipProcs = {Destroy, nullptr, nullptr, Dump, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PDEClip QSCALL PDEClipCreate(void) {
  PDEClip c = PDEObjectNew(kPDEClip, sizeof(PDEClipRec), &kClipProcs);
  // If the list can't be made, the half-built clip is released and the error goes on to the
  // caller.
  PDEDuring([&] { Rec(c)->elems = PDEPtrListNew(1); }, [&] { PDERelease(c); });
  return c;
}

QSInt32 QSCALL PDEClipGetNumElems(PDEClip clip) { return PDEPtrListCount(CheckClip(clip)->elems); }

PDEObject QSCALL PDEClipGetElem(PDEClip clip, QSInt32 index) {
  return static_cast<PDEObject>(PDEPtrListGet(CheckClip(clip)->elems, index));
}

// The new element goes after position index, and the clip takes its own reference. With three
// elements, index -1 inserts at 0, index 0 at 1, and index 2 or 7 at 3, the end.
void QSCALL PDEClipAddElem(PDEClip clip, QSInt32 index, PDEObject element) {
  PDEClipRec *c = CheckClip(clip);
  PDEElementCheck(element);
  const QSInt32 count = PDEPtrListCount(c->elems);
  const QSInt32 at = index < 0 ? 0 : index >= count ? count : index + 1;
  // The reference is taken before the insertion, so the list never holds an element it doesn't
  // own; a failed insertion gives it back.
  PDEAcquire(element);
  PDEDuring([&] { PDEPtrListInsert(c->elems, at, element); }, [&] { PDERelease(element); });
}

// Removes count elements starting at index; a count of zero or less does nothing. From A B C D,
// index 1 and count 2 take out B, then C, both at position 1.
void QSCALL PDEClipRemoveElems(PDEClip clip, QSInt32 index, QSInt32 count) {
  PDEClipRec *c = CheckClip(clip);
  for (QSInt32 i = 0; i < count; ++i) {
    // Later elements move down into the position.
    PDEObject element = static_cast<PDEObject>(PDEPtrListGet(c->elems, index));
    PDEPtrListRemove(c->elems, index);
    PDERelease(element);
  }
}

// Copies each element rather than sharing it, so the two clips can change separately. If a step
// fails, releasing the new clip also releases the copies already in its list.
PDEClip PDEClipCopy(PDEClip clip) {
  PDEClipRec *from = CheckClip(clip);
  PDEClip to = PDEClipCreate();
  PDEDuring(
      [&] {
        for (QSInt32 i = 0, n = PDEPtrListCount(from->elems); i < n; ++i) {
          PDEObject copy = PDEElementCopy(static_cast<PDEObject>(PDEPtrListGet(from->elems, i)), kCopyWithoutGState);
          // The copy's own reference goes into the list.
          PDEDuring([&] { PDEPtrListInsert(Rec(to)->elems, i, copy); }, [&] { PDERelease(copy); });
        }
      },
      [&] { PDERelease(to); });
  return to;
}

// Stops at the first element whose enumeration returns false and passes that false on.
QSBool PDEClipEnumResources(PDEClip clip, PDEEnumResourcesProc proc, void *clientData) {
  PDEClipRec *c = CheckClip(clip);
  for (QSInt32 i = 0, n = PDEPtrListCount(c->elems); i < n; ++i) {
    if (!PDEElementEnumResources(static_cast<PDEObject>(PDEPtrListGet(c->elems, i)), proc, clientData)) return false;
  }
  return true;
}
