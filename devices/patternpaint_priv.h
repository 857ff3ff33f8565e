// How the rendering port paints with a pattern cell: the cell rendered
// once into pixels and a coverage region (the cache), tiled by each
// device's fillPattern, or, for a cell too large to cache, replayed tile
// by tile onto a port of the device.
#ifndef DEVICES_PATTERNPAINT_PRIV_H
#define DEVICES_PATTERNPAINT_PRIV_H

#include "dev_pattern.h"
#include "gport_record.h"

// Cells whose pixels take more bytes than this are replayed per tile.
#define GPortPatternCacheMaxBytes 0x200000
// At most this many tiles are replayed for one fill; more fails it.
#define GPortPatternMaxReplayTiles 4096
// Cells inside cells are played to this depth; deeper ones fail. Cells
// too large to cache are replayed only outside any cell.
#define GPortPatternMaxNesting 3

typedef struct GPortPatternCache {
  uint8_t valid, empty, tooLarge;
  GPort *cell;  // a reference to the cell the cache was built for
  DevMatrix cellToDevice;
  GPortColorFull colour;  // the colour an uncoloured cell was built in
  QSDevRect deviceBox;    // the cell box in device pixels
  uint8_t *pixels;        // 0, R, G, B a pixel
  QSInt32 rowBytes;
  GPortRegion *region;  // where the cell paints, cell pixel coordinates
} GPortPatternCache;

// A cleared bit-mask region (gray: coverage) over box whose rows take
// rowBytes each; *rows is where they start. Null when memory ran out or the
// block would pass maxBytes.
GPortRegion *DevMaskRegionNew(const GPortAllocator *alloc, const QSDevRect *box, bool gray, int64_t rowBytes,
                              int64_t maxBytes, uint8_t **rows);

void GPortPatternCacheFree(GPortPatternCache *cache, const GPortAllocator *alloc);
// Makes the cache hold cell under the matrix (and, for an uncoloured
// cell, the colour). False when memory ran out or cells nest too deep.
DevBool GPortPatternCacheBuild(GPortPatternCache *cache, const GPortAllocator *alloc, GPort *cell,
                               const DevMatrix *cellToDevice, const GPortColorFull *colour);
// Paints fill within clip on a device with the cached cell (or tiles
// replayed when it was too large). False when the device's procedure or
// the replay failed.
DevBool GPortPatternPaint(const GPortPatternCache *cache, DevRecord *device, const GPortRegion *clip,
                          const GPortRegion *fill, const void *rgbSpace);
// The request fillPattern gets for the cached cell.
void GPortPatternRequest(const GPortPatternCache *cache, DevRecord *device, const GPortRegion *clip,
                         const GPortRegion *fill, const void *rgbSpace, PatternFillRequest *out);
// Replays the request's cell (cellPort) once per tile onto a rendering
// port of the request's device, clipped to clip and fill.
DevBool PatternTileFillByPort(const PatternFillRequest *request, const DevMatrix *cellToDevice,
                              const GPortColorFull *colour);
// Draws an image mask into a 1-bit mask over bounds through a private
// memory device and fills the request's pattern where the mask paints,
// within the request's clip (its fill is not read). colour: for an
// uncoloured cell replayed tile by tile.
DevBool MaskedPatternFill(const PatternFillRequest *request, const GPortImage *image, const DevMatrix *matrix,
                          const DevMatrix *inverse, const QSDevRect *bounds, const GPortColorFull *colour);

#endif
