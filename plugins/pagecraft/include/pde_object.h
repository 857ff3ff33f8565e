// Edit objects: the header every handle of pagecraft32 starts with, the
// kinds, the per-kind procedure tables, reference counts, client data,
// the debug line and the list of live objects.
#ifndef PDE_OBJECT_H
#define PDE_OBJECT_H

#include "lym_obj.h"
#include "pde_kit.h"
#include "qs_fixed.h"
#include "qs_types.h"

typedef QSInt16 PDEType;
enum PDEKind {
  kPDEContent = 0,
  kPDEText = 1,
  kPDEPath = 2,
  kPDEImage = 3,
  kPDEForm = 4,
  kPDEPS = 5,
  kPDEXObject = 6,
  kPDEClip = 7,
  kPDEFont = 8,
  kPDEColorSpace = 9,
  kPDEExtGState = 10,
  kPDEPlace = 11,
  kPDEContainer = 12,
  kPDESysFont = 13,
  kPDEPattern = 14,
  kPDEOpaque = 15,  // an operator kept as its text
  kPDEKindCount = 16
};

// The header. Reference counts are 32-bit: a shared resource (the one
// DeviceGray colour space) collects two references for every graphics
// state that names it, and pages hold far more than 32,767 of those.
typedef struct PDEObjectRec {
  PDEType kind;
  QSUns32 refCount;     // 1 after creation
  PDEArray clientData;  // entries {key1, key2, value}; null until the first is set
} PDEObjectRec;

typedef PDEObjectRec *PDEObject;
typedef PDEObject PDEContent, PDEElement, PDEText, PDEPath, PDEImage, PDEForm, PDEPS, PDEXObject, PDEClip, PDEFont,
    PDEColorSpace, PDEExtGState, PDEPlace, PDEContainer, PDESysFont, PDEPattern, PDEOpaque;

#ifdef __cplusplus
extern "C" {
#endif

// Called with one formatted line; PDEObjectDump answers what it answers.
typedef QSBool(QSCALL *PDEObjectDumpProc)(PDEObject object, const char *line, void *clientData);
// Called for each resource an element uses; false stops the walk.
typedef QSBool(QSCALL *PDEEnumResourcesProc)(PDEObject resource, PDEObject element, void *clientData);

#ifdef __cplusplus
}
#endif

// One table per kind; a null entry is a procedure the kind does not have.
typedef struct PDEObjectProcs {
  void (*destroy)(PDEObject object);  // frees everything; ends with PDEObjectFree
  LymObj (*getLymObj)(PDEObject object);
  LymObj (*getLymObjInDoc)(PDEObject object, LymDoc doc);
  QSBool (*dump)(PDEObject object, QSInt32 depth, PDEObjectDumpProc proc, void *clientData);
  void (*setMatrix)(PDEObject object, const QSFixedMatrix *matrix);
  PDEObject (*copy)(PDEObject object, QSUns32 flags);
  QSBool (*enumResources)(PDEObject object, PDEEnumResourcesProc proc, void *clientData);
  void (*getBBox)(PDEObject object, QSFixedRect *box);
} PDEObjectProcs;

// A zeroed object of `size` bytes (at least the header) with count 1,
// entered in the live list. The kind's first creation registers procs;
// another table for a kind that has one raises 0x40000003.
PDEObject PDEObjectNew(PDEType kind, QSInt32 size, const PDEObjectProcs *procs);
PDEType PDEObjectValidate(PDEObject object);
const PDEObjectProcs *PDEObjectGetProcs(PDEObject object);
const char *PDEObjectGetKindName(PDEObject object);
LymObj PDEObjectGetLymObj(PDEObject object);
LymObj PDEObjectGetLymObjInDoc(PDEObject object, LymDoc doc);
// The last step of every Destroy procedure; null does nothing.
void PDEObjectFree(PDEObject object);
QSInt32 PDEObjectCountLive(void);
// Empties the registry of procedure tables when no object is alive (tests
// that stand in a kind of their own); answers whether it did.
QSBool PDEObjectResetKinds(void);

#ifdef __cplusplus
extern "C" {
#endif

// Served through "PageCraftRead" and "PageCraftWrite".
PDEType QSCALL PDEObjectGetType(PDEObject object);
PDEType QSCALL PDEAcquire(PDEObject object);
void QSCALL PDERelease(PDEObject object);  // null does nothing
QSBool QSCALL PDEObjectDump(PDEObject object, QSInt32 depth, PDEObjectDumpProc proc, void *clientData);
void QSCALL PDEObjectDumpAll(PDEObjectDumpProc proc, void *clientData);
void QSCALL PDEObjectSetClientData(PDEObject object, QSUns32 key1, QSUns32 key2, void *value);
void *QSCALL PDEObjectGetClientData(PDEObject object, QSUns32 key1, QSUns32 key2);
void QSCALL PDEObjectRemoveClientData(PDEObject object, QSUns32 key1, QSUns32 key2);

#ifdef __cplusplus
}
#endif

#endif
