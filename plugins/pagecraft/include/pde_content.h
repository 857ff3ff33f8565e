// The content object: the editable form of a content stream, an attribute
// record and the elements in drawing order. Also the scratch document in
// which pagecraft32 makes the direct objects it needs, and the default
// graphics state.
#ifndef PDE_CONTENT_H
#define PDE_CONTENT_H

#include "lym_obj.h"
#include "pde_kit.h"
#include "pde_object.h"
#include "qs_fixed.h"

// Which attribute values are present.
enum PDEContentFlag {
  kPDEContentCacheDevice = 1,  // d1 values
  kPDEContentCharWidth = 2,    // d0 values
  kPDEContentFormMatrix = 4    // form Matrix, BBox and XUID
};

// Copied in and out whole; callers pass its size.
typedef struct PDEContentAttrs {
  QSUns32 flags;
  QSFixed cacheDevice[6];  // d1: wx wy llx lly urx ury; d0: wx wy
  QSUns32 reserved[3];
  QSFixed formBBox[4];  // x min, x max, y max, y min
  QSFixedMatrix formMatrix;
  LymObj formXUID;  // in the scratch document; the null object when absent
} PDEContentAttrs;

typedef struct PDEContentRec {
  PDEObjectRec head;
  PDEContentAttrs attrs;
  PDEPtrList elems;        // counted references, in drawing order
  PDEHashTable fontCache;  // font dictionary (LymObj) -> PDEFont, one reference each
  QSUns32 procSets;        // 1 Text, 2 ImageB, 4 ImageC, 8 ImageI; set by the writer
  void *resNames;          // only while the content is written
} PDEContentRec;

// Reads a content stream, or an array of them, into the content. The
// content parser installs it; until then a content is made from an object
// with nothing read.
typedef void (*PDEContentParseProc)(PDEContent content, LymObj object, LymObj resources);
void PDESetContentParser(PDEContentParseProc parse);

#ifdef __cplusplus
extern "C" {
#endif

// Served through "PageCraftRead".
PDEContent QSCALL PDEContentCreateFromLymObj(const LymObj *object, const LymObj *resources);
void QSCALL PDEContentGetAttrs(PDEContent content, void *buffer, QSInt32 size);
QSInt32 QSCALL PDEContentGetNumElems(PDEContent content);
PDEElement QSCALL PDEContentGetElem(PDEContent content, QSInt32 index);  // not acquired
// The record holds one reference to the DeviceGray colour space, which is
// the caller's to release.
void QSCALL PDEDefaultGState(void *buffer, QSInt32 size);

// Served through "PageCraftWrite".
PDEContent QSCALL PDEContentCreate(void);
void QSCALL PDEContentRemoveElem(PDEContent content, QSInt32 index);
// Inserts after position `after`: negative puts it first, past the last
// appends.
void QSCALL PDEContentAddElem(PDEContent content, QSInt32 after, PDEElement element);

#ifdef __cplusplus
}
#endif

void PDEContentSetAttrs(PDEContent content, const PDEContentAttrs *attrs);

// The scratch document, made on first need.
LymDoc PDEScratchDoc(void);
// Closes the scratch document when it exists and no edit object lives.
void PDEScratchDocClose(void);
// The key's value in the dictionary or its nearest ancestor along
// "Parent"; the null object when none has it. A "Parent" chain that comes
// back on itself raises PDErrTreeInconsistent.
LymObj PDEInheritedValue(LymObj dict, QSAtom key);

#endif
