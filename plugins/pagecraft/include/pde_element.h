// Page-content elements (text, path, image, form, PostScript, XObject,
// place, container): the header they share and the operations every
// element answers, with kind-specific work done by the kind's procedures.
#ifndef PDE_ELEMENT_H
#define PDE_ELEMENT_H

#include "pde_gstate.h"
#include "pde_object.h"
#include "qs_fixed.h"

// After the object header. The matrix and the graphics state belong to
// paths, images, forms and XObjects; text keeps them per run, places and
// containers have none.
typedef struct PDEElementRec {
  PDEObjectRec head;
  QSFixedRect bbox;
  PDEClip clip;  // counted reference, or null
  QSFixedMatrix matrix;
  const PDEGraphicState *gstate;  // a shared block, or null
} PDEElementRec;

// The path record, compared whole by PDEPathEqual; its own operations
// come with the path element.
typedef struct PDEPathRec {
  PDEElementRec elem;
  QSInt32 paintOp;
  QSInt32 dataLength;  // bytes
  void *data;          // owned
} PDEPathRec;

// The element's kind; raises 0x40000003 for anything but an element.
PDEType PDEElementCheck(PDEObject object);
// The ExtGState of the element's graphics state, null when it has none.
PDEExtGState PDEElementGetExtGState(PDEElement element);
// The last step of the Destroy procedures of the element kinds: lets go of
// the graphics state and the clip, then frees the object.
void PDEElementFree(PDEElement element);

#ifdef __cplusplus
extern "C" {
#endif

// Served through "PageCraftRead".
void QSCALL PDEElementGetBBox(PDEElement element, QSFixedRect *box);
void QSCALL PDEElementGetGState(PDEElement element, void *buffer, QSInt32 size);
void QSCALL PDEElementGetMatrix(PDEElement element, QSFixedMatrix *matrix);
PDEClip QSCALL PDEElementGetClip(PDEElement element);  // not acquired

// Served through "PageCraftWrite".
void QSCALL PDEElementSetGState(PDEElement element, const void *buffer, QSInt32 size);
void QSCALL PDEElementSetMatrix(PDEElement element, const QSFixedMatrix *matrix);
void QSCALL PDEElementSetClip(PDEElement element, PDEClip clip);  // null removes it
PDEElement QSCALL PDEElementCopy(PDEElement element, QSUns32 flags);

#ifdef __cplusplus
}
#endif

QSBool PDEElementEnumResources(PDEElement element, PDEEnumResourcesProc proc, void *clientData);
QSBool PDEPathEqual(PDEElement a, PDEElement b);

#endif
