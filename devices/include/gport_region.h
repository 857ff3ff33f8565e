// Device-space regions: a plain rectangle, a run list, a bit mask or a
// byte-coverage mask, all beginning with the same 16-byte head, and the
// holders that graphics states share them through.
#ifndef GPORT_REGION_H
#define GPORT_REGION_H

#include "gport_alloc.h"

enum { GPortRegionBits = 0, GPortRegionCoverage = 1, GPortRegionRuns = 2 };
#define GPortRegionHeadSize 16
#define GPortRegionMinBlock 528

// A run-list region of size 16 is the plain rectangle of its box. After the
// head:
// - run list: int16 maximum runs in a row, then for each row from top to
//   bottom - 1 an int16 run count n and n pairs int16 x0, x1 (x1
//   exclusive), sorted and apart;
// - bit mask: int32 row length (((width + 31) >> 3) & ~3), then the rows;
//   pixel x is bit 0x80 >> (x & 7) of byte x >> 3;
// - coverage: rows of exactly width bytes, 0 outside .. 255 inside.
typedef struct GPortRegion {
  QSInt32 kind;
  QSDevRect box;
  QSInt32 size;
} GPortRegion;

typedef struct GPortRegionHolder {
  GPortRegion *region;
  uint8_t shared;  // the region belongs to another holder
  uint8_t valid;   // false after a failed operation
  GPortAllocator alloc;
  GPortRegion *scratch;  // receives intersections
} GPortRegionHolder;

#ifdef __cplusplus
extern "C" {
#endif

// Region blocks come from GPortAlloc and are never smaller than 528 bytes.
GPortRegion *GPortRegionNew(const GPortAllocator *alloc, size_t size);
void GPortRegionFree(const GPortAllocator *alloc, GPortRegion *r);
void GPortRegionSetRect(GPortRegion *r, const QSDevRect *rect);  // empty rects become the empty region
void GPortRegionSetEmpty(GPortRegion *r);
void GPortRegionSetInfinite(GPortRegion *r);
DevBool GPortRegionIsRect(const GPortRegion *r);
DevBool GPortRegionIsEmpty(const GPortRegion *r);
// Row y of a run list (a pointer to its int16 count); null outside the box
// or for other kinds.
const QSInt16 *GPortRegionRow(const GPortRegion *r, QSInt32 y);
// Bytes after the head of a bit mask or coverage row y.
const uint8_t *GPortRegionMaskRow(const GPortRegion *r, QSInt32 y);
QSInt32 GPortRegionBitRowBytes(QSInt32 width);
// *target = a intersected with b; *target is reallocated when too small.
// a, b and *target must be three different blocks. False when memory ran
// out or an operand is malformed; *target then holds the empty region when
// it exists.
DevBool GPortRegionIntersect(const GPortRegion *a, const GPortRegion *b, GPortRegion **target,
                             const GPortAllocator *alloc);
// Run lists: records the maximum runs per row, and makes an empty or
// rectangular list a plain rectangle.
void GPortRegionNormalize(GPortRegion *r);
// Moves a region by (dx, dy); false when a side would leave 16 bits.
DevBool GPortRegionOffset(GPortRegion *r, QSInt32 dx, QSInt32 dy);
// Checks a region record from outside: kind, box, size and row layout
// agree with the given length in bytes.
DevBool GPortRegionCheck(const GPortRegion *r, size_t length);

// Holders.
DevBool GPortRegionHolderInit(GPortRegionHolder *h, const GPortAllocator *alloc, const QSDevRect *rect);
DevBool GPortRegionHolderInitShared(GPortRegionHolder *h, const GPortRegionHolder *other);
void GPortRegionHolderRelease(GPortRegionHolder *h);
DevBool GPortRegionHolderAssign(GPortRegionHolder *h, const GPortRegionHolder *other, DevBool share);
DevBool GPortRegionHolderSet(GPortRegionHolder *h, const GPortRegion *r);
DevBool GPortRegionHolderResetToOwn(GPortRegionHolder *h);
DevBool GPortRegionHolderIntersect(GPortRegionHolder *h, const GPortRegion *r);

#ifdef __cplusplus
}
#endif

#endif
