// Opaque elements: operators kept as their text.
#include "pde_opaque.h"

#include <cstring>

#include "pde_clip.h"
#include "pde_content.h"
#include "pde_kit.h"
#include "pde_marked.h"

namespace {

// Keeps a run of content operators as raw text, with the resources it names, a matrix, and an
// optional graphics state and clip. PDEOpaqueCreate copies all it is given into the element, and
// Copy goes back through it, so no two elements share text or resource arrays.
// PDEOpaqueEnumContent walks a content tree and hands out the stored resources, which
// EnumResources leaves out.
PDEOpaqueRec *Rec(PDEObject o) { return reinterpret_cast<PDEOpaqueRec *>(o); }

// Also runs for a half-built element when PDEOpaqueCreate fails, with the parts not yet made still
// null.
void Destroy(PDEObject o) {
  PDEOpaqueRec *r = Rec(o);
  PDEMemFree(r->text);
  PDEMemFree(r->resources);
  r->text = nullptr;
  r->resources = nullptr;
  PDEElementFree(o);
}

void SetMatrix(PDEObject o, const QSFixedMatrix *m) { Rec(o)->elem.matrix = *m; }

QSBool Dump(PDEObject, QSInt32, PDEObjectDumpProc, void *) { return true; }

// Flag 1 leaves the graphics state out, flag 2 takes the clip along; with flags 3 the copy has the
// clip but no state.
PDEObject Copy(PDEObject o, QSUns32 flags) {
  const PDEOpaqueRec *r = Rec(o);
  PDEObject copy = PDEOpaqueCreate(r->text, r->length, r->resources, r->resourceCount, &r->elem.matrix,
                                   (flags & 1) ? nullptr : r->elem.gstate);
  if ((flags & 2) && r->elem.clip) {
    // The copy has no other owner yet, so a failure to set the clip must release it.
    PDEDuring([&] { PDEElementSetClip(copy, r->elem.clip); }, [&] { PDERelease(copy); });
  }
  return copy;
}

// The clip's resources and those of the graphics state; the named
// resources keep their own names and are not reported.
QSBool EnumResources(PDEObject o, PDEEnumResourcesProc proc, void *clientData) {
  const PDEOpaqueRec *r = Rec(o);
  if (r->elem.clip && !PDEClipEnumResources(r->elem.clip, proc, clientData)) return false;
  if (r->elem.gstate) return PDEGStateEnumResources(r->elem.gstate, o, proc, clientData);
  return true;
}

// The two null slots make PDEObjectGetLymObj and PDEObjectGetLymObjInDoc answer the null object.
const PDEObjectProcs kOpaqueProcs = {Destroy, nullptr, nullptr, Dump, SetMatrix, Copy, EnumResources, nullptr};

}  // namespace

PDEObject PDEOpaqueCreate(const char *text, QSInt32 length, const PDEOpaqueResource *resources, QSInt32 count,
                          const QSFixedMatrix *ctm, const PDEGraphicState *gs) {
  // Empty text is refused; null resources are fine as long as count is 0.
  if (!text || length <= 0 || !ctm || count < 0 || (count > 0 && !resources)) PDERaise(PDEErrBadParm);
  if (length > PDEOpaqueMaxText || count > PDEOpaqueMaxText) PDERaise(PDEErrLimit);
  PDEOpaqueRec *r = Rec(PDEObjectNew(kPDEOpaque, sizeof(PDEOpaqueRec), &kOpaqueProcs));
  PDEDuring(
      [&] {
        r->elem.matrix = *ctm;
        r->text = static_cast<char *>(PDEMemAlloc((QSUns32)length));
        std::memcpy(r->text, text, (size_t)length);
        r->length = length;
        if (count > 0) {
          r->resources = static_cast<PDEOpaqueResource *>(PDEMemCallocRaise((QSUns32)count, sizeof *resources));
          std::memcpy(r->resources, resources, sizeof *resources * (size_t)count);
          r->resourceCount = count;
        }
        if (gs) PDEElementSetGState(&r->elem.head, gs, sizeof *gs);
      },
      [&] { PDERelease(&r->elem.head); });
  return &r->elem.head;
}

// Goes depth first in content order and enters containers that have content. A false answer from
// proc ends the walk at every level.
bool PDEOpaqueEnumContent(PDEContent content, PDEOpaqueResourceProc proc, void *clientData) {
  const QSInt32 n = PDEContentGetNumElems(content);
  for (QSInt32 i = 0; i < n; ++i) {
    PDEElement e = PDEContentGetElem(content, i);
    const PDEType kind = PDEObjectGetType(e);
    if (kind == kPDEContainer) {
      PDEContent inner = PDEContainerGetContent(e);
      if (inner && !PDEOpaqueEnumContent(inner, proc, clientData)) return false;
    } else if (kind == kPDEOpaque) {
      const PDEOpaqueRec *r = Rec(e);
      for (QSInt32 k = 0; k < r->resourceCount; ++k)
        if (!proc(&r->resources[k], clientData)) return false;
    }
  }
  return true;
}
