// Row services: image samples turned into rows of 8-bit gray or 24-bit
// device-independent bitmaps (bottom-up, B, G, R), and glyph bitmaps of
// one, four or eight bits a pixel OR-ed into mask regions.
#ifndef DEV_DIBROWS_H
#define DEV_DIBROWS_H

#include "gport.h"

typedef struct GPortDIBRowInfo {
  QSInt32 bitsPerPixel;  // 1, 4, 8 or 24, or the source's own when passed through
  QSInt32 width, height;
  QSInt32 stride;     // bytes between destination rows
  QSInt32 rowLength;  // bytes of the row handed over
  uint8_t gray;       // the image's model is gray
} GPortDIBRowInfo;

// Answers false to stop.
typedef DevBool (*GPortDIBRowWriterProc)(const GPortDIBRowInfo *info, const uint8_t *row, QSInt32 index, void *data);

// The writer data of GPortDIBRowWriter: a bottom-up bitmap of `rows` rows.
typedef struct GPortDIBTarget {
  uint8_t *base;
  QSInt32 stride;
  QSInt32 rows;
} GPortDIBTarget;

// A glyph bitmap: widthBytes and height, then the rows (widthBytes each).
typedef struct GPortGlyphBitmap {
  QSInt16 widthBytes, height;
} GPortGlyphBitmap;

typedef struct GPortGlyphPlace {
  QSInt16 x, y;  // top-left pixel in device space
  const GPortGlyphBitmap *bitmap;
} GPortGlyphPlace;

enum { GPortGlyphDepth1 = 1, GPortGlyphDepth4 = 2, GPortGlyphDepth8 = 3 };

#ifdef __cplusplus
extern "C" {
#endif

// Calls the writer once per row from the first sample row on; width or
// height -1 means the image's own (larger values are cut to it). False
// when the row buffer cannot be had or the image format is not served.
DevBool GPortImageToDIBRows(const GPortAllocator *alloc, DevBool passThrough, const GPortImage *image, QSInt32 width,
                            QSInt32 height, GPortDIBRowWriterProc writer, void *writerData, DevBool decodeOrder);
// Stores row i at row (rows - i - 1) of the target: 1, 4 and 8 bits copied,
// 24 bits with each pixel's bytes reversed; other depths, rows outside the
// target or rows longer than its stride answer false.
DevBool GPortDIBRowWriter(const GPortDIBRowInfo *info, const uint8_t *row, QSInt32 index, void *data);

// ORs a glyph into a region over its box (parts outside are left out):
// a one-bit glyph into a bit mask, or a glyph of depth code 1, 2 or 3
// into a byte-coverage mask. False for a region of the wrong kind.
DevBool GPortMergeGlyphBits(const GPortGlyphPlace *glyph, GPortRegion *mask);
DevBool GPortMergeGlyphCoverage(const GPortGlyphPlace *glyph, QSInt32 depthCode, GPortRegion *coverage);

#ifdef __cplusplus
}
#endif

#endif
