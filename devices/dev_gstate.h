// The rendering port's graphics states: a stack in blocks of four whose
// pushed states share their parent's heavy parts (point buffer, dash array,
// colour spaces, regions) and copy them on their first change. Failures
// set the owning port's error flag and leave the state usable.
#ifndef DEV_GSTATE_H
#define DEV_GSTATE_H

#include "raster/dev_stroke.h"
#include "gport.h"

typedef struct GPortSpaceHolder {
  void *data;  // the space's rendering copy (CalGrayCopy .. LabCopy)
  uint8_t shared;
  uint8_t setExplicitly;
} GPortSpaceHolder;

typedef struct GPortState {
  struct GPortState *parent;
  GPortAllocator alloc;
  GPort *port;
  GPortPathBuilder path;
  GPortPointBuffer *ownBuffer;  // the base state's point buffer
  // Line attributes.
  QSFixed lineWidth;
  QSInt32 lineCap, lineJoin;
  QSFixed miterLimit;
  QSInt32 strokeAdjust;
  QSInt32 dashCapacity;
  uint8_t dashShared;
  QSFixed dashInline[10];
  QSFixed *dashes;
  QSInt32 dashCount;
  QSFixed dashPhase;
  // Colour.
  GPortColorFull colour;
  char nameInline[32];
  char *nameOwned;
  GPortPaintProcRec *paintProc;
  void *paintData;
  uint8_t paintOwned;
  QSInt32 overprint;
  GPortSpaceHolder spaces[4];  // calibrated gray, RGB, CMYK, Lab
  void *pattern;               // a pattern cell; the state holds a reference
  GPortMatrix patternMatrix;
  QSInt32 patternForm;
  DevMatrix patternToDevice;  // pattern matrix times the matrix when it was set
  // Regions.
  GPortRegionHolder clip, fillCache, strokeCache;
  uint8_t spacesReady, pathValid, dashValid;
  uint8_t fillCacheValid, fillCacheUnclipped, strokeCacheValid, strokeCacheUnclipped;
  QSInt32 fillCacheRule;  // 1 non-zero, 0 even-odd
  uint8_t clipChanged, strokeRegionOk, fillRegionOk, clipValid;
  QSDevRect fillCacheBox, strokeCacheBox;
} GPortState;

typedef struct GPortStateBlock {
  GPortState states[4];
  struct GPortStateBlock *prev;
} GPortStateBlock;

typedef struct GPortStateStack {
  GPort *port;
  GPortState *current;
  GPortState *parked;  // the state before a failed push
  QSInt32 count;       // 1: the base state only
  QSInt32 failedCount;
  GPortStateBlock *block;
  GPortStateBlock first;
  GPortAllocator alloc;
} GPortStateStack;

#ifdef __cplusplus
extern "C" {
#endif

DevBool GPortStateStackInit(GPortStateStack *s, GPort *port, const GPortAllocator *alloc,
                            const DevMatrix *deviceMatrix);
void GPortStateStackDestroy(GPortStateStack *s);
void GPortStatePush(GPortStateStack *s);
void GPortStatePop(GPortStateStack *s);
void GPortStatePopAll(GPortStateStack *s);
QSInt32 GPortStateBlockCount(const GPortStateStack *s);

// Operations on the current state (null while a push is parked: ignored).
void GPortStateNewPath(GPortState *g);
void GPortStateMoveTo(GPortState *g, const GPortPoint *p);
void GPortStateMoveToRelative(GPortState *g, const GPortPoint *delta);
void GPortStateLineTo(GPortState *g, const GPortPoint *p);
void GPortStateCurveTo(GPortState *g, const GPortPoint *c1, const GPortPoint *c2, const GPortPoint *end);
void GPortStateCurveToV(GPortState *g, const GPortPoint *c2, const GPortPoint *end);
void GPortStateClosePath(GPortState *g);
void GPortStateConcat(GPortState *g, const void *matrix, QSInt32 form);
// Replaces the matrix (six words, floats when form is nonzero).
void GPortStateSetMatrix(GPortState *g, const void *matrix, QSInt32 form);
// Writes the matrix into the output of its form: 1 for 16.16, 2 for floats.
DevBool GPortStateGetMatrix(const GPortState *g, GPortMatrix *fixedOut, GPortFloatMatrix *floatOut);
void GPortStateSetLineWidth(GPortState *g, QSFixed w);
void GPortStateSetLineCap(GPortState *g, QSInt32 v);
void GPortStateSetLineJoin(GPortState *g, QSInt32 v);
void GPortStateSetMiterLimit(GPortState *g, QSFixed v);
void GPortStateSetStrokeAdjust(GPortState *g, QSInt32 v);
DevBool GPortStateSetDash(GPortState *g, QSFixed phase, QSInt32 count, const QSFixed *array);
// Colours: model and calibrated flag from the setter; components clamped.
void GPortStateSetComponents(GPortState *g, QSInt32 model, QSInt32 calibrated, const QSFixed *c);
void GPortStateSetColor(GPortState *g, const GPortColorFull *c);
void GPortStateSetColorExtra(GPortState *g, QSInt32 extra);
void GPortStateSetColorProc(GPortState *g, GPortPaintProcRec *proc, void *data);
// Takes over the caller's reference to cell (a pattern cell); drops the
// paint procedure.
void GPortStateSetPattern(GPortState *g, void *cell, const GPortMatrix *matrix, QSInt32 form);
// model 0..3: the space record; equal parameters keep shared data, others
// get a rendering copy with fresh tables and stamp.
void GPortStateSetSpace(GPortState *g, QSInt32 model, const void *record);
const void *GPortStateSpace(const GPortState *g, QSInt32 model);

// Regions of the current path, or null (the reason in the state's flags).
const GPortRegion *GPortStateFillRegion(GPortState *g, QSInt32 nonZero, const QSDevRect *box, DevBool unclipped);
const GPortRegion *GPortStateStrokeRegion(GPortState *g, const QSDevRect *box, DevBool unclipped, DevBool report);
// The closed outline pieces of stroking the current path, one subpath
// after another, in device space (for stroking in pieces when the whole
// region cannot be had); false when the path is unusable, the line thin
// (its outline would not draw it) or stroking failed.
DevBool GPortStateStrokeOutline(GPortState *g, const QSDevRect *box, GPortPathConsumer sink, void *data);
DevBool GPortStateClipByPath(GPortState *g, QSInt32 nonZero, DevBool stroke);
DevBool GPortStateClipByRegion(GPortState *g, const GPortRegion *r);

#ifdef __cplusplus
}
#endif

#endif
