// Private state of memory devices, shared by the device library and the
// fill procedures.
#ifndef MEMDEV_PRIV_H
#define MEMDEV_PRIV_H

#include "dev_device.h"

struct MemDevState {
  QSInt32 originX, width;
  QSInt32 wordPixelMask, wordPixelShift, depthShift;
  QSInt32 rowY;
  QSUns32 cellWords[8];
  uint8_t *rowAddress;
  QSInt32 rowBytes;
  DevFrame *frame;
  uint8_t *base;
  QSInt32 depth;
  uint8_t hiRes, skipWhite, xorMode, nothing;  // nothing: the current fills paint nothing
  QSUns32 cachedColour;
  QSInt32 cachedPhase;
  const uint8_t *thresholds, *grayThresholds;
  uint8_t *quantTables;
  size_t quantSize;
  QSUns32 cell[8][4];  // device pixel of cell row r (device row mod 8), column (word position mod 4)
  uint8_t coverageColour[3];
  QSInt16 x0, y0;            // phase origin of the last setColour
  QSDevRect fillRect;        // rectangle of the last setColour
  QSUns32 pixelColour;       // direct formats: the device pixel
  uint8_t grayLevelCell;     // gray: whether the cell came from the gray ramp
};

// Frame row length for a width and depth, in 64 bits: whole 32-bit words.
int64_t MemDevMinRowBytes(QSInt32 width, QSInt32 depth);
DevBool MemDevOpen(DevRecord *dev, bool hiRes);
// The device pixel for an RGB colour at (x, y), dithered where the frame
// dithers (phase from MemDevSetPhase); storing one pixel, clipped to the frame.
QSUns32 MemDevPackRGB(DevRecord *dev, int R, int G, int B, QSInt32 x, QSInt32 y);
void MemDevPutPixel(DevRecord *dev, QSInt32 x, QSInt32 y, QSUns32 v);
void MemDevSetPhase(DevRecord *dev, QSInt16 x0, QSInt16 y0);
// Paints the current colour cell at (x, y); reads a pixel back as R, G, B.
void MemDevPaintCell(DevRecord *dev, QSInt32 x, QSInt32 y);
void MemDevReadRGB(DevRecord *dev, QSInt32 x, QSInt32 y, int rgb[3]);
DevBool MemImageDraw(DevRecord *dev, const GPortImage *image, const DevMatrix *matrix, const DevMatrix *inverse,
                     const QSDevRect *bounds, const GPortRegion *clip, const void *spaceCopy, QSInt16 x0, QSInt16 y0,
                     DevBool imageMask, const GPortColorFull *colour, QSInt32 flags);
DevBool MemDevFillRegion(DevRecord *dev, const GPortRegion *clip, const GPortRegion *fill, QSInt16 x0, QSInt16 y0,
                         const GPortColorFull *colour, const void *space, QSInt32 flags);
DevBool MemDevMessage(DevRecord *dev, QSInt32 msg, void *arg1, void *arg2, bool hiRes);

#endif
