// Paths in device space: the shared point buffer, the path builder that
// transforms user points as they arrive (keeping device coordinates within
// +-16383), and the procedure type of path consumers.
//
// Nothing raises: operations answer false when memory ran out or a segment
// had no current point; a builder that failed stays invalid until NewPath.
#ifndef DEV_PATH_H
#define DEV_PATH_H

#include "gport_alloc.h"

enum {
  GPortPathMove = 0,
  GPortPathLine = 1,
  GPortPathCurve = 2,  // three in a row: control 1, control 2, end
  GPortPathClose = 3,  // the point is the subpath's start
  GPortPathDashStart = 4,
  GPortPathDashJoin = 5,  // the last dash of a closed subpath runs into its first
};

typedef struct GPortPathPoint {
  QSFixed x, y;
  QSInt32 kind;
} GPortPathPoint;

// Capacity starts at 40 points and doubles; it never grows past
// GPortPointBufferMax points (an append beyond fails).
#define GPortPointBufferMax (4 * 1024 * 1024)
typedef struct GPortPointBuffer {
  GPortAllocator alloc;
  QSInt32 count, capacity;
  GPortPathPoint *points;
} GPortPointBuffer;

typedef struct GPortPathBuilder {
  DevMatrix matrix;
  DevMatrix inverse;
  double curX, curY;  // current point in device space, also outside the 16.16 range
  uint8_t valid;
  uint8_t floatMode;  // the current point lies outside +-16383
  uint8_t reserved;
  uint8_t inverseValid;
  double startX, startY;  // start of the current subpath, device space
  QSInt32 attachCount;    // buffer count when this builder was attached
  struct GPortPathBuilder *parent;
  GPortPointBuffer *buffer;
  QSInt32 start;  // index of this path's first point
  QSFixed tolerance;
} GPortPathBuilder;

typedef DevBool (*GPortPathConsumer)(void *consumer, const GPortPathPoint *p);

#ifdef __cplusplus
extern "C" {
#endif

DevBool GPortPointBufferInit(GPortPointBuffer *b, const GPortAllocator *alloc);
void GPortPointBufferRelease(GPortPointBuffer *b);
DevBool GPortPointBufferAppend(GPortPointBuffer *b, QSFixed x, QSFixed y, QSInt32 kind);
void GPortPointBufferTruncate(GPortPointBuffer *b, QSInt32 count);

// A fresh builder on a buffer, with the identity matrix.
void GPortPathBuilderAttach(GPortPathBuilder *pb, GPortPointBuffer *buffer);
// A copy sharing the buffer: its path starts as the parent's, its own
// points are dropped again by GPortPathBuilderRelease.
void GPortPathBuilderCopy(GPortPathBuilder *child, const GPortPathBuilder *parent);
void GPortPathBuilderRelease(GPortPathBuilder *pb);
void GPortPathBuilderNewPath(GPortPathBuilder *pb);
void GPortPathBuilderSetMatrix(GPortPathBuilder *pb, const DevMatrix *m);
void GPortPathBuilderConcat(GPortPathBuilder *pb, const DevMatrix *m);  // m x current
const DevMatrix *GPortPathBuilderInverse(GPortPathBuilder *pb);         // null when singular

DevBool GPortPathMoveTo(GPortPathBuilder *pb, const GPortPoint *p);
DevBool GPortPathMoveToRelative(GPortPathBuilder *pb, const GPortPoint *delta);
DevBool GPortPathLineTo(GPortPathBuilder *pb, const GPortPoint *p);
DevBool GPortPathCurveTo(GPortPathBuilder *pb, const GPortPoint *c1, const GPortPoint *c2, const GPortPoint *end);
DevBool GPortPathCurveToV(GPortPathBuilder *pb, const GPortPoint *c2, const GPortPoint *end);
DevBool GPortPathClosePath(GPortPathBuilder *pb);
DevBool GPortPathAddDevicePoint(GPortPathBuilder *pb, QSFixed x, QSFixed y);  // a move, untransformed

QSInt32 GPortPathCount(const GPortPathBuilder *pb);
const GPortPathPoint *GPortPathPoints(const GPortPathBuilder *pb);
DevBool GPortPathLastPoint(const GPortPathBuilder *pb, GPortPathPoint *out);

#ifdef __cplusplus
}
#endif

#endif
