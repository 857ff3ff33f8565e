// Names of the resources a content uses, and the Resources dictionary
// written with it: names an object already has in the target document are
// kept, the rest are made from a prefix and a number.
#ifndef PDE_RESNAMES_H
#define PDE_RESNAMES_H

#include "lym_obj.h"
#include "pde_object.h"
#include "qs_types.h"

// The category key ("Font", "XObject", ...) of a resource's kind; raises
// 0x40000003 for a kind that is no resource.
QSAtom PDEResourceCategory(PDEObject object);

// Names every resource of the content and returns a new direct Resources
// dictionary in `doc`. When some graphics states have an ExtGState and some
// do not, *defaultExtGState gets a new empty one (named too, not acquired
// for the caller: the content's name table holds it until the names are
// freed), else null. A resource for which no name can be made raises
// PDEErrLimit. Writing into a document that is not open raises 0x40000003
// when an object has no name yet.
LymObj PDEContentBuildResources(PDEContent content, QSUns32 flags, LymDoc doc, PDEExtGState *defaultExtGState);
// The name atom of the resource, or -1 when the content has none for it.
QSInt32 PDEResourceGetName(PDEContent content, PDEObject object);
// The resource of the content's name table whose value equals `value`.
PDEObject PDEResourceFindObject(PDEContent content, LymObj value);
// Adds the ProcSet array that the content's procedure-set flags ask for.
void PDEContentWriteProcSet(PDEContent content, LymDoc doc, LymObj resources);
void PDEContentFreeResourceNames(PDEContent content);
// resources[category][name] := value; a direct value is copied into the
// Resources dictionary's document first.
void PDEResourcesPut(LymObj resources, QSAtom category, QSAtom name, LymObj value);
// "/" and the name's text as a content stream holds it: bytes outside
// ! .. ~, delimiters and '#' as #xx. Answers the length written (without
// the ending zero, which is always written), or the size needed when the
// buffer is too small (then nothing is written). An empty name raises
// PDEErrBadParm: a bare "/" is never written.
QSInt32 PDEResourceNameText(QSAtom name, char *buffer, QSInt32 size);

#ifdef __cplusplus
extern "C" {
#endif

// Served through "PageCraftWrite": adds to *destination the categories and
// names of *source it lacks; names already present keep their objects.
void QSCALL PDEMergeResources(LymObj *destination, LymDoc doc, const LymObj *source);

#ifdef __cplusplus
}
#endif

#endif
