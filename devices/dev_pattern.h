// Region fills and tiled pattern fills on memory devices, and 1-bit
// bitmaps turned into run-list regions.
#ifndef DEV_PATTERN_H
#define DEV_PATTERN_H

#include "dev_device.h"

typedef struct DevCellPixels {
  QSInt16 left, top, right, bottom;  // cell pixel coordinates
  const uint8_t *base;               // pixels of 4 bytes: 0, R, G, B
  QSInt32 rowBytes;
} DevCellPixels;

typedef struct PatternFillRequest {
  DevRecord *device;
  const GPortRegion *clip;
  const GPortRegion *fill;
  QSInt16 x0, y0;  // dither phase origin
  QSInt32 unused1;
  const void *colourSpace;
  QSInt32 unused2;
  QSFixed cellX0, cellY0, cellX1, cellY1;  // cell box, pattern space
  DevMatrix patternMatrix;                 // pattern space to device
  DevCellPixels cellPixels;
  const GPortRegion *cellRegion;  // where the cell paints, cell pixel coordinates
  QSInt32 unused3;
  QSFixed gapX, gapY;
  GPort *cellPort;  // a pattern cell, replayed for every tile when there are no cell pixels
} PatternFillRequest;

// At most this many tiles are painted for one fill; more fails the fill.
#define DevPatternMaxTiles (1 << 20)

#ifdef __cplusplus
extern "C" {
#endif

// A run-list region of the set bits of a bitmap; null when memory ran out.
GPortRegion *MaskToRunList(const GPortAllocator *alloc, QSInt16 left, QSInt16 top, QSInt16 right, QSInt16 bottom,
                           QSInt32 rowBytes, const uint8_t *bits);
GPortRegion *MaskRegionToRunList(const GPortAllocator *alloc, const GPortRegion *mask);
DevBool MemDevFillPattern(const PatternFillRequest *request);
// The same with the fast path turned off, for comparing the two.
DevBool MemDevFillPatternGeneral(const PatternFillRequest *request);

#ifdef __cplusplus
}
#endif

#endif
