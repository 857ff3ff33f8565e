// Opaque elements: an operator the other kinds do not model (sh, or one
// unknown), kept with its operands as content-stream text so that a
// content written back still draws it, with the graphics state, clip and
// CTM in force at the operator and the resources its names refer to.
#ifndef PDE_OPAQUE_H
#define PDE_OPAQUE_H

#include "lym_obj.h"
#include "pde_element.h"
#include "pde_gstate.h"
#include "qs_fixed.h"

// Operator text past this many bytes is refused (PDEErrLimit).
#define PDEOpaqueMaxText 65536

// A resource the text names: its category key, its name and its value.
typedef struct PDEOpaqueResource {
  QSAtom category;
  QSAtom name;
  LymObj value;
} PDEOpaqueResource;

typedef struct PDEOpaqueRec {
  PDEElementRec elem;  // the CTM at the operator, its graphics state
  char *text;          // owned: operands and operator
  QSInt32 length;
  PDEOpaqueResource *resources;  // owned, or null
  QSInt32 resourceCount;
} PDEOpaqueRec;

// A new element holding copies of the text and the resources.
PDEObject PDEOpaqueCreate(const char *text, QSInt32 length, const PDEOpaqueResource *resources, QSInt32 count,
                          const QSFixedMatrix *ctm, const PDEGraphicState *gs);
// Calls proc for each resource the opaque elements of the content (and of
// its containers) name; false stops.
typedef bool (*PDEOpaqueResourceProc)(const PDEOpaqueResource *resource, void *clientData);
bool PDEOpaqueEnumContent(PDEContent content, PDEOpaqueResourceProc proc, void *clientData);

#endif
