// The clip object: the clipping path that applies to an element, an
// ordered list of elements (clipping paths, text in a clipping mode, and
// containers of such), shared by every element drawn under the same
// clipping state.
#ifndef PDE_CLIP_H
#define PDE_CLIP_H

#include "pde_kit.h"
#include "pde_object.h"

typedef struct PDEClipRec {
  PDEObjectRec head;
  PDEPtrList elems;  // counted references, in clipping order
} PDEClipRec;

#ifdef __cplusplus
extern "C" {
#endif

// Served through "PageCraftRead".
QSInt32 QSCALL PDEClipGetNumElems(PDEClip clip);
PDEObject QSCALL PDEClipGetElem(PDEClip clip, QSInt32 index);  // not acquired

// Served through "PageCraftWrite".
PDEClip QSCALL PDEClipCreate(void);
// Inserts after position `index`: -1 or less puts it first, at or past the
// last position appends.
void QSCALL PDEClipAddElem(PDEClip clip, QSInt32 index, PDEObject element);
// Removes `count` elements from `index` on, releasing each; raises
// 0x40000003 at the first position that is not there.
void QSCALL PDEClipRemoveElems(PDEClip clip, QSInt32 index, QSInt32 count);

#ifdef __cplusplus
}
#endif

// A new clip of copies of the elements, each without graphics state.
PDEClip PDEClipCopy(PDEClip clip);
// Each element's resources in order; false when the procedure stopped.
QSBool PDEClipEnumResources(PDEClip clip, PDEEnumResourcesProc proc, void *clientData);

#endif
