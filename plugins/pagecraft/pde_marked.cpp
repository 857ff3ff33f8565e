// Places and containers: tags, properties, the container's content,
// copies and the named resources they stand for.
#include "pde_marked.h"

#include "pc_host.h"
#include "pde_content.h"
#include "pde_copy.h"

namespace {

// Builds marked places and containers, which share one record start with a tag, a properties
// object and an inline flag; a container adds a reference to its content. The public calls check
// the kind, then use common helpers on that shared start, and one procedure table serves both
// kinds. The inline flag decides ownership: inline properties are destroyed with the element and
// duplicated for a copy, while others are shared and reported as named resources. Content is held
// by reference count, so it may outlive its container.
PDEPlaceRec *Mark(PDEObject o) { return reinterpret_cast<PDEPlaceRec *>(o); }
PDEContainerRec *Box(PDEObject o) { return reinterpret_cast<PDEContainerRec *>(o); }

// PDEObjectValidate raises for null or a kind out of range; a valid object of another kind is
// refused here, before its fields are read.
PDEPlaceRec *Check(PDEObject o, PDEType kind) {
  if (PDEObjectValidate(o) != kind) PDERaise(PDEErrBadParm);
  return Mark(o);
}

LymObj Null() { return PC_LYM(LymObjGetNull)(); }
QSInt32 TypeOf(LymObj o) { return PC_LYM(LymObjGetType)(o); }

// Direct scalars live in no document.
bool IsStored(LymObj o) { return TypeOf(o) >= LymTypeString || PC_LYM(LymObjIsIndirect)(o); }

// A null props pointer stores the null object and forces the flag to 0, so Destroy then has
// nothing to own.
void SetDict(PDEPlaceRec *m, const LymObj *props, QSBool isInline) {
  m->props = props ? *props : Null();
  m->isInline = props && isInline ? 1 : 0;
}

// The outputs are filled even when the answer is false, which only says that the properties are no
// dictionary.
QSBool GetDict(const PDEPlaceRec *m, LymObj *props, QSBool *isInline) {
  if (props) *props = m->props;
  if (isInline) *isInline = m->isInline;
  return TypeOf(m->props) == LymTypeDict;
}

// Reached through PDERelease at count zero. The fields are detached first, then each part is let
// go under its own catch, so one failure does not keep the others alive.
void Destroy(PDEObject o) {
  PDEPlaceRec *m = Mark(o);
  const LymObj props = m->props;
  const bool owned = m->isInline != 0;
  m->props = Null();
  m->isInline = 0;
  PDEContent content = nullptr;
  if (o->kind == kPDEContainer) {
    content = Box(o)->content;
    Box(o)->content = nullptr;
  }
  // The element goes whatever the object layer answers; its error follows.
  QSErrorCode code = owned ? QSPlugInTry([&] { PC_LYM(LymObjDestroy)(props); }) : 0;
  // For a place content is still null, which PDERelease ignores.
  const QSErrorCode released = QSPlugInTry([&] { PDERelease(content); });
  PDEElementFree(o);
  // The first error wins: one from the content is reported only if the properties went without
  // one.
  if (!code) code = released;
  if (code) PDERaise(code);
}

LymObj GetLymObj(PDEObject o) { return Mark(o)->props; }

LymObj GetLymObjInDoc(PDEObject o, LymDoc doc) {
  const LymObj props = Mark(o)->props;
  if (TypeOf(props) == LymTypeNull) return props;
  return PDECopyLymObjShallow(doc, props, PC_LYM(LymObjIsIndirect)(props));
}

// Declared ahead because Copy calls New, New needs kMarkProcs, and that table names Copy.
PDEObject New(PDEType kind, QSAtom tag, const LymObj *props, QSBool isInline);

// Owned properties are copied for the copy, in their own document, so
// that each element destroys its own.
PDEObject Copy(PDEObject o, QSUns32) {
  const PDEPlaceRec *from = Mark(o);
  LymObj props = from->props;
  // A direct scalar has no document to copy it in, so the new element gets the same object.
  const bool ownCopy = from->isInline && IsStored(props);
  if (ownCopy) props = PDECopyLymObjLinked(PC_LYM(LymObjGetDoc)(props), props, PC_LYM(LymObjIsIndirect)(props));
  PDEObject c = nullptr;
  // Until New succeeds nobody owns the copied properties, so a failure must destroy them here. A
  // container's content is not carried over; the new record starts without one.
  const QSErrorCode code = QSPlugInTry([&] { c = New(o->kind, from->tag, &props, from->isInline); });
  if (code) {
    if (ownCopy) QSPlugInTry([&] { PC_LYM(LymObjDestroy)(props); });
    PDERaise(code);
  }
  return c;
}

// A named Properties resource is the element itself. A container goes on
// into its content; there a false answer does not stop the walk.
QSBool EnumResources(PDEObject o, PDEEnumResourcesProc proc, void *clientData) {
  if (!proc) PDERaise(PDEErrBadParm);
  const PDEPlaceRec *m = Mark(o);
  if (TypeOf(m->props) != LymTypeNull && !m->isInline && !proc(o, o, clientData)) return false;
  if (o->kind != kPDEContainer) return true;
  if (PDEContent content = Box(o)->content) {
    for (QSInt32 i = 0, n = PDEContentGetNumElems(content); i < n; ++i)
      PDEElementEnumResources(PDEContentGetElem(content, i), proc, clientData);
  }
  return true;
}

const PDEObjectProcs kMarkProcs = {Destroy, GetLymObj, GetLymObjInDoc, nullptr, nullptr, Copy, EnumResources, nullptr};

PDEObject New(PDEType kind, QSAtom tag, const LymObj *props, QSBool isInline) {
  // The record comes zeroed from PDEObjectNew, so a new container's content is null until
  // PDEContainerSetContent.
  const QSInt32 size = kind == kPDEContainer ? sizeof(PDEContainerRec) : sizeof(PDEPlaceRec);
  PDEObject o = PDEObjectNew(kind, size, &kMarkProcs);
  Mark(o)->tag = tag;
  SetDict(Mark(o), props, isInline);
  return o;
}

}  // namespace

PDEPlace QSCALL PDEPlaceCreate(QSAtom tag, const LymObj *props, QSBool isInline) {
  return New(kPDEPlace, tag, props, isInline);
}

QSAtom QSCALL PDEPlaceGetMCTag(PDEPlace place) { return Check(place, kPDEPlace)->tag; }

QSBool QSCALL PDEPlaceGetDict(PDEPlace place, LymObj *props, QSBool *isInline) {
  return GetDict(Check(place, kPDEPlace), props, isInline);
}

void QSCALL PDEPlaceSetMCTag(PDEPlace place, QSAtom tag) { Check(place, kPDEPlace)->tag = tag; }

void QSCALL PDEPlaceSetDict(PDEPlace place, const LymObj *props, QSBool isInline) {
  SetDict(Check(place, kPDEPlace), props, isInline);
}

PDEContainer QSCALL PDEContainerCreate(QSAtom tag, const LymObj *props, QSBool isInline) {
  return New(kPDEContainer, tag, props, isInline);
}

QSAtom QSCALL PDEContainerGetMCTag(PDEContainer container) { return Check(container, kPDEContainer)->tag; }

QSBool QSCALL PDEContainerGetDict(PDEContainer container, LymObj *props, QSBool *isInline) {
  return GetDict(Check(container, kPDEContainer), props, isInline);
}

// No reference is added: a caller that needs the content beyond the container's hold must acquire
// it. Null means none was set.
PDEContent QSCALL PDEContainerGetContent(PDEContainer container) {
  Check(container, kPDEContainer);
  return Box(container)->content;
}

void QSCALL PDEContainerSetMCTag(PDEContainer container, QSAtom tag) { Check(container, kPDEContainer)->tag = tag; }

void QSCALL PDEContainerSetDict(PDEContainer container, const LymObj *props, QSBool isInline) {
  SetDict(Check(container, kPDEContainer), props, isInline);
}

void QSCALL PDEContainerSetContent(PDEContainer container, PDEContent content) {
  Check(container, kPDEContainer);
  // Checked before anything changes, so a wrong object leaves the container as it was. Null is
  // allowed and empties the container.
  if (content && PDEObjectValidate(content) != kPDEContent) PDERaise(PDEErrBadParm);
  // The new one first: it may be the one held now.
  if (content) PDEAcquire(content);
  PDEContent old = Box(container)->content;
  Box(container)->content = content;
  // Released last, when the container already holds the new content, so an error raised here finds
  // it in a complete state.
  PDERelease(old);
}
