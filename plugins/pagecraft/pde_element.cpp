// What every page-content element answers: box, graphics state, matrix,
// clip, copy, resources, and the path equality of the content writer.
#include "pde_element.h"

#include <cstring>

namespace {

// Checks a handle's kind and then answers or changes the fields that content elements share: box,
// matrix, graphics state and clip. Work that differs by kind goes through the object's procedure
// table, where a missing entry means a stored value, an empty walk or an error, depending on the
// operation. PDEElementFree is the common end of an element, letting go of the state and clip
// before the object itself.
PDEElementRec *Rec(PDEObject o) { return reinterpret_cast<PDEElementRec *>(o); }

// Paths, images, forms and XObjects carry a matrix and a graphics state.
bool HasMatrixAndState(PDEType kind) {
  return kind == kPDEPath || kind == kPDEImage || kind == kPDEForm || kind == kPDEXObject || kind == kPDEOpaque;
}

// The element's kind, for the operations on a matrix or graphics state.
PDEType CheckMatrixAndState(PDEObject o) {
  const PDEType kind = PDEElementCheck(o);
  if (!HasMatrixAndState(kind)) PDERaise(PDEErrBadParm);
  return kind;
}

}  // namespace

PDEType PDEElementCheck(PDEObject o) {
  const PDEType kind = PDEObjectValidate(o);
  if ((kind < kPDEText || kind > kPDEXObject) && kind != kPDEPlace && kind != kPDEContainer && kind != kPDEOpaque)
    PDERaise(PDEErrBadParm);
  return kind;
}

void QSCALL PDEElementGetBBox(PDEElement e, QSFixedRect *box) {
  PDEElementCheck(e);
  if (!box) PDERaise(PDEErrBadParm);
  const PDEObjectProcs *procs = PDEObjectGetProcs(e);
  if (procs->getBBox) {
    procs->getBBox(e, box);
  } else {
    *box = Rec(e)->bbox;
  }
  PDERectNormalize(box);
}

void QSCALL PDEElementGetGState(PDEElement e, void *buffer, QSInt32 size) {
  CheckMatrixAndState(e);
  const PDEGraphicState *gs = Rec(e)->gstate;
  if (!gs || size < 0 || (!buffer && size > 0)) PDERaise(PDEErrBadParm);
  // A shorter buffer gets the leading part of the state, and a longer one gets zeros after it.
  const size_t n = (size_t)size < sizeof *gs ? (size_t)size : sizeof *gs;
  std::memcpy(buffer, gs, n);
  if ((size_t)size > n) std::memset(static_cast<char *>(buffer) + n, 0, (size_t)size - n);
}

void QSCALL PDEElementSetGState(PDEElement e, const void *buffer, QSInt32 size) {
  CheckMatrixAndState(e);
  // If PDEGStateHold raises, the assignment does not happen and the element keeps its present
  // state pointer.
  Rec(e)->gstate = PDEGStateHold(Rec(e)->gstate, buffer, size);
}

void QSCALL PDEElementGetMatrix(PDEElement e, QSFixedMatrix *matrix) {
  CheckMatrixAndState(e);
  if (!matrix) PDERaise(PDEErrBadParm);
  *matrix = Rec(e)->matrix;
}

void QSCALL PDEElementSetMatrix(PDEElement e, const QSFixedMatrix *matrix) {
  if (PDEElementCheck(e) == kPDEText || !matrix) PDERaise(PDEErrBadParm);
  const PDEObjectProcs *procs = PDEObjectGetProcs(e);
  if (!procs->setMatrix) PDERaise(PDEErrBadParm);
  procs->setMatrix(e, matrix);
}

PDEClip QSCALL PDEElementGetClip(PDEElement e) {
  PDEElementCheck(e);
  // The clip is handed out without a new reference, so it lasts only as long as the element or
  // another holder keeps it.
  return Rec(e)->clip;
}

void QSCALL PDEElementSetClip(PDEElement e, PDEClip clip) {
  PDEElementCheck(e);
  if (clip && PDEObjectValidate(clip) != kPDEClip) PDERaise(PDEErrBadParm);
  // The new one first: it may be the one held now.
  if (clip) PDEAcquire(clip);
  PDEClip old = Rec(e)->clip;
  Rec(e)->clip = clip;
  // Released after the field points to the new clip, so the element never refers to one that may
  // be gone.
  PDERelease(old);
}

PDEElement QSCALL PDEElementCopy(PDEElement e, QSUns32 flags) {
  PDEElementCheck(e);
  const PDEObjectProcs *procs = PDEObjectGetProcs(e);
  if (!procs->copy) PDERaise(PDEErrBadParm);
  return procs->copy(e, flags);
}

PDEExtGState PDEElementGetExtGState(PDEElement e) {
  CheckMatrixAndState(e);
  return Rec(e)->gstate ? Rec(e)->gstate->extGState : nullptr;
}

QSBool PDEElementEnumResources(PDEElement e, PDEEnumResourcesProc proc, void *clientData) {
  PDEElementCheck(e);
  const PDEObjectProcs *procs = PDEObjectGetProcs(e);
  return procs->enumResources ? procs->enumResources(e, proc, clientData) : true;
}

QSBool PDEPathEqual(PDEElement a, PDEElement b) {
  if (a == b) return true;
  if (!a || !b || a->kind != kPDEPath || b->kind != kPDEPath) return false;
  const PDEPathRec *p = reinterpret_cast<const PDEPathRec *>(a);
  const PDEPathRec *q = reinterpret_cast<const PDEPathRec *>(b);
  // Clip and graphics state are compared by pointer, matrix and path data by content: two paths
  // with equal but separately held states count as different.
  if (p->elem.clip != q->elem.clip || !PDEMatrixEqual(&p->elem.matrix, &q->elem.matrix)) return false;
  if (p->elem.gstate != q->elem.gstate || p->paintOp != q->paintOp || p->dataLength != q->dataLength) return false;
  // The lengths are already known to be equal, so one serves both arrays; two empty paths match
  // even when their data pointers are null.
  return p->dataLength <= 0 || p->data == q->data ||
         (p->data && q->data && std::memcmp(p->data, q->data, (size_t)p->dataLength) == 0);
}

void PDEElementFree(PDEElement e) {
  if (!e) return;
  const PDEType kind = PDEElementCheck(e);
  PDEElementRec *r = Rec(e);
  // Text, place and container elements are left out: their gstate field is not treated as a held
  // state.
  if (kind != kPDEText && kind != kPDEPlace && kind != kPDEContainer && r->gstate) {
    const PDEGraphicState *gs = r->gstate;
    r->gstate = nullptr;
    PDEGStateDrop(gs);
  }
  PDEClip clip = r->clip;
  r->clip = nullptr;
  PDERelease(clip);
  PDEObjectFree(e);
}
