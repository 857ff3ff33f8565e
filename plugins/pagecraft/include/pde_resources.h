// The resources a content's elements use, the content's font cache (one
// font object per font dictionary) and the names resources were read by.
#ifndef PDE_RESOURCES_H
#define PDE_RESOURCES_H

#include "lym_obj.h"
#include "pde_object.h"
#include "qs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Served through "PageCraftRead". The number of distinct resources of the
// content of `kind` (-1 every kind); with an array, they are stored in it
// (not acquired), in no order to rely on.
QSInt32 QSCALL PDEContentGetResources(PDEContent content, QSInt32 kind, PDEObject *resources);

#ifdef __cplusplus
}
#endif

// The font for the dictionary, one per dictionary in the content's cache,
// acquired for the caller. A name atom (-1 for none) is recorded under Font
// for the dictionary.
PDEFont PDEContentGetFont(PDEContent content, QSInt32 name, const LymObj *dict);
// Records the element's object under the name and the category XObject.
void PDEContentRecordXObjectName(PDEContent content, QSAtom name, PDEElement element);

#endif
