// The crossing scan converter: flattened outlines (16.16 device points,
// y upwards) become run images sampled at pixel centres with even-odd
// pairing; run images become one-bit bitmaps and are merged.
#ifndef FS_SCANCONV_PRIV_H
#define FS_SCANCONV_PRIV_H
#include "builder/fs_builder_priv.h"

// The run image of one glyph. Data: for each row from y min to y max - 1, a
// run count n, then n (start, end exclusive) column pairs.
struct GlyphRunImage {
  QSInt16 xMin, xMax, yMin, yMax;
  QSInt32 wordCount;
  QSInt16 *data;
  QSInt32 cleared;
  QSInt32 builderWords[2];
  QSInt32 capacity;  // bytes
};

// Pixel bounds; the max values are exclusive.
struct ScanConvBand {
  QSInt16 xMin, yMin, xMax, yMax;
};

struct ScanConvBeginRecord {
  void *self;
  QSFixed pixelSize;
  QSFixed thinningFactor;
  const ScanConvBand *band;
  QSFixed tolerance;
  const FSBuildPathProcs *pathProcs;
  QSInt32 junctionA, junctionB;
  QSInt32 thinning;
};

// One unit of the crossing pool: 16 bytes on every platform, links are
// record indices.
struct ScanConvRecord {
  QSUns16 flags;
  QSInt16 pixel;
  QSInt32 link;  // next crossing of the row, or -1
  QSFixed x, y;  // for a link record: forward and backward jumps in records
};

enum : QSUns16 {
  SCNextLower = 0x0001,
  SCPrevLower = 0x0002,
  SCNextSameLeft = 0x0004,
  SCPrevSameLeft = 0x0008,
  SCSlopeMask = 0x00F0,
  SCHigher = 0x0100,
  SCJunction = 0x0200,
  SCLeft = 0x0400,
  SCDetour = 0x0800,
  SCLink = 0x1000,
  SCVertex = 0x2000
};

// What the run-image writers answer when the image cannot grow, and what
// RunImageToBitmap answers when the bitmap cannot.
constexpr QSInt32 RunImageNoRoom = -5;
constexpr QSInt32 RunImageBitmapNoRoom = -6;

void ScanConvSetPool(FSBuffer *pool);  // null: no pool
void ScanConvBegin(const ScanConvBeginRecord *begin);
void ScanConvPointAppend(const QSFixed *p);
void ScanConvPointReplace(const QSFixed *p);
void ScanConvClose(const ScanConvBeginRecord *begin);
void ScanConvAddPoints(const QSFixed (*points)[2], QSInt32 count, QSInt32 closing);
// 0, -2 (the band limits x) or RunImageNoRoom (the run data could not be
// grown). An exhausted pool raises FSRaiseNoMemory from any of the calls
// above.
QSInt32 ScanConvFinish(GlyphRunImage *image, QSFixed *bbox, const FSBuilderClientProcs *procs, void *clientData);
// Path procedures that feed the converter (data unused); curves go through
// the flattener with the given tolerance.
FSBuildPathProcs ScanConvPathProcs(QSFixed tolerance);
bool ScanConvPixelLit(QSInt32 column, QSInt32 row);
// Lowers or raises the lit pixel bounds and rows to include a pixel.
void ScanConvWidenBounds(QSInt32 column, QSInt32 row);
// Dropout control is on unless switched off here (for tests that compare
// plain centre sampling).
void ScanConvSetDropout(bool on);
// Junction repair runs where the begin record asks for it unless switched
// off here (for tests that compare with and without it).
void ScanConvSetJunctionAllowed(bool on);

// The one-bit bitmap that run images are drawn into. Rows are 16-bit
// aligned; row 0 is the lowest; the top bit of a byte is the leftmost pixel.
struct GlyphBitmap {
  unsigned char *data;
  QSInt32 capacity;
  QSInt32 bytesPerRow;  // 0: not set up yet
  QSInt32 cleared[2];
  QSInt32 height, width;
  QSInt32 xOffset, yOffset;
  QSInt32 keepContents;
};
// GrowBitmap is the client procedures' third entry, read as
// QSInt32 (*)(QSInt32 bytes, GlyphBitmap *, void *clientData).
typedef QSInt32 (*GlyphBitmapGrowProc)(QSInt32 bytes, GlyphBitmap *bitmap, void *clientData);
QSInt32 RunImageToBitmap(const GlyphRunImage *image, GlyphBitmap *bitmap, GlyphBitmapGrowProc grow, QSInt32 factor,
                         void *clientData);
QSInt32 RunImageMerge(const GlyphRunImage *first, const GlyphRunImage *second, QSInt32 dx, QSInt32 dy,
                      GlyphRunImage *dest, const FSBuilderClientProcs *procs, void *clientData);
#endif
