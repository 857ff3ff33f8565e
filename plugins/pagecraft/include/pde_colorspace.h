// Colour spaces, patterns and extended graphics states as edit objects.
// Each object-layer value has one edit object per document; the device
// colour spaces made from their names are shared while anybody holds them.
#ifndef PDE_COLORSPACE_H
#define PDE_COLORSPACE_H

#include "lym_obj.h"
#include "pde_object.h"

// Components asked of a family that has no fixed number of them.
#define PDEErrColorSpaceComps PDErrContentSpaceComponents
// A negative highest index of an Indexed space.
#define PDEErrIndexedHiVal PDErrContentBadImage
// Lookup data of the wrong length.
#define PDEErrIndexedLookup PDErrContentLookupLength

// Highest index an Indexed space answers; a larger one in a file is cut
// to it, and its lookup to that many entries.
#define PDEIndexedHiValMax 255

typedef struct PDEColorSpaceRec {
  PDEObjectRec head;
  QSAtom family;  // as found: the name, element 0 of an array, or ""
  LymObj object;  // null for spaces made from a name
  LymDoc doc;     // whose map holds it; none for a null object
} PDEColorSpaceRec;

// Patterns and extended graphics states.
typedef struct PDEResourceRec {
  PDEObjectRec head;
  LymObj object;
  LymDoc doc;  // whose map holds it
} PDEResourceRec;

// The full name of a family name or its abbreviation.
QSAtom PDEColorSpaceFullName(QSAtom family);
// Components of a family by its full name; raises PDEErrColorSpaceComps
// for any other.
QSInt32 PDEColorSpaceFamilyComps(QSAtom family);

#ifdef __cplusplus
extern "C" {
#endif

// Served through "PageCraftWrite".
PDEColorSpace QSCALL PDEColorSpaceCreateFromName(QSAtom name);
PDEColorSpace QSCALL PDEColorSpaceCreateFromLymObj(const LymObj *object);
PDEPattern QSCALL PDEPatternCreate(const LymObj *object);
PDEExtGState QSCALL PDEExtGStateCreate(const LymObj *object);

// Served through "PageCraftRead".
QSAtom QSCALL PDEColorSpaceGetName(PDEColorSpace space);
void QSCALL PDEColorSpaceGetLymObj(PDEColorSpace space, LymObj *object);
QSInt32 QSCALL PDEColorSpaceGetNumComps(PDEColorSpace space);
QSAtom QSCALL PDEColorSpaceGetBase(PDEColorSpace space);
QSInt32 QSCALL PDEColorSpaceGetBaseNumComps(PDEColorSpace space);
QSInt32 QSCALL PDEColorSpaceGetHiVal(PDEColorSpace space);
// Fills buffer with (highest index + 1) x base components bytes; answers
// that size.
QSInt32 QSCALL PDEColorSpaceGetLookup(PDEColorSpace space, unsigned char *buffer);
void QSCALL PDEPatternGetLymObj(PDEPattern pattern, LymObj *object);
void QSCALL PDEExtGStateGetLymObj(PDEExtGState extGState, LymObj *object);

#ifdef __cplusplus
}
#endif

#endif
