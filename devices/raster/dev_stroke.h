// Stroking: a stroker turns device-space path elements into closed outline
// pieces (segment quads, joins, caps, offset curves) handed to a sink; the
// union of the pieces filled with the non-zero rule is the stroke. The
// dasher cuts paths into dashes first, and the stroke region puts it all
// together for the rendering port.
#ifndef DEV_STROKE_H
#define DEV_STROKE_H

#include "dev_path.h"
#include "gport_region.h"

enum { StrokeCapButt = 0, StrokeCapRound = 1, StrokeCapSquare = 2 };
enum { StrokeJoinMiter = 0, StrokeJoinRound = 1, StrokeJoinBevel = 2 };

// Sink codes: 0 move, 1 line, 2 curve point (three make a cubic), 3 close.
typedef DevBool (*StrokeSink)(void *data, const GPortPoint *p, QSInt32 code);

typedef struct StrokeParams {
  QSFixed lineWidth;  // user space
  QSInt32 lineCap, lineJoin;
  QSFixed miterLimit;
  DevMatrix userToDevice, deviceToUser;
  uint8_t strokeAdjust;
  uint8_t cull;         // skip pieces wholly outside clipBounds (widened)
  uint8_t closePieces;  // end every piece with a close
  QSDevRect clipBounds;
  QSFixed tolerance;  // accepted distance of a fitted offset curve, device
  StrokeSink sink;
  void *sinkData;
} StrokeParams;

typedef struct Stroker Stroker;

// The dash pattern and line attributes of a graphics state.
typedef struct StrokeStyle {
  QSFixed lineWidth;
  QSInt32 lineCap, lineJoin;
  QSFixed miterLimit;
  uint8_t strokeAdjust;
  QSInt32 dashCount;
  const QSFixed *dashes;
  QSFixed dashPhase;
} StrokeStyle;

#ifdef __cplusplus
extern "C" {
#endif

Stroker *StrokerCreate(const GPortAllocator *alloc);
void StrokerDestroy(Stroker *s);
DevBool StrokerBegin(Stroker *s, const StrokeParams *params);
// Kinds of dev_path.h: 0 move, 1 line, 2 curve point, 3 close, 4 dash
// start, 5 the last dash of a closed subpath joins its first. False once
// the sink refused a point; later elements are ignored.
DevBool StrokerElement(Stroker *s, const GPortPathPoint *e);
DevBool StrokerEnd(Stroker *s);
// The width the stroker uses after stroke adjustment (user space).
QSFixed StrokerAdjustedWidth(const StrokeParams *params);

// The region that stroking the points (device space, made with `matrix`)
// covers between box->top and box->bottom: thin lines (under 1.5 device
// pixels) one pixel wide, thicker ones through the stroker, dashed when
// the style asks. False, with the empty region, on failure.
DevBool DevStrokeRegion(const StrokeStyle *style, const DevMatrix *matrix, const GPortPathPoint *points, QSInt32 count,
                        const QSDevRect *box, GPortRegion **target, const GPortAllocator *alloc);
// The closed outline pieces of the stroke, dashed when the style asks,
// handed to sink in device space (kinds 0 move, 1 line, 2 curve point,
// 3 close); thin lines too get their true width. Pieces wholly outside
// box may be left out. False when memory ran out or the sink refused.
DevBool DevStrokeOutline(const StrokeStyle *style, const DevMatrix *matrix, const GPortPathPoint *points, QSInt32 count,
                         const QSDevRect *box, const GPortAllocator *alloc, GPortPathConsumer sink, void *data);
// Whether the style needs dashing under the matrix.
DevBool DevStrokeNeedsDash(const StrokeStyle *style, const DevMatrix *matrix);
// A line under 1.5 device pixels wide, drawn one pixel wide.
DevBool DevStrokeIsThin(const StrokeStyle *style, const DevMatrix *matrix);
// Dash lengths after set-up (lengths under half a device pixel replaced),
// for tests and the printer port: at most max written, the count answered;
// 0 when the pattern cannot be dashed.
QSInt32 DevDashLengths(const StrokeStyle *style, const DevMatrix *matrix, double *out, QSInt32 max, double *phaseOut);

#ifdef __cplusplus
}
#endif

#endif
