// Copies of object-layer values into another document. Edit objects are
// often made from values of one document (the scratch document, or the
// document a content was read from) and written into another.
#ifndef PDE_COPY_H
#define PDE_COPY_H

#include "lym_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

// Deepest container below the top object that a copy carries.
#define PDECopyMaxDepth 20

// A new value in `target` made from `obj`. `indirect` -1 makes the copy
// indirect when obj is. With `recurse` off, nested dictionaries, arrays and
// streams are left out; with `foreign` off, an indirect object inside the
// copy is kept as the same reference when it already belongs to target and
// left out otherwise. A stream is copied with its still-encoded data and a
// deep copy of its dictionary, always as an indirect object. There is no
// memory of objects already copied: a container more than PDECopyMaxDepth
// levels below the top object (a reference cycle, for one) raises
// QSErrArrayTooBig, and then nothing made by the copy is left in target.
// Errors of the object layer and of the stream read pass through.
LymObj QSCALL PDECopyLymObj(LymDoc target, LymObj obj, QSInt32 indirect, QSBool recurse, QSBool foreign);
// Scalars only, indirect values copied too.
LymObj QSCALL PDECopyLymObjShallow(LymDoc target, LymObj obj, QSBool indirect);
// Everything below obj, indirect values copied too.
LymObj QSCALL PDECopyLymObjDeep(LymDoc target, LymObj obj, QSBool indirect);
// Everything below obj; indirect values kept when they belong to target,
// left out otherwise.
LymObj QSCALL PDECopyLymObjLinked(LymDoc target, LymObj obj, QSBool indirect);

#ifdef __cplusplus
}
#endif

#endif
