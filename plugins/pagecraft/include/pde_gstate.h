// Graphics-state records and the shared value blocks that hold them (and
// other fixed records): equal records are stored once, use-counted, and
// holders compare them by pointer.
#ifndef PDE_GSTATE_H
#define PDE_GSTATE_H

#include "pde_object.h"
#include "qs_types.h"

// The colour of a fill or stroke: counted references to the colour space
// and (for a Pattern colour) the pattern.
typedef struct PDEColorSpec {
  PDEColorSpace space;  // or null
  QSFixed value[8];     // components; unused ones 0
  PDEPattern pattern;   // or null
} PDEColorSpec;

// Which values a graphics state sets explicitly.
enum PDEGStateFlag {
  kPDEFillCSpaceSet = 0x01,
  kPDEFillColorSet = 0x02,
  kPDEStrokeCSpaceSet = 0x04,
  kPDEStrokeColorSet = 0x08,
  kPDEDashSet = 0x10,
  kPDELineWidthSet = 0x20,
  kPDEMiterLimitSet = 0x40,
  kPDEFlatnessSet = 0x80,
  kPDELineCapSet = 0x100,
  kPDELineJoinSet = 0x200,
  kPDERenderIntentSet = 0x400
};

#define PDEDashMax 11

typedef struct PDEGraphicState {
  QSUns32 flags;
  PDEColorSpec fillColor;
  PDEColorSpec strokeColor;
  QSFixed dashPhase;
  QSInt32 dashCount;  // 0 .. PDEDashMax
  QSFixed dash[PDEDashMax];
  QSFixed lineWidth;
  QSFixed miterLimit;
  QSFixed flatness;
  QSInt32 lineCap;
  QSInt32 lineJoin;
  QSInt32 renderIntent;    // an atom; -1 none
  PDEExtGState extGState;  // or null
} PDEGraphicState;

#ifdef __cplusplus
extern "C" {
#endif

// Called for each shared block; false stops the walk.
typedef QSBool(QSCALL *PDESharedValueEnumProc)(const void *data, QSUns32 useCount, QSUns32 length, void *clientData);
// Served through "PageCraftRead"; for debugging.
void QSCALL PDEEnumSharedValues(PDESharedValueEnumProc proc, void *clientData);

#ifdef __cplusplus
}
#endif

// The shared copy of length bytes (at most 65,535), one more use of it.
const void *PDESharedIntern(const void *data, QSInt32 length);
// One use less of the block equal to the bytes; freed at none. Bytes that
// were never interned are ignored.
void PDESharedRelease(const void *data, QSInt32 length);
// Blocks alive.
QSInt32 PDESharedCount(void);

// The five objects a record names: fill space and pattern, stroke space
// and pattern, ExtGState; null ones skipped.
void PDEGStateAcquireRefs(const PDEGraphicState *gs);
void PDEGStateReleaseRefs(const PDEGraphicState *gs);
// Acquires the objects named by a caller's record of `size` bytes.
void PDEGStateAcquireRefsOfCopy(const void *buffer, QSInt32 size);
// procedure(object, a, b) for the fill space then its pattern, the stroke
// space then its pattern (a colour without space is skipped), then the
// ExtGState; false when the procedure stopped the walk.
QSBool PDEGStateEnumResources(const PDEGraphicState *gs, PDEObject a, PDEEnumResourcesProc proc, void *b);
// Holds a caller's record in place of `held` (null for none): the new
// record's objects acquired, the old ones released, and the record's
// shared block answered.
const PDEGraphicState *PDEGStateHold(const PDEGraphicState *held, const void *buffer, QSInt32 size);
// Lets go of a held record: its objects and its block.
void PDEGStateDrop(const PDEGraphicState *held);

#endif
